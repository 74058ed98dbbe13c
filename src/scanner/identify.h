// The -i command: tells, for loose files, zip members and whole directory
// trees, which roms of which games have their CRC-32 and size.
#ifndef TROVASK_IDENTIFY_H
#define TROVASK_IDENTIFY_H

#include <cstdint>
#include <iosfwd>
#include <string>

class gamearchive;

// A directory is walked (names beginning with '.' skipped), a file named
// *.zip is identified member by member, any other file by its content;
// what is neither a directory nor a regular file (a FIFO, say) is passed
// over with a warning.
void ident_file(const std::string &path, const gamearchive &archive, std::ostream &os);
// The function field of its errors.
extern const char fn_ident_file[];
// Every member of the zip, from its central directory alone.
void ident_zip(const std::string &path, const gamearchive &archive, std::ostream &os);
// The name line, then one line per rom of the list with that crc and size.
void ident_crc(const std::string &name, uint32_t crc, uint32_t size, const gamearchive &archive, std::ostream &os);

#endif
