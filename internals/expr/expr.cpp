// The expression evaluator: "expr" objects, and expr_new / expr_eval for
// other code (the conditional object, plug-ins).
//
// An expression is compiled once into a prefix stream of nodes: the lexer
// makes tokens, a matching pass pairs brackets and names functions and
// tables, and the parser splits each segment at its weakest operator
// (the rightmost of equal strength, so operators associate to the left),
// writing the operator before its operands.  Evaluation walks the stream
// recursively and allocates nothing.  Compilation keeps all its state in
// the call, so it may run on any thread.
#include "internals/builtin_internal.h"
#include "internals/expr/expr_internal.h"

#include "core/objects/creation_internal.h"
#include "zam/zam_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_builtin;
using namespace zam_expr;

namespace {

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

enum NodeKind : short {
    N_END = 0,
    N_LONG = 1,
    N_FLOAT = 2,
    N_OP = 3,
    // Exists only between lex() and match(), which turns each name into N_TABLE or N_FUNC or
    // fails, so neither the parser nor the evaluator has a case for it.
    N_NAME = 4,
    N_TABLE = 5,
    N_FUNC = 6,
    N_SYM = 7,
    N_SVAR = 8, // a quoted $sN
    // Group kinds live in the token list only. parse_item() emits a group's contents and drops the
    // group itself, because the prefix order already carries the nesting.
    N_PAREN = 9,
    N_BRACKET = 16,
    N_IVAR = 17,
    N_FVAR = 18,
    N_STABLE = 19, // $sN used as a table name
    N_TILDE = 20,
};

// The precedence sits in the high 16 bits and a distinct number in the low ones. OP_MUL is 12 *
// 65536 + 20 = 786452, and prec_of() shifts that back to 12. A higher precedence binds tighter.
constexpr int32_t op(int prec, int num) { return prec * 65536 + num; }

enum : int32_t {
    OP_SEMI = op(1, 1),
    OP_COMMA = op(2, 2),
    OP_LOR = op(3, 3),
    OP_LAND = op(4, 4),
    OP_BOR = op(5, 5),
    OP_XOR = op(6, 6),
    OP_BAND = op(7, 7),
    OP_NE = op(8, 8),
    OP_EQ = op(8, 9),
    OP_GE = op(9, 10),
    OP_GT = op(9, 11),
    OP_LE = op(9, 12),
    OP_LT = op(9, 13),
    OP_SHR = op(10, 14),
    OP_SHL = op(10, 15),
    OP_SUB = op(11, 16),
    OP_ADD = op(11, 17),
    OP_MOD = op(12, 18),
    OP_DIV = op(12, 19),
    OP_MUL = op(12, 20),
    // Unary operators rank above the binary ones, so parse() splits at a binary operator first:
    // -$i1 * 2 becomes MUL, NEG, $i1, 2.
    OP_NEG = op(13, 21),
    OP_NOT = op(13, 22), // "~"
    OP_LNOT = op(13, 23), // "!"
    // Bracket codes never compete as split points: match() rewrites the openers as groups, and
    // item_end() steps over everything up to and including the closer.
    OP_RBRACKET = op(14, 24),
    OP_LBRACKET = op(14, 25),
    OP_RPAREN = op(14, 26),
    OP_LPAREN = op(14, 27),
};

int prec_of(int32_t code) { return code >> 16; }
bool is_unary(int32_t code) { return code == OP_NEG || code == OP_NOT || code == OP_LNOT; }

// kind tells which of l, f and s holds the value; the makers below zero the other two.
struct Value {
    short kind; // N_LONG, N_FLOAT or N_SYM
    t_atom_long l;
    float f;
    t_symbol *s;
};

Value vlong(t_atom_long l) { return {N_LONG, l, 0, nullptr}; }
Value vfloat(float f) { return {N_FLOAT, 0, f, nullptr}; }
Value vsym(t_symbol *s) { return {N_SYM, 0, 0, s}; }

struct Func;

// One struct serves as lexer token and as stream node. expr_compile() copies nodes with memcpy, so
// it must stay trivially copyable: a std::string member would break that, which is why name texts
// live in Compiler::m_names.
struct Node {
    short kind;
    // The meaning depends on kind. For slot nodes it counts from 0, so $i1 holds 0; for a group it
    // is the token index of the closer, written by match() over the operator code.
    t_atom_long l; // long constant, operator code, slot index, closing token index
    float f;
    t_symbol *s;
    const Func *fn;
};

// What a function gets: the evaluated arguments; it posts its own errors.
using FuncImpl = Value (*)(const Value *args);

// The parser accepts a call only with exactly nargs arguments, so an implementation may index args
// up to nargs - 1 unchecked. nargs must not exceed kMaxArgs, the size of the evaluator's argument
// array.
struct Func {
    const char *name;
    FuncImpl impl;
    int nargs;
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

float as_float(const Value &v) { return v.kind == N_FLOAT ? v.f : v.kind == N_LONG ? static_cast<float>(v.l) : 0.0f; }
// A symbol counts as 0 here and in as_float(), so an operator given a table name computes with 0
// and posts nothing.
t_atom_long as_long(const Value &v) { return v.kind == N_LONG ? v.l : v.kind == N_FLOAT ? trunc_long(v.f) : 0; }

// The chosen argument comes back with its own kind: min(2, 3.5) is the int 2, min(2.5, 3) the
// float 2.5. On a tie the second argument is returned, so min(2, 2.0) is a float.
Value f_min(const Value *a) {
    if (a[0].kind == N_LONG && a[1].kind == N_LONG) return a[0].l < a[1].l ? a[0] : a[1];
    return as_float(a[0]) < as_float(a[1]) ? a[0] : a[1];
}
Value f_max(const Value *a) {
    if (a[0].kind == N_LONG && a[1].kind == N_LONG) return a[0].l > a[1].l ? a[0] : a[1];
    return as_float(a[0]) > as_float(a[1]) ? a[0] : a[1];
}
Value f_int(const Value *a) { return vlong(as_long(a[0])); }
Value f_float(const Value *a) { return vfloat(as_float(a[0])); }
Value f_pow(const Value *a) {
    // Two ints are raised in double precision and give an int, so pow(2, 3) is 8. A float on
    // either side gives a float result.
    if (a[0].kind == N_LONG && a[1].kind == N_LONG)
        return vlong(trunc_long(std::pow(static_cast<double>(a[0].l), static_cast<double>(a[1].l))));
    return vfloat(std::pow(as_float(a[0]), as_float(a[1])));
}

// The one-argument float functions: single precision for a float
// argument, double precision (stored as a float) for a long.
template <float (*FF)(float), double (*DF)(double)> Value f_unary(const Value *a) {
    if (a[0].kind == N_LONG) return vfloat(static_cast<float>(DF(static_cast<double>(a[0].l))));
    return vfloat(FF(as_float(a[0])));
}

Value f_atan2(const Value *a) {
    return vfloat(static_cast<float>(std::atan2(static_cast<double>(as_float(a[0])), static_cast<double>(as_float(a[1])))));
}
Value f_fact(const Value *a) {
    const t_atom_long n = as_long(a[0]);
    if (n <= 0) return vlong(0); // kept: stored patchers rely on fact(0) being 0
    // Multiplying unsigned makes overflow wrap modulo 2^32 instead of being undefined: fact(13) is
    // 6227020800, which leaves 1932053504.
    uint32_t r = 1;
    for (t_atom_long i = 2; i <= n; i++) r *= static_cast<uint32_t>(i);
    return vlong(static_cast<t_atom_long>(r));
}
// Both bounds are cut to 16 bits, so 40000 turns into -25536. The 15-bit random number scales the
// distance between them, and for lo below hi the upper bound is never reached: random(0, 100) with
// r = 32767 gives 3276700 >> 15 = 99.
Value f_random(const Value *a) {
    const int32_t lo = static_cast<int16_t>(as_long(a[0]));
    const int32_t hi = static_cast<int16_t>(as_long(a[1]));
    const int32_t r = rerand() & 0x7fff;
    return vlong(lo + static_cast<t_atom_long>((static_cast<int64_t>(hi - lo) * r) >> 15));
}
// Negation goes through wrap_neg because the most negative int has no positive counterpart. A
// symbol passes through unchanged.
Value f_abs(const Value *a) {
    if (a[0].kind == N_LONG) return vlong(a[0].l < 0 ? wrap_neg(a[0].l) : a[0].l);
    if (a[0].kind == N_FLOAT) return vfloat(std::fabs(a[0].f));
    return a[0];
}

// A table's elements and count; false when the name holds no table.
bool get_table(t_symbol *name, t_atom_long **elements, t_atom_long *size) {
    // table_get hands back a handle, which is dereferenced once here. Callers fetch the element
    // pointer anew for each use and don't keep it. A null handle or block reports size 0, so
    // testing the size is enough before touching an element.
    t_atom_long **h = nullptr;
    t_atom_long n = 0;
    if (table_get(name, &h, &n) != 0) return false;
    *elements = (h && *h) ? *h : nullptr;
    *size = *elements ? n : 0;
    return true;
}

// The range is half open: from 2 to 5 adds elements 2, 3 and 4. A to of -1 means the end of the
// table, and both bounds are clamped to it. A missing table or an empty range gives 0.
t_atom_long table_sum(t_symbol *name, t_atom_long from, t_atom_long to) {
    t_atom_long *el;
    t_atom_long size;
    if (!get_table(name, &el, &size)) return 0;
    if (from < 0) from = 0;
    if (to == -1 || to > size) to = size;
    // Adding unsigned lets a large sum wrap around instead of overflowing a signed type.
    uint32_t sum = 0;
    for (t_atom_long i = from; i < to; i++) sum += static_cast<uint32_t>(el[i]);
    return static_cast<t_atom_long>(sum);
}

t_atom_long table_size(t_symbol *name) {
    t_atom_long *el;
    t_atom_long size;
    return get_table(name, &el, &size) ? size : 0;
}

// Symbols reach these table functions as a quoted name, a quoted $sN, or a table read at index -1.
// A wrong kind posts an error and yields 0, but evaluation goes on. A name without a table gives 0
// silently.
Value f_size(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("size: need a table name");
        return vlong(0);
    }
    return vlong(table_size(a[0].s));
}
Value f_sum(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("sum: need a table name");
        return vlong(0);
    }
    return vlong(table_sum(a[0].s, 0, -1));
}
Value f_Sum(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("Sum: need a table name");
        return vlong(0);
    }
    // Bounds must already be ints. A float such as 4.0 is refused, not truncated.
    if (a[1].kind != N_LONG || a[2].kind != N_LONG) {
        error("Sum: boundries have to be int values");
        return vlong(0);
    }
    return vlong(table_sum(a[0].s, a[1].l, a[2].l));
}
Value f_avg(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("avg: need a table name");
        return vlong(0);
    }
    const t_atom_long n = table_size(a[0].s);
    // An empty or missing table leaves here, before its size is used as a divisor.
    if (n <= 0) return vlong(0);
    return vlong(safe_div(table_sum(a[0].s, 0, -1), n));
}
Value f_Avg(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("Avg: need a table name");
        return vlong(0);
    }
    if (a[1].kind != N_LONG || a[2].kind != N_LONG) {
        error("Avg: boundries have to be int values");
        return vlong(0);
    }
    // Widening to 64 bits keeps distant bounds from overflowing: -2000000000 to 2000000000 spans
    // 4000000000. An empty or reversed range then returns 0 before the division.
    const int64_t span = static_cast<int64_t>(a[2].l) - a[1].l;
    if (span <= 0) return vlong(0);
    return vlong(static_cast<t_atom_long>(table_sum(a[0].s, a[1].l, a[2].l) / span));
}
Value f_store(const Value *a) {
    if (a[0].kind != N_SYM) {
        error("store: need a table name");
        return vlong(0);
    }
    if (a[1].kind != N_LONG || a[2].kind != N_LONG) {
        error("store: arguments have to be integer");
        return vlong(0);
    }
    t_atom_long *el;
    t_atom_long size;
    if (get_table(a[0].s, &el, &size) && size > 0) {
        // A negative index writes element 0 and one past the end wraps: with 128 elements, index
        // 130 writes element 2. The size > 0 test above keeps the modulo from dividing by zero.
        const t_atom_long i = a[1].l < 0 ? 0 : a[1].l % size;
        el[i] = a[2].l;
        table_dirty(a[0].s);
    }
    // The value is returned even when there was no table to write to, so store() can sit inside a
    // larger expression.
    return vlong(a[2].l);
}
Value f_checksum(const Value *a) {
    // The object to ask is whatever is bound to this symbol at the moment of evaluation. Its magic
    // number is checked before a message is sent to it.
    t_object *o = gensym("__sxformat__")->s_thing;
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC) {
        error("checksum: no current object");
        return vlong(0);
    }
    // Starting at 0 keeps the answer defined if the called method writes nothing; only its low
    // byte is returned.
    t_atom_long result = 0;
    object_method(o, gensym("checksum"), static_cast<t_ptr_int>(as_long(a[0])), static_cast<t_ptr_int>(as_long(a[1])),
                  static_cast<t_ptr_int>(as_long(a[2])), &result);
    return vlong(result & 0xff);
}
// Only the lowest bit counts: bitfill(3) is 127, bitfill(2) is 0.
Value f_bitfill(const Value *a) { return vlong((as_long(a[0]) & 1) ? 127 : 0); }

