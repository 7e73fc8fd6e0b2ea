// The parameter face of a box in parameter mode: its "valueof" attribute
// with the settings as child attributes, the box's mirrors of those settings,
// and the value path between the box and its parameter object.  Internal to
// the kernel; plug-ins reach the attributes by name and the value functions
// through zam/zam_parameter.h.
#pragma once

#include "parameter/param_object_internal.h"

extern "C" {

// ---- Switching parameter mode and the attribute tree. ----

// The accessors of the class attribute "parameter_enable" (the object is
// the box): the setter builds or removes the face; 0, or -1 when "valueof"
// cannot be made.
t_zam_err object_parameter_enable_get(t_object *box, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err object_parameter_enable_set(t_object *box, t_object *attr, t_atom_long argc, t_atom *argv);
// Builds "valueof", its attribute-attributes and child settings and the
// box's "annotation_name" for the parameter object p.  0, or -1.
t_zam_err object_parameter_enable(t_object *box, t_param_object *p);
// The parameter object behind a "valueof" attribute object ("parameter_owner",
// then that box's "_parameter"), or null.
t_param_object *object_parameter_getparameter(t_object *valueof);
// The box that holds a patcher: its own box, else the box of its associated
// object ("getassoc"), which sets *via_assoc to 1.  Null at the top level.
t_object *parameter_jpatcher_get_box(t_object *patcher, t_atom_long *via_assoc);

// ---- Mirrors of the settings on the box. ----

void object_parameter_add_dummy_attrs(t_object *x);
void object_parameter_add_dummy_attr(t_object *x, t_object *from, t_symbol *name);
void object_parameter_remove_dummy_attrs(t_object *x);
t_zam_err object_parameter_dummy_attr_get(t_object *x, t_object *attr, t_atom_long *ac, t_atom **av);
t_zam_err object_parameter_dummy_attr_set(t_object *x, t_object *attr, t_atom_long ac, t_atom *av);
// "parameter_linknames" of a "valueof" attribute object.
t_zam_err object_parameter_linknames_get(t_object *valueof, t_object *attr, t_atom_long *ac, t_atom **av);
t_zam_err object_parameter_linknames_set(t_object *valueof, t_object *attr, t_atom_long ac, t_atom *av);
// The box attribute "annotation_name".
t_zam_err object_annotation_name_get(t_object *x, t_object *attr, t_atom_long *ac, t_atom **av);
t_zam_err object_annotation_name_set(t_object *x, t_object *attr, t_atom_long ac, t_atom *av);
// Settings by message name: "get<setting>" posts the value, any other
// selector sets the setting of that name.
void object_parameter_anything(t_object *x, t_symbol *s, t_atom_long ac, t_atom *av);
// Posts the names of the box's top-level parameter table.
void object_parameter_getnames(t_object *x);

// ---- The value of "valueof" (the object is the box). ----

t_zam_err object_valueof_get(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
t_zam_err object_valueof_set(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
t_zam_err object_parameter_value_do_setvalueof(t_object *x, t_atom_long argc, t_atom *argv, char quiet, char report);
t_zam_err object_parameter_do_value_changed(t_object *x, char quiet, char report);

} // extern "C"

namespace zam_param {

// States of the value path, kept in the record's valueof_state.
enum : t_atom_long {
    VALUE_IDLE = 0,      // no write under way
    VALUE_HANDOVER = 1,  // "valueof" hands a value from the box to the parameter
    VALUE_WRITEBACK = 2, // the parameter writes its value back into "valueof"
    VALUE_BOXSET = 3     // the box's own "setvalueof" runs
};

// The path of the box that holds obj: box ids from the top-level patcher
// down, joined by "::" (a box of a numbered container patcher adds ".n");
// the empty symbol for an object without a box.
t_symbol *object_box_path(t_object *obj);

// Adds the attribute-attribute "valueof_setting" to a "valueof" attribute
// object: it reads and writes the value state of the parameter object behind
// it.
void add_value_state(t_object *valueof);

} // namespace zam_param
