// Proxies: inlet receivers that let their owner know through which inlet a
// message came in.
#include "core/runtime/inletoutlet_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_hooks.h"

namespace {

// This thread's active proxy and inlet number.
thread_local t_proxy *t_active = nullptr;
thread_local t_atom_long t_active_inlet = 0;

// Filled by c_install in proxy_class; the m_sym of its slot 0 is read there as the class pointer.
t_messlist *s_proxy_ml = nullptr;

// The slot before an object's message list holds its class pointer in m_sym. The magic number and
// the list are checked first, since index -1 means nothing on other memory; a failed check gives
// an empty name.
const char *classname(const t_object *x) {
    if (!x || static_cast<t_ptr_uint>(x->o_magic) != ZAM_MAGIC || !x->o_messlist) return "";
    const t_class *c = reinterpret_cast<const t_class *>(x->o_messlist[-1].m_sym);
    return c && c->c_sym ? c->c_sym->s_name : "";
}

using intfn = void *(*)(void *, t_atom_long);
using floatfn = void *(*)(void *, double);
using bangfn = void *(*)(void *);
using gimmefn = void *(*)(void *, t_symbol *, long, t_atom *);

// The cast goes through void (*)(void), the generic function pointer, to change the signature. F
// must be the type the method was really written with.
template <typename F>
inline F as(method m) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m));
}

// While a message passes through a proxy: the owner's variable and this
// thread's slots name the proxy's inlet; both are restored afterwards.
class Passing {
public:
    // The initialisers save the old values before the body overwrites them. Passings therefore
    // nest: if inlet 1's message leads to one through inlet 2, the end of the inner one brings
    // back 1.
    explicit Passing(t_proxy *x)
        : m_x(x), m_proxy(t_active), m_inlet(t_active_inlet), m_stuff(x->p_stuffloc ? *x->p_stuffloc : 0) {
        if (x->p_stuffloc) *x->p_stuffloc = x->p_inlet;
        t_active = x;
        t_active_inlet = x->p_inlet;
    }
    // Runs after the owner's method has returned and reads m_x again, so the proxy has to live
    // until then.
    ~Passing() {
        t_active = m_proxy;
        t_active_inlet = m_inlet;
        if (m_x->p_stuffloc) *m_x->p_stuffloc = m_stuff;
    }
    // A copy would restore the saved values a second time, at the wrong moment.
    Passing(const Passing &) = delete;
    Passing &operator=(const Passing &) = delete;

private:
    t_proxy *m_x;
    t_proxy *m_proxy;
    t_atom_long m_inlet;
    t_atom_long m_stuff;
};

void missing(t_proxy *x, const char *sel) { error("%s doesn't understand \"%s\"", classname(x->p_owner), sel); }

// Calls the owner's method that proxy_new looked up; its result is dropped and the sender gets
// null.
void *proxy_bang(t_proxy *x) {
    Passing p(x);
    if (x->p_bang) as<bangfn>(x->p_bang)(x->p_owner);
    else missing(x, "bang");
    return nullptr;
}

void *proxy_int(t_proxy *x, t_atom_long n) {
    Passing p(x);
    if (x->p_int) as<intfn>(x->p_int)(x->p_owner, n);
    else missing(x, "int");
    return nullptr;
}

void *proxy_float(t_proxy *x, double f) {
    Passing p(x);
    if (x->p_float) as<floatfn>(x->p_float)(x->p_owner, f);
    else missing(x, "float");
    return nullptr;
}

// An owner without a list method gets the message through typedmess, so its own message lookup
// decides what happens.
void *proxy_list(t_proxy *x, t_symbol *s, long argc, t_atom *argv) {
    Passing p(x);
    if (x->p_list) as<gimmefn>(x->p_list)(x->p_owner, s, argc, argv);
    else typedmess(x->p_owner, s, static_cast<short>(argc), argv);
    return nullptr;
}