// Both "ln" and "log" in the table below use this natural logarithm; base ten is "log10".
float lnf(float x) { return std::log(x); }
double lnd(double x) { return std::log(x); }

// Function nodes point straight at these entries, so the table must outlive every compiled
// expression; static storage gives that. Names are matched with regard to case, which keeps "sum"
// (whole table) apart from "Sum" (a range).
const Func kFuncs[] = {
    {"min", f_min, 2},
    {"rez", f_max, 2},
    {"int", f_int, 1},
    {"float", f_float, 1},
    {"pow", f_pow, 2},
    {"sqrt", f_unary<std::sqrt, std::sqrt>, 1},
    {"exp", f_unary<std::exp, std::exp>, 1},
    {"log10", f_unary<std::log10, std::log10>, 1},
    {"ln", f_unary<lnf, lnd>, 1},
    {"log", f_unary<lnf, lnd>, 1},
    {"sin", f_unary<std::sin, std::sin>, 1},
    {"cos", f_unary<std::cos, std::cos>, 1},
    {"tan", f_unary<std::tan, std::tan>, 1},
    {"asin", f_unary<std::asin, std::asin>, 1},
    {"acos", f_unary<std::acos, std::acos>, 1},
    {"atan", f_unary<std::atan, std::atan>, 1},
    {"sinh", f_unary<std::sinh, std::sinh>, 1},
    {"cosh", f_unary<std::cosh, std::cosh>, 1},
    {"tanh", f_unary<std::tanh, std::tanh>, 1},
    {"atan2", f_atan2, 2},
    {"fact", f_fact, 1},
    {"random", f_random, 2},
    {"abs", f_abs, 1},
    {"size", f_size, 1},
    {"sum", f_sum, 1},
    {"Sum", f_Sum, 3},
    {"avg", f_avg, 1},
    {"Avg", f_Avg, 3},
    {"store", f_store, 3},
    {"checksum", f_checksum, 3},
    {"bitfill", f_bitfill, 1},
};

