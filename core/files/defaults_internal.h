// The services object defaults take from other subsystems: preferences
// files (zam/zam_prefs.h) and the text dialog (weak: absent until its owner
// arrives).
#pragma once

#include "zam/zam_prefs.h"
#include "zam/zam_types.h"

extern "C" {
__attribute__((weak)) t_zam_err jdialog_showtext(const char *prompt, const char *text, t_atom_long flags, char **out);
}

// The atoms stored under key; an atom array entry gives its atoms (lent,
// like dictionary_getatoms).
t_zam_err dictionary_getvalueatoms(t_object *d, t_symbol *key, t_atom_long *ac, t_atom **av);

// Whether a default of the singleton was set since start-up.
char defaults_changed_get();
