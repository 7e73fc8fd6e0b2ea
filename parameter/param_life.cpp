// A parameter's life on its box: creation with the box and its saved
// settings, registration under a unique long name in the top-level
// patcher's name tables (taking over the placeholder a deleted box left),
// the notifications of the parameter object and what a box's notify method
// reports of them, and the host queries made for a box.
#include "parameter/param_face_internal.h"
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using namespace zam_param;

namespace zam_param {
// Grows by one for each numbered name that param_object_loadfn tries, which makes the cost of the
// free-name search measurable.
t_atom_long g_registration_probes = 0;
}

namespace {

struct LifeSyms {
    t_symbol *pound_d, *saved_object_attributes, *saved_attribute_attributes, *getname, *varname, *free_,
        *loadbang_parameter, *imbed, *devicestatechanged, *dirty, *getnamesforboxpath, *substitute_curdata,
        *has_gathered, *wantsfocus, *getparameterstate, *getlearningcolor, *plugdevice, *parameter_enable;
};
// Built once on first use. Messages and attribute names are then compared by symbol pointer, which
// works because gensym returns one symbol per spelling.
const LifeSyms &lsyms() {
    static const LifeSyms s = [] {
        LifeSyms y{};
        y.pound_d = gensym("#D");
        y.saved_object_attributes = gensym("saved_object_attributes");
        y.saved_attribute_attributes = gensym("saved_attribute_attributes");
        y.getname = gensym("getname");
        y.varname = gensym("varname");
        y.free_ = gensym("free");
        y.loadbang_parameter = gensym("loadbang_parameter");
        y.imbed = gensym("imbed");
        y.devicestatechanged = gensym("devicestatechanged");
        y.dirty = gensym("dirty");
        y.getnamesforboxpath = gensym("getnamesforboxpath");
        y.substitute_curdata = gensym("substitute_curdata");
        y.has_gathered = gensym("has_gathered");
        y.wantsfocus = gensym("wantsfocus");
        y.getparameterstate = gensym("getparameterstate");
        y.getlearningcolor = gensym("getlearningcolor");
        y.plugdevice = gensym("##plugdevice##");
        y.parameter_enable = gensym("parameter_enable");
        return y;
    }();
    return s;
}

bool is_param(void *o) { return o && object_class(static_cast<t_object *>(o)) == g_param_object_class; }
// Tests for a parameter object whose parameter_bogus has reached PARAM_BOGUS_FREED or a later
// state. The class test comes first because the field exists only in that class.
bool placeholder(t_object *o) { return is_param(o) && P(o)->parameter_bogus >= PARAM_BOGUS_FREED; }

// A missing table and a missing key both give null, so callers can pass a table they failed to
// find.
t_object *entry_of(t_hashtab *names, t_symbol *key) {
    t_object *o = nullptr;
    if (!names || hashtab_lookup(names, key, &o) != ZAM_ERR_NONE) return nullptr;
    return o;
}

// The name p has in the reverse table, or null.
t_symbol *reverse_name(t_hashtab *reverse, t_param_object *p) {
    // The reverse table is keyed by the parameter's address and holds its name symbol in the
    // object slot, hence the casts in both directions.
    t_object *o = entry_of(reverse, reinterpret_cast<t_symbol *>(p));
    return reinterpret_cast<t_symbol *>(o);
}

// Accepts a symbol or a string object, whose text is interned. Other atoms give null, which leaves
// the caller's current name in place.
t_symbol *atom_name(t_atom *a) {
    if (atom_gettype(a) == A_SYM) return atom_getsym(a);
    if (atom_gettype(a) == A_OBJ) {
        auto *o = static_cast<t_object *>(atom_getobj(a));
        if (o && object_classname(o) == gensym("string"))
            if (const char *t = static_cast<const char *>(object_method(o, gensym("getptr")))) return gensym(t);
    }
    return nullptr;
}

t_object *patcher_of(t_object *x) {
    t_object *patcher = nullptr;
    if (!x || object_obex_lookup(x, syms().pound_p, &patcher) != ZAM_ERR_NONE) return nullptr;
    return patcher;
}

// The probe names of the free-name search: "base[n]".
t_symbol *numbered(const std::string &base, t_atom_long n) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "[%" PRId32 "]", n);
    return gensym((base + tail).c_str());
}

