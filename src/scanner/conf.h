// The scanner's configuration: where the collection's directories lie, read
// from the configuration file and checked against what the run will do (the
// modes asked for and whether it changes anything). Built once; read-only.
#ifndef TROVASK_CONF_H
#define TROVASK_CONF_H

#include "file.h"

#include <string>

// The function fields of the errors of config::config and expand_tree.
extern const char fn_config[];
extern const char fn_expand_tree[];

class config {
public:
    // Reads file ("trovask.rc" when empty) and checks it for the modes asked
    // and, when change is set, for writing. The first problem throws error.
    // Each list keeps a directory named twice, however spelled, once.
    config(const std::string &file, bool rom, bool sample, bool disk, bool change);

    const filepath_container &rom_list() const { return rom_list_; }
    // The rom_import directories with all their subdirectories, each once,
    // less the rom, rom_unknown and rom_new directories (by what they name).
    const filepath_container &rom_import_list() const { return rom_import_list_; }
    const filepath_container &sample_list() const { return sample_list_; }
    const filepath_container &disk_list() const { return disk_list_; }
    // The single directories; "" when not configured, or when, in a run
    // that changes nothing, an unknown directory is one of its mode's own.
    const std::string &rom_unknown() const { return rom_unknown_.path(); }
    const std::string &sample_unknown() const { return sample_unknown_.path(); }
    const std::string &disk_unknown() const { return disk_unknown_.path(); }
    const std::string &rom_new() const { return rom_new_.path(); }

private:
    filepath_container rom_list_;
    filepath_container rom_import_list_;
    filepath_container sample_list_;
    filepath_container disk_list_;
    filepath rom_unknown_;
    filepath sample_unknown_;
    filepath disk_unknown_;
    filepath rom_new_;
};

// Appends directory, then its whole subtree depth-first in listing order
// (each directory before its own subdirectories); files are ignored.
void expand_tree(const std::string &directory, filepath_container &list);

#endif
