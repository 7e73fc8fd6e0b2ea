// The offscreen OpenGL drawing service "sketch": a private OpenGL canvas
// that renders into a native image rather than into a window.  Plug-ins
// make one in "nobox" with object_new, draw by messages, and read the
// result as its native image.  This file holds the object: its record,
// the rebuilding of its image and context, the three default modes,
// context switching, error reports, conversions between the world and the
// image, pixel access and copying, and textures.  While full-scene
// antialiasing is on, the image is twice the logical size and everything
// measured in its pixels is doubled on the way in and halved on the way
// out.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "zam/zam.h"

// Must stay ahead of the GL headers: glext.h declares the prototypes of extension functions only
// when this macro is already defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Null until sketch_init has registered the class, and sketch_new makes nothing before then.
// sketch_copypixels also compares against it to recognise another sketch as its source.
t_class *s_class = nullptr;

// Takes a function of whatever signature and gives it the one type that class_new, class_addmethod
// and the attribute calls accept. The cast drops the argument types, so the type list given at
// registration has to match the function's real parameters.
template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Clamps while the value is still a t_atom_long and narrows afterwards, so a huge number cannot
// wrap into the permitted range: 5000 gives 2048 and 3 gives 8. The lower limit also keeps the
// height nonzero for the aspect division in apply_default.
t_int32 clamp_side(t_atom_long v) { return (t_int32)std::max<t_atom_long>(kSketchMin, std::min<t_atom_long>(kSketchMax, v)); }

// An argument that was not given yields the default and argv is not touched, so a message without
// arguments can be read this way too.
double arg_float(long argc, t_atom *argv, long i, double dflt) { return i < argc ? atom_getfloat(argv + i) : dflt; }
t_atom_long arg_long(long argc, t_atom *argv, long i, t_atom_long dflt) { return i < argc ? atom_getlong(argv + i) : dflt; }

// Makes the sketch's context current for a call that restores the
// previous one afterwards.
struct Borrow {
    // Members are initialised in the order they are declared, so prev has to stay above ok: it
    // must record the current context before sketch_enforce switches to the sketch's own.
    t_sketch_context *prev;
    // False when the sketch has no context or it could not be made current; callers test it before
    // making any OpenGL call.
    bool ok;
    explicit Borrow(t_sketch *x) : prev(sketch_getcontext_sys()), ok(sketch_enforce(x)) {}
    ~Borrow() {
        if (sketch_getcontext_sys() != prev) sketch_setcontext_sys(prev);
    }
};

// Releases what hangs on the image and context, and leaves each pointer null so that it can run
// again, from a later rebuild or from sketch_free. The order matters: the texture can be deleted
// only while its context exists, and the context goes before the image it renders into.
void free_parts(t_sketch *x) {
    if (x->stroke) object_free(x->stroke);
    x->stroke = nullptr;
    if (x->texture_made && x->glcontext) {
        // Texture names belong to a context, so the sketch's own must be current for the deletion.
        // The inner block ends the borrowing before the context is destroyed below.
        Borrow b(x);
        if (b.ok) glDeleteTextures(1, &x->texture_name);
    }
    x->texture_made = 0;
    x->texture_name = 0;
    sysmem_freeptr(x->texture_pixels);
    x->texture_pixels = nullptr;
    x->texture_width = x->texture_height = 0;
    if (x->glcontext) sketch_destroy_context(x->glcontext);
    x->glcontext = nullptr;
    sketch_native_image_free(x->offscreen);
    x->offscreen = nullptr;
}

void apply_default(t_sketch *x, int mode);

