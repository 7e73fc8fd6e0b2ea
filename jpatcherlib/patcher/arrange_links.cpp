// The box services that arranging boxes takes from the box class, which
// comes later: each is weak and does the least the patcher needs from the
// box header; the box class replaces it by defining it.
#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#define ZAM_WEAK __attribute__((weak))

namespace {

t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

t_symbol *patching_rect() {
    static t_symbol *const s = gensym("patching_rect");
    return s;
}
t_symbol *presentation_rect() {
    static t_symbol *const s = gensym("presentation_rect");
    return s;
}

t_rect *rect_of(t_object *box, t_symbol *selector) {
    if (!box) return nullptr;
    if (selector == patching_rect()) return &B(box)->b_patching_rect;
    if (selector == presentation_rect()) return &B(box)->b_presentation_rect;
    return nullptr;
}

t_linklist *list_of(t_object *box) { return box ? jpatcher_getboxlist(B(box)->b_patcher) : nullptr; }

void zorder_changed(t_object *box) {
    static t_symbol *const s = gensym("zorder");
    jpatcher_boxnotify(B(box)->b_patcher, box, s);
}

} // namespace

extern "C" {

ZAM_WEAK t_zam_err jbox_bringtofront(t_object *box) {
    t_linklist *l = list_of(box);
    if (!l || linklist_objptr2index(l, box) < 0) return -1;
    linklist_chuckobject(l, box);
    // The background layer's count without this box, which is out of the
    // list now.
    if (B(box)->b_background) linklist_insertindex(l, box, jpatcher_getbgcount(B(box)->b_patcher) - 1);
    else linklist_append(l, box);
    zorder_changed(box);
    return 0;
}

ZAM_WEAK t_zam_err jbox_sendtoback(t_object *box) {
    t_linklist *l = list_of(box);
    if (!l || linklist_objptr2index(l, box) < 0) return -1;
    linklist_chuckobject(l, box);
    linklist_insertindex(l, box, B(box)->b_background ? 0 : jpatcher_getbgcount(B(box)->b_patcher));
    zorder_changed(box);
    return 0;
}

ZAM_WEAK t_zam_err jbox_bringforward(t_object *box) {
    t_linklist *l = list_of(box);
    const t_atom_long i = l ? linklist_objptr2index(l, box) : -1;
    if (i < 0) return -1;
    t_object *p = B(box)->b_patcher;
    const t_atom_long n = B(box)->b_background ? jpatcher_getbgcount(p) : jpatcher_getcount(p);
    if (i < n - 1) linklist_swap(l, i, i + 1);
    zorder_changed(box);
    return 0;
}

ZAM_WEAK t_zam_err jbox_sendbackward(t_object *box) {
    t_linklist *l = list_of(box);
    const t_atom_long i = l ? linklist_objptr2index(l, box) : -1;
    if (i <= 0) return -1;
    if (B(box)->b_background || jpatcher_getbgcount(B(box)->b_patcher) < i) linklist_swap(l, i, i - 1);
    zorder_changed(box);
    return 0;
}


// Scripting: every box in list order, as a new array.
ZAM_WEAK t_zam_err jpatcher_getboxes(t_object *p, t_atom_long *count, t_atom **boxes) {
    if (!count || !boxes) return -1;
    *count = 0;
    *boxes = nullptr;
    t_linklist *l = jpatcher_getboxlist(p);
    if (!l) return -1;
    const std::vector<t_object *> all = zam_arrange::items(l);
    if (all.empty()) return 0;
    t_atom_long n = 0;
    if (jpatcher_atomrealloc(static_cast<t_atom_long>(all.size()), &n, boxes) != 0) return -1;
    for (size_t i = 0; i < all.size(); i++) atom_setobj(*boxes + i, all[i]);
    *count = n;
    return 0;
}

// Boxes: connections are checked by the runtime's outlet.
ZAM_WEAK t_atom_long jbox_outletcanconnecttoinlet(t_object *dest, t_object *src, t_atom_long outlet,
                                                  t_atom_long inlet) {
    if (!dest || !src) return 0;
    void *o = jbox_getoutlet(src, outlet), *i = jbox_getinlet(dest, inlet);
    return o && i && outlet_canadd(o, i) ? -1 : 0;
}

ZAM_WEAK t_atom_long jbox_intersectsrect(t_object *box, t_symbol *selector, t_rect *r) {
    const t_rect *b = rect_of(box, selector);
    if (!b || !r) return 0;
    return b->x < r->x + r->width && r->x < b->x + b->width && b->y < r->y + r->height && r->y < b->y + b->height
               ? -1
               : 0;
}

ZAM_WEAK t_atom_long jbox_intersectspt(t_object *box, t_symbol *selector, t_pt *pt) {
    const t_rect *b = rect_of(box, selector);
    if (!b || !pt) return 0;
    return pt->x >= b->x && pt->x < b->x + b->width && pt->y >= b->y && pt->y < b->y + b->height ? -1 : 0;
}

ZAM_WEAK t_atom_long jbox_hiddenforview(t_object *box, t_object *view) {
    if (!box || !view) return 0;
    if (B(box)->b_hidden && patcherview_get_locked(view)) return -1;
    if (patcherview_get_presentation(view) && !B(box)->b_presentation) return -1;
    return 0;
}

// Inlets and outlets first (where they lie over the box), then the body.
ZAM_WEAK void jbox_hittest(t_object *box, t_object *view, double x, double y, t_atom_long *result,
                           t_atom_long *part) {
    if (result) *result = 0;
    if (part) *part = 0;
    const t_rect *b = rect_of(box, view && patcherview_get_presentation(view) ? presentation_rect() : patching_rect());
    if (!b) return;
    t_pt pt = {x - b->x, y - b->y};
    if (pt.x < 0 || pt.y < 0 || pt.x >= b->width || pt.y >= b->height) return;
    for (t_atom_long isoutlet = 0; isoutlet < 2; isoutlet++) {
        const t_atom_long n = isoutlet ? jbox_numoutlets(box) : jbox_numinlets(box);
        for (t_atom_long j = 0; j < n; j++) {
            t_rect io = {0, 0, 0, 0};
            if (jbox_ioplacement(box, view, j, &io, nullptr, isoutlet) != 0) continue;
            if (pt.x >= io.x && pt.x < io.x + io.width && pt.y >= io.y && pt.y < io.y + io.height) {
                if (result) *result = isoutlet ? 3 : 2;
                if (part) *part = j;
                return;
            }
        }
    }
    if (result) *result = 1;
}

} // extern "C"
