// The global scheduler: logical time, the poll of the global clock queue
// with its throttle and slop, overdrive and takeover, stop and restart,
// suspension, purging, MIDI packet dispatch and the scheduler's start-up.
#include "core/runtime/sched_internal.h"
#include "core/runtime/systhread_internal.h"
#include "core/runtime/idle_internal.h"

#include "zam/zam_midi.h"

#include "zam/zam_class.h"
#include "zam/zam_lockout.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_hooks.h"
#include "zam/zam_sysmem.h"

#include <cmath>
#include <vector>

// Calls into layers that may not be linked in yet (outlets, the event serial counters, the MIDI input objects).  Each is
// bound weakly under a name of its own, so that this file cannot clash with
// their headers and works, doing without them, until they exist.  Results
// are read in their narrowest width and out-values in a cleared 64-bit
// slot, so that any integer width of the real functions reads correctly.
extern "C" {
void zam_sched_evnum_incr(void) __asm__("evnum_incr") __attribute__((weak));
void *zam_sched_outlet_int(void *outlet, t_atom_long n) __asm__("outlet_int") __attribute__((weak));
void zam_sched_midiin_iterate(void *head, t_midiportinfo *port, unsigned char *bytes, t_atom_long count)
    __asm__("midiin_iterate") __attribute__((weak));
void zam_sched_stdin_iterate1(void *head, t_midiportinfo *port, t_atom_long value, t_atom_long channel)
    __asm__("stdin_iterate1") __attribute__((weak));
void zam_sched_stdin_iterate2(void *head, t_midiportinfo *port, t_atom_long a, t_atom_long b, t_atom_long channel)
    __asm__("stdin_iterate2") __attribute__((weak));
extern void *zam_sched_midi_notein __asm__("g_midi_notein") __attribute__((weak));
extern void *zam_sched_midi_ctlin __asm__("g_midi_ctlin") __attribute__((weak));
extern void *zam_sched_midi_polyin __asm__("g_midi_polyin") __attribute__((weak));
extern void *zam_sched_midi_touchin __asm__("g_midi_touchin") __attribute__((weak));
extern void *zam_sched_midi_bendin __asm__("g_midi_bendin") __attribute__((weak));
extern void *zam_sched_midi_pgmin __asm__("g_midi_pgmin") __attribute__((weak));
extern void *zam_sched_midi_midiin __asm__("g_midi_midiin") __attribute__((weak));
extern void *zam_sched_midi_sysexin __asm__("g_midi_sysexin") __attribute__((weak));
extern void *zam_sched_midi_rtin __asm__("g_midi_rtin") __attribute__((weak));
}

namespace {

using namespace zam_sched;

t_atom_long s_zero = 0;
char s_overdrive = 0;

// The takeover record holds the logical time.
t_sched_takeover s_takeover = {nullptr, nullptr, 0.0, 44.1, 1.0 / 44.1, 44.1, 1.0 / 44.1,
                               &s_zero,  nullptr, &s_overdrive};

std::atomic<t_atom_long> s_pollthrottle{20};
std::atomic<short> s_queuethrottle{10};
std::atomic<double> s_slop{25.0};

std::atomic<int> s_inpoll{0};
// The MIDI port system's table, set once as the library loads.
std::atomic<const MidiHooks *> s_midi{nullptr};
std::atomic<int> s_inqueue{0};
std::atomic<int> s_stopped{0};
std::atomic<int> s_suspended{0};
std::atomic<int> s_takenover{0};
std::atomic<int> s_ignorecancel{0};
std::atomic<short> s_inalert{0};
std::atomic<sched_cancelprobe> s_cancelprobe{nullptr};

// The outlet through which suspension and resumption are told; the symbol
// "##suspend##" is bound to this variable's address and the object that
// reports them stores its outlet here.
void *s_suspend_outlet = nullptr;

inline bool overdrive() { return loadc(&s_overdrive) != 0; }

// The head of a MIDI input chain, null when that layer is not linked in.
inline void *midi_head(void *const *ref) { return ref ? *ref : nullptr; }

void empty_global_queue() {
    const short lockout = lockout_set(1);
    critical_enter(g_clock_critical);
    clear_locked(&g_queue);
    critical_exit(g_clock_critical);
    lockout_set(lockout);
}

void *ignorecancel_reset(void *, t_symbol *, t_atom_long, t_atom *) {
    // A later alert that is still up keeps the stop key ignored.
    if (!s_inalert.load()) s_ignorecancel.store(0);
    return nullptr;
}

void *suspend_output(void *, t_symbol *, t_atom_long argc, t_atom *argv) {
    void *outlet = __atomic_load_n(&s_suspend_outlet, __ATOMIC_ACQUIRE);
    if (outlet && zam_sched_outlet_int && argc > 0 && argv) zam_sched_outlet_int(outlet, argv[0].a_w.w_long);
    return nullptr;
}

void tell_suspension(t_atom_long value) {
    if (!__atomic_load_n(&s_suspend_outlet, __ATOMIC_ACQUIRE)) return;
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = value;
    defer_low(nullptr, as_method(suspend_output), nullptr, 1, &a);
}

short isr_proc(void) { return isr(); }

template <class T> t_object *as_thing(T *p) { return reinterpret_cast<t_object *>(p); }

} // namespace