// Midpoint rounded up for the positive numbers used here: 1 and 6 give 4, 1 and 13 give 7, and 5
// and 5 give 5. Adding as doubles keeps a large sum from overflowing.
t_atom_long ceil_mid(t_atom_long lo, t_atom_long hi) {
    return static_cast<t_atom_long>((static_cast<double>(lo) + static_cast<double>(hi)) * 0.5 + 0.5);
}

// Drops a placeholder that the free-name search deletes: the hub forgets it
// before the name table frees it.
void delete_placeholder(t_object *hub, t_hashtab *names, t_hashtab *reverse, t_symbol *key, t_object *ph) {
    // The reverse entry has to go as well: it is keyed by address, and a later object allocated at
    // that address would otherwise inherit the name. The placeholder must not be used after the
    // last call.
    if (hub) param_hub_forget(hub, ph);
    if (reverse) hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(ph));
    P(ph)->table_name = syms().empty;
    hashtab_delete(names, key);
}

} // namespace

extern "C" {

// Builds the key from the patcher's address, so a patcher at 0x1A2B gives "__parameter_1A2B". That
// one symbol leads to both tables: the name table is registered under it, and the reverse table
// hangs on its s_thing.
t_symbol *param_object_patcher_to_hashtab_name(t_object *patcher) {
    if (!patcher) return syms().empty;
    char name[256];
    std::snprintf(name, sizeof name, "__parameter_%" PRIXPTR, reinterpret_cast<uintptr_t>(patcher));
    return gensym(name);
}

// Creates the parameter object, gives it its saved settings and ties it to the box, but does not
// enter it in a name table. That waits until param_object_notify gets a message that calls
// param_object_loadfn.
t_zam_err object_parameter_init(t_object *x, t_atom_long type) {
    if (!x) return ZAM_ERR_GENERIC;
    if (!object_obex_enforce(x)) {
        object_error(x, "%s: missing obex! cannot install parameter", object_classname(x)->s_name);
        return ZAM_ERR_GENERIC;
    }
    auto *p = static_cast<t_param_object *>(object_new(syms().nobox, gensym("param_object"), x));
    if (!p) {
        object_error(x, "%s: could not create parameter object", object_classname(x)->s_name);
        return ZAM_ERR_GENERIC;
    }
    auto *d = lsyms().pound_d->s_thing;
    // The type argument is only a default, used when the dictionary is absent or holds no
    // parameter_type.
    if (!object_parameter_do_dictionary_process(x, d, p)) object_attr_setlong(p, syms().parameter_type, type);
    // Makes the parameter object a listener of its box, which is how param_object_notify learns of
    // the box's end and of its attribute changes.
    object_attach_byptr_register(p, x, syms().box);
    object_obex_storeflags(x, syms().underscore_parameter, reinterpret_cast<t_object *>(p), 2);
    return ZAM_ERR_NONE;
}

// Returns 1 only when a saved type was applied. Link names or range limits may have been set even
// when the result is 0, and a key that is absent leaves the parameter's own value alone.
t_atom_long object_parameter_do_dictionary_process(t_object *x, t_object *d, t_param_object *p) {
    if (!x || !d || !p || object_classname(d) != gensym("dictionary")) return 0;
    const LifeSyms &y = lsyms();
    t_object *soa = nullptr;
    // Removes the plain valueof entry, from the nested dictionary if there is one and otherwise
    // from d itself. The parameter settings are read from a separate valueof dictionary under
    // saved_attribute_attributes, which this does not touch.
    if (dictionary_getdictionary(d, y.saved_object_attributes, &soa) == ZAM_ERR_NONE && soa)
        dictionary_deleteentry(soa, syms().valueof);
    else
        dictionary_deleteentry(d, syms().valueof);
    t_atom_long applied = 0;
    t_object *saa = nullptr, *v = nullptr;
    if (dictionary_getdictionary(d, y.saved_attribute_attributes, &saa) == ZAM_ERR_NONE && saa &&
        dictionary_getdictionary(saa, syms().valueof, &v) == ZAM_ERR_NONE && v) {
        t_atom_long n = 0;
        double f = 0;
        if (dictionary_getlong(v, syms().parameter_linknames, &n) == ZAM_ERR_NONE)
            object_attr_setlong(p, syms().parameter_linknames, n);
        if (dictionary_getlong(v, syms().parameter_type, &n) == ZAM_ERR_NONE) {
            object_attr_setlong(p, syms().parameter_type, n);
            applied = 1;
        }
        if (dictionary_getfloat(v, syms().parameter_mmin, &f) == ZAM_ERR_NONE)
            object_attr_setfloat(p, syms().parameter_mmin, static_cast<t_atom_float>(f));
        if (dictionary_getfloat(v, syms().parameter_mmax, &f) == ZAM_ERR_NONE)
            object_attr_setfloat(p, syms().parameter_mmax, static_cast<t_atom_float>(f));
    }
    // A saved "parameter_speedlim" of the long 0 stays as it is: files rely
    // on a speed limit of 0 (no limit) surviving a reload.
    return applied;
}

t_zam_err object_parameter_dictionary_process(t_object *x, t_object *d) {
    if (!x) return ZAM_ERR_NONE;
    // The parameter settings go first, and that step also strips the plain valueof entry, so
    // attr_dictionary_process below no longer finds it in d.
    if (t_object *valueof = object_attr_get(x, syms().valueof))
        if (t_param_object *p = object_parameter_getparameter(valueof)) object_parameter_do_dictionary_process(x, d, p);
    if (d) attr_dictionary_process(x, d);
    return ZAM_ERR_NONE;
}

// Registers the parameter in its top-level patcher. It settles on a name from the hub's saved
// names, the parameter's own name or the box's scripting name, then takes over a placeholder of
// that name, uses the name if free, or searches for a numbered one. Both tables are filled before
// the value, the initial value and the automation state are brought up to date. Repeated calls are
// expected and end early once the parameter is registered.
void param_object_loadfn(t_param_object *p) {
    if (!p || !p->owner) return;
    const Syms &y = syms();
    t_object *top = param_object_toplevelpatcher(p);
    if (!top) return;
    // A parameter object that is marked bogus and was never registered has nothing to enter in the
    // tables.
    if (p->parameter_bogus != PARAM_BOGUS_NONE && !p->initialized) return;
    // A registration still queued for a name change is the one made now.
    // Taken out here, a device's records do not leave one queued element
    // each behind their load (the queue is walked to unset or purge one).
    if (p->registration_qelem) qelem_unset(p->registration_qelem);
    // A changed top-level patcher forces a new registration even for an initialized parameter,
    // because the name tables belong to the patcher. With the same patcher, an initialized
    // parameter is finished here.
    if (top != p->attached_patcher) {
        listen_to(p, top);
    } else if (p->initialized) {
        return;
    }
    // A missing hub or reverse table is logged and registration goes on without it, which is why
    // both are tested for null further down. Only a missing name table ends the call.
    t_object *hub = parameter_get_hub_for_patcher(top, 1);
    if (!hub) cpost("missing phub in loadfn\n");
    p->table_name = param_object_patcher_to_hashtab_name(top);
    auto *names = static_cast<t_hashtab *>(object_findregistered(y.parameter_ns, p->table_name));
    if (!names) cpost("missing htab in loadfn\n");
    auto *reverse = reinterpret_cast<t_hashtab *>(p->table_name->s_thing);
    if (!reverse) cpost("missing rtab in loadfn\n");
    if (!names) return;

    // L and S are working copies. The short name stays in S until a place in the table is settled,
    // so copying from a placeholder in between cannot replace the chosen names.
    t_symbol *L = p->parameter_longname, *S = p->parameter_shortname;
    t_atom_long saved_order = -1;
    if (hub) {
        // The hub's record for this box path is read by position: long name, short name, order. A
        // shorter list is fine, and what it lacks keeps the parameter's own value. The array is
        // released here after use.
        auto *saved =
            static_cast<t_atomarray *>(object_method(hub, lsyms().getnamesforboxpath, param_object_get_boxpath(p)));
        if (saved) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(saved, &ac, &av);
            if (ac >= 1)
                if (t_symbol *s = atom_name(av)) L = s;
            if (ac >= 2)
                if (t_symbol *s = atom_name(av + 1)) S = s;
            if (ac >= 3 && atom_gettype(av + 2) == A_LONG) saved_order = atom_getlong(av + 2);
            object_free(saved);
        }
    }
    if (p->parameter_longname == y.empty || !p->parameter_longname) {
        t_object *box = nullptr;
        object_obex_lookup(p->owner, y.pound_b, &box);
        t_symbol *v = box ? jbox_get_varname(box) : nullptr;
        // A box without a scripting name is named after its class, as the
        // patcher numbers new scripting names.
        L = (v && v != y.empty) ? v : jpatcher_uniqueboxname(top, object_classname(p->owner));
        p->parameter_longname = L;
    }

    t_param_object *taken = nullptr;
    t_object *there = entry_of(names, L);
    // The parameter already holds this name, so the tables are right and only the flag needs
    // setting.
    if (there == &p->ob) {
        p->initialized = 1;
        return;
    }
    if (placeholder(there)) {
        taken = P(there);
        // If the parameter was listed under a different name, that entry goes first; otherwise it
        // would be reachable under two names.
        if (t_symbol *old = reverse_name(reverse, p))
            if (old != L) hashtab_chuckkey(names, old);
        // Settings are copied only from a placeholder in exactly the PARAM_BOGUS_FREED state; one
        // in a later state gives up just its name. The bogus mark is cleared after the copy, so
        // this parameter ends up live in either case.
        if (taken->parameter_bogus == PARAM_BOGUS_FREED) param_object_copy(taken, p);
        p->parameter_bogus = PARAM_BOGUS_NONE;
        // Chucking the key drops the entry without freeing the object, which is still needed for
        // the substitution in the hub below.
        hashtab_chuckkey(names, L);
        if (reverse) hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(taken));
        taken->table_name = y.empty;
        object_obex_storeflags(p->owner, y.underscore_parameter, &p->ob, 2);
    } else {
        // A free name: L itself when nothing holds it, else the first free
        // "base[n]" found by halving the range of numbers.
        if (there) {
            // Cutting at the first bracket keeps suffixes from piling up: "Gain[3]" is searched as
            // "Gain" and can become "Gain[4]", not "Gain[3][1]".
            std::string base(L->s_name, std::min<size_t>(std::strlen(L->s_name), 256));
            const size_t bracket = base.find('[');
            if (bracket != std::string::npos) base.resize(bracket);
            // With three entries, Gain, Gain[1] and Gain[2], hi is 13. Probe 7 is free, 4 is free,
            // 2 is held and 3 is free with nothing lower left, so the result is Gain[3]. Numbers
            // below a held probe are not tried: if only 7 were held, the search would move up and
            // end at 8. The result is therefore free, but not always the lowest free number.
            t_atom_long lo = 1, hi = hashtab_getsize(names) + 10, mid = ceil_mid(lo, hi);
            for (;;) {
                t_symbol *probe = numbered(base, mid);
                g_registration_probes++;
                t_object *held = entry_of(names, probe);
                if (held == &p->ob) return;
                // A placeholder is taken over only under the exact name L. One met during the
                // search is deleted, and its number then counts as free.
                if (held && placeholder(held)) {
                    delete_placeholder(hub, names, reverse, probe, held);
                    held = nullptr;
                }
                if (held) {
                    // When the last candidate is held, the upper limit is pushed out so the search
                    // can continue: with lo, hi and mid all 5, the next probe is 6.
                    if (hi <= lo) hi = lo + 1;
                    lo = mid + 1;
                    mid = ceil_mid(lo, hi);
                    continue;
                }
                // A free probe is kept only if no smaller candidate remains in the range, so the
                // loop ends with the probe just tested.
                hi = mid - 1;
                if (hi >= lo) {
                    mid = ceil_mid(lo, hi);
                    continue;
                }
                L = probe;
                break;
            }
        }
        if (t_symbol *old = reverse_name(reverse, p)) {
            // The old name may by now belong to another parameter, so the entry is dropped only if
            // it still points at this one.
            if (entry_of(names, old) == &p->ob) hashtab_chuckkey(names, old);
            hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(p));
        }
    }

    p->parameter_longname = L;
    if (S != p->parameter_shortname) p->parameter_shortname = S;
    if (!p->parameter_shortname || p->parameter_shortname == y.empty) p->parameter_shortname = L;
    // The starting value of -1 means no order was saved. A real one goes through the attribute
    // rather than straight into the field.
    if (saved_order >= 0 && saved_order != p->parameter_order) object_attr_setlong(p, y.parameter_order, saved_order);
    p->readonly = static_cast<char>(param_object_determine_readonly(p));
    // The two tables must be changed together. The reverse entry records the name actually
    // registered, so a later rename can find and remove the old entry after parameter_longname has
    // changed.
    if (reverse) hashtab_storeflags(reverse, reinterpret_cast<t_symbol *>(p), reinterpret_cast<t_object *>(L), 2);
    hashtab_store(names, L, &p->ob);

    if (taken) {
        // The hub is handed both objects to swap one for the other, so the placeholder must still
        // be alive here and can be freed only afterwards.
        if (hub) object_method(hub, lsyms().substitute_curdata, taken, p);
        object_free(taken);
    }
    // From here on, another call for the same top-level patcher returns early.
    p->initialized = 1;
    param_object_parameter_do_lval_set(p, p->parameter_lval);

    // Without a plug device the initial value is applied at once. With one, it is applied only if
    // the hub reports that it has gathered or the parameter is PARAM_VISIBILITY_HIDDEN; otherwise
    // the current value stands.
    if (p->parameter_initial && p->parameter_initial_enable) {
        bool apply = !object_parameter_is_plugged(p->owner);
        if (!apply)
            apply = (hub && object_method(hub, lsyms().has_gathered)) || p->parameter_invisible == PARAM_VISIBILITY_HIDDEN;
        if (apply) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(p->parameter_initial, &ac, &av);
            if (ac > 0 && av) object_attr_setvalueof(p, y.parameter_mval, ac, av);
        }
    }
    param_object_get_automation_state(p);
}

