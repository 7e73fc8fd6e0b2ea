// The main-thread tick: run by the application's event timer every
// "eventinterval" milliseconds.  It advances the scheduler's time, serves the
// main thread's queues with their throttles, refills the memory heaps and,
// unless the scheduler runs in overdrive, polls the clocks.
#include "zam/zam.h"
#include "core/runtime/zamtick_internal.h"
#include "core/runtime/zamapp_internal.h"
#include "core/runtime/idle_internal.h"

#include <atomic>

namespace {
// Guards against a tick started from inside another tick (a nested event
// loop run by a method called during the tick).  Main thread only.
bool s_in_tick = false;
std::atomic<t_atom_long> s_serialno{1};
std::atomic<bool> s_traceloop{false};
} // namespace

extern "C" {

void zam_tick(void) {
    if (s_in_tick) return;
    s_in_tick = true;
    zam_idle::main_awake();
    s_serialno.fetch_add(1, std::memory_order_relaxed);
    const bool trace = s_traceloop.load(std::memory_order_relaxed);
    if (!trace) sched_settime();
    if (!trace) sched_dequeue();
    sysqelem_dequeue();
    utils_poll();
    scheduler_tickmainthread();
    if (!sched_getoverdrive() && !trace) sched_poll();
    s_in_tick = false;
}

double zam_tick_sleep(void) {
    // Inside a tick (a nested run) or while the debugger steps, go on.
    if (s_in_tick || s_traceloop.load(std::memory_order_relaxed)) return 0;
    return zam_idle::main_sleep(static_cast<double>(zam_eventinterval_get()));
}

t_atom_long serialno(void) { return s_serialno.load(std::memory_order_relaxed); }

// The "zam" object's "eventinterval" attribute.
t_atom_long zam_eventinterval_get(void) {
    const t_atom_long ms = zamobject_eventinterval();
    return ms <= 0 ? 1 : ms;
}

// Sets the attribute, so that the objects attached to "zam" hear of it.
void zam_eventinterval_set(t_atom_long ms) {
    static t_symbol *const name = gensym("eventinterval");
    if (t_object *zam = zamobject_get()) object_attr_setlong(zam, name, ms);
}

void zam_traceloop_set(long on) { s_traceloop.store(on != 0, std::memory_order_relaxed); }
}
