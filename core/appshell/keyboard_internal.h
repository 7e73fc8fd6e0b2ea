// The keyboard map's source: the display, or (for tests) a function that
// fills the classic 128-bit map itself.
#pragma once

namespace zamkeyboard {
using MapSource = void (*)(unsigned char *map);
// Installs a source (null: the display again); the previous one.
MapSource setmapsource(MapSource fn);
} // namespace zamkeyboard

namespace zamxdisplay {
// Prepares the X display (when the environment names one) for the
// toolkit's windows, in the application and in any other program alike:
// makes the window-manager atoms that the toolkit looks up without making
// them, and ignores X protocol errors instead of ending the process.  Once;
// false without a display.  Called at start-up, before any window.
bool prepare();
// The colour of the screen pixel at the global point (x, y), 0 to 65535 a
// channel; false without a display or when the point lies off the screen.
bool screen_pixel(int x, int y, unsigned short rgb[3]);
} // namespace zamxdisplay
