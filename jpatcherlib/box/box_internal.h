// The box header's dictionary: what a box keeps of the dictionary it was
// made from, so that writing it gives the same entries back.  The real
// box classes write and read their own keys; until they exist every box
// keeps its whole dictionary here (jpatcherlib/box/boxdict.cpp).
#pragma once

#include "zam/zam.h"

namespace zam_box {

// Called by jbox_new: keeps a copy of d (without "#P") and reads the
// rectangles and flags the header holds.
void dictionary_restore(t_jbox *b, t_object *d);
// Called by jbox_free: drops the copy.
void dictionary_forget(t_jbox *b);
// Writes the box's entries into d: the kept entries in their order with
// "zamclass", "id", "patching_rect" and "varname" from the box (the class name given
// by zamclass, the box's own when null), leaving out the key skip.
t_zam_err dictionary_write(t_object *box, t_object *d, t_symbol *zamclass, t_symbol *skip);
// The entry under key of the kept copy, or null.
t_symbol *dictionary_keptsym(t_object *box, t_symbol *key);

} // namespace zam_box
