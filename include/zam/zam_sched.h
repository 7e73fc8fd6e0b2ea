/*
 * Clocks and the scheduler, private schedulers, the schedule family, queue
 * elements and deferred calls, the redraw queue, spawned tasks, the timer
 * task and system time.
 *
 * Time is logical time in milliseconds, a double.  One global queue of
 * clocks is polled on the main thread at every main tick or, in overdrive,
 * on the timer thread every timer period; a poll runs at most the poll
 * throttle (20) of due clocks, and a clock late by less than the slop
 * (25 ms) runs at its own logical time.  Clocks may instead belong to a
 * private scheduler, a time base that its owner advances itself.  The global
 * queue is guarded by the clock critical region (g_clock_critical); clock
 * callbacks run outside it, so a callback may set or unset any clock,
 * itself included.  Setting, unsetting and firing a clock allocate nothing.
 *
 * Queue elements ask for one call on the main thread; setting one twice
 * before it runs still runs it once.  The main tick runs at most the queue
 * throttle (10) of them per tick.  Deferred calls wrap one call of a
 * function with a selector and copied atoms in a queue element.
 *
 * A deferred or scheduled call is skipped when its owner no longer carries
 * the object magic word; classes whose objects own pending calls carry the
 * purge flag 0x40, so that freeing such an object withdraws its calls.
 *
 * How the main tick drives this layer, in order: sched_settime(),
 * sched_dequeue(), sysqelem_dequeue(), scheduler_tickmainthread(), and
 * sched_poll() when sched_getoverdrive() is 0.
 */
#ifndef ZAM_SCHED_H
#define ZAM_SCHED_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The class flag that makes freeing an object withdraw its pending clocks
 * and deferred calls. */
#define CLASS_FLAG_PURGE 0x40

/* A private scheduler: an object of the "nobox" class "scheduler". */
typedef struct _scheduler t_scheduler;

/* A clock: an object of the old-style short-header class "clock". */
typedef struct _clock {
    struct messlist *c_messlist; /* object header: message list ... */
    t_ptr_int c_magic;           /* ... and magic word */
    struct _clock *c_next;       /* next clock in its queue */
    void *c_arg;                 /* the owner, handed to the callback */
    method c_fn;                 /* called as fn(owner) */
    t_ptr_int c_word;            /* 0 at creation; shown by sched_takedump */
    t_ptr_int c_state;           /* -1 not queued, 0 queued, else the
                                    "setclock" object that holds it */
    double c_key;                /* scheduled time plus ordering offset */
    double c_time;               /* scheduled time */
    t_scheduler *c_sched;        /* private scheduler, null = global queue */
    t_object *c_purgeowner;      /* freeing this object withdraws the clock */
} t_clock;

enum { CLOCK_STATE_IDLE = -1, CLOCK_STATE_QUEUED = 0 };

/* ---- Clocks (any thread). ---- */

/* A clock on the owner's scheduler (scheduler_fromobject(owner); none: the
 * global queue); not queued, times 0.  fn is called as fn(owner).  The
 * owner is normally an object; any other owner must point at no less than
 * an object header's two words, which are read to tell. */
ZAM_EXPORT t_clock *clock_new(void *owner, method fn);
ZAM_EXPORT t_clock *clock_new_withscheduler(void *owner, method fn, t_scheduler *s);
/* Queue at an absolute time (offset 0). */
ZAM_EXPORT void clock_set(t_clock *c, t_atom_long time);
ZAM_EXPORT void clock_fset(t_clock *c, double time);
/* Queue at time with an ordering offset: the queue is sorted by time +
 * offset; clocks with equal keys fire in the order they were set. */
ZAM_EXPORT void clock_fset2(t_clock *c, double time, double offset);
/* Queue at now + delay; a negative long delay counts as 0, a negative
 * double delay queues in the past.  "now" is the time of the clock's
 * private scheduler, else the global logical time. */
ZAM_EXPORT void clock_delay(t_clock *c, t_atom_long delay);
ZAM_EXPORT void clock_fdelay(t_clock *c, double delay);
ZAM_EXPORT void clock_fdelay2(t_clock *c, double delay, double offset);
/* Takes the clock out of its queue when queued; a clock held by a setclock
 * object is handed to that object. */
