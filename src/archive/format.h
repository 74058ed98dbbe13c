// A printf-like formatter that writes into a caller's buffer and never past
// it: no locale, no allocation, no exceptions. The output is cut to the
// buffer; the result is the length actually stored.
#ifndef TROVASK_FORMAT_H
#define TROVASK_FORMAT_H

#include <cstdarg>
#include <cstddef>

// Formats into buffer (size bytes, at least 1) and returns the length of the
// zero-terminated text stored, at most size - 1. A size of 0 stores nothing.
size_t format_snprintf(char *buffer, size_t size, const char *format, ...);
size_t format_vsnprintf(char *buffer, size_t size, const char *format, va_list args);

#endif
