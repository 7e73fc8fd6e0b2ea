// "setclock": a named, settable time base.  Other objects (and plug-ins,
// and the runtime's tempo-relative time values) schedule their clocks on
// it instead of on the scheduler; its time can follow incoming numbers
// ("pass", "add"), run at a multiple of real time ("mul"), interpolate
// between updates ("interp") or follow an external time ("ext", "smpte").
//
// A clock held by a setclock is marked with it (the clock's state word)
// and waits in the setclock's list, sorted by due time (kept in the
// clock's time field, in the setclock's time).  The lists are changed with
// the clock region held; callbacks run outside it.
//
// The multiplier is kept at 0.001 or more in size, so that the step of
// "mul" mode never divides by zero.
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"
#include "core/runtime/sched_internal.h"

#include <cmath>

using namespace zam_builtin;

namespace {

enum Mode { kNone = 0, kPass = 1, kAdd = 2, kExt = 4, kInterp = 5, kMul = 6, kSmpte = 7 };

struct t_setclock {
    t_object ob;
    t_clock *clock;   // the tick
    t_clock *pending; // held clocks, by due time
    t_symbol *name;
    t_atom_long mode;
    double time;
    double lastupdate;
    double mul;
    double interval;
    double step;
    double rem;
    double acc;
    double lastinc;
    double base;
    t_setclock *schedon; // where the tick is scheduled (null: the scheduler)
    t_setclock *next;    // the process-wide list
    t_setclock *owner;   // the owner of the name when shadowing it
    t_symbol *modesym;
    void *out;
    char listed;
};

t_messlist *s_setclock_class;

t_symbol *clox() {
    static t_symbol *const s = gensym("_clox");
    return s;
}

bool is_setclock(t_object *o) {
    static t_symbol *const s_setclock = gensym("setclock");
    return o && zam_sched::is_object(o) && object_classname(o) == s_setclock;
}

// The external time that "ext" and "smpte" follow: nothing sets it.
double external_time() { return 0; }

// The setclock that handles time messages: the owner when shadowing.
t_setclock *handler(t_setclock *x) { return x->owner ? x->owner : x; }

struct ClockRegion {
    ClockRegion() { critical_enter(g_clock_critical); }
    ~ClockRegion() { critical_exit(g_clock_critical); }
    ClockRegion(const ClockRegion &) = delete;
    ClockRegion &operator=(const ClockRegion &) = delete;
};

// Region held: takes c out of x's list (true when it was there).
bool unlink_pending(t_setclock *x, t_clock *c) {
    for (t_clock **p = &x->pending; *p; p = &(*p)->c_next) {
        if (*p == c) {
            *p = c->c_next;
            c->c_next = nullptr;
            return true;
        }
    }
    return false;
}

void set_step(t_setclock *x) {
    const double i = std::trunc(x->interval * 1000);
    const double m = std::trunc(x->mul * 1000);
    x->step = std::trunc(i / m);
    x->rem = std::fmod(i, m);
    x->acc = 0;
}

void set_mul(t_setclock *x, double m) {
    if (m == 0 || !(m == m)) m = 1;
    if (std::fabs(m) < 0.001) m = m < 0 ? -0.001 : 0.001;
    x->mul = m;
}

void schedule_tick(t_setclock *x, double ms) {
    if (x->schedon) setclock_fdelay(&x->schedon->ob, x->clock, ms);
    else clock_fdelay(x->clock, ms);
}

// Runs every held clock due at or before t, each at its own due time.
void run_due(t_setclock *x, double t) {
    for (;;) {
        t_clock *c;
        {
            ClockRegion r;
            c = x->pending;
            if (!c || std::trunc(c->c_time) > t) return;
            x->pending = c->c_next;
            c->c_next = nullptr;
            zam_sched::set_state(c, CLOCK_STATE_IDLE);
        }
        x->time = c->c_time;
        if (c->c_fn) c->c_fn(c->c_arg);
    }
}

void tick(t_setclock *x) {
    double t = x->time;
    switch (x->mode) {
    case kMul: {
        x->acc += x->rem;
        double extra = 0;
        if (x->acc > 1000) {
            x->acc -= 1000;
            extra = 1;
        }
        t = x->time + x->step + extra;
        break;
    }
    case kInterp:
        x->acc += x->step;
        t = std::fmin(x->base + x->lastinc - 1, x->acc / 1024);
        break;
    case kExt:
    case kSmpte: {
        const double ext = external_time();
        const double diff = ext - x->time;
        if (diff > 500 || diff < -500) {
            ClockRegion r;
            for (t_clock *c = x->pending; c; c = c->c_next) c->c_time = diff;
        }
        t = ext;
        break;
    }
    default:
        break;
    }
    run_due(x, t);
    x->time = std::trunc(t);
    if (x->mode > kAdd) schedule_tick(x, std::trunc(x->interval));
}

void setclock_tick(t_setclock *x) { tick(x); }

void interp_update(t_setclock *x, double f) {
    x->time = x->base + x->lastinc - 1;
    run_due(x, x->time);
    x->time += 1;
    x->lastinc = f;
    const double now = zam_clock_gettime();
    double dt = now - x->lastupdate;
    if (!(dt > 0)) dt = 1;
    x->step = f * x->interval * 1024 / dt;
    x->acc = 1024 * x->time;
    x->lastupdate = now;
    x->base = x->time;
    schedule_tick(x, 0);
}

void setclock_float(t_setclock *x, double f) {
    t_setclock *h = handler(x);
    switch (h->mode) {
    case kPass:
        h->time = f;
        tick(h);
        break;
    case kAdd:
        h->time += f;
        tick(h);
        break;
    case kMul:
        if (f != 0) {
            set_mul(h, f);
            set_step(h);
            clock_unset(h->clock);
            tick(h);
        }
        break;
    case kInterp:
        interp_update(h, f);
        break;
    default:
        break;
    }
}

void setclock_int(t_setclock *x, t_atom_long n) { setclock_float(x, static_cast<double>(n)); }

void setclock_set(t_setclock *x, double f) {
    t_setclock *h = handler(x);
    if (h->mode == kPass || h->mode == kAdd) h->time = f;
    else h->time += f;
    tick(h);
}

void setclock_ft1(t_setclock *x, double f) {
    t_setclock *h = handler(x);
    h->interval = f < 0.001 ? 0.001 : f > 50000 ? 50000 : f;
    if (h->mode == kMul) set_step(h);
}

void setclock_bang(t_setclock *x) {
    t_setclock *h = handler(x);
    if (h->mode == kNone) return;
    outlet_float(x->out, setclock_fgettime(&h->ob));
}

void setclock_clock(t_setclock *x, t_symbol *s) {
    t_setclock *h = handler(x);
    t_setclock *on = nullptr;
    if (s && *s->s_name) {
        t_object *o = s->s_thing;
        if (!is_setclock(o) || reinterpret_cast<t_setclock *>(o) == h) {
            object_error(&x->ob, "%s not a setclock", s->s_name);
            return;
        }
        on = reinterpret_cast<t_setclock *>(o);
    }
    clock_unset(h->clock);
    h->schedon = on;
    if (h->mode > kAdd) schedule_tick(h, std::trunc(h->interval));
}

void setclock_reset(t_setclock *x, double f) {
    t_setclock *h = handler(x);
    if (h->mode != kInterp) return;
    h->acc = 1024 * f;
    h->base = h->time = h->lastupdate = f;
}

void setclock_dblclick(t_setclock *x) {
    t_setclock *h = handler(x);
    object_post(&x->ob, "setclock %s at %.4f:", h->name->s_name, h->time);
    if (!h->schedon) object_post(&x->ob, "system clock");
    // Copies are taken under the region and posted after it.
    struct Row {
        double due;
        t_symbol *owner;
    };
    Row rows[64];
    long n = 0;
    {
        ClockRegion r;
        for (t_clock *c = h->pending; c && n < 64; c = c->c_next) {
            auto *o = static_cast<t_object *>(c->c_arg);
            rows[n++] = {c->c_time, o && zam_sched::is_object(o) ? object_classname(o) : gensym("?")};
        }
    }
    for (long i = 0; i < n; i++)
        object_post(&x->ob, " %ld time %.4f owner %s", i + 1, rows[i].due, rows[i].owner->s_name);
}

void setclock_assist(t_setclock *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, index == 0 ? " Time Values or Adjustments" : " Time Update Interval");
    else assist(dst, " Current Time of Clock (bang Message)");
}

