/* Bringing the kernel up and down. */
#ifndef ZAM_STARTUP_H
#define ZAM_STARTUP_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Brings every kernel subsystem up in its fixed order, without any window.
 * Returns 0 on success.  A second call does nothing and returns 0. */
ZAM_EXPORT t_zam_err zam_startup(void);
/* Shuts the kernel down in order.  Safe to call when it is not up. */
ZAM_EXPORT void zam_shutdown(void);
/* One main-thread tick: scheduler time, queue elements, redraw queue, heap
 * refills, main-thread schedulers and (unless in overdrive) the clock poll.
 * A tick entered from inside another tick returns at once. */
ZAM_EXPORT void zam_tick(void);
/* After a tick: whether the main tick may sleep.  0: go on ticking at the
 * interval; a positive value: nothing is due for that many milliseconds
 * (the next clock); -1: nothing is due at all.  Meanwhile the work that
 * comes (a clock set, a queue element, a redraw, MIDI input) calls the
 * wake hook (zam/zam_appshell.h).  Main thread. */
ZAM_EXPORT double zam_tick_sleep(void);
/* The main-thread tick counter (starts at 1). */
ZAM_EXPORT t_atom_long serialno(void);
/* Nonzero while the kernel is up. */
ZAM_EXPORT long zam_isup(void);

/* The application's command line as it kept it (null when it keeps none),
 * and 1 when the application keeps no command line at all.  Set by the
 * application before zam_startup; main thread. */
ZAM_EXPORT extern char *g_zamapp_commandline;
ZAM_EXPORT extern char g_zamapp_nocmdline;

ZAM_EXTERN_C_END
#endif