namespace zam_sched {

t_clock *g_queue = nullptr;

// While the thread that keeps the logical time sleeps (nothing was due),
// the time is the timer's own, so that it never reads as the past.
double logical_time() {
    if (!s_takenover.load(std::memory_order_relaxed) && zam_idle::time_is_live(overdrive())) return base_time();
    return load(&s_takeover.t_logicaltime);
}

// The timer's drift test may pull the timer's time back by up to an
// increment: deadlines missed under load fire back to back and run ahead
// of the precise clock, then the test pulls the time back to it.  The
// scheduler never takes a time below the last one it took (it waits for
// the timer instead), so that a clock set once the time reached t is never
// due before t, and clocks fire in the order of their times.  A time set
// anew (systimer_settime) is taken as it is.
std::atomic<double> s_last_base{-HUGE_VAL};

double base_time() {
    const double t = timer_time();
    const double last = s_last_base.load(std::memory_order_relaxed);
    if (t < last) return last;
    s_last_base.store(t, std::memory_order_relaxed);
    return t;
}

void restart_base_time() { s_last_base.store(-HUGE_VAL, std::memory_order_relaxed); }

void set_logical_time(double t) { store(&s_takeover.t_logicaltime, t); }

char *overdrive_flag() { return &s_overdrive; }

int set_inqueue(int on) { return s_inqueue.exchange(on); }

void set_midi(const MidiHooks *hooks) { s_midi.store(hooks, std::memory_order_release); }

bool midi_waiting() {
    const MidiHooks *h = s_midi.load(std::memory_order_acquire);
    return h && h->waiting && h->waiting();
}

t_atom_long queue_throttle() { return s_queuethrottle.load(); }

bool has_purge_flag(const void *x) {
    auto *ob = static_cast<const t_object *>(x);
    if (!is_object(ob) || !ob->o_messlist) return false;
    auto *cls = reinterpret_cast<t_class *>(ob->o_messlist[-1].m_sym);
    return cls && (__atomic_load_n(&cls->c_flags, __ATOMIC_ACQUIRE) & CLASS_FLAG_PURGE);
}

void evnum_incr() {
    if (zam_sched_evnum_incr) zam_sched_evnum_incr();
}

} // namespace zam_sched

