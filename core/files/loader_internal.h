// Kernel-private parts of the plug-in loader.
#pragma once

#include "zam/zam_loader.h"
#include "zam/zam_filetype.h"

extern "C" {
// The class loader handed to the object-extension layer: maps the class
// name to its file through the object name table, locates the file among
// the patcher and plug-in types and loads a plug-in.  0 when a plug-in was
// loaded, else -1.
ZAM_EXPORT t_zam_err external_classload(t_symbol *classname);
// Start-up: installs the class loader.
ZAM_EXPORT void loader_external_init(void);
// locatefile_extended for the loader: a plug-in object file is taken only
// from a folder of the search path or an open collective, never from the
// default folder alone (the folder of the document being loaded), so that
// a library left beside a downloaded patcher is not run as code.  Such a
// file is passed over with a warning and the search goes on without the
// default folder.  0 found, 1 not found (name restored).
ZAM_EXPORT short loader_locatefile(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                                   short count);
}

namespace zam_loader {
// The name of the patcher file whose load is innermost now, or null when
// no file is being loaded.
const char *loading_file();
} // namespace zam_loader
