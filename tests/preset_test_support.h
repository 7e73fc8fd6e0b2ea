// Boxes for the preset tests: a knob that holds one number and describes
// it with preset_int (or, with its "style" attribute 1, preset_set, and
// with style 2 a message holding an object argument), a recorder box that
// logs what reaches it, a storage box that answers the preset box's
// storage messages and logs them, and patchers made from a list of boxes
// and cords.
#pragma once

#include "zam/zam.h"
#include "zam/zam_preset.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/preset/preset_internal.h"

#include <functional>
#include <string>
#include <vector>

namespace presettest {

// Function-local static behind an inline function: each source file that includes this header sees
// the same vector. Entries pile up in call order across boxes, so a test that compares the whole
// log has to start from an empty one.
inline std::vector<std::string> &log() {
    static std::vector<std::string> v;
    return v;
}

// The t_jbox comes first so that a box pointer and a Knob pointer can be cast into each other, as
// K() does.
struct Knob {
    t_jbox b;
    t_atom_long value;
    t_atom_long style;
    // Raised by "set" alone, which tells a recall through "set" from one through "int" when both
    // leave the same value.
    t_atom_long sets;
};

// Called from a knob's "int" (to make recalls act back on the preset box).
inline std::function<void(Knob *, t_atom_long)> &on_knob_int() {
    // Empty until a test assigns it, and it stays assigned until replaced, so a function that
    // captures a test's locals must be cleared before they go.
    static std::function<void(Knob *, t_atom_long)> f;
    return f;
}

// Shared constructor, destructor and registration for the box types. T derives from a struct whose
// t_jbox is named b and supplies static init and methods; each T gets its own class pointer.
template <typename T> struct BoxClass {
    static t_class *&cls() {
        static t_class *c = nullptr;
        return c;
    }
    static void *make(t_symbol *, long argc, t_atom *argv) {
        auto *x = static_cast<T *>(object_alloc(cls()));
        if (!x) return nullptr;
        if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
            object_free(x);
            return nullptr;
        }
        jbox_set_object(&x->b.b_ob, &x->b.b_ob);
        // Defaults go in before the dictionary's attributes are applied: a knob saved with "style"
        // 1 ends with 1, while the reverse order would put it back to 0.
        T::init(x);
        if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
        jbox_ready(&x->b);
        return x;
    }
    static void *destroy(T *x) {
        jbox_free(&x->b);
        return nullptr;
    }
    static t_class *setup(const char *name) {
        // A repeated call returns the class already made, so several tests can call setup without
        // registering the name twice.
        if (cls()) return cls();
        t_class *c = class_new(name, as_method(&make), as_method(&destroy), sizeof(T), nullptr, A_GIMME, 0);
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        T::methods(c);
        class_register(gensym("box"), c);
        // make() allocates from this pointer, so setup must have run before the first box of the
        // class is created.
        cls() = c;
        return c;
    }
};

inline void *knob_int(Knob *x, t_atom_long n) {
    // Stored before the hook is called, so a hook that makes the preset box store again describes
    // the new number.
    x->value = n;
    if (on_knob_int()) on_knob_int()(x, n);
    return nullptr;
}
inline void *knob_set(Knob *x, t_atom_long n) {
    x->value = n;
    x->sets++;
    return nullptr;
}
inline void *knob_preset(Knob *x) {
    t_object *o = &x->b.b_ob;
    // Style 1 and the default describe the number; style 2 ignores it and stores five atoms after
    // the "ossso" format: the knob, its class name, two symbols, and the knob again as a message
    // argument.
    if (x->style == 1) preset_set(o, x->value);
    else if (x->style == 2) preset_store("ossso", o, object_classname(o), gensym("pointat"), gensym("x"), o);
    else preset_int(o, x->value);
    return nullptr;
}
struct KnobTraits : Knob {
    static void init(Knob *x) {
        x->value = 0;
        x->style = 0;
        x->sets = 0;
    }
    static void methods(t_class *c) {
        class_addmethod(c, as_method(knob_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(knob_set), "set", A_LONG, 0);
        class_addmethod(c, as_method(knob_preset), "preset", 0);
        t_object *a = attr_offset_new("style", gensym("long"), 0, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(Knob, style)));
        class_addattr(c, a);
    }
};

