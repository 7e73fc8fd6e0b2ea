// The windows of tools that this program may not have: the text editor.
// Each is reached through its weak name here, so that a
// caller can tell when it is missing.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// A new text editor window object (owner or null, flags).
t_object *jed_new(t_object *owner, t_atom_long flags) __attribute__((weak));
// The open dialog for a text file, then the file in a text editor window.
void jed_open(void) __attribute__((weak));
}
