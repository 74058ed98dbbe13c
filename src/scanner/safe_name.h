// Game names come from the game list, which is outside input, and become
// file names in the collection's directories: this tells which names may.
#ifndef TROVASK_SAFE_NAME_H
#define TROVASK_SAFE_NAME_H

#include <string>

// A name that stays one plain file name inside its directory: not empty, not
// "." or "..", without '/', '\\' or NUL, and short enough that the name with
// ".zip" appended is still a file name the file system takes.
bool safe_file_name(const std::string &name);

// The name as a warning line shows it: between double quotes, with control
// bytes written as \xNN so that a name cannot forge further lines.
std::string safe_name_quoted(const std::string &name);

#endif