// Handles three kinds of message: the end of the box or of the watched patcher, the two load
// messages that trigger registration, and a scripting-name change that the long name should
// follow.
void *param_object_notify(t_param_object *p, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (!p) return nullptr;
    const LifeSyms &l = lsyms();
    if (msg == l.free_) {
        if (sender && sender == p->owner) {
            t_object *owner = p->owner;
            // When its box goes, the parameter object is not freed outright but turned into a
            // placeholder, which a later box of the same long name can take over in
            // param_object_loadfn.
            param_object_bogusify(p, sender);
            // A placeholder that no name table holds has no one to take it
            // over or free it later.
            auto *names = p->table_name && p->table_name != syms().empty
                              ? static_cast<t_hashtab *>(object_findregistered(syms().parameter_ns, p->table_name))
                              : nullptr;
            if (entry_of(names, p->parameter_longname) != &p->ob) {
                // The box's free method, which runs after this notification,
                // must not find it.
                object_obex_chuck(owner, syms().underscore_parameter);
                object_free(p);
            }
        } else if (sender && sender == p->attached_patcher) {
            stop_listening(p);
        }
        return nullptr;
    }
    if (msg == l.loadbang_parameter || msg == l.imbed) {
        param_object_loadfn(p);
        return nullptr;
    }
    // The long name follows the scripting name only while parameter_linknames is on and
    // varname_guard is clear. An emptied scripting name leaves the long name as it was.
    if (msg == syms().attr_modified && data && p->parameter_linknames && !p->varname_guard && p->valueof_link &&
        p->owner) {
        if (static_cast<t_symbol *>(object_method(data, l.getname)) != l.varname) return nullptr;
        t_object *box = nullptr;
        object_obex_lookup(p->owner, syms().pound_b, &box);
        t_symbol *v = box ? jbox_get_varname(box) : nullptr;
        if (v && v != syms().empty) object_attr_setsym(p->valueof_link, syms().parameter_longname, v);
    }
    return nullptr;
}

