// A stand-in for the patcher model shared by the dependency tests and
// benchmarks: a "jpatcher" class made from the "boxes" of a patcher file's
// dictionary, answering "iterate" and the "filename", "vol", "name" and
// "title" attributes, with two box classes: "depusage" declares one file
// through "fileusage", "depabs" holds the patcher of an abstraction file.
// Box names: "usage:FILE", "abs:NAME", or any class name made by name.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "zam/zam.h"

namespace standin {

// Files the stand-in patchers were made from, in order.
inline std::vector<std::string> &loaded() {
    static std::vector<std::string> v;
    return v;
}

// ---- The stand-in patcher. ----

struct Patcher {
    t_object ob;
    std::vector<t_object *> *boxes;
    t_symbol *filename;
    t_atom_long vol;
    t_symbol *name;
    t_symbol *title;
};
inline t_class *s_patcher = nullptr;

inline void make_boxes(Patcher *x, const std::vector<std::string> &boxes);

inline void *patcher_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Patcher *>(object_alloc(s_patcher));
    x->boxes = new std::vector<t_object *>;
    x->filename = gensym("");
    x->name = gensym("");
    x->title = gensym("");
    if (argc == 1 && atom_gettype(argv) == A_OBJ) {
        auto *pd = static_cast<t_dictionary *>(atom_getobj(argv));
        t_symbol *f = nullptr;
        if (dictionary_getsym(pd, gensym("filename"), &f) == 0 && f) {
            x->filename = f;
            loaded().push_back(f->s_name);
        }
        dictionary_getlong(pd, gensym("vol"), &x->vol);
        t_atom_long bc = 0;
        t_atom *bv = nullptr;
        std::vector<std::string> names;
        if (dictionary_getatoms_ext(pd, gensym("boxes"), 1, &bc, &bv) == 0)
            for (t_atom_long i = 0; i < bc; i++)
                if (atom_gettype(bv + i) == A_SYM) names.push_back(atom_getsym(bv + i)->s_name);
        make_boxes(x, names);
    }
    return x;
}
inline void patcher_free(Patcher *x) {
    for (t_object *b : *x->boxes) object_free(b);
    delete x->boxes;
}
inline void *patcher_iterate(Patcher *x, t_atom_long (*fn)(void *, t_object *), void *data, void *, t_object **found) {
    if (found) *found = nullptr;
    for (t_object *b : *x->boxes)
        if (fn(data, b)) {
            if (found) *found = b;
            break;
        }
    return nullptr;
}

// A box object declaring one file through "fileusage".
struct Usage {
    t_object ob;
    t_symbol *file;
};
inline t_class *s_usage = nullptr;
inline void *usage_new(t_symbol *file) {
    auto *x = static_cast<Usage *>(object_alloc(s_usage));
    x->file = file;
    return x;
}
inline void usage_fileusage(Usage *x, void *buffer) { fileusage_addfile(buffer, 0, x->file->s_name, 0); }

// An abstraction box: holds the patcher loaded from its file.
struct Abs {
    t_object ob;
    t_object *patcher;
};
inline t_class *s_abs = nullptr;
inline void *abs_new(t_symbol *name) {
    auto *x = static_cast<Abs *>(object_alloc(s_abs));
    x->patcher = static_cast<t_object *>(newload(name, 0, nullptr));
    return x;
}
inline void abs_free(Abs *x) {
    if (x->patcher) object_free(x->patcher);
}
inline void *abs_subpatcher(Abs *x, t_ptr_int index, void *) { return index == 0 ? x->patcher : nullptr; }

inline void make_boxes(Patcher *x, const std::vector<std::string> &boxes) {
    for (const std::string &b : boxes) {
        t_object *o = nullptr;
        t_atom a;
        if (b.rfind("usage:", 0) == 0) {
            atom_setsym(&a, gensym(b.substr(6).c_str()));
            o = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("depusage"), 1, &a));
        } else if (b.rfind("abs:", 0) == 0) {
            atom_setsym(&a, gensym(b.substr(4).c_str()));
            o = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("depabs"), 1, &a));
        } else {
            o = static_cast<t_object *>(newload(gensym(b.c_str()), 0, nullptr));
        }
        if (o) x->boxes->push_back(o);
    }
}

inline std::string patcher_json(const std::vector<std::string> &boxes) {
    std::string s = "{ \"patcher\" : { \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", \"" : "\"") + boxes[i] + "\"";
    return s + " ] } }";
}

// Makes the classes once; the stand-in replaces a real patcher class.
inline void make_classes() {
    if (s_patcher) return;
    if (t_class *real = class_findbyname(gensym("nobox"), gensym("jpatcher"))) class_free(real);
    s_patcher = class_new("jpatcher", as_method(patcher_new), as_method(patcher_free), sizeof(Patcher), nullptr, A_GIMME, 0);
    class_addmethod(s_patcher, as_method(patcher_iterate), "iterate", A_CANT, 0);
    class_addattr(s_patcher, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr,
                                             offsetof(Patcher, filename)));
    class_addattr(s_patcher, attr_offset_new("vol", gensym("long"), 0, nullptr, nullptr, offsetof(Patcher, vol)));
    class_addattr(s_patcher, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, offsetof(Patcher, name)));
    class_addattr(s_patcher,
                  attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(Patcher, title)));
    class_register(gensym("nobox"), s_patcher);
    s_usage = class_new("depusage", as_method(usage_new), nullptr, sizeof(Usage), nullptr, A_SYM, 0);
    class_addmethod(s_usage, as_method(usage_fileusage), "fileusage", A_CANT, 0);
    class_register(gensym("box"), s_usage);
    s_abs = class_new("depabs", as_method(abs_new), as_method(abs_free), sizeof(Abs), nullptr, A_SYM, 0);
    class_addmethod(s_abs, as_method(abs_subpatcher), "subpatcher", A_CANT, 0);
    class_register(gensym("box"), s_abs);
}

} // namespace standin
