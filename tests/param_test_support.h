// The owner of the parameter tests: a box in a patcher that carries a
// parameter face as a box in parameter mode does ("valueof" with its child
// settings and "valueof_setting", the owner's own "_parameter_*" copies),
// and a fixture that makes the box and its parameter object.
#pragma once

#include "zam_test_support.h"
#include "atom_builders.h"
#include "box_test_support.h"

#include "parameter/param_face_internal.h"

#include <cstddef>
#include <string>
#include <vector>

namespace paramtest {

inline t_symbol *S(const char *s) { return gensym(s); }

using testatoms::F;
using testatoms::L;
using testatoms::Y;

// The box: its value as the last "valueof" set, and how often it was set.
struct Owner {
    t_jbox b;
    double value;
    int writes;
};

// Settings that carry a disabled mark, and those with a menu.
inline const std::vector<std::string> &marked_settings() {
    static const std::vector<std::string> v = {
        "parameter_range",  "parameter_unitstyle", "parameter_exponent", "parameter_steps",
        "parameter_speedlim", "parameter_defer",   "parameter_units",    "parameter_info",
        "parameter_modmode", "parameter_modrange"};
    return v;
}

namespace detail {
// The box's "valueof" setter: takes the value and ends the parameter's
// write, as a box in parameter mode does.
inline t_zam_err valueof_set(Owner *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv) x->value = atom_getfloat(argv);
    x->writes++;
    object_attr_setlong(attr, S("valueof_setting"), 0);
    return 0;
}
inline t_zam_err valueof_get(Owner *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setfloat(*argv, x->value);
    *argc = 1;
    return 0;
}
inline t_class *owner_class() {
    static t_class *const c = [] {
        t_class *k = boxtest::SelfBox<0, 0, 0, false, Owner>::setup("paramtest_owner", 0);
        class_register(S("box"), k);
        return k;
    }();
    return c;
}
} // namespace detail

// Gives the box its parameter face: "valueof" (an instance attribute whose
// "valueof_setting" is the record's value state, with "parameter_owner" the
// box, which files the record r under "_parameter") holding the settings
// that the parameter object marks and forwards to, and the box's own
// "_"-prefixed copies.  The "valueof" attribute object.
inline t_object *add_face(Owner *o, t_param_object *r) {
    t_object *v =
        attr_offset_new("valueof", S("float64"), 0, as_method(&detail::valueof_get),
                        as_method(&detail::valueof_set), static_cast<t_atom_long>(offsetof(Owner, value)));
    object_addattr(o, v);
    object_addattr(v, attribute_new("parameter_owner", S("object"), 0, nullptr, nullptr));
    object_attr_setobj(v, S("parameter_owner"), o);
    object_obex_storeflags(o, S("_parameter"), reinterpret_cast<t_object *>(r), 2);
    zam_param::add_value_state(v);
    std::vector<std::string> children = marked_settings();
    for (const char *n : {"parameter_invisible", "parameter_scriptname", "parameter_type_enable",
                          "parameter_initial_editable", "parameter_lval"})
        children.push_back(n);
    for (const std::string &n : children) object_addattr(v, attribute_new(n.c_str(), S("atom"), 0, nullptr, nullptr));
    for (const std::string &n : marked_settings())
        object_addattr(o, attribute_new(("_" + n).c_str(), S("atom"), 0, nullptr, nullptr));
    object_addattr(o, attribute_new("_parameter_invisible", S("atom"), 0, nullptr, nullptr));
    return v;
}

// The "disabled" mark of a setting on the owner's "valueof", -1 when none.
inline t_atom_long valueof_mark(Owner *o, const std::string &setting) {
    t_object *v = object_attr_get(o, S("valueof"));
    t_object *entry = v ? object_attr_get(v, S(setting.c_str())) : nullptr;
    if (!entry || !object_attr_get(entry, S("disabled"))) return -1;
    return object_attr_getlong(entry, S("disabled"));
}
// The "disabled" mark of the owner's own copy of a setting, -1 when none.
inline t_atom_long own_mark(Owner *o, const std::string &setting) {
    t_object *a = object_attr_get(o, S(("_" + setting).c_str()));
    if (!a || !object_attr_get(a, S("disabled"))) return -1;
    return object_attr_getlong(a, S("disabled"));
}
// The "enumenabled" list of an attribute object as text ("" when none).
inline std::string enumenabled(t_object *attr) {
    if (!attr) return "";
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(attr, S("enumenabled"), &ac, &av) != 0) return "";
    std::string s;
    for (t_atom_long i = 0; i < ac; ++i) s += (i ? " " : "") + std::to_string(atom_getlong(av + i));
    sysmem_freeptr(av);
    return s;
}

// An attribute (or attribute-attribute holder) as readable text ("l:3",
// "f:1.5", "s:name"), "<error>" when it cannot be read.
inline std::string read(void *x, const char *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, S(name), &ac, &av) != 0) {
        if (av) sysmem_freeptr(av);
        return "<error>";
    }
    std::string s;
    for (t_atom_long i = 0; i < ac; ++i) {
        if (i) s += " ";
        switch (atom_gettype(av + i)) {
        case A_LONG: s += "l:" + std::to_string(atom_getlong(av + i)); break;
        case A_FLOAT: {
            char num[64];
            std::snprintf(num, sizeof num, "f:%g", static_cast<double>(atom_getfloat(av + i)));
            s += num;
            break;
        }
        case A_SYM: s += std::string("s:") + atom_getsym(av + i)->s_name; break;
        case A_OBJ: s += "o"; break;
        default: s += "?"; break;
        }
    }
    if (av) sysmem_freeptr(av);
    return s;
}

inline void set(void *x, const char *name, std::vector<t_atom> atoms) {
    object_attr_setvalueof(x, S(name), static_cast<t_atom_long>(atoms.size()), atoms.data());
}

// A patcher holding one owner box with its parameter object, made as the
// box's constructor would make it (the patcher bound to "#P"); the record
// goes before its box.
class WithParameter : public ::testing::Test {
protected:
    void SetUp() override {
        detail::owner_class();
        patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(patcher, nullptr);
        owner = make_owner();
        ASSERT_NE(owner, nullptr);
        x = make_record(owner);
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override {
        for (t_param_object *r : records) object_free(r);
        if (patcher) object_free(patcher);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    // An owner box in the patcher `in` (the fixture's patcher when null).
    Owner *make_owner(t_object *in = nullptr) {
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("zamclass"), S("paramtest_owner"));
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, S("box"), d);
        auto *o = reinterpret_cast<Owner *>(newobject_fromdictionary(in ? in : patcher, outer));
        object_free(outer);
        return o;
    }
    // A record owned by o, with o's parameter face as its "valueof" link,
    // made while the patcher `in` (the fixture's when null) is being built.
    t_param_object *make_record(Owner *o, bool face = true, t_object *in = nullptr) {
        t_object *was = S("#P")->s_thing;
        S("#P")->s_thing = in ? in : patcher;
        t_param_object *r = param_object_new(o);
        S("#P")->s_thing = was;
        if (!r) return nullptr;
        if (face && o) r->valueof_link = add_face(o, r);
        records.push_back(r);
        return r;
    }
    // Frees a record made here before the fixture does.
    void free_record(t_param_object *r) {
        for (auto it = records.begin(); it != records.end(); ++it)
            if (*it == r) {
                records.erase(it);
                break;
            }
        object_free(r);
    }

    t_object *patcher = nullptr;
    Owner *owner = nullptr;
    t_param_object *x = nullptr;
    std::vector<t_param_object *> records;
};

} // namespace paramtest
