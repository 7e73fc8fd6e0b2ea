// The navigator's arithmetic: the picture area's size, the frame of the
// visible part and the canvas rectangle a frame shows.
#include "jpatcherlib/navigator/navigator_internal.h"
#include "zam/zam_navigatepalette.h"

#include <algorithm>
#include <cmath>

namespace zam_navigator {

namespace {
// Pure calculations that turn picture and viewport sizes into the navigator's layout, and a moved
// frame back into canvas coordinates. Sizes used as divisors must be finite and above zero, which
// this test checks; functions returning bool leave their outputs untouched when they return false.
bool positive(double v) { return std::isfinite(v) && v > 0; }
} // namespace

t_rect fit_picture(const t_rect &r, double prefw, double prefh, const t_rect &previous) {
    const double w = r.width, h = r.height;
    // Without a picture there is no aspect to follow.
    if (!positive(w) || !positive(h)) return t_rect{r.x, r.y, previous.width, previous.height};
    t_rect out{r.x, r.y, w, h};
    // A zero prefw means no chosen size, so the default height rules. With 300 x 200 preferred, an
    // 800 x 400 picture becomes 300 x 150 and a 400 x 800 one 100 x 200; a square follows prefh.
    if (prefw == 0) {
        out.height = kDefaultHeight;
        out.width = w / h * kDefaultHeight;
    } else if (w > h) {
        out.width = prefw;
        out.height = prefw * h / w;
    } else {
        out.height = prefh;
        out.width = prefh * w / h;
    }
    return out;
}

// A 250 x 200 view at (500, 400) on a 1000 x 800 canvas gives 0.5, 0.5, 0.25, 0.25.
bool frame_fractions(double x, double y, double vw, double vh, double W, double H, double frame[4]) {
    if (!positive(W) || !positive(H)) return false;
    frame[0] = x / W;
    frame[1] = y / H;
    frame[2] = vw / W;
    frame[3] = vh / H;
    return true;
}

bool canvas_from_frame(const t_rect &span, double x, double y, double w, t_rect *out) {
    if (!positive(span.width) || !positive(span.height)) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w)) return false;
    // Height follows from width to keep the span's aspect: w 0.2 of a 1000 x 500 span gives 200 x
    // 100.
    const double width = w * span.width;
    *out = t_rect{x * span.width + span.x, y * span.height + span.y, width, width * span.height / span.width};
    return true;
}

// Zoom 0.5 stays, 2 becomes 1, and zero or NaN gives 1.
double picture_zoom(double viewzoom) { return positive(viewzoom) ? std::min(viewzoom, 1.0) : 1.0; }

bool preferred_from_resize(double width, double height, double *prefw, double *prefh) {
    // Takes off the margin on both sides, leaving the picture area alone.
    const double w = static_cast<double>(static_cast<float>(width)) - 2 * kMargin;
    const double h = static_cast<double>(static_cast<float>(height)) - 2 * kMargin;
    if (!positive(w) || !positive(h)) return false;
    *prefw = w;
    *prefh = h;
    return true;
}

bool is_own_size(const t_rect &lastfit, double w, double h) {
    return roughly_equal(lastfit.width, w, 1) && roughly_equal(lastfit.height, h, 1);
}

} // namespace zam_navigator

extern "C" t_atom_long roughly_equal(double a, double b, double tolerance) {
    // Both bounds are inclusive, and a NaN compares as unequal.
    return b >= a - tolerance && b <= a + tolerance;
}