// Starts over with a new image and context. The drawing, the bound texture, a stroke in progress
// and all OpenGL state are lost, while fields such as drawcolor, pen and the font stay. If either
// creation step fails, glcontext stays null and sketch_enforce answers false from then on. On
// success the sketch's context is left current, since apply_default does not put the previous one
// back.
void rebuild(t_sketch *x) {
    free_parts(x);
    long w = x->size[0], h = x->size[1];
    // Only the image is doubled; size keeps the logical measure. A 2048 by 2048 sketch therefore
    // gets an image of 4096 by 4096 pixels.
    if (sketch_fsaa_active(x)) {
        w *= 2;
        h *= 2;
    }
    x->offscreen = sketch_native_image_new(w, h);
    if (!x->offscreen) {
        object_error(&x->ob, "sketch: could not create offscreen");
        return;
    }
    t_sketch_context_options opt = {0, 0, 0};
    if (x->depthbuffer == 1) opt.context_flags |= SKETCH_CONTEXT_DEPTH;
    if (x->quality == 1) opt.context_flags |= SKETCH_CONTEXT_QUALITY;
    x->glcontext = sketch_create_context(x->offscreen, &opt);
    if (!x->glcontext) {
        object_error(&x->ob, "sketch: could not create context");
        return;
    }
    // Values other than 1 and 2 count as 0. apply_default then stores the mode it was given, so a
    // defaultmode attribute set to 5 reads back as 0 once the context exists.
    apply_default(x, x->defaultmode == 1 ? 1 : x->defaultmode == 2 ? 2 : 0);
}

// The default modes: 0 two-dimensional, 1 perspective, 2 orthographic.
void apply_default(t_sketch *x, int mode) {
    // Without a usable context the stored defaultmode is left as it was too, because the
    // assignment comes after this test.
    if (!sketch_enforce(x)) return;
    x->defaultmode = mode;
    const bool fsaa = sketch_fsaa_active(x);
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    sketch_report_glerror("sketch poly_mode");
    // Sizes are in image pixels, so a point or line one logical pixel wide needs 2 in the doubled
    // image.
    glPointSize(fsaa ? 2 : 1);
    glLineWidth(fsaa ? 2 : 1);
    sketch_report_glerror("pointsize/linewidth");
    // In two dimensions later drawing simply covers earlier drawing; in the other modes the nearer
    // surface wins.
    if (mode == 0) glDisable(GL_DEPTH_TEST);
    else glEnable(GL_DEPTH_TEST);
    sketch_report_glerror("depthtest");
    glDisable(GL_FOG);
    sketch_report_glerror("fog");
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_TEXTURE_2D);
    sketch_report_glerror("texture");
    // The current colour serves unlit drawing. With lighting on, OpenGL takes the colour from the
    // material instead unless GL_COLOR_MATERIAL is enabled, which is why the lit branch below also
    // copies drawcolor into the diffuse and ambient material.
    glColor4fv(x->drawcolor);
    glShadeModel(GL_SMOOTH);
    if (mode == 0) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_NORMALIZE);
    } else {
        // Two-sided lighting turns the normal round for back faces, so the inside of an open shape
        // is lit as well. GL_NORMALIZE below brings normals back to unit length after scaling,
        // which would otherwise change the brightness.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->drawcolor);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->drawcolor);
    }
    sketch_report_glerror("lighting/shading");
    // Logical sizes will do here, since doubling both sides leaves the ratio alone. A 64 by 32
    // sketch has an aspect of 2, so its orthographic view runs from -2 to 2 across and from -1 to
    // 1 upwards.
    const double aspect = (double)x->size[0] / (double)x->size[1];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Both projections show nearly the same area at z = 0: from the camera distance of 2 set
    // below, a 53 degree view reaches 2 * tan(26.5 degrees), about 1, above and below the centre.
    // Switching modes therefore keeps flat drawings at about the same size. Both calls multiply
    // the current matrix, hence the glLoadIdentity before them.
    if (mode == 1) sketchglu::perspective(53, aspect, 0.1, 100);
    else glOrtho(-aspect, aspect, -1, 1, -1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the eye at z = 2, the orthographic range of -1 to 100 covers world z from 3 down to
    // -98.
    sketchglu::lookat(0, 0, 2, 0, 0, 0, 0, 1, 0);
    sketch_report_glerror("camera/view/lookat");
    glClearColor(1, 1, 1, 1);
    // Choosing a default mode also erases the drawing, to opaque white and the farthest depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---- Creation. ----

void *sketch_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_class) return nullptr;
    auto *x = static_cast<t_sketch *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->offscreen = nullptr;
    x->glcontext = nullptr;
    // A missing width or height is 32, so a single argument of 64 makes a 64 by 32 sketch. The
    // size attribute differs: there a single number makes a square.
    x->size[0] = clamp_side(argc > 0 ? atom_getlong(argv) : 32);
    x->size[1] = clamp_side(argc > 1 ? atom_getlong(argv + 1) : 32);
    x->defaultmode = 0;
    x->depthbuffer = 1;
    x->fsaa = 1;
    x->nofsaa = 0;
    x->quality = 0;
    const float black[4] = {0, 0, 0, 1};
    std::memcpy(x->drawcolor, black, sizeof black);
    std::fill(x->pen, x->pen + 3, 0.0f);
    std::fill(x->shapeorient, x->shapeorient + 3, 0.0f);
    std::fill(x->shapeslice, x->shapeslice + 4, 40);
    x->shapeprim = GL_QUAD_STRIP;
    x->colormaterial = 1;
    x->autonormals = 1;
    x->primopen = 0;
    x->fontname = gensym("Geneva");
    x->fontsize = 9;
    x->halign = gensym("left");
    x->valign = gensym("bottom");
    x->texture_made = 0;
    x->texture_name = 0;
    x->texture_width = x->texture_height = 0;
    x->texture_pixels = nullptr;
    x->stroke = nullptr;
    // Has to come last: rebuild begins with free_parts, which reads the stroke, texture, context
    // and image fields, and apply_default needs drawcolor. The object is returned even when its
    // image or context could not be made.
    rebuild(x);
    return x;
}

