// Legacy dictionary lists: linked lists of entry objects, and legacy
// arrays of atoms.  Both are old-style classes with a short header, a free
// function and no messages, kept out of every class registry.
#include "zam/zam_legacydict.h"

#include "zam/zam_atom.h"
#include "zam/zam_class.h"
#include "zam/zam_linklist.h"
#include "zam/zam_obex.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>
#include <mutex>

namespace {

// Stores keyed atoms as entry objects in a linked list, and indexed atoms in growable array
// objects that callers hold through an atom. An OldClass keeps a class record and its message list
// together: the constructors hand the list to newobject, and class_of later finds the record
// through the object's header. Dict additions pass through dict_appendatom2 and lookups through
// dict_getatom2, while array reads and writes reach their elements by way of array_of. Getters
// copy the atom but not an object it refers to, which still belongs to the entry or array.
struct OldClass {
    t_class record;
    t_messlist list[2];
};

OldClass s_entry, s_array;
bool dictentry_classinited = false;
bool dictarray_classinited = false;

// Fills the record by hand. Slot 0 of the list carries the address of the class record in its
// m_sym field, where class_of looks for it; slot 1 stays zero from the memset.
void init_class(OldClass &c, method freefun, size_t size) {
    std::memset(&c, 0, sizeof c);
    c.record.c_sym = gensym("");
    c.record.c_freefun = freefun;
    // The field is a short, so an object size must fit in that type.
    c.record.c_size = static_cast<short>(size);
    c.record.c_tiny = 1;
    c.list[0].m_sym = reinterpret_cast<t_symbol *>(&c.record);
}

void dictentry_initclass() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_class(s_entry, as_method(dictentry_free), sizeof(t_dictentry));
        dictentry_classinited = true;
    });
}

void dictarray_initclass() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_class(s_array, as_method(dictarray_free), sizeof(t_dictarray));
        // Set last, because array_of compares against s_array only once this flag says that the
        // record is filled.
        dictarray_classinited = true;
    });
}

// The class record of an object, found through its header.
const t_class *class_of(const t_object *o) {
    // The magic number is checked before the message list is used. Index -1 reaches the slot
    // written by init_class when the header points just past it.
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist) return nullptr;
    return reinterpret_cast<const t_class *>(o->o_messlist[-1].m_sym);
}

// An atom counts as an array only when its object's class record is s_array itself, so a linked
// list or another object gives null. Before the first dictarray_new the answer is null as well.
t_dictarray *array_of(const t_atom *a) {
    if (!a || a->a_type != A_OBJ || !a->a_w.w_obj) return nullptr;
    if (!dictarray_classinited || class_of(a->a_w.w_obj) != &s_array.record) return nullptr;
    return reinterpret_cast<t_dictarray *>(a->a_w.w_obj);
}

// The element at index of an array atom, or null (negative or past the end).
t_atom *element(const t_atom *a, t_atom_long index) {
    t_dictarray *x = array_of(a);
    if (!x || index < 0 || index >= x->length || !x->atoms) return nullptr;
    return &x->atoms[index];
}

// The element at index, growing the array to hold it; null when the
// index is negative, the atom is no array or memory runs out.
t_atom *element_for_set(t_atom *a, t_atom_long index) {
    t_dictarray *x = array_of(a);
    if (!x || index < 0) return nullptr;
    if (index >= x->length) {
        const t_ptr_size bytes = (static_cast<t_ptr_size>(index) + 1) * sizeof(t_atom);
        auto *grown = static_cast<t_atom *>(x->atoms ? sysmem_resizeptr(x->atoms, bytes) : sysmem_newptr(bytes));
        // The array's pointer and length change only after the block has been obtained, so both
        // still hold their old values on this return.
        if (!grown) return nullptr;
        // Clears the new slots, including those skipped over. With length 2 and index 5 the block
        // holds 6 atoms, elements 2 to 5 are cleared and the length becomes 6.
        std::memset(grown + x->length, 0, (static_cast<size_t>(index) + 1 - static_cast<size_t>(x->length)) * sizeof(t_atom));
        x->atoms = grown;
        x->length = index + 1;
    }
    return &x->atoms[index];
}

// Only object atoms own something; numbers and symbols need no release.
void free_value(t_atom *a) {
    if (a->a_type == A_OBJ && a->a_w.w_obj) freeobject(a->a_w.w_obj);
}

