// Finding the collection's files before each pass: the directory listing,
// the loading of the rom zips into the pass's ziparchive, the path lists of
// the sample zips and disk images, what happens to a damaged file (it is
// announced with "warning: " lines and skipped or renamed to ".bad"), and
// the removal of the temporary files a killed run left.
#ifndef TROVASK_LISTING_H
#define TROVASK_LISTING_H

#include <functional>
#include <map>
#include <string>

#include "file.h"

class config;
class zip;
class ziparchive;
class ziprom;
enum class zip_type;

// What becomes of a zip or disk image whose structure is malformed.
enum class damage_policy {
    skip,    // left where it is (the rom_import directories)
    rename,  // renamed to its ".bad" name, so later listings pass it by
};

// The lines that name a damaged file (kind "zip" or "chd") and why, then
// what the policy does with it: left where it is, or renamed to its ".bad"
// name. A ".bad" name that is taken is never overwritten, and a rename the
// file system refuses (no permission, a read-only mount) leaves the file
// where it is, both said in the last line; any other failed rename throws.
// Answers whether the file still stands at its path.
bool damaged_file(const char *kind, const std::string &path, const std::string &why, damage_policy policy);

// Appends directory + "/" + name for every regular file (or link to one)
// whose extension equals extension (".zip") without regard to case, in the
// platform's listing order; never descends. Any other entry of that
// extension but a directory (a FIFO, say) is passed over with a warning.
void read_dir(const std::string &directory, filepath_container &list, const std::string &extension);
// The function field of its errors.
extern const char fn_read_dir[];

// Removes from each directory what an earlier run left of its temporary
// files (a regular file of the temporary form, file_temporary_name, that a
// kill cut short), each announced by "log: delete " and its path; one that
// cannot be removed is named in a warning and stays. Only for directories
// this run holds (collection_lock): another run may be writing its own.
void temporaries_remove(const filepath_container &directories);

// The files of the zips loaded so far, each with the zip loaded from it
// (held by the archive, which keeps its place while it is held).
typedef std::map<file_identity, const ziprom *> zip_files;

// Opens every ".zip" of directory into archive as zips of that type; a damaged
// one is not kept and is dealt with by the policy. A zip holding two members
// of one name, which no run changes, is said once in the run, in a warning
// naming it and the name. A path that leads to the
// file of a zip loaded (into loaded) before is the same archive: the first
// is kept, unless it is a symbolic link and the other, in a directory of its
// kind, is none; the other is dropped with a warning.
void zip_dir_load(const std::string &directory, ziparchive &archive, zip_type type, damage_policy policy,
                  zip_files &loaded);

// Opens by open() (which answers the zip opened) a zip at a path that no
// listing gave (a game's zip in rom_new, a reject zip). A damaged one is
// renamed as a listed one is and a new empty zip opened in its place;
// anything but a regular file is passed over with a warning, and so is a
// damaged one that cannot be renamed. When directory_listed (the path's
// directory was listed in this run), the listing has named what is neither
// a regular file nor a directory already, and a damaged zip that it could
// not rename: each is passed over in silence. A zip with two members of one
// name is said once, as a listed one is. Answers whether the zip was opened.
bool unlisted_zip_open(const std::string &path, const std::function<const zip &()> &open, bool directory_listed);

// For a rom pass with operations: the rom directories (set zips), the
// rom_unknown directory (unknown zips) when one is configured, then the
// rom_import directories (import zips).
void rom_zips_load_fix(ziparchive &archive, const config &conf);
// For a rom pass without operations: the rom directories alone.
void rom_zips_load(ziparchive &archive, const config &conf);

// The sample zips and disk images that can be read, in listing order; the
// damaged ones are renamed.
void sample_zips_list(filepath_container &list, const config &conf);
void disk_files_list(filepath_container &list, const config &conf);

#endif