t_atom_long mode_of(t_symbol *s) {
    if (!s || !*s->s_name || s == gensym("pass")) return kPass;
    if (s == gensym("add")) return kAdd;
    if (s == gensym("ext")) return kExt;
    if (s == gensym("interp")) return kInterp;
    if (s == gensym("mul")) return kMul;
    if (s == gensym("smpte")) return kSmpte;
    error("setclock: no mode %s", s->s_name);
    return kNone;
}

// Becomes the owner of its name and starts ticking in the modes that tick.
void setclock_own(t_setclock *x) {
    x->owner = nullptr;
    if (!x->clock) x->clock = clock_new(x, as_method(setclock_tick));
    x->name->s_thing = &x->ob;
    if (x->mode == kMul) {
        x->time = x->lastupdate = zam_clock_gettime();
        set_step(x);
        tick(x);
    } else if (x->mode == kExt || x->mode == kSmpte) {
        x->time = 0;
        tick(x);
    }
}

void setclock_free(t_setclock *x) {
    {
        ClockRegion r;
        for (t_clock *c = x->pending; c;) {
            t_clock *next = c->c_next;
            c->c_next = nullptr;
            zam_sched::set_state(c, CLOCK_STATE_IDLE);
            c = next;
        }
        x->pending = nullptr;
    }
    if (x->clock) {
        clock_unset(x->clock);
        clock_free(x->clock);
        x->clock = nullptr;
    }
    if (!x->listed) return;
    // Leave the list; the first shadow takes the name over.
    auto **p = reinterpret_cast<t_setclock **>(&clox()->s_thing);
    while (*p && *p != x) p = &(*p)->next;
    if (*p) *p = x->next;
    const bool owned = !x->owner && x->name->s_thing == &x->ob;
    if (!owned) return;
    t_setclock *heir = nullptr;
    for (t_setclock *s = reinterpret_cast<t_setclock *>(clox()->s_thing); s; s = s->next) {
        if (s->owner != x) continue;
        if (!heir) {
            heir = s;
            setclock_own(s);
        } else {
            s->owner = heir;
        }
    }
    if (!heir) x->name->s_thing = nullptr;
    // Clocks that other setclocks scheduled their ticks on this one go back
    // to the scheduler.
    for (t_setclock *s = reinterpret_cast<t_setclock *>(clox()->s_thing); s; s = s->next)
        if (s->schedon == x) s->schedon = nullptr;
}

