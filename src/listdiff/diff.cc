// kelvour: writes the games of a second game list that are new against a
// first, or whose roms hold a content (crc and size) that the first list's
// game of the same name lacks, in the XML form or with -i the info form.
#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>

#include "error.h"
#include "game.h"
#include "guard.h"
#include "version.h"

using std::ostream;
using std::string;

namespace {

const char fn_process[] = "void process(int, char **)";

} // namespace

static void version()
{
    std::cout << "kelvour version " TROVASK_VERSION "\n";
}

static void usage()
{
    version();
    std::cout << "Usage: kelvour [-i] info1.lst/xml info2.lst/xml\n"
                 "\n"
                 "Options:\n"
                 "  -i  Output in info format\n";
}

// True when every rom of second has a rom of equal crc and size in first.
// One buffer serves every comparison of the run.
static bool rom_subset(const rom_by_name_set &first, const rom_by_name_set &second)
{
    static rom_contents held;
    if (second.empty())
        return true;
    held.assign(first);
    for (const rom &r : second)
        if (!held.holds(r))
            return false;
    return true;
}

static ostream &output_decimal(ostream &os, uint32_t n)
{
    char text[10];
    char *end = text + sizeof text, *p = end;
    do
        *--p = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    return os.write(p, end - p);
}

static ostream &output_crc(ostream &os, uint32_t crc)
{
    static const char digits[] = "0123456789abcdef";
    char text[8];
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[i] = digits[crc & 15];
    return os.write(text, sizeof text);
}

static ostream &output_rom_info(ostream &os, const rom &r)
{
    os << "rom ( name " << r.name() << " size ";
    output_decimal(os, r.size());
    if (r.nodump())
        os << " flags nodump";
    else
        output_crc(os << " crc ", r.crc());
    return os << " )";
}

static ostream &output_game_info(ostream &os, const game &g)
{
    os << "game (\n\tname " << g.name() << "\n";
    for (const rom &r : g.roms())
        output_rom_info(os << "\t", r) << "\n";
    return os << ")\n";
}

// The length of the character of an XML document encoded in UTF-8 that
// starts at value[i], or 0 when the bytes there are no such character: an
// invalid or overlong sequence, a surrogate, U+FFFE, U+FFFF, or a control
// byte other than tab, line feed and carriage return.
static size_t xml_char_length(const string &value, size_t i)
{
    unsigned char lead = static_cast<unsigned char>(value[i]);
    if (lead < 0x20)
        return lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t code;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else
        return 0;
    if (value.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(value[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe ||
        code == 0xffff)
        return 0;
    return length;
}

// An attribute value in double quotes, in UTF-8 as no declaration says
// otherwise. The characters that would end it or open markup are written as
// references, and tab, line feed and carriage return too, which a reader
// would otherwise turn into blanks. A byte that XML cannot carry is written
// as U+FFFD, so that the output stays well-formed.
static ostream &output_xml_value(ostream &os, const string &value)
{
    static const char replacement[] = "\xef\xbf\xbd";
    os << '"';
    size_t start = 0;
    for (size_t i = 0; i < value.size();) {
        const char *reference;
        switch (value[i]) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        case '\t': reference = "&#9;"; break;
        case '\n': reference = "&#10;"; break;
        case '\r': reference = "&#13;"; break;
        default: {
            size_t length = xml_char_length(value, i);
            if (length != 0) {
                i += length;
                continue;
            }
            reference = replacement;
        }
        }
        os.write(value.data() + start, i - start) << reference;
        start = ++i;
    }
    return os.write(value.data() + start, value.size() - start) << '"';
}

static ostream &output_rom_xml(ostream &os, const rom &r)
{
    output_xml_value(os << "<rom name=", r.name()) << " size=\"";
    output_decimal(os, r.size()) << '"';
    if (r.nodump())
        os << " status=\"nodump\"";
    else
        output_crc(os << " crc=\"", r.crc()) << '"';
    return os << "/>";
}

static ostream &output_game_xml(ostream &os, const game &g)
{
    output_xml_value(os << "\t<game name=", g.name()) << ">\n";
    for (const rom &r : g.roms())
        output_rom_xml(os << "\t\t", r) << "\n";
    return os << "\t</game>\n";
}

// The list is opened once: the stream reads the descriptor that the sliced
// reading uses, which it does only for a regular file. A second open would
// wait for ever on a FIFO whose writer has gone, and could find another file
// at the path.
static void load_list(gamearchive &list, const string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        throw error(fn_process, "diff", __LINE__)
            << "Failed open of " << path << system_reason(failure);
    }
    // The buffer owns fd from here on and closes it.
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);
    std::istream in(&buffer);
    list.load(in, fd);
}

static void process(int argc, char **argv)
{
    gamearchive first, second;
    bool info_form = false;

    if (argc < 2) {
        usage();
        return;
    }

    // '+' keeps the platform's getopt from permuting: the first argument
    // that is not an option ends them.
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "+ihV")) != -1) {
        switch (c) {
        case 'i': info_form = true; break;
        case 'h': usage(); return;
        case 'V': version(); return;
        default:
            throw error(fn_process, "diff", __LINE__)
                << "Unknown option `" << string(1, static_cast<char>(optopt)) << "'";
        }
    }

    int files = argc - optind;
    if (files < 2)
        throw error(fn_process, "diff", __LINE__) << "Missing input files";
    if (files > 2)
        throw error(fn_process, "diff", __LINE__) << "Too many input files";

    load_list(first, argv[optind]);
    load_list(second, argv[optind + 1]);

    ostream &out = std::cout;
    if (!info_form)
        out << "<mame>\n";
    // Both lists are in the same name order: one walk in step finds each
    // game's namesake.
    auto old_game = first.begin();
    for (const game &g : second) {
        while (old_game != first.end() && old_game->name() < g.name())
            ++old_game;
        bool differs = old_game == first.end() || old_game->name() != g.name() || !rom_subset(old_game->roms(), g.roms());
        if (!differs)
            continue;
        if (info_form)
            output_game_info(out, g) << "\n";
        else
            output_game_xml(out, g);
    }
    if (!info_form)
        out << "</mame>\n";
    out.flush();
}

int main(int argc, char **argv)
{
    // Nothing here reads stdio, so the streams need not keep in step with it.
    std::ios::sync_with_stdio(false);
    return guarded_run(process, argc, argv, std::cerr);
}
