// A parameter-capable box class built the way plug-ins build one: its class
// calls class_parameter_init and declares its value messages with
// class_parameter_addmethod; its constructor, free and notify methods call
// the parameter life functions.  The box records what its own methods
// received and what its notify method was told.  Plus a host device double
// and a fixture holding a patcher.
#pragma once

#include "zam_test_support.h"
#include "atom_builders.h"
#include "box_test_support.h"
#include "param_test_support.h"

#include "parameter/param_face_internal.h"
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"
#include "zam/zam_jpatcher_tree.h"

#include <cstdio>
#include <string>
#include <vector>

namespace lifetest {

inline t_symbol *S(const char *s) { return gensym(s); }
using testatoms::F;
using testatoms::L;
using testatoms::Y;

struct LifeBox {
    t_jbox b;
    double value;               // what "setvalueof" last took
    char seen[256];             // the atoms of the last "setvalueof" as text
    std::vector<std::string> *calls; // the class's own methods, in order
    std::vector<t_atom_long> *codes; // the codes object_parameter_notify reported
};

namespace detail {
inline std::vector<std::string> &calls() {
    static std::vector<std::string> v;
    return v;
}
inline std::vector<t_atom_long> &codes() {
    static std::vector<t_atom_long> v;
    return v;
}
inline t_zam_err getvalueof(LifeBox *x, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setfloat(*argv, x->value);
    *argc = 1;
    return 0;
}
inline t_zam_err setvalueof(LifeBox *x, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv && atom_gettype(argv) != A_SYM) x->value = atom_getfloat(argv);
    std::string seen;
    for (t_atom_long i = 0; i < argc; ++i) {
        if (i) seen += " ";
        if (atom_gettype(argv + i) == A_SYM)
            seen += atom_getsym(argv + i)->s_name;
        else
            seen += std::to_string(atom_getlong(argv + i));
    }
    std::snprintf(x->seen, sizeof x->seen, "%s", seen.c_str());
    return 0;
}
inline void *own_int(LifeBox *, t_atom_long v) {
    calls().push_back("int " + std::to_string(v));
    return nullptr;
}
inline void *own_float(LifeBox *, double f) {
    calls().push_back("float " + std::to_string(f));
    return nullptr;
}
inline void *own_list(LifeBox *, t_symbol *s, t_atom_long ac, t_atom *) {
    calls().push_back(std::string(s->s_name) + " " + std::to_string(ac));
    return nullptr;
}
inline void *own_bang(LifeBox *) {
    calls().push_back("bang");
    return nullptr;
}
inline t_atom_long doubling_pre(LifeBox *, t_atom_long v) { return 2 * v; }
inline t_atom_long seen_post(LifeBox *, t_atom_long v) {
    calls().push_back("post " + std::to_string(v));
    return 0;
}
inline void *notify(LifeBox *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    t_parameter_notify_data info;
    if (object_parameter_notify(&x->b.b_ob, s, msg, sender, data, &info)) {
        codes().push_back(info.type);
        sysmem_freeptr(info.av);
        return nullptr;
    }
    jbox_notify(&x->b, s, msg, sender, data);
    return nullptr;
}
inline t_class *&cls() {
    static t_class *c = nullptr;
    return c;
}
inline void *make(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<LifeBox *>(object_alloc(cls()));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    // The box dictionary is bound to "#D" while the object is made, as the
    // object box does.
    t_object *d = object_dictionaryarg(argc, argv);
    t_object *was = S("#D")->s_thing;
    S("#D")->s_thing = d;
    object_parameter_init(&x->b.b_ob, PARAM_TYPE_FLOAT);
    S("#D")->s_thing = was;
    if (d) object_parameter_dictionary_process(&x->b.b_ob, d);
    jbox_ready(&x->b);
    return x;
}
// The box's own context-menu items: those of menu() (none when empty); a
// choice is written down as "own item <id>".
inline std::vector<std::string> &menu() {
    static std::vector<std::string> v;
    return v;
}
inline void *locked_contextmenu(LifeBox *, t_atom_long *count, t_symbol **items) {
    if (*count == 0) {
        for (const std::string &m : menu()) items[(*count)++] = gensym(m.c_str());
    } else {
        calls().push_back("own item " + std::to_string(*count));
    }
    return nullptr;
}
inline void *destroy(LifeBox *x) {
    object_parameter_free(x);
    jbox_free(&x->b);
    return nullptr;
}
} // namespace detail

