// Painting patch cords: the style table keyed by cord type, the plain
// style with its pulse, the signal, matrix and texture styles, and the
// selection halo.
#include "jpatcherlib/patcher/patchline_internal.h"

#include <algorithm>
#include <unordered_map>

using namespace zam_patchline;

namespace {

// Node-based, so a record's address stays put while cords point at it.
std::unordered_map<t_symbol *, jpatchline_paintmethod> &styles() {
    // Built on first use and keyed by the symbol's address, which works because gensym gives the
    // same symbol for the same name.
    static std::unordered_map<t_symbol *, jpatchline_paintmethod> table;
    return table;
}

// The context of the paint under way, which the styles draw on.
t_jgraphics *s_painting = nullptr;

// The context set by paint_on wins over the view's own, so a style draws where the caller asked.
t_jgraphics *graphics_for(t_object *view) { return s_painting ? s_painting : patcherview_get_jgraphics(view); }

// The dash value serves as both the drawn and the skipped length, and alpha_scale applies only to
// unselected cords.
struct TypedStyle {
    t_jrgba selected_first;
    double dash;
    double alpha_scale;
};

// Width 3: the path in the first colour, then dashed in the cord's colour.
void paint_typed(t_object *line, t_object *view, t_atom_long selected, const t_jrgba &unselected_first,
                 const TypedStyle &st) {
    t_jpatchline *x = L(line);
    t_jgraphics *g = graphics_for(view);
    // A style does not build the path; paint_on does that before calling it, and without one
    // nothing is drawn.
    if (!x || !g || !x->path) return;
    jgraphics_set_line_width(g, 3);
    jgraphics_append_path(g, x->path);
    jgraphics_set_source_jrgba(g, selected ? &st.selected_first : &unselected_first);
    // The path has to survive this stroke because the dashed one below uses it again.
    jgraphics_stroke_preserve(g);
    const double dashes[2] = {st.dash, st.dash};
    // Set after the solid stroke, so the first colour shows through the gaps. The dash stays on
    // the context until paint_on restores it.
    jgraphics_set_dash(g, dashes, 2, 0);
    t_jrgba c;
    jpatchline_getcolor(line, &c);
    // A cord colour with alpha 0.8 and a scale of 0.75 is drawn at 0.6.
    if (!selected) c.alpha *= st.alpha_scale;
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke(g);
}

} // namespace

// ---- Shared within the cord files. ----

double zam_patchline::pulsewidth(t_atom_long phase) {
    // Phases 0 to 5 give the widths 1, 2, 3, 4, 2, 1.
    return phase >= 0 && phase <= 3 ? static_cast<double>(phase + 1) : static_cast<double>(6 - phase);
}

void zam_patchline::pulsecolor(t_jpatchline *x, t_atom_long phase, t_jrgba *c) {
    const double w = pulsewidth(phase);
    // At width 1, phases 0 and 5, the cord shows its own colour, so a pulse begins and ends on it.
    if (w == 1.0) {
        jpatchline_getcolor(O(x), c);
        return;
    }
    // Wider means darker: at width 4, a is 0.15 and the colour is 0.716, 0.124, 0.171. The alpha
    // is taken from the cord.
    const double a = 0.05 * (w - 1);
    *c = {std::max(0.866 - a, 0.0), std::max(0.274 - a, 0.0), std::max(0.321 - a, 0.0), x->color.alpha};
}

const jpatchline_paintmethod *zam_patchline::paintmethod_for(t_symbol *type) {
    if (!type) return nullptr;
    auto it = styles().find(type);
    // The pointer leads into the table and is kept by cords. Null makes paint_on use the plain
    // style.
    return it == styles().end() ? nullptr : &it->second;
}

void zam_patchline::register_styles() {
    // The widths given here match the line width of 3 that paint_typed sets.
    jpatchline_addpaintmethod(gensym("signal"), jpatchline_paint_signal, 3.0, 3.0);
    jpatchline_addpaintmethod(gensym("vor_matrix"), jpatchline_paint_vor_matrix, 3.0, 3.0);
    jpatchline_addpaintmethod(gensym("vor_gl_texture"), jpatchline_paint_vor_gl_texture, 3.0, 3.0);
}

