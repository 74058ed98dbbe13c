// The guard around replacing archive files: SIGHUP, SIGQUIT, SIGINT, SIGTERM
// and SIGPIPE are only recorded while it runs, so an interrupted run never stops
// between writing a new archive and putting it in place. Deferrals nest: the
// outermost one ends by raising the first signal received within it.
#ifndef TROVASK_SIGNAL_DEFER_H
#define TROVASK_SIGNAL_DEFER_H

// Outermost: clears the recorded signal and installs signal_record for the
// signals, keeping the dispositions it replaces.
void signal_defer();
// The catching function in force meanwhile: keeps the first signal only.
void signal_record(int signal_number);
// Within a deferral: a signal has been recorded, so long work can give up.
bool signal_received();
// A deferral is in force: the saves under way belong together.
bool signal_deferring();
// One of the signals has come while they are held: recorded by the deferral,
// or blocked by the caller and pending.
bool signal_pending();
// Outermost: puts the kept dispositions back, then raises the recorded
// signal, if any.
void signal_restore();

#endif
