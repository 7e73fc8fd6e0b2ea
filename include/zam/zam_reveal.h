/*
 * Revealing objects in their patchers: finding a patcher view that shows
 * a box (or the object inside one), opening its patcher when asked, and
 * then highlighting the boxes there with a fading tinge or opening the
 * inspector on them.  The console, the inspector's object list, the
 * parameter window, the "zam" object's highlight messages and the patcher
 * window's message bar all come through here.  Main thread only.
 */
#ifndef ZAM_REVEAL_H
#define ZAM_REVEAL_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A view of the patcher that holds a box or an object (null when it
 * belongs to none).  With flag 0 nothing is opened and only a view that
 * exists already is answered; with flag 1 the patcher is opened (its
 * window shown, or a window of its own made for a patcher that only an
 * embedding box shows) and the view brought forward. */
ZAM_EXPORT t_object *object_reveal(t_object *x, t_atom_long flag);

/* Reveals the first item with flag 1 and tinges all of them in the view
 * that results.  Nothing for a null array, a count below 1 or items that
 * belong to no patcher. */
ZAM_EXPORT void object_show(t_atom_long count, t_object **items);

/* The same without opening anything: only a patcher that already has a
 * view gets the tinge. */
ZAM_EXPORT void object_show_ifvisible(t_atom_long count, t_object **items);

/* Reveals the first item with flag 1 and opens the inspector of the view
 * on the boxes of the items (items without a box are left out). */
ZAM_EXPORT void object_inspect(t_atom_long count, t_object **items);

/* Sends the view "tinge" with the items (at most the first 256) and the
 * highlight options scroll, animate and no keep. */
ZAM_EXPORT void object_tinge(t_object *view, t_atom_long count, t_object **items);

#ifdef __cplusplus
}
#endif
#endif
