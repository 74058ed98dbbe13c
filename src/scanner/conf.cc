#include "conf.h"

#include "error.h"
#include "handle.h"
#include "conf_line.h"

#include <cerrno>
#include <cstdio>
#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

const char fn_config[] = "config::config(const string &, bool, bool, bool, bool)";
const char fn_expand_tree[] = "void expand_tree(const string &, filepath_container &)";

namespace {

// No sensible entry comes near this; a longer line is taken for a file that
// is not a configuration at all.
const std::string::size_type line_limit = 65536;

const char blank_tab[] = " \t";

error config_error(unsigned line)
{
    return error(fn_config, "conf", line);
}

bool dir_exists(const std::string &dir)
{
    return access(dir.c_str(), F_OK) == 0;
}

bool dir_writable(const std::string &dir)
{
    return access(dir.c_str(), W_OK) == 0;
}

// Items separated by ';'; an empty value adds nothing and a ';' at its end
// adds no item, but an empty item between two ';' stays.
void list_append(const std::string &value, filepath_container &list)
{
    std::string::size_type position = 0;
    while (position < value.size()) {
        std::string item = token_get(value, position, ';');
        if (position < value.size() && value[position] == ';')
            ++position;
        list.push_back(filepath(file_normalize(item)));
    }
}

void single_set(filepath &field, const std::string &key, const std::string &value, const std::string &name)
{
    if (!field.path().empty())
        throw config_error(__LINE__) << "Double definition of option `" << key << "' in file " << name;
    if (value.empty())
        throw config_error(__LINE__) << "Empty definition of option `" << key << "' in file " << name;
    if (value.find(';') != std::string::npos)
        throw config_error(__LINE__) << "Multiple path definition in option `" << key << "' in file " << name;
    field = filepath(file_normalize(value));
}

// Every directory of the list must exist, and then, when the run writes,
// every one must be writable.
void list_check(const filepath_container &list, const char *key, const char *missing, bool change,
                const std::string &name)
{
    if (list.empty())
        throw config_error(__LINE__) << missing << name;
    for (const filepath &dir : list)
        if (!dir_exists(dir.path()))
            throw config_error(__LINE__) << "Not existing dir " << dir.path() << " on `" << key << "' option in file "
                                         << name;
    if (!change)
        return;
    for (const filepath &dir : list)
        if (!dir_writable(dir.path()))
            throw config_error(__LINE__) << "Access denied on dir " << dir.path() << " on `" << key
                                         << "' option in file " << name;
}

void single_check(const filepath &dir, const char *key, const std::string &name)
{
    if (dir.path().empty())
        throw config_error(__LINE__) << "Missing `" << key << "' option in file " << name;
    if (!dir_exists(dir.path()))
        throw config_error(__LINE__) << "Not existing dir " << dir.path() << " on `" << key << "' option in file "
                                     << name;
    if (!dir_writable(dir.path()))
        throw config_error(__LINE__) << "Access denied on dir " << dir.path() << " on `" << key << "' option in file "
                                     << name;
}

// The first directory of list that names what dir names, whatever the
// spelling; none when dir does not exist.
const filepath *same_dir(const filepath_container &list, const filepath &dir)
{
    file_identity wanted, other;
    if (!file_identity_get(dir.path(), wanted))
        return nullptr;
    for (const filepath &entry : list)
        if (file_identity_get(entry.path(), other) && other == wanted)
            return &entry;
    return nullptr;
}

// An unknown directory that is also a directory it receives from makes each
// zip there its own reject zip: a repair would then remove from a zip what
// "another" zip holds, the same file. A run that changes something refuses
// it; one that changes nothing reads the collection without that directory.
void unknown_alias_check(const filepath_container &list, const char *key, filepath &unknown,
                         const char *unknown_key, bool change, const std::string &name)
{
    const filepath *alias = same_dir(list, unknown);
    if (!alias)
        return;
    if (change)
        throw config_error(__LINE__) << "Same dir " << unknown.path() << " on `" << unknown_key << "' option and "
                                     << alias->path() << " on `" << key << "' option in file " << name;
    unknown = filepath();
}

// A directory named more than once, however spelled, is kept at its first
// place only: listed twice, its zips would be loaded twice and every later
// save would leave a stale copy behind.
void identity_unique(filepath_container &list)
{
    std::set<file_identity> seen;
    for (filepath_container::iterator i = list.begin(); i != list.end();) {
        file_identity identity;
        if (file_identity_get(i->path(), identity) && !seen.insert(identity).second)
            i = list.erase(i);
        else
            ++i;
    }
}

// Walks directory into list unless it was entered before, so a link back up
// the tree ends the walk instead of looping.
void expand_into(const std::string &directory, filepath_container &list, std::set<file_identity> &entered)
{
    dir_handle listing(opendir(directory.c_str()));
    if (!listing)
        throw error(fn_expand_tree, "conf", __LINE__) << "Failed open directory '" << directory << "'"
                                                      << system_reason(errno);
    struct stat status;
    if (fstat(dirfd(listing.get()), &status) == 0 &&
        !entered.insert(file_identity{status.st_dev, status.st_ino}).second)
        return;
    list.push_back(filepath(directory));
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(listing.get());
        if (!entry) {
            // A listing cut short would silently drop part of the tree.
            if (errno != 0)
                throw error(fn_expand_tree, "conf", __LINE__) << "Failed read directory '" << directory << "'"
                                                              << system_reason(errno);
            break;
        }
        std::string entry_name = entry->d_name;
        std::string path = directory + "/" + entry_name;
        if (stat(path.c_str(), &status) != 0) {
            const int failure = errno;
            // No folder to walk; the listing names it if it bears a zip's name.
            if (file_link_dangles(path, failure))
                continue;
            throw error(fn_expand_tree, "conf", __LINE__) << "Failed stat file " << path << system_reason(failure);
        }
        if (S_ISDIR(status.st_mode) && entry_name != "." && entry_name != ".." &&
            entered.count(file_identity{status.st_dev, status.st_ino}) == 0)
            expand_into(path, list, entered);
    }
}

} // namespace

