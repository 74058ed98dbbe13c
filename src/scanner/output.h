// The scanner's report writer: every report, plan and statistics line on
// standard output is written through it, so all of them share one column
// layout. Text fields rely on the stream's left adjustment, set by the run.
#ifndef TROVASK_OUTPUT_H
#define TROVASK_OUTPUT_H

#include "disk.h"
#include "game.h"
#include "rom.h"

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

class output {
public:
    explicit output(std::ostream &os) : os_(&os), shown_(&os) {}

    // The report stream itself, for the line ends that close a block.
    std::ostream &stream() { return *os_; }

    // From hold() on, the lines wait; release() writes them, drop() forgets
    // them. A step that may be tried again plans under a hold, so that the
    // plan of a try given up is never shown.
    void hold();
    void release();
    void drop();

    // Building blocks, no line end.
    std::ostream &tag(const std::string &tag);
    std::ostream &tag_total(const std::string &tag);
    std::ostream &tag_plain(const std::string &tag);
    std::ostream &tag_op(const std::string &tag, const std::string &action);
    std::ostream &size_crc(uint32_t size, uint32_t crc);

    // Whole lines, each ended and flushed.
    std::ostream &line(const std::string &tag, const std::string &text);
    std::ostream &line_pair(const std::string &tag, const std::string &text1, const std::string &text2);
    // Writes the line only the first time for the caller's flag, and sets it.
    std::ostream &title(const std::string &tag, bool &flag, const std::string &text);
    std::ostream &total_count(const std::string &tag, uint32_t count);
    std::ostream &total_size(const std::string &tag, uint32_t count, uint64_t size);
    std::ostream &total_size_pair(const std::string &tag, uint32_t count, uint64_t size_a, uint64_t size_b);
    std::ostream &total_ratio(const std::string &tag, double ratio);

    // Game lines, ended with "\n" without flushing.
    std::ostream &game_sample(const std::string &tag, const game &g);
    std::ostream &game_disk(const std::string &tag, const game &g, bool show_disk);
    std::ostream &game_rom(const std::string &tag, const game &g, const gamearchive &archive, bool onecrc);

    // Item lines, no line end: the caller appends to them.
    std::ostream &item(const std::string &tag, const std::string &name, uint32_t size, uint32_t crc);
    std::ostream &item_rom(const std::string &tag, const rom &r);
    // The rom, then the size and crc of the member actually found.
    std::ostream &item_rom_bad(const std::string &tag, const rom &r, uint32_t size, uint32_t crc);
    std::ostream &item_sample(const std::string &tag, const std::string &name);
    std::ostream &item_disk(const std::string &tag, const disk &d);
    // The disk, then the digest read from the image.
    std::ostream &item_disk_bad(const std::string &tag, const disk &d, const sha1 &found);
    std::ostream &op_item(const std::string &tag, const std::string &action, const std::string &name, uint32_t size,
                          uint32_t crc);
    std::ostream &op_rom(const std::string &tag, const std::string &action, const rom &r);
    std::ostream &op_sample(const std::string &tag, const std::string &action, const std::string &name);
    std::ostream &op_disk(const std::string &tag, const std::string &action, const std::string &name);

private:
    // A text padded with blanks on the right; a longer one is written whole.
    std::ostream &text_field(const std::string &text, int width);
    // A number padded with blanks on the left; leaves left adjustment behind.
    std::ostream &number_field(uint64_t number, int width);
    // Exactly 8 lowercase hexadecimal digits.
    std::ostream &crc_field(uint32_t crc);
    std::ostream &game_head(const std::string &tag, const game &g);

    std::ostream *os_;
    std::ostream *shown_;
    std::ostringstream held_;
};

#endif
