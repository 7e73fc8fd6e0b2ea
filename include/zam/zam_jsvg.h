/*
 * SVG pictures: read from a file, from SVG text or from a bundle's
 * resource, asked their size and drawn into a drawing context through its
 * transforms, in the picture's own colours.  Which SVG features draw is
 * the toolkit's business.  Main thread.
 */
#ifndef ZAM_JSVG_H
#define ZAM_JSVG_H
#include "zam_types.h"
#include "zam_jgraphics.h"

ZAM_EXTERN_C_BEGIN

typedef struct _jsvg t_jsvg;

/* Null when the file cannot be read or holds no XML document element. */
ZAM_EXPORT t_jsvg *jsvg_create_from_file(const char *name, short path);
/* text: UTF-8, terminated. */
ZAM_EXPORT t_jsvg *jsvg_create_from_xmlstring(const char *text);
/* The bundle's resource of type "svg" (or without a suffix); null when
 * there is none or it is empty. */
ZAM_EXPORT t_jsvg *jsvg_create_from_resource(const void *bundle, const char *resname);
/* The right and bottom edges of the picture's bounds; 0 and 0 for null or
 * an empty picture.  Either output may be null. */
ZAM_EXPORT void jsvg_get_size(t_jsvg *svg, double *width, double *height);
/* Draws through the context's user transform, then its screen transform. */
ZAM_EXPORT void jsvg_render(t_jsvg *svg, t_jgraphics *g);
/* Accepts null. */
ZAM_EXPORT void jsvg_destroy(t_jsvg *svg);

ZAM_EXTERN_C_END
#endif
