// The offscreen drawing service's private parts: the native image record,
// the bridge between the renderer's own buffer and the image memory, and
// the records of the "sketch" and "sketch_image" objects.
#pragma once

#include "zam/zam_bitwrap.h"
#include "zam/zam_sketch.h"
#include "zam/zam_obex.h"

// The renderer draws into a buffer of its own and copies it into the image
// memory when it finishes; pixel operations work on the memory.  Two flags
// keep the two in step: `gl_newer` when the context may have drawn since
// the memory was last brought up to date, `mem_newer` when the memory was
// written since the renderer last took it.
struct _sketch_native_image {
    unsigned char *data;
    t_int32 width, height, rowbytes;
    t_int32 pixelformat;          // 'BGRA'; an imported world may hold 32 (ARGB)
    t_sketch_context *gl_owner;   // the context rendering into it, or null
    bool gl_newer, mem_newer;
};

namespace sketchsys {
// The image memory holds everything drawn so far: waits for the renderer
// when it drew since the memory was last brought up to date (every drawing
// message and every making current of the context counts as drawing), or,
// with `force`, whenever the image's context is the current one.
void sync_memory(t_sketch_native_image *im, bool force = false);
// The image memory is about to change / has changed.
void will_write(t_sketch_native_image *im);
void wrote(t_sketch_native_image *im);
// With the image's context current, before drawing: the renderer takes the
// memory when the memory is newer, and the image counts as drawn into.
void prepare_draw(t_sketch_native_image *im);
// A native image of the given pixel format (the import's worlds).
t_sketch_native_image *image_new(long width, long height, t_int32 pixelformat);
} // namespace sketchsys

// The default pixel format of native images.
constexpr t_int32 kSketchBGRA = (t_int32)(((t_uint32)'B' << 24) | ((t_uint32)'G' << 16) | ((t_uint32)'R' << 8) | 'A');

// Sketch and sketch_image sizes are kept to 8 .. 2048 and 1 .. 8192.
constexpr long kSketchMin = 8, kSketchMax = 2048;
constexpr long kSketchImageMax = 8192;

struct t_sketch;
struct t_sketch_image;

t_class *sketch_class();
t_class *sketch_image_class();
// The image class's set-up, called by sketch_init.
void sketch_image_initclass();
// Makes the sketch's context current when it is not, and lets the renderer
// take pixels written into the image since it last drew (every drawing
// message starts with it).  False when the sketch has no context.
bool sketch_enforce(t_sketch *x);

// The "sketch" record.
struct t_sketch {
    t_object ob;
    void *obex;
    t_sketch_native_image *offscreen;
    t_sketch_context *glcontext;
    t_int32 size[2];
    t_int32 defaultmode; // 0 two-dimensional, 1 perspective, 2 orthographic three-dimensional
    t_int32 depthbuffer, fsaa, nofsaa, quality;
    float drawcolor[4];
    float pen[3];
    float shapeorient[3];
    t_int32 shapeslice[4];
    t_int32 shapeprim;
    char colormaterial, autonormals, primopen;
    t_symbol *fontname;
    float fontsize;
    t_symbol *halign, *valign;
    t_int32 texture_made;
    unsigned int texture_name;
    t_int32 texture_width, texture_height;
    t_uint32 *texture_pixels;
    t_object *stroke;
};

// The glend steps every shape, stroke and text message starts with: makes
// the context current (false without one), closes an open primitive,
// waits for the renderer and clears `primopen`.
bool sketch_glend(t_sketch *x);

// The message sets of the sketch class, added by sketch_init.
void sketch_gl_addmethods(t_class *c);   // the OpenGL state messages
void sketch_shape_addmethods(t_class *c); // pen and shapes
void sketch_stroke_addmethods(t_class *c); // strokes (and the stroke classes)
void sketch_text_addmethods(t_class *c);  // text

// Between the world and the image (logical pixels, y down, and depth):
// -1 and (0, 0, 0) when the point does not convert.  Each makes the
// sketch's context current and puts the previous one back.
int sketch_world_to_screen(t_sketch *x, const double in[3], double out[3]);
int sketch_screen_to_world(t_sketch *x, const double in[3], double out[3]);

// A stroke in progress ("sketch_stroke_line" or "sketch_stroke_basic2d").
struct _spline_curve;
struct _spline_curve_point;
struct t_sketch_stroke {
    t_object ob;
    t_int32 flags; // bit 0 closed, bit 1 outline on, bit 2 outline colour given
    t_int32 pointcount;
    t_int32 segments; // samples per curve interval minus one
    struct _spline_curve *curve;
    struct _spline_curve_point *point_template;
};

// True while full-scene antialiasing doubles the sketch's image.
inline bool sketch_fsaa_active(const t_sketch *x) { return x->fsaa == 1 && x->nofsaa == 0; }

// Reports the pending OpenGL error, if any, under the label (none: null).
void sketch_report_glerror(const char *label);

// The matrix helpers of the drawing service (column-major 4 x 4 matrices,
// as OpenGL keeps them).
namespace sketchglu {
// Window coordinates of an object point; false when the point does not
// project (w of 0).
bool project(double ox, double oy, double oz, const double model[16], const double proj[16], const int viewport[4],
             double *wx, double *wy, double *wz);
// Object coordinates of a window point; false for a singular transform.
bool unproject(double wx, double wy, double wz, const double model[16], const double proj[16], const int viewport[4],
               double *ox, double *oy, double *oz);
// Multiply the current matrix by a perspective, a camera or a 2-D
// orthographic projection.
void perspective(double fovy, double aspect, double znear, double zfar);
void lookat(double ex, double ey, double ez, double cx, double cy, double cz, double ux, double uy, double uz);
} // namespace sketchglu
