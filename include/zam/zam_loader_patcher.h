/*
 * The loader: every way of opening a patcher file ends here.
 *
 * A file is read by its four-char type: 'JSON' files through the JSON
 * reader, handed to the patcher model as a "jpatcher" made from the file's
 * "patcher" dictionary; compiled 'zamb' files and old 'TEXT' files through
 * message buffers.  Every patcher load passes exactly ten arguments, #0 to
 * #9: a top-level patcher gets the ten symbols "#0" ... "#9" (crosshatch), a
 * patcher loaded with arguments gets a fresh number from a counter starting
 * at 1000 as #0, then at most nine given atoms, then long 0 (argpad).
 *
 * While a load is under way, loadbang is held back until the outermost load
 * ends (loadbang_suspend and loadbang_resume extend the hold).  A recursion
 * list of the files being loaded (file name and folder) refuses a patcher
 * that contains itself.  Within one outermost JSON load every patcher file
 * is parsed once, however often it is used as an abstraction.
 *
 * Everything here runs on the main thread and takes no lock.
 */
#ifndef ZAM_LOADER_PATCHER_H
#define ZAM_LOADER_PATCHER_H
#include "zam_types.h"
#include "zam_filetype.h"
#include "zam_sysmem.h"
ZAM_EXTERN_C_BEGIN

/* Number of atoms in a patcher's argument vector (#0 to #9). */
#define LOADER_ARGCOUNT 10

/* ---- Loader state. ---- */

/* 1 while an outermost load is under way. */
ZAM_EXPORT extern char g_loader_inlowload;
/* Nesting depth of JSON patcher-file loads. */
ZAM_EXPORT extern t_atom_long g_jpatcher_loaddepth;
/* The next #0 number given to a patcher loaded with arguments (from 1000). */
ZAM_EXPORT extern t_atom_long g_zam_dollzerocount;

/* The switch that keeps the windows of loaded patchers closed (a patcher
 * saved as visible opens none while it is set): read and set around a
 * load that shows its patcher elsewhere. */
ZAM_EXPORT t_atom_long loader_get_keep_subpatchers_closed(void);
ZAM_EXPORT void loader_set_keep_subpatchers_closed(t_atom_long flag);

/* ---- Argument vectors (out holds LOADER_ARGCOUNT atoms). ---- */

/* #0 a fresh number from the counter, then the first min(argc, 9) atoms of
 * argv, then long 0 up to index 9; *outcount (may be null) becomes 10. */
ZAM_EXPORT void argpad(short argc, const t_atom *argv, short *outcount, t_atom *out);
/* The ten symbols "#0" ... "#9". */
ZAM_EXPORT void crosshatch(t_atom *out);

/* ---- Top-level loads: each returns the new top object or null. ---- */

ZAM_EXPORT void *fileload(const char *name, short path);
ZAM_EXPORT void *fileload_type(const char *name, short path, t_fourcc type);
/* type 0: the file's own type; with reuse the patcher of an open top-level
 * window of the file is returned and nothing is loaded. */
ZAM_EXPORT void *fileload_unique(const char *name, short path, t_fourcc type, short reuse);
/* At most 511 characters of the name are used; *err (may be null) is 0. */
ZAM_EXPORT void *fileload_extended(const char *name, short path, t_fourcc type, short argc, t_atom *argv,
                                   short *err);
/* Locates the name among the patcher types, loads it and sends it "vis". */
ZAM_EXPORT void *stringload(const char *name);
ZAM_EXPORT void *stringload_unique(const char *name, short reuse);
/* Locates the name among the patcher types and loads it with arguments;
 * *err (may be null) 0 when made, else -1. */
ZAM_EXPORT void *nameload(const char *name, short argc, t_atom *argv, short front, short *err);
ZAM_EXPORT void *nameload_unique(const char *name, short argc, t_atom *argv, short front, short reuse,
                                 short *err);
/* A file dropped on the program or named on its command line: a
 * collective is opened, a plug-in file loaded, a patcher file loaded and
 * sent "vis" (or, when it did not load, offered to the "opened" objects).
 * 1 when the file was of one of those kinds, else 0 (also when its type
 * cannot be read). */
ZAM_EXPORT short dropload(const char *name, short path);
/* The Open command: the open dialog (key 'mopn') for patchers and
 * collectives; a patcher is loaded and shown, a collective opened, and the
 * file handed to the recent files.  0, or the dialog's answer when it was
 * cancelled. */
ZAM_EXPORT short menuload(void);
/* dropload, also telling through opened (when not null) whether the file
 * was opened: 1 when a patcher was made, a collective opened or an
 * external object loaded, else 0.  The command line reports each file
 * with it. */
