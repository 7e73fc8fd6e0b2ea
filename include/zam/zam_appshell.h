/* The hooks through which the application (the toolkit layer) takes part
 * in the kernel: quitting, the main-thread event timer and nested runs of
 * the event loop. */
#ifndef ZAM_APPSHELL_H
#define ZAM_APPSHELL_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Set once the quit sequence has decided to quit. */
ZAM_EXPORT extern char g_zam_quit;
/* The quit sequence: closes every window (dirty ones ask to save) and,
 * unless one refuses, runs the application's quit request.  Main thread
 * ("quit" and "quitnow" defer it there from any other thread). */
ZAM_EXPORT void wind_quit(void);
/* Marks the patcher of a window's owner (its "patcher" attribute) clean;
 * 0.  wind_allclean does it for every window ("zam" message "clean"). */
ZAM_EXPORT t_atom_long wind_clean(t_object *owner);
ZAM_EXPORT void wind_allclean(void);
/* The application's quit request, run by the quit sequence.  Null (the
 * default): nothing. */
ZAM_EXPORT void zamobject_setquithook(void (*fn)(void));

/* Makes the "zamapplication" class and object, attaches it to the "zam"
 * object and installs the event timer.  Once only; after zamobject_init. */
ZAM_EXPORT void zamapplication_init(void);
/* Installs the event timer again with the current interval (at most 0
 * counts as 1), and removes it.  app may be null for the one object. */
ZAM_EXPORT void zamapplication_setupeventtimer(t_object *app);
ZAM_EXPORT void zamapplication_destroyeventtimer(t_object *app);
/* The application's event timer: called with the interval in ms (at least
 * 1) to (re)install the timer, which first fires after 1 ms and then every
 * interval running zam_tick, and with 0 to remove it. */
ZAM_EXPORT void zamapplication_seteventtimerhook(void (*fn)(t_atom_long ms));
/* Dispatches one toolkit message for a nested run; non-zero when a message
 * was dispatched.  Without a hook a nested run returns at once. */
ZAM_EXPORT void zamapplication_setdispatchhook(t_atom_long (*fn)(void));
/* Quits the application (the toolkit's quit); used by "quit" with a
 * non-zero flag outside any nested run. */
ZAM_EXPORT void zamapplication_setquithook(void (*fn)(void));
/* Installs the function that wakes the main tick (any thread; it must
 * neither block nor allocate: the application writes to a descriptor its
 * event loop watches). */
ZAM_EXPORT void zamapplication_setwakehook(void (*fn)(void));
/* The nested-run depth. */
ZAM_EXPORT t_atom_long zamapplication_depth(void);

ZAM_EXTERN_C_END
#endif
