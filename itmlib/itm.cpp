// Timelines: tempo-relative time in ticks, the clock sources that drive
// them, and the events they run at tick positions.
#include "itmlib/itm_internal.h"

#include "zam/zam.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

struct Syms {
    t_symbol *empty, *deflt, *master, *internal, *nobox, *tempo, *timesigchanged, *updatestate, *seek, *defaultword,
        *plugsync;
};
// The symbols are made on first use rather than at load time, and are then compared by pointer.
const Syms &S() {
    static const Syms s = {gensym(""),           gensym("<default>"),   gensym("__masterclock__"),
                           gensym("internal"),   gensym("nobox"),       gensym("tempo"),
                           gensym("timesigchanged"), gensym("updatestate"), gensym("seek"),
                           gensym("default"),    gensym("##plugsync_host##")};
    return s;
}

// Ticks per quarter note. The tempo arithmetic and the beat lengths derive from it.
double g_resolution = 480.0;
t_class *s_itm_class = nullptr;
t_class *s_event_class = nullptr;
t_class *s_source_class = nullptr;
// The table does not own the timelines. Others of the same name are reached through the samename
// list that they share with the first.
t_hashtab *s_timelines = nullptr; // name -> first timeline of that name
t_hashtab *s_sources = nullptr;   // name -> clock source
t_symbol *s_default_source = nullptr;
t_itm *s_global = nullptr;

// A missing source counts as internal, so code that has found this false may use t->source without
// a null check.
bool internal_source(const t_itm *t) { return !t->source || t->source->cs_name == S().internal; }

// Time in milliseconds on the timeline's own scheduler. syncms is taken from the same clock, so
// the two can be subtracted.
double now_of(const t_itm *t) {
    double now = 0;
    scheduler_gettime(t->sched, &now);
    return now;
}

// ---- The "internal" source reads the timeline's own fields. ----

void internal_getticks(t_itm_clocksource *, t_itm *t, double *ticks) {
    *ticks = t->running ? t->syncticks + (now_of(t) - t->syncms) * t->ticksperms : t->syncticks;
}
t_atom_long internal_getstate(t_itm_clocksource *, t_itm *t) { return t->running; }
void internal_gettempo(t_itm_clocksource *, t_itm *t, double *bpm) { *bpm = t->tempo; }
void internal_gettimesig(t_itm_clocksource *, t_itm *t, t_atom_long *num, t_atom_long *den) {
    *num = t->num;
    *den = t->den;
}

// A named source starts with functions a host replaces.
void named_getticks(t_itm_clocksource *, t_itm *, double *ticks) { *ticks = 0; }
// A named source reports itself stopped until its functions are replaced, so timelines on it run
// no events before then.
t_atom_long named_getstate(t_itm_clocksource *, t_itm *) { return 0; }
void named_gettempo(t_itm_clocksource *, t_itm *, double *bpm) { *bpm = 127; }
void named_gettimesig(t_itm_clocksource *, t_itm *, t_atom_long *num, t_atom_long *den) {
    *num = 4;
    *den = 4;
}

// Caches the conversion rates between ticks and milliseconds. At 120 bpm and 480 ticks per
// quarter, ticksperms is 120 * 480 / 60000 = 0.96 and mspertick about 1.0417. itm_gettempo gives a
// value above 0, so the division holds.
void recompute_tempo(t_itm *t) {
    const double bpm = itm_gettempo(t);
    t->ticksperms = bpm * g_resolution / 60000.0;
    t->mspertick = 60000.0 / (bpm * g_resolution);
}

// Has the clock fire when position x is reached.
void poke(t_itm *t, t_clock *c, double x, double *remember) {
    const double now = now_of(t);
    // The internal source is projected from the last sync point, another source from its present
    // position. With syncms 1000, syncticks 0 and 120 bpm, tick 480 falls at 1500 ms; if it is now
    // 1200, the clock is set for 300 ms.
    const double ms = internal_source(t) ? t->syncms + (x - t->syncticks) * t->mspertick
                                         : now + (x - itm_getticks(t)) * t->mspertick;
    *remember = x;
    double d = ms - now;
    // A position already passed fires as soon as possible.
    if (d < 0) d = 0;
    clock_fdelay(c, d);
}

// The regular list is kept sorted by time, so index 0 is the earliest event.
t_itmclock *first_event(t_linklist *l) { return static_cast<t_itmclock *>(linklist_getindex(l, 0)); }

// The first permanent event at or after the position, or null.
t_itmclock *first_at_or_after(t_linklist *l, double p) {
    if (!l) return nullptr;
    // The first match is also the nearest because the list is sorted by time.
    for (t_llelem *e = l->l_head; e; e = e->next) {
        auto *ev = static_cast<t_itmclock *>(e->thing);
        if (ev && ev->time >= p) return ev;
    }
    return nullptr;
}

// One clock serves the whole regular list by being set for its earliest event. An empty list
// leaves the clock as it is.
void poke_regular(t_itm *t) {
    if (t_itmclock *e = first_event(t->regular)) poke(t, t->tickclock, e->time, &t->nexttick);
}

void poke_permanent(t_itm *t) {
    // -1 marks that no permanent event lies ahead. itm_permtick tests for a value of at least 0
    // before it uses nextperm.
    if (t_itmclock *e = first_at_or_after(t->permanent, itm_getticks(t))) poke(t, t->permclock, e->time, &t->nextperm);
    else t->nextperm = -1;
}

