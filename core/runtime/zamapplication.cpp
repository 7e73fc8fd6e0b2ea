// The "zamapplication" object: owns the main-thread event timer that runs
// zam_tick, follows the "zam" object's "eventinterval" attribute, and runs
// and ends nested event loops (the debugger's "run").  The toolkit side is
// reached through hooks the application installs.  Main thread only.
#include "core/runtime/zamapp_internal.h"

#include "zam/zam.h"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace {

// Keeps one application object whose "run" and "quit" methods nest event loops by counting depth,
// and whose event timer is restarted when the watched interval changes. The timer, the event
// dispatch and the final quit are done by hooks held in atomics, and a missing hook is skipped.
// zamobject_init has to come before zamapplication_init, or there is no "zam" object to attach to
// and interval changes go unnoticed.
struct t_zamapplication {
    t_object ob;
    t_atom_long depth;     // nested runs in progress
    t_atom_long timer_ms;  // interval of the installed timer, 0 when none
    t_hashtab *obex;
};

std::atomic<t_zamapplication *> s_app{nullptr};
std::atomic<void (*)(t_atom_long)> s_timerhook{nullptr};
std::atomic<t_atom_long (*)(void)> s_dispatchhook{nullptr};
std::atomic<void (*)(void)> s_quithook{nullptr};

// Null stands for the one global object, and stays null before zamapplication_init.
t_zamapplication *resolve(t_object *app) {
    return app ? reinterpret_cast<t_zamapplication *>(app) : s_app.load(std::memory_order_acquire);
}

// Each run remembers its own level and loops until the depth differs from it. With an outer run at
// 1 and an inner at 2, a "quit" sets the depth to 1: the inner loop ends, the outer goes on.
void *app_run(t_zamapplication *x) {
    const t_atom_long level = ++x->depth;
    auto dispatch = s_dispatchhook.load(std::memory_order_acquire);
    while (dispatch && x->depth == level && dispatch()) {
    }
    // A run that ends because nothing more could be dispatched (rather than
    // through "quit") gives its level back, so that the depth stays true.
    if (x->depth >= level) x->depth = level - 1;
    return nullptr;
}

// Inside a run, "quit" ends just the innermost level, whatever the flag. With no run in progress,
// a non-zero flag calls the quit hook and a zero flag does nothing.
void *app_quit(t_zamapplication *x, t_atom_long flag) {
    if (flag && x->depth <= 0) {
        if (auto fn = s_quithook.load(std::memory_order_acquire)) fn();
    } else if (x->depth > 0) {
        x->depth--;
    }
    return nullptr;
}

void *app_notify(t_zamapplication *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    static t_symbol *const modified = gensym("attr_modified");
    static t_symbol *const interval = gensym("eventinterval");
    static t_symbol *const getname = gensym("getname");
    // Lets through just attribute changes of the "zam" object; data is then the attribute, asked
    // for its name below.
    if (msg != modified || !sender || sender != zamobject_get() || !data) return nullptr;
    if (object_method(data, getname) == interval) zamapplication_setupeventtimer(&x->ob);
    return nullptr;
}

} // namespace

extern "C" {

void zamapplication_init(void) {
    static std::once_flag once;
    // A failed attempt uses up the once as well: later calls do not retry, and zamapplication_get
    // stays null.
    std::call_once(once, [] {
        t_class *c = class_new("zamapplication", nullptr, nullptr, sizeof(t_zamapplication), nullptr, 0);
        if (!c) {
            error("couldn't make the \"zamapplication\" object");
            return;
        }
        class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_zamapplication, obex)));
        class_addmethod(c, as_method(app_run), "run", 0);
        class_addmethod(c, as_method(app_quit), "quit", A_DEFLONG, 0);
        class_addmethod(c, as_method(app_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        auto *x = static_cast<t_zamapplication *>(object_alloc(c));
        if (!x) {
            error("couldn't make the \"zamapplication\" object");
            return;
        }
        x->depth = 0;
        x->timer_ms = 0;
        gensym("zamapplication")->s_thing = &x->ob;
        s_app.store(x, std::memory_order_release);
        if (t_object *zam = zamobject_get()) {
            if (object_attach_byptr(x, zam) != ZAM_ERR_NONE)
                error("\"zamapplication\" couldn't attach to the \"zam\" object");
        }
        zamapplication_setupeventtimer(&x->ob);
    });
}

t_object *zamapplication_get(void) {
    t_zamapplication *x = s_app.load(std::memory_order_acquire);
    return x ? &x->ob : nullptr;
}

void zamapplication_setupeventtimer(t_object *app) {
    t_zamapplication *x = resolve(app);
    if (!x) return;
    // The old timer is stopped first, so the hook sees 0 before the new interval. An interval of 0
    // or less becomes 1 ms, since 0 means stop to the hook.
    zamapplication_destroyeventtimer(&x->ob);
    t_atom_long ms = zamobject_eventinterval();
    if (ms <= 0) ms = 1;
    x->timer_ms = ms;
    if (auto fn = s_timerhook.load(std::memory_order_acquire)) fn(ms);
}

void zamapplication_destroyeventtimer(t_object *app) {
    t_zamapplication *x = resolve(app);
    // A zero timer_ms means already stopped, so repeated calls send the hook a single 0.
    if (!x || !x->timer_ms) return;
    x->timer_ms = 0;
    if (auto fn = s_timerhook.load(std::memory_order_acquire)) fn(0);
}

// Storing a hook does not call it. A timer hook installed after zamapplication_init hears nothing
// until the next setup or destroy.
void zamapplication_seteventtimerhook(void (*fn)(t_atom_long ms)) { s_timerhook.store(fn, std::memory_order_release); }
void zamapplication_setdispatchhook(t_atom_long (*fn)(void)) { s_dispatchhook.store(fn, std::memory_order_release); }
void zamapplication_setquithook(void (*fn)(void)) { s_quithook.store(fn, std::memory_order_release); }

t_atom_long zamapplication_depth(void) {
    t_zamapplication *x = s_app.load(std::memory_order_acquire);
    return x ? x->depth : 0;
}

} // extern "C"
