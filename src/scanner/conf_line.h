// The small text helpers of the configuration reader: trimming white space
// and cutting a line into tokens at a set of separator characters.
#ifndef TROVASK_CONF_LINE_H
#define TROVASK_CONF_LINE_H

#include <string>

// A copy of text without blanks, tabs, line feeds, vertical tabs, form feeds
// and carriage returns at either end.
std::string strip_space(const std::string &text);

// The characters from position up to the first separator (or the end); the
// position is left on that separator. An empty set takes the rest of the text.
std::string token_get(const std::string &text, std::string::size_type &position, const std::string &separators);
std::string token_get(const std::string &text, std::string::size_type &position, char separator);

// Moves the position past every separator that stands there.
void token_skip(const std::string &text, std::string::size_type &position, const std::string &separators);

#endif
