/*
 * The drawing interface: reference-counted drawing contexts over surfaces,
 * paths built in device space, source patterns, image surfaces, fonts and
 * text layouts.  Every box and window paints through it; it needs no
 * display (draw into an image surface and read its pixels).
 *
 * Coordinate spaces: a paint method works in user space; the context's user
 * transform maps it to device space, where the current path is stored; a
 * screen transform fixed at creation maps device space to the target.  The
 * context transform calls prepend (they apply to coordinates given after
 * them, before what was set up earlier); jgraphics_matrix_translate, _scale
 * and _rotate on a t_jmatrix append.  Transforms are held in single
 * precision.
 *
 * Contexts, surfaces, patterns and fonts are reference counted: a new one
 * starts at 1, the family's reference call adds one, its destroy call
 * removes one and frees at 0.  Everything runs on the main thread only.
 */
#ifndef ZAM_JGRAPHICS_H
#define ZAM_JGRAPHICS_H
#include "zam_types.h"
#include "zam_geometry.h"

ZAM_EXTERN_C_BEGIN

typedef struct _jgraphics t_jgraphics;
typedef struct _jsurface t_jsurface;
typedef struct _jpattern t_jpattern;
typedef struct _jfont t_jfont;
typedef struct _jtextlayout t_jtextlayout;
typedef struct _jpath t_jpath;

/* Pixel formats of image surfaces (any value above 1 is single channel). */
typedef enum _jgraphics_format {
    JGRAPHICS_FORMAT_ARGB32 = 0, /* 0xAARRGGBB words, premultiplied */
    JGRAPHICS_FORMAT_RGB24 = 1,  /* 3 bytes a pixel */
    JGRAPHICS_FORMAT_A8 = 2      /* 1 byte a pixel */
} t_jgraphics_format;

enum { JGRAPHICS_FILEFORMAT_PNG = 0, JGRAPHICS_FILEFORMAT_JPEG = 1 };

enum { JGRAPHICS_LINE_CAP_BUTT = 0, JGRAPHICS_LINE_CAP_ROUND = 1, JGRAPHICS_LINE_CAP_SQUARE = 2 };
enum { JGRAPHICS_LINE_JOIN_MITER = 0, JGRAPHICS_LINE_JOIN_ROUND = 1, JGRAPHICS_LINE_JOIN_BEVEL = 2 };
enum { JGRAPHICS_FILL_RULE_WINDING = 0, JGRAPHICS_FILL_RULE_EVEN_ODD = 1 };

enum {
    JGRAPHICS_PATTERN_TYPE_SOLID = 0,
    JGRAPHICS_PATTERN_TYPE_SURFACE = 1,
    JGRAPHICS_PATTERN_TYPE_LINEAR = 2,
    JGRAPHICS_PATTERN_TYPE_RADIAL = 3
};

/* Justification bits of a text layout. */
enum {
    JGRAPHICS_TEXT_JUSTIFICATION_LEFT = 1,
    JGRAPHICS_TEXT_JUSTIFICATION_RIGHT = 2,
    JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED = 4,
    JGRAPHICS_TEXT_JUSTIFICATION_TOP = 8,
    JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM = 16,
    JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED = 32,
    JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED = 64,
    JGRAPHICS_TEXT_JUSTIFICATION_CENTERED = 36
};
/* Layout flags: 1 one line, truncated instead of wrapped; 2 (with 1) a
 * truncated line ends in an ellipsis. */
enum { JGRAPHICS_TEXTLAYOUT_NOWRAP = 1, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS = 2 };

typedef struct _jgraphics_font_extents {
    double ascent, descent, height;
    double rez_x_advance, rez_y_advance; /* always 0 */
} t_jgraphics_font_extents;

/* ---- Contexts. ---- */

/* A context over the surface, or over a new 1 x 1 ARGB surface (freed with
 * the context) when surface is null. */
ZAM_EXPORT t_jgraphics *jgraphics_create(t_jsurface *surface);
ZAM_EXPORT t_jgraphics *jgraphics_reference(t_jgraphics *g);
ZAM_EXPORT void jgraphics_destroy(t_jgraphics *g);
ZAM_EXPORT void jgraphics_save(t_jgraphics *g);
/* Pops the last saved state; nothing when none is saved.  The current path
 * is not part of the state. */
