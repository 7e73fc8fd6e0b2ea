// The navigator palette: the one "navigatepalette" object, its patcher
// "navigator" with a picture box ("fpic") of the target view's whole
// patcher and a zoom frame ("zoomer") over it, and the client answers that
// its patcher holder asks for.  The picture is taken each time a view
// points the navigator at itself; the frame follows the view's scroll
// position and size at that moment, and the user's moves of the frame
// scroll and zoom the view.  Main thread only.
#include "zam/zam_navigatepalette.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/navigator/navigator_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cstdio>

namespace {

using namespace zam_navigator;

struct t_navigatepalette {
    t_object ob;
    t_object *picture;    // the "fpic" box
    t_object *patcher;    // the navigator patcher
    t_object *zoomer;     // the "zoomer" box
    t_object *target;     // the view navigated
    t_rect viewspan;      // the target view's "viewspan" at the last update
    double picturewidth;  // the last picture's size in pixels
    double pictureheight;
    bool updating;        // true while the navigator itself sets the frame
};

t_class *s_class = nullptr;
t_navigatepalette *s_palette = nullptr;

// The size the user chose by resizing the navigator (0 0: never), and the
// picture area fitted last, kept when a view gives no picture.
double s_prefwidth = 0, s_prefheight = 0;
t_rect s_lastfit{0, 0, kDefaultHeight, kDefaultHeight};

// The navigator patcher's background.
const t_jrgba kPaletteColour{0, 0, 0, 0.4};

t_symbol *S(const char *s) { return gensym(s); }
t_navigatepalette *P(t_object *o) { return reinterpret_cast<t_navigatepalette *>(o); }

void set_answer_long(t_atom *rv, t_atom_long v) {
    if (rv) atom_setlong(rv, v);
}

// The picture area for a picture rectangle, remembered for the next
// picture that has none.
t_rect fitted(const t_rect &r) {
    const t_rect f = fit_picture(r, s_prefwidth, s_prefheight, s_lastfit);
    s_lastfit = f;
    return f;
}

// Hands the image to the picture box, which takes it over; an image that
// no picture box takes is freed here.
void give_picture(t_navigatepalette *x, t_jsurface *image) {
    if (!image) return;
    if (x->picture && zgetfn(x->picture, S("surfacebuffer"))) {
        object_method(x->picture, S("surfacebuffer"), image);
        return;
    }
    jgraphics_surface_destroy(image);
}

// The target view becomes the view navigated: the new picture of its
// whole patcher (at its zoom, never above 1) and its view span.  *r gets
// (0, 0, picture width, picture height), all 0 without a picture; the
// caller owns the image.
t_jsurface *set_patcherview(t_navigatepalette *x, t_object *view, t_rect *r) {
    if (x->target != view) {
        if (x->target) object_detach_byptr(x, x->target);
        x->target = view;
        // The view going away leaves the navigator without a target.
        if (view) object_attach_byptr_register(x, view, S("nobox"));
    }
    *r = t_rect{0, 0, 0, 0};
    if (!view) return nullptr;
    const double zoom = picture_zoom(object_attr_getfloat(view, S("zoomfactor")));
    t_jsurface *image = nullptr;
    using GetZoomedImage = t_jsurface *(*)(t_object *, const t_rect *, double);
    if (method f = zgetfn(view, S("getzoomedimage")))
        image = reinterpret_cast<GetZoomedImage>(reinterpret_cast<void (*)(void)>(f))(view, nullptr, zoom);
    if (image) {
        x->picturewidth = static_cast<double>(jgraphics_image_surface_get_width(image));
        x->pictureheight = static_cast<double>(jgraphics_image_surface_get_height(image));
        *r = t_rect{0, 0, x->picturewidth, x->pictureheight};
    }
    double span[4] = {0, 0, 0, 0};
    if (object_attr_getdouble_array(view, S("viewspan"), 4, span) == 4)
        x->viewspan = t_rect{span[0], span[1], span[2], span[3]};
    return image;
}

void send_floats(t_object *o, const char *msg, int n, const double *v) {
    t_atom av[4];
    for (int i = 0; i < n; i++) atom_setfloat(av + i, static_cast<t_atom_float>(v[i]));
    object_method_typed(o, S(msg), n, av, nullptr);
}

// The frame from the target view's viewport: its position and size as
// fractions of the viewed canvas, the visible area's aspect, and the
// zoom frame's normal size set on the first update.
void update_zoomer(t_navigatepalette *x, t_object *view) {
    if (!x->zoomer || !view) return;
    juce::Component *c = nullptr;
    object_method(view, S("patchercomponent"), &c);
    auto *pc = dynamic_cast<zam_editor::PatcherComponent *>(c);
    zam_editor::PatcherViewport *vp = pc ? pc->getViewport() : nullptr;
    juce::Component *viewed = vp ? vp->getViewedComponent() : nullptr;
    if (!viewed) return;
    const double vw = vp->getViewWidth(), vh = vp->getViewHeight();
    double frame[4];
    if (!frame_fractions(vp->getViewPositionX(), vp->getViewPositionY(), vw, vh, viewed->getWidth(),
                         viewed->getHeight(), frame))
        return;
    send_floats(x->zoomer, "list", 4, frame);
    const double aspect[2] = {vw, vh};
    send_floats(x->zoomer, "aspect", 2, aspect);
    if (!(object_attr_getfloat(x->zoomer, S("normalwidth")) > 0))
        object_attr_setfloat(x->zoomer, S("normalwidth"), static_cast<t_atom_float>(frame[2]));
    if (!(object_attr_getfloat(x->zoomer, S("normalheight")) > 0))
        object_attr_setfloat(x->zoomer, S("normalheight"), static_cast<t_atom_float>(frame[3]));
}

// Both boxes over the picture area, at the margin.
void place_boxes(t_navigatepalette *x, const t_rect &area) {
    const t_rect r{kMargin, kMargin, area.width, area.height};
    if (x->picture) jbox_set_rect(x->picture, &r);
    if (x->zoomer) jbox_set_rect(x->zoomer, &r);
}

// ---- Messages. ----

// "clickaction", "doubleclickaction": every click goes to the box under
// the mouse (the zoom frame, which lies on top).
void *m_clickaction(t_navigatepalette *, t_symbol *, long, t_atom *, t_atom *rv) {
    set_answer_long(rv, -1);
    return nullptr;
}
// "trackaction": mouse moves go to the box, without a caption.
void *m_trackaction(t_navigatepalette *, t_symbol *, long, t_atom *, t_atom *rv) {
    if (rv) atom_setsym(rv, S("__track__"));
    return nullptr;
}
// "keyaction", "caption": keys are ignored, nothing is captioned.
void *m_nothing(t_navigatepalette *, t_symbol *, long, t_atom *, t_atom *) { return nullptr; }
void *m_invisaction(t_navigatepalette *) { return nullptr; }

// "holderoptions": resizable, keeping the aspect ratio.
void *m_holderoptions(t_navigatepalette *, t_atom_long *options) {
    if (options) *options = 5;
    return nullptr;
}
// "resizelimits": 50 x 50 to 5000 x 5000.
void *m_resizelimits(t_navigatepalette *, t_rect *r) {
    if (r) *r = t_rect{50, 50, 5000, 5000};
    return nullptr;
}

// "resizeaction" (width, height of the held patcher component): the
// user's size of the picture area, and the boxes fitted to it.  The holder
// also reports the sizes that the navigator gives it (its window made at
// the patcher's size, the held view fitted to a new picture): a size
// within a unit of the picture area fitted last is the navigator's own,
// not a choice of the user's, and leaves the user's size as it was.
void *m_resizeaction(t_navigatepalette *x, t_symbol *, long ac, t_atom *av) {
    if (ac < 2 || !av) return nullptr;
    double w = 0, h = 0;
    if (!preferred_from_resize(atom_getfloat(av), atom_getfloat(av + 1), &w, &h)) return nullptr;
    if (is_own_size(s_lastfit, w, h)) return nullptr;
    s_prefwidth = w;
    s_prefheight = h;
    place_boxes(x, fitted(t_rect{0, 0, x->picturewidth, x->pictureheight}));
    return nullptr;
}

// "notify": the zoom frame moved or resized by the user scrolls and zooms
// the target view; a box or the target view going away is forgotten.
void *m_notify(t_navigatepalette *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    auto *from = static_cast<t_object *>(sender);
    if (msg == S("free")) {
        if (from == x->zoomer) x->zoomer = nullptr;
        if (from == x->picture) x->picture = nullptr;
        if (from == x->target) x->target = nullptr;
        return nullptr;
    }
    if (!from || from != x->zoomer || msg != S("attr_modified") || !data) return nullptr;
    auto *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name != S("zoombox") || x->updating || !x->target) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x->zoomer, S("zoombox"), &ac, &av) == 0 && av && ac >= 4) {
        t_rect r;
        if (canvas_from_frame(x->viewspan, atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), &r)) {
            const double v[4] = {r.x, r.y, r.width, r.height};
            t_atom rect[4];
            for (int i = 0; i < 4; i++) atom_setfloat(rect + i, static_cast<t_atom_float>(v[i]));
            object_attr_setvalueof(x->target, S("visiblecanvasrect"), 4, rect);
        }
    }
    if (av) sysmem_freeptr(av);
    return nullptr;
}

} // namespace

