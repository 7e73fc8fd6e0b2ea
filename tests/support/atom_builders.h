// Atom builders and readable atom texts shared by the tests (message
// buffers, the lexer, the compiled format, attributes, parameters).
#pragma once

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zam/zam.h"

namespace testatoms {

inline t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
inline t_atom F(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
inline t_atom S(const std::string &s) {
    t_atom a;
    atom_setsym(&a, gensym(s.c_str()));
    return a;
}
// A symbol atom from a C string.
inline t_atom Y(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
inline t_atom T(short type, t_atom_long v = 0) {
    t_atom a;
    std::memset(&a, 0, sizeof a);
    a.a_type = type;
    a.a_w.w_long = v;
    return a;
}
inline t_atom SEMI() { return T(A_SEMI); }
inline t_atom COMMA() { return T(A_COMMA); }
inline t_atom D(t_atom_long n) { return T(A_DOLLAR, n); }
inline t_atom DS(const std::string &s) {
    t_atom a = S(s);
    a.a_type = A_DOLLSYM;
    return a;
}

// "type:value" of each atom, for comparisons with readable failures.
inline std::string show(const t_atom &a) {
    switch (a.a_type) {
    case A_LONG: return "l:" + std::to_string(a.a_w.w_long);
    case A_FLOAT: {
        std::ostringstream o;
        o << "f:" << a.a_w.w_float;
        return o.str();
    }
    case A_SYM: return std::string("s:") + a.a_w.w_sym->s_name;
    case A_OBJ: return "o";
    case A_SEMI: return ";";
    case A_COMMA: return ",";
    case A_DOLLAR: return "$" + std::to_string(a.a_w.w_long);
    case A_DOLLSYM: return std::string("$s:") + a.a_w.w_sym->s_name;
    default: return "?" + std::to_string(a.a_type);
    }
}
inline std::string show(const std::vector<t_atom> &v) {
    std::string s;
    for (auto &a : v) s += (s.empty() ? "" : " ") + show(a);
    return s;
}

// A message buffer freed at the end of the scope.
struct Bb {
    void *x = binbuf_new();
    Bb() = default;
    explicit Bb(std::vector<t_atom> atoms) {
        if (!atoms.empty()) {
            EXPECT_EQ(binbuf_insq(x, static_cast<short>(atoms.size()), atoms.data(), 0, 0), 0);
        }
    }
    ~Bb() {
        if (x) freeobject(static_cast<t_object *>(x));
    }
    Bb(const Bb &) = delete;
    Bb &operator=(const Bb &) = delete;
    t_binbuf *b() const { return static_cast<t_binbuf *>(x); }
};

// The atoms a message buffer holds, in order.
inline std::vector<t_atom> atoms_of(void *x) {
    std::vector<t_atom> v;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(x, &ti, &vo, &a)) v.push_back(a);
    return v;
}

} // namespace testatoms
