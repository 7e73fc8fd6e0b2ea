/*
 * Box layers: named image caches of part of a box's drawing, one per box,
 * name and patcher view.  A box draws a layer only when its image is
 * invalid or no longer fits the size and zoom; otherwise the image is
 * copied onto the screen.  The image is made at the view's zoom, but never
 * at more than 4 times the layer's size in patcher units: above zoom 4 the
 * image is scaled up when painted.
 *
 * Drawing a layer, inside the box's "paint" (view: the view being painted):
 *
 *     t_jgraphics *g = jbox_start_layer(box, view, name, w, h);
 *     if (g) { ...draw into g in patcher units...; jbox_end_layer(box, view, name); }
 *     jbox_paint_layer(box, view, name, x, y);
 *
 * Operations answer 0 for success and -1 for failure.  Main thread only.
 */
#ifndef ZAM_JBOXLAYER_H
#define ZAM_JBOXLAYER_H
#include "zam_types.h"
#include "zam_jgraphics.h"
ZAM_EXTERN_C_BEGIN

/* A context to draw the layer into, in the box's patcher units, when the
 * cached image must be redrawn; null when the image can be used as it is
 * (or nothing can be drawn: a null argument, a view without the box, a
 * size below one pixel).  A width or height of 0 takes the box's own. */
ZAM_EXPORT t_jgraphics *jbox_start_layer(t_object *b, t_object *view, t_symbol *name, double width, double height);
/* Closes the drawing begun by jbox_start_layer; -1 when none was begun. */
ZAM_EXPORT t_zam_err jbox_end_layer(t_object *b, t_object *view, t_symbol *name);
/* Draws the layer's image into the view's drawing context of the running
 * paint with its top-left corner at (x, y) in patcher units; -1 without an
 * image or outside a paint. */
ZAM_EXPORT t_zam_err jbox_paint_layer(t_object *b, t_object *view, t_symbol *name, double x, double y);
/* Marks the layer (every layer of the box when name is null) to be redrawn
 * in the view, or in every view of the box's patcher when view is null.
 * Answers the last view's answer (-1 when the box has no component there
 * or, with a name, no such layer), 0 when no view was asked. */
ZAM_EXPORT t_zam_err jbox_invalidate_layer(t_object *b, t_object *view, t_symbol *name);
/* Frees the layer in the view, or in every view of the box's patcher when
 * view is null; answers as jbox_invalidate_layer. */
ZAM_EXPORT t_zam_err jbox_remove_layer(t_object *b, t_object *view, t_symbol *name);

ZAM_EXTERN_C_END
#endif
