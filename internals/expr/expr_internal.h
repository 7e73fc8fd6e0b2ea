// Kernel-private parts of the expression evaluator shared with the
// conditional object: the slot kinds and the number of slots.
#pragma once

namespace zam_expr {

// Slot kinds, as expr_new reports them in the inlet-type atoms.
enum SlotKind : short { SLOT_NONE = 0, SLOT_I = 1, SLOT_F = 2, SLOT_S = 3, SLOT_TILDE = 4 };

// Slot 0 is the left inlet; slot k inlet k.
constexpr int kSlots = 9;

} // namespace zam_expr
