/*
 * Search lists and file location, the path cache, the object name table and
 * file watching.
 *
 * Search lists.  The kernel keeps ordered lists of folders (path list
 * entries): the search list, the startup, help, default and support lists,
 * and an action list that nothing fills.  A folder occurs at most once in a
 * list; new entries go at the end, so a folder added with its subfolders
 * (a root) comes before them, depth first.  The heads of the search,
 * startup, help and default lists are published as the things of the
 * symbols "__pathlist_search__", "__pathlist_startup__", "__pathlist_help__"
 * and "__pathlist_default__" (each thing is the address of the head
 * pointer).  Lists are changed and walked on the main thread only.
 *
 * Every folder of the search list is watched: when its contents change on
 * disk, the list follows (new subfolders are added, deleted ones dropped)
 * and the path cache reads the folder again.
 *
 * File location.  locatefile_extended finds a file by name in a fixed
 * order: an explicit path name, the open collectives, the default folder,
 * then the path cache (every item of every search folder, found by name
 * without regard to case).  With g_zam_use_slow_but_complete_searching set
 * the whole search list is also scanned.  A search is "exclusive" (open
 * collectives and the support list only) when asked by flag or when
 * g_collective_exclusive is set.  Name buffers handed to the location
 * functions hold PATH_CHAR_MAX (2,048) bytes.
 *
 * Type lists are arrays of four-char file types with a count; a count of 0
 * or less means any type.
 */
#ifndef ZAM_SEARCH_H
#define ZAM_SEARCH_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_filetype.h"
#include "zam_path.h"
ZAM_EXTERN_C_BEGIN

/* ---- Path lists. ---- */

/* One folder of a list. */
typedef struct _pathlink {
    short l_path;              /* the folder */
    short l_root;              /* the folder it was added with (its own ID for a root) */
    short l_stale;             /* used while a folder is read again */
    struct _pathlink *l_next;  /* next entry, null at the end */
    short l_parent;            /* the folder that holds it (0 for a root) */
    short l_recursive;         /* 1 when its subfolders belong to the list */
    t_object *l_watcher;       /* search list only: the folder's watcher */
} t_pathlink;

/* The list heads. */
ZAM_EXPORT extern t_pathlink *g_pathlist_search;
ZAM_EXPORT extern t_pathlink *g_pathlist_startup;
ZAM_EXPORT extern t_pathlink *g_pathlist_help;
ZAM_EXPORT extern t_pathlink *g_pathlist_default;
ZAM_EXPORT extern t_pathlink *g_pathlist_support;
ZAM_EXPORT extern t_pathlink *g_pathlist_action;

/* Settings read by the file search: scan the whole search list after the
 * path cache (off at start); exclusive search (0 at start); the path-cache
 * setting (always 1). */
ZAM_EXPORT extern t_atom_long g_zam_use_slow_but_complete_searching;
ZAM_EXPORT extern char g_collective_exclusive;
ZAM_EXPORT extern t_atom_long g_zam_enablepathcache;

/* Start-up: the "path_watch" object, the support and application folders
 * on the search list, the reserved list symbols.  Runs once, after
 * path_init. */
ZAM_EXPORT void path_initlists(void);

/* Building and editing lists.  Results are 0 for success and -1 for
 * failure unless said. */

/* Adds a folder as a root entry and, when recursive, all its subfolders
 * (not packages, nor folders whose name begins with '.').  Path 0 adds
 * nothing and answers 0; a recursive volume root posts "cannot build search
 * path from root directory" and adds nothing (-1). */
ZAM_EXPORT short path_build(t_pathlink **list, short path, short recursive);
/* A new entry (not linked), or null. */
ZAM_EXPORT t_pathlink *pathlink_new(short path, short root, short parent, short recursive);
/* Frees an entry and its watcher. */
ZAM_EXPORT void pathlink_free(t_pathlink *entry);
/* Appends the entry: 1, or 0 with *existing = the entry already listed for
 * that folder (the new entry is then not linked and still the caller's).
 * Entries appended to the search list get their watcher and enter the path
 * cache. */
ZAM_EXPORT short pathlink_append(t_pathlink **list, t_pathlink *entry, t_pathlink **existing);
/* Appends a new recursive entry for the folder: 1 when it was new, 0 when
 * the folder was listed, -1 on failure. */
ZAM_EXPORT short pathlink_add(t_pathlink **list, const t_pathobject *folder, short root, short parent);
/* path_build on the search list; a nonzero slot also stores the folder in
 * that user search-path slot. */