// Strict comparison for sorted insertion: equal times answer 0 here but 1 in event_sorted, which
// the full sort uses.
t_atom_long event_before(void *a, void *b) {
    return static_cast<t_itmclock *>(a)->time < static_cast<t_itmclock *>(b)->time ? 1 : 0;
}
t_atom_long event_sorted(void *a, void *b) {
    return static_cast<t_itmclock *>(a)->time <= static_cast<t_itmclock *>(b)->time ? 1 : 0;
}

// ---- Tick tasks. ----

void itm_tick(t_itm *t) {
    // The clock may still fire after the source has stopped. Nothing is set again here, since
    // itm_seek sets the clocks when the timeline starts.
    if (!itm_getstate(t)) return;
    t->seekflag = 0;
    const double p = itm_getticks(t);
    // The count bounds the work of one call, so tasks that keep setting events at the present
    // position cannot hold the scheduler forever.
    for (t_atom_long i = 0; i < t->eventspertick; i++) {
        t_itmclock *e = first_event(t->regular);
        if (!e) break;
        // Events up to 3 ticks ahead count as due. At position 960 an event at 963 runs now, while
        // one at 964 gets the clock.
        if (e->time > p + 3) {
            poke(t, t->tickclock, e->time, &t->nexttick);
            break;
        }
        // The event is off the list and detached before its task runs, so the task may set it
        // again without the new entry being removed here.
        linklist_chuckindex(t->regular, 0);
        e->itm = nullptr;
        // While this is non-zero itm_getticks answers with the event's nominal time, so a delay
        // set from the task counts from there and lateness does not add up.
        t->curevent = e->time;
        if (e->task) e->task(e->owner);
        t->curevent = 0;
        // A seek from the task has moved the remaining events and set the clocks again, so the
        // position p read above no longer holds.
        if (t->seekflag) break;
    }
}

// Clock task for the permanent events, which stay in the list and run again whenever the position
// passes them. It therefore walks by index instead of taking events off the front.
void itm_permtick(t_itm *t) {
    if (!itm_getstate(t)) return;
    t->lastperm = nullptr;
    t->seekflag = 0;
    const double p = itm_getticks(t);
    double d = t->nextperm;
    // The clock tends to fire slightly late, so the position it was set for is used if it lies at
    // most 5 ticks back. With p at 962.4 and nextperm at 960, d is 960 and events from 959 to 961
    // run. With p at 970, d is 970.
    if (!(d >= 0 && p - 5 <= d && d <= p)) d = p;
    t_itmclock *next = nullptr;
    bool seeked = false;
    t_atom_long i = 0;
    while (t_itmclock *e = static_cast<t_itmclock *>(linklist_getindex(t->permanent, i))) {
        if (e->time > d + 1) {
            next = e;
            break;
        }
        if (e->time < d - 1) {
            i++;
            continue;
        }
        t->curevent = e->time;
        if (e->task) e->task(e->owner);
        t->curevent = 0;
        t->lastperm = e;
        if (t->seekflag) {
            seeked = true;
            break;
        }
        // The task may have moved the event: go on after where it is now.
        const t_atom_long at = linklist_objptr2index(t->permanent, e);
        // If the task removed the event, the one that followed it has moved into index i, so i
        // stays as it is.
        i = at >= 0 ? at + 1 : i;
    }
    // A task may have stopped the timeline, in which case no clock should be set.
    if (!itm_getstate(t)) return;
    // After a seek the walk broke off before finding a next event, so it is searched for from the
    // new position.
    if (next) poke(t, t->permclock, next->time, &t->nextperm);
    else if (seeked) poke_permanent(t);
}

// ---- The origin of bar counting. ----

void move_origin(t_itm *t, double a, double b) {
    if (!internal_source(t) || b < 0) return;
    t_atom_long bar, beat;
    double units;
    // Moving backwards may land before the present origin, so bars are counted from tick 0 in the
    // current signature. In 4/4, b = 2400 gives a beat L of 480 and a bar B of 1920, hence bar 2,
    // beat 2, units 0; with resetbarcount the beat becomes 1.
    if (a > b) {
        // Counted from 0 without origin.
        const double L = 4.0 / static_cast<double>(t->den) * g_resolution;
        const double B = static_cast<double>(t->num) * L;
        bar = itm_tolong(std::trunc(b / B));
        beat = itm_tolong(std::trunc((b - bar * B) / L));
        units = std::fmod(std::trunc(b), std::trunc(L));
        bar += 1;
        if (t->resetbarcount) {
            beat = 1;
            units = 0;
        } else {
            beat += 1;
        }
    } else {
        itm_tickstobarbeatunits(t, b, &bar, &beat, &units, 1);
        // With resetbarcount a new bar begins at b. Bar 3, beat 2 becomes bar 4, beat 1, while a
        // position within the first 240 units of beat 1 keeps its numbers.
        if (t->resetbarcount && (beat > 1 || units > 240)) {
            bar += 1;
            beat = 1;
            units = 0;
        }
    }
    t->originbar = bar;
    t->originbeat = beat;
    t->originunits = units;
    t->originticks = b;
}

