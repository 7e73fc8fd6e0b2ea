// The services the box header takes from the box geometry code,
// from the patcher model and from the shell.  Each is weak and does the
// least a box needs; its owner replaces it by defining it.
#include "jpatcherlib/box/jbox_internal.h"

#include "jpatcherlib/patcher/patcher_internal.h"

#include <cmath>

#define ZAM_WEAK __attribute__((weak))

using namespace zam_box;

namespace {

t_symbol *sym_patching() {
    static t_symbol *const s = gensym("patching_rect");
    return s;
}
t_symbol *sym_presentation() {
    static t_symbol *const s = gensym("presentation_rect");
    return s;
}

t_rect *rect_of(t_jbox *b, t_symbol *which) {
    if (which == sym_patching()) return &b->b_patching_rect;
    if (which == sym_presentation()) return &b->b_presentation_rect;
    return nullptr;
}

double num(const t_atom *a) {
    const double v = static_cast<float>(atom_getfloat(a));
    return std::isfinite(v) ? v : 0.0;
}

// Up to n values from the atoms into the fields, the others unchanged.
void take(double *fields, t_atom_long n, t_atom_long argc, const t_atom *argv) {
    for (t_atom_long i = 0; i < n && i < argc; i++) fields[i] = num(argv + i);
}

t_zam_err set_part(t_jbox *b, t_symbol *which, int first, t_atom_long n, t_atom_long argc, t_atom *argv) {
    t_rect *r = rect_of(b, which);
    if (!r) return -1;
    double v[4] = {r->x, r->y, r->width, r->height};
    take(v + first, n, argc, argv);
    t_rect nr = {v[0], v[1], v[2], v[3]};
    jbox_checksize(b, which, &nr);
    jbox_setrect(b, which, nr.x, nr.y, nr.width, nr.height);
    return 0;
}

} // namespace

extern "C" {

// ---- Geometry. ----

ZAM_WEAK void jbox_getrect(t_jbox *b, t_symbol *which, t_rect *r) {
    if (!b || !r) return;
    if (const t_rect *s = rect_of(b, which)) *r = *s;
}

ZAM_WEAK void jbox_setrect(t_jbox *b, t_symbol *which, double x, double y, double width, double height) {
    if (!b) return;
    t_rect *r = rect_of(b, which);
    if (!r) return;
    const t_rect nr = {x, y, width < 0 ? 0 : width, height < 0 ? 0 : height};
    if (nr.x == r->x && nr.y == r->y && nr.width == r->width && nr.height == r->height) return;
    *r = nr;
    if (b->b_patcher && b->b_id && jpatcher_getboxfromid(b->b_patcher, b->b_id) == O(b))
        jpatcher_boxnotify(b->b_patcher, O(b), which);
}

ZAM_WEAK void jbox_checksize(t_jbox *, t_symbol *, t_rect *r) {
    if (!r) return;
    if (!(r->width >= 0)) r->width = 0;
    if (!(r->height >= 0)) r->height = 0;
}

ZAM_WEAK void jbox_validaterects(t_jbox *) {}
ZAM_WEAK void jbox_io(t_jbox *) {}

ZAM_WEAK void jbox_redraw(t_jbox *b) {
    if (b) b->b_redrawstate = 2;
}
ZAM_WEAK void jbox_redrawcontents(t_jbox *b) {
    if (b && b->b_redrawstate < 1) b->b_redrawstate = 1;
}

} // extern "C"

namespace zam_box {

ZAM_WEAK t_zam_err attr_set_rect(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!b || !attr) return -1;
    const std::string name = reinterpret_cast<t_attr *>(attr)->name->s_name;
    t_symbol *P = sym_patching(), *R = sym_presentation();
    if (name == "patching_rect") return set_part(b, P, 0, 4, argc, argv);
    if (name == "presentation_rect") return set_part(b, R, 0, 4, argc, argv);
    if (name == "rect") {
        set_part(b, R, 0, 4, argc, argv);
        return set_part(b, P, 0, 4, argc, argv);
    }
    if (name == "patching_position") return set_part(b, P, 0, 2, argc, argv);
    if (name == "presentation_position") return set_part(b, R, 0, 2, argc, argv);
    if (name == "position") {
        set_part(b, R, 0, 2, argc, argv);
        return set_part(b, P, 0, 2, argc, argv);
    }
    if (argc != 2) return -1;
    if (name == "patching_size") return set_part(b, P, 2, 2, argc, argv);
    if (name == "presentation_size") return set_part(b, R, 2, 2, argc, argv);
    if (name == "size") {
        if (set_part(b, R, 2, 2, argc, argv) != 0) return -1;
        return set_part(b, P, 2, 2, argc, argv);
    }
    return -1;
}

} // namespace zam_box

extern "C" {

// ---- The patcher model: its default font, create-hidden state and file
// version. ----

ZAM_WEAK t_symbol *jpatcher_get_default_fontname(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    t_symbol *s = x ? x->default_fontname : nullptr;
    if (!s || s == gensym("")) s = preferences_getsym("default_fontname");
    return s && s != gensym("") ? s : gensym("Arial");
}
ZAM_WEAK double jpatcher_get_default_fontsize(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    const double s = x ? static_cast<float>(x->default_fontsize) : 0.0;
    return s >= kMinFontSize && s <= kMaxFontSize ? s : 12.0;
}
ZAM_WEAK t_atom_long jpatcher_get_default_fontface(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? (x->default_fontface & 3) : 0;
}
ZAM_WEAK t_atom_long jpatcher_get_creationhidden(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->creationhidden : 0;
}
ZAM_WEAK t_atom_long jpatcher_get_fileversion(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->fileversion : 1;
}

ZAM_WEAK char jpatcher_get_imprint(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->imprint : 0;
}
ZAM_WEAK char jpatcher_get_save_frozen_text(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->save_frozen_text : 0;
}

// ---- Help, reference and query openers: nothing to open yet. ----

ZAM_WEAK void classname_openhelp(const char *) {}
ZAM_WEAK void classname_openrefpage(const char *) {}
ZAM_WEAK void classname_openquery(const char *) {}

// ---- The debug window: off. ----

ZAM_WEAK t_atom_long zamdebug_isenabled(void) { return 0; }

} // extern "C"
