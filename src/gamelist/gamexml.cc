// The XML reader: expat's events become games, roms, disks and samples
// through a stack of the open elements and fixed tables of element paths.
// Every attribute acts as a child element holding its value, so a value may
// be given either way; whatever the tables do not name is ignored.
//
// A list in a regular file is also read in slices by several threads, each
// slice by its own parser after a copy of the list's head; the serial
// reading stays the reference and the fallback for every failure.
#include <errno.h>
#include <expat.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk.h"
#include "error.h"
#include "game.h"
#include "parse.h"

const char fn_load_xml[] = "void gamearchive::load_xml(istream &)";

namespace {

const int xml_depth_max = 4;
const size_t xml_block_size = 16384;
// A text buffer grown past this is given back at its element's end, so one
// huge text does not stay allocated for the rest of the reading.
const size_t xml_text_keep = 65536;

enum xml_phase { xml_open = 0, xml_close = 1, xml_text = 2 };

struct xml_context;

// text is NUL-terminated at len: the attribute's value or the element's
// collected text.
typedef void (*xml_handler)(xml_context &c, xml_phase phase, const char *text, size_t len);

struct xml_path {
    int depth;
    // Levels 0 to 4: names, or one of the two markers below.
    const char *names[xml_depth_max + 1];
    xml_handler handler;
};

// Room for every path of the tables.
const size_t xml_path_max = 24;

// The paths of the tables whose names match the open elements down to one
// level, every depth's table in its order: the ones a child of that level
// can still match. Filtering them level by level gives the same first match
// as comparing each path with every open element, at a fraction of the cost.
struct xml_candidates {
    const xml_path *paths[xml_path_max];
    size_t count = 0;
};

struct xml_level {
    const char *name = nullptr;
    // Kept from element to element so that reading allocates only rarely.
    std::string text;
    xml_handler handler = nullptr;
    // The paths a child can still match; none for most elements, whose
    // children are then not looked up at all.
    xml_candidates next;
};

struct xml_context {
    XML_Parser parser;
    int depth = -1;
    xml_level levels[xml_depth_max + 1];
    bool error = false;
    std::string message;
    std::optional<rom> current_rom;
    std::optional<disk> current_disk;
    std::optional<game> current_game;
    gamearchive &archive;
    // What a handler threw (lack of memory): expat is stopped and the
    // exception goes on to the caller once the parser is released.
    std::exception_ptr failure;

