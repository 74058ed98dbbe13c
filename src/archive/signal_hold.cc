#include "signal_hold.h"

signal_hold::signal_hold()
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGQUIT);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &kept_);
}

signal_hold::~signal_hold()
{
    // A holder inside another one keeps the signals blocked: it restores the
    // mask it found, in which they already were.
    sigprocmask(SIG_SETMASK, &kept_, nullptr);
}
