// The preset box on screen: a grid of round bubbles, one per slot,
// coloured by the slot's state, a circle around the bubble under the mouse
// with its number (and the storage object's name for the slot), and the
// clicks that recall (a plain click), store (Shift, at the release) and
// clear (Shift-Option).
#include "jpatcherlib/preset/preset_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpopupmenu.h"

#include <cstdio>
#include <cstring>

namespace zam_preset {

// Maps between slot numbers, screen places and colours, and turns the mouse into slot actions.
// grid tells how many bubbles fit; bubble_rect goes from a slot to its place, and jpreset_pt2index
// goes back from a point to a slot. The mouse methods write hovered, clicked and storepending, and
// painting reads them, the last two through jpreset_getstate. A press sets clicked and perhaps
// storepending; the release acts on them and returns them to 0. Slots count from 1, and 0 means no
// bubble.
t_atom_long jpreset_getstate(t_jpreset *x, t_atom_long n) {
    t_preobj *s = slot(x, n);
    const bool stored = s && s->stored;
    if (stored && n == x->clicked) return kClicked;
    if (!stored && x->storepending && n == x->clicked && n != 0) return kClicked;
    if (stored && n == x->current) return kActive;
    if (stored) return kStored;
    return kEmpty;
}

// Counts whole bubbles at a pitch of spacing plus bubblesize. With margin 4, spacing 2 and
// bubblesize 14, a width of 110 gives 106 / 16 = 6.6, so 6 columns. A pitch or remainder of zero
// or less gives 0.
void grid(const t_jpreset *x, double w, double h, t_atom_long *columns, t_atom_long *rows) {
    const double p = static_cast<double>(x->spacing + x->bubblesize);
    const double k = p > 0 ? (w - static_cast<double>(x->margin)) / p : 0;
    const double m = p > 0 ? (h - static_cast<double>(x->margin)) / p : 0;
    *columns = k > 0 ? static_cast<t_atom_long>(k) : 0;
    *rows = m > 0 ? static_cast<t_atom_long>(m) : 0;
}

// Slots run along each row. With 6 columns, pitch 16 and margin 4, slot 8 has row 7 / 6 = 1 and
// column 7 % 6 = 1, so it starts at 20, 20. The tests on columns avoid a division by zero.
t_rect bubble_rect(const t_jpreset *x, t_atom_long columns, t_atom_long n) {
    const t_atom_long p = x->spacing + x->bubblesize;
    const t_atom_long row = columns > 0 ? (n - 1) / columns : 0;
    const t_atom_long col = columns > 0 ? (n - 1) % columns : 0;
    return t_rect{static_cast<double>(col * p + x->margin), static_cast<double>(row * p + x->margin),
                  static_cast<double>(x->bubblesize), static_cast<double>(x->bubblesize)};
}

namespace {

// Column or row of one coordinate: 0 before the first, the last beyond it.
t_atom_long place(double v, t_atom_long margin, double p, t_atom_long count) {
    const double f = p > 0 ? (v - static_cast<double>(margin)) / p : 0;
    // Written as a negated test so that a NaN also lands on 0.
    if (!(f > 0)) return 0;
    // Compared as doubles before the cast, because a huge value would not fit t_atom_long. count
    // must be at least 1, which jpreset_pt2index ensures.
    if (static_cast<double>(count - 1) <= f) return count - 1;
    return static_cast<t_atom_long>(f);
}

} // namespace

// Does not test for a hit: a point in a gap counts for the bubble before it, and one outside the
// grid for a bubble at its edge. With 6 columns, pitch 16 and margin 4, the point 40, 20 gives
// column 2 and row 1, so slot 2 + 6 + 1 = 9.
t_atom_long jpreset_pt2index(t_jpreset *x, const t_rect *r, double px, double py) {
    t_atom_long k = 0, m = 0;
    grid(x, r->width, r->height, &k, &m);
    if (k < 1) return 0;
    const double p = static_cast<double>(x->spacing + x->bubblesize);
    const t_atom_long col = place(px, x->margin, p, k);
    const t_atom_long row = m > 0 ? place(py, x->margin, p, m) : 0;
    return col + row * k + 1;
}

namespace {

// Only the size is kept; the origin is zeroed because bubbles and mouse points are measured from
// the box's corner.
t_rect view_rect(t_jpreset *x, t_object *view) {
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(O(x), view, &r);
    r.x = r.y = 0;
    return r;
}

const t_jrgba *first_colour(t_jpreset *x, t_atom_long state) {
    switch (state) {
    case kClicked: return &x->clicked1;
    case kActive: return &x->active1;
    default: return &x->stored1;
    }
}
const t_jrgba *second_colour(t_jpreset *x, t_atom_long state) {
    switch (state) {
    case kClicked: return &x->clicked2;
    case kActive: return &x->active2;
    default: return &x->stored2;
    }
}

void draw_label(t_jpreset *x, t_jgraphics *g, const t_rect &bubble, double W, double H, t_atom_long n) {
    char text[256];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(n));
    if (bound(x))
        if (method m = zgetfn(x->storage, gensym("slotname_get"))) {
            auto *name = static_cast<t_symbol *>(
                reinterpret_cast<void *(*)(t_object *, t_atom_long)>(m)(x->storage, n));
            if (name && name->s_name[0]) {
                const size_t used = std::strlen(text);
                std::snprintf(text + used, sizeof text - used, ": %s", name->s_name);
            }
        }
    t_atom_long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(O(x), &weight, &slant);
    t_symbol *fn = jbox_get_fontname(O(x));
    t_jfont *font = jfont_create(fn ? fn->s_name : "Arial", slant, weight, jbox_get_fontsize(O(x)));
    if (!font) return;
    double tw = 0, th = 0;
    jfont_text_measure(font, text, &tw, &th);
    const double bx = bubble.x, by = bubble.y, bw = bubble.width, bh = bubble.height;
    const double s = static_cast<double>(x->spacing);
    double rx = 0, ry = 0, rw = 0, rh = 0;
    t_atom_long flags = 0;
    // With room to spare the label goes inside the bubble; a tighter fit or a longer text goes
    // beside it, on the right unless that would cross W - 2, then on the left.
    if (bw > tw + 1 && bh > th + 2) {
        rx = bx;
        ry = by;
        rw = bw;
        rh = bh;
    } else if (bw > tw && bh > th) {
        rx = bx + bw + tw + 5 > W - 2 ? bx - bw - s : bx + bw + s;
        ry = by + th > H ? H - th : by;
        rw = bw;
        rh = bh;
    } else {
        rx = tw + bx + bw + 5 > W - 2 ? bx - tw - s : bx + bw + s;
        // The left side has no room either, so the wider side is taken and tw is cut, leaving the
        // ellipsis flag to shorten the text. With W 120, bx 52, bw 14, spacing 2 and tw 60, the
        // left would start at -10; 54 on the right beats 52, so rx becomes 68 and tw 50.
        if (rx < 5) {
            if (W - (bx + bw) > bx) {
                rx = bx + bw + s;
                tw = W - 2 - rx;
            } else {
                rx = 2;
                tw = bx - 2 - s;
            }
        }
        ry = by + th > H ? H - th : by;
        if (bh > th) th = bh;
        rw = tw;
        rh = th;
        flags = JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS;
    }
    if (t_jtextlayout *layout = jtextlayout_withbgcolor(g, &x->bgcolor)) {
        jtextlayout_set(layout, text, font, rx, ry, rw, rh, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, flags);
        jtextlayout_settextcolor(layout, &x->textcolor);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
    }
    jfont_destroy(font);
}

void *m_paint(t_jpreset *x, t_object *view) {
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!g) return nullptr;
    const t_rect r = view_rect(x, view);
    t_atom_long k = 0, m = 0;
    grid(x, r.width, r.height, &k, &m);
    // One gradient per non-empty state, indexed by the state itself, so those state values must
    // stay within 0 to 2.
    t_jpattern *patterns[3] = {nullptr, nullptr, nullptr};
    auto drop = [&]() {
        for (t_jpattern *&p : patterns) {
            if (p) jgraphics_pattern_destroy(p);
            p = nullptr;
        }
    };
    bool circled = false;
    t_rect hovered{0, 0, 0, 0};
    t_atom_long lastrow = -1;
    for (t_atom_long n = 1; n <= k * m; n++) {
        const t_rect b = bubble_rect(x, k, n);
        const t_atom_long row = (n - 1) / k;
        // A gradient runs between absolute heights, so it serves one row and must be rebuilt for
        // the next.
        if (row != lastrow) {
            drop();
            lastrow = row;
        }
        const t_atom_long state = jpreset_getstate(x, n);
        if (state == kEmpty) {
            jgraphics_set_source_jrgba(g, &x->emptycolor);
        } else {
            t_jpattern *&p = patterns[state];
            if (!p) {
                p = jgraphics_pattern_create_linear(0, b.y, 0, b.y + b.height);
                const t_jrgba *c1 = first_colour(x, state), *c2 = second_colour(x, state);
                jgraphics_pattern_add_color_stop_rgba(p, 0, c1->red, c1->green, c1->blue, c1->alpha);
                jgraphics_pattern_add_color_stop_rgba(p, 1, c2->red, c2->green, c2->blue, c2->alpha);
            }
            jgraphics_set_source(g, p);
        }
        jgraphics_ellipse(g, b.x, b.y, b.width, b.height);
        jgraphics_fill(g);
        if (n == x->hovered) {
            jgraphics_set_source_jrgba(g, &x->circlecolor);
            jgraphics_set_line_width(g, static_cast<double>(x->spacing));
            jgraphics_ellipse(g, b.x - 1, b.y - 1, b.width + 2, b.height + 2);
            jgraphics_stroke(g);
            circled = true;
            hovered = b;
        }
    }
    drop();
    // Drawn after the loop so that later bubbles cannot cover the label.
    if (circled && x->showtrack) draw_label(x, g, hovered, r.width, r.height, x->hovered);
    return nullptr;
}

