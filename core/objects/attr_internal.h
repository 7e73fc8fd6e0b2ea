// Kernel-private parts of the attribute layer: the symbols it compares
// against, value-type codes and element conversions shared by the attribute
// classes and the typed access functions, and the calls into layers that may
// not be present (patcher model, dictionaries, atom arrays, string objects).
#pragma once

#include "zam/zam_attr.h"
#include "zam/zam_types.h"

namespace zam_attr {

// Selectors and names the attribute layer uses, interned once.
struct Syms {
    t_symbol *empty, *nobox, *get, *set, *getmethod, *getname, *gettype, *getflags, *getsize, *canget, *canset,
        *usercanget, *usercanset, *filter, *filterget, *filterset, *attributes, *attr_get, *attr_gettarget,
        *attr_getnames, *attr_modified, *typedfun, *atomarray, *attr_filter_clip, *attr_filter_proc, *type, *scale,
        *min, *rez, *usescale, *usemin, *usemax;
    // Value types.
    t_symbol *t_char, *t_long, *t_float32, *t_float64, *t_symbol_, *t_object_, *t_pointer, *t_atom_;
};
const Syms &syms();

// Value types by code.
enum TypeCode { kChar, kLong, kFloat32, kFloat64, kSymbol, kObject, kPointer, kAtom, kOther };
TypeCode type_code(const t_symbol *type);
// Element size in bytes of a known type, 0 for kOther (no message).
size_t type_size(TypeCode t);

// One element at p to an atom, and an atom to one element at p.
void load_elem(TypeCode t, const void *p, t_atom *a);
void store_elem(TypeCode t, void *p, const t_atom *a);

// True when attr is a live object of one of the three attribute classes.
bool is_attr(const t_object *attr);
// The reading (get) or writing (set) function of an attribute: the filter
// wrapper when a filter is installed, else its getter or setter.  Other
// attribute-like objects are asked "getmethod".
method attr_function(t_object *attr, bool get);
// The attribute's flags ("getflags" for other attribute-like objects).
t_atom_long attr_flags(t_object *attr);
// The rest of object_attr_setvalueof once the attribute a named name has
// been found on holder (x itself, or the object inside the box x): checks
// that it may be written, sets it and notifies x's clients.  A caller that
// keeps the attribute it would find (a parameter's own "valueof" on its
// box) skips the two table look-ups of the search on every write.
t_zam_err setvalueof_found(void *x, void *holder, t_symbol *name, t_object *a, t_atom_long argc, t_atom *argv);

// object_attr_getlong(attr, "paint"): whether a change of attr shows on
// its box.  An attribute of the three attribute classes that has no "paint"
// remembers so in its reserved word, with the count of additions to
// attribute tables it was found at; asked again after each change of its
// value, it reads no table until anything has been added to one.
t_atom_long attr_paints(t_object *attr);

} // namespace zam_attr

// ---- Calls into layers that may not be present (core/objects/attr_links.cpp). ----

// Dictionary appends: -1 without dictionaries.
t_zam_err attrlink_dictionary_appendatom(t_object *d, t_symbol *key, t_atom *a);
t_zam_err attrlink_dictionary_appendatoms(t_object *d, t_symbol *key, t_atom_long ac, t_atom *av);
// fn(key, copy of the value, arg) for every entry in insertion order; fn
// may change the dictionary.  False without dictionaries.
bool attrlink_dictionary_funall_values(t_object *d, void (*fn)(t_symbol *key, t_atom *value, void *arg), void *arg);
// The atom array's own count and atoms; false when there are none.
bool attrlink_atomarray_getatoms(t_object *aa, t_atom_long *ac, t_atom **av);
// True when the atom array frees the objects in its atoms (flag 0x1).
bool attrlink_atomarray_owns(t_object *aa);
// The text of a string object; null when it has none.
const char *attrlink_string_getptr(t_object *s);
