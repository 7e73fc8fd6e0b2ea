// A box class and helpers shared by the tests and the benchmark of
// arranging and querying boxes: the box is its own object with two inlets
// (int, in1; the leftmost drawn) and two outlets (int), with the box attributes (fonts
// included); every "int" it receives is logged with its id.  Pasting makes it from a box dictionary
// with "zamclass" "arrangetestbox".
#pragma once

#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <vector>

namespace arrangetest {

inline t_symbol *S(const char *s) { return gensym(s); }

struct Box {
    t_jbox b;
};

inline std::vector<std::string> &received() {
    static std::vector<std::string> v;
    return v;
}

inline void *box_free(Box *x) {
    jbox_free(&x->b);
    return nullptr;
}
inline void *box_int(Box *x, t_atom_long n) {
    received().push_back(std::string(x->b.b_id->s_name) + " " + std::to_string(n));
    return nullptr;
}
inline void *box_in1(Box *, t_atom_long) { return nullptr; }

inline t_class *box_class();

// Sets a new box up from its dictionary (which names the patcher).
inline Box *box_setup(Box *x, t_object *p, t_object *d) {
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, 2, args) != 0) {
        object_free(x);
        return nullptr;
    }
    intin(x, 1);
    intout(x);
    intout(x);
    return x;
}

// Made by the patcher from (patcher, box dictionary).
inline void *box_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv) != A_OBJ || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    return box_setup(static_cast<Box *>(object_alloc(box_class())), static_cast<t_object *>(atom_getobj(argv)),
                     static_cast<t_object *>(atom_getobj(argv + 1)));
}

inline t_class *box_class() {
    static t_class *c = nullptr;
    if (!c) {
        c = class_new("arrangetestbox", as_method(box_new), as_method(box_free), sizeof(Box), nullptr, A_GIMME, 0);
        class_addmethod(c, as_method(box_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(box_in1), "in1", A_LONG, 0);
        jbox_initclass(c, JBOX_FLAG_FONTATTR);
        class_register(S("box"), c);
        c->c_flags |= CLASS_FLAG_BOX;
    }
    return c;
}

// A box of the patcher with that id (null: a new one) and rectangle.
inline t_object *makebox(t_object *p, const char *id, t_rect r) {
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, S("#P"), p, 1);
    if (id) dictionary_appendsym(d, S("id"), S(id));
    Box *x = box_setup(static_cast<Box *>(object_alloc(box_class())), p, d);
    object_free(d);
    if (!x) return nullptr;
    x->b.b_patching_rect = r;
    x->b.b_presentation_rect = r;
    return &x->b.b_ob;
}

inline t_object *cord(t_object *p, t_object *a, t_atom_long outlet, t_object *b, t_atom_long inlet) {
    if (jpatcher_connectobj(p, a, outlet, b, inlet, 0, 0, 0) != 0) return nullptr;
    return jpatcher_getpatchline(p, a, outlet, b, inlet);
}

inline t_object *newpatcher() { return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr)); }

// Atoms naming the boxes by object.
inline std::vector<t_atom> atoms_of(const std::vector<t_object *> &boxes) {
    std::vector<t_atom> v(boxes.size());
    for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&v[i], boxes[i]);
    return v;
}

// The ids of the patcher's boxes, back-most first.
inline std::string order(t_object *p) {
    std::string s;
    t_linklist *l = jpatcher_getboxlist(p);
    for (t_atom_long i = 0; i < linklist_getsize(l); i++) {
        if (!s.empty()) s += " ";
        s += jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name;
    }
    return s;
}

} // namespace arrangetest
