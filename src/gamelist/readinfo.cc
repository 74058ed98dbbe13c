// Info text tokenizer: one global state, one reading at a time.
#include "readinfo.h"

#include <cstdio>
#include <cstdlib>

#include "parse.h"

// One buffer serves every token: it grows by doubling and is kept until
// info_done, so a whole list costs only a few allocations.
static unsigned char *info_buf_map;
static size_t info_buf_size;
static size_t info_buf_len;

// Unsigned so that an absurdly long input wraps instead of overflowing.
static unsigned info_pos;
static unsigned info_row;
static unsigned info_col;

static info_get_fn info_get;
static info_unget_fn info_unget;
static void *info_arg;

void info_init(info_get_fn get, info_unget_fn unget, void *arg)
{
    // A buffer a previous reading failed to release is freed, not leaked.
    free(info_buf_map);
    info_buf_map = nullptr;
    info_buf_size = 0;
    info_buf_len = 0;
    info_pos = 0;
    info_row = 0;
    info_col = 0;
    info_get = get;
    info_unget = unget;
    info_arg = arg;
}

void info_done()
{
    free(info_buf_map);
    info_buf_map = nullptr;
    info_buf_size = 0;
    info_buf_len = 0;
}

int info_row_get()
{
    return static_cast<int>(info_row);
}

int info_col_get()
{
    return static_cast<int>(info_col);
}

static int info_getc()
{
    int c = info_get(info_arg);
    if (c == -1)
        return -1;
    ++info_pos;
    if (c == '\n') {
        info_col = 0;
        ++info_row;
    } else {
        ++info_col;
    }
    return c;
}

// Only parentheses and the double quote are pushed back, never a line feed,
// so the column can simply step back.
static void info_ungetc(int c)
{
    --info_pos;
    --info_col;
    info_unget(info_arg, c);
}

static void info_buf_grow(size_t needed)
{
    size_t size = info_buf_size == 0 ? 64 : info_buf_size * 2;
    if (size < needed)
        size = needed;
    info_buf_map = static_cast<unsigned char *>(realloc(info_buf_map, size));
    // Checked in every build type: a token must never be written past the
    // buffer, and there is no way to go on without it.
    if (!info_buf_map) {
        fprintf(stderr, "lib/readinfo: Assertion `info_buf_map' failed.\n");
        abort();
    }
    info_buf_size = size;
}

static void info_text_append(int c)
{
    if (info_buf_len >= info_buf_size)
        info_buf_grow(info_buf_len + 1);
    info_buf_map[info_buf_len++] = static_cast<unsigned char>(c);
}

static void info_text_reset()
{
    info_buf_len = 0;
}

const char *info_text_get()
{
    if (info_buf_len == 0 || info_buf_map[info_buf_len - 1] != 0)
        info_text_append(0);
    return reinterpret_cast<const char *>(info_buf_map);
}

static bool info_is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a hexadecimal digit read, or -1 for any other character;
// the end of input (-1) is none.
static int info_hex_digit(int c)
{
    return hex_digit(static_cast<char>(c));
}

static info_token info_symbol_read(int c)
{
    info_text_append(c);
    for (;;) {
        c = info_getc();
        if (c == -1 || info_is_space(c))
            return info_symbol;
        if (c == '"' || c == '(' || c == ')') {
            info_ungetc(c);
            return info_symbol;
        }
        info_text_append(c);
    }
}

static int info_escape_value(int c)
{
    switch (c) {
    case '"': return 34;
    case '\'': return 39;
    case '?': return 63;
    case '\\': return 92;
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return -1;
    }
}

// Called after the opening double quote.
static info_token info_string_read()
{
    for (;;) {
        int c = info_getc();
        if (c == -1)
            return info_error;
        if (c == '"')
            return info_string;
        if (c == '\\') {
            c = info_getc();
            if (c == 'x') {
                int high = info_hex_digit(info_getc());
                if (high < 0)
                    return info_error;
                int low = info_hex_digit(info_getc());
                if (low < 0)
                    return info_error;
                c = high * 16 + low;
            } else {
                c = info_escape_value(c);
                if (c < 0)
                    return info_error;
            }
        }
        info_text_append(c);
    }
}

info_token info_token_get()
{
    int c = info_getc();
    info_text_reset();
    while (info_is_space(c))
        c = info_getc();
    switch (c) {
    case -1: return info_eof;
    case '"': return info_string_read();
    case '(': return info_open;
    case ')': return info_close;
    default: return info_symbol_read(c);
    }
}

// Iterative with a depth count, so a deeply nested list cannot exhaust the
// stack.
int info_skip_value()
{
    info_token t = info_token_get();
    if (t == info_symbol || t == info_string)
        return t;
    if (t != info_open)
        return 0;
    unsigned long depth = 1;
    for (;;) {
        t = info_token_get();
        if (t == info_close) {
            if (--depth == 0)
                return info_close;
            continue;
        }
        if (t != info_symbol)
            return 0;
        t = info_token_get();
        if (t == info_open)
            ++depth;
        else if (t != info_symbol && t != info_string)
            return 0;
    }
}