void sketch_free(t_sketch *x) { free_parts(x); }

// ---- Attributes. ----

t_zam_err get_longs(t_atom_long argc_want, const t_atom_long *v, t_atom_long *argc, t_atom **argv) {
    char alloc;
    // A failed allocation is answered as an error before an atom is written.
    if (atom_alloc_array(argc_want, argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    for (t_atom_long i = 0; i < argc_want; i++) atom_setlong(*argv + i, v[i]);
    *argc = argc_want;
    return ZAM_ERR_NONE;
}

t_zam_err size_get(t_sketch *x, t_object *, t_atom_long *argc, t_atom **argv) {
    const t_atom_long v[2] = {x->size[0], x->size[1]};
    return get_longs(2, v, argc, argv);
}

// Rebuilds even when the size is unchanged, so setting it also clears the drawing. Empty input is
// ignored without an error.
t_zam_err size_set(t_sketch *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_NONE;
    // The constructor's limits hold here too: a size beyond them would ask
    // for gigabytes.
    x->size[0] = clamp_side(atom_getlong(argv));
    x->size[1] = argc > 1 ? clamp_side(atom_getlong(argv + 1)) : x->size[0];
    rebuild(x);
    return ZAM_ERR_NONE;
}

t_zam_err fsaa_get(t_sketch *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // Reports whether antialiasing is in effect rather than the stored setting: while nofsaa is 1
    // this reads 0 even if fsaa is 1.
    const t_atom_long v = sketch_fsaa_active(x) ? 1 : 0;
    return get_longs(1, &v, argc, argv);
}

t_zam_err fsaa_set(t_sketch *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_NONE;
    x->fsaa = atom_getlong(argv) ? 1 : 0;
    // While nofsaa holds antialiasing off, the stored value does not affect the image size, so the
    // drawing is kept. The new value takes effect when sketch_nofsaa clears the flag and rebuilds.
    if (x->nofsaa == 0) rebuild(x);
    return ZAM_ERR_NONE;
}

// Makes the getter and setter of one integer field. `store` is an expression over `v`, the
// incoming value, and decides what is kept. The setter rebuilds each time, because these fields
// are read only when the context is made or its mode applied; the drawing is lost even if the
// value did not change.
#define SKETCH_FLAG_ATTR(name, store)                                                                                  \
    t_zam_err name##_get(t_sketch *x, t_object *, t_atom_long *argc, t_atom **argv) {                                  \
        const t_atom_long v = x->name;                                                                                 \
        return get_longs(1, &v, argc, argv);                                                                           \
    }                                                                                                                  \
    t_zam_err name##_set(t_sketch *x, t_object *, t_atom_long argc, t_atom *argv) {                                    \
        if (argc < 1 || !argv) return ZAM_ERR_NONE;                                                                    \
        t_atom_long v = atom_getlong(argv);                                                                            \
        x->name = (t_int32)(store);                                                                                    \
        rebuild(x);                                                                                                    \
        return ZAM_ERR_NONE;                                                                                           \
    }