struct Rec {
    t_jbox b;
};
inline void *rec_int(Rec *x, t_atom_long n) {
    // A box with id "r1" that receives 5 logs "r1 5"; a list of 1 and 2 logs "r1 list 1 2".
    log().push_back(std::string(jbox_get_id(&x->b.b_ob)->s_name) + " " + std::to_string(n));
    return nullptr;
}
inline void *rec_list(Rec *x, t_symbol *, long argc, t_atom *argv) {
    std::string s = std::string(jbox_get_id(&x->b.b_ob)->s_name) + " list";
    for (long i = 0; i < argc; i++) s += " " + std::to_string(atom_getlong(argv + i));
    log().push_back(s);
    return nullptr;
}
struct RecTraits : Rec {
    static void init(Rec *) {}
    static void methods(t_class *c) {
        class_addmethod(c, as_method(rec_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(rec_list), "list", A_GIMME, 0);
    }
};

// A storage object: slots 2 and 5 are used; slot names "two", "five".
struct Store {
    t_jbox b;
};
// Symbols are logged by name and other atoms as integers: "store" with 3 gives "storage store 3".
inline void store_log(const char *what, long argc, t_atom *argv) {
    std::string s = std::string("storage ") + what;
    for (long i = 0; i < argc; i++) {
        if (atom_gettype(argv + i) == A_SYM) s += std::string(" ") + atom_getsym(argv + i)->s_name;
        else s += " " + std::to_string(atom_getlong(argv + i));
    }
    log().push_back(s);
}
inline void *store_store(Store *, t_symbol *, long argc, t_atom *argv) {
    store_log("store", argc, argv);
    return nullptr;
}
inline void *store_delete(Store *, t_symbol *, long argc, t_atom *argv) {
    store_log("delete", argc, argv);
    return nullptr;
}
inline void *store_read(Store *, t_symbol *, long argc, t_atom *argv) {
    store_log("read", argc, argv);
    return nullptr;
}
inline void *store_write(Store *, t_symbol *, long argc, t_atom *argv) {
    store_log("write", argc, argv);
    return nullptr;
}
inline void *store_int(Store *, t_atom_long n) {
    log().push_back("storage int " + std::to_string(n));
    return nullptr;
}
// Returned by reference, so a test can change which slots are reported. The names in
// store_slotname do not follow: only 2 and 5 have one.
inline std::vector<t_atom_long> &used_slots() {
    static std::vector<t_atom_long> v{2, 5};
    return v;
}
inline void *store_usedslotlist(Store *, t_atom_long *count, t_atom_long **list) {
    // The extra element keeps the request above zero bytes when no slot is used. The block is not
    // freed here; it passes to the caller with the count.
    auto *l = static_cast<t_atom_long *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom_long) * (used_slots().size() + 1))));
    for (size_t i = 0; i < used_slots().size(); i++) l[i] = used_slots()[i];
    *count = static_cast<t_atom_long>(used_slots().size());
    *list = l;
    return nullptr;
}
inline void *store_slotname(Store *, t_atom_long n) {
    // A slot without a name answers the empty symbol, not a null pointer.
    return n == 2 ? gensym("two") : n == 5 ? gensym("five") : gensym("");
}
struct StoreTraits : Store {
    static void init(Store *) {}
    static void methods(t_class *c) {
        class_addmethod(c, as_method(store_store), "store", A_GIMME, 0);
        class_addmethod(c, as_method(store_delete), "delete", A_GIMME, 0);
        class_addmethod(c, as_method(store_read), "read", A_GIMME, 0);
        class_addmethod(c, as_method(store_write), "write", A_GIMME, 0);
        class_addmethod(c, as_method(store_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(store_usedslotlist), "usedslotlist", A_CANT, 0);
        class_addmethod(c, as_method(store_slotname), "slotname_get", A_CANT, 0);
    }
};

inline void setup_classes() {
    BoxClass<KnobTraits>::setup("presetknob");
    BoxClass<RecTraits>::setup("presetrec");
    BoxClass<StoreTraits>::setup("presetstorage");
}

// One box of a patcher file: id, class and extra keys; an object box when
// the class is "newobj" (then extra holds its text key).
struct Box {
    // All three are pasted into the JSON unescaped. The extra text is written without a leading
    // comma, e.g. "style" : 1 with its quotes, since patcher_file adds the comma.
    std::string id, cls, extra;
};
struct Cord {
    std::string from;
    int outlet;
    std::string to;
    int inlet;
};

inline std::string patcher_file(const std::vector<Box> &boxes, const std::vector<Cord> &cords = {}) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 600.0, 400.0 ], \"boxes\" : [ ";
    // The file lists the front-most box first: the list given is the box
    // order, back-most first.
    for (size_t i = 0; i < boxes.size(); i++) {
        const Box &b = boxes[boxes.size() - 1 - i];
        // The position follows the index in the given list, not the place in the file. With three
        // boxes, the first one written is boxes[2] at y 110 and the last is boxes[0] at y 10;
        // steps of 50 keep boxes 22 or 40 high from overlapping.
        const double y = 10 + 50 * static_cast<double>(boxes.size() - 1 - i);
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"" + b.cls + "\", \"id\" : \"" + b.id +
             "\", \"patching_rect\" : [ 10.0, " + std::to_string(y) + ", " + (b.cls == "preset" ? "100.0, 40.0" : "60.0, 22.0") +
             " ]" + (b.extra.empty() ? "" : ", " + b.extra) + " } }";
    }
    s += " ], \"lines\" : [ ";
    for (size_t i = 0; i < cords.size(); i++) {
        const Cord &c = cords[i];
        s += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"" + c.from + "\", " +
             std::to_string(c.outlet) + " ], \"destination\" : [ \"" + c.to + "\", " + std::to_string(c.inlet) +
             " ] } }";
    }
    return s + " ] } }";
}