// Stores a time signature together with the place where it takes effect: the given origin and bar,
// or the present position if none is given.
void set_timesig(t_itm *t, t_atom_long num, t_atom_long den, bool explicit_origin, double origin, t_atom_long bar) {
    if (!explicit_origin) {
        const double p = itm_getticks(t);
        // This must precede the storing of num and den, because the bars up to here have to be
        // counted in the old signature.
        move_origin(t, p, p);
    } else {
        t->originbar = bar;
        t->originticks = origin;
        t->originbeat = 1;
        t->originunits = 0;
    }
    // Both values are used in beat and bar lengths, so zero is replaced before it can become a
    // divisor or an empty bar.
    if (den == 0) den = 1;
    if (num <= 0) num = 1;
    const bool changed = num != t->num || den != t->den;
    t->num = num;
    t->den = den;
    if (changed) {
        object_notify(t, S().timesigchanged, nullptr);
        time_itm_timesigchanged(t);
        // Leaves a mark for the next itm_seek, which then moves the bar origin to its target.
        t->tschanged = 1;
    }
}

// ---- Host sync record. ----

void hostsync_fill(t_itm_hostsync *h) {
    t_itm *t = h ? h->h_itm : nullptr;
    if (!t) return;
    const double ticks = itm_getticks(t);
    h->h_clear1 = h->h_clear2 = 0;
    // Positions are given in quarters: 960 ticks at a resolution of 480 is 2.0. The beat length
    // below uses the same unit, so a beat of 1/8 is 0.5.
    h->h_quarters = ticks / g_resolution;
    itm_gettimesignature(t, &h->h_num, &h->h_den);
    h->h_beatlength = static_cast<float>(4.0 / static_cast<double>(h->h_den));
    t_atom_long bar, beat;
    double units;
    itm_tickstobarbeatunits(t, ticks, &bar, &beat, &units, 0);
    h->h_bar = bar;
    h->h_beat = beat;
    h->h_units = units / g_resolution;
    h->h_sampsperbeat = 2646000.0 / itm_gettempo(t);
    h->h_state = itm_getstate(t);
    h->h_flags = 0x1e;
}

// ---- Attributes of "itm". ----

t_zam_err give_one(t_atom_long *argc, t_atom **argv, char *alloc) { return atom_alloc(argc, argv, alloc); }

