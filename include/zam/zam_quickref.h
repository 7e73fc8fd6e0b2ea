/*
 * Object introspection: the quick reference of an object (its attributes
 * with type, size and value, and its messages with their argument types),
 * console dumps of an object's or a class's attributes, and console
 * messages about an object posted later on the main thread.
 */
#ifndef ZAM_QUICKREF_H
#define ZAM_QUICKREF_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The most lines a quick reference fills. */
#define ZAM_QUICKREF_MAXLINES 256

/* The quick reference with flags 3. */
ZAM_EXPORT void object_obex_quickref(void *x, t_atom_long *count, t_symbol **lines);
/* Fills lines (room for ZAM_QUICKREF_MAXLINES symbols) and sets *count.
 * Flags: 1 also attributes the user may not set; 2 an empty line before
 * each heading; 4 the text flag of "gettext"; 8 also "jboxattr"
 * attributes. */
ZAM_EXPORT void object_obex_quickref_extended(void *x, t_atom_long flags, t_atom_long *count, t_symbol **lines);
/* The text of an argument list, e.g. "[int, float]", in one shared buffer
 * valid until the next call (main thread). */
ZAM_EXPORT const char *obex_messlist_argstring(const char *types);
/* "int" for "char" and "long", "float" for "float32" and "float64", else
 * the type itself. */
ZAM_EXPORT t_symbol *attr2maxtype(t_symbol *type);
/* Sorts the symbols by name in place: 0, or -1 when no list could be
 * made. */
ZAM_EXPORT t_zam_err symbolarray_sort(t_atom_long count, t_symbol **symbols);
/* 1 when a's name sorts before or equal to b's. */
ZAM_EXPORT t_atom_long symbol_compare(void *a, void *b);
ZAM_EXPORT t_atom_long quickref_symcompare(void *a, void *b);

ZAM_EXPORT void object_print_attrs(void *x);
ZAM_EXPORT void class_print_attrs(t_class *c);

/* Posts the symbol's text against x later, on the main thread. */
ZAM_EXPORT void error_sym(void *x, t_symbol *s);
ZAM_EXPORT void post_sym(void *x, t_symbol *s);

/* Start-up: the test class "obex_tester". */
ZAM_EXPORT void obex_tester_init(void);

ZAM_EXTERN_C_END
#endif
