/*
 * Legacy dictionary lists: an older key-value container kept for plug-ins.
 * A legacy dictionary is a linked list of entry objects, each pairing a key
 * symbol with one atom; a value may be another such list (a nested
 * dictionary) or a legacy array of atoms.  Lookups take the first entry of
 * a key in list order.
 *
 * Results: 0 success, -1 absent (no entry; for arrays: not an array atom, a
 * negative index or one not below the length), -2 present but of another
 * type.  Arrays are always addressed through an atom holding them.
 */
#ifndef ZAM_LEGACYDICT_H
#define ZAM_LEGACYDICT_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

/* Short-header objects: the message-list and magic words only. */
typedef struct _dictentry {
    struct messlist *o_messlist;
    t_ptr_int o_magic;
    t_symbol *key;
    t_atom value;
} t_dictentry;

typedef struct _dictarray {
    struct messlist *o_messlist;
    t_ptr_int o_magic;
    t_atom *atoms;   /* null when the length is 0 */
    t_int32 length;
} t_dictarray;

ZAM_EXPORT t_linklist *dict_new(t_atom *a);
ZAM_EXPORT t_atom_long dict_appendatom2(t_linklist *d, t_symbol *key, t_atom *a);
ZAM_EXPORT t_atom_long dict_appendatom(t_linklist *d, const char *key, t_atom *a);
ZAM_EXPORT t_atom_long dict_appendlong(t_linklist *d, const char *key, t_atom_long v);
ZAM_EXPORT t_atom_long dict_appendfloat(t_linklist *d, const char *key, double v);
ZAM_EXPORT t_atom_long dict_appendsym(t_linklist *d, const char *key, t_symbol *v);
ZAM_EXPORT t_zam_err dict_getatom2(t_linklist *d, t_symbol *key, t_atom *out);
ZAM_EXPORT t_zam_err dict_getatom(t_linklist *d, const char *key, t_atom *out);
ZAM_EXPORT t_zam_err dict_getsym(t_linklist *d, const char *key, t_symbol **out);
ZAM_EXPORT t_zam_err dict_getlong(t_linklist *d, const char *key, t_atom_long *out);
ZAM_EXPORT t_zam_err dict_getfloat(t_linklist *d, const char *key, double *out);
ZAM_EXPORT t_atom_long dict_entryisarray(t_linklist *d, t_symbol *key);
ZAM_EXPORT t_atom_long dict_entryisdict(t_linklist *d, t_symbol *key);
ZAM_EXPORT t_atom_long dict_getentrycount(t_linklist *d);
ZAM_EXPORT t_atom_long dict_find(t_dictentry *entry, t_symbol *key);
ZAM_EXPORT t_dictentry *dictentry_new(t_symbol *key, t_atom *a);
ZAM_EXPORT void dictentry_free(t_dictentry *x);

/* A new array of count atoms, copied from src or cleared, into *out. */
ZAM_EXPORT void dictarray_new(t_atom_long count, t_atom *src, t_atom *out);
/* Setters do nothing for a non-array atom or a negative index; an index at
 * or past the length grows the array to hold it (new elements cleared). */
ZAM_EXPORT void dictarray_setlong(t_atom *array, t_atom_long index, t_atom_long v);
ZAM_EXPORT void dictarray_setsym(t_atom *array, t_atom_long index, t_symbol *v);
ZAM_EXPORT void dictarray_setatom(t_atom *array, t_atom_long index, t_atom *v);
ZAM_EXPORT t_zam_err dictarray_getatom(t_atom *array, t_atom_long index, t_atom *out);
ZAM_EXPORT t_zam_err dictarray_getlong(t_atom *array, t_atom_long index, t_atom_long *out);
ZAM_EXPORT t_zam_err dictarray_getfloat(t_atom *array, t_atom_long index, double *out);
ZAM_EXPORT t_zam_err dictarray_getsym(t_atom *array, t_atom_long index, t_symbol **out);
/* The element's atom type, 0 when there is none. */
ZAM_EXPORT t_atom_long dictarray_gettype(t_atom *array, t_atom_long index);
ZAM_EXPORT t_zam_err dictarray_getlength(t_atom *array, t_atom_long *out);
ZAM_EXPORT void dictarray_free(t_dictarray *x);

ZAM_EXTERN_C_END
#endif
