// The routing objects: "route", "messfilt", "select" ("sel"), "gate" and
// "switch".  Outlets and inlets are numbered from 0 at the left.
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"

using namespace zam_builtin;

namespace {

// Sends what follows the first atom of a list or the selector of a
// message: bang when nothing follows; a symbol as the selector with the
// atoms after it; a lone number alone; else a list.
void send_rest(void *outlet, long argc, t_atom *argv) {
    // The order of the tests matters: argv[0] may be read only once argc is known to be positive,
    // and a lone symbol must go out as a selector before the single-number case is reached.
    if (argc <= 0) {
        outlet_bang(outlet);
    } else if (argv[0].a_type == A_SYM) {
        outlet_anything(outlet, argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
    } else if (argc == 1) {
        if (argv[0].a_type == A_FLOAT) outlet_float(outlet, argv[0].a_w.w_float);
        else outlet_int(outlet, argv[0].a_w.w_long);
    } else {
        outlet_list(outlet, ps_list, static_cast<short>(argc), argv);
    }
}

// The text of an atom, for assistance.
void atom_text(const t_atom &a, char *buf, size_t size) { atomprint(&a, buf, size); }

// ---------------------------------------------------------------------------
// route
// ---------------------------------------------------------------------------

struct t_route_entry {
    t_atom match;
    void *outlet;
};

// count is at least 1, because route_new makes one entry even without arguments. The entries are a
// separate block that route_free releases.
struct t_route {
    t_object ob;
    void *nomatch;
    short count;
    t_route_entry *entries; // the last argument in slot 0
};

t_messlist *s_route_class;

// Entries from the first argument to the last: slots from the top down.
#define FOR_ROUTE_ENTRIES(x, e) for (long ri_ = (x)->count - 1; ri_ >= 0 && ((e) = &(x)->entries[ri_]); ri_--)

// The loop does not stop at a match, so several outlets can answer one message. With the arguments
// "5 int", the number 5 gives a bang from the first outlet and then 5 from the second. A float
// argument 5. is not matched here.
void route_int(t_route *x, t_atom_long n) {
    bool matched = false;
    t_route_entry *e;
    FOR_ROUTE_ENTRIES(x, e) {
        if (e->match.a_type == A_LONG && e->match.a_w.w_long == n) {
            outlet_bang(e->outlet);
            matched = true;
        } else if (e->match.a_type == A_SYM && e->match.a_w.w_sym == ps_int) {
            outlet_int(e->outlet, n);
            matched = true;
        }
    }
    // The unmatched value leaves once, after all entries have been tried.
    if (!matched) outlet_int(x->nomatch, n);
}

// Integer arguments are not compared, so the float 5. passes an argument 5 by, although a list
// starting with 5. would match it in route_list.
void route_float(t_route *x, double f) {
    bool matched = false;
    t_route_entry *e;
    FOR_ROUTE_ENTRIES(x, e) {
        // The atom holds a single-precision value, so f is narrowed before the comparison. Without
        // that, an argument 0.1 would not equal the double 0.1.
        if (e->match.a_type == A_FLOAT && e->match.a_w.w_float == static_cast<float>(f)) {
            outlet_bang(e->outlet);
            matched = true;
        } else if (e->match.a_type == A_SYM && e->match.a_w.w_sym == ps_float) {
            outlet_float(e->outlet, f);
            matched = true;
        }
    }
    if (!matched) outlet_float(x->nomatch, f);
}

// The selector is stripped on a match: with an argument foo, "foo 1 2" sends the list 1 2, "foo
// bar 3" sends the message bar with 3, and "foo" alone sends a bang.
void route_anything(t_route *x, t_symbol *s, long argc, t_atom *argv) {
    bool matched = false;
    t_route_entry *e;
    FOR_ROUTE_ENTRIES(x, e) {
        if (e->match.a_type == A_SYM && e->match.a_w.w_sym == s) {
            send_rest(e->outlet, argc, argv);
            matched = true;
        }
    }
    // Unlike a match, this keeps the selector, so a further route behind this outlet can still
    // test it.
    if (!matched) outlet_anything(x->nomatch, s, static_cast<short>(argc), argv);
}

// Treated as a selector without atoms: an argument "bang" matches it, and send_rest turns the
// empty rest into a bang again.
void route_bang(t_route *x) { route_anything(x, ps_bang, 0, nullptr); }

// Looser than route_int and route_float: a long and a float are compared as single-precision
// floats, so argument 5 matches a first atom 5. and the reverse. Large values can coincide, as
// 16777217 rounds to 16777216.
bool list_matches(const t_atom &m, const t_atom &a) {
    switch (m.a_type) {
    case A_SYM: return a.a_type == A_SYM && a.a_w.w_sym == m.a_w.w_sym;
    case A_LONG:
        if (a.a_type == A_LONG) return a.a_w.w_long == m.a_w.w_long;
        return a.a_type == A_FLOAT && static_cast<float>(m.a_w.w_long) == a.a_w.w_float;
    case A_FLOAT:
        if (a.a_type == A_LONG) return static_cast<float>(a.a_w.w_long) == m.a_w.w_float;
        return a.a_type == A_FLOAT && a.a_w.w_float == m.a_w.w_float;
    default: return false;
    }
}

// With the arguments "5 list", the list 5 7 gives 7 from the first outlet and the whole 5 7 from
// the second, since only a value match strips the first atom.
void route_list(t_route *x, t_symbol *, long argc, t_atom *argv) {
    // An empty list is dropped without output; argv[0] is read next and must exist.
    if (argc <= 0) return;
    const t_atom &a = argv[0];
    bool matched = false;
    t_route_entry *e;
    FOR_ROUTE_ENTRIES(x, e) {
        if (e->match.a_type == A_SYM && e->match.a_w.w_sym == ps_list) {
            // The argument "list" accepts only lists that begin with a number.
            if (a.a_type == A_LONG || a.a_type == A_FLOAT) {
                outlet_list(e->outlet, ps_list, static_cast<short>(argc), argv);
                matched = true;
            }
        } else if (list_matches(e->match, a)) {
            send_rest(e->outlet, argc - 1, argv + 1);
            matched = true;
        }
    }
    if (!matched) outlet_list(x->nomatch, ps_list, static_cast<short>(argc), argv);
}

void route_assist(t_route *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, "Number or list to be Routed");
    } else if (index >= 0 && index < x->count) {
        // Outlet k belongs to argument k, kept in slot count-1-k.
        assist(dst, "Outputs if Input Matches %s", atom_string(&x->entries[x->count - 1 - index].match));
    } else {
        // Reached for index count, the rightmost outlet, which route_new made first.
        assist(dst, "Input if Input Doesn't Match");
    }
}

