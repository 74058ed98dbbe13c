/*
 * Checks the wildcard match and the parsers of decimal numbers, hexadecimal numbers and
 * hexadecimal bytes against tables of literal inputs. wild_match returns 0 for a match and 1 for
 * none, in the manner of a comparison. The parsers report where reading ended through a stop
 * pointer, which the tables give as an offset from the start of the text.
 */
#include "parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

TEST(WildMatchTest, Cases)
{
    // The pattern must cover the whole text, and ASCII letters match in either case. A star may
    // take nothing, while a question mark needs exactly one character. In a*b against abxb the
    // star can't settle for the first b: it has to be extended until the b of the pattern meets
    // the last one.
    struct {
        const char *pattern;
        const char *text;
        int result;
    } cases[] = {
        {"", "", 0},
        {"", "a", 1},
        {"*", "", 0},
        {"*", "anything at all", 0},
        {"?", "", 1},
        {"?", "x", 0},
        {"?", "xy", 1},
        {"*.txt", "README.TXT", 0},
        {"*.txt", "a.txt", 0},
        {"*.txt", "a.txt2", 1},
        {"*.txt", ".txt", 0},
        {"a*", "a", 0},
        {"a***", "a", 0},
        {"a*b", "a", 1},
        {"a*b", "axxb", 0},
        {"a*b", "abxb", 0},
        {"a*b", "abx", 1},
        {"*b*", "abc", 0},
        {"a?c", "ABC", 0},
        {"a?c", "ac", 1},
        {"*?", "", 1},
        {"*x*y*", "zxzyz", 0},
        {"*x*y*", "zyzxz", 1},
        {"abc", "ab", 1},
        {"ab", "abc", 1},
        {"HELLO", "hello", 0},
        // Bytes of 128 and above are compared exactly, never folded.
        {"\xe9", "\xe9", 0},
        {"\xe9", "\xc9", 1},
        {"*\xe9*", "x\xe9y", 0},
        // No escape and no classes: '[' and '\' are ordinary characters.
        {"[a]", "a", 1},
        {"[a]", "[A]", 0},
        {"a\\*", "a\\bc", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(wild_match(c.pattern, c.text), c.result) << "pattern '" << c.pattern << "' text '" << c.text << "'";
}

// Patterns come from configuration-free tables today, but the match must stay
// safe and fast on any input: a long run of '*' costs no stack, and a pattern
// that backtracks badly costs no exponential time.
TEST(WildMatchTest, HostilePatternsFinishQuickly)
{
    std::string stars(200000, '*');
    std::string text(200000, 'a');
    EXPECT_EQ(wild_match((stars + "b").c_str(), text.c_str()), 1);
    EXPECT_EQ(wild_match((stars + "a").c_str(), text.c_str()), 0);

    std::string pattern;
    // Thirty times *a and then *b, against 5000 letters a: each way of placing the thirty fails
    // only for want of a b, so trying them all would be exponential. The second call adds the b
    // and must match.
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    pattern += "*b";
    std::string as(5000, 'a');
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wild_match(pattern.c_str(), as.c_str()), 1);
    EXPECT_EQ(wild_match(pattern.c_str(), (as + "b").c_str()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DecParseTest, Cases)
{
    // The value is 0 unless the digits reach the end of the text: 12a gives 0, though the stop is
    // at offset 2. Zero alone therefore doesn't tell a bad text from a real zero; the stop does.
    // Large numbers wrap modulo 2 to the 32nd, so 4294967297 gives 1.
    struct {
        const char *text;
        uint32_t value;
        size_t stop;
    } cases[] = {
        {"123", 123, 3},
        {"12a", 0, 2},
        {"", 0, 0},
        {"-5", 0, 0},
        {"+5", 0, 0},
        {"4294967295", 4294967295u, 10},
        {"4294967296", 0, 10},
        {"4294967297", 1, 10},
        {" 7", 0, 0},
        {"7 ", 0, 1},
        {"0012", 12, 4},
        {"1\xb2", 0, 1},
    };
    for (auto &c : cases) {
        // Starting from null shows up a parser that leaves the stop unset, even when it reads no
        // digit.
        const char *stop = nullptr;
        EXPECT_EQ(dec_parse(c.text, &stop), c.value) << c.text;
        EXPECT_EQ(stop, c.text + c.stop) << c.text;
    }
}

TEST(HexParseTest, Cases)
{
    // Unlike dec_parse, the digits read before a bad character still count: 12g gives 0x12. Nine
    // digits keep the last eight, and 0x1f stops at the x with value 0, as no prefix is accepted.
    struct {
        const char *text;
        uint32_t value;
        size_t stop;
    } cases[] = {
        {"1aF", 0x1af, 3},
        {"12g", 0x12, 2},
        {"", 0, 0},
        {"123456789", 0x23456789, 9},
        {"ffffffff", 0xffffffffu, 8},
        {"0x1f", 0, 1},
        {"DEADbeef", 0xdeadbeefu, 8},
        {" 1", 0, 0},
        {"f\xe6", 0xf, 1},
    };
    for (auto &c : cases) {
        const char *stop = nullptr;
        EXPECT_EQ(hex_parse(c.text, &stop), c.value) << c.text;
        EXPECT_EQ(stop, c.text + c.stop) << c.text;
        EXPECT_EQ(hex_parse(c.text), c.value) << c.text;
    }
}

TEST(HexBytesParseTest, Cases)
{
    // Two digits make a byte, high half first. An odd last digit becomes the high half with a zero
    // low half, so abc gives ab and c0. The expected strings carry explicit lengths because a byte
    // may be zero.
    struct {
        const char *text;
        std::string bytes;
        size_t stop;
    } cases[] = {
        {"0aFf", std::string("\x0a\xff", 2), 4},
        {"abc", std::string("\xab\xc0", 2), 3},
        {"ab!", std::string("\xab", 1), 2},
        {"a!", std::string("\xa0", 1), 1},
        {"x", std::string(), 0},
        {"", std::string(), 0},
        {"00", std::string("\0", 1), 2},
        {"0123456789abcdefABCDEF", std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef", 11), 22},
    };
    for (auto &c : cases) {
        // Sentinels around the bytes show that no more than (k + 1) / 2 are written.
        unsigned char dest[32];
        memset(dest, 0xee, sizeof dest);
        const char *stop = nullptr;
        hex_bytes_parse(dest, c.text, &stop);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(dest), c.bytes.size()), c.bytes) << c.text;
        EXPECT_EQ(dest[c.bytes.size()], 0xee) << c.text;
        EXPECT_EQ(stop, c.text + c.stop) << c.text;

        unsigned char again[32];
        hex_bytes_parse(again, c.text);
        EXPECT_EQ(memcmp(again, dest, c.bytes.size()), 0) << c.text;
    }
}
