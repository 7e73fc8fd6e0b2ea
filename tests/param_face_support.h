// A parameter-capable box for the tests of the parameter face: it keeps its
// value, answers "getvalueof" and takes "setvalueof" (counting the calls),
// owns a parameter object filed under "_parameter", and has the class
// attribute "parameter_enable"; plus a container box whose patchers are
// numbered ("getindex") and a fixture holding a patcher.
#pragma once

#include "zam_test_support.h"
#include "atom_builders.h"
#include "box_test_support.h"
#include "param_test_support.h"
#include "temp_folder.h"

#include "parameter/param_face_internal.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace facetest {

inline t_symbol *S(const char *s) { return gensym(s); }
using testatoms::F;
using testatoms::L;
using testatoms::Y;

struct FaceBox {
    t_jbox b;
    double value;
    t_atom_long atoms_seen; // atoms of the last "setvalueof"
    int sets;               // "setvalueof" calls
    t_param_object *p;
    // Run inside "setvalueof", after the value is taken.
    std::function<void(FaceBox *)> *during_set;
};

// Whether new boxes let their users choose the type (Blob included).
inline bool &type_choice() {
    static bool on = false;
    return on;
}

namespace detail {
inline t_zam_err getvalueof(FaceBox *x, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setfloat(*argv, x->value);
    *argc = 1;
    return 0;
}
inline t_zam_err setvalueof(FaceBox *x, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv && atom_gettype(argv) != A_SYM) x->value = atom_getfloat(argv);
    x->atoms_seen = argc;
    x->sets++;
    if (x->during_set && *x->during_set) (*x->during_set)(x);
    return 0;
}
inline void *make(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<FaceBox *>(object_alloc(class_findbyname(S("box"), S("pfacebox"))));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    // The record is attached to the patcher being built, as at loading.
    t_object *was = S("#P")->s_thing;
    S("#P")->s_thing = x->b.b_patcher;
    x->p = param_object_new(x);
    S("#P")->s_thing = was;
    if (x->p) object_obex_storeflags(x, S("_parameter"), reinterpret_cast<t_object *>(x->p), 2);
    if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
    if (type_choice())
        if (t_object *v = object_attr_get(x, S("valueof"))) object_attr_setlong(v, S("parameter_type_enable"), 2);
    jbox_ready(&x->b);
    return x;
}
inline void *destroy(FaceBox *x) {
    object_parameter_free(x);
    if (x->p) object_free(x->p);
    x->p = nullptr;
    jbox_free(&x->b);
    return nullptr;
}
inline t_class *face_class() {
    static t_class *const c = [] {
        t_class *k = class_new("pfacebox", as_method(&make), as_method(&destroy), sizeof(FaceBox), nullptr,
                               A_GIMME, 0);
        k->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(k, 0);
        class_addmethod(k, as_method(&getvalueof), "getvalueof", A_CANT, 0);
        class_addmethod(k, as_method(&setvalueof), "setvalueof", A_CANT, 0);
        class_addattr(k, attr_offset_new("parameter_enable", S("char"), 0, as_method(object_parameter_enable_get),
                                         as_method(object_parameter_enable_set), 0));
        class_attr_addattr_parse(k, "parameter_enable", "save", S("long"), 0, "1");
        class_register(S("box"), k);
        return k;
    }();
    return c;
}

// A box holding patchers of its own, numbered by "getindex".
struct Container {
    t_jbox b;
    t_atom_long index;
};
inline void *container_getindex(Container *x, t_object *) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->index)); }
inline void *container_parentpatcher(Container *x, t_object **out) {
    if (out) *out = x->b.b_patcher;
    return nullptr;
}
inline t_class *container_class() {
    static t_class *const c = [] {
        t_class *k = boxtest::SelfBox<0, 0, 0, false, Container>::setup("pfacecontainer", 0);
        class_addmethod(k, as_method(&container_getindex), "getindex", A_CANT, 0);
        class_addmethod(k, as_method(&container_parentpatcher), "parentpatcher", A_CANT, 0);
        class_register(S("box"), k);
        return k;
    }();
    return c;
}
} // namespace detail

using paramtest::read;

inline t_zam_err set(void *x, const char *name, std::vector<t_atom> atoms) {
    return object_attr_setvalueof(x, S(name), static_cast<t_atom_long>(atoms.size()), atoms.data());
}

// The instance attribute names of o beginning with prefix, sorted.
inline std::vector<std::string> names_with(void *o, const std::string &prefix) {
    std::vector<std::string> out;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(o, &n, &names) != 0 || !names) return out;
    for (t_atom_long i = 0; i < n; ++i)
        if (names[i] && std::string(names[i]->s_name).rfind(prefix, 0) == 0) out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    std::sort(out.begin(), out.end());
    return out;
}

class WithFaceBox : public ::testing::Test {
protected:
    void SetUp() override {
        detail::face_class();
        detail::container_class();
        type_choice() = false;
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(patcher, nullptr);
    }
    void TearDown() override {
        type_choice() = false;
        if (patcher) object_free(patcher);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    // A parameter box in `in` (the fixture's patcher when null), with the
    // id given, its parameter mode switched on when enable is set.
    FaceBox *make_box(t_object *in = nullptr, const char *id = nullptr, bool enable = true) {
        t_object *d = dictionary_new();
        if (id) dictionary_appendsym(d, S("id"), S(id));
        auto *b = reinterpret_cast<FaceBox *>(boxtest::make(in ? in : patcher, d, "pfacebox"));
        if (b && enable) {
            enable_mode(b, 1);
            if (type_choice())
                if (t_object *v = valueof(b)) object_attr_setlong(v, S("parameter_type_enable"), 2);
        }
        return b;
    }
    static void enable_mode(FaceBox *b, t_atom_long on) { object_attr_setlong(b, S("parameter_enable"), on); }
    static t_object *valueof(FaceBox *b) { return object_attr_get(b, S("valueof")); }

    t_object *patcher = nullptr;
};

} // namespace facetest
