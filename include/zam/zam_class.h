/*
 * Old-style classes and the object header.
 *
 * A class is built in a build record: a set-up function declares the
 * constructor and the methods (c_new or setup, then c_addmess, addmess,
 * addbang ...), and c_install turns the record into a class record with its
 * message list and registers it in "box" or "nobox".
 *
 * The value stored at an ident (the address handed to setup, obj_new or
 * c_install) is the class's message list, i.e. its header entry (entry 0);
 * an object's first word points at entry 1 of that list, so an object's
 * class is read from the entry just before the one it points at.
 *
 * Build records nest: a set-up function that makes an object of a class not
 * built yet builds that class in between.  Class building runs on the main
 * thread.
 */
#ifndef ZAM_CLASS_H
#define ZAM_CLASS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* ---- The object header. ---- */

/* Writes an object's first two words (entry 1 of the list whose header
 * entry is `messlist`, and the magic word) and, for a class without the
 * short-header flag, clears the inlet and outlet words. */
ZAM_EXPORT void obj_header(t_object *x, t_messlist *messlist);

/* ---- Defining a class (all act on the innermost open build record). ---- */

/* Opens a build record: constructor entry (its selector holds the class
 * name; may be null), class name (may be null), path ID of the file being
 * loaded (0 for built-in classes), file name (may be null). */
ZAM_EXPORT void c_setup(t_messlist *newmess, t_symbol *name, short path, t_symbol *filename);
/* The classic set-up call: ident, constructor, free function, instance size,
 * menu function (must be null), then the constructor's argument types
 * ending with 0. */
ZAM_EXPORT void setup(t_messlist **ident, method makefun, method freefun, t_atom_long size,
                      method menufun, int type, ...);
/* Names the class and sets its free function, instance size, short-header
 * and no-inlet flags. */
ZAM_EXPORT void c_new(t_symbol *name, method freefun, t_atom_long size, char tiny, char noinlet);
/* Appends a method: function, selector, argument types ending with 0 (at
 * most 8 are kept). */
ZAM_EXPORT void c_addmess(method fn, t_symbol *sel, int type, ...);
ZAM_EXPORT void addmess(method fn, const char *sel, int type, ...);
ZAM_EXPORT void addbang(method fn);
ZAM_EXPORT void addint(method fn);
ZAM_EXPORT void addfloat(method fn);
ZAM_EXPORT void addlist(method fn);
ZAM_EXPORT void addanything(method fn);
/* "in1".."in9" (long) and "ft1".."ft9" (float); another inlet number posts
 * "inlet method out of range" and 1 is used. */
ZAM_EXPORT void addinx(method fn, t_atom_long n);
ZAM_EXPORT void addftx(method fn, t_atom_long n);
/* Adds another name for the class being built. */
ZAM_EXPORT void alias(const char *name);
/* Adds the file name, without its plug-in suffix, as an alias when it
 * differs from the class name. */
ZAM_EXPORT void check_alias(const char *filename, const char *classname);
ZAM_EXPORT void class_setname(const char *classname, const char *filename);
/* Sets the no-inlet flag of the class whose header entry is given. */
ZAM_EXPORT void class_noinlet(t_messlist *header);
/* The path ID of the innermost build record, 0 when none is open. */
ZAM_EXPORT short install_loadingpath(void);
/* Registers an object-extension class in "box", taking the file name and
 * path of the open build record when there is one. */
ZAM_EXPORT t_zam_err box_class_register(t_class *c);
/* Finishes the innermost build record; the message list is stored at ident
 * (or at the ident recorded by setup when ident is null).  0, or
 * ZAM_ERR_OUT_OF_MEM when the class record could not be allocated. */
ZAM_EXPORT t_zam_err c_install(t_messlist **ident);

/* ---- Objects. ---- */

/* Builds the class through setupfn when *ident is still null, then makes
 * an object of it.  box_obj_new marks the class as a box class. */
ZAM_EXPORT void *obj_new(t_messlist **ident, method setupfn);
ZAM_EXPORT void *box_obj_new(t_messlist **ident, method setupfn);
/* An object of the class whose message list is given. */
ZAM_EXPORT void *c_newobject(t_messlist *messlist);
ZAM_EXPORT void *newobject(t_messlist *messlist);
/* Frees an object: refuses one without the magic word with
 * "freeobject: %lx: bad object". */
ZAM_EXPORT void freeobject(t_object *x);
ZAM_EXPORT void obj_free(t_object *x);
/* How many freeobject calls are inside their critical section now. */
ZAM_EXPORT t_atom_long within_freeobject(void);

/* ---- Quit tasks, run newest first at shutdown. ---- */
ZAM_EXPORT void quittask_install(method fn, void *arg);
ZAM_EXPORT void quittask_remove(method fn);
ZAM_EXPORT void quittask_remove2(method fn, void *arg);
ZAM_EXPORT void quittask_exec(void);

/* ---- The creation object "#N". ---- */

/* The object bound to "#N": its methods are the constructors of the
 * built-in box classes, called without an object argument. */
ZAM_EXPORT extern t_object g_zam_qnewobj;
/* The object most recently made through the creation object; the symbol
 * "g_zam_newest" is bound to this variable's address. */
ZAM_EXPORT extern t_object *g_zam_newest;
/* The set-up function of the creation class "#N": one entry per built-in
 * name, entry 0 ("anything") being newload. */
ZAM_EXPORT void c_qnew(void);
/* The address of the variable holding the creation class's message list. */
ZAM_EXPORT t_messlist **qnew_getclass(void);

/* ---- A most-recently-used list of words, newest first. ---- */

typedef struct _symlist {
    void *key;
    struct _symlist *next;
} t_symlist;
/* Makes key the newest entry: an entry already listed moves to the front;
 * otherwise, when the list already holds limit entries or more, its last
 * node is dropped, and a new node goes in front. */
ZAM_EXPORT void symlist_insert(t_symlist **head, void *key, t_atom_long limit);
/* The key at index (0 = newest), or null past the end. */
ZAM_EXPORT void *symlist_get(t_symlist *head, t_atom_long index);
/* Frees every node; *head becomes null. */
ZAM_EXPORT void symlist_free(t_symlist **head);

ZAM_EXTERN_C_END
#endif