// Searched only while compiling; evaluation follows the pointer kept in the node.
const Func *find_func(const char *name) {
    for (const Func &f : kFuncs)
        if (!std::strcmp(f.name, name)) return &f;
    return nullptr;
}

// Sizes the parser's argument ranges and the evaluator's argument array, so raise it before adding
// a function that takes more.
constexpr int kMaxArgs = 10;

// ---------------------------------------------------------------------------
// Compiling
// ---------------------------------------------------------------------------

struct Compiled {
    std::vector<Node> stream;
    // Zero marks a slot the expression doesn't mention; note_slot() relies on that to recognise
    // first use.
    short kinds[kSlots] = {};
    int highest = 0; // the highest slot number used, counted from 1
};

class Compiler {
public:
    // Text and result are kept by pointer and reference, so both must outlive run(). After a
    // failed run the result may be partly filled and must be dropped.
    Compiler(const char *text, t_object *owner, Compiled &out) : m_text(text), m_owner(owner), m_out(out) {}

    // The order is fixed: match() looks at neighbouring tokens and needs the full list, and
    // parse() needs groups that know their closers. "$i1 + 2 * 3" ends up as ADD, $i1, MUL, 2, 3,
    // N_END.
    bool run() {
        if (!lex()) return false;
        if (!match()) return false;
        if (!parse(0, static_cast<int>(m_tokens.size()), false)) return false;
        m_out.stream.push_back(Node{N_END, 0, 0, nullptr, nullptr});
        return true;
    }

private:
    const char *m_text;
    size_t m_pos = 0;
    t_object *m_owner;
    Compiled &m_out;
    std::vector<Node> m_tokens;
    // Grows in step with m_tokens, with an empty string for tokens that aren't names. Code that
    // adds a token must add an entry here too, or match() reads the wrong name.
    std::vector<std::string> m_names; // texts of name tokens, by token index

    // Always returns false, so callers can report and leave in one statement. Callers further up
    // only pass the false on, so one mistake posts one message.
    bool fail(const char *fmt, const char *arg) {
        object_error(m_owner, fmt, arg);
        return false;
    }
    bool fail(const char *text) {
        object_error(m_owner, "%s", text);
        return false;
    }

    void push(short kind, t_atom_long l = 0) {
        m_tokens.push_back(Node{kind, l, 0, nullptr, nullptr});
        m_names.emplace_back();
    }
    void push_op(int32_t code) { push(N_OP, code); }

    // Takes the number as written, counted from 1, which read_var() has already limited to kSlots.
    // "$i1 * $i1" passes, while "$i1 + $f1" is refused because one inlet can't have two types.
    bool note_slot(int n, short kind) {
        const int slot = n - 1;
        if (m_out.kinds[slot] && m_out.kinds[slot] != kind) return fail("inlets can only have one type: %s", m_text);
        m_out.kinds[slot] = kind;
        if (n > m_out.highest) m_out.highest = n;
        return true;
    }

    // "$" and a letter, then the inlet number; kind is the slot kind.
    bool read_var(short *slotkind, int *number) {
        const char c = m_text[m_pos];
        switch (c) {
        case 'i': case 'I': *slotkind = SLOT_I; break;
        case 'f': case 'F': *slotkind = SLOT_F; break;
        case 's': case 'S': *slotkind = SLOT_S; break;
        case '~': *slotkind = SLOT_TILDE; break;
        default: return fail("syntax error %s", m_text);
        }
        m_pos++;
        if (!(m_text[m_pos] >= '0' && m_text[m_pos] <= '9')) return fail("syntax error %s", m_text);
        long n = 0;
        while (m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            // Digits past this cap are still consumed but no longer added, so a very long number
            // can't overflow: $i99999 stops at 9999 and then fails the range check.
            if (n < 1000) n = n * 10 + (m_text[m_pos] - '0');
            m_pos++;
        }
        // Without this check "$i1.5" would read as slot 1 followed by the number .5.
        if (m_text[m_pos] == '.') return fail("syntax error %s", m_text);
        if (n < 1 || n > kSlots) return fail("inlet out of range: %s", m_text);
        *number = static_cast<int>(n);
        return true;
    }

