// Time values: attributes whose value is a time, converted for the owner's
// timeline and able to schedule the owner's task on it or on a clock.
#include "itmlib/itm_internal.h"

#include "zam/zam.h"
#include "zam/zam_time.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

// One time attribute of an owner, with two stored forms. For a fixed unit ms is the true value and
// clock does the scheduling; for a tempo-relative unit ticks is the true value and event does it.
// TIME_FLAGS_FIXED in flags picks the side, and most functions here branch on it first.
struct _time {
    t_object ob;
    double ticks;
    // Exact for fixed units only; for others it dates from the last set or signature change, so
    // read it through time_getms.
    double ms;
    double lookahead; // stored negated
    t_symbol *unit;
    t_symbol *name;
    t_atom_long flags;
    t_object *owner;
    t_clock *clock;
    t_itmclock *event;
    method task;
    t_symbol *eventlist;
    t_symbol *msattr;
    // Earliest moment the rate limiter may run the task again: milliseconds of the owner's time
    // for fixed units, ticks otherwise.
    double nextdue;
    // Grid of the last tempo-relative time_schedule_limit call, kept so time_tick can work out the
    // following due time. Borrowed, not freed here.
    t_timeobject *quantize;
    char defer;
    char attached;
    // Set while a run put off by time_schedule_limit waits; further limited calls are dropped
    // until time_tick clears it.
    char pending;
    // Position or length as typed, meaningful only while TIME_FLAGS_BBUSOURCE is set; ticks is
    // worked out from these again when the signature changes.
    t_atom_long bars, beats, units;
    t_symbol *setclockname;
    void *obex;
};

namespace {

// Changes the pointer's type only; nothing adapts the arguments.
template <class T, class F>
T fn_as(F f) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)(void)>(f));
}

// The record an owner keeps under "time": its values and its timeline.
struct t_itm_interface {
    t_object ob;
    // The entries are plain data to the table, so freeing it leaves the time values alone; each
    // value removes its own key in time_free.
    t_hashtab *values; // attribute name -> time value (not owned)
    // Holds a counted reference, given back in interface_free or when transport_set swaps
    // timelines.
    t_itm *itm;
};

// Doubles as the "already built" mark of time_initclass_internal; time_new returns null until it
// is set.
t_class *s_time_class = nullptr;
t_class *s_interface_class = nullptr;

struct Syms {
    t_symbol *time, *nobox, *ticks, *ms, *pound_s, *timeobj, *canschedule, *reschedule, *master, *deflt, *empty,
        *setclock, *tempo, *attr_modified, *timesigchanged, *quantize, *transport, *disabled;
};
const Syms &S() {
    // The initialisers match the members of Syms by position alone, so a new symbol must go in at
    // the same place in both lists.
    static const Syms s = {gensym("time"),        gensym("nobox"),      gensym("ticks"),
                           gensym("ms"),          gensym("#S"),         gensym("timeobj"),
                           gensym("canschedule"), gensym("reschedule"), gensym("__masterclock__"),
                           gensym("<default>"),   gensym(""),           gensym("setclock"),
                           gensym("tempo"),       gensym("attr_modified"), gensym("timesigchanged"),
                           gensym("quantize"),    gensym("transport"),  gensym("disabled")};
    return s;
}

t_itm_interface *interface_of(t_object *owner) {
    t_object *o = nullptr;
    if (!owner || object_obex_lookup(owner, S().time, &o) != ZAM_ERR_NONE || !o) return nullptr;
    return reinterpret_cast<t_itm_interface *>(o);
}

// Takes its own reference on the timeline, so a caller that already holds one still has to release
// it. If the owner can't store the record, freeing it runs interface_free, which gives back the
// table and the reference.
t_itm_interface *interface_make(t_object *owner, t_itm *t) {
    if (!s_interface_class) return nullptr;
    auto *i = static_cast<t_itm_interface *>(object_alloc(s_interface_class));
    if (!i) return nullptr;
    i->values = hashtab_new(0);
    if (i->values) hashtab_flags(i->values, ZAM_ITEM_DATA);
    i->itm = itm_reference(t);
    if (object_obex_store(owner, S().time, &i->ob) != ZAM_ERR_NONE) {
        object_free(i);
        return nullptr;
    }
    return i;
}

