/*
 * Console posting.
 *
 * Every report to the user goes through these functions: plain messages,
 * errors, warnings and internal faults ("bugs"), each optionally attributed
 * to the object that posts it.  Each call formats into a buffer of its own
 * (2,049 bytes: at most 2,047 characters of text, always terminated) and
 * hands the result on as text, never again as a format, so a "%" in the
 * formatted text reaches the console unchanged.  Posting may happen on any
 * thread.
 */
#ifndef ZAM_POST_H
#define ZAM_POST_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Size of the per-call format buffer and the longest text it keeps. */
#define ZAM_POST_BUFSIZE 2049
#define ZAM_POST_MAXTEXT 2047

/* Levels handed to the console sink. */
enum { POST_LEVEL_MESSAGE = 0, POST_LEVEL_ERROR = 1, POST_LEVEL_WARNING = 2, POST_LEVEL_BUG = 3 };
/* The flag word the posting functions always hand to the sink. */
#define POST_SINK_FLAGS 7

/* Preferences: when g_zam_mirrortoconsole is non-zero, every post also
 * writes its text, unchanged, and a line feed to the standard output;
 * g_zam_startupwind (the preference "zamatstartup") says whether the
 * console opens at start-up. */
ZAM_EXPORT extern char g_zam_mirrortoconsole;
ZAM_EXPORT extern char g_zam_startupwind;

/* Level 0 without an object; mirrored when the mirror flag is set. */
ZAM_EXPORT void post(const char *fmt, ...) ZAM_PRINTF(1, 2);
/* object_error without an object; mirrored when the mirror flag is set. */
ZAM_EXPORT void error(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void warn(const char *fmt, ...) ZAM_PRINTF(1, 2);
ZAM_EXPORT void bug(const char *fmt, ...) ZAM_PRINTF(1, 2);
/* Formats and writes the text to the standard output (no line feed added). */
ZAM_EXPORT void cpost(const char *fmt, ...) ZAM_PRINTF(1, 2);

/* The object may be null. */
ZAM_EXPORT void object_post(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
/* Level 1; the text also goes to the error subscribers and the error count
 * grows by one. */
ZAM_EXPORT void object_error(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT void object_warn(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
ZAM_EXPORT void object_bug(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);
/* Error subscribers: every object_error is sent to each subscribed object,
 * newest first, as the message "error" with the poster's console name and a
 * colon (when posted by an object), then the words of the text (at most 256
 * atoms in all), on the thread that posted it, with the output lockout set.
 * An error that a subscriber's output posts is not handed round again.  An
 * object is subscribed once per call; unsubscribing removes the newest
 * subscription and, once it returns, no other thread is handing it an
 * error. */
ZAM_EXPORT void error_subscribe(t_object *x);
ZAM_EXPORT void error_unsubscribe(t_object *x);
/* Shows the error in the window of the object's patcher; an object in no
 * patcher gets an ordinary object_error. */
ZAM_EXPORT void object_error_obtrusive(t_object *x, const char *fmt, ...) ZAM_PRINTF(2, 3);

/* post("%s", text). */
ZAM_EXPORT void poststring(const char *text);
/* Posts the text of one atom (as appendatom writes it), unless empty. */
ZAM_EXPORT void postatom(const t_atom *a);
/* postatom for each of the count atoms. */
ZAM_EXPORT void postatoms(t_atom_long count, const t_atom *av);
/* poststring of "%ld" and of "%f". */
ZAM_EXPORT void postlong(t_atom_long n);
ZAM_EXPORT void postfloat(double f);
/* Posts a line feed. */
ZAM_EXPORT void xsetpost(void);
/* Obsolete: posts a bug report saying so. */
ZAM_EXPORT void post_displayrecent(t_atom_long n);

/* The error count: every object_error (and so every error) adds one. */
ZAM_EXPORT void errorcount_set(t_atom_long count);
ZAM_EXPORT t_atom_long errorcount_get(void);

/* Open the console window; post_mayshow only when g_zam_startupwind is
 * set.  Nothing happens while the program has no console window. */
ZAM_EXPORT void post_shownew(void);
ZAM_EXPORT void post_show(void);
ZAM_EXPORT void post_mayshow(void);

/* post_init does nothing; cpost_init binds the standard-output writer
 * (cpost binds it itself on first use). */
ZAM_EXPORT void post_init(void);
/* Until the console window exists every post is written as a line to the
 * standard error (fd 2, the default).  Given 1, every post is written to
 * the standard output, where cpost writes, for the whole run, the console
 * window's lines too: the program keeps all its console lines in one
 * stream that way (the mirror to the standard output then adds nothing).
 * Any other value counts as 2. */
ZAM_EXPORT void post_setconsolefd(int fd);
ZAM_EXPORT void cpost_init(void);

/* The console's sink: level 0 message, 1 error, 2 warning, 3 internal
 * fault; flags 1 new row, 2 text, 4 end of line, 8 a new row when the
 * object differs from the one whose text is being gathered (the posting
 * functions pass 7: one row per post).  The text is never a format.  Until
 * the console window exists every post is written to the standard error,
 * one line each, and kept in a bounded pre-post list for the console; then
 * it is queued for the console window, which shows it within 200 ms. */
ZAM_EXPORT void object_poststring(t_object *x, long level, long flags, const char *text);

ZAM_EXTERN_C_END
#endif
