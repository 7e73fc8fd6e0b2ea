/*
 * Top-level windows: every desktop window is a "jwind" (nobox) that owns
 * one toolkit window and serves one owner object.  The owner supplies the
 * content, title, dirty state and background and answers the questions
 * asked before closing; the window places itself in a cascade, follows
 * the owner's title and dirty state, reports activation into the "zam"
 * object's "activewindow" and runs the close sequence.  Main thread.
 */
#ifndef ZAM_JWIND_H
#define ZAM_JWIND_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The class (once); called at start-up. */
ZAM_EXPORT void jwind_initclass(void);
/* A new window for an owner (the first atom, an object): null without
 * one.  The window is made hidden; "vis" shows it. */
ZAM_EXPORT t_object *jwind_new(t_object *owner);
/* The close sequence: 0 closed or hidden, -1 refused or cancelled. */
ZAM_EXPORT t_atom_long jwind_close(t_object *jwind);
/* Save through the owner: 0 saved, -1 not. */
ZAM_EXPORT t_atom_long jwind_save(t_object *jwind);
/* Closes every window: 0, or -1 at the first refusal. */
ZAM_EXPORT t_atom_long jwind_closeall(void);
/* Non-zero when the window has a close button. */
ZAM_EXPORT t_atom_long jwind_canclose(t_object *jwind);
/* The window order, front to back: the top and bottom windows, the one
 * behind and the one in front of a window (null at the ends). */
ZAM_EXPORT t_object *jwind_gettopwindow(void);
ZAM_EXPORT t_object *jwind_getbottomwindow(void);
ZAM_EXPORT t_object *jwind_getnext(t_object *jwind);
ZAM_EXPORT t_object *jwind_getprev(t_object *jwind);
/* The active window's jwind, or null; the number of toolkit top-level
 * windows; the jwind of the one at an index, or null. */
ZAM_EXPORT t_object *jwind_getactive(void);
ZAM_EXPORT t_atom_long jwind_getcount(void);
ZAM_EXPORT t_object *jwind_getat(t_atom_long index);
/* "Untitled1", "Untitled2", ... one per call. */
ZAM_EXPORT t_symbol *jwind_nextuntitled(void);
/* The cascade slot a window holds (0 to 5), 127 when none. */
ZAM_EXPORT t_atom_long jwind_cascadeslot(t_object *jwind);
/* The window's style word: the toolkit's title bar (0x8), resizable
 * (0x10), minimise (0x20), zoom (0x40) and close (0x80) bits, 0x400 when
 * floating, 0x800 when the border is plain (no title bar); 0 without
 * window. */
ZAM_EXPORT t_atom_long jwind_getstyle(t_object *jwind);
/* Save as: the save dialog, then "saveto" to the owner; 0 saved, -1 not. */
ZAM_EXPORT t_atom_long jwind_saveas(t_object *jwind);

/* The class-level "iterate": fn(owner, arg, jwind) for every window with
 * an owner, front first; the first nonzero answer stops the walk and is
 * returned, else 0. */
typedef t_atom_long (*t_jwind_iterfn)(t_object *owner, void *arg, t_object *jwind);
ZAM_EXPORT t_atom_long jwind_iterate(t_jwind_iterfn fn, void *arg);
/* The window whose platform handle (the owner's "getnativewind" when it
 * answers one) is the handle, or null; the window of a platform handle. */
ZAM_EXPORT t_object *jwind_withnativehandle(void *handle);
ZAM_EXPORT t_object *jwind_fromsyswind(void *handle);
/* Removes the toolkit's temporary windows (pop-up menus, tooltips,
 * bubbles). */
ZAM_EXPORT void jwind_close_temporaries(void);
/* "All Windows Active": while on, a click does not bring a window to the
 * front; every owner hears "invalidatetoolbar". */
ZAM_EXPORT void jwind_setactivelock(t_atom_long flag);
/* While on, no other window takes the activation of the active one. */
ZAM_EXPORT void jwind_setlockactivewindow(t_atom_long flag);
ZAM_EXPORT t_atom_long jwind_getlockactivewindow(void);

#ifdef __cplusplus
}
#endif
#endif
