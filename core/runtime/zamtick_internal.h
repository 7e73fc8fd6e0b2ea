// The event interval of the main tick (the global "zam" object's
// "eventinterval" attribute) and the trace-loop switch of the tick.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// The interval in milliseconds; a value of 0 or less counts as 1.  The
// setter sets the attribute (and so notifies "attr_modified").
ZAM_EXPORT t_atom_long zam_eventinterval_get(void);
ZAM_EXPORT void zam_eventinterval_set(t_atom_long ms);
// While the message-stack debugger's trace loop runs, the tick skips the
// time update, the queue elements and the clock poll.
ZAM_EXPORT void zam_traceloop_set(long on);
}
