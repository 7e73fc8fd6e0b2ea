// Small classes shared by the object-extension tests: a clonable attribute
// stand-in ("getname", "object_clone", a value, a count of frees) and a plain
// object class with an obex slot.
#pragma once

#include "zam_test_support.h"

#include "core/objects/obex_internal.h"

#include <atomic>
#include <cstring>
#include <string>

namespace obex_test {

inline t_symbol *S(const char *name) { return gensym(name); }

inline t_ptr_uint kind_of(const t_class *c) {
    t_ptr_uint kind;
    std::memcpy(&kind, c->c_messlist[0].m_type, sizeof kind);
    return kind;
}

inline int entry_count(const t_class *c) {
    int n = 1;
    while (c->c_messlist[n].m_sym) ++n;
    return n + 1;
}

inline t_messlist *entry_named(const t_class *c, t_symbol *s) {
    for (t_messlist *p = c->c_messlist + 1; p->m_sym; ++p)
        if (p->m_sym == s) return p;
    return nullptr;
}

// An attribute stand-in: answers "getname" and "object_clone".
struct TAttr {
    t_object ob;
    t_symbol *name;
    t_atom_long value;
};

inline std::atomic<int> &tattr_frees() {
    static std::atomic<int> n{0};
    return n;
}

inline void *tattr_free(TAttr *) {
    ++tattr_frees();
    return nullptr;
}

inline t_symbol *tattr_getname(TAttr *x) { return x->name; }

t_class *tattr_class();

inline TAttr *tattr_new(const char *name, t_atom_long value = 0) {
    auto *x = static_cast<TAttr *>(object_alloc(tattr_class()));
    if (x) {
        x->name = name ? gensym(name) : nullptr;
        x->value = value;
    }
    return x;
}

inline TAttr *tattr_clone(TAttr *x) { return x ? tattr_new(x->name ? x->name->s_name : nullptr, x->value) : nullptr; }

inline t_class *tattr_class() {
    static t_class *const c = [] {
        t_class *k = class_new("tob_attr", nullptr, as_method(tattr_free), sizeof(TAttr), nullptr, 0);
        class_addmethod(k, as_method(tattr_getname), "getname", A_CANT, 0);
        class_addmethod(k, as_method(tattr_clone), "object_clone", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// The attributes the object keeps in its own table, by name.
inline TAttr *instance_attr(void *x, const char *name) {
    t_object *table = nullptr;
    if (object_obex_lookup(x, gensym("attributes"), &table) != 0 || !table) return nullptr;
    t_object *a = nullptr;
    if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), gensym(name), &a) != 0) return nullptr;
    return reinterpret_cast<TAttr *>(a);
}

inline t_atom_long instance_attr_count(void *x) {
    t_object *table = nullptr;
    if (object_obex_lookup(x, gensym("attributes"), &table) != 0 || !table) return 0;
    return hashtab_getsize(reinterpret_cast<t_hashtab *>(table));
}

} // namespace obex_test
