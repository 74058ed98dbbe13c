#include "signal_defer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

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
