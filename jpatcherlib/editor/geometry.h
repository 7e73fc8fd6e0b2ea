// The rectangles of a patcher view (geometry.cpp): what the view's
// attributes and the initial position read and set, and the two rules the
// tests check on their own.  Main thread only.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

namespace zam_editor {

// The view rectangle: the owner's "getrect"/"setrect" when it answers,
// else the window's without (or with) its toolbar, else the patcher's
// "defrect" (read; setting it has no effect).
void view_getrect(t_patcherview *x, t_rect *r);
void view_setrect(t_patcherview *x, const t_rect *r);
// The window rectangle: the view rectangle with the toolbar.
void view_getwindowrect(t_patcherview *x, t_rect *r);
void view_setwindowrect(t_patcherview *x, const t_rect *r);
// The extent of the viewed content in canvas coordinates (zero without a
// component).
t_rect view_span(t_patcherview *x);
// The part of the canvas the viewport shows (zero without a component).
t_rect visible_canvas_rect(t_patcherview *x);
// Zooms and scrolls so that the viewport shows r; -1 without a component
// or for a rectangle without a positive size.
t_zam_err set_visible_canvas_rect(t_patcherview *x, const t_rect &r);
// The zoom that shows r in a viewport of W x H whose scroll bars (of the
// thickness, when enabled) show unless r covers the span on that axis;
// never below 1 when the whole viewport would zoom in.  -1 for a
// rectangle without a positive size.
double visible_canvas_zoom(const t_rect &r, const t_rect &span, double W, double H, double thickness, bool hbar,
                           bool vbar);
// The x of a second view of rectangle v on the screen m: 10 units beside
// it on the side with more room, held inside the screen.
double newview_x(const t_rect &v, const t_rect &m);
// The geometry attributes and messages of the view class.
void add_geometry(t_class *c);

} // namespace zam_editor