ZAM_EXPORT void clock_unset(t_clock *c);
/* Unsets and frees the clock. */
ZAM_EXPORT void clock_free(t_clock *c);
/* The current time of the calling thread's current scheduler, else the
 * global logical time.  (The name clock_gettime belongs to the C library;
 * the plug-in interface hands this function out under that name.) */
ZAM_EXPORT double zam_clock_gettime(void);
ZAM_EXPORT void clock_getftime(double *time);
/* The time of the object's scheduler (the global logical time when none). */
ZAM_EXPORT void object_getftime(t_object *x, double *time);
/* Calls fn(owner). */
ZAM_EXPORT void clock_execute(t_clock *c);
/* Freeing the owner withdraws the clock; marks the owner's class for
 * purging.  Also the thing of the symbol "clock_setowner". */
ZAM_EXPORT void clock_setowner(t_clock *c, t_object *owner);

/* Clocks on a "setclock" object's time base; a null setclock is the
 * scheduler.  fdelay/delay take the clock off whatever holds it and queue
 * it at the setclock's time + ms, after clocks due at the same time.
 * unset takes it off the setclock that holds it; with a null setclock (or
 * one that does not hold it) a clock queued on the scheduler is unset
 * there.  fgettime: the setclock's current time (the logical time for a
 * null setclock). */
ZAM_EXPORT void setclock_unset(t_object *setclock, t_clock *c);
ZAM_EXPORT void setclock_fdelay(t_object *setclock, t_clock *c, double ms);
ZAM_EXPORT void setclock_delay(t_object *setclock, t_clock *c, t_atom_long ms);
ZAM_EXPORT double setclock_fgettime(t_object *setclock);
ZAM_EXPORT void setclock_getftime(t_object *setclock, double *ms);
ZAM_EXPORT t_atom_long setclock_gettime(t_object *setclock);

/* ---- Private schedulers. ---- */

ZAM_EXPORT t_scheduler *scheduler_new(void);
/* Unsets all the scheduler's clocks, leaves the calling thread's current
 * scheduler when it is this one, and frees it (object_free does the same). */
ZAM_EXPORT void scheduler_free(t_scheduler *s);
/* A null scheduler means the global logical time. */
ZAM_EXPORT void scheduler_settime(t_scheduler *s, double t);
ZAM_EXPORT void scheduler_gettime(t_scheduler *s, double *t);
/* Adds ms to the scheduler's time and to the time and key of every clock
 * queued on it. */
ZAM_EXPORT void scheduler_shift(t_scheduler *s, double ms);
/* Runs the scheduler's clocks due at or before t (at most 20), each with
 * the scheduler's time at the clock's time, then sets its time to t. */
ZAM_EXPORT void scheduler_run(t_scheduler *s, double t);
/* The calling thread's current scheduler (null: the global queue); set
 * returns the previous one. */
ZAM_EXPORT t_scheduler *scheduler_get(void);
ZAM_EXPORT t_scheduler *scheduler_set(t_scheduler *s);
/* The object's "#S" entry, else its patcher's, else the calling thread's
 * current scheduler. */
ZAM_EXPORT t_scheduler *scheduler_fromobject(t_object *x);
/* With 1: the main-thread scheduler, made on first use; else null. */
ZAM_EXPORT t_scheduler *scheduler_getglobal(t_atom_long which);
/* Main tick: runs the main-thread scheduler to the global logical time. */
ZAM_EXPORT void scheduler_tickmainthread(void);

/* ---- The schedule family (any thread): fn(owner, selector, argc, argv)
 * runs once, later, with a copy of the atoms, on the owner's scheduler
 * (an object, or null); skipped when the owner is not null and no longer
 * carries the magic word; freeing the owner withdraws it. ---- */