extern "C" {

// ---- Start-up and shutdown. ----

void sched_init(void) {
    build_classes();
    hook_bind(gensym("##suspend##"), as_thing(&s_suspend_outlet));
    hook_bind(gensym("##_initialenable_##"), reinterpret_cast<t_object *>(static_cast<t_ptr_int>(1)));
    gensym("sched_start")->s_thing = reinterpret_cast<t_object *>(&systimer_start);
    gensym("sched_midipacket_scheduler")->s_thing = reinterpret_cast<t_object *>(&sched_midipacket_scheduler);
    gensym("clock_setowner")->s_thing = reinterpret_cast<t_object *>(&clock_setowner);
    s_takeover.t_action = as_method(&systimer_takeaction);
    s_takeover.t_settakeover = as_method(&sched_set_takeover);
    s_takeover.t_inaction = inaction_flag();
    s_takeover.t_overdrive = &s_overdrive;
    hook_bind(gensym("__takeover"), as_thing(&s_takeover));
    systhread_setoverdrive(overdrive());
    systhread_setisrproc(&isr_proc);
}

void sched_start(void) { systimer_start(); }

void sched_midiinit(void) {
    const MidiHooks *m = s_midi.load(std::memory_order_acquire);
    if (m && m->start) m->start();
}

void sched_close(void) {
    systimer_stop();
    const MidiHooks *m = s_midi.load(std::memory_order_acquire);
    if (m && m->stop) m->stop();
}

void sched_setcancelprobe(sched_cancelprobe probe) { s_cancelprobe.store(probe); }

// ---- The poll. ----

void sched_poll(void) {
    set_logical_time(base_time());
    zam_sched::evnum_incr();
    // Clocks fired from this poll do not count as running inside the
    // main-thread queue, even when the poll was started from it.
    if (systhread_ismainthread()) {
        const int inqueue = s_inqueue.exchange(0);
        sched_takepoll();
        s_inqueue.store(inqueue);
    } else {
        sched_takepoll();
    }
}

void sched_takepoll(void) {
    if (s_stopped.load()) {
        empty_global_queue();
        return;
    }
    if (!s_suspended.load() && !s_ignorecancel.load()) {
        sched_cancelprobe probe = s_cancelprobe.load();
        if (probe && probe()) {
            ouchstring("Choose Resume to restart the scheduler.");
            sched_stop();
            return;
        }
    }
    long slot = -1;
    if (overdrive()) slot = systhread_timerstacksetup();
    const int inpoll = s_inpoll.exchange(1);
    const short lockout = lockout_set(1);
    const MidiHooks *m = s_midi.load(std::memory_order_acquire);
    const bool midi = m && m->inuse && m->takeone && m->inuse();
    const double t0 = logical_time();
    const t_atom_long passes = s_pollthrottle.load();
    const double slop = s_slop.load();

    for (t_atom_long i = 0; i < passes; i++) {
        set_logical_time(t0);
        bool took = false;
        if (midi && m->takeone(t0)) {
            set_logical_time(t0);
            took = true;
        }
        critical_enter(g_clock_critical);
        t_clock *c = g_queue;
        if (c && c->c_key <= t0) {
            set_logical_time(t0 - c->c_key < slop ? c->c_time : t0);
            g_queue = c->c_next;
            c->c_next = nullptr;
            set_state(c, CLOCK_STATE_IDLE);
            method fn = c->c_fn;
            void *arg = c->c_arg;
            critical_exit(g_clock_critical);
            if (fn) fn(arg);
        } else {
            critical_exit(g_clock_critical);
            if (!took) break;
        }
    }

    set_logical_time(t0);
    lockout_set(lockout);
    s_inpoll.store(inpoll);
    if (slot > 0) systhread_timerstackcleanup(slot);
}

void sched_settime(void) {
    zam_sched::evnum_incr();
    if (!overdrive()) set_logical_time(base_time());
}

// ---- Settings. ----

void sched_setpollthrottle(t_atom_long n, t_atom_long *old) {
    const t_atom_long was = n == -1 ? s_pollthrottle.load() : s_pollthrottle.exchange(n);
    if (old) *old = was;
}

void sched_setqueuethrottle(t_atom_long n, t_atom_long *old) {
    // The throttle is 16 bits wide: a larger count means "as many as fit".
    if (n > 32767) n = 32767;
    if (n < -32768) n = -32768;
    const short was = n == -1 ? s_queuethrottle.load() : s_queuethrottle.exchange(static_cast<short>(n));
    if (old) *old = was;
}

void sched_setslop(double ms, double *old) {
    const double was = ms == -1.0 ? s_slop.load() : s_slop.exchange(ms);
    if (old) *old = was;
}

// ---- Stop, restart, alerts and suspension. ----

void sched_stop(void) {
    s_stopped.store(1);
    empty_global_queue();
}

void sched_restart(void) { s_stopped.store(0); }
short sched_isstopped(void) { return s_stopped.load() ? 1 : 0; }

short sched_ignorecancel(short on) {
    const short old = s_inalert.exchange(on);
    if (on) s_ignorecancel.store(1);
    else schedule_delay(nullptr, as_method(ignorecancel_reset), 1000, nullptr, 0, nullptr);
    return old;
}

void sched_suspend(void) {
    s_suspended.store(1);
    if (g_zam_debug) post("sched_suspend");
    tell_suspension(0);
}

void sched_resume(void) {
    s_suspended.store(0);
    if (g_zam_debug) post("sched_resume");
    tell_suspension(1);
}

// ---- Where the caller runs. ----

short sched_isinpoll(void) { return (s_inpoll.load() && (!overdrive() || systhread_istimerthread())) ? 1 : 0; }

short sched_isinqueue(void) { return (s_inqueue.load() && (!overdrive() || systhread_ismainthread())) ? 1 : 0; }

short isr(void) { return (overdrive() && s_inpoll.load() && !systhread_ismainthread()) ? 1 : 0; }

// ---- Overdrive and takeover. ----

void sched_setoverdrive(short on) {
    storec(&s_overdrive, on ? 1 : 0);
    systhread_setoverdrive(on ? 1 : 0);
}

short sched_getoverdrive(void) { return overdrive() ? 1 : 0; }

void sched_set_takeover(void *p) {
    const short lockout = lockout_set(1);
    if (p && !s_takenover.load()) {
        if (overdrive()) systimer_stop();
        set_logical_time(systimer_gettime());
        s_takenover.store(1);
    } else if (!p && s_takenover.load()) {
        systimer_settime(logical_time());
        if (overdrive()) systimer_start();
        s_takenover.store(0);
    }
    lockout_set(lockout);
}

void sched_preempt(t_atom_long oldstate, t_atom_long newstate) {
    if (!s_takenover.load()) return;
    if (oldstate && !newstate) {
        systimer_settime(logical_time());
        systimer_start();
    } else if (!oldstate && newstate) {
        systimer_stop();
        set_logical_time(systimer_gettime());
    }
}

// ---- Purging. ----

void sched_purge_set(t_object *x) {
    if (!is_object(x) || !x->o_messlist) {
        post("trying to set purgebit on non object");
        return;
    }
    auto *c = reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym);
    if (c) __atomic_fetch_or(&c->c_flags, static_cast<t_atom_long>(CLASS_FLAG_PURGE), __ATOMIC_ACQ_REL);
}

