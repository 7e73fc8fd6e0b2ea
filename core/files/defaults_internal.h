// The services object defaults take from other subsystems: preferences
// files (their owner replaces the stand-ins of
// core/files/defaults_links.cpp), the text dialog and the menus (weak:
// absent until their owners arrive).
#pragma once

#include "zam/zam_types.h"

extern "C" {
t_zam_err preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path, t_atom_long flags);
t_zam_err preferences_restore(t_object *x, const char *filename, t_symbol *key, short path, t_object **d,
                              t_object **sub);
short preferences_path(const char *name, short create, short *path);
__attribute__((weak)) t_zam_err jdialog_showtext(const char *prompt, const char *text, t_atom_long flags, char **out);
__attribute__((weak)) void jmenu_command_invalidate(t_symbol *command, t_object *menu, t_object *target);
}

// The atoms stored under key; an atom array entry gives its atoms (lent,
// like dictionary_getatoms).
t_zam_err dictionary_getvalueatoms(t_object *d, t_symbol *key, t_atom_long *ac, t_atom **av);

// Whether a default of the singleton was set since start-up.
char defaults_changed_get();
