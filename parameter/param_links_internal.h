// Functions of other parts that the parameter object calls (defined, until
// their code exists, in parameter/param_links.cpp).
#pragma once

#include "parameter/param_object_internal.h"

extern "C" {
void *param_object_automate(t_param_object *x, void *event);
void *param_object_modulate(t_param_object *x, void *event);
void param_object_slclock(t_param_object *x);
void param_object_deferq(t_param_object *x);
t_zam_err param_object_set_automation_value(t_param_object *x, double v);
t_zam_err param_object_parameter_learning_mode_get(t_param_object *x, t_object *attr, t_atom_long *argc,
                                                   t_atom **argv);
t_zam_err param_object_parameter_fileref_path_set(t_param_object *x, t_object *attr, t_atom_long argc,
                                                  t_atom *argv);
t_zam_err param_tester_init(void);
}
