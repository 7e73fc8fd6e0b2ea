// Sleeping while there is nothing to do: the main tick and the timer thread
// stop waking when no clock is due, no queue element is set and no MIDI
// input waits, and whatever brings new work wakes them.
//
// The main tick asks zam_tick_sleep (zam/zam_appshell.h) after each tick
// whether it may sleep; the timer thread decides the same before each
// firing (timing/timer.cpp).  Setting a clock, a queue element or a redraw,
// taking a heap's spare slab and MIDI input call the wake functions below,
// which cost one atomic read unless a sleeper must be woken.  While the
// thread that keeps the logical time sleeps, the logical time is read from
// the timer, so that a clock set from an event in the meantime counts from
// the present.
#pragma once

#include <cstdint>

namespace zam_idle {

// Work for the main tick has arrived (a queue element, a redraw, a heap
// that needs a slab): wakes it when it sleeps.  Any thread; no lock.
void wake_main();

// A clock of the global queue has been set to fire at key (logical ms):
// wakes a sleeper that would sleep past it.  Any thread; no lock.
void clock_set(double key);

// MIDI input has been queued: wakes the thread that polls it.
void midi_arrived();

// Called by the main tick as it starts: the main thread is awake again
// and keeps the logical time itself.
void main_awake();

// The main tick's decision (zam_tick_sleep): 0 to go on ticking, the
// milliseconds until the next clock is due, or -1 to sleep until woken.
double main_sleep(double interval_ms);

// Whether the logical time must be read from the timer now, because the
// thread that keeps it sleeps.
bool time_is_live(bool overdrive);

// The key of the first clock of the global queue (+infinity when it is
// empty); false when its region is busy and nowait is set.
bool next_key(double *key, bool nowait);

// Whether MIDI input waits in the ring.
bool midi_waiting();

// ---- The timer thread's side (timing/timer.cpp). ----

// Marks the timer thread asleep until a clock earlier than until_key is
// set (+infinity: any clock), and answers the word to wait on, read after
// the mark so that a wake in between is not lost.
std::uint32_t timer_set_asleep(double until_key);
void timer_awake();
bool timer_asleep();
// Waits while the word is unchanged, at most until the absolute monotonic
// deadline (INT64_MAX: no limit).
void timer_wait(std::uint32_t word, int64_t deadline_ns);
// Wakes the timer thread whether it sleeps or not (a stop, a new clock).
void timer_wake();

} // namespace zam_idle
