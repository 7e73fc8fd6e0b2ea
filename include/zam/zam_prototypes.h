/*
 * Object prototypes and templates.
 *
 * A prototype is a saved box description for one object class, which the
 * patcher editor applies to a box of that class or uses to make a new box.
 * Prototypes are the files of a folder named after the class inside the
 * folder "object-prototypes" on the search path: dictionary files with the
 * suffix ".zamproto" (they take part when that suffix is registered in the
 * file-type table for 'JSON', 'zamb' or 'TEXT', normally 'JSON') and older
 * message files.  A prototype's name is its file name without the suffix;
 * when a class folder holds a ".zamproto" file and an older file of the
 * same prototype name, the ".zamproto" file wins.  After start-up the
 * folder "object-prototypes" is no longer part of the search list, so
 * prototype files are never found by name as ordinary files.
 *
 * Without an "object-prototypes" folder there are no prototypes: every
 * lookup answers that there is none.  Nothing here posts.
 *
 * Templates: the files of the folder "templates" on the search path fill
 * the templates menu.
 *
 * Menus and commands are the application shell's objects; they are passed
 * through as they are.  Main thread only.
 */
#ifndef ZAM_PROTOTYPES_H
#define ZAM_PROTOTYPES_H
#include "zam_types.h"
#include "zam_dictionary.h"
ZAM_EXTERN_C_BEGIN

/* ---- Start-up and scanning. ---- */

/* Start-up (once): the record classes, the catch-all object bound to
 * "#XXX" (old prototype files address lines to it), and the scan of the
 * folder "object-prototypes", which then leaves the search list. */
ZAM_EXPORT void prototype_init5(void);
/* After a prototype of the class was saved: finds the class folder
 * (making it and the class's record when missing) and reads it again. */
ZAM_EXPORT void prototype_updatelist(t_symbol *classname);
/* The class folder's path ID; with create non-zero a missing folder is
 * made in "object-prototypes" and recorded.  0 when there is none (or it
 * cannot be made). */
ZAM_EXPORT short prototype_getpath(t_symbol *classname, t_atom_long create);

/* ---- Lookups. ---- */

/* The number of prototypes of the class (0 for a class without any). */
ZAM_EXPORT t_atom_long prototype_count(t_symbol *classname);
/* 0 with the class folder's path and a new array (sysmem_newptr, the
 * caller frees it) of the prototype names as symbols, in folder order; -1
 * (outputs cleared) when the class has no record or no prototypes. */
ZAM_EXPORT t_zam_err prototype_getlist(t_symbol *classname, short *path, t_atom_long *argc, t_atom **argv);
/* 1 when the class has a prototype of that name, else 0. */
ZAM_EXPORT t_atom_long prototype_contains(t_symbol *classname, t_symbol *name);
/* The prototype read as a new dictionary (the caller frees it) when its
 * file is a ".zamproto" file: the reader's result.  A null class searches
 * every class and takes the first prototype of that name.  -1 with a null
 * dictionary when there is no such prototype, when its file is an older
 * message file, or when the file's top level is not a dictionary. */
ZAM_EXPORT t_zam_err prototype_getdictionary(t_symbol *classname, t_symbol *name, t_dictionary **d);
/* A new message buffer (the caller frees it) holding the prototype file
 * read as text, and the read's result (0).  -1 when the class or the
 * prototype is missing; on a read failure its error.  On any failure the
 * buffer is null. */
ZAM_EXPORT t_zam_err prototype_getbinbuf(t_symbol *classname, t_symbol *name, void **binbuf);
/* With a null name the class folder's path; else the prototype's file name
 * (copied into filename, PATH_CHAR_MAX bytes, when not null) and its
 * folder's path.  0, or -1. */
ZAM_EXPORT t_zam_err prototype_pathlookup(t_symbol *classname, t_symbol *name, char *filename, short *path);

/* ---- Menus. ---- */

/* Fills the command's enumerated items in the menu with the prototype
 * names of the class: the shell's result, or -1 when the class has no
 * record. */
ZAM_EXPORT t_zam_err prototype_enumerate(t_symbol *classname, t_object *menu, t_object *command);
/* For the first selected box of the patcher: stores its object's class name
 * in the command and enumerates that class's prototypes; with nothing
 * selected clears the command's enumerated items. */
ZAM_EXPORT void patcher_listprototypes(t_object *patcher, t_object *menu, t_object *command);
/* Fills the templates menu from the folder "templates" (looked for at the
 * first call): subfolders as submenus, file-type suffixes removed, names
 * beginning with "." skipped.  Each fill makes a new table of the items'
 * files; the first fill also watches the folder, so that the menu is
 * rebuilt when it changes.  Nothing without the folder. */
ZAM_EXPORT void templates_enumerate(t_object *menu, t_object *command);
/* Looks up the file behind the command's chosen templates item: 0 when
 * found, else non-zero.  It does not open the file. */
ZAM_EXPORT t_zam_err templates_fromcmd(t_object *command);

/* ---- Entries kept for older callers. ---- */

/* These do nothing. */
ZAM_EXPORT void prototype_init(void);
ZAM_EXPORT void prototype_setmenu(void);
ZAM_EXPORT void patcher_protomenu(t_object *patcher);
ZAM_EXPORT void prototype_menuitem(t_object *patcher, t_atom_long item);
ZAM_EXPORT void prototype_apply(t_object *box, t_symbol *name);
/* These answer 0. */
ZAM_EXPORT t_atom_long prototype_menulookup(t_symbol *classname, t_atom_long item);
ZAM_EXPORT t_atom_long templates_load(t_atom_long item);
/* Posts "patcher_prototype: need to do" as an internal fault. */
ZAM_EXPORT void patcher_prototype(t_object *patcher);

ZAM_EXTERN_C_END
#endif
