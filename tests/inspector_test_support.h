// What the inspector tests share: a plug-in object class whose attributes
// come in categories with orders, labels and styles (float, long, array,
// colour, enum and file values, a read-only, a disabled, an invisible and
// an internal one, parameter settings and a class default), two box classes
// that are their own objects, and a fixture holding a patcher with boxes
// of them and a second patcher in which inspectors are made from box
// dictionaries.  Each inspector's table gets a recording view (no window),
// so its rows can be read in the table's order.  Other tests may add
// classes and attributes at the end of this file.
#pragma once

#include "box_test_support.h"
#include "patcher_tree_support.h"
#include "tableview_test_support.h"
#include "zam_test_support.h"

#include "jpatcherlib/inspector/inspector_internal.h"
#include "zam/zam.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace insptest {

inline t_symbol *S(const char *s) { return gensym(s); }

// ---- The plug-in object "insptest_thing" (held by an object box). ----

struct Thing {
    t_object ob;
    void *obex;
    double size, width, depth, deeper;
    t_atom_long gap, count;
    double pair[2];
    double colour[4];
    t_symbol *mode;
    t_symbol *file;
    double readonly, dimmed, secret, internal;
    t_atom_long parameter_enable;
    double gain;
};

inline void *thing_new(t_symbol *, long argc, t_atom *argv);
inline void *thing_free(Thing *) { return nullptr; }

inline void thing_meta(t_class *c, const char *attr, const char *key, const char *type, const char *text) {
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}

inline t_class *&thing_class_slot() {
    static t_class *c = nullptr;
    return c;
}

// Attributes (category, order, label):
//   size     float64   Appearance  2   "Size"   (class default 5.)
//   width    float64   Appearance  1   "Width"
//   gap      long      Appearance  -   "Gap"
//   depth    float64   Appearance  -1  "Depth"
//   deeper   float64   Appearance  -2  "Deeper"
//   count    long      -           -   "Count"
//   pair     2 float64 Behavior    -   "Pair"
//   colour   4 float64 Color       -   "Colour"   style rgba
//   mode     symbol    Behavior    -   "Mode"     style enum: low mid high
//   file     symbol    Behavior    -   "File"     style file
//   readonly float64   Behavior    -   "Read Only" (the user may not set it)
//   dimmed   float64   Behavior    -   "Dimmed"   disabled
//   secret   float64   Behavior    -   invisible
//   _internal float64  -           -   "Internal"
//   parameter_enable long Parameter
//   gain     float64   Parameter   -   "Gain"
inline t_class *thing_class() {
    t_class *&c = thing_class_slot();
    if (c) return c;
    c = class_new("insptest_thing", as_method(thing_new), as_method(thing_free), sizeof(Thing), nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(Thing, obex));
    auto f = [&](const char *name, size_t off) {
        class_addattr(c, attr_offset_new(name, S("float64"), 0, nullptr, nullptr, static_cast<t_atom_long>(off)));
    };
    auto l = [&](const char *name, size_t off) {
        class_addattr(c, attr_offset_new(name, S("long"), 0, nullptr, nullptr, static_cast<t_atom_long>(off)));
    };
    f("size", offsetof(Thing, size));
    f("width", offsetof(Thing, width));
    l("gap", offsetof(Thing, gap));
    f("depth", offsetof(Thing, depth));
    f("deeper", offsetof(Thing, deeper));
    l("count", offsetof(Thing, count));
    class_addattr(c, attr_offset_array_new("pair", S("float64"), 2, 0, nullptr, nullptr, 0,
                                           static_cast<t_atom_long>(offsetof(Thing, pair))));
    class_addattr(c, attr_offset_array_new("colour", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           static_cast<t_atom_long>(offsetof(Thing, colour))));
    class_addattr(c, attr_offset_new("mode", S("symbol"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Thing, mode))));
    class_addattr(c, attr_offset_new("file", S("symbol"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Thing, file))));
    class_addattr(c, attr_offset_new("readonly", S("float64"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(Thing, readonly))));
    f("dimmed", offsetof(Thing, dimmed));
    f("secret", offsetof(Thing, secret));
    f("_internal", offsetof(Thing, internal));
    l("parameter_enable", offsetof(Thing, parameter_enable));
    f("gain", offsetof(Thing, gain));
    struct Meta {
        const char *attr, *key, *type, *text;
    };
    const Meta metas[] = {
        {"size", "category", "symbol", "Appearance"},    {"size", "order", "long", "2"},
        {"size", "label", "symbol", "Size"},             {"size", "save", "long", "1"},
        {"width", "category", "symbol", "Appearance"},   {"width", "order", "long", "1"},
        {"width", "label", "symbol", "Width"},           {"gap", "category", "symbol", "Appearance"},
        {"gap", "label", "symbol", "Gap"},               {"depth", "category", "symbol", "Appearance"},
        {"depth", "order", "long", "-1"},                {"depth", "label", "symbol", "Depth"},
        {"deeper", "category", "symbol", "Appearance"},  {"deeper", "order", "long", "-2"},
        {"deeper", "label", "symbol", "Deeper"},         {"count", "label", "symbol", "Count"},
        {"pair", "category", "symbol", "Behavior"},      {"pair", "label", "symbol", "Pair"},
        {"colour", "category", "symbol", "Color"},       {"colour", "label", "symbol", "Colour"},
        {"colour", "style", "symbol", "rgba"},           {"mode", "category", "symbol", "Behavior"},
        {"mode", "label", "symbol", "Mode"},             {"mode", "style", "symbol", "enum"},
        {"mode", "enumvals", "atom", "low mid high"},    {"file", "category", "symbol", "Behavior"},
        {"file", "label", "symbol", "File"},             {"file", "style", "symbol", "file"},
        {"readonly", "category", "symbol", "Behavior"},  {"readonly", "label", "symbol", "\"Read Only\""},
        {"dimmed", "category", "symbol", "Behavior"},    {"dimmed", "label", "symbol", "Dimmed"},
        {"dimmed", "disabled", "long", "1"},             {"secret", "category", "symbol", "Behavior"},
        {"secret", "invisible", "long", "1"},            {"_internal", "label", "symbol", "Internal"},
        {"parameter_enable", "category", "symbol", "Parameter"}, {"gain", "category", "symbol", "Parameter"},
        {"gain", "label", "symbol", "Gain"},
    };
    for (const Meta &m : metas) thing_meta(c, m.attr, m.key, m.type, m.text);
    class_register(S("box"), c);
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) dictionary_appendfloat(proto, S("size"), 5.0);
    return c;
}

