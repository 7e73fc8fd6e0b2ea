/*
 * Collectives: one file (type 'zx@c', suffix ".zxf") that carries many
 * files, and the open collectives that act as read-only folders.
 *
 * File format.  Every part of the file is a chunk: a four-char type, a
 * 32-bit size counting the whole chunk with its 8-byte head, then the data;
 * all numbers are big-endian.  At 0 the header chunk 'zx@c' (size 16) holds
 * the directory's position as a 64-bit number; the entries' bytes follow,
 * one after another; at the directory position the 'dlst' chunk holds one
 * 'dire' chunk per entry, whose sub-chunks carry the entry's fields.
 *
 * Open collectives.  A collective opened from a file (or made over a file
 * handle or around a block of memory) gets a volume ID from 10 upward: the
 * path ID under which the file search, file opening and plug-in loading
 * reach its entries by name (names compare without regard to case).  A
 * collective lives as long as something references it: its open entry
 * files and the patchers opened from it.  One made in memory is released
 * 60 seconds after its last reference goes.
 *
 * Reading a directory refuses damaged input: chunk sizes that do not
 * advance or point past their parent or the file, entry data outside the
 * file, and entry names that are "." or "..", hold a "/" (other than the
 * part names of a plug-in bundle) or hold a control character.
 *
 * Everything here runs on the main thread.
 */
#ifndef ZAM_COLLECTIVE_H
#define ZAM_COLLECTIVE_H
#include "zam_types.h"
#include "zam_sysmem.h"
#include "zam_atom.h"
#include "zam_filehandle.h"
#include "zam_path.h"
#include "zam_filetype.h"
ZAM_EXTERN_C_BEGIN

typedef struct _xpcoll t_xpcoll;
typedef struct _xpcentry t_xpcentry;

/* Entry flags. */
enum {
    XPCENTRY_FLAG_OPENONLOAD = 0x01,  /* a patcher opened when the collective loads */
    XPCENTRY_FLAG_RESOURCE = 0x02,    /* one resource: never found by name */
    XPCENTRY_FLAG_RESFORK = 0x04,     /* listed from an old resource-fork collective */
    XPCENTRY_FLAG_MAIN = 0x10,        /* the main patcher: found by a lookup without a name */
    XPCENTRY_FLAG_LOWPRIORITY = 0x20  /* files on disk take precedence */
};

/* The file path ID of a collective over a memory file. */
#define XPCOLL_MEMORY_PATH 0x7fff

/* ---- Writing. ---- */

/* Creates the file (type 'zx@c') and starts a collective in it; 0, or -1
 * after "%s: can't create file error %d". */
ZAM_EXPORT t_zam_err xpcoll_beginwrite(const char *name, short path, t_xpcoll **out);
/* Starts a collective in an open file handle (cut to length 0); name may be
 * null.  The collective has volume ID 0: it is never searched. */
ZAM_EXPORT t_zam_err xpcoll_beginwritetofilehandle(const char *name, short path, t_filehandle fh, t_xpcoll **out);
/* Adds a file by type: 'iLaX' a plug-in bundle (and its ".zxe" companion),
 * 'rsrc' a file's resources, anything else the file's bytes. */
ZAM_EXPORT t_zam_err xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path,
                                    t_fourcc type, t_uint32 moddate, t_atom_long flags);
/* Adds a handle's contents; with a resource type the entry holds one
 * resource (flag 0x02 added).  The new entry, or null. */
ZAM_EXPORT t_xpcentry *xpcoll_addhandle(t_xpcoll *x, t_handle h, const char *entryname, t_fourcc type,
                                        t_fourcc rsrctype, t_atom_long rsrcid, t_atom_long flags,
                                        t_uint32 moddate);
/* Adds an open file's contents from its position to its end. */
ZAM_EXPORT t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *entryname, t_filehandle fh, t_fourcc type,
                                            t_uint32 moddate, t_atom_long flags);
/* Files here carry no resource forks: posts "can't open %s" and adds
 * nothing (-1). */
ZAM_EXPORT t_zam_err xpcoll_addresfile(t_xpcoll *x, const char *filename, short path, t_fourcc type,
                                       t_uint32 moddate);
/* Adds a plug-in bundle: a placeholder entry named by the bundle, then its
 * parts "<base>/executable", "<base>/plist", "<base>/resource" and
 * "<base>/resfile/<name>". */
ZAM_EXPORT t_zam_err xpcoll_addmachoextern(t_xpcoll *x, const char *bundlename, short path, t_uint32 moddate,
                                           t_atom_long flags);
ZAM_EXPORT void xpcoll_addmachoresources(t_xpcoll *x, const char *bundlename, const char *basename, short path,
                                         t_uint32 moddate, t_atom_long flags);
