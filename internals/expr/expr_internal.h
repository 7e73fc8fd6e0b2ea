// Kernel-private parts of the expression evaluator shared with the
// conditional object: the slot kinds and the number of slots.
#pragma once

#include "zam/zam.h"

namespace zam_expr {

// Slot kinds, as expr_new reports them in the inlet-type atoms.
enum SlotKind : short { SLOT_NONE = 0, SLOT_I = 1, SLOT_F = 2, SLOT_S = 3, SLOT_TILDE = 4 };

// Slot 0 is the left inlet; slot k inlet k.
constexpr int kSlots = 9;

// Makes the inlets of slots highest-1 down to 1, right to left: an int
// inlet calling "in<k>" for $i and unused slots, a float inlet calling
// "ft<k>" for $f, a symbol inlet calling "sm<k>" for $s; a $~ slot gets
// none (tilde is called for it, when given).
template <typename Kinds, typename Tilde>
void make_slot_inlets(void *x, int highest, const Kinds &kinds, Tilde tilde) {
    for (int k = highest - 1; k >= 1; k--) {
        char name[4] = {0, 0, static_cast<char>('0' + k), 0};
        switch (kinds[k]) {
        case SLOT_F:
            name[0] = 'f', name[1] = 't';
            c_inlet_new(x, x, ps_float, gensym(name));
            break;
        case SLOT_S:
            name[0] = 's', name[1] = 'm';
            c_inlet_new(x, x, ps_symbol, gensym(name));
            break;
        case SLOT_TILDE: tilde(k); break;
        default:
            name[0] = 'i', name[1] = 'n';
            c_inlet_new(x, x, ps_int, gensym(name));
            break;
        }
    }
}

} // namespace zam_expr
