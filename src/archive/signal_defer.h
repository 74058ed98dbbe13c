// The guard around replacing an archive file: SIGHUP, SIGQUIT, SIGINT and
// SIGTERM are held back while it runs, so an interrupted run never stops
// between writing the new archive and putting it in place. Deferrals do
// not nest.
#ifndef TROVASK_SIGNAL_DEFER_H
#define TROVASK_SIGNAL_DEFER_H

// Clears the recorded signal and installs signal_record for the four
// signals, keeping the dispositions it replaces.
void signal_defer();
// The catching function in force meanwhile: keeps the first signal only.
void signal_record(int signal_number);
// Puts the kept dispositions back, then raises the recorded signal, if any.
void signal_restore();

#endif
