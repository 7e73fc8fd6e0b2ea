// Box fonts and fitting a box to its text (see include/zam/zam_jboxfont.h):
// the font attribute setters with the size conversion of older patchers,
// keeping a box's line count and width ratio across a font change,
// re-lining to a number of lines, fixing the width to the text, the
// default size of boxes without text, and scaling the font with the box.
#include "jpatcherlib/box/jbox_internal.h"
#include "jpatcherlib/box/textfield_internal.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zam_box;

namespace {

struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *rect = gensym("rect");
    t_symbol *patching_size = gensym("patching_size");
    t_symbol *presentation_size = gensym("presentation_size");
    t_symbol *fontname = gensym("fontname");
    t_symbol *fontface = gensym("fontface");
    t_symbol *fontsize = gensym("fontsize");
    t_symbol *fontchanged = gensym("fontchanged");
    t_symbol *textchanged = gensym("textchanged");
    t_symbol *measuretext = gensym("measuretext");
    t_symbol *fontfixwidth = gensym("fontfixwidth");
    t_symbol *bold = gensym("bold");
    t_symbol *italic = gensym("italic");
    t_symbol *bold_italic = gensym("bold_italic");
    t_symbol *getvisiblecanvasrect = gensym("getvisiblecanvasrect");
    t_symbol *inlettargetwidth = gensym("inlettargetwidth");
    t_symbol *inletinset = gensym("inletinset");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

// The old file formats stored sizes in a smaller point: 1.333333333333
// (twelve threes, as the older program had it) over the font's ratio of
// line height to character height.
constexpr double kOldSizeFactor = 1.333333333333;
// Width searches of re-lining stop above this many units.
constexpr double kMaxRelineWidth = 1200;
// The widest a box is fixed to its text.
constexpr double kMaxFixWidth = 600;

double clamp_size(double s) { return s < kMinFontSize ? kMinFontSize : s > kMaxFontSize ? kMaxFontSize : s; }

t_textfield *field_of(t_jbox *b) { return b ? reinterpret_cast<t_textfield *>(b->b_textfield) : nullptr; }

t_rect rect_of(t_jbox *b, t_symbol *which) {
    t_rect r = {0, 0, 0, 0};
    jbox_getrect(b, which, &r);
    return r;
}

// Views hear of a box once it is among its patcher's boxes: the font and
// size set while the box is made are no news to them.
void notify(t_jbox *b, t_symbol *msg) {
    if (b->b_patcher && b->b_id && jpatcher_getboxfromid(b->b_patcher, b->b_id) == O(b))
        jpatcher_boxnotify(b->b_patcher, O(b), msg);
}

// The text laid out at a width limit and a height.
struct Layout {
    double width = 0, height = 0, minwidth = 0, minheight = 0;
    t_atom_long lines = 0;
};
Layout lay_out(t_textfield *tf, double width, double height) {
    Layout l;
    l.width = width;
    l.height = height;
    zam_textfield::getlayoutinfo(tf, 0, &l.width, &l.height, &l.lines, &l.minwidth, &l.minheight);
    return l;
}

// Sets the rectangle's width, and its height to the laid-out height but
// never below one line.
void set_width_height(t_jbox *b, t_symbol *which, double width, const Layout &l) {
    const t_rect r = rect_of(b, which);
    jbox_setrect(b, which, r.x, r.y, width, std::max(l.height, l.minheight));
}

// The rectangle a message names: a rectangle symbol, or a view whose mode
// decides; without either, the patching rectangle.
t_symbol *which_rect(t_jbox *b, t_atom_long argc, t_atom *argv, t_object **view) {
    const Syms &y = syms();
    if (view) *view = nullptr;
    if (argc < 1 || !argv) return y.patching_rect;
    if (atom_gettype(argv) == A_SYM) return atom_getsym(argv);
    if (atom_gettype(argv) == A_OBJ) {
        auto *v = static_cast<t_object *>(atom_getobj(argv));
        if (view) *view = v;
        return v && b->b_presentation && patcherview_get_presentation(v) ? y.presentation_rect : y.patching_rect;
    }
    return y.patching_rect;
}

double patcher_setting(t_object *p, t_symbol *name, double fallback) {
    if (!p || !object_attr_get(p, name)) return fallback;
    const double v = object_attr_getfloat(p, name);
    return std::isfinite(v) && v >= 0 ? v : fallback;
}

} // namespace