// The class "plifebox": int with a doubling pre hook and a post hook of its
// own when `hooks` was set at the first call, float, list, "foo" and bang.
inline t_class *life_class() {
    t_class *&c = detail::cls();
    if (c) return c;
    c = class_new("plifebox", as_method(&detail::make), as_method(&detail::destroy), sizeof(LifeBox), nullptr,
                  A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_parameter_init(c);
    class_parameter_addmethod(c, as_method(&detail::own_int), "int", 0, A_LONG, 0);
    class_parameter_addmethod(c, as_method(&detail::own_float), "float", 0, A_FLOAT, 0);
    class_parameter_addmethod(c, as_method(&detail::own_list), "list", 0, A_GIMME, 0);
    class_parameter_addmethod(c, as_method(&detail::own_list), "foo", 0, A_GIMME, 0);
    class_parameter_addmethod(c, as_method(&detail::own_bang), "bang", 0, 0);
    class_addmethod(c, as_method(&detail::getvalueof), "getvalueof", A_CANT, 0);
    class_addmethod(c, as_method(&detail::setvalueof), "setvalueof", A_CANT, 0);
    class_addmethod(c, as_method(&detail::notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(&detail::locked_contextmenu), "locked_contextmenu", A_CANT, 0);
    class_register(S("box"), c);
    return c;
}

inline t_param_object *param_of(void *box) {
    t_object *p = nullptr;
    object_obex_lookup(box, S("_parameter"), &p);
    return reinterpret_cast<t_param_object *>(p);
}

// A host device: answers the typed calls with fixed values and counts what
// it is sent.  Its context-menu items are those of menu(), an item "*x"
// shown checked as "x"; it claims `claimed` items when that is not -1.
struct Device {
    t_object ob;
    void *obex;
    t_atom_long state;      // "getdevicestate" answers it
    t_atom_long param_state; // "getparameterstate" answers it
    std::vector<std::string> *heard;
};
namespace devdetail {
inline std::vector<std::string> &heard() {
    static std::vector<std::string> v;
    return v;
}
inline t_zam_err getdevicestate(Device *x, t_symbol *, t_atom_long, t_atom *, t_atom *rv) {
    heard().push_back("getdevicestate");
    atom_setlong(rv, x->state);
    return 0;
}
inline t_zam_err getparameterstate(Device *x, t_symbol *, t_atom_long ac, t_atom *av, t_atom *rv) {
    heard().push_back("getparameterstate " + std::to_string(ac > 0 ? atom_getlong(av) : -1));
    atom_setlong(rv, x->param_state);
    return 0;
}
inline void *deviceselected(Device *) {
    heard().push_back("deviceselected");
    return nullptr;
}
inline void *begingesture(Device *) {
    heard().push_back("begingesture");
    return nullptr;
}
inline void *endgesture(Device *) {
    heard().push_back("endgesture");
    return nullptr;
}
inline std::vector<std::string> &menu() {
    static std::vector<std::string> v;
    return v;
}
inline t_atom_long &claimed() {
    static t_atom_long n = -1;
    return n;
}
inline void *contextmenu_items(Device *, t_atom_long index, t_atom_long *count, t_symbol **items, void *,
                               char *marks) {
    heard().push_back("contextmenu_items " + std::to_string(index));
    t_atom_long n = 0;
    for (const std::string &m : menu()) {
        const bool checked = !m.empty() && m[0] == '*';
        items[n] = gensym(m.c_str() + (checked ? 1 : 0));
        marks[n++] = checked ? 1 : 0;
    }
    *count = claimed() == -1 ? n : claimed();
    return nullptr;
}
inline void *contextmenu_action(Device *, t_atom_long index, t_atom_long item) {
    heard().push_back("contextmenu_action " + std::to_string(index) + " " + std::to_string(item));
    return nullptr;
}
inline void *focus(Device *, t_atom_long i) {
    heard().push_back("focus " + std::to_string(i));
    return nullptr;
}
inline void *getlearningcolor(Device *, double *, t_atom_long *mode) {
    *mode = 7;
    return nullptr;
}
inline void *make() { return object_alloc(class_findbyname(S("nobox"), S("plifedevice"))); }
} // namespace devdetail
inline t_class *device_class() {
    static t_class *const c = [] {
        t_class *k = class_new("plifedevice", as_method(&devdetail::make), nullptr, sizeof(Device), nullptr, 0);
        class_obexoffset_set(k, offsetof(Device, obex));
        class_addmethod(k, as_method(&devdetail::getdevicestate), "getdevicestate", A_GIMMEBACK, 0);
        class_addmethod(k, as_method(&devdetail::getparameterstate), "getparameterstate", A_GIMMEBACK, 0);
        class_addmethod(k, as_method(&devdetail::deviceselected), "deviceselected", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::focus), "focus", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::begingesture), "begingesture", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::endgesture), "endgesture", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::contextmenu_items), "contextmenu_items", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::contextmenu_action), "contextmenu_action", A_CANT, 0);
        class_addmethod(k, as_method(&devdetail::getlearningcolor), "getlearningcolor", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class WithPatcher : public ::testing::Test {
protected:
    void SetUp() override {
        life_class();
        detail::calls().clear();
        detail::codes().clear();
        devdetail::heard().clear();
        devdetail::menu().clear();
        devdetail::claimed() = -1;
        detail::menu().clear();
        patcher = new_patcher();
    }
    void TearDown() override {
        for (t_object *p : extra) object_free(p);
        extra.clear();
        if (patcher) object_free(patcher);
        if (device) object_free(device);
        device = nullptr;
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    static t_object *new_patcher() { return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr)); }
    // A box of "plifebox" in `in` (the fixture's patcher when null), in
    // parameter mode, with the long name given (when given).
    LifeBox *make_box(const char *longname = nullptr, t_object *in = nullptr, bool enable = true) {
        t_object *d = dictionary_new();
        auto *b = reinterpret_cast<LifeBox *>(boxtest::make(in ? in : patcher, d, "plifebox"));
        if (b && enable) object_attr_setlong(b, S("parameter_enable"), 1);
        if (b && longname) param_of(b)->parameter_longname = S(longname);
        return b;
    }
    // Registers every parameter box of `p` (the fixture's patcher when
    // null), as the load sequence does.
    void load(t_object *p = nullptr) { object_notify(p ? p : patcher, S("loadbang_parameter"), nullptr); }
    void plug(t_object *p = nullptr) {
        device_class();
        device = static_cast<t_object *>(object_new(S("nobox"), S("plifedevice")));
        object_obex_storeflags(p ? p : patcher, S("##plugdevice##"), device, 2);
    }
    static t_param_hub *hub_of(t_object *p) { return reinterpret_cast<t_param_hub *>(parameter_get_hub_for_patcher(p, 0)); }
    static t_hashtab *names_of(t_object *p) {
        return static_cast<t_hashtab *>(object_findregistered(S("\"parameter\""), param_object_patcher_to_hashtab_name(p)));
    }

    t_object *patcher = nullptr;
    t_object *device = nullptr;
    std::vector<t_object *> extra;
};

} // namespace lifetest
