// Deferred calls, the redraw queue of "sysqelem" objects and spawned tasks.
//
// A deferred call is a record holding the owner, the selector, the
// function and a copy of the atoms, with a queue element (or, for
// defer_sys_low, a sysqelem) whose callback runs the record once on the
// main thread and frees it.  The call is skipped when the owner is no
// longer an object; freeing an owner whose class carries the purge flag
// withdraws its pending calls.
#include "core/runtime/sched_internal.h"
#include "core/runtime/idle_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_obex.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>
#include <mutex>

namespace {

using namespace zam_sched;

typedef void *(*call_fn)(void *, t_symbol *, t_atom_long, t_atom *);
typedef void *(*sys_fn)(void *, t_sysqelem *);

t_symbol *idlepriority() {
    static t_symbol *const s = gensym("idlepriority");
    return s;
}

// Copies argc atoms (none for a negative count or a null array); false
// when the copy could not be allocated.
bool copy_atoms(short argc, const t_atom *argv, short *outc, t_atom **outv) {
    *outc = 0;
    *outv = nullptr;
    if (argc <= 0 || !argv) return true;
    auto *v = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
    if (!v) return false;
    std::memcpy(v, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    *outc = argc;
    *outv = v;
    return true;
}

// ---- Deferred-call records. ----

struct DeferRecord {
    t_messlist *messlist;
    t_ptr_int magic;
    void *owner;
    t_symbol *sel;
    method fn;
    short argc;
    t_atom *argv;
    void *element; // its t_qelem, or its t_sysqelem when sys is set
    short flags;   // 1: queued at the front with the "idlepriority" selector
    short sys;
};

std::atomic<t_messlist *> s_record_class{nullptr};

void *record_freefn(DeferRecord *r) {
    void *element = r->element;
    r->element = nullptr;
    if (element) {
        if (r->sys) sysqelem_free(static_cast<t_sysqelem *>(element));
        else qelem_free(static_cast<t_qelem *>(element));
    }
    if (r->argv) sysmem_freeptr(r->argv);
    r->argv = nullptr;
    r->argc = 0;
    return nullptr;
}

t_messlist *record_class() {
    return make_class(s_record_class, nullptr, as_method(record_freefn), sizeof(DeferRecord), true,
                      nullptr);
}

void run_record(DeferRecord *r) {
    if (r->fn && (!r->owner || is_object(r->owner)))
        reinterpret_cast<call_fn>(r->fn)(r->owner, r->sel, r->argc, r->argv);
    freeobject(reinterpret_cast<t_object *>(r));
}

void *defer_tick(DeferRecord *r) {
    run_record(r);
    return nullptr;
}

void *defer_sys_tick(DeferRecord *r, t_sysqelem *) {
    run_record(r);
    return nullptr;
}

DeferRecord *make_record(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    t_messlist *cls = record_class();
    auto *r = cls ? static_cast<DeferRecord *>(c_newobject(cls)) : nullptr;
    if (!r) return nullptr;
    r->owner = owner;
    r->sel = s;
    r->fn = fn;
    if (!copy_atoms(argc, argv, &r->argc, &r->argv)) {
        freeobject(reinterpret_cast<t_object *>(r));
        return nullptr;
    }
    return r;
}

// A record with its queue element and the owner as the element's purge
// owner, so that freeing the owner withdraws the call.  Calls with the idle
// priority selector are withdrawn too (when their owner is an object): a
// call left pending could reach a freed owner, or a new object made later
// in the same memory.
DeferRecord *make_queued_record(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    DeferRecord *r = make_record(owner, fn, s, argc, argv);
    if (!r) return nullptr;
    t_qelem *q = qelem_new(r, as_method(defer_tick));
    if (!q) {
        freeobject(reinterpret_cast<t_object *>(r));
        return nullptr;
    }
    r->element = q;
    if (owner && (s != idlepriority() || is_object(owner))) qelem_setowner(q, static_cast<t_object *>(owner));
    return r;
}

// ---- The redraw queue. ----

struct SysqelemRec {
    t_object ob;
    t_ptr_int w0; // two words set to 0
    t_ptr_int w1;
    method fn; // called as fn(arg, sysqelem)
    void *arg;
    short set;
    SysqelemRec *prev; // the redraw list
    SysqelemRec *next;
};

std::atomic<t_class *> s_sysqelem_class{nullptr};

// All set sysqelems, oldest first, under their own region.
t_critical s_redraw_region = nullptr;
std::once_flag s_redraw_once;
SysqelemRec *s_redraw_head = nullptr;
SysqelemRec *s_redraw_tail = nullptr;

std::atomic<t_atom_long> s_sys_throttle{1000};
double s_lastpass = 0; // main thread only

t_critical redraw_region() {
    std::call_once(s_redraw_once, [] { critical_new(&s_redraw_region); });
    return s_redraw_region;
}

void redraw_remove_locked(SysqelemRec *x) {
    if (x->prev) x->prev->next = x->next;
    else s_redraw_head = x->next;
    if (x->next) x->next->prev = x->prev;
    else s_redraw_tail = x->prev;
    x->prev = x->next = nullptr;
}

inline SysqelemRec *rec_of(t_sysqelem *x) { return reinterpret_cast<SysqelemRec *>(x); }

void *sysqelem_freefn(SysqelemRec *x) {
    sysqelem_unset(reinterpret_cast<t_sysqelem *>(x));
    return nullptr;
}

void sysqelem_methods(t_class *c) {
    class_addmethod(c, as_method(&sysqelem_set), "set", 0);
    class_addmethod(c, as_method(&sysqelem_unset), "unset", 0);
}

t_class *sysqelem_class() {
    return make_obex_class(s_sysqelem_class, "sysqelem", as_method(&sysqelem_new),
                           as_method(sysqelem_freefn), sizeof(SysqelemRec), A_CANT, sysqelem_methods);
}

// ---- Spawned tasks. ----

struct SpawnTask {
    t_messlist *messlist;
    t_ptr_int magic;
    void *owner;
    t_symbol *sel;
    method fn;
    method freefn;
    short argc;
    t_atom *argv;
    t_qelem *q;
    short front;
    short killed;
    t_atom_long result;
    t_clock *clock;
};

std::atomic<t_messlist *> s_spawn_class{nullptr};

void *spawn_freefn(SpawnTask *t) {
    if (t->q) qelem_free(t->q);
    t->q = nullptr;
    if (t->clock) clock_free(t->clock);
    t->clock = nullptr;
    if (t->freefn) reinterpret_cast<call_fn>(t->freefn)(t, t->sel, t->argc, t->argv);
    if (t->argv) sysmem_freeptr(t->argv);
    t->argv = nullptr;
    t->argc = 0;
    return nullptr;
}

t_messlist *spawn_class() {
    return make_class(s_spawn_class, nullptr, as_method(spawn_freefn), sizeof(SpawnTask), true,
                      nullptr);
}

void spawn_requeue(SpawnTask *t) {
    if (t->front) qelem_front(t->q);
    else qelem_set(t->q);
}

void *spawn_clocktick(SpawnTask *t) {
    spawn_requeue(t);
    return nullptr;
}

void *spawn_run(SpawnTask *t) {
    if (!t->killed && (!t->owner || is_object(t->owner)) && t->fn) {
        void *ret = reinterpret_cast<call_fn>(t->fn)(t->owner, t->sel, t->argc, t->argv);
        // The function answers a long.
        const auto r = static_cast<t_atom_long>(static_cast<t_uint32>(reinterpret_cast<t_ptr_uint>(ret)));
        if (r >= 0) {
            t->result = r;
            if (r > 0) clock_delay(t->clock, r);
            else spawn_requeue(t);
            return nullptr;
        }
    }
    freeobject(reinterpret_cast<t_object *>(t));
    return nullptr;
}

} // namespace

namespace zam_sched {

void build_defer_classes() {
    record_class();
    sysqelem_class();
    spawn_class();
    redraw_region();
    idlepriority();
}

bool free_if_defer_record(t_qelem *q) {
    if (q->q_fn != as_method(defer_tick) || !q->q_arg) return false;
    freeobject(static_cast<t_object *>(q->q_arg));
    return true;
}

void purge_redraw(void *owner) {
    SysqelemRec *found = nullptr;
    t_critical region = redraw_region();
    critical_enter(region);
    for (SysqelemRec *x = s_redraw_head; x;) {
        SysqelemRec *next = x->next;
        if (x->fn == as_method(defer_sys_tick) && x->arg &&
            static_cast<DeferRecord *>(x->arg)->owner == owner) {
            redraw_remove_locked(x);
            x->set = 0;
            x->next = found;
            found = x;
        }
        x = next;
    }
    critical_exit(region);
    while (found) {
        SysqelemRec *next = found->next;
        found->next = nullptr;
        freeobject(static_cast<t_object *>(found->arg));
        found = next;
    }
}

} // namespace zam_sched

extern "C" {

// ---- Deferred calls. ----

void *defer(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    if (systhread_ismainthread()) {
        if (fn) reinterpret_cast<call_fn>(fn)(owner, s, argc, argv);
        return nullptr;
    }
    return defer_front(owner, fn, s, argc, argv);
}

void *defer_front(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    DeferRecord *r = make_queued_record(owner, fn, s, argc, argv);
    if (!r) return nullptr;
    if (s == idlepriority()) r->flags = 1;
    qelem_front(static_cast<t_qelem *>(r->element));
    return r;
}

void *defer_low(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    DeferRecord *r = make_queued_record(owner, fn, s, argc, argv);
    if (!r) return nullptr;
    qelem_set(static_cast<t_qelem *>(r->element));
    return r;
}

void *defer_medium(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    if (systhread_ismainthread()) return defer(owner, fn, s, argc, argv);
    return defer_low(owner, fn, s, argc, argv);
}

void *defer_sys_low(void *owner, method fn, t_symbol *s, short argc, t_atom *argv) {
    DeferRecord *r = make_record(owner, fn, s, argc, argv);
    if (!r) return nullptr;
    t_sysqelem *x = sysqelem_new(as_method(defer_sys_tick), r);
    if (!x) {
        freeobject(reinterpret_cast<t_object *>(r));
        return nullptr;
    }
    r->element = x;
    r->sys = 1;
    // Freeing the owner withdraws the request too, so that the call never
    // meets a freed owner.
    if (is_object(owner)) sched_purge_set(static_cast<t_object *>(owner));
    sysqelem_set(x);
    return r;
}

void defer_init(void) { idlepriority(); }

// ---- The redraw queue. ----

t_sysqelem *sysqelem_new(method fn, void *arg) {
    t_class *cls = sysqelem_class();
    auto *x = cls ? static_cast<SysqelemRec *>(object_alloc(cls)) : nullptr;
    if (!x) return nullptr;
    x->w0 = 0;
    x->w1 = 0;
    x->fn = fn;
    x->arg = arg;
    x->set = 0;
    x->prev = x->next = nullptr;
    return reinterpret_cast<t_sysqelem *>(x);
}

void sysqelem_set(t_sysqelem *q) {
    SysqelemRec *x = rec_of(q);
    if (!x) return;
    t_critical region = redraw_region();
    critical_enter(region);
    if (!x->set) {
        x->set = 1;
        x->next = nullptr;
        x->prev = s_redraw_tail;
        if (s_redraw_tail) s_redraw_tail->next = x;
        else s_redraw_head = x;
        s_redraw_tail = x;
    }
    critical_exit(region);
    zam_idle::wake_main();
}

void sysqelem_unset(t_sysqelem *q) {
    SysqelemRec *x = rec_of(q);
    if (!x) return;
    t_critical region = redraw_region();
    critical_enter(region);
    if (x->set) {
        redraw_remove_locked(x);
        x->set = 0;
    }
    critical_exit(region);
}

void sysqelem_free(t_sysqelem *q) {
    if (is_object(q)) object_free(q);
}

void sysqelem_setthrottle(t_atom_long n, t_atom_long *old) {
    const t_atom_long was = n == -1 ? s_sys_throttle.load() : s_sys_throttle.exchange(n);
    if (old) *old = was;
}

void sysqelem_dequeue(void) {
    const double now = systimer_gettime();
    if (!(now - s_lastpass > g_zam_flushrate)) return;
    t_critical region = redraw_region();
    // The pass takes at most the throttle's number from the front, counted
    // from what is waiting now: a sysqelem set again from its own callback
    // waits for the next pass.
    t_atom_long count = 0;
    const t_atom_long limit = s_sys_throttle.load();
    critical_enter(region);
    for (SysqelemRec *x = s_redraw_head; x && count < limit; x = x->next) count++;
    critical_exit(region);
    while (count-- > 0) {
        critical_enter(region);
        SysqelemRec *x = s_redraw_head;
        if (!x) {
            critical_exit(region);
            break;
        }
        redraw_remove_locked(x);
        x->set = 0;
        method fn = x->fn;
        void *arg = x->arg;
        critical_exit(region);
        if (fn) reinterpret_cast<sys_fn>(fn)(arg, reinterpret_cast<t_sysqelem *>(x));
    }
    s_lastpass = systimer_gettime();
}

double g_zam_flushrate = 1000.0 / 30.0;

// ---- Spawned tasks. ----

t_spawn *spawn_new(void *owner, method fn, method freefn, t_symbol *s, short argc, t_atom *argv,
                   t_atom_long front) {
    t_messlist *cls = spawn_class();
    auto *t = cls ? static_cast<SpawnTask *>(c_newobject(cls)) : nullptr;
    if (!t) return nullptr;
    t->owner = owner;
    t->sel = s;
    t->fn = fn;
    t->front = front ? 1 : 0;
    if (!copy_atoms(argc, argv, &t->argc, &t->argv)) {
        freeobject(reinterpret_cast<t_object *>(t));
        return nullptr;
    }
    t->q = qelem_new(t, as_method(spawn_run));
    t->clock = clock_new(t, as_method(spawn_clocktick));
    if (!t->q || !t->clock) {
        freeobject(reinterpret_cast<t_object *>(t));
        return nullptr;
    }
    // The free function is recorded last: a task that could not be made is
    // freed without calling it.
    t->freefn = freefn;
    spawn_requeue(t);
    return reinterpret_cast<t_spawn *>(t);
}

void spawn_kill(t_spawn *task) {
    auto *t = reinterpret_cast<SpawnTask *>(task);
    if (is_object(t)) t->killed = 1;
}

} // extern "C"

bool zam_sched::redraw_pending() {
    t_critical region = redraw_region();
    critical_enter(region);
    const bool pending = s_redraw_head != nullptr;
    critical_exit(region);
    return pending;
}