extern "C" {

void jbox_fontchanged(t_jbox *b) {
    if (!b) return;
    jbox_validaterects(b);
    notify(b, syms().fontchanged);
    jbox_redraw(b);
}

void jbox_updatefont(t_jbox *b, t_symbol *name, double size, t_atom_long face) {
    if (!b) return;
    const Syms &y = syms();
    if (!name) name = b->b_fontname ? b->b_fontname : y.empty;
    size = std::isfinite(size) ? clamp_size(size) : b->b_fontsize;
    face = face >= 0 && face <= 3 ? face : 0;
    // A box being made, its rectangles fitted already, that is given the
    // font it already has: nothing to fit again or tell (the saved keys of
    // a box mostly repeat the defaults).
    if (name == b->b_fontname && size == b->b_fontsize && face == b->b_fontface && zam_box::reading_keys_fitted(b))
        return;
    const bool keep = preferences_getlong("fixwidthonfontchange") && zgetfn(O(b), y.measuretext);
    t_atom_long lines[2] = {0, 0};
    double ratio[2] = {0, 0};
    const bool both = b->b_presentation != 0;
    if (keep) {
        object_method(O(b), y.measuretext, y.patching_rect, &lines[0], &ratio[0]);
        if (both) object_method(O(b), y.measuretext, y.presentation_rect, &lines[1], &ratio[1]);
    }
    b->b_fontname = name;
    b->b_fontsize = size;
    b->b_fontface = static_cast<char>(face);
    if (keep) {
        object_method(O(b), y.fontfixwidth, y.patching_rect, lines[0], &ratio[0]);
        if (both) object_method(O(b), y.fontfixwidth, y.presentation_rect, lines[1], &ratio[1]);
    }
    jbox_fontchanged(b);
}

void jbox_measuretext(t_jbox *b, t_symbol *which, t_atom_long *lines, double *ratio) {
    t_textfield *tf = field_of(b);
    if (!tf) return;
    const t_rect r = rect_of(b, which);
    const Layout l = lay_out(tf, r.width, r.height);
    if (lines) *lines = l.lines;
    if (ratio) *ratio = r.width > 0 ? l.width / r.width : 0;
}

void jbox_reline(t_jbox *b, t_symbol *which, t_atom_long lines) {
    t_textfield *tf = field_of(b);
    if (!tf) return;
    const bool one_if_room = lines == 0;
    const t_atom_long want = one_if_room ? 1 : lines;
    const t_rect r = rect_of(b, which);
    const Layout l = lay_out(tf, r.width, r.height);
    if (l.lines == want || l.lines == 0) {
        if (l.width > r.width) set_width_height(b, which, l.width, l);
        return;
    }
    if (one_if_room) {
        if (l.lines == 2) {
            const Layout wider = lay_out(tf, r.width * 1.2, r.height);
            if (wider.lines != 2) set_width_height(b, which, wider.width, wider);
        }
        return;
    }
    // The widths tried run one unit at a time from the start towards the
    // bound (fewer lines wanted: wider, up to 1,200; more: narrower, down
    // to one character).  The line count only falls as the width grows, so
    // the first width that reaches the wanted count is found by halving:
    // the same width a unit-by-unit walk stops at, in a dozen layouts.
    const double step = want < l.lines ? 1 : -1;
    const double start = std::max(l.minwidth, l.width);
    auto width_at = [&](double k) { return start + step * k; };
    auto reached = [&](const Layout &at) { return step > 0 ? at.lines <= want : at.lines >= want; };
    const double last = std::floor(step > 0 ? kMaxRelineWidth - start : start - l.minwidth);
    double lo = 0, hi = std::max(0.0, last + 1); // the first k that reaches the count, or past the bound
    Layout found;
    if (last < 0) found = lay_out(tf, start, r.height);
    while (lo < hi) {
        const double mid = std::floor((lo + hi) / 2);
        const Layout at = lay_out(tf, width_at(mid), r.height);
        if (reached(at)) {
            hi = mid;
            found = at;
        } else {
            lo = mid + 1;
        }
    }
    if ((lo <= last || last < 0) && found.lines == want) {
        set_width_height(b, which, width_at(lo), found);
    } else {
        // Past the bound: the wider of one character and the old width.
        const Layout at = lay_out(tf, width_at(std::max(lo, last + 1)), r.height);
        set_width_height(b, which, std::max(l.minwidth, r.width), at);
    }
    notify(b, syms().textchanged);
}

void jbox_fontfixwidth(t_jbox *b, t_symbol *which, t_atom_long lines, double ratio) {
    t_textfield *tf = field_of(b);
    if (!tf) return;
    jbox_reline(b, which, lines);
    if (ratio == 0 || !std::isfinite(ratio)) return;
    const t_rect r = rect_of(b, which);
    const Layout l = lay_out(tf, r.width, r.height);
    jbox_setrect(b, which, r.x, r.y, std::ceil(l.width / ratio), r.height);
}

double jbox_iowidth(t_jbox *b, t_object *) {
    if (!b || !b->b_patcher) return 0;
    const double T = patcher_setting(b->b_patcher, syms().inlettargetwidth, 9);
    const double I = patcher_setting(b->b_patcher, syms().inletinset, 5);
    const double n = static_cast<double>(std::max(jbox_numinlets(O(b)), jbox_numoutlets(O(b))));
    if (n < 1) return 2 * I;
    return 2 * I + n * T + (n - 1) * T / 2;
}

void jbox_set_to_defaultsize(t_jbox *b, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (!b) return;
    const Syms &y = syms();
    t_class *c = object_class(O(b));
    t_object *proto = c ? dictionary_prototypefromclass(c) : nullptr;
    if (!proto) return;
    t_symbol *which = which_rect(b, argc, argv, nullptr);
    auto found = [proto](t_symbol *key, double v[4]) {
        t_atom_long n = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(proto, key, &n, &av) != 0 || n < 4) return false;
        for (int i = 0; i < 4; i++) v[i] = atom_getfloat(av + i);
        return true;
    };
    double v[4];
    // A patching rectangle of the prototype is taken as it stands; a
    // presentation rectangle without a size falls back on the patching one.
    bool have = found(which, v);
    if (have && which == y.presentation_rect && (v[2] == 0 || v[3] == 0)) have = false;
    if (!have && which == y.presentation_rect) have = found(y.patching_rect, v);
    if (!have) have = found(y.rect, v);
    if (!have) return;
    t_atom size[2];
    atom_setfloat(size, v[2]);
    atom_setfloat(size + 1, v[3]);
    object_attr_setvalueof(O(b), which == y.presentation_rect ? y.presentation_size : y.patching_size, 2, size);
}