    // Digits are allowed in any position, so lex() has to try numbers before names. Inside quotes
    // that test doesn't apply, and a name may begin with a digit.
    static bool is_name_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#';
    }

    bool read_number() {
        const char *p = m_text + m_pos;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            // 0x1F runs as 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31. The unsigned type makes digits
            // beyond 32 bits wrap.
            uint32_t v = 0;
            size_t i = 2;
            for (;; i++) {
                const char c = p[i];
                if (c >= '0' && c <= '9') v = v * 16 + static_cast<uint32_t>(c - '0');
                else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uint32_t>(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<uint32_t>(c - 'A' + 10);
                else if (c == '.') return fail("expr: syntax error %s", m_text);
                else break;
            }
            m_pos += i;
            push(N_LONG, static_cast<t_atom_long>(v));
            return true;
        }
        uint32_t whole = 0;
        float frac = 0.0f, scale = 0.1f;
        bool dot = false;
        size_t i = 0;
        for (;; i++) {
            const char c = p[i];
            if (c >= '0' && c <= '9') {
                if (dot) {
                    // Each digit after the dot weighs a tenth of the one before: 2.25 gives whole
                    // = 2 and frac = 0.2 + 0.05.
                    frac += static_cast<float>(c - '0') * scale;
                    scale /= 10.0f;
                } else {
                    whole = whole * 10 + static_cast<uint32_t>(c - '0');
                }
            } else if (c == '.') {
                if (dot) return fail("expr: syntax error %s", m_text);
                dot = true;
            } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
                // A letter from a to f right after a decimal digit is an error, so "12a" isn't
                // split into a number and a name, and exponent forms such as 1e5 aren't accepted.
                return fail("expr: syntax error %s", m_text);
            } else {
                break;
            }
        }
        m_pos += i;
        // The dot alone decides the type: "3." is a float, "3" an int, and that in turn selects
        // int or float arithmetic in eval_op().
        if (dot) {
            Node n{N_FLOAT, 0, static_cast<float>(whole) + frac, nullptr, nullptr};
            m_tokens.push_back(n);
            m_names.emplace_back();
        } else {
            push(N_LONG, static_cast<t_atom_long>(whole));
        }
        return true;
    }

    // Turns the text into flat tokens without judging their order. Each pass of the loop starts at
    // the next unread character, and every branch must advance m_pos or the loop would not end.
    bool lex() {
        for (;;) {
            while (m_text[m_pos] == ' ' || m_text[m_pos] == '\t') m_pos++;
            const char c = m_text[m_pos];
            if (!c) return true;
            // Looking one character ahead stays inside the text: c isn't the terminator, so d is
            // at worst the terminator itself.
            const char d = m_text[m_pos + 1];
            switch (c) {
            case ',': push_op(OP_COMMA); m_pos++; continue;
            case '(': push_op(OP_LPAREN); m_pos++; continue;
            case ')': push_op(OP_RPAREN); m_pos++; continue;
            case '[': push_op(OP_LBRACKET); m_pos++; continue;
            case ']': push_op(OP_RBRACKET); m_pos++; continue;
            case '~': push_op(OP_NOT); m_pos++; continue;
            case '*': push_op(OP_MUL); m_pos++; continue;
            case '/': push_op(OP_DIV); m_pos++; continue;
            case '%': push_op(OP_MOD); m_pos++; continue;
            case '+': push_op(OP_ADD); m_pos++; continue;
            // Every minus starts out as subtraction; match() changes it to negation once the token
            // before it is known.
            case '-': push_op(OP_SUB); m_pos++; continue;
            case '^': push_op(OP_XOR); m_pos++; continue;
            case '!':
                if (d == '=') { push_op(OP_NE); m_pos += 2; }
                else { push_op(OP_LNOT); m_pos++; }
                continue;
            case '<':
                // Two-character operators are tested first, otherwise "<<" would come out as two
                // less-than signs.
                if (d == '<') { push_op(OP_SHL); m_pos += 2; }
                else if (d == '=') { push_op(OP_LE); m_pos += 2; }
                else { push_op(OP_LT); m_pos++; }
                continue;
            case '>':
                if (d == '=') { push_op(OP_GE); m_pos += 2; }
                else if (d == '>') { push_op(OP_SHR); m_pos += 2; }
                else { push_op(OP_GT); m_pos++; }
                continue;
            case '=':
                if (d != '=') return fail("syntax error %s", m_text);
                push_op(OP_EQ);
                m_pos += 2;
                continue;
            case '&':
                if (d == '&') { push_op(OP_LAND); m_pos += 2; }
                else { push_op(OP_BAND); m_pos++; }
                continue;
            case '|':
                if (d == '|') { push_op(OP_LOR); m_pos += 2; }
                else { push_op(OP_BOR); m_pos++; }
                continue;
            // args_to_text() writes a semicolon atom as ";", so such arguments are turned down
            // here.
            case ';': return fail("expr: ';' not implemented\n");
            case '$': {
                m_pos++;
                short kind;
                int n;
                if (!read_var(&kind, &n)) return false;
                if (!note_slot(n, kind)) return false;
                // Outside quotes $sN names a table and needs an index after it. The quoted form
                // below becomes N_SVAR, a symbol passed to a function as its value.
                const short node = kind == SLOT_I ? N_IVAR : kind == SLOT_F ? N_FVAR : kind == SLOT_S ? N_STABLE : N_TILDE;
                push(node, n - 1);
                continue;
            }
            // A quoted symbol is a single name or a single $sN, with the closing quote directly
            // behind it. A name with a space stops at the space and is reported as a missing
            // quote.
            case '"': {
                m_pos++;
                if (!m_text[m_pos] || m_text[m_pos] == '"') return fail("empty symbol: %s", m_text);
                if (m_text[m_pos] == '$') {
                    m_pos++;
                    short kind;
                    int n;
                    if (!read_var(&kind, &n)) return false;
                    if (kind != SLOT_S) return fail("bad symbol name: %s", m_text);
                    if (!note_slot(n, kind)) return false;
                    push(N_SVAR, n - 1);
                } else if (is_name_char(m_text[m_pos])) {
                    const size_t start = m_pos;
                    while (is_name_char(m_text[m_pos])) m_pos++;
                    Node n{N_SYM, 0, 0, gensym(std::string(m_text + start, m_pos - start).c_str()), nullptr};
                    m_tokens.push_back(n);
                    m_names.emplace_back();
                } else {
                    return fail("bad symbol name: %s", m_text);
                }
                if (m_text[m_pos] != '"') return fail("missing '\"'");
                m_pos++;
                continue;
            }
            default: break;
            }
            if ((c >= '0' && c <= '9') || c == '.') {
                if (!read_number()) return false;
                continue;
            }
            if (is_name_char(c)) {
                const size_t start = m_pos;
                while (is_name_char(m_text[m_pos])) m_pos++;
                push(N_NAME);
                m_names.back().assign(m_text + start, m_pos - start);
                continue;
            }
            return fail("syntax error %s", m_text);
        }
    }

    // Checks the index range itself, so callers may probe neighbours freely. A bracket already
    // turned into a group has another kind and no longer matches.
    bool is_op(int i, int32_t code) const {
        return i >= 0 && i < static_cast<int>(m_tokens.size()) && m_tokens[i].kind == N_OP && m_tokens[i].l == code;
    }

    // Three passes whose order matters: the minus pass must still see brackets as operators, and
    // the name pass needs the group kinds that the bracket pass sets.
    bool match() {
        const int n = static_cast<int>(m_tokens.size());
        // Subtraction becomes negation where no operand precedes it.
        for (int i = 0; i < n; i++) {
            if (!is_op(i, OP_SUB)) continue;
            if (i == 0) {
                m_tokens[i].l = OP_NEG;
                continue;
            }
            const Node &prev = m_tokens[i - 1];
            // In "3 - -2" the first minus follows a number and stays; the second follows an
            // operator and becomes negation. After a closing bracket a minus subtracts, after an
            // opening one it negates.
            if (prev.kind == N_OP && prev.l != OP_RPAREN && prev.l != OP_RBRACKET) m_tokens[i].l = OP_NEG;
        }
        // Brackets become groups pointing at their closing token.
        std::vector<int> open;
        for (int i = 0; i < n; i++) {
            if (is_op(i, OP_LPAREN) || is_op(i, OP_LBRACKET)) {
                open.push_back(i);
            } else if (is_op(i, OP_RPAREN) || is_op(i, OP_RBRACKET)) {
                if (open.empty()) return fail("parenthesis or brackets not matched");
                const int o = open.back();
                open.pop_back();
                // Must be read before the opener's kind and code are overwritten below, since
                // is_op() depends on both. Comparing it with the closer catches crossed pairs such
                // as "([)]".
                const bool paren = is_op(o, OP_LPAREN);
                if (paren != is_op(i, OP_RPAREN)) return fail("parenthesis or brackets not matched");
                m_tokens[o].kind = paren ? N_PAREN : N_BRACKET;
                // In "(1+2)*3" token 0 now holds 4, the index of its closer, so later steps jump
                // over the group without rescanning.
                m_tokens[o].l = i;
            }
        }
        // Openers left on the stack were never rewritten, so is_op() can still tell which sort
        // they are. The innermost one is reported.
        if (!open.empty()) return fail("open %s not matched", is_op(open.back(), OP_LPAREN) ? "parenthesis" : "bracket");
        // Names become tables or functions.
        for (int i = 0; i < n; i++) {
            if (m_tokens[i].kind != N_NAME) continue;
            const std::string &name = m_names[i];
            // What follows a name decides its meaning: "[" makes a table, "(" a function, and
            // anything else, including the end of the text, is an error.
            const short next = i + 1 < n ? m_tokens[i + 1].kind : static_cast<short>(N_END);
            if (next == N_BRACKET) {
                m_tokens[i].kind = N_TABLE;
                m_tokens[i].s = gensym(name.c_str());
            } else if (next == N_PAREN) {
                const Func *f = find_func(name.c_str());
                if (!f) return fail("function %s not found", name.c_str());
                m_tokens[i].kind = N_FUNC;
                m_tokens[i].fn = f;
            } else {
                object_error(m_owner, "bad string \"%s\"", name.c_str());
                return false;
            }
        }
        return true;
    }

    // The last token of the item that starts at i.
    int item_end(int i) const {
        const Node &t = m_tokens[i];
        if (t.kind == N_PAREN || t.kind == N_BRACKET) return static_cast<int>(t.l);
        // A function with its argument list, or a table with its index, counts as one item.
        // "min(1,2) + 3" therefore has the three items min(1,2), + and 3, starting at tokens 0, 6
        // and 7.
        if ((t.kind == N_TABLE || t.kind == N_STABLE || t.kind == N_FUNC) && i + 1 < static_cast<int>(m_tokens.size())) {
            const Node &g = m_tokens[i + 1];
            if ((t.kind != N_FUNC && g.kind == N_BRACKET) || (t.kind == N_FUNC && g.kind == N_PAREN))
                return static_cast<int>(g.l);
        }
        return i;
    }

    void emit(const Node &n) { m_out.stream.push_back(n); }

    // Emits the one item starting at token i; e is the end of the segment, exclusive. symbols_ok
    // is true only when the item is a function's entire argument, so "tab" + 1 is refused even
    // inside a call.
    bool parse_item(int i, int e, bool symbols_ok) {
        const Node &t = m_tokens[i];
        switch (t.kind) {
        case N_LONG:
        case N_FLOAT: emit(t); return true;
        case N_IVAR:
        case N_FVAR:
        case N_TILDE: emit(t); return true;
        case N_SYM:
        case N_SVAR:
            if (!symbols_ok) return fail("symbols allowed for functions only");
            emit(t);
            return true;
        case N_PAREN:
        case N_BRACKET:
            if (t.l == i + 1) return fail("empty \"%s\"", t.kind == N_PAREN ? "()" : "[]");
            return parse(i + 1, static_cast<int>(t.l), false);
        case N_TABLE:
        case N_STABLE: {
            // match() checks plain names for a bracket but not $sN, so that case is caught here.
            if (i + 1 >= e || m_tokens[i + 1].kind != N_BRACKET) return fail("tables need left bracket");
            const int close = static_cast<int>(m_tokens[i + 1].l);
            if (close == i + 2) return fail("empty \"%s\"", "[]");
            // The table node goes out before its index, the order in which eval_table() reads
            // them.
            emit(t);
            return parse(i + 2, close, false);
        }
        case N_FUNC: {
            if (i + 1 >= e || m_tokens[i + 1].kind != N_PAREN) return fail("ex_parse: no parenthesis\n");
            const int close = static_cast<int>(m_tokens[i + 1].l);
            if (close == i + 2) return fail("missing argument");
            // The arguments, split at the commas outside inner groups.
            int starts[kMaxArgs + 1], ends[kMaxArgs + 1];
            int count = 0;
            int s = i + 2;
            // item_end() jumps over inner groups, so in pow(min(1,2),3) only the second comma
            // separates arguments. The closer ends the last argument, hence the <=. An empty
            // argument, as in pow(1,), becomes an empty range that parse() rejects.
            for (int k = i + 2; k <= close; k = item_end(k) + 1) {
                if (k == close || is_op(k, OP_COMMA)) {
                    // Ranges beyond the arrays are still counted but not stored; the count check
                    // below then refuses the call before they could be read.
                    if (count < kMaxArgs + 1) {
                        starts[count] = s;
                        ends[count] = k;
                    }
                    count++;
                    s = k + 1;
                }
            }
            if (count != t.fn->nargs) {
                object_error(m_owner, "function \"%s\" needs %ld arguments", t.fn->name, static_cast<long>(t.fn->nargs));
                return false;
            }
            emit(t);
            for (int a = 0; a < count; a++)
                if (!parse(starts[a], ends[a], true)) return false;
            return true;
        }
        case N_OP: return fail("missing operand");
        default: return fail("syntax error %s", m_text);
        }
    }

    // Handles the tokens from b up to, but not including, e. It works on items, not tokens, so
    // operators inside brackets or calls aren't seen until the recursion reaches them.
    bool parse(int b, int e, bool symbols_ok) {
        if (b >= e) return fail("missing operand");
        // The items of the segment.
        std::vector<int> items;
        for (int i = b; i < e; i = item_end(i) + 1) items.push_back(i);
        const int n = static_cast<int>(items.size());
        auto isop = [&](int k) { return m_tokens[items[k]].kind == N_OP; };
        if (n == 1) return parse_item(items[0], e, symbols_ok);
        // Two items can only be a unary operator and its operand, which may be a whole group, as
        // in -(1+2).
        if (n == 2) {
            if (isop(0)) {
                if (!is_unary(static_cast<int32_t>(m_tokens[items[0]].l))) return fail("not a uniary operator");
                if (isop(1)) return fail("missing operand");
                emit(m_tokens[items[0]]);
                return parse_item(items[1], e, false);
            }
            if (isop(1)) return fail("ex_parse: unary operator should be first");
            return fail("missing operation");
        }
        // Split at the weakest operator; the rightmost among equals.
        int split = -1;
        int best = 1 << 30;
        for (int k = 0; k < n; k++) {
            if (!isop(k)) continue;
            const int32_t code = static_cast<int32_t>(m_tokens[items[k]].l);
            // Commas between arguments were taken out when the call was split, so one found here
            // stands outside any argument list.
            if (code == OP_COMMA) return fail("illegal comma");
            // The <= moves the split to the later of two equal operators: 8 - 3 - 2 splits at the
            // second minus into SUB, SUB, 8, 3, 2, giving 3. A plain < would give 8 - (3 - 2) = 7.
            if (prec_of(code) <= best) {
                best = prec_of(code);
                split = k;
            }
        }
        if (split < 0) return fail("missing operation");
        const Node &opnode = m_tokens[items[split]];
        // split counts items while the recursion takes token indices, so the item's first token is
        // looked up here.
        const int mid = items[split];
        // Since unary operators bind tightest, one is chosen only when the segment holds no binary
        // operator at all.
        if (is_unary(static_cast<int32_t>(opnode.l))) {
            if (split == 0) {
                emit(opnode);
                return parse(mid + 1, e, false);
            }
            for (int k = 0; k < split; k++)
                if (!isop(k)) return fail("missing operation");
            return fail("missing operand");
        }
        // Writing the operator, then the left half, then the right half gives the order in which
        // eval_op() fetches its operands.
        emit(opnode);
        if (!parse(b, mid, false)) return false;
        return parse(mid + 1, e, false);
    }
};

