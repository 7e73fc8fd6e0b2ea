// The hub's host interface: the counts, names, types, ranges, defaults and
// display texts the host reads by index, the automation and modulation
// values it sends with their ramps, its tick, and the report of a user's
// change into the host's parameter buffer.
//
// The index-based calls may come from host threads while the main thread
// swaps a new numbering in: each call counts itself in the hub's readers
// around its use of the current set, and a swap frees the set it replaced
// only once no reader is inside (later on the main thread when one is).
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"

#include "zam/zam_jpatcher_script.h"

#include <cstring>

using namespace zam_param;

namespace {

// A host call's hold on the current set.
struct Reading {
    // The count goes up before the pointer is read. In the other order a swap could replace the
    // set, find no reader and free it between the two steps, leaving this call with a freed set.
    explicit Reading(t_param_hub *h) : hub(h) {
        hub->readers.fetch_add(1);
        set = hub->current.load();
    }
    // Gives the hold back on whichever return path the call takes. Pointers reached through set
    // must not be used after this point.
    ~Reading() { hub->readers.fetch_sub(1); }
    // A copy would lower the count a second time for one increment, so the count could read 0
    // while a call is still inside the set.
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;
    // The parameter numbered index, or null.
    t_param_object *at(t_atom_long index) const {
        // A set never gathered has index_count -1, so even index 0 fails the last test (0 >= -1).
        // A slot within range may still be null, which is why callers test the result.
        if (index < 0 || !set || !set->index || index >= set->index_count) return nullptr;
        return set->index[index];
    }
    t_param_hub *hub;
    t_param_hub_objectdata *set;
};

void free_retired(t_param_hub *hub, t_symbol *, short, t_atom *);

// Builds a fresh numbering and makes it current. A pointer loaded from hub->current before this
// call belongs to the replaced set, so callers load it again afterwards.
void gather_and_swap(t_param_hub *hub) {
    param_hub_gather(hub, 0);
    param_hub_swap_data(hub);
}

t_zam_err set_sr(t_param_hub *hub, double rate) {
    hub->sr = static_cast<float>(rate);
    // Ramps arrive in samples and run in milliseconds. At 48000 this gives 1 / 48, about 0.0208
    // ms, so a ramp of 480 samples lasts 10 ms. A rate of 0 or less gives 0, and then ramps of any
    // length collapse to an immediate change in start_ramp.
    hub->ms_per_sample = rate > 0 ? 1.0 / (rate / 1000.0) : 0;
    return ZAM_ERR_NONE;
}

t_zam_err get_param_count(t_param_hub *hub, t_atom_long *count) {
    if (!count) return ZAM_ERR_GENERIC;
    // Counting before any numbering numbers the parameters first.
    t_param_hub_objectdata *cur = hub->current.load();
    if (!cur || cur->index_count < 0) gather_and_swap(hub);
    // The swap stored another set, so the pointer from before is stale. A count that is still -1
    // is reported as 0.
    cur = hub->current.load();
    *count = cur && cur->index_count > 0 ? cur->index_count : 0;
    return ZAM_ERR_NONE;
}

// Serves both the long and the short name. The host gets a pointer to the symbol's own text, not a
// copy, so it must not free or change it. On a bad index or a missing name *name stays null.
t_zam_err name_of(t_param_hub *hub, t_atom_long index, char **name, bool shortname) {
    if (!name) return ZAM_ERR_GENERIC;
    *name = nullptr;
    Reading r(hub);
    t_param_object *p = r.at(index);
    t_symbol *s = p ? (shortname ? p->parameter_shortname : p->parameter_longname) : nullptr;
    if (!s) return ZAM_ERR_GENERIC;
    *name = s->s_name;
    return ZAM_ERR_NONE;
}
t_zam_err get_param_name(t_param_hub *hub, t_atom_long index, char **name) { return name_of(hub, index, name, false); }
t_zam_err get_param_shortname(t_param_hub *hub, t_atom_long index, char **name) {
    return name_of(hub, index, name, true);
}

t_zam_err get_param_type(t_param_hub *hub, t_atom_long index, int *type) {
    if (!type) return ZAM_ERR_GENERIC;
    *type = -1;
    // The answer is already -1 here, so a caller that ignores the error code still sees an
    // impossible type.
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    *type = static_cast<int>(p->parameter_type);
    return ZAM_ERR_NONE;
}

t_zam_err get_param_value_range(t_param_hub *hub, t_atom_long index, float *lo, float *hi) {
    if (!lo || !hi) return ZAM_ERR_GENERIC;
    *lo = *hi = 0;
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    *lo = static_cast<float>(param_object_parameter_do_mmin_get(p));
    *hi = static_cast<float>(param_object_parameter_do_mmax_get(p));
    return ZAM_ERR_NONE;
}

t_zam_err get_param_modmode(t_param_hub *hub, t_atom_long index, int *mode) {
    if (!mode) return ZAM_ERR_GENERIC;
    *mode = 0;
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    // Float parameters report their stored mode. Integer ones report absolute mode or 0, whatever
    // else is stored, and the remaining types keep the 0 set above.
    if (p->parameter_type == PARAM_TYPE_FLOAT)
        *mode = static_cast<int>(p->parameter_modmode);
    else if (p->parameter_type == PARAM_TYPE_INT)
        *mode = p->parameter_modmode == PARAM_MOD_ABSOLUTE ? PARAM_MOD_ABSOLUTE : 0;
    return ZAM_ERR_NONE;
}

t_zam_err get_param_modrange(t_param_hub *hub, t_atom_long index, float *lo, float *hi) {
    if (!lo || !hi) return ZAM_ERR_GENERIC;
    *lo = *hi = 0;
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    *lo = static_cast<float>(p->parameter_modmin);
    *hi = static_cast<float>(p->parameter_modmax);
    return ZAM_ERR_NONE;
}

t_zam_err get_param_default(t_param_hub *hub, t_atom_long index, float *value, int *has_default) {
    if (!value || !has_default) return ZAM_ERR_GENERIC;
    *value = 0;
    *has_default = 0;
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    if (p->parameter_initial_enable && p->parameter_initial) atomarray_getatoms(p->parameter_initial, &n, &av);
    if (p->parameter_initial_enable) {
        *has_default = 1;
        // An enabled initial value with no atoms counts as 0.0. The initial value is held in real
        // units and goes through param_object_real2linear, while the fallback below hands out
        // parameter_lval without conversion.
        const double first = n > 0 ? static_cast<double>(atom_getfloat(av)) : 0.0;
        *value = static_cast<float>(param_object_real2linear(p, first));
    } else {
        *has_default = 1;
        *value = static_cast<float>(p->parameter_lval);
    }
    return ZAM_ERR_NONE;
}

t_zam_err get_param_value_string(t_param_hub *hub, t_atom_long index, double value, char **text) {
    // A static empty string lets the host read *text even after an error or for a parameter
    // without an owner, where the call still returns ZAM_ERR_NONE.
    static char empty[1] = {0};
    if (!text) return ZAM_ERR_GENERIC;
    *text = empty;
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_GENERIC;
    if (p->owner) *text = param_object_parameter_string_get(p, value, nullptr);
    return ZAM_ERR_NONE;
}

t_zam_err get_param_value(t_param_hub *hub, t_atom_long index, float *value) {
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p || !value) return ZAM_ERR_GENERIC;
    // Without an owner the call succeeds but leaves *value as the caller set it, so the caller
    // should give it a starting value.
    if (p->owner) *value = static_cast<float>(p->parameter_automation_value);
    return ZAM_ERR_NONE;
}

