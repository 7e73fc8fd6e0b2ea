// Kernel-private parts of method dispatch on objects.
#pragma once

#include "zam/zam_types.h"

// The calls that dispatch makes into the registration layer, the object
// record and the attribute layer.  Each is bound weakly
// in core/objects/obex_method_links.cpp, so dispatch works (with the empty answer
// given here) in a kernel that does not hold the callee.

// object_notify; 0 when there is no registration layer.
t_zam_err objmethod_notify(void *x, t_symbol *s, void *data);
// object_obex_lookup; -1 (and *value null) without the object record layer.
t_zam_err objmethod_obex_lookup(void *x, t_symbol *key, t_object **value);
// object_attr_getvalueof; -1 without the attribute layer.
t_zam_err objmethod_attr_getvalueof(void *x, t_symbol *name, t_atom_long *argc, t_atom **argv);

// The entry point of the video/matrix library with this index (0 to 9, in
// the order of the names looked up by obex_vor_init), or null while the
// library is not present.
method obex_vor_entry(int index);

// Kernel start-up: make and register the "quickmap" and "symobject" classes
// in "nobox" (called by obex_init).
extern "C" {
ZAM_EXPORT void quickmap_initclass(void);
ZAM_EXPORT void symobject_initclass(void);
}
