// The game model: one game of the list with its roms, samples and disks and
// what the scans find for it, and the list itself, which after reading cuts
// each game down to what its romof and sampleof ancestors lack and marks the
// working games of each romof tree.
#ifndef TROVASK_GAME_H
#define TROVASK_GAME_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk.h"
#include "file.h"
#include "rom.h"

typedef std::vector<std::string> name_list;

// The contents (crc and size) of a set of roms as sorted numbers: the order
// and the uniqueness of rom_by_crc_set without a tree node per rom, for the
// tests of content that run once per romof link and once per compared game.
class rom_contents {
public:
    // Replaces what was held; the buffer is kept for the next use.
    void assign(const rom_by_name_set &roms);
    // Some rom of the set has r's crc and size.
    bool holds(const rom &r) const;

private:
    std::vector<uint64_t> keys_;
};

class game {
public:
    game() = default;
    // A game of that name with every other field at its default: also the
    // key of a lookup.
    explicit game(const std::string &name) : name_(name) {}

    const rom_by_name_set &roms() const { return roms_; }
    const sample_by_name_set &samples() const { return samples_; }
    const disk_by_name_set &disks() const { return disks_; }
    const fileinfo_container &rom_zips() const { return rom_zips_; }
    const fileinfo_container &sample_zips() const { return sample_zips_; }
    const fileinfo_container &disk_files() const { return disk_files_; }
    const std::string &name() const { return name_; }
    const std::string &romof() const { return romof_; }
    const std::string &cloneof() const { return cloneof_; }
    const std::string &sampleof() const { return sampleof_; }
    const std::string &description() const { return description_; }
    const std::string &year() const { return year_; }
    const std::string &manufacturer() const { return manufacturer_; }
    bool resource() const { return resource_; }
    bool working() const { return working_; }
    bool working_tree() const { return working_tree_; }
    bool working_first() const { return working_first_; }
    // The games whose romof names this one, in name order.
    const name_list &children() const { return children_; }

    // Never on a game held in a gamearchive: the name is its key there.
    void name_set(const std::string &name) { name_ = name; }
    void romof_set(const std::string &romof) { romof_ = romof; }
    void cloneof_set(const std::string &cloneof) { cloneof_ = cloneof; }
    void sampleof_set(const std::string &sampleof) { sampleof_ = sampleof; }
    void description_set(const std::string &description) { description_ = description; }
    void year_set(const std::string &year) { year_ = year; }
    void manufacturer_set(const std::string &manufacturer) { manufacturer_ = manufacturer; }
    void resource_set(bool resource) { resource_ = resource; }
    void working_set(bool working) { working_ = working; }
    void working_tree_set(bool working_tree) { working_tree_ = working_tree; }
    void working_first_set(bool working_first) { working_first_ = working_first; }

    // The readers fill the sets; an element whose name is present already
    // (without regard to case) is dropped. True when it went in.
    bool rom_insert(const rom &r) { return roms_.insert(r).second; }
    bool sample_insert(const sample &s) { return samples_.insert(s).second; }
    bool disk_insert(const disk &d) { return disks_.insert(d).second; }

    void child_add(const std::string &name) { children_.push_back(name); }

    // The scans file what they find under a game they hold read-only.
    void rom_zip_add(const fileinfo &info) const { rom_zips_.push_back(info); }
    void sample_zip_add(const fileinfo &info) const { sample_zips_.push_back(info); }
    void disk_file_add(const fileinfo &info) const { disk_files_.push_back(info); }
    // A rom zip recorded and then found damaged in the same pass is no
    // longer the game's: the records that kept() refuses are dropped.
    template <class Kept>
    void rom_zips_keep(Kept kept) const
    {
        rom_zips_.remove_if([&](const fileinfo &info) { return !kept(info); });
    }

    bool has_good_rom_zip() const;
    bool has_bad_rom_zip() const;
    // Some zip is good, or may at least be repaired.
    bool has_usable_rom_zip() const;
    // The smallest size among the good rom zips; 0 without one.
    uint32_t good_rom_zip_size() const;
    bool has_good_sample_zip() const;
    bool has_bad_sample_zip() const;
    uint32_t good_sample_zip_size() const;
    // Every disk has a good image whose base name is the disk's name.
    bool has_good_disk_files() const;
    bool has_bad_disk_file() const;
    uint32_t good_disk_file_size() const;

    // Wraps around on overflow, as every 32-bit size does.
    uint32_t rom_size_sum() const;