void c_setclock() {
    c_new(gensym("setclock"), as_method(setclock_free), sizeof(t_setclock), 0, 0);
    c_addmess(as_method(setclock_int), ps_int, A_LONG, 0);
    c_addmess(as_method(setclock_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(setclock_set), ps_set, A_FLOAT, 0);
    c_addmess(as_method(setclock_ft1), ps_ft1, A_FLOAT, 0);
    c_addmess(as_method(setclock_bang), ps_bang, 0);
    c_addmess(as_method(setclock_clock), gensym("clock"), A_DEFSYM, 0);
    c_addmess(as_method(setclock_reset), gensym("reset"), A_DEFFLOAT, 0);
    c_addmess(as_method(setclock_dblclick), ps_dblclick, A_CANT, 0);
    c_addmess(as_method(setclock_assist), ps_assist, A_CANT, 0);
}

t_setclock *as_setclock(t_object *o) { return is_setclock(o) ? reinterpret_cast<t_setclock *>(o) : nullptr; }

} // namespace

extern "C" {

void *setclock_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) {
        object_error(box_being_made(), "setclock: bad arguments");
        return nullptr;
    }
    auto *x = static_cast<t_setclock *>(box_obj_new(&s_setclock_class, as_method(c_setclock)));
    if (!x) return nullptr;
    x->name = argv[0].a_w.w_sym;
    x->modesym = argc > 1 && argv[1].a_type == A_SYM ? argv[1].a_w.w_sym : nullptr;
    x->mode = mode_of(x->modesym);
    x->clock = nullptr;
    x->pending = nullptr;
    x->time = x->lastupdate = x->step = x->rem = x->acc = x->lastinc = x->base = 0;
    x->mul = 1;
    if (argc > 2 && (argv[2].a_type == A_FLOAT || argv[2].a_type == A_LONG)) set_mul(x, atom_getfloat(argv + 2));
    x->interval = 5;
    x->schedon = nullptr;
    x->owner = nullptr;
    x->listed = 0;
    floatin(x, 1);
    x->out = c_outlet_new(x, ps_float);
    t_object *bound = x->name->s_thing;
    if (bound && !is_setclock(bound)) {
        object_error(&x->ob, "%s in use", x->name->s_name);
        return x; // inactive: neither set up nor listed
    }
    if (bound) x->owner = reinterpret_cast<t_setclock *>(bound);
    else setclock_own(x);
    x->next = reinterpret_cast<t_setclock *>(clox()->s_thing);
    clox()->s_thing = &x->ob;
    x->listed = 1;
    return x;
}

