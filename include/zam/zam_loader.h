/*
 * Loading plug-in objects.
 *
 * A plug-in object is a class whose code sits in a file of its own: a
 * "name.zxo" bundle, either a folder holding the shared library
 * "name.zxo/Contents/MacOS/name" or a single shared library file with that
 * name.  Loading it runs its exported "main" entry, between c_setup and
 * c_install, so that the class registers itself; "#I" is bound to the
 * class name being installed while "main" runs.  A loaded plug-in stays
 * loaded for the rest of the run.
 *
 * A file that failed to load is not tried again until the main thread's
 * queue next runs, so that many boxes of one broken plug-in report the
 * failure once.  What the dynamic loader reports while a library loads is
 * captured and posted, one indented line each, when the load fails.
 *
 * Loading runs on the main thread.
 */
#ifndef ZAM_LOADER_H
#define ZAM_LOADER_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The entry a plug-in exports under the name "main"; it is handed the
 * loaded library's handle. */
typedef void (*t_external_main)(void *bundle);

/* When set (the default), old code-fragment files are refused; the global
 * object's "disablecfmobjects" message sets it. */
ZAM_EXPORT extern char g_zam_nocfmload;

/* Loads the plug-in file so that its class registers itself: 0 when the
 * code was loaded and its "main" ran, else -1 or a system error code. */
ZAM_EXPORT short external_load(const char *name, short path, t_symbol *classname);
/* Loads a bundle (folder or single library).  image must be null. */
ZAM_EXPORT short external_bundleload(void *image, const char *name, t_symbol *classname, short path);
/* Loads an old code-fragment file: the class-name symbol, or null. */
ZAM_EXPORT t_symbol *external_fragload(void *image, const char *name, t_symbol *classname, short path,
                                       short search);
/* Finds a named code fragment in a file: 0 with offset and length, else
 * -1. */
ZAM_EXPORT short GetFragmentOffsetAndSize(const void *file, const char *name, t_atom_long *offset,
                                          t_atom_long *length);

/* The failure table: 1 when the file failed since the table was last
 * emptied; marking a file queues the emptying of the whole table. */
ZAM_EXPORT short external_loadfailcheck(short path, const char *name);
ZAM_EXPORT void external_loadfailset(short path, const char *name);
ZAM_EXPORT void external_loadfailclear(void);

/* Capture of the error output while a library loads. */
ZAM_EXPORT void install_openredirect(void);
ZAM_EXPORT void install_closeredirect(void);
ZAM_EXPORT void install_postredirect(void);

/* Closes a resource file of a plug-in (none on this system). */
ZAM_EXPORT void external_close(short refnum);

/* "box" class lookups for object creation by name.  auxtable_search
 * instantiates a loaded class (exact name, else without regard to case)
 * with found = 1; auxtable_checkname also loads the class when needed;
 * auxtable_checksym answers the class's name symbol. */
ZAM_EXPORT t_object *auxtable_search(short *found, t_symbol *classname, short argc, t_atom *argv);
ZAM_EXPORT t_object *auxtable_checkname(t_symbol *name, short argc, t_atom *argv);
ZAM_EXPORT t_symbol *auxtable_checksym(t_symbol *classname);

/* Entries kept for old plug-ins. */
ZAM_EXPORT short force_install(void);
ZAM_EXPORT void *resource_install(const char *name);
ZAM_EXPORT void Install(void);
ZAM_EXPORT void newobject_reset(void);
ZAM_EXPORT short IsExternal(t_symbol *classname);
ZAM_EXPORT short external_vol(t_symbol *classname);

ZAM_EXTERN_C_END
#endif
