/*
 * Patcher views: a "patcherview" (nobox) is one presentation of a
 * patcher, in a window (class "jwind" unless another window class is
 * named when it is made) or inside another holder.  Made with the atoms
 * (patcher[, window class symbol and its arguments | owner object]); each
 * view has its own lock, presentation, zoom, grid, scroll and selection
 * state and hands the drawing and editing to its patcher component.
 * Main thread only.
 */
#ifndef ZAM_PATCHERVIEW_H
#define ZAM_PATCHERVIEW_H
#include "zam_types.h"
#include "zam_jgraphics.h"
ZAM_EXTERN_C_BEGIN

/* The class (once; the patcher library's start-up calls it). */
ZAM_EXPORT void patcherview_initclass(void);

/* The drawing context the view's boxes paint into during a paint pass
 * (null outside one, and for a null view); setting answers 0, or -1 for
 * a null view. */
ZAM_EXPORT t_jgraphics *patcherview_get_jgraphics(t_object *view);
ZAM_EXPORT t_zam_err patcherview_set_jgraphics(t_object *view, t_jgraphics *g);

/* The view whose editor lies under a point of the screen, or null. */
ZAM_EXPORT t_object *patcherview_findpatcherview(int x, int y);

/* Lock and presentation (0 or 1 stored; the editor and the title follow). */
ZAM_EXPORT void patcherview_setlocked(t_object *view, t_atom_long locked);
ZAM_EXPORT void patcherview_setpresentation(t_object *view, t_atom_long presentation);
/* The view's "unlockedinteraction" (0 for anything but a view). */
ZAM_EXPORT t_atom_long patcherview_get_unlockedinteraction(t_object *view);
/* Tells the view's clients (its window) that the title changed. */
ZAM_EXPORT void patcherview_updatetitle(t_object *view);
ZAM_EXPORT void patcherview_setenablescrollbars(t_object *view, t_atom_long horizontal, t_atom_long vertical);

/* ---- Commands. ----
 * A command is a message of the view's class with a handler that does the
 * work and an enabler that answers, each time a menu is shown, whether the
 * command is available (and may check the item or change its text).  The
 * view's owner takes any command first when it has a method of that name. */

/* Handler: (view, command name, argument count, atoms, return atom) ->
 * long; enabler: (view, command name) -> long, nonzero when enabled. */
ZAM_EXPORT void patcherview_addcommand(t_class *c, method handler, method enabler, const char *name);
/* Two entries, name with the enabler and invname without one, for an item
 * that switches between a label and an inverse label. */
ZAM_EXPORT void patcherview_addinvertablecommand(t_class *c, method handler, method invhandler, method enabler,
                                                 const char *name, const char *invname);

/* The summary of a view's selection that the command enablers read
 * (every field 0 for a view without an editor). */
typedef struct _pvselinfo {
    t_int32 boxes, lines, hiddenboxes, hiddenlines, clickboxes, ignoreclickboxes, bgboxes, colorboxes, colorindex,
        reserved, infoboxes, fixwidthboxes, subpatcherboxes, presentationboxes, wiretaps, activewiretaps, sameclass,
        editing;
} t_pvselinfo;
ZAM_EXPORT void patcherview_selectioninfo(t_object *view, t_pvselinfo *info);

/* ---- Delegated key messages. ----
 * A key command hands a message (count atoms, selector first) to the
 * application: the global "zam" object is notified with "keymessage" and
 * an array of count + 5 atoms of its own: the count, the patcher, a
 * reserved 0, the message's atoms, then x and y (floats).  The caller's
 * atoms are only read.  A count of 0 is an error on the console. */
ZAM_EXPORT void patcherview_delegate(t_object *view, t_atom_long count, t_atom *atoms, double x, double y);

/* ---- The initial position and a second view. ----
 * The initial position is the patcher's "openrect" (width and height 0:
 * none).  info answers whether the view is away from it and whether it
 * is at it (each written when its pointer is given); initialposition
 * jumps there, or back to where the view was before the last jump, and
 * brings a window placed off every screen back; define stores the view's
 * rectangle (or, when the owner cannot size it, its width as
 * "devicewidth") and clear removes it, each one undo step.  newview makes
 * a second view of the patcher, 10 units beside this one on the side of
 * the screen with more room, shown frontmost; it answers the new view. */
ZAM_EXPORT void patcherview_initialposition_info(t_object *view, t_atom_long *away, t_atom_long *at);
ZAM_EXPORT void patcherview_initialposition(t_object *view);
ZAM_EXPORT void patcherview_defineinitialposition(t_object *view);
ZAM_EXPORT void patcherview_clearinitialposition(t_object *view);
ZAM_EXPORT t_object *patcherview_newview(t_object *view);

ZAM_EXTERN_C_END
#endif
