// Tells a zip member that belongs to no rom or sample apart: binary data, a
// text file nobody knows, or a known text (a stock readme or the generated
// advertisement of one of the listed games), which the repairs may drop.
#ifndef TROVASK_ANALYZE_H
#define TROVASK_ANALYZE_H

#include <cstdint>
#include <set>
#include <string>

class gamearchive;

// One row of the built-in table; the table ends with a row of size 0.
struct known_text_row {
    const char *name;
    uint32_t size;
    uint32_t crc;
};

extern const known_text_row known_text_table[];

// The advertisement text regenerated for every game: 57 framed lines of 64
// bytes (62 characters, CR, LF). Only the three fields below ever change.
constexpr unsigned advert_size = 3648;
constexpr unsigned advert_field_width = 60;
constexpr unsigned advert_title_offset = 577;
constexpr unsigned advert_description_offset = 705;
constexpr unsigned advert_maker_offset = 833;
extern const char advert_template[];

class textfile {
public:
    textfile(const std::string &name, unsigned int size, unsigned int crc) : name_(name), size_(size), crc_(crc) {}
    explicit textfile(const known_text_row &row) : name_(row.name), size_(row.size), crc_(row.crc) {}

    const std::string &name() const { return name_; }
    uint32_t size() const { return size_; }
    uint32_t crc() const { return crc_; }

    // By size, then crc, then name byte by byte (unsigned, prefix first).
    bool operator<(const textfile &other) const;

private:
    std::string name_;
    uint32_t size_;
    uint32_t crc_;
};

// A member is worth looking at as text when its name says so, or when its
// size is neither 0 nor a power of two (rom images almost always are).
bool text_candidate(const std::string &name, uint32_t size);

// Blanks the width bytes of field and writes text (cut to width) centred in
// it, rounding the left margin down. No terminating zero is written.
void text_center(char *field, unsigned width, const char *text);

class analyze {
public:
    enum code { unknown_text = 0, binary = 1, garbage = 2 };

    // The table rows plus one advertisement text per game of the list,
    // which must outlive this: a text is made only for a member that could
    // be it, a text candidate of the template's size named after a game.
    explicit analyze(const gamearchive &games);
    analyze(const analyze &) = delete;
    analyze &operator=(const analyze &) = delete;

    // name as stored in the zip, directory part included; names compare exactly.
    int classify(const std::string &name, uint32_t size, uint32_t crc) const;

private:
    const gamearchive &games_;
    // The table rows, and the texts of the games whose known name is no
    // plain "name.txt" (cut to 63 characters, or cut at a zero byte).
    std::set<textfile> known_;
};

#endif
