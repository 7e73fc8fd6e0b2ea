// Kernel-private parts of the scheduler layer: the private scheduler
// record, the global clock queue, the timer state the poll reads, the
// kernel's own classes of this layer and the hooks its files share.
#pragma once

#include "zam/zam_sched.h"
#include "zam/zam_systhread.h"

#include <atomic>
#include <cstddef>

// A private scheduler (class "scheduler", namespace "nobox").
struct _scheduler {
    t_object s_ob;
    t_clock *s_head;    // its clock queue, under s_region
    double s_time;      // its current time (atomic access)
    t_critical s_region;
    // The list of live schedulers, so that freeing an object withdraws its
    // calls from every time base.
    struct _scheduler *s_livenext;
    struct _scheduler *s_liveprev;
};

extern "C" {
// The redraw queue's objects (class "sysqelem", namespace "nobox"): made
// by the kernel's deferred calls and by the boxes that redraw through it.
// fn is called as fn(arg, sysqelem).
struct _sysqelem;
typedef struct _sysqelem t_sysqelem;
ZAM_EXPORT t_sysqelem *sysqelem_new(method fn, void *arg);
ZAM_EXPORT void sysqelem_set(t_sysqelem *x);
ZAM_EXPORT void sysqelem_unset(t_sysqelem *x);
ZAM_EXPORT void sysqelem_free(t_sysqelem *x);

// The platform's test for the user's stop keys (Command-period): answers
// 1 while they are held and the preference that enables the check is on.
// The application shell installs it; until then the keys are never held.
typedef int (*sched_cancelprobe)(void);
ZAM_EXPORT void sched_setcancelprobe(sched_cancelprobe probe);
}

namespace zam_sched {

// Atomic access to plain doubles and bytes that other
// threads read without a lock (the takeover record's logical time, a
// private scheduler's time, the record's flag bytes).
inline double load(const double *p) {
    double v;
    __atomic_load(p, &v, __ATOMIC_ACQUIRE);
    return v;
}
inline void store(double *p, double v) { __atomic_store(p, &v, __ATOMIC_RELEASE); }
inline char loadc(const char *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline void storec(char *p, char v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// A clock's state word is read without a lock (an idle clock is left
// alone), so every access is atomic.
inline t_ptr_int state_of(const t_clock *c) { return __atomic_load_n(&c->c_state, __ATOMIC_ACQUIRE); }
inline void set_state(t_clock *c, t_ptr_int v) { __atomic_store_n(&c->c_state, v, __ATOMIC_RELEASE); }

// A method word as the function type it really has.
template <class F> inline F call_as(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }

// ---- The global scheduler (core/runtime/sched.cpp). ----

// The global queue's head, guarded by g_clock_critical.
extern t_clock *g_queue;
double logical_time();
void set_logical_time(double t);
// The overdrive flag's address (a byte) for the takeover record.
char *overdrive_flag();
// The in-queue flag, set while the main-thread queue runs; answers the
// old value.
int set_inqueue(int on);
// The queue throttle.
t_atom_long queue_throttle();
// Increments the event serial number of the calling thread's kind.
void evnum_incr();

// ---- Clocks and private schedulers (core/runtime/clock.cpp). ----

// Builds an old-style class once (any thread; the first call builds it
// under a lock) and publishes its message list through ident.  A null name
// makes an anonymous class.  methods, when given, adds the class's methods
// while the class is being built.
t_messlist *make_class(std::atomic<t_messlist *> &ident, const char *name, method freefn, size_t size,
                       bool tiny, void (*methods)());
// Builds every class of this layer ("clock", "scheduler", "qelem",
// "sysqelem" and the anonymous records); start-up calls it on the main
// thread so that no other thread has to build one.
void build_classes();
// The same for an object-extension class registered in "nobox": name,
// constructor, free function, instance size, constructor argument types
// (one code, 0 for none); methods adds its methods.
t_class *make_obex_class(std::atomic<t_class *> &cls, const char *name, method mnew, method mfree, size_t size,
                         int argtype, void (*methods)(t_class *));
void build_qelem_class();
t_messlist *clock_class();
void build_defer_classes();

// With the clock's region held: unlinks c when it is in the queue at head.
void unlink_locked(t_clock **head, t_clock *c);
// Empties a queue (every clock becomes not queued), region held.
void clear_locked(t_clock **head);
// Withdraws the purge owner's clocks from every private scheduler.
void purge_private(void *owner);
// Frees the schedule record a purged clock belongs to, when it is one (the
// clock with it); no region may be held.
bool free_if_schedule_record(t_clock *c);
// The object's magic test, safe for any pointer.
bool is_object(const void *x);
// Whether the object's class carries the purge flag (no message).
bool has_purge_flag(const void *x);

// ---- Queue elements and deferred calls (core/runtime/qelem.cpp, defer.cpp). ----

// Whether the main thread has work waiting: queue elements, redraws,
// clocks of its own scheduler.
bool main_queue_pending();
bool redraw_pending();
bool mainsched_pending();

// Frees the defer record a purged element belongs to, when it is one (the
// element with it).  No lock may be held.
bool free_if_defer_record(t_qelem *q);
// Withdraws the owner's requests from the redraw queue.
void purge_redraw(void *owner);

// ---- The MIDI port system's part in the scheduler. ----

// What the scheduler asks of the MIDI port system: to start it
// (sched_midiinit), to stop it (sched_close), whether a driver is in use
// (once per poll) and, in each pass of the poll, to hand the oldest waiting
// packet to sched_midipacket (an unstamped packet at time now): false when
// none was taken.  takeone allocates nothing and takes no lock but the
// ring's own.
struct MidiHooks {
    void (*start)();
    void (*stop)();
    bool (*inuse)();
    bool (*takeone)(double now);
    // Whether packets wait in the ring (no lock; the sleepers look).
    bool (*waiting)();
};
// The port system installs its table (which must live for the whole run)
// as the library loads; without one the scheduler runs without MIDI.
void set_midi(const MidiHooks *hooks);
// Whether MIDI input waits (false without a port system).
bool midi_waiting();

// ---- The timer (timing/timer.cpp). ----

// The timer's current time, the source of the logical time.
double timer_time();
// The scheduler's time from the timer's, never below the last one it took
// (see sched.cpp); restart_base_time lets it follow a time set anew.
double base_time();
void restart_base_time();
// The in-action flag's address (a byte), set while a poll runs on the
// timer thread.
char *inaction_flag();

} // namespace zam_sched
