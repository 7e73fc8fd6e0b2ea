// A "sketch" object for the drawing service's tests, freed with the scope,
// and argument lists that mix numbers and names.
#pragma once

#include "zam_test_support.h"

#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include <cmath>
#include <string>
#include <vector>

namespace sketchtest {

// One argument: a number (a long when it is whole) or a name.
struct Arg {
    t_atom a;
    Arg(double d) {
        if (d == std::floor(d) && std::fabs(d) < 1e15) atom_setlong(&a, (t_atom_long)d);
        else atom_setfloat(&a, d);
    }
    Arg(int d) { atom_setlong(&a, d); }
    Arg(const char *s) { atom_setsym(&a, gensym(s)); }
};

inline std::vector<t_atom> args(std::vector<Arg> v) {
    std::vector<t_atom> out;
    for (const Arg &x : v) out.push_back(x.a);
    return out;
}

struct Sketch {
    t_object *o;
    explicit Sketch(long w = 32, long h = 32) {
        t_atom a[2];
        atom_setlong(a, w);
        atom_setlong(a + 1, h);
        o = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, a));
    }
    ~Sketch() {
        if (o) object_free(o);
    }
    Sketch(const Sketch &) = delete;
    Sketch &operator=(const Sketch &) = delete;
    t_sketch *sk() const { return reinterpret_cast<t_sketch *>(o); }
    void send(const char *msg, std::vector<Arg> v = {}) const {
        std::vector<t_atom> a = args(std::move(v));
        object_method_typed(o, gensym(msg), (t_atom_long)a.size(), a.data(), nullptr);
    }
    // The numbers of an answer (an atomarray), empty without one.
    std::vector<double> ask(const char *msg, std::vector<Arg> v = {}) const {
        std::vector<t_atom> a = args(std::move(v));
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(o, gensym(msg), (t_atom_long)a.size(), a.data(), &rv);
        std::vector<double> out;
        if (atom_gettype(&rv) == A_OBJ) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&rv)), &ac, &av);
            for (t_atom_long i = 0; i < ac; i++) out.push_back(atom_getfloat(av + i));
            object_free(atom_getobj(&rv));
        }
        return out;
    }
    void nofsaa() const { object_method(o, gensym("nofsaa"), (void *)1); }
    // A logical pixel as 0 .. 255 red, green, blue, alpha.
    std::vector<int> px(long x, long y) const {
        std::vector<double> c = ask("getpixel", {(double)x, (double)y});
        std::vector<int> out;
        for (double v : c) out.push_back((int)std::lround(v * 255));
        return out;
    }
};

} // namespace sketchtest