ZAM_EXPORT void jgraphics_restore(t_jgraphics *g);

/* Transforms of the context (prepended to the user transform). */
ZAM_EXPORT void jgraphics_translate(t_jgraphics *g, double tx, double ty);
ZAM_EXPORT void jgraphics_scale(t_jgraphics *g, double sx, double sy);
ZAM_EXPORT void jgraphics_rotate(t_jgraphics *g, double angle);
ZAM_EXPORT void jgraphics_transform(t_jgraphics *g, const t_jmatrix *matrix);
ZAM_EXPORT void jgraphics_set_matrix(t_jgraphics *g, const t_jmatrix *matrix);
ZAM_EXPORT void jgraphics_get_matrix(t_jgraphics *g, t_jmatrix *matrix);
ZAM_EXPORT void jgraphics_identity_matrix(t_jgraphics *g);
ZAM_EXPORT void jgraphics_user_to_device(t_jgraphics *g, double *x, double *y);
ZAM_EXPORT void jgraphics_device_to_user(t_jgraphics *g, double *x, double *y);

/* Matrices (appending). */
ZAM_EXPORT t_jmatrix *jgraphics_matrix_init(t_jmatrix *m, double xx, double yx, double xy, double yy, double x0, double y0);
ZAM_EXPORT t_jmatrix *jgraphics_matrix_init_identity(t_jmatrix *m);
ZAM_EXPORT t_jmatrix *jgraphics_matrix_init_translate(t_jmatrix *m, double tx, double ty);
ZAM_EXPORT t_jmatrix *jgraphics_matrix_init_scale(t_jmatrix *m, double sx, double sy);
ZAM_EXPORT t_jmatrix *jgraphics_matrix_init_rotate(t_jmatrix *m, double angle);
ZAM_EXPORT void jgraphics_matrix_translate(t_jmatrix *m, double tx, double ty);
ZAM_EXPORT void jgraphics_matrix_scale(t_jmatrix *m, double sx, double sy);
ZAM_EXPORT void jgraphics_matrix_rotate(t_jmatrix *m, double angle);
/* A matrix whose determinant is 0 is left as it is. */
ZAM_EXPORT void jgraphics_matrix_invert(t_jmatrix *m);
/* result = a followed by b (result may be a or b). */
ZAM_EXPORT void jgraphics_matrix_multiply(t_jmatrix *result, const t_jmatrix *a, const t_jmatrix *b);
ZAM_EXPORT void jgraphics_matrix_transform_point(const t_jmatrix *m, double *x, double *y);

/* Rectangles and numbers.  The point tests answer 1 or 0, the rectangle
 * predicates -1 or 0. */
ZAM_EXPORT t_atom_long jgraphics_ptinrect(t_pt p, t_rect r);
ZAM_EXPORT t_atom_long jgraphics_rectintersectsrect(const t_rect *a, const t_rect *b);
ZAM_EXPORT t_atom_long jgraphics_rectcontainsrect(const t_rect *outer, const t_rect *inner);
ZAM_EXPORT void jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect(t_rect *r, const t_rect *anchor, const t_rect *bounds);
ZAM_EXPORT void rect_positionrect(const t_rect *reference, double x, double y, t_rect *r, t_atom_long flags, t_atom_long margin);
/* Nearest integer, an exact half upward. */
ZAM_EXPORT t_atom_long jgraphics_round(double d);

/* ---- Paths, fill and stroke. ---- */

