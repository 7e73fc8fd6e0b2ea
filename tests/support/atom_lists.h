// Atom lists for the round-trip tests and the fuzz targets: the atoms of a
// message buffer or a text, comparison of two lists, and a readable dump.
#pragma once

#include "zam/zam.h"

#include "core/data/binbuf_internal.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace atomlists {

// The atoms of a text as atom_setparse reads it.
inline std::vector<t_atom> parse(const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<t_atom> v(av, av + ac);
    if (av) sysmem_freeptr(av);
    return v;
}

inline std::vector<t_atom> binbuf_atoms(void *b) {
    std::vector<t_atom> v;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(b, &ti, &vo, &a)) v.push_back(a);
    return v;
}

// The writer's text of a float ("%f" without trailing zeros, corrected).
inline std::string float_text(float f) {
    char buf[160];
    zam_cmdlex_floattext(static_cast<double>(f), buf, sizeof buf);
    return buf;
}

enum class Floats { Exact, AsWritten };

// Two atom lists are the same when types and values agree; floats agree bit
// for bit, or (AsWritten) when the writer gives them the same text, its six
// decimals being all that text keeps of a float.
inline bool same(const std::vector<t_atom> &x, const std::vector<t_atom> &y, Floats floats = Floats::Exact) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); i++) {
        if (x[i].a_type != y[i].a_type) return false;
        switch (x[i].a_type) {
        case A_FLOAT:
            if (floats == Floats::Exact ? std::memcmp(&x[i].a_w.w_float, &y[i].a_w.w_float, sizeof(float)) != 0
                                        : float_text(x[i].a_w.w_float) != float_text(y[i].a_w.w_float))
                return false;
            break;
        case A_SYM:
        case A_DOLLSYM:
        case A_OBJ:
            if (x[i].a_w.w_obj != y[i].a_w.w_obj) return false;
            break;
        case A_SEMI:
        case A_COMMA: break;
        default:
            if (x[i].a_w.w_long != y[i].a_w.w_long) return false;
        }
    }
    return true;
}

// The text of a list of atoms as atom_gettext writes it.
inline std::string text(t_atom_long ac, t_atom *av) {
    t_atom_long size = 0;
    char *text = nullptr;
    atom_gettext(ac, av, &size, &text, 0);
    std::string out = text ? text : "";
    if (text) sysmem_freeptr(text);
    return out;
}

// "[type:value] ..." with bytes outside printable ASCII as \x escapes.
inline std::string show(const std::vector<t_atom> &v) {
    std::ostringstream o;
    for (const auto &a : v) {
        o << "[" << a.a_type << ":";
        if (a.a_type == A_SYM || a.a_type == A_DOLLSYM) {
            for (const char *p = a.a_w.w_sym->s_name; *p; p++) {
                const auto c = static_cast<unsigned char>(*p);
                if (c < 32 || c > 126) o << "\\x" << std::hex << int(c) << std::dec;
                else o << *p;
            }
        } else if (a.a_type == A_FLOAT) {
            o << float_text(a.a_w.w_float);
        } else if (a.a_type != A_SEMI && a.a_type != A_COMMA) {
            o << a.a_w.w_long;
        }
        o << "] ";
    }
    return o.str();
}

} // namespace atomlists
