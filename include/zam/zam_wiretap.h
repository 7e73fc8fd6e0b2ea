/*
 * Watchpoints on patch cords.
 *
 * A watchpoint (class "wiretap", "nobox") sits on one cord's connection,
 * from the cord's kernel outlet to its receiving inlet (the target: the
 * destination object itself for its leftmost inlet).  Its flags (1 watch,
 * 2 break) are also the flag word of that connection: with 1 set the
 * runtime hands every message that passes to the watchpoint ("monitor"),
 * which records the last message, a message count and a ring of recent
 * atoms (class "history", 2,048 atoms); with 2 set the message debugger
 * stops at the cord while tracing is on.  The cord owns its watchpoint
 * ("addwiretap", "removewiretap").
 *
 * Watchpoints are numbered 1 to 1,000 (the lowest free number, or a free
 * preferred one; 0 when all are taken, shared by every extra one) and kept
 * in one process-wide list sorted by number.  Each is registered under a
 * unique name in "nobox", so observers can attach to it; it notifies
 * "attr_modified" with its "lastmessage" attribute for every message seen
 * (on the sending thread), "attr_modified" with "flags" when re-flagged,
 * and "free" when freed.
 *
 * Threads: "monitor" runs on whatever thread sends (the scheduler thread
 * too).  It records under a small lock of its own, held only to copy the
 * message (the last-message storage is made with the watchpoint and never
 * grows: a longer message keeps its first WIRETAP_LASTMESSAGE_MAX atoms and
 * its full length).  Every reader below copies under the same lock, so any
 * thread may read; everything else (making, freeing, re-flagging, the list)
 * is main thread only.
 */
#ifndef ZAM_WIRETAP_H
#define ZAM_WIRETAP_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

enum { WIRETAP_FLAG_WATCH = 1, WIRETAP_FLAG_BREAK = 2 };
enum {
    WIRETAP_MAXID = 1000,           /* numbers run from 1 to this */
    WIRETAP_LASTMESSAGE_MAX = 256,  /* atoms kept of the last message */
    HISTORY_DEFAULT_SIZE = 2048     /* slots of a ring asked with 0 or less */
};

/* ---- Classes ---- */

/* Sets up "wiretap" and "history" (once; jpatcher_api_init calls it). */
ZAM_EXPORT void wiretap_initclass(void);

/* ---- Making and freeing (main thread) ---- */

/* A watchpoint on the connection from outlet to target (either may be null
 * for a cord that is not plugged in): takes a number (the preferred id when
 * it is free), installs itself as the connection's monitor under "monitor"
 * with the flags, registers, joins the list and tells the listener's
 * "added".  Null when it cannot be made. */
ZAM_EXPORT t_object *wiretap_new(void *outlet, t_object *source, t_object *destination, void *target,
                                 t_object *patcher, t_object *line, t_atom_long id, t_atom_long flags);
/* The class's free method (object_free calls it; do not call it yourself):
 * takes the monitor off, releases the number, leaves the list and frees the
 * last message and the ring.  Deferred calls owned by the watchpoint are
 * dropped with it. */
ZAM_EXPORT void wiretap_free(t_object *w);
/* Takes the monitor off the connection (the cord calls this before freeing
 * the watchpoint). */
ZAM_EXPORT void wiretap_remove(t_object *w);
/* Installs the monitor again with the new flags, stores them, notifies
 * "attr_modified" with "flags" and tells the cord to redraw. */
ZAM_EXPORT void wiretap_setflags(t_object *w, t_atom_long flags);
/* Later, on the redraw queue, sends "removewiretap" to the watchpoint's
 * cord (which frees the watchpoint).  Nothing happens when the watchpoint
 * is freed first.  For menus that remove the watchpoint whose row they
 * belong to. */
ZAM_EXPORT void wiretap_removelater(t_object *w);

/* ---- Numbering and the list (main thread) ---- */

/* Takes a number: the preferred one when it is from 1 to WIRETAP_MAXID and
 * free, else the lowest free one, else 0. */
ZAM_EXPORT t_atom_long wiretap_newid(t_atom_long preferred);
/* Frees a number; 0 and numbers out of range are ignored. */
ZAM_EXPORT void wiretap_freeid(t_atom_long id);
/* The number of watchpoints. */
ZAM_EXPORT t_atom_long wiretap_count(void);
/* The index-th watchpoint, by number ascending; null past the end. */
ZAM_EXPORT t_object *wiretap_getindex(t_atom_long index);
/* Tells every watchpoint's cord to redraw, then the listener's "redraw"
 * (the Watchpoints window's list).  The runtime calls it when tracing is
 * switched. */
ZAM_EXPORT void wiretap_redraw(void);
/* Removes every watchpoint that a cord owns, through the cord (the "zam"
 * object's "removeallwiretaps", the Remove All Watchpoints command). */
