// Directory listing and collection loading. The renaming of damaged files is
// the one change made to the collection in every run, -n included.
#include "listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <set>

#include "conf.h"
#include "disk.h"
#include "error.h"
#include "handle.h"
#include "warning.h"
#include "zip.h"
#include "ziprom.h"

const char fn_read_dir[] = "void read_dir(const string &, filepath_container &, bool, const string &)";

namespace {

const char fn_damaged_file[] = "bool damaged_file(const char *, const string &, const string &, damage_policy)";
const char fn_temporaries_remove[] = "void temporaries_remove(const filepath_container &)";
const char fn_sub_dirs[] = "void sub_dirs(const string &, filepath_container &, const set<file_identity> &)";

// What an entry of a listing is, a link taken as what it leads to.
enum class entry_kind { directory, regular, dangling_link, other };

entry_kind kind_of(const struct stat &status)
{
    return S_ISDIR(status.st_mode) ? entry_kind::directory
           : S_ISREG(status.st_mode) ? entry_kind::regular
                                     : entry_kind::other;
}

// Calls visit(name, kind) for every entry of the open listing of directory,
// "." and ".." included. Its failures are those of the caller's function.
void entries_visit(DIR *listing, const std::string &directory, const char *function,
                   const std::function<void(const std::string &, entry_kind)> &visit)
{
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(listing);
        if (!entry) {
            // A listing cut short must not pass for the whole directory.
            if (errno != 0)
                throw error(function, "scan", __LINE__)
                    << "Failed read on dir " << directory << system_reason(errno);
            break;
        }
        const std::string name = entry->d_name;
        entry_kind kind = entry->d_type == DT_DIR   ? entry_kind::directory
                          : entry->d_type == DT_REG ? entry_kind::regular
                                                    : entry_kind::other;
        // The listing tells the type of most entries; a link is taken as
        // what it leads to, and a file system that tells nothing is asked.
        // A link whose file is gone (renamed to ".bad" as damaged, say)
        // must not stop every run.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            const std::string path = directory + "/" + name;
            struct stat status;
            if (stat(path.c_str(), &status) == 0) {
                kind = kind_of(status);
            } else {
                const int failure = errno;
                if (!file_link_dangles(path, failure))
                    throw error(function, "scan", __LINE__)
                        << "Failed stat on file " << path << system_reason(failure);
                kind = entry_kind::dangling_link;
            }
        }
        visit(name, kind);
    }
}

void not_regular_warn(const std::string &path, entry_kind kind)
{
    const char *what = kind == entry_kind::dangling_link ? " is a dangling symbolic link" : " is not a regular file";
    warning_line(path + what + ", ignoring it");
}

bool symbolic_link(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A zip of two members of one name is never changed: said once per zip in
// the run, however often it is listed or opened, and no change refused for
// that reason says it again (left_alone_warn).
void twins_warn(const zip &z)
{
    static std::set<std::string> said;
    if (z.is_rewritable())
        return;
    const std::string twin = z.twin_name();
    if (!twin.empty() && said.insert(z.path_get()).second)
        warning_line("not changing " + z.path_get() + ", two of its members are named " + twin);
}

} // namespace

void read_dir(const std::string &directory, filepath_container &list, const std::string &extension)
{
    dir_handle listing(opendir(directory.c_str()));
    if (!listing)
        throw error(fn_read_dir, "scan", __LINE__) << "Failed open on dir " << directory << system_reason(errno);
    entries_visit(listing.get(), directory, fn_read_dir, [&](const std::string &name, entry_kind kind) {
        if (kind == entry_kind::directory || file_compare(file_ext(name), extension) != 0)
            return;
        // Opening a FIFO would wait for a writer that never comes, and a
        // device or socket holds no archive.
        if (kind != entry_kind::regular) {
            not_regular_warn(directory + "/" + name, kind);
            return;
        }
        list.push_back(filepath(directory + "/" + name));
    });
}