void *get_named_parameter(t_param_hub *hub, t_symbol *name, t_object **param) {
    if (!param) return nullptr;
    *param = nullptr;
    Reading r(hub);
    // Names are compared as symbol addresses, not as text, so name must come from gensym. The
    // search ends at the first match, and the answer goes out through param.
    for (t_atom_long i = 0; r.set && r.set->index && i < r.set->index_count; ++i)
        if (r.set->index[i] && r.set->index[i]->parameter_longname == name) {
            *param = &r.set->index[i]->ob;
            break;
        }
    return nullptr;
}

t_zam_err param_automation_state(t_param_hub *hub, t_atom_long index, t_atom_long bits, t_atom_long on) {
    Reading r(hub);
    if (t_param_object *p = r.at(index)) {
        // Changes just the given bits and keeps the others: state 1 with bits 2 becomes 3 when on
        // is set, and 3 goes back to 1 when it is 0.
        const t_atom_long s = on ? (p->parameter_automation_state | bits) : (p->parameter_automation_state & ~bits);
        object_attr_setlong(p, syms().parameter_automation_state, s);
    }
    return ZAM_ERR_NONE;
}

t_zam_err assignment_changed(t_param_hub *hub, t_atom_long index, t_atom_long kind, char *text) {
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_NONE;
    // Null text clears the assignment by storing the empty symbol.
    t_symbol *s = text ? gensym(text) : syms().empty;
    // Kinds 1, 2 and 3 select the MIDI, key and macro text. Another kind changes nothing and is
    // not reported as an error.
    if (kind == 1) object_attr_setsym(p, syms().parameter_assignment_text_midi, s);
    if (kind == 2) object_attr_setsym(p, syms().parameter_assignment_text_key, s);
    if (kind == 3) object_attr_setsym(p, syms().parameter_assignment_text_macro, s);
    return ZAM_ERR_NONE;
}