// Asks the source rather than reading the field, which follows the internal tempo and may differ
// from what another source reports.
t_zam_err attr_tempo_get(t_itm *t, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc;
    if (give_one(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setfloat(*argv, itm_gettempo(t));
    return ZAM_ERR_NONE;
}
t_zam_err attr_tempo_set(t_itm *t, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    return itm_settempo(t, atom_getfloat(argv));
}
t_zam_err attr_sr_set(t_itm *t, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    const t_atom_long sr = atom_getlong(argv);
    if (sr <= 0) {
        object_error(&t->ob, "sample rate must be above 0 (%ld refused)", static_cast<long>(sr));
        return ZAM_ERR_GENERIC;
    }
    t->sr = sr;
    return ZAM_ERR_NONE;
}
t_zam_err attr_source_get(t_itm *t, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc;
    if (give_one(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setsym(*argv, t->sourcename ? t->sourcename : S().empty);
    return ZAM_ERR_NONE;
}
// Without an argument the empty symbol is passed on, which itm_clocksource_assign takes as the
// default source.
t_zam_err attr_source_set(t_itm *t, t_object *, t_atom_long argc, t_atom *argv) {
    itm_clocksource_assign(t, argc > 0 && argv ? atom_getsym(argv) : S().empty);
    return ZAM_ERR_NONE;
}
// Computed on each read from the present source, so the externalsync field needs no upkeep.
t_zam_err attr_extsync_get(t_itm *t, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc;
    if (give_one(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, internal_source(t) ? 0 : 1);
    return ZAM_ERR_NONE;
}

// Applies changes announced by the clock source the timeline is attached to. The type behind data
// depends on the message, and messages from other senders are ignored.
void *itm_notify(t_itm *t, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (!t || sender != t->source) return nullptr;
    t_scheduler *cur = scheduler_get();
    // One source can drive timelines on several schedulers. While one scheduler is current,
    // timelines on the others ignore the message; with no current scheduler it is let through.
    if (cur && cur != t->sched) return nullptr;
    if (msg == S().updatestate) {
        // The new state is carried in the pointer value itself, whereas the other messages point
        // to their data.
        const bool on = reinterpret_cast<t_ptr_int>(data) != 0;
        itm_sync(t);
        if (on) {
            recompute_tempo(t);
            t->running = 1;
            const double p = itm_getticks(t);
            // Seeking from p to p moves nothing but puts the sync point at the present and sets
            // the clocks for the coming events.
            itm_seek(t, p, p);
        } else {
            t->running = 0;
            clock_unset(t->tickclock);
        }
    } else if (msg == S().tempo && data) {
        itm_settempo(t, *static_cast<double *>(data));
    } else if (msg == S().seek && data) {
        // The two doubles are the old and the new position, in that order.
        const double *ft = static_cast<const double *>(data);
        itm_seek(t, ft[0], ft[1]);
    } else if (msg == S().timesigchanged && data) {
        const auto *d = static_cast<const t_itm_timesig_data *>(data);
        set_timesig(t, d->num, d->den, true, d->originticks, d->originbar);
    }
    return nullptr;
}

// Lets go of the events without freeing them, since they belong to whoever made them. Clearing
// their timeline matters: a later itmclock_unset would otherwise reach into a freed list.
void event_list_release(t_linklist *l) {
    if (!l) return;
    for (t_llelem *e = l->l_head; e; e = e->next)
        if (auto *ev = static_cast<t_itmclock *>(e->thing)) ev->itm = nullptr;
    linklist_clear(l);
}

void itm_free(t_itm *t) {
    // The table points to the next timeline of this name.
    if (t->samename) {
        // The list is shared by the timelines of this name, so this one leaves it first and index
        // 0 below is then a survivor.
        linklist_chuckobject(t->samename, t);
        t_object *first = nullptr;
        // The table entry is changed if it points to this timeline. The next one of the name takes
        // it over, or the key goes when none is left.
        if (s_timelines && hashtab_lookup(s_timelines, t->name, &first) == ZAM_ERR_NONE &&
            first == reinterpret_cast<t_object *>(t)) {
            auto *next = static_cast<t_itm *>(linklist_getindex(t->samename, 0));
            if (next) hashtab_storeflags(s_timelines, t->name, reinterpret_cast<t_object *>(next), ZAM_ITEM_DATA);
            else hashtab_chuckkey(s_timelines, t->name);
        }
        // The last timeline of the name frees the shared list.
        if (linklist_getsize(t->samename) == 0) object_free(t->samename);
        t->samename = nullptr;
    }
    if (!internal_source(t) && t->source) object_detach_byptr(t, t->source);
    // The clocks go before the lists, so no tick task can run on lists that are being taken apart.
    if (t->tickclock) clock_free(t->tickclock);
    if (t->permclock) clock_free(t->permclock);
    t->tickclock = t->permclock = nullptr;
    if (t->eventlists) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        hashtab_getkeys(t->eventlists, &n, &keys);
        for (t_atom_long i = 0; i < n; i++) {
            t_object *l = nullptr;
            if (hashtab_lookup(t->eventlists, keys[i], &l) == ZAM_ERR_NONE)
                event_list_release(reinterpret_cast<t_linklist *>(l));
        }
        if (keys) sysmem_freeptr(keys);
        object_free(t->eventlists);
    }
    event_list_release(t->regular);
    event_list_release(t->permanent);
    object_free(t->regular);
    object_free(t->permanent);
    if (t->hostsync) {
        // The hook may meanwhile belong to another record, so it is cleared just when it still
        // points to this one.
        if (hook_get(S().plugsync) == t->hostsync) hook_bind(S().plugsync, nullptr);
        sysmem_freeptr(t->hostsync);
    }
}

void *itm_new_m(t_symbol *name, t_scheduler *s, t_symbol *cs) { return itm_new(name, s, cs); }

// A freed event must leave its list first, or the next tick would call through a dangling pointer.
void itmclock_free(t_itmclock *e) { itmclock_unset(e); }

// The flag makes the list hold plain references, so clearing or freeing it leaves its members
// alive.
t_linklist *new_reflist() {
    t_linklist *l = linklist_new();
    if (l) linklist_flags(l, ZAM_ITEM_REF);
    return l;
}

// Maps note-value names to ticks in both directions. It is built once, on first use, and stays
// null if it could not be allocated, which both lookups check.
t_quickmap *notevalues() {
    static t_quickmap *map = [] {
        // The ticks are fixed for 480 per quarter and do not follow g_resolution. A dotted value
        // is one and a half times the plain one (4nd 720) and a triplet two thirds (4nt 320);
        // 128nd is 22.5 cut to 22.
        static const struct {
            const char *name;
            t_ptr_int ticks;
        } rows[] = {{"1nd", 2880}, {"1n", 1920},  {"2nd", 1440}, {"1nt", 1280}, {"2n", 960},  {"4nd", 720},
                    {"2nt", 640},  {"4n", 480},   {"8nd", 360},  {"4nt", 320},  {"8n", 240},  {"16nd", 180},
                    {"8nt", 160},  {"16n", 120},  {"32nd", 90},  {"16nt", 80},  {"32n", 60},  {"64nd", 45},
                    {"32nt", 40},  {"64n", 30},   {"128nd", 22}, {"128n", 15}};
        t_quickmap *m = quickmap_new();
        if (m) {
            for (const auto &r : rows) quickmap_add(m, gensym(r.name), reinterpret_cast<void *>(r.ticks));
            // Must follow the additions, since the map takes no more entries afterwards.
            quickmap_readonly(m, 1);
        }
        return m;
    }();
    return map;
}

} // namespace

// The note-value map, shared with parsing and formatting.
t_atom_long itm_notevalue_ticks(t_symbol *name) {
    // The ticks are stored in the pointer value itself, so v is converted and not followed. An
    // unknown name gives 0, which no entry uses.
    void *v = nullptr;
    if (!notevalues() || quickmap_lookup_key1(notevalues(), name, &v) != ZAM_ERR_NONE) return 0;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(v));
}
t_symbol *itm_notevalue_name(t_atom_long ticks) {
    void *k = nullptr;
    // The match is exact: 480 gives 4n, while 481 gives null.
    if (ticks <= 0 || !notevalues() ||
        quickmap_lookup_key2(notevalues(), reinterpret_cast<void *>(static_cast<t_ptr_int>(ticks)), &k) != ZAM_ERR_NONE)
        return nullptr;
    return static_cast<t_symbol *>(k);
}

extern "C" {

t_zam_err itm_setresolution(double r) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(r > 0) || !std::isfinite(r)) {
        error("itm: resolution must be above 0 (%g refused)", r);
        return ZAM_ERR_GENERIC;
    }
    g_resolution = r;
    return ZAM_ERR_NONE;
}

double itm_getresolution(void) { return g_resolution; }

double itm_gettime(void) { return zam_clock_gettime(); }

// Finds the source of that name or, if create is set, makes it with default functions. Timelines
// asking for one name therefore share one source.
t_itm_clocksource *itm_clocksource_getnamed(t_symbol *name, t_atom_long create) {
    if (!s_sources || !name) return nullptr;
    t_object *o = nullptr;
    if (hashtab_lookup(s_sources, name, &o) == ZAM_ERR_NONE && o) return reinterpret_cast<t_itm_clocksource *>(o);
    if (!create || !s_source_class) return nullptr;
    auto *cs = static_cast<t_itm_clocksource *>(object_alloc(s_source_class));
    if (!cs) return nullptr;
    cs->cs_name = name;
    cs->cs_spare = nullptr;
    if (name == S().internal) {
        cs->cs_getticks = internal_getticks;
        cs->cs_getstate = internal_getstate;
        cs->cs_gettempo = internal_gettempo;
        cs->cs_gettimesig = internal_gettimesig;
    } else {
        cs->cs_getticks = named_getticks;
        cs->cs_getstate = named_getstate;
        cs->cs_gettempo = named_gettempo;
        cs->cs_gettimesig = named_gettimesig;
    }
    // Timelines attach to the source to hear its notifications, and an object must be registered
    // for that. The unique name avoids clashes.
    object_register(S().nobox, symbol_unique(), cs);
    hashtab_store(s_sources, name, &cs->cs_ob);
    return cs;
}

void itm_clocksource_setdefault(t_symbol *name) {
    if (name && name->s_name[0]) s_default_source = name;
}

// The outputs are cleared first, so a failed call reads as an empty list. The array of names is
// allocated, and the caller frees it as itm_free does with its keys.
void itm_getclocksources(t_atom_long *count, t_symbol ***names) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (s_sources && count && names) hashtab_getkeys(s_sources, count, names);
}

