// The palette of the colour pickers, beside its file functions
// (zam/zam_swatches.h): the swatches read and set one at a time.  Setting
// one marks the palette changed, so that shutdown writes it.  Main thread.
#pragma once

#include "zam/zam_geometry.h"
#include "zam/zam_swatches.h"

// Swatch i (0 to 55; any other index gives opaque black).
t_jrgba swatches_get(int i);
// Stores swatch i and marks the palette changed.
void swatches_set(int i, const t_jrgba &c);
// Marks the palette changed (a palette loaded from another file).
void swatches_markdirty();
// Whether a swatch changed since the palette was last read from or
// written to the preferences folder.
bool swatches_isdirty();
// The palette as it is at start, unread and unchanged (for a fresh start
// of the tests).
void swatches_reset();
