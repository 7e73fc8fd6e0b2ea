// The service prototypes take from the patcher model (old-style patchers),
// through one weak definition here that does the least: this kernel has no
// old-style patcher records, so no box of one is selected.  The owner
// replaces it by defining it.
#include "core/files/prototypes_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

ZAM_WEAK t_object *patcher_firstselectedobject(t_object *) { return nullptr; }

} // extern "C"
