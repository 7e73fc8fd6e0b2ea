/*
 * The application's one tooltip window and its tracking: while tracking,
 * a tooltip stays up as the mouse moves or clicks and follows the
 * component it is shown for.  Each function does nothing and answers 0
 * while the window does not exist.  Main thread.
 */
#ifndef ZAM_TOOLTIPWINDOW_H
#define ZAM_TOOLTIPWINDOW_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the shared tooltip window (on the desktop, shown after the mouse
 * rests 700 ms over a component with a tooltip); once. */
ZAM_EXPORT void patcherview_tooltipwindow_startup(void);
/* Deletes it (before the toolkit shuts down). */
ZAM_EXPORT void patcherview_tooltipwindow_shutdown(void);
/* Hides the window if shown and starts tracking; answers 1. */
ZAM_EXPORT t_atom_long patcherview_start_tooltip_tracking(void);
/* Tracking on (nonzero) or off, the window left as it is; answers 1. */
ZAM_EXPORT t_atom_long patcherview_set_tooltip_tracking(t_atom_long on);
/* 1 while tracking, else 0. */
ZAM_EXPORT t_atom_long patcherview_get_tooltip_tracking(void);
/* Hides the window if shown and stops tracking; answers 1. */
ZAM_EXPORT t_atom_long patcherview_stop_tooltip_tracking(void);
/* Shows the tooltip of a toolkit component (a juce::Component) at once,
 * at the mouse; answers 1. */
ZAM_EXPORT t_atom_long patcherview_track_tooltip_for_component(void *component);
/* The same for the component of a box in a patcher view; 0 when the box
 * has no component there. */
ZAM_EXPORT t_atom_long patcherview_track_tooltip(t_object *view, t_object *box);

#ifdef __cplusplus
}
#endif
#endif
