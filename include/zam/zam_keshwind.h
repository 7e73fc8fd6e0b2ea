/*
 * Windows inside a host application: "keshwind" (nobox) is the window
 * object of a patcher view made with that window class name.  The host
 * gives it the native window to show the device in through the attribute
 * "windowhandle" (on Linux an X11 window id, stored as the object pointer)
 * and where the device lies in that window's content through
 * "devicerects" (8 longs: the device's origin x, y; the width and height
 * of the view's component; the offset x, y of the part shown; the width
 * and height of the part shown), then sends "vis" and "invis".  While
 * shown, a borderless overlay window inside the host's window covers the
 * shown part, and follows "devicerects" when it changes and every 2 s.
 * A "windowhandle" that names no window of the display is refused at
 * "vis" with a console error.  Main thread.
 */
#ifndef ZAM_KESHWIND_H
#define ZAM_KESHWIND_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The class (once; the patcher library's set-up calls it). */
ZAM_EXPORT void keshwind_initclass(void);

/* The class-level "iterate" (function, user data): fn(assoc, data,
 * keshwind) for every keshwind that has a view, in creation order; the
 * first nonzero answer stops the walk and is returned, else 0. */
typedef t_atom_long (*t_keshwind_iterfn)(t_object *assoc, void *data, t_object *keshwind);

#ifdef __cplusplus
}
#endif
#endif
