// A fixture for the built-in objects: makes an object from box text through
// "#N", connects a recording probe to every outlet and a sender to every
// inlet, and keeps one log of what came out, in order, as "outlet:message".
#pragma once

#include "zam_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace builtin_test {

inline std::vector<std::string> &log() {
    static std::vector<std::string> s_log;
    return s_log;
}

struct t_probe {
    t_object ob;
    long id;
};

inline std::string fmt_atoms(long argc, const t_atom *argv) {
    std::string s;
    char buf[64];
    for (long i = 0; i < argc; i++) {
        if (i) s += ' ';
        switch (argv[i].a_type) {
        case A_LONG: snprintf(buf, sizeof buf, "%ld", static_cast<long>(argv[i].a_w.w_long)); s += buf; break;
        case A_FLOAT: snprintf(buf, sizeof buf, "%g", static_cast<double>(argv[i].a_w.w_float)); s += buf; break;
        case A_SYM: s += argv[i].a_w.w_sym->s_name; break;
        default: s += "?"; break;
        }
    }
    return s;
}

inline void record(t_probe *x, const std::string &msg) { log().push_back(std::to_string(x->id) + ":" + msg); }
inline void probe_int(t_probe *x, t_atom_long n) { record(x, std::to_string(n)); }
inline void probe_float(t_probe *x, double f) {
    char buf[64];
    if (f != f) snprintf(buf, sizeof buf, "fnan"); // whatever its sign bit
    else snprintf(buf, sizeof buf, "f%g", f);
    record(x, buf);
}
inline void probe_bang(t_probe *x) { record(x, "bang"); }
inline void probe_list(t_probe *x, t_symbol *, long argc, t_atom *argv) { record(x, "list " + fmt_atoms(argc, argv)); }
inline void probe_anything(t_probe *x, t_symbol *s, long argc, t_atom *argv) {
    std::string m = s->s_name;
    if (argc) m += " " + fmt_atoms(argc, argv);
    record(x, m);
}

inline t_messlist *&probe_class() {
    static t_messlist *c = nullptr;
    return c;
}
inline void c_probe(void) {
    c_new(gensym("testprobe"), nullptr, sizeof(t_probe), 0, 0);
    c_addmess(as_method(probe_int), ps_int, A_LONG, 0);
    c_addmess(as_method(probe_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(probe_bang), ps_bang, 0);
    c_addmess(as_method(probe_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(probe_anything), ps_anything, A_GIMME, 0);
}
inline t_probe *probe_new(long id) {
    auto *p = static_cast<t_probe *>(obj_new(&probe_class(), as_method(c_probe)));
    p->id = id;
    return p;
}

inline t_messlist *&sender_class() {
    static t_messlist *c = nullptr;
    return c;
}
inline void c_sender(void) { c_new(gensym("testsender"), nullptr, sizeof(t_object), 0, 0); }

// Atoms parsed from text.
inline std::vector<t_atom> atoms(const std::string &text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> out;
    if (!text.empty() && atom_setparse(&ac, &av, text.c_str()) == 0 && av) out.assign(av, av + ac);
    sysmem_freeptr(av);
    return out;
}

// An object made from box text, with a probe on every outlet and a sender
// into every inlet.
class Obj {
public:
    // Probes are numbered from base, so that two objects' outputs differ.
    explicit Obj(const std::string &text, long base = 0) {
        std::vector<t_atom> a = atoms(text);
        if (a.empty() || a[0].a_type != A_SYM) return;
        x = static_cast<t_object *>(newinstance(a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1));
        if (!x) return;
        for (long k = 0; k < outlet_count(x); k++) {
            t_probe *p = probe_new(base + k);
            outlet_add(outlet_nth(x, k), p);
            probes.push_back(p);
        }
        for (long k = 0; k < inlet_count(x); k++) {
            auto *s = static_cast<t_object *>(obj_new(&sender_class(), as_method(c_sender)));
            void *o = c_outlet_new(s, nullptr);
            outlet_add(o, inlet_nth(x, k));
            senders.push_back(s);
            sender_outlets.push_back(o);
        }
    }
    ~Obj() {
        if (x) freeobject(x);
        for (t_probe *p : probes) freeobject(&p->ob);
        for (t_object *s : senders) freeobject(s);
    }
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;

    explicit operator bool() const { return x != nullptr; }
    long outlets() const { return static_cast<long>(probes.size()); }
    long inlets() const { return static_cast<long>(senders.size()); }

    // Sends a message, written as text, into inlet k along a cord: one number
    // as int or float, "bang", several atoms starting with a number as a
    // list, else a message with the first word as selector.
    void send(long k, const std::string &text) {
        void *o = sender_outlets.at(static_cast<size_t>(k));
        std::vector<t_atom> a = atoms(text);
        if (a.empty()) return;
        const short n = static_cast<short>(a.size());
        if (a[0].a_type == A_SYM) {
            if (a[0].a_w.w_sym == ps_bang && n == 1) outlet_bang(o);
            else outlet_anything(o, a[0].a_w.w_sym, static_cast<short>(n - 1), a.data() + 1);
        } else if (n == 1) {
            if (a[0].a_type == A_FLOAT) outlet_float(o, a[0].a_w.w_float);
            else outlet_int(o, a[0].a_w.w_long);
        } else {
            outlet_list(o, ps_list, n, a.data());
        }
    }
    void send(const std::string &text) { send(0, text); }

    std::string assist(long kind, long index) {
        char buf[512] = {0};
        method m = zgetfn(x, ps_assist);
        if (m) m(x, nullptr, static_cast<t_ptr_int>(kind), static_cast<t_ptr_int>(index), buf);
        return buf;
    }

    t_object *x = nullptr;
    std::vector<t_probe *> probes;
    std::vector<t_object *> senders;
    std::vector<void *> sender_outlets;
};

// What came out since the last call, joined with ", ".
inline std::string out() {
    std::string s;
    for (size_t i = 0; i < log().size(); i++) s += (i ? ", " : "") + log()[i];
    log().clear();
    return s;
}

// A table of cases: each makes an object, sends its steps and compares
// what came out.
struct Step {
    long inlet;
    const char *msg;
};

struct Case {
    const char *box;
    std::vector<Step> steps;
    const char *expected;
};

inline void run_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        out();
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        for (const Step &s : c.steps) o.send(s.inlet, s.msg);
        EXPECT_EQ(out(), c.expected) << "box: " << c.box;
    }
}

} // namespace builtin_test
