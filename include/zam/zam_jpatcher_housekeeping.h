/*
 * The services a patcher keeps around its document: errors for its
 * window's message bar (each text once, recorded on the patcher whose
 * visible window is nearest; the console when there is none), the search
 * over its boxes and subpatchers ("find"), refusing to close while the
 * debugger holds one of its objects, reloading boxes whose file changed
 * (one shared watcher per watched file, a client of it per patcher), the
 * collective it came from, its "pvar" registry, the tinge that shows one
 * view's selection in the others, and object defaults that changed.
 * Main thread only.
 */
#ifndef ZAM_JPATCHER_HOUSEKEEPING_H
#define ZAM_JPATCHER_HOUSEKEEPING_H
#include "zam_types.h"
#include "zam_linklist.h"
#include "zam_defaults.h"
ZAM_EXTERN_C_BEGIN

/* ---- Errors for the message bar. ---- */

/* An error recorded for a window shows in the message bar of its frame;
 * without a visible framed view the text goes to the console. */
ZAM_EXPORT void jpatcher_error_obtrusive(t_object *p, t_object *x, const char *text);
/* Entry index: the object and the owner (each only when a live object,
 * and the owner and param only when object is given too) and the text
 * (owned by the entry).  0, or -1 without patcher or entry. */
ZAM_EXPORT t_zam_err jpatcher_get_obtrusiveerror(t_object *p, t_atom_long index, t_object **object,
                                                 const char **text, t_object **owner, void **param);
/* Dismisses every entry, front first (owners hear "errordismissed"). */
ZAM_EXPORT void jpatcher_clearall_obtrusiveerrors(t_object *p);

/* ---- Searching ---- */

enum {
    JPATCHER_FIND_CLASS = 1,               /* the class name of the box's object */
    JPATCHER_FIND_TEXT = 2,                /* the box's text */
    JPATCHER_FIND_VARNAME = 4,             /* the box's scripting name */
    JPATCHER_FIND_CASESENSITIVE = 0x10000, /* compare case-sensitively */
    JPATCHER_FIND_EXACT = 0x20000          /* equal, not merely containing */
};
/* Searches the patcher and every subpatcher: the ids of the matching boxes
 * of p itself (symbols, in visiting order), and for each subpatcher with
 * matches, in order of first match, its patcher id and match count (two
 * atoms each).  Both arrays are new (sysmem_freeptr).  0, or -1 when an
 * argument is null. */
ZAM_EXPORT t_zam_err jpatcher_find(t_object *p, const char *text, t_atom_long flags, t_atom_long *count,
                                   t_atom **ids, t_atom_long *subcount, t_atom **pairs);
/* 1 (with an error in the window) when an object of the patcher's tree is
 * on the message debugger's stack, else 0. */
ZAM_EXPORT t_atom_long jpatcher_forbidclose(t_object *p);

/* ---- Reloading, collectives and paths ---- */

/* Boxes of p whose subpatchers come from the file name (and may not be
 * modified) reload them; nothing in a patcher with a collective. */
ZAM_EXPORT void jpatcher_classupdate(t_object *p, t_symbol *name);
/* Every patcher of the application runs jpatcher_classupdate. */
ZAM_EXPORT void jpatcher_dopupdate(t_symbol *name);
ZAM_EXPORT void jpatcher_updatepathids(t_object *p);
ZAM_EXPORT void jpatcher_setcoll(t_object *p, t_object *collective);
ZAM_EXPORT void jpatcher_freecoll(t_object *p);

/* A client of the shared watcher of the file (path, name), telling its
 * owner "filechanged" when the file changes. Free it with object_free. */
ZAM_EXPORT t_object *filewatcherclient_new(t_object *owner, short path, const char *name);
ZAM_EXPORT void filewatcherclient_start(t_object *client);
ZAM_EXPORT void filewatcherclient_stop(t_object *client);
/* Tells every other client of the same file (for a writer of the file). */
ZAM_EXPORT void filewatcherclient_notifyotherclients(t_object *client);
ZAM_EXPORT void filewatcherclient_triggerfilechanged(t_object *client);
/* The key of the client's shared watcher ("path-name"), or null. */
ZAM_EXPORT t_symbol *filewatcherclient_key(t_object *client);
/* The number of clients sharing the watcher of a key. */
ZAM_EXPORT t_atom_long filewatchermanager_clientcount(t_symbol *key);

/* ---- pvar objects ---- */

ZAM_EXPORT void jpatcher_connectpvars(t_object *p, t_symbol *name);
ZAM_EXPORT void jpatcher_disconnectpvars(t_object *p, t_symbol *name);
ZAM_EXPORT void jpatcher_clearpvars(t_object *p, t_symbol *name);

/* ---- Tinges and defaults ---- */

/* Sends the other unlocked views whose presentation mode differs "tinge"
 * with the view's selected boxes; with keep, a new list of (view, answer)
 * pairs for jpatcher_fadetinges, else null. */
ZAM_EXPORT t_linklist *jpatcher_checktinge(t_object *p, t_object *view, t_atom_long viewcount,
                                           t_atom_long viewindex, t_atom_long keep);
/* Sends each view of the list "fadetinge" with its answer; frees the list. */
ZAM_EXPORT void jpatcher_fadetinges(t_linklist *list);
ZAM_EXPORT void jpatcher_box_updatedefaultvalue(defaults_change_data *change, t_object *box);

ZAM_EXTERN_C_END
#endif
