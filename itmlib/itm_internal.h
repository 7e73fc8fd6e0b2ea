// Kernel-private parts of timelines: the timeline and event layouts,
// shared by the timeline, its conversions and the time values.
#pragma once

#include "zam/zam_itm.h"
#include "zam/zam_linklist.h"
#include "zam/zam_hashtab.h"

// The record a host reads to follow the global timeline.
struct t_itm_hostsync {
    char h_zero1[8];
    double h_clear1, h_clear2;
    double h_quarters;     // position in quarter notes
    t_atom_long h_num, h_den;
    float h_beatlength;    // in quarter notes
    t_atom_long h_beat, h_bar;
    double h_units;        // units / resolution
    double h_sampsperbeat; // at 44,100 Hz
    t_atom_long h_state;
    t_atom_long h_flags;   // 0x1e at each sync
    void (*h_sync)(t_itm_hostsync *);
    t_itm *h_itm;
    char h_zero2[8];
};

struct _itm {
    t_object ob;
    t_symbol *name;
    t_linklist *regular;    // regular events, sorted by time
    t_linklist *permanent;  // permanent events without a list name
    t_linklist *samename;   // every timeline of this name (shared)
    t_scheduler *sched;
    double syncms, syncticks;
    double curevent;        // time of the event now running, else 0
    t_clock *tickclock, *permclock;
    char running;
    t_atom_long eventspertick;
    t_itmclock *lastperm;
    char trace;
    double tempo, ticksperms, mspertick;
    t_atom_long num, den;
    t_hashtab *eventlists;  // name -> list of permanent events
    t_linklist *curlist;
    char elmark, seekflag;
    t_itm_hostsync *hostsync;
    t_atom_long sr;
    double nexttick, nextperm;
    t_symbol *unused_csname;
    t_itm_clocksource *source;
    t_symbol *sourcename;
    double originticks;
    t_atom_long originbar, originbeat;
    char resetbarcount;
    double lasttempo;
    char tschanged;
    double originunits;
    t_atom_long refcount;
    char externalsync;
    void *obex;
};

struct _itmclock {
    t_object ob;
    double time;
    itmclock_fn task;
    itmclock_fn killer;
    t_object *owner;
    char permanent;
    t_atom_long quantum;
    t_symbol *eventlist;
    t_itm *itm;
    t_object *timeobj;
    char startedrunning;
};

// Recomputes permanent events' positions from their bar/beat/unit values
// after a time-signature change (the time values do that).
void time_itm_timesigchanged(t_itm *t);

// The note-value map: ticks at 480 a quarter for a name (0 when unknown),
// the name for a tick count (null when none).
t_atom_long itm_notevalue_ticks(t_symbol *name);
t_symbol *itm_notevalue_name(t_atom_long ticks);

// A double as a long of the interface: truncated, saturated at the ends of
// the 32-bit range, 0 for NaN (times come from outside and may be huge).
inline t_atom_long itm_tolong(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<t_atom_long>(v);
}

// Builds the class "time" (called by itm_initclass).
void time_initclass_internal();
