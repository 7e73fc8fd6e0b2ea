// Typed message dispatch and message evaluation.
#include "zam/zam_message.h"

#include "zam/zam_atom.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/objects/classreg_internal.h"
#include "core/objects/message_internal.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// ---- Objects and classes. ----

inline bool valid_object(const t_object *x) {
    return x && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC && x->o_messlist;
}

// The class record sits in entry 0, just before the entry that an object's
// message-list pointer points at.
inline t_class *class_of(const t_object *x) { return reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym); }

inline const char *symname(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

inline const char *classname(const t_object *x) {
    const t_class *c = valid_object(x) ? class_of(x) : nullptr;
    return c ? symname(c->c_sym) : "";
}

// ---- Argument conversion. ----

// A float truncated toward zero into a long; out-of-range values are
// clamped and NaN gives 0 (a plain conversion would be undefined there).
inline t_atom_long float_to_long(t_atom_float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<t_atom_long>(f);
}

inline bool is_pound_symbol(const t_atom *a) {
    return a->a_type == A_SYM && a->a_w.w_sym && a->a_w.w_sym->s_name && a->a_w.w_sym->s_name[0] == '#';
}

// ---- The typed call.
//
// On x86-64 System V, integer-class arguments (longs, pointers) travel in
// rdi, rsi, rdx, rcx, r8, r9 and then on the stack in order, and doubles
// travel in xmm0..xmm7 in order; the two sequences are assigned
// independently of how they interleave in the prototype.  Thirteen words
// allow at most six doubles, so the doubles always fit in registers and
// the stack holds integer-class arguments only, in their order.  Calling
// the method with all integer-class arguments first (each widened to a
// t_ptr_int; the callee reads the low 32 bits of a long) and the doubles
// after them therefore fills every register and stack slot exactly as a
// call through the method's true prototype would, whatever the order of
// its parameters.  The call goes through a variadic pointer type, so it
// also sets the vector-register count that a variadic method reads.
using anyfn = void *(*)(...);
using invoker = void *(*)(anyfn, const t_ptr_int *, const double *);

template <size_t... I, size_t... J>
void *call_words(anyfn f, const t_ptr_int *iw, const double *dw, std::index_sequence<I...>,
                 std::index_sequence<J...>) {
    return f(iw[I]..., dw[J]...);
}

template <size_t NI, size_t ND>
void *invoke(anyfn f, const t_ptr_int *iw, const double *dw) {
    return call_words(f, iw, dw, std::make_index_sequence<NI>{}, std::make_index_sequence<ND>{});
}

template <size_t NI, size_t... J>
constexpr std::array<invoker, sizeof...(J)> invoker_row(std::index_sequence<J...>) {
    return {{&invoke<NI, J>...}};
}

template <size_t... I>
constexpr std::array<std::array<invoker, kZamCallMaxDoubles + 1>, sizeof...(I)> invoker_table(
    std::index_sequence<I...>) {
    return {{invoker_row<I>(std::make_index_sequence<kZamCallMaxDoubles + 1>{})...}};
}

constexpr auto kInvokers = invoker_table(std::make_index_sequence<kZamCallMaxInts + 1>{});

inline anyfn as_anyfn(method fn) { return reinterpret_cast<anyfn>(reinterpret_cast<void (*)(void)>(fn)); }

// ---- Evaluation sources: the atoms of binbuf storage or of an array. ----

class StorageSource {
public:
    StorageSource(t_handle h, t_ptr_int valuestart) : m_h(h), m_ti(0), m_vo(valuestart) { refresh(); }

    // The storage may have been resized or moved by the message just sent:
    // positions are offsets, the block is looked up again.
    void refresh() {
        m_base = m_h ? *m_h : nullptr;
        m_size = m_base ? static_cast<t_ptr_int>(sysmem_handlesize(m_h)) : 0;
    }

    // The next atom; false at the end (a 0 type byte, the end of the block,
    // or a value that would lie outside it).
    bool next(t_atom *a) {
        if (!m_base || m_ti < 0 || m_ti >= m_size) return false;
        const unsigned char t = static_cast<unsigned char>(m_base[m_ti]);
        if (!t) return false;
        std::memset(a, 0, sizeof *a);
        a->a_type = t;
        switch (t) {
        case A_SEMI:
        case A_COMMA: break;
        case A_LONG:
        case A_DOLLAR: {
            t_ptr_int v;
            if (!read(&v)) return false;
            a->a_w.w_long = static_cast<t_atom_long>(v);
            break;
        }
        case A_FLOAT: {
            double d;
            if (!read(&d)) return false;
            a->a_w.w_float = static_cast<t_atom_float>(d);
            break;
        }
        case A_SYM:
        case A_DOLLSYM: {
            t_symbol *s;
            if (!read(&s)) return false;
            a->a_w.w_sym = s;
            break;
        }
        case A_OBJ: {
            t_object *o;
            if (!read(&o)) return false;
            a->a_w.w_obj = o;
            break;
        }
        default:
            // No other kind is ever stored; its value size is unknown, so
            // the walk cannot go on past it.
            m_ti++;
            m_broken = true;
            return true;
        }
        m_ti++;
        return true;
    }

    bool broken() const { return m_broken; }

private:
    template <class T>
    bool read(T *v) {
        static_assert(sizeof(T) == ZAM_BINBUF_WORD, "binbuf values are one word");
        if (m_vo < 0 || m_vo > m_size - static_cast<t_ptr_int>(sizeof(T))) return false;
        std::memcpy(v, m_base + m_vo, sizeof(T));
        m_vo += static_cast<t_ptr_int>(sizeof(T));
        return true;
    }

    t_handle m_h;
    char *m_base = nullptr;
    t_ptr_int m_size = 0;
    t_ptr_int m_ti;
    t_ptr_int m_vo;
    bool m_broken = false;
};

class ArraySource {
public:
    ArraySource(t_atom_long count, const t_atom *atoms) : m_count(atoms ? count : 0), m_atoms(atoms) {}
    void refresh() {}
    bool next(t_atom *a) {
        if (m_i >= m_count || m_atoms[m_i].a_type == A_NOTHING) return false;
        *a = m_atoms[m_i++];
        return true;
    }
    bool broken() const { return false; }

private:
    t_atom_long m_count;
    const t_atom *m_atoms;
    t_atom_long m_i = 0;
};

inline bool is_separator(const t_atom &a) { return a.a_type == A_SEMI || a.a_type == A_COMMA; }

// Reads up to the next separator or the end; returns the separator's type,
// or 0 at the end.
template <class Source>
short skip_message(Source &src) {
    t_atom a;
    while (src.next(&a)) {
        if (src.broken()) return 0;
        if (is_separator(a)) return a.a_type;
    }
    return 0;
}

// The receiver named by an atom, or null after posting why not; *name
// becomes the name it was found by.
t_object *receiver_of(const t_atom &a, t_atom_long argc, t_atom *argv, t_symbol **name) {
    *name = nullptr;
    switch (a.a_type) {
    case A_SYM:
        if (a.a_w.w_sym) {
            *name = a.a_w.w_sym;
            if (!a.a_w.w_sym->s_thing) error("%s: no such object", symname(a.a_w.w_sym));
            return a.a_w.w_sym->s_thing;
        }
        break;
    case A_DOLLAR: {
        const t_atom_long n = a.a_w.w_long;
        if (n < 1 || n > argc) {
            error("%s: argument out of range", atom_string(&a));
            return nullptr;
        }
        const t_atom &v = argv[n];
        if (v.a_type != A_SYM || !v.a_w.w_sym) {
            error("%s: not a symbol", atom_string(&v));
            return nullptr;
        }
        *name = v.a_w.w_sym;
        if (!v.a_w.w_sym->s_thing) error("%s: no such object", symname(v.a_w.w_sym));
        return v.a_w.w_sym->s_thing;
    }
    case A_DOLLSYM: {
        t_symbol *s = getdollsym(a.a_w.w_sym, argc, argv);
        if (!s) {
            error("%s: argument out of range", atom_string(&a));
            return nullptr;
        }
        *name = s;
        if (!s->s_thing) error("%s: no such object", symname(s));
        return s->s_thing;
    }
    default: break;
    }
    error("%s: not a symbol", atom_string(&a));
    return nullptr;
}

// "#f1".."#f9" and "#i1".."#i9" stand for a float 0 and a long 0 in
// atom-array messages.
inline bool pound_number(const t_atom &a, t_atom *out) {
    if (a.a_type != A_SYM || !a.a_w.w_sym) return false;
    const char *t = a.a_w.w_sym->s_name;
    if (t[0] != '#' || (t[1] != 'f' && t[1] != 'i') || t[2] < '1' || t[2] > '9' || t[3]) return false;
    if (t[1] == 'f') atom_setfloat(out, 0.0);
    else atom_setlong(out, 0);
    return true;
}

// The messages of a source.  array_texts selects the texts of aeval.
template <class Source>
void *evaluate(Source &src, bool array_texts, t_atom_long argc, t_atom *argv, t_object *receiver,
               t_atom *stack, t_atom_long stacksize, const ZamReceiverCheck *check = nullptr) {
    if (argc < 0 || !argv) argc = 0;
    if (stacksize > 32767) stacksize = 32767; // typedmess counts in 16 bits
    void *result = nullptr;
    t_object *rcv = receiver;
    t_symbol *rcvname = nullptr;
    t_atom a;
    while (src.next(&a)) {
        if (src.broken()) {
            error("%s: bad argument", atom_string(&a));
            break;
        }
        if (!rcv) {
            if (is_separator(a)) continue;
            rcv = receiver_of(a, argc, argv, &rcvname);
            if (!rcv && skip_message(src) == 0) break;
            continue;
        }

        // Collect one message for the receiver.
        t_atom_long n = 0;
        bool bad = false;
        short end = 0;
        bool more = true;
        for (; more; more = src.next(&a)) {
            if (src.broken()) {
                error("%s: bad argument", atom_string(&a));
                return result;
            }
            if (is_separator(a)) {
                end = a.a_type;
                break;
            }
            if (bad) continue;
            t_atom v;
            switch (a.a_type) {
            case A_LONG:
            case A_FLOAT: v = a; break;
            case A_SYM:
                if (!array_texts || !pound_number(a, &v)) v = a;
                break;
            case A_DOLLAR: {
                const t_atom_long d = a.a_w.w_long;
                if (d >= 1 && d <= argc) {
                    v = argv[d];
                } else {
                    if (array_texts) error("\"$\" variable out of range (%ld)", static_cast<long>(d));
                    else error("\"$\" variable out of range");
                    char name[24];
                    std::snprintf(name, sizeof name, "$%ld", static_cast<long>(d));
                    atom_setsym(&v, gensym(name));
                }
                break;
            }
            case A_DOLLSYM: {
                t_symbol *s = getdollsym(a.a_w.w_sym, argc, argv);
                if (!s) {
                    if (array_texts) error("\"$\" symbol variable out of range");
                    else error("\"$\" variable out of range");
                    s = a.a_w.w_sym;
                }
                atom_setsym(&v, s);
                break;
            }
            default:
                if (array_texts) error("bad argument (%d)", static_cast<int>(a.a_type));
                else error("%s: bad argument", atom_string(&a));
                bad = true;
                continue;
            }
            if (n >= stacksize) {
                ouchstring("Message stack overflow");
                bad = true;
                continue;
            }
            stack[n++] = v;
        }

        if (!bad && n > 0) {
            t_symbol *sel = nullptr;
            t_atom *args = stack;
            t_atom_long count = n;
            if (stack[0].a_type == A_SYM && stack[0].a_w.w_sym) {
                sel = stack[0].a_w.w_sym;
                args = stack + 1;
                count = n - 1;
            } else if (stack[0].a_type == A_LONG) {
                sel = n == 1 ? ps_int : ps_list;
            } else if (stack[0].a_type == A_FLOAT) {
                sel = n == 1 ? ps_float : ps_list;
            } else {
                error("badly formed message");
            }
            if (sel && check && check->allow && !check->allow(rcvname, rcv, sel, check->context)) sel = nullptr;
            if (sel) {
                result = typedmess(rcv, sel, static_cast<short>(count), args);
                if (check && check->sent) check->sent(rcvname, rcv, sel, result, check->context);
                src.refresh();
            }
        }
        if (end == A_SEMI) rcv = nullptr;
        else if (end == 0) break;
    }
    return result;
}

} // namespace