ZAM_EXPORT void jgraphics_new_path(t_jgraphics *g);
ZAM_EXPORT void jgraphics_move_to(t_jgraphics *g, double x, double y);
ZAM_EXPORT void jgraphics_line_to(t_jgraphics *g, double x, double y);
ZAM_EXPORT void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3);
ZAM_EXPORT void jgraphics_rel_move_to(t_jgraphics *g, double dx, double dy);
ZAM_EXPORT void jgraphics_rel_line_to(t_jgraphics *g, double dx, double dy);
ZAM_EXPORT void jgraphics_rel_curve_to(t_jgraphics *g, double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
ZAM_EXPORT void jgraphics_close_path(t_jgraphics *g);
/* Arcs: angles in radians from the x axis towards y (clockwise on the
 * screen). */
ZAM_EXPORT void jgraphics_arc(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
ZAM_EXPORT void jgraphics_arc_negative(t_jgraphics *g, double xc, double yc, double radius, double angle1, double angle2);
ZAM_EXPORT void jgraphics_ovalarc(t_jgraphics *g, double xc, double yc, double radiusx, double radiusy, double angle1, double angle2);
ZAM_EXPORT void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height);
ZAM_EXPORT void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height);
/* An ellipse in device coordinates: the user transform is not applied. */
ZAM_EXPORT void jgraphics_oval(t_jgraphics *g, double x, double y, double width, double height);
ZAM_EXPORT void jgraphics_rectangle_rounded(t_jgraphics *g, double x, double y, double width, double height, double ovalwidth, double ovalheight);
ZAM_EXPORT void jgraphics_path_roundcorners(t_jgraphics *g, double radius);
ZAM_EXPORT t_jpath *jgraphics_copy_path(t_jgraphics *g);
ZAM_EXPORT void jgraphics_append_path(t_jgraphics *g, t_jpath *path);
ZAM_EXPORT void jgraphics_path_destroy(t_jpath *path);

ZAM_EXPORT void jgraphics_get_current_point(t_jgraphics *g, double *x, double *y);
ZAM_EXPORT void jgraphics_fill_extents(t_jgraphics *g, double *x1, double *y1, double *x2, double *y2);
ZAM_EXPORT t_atom_long jgraphics_in_fill(t_jgraphics *g, double x, double y);
ZAM_EXPORT t_atom_long jgraphics_path_intersects_line(t_jgraphics *g, double x1, double y1, double x2, double y2);
ZAM_EXPORT t_atom_long jgraphics_ptinroundedrect(t_pt p, t_rect r, double ovalwidth, double ovalheight);

ZAM_EXPORT void jgraphics_set_line_width(t_jgraphics *g, double width);
ZAM_EXPORT double jgraphics_get_line_width(t_jgraphics *g);
ZAM_EXPORT void jgraphics_set_line_cap(t_jgraphics *g, t_atom_long cap);
ZAM_EXPORT t_atom_long jgraphics_get_line_cap(t_jgraphics *g);
ZAM_EXPORT void jgraphics_set_line_join(t_jgraphics *g, t_atom_long join);
ZAM_EXPORT t_atom_long jgraphics_get_line_join(t_jgraphics *g);
ZAM_EXPORT void jgraphics_set_fill_rule(t_jgraphics *g, t_atom_long rule);
ZAM_EXPORT t_atom_long jgraphics_get_fill_rule(t_jgraphics *g);
/* Replaces the dash lengths (count 0 removes them); the offset shifts the
 * start of the pattern along the path. */
ZAM_EXPORT void jgraphics_set_dash(t_jgraphics *g, const double *dashes, t_atom_long count, double offset);

ZAM_EXPORT void jgraphics_fill(t_jgraphics *g);
ZAM_EXPORT void jgraphics_fill_preserve(t_jgraphics *g);
ZAM_EXPORT void jgraphics_stroke(t_jgraphics *g);
ZAM_EXPORT void jgraphics_stroke_preserve(t_jgraphics *g);
ZAM_EXPORT void jgraphics_paint(t_jgraphics *g);
ZAM_EXPORT void jgraphics_paint_with_alpha(t_jgraphics *g, double alpha);
/* Fast shapes in the current solid colour, on whole pixels. */
ZAM_EXPORT void jgraphics_rectangle_fill_fast(t_jgraphics *g, double x, double y, double width, double height);
ZAM_EXPORT void jgraphics_rectangle_draw_fast(t_jgraphics *g, double x, double y, double width, double height, double border);
ZAM_EXPORT void jgraphics_line_draw_fast(t_jgraphics *g, double x1, double y1, double x2, double y2, double linewidth);
/* Hatches the rectangle (at the origin) with 45-degree lines; nothing for
 * sizes or widths that are not positive. */
ZAM_EXPORT void jgraphics_diagonal_line_fill(t_jgraphics *g, double linewidth, t_rect r);

