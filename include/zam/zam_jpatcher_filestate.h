/*
 * A patcher's dirty state, file identity and dependency list.
 *
 * A patcher is dirty while its own undo history, or that of an embedded
 * subpatcher without a file of its own, is not where it was at the last
 * save or load; it is never dirty when it cannot be saved or belongs to a
 * collective.  The dependency entries (a file name and a four-char type)
 * are edited through the controller so that each change can be undone.
 * Main thread only.
 */
#ifndef ZAM_JPATCHER_FILESTATE_H
#define ZAM_JPATCHER_FILESTATE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* 1 when the patcher holds unsaved changes, else 0. */
ZAM_EXPORT t_atom_long jpatcher_getdirty(t_object *p);
/* The "dirty" and "clean" messages; the state is computed, so these and
 * jpatcher_setdirty store nothing. */
ZAM_EXPORT void jpatcher_dirty(t_object *p);
ZAM_EXPORT void jpatcher_clean(t_object *p);
ZAM_EXPORT void jpatcher_setdirty(t_object *p);
/* "dirty" to the patcher's clients, then to each enclosing patcher as long
 * as the patcher reached has no file of its own. */
ZAM_EXPORT void jpatcher_updatedirty(t_object *p);
/* The file the patcher was loaded from or saved to (name, path ID); a
 * watcher follows a file in a folder of the path table. */
ZAM_EXPORT void jpatcher_filename(t_object *p, t_symbol *name, short path);

ZAM_EXPORT t_atom_long jpatcher_getnumdependencies(t_object *p);
/* 0 with the entry, -1 when there is none (outputs cleared first). */
ZAM_EXPORT t_zam_err jpatcher_getdependencyat(t_object *p, t_atom_long index, t_symbol **name, t_fourcc *type);
ZAM_EXPORT t_zam_err jpatcher_setdependencyat(t_object *p, t_atom_long index, t_symbol *name, t_fourcc type);
/* The first entry of that name and (unless type is 0) type; -1 when none. */
ZAM_EXPORT t_atom_long jpatcher_getdependencyindex(t_object *p, t_symbol *name, t_fourcc type);
/* -1 when the entry is there already. */
ZAM_EXPORT t_zam_err jpatcher_adddependency(t_object *p, t_symbol *name, t_fourcc type);
ZAM_EXPORT t_zam_err jpatcher_removedependencyat(t_object *p, t_atom_long index, t_atom_long ignored);
ZAM_EXPORT t_zam_err jpatcher_removedependency(t_object *p, t_symbol *name, t_fourcc type);
ZAM_EXPORT void jpatcher_updatedependencies(t_object *p);
ZAM_EXPORT void jpatcher_cleardependencies(t_object *p);
/* The dependency list object of the patcher's tree, made or refreshed. */
ZAM_EXPORT t_object *jpatcher_getdependencylist(t_object *p);
ZAM_EXPORT void jpatcher_cleardependencylist(t_object *p);
/* The "dependency" message: add, addfolder, remove, removeat, clear, dump,
 * dumpall (the dependency list of the patcher's tree), cleardependencylist. */
ZAM_EXPORT t_zam_err jpatcher_dependency(t_object *p, t_symbol *s, long argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
