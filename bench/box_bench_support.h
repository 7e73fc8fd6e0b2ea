// What the benchmarks of boxes share: the kernel started once, a class of
// bare boxes, and making one of them in a patcher.
#pragma once

#include "zam/zam.h"

namespace boxbench {

struct Kernel {
    Kernel() { zam_startup(); }
};
inline void up() { static Kernel kernel; }

struct Box {
    t_jbox b;
};

inline void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}

// The program's one class of bare boxes, registered under name on the
// first call; more (when given) adds the class's own methods first.
inline t_class *box_class(const char *name, void (*more)(t_class *) = nullptr) {
    static t_class *c = nullptr;
    if (!c) {
        c = class_new(name, nullptr, as_method(box_free), sizeof(Box), nullptr, 0);
        if (more) more(c);
        jbox_initclass(c, 0);
        class_register(gensym("box"), c);
    }
    return c;
}

// A new box of class c in patcher p, its header filled with the creation
// flags from the box dictionary d (which names p under "#P").
inline Box *newbox(t_class *c, t_object *p, t_object *d, t_atom_long flags) {
    auto *x = static_cast<Box *>(object_alloc(c));
    if (!x) return nullptr;
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    jbox_new(&x->b, flags, 2, args);
    return x;
}

} // namespace boxbench
