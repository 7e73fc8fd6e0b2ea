// Kernel-private parts of the preference files.
#pragma once

#include "zam/zam_prefs.h"

#include <initializer_list>
#include <string>

namespace zam_prefs {

// Reads the text preference file name from the preferences folder and
// sends each of its messages whose receiver is one of receivers; a message
// to any other receiver is refused with a console message.  0, -1 for a
// missing file, or the folder's error.
// A file that cannot be read is kept (keep_unreadable); quiet posts nothing
// at all, for files that are skipped silently when unreadable.
short read_textfile(const char *name, std::initializer_list<const char *> receivers, bool quiet = false);

// Keeps a settings file of the folder that could not be read beside the
// one that will replace it: renamed to "<name>.bad", or to the first free
// of "<name>.bad2", "<name>.bad3", ..., so that the copies of earlier
// damaged files stay.  Unless quiet, posts one error line naming the file
// and its copy, after the reader's own error.  The copy's name, or "" when
// the file could not be renamed.
std::string keep_unreadable(const char *name, short folder, bool quiet = false);

} // namespace zam_prefs
