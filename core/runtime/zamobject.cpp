// The global "zam" object: the thing of the symbol "zam", the receiver of
// the application-wide messages of patchers and text preference files.  It
// carries the "eventinterval" attribute that sets the main tick's rate; its
// attribute changes reach the objects attached to it as "attr_modified".
#include "core/runtime/zamapp_internal.h"

#include "core/files/searchprefs_internal.h"

#include "zam/zam_finder.h"
#include "zam/zam.h"
#include "zam/zam_remote.h"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace {

struct t_zamobject {
    t_object ob;
    t_hashtab *obex;
};

// The interval lives outside the object so that any thread can read it
// without a lock; the attribute's accessors read and write it.
std::atomic<t_atom_long> s_eventinterval{2};
std::atomic<t_zamobject *> s_zam{nullptr};
std::atomic<void (*)(void)> s_quithook{nullptr};
// The remote-object server that "startzamserver" made (main thread).
t_object *s_server_made = nullptr;

t_zam_err eventinterval_get(t_zamobject *, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom))));
        if (!*argv) {
            *argc = 0;
            return ZAM_ERR_OUT_OF_MEM;
        }
    }
    *argc = 1;
    atom_setlong(*argv, s_eventinterval.load(std::memory_order_relaxed));
    return ZAM_ERR_NONE;
}

t_zam_err eventinterval_set(t_zamobject *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    s_eventinterval.store(atom_getlong(argv), std::memory_order_relaxed);
    return ZAM_ERR_NONE;
}

void *zam_quit(t_zamobject *, t_symbol *, long, t_atom *) {
    if (auto fn = s_quithook.load(std::memory_order_acquire)) fn();
    return nullptr;
}

void *zam_dbug(t_zamobject *, t_atom_long n) {
    short flag = static_cast<short>(n);
    // A value whose low 16 bits are all zero still asks for debugging.
    if (n != 0 && flag == 0) flag = 1;
    g_zam_debug = flag;
    post(flag ? "turning on debugging" : "turning off debugging");
    return nullptr;
}

void *zam_v2(t_zamobject *, t_symbol *, long, t_atom *) { return nullptr; }

void *zam_midi(t_zamobject *, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    t_object *sm = gensym("#SM")->s_thing;
    if (!sm) return nullptr;
    // typedmess counts atoms in a short.
    const long rest = argc - 1 > 32767 ? 32767 : argc - 1;
    typedmess(sm, atom_getsym(argv), static_cast<short>(rest), argv + 1);
    return nullptr;
}

void *zam_ignore(t_zamobject *, t_symbol *, long, t_atom *) { return nullptr; }

void *zam_fontmap(t_zamobject *, t_symbol *from, t_symbol *to) {
    fontmap_add(from, to);
    return nullptr;
}
void *zam_genericfontmap(t_zamobject *, t_symbol *from, t_symbol *to) {
    fontmap_addgeneric(from, to);
    return nullptr;
}
void *zam_savefontmap(t_zamobject *, t_symbol *from, t_symbol *to) {
    fontmap_addsave(from, to);
    return nullptr;
}
void *zam_genericsavefontmap(t_zamobject *, t_symbol *from, t_symbol *to) {
    fontmap_addsavegeneric(from, to);
    return nullptr;
}

// "startzamserver": makes the remote-object server and starts it with the
// first atom, unless a server runs already.
void *zam_startzamserver(t_zamobject *, t_symbol *s, long argc, t_atom *argv) {
    if (zamserver_getinstance() || argc < 1 || !argv) return nullptr;
    t_object *x = zamserver_new();
    if (!x) return nullptr;
    s_server_made = x;
    zamserver_start(x, s, 1, argv);
    return nullptr;
}

// "stopzamserver": frees the server "startzamserver" made, when it still
// runs, and forgets it.
void *zam_stopzamserver(t_zamobject *, t_symbol *, long, t_atom *) {
    t_object *made = s_server_made;
    s_server_made = nullptr;
    if (made && zamserver_getinstance() == made) object_free(made);
    return nullptr;
}

} // namespace

extern "C" {

void zamobject_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = class_new("zam", nullptr, nullptr, sizeof(t_zamobject), nullptr, 0);
        if (!c) {
            error("couldn't make the global object \"zam\"");
            return;
        }
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_zamobject, obex)));
        t_object *attr = attr_offset_new("eventinterval", gensym("long"), 0, as_method(eventinterval_get),
                                         as_method(eventinterval_set), 0);
        if (attr) class_addattr(c, attr);
        class_addmethod(c, as_method(zam_quit), "quit", A_GIMME, 0);
        class_addmethod(c, as_method(zam_dbug), "dbug", A_DEFLONG, 0);
        class_addmethod(c, as_method(zam_v2), "v2", A_GIMME, 0);
        class_addmethod(c, as_method(zam_midi), "midi", A_GIMME, 0);
        class_addmethod(c, as_method(zam_fontmap), "fontmap", A_SYM, A_SYM, 0);
        class_addmethod(c, as_method(zam_genericfontmap), "genericfontmap", A_SYM, A_SYM, 0);
        class_addmethod(c, as_method(zam_savefontmap), "savefontmap", A_SYM, A_SYM, 0);
        class_addmethod(c, as_method(zam_genericsavefontmap), "genericsavefontmap", A_SYM, A_SYM, 0);
        // The kernel's preferences are attributes of this class.
        preferences_zamclass(c);
        // Class categories filed by start-up files.
        class_addmethod(c, as_method(finder_symaddclass), "oblist", A_SYM, A_SYM, A_DEFSYM, 0);
        class_addmethod(c, as_method(finder_test), "findertest", 0);
        // The search-path messages.
        zamsearchprefs::zamclass(c);
        // The remote-object server.
        class_addmethod(c, as_method(zam_startzamserver), "startzamserver", A_GIMME, 0);
        class_addmethod(c, as_method(zam_stopzamserver), "stopzamserver", A_GIMME, 0);
        for (const char *t : {"traceenable", "tracedisable", "tracestep", "tracecontinue", "traceabort", "tracepause",
                              "traceautostep"})
            class_addmethod(c, as_method(zam_ignore), t, A_GIMME, 0);
        class_register(gensym("nobox"), c);
        auto *x = static_cast<t_zamobject *>(object_alloc(c));
        if (!x) {
            error("couldn't make the global object \"zam\"");
            return;
        }
        // Registered so that other objects can attach to it.
        auto *r = static_cast<t_zamobject *>(object_register(gensym("nobox"), gensym("zam"), x));
        if (r) x = r;
        gensym("zam")->s_thing = &x->ob;
        s_zam.store(x, std::memory_order_release);
        preferences_defaults();
    });
}

t_object *zamobject_get(void) {
    t_zamobject *x = s_zam.load(std::memory_order_acquire);
    return x ? &x->ob : nullptr;
}

t_atom_long zamobject_eventinterval(void) { return s_eventinterval.load(std::memory_order_relaxed); }

void zamobject_setquithook(void (*fn)(void)) { s_quithook.store(fn, std::memory_order_release); }

} // extern "C"
