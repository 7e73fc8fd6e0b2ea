/*
 * Object-extension ("obex") classes and objects.
 *
 * A class is declared with class_new, given methods (class_addmethod) and
 * attributes (class_addattr), then registered in a namespace
 * (class_register): "box" for classes of patcher boxes, "nobox" for the
 * kernel's services, or any other symbol.  A "box" class that is not loaded
 * yet is loaded from its plug-in file on first use (class_findbyname).
 *
 * Objects are made with object_alloc (inside a constructor) or by class name
 * (object_new, object_new_typed), reference counted (object_retain,
 * object_release) and freed with object_free.  Each object may carry an
 * obex record: a hash table of per-object values (instance attributes and
 * methods, its dumpout outlet, ...) whose mobex holds its registration, its
 * notification flags and its retain count.
 *
 * Class declaration and registration run on the main thread, during start-up
 * or while plug-in files load; from registration on a class's tables are
 * read-only.  Retain and release may be called from any thread.
 */
#ifndef ZAM_OBEX_H
#define ZAM_OBEX_H
#include "zam_types.h"
#include "zam_hashtab.h"
ZAM_EXTERN_C_BEGIN

/* ---- Class flags of obex classes (besides those of zam_types.h). ---- */
enum {
    CLASS_FLAG_METHODS_ONLY_TABLE = 0x8, /* class_addmethod records the method object only */
    CLASS_FLAG_NO_ZERO = 0x100           /* instance memory after the header is not cleared */
};

/* ---- The per-object record of registration, flags and retain count. ---- */

/* Flags of a mobex. */
enum {
    OBEX_FLAG_AUTOSTIMULATE = 0x1, /* the object receives its own notifications */
    OBEX_FLAG_REGISTERED = 0x2,    /* the object is registered */
    OBEX_FLAG_HAS_CLIENTS = 0x4    /* other objects are attached to it */
};

/* The notify slot of a mobex before the object's "notify" method has been
 * looked up (the byte 'J'). */
#define OBEX_NOTIFY_NOT_LOOKED_UP ((method)(t_ptr_uint)0x4A)

typedef struct _mobex {
    t_atom_long flags;      /* OBEX_FLAG_... */
    t_symbol *name_space;   /* namespace of the registration */
    t_symbol *name;         /* registered name */
    method notify;          /* "notify" method, 0 when none, OBEX_NOTIFY_NOT_LOOKED_UP at first */
    t_object *attributes;   /* quick slot of the key "attributes" */
    t_object *patcher;      /* quick slot of "#P" */
    t_object *box;          /* quick slot of "#B" */
    t_object *time;         /* quick slot of "time" */
    t_atom_long retain;     /* retain count, changed only atomically; starts at 1 */
} t_mobex;

/* ---- Service classes of the object system. ---- */

/* A method held as an object: the object header and one message entry. */
typedef struct _method_object {
    t_object ob;
    t_messlist messlist;
} t_method_object;

/* A reference to another object: messages the reference does not answer
 * are carried out on the referenced object. */
typedef struct _object_reference {
    t_object ob;
    t_object *reference;
} t_object_reference;

/* ---- Declaring classes. ---- */

/* A new class (not registered yet): name, constructor, free function,
 * instance size in bytes (header included, at most 32767), palette
 * constructor or null, then the constructor's argument type codes ending
 * with 0 (at most 6 are kept).  Null when it cannot be allocated. */
ZAM_EXPORT t_class *class_new(const char *name, method mnew, method mfree, t_atom_long size, method mmenu,
                              int type, ...);
/* Adds (or replaces) a method: function, selector, argument type codes
 * ending with 0 (at most 7 are kept).  0, or -2 for a null class. */
ZAM_EXPORT t_zam_err class_addmethod(t_class *c, method m, const char *name, ...);
/* Adds (or replaces, freeing the old one) an attribute of the class under
 * the attribute's name.  0; -2 for null arguments or a nameless attribute;
 * -1 when the attribute table cannot be made. */
ZAM_EXPORT t_zam_err class_addattr(t_class *c, void *attr);
/* Registers the class in a namespace ("nobox" when null).  0; -2 for a
 * null class; -1 before obex_init; -3 when the namespace already holds a
 * class of that name ("box" classes answer 0 then too). */
ZAM_EXPORT t_zam_err class_register(t_symbol *name_space, t_class *c);
/* Registers a copy of the record under another name, in "box" for a box
 * class, else in "nobox".  The result of the registration; -1 without
 * memory. */