void interface_free(t_itm_interface *i) {
    if (i->values) object_free(i->values);
    i->values = nullptr;
    if (i->itm) itm_dereference(i->itm);
    i->itm = nullptr;
}

// The timeline is looked up through the owner on each call and not kept in the value, so replacing
// the one pointer in the interface moves all the owner's values at once.
t_itm *itm_of(t_timeobject *x) {
    t_itm_interface *i = x ? interface_of(x->owner) : nullptr;
    return i ? i->itm : nullptr;
}

bool fixed(const t_timeobject *x) { return x->flags & TIME_FLAGS_FIXED; }

// Finds the setclock by name at each use, since the object bound to a symbol can come and go. The
// magic number and class name are checked because s_thing may hold an object of another kind; null
// means no setclock applies.
t_object *setclock_of(t_timeobject *x) {
    if (!x->setclockname || !x->setclockname->s_name[0]) return nullptr;
    t_object *o = x->setclockname->s_thing;
    if (o && static_cast<t_ptr_uint>(o->o_magic) == ZAM_MAGIC && object_classname(o) == S().setclock) return o;
    return nullptr;
}

// The task receives the owner, not the time value, along with the defer setting; a value without a
// task does nothing.
void call_task(t_timeobject *x) {
    if (x->task) fn_as<time_task_fn>(x->task)(x->owner, x->defer);
}

// Mirrors the value in milliseconds into the owner's attribute named by time_listen. For
// tempo-relative values the number depends on the tempo, which is why time_notify calls this on
// tempo changes.
void set_ms_attr(t_timeobject *x) {
    if (x->msattr) object_attr_setfloat(x->owner, x->msattr, static_cast<t_atom_float>(time_getms(x)));
}

// With TIME_FLAGS_CHECKSCHEDULE the owner is asked first, by "canschedule" with the attribute's
// name, and a zero answer leaves the schedule as it was. No quantization is applied on this path.
void reschedule(t_timeobject *x) {
    if ((x->flags & TIME_FLAGS_CHECKSCHEDULE) &&
        !object_method(x->owner, S().canschedule, x->name))
        return;
    time_schedule(x, nullptr);
}

// Takes the value out of the owner's table first, so time_getnamed can't return it while it is
// being torn down. Detaching needs the timeline, which is reached through the owner's interface.
void time_free(t_timeobject *x) {
    if (t_itm_interface *i = interface_of(x->owner))
        if (i->values) hashtab_chuckkey(i->values, x->name);
    t_itm *t = itm_of(x);
    if (x->attached && t) object_detach_byptr(x, t);
    if (x->event) object_free(x->event);
    if (x->clock) clock_free(x->clock);
    x->event = nullptr;
    x->clock = nullptr;
}

// Reached through the attachment made in time_listen. A tempo change leaves ticks alone and
// refreshes only the millisecond attribute; a signature change may alter ticks themselves.
void *time_notify(t_timeobject *x, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == S().attr_modified && data) {
        auto *a = static_cast<t_attr *>(data);
        if (a->name == S().tempo && x->msattr) set_ms_attr(x);
    } else if (msg == S().timesigchanged) {
        time_updatetimesignature(x);
    }
    return nullptr;
}

void tick_thunk(t_timeobject *x) { time_tick(x); }

