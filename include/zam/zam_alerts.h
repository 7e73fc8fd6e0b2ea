/*
 * Alerts: warnings, yes/no/cancel questions, the save question of a window
 * and standard alerts with an explanation.  They are modal on the main
 * thread; a warning raised on another thread (the timer task, the
 * scheduler) is kept and shown by the main thread.  Without a display, or
 * off the main thread of a toolkit loop, no alert can be shown: a warning
 * then goes to the console as an error and the questions answer 0.
 * (ouchstring itself is declared in zam_message.h.)
 */
#ifndef ZAM_ALERTS_H
#define ZAM_ALERTS_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One-shot: the next advise has no Cancel button. */
ZAM_EXPORT extern char g_zam_advise_nocancel;
/* The object the scheduler found involved in the last stack overflow. */
ZAM_EXPORT extern t_object *g_zam_overflow_owner;

/* "Out of memory", "Not enough memory to open %s", "... to write %s". */
ZAM_EXPORT void memouch(void);
ZAM_EXPORT void memloadouch(const char *name);
ZAM_EXPORT void memwriteouch(const char *name);
/* Posts "%s: read failed" (no alert). */
ZAM_EXPORT void readerror(const char *name);
/* The stack-overflow alert; lets outlets send again. */
ZAM_EXPORT void stackouch(void);
/* Yes/no/cancel question: 1 yes, 2 no, 3 cancel (0: no alert shown). */
ZAM_EXPORT short advise(const char *fmt, ...) ZAM_PRINTF(1, 2);
/* The next advise without Cancel. */
ZAM_EXPORT void wind_nocancel(void);
/* The save question of a window: 1 Save, 2 Don't Save, 3 Cancel (0: no
 * alert shown).  Ctrl-S, Ctrl-D and Ctrl-C or Ctrl-period choose.  Pass
 * "%s" and the text: a file name is never a format. */
ZAM_EXPORT short wind_advise(t_object *owner, const char *fmt, ...) ZAM_PRINTF(2, 3);
/* Standard alert: 1 default, 2 cancel (when canceltext is not null; empty:
 * the usual "Cancel"), 3 other (when othertext is not empty); 0 when
 * message is null or no alert can be shown. */
ZAM_EXPORT short advise_explain(const char *message, const char *explanation, const char *defaulttext,
                                const char *canceltext, const char *othertext);
/* The pending warning of another thread: kept (a second one while one is
 * pending goes to the console) and shown by the main thread. */
ZAM_EXPORT void warn_defer(const char *text);
ZAM_EXPORT void warn_exec(void);

#ifdef __cplusplus
}
#endif
#endif
