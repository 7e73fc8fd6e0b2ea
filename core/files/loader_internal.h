// Kernel-private parts of the plug-in loader.
#pragma once

#include "zam/zam_loader.h"

extern "C" {
// The class loader handed to the object-extension layer: maps the class
// name to its file through the object name table, locates the file among
// the patcher and plug-in types and loads a plug-in.  0 when a plug-in was
// loaded, else -1.
ZAM_EXPORT t_zam_err external_classload(t_symbol *classname);
// Start-up: installs the class loader.
ZAM_EXPORT void loader_external_init(void);
}
