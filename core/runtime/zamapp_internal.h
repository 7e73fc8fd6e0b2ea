// The global "zam" object and the "zamapplication" object, and the hooks
// through which the application (the toolkit layer) takes part: quitting,
// the main-thread event timer and the nested event loop.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// Makes the global "zam" object and binds it to the symbol "zam"; start-up
// calls it right after m_obj_init.  Once only.
ZAM_EXPORT void zamobject_init(void);
// The global "zam" object, or null before zamobject_init.
ZAM_EXPORT t_object *zamobject_get(void);
// The "eventinterval" attribute as stored (ms; may be 0 or less).  Any thread.
ZAM_EXPORT t_atom_long zamobject_eventinterval(void);
// The application's quit request, run by the "zam" object's "quit" message.
// Null (the default) makes "quit" do nothing.
ZAM_EXPORT void zamobject_setquithook(void (*fn)(void));

// Makes the "zamapplication" class and object, attaches it to the "zam"
// object and installs the event timer.  Once only; after zamobject_init.
ZAM_EXPORT void zamapplication_init(void);
// The "zamapplication" object, or null before zamapplication_init.
ZAM_EXPORT t_object *zamapplication_get(void);
// Installs the event timer again with the current interval (≤ 0 counts as
// 1), and removes it.  app may be null for the one object.
ZAM_EXPORT void zamapplication_setupeventtimer(t_object *app);
ZAM_EXPORT void zamapplication_destroyeventtimer(t_object *app);
// The application's event timer: called with the interval in ms (≥ 1) to
// (re)install the timer, which first fires after 1 ms and then every
// interval running zam_tick, and with 0 to remove it.
ZAM_EXPORT void zamapplication_seteventtimerhook(void (*fn)(t_atom_long ms));
// Dispatches one toolkit message for a nested run; non-zero when a message
// was dispatched.  Without a hook a nested run returns at once.
ZAM_EXPORT void zamapplication_setdispatchhook(t_atom_long (*fn)(void));
// Quits the application (the toolkit's quit); used by "quit" with a
// non-zero flag outside any nested run.
ZAM_EXPORT void zamapplication_setquithook(void (*fn)(void));
// The nested-run depth.
ZAM_EXPORT t_atom_long zamapplication_depth(void);
}