void setclock_fdelay(t_object *setclock, t_clock *c, double ms) {
    if (!c) return;
    t_setclock *x = as_setclock(setclock);
    if (!x) {
        clock_fdelay(c, ms);
        return;
    }
    // Off whatever holds it first.
    const t_ptr_int holder = zam_sched::state_of(c);
    if (holder > 0) setclock_unset(reinterpret_cast<t_object *>(holder), c);
    else if (holder == CLOCK_STATE_QUEUED) clock_unset(c);
    ClockRegion r;
    c->c_time = x->time + ms;
    t_clock **p = &x->pending;
    while (*p && (*p)->c_time <= c->c_time) p = &(*p)->c_next;
    c->c_next = *p;
    *p = c;
    zam_sched::set_state(c, reinterpret_cast<t_ptr_int>(x));
}

void setclock_delay(t_object *setclock, t_clock *c, t_atom_long ms) {
    setclock_fdelay(setclock, c, static_cast<double>(ms));
}

void setclock_unset(t_object *setclock, t_clock *c) {
    if (!c) return;
    t_setclock *x = as_setclock(setclock);
    const t_ptr_int holder = zam_sched::state_of(c);
    if (x && holder == reinterpret_cast<t_ptr_int>(x)) {
        ClockRegion r;
        unlink_pending(x, c);
        zam_sched::set_state(c, CLOCK_STATE_IDLE);
        return;
    }
    if (holder == CLOCK_STATE_QUEUED) clock_unset(c);
    else if (holder > 0 && !x) {
        // Held by a setclock that is not the one named: leave it there.
    }
}

double setclock_fgettime(t_object *setclock) {
    t_setclock *x = as_setclock(setclock);
    if (!x) return zam_clock_gettime();
    t_setclock *h = handler(x);
    switch (h->mode) {
    case kPass:
    case kAdd:
    case kMul: return h->time;
    case kExt:
    case kSmpte: return external_time();
    default: return zam_clock_gettime();
    }
}

void setclock_getftime(t_object *setclock, double *ms) {
    if (ms) *ms = setclock_fgettime(setclock);
}

t_atom_long setclock_gettime(t_object *setclock) { return trunc_long(setclock_fgettime(setclock)); }

} // extern "C"
