// Method dispatch on objects: the untyped call, the typed calls, method
// lookup, attributes as messages, forwarding through a "decorator", the
// value protocol, "sendbox", and the hand-over of the video/matrix
// library's objects to that library.
//
// Nothing here takes a lock or allocates on the way to a class method: the
// class tables are read-only once the class is registered, and the
// selectors dispatch compares against are interned once.
#include "core/objects/varargs_internal.h"
#include "zam/zam_objmethod.h"

#include "zam/zam_atom.h"
#include "zam/zam_class.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/objects/boxhooks_internal.h"
#include "core/objects/obex_internal.h"
#include "core/objects/obex_method_internal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The untyped call hands on exactly this many argument words.
constexpr int kWords = 16;

// Forwarding through decorators and object boxes stops after this many
// hops: a chain that long is a loop.
constexpr int kMaxHops = 64;

// Classes with more entries than this are searched through their methods
// table.
constexpr t_atom_long kHashedEntries = 20;

// Entry 0 is the header: its selector word holds the class record and
// never equals a selector.
t_messlist *list_search(t_class *c, t_symbol *s) {
    for (t_messlist *m = c->c_messlist + 1; m->m_sym; m++)
        if (m->m_sym == s) return m;
    return nullptr;
}

// The last answers of the list search of long lists on this thread (most
// are misses: a selector the class does not define), by class and
// selector, with the list, its length and the count of freed classes they
// were found with.
struct ListAnswer {
    const t_class *c;
    const t_symbol *s;
    const t_messlist *list;
    t_atom_long count;
    unsigned long freed;
    t_messlist *found;
};
constexpr size_t kListAnswers = 64;
thread_local ListAnswer t_list_answers[kListAnswers];

t_messlist *confirmed_in_list(t_class *c, t_symbol *s) {
    const auto h = (reinterpret_cast<uintptr_t>(c) >> 4) * 31 + (reinterpret_cast<uintptr_t>(s) >> 3);
    ListAnswer &a = t_list_answers[h % kListAnswers];
    const unsigned long freed = zam_obex::classes_freed();
    if (a.c == c && a.s == s && a.list == c->c_messlist && a.count == c->c_messcount && a.freed == freed)
        return a.found;
    t_messlist *found = list_search(c, s);
    a = {c, s, c->c_messlist, c->c_messcount, freed, found};
    return found;
}

// The largest count a typed call converts (typed dispatch counts in 16
// bits).
constexpr t_atom_long kMaxTypedCount = 32767;

struct Words {
    void *w[kWords];
};

// The selectors and keys dispatch uses, interned once.
struct Syms {
    t_symbol *free_ = gensym("free");
    t_symbol *getvalueof = gensym("getvalueof");
    t_symbol *setvalueof = gensym("setvalueof");
    t_symbol *getvalueof_ext = gensym("getvalueof_ext");
    t_symbol *setvalueof_ext = gensym("setvalueof_ext");
    t_symbol *decorator = gensym("decorator");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *attributes = gensym("attributes");
    t_symbol *getmethod = gensym("getmethod");
    t_symbol *get = gensym("get");
    t_symbol *set = gensym("set");
    t_symbol *dumpout = gensym("dumpout");
    t_symbol *box = gensym("#B");
    t_symbol *newobj = gensym("newobj");
    t_symbol *vortel = gensym("vortel");
};

const Syms &syms() {
    static const Syms s;
    return s;
}

inline const char *symname(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

inline void *as_word(t_ptr_int v) { return reinterpret_cast<void *>(v); }

// ---- Objects and their classes. ----

// A live object: a message-list pointer and the magic word.  Freed objects
// have their magic word cleared, so they are refused here too.
inline bool valid_object(const t_object *x) {
    return x && x->o_messlist && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC;
}

// The class record and the class-kind word sit in the entry before the one
// an object's message-list pointer points at.
inline t_class *class_of(const t_object *x) { return reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym); }

