// The services object defaults take from other subsystems: preferences
// files (zam/zam_prefs.h) and the text dialog (zam/zam_jdialog.h).
#pragma once

#include "zam/zam_jdialog.h"
#include "zam/zam_prefs.h"
#include "zam/zam_types.h"

// The atoms stored under key; an atom array entry gives its atoms (lent,
// like dictionary_getatoms).
t_zam_err dictionary_getvalueatoms(t_object *d, t_symbol *key, t_atom_long *ac, t_atom **av);

// Whether a default of the singleton was set since start-up.
char defaults_changed_get();