/* ---- Patterns and colours. ---- */

ZAM_EXPORT t_jpattern *jgraphics_pattern_create_rgba(double red, double green, double blue, double alpha);
ZAM_EXPORT t_jpattern *jgraphics_pattern_create_for_surface(t_jsurface *surface);
ZAM_EXPORT t_jpattern *jgraphics_pattern_create_linear(double x0, double y0, double x1, double y1);
ZAM_EXPORT t_jpattern *jgraphics_pattern_create_radial(double x0, double y0, double r0, double x1, double y1, double r1);
ZAM_EXPORT void jgraphics_pattern_add_color_stop_rgba(t_jpattern *p, double offset, double red, double green, double blue, double alpha);
ZAM_EXPORT t_atom_long jgraphics_pattern_get_type(t_jpattern *p);
ZAM_EXPORT void jgraphics_pattern_set_extend(t_jpattern *p, t_atom_long extend);
ZAM_EXPORT t_atom_long jgraphics_pattern_get_extend(t_jpattern *p);
ZAM_EXPORT void jgraphics_pattern_set_matrix(t_jpattern *p, const t_jmatrix *matrix);
ZAM_EXPORT void jgraphics_pattern_get_matrix(t_jpattern *p, t_jmatrix *matrix);
ZAM_EXPORT t_jpattern *jgraphics_pattern_reference(t_jpattern *p);
/* Returns the remaining count. */
ZAM_EXPORT t_atom_long jgraphics_pattern_destroy(t_jpattern *p);

ZAM_EXPORT void jgraphics_set_source(t_jgraphics *g, t_jpattern *p);
ZAM_EXPORT void jgraphics_set_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
ZAM_EXPORT void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *rgba);
ZAM_EXPORT void jgraphics_set_source_rgb(t_jgraphics *g, double red, double green, double blue);
ZAM_EXPORT void jgraphics_set_source_surface(t_jgraphics *g, t_jsurface *surface);
/* Shared pattern 0: an 8 x 8 one-pixel black and white checkerboard. */
ZAM_EXPORT void jgraphics_set_source_shared(t_jgraphics *g, t_atom_long index);
ZAM_EXPORT void jgraphics_scale_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);
ZAM_EXPORT void jgraphics_translate_source_rgba(t_jgraphics *g, double red, double green, double blue, double alpha);

ZAM_EXPORT void jgraphics_clip_rgba(t_jrgba *rgba);
ZAM_EXPORT t_jrgba *jrgba_set(t_jrgba *rgba, double red, double green, double blue, double alpha);
ZAM_EXPORT t_atom_long jrgba_copy(t_jrgba *dst, const t_jrgba *src);
ZAM_EXPORT t_atom_long jrgba_compare(const t_jrgba *a, const t_jrgba *b);
ZAM_EXPORT void jrgba_to_atoms(const t_jrgba *rgba, t_atom *atoms);
ZAM_EXPORT t_zam_err atoms_to_jrgba(t_atom_long argc, const t_atom *argv, t_jrgba *rgba);
ZAM_EXPORT t_zam_err object_attr_getjrgba(void *x, t_symbol *name, t_jrgba *rgba);
ZAM_EXPORT t_zam_err object_attr_setjrgba(void *x, t_symbol *name, const t_jrgba *rgba);
/* Setters of colour attributes that store four doubles in the object. */
ZAM_EXPORT t_zam_err jgraphics_attr_setrgba(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jgraphics_attr_setrgb_alias(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);

/* ---- Surfaces and images. ---- */

typedef void (*t_jsurface_freefn)(void *arg);

ZAM_EXPORT t_jsurface *jgraphics_image_surface_create(t_jgraphics_format format, t_atom_long width, t_atom_long height);
ZAM_EXPORT t_jsurface *jgraphics_image_surface_create_from_file(const char *name, short path);
ZAM_EXPORT t_jsurface *jgraphics_image_surface_create_referenced(const char *name, short path);
ZAM_EXPORT t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, t_ptr_size count);
/* Over the client's pixels, not copied; freefn(freearg) runs when the
 * surface is freed. */
