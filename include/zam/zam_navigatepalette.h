/*
 * The navigator: a small patcher titled "navigator", shown in a patcher
 * holder, with a reduced picture of a whole patcher (a picture box "fpic")
 * and over it a frame marking the part that the patcher's view shows (a
 * zoom-frame box "zoomer").  Dragging or resizing the frame scrolls and
 * zooms that view, the target view.  One palette object of class
 * "navigatepalette" drives it as the holder's client; one navigator (the
 * palette object and its patcher) serves every view for the whole run.
 *
 * Each view that asks to navigate gets its own held view of the navigator
 * patcher and points the navigator at itself with navigatepalette_update,
 * which takes a new picture of it (the picture is not refreshed while
 * shown).
 *
 * Client messages of "navigatepalette" (the holder's protocol,
 * zam_jpatcherholder.h): "clickaction" and "doubleclickaction" answer -1
 * (the click goes to the box under the mouse), "trackaction" "__track__"
 * (mouse moves go to the box), "keyaction", "caption" and "invisaction"
 * nothing; "resizeaction" (width, height) re-fits the picture to the
 * user's size, "holderoptions" answers 5 (resizable, aspect kept),
 * "resizelimits" 50 x 50 to 5000 x 5000.  "notify" hears the zoom frame's
 * "zoombox" changes.
 *
 * Main thread only.
 */
#ifndef ZAM_NAVIGATEPALETTE_H
#define ZAM_NAVIGATEPALETTE_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

/* Registers the class and makes the palette object (once per run), builds
 * the navigator patcher for the target view, stores the palette object
 * through palette (when not null) and answers the patcher; null when the
 * patcher can't be made. */
ZAM_EXPORT t_object *navigatepalette_startup(t_object **palette, t_object *view);

/* Points the navigator at the target view: a new picture of it, the held
 * view's "rect" fitted to the picture (its position kept), both boxes
 * placed over the picture and the frame set from the view's scroll
 * position and size. */
ZAM_EXPORT void navigatepalette_update(t_object *palette, t_object *heldview, t_object *view);

/* Registers "navigatepalette" (not in a namespace) and makes its one
 * instance, with no boxes, patcher or target view; later calls do
 * nothing.  Answers the instance. */
ZAM_EXPORT t_object *navigatepalette_init(void);

/* Builds the navigator patcher, its picture box and zoom frame for the
 * target view, and attaches the palette object to the zoom frame.
 * Answers the patcher, null when it can't be made. */
ZAM_EXPORT t_object *navigatepalette_make(t_object *palette, t_object *view);

/* The picture rectangle r fitted to the navigator's size: 120 high (width
 * following the picture's aspect) while the user never resized the
 * navigator, else the longer side (height for a square) takes the user's
 * size.  A rectangle without a positive width and height (no picture)
 * keeps the size last fitted.  The position is r's. */
ZAM_EXPORT void navigatepalette_prefrect(t_rect *r);

/* Nonzero when b lies within a - tolerance to a + tolerance, bounds
 * included. */
ZAM_EXPORT t_atom_long roughly_equal(double a, double b, double tolerance);

ZAM_EXTERN_C_END
#endif
