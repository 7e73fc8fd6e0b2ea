/*
 * The Watchpoints window: one table of every watchpoint on a patch cord,
 * with its number and state, the sender's class, the patcher, the last
 * message, the message count and the most recent earlier atoms.  Each row
 * has a menu on its number (remove, show the patcher, reset the count,
 * history on or off, clear or open the history) and a menu that sets its
 * action (none, watch, break, both).
 *
 * The window is a locked patcher holding one "tapviewer" box (the table's
 * client, one "tapdisplay" row object per watchpoint), owned by the single
 * "tapcontroller".  Its rectangle is the invisible preference
 * "tapwindow_rect"; its column widths are kept in "tapwindow.zampref" in
 * the preferences folder.  Main thread.
 */
#ifndef ZAM_TAPWINDOW_H
#define ZAM_TAPWINDOW_H
#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* Registers "tapcontroller", "tapviewer" and "tapdisplay" and declares the
 * window's preference (once; the patcher library's start-up calls it). */
ZAM_EXPORT void tapcontroller_initclass(void);
/* Makes the window (first use, or after it was closed) and shows it. */
ZAM_EXPORT void tapcontroller_show(void);
/* Redraws every cell of the open window's table (nothing while closed). */
ZAM_EXPORT void tapcontroller_redraw(void);
/* A row for a new watchpoint in the current table (nothing without one). */
ZAM_EXPORT void tapdisplay_new(t_object *wiretap);

ZAM_EXTERN_C_END
#endif
