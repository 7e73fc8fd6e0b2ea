// Replacing a whole file safely: the new text goes to a temporary file in
// the same folder, is flushed to the disk, and then takes the file's place
// in one rename.  A failed or interrupted write leaves the previous file
// whole, and no temporary file stays behind.  Used by every writer of a
// file that a user keeps.
#pragma once

#include "zam/zam_filehandle.h"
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

// The same for a file written piece by piece: a handle on a new temporary
// file beside the target, for the ordinary sysfile_ calls (the handle tells
// path_infoforopensysfile the target's name and folder).  An existing
// target that may not be written is refused, as opening it for writing
// would be.  0, or the path error (nothing is posted).
t_zam_err zam_replacefile_begin(const char *filename, short path, t_filehandle *fh);

// Ends the writing of such a handle and closes it: with keep set the bytes
// reach the disk and the temporary file takes the target's place, else (or
// when anything fails) the temporary file is removed and the target stays
// as it was.  Any other handle is only closed.  0, or the error.
t_zam_err zam_replacefile_end(t_filehandle fh, bool keep);

// A whole text handle written through such a handle with
// sysfile_writetextfile's line-break flags: the target is replaced only
// when all of it is written.  0, or the first error.
t_zam_err zam_replacefile_writetext(const char *filename, short path, t_handle text, t_atom_long flags);
