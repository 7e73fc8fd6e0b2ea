// The patcher model's services that collectives and dependency lists use,
// reached through the hooks of patcher_links.cpp.
#pragma once

#include "zam/zam.h"

extern "C" {
// The recorded dependency at an index of a patcher: 0 with its name and
// type, -1 when there is none.
ZAM_EXPORT t_zam_err jpatcher_getdependencyat(t_object *patcher, t_atom_long index, t_symbol **name, t_fourcc *type);
// The patcher saved as JSON text into a new handle; 0, or -1 with no handle.
ZAM_EXPORT t_zam_err jpatcher_savetohandle(t_object *patcher, t_handle *h);
// Brings open patchers that use the named file up to date.
ZAM_EXPORT void jpatcher_dopupdate(t_symbol *filename);
}

namespace zamcoll {

// A visitor of a patcher's box objects; nonzero stops the walk.
typedef t_atom_long (*t_patcher_visitor)(void *data, t_object *obj);

// 1 when top-level patchers opened from a collective may not be closed.
t_atom_long noclose_toplevel();
// Open patchers using a file that a merge wrote are brought up to date.
void patcher_update_users(t_symbol *filename);
// Visits the object of every box of a patcher (the "iterate" message);
// the object the visitor stopped at, or null.
t_object *patcher_iterate(t_object *patcher, t_patcher_visitor fn, void *data);
// The object's subpatcher at *index (the "subpatcher" message), advancing
// the index; null when it has no more.
t_object *object_subpatcher_at(t_object *obj, t_atom_long *index, void *arg);
// The folder of a patcher's file ("vol"), 0 when it has none.
short patcher_filepath(t_object *patcher);

} // namespace zamcoll
