/*
 * Registration, attach and notify.
 *
 * An object is made findable by registering it under a name in a namespace
 * ("box", "nobox", "vortel" or any other symbol).  Registration is reference
 * counted: registering an object again under its name keeps it registered
 * until it has been unregistered as many times, and registering a new object
 * under a name that an object of the same class already holds hands back the
 * registered object (the new one is freed).  An unnamed registration gets a
 * unique name, "u" followed by nine digits.
 *
 * Other objects attach to a registered object as its clients; the object
 * tells them its news with object_notify, which calls each client's
 * "notify" method as (client, sender's registered name, message, sender,
 * data).  An object that attached to itself receives its own notifications,
 * and an object inside a box passes its notifications on to the box.
 *
 * Global symbols bind one object per name and class; objects that reference
 * a name are told "globalsymbol_binding" and "globalsymbol_unbinding" (data:
 * the object that binds or unbinds).
 *
 * Registration, unregistration, attach and detach are serialised by the
 * global timer critical region and may be called from any thread.
 */
#ifndef ZAM_REGISTRY_H
#define ZAM_REGISTRY_H
#include "zam_types.h"
#include "zam_hashtab.h"
ZAM_EXTERN_C_BEGIN

/* One registration: an object of the "reg_object" class ("nobox"). */
typedef struct _reg_object {
    t_object ob;
    t_symbol *name;       /* the registered name */
    t_object *object;     /* the registered object */
    t_atom_long refcount; /* registration references; also the attribute "refcount" */
    t_hashtab *clients;   /* client -> client, made on the first attach; or null */
} t_reg_object;

/* ---- Registering. ---- */

/* Registers x under name in the namespace ("nobox" when null; a unique name
 * when the name is null; the empty symbol unregisters x).  Answers the
 * object to use from now on: x, or the object of the same class already
 * registered under that name (x is then freed), or null. */
ZAM_EXPORT void *object_register(t_symbol *name_space, t_symbol *s, void *x);
/* Drops one registration reference: 0, or -1 while references remain. */
ZAM_EXPORT t_zam_err object_unregister(void *x);
/* Registers x under name, or under the first free "name[n]" (n = 1, 2, ...)
 * built from the name up to its first "[".  The name used, or null. */
ZAM_EXPORT t_symbol *object_register_unique(t_symbol *name_space, t_symbol *s, void *x);

/* ---- Finding. ---- */

/* The object registered under the name, or null. */
ZAM_EXPORT void *object_findregistered(t_symbol *name_space, t_symbol *s);
/* The registration under the name, or null. */
ZAM_EXPORT t_reg_object *object_findregistered_regob(t_symbol *name_space, t_symbol *s);
/* 0 with the namespace (when name_space is not null) and the name under
 * which x is registered; else -1 and the outputs cleared. */
ZAM_EXPORT t_zam_err object_findregisteredbyptr(t_symbol **name_space, t_symbol **s, void *x);
/* x's registration, or null. */
ZAM_EXPORT t_reg_object *reg_object_findbyptr(void *x);

/* ---- Unique names. ---- */

/* A unique name: "u" and nine digits, reused from the released ones once
 * more than 10,000 wait. */
ZAM_EXPORT t_symbol *symbol_unique(void);
/* 1 when s is "u" followed by exactly nine decimal digits, else 0. */
ZAM_EXPORT t_atom_long symbol_is_unique(t_symbol *s);

/* ---- Attaching. ---- */

/* Attaches x as a client of the object registered under the name; answers
 * that object, or null when the name is not registered or x is null. */
ZAM_EXPORT void *object_attach(t_symbol *name_space, t_symbol *s, void *x);
/* 0, or -1 when x is null, the name is not registered or x was not
 * attached. */
ZAM_EXPORT t_zam_err object_detach(t_symbol *name_space, t_symbol *s, void *x);
/* Attach and detach by the registered object itself: 0 or -1. */
ZAM_EXPORT t_zam_err object_attach_byptr(void *x, void *registeredobject);
ZAM_EXPORT t_zam_err object_detach_byptr(void *x, void *registeredobject);
/* Registers object_to_attach under a unique name in the namespace when it
 * is not registered yet, then attaches x to it: 0, or -1 on failure. */
ZAM_EXPORT t_zam_err object_attach_byptr_register(void *x, void *object_to_attach, t_symbol *name_space);

/* ---- Notifying. ---- */

/* Tells x itself (when it attached to itself), its clients and its box.
 * 0, or -1 for a null object or one without the magic word. */
ZAM_EXPORT t_zam_err object_notify(void *x, t_symbol *s, void *data);

/* ---- Registrations and namespace tables. ---- */

/* 1 when name is not null and is the registration's name, else 0. */
ZAM_EXPORT t_atom_long reg_object_symcompare(t_reg_object *x, t_symbol *name);
/* 1 when o is not null and is the registered object, else 0. */
ZAM_EXPORT t_atom_long reg_object_obcompare(t_reg_object *x, void *o);
/* The namespace's table of registrations (name -> reg_object), or null;
 * never made here. */
ZAM_EXPORT t_hashtab *reg_object_namespace_lookup(t_symbol *name_space);
/* Removes the namespace's table and frees it without (chuck) or with
 * (delete) its registrations: 0, or -1 when there is no such table. */
ZAM_EXPORT t_zam_err reg_object_namespace_chuck(t_symbol *name_space);
ZAM_EXPORT t_zam_err reg_object_namespace_delete(t_symbol *name_space);

/* ---- Global symbols. ---- */

/* x references the name for objects of the class: answers the bound
 * object, or null when none is bound yet. */
ZAM_EXPORT void *globalsymbol_reference(t_object *x, const char *name, const char *classname);
ZAM_EXPORT void globalsymbol_dereference(t_object *x, const char *name, const char *classname);
/* Binds x under the name for its class: 0, or -1. */
ZAM_EXPORT t_zam_err globalsymbol_bind(t_object *x, const char *name);
ZAM_EXPORT void globalsymbol_unbind(t_object *x, const char *name);
/* Notifies the objects that reference the name for x's class. */
ZAM_EXPORT void globalsymbol_notify(t_object *x, const char *name, t_symbol *s, void *data);
/* Makes the "globalsymbol" class and the global-symbol table (start-up). */
ZAM_EXPORT void globalsymbol_initclass(void);

ZAM_EXTERN_C_END
#endif
