// Shared by the archive tests: how a call ended, as a text a table of cases
// can hold, with the kind of the damage it met.
#ifndef TROVASK_TEST_DAMAGE_TEXT_H
#define TROVASK_TEST_DAMAGE_TEXT_H

#include <string>

#include "error.h"

// How f ended: invalid(e) for malformed data, "error: " and the description
// for a failure of the system, or "none".
template <class F, class Invalid>
std::string outcome_of(F f, Invalid invalid)
{
    try {
        f();
    } catch (const error_invalid &e) {
        return invalid(e);
    } catch (const error &e) {
        return "error: " + e.description();
    }
    return "none";
}

inline const char *kind_name(damage_kind kind)
{
    switch (kind) {
    case damage_kind::malformed_record:
        return "malformed";
    case damage_kind::misplaced_data:
        return "misplaced";
    case damage_kind::failed_crc:
        return "crc";
    }
    return "?";
}

// The damage f met as its kind and text ("misplaced: Overflow of ..."),
// else as outcome_of says.
template <class F>
std::string damage_of(F f)
{
    return outcome_of(f, [](const error_invalid &e) { return std::string(kind_name(e.kind())) + ": " + e.printed(); });
}

#endif
