// The number objects: "int" ("i"), "float" ("f"), "abs", "accum",
// "random" and "change".
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"

#include <cmath>
#include <cstring>

using namespace zam_builtin;

namespace {

// ---------------------------------------------------------------------------
// int
// ---------------------------------------------------------------------------

struct t_integer {
    t_object ob;
    // Kept between messages, so a bang repeats the last number stored, whichever inlet or message
    // set it.
    t_atom_long value;
};

t_messlist *s_integer_class;

void integer_bang(t_integer *x) { outlet_int(x->ob.o_outlet, x->value); }
void integer_int(t_integer *x, t_atom_long n) {
    // Stored before the output, because the outlet call runs whatever is connected downstream; if
    // that bangs this object back, it gets the new number.
    x->value = n;
    integer_bang(x);
}
void integer_float(t_integer *x, double f) { integer_int(x, trunc_long(f)); }
void integer_in1(t_integer *x, t_atom_long n) { x->value = n; }

// Sends the value straight to the object bound to a name. The value changes after the receiver has
// been found, so a failed send leaves it as it was.
void integer_send(t_integer *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *name = send_name(&x->ob, argc, argv);
    if (!name) return;
    t_object *o = bound_receiver(&x->ob, name, ps_int);
    if (!o) return;
    // The second argument is optional and counts when it is a long. Without one, or with another
    // type, the number already stored goes out.
    if (argc > 1 && argv[1].a_type == A_LONG) x->value = argv[1].a_w.w_long;
    // A direct call of the receiver's method, not a message along a cord.
    zgetfn(o, ps_int)(o, static_cast<t_ptr_int>(x->value));
}

// Serves both "int" and "float", whose inlets and outlet are laid out alike.
void number_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        if (index == 0) assist(dst, " bang Outputs Value, int Sets and Outputs Value");
        else assist(dst, " Set Value Without Output");
    } else {
        assist(dst, " Value");
    }
}