// Makes a stopped timeline at tick 0, in 4/4 at 120 bpm, and enters it under its name. A null,
// empty or default name means the master clock. It does not look for an existing timeline;
// itm_getnamed does.
t_itm *itm_new(t_symbol *name, t_scheduler *s, t_symbol *csname) {
    if (!s_itm_class) return nullptr;
    if (!name || name == S().empty || name == S().deflt) name = S().master;
    auto *t = static_cast<t_itm *>(object_alloc(s_itm_class));
    if (!t) return nullptr;
    t->name = name;
    t->regular = new_reflist();
    t->permanent = new_reflist();
    t->sched = s;
    t->syncms = 0;
    // The first sync point pairs tick 0 with the present time.
    scheduler_gettime(s, &t->syncms);
    t->syncticks = 0;
    t->curevent = 0;
    t->tickclock = clock_new_withscheduler(t, as_method(itm_tick), s);
    t->permclock = clock_new_withscheduler(t, as_method(itm_permtick), s);
    t->running = 0;
    t->eventspertick = 300;
    t->lastperm = nullptr;
    t->trace = 0;
    t->tempo = 120;
    t->num = 4;
    t->den = 4;
    t->eventlists = hashtab_new(0);
    t->curlist = nullptr;
    t->hostsync = static_cast<t_itm_hostsync *>(sysmem_newptrclear(sizeof(t_itm_hostsync)));
    if (t->hostsync) {
        t->hostsync->h_sync = hostsync_fill;
        t->hostsync->h_itm = t;
    }
    t->sr = 44100;
    t->nexttick = 0;
    t->nextperm = -1;
    t->unused_csname = nullptr;
    t->source = itm_clocksource_getnamed(csname && csname->s_name[0] ? csname : s_default_source, 1);
    t->sourcename = t->source ? t->source->cs_name : S().internal;
    t->originticks = 0;
    t->originbar = 1;
    t->originbeat = 1;
    t->resetbarcount = 0;
    t->lasttempo = 120;
    t->tschanged = 0;
    t->originunits = 0;
    // The new timeline is not yet held by anyone. Whoever keeps it calls itm_reference.
    t->refcount = 0;
    // Needs the source and the tempo, so it comes after both are set.
    recompute_tempo(t);
    object_register(S().nobox, symbol_unique(), t);
    if (!internal_source(t)) object_attach_byptr(t, t->source);
    if (s_timelines) {
        t_object *first = nullptr;
        if (hashtab_lookup(s_timelines, name, &first) == ZAM_ERR_NONE && first) {
            // Later timelines of a name join the first one's list. The first creates that list and
            // the table entry.
            t->samename = reinterpret_cast<t_itm *>(first)->samename;
        } else {
            t->samename = new_reflist();
            hashtab_storeflags(s_timelines, name, reinterpret_cast<t_object *>(t), ZAM_ITEM_DATA);
        }
        if (t->samename) linklist_append(t->samename, t);
    }
    return t;
}

// A name stands for one timeline per scheduler. The first of the name is tried, then the others in
// its list, and a new one is made if create is set and none runs on scheduler s.
t_itm *itm_getnamed(t_symbol *name, t_scheduler *s, t_symbol *csname, t_atom_long create) {
    if (!name || name == S().empty || name == S().deflt) name = S().master;
    t_object *first = nullptr;
    if (s_timelines && hashtab_lookup(s_timelines, name, &first) == ZAM_ERR_NONE && first) {
        auto *t = reinterpret_cast<t_itm *>(first);
        if (t->sched == s) return t;
        if (t->samename)
            for (t_llelem *e = t->samename->l_head; e; e = e->next)
                if (static_cast<t_itm *>(e->thing)->sched == s) return static_cast<t_itm *>(e->thing);
    }
    return create ? itm_new(name, s, csname) : nullptr;
}

