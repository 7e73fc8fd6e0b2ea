/*
 * Start-up folders, single-file applications and bundle lookups: the
 * program's version word, the loading of every file of the start-up
 * folders "extensions" then "init", the collective that a single-file
 * application carries, the "onecopy" loads that open a patcher file at
 * most once, and the plug-in support-library locator.
 */
#ifndef ZAM_STARTFOLDERS_H
#define ZAM_STARTFOLDERS_H
#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* The version word: major << 8 | minor << 4 | patch, plus 0x4000 in a
 * single-file application; zamversion() returns it. */
ZAM_EXPORT extern short g_zam_version;
/* 1 when the application carries its own collective. */
ZAM_EXPORT extern char g_zam_singleplay;
/* The application's file name. */
ZAM_EXPORT extern char g_zam_appfilename[];

/* Sets g_zam_version from the version text of the bundle that holds the
 * kernel (1120 when there is none). */
ZAM_EXPORT void get_zamversion(void);
/* The version word of a version text such as "5.1.2" (patch numbers of 10
 * or more count as 0); 1120 for a null text. */
ZAM_EXPORT short zamversion_fromtext(const char *text, short single);
/* Loads every file of the named start-up folder. */
ZAM_EXPORT void startup_load(const char *folder);

ZAM_EXPORT void single_filename(char *name);
ZAM_EXPORT short single_check(void);
ZAM_EXPORT void single_open(void);
ZAM_EXPORT short single_checkappforfiles(void);

/* The bundle (a folder path name in a block the caller frees with
 * sysmem_freeptr) that holds the code at address, or null. */
ZAM_EXPORT char *GetCurrentlyExecutingBundleOfFunction(const void *address);
ZAM_EXPORT char *GetCurrentlyExecutingBundle(void);
ZAM_EXPORT short pluginlib_getlocation(char *folder);
ZAM_EXPORT char *pluginlib_find(const char *name);
ZAM_EXPORT void appbuilder_copyextensions(short path);

ZAM_EXPORT void onecopy_init(void);
ZAM_EXPORT void *onecopy_stringload(const char *name);
ZAM_EXPORT void *onecopy_fileload(const char *name, short path);

/* Entries that do nothing. */
ZAM_EXPORT void helpstring(void *x, const char *text);
ZAM_EXPORT void collective_load(const char *name);
ZAM_EXPORT void appbuilder_register(t_symbol *name, method fn);
ZAM_EXPORT void appbuilder_keyword(t_symbol *keyword, const char *text);

/* The status line of a start-up step, for the splash window. */
ZAM_EXPORT void sysabout_post(const char *fmt, ...);

ZAM_EXTERN_C_END
#endif