void route_free(t_route *x) { sysmem_freeptr(x->entries); }

void c_route(void) {
    c_new(gensym("route"), as_method(route_free), sizeof(t_route), 0, 0);
    c_addmess(as_method(route_int), ps_int, A_LONG, 0);
    c_addmess(as_method(route_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(route_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(route_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(route_bang), ps_bang, 0);
    c_addmess(as_method(route_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// messfilt
// ---------------------------------------------------------------------------

constexpr short kSymrouteMax = 10;

// The arrays lie inside the object, so no free method is needed. match[i] and outlets[i] belong
// together, and only the first count slots are in use.
struct t_symroute {
    t_object ob;
    short count;
    void *nomatch;
    void *outlets[kSymrouteMax];
    t_symbol *match[kSymrouteMax]; // the first argument in slot 0; null for a number
};

t_messlist *s_symroute_class;

// The int, float, list and bang handlers all end here with their type name as the selector. The
// loop runs from the last argument to the first, so repeated arguments fire their outlets right to
// left, the opposite of route.
void symroute_anything(t_symroute *x, t_symbol *s, long argc, t_atom *argv) {
    bool matched = false;
    for (long i = x->count - 1; i >= 0; i--) {
        // A slot made from a number is null and so equals no selector.
        if (x->match[i] != s) continue;
        matched = true;
        // The type names keep their data: an argument "int" passes the number 5 on as 5. The argc
        // test guards the read of argv; a bare "int" without atoms falls through to send_rest and
        // becomes a bang.
        if (s == ps_int && argc >= 1) outlet_int(x->outlets[i], atom_getlong(argv));
        else if (s == ps_float && argc >= 1) outlet_float(x->outlets[i], atom_getfloat(argv));
        else if (s == ps_list) outlet_list(x->outlets[i], ps_list, static_cast<short>(argc), argv);
        else if (s == ps_bang) outlet_bang(x->outlets[i]);
        else send_rest(x->outlets[i], argc, argv);
    }
    if (matched) return;
    // The same choice as above, except that other messages keep their selector because nothing
    // matched.
    if (s == ps_int && argc >= 1) outlet_int(x->nomatch, atom_getlong(argv));
    else if (s == ps_float && argc >= 1) outlet_float(x->nomatch, atom_getfloat(argv));
    else if (s == ps_list) outlet_list(x->nomatch, ps_list, static_cast<short>(argc), argv);
    else if (s == ps_bang) outlet_bang(x->nomatch);
    else outlet_anything(x->nomatch, s, static_cast<short>(argc), argv);
}

// The number is wrapped in a local atom, valid only while symroute_anything runs.
void symroute_int(t_symroute *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    symroute_anything(x, ps_int, 1, &a);
}
void symroute_float(t_symroute *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    symroute_anything(x, ps_float, 1, &a);
}
// The incoming selector is ignored and ps_list used, so that an argument "list" is matched by the
// symbol itself.
void symroute_list(t_symroute *x, t_symbol *, long argc, t_atom *argv) { symroute_anything(x, ps_list, argc, argv); }
void symroute_bang(t_symroute *x) { symroute_anything(x, ps_bang, 0, nullptr); }

void symroute_assist(t_symroute *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, "Input Message if Message Doesn\u2019t Match");
    else if (index >= 0 && index < x->count)
        assist(dst, "Message Arguments if Message is %s", x->match[index] ? x->match[index]->s_name : "");
    else assist(dst, "Message to be Routed");
}

void c_symroute(void) {
    c_new(gensym("route"), nullptr, sizeof(t_symroute), 0, 0);
    c_addmess(as_method(symroute_bang), ps_bang, 0);
    c_addmess(as_method(symroute_int), ps_int, A_LONG, 0);
    c_addmess(as_method(symroute_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(symroute_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(symroute_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(symroute_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// select: the multi-value form
// ---------------------------------------------------------------------------

struct t_sel {
    t_object ob;
    void *nomatch;
    void **outlets; // index 0 the leftmost
    // Parallel to outlets: match[i] is answered by outlets[i]. Both blocks have count elements and
    // are released by sel_free.
    t_atom *match;
    short count;
};

t_messlist *s_sel_class;

// Stops at the first match, unlike route: with the arguments "3 3" only the left outlet bangs.
// Float arguments are not compared with an int.
void sel_int(t_sel *x, t_atom_long n) {
    for (short i = 0; i < x->count; i++) {
        if (x->match[i].a_type == A_LONG && x->match[i].a_w.w_long == n) {
            outlet_bang(x->outlets[i]);
            return;
        }
    }
    outlet_int(x->nomatch, n);
}
// Float arguments are compared in single precision, the precision of the atom, and integer
// arguments with the truncated input, so 3.7 matches an argument 3. The leftmost match wins,
// whichever kind it is.
void sel_float(t_sel *x, double f) {
    for (short i = 0; i < x->count; i++) {
        const t_atom &m = x->match[i];
        if ((m.a_type == A_FLOAT && m.a_w.w_float == static_cast<float>(f)) ||
            (m.a_type == A_LONG && m.a_w.w_long == trunc_long(f))) {
            outlet_bang(x->outlets[i]);
            return;
        }
    }
    outlet_float(x->nomatch, f);
}
// Does more than test: it has already sent the bang when it returns true, so callers must then
// send nothing further.
bool sel_symbol_match(t_sel *x, t_symbol *s) {
    for (short i = 0; i < x->count; i++) {
        if (x->match[i].a_type == A_SYM && x->match[i].a_w.w_sym == s) {
            outlet_bang(x->outlets[i]);
            return true;
        }
    }
    return false;
}
// An unmatched symbol leaves as the message "symbol" with the symbol as its one atom, so the
// receiver does not take it for a selector.
void sel_symbol(t_sel *x, t_symbol *s) {
    if (sel_symbol_match(x, s)) return;
    t_atom a;
    atom_setsym(&a, s);
    outlet_anything(x->nomatch, ps_symbol, 1, &a);
}
// An argument "bang" matches this through the same symbol comparison.
void sel_bang(t_sel *x) { sel_symbol(x, ps_bang); }
// Only the selector is compared: with an argument foo, "foo 1 2" bangs foo's outlet and the 1 2 is
// lost.
void sel_anything(t_sel *x, t_symbol *s, long argc, t_atom *argv) {
    if (sel_symbol_match(x, s)) return;
    outlet_anything(x->nomatch, s, static_cast<short>(argc), argv);
}

// Serves both forms of select; the single-number form passes a count of 1 and its one atom. The
// flag single changes nothing but the apostrophe in the last text.
void select_assist_common(t_atom_long kind, t_atom_long index, short count, const t_atom *match, bool single,
                          char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, index == 0 ? "Number to be Tested" : "Set Number to Match");
    } else if (index >= 0 && index < count) {
        char text[256];
        atom_text(match[index], text, sizeof text);
        assist(dst, "bang if Input Matches %s", text);
    } else {
        assist(dst, single ? "Input if Input Doesn't Match" : "Input if Input Doesn\u2019t Match");
    }
}
void sel_assist(t_sel *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    select_assist_common(kind, index, x->count, x->match, false, dst);
}
// The outlets array holds only pointers; this releases the array, not the outlets it names.
void sel_free(t_sel *x) {
    sysmem_freeptr(x->outlets);
    sysmem_freeptr(x->match);
}

void c_sel(void) {
    c_new(gensym("select"), as_method(sel_free), sizeof(t_sel), 0, 0);
    c_addmess(as_method(sel_bang), ps_bang, 0);
    c_addmess(as_method(sel_int), ps_int, A_LONG, 0);
    c_addmess(as_method(sel_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(sel_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(sel_symbol), ps_symbol, A_DEFSYM, 0);
    c_addmess(as_method(sel_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// select: the single-number form
// ---------------------------------------------------------------------------

struct t_sel1 {
    t_object ob;
    void *nomatch;
    t_atom match; // always a long
    void *left;
};

t_messlist *s_sel1_class;

// The unmatched number passes on unchanged, so exactly one of the two outlets speaks for each
// input.
void sel1_int(t_sel1 *x, t_atom_long n) {
    if (n == x->match.a_w.w_long) outlet_bang(x->left);
    else outlet_int(x->nomatch, n);
}
// The truncated value is compared but the original sent on: with 3 stored, 3.7 gives a bang, while
// 4.2 leaves as 4.2.
void sel1_float(t_sel1 *x, double f) {
    if (trunc_long(f) == x->match.a_w.w_long) outlet_bang(x->left);
    else outlet_float(x->nomatch, f);
}
// Reached from the right inlet through ps_in1. It stores without output, and only the value is
// replaced, since select_new has already set the atom's type to long.
void sel1_in1(t_sel1 *x, t_atom_long n) { x->match.a_w.w_long = n; }
// The stored value is a number, so no selector can match and the message goes straight through.
void sel1_anything(t_sel1 *x, t_symbol *s, long argc, t_atom *argv) {
    outlet_anything(x->nomatch, s, static_cast<short>(argc), argv);
}
void sel1_assist(t_sel1 *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    select_assist_common(kind, index, 1, &x->match, true, dst);
}

void c_sel1(void) {
    c_new(gensym("select"), nullptr, sizeof(t_sel1), 0, 0);
    c_addmess(as_method(sel1_int), ps_int, A_LONG, 0);
    c_addmess(as_method(sel1_in1), ps_in1, A_LONG, 0);
    c_addmess(as_method(sel1_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(sel1_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(sel1_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// gate
// ---------------------------------------------------------------------------

constexpr t_atom_long kGateMax = 100;

// Only the first count slots of outlets are filled. Nothing in the object is allocated apart from
// it, hence no free method in c_gate.
struct t_gate {
    t_object ob;
    void *outlets[kGateMax]; // index 0 the leftmost
    void *inlet;             // the forwarding inlet
    t_atom_long count;
    t_atom_long open; // 0 closed, 1 .. count
};

t_messlist *s_gate_class;

// No handler here forwards data: inlet_to points the right inlet at the chosen outlet, or at
// nothing. With 4 outlets, 9 opens outlet 4, -3 opens outlet 1 and 0 closes the gate.
void gate_int(t_gate *x, t_atom_long k) {
    if (k == 0) {
        x->open = 0;
        inlet_to(x->inlet, nullptr);
        return;
    }
    if (k < 0) k = 1;
    if (k > x->count) k = x->count;
    // k is now within 1 .. count, which makes the index k - 1 valid; open must name the same
    // outlet the inlet is pointed at, as gate_bang and gate_assist report it.
    x->open = k;
    inlet_to(x->inlet, x->outlets[k - 1]);
}
// The number goes out of the leftmost outlet whichever one is open, 0 meaning closed.
void gate_bang(t_gate *x) { outlet_int(x->outlets[0], x->open); }
// Writes the flag for the left inlet alone; for the other the caller's value stays.
void gate_inletinfo(t_gate *, void *, t_atom_long index, char *flag) {
    if (flag && index == 0) *flag = 1;
}
// Outlet indexes start at 0 but open starts at 1, so the outlet with index 2 is shown as open when
// open is 3.
void gate_assist(t_gate *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet)
        assist(dst, index == 0 ? " 0 Closes gate, Non-zero Opens Gate Outlet" : " Incoming Gated Messages");
    else
        assist(dst, "Gate Output %d (Currently %s)", static_cast<int>(index + 1),
               x->open == index + 1 ? "Open" : "Closed");
}

void c_gate(void) {
    c_new(gensym("gate"), nullptr, sizeof(t_gate), 0, 0);
    c_addmess(as_method(gate_int), ps_int, A_LONG, 0);
    c_addmess(as_method(stdfloat), ps_float, A_FLOAT, 0);
    c_addmess(as_method(gate_bang), ps_bang, 0);
    c_addmess(as_method(gate_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(gate_inletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// switch
// ---------------------------------------------------------------------------

struct t_switch {
    t_object ob;
    void *inlets[kGateMax]; // index 0 the leftmost data inlet
    t_atom_long open;       // 0 none, 1 .. count
    // At least 2 and at most kGateMax, as switch_new arranges; the inlets beyond it are unused.
    t_atom_long count;
    void *outlet;
};

t_messlist *s_switch_class;

// A negative number selects by its size, unlike in gate: with 3 inputs, -2 selects input 2, and 7
// is cut to 3.
void switch_int(t_switch *x, t_atom_long k) {
    if (k < 0) k = wrap_neg(k);
    if (k < 0 || k > x->count) k = x->count; // the smallest number stays out of range
    // Compared only after the range has been settled, so with 3 inputs open at 3 a further 7
    // changes nothing.
    if (k == x->open) return;
    // The old inlet is disconnected before the new one is connected, so no more than one input
    // feeds the outlet. The test keeps 0 from indexing slot -1.
    if (x->open) inlet_to(x->inlets[x->open - 1], nullptr);
    x->open = k;
    if (k) inlet_to(x->inlets[k - 1], x->outlet);
}
// Shares the one outlet with the switched data, so a receiver sees the input number in the same
// stream.
void switch_bang(t_switch *x) { outlet_int(x->outlet, x->open); }
void switch_inletinfo(t_switch *, void *, t_atom_long index, char *flag) {
    if (flag && index == 0) *flag = 1;
}
// Inlet 0 is the control inlet, which puts data input 1 at index 1; index and open can be compared
// without the shift gate_assist needs.
void switch_assist(t_switch *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        if (index == 0) assist(dst, "0 Turns switch Off, Non-zero Selects Input");
        else assist(dst, "Switch Input %d (Currently %s)", static_cast<int>(index), x->open == index ? "Open" : "Closed");
    } else {
        assist(dst, "Output if Open Input Receives Anything");
    }
}

void c_switch(void) {
    c_new(gensym("switch"), nullptr, sizeof(t_switch), 0, 0);
    c_addmess(as_method(switch_int), ps_int, A_LONG, 0);
    c_addmess(as_method(stdfloat), ps_float, A_FLOAT, 0);
    c_addmess(as_method(switch_bang), ps_bang, 0);
    c_addmess(as_method(switch_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(switch_inletinfo), gensym("inletinfo"), A_CANT, 0);
}

} // namespace

extern "C" {

// The entries are allocated before the object, so a failure of either leaves only one plain block
// to release.
void *route_new(t_symbol *, long argc, t_atom *argv) {
    // count is a short, whose largest value is 32767; further arguments get no entry and no
    // outlet.
    if (argc > 32767) argc = 32767;
    // Without arguments there is still one entry, which matches the number 0.
    const long n = argc > 0 ? argc : 1;
    auto *entries = static_cast<t_route_entry *>(sysmem_newptrclear(n * sizeof(t_route_entry)));
    if (!entries) return nullptr;
    auto *x = static_cast<t_route *>(box_obj_new(&s_route_class, as_method(c_route)));
    if (!x) {
        sysmem_freeptr(entries);
        return nullptr;
    }
    x->count = static_cast<short>(n);
    x->entries = entries;
    x->nomatch = c_outlet_new(x, nullptr);
    // Argument k goes in slot n-1-k; outlets right to left, so the last
    // argument's outlet (slot 0) is made first.
    for (long k = n - 1; k >= 0; k--) {
        // For three arguments, k = 2, 1, 0 fills slots 0, 1, 2; FOR_ROUTE_ENTRIES then walks them
        // from 2 down and so meets the first argument first.
        t_route_entry &e = entries[n - 1 - k];
        if (argc == 0) atom_setlong(&e.match, 0);
        else if (argv[k].a_type == A_LONG || argv[k].a_type == A_FLOAT || argv[k].a_type == A_SYM) e.match = argv[k];
        else atom_setlong(&e.match, 0);
        e.outlet = c_outlet_new(x, nullptr);
    }
    return x;
}

// Arguments beyond the tenth are ignored. A number gets an outlet too, although nothing will match
// it, so that each outlet keeps the position of its argument.
void *symroute_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_symroute *>(box_obj_new(&s_symroute_class, as_method(c_symroute)));
    if (!x) return nullptr;
    const long n = argc < kSymrouteMax ? argc : kSymrouteMax;
    x->count = static_cast<short>(n);
    for (long i = 0; i < n; i++) x->match[i] = argv[i].a_type == A_SYM ? argv[i].a_w.w_sym : nullptr;
    x->nomatch = c_outlet_new(x, nullptr);
    for (long i = n - 1; i >= 0; i--) x->outlets[i] = c_outlet_new(x, nullptr);
    return x;
}

// Chooses between two classes. No argument, a single integer or a single symbol starting with "#"
// gives the one-number form with its settable right inlet. A lone float such as 2.5 or an ordinary
// symbol gives the multi-value form, which has no such inlet.
void *select_new(t_symbol *, long argc, t_atom *argv) {
    const bool pound = argc == 1 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym->s_name[0] == '#';
    if (argc == 0 || (argc == 1 && argv[0].a_type == A_LONG) || pound) {
        auto *x = static_cast<t_sel1 *>(box_obj_new(&s_sel1_class, as_method(c_sel1)));
        if (!x) return nullptr;
        // Without an integer argument, the "#" case included, the number to match starts at 0.
        atom_setlong(&x->match, (argc == 1 && argv[0].a_type == A_LONG) ? argv[0].a_w.w_long : 0);
        // An int arriving at this second inlet reaches the object as ps_in1 and so sel1_in1, not
        // sel1_int.
        c_inlet_new(x, x, ps_int, ps_in1);
        x->nomatch = c_outlet_new(x, nullptr);
        x->left = c_outlet_new(x, ps_bang);
        return x;
    }
    if (argc > 32767) argc = 32767;
    auto *outlets = static_cast<void **>(sysmem_newptrclear(argc * sizeof(void *)));
    auto *match = static_cast<t_atom *>(sysmem_newptrclear(argc * sizeof(t_atom)));
    // The object is made only when both arrays exist, so a t_sel never has to live with one of
    // them missing. From here on sel_free is responsible for them.
    auto *x = (outlets && match) ? static_cast<t_sel *>(box_obj_new(&s_sel_class, as_method(c_sel))) : nullptr;
    if (!x) {
        sysmem_freeptr(outlets);
        sysmem_freeptr(match);
        return nullptr;
    }
    x->outlets = outlets;
    x->match = match;
    x->count = static_cast<short>(argc);
    for (long i = 0; i < argc; i++) {
        if (argv[i].a_type == A_LONG || argv[i].a_type == A_FLOAT || argv[i].a_type == A_SYM) match[i] = argv[i];
        else atom_setlong(&match[i], 0);
    }
    x->nomatch = c_outlet_new(x, nullptr);
    // Made from the last argument to the first, after nomatch, which leaves outlets[0] leftmost
    // and nomatch at the far right.
    for (long i = argc - 1; i >= 0; i--) outlets[i] = c_outlet_new(x, ps_bang);
    return x;
}

// The count is forced into 1 .. kGateMax, the size of the outlets array: 0 gives one outlet and
// 500 gives 100.
void *gate_new(t_atom_long n, t_atom_long initial) {
    auto *x = static_cast<t_gate *>(box_obj_new(&s_gate_class, as_method(c_gate)));
    if (!x) return nullptr;
    if (n < 1) n = 1;
    if (n > kGateMax) n = kGateMax;
    x->count = n;
    for (long i = n - 1; i >= 0; i--) x->outlets[i] = c_outlet_new(x, nullptr);
    x->inlet = c_inlet_new(x, nullptr, nullptr, nullptr);
    // A negative start value means closed here, whereas gate_int would open outlet 1 for it; hence
    // the correction before the call.
    if (initial < 0) initial = 0;
    if (initial > n) initial = n;
    // Comes last because it needs count, the outlets and the inlet in place.
    gate_int(x, initial);
    return x;
}

void *switch_new(t_atom_long n, t_atom_long initial) {
    auto *x = static_cast<t_switch *>(box_obj_new(&s_switch_class, as_method(c_switch)));
    if (!x) return nullptr;
    // Two inputs are the minimum: 0, 1 and 2 all give 2, and 3 is the first value kept as it is.
    if (n < 3) n = 2;
    if (n > kGateMax) n = kGateMax;
    x->count = n;
    x->outlet = c_outlet_new(x, nullptr);
    // The data inlets are created right to left, like outlets, so inlets[0] ends up next to the
    // control inlet.
    for (long i = n - 1; i >= 0; i--) x->inlets[i] = c_inlet_new(x, nullptr, nullptr, nullptr);
    // A negative start value selects nothing here, while the same number sent later would select
    // by its size in switch_int.
    if (initial < 0) initial = 0;
    if (initial > n) initial = n;
    // switch_int compares with open before setting it, so this relies on the new object starting
    // with open at 0.
    switch_int(x, initial);
    return x;
}

} // extern "C"
