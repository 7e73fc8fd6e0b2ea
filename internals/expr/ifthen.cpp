// The conditional object "if": evaluates a condition in the expression
// language and sends the words after "then" when it is true, the words
// after "else" when it is false.
#include "internals/builtin_internal.h"
#include "internals/expr/expr_internal.h"

#include "core/objects/creation_internal.h"

#include <cstring>
#include <vector>

using namespace zam_builtin;
using namespace zam_expr;

namespace {

// Splits its arguments at "then" and "else", gives the words before "then" to the expression
// evaluator and turns the rest into one or two message templates. The inlets share one array of
// slots: the right ones only store, while a message to the left one other than "set" also
// evaluates the condition, picks a template and sends it with the same slots filled in. Slot kinds
// are settled during creation, first by the condition and then by the templates, so the starting
// values and the inlets must come after both.
struct t_ifthen {
    t_object ob;
    void *cond;
    void *then_msg;
    // May be the same outlet as else_out; the two differ only when exactly one template starts
    // with "out2".
    void *then_out;
    void *else_msg; // or null
    void *else_out;
    t_atom result;
    short count; // the highest variable number used, at least 1
    // Holds SlotKind values; index k belongs to variable k + 1.
    char kinds[kSlots];
    t_atom slots[kSlots];
};

t_messlist *s_ifthen_class;

// Stores an atom into slot k: false (after posting) when the types clash.
bool store(t_ifthen *x, int k, const t_atom &a) {
    // Valid slots are 0 to 8, so a message such as "in9" ends here or in its caller without
    // storing.
    if (k < 0 || k >= kSlots) return false;
    const char kind = x->kinds[k];
    // The kind is compared directly with the atom type, so SLOT_I, SLOT_F and SLOT_S must keep the
    // same numbers as A_LONG, A_FLOAT and A_SYM. A slot without a kind takes the atom unchanged.
    if (kind == SLOT_NONE || kind == a.a_type) {
        x->slots[k] = a;
    } else if (kind == SLOT_I && a.a_type == A_FLOAT) {
        atom_setlong(&x->slots[k], trunc_long(a.a_w.w_float));
    } else if (kind == SLOT_F && a.a_type == A_LONG) {
        atom_setfloat(&x->slots[k], static_cast<float>(a.a_w.w_long));
    } else {
        // A symbol for a number slot, or a number for a symbol slot, ends here and the slot keeps
        // its previous value.
        object_error(&x->ob, "type conflict, %d, if %d, in %d", k, kind, a.a_type);
        return false;
    }
    return true;
}

void ifthen_eval(t_ifthen *x) {
    // A failed evaluation sends nothing, not even the else message.
    if (!expr_eval(x->cond, x->count, x->slots, &x->result)) return;
    // Any value but all-zero bits is true: -0.0 counts as true.
    uint32_t bits = 0;
    switch (x->result.a_type) {
    case A_LONG: bits = static_cast<uint32_t>(x->result.a_w.w_long); break;
    case A_FLOAT: std::memcpy(&bits, &x->result.a_w.w_float, sizeof bits); break;
    default: bits = x->result.a_w.w_sym ? 1 : 0; break;
    }
    void *msg = bits ? x->then_msg : x->else_msg;
    void *out = bits ? x->then_out : x->else_out;
    // Without an "else" part a false condition is silent.
    if (!msg) return;
    // The slots are the dollar arguments $1 to $9.
    binbuf_eval_dynamic(msg, kSlots, x->slots, out, 0);
}

// An int for a $s or $~ slot is not stored, but the condition is still evaluated with the old
// slots.
void ifthen_int(t_ifthen *x, t_atom_long n) {
    if (x->kinds[0] == SLOT_F) atom_setfloat(&x->slots[0], static_cast<float>(n));
    else if (x->kinds[0] != SLOT_S && x->kinds[0] != SLOT_TILDE) atom_setlong(&x->slots[0], n);
    ifthen_eval(x);
}
void ifthen_float(t_ifthen *x, double f) {
    if (x->kinds[0] == SLOT_I) atom_setlong(&x->slots[0], trunc_long(f));
    else if (x->kinds[0] != SLOT_S && x->kinds[0] != SLOT_TILDE) atom_setfloat(&x->slots[0], f);
    ifthen_eval(x);
}
void ifthen_bang(t_ifthen *x) { ifthen_eval(x); }
// Fills the slots from $1 on and ignores atoms past the ninth. A clashing atom is skipped while
// the ones after it are still stored.
void ifthen_set(t_ifthen *x, t_symbol *, long argc, t_atom *argv) {
    for (long i = 0; i < argc && i < kSlots; i++) store(x, static_cast<int>(i), argv[i]);
}
void ifthen_symbol(t_ifthen *x, t_symbol *s, long argc, t_atom *argv) {
    ifthen_set(x, s, argc, argv);
    ifthen_eval(x);
}
template <int K> void ifthen_inK(t_ifthen *x, t_atom_long n) {
    if (K >= kSlots) return;
    t_atom a;
    atom_setlong(&a, n);
    store(x, K, a);
}
template <int K> void ifthen_ftK(t_ifthen *x, double f) {
    if (K >= kSlots) return;
    t_atom a;
    atom_setfloat(&a, f);
    store(x, K, a);
}
// Looks at the first atom only and drops anything but a symbol without posting; the range check is
// left to store.
template <int K> void ifthen_smK(t_ifthen *x, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && argv[0].a_type == A_SYM) store(x, K, argv[0]);
}

