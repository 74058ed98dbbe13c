/*
 * Pins the exact output of format_snprintf, including where it departs from the standard printf.
 * Each table row calls formatted, which runs the conversion in a guarded buffer and returns the
 * stored text; check then compares that text with the wanted one. The rows run while the table is
 * being built, so a failure inside formatted names the format string, while a wrong text is
 * reported later by row index. The %n and zero-size tests call format_snprintf directly.
 */
#include "format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Formats into a buffer of the given size, guarded by sentinels on both
// sides, and checks that the result is the stored length and nothing outside
// the buffer was touched.
template <class... Args>
std::string formatted(size_t size, const char *format, Args... args)
{
    // For size 64 this is 66 bytes: the buffer takes indexes 1 to 64, and indexes 0 and 65 stay as
    // sentinels.
    std::string storage(size + 2, '\x7f');
    char *buffer = &storage[1];
    size_t length = format_snprintf(buffer, size, format, args...);
    EXPECT_EQ(storage.front(), '\x7f') << format;
    EXPECT_EQ(storage.back(), '\x7f') << format;
    // The returned length is that of the stored text, not of the untruncated output as with the
    // standard snprintf. A missing terminator shows here too, as strlen would then run on through
    // the sentinel.
    EXPECT_EQ(length, std::strlen(buffer)) << format;
    // Strictly less, as the terminator needs a byte; size must therefore be at least 1 in this
    // helper.
    EXPECT_LT(length, size) << format;
    return std::string(buffer, length);
}

struct format_case {
    std::string got;
    std::string want;
};

// The index in a failure message counts from zero, so case 3 is the fourth row.
void check(const format_case *begin, const format_case *end)
{
    for (auto c = begin; c != end; ++c)
        EXPECT_EQ(c->got, c->want) << "case " << (c - begin);
}

} // namespace