// ---------------------------------------------------------------------------
// The expression object
// ---------------------------------------------------------------------------

struct t_expr {
    // Must stay the first member: is_expr() and expr_free() treat the same pointer as a t_object.
    t_object ob;
    void *outlet;
    // Owned by this object and released in c_expr_free_method(); length counts the closing N_END
    // as well.
    Node *stream;
    t_atom_long length;
    // Values persist between messages, so a new number in one inlet is combined with the last ones
    // received in the others.
    t_atom slots[kSlots];
    short kinds[kSlots];
    t_atom_long highest;
    Value result;
};

t_messlist *s_expr_class;

// Evaluation: walks the prefix stream from *pos; false on an error (already
// posted).
class Evaluator {
public:
    Evaluator(t_expr *x) : m_x(x) {}

    // pos moves past the node and all its operands, so the next call starts at the next operand.
    // For ADD, 1, 2 the left operand leaves pos at 2, where the right one begins. out is written
    // only on success.
    bool eval(t_atom_long &pos, Value &out) {
        if (pos >= m_x->length) return fail_nodes(1);
        const Node &n = m_x->stream[pos++];
        switch (n.kind) {
        case N_LONG: out = vlong(n.l); return true;
        case N_FLOAT: out = vfloat(n.f); return true;
        case N_SYM: out = vsym(n.s); return true;
        case N_IVAR: out = vlong(slot_long(n.l)); return true;
        case N_FVAR: out = vfloat(slot_float(n.l)); return true;
        case N_SVAR: {
            const t_atom &a = m_x->slots[n.l];
            out = vsym(a.a_type == A_SYM ? a.a_w.w_sym : ps_);
            return true;
        }
        case N_OP: return eval_op(static_cast<int32_t>(n.l), pos, out);
        case N_FUNC: {
            // Arguments are evaluated left to right, all before the call. The array lives on the
            // stack, one per nested call.
            Value args[kMaxArgs];
            for (int k = 0; k < n.fn->nargs; k++)
                if (!eval(pos, args[k])) return false;
            out = n.fn->impl(args);
            return true;
        }
        case N_TABLE: return eval_table(n.s, pos, out);
        case N_STABLE: {
            // The table is looked up by the slot's current symbol on every evaluation. expr_eval()
            // fills slots it got no argument for with the int 0, and such a slot ends in this
            // error.
            const t_atom &a = m_x->slots[n.l];
            if (a.a_type != A_SYM) {
                object_error(&m_x->ob, "no string for inlet %ld", static_cast<long>(n.l + 1));
                return false;
            }
            return eval_table(a.a_w.w_sym, pos, out);
        }
        case N_END: return fail_nodes(1);
        default: object_error(&m_x->ob, "ex_eval: unexpected type %d", static_cast<int>(n.kind)); return false;
        }
    }

private:
    t_expr *m_x;