ZAM_EXPORT t_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, t_jgraphics_format format, t_atom_long width, t_atom_long height, t_atom_long stride, t_jsurface_freefn freefn, void *freearg);
/* bundle: the folder of a bundle (a native path name). */
ZAM_EXPORT t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *resname);
ZAM_EXPORT t_zam_err jgraphics_get_resource_data(const void *bundle, const char *resname, t_atom_long ntypes, t_atom *types, void **data, t_ptr_size *datasize);
ZAM_EXPORT t_jsurface *jgraphics_surface_reference(t_jsurface *s);
ZAM_EXPORT void jgraphics_surface_destroy(t_jsurface *s);

ZAM_EXPORT t_atom_long jgraphics_image_surface_get_width(t_jsurface *s);
ZAM_EXPORT t_atom_long jgraphics_image_surface_get_height(t_jsurface *s);
/* Coordinates outside the image: get answers transparent black, set does
 * nothing. */
ZAM_EXPORT void jgraphics_image_surface_get_pixel(t_jsurface *s, t_atom_long x, t_atom_long y, t_jrgba *color);
ZAM_EXPORT void jgraphics_image_surface_set_pixel(t_jsurface *s, t_atom_long x, t_atom_long y, t_jrgba color);
/* Pointer to pixel (x, y) with the strides in bytes; null for a null
 * surface, no image, or an area that is not inside the image. */
ZAM_EXPORT unsigned char *jgraphics_image_surface_lockpixels(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long width, t_atom_long height, t_atom_long *linestride, t_atom_long *pixelstride);
ZAM_EXPORT void jgraphics_image_surface_unlockpixels(t_jsurface *s, unsigned char *data);
ZAM_EXPORT const unsigned char *jgraphics_image_surface_lockpixels_readonly(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long width, t_atom_long height, t_atom_long *linestride, t_atom_long *pixelstride);
ZAM_EXPORT void jgraphics_image_surface_unlockpixels_readonly(t_jsurface *s, const unsigned char *data);
ZAM_EXPORT void jgraphics_image_surface_scroll(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long width, t_atom_long height, t_atom_long dx, t_atom_long dy, t_jpath **area);
ZAM_EXPORT void jgraphics_image_surface_clear(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long width, t_atom_long height);
ZAM_EXPORT void jgraphics_surface_set_device_offset(t_jsurface *s, double x, double y);
ZAM_EXPORT void jgraphics_surface_get_device_offset(t_jsurface *s, double *x, double *y);

ZAM_EXPORT void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect srcrect, t_rect destrect);
ZAM_EXPORT void jgraphics_image_surface_draw_fast(t_jgraphics *g, t_jsurface *s);
/* 0, or -1 (an existing file is kept when writing fails). */
ZAM_EXPORT t_zam_err jgraphics_image_surface_writepng(t_jsurface *s, const char *name, short path, t_atom_long dpi);
/* New memory (sysmem_newptr, freed by the caller) holding the encoded
 * image; no data and count 0 for other formats. */
ZAM_EXPORT t_zam_err jgraphics_write_image_surface_to_filedata(t_jsurface *s, t_atom_long format, void **data, t_atom_long *size);
/* The 34 image file types (not a copy: *alloc is 0). */
ZAM_EXPORT void jgraphics_getfiletypes(void *dummy, t_atom_long *count, t_uint32 **types, char *alloc);

/* ---- Fonts and text. ---- */

ZAM_EXPORT t_jfont *jfont_create(const char *name, t_atom_long slant, t_atom_long weight, double size);
ZAM_EXPORT t_jfont *jfont_create_from_zamfont(short number, short size);
ZAM_EXPORT t_jfont *jfont_reference(t_jfont *font);
ZAM_EXPORT t_atom_long jfont_destroy(t_jfont *font);
ZAM_EXPORT void jfont_set_font_size(t_jfont *font, double size);
ZAM_EXPORT void jfont_set_underline(t_jfont *font, t_atom_long underline);
ZAM_EXPORT double jfont_get_heighttocharheightratio(t_jfont *font);
ZAM_EXPORT void jfont_extents(t_jfont *font, t_jgraphics_font_extents *extents);
ZAM_EXPORT void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height);
ZAM_EXPORT void jfont_text_measure_wrapped(t_jfont *font, const char *utf8, double wrapwidth, t_atom_long unused, double *width, double *height, t_atom_long *numlines);
/* The installed font families, in new memory (sysmem_newptr). */
ZAM_EXPORT t_zam_err jfont_getfontlist(t_atom_long *count, t_symbol ***list);
ZAM_EXPORT double jgraphics_getfontscale(void);
ZAM_EXPORT t_atom_long jgraphics_system_canantialiastexttotransparentbg(void);
/* Native text rendering (off at start): text measured glyph by glyph by
 * the font engine and wrapped, curtailed and justified line by line.  A
 * layout keeps the mode it was made with. */
