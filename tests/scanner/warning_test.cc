/*
 * Checks that warning_line writes its prefix, the given text and a line end to std::cerr, even for
 * an empty text.
 */
#include "warning.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// Takes the standard error stream's buffer for the test's lifetime.
class stderr_taken {
public:
    stderr_taken() : kept_(std::cerr.rdbuf(taken_.rdbuf())) {}
    ~stderr_taken() { std::cerr.rdbuf(kept_); }
    std::string text() const { return taken_.str(); }

private:
    // Declared before kept_: members are initialised in this order, and kept_'s initialiser
    // already uses this buffer.
    std::ostringstream taken_;
    std::streambuf *kept_;
};

} // namespace

TEST(WarningLine, WritesThePrefixTheTextAndALineEnd)
{
    stderr_taken err;
    warning_line("not changing roms/a.zip, two of its members are named a.rom");
    warning_line("");
    EXPECT_EQ(err.text(), "warning: not changing roms/a.zip, two of its members are named a.rom\nwarning: \n");
}
