// The diagnostic messages of the "zam" object: what they share with the
// rest of the kernel.
#pragma once

#include "zam/zam_types.h"

extern "C" {
// 1 when a debugger traces this process (a break is then safe), else 0.
t_atom_long diagnostics_debuggerattached(void);
// Posts "<file>: non-factory external" for every plug-in object file in the
// folder and its subfolders, depth first, that is not marked as coming
// with the program.
void diagnostics_reportnonfactory(short path);
}