ZAM_EXPORT t_zam_err xpcoll_addwinexternformac(t_xpcoll *x, const char *bundlename, t_atom_long flags);
/* Copies one entry (or every entry) into a collective being written. */
ZAM_EXPORT t_zam_err xpcoll_copyentry(t_xpcentry *e, t_xpcoll *dest);
ZAM_EXPORT t_zam_err xpcoll_duplicate(t_xpcoll *x, t_xpcoll *dest);
/* Writes the directory and closes the file; 0 or the first write error. */
ZAM_EXPORT t_zam_err xpcoll_endwrite(t_xpcoll *x);

/* ---- Reading. ---- */

/* Fills the entry list from the directory; 0 or an error code. */
ZAM_EXPORT t_zam_err xpcoll_loaddirectory(t_xpcoll *x);
/* The directory's position from the header chunk. */
ZAM_EXPORT t_zam_err xpcoll_readheader(t_xpcoll *x, t_uint32 *dirpos);
/* When set, reading a directory prints every entry to standard output. */
ZAM_EXPORT void xpcoll_setdebug(t_atom_long flag);

/* ---- Opening and making. ---- */

typedef void (*t_xpcoll_clientfn)(void *arg, t_xpcoll *x, t_object *made);

ZAM_EXPORT void xpcoll_init(void);
/* Opens a 'zx@c' file; with load set, loads it (which releases it again
 * when nothing it opened keeps it).  The collective, or null when it did
 * not open or its load released it. */
ZAM_EXPORT t_xpcoll *xpcoll_open(const char *name, short path, t_fourcc type, short load, short argc,
                                 t_atom *argv);
/* A collective over an open memory file ('zx@c', 'zamc' or 'zxfr': its
 * directory; any other type: one entry holding the whole file). */
ZAM_EXPORT t_xpcoll *xpcoll_opensysfile(const char *name, t_fourcc type, t_filehandle fh, short load, short argc,
                                        t_atom *argv);
/* The open collective holding an entry of that name, else (with data and
 * open flags) a new collective in memory holding the data under that name. */
ZAM_EXPORT t_xpcoll *xpcoll_fromnameddata(t_handle data, t_atom_long openflags, const char *name);
ZAM_EXPORT t_xpcoll *xpcoll_new(t_symbol *name, short filepath, t_filehandle fh, short volid);
ZAM_EXPORT short xpcoll_newvolid(void);
ZAM_EXPORT t_xpcoll *xpcoll_newfile(t_symbol *name, short path, short perm);
/* Resource forks do not exist here: always null. */
ZAM_EXPORT t_xpcoll *xpcoll_newresfile(t_symbol *name, short path);
ZAM_EXPORT void xpcoll_load(t_xpcoll *x, short argc, t_atom *argv);
ZAM_EXPORT void xpcoll_setclientcallback(t_xpcoll *x, void *arg, t_xpcoll_clientfn fn);
ZAM_EXPORT short xpcoll_getvol(t_xpcoll *x);
ZAM_EXPORT t_symbol *xpcoll_getname(t_xpcoll *x);
ZAM_EXPORT t_xpcoll *xpcoll_fromvolid(short path);
/* The collective's name for its volume ID; 0 or -1. */
ZAM_EXPORT short xpcoll_voltoname(short path, char *name);
/* The first collective not skipped by searches by name with such an entry. */
ZAM_EXPORT t_xpcoll *xpcoll_fromname(const char *name);

/* ---- Entries. ---- */

/* A null or empty name finds the main patcher entry (flag 0x10). */
ZAM_EXPORT t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, const char *name);
/* Type 0 matches any type. */
ZAM_EXPORT t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, const char *name, t_fourcc type);
ZAM_EXPORT short xpcoll_hasname(t_xpcoll *x, const char *name, t_fourcc type);
/* The entries whose lower-case name contains the pattern, in a new pointer
 * block the caller frees (none: null and 0). */
ZAM_EXPORT t_zam_err xpcoll_getmatchingentries(t_xpcoll *x, const char *pattern, t_xpcentry ***entries,
                                               t_atom_long *count);
typedef struct _xpcoll_search {
    const char *name;
    t_xpcentry *entry;
    t_xpcoll *collective;
} t_xpcoll_search;
ZAM_EXPORT t_atom_long xpcoll_searchopen(t_xpcoll *x, t_xpcoll_search *search);
/* Opens an entry as a file; the collective is referenced until the file is
 * closed. */
ZAM_EXPORT t_zam_err xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, t_filehandle *fh);
ZAM_EXPORT t_symbol *xpcentry_getname(t_xpcentry *e);
ZAM_EXPORT t_fourcc xpcentry_gettype(t_xpcentry *e);
ZAM_EXPORT t_uint32 xpcentry_getsize(t_xpcentry *e);
ZAM_EXPORT t_atom_long xpcentry_getflags(t_xpcentry *e);
ZAM_EXPORT t_uint32 xpcentry_getmoddate(t_xpcentry *e);
ZAM_EXPORT t_atom_long xpcoll_getnumentries(t_xpcoll *x);
ZAM_EXPORT t_xpcentry *xpcoll_getentryat(t_xpcoll *x, t_atom_long index);