namespace zam_navigator {

void preferred_size(double *w, double *h) {
    if (w) *w = s_prefwidth;
    if (h) *h = s_prefheight;
}

void reset() {
    s_prefwidth = s_prefheight = 0;
    s_lastfit = t_rect{0, 0, kDefaultHeight, kDefaultHeight};
}

} // namespace zam_navigator

extern "C" {

void navigatepalette_prefrect(t_rect *r) {
    if (r) *r = fitted(*r);
}

t_object *navigatepalette_init(void) {
    if (s_palette) return &s_palette->ob;
    if (!s_class) {
        t_class *c = class_new("navigatepalette", nullptr, nullptr, sizeof(t_navigatepalette), nullptr, 0);
        class_addmethod(c, as_method(m_clickaction), "clickaction", A_GIMMEBACK, 0);
        class_addmethod(c, as_method(m_clickaction), "doubleclickaction", A_GIMMEBACK, 0);
        class_addmethod(c, as_method(m_trackaction), "trackaction", A_GIMMEBACK, 0);
        class_addmethod(c, as_method(m_nothing), "keyaction", A_GIMMEBACK, 0);
        class_addmethod(c, as_method(m_nothing), "caption", A_GIMMEBACK, 0);
        class_addmethod(c, as_method(m_invisaction), "invisaction", A_CANT, 0);
        class_addmethod(c, as_method(m_holderoptions), "holderoptions", A_CANT, 0);
        class_addmethod(c, as_method(m_resizelimits), "resizelimits", A_CANT, 0);
        class_addmethod(c, as_method(m_resizeaction), "resizeaction", A_GIMME, 0);
        class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
        s_class = c;
    }
    auto *x = static_cast<t_navigatepalette *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->picture = x->patcher = x->zoomer = x->target = nullptr;
    x->viewspan = t_rect{0, 0, 0, 0};
    x->picturewidth = x->pictureheight = 0;
    x->updating = false;
    s_palette = x;
    return &x->ob;
}

t_object *navigatepalette_make(t_object *palette, t_object *view) {
    t_navigatepalette *x = P(palette);
    if (!x) return nullptr;
    t_rect r{0, 0, 0, 0};
    t_jsurface *image = set_patcherview(x, view, &r);
    const t_rect area = fitted(r);
    char text[512];
    std::snprintf(text, sizeof text,
                  "@defrect 0. 0. %.6f %.6f @title navigator @bgcolor %.6f %.6f %.6f %.6f @presentation 0 "
                  "@boxfadetime 0 @toolbarid \"\"",
                  area.width + 2 * kMargin, area.height + 2 * kMargin, kPaletteColour.red, kPaletteColour.green,
                  kPaletteColour.blue, kPaletteColour.alpha);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_dictionary *d = atom_setparse(&ac, &av, text) == 0 ? dictionary_new() : nullptr;
    if (d) attr_args_dictionary(reinterpret_cast<t_object *>(d), static_cast<short>(ac), av);
    if (av) sysmem_freeptr(av);
    t_object *p = nullptr;
    if (d) {
        t_atom arg;
        atom_setobj(&arg, d);
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &arg));
        object_free(d);
    }
    if (!p) {
        if (image) jgraphics_surface_destroy(image);
        error("navigator: the navigator patcher can't be made");
        return nullptr;
    }
    // The boxes are operated, never edited: the held views show the
    // patcher locked, so that clicks reach the zoom frame.
    object_attr_setlong(p, S("locked"), 1);
    x->patcher = p;
    const t_rect b{kMargin, kMargin, area.width, area.height};
    x->picture = newobject_sprintf(p, "@zamclass fpic @patching_rect %.6f %.6f %.6f %.6f @autofit 1", b.x, b.y,
                                   b.width, b.height);
    give_picture(x, image);
    x->zoomer = newobject_sprintf(p, "@zamclass zoomer @patching_rect %.6f %.6f %.6f %.6f @orderfront 1", b.x, b.y,
                                  b.width, b.height);
    update_zoomer(x, view);
    if (x->zoomer) object_attach_byptr_register(x, x->zoomer, S("box"));
    return p;
}

t_object *navigatepalette_startup(t_object **palette, t_object *view) {
    t_object *x = navigatepalette_init();
    if (!x) return nullptr;
    if (palette) *palette = x;
    if (P(x)->patcher) return P(x)->patcher;
    return navigatepalette_make(x, view);
}

void navigatepalette_update(t_object *palette, t_object *heldview, t_object *view) {
    t_navigatepalette *x = P(palette);
    if (!x) return;
    t_rect r{0, 0, 0, 0};
    t_jsurface *image = set_patcherview(x, view, &r);
    const t_rect area = fitted(r);
    if (heldview) {
        double held[4] = {0, 0, 0, 0};
        object_attr_getdouble_array(heldview, S("rect"), 4, held);
        held[2] = area.width + 2 * kMargin;
        held[3] = area.height + 2 * kMargin;
        object_attr_setdouble_array(heldview, S("rect"), 4, held);
    }
    place_boxes(x, area);
    give_picture(x, image);
    x->updating = true;
    update_zoomer(x, view);
    x->updating = false;
}

} // extern "C"
