// The debug value object "zamdebug": one object in "nobox", made only when
// something asks for it, whose atom attributes are the debug values that
// modules publish (box, patcher, view and dictionary counts and bytes).
// Nothing is stored while its "enabledebug" is 0, and without the object
// publishing returns at once after one atomic read.
//
// Publishing runs wherever objects are made and freed, the scheduler
// thread too: adding and setting the attributes is serialised by a lock,
// taken only while the object exists and is enabled.  A publication made
// while one is under way on the same thread (adding an attribute may make
// a dictionary, which publishes its count) is dropped.
#include "zam/zam_debug.h"
#include "zam/zam.h"

#include "core/data/atom_internal.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

struct t_zamdebug {
    t_object ob;
    std::atomic<t_atom_long> enabledebug;
};

std::atomic<t_class *> s_class{nullptr};
std::atomic<t_zamdebug *> s_instance{nullptr};
std::mutex s_publish;
thread_local bool t_publishing = false;

t_zam_err enabledebug_get(t_zamdebug *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom))));
        if (!*argv) {
            *argc = 0;
            return ZAM_ERR_OUT_OF_MEM;
        }
    }
    *argc = 1;
    atom_setlong(*argv, x->enabledebug.load(std::memory_order_relaxed));
    return ZAM_ERR_NONE;
}

t_zam_err enabledebug_set(t_zamdebug *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    x->enabledebug.store(atom_getlong(argv), std::memory_order_relaxed);
    return ZAM_ERR_NONE;
}

t_class *declare_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = class_new("zamdebug", as_method(zamdebug_new), as_method(zamdebug_free),
                               sizeof(t_zamdebug), nullptr, 0);
        if (!c) return;
        t_object *attr = attr_offset_new("enabledebug", gensym("long"), 0, as_method(enabledebug_get),
                                         as_method(enabledebug_set), 0);
        if (attr) class_addattr(c, attr);
        class_register(gensym("nobox"), c);
        s_class.store(c, std::memory_order_release);
    });
    return s_class.load(std::memory_order_acquire);
}

// The enabled object, made when the class exists and there is none; null
// when nothing may be published.
t_zamdebug *enabled_instance() {
    if (!s_class.load(std::memory_order_acquire)) return nullptr;
    if (!s_instance.load(std::memory_order_acquire)) zamdebug_makeinstance();
    t_zamdebug *x = s_instance.load(std::memory_order_acquire);
    if (!x || !x->enabledebug.load(std::memory_order_relaxed)) return nullptr;
    return x;
}

// Publishes on the object under the lock; -1 when nested or not possible.
t_atom_long publish(t_zamdebug *x, t_symbol *name, t_atom_long count, t_atom *atoms) {
    if (!name || t_publishing) return -1;
    std::lock_guard<std::mutex> hold(s_publish);
    t_publishing = true;
    t_atom_long err = ZAM_ERR_NONE;
    if (!object_attr_get(&x->ob, name))
        err = object_addattr_atoms(&x->ob, name->s_name, gensym("atom"), 0, 0, nullptr);
    if (err == ZAM_ERR_NONE) err = object_attr_setvalueof(&x->ob, name, count, atoms);
    t_publishing = false;
    return err;
}

} // namespace

extern "C" {

void *zamdebug_new(void) {
    t_class *c = declare_class();
    if (!c) return nullptr;
    static std::mutex s_make;
    std::lock_guard<std::mutex> hold(s_make);
    if (t_zamdebug *x = s_instance.load(std::memory_order_acquire)) return x;
    auto *x = static_cast<t_zamdebug *>(object_alloc(c));
    if (!x) return nullptr;
    new (&x->enabledebug) std::atomic<t_atom_long>(0);
    if (auto *r = static_cast<t_zamdebug *>(object_register(gensym("nobox"), symbol_unique(), x))) x = r;
    gensym("zamdebug")->s_thing = &x->ob;
    s_instance.store(x, std::memory_order_release);
    return x;
}

void zamdebug_free(void *) {}

void zamdebug_makeinstance(void) {
    if (!s_class.load(std::memory_order_acquire) || s_instance.load(std::memory_order_acquire)) return;
    object_new(gensym("nobox"), gensym("zamdebug"));
}

t_atom_long zamdebug_isenabled(void) {
    t_zamdebug *x = s_instance.load(std::memory_order_acquire);
    return x ? x->enabledebug.load(std::memory_order_relaxed) : 0;
}

t_atom_long zamdebug_setatoms(t_symbol *name, t_atom_long count, t_atom *atoms) {
    t_zamdebug *x = enabled_instance();
    return x ? publish(x, name, count, atoms) : -1;
}

t_atom_long zamdebug_setformat(t_symbol *name, const char *fmt, ...) {
    t_zamdebug *x = enabled_instance();
    if (!x || !name) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    va_list ap;
    va_start(ap, fmt);
    const t_zam_err made = zam_atom_vsetformat(&ac, &av, fmt, ap);
    va_end(ap);
    if (made != ZAM_ERR_NONE) return 0;
    const t_atom_long err = publish(x, name, ac, av);
    if (av) sysmem_freeptr(av);
    return err;
}

t_atom_long zamdebug_setparse(t_symbol *name, const char *text) {
    t_zamdebug *x = enabled_instance();
    if (!x || !name) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) != ZAM_ERR_NONE) return 0;
    const t_atom_long err = publish(x, name, ac, av);
    if (av) sysmem_freeptr(av);
    return err;
}

} // extern "C"
