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