inline t_uint32 kind_of(const t_object *x) {
    t_uint32 k;
    std::memcpy(&k, x->o_messlist[-1].m_type, sizeof k);
    return k;
}

inline bool is_obex(const t_object *x) { return kind_of(x) == ZAM_CLASS_KIND_OBEX; }
inline bool is_vor(const t_object *x) { return kind_of(x) == ZAM_CLASS_KIND_VOR; }

inline void *call(method fn, void *x, const Words &a) {
    return fn(x, a.w[0], a.w[1], a.w[2], a.w[3], a.w[4], a.w[5], a.w[6], a.w[7], a.w[8], a.w[9], a.w[10],
              a.w[11], a.w[12], a.w[13], a.w[14], a.w[15]);
}

// ---- Attributes as messages. ----

// The attribute name a selector stands for: the rest of a "get..." name
// (a getter), else the selector itself (a setter).
t_symbol *attr_name(t_symbol *s, long *isget) {
    const char *n = s->s_name;
    if (n && n[0] == 'g' && n[1] == 'e' && n[2] == 't') {
        *isget = 1;
        return gensym(n + 3);
    }
    *isget = 0;
    return s;
}

// The getter or setter of the attribute stored under name in table.
method table_attr_method(void *table, t_symbol *name, long isget, void **attr) {
    if (!table) return nullptr;
    t_object *a = nullptr;
    if (hashtab_lookup(static_cast<t_hashtab *>(table), name, &a) != ZAM_ERR_NONE || !a) return nullptr;
    *attr = a;
    return reinterpret_cast<method>(object_method(a, syms().getmethod, isget ? syms().get : syms().set));
}

// ---- The video/matrix library. ----

constexpr int kVorEntries = 10;
const char *const kVorNames[kVorEntries] = {
    "exp_vor_object_method",       "exp_vor_object_getmethod",      "exp_vor_object_findregistered",
    "exp_zam_vor_obex_vorob_get",  "exp_zam_vor_method_is_attr",    "exp_zam_vor_obex_attrlist_get",
    "exp_vor_mop_ioproc_tosym",    "exp_zam_vor_classex_get",       "exp_zam_defer_method",
    "exp_zam_vor_usurp_method"};

// 0 not found yet (try again), 1 present, -1 looked up and incomplete.
std::atomic<int> g_vor_state{0};
std::atomic<method> g_vor_entries[kVorEntries];

struct VorSyms {
    t_symbol *names[kVorEntries];
    VorSyms() {
        for (int i = 0; i < kVorEntries; i++) names[i] = gensym(kVorNames[i]);
    }
};

const VorSyms &vor_syms() {
    static const VorSyms s;
    return s;
}

using vor_method_fn = void *(*)(void *, t_symbol *, ...);
using vor_getmethod_fn = method (*)(void *, t_symbol *);

// ---- The untyped call. ----

// The function of x's own class for s, without attributes, decorators or
// defaults: what "the object has such a method" means.
method own_method(t_object *x, t_symbol *s) {
    if (!valid_object(x)) return nullptr;
    if (is_obex(x)) {
        t_class *c = class_of(x);
        t_messlist *m = c ? class_fastmess(c, s) : nullptr;
        return m ? m->m_fun : nullptr;
    }
    if (is_vor(x) && obex_vor_init()) {
        auto fn = reinterpret_cast<vor_getmethod_fn>(g_vor_entries[1].load(std::memory_order_acquire));
        method m = fn(x, s);
        return m == method_false ? nullptr : m;
    }
    return zgetfn(x, s);
}