// The time value an extra attribute ("lookahead", "defer", ...) speaks
// for: the one named by the attribute's "timeobj".
t_timeobject *value_for(t_object *owner, t_object *attr) {
    auto *a = reinterpret_cast<t_attr *>(attr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_timeobject *v = nullptr;
    if (object_attr_attr_getvalueof(owner, a->name, S().timeobj, &ac, &av) == ZAM_ERR_NONE && ac > 0 && av)
        v = time_getnamed(owner, atom_getsym(av));
    // The attribute getter allocated the atoms for this call, so they are freed here once the
    // symbol has been read.
    if (av) sysmem_freeptr(av);
    return v;
}

t_zam_err one_atom(t_atom_long *argc, t_atom **argv) {
    char alloc;
    return atom_alloc(argc, argv, &alloc);
}

// Both stored forms go to itm_format, which also gets the unit and whether the value is a
// location, so the text comes back in the unit it was set in.
t_zam_err value_get(t_object *owner, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_timeobject *v = time_getnamed(owner, reinterpret_cast<t_attr *>(attr)->name);
    if (!v) return ZAM_ERR_GENERIC;
    return itm_format(itm_of(v), v->ms, v->ticks, v->flags & TIME_FLAGS_LOCATION, v->unit, argc, argv);
}
t_zam_err value_set(t_object *owner, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_timeobject *v = time_getnamed(owner, reinterpret_cast<t_attr *>(attr)->name);
    if (!v) return ZAM_ERR_GENERIC;
    time_setvalue(v, nullptr, argc, argv);
    return ZAM_ERR_NONE;
}

t_zam_err lookahead_get(t_object *owner, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v || one_atom(argc, argv) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    // The sign is turned on the way in and out: setting 20 stores -20, and reading gives 20 again.
    atom_setfloat(*argv, -v->lookahead);
    return ZAM_ERR_NONE;
}
t_zam_err lookahead_set(t_object *owner, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v || argc < 1 || !argv) return ZAM_ERR_GENERIC;
    v->lookahead = -static_cast<double>(atom_getfloat(argv));
    return ZAM_ERR_NONE;
}
t_zam_err defer_get(t_object *owner, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v || one_atom(argc, argv) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setfloat(*argv, v->defer);
    return ZAM_ERR_NONE;
}
t_zam_err defer_set(t_object *owner, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v || argc < 1 || !argv) return ZAM_ERR_GENERIC;
    v->defer = atom_getfloat(argv) != 0 ? 1 : 0;
    return ZAM_ERR_NONE;
}
t_zam_err eventlist_get(t_object *owner, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v || one_atom(argc, argv) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setsym(*argv, v->eventlist ? v->eventlist : S().empty);
    return ZAM_ERR_NONE;
}
t_zam_err eventlist_set(t_object *owner, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_timeobject *v = value_for(owner, attr);
    if (!v) return ZAM_ERR_GENERIC;
    v->eventlist = argc > 0 && argv ? atom_getsym(argv) : S().empty;
    return ZAM_ERR_NONE;
}

t_zam_err transport_get(t_object *owner, t_object *, t_atom_long *argc, t_atom **argv) {
    if (one_atom(argc, argv) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    t_itm_interface *i = interface_of(owner);
    t_symbol *name = i && i->itm ? itm_getname(i->itm) : S().empty;
    // The global timeline's internal name is shown as "<default>"; other names pass through
    // unchanged.
    atom_setsym(*argv, name == S().master ? S().deflt : name);
    return ZAM_ERR_NONE;
}

// Cancels the timeline events of all the owner's values. Clocks of fixed-unit values are left
// running, as they don't depend on the timeline.
void unset_events(t_hashtab *values) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(values, &n, &keys);
    for (t_atom_long k = 0; k < n; k++) {
        t_object *o = nullptr;
        if (hashtab_lookup(values, keys[k], &o) == ZAM_ERR_NONE && o) {
            auto *v = reinterpret_cast<t_timeobject *>(o);
            if (v->event) itmclock_unset(v->event);
        }
    }
    if (keys) sysmem_freeptr(keys);
}

// Sends the owner "reschedule" with each value instead of scheduling directly, so the owner
// decides whether and how each one starts again.
void reschedule_all(t_object *owner, t_hashtab *values) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(values, &n, &keys);
    for (t_atom_long k = 0; k < n; k++) {
        t_object *o = nullptr;
        if (hashtab_lookup(values, keys[k], &o) == ZAM_ERR_NONE && o) object_method(owner, S().reschedule, o);
    }
    if (keys) sysmem_freeptr(keys);
}