void c_integer(void) {
    // No free function is given, as the record owns nothing beyond the object itself. The argument
    // types below must match the handlers' C signatures (A_LONG with t_atom_long, A_FLOAT with
    // double), since as_method hides a mismatch from the type checker.
    c_new(gensym("int"), nullptr, sizeof(t_integer), 0, 0);
    c_addmess(as_method(integer_int), ps_int, A_LONG, 0);
    c_addmess(as_method(integer_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(integer_bang), ps_bang, 0);
    c_addmess(as_method(integer_in1), ps_in1, A_LONG, 0);
    // The right inlet and "set" share a handler, since both store without output.
    c_addmess(as_method(integer_in1), ps_set, A_LONG, 0);
    c_addmess(as_method(integer_send), gensym("send"), A_GIMME, 0);
    c_addmess(as_method(number_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// float
// ---------------------------------------------------------------------------

struct t_real {
    t_object ob;
    double value;
};

t_messlist *s_real_class;

void real_bang(t_real *x) { outlet_float(x->ob.o_outlet, x->value); }
void real_float(t_real *x, double f) {
    x->value = f;
    real_bang(x);
}
void real_int(t_real *x, t_atom_long n) { real_float(x, n); }
void real_in1(t_real *x, double f) { x->value = f; }

// Like integer_send, but the value travels as an atom through typedmess instead of by a direct
// call of the method.
void real_send(t_real *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *name = send_name(&x->ob, argc, argv);
    if (!name) return;
    t_object *o = bound_receiver(&x->ob, name, ps_float);
    if (!o) return;
    // A float is taken as it is, while a long is first narrowed to 32 bits: 16777217 is stored as
    // 16777216. Other types leave the stored value to be sent.
    if (argc > 1) {
        if (argv[1].a_type == A_FLOAT) x->value = argv[1].a_w.w_float;
        else if (argv[1].a_type == A_LONG) x->value = static_cast<float>(argv[1].a_w.w_long);
    }
    t_atom a;
    atom_setfloat(&a, x->value);
    typedmess(o, ps_float, 1, &a);
}

void c_real(void) {
    c_new(gensym("float"), nullptr, sizeof(t_real), 0, 0);
    c_addmess(as_method(real_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(real_int), ps_int, A_LONG, 0);
    c_addmess(as_method(real_bang), ps_bang, 0);
    c_addmess(as_method(real_in1), ps_in1, A_FLOAT, 0);
    c_addmess(as_method(real_in1), ps_set, A_FLOAT, 0);
    c_addmess(as_method(real_send), gensym("send"), A_GIMME, 0);
    c_addmess(as_method(number_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// abs
// ---------------------------------------------------------------------------

struct t_absval {
    t_object ob;
    // Fixed at creation, together with the outlet's type, so both handlers convert their result to
    // match it.
    t_atom_long mode; // 1 integer, 2 float
    void *outlet;
};

t_messlist *s_absval_class;

// The negation goes through wrap_neg because a plain -n overflows, which is undefined in C++, for
// the most negative long.
t_atom_long iabs(t_atom_long n) { return n < 0 ? wrap_neg(n) : n; }

void absval_int(t_absval *x, t_atom_long n) {
    if (x->mode == 2) outlet_float(x->outlet, static_cast<double>(iabs(n)));
    else outlet_int(x->outlet, iabs(n));
}
// In integer mode the number is made a long first and its sign dropped afterwards; in float mode
// the fraction survives.
void absval_float(t_absval *x, double f) {
    if (x->mode == 2) outlet_float(x->outlet, std::fabs(f) + 0.0);
    else outlet_int(x->outlet, iabs(trunc_long(f)));
}
void absval_assist(void *, void *, t_atom_long kind, t_atom_long, char *dst) {
    assist(dst, kind == kAssistInlet ? " Input for Absolute Value" : " Absolute Value of Input");
}

void c_absval(void) {
    c_new(gensym("abs"), nullptr, sizeof(t_absval), 0, 0);
    c_addmess(as_method(absval_int), ps_int, A_LONG, 0);
    c_addmess(as_method(absval_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(absval_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// accum
// ---------------------------------------------------------------------------

struct t_accum {
    t_object ob;
    void *outlet;
    void *right;
    void *middle;
    // A double in both kinds of accumulator. The integer kind rounds what it sends, not what it
    // keeps, so fractions left by a multiplication carry over into later sums.
    double value;
};

t_messlist *s_iaccum_class;
t_messlist *s_faccum_class;

t_atom_long round_half_away(double v) { return trunc_long(v >= 0 ? v + 0.5 : v - 0.5); }

// Leaves the stored value unrounded. With 3 stored, multiplying by 0.5 keeps 1.5 and a bang sends
// 2; adding 1 then makes 2.5 and the next bang sends 3, not the 3 + 0.5 that a rounded store would
// drift towards.
void iaccum_bang(t_accum *x) { outlet_int(x->outlet, round_half_away(x->value)); }
void faccum_bang(t_accum *x) { outlet_float(x->outlet, x->value); }
void iaccum_int(t_accum *x, t_atom_long n) {
    x->value = n;
    iaccum_bang(x);
}
void faccum_int(t_accum *x, t_atom_long n) {
    // Narrowed to 32 bits, so whole numbers beyond 16777216 can lose their lowest digits here,
    // unlike in iaccum_int.
    x->value = static_cast<float>(n);
    faccum_bang(x);
}
void iaccum_float(t_accum *x, double f) {
    x->value = f;
    iaccum_bang(x);
}
void faccum_float(t_accum *x, double f) {
    x->value = f;
    faccum_bang(x);
}
// The addition and multiplication handlers change the value silently; the result is heard at the
// next bang.
void iaccum_in1(t_accum *x, t_atom_long n) { x->value += n; }
void faccum_in1(t_accum *x, double f) { x->value += f; }
void accum_in2(t_accum *x, double f) { x->value *= f; }
void iaccum_set(t_accum *x, t_atom_long n) { x->value = n; }
void faccum_set(t_accum *x, double f) { x->value = f; }

void accum_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        if (index == 0) assist(dst, " int Sets and Outputs Value, bang Outputs Value");
        else if (index == 1) assist(dst, " Add Input to Current Value");
        else assist(dst, " Multiplies Current Value by Input");
    } else {
        assist(dst, " Accumulator Output");
    }
}

void c_iaccum(void) {
    c_new(gensym("accum"), nullptr, sizeof(t_accum), 0, 0);
    c_addmess(as_method(iaccum_int), ps_int, A_LONG, 0);
    c_addmess(as_method(iaccum_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(iaccum_bang), ps_bang, 0);
    c_addmess(as_method(iaccum_in1), ps_in1, A_LONG, 0);
    c_addmess(as_method(accum_in2), ps_in2, A_FLOAT, 0);
    c_addmess(as_method(iaccum_set), ps_set, A_LONG, 0);
    c_addmess(as_method(accum_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// A second class under the same name "accum". It needs its own message list because its middle
// inlet and "set" take floats where the integer class takes longs.
void c_faccum(void) {
    c_new(gensym("accum"), nullptr, sizeof(t_accum), 0, 0);
    c_addmess(as_method(faccum_int), ps_int, A_LONG, 0);
    c_addmess(as_method(faccum_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(faccum_bang), ps_bang, 0);
    c_addmess(as_method(faccum_in1), ps_in1, A_FLOAT, 0);
    c_addmess(as_method(accum_in2), ps_in2, A_FLOAT, 0);
    c_addmess(as_method(faccum_set), ps_set, A_FLOAT, 0);
    c_addmess(as_method(accum_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

void *accum_make(bool isfloat, double initial) {
    auto *x = static_cast<t_accum *>(isfloat ? box_obj_new(&s_faccum_class, as_method(c_faccum))
                                             : box_obj_new(&s_iaccum_class, as_method(c_iaccum)));
    if (!x) return nullptr;
    x->value = initial;
    // Inlets are made from the right one to the left, so in2 (multiply) comes before in1 (add).
    // The multiplier is a float in both kinds, while the type of the added number follows the
    // class.
    x->right = c_inlet_new(x, x, ps_float, ps_in2);
    x->middle = c_inlet_new(x, x, isfloat ? ps_float : ps_int, ps_in1);
    x->outlet = c_outlet_new(x, isfloat ? ps_float : ps_int);
    return x;
}

// ---------------------------------------------------------------------------
// random
// ---------------------------------------------------------------------------

struct t_random {
    t_object ob;
    t_atom_long range;
    // The state, table and last fields are the generator's memory, passed to ran1s by address on
    // each draw. Seeding here rewrites state and last and leaves the table to ran1s.
    t_atom_long state;
    t_atom_long table[32];
    t_atom_long last;
};

t_messlist *s_random_class;

void random_seed(t_random *x, t_atom_long n) {
    // Zero asks for a seed taken from the tick count. One number is drawn from a generator started
    // that way, and that number, not the raw count, becomes the seed below.
    if (n == 0) {
        x->state = wrap_neg(UniqueTickCount());
        x->last = 0;
        n = ran1s(&x->state, x->table, &x->last);
    }
    // A new seed is handed to ran1s negated, with last cleared, on both paths.
    x->state = wrap_neg(n);
    x->last = 0;
}

void random_bang(t_random *x) {
    const int64_t d = ran1s(&x->state, x->table, &x->last);
    const int64_t range = x->range;
    t_atom_long out;
    // Wide ranges use the remainder, because the scaled form below starts from just 32767
    // different values and could not cover them. For smaller ranges the draw is scaled: with range
    // 10 and d % 32767 equal to 20000, 200000 >> 15 gives 6, and the largest, 32766, gives 9, so
    // the result stays below the range.
    if (range > 32766) out = static_cast<t_atom_long>(d % range);
    else out = static_cast<t_atom_long>((range * (d % 32767)) >> 15);
    outlet_int(x->ob.o_outlet, out);
}

// Zero and negative ranges become 1, for which each bang sends 0. random_new applies the same
// floor.
void random_in1(t_random *x, t_atom_long n) { x->range = n < 2 ? 1 : n; }

void random_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, index == 0 ? " Causes Random Number Output" : " Set the Random Number Range");
    else assist(dst, " Random Number Output");
}

void c_random(void) {
    c_new(gensym("random"), nullptr, sizeof(t_random), 0, 0);
    c_addmess(as_method(random_bang), ps_bang, 0);
    c_addmess(as_method(random_in1), ps_in1, A_LONG, 0);
    // A "seed" without an argument arrives as 0 and so reseeds from the tick count.
    c_addmess(as_method(random_seed), gensym("seed"), A_DEFLONG, 0);
    c_addmess(as_method(random_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// change
// ---------------------------------------------------------------------------

struct t_change {
    t_object ob;
    char mode;    // 0 plain, 1 "-", 2 "+"
    // Must follow the stored atom whenever that changes, as the two transition outlets are decided
    // from it.
    char nonzero; // whether the stored value is non-zero
    char isfloat;
    t_atom stored;
    void *right;
    void *middle;
    void *left;
};

t_messlist *s_change_class;

// A missing symbol or any other text selects plain mode.
char mode_of(t_symbol *s) {
    if (!s) return 0;
    if (!std::strcmp(s->s_name, "+")) return 2;
    if (!std::strcmp(s->s_name, "-")) return 1;
    return 0;
}

// Expects a long or a float atom, the types that the callers let through; anything not marked as a
// float is read as a long.
bool atom_nonzero(const t_atom &a) { return a.a_type == A_FLOAT ? a.a_w.w_float != 0.0f : a.a_w.w_long != 0; }

// The common path of int, float and "set": compares, stores, then reports unless output is false.
// An equal number changes nothing, so 3.0 after 3 leaves the stored atom a long.
void change_step(t_change *x, const t_atom &a, bool output) {
    bool equal;
    // Two longs are compared as integers, since large neighbouring values could look equal once
    // converted to floating point.
    if (a.a_type == A_LONG && x->stored.a_type == A_LONG) equal = a.a_w.w_long == x->stored.a_w.w_long;
    else equal = atom_getfloat(&a) == atom_getfloat(&x->stored);
    if (equal) return;
    // The old number and flag are saved before the store, and the store is finished before any
    // output, so a message that loops back here is compared with the new number.
    const double oldv = atom_getfloat(&x->stored);
    const bool was = x->nonzero;
    x->stored = a;
    x->nonzero = atom_nonzero(a);
    if (!output) return;
    // Outlets fire from right to left, and at most one of these two fires per change. They work in
    // every mode, including when the left outlet stays silent.
    if (was && !x->nonzero) outlet_int(x->right, 1);
    if (!was && x->nonzero) outlet_int(x->middle, 1);
    const double newv = atom_getfloat(&a);
    switch (x->mode) {
    case 0:
        if (a.a_type == A_FLOAT) outlet_float(x->left, a.a_w.w_float);
        else outlet_int(x->left, a.a_w.w_long);
        break;
    case 2:
        // Going from 3 to 5 sends 1. Going from 5 to 3 sends nothing here, but 3 is stored, so a
        // following 4 counts as a rise.
        if (newv > oldv) outlet_int(x->left, 1);
        break;
    case 1:
        if (newv < oldv) outlet_int(x->left, -1);
        break;
    }
}

// The number stays a long even when the object was made with a float argument, so plain mode sends
// it on as an int.
void change_int(t_change *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    change_step(x, a, true);
}
void change_float(t_change *x, double f) {
    t_atom a;
    // Without a float argument the fraction is dropped before the comparison, so moving from 2.2
    // to 2.9 is no change.
    if (x->isfloat) atom_setfloat(&a, f);
    else atom_setlong(&a, trunc_long(f));
    change_step(x, a, true);
}
// Replaces the number to compare with, converted to the object's own type, without output. The
// non-zero flag moves too: after "set 0", an incoming 5 reports a transition to non-zero. An empty
// message or a symbol is ignored.
void change_set(t_change *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1) return;
    t_atom a;
    if (argv[0].a_type == A_LONG) {
        if (x->isfloat) atom_setfloat(&a, argv[0].a_w.w_long);
        else a = argv[0];
    } else if (argv[0].a_type == A_FLOAT) {
        if (x->isfloat) a = argv[0];
        else atom_setlong(&a, trunc_long(argv[0].a_w.w_float));
    } else {
        return;
    }
    change_step(x, a, false);
}
void change_mode(t_change *x, t_symbol *s) { x->mode = mode_of(s); }

void change_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, " Repeated to Output if Number Changes");
        return;
    }
    if (index == 0) assist(dst, " Number if it Changes");
    else if (index == 1) assist(dst, " 1 for Logical Transition from 0 to Non-Zero");
    else assist(dst, " 1 for Logical Transition from Non-Zero to 0");
}

void c_change(void) {
    c_new(gensym("change"), nullptr, sizeof(t_change), 0, 0);
    c_addmess(as_method(change_int), ps_int, A_LONG, 0);
    c_addmess(as_method(change_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(change_set), ps_set, A_GIMME, 0);
    c_addmess(as_method(change_mode), gensym("mode"), A_DEFSYM, 0);
    c_addmess(as_method(change_assist), ps_assist, A_CANT, 0);
}

} // namespace

extern "C" {

void *integer_new(t_atom_long n) {
    auto *x = static_cast<t_integer *>(box_obj_new(&s_integer_class, as_method(c_integer)));
    if (!x) return nullptr;
    x->value = n;
    c_inlet_new(x, x, ps_int, ps_in1);
    // The pointer is not kept, because integer_bang reaches the outlet through ob.o_outlet.
    c_outlet_new(x, ps_int);
    return x;
}

void *real_new(double f) {
    auto *x = static_cast<t_real *>(box_obj_new(&s_real_class, as_method(c_real)));
    if (!x) return nullptr;
    x->value = f;
    c_inlet_new(x, x, ps_float, ps_in1);
    c_outlet_new(x, ps_float);
    return x;
}

void *absval_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_absval *>(box_obj_new(&s_absval_class, as_method(c_absval)));
    if (!x) return nullptr;
    // The argument's type alone decides: its value is not used, and no argument means integer
    // mode.
    x->mode = (argc > 0 && argv[0].a_type == A_FLOAT) ? 2 : 1;
    x->outlet = c_outlet_new(x, x->mode == 2 ? ps_float : ps_int);
    return x;
}

void *accumulate_new(t_symbol *, long argc, t_atom *argv) {
    // iaccum_new and faccum_new: the integer accumulator keeps its long
    // argument through a 32-bit float.
    if (argc < 1) return accum_make(false, 0.0);
    // The type of the argument picks the class, so "accum 5" counts in integers and "accum 5." in
    // floats. Any other type reports an error and no object is made.
    switch (argv[0].a_type) {
    case A_LONG: return accum_make(false, static_cast<float>(argv[0].a_w.w_long));
    case A_FLOAT: return accum_make(true, argv[0].a_w.w_float);
    default: object_error(box_being_made(), "accum: bad input arg"); return nullptr;
    }
}

void *random_new(t_atom_long range, t_atom_long seed) {
    auto *x = static_cast<t_random *>(box_obj_new(&s_random_class, as_method(c_random)));
    if (!x) return nullptr;
    x->range = range <= 0 ? 1 : range;
    random_seed(x, seed);
    c_inlet_new(x, x, ps_int, ps_in1);
    c_outlet_new(x, ps_int);
    return x;
}

void *change_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_change *>(box_obj_new(&s_change_class, as_method(c_change)));
    if (!x) return nullptr;
    // The starting number is a long 0 unless an argument replaces it, so a first input of 0 to a
    // plain "change" sends nothing.
    atom_setlong(&x->stored, 0);
    long i = 0;
    if (argc > 0 && (argv[0].a_type == A_LONG || argv[0].a_type == A_FLOAT)) {
        x->stored = argv[0];
        x->isfloat = argv[0].a_type == A_FLOAT;
        i = 1;
    }
    // The mode symbol may come first or after the number, as i has moved past a number if there
    // was one.
    if (i < argc && argv[i].a_type == A_SYM) x->mode = mode_of(argv[i].a_w.w_sym);
    x->nonzero = atom_nonzero(x->stored);
    x->right = c_outlet_new(x, ps_int);
    x->middle = c_outlet_new(x, ps_int);
    // Made without a fixed type, since plain mode sends an int or a float depending on what came
    // in.
    x->left = c_outlet_new(x, nullptr);
    return x;
}

} // extern "C"
