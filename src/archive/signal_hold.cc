/*
 * Pairs each deferral with its restore, even when an exception unwinds.
 */
#include "signal_hold.h"

#include "signal_defer.h"

signal_hold::signal_hold()
{
    signal_defer();
}

signal_hold::~signal_hold()
{
    signal_restore();
}