// Starts a ramp of one of the record's two values towards target.
void start_ramp(t_param_hub *hub, t_param_object *p, bool automation, double target, double ramp) {
    double now = 0;
    object_getftime(&p->ob, &now);
    double ms = 0;
    {
        // Step, remaining time and start time describe one ramp together. Writing them inside the
        // region keeps other code that enters it from seeing a mix of the old and the new ramp.
        critical_enter(p->region);
        // The references pick the automation or the modulation fields once, so the arithmetic
        // below is shared and the two ramps stay independent.
        double &value = automation ? p->parameter_automation_value : p->parameter_modulation_value;
        double &step = automation ? p->automation_step : p->modulation_step;
        double &time = automation ? p->automation_time : p->modulation_time;
        double &remaining = automation ? p->automation_remaining : p->modulation_remaining;
        ms = ramp * hub->ms_per_sample;
        const double diff = target - value;
        // The step is the change per millisecond: from 0.2 to 0.8 over 10 ms it is 0.06. With no
        // duration it is the whole difference, which also avoids dividing by 0.
        step = diff == 0 ? 0 : (ms != 0 ? diff / ms : diff);
        remaining = ms;
        time = now;
        critical_exit(p->region);
    }
    // A change without duration is ticked at once, after the region has been left. A longer ramp
    // waits for hub_tick to advance it.
    if (ms == 0) param_object_tick(p, now, 0);
}

t_zam_err set_value(t_param_hub *hub, t_atom_long index, double value, double time, double ramp, double extra,
                    bool automation) {
    Reading r(hub);
    t_param_object *p = r.at(index);
    if (!p) return ZAM_ERR_NONE;
    if (automation) {
        // Automation values are clipped and stepped before they are stored or sent; modulation
        // values are passed on as they came.
        value = param_object_clip_and_step(p, value);
        // While a restore collects values, nothing is applied here. The value is parked under the
        // long name as a one-atom array, the form that param_hub_endrestore reads back.
        if (hub->restore_table) {
            t_atom a;
            atom_setfloat(&a, static_cast<t_atom_float>(value));
            if (t_atomarray *one = atomarray_new(1, &a))
                hashtab_store(reinterpret_cast<t_hashtab *>(hub->restore_table), p->parameter_longname, one);
            return ZAM_ERR_NONE;
        }
    } else if (hub->restore_table) {
        // Modulation is not part of the saved state, so it is dropped while a restore is
        // collecting.
        return ZAM_ERR_NONE;
    }
    start_ramp(hub, p, automation, value, ramp);
    t_paramevent e;
    // The event carries the host's own time and the ramp in samples, whereas start_ramp works with
    // the parameter's clock and milliseconds.
    e.time = time;
    e.index = index;
    e.value = static_cast<float>(value);
    e.ramp = ramp;
    e.extra = extra;
    if (automation)
        param_object_automate(p, &e);
    else
        param_object_modulate(p, &e);
    return ZAM_ERR_NONE;
}

