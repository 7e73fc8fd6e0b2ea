/*
 * Method dispatch on objects, quick maps and symbol objects.
 *
 * The untyped call `object_method` (declared in zam_obex.h) runs the method
 * that an object's class binds to a selector with up to 16 argument words,
 * passed on unchanged, and returns the method's word-sized result (0 when
 * nothing ran).  It serves object-extension objects, old-style objects and
 * the objects of the video/matrix library alike; attributes answer it as
 * messages: the attribute's name with (argc, argv) sets it and notifies
 * "attr_modified", "get" followed by the name with (&argc, &argv) reads it.
 *
 * Argument words travel as pointer-sized integers.  A double cannot travel
 * through the untyped call (on x86-64 it would go in a vector register the
 * method never reads): pass floats through the typed calls, which convert
 * atoms for the method's declared argument types.
 *
 * Dispatch takes no lock and allocates nothing: the method runs on the
 * calling thread, and the class tables it reads are read-only once the class
 * is registered.
 */
#ifndef ZAM_OBJMETHOD_H
#define ZAM_OBJMETHOD_H
#include "zam_types.h"
#include "zam_obex.h"
ZAM_EXTERN_C_BEGIN

/* ---- Shared answers. ---- */

/* The answer for a selector nothing serves: returns 0. */
ZAM_EXPORT void *method_false(void *x, ...);
/* Returns 1. */
ZAM_EXPORT void *method_true(void *x, ...);

/* ---- Lookup. ---- */

/* The function that would answer s for x, without calling it: the class
 * method, else the attribute's getter or setter; method_false when x is
 * null or an object-extension object has neither.  Old-style objects answer
 * freeobject for "free", else their class method (null when none). */
ZAM_EXPORT method object_getmethod(void *x, t_symbol *s);
/* The class's function for s: object_free for "free", method_false when
 * there is none. */
ZAM_EXPORT method class_method(t_class *c, t_symbol *s);
/* The class's entry for s; the shared "nonmethod" entry for a class without
 * message list, the shared "free" entry for "free"; null when none. */
ZAM_EXPORT t_messlist *class_mess(t_class *c, t_symbol *s);
/* The class's own entry for s, or null: through the methods table for a
 * registered class of more than 20 entries, else by scanning the list. */
ZAM_EXPORT t_messlist *class_fastmess(t_class *c, t_symbol *s);
/* The getter ("get" + name) or setter (the name) of the attribute that s
 * names, or null; *attr receives the attribute (null when none) and *get 1
 * for a getter.  The object form also looks at the object's instance
 * attributes; a class with CLASS_FLAG_NOATTRIBUTES answers null. */
ZAM_EXPORT method class_attr_method(t_class *c, t_symbol *s, void **attr, long *get);
ZAM_EXPORT method object_attr_method(void *x, t_symbol *s, void **attr, long *get);

/* ---- Typed calls. ---- */

/* Sends s with atoms to x.  A null s takes the first atom as selector when
 * it is a symbol ("list" otherwise).  When rv is given it is cleared, and a
 * method that hands back an atom (argument type A_GIMMEBACK) fills it.
 * Returns 0, the result of such a method, or -1 (invalid object, nothing
 * serves s, a method only the untyped call may run, a gimmeback method
 * without rv). */
ZAM_EXPORT t_zam_err object_method_typed(void *x, t_symbol *s, t_atom_long argc, t_atom *argv, t_atom *rv);
/* The same for a known entry of x's class. */
ZAM_EXPORT t_zam_err object_method_typedfun(void *x, t_messlist *entry, t_symbol *s, t_atom_long argc,
                                            t_atom *argv, t_atom *rv);

/* ---- The value protocol. ----
 *
 * Counts and atoms follow the atom output-pair rule: a zero count or null
 * array asks the method to allocate (the caller frees with sysmem_freeptr).
 */

/* "getvalueof" with (&argc, &argv); -2 for a missing pointer. */
ZAM_EXPORT t_zam_err object_getvalueof(void *x, t_atom_long *argc, t_atom **argv);
/* "setvalueof" with (argc, argv), then notifies "setvalueof"; -2 for no
 * atoms. */