void *dispatch(void *target, t_symbol *s, const Words &a) {
    if (!s) {
        object_warn(nullptr, "trying to call NULL method");
        return nullptr;
    }
    const Syms &k = syms();
    t_object *x = static_cast<t_object *>(target);
    for (int hop = 0;; hop++) {
        if (!valid_object(x)) {
            object_warn(nullptr, "method %s called on invalid object", symname(s));
            return nullptr;
        }
        if (hop == kMaxHops) {
            object_error(x, "method %s: forwarding loop", symname(s));
            return nullptr;
        }
        t_class *c = class_of(x);
        if (is_obex(x)) {
            if (!c) return nullptr;
            if (t_messlist *m = class_mess(c, s)) return m->m_fun ? call(m->m_fun, x, a) : nullptr;
            void *attr = nullptr;
            long isget = 0;
            if (method am = object_attr_method(x, s, &attr, &isget)) {
                void *r = am(x, attr, a.w[0], a.w[1], a.w[2], a.w[3], a.w[4], a.w[5], a.w[6], a.w[7], a.w[8],
                             a.w[9], a.w[10], a.w[11], a.w[12], a.w[13], a.w[14], a.w[15]);
                if (!isget) objmethod_notify(x, k.attr_modified, attr);
                return r;
            }
            if (t_messlist *d = class_fastmess(c, k.decorator)) {
                t_object *y = d->m_fun ? static_cast<t_object *>(d->m_fun(x, s)) : nullptr;
                // An object that decorates itself would forward for ever.
                if (!y || y == x) return nullptr;
                x = y;
                continue;
            }
            if (s == k.getvalueof)
                return as_word(object_getvalueof_default(x, static_cast<t_atom_long *>(a.w[0]),
                                                      static_cast<t_atom **>(a.w[1])));
            return nullptr;
        }
        if (is_vor(x) && obex_vor_init()) {
            auto fn = reinterpret_cast<vor_method_fn>(g_vor_entries[0].load(std::memory_order_acquire));
            return fn(x, s, a.w[0], a.w[1], a.w[2], a.w[3], a.w[4], a.w[5], a.w[6], a.w[7], a.w[8], a.w[9],
                      a.w[10], a.w[11], a.w[12], a.w[13], a.w[14], a.w[15]);
        }
        // An old-style object.
        if (s == k.free_) {
            freeobject(x);
            return nullptr;
        }
        if (method fn = zgetfn(x, s)) return call(fn, x, a);
        // An object box without the method: try the object inside it.
        if (c && c->c_sym == k.newobj) {
            const zam_obex::BoxHooks *h = zam_obex::boxhooks();
            t_object *inner = h && h->inner ? h->inner(x) : nullptr;
            if (inner && inner != x) {
                x = inner;
                continue;
            }
        }
        return nullptr;
    }
}

} // namespace

// ---- Kernel-private. ----

method obex_vor_entry(int index) {
    if (index < 0 || index >= kVorEntries || g_vor_state.load(std::memory_order_acquire) != 1) return nullptr;
    return g_vor_entries[index].load(std::memory_order_relaxed);
}

