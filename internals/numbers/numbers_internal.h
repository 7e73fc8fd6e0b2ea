// Kernel-private: the start-up step of the operator classes.
#pragma once

namespace zam_builtin {

// Builds the 28 operator classes and records their file names in the
// object name table.  Run once at start-up.
void obj2_init(void);

} // namespace zam_builtin