ZAM_EXPORT t_zam_err class_alias(t_class *c, t_symbol *aliasname);
/* Frees a class record that was never registered: its message list, its
 * constructor entry, its attribute and extra tables, the record. */
ZAM_EXPORT t_zam_err class_free(t_class *c);

/* ---- Finding classes. ---- */

/* The class of that name in the namespace ("nobox" when null), also under
 * the name without a plug-in file suffix; a "box" class not loaded yet is
 * loaded from its plug-in file.  Null when there is none. */
ZAM_EXPORT t_class *class_findbyname(t_symbol *name_space, t_symbol *classname);
ZAM_EXPORT t_class *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname);
/* The same without loading anything. */
ZAM_EXPORT t_class *class_getifloaded(t_symbol *name_space, t_symbol *classname);
ZAM_EXPORT t_class *class_getifloaded_casefree(t_symbol *name_space, t_symbol *classname);
/* Loads the plug-in file that defines the class name: 0 when it was found
 * and loaded, else -1. */
ZAM_EXPORT t_zam_err class_load(t_symbol *classname);
/* The class names of a namespace ("nobox" when null): *kv is allocated
 * (sysmem_newptr; the caller frees it), *kc its count. */
ZAM_EXPORT t_zam_err class_namespace_getclassnames(t_symbol *name_space, t_atom_long *kc, t_symbol ***kv);

/* ---- Class accessors. ---- */

ZAM_EXPORT t_symbol *class_nameget(t_class *c);
/* 1 when the class has that name. */
ZAM_EXPORT t_atom_long class_symcompare(t_class *c, t_symbol *name);
ZAM_EXPORT t_atom_long class_is_box(t_class *c);
ZAM_EXPORT t_atom_long class_is_ui(t_class *c);
ZAM_EXPORT t_zam_err class_set_ui(t_class *c);
ZAM_EXPORT t_atom_long class_obexoffset_get(t_class *c);
ZAM_EXPORT void class_obexoffset_set(t_class *c, t_atom_long offset);
ZAM_EXPORT method class_menufun_get(t_class *c);
/* The namespace of the class's latest registration, or the empty symbol. */
ZAM_EXPORT t_symbol *class_namespace(t_class *c);
/* The method object of the class for a selector, or null. */
ZAM_EXPORT t_object *class_getmethod_object(t_class *c, t_symbol *s);
/* 1 when the class has an "object_clone" method. */
ZAM_EXPORT t_atom_long class_clonable(t_class *c);

/* The extra table: symbol -> value.  lookup answers 0 when absent; store
 * uses the entry flags 0 (an object value belongs to the table).  0, -2 for
 * a null class, key or value, -1 when the table cannot be made. */
ZAM_EXPORT void *class_extra_lookup(t_class *c, t_symbol *key);
ZAM_EXPORT t_zam_err class_extra_store(t_class *c, t_symbol *key, void *value);
ZAM_EXPORT t_zam_err class_extra_storeflags(t_class *c, t_symbol *key, void *value, t_atom_long flags);

/* Templates ("sticky_method", "sticky_attr") copied onto the methods and
 * attributes added afterwards.  0, -2 for a null argument, -1 when the
 * sub-table cannot be made.  clear with a null key or "all" removes the
 * whole sub-table; -1 when there is none. */
ZAM_EXPORT t_zam_err class_sticky(t_class *c, t_symbol *stickykind, t_symbol *key, void *value);
ZAM_EXPORT t_zam_err class_sticky_clear(t_class *c, t_symbol *stickykind, t_symbol *key);

/* Adornments, stored under the adornment object's class name. */
ZAM_EXPORT t_zam_err class_addadornment(t_class *c, void *adornment);
ZAM_EXPORT void *class_adornment_get(t_class *c, t_symbol *classname);

/* Typed entries that stand for methods of type A_CANT in typed dispatch
 * (and for a constructor of type A_CANT under "new"). */
ZAM_EXPORT t_zam_err class_addtypedwrapper(t_class *c, method m, const char *name, ...);
ZAM_EXPORT t_messlist *class_typedwrapper_get(t_class *c, t_symbol *s);

/* The path ID of the folder of the plug-in file that defined the class;
 * 0 for built-in classes. */
ZAM_EXPORT void class_setpath(t_class *c, short path);
ZAM_EXPORT short class_getpath(t_class *c);
ZAM_EXPORT t_atom_long class_isexternal(t_class *c);
/* The same for a loaded class of "box". */
ZAM_EXPORT t_atom_long classname_isexternal(t_symbol *classname);
ZAM_EXPORT short classname_getpath(t_symbol *classname);

