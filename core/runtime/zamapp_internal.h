// The global "zam" object and the "zamapplication" object, and the hooks
// through which the application (the toolkit layer) takes part: quitting,
// the main-thread event timer and the nested event loop.
#pragma once

#include "zam/zam_appshell.h"
#include "zam/zam_types.h"

extern "C" {
// Makes the global "zam" object and binds it to the symbol "zam"; start-up
// calls it right after m_obj_init.  Once only.
ZAM_EXPORT void zamobject_init(void);
// The global "zam" object, or null before zamobject_init.
ZAM_EXPORT t_object *zamobject_get(void);
// The "eventinterval" attribute as stored (ms; may be 0 or less).  Any thread.
ZAM_EXPORT t_atom_long zamobject_eventinterval(void);

// The "zamapplication" object, or null before zamapplication_init.
ZAM_EXPORT t_object *zamapplication_get(void);
// The toolkit hooks are declared in zam/zam_appshell.h.
}
