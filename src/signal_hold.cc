/*
 * Ties signal_defer and signal_restore to a scope, so leaving by exception restores too.
 */
#include "signal_hold.h"

#include "sig.h"

signal_hold::signal_hold()
{
    signal_defer();
}

signal_hold::~signal_hold()
{
    signal_restore();
}
