// A receiver class that writes every message it gets into one log as
// "id:selector arguments" ("3:int 5", "1:list 1 2.50 x", "2:bang"), so a
// test sees which receiver got what, in which order.  Tests build their
// classes with c_setup/c_new (sizeof(recorder::Rec)), add the recording
// methods they need with recorder::add_methods, and clear the log in SetUp.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zam/zam.h"

namespace recorder {

// What every receiver got, in order.
inline std::vector<std::string> g_log;

struct Rec {
    t_object ob;
    int id;
    void *out; // an outlet of the receiver's own, for receivers that send on
};

// Numbers as tests write them: floats with two decimals ("2.50").
inline std::string float_text(double f) { return std::to_string(f).substr(0, 4); }

// " a b c" for the atoms (numbers and symbols; nothing for other kinds).
inline std::string atoms_text(long argc, const t_atom *argv) {
    std::string t;
    for (long i = 0; i < argc; i++) {
        t += " ";
        if (argv[i].a_type == A_LONG) t += std::to_string(argv[i].a_w.w_long);
        else if (argv[i].a_type == A_FLOAT) t += float_text(argv[i].a_w.w_float);
        else if (argv[i].a_type == A_SYM) t += argv[i].a_w.w_sym->s_name;
    }
    return t;
}

// Logs "id:what" for the receiver.
inline void record(const Rec *x, const std::string &what) { g_log.push_back(std::to_string(x->id) + ":" + what); }

inline void *rec_bang(Rec *x) {
    record(x, "bang");
    return nullptr;
}
inline void *rec_int(Rec *x, t_atom_long n) {
    record(x, "int " + std::to_string(n));
    return nullptr;
}
inline void *rec_float(Rec *x, double f) {
    record(x, "float " + float_text(f));
    return nullptr;
}
inline void *rec_list(Rec *x, t_symbol *, long argc, t_atom *argv) {
    record(x, "list" + atoms_text(argc, argv));
    return nullptr;
}
inline void *rec_anything(Rec *x, t_symbol *s, long argc, t_atom *argv) {
    record(x, s->s_name + atoms_text(argc, argv));
    return nullptr;
}

// The messages a recording class answers.
enum Handles { kBang = 1, kInt = 2, kFloat = 4, kList = 8, kAny = 16, kAll = 31 };

// Adds the chosen recording methods to the class being set up.
inline void add_methods(int handles = kAll) {
    if (handles & kBang) addbang(as_method(rec_bang));
    if (handles & kInt) addint(as_method(rec_int));
    if (handles & kFloat) addfloat(as_method(rec_float));
    if (handles & kList) addlist(as_method(rec_list));
    if (handles & kAny) addanything(as_method(rec_anything));
}

// A receiver of the class, numbered id, with no outlet.
inline Rec *make(t_messlist *ml, int id) {
    auto *x = static_cast<Rec *>(c_newobject(ml));
    if (!x) return nullptr;
    x->id = id;
    x->out = nullptr;
    return x;
}

// The recording class of that name, with every recording method, made on
// first use.
inline t_messlist *recording_class(const char *name) {
    static std::map<std::string, t_messlist *> made;
    t_messlist *&m = made[name];
    if (!m) {
        c_setup(nullptr, gensym(name), 0, nullptr);
        c_new(gensym(name), nullptr, sizeof(Rec), 0, 0);
        add_methods();
        c_install(&m);
    }
    return m;
}

// A receiver (id 1) of the recording class bound to a name while it lives,
// for messages that answer to a receiver named in them; the log starts
// empty.
struct BoundRec {
    BoundRec(const char *classname, const char *bound) : name(gensym(bound)) {
        g_log.clear();
        rec = make(recording_class(classname), 1);
        name->s_thing = &rec->ob;
    }
    ~BoundRec() {
        name->s_thing = nullptr;
        freeobject(&rec->ob);
    }
    BoundRec(const BoundRec &) = delete;
    BoundRec &operator=(const BoundRec &) = delete;
    t_symbol *name;
    Rec *rec;
};

} // namespace recorder
