// The guard of both programs' entries: every failure that reaches it is
// written to the standard error stream in one form, with exit status 1.
#ifndef TROVASK_GUARD_H
#define TROVASK_GUARD_H

#include <ostream>

typedef void (*program_driver)(int, char **);

// Thrown by a driver that has written its usage text for a command line it
// cannot run: the run ends with status 1, and with the write failure message
// when that text could not be written.
struct usage_failure {};

// Runs driver(argc, argv); returns 0 when it returns and 1 after writing the
// printed form of an error, "Low memory" or "Unknown error" to err, or
// "Failed write on standard output" and the system's reason when standard
// output could not be written (after a usage_failure too); 1 as well when err
// itself could not be written.
int guarded_run(program_driver driver, int argc, char **argv, std::ostream &err);

#endif
