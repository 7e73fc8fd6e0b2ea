// The arithmetic, bitwise, logical and comparison operator objects.
//
// Each operator has an integer class and, for the arithmetic and
// comparison operators, a float class; both variants carry the operator's
// name.  All 28 classes are built at once by obj2_init at start-up; the
// registry's constructors pick the variant from the first argument.
#include "internals/builtin_internal.h"
#include "internals/numbers/numbers_internal.h"

#include "core/objects/creation_internal.h"
#include "core/runtime/inletoutlet_internal.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

using namespace zam_builtin;

namespace {

enum Op { PLUS, MINUS, TIMES, DIV, MOD, GT, GE, LT, LE, EQ, NE, BAND, BOR, LAND, LOR, SHL, SHR, NOPS };

struct OpInfo {
    const char *name;
    const char *file;
    bool has_float;
    bool float_out; // float variant sends floats (arithmetic) or ints (comparisons)
};

const OpInfo kOps[NOPS] = {
    {"+", "plus", true, true},          {"-", "minus", true, true},
    {"*", "times", true, true},         {"/", "div", true, true},
    {"%", "modulo", true, true},        {">", "greaterthan", true, false},
    {">=", "greaterthaneq", true, false}, {"<", "lessthan", true, false},
    {"<=", "lessthaneq", true, false},  {"==", "equals", true, false},
    {"!=", "notequals", true, false},   {"&", "bitand", false, false},
    {"|", "bitor", false, false},       {"&&", "logand", false, false},
    {"||", "logor", false, false},      {"<<", "shiftleft", false, false},
    {">>", "shiftright", false, false},
};

struct t_ibinop {
    t_object ob;
    t_atom_long left;
    t_atom_long right;
    int op; // which operator, so that a message needs no class look-up
};

struct t_fbinop {
    t_object ob;
    double left;
    double right; // for "/", the reciprocal of the right operand
    int op;
};

// One message list per class; the operator of a list is its index.
t_messlist *s_iclass[NOPS];
t_messlist *s_fclass[NOPS];

t_atom_long icompute(int op, t_atom_long l, t_atom_long r) {
    switch (op) {
    case PLUS: return wrap_add(l, r);
    case MINUS: return wrap_sub(l, r);
    case TIMES: return wrap_mul(l, r);
    case DIV: return safe_div(l, r ? r : 1);
    case MOD: return safe_mod(l, r ? r : 1);
    case GT: return l > r;
    case GE: return l >= r;
    case LT: return l < r;
    case LE: return l <= r;
    case EQ: return l == r;
    case NE: return l != r;
    case BAND: return l & r;
    case BOR: return l | r;
    case LAND: return l && r;
    case LOR: return l || r;
    case SHL: return wrap_shl(l, r);
    case SHR: return arith_shr(l, r);
    default: return 0;
    }
}

double fcompute(int op, double l, double r) {
    switch (op) {
    case PLUS: return l + r;
    case MINUS: return l - r;
    case TIMES: return l * r;
    case DIV: return l * r;
    case MOD: return std::fmod(l, r);
    case GT: return l > r;
    case GE: return l >= r;
    case LT: return l < r;
    case LE: return l <= r;
    case EQ: return l == r;
    case NE: return l != r;
    default: return 0;
    }
}

// ---- Integer variant. ----

// Each operator's class gets the bang and int methods of its own operator,
// so that a hop through an operator box computes without a switch.
template <int OP> void ibinop_bang(t_ibinop *x) {
    zam_outlet_int_direct(x->ob.o_outlet, icompute(OP, x->left, x->right));
}
template <int OP> void ibinop_int(t_ibinop *x, t_atom_long n) {
    x->left = n;
    zam_outlet_int_direct(x->ob.o_outlet, icompute(OP, n, x->right));
}

struct IntMethods {
    void (*bang)(t_ibinop *);
    void (*int_)(t_ibinop *, t_atom_long);
};
template <int... OPS> constexpr std::array<IntMethods, NOPS> int_methods(std::integer_sequence<int, OPS...>) {
    return {{{ibinop_bang<OPS>, ibinop_int<OPS>}...}};
}
constexpr std::array<IntMethods, NOPS> kIntMethods = int_methods(std::make_integer_sequence<int, NOPS>{});

void ibinop_float(t_ibinop *x, double f) { kIntMethods[x->op].int_(x, trunc_long(f)); }
void ibinop_set(t_ibinop *x, t_atom_long n) { x->left = n; }
void ibinop_in1(t_ibinop *x, t_atom_long n) {
    x->right = (n == 0 && (x->op == DIV || x->op == MOD)) ? 1 : n;
}

// ---- Float variant. ----

void fbinop_bang(t_fbinop *x) {
    const double r = fcompute(x->op, x->left, x->right);
    if (kOps[x->op].float_out) zam_outlet_float_direct(x->ob.o_outlet, r);
    else zam_outlet_int_direct(x->ob.o_outlet, static_cast<t_atom_long>(r));
}
void fbinop_float(t_fbinop *x, double f) {
    x->left = f;
    fbinop_bang(x);
}
void fbinop_int(t_fbinop *x, t_atom_long n) { fbinop_float(x, n); }
void fbinop_set(t_fbinop *x, double f) { x->left = f; }
void fbinop_ft1(t_fbinop *x, double f) {
    x->right = x->op == DIV ? 1.0 / f : f;
}

// ---- Both. ----

// The first word of the object's box text.  The operators are made only
// by their registry names, so that word is the class name whenever the
// object stands in a box.
t_atom_long binop_opname(t_object *x, char *dst) {
    t_object *box = nullptr;
    if (object_obex_lookup(x, gensym("#B"), &box) != ZAM_ERR_NONE || !box) return -1;
    t_symbol *name = object_classname(x);
    if (!name || !*name->s_name) return -1;
    snprintf(dst, 64, "%s", name->s_name);
    return 0;
}

void binop_assist(t_object *x, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind == kAssistInlet) {
        if (index == 0) assist(dst, "Set Left Operand, Trigger the Calculation");
        else if (index == 1) assist(dst, "Set Right Operand");
        else assist(dst, "%s", "");
    } else {
        char name[64];
        if (binop_opname(x, name) == 0) assist(dst, "Result = Left %s Right", name);
        else assist(dst, "Result");
    }
}

