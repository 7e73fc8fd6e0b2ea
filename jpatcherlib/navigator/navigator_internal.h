// The navigator's arithmetic, kept apart from its objects so that it can
// be checked on its own: the size of the picture area, the frame of the
// visible part as fractions of the whole canvas, and the canvas rectangle
// that a frame asks the target view to show.  Main thread only.
#pragma once

#include "zam/zam_geometry.h"
#include "zam/zam_types.h"

namespace zam_navigator {

// The margin around the picture, on each side, in patcher units.
constexpr double kMargin = 15;
// The height of the picture area until the user resizes the navigator.
constexpr double kDefaultHeight = 120;

// The picture area (w x h, the picture's own size) fitted to the user's
// size (prefw x prefh; prefw 0: never resized): 120 high while unresized,
// else the longer side (the height for a square) takes the user's size and
// the other follows the picture's aspect.  A picture without a positive
// width and height has no aspect: the answer is then `previous`.
// Position: r's.
t_rect fit_picture(const t_rect &r, double prefw, double prefh, const t_rect &previous);

// The frame of the visible part as fractions of the viewed canvas: a
// viewport at (x, y) showing vw x vh pixels of a canvas component of
// W x H pixels.  False (frame untouched) without a positive W and H.
bool frame_fractions(double x, double y, double vw, double vh, double W, double H, double frame[4]);

// The canvas rectangle that a frame at fractions (x, y) of width fraction
// w shows, over the view span (X, Y, W, H): (x W + X, y H + Y, w W, w H).
// Its height comes from the width fraction, so that it keeps the span's
// proportions.  False without a positive span or with a value that is not
// a number.
bool canvas_from_frame(const t_rect &span, double x, double y, double w, t_rect *out);

// The zoom at which the whole patcher is pictured: the view's zoom, at
// most 1 (1 for a zoom that is not a number above 0).
double picture_zoom(double viewzoom);

// The user's size of the picture area from the held patcher's new size
// (each value rounded to a 32-bit float, less the two margins).  False,
// nothing stored, when a value is not a number or leaves no picture area.
bool preferred_from_resize(double width, double height, double *prefw, double *prefh);

// Whether a picture area of w x h is, within a unit either way, the area
// fitted last (the size the navigator gave its window itself).
bool is_own_size(const t_rect &lastfit, double w, double h);

// The process-wide size that the user chose (0 0 until then) and the size
// fitted last; tests start from a fresh navigator state with reset().
void preferred_size(double *w, double *h);
void reset();

} // namespace zam_navigator
