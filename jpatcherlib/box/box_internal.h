// The box header's dictionary: what a box keeps of the dictionary it was
// made from, so that writing it gives the same entries back.  The real
// box classes write and read their own keys; until they exist every box
// keeps its whole dictionary here (jpatcherlib/box/boxdict.cpp).
#pragma once

#include "zam/zam.h"

#include <vector>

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

// Saved attribute values, shared by the box header and the object boxes
// that save the attributes of the object they hold.
// Appends the value of o's attribute name under its name (the frozen value
// when frozen): one atom alone, several (or an array attribute's) as an
// atom array, objects as references.  False when there was no value.
bool append_attribute_value(t_object *d, t_object *o, t_symbol *name, bool frozen);
// Appends "saved_attribute_attributes": for each attribute of o marked
// "attr_attr_save", its attribute-attributes marked "save"; nothing when
// none.
void write_saved_attribute_attributes(t_object *o, t_object *d);
// Sets, for each key of saved that names an attribute of o, that
// attribute's attribute-attributes from the entries of its sub-dictionary.
void apply_attribute_attributes(t_object *o, t_object *saved);
// The atoms of an entry as plain values (string objects become symbols);
// false for a missing entry or one holding any other object.
bool plain_atoms(t_object *d, t_symbol *key, std::vector<t_atom> &out);

// The patcher an object belongs to: a box's patcher, a patcher itself, or
// the patcher stored with an object when it was made (null for none).
t_object *object_patcher(t_object *o);
// True when the object belongs to top or to a patcher below it.
bool object_inside(t_object *o, t_object *top);
// The box holding o as its object, or null.
t_object *holding_box(t_object *o);
// True when an object box of patcher p may take o as its object: o is no
// box or cord, no other box holds it, and it is neither p nor a patcher holding p
// (as its parent or as the object of one of its boxes), which would make
// the box hold itself.
bool may_hold(t_object *p, t_object *o);

} // namespace zam_box