// Fills the caller's record and returns 1 when there is something to report. The record is reset
// first, so a return of 0 after that leaves type -1 and no atoms. On success the atoms stay with
// the record, and nothing here frees them.
t_atom_long object_parameter_notify(t_object *x, t_symbol *, t_symbol *msg, void *sender, void *data, void *info) {
    auto *r = static_cast<t_parameter_notify_data *>(info);
    if (!r) return 0;
    r->type = -1;
    r->ac = 0;
    r->av = nullptr;
    if (!is_param(sender)) return 0;
    t_param_object *p = P(sender);
    if (msg == syms().attr_modified) {
        if (!data) return 0;
        auto *name = static_cast<t_symbol *>(object_method(data, lsyms().getname));
        if (!name) return 0;
        // The codes that are reported, and whether a change marks the
        // patcher dirty (the initial value only while it is used).
        struct Row {
            t_atom_long code;
            bool dirty;
        };
        // Each row's position is its code, in the order of object_parameter_type2symbol. A row of
        // -1, such as position 2, is never matched, so a change of parameter_type_enable returns
        // 0.
        static const Row rows[] = {{0, false},  {1, true},   {-1, false}, {3, true},   {4, true},   {5, true},
                                   {6, true},   {7, true},   {8, true},   {9, true},   {10, true},  {11, true},
                                   {12, true},  {13, true},  {14, false}, {15, true},  {16, true},  {17, true},
                                   {18, true},  {-1, false}, {20, true},  {21, true},  {22, false}, {23, true},
                                   {24, true},  {25, false}, {26, true},  {27, false}, {28, false}, {29, false},
                                   {30, false}, {31, false}, {32, true},  {33, false}, {34, false}, {-1, false},
                                   {36, true}};
        t_atom_long code = -1;
        bool dirty = false;
        for (t_atom_long c = 0; c <= 36; ++c) {
            if (rows[c].code < 0 || object_parameter_type2symbol(c) != name) continue;
            code = c;
            dirty = rows[c].dirty;
            break;
        }
        if (code < 0) return 0;
        // Overrides the row's flag: editing an initial value that is switched off does not mark
        // the patcher as changed.
        if (code == PARAM_DATA_TYPE_INITIAL) dirty = p->parameter_initial_enable != 0;
        r->type = code;
        object_attr_getvalueof(p, name, &r->ac, &r->av);
        if (dirty)
            if (t_object *patcher = patcher_of(x)) object_attr_setchar(patcher, lsyms().dirty, 1);
        return 1;
    }
    if (msg == lsyms().devicestatechanged) {
        auto *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!a) return 0;
        // The pointer travels as an integer, in the same form in which object_parameter_getinfo
        // returns the device state.
        atom_setlong(a, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(data)));
        r->type = PARAM_DATA_TYPE_DEVICESTATE;
        r->ac = 1;
        r->av = a;
        return 1;
    }
    return 0;
}

