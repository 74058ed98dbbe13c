#include "signal_defer.h"

#include <csignal>

namespace {

// SIGPIPE with the four: a reader of the output that stops early (a pipe
// into head) must not end the run between two saves that belong together.
const int deferred_signals[] = {SIGHUP, SIGQUIT, SIGINT, SIGTERM, SIGPIPE};
const int deferred_count = sizeof deferred_signals / sizeof deferred_signals[0];

struct sigaction kept_dispositions[deferred_count];
volatile sig_atomic_t recorded_signal = 0;
// Deferrals in force; only the outermost installs and restores.
int deferral_depth = 0;

} // namespace

void signal_record(int signal_number)
{
    if (recorded_signal == 0)
        recorded_signal = signal_number;
}

bool signal_received()
{
    return recorded_signal != 0;
}

bool signal_deferring()
{
    return deferral_depth != 0;
}

bool signal_pending()
{
    if (signal_received())
        return true;
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int s : deferred_signals)
        if (sigismember(&pending, s) == 1)
            return true;
    return false;
}

void signal_defer()
{
    if (deferral_depth++ != 0)
        return;
    recorded_signal = 0;
    struct sigaction catcher = {};
    catcher.sa_handler = signal_record;
    // The others wait while one is recorded, so the first one received is
    // the one kept.
    sigemptyset(&catcher.sa_mask);
    for (int s : deferred_signals)
        sigaddset(&catcher.sa_mask, s);
    // Stays installed after each delivery; interrupted calls resume, so the
    // writes of the save do not fail because a signal came in.
    catcher.sa_flags = SA_RESTART;
    for (int i = 0; i < deferred_count; ++i)
        sigaction(deferred_signals[i], &catcher, &kept_dispositions[i]);
}

void signal_restore()
{
    if (--deferral_depth != 0)
        return;
    for (int i = 0; i < deferred_count; ++i)
        sigaction(deferred_signals[i], &kept_dispositions[i], nullptr);
    int pending = recorded_signal;
    recorded_signal = 0;
    if (pending != 0)
        raise(pending);
}