void jbox_bfixwidth(t_jbox *b, t_symbol *s, t_atom_long argc, t_atom *argv) {
    t_textfield *tf = field_of(b);
    if (!b) return;
    if (!tf) {
        jbox_set_to_defaultsize(b, s, argc, argv);
        return;
    }
    const Syms &y = syms();
    t_object *view = nullptr;
    t_symbol *which = which_rect(b, argc, argv, &view);
    const t_rect r = rect_of(b, which);
    if (which == y.presentation_rect && !b->b_presentation && (!(r.width > 0) || !(r.height > 0))) return;
    if (!tf->text[0]) return;
    double limit = kMaxFixWidth;
    if (view) {
        t_rect visible = {0, 0, 0, 0};
        object_method(view, y.getvisiblecanvasrect, &visible);
        limit = std::min(kMaxFixWidth, visible.x + visible.width - r.x - 5);
    }
    const Layout l = lay_out(tf, limit, r.height);
    const double ratio = preferences_getfloat("fixwidthratio");
    const double width = std::max(l.width + 2, jbox_iowidth(b, view)) * (std::isfinite(ratio) && ratio > 0 ? ratio : 1);
    jbox_setrect(b, which, r.x, r.y, width, std::max(l.height, l.minheight));
    notify(b, y.textchanged);
}

