// Box layers: the "boxlayer" class (namespace "nobox"), one named image
// cache of a box's drawing in one patcher view, held in its box
// component's layer table; the view's four layer messages; and the layer
// functions that are not part of the plug-in interface.  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jboxlayer.h"

namespace zam_editor {

struct t_patcherview;

struct t_boxlayer {
    t_object ob;
    t_symbol *name;
    double width, height;   // patcher units the image was last made for
    double viewzoom;        // the view's zoom at the last start of drawing
    double surfacezoom;     // the zoom of the image: the view zoom, at most 4
    t_jsurface *surface;    // the image, null until made
    t_jgraphics *context;   // on the surface, between start and end only
    t_atom_long invalid;    // 1: redraw before the next paint
    t_atom_long redraws;    // how many times the image has been drawn
};

// The largest zoom an image is made at.
constexpr double kMaxLayerZoom = 4.0;

// The class (once; the patcher library's start-up and the first table).
void boxlayer_initclass();

// The box's layer of the name in the view (made when missing), or null
// unless all three are given and the view has a component for the box.
t_boxlayer *jbox_get_layer(t_object *box, t_object *view, t_symbol *name);

// The view's answers to "getboxlayer", "invalidateboxlayer",
// "removeboxlayer" and "invalidateallboxlayers", added to its class.
void view_add_boxlayer_methods(t_class *c);

// A layer table of a box component: made on first use, freed with its
// layers.
t_hashtab *boxlayer_table_new();
// The sum of the redraws of the table's layers.
t_atom_long boxlayer_table_redraws(t_hashtab *table);

} // namespace zam_editor