/* ---- File-location hooks (the file search and file handles call them). ---- */

ZAM_EXPORT short xpcoll_filesearch(const char *name, short path, short *outpath, t_fourcc *outtype,
                                   const t_fourcc *typelist, short count, short *lowpriority);
ZAM_EXPORT short xpcoll_gettype(const char *name, short path, const t_fourcc *typelist, short count,
                                t_fileinfo *info);
ZAM_EXPORT t_zam_err xpcoll_openfile(const char *name, short path, t_filehandle *fh, short perm);
ZAM_EXPORT short xpcoll_sourcetype(const char *name, short path);
ZAM_EXPORT short xpcoll_istemppath(short path);
ZAM_EXPORT t_xpcoll *xpcoll_resfile(short refnum);
/* Loads a plug-in held in a collective; 0 when its class loaded.  Code from
 * collectives loads only while g_xpcoll_loadcode is set. */
ZAM_EXPORT short xpcoll_extload(const char *filename, t_symbol *classname, short path);
ZAM_EXPORT short xpcoll_machoload(t_xpcoll *x, t_xpcentry *e, const char *lname, const char *filename,
                                  t_symbol *classname);
/* Rebuilds a plug-in bundle folder from its entries in a destination folder
 * (an existing item of that name is never replaced). */
ZAM_EXPORT short xpcoll_writemachoextern(t_xpcoll *x, t_xpcentry *e, const char *name, const char *destname,
                                         short destpath, short dateflag);
/* 1 allows plug-in code carried in collectives to load (0 at start). */
ZAM_EXPORT extern char g_xpcoll_loadcode;

/* ---- Reference counting. ---- */

ZAM_EXPORT void xpcoll_reference(t_xpcoll *x);
ZAM_EXPORT void xpcoll_dereference(t_xpcoll *x);
ZAM_EXPORT void xpcoll_latefree(t_xpcoll *x);
ZAM_EXPORT void xpcoll_free(t_xpcoll *x);
ZAM_EXPORT void xpcoll_closefile(t_xpcoll *x);
ZAM_EXPORT t_atom_long xpcoll_getrefcount(t_xpcoll *x);

/* Shutdown: removes the private folder that plug-ins were written to. */
ZAM_EXPORT void xpcoll_close(void);
/* Entry points kept for callers; they do nothing. */
ZAM_EXPORT void xpcoll_inittemppath(void);
ZAM_EXPORT void xpcoll_deltempfiles(void);
ZAM_EXPORT void xpcoll_addtemppathtosearchpath(void);
ZAM_EXPORT void xpcoll_findlibrary(t_xpcentry *e);
ZAM_EXPORT void xpcoll_copylibraryentry(t_xpcentry *e);
ZAM_EXPORT void xpcoll_copylibraries(t_xpcoll *x);

/* ---- Merging with the files on disk. ---- */

/* Merge actions. */
enum {
    XPCENTRY_MERGE_UNRESOLVED = 0,
    XPCENTRY_MERGE_NOTHING = 1,
    XPCENTRY_MERGE_USECOLLECTIVE = 2,
    XPCENTRY_MERGE_USEDISK = 3
};

/* Decides each entry's state and default action; bit 0 of the result: some
 * entry has low priority; bit 1: a low-priority entry has no disk file. */
ZAM_EXPORT t_atom_long xpcoll_initmerge(t_xpcoll *x, t_atom_long flags);
/* Writes the chosen versions out (flags bit 0: the main patcher too). */
ZAM_EXPORT t_atom_long xpcoll_merge(t_xpcoll *x, t_object *target, short destpath, t_symbol *devicefolder,
                                    t_atom_long flags);
ZAM_EXPORT t_atom_long xpcoll_numconflicts(t_xpcoll *x);
ZAM_EXPORT t_atom_long xpcoll_numunresolvedconflicts(t_xpcoll *x);
ZAM_EXPORT t_atom_long xpcoll_nummergeaction(t_xpcoll *x, t_atom_long action);
ZAM_EXPORT t_atom_long xpcoll_haslowpriority(t_xpcoll *x);
ZAM_EXPORT t_atom_long xpcentry_mergestate(t_xpcentry *e);
ZAM_EXPORT t_atom_long xpcentry_mergeaction(t_xpcentry *e);
ZAM_EXPORT void xpcentry_setmergeaction(t_xpcentry *e, t_atom_long action);
ZAM_EXPORT t_atom_long xpcentry_isconflict(t_xpcentry *e);
ZAM_EXPORT t_atom_long xpcentry_isunresolvedconflict(t_xpcentry *e);

ZAM_EXTERN_C_END
#endif
