/*
 * Timelines ("transports"): musical time in ticks, at a resolution of 480
 * ticks per quarter note by default, with a tempo in beats per minute and
 * a time signature, running events at tick positions.  The master timeline
 * is named "__masterclock__"; each scheduler has its own timeline of a
 * given name.  A timeline takes its position, running state, tempo and
 * time signature from a clock source: the built-in "internal" source,
 * driven by the scheduler's logical time, or a named source whose
 * functions a host fills in.
 *
 * Time units: "ms", "hz", "hh:mm:ss" and "samples" are fixed; "ticks",
 * "bars.beats.units" (short "bbu") and note values (4n, 8nd, 16nt ...)
 * move with the tempo.
 *
 * A tempo, sample rate or resolution of 0 or less is refused with a
 * message, so conversions never divide by zero.
 *
 * Timeline functions run on the thread of the scheduler the timeline
 * belongs to (the main thread for the main one).
 */
#ifndef ZAM_ITM_H
#define ZAM_ITM_H
#include "zam_types.h"
#include "zam_sched.h"
ZAM_EXTERN_C_BEGIN

typedef struct _itm t_itm;
typedef struct _itmclock t_itmclock;
typedef struct _itm_clocksource t_itm_clocksource;

/* The functions of a clock source. */
typedef void (*itm_getticks_fn)(t_itm_clocksource *source, t_itm *t, double *ticks);
typedef t_atom_long (*itm_getstate_fn)(t_itm_clocksource *source, t_itm *t);
typedef void (*itm_gettempo_fn)(t_itm_clocksource *source, t_itm *t, double *bpm);
typedef void (*itm_gettimesig_fn)(t_itm_clocksource *source, t_itm *t, t_atom_long *num, t_atom_long *den);

struct _itm_clocksource {
    t_object cs_ob;
    itm_getticks_fn cs_getticks;
    itm_getstate_fn cs_getstate;
    t_symbol *cs_name;
    void *cs_spare;
    itm_gettempo_fn cs_gettempo;
    itm_gettimesig_fn cs_gettimesig;
};

/* An event's task and killer: called with the owner. */
typedef void (*itmclock_fn)(void *owner);

/* Flags of parsing and formatting. */
enum {
    TIME_FLAGS_LOCATION = 0x1,      /* bar/beat positions relative to the time-signature origin */
    TIME_FLAGS_TICKSONLY = 0x2,     /* results in ticks */
    TIME_FLAGS_FIXEDONLY = 0x4,     /* results in ms */
    TIME_FLAGS_NOUNITS = 0x1000,    /* format: no unit symbol appended */
    TIME_FLAGS_POSITIVE = 0x4000    /* negative results become 0 */
};

/* The data of a "timesigchanged" notification from a clock source. */
typedef struct _itm_timesig_data {
    t_atom_long num, den;
    double originticks;
    t_atom_long originbar;
} t_itm_timesig_data;

/* ---- Timelines. ---- */

/* The timeline of that name ("" and "<default>" mean "__masterclock__")
 * for the scheduler, made with the clock source (null: the default) when
 * missing and create is non-zero; else null. */
ZAM_EXPORT t_itm *itm_getnamed(t_symbol *name, t_scheduler *scheduler, t_symbol *clocksourcename, t_atom_long create);
/* The timeline an object refers to by name, on the object's scheduler. */
ZAM_EXPORT t_itm *itm_getfromarg(t_object *o, t_symbol *name);
ZAM_EXPORT t_itm *itm_getglobal(void);
ZAM_EXPORT t_itm *itm_new(t_symbol *name, t_scheduler *scheduler, t_symbol *clocksourcename);
ZAM_EXPORT t_itm *itm_reference(t_itm *t);
ZAM_EXPORT void itm_dereference(t_itm *t);
ZAM_EXPORT t_symbol *itm_getname(t_itm *t);
ZAM_EXPORT t_scheduler *itm_getscheduler(t_itm *t);

