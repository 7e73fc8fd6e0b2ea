// Patchers made from small hand-written patcher texts for the tree, view
// and patcher-tied object tests: a box line per text, subpatchers inside
// "p" boxes, cords by box id; and recording classes made by name ("lbrec",
// "loadmess", "patcherargs", "fbrec") whose "loadbang" and
// "freebang" log "<message> <name>" ("enable" also its number).
#pragma once

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_loader_patcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace treetest {

inline std::vector<std::string> &log() {
    static std::vector<std::string> v;
    return v;
}

struct Rec {
    t_object ob;
    t_symbol *name;
};

inline void *rec_loadbang(Rec *x) {
    log().push_back(std::string("loadbang ") + x->name->s_name);
    return nullptr;
}
inline void *rec_enable(Rec *x, t_atom_long n) {
    log().push_back(std::string("enable ") + x->name->s_name + " " + std::to_string(n));
    return nullptr;
}
inline void *rec_freebang(Rec *x) {
    log().push_back(std::string("freebang ") + x->name->s_name);
    return nullptr;
}

template <int N> struct RecClass {
    static t_class *&cls() {
        static t_class *c = nullptr;
        return c;
    }
    static void *make(t_symbol *, long argc, t_atom *argv) {
        auto *x = static_cast<Rec *>(object_alloc(cls()));
        if (!x) return nullptr;
        x->name = argc > 0 ? atom_getsym(argv) : gensym("?");
        outlet_new(x, nullptr);
        return x;
    }
    static void setup(const char *name, bool freebang) {
        if (cls()) return;
        cls() = class_new(name, as_method(&make), nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
        class_addmethod(cls(), as_method(rec_loadbang), "loadbang", A_CANT, 0);
        if (freebang) class_addmethod(cls(), as_method(rec_freebang), "freebang", A_CANT, 0);
        class_addmethod(cls(), as_method(rec_enable), "enable", A_LONG, 0);
        class_register(gensym("box"), cls());
    }
};

inline void setup_classes() {
    RecClass<0>::setup("lbrec", true);
    RecClass<2>::setup("loadmess", false);
    RecClass<3>::setup("patcherargs", false);
}

// One box: an object box of that text, holding the subpatcher text when
// given (then the text should start with "p").
struct B {
    std::string id, text, sub;
};
struct L {
    std::string from;
    int outlet;
    std::string to;
    int inlet;
};

inline std::string patcher_json(const std::vector<B> &boxes, const std::vector<L> &lines = {}) {
    std::string s = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ ";
    // A file lists the front-most box first: the list given is the
    // patcher's box list, back-most first.
    double y = 10;
    for (size_t i = 0; i < boxes.size(); i++) {
        const B &b = boxes[boxes.size() - 1 - i];
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"" + b.id +
             "\", \"text\" : \"" + b.text + "\", \"patching_rect\" : [ 10.0, " + std::to_string(y) +
             ", 80.0, 22.0 ]";
        if (!b.sub.empty()) s += ", \"patcher\" : " + b.sub;
        s += " } }";
        y += 30;
    }
    s += " ], \"lines\" : [ ";
    for (size_t i = 0; i < lines.size(); i++) {
        const L &l = lines[i];
        s += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"" + l.from + "\", " +
             std::to_string(l.outlet) + " ], \"destination\" : [ \"" + l.to + "\", " + std::to_string(l.inlet) +
             " ] } }";
    }
    return s + " ] }";
}

inline std::string file_json(const std::string &patcher) { return "{ \"patcher\" : " + patcher + " }"; }

// A patcher file whose "p" box holds the next patcher, `levels`
// subpatchers deep; the deepest holds a "+ 1" box.
inline std::string nested_json(int levels) {
    std::string p = patcher_json({{"obj-1", "+ 1", ""}});
    for (int i = 0; i < levels; i++) p = patcher_json({{"obj-1", "p sub", p}});
    return file_json(p);
}

// The same tree as old text: "#N vpatcher" lines, each ended by "#P pop",
// whose patcher the next "p" box line takes.
inline std::string nested_oldtext(int levels) {
    std::string s;
    for (int i = 0; i <= levels; i++) s += "#N vpatcher 10 10 400 300;\r";
    s += "#P newex 10 10 50 196617 + 1;\r";
    for (int i = levels; i >= 0; i--) {
        s += "#P pop;\r";
        if (i > 0) s += "#P newobj 10 40 50 196617 p sub;\r";
    }
    return s;
}

// A message buffer holding the old text, read as the loader reads files.
inline void *oldtext_buffer(const std::string &text) {
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(text.size()));
    std::memcpy(*h, text.data(), text.size());
    const t_atom_long before = cmdlex_setoldreadatom(1);
    EXPECT_EQ(binbuf_text(b, h, static_cast<t_atom_long>(text.size())), 0);
    cmdlex_setoldreadatom(before);
    sysmem_freehandle(h);
    return b;
}

// The patcher of the first box of p that holds one, or null.
inline t_object *first_subpatcher(t_object *p) {
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (t_object *o = jbox_get_object(b); o && jpatcher_is_patcher(o)) return o;
    return nullptr;
}

// The deepest patcher down the first subpatchers, and how deep it stands.
inline t_object *deepest_subpatcher(t_object *p, int *levels) {
    *levels = 0;
    while (t_object *sub = first_subpatcher(p)) {
        p = sub;
        ++*levels;
    }
    return p;
}

// A patcher made from the text as a load does (its loadbang walk runs as
// the load ends).
inline t_object *load_text(const std::string &file) {
    return static_cast<t_object *>(lowload_jpatcher_frombuffer(file.c_str(), static_cast<t_atom_long>(file.size())));
}

// The box of that id and the object it holds.
inline t_object *box_of(t_object *p, const char *id) { return jpatcher_getboxfromid(p, gensym(id)); }
inline t_object *object_of(t_object *p, const char *id) {
    t_object *b = box_of(p, id);
    return b ? jbox_get_object(b) : nullptr;
}
// The subpatcher held by the box of that id.
inline t_object *sub_of(t_object *p, const char *id) {
    t_object *o = object_of(p, id);
    return o && object_classname(o) == gensym("jpatcher") ? o : nullptr;
}

} // namespace treetest
