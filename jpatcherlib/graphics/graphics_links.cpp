// The drawing interface's calls into other subsystems: the font table of
// old font numbers, preferences and the display areas.  Each goes through
// one private function here; the callee is bound weakly, so drawing works
// (with an empty answer) in a kernel that does not hold the callee yet.
// This file includes only the drawing interface's own header, so that the
// callees' headers cannot clash with the declarations below.
#include "zam/zam_jgraphics.h"

extern "C" {
__attribute__((weak)) t_symbol *fontinfo_getname(short number);
__attribute__((weak)) t_atom_long preferences_getlong(const char *name);
__attribute__((weak)) void jmonitor_getdisplayrect_forpoint(t_atom_long workarea, struct _pt pt, struct _rect *rect);
}

t_symbol *graphics_fontinfo_name(short number) { return fontinfo_getname ? fontinfo_getname(number) : nullptr; }

t_atom_long graphics_preference_long(const char *name) {
    return preferences_getlong ? preferences_getlong(name) : 0;
}

bool graphics_display_workarea(t_pt pt, t_rect *area) {
    *area = t_rect{0, 0, 0, 0};
    if (!jmonitor_getdisplayrect_forpoint) return false;
    jmonitor_getdisplayrect_forpoint(1, pt, area);
    return area->width > 0 && area->height > 0;
}
