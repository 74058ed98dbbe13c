/*
 * Feeds literal text to a tokenizer through two callbacks and compares tokens, token text, row and
 * column counts and the answers of the value skipper with expected tables. The fixture owns the
 * string source; start() hands its address to info_init, and from then on the info functions work
 * on that one current input. Token text sits in a buffer that later tokens reuse, so it is copied
 * or compared before the next fetch. Table tests close a round with info_done before starting the
 * next.
 */
#include "readinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A character source over a string; unget checks that the character pushed
// back is the one read last, as a stream's putback would.
struct source {
    std::string text;
    size_t at = 0;
    int ungets = 0;
};

// Going through unsigned char keeps byte 0xff at 255, distinct from the -1 that reports the end.
// The position stays put at the end, so further reads give -1 again.
int source_get(void *arg)
{
    source *s = static_cast<source *>(arg);
    if (s->at >= s->text.size())
        return -1;
    return static_cast<unsigned char>(s->text[s->at++]);
}

// Reading past the end does not move the position, so pushing back the end marker -1 would be
// compared with the last real byte and fail.
void source_unget(void *arg, int c)
{
    source *s = static_cast<source *>(arg);
    EXPECT_GT(s->at, 0u);
    EXPECT_EQ(static_cast<unsigned char>(s->text[s->at - 1]), c);
    --s->at;
    ++s->ungets;
}

class ReadinfoTest : public ::testing::Test {
protected:
    void start(const std::string &text)
    {
        src.text = text;
        src.at = 0;
        info_init(source_get, source_unget, &src);
    }
    // Closes the input even when a failed ASSERT leaves a test early. After a table test, which
    // closes its own last input, this is a second info_done in a row.
    void TearDown() override { info_done(); }

    // The tokens up to the end of input (or an error), each a kind and, for
    // symbols and strings, its text as a NUL-terminated string.
    std::vector<std::pair<int, std::string>> tokens()
    {
        std::vector<std::pair<int, std::string>> out;
        for (;;) {
            info_token t = info_token_get();
            std::string text;
            if (t == info_symbol || t == info_string)
                text = info_text_get();
            out.emplace_back(t, text);
            if (t == info_eof || t == info_error)
                return out;
        }
    }

    source src;
};

using toks = std::vector<std::pair<int, std::string>>;

TEST_F(ReadinfoTest, TokenSequences)
{
    struct {
        const char *input;
        toks expected;
    } cases[] = {
        {"", {{info_eof, ""}}},
        {" \t\n\v\f\r", {{info_eof, ""}}},
        {"abc(def", {{info_symbol, "abc"}, {info_open, ""}, {info_symbol, "def"}, {info_eof, ""}}},
        {"a)b\"s\"c", {{info_symbol, "a"}, {info_close, ""}, {info_symbol, "b"}, {info_string, "s"},
                       {info_symbol, "c"}, {info_eof, ""}}},
        {"game ( name pacman )", {{info_symbol, "game"}, {info_open, ""}, {info_symbol, "name"},
                                  {info_symbol, "pacman"}, {info_close, ""}, {info_eof, ""}}},
        {"0x1F 19?? a.b-c", {{info_symbol, "0x1F"}, {info_symbol, "19??"}, {info_symbol, "a.b-c"}, {info_eof, ""}}},
        // Bytes above 127 are ordinary characters, never white space.
        {"\xe9t\xa0\xff", {{info_symbol, "\xe9t\xa0\xff"}, {info_eof, ""}}},
        {"\"\"", {{info_string, ""}, {info_eof, ""}}},
        {"\"a b\nc\"", {{info_string, "a b\nc"}, {info_eof, ""}}},
        {"\"(x)\"", {{info_string, "(x)"}, {info_eof, ""}}},
    };
    for (auto &c : cases) {
        start(c.input);
        EXPECT_EQ(tokens(), c.expected) << "input: " << c.input;
        info_done();
    }
}