// Moves the owner to another timeline. Without an interface yet, making one is enough, as there
// are no values to move.
t_zam_err transport_set(t_object *owner, t_object *, t_atom_long argc, t_atom *argv) {
    t_symbol *name = argc > 0 && argv ? atom_getsym(argv) : S().empty;
    t_itm_interface *i = interface_of(owner);
    if (!i) {
        t_itm *t = itm_getfromarg(owner, name);
        return interface_make(owner, t) ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
    }
    // Referenced before the comparison, so the new timeline is held during the swap; if it turns
    // out to be the current one, the extra reference is dropped below.
    t_itm *t = itm_reference(itm_getfromarg(owner, name));
    if (!t) return ZAM_ERR_GENERIC;
    t_itm *old = i->itm;
    if (t != old) {
        // The order matters: events are cancelled on the old timeline, then the pointer changes,
        // then the owner reschedules, which now finds the new timeline through itm_of. The old one
        // is released last, when no event of these values should still need it.
        if (i->values) unset_events(i->values);
        i->itm = t;
        if (i->values) reschedule_all(owner, i->values);
        if (old) itm_dereference(old);
    } else {
        itm_dereference(t);
    }
    return ZAM_ERR_NONE;
}

// Adds a companion attribute with no storage of its own (offset 0); its accessors do all the work.
// The "timeobj" entry written here names the time attribute it belongs to, and value_for reads it
// back to find the value.
t_zam_err add_extra(t_class *c, const char *name, const char *type, method get, method set, const char *label,
                    const char *attrname, const char *style, bool invisible) {
    t_object *a = attr_offset_new(name, gensym(type), 0, get, set, 0);
    if (!a || class_addattr(c, a) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
    class_attr_addattr_parse(c, name, "timeobj", gensym("symbol"), 0, attrname);
    if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    if (invisible) class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
    return ZAM_ERR_NONE;
}

// Compares the timeline's position with the stored one, bar first, then beat, then units. At
// 3.2.100 a value of 3.1.400 has passed, because beat 2 is beyond beat 1 and units are never
// reached. An equal position doesn't count as passed.
bool passed_position(t_timeobject *x, t_itm *t) {
    t_atom_long bar, beat;
    double units;
    itm_tickstobarbeatunits(t, itm_getticks(t), &bar, &beat, &units, 1);
    if (bar != x->bars) return bar > x->bars;
    if (beat != x->beats) return beat > x->beats;
    return units > static_cast<double>(x->units);
}

} // namespace