// Goes from the box to its patcher and on to the top-level one, so boxes in nested patchers share
// one hub. A break in the chain gives null.
t_object *object_parameter_get_hub(t_object *x) {
    t_object *patcher = patcher_of(x);
    if (!patcher) return nullptr;
    t_object *top = jpatcher_get_toppatcher(patcher);
    return top ? parameter_get_hub_for_patcher(top, 0) : nullptr;
}

// Accepts a box or a parameter object, for which the owning box stands in. The device is looked up
// on the top-level patcher, and with a null x the output is not written.
void object_parameter_getplugdevice(t_object *x, t_object **device) {
    if (!device || !x) return;
    if (is_param(x)) x = P(x)->owner;
    *device = nullptr;
    t_object *patcher = patcher_of(x);
    t_object *top = patcher ? jpatcher_get_toppatcher(patcher) : nullptr;
    if (top) object_obex_lookup(top, lsyms().plugdevice, device);
}

// The parameter object itself, not the box, is passed to the hub, after a class check.
t_zam_err object_parameter_wants_focus(t_object *x) {
    if (!x || !object_attr_getchar(x, lsyms().parameter_enable)) return ZAM_ERR_GENERIC;
    t_object *hub = object_parameter_get_hub(x);
    t_object *p = nullptr;
    object_obex_lookup(x, syms().underscore_parameter, &p);
    if (!hub || !is_param(p)) return ZAM_ERR_GENERIC;
    object_method(hub, lsyms().wantsfocus, p);
    return ZAM_ERR_NONE;
}