    bool fail_nodes(int which) {
        object_error(&m_x->ob, "ex_eval: not enough nodes %d\n", which);
        return false;
    }
    // An atom's type can differ from the slot's kind, for instance the int 0 that expr_eval()
    // stores in an unsupplied $f slot, so both readers convert.
    t_atom_long slot_long(t_atom_long k) const {
        const t_atom &a = m_x->slots[k];
        return a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? trunc_long(a.a_w.w_float) : 0;
    }
    float slot_float(t_atom_long k) const {
        const t_atom &a = m_x->slots[k];
        return a.a_type == A_FLOAT ? a.a_w.w_float : a.a_type == A_LONG ? static_cast<float>(a.a_w.w_long) : 0.0f;
    }

    // The look ahead at N_END, before eval() would consume it, lets the message tell a missing
    // left operand (1) from a missing right one (2).
    bool operand(t_atom_long &pos, Value &v, bool left) {
        if (pos >= m_x->length || m_x->stream[pos].kind == N_END) return fail_nodes(left ? 1 : 2);
        if (!eval(pos, v)) return false;
        if (v.kind != N_LONG && v.kind != N_FLOAT && v.kind != N_SYM) {
            object_error(&m_x->ob, left ? "ex_eval(%d): bad left type %ld" : "ex_eval(%d): bad right type %ld", 0,
                         static_cast<long>(v.kind));
            return false;
        }
        return true;
    }

    bool eval_table(t_symbol *name, t_atom_long &pos, Value &out) {
        Value idx;
        // The index comes first because it follows in the stream and may itself call store() or
        // read other tables; the element pointer is fetched only after that.
        if (!eval(pos, idx)) return false;
        t_atom_long *el;
        t_atom_long size;
        if (!get_table(name, &el, &size)) {
            object_error(&m_x->ob, "no such table \"%s\"", name->s_name);
            return false;
        }
        // Index -1 hands back the table's name as a symbol, so sum(tab[-1]) works like sum("tab").
        // Only an int does this; the test precedes the size check, so it holds for empty tables
        // too.
        if (idx.kind == N_LONG && idx.l == -1) {
            out = vsym(name);
            return true;
        }
        if (size <= 0) {
            out = vlong(0);
            return true;
        }
        if (idx.kind == N_LONG) {
            out = vlong(el[wrap_index(idx.l, size)]);
        } else if (idx.kind == N_FLOAT) {
            // A float index interpolates between neighbours: with el[2] = 10, el[3] = 20 and index
            // 2.5, the result is 10 + 0.5 * 10 = 15. The last element has no right neighbour and
            // is used as it is. Taking the difference in double keeps two far apart elements from
            // overflowing.
            const t_atom_long t = trunc_long(idx.f);
            const t_atom_long i = wrap_index(t, size);
            if (i < size - 1) {
                const double frac = static_cast<double>(idx.f) - t;
                out = vlong(trunc_long(el[i] + frac * (static_cast<double>(el[i + 1]) - el[i])));
            } else {
                out = vlong(el[i]);
            }
        } else {
            object_error(&m_x->ob, "bad argument for table \"%s\"", name->s_name);
            return false;
        }
        return true;
    }

    // Only posts the message. Callers go on with a divisor of 1, so 7 / 0 evaluates to 7 and
    // output still happens.
    bool divide_by_zero() {
        object_error(&m_x->ob, "divide by zero detected");
        return true;
    }

    bool eval_op(int32_t code, t_atom_long &pos, Value &out) {
        Value a, b;
        if (is_unary(code)) {
            if (!operand(pos, a, true)) return false;
            switch (code) {
            case OP_NEG: out = a.kind == N_FLOAT ? vfloat(-a.f) : vlong(wrap_neg(as_long(a))); return true;
            case OP_NOT: out = vlong(~as_long(a)); return true;
            default: out = vlong(!as_long(a)); return true;
            }
        }
        // Both operands are evaluated before the operator is looked at, so && and || don't skip
        // their right side: in 0 && store("tab", 0, 5) the store still takes place.
        if (!operand(pos, a, true) || !operand(pos, b, false)) return false;
        // A single operand that isn't an int moves arithmetic and comparison to floats; modulo,
        // logical, bit and shift operators convert to ints instead.
        const bool ints = a.kind == N_LONG && b.kind == N_LONG;
        switch (code) {
        case OP_ADD: out = ints ? vlong(wrap_add(a.l, b.l)) : vfloat(as_float(a) + as_float(b)); return true;
        case OP_SUB: out = ints ? vlong(wrap_sub(a.l, b.l)) : vfloat(as_float(a) - as_float(b)); return true;
        case OP_MUL: out = ints ? vlong(wrap_mul(a.l, b.l)) : vfloat(as_float(a) * as_float(b)); return true;
        case OP_DIV:
            if (ints) {
                t_atom_long d = b.l;
                if (!d) {
                    divide_by_zero();
                    d = 1;
                }
                out = vlong(safe_div(a.l, d));
            } else {
                float d = as_float(b);
                // Both 7 / 0.0 and 7.0 / 0 give 7.0, but only the first posts the message.
                if (d == 0.0f) {
                    // A float dividend divides by 1 without a message.
                    if (a.kind != N_FLOAT) divide_by_zero();
                    d = 1.0f;
                }
                out = vfloat(as_float(a) / d);
            }
            return true;
        case OP_MOD: {
            t_atom_long d = as_long(b);
            if (!d) {
                divide_by_zero();
                d = 1;
            }
            out = vlong(safe_mod(as_long(a), d));
            return true;
        }
        case OP_EQ:
        case OP_NE:
        case OP_GT:
        case OP_GE:
        case OP_LT:
        case OP_LE: {
            bool r;
            if (ints) r = compare(code, a.l, b.l);
            else r = compare(code, as_float(a), as_float(b));
            // The result keeps the type of the comparison: 2 > 1 is the int 1, 2.0 > 1 the float
            // 1.0. This decides which outlet call expr_output() makes.
            out = ints ? vlong(r) : vfloat(r ? 1.0f : 0.0f);
            return true;
        }
        case OP_LAND: out = vlong(as_long(a) && as_long(b)); return true;
        case OP_LOR: out = vlong(as_long(a) || as_long(b)); return true;
        case OP_BAND: out = vlong(as_long(a) & as_long(b)); return true;
        case OP_BOR: out = vlong(as_long(a) | as_long(b)); return true;
        case OP_XOR: out = vlong(as_long(a) ^ as_long(b)); return true;
        case OP_SHL: out = vlong(wrap_shl(as_long(a), as_long(b))); return true;
        case OP_SHR: out = vlong(arith_shr(as_long(a), as_long(b))); return true;
        default: object_error(&m_x->ob, "ex_print: bad op 0x%x", static_cast<unsigned>(code)); return false;
        }
    }

    // Takes both sides as one type, so the caller must convert first. The default stands for
    // OP_LE, so only the six comparison codes may be passed.
    template <typename T> static bool compare(int32_t code, T l, T r) {
        switch (code) {
        case OP_EQ: return l == r;
        case OP_NE: return l != r;
        case OP_GT: return l > r;
        case OP_GE: return l >= r;
        case OP_LT: return l < r;
        default: return l <= r;
        }
    }
};

