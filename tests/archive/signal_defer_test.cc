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

const int guarded[] = {SIGHUP, SIGQUIT, SIGINT, SIGTERM};

} // namespace

// While deferred, the four signals are only recorded; the first one is raised
// once the dispositions from before are back, and later ones are dropped.
TEST(SignalGuardTest, FirstSignalIsRaisedAfterRestore)
{
    struct sigaction counting = {}, kept[4];
    counting.sa_handler = count_signal;
    sigemptyset(&counting.sa_mask);
    for (int i = 0; i < 4; ++i)
        sigaction(guarded[i], &counting, &kept[i]);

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
        for (int s : guarded) {
            struct sigaction now;
            sigaction(s, nullptr, &now);
            EXPECT_EQ(now.sa_handler, count_signal);
        }
    }

    // Nothing recorded: nothing raised.
    delivered.clear();
    signal_defer();
    signal_restore();
    EXPECT_TRUE(delivered.empty());

    for (int i = 0; i < 4; ++i)
        sigaction(guarded[i], &kept[i], nullptr);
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
TEST(SignalGuardTest, FirstSignalReceivedAcrossHeldSavesIsRaised)
{
    struct sigaction counting = {}, kept[4];
    counting.sa_handler = count_signal;
    sigemptyset(&counting.sa_mask);
    for (int i = 0; i < 4; ++i)
        sigaction(guarded[i], &counting, &kept[i]);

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
        for (int s : guarded) {
            struct sigaction now;
            sigaction(s, nullptr, &now);
            EXPECT_EQ(now.sa_handler, count_signal);
        }
    }

    // One save alone: the first of two real signals.
    delivered.clear();
    signal_defer();
    send_all({SIGTERM, SIGINT});
    signal_restore();
    EXPECT_EQ(delivered, std::vector<int>{SIGTERM});

    for (int i = 0; i < 4; ++i)
        sigaction(guarded[i], &kept[i], nullptr);
}