// ---- Kernel-private: the typed call itself. ----

void *zam_typed_call(method fn, const t_ptr_int *iw, int ni, const double *dw, int nd) {
    if (!fn || ni < 0 || nd < 0 || ni > static_cast<int>(kZamCallMaxInts) ||
        nd > static_cast<int>(kZamCallMaxDoubles))
        return nullptr;
    return kInvokers[static_cast<size_t>(ni)][static_cast<size_t>(nd)](as_anyfn(fn), iw, dw);
}

extern "C" {

// ---- Lookup. ----

t_messlist *typedmess_lookup(t_object *x, t_symbol *s, long exact) {
    if (!valid_object(x) || !class_of(x)) {
        bug("typedmess: %s: corrupt object", symname(s));
        return nullptr;
    }
    t_class *c = class_of(x);
    if (s) {
        if (t_messlist *m = class_fastmess(c, s)) {
            if (static_cast<unsigned char>(m->m_type[0]) != A_CANT) return m;
            t_messlist *w = class_typedwrapper_get(c, s);
            return w ? w : m;
        }
        if (!(c->c_flags & CLASS_FLAG_NOATTRIBUTES)) {
            static t_symbol *const s_usercanget = gensym("usercanget");
            static t_symbol *const s_usercanset = gensym("usercanset");
            void *attr = nullptr;
            long isget = 0;
            method am = object_attr_method(x, s, &attr, &isget);
            if (am && attr) {
                if (isget) {
                    if (object_method(attr, s_usercanget)) return &g_mess_attr_getdump;
                } else {
                    if (object_method(attr, s_usercanset)) return &g_mess_attr_set;
                }
                exact = 0; // a denied attribute still falls back on "anything"
            }
        }
        if (exact) {
            object_error(x, "doesn't understand \"%s\"", symname(s));
            return nullptr;
        }
        if (t_messlist *m = class_fastmess(c, ps_anything)) return m;
    }
    object_error(x, "doesn't understand \"%s\"", symname(s));
    return nullptr;
}

// ---- Conversion and call. ----

void *typedmess_fun(t_object *x, t_messlist *entry, t_symbol *s, short argc, t_atom *argv) {
    if (!entry || !entry->m_fun) return nullptr;
    if (argc < 0 || !argv) argc = 0;
    const bool creation = x == &g_zam_qnewobj;
    const char *sel = symname(s);

    // Integer-class words first (the object, then the arguments), doubles
    // apart; the buffers hold every argument eight type codes can declare.
    t_ptr_int iw[1 + ZAM_MSG_TYPES];
    double dw[ZAM_MSG_TYPES];
    int ni = 0, nd = 0, words = 0;
    if (!creation) iw[ni++] = reinterpret_cast<t_ptr_int>(x);

    bool gimme = false;
    short ai = 0;
    for (int i = 0; i < ZAM_MSG_TYPES; i++) {
        const unsigned char t = static_cast<unsigned char>(entry->m_type[i]);
        if (ai < argc) {
            const t_atom *a = argv + ai;
            switch (t) {
            case 0:
                warn("%s: extra arguments for message \"%s\"", classname(x), sel);
                goto call;
            case A_LONG:
            case A_DEFLONG:
                if (a->a_type == A_LONG) iw[ni++] = a->a_w.w_long;
                else if (a->a_type == A_FLOAT) iw[ni++] = float_to_long(a->a_w.w_float);
                else if (is_pound_symbol(a)) iw[ni++] = 0;
                else {
                    object_error(x, "bad arguments for message \"%s\"", sel);
                    return nullptr;
                }
                words += 1;
                break;
            case A_FLOAT:
            case A_DEFFLOAT:
                if (a->a_type == A_FLOAT) dw[nd++] = a->a_w.w_float;
                else if (a->a_type == A_LONG) dw[nd++] = a->a_w.w_long;
                else if (is_pound_symbol(a)) dw[nd++] = 0.0;
                else {
                    post("%s: bad arguments for message \"%s\"", classname(x), sel);
                    return nullptr;
                }
                words += 2;
                break;
            case A_SYM:
            case A_DEFSYM:
                if (a->a_type != A_SYM) {
                    post("%s: bad arguments for message \"%s\"", classname(x), sel);
                    return nullptr;
                }
                iw[ni++] = reinterpret_cast<t_ptr_int>(a->a_w.w_sym);
                words += 1;
                break;
            case A_OBJ:
                if (a->a_type == A_OBJ) {
                    iw[ni++] = reinterpret_cast<t_ptr_int>(a->a_w.w_obj);
                } else if (a->a_type == A_SYM && a->a_w.w_sym) {
                    t_object *o = a->a_w.w_sym->s_thing;
                    if (!o) {
                        error("%s: no such object", symname(a->a_w.w_sym));
                        return nullptr;
                    }
                    if (static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC) {
                        bug("%s: garbage object", symname(a->a_w.w_sym));
                        return nullptr;
                    }
                    iw[ni++] = reinterpret_cast<t_ptr_int>(o);
                } else {
                    object_error(x, "bad arguments for message \"%s\"", sel);
                    return nullptr;
                }
                words += 1;
                break;
            case A_GIMME: gimme = true; goto call;
            default: bug("unknown message argument type"); return nullptr;
            }
            ai++;
        } else {
            switch (t) {
            case 0: goto call;
            case A_DEFLONG:
                iw[ni++] = 0;
                words += 1;
                break;
            case A_DEFFLOAT:
                dw[nd++] = 0.0;
                words += 2;
                break;
            case A_DEFSYM:
                iw[ni++] = reinterpret_cast<t_ptr_int>(ps_);
                words += 1;
                break;
            case A_GIMME: gimme = true; goto call;
            default: object_error(x, "missing arguments for message \"%s\"", sel); return nullptr;
            }
        }
    }
    // Eight codes and no end: atoms left over are extra.
    if (ai < argc) warn("%s: extra arguments for message \"%s\"", classname(x), sel);

call:
    if (words > kZamCallMaxWords) {
        object_error(x, "message too long (\"%s\")", sel);
        return nullptr;
    }
    void *result;
    if (gimme) {
        const t_ptr_int count = argc - ai;
        t_atom *rest = argv ? argv + ai : argv;
        if (creation) result = as_anyfn(entry->m_fun)(s, count, rest);
        else result = entry->m_fun(x, s, count, rest);
    } else {
        result = zam_typed_call(entry->m_fun, iw, ni, dw, nd);
    }
    if (creation) g_zam_newest = static_cast<t_object *>(result);
    return result;
}

void *typedmess(t_object *x, t_symbol *s, short argc, t_atom *argv) {
    t_messlist *m = typedmess_lookup(x, s, 0);
    if (!m) return nullptr;
    return typedmess_fun(x, m, s, argc, argv);
}

// ---- Untyped lookup. ----

void *nullfn(void *, ...) { return nullptr; }

static t_messlist *class_entry(t_object *x, t_symbol *s) {
    t_class *c = class_of(x);
    return c ? class_fastmess(c, s) : nullptr;
}

method getfn(t_object *x, t_symbol *s) {
    if (!valid_object(x)) {
        bug("getfn (%s): corrupt object", symname(s));
        return nullfn;
    }
    if (t_messlist *m = class_entry(x, s)) return m->m_fun;
    object_error(x, "doesn't understand \"%s\"", symname(s));
    return nullfn;
}

method egetfn(t_object *x, t_symbol *s) {
    if (!valid_object(x)) {
        bug("egetfn (%s): corrupt object", symname(s));
        return nullfn;
    }
    if (t_messlist *m = class_entry(x, s)) return m->m_fun;
    return nullfn;
}

method zgetfn(t_object *x, t_symbol *s) {
    if (!valid_object(x)) {
        bug("zgetfn (%s): corrupt object", symname(s));
        return nullfn;
    }
    t_messlist *m = class_entry(x, s);
    return m ? m->m_fun : nullptr;
}

t_messlist *getml(t_object *x, t_symbol *s) {
    if (!valid_object(x) || !s) return nullptr;
    for (t_messlist *m = x->o_messlist; m->m_sym; m++)
        if (m->m_sym == s) return m;
    return nullptr;
}

// ---- Evaluation. ----

void *eval_internal(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv, t_object *receiver,
                    t_atom *stack, t_atom_long stacksize) {
    if (!storage || !*storage || valuestart < 0 || !stack || stacksize <= 0) return nullptr;
    StorageSource src(storage, valuestart);
    return evaluate(src, false, argc, argv, receiver, stack, stacksize);
}

void *zam_eval_checked(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv,
                       const ZamReceiverCheck *check) {
    if (!storage || !*storage || valuestart < 0) return nullptr;
    t_atom stack[ZAM_EVAL_STACKSIZE];
    StorageSource src(storage, valuestart);
    return evaluate(src, false, argc, argv, nullptr, stack, ZAM_EVAL_STACKSIZE, check);
}

void *eval(t_handle storage, t_ptr_int valuestart, t_atom_long argc, t_atom *argv, t_object *receiver) {
    t_atom stack[ZAM_EVAL_STACKSIZE];
    return eval_internal(storage, valuestart, argc, argv, receiver, stack, ZAM_EVAL_STACKSIZE);
}

void *aeval(t_atom_long count, t_atom *atoms, t_atom_long argc, t_atom *argv, t_object *receiver) {
    if (!atoms || count <= 0) return nullptr;
    // Room for the whole array and one more; a single message is limited to
    // 32,767 atoms by typedmess's count anyway.
    const t_atom_long room = (count < 32766 ? count : 32766) + 1;
    t_atom local[257];
    t_atom *stack = atom_dynamic_start(local, 257, room);
    if (!stack) {
        ouchstring("Message stack overflow");
        return nullptr;
    }
    ArraySource src(count, atoms);
    void *result = evaluate(src, true, argc, argv, receiver, stack, room);
    atom_dynamic_end(local, stack);
    return result;
}

t_symbol *getdollsym(t_symbol *sym, t_atom_long argc, t_atom *argv) {
    if (!sym || !sym->s_name || argc <= 0 || !argv) return nullptr;
    const char *t = sym->s_name;
    if (t[0] < '0' || t[0] > '9') return nullptr;
    const t_atom_long d = t[0] - '0';
    if (d > argc) return nullptr;
    // The argument's text (at most a symbol's length) and the rest of the
    // stored text (the same) always fit.
    thread_local char buf[2 * 32768 + 8];
    std::snprintf(buf, sizeof buf, "%s%s", atom_string(&argv[d]), t + 1);
    return gensym(buf);
}

t_atom_long ispound(const t_atom *a) {
    if (!a || a->a_type != A_SYM || !a->a_w.w_sym || !a->a_w.w_sym->s_name) return 0;
    const char *t = a->a_w.w_sym->s_name;
    return t[0] == '#' && t[1] >= '0' && t[1] <= '9';
}

// ---- Calls with atoms made from a type string. ----

void *vfun(void *x, method fn, t_symbol *a, const char *types, ...) {
    t_atom av[32];
    t_atom_long n = 0;
    va_list ap;
    va_start(ap, types);
    for (const char *p = types; p && *p; p++) {
        const char c = *p;
        if (c != 'f' && c != 'l' && c != 'o' && c != 's') continue;
        if (n == 32) {
            error("vfun: more than 32 arguments, the rest are dropped");
            break;
        }
        switch (c) {
        case 'f': atom_setfloat(&av[n++], va_arg(ap, double)); break;
        case 'l': atom_setlong(&av[n++], va_arg(ap, t_atom_long)); break;
        case 'o': atom_setobj(&av[n++], va_arg(ap, void *)); break;
        case 's': atom_setsym(&av[n++], va_arg(ap, t_symbol *)); break;
        }
    }
    va_end(ap);
    if (!fn) return nullptr;
    return fn(x, a, static_cast<t_ptr_int>(n), av);
}


} // extern "C"