    xml_context(XML_Parser p, gamearchive &a) : parser(p), archive(a) {}
};

void xml_error(xml_context &c, const char *element, const std::string &text)
{
    c.message = "Error reading at line " + std::to_string(XML_GetCurrentLineNumber(c.parser));
    if (element)
        c.message += std::string(" for element/attribute `") + element + "'";
    c.message += " for " + text + ".";
    c.error = true;
}

bool xml_text_is(const char *text, size_t len, const char *word)
{
    return len == std::strlen(word) && std::memcmp(text, word, len) == 0;
}

// The game, rom or disk being read; an error when the list holds the value
// outside its element.
template <class T>
T *xml_current_get(xml_context &c, std::optional<T> &current)
{
    if (!current) {
        xml_error(c, nullptr, "invalid state");
        return nullptr;
    }
    return &*current;
}

game *xml_game_get(xml_context &c)
{
    return xml_current_get(c, c.current_game);
}

void xml_game(xml_context &c, xml_phase phase, const char *, size_t)
{
    if (phase == xml_open) {
        c.current_game.emplace();
    } else if (phase == xml_close && c.current_game) {
        c.archive.insert(std::move(*c.current_game));
        c.current_game.reset();
    }
}

// The handlers of the game's own strings differ only in the field they set.
template <void (game::*set)(const std::string &)>
void xml_game_string(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    if (game *g = xml_game_get(c))
        (g->*set)(std::string(text, len));
}

void xml_game_runnable(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    if (game *g = xml_game_get(c))
        g->resource_set(xml_text_is(text, len, "no"));
}

// A rom or disk element: the item is built from its values, then goes
// into the game.
template <class T, std::optional<T> xml_context::*current, bool (game::*insert)(const T &)>
void xml_item(xml_context &c, xml_phase phase, const char *, size_t)
{
    std::optional<T> &item = c.*current;
    if (phase == xml_open) {
        item.emplace();
    } else if (phase == xml_close) {
        if (game *g = xml_game_get(c)) {
            if (item)
                (g->*insert)(*item);
        }
        item.reset();
    }
}

rom *xml_rom_get(xml_context &c)
{
    return xml_current_get(c, c.current_rom);
}

disk *xml_disk_get(xml_context &c)
{
    return xml_current_get(c, c.current_disk);
}

// The whole text as a number by parse; an error naming what otherwise.
bool xml_number_parse(xml_context &c, const char *text, size_t len, uint32_t (*parse)(const char *, const char **),
                      const char *what, uint32_t &number)
{
    const char *stop;
    number = parse(text, &stop);
    if (stop == text + len)
        return true;
    xml_error(c, nullptr, what);
    return false;
}

void xml_rom_name(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    if (rom *r = xml_rom_get(c))
        r->name_set(std::string(text, len));
}

void xml_rom_size(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    rom *r = xml_rom_get(c);
    uint32_t size;
    if (r && xml_number_parse(c, text, len, dec_parse, "invalid size value", size))
        r->size_set(size);
}

void xml_rom_crc(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    rom *r = xml_rom_get(c);
    uint32_t crc;
    if (r && xml_number_parse(c, text, len, hex_parse, "invalid crc value", crc))
        r->crc_set(crc);
}

// A rom or disk of that status has no good dump the list could name.
template <class T>
void xml_nodump_status(xml_context &c, xml_phase phase, const char *text, size_t len, T *(*current)(xml_context &))
{
    if (phase != xml_text)
        return;
    T *item = current(c);
    if (item && xml_text_is(text, len, "nodump"))
        item->nodump_set(true);
}

void xml_rom_status(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    xml_nodump_status(c, phase, text, len, xml_rom_get);
}

void xml_driver_status(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    game *g = xml_game_get(c);
    if (g && xml_text_is(text, len, "preliminary"))
        g->working_set(false);
}

void xml_sample_name(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    if (game *g = xml_game_get(c))
        g->sample_insert(sample(std::string(text, len)));
}

void xml_disk_name(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    if (disk *d = xml_disk_get(c))
        d->name_set(std::string(text, len));
}

void xml_disk_sha1(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    if (phase != xml_text)
        return;
    disk *d = xml_disk_get(c);
    if (!d)
        return;
    try {
        d->sha1_set(sha1(std::string(text, len)));
    } catch (error &e) {
        xml_error(c, nullptr, e.description());
    }
}

void xml_disk_status(xml_context &c, xml_phase phase, const char *text, size_t len)
{
    xml_nodump_status(c, phase, text, len, xml_disk_get);
}

// The two markers are told by their address, not their spelling.
const char xml_root_marker[] = "mame|mess|raine";
const char xml_game_marker[] = "game|machine";

const xml_path xml_paths[] = {
    {1, {xml_root_marker, xml_game_marker}, xml_game},
    {2, {xml_root_marker, xml_game_marker, "runnable"}, xml_game_runnable},
    {2, {xml_root_marker, xml_game_marker, "name"}, xml_game_string<&game::name_set>},
    {2, {xml_root_marker, xml_game_marker, "description"}, xml_game_string<&game::description_set>},
    {2, {xml_root_marker, xml_game_marker, "manufacturer"}, xml_game_string<&game::manufacturer_set>},
    {2, {xml_root_marker, xml_game_marker, "year"}, xml_game_string<&game::year_set>},
    {2, {xml_root_marker, xml_game_marker, "cloneof"}, xml_game_string<&game::cloneof_set>},
    {2, {xml_root_marker, xml_game_marker, "romof"}, xml_game_string<&game::romof_set>},
    {2, {xml_root_marker, xml_game_marker, "sampleof"}, xml_game_string<&game::sampleof_set>},
    {2, {xml_root_marker, xml_game_marker, "rom"}, xml_item<rom, &xml_context::current_rom, &game::rom_insert>},
    {2, {xml_root_marker, xml_game_marker, "disk"}, xml_item<disk, &xml_context::current_disk, &game::disk_insert>},
    {3, {xml_root_marker, xml_game_marker, "rom", "name"}, xml_rom_name},
    {3, {xml_root_marker, xml_game_marker, "rom", "size"}, xml_rom_size},
    {3, {xml_root_marker, xml_game_marker, "rom", "crc"}, xml_rom_crc},
    {3, {xml_root_marker, xml_game_marker, "rom", "status"}, xml_rom_status},
    {3, {xml_root_marker, xml_game_marker, "driver", "status"}, xml_driver_status},
    {3, {xml_root_marker, xml_game_marker, "sample", "name"}, xml_sample_name},
    {3, {xml_root_marker, xml_game_marker, "disk", "name"}, xml_disk_name},
    {3, {xml_root_marker, xml_game_marker, "disk", "sha1"}, xml_disk_sha1},
    {3, {xml_root_marker, xml_game_marker, "disk", "status"}, xml_disk_status},
};

static_assert(sizeof xml_paths / sizeof xml_paths[0] <= xml_path_max, "raise xml_path_max");

// One table per depth that has handlers (1 to 3), each in the order above,
// where the first match wins.
struct xml_tables {
    std::vector<const xml_path *> by_depth[xml_depth_max];
};

xml_tables xml_table_init()
{
    xml_tables tables;
    for (const xml_path &path : xml_paths)
        tables.by_depth[path.depth].push_back(&path);
    return tables;
}

const xml_tables &xml_tables_get()
{
    static const xml_tables tables = xml_table_init();
    return tables;
}

bool xml_name_match(const char *pattern, const char *name)
{
    if (pattern == xml_root_marker)
        return std::strcmp(name, "mame") == 0 || std::strcmp(name, "mess") == 0 || std::strcmp(name, "raine") == 0;
    if (pattern == xml_game_marker)
        return std::strcmp(name, "game") == 0 || std::strcmp(name, "machine") == 0;
    // Most comparisons fail on the first character.
    return pattern[0] == name[0] && std::strcmp(pattern, name) == 0;
}

void xml_root_candidates(const char *name, xml_candidates &next)
{
    const xml_tables &tables = xml_tables_get();
    next.count = 0;
    for (int depth = 1; depth < xml_depth_max; ++depth) {
        for (const xml_path *path : tables.by_depth[depth]) {
            if (xml_name_match(path->names[0], name))
                next.paths[next.count++] = path;
        }
    }
}

// The handler of an element at depth named name, whose parent's candidates
// are given; with next, also the candidates for its own children.
xml_handler xml_match(int depth, const char *name, const xml_candidates &parent, xml_candidates *next)
{
    xml_handler handler = nullptr;
    if (next)
        next->count = 0;
    for (size_t i = 0; i < parent.count; ++i) {
        const xml_path *path = parent.paths[i];
        if (!xml_name_match(path->names[depth], name))
            continue;
        if (path->depth == depth) {
            if (!handler)
                handler = path->handler;
            if (!next)
                return handler;
        } else if (next) {
            next->paths[next->count++] = path;
        }
    }
    return handler;
}

// The attribute as a child element with no attributes of its own whose
// whole text is the value: its handler sees the open, text and close
// phases at once, without the value being copied.
void xml_attribute(xml_context &c, const char *name, const char *value)
{
    int depth = c.depth + 1;
    if (depth > xml_depth_max || c.levels[c.depth].next.count == 0)
        return;
    xml_handler handler = xml_match(depth, name, c.levels[c.depth].next, nullptr);
    if (!handler)
        return;
    handler(c, xml_open, "", 0);
    if (c.error)
        return;
    handler(c, xml_text, value, std::strlen(value));
    handler(c, xml_close, "", 0);
}

void xml_element_start(xml_context &c, const char *name, const char **attributes)
{
    if (++c.depth > xml_depth_max)
        return;
    xml_level &level = c.levels[c.depth];
    level.name = name;
    level.text.clear();
    level.handler = nullptr;
    level.next.count = 0;
    if (c.error)
        return;
    if (c.depth == 0)
        xml_root_candidates(name, level.next);
    else if (c.levels[c.depth - 1].next.count != 0)
        level.handler = xml_match(c.depth, name, c.levels[c.depth - 1].next, &level.next);
    if (level.handler)
        level.handler(c, xml_open, "", 0);
    for (const char **attribute = attributes; *attribute && !c.error; attribute += 2)
        xml_attribute(c, attribute[0], attribute[1]);
}

void xml_element_end(xml_context &c)
{
    if (c.depth >= 0 && c.depth <= xml_depth_max) {
        xml_level &level = c.levels[c.depth];
        if (!c.error && level.handler) {
            level.handler(c, xml_text, level.text.c_str(), level.text.size());
            level.handler(c, xml_close, "", 0);
        }
        if (level.text.capacity() > xml_text_keep)
            std::string().swap(level.text);
        else
            level.text.clear();
    }
    --c.depth;
}

// Only an element with a handler keeps its text: nobody reads the others'.
void xml_element_data(xml_context &c, const char *piece, int len)
{
    if (c.depth < 0 || c.depth > xml_depth_max || c.error)
        return;
    xml_level &level = c.levels[c.depth];
    if (!level.handler)
        return;
    try {
        level.text.append(piece, static_cast<size_t>(len));
    } catch (std::bad_alloc &) {
        xml_error(c, level.name, "low memory");
    }
}

// No exception may cross expat: it is kept, the parser stopped, and the
// exception thrown on once the parser is released.
void xml_failure(xml_context &c)
{
    if (!c.failure)
        c.failure = std::current_exception();
    c.error = true;
    XML_StopParser(c.parser, XML_FALSE);
}

void XMLCALL xml_start_handler(void *data, const XML_Char *name, const XML_Char **attributes)
{
    xml_context &c = *static_cast<xml_context *>(data);
    try {
        xml_element_start(c, name, attributes);
    } catch (...) {
        xml_failure(c);
    }
}

void XMLCALL xml_end_handler(void *data, const XML_Char *)
{
    xml_context &c = *static_cast<xml_context *>(data);
    try {
        xml_element_end(c);
    } catch (...) {
        xml_failure(c);
    }
}

void XMLCALL xml_data_handler(void *data, const XML_Char *piece, int len)
{
    xml_context &c = *static_cast<xml_context *>(data);
    try {
        xml_element_data(c, piece, len);
    } catch (...) {
        xml_failure(c);
    }
}

struct xml_parser_free {
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};

typedef std::unique_ptr<XML_ParserStruct, xml_parser_free> xml_parser_holder;

void xml_handlers_set(XML_Parser parser, xml_context &c)
{
    XML_SetUserData(parser, &c);
    XML_SetElementHandler(parser, xml_start_handler, xml_end_handler);
    XML_SetCharacterDataHandler(parser, xml_data_handler);
}

// More threads than this gain nothing on a list: the merge and the
// resolution that follow are serial.
const unsigned xml_threads_max = 16;
// Without a slice size given, each thread gets a few slices (so that one
// slow slice does not hold the rest up), none smaller than this.
const size_t xml_slices_per_thread = 4;
const off_t xml_slice_min = 1 << 20;
// The head of the list is parsed again by every slice: one larger than this
// is read serially.
const off_t xml_prolog_max = 1 << 20;
// A list in which no game begins a line this far from where a cut is looked
// for is read serially at once: the search must not read through a whole
// file that has no cut (a huge sparse file, other line ends, UTF-16), which
// the serial reader fails on at its first block.
const off_t xml_cut_distance_max = 1 << 20;

ssize_t xml_pread(int fd, void *buffer, size_t length, off_t at)
{
    ssize_t got;
    do
        got = ::pread(fd, buffer, length, at);
    while (got < 0 && errno == EINTR);
    return got;
}

// The offset of the first "<machine " or "<game " at or after from that
// only blanks part from a line break before it: the only places a slice is
// cut. end when there is none, -1 when reading fails.
off_t xml_cut_find(int fd, off_t from, off_t end)
{
    static const char *const words[] = {"<machine ", "<game "};
    enum { line_seek, blanks, tag } state = line_seek;
    const char *word = nullptr;
    size_t matched = 0;
    off_t tag_at = 0;
    std::vector<char> block(xml_block_size);
    for (off_t at = from; at < end;) {
        ssize_t got = xml_pread(fd, block.data(), static_cast<size_t>(std::min<off_t>(end - at, block.size())), at);
        if (got <= 0)
            return -1;
        const char *p = block.data();
        const char *stop = p + got;
        while (p < stop) {
            char c = *p;
            if (state == line_seek) {
                const void *line = std::memchr(p, '\n', static_cast<size_t>(stop - p));
                if (!line)
                    break;
                p = static_cast<const char *>(line) + 1;
                state = blanks;
            } else if (state == blanks) {
                if (c == '<') {
                    state = tag;
                    word = nullptr;
                    matched = 1;
                    tag_at = at + (p - block.data());
                    ++p;
                } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                    ++p;
                } else {
                    state = line_seek;
                }
            } else {
                if (!word)
                    word = c == 'm' ? words[0] : c == 'g' ? words[1] : nullptr;
                // A mismatch is looked at again as the start of a search:
                // it may be the next line break.
                if (!word || c != word[matched]) {
                    state = line_seek;
                    continue;
                }
                ++p;
                if (word[++matched] == '\0')
                    return tag_at;
            }
        }
        at += got;
    }
    return end;
}

