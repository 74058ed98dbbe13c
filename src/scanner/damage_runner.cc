#include "damage_runner.h"

#include "error.h"
#include "repair.h"

namespace {

const char fn_damage_dealt[] =
    "bool damage_dealt(set_aside_zips &, ziprom &, const zip_damage &, set<string> &)";

} // namespace

try_hold::try_hold(output &out) : out_(out)
{
    out_.hold();
}

try_hold::~try_hold()
{
    if (!released_)
        out_.drop();
}

void try_hold::release()
{
    log_.release();
    out_.release();
    released_ = true;
}

bool damage_dealt(set_aside_zips &set_aside, ziprom &work, const zip_damage &damage, std::set<std::string> &met)
{
    if (!met.insert(damage.path()).second)
        throw error(fn_damage_dealt, "scan", __LINE__) << "Failed internal check on damaged zip " << damage.path();
    const bool own = damage.path() == work.path_get();
    // The next try starts from the file, as the first did: its load is
    // logged again, since the lines of this try go with it. A new zip,
    // which has no file, stays new.
    if (!own && work.is_load() && (unsaved(work) || work.opened_file()))
        work.unload();
    set_aside.set_aside(damage);
    return !own;
}
