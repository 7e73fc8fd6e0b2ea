// The controller and viewer of the dependencies window, for the window's
// own code and for tests.
#pragma once

#include "zam/zam.h"

#include <string>
#include <vector>

namespace zam_depwin {

struct t_dependencies;

// Rebuilds the shown rows from the owner's dependency list (filtered) and
// brings the table to their count.
void dependencies_update(t_dependencies *x);
// The name recorded for a dependency renamed to name: its last component
// when that alone is found (a folder in the search path, a file of the
// type, any type for 0), else the whole name.
std::string dependencies_storedname(const char *name, t_fourcc type);
// Shows a file in the desktop's file browser through the "workspace"
// class; nothing without a path ID or without the class.
void dependencies_reveal(short path, t_symbol *name);

// The open controller of a patcher, or null.
t_dependencies *dependencies_editor(t_object *patcher);
t_object *dependencies_window(t_dependencies *x);
t_object *dependencies_viewer(t_dependencies *x);
t_jdataview *dependencies_dataview(t_dependencies *x);
t_atom_long dependencies_rowcount(t_dependencies *x);
// The dependency shown in a row (numbered from 1), or null.
t_dependency *dependencies_rowdependency(t_dependencies *x, t_atom_long row);
void dependencies_flags(t_dependencies *x, char *showobjects, char *showfoldercontents);

} // namespace zam_depwin