t_atom_long sched_purge_get(t_object *x) {
    if (!is_object(x) || !x->o_messlist) {
        post("trying to get purgebit on non object");
        return 0;
    }
    auto *c = reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym);
    return (c && (__atomic_load_n(&c->c_flags, __ATOMIC_ACQUIRE) & CLASS_FLAG_PURGE)) ? 1 : 0;
}

void sched_purgeclocks(void *x) {
    if (!has_purge_flag(x)) return;
    auto *ob = static_cast<t_object *>(x);

    t_clock *found = nullptr;
    const short lockout = lockout_set(1);
    critical_enter(g_clock_critical);
    for (t_clock **p = &g_queue; *p;) {
        t_clock *c = *p;
        if (c->c_purgeowner == ob) {
            *p = c->c_next;
            set_state(c, CLOCK_STATE_IDLE);
            c->c_next = found;
            found = c;
        } else {
            p = &c->c_next;
        }
    }
    critical_exit(g_clock_critical);
    lockout_set(lockout);
    // Schedule records are freed outside the region: freeing takes the
    // timer region, which comes before the clock region.
    while (found) {
        t_clock *next = found->c_next;
        found->c_next = nullptr;
        free_if_schedule_record(found);
        found = next;
    }
    purge_private(ob);
}

// ---- MIDI packets. ----

void sched_midipacket(t_midiportinfo *port, unsigned char *bytes, double time, t_atom_long length) {
    sched_midipacket_scheduler(port, bytes, time, length, nullptr);
}

