// Replacing a whole file safely: the new text goes to a temporary file in
// the same folder, is flushed to the disk, and then takes the file's place
// in one rename.  A failed or interrupted write leaves the previous file
// whole.  Used by the dictionary files and the preference files.
#pragma once

#include "zam/zam_types.h"

#include <cstddef>

// Writes len bytes as the file named by filename in the folder path (a
// path name with separators when path is 0).  The file keeps its
// permissions; a new one gets those of a newly created file.  0, or the
// path error (nothing is posted).
t_zam_err zam_replacefile(const char *filename, short path, const char *text, size_t len);

// The same, unless the file already holds exactly these bytes: an
// unchanged file is not rewritten (it keeps its date and identity).
t_zam_err zam_replacefile_ifchanged(const char *filename, short path, const char *text, size_t len);
