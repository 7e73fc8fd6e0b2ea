// Windows and controls of the older window interface: the rectangles of a
// window's grow box, text area and scroll bars, the grow box itself, and
// controls that hold 32-bit values although the control keeps 16-bit ones
// (the long value lives in a record stored as the control's reference).
#include "zam/zam.h"
#include "zam/zam_legacy.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr short kGrowSize = 14;
constexpr short kScrollWidth = 15;

// Takes longs because the callers add and subtract margins from 16-bit edges. Each edge is limited
// to the short range instead of wrapping: 32767 + 1 stays 32767. The order is top, left, bottom,
// right.
t_qdrect make_rect(long top, long left, long bottom, long right) {
    auto s = [](long v) { return static_cast<short>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); };
    return t_qdrect{s(top), s(left), s(bottom), s(right)};
}

// ---- Long-value records: current value, minimum, maximum. ----

enum { kValue = 0, kMinimum = 1, kMaximum = 2 };

// The reference is a handle, a pointer to a pointer, so both levels are tested. A control that was
// not attached gives null, which makes the setters below do nothing and the getters answer 0.
t_int32 *record_of(const t_legacycontrol *c) {
    if (!c || !c->c_reference || !*c->c_reference) return nullptr;
    return reinterpret_cast<t_int32 *>(*c->c_reference);
}

short clamp16(t_int32 v) { return static_cast<short>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

} // namespace