TEST(FormatTest, TextConversions)
{
    // A typed variable makes the template deduce const char *, where a bare nullptr would deduce
    // std::nullptr_t.
    const char *none = nullptr;
    // Precision cuts the text before width pads it, so %5.1s of abc gives four spaces and an a.
    // Width alone cuts nothing, the zero flag still pads text with spaces, and a dot without
    // digits counts as no precision.
    format_case cases[] = {
        {formatted(64, "%s", "abc"), "abc"},
        {formatted(64, "%s", none), "<NULL>"},
        {formatted(64, "[%5s]", "ab"), "[   ab]"},
        {formatted(64, "[%-5s]", "ab"), "[ab   ]"},
        {formatted(64, "[%.3s]", "abcdef"), "[abc]"},
        {formatted(64, "[%5.1s]", "abc"), "[    a]"},
        {formatted(64, "[%05s]", "ab"), "[   ab]"},
        {formatted(64, "[%.s]", "abc"), "[abc]"},
        {formatted(64, "[%2s]", "abcdef"), "[abcdef]"},
        {formatted(64, "%s-%s", "line", "two"), "line-two"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FormatTest, IntegerConversions)
{
    // Precision counts digits without the sign: %6.3d of -5 makes -005, then two spaces fill the
    // width. With a precision, the zero flag leaves the width unused, so %05.3d of 5 is 005. For
    // integers the zero flag wins over the minus flag, as %-06d shows. A negative star width or
    // precision is ignored, and # adds no prefix. %p prints signed 32-bit hexadecimal, which turns
    // 0xffffffff into -1.
    format_case cases[] = {
        {formatted(64, "%04d", -5), "-005"},
        {formatted(64, "%+d", 5), "+5"},
        {formatted(64, "% d", 5), " 5"},
        {formatted(64, "%+ d", 5), "+5"},
        {formatted(64, "%+d", -5), "-5"},
        {formatted(64, "%X", 255), "FF"},
        {formatted(64, "%x", 255), "ff"},
        {formatted(64, "%#x", 255), "ff"},
        {formatted(64, "%08x", 0x00abcdefu), "00abcdef"},
        {formatted(64, "%o", 8), "10"},
        {formatted(64, "%u", -1), "4294967295"},
        {formatted(64, "%+u", 1), "1"},
        {formatted(64, "%d", INT_MIN), "-2147483648"},
        {formatted(64, "%i", 42), "42"},
        {formatted(64, "%.3d", 5), "005"},
        {formatted(64, "[%6.3d]", -5), "[  -005]"},
        {formatted(64, "[%-6d]", 42), "[42    ]"},
        {formatted(64, "[%-06d]", 42), "[000042]"},
        {formatted(64, "%.0d", 0), "0"},
        {formatted(64, "[%05.3d]", 5), "[005]"},
        {formatted(64, "[%*d]", 4, 7), "[   7]"},
        {formatted(64, "[%*d]", -4, 7), "[7]"},
        {formatted(64, "[%.*d]", 3, 7), "[007]"},
        {formatted(64, "[%.*d]", -3, 7), "[7]"},
        {formatted(64, "%ld|%hd|%Lx", 5, 6, 255), "5|6|ff"},
        {formatted(64, "%p", reinterpret_cast<void *>(0x1234)), "1234"},
        {formatted(64, "%p", reinterpret_cast<void *>(uintptr_t(0xffffffffu))), "-1"},
        {formatted(64, "%+p", reinterpret_cast<void *>(0x10)), "+10"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FormatTest, FixedPointConversions)
{
    // Rounding may carry into the whole part, as 0.999 becomes 1.00, and the half in 2.5 goes up
    // to 3. Precision stops at nine digits, so %.12f prints nine. %g drops trailing zeros and a
    // bare point, and keeps 100 in plain digits even at precision 0. Unlike the integer
    // conversions, here the minus flag wins over the zero flag.
    format_case cases[] = {
        {formatted(64, "%f", 1.5), "1.500000"},
        {formatted(64, "%.2f", 0.999), "1.00"},
        {formatted(64, "%.2f", 1.05), "1.05"},
        {formatted(64, "%.3f", 0.05), "0.050"},
        {formatted(64, "%.12f", 0.5), "0.500000000"},
        {formatted(64, "%.0f", 2.5), "3"},
        {formatted(64, "%.0f", 2.4), "2"},
        {formatted(64, "[%8.2f]", -1.5), "[   -1.50]"},
        {formatted(64, "[%08.2f]", -1.5), "[-0001.50]"},
        {formatted(64, "[%-8.2f]", -1.5), "[-1.50   ]"},
        {formatted(64, "[%-08.2f]", 1.5), "[1.50    ]"},
        {formatted(64, "%+.1f", 2.0), "+2.0"},
        {formatted(64, "% .1f", 2.0), " 2.0"},
        {formatted(64, "%g", 2.5), "2.5"},
        {formatted(64, "%g", 2.0), "2"},
        {formatted(64, "%G", 2.0), "2"},
        {formatted(64, "%g", 100.0), "100"},
        {formatted(64, "%.0g", 100.0), "100"},
        {formatted(64, "%g|%g", 0.25, 10.0), "0.25|10"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FormatTest, OtherConversions)
{
    // A conversion that prints nothing must still keep the arguments in step: %e consumes its
    // double, or the %s after it would read the wrong one. %w also swallows the letter that
    // follows it, and copes with the format ending there. Width has no effect on %c or %%.
    format_case cases[] = {
        {formatted(64, "ab%"), "ab"},
        {formatted(64, "%c%c", 'A', 'b'), "Ab"},
        {formatted(64, "[%5c]", 'A'), "[A]"},
        {formatted(64, "100%%"), "100%"},
        {formatted(64, "[%5%]"), "[%]"},
        {formatted(64, "a%eb%Ec", 1.0, 2.0), "abc"},
        {formatted(64, "a%wxb"), "ab"},
        {formatted(64, "a%w"), "a"},
        {formatted(64, "a%qb"), "ab"},
        {formatted(64, "%e%s", 1.0, "after"), "after"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FormatTest, CountConversionStoresWhatWasWritten)
{
    char buffer[32];
    int count = -1;
    short small = -1;
    // The first count is taken after abc, giving 3; de and x bring the second to 6. The h matters,
    // because storing a whole int would run past the short.
    format_snprintf(buffer, sizeof buffer, "abc%n%sx%hn", &count, "de", &small);
    EXPECT_STREQ(buffer, "abcdex");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(small, 6);
}

TEST(FormatTest, TruncatesToTheBuffer)
{
    // The lengths lie around the limit: a buffer of 128 holds 127 characters and the terminator,
    // so t127 fits whole and t128 loses one. Padding uses up room like text does, which is why %5d
    // in 4 bytes leaves three spaces and no digit. The huge width exceeds an int and must not wrap
    // to a small or negative one.
    const std::string t127(127, 'a'), t128(128, 'b'), t200(200, 'c');
    format_case cases[] = {
        {formatted(128, "%s", t200.c_str()), t200.substr(0, 127)},
        {formatted(128, "%s", t127.c_str()), t127},
        {formatted(128, "%s", t128.c_str()), t128.substr(0, 127)},
        {formatted(1, "%s", "abc"), ""},
        {formatted(4, "abcdef"), "abc"},
        {formatted(4, "%5d", 1), "   "},
        {formatted(5, "%d", 123456), "1234"},
        {formatted(8, "%-20s|", "x"), "x      "},
        {formatted(64, "%2147483647999d", 1), std::string(63, ' ')},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(FormatTest, ZeroSizeStoresNothing)
{
    // Not even a terminator may be stored. The helper can't be used, since no length is less than
    // zero.
    char byte = 'z';
    EXPECT_EQ(format_snprintf(&byte, 0, "%s", "abc"), 0u);
    EXPECT_EQ(byte, 'z');
}