ZAM_EXPORT short path_addpath(short path, short recursive, short slot);
/* kind 0 startup, 1 search, 3 help (others: nothing); the name must name
 * an existing folder. */
ZAM_EXPORT short path_addnamed(t_atom_long kind, const char *pathname, short recursive);
/* The same from a symbol; kinds 0 and 2 startup, 1 search, 3 help. */
ZAM_EXPORT short path_makefromsymbol(t_atom_long kind, t_symbol *name, short recursive);
/* Appends one folder without subfolders to the search list, rooted at the
 * first search entry (at itself when the list is empty). */
ZAM_EXPORT short path_addsearchpath(short path, short parent);
/* Removes from the search list every entry added with the root folder
 * path (nothing when path is no root). */
ZAM_EXPORT short path_removepath(short path);
ZAM_EXPORT short path_removefromlist(t_pathlink **list, short path);
ZAM_EXPORT short path_removenamed(t_atom_long kind, const char *pathname);
/* Removes one entry; with withchildren also every entry below it. */
ZAM_EXPORT short path_remove(t_pathlink **list, short path, short withchildren);
ZAM_EXPORT short path_removechildren(t_pathlink **list, short path);
/* The default list: a folder (negative ID) with or without its subfolders;
 * other IDs are ignored.  setdefaultlist copies another list. */
ZAM_EXPORT short path_setdefault(short path, short recursive);
ZAM_EXPORT short path_restoredefault(short path);
ZAM_EXPORT short path_setdefaultlist(t_pathlink *list);
/* The first default folder, 0 when the list is empty (any thread). */
ZAM_EXPORT short path_getdefault(void);

/* Reading lists. */

/* *id 0: the first entry's folder; else the one after *id.  0, or -1 at
 * the end or when *id is not listed. */
ZAM_EXPORT short path_getnext(t_pathlink *list, short *id);
ZAM_EXPORT short path_getnextlink(t_pathlink *list, t_pathlink **entry);
ZAM_EXPORT t_atom_long path_listcount(t_pathlink *list);
ZAM_EXPORT short path_inlist(t_pathlink *list, short path);
/* The search entry of a folder, or null. */
ZAM_EXPORT t_pathlink *path_topathlink(short path);
/* A copy of a list (entries without watchers); free it with
 * path_freelist. */
ZAM_EXPORT short path_copylist(t_pathlink *list, t_pathlink **copy);
ZAM_EXPORT void path_freelist(t_pathlink *list);
/* A new handle: each folder's absolute name and a line feed, then a NUL. */
ZAM_EXPORT t_handle path_tobuffer(t_pathlink *list);
/* Posts " %s" with each folder's absolute name. */
ZAM_EXPORT void path_printlist(t_pathlink *list);
/* The first search folder named name (exactly) that is path or lies
 * directly in it; 0, or -1. */
ZAM_EXPORT short path_nameinpath(const char *name, short path, short *found);
/* The first search folder named name. */
ZAM_EXPORT short nameinpath(const char *name, short *found);
/* A search folder named name: under the application folder, the bundle's
 * "Contents/support" folder, the support folder, then anywhere. */
ZAM_EXPORT short path_sysnameinpath(const char *name, short *found);
/* Posts " %s" with the folder path_sysnameinpath finds, or
 * " <no named path>". */
ZAM_EXPORT void path_printnamed(const char *name);

/* ---- Type lists. ---- */

enum {
    TYPELIST_PATCHERS = 1,    /* 'JSON', 'zamb', 'TEXT' */
    TYPELIST_EXTERNALS = 2,   /* 'iLaX', 'iLaF' */
    TYPELIST_COLLECTIVES = 4  /* 'zx@c' */
};
/* Largest number of types typelist_make writes. */
#define TYPELIST_SIZE 6

/* Fills list (TYPELIST_SIZE entries) by flag bits in the order externals,
 * patchers, collectives. */
ZAM_EXPORT void typelist_make(t_fourcc *list, t_atom_long flags, short *count);
/* 1 when count <= 0 or the type is listed. */
ZAM_EXPORT short typelist_included(t_fourcc type, const t_fourcc *list, short count);

/* ---- File location.  0 found, 1 not found (name restored). ---- */

