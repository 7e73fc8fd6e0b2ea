// The folder of the program's plug-in bundles (ZAM_EXTERNALS_DIR, defined
// by the test's build) on the search path, as the program finds them.
#pragma once

#include "zam/zam.h"

namespace zamtest {

// The externals folder joins the search path once.
inline void use_externals() {
    static bool done = false;
    if (done) return;
    done = true;
    char name[PATH_CHAR_MAX];
    short folder = 0;
    if (path_frompathname(ZAM_EXTERNALS_DIR, &folder, name) == 0) path_addsearchpath(folder, 0);
}

} // namespace zamtest
