/*
 * The old text patcher format, patcher side: a text of messages where
 * "#N vpatcher left top right bottom" makes a patcher, the lines sent to
 * "#P" that follow make its boxes ("newex", "toggle", "user", ...) and
 * cords ("connect", "fasten") and "#P pop" ends it.  Box lines count boxes
 * from the one made last (index 0).  Also the paste of such a text into a
 * patcher, the messages kept for a patcher's first showing and the small
 * patcher utilities of the plug-in interface.  Main thread only.
 *
 * A text read from a file or pasted may send only to what it builds: the
 * creation object "#N", the patchers it makes (or is pasted into) and the
 * objects inside them.  Other messages are refused with an error.
 */
#ifndef ZAM_JPATCHER_OLDTEXT_H
#define ZAM_JPATCHER_OLDTEXT_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The "#N vpatcher" constructor: the patcher pasted into when "#PO" names
 * one (and "#PO" is cleared), else a new locked, hidden patcher whose
 * rectangle is left, top, right - left, bottom - top plus the toolbar
 * height, under construction until its "pop" line. */
ZAM_EXPORT void *vpatcher_new(t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom,
                              t_atom_long ignored);
/* A box line: the box, a placeholder (100 by 20 at the line's position,
 * "%s: no such object") when its class makes none, or null. */
ZAM_EXPORT t_object *jpatcher_newinstance(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* Adds the box-line selectors to a class. */
ZAM_EXPORT void jpatcher_registerinternals(t_class *c);
/* "window" linecount n / setfont name [size] / getsize / anything else
 * (to the first view, or kept for the first showing). */
ZAM_EXPORT void jpatcher_window(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* "hidden" selector ...: the message sent to the patcher with the boxes and
 * cords it makes hidden; its result. */
ZAM_EXPORT void *jpatcher_hidden(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* "fasten" source outlet destination inlet x1 y1 ...: a cord with those
 * midpoints (an odd last value is dropped). */
ZAM_EXPORT void jpatcher_fasten(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* Evaluates old text into the patcher; with preventwindow the text's own
 * "#N vpatcher" line reuses the patcher.  0. */
ZAM_EXPORT t_zam_err jpatcher_pastefrombinbuf(t_object *p, void *b, t_atom_long preventwindow);
/* Keeps a message that runs on the patcher when it is first shown. */
ZAM_EXPORT void jpatcher_appendvismessage(t_object *p, t_symbol *s, long argc, t_atom *argv);

/* 1 when the object is a patcher ("jpatcher"), an object box ("newobj"),
 * a "bpatcher"; 0 otherwise and for null. */
ZAM_EXPORT t_atom_long ispatcher(t_object *o);
ZAM_EXPORT t_atom_long isbpatcher(t_object *o);
/* An object box's answer to "understands" the selector; 0 for other
 * objects. */
ZAM_EXPORT short newex_knows(t_object *o, t_symbol *selector);
/* The object's subpatcher number *index or null; *index goes up by one
 * whenever the object has a "subpatcher" method.  Loop from 0 until null. */
ZAM_EXPORT t_object *object_subpatcher(t_object *o, t_atom_long *index, void *arg);
/* Calls fn (patcher, arg) on every patcher of every window and on their
 * subpatchers, each once; a non-zero answer ends that window's walk. */
ZAM_EXPORT void patcher_eachdo(method fn, void *arg);
/* Clears the visited marks of the patchers a window reports. */
ZAM_EXPORT void patcher_cleareachdo(t_object *window, void *ignored);

ZAM_EXTERN_C_END
#endif
