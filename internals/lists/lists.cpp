// The list objects: "pack" (also "list"), "unpack", "trigger" ("t"),
// "swap", "fswap" and "bangbang" ("b").  Outlets and inlets are made right
// to left, so the one made last is the leftmost.
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"

#include <cstring>

using namespace zam_builtin;

namespace {

// Element counts are 16-bit.
constexpr long kMaxElements = 32767;

// The symbol is looked up on the first call and then kept, so callers can compare pointers instead
// of names.
t_symbol *sym_i() {
    static t_symbol *const s = gensym("i");
    return s;
}
t_symbol *sym_f() {
    static t_symbol *const s = gensym("f");
    return s;
}

// An atom converted to an element's type (long, float or symbol).
t_atom convert_to(short type, const t_atom &a) {
    t_atom r;
    switch (type) {
    case A_LONG:
        // A float is truncated, 3.7 to 3, and a symbol becomes 0.
        atom_setlong(&r, a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? trunc_long(a.a_w.w_float) : 0);
        break;
    case A_FLOAT:
        atom_setfloat(&r, a.a_type == A_FLOAT ? a.a_w.w_float : a.a_type == A_LONG ? static_cast<double>(a.a_w.w_long) : 0.0);
        break;
    // A number has no symbol form here and becomes ps_.
    default: atom_setsym(&r, a.a_type == A_SYM ? a.a_w.w_sym : ps_); break;
    }
    return r;
}

// The element made by argument i of pack or unpack: "i" a long 0, "f" a
// float 0, a number or another symbol itself; two longs without arguments.
t_atom element_of(long argc, const t_atom *argv, long i) {
    t_atom e;
    atom_setlong(&e, 0);
    // With no arguments every index ends here, which gives the default long elements.
    if (i >= argc) return e;
    const t_atom &a = argv[i];
    if (a.a_type == A_SYM && a.a_w.w_sym == sym_f()) atom_setfloat(&e, 0);
    else if (a.a_type == A_SYM && a.a_w.w_sym == sym_i()) atom_setlong(&e, 0);
    else if (a.a_type == A_LONG || a.a_type == A_FLOAT || a.a_type == A_SYM) e = a;
    return e;
}

// Element counts are 16-bit: more arguments make no object.
bool too_many(const char *cls, long argc) {
    // The limit keeps the later casts of the count to short exact: 32767 fits, 32768 would not.
    if (argc <= kMaxElements) return false;
    object_error(box_being_made(), "%s: at most %ld elements", cls, kMaxElements);
    return true;
}

// Sends one atom as a message of its own: an int, a float, or a symbol as
// a message without arguments.
void send_atom(void *outlet, const t_atom &a) {
    switch (a.a_type) {
    case A_LONG: outlet_int(outlet, a.a_w.w_long); break;
    case A_FLOAT: outlet_float(outlet, a.a_w.w_float); break;
    case A_SYM: outlet_anything(outlet, a.a_w.w_sym, 0, nullptr); break;
    // Atoms of other types send nothing.
    default: break;
    }
}

// ---------------------------------------------------------------------------
// pack
// ---------------------------------------------------------------------------

struct t_pack {
    t_object ob;
    // At least 1, so elements[0] can be read without a test.
    short count;
    // Owned array of count atoms. The types are fixed at creation; later messages change only the
    // values.
    t_atom *elements;
    // Owned array of count - 1 proxies, or null for a single element; entry i serves inlet i + 1.
    void **proxies;
    // Every proxy is given the address of this field; 0 means the left inlet.
    t_atom_long inletnum;
};

t_messlist *s_pack_class;

// The inlet the current message came in by: the proxies set the variable
// while a message passes through them and restore it afterwards.
t_atom_long pack_inlet(t_pack *x) { return x->inletnum; }

void pack_store(t_pack *x, long k, const t_atom &a) {
    // An index outside the elements is ignored. The element keeps its type, so 2.5 sent to a long
    // element is stored as 2.
    if (k >= 0 && k < x->count) x->elements[k] = convert_to(x->elements[k].a_type, a);
}

void pack_output(t_pack *x) {
    // A symbol in front becomes the message name and the other elements its arguments: foo 1 2
    // leaves as "foo" with two arguments, while 1 2 leaves as a list of two.
    if (x->elements[0].a_type == A_SYM)
        outlet_anything(x->ob.o_outlet, x->elements[0].a_w.w_sym, static_cast<short>(x->count - 1), x->elements + 1);
    else
        outlet_list(x->ob.o_outlet, ps_list, x->count, x->elements);
}

void pack_bang(t_pack *x) {
    // A bang in any other inlet does nothing.
    if (pack_inlet(x) == 0) pack_output(x);
}
void pack_int(t_pack *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    const t_atom_long k = pack_inlet(x);
    pack_store(x, k, a);
    // Only the left inlet triggers output, and it stores first so that the new value is part of
    // the list.
    if (k == 0) pack_output(x);
}
void pack_float(t_pack *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    const t_atom_long k = pack_inlet(x);
    pack_store(x, k, a);
    if (k == 0) pack_output(x);
}
void pack_symbol(t_pack *x, t_symbol *s) {
    const t_atom_long k = pack_inlet(x);
    // A symbol sent to a number element resets it to 0, which is also what convert_to gives.
    if (k >= 0 && k < x->count) {
        if (x->elements[k].a_type == A_SYM) atom_setsym(&x->elements[k], s);
        else if (x->elements[k].a_type == A_FLOAT) atom_setfloat(&x->elements[k], 0);
        else atom_setlong(&x->elements[k], 0);
    }
    if (k == 0) pack_output(x);
}
void pack_setlist(t_pack *x, long argc, const t_atom *argv, t_atom_long k) {
    // Fills from inlet k to the right and drops what does not fit: with three elements, 7 8 9 at
    // inlet 1 sets element 1 to 7 and element 2 to 8, and the 9 is lost.
    for (long i = 0; i < argc && k + i < x->count; i++) pack_store(x, k + i, argv[i]);
}
void pack_list(t_pack *x, t_symbol *, long argc, t_atom *argv) {
    const t_atom_long k = pack_inlet(x);
    pack_setlist(x, argc, argv, k);
    if (k == 0) pack_output(x);
}
// Stores without output, even in the left inlet.
void pack_set(t_pack *x, t_symbol *, long argc, t_atom *argv) { pack_setlist(x, argc, argv, pack_inlet(x)); }
void pack_anything(t_pack *x, t_symbol *s, long argc, t_atom *argv) {
    const t_atom_long k = pack_inlet(x);
    // The message name takes element k itself, so its arguments start one further right: "foo 1 2"
    // in the left inlet fills elements 0, 1 and 2.
    pack_setlist(x, argc, argv, k + 1);
    t_atom a;
    atom_setsym(&a, s);
    pack_store(x, k, a);
    if (k == 0) pack_output(x);
}
void pack_send(t_pack *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *name = send_name(&x->ob, argc, argv);
    // Works from the left inlet only. The stored elements go to the named receiver instead of the
    // outlet and stay unchanged.
    if (!name || pack_inlet(x) != 0) return;
    // Makes the same choice as pack_output, and looks the receiver up with the selector that will
    // be sent to it.
    if (x->elements[0].a_type == A_SYM) {
        t_object *o = bound_receiver(&x->ob, name, x->elements[0].a_w.w_sym);
        if (o) typedmess(o, x->elements[0].a_w.w_sym, static_cast<short>(x->count - 1), x->elements + 1);
    } else {
        t_object *o = bound_receiver(&x->ob, name, ps_list);
        if (o) typedmess(o, ps_list, x->count, x->elements);
    }
}
void pack_nth(t_pack *x, t_atom_long n) {
    // Counts from 1 and ignores other numbers; the element leaves alone, by its own type.
    if (n >= 1 && n <= x->count) send_atom(x->ob.o_outlet, x->elements[n - 1]);
}
void pack_preset(t_pack *x) {
    static t_symbol *const s_preset = gensym("_preset");
    void *b = s_preset->s_thing;
    // Acts only while the symbol "_preset" is bound to a binbuf; otherwise nothing is written.
    if (!b || !object_classname_compare(b, gensym("binbuf"))) return;
    // One message: the object, its class name, "list", the elements.
    t_atom head[3];
    atom_setobj(&head[0], x);
    atom_setsym(&head[1], object_classname(x));
    atom_setsym(&head[2], ps_list);
    // The three insertions have to stay in this order: head, then elements, then the semicolon
    // that ends the message.
    binbuf_insq(b, 3, head, 1, 0);
    binbuf_insq(b, x->count, x->elements, 1, 0);
    t_atom semi;
    semi.a_type = A_SEMI;
    semi.a_w.w_long = 0;
    binbuf_insq(b, 1, &semi, 1, 0);
}

const char *type_word(short t) {
    switch (t) {
    case A_LONG: return "int";
    case A_FLOAT: return "float";
    case A_SYM: return "symbol";
    default: return "???";
    }
}

void pack_assist(t_pack *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind != kAssistInlet) {
        assist(dst, "Combined list from Inputs");
        return;
    }
    const short t = (index >= 0 && index < x->count) ? x->elements[index].a_type : 0;
    if (index == 0) assist(dst, "%s to be Element 1 In List, Causes Output", type_word(t));
    else assist(dst, "%s to be Element %ld In List", type_word(t), static_cast<long>(index + 1));
}

