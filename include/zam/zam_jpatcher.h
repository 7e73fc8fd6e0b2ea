/*
 * The patcher document: an object of the class "jpatcher" ("nobox") that
 * holds boxes (back-most first; background boxes first), patch cords
 * (newest first) and the views that show it (not owned).
 *
 * Made with object_new_typed(nobox, "jpatcher", ...) in three forms: a
 * patcher dictionary, the old-style atoms x y width height locked visible,
 * or nothing.  While it builds, "#P" is bound to it; jpatcher_pop restores
 * the earlier "#P" and "#B", queues it for loadbang and makes it the newest
 * object.  A patcher made from a dictionary or from nothing pops itself;
 * an old-style one waits for its "pop" line.
 *
 * Every box has an id "obj-N" unique in its patcher (found through an
 * index, not by walking the boxes) and may have a scripting name, unique
 * through the "[n]" suffixes.  Notifications reach the views as the typed
 * messages "boxnotify", "patchernotify" and "linenotify" with [message,
 * object], handed on through defer: at once on the main thread, else
 * queued (a queued box notification is withdrawn when the box is freed).
 *
 * Removing and freeing boxes runs on the main thread only: elsewhere it is
 * refused with an error on the console.  Patcher ids "pat-N" are unique for
 * the run.
 */
#ifndef ZAM_JPATCHER_H
#define ZAM_JPATCHER_H
#include "zam_types.h"
#include "zam_jbox.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jpatcher t_jpatcher;

/* Sets the patcher library's classes up (once; zam_startup calls it). */
ZAM_EXPORT void jpatcher_api_init(void);
/* Types files named "*.json" as JSON text (through the "zam" object). */
ZAM_EXPORT void jpatcher_registerfileformats(void);

/* ---- Construction. ---- */

/* The class constructor (see above); null when it cannot be registered. */
ZAM_EXPORT void *jpatcher_new(t_symbol *s, long argc, t_atom *argv);
/* An untitled, unlocked patcher sent "vis". */
ZAM_EXPORT t_object *jpatcher_newdefault(void);
/* A table of obex entries for the next patcher made (one only). */
ZAM_EXPORT void jpatcher_setobexprototype(t_object *prototype);
ZAM_EXPORT t_object *jpatcher_pop(t_object *p, t_atom_long vis);

/* ---- Lists (no notification). ---- */

