/*
 * Runs small driver functions through guarded_run and checks the status it returns and the text it
 * puts on the error stream. Each driver ends one way: a plain return, a throw, or output that may
 * fail. For the output cases std::cout is pointed at /dev/full, whose writes fail with ENOSPC. As
 * std::cout is shared by the whole process, each round must put it back before the next begins.
 */
#include "guard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "error.h"

namespace {

void returns(int, char **) {}
void throws_error(int, char **) { throw error("void run(int, char **)", "scan", 42) << "Empty information file"; }
void throws_invalid(int, char **) { throw error_invalid() << "Invalid signature " << 5u; }
void throws_bad_alloc(int, char **) { throw std::bad_alloc(); }
void throws_other(int, char **) { throw std::runtime_error("x"); }
void throws_int(int, char **) { throw 3; }
void writes(int, char **) { std::cout << "a report line\n"; }
// Expected to give status 1 and no text, unless the output written before the throw failed too:
// then the write failure is the text.
void usage_fails(int, char **) { throw usage_failure(); }
void usage_fails_written(int, char **)
{
    std::cout << "Usage: ...\n";
    throw usage_failure();
}
// More than any buffer holds, so that the write fails while the run goes
// on; a later failed call must not change what the guard says.
void writes_much_then_fails_a_call(int, char **)
{
    std::cout << std::string(1 << 20, 'x');
    // Sets errno to ENOENT after the failed write, yet the expected text still names ENOSPC.
    static_cast<void>(::access("/nonexistent/file", F_OK));
}

} // namespace

TEST(GuardTest, EachFailureHasItsTextAndStatusOne)
{
    struct {
        program_driver driver;
        bool output_full;
        int status;
        const char *text;
    } cases[] = {
        {returns, false, 0, ""},
        {throws_error, false, 1, "Empty information file [at void run(int, char **):scan:42]\n"},
        {throws_invalid, false, 1, "Invalid signature 5(5h)\n"},
        {throws_bad_alloc, false, 1, "Low memory\n"},
        {throws_other, false, 1, "Unknown error\n"},
        {throws_int, false, 1, "Unknown error\n"},
        {writes, true, 1, "Failed write on standard output (No space left on device)\n"},
        {writes_much_then_fails_a_call, true, 1, "Failed write on standard output (No space left on device)\n"},
        {usage_fails, false, 1, ""},
        {usage_fails_written, true, 1, "Failed write on standard output (No space left on device)\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        std::filebuf full;
        std::streambuf *own = nullptr;
        if (c.output_full) {
            ASSERT_TRUE(full.open("/dev/full", std::ios::out)) << "no /dev/full to fail the writes";
            own = std::cout.rdbuf(&full);
        }
        std::ostringstream err;
        int status = guarded_run(c.driver, 0, nullptr, err);
        // Must come before full goes out of scope, or std::cout would keep a pointer to a
        // destroyed buffer.
        if (own)
            std::cout.rdbuf(own);
        std::cout.clear();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err.str(), c.text);
    }
}
