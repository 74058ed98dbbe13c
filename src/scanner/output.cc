/*
 * Builds report lines from three field writers (text, number, checksum), on which the tags,
 * totals, game lines and item lines are layered. Output goes through one stream pointer, which
 * hold() turns to a memory buffer and release() or drop() turns back to the shown stream. Base,
 * fill and adjustment stay on a stream once set, so the number and checksum writers put them back
 * for whatever is appended next.
 */
#include "output.h"

#include <iomanip>

std::ostream &output::text_field(const std::string &text, int width)
{
    return *os_ << std::left << std::setfill(' ') << std::setw(width) << text;
}

std::ostream &output::number_field(uint64_t number, int width)
{
    // The width is a minimum: 1024 in 6 columns gets two leading blanks, while a longer number is
    // written whole and shifts what follows.
    return *os_ << std::right << std::dec << std::setfill(' ') << std::setw(width) << number << std::left;
}

// 0x1a2b comes out as 00001a2b. Without the resets at the end, later numbers would print in
// hexadecimal and later padding would be zeros.
std::ostream &output::crc_field(uint32_t crc)
{
    return *os_ << std::right << std::hex << std::setfill('0') << std::setw(8) << crc << std::dec
               << std::setfill(' ') << std::left;
}

std::ostream &output::tag(const std::string &tag)
{
    return text_field(tag, 12) << ' ';
}

std::ostream &output::tag_total(const std::string &tag)
{
    return text_field(tag, 32) << ' ';
}

std::ostream &output::tag_plain(const std::string &tag)
{
    return *os_ << tag << ' ';
}

std::ostream &output::tag_op(const std::string &tag, const std::string &action)
{
    // The brackets count toward the 12 columns: an action of three letters takes 5 and gets 7
    // blanks, so the tag still starts at column 14.
    text_field("[" + action + "]", 12) << ' ';
    return text_field(tag, 12) << ' ';
}

std::ostream &output::size_crc(uint32_t size, uint32_t crc)
{
    number_field(size, 8) << ' ';
    return crc_field(crc);
}

std::ostream &output::line(const std::string &tag, const std::string &text)
{
    return tag_plain(tag) << text << std::endl;
}

std::ostream &output::line_pair(const std::string &tag, const std::string &text1, const std::string &text2)
{
    return tag_plain(tag) << text1 << ' ' << text2 << std::endl;
}

std::ostream &output::title(const std::string &tag, bool &flag, const std::string &text)
{
    if (flag)
        return *os_;
    // The flag is set even when the line goes into a held buffer; after a drop() the title stays
    // unwritten unless the caller clears its flag.
    flag = true;
    return line(tag, text);
}

std::ostream &output::total_count(const std::string &tag, uint32_t count)
{
    tag_total(tag);
    return number_field(count, 6) << std::endl;
}

std::ostream &output::total_size(const std::string &tag, uint32_t count, uint64_t size)
{
    tag_total(tag);
    number_field(count, 6) << "  ";
    return number_field(size, 12) << std::endl;
}

std::ostream &output::total_size_pair(const std::string &tag, uint32_t count, uint64_t size_a, uint64_t size_b)
{
    tag_total(tag);
    number_field(count, 6) << "  ";
    number_field(size_a, 12) << "  ";
    return number_field(size_b, 12) << std::endl;
}

std::ostream &output::total_ratio(const std::string &tag, double ratio)
{
    tag_total(tag);
    // Clears any fixed or scientific mode, so the ratio prints with up to 6 significant digits and
    // no trailing zeros: 0.5 as 0.5, 2.0 as 2.
    os_->unsetf(std::ios::floatfield | std::ios::showpoint);
    return *os_ << std::setprecision(6) << std::setw(0) << ratio << std::endl;
}

std::ostream &output::game_head(const std::string &tag, const game &g)
{
    tag_plain(tag);
    return text_field(g.name(), 8);
}

std::ostream &output::game_sample(const std::string &tag, const game &g)
{
    return game_head(tag, g) << "  " << g.description() << "\n";
}

