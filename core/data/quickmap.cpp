// Quick maps (a two-way map between word-sized keys, as two hash tables
// that never free what they hold) and symbol objects (a symbol carried by
// an object, so that lists of objects can hold symbols).
#include "zam/zam_objmethod.h"

#include "zam/zam_hashtab.h"
#include "zam/zam_obex.h"
#include "zam/zam_symbol.h"

#include "core/objects/obex_method_internal.h"

// A pair is held twice, once in each table, so either key finds the other in one hash lookup. The
// add and drop calls therefore touch both tables, and a change made to one alone would leave the
// two directions in disagreement.
struct _quickmap {
    t_object ob;
    t_hashtab *forward;  // key 1 -> key 2
    t_hashtab *backward; // key 2 -> key 1
};

namespace {

// Both tables hold plain values: nothing they map is ever freed by them.
constexpr t_atom_long kSlots = 59;
constexpr t_atom_long kPlainValues = 2;

t_class *s_quickmap_class = nullptr;
t_class *s_symobject_class = nullptr;

// Keys are words of any kind, cast to the pointer types the hash table calls take. The code here
// never reads through the cast pointers.
inline t_symbol *as_key(void *k) { return static_cast<t_symbol *>(k); }
inline t_object *as_value(void *v) { return static_cast<t_object *>(v); }

void quickmap_free(t_quickmap *x) {
    // Each table is tested by itself because quickmap_new also frees a map for which only one
    // table could be made.
    if (x->forward) hashtab_free(x->forward);
    if (x->backward) hashtab_free(x->backward);
    x->forward = x->backward = nullptr;
}

t_zam_err lookup(t_hashtab *table, void *key, void **out) {
    t_object *v = nullptr;
    // A null table, as passed for a null map, counts as a failed lookup. On failure the caller's
    // out is set to null, so it never keeps a stale value, and out may itself be null when only
    // the result code matters.
    t_zam_err err = table ? hashtab_lookup(table, as_key(key), &v) : ZAM_ERR_GENERIC;
    if (out) *out = err == ZAM_ERR_NONE ? v : nullptr;
    return err;
}

} // namespace

extern "C" {

void quickmap_initclass(void) {
    if (s_quickmap_class) return;
    t_class *c = class_new("quickmap", as_method(quickmap_new), as_method(quickmap_free),
                           static_cast<t_atom_long>(sizeof(t_quickmap)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(quickmap_add), "add", A_CANT, 0);
    class_addmethod(c, as_method(quickmap_drop), "drop", A_CANT, 0);
    class_addmethod(c, as_method(quickmap_lookup_key1), "lookup_key1", A_CANT, 0);
    class_addmethod(c, as_method(quickmap_lookup_key2), "lookup_key2", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // Set last, so a class that could not be made leaves this null and quickmap_new returns null.
    s_quickmap_class = c;
}

void symobject_initclass(void) {
    if (s_symobject_class) return;
    t_class *c = class_new("symobject", as_method(symobject_new), nullptr,
                           static_cast<t_atom_long>(sizeof(t_symobject)), nullptr, A_DEFSYM, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    s_symobject_class = c;
}

t_quickmap *quickmap_new(void) {
    if (!s_quickmap_class) return nullptr;
    auto *x = static_cast<t_quickmap *>(object_alloc(s_quickmap_class));
    if (!x) return nullptr;
    x->forward = hashtab_new(kSlots);
    x->backward = hashtab_new(kSlots);
    // Both pointers are assigned before this test, so the free method finds either a table or null
    // in each.
    if (!x->forward || !x->backward) {
        object_free(x);
        return nullptr;
    }
    hashtab_flags(x->forward, kPlainValues);
    hashtab_flags(x->backward, kPlainValues);
    return x;
}

void quickmap_add(t_quickmap *x, void *key1, void *key2) {
    if (!x) return;
    hashtab_store(x->forward, as_key(key1), as_value(key2));
    hashtab_store(x->backward, as_key(key2), as_value(key1));
}

void quickmap_drop(t_quickmap *x, void *key1, void *key2) {
    if (!x) return;
    hashtab_chuckkey(x->forward, as_key(key1));
    hashtab_chuckkey(x->backward, as_key(key2));
}

t_zam_err quickmap_lookup_key1(t_quickmap *x, void *key1, void **key2) {
    return lookup(x ? x->forward : nullptr, key1, key2);
}

t_zam_err quickmap_lookup_key2(t_quickmap *x, void *key2, void **key1) {
    return lookup(x ? x->backward : nullptr, key2, key1);
}

void quickmap_readonly(t_quickmap *x, t_atom_long readonly) {
    if (!x) return;
    // Both directions change together, as in quickmap_add.
    hashtab_readonly(x->forward, readonly);
    hashtab_readonly(x->backward, readonly);
}

t_symobject *symobject_new(t_symbol *sym) {
    if (!s_symobject_class) return nullptr;
    auto *x = static_cast<t_symobject *>(object_alloc(s_symobject_class));
    if (!x) return nullptr;
    // A null symbol is replaced by ps_, so sym is not left null here.
    x->sym = sym ? sym : ps_;
    x->flags = 0;
    x->thing = nullptr;
    return x;
}

t_atom_long symobject_linklist_match(void *x, void *sym) {
    // Compares symbol pointers, not their text, and gives 0 for a null object.
    return x && static_cast<t_symobject *>(x)->sym == static_cast<t_symbol *>(sym);
}

} // extern "C"
