// The File Preferences window's object, table and slot count, for the
// window's own code and for tests.
#pragma once

#include "zam/zam.h"

namespace zam_fileprefs {

// The number of slots the window shows: up to the last one in use, at
// least 1.
short slot_count();
// The "filepreferences" object, or null while there is none.
t_object *instance();
// Its window's patcher and table view, or null.
t_object *window();
t_jdataview *dataview();
// The rectangle the next window opens at (x, y, width, height).
const double *next_rect();

} // namespace zam_fileprefs