extern "C" {

void *method_false(void *, ...) { return nullptr; }

void *method_true(void *, ...) { return as_word(1); }

// The words are read as pointer-sized integers: whatever the caller passed
// in the integer registers and on the stack reaches the method unchanged.
// A caller that passes fewer than 16 words leaves the slots beyond them to
// whatever its frame holds there; the method never reads those, and the
// copy is exempt from the sanitizer's address checks for that reason.  The
// sixteen reads are spelled out so that they compile to straight-line loads.
ZAM_FORWARDS_WORDS void *object_method(void *x, t_symbol *s, ...) {
    Words a;
    va_list ap;
    va_start(ap, s);
    a.w[0] = va_arg(ap, void *);
    a.w[1] = va_arg(ap, void *);
    a.w[2] = va_arg(ap, void *);
    a.w[3] = va_arg(ap, void *);
    a.w[4] = va_arg(ap, void *);
    a.w[5] = va_arg(ap, void *);
    a.w[6] = va_arg(ap, void *);
    a.w[7] = va_arg(ap, void *);
    a.w[8] = va_arg(ap, void *);
    a.w[9] = va_arg(ap, void *);
    a.w[10] = va_arg(ap, void *);
    a.w[11] = va_arg(ap, void *);
    a.w[12] = va_arg(ap, void *);
    a.w[13] = va_arg(ap, void *);
    a.w[14] = va_arg(ap, void *);
    a.w[15] = va_arg(ap, void *);
    va_end(ap);
    return dispatch(x, s, a);
}

// ---- Lookup. ----

t_messlist *class_fastmess(t_class *c, t_symbol *s) {
    if (!c || !s || !c->c_messlist) return nullptr;
    if (c->c_methods && c->c_messcount > kHashedEntries) {
        t_object *mob = nullptr;
        if (hashtab_lookup(static_cast<t_hashtab *>(c->c_methods), s, &mob) == ZAM_ERR_NONE && mob)
            return &reinterpret_cast<t_method_object *>(mob)->messlist;
        // Entries that class_new writes itself ("classname") have no
        // method object: a miss is confirmed in the list, whose answer is
        // kept per thread for as long as the list is the same (entries
        // are only added, which moves the end, and a list that grows is
        // replaced) and no class has been freed.
        return confirmed_in_list(c, s);
    }
    return list_search(c, s);
}

// "free" always frees the object, whatever method of that name the class
// may declare: freeobject then runs the class's free function itself.
t_messlist *class_mess(t_class *c, t_symbol *s) {
    if (!c) return nullptr;
    if (s && s == syms().free_) return &g_mess_free;
    if (!c->c_messlist) return &g_mess_nonmethod;
    return class_fastmess(c, s);
}

method class_method(t_class *c, t_symbol *s) {
    t_messlist *m = class_mess(c, s);
    return m && m->m_fun ? m->m_fun : method_false;
}

method class_attr_method(t_class *c, t_symbol *s, void **attr, long *get) {
    void *a = nullptr;
    long g = 0;
    if (attr) *attr = nullptr;
    if (get) *get = 0;
    if (!c || !s || !c->c_attributes) return nullptr;
    t_symbol *name = attr_name(s, &g);
    if (get) *get = g;
    method m = table_attr_method(c->c_attributes, name, g, &a);
    if (attr) *attr = a;
    return m;
}

method object_attr_method(void *x, t_symbol *s, void **attr, long *get) {
    void *a = nullptr;
    long g = 0;
    if (attr) *attr = nullptr;
    if (get) *get = 0;
    t_object *o = static_cast<t_object *>(x);
    if (!s || !valid_object(o)) return nullptr;
    t_class *c = class_of(o);
    if (!c || (c->c_flags & CLASS_FLAG_NOATTRIBUTES)) return nullptr;
    method m = class_attr_method(c, s, &a, &g);
    if (!m) {
        t_object *table = nullptr;
        if (objmethod_obex_lookup(o, syms().attributes, &table) == ZAM_ERR_NONE && table) {
            a = nullptr;
            t_symbol *name = attr_name(s, &g);
            m = table_attr_method(table, name, g, &a);
        }
    }
    if (attr) *attr = a;
    if (get) *get = g;
    return m;
}

method object_getmethod(void *x, t_symbol *s) {
    t_object *o = static_cast<t_object *>(x);
    if (!valid_object(o)) return method_false;
    if (is_obex(o)) {
        t_class *c = class_of(o);
        if (t_messlist *m = c ? class_mess(c, s) : nullptr) return m->m_fun ? m->m_fun : method_false;
        void *attr = nullptr;
        long isget = 0;
        if (method am = object_attr_method(o, s, &attr, &isget)) return am;
        return method_false;
    }
    if (is_vor(o) && obex_vor_init()) {
        auto fn = reinterpret_cast<vor_getmethod_fn>(g_vor_entries[1].load(std::memory_order_acquire));
        return fn(o, s);
    }
    if (!s) return nullptr;
    if (s == syms().free_) return as_method(freeobject);
    return zgetfn(o, s);
}

// ---- Typed calls. ----

t_zam_err object_method_typedfun(void *x, t_messlist *entry, t_symbol *s, t_atom_long argc, t_atom *argv,
                                 t_atom *rv) {
    if (rv) {
        std::memset(rv, 0, sizeof *rv);
        rv->a_type = A_NOTHING;
    }
    if (!entry || !entry->m_fun) return ZAM_ERR_GENERIC;
    t_object *o = static_cast<t_object *>(x);
    if (!valid_object(o)) {
        object_warn(nullptr, "method %s called on invalid object", symname(s));
        return ZAM_ERR_GENERIC;
    }
    if (argc < 0 || !argv) argc = 0;
    const unsigned char t = static_cast<unsigned char>(entry->m_type[0]);
    switch (t) {
    case A_GIMME:
        // The creation object's constructors take no object argument;
        // typed dispatch knows how to call them.
        if (o == &g_zam_qnewobj) {
            typedmess_fun(o, entry, s, static_cast<short>(argc < kMaxTypedCount ? argc : kMaxTypedCount), argv);
            return ZAM_ERR_NONE;
        }
        entry->m_fun(o, s, static_cast<t_ptr_int>(argc), argv);
        return ZAM_ERR_NONE;
    case 65:
    case 66:
    case 67:
    case 68: entry->m_fun(o, s, static_cast<t_ptr_int>(argc), argv); return ZAM_ERR_NONE;
    case A_CANT: return ZAM_ERR_GENERIC;
    case A_GIMMEBACK:
        if (!rv) return ZAM_ERR_GENERIC;
        return static_cast<t_zam_err>(
            reinterpret_cast<t_ptr_int>(entry->m_fun(o, s, static_cast<t_ptr_int>(argc), argv, rv)));
    default:
        typedmess_fun(o, entry, s, static_cast<short>(argc < kMaxTypedCount ? argc : kMaxTypedCount), argv);
        return ZAM_ERR_NONE;
    }
}

t_zam_err object_method_typed(void *x, t_symbol *s, t_atom_long argc, t_atom *argv, t_atom *rv) {
    if (rv) {
        std::memset(rv, 0, sizeof *rv);
        rv->a_type = A_NOTHING;
    }
    if (argc < 0 || !argv) argc = 0;
    if (!s && argc > 0) {
        if (argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
            s = argv[0].a_w.w_sym;
            argv++;
            argc--;
        } else {
            s = ps_list;
        }
    }
    t_object *o = static_cast<t_object *>(x);
    if (!valid_object(o)) {
        object_warn(nullptr, "method %s called on invalid object", symname(s));
        return ZAM_ERR_GENERIC;
    }
    t_messlist *m = typedmess_lookup(o, s, 0);
    return object_method_typedfun(o, m, s, argc, argv, rv);
}

// ---- The value protocol. ----

t_zam_err object_getvalueof(void *x, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_INVALID_PTR;
    return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(object_method(x, syms().getvalueof, argc, argv)));
}