t_itm *itm_getfromarg(t_object *o, t_symbol *name) {
    t_scheduler *s = o ? scheduler_fromobject(o) : nullptr;
    t_symbol *cs = nullptr;
    t_object *patcher = nullptr;
    // The patcher may carry a default clock source, stored as a symbol behind an object pointer.
    // It is used for a timeline that has to be created.
    if (o && object_obex_lookup(o, gensym("#P"), &patcher) == ZAM_ERR_NONE && patcher) {
        t_object *v = nullptr;
        if (object_obex_lookup(patcher, gensym("##defaultclocksourcename##"), &v) == ZAM_ERR_NONE && v)
            cs = reinterpret_cast<t_symbol *>(v);
    }
    if (!name || name == S().empty || name == S().deflt) name = S().master;
    // With such a default, asking for the master clock gives a timeline named after the source,
    // apart from the one that runs on the common master clock.
    if (cs && name == S().master) return itm_getnamed(cs, s, cs, 1);
    return itm_getnamed(name, s, cs, 1);
}

t_itm *itm_getglobal(void) { return s_global; }

t_itm *itm_reference(t_itm *t) {
    if (t) t->refcount++;
    return t;
}

// Frees the timeline when the last holder lets go, so the pointer must not be used after this
// call.
void itm_dereference(t_itm *t) {
    if (t && --t->refcount <= 0) object_free(t);
}

t_symbol *itm_getname(t_itm *t) { return t ? t->name : nullptr; }
t_scheduler *itm_getscheduler(t_itm *t) { return t ? t->sched : nullptr; }

t_atom_long itm_getstate(t_itm *t) {
    if (!t || !t->source || !t->source->cs_getstate) return 0;
    return t->source->cs_getstate(t->source, t);
}

double itm_getticks(t_itm *t) {
    if (!t) return 0;
    // During an event's task the nominal time of the event stands in for the running position.
    if (t->curevent != 0) return t->curevent;
    double ticks = 0;
    if (t->source && t->source->cs_getticks) t->source->cs_getticks(t->source, t, &ticks);
    return ticks;
}

double itm_gettempo(t_itm *t) {
    double bpm = 120;
    if (t && t->source && t->source->cs_gettempo) t->source->cs_gettempo(t->source, t, &bpm);
    // A source may report nonsense. Falling back to 120 keeps zero, negative and non-finite values
    // out of the divisions in recompute_tempo.
    if (!(bpm > 0) || !std::isfinite(bpm)) bpm = 120;
    return bpm;
}

void itm_gettimesignature(t_itm *t, t_atom_long *num, t_atom_long *den) {
    t_atom_long n = 4, d = 4;
    if (t && t->source && t->source->cs_gettimesig) t->source->cs_gettimesig(t->source, t, &n, &d);
    if (n <= 0) n = 4;
    if (d <= 0) d = 4;
    if (num) *num = n;
    if (den) *den = d;
}

void itm_sync(t_itm *t) {
    if (!t) return;
    const double ticks = itm_getticks(t);
    t->syncticks = ticks;
    t->syncms = now_of(t);
}

void itm_pause(t_itm *t) {
    if (!t || !internal_source(t)) return;
    // Must come before running is cleared, since a stopped internal source answers with syncticks
    // and would fall back to the old sync point.
    itm_sync(t);
    t->running = 0;
    clock_unset(t->tickclock);
}

void itm_resume(t_itm *t) {
    if (!t || !internal_source(t)) return;
    // While stopped this keeps the ticks and moves syncms to now, so the time spent paused does
    // not count as progress.
    itm_sync(t);
    t->running = 1;
    const double p = itm_getticks(t);
    itm_seek(t, p, p);
}

// Moves the timeline from one position to another and takes the regular events along. Permanent
// events keep their times, so just their clock is set again.
void itm_seek(t_itm *t, double from, double to) {
    if (!t) return;
    t->syncticks = to;
    t->syncms = now_of(t);
    // When called from an event's task, itm_getticks must answer with the new position for the
    // rest of that task.
    if (t->curevent != 0) t->curevent = to;
    if (t->tschanged) {
        move_origin(t, from, to);
        if (from > to) time_itm_timesigchanged(t);
        t->tschanged = 0;
    }
    bool reorder = false;
    for (t_llelem *e = t->regular ? t->regular->l_head : nullptr; e; e = e->next) {
        auto *ev = static_cast<t_itmclock *>(e->thing);
        if (!ev) continue;
        if (!ev->quantum) {
            // An event set while the timeline stood still and now overdue is placed at the target,
            // so it runs at once.
            if (!ev->startedrunning && ev->time < from) {
                ev->time = to;
                reorder = true;
            } else {
                // Other events without quantum keep their distance. Seeking from 960 to 0 turns an
                // event at 1000 into one at 40.
                ev->time = ev->time - from + to;
            }
        } else if (ev->time > to || ev->time < to - 3) {
            // Events with a quantum stay on its grid. With quantum 480 and target 1000 the event
            // goes to ceil(1000 / 480) * 480 = 1440. One at most 3 ticks before the target is left
            // alone, as it counts as due.
            const double q = static_cast<double>(ev->quantum);
            ev->time = std::ceil(to / q) * q;
            reorder = true;
        }
    }
    // A common shift keeps the order, but the other two cases can break it, and the tick tasks
    // rely on a sorted list.
    if (reorder) linklist_sort(t->regular, event_sorted);
    if (itm_getstate(t)) {
        poke_regular(t);
        poke_permanent(t);
        // Tells a tick task that is running an event right now to end its walk, because its
        // position and list order are out of date.
        t->seekflag = 1;
    }
}