// A bounded address space or data size is left to the serial reading: the
// stacks and allocation arenas of threads stay reserved after they end, and
// a sliced attempt that fails would keep from that reading what it needs.
bool xml_memory_bounded()
{
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
            return true;
    }
    return false;
}

// Every byte of [from, to) into buffer, which has room for them.
bool xml_pread_full(int fd, char *buffer, off_t from, off_t to)
{
    while (from < to) {
        ssize_t got = xml_pread(fd, buffer, static_cast<size_t>(to - from), from);
        if (got <= 0)
            return false;
        buffer += got;
        from += got;
    }
    return true;
}

// The root's name, when the head of a list ends inside the root element and
// nowhere else: not inside a comment, a CDATA section, a processing
// instruction or a tag, where every later slice would start.
struct xml_head_probe {
    int depth = 0;
    std::string root;
};

void XMLCALL xml_probe_start(void *data, const XML_Char *name, const XML_Char **)
{
    xml_head_probe &probe = *static_cast<xml_head_probe *>(data);
    if (probe.depth++ == 0 && probe.root.empty())
        probe.root = name;
}

void XMLCALL xml_probe_end(void *data, const XML_Char *)
{
    --static_cast<xml_head_probe *>(data)->depth;
}

bool xml_root_find(const std::string &head, std::string &root)
{
    xml_parser_holder parser(XML_ParserCreate(nullptr));
    if (!parser)
        return false;
    xml_head_probe probe;
    XML_SetUserData(parser.get(), &probe);
    XML_SetElementHandler(parser.get(), xml_probe_start, xml_probe_end);
    if (XML_Parse(parser.get(), head.data(), static_cast<int>(head.size()), XML_FALSE) == XML_STATUS_ERROR)
        return false;
    if (probe.depth != 1 || probe.root.empty())
        return false;
    // Complete markup only: the root's end tag must close the document.
    std::string root_end = "</" + probe.root + ">";
    if (XML_Parse(parser.get(), root_end.data(), static_cast<int>(root_end.size()), XML_TRUE) == XML_STATUS_ERROR)
        return false;
    root = probe.root;
    return true;
}

