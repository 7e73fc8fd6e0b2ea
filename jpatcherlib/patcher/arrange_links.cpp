// The box services that arranging boxes takes from the box class, which
// comes later: each is weak and does the least the patcher needs from the
// box header; the box class replaces it by defining it.
#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#define ZAM_WEAK __attribute__((weak))

namespace {

t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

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


// Boxes: connections are checked by the runtime's outlet.
ZAM_WEAK t_atom_long jbox_outletcanconnecttoinlet(t_object *dest, t_object *src, t_atom_long outlet,
                                                  t_atom_long inlet) {
    if (!dest || !src) return 0;
    void *o = jbox_getoutlet(src, outlet), *i = jbox_getinlet(dest, inlet);
    return o && i && outlet_canadd(o, i) ? -1 : 0;
}



} // extern "C"