enum {
    LOCATEFILE_NOCOLLECTIVES = 1, /* skip the open collectives */
    LOCATEFILE_EXCLUSIVE = 2,     /* collectives and the support list only */
    LOCATEFILE_NODEFAULT = 4      /* skip the default folder (unless it is a search folder) */
};

ZAM_EXPORT short locatefile_extended(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                     short count);
ZAM_EXPORT short locatefile_extended_flags(char *name, short *outpath, t_fourcc *outtype,
                                           const t_fourcc *typelist, short count, t_atom_long flags);
/* The first entry of a list whose folder holds the name.  An alias is
 * refused unless resolvealias is set (then its target is answered, the
 * target's name in name); a nonzero creator must match a file's creator
 * when it has one; with count > 0 the type must be listed. */
ZAM_EXPORT short path_searchfilelist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                                     const t_fourcc *typelist, t_fourcc creator, short count, short resolvealias);
/* A name without a suffix of the listed types is tried with each suffix of
 * each type, in list and table order; a hit appends the suffix to name. */
ZAM_EXPORT short path_pathlistextendedsearch(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                                             const t_fourcc *typelist, short count);
/* The same in the open collectives; *lowpriority (may be null) tells
 * whether the entry found is marked low-priority. */
ZAM_EXPORT short path_xpcollextendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                           short count, short *lowpriority);
/* A name with separators: resolved directly (relative names against the
 * application folder, "V19" names against the support folder); on success
 * name holds the file's last name. */
ZAM_EXPORT short path_searchpathname(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                     t_fourcc creator, short count);
/* Older entry points. */
ZAM_EXPORT short locatefile(char *name, short *outpath, short *compiled);
ZAM_EXPORT short locatefilelist(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                short count);
ZAM_EXPORT short locatefiletype(char *name, short *outpath, t_fourcc type, t_fourcc creator);
ZAM_EXPORT short locatefile_pathlist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                                     const t_fourcc *typelist, short count);
/* out (PATH_CHAR_MAX bytes) receives the found file's name. */
ZAM_EXPORT short locateanyfile(const char *name, char *out, short *outpath);
ZAM_EXPORT short path_extendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                     short count);
/* Calls fn(name, path) with the name or, when the name lacks a suffix of
 * the listed types and is not in the folder, with the first existing
 * name-plus-suffix; answers fn's result (null when fn or name is null). */
ZAM_EXPORT void *path_apply(method fn, const char *name, short path, const t_fourcc *typelist, short count);
/* url (PATH_CHAR_MAX bytes) = "file://" and the found file's system name,
 * spaces written as "%20"; 0, or 1 when not found (url empty). */
ZAM_EXPORT short path_tourl(const char *name, char *url);
/* The type of a file (folders: the file-type table; collectives: their
 * entry): 0 when known, else -1 with type 0. */
ZAM_EXPORT short getfiletype(const char *name, short path, t_fourcc *type);
/* 0 for 'zamb' (compiled 1) and 'TEXT' (compiled 0) files, else -1. */
ZAM_EXPORT short iszamfile(const char *name, short path, short *compiled);
ZAM_EXPORT short path_getzamfiletype(const char *name, short path, t_fourcc *type);

/* ---- The path cache: every item of every search folder by name. ---- */

typedef struct _pathcache_fast t_pathcache_fast;

/* Start-up: a new cache holding every folder of the search list (an
 * existing cache is reported to the system console and replaced). */
ZAM_EXPORT void path_buildcache(void);
/* The kernel's cache, or null before start-up. */
ZAM_EXPORT t_pathcache_fast *path_getcache(void);
ZAM_EXPORT t_pathcache_fast *pathcache_fast_new(void);
ZAM_EXPORT void pathcache_fast_free(t_pathcache_fast *cache);
ZAM_EXPORT void pathcache_fast_clear(t_pathcache_fast *cache);
/* Number of distinct names. */
ZAM_EXPORT t_atom_long pathcache_fast_getsize(t_pathcache_fast *cache);
/* Adds every item of a folder: 0, the first failing item's error, or -1
 * when the folder cannot be read. */
ZAM_EXPORT t_zam_err pathcache_fast_addfolder(t_pathcache_fast *cache, short path);
ZAM_EXPORT t_zam_err pathcache_fast_addfile(t_pathcache_fast *cache, const char *name, short path, t_fourcc type);
ZAM_EXPORT t_zam_err pathcache_fast_removefolder(t_pathcache_fast *cache, short path);
/* 0 when found, with name = the item's name on disk; else nonzero. */
ZAM_EXPORT t_zam_err pathcache_fast_locatefile(t_pathcache_fast *cache, char *name, short *outpath,
                                               t_fourcc *outtype, const t_fourcc *typelist, short count);

