#include "conf.h"

#include "error.h"
#include "conf_line.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char config_function[] = "config::config(const string &, bool, bool, bool, bool)";
const char expand_function[] = "void expand_tree(const string &, filepath_container &)";

// No sensible entry comes near this; a longer line is taken for a file that
// is not a configuration at all.
const std::string::size_type line_limit = 65536;

const char blank_tab[] = " \t";

struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};

struct dir_closer {
    void operator()(DIR *dir) const { closedir(dir); }
};

error config_error(unsigned line)
{
    return error(config_function, "conf", line);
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
        throw config_error(__LINE__) << "Double specification of option `" << key << "' in file " << name;
    if (value.empty())
        throw config_error(__LINE__) << "Empty specification of option `" << key << "' in file " << name;
    if (value.find(';') != std::string::npos)
        throw config_error(__LINE__) << "Multiple path specification in option `" << key << "' in file " << name;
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

// An unknown directory that is also one of the mode's directories would make
// each of its zips its own reject zip, moving members out of a zip into itself.
void unknown_overlap_check(const filepath_container &list, const char *key, const filepath &unknown,
                           const char *unknown_key, const std::string &name)
{
    if (unknown.path().empty())
        return;
    for (const filepath &dir : list)
        if (file_compare(dir.path(), unknown.path()) == 0)
            throw config_error(__LINE__) << "Directory " << unknown.path() << " on `" << unknown_key
                                         << "' option is also on `" << key << "' option in file " << name;
}

} // namespace

config::config(const std::string &file, bool rom, bool sample, bool disk, bool change)
{
    const std::string name = file.empty() ? std::string("trovask.rc") : file;
    filepath_container import_dirs;

    std::unique_ptr<FILE, file_closer> input(std::fopen(name.c_str(), "r"));
    if (!input)
        throw config_error(__LINE__) << "Failed open of the configuration file " << name;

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
        if (c == EOF && std::ferror(input.get()))
            throw config_error(__LINE__) << "Failed read of the configuration file " << name;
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

    if (rom) {
        list_check(rom_list_, "rom", "Missing option `rom' option in file ", change, name);
        if (change) {
            single_check(rom_new_, "rom_new", name);
            single_check(rom_unknown_, "rom_unknown", name);
        }
        unknown_overlap_check(rom_list_, "rom", rom_unknown_, "rom_unknown", name);
    }
    if (sample) {
        list_check(sample_list_, "sample", "Missing `sample' option in file ", change, name);
        if (change)
            single_check(sample_unknown_, "sample_unknown", name);
        unknown_overlap_check(sample_list_, "sample", sample_unknown_, "sample_unknown", name);
    }
    if (disk) {
        list_check(disk_list_, "disk", "Missing `disk' option in file ", change, name);
        if (change)
            single_check(disk_unknown_, "disk_unknown", name);
    }

    filepath_container expanded;
    for (const filepath &dir : import_dirs)
        expand_tree(dir.path(), expanded);
    for (const filepath &dir : expanded) {
        bool is_rom_dir = false;
        for (const filepath &rom_dir : rom_list_)
            if (file_compare(rom_dir.path(), dir.path()) == 0)
                is_rom_dir = true;
        if (!is_rom_dir)
            rom_import_list_.push_back(dir);
    }
}

void expand_tree(const std::string &directory, filepath_container &list)
{
    std::unique_ptr<DIR, dir_closer> listing(opendir(directory.c_str()));
    if (!listing)
        throw error(expand_function, "conf", __LINE__) << "Failed open directory '" << directory << "'";
    list.push_back(filepath(directory));
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(listing.get());
        if (!entry) {
            // A listing cut short would silently drop part of the tree.
            if (errno != 0)
                throw error(expand_function, "conf", __LINE__) << "Failed read directory '" << directory << "'";
            break;
        }
        std::string entry_name = entry->d_name;
        std::string path = directory + "/" + entry_name;
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            throw error(expand_function, "conf", __LINE__) << "Failed stat file " << path;
        if (S_ISDIR(status.st_mode) && entry_name != "." && entry_name != "..")
            expand_tree(path, list);
    }
}
