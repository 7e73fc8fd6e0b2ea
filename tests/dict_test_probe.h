// A tiny object class for the container tests: counts how often its
// objects are freed and cloned, and a second class that cannot be cloned.
#pragma once

#include "zam_test_support.h"

#include "zam/zam.h"

namespace probe {

// Both classes register the same free function and share the freed and cloned counters, so a freed
// count doesn't tell which class an object had. Each class is built and registered on first use,
// when make asks for it.
struct Probe {
    t_object ob;
    t_atom_long id;
};

inline int &freed() {
    static int n = 0;
    return n;
}
inline int &cloned() {
    static int n = 0;
    return n;
}

inline void probe_free(Probe *) { ++freed(); }

// Declared ahead because probe_clone needs the class whose own setup takes probe_clone's address.
t_class *clonable_class();
t_class *plain_class();

inline Probe *make(t_class *c, t_atom_long id) {
    auto *p = static_cast<Probe *>(object_alloc(c));
    if (p) p->id = id;
    return p;
}

// The copy is a new object with the original's id, so tests must tell the two apart by pointer.
inline void *probe_clone(Probe *x) {
    ++cloned();
    return make(clonable_class(), x->id);
}

inline t_class *clonable_class() {
    static t_class *c = [] {
        t_class *k = class_new("dicttest_probe", nullptr, as_method(probe_free),
                               static_cast<t_atom_long>(sizeof(Probe)), nullptr, 0);
        class_addmethod(k, as_method(probe_clone), "object_clone", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_class *plain_class() {
    static t_class *c = [] {
        t_class *k = class_new("dicttest_plain", nullptr, as_method(probe_free),
                               static_cast<t_atom_long>(sizeof(Probe)), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline t_object *clonable(t_atom_long id = 0) { return &make(clonable_class(), id)->ob; }
inline t_object *plain(t_atom_long id = 0) { return &make(plain_class(), id)->ob; }

// Counts run on across tests in one program, so call this before counting afresh.
inline void reset() {
    freed() = 0;
    cloned() = 0;
}

} // namespace probe