/* The file database: inert in this build (each does nothing and answers
 * 0). */
ZAM_EXPORT t_zam_err pathcache_addfolder(short path);
ZAM_EXPORT t_zam_err pathcache_removefolder(short path);
ZAM_EXPORT t_zam_err pathcache_db_filter(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_db_log(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_dump(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_addobjectmetadata(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_addmetadata(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_exportmetadata(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_importmetadata(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_object_addinternal(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_addvirtual(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_flushorphans(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_reset(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_getprogress(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_object_typed(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_update_metadata_summary(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err pathcache_dumptable(short path, t_symbol *database, t_symbol *table);

/* Conversion routines of the file database. */
/* text (5 bytes) = the four characters, the first from the high byte. */
ZAM_EXPORT void pathcache_getFCC_from_long(t_fourcc code, char *text);
/* The code of the first four characters (missing ones are 0). */
ZAM_EXPORT t_fourcc pathcache_getlong_from_FCC(const char *text);
/* Seconds since 1904 and the text "YYYY-MM-DD hh:mm:ss" (text: at least
 * 32 bytes). */
ZAM_EXPORT void pathcache_datetostring(t_uint32 seconds, char *text);
ZAM_EXPORT t_uint32 pathcache_stringtodate(const char *text);
/* dst (PATH_CHAR_MAX bytes) = the tail of name after stem when name
 * begins with stem, else empty. */
ZAM_EXPORT void pathcache_getsuffix(const char *name, const char *stem, char *dst);
/* In place: spaces, tabs and line feeds trimmed at both ends, double quotes
 * turned into single quotes. */
ZAM_EXPORT void pathcache_stripwhitespace(char *text);
/* dst (size bytes) = text with a '#' written before every '%'; -1 when it
 * does not fit (dst empty). */
ZAM_EXPORT short pathcache_escape(const char *text, char *dst, t_ptr_size size);
/* The result object's "valuebyindex" answer for (row, column) read as a
 * decimal number; 0 when there is none. */
ZAM_EXPORT t_atom_long db_result_long(t_object *result, t_atom_long row, t_atom_long column);

/* ---- The object name table. ---- */

/* Size of the name buffers the lookups write into; longer names are cut. */
#define NAMETAB_NAME_CHARS 256

/* Records that the object name is implemented by the file and documented
 * by the help name (the empty symbol: the file name). */
ZAM_EXPORT void nametab_add(t_symbol *objname, t_symbol *filename, t_symbol *helpname);
/* 1 with dst = the file name, or 0 with dst = the object name. */
ZAM_EXPORT short nametab_filename(char *dst, t_symbol *objname);
/* 1 with dst = the help name, or 0 with dst empty. */
ZAM_EXPORT short nametab_helpname(char *dst, t_symbol *objname);
/* 1 with the first object name of the file; 0 with the file name (suffix
 * removed). */
ZAM_EXPORT short nametab_objectname(const char *filename, t_symbol **objname);
/* The number of object names of the file plus 1. */
ZAM_EXPORT t_atom_long nametab_objectcount(const char *filename);
/* 0 <= i < n: 1 with the i-th object name; else the file name (suffix
 * removed), with 1 when i == n > 0 and 0 otherwise. */
ZAM_EXPORT short nametab_objectname_index(const char *filename, t_atom_long i, t_symbol **objname);
/* Adds the file's object names that are no loaded "box" class as aliases
 * of the class being built; 0. */
ZAM_EXPORT t_zam_err nametab_makealiases(const char *filename);

/* ---- File watching. ---- */

/* A watcher (an object of the "nobox" class "filewatcher") that calls its
 * owner's "filechanged" method (file name, path ID as a long) on the main
 * thread when the file changes; a folder's name (or an empty name) watches
 * that folder and passes an empty name.  Free it with object_free. */
ZAM_EXPORT t_object *filewatcher_new(t_object *owner, short path, const char *name);
ZAM_EXPORT void filewatcher_start(t_object *watcher);
ZAM_EXPORT void filewatcher_stop(t_object *watcher);
/* Makes the owner be told once at the next main-thread queue run. */
ZAM_EXPORT void filewatcher_forceupdate(t_object *watcher);

ZAM_EXTERN_C_END
#endif
