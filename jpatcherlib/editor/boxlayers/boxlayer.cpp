// Box layers.  A layer is an image of part of a box's drawing, made at the
// view's zoom (capped at 4) and redrawn only when it was invalidated or its
// pixel size no longer fits; each box component keeps its own layers, so a
// box has one layer of a name per view.  The layer functions reach the
// layers through the view's messages, so that any holder of boxes that
// answers them can keep layers of its own.
#include "jpatcherlib/editor/boxlayers/boxlayer.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cmath>
#include <cstdint>

namespace zam_editor {

namespace {

t_class *s_boxlayer_class = nullptr;

// Images are refused above this many pixels (a wrong or damaged size must
// not ask for gigabytes): the limit of the image readers.
constexpr double kMaxLayerPixels = 268435456.0; // 2^28

struct LayerSyms {
    t_symbol *nobox, *boxlayer, *invalidate, *getboxlayer, *invalidateboxlayer, *invalidateallboxlayers,
        *removeboxlayer;
    LayerSyms()
        : nobox(gensym("nobox")), boxlayer(gensym("boxlayer")), invalidate(gensym("invalidate")),
          getboxlayer(gensym("getboxlayer")), invalidateboxlayer(gensym("invalidateboxlayer")),
          invalidateallboxlayers(gensym("invalidateallboxlayers")), removeboxlayer(gensym("removeboxlayer")) {}
};
const LayerSyms &lsyms() {
    static const LayerSyms s;
    return s;
}

void *boxlayer_new(t_symbol *name) {
    auto *x = static_cast<t_boxlayer *>(object_alloc(s_boxlayer_class));
    if (!x) return nullptr;
    x->name = name;
    x->width = x->height = 0;
    x->viewzoom = x->surfacezoom = 0;
    x->surface = nullptr;
    x->context = nullptr;
    x->invalid = 1;
    x->redraws = 0;
    return x;
}

void *boxlayer_free(t_boxlayer *x) {
    if (x->context) jgraphics_destroy(x->context);
    x->context = nullptr;
    if (x->surface) jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
    return nullptr;
}

void *boxlayer_invalidate(t_boxlayer *x) {
    x->invalid = 1;
    return nullptr;
}

t_zam_err answer_err(void *r) { return static_cast<t_zam_err>(reinterpret_cast<intptr_t>(r)); }
void *as_answer(t_zam_err e) { return reinterpret_cast<void *>(static_cast<intptr_t>(e)); }

// A pixel count from a size in patcher units and a zoom: truncated, 0 for
// sizes that are not finite, not positive or beyond any image.
t_atom_long pixels(double units, double zoom) {
    const double p = std::trunc(units * zoom);
    if (!std::isfinite(p) || p < 1 || p > kMaxLayerPixels) return 0;
    return static_cast<t_atom_long>(p);
}

// The view's component for the box, or null.
BoxComponent *component_of(t_patcherview *x, t_object *box) {
    return x && x->component && box ? x->component->boxComponentFromBox(box) : nullptr;
}

// ---- The view's answers. ----

void *m_getboxlayer(t_patcherview *x, t_object *box, t_symbol *name) {
    BoxComponent *bc = component_of(x, box);
    return bc ? bc->getLayer(name, true) : nullptr;
}
void *m_invalidateboxlayer(t_patcherview *x, t_object *box, t_symbol *name) {
    BoxComponent *bc = component_of(x, box);
    return as_answer(bc ? bc->invalidateLayer(name) : -1);
}
void *m_removeboxlayer(t_patcherview *x, t_object *box, t_symbol *name) {
    BoxComponent *bc = component_of(x, box);
    return as_answer(bc ? bc->removeLayer(name) : -1);
}
void *m_invalidateallboxlayers(t_patcherview *x, t_object *box) {
    BoxComponent *bc = component_of(x, box);
    if (!bc) return as_answer(-1);
    bc->invalidateAllLayers();
    return as_answer(0);
}

// Sends the message (box, name) to the view, or to every view of the box's
// patcher from its first; the last answer, 0 when no view was asked.  A
// view that does not answer the message answers -1.
t_zam_err send_to_views(t_object *box, t_object *view, t_symbol *msg, t_symbol *name, bool withName) {
    auto ask = [&](t_object *v) -> t_zam_err {
        if (!zgetfn(v, msg)) return -1;
        return answer_err(withName ? object_method(v, msg, box, name) : object_method(v, msg, box));
    };
    if (view) return ask(view);
    t_object *patcher = jbox_get_patcher(box);
    t_zam_err last = 0;
    for (t_object *v = patcher ? jpatcher_get_firstview(patcher) : nullptr; v; v = patcherview_get_nextview(v))
        last = ask(v);
    return last;
}

t_atom_long add_redraws(t_boxlayer *layer, t_atom_long *sum) {
    if (layer && object_class(layer) == s_boxlayer_class) *sum += layer->redraws;
    return 0;
}

} // namespace

void boxlayer_initclass() {
    if (s_boxlayer_class) return;
    const LayerSyms &s = lsyms(); // the messages the layer functions send
    t_class *c = class_new("boxlayer", as_method(boxlayer_new), as_method(boxlayer_free), sizeof(t_boxlayer),
                           nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, as_method(boxlayer_invalidate), s.invalidate->s_name, A_CANT, 0);
    if (class_register(s.nobox, c) != 0) {
        class_free(c);
        return;
    }
    s_boxlayer_class = c;
}

void view_add_boxlayer_methods(t_class *c) {
    const LayerSyms &s = lsyms();
    class_addmethod(c, as_method(m_getboxlayer), s.getboxlayer->s_name, A_CANT, 0);
    class_addmethod(c, as_method(m_invalidateboxlayer), s.invalidateboxlayer->s_name, A_CANT, 0);
    class_addmethod(c, as_method(m_removeboxlayer), s.removeboxlayer->s_name, A_CANT, 0);
    class_addmethod(c, as_method(m_invalidateallboxlayers), s.invalidateallboxlayers->s_name, A_CANT, 0);
}

t_hashtab *boxlayer_table_new() {
    boxlayer_initclass();
    // A box has a few layers: a small table.
    return hashtab_new(7);
}

t_atom_long boxlayer_table_redraws(t_hashtab *table) {
    t_atom_long sum = 0;
    if (table) hashtab_objfunall(table, as_method(add_redraws), &sum);
    return sum;
}

t_boxlayer *jbox_get_layer(t_object *box, t_object *view, t_symbol *name) {
    if (!box || !view || !name || !zgetfn(view, lsyms().getboxlayer)) return nullptr;
    auto *l = static_cast<t_boxlayer *>(object_method(view, lsyms().getboxlayer, box, name));
    return l && object_class(l) == s_boxlayer_class ? l : nullptr;
}

// ---- The box component's table. ----

t_boxlayer *BoxComponent::getLayer(t_symbol *name, bool create) {
    if (!name) return nullptr;
    if (!layerTable) layerTable = boxlayer_table_new();
    if (!layerTable) return nullptr;
    t_object *found = nullptr;
    if (hashtab_lookup(layerTable, name, &found) == 0 && found) return reinterpret_cast<t_boxlayer *>(found);
    if (!create) return nullptr;
    auto *l = static_cast<t_object *>(object_new(lsyms().nobox, lsyms().boxlayer, name));
    if (!l) return nullptr;
    hashtab_store(layerTable, name, l);
    return reinterpret_cast<t_boxlayer *>(l);
}

t_zam_err BoxComponent::removeLayer(t_symbol *name) {
    if (!layerTable) return -1;
    t_object *found = nullptr;
    if (name && hashtab_lookup(layerTable, name, &found) == 0 && found)
        removedLayerRedraws += reinterpret_cast<t_boxlayer *>(found)->redraws;
    return hashtab_delete(layerTable, name);
}

t_zam_err BoxComponent::invalidateLayer(t_symbol *name) {
    t_boxlayer *l = layerTable ? getLayer(name, false) : nullptr;
    if (!l) return -1;
    object_method(l, lsyms().invalidate);
    return 0;
}

void BoxComponent::invalidateAllLayers() {
    if (layerTable) hashtab_methodall(layerTable, lsyms().invalidate);
}

void BoxComponent::freeLayers() {
    if (layerTable) object_free(layerTable);
    layerTable = nullptr;
}

t_atom_long BoxComponent::getLayerRedraws() const {
    return removedLayerRedraws + boxlayer_table_redraws(layerTable);
}

} // namespace zam_editor