void itm_settimesignature(t_itm *t, t_atom_long num, t_atom_long den) {
    if (t) set_timesig(t, num, den, false, 0, 0);
}

// Changes the tempo without a jump in position. Zero, negative and non-finite values are refused.
t_zam_err itm_settempo(t_itm *t, double bpm) {
    if (!t) return ZAM_ERR_INVALID_PTR;
    if (!(bpm > 0) || !std::isfinite(bpm)) {
        error("cannot set master clock tempo negative or zero");
        return ZAM_ERR_GENERIC;
    }
    // Both must match: the source may have changed its tempo on its own since the last call.
    if (bpm == t->lasttempo && bpm == itm_gettempo(t)) return ZAM_ERR_NONE;
    // The time elapsed so far has to be turned into ticks at the old rate. After the change it
    // would be counted at the new one and the position would jump.
    itm_sync(t);
    if (internal_source(t)) t->tempo = bpm;
    recompute_tempo(t);
    // The clocks were set for delays at the old tempo, so they are set again.
    if (itm_getstate(t)) {
        poke_regular(t);
        poke_permanent(t);
    }
    t->lasttempo = bpm;
    return ZAM_ERR_NONE;
}

// Moves the timeline to another clock source, creating it if needed. A null, empty or "default"
// name picks the default source, and naming the present source changes nothing.
void itm_clocksource_assign(t_itm *t, t_symbol *name) {
    if (!t) return;
    if (!name || name == S().empty || name == S().defaultword) name = s_default_source;
    t_itm_clocksource *src = itm_clocksource_getnamed(name, 1);
    if (!src || src == t->source) return;
    // The position is read under the old source, so the seek below can shift the events by the
    // distance between the two sources' positions.
    const double from = itm_getticks(t);
    if (!internal_source(t)) object_detach_byptr(t, t->source);
    t->source = src;
    t->sourcename = src->cs_name;
    if (!internal_source(t)) object_attach_byptr(t, src);
    double bpm = 120;
    if (src->cs_gettempo) src->cs_gettempo(src, t, &bpm);
    if (bpm > 0) itm_settempo(t, bpm);
    itm_seek(t, from, itm_getticks(t));
    // Covers a source whose tempo was not above 0: itm_settempo was skipped then, and the rates
    // still belong to the old source.
    recompute_tempo(t);
}

// ---- Event lists. ----

static t_linklist *named_list(t_itm *t, t_symbol *name, bool make) {
    if (!t || !t->eventlists || !name) return nullptr;
    t_object *l = nullptr;
    if (hashtab_lookup(t->eventlists, name, &l) == ZAM_ERR_NONE && l) return reinterpret_cast<t_linklist *>(l);
    if (!make) return nullptr;
    t_linklist *fresh = new_reflist();
    if (fresh) hashtab_store(t->eventlists, name, &fresh->l_ob);
    return fresh;
}

void *itm_switcheventlist(t_itm *t, t_symbol *name) {
    if (!t) return nullptr;
    t->elmark = 1;
    if (!name) {
        t->curlist = nullptr;
        return nullptr;
    }
    t->curlist = named_list(t, name, true);
    return t->curlist;
}

void itm_deleteeventlist(t_itm *t, t_symbol *name) {
    t_linklist *l = named_list(t, name, false);
    if (!l) return;
    // The current list is about to go, so no pointer to it may remain.
    if (t->curlist == l) t->curlist = nullptr;
    event_list_release(l);
    hashtab_delete(t->eventlists, name);
}

void itm_eventlistseek(t_itm *t) {
    if (t) t->elmark = 1;
}

void itm_geteventlistnames(t_itm *t, t_atom_long *count, t_symbol ***names) {
    if (count) *count = 0;
    if (names) *names = nullptr;
    if (t && t->eventlists && count && names) hashtab_getkeys(t->eventlists, count, names);
}

// Posts the owner's class and the time of each event. The magic number is checked first, because
// asking a freed owner for its class name would read invalid memory.
static void dump_list(t_linklist *l) {
    for (t_llelem *e = l ? l->l_head : nullptr; e; e = e->next) {
        auto *ev = static_cast<t_itmclock *>(e->thing);
        if (!ev) continue;
        if (!ev->owner) post("<no owner> %.2f", ev->time);
        else if (static_cast<t_ptr_uint>(ev->owner->o_magic) != ZAM_MAGIC) post("BAD OWNER -- this is not good");
        else post("%s %.2f", object_classname(ev->owner)->s_name, ev->time);
    }
}

void itm_dump(t_itm *t) {
    if (!t) return;
    post("%s regular list:", t->name->s_name);
    dump_list(t->regular);
    post("%s permanent list:", t->name->s_name);
    dump_list(t->permanent);
    post("%s current eventlist:", t->name->s_name);
    dump_list(t->curlist);
}

// ---- Events. ----

t_itmclock *itmclock_new(t_object *owner, t_object *timeobj, itmclock_fn task, itmclock_fn killer,
                         t_atom_long permanent) {
    if (!s_event_class) return nullptr;
    auto *e = static_cast<t_itmclock *>(object_alloc(s_event_class));
    if (!e) return nullptr;
    e->time = 0;
    e->task = task;
    e->killer = killer;
    e->owner = owner;
    e->permanent = permanent ? 1 : 0;
    e->quantum = 0;
    e->eventlist = nullptr;
    // A null timeline means the event is in no list. itmclock_set or itmclock_delay puts it into
    // one, and the maker keeps ownership throughout.
    e->itm = nullptr;
    e->timeobj = timeobj;
    e->startedrunning = 0;
    return e;
}

