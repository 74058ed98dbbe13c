// Wildcard match, the value of a hexadecimal digit and the number parsers of
// the game lists, over plain zero-terminated byte strings: no allocation, no
// exceptions, no state. Callers accept a parsed value when the stop pointer
// lands on the terminator.
#ifndef TROVASK_PARSE_H
#define TROVASK_PARSE_H

#include <cstdint>

// 0 when text matches pattern ('*' any run, '?' one character, ASCII letters
// without regard to case), 1 when it does not.
int wild_match(const char *pattern, const char *text);

// Decimal digits only, modulo 2^32; any other character gives 0 with stop on it.
uint32_t dec_parse(const char *text, const char **stop);

// The value of one hexadecimal digit of either case, or -1 for any other
// character.
int hex_digit(char c);

// Hexadecimal digits of either case, modulo 2^32; stops at the first other
// character with the value read so far. stop may be null.
uint32_t hex_parse(const char *text, const char **stop = nullptr);

// Pairs of hexadecimal digits into bytes; a lone last digit gives its high
// nibble. Writes (k + 1) / 2 bytes for k leading digits. stop may be null.
void hex_bytes_parse(unsigned char *dest, const char *text, const char **stop = nullptr);

#endif
