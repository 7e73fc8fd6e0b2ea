// Kernel-private parts of the clue window, for the tests.
#pragma once

#include "zam/zam_types.h"

// The box of the open clue window that shows the text under the headline,
// or null while the window is not open.
t_object *jclue_textbox(void);
