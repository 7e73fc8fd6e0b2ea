// Box classes of the box tests: a box that is its own object, made from
// its box dictionary, and the patcher's way of making a box from one.
#pragma once

#include "zam/zam.h"

namespace boxtest {

struct Box {
    t_jbox b;
};

// A box class made with the creation flags F and Outlets outlets (the
// leftmost typed "int"): the dictionary applied to its own attributes,
// then ready.  Tag tells apart classes made with the same flags.
template <t_atom_long F, int Outlets, int Tag = 0> struct SelfBox {
    static t_class *&cls() {
        static t_class *c = nullptr;
        return c;
    }
    static void *make(t_symbol *, long argc, t_atom *argv) {
        auto *x = static_cast<Box *>(object_alloc(cls()));
        if (!x) return nullptr;
        if (jbox_new(&x->b, F, argc, argv) != 0) {
            object_free(x);
            return nullptr;
        }
        jbox_set_object(&x->b.b_ob, &x->b.b_ob);
        for (int i = 0; i < Outlets; i++) outlet_new(x, i == 0 ? "int" : nullptr);
        if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
        jbox_ready(&x->b);
        return x;
    }
    static void *destroy(Box *x) {
        jbox_free(&x->b);
        return nullptr;
    }
    // Made once, set up with the class flags; registered by the caller
    // after adding its own methods.
    static t_class *setup(const char *name, t_atom_long classflags) {
        if (cls()) return cls();
        auto m = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); };
        cls() = class_new(name, m(&make), m(&destroy), sizeof(Box), nullptr, A_GIMME, 0);
        cls()->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(cls(), classflags);
        return cls();
    }
};

// The box the patcher makes from the box dictionary d (freed here), of
// the class named unless d names one.
inline t_object *make(t_object *p, t_object *d, const char *classname) {
    if (!dictionary_hasentry(d, gensym("zamclass"))) dictionary_appendsym(d, gensym("zamclass"), gensym(classname));
    t_object *outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("box"), d);
    t_object *box = newobject_fromdictionary(p, outer);
    object_free(outer);
    return box;
}

} // namespace boxtest