// With a map set, the owner receives the mapped message, whose arguments are the original
// selector, the atom count and the atoms.
void *proxy_anything(t_proxy *x, t_symbol *s, long argc, t_atom *argv) {
    Passing p(x);
    if (x->p_anythingmap)
        object_method(x->p_owner, x->p_anythingmap, s, static_cast<t_ptr_int>(argc), argv);
    else
        typedmess(x->p_owner, s, static_cast<short>(argc), argv);
    return nullptr;
}

// A null or empty symbol removes the mapping, and proxy_anything goes back to typedmess.
void *proxy_anythingmap(t_proxy *x, t_symbol *s) {
    x->p_anythingmap = s && s->s_name && s->s_name[0] ? s : nullptr;
    return nullptr;
}

// The static initialiser runs once, at the first call. The add calls name no class: they belong
// between c_setup and c_install.
t_class *proxy_class() {
    static t_class *const c = [] {
        t_symbol *name = gensym("proxy");
        c_setup(nullptr, name, 0, nullptr);
        c_new(name, nullptr, static_cast<t_atom_long>(sizeof(t_proxy)), 0, 0);
        addbang(as_method(proxy_bang));
        addint(as_method(proxy_int));
        addfloat(as_method(proxy_float));
        addmess(as_method(proxy_list), "list", A_GIMME, 0);
        addmess(as_method(proxy_anything), "anything", A_GIMME, 0);
        addmess(as_method(proxy_anythingmap), "anythingmap", A_SYM, 0);
        c_install(&s_proxy_ml);
        t_class *k = s_proxy_ml ? reinterpret_cast<t_class *>(s_proxy_ml[0].m_sym) : nullptr;
        if (k) k->c_flags |= CLASS_FLAG_NOATTRIBUTES;
        return k;
    }();
    return c;
}

} // namespace

extern "C" {

// The owner's methods are looked up once, here, so the handlers need no lookup per message. A null
// stuffloc is allowed; the inlet number is then had through proxy_getinlet alone.
void *proxy_new(void *owner, t_atom_long n, t_atom_long *stuffloc) {
    auto *o = static_cast<t_object *>(owner);
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist) {
        error("proxy_new: bad owner");
        return nullptr;
    }
    t_class *c = proxy_class();
    auto *x = c ? static_cast<t_proxy *>(c_newobject(s_proxy_ml)) : nullptr;
    if (!x) return nullptr;
    x->p_stuffloc = stuffloc;
    x->p_owner = o;
    x->p_inlet = n;
    x->p_int = zgetfn(o, gensym("int"));
    x->p_bang = zgetfn(o, gensym("bang"));
    x->p_float = zgetfn(o, gensym("float"));
    x->p_list = zgetfn(o, gensym("list"));
    x->p_anythingmap = nullptr;
    // The new inlet belongs to the owner but has the proxy as its receiver, which is the link
    // proxy_getinlet searches for.
    if (!c_inlet_new(o, x, nullptr, nullptr)) {
        freeobject(&x->p_ob);
        return nullptr;
    }
    // Outside a passing message the variable reads 0, the number for messages that reach the owner
    // directly.
    if (stuffloc) *stuffloc = 0;
    return x;
}

// Answers the active inlet only if the active proxy serves one of x's own inlets. If A, reached
// through its inlet 2, sends on to B, then B asking here gets 0, not 2.
t_atom_long proxy_getinlet(t_object *x) {
    t_proxy *p = t_active;
    if (!p || !x || static_cast<t_ptr_uint>(x->o_magic) != ZAM_MAGIC || !x->o_messlist) return 0;
    const t_class *c = reinterpret_cast<const t_class *>(x->o_messlist[-1].m_sym);
    if (!c || c->c_tiny) return 0;
    for (auto *in = reinterpret_cast<t_inlet *>(x->o_inlet); in; in = in->i_next)
        if (in->i_receiver == p) return t_active_inlet;
    return 0;
}

// The function pointer is bound under the symbol in the guise of an object pointer; a user of the
// hook must cast it back before calling.
void proxy_init(void) {
    proxy_class();
    hook_bind(gensym("__proxy_getinlet__"), reinterpret_cast<t_object *>(as_method(proxy_getinlet)));
}

} // extern "C"
