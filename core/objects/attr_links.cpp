// The attribute layer's calls into dictionaries, atom arrays and string
// objects.  The callees are bound weakly, so that the
// attribute layer links and works (without those features) in a kernel or
// program that does not hold them; this file includes only the shared types,
// so the callees' own headers cannot clash with the declarations below.
#include "zam/zam_types.h"

#include "core/objects/attr_internal.h"

#include <cstring>

extern "C" {
__attribute__((weak)) t_zam_err dictionary_appendatom(t_object *d, t_symbol *key, t_atom *value);
__attribute__((weak)) t_zam_err dictionary_appendatoms(t_object *d, t_symbol *key, t_atom_long ac, t_atom *av);
__attribute__((weak)) void zam_dictionary_funall_values(t_object *d, void (*fn)(t_symbol *key, t_atom *value, void *arg),
                                                         void *arg);
__attribute__((weak)) t_zam_err atomarray_getatoms(t_object *aa, t_atom_long *ac, t_atom **av);
__attribute__((weak)) t_atom_long atomarray_getflags(t_object *aa);
__attribute__((weak)) char *string_getptr(void *s);
}

t_zam_err attrlink_dictionary_appendatom(t_object *d, t_symbol *key, t_atom *a) {
    if (!dictionary_appendatom) return ZAM_ERR_GENERIC;
    return dictionary_appendatom(d, key, a);
}

t_zam_err attrlink_dictionary_appendatoms(t_object *d, t_symbol *key, t_atom_long ac, t_atom *av) {
    if (!dictionary_appendatoms) return ZAM_ERR_GENERIC;
    return dictionary_appendatoms(d, key, ac, av);
}

bool attrlink_dictionary_funall_values(t_object *d, void (*fn)(t_symbol *key, t_atom *value, void *arg), void *arg) {
    if (!zam_dictionary_funall_values) return false;
    zam_dictionary_funall_values(d, fn, arg);
    return true;
}

bool attrlink_atomarray_getatoms(t_object *aa, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    if (!atomarray_getatoms || atomarray_getatoms(aa, ac, av) != ZAM_ERR_NONE) return false;
    if (!*av || *ac < 0) *ac = 0;
    return true;
}

bool attrlink_atomarray_owns(t_object *aa) { return atomarray_getflags && (atomarray_getflags(aa) & 0x1); }

const char *attrlink_string_getptr(t_object *s) { return string_getptr ? string_getptr(s) : nullptr; }
