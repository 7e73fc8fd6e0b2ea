// Small helpers shared by the window objects that wrap a toolkit window
// for an owner ("jwind", "jpatcherholder").  Main thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zamwindows {

// Windows exist only with a display and the toolkit's loop.
inline bool desktop_ready() {
    const char *d = std::getenv("DISPLAY");
    return d && *d && juce::MessageManager::getInstanceWithoutCreating();
}

// A window coordinate from a rectangle's value: not-a-number is 0, the
// rest is truncated and held within a million pixels.
inline int window_coord(double v) { return std::isfinite(v) ? static_cast<int>(std::max(-1e6, std::min(1e6, v))) : 0; }

} // namespace zamwindows