// The first two are reduced to 0 or 1, which matters because rebuild compares them with exactly 1.
// defaultmode is stored as given and brought into range by rebuild.
SKETCH_FLAG_ATTR(depthbuffer, v ? 1 : 0)
SKETCH_FLAG_ATTR(quality, v ? 1 : 0)
SKETCH_FLAG_ATTR(defaultmode, v)
#undef SKETCH_FLAG_ATTR

// ---- Messages called directly. ----

void *sketch_getoffscreen(t_sketch *x) {
    // The renderer may still hold drawing that has not reached the image memory. A forced sync
    // works only while the image's context is current, so the context is borrowed around it. The
    // returned image still belongs to the sketch, and the pointer goes stale at the next rebuild,
    // for instance after a change of size.
    if (x->glcontext) {
        Borrow b(x);
        if (b.ok) sketchsys::sync_memory(x->offscreen, true);
    }
    return x->offscreen;
}

void *sketch_nofsaa(t_sketch *x, t_ptr_int flag) {
    t_int32 v = flag ? 1 : 0;
    // Repeating the same flag keeps the drawing. A real change rebuilds and clears it, even when
    // fsaa is 0 and the image size stays the same.
    if (v != x->nofsaa) {
        x->nofsaa = v;
        rebuild(x);
    }
    return nullptr;
}

// ---- Messages with typed arguments. ----

void sketch_default2d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 0); }
void sketch_default3d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 1); }
void sketch_ortho3d(t_sketch *x, t_symbol *, long, t_atom *) { apply_default(x, 2); }
// Leaves the sketch's context current when it returns, unlike the calls that use Borrow.
void sketch_setcontext(t_sketch *x, t_symbol *, long, t_atom *) { sketch_enforce(x); }
void sketch_restorecontext(t_sketch *, t_symbol *, long, t_atom *) {}

// Copies a rectangle from a sketch_image or another sketch into this one; other sources are
// ignored. The numbers after the source object are two corners and one shared size: for 1 2 3 4 5
// 6, corner 1, 2 and corner 3, 4 are each paired with the size 5 by 6. Numbers left out are 0.
void sketch_copypixels(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !x->offscreen) return;
    void *src = argv[0].a_w.w_obj;
    t_sketch_native_image *from = nullptr;
    t_sketch *sk = nullptr;
    if (src && object_class(src) == sketch_image_class()) {
        from = static_cast<t_sketch_native_image *>(object_method(src, gensym("getnative")));
    } else if (src && object_class(src) == s_class) {
        sk = static_cast<t_sketch *>(src);
        from = sk->offscreen;
    }
    if (!from) return;
    t_atom_long v[6];
    for (int k = 0; k < 6; k++) v[k] = arg_long(argc, argv, 1 + k, 0);
    Borrow b(x);
    GLboolean blending = GL_FALSE;
    float colour[4] = {0, 0, 0, 1};
    // Blending and the current colour are OpenGL state, readable only with the context current.
    // Without one the copy still goes ahead, unblended.
    if (b.ok) {
        blending = glIsEnabled(GL_BLEND);
        glGetFloatv(GL_CURRENT_COLOR, colour);
    }
    const bool mine = sketch_fsaa_active(x);
    long flags = 0;
    if (sk) {
        const bool theirs = sketch_fsaa_active(sk);
        // When both images are doubled, all six numbers are doubled here and the copy is pixel for
        // pixel: x of 10 becomes 20, a width of 8 becomes 16. When only one is doubled the numbers
        // stay logical and a flag tells the copy which side to scale.
        if (mine && theirs) {
            for (t_atom_long &n : v) n *= 2;
        } else if (theirs) {
            flags |= SKETCH_COPY_SOURCE_DOUBLE;
        } else if (mine) {
            flags |= SKETCH_COPY_DEST_DOUBLE;
        }
        // Between sketches the alpha of the current colour also weighs the blend; for a
        // sketch_image source, below, only the plain blend flag is set.
        if (blending) flags |= SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA;
    } else {
        if (mine) flags |= SKETCH_COPY_DEST_DOUBLE;
        if (blending) flags |= SKETCH_COPY_BLEND;
    }
    sketch_native_image_copypixels(x->offscreen, from, flags, v[0], v[1], v[4], v[5], v[2], v[3], v[4], v[5],
                                   colour[3]);
}

