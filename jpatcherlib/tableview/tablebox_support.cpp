// The methods shared by the boxes that show a table in their window.
#include "jpatcherlib/tableview/tablebox_support.h"

#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"

namespace zam_tableview {

// Returns null when no view can be made, so callers must check. The box becomes the view's client;
// its font name and size are passed on only when set and positive, otherwise the view keeps its
// own.
t_jdataview *tablebox_newdataview(t_jbox *box, t_atom_long rowheight) {
    t_jdataview *dv = jdataview_new();
    if (!dv) return nullptr;
    jdataview_setclient(dv, &box->b_ob);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, rowheight);
    if (t_symbol *fn = jbox_get_fontname(&box->b_ob)) jdataview_setfontname(dv, fn);
    const double fs = jbox_get_fontsize(&box->b_ob);
    if (fs > 0) jdataview_setfontsize(dv, fs);
    return dv;
}

void *tablebox_newpatcherview(t_jdataview *dv, t_object *view) {
    if (dv) jdataview_patchervis(dv, view);
    return nullptr;
}

void *tablebox_freepatcherview(t_jdataview *dv, t_object *view) {
    if (dv) jdataview_patcherinvis(dv, view);
    return nullptr;
}

// Width and height measure the container, so subtracting the box's origin stretches the box to the
// container's far edges: width 500 with the box at x 20 gives 480. Either output pointer may be
// null; the box is resized regardless.
t_atom_long tablebox_containersizechange(t_jbox *box, double width, double height, double *outw, double *outh) {
    t_rect r;
    jbox_get_patching_rect(&box->b_ob, &r);
    const double w = width - r.x, h = height - r.y;
    if (outw) *outw = w;
    if (outh) *outh = h;
    t_size s{w, h};
    jbox_set_size(&box->b_ob, &s);
    return 1;
}

t_zam_err tablebox_getdv(t_jdataview *dv, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setobj(*argv, dv);
    return ZAM_ERR_NONE;
}

// The redraw happens even when setting the colour fails; the caller still gets that error.
t_zam_err tablebox_setrgba(t_jbox *box, t_object *attr, t_atom_long argc, t_atom *argv) {
    const t_zam_err err = jgraphics_attr_setrgba(&box->b_ob, attr, argc, argv);
    jbox_redraw(box);
    return err;
}

// On failed registration the class is freed here, so after false the caller must not use or free
// it again.
bool tablebox_register(t_class *c) {
    if (!c) return false;
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return false;
    }
    if (t_dictionary *proto = dictionary_prototypefromclass(c)) {
        t_atom r[4];
        // Gives 0, 0, 200, 200: origin first, then width and height.
        for (int i = 0; i < 4; i++) atom_setfloat(r + i, i < 2 ? 0.f : 200.f);
        dictionary_appendatoms(proto, gensym("patching_rect"), 4, r);
    }
    return true;
}

} // namespace zam_tableview