void jbox_setrect_scalefontsize(t_jbox *b, t_symbol *which, t_rect *nr) {
    if (!b || !nr) return;
    t_textfield *tf = field_of(b);
    if (!tf || b->b_growboth) {
        jbox_setrect(b, which, nr->x, nr->y, nr->width, nr->height);
        return;
    }
    const t_rect r = rect_of(b, which);
    const Layout l = lay_out(tf, r.width, r.height);
    if (r.height > 0) {
        t_atom a;
        atom_setfloat(&a, b->b_fontsize * nr->height / r.height);
        object_attr_setvalueof(O(b), syms().fontsize, 1, &a);
    }
    jbox_setrect(b, which, nr->x, nr->y, nr->width, nr->height);
    jbox_reline(b, which, l.lines);
}

} // extern "C"

namespace zam_box {

t_zam_err attr_set_font(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!b || !attr || argc < 1 || !argv) return -1;
    const Syms &y = syms();
    t_symbol *name = reinterpret_cast<t_attr *>(attr)->name;
    if (name == y.fontname) {
        if (atom_gettype(argv) != A_SYM) return -1;
        jbox_updatefont(b, atom_getsym(argv), b->b_fontsize, b->b_fontface);
    } else if (name == y.fontface) {
        t_atom_long face;
        if (atom_gettype(argv) == A_LONG) {
            face = atom_getlong(argv);
        } else if (atom_gettype(argv) == A_SYM) {
            t_symbol *s = atom_getsym(argv);
            face = s == y.bold ? 1 : s == y.italic ? 2 : s == y.bold_italic ? 3 : 0;
        } else {
            return 0;
        }
        jbox_updatefont(b, b->b_fontname, b->b_fontsize, face);
    } else if (name == y.fontsize) {
        double s = static_cast<float>(atom_getfloat(argv));
        if (!std::isfinite(s)) return -1;
        if (b->b_patcher && jpatcher_get_fileversion(b->b_patcher) == 0) {
            // Sizes of the older formats: the ratio of a plain font of the
            // box's name at that size.
            t_jfont *f = jfont_create(b->b_fontname ? b->b_fontname->s_name : "", 0, 0, clamp_size(s));
            const double h = f ? jfont_get_heighttocharheightratio(f) : 0;
            if (f) jfont_destroy(f);
            if (h > 0 && std::isfinite(h)) s = s * kOldSizeFactor / h;
        }
        jbox_updatefont(b, b->b_fontname, clamp_size(s), b->b_fontface);
    }
    return 0;
}

void fontchanged(t_jbox *b) { jbox_fontchanged(b); }
void bfixwidth(t_jbox *b, t_symbol *s, t_atom_long argc, t_atom *argv) { jbox_bfixwidth(b, s, argc, argv); }
void reline(t_jbox *b, t_symbol *which, t_atom_long lines) { jbox_reline(b, which, lines); }
void measuretext(t_jbox *b, t_symbol *which, t_atom_long *lines, double *ratio) {
    jbox_measuretext(b, which, lines, ratio);
}
void fontfixwidth(t_jbox *b, t_symbol *which, t_atom_long lines, double ratio) {
    jbox_fontfixwidth(b, which, lines, ratio);
}

void bfont(t_jbox *b, t_atom_long size, t_atom_long fontnumber) {
    if (!b) return;
    t_symbol *name = fontinfo_getname(static_cast<short>(fontnumber));
    if (name && name->s_name[0]) b->b_fontname = name;
    if (static_cast<short>(size) > 0) b->b_fontsize = clamp_size(static_cast<short>(size));
    object_method(O(b), syms().fontchanged);
}

} // namespace zam_box
