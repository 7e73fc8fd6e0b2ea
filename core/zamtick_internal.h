// The event interval of the main tick, kept here until the global "zam"
// object carries it as its "eventinterval" attribute.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// The interval in milliseconds; a value of 0 or less counts as 1.
ZAM_EXPORT t_atom_long zam_eventinterval_get(void);
ZAM_EXPORT void zam_eventinterval_set(t_atom_long ms);
// While the message-stack debugger's trace loop runs, the tick skips the
// time update, the queue elements and the clock poll.
ZAM_EXPORT void zam_traceloop_set(long on);
}
