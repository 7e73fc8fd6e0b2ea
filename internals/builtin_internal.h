// Kernel-private helpers shared by the built-in object classes under
// internals/: the box being made, assistance texts, method casts and the
// 32-bit arithmetic that wraps instead of overflowing.
#pragma once

#include "zam/zam.h"
#include "zam/zam_builtins.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace zam_builtin {

// Reads a script into a "menubar" object as its editor does: the menus
// start afresh and are put back in place when they were.
void menubar_readscript(t_object *menubar, const char *text);

// The longest assistance text the editor's buffer holds.
constexpr size_t kAssistMax = 512;

// Assistance kinds: the editor asks about an inlet or an outlet.
constexpr t_atom_long kAssistInlet = 1;
constexpr t_atom_long kAssistOutlet = 2;

// The object a constructor reports its errors on: the box under
// construction (bound to "#B"), or null for the console.
inline t_object *box_being_made() {
    static t_symbol *const s_B = gensym("#B");
    return s_B->s_thing;
}

// Writes an assistance text into the editor's buffer, always terminated.
inline void assist(char *dst, const char *fmt, ...) ZAM_PRINTF(2, 3);
inline void assist(char *dst, const char *fmt, ...) {
    if (!dst) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(dst, kAssistMax, fmt, ap);
    va_end(ap);
}

// 32-bit arithmetic that wraps as two's complement, done in unsigned.
inline t_atom_long wrap_add(t_atom_long a, t_atom_long b) {
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline t_atom_long wrap_sub(t_atom_long a, t_atom_long b) {
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline t_atom_long wrap_mul(t_atom_long a, t_atom_long b) {
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline t_atom_long wrap_neg(t_atom_long a) { return static_cast<t_atom_long>(0u - static_cast<uint32_t>(a)); }
inline t_atom_long wrap_shl(t_atom_long a, t_atom_long n) {
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(n) & 31u));
}
inline t_atom_long arith_shr(t_atom_long a, t_atom_long n) {
    // Arithmetic shift: C++17 leaves a negative right shift to the
    // compiler, so it is spelled out.
    const uint32_t k = static_cast<uint32_t>(n) & 31u;
    return a >= 0 ? static_cast<t_atom_long>(static_cast<uint32_t>(a) >> k)
                  : static_cast<t_atom_long>(~(~static_cast<uint32_t>(a) >> k));
}
// Truncating division and remainder; the smallest number divided by -1
// gives itself (its remainder 0) instead of trapping.  d must not be 0.
inline t_atom_long safe_div(t_atom_long n, t_atom_long d) {
    if (d == -1) return wrap_neg(n);
    return n / d;
}
inline t_atom_long safe_mod(t_atom_long n, t_atom_long d) {
    if (d == -1) return 0;
    return n % d;
}
// A double truncated toward zero into the 32-bit range (NaN gives 0).
inline t_atom_long trunc_long(double f) {
    if (!(f == f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(f);
}
// An index brought into 0 .. size-1 by a modulo that never goes negative.
inline t_atom_long wrap_index(int64_t i, t_atom_long size) {
    if (size <= 0) return 0;
    int64_t r = i % size;
    if (r < 0) r += size;
    return static_cast<t_atom_long>(r);
}

// The name a "send" message names: its first argument, which must be a
// symbol; otherwise null, after "missing or incorrect arguments to send".
t_symbol *send_name(t_object *x, long argc, const t_atom *argv);

// The object bound to a name, when it is a live object that has a method
// for the selector; null for a name bound to nothing, and null after
// posting why on x for a name bound to anything else.
t_object *bound_receiver(t_object *x, t_symbol *name, t_symbol *sel);

} // namespace zam_builtin


