// Box classes of the box tests: a box that is its own object, made from
// its box dictionary, the patcher's way of making a box from one and the
// class's own; the header of a box whose class takes (patcher, box dictionary); a patcher
// view that records what its patcher tells it.
#pragma once

#include "zam/zam.h"

#include <cstddef>
#include <string>
#include <vector>

namespace boxtest {

struct Box {
    t_jbox b;
};

// A box class made with the creation flags F and Outlets outlets (the
// leftmost typed "int"): the dictionary applied to its own attributes
// (unless ApplyDictionary is false: then only jbox_new reads it), then
// ready.  Tag tells apart classes made with the same flags; T is the
// object's struct (any that begins with a t_jbox named b).
template <t_atom_long F, int Outlets, int Tag = 0, bool ApplyDictionary = true, typename T = Box> struct SelfBox {
    static t_class *&cls() {
        static t_class *c = nullptr;
        return c;
    }
    static void *make(t_symbol *, long argc, t_atom *argv) {
        auto *x = static_cast<T *>(object_alloc(cls()));
        if (!x) return nullptr;
        if (jbox_new(&x->b, F, argc, argv) != 0) {
            object_free(x);
            return nullptr;
        }
        jbox_set_object(&x->b.b_ob, &x->b.b_ob);
        for (int i = 0; i < Outlets; i++) outlet_new(x, i == 0 ? "int" : nullptr);
        if (ApplyDictionary)
            if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
        jbox_ready(&x->b);
        return x;
    }
    static void *destroy(T *x) {
        jbox_free(&x->b);
        return nullptr;
    }
    // Made once, set up with the class flags; registered by the caller
    // after adding its own methods.
    static t_class *setup(const char *name, t_atom_long classflags) {
        if (cls()) return cls();
        cls() = class_new(name, as_method(&make), as_method(&destroy), sizeof(T), nullptr, A_GIMME, 0);
        cls()->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(cls(), classflags);
        return cls();
    }
};

// The message box of the box tests: a box that is its own object, with a
// text field that is edited in an unlocked patcher too and one outlet; the
// class "message", set up and registered in "box" once.
struct MessageBox {
    static t_class *&cls() {
        static t_class *c = nullptr;
        return c;
    }
    static void *make(t_symbol *, long argc, t_atom *argv) {
        auto *x = static_cast<Box *>(object_alloc(cls()));
        if (!x) return nullptr;
        if (jbox_new(&x->b, JBOX_FLAG_TEXTFIELD, argc, argv) != 0) {
            object_free(x);
            return nullptr;
        }
        jbox_set_object(&x->b.b_ob, &x->b.b_ob);
        outlet_new(x, nullptr);
        if (t_object *tf = jbox_get_textfield(&x->b.b_ob)) object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
        jbox_ready(&x->b);
        return x;
    }
    static void *destroy(Box *x) {
        jbox_free(&x->b);
        return nullptr;
    }
    static t_class *setup() {
        if (cls()) return cls();
        cls() = class_new("message", as_method(&make), as_method(&destroy), sizeof(Box), nullptr, A_GIMME, 0);
        cls()->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(cls(), JBOX_FLAG_TEXTFIELD);
        class_register(gensym("box"), cls());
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

// A box of class cls made by its constructor from the box dictionary d
// (freed here), to which the patcher p is added under "#P"; null when the
// class makes none.
inline t_object *construct(t_object *p, const char *cls, t_object *d) {
    dictionary_appendobject_flags(d, gensym("#P"), p, 1);
    t_atom a;
    atom_setobj(&a, d);
    auto *b = static_cast<t_object *>(object_new_typed(gensym("box"), gensym(cls), 1, &a));
    object_free(d);
    return b;
}

// Fills the header of x, just allocated, of a box class whose constructor
// takes (patcher, box dictionary): a box of patcher p with that id and
// scripting name (each when given), made with the creation flags.  The
// answer of jbox_new.
inline t_zam_err newbox(t_jbox *x, t_object *p, t_atom_long flags, const char *id = nullptr,
                        const char *varname = nullptr) {
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, gensym("#P"), p, 1);
    if (id) dictionary_appendsym(d, gensym("id"), gensym(id));
    if (varname) dictionary_appendsym(d, gensym("varname"), gensym(varname));
    t_atom args[2];
    atom_setobj(args, p);
    atom_setobj(args + 1, d);
    const t_zam_err err = jbox_new(x, flags, 2, args);
    object_free(d);
    return err;
}

// ---- A patcher view that records what it is told. ----

// What a view writes down in its log, one line per notification.
enum Records : unsigned {
    kBoxNames = 1,       // a box notification as its name alone
    kBoxTagged = 2,      // "boxnotify NAME"
    kBoxWithIds = 4,     // "boxnotify NAME ID" (the id of the box told of)
    kPatcherTagged = 8,  // "patchernotify NAME"
    kLinesTagged = 16,   // "linenotify NAME"
};

// A view with the switches boxes read of a view ("locked",
// "presentation", "unlockedinteraction") and an obex record, which
// answers every notification and writes down those it was made to.
struct View {
    t_object ob;
    void *obex;
    char locked, presentation, unlockedinteraction;
    unsigned records;
    std::vector<std::string> *log;
};

namespace viewdetail {
inline void note(View *v, unsigned form, std::string line) {
    if (v->log && (v->records & form)) v->log->push_back(std::move(line));
}
inline void *boxnotify(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv) return nullptr;
    const std::string name = atom_getsym(argv)->s_name;
    note(v, kBoxNames, name);
    note(v, kBoxTagged, "boxnotify " + name);
    if (v->records & kBoxWithIds) {
        auto *b = argc >= 2 ? static_cast<t_jbox *>(atom_getobj(argv + 1)) : nullptr;
        note(v, kBoxWithIds, "boxnotify " + name + " " + (b && b->b_id ? b->b_id->s_name : "?"));
    }
    return nullptr;
}
inline void *patchernotify(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc >= 1 && argv) note(v, kPatcherTagged, std::string("patchernotify ") + atom_getsym(argv)->s_name);
    return nullptr;
}
inline void *linenotify(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc >= 1 && argv) note(v, kLinesTagged, std::string("linenotify ") + atom_getsym(argv)->s_name);
    return nullptr;
}
inline t_class *view_class() {
    static t_class *c = nullptr;
    if (c) return c;
    c = class_new("boxtest_view", nullptr, nullptr, sizeof(View), nullptr, 0);
    class_obexoffset_set(c, offsetof(View, obex));
    auto sw = [](const char *name, size_t at) {
        class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, nullptr, static_cast<long>(at)));
    };
    sw("locked", offsetof(View, locked));
    sw("presentation", offsetof(View, presentation));
    sw("unlockedinteraction", offsetof(View, unlockedinteraction));
    class_addmethod(c, as_method(&boxnotify), "boxnotify", A_GIMME, 0);
    class_addmethod(c, as_method(&patchernotify), "patchernotify", A_GIMME, 0);
    class_addmethod(c, as_method(&linenotify), "linenotify", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    return c;
}
} // namespace viewdetail

