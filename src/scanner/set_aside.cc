/*
 * Takes a damaged zip out of the archive, hands it to damaged_file(), and keeps that call's answer
 * by path for stands(). The callback runs last, when the record is already made.
 */
#include "set_aside.h"

#include "listing.h"
#include "ziprom.h"

set_aside_zips::set_aside_zips(ziparchive *archive, std::function<void(const std::string &)> left)
    : archive_(archive), left_(std::move(left))
{
}

void set_aside_zips::set_aside(const zip_damage &damage)
{
    damage_policy policy = damage_policy::rename;
    if (archive_) {
        ziparchive::iterator held = archive_->find_zip(damage.path());
        if (held != archive_->end()) {
            if (held->type() == zip_type::import)
                policy = damage_policy::skip;
            // The type is read first, as held is not usable after the erase.
            archive_->erase(held);
        }
    }
    stands_[damage.path()] = damaged_file("zip", damage.path(), damage.reason(), policy);
    if (left_)
        left_(damage.path());
}

bool set_aside_zips::stands(const std::string &path) const
{
    auto found = stands_.find(path);
    return found != stands_.end() && found->second;
}