    // The reductions by what an ancestor holds: roms by crc and size,
    // samples and disks by name.
    void rom_remove_by_crc(const rom_contents &other);
    void sample_remove(const sample_by_name_set &other);
    void disk_remove(const disk_by_name_set &other);

private:
    rom_by_name_set roms_;
    sample_by_name_set samples_;
    disk_by_name_set disks_;
    mutable fileinfo_container rom_zips_;
    mutable fileinfo_container sample_zips_;
    mutable fileinfo_container disk_files_;
    std::string name_;
    std::string romof_;
    std::string cloneof_;
    std::string sampleof_;
    std::string description_;
    std::string year_;
    std::string manufacturer_;
    bool resource_ = false;
    bool working_ = true;
    bool working_tree_ = false;
    bool working_first_ = false;
    name_list children_;
};

// Game names compare exactly, byte by byte as unsigned characters; a name
// looks a game up without building one.
struct game_by_name {
    typedef void is_transparent;
    bool operator()(const game &a, const game &b) const { return a.name() < b.name(); }
    bool operator()(const game &a, const std::string &b) const { return a.name() < b; }
    bool operator()(const std::string &a, const game &b) const { return a < b.name(); }
};

// How a list held in a regular file is read by several threads at once.
struct load_options {
    // Bytes of the list per slice; 0 lets the reader choose from the size of
    // the list and the number of cores.
    size_t slice_size = 0;
};

// The function fields of the errors of gamearchive::load_info and
// gamearchive::load_xml.
extern const char fn_load_info[];
extern const char fn_load_xml[];

class gamearchive {
public:
    typedef std::set<game, game_by_name> game_set;
    typedef game_set::const_iterator const_iterator;

    // Walks the games in name order and lets the caller change every field
    // but the name, which orders the set.
    class iterator {
    public:
        typedef std::bidirectional_iterator_tag iterator_category;
        typedef game value_type;
        typedef std::ptrdiff_t difference_type;
        typedef game *pointer;
        typedef game &reference;

        iterator() = default;
        explicit iterator(game_set::iterator position) : position_(position) {}

        game &operator*() const { return const_cast<game &>(*position_); }
        game *operator->() const { return &**this; }
        iterator &operator++() { ++position_; return *this; }
        iterator operator++(int) { iterator was = *this; ++position_; return was; }
        iterator &operator--() { --position_; return *this; }
        iterator operator--(int) { iterator was = *this; --position_; return was; }
        bool operator==(const iterator &other) const { return position_ == other.position_; }
        bool operator!=(const iterator &other) const { return position_ != other.position_; }
        operator const_iterator() const { return position_; }

    private:
        game_set::iterator position_;
    };

    iterator begin() { return iterator(games_.begin()); }
    iterator end() { return iterator(games_.end()); }
    const_iterator begin() const { return games_.begin(); }
    const_iterator end() const { return games_.end(); }
    size_t size() const { return games_.size(); }
    bool empty() const { return games_.empty(); }

    // The game of exactly that name, or end().
    iterator find(const std::string &name) { return iterator(games_.find(name)); }
    const_iterator find(const std::string &name) const { return games_.find(name); }

    // Unique by name: a game whose name is present already is dropped and
    // the answer is false.
    bool insert(const game &g) { return games_.insert(g).second; }
    bool insert(game &&g) { return games_.insert(std::move(g)).second; }

    // Reads a list in either form, told by its first non-blank character
    // ('<' means XML), adds its games and resolves the whole archive; the
    // resolution's messages go to the standard error stream.
    void load(std::istream &in);
    // The same, where in reads the open descriptor fd from its current
    // offset: when fd is a regular file holding the XML form, the list is
    // read in slices (load_xml_slices) and otherwise through in.
    void load(std::istream &in, int fd, const load_options &options = load_options());
    void load_info(std::istream &in);
    void load_xml(std::istream &in);
    // Reads the XML list that the regular file fd holds from offset to its
    // end in slices, each cut just before a game element that begins a line
    // and parsed by its own parser after a copy of everything before the
    // first game; the games go in in file order. Answers the number of
    // slices; 0, with nothing inserted, when fd is no regular file, the
    // address space or the data size is limited, no game element starts a
    // line within a megabyte of where a cut is looked for, the head before
    // the first game ends inside a comment, a CDATA section, a processing
    // instruction or a tag, or some slice fails. The caller then reads the
    // list serially, which gives every message exactly.
    size_t load_xml_slices(int fd, off_t offset, const load_options &options = load_options());

    // The passes that follow the reading: shared roms, disks and samples
    // removed, missing and circular romof links reported on err and cut,
    // children listed and the tree flags set. A tree's root is a game that
    // is no resource and whose romof names no game or a resource; in each
    // tree working_tree marks every game whose subtree holds a working game,
    // and working_first the first working game depth-first and the path to
    // it. Resources get both flags.
    void resolve(std::ostream &err);

    // Erases every game for which keep is false, offering each once in
    // name order.
    void filter(const std::function<bool(const game &)> &keep);

    // The working games of g's subtree, depth-first, g first.
    name_list working_clone_list(const game &g) const;
    // Some game below g is working and has a good rom zip.
    bool has_good_working_clone(const game &g) const;

private:
    game_set games_;
};

#endif