// Answers mode 0 when there is no plug device. Failures also return ZAM_ERR_NONE, so a caller has
// to look at the atoms.
t_zam_err param_object_parameter_learning_mode_get(t_param_object *x, t_object *, t_atom_long *argc,
                                                   t_atom **argv) {
    if (!x || !argc || !argv) return ZAM_ERR_NONE;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_NONE;
    t_atom_long mode = 0;
    t_object *device = nullptr;
    if (x->owner) object_parameter_getplugdevice(&x->ob, &device);
    if (device) {
        // The device's method takes a four-double buffer along with the mode. Only the mode is
        // used, but the buffer has to be supplied.
        double scratch[4] = {0, 0, 0, 0};
        object_method(device, lsyms().getlearningcolor, scratch, &mode);
    }
    atom_setlong(*argv, mode);
    *argc = 1;
    return ZAM_ERR_NONE;
}

// Asks the plug device for the state by parameter index, so a negative index or a missing device
// leaves the stored state unchanged.
void param_object_get_automation_state(t_param_object *p) {
    if (!p || !p->owner || p->parameter_index < 0) return;
    t_object *device = nullptr;
    object_parameter_getplugdevice(&p->ob, &device);
    if (!device) return;
    t_atom index, result;
    atom_setlong(&index, p->parameter_index);
    atom_setlong(&result, 0);
    // Marks the result as empty before the call, so that a device that writes no answer is not
    // read as having returned a long; the state then becomes 0.
    result.a_type = A_NOTHING;
    object_method_typed(device, lsyms().getparameterstate, 1, &index, &result);
    object_attr_setlong(p, syms().parameter_automation_state,
                        atom_gettype(&result) == A_LONG ? atom_getlong(&result) : 0);
}

} // extern "C"