// How a list is cut: slice i covers [starts[i], starts[i + 1]) (the last
// one up to end); every slice but the first is read after the head, and
// every slice but the last is closed by the root's end tag.
struct xml_slicing {
    std::string head;
    std::string root_end;
    std::vector<off_t> starts;
    off_t end = 0;
};

bool xml_slicing_find(int fd, off_t offset, off_t end, off_t slice_size, xml_slicing &slicing)
{
    off_t until = std::min(end, offset + xml_prolog_max);
    off_t first = xml_cut_find(fd, offset, until);
    if (first < 0 || first == until)
        return false;
    slicing.head.resize(static_cast<size_t>(first - offset));
    std::string root;
    if (!xml_pread_full(fd, &slicing.head[0], offset, first) || !xml_root_find(slicing.head, root))
        return false;
    slicing.root_end = "</" + root + ">";
    slicing.starts.assign(1, offset);
    slicing.end = end;
    for (off_t cut = first; end - cut > slice_size;) {
        off_t from = cut + slice_size;
        until = std::min(end, from + xml_cut_distance_max);
        cut = xml_cut_find(fd, from, until);
        if (cut < 0 || (cut == until && until < end))
            return false;
        if (cut == end)
            break;
        slicing.starts.push_back(cut);
    }
    return true;
}

