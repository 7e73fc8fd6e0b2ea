// The atom functions' calls into message buffers, string objects, object
// values, attributes and object records.  Each goes through one private
// function here; the callee is bound weakly, so the atom functions work
// (with an empty answer) in a kernel that does not hold the callee yet.
// This file deliberately includes only the shared types, so that the
// callees' own headers cannot clash with the declarations below.
#include "zam/zam_types.h"
#include "core/data/atom_internal.h"

extern "C" {
t_symbol *gensym(const char *name);
void *object_method(void *x, t_symbol *s, ...);

__attribute__((weak)) t_atom_long binbuf_countatoms(void *x);
__attribute__((weak)) t_atom_long binbuf_getatom(void *x, t_atom_long *typeindex, t_atom_long *valueoffset,
                                                 t_atom *a);
__attribute__((weak)) t_zam_err object_getvalueof(void *x, t_atom_long *ac, t_atom **av);
__attribute__((weak)) t_zam_err object_attr_getvalueof(void *x, t_symbol *s, t_atom_long *ac, t_atom **av);
__attribute__((weak)) t_zam_err object_obex_lookup(void *x, t_symbol *key, t_object **value);
__attribute__((weak)) char *string_getptr(void *s);
__attribute__((weak)) void *string_new(const char *text);
}

t_atom_long zam_atom_binbuf_countatoms(void *b) {
    if (!b || !binbuf_countatoms) return 0;
    return binbuf_countatoms(b);
}

bool zam_atom_binbuf_getatom(void *b, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom *a) {
    if (!b || !binbuf_getatom) return false;
    return binbuf_getatom(b, typeindex, valueoffset, a) == 0;
}

t_zam_err zam_atom_getvalueof(void *obj, t_atom_long *ac, t_atom **av) {
    if (!obj || !object_getvalueof) return ZAM_ERR_GENERIC;
    return object_getvalueof(obj, ac, av);
}

t_zam_err zam_atom_attr_getvalueof(void *obj, t_symbol *name, t_atom_long *ac, t_atom **av) {
    if (!obj || !name || !object_attr_getvalueof) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(obj, name, ac, av);
}

bool zam_atom_getvaluetext(t_object *obj, t_atom_long *size, char **text) {
    static t_symbol *const s_getvaluetext = gensym("getvaluetext");
    *size = 0;
    *text = nullptr;
    object_method(obj, s_getvaluetext, size, text);
    return *size != 0 && *text;
}

t_object *zam_atom_patcher_of(t_object *obj) {
    static t_symbol *const s_patcher = gensym("#P");
    if (!obj || !object_obex_lookup) return nullptr;
    t_object *p = nullptr;
    if (object_obex_lookup(obj, s_patcher, &p) != 0) return nullptr;
    return p;
}

const char *zam_atom_string_text(t_object *s) {
    if (!s || !string_getptr) return nullptr;
    return string_getptr(s);
}

t_object *zam_atom_string_new(const char *text) {
    if (!string_new) return nullptr;
    return static_cast<t_object *>(string_new(text));
}