TEST_F(ReadinfoTest, StringEscapes)
{
    // \x takes two hex digits in either case: \x41\x6a\x4B gives A, j, K, while \x4g fails on its
    // second digit. For the error rows only the kind is compared, as no text is fetched.
    struct {
        const char *input;
        int kind;
        std::string text;
    } cases[] = {
        {"\"a\\\"b\"", info_string, "a\"b"},
        {"\"\\'\\?\\\\\"", info_string, "'?\\"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", info_string, "\a\b\f\n\r\t\v"},
        {"\"\\x41\\x6a\\x4B\"", info_string, "AjK"},
        {"\"\\xff\"", info_string, "\xff"},
        {"\"\\x4g\"", info_error, ""},
        {"\"\\xg1\"", info_error, ""},
        {"\"\\x4", info_error, ""},
        {"\"\\q\"", info_error, ""},
        {"\"\\N\"", info_error, ""},
        {"\"\\0\"", info_error, ""},
        {"\"abc", info_error, ""},
        {"\"abc\\", info_error, ""},
    };
    for (auto &c : cases) {
        start(c.input);
        info_token t = info_token_get();
        EXPECT_EQ(t, c.kind) << "input: " << c.input;
        if (t == info_string) {
            EXPECT_EQ(std::string(info_text_get()), c.text) << "input: " << c.input;
        }
        info_done();
    }
}

TEST_F(ReadinfoTest, EscapedNulIsReadWholeButEndsTheText)
{
    // \x00 ends after two digits although the b behind it is a hex digit too. The eight characters
    // from quote to quote are all counted, hence column 8, while the stored NUL cuts the C string
    // to "a".
    start("\"a\\x00b\" z");
    ASSERT_EQ(info_token_get(), info_string);
    EXPECT_STREQ(info_text_get(), "a");
    EXPECT_EQ(info_col_get(), 8);
    ASSERT_EQ(info_token_get(), info_symbol);
    EXPECT_STREQ(info_text_get(), "z");
}

TEST_F(ReadinfoTest, RowsAndColumns)
{
    // After each token of the input: the row and column counts.
    struct {
        const char *input;
        // Counts start at 0 and tell how much was consumed, not where a token began. In the last
        // case game and its blank make 5, the parenthesis 6, a blank, name and its blank 12, the
        // string 15, and a blank and the closing parenthesis 17.
        std::vector<std::pair<int, int>> after;
    } cases[] = {
        // The blank that ends a symbol is consumed; a parenthesis is pushed back.
        {"ab c", {{0, 3}, {0, 4}, {0, 4}}},
        {"ab(", {{0, 2}, {0, 3}, {0, 3}}},
        {"ab\ncd", {{1, 0}, {1, 2}, {1, 2}}},
        {"\"x\ny\" z", {{1, 2}, {1, 4}, {1, 4}}},
        {"\n\n  (", {{2, 3}, {2, 3}}},
        {"game ( name \"x\" )", {{0, 5}, {0, 6}, {0, 12}, {0, 15}, {0, 17}, {0, 17}}},
    };
    for (auto &c : cases) {
        start(c.input);
        for (size_t i = 0; i < c.after.size(); ++i) {
            info_token_get();
            EXPECT_EQ(info_row_get(), c.after[i].first) << "input: " << c.input << " token " << i;
            EXPECT_EQ(info_col_get(), c.after[i].second) << "input: " << c.input << " token " << i;
        }
        info_done();
    }
}

TEST_F(ReadinfoTest, PushBackReachesTheSource)
{
    // The symbols a, b and c are each ended by a character that starts another token, so three
    // characters go back. The quote that closes a string belongs to it and does not.
    start("a(b)c\"d\"");
    tokens();
    EXPECT_EQ(src.ungets, 3);
}

TEST_F(ReadinfoTest, SkipValue)
{
    struct {
        const char *input;
        // Kind of the token that ended the value, info_close for a list, or 0 when no well-formed
        // value was found. Inside a list, symbols as keys alternate with values, so a string as
        // key or a key without a value gives 0.
        int answer;
        const char *next;  // symbol expected after the value, or empty
    } cases[] = {
        {"sym after", info_symbol, "after"},
        {"\"s\" after", info_string, "after"},
        {"( a 1 b ( k \"s\" ) ) after", info_close, "after"},
        {"() after", info_close, "after"},
        {"( a ( b ( c ( d \"e\" ) ) ) f g ) after", info_close, "after"},
        {"( \"s\" 1 )", 0, ""},
        {"( ( a 1 ) )", 0, ""},
        {"( a ) )", 0, ""},
        {"( a 1", 0, ""},
        {"( a", 0, ""},
        {")", 0, ""},
        {"", 0, ""},
        {"\"open", 0, ""},
        {"( a \"bad\\q\" )", 0, ""},
    };
    for (auto &c : cases) {
        start(c.input);
        EXPECT_EQ(info_skip_value(), c.answer) << "input: " << c.input;
        if (*c.next) {
            EXPECT_EQ(info_token_get(), info_symbol) << "input: " << c.input;
            EXPECT_STREQ(info_text_get(), c.next) << "input: " << c.input;
        }
        info_done();
    }
}

TEST_F(ReadinfoTest, SkipValueSurvivesDeepNesting)
{
    // Makes 200001 nested lists, the outer one and one after each k, closed by as many
    // parentheses. Recursion by level could exhaust the stack at this depth.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "k(";
    text = "(" + text + ")";
    for (int i = 0; i < depth; ++i)
        text += ")";
    start(text);
    EXPECT_EQ(info_skip_value(), info_close);
    EXPECT_EQ(info_token_get(), info_eof);
}

TEST_F(ReadinfoTest, LongTokensGrowTheBuffer)
{
    // Lengths just around 64 test the room for the terminator next to a power of two; 100000
    // forces far more growth.
    for (size_t n : {63u, 64u, 65u, 128u, 300u, 100000u}) {
        std::string sym(n, 's');
        std::string str(n, 'q');
        start(sym + " \"" + str + "\" x");
        ASSERT_EQ(info_token_get(), info_symbol);
        EXPECT_EQ(std::string(info_text_get()), sym);
        ASSERT_EQ(info_token_get(), info_string);
        EXPECT_EQ(std::string(info_text_get()), str);
        // A short token after a long one reuses the buffer and sees only itself.
        ASSERT_EQ(info_token_get(), info_symbol);
        EXPECT_STREQ(info_text_get(), "x");
        info_done();
    }
}

TEST_F(ReadinfoTest, TextOfAnEmptyStringIsEmpty)
{
    start("\"\"");
    ASSERT_EQ(info_token_get(), info_string);
    EXPECT_STREQ(info_text_get(), "");
    // Asking twice does not append a second terminator's worth of text.
    EXPECT_STREQ(info_text_get(), "");
}

}  // namespace