// The bytes [from, to) of fd through the parser in blocks read into its own
// buffer; false when reading or parsing fails.
bool xml_range_parse(XML_Parser parser, int fd, off_t from, off_t to)
{
    while (from < to) {
        size_t length = static_cast<size_t>(std::min<off_t>(to - from, xml_block_size));
        void *buffer = XML_GetBuffer(parser, static_cast<int>(length));
        if (!buffer)
            return false;
        ssize_t got = xml_pread(fd, buffer, length, from);
        if (got <= 0 || XML_ParseBuffer(parser, static_cast<int>(got), XML_FALSE) == XML_STATUS_ERROR)
            return false;
        from += got;
    }
    return true;
}

// Slice index of the list into archive; false at the first failure of any
// kind, with archive then of no use.
bool xml_slice_read(int fd, const xml_slicing &slicing, size_t index, gamearchive &archive)
{
    xml_parser_holder parser(XML_ParserCreate(nullptr));
    if (!parser)
        return false;
    xml_context c(parser.get(), archive);
    xml_handlers_set(parser.get(), c);
    bool last = index + 1 == slicing.starts.size();
    const std::string &tail = last ? std::string() : slicing.root_end;
    bool parsed =
        (index == 0 || XML_Parse(parser.get(), slicing.head.data(), static_cast<int>(slicing.head.size()), XML_FALSE) !=
                           XML_STATUS_ERROR) &&
        xml_range_parse(parser.get(), fd, slicing.starts[index], last ? slicing.end : slicing.starts[index + 1]) &&
        XML_Parse(parser.get(), tail.data(), static_cast<int>(tail.size()), XML_TRUE) != XML_STATUS_ERROR;
    return parsed && !c.error;
}

}  // namespace