void temporaries_remove(const filepath_container &directories)
{
    for (const filepath &directory : directories) {
        dir_handle listing(opendir(directory.path().c_str()));
        if (!listing)
            throw error(fn_temporaries_remove, "scan", __LINE__)
                << "Failed open on dir " << directory.path() << system_reason(errno);
        // Removed once the listing is read, so that no removal can make it
        // pass over an entry.
        filepath_container left;
        entries_visit(listing.get(), directory.path(), fn_temporaries_remove, [&](const std::string &name, entry_kind) {
            if (file_temporary_name(name))
                left.push_back(filepath(directory.path() + "/" + name));
        });
        for (const filepath &file : left) {
            const std::string &path = file.path();
            struct stat status;
            if (lstat(path.c_str(), &status) != 0) {
                if (errno != ENOENT)
                    warning_line("Failed stat on file " + path + system_reason(errno) + ", ignoring it and resuming");
                continue;
            }
            // The program makes regular files only: a link, a directory or
            // a FIFO of that name is someone else's.
            if (!S_ISREG(status.st_mode))
                continue;
            std::cerr << "log: delete " << path << std::endl;
            if (unlink(path.c_str()) != 0)
                warning_line("Failed delete of " + path + system_reason(errno) + ", ignoring it and resuming");
        }
    }
}

namespace {

// A rename that the file system refuses for want of permission (a share or
// a mount the user may read but not write): the file stays where it is.
bool rename_refused(int failure)
{
    return failure == EACCES || failure == EPERM || failure == EROFS;
}

} // namespace

bool damaged_file(const char *kind, const std::string &path, const std::string &why, damage_policy policy)
{
    warning_line(std::string("damaged ") + kind + " " + path);
    warning_line(why);
    if (policy == damage_policy::skip) {
        warning_line("ignoring it and resuming");
        return true;
    }
    const std::string bad = file_noext(path) + ".bad";
    struct stat status;
    if (lstat(bad.c_str(), &status) == 0) {
        warning_line("not renaming it, " + bad + " exists, and resuming");
        return true;
    }
    // Said once the rename is tried, so that no line claims one that failed.
    if (::rename(path.c_str(), bad.c_str()) != 0) {
        const int failure = errno;
        if (!rename_refused(failure))
            throw error(fn_damaged_file, "scan", __LINE__)
                << "Failed move of " << path << " to " << bad << system_reason(failure);
        warning_line("not renaming it to " + bad + system_reason(failure) + ", and resuming");
        return true;
    }
    warning_line("renaming it to " + bad + " and resuming");
    return false;
}

namespace {

// Every file of the directories with the extension that prove() reads
// without finding malformed data; the others are renamed.
void list_readable(const filepath_container &directories, const std::string &extension, const char *kind,
                   filepath_container &list, const std::function<void(const std::string &)> &prove)
{
    filepath_container found;
    for (const filepath &directory : directories)
        read_dir(directory.path(), found, extension);
    for (const filepath &file : found) {
        try {
            prove(file.path());
        } catch (const error_invalid &why) {
            damaged_file(kind, file.path(), why.printed(), damage_policy::rename);
            continue;
        }
        list.push_back(file);
    }
}

} // namespace

bool unlisted_zip_open(const std::string &path, const std::function<const zip &()> &open, bool directory_listed)
{
    // Asked only once the opening failed, since most paths hold no file. A
    // directory reads as a zip without an end record; a FIFO, a socket or
    // a device is refused without waiting.
    auto not_regular = [&]() {
        struct stat status;
        if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
            return false;
        // One line per file: a listing passes a directory by in silence.
        if (!directory_listed || S_ISDIR(status.st_mode))
            not_regular_warn(path, kind_of(status));
        return true;
    };
    try {
        twins_warn(open());
        return true;
    } catch (const error_invalid &why) {
        if (not_regular())
            return false;
        // A listing of the directory in this run has said so already, and
        // it stayed where it is.
        if (directory_listed)
            return false;
        // Renamed, it leaves the path free for a new zip; one that stays
        // keeps the path.
        if (damaged_file("zip", path, why.printed(), damage_policy::rename))
            return false;
    } catch (const error &) {
        if (not_regular())
            return false;
        throw;
    }
    twins_warn(open());
    return true;
}