// Each run starts at the head of the stream. If it fails, x->result keeps the value of the last
// successful run, so callers must check the return value first.
bool expr_run(t_expr *x) {
    t_atom_long pos = 0;
    Evaluator ev(x);
    return ev.eval(pos, x->result);
}

void expr_output(t_expr *x) {
    // The evaluator has already posted the reason, so a failed run simply sends nothing.
    if (!expr_run(x)) return;
    switch (x->result.kind) {
    case N_LONG: outlet_int(x->outlet, x->result.l); break;
    case N_FLOAT: outlet_float(x->outlet, x->result.f); break;
    // A symbol, such as tab[-1] on its own, isn't sent out and ends here; expr_eval() does hand
    // symbols back.
    default: object_error(&x->ob, "bang: unrecognized result %ld", static_cast<long>(x->result.kind)); break;
    }
}

// Slot k takes a long (converted for a $f slot); false when it cannot.
bool slot_long(t_expr *x, int k, t_atom_long n) {
    // The default case covers $i slots and slots the expression doesn't mention, so the latter
    // accept numbers without harm to the result.
    switch (x->kinds[k]) {
    case SLOT_F: atom_setfloat(&x->slots[k], static_cast<float>(n)); return true;
    case SLOT_S:
    case SLOT_TILDE: return false;
    default: atom_setlong(&x->slots[k], n); return true;
    }
}
bool slot_float(t_expr *x, int k, double f) {
    switch (x->kinds[k]) {
    case SLOT_F: atom_setfloat(&x->slots[k], f); return true;
    case SLOT_S:
    case SLOT_TILDE: return false;
    default: atom_setlong(&x->slots[k], trunc_long(f)); return true;
    }
}

// Evaluates even when the slot refuses the number: if the first slot is $s1, an int leaves the
// table name alone and acts like a bang.
void expr_int(t_expr *x, t_atom_long n) {
    slot_long(x, 0, n);
    expr_output(x);
}
void expr_float(t_expr *x, double f) {
    slot_float(x, 0, f);
    expr_output(x);
}
void expr_bang(t_expr *x) { expr_output(x); }
void expr_symbol(t_expr *x, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && argv[0].a_type == A_SYM && x->kinds[0] == SLOT_S) x->slots[0] = argv[0];
    expr_output(x);
}
// Stores the table name like expr_symbol() but doesn't evaluate.
void expr_set(t_expr *x, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && argv[0].a_type == A_SYM && x->kinds[0] == SLOT_S) x->slots[0] = argv[0];
}

// The inlet messages: "in<k>", "ft<k>" and "sm<k>" for slot k.
void expr_in(t_expr *x, int k, t_atom_long n) {
    // The messages are registered for a fixed 1 to 9, so this bound keeps them inside the slot
    // arrays whatever kSlots is. Storing here causes no output; only the first inlet evaluates.
    if (k >= kSlots) {
        object_error(&x->ob, "expr_integer: inlet out of range %d", k + 1);
        return;
    }
    if (!slot_long(x, k, n)) object_error(&x->ob, "expr_integer: bad type for inlet %d", k + 1);
}
void expr_ft(t_expr *x, int k, double f) {
    if (k >= kSlots) {
        object_error(&x->ob, "expr_flt: inlet out of range %d", k + 1);
        return;
    }
    if (!slot_float(x, k, f)) object_error(&x->ob, "expr_flt: bad type for inlet %d", k + 1);
}
void expr_sm(t_expr *x, int k, long argc, t_atom *argv) {
    if (k >= kSlots) {
        object_error(&x->ob, "list: inlet out of range %d", k + 1);
        return;
    }
    if (argc < 1 || argv[0].a_type != A_SYM) {
        object_error(&x->ob, "list: inlet %d expects a symbol", k + 1);
        return;
    }
    x->slots[k] = argv[0];
}

// Message handlers aren't told their slot, so each gets its own instance with the number built in.
// K counts from 0: "in1" sets the slot of $i2.
template <int K> void expr_inK(t_expr *x, t_atom_long n) { expr_in(x, K, n); }
template <int K> void expr_ftK(t_expr *x, double f) { expr_ft(x, K, f); }
template <int K> void expr_smK(t_expr *x, t_symbol *, long argc, t_atom *argv) { expr_sm(x, K, argc, argv); }

void expr_list(t_expr *x, t_symbol *, long argc, t_atom *argv) {
    if (argc <= 0) return;
    // Later items are stored first and item 0 last, since its handler evaluates. For $i1+$i2+$i3
    // the list 3 4 5 gives one output, 12. An item of the wrong type is reported and skipped.
    for (long i = 1; i < argc; i++) {
        if (i >= kSlots) {
            object_error(&x->ob, "list: inlet out of range %d", static_cast<int>(i + 1));
            break;
        }
        const t_atom &a = argv[i];
        if (x->kinds[i] == SLOT_S) {
            if (a.a_type == A_SYM) x->slots[i] = a;
            else object_error(&x->ob, "list: inlet %d expects a symbol", static_cast<int>(i + 1));
        } else if (a.a_type == A_LONG) {
            slot_long(x, static_cast<int>(i), a.a_w.w_long);
        } else if (a.a_type == A_FLOAT) {
            slot_float(x, static_cast<int>(i), a.a_w.w_float);
        } else {
            object_error(&x->ob, "expr: list: bad type for inlet %d", static_cast<int>(i + 1));
        }
    }
    switch (argv[0].a_type) {
    case A_LONG: expr_int(x, argv[0].a_w.w_long); break;
    case A_FLOAT: expr_float(x, argv[0].a_w.w_float); break;
    case A_SYM: expr_symbol(x, ps_symbol, 1, argv); break;
    default: break;
    }
}

// index counts from 0 while slots are shown from 1, so the second inlet reads $i2.
void expr_assist(void *, void *, t_atom_long kind, t_atom_long index, char *dst) {
    if (kind != kAssistInlet) assist(dst, " Expression Result");
    else if (index == 0) assist(dst, " Evaluate Expression, int $i1, float $f1, table $s1");
    else {
        const long k = static_cast<long>(index + 1);
        assist(dst, "int $i%ld, float $f%ld, table $s%ld", k, k, k);
    }
}

void c_expr_free_method(t_expr *x) {
    sysmem_freeptr(x->stream);
    // Clearing the pointer leaves nothing that refers to the released block.
    x->stream = nullptr;
}

