// Kernel-private parts of the buffered tool files (core/files/toolfile.cpp).
#pragma once

#include "zam/zam_toolfile.h"

// The error of the last toolfile_new that could not create or open its
// file (0 after one that succeeded); the readers and writers of file
// formats put it in their messages.
t_zam_err zam_toolfile_lasterror(void);