void zip_dir_load(const std::string &directory, ziparchive &archive, zip_type type, damage_policy policy,
                  zip_files &loaded)
{
    filepath_container found;
    read_dir(directory, found, ".zip");
    for (const filepath &file : found) {
        ziparchive::iterator z;
        try {
            z = archive.open(ziprom(file.path(), type, true));
        } catch (const error_invalid &why) {
            damaged_file("zip", file.path(), why.printed(), policy);
            continue;
        }
        // A path whose file is gone since the listing opens as a new zip.
        if (z->opened_file()) {
            auto first = loaded.emplace(*z->opened_file(), &*z).first;
            if (first->second != &*z) {
                // One archive by two paths: the first is kept, unless it is
                // a symbolic link and the other, in a directory of its kind,
                // is none.
                ziparchive::iterator kept = archive.find_zip(first->second->path_get());
                if (kept->type() == type && symbolic_link(kept->path_get()) && !symbolic_link(file.path())) {
                    std::swap(kept, z);
                    first->second = &*kept;
                }
                warning_line(z->path_get() + " is the same file as " + kept->path_get() + ", ignoring it");
                archive.erase(z);
            } else {
                // Once per file: a second path to it is no second zip.
                twins_warn(*z);
            }
        }
    }
}

namespace {

void rom_dirs_load(ziparchive &archive, const config &conf, zip_files &loaded)
{
    for (const filepath &directory : conf.rom_list())
        zip_dir_load(directory.path(), archive, zip_type::set, damage_policy::rename, loaded);
}

} // namespace

void rom_zips_load(ziparchive &archive, const config &conf)
{
    zip_files loaded;
    rom_dirs_load(archive, conf, loaded);
}

void rom_zips_load_fix(ziparchive &archive, const config &conf)
{
    zip_files loaded;
    rom_dirs_load(archive, conf, loaded);
    // Under -n the rom_unknown directory may be unset: then there is nothing
    // to list (an empty name would otherwise make paths from the root).
    if (!conf.rom_unknown().empty())
        zip_dir_load(conf.rom_unknown(), archive, zip_type::unknown, damage_policy::rename, loaded);
    for (const filepath &directory : conf.rom_import_list())
        zip_dir_load(directory.path(), archive, zip_type::import, damage_policy::skip, loaded);
}

void sample_zips_list(filepath_container &list, const config &conf)
{
    // Opened only to prove that the zip can be read; the pass opens it again.
    list_readable(conf.sample_list(), ".zip", "zip", list, [](const std::string &path) {
        zip z(path);
        z.open();
        twins_warn(z);
    });
}

// Appends the folders of directory that can be listed, but for those that
// are a configured directory of their own (passed): each is read as what it
// is, or not at all. One that cannot be listed is passed over with a warning
// (a lost+found, say, must not stop every run).
static void sub_dirs(const std::string &directory, filepath_container &list, const std::set<file_identity> &passed)
{
    dir_handle listing(opendir(directory.c_str()));
    if (!listing)
        throw error(fn_sub_dirs, "scan", __LINE__) << "Failed open on dir " << directory << system_reason(errno);
    entries_visit(listing.get(), directory, fn_sub_dirs, [&](const std::string &name, entry_kind kind) {
        const std::string path = directory + "/" + name;
        file_identity identity;
        if (kind != entry_kind::directory || name == "." || name == ".." ||
            (file_identity_get(path, identity) && passed.count(identity)))
            return;
        if (!dir_handle(opendir(path.c_str()))) {
            warning_line("Failed open on dir " + path + system_reason(errno) + ", ignoring it and resuming");
            return;
        }
        list.push_back(filepath(path));
    });
}

void disk_files_list(filepath_container &list, const config &conf)
{
    // The emulator keeps a game's images in a folder of the game's name:
    // each disk directory is read, then its folders one level down.
    std::set<file_identity> configured;
    filepath_container configured_dirs = conf.disk_list();
    configured_dirs.push_back(filepath(conf.disk_unknown()));
    for (const filepath &directory : configured_dirs) {
        file_identity identity;
        if (!directory.path().empty() && file_identity_get(directory.path(), identity))
            configured.insert(identity);
    }
    filepath_container directories;
    for (const filepath &directory : conf.disk_list()) {
        directories.push_back(directory);
        sub_dirs(directory.path(), directories, configured);
    }
    // The digest is read only to prove that the header is sound.
    list_readable(directories, ".chd", "chd", list, [](const std::string &path) { disk_sha1(path); });
}