ZAM_EXPORT void jpatcher_linkbox(t_object *p, t_object *box);
ZAM_EXPORT void jpatcher_unlinkbox(t_object *p, t_object *box);
ZAM_EXPORT void jpatcher_linkline(t_object *p, t_object *line);
ZAM_EXPORT void jpatcher_unlinkline(t_object *p, t_object *line);
ZAM_EXPORT void jpatcher_linkview(t_object *p, t_object *view);
ZAM_EXPORT void jpatcher_unlinkview(t_object *p, t_object *view);
ZAM_EXPORT t_linklist *jpatcher_getboxlist(t_object *p);
ZAM_EXPORT t_linklist *jpatcher_getlinelist(t_object *p);
ZAM_EXPORT t_linklist *jpatcher_getviewlist(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_getboxcount(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_getbgcount(t_object *p);

/* ---- Look-ups. ---- */

ZAM_EXPORT t_object *jpatcher_getboxfromid(t_object *p, t_symbol *id);
/* Also "obj-5.2": box obj-5 holding a "poly~", *sub its subpatcher 1. */
ZAM_EXPORT t_object *jpatcher_getboxfromid_ex(t_object *p, t_symbol *id, t_object **sub);
ZAM_EXPORT t_object *jpatcher_getnamedbox(t_object *p, t_symbol *name);
ZAM_EXPORT t_object *jpatcher_getpatchline(t_object *p, t_object *box1, t_atom_long outlet, t_object *box2,
                                           t_atom_long inlet);
ZAM_EXPORT t_object *jpatcher_linefromobjects(t_object *p, t_object *sender, t_object *receiver,
                                              t_atom_long outlet, t_atom_long inlet);

/* ---- Ids and names. ---- */

ZAM_EXPORT t_symbol *jpatcher_newobjid(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_uniqueboxname(t_object *p, t_symbol *name);
ZAM_EXPORT void jpatcher_deleteboxname(t_object *p, t_object *box);
ZAM_EXPORT void jpatcher_forceboxname(t_object *p, t_object *box, t_symbol *name);
ZAM_EXPORT t_zam_err jpatcher_beginlognewobjects(t_object *p);
ZAM_EXPORT void jpatcher_appendnewobject(t_object *p, t_object *box);
/* A new array (the caller frees it) of the logged boxes: 0, or -1. */
ZAM_EXPORT t_zam_err jpatcher_getnewobjects(t_object *p, t_atom_long *count, t_atom **boxes);
ZAM_EXPORT t_atom_long jpatcher_getnewobjectssize(t_object *p);
ZAM_EXPORT void jpatcher_endlognewobjects(t_object *p);
ZAM_EXPORT t_zam_err jpatcher_beginlognamechanges(t_object *p);
ZAM_EXPORT void jpatcher_appendnamechange(t_object *p, t_symbol *oldname, t_symbol *newname);
ZAM_EXPORT t_symbol *jpatcher_getnamechange(t_object *p, t_symbol *name);
ZAM_EXPORT t_zam_err jpatcher_endlognamechanges(t_object *p);

/* ---- Notifications. ---- */

ZAM_EXPORT void jpatcher_boxnotify(t_object *p, t_object *box, t_symbol *msg);
ZAM_EXPORT void jpatcher_doboxnotify(t_object *p, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT void jpatcher_patchernotify(t_object *p, t_symbol *msg);
ZAM_EXPORT void jpatcher_linenotify(t_object *p, t_object *line, t_symbol *msg);
ZAM_EXPORT void jpatcher_viewnotify(t_object *p);
ZAM_EXPORT void jpatcher_notifybegintransaction(t_object *p, t_object *x);
ZAM_EXPORT void jpatcher_notifyendtransaction(t_object *p, t_object *x);
/* "notifypreview" value to every object of the patcher and its
 * subpatchers that answers it. */
ZAM_EXPORT void jpatcher_notifypreview(t_object *p, t_ptr_int value);
ZAM_EXPORT void jpatcher_beginbulkupdate(t_object *p);
ZAM_EXPORT void jpatcher_finishbulkupdate(t_object *p);

/* ---- Removal (main thread only). ---- */

/* "free" notification, then the box is freed: 0, or -1 when refused. */
ZAM_EXPORT t_zam_err jpatcher_deleteobj(t_object *p, t_object *box);
/* Each atom names a box (id symbol, or box object): 0, or -1. */
ZAM_EXPORT t_zam_err jpatcher_remove(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatcher_disconnect(t_object *p, t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void jpatcher_freeconnectedlines(t_object *p, t_object *box);
/* Frees every cord whose kernel inlet or outlet is the record port (an
 * inlet or outlet record of the box); with freeport set, then the record
 * itself, and the box's inlets and outlets are refreshed, its cords
 * renumbered, the views told "inletoutlet" and the box redrawn.  The
 * message "freelinesconnectedto" (box, freeport, port).  Answers 0. */
ZAM_EXPORT t_zam_err jpatcher_freelinesconnectedto(t_object *p, t_object *box, t_atom_long freeport, void *port);

/* ---- Patcher ids and the tree. ---- */

ZAM_EXPORT t_symbol *jpatcher_newpatcherid(void);
ZAM_EXPORT t_object *jpatcher_frompatcherid(t_symbol *id);
ZAM_EXPORT t_symbol *jpatcher_getpatcherid(t_object *p);
/* The box holding the patcher (null at top level), set by "imbed". */
ZAM_EXPORT t_object *jpatcher_get_box(t_object *p);
ZAM_EXPORT void jpatcher_set_box(t_object *p, t_object *box);
/* The patcher one level up (through the holding box or the associated
 * object's "parentpatcher"), and the top of the tree. */
ZAM_EXPORT t_object *jpatcher_get_parentpatcher(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_toppatcher(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_controller(t_object *p);
ZAM_EXPORT char jpatcher_get_locked(t_object *p);
ZAM_EXPORT void jpatcher_get_defrect(t_object *p, t_rect *r);
ZAM_EXPORT char jpatcher_get_importing(t_object *p);
ZAM_EXPORT char jpatcher_get_converted(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_assoc(t_object *p);
ZAM_EXPORT void jpatcher_set_assoc(t_object *p, t_object *assoc);
/* The parameter hub of the patcher, made when create is set; or null. */
ZAM_EXPORT t_object *jpatcher_gethub(t_object *p, t_atom_long create);
/* The number of patchers alive. */
ZAM_EXPORT t_atom_long jpatcher_instancecount(void);

/* ---- The disabled-outlets byte and the message bar. ---- */

ZAM_EXPORT char jpatcher_get_outletsdisabled(t_object *p);
ZAM_EXPORT void jpatcher_set_outletsdisabled(t_object *p, char on);
/* Shows text in the message bar of the patcher's window (the console while
 * it has none); owner is sent "errordismissed" param when it is cleared. */
ZAM_EXPORT void jpatcher_error_obtrusive_owner(t_object *p, t_object *x, const char *text, t_object *owner,
                                               void *param);
ZAM_EXPORT t_atom_long jpatcher_obtrusiveerror_count(t_object *p);
ZAM_EXPORT const char *jpatcher_obtrusiveerror_text(t_object *p, t_atom_long index);
ZAM_EXPORT void jpatcher_clear_obtrusiveerror(t_object *p, t_atom_long index);

/* ---- The class, its initial values and small handlers. ---- */

/* Sets the class "jpatcher" up (once; from jpatcher_api_init). */
ZAM_EXPORT void jpatcher_initclass(void);
/* Gives the patcher's fields their initial values (the constructor, and
 * the file reader before it fills a patcher). */
ZAM_EXPORT void jpatcher_initdefaults(t_object *p);
/* Fills *c with the object's default for the colour attribute (its own or
 * its patcher's "defaults" object, else the global defaults); unchanged
 * when there is none, and in the components a short default lacks. */
ZAM_EXPORT void jpatcher_getdefaultcolor(t_object *x, t_symbol *attrname, t_jrgba *c);
/* Colours the last patch cord: 1 grey, below 1 the default cord colour,
 * above 1 box colour n (out of range: the first). */
ZAM_EXPORT void jpatcher_lcolor(t_object *p, t_atom_long n);
/* The colour of boxes whose class failed to load (shared by all patchers). */
ZAM_EXPORT void jpatcher_get_boguscolor(t_jrgba *c);
/* The grid of new patchers; each value is taken only when above 1. */
ZAM_EXPORT void jpatcher_setdefaultgridsize(double x, double y);
ZAM_EXPORT void jpatcher_getdefaultgridsize(double *x, double *y);
/* The font of an old text box of font number fontnum, from the patcher's
 * "window setfont" state or the font table; fills only what applies
 * (callers set their defaults first); size may be null. */
ZAM_EXPORT void jpatcher_getboxfont(t_object *p, short fontnum, double *size, t_symbol **name);
/* The objects told of the mouse over boxes; the list exists while it has
 * members. */
ZAM_EXPORT void jpatcher_addboxlistener(t_object *p, t_object *o);
ZAM_EXPORT void jpatcher_removeboxlistener(t_object *p, t_object *o);
/* Boxes; boxes whose background flag is clear (jpatcher_getbgcount: set). */
ZAM_EXPORT t_atom_long jpatcher_getcount(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_getfgcount(t_object *p);
ZAM_EXPORT t_object *jpatcher_getfirstobject(t_object *p);
ZAM_EXPORT t_object *jpatcher_getlastobject(t_object *p);
ZAM_EXPORT t_object *jpatcher_getfirstline(t_object *p);
ZAM_EXPORT t_object *jpatcher_getfirstview(t_object *p);
ZAM_EXPORT t_object *jpatcher_getnthobject(t_object *p, t_atom_long index);
/* The value of the last old text "window linecount" line. */
ZAM_EXPORT t_atom_long jpatcher_getlinecount(t_object *p);
ZAM_EXPORT void jpatcher_clearlinecount(t_object *p);
/* Old text boxes take their fonts from the font table again. */
ZAM_EXPORT void jpatcher_clearsetfont(t_object *p);

/* ---- The loadbang queue. ---- */

ZAM_EXPORT void loadbang_queueobject(t_object *p);
ZAM_EXPORT void loadbang_deleteobject(t_object *p);
/* Forgets every queued patcher. */
ZAM_EXPORT void loadbang_clearqueue(void);
/* Sends loadbang through the queued patchers in queue order, then clears. */
ZAM_EXPORT void loadbang_dequeue(void);
/* Sends loadbang through the patcher's tree, each patcher after those below
 * it; a patcher's walk runs at most once per main-thread tick. */
ZAM_EXPORT void loadbang_patcher(void *p);
ZAM_EXPORT t_atom_long loadbang_queuesize(void);

ZAM_EXTERN_C_END
#endif
