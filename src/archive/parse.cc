#include "parse.h"

#include "case_fold.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Iterative with one backtrack point (the last '*'): it matches exactly what
// retrying the rest of the pattern after each '*' matches, but a hostile
// pattern can neither exhaust the stack nor take exponential time.
int wild_match(const char *pattern, const char *text)
{
    const char *p = pattern;
    const char *t = text;
    const char *star = nullptr;      // pattern position just after the last '*'
    const char *star_text = nullptr; // text position that '*' currently ends at
    while (*t) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            star = p;
            star_text = t;
        } else if (*p && (*p == '?' || case_fold(*p) == case_fold(*t))) {
            ++p;
            ++t;
        } else if (star) {
            // Let the last '*' swallow one more character and retry.
            p = star;
            t = ++star_text;
        } else {
            return 1;
        }
    }
    while (*p == '*')
        ++p;
    return *p ? 1 : 0;
}

uint32_t dec_parse(const char *text, const char **stop)
{
    uint32_t value = 0;
    const char *c = text;
    for (; *c; ++c) {
        if (!is_digit(*c)) {
            if (stop)
                *stop = c;
            return 0;
        }
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (stop)
        *stop = c;
    return value;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t hex_parse(const char *text, const char **stop)
{
    uint32_t value = 0;
    const char *c = text;
    for (int d; (d = hex_digit(*c)) >= 0; ++c)
        value = value * 16 + static_cast<uint32_t>(d);
    if (stop)
        *stop = c;
    return value;
}

void hex_bytes_parse(unsigned char *dest, const char *text, const char **stop)
{
    const char *c = text;
    for (int high; (high = hex_digit(*c)) >= 0;) {
        ++c;
        int low = hex_digit(*c);
        if (low < 0) {
            *dest = static_cast<unsigned char>(high << 4);
            break;
        }
        ++c;
        *dest++ = static_cast<unsigned char>(high << 4 | low);
    }
    if (stop)
        *stop = c;
}
