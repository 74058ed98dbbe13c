// The zips of a pass set aside as damaged once their listing was done: the
// one record that keeps each out of the rest of the run. A zip set aside is
// renamed to ".bad" where its directory's policy and the file system allow
// it, and left where it is otherwise; either way it is never again a source,
// a receiver or the work of a step, and no report counts it.
#ifndef TROVASK_SET_ASIDE_H
#define TROVASK_SET_ASIDE_H

#include <functional>
#include <map>
#include <string>

class ziparchive;
class zip_damage;

class set_aside_zips {
public:
    // The zips of archive (none for the sample pass) leave it when set
    // aside; left is told the path of each zip set aside, once it is.
    explicit set_aside_zips(ziparchive *archive, std::function<void(const std::string &)> left = {});

    // The damage lines, then the policy (a rom_import zip stays where it
    // is, any other is renamed when it can be); the archive's zip of the
    // path, if any, leaves it, and its iterators with it.
    void set_aside(const zip_damage &damage);
    // A zip of that path was set aside in this run.
    bool holds(const std::string &path) const { return stands_.count(path) != 0; }
    // ... and its file still stands at the path: nothing may be made there.
    bool stands(const std::string &path) const;

private:
    ziparchive *archive_;
    std::function<void(const std::string &)> left_;
    // Each path set aside, and whether its file stayed there.
    std::map<std::string, bool> stands_;
};

#endif