t_zam_err get_remote_count(t_param_hub *hub, t_atom_long *count) {
    if (!count) return ZAM_ERR_GENERIC;
    t_param_hub_objectdata *cur = hub->current.load();
    // The -1 mark starts a numbering here. A device with no remotes has count 0 and is not
    // gathered again on each call.
    if (!cur || cur->remote_count < 0) gather_and_swap(hub);
    cur = hub->current.load();
    *count = cur && cur->remote_count > 0 ? cur->remote_count : 0;
    return ZAM_ERR_NONE;
}

t_zam_err get_remote_index(t_param_hub *hub, t_symbol *boxpath, t_atom_long *index) {
    if (!index) return ZAM_ERR_GENERIC;
    *index = -1;
    // The path is resolved before the reader count is taken, so that lookup does not hold up the
    // freeing of a replaced set. An unknown path leaves *index at -1 and still returns
    // ZAM_ERR_NONE.
    t_object *o = hub->owner && boxpath ? jpatcher_resolveobj_boxpath(hub->owner, boxpath) : nullptr;
    Reading r(hub);
    for (t_atom_long i = 0; o && r.set && r.set->remotes && i < r.set->remote_count; ++i)
        if (r.set->remotes[i] == o) {
            *index = i;
            break;
        }
    return ZAM_ERR_NONE;
}

t_zam_err hub_tick(t_param_hub *hub) {
    Reading r(hub);
    if (!r.set) return ZAM_ERR_NONE;
    double t = 0;
    for (t_atom_long i = 0; r.set->index && i < r.set->index_count; ++i) {
        t_param_object *p = r.set->index[i];
        if (!p) continue;
        // The clock is read from the first parameter present and reused for the rest, so the ramps
        // in this pass advance to the same moment.
        if (t == 0) object_getftime(&p->ob, &t);
        param_object_tick(p, t, 0);
    }
    return ZAM_ERR_NONE;
}

void free_retired(t_param_hub *hub, t_symbol *, short, t_atom *) {
    t_param_hub_objectdata *old = hub->retired.load();
    if (!old) return;
    // A host call is still inside, so the function queues itself again instead of waiting. Two
    // queued calls may meet one set: the first frees it and the second finds null and returns.
    if (hub->readers.load() != 0) {
        defer_low(hub, as_method(free_retired), nullptr, 0, nullptr);
        return;
    }
    // The slot is cleared before the set is freed, so a later queued call does not find the freed
    // pointer.
    hub->retired.store(nullptr);
    param_hub_free_set(hub, old);
}

} // namespace

namespace zam_param {

void param_hub_addmethods(t_class *c) {
    // A_CANT methods get their C arguments unchecked, so each signature must match exactly what
    // the sender of the message passes.
    class_addmethod(c, as_method(set_sr), "setsr", A_CANT, 0);
    class_addmethod(c, as_method(get_param_count), "getparamcount", A_CANT, 0);
    class_addmethod(c, as_method(get_param_name), "getparamname", A_CANT, 0);
    class_addmethod(c, as_method(get_param_shortname), "getparamshortname", A_CANT, 0);
    class_addmethod(c, as_method(get_param_type), "getparamtype", A_CANT, 0);
    class_addmethod(c, as_method(get_param_value_range), "getparamvaluerange", A_CANT, 0);
    class_addmethod(c, as_method(get_param_modmode), "getparammodmode", A_CANT, 0);
    class_addmethod(c, as_method(get_param_modrange), "getparammodrange", A_CANT, 0);
    class_addmethod(c, as_method(get_param_default), "getparamdefault", A_CANT, 0);
    class_addmethod(c, as_method(get_param_value_string), "getparamvaluestring", A_CANT, 0);
    class_addmethod(c, as_method(param_automation_state), "paramautomationstate", A_CANT, 0);
    class_addmethod(c, as_method(assignment_changed), "assignment_changed", A_CANT, 0);
    class_addmethod(c, as_method(get_param_value), "getparamvalue", A_CANT, 0);
    class_addmethod(c, as_method(get_named_parameter), "getnamedparameter", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_set_automation_value), "setautomationvalue", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_set_modulation_value), "setmodulationvalue", A_CANT, 0);
    class_addmethod(c, as_method(hub_tick), "tick", A_CANT, 0);
    class_addmethod(c, as_method(get_remote_count), "getremotecount", A_CANT, 0);
    class_addmethod(c, as_method(get_remote_index), "getremoteindex", A_CANT, 0);
}

