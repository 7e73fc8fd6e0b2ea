// Ramps, speed limit and output of a parameter: the host's automation and
// modulation targets ramp in closed form from the elapsed time, a tick
// combines the two by the modulation mode and outputs the result as the
// linear value, at most once per speed-limit period and, when asked, on the
// main thread.  The box's own changes become the automation value and are
// reported to the host.
//
// A tick holds the record's region: host threads, the scheduler's clock, the
// main thread's deferral and the box side all tick one record, and the ramp
// fields are read and written as a whole.  The region is the one the value's
// push into the box already holds (it is recursive), and a tick allocates
// nothing.
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"

using namespace zam_param;

namespace {

struct Region {
    explicit Region(t_param_object *x) : r(x->region) { critical_enter(r); }
    ~Region() { critical_exit(r); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    t_critical r;
};

// Advances one ramp to now; true when it moved.
bool advance(double &value, double &step, double &time, double &remaining, double now) {
    if (step == 0) return false;
    const double elapsed = now - time;
    const double d = elapsed > 0 ? (elapsed < remaining ? elapsed : remaining) : 0;
    value += d == 0 ? step : step * d;
    remaining -= d;
    time = now;
    if (remaining <= 0) step = 0;
    return true;
}

double combine(const t_param_object *x) {
    const double a = x->parameter_automation_value, m = x->parameter_modulation_value;
    const double lo = x->parameter_lmin, hi = x->parameter_lmax;
    double o;
    switch (x->parameter_modmode) {
    case PARAM_MOD_UNIPOLAR: return a * (0.5 + 0.5 * m) + lo * (0.5 - 0.5 * m);
    case PARAM_MOD_BIPOLAR: o = a + m * (a <= (lo + hi) / 2 ? a - lo : hi - a); break;
    case PARAM_MOD_ADDITIVE: o = a + m * (hi - lo) / 2; break;
    case PARAM_MOD_ABSOLUTE: o = a + m; break;
    default: return a;
    }
    if (!(o == o) || o <= lo) return lo;
    if (o >= hi) return hi;
    return o;
}

double now_of(t_param_object *x) {
    double now = 0;
    object_getftime(&x->ob, &now);
    return now;
}

} // namespace

extern "C" {

t_zam_err param_object_tick(t_param_object *x, double now, char force) {
    if (!x) return ZAM_ERR_NONE;
    Region g(x);
    if (x->speedlim_pending) {
        if (x->speedlim_clock) clock_unset(x->speedlim_clock);
        x->speedlim_pending = 0;
    }
    bool changed = advance(x->parameter_automation_value, x->automation_step, x->automation_time,
                           x->automation_remaining, now);
    changed = advance(x->parameter_modulation_value, x->modulation_step, x->modulation_time,
                      x->modulation_remaining, now) ||
              changed;
    if (!changed && !force) return ZAM_ERR_NONE;
    if (!x->no_notify) {
        const double since = now - x->last_output_time;
        if (x->parameter_speedlim > since) {
            if (x->speedlim_clock) {
                clock_fdelay(x->speedlim_clock, x->parameter_speedlim - since);
                x->speedlim_pending = 1;
            }
            return ZAM_ERR_NONE;
        }
        if (x->parameter_defer && !systhread_ismainthread()) {
            if (x->defer_qelem) qelem_set(x->defer_qelem);
            return ZAM_ERR_NONE;
        }
    }
    x->last_output_time = now;
    const double o = combine(x);
    x->no_report_count.fetch_add(1);
    setlval_in_region(x, o);
    x->no_report_count.fetch_sub(1);
    return ZAM_ERR_NONE;
}

void param_object_deferq(t_param_object *x) {
    if (x) param_object_tick(x, now_of(x), 1);
}

void param_object_slclock(t_param_object *x) {
    if (!x) return;
    if (x->parameter_defer) {
        if (x->defer_qelem) qelem_set(x->defer_qelem);
    } else {
        param_object_deferq(x);
    }
}

void *param_object_automate(t_param_object *x, void *event) {
    if (!x || x->autoclient_count <= 0) return nullptr;
    object_notify(x, gensym("param_automate"), event);
    return nullptr;
}

void *param_object_modulate(t_param_object *x, void *event) {
    if (!x || x->autoclient_count <= 0) return nullptr;
    object_notify(x, gensym("param_modulate"), event);
    return nullptr;
}

t_zam_err param_object_set_automation_value(t_param_object *x, double v) {
    if (!x || !x->owner) return ZAM_ERR_NONE;
    auto *hub = reinterpret_cast<t_param_hub *>(object_parameter_get_hub(x->owner));
    if (!hub) {
        // Outside a device the value still reaches the box.
        Region g(x);
        x->parameter_automation_value = param_object_clip_and_step(x, v);
        x->automation_step = 0;
        x->automation_remaining = 0;
        x->no_report_count.fetch_add(1);
        param_object_parameter_setlval(x, x->parameter_automation_value);
        x->no_report_count.fetch_sub(1);
        return ZAM_ERR_NONE;
    }
    if (param_hub_is_restoring(hub) && !x->restored && x->parameter_invisible != PARAM_VISIBILITY_HIDDEN)
        return ZAM_ERR_NONE;
    const double c = param_object_clip_and_step(x, v);
    const double now = now_of(x);
    if (x->parameter_index >= 0) {
        param_hub_set_automation_value(hub, x->parameter_index, c, now, 0, 0);
        param_object_tick(x, now, 0);
    } else {
        {
            Region g(x);
            x->parameter_automation_value = c;
            x->automation_step = 0;
            x->automation_remaining = 0;
        }
        param_object_tick(x, now, 1);
    }
    param_hub_create_param_automation(hub, x);
    return ZAM_ERR_NONE;
}

} // extern "C"