ZAM_EXPORT t_atom_long jgraphics_getnativetextrendering(void);
ZAM_EXPORT void jgraphics_setnativetextrendering(t_atom_long on);
/* Whether native rendering is also used on images with an alpha channel
 * (on at start). */
ZAM_EXPORT t_atom_long jgraphics_getnativetextrenderingtotransparentimages(void);
ZAM_EXPORT void jgraphics_setnativetextrenderingtotransparentimages(t_atom_long on);
/* Native text no higher than this (16 at start) may be smoothed subpixel
 * by subpixel when it is dark. */
ZAM_EXPORT float jgraphics_getmaxcharheightforsubpixelantialiasing(void);
ZAM_EXPORT void jgraphics_setmaxcharheightforsubpixelantialiasing(float height);

ZAM_EXPORT void jgraphics_select_jfont(t_jgraphics *g, t_jfont *font);
ZAM_EXPORT void jgraphics_select_font_face(t_jgraphics *g, const char *name, t_atom_long slant, t_atom_long weight);
ZAM_EXPORT void jgraphics_set_font_size(t_jgraphics *g, double size);
ZAM_EXPORT void jgraphics_set_underline(t_jgraphics *g, t_atom_long underline);
ZAM_EXPORT void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *extents);
ZAM_EXPORT void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height);
ZAM_EXPORT void jgraphics_text_measure_wrapped(t_jgraphics *g, const char *utf8, double wrapwidth, t_atom_long unused, double *width, double *height, t_atom_long *numlines);
/* One line at the current point, its baseline there. */
ZAM_EXPORT void jgraphics_show_text(t_jgraphics *g, const char *utf8);

/* Fonts of a box, from its "fontname", "fontsize" and "fontface". */
ZAM_EXPORT t_atom_long jbox_fontface_to_weight_slant(t_object *box, t_atom_long *weight, t_atom_long *slant);
ZAM_EXPORT t_atom_long jbox_get_font_weight(t_object *box);
ZAM_EXPORT t_atom_long jbox_get_font_slant(t_object *box);

ZAM_EXPORT t_jtextlayout *jtextlayout_create(void);
ZAM_EXPORT t_jtextlayout *jtextlayout_withbgcolor(t_jgraphics *g, const t_jrgba *bgcolor);
ZAM_EXPORT void jtextlayout_destroy(t_jtextlayout *layout);
ZAM_EXPORT void jtextlayout_set(t_jtextlayout *layout, const char *utf8, t_jfont *font, double x, double y, double width, double height, t_atom_long justification, t_atom_long flags);
ZAM_EXPORT void jtextlayout_settextcolor(t_jtextlayout *layout, const t_jrgba *color);
ZAM_EXPORT void jtextlayout_draw(t_jtextlayout *layout, t_jgraphics *g);
ZAM_EXPORT void jtextlayout_measure(t_jtextlayout *layout, t_atom_long start, t_atom_long count, t_atom_long flag, double *width, double *height, t_atom_long *numlines);
ZAM_EXPORT t_atom_long jtextlayout_getnumchars(t_jtextlayout *layout);
/* 0, or -1 for a null layout or out pointer or an index out of range. */
ZAM_EXPORT t_zam_err jtextlayout_getcharbox(t_jtextlayout *layout, t_atom_long index, t_rect *rect);
ZAM_EXPORT t_zam_err jtextlayout_getchar(t_jtextlayout *layout, t_atom_long index, t_uint32 *uchar);

ZAM_EXTERN_C_END
#endif