inline void *thing_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Thing *>(object_alloc(thing_class()));
    if (!x) return nullptr;
    x->size = 5;
    x->width = 1;
    x->depth = x->deeper = 0;
    x->gap = x->count = 0;
    x->pair[0] = x->pair[1] = 0;
    for (double &v : x->colour) v = 1;
    x->mode = S("low");
    x->file = S("");
    x->readonly = x->dimmed = x->secret = x->internal = 0;
    x->parameter_enable = 1;
    x->gain = 0;
    attr_args_process(x, static_cast<short>(argc), argv);
    return x;
}

// ---- Two box classes that are their own objects. ----

// "insptest_ui": "shade" (colour, Color), "thickness" (long, Appearance),
// "glow" (long, invisible here) and "ring" (long, Appearance).
// "insptest_ui2": "shade", "thickness" marked unique, "glow" (visible);
// no "ring".
struct UiBox {
    t_jbox b;
    double shade[4];
    t_atom_long thickness, glow, ring;
};

template <int Kind> struct UiClass {
    using Box = boxtest::SelfBox<0, 1, 700 + Kind, true, UiBox>;
    static t_class *cls() {
        if (Box::cls()) return Box::cls();
        t_class *c = Box::setup(Kind == 1 ? "insptest_ui" : "insptest_ui2", JBOX_FLAG_COLOR);
        class_addattr(c, attr_offset_array_new("shade", S("float64"), 4, 0, nullptr, nullptr, 0,
                                               static_cast<t_atom_long>(offsetof(UiBox, shade))));
        thing_meta(c, "shade", "category", "symbol", "Color");
        thing_meta(c, "shade", "style", "symbol", "rgba");
        thing_meta(c, "shade", "label", "symbol", "Shade");
        class_addattr(c, attr_offset_new("thickness", S("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(UiBox, thickness))));
        thing_meta(c, "thickness", "category", "symbol", "Appearance");
        thing_meta(c, "thickness", "label", "symbol", "Thickness");
        if (Kind == 2) thing_meta(c, "thickness", "unique", "long", "1");
        class_addattr(c, attr_offset_new("glow", S("long"), 0, nullptr, nullptr,
                                         static_cast<t_atom_long>(offsetof(UiBox, glow))));
        thing_meta(c, "glow", "label", "symbol", "Glow");
        if (Kind == 1) thing_meta(c, "glow", "invisible", "long", "1");
        if (Kind == 1) {
            class_addattr(c, attr_offset_new("ring", S("long"), 0, nullptr, nullptr,
                                             static_cast<t_atom_long>(offsetof(UiBox, ring))));
            thing_meta(c, "ring", "category", "symbol", "Appearance");
            thing_meta(c, "ring", "label", "symbol", "Ring");
        }
        class_register(S("box"), c);
        return c;
    }
};

inline void register_classes() {
    thing_class();
    UiClass<1>::cls();
    UiClass<2>::cls();
}

// ---- The fixture. ----

// The patcher "p" holds the boxes "obj" and "obj2" (object boxes holding
// insptest_thing), "plus" (an object box holding "+ 1"), "ui"
// (insptest_ui) and "ui2" (insptest_ui2), each with font size 12.  The
// patcher "wp" holds the inspectors made by inspect().
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        register_classes();
        tvtest::made_views().clear();
        zam_tableview::set_view_maker(tvtest::make_view);
        auto box = [](const char *id, const char *cls, const char *text, int y) -> std::string {
            std::string s = "{ \"box\" : { \"zamclass\" : \"" + std::string(cls) + "\", \"id\" : \"" + id +
                            "\", \"patching_rect\" : [ 10.0, " + std::to_string(y) +
                            ".0, 60.0, 22.0 ], \"fontsize\" : 12.0";
            if (text) s += std::string(", \"text\" : \"") + text + "\"";
            return s + " } }";
        };
        const std::string json = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ " +
                                 box("obj", "newobj", "insptest_thing", 10) + ", " +
                                 box("obj2", "newobj", "insptest_thing", 50) + ", " +
                                 box("plus", "newobj", "+ 1", 90) + " ], \"lines\" : [ ] }";
        p = treetest::load_text(treetest::file_json(json));
        ASSERT_NE(p, nullptr);
        for (const char *id : {"ui", "ui2"}) {
            t_dictionary *d = dictionary_new();
            dictionary_appendsym(d, S("id"), S(id));
            dictionary_appendfloat(d, S("fontsize"), 12.0);
            ASSERT_NE(boxtest::make(p, reinterpret_cast<t_object *>(d), id[2] ? "insptest_ui2" : "insptest_ui"), nullptr);
        }
        wp = treetest::load_text(treetest::file_json(
            "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ ], \"lines\" : [ ] }"));
        ASSERT_NE(wp, nullptr);
    }
    void TearDown() override {
        for (t_object *pv : pvs) object_free(pv);
        pvs.clear();
        if (wp) object_free(wp);
        if (p) object_free(p);
        zam_tableview::set_view_maker(nullptr);
        tvtest::made_views().clear();
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }

    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    t_object *inner(const char *id) { return box(id) ? jbox_get_object(box(id)) : nullptr; }
    Thing *thing(const char *id) { return reinterpret_cast<Thing *>(inner(id)); }

    // An inspector in "wp" of the objects, its box dictionary holding them
    // under "inspectees" as object atoms (plus what more adds); its table
    // shown in a recording view.  Null when no box is made.
    t_jinspector *inspect(const std::vector<t_object *> &objs,
                          const std::function<void(t_dictionary *)> &more = nullptr, bool withinspectees = true) {
        t_dictionary *d = dictionary_new();
        dictionary_appendsym(d, S("zamclass"), S("inspector"));
        if (withinspectees) {
            std::vector<t_atom> av(objs.size());
            for (size_t i = 0; i < objs.size(); i++) atom_setobj(&av[i], objs[i]);
            if (av.empty()) dictionary_appendatoms(d, S("inspectees"), 0, nullptr);
            else // by reference: the dictionary must not free the objects
                dictionary_appendatoms_flags(d, S("inspectees"), static_cast<t_atom_long>(av.size()), av.data(), DICTIONARY_ENTRY_REF);
        }
        if (more) more(d);
        t_object *b = boxtest::make(wp, reinterpret_cast<t_object *>(d), "inspector");
        if (!b || object_classname(b) != S("inspector")) return nullptr; // the patcher's stand-in box
        auto *x = reinterpret_cast<t_jinspector *>(b);
        auto *pv = tvtest::new_patcherview();
        pvs.push_back(&pv->ob);
        jdataview_patchervis(x->j_dv, &pv->ob);
        view = tvtest::made_views().back().get();
        return x;
    }

    // The rows in the table's order.
    static std::vector<t_attreditor *> rows(t_jinspector *x) {
        std::vector<t_attreditor *> out;
        for (t_atom_long i = 0; x && i < jdataview_getnumrows(x->j_dv); i++)
            out.push_back(static_cast<t_attreditor *>(jdataview_id2row(x->j_dv, i)));
        return out;
    }
    // The rows as "o:name" (object level) or "b:name" (box level).
    static std::vector<std::string> names(t_jinspector *x) {
        std::vector<std::string> out;
        for (t_attreditor *r : rows(x)) out.push_back(std::string(r->a_objlevel ? "o:" : "b:") + r->a_name->s_name);
        return out;
    }
    static bool has(const std::vector<std::string> &v, const std::string &s) {
        for (const std::string &e : v)
            if (e == s) return true;
        return false;
    }

    t_object *controller() { return jpatcher_get_controller(p); }
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(controller());
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    void undo() { jundo_undo(jpatchercontroller_gethistory(controller())); }

    t_object *p = nullptr, *wp = nullptr;
    std::vector<t_object *> pvs;
    tvtest::RecordingView *view = nullptr;
};

} // namespace insptest