// Floats are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Other types give -2, which callers
// can tell from the -1 used for a missing entry or element.
t_zam_err to_long(const t_atom *a, t_atom_long *out) {
    if (a->a_type == A_LONG) *out = a->a_w.w_long;
    else if (a->a_type == A_FLOAT) *out = static_cast<t_atom_long>(a->a_w.w_float);
    else return -2;
    return 0;
}

t_zam_err to_float(const t_atom *a, double *out) {
    if (a->a_type == A_LONG) *out = a->a_w.w_long;
    else if (a->a_type == A_FLOAT) *out = a->a_w.w_float;
    else return -2;
    return 0;
}

// Numbers are not converted to symbols; they give -2.
t_zam_err to_sym(const t_atom *a, t_symbol **out) {
    if (a->a_type != A_SYM) return -2;
    *out = a->a_w.w_sym;
    return 0;
}

} // namespace

extern "C" {

// The atom is copied as it is, so an object in it is freed along with the entry by dictentry_free.
// A null atom leaves the value zeroed.
t_dictentry *dictentry_new(t_symbol *key, t_atom *a) {
    dictentry_initclass();
    auto *x = static_cast<t_dictentry *>(newobject(s_entry.list));
    if (!x) return nullptr;
    x->key = key;
    if (a)
        x->value = *a;
    else
        std::memset(&x->value, 0, sizeof x->value);
    return x;
}

void dictentry_free(t_dictentry *x) {
    if (x) free_value(&x->value);
}

t_linklist *dict_new(t_atom *a) {
    t_linklist *l = linklist_new();
    if (l && a) atom_setobj(a, reinterpret_cast<t_object *>(l));
    return l;
}

// Does not look for an existing entry with the same key: the new one goes to the end, and lookups
// go on finding the earlier one. On success the answer is the list's new count, so the first entry
// gives 1.
t_atom_long dict_appendatom2(t_linklist *d, t_symbol *key, t_atom *a) {
    if (!d) return -1;
    t_dictentry *e = dictentry_new(key, a);
    if (!e) return -1;
    return linklist_append(d, e);
}

t_atom_long dict_appendatom(t_linklist *d, const char *key, t_atom *a) {
    return dict_appendatom2(d, gensym(key ? key : ""), a);
}

t_atom_long dict_appendlong(t_linklist *d, const char *key, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return dict_appendatom(d, key, &a);
}

t_atom_long dict_appendfloat(t_linklist *d, const char *key, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return dict_appendatom(d, key, &a);
}

t_atom_long dict_appendsym(t_linklist *d, const char *key, t_symbol *v) {
    t_atom a;
    atom_setsym(&a, v);
    return dict_appendatom(d, key, &a);
}

// The test handed to linklist_findfirst. Keys are compared by address, which is enough because
// gensym gives equal names the same symbol.
t_atom_long dict_find(t_dictentry *entry, t_symbol *key) { return entry && entry->key == key; }

t_zam_err dict_getatom2(t_linklist *d, t_symbol *key, t_atom *out) {
    if (!d) return -1;
    void *found = nullptr;
    linklist_findfirst(d, &found, reinterpret_cast<t_cmpfn>(reinterpret_cast<void (*)(void)>(dict_find)), key);
    // linklist_findfirst clears found before it searches, so null covers both a key that is absent
    // and a search that could not run.
    if (!found) return -1;
    if (out) *out = static_cast<t_dictentry *>(found)->value;
    return 0;
}

t_zam_err dict_getatom(t_linklist *d, const char *key, t_atom *out) {
    return dict_getatom2(d, gensym(key ? key : ""), out);
}

// Gives -1 when the key is absent and -2 when the value has another type; out is written only on
// success. The other typed getters follow the same rule.
t_zam_err dict_getsym(t_linklist *d, const char *key, t_symbol **out) {
    t_atom a;
    if (dict_getatom(d, key, &a)) return -1;
    t_symbol *s = nullptr;
    const t_zam_err err = to_sym(&a, &s);
    if (!err && out) *out = s;
    return err;
}

t_zam_err dict_getlong(t_linklist *d, const char *key, t_atom_long *out) {
    t_atom a;
    if (dict_getatom(d, key, &a)) return -1;
    t_atom_long v = 0;
    const t_zam_err err = to_long(&a, &v);
    if (!err && out) *out = v;
    return err;
}

t_zam_err dict_getfloat(t_linklist *d, const char *key, double *out) {
    t_atom a;
    if (dict_getatom(d, key, &a)) return -1;
    double v = 0;
    const t_zam_err err = to_float(&a, &v);
    if (!err && out) *out = v;
    return err;
}

t_atom_long dict_entryisarray(t_linklist *d, t_symbol *key) {
    t_atom a;
    return dict_getatom2(d, key, &a) == 0 && array_of(&a) ? 1 : 0;
}

t_atom_long dict_entryisdict(t_linklist *d, t_symbol *key) {
    t_atom a;
    if (dict_getatom2(d, key, &a) != 0 || a.a_type != A_OBJ || !a.a_w.w_obj) return 0;
    // Legacy arrays are objects too, so they are ruled out before the class name is compared with
    // that of linked lists.
    if (array_of(&a)) return 0;
    return object_classname(a.a_w.w_obj) == gensym("linklist") ? 1 : 0;
}

t_atom_long dict_getentrycount(t_linklist *d) { return linklist_getsize(d); }

// ---- Legacy arrays. ----

void dictarray_new(t_atom_long count, t_atom *src, t_atom *out) {
    // The new array is handed back through out alone. On failure out keeps its old contents, so a
    // caller that must notice failure should prepare it first.
    if (!out) return;
    dictarray_initclass();
    if (count < 0) count = 0;
    auto *x = static_cast<t_dictarray *>(newobject(s_array.list));
    if (!x) return;
    // Set before the allocation below, so that freeing x after a failure meets a null pointer in
    // dictarray_free, which then returns at once.
    x->atoms = nullptr;
    x->length = 0;
    if (count > 0) {
        // Elements start cleared, so that an array read or freed before
        // every element was set holds nothing.
        x->atoms = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
        if (!x->atoms) {
            freeobject(reinterpret_cast<t_object *>(x));
            return;
        }
        x->length = count;
        // A shallow copy: src must hold at least count atoms, and objects among them are from now
        // on freed with the array.
        if (src) std::memcpy(x->atoms, src, static_cast<size_t>(count) * sizeof(t_atom));
    }
    atom_setobj(out, reinterpret_cast<t_object *>(x));
}

void dictarray_free(t_dictarray *x) {
    if (!x || !x->atoms) return;
    for (t_int32 i = 0; i < x->length; ++i) free_value(&x->atoms[i]);
    sysmem_freeptr(x->atoms);
    x->atoms = nullptr;
    x->length = 0;
}

void dictarray_setlong(t_atom *a, t_atom_long index, t_atom_long v) {
    if (t_atom *e = element_for_set(a, index)) atom_setlong(e, v);
}

void dictarray_setsym(t_atom *a, t_atom_long index, t_symbol *v) {
    if (t_atom *e = element_for_set(a, index)) atom_setsym(e, v);
}

void dictarray_setatom(t_atom *a, t_atom_long index, t_atom *v) {
    if (!v) return;
    if (t_atom *e = element_for_set(a, index)) *e = *v;
}

t_zam_err dictarray_getatom(t_atom *a, t_atom_long index, t_atom *out) {
    const t_atom *e = element(a, index);
    if (!e) return -1;
    if (out) *out = *e;
    return 0;
}

t_zam_err dictarray_getlong(t_atom *a, t_atom_long index, t_atom_long *out) {
    const t_atom *e = element(a, index);
    if (!e) return -1;
    t_atom_long v = 0;
    const t_zam_err err = to_long(e, &v);
    if (!err && out) *out = v;
    return err;
}

t_zam_err dictarray_getfloat(t_atom *a, t_atom_long index, double *out) {
    const t_atom *e = element(a, index);
    if (!e) return -1;
    double v = 0;
    const t_zam_err err = to_float(e, &v);
    if (!err && out) *out = v;
    return err;
}

t_zam_err dictarray_getsym(t_atom *a, t_atom_long index, t_symbol **out) {
    const t_atom *e = element(a, index);
    if (!e) return -1;
    t_symbol *s = nullptr;
    const t_zam_err err = to_sym(e, &s);
    if (!err && out) *out = s;
    return err;
}

// A missing element gives 0 rather than an error code.
t_atom_long dictarray_gettype(t_atom *a, t_atom_long index) {
    const t_atom *e = element(a, index);
    return e ? e->a_type : 0;
}

t_zam_err dictarray_getlength(t_atom *a, t_atom_long *out) {
    t_dictarray *x = array_of(a);
    if (!x) return -1;
    if (out) *out = x->length;
    return 0;
}

} // extern "C"