config::config(const std::string &file, bool rom, bool sample, bool disk, bool change)
{
    const std::string name = file.empty() ? std::string("trovask.rc") : file;
    filepath_container import_dirs;

    stream_handle input(std::fopen(name.c_str(), "r"));
    if (!input) {
        const int failure = errno;
        throw config_error(__LINE__) << "Failed open of the configuration file " << name << system_reason(failure);
    }

    for (unsigned number = 1;; ++number) {
        std::string line;
        int c;
        while ((c = std::getc(input.get())) != EOF && c != '\n') {
            if (c == '\0')
                throw config_error(__LINE__) << "Invalid NUL character at line " << std::to_string(number)
                                             << " in file " << name;
            if (line.size() == line_limit)
                throw config_error(__LINE__) << "Line " << std::to_string(number) << " longer than "
                                             << std::to_string(line_limit) << " characters in file " << name;
            line += static_cast<char>(c);
        }
        // A read failure (a directory, a device error) must not pass for the end.
        if (c == EOF && std::ferror(input.get())) {
            const int failure = errno;
            throw config_error(__LINE__) << "Failed read of the configuration file " << name << system_reason(failure);
        }
        if (c == EOF && line.empty())
            break;

        line = strip_space(line);
        if (!line.empty() && line[0] != '#') {
            std::string::size_type position = 0;
            std::string key = token_get(line, position, blank_tab);
            token_skip(line, position, blank_tab);
            std::string value = token_get(line, position, std::string());

            if (key == "rom")
                list_append(value, rom_list_);
            else if (key == "sample")
                list_append(value, sample_list_);
            else if (key == "disk")
                list_append(value, disk_list_);
            else if (key == "rom_import")
                list_append(value, import_dirs);
            else if (key == "rom_unknown")
                single_set(rom_unknown_, key, value, name);
            else if (key == "sample_unknown")
                single_set(sample_unknown_, key, value, name);
            else if (key == "disk_unknown")
                single_set(disk_unknown_, key, value, name);
            else if (key == "rom_new")
                single_set(rom_new_, key, value, name);
            else
                throw config_error(__LINE__) << "Unknown option `" << key << "' in file " << name;
        }
        if (c == EOF)
            break;
    }
    input.reset();

    identity_unique(rom_list_);
    identity_unique(sample_list_);
    identity_unique(disk_list_);

    if (rom) {
        list_check(rom_list_, "rom", "Missing option `rom' in file ", change, name);
        if (change) {
            single_check(rom_new_, "rom_new", name);
            single_check(rom_unknown_, "rom_unknown", name);
        }
        unknown_alias_check(rom_list_, "rom", rom_unknown_, "rom_unknown", change, name);
        // A zip created in rom_new would at once be a reject zip there, and
        // the purge would empty it of what it was just given.
        if (change)
            unknown_alias_check(filepath_container{rom_new_}, "rom_new", rom_unknown_, "rom_unknown", change, name);
    }
    if (sample) {
        list_check(sample_list_, "sample", "Missing `sample' option in file ", change, name);
        if (change)
            single_check(sample_unknown_, "sample_unknown", name);
        unknown_alias_check(sample_list_, "sample", sample_unknown_, "sample_unknown", change, name);
    }
    if (disk) {
        list_check(disk_list_, "disk", "Missing `disk' option in file ", change, name);
        if (change)
            single_check(disk_unknown_, "disk_unknown", name);
        unknown_alias_check(disk_list_, "disk", disk_unknown_, "disk_unknown", change, name);
    }

    // The zips of the rom, rom_unknown and rom_new directories are loaded as
    // what they are; loaded again as import zips they would be stale copies
    // once the pass saves the originals.
    filepath_container expanded;
    for (const filepath &dir : import_dirs)
        expand_tree(dir.path(), expanded);
    filepath_container loaded_otherwise = rom_list_;
    loaded_otherwise.push_back(rom_unknown_);
    loaded_otherwise.push_back(rom_new_);
    for (const filepath &dir : expanded)
        if (!same_dir(loaded_otherwise, dir))
            rom_import_list_.push_back(dir);
}

void expand_tree(const std::string &directory, filepath_container &list)
{
    std::set<file_identity> entered;
    for (const filepath &dir : list) {
        file_identity identity;
        if (file_identity_get(dir.path(), identity))
            entered.insert(identity);
    }
    expand_into(directory, list, entered);
}