/* The class prototype: a dictionary of the attributes that carry a
 * default.  cloneprototype answers a read-only copy (an empty dictionary
 * when the class has none), or null when dictionaries cannot be made. */
ZAM_EXPORT t_zam_err class_buildprototype(t_class *c);
ZAM_EXPORT t_object *class_cloneprototype(t_class *c);
/* Adds "get" + name methods that send the attribute's value out of the
 * dumpout outlet, for each attribute the user may read.  0, or -1 when the
 * class has no attributes. */
ZAM_EXPORT t_zam_err class_dumpout_wrap(t_class *c);

/* ---- Classes of objects. ---- */

/* The class-name symbol of any object; the empty symbol for null. */
ZAM_EXPORT t_symbol *object_classname(void *x);
/* 1 when the object's class has that name. */
ZAM_EXPORT t_atom_long object_classname_compare(void *x, t_symbol *name);
ZAM_EXPORT t_class *object_class(void *x);
/* The namespace of the object's class, or the empty symbol. */
ZAM_EXPORT t_symbol *object_namespace(void *x);

/* ---- Making and freeing objects. ---- */

/* A new object of the class (header written, the rest cleared), with an
 * obex record when the class keeps one in its objects.  Null on failure. */
ZAM_EXPORT void *object_alloc(t_class *c);
/* Does nothing. */
ZAM_EXPORT void object_zero(void *x);
/* Calls the constructor of the named class with up to 16 argument words
 * passed as they are; null when the class or its constructor is missing. */
ZAM_EXPORT void *object_new(t_symbol *name_space, t_symbol *classname, ...);
/* Calls the constructor with atoms converted by its argument types; for a
 * dictionary constructor the atoms become a dictionary.  Null on failure. */
ZAM_EXPORT void *object_new_typed(t_symbol *name_space, t_symbol *classname, t_atom_long ac, t_atom *av);
/* flags 1: do not cut the arguments at the first "@" atom before
 * "stdargs". */
ZAM_EXPORT void *object_new_typed_flags(t_symbol *name_space, t_symbol *classname, t_atom_long ac, t_atom *av,
                                        t_atom_long flags);
/* The class's palette constructor called with the four words, or 0. */
ZAM_EXPORT void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *p1, void *p2, void *p3,
                                    void *p4);
/* The dictionary held by the first atom, or null. */
ZAM_EXPORT t_object *object_dictionaryarg(t_atom_long ac, t_atom *av);
/* Frees an object: releases it and, when nothing holds it any more,
 * dismantles it.  0; -2 for null or an object whose first word is null. */
ZAM_EXPORT t_zam_err object_free(void *x);

/* ---- Reference counting. ---- */

/* One more holder: 0, -1 when the object cannot have an obex record. */
ZAM_EXPORT t_zam_err object_retain(void *x);
/* One holder less; frees the object when none is left.  0, -1 without
 * record. */
ZAM_EXPORT t_zam_err object_release(void *x);
/* One release: 1 when the object may be freed now, else 0. */
ZAM_EXPORT t_atom_long object_release_canfree(void *x);
/* 1 when the object may be freed, without changing the count. */
ZAM_EXPORT t_atom_long object_canfree(void *x);

/* ---- Copies. ---- */

/* The object's "object_clone" answer. */
ZAM_EXPORT void *object_clone(void *x);
/* A copy of the instance with a record of its own and copies of its
 * instance attributes; null on failure. */
ZAM_EXPORT void *object_clone_generic(void *x);
/* 1 when the object's class has an "object_clone" method. */
ZAM_EXPORT t_atom_long object_clonable(void *x);

/* ---- The obex record. ---- */

ZAM_EXPORT t_hashtab *object_obex_get(void *x);
/* 0, -1 when the object cannot hold a record or already holds another. */
ZAM_EXPORT t_zam_err object_obex_set(void *x, t_hashtab *obex);
/* The record, made when missing; null when the object cannot have one. */
ZAM_EXPORT t_hashtab *object_obex_enforce(void *x);
/* 0 with *value found; -1 without record or out-pointer; else the result of
 * the table lookup.  *value is null when nothing is found. */
