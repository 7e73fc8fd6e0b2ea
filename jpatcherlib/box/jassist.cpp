// Assistance texts of a box's inlets and outlets (see
// include/zam/zam_jassist.h): the object's own "assist" answer after the
// box's description, or a text made from the box and its class.
#include "zam/zam.h"
#include "zam/zam_jassist.h"

#include "core/runtime/inletoutlet_internal.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Syms {
    t_symbol *assist = gensym("assist");
    t_symbol *inletinfo = gensym("inletinfo");
    t_symbol *description = gensym("description");
    t_symbol *preset = gensym("preset");
    t_symbol *patcher = gensym("patcher");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *empty = gensym("");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

// Appends formatted text to dst (size bytes), never past its end; the text
// stays terminated.
void append(char *dst, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void append(char *dst, size_t size, const char *fmt, ...) {
    const size_t len = strnlen(dst, size);
    if (len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(dst + len, size - len, fmt, ap);
    va_end(ap);
}

const char *name_of(t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// "(name) " when the box has a scripting name, else nothing.
std::string varname_part(t_jbox *x) {
    const char *v = name_of(x->b_varname);
    return *v ? std::string("(") + v + ") " : std::string();
}

// Messages a patcher can send, as the class lists them: not cant, not
// "preset", not the numbered inlet messages "in1"... and "ft1"...
bool listed(const t_messlist &m) {
    if (m.m_type[0] == A_CANT) return false;
    if (m.m_sym == syms().preset) return false;
    const char *n = m.m_sym->s_name;
    if ((n[0] == 'i' && n[1] == 'n') || (n[0] == 'f' && n[1] == 't'))
        if (std::isdigit(static_cast<unsigned char>(n[2]))) return false;
    return true;
}

// "(a,b,c,d...)" of the class's messages, or the empty text.
std::string message_list(t_object *o) {
    const Syms &y = syms();
    t_class *c = object_class(o);
    if (!c || !c->c_messlist || c->c_sym == y.jpatcher || c->c_sym == y.patcher) return std::string();
    std::string list;
    int count = 0;
    for (t_atom_long i = 1; c->c_messlist[i].m_sym; i++) {
        if (!listed(c->c_messlist[i])) continue;
        if (count) list += ",";
        list += c->c_messlist[i].m_sym->s_name;
        if (++count == 4) {
            list += "...";
            break;
        }
    }
    return list.empty() ? list : "(" + list + ")";
}

// "(type)" of a port record, or the empty text.
std::string type_part(t_symbol *type) { return type ? std::string("(") + name_of(type) + ")" : std::string(); }

} // namespace

extern "C" {

void assist_getstring(t_object *b, t_atom_long kind, t_atom_long n, char *text, char *inletinfo) {
    const Syms &y = syms();
    if (!b || !text) return;
    t_jbox *x = B(b);
    t_object *o = x->b_object;
    if (!o) return;
    const size_t size = ASSIST_STRING_MAXSIZE;
    text[0] = 0;
    if (inletinfo) *inletinfo = 0;
    t_symbol *desc = object_attr_getsym(b, y.description);
    const char *d = name_of(desc);
    if (method assist = zgetfn(o, y.assist)) {
        if (*d) {
            const char *v = name_of(x->b_varname);
            if (*v) append(text, size, "%s (%s): ", d, v);
            else append(text, size, "%s: ", d);
        }
        // The object writes into a buffer of its own, of the usual size;
        // its text then follows the description as far as there is room.
        char own[ASSIST_STRING_MAXSIZE];
        own[0] = 0;
        using assistfn = void (*)(t_object *, t_object *, t_atom_long, t_atom_long, char *);
        reinterpret_cast<assistfn>(reinterpret_cast<void (*)(void)>(assist))(o, b, kind, n, own);
        own[sizeof own - 1] = 0;
        append(text, size, "%s", own);
        if (kind == 1 && inletinfo) {
            if (method info = zgetfn(o, y.inletinfo)) {
                using infofn = void (*)(t_object *, t_object *, t_atom_long, char *);
                reinterpret_cast<infofn>(reinterpret_cast<void (*)(void)>(info))(o, b, n, inletinfo);
            }
        }
        return;
    }
    const std::string v = varname_part(x);
    if (kind == 2) {
        if (!desc) return;
        auto *rec = static_cast<t_outlet *>(jbox_getoutlet(b, n));
        const std::string t = rec ? type_part(rec->o_type) : std::string();
        append(text, size, "%s %soutlet %ld %s", d, v.c_str(), static_cast<long>(n + 1), t.c_str());
    } else if (kind == 1) {
        if (n >= 1) {
            t_inlet *rec = nullptr;
            // The (n-1)-th record of the box's list.
            t_inlet *in = reinterpret_cast<t_inlet *>(x->b_ob.o_inlet);
            for (t_atom_long i = 0; in; in = in->i_next) {
                if (!zam_io::is_inlet(in)) continue;
                if (i++ == n - 1) {
                    rec = in;
                    break;
                }
            }
            const std::string t = rec ? type_part(rec->i_type) : std::string();
            append(text, size, "%s %sinlet %ld %s", d, v.c_str(), static_cast<long>(n + 1), t.c_str());
        } else {
            const std::string t = message_list(o);
            if (!t.empty()) append(text, size, "%s %sinlet 1 %s", d, v.c_str(), t.c_str());
            else append(text, size, "%s %sinlet 1", d, v.c_str());
        }
    }
}

} // extern "C"
