// Dispatch's calls into the registration layer, the object record and the
// attribute layer.  The callees are bound weakly, so
// that dispatch links and works in a kernel (or a program) that does not
// hold them; this file includes only the shared types, so the callees' own
// headers cannot clash with the declarations below.
#include "zam/zam_types.h"

#include "core/objects/obex_method_internal.h"

extern "C" {
__attribute__((weak)) t_zam_err object_notify(void *x, t_symbol *s, void *data);
__attribute__((weak)) t_zam_err object_obex_lookup(void *x, t_symbol *key, t_object **value);
__attribute__((weak)) t_zam_err object_attr_getvalueof(void *x, t_symbol *s, t_atom_long *ac, t_atom **av);
}

t_zam_err objmethod_notify(void *x, t_symbol *s, void *data) {
    if (!object_notify) return ZAM_ERR_NONE;
    return object_notify(x, s, data);
}

t_zam_err objmethod_obex_lookup(void *x, t_symbol *key, t_object **value) {
    if (value) *value = nullptr;
    if (!object_obex_lookup) return ZAM_ERR_GENERIC;
    return object_obex_lookup(x, key, value);
}

t_zam_err objmethod_attr_getvalueof(void *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    if (!object_attr_getvalueof) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(x, name, argc, argv);
}