ZAM_EXPORT t_atom_long itm_getstate(t_itm *t);
ZAM_EXPORT double itm_getticks(t_itm *t);
ZAM_EXPORT double itm_gettempo(t_itm *t);
ZAM_EXPORT void itm_gettimesignature(t_itm *t, t_atom_long *num, t_atom_long *den);
/* The calling thread's scheduler's logical time in ms. */
ZAM_EXPORT double itm_gettime(void);
ZAM_EXPORT void itm_sync(t_itm *t);
ZAM_EXPORT void itm_pause(t_itm *t);
ZAM_EXPORT void itm_resume(t_itm *t);
ZAM_EXPORT void itm_seek(t_itm *t, double from, double to);
ZAM_EXPORT void itm_settimesignature(t_itm *t, t_atom_long num, t_atom_long den);
/* 0, or -1 (with a message) for a tempo of 0 or less. */
ZAM_EXPORT t_zam_err itm_settempo(t_itm *t, double bpm);
/* 0, or -1 (with a message) for a resolution of 0 or less. */
ZAM_EXPORT t_zam_err itm_setresolution(double ticksperquarter);
ZAM_EXPORT double itm_getresolution(void);

/* Event lists. */
ZAM_EXPORT void *itm_switcheventlist(t_itm *t, t_symbol *name);
ZAM_EXPORT void itm_deleteeventlist(t_itm *t, t_symbol *name);
ZAM_EXPORT void itm_eventlistseek(t_itm *t);
/* *names is allocated (the caller frees it with sysmem_freeptr). */
ZAM_EXPORT void itm_geteventlistnames(t_itm *t, t_atom_long *count, t_symbol ***names);
ZAM_EXPORT void itm_dump(t_itm *t);

/* Clock sources. */
ZAM_EXPORT void itm_getclocksources(t_atom_long *count, t_symbol ***names);
ZAM_EXPORT t_itm_clocksource *itm_clocksource_getnamed(t_symbol *name, t_atom_long create);
ZAM_EXPORT void itm_clocksource_setdefault(t_symbol *name);
ZAM_EXPORT void itm_clocksource_assign(t_itm *t, t_symbol *name);

/* ---- Conversions. ---- */

ZAM_EXPORT double itm_mstoticks(t_itm *t, double ms);
ZAM_EXPORT double itm_tickstoms(t_itm *t, double ticks);
ZAM_EXPORT double itm_mstosamps(t_itm *t, double ms);
ZAM_EXPORT double itm_sampstoms(t_itm *t, double samps);
ZAM_EXPORT double itm_sampstoticks(t_itm *t, double samps);
ZAM_EXPORT double itm_tickstosamps(t_itm *t, double ticks);
ZAM_EXPORT t_atom_long itm_isunitfixed(t_symbol *unit);
/* relative: counted from the time-signature origin; else 1-based from
 * the start. */
ZAM_EXPORT void itm_barbeatunitstoticks(t_itm *t, t_atom_long bars, t_atom_long beats, double units, double *ticks,
                                        char relative);
ZAM_EXPORT void itm_tickstobarbeatunits(t_itm *t, double ticks, t_atom_long *bars, t_atom_long *beats, double *units,
                                        char relative);
/* Parses a time: 0, or -1 without atoms.  bbu (three longs, may be null)
 * receives bars, beats and units when *wasbbu becomes 1. */
ZAM_EXPORT t_zam_err itm_parse(t_itm *t, t_atom_long argc, t_atom *argv, t_atom_long flags, double *ticks, double *ms,
                               t_symbol **unit, t_atom_long *bbu, char *wasbbu);
/* Formats a time in unit: atoms allocated when *argv is null or *argc is
 * too small (the caller frees them). */
ZAM_EXPORT t_zam_err itm_format(t_itm *t, double ms, double ticks, t_atom_long flags, t_symbol *unit,
                                t_atom_long *argc, t_atom **argv);

/* ---- Events. ---- */

ZAM_EXPORT t_itmclock *itmclock_new(t_object *owner, t_object *timeobj, itmclock_fn task, itmclock_fn killer,
                                    t_atom_long permanent);
ZAM_EXPORT void itmclock_set(t_itmclock *e, t_itm *t, t_symbol *eventlist, double ticks);
ZAM_EXPORT void itmclock_delay(t_itmclock *e, t_itm *t, t_symbol *eventlist, double delay, t_atom_long quantum);
ZAM_EXPORT void itmclock_unset(t_itmclock *e);
ZAM_EXPORT double itmclock_gettime(t_itmclock *e);

/* Start-up: classes, tables, the "internal" source and the global
 * timeline. */
ZAM_EXPORT void itm_initclass(void);

ZAM_EXTERN_C_END
#endif
