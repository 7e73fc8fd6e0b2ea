/*
 * Dependency lists: every file and folder that a patcher needs to run
 * elsewhere (plug-in files of its boxes, patcher files of its abstractions,
 * files its objects declare through their "fileusage" method, dependencies
 * recorded in the patcher by hand), found by walking the patcher tree and
 * loading abstraction files to walk them too (their loadbang is held while
 * they are investigated).  A refresh loads again only the files whose
 * modification date changed.  From a list a collective is built.
 *
 * The file-usage interface: an object's "fileusage" method receives a
 * message buffer and declares its files with the fileusage_ calls.
 *
 * Class-file properties: the "V19ObjectProperties" dictionary of a plug-in
 * bundle's Info.plist, read once per file.
 */
#ifndef ZAM_DEPENDENCY_H
#define ZAM_DEPENDENCY_H
#include "zam_types.h"
#include "zam_filetype.h"
#include "zam_collective.h"
ZAM_EXTERN_C_BEGIN

typedef struct _dependencylist t_dependencylist;
typedef struct _dependency t_dependency;

enum {
    DEPENDENCY_FLAG_EXPLICIT = 1,      /* added to the patcher by hand */
    DEPENDENCY_FLAG_FROMONLYFOLDER = 2 /* found only inside a dependency folder */
};

/* Makes the "dependencylist" and "dependency" classes (once). */
ZAM_EXPORT void dependencylist_init(void);

/* A list built at once from the patcher tree. */
ZAM_EXPORT t_dependencylist *dependencylist_new(t_object *patcher);
ZAM_EXPORT void dependencylist_free(t_dependencylist *x);
ZAM_EXPORT void dependencylist_refresh(t_dependencylist *x);
ZAM_EXPORT t_atom_long dependencylist_getsize(t_dependencylist *x);
/* Leaves out, with flags bit 0, plug-ins that come with the application;
 * always leaves out folders that were found. */
ZAM_EXPORT t_atom_long dependencylist_getfilteredsize(t_dependencylist *x, t_atom_long flags);
ZAM_EXPORT t_dependency *dependencylist_getindex(t_dependencylist *x, t_atom_long index);
/* The first dependency named name, or name with a suffix of a listed type. */
ZAM_EXPORT t_dependency *dependencylist_getnamed(t_dependencylist *x, t_symbol *name, const t_fourcc *typelist,
                                                 short count);
typedef void (*t_dependency_fn)(t_dependency *d, void *arg);
ZAM_EXPORT void dependencylist_funall(t_dependencylist *x, t_dependency_fn fn, void *arg);
/* Adds the owner patcher (as the main entry) and every dependency to a
 * collective being written; flags bit 0 leaves out plug-ins that come
 * with the application, bit 1 marks the entries low-priority. */
ZAM_EXPORT t_zam_err dependencylist_buildcollective(t_dependencylist *x, t_xpcoll *coll, t_atom_long flags);
ZAM_EXPORT t_dependency *dependencylist_adddependency(t_dependencylist *x, t_symbol *name, short path,
                                                      const t_fourcc *typelist, short count, t_atom_long flags,
                                                      t_symbol *source, t_atom_long noinvestigate);

ZAM_EXPORT t_dependency *dependency_new(t_symbol *name, t_fourcc type);
ZAM_EXPORT void dependency_addsource(t_dependency *d, t_symbol *source);
ZAM_EXPORT t_symbol *dependency_getname(t_dependency *d);
ZAM_EXPORT t_fourcc dependency_gettype(t_dependency *d);
ZAM_EXPORT t_atom_long dependency_getflags(t_dependency *d);
ZAM_EXPORT short dependency_getpath(t_dependency *d);
ZAM_EXPORT t_atom_long dependency_getnumsources(t_dependency *d);
ZAM_EXPORT t_symbol *dependency_getsource(t_dependency *d, t_atom_long index);

/* ---- The file-usage interface. ---- */

ZAM_EXPORT void fileusage_addfile(void *buffer, t_atom_long flags, const char *name, short path);
ZAM_EXPORT void fileusage_addfilename(void *buffer, t_atom_long flags, const char *name);
ZAM_EXPORT void fileusage_addpathname(void *buffer, t_atom_long flags, const char *pathname);
ZAM_EXPORT void fileusage_copyfolder(void *buffer, const char *foldername, t_atom_long flags);
ZAM_EXPORT void fileusage_makefolder(void *buffer, const char *foldername);
ZAM_EXPORT void fileusage_addfiletype(void *buffer);

/* ---- Class-file properties. ---- */

ZAM_EXPORT t_symbol *classfilename_getproperty(t_symbol *filename, t_symbol *property);
ZAM_EXPORT t_symbol *class_getproperty(t_class *c, t_symbol *property);
ZAM_EXPORT t_symbol *object_getproperty(t_object *x, t_symbol *property);

ZAM_EXTERN_C_END
#endif