ZAM_EXPORT void wiretap_removeall(void);

/* What the Watchpoints window hears of the list: "added" after a
 * watchpoint is made (from wiretap_new, main thread), "redraw" from
 * wiretap_redraw.  Either may be null.  The table is the caller's and must
 * outlive its use; null stops the calls.  The watchpoint's own
 * notifications ("attr_modified", "free") come by attaching to it. */
typedef struct _wiretap_listener {
    void (*added)(t_object *w);
    void (*redraw)(void);
} t_wiretap_listener;
ZAM_EXPORT void wiretap_setlistener(const t_wiretap_listener *listener);

/* ---- One watchpoint (any thread for the readers) ---- */

/* Its number (attribute "id"); 0 for a null or foreign object. */
ZAM_EXPORT t_atom_long wiretap_get_id(t_object *w);
/* Its flags (attribute "flags"). */
ZAM_EXPORT t_atom_long wiretap_get_flags(t_object *w);
/* Sets the attribute "flags" (wiretap_setflags). */
ZAM_EXPORT void wiretap_set_flags(t_object *w, t_atom_long flags);
/* The class name of the cord's source object (the empty symbol without
 * one), the patcher, the cord, the source and destination objects. */
ZAM_EXPORT t_symbol *wiretap_get_senderclass(t_object *w);
ZAM_EXPORT t_object *wiretap_get_patcher(t_object *w);
ZAM_EXPORT t_object *wiretap_get_patchline(t_object *w);
ZAM_EXPORT t_object *wiretap_get_source(t_object *w);
ZAM_EXPORT t_object *wiretap_get_destination(t_object *w);
/* Messages seen since it was made or the count was reset. */
ZAM_EXPORT t_atom_long wiretap_get_count(t_object *w);
/* Sets the count to 0; the last message and the ring stay. */
ZAM_EXPORT void wiretap_resetcount(t_object *w);
/* Copies at most maxcount atoms of the last message into atoms (which may
 * be null with maxcount 0) and answers the message's length in atoms (0:
 * none seen yet).  The length may exceed WIRETAP_LASTMESSAGE_MAX; only that
 * many atoms are kept.  The attribute "lastmessage" answers the same atoms
 * as a new array. */
ZAM_EXPORT t_atom_long wiretap_getlastmessage(t_object *w, t_atom_long maxcount, t_atom *atoms);
/* The last message as text, into an output text pair as atom_gettext's
 * (flag 1); " ..." is added when atoms were cut off.  An empty text when
 * no message was seen. */
ZAM_EXPORT t_zam_err wiretap_getlastmessagetext(t_object *w, t_atom_long *textsize, char **text);
/* The ring of recent atoms (owned by the watchpoint; the history_...
 * functions read it from any thread). */
ZAM_EXPORT t_object *wiretap_get_history(t_object *w);
/* 1 (at creation) while messages are appended to the ring. */
ZAM_EXPORT t_atom_long wiretap_get_historyon(t_object *w);
ZAM_EXPORT void wiretap_set_historyon(t_object *w, t_atom_long on);

/* ---- The ring of atoms ("history") ---- */

/* A ring of size slots (HISTORY_DEFAULT_SIZE for 0 or less). */
ZAM_EXPORT t_object *history_new(t_atom_long size);
/* The class's free method (object_free calls it). */
ZAM_EXPORT void history_free(t_object *h);
/* Appends each atom; once full, each overwrites the oldest. */
ZAM_EXPORT void history_append(t_object *h, t_atom_long count, const t_atom *atoms);
/* The index-th atom, oldest first: 0, or -1 outside 0 .. count - 1. */
ZAM_EXPORT t_atom_long history_getatom(t_object *h, t_atom_long index, t_atom *out);
ZAM_EXPORT t_atom_long history_getcount(t_object *h);
ZAM_EXPORT t_atom_long history_getcapacity(t_object *h);
/* Empties the ring. */
ZAM_EXPORT void history_clear(t_object *h);
/* The atoms before the most recent one, newest first: at most n of them (3
 * for 0, never more than 16), as text in the caller's buffer of textsize
 * bytes; an empty text with fewer than 2 atoms stored. */
ZAM_EXPORT void history_textrecent(t_object *h, t_atom_long n, t_atom_long textsize, char *text);
/* All stored atoms, oldest first, as one new text (atom_gettext with the
 * flags); *size gets its size.  The caller frees *text with sysmem_freeptr. */
ZAM_EXPORT t_zam_err history_totext(t_object *h, t_atom_long flags, t_atom_long *size, char **text);
/* Opens the ring's text in a new text editor window titled "Wiretap
 * History (<sender class>)"; the editor, or null when the ring is empty or
 * no window can be made (main thread). */
ZAM_EXPORT t_object *history_open(t_object *h, t_symbol *senderclass);

ZAM_EXTERN_C_END
#endif