using namespace zam_editor;

// ---- The layer functions of the plug-in interface. ----

extern "C" {

t_jgraphics *jbox_start_layer(t_object *box, t_object *view, t_symbol *name, double width, double height) {
    t_boxlayer *l = jbox_get_layer(box, view, name);
    if (!l) return nullptr;
    if (width == 0 || height == 0) {
        t_rect r{0, 0, 0, 0};
        jbox_get_rect_for_view(box, view, &r);
        if (width == 0) width = r.width;
        if (height == 0) height = r.height;
    }
    l->viewzoom = patcherview_get_zoomfactor(view);
    l->surfacezoom = l->viewzoom > kMaxLayerZoom ? kMaxLayerZoom : l->viewzoom;
    t_atom_long pw = pixels(width, l->surfacezoom), ph = pixels(height, l->surfacezoom);
    if (static_cast<double>(pw) * static_cast<double>(ph) > kMaxLayerPixels) pw = ph = 0;
    if (!l->invalid && (!l->surface || jgraphics_image_surface_get_width(l->surface) != pw ||
                        jgraphics_image_surface_get_height(l->surface) != ph))
        l->invalid = 1;
    if (!l->invalid) return nullptr;
    // A drawing left open by a start without its end goes with the image.
    if (l->context) jgraphics_destroy(l->context);
    l->context = nullptr;
    if (l->surface) jgraphics_surface_destroy(l->surface);
    l->surface = nullptr;
    if (pw > 0 && ph > 0) l->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, pw, ph);
    if (!l->surface) return nullptr;
    l->width = width;
    l->height = height;
    l->invalid = 0;
    l->context = jgraphics_create_zoomed(l->surface, l->surfacezoom);
    ++l->redraws;
    return l->context;
}

