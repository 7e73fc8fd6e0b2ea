/*
 * Pictures of a patcher view: the canvas (or a rectangle of it) drawn at a
 * zoom into a new image surface, and a PNG file of it at a resolution.
 * The view's zoom, scroll position and selection are as they were
 * afterwards.  The view also answers the messages "getimage" (rect
 * pointer: zoom 1), "getzoomedimage" (rect pointer, double zoom: called
 * through its function), "getboximage" (box, rect pointer: the box at zoom
 * 4 without its selection frame), "doexportimage" (file name symbol, dots
 * per inch, x y width height) and the command "exportimage".  Main thread
 * only.
 */
#ifndef ZAM_PATCHERIMAGES_H
#define ZAM_PATCHERIMAGES_H
#include "zam_types.h"
#include "zam_jgraphics.h"
ZAM_EXTERN_C_BEGIN

/* The canvas rectangle (null, or no positive width and height: the whole
 * content) drawn at the zoom; the caller destroys the surface.  Null
 * without an editor, for a zoom that is not a number above 0, and for a
 * picture that would be empty or larger than 2^28 pixels. */
ZAM_EXPORT t_jsurface *patcherview_dogetimage(t_object *view, const t_rect *rect, double zoom);

/* Writes a PNG file of the patcher at the resolution (0 or less: the
 * preference "export_dpi"), drawn at the zoom resolution / 72 (at least
 * 1/72) and marked with that resolution.  The rectangle (null, or no
 * positive size: the span of the selected boxes, else the whole content)
 * is in canvas units.  Without a file name (null or empty) the save dialog
 * asks for one, offering "<patcher name>.png" in the patcher's folder.  An
 * empty patcher posts "export image: nothing to do since patcher is empty".
 * 0 when the file was written, else -1 (nothing written). */
ZAM_EXPORT t_zam_err patcherview_doexportimage(t_object *view, const char *filename, t_atom_long dpi,
                                               const t_rect *rect);

ZAM_EXTERN_C_END
#endif
