// Kernel-private parts of the preference files.
#pragma once

#include "zam/zam_prefs.h"

#include <initializer_list>

namespace zam_prefs {

// Reads the text preference file name from the preferences folder and
// sends each of its messages whose receiver is one of receivers; a message
// to any other receiver is refused with a console message.  0, -1 for a
// missing file, or the folder's error.
short read_textfile(const char *name, std::initializer_list<const char *> receivers);

} // namespace zam_prefs