// Writes straight to the image without going through OpenGL, so blending, depth and transforms
// play no part. Colour parts left out are 0 and alpha is 1.
void sketch_setpixel(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    t_atom_long px = arg_long(argc, argv, 0, 0), py = arg_long(argc, argv, 1, 0);
    float c[4] = {(float)arg_float(argc, argv, 2, 0), (float)arg_float(argc, argv, 3, 0),
                  (float)arg_float(argc, argv, 4, 0), (float)arg_float(argc, argv, 5, 1)};
    if (!x->offscreen) return;
    if (sketch_fsaa_active(x)) {
        // One logical pixel is a block of four: pixel 3, 4 fills columns 6 and 7 of rows 8 and 9.
        for (int dy = 0; dy < 2; dy++)
            for (int dx = 0; dx < 2; dx++)
                sketch_native_image_setpixelfloat(x->offscreen, 2 * px + dx, 2 * py + dy, c[0], c[1], c[2], c[3]);
    } else {
        sketch_native_image_setpixelfloat(x->offscreen, px, py, c[0], c[1], c[2], c[3]);
    }
}

// The smallest power of two that holds n, but at least 4: 3 gives 4, 64 stays 64 and 100 gives
// 128. The limit of 1 << 30 ends the loop for very large n.
t_atom_long larger_power_of_two(t_atom_long n) {
    t_atom_long p = 4;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void sketch_glbindtexture(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return;
    void *src = argv[0].a_w.w_obj;
    if (object_class(src) != sketch_image_class()) return;
    auto *im = static_cast<t_sketch_native_image *>(object_method(src, gensym("getnative")));
    // No Borrow here: the context stays current with the texture bound, ready for the drawing that
    // follows.
    if (!im || !sketch_enforce(x)) return;
    const long w = sketch_native_image_getwidth(im), h = sketch_native_image_getheight(im);
    const long stride = sketch_native_image_getrowstride(im);
    const unsigned char *data = sketch_native_image_getdata(im);
    const t_atom_long tw = larger_power_of_two(w), th = larger_power_of_two(h);
    glEnable(GL_TEXTURE_2D);
    // One texture name serves all images bound to this sketch; each call replaces its contents.
    // The name lasts until free_parts deletes it.
    if (!x->texture_made) {
        glGenTextures(1, &x->texture_name);
        sketch_report_glerror("bindtexture: glGenTextures");
        x->texture_made = 1;
    }
    // The padded copy is kept between calls and reallocated only when the rounded size changes.
    // Images of 300 by 200 and 400 by 250 both need 512 by 256 and share it. After a failed
    // allocation the pointer stays null, so the next call tries again.
    if (tw != x->texture_width || th != x->texture_height) {
        sysmem_freeptr(x->texture_pixels);
        x->texture_pixels = nullptr;
        x->texture_width = (t_int32)tw;
        x->texture_height = (t_int32)th;
    }
    if (!x->texture_pixels) {
        x->texture_pixels = static_cast<t_uint32 *>(sysmem_newptr((t_ptr_size)tw * (t_ptr_size)th * 4));
        if (!x->texture_pixels) {
            object_error(&x->ob, "sketch: could not allocate memory for texture");
            return;
        }
    }
    // Each row is copied and its last pixel repeated to the right; the last
    // row is repeated to the bottom.
    for (long j = 0; j < th; j++) {
        t_uint32 *row = x->texture_pixels + (size_t)j * (size_t)tw;
        // The row above is already padded to the full width, so copying it downwards carries the
        // last image row, corner included, to the bottom.
        if (j >= h) {
            std::memcpy(row, row - tw, (size_t)tw * 4);
            continue;
        }
        // Source rows are found by their stride, which may exceed the width; copied rows are
        // packed at tw pixels of four bytes.
        std::memcpy(row, data + j * stride, (size_t)w * 4);
        // Linear filtering at the image's edge also reads the neighbouring texel. Repeating the
        // edge pixel keeps stale padding from showing there.
        for (long i = w; i < tw; i++) row[i] = row[w - 1];
    }
    // Wrap and filter settings belong to the bound texture, so binding comes first. The minifying
    // filter must be one without mipmaps, as only level 0 is supplied and the default filter would
    // leave the texture incomplete.
    glBindTexture(GL_TEXTURE_2D, x->texture_name);
    sketch_report_glerror("bindtexture: glBindTexture");
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    sketch_report_glerror("bindtexture: glTexParameteri");
    // This pairing of format and type reads each pixel as a 32-bit word with alpha in the top byte
    // and blue in the lowest, whatever the byte order of the machine.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)tw, (GLsizei)th, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 x->texture_pixels);
    sketch_report_glerror("bindtexture: glTexImage2D");
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Scales texture coordinates so that 0 to 1 spans the image and not its padding: with 300
    // pixels in a 512 texture, 1 becomes about 0.586. Matrix mode then returns to modelview, so
    // that later transforms do not land in the texture matrix.
    glScaled((double)w / (double)tw, (double)h / (double)th, 1);
    glMatrixMode(GL_MODELVIEW);
}

// ---- Messages that answer a value. ----

void set_floats(t_atom *rv, int n, const double *v) {
    if (!rv) return;
    t_atom a[4];
    for (int i = 0; i < n; i++) atom_setfloat(a + i, v[i]);
    atom_setobj(rv, atomarray_new(n, a));
}

struct View {
    double model[16], proj[16];
    int vp[4];
};

// The sketch's context must be current, or the matrices of another context would be read.
void read_view(View &v) {
    glGetIntegerv(GL_VIEWPORT, v.vp);
    glGetDoublev(GL_MODELVIEW_MATRIX, v.model);
    glGetDoublev(GL_PROJECTION_MATRIX, v.proj);
}

// The image position and depth of a world point; -1 when it does not
// project (the result is then 0, 0, 0).
int world_to_screen(t_sketch *x, const double in[3], double out[3]) {
    // Cleared first so that each early return leaves zeros. For the same reason in and out must
    // not be the same array.
    out[0] = out[1] = out[2] = 0;
    Borrow b(x);
    if (!b.ok) return -1;
    View v;
    read_view(v);
    double wx, wy, wz;
    if (!sketchglu::project(in[0], in[1], in[2], v.model, v.proj, v.vp, &wx, &wy, &wz)) return -1;
    // OpenGL counts window rows from the bottom and the image from the top, so y is taken from the
    // viewport height: without antialiasing, a window y of 30 in a height of 32 becomes 2.
    const double V = v.vp[3];
    if (sketch_fsaa_active(x)) {
        out[0] = std::trunc((wx + 0.5) * 0.5);
        out[1] = std::trunc(V - wy + 0.5) * 0.5;
    } else {
        out[0] = wx;
        out[1] = V - wy;
    }
    out[2] = wz;
    return 0;
}

t_zam_err sketch_worldtoscreen(t_sketch *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    const double in[3] = {arg_float(argc, argv, 0, 0), arg_float(argc, argv, 1, 0), arg_float(argc, argv, 2, 0)};
    double out[3];
    // The result code is dropped on purpose of the format: a point that does not project answers 0
    // 0 0, with no error.
    world_to_screen(x, in, out);
    set_floats(rv, 3, out);
    return ZAM_ERR_NONE;
}

t_zam_err sketch_screentoworld(t_sketch *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    const double origin[3] = {0, 0, 0};
    double d[3];
    // Coordinates left out are taken from where the world origin appears. Given only x and y, the
    // point is therefore converted at the origin's depth.
    world_to_screen(x, origin, d);
    const double in[3] = {arg_float(argc, argv, 0, d[0]), arg_float(argc, argv, 1, d[1]), arg_float(argc, argv, 2, d[2])};
    double out[3];
    sketch_screen_to_world(x, in, out);
    set_floats(rv, 3, out);
    return ZAM_ERR_NONE;
}

t_zam_err sketch_depthatpixel(t_sketch *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    double px = arg_float(argc, argv, 0, 0), py = arg_float(argc, argv, 1, 0);
    float depth = 0;
    {
        Borrow b(x);
        if (b.ok) {
            // The position is doubled before it is rounded down, so pixel 3 reads column 6, one
            // sample of its four, and 3.5 reads column 7.
            if (sketch_fsaa_active(x)) {
                px *= 2;
                py *= 2;
            }
            GLint vp[4];
            // Rounding with floor keeps -0.5 outside the image, where a plain cast would turn it
            // into column 0.
            glGetIntegerv(GL_VIEWPORT, vp);
            // The window row of the image's row y counts from the bottom:
            // V - 1 - y.
            const long col = (long)std::floor(px), row = (long)vp[3] - 1 - (long)std::floor(py);
            // Reading outside the image would give undefined values, so such positions leave depth
            // at 0, as does a sketch without a context.
            if (col >= 0 && row >= 0 && col < sketch_native_image_getwidth(x->offscreen) &&
                row < sketch_native_image_getheight(x->offscreen))
                glReadPixels((GLint)col, (GLint)row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        }
    }
    if (rv) atom_setfloat(rv, depth);
    return ZAM_ERR_NONE;
}

t_zam_err sketch_getpixel(t_sketch *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    const t_atom_long px = arg_long(argc, argv, 0, 0), py = arg_long(argc, argv, 1, 0);
    double out[4] = {0, 0, 0, 1};
    if (sketch_fsaa_active(x)) {
        // The logical pixel is the mean of its four image pixels, alpha included: two white and
        // two black ones give 0.5 for each colour part.
        double sum[4] = {0, 0, 0, 0};
        for (int dy = 0; dy < 2; dy++)
            for (int dx = 0; dx < 2; dx++) {
                float c[4] = {0, 0, 0, 1};
                sketch_native_image_getpixelfloat(x->offscreen, 2 * px + dx, 2 * py + dy, c);
                for (int i = 0; i < 4; i++) sum[i] += c[i];
            }
        for (int i = 0; i < 4; i++) out[i] = sum[i] * 0.25;
    } else {
        float c[4] = {0, 0, 0, 1};
        sketch_native_image_getpixelfloat(x->offscreen, px, py, c);
        for (int i = 0; i < 4; i++) out[i] = c[i];
    }
    set_floats(rv, 4, out);
    return ZAM_ERR_NONE;
}

// The attributes are typed "long" while the fields are t_int32; the getters and setters passed in
// do the converting, and the setters also trigger the rebuild.
void add_attr(t_class *c, const char *name, long count, method get, method set, long offset) {
    class_addattr(c, count > 1 ? attr_offset_array_new(name, gensym("long"), count, 0, get, set, offset, offset)
                               : attr_offset_new(name, gensym("long"), 0, get, set, offset));
}

} // namespace

// ---- Shared with the other drawing-service messages. ----

int sketch_world_to_screen(t_sketch *x, const double in[3], double out[3]) { return world_to_screen(x, in, out); }

// The reverse of world_to_screen, with y turned over and logical pixels doubled on the way in.
// With antialiasing and a viewport height of 64, image point 16, 8 becomes window point 32, 48.
// Here too in and out must be different arrays, since out is cleared before in is read.
int sketch_screen_to_world(t_sketch *x, const double in[3], double out[3]) {
    out[0] = out[1] = out[2] = 0;
    Borrow b(x);
    if (!b.ok) return -1;
    View v;
    read_view(v);
    const double V = v.vp[3];
    const bool fsaa = sketch_fsaa_active(x);
    if (!sketchglu::unproject(fsaa ? 2 * in[0] : in[0], fsaa ? V - 2 * in[1] : V - in[1], in[2], v.model, v.proj, v.vp,
                              &out[0], &out[1], &out[2])) {
        // unproject writes directly into out, so it is cleared again to keep the promise of zeros
        // on failure.
        out[0] = out[1] = out[2] = 0;
        return -1;
    }
    return 0;
}

t_class *sketch_class() { return s_class; }

bool sketch_enforce(t_sketch *x) {
    if (!x || !x->glcontext) return false;
    if (sketch_getcontext_sys() != x->glcontext) return sketch_setcontext_sys(x->glcontext) != 0;
    // Reached when the context was current already. No switch happens then, so pixels written into
    // the image memory since the last drawing have to be handed to the renderer here.
    sketchsys::prepare_draw(x->offscreen);
    return true;
}

// Each glGetError call takes a recorded error away, so the label tells where the error was
// noticed; an earlier unchecked call may have caused it. A context must be current.
void sketch_report_glerror(const char *label) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    char prefix[256];
    if (label) snprintf(prefix, sizeof prefix, "sketch - %s:", label);
    else snprintf(prefix, sizeof prefix, "sketch: ");
    switch (e) {
    case GL_INVALID_ENUM: error("%s: GL Error: Invalid enumeration", prefix); break;
    case GL_INVALID_VALUE: error("%s: GL Error: Invalid value", prefix); break;
    case GL_INVALID_OPERATION: error("%s: GL Error: Invalid operation", prefix); break;
    case GL_STACK_OVERFLOW: error("%s: GL Error: Stack overflow", prefix); break;
    case GL_STACK_UNDERFLOW: error("%s: GL Error: Stack underflow", prefix); break;
    case GL_OUT_OF_MEMORY: error("%s: GL Error: Out of memory", prefix); break;
    default: error("%s: GL Error: %d, hex %x", prefix, (int)e, (unsigned)e); break;
    }
}

