// Holds the termination signals back across several saves that belong
// together (a zip and the zip that receives its members), so an interrupted
// run stops only once all of them are on disk. The guard of zip::save runs
// inside it unchanged: a blocked signal stays pending, and is delivered with
// the program's own disposition when the outermost holder ends.
#ifndef TROVASK_SIGNAL_HOLD_H
#define TROVASK_SIGNAL_HOLD_H

#include <csignal>

class signal_hold {
public:
    signal_hold();
    ~signal_hold();
    signal_hold(const signal_hold &) = delete;
    signal_hold &operator=(const signal_hold &) = delete;

private:
    sigset_t kept_;
};

#endif
