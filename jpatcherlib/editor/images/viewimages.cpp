// Pictures of a patcher view: the canvas drawn at a zoom, one box drawn at
// zoom 4 without its selection frame, and the export of a PNG file at a
// resolution.  The view's zoom is changed only while the picture is taken;
// the zoom, the scroll position and the selection are given back.  Main
// thread only.
#include "jpatcherlib/editor/images/viewimages.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_patcherimages.h"
#include "zam/zam_prefs.h"
#include "zam/zam_typedwrap.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zam_editor {

namespace {

// The largest picture made, as for images read from files.
constexpr double kMaxPixels = 268435456.0;

t_object *O(t_patcherview *x) { return &x->ob; }
void *L(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

bool positive(const t_rect *r) { return r && r->width > 0 && r->height > 0; }

// The view at a zoom for the time of a picture: the zoom and the scroll
// position as they were when it goes.
class ZoomScope {
public:
    ZoomScope(PatcherComponent *pc, double zoom)
        : pc(pc), savedZoom(pc->getZoomFactor()), savedScroll(pc->getViewport()->getTargetViewPosition()) {
        ok = pc->ZoomTo(zoom);
    }
    ~ZoomScope() {
        if (pc->getZoomFactor() != savedZoom) pc->ZoomTo(savedZoom);
        pc->getViewport()->setViewPosition(savedScroll);
    }
    ZoomScope(const ZoomScope &) = delete;
    ZoomScope &operator=(const ZoomScope &) = delete;
    bool ok = false;

private:
    PatcherComponent *pc;
    double savedZoom;
    juce::Point<int> savedScroll;
};

// The pixel area of a canvas rectangle in the content at the current zoom
// (the whole content for a rectangle without a positive size).
juce::Rectangle<int> content_area(PatcherComponent *pc, const t_rect *r) {
    juce::Component *content = pc->getPatcherContentComponent();
    if (!positive(r)) return content->getLocalBounds();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pc->canvasToComponentPosition(content, r->x, r->y, &x0, &y0);
    pc->canvasToComponentPosition(content, r->x + r->width, r->y + r->height, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool too_large(double w, double h) { return !(w * h <= kMaxPixels); }

// ---- The view's messages. ----

t_jsurface *m_getimage(t_patcherview *x, const t_rect *r) { return patcherview_dogetimage(O(x), r, 1.0); }
t_jsurface *m_getzoomedimage(t_patcherview *x, const t_rect *r, double zoom) {
    return patcherview_dogetimage(O(x), r, zoom);
}

// The box at zoom 4, from its top-left corner over the rectangle's size
// (the box's own rectangle in this view when none is given).
t_jsurface *m_getboximage(t_patcherview *x, t_object *box, const t_rect *given) {
    PatcherComponent *pc = x->component;
    BoxComponent *bc = pc && box ? pc->boxComponentFromBox(box) : nullptr;
    if (!bc) return nullptr;
    t_rect r{0, 0, 0, 0};
    if (given) r = *given;
    else jbox_get_rect_for_view(box, O(x), &r);
    if (!(r.width > 0 && r.height > 0) || too_large(4 * r.width, 4 * r.height)) return nullptr;
    ZoomScope zoom(pc, 4.0);
    if (!zoom.ok) return nullptr;
    const int m = static_cast<int>(4 * BoxComponent::getMargin());
    const juce::Rectangle<int> area(m, m, static_cast<int>(std::lround(4 * r.width)),
                                    static_cast<int>(std::lround(4 * r.height)));
    // No selection frame in the picture.
    t_atom_long n = 0;
    t_atom *selected = nullptr;
    pc->getSelectedBoxes(&n, &selected, 0, 0);
    pc->setSelectedBoxes(0, nullptr);
    juce::Image image = area.isEmpty() ? juce::Image() : bc->createComponentSnapshot(area, false);
    pc->setSelectedBoxes(n, selected);
    if (selected) sysmem_freeptr(selected);
    return jgraphics_image_surface_create_from_juce_image(image);
}

// "doexportimage" (file name symbol, dots per inch, x, y, width, height):
// the atoms that the global object's "exportimage" sends.
void *m_doexportimage(t_patcherview *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 0 || !argv) argc = 0;
    long i = 0;
    const char *file = nullptr;
    if (i < argc && atom_gettype(argv + i) == A_SYM) file = atom_getsym(argv + i++)->s_name;
    t_atom_long dpi = 0;
    if (i < argc && (atom_gettype(argv + i) == A_LONG || atom_gettype(argv + i) == A_FLOAT))
        dpi = atom_getlong(argv + i++);
    t_rect r{0, 0, 0, 0};
    if (argc - i >= 4) r = t_rect{atom_getfloat(argv + i), atom_getfloat(argv + i + 1), atom_getfloat(argv + i + 2),
                                  atom_getfloat(argv + i + 3)};
    patcherview_doexportimage(O(x), file, dpi, &r);
    return nullptr;
}

void *h_exportimage(t_patcherview *x, t_symbol *, t_ptr_int, t_atom *, t_atom *) {
    patcherview_doexportimage(O(x), nullptr, 0, nullptr);
    return L(0);
}

// On while the patcher holds a box: the number of its boxes.
void *exportimage_enable(t_patcherview *x, t_symbol *) {
    t_atom_long n = 0;
    for (t_object *b = x->patcher ? jpatcher_get_firstobject(x->patcher) : nullptr; b; b = jbox_get_nextobject(b)) n++;
    return L(n);
}

// The file of the export: the named one, or the save dialog's choice
// ("<patcher name>.png" offered in the patcher's folder).  False when
// there is none.
bool export_file(t_patcherview *x, const char *filename, char *name, short *path) {
    if (filename && *filename) {
        char full[513];
        std::snprintf(full, sizeof full, "%s", filename);
        if (path_frompotentialpathname(full, path, name) != 0 || !*name) {
            object_error(O(x), "export image: can't find the folder of %s", full);
            return false;
        }
        return true;
    }
    t_symbol *pname = jpatcher_get_name(x->patcher);
    std::snprintf(name, 256, "%s.png", pname && pname->s_name ? pname->s_name : "");
    t_symbol *fp = jpatcher_get_filepath(x->patcher);
    char leaf[PATH_CHAR_MAX] = "";
    short folder = 0;
    if (fp && *fp->s_name && path_frompathname(fp->s_name, &folder, leaf) == 0) saveasdialog_pathset(folder, 1);
    dialog_setkey(ZAM_FOURCC('e', 'x', 'p', 'i'));
    t_fourcc type = ZAM_FOURCC('P', 'N', 'G', ' ');
    t_fourcc types[1] = {type};
    return saveasdialog_extended(name, path, &type, types, 1) == 0 && *name;
}

} // namespace

void view_add_image_methods(t_class *c) {
    class_addmethod(c, as_method(m_getimage), "getimage", A_CANT, 0);
    class_addmethod(c, as_method(m_getzoomedimage), "getzoomedimage", A_CANT, 0);
    class_addmethod(c, as_method(m_getboximage), "getboximage", A_CANT, 0);
    class_addmethod(c, as_method(m_doexportimage), "doexportimage", A_GIMME, 0);
    patcherview_addcommand(c, as_method(h_exportimage), as_method(exportimage_enable), "exportimage");
}

} // namespace zam_editor

using namespace zam_editor;

extern "C" {

t_jsurface *patcherview_dogetimage(t_object *view, const t_rect *rect, double zoom) {
    t_patcherview *x = view_of(view);
    PatcherComponent *pc = x ? x->component : nullptr;
    if (!pc || !std::isfinite(zoom) || zoom <= 0) return nullptr;
    if (positive(rect) && too_large(rect->width * zoom, rect->height * zoom)) return nullptr;
    ZoomScope scope(pc, zoom);
    if (!scope.ok) return nullptr;
    const juce::Rectangle<int> area = content_area(pc, rect);
    if (area.isEmpty() || too_large(area.getWidth(), area.getHeight())) return nullptr;
    const t_rect r = positive(rect) ? *rect : t_rect{0, 0, 0, 0};
    return jgraphics_image_surface_create_from_juce_image(pc->createPatcherSnapshot(r));
}

t_zam_err patcherview_doexportimage(t_object *view, const char *filename, t_atom_long dpi, const t_rect *rect) {
    t_patcherview *x = view_of(view);
    if (!x || !x->patcher) return -1;
    if (dpi <= 0) dpi = preferences_getlong("export_dpi");
    if (!jpatcher_get_firstobject(x->patcher)) {
        post("export image: nothing to do since patcher is empty");
        return -1;
    }
    // A resolution below one dot per inch is drawn (and marked) at one:
    // the zoom is never 0.
    if (dpi < 1) dpi = 1;
    const double zoom = static_cast<double>(dpi) / 72.0;
    t_rect r = rect ? *rect : t_rect{0, 0, 0, 0};
    if (!positive(&r)) {
        r = t_rect{0, 0, 0, 0};
        t_atom_long n = 0;
        t_atom *selected = nullptr;
        if (x->component && x->component->getSelectedBoxes(&n, &selected, 0, 0) == 0 && n > 0)
            jpatcher_boxspan(x->patcher, view, n, selected, &r);
        if (selected) sysmem_freeptr(selected);
    }
    t_jsurface *s = patcherview_dogetimage(view, &r, zoom);
    if (!s) {
        object_error(view, "export image: no picture of the patcher at %" PRId32 " dpi", dpi);
        return -1;
    }
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_zam_err err = -1;
    if (export_file(x, filename, name, &path)) {
        err = jgraphics_image_surface_writepng(s, name, path, dpi);
        if (err != 0) object_error(view, "export image: can't write %s", name);
    }
    jgraphics_surface_destroy(s);
    return err;
}

} // extern "C"
