// The one writer of "warning: " lines: what the run passes over or leaves
// undone, said on the standard error stream between the log lines.
#ifndef TROVASK_WARNING_H
#define TROVASK_WARNING_H

#include <string>

// Writes "warning: ", the text and a line end, and flushes, as a log line
// is written, so that the two kinds of line keep their order.
void warning_line(const std::string &text);

#endif
