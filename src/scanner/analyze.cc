// Known texts: the built-in table, the advertisement template and the
// classification of members that match nothing of their game.
#include "analyze.h"

#include <cstring>

#include "file.h"
#include "game.h"
#include "format.h"
#include "parse.h"

// Decides whether a zip member that matches nothing of its game is binary data, an unknown text or
// a known one. The constructor turns the fixed rows, and the advertisements of games with awkward
// names, into an ordered set of name, size and crc. classify first screens a member by name and
// size, then searches that set, and only at the end regenerates the advertisement of the one game
// the member is named after and compares checksums. Both ways of making an advertisement go
// through advert_crc, so they yield the same bytes for the same game.
const known_text_row known_text_table[] = {
    {"readme.txt", 68, 0xec543fe4},
    {"mamend.txt", 156, 0x8ab62b7a},
    {"readme.txt", 24, 0xd25750be},
    {"mameman.txt", 196, 0x917cb9b0},
    {"005.txt", advert_size, 0x35980407},
    {"1941.txt", advert_size, 0x7b6a7a7b},
    {"zzyzzyxx.txt", advert_size, 0x51a399b9},
    {nullptr, 0, 0},
};

// Lines 10, 12 and 14 hold the title, description and maker fields
// (characters 2 to 61); their blanks are always overwritten.
const char advert_template[] =
    "+============================================================+\r\n"
    "|                                                            |\r\n"
    "| *   *   *   *   *   *   *   *   *   *   *   *   *   *   *  |\r\n"
    "|                                                            |\r\n"
    "|              T H E   A R C A D E   V A U L T               |\r\n"
    "|         a shelf of preserved arcade machine images         |\r\n"
    "|                                                            |\r\n"
    "|                    ~ The Arcade Vault ~                    |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "| *   *   *   *   *   *   *   *   *   *   *   *   *   *   *  |\r\n"
    "|                                                            |\r\n"
    "|   This archive holds the program images of one machine,    |\r\n"
    "|    each checked against the game list it was made for.     |\r\n"
    "|   Every file inside carries the checksum the list names,   |\r\n"
    "|     so damage shows the moment the archive is tested.      |\r\n"
    "|                                                            |\r\n"
    "|    Keep the archive whole: a machine missing one image     |\r\n"
    "|    will not start, and a renamed image is a lost image.    |\r\n"
    "|                                                            |\r\n"
    "|  - - - - - - - - - - - - - - - - - - - - - - - - - - - -   |\r\n"
    "|                                                            |\r\n"
    "|                        WHAT YOU GET                        |\r\n"
    "|                                                            |\r\n"
    "|         complete sets, never split across archives         |\r\n"
    "|          images named as the game list names them          |\r\n"
    "|         no stray files, no duplicates, no repacks          |\r\n"
    "|       sets checked again whenever a new list appears       |\r\n"
    "|                                                            |\r\n"
    "|  - - - - - - - - - - - - - - - - - - - - - - - - - - - -   |\r\n"
    "|                                                            |\r\n"
    "|                        WHAT WE ASK                         |\r\n"
    "|                                                            |\r\n"
    "|           share the archive as it is, unchanged            |\r\n"
    "|     report a bad image instead of replacing it quietly     |\r\n"
    "|  own the machine, or the board, that the images belong to  |\r\n"
    "|                                                            |\r\n"
    "|  - - - - - - - - - - - - - - - - - - - - - - - - - - - -   |\r\n"
    "|                                                            |\r\n"
    "|     These images are kept for study and preservation.      |\r\n"
    "|            No part of this archive may be sold.            |\r\n"
    "|                                                            |\r\n"
    "| *   *   *   *   *   *   *   *   *   *   *   *   *   *   *  |\r\n"
    "|                                                            |\r\n"
    "|            drop by the vault for the next list             |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "|                                                            |\r\n"
    "+============================================================+\r\n"
    ;

static_assert(sizeof(advert_template) == advert_size + 1, "the template is 57 lines of 64 bytes");

// The set takes two texts as one only when size, crc and name all agree, so both readme.txt rows
// stay in it, the one of 24 bytes before the one of 68.
bool textfile::operator<(const textfile &other) const
{
    if (size_ != other.size_)
        return size_ < other.size_;
    if (crc_ != other.crc_)
        return crc_ < other.crc_;
    // std::char_traits<char> compares as unsigned char, a prefix first.
    return name_.compare(other.name_) < 0;
}

// wild_match answers 0 for a match, and the pattern is its first argument.
static bool name_matches(const std::string &name, const char *pattern)
{
    return wild_match(pattern, name.c_str()) == 0;
}

