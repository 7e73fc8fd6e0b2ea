// Clocks, private schedulers and the schedule family.
//
// A clock is queued by key (time + offset) in the global queue, guarded by
// the global clock region, or in its private scheduler's queue, guarded by
// that scheduler's region.  Insertion walks past every clock whose key is
// less than or equal to the new one, so equal keys fire in the order they
// were set.  Nothing here allocates except the constructors.
#include "core/runtime/sched_internal.h"
#include "core/runtime/idle_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_lockout.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>
#include <mutex>

// The object-extension record lookup (the "#S" and "#P" entries), bound
// weakly under a name of its own so that this file works before that layer
// is linked in and cannot clash with its header.
extern "C" t_zam_err zam_sched_obex_lookup(void *x, t_symbol *key, t_object **value) __asm__("object_obex_lookup")
    __attribute__((weak));

namespace {

using namespace zam_sched;

// Queues timed callbacks in the global queue or in a private scheduler, and fires the private ones
// through scheduler_run. Setting a clock takes it off whatever held it, computes its key and
// inserts it under its queue's region; firing unlinks it, marks it idle and calls its function
// with the region left. A schedule call wraps a function and a copy of its arguments in a record
// that owns a clock and frees itself after firing. The current scheduler, kept per thread, decides
// which time is read and where clocks go whose object names no scheduler.
thread_local t_scheduler *t_current = nullptr;

std::atomic<t_messlist *> s_clock_class{nullptr};
std::atomic<t_class *> s_scheduler_class{nullptr};
std::atomic<t_messlist *> s_schedule_class{nullptr};

std::mutex s_build_lock;

// Live private schedulers, newest first.
std::mutex s_live_lock;
t_scheduler *s_live = nullptr;

std::atomic<t_scheduler *> s_mainsched{nullptr};
std::mutex s_mainsched_lock;

// The region and the queue head are both chosen by c_sched, so a queue is changed under the region
// that guards it. Changing c_sched while the clock is queued would break that pairing.
inline t_critical region_of(const t_clock *c) { return c->c_sched ? c->c_sched->s_region : g_clock_critical; }
inline t_clock **head_of(t_clock *c) { return c->c_sched ? &c->c_sched->s_head : &g_queue; }

// Region held: inserts c after every clock whose key is <= its key.
void insert_locked(t_clock **head, t_clock *c) {
    // Walking by pointer to link treats the head and a middle place alike. With 10, 20 and 30
    // queued, a new key of 20 passes 10 and 20 and lands before 30.
    t_clock **p = head;
    while (*p && (*p)->c_key <= c->c_key) p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
}

// Takes the clock off the queue it is on, without asking a setclock.  An
// idle clock is left alone without touching its scheduler, so that the
// clocks of a freed private scheduler can still be freed.
void unset_queued(t_clock *c) {
    if (state_of(c) == CLOCK_STATE_IDLE) return;
    const short lockout = lockout_set(1);
    t_critical r = region_of(c);
    critical_enter(r);
    // Tested again inside the region, since the clock may have fired after the first test.
    if (state_of(c) == CLOCK_STATE_QUEUED) unlink_locked(head_of(c), c);
    set_state(c, CLOCK_STATE_IDLE);
    critical_exit(r);
    lockout_set(lockout);
}

void *clock_freefn(t_clock *c) {
    clock_unset(c);
    return nullptr;
}

// ---- Schedule records. ----

struct ScheduleRecord {
    t_messlist *messlist;
    t_ptr_int magic;
    void *owner;
    t_symbol *sel;
    method fn;
    short argc;
    t_atom *argv;
    t_clock *clock;
    short deferred; // hand the call to defer when the clock fires
};

typedef void *(*call_fn)(void *, t_symbol *, t_atom_long, t_atom *);

void *schedule_record_free(ScheduleRecord *r) {
    if (r->clock) {
        t_clock *c = r->clock;
        r->clock = nullptr;
        freeobject(reinterpret_cast<t_object *>(c));
    }
    if (r->argv) sysmem_freeptr(r->argv);
    r->argv = nullptr;
    r->argc = 0;
    return nullptr;
}

void *schedule_tick(ScheduleRecord *r) {
    // A null owner is allowed and passed on as it is; an owner that no longer has an object's
    // magic number is skipped.
    if (r->fn && (!r->owner || is_object(r->owner))) {
        if (r->deferred) defer(r->owner, r->fn, r->sel, r->argc, r->argv);
        else reinterpret_cast<call_fn>(r->fn)(r->owner, r->sel, r->argc, r->argv);
    }
    // A record fires once. Freeing it also frees its clock and its argument copy, so the call that
    // reads them comes first. The clock may go during its own firing because scheduler_run has
    // already unlinked it and copied its function and argument.
    freeobject(reinterpret_cast<t_object *>(r));
    return nullptr;
}

t_messlist *schedule_class() {
    return make_class(s_schedule_class, nullptr, as_method(schedule_record_free),
                      sizeof(ScheduleRecord), true, nullptr);
}

// When a step fails, the record is freed and its free function gives back what it already holds.
// The delay is set last, because the clock may fire as soon as it is queued.
void schedule_make(void *owner, method fn, double delay, t_symbol *s, short argc, t_atom *argv, bool deferred) {
    if (argc < 0 || !argv) argc = 0;
    t_messlist *cls = schedule_class();
    auto *r = cls ? static_cast<ScheduleRecord *>(c_newobject(cls)) : nullptr;
    if (!r) return;
    r->owner = owner;
    r->sel = s;
    r->fn = fn;
    r->deferred = deferred ? 1 : 0;
    if (argc) {
        r->argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
        if (!r->argv) {
            freeobject(reinterpret_cast<t_object *>(r));
            return;
        }
        std::memcpy(r->argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
        r->argc = argc;
    }
    // The record's clock joins the owner's private scheduler when it has
    // one.
    r->clock = clock_new_withscheduler(r, as_method(schedule_tick),
                                       scheduler_fromobject(static_cast<t_object *>(owner)));
    if (!r->clock) {
        freeobject(reinterpret_cast<t_object *>(r));
        return;
    }
    if (owner) clock_setowner(r->clock, static_cast<t_object *>(owner));
    clock_fdelay(r->clock, delay);
}

// ---- Private schedulers. ----

void *scheduler_freefn(t_scheduler *s) {
    {
        std::lock_guard<std::mutex> g(s_live_lock);
        // The test against s_live leaves the list alone for a scheduler that was not linked, as
        // when its region could not be made.
        if (s->s_liveprev) s->s_liveprev->s_livenext = s->s_livenext;
        else if (s_live == s) s_live = s->s_livenext;
        if (s->s_livenext) s->s_livenext->s_liveprev = s->s_liveprev;
        s->s_livenext = s->s_liveprev = nullptr;
    }
    if (s->s_region) {
        const short lockout = lockout_set(1);
        critical_enter(s->s_region);
        clear_locked(&s->s_head);
        critical_exit(s->s_region);
        lockout_set(lockout);
    }
    if (t_current == s) t_current = nullptr;
    t_scheduler *expected = s;
    s_mainsched.compare_exchange_strong(expected, nullptr);
    // Its clocks are all idle now; they must not be set again once the
    // scheduler is gone (their owner frees them with it).
    if (s->s_region) critical_free(s->s_region);
    s->s_region = nullptr;
    return nullptr;
}

t_class *scheduler_class() {
    return make_obex_class(s_scheduler_class, "scheduler", as_method(&scheduler_new),
                           as_method(scheduler_freefn), sizeof(t_scheduler), 0, nullptr);
}

t_scheduler *main_scheduler_make() {
    std::lock_guard<std::mutex> g(s_mainsched_lock);
    if (t_scheduler *s = s_mainsched.load()) return s;
    t_scheduler *s = scheduler_new();
    s_mainsched.store(s);
    return s;
}

} // namespace

namespace zam_sched {

t_messlist *make_class(std::atomic<t_messlist *> &ident, const char *name, method freefn, size_t size, bool tiny,
                       void (*methods)()) {
    // Once the class exists this read avoids the lock; the release on the store below makes the
    // finished class visible here. A build that leaves the list null is tried again by the next
    // call.
    if (t_messlist *m = ident.load(std::memory_order_acquire)) return m;
    std::lock_guard<std::mutex> g(s_build_lock);
    if (t_messlist *m = ident.load(std::memory_order_acquire)) return m;
    // These calls pass no class from one to the next, so the lock has to cover the whole sequence
    // up to c_install.
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(name ? gensym(name) : nullptr, freefn, static_cast<t_atom_long>(size), tiny ? 1 : 0, 0);
    if (methods) methods();
    t_messlist *list = nullptr;
    c_install(&list);
    ident.store(list, std::memory_order_release);
    return list;
}

t_class *make_obex_class(std::atomic<t_class *> &cls, const char *name, method mnew, method mfree, size_t size,
                         int argtype, void (*methods)(t_class *)) {
    if (t_class *c = cls.load(std::memory_order_acquire)) return c;
    std::lock_guard<std::mutex> g(s_build_lock);
    if (t_class *c = cls.load(std::memory_order_acquire)) return c;
    t_class *c = class_new(name, mnew, mfree, static_cast<t_atom_long>(size), nullptr, argtype, 0);
    if (!c) return nullptr;
    if (methods) methods(c);
    class_register(gensym("nobox"), c);
    cls.store(c, std::memory_order_release);
    return c;
}

void build_classes() {
    clock_class();
    scheduler_class();
    schedule_class();
    build_qelem_class();
    build_defer_classes();
}

t_messlist *clock_class() {
    return make_class(s_clock_class, "clock", as_method(clock_freefn), sizeof(t_clock), true,
                      nullptr);
}

// Finds the clock by address, not by key, and clears its link even when it was not on the list.
// The caller holds the region and sets the clock's state.
void unlink_locked(t_clock **head, t_clock *c) {
    for (t_clock **p = head; *p; p = &(*p)->c_next) {
        if (*p == c) {
            *p = c->c_next;
            break;
        }
    }
    c->c_next = nullptr;
}

void clear_locked(t_clock **head) {
    t_clock *c = *head;
    *head = nullptr;
    while (c) {
        t_clock *next = c->c_next;
        c->c_next = nullptr;
        set_state(c, CLOCK_STATE_IDLE);
        c = next;
    }
}

bool is_object(const void *x) {
    // Null and misaligned values, such as a small odd integer, are turned away before the magic
    // number is read. An aligned value is read, so it must point to readable memory.
    if (!x || (reinterpret_cast<t_ptr_uint>(x) & (sizeof(void *) - 1))) return false;
    return static_cast<t_ptr_uint>(static_cast<const t_object *>(x)->o_magic) == ZAM_MAGIC;
}

// Works in two passes: under the locks, matching clocks are unlinked, idled and chained through
// c_next; with the locks left, those that belong to schedule records are freed. Freeing them in
// the first pass would run free functions while s_live_lock and a region are held.
void purge_private(void *owner) {
    t_clock *found = nullptr;
    {
        std::lock_guard<std::mutex> g(s_live_lock);
        for (t_scheduler *s = s_live; s; s = s->s_livenext) {
            const short lockout = lockout_set(1);
            critical_enter(s->s_region);
            for (t_clock **p = &s->s_head; *p;) {
                t_clock *c = *p;
                if (c->c_purgeowner == owner) {
                    *p = c->c_next;
                    set_state(c, CLOCK_STATE_IDLE);
                    c->c_next = found;
                    found = c;
                } else {
                    p = &c->c_next;
                }
            }
            critical_exit(s->s_region);
            lockout_set(lockout);
        }
    }
    while (found) {
        t_clock *next = found->c_next;
        found->c_next = nullptr;
        free_if_schedule_record(found);
        found = next;
    }
}

bool free_if_schedule_record(t_clock *c) {
    // A record's clock is recognised by its function, and its argument is then the record. Freeing
    // the record frees the clock too, so callers read c_next beforehand.
    if (c->c_fn != as_method(schedule_tick) || !c->c_arg) return false;
    freeobject(static_cast<t_object *>(c->c_arg));
    return true;
}

} // namespace zam_sched

extern "C" {

// ---- Clocks. ----

t_clock *clock_new(void *owner, method fn) {
    return clock_new_withscheduler(owner, fn, scheduler_fromobject(static_cast<t_object *>(owner)));
}

t_clock *clock_new_withscheduler(void *owner, method fn, t_scheduler *s) {
    t_messlist *cls = clock_class();
    auto *c = cls ? static_cast<t_clock *>(c_newobject(cls)) : nullptr;
    if (!c) return nullptr;
    c->c_next = nullptr;
    c->c_arg = owner;
    c->c_fn = fn;
    c->c_word = 0;
    set_state(c, CLOCK_STATE_IDLE);
    c->c_key = 0;
    c->c_time = 0;
    // A scheduler without a region cannot guard a queue, so such a clock uses the global one.
    c->c_sched = (s && s->s_region) ? s : nullptr;
    c->c_purgeowner = nullptr;
    return c;
}

void clock_set(t_clock *c, t_atom_long time) { clock_fset2(c, static_cast<double>(time), 0.); }

void clock_fset(t_clock *c, double time) { clock_fset2(c, time, 0.); }

void clock_fset2(t_clock *c, double time, double offset) {
    if (!c) return;
    // A clock held by a setclock object leaves it first, so that it is
    // never pending in two places.
    const t_ptr_int holder = state_of(c);
    if (holder > 0) setclock_unset(reinterpret_cast<t_object *>(holder), c);
    const short lockout = lockout_set(1);
    t_critical r = region_of(c);
    critical_enter(r);
    t_clock **head = head_of(c);
    if (state_of(c) == CLOCK_STATE_QUEUED) unlink_locked(head, c);
    set_state(c, CLOCK_STATE_QUEUED);
    c->c_key = time + offset;
    c->c_time = time;
    insert_locked(head, c);
    // Copied while the region is held, since the clock may fire and be freed once it is left.
    const double key = c->c_key;
    t_scheduler *own = c->c_sched;
    critical_exit(r);
    lockout_set(lockout);
    // A sleeping main tick or timer thread wakes for it.
    if (!own) zam_idle::clock_set(key);
    else if (own == s_mainsched.load()) zam_idle::wake_main();
}

void clock_delay(t_clock *c, t_atom_long delay) {
    clock_fdelay2(c, delay < 0 ? 0. : static_cast<double>(delay), 0.);
}

void clock_fdelay(t_clock *c, double delay) { clock_fdelay2(c, delay, 0.); }

void clock_fdelay2(t_clock *c, double delay, double offset) {
    if (!c) return;
    // The delay counts from the time of the clock's own scheduler, whichever one is current on the
    // thread. At 500 ms a delay of 20 gives a time of 520, to which the offset is then added for
    // the key.
    const double now = c->c_sched ? load(&c->c_sched->s_time) : logical_time();
    clock_fset2(c, now + delay, offset);
}

void clock_unset(t_clock *c) {
    if (!c) return;
    // A state above zero is the address of the setclock object that holds the clock, so that
    // object has to let go of it.
    const t_ptr_int holder = state_of(c);
    if (holder > 0) {
        setclock_unset(reinterpret_cast<t_object *>(holder), c);
        return;
    }
    unset_queued(c);
}

void clock_free(t_clock *c) {
    if (is_object(c)) freeobject(reinterpret_cast<t_object *>(c));
}

double zam_clock_gettime(void) {
    t_scheduler *s = t_current;
    return s ? load(&s->s_time) : logical_time();
}

void clock_getftime(double *time) {
    if (time) *time = zam_clock_gettime();
}

void object_getftime(t_object *x, double *time) {
    if (!time) return;
    t_scheduler *s = scheduler_fromobject(x);
    *time = s ? load(&s->s_time) : logical_time();
}

void clock_execute(t_clock *c) {
    if (c && c->c_fn) c->c_fn(c->c_arg);
}

void clock_setowner(t_clock *c, t_object *owner) {
    if (!c) return;
    c->c_purgeowner = owner;
    if (owner) sched_purge_set(owner);
}

// ---- Private schedulers. ----

t_scheduler *scheduler_new(void) {
    t_class *cls = scheduler_class();
    auto *s = cls ? static_cast<t_scheduler *>(object_alloc(cls)) : nullptr;
    if (!s) return nullptr;
    s->s_head = nullptr;
    s->s_time = 0;
    critical_new(&s->s_region);
    if (!s->s_region) {
        object_free(s);
        return nullptr;
    }
    // Linked only once the region exists, because purge_private enters the region of each
    // scheduler it finds here.
    std::lock_guard<std::mutex> g(s_live_lock);
    s->s_liveprev = nullptr;
    s->s_livenext = s_live;
    if (s_live) s_live->s_liveprev = s;
    s_live = s;
    return s;
}

void scheduler_free(t_scheduler *s) {
    if (is_object(s)) object_free(s);
}

void scheduler_settime(t_scheduler *s, double t) {
    if (s) store(&s->s_time, t);
    else set_logical_time(t);
}

void scheduler_gettime(t_scheduler *s, double *t) {
    if (!t) return;
    *t = s ? load(&s->s_time) : logical_time();
}

void scheduler_shift(t_scheduler *s, double ms) {
    if (!s || !s->s_region) return;
    critical_enter(s->s_region);
    // The time and the pending clocks move together, which keeps both the order and the remaining
    // waits: at 100 with a clock due at 130, a shift of 50 gives 150 and 180.
    store(&s->s_time, load(&s->s_time) + ms);
    for (t_clock *c = s->s_head; c; c = c->c_next) {
        c->c_time += ms;
        c->c_key += ms;
    }
    critical_exit(s->s_region);
}

void scheduler_run(t_scheduler *s, double t) {
    if (!s || !s->s_region) return;
    long slot = -1;
    if (!systhread_ismainthread()) slot = systhread_timerstacksetup();
    zam_sched::evnum_incr();
    // Current for the length of the run, so that callbacks read this scheduler's time and new
    // clocks whose object names no scheduler join it.
    t_scheduler *previous = scheduler_set(s);
    critical_enter(s->s_region);
    // At most 20 clocks fire in one run, so that a clock setting itself again with a delay of 0
    // cannot hold the loop for ever. The others wait for the next run.
    for (int i = 0; i < 20; i++) {
        t_clock *c = s->s_head;
        // Compares the time without the offset: a clock set for 100 with an offset of 0.5 is
        // sorted at 100.5, yet a run up to 100 may fire it.
        if (!c || c->c_time > t) break;
        store(&s->s_time, c->c_time);
        s->s_head = c->c_next;
        c->c_next = nullptr;
        set_state(c, CLOCK_STATE_IDLE);
        method fn = c->c_fn;
        void *arg = c->c_arg;
        // The clock is already idle, and its function and argument are copied, before the region
        // is left. The callback may therefore set it again or free it.
        critical_exit(s->s_region);
        if (fn) fn(arg);
        critical_enter(s->s_region);
    }
    store(&s->s_time, t);
    critical_exit(s->s_region);
    scheduler_set(previous);
    if (slot > 0) systhread_timerstackcleanup(slot);
}

t_scheduler *scheduler_get(void) { return t_current; }

t_scheduler *scheduler_set(t_scheduler *s) {
    t_scheduler *old = t_current;
    t_current = s;
    return old;
}

t_scheduler *scheduler_fromobject(t_object *x) {
    // Looks on the object, then on its patcher, and at last takes the thread's current scheduler,
    // where null stands for the global queue. When the weak lookup is not linked, just the last
    // step remains.
    if (zam_sched_obex_lookup && is_object(x)) {
        static t_symbol *const sym_s = gensym("#S");
        static t_symbol *const sym_p = gensym("#P");
        t_object *found = nullptr;
        if (zam_sched_obex_lookup(x, sym_s, &found) == 0 && is_object(found))
            return reinterpret_cast<t_scheduler *>(found);
        t_object *patcher = nullptr;
        if (zam_sched_obex_lookup(x, sym_p, &patcher) == 0 && is_object(patcher)) {
            found = nullptr;
            if (zam_sched_obex_lookup(patcher, sym_s, &found) == 0 && is_object(found))
                return reinterpret_cast<t_scheduler *>(found);
        }
    }
    return t_current;
}

t_scheduler *scheduler_getglobal(t_atom_long which) {
    if (which != 1) return nullptr;
    if (t_scheduler *s = s_mainsched.load()) return s;
    return main_scheduler_make();
}

} // extern "C"

bool zam_sched::mainsched_pending() {
    t_scheduler *s = s_mainsched.load();
    if (!s || !s->s_region) return false;
    critical_enter(s->s_region);
    const bool pending = s->s_head != nullptr;
    critical_exit(s->s_region);
    return pending;
}

extern "C" {

void scheduler_tickmainthread(void) {
    t_scheduler *s = s_mainsched.load();
    if (!s || !s->s_region) return;
    const double now = logical_time();
    critical_enter(s->s_region);
    const bool pending = s->s_head != nullptr;
    critical_exit(s->s_region);
    // With nothing queued only the time moves on, so that later delays count from the present.
    if (pending) scheduler_run(s, now);
    else store(&s->s_time, now);
}

// ---- The schedule family. ----

void schedule(void *owner, method fn, t_atom_long time, t_symbol *s, short argc, t_atom *argv) {
    schedulef(owner, fn, static_cast<double>(time), s, argc, argv);
}

void schedulef(void *owner, method fn, double time, t_symbol *s, short argc, t_atom *argv) {
    double delay = time - zam_clock_gettime();
    // The requested time is absolute: at 250, a request for 300 waits 50, while one for 200 gives
    // -50 and is raised to 0.
    if (delay < 0) delay = 0;
    schedule_make(owner, fn, delay, s, argc, argv, false);
}

void schedule_delay(void *owner, method fn, t_atom_long delay, t_symbol *s, short argc, t_atom *argv) {
    schedule_make(owner, fn, delay < 0 ? 0. : static_cast<double>(delay), s, argc, argv, false);
}

void schedule_fdelay(void *owner, method fn, double delay, t_symbol *s, short argc, t_atom *argv) {
    schedule_make(owner, fn, delay, s, argc, argv, false);
}

void schedule_defer(void *owner, method fn, t_atom_long delay, t_symbol *s, short argc, t_atom *argv) {
    schedule_make(owner, fn, delay < 0 ? 0. : static_cast<double>(delay), s, argc, argv, true);
}

void schedule_fdefer(void *owner, method fn, double delay, t_symbol *s, short argc, t_atom *argv) {
    schedule_make(owner, fn, delay, s, argc, argv, true);
}

} // extern "C"
