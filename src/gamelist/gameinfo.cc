// The info text reader: blocks of keys and values, one per game, over the
// tokenizer. Whatever the reader does not know is skipped so long as its
// structure is sound.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <istream>
#include <string>

#include "error.h"
#include "game.h"
#include "parse.h"
#include "readinfo.h"

const char fn_load_info[] = "void gamearchive::load_info(istream &)";

static int info_istream_get(void *arg)
{
    std::istream &in = *static_cast<std::istream *>(arg);
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return -1;
    }
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof())
        return -1;
    return c;
}

// Only called right after a successful read, so the stream is good; a
// failed putback marks it bad by itself.
static void info_istream_unget(void *arg, int c)
{
    static_cast<std::istream *>(arg)->putback(static_cast<char>(c));
}

static bool info_is(const char *text, const char *word)
{
    return std::strcmp(text, word) == 0;
}

// A crc may carry a lower-case "0x" prefix; the rest must be hexadecimal
// digits only.
static bool info_crc_parse(const char *text, uint32_t &crc)
{
    if (text[0] == '0' && text[1] == 'x')
        text += 2;
    const char *stop;
    crc = hex_parse(text, &stop);
    return *stop == 0;
}

// A key the reader knows: its value must be a token of the given kind, whose
// text set stores into the item, answering false when the text is malformed.
// A nested list has no text: its set reads the list after the "(".
template <class T>
struct info_key {
    const char *name;
    info_token kind;
    bool (*set)(T &item, const char *text);
};

// After the "(": the keys and values up to ")", known keys by the table,
// any other skipped.
template <class T, size_t N>
static bool info_keys_read(const info_key<T> (&keys)[N], T &item)
{
    for (;;) {
        info_token t = info_token_get();
        if (t == info_close)
            return true;
        if (t != info_symbol)
            return false;
        // The key's text lives in the token buffer: decide on it before the
        // value overwrites it.
        const char *name = info_text_get();
        const info_key<T> *key = std::find_if(std::begin(keys), std::end(keys),
                                              [name](const info_key<T> &k) { return info_is(name, k.name); });
        if (key == std::end(keys)) {
            if (!info_skip_value())
                return false;
        } else if (info_token_get() != key->kind || !key->set(item, info_text_get())) {
            return false;
        }
    }
}

static const info_key<rom> info_rom_keys[] = {
    {"name", info_symbol, [](rom &r, const char *text) {
         r.name_set(text);
         return true;
     }},
    {"size", info_symbol, [](rom &r, const char *text) {
         const char *stop;
         uint32_t size = dec_parse(text, &stop);
         if (*stop != 0)
             return false;
         r.size_set(size);
         return true;
     }},
    {"crc", info_symbol, [](rom &r, const char *text) {
         uint32_t crc;
         if (!info_crc_parse(text, crc))
             return false;
         r.crc_set(crc);
         return true;
     }},
    {"flags", info_symbol, [](rom &r, const char *text) {
         if (info_is(text, "nodump"))
             r.nodump_set(true);
         return true;
     }},
};

static const info_key<game> info_driver_keys[] = {
    {"status", info_symbol, [](game &g, const char *text) {
         if (info_is(text, "preliminary"))
             g.working_set(false);
         return true;
     }},
};

// The game's own texts differ only in the field they set.
template <void (game::*set)(const std::string &)>
static bool info_game_text(game &g, const char *text)
{
    (g.*set)(text);
    return true;
}

static const info_key<game> info_game_keys[] = {
    {"name", info_symbol, info_game_text<&game::name_set>},
    {"description", info_string, info_game_text<&game::description_set>},
    {"manufacturer", info_string, info_game_text<&game::manufacturer_set>},
    {"year", info_symbol, info_game_text<&game::year_set>},
    {"cloneof", info_symbol, info_game_text<&game::cloneof_set>},
    {"romof", info_symbol, info_game_text<&game::romof_set>},
    {"sampleof", info_symbol, info_game_text<&game::sampleof_set>},
    {"sample", info_symbol, [](game &g, const char *text) {
         g.sample_insert(sample(text));
         return true;
     }},
    {"rom", info_open, [](game &g, const char *) {
         rom r;
         if (!info_keys_read(info_rom_keys, r))
             return false;
         g.rom_insert(r);
         return true;
     }},
    {"driver", info_open, [](game &g, const char *) { return info_keys_read(info_driver_keys, g); }},
};

// True when the input ended cleanly, false at the first malformed token.
static bool info_parse(gamearchive &archive)
{
    for (;;) {
        info_token t = info_token_get();
        if (t == info_eof)
            return true;
        if (t != info_symbol)
            return false;
        const char *keyword = info_text_get();
        bool resource = info_is(keyword, "resource");
        if (resource || info_is(keyword, "game") || info_is(keyword, "machine")) {
            game g;
            g.resource_set(resource);
            if (info_token_get() != info_open || !info_keys_read(info_game_keys, g))
                return false;
            archive.insert(std::move(g));
        } else if (!info_skip_value()) {
            return false;
        }
    }
}

namespace {
// Releases the tokenizer's buffer on every way out, exceptions included.
struct info_reading {
    explicit info_reading(std::istream &in) { info_init(info_istream_get, info_istream_unget, &in); }
    ~info_reading() { info_done(); }
    info_reading(const info_reading &) = delete;
    info_reading &operator=(const info_reading &) = delete;
};
}  // namespace

void gamearchive::load_info(std::istream &in)
{
    uint32_t row, column;
    {
        info_reading reading(in);
        bool parsed = info_parse(*this);
        // A stream that broke down reads as an early end of input: the list
        // would look complete while games are missing from it. Its failure
        // is no fault of the text read so far. The parse after the failed
        // read makes no system call, so errno still says why it failed.
        if (in.bad()) {
            const int failure = errno;
            throw error(fn_load_info, "gameinfo", __LINE__)
                << "Failed read of the game list" << system_reason(failure);
        }
        if (parsed)
            return;
        // Both count from 1; the column is that of the character after the
        // last one read.
        row = static_cast<uint32_t>(info_row_get()) + 1;
        column = static_cast<uint32_t>(info_col_get()) + 1;
    }
    throw error(fn_load_info, "gameinfo", __LINE__)
        << "Invalid data at row " << row << " at column " << column << ".";
}
