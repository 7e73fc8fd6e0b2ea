/*
 * The offscreen drawing service: native offscreen images (32-bit pixels in
 * memory order blue, green, red, alpha, rows padded to 16 bytes), the
 * OpenGL contexts that render into them (Mesa's offscreen software
 * renderer, no display needed), the one current context, and the pixel
 * operations on native images that the "sketch" and "sketch_image" objects
 * build on.  Plug-ins make those objects with object_new in "nobox" and
 * drive them with messages; the functions below work on the native image a
 * "getnative" or "getoffscreen" message returns.
 *
 * Channel indices are byte positions within a pixel: blue 0, green 1, red
 * 2, alpha 3.  Colours passed as four values are red, green, blue, alpha.
 * One thread at a time drives the service.
 */
#ifndef ZAM_SKETCH_H
#define ZAM_SKETCH_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef struct _sketch_native_image t_sketch_native_image;

typedef struct _sketch_context {
    void *gl_context;                 /* the renderer's context */
    t_sketch_native_image *render_target;
    void *reserved[4];                /* cleared, not used */
} t_sketch_context;

/* Bits of context_flags. */
#define SKETCH_CONTEXT_DEPTH 2     /* a 16-bit depth buffer */
#define SKETCH_CONTEXT_QUALITY 16  /* the floating-point software renderer */

typedef struct _sketch_context_options {
    t_int32 context_flags;
    t_int32 restore_port;  /* kept for callers; nothing to restore here */
    t_int32 renderer_id;   /* out: the chosen renderer, 0 on early failure */
} t_sketch_context_options;

/* Flags of sketch_native_image_copypixels (and, 4 and 16, of copychannel). */
#define SKETCH_COPY_SOURCE_DOUBLE 1
#define SKETCH_COPY_DEST_DOUBLE 2
#define SKETCH_COPY_BLEND 4
#define SKETCH_COPY_CONSTANT_ALPHA 8
#define SKETCH_COPY_INVERT 16

/* The largest side of a native image (larger sizes are refused). */
#define SKETCH_NATIVE_IMAGE_MAX 16384

ZAM_EXPORT void sketch_sys_init(void);

/* ---- Contexts. ---- */
ZAM_EXPORT t_sketch_context *sketch_create_context(t_sketch_native_image *target, t_sketch_context_options *options);
ZAM_EXPORT t_atom_long sketch_destroy_context(t_sketch_context *c);
ZAM_EXPORT t_atom_long sketch_setcontext_sys(t_sketch_context *c);
ZAM_EXPORT t_sketch_context *sketch_getcontext_sys(void);
ZAM_EXPORT t_atom_long sketch_update_context(t_sketch_context *c);
ZAM_EXPORT t_atom_long sketch_swap_buffers(t_sketch_context *c);

/* ---- Native images (every function accepts a null image). ---- */
ZAM_EXPORT t_sketch_native_image *sketch_native_image_new(t_atom_long width, t_atom_long height);
ZAM_EXPORT void sketch_native_image_free(t_sketch_native_image *im);
/* The pixel memory, holding everything drawn into the image so far. */
ZAM_EXPORT unsigned char *sketch_native_image_getdata(t_sketch_native_image *im);
ZAM_EXPORT t_atom_long sketch_native_image_getwidth(t_sketch_native_image *im);
ZAM_EXPORT t_atom_long sketch_native_image_getheight(t_sketch_native_image *im);
ZAM_EXPORT t_atom_long sketch_native_image_getrowstride(t_sketch_native_image *im);
ZAM_EXPORT t_atom_long sketch_native_image_getformat(t_sketch_native_image *im);
/* After writing into the memory of getdata directly, tell the image, so
 * that later drawing through its context starts from those pixels. */
ZAM_EXPORT void sketch_native_image_touch(t_sketch_native_image *im);
ZAM_EXPORT t_atom_long sketch_native_image_getpixelfloat(t_sketch_native_image *im, t_atom_long x, t_atom_long y, float *rgba);
ZAM_EXPORT t_atom_long sketch_native_image_setpixelfloat(t_sketch_native_image *im, t_atom_long x, t_atom_long y, float r, float g, float b, float a);
ZAM_EXPORT t_atom_long sketch_native_image_getpixelchar(t_sketch_native_image *im, t_atom_long x, t_atom_long y, unsigned char *rgba);
ZAM_EXPORT t_atom_long sketch_native_image_setpixelchar(t_sketch_native_image *im, t_atom_long x, t_atom_long y, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
ZAM_EXPORT t_atom_long sketch_native_image_clearchar(t_sketch_native_image *im, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
ZAM_EXPORT t_atom_long sketch_native_image_clearfloat(t_sketch_native_image *im, float r, float g, float b, float a);
ZAM_EXPORT t_atom_long sketch_native_image_clearchannelchar(t_sketch_native_image *im, t_atom_long channel, unsigned char v);
ZAM_EXPORT t_atom_long sketch_native_image_clearchannelfloat(t_sketch_native_image *im, t_atom_long channel, float v);
ZAM_EXPORT t_atom_long sketch_native_image_copypixels(t_sketch_native_image *dst, t_sketch_native_image *src, t_atom_long flags,
                                                      t_atom_long dx, t_atom_long dy, t_atom_long dw, t_atom_long dh,
                                                      t_atom_long sx, t_atom_long sy, t_atom_long sw, t_atom_long sh, float alpha);
ZAM_EXPORT t_atom_long sketch_native_image_copychannel(t_sketch_native_image *dst, t_sketch_native_image *src, t_atom_long flags,
                                                       t_atom_long dstchannel, t_atom_long srcchannel, float amount);
ZAM_EXPORT t_atom_long sketch_native_image_adjustchannel(t_sketch_native_image *im, t_atom_long channel, float scale, float offset);
ZAM_EXPORT t_atom_long sketch_native_image_channel_sym2int(t_symbol *s);
ZAM_EXPORT t_atom_long sketch_native_image_flip(t_sketch_native_image *im, t_atom_long horizontal, t_atom_long vertical);
ZAM_EXPORT t_atom_long sketch_native_image_swapxy(t_sketch_native_image *dst, t_sketch_native_image *src);

/* ---- Matrices of the video library. ----
 * "sketch_image" exchanges pixels with a named matrix through the library's
 * two entry points the kernel binds: the registered object of a name is
 * asked "lock" (a long: the new state; answers the old one), "getinfo" and
 * "setinfo" (a pointer to this record) and "getdata" (a pointer to the
 * data pointer).  Cell (i, j) starts at data + j * dimstride[1] + i *
 * dimstride[0]; a 4-plane "char" matrix holds alpha, red, green, blue. */
#define SKETCH_MATRIX_MAXDIMS 32
typedef struct _sketch_matrix_info {
    t_int32 size;
    t_symbol *type;
    t_int32 flags;
    t_int32 dimcount;
    t_int32 dim[SKETCH_MATRIX_MAXDIMS];
    t_int32 dimstride[SKETCH_MATRIX_MAXDIMS];
    t_int32 planecount;
} t_sketch_matrix_info;

/* ---- The classes. ---- */
/* Registers "sketch" and "sketch_image" in "nobox" (at start-up). */
ZAM_EXPORT void sketch_init(void);

ZAM_EXTERN_C_END
#endif