ZAM_EXPORT t_zam_err object_obex_lookup(void *x, t_symbol *key, t_object **value);
ZAM_EXPORT t_zam_err object_obex_store(void *x, t_symbol *key, t_object *value);
ZAM_EXPORT t_zam_err object_obex_storeflags(void *x, t_symbol *key, t_object *value, t_atom_long flags);
/* Removes the key without freeing its value; -1 without record. */
ZAM_EXPORT t_zam_err object_obex_chuck(void *x, t_symbol *key);
/* Frees the object's record, if it has one. */
ZAM_EXPORT void object_obex_free(void *x);
/* Sends the message out of the object's "dumpout" outlet. */
ZAM_EXPORT t_zam_err object_obex_dumpout(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);

ZAM_EXPORT t_zam_err object_sticky(void *x, t_symbol *stickykind, t_symbol *key, void *value);
ZAM_EXPORT t_zam_err object_sticky_clear(void *x, t_symbol *stickykind, t_symbol *key);

/* ---- Instance methods and attributes. ---- */

ZAM_EXPORT t_zam_err object_addmethod(void *x, method m, const char *name, ...);
ZAM_EXPORT t_zam_err object_addmethod_object(void *x, t_object *mob);
/* Remove an instance method without / with freeing it. */
ZAM_EXPORT t_zam_err object_chuckmethod(void *x, t_symbol *s);
ZAM_EXPORT t_zam_err object_deletemethod(void *x, t_symbol *s);
/* The method object for a selector: instance methods first, then the
 * class's; null when none. */
ZAM_EXPORT t_object *object_getmethod_object(void *x, t_symbol *s);

ZAM_EXPORT t_zam_err object_addattr(void *x, void *attr);
ZAM_EXPORT t_zam_err object_chuckattr(void *x, t_symbol *name);
ZAM_EXPORT t_zam_err object_deleteattr(void *x, t_symbol *name);
/* Adds a clone of every value of the table as an instance attribute. */
ZAM_EXPORT t_zam_err object_attrhash_apply(void *x, t_hashtab *table);

/* ---- Flags and registration fields of the record. ---- */

ZAM_EXPORT t_zam_err object_obex_autostimulate_set(void *x, t_atom_long on);
ZAM_EXPORT t_zam_err object_obex_has_clients_set(void *x, t_atom_long on);
ZAM_EXPORT t_zam_err object_obex_registered_set(void *x, t_atom_long on);
ZAM_EXPORT t_atom_long object_obex_flags_get(void *x);
ZAM_EXPORT t_atom_long object_obex_registered_get(void *x);
ZAM_EXPORT t_zam_err object_obex_regname_set(void *x, t_symbol *name_space, t_symbol *name);
ZAM_EXPORT t_zam_err object_obex_regname_get(void *x, t_symbol **name_space, t_symbol **name);
ZAM_EXPORT t_mobex *object_mobex_get(void *x);

/* ---- Method objects and references. ---- */

/* A method object from a function, a selector name and at most 7 type
 * codes ending with 0. */
ZAM_EXPORT t_object *method_object_new(method m, const char *name, ...);
/* A method object holding a copy of the entry (an empty entry for null). */
ZAM_EXPORT t_object *method_object_new_messlist(t_messlist *m);
ZAM_EXPORT method method_object_getmethod(t_object *mob);
ZAM_EXPORT void method_object_setmethod(t_object *mob, method m);
/* The class's free function; it does nothing (free the object with
 * object_free). */
ZAM_EXPORT void method_object_free(t_object *mob);
/* The selector of the entry; null for anything that is not a method object. */
ZAM_EXPORT t_symbol *method_object_getname(t_object *mob);
ZAM_EXPORT void method_object_setname(t_object *mob, t_symbol *s);
/* The entry itself (not a copy); null for anything that is not a method
 * object. */
ZAM_EXPORT t_messlist *method_object_getmesslist(t_object *mob);
/* Copies the entry in (an empty entry for null). */
ZAM_EXPORT void method_object_setmesslist(t_object *mob, t_messlist *m);
/* A reference to the object. */
ZAM_EXPORT t_object *object_reference_new(t_object *o);

/* ---- Start-up. ---- */

/* Brings the object system up, once: 0, or -1 when a namespace table
 * cannot be made. */
ZAM_EXPORT t_zam_err obex_init(void);
ZAM_EXPORT void obex_shutdown(void);

/* Calls the method named s of x with up to 16 argument words. */
ZAM_EXPORT void *object_method(void *x, t_symbol *s, ...);

ZAM_EXTERN_C_END
#endif