t_zam_err object_getvalueof_default(void *x, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_INVALID_PTR;
    if (*argc <= 0 || !*argv) {
        *argc = 0;
        *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*argv) return ZAM_ERR_OUT_OF_MEM;
    }
    t_object *o = static_cast<t_object *>(x);
    const t_class *c = valid_object(o) ? class_of(o) : nullptr;
    const char *name = c ? symname(c->c_sym) : "";
    // Class names are short; a longer one gets a buffer of its own.
    char local[256];
    const size_t need = std::strlen(name) + sizeof "object ()";
    char *text = need <= sizeof local ? local : static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(need)));
    t_symbol *v = ps_;
    if (text) {
        std::snprintf(text, need, "object (%s)", name);
        v = gensym(text);
        if (text != local) sysmem_freeptr(text);
    }
    atom_setsym(*argv, v);
    *argc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err object_setvalueof(void *x, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return ZAM_ERR_INVALID_PTR;
    void *r = object_method(x, syms().setvalueof, as_word(argc), argv);
    objmethod_notify(x, syms().setvalueof, nullptr);
    return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(r));
}

t_zam_err object_getvalueof_ext(void *x, t_atom_long *argc, t_atom **argv, void *extra) {
    if (!argc || !argv) return ZAM_ERR_INVALID_PTR;
    if (own_method(static_cast<t_object *>(x), syms().getvalueof_ext))
        return static_cast<t_zam_err>(
            reinterpret_cast<t_ptr_int>(object_method(x, syms().getvalueof_ext, argc, argv, extra)));
    return object_getvalueof(x, argc, argv);
}