void ifthen_assist(t_ifthen *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        const long k = static_cast<long>(index + 1);
        assist(dst, "int = $i%ld, float = $f%ld", k, k);
    } else {
        assist(dst, index == 0 ? " Message Following \"then\" or \"else\"" : " Message if \"out2\" Follows then or else");
    }
}

// The object owns the condition and both templates. Each is tested because a template can be null.
void ifthen_free(t_ifthen *x) {
    if (x->cond) expr_free(x->cond);
    if (x->then_msg) freeobject(static_cast<t_object *>(x->then_msg));
    if (x->else_msg) freeobject(static_cast<t_object *>(x->else_msg));
}

void c_ifthen(void) {
    c_new(gensym("if"), as_method(ifthen_free), sizeof(t_ifthen), 0, 0);
    c_addmess(as_method(ifthen_int), ps_int, A_LONG, 0);
    c_addmess(as_method(ifthen_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(ifthen_bang), ps_bang, 0);
    c_addmess(as_method(ifthen_symbol), ps_symbol, A_GIMME, 0);
    c_addmess(as_method(ifthen_set), ps_set, A_GIMME, 0);
#define IF_SLOT(k)                                                 \
    c_addmess(as_method(ifthen_inK<k>), gensym("in" #k), A_LONG, 0);       \
    c_addmess(as_method(ifthen_ftK<k>), gensym("ft" #k), A_FLOAT, 0);      \
    c_addmess(as_method(ifthen_smK<k>), gensym("sm" #k), A_GIMME, 0);
    // Variables stop at 9, so the highest inlet made is number 8; the messages numbered 9 change
    // no slot.
    IF_SLOT(1) IF_SLOT(2) IF_SLOT(3) IF_SLOT(4) IF_SLOT(5) IF_SLOT(6) IF_SLOT(7) IF_SLOT(8) IF_SLOT(9)
#undef IF_SLOT
    c_addmess(as_method(ifthen_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// The words of a template as one message.  "send" first becomes a
// semicolon (the rest goes to the named receiver), "out2" first is removed
// and marks the right outlet; "$i", "$f", "$s" with a digit become dollar
// arguments, giving their slot a kind when it has none.
void *make_template(t_ifthen *x, long argc, t_atom *argv, bool *out2) {
    static t_symbol *const s_send = gensym("send");
    static t_symbol *const s_out2 = gensym("out2");
    // Works on a copy, so the caller's arguments stay as they were.
    std::vector<t_atom> words(argv, argv + argc);
    *out2 = false;
    if (!words.empty() && words[0].a_type == A_SYM) {
        if (words[0].a_w.w_sym == s_send) {
            words[0].a_type = A_SEMI;
            words[0].a_w.w_long = 0;
        } else if (words[0].a_w.w_sym == s_out2) {
            words.erase(words.begin());
            *out2 = true;
        }
    }
    for (t_atom &a : words) {
        if (a.a_type != A_SYM) continue;
        const char *s = a.a_w.w_sym->s_name;
        // The tests run left to right and stop at the first mismatch, so a short name such as "$"
        // is not read past its end.
        if (s[0] != '$' || !(s[1] == 'i' || s[1] == 'f' || s[1] == 's') || !(s[2] >= '1' && s[2] <= '9')) continue;
        const int n = s[2] - '0';
        // The first use decides: if the condition has $i1, a later $f1 in a template still reads
        // an int slot.
        if (!x->kinds[n - 1]) x->kinds[n - 1] = s[1] == 'i' ? SLOT_I : s[1] == 'f' ? SLOT_F : SLOT_S;
        // A variable found only in a template needs an inlet too: $f3 raises a count of 1 to 3.
        if (n > x->count) x->count = static_cast<short>(n);
        a.a_type = A_DOLLAR;
        a.a_w.w_long = n;
    }
    void *b = binbuf_new();
    if (b) binbuf_set(b, nullptr, static_cast<short>(words.size()), words.data());
    return b;
}

} // namespace

extern "C" {

void *ifthen_new(t_symbol *, long argc, t_atom *argv) {
    static t_symbol *const s_then = gensym("then");
    static t_symbol *const s_else = gensym("else");
    long then_at = -1, else_at = -1;
    // Only the first "then" splits, and only an "else" after it counts; an earlier "else" stays in
    // the condition.
    for (long i = 0; i < argc; i++) {
        if (argv[i].a_type != A_SYM) continue;
        if (then_at < 0 && argv[i].a_w.w_sym == s_then) then_at = i;
        else if (then_at >= 0 && else_at < 0 && argv[i].a_w.w_sym == s_else) else_at = i;
    }
    if (then_at < 0) {
        object_error(box_being_made(), "if: missing then");
        return nullptr;
    }
    t_atom types[kSlots];
    void *cond = expr_new(then_at, argv, types);
    if (!cond) return nullptr;
    auto *x = static_cast<t_ifthen *>(box_obj_new(&s_ifthen_class, as_method(c_ifthen)));
    // The condition has no owner yet, so it must be freed here.
    if (!x) {
        expr_free(cond);
        return nullptr;
    }
    x->cond = cond;
    x->count = 1;
    for (int k = 0; k < kSlots; k++) {
        x->kinds[k] = static_cast<char>(types[k].a_type);
        if (x->kinds[k] && k + 1 > x->count) x->count = static_cast<short>(k + 1);
    }
    // For "$i1 > 5 then bang else out2 stop", then_at is 3, else_at 5 and argc 8: the first
    // template gets 5 - 3 - 1 = 1 word, the second 8 - 5 - 1 = 2.
    const long then_end = else_at >= 0 ? else_at : argc;
    bool then_out2 = false, else_out2 = false;
    x->then_msg = make_template(x, then_end - then_at - 1, argv + then_at + 1, &then_out2);
    if (else_at >= 0) x->else_msg = make_template(x, argc - else_at - 1, argv + else_at + 1, &else_out2);
    for (int k = 0; k < kSlots; k++) {
        if (x->kinds[k] == SLOT_F) atom_setfloat(&x->slots[k], 0);
        else if (x->kinds[k] == SLOT_S) atom_setsym(&x->slots[k], ps_);
        else atom_setlong(&x->slots[k], 0);
    }
    void *right = nullptr;
    // Outlets are made right to left, so the optional right one has to come first.
    if (then_out2 || else_out2) right = c_outlet_new(x, nullptr);
    void *left = c_outlet_new(x, nullptr);
    x->then_out = then_out2 ? right : left;
    x->else_out = else_out2 ? right : left;
    make_slot_inlets(x, x->count, x->kinds, [](int) {});
    return x;
}

} // extern "C"
