// The end record of a zip archive, searched for backwards from the end of
// the file, and the central directory it names.
#ifndef TROVASK_ZIP_END_H
#define TROVASK_ZIP_END_H

#include <cstdint>
#include <string>

#include "zip_block.h"

bool zip_end_is(const unsigned char *bytes);
// Backwards from n - 22 down to 0; false when there is no signature.
bool zip_end_search(const unsigned char *bytes, uint32_t n, uint32_t &position);
// The bytes from the central directory named by the end record to the end
// of the file at path, open as descriptor fd: length bytes from start in
// block. False when none can be found; a read that fails throws an error
// that names path. two_readings tells whether the record found lies in the
// comment of an earlier end record that fits the file too.
bool zip_end_read(int fd, const std::string &path, uint64_t file_size, data_block &block, uint32_t &start,
                  uint32_t &length, bool &two_readings);

#endif