// An unchecked cast: the caller must pass a box of class "preset".
inline zam_preset::t_jpreset *P(t_object *box) { return reinterpret_cast<zam_preset::t_jpreset *>(box); }
inline Knob *K(t_object *box) { return reinterpret_cast<Knob *>(box); }

// The atoms of slot n, each record's object shown as "@id" (or "@null"
// when it is gone) and symbols as they are.
inline std::string slot_text(t_object *preset, t_atom_long n) {
    zam_preset::t_preobj *s = zam_preset::slot(P(preset), n);
    // Keeps an unused slot apart from one whose array holds no atoms, which gives an empty string.
    if (!s || !s->data) return "<none>";
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(s->data, &ac, &av);
    std::string out;
    // Index where the next record starts, and the number of the current one, -1 before the first.
    t_atom_long next = 0, record = -1;
    for (t_atom_long i = 0; i < ac; i++) {
        if (i) out += " ";
        // A record opens with its length, which counts itself: a 5 at index 0 puts the next header
        // at index 5. If the atom found there is not a positive integer, next no longer advances
        // and the remaining atoms are printed without further record lookups.
        if (i == next && atom_gettype(av + i) == A_LONG && atom_getlong(av + i) > 0) {
            record++;
            next = i + atom_getlong(av + i);
            // Called for its effect, the result being dropped. It has to come before the loop
            // reaches atom i + 1, whose text is made from av as it stands by then.
            if (i + 1 < ac && atom_gettype(av + i + 1) == A_OBJ) zam_preset::record_object(s, record, av, i);
        }
        switch (atom_gettype(av + i)) {
        case A_LONG: out += std::to_string(atom_getlong(av + i)); break;
        // std::to_string gives six decimals, so 0.5 is expected as 0.500000.
        case A_FLOAT: out += std::to_string(atom_getfloat(av + i)); break;
        case A_SYM: out += atom_getsym(av + i)->s_name; break;
        case A_OBJ: {
            auto *o = static_cast<t_object *>(atom_getobj(av + i));
            // The null test comes first because saved_id's result is dereferenced. Object
            // arguments further on in a record, as style 2 stores, are printed here too.
            out += o ? "@" + std::string(zam_preset::saved_id(o)->s_name) : "@null";
            break;
        }
        default: out += "?";
        }
    }
    return out;
}

} // namespace presettest
