// The info text reader: blocks of keys and values, one per game, over the
// tokenizer. Whatever the reader does not know is skipped so long as its
// structure is sound.
#include <cstring>
#include <istream>
#include <string>

#include "error.h"
#include "game.h"
#include "lib/parse.h"
#include "lib/readinfo.h"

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

// The next token must be a symbol; its text goes to value.
static bool info_symbol_value(std::string &value)
{
    if (info_token_get() != info_symbol)
        return false;
    value = info_text_get();
    return true;
}

static bool info_string_value(std::string &value)
{
    if (info_token_get() != info_string)
        return false;
    value = info_text_get();
    return true;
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

// After the rom's "(": its keys up to ")", then the rom goes into the game.
static bool info_rom_read(game &g)
{
    if (info_token_get() != info_open)
        return false;
    rom r;
    for (;;) {
        info_token t = info_token_get();
        if (t == info_close)
            break;
        if (t != info_symbol)
            return false;
        const char *key = info_text_get();
        if (info_is(key, "name")) {
            if (info_token_get() != info_symbol)
                return false;
            r.name_set(info_text_get());
        } else if (info_is(key, "size")) {
            if (info_token_get() != info_symbol)
                return false;
            const char *stop;
            uint32_t size = dec_parse(info_text_get(), &stop);
            if (*stop != 0)
                return false;
            r.size_set(size);
        } else if (info_is(key, "crc")) {
            if (info_token_get() != info_symbol)
                return false;
            uint32_t crc;
            if (!info_crc_parse(info_text_get(), crc))
                return false;
            r.crc_set(crc);
        } else if (info_is(key, "flags")) {
            if (info_token_get() != info_symbol)
                return false;
            if (info_is(info_text_get(), "nodump"))
                r.nodump_set(true);
        } else if (!info_skip_value()) {
            return false;
        }
    }
    g.rom_insert(r);
    return true;
}

static bool info_driver_read(game &g)
{
    if (info_token_get() != info_open)
        return false;
    for (;;) {
        info_token t = info_token_get();
        if (t == info_close)
            return true;
        if (t != info_symbol)
            return false;
        if (info_is(info_text_get(), "status")) {
            if (info_token_get() != info_symbol)
                return false;
            if (info_is(info_text_get(), "preliminary"))
                g.working_set(false);
        } else if (!info_skip_value()) {
            return false;
        }
    }
}

// After the keyword: "(", the game keys, ")".
static bool info_game_read(game &g)
{
    if (info_token_get() != info_open)
        return false;
    std::string value;
    for (;;) {
        info_token t = info_token_get();
        if (t == info_close)
            return true;
        if (t != info_symbol)
            return false;
        // The key's text lives in the token buffer: decide on it before the
        // value overwrites it.
        const char *key = info_text_get();
        if (info_is(key, "name")) {
            if (!info_symbol_value(value))
                return false;
            g.name_set(value);
        } else if (info_is(key, "description")) {
            if (!info_string_value(value))
                return false;
            g.description_set(value);
        } else if (info_is(key, "manufacturer")) {
            if (!info_string_value(value))
                return false;
            g.manufacturer_set(value);
        } else if (info_is(key, "year")) {
            if (!info_symbol_value(value))
                return false;
            g.year_set(value);
        } else if (info_is(key, "cloneof")) {
            if (!info_symbol_value(value))
                return false;
            g.cloneof_set(value);
        } else if (info_is(key, "romof")) {
            if (!info_symbol_value(value))
                return false;
            g.romof_set(value);
        } else if (info_is(key, "sampleof")) {
            if (!info_symbol_value(value))
                return false;
            g.sampleof_set(value);
        } else if (info_is(key, "sample")) {
            if (!info_symbol_value(value))
                return false;
            g.sample_insert(sample(value));
        } else if (info_is(key, "rom")) {
            if (!info_rom_read(g))
                return false;
        } else if (info_is(key, "driver")) {
            if (!info_driver_read(g))
                return false;
        } else if (!info_skip_value()) {
            return false;
        }
    }
}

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
            if (!info_game_read(g))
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
        // A stream that broke down reads as an early end of input: the list
        // would look complete while games are missing from it.
        if (info_parse(*this) && !in.bad())
            return;
        // Both count from 1; the column is that of the character after the
        // last one read.
        row = static_cast<uint32_t>(info_row_get()) + 1;
        column = static_cast<uint32_t>(info_col_get()) + 1;
    }
    throw error("void gamearchive::load_info(istream &)", "gameinfo", __LINE__)
        << "Invalid data at row " << row << " at column " << column << ".";
}
