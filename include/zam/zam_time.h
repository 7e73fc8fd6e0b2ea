/*
 * Time values: attributes whose value is a time in any unit (ms, note
 * values, bars/beats/units, hh:mm:ss ...), kept both in ticks and in ms
 * for the timeline the owner uses, and able to schedule the owner's task
 * after or at that time, quantized to another time value when asked, on
 * the timeline (tempo-relative units) or on an ordinary clock (fixed
 * units).  A class declares such attributes with class_time_addattr; an
 * instance makes the matching values with time_new.  The owner needs an
 * obex record.  Time values are used on their owner's scheduler thread.
 */
#ifndef ZAM_TIME_H
#define ZAM_TIME_H
#include "zam_types.h"
#include "zam_itm.h"
ZAM_EXTERN_C_BEGIN

typedef struct _time t_timeobject;

/* Flags of a time value. */
enum {
    TIME_FLAGS_USECLOCK = 0x10,       /* make a clock and an event for scheduling */
    TIME_FLAGS_USEQUEUE = 0x20,       /* they call time_tick (repeating) */
    TIME_FLAGS_FIXED = 0x40,          /* the current value is in a fixed unit */
    TIME_FLAGS_PERMANENT = 0x80,      /* a permanent event; every new value reschedules */
    TIME_FLAGS_CHECKSCHEDULE = 0x400, /* ask the owner "canschedule" first */
    TIME_FLAGS_LISTENTICKS = 0x800,   /* time_listen: no tempo notifications for a fixed value */
    TIME_FLAGS_BBUSOURCE = 0x2000,    /* the current value was set as bars/beats/units */
    /* class_time_addattr: the extra attributes */
    TIME_FLAGS_LOOKAHEAD = 0x8,
    TIME_FLAGS_DEFER = 0x20,
    TIME_FLAGS_TRANSPORT = 0x100,
    TIME_FLAGS_EVENTLIST = 0x200
};

/* The owner's task: called with the owner and the defer byte. */
typedef void (*time_task_fn)(t_object *owner, t_atom_long defer);

ZAM_EXPORT t_zam_err class_time_addattr(t_class *c, const char *attrname, const char *label, t_atom_long flags);
ZAM_EXPORT t_timeobject *time_new(t_object *owner, t_symbol *attrname, method task, t_atom_long flags);
ZAM_EXPORT t_timeobject *time_getnamed(t_object *owner, t_symbol *attrname);
ZAM_EXPORT void time_setvalue(t_timeobject *x, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT double time_getms(t_timeobject *x);
ZAM_EXPORT double time_getticks(t_timeobject *x);
ZAM_EXPORT t_atom_long time_isfixedunit(t_timeobject *x);
ZAM_EXPORT t_symbol *time_getunit(t_timeobject *x);
ZAM_EXPORT t_itm *time_getitm(t_timeobject *x);
ZAM_EXPORT void time_schedule(t_timeobject *x, t_timeobject *quantize);
ZAM_EXPORT void time_now(t_timeobject *x, t_timeobject *quantize);
ZAM_EXPORT void time_schedule_limit(t_timeobject *x, t_timeobject *quantize);
ZAM_EXPORT void time_stop(t_timeobject *x);
ZAM_EXPORT void time_tick(t_timeobject *x);
ZAM_EXPORT double time_calcquantize(t_timeobject *x, t_itm *t, t_timeobject *quantize);
ZAM_EXPORT void time_listen(t_timeobject *x, t_symbol *msattrname, t_atom_long flags);
ZAM_EXPORT void time_setclock(t_timeobject *x, t_symbol *name);
ZAM_EXPORT void time_getphase(t_timeobject *x, double *phase, double *slope, double *ticks);
ZAM_EXPORT void time_enable_attributes(t_timeobject *x);
ZAM_EXPORT void time_updatetimesignature(t_timeobject *x);

ZAM_EXTERN_C_END
#endif
