/*
 * The user's search-path slots and the remote path mirror.
 *
 * User slots.  Numbered records {path name, label, flags} that remember
 * what the global object's "setsearchpath" and "setsearchpath_nonrecursive"
 * messages set (flags bit 0: with subfolders); the File Preferences window
 * shows them.  Empty names and labels are the symbol "<none>".  Slots count
 * from 1; the array is made on first use with 16 slots and grows on
 * demand.  Besides the slots there are the help path name (kind 3) and the
 * startup path name (kind 0).  These records only remember: the search
 * lists of zam_search.h are what the search uses.  Main thread only.
 *
 * Global object messages handled here: "setsearchpath" [slot] [name]
 * [label], "setsearchpath_nonrecursive" (the same without subfolders),
 * "sethelppath" [name], "setactionpath" (nothing), "pathtest" name,
 * "sendapppath" receiver.  A name that names no existing folder adds and
 * stores nothing and is reported on the console.
 *
 * The remote path mirror (class "remotezampathsync", namespace "nobox")
 * keeps this process's search list in step with a peer process's over the
 * remote-object protocol (zam_remote.h): each root folder added to or
 * about to be removed from the search list here is announced to the peer's
 * mirror object (named by the first creation argument, attribute
 * "remoteobjid"), and the peer's "addpath", "addpaths" and "removepath"
 * calls are applied here without being announced back.  The peer finds
 * this mirror under its "localobjid" attribute.  The latest mirror made is
 * the one announcing; freeing it stops the announcements.  The remote
 * protocol accepts peers only over this user's local socket (see
 * zam_remote.h), so no other user's process can add a folder.
 */
#ifndef ZAM_SEARCHPREFS_H
#define ZAM_SEARCHPREFS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Kinds of the records. */
enum { PATHPREF_STARTUP = 0, PATHPREF_SEARCH = 1, PATHPREF_HELP = 3 };

/* Stores a name (conformed and interned unless it is "<none>"): kind 1 in
 * the slot chosen by path_expandsearchnames(slot) with the label and
 * flags, kind 3 as the help path name, kind 0 as the startup path name.
 * 0, or -1 when the name cannot be conformed (nothing stored). */
ZAM_EXPORT short path_setprefstring(short kind, short slot, t_symbol *name, short flags, t_symbol *label);
/* Picks a slot, making or growing the array: on first use 16 slots (or
 * slot when larger; 0 or less picks slot 1); later a negative slot picks
 * the first slot whose name is "<none>" (when none is free the array grows
 * by 10 and the last new slot is picked), 0 picks slot 1 and a slot beyond
 * the array grows it to that many.  The slot number. */
ZAM_EXPORT short path_expandsearchnames(short slot);
/* Kind 1: the slot's name (slot clamped to the array); kind 3 the help
 * path name; kind 0 "zam-startup".  A name other than "<none>" is
 * conformed and interned ("path_getprefstring: path_nameconform" on
 * failure, result -1).  1 when the answer is "<none>" (except an empty
 * user slot, which answers "<none>" with 0), else 0. */
ZAM_EXPORT short path_getprefstring(short kind, short slot, t_symbol **name);
/* The slot's label and flags (slot clamped); 0, or -1 for another kind or
 * a null output. */
ZAM_EXPORT short path_getpreflabel(short kind, short slot, t_symbol **label);
ZAM_EXPORT short path_getprefflags(short kind, short slot, short *flags);
/* Kind 1: one more than the last slot whose name or label is in use (1
 * when none); other kinds 1. */
ZAM_EXPORT short path_getprefsize(short kind);

/* ---- The remote path mirror. ---- */

/* Announces a root folder of the search list to the peer: "addpath" (with
 * the recursive flag) or, with remove set, "removepath" (with 0).  Nothing
 * while the mirror applies the peer's own change, nor when the peer cannot
 * be reached. */
ZAM_EXPORT void remotezampathsync_handlenotify(t_object *mirror, short path, short recursive, short remove);

ZAM_EXTERN_C_END
#endif
