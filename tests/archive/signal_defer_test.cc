#include "signal_defer.h"
#include "signal_hold.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <unistd.h>

namespace {

std::vector<int> delivered;

void count_signal(int signal_number)
{
    delivered.push_back(signal_number);
}

const int guarded[] = {SIGHUP, SIGQUIT, SIGINT, SIGTERM, SIGPIPE};
const int guarded_count = sizeof guarded / sizeof guarded[0];

// Counts the guarded signals for the length of a test, then puts back the
// dispositions from before.
class SignalGuardTest : public testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction counting = {};
        counting.sa_handler = count_signal;
        sigemptyset(&counting.sa_mask);
        for (int i = 0; i < guarded_count; ++i)
            sigaction(guarded[i], &counting, &kept_[i]);
    }

    void TearDown() override
    {
        for (int i = 0; i < guarded_count; ++i)
            sigaction(guarded[i], &kept_[i], nullptr);
    }

    // The guard has put the counting handlers back.
    static void expect_counting_restored()
    {
        for (int s : guarded) {
            struct sigaction now;
            sigaction(s, nullptr, &now);
            EXPECT_EQ(now.sa_handler, count_signal) << s;
        }
    }

private:
    struct sigaction kept_[guarded_count];
};

} // namespace

// While deferred, the guarded signals are only recorded; the first one is raised
// once the dispositions from before are back, and later ones are dropped.
TEST_F(SignalGuardTest, FirstSignalIsRaisedAfterRestore)
{
    for (int first : guarded) {
        SCOPED_TRACE(first);
        delivered.clear();
        signal_defer();
        raise(first);
        for (int later : guarded)
            raise(later);
        EXPECT_TRUE(delivered.empty());
        signal_restore();
        EXPECT_EQ(delivered, std::vector<int>{first});
        expect_counting_restored();
    }

    // Nothing recorded: nothing raised.
    delivered.clear();
    signal_defer();
    signal_restore();
    EXPECT_TRUE(delivered.empty());
}

namespace {

void send_all(const std::vector<int> &signals)
{
    for (int s : signals)
        kill(getpid(), s);
}

struct hold_case {
    const char *label;
    std::vector<int> in_first_save, between, in_second_save;
    std::vector<int> raised;
};

} // namespace

// Across a pair of saves held together, real signals sent to the process are
// raised once, after the pair: the first received, whatever its number.
TEST_F(SignalGuardTest, FirstSignalReceivedAcrossHeldSavesIsRaised)
{
    const hold_case cases[] = {
        {"a later lower number in one save", {SIGTERM, SIGINT}, {}, {}, {SIGTERM}},
        {"first save, then second", {SIGTERM}, {}, {SIGHUP}, {SIGTERM}},
        {"between the saves, then in the second", {}, {SIGQUIT}, {SIGHUP}, {SIGQUIT}},
        {"two in the second save", {}, {}, {SIGTERM, SIGINT}, {SIGTERM}},
        {"none", {}, {}, {}, {}},
    };
    for (const hold_case &c : cases) {
        SCOPED_TRACE(c.label);
        delivered.clear();
        {
            signal_hold hold;
            signal_defer();
            send_all(c.in_first_save);
            signal_restore();
            send_all(c.between);
            signal_defer();
            send_all(c.in_second_save);
            signal_restore();
            EXPECT_TRUE(delivered.empty());
        }
        EXPECT_EQ(delivered, c.raised);
        expect_counting_restored();
    }

    // One save alone: the first of two real signals.
    delivered.clear();
    signal_defer();
    send_all({SIGTERM, SIGINT});
    signal_restore();
    EXPECT_EQ(delivered, std::vector<int>{SIGTERM});
}