ZAM_EXPORT t_zam_err object_setvalueof(void *x, t_atom_long argc, t_atom *argv);
/* "getvalueof_ext"/"setvalueof_ext" with the extra word when the object has
 * them, else the plain forms without it. */
ZAM_EXPORT t_zam_err object_getvalueof_ext(void *x, t_atom_long *argc, t_atom **argv, void *extra);
ZAM_EXPORT t_zam_err object_setvalueof_ext(void *x, t_atom_long argc, t_atom *argv, void *extra);
/* What every object-extension object answers to "getvalueof" when its class
 * has no such method: one symbol "object (<class name>)".  0, or -2. */
ZAM_EXPORT t_zam_err object_getvalueof_default(void *x, t_atom_long *argc, t_atom **argv);

/* ---- Attribute messages. ---- */

/* The typed "get" + name answer: sends the attribute's value out through
 * the object's "dumpout" method (nothing when it has none). */
ZAM_EXPORT void *object_attr_getdump(void *x, t_symbol *s, long argc, t_atom *argv);
/* The "get" + name method that class_dumpout_wrap installs: sends "dumpout"
 * with the attribute's name and value.  0, or -1 for a selector that is not
 * "get" + name or an attribute that cannot be read. */
ZAM_EXPORT t_zam_err object_attr_dumpout(void *x, t_symbol *s, long argc, t_atom *argv);

/* The "sendbox" method of box classes: sends the message that the first
 * (symbol) atom names, with the other atoms, to the object's box.  The typed
 * call's result, or -1 when there is no box or no such symbol. */
ZAM_EXPORT void *object_sendbox(void *x, t_symbol *s, long argc, t_atom *argv);

/* ---- The video/matrix library. ---- */

/* Looks up the library's ten entry points as methods of the object bound to
 * "vortel": 1 once all were found (remembered), 0 otherwise.  Without a
 * bound object the next call tries again. */
ZAM_EXPORT t_atom_long obex_vor_init(void);

/* ---- Quick maps: two-way maps between word-sized keys. ---- */

typedef struct _quickmap t_quickmap;

/* A new quick map (class "quickmap" in "nobox"), null when no memory.
 * Freed with object_free; it never frees what it maps. */
ZAM_EXPORT t_quickmap *quickmap_new(void);
/* Maps key1 -> key2 and key2 -> key1, replacing earlier entries of those
 * keys. */
ZAM_EXPORT void quickmap_add(t_quickmap *x, void *key1, void *key2);
/* Removes key1 from the forward map and key2 from the backward map. */
ZAM_EXPORT void quickmap_drop(t_quickmap *x, void *key1, void *key2);
/* 0 when found, with the other key in *out (null when not found). */
ZAM_EXPORT t_zam_err quickmap_lookup_key1(t_quickmap *x, void *key1, void **key2);
ZAM_EXPORT t_zam_err quickmap_lookup_key2(t_quickmap *x, void *key2, void **key1);
/* Makes both maps read-only (nonzero) or writable again (0). */
ZAM_EXPORT void quickmap_readonly(t_quickmap *x, t_atom_long readonly);

/* ---- Symbol objects: a symbol in an object, so that lists can hold it. ---- */

typedef struct _symobject {
    t_object obj;
    t_symbol *sym;     /* the symbol carried; the empty symbol when none */
    t_atom_long flags; /* 0 at creation; for the owner's use */
    void *thing;       /* null at creation; for the owner's use */
} t_symobject;

/* A new symbol object (class "symobject" in "nobox") carrying sym (the
 * empty symbol for null); null when no memory. */
ZAM_EXPORT t_symobject *symobject_new(t_symbol *sym);
/* 1 when the symbol object carries the symbol, else 0: a list search test. */
ZAM_EXPORT t_atom_long symobject_linklist_match(void *x, void *sym);

ZAM_EXTERN_C_END
#endif