void pack_free(t_pack *x) {
    // There is one proxy fewer than elements, and with one element there is no array at all, hence
    // the test of proxies in the loop condition. The proxies go before the array that lists them.
    for (short i = 0; x->proxies && i < x->count - 1; i++)
        if (x->proxies[i]) freeobject(static_cast<t_object *>(x->proxies[i]));
    sysmem_freeptr(x->proxies);
    sysmem_freeptr(x->elements);
}

void c_pack(void) {
    c_new(gensym("pack"), as_method(pack_free), sizeof(t_pack), 0, 0);
    c_addmess(as_method(pack_bang), ps_bang, 0);
    c_addmess(as_method(pack_int), ps_int, A_LONG, 0);
    c_addmess(as_method(pack_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(pack_symbol), ps_symbol, A_SYM, 0);
    c_addmess(as_method(pack_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(pack_set), ps_set, A_GIMME, 0);
    c_addmess(as_method(pack_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(pack_send), gensym("send"), A_GIMME, 0);
    c_addmess(as_method(pack_nth), gensym("nth"), A_LONG, 0);
    c_addmess(as_method(pack_preset), gensym("preset"), 0);
    c_addmess(as_method(pack_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// ---------------------------------------------------------------------------
// unpack
// ---------------------------------------------------------------------------

struct t_unpack_el {
    // The atom as it was received, not converted; unpack_bang sends it again.
    t_atom last;
    // Fixed at creation from the argument and applied on output, so it can differ from the type of
    // last.
    short type;
    void *outlet;
};

struct t_unpack {
    t_object ob;
    short count;
    // Owned array of count entries, the leftmost outlet first.
    t_unpack_el *el;
};

t_messlist *s_unpack_class;

void unpack_out(t_unpack_el &e, const t_atom &a) {
    // Stored before sending and before conversion: 2.7 for a long element leaves as 2, but last
    // stays 2.7.
    e.last = a;
    switch (e.type) {
    case A_LONG: outlet_int(e.outlet, convert_to(A_LONG, a).a_w.w_long); break;
    case A_FLOAT: outlet_float(e.outlet, a.a_type == A_SYM ? 0.0 : atom_getfloat(&a)); break;
    // A symbol element does not convert: a number sent to it leaves as a number.
    default: send_atom(e.outlet, a); break;
    }
}

void unpack_list(t_unpack *x, t_symbol *, long argc, t_atom *argv) {
    // Runs right to left over the shorter of list and elements. With three elements and a list of
    // two, outlet 1 fires, then outlet 0, and outlet 2 stays silent; an empty list sends nothing.
    for (long i = (argc < x->count ? argc : x->count) - 1; i >= 0; i--) unpack_out(x->el[i], argv[i]);
}
void unpack_int(t_unpack *x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    unpack_out(x->el[0], a);
}
void unpack_float(t_unpack *x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    unpack_out(x->el[0], a);
}
void unpack_anything(t_unpack *x, t_symbol *s, long argc, t_atom *argv) {
    // The message name counts as the first element, so only count - 1 arguments have a place. They
    // leave first and the name last, which keeps the right to left order.
    const long n = argc < x->count - 1 ? argc : x->count - 1;
    for (long i = n - 1; i >= 0; i--) unpack_out(x->el[i + 1], argv[i]);
    t_atom a;
    atom_setsym(&a, s);
    unpack_out(x->el[0], a);
}
void unpack_bang(t_unpack *x) {
    for (long i = x->count - 1; i >= 0; i--) {
        // A copy, because unpack_out takes its atom by reference and writes last itself.
        const t_atom a = x->el[i].last;
        unpack_out(x->el[i], a);
    }
}
void unpack_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, "List to be Unpacked");
    else assist(dst, "Element %ld of List", static_cast<long>(index + 1));
}
void unpack_free(t_unpack *x) { sysmem_freeptr(x->el); }

void c_unpack(void) {
    c_new(gensym("unpack"), as_method(unpack_free), sizeof(t_unpack), 0, 0);
    c_addmess(as_method(unpack_bang), ps_bang, 0);
    c_addmess(as_method(unpack_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(unpack_int), ps_int, A_LONG, 0);
    c_addmess(as_method(unpack_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(unpack_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(unpack_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// trigger
// ---------------------------------------------------------------------------

enum TrigKind : short { T_ANY = 0, T_LONG = 1, T_FLOAT = 2, T_SYM = 3, T_I = 5, T_F = 6, T_S = 7, T_L = 8, T_B = -1 };

struct t_trig_el {
    // The positive kinds up to 3 are constants, sent whatever comes in; the others shape the
    // incoming message.
    short kind;
    t_atom value; // the constant of kinds 1 to 3
    void *outlet;
};

struct t_trigger {
    t_object ob;
    short count;
    // Owned array. Index 0 is the leftmost outlet and therefore the last to fire.
    t_trig_el *el;
};

t_messlist *s_trigger_class;

void trig_send_const(const t_trig_el &e) { send_atom(e.outlet, e.value); }

void trigger_int(t_trigger *x, t_atom_long n) {
    // All the handlers below walk from the last element to the first, so the outlets fire right to
    // left.
    for (long i = x->count - 1; i >= 0; i--) {
        t_trig_el &e = x->el[i];
        switch (e.kind) {
        case T_LONG:
        case T_FLOAT:
        case T_SYM: trig_send_const(e); break;
        // A list outlet passes a single number on as a plain int, not as a list of one.
        case T_I:
        case T_L:
        case T_ANY: outlet_int(e.outlet, n); break;
        case T_F: outlet_float(e.outlet, n); break;
        case T_B: outlet_bang(e.outlet); break;
        // A number has no symbol form, so ps_ is sent as the message name without arguments.
        case T_S: outlet_anything(e.outlet, ps_, 0, nullptr); break;
        }
    }
}

void trigger_float(t_trigger *x, double f) {
    for (long i = x->count - 1; i >= 0; i--) {
        t_trig_el &e = x->el[i];
        switch (e.kind) {
        case T_LONG:
        case T_FLOAT:
        case T_SYM: trig_send_const(e); break;
        // This is the one outlet kind that changes the number: 2.9 leaves as 2.
        case T_I: outlet_int(e.outlet, trunc_long(f)); break;
        case T_F:
        case T_L:
        case T_ANY: outlet_float(e.outlet, f); break;
        case T_B: outlet_bang(e.outlet); break;
        case T_S: outlet_anything(e.outlet, ps_, 0, nullptr); break;
        }
    }
}

void trigger_bang(t_trigger *x) {
    for (long i = x->count - 1; i >= 0; i--) {
        t_trig_el &e = x->el[i];
        switch (e.kind) {
        case T_LONG:
        case T_FLOAT:
        case T_SYM: trig_send_const(e); break;
        case T_I: outlet_int(e.outlet, 0); break;
        case T_F: outlet_float(e.outlet, 0.0); break;
        // The default covers the symbol, list and untyped outlets as well as the bang ones.
        default: outlet_bang(e.outlet); break;
        }
    }
}

void trigger_anything(t_trigger *x, t_symbol *s, long argc, t_atom *argv) {
    for (long i = x->count - 1; i >= 0; i--) {
        t_trig_el &e = x->el[i];
        switch (e.kind) {
        case T_LONG:
        case T_FLOAT:
        case T_SYM: trig_send_const(e); break;
        // Number outlets ignore both the name and its arguments and send zero.
        case T_I: outlet_int(e.outlet, 0); break;
        case T_F: outlet_float(e.outlet, 0.0); break;
        case T_B: outlet_bang(e.outlet); break;
        // Symbol, list and untyped outlets pass the whole message on unchanged.
        default: outlet_anything(e.outlet, s, static_cast<short>(argc), argv); break;
        }
    }
}

void trigger_list(t_trigger *x, t_symbol *, long argc, t_atom *argv) {
    // An empty list sends nothing at all, not even the constants.
    if (argc < 1) return;
    const t_atom &a = argv[0];
    for (long i = x->count - 1; i >= 0; i--) {
        t_trig_el &e = x->el[i];
        short kind = e.kind;
        // An untyped outlet takes its kind anew from the first atom of each list: 1 2 3 leaves as
        // the int 1, while a list that starts with a symbol goes out whole under ps_.
        if (kind == T_ANY) kind = a.a_type == A_LONG ? T_I : a.a_type == A_FLOAT ? T_F : T_S;
        switch (kind) {
        case T_LONG:
        case T_FLOAT:
        case T_SYM: trig_send_const(e); break;
        // Number outlets use the first atom only.
        case T_I: outlet_int(e.outlet, convert_to(A_LONG, a).a_w.w_long); break;
        case T_F: outlet_float(e.outlet, a.a_type == A_SYM ? 0.0 : atom_getfloat(&a)); break;
        case T_B: outlet_bang(e.outlet); break;
        case T_S: outlet_anything(e.outlet, ps_, static_cast<short>(argc), argv); break;
        case T_L: outlet_list(e.outlet, ps_list, static_cast<short>(argc), argv); break;
        }
    }
}

void trigger_assist(t_trigger *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        assist(dst, "Message to be Fanned to Multiple Outputs");
        return;
    }
    if (index < 0 || index >= x->count) return;
    const t_trig_el &e = x->el[index];
    char what[256];
    switch (e.kind) {
    case T_LONG: snprintf(what, sizeof what, "%ld", static_cast<long>(e.value.a_w.w_long)); break;
    case T_FLOAT: snprintf(what, sizeof what, "%f", static_cast<double>(e.value.a_w.w_float)); break;
    case T_SYM: snprintf(what, sizeof what, "%s", e.value.a_w.w_sym->s_name); break;
    case T_ANY: snprintf(what, sizeof what, "anything"); break;
    case T_I: snprintf(what, sizeof what, "int"); break;
    case T_F: snprintf(what, sizeof what, "float"); break;
    case T_S: snprintf(what, sizeof what, "symbol"); break;
    case T_L: snprintf(what, sizeof what, "list"); break;
    default: snprintf(what, sizeof what, "bang"); break;
    }
    // The order runs opposite to the index: with three outlets the rightmost has index 2 and shows
    // 3 - 2 = 1.
    assist(dst, "Output Order %ld (%s)", static_cast<long>(x->count - index), what);
}

void trigger_free(t_trigger *x) { sysmem_freeptr(x->el); }

void c_trigger(void) {
    c_new(gensym("trigger"), as_method(trigger_free), sizeof(t_trigger), 0, 0);
    c_addmess(as_method(trigger_int), ps_int, A_LONG, 0);
    c_addmess(as_method(trigger_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(trigger_list), ps_list, A_GIMME, 0);
    c_addmess(as_method(trigger_bang), ps_bang, 0);
    c_addmess(as_method(trigger_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(trigger_assist), ps_assist, A_CANT, 0);
}

// ---------------------------------------------------------------------------
// swap and fswap
// ---------------------------------------------------------------------------

struct t_swap {
    t_object ob;
    t_atom_long left;  // a long, or the bits of a 32-bit float for fswap
    t_atom_long right; // likewise, by right_float
    // Only the right outlet needs a field; the left one is reached through o_outlet.
    void *right_outlet;
    // Set once at creation and never changed by messages, so it fixes how left is read.
    char left_float;
    // Follows the latest value of the right inlet. It must change together with right, or the bits
    // would be read as the wrong type.
    char right_float;
};

t_messlist *s_swap_class;
t_messlist *s_fswap_class;

float as_float(t_atom_long bits) {
    float f;
    // Copies the bytes instead of converting the number, so a value from float_bits comes back
    // exactly.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
t_atom_long float_bits(float f) {
    t_atom_long b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void swap_bang(t_swap *x) {
    // The right outlet goes first and gets the left value: with 3 stored left and 7 right, 3
    // leaves on the right, then 7 on the left.
    if (x->left_float) outlet_float(x->right_outlet, as_float(x->left));
    else outlet_int(x->right_outlet, x->left);
    if (x->right_float) outlet_float(x->ob.o_outlet, as_float(x->right));
    else outlet_int(x->ob.o_outlet, x->right);
}
void swap_float(t_swap *x, double f) {
    // The value takes the type of the class: swap keeps 2 of 2.9, while fswap keeps the float as
    // bits.
    x->left = x->left_float ? float_bits(static_cast<float>(f)) : trunc_long(f);
    swap_bang(x);
}
void swap_int(t_swap *x, t_atom_long n) {
    x->left = x->left_float ? float_bits(static_cast<float>(n)) : n;
    swap_bang(x);
}
// Stores without output; the next left message or bang sends it.
void swap_in1(t_swap *x, t_atom_long n) {
    x->right = n;
    x->right_float = 0;
}
void swap_ft1(t_swap *x, double f) {
    x->right = float_bits(static_cast<float>(f));
    x->right_float = 1;
}
void swap_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet)
        assist(dst, index == 0 ? " Sets Value for Right Outlet, Causes Output" : " Sets Value for Left Outlet");
    else
        assist(dst, index == 0 ? " Value From Right Inlet" : " Value From Left Inlet");
}

// Both classes share these methods; left_float tells the objects apart at run time.
void swap_methods(void) {
    c_addmess(as_method(swap_bang), ps_bang, 0);
    c_addmess(as_method(swap_int), ps_int, A_LONG, 0);
    c_addmess(as_method(swap_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(swap_in1), ps_in1, A_LONG, 0);
    c_addmess(as_method(swap_ft1), ps_ft1, A_FLOAT, 0);
    c_addmess(as_method(swap_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}
void c_swap(void) {
    c_new(gensym("swap"), nullptr, sizeof(t_swap), 0, 0);
    swap_methods();
}
void c_fswap(void) {
    c_new(gensym("fswap"), nullptr, sizeof(t_swap), 0, 0);
    swap_methods();
}

void *swap_make(bool isfloat, long argc, t_atom *argv) {
    auto *x = static_cast<t_swap *>(isfloat ? box_obj_new(&s_fswap_class, as_method(c_fswap))
                                            : box_obj_new(&s_swap_class, as_method(c_swap)));
    if (!x) return nullptr;
    x->left_float = isfloat;
    x->left = isfloat ? float_bits(0.0f) : 0;
    // The type of the first argument sets the type of the right value. Without a number there,
    // right and right_float keep what box_obj_new left in them.
    if (argc > 0 && argv[0].a_type == A_FLOAT) {
        x->right = float_bits(argv[0].a_w.w_float);
        x->right_float = 1;
    } else if (argc > 0 && argv[0].a_type == A_LONG) {
        x->right = argv[0].a_w.w_long;
    }
    // Extra arguments only give a warning; the object is still made.
    if (argc > 1) object_warn(box_being_made(), "swap: too many arguments");
    // Read after the argument has been handled, because the inlet type and its message name follow
    // right_float.
    if (x->right_float) c_inlet_new(x, x, ps_float, ps_ft1);
    else c_inlet_new(x, x, ps_int, ps_in1);
    // Made before the left outlet, since the one made last is the leftmost.
    x->right_outlet = c_outlet_new(x, nullptr);
    c_outlet_new(x, nullptr);
    return x;
}

// ---------------------------------------------------------------------------
// bangbang
// ---------------------------------------------------------------------------

constexpr short kMaxBangs = 40;

struct t_bangbang {
    t_object ob;
    void *outlets[kMaxBangs]; // index 0 the leftmost
    // Between 1 and kMaxBangs; entries of outlets from here on are not used.
    short count;
};

t_messlist *s_bangbang_class;

void bangbang_bang(t_bangbang *x) {
    // Fires right to left, so the leftmost outlet comes last.
    for (long i = x->count - 1; i >= 0; i--) outlet_bang(x->outlets[i]);
}
void bangbang_int(t_bangbang *x, t_atom_long) { bangbang_bang(x); }
void bangbang_float(t_bangbang *x, double) { bangbang_bang(x); }
void bangbang_anything(t_bangbang *x, t_symbol *, long, t_atom *) { bangbang_bang(x); }
void bangbang_assist(t_bangbang *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) assist(dst, "Any Message, Repeated as One or More bangs");
    else if (index == x->count - 1) assist(dst, "First bang Output");
    else if (index == 0) assist(dst, "Last bang Output");
    else assist(dst, "bang Output After Right Outlet");
}

void c_bangbang(void) {
    c_new(gensym("bangbang"), nullptr, sizeof(t_bangbang), 0, 0);
    c_addmess(as_method(bangbang_int), ps_int, A_LONG, 0);
    c_addmess(as_method(bangbang_bang), ps_bang, 0);
    c_addmess(as_method(bangbang_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(bangbang_anything), ps_anything, A_GIMME, 0);
    c_addmess(as_method(bangbang_assist), ps_assist, A_CANT, 0);
}

} // namespace

extern "C" {

void *pack_new(t_symbol *, long argc, t_atom *argv) {
    if (too_many("pack", argc)) return nullptr;
    const long n = argc > 0 ? argc : 2;
    // The arrays are built before the object, so a failure can free them without a partly filled
    // object existing.
    auto *elements = static_cast<t_atom *>(sysmem_newptrclear(n * sizeof(t_atom)));
    auto *proxies = n > 1 ? static_cast<void **>(sysmem_newptrclear((n - 1) * sizeof(void *))) : nullptr;
    // With one element proxies is null on purpose, so only n > 1 makes null a failure.
    if (!elements || (n > 1 && !proxies)) {
        sysmem_freeptr(elements);
        sysmem_freeptr(proxies);
        return nullptr;
    }
    for (long i = 0; i < n; i++) elements[i] = element_of(argc, argv, i);
    auto *x = static_cast<t_pack *>(box_obj_new(&s_pack_class, as_method(c_pack)));
    if (!x) {
        sysmem_freeptr(elements);
        sysmem_freeptr(proxies);
        return nullptr;
    }
    x->count = static_cast<short>(n);
    x->elements = elements;
    x->proxies = proxies;
    // The object itself is inlet 0, so proxies exist for n - 1 down to 1, each stored one place
    // lower.
    for (long i = n - 1; i >= 1; i--) x->proxies[i - 1] = proxy_new(x, i, &x->inletnum);
    c_outlet_new(x, nullptr);
    return x;
}

void *unpack_new(t_symbol *, long argc, t_atom *argv) {
    if (too_many("unpack", argc)) return nullptr;
    const long n = argc > 0 ? argc : 2;
    auto *el = static_cast<t_unpack_el *>(sysmem_newptrclear(n * sizeof(t_unpack_el)));
    if (!el) return nullptr;
    auto *x = static_cast<t_unpack *>(box_obj_new(&s_unpack_class, as_method(c_unpack)));
    if (!x) {
        sysmem_freeptr(el);
        return nullptr;
    }
    x->count = static_cast<short>(n);
    x->el = el;
    for (long i = 0; i < n; i++) {
        // The arguments are also the first values: a bang before any list sends them, so "unpack 5
        // f" gives 0.0 on the right, then 5.
        el[i].last = element_of(argc, argv, i);
        el[i].type = el[i].last.a_type;
    }
    for (long i = n - 1; i >= 0; i--)
        el[i].outlet = c_outlet_new(x, el[i].type == A_LONG ? ps_int : el[i].type == A_FLOAT ? ps_float : nullptr);
    return x;
}

void *trigger_new(t_symbol *, long argc, t_atom *argv) {
    if (too_many("trigger", argc)) return nullptr;
    // This is an upper bound: arguments of other types are skipped below, so n can end up smaller.
    const long cap = argc > 0 ? argc : 2;
    auto *el = static_cast<t_trig_el *>(sysmem_newptrclear(cap * sizeof(t_trig_el)));
    if (!el) return nullptr;
    long n = 0;
    if (argc == 0) {
        el[0].kind = el[1].kind = T_I;
        n = 2;
    }
    for (long i = 0; i < argc; i++) {
        const t_atom &a = argv[i];
        // Indexed by n and not i, so a skipped argument leaves no gap.
        t_trig_el &e = el[n];
        if (a.a_type == A_LONG) {
            e.kind = T_LONG;
            e.value = a;
        } else if (a.a_type == A_FLOAT) {
            e.kind = T_FLOAT;
            e.value = a;
        } else if (a.a_type == A_SYM) {
            const char *s = a.a_w.w_sym->s_name;
            // Only a single letter is a type word; "int" becomes a symbol constant. The test of
            // s[0] comes first because strchr would also find the terminating zero.
            if (s[0] && !s[1] && std::strchr("ifslb", s[0])) {
                e.kind = s[0] == 'i' ? T_I : s[0] == 'f' ? T_F : s[0] == 's' ? T_S : s[0] == 'l' ? T_L : T_B;
            } else if (s[0] == '#' && s[1] >= '0' && s[1] <= '9') {
                // A "#" followed by a digit makes an untyped outlet, whatever comes after the
                // digit.
                e.kind = T_ANY;
            } else {
                e.kind = T_SYM;
                e.value = a;
            }
        } else {
            continue; // other atoms make no element
        }
        n++;
    }
    auto *x = static_cast<t_trigger *>(box_obj_new(&s_trigger_class, as_method(c_trigger)));
    if (!x) {
        sysmem_freeptr(el);
        return nullptr;
    }
    x->count = static_cast<short>(n);
    x->el = el;
    // Outlets are made right to left to match the order of the elements.
    for (long i = n - 1; i >= 0; i--) {
        t_symbol *type = nullptr;
        switch (el[i].kind) {
        case T_LONG:
        case T_I: type = ps_int; break;
        case T_FLOAT:
        case T_F: type = ps_float; break;
        case T_B: type = ps_bang; break;
        default: type = nullptr; break; // symbol constants leave as messages of their own
        }
        // With no argument, both outlets take anything.
        if (argc == 0) type = nullptr;
        el[i].outlet = c_outlet_new(x, type);
    }
    return x;
}

void *swap_new(t_symbol *, long argc, t_atom *argv) { return swap_make(false, argc, argv); }
void *fswap_new(t_symbol *, long argc, t_atom *argv) { return swap_make(true, argc, argv); }

void *bangbang_new(t_atom_long n) {
    auto *x = static_cast<t_bangbang *>(box_obj_new(&s_bangbang_class, as_method(c_bangbang)));
    if (!x) return nullptr;
    // Zero and negative counts give 2 outlets, and 100 gives 40, so the fixed array is never
    // overrun.
    if (n <= 0) n = 2;
    if (n > kMaxBangs) n = kMaxBangs;
    x->count = static_cast<short>(n);
    for (long i = n - 1; i >= 0; i--) x->outlets[i] = c_outlet_new(x, ps_bang);
    return x;
}

} // extern "C"
