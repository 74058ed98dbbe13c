/*
 * Settles for one zip whether a wanted change is made, planned or just noted, from the run's flags
 * and the zip's read-only state. act() and plan_line() leave marks that end() reads, so end()
 * comes last.
 */
#include "zip_changes.h"

#include "output.h"
#include "repair.h"
#include "ziprom.h"

zip_changes::zip_changes(const operation &op, output &out, const char *tag, const ziprom &z)
    : active_(op.active), print_only_(op.print_only), out_(out), tag_(tag), z_(z)
{
}

bool zip_changes::act(bool wanted)
{
    // Once set it stays set.
    left_alone_ = left_alone_ || (wanted && z_.readonly());
    return acts(wanted);
}

bool zip_changes::acts(bool wanted) const
{
    return wanted && active_ && !z_.readonly();
}

bool zip_changes::plans(bool wanted) const
{
    return wanted && print_only_;
}

output &zip_changes::plan_line()
{
    plan_title(out_, tag_, titled_, z_);
    return out_;
}

void zip_changes::end(const std::string &what)
{
    // On the report stream, as the plan lines: a hold keeps it with them.
    if (titled_)
        out_.stream() << "\n";
    if (left_alone_)
        left_alone_warn(what, z_);
}
