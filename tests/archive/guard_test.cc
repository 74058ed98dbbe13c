/*
 * Checks how guarded_run turns the way a driver ends into an exit status and a text on the given
 * error stream. The drivers return, throw, or put std::cout into a failed state, alone or before
 * throwing. Each table row pairs one driver with the status and the complete text expected.
 */
#include "guard.h"

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "error.h"

namespace {

void returns(int, char **) {}
void throws_error(int, char **) { throw error("void run(int, char **)", "scan", 42) << "Empty information file"; }
// An unsigned number put into an error appears in decimal and then hexadecimal, hence 5(5h) in the
// table.
void throws_invalid(int, char **) { throw error_invalid() << "Invalid signature " << 5u; }
void throws_bad_alloc(int, char **) { throw std::bad_alloc(); }
void throws_other(int, char **) { throw std::runtime_error("x"); }
void throws_int(int, char **) { throw 3; }
void output_fails(int, char **) { std::cout.setstate(std::ios::badbit); }
void usage_fails(int, char **) { throw usage_failure(); }
// usage_failure alone adds no text, but with standard output already failed the write error must
// be reported.
void usage_fails_unwritten(int, char **)
{
    std::cout.setstate(std::ios::badbit);
    throw usage_failure();
}

} // namespace

TEST(GuardTest, EachFailureHasItsTextAndStatusOne)
{
    struct {
        program_driver driver;
        int status;
        const char *text;
    } cases[] = {
        {returns, 0, ""},
        {throws_error, 1, "Empty information file [at void run(int, char **):scan:42]\n"},
        {throws_invalid, 1, "Invalid signature 5(5h)\n"},
        {throws_bad_alloc, 1, "Low memory\n"},
        {throws_other, 1, "Unknown error\n"},
        {throws_int, 1, "Unknown error\n"},
        {output_fails, 1, "Failed write on standard output\n"},
        {usage_fails, 1, ""},
        {usage_fails_unwritten, 1, "Failed write on standard output\n"},
    };
    for (auto &c : cases) {
        std::ostringstream err;
        EXPECT_EQ(guarded_run(c.driver, 0, nullptr, err), c.status);
        EXPECT_EQ(err.str(), c.text);
        // std::cout is shared by the rows: a badbit left by output_fails would make usage_fails
        // report a failed write.
        std::cout.clear();
    }
}