void param_hub_retire(t_param_hub *hub, t_param_hub_objectdata *old) {
    if (!old) return;
    t_param_hub_objectdata *before = hub->retired.exchange(old);
    if (before && before != old) param_hub_free_set(hub, before);
    // The swap must have stored the new current set before it calls this. A reader that enters
    // after the test then loads the new set, so with a count of 0 the old one can go at once.
    if (hub->readers.load() == 0) {
        hub->retired.store(nullptr);
        param_hub_free_set(hub, old);
        return;
    }
    defer_low(hub, as_method(free_retired), nullptr, 0, nullptr);
}

} // namespace zam_param

extern "C" {

t_atom_long param_hub_is_restoring(t_param_hub *hub) {
    // Two fields mark one restore: restore_table while values are collected, inrestore_table while
    // param_hub_endrestore applies them. Both phases count as restoring.
    return hub && (hub->restore_table || hub->inrestore_table) ? 1 : 0;
}

t_zam_err param_hub_set_automation_value(t_param_hub *hub, t_atom_long index, double value, double time,
                                         double ramp, double extra) {
    return hub ? set_value(hub, index, value, time, ramp, extra, true) : ZAM_ERR_NONE;
}

t_zam_err param_hub_set_modulation_value(t_param_hub *hub, t_atom_long index, double value, double time,
                                         double ramp, double extra) {
    return hub ? set_value(hub, index, value, time, ramp, extra, false) : ZAM_ERR_NONE;
}

t_zam_err param_hub_create_param_automation(t_param_hub *hub, t_param_object *p) {
    if (!hub || !p) return ZAM_ERR_GENERIC;
    const t_atom_long i = p->parameter_index;
    {
        // The hold covers just the range check and ends before the messages to the host, so host
        // code run by them does not keep a replaced set alive.
        Reading r(hub);
        if (i < 0 || !r.set || !r.set->index || i >= r.set->index_count || !hub->host_interface)
            return ZAM_ERR_GENERIC;
    }
    t_paramevent e;
    e.index = i;
    e.value = static_cast<float>(p->parameter_automation_value);
    e.ramp = 0;
    e.extra = 0;
    e.time = 0;
    auto *buffer = static_cast<t_object *>(object_method(hub->host_interface, gensym("automationoutput")));
    if (!buffer) return ZAM_ERR_GENERIC;
    // The audio buffer fills in the time of the event. Without one the time stays at the 0 set
    // above and the event is still written.
    if (auto *audio = static_cast<t_object *>(object_method(hub->host_interface, gensym("audiobuffer"))))
        object_method(audio, gensym("server_gettimestamp"), &e.time);
    // A result of 0 means that the buffer took nothing; the change is then dropped with a console
    // message and not retried.
    if (!object_method(buffer, gensym("write"), static_cast<t_ptr_int>(1), static_cast<t_ptr_int>(1), &e)) {
        cpost("create_param_automation: parambuffer is full!\n");
        return ZAM_ERR_GENERIC;
    }
    return ZAM_ERR_NONE;
}

} // extern "C"