ZAM_EXPORT short dropload_report(const char *name, short path, short *opened);
ZAM_EXPORT void *primload(const char *name, short path);
ZAM_EXPORT void *primload_type(const char *name, short path, t_fourcc type);
/* primload_type; a made patcher is sent "front": 1, else 0. */
ZAM_EXPORT short startupfile(const char *name, short path, t_fourcc type);
ZAM_EXPORT void *lowload(const char *name, short path, short argc, t_atom *argv, short openastext);
ZAM_EXPORT void *lowload_type(const char *name, short path, t_fourcc type, short argc, t_atom *argv,
                              short openastext);
/* Loads with padded arguments (argpad); classname is not used. */
ZAM_EXPORT void *intload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv,
                         short openastext);
ZAM_EXPORT void *intload_type(const char *name, short path, t_fourcc type, t_symbol *classname, short argc,
                              t_atom *argv, short openastext);
/* A patcher from JSON text of len bytes, inside a load hold. */
ZAM_EXPORT void *lowload_jpatcher_frombuffer(const char *text, t_atom_long len);
ZAM_EXPORT void *lowload_jpatcher_frombuffer_withobexprototype(const char *text, t_atom_long len,
                                                               t_object *prototype);

/* ---- JSON patcher files. ---- */

ZAM_EXPORT void *jpatcher_load(const char *name, short path, short argc, t_atom *argv);
/* name may be null (no file). */
ZAM_EXPORT void *jpatcher_load_frombuffer(const char *name, short path, const char *text, t_atom_long len,
                                          short argc, t_atom *argv);
/* Makes a "jpatcher" from the file dictionary's "patcher" sub-dictionary,
 * whose "arguments", "filename" and "vol" entries are rewritten first. */
ZAM_EXPORT void *jpatcher_load_fromdictionary(const char *name, short path, t_object *d, short argc,
                                              t_atom *argv);

/* ---- In-memory images. ---- */

/* A compiled image of size bytes in h (consumed). */
ZAM_EXPORT void *memload(t_handle h, t_atom_long size, short argc, t_atom *argv);
/* 'TEXT' text or a 'zamb' image in h (consumed); a made object is sent
 * "filename"(name, 0, 1). */
ZAM_EXPORT void *memload_type(t_handle h, t_atom_long size, const char *name, t_fourcc type, short argc,
                              t_atom *argv);

/* ---- Object creation by class name. ---- */

/* The "anything" method of the "#N" registry: makes an object of a class
 * that is not loaded yet from its external file or an abstraction. */
ZAM_EXPORT void *newload(t_symbol *classname, short argc, t_atom *argv);
/* The one-shot location of the next newload. */
ZAM_EXPORT void loader_setpath(t_fourcc type, short path);
/* Loads an external file and makes an object of its class. */
ZAM_EXPORT void *extload(const char *name, short path, t_symbol *classname, short argc, t_atom *argv);

/* ---- Loadbang hold. ---- */

ZAM_EXPORT void loadbang_suspend(void);
/* A resume without an outstanding suspension does nothing. */
ZAM_EXPORT void loadbang_resume(void);
/* The number of outstanding suspensions. */
ZAM_EXPORT t_atom_long loadbang_suspendcount(void);
/* The load hold around a patcher made outside the loader.  When no load is
 * under way, lowload_preload begins the outermost load (the loadbang queue
 * is emptied unless loadbang is suspended, and g_loader_inlowload is set);
 * its lowload_postload ends it: unless loadbang is suspended the patcher's
 * tree gets loadbang and the queue is emptied.  A pair inside a load does
 * nothing; pairs nest, and an unmatched postload does nothing. */
ZAM_EXPORT void lowload_preload(void);
ZAM_EXPORT void lowload_postload(void *patcher);
/* Serves the whole loadbang queue in the order the patchers were queued,
 * and leaves it empty. */
ZAM_EXPORT void loadbang_dequeue(void);

/* ---- Recursion list. ---- */

/* Empties the recursion list. */
ZAM_EXPORT void loader_startrecursecheck(void);
/* 1 when the file (name in folder path) is being loaded already, else it
 * is appended and 0. */
ZAM_EXPORT short loader_checkrecurse(const char *name, short path);
/* Removes the last entry. */
ZAM_EXPORT void loader_collapserecurse(void);

/* ---- Other. ---- */

/* Sets whether reading an old text patcher leaves the lexer's mode alone;
 * returns the previous value. */
ZAM_EXPORT t_atom_long loader_setdisablesetoldreadatom(t_atom_long value);
/* The patcher of the open top-level window of the file, or null. */
ZAM_EXPORT void *loader_findtoplevelwindow(const char *name, short path);

ZAM_EXTERN_C_END
#endif
