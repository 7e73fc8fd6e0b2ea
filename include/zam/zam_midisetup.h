/*
 * The MIDI Setup window: one table of every MIDI input and output port the
 * drivers made, where each port is switched on or off and given a letter
 * (abbreviation) and a channel offset.  Edits go straight into the port
 * records, which the MIDI system reads as it routes.
 *
 * The window is a locked patcher holding one "deviceviewer" box (the table's
 * client, one "devdisplay" row object per port), owned by the single
 * "midisetup" controller.  It exists at most once and reopens where it was
 * closed.  Main thread, except deviceviewer_addinputdevice,
 * deviceviewer_addoutputdevice and deviceviewer_removeport, which the MIDI
 * system may call from any thread.
 */
#ifndef ZAM_MIDISETUP_H
#define ZAM_MIDISETUP_H
#include "zam_types.h"
#include "zam_sched.h"

ZAM_EXTERN_C_BEGIN

/* Makes the classes (first use) and the window (first use, or after it was
 * closed), and brings the window to the front. */
ZAM_EXPORT void midisetup_show(void);
/* Redraws the table when the window exists (after the MIDI system set every
 * port's abbreviation and offset itself). */
ZAM_EXPORT void midisetup_invalidate(void);
/* Registers "devdisplay", "deviceviewer" and "midisetup" (once). */
ZAM_EXPORT void midisetup_initclass(void);

/* A row for the port in the viewer (null: the current viewer; nothing
 * without one).  Called on another thread, the row is added on the main
 * thread soon after, unless the port has gone by then. */
ZAM_EXPORT void deviceviewer_addinputdevice(t_midiportinfo *port, t_object *viewer);
ZAM_EXPORT void deviceviewer_addoutputdevice(t_midiportinfo *port, t_object *viewer);
/* Takes the row out of the viewer's table and list and frees it. */
ZAM_EXPORT void deviceviewer_notify_freed(t_object *viewer, t_object *row);
/* The MIDI system is about to free the port's record: no row reads it
 * again, and its rows leave the table (on the main thread, soon after when
 * called on another). */
ZAM_EXPORT void deviceviewer_removeport(t_midiportinfo *port);

ZAM_EXTERN_C_END
#endif