std::ostream &output::game_disk(const std::string &tag, const game &g, bool show_disk)
{
    game_head(tag, g) << "  " << g.description();
    if (show_disk && !g.disks().empty())
        *os_ << " [" << g.disks().begin()->name() << ".chd]";
    return *os_ << "\n";
}

std::ostream &output::game_rom(const std::string &tag, const game &g, const gamearchive &archive, bool onecrc)
{
    game_head(tag, g) << ' ';
    // Whole kilobytes, rounded down: 1535 bytes show as 1.
    number_field(g.rom_size_sum() / 1024, 6) << ' ' << g.description();
    if (!g.cloneof().empty()) {
        *os_ << " [cloneof " << g.cloneof();
        // A parent that the archive doesn't hold is still named, just without its size.
        auto parent = archive.find(g.cloneof());
        if (parent != archive.end())
            *os_ << ' ' << std::dec << parent->rom_size_sum() / 1024;
        *os_ << "]";
    }
    if (!g.working_tree())
        *os_ << " [preliminary]";
    if (g.resource())
        *os_ << " [resource]";
    if (onecrc) {
        // Picks the largest rom whose crc is not zero. On equal sizes the later one wins: of 4096,
        // 8192 and 8192 bytes, the third is taken. With no such rom the bracket is left out.
        const rom *largest = nullptr;
        for (const rom &r : g.roms())
            if (r.crc() != 0 && (!largest || r.size() >= largest->size()))
                largest = &r;
        if (largest) {
            *os_ << " [onecrc ";
            crc_field(largest->crc()) << "]";
        }
    }
    return *os_ << "\n";
}

std::ostream &output::item(const std::string &tag, const std::string &name, uint32_t size, uint32_t crc)
{
    // The parameter hides the method of the same name, hence the qualified call.
    output::tag(tag);
    size_crc(size, crc) << ' ';
    return text_field(name, 12);
}

std::ostream &output::item_rom(const std::string &tag, const rom &r)
{
    return item(tag, r.name(), r.size(), r.crc());
}

std::ostream &output::item_rom_bad(const std::string &tag, const rom &r, uint32_t size, uint32_t crc)
{
    item_rom(tag, r) << " [";
    return size_crc(size, crc) << "]";
}

std::ostream &output::item_sample(const std::string &tag, const std::string &name)
{
    output::tag(tag);
    return text_field(name, 12);
}

std::ostream &output::item_disk(const std::string &tag, const disk &d)
{
    output::tag(tag) << d.sha1() << ' ';
    return text_field(d.name(), 12);
}

std::ostream &output::item_disk_bad(const std::string &tag, const disk &d, const sha1 &found)
{
    return item_disk(tag, d) << " [" << found << "]";
}

std::ostream &output::op_item(const std::string &tag, const std::string &action, const std::string &name,
                              uint32_t size, uint32_t crc)
{
    tag_op(tag, action);
    size_crc(size, crc) << ' ';
    return text_field(name, 12);
}

std::ostream &output::op_rom(const std::string &tag, const std::string &action, const rom &r)
{
    return op_item(tag, action, r.name(), r.size(), r.crc());
}

std::ostream &output::op_sample(const std::string &tag, const std::string &action, const std::string &name)
{
    tag_op(tag, action);
    return text_field(name, 12);
}

std::ostream &output::op_disk(const std::string &tag, const std::string &action, const std::string &name)
{
    tag_op(tag, action);
    // Unlike the other operation lines, the name is not padded, so text appended by the caller
    // follows it directly.
    return *os_ << std::setw(0) << name;
}

// Holds don't nest: a second one discards the lines still waiting. A reference returned by an
// earlier call keeps writing to the stream it was taken from.
void output::hold()
{
    held_.str("");
    held_.clear();
    // The plan lines rely on the shown stream's left adjustment.
    held_.copyfmt(*shown_);
    os_ = &held_;
}

void output::release()
{
    // The pointer must turn back first, or the next line would write the buffer into itself. The
    // flush is needed because line ends written during the hold flushed only the buffer.
    os_ = shown_;
    *os_ << held_.str() << std::flush;
    held_.str("");
}

void output::drop()
{
    os_ = shown_;
    held_.str("");
}