t_zam_err jbox_end_layer(t_object *box, t_object *view, t_symbol *name) {
    t_boxlayer *l = jbox_get_layer(box, view, name);
    if (!l || !l->context) return -1;
    jgraphics_destroy(l->context);
    l->context = nullptr;
    return 0;
}

t_zam_err jbox_paint_layer(t_object *box, t_object *view, t_symbol *name, double x, double y) {
    t_boxlayer *l = jbox_get_layer(box, view, name);
    if (!l || !l->surface) return -1;
    t_jgraphics *g = patcherview_get_jgraphics(view);
    // A position that is no number would leave the context's transform
    // unusable for the rest of the paint.
    if (!g || !std::isfinite(x) || !std::isfinite(y)) return -1;
    if (l->surfacezoom == l->viewzoom) {
        // The image is at the view's scale: a copy of its pixels.
        jgraphics_translate(g, x, y);
        jgraphics_image_surface_draw_fast(g, l->surface);
        jgraphics_translate(g, -x, -y);
        return 0;
    }
    // Above zoom 4: the whole image scaled up to the layer's size.
    const t_rect src{0, 0, static_cast<double>(jgraphics_image_surface_get_width(l->surface)),
                     static_cast<double>(jgraphics_image_surface_get_height(l->surface))};
    const t_rect dst{x, y, l->width, l->height};
    jgraphics_image_surface_draw(g, l->surface, src, dst);
    return 0;
}

t_zam_err jbox_invalidate_layer(t_object *box, t_object *view, t_symbol *name) {
    if (!box) return -1;
    if (!name) return send_to_views(box, view, lsyms().invalidateallboxlayers, nullptr, false);
    return send_to_views(box, view, lsyms().invalidateboxlayer, name, true);
}

t_zam_err jbox_remove_layer(t_object *box, t_object *view, t_symbol *name) {
    if (!box || !name) return -1;
    return send_to_views(box, view, lsyms().removeboxlayer, name, true);
}

} // extern "C"
