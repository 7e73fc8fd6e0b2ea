/*
 * The File Preferences window: the user's search-path slots (see
 * zam_searchprefs.h) as a table with one row per slot, numbered from 1 up
 * to the last slot in use (at least one row), each with its label, its
 * folder and its subfolders flag.  In it the user adds empty slots, edits a
 * slot's label and folder, switches its subfolders flag, takes a slot's
 * folder off the search path, lists the whole search path in a text window
 * and shows a slot's folder in the desktop's file browser.  Slots 1 and 2
 * are read-only here (their label and folder; the subfolders flag stays
 * editable).
 *
 * The window is a locked patcher titled "File Preferences" holding one
 * table box of the class "fpviewer" (namespace "box"); a "filepreferences"
 * object (namespace "nobox", at most one) owns it and answers its commands
 * "addpath", "removepath" (a selected slot that is not read-only),
 * "listpaths" and "revealinfinder" (a selected slot), which its toolbar
 * "filepreferenceswindow" and the menus send.  The global object's
 * "filepreferences" message opens it.  A closed window leaves its
 * rectangle for the next one (200 100 585 380 at first).
 *
 * A folder typed into a slot is added to the search path first: when it
 * names no folder, nothing changes and the console says so.  An empty text
 * clears the slot's folder.  Main thread only.
 */
#ifndef ZAM_FILEPREFS_H
#define ZAM_FILEPREFS_H

#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* Opens the window, or brings it to the front, and shows the current
 * slots. */
ZAM_EXPORT void filepreferences_show(void);
/* Shows the current slots when the window is open; the slot store calls it
 * after a slot other than the first is stored (both arguments unused). */
ZAM_EXPORT void filepreferences_update(void *ignored, t_symbol *label);
/* Frees the window's object and its window (at quit). */
ZAM_EXPORT void filepreferences_shutdown(void);
/* Sets up the classes "filepreferences" and "fpviewer" (once). */
ZAM_EXPORT void filepreferences_initclass(void);
/* Remembers the rectangle of the view as the next window's (each value
 * rounded to a 32-bit float); the view calls it when it hides. */
ZAM_EXPORT void filepreferences_patcherview_invis(t_object *instance, t_object *view);

/* ---- The slots of the user search path (numbered from 1). ---- */

/* The label, the folder ("<none>" when empty) and the flags (bit 0:
 * subfolders) of a slot; 0, or -1 for a slot below 1 or a null output. */
ZAM_EXPORT short pathslot_getname(short slot, t_symbol **label);
ZAM_EXPORT short pathslot_getpath(short slot, t_symbol **path);
ZAM_EXPORT short pathslot_getflags(short slot, short *flags);
/* Store the label, or the flags, with the slot's other values; 0 or -1. */
ZAM_EXPORT short pathslot_setname(short slot, t_symbol *label);
ZAM_EXPORT short pathslot_setflags(short slot, short flags);
/* Stores a folder ("<none>" or the empty symbol: none) with the slot's
 * flags and label.  When the folder changes, the new one is added to the
 * search path (with subfolders when bit 0 of the flags is set) and the old
 * one removed.  A new folder that cannot be added changes nothing: the
 * console says "File Preferences: NAME: no such folder" and the answer is
 * -1. */
ZAM_EXPORT short pathslot_setpath(short slot, t_symbol *path);
/* True for the slots 1 and 2. */
ZAM_EXPORT short pathslot_isreadonly(short slot);

ZAM_EXTERN_C_END

#endif