void gamearchive::load_xml(std::istream &in)
{
    xml_parser_holder parser(XML_ParserCreate(nullptr));
    if (!parser)
        throw error(fn_load_xml, "gamexml", __LINE__) << "Error creating the XML parser";

    xml_context c(parser.get(), *this);
    xml_handlers_set(parser.get(), c);

    std::vector<char> block(xml_block_size);
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.bad()) {
            const int failure = errno;
            xml_error(c, nullptr, "read error" + system_reason(failure));
            break;
        }
        // A short read (the end of input, or a stream that had already
        // failed) is the last block.
        bool last = !in.good();
        if (XML_Parse(parser.get(), block.data(), static_cast<int>(in.gcount()), last) == XML_STATUS_ERROR) {
            if (!c.failure)
                xml_error(c, nullptr, XML_ErrorString(XML_GetErrorCode(parser.get())));
            break;
        }
        if (last)
            break;
    }
    parser.reset();

    if (c.failure)
        std::rethrow_exception(c.failure);
    if (c.error)
        throw error(fn_load_xml, "gamexml", __LINE__) << c.message;
}

size_t gamearchive::load_xml_slices(int fd, off_t offset, const load_options &options)
{
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || offset >= status.st_size ||
        xml_memory_bounded())
        return 0;
    unsigned threads = std::min(std::max(std::thread::hardware_concurrency(), 1u), xml_threads_max);
    off_t slice_size = options.slice_size != 0
                           ? static_cast<off_t>(std::min<size_t>(options.slice_size, status.st_size))
                           : std::max<off_t>((status.st_size - offset) / (threads * xml_slices_per_thread), xml_slice_min);
    xml_slicing slicing;
    if (!xml_slicing_find(fd, offset, status.st_size, slice_size, slicing))
        return 0;

    std::vector<gamearchive> parts(slicing.starts.size());
    std::atomic<size_t> next(0);
    std::atomic<bool> failed(false);
    // Nothing escapes a worker: whatever goes wrong sends the list to the
    // serial reading, which meets the fault again and reports it.
    auto work = [&]() noexcept {
        for (size_t index; !failed && (index = next++) < parts.size();) {
            bool read = false;
            try {
                read = xml_slice_read(fd, slicing, index, parts[index]);
            } catch (...) {
            }
            if (!read)
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() + 1 < std::min<size_t>(threads, parts.size()))
            helpers.emplace_back(work);
    } catch (...) {
        // Fewer threads than asked for still read every slice.
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    if (failed)
        return 0;

    // In file order, a game whose name is present already stays out, as in
    // the serial reading.
    for (gamearchive &part : parts)
        games_.merge(part.games_);
    return parts.size();
}