void sched_midipacket_scheduler(t_midiportinfo *port, unsigned char *bytes, double time, t_atom_long length,
                                t_scheduler *s) {
    if (!port) return;
    if (!bytes || length < 0) length = 0;
    port->p_data = bytes;
    port->p_length = length;
    zam_sched::evnum_incr();
    if (s) store(&s->s_time, time);
    else set_logical_time(time);
    if (length == 0) return;

    // The input objects join and leave their chains with the timer region
    // held; the chains are read and walked with it held too, so that an
    // object freed on another thread is never reached.
    struct Hold {
        Hold() { critical_enter(g_timer_critical); }
        ~Hold() { critical_exit(g_timer_critical); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    } hold;

    const unsigned char first = bytes[0];
    if (first >= 0xF8) {
        if (void *rt = midi_head(&zam_sched_midi_rtin)) {
            if (zam_sched_midiin_iterate) zam_sched_midiin_iterate(rt, port, bytes, 1);
        }
        return;
    }
    if (void *raw = midi_head(&zam_sched_midi_midiin)) {
        if (zam_sched_midiin_iterate) zam_sched_midiin_iterate(raw, port, bytes, length);
    }

    t_atom_long at = 0;
    void *sysex = midi_head(&zam_sched_midi_sysexin);
    if (first & 0x80) {
        port->p_type = (first >> 4) & 7;
        port->p_channel = (first & 15) + port->p_offset;
        port->p_status = first;
        if ((first == 0xF0 || first == 0xF7) && sysex) port->p_sysex = 1;
        at = 1;
    }
    if (port->p_sysex) {
        if (sysex && zam_sched_midiin_iterate) zam_sched_midiin_iterate(sysex, port, bytes, length);
        for (t_atom_long i = 0; i < length; i++) {
            if (bytes[i] == 0xF7) {
                port->p_sysex = 0;
                break;
            }
        }
        return;
    }
    // No status byte received yet: the data bytes belong to no message.
    if (port->p_status < 0) return;

    const unsigned char *d = bytes + at;
    const t_atom_long avail = length - at;
    const t_atom_long channel = port->p_channel + 1;
    void *head = nullptr;
    switch (port->p_type) {
    case 0: // note off: velocity 0
        head = midi_head(&zam_sched_midi_notein);
        if (head && avail >= 2 && zam_sched_stdin_iterate2) zam_sched_stdin_iterate2(head, port, d[0], 0, channel);
        break;
    case 1: // note on
        head = midi_head(&zam_sched_midi_notein);
        if (head && avail >= 2 && zam_sched_stdin_iterate2)
            zam_sched_stdin_iterate2(head, port, d[0], d[1], channel);
        break;
    case 2: // poly pressure
        head = midi_head(&zam_sched_midi_polyin);
        if (head && avail >= 2 && zam_sched_stdin_iterate2)
            zam_sched_stdin_iterate2(head, port, d[0], d[1], channel);
        break;
    case 3: // control change
        head = midi_head(&zam_sched_midi_ctlin);
        if (head && avail >= 2 && zam_sched_stdin_iterate2)
            zam_sched_stdin_iterate2(head, port, d[0], d[1], channel);
        break;
    case 4: // program change
        head = midi_head(&zam_sched_midi_pgmin);
        if (head && avail >= 1 && zam_sched_stdin_iterate1) zam_sched_stdin_iterate1(head, port, d[0], channel);
        break;
    case 5: // channel pressure
        head = midi_head(&zam_sched_midi_touchin);
        if (head && avail >= 1 && zam_sched_stdin_iterate1) zam_sched_stdin_iterate1(head, port, d[0], channel);
        break;
    case 6: // pitch bend: the second data byte
        head = midi_head(&zam_sched_midi_bendin);
        if (head && avail >= 2 && zam_sched_stdin_iterate1) zam_sched_stdin_iterate1(head, port, d[1], channel);
        break;
    default:
        break;
    }
}

// ---- Diagnostics. ----

void sched_takedump(void) {
    struct Row {
        double key, time;
        t_ptr_int word;
    };
    std::vector<Row> rows;
    // Posting happens after the region is left: a console sink may well
    // set clocks of its own.
    critical_enter(g_clock_critical);
    for (t_clock *c = g_queue; c; c = c->c_next) rows.push_back({c->c_key, c->c_time, c->c_word});
    critical_exit(g_clock_critical);
    post("time %.4f", logical_time());
    long n = 0;
    for (const Row &r : rows) post("%3ld: t %8.2f %8.2f %5ld", ++n, r.key, r.time, static_cast<long>(r.word));
}

void sched_printthreads(void) {}

void sched_ouch(void) {}

void fsave_call(void) {}

} // extern "C"