extern "C" {

// ---- Old windows. ----

void CalcGrowIconRect(const t_legacywindow *w, t_qdrect *out) {
    if (!w || !out) return;
    // A port whose bottom is 300 and right is 400 gives top 286, left 386, bottom 300, right 400.
    const t_qdrect &p = w->w_port;
    *out = make_rect(p.bottom - kGrowSize, p.right - kGrowSize, p.bottom, p.right);
}

// Leaves a margin of 3 on each side and room for both scroll bars: a port from 0, 0 to bottom 300,
// right 400 gives 3, 3, 282, 382.
void CalcTextRect(const t_legacywindow *w, t_qdrect *out) {
    if (!w || !out) return;
    const t_qdrect &p = w->w_port;
    *out = make_rect(p.top + 3, p.left + 3, p.bottom - kScrollWidth - 3, p.right - kScrollWidth - 3);
}

// Kind 0 is the vertical bar, kind 1 the horizontal one; another kind leaves out as it was. The
// outer edges lie one unit beyond the window, and each bar stops where the grow box begins. With
// bottom 300 and right 400, kind 0 gives top -1, left 385, bottom 286, right 401.
void CalcScrollBarRect(const t_legacywindow *w, short kind, t_qdrect *out) {
    if (!w || !out) return;
    const long b = w->w_port.bottom, r = w->w_port.right;
    if (kind == 0) *out = make_rect(-1, r - kScrollWidth, b - kGrowSize, r + 1);
    else if (kind == 1) *out = make_rect(b - kScrollWidth, -1, b + 1, r - kGrowSize);
}

void MyDrawGrowIcon(t_legacywindow *w, short validate) {
    if (!w) return;
    t_qdrect r;
    CalcGrowIconRect(w, &r);
    if (t_jgraphics *g = w->w_graphics) {
        // A white square framed in black holding two overlapping framed
        // squares, all inside the grow box's rectangle.
        const double x = r.left, y = r.top, size = r.right - r.left;
        jgraphics_save(g);
        jgraphics_set_source_rgb(g, 1, 1, 1);
        jgraphics_rectangle(g, x, y, size, size);
        jgraphics_fill(g);
        jgraphics_set_source_rgb(g, 0, 0, 0);
        jgraphics_set_line_width(g, 1);
        // The half-unit offset centres the one-unit line on a pixel row or column, so that it is
        // drawn sharp.
        jgraphics_rectangle(g, x + 0.5, y + 0.5, size - 1, size - 1);
        jgraphics_stroke(g);
        jgraphics_rectangle(g, x + 4.5, y + 4.5, size - 7, size - 7);
        jgraphics_stroke(g);
        jgraphics_set_source_rgb(g, 1, 1, 1);
        // Drawn after the larger square and filled white, so it hides the corner it overlaps. The
        // fill preserves the path, which the black stroke then frames.
        jgraphics_rectangle(g, x + 2.5, y + 2.5, 6, 6);
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgb(g, 0, 0, 0);
        jgraphics_stroke(g);
        jgraphics_restore(g);
    }
    // Recorded even when the window has no graphics to draw into.
    if (validate) {
        w->w_valid = r;
        w->w_validated = 1;
    }
}

t_atom_long MySendControlMessage(void) { return 0; }

// ---- Long-value controls. ----

t_zam_err LCAttach(t_legacycontrol *c) {
    if (!c) return ZAM_ERR_INVALID_PTR;
    t_handle h = sysmem_newhandleclear(3 * sizeof(t_int32));
    // The new record is made before the old one is released, so a failure here leaves an attached
    // control as it was.
    if (!h) return ZAM_ERR_OUT_OF_MEM;
    // A control attached twice keeps one record.
    if (c->c_reference) sysmem_freehandle(c->c_reference);
    auto *rec = reinterpret_cast<t_int32 *>(*h);
    // The long values start as copies of the control's 16-bit ones, also on a second attach, which
    // drops earlier long values.
    rec[kValue] = c->c_value;
    rec[kMinimum] = c->c_minimum;
    rec[kMaximum] = c->c_maximum;
    c->c_reference = h;
    return ZAM_ERR_NONE;
}

// Clearing the reference makes a second detach harmless and turns the other long-value calls into
// no-ops.
void LCDetach(t_legacycontrol *c) {
    if (!c || !c->c_reference) return;
    sysmem_freehandle(c->c_reference);
    c->c_reference = nullptr;
}

// Keeps the exact value in the record and moves the control to the matching place in its own
// range. With a record of 0 to 100000 and a control of 0 to 32767, 50000 is the fraction 0.5, and
// 16383.5 rounds to 16384.
void LCSetValue(t_legacycontrol *c, t_int32 value) {
    t_int32 *rec = record_of(c);
    if (!rec) return;
    const t_int32 lo = rec[kMinimum], hi = rec[kMaximum];
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    rec[kValue] = value;
    // The same fraction of the control's own range; an empty range is its
    // minimum.
    const double span = static_cast<double>(hi) - lo;
    const double fraction = span > 0 ? (static_cast<double>(value) - lo) / span : 0;
    const double position = c->c_minimum + std::round(fraction * (static_cast<double>(c->c_maximum) - c->c_minimum));
    const short v = clamp16(static_cast<t_int32>(position));
    if (v != c->c_value) c->c_value = v;
}

// A minimum above the maximum is cut to the maximum, so the range can shrink to one value but not
// turn over. Setting the value again pulls it into the new range and recomputes the control's
// position.
void LCSetMin(t_legacycontrol *c, t_int32 minimum) {
    t_int32 *rec = record_of(c);
    if (!rec) return;
    if (minimum > rec[kMaximum]) minimum = rec[kMaximum];
    rec[kMinimum] = minimum;
    c->c_minimum = clamp16(minimum);
    LCSetValue(c, rec[kValue]);
}

void LCSetRez(t_legacycontrol *c, t_int32 maximum) {
    t_int32 *rec = record_of(c);
    if (!rec) return;
    if (maximum < rec[kMinimum]) maximum = rec[kMinimum];
    rec[kMaximum] = maximum;
    c->c_maximum = clamp16(maximum);
    LCSetValue(c, rec[kValue]);
}

t_int32 LCGetValue(const t_legacycontrol *c) {
    const t_int32 *rec = record_of(c);
    return rec ? rec[kValue] : 0;
}

t_int32 LCGetMin(const t_legacycontrol *c) {
    const t_int32 *rec = record_of(c);
    return rec ? rec[kMinimum] : 0;
}

t_int32 LCGetRez(const t_legacycontrol *c) {
    const t_int32 *rec = record_of(c);
    return rec ? rec[kMaximum] : 0;
}

// The reverse of LCSetValue, for when the control's own value has moved. The result is only as
// fine as the control's steps: 16384 of 32767 over 0 to 100000 gives 50002, not the 50000 that put
// it there.
void LCSynch(t_legacycontrol *c) {
    t_int32 *rec = record_of(c);
    if (!rec) return;
    const double span = static_cast<double>(c->c_maximum) - c->c_minimum;
    const double fraction = span > 0 ? (static_cast<double>(c->c_value) - c->c_minimum) / span : 0;
    const double value = rec[kMinimum] + std::round(fraction * (static_cast<double>(rec[kMaximum]) - rec[kMinimum]));
    rec[kValue] = static_cast<t_int32>(value);
}

} // extern "C"
