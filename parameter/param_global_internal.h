// The host colour registry ("param_global" in "nobox"): the host's current
// colours by name, the class attributes bound to a host colour and the
// defaults object whose named defaults follow those colours.
#pragma once

#include "zam/zam.h"

struct _param_global {
    t_object ob;
    t_hashtab *colors;    // colour name -> t_jrgba block (owned, stored with flag 2)
    t_linklist *records;  // registration records, three words each (owned blocks)
    t_linklist *names;    // the 24 colour names, in index order
    t_object *defaults;   // an object of the class "defaults", not the global one
};
typedef struct _param_global t_param_global;

extern "C" {
void param_global_init(void);
t_param_global *param_global_new(void);
t_param_global *param_global_getinstance(void);
void param_global_free(t_param_global *x);
void object_parameter_init_color_list(t_param_global *x);
t_atom_long param_global_colorname_to_index(t_param_global *x, t_symbol *name);
t_symbol *param_global_index_to_colorname(t_param_global *x, t_atom_long index);
t_object *param_global_getdefaults(t_param_global *x);
void param_global_colors_changed(t_param_global *x, t_dictionary *colors);
}
