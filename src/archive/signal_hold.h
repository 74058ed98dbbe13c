// Holds the termination signals back for as long as it lives: around one
// save, or across several saves that belong together (a zip and the zip that
// receives its members), so an interrupted run stops only once all of them
// are on disk. The guard of each zip::save nests inside; the first signal
// received is raised when the outermost holder ends.
#ifndef TROVASK_SIGNAL_HOLD_H
#define TROVASK_SIGNAL_HOLD_H

class signal_hold {
public:
    signal_hold();
    ~signal_hold();
    signal_hold(const signal_hold &) = delete;
    signal_hold &operator=(const signal_hold &) = delete;
};

#endif