int s_building; // the operator whose class the set-up function builds
bool s_building_float;

void c_binop(void) {
    const int op = s_building;
    const bool fl = s_building_float;
    c_new(gensym(kOps[op].name), nullptr, fl ? sizeof(t_fbinop) : sizeof(t_ibinop), 0, 0);
    if (fl) {
        c_addmess(as_method(fbinop_int), ps_int, A_LONG, 0);
        c_addmess(as_method(fbinop_bang), ps_bang, 0);
        c_addmess(as_method(fbinop_set), ps_set, A_FLOAT, 0);
        c_addmess(as_method(fbinop_float), ps_float, A_FLOAT, 0);
        c_addmess(as_method(fbinop_ft1), ps_ft1, A_FLOAT, 0);
    } else {
        c_addmess(as_method(kIntMethods[op].int_), ps_int, A_LONG, 0);
        c_addmess(as_method(kIntMethods[op].bang), ps_bang, 0);
        c_addmess(as_method(ibinop_set), ps_set, A_LONG, 0);
        c_addmess(as_method(ibinop_float), ps_float, A_FLOAT, 0);
        c_addmess(as_method(ibinop_in1), ps_in1, A_LONG, 0);
    }
    c_addmess(as_method(binop_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
    c_addmess(as_method(binop_opname), gensym("opname"), A_CANT, 0);
}

void build_class(int op, bool fl) {
    t_messlist **ident = fl ? &s_fclass[op] : &s_iclass[op];
    if (*ident) return;
    s_building = op;
    s_building_float = fl;
    // The class is built and registered the way every box class is; the
    // object made on the way is not needed.
    if (void *x = box_obj_new(ident, as_method(c_binop))) freeobject(static_cast<t_object *>(x));
    if (*ident) {
        t_class *c = reinterpret_cast<t_class *>((*ident)[0].m_sym);
        if (c) c->c_filename = gensym(kOps[op].file);
    }
}

void *binop_new(int op, long argc, t_atom *argv) {
    const OpInfo &info = kOps[op];
    if (argc > 0 && argv[0].a_type == A_FLOAT) {
        if (!info.has_float) {
            object_error(box_being_made(), "int only");
            return nullptr;
        }
        build_class(op, true);
        auto *x = static_cast<t_fbinop *>(c_newobject(s_fclass[op]));
        if (!x) return nullptr;
        x->left = 0;
        x->right = 0;
        x->op = op;
        fbinop_ft1(x, argv[0].a_w.w_float);
        c_inlet_new(x, x, ps_float, ps_ft1);
        c_outlet_new(x, info.float_out ? ps_float : ps_int);
        return x;
    }
    build_class(op, false);
    auto *x = static_cast<t_ibinop *>(c_newobject(s_iclass[op]));
    if (!x) return nullptr;
    x->left = 0;
    x->right = 0;
    x->op = op;
    ibinop_in1(x, (argc > 0 && argv[0].a_type == A_LONG) ? argv[0].a_w.w_long : 0);
    c_inlet_new(x, x, ps_int, ps_in1);
    c_outlet_new(x, ps_int);
    return x;
}

} // namespace

namespace zam_builtin {

void obj2_init(void) {
    for (int op = 0; op < NOPS; op++) {
        build_class(op, false);
        if (kOps[op].has_float) build_class(op, true);
        nametab_add(gensym(kOps[op].name), gensym(kOps[op].file), gensym(kOps[op].file));
    }
}

} // namespace zam_builtin

extern "C" {

void *plus_new(t_symbol *, long argc, t_atom *argv) { return binop_new(PLUS, argc, argv); }
void *minus_new(t_symbol *, long argc, t_atom *argv) { return binop_new(MINUS, argc, argv); }
void *thymes_new(t_symbol *, long argc, t_atom *argv) { return binop_new(TIMES, argc, argv); }
void *div_new(t_symbol *, long argc, t_atom *argv) { return binop_new(DIV, argc, argv); }
void *pc_new(t_symbol *, long argc, t_atom *argv) { return binop_new(MOD, argc, argv); }
void *gt_new(t_symbol *, long argc, t_atom *argv) { return binop_new(GT, argc, argv); }
void *ge_new(t_symbol *, long argc, t_atom *argv) { return binop_new(GE, argc, argv); }
void *lt_new(t_symbol *, long argc, t_atom *argv) { return binop_new(LT, argc, argv); }
void *le_new(t_symbol *, long argc, t_atom *argv) { return binop_new(LE, argc, argv); }
void *ee_new(t_symbol *, long argc, t_atom *argv) { return binop_new(EQ, argc, argv); }
void *ne_new(t_symbol *, long argc, t_atom *argv) { return binop_new(NE, argc, argv); }
void *ba_new(t_symbol *, long argc, t_atom *argv) { return binop_new(BAND, argc, argv); }
void *bo_new(t_symbol *, long argc, t_atom *argv) { return binop_new(BOR, argc, argv); }
void *la_new(t_symbol *, long argc, t_atom *argv) { return binop_new(LAND, argc, argv); }
void *lo_new(t_symbol *, long argc, t_atom *argv) { return binop_new(LOR, argc, argv); }
void *ls_new(t_symbol *, long argc, t_atom *argv) { return binop_new(SHL, argc, argv); }
void *rs_new(t_symbol *, long argc, t_atom *argv) { return binop_new(SHR, argc, argv); }

} // extern "C"
