/*
 * The About box: a small locked patcher window (570 x 486, centred on the
 * first display's work area, without zoom, minimise or resize controls,
 * titled with a single space) showing the application's picture
 * "zam5about.png" in a picture box and a line "Version x" above it.  One
 * "sysabout" object (in "nobox") owns the patcher, answers its window's
 * command-enabling question and builds the patcher again after the window
 * was closed.  The interface command "about" opens it.
 *
 * The application's names, read once at start-up: g_zam_appname is the
 * executable's name from the bundle's Info.plist ("CFBundleExecutable"),
 * or "Zam/Ulk" when the program lies in no bundle or the bundle does not
 * say; plug-ins find it through the symbol "__#appname#__".  Main thread.
 */
#ifndef ZAM_SYSABOUT_H
#define ZAM_SYSABOUT_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Opens the About box (making the class, the object and the patcher as
 * needed) and answers the "sysabout" object. */
ZAM_EXPORT t_object *sysabout_show(void);
ZAM_EXPORT void sysabout_initclass(void);
/* The singleton: a new "sysabout" object with its patcher built. */
ZAM_EXPORT t_object *sysabout_new(void);
/* Frees the object's patcher and forgets the singleton. */
ZAM_EXPORT void sysabout_free(t_object *x);
/* Builds the About patcher for the object (the old one, if any, stays
 * the caller's business) and answers it; null when it can't be made. */
ZAM_EXPORT t_object *sysabout_makepatcher(t_object *x);
/* The version line "Version <short version>" into buffer (256 bytes);
 * the short version comes from the bundle's "CFBundleShortVersionString",
 * else it is this build's version. */
ZAM_EXPORT void sysabout_getversion(char *buffer);
/* The About object's patcher, null when none is open. */
ZAM_EXPORT t_object *sysabout_getpatcher(void);

/* The executable's name, up to 256 bytes. */
ZAM_EXPORT extern char g_zam_appname[];
/* Reads the application's names, once per run. */
ZAM_EXPORT void sysinfo_acquire(void);
/* Binds "__#appname#__" to the name text and answers the symbol. */
ZAM_EXPORT t_symbol *sysinfo_getappname(void);
ZAM_EXPORT void sysinfo_shutdown(void);

ZAM_EXTERN_C_END
#endif
