#include "safe_name.h"

#include <climits>
#include <cstdio>
#include <cstring>

bool safe_file_name(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The longest file made of the name is the zip; a longer one would
    // fail only when the zip is created, after the plan promised it.
    if (name.size() + std::strlen(".zip") > NAME_MAX)
        return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string safe_name_quoted(const std::string &name)
{
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