// The order of the tests matters: a text-like name is enough by itself, so readme.txt of 4096
// bytes is a candidate although its size is a power of two.
bool text_candidate(const std::string &name, uint32_t size)
{
    // Sound samples first: readme.wav is a sample, not a readme.
    if (name_matches(name, "*.sam") || name_matches(name, "*.wav") || name_matches(name, "*.flac"))
        return false;
    if (name_matches(name, "*.txt") || name_matches(name, "*.doc") || name_matches(name, "*.nfo") ||
        name_matches(name, "*.diz") || name_matches(name, "readme.*"))
        return true;
    if (size == 0)
        return false;
    // A power of two has a single bit set, which the subtraction clears: 4096 & 4095 is 0, while
    // 3648 & 3647 is 3584, so the size of an advertisement passes.
    if ((size & (size - 1)) == 0)
        return false;
    return true;
}

void text_center(char *field, unsigned width, const char *text)
{
    size_t n = std::strlen(text);
    // Without this cut the unsigned width - n below would wrap and the copy would run past the
    // field.
    if (n > width)
        n = width;
    std::memset(field, ' ', width);
    // In a field of 60, a text of 39 characters gets (60 - 39) / 2 = 10 blanks on the left and 11
    // on the right.
    std::memcpy(field + (width - n) / 2, text, n);
}

namespace {

// The file name buffer holds 63 characters: a longer game name than this
// has its known name cut.
constexpr size_t plain_name_limit = 63 - 4;

// The game's known name is its name followed by ".txt", uncut.
bool plain_known_name(const std::string &name)
{
    // A name of 59 characters makes a known name of exactly 63; one of 60 would lose the last
    // letter of ".txt". A zero byte would end the name early when it is formatted with %s.
    return name.size() <= plain_name_limit && name.find('\0') == std::string::npos;
}

// advert holds the template; only its three fields are written.
uint32_t advert_crc(const game &g, char *advert)
{
    // Room for 127 characters is ample, as text_center keeps just the first 60. A description
    // longer than 58 characters thus loses its closing quote in the field.
    char title[128], description[128], maker[128];
    format_snprintf(title, sizeof title, "proudly presents %s.zip for your mame", g.name().c_str());
    format_snprintf(description, sizeof description, "\"%s\"", g.description().c_str());
    format_snprintf(maker, sizeof maker, "%s %s", g.manufacturer().c_str(), g.year().c_str());
    text_center(advert + advert_title_offset, advert_field_width, title);
    text_center(advert + advert_description_offset, advert_field_width, description);
    text_center(advert + advert_maker_offset, advert_field_width, maker);
    // The buffer has no terminating zero, so the length is passed explicitly.
    return crc_compute(advert, advert_size);
}

} // namespace

analyze::analyze(const gamearchive &games) : games_(games)
{
    // The row of size 0 ends the walk, so a row placed after it would not be read.
    for (const known_text_row *row = known_text_table; row->size != 0; ++row)
        known_.insert(textfile(*row));

    // A plain known name leads back to its one game, whose text classify
    // makes when a member could be it; the others are made here.
    char advert[advert_size];
    // One copy serves the whole loop: text_center blanks a field before writing, so nothing of the
    // previous game's text remains.
    std::memcpy(advert, advert_template, advert_size);
    for (const game &g : games) {
        if (plain_known_name(g.name()))
            continue;
        char name[64];
        format_snprintf(name, sizeof name, "%s.txt", g.name().c_str());
        known_.insert(textfile(name, advert_size, advert_crc(g, advert)));
    }
}

// Names compare with case here: a text differing from a table row only in capitals is not found in
// the set.
int analyze::classify(const std::string &name, uint32_t size, uint32_t crc) const
{
    if (!text_candidate(name, size))
        return binary;
    if (known_.count(textfile(name, size, crc)) != 0)
        return garbage;
    static const char suffix[] = ".txt";
    const size_t suffix_length = sizeof suffix - 1;
    // The length test must precede the compare: for a name of three characters the unsigned size -
    // 4 would wrap, and compare would throw out_of_range.
    if (size != advert_size || name.size() < suffix_length ||
        name.compare(name.size() - suffix_length, suffix_length, suffix) != 0)
        return unknown_text;
    // A directory part stays in the stem, so docs/1941.txt looks for a game named docs/1941.
    const std::string stem = name.substr(0, name.size() - suffix_length);
    // Games with such names had their texts put into the set by the constructor, and the search
    // above has already failed.
    if (!plain_known_name(stem))
        return unknown_text;
    gamearchive::const_iterator g = games_.find(stem);
    if (g == games_.end())
        return unknown_text;
    char advert[advert_size];
    std::memcpy(advert, advert_template, advert_size);
    return advert_crc(*g, advert) == crc ? garbage : unknown_text;
}