ZAM_EXPORT void schedule(void *owner, method fn, t_atom_long time, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void schedulef(void *owner, method fn, double time, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void schedule_delay(void *owner, method fn, t_atom_long delay, t_symbol *s, short argc,
                               t_atom *argv);
ZAM_EXPORT void schedule_fdelay(void *owner, method fn, double delay, t_symbol *s, short argc, t_atom *argv);
/* After the delay the call goes through defer. */
ZAM_EXPORT void schedule_defer(void *owner, method fn, t_atom_long delay, t_symbol *s, short argc,
                               t_atom *argv);
ZAM_EXPORT void schedule_fdefer(void *owner, method fn, double delay, t_symbol *s, short argc, t_atom *argv);

/* ---- Scheduler control. ---- */

/* Start-up: symbols, the takeover record, the kernel's scheduler classes. */
ZAM_EXPORT void sched_init(void);
/* Starts the timer task. */
ZAM_EXPORT void sched_start(void);
/* Starts the MIDI port system. */
ZAM_EXPORT void sched_midiinit(void);
/* Shutdown: stops the timer and the MIDI system. */
ZAM_EXPORT void sched_close(void);
/* One poll: logical time from the timer, then sched_takepoll. */
ZAM_EXPORT void sched_poll(void);
/* One poll at the current logical time. */
ZAM_EXPORT void sched_takepoll(void);
/* Main tick: when overdrive is off, the logical time = the timer's time. */
ZAM_EXPORT void sched_settime(void);
/* Runtime settings: -1 keeps the current value; the old value is stored
 * through the out-pointer when it is given. */
ZAM_EXPORT void sched_setpollthrottle(t_atom_long n, t_atom_long *old);
ZAM_EXPORT void sched_setqueuethrottle(t_atom_long n, t_atom_long *old);
ZAM_EXPORT void sched_setslop(double ms, double *old);
/* Stops the scheduler (its queue is emptied) and restarts it. */
ZAM_EXPORT void sched_stop(void);
ZAM_EXPORT void sched_restart(void);
/* 1 while the scheduler is stopped. */
ZAM_EXPORT short sched_isstopped(void);
/* Around modal alerts: on ignores the user's stop key at once, off keeps
 * ignoring it for 1,000 ms more; returns the old in-alert flag. */
ZAM_EXPORT short sched_ignorecancel(short on);
/* Application deactivated / activated. */
ZAM_EXPORT void sched_suspend(void);
ZAM_EXPORT void sched_resume(void);
ZAM_EXPORT short sched_isinpoll(void);
ZAM_EXPORT short sched_isinqueue(void);
/* 1 when overdrive is on, the scheduler is polling and the caller is not
 * the main thread. */
ZAM_EXPORT short isr(void);
/* Overdrive: the poll runs on the timer thread.  The global object's
 * overdrive switch calls sched_preempt(old, new) and then
 * sched_setoverdrive(new). */
ZAM_EXPORT void sched_setoverdrive(short on);
ZAM_EXPORT short sched_getoverdrive(void);
/* A driver takes the poll over (non-null) or gives it back (null). */
ZAM_EXPORT void sched_set_takeover(void *p);
ZAM_EXPORT void sched_preempt(t_atom_long oldstate, t_atom_long newstate);
/* The purge flag of the object's class. */
ZAM_EXPORT void sched_purge_set(t_object *x);
ZAM_EXPORT t_atom_long sched_purge_get(t_object *x);
/* Called by freeobject: withdraw the object's clocks and queued calls
 * (only when its class has the purge flag). */
ZAM_EXPORT void sched_purgeclocks(void *x);
ZAM_EXPORT void sched_purgeqelems(void *x);
/* Diagnostics. */
ZAM_EXPORT void sched_takedump(void);
ZAM_EXPORT void sched_printqueue(void);
ZAM_EXPORT void sched_printthreads(void);
ZAM_EXPORT void sched_ouch(void);
ZAM_EXPORT void fsave_call(void);

/* The takeover record, the thing of the symbol "__takeover".  A driver
 * that takes over writes the logical time here and calls the action. */
typedef struct _sched_takeover {
    method t_action;        /* systimer_takeaction: one poll */
    method t_settakeover;   /* sched_set_takeover */
    double t_logicaltime;   /* the scheduler's logical time */
    double t_samplerate;    /* 44.1 samples per ms */
    double t_sampleperiod;  /* 1 / 44.1 ms per sample */
    double t_samplerate2;   /* 44.1 */
    double t_sampleperiod2; /* 1 / 44.1 */
    t_atom_long *t_zero;    /* a long that holds 0 */
    char *t_inaction;       /* the timer's in-action flag */
    char *t_overdrive;      /* the overdrive flag */
} t_sched_takeover;

/* ---- MIDI input dispatch. ---- */

/* A MIDI port record of the MIDI port system.  The parser words belong to
 * the dispatch below: message type, channel, system-exclusive flag, data
 * length and data pointer of the packet being handed on, and the running
 * status byte (-1 when none was received yet). */
typedef struct _midiportinfo {
    t_symbol *p_name;
    t_object *p_driver;
    t_atom_long p_refnum;
    short p_id;
    short p_abbrev;
    short p_offset;
    char p_enabled;
    char p_created;
    char p_saved;
    char p_deleted;
    t_atom_long p_data1;
    t_atom_long p_data2;
    t_atom_long p_data3;
    t_ptr_int p_type;
    t_ptr_int p_channel;
    t_ptr_int p_sysex;
    t_ptr_int p_length;
    unsigned char *p_data;
    t_ptr_int p_parse5;
    t_ptr_int p_status;
    t_ptr_int p_parse7;
} t_midiportinfo;

/* Hands one packet to the MIDI input objects at its time (of the given
 * private scheduler, else the global logical time). */
ZAM_EXPORT void sched_midipacket(t_midiportinfo *port, unsigned char *bytes, double time, t_atom_long length);
ZAM_EXPORT void sched_midipacket_scheduler(t_midiportinfo *port, unsigned char *bytes, double time,
                                           t_atom_long length, t_scheduler *s);

/* ---- Queue elements (set from any thread; run on the main thread). ---- */

/* A queue element: an object of the old-style short-header class "qelem". */
typedef struct _qelem {
    struct messlist *q_messlist;
    t_ptr_int q_magic;
    struct _qelem *q_next;
    void *q_arg;
    method q_fn; /* called as fn(argument) */
    short q_set;
    t_object *q_owner;
} t_qelem;

ZAM_EXPORT t_qelem *qelem_new(void *arg, method fn);
/* Appends it at the tail unless it is already set. */
ZAM_EXPORT void qelem_set(t_qelem *q);
/* Puts it at the head (taking it out first when queued). */
ZAM_EXPORT void qelem_front(t_qelem *q);
ZAM_EXPORT void qelem_unset(t_qelem *q);
/* Unsets and frees. */
ZAM_EXPORT void qelem_free(t_qelem *q);
/* Freeing the owner withdraws the element; marks the owner's class. */
ZAM_EXPORT void qelem_setowner(t_qelem *q, t_object *owner);
ZAM_EXPORT void qelem_idleset(t_qelem *q);
ZAM_EXPORT void qelem_idlefront(t_qelem *q);
ZAM_EXPORT void qelem_idleunset(t_qelem *q);
ZAM_EXPORT void qelem_idleunset_nolock(t_qelem *q);
ZAM_EXPORT void qelem_idlefree(t_qelem *q);
/* Main tick: runs at most the queue throttle of queued elements. */
ZAM_EXPORT void sched_dequeue(void);
ZAM_EXPORT void sched_idledequeue(void);

/* ---- Deferred calls: fn(owner, selector, argc, argv) with copied atoms. */

/* On the main thread: calls at once and returns null; elsewhere
 * defer_front. */
ZAM_EXPORT void *defer(void *owner, method fn, t_symbol *s, short argc, t_atom *argv);
/* Queues at the head of the main-thread queue. */
ZAM_EXPORT void *defer_front(void *owner, method fn, t_symbol *s, short argc, t_atom *argv);
/* Queues at the tail, on every thread. */
ZAM_EXPORT void *defer_low(void *owner, method fn, t_symbol *s, short argc, t_atom *argv);
/* On the main thread at once, else defer_low. */
ZAM_EXPORT void *defer_medium(void *owner, method fn, t_symbol *s, short argc, t_atom *argv);
/* Queues on the redraw queue. */
ZAM_EXPORT void *defer_sys_low(void *owner, method fn, t_symbol *s, short argc, t_atom *argv);
/* Start-up: binds the symbol "idlepriority". */
ZAM_EXPORT void defer_init(void);

/* ---- The redraw queue of "sysqelem" objects (messages "set", "unset"):
 * served at most once per refresh period, at most the throttle (1,000) of
 * them a pass. ---- */

/* The refresh period in ms (default 33.333), written by the global
 * object's refresh-rate setting. */
ZAM_EXPORT extern double g_zam_flushrate;
ZAM_EXPORT void sysqelem_setthrottle(t_atom_long n, t_atom_long *old);
/* Main tick. */
ZAM_EXPORT void sysqelem_dequeue(void);

/* ---- Spawned tasks: fn(owner, selector, argc, argv) runs on the main
 * thread again and again: a result r > 0 runs it again after r ms, 0 at
 * once, r < 0 ends it (freefn(task, selector, argc, argv) is then
 * called). ---- */

typedef struct _spawn t_spawn;
ZAM_EXPORT t_spawn *spawn_new(void *owner, method fn, method freefn, t_symbol *s, short argc, t_atom *argv,
                              t_atom_long front);
ZAM_EXPORT void spawn_kill(t_spawn *task);

/* ---- The timer task and system time. ---- */

ZAM_EXPORT void systimer_start(void);
ZAM_EXPORT void systimer_stop(void);
ZAM_EXPORT t_atom_long systimer_started(void);
/* Sets the timer's current time (the source of the logical time). */
ZAM_EXPORT void systimer_settime(double ms);
ZAM_EXPORT void systimer_reset(void);
/* The timer's increment per firing: at least 1 ms. */
ZAM_EXPORT void systimer_setinterval(double ms);
ZAM_EXPORT double systimer_getinterval(void);
/* Precise milliseconds since the precise clock's first use. */
ZAM_EXPORT double systimer_gettime(void);
/* One poll on the timer thread (skipped when the timer region is busy). */
ZAM_EXPORT void systimer_pollaction(void);
/* The takeover action: one poll for a driver that has taken over. */
ZAM_EXPORT void systimer_takeaction(void);
/* Set a flag and return its old value. */
ZAM_EXPORT char isr_set(char v);
ZAM_EXPORT char inisr_set(char v);
ZAM_EXPORT t_atom_long substack2(void);
/* The timer layer. */
ZAM_EXPORT void mactimer_init(void);
ZAM_EXPORT double mactimer_gettime(void);
ZAM_EXPORT void mactimer_start(void);
ZAM_EXPORT void mactimer_stop(void);
/* One firing of the timer task. */
ZAM_EXPORT void mactimer_isr(void);
ZAM_EXPORT void mactimer_statsclear(void);
ZAM_EXPORT void mactimer_statsprint(void);

/* A local date and time. */
typedef struct _datetime {
    t_atom_long datetime_year;
    t_atom_long datetime_month;
    t_atom_long datetime_day;
    t_atom_long datetime_hour;
    t_atom_long datetime_minute;
    t_atom_long datetime_second;
    t_atom_long datetime_millisecond; /* always 0 */
} t_datetime;

/* System ticks (1/60 s) since the system started. */
ZAM_EXPORT t_uint32 systime_ticks(void);
/* Ticks in whole milliseconds. */
ZAM_EXPORT t_uint32 systime_ms(void);
/* Local time in seconds since 1 January 1904. */
ZAM_EXPORT t_uint32 systime_seconds(void);
ZAM_EXPORT void systime_datetime(t_datetime *d);
ZAM_EXPORT void systime_secondstodate(t_uint32 secs, t_datetime *d);
/* From the first six fields; 0 for null. */
ZAM_EXPORT t_uint32 systime_datetoseconds(t_datetime *d);

ZAM_EXTERN_C_END
#endif