void c_expr(void) {
    c_new(gensym("expr"), as_method(c_expr_free_method), sizeof(t_expr), 0, 0);
    c_addmess(as_method(expr_int), ps_int, A_LONG, 0);
    c_addmess(as_method(expr_float), ps_float, A_FLOAT, 0);
    c_addmess(as_method(expr_bang), ps_bang, 0);
    c_addmess(as_method(expr_symbol), ps_symbol, A_GIMME, 0);
    c_addmess(as_method(expr_set), ps_set, A_GIMME, 0);
    c_addmess(as_method(expr_list), ps_list, A_GIMME, 0);
// Pastes the number into the selector and passes the same number as template argument, which keeps
// name and slot in agreement.
#define EXPR_SLOT(k)                                                     \
    c_addmess(as_method(expr_inK<k>), gensym("in" #k), A_LONG, 0);               \
    c_addmess(as_method(expr_ftK<k>), gensym("ft" #k), A_FLOAT, 0);              \
    c_addmess(as_method(expr_smK<k>), gensym("sm" #k), A_GIMME, 0);
    EXPR_SLOT(1) EXPR_SLOT(2) EXPR_SLOT(3) EXPR_SLOT(4) EXPR_SLOT(5)
    EXPR_SLOT(6) EXPR_SLOT(7) EXPR_SLOT(8) EXPR_SLOT(9)
#undef EXPR_SLOT
    c_addmess(as_method(expr_assist), ps_assist, A_CANT, 0);
    c_addmess(as_method(stdinletinfo), gensym("inletinfo"), A_CANT, 0);
}

// Counts characters without the terminator; buffers given to args_to_text() need kTextMax + 1
// bytes.
constexpr size_t kTextMax = 255;

// The arguments joined into the expression's text; false when there is
// nothing to compile.
void args_to_text(long argc, const t_atom *argv, char *text) {
    size_t len = 0;
    text[0] = 0;
    bool cut = false;
    for (long i = 0; i < argc && !cut; i++) {
        // Each piece ends in a space, so neighbouring atoms don't run together into one token.
        char piece[256];
        switch (argv[i].a_type) {
        // A negative number is written as a minus and digits, and the minus is judged by context
        // later: the atoms 5 and -3 give "5 -3", which evaluates to 2.
        case A_LONG: snprintf(piece, sizeof piece, "%ld ", static_cast<long>(argv[i].a_w.w_long)); break;
        // %f never writes an exponent, which read_number() would reject; it keeps six decimals, so
        // 0.5 becomes 0.500000.
        case A_FLOAT: snprintf(piece, sizeof piece, "%f ", static_cast<double>(argv[i].a_w.w_float)); break;
        case A_SYM: snprintf(piece, sizeof piece, "%s ", argv[i].a_w.w_sym->s_name); break;
        case A_SEMI: snprintf(piece, sizeof piece, "; "); break;
        case A_COMMA: snprintf(piece, sizeof piece, ", "); break;
        case A_DOLLAR: snprintf(piece, sizeof piece, "$ "); break;
        // Nothing was written to piece, so the continue has to skip the copying below.
        default: error("argstostr: wrong type %ld", static_cast<long>(argv[i].a_type)); continue;
        }
        const size_t n = std::strlen(piece);
        if (len + n > kTextMax) {
            // Copies what still fits and stops: at 250 characters a piece of 10 adds 5. len never
            // exceeds kTextMax, so the terminator has room.
            const size_t room = kTextMax - len;
            std::memcpy(text + len, piece, room);
            len += room;
            cut = true;
            break;
        }
        std::memcpy(text + len, piece, n);
        len += n;
    }
    text[len] = 0;
    if (cut) error("expr: args truncated");
}

// An expression object without inlets or outlets, compiled from the
// arguments; null (after posting) when they do not compile.
t_expr *expr_compile(long argc, const t_atom *argv, t_object *report) {
    char text[kTextMax + 1];
    args_to_text(argc, argv, text);
    Compiled c;
    Compiler comp(text, report, c);
    // Compiling comes before the object is made, so a bad expression leaves nothing to clean up.
    if (!comp.run()) return nullptr;
    auto *x = static_cast<t_expr *>(box_obj_new(&s_expr_class, as_method(c_expr)));
    if (!x) return nullptr;
    x->stream = static_cast<Node *>(sysmem_newptr(static_cast<t_ptr_size>(c.stream.size() * sizeof(Node))));
    if (!x->stream) {
        // From here on the object exists, so a failed allocation must release it before returning.
        freeobject(&x->ob);
        return nullptr;
    }
    // The vector ends with this call, so the stream moves to a block the object owns.
    std::memcpy(x->stream, c.stream.data(), c.stream.size() * sizeof(Node));
    x->length = static_cast<t_atom_long>(c.stream.size());
    x->highest = c.highest;
    for (int k = 0; k < kSlots; k++) {
        x->kinds[k] = c.kinds[k];
        // Each slot starts with a value of its own type, so a bang before any input already
        // evaluates, with numbers at 0.
        if (c.kinds[k] == SLOT_F) atom_setfloat(&x->slots[k], 0);
        else if (c.kinds[k] == SLOT_S) atom_setsym(&x->slots[k], ps_);
        else atom_setlong(&x->slots[k], 0);
    }
    return x;
}

// The magic number is checked before the message list is compared. s_expr_class stays null until
// the class has been set up, and until then nothing qualifies.
bool is_expr(void *p) {
    auto *o = static_cast<t_object *>(p);
    return o && static_cast<t_ptr_uint>(o->o_magic) == ZAM_MAGIC && s_expr_class && o->o_messlist == s_expr_class + 1;
}

} // namespace

extern "C" {

void *c_expr_new(t_symbol *, long argc, t_atom *argv) {
    if (argc <= 0) {
        object_error(box_being_made(), "missing an expression");
        return nullptr;
    }
    t_expr *x = expr_compile(argc, argv, box_being_made());
    if (!x) return nullptr;
    // Inlets right to left, from the highest slot used down to slot 1.
    make_slot_inlets(x, static_cast<int>(x->highest), x->kinds, [x](int k) {
        object_error(&x->ob, "bad type (%lx) inlet = %d\n", static_cast<unsigned long>(SLOT_TILDE), k + 1);
    });
    // Only boxed objects get an outlet. Those from expr_new() don't, so they must be run through
    // expr_eval() and not expr_output().
    x->outlet = c_outlet_new(x, nullptr);
    return x;
}

void *expr_new(long argc, t_atom *argv, t_atom *types) {
    t_expr *x = expr_compile(argc, argv, nullptr);
    if (!x) {
        // expr_compile() keeps its text to itself, so it is built again for the message.
        char text[kTextMax + 1];
        args_to_text(argc, argv, text);
        error("bad expression %s", text);
        return nullptr;
    }
    // The caller's array must have room for kSlots atoms. Only a_type is written, with the slot's
    // kind, or 0 where the slot is unused.
    if (types)
        for (int k = 0; k < kSlots; k++) types[k].a_type = x->kinds[k];
    return x;
}

// Returns 1 when the expression was evaluated and 0 when it wasn't, in which case *result is left
// untouched.
t_atom_long expr_eval(void *p, long argc, t_atom *argv, t_atom *result) {
    if (!is_expr(p)) {
        error("invalid object for expr_eval");
        return 0;
    }
    auto *x = static_cast<t_expr *>(p);
    for (int k = 0; k < kSlots; k++) {
        if (k >= argc || !argv) {
            // Slots without an argument are reset on every call, so they don't carry values over
            // from an earlier one.
            atom_setlong(&x->slots[k], 0);
            continue;
        }
        const t_atom &a = argv[k];
        const short kind = x->kinds[k];
        // An argument is taken only if its type matches the slot's kind; no conversion is made
        // here.
        if ((a.a_type == A_LONG && kind == SLOT_I) || (a.a_type == A_FLOAT && kind == SLOT_F) ||
            (a.a_type == A_SYM && kind == SLOT_S))
            x->slots[k] = a;
    }
    if (!expr_run(x)) return 0;
    // result may be null when only a side effect such as store() is wanted.
    if (result) {
        switch (x->result.kind) {
        case N_LONG: atom_setlong(result, x->result.l); break;
        case N_FLOAT: atom_setfloat(result, x->result.f); break;
        case N_SYM: atom_setsym(result, x->result.s); break;
        default:
            error("extoa: unknown expr type %ld", static_cast<long>(x->result.kind));
            atom_setlong(result, 0);
            break;
        }
    }
    return 1;
}

void expr_free(void *x) {
    // The check makes a null pointer or an object of another class a silent no-op.
    if (is_expr(x)) freeobject(static_cast<t_object *>(x));
}

void c_expr_free(void *x) { expr_free(x); }

} // extern "C"
