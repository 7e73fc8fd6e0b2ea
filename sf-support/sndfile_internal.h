// Kernel-private entry points of the sound-file header readers.
#pragma once

#include "zam/zam_sndfile.h"

extern "C" {
// Parses the header of an open handle with the reader of type; fills the
// format fields of info (not the name, frame size or frames).
ZAM_EXPORT t_zam_err sndfile_parse(t_filehandle fh, t_fourcc type, t_sndfile_info *info);
// Checks channels and sample size and fills frame size and frames.
ZAM_EXPORT t_zam_err sndfile_finish(t_zam_err err, t_sndfile_info *info);
}