// A new view writing what records names into log (none: nothing written);
// freed with object_free.
inline View *newview(std::vector<std::string> *log = nullptr, unsigned records = 0) {
    auto *v = static_cast<View *>(object_alloc(viewdetail::view_class()));
    if (!v) return nullptr;
    v->log = log;
    v->records = records;
    return v;
}

// ---- A box holding a subpatcher, as the object box "p" does: it takes
// the patcher set in holder_next() (a new one when none) and frees it after
// itself. ----

struct Holder {
    t_jbox b;
    t_object *sub;
};

// The patcher the next holder takes (taken: back to null).
inline t_object *&holder_next() {
    static t_object *next = nullptr;
    return next;
}

namespace holderdetail {
inline t_class *&cls() {
    static t_class *c = nullptr;
    return c;
}
inline void *make(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Holder *>(object_alloc(cls()));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->sub = holder_next() ? holder_next()
                           : static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    holder_next() = nullptr;
    jbox_setinlet(&x->b.b_ob, x->sub);
    jbox_ready(&x->b);
    return x;
}
inline void *destroy(Holder *x) {
    jbox_free(&x->b);
    if (x->sub) object_free(x->sub);
    x->sub = nullptr;
    return nullptr;
}
} // namespace holderdetail

// The class "box_test_holder", made and registered once.
inline t_class *holder_class() {
    t_class *&c = holderdetail::cls();
    if (c) return c;
    c = class_new("box_test_holder", as_method(&holderdetail::make), as_method(&holderdetail::destroy), sizeof(Holder), nullptr,
                  A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_register(gensym("box"), c);
    return c;
}

// The patcher a holder box holds.
inline t_object *holder_patcher(t_object *b) { return reinterpret_cast<Holder *>(b)->sub; }

// A box's text (its text field's), or empty.
inline std::string text_of(t_object *box) {
    t_object *tf = box ? jbox_get_textfield(box) : nullptr;
    method m = tf ? zgetfn(tf, gensym("getptr")) : nullptr;
    const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
    return t ? t : "";
}

// A box's patching rectangle.
inline t_rect rect_of(t_object *box) {
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    return r;
}

} // namespace boxtest