// Picks the list an event belongs to: regular, permanent, or a named one for permanent events with
// a list name. It must give the same answer on removal as on insertion, so eventlist may not
// change while the event is set.
static t_linklist *list_of(t_itmclock *e, t_itm *t, bool make) {
    if (!e->permanent) return t->regular;
    if (e->eventlist && e->eventlist->s_name[0]) return named_list(t, e->eventlist, make);
    return t->permanent;
}

void itmclock_unset(t_itmclock *e) {
    if (!e || !e->itm) return;
    t_itm *t = e->itm;
    // The clock is left running. If it was set for this event, the tick task finds nothing due and
    // sets it for the next one.
    if (t_linklist *l = list_of(e, t, false)) linklist_chuckobject(l, e);
    e->itm = nullptr;
}

static void install(t_itmclock *e, t_itm *t) {
    t_linklist *l = list_of(e, t, true);
    if (!l) return;
    // Insertion keeps the list sorted, which first_event and first_at_or_after depend on.
    linklist_insert_sorted(l, e, event_before);
    e->itm = t;
    if (!e->permanent) {
        // Remembered for itm_seek, which pulls an overdue event to its target if it was set while
        // stopped.
        e->startedrunning = itm_getstate(t) ? 1 : 0;
        if (itm_getstate(t)) poke_regular(t);
    } else if (itm_getstate(t)) {
        if (t_itmclock *first = first_at_or_after(l, itm_getticks(t))) poke(t, t->permclock, first->time, &t->nextperm);
    }
}

// Sets the event at an absolute position. An event that was already set moves, since it leaves its
// old list first, while its old eventlist is still stored.
void itmclock_set(t_itmclock *e, t_itm *t, t_symbol *eventlist, double ticks) {
    if (!e || !t) return;
    itmclock_unset(e);
    e->eventlist = eventlist;
    e->time = ticks;
    install(e, t);
}

void itmclock_delay(t_itmclock *e, t_itm *t, t_symbol *eventlist, double delay, t_atom_long quantum) {
    if (!e || !t) return;
    // The position is read before the event leaves its list: an event set
    // again from its own task counts from its own time.
    const double p = itm_getticks(t);
    itmclock_unset(e);
    e->eventlist = eventlist;
    // A delay of 480 set at position 960 gives 1440. The quantum is stored for itm_seek, which
    // uses it to put the event back on its grid.
    e->time = p + delay;
    e->quantum = quantum;
    install(e, t);
}

double itmclock_gettime(t_itmclock *e) { return e ? e->time : 0; }

void itm_initclass(void) {
    // Further calls do nothing. The mark is set once the class is registered.
    if (s_itm_class) return;
    s_event_class = class_new("itmclock", nullptr, as_method(itmclock_free), sizeof(t_itmclock), nullptr, 0);
    class_register(S().nobox, s_event_class);
    s_source_class = class_new("itm_clocksource", nullptr, nullptr, sizeof(t_itm_clocksource), nullptr, 0);
    class_register(S().nobox, s_source_class);
    time_initclass_internal();
    t_class *c = class_new("itm", as_method(itm_new_m), as_method(itm_free), sizeof(t_itm), nullptr, A_CANT, 0);
    class_obexoffset_set(c, offsetof(t_itm, obex));
    class_addmethod(c, as_method(itm_notify), "notify", A_CANT, 0);
    class_addattr(c, attr_offset_new("sr", gensym("long"), 0, nullptr, as_method(attr_sr_set), offsetof(t_itm, sr)));
    class_addattr(c, attr_offset_new("tempo", gensym("float64"), 0, as_method(attr_tempo_get), as_method(attr_tempo_set),
                                     offsetof(t_itm, tempo)));
    class_addattr(c, attr_offset_new("clocksource", gensym("symbol"), 0, as_method(attr_source_get), as_method(attr_source_set),
                                     offsetof(t_itm, sourcename)));
    class_addattr(c, attr_offset_new("resetbarcount", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_itm, resetbarcount)));
    // The opaque flags keep the attribute from being set from outside, as it merely reports which
    // kind of source is in use.
    class_addattr(c, attr_offset_new("externalsync", gensym("char"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     as_method(attr_extsync_get), nullptr, offsetof(t_itm, externalsync)));
    class_register(S().nobox, c);
    s_itm_class = c;
    s_timelines = hashtab_new(0);
    // The table keeps plain pointers, because the lifetime of a timeline is governed by its
    // reference count.
    if (s_timelines) hashtab_flags(s_timelines, ZAM_ITEM_DATA);
    s_sources = hashtab_new(0);
    g_resolution = 480.0;
    // The default and internal sources must exist before the master timeline below, which takes
    // its source from them.
    s_default_source = S().internal;
    itm_clocksource_getnamed(S().internal, 1);
    notevalues();
    // The reference keeps the master timeline alive when other holders release theirs. It is made
    // with a null scheduler.
    s_global = itm_reference(itm_getnamed(S().master, nullptr, nullptr, 1));
    // Publishes the master timeline's record under the hook symbol, where a host can find it and
    // call h_sync.
    if (s_global && s_global->hostsync) hook_bind(S().plugsync, s_global->hostsync);
}

} // extern "C"
