/*
 * Cuts text by index: the caller owns one position, which token_get leaves on the separator and
 * token_skip moves past it, so calls alternate along a line.
 */
#include "conf_line.h"

namespace {

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string strip_space(const std::string &text)
{
    std::string::size_type begin = 0;
    std::string::size_type end = text.size();
    while (begin < end && is_white(text[begin]))
        ++begin;
    // Stopping at begin makes text that is all white space come out empty.
    while (end > begin && is_white(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string token_get(const std::string &text, std::string::size_type &position, const std::string &separators)
{
    std::string::size_type start = position;
    while (position < text.size() && separators.find(text[position]) == std::string::npos)
        ++position;
    // substr throws when start lies beyond the size; the test gives an empty token instead.
    return start < text.size() ? text.substr(start, position - start) : std::string();
}

std::string token_get(const std::string &text, std::string::size_type &position, char separator)
{
    return token_get(text, position, std::string(1, separator));
}

void token_skip(const std::string &text, std::string::size_type &position, const std::string &separators)
{
    while (position < text.size() && separators.find(text[position]) != std::string::npos)
        ++position;
}
