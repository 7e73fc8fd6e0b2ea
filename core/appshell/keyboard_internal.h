// The keyboard map's source: the display, or (for tests) a function that
// fills the classic 128-bit map itself.
#pragma once

namespace zamkeyboard {
using MapSource = void (*)(unsigned char *map);
// Installs a source (null: the display again); the previous one.
MapSource setmapsource(MapSource fn);
} // namespace zamkeyboard