void zam_patchline::paint_on(t_jpatchline *x, t_object *view, t_jgraphics *g, t_atom_long selected) {
    if (!x || !g) return;
    // Building can fail, for example when the cord has no start point, hence the second test.
    if (!x->path) jpatchline_updatepath(O(x));
    if (!x->path) return;
    jgraphics_save(g);
    if (x->paintmethod && x->paintmethod->fn) {
        // The previous context is kept and put back, so a paint started inside another one does
        // not leave the outer styles drawing on the wrong context.
        t_jgraphics *outer = s_painting;
        s_painting = g;
        x->paintmethod->fn(O(x), view, selected);
        s_painting = outer;
    } else {
        t_jrgba c;
        // The pulse belongs to this plain branch; a cord with a style function is painted the same
        // whether it pulses or not.
        if (x->pulsate) {
            jgraphics_set_line_width(g, pulsewidth(x->pulsephase));
            pulsecolor(x, x->pulsephase, &c);
        } else {
            jgraphics_set_line_width(g, 1);
            jpatchline_getcolor(O(x), &c);
        }
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_append_path(g, x->path);
        jgraphics_stroke(g);
    }
    // Restoring before the halo removes the style's dashes, which would otherwise break up the
    // halo's stroke.
    jgraphics_restore(g);
    if (selected) {
        // A translucent blue halo, whatever the style.
        jgraphics_save(g);
        jgraphics_append_path(g, x->path);
        jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
        jgraphics_set_line_width(g, 7);
        jgraphics_set_source_rgba(g, 0, 0.2, 0.8, 0.2);
        jgraphics_stroke(g);
        jgraphics_restore(g);
    }
}

extern "C" {

void jpatchline_addpaintmethod(t_symbol *type, t_jpatchline_paintfn fn, double normal, double wide) {
    if (!type) return;
    // Registering a type again overwrites its record in place, so cords already pointing at it use
    // the new function from their next paint.
    styles()[type] = {fn, normal, wide};
}

void jpatchline_initpaintmethod(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    t_symbol *type = jpatchline_gettype(line);
    // The default style applies only when the cord has no type; a type without a registered style
    // gets null, the plain look.
    if (!type) type = x->defpaintmethod;
    const jpatchline_paintmethod *m = paintmethod_for(type);
    if (m != x->paintmethod) droppath(x); // the bounds depend on the style's width
    x->paintmethod = m;
}

void jpatchline_paint(t_object *line, t_object *view, t_atom_long selected) {
    t_jpatchline *x = L(line);
    if (!x) return;
    if (t_jgraphics *g = patcherview_get_jgraphics(view)) paint_on(x, view, g, selected);
}

void jpatchline_paint_signal(t_object *line, t_object *view, t_atom_long selected) {
    t_jrgba first;
    // This colour lies under the dashes of an unselected cord; the one in the style record
    // replaces it when selected.
    jpatchline_getsignalcolor(line, &first);
    paint_typed(line, view, selected, first, {{230.0 / 255, 191.0 / 255, 14.0 / 255, 1.0}, 3.0, 0.75});
}

void jpatchline_paint_vor_matrix(t_object *line, t_object *view, t_atom_long selected) {
    t_jrgba first;
    jpatchline_getmatrixcolor(line, &first);
    paint_typed(line, view, selected, first, {{0.9, 0.5, 0.9, 1.0}, 1.5, 0.75});
}

void jpatchline_paint_vor_gl_texture(t_object *line, t_object *view, t_atom_long selected) {
    const t_jrgba first = {142.0 / 255, 198.0 / 255, 243.0 / 255, 1.0};
    paint_typed(line, view, selected, first, {{243.0 / 255, 181.0 / 255, 83.0 / 255, 1.0}, 1.5, 0.7});
}

} // extern "C"