void time_initclass_internal() {
    if (s_time_class) return;
    s_interface_class =
        class_new("itm_interface", nullptr, as_method(interface_free), sizeof(t_itm_interface), nullptr, 0);
    class_register(gensym("nobox"), s_interface_class);
    t_class *c = class_new("time", nullptr, as_method(time_free), sizeof(t_timeobject), nullptr, 0);
    // Time values carry an obex of their own; time_new needs it to store the scheduler under "#S".
    class_obexoffset_set(c, offsetof(t_timeobject, obex));
    class_addmethod(c, as_method(time_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_time_class = c;
}

// After a time-signature change: permanent events whose values were set
// as bars/beats/units move to the positions those now stand for.
void time_itm_timesigchanged(t_itm *t) {
    if (!t || !t->permanent) return;
    bool moved = false;
    for (t_llelem *e = t->permanent->l_head; e; e = e->next) {
        auto *ev = static_cast<t_itmclock *>(e->thing);
        auto *v = ev ? reinterpret_cast<t_timeobject *>(ev->timeobj) : nullptr;
        // Events not made by a time value, and values not entered as bars, beats and units, keep
        // their tick position.
        if (!v || static_cast<t_ptr_uint>(v->ob.o_magic) != ZAM_MAGIC || !(v->flags & TIME_FLAGS_BBUSOURCE)) continue;
        double ticks = ev->time;
        // The last argument tells a location from a length, as in time_updatetimesignature. Only
        // the event's time is changed here, not the value's ticks.
        itm_barbeatunitstoticks(t, v->bars, v->beats, static_cast<double>(v->units), &ticks,
                                (v->flags & TIME_FLAGS_LOCATION) ? 1 : 0);
        if (ticks != ev->time) {
            ev->time = ticks;
            moved = true;
        }
    }
    // The permanent list must stay in ascending time order, and the new times may have changed
    // places. The comparison answers 1 when the first event may stand before the second, ties
    // included.
    if (moved)
        linklist_sort(t->permanent, [](void *a, void *b) -> t_atom_long {
            return static_cast<t_itmclock *>(a)->time <= static_cast<t_itmclock *>(b)->time ? 1 : 0;
        });
}

extern "C" {

t_zam_err class_time_addattr(t_class *c, const char *attrname, const char *label, t_atom_long flags) {
    if (!c || !attrname) return ZAM_ERR_INVALID_PTR;
    t_object *a = attr_offset_array_new(attrname, gensym("atom"), 10, 0, as_method(value_get), as_method(value_set), 0, 0);
    if (!a || class_addattr(c, a) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    class_attr_addattr_parse(c, attrname, "style", gensym("symbol"), 0, "time");
    if (label) class_attr_addattr_format(c, attrname, "label", gensym("symbol"), 0, "s", gensym(label));
    // Flag 2 offers tempo-relative units only and flag 4 fixed ones only; time_setvalue hands the
    // same two bits to itm_parse.
    const char *units = (flags & 2)   ? "ticks bars.beats.units notevalues"
                        : (flags & 4) ? "ms hh:mm:ss hz samples"
                                      : "ms hh:mm:ss ticks bars.beats.units notevalues hz samples";
    class_attr_addattr_parse(c, attrname, "units", gensym("symbol"), 0, units);
    if (flags & TIME_FLAGS_LOOKAHEAD)
        add_extra(c, "lookahead", "float64", as_method(lookahead_get), as_method(lookahead_set), "Lookahead", attrname, nullptr,
                  true);
    if (flags & TIME_FLAGS_DEFER)
        add_extra(c, "defer", "float64", as_method(defer_get), as_method(defer_set), "Defer", attrname, "onoff", false);
    if (flags & TIME_FLAGS_TRANSPORT)
        add_extra(c, "transport", "symbol", as_method(transport_get), as_method(transport_set), "Transport", attrname, nullptr,
                  false);
    if (flags & TIME_FLAGS_EVENTLIST)
        add_extra(c, "eventlist", "symbol", as_method(eventlist_get), as_method(eventlist_set), "Event List", attrname, nullptr,
                  false);
    return ZAM_ERR_NONE;
}

// Creates a value and enters it in the owner's table under the attribute name. The first value of
// an owner without an interface also binds it to the global timeline. Returns null without an
// owner or name, before the class is built, or when an allocation fails.
t_timeobject *time_new(t_object *owner, t_symbol *attrname, method task, t_atom_long flags) {
    if (!owner || !attrname || !s_time_class) return nullptr;
    t_itm_interface *i = interface_of(owner);
    if (!i) i = interface_make(owner, itm_getnamed(S().master, scheduler_fromobject(owner), nullptr, 1));
    if (!i) return nullptr;
    auto *x = static_cast<t_timeobject *>(object_alloc(s_time_class));
    if (!x) return nullptr;
    x->owner = owner;
    x->name = attrname;
    x->flags = flags;
    x->task = task;
    x->unit = (flags & 2) ? S().ticks : S().ms;
    x->eventlist = S().empty;
    x->setclockname = S().empty;
    x->nextdue = 0;
    // Stored as a bare reference, so freeing the value doesn't free the scheduler.
    if (t_scheduler *s = scheduler_fromobject(owner))
        object_obex_storeflags(x, S().pound_s, reinterpret_cast<t_object *>(s), ZAM_ITEM_REF);
    // Both a clock and an event are made, since a later time_setvalue can switch between fixed and
    // tempo-relative units.
    if (flags & TIME_FLAGS_USECLOCK) {
        // With TIME_FLAGS_USEQUEUE both fire time_tick, which runs the task and keeps the
        // limiter's state; otherwise they call the owner's task directly and time_tick is not
        // involved.
        if (flags & TIME_FLAGS_USEQUEUE) {
            x->clock = clock_new(x, as_method(tick_thunk));
            x->event = itmclock_new(&x->ob, &x->ob, fn_as<itmclock_fn>(&tick_thunk), nullptr,
                                    (flags & TIME_FLAGS_PERMANENT) ? 1 : 0);
        } else {
            x->clock = clock_new(owner, task);
            x->event = itmclock_new(owner, &x->ob, fn_as<itmclock_fn>(task), nullptr,
                                    (flags & TIME_FLAGS_PERMANENT) ? 1 : 0);
        }
    }
    if (i->values) hashtab_storeflags(i->values, attrname, &x->ob, ZAM_ITEM_DATA);
    return x;
}

t_timeobject *time_getnamed(t_object *owner, t_symbol *attrname) {
    t_itm_interface *i = interface_of(owner);
    t_object *o = nullptr;
    if (!i || !i->values || hashtab_lookup(i->values, attrname, &o) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_timeobject *>(o);
}

// Sets the value from a message. If itm_parse refuses the input, the function returns before any
// field is touched and the old value stays.
void time_setvalue(t_timeobject *x, t_symbol *s, t_atom_long argc, t_atom *argv) {
    if (!x) return;
    t_itm *t = itm_of(x);
    if (!t) return;
    static t_symbol *const list = gensym("list");
    t_atom buf[64];
    t_atom_long n = 0;
    // A leading symbol other than "list" is part of the value, so it is put in front of the
    // arguments. The buffer holds 64 atoms, the symbol included; arguments beyond 63 are dropped.
    if (s && s != list) {
        atom_setsym(buf, s);
        n = 1;
        for (t_atom_long k = 0; k < argc && argv && n < 64; k++) buf[n++] = argv[k];
        argv = buf;
        argc = n;
    }
    double ticks = 0, ms = 0;
    t_symbol *unit = nullptr;
    t_atom_long bbu[3] = {0, 0, 0};
    char wasbbu = 0;
    if (itm_parse(t, argc, argv, x->flags & (1 | 2 | 4 | TIME_FLAGS_POSITIVE), &ticks, &ms, &unit, bbu, &wasbbu) !=
        ZAM_ERR_NONE)
        return;
    x->ticks = ticks;
    x->ms = ms;
    x->unit = unit;
    if (itm_isunitfixed(unit)) x->flags |= TIME_FLAGS_FIXED;
    else x->flags &= ~TIME_FLAGS_FIXED;
    if (wasbbu) {
        x->flags |= TIME_FLAGS_BBUSOURCE;
        x->bars = bbu[0];
        x->beats = bbu[1];
        x->units = bbu[2];
    } else {
        x->flags &= ~TIME_FLAGS_BBUSOURCE;
    }
    // Only permanent values are rescheduled on a change; others use the new value the next time
    // they are scheduled.
    if (x->flags & TIME_FLAGS_PERMANENT) reschedule(x);
    if (x->msattr) set_ms_attr(x);
}

// Tempo-relative values are converted from ticks on each call, so the result follows the current
// tempo.
double time_getms(t_timeobject *x) {
    if (!x) return 0;
    if (fixed(x)) return x->ms;
    return itm_tickstoms(itm_of(x), x->ticks);
}

double time_getticks(t_timeobject *x) { return x ? x->ticks : 0; }

t_atom_long time_isfixedunit(t_timeobject *x) { return x && fixed(x) ? 1 : 0; }

t_symbol *time_getunit(t_timeobject *x) { return x ? x->unit : nullptr; }

t_itm *time_getitm(t_timeobject *x) { return itm_of(x); }

// Returns the delay from now that brings x onto the grid of q. At position 1000 with a delay and
// grid of 480, the target 1480 is 3.08 grid steps, rounds to 3 and gives 1440, a delay of 440. A
// null x means no delay of its own; without a grid or timeline the plain delay is returned.
double time_calcquantize(t_timeobject *x, t_itm *t, t_timeobject *q) {
    const double d = x ? x->ticks : 0;
    const double qt = q ? q->ticks : 0;
    if (qt == 0 || !t) return d;
    const double p = itm_getticks(t);
    const double r = (p + d) / qt;
    double k = std::trunc(r);
    const double frac = r - k;
    // Normally rounds to the nearest step, but a delay shorter than the grid goes up, or the step
    // could lie behind the present. With no delay at position 1000 and a grid of 480, 2.08 becomes
    // 3, which again gives 440.
    if (frac > 0.49 || (frac > 0 && qt > d)) k += 1;
    const double a = qt * k - (p + d);
    return d + a < 0 ? d - a : d + a;
}

// Starts the value's countdown. Fixed units use the clock and ignore q; tempo-relative ones need
// both an event and a timeline, or nothing happens.
void time_schedule(t_timeobject *x, t_timeobject *q) {
    if (!x) return;
    t_itm *t = itm_of(x);
    if (fixed(x)) {
        if (x->clock) setclock_fdelay(setclock_of(x), x->clock, x->ms);
        return;
    }
    if (!x->event || !t) return;
    // A permanent location is an absolute position on the timeline, so it is set there; other
    // values count from the current position.
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->event, t, nullptr, x->ticks);
    } else if (q) {
        itmclock_delay(x->event, t, nullptr, time_calcquantize(x, t, q), itm_tolong(q->ticks));
    } else {
        itmclock_delay(x->event, t, nullptr, x->ticks, 0);
    }
}

void time_now(t_timeobject *x, t_timeobject *q) {
    if (!x) return;
    t_itm *t = itm_of(x);
    if (fixed(x)) {
        if (x->clock) setclock_fdelay(setclock_of(x), x->clock, 0);
        return;
    }
    if (!x->event || !t) return;
    if ((x->flags & TIME_FLAGS_PERMANENT) && (x->flags & TIME_FLAGS_LOCATION)) {
        itmclock_set(x->event, t, nullptr, 0);
    } else if (q) {
        // The null value makes the delay zero, so the task waits just until the next grid step.
        itmclock_delay(x->event, t, nullptr, time_calcquantize(nullptr, t, q), itm_tolong(q->ticks));
    } else {
        itmclock_delay(x->event, t, nullptr, 0, 0);
    }
}

void time_stop(t_timeobject *x) {
    if (!x) return;
    if (fixed(x)) {
        if (x->clock) setclock_unset(setclock_of(x), x->clock);
    } else if (x->event) {
        itmclock_unset(x->event);
    }
}

// Runs the task at most once per interval. With 100 ms, a call at 1000 runs at once and sets
// nextdue to 1100; one at 1030 arms the clock for 70 ms, and one at 1050 is dropped as pending.
// The postponed run must arrive through time_tick, which clears pending and sets the next due
// time.
void time_schedule_limit(t_timeobject *x, t_timeobject *q) {
    if (!x || x->pending) return;
    t_itm *t = itm_of(x);
    if (fixed(x)) {
        double now = 0;
        object_getftime(x->owner, &now);
        if (now >= x->nextdue) {
            x->nextdue = now + x->ms;
            call_task(x);
        } else if (x->clock) {
            setclock_fdelay(setclock_of(x), x->clock, x->nextdue - now);
            x->pending = 1;
        }
        return;
    }
    if (!t) return;
    const double interval = q ? time_calcquantize(x, t, q) : x->ticks;
    x->quantize = q;
    const double p = itm_getticks(t);
    // The timeline has jumped back, so the old due time would block for too long. With an interval
    // of 480 and nextdue 1440, a jump to 0 is below 960, so the task runs now and is next due at
    // 480.
    if (p < x->nextdue - interval) x->nextdue = p;
    if (p >= x->nextdue) {
        call_task(x);
        x->nextdue = p + interval;
    } else if (x->event) {
        itmclock_delay(x->event, t, nullptr, x->nextdue - p, q ? itm_tolong(q->ticks) : 0);
        x->pending = 1;
    }
}

void time_tick(t_timeobject *x) {
    if (!x) return;
    call_task(x);
    // pending is still set while the task runs a postponed call, so a time_schedule_limit from
    // inside it is dropped. It is cleared afterwards, and nextdue moves on only if the run was a
    // postponed one.
    const bool was = x->pending;
    x->pending = 0;
    if (!was) return;
    if (fixed(x)) {
        double now = 0;
        object_getftime(x->owner, &now);
        x->nextdue = now + x->ms;
    } else if (t_itm *t = itm_of(x)) {
        x->nextdue = itm_getticks(t) + (x->quantize ? time_calcquantize(x, t, x->quantize) : x->ticks);
    }
}

// Names the attribute that mirrors the milliseconds and attaches to the timeline, at most once, so
// that time_notify hears tempo and signature changes. With TIME_FLAGS_LISTENTICKS a value in a
// fixed unit isn't attached. The mirror is filled at once.
void time_listen(t_timeobject *x, t_symbol *msattrname, t_atom_long flags) {
    if (!x) return;
    x->msattr = msattrname;
    t_itm *t = itm_of(x);
    if (t && !x->attached && !((flags & TIME_FLAGS_LISTENTICKS) && fixed(x))) {
        if (object_attach_byptr(x, t) == ZAM_ERR_NONE) x->attached = 1;
    }
    set_ms_attr(x);
}

void time_setclock(t_timeobject *x, t_symbol *name) {
    if (!x) return;
    // The countdown must be cancelled on the setclock it was started with, so this comes before
    // the name changes.
    if (t_object *prev = setclock_of(x))
        if (x->clock) setclock_unset(prev, x->clock);
    x->setclockname = name ? name : S().empty;
}

// Gives the place within the current cycle of x ticks, from 0 up to 1, and the phase gained per
// sample. At position 1200 with a length of 480 the phase is 240 / 480 = 0.5. Fixed units and a
// missing timeline leave the outputs at 0, and a stopped timeline gives slope 0.
void time_getphase(t_timeobject *x, double *phase, double *slope, double *ticks) {
    if (phase) *phase = 0;
    if (slope) *slope = 0;
    if (ticks) *ticks = 0;
    if (!x || fixed(x)) return;
    t_itm *t = itm_of(x);
    if (!t) return;
    const double p = itm_getticks(t);
    if (ticks) *ticks = p;
    if (phase) *phase = x->ticks != 0 ? std::fmod(p, x->ticks) / x->ticks : 0;
    if (slope && itm_getstate(t) && x->ticks != 0) {
        const double samps = itm_tickstosamps(t, x->ticks);
        *slope = samps != 0 ? 1.0 / samps : 0;
    }
}

// Quantize and transport have no effect on fixed units, so their attributes are marked disabled
// for those and enabled otherwise, where the owner has them.
void time_enable_attributes(t_timeobject *x) {
    if (!x) return;
    t_atom a;
    atom_setlong(&a, fixed(x) ? 1 : 0);
    for (t_symbol *name : {S().quantize, S().transport})
        if (object_attr_get(x->owner, name)) object_attr_attr_setvalueof(x->owner, name, S().disabled, 1, &a);
}

// Works out ticks again for values entered as bars, beats and units: a length of one bar goes from
// 1920 ticks in 4/4 to 1440 in 3/4.
void time_updatetimesignature(t_timeobject *x) {
    if (!x || !(x->flags & TIME_FLAGS_BBUSOURCE)) return;
    t_itm *t = itm_of(x);
    if (!t) return;
    const bool rel = x->flags & TIME_FLAGS_LOCATION;
    // A location already behind the timeline keeps its old ticks; lengths have no position to pass
    // and are always converted.
    if (rel && passed_position(x, t)) return;
    itm_barbeatunitstoticks(t, x->bars, x->beats, static_cast<double>(x->units), &x->ticks, rel ? 1 : 0);
    x->ms = itm_tickstoms(t, x->ticks);
    if (fixed(x)) set_ms_attr(x);
    if (x->flags & TIME_FLAGS_PERMANENT) reschedule(x);
}

} // extern "C"