extern "C" void sketch_init(void) {
    // A second call does nothing, so the classes are not registered twice.
    if (s_class) return;
    sketch_sys_init();
    t_class *c = class_new("sketch", M(sketch_new), M(sketch_free), sizeof(t_sketch), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_sketch, obex));
    // A_CANT marks messages that C code calls directly with real C arguments, so they cannot be
    // sent from a patcher. Both names answer with the same synced image.
    class_addmethod(c, M(sketch_getoffscreen), "getoffscreen", A_CANT, 0);
    class_addmethod(c, M(sketch_getoffscreen), "getnative", A_CANT, 0);
    class_addmethod(c, M(sketch_nofsaa), "nofsaa", A_CANT, 0);
    class_addmethod(c, M(sketch_default2d), "default2d", A_GIMME, 0);
    class_addmethod(c, M(sketch_default3d), "default3d", A_GIMME, 0);
    class_addmethod(c, M(sketch_ortho3d), "ortho3d", A_GIMME, 0);
    class_addmethod(c, M(sketch_setcontext), "setcontext", A_GIMME, 0);
    class_addmethod(c, M(sketch_restorecontext), "restorecontext", A_GIMME, 0);
    class_addmethod(c, M(sketch_copypixels), "copypixels", A_GIMME, 0);
    class_addmethod(c, M(sketch_setpixel), "setpixel", A_GIMME, 0);
    class_addmethod(c, M(sketch_glbindtexture), "glbindtexture", A_GIMME, 0);
    // A_GIMMEBACK methods take an extra atom after the arguments and put their answer there.
    class_addmethod(c, M(sketch_worldtoscreen), "worldtoscreen", A_GIMMEBACK, 0);
    class_addmethod(c, M(sketch_screentoworld), "screentoworld", A_GIMMEBACK, 0);
    class_addmethod(c, M(sketch_depthatpixel), "depthatpixel", A_GIMMEBACK, 0);
    class_addmethod(c, M(sketch_getpixel), "getpixel", A_GIMMEBACK, 0);
    sketch_gl_addmethods(c);
    sketch_shape_addmethods(c);
    sketch_stroke_addmethods(c);
    sketch_text_addmethods(c);
    add_attr(c, "size", 2, M(size_get), M(size_set), offsetof(t_sketch, size));
    add_attr(c, "fsaa", 1, M(fsaa_get), M(fsaa_set), offsetof(t_sketch, fsaa));
    add_attr(c, "depthbuffer", 1, M(depthbuffer_get), M(depthbuffer_set), offsetof(t_sketch, depthbuffer));
    add_attr(c, "quality", 1, M(quality_get), M(quality_set), offsetof(t_sketch, quality));
    add_attr(c, "defaultmode", 1, M(defaultmode_get), M(defaultmode_set), offsetof(t_sketch, defaultmode));
    class_register(gensym("nobox"), c);
    // Set only once the class is complete and registered, as sketch_new treats a non-null s_class
    // as permission to create objects.
    s_class = c;
    sketch_image_initclass();
}