t_zam_err object_setvalueof_ext(void *x, t_atom_long argc, t_atom *argv, void *extra) {
    if (argc <= 0 || !argv) return ZAM_ERR_INVALID_PTR;
    if (own_method(static_cast<t_object *>(x), syms().setvalueof_ext)) {
        void *r = object_method(x, syms().setvalueof_ext, as_word(argc), argv, extra);
        objmethod_notify(x, syms().setvalueof, nullptr);
        return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(r));
    }
    return object_setvalueof(x, argc, argv);
}

// ---- Attribute messages of typed dispatch. ----

void *object_attr_getdump(void *x, t_symbol *s, long, t_atom *) {
    t_object *o = static_cast<t_object *>(x);
    if (!s || !s->s_name || std::strlen(s->s_name) < 3) return nullptr;
    method dump = own_method(o, syms().dumpout);
    if (!dump) return nullptr;
    t_symbol *name = gensym(s->s_name + 3);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    objmethod_attr_getvalueof(o, name, &ac, &av);
    if (!av) ac = 0;
    dump(o, name, static_cast<t_ptr_int>(ac), av);
    if (av) sysmem_freeptr(av);
    return nullptr;
}

t_zam_err object_attr_dumpout(void *x, t_symbol *s, long, t_atom *) {
    if (!s || !s->s_name || std::strlen(s->s_name) < 4 || std::strncmp(s->s_name, "get", 3) != 0)
        return ZAM_ERR_GENERIC;
    t_symbol *name = gensym(s->s_name + 3);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (objmethod_attr_getvalueof(x, name, &ac, &av) != ZAM_ERR_NONE) {
        if (av) sysmem_freeptr(av);
        return ZAM_ERR_GENERIC;
    }
    if (!av) ac = 0;
    object_method(x, syms().dumpout, name, as_word(ac), av);
    if (av) sysmem_freeptr(av);
    return ZAM_ERR_NONE;
}

// ---- "sendbox". ----

void *object_sendbox(void *x, t_symbol *, long argc, t_atom *argv) {
    t_object *box = nullptr;
    if (objmethod_obex_lookup(x, syms().box, &box) != ZAM_ERR_NONE || !box || argc < 1 || !argv ||
        argv[0].a_type != A_SYM || !argv[0].a_w.w_sym || argv[0].a_w.w_sym == ps_)
        return as_word(ZAM_ERR_GENERIC);
    return as_word(object_method_typed(box, argv[0].a_w.w_sym, static_cast<t_atom_long>(argc - 1), argv + 1, nullptr));
}

// ---- The video/matrix library. ----

t_atom_long obex_vor_init(void) {
    const int state = g_vor_state.load(std::memory_order_acquire);
    if (state) return state > 0;
    t_object *lib = syms().vortel->s_thing;
    if (!valid_object(lib)) return 0;
    const VorSyms &names = vor_syms();
    bool all = true;
    for (int i = 0; i < kVorEntries; i++) {
        method m = zgetfn(lib, names.names[i]);
        if (!m) all = false;
        g_vor_entries[i].store(m, std::memory_order_relaxed);
    }
    g_vor_state.store(all ? 1 : -1, std::memory_order_release);
    return all;
}

} // extern "C"
