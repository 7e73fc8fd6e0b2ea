// Queue elements and the main-thread queue.
//
// The queue is a singly linked FIFO with a fixed head node and a tail
// pointer, guarded by a mutex made on first use.  Setting, putting in front
// and unsetting may happen on any thread; the elements' callbacks run only
// on the main thread (sched_dequeue, from the main tick), outside the
// mutex.  Nothing here allocates except qelem_new.
#include "core/runtime/sched_internal.h"
#include "core/runtime/idle_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_lockout.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"

#include <cinttypes>
#include <mutex>
#include <vector>

namespace {

using namespace zam_sched;

struct Queue {
    t_qelem head;   // fixed head node: head.q_next is the first element
    t_qelem *tail;  // the last element, &head when empty
    t_systhread_mutex lock;
};

Queue s_main = {{}, &s_main.head, nullptr};
// The idle queue: run by sched_idledequeue with the same rules; nothing
// puts elements into it.
Queue s_idle = {{}, &s_idle.head, nullptr};

std::atomic<t_messlist *> s_qelem_class{nullptr};
std::once_flag s_first_qelem;

inline void lock(Queue &q) { systhread_mutex_newlock(&q.lock, SYSTHREAD_MUTEX_NORMAL); }
inline void unlock(Queue &q) { systhread_mutex_unlock(q.lock); }

void append_locked(Queue &q, t_qelem *e) {
    e->q_next = nullptr;
    q.tail->q_next = e;
    q.tail = e;
}

void front_locked(Queue &q, t_qelem *e) {
    e->q_next = q.head.q_next;
    q.head.q_next = e;
    if (q.tail == &q.head) q.tail = e;
}

void unlink_locked(Queue &q, t_qelem *e) {
    t_qelem *prev = &q.head;
    while (prev->q_next && prev->q_next != e) prev = prev->q_next;
    if (prev->q_next == e) {
        prev->q_next = e->q_next;
        if (q.tail == e) q.tail = prev;
    }
    e->q_next = nullptr;
}

void unset_locked(Queue &q, t_qelem *e) {
    if (!e->q_set) return;
    unlink_locked(q, e);
    e->q_set = 0;
}

void *qelem_freefn(t_qelem *e) {
    qelem_unset(e);
    return nullptr;
}

t_messlist *qelem_class() {
    return make_class(s_qelem_class, "qelem", as_method(qelem_freefn), sizeof(t_qelem), true,
                      nullptr);
}

void run_queue(Queue &q) {
    const int inqueue = set_inqueue(1);
    zam_sched::evnum_incr();
    short lockout = lockout_set(1);
    lock(q);
    // The pass is bounded by what is queued now, up to the throttle: an
    // element that sets itself again from its callback goes to the tail and
    // waits for a later pass.
    const t_atom_long limit = queue_throttle();
    t_atom_long count = 0;
    for (t_qelem *e = q.head.q_next; e && count < limit; e = e->q_next) count++;
    while (q.head.q_next && count > 0) {
        count--;
        t_qelem *e = q.head.q_next;
        e->q_set = 0;
        q.head.q_next = e->q_next;
        if (q.tail == e) q.tail = &q.head;
        e->q_next = nullptr;
        method fn = e->q_fn;
        void *arg = e->q_arg;
        unlock(q);
        lockout_set(lockout);
        if (fn) fn(arg);
        lockout = lockout_set(1);
        lock(q);
    }
    unlock(q);
    lockout_set(lockout);
    set_inqueue(inqueue);
}

} // namespace

namespace zam_sched {

void build_qelem_class() { qelem_class(); }

bool main_queue_pending() {
    lock(s_main);
    const bool pending = s_main.head.q_next != nullptr;
    unlock(s_main);
    return pending;
}

} // namespace zam_sched

extern "C" {

t_qelem *qelem_new(void *arg, method fn) {
    std::call_once(s_first_qelem, [] {
        lock(s_main);
        s_main.head.q_next = nullptr;
        s_main.tail = &s_main.head;
        unlock(s_main);
        gensym("qelem_setowner")->s_thing = reinterpret_cast<t_object *>(&qelem_setowner);
    });
    t_messlist *cls = qelem_class();
    auto *e = cls ? static_cast<t_qelem *>(c_newobject(cls)) : nullptr;
    if (!e) return nullptr;
    e->q_next = nullptr;
    e->q_arg = arg;
    e->q_fn = fn;
    e->q_set = 0;
    e->q_owner = nullptr;
    return e;
}

void qelem_set(t_qelem *e) {
    if (!e) return;
    const short lockout = lockout_set(1);
    lock(s_main);
    if (!e->q_set) {
        e->q_set = 1;
        append_locked(s_main, e);
    }
    unlock(s_main);
    lockout_set(lockout);
    zam_idle::wake_main();
}

void qelem_front(t_qelem *e) {
    if (!e) return;
    const short lockout = lockout_set(1);
    lock(s_main);
    if (e->q_set) unlink_locked(s_main, e);
    e->q_set = 1;
    front_locked(s_main, e);
    unlock(s_main);
    lockout_set(lockout);
    zam_idle::wake_main();
}

void qelem_unset(t_qelem *e) {
    if (!e) return;
    const short lockout = lockout_set(1);
    lock(s_main);
    unset_locked(s_main, e);
    unlock(s_main);
    lockout_set(lockout);
}

void qelem_free(t_qelem *e) {
    if (!is_object(e)) return;
    qelem_unset(e);
    freeobject(reinterpret_cast<t_object *>(e));
}

void qelem_setowner(t_qelem *e, t_object *owner) {
    if (!e) return;
    e->q_owner = owner;
    if (owner) sched_purge_set(owner);
}

void qelem_idleset(t_qelem *e) { qelem_set(e); }

void qelem_idlefront(t_qelem *e) { qelem_front(e); }

void qelem_idleunset(t_qelem *e) { qelem_unset(e); }

void qelem_idleunset_nolock(t_qelem *e) {
    if (!e) return;
    const short lockout = lockout_set(1);
    unset_locked(s_main, e);
    lockout_set(lockout);
}

void qelem_idlefree(t_qelem *e) { qelem_free(e); }

void sched_dequeue(void) { run_queue(s_main); }

void sched_idledequeue(void) { run_queue(s_idle); }

void sched_purgeqelems(void *x) {
    if (!has_purge_flag(x)) return;
    t_qelem *found = nullptr;
    const short lockout = lockout_set(1);
    lock(s_main);
    for (t_qelem *prev = &s_main.head; prev->q_next;) {
        t_qelem *e = prev->q_next;
        if (e->q_owner == x) {
            prev->q_next = e->q_next;
            if (s_main.tail == e) s_main.tail = prev;
            e->q_set = 0;
            e->q_next = found;
            found = e;
        } else {
            prev = e;
        }
    }
    unlock(s_main);
    lockout_set(lockout);
    // Deferred calls are freed once the mutex is released: freeing an
    // element unsets it, which takes the mutex again.
    while (found) {
        t_qelem *next = found->q_next;
        found->q_next = nullptr;
        free_if_defer_record(found);
        found = next;
    }
    purge_redraw(x);
}

void sched_printqueue(void) {
    std::vector<t_qelem *> queued;
    lock(s_main);
    for (t_qelem *e = s_main.head.q_next; e; e = e->q_next) queued.push_back(e);
    unlock(s_main);
    // Posted after the mutex is released: the console may set elements of
    // its own.
    long n = 0;
    for (t_qelem *e : queued)
        post("%ld: %" PRIxPTR, ++n, reinterpret_cast<t_ptr_uint>(e));
}

} // extern "C"
