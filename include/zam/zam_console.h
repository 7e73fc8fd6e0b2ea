/*
 * The console window "Zam": every posted line, from any thread, as a row
 * of a table titled by the posting object and coloured by its level.
 *
 * Posts are queued (at most 10,000 at a time: further lines are dropped
 * until the queue has emptied, and one error then says so) and moved into
 * the table by the main thread at most every 200 ms, 10,000 at most per
 * pass and 128 rows at a time.  The console object "jzamwindow" (nobox)
 * exists from the first show until shutdown; the window's rectangle,
 * font and column widths are kept as preferences ("zamwindow_rect",
 * "zamwindow_fontname", "zamwindow_fontsize") and in "zamwindow.zampref".
 * The table box is "zamviewer" (box), each row a "postrow" (nobox).
 * Main thread, except where a function says otherwise.
 */
#ifndef ZAM_CONSOLE_H
#define ZAM_CONSOLE_H
#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* Shows the console window, making the console on first use; the posts
 * made before it existed become its first rows. */
ZAM_EXPORT void jzamwindow_show(void);
/* Writes the saved column widths and frees the console. */
ZAM_EXPORT void jzamwindow_shutdown(void);
/* Registers "postrow", "zamviewer" and "jzamwindow" and the console's
 * preferences (once). */
ZAM_EXPORT void jzamwindow_initclass(void);
/* Obsolete: both values 0. */
ZAM_EXPORT void post_getpos(short *x, short *y);

/* A new row of the table box (null: the current one) for a line posted by
 * the object (null for none) under the name, at the level; null when there
 * is no table box.  Rows reach the table 128 at a time. */
ZAM_EXPORT void *zamviewer_addrow(t_object *viewer, t_object *object, t_symbol *name, const char *text, long level);
/* Appends a space and the text to the row and redraws it. */
ZAM_EXPORT void zamviewer_appendtorow(t_object *viewer, void *row, const char *text);
/* Hands the rows made so far to the table: when 128 wait, or always with
 * force. */
ZAM_EXPORT void zamviewer_flushrows(t_object *viewer, long force);

/* A row (not yet in any table) for the viewer; "jpatcher" is stored as
 * "patcher". */
ZAM_EXPORT void *postrow_new(t_object *viewer, t_object *object, t_symbol *name, const char *text, long level);
ZAM_EXPORT void postrow_append(void *row, const char *text);
ZAM_EXPORT void postrow_invalidate(void *row);
/* The name a posting object's rows show: its "postname" answer when that
 * is a non-empty symbol, else its class name; the empty symbol for null or
 * for anything that is not a live object.  Any thread. */
ZAM_EXPORT t_symbol *postrow_refname(t_object *object);

ZAM_EXTERN_C_END
#endif