void *m_getdrawparams(t_jpreset *x, t_object *, t_jboxdrawparams *params) {
    if (!params) return nullptr;
    params->d_cornersize = 8;
    params->d_borderthickness = 2;
    params->d_bordercolor = x->bordercolor;
    params->d_boxfillcolor = x->bgcolor;
    return nullptr;
}

void *m_mousemove(t_jpreset *x, t_object *view, t_pt pt, t_atom_long) {
    const t_rect r = view_rect(x, view);
    const t_atom_long n = jpreset_pt2index(x, &r, pt.x, pt.y);
    if (n != x->hovered) {
        x->hovered = n;
        jbox_redraw(&x->box);
    }
    return nullptr;
}

void *m_mouseleave(t_jpreset *x, t_object *, t_pt, t_atom_long) {
    if (x->hovered != 0) {
        x->hovered = 0;
        jbox_redraw(&x->box);
    }
    return nullptr;
}

void *m_mousedown(t_jpreset *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    const t_rect r = view_rect(x, view);
    const t_atom_long n = jpreset_pt2index(x, &r, pt.x, pt.y);
    // Reset first, since jpreset_getstate below reads both fields.
    x->storepending = 0;
    x->clicked = 0;
    if (modifiers & ZAM_MODIFIER_SHIFT) {
        if (modifiers & ZAM_MODIFIER_OPTION) {
            jpreset_clear(x, n);
        } else {
            // Nothing is stored yet: storepending makes even an empty slot look clicked until the
            // release.
            x->clicked = n;
            x->storepending = 1;
            jbox_redraw(&x->box);
        }
    } else if (jpreset_getstate(x, n) != kEmpty) {
        outlet_int(x->recalloutlet, n);
        jpreset_execute(x, n);
        x->clicked = n;
    }
    return nullptr;
}

void *m_mouseup(t_jpreset *x, t_object *, t_pt, t_atom_long) {
    // The release point is ignored: the slot pressed is the one stored, wherever the mouse has
    // gone since.
    if (x->storepending && x->clicked != 0) {
        const t_atom_long n = x->clicked;
        outlet_int(x->storedoutlet, n);
        jpreset_store(x, n);
        x->storepending = 0;
        x->clicked = 0;
        jbox_redraw(&x->box);
    } else if (x->clicked != 0) {
        x->clicked = 0;
        jbox_redraw(&x->box);
    }
    return nullptr;
}

// Dragging leaves the hover and the pressed slot as they were.
void *m_mousedrag(t_jpreset *, t_object *, t_pt, t_atom_long) { return nullptr; }

} // namespace

// The handlers differ in their arguments, so each signature must match what the caller of that
// message passes.
void add_paint_methods(t_class *c) {
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(m_mousemove), "mousemove", A_CANT, 0);
    class_addmethod(c, as_method(m_mouseleave), "mouseleave", A_CANT, 0);
    class_addmethod(c, as_method(m_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(m_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(m_mousedrag), "mousedrag", A_CANT, 0);
}

} // namespace zam_preset
