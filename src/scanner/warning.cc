/*
 * Prefixes one message for std::cerr; std::endl flushes it.
 */
#include "warning.h"

#include <iostream>

void warning_line(const std::string &text)
{
    std::cerr << "warning: " << text << std::endl;
}
