// The offscreen drawing system layer: native images over memory of the
// layer, the offscreen OpenGL contexts that render into them (Mesa's
// offscreen software renderer: no display is needed), the one current
// context, and the pixel operations, which are plain loops over rows.
//
// The renderer draws into a buffer of its own and copies it into the image
// memory when it finishes.  So that drawing and pixel operations compose
// as if the renderer drew into the memory itself, every pixel operation
// first waits for the image's renderer, and memory written since the
// renderer last drew is handed to it before it draws again.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

// Must come before the GL headers, since it makes glext.h declare functions and not just pointer
// types.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The context that drawing calls are meant to reach. sync_memory may bind another for a moment but
// binds this one again afterwards.
t_sketch_context *s_current = nullptr;
bool s_initialised = false;

// The renderer's identifier: every context is the software renderer.
constexpr t_int32 kSoftwareRenderer = 0x20400;

// Pixels are four bytes in the order blue, green, red, alpha. Nothing is checked here, so callers
// must stay inside the image. The casts keep the product of row and stride from overflowing an
// int.
inline unsigned char *pixel(t_sketch_native_image *im, long x, long y) {
    return im->data + (ptrdiff_t)y * im->rowbytes + (ptrdiff_t)x * 4;
}

inline bool inside(t_sketch_native_image *im, long x, long y) {
    return im && im->data && x >= 0 && y >= 0 && x < im->width && y < im->height;
}

// A float channel value as a byte: clamped to 0 .. 1, times 255, truncated
// (not-a-number counts as 0).
inline unsigned char to_byte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return (unsigned char)(v * 255.0f);
}

inline unsigned char clamp_byte(long v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Binds a context to its image memory without touching the images' flags.
bool bind(t_sketch_context *c) {
    if (!c || !c->gl_context || !c->render_target || !c->render_target->data) return false;
    t_sketch_native_image *im = c->render_target;
    // The pixel store settings below act on the current context, so they can only follow a
    // successful OSMesaMakeCurrent.
    if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(c->gl_context), im->data, GL_UNSIGNED_BYTE, im->width,
                           im->height))
        return false;
    // The row length is counted in pixels, not bytes: a stride of 32 bytes gives 8, even if the
    // image is only 5 pixels wide.
    OSMesaPixelStore(OSMESA_ROW_LENGTH, im->rowbytes / 4);
    OSMesaPixelStore(OSMESA_Y_UP, 0); // the first row of memory is the top row
    return true;
}

// The renderer takes the image memory as its picture.
void upload(t_sketch_native_image *im) {
    // The owner must be bound and no glBegin open. All state touched here, raster position and
    // zoom included, is restored by the two pops, so the caller's drawing state survives.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    GLenum off[] = {GL_BLEND, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FOG,
                    GL_LIGHTING, GL_TEXTURE_2D, GL_COLOR_LOGIC_OP, GL_DITHER};
    // Each of these could change or drop pixels on their way in. With the depth test off, the
    // depth buffer is not written either.
    for (GLenum e : off) glDisable(e);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, im->rowbytes / 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // A zoom of -1 draws the rows downwards from the position set next, the top left corner, so
    // the first row in memory becomes the top row. glWindowPos takes window coordinates and so
    // ignores the caller's matrices.
    glPixelZoom(1, -1);
    glWindowPos2i(0, im->height);
    glDrawPixels(im->width, im->height, GL_BGRA, GL_UNSIGNED_BYTE, im->data);
    glPopClientAttrib();
    glPopAttrib();
    im->mem_newer = false;
}

} // namespace

namespace sketchsys {

// Brings the memory up to date with the renderer. If the memory is the newer side it returns at
// once, because finishing would copy an older picture over it.
void sync_memory(t_sketch_native_image *im, bool force) {
    if (!im || !im->gl_owner || im->mem_newer) return;
    // GL calls do not raise gl_newer themselves; after a sync has cleared it, the current context
    // may go on drawing unnoticed. With force, the current context is therefore finished even when
    // the flag is down.
    if (!im->gl_newer && !(force && im->gl_owner == s_current)) return;
    t_sketch_context *owner = im->gl_owner;
    // An image owned by another context needs that context bound for glFinish. If that fails, the
    // flags stay as they are, so a later call can try again.
    if (owner != s_current && !bind(owner)) return;
    glFinish();
    im->gl_newer = false;
    if (owner != s_current && s_current) bind(s_current);
}

// Goes before any change to the pixels, with wrote after it. Otherwise a pending copy from the
// renderer could land on top of the new bytes.
void will_write(t_sketch_native_image *im) { sync_memory(im); }

void wrote(t_sketch_native_image *im) {
    if (!im || !im->gl_owner) return;
    // At most one of the two flags is set at a time. This one makes prepare_draw upload the memory
    // before the next drawing.
    im->mem_newer = true;
    im->gl_newer = false;
}

void prepare_draw(t_sketch_native_image *im) {
    // upload draws into whichever context is bound, so this acts only when the owner is the
    // current one.
    if (!im || !im->gl_owner || im->gl_owner != s_current) return;
    if (im->mem_newer) upload(im);
    // Raised ahead of the drawing that is expected to follow.
    im->gl_newer = true;
}

t_sketch_native_image *image_new(long width, long height, t_int32 pixelformat) {
    // The product is formed in 64 bits so that it cannot wrap. 16384 x 16384 is exactly 2^28
    // pixels and passes; one more row is refused.
    if (width < 1 || height < 1 || width > 65536 || height > 65536 ||
        (unsigned long long)width * (unsigned long long)height > (1ull << 28))
        return nullptr;
    // The cleared structure starts with no owner and both flags down.
    auto *im = static_cast<t_sketch_native_image *>(sysmem_newptrclear(sizeof(t_sketch_native_image)));
    if (!im) return nullptr;
    // Rows are padded to a multiple of 16 bytes: width 5 needs 20 and gets 32. The stride
    // therefore always divides by 4, which the row lengths given to the renderer depend on.
    im->rowbytes = (t_int32)((4 * width + 15) & ~15L);
    im->data = static_cast<unsigned char *>(sysmem_newptr((t_ptr_size)im->rowbytes * (t_ptr_size)height));
    if (!im->data) {
        sysmem_freeptr(im);
        return nullptr;
    }
    im->width = (t_int32)width;
    im->height = (t_int32)height;
    im->pixelformat = pixelformat;
    return im;
}

} // namespace sketchsys

using namespace sketchsys;

extern "C" {

void sketch_sys_init(void) { s_initialised = true; }

// ---- Contexts. ----

t_sketch_context *sketch_create_context(t_sketch_native_image *target, t_sketch_context_options *options) {
    // Stays 0 on each failing path, so a caller can also tell from the options whether a context
    // was made.
    if (options) options->renderer_id = 0;
    if (!target) {
        post("sketch_create_context: NULL target");
        return nullptr;
    }
    if (!target->data) return nullptr;
    bool depth = options && (options->context_flags & SKETCH_CONTEXT_DEPTH);
    // A 16-bit depth buffer only on request, and no stencil or accumulation buffer.
    OSMesaContext gl = OSMesaCreateContextExt(OSMESA_BGRA, depth ? 16 : 0, 0, 0, nullptr);
    if (!gl) {
        post("sketch_create_context: aglCreateContext failed - %s", "no offscreen OpenGL context");
        return nullptr;
    }
    auto *c = static_cast<t_sketch_context *>(sysmem_newptrclear(sizeof(t_sketch_context)));
    if (!c) {
        OSMesaDestroyContext(gl);
        return nullptr;
    }
    c->gl_context = gl;
    c->render_target = target;
    // Binding now proves the image can be drawn into. On failure the context that was current
    // before is bound again, since the attempt may have displaced it.
    if (!bind(c)) {
        post("sketch_create_context: aglSetOffscreen failed - %s", "the image cannot be drawn into");
        OSMesaDestroyContext(gl);
        sysmem_freeptr(c);
        if (s_current) bind(s_current);
        return nullptr;
    }
    // An image has one owner. The earlier one loses its target, and bind refuses it from then on.
    if (target->gl_owner && target->gl_owner->render_target == target) target->gl_owner->render_target = nullptr;
    target->gl_owner = c;
    target->mem_newer = false;
    // The new context counts as the newer side and the existing pixels are not uploaded, so the
    // next sync replaces them with the renderer's picture. The context also becomes the current
    // one.
    target->gl_newer = true;
    s_current = c;
    if (options) options->renderer_id = kSoftwareRenderer;
    return c;
}

t_atom_long sketch_destroy_context(t_sketch_context *c) {
    if (!c) return 1;
    // The current context is released before it is destroyed, so neither s_current nor the
    // renderer keeps pointing at it.
    if (c == s_current) {
        s_current = nullptr;
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    }
    // The image outlives the context and merely becomes unowned. The owner is compared because the
    // link is only cut if it still runs both ways.
    if (c->render_target && c->render_target->gl_owner == c) {
        c->render_target->gl_owner = nullptr;
        c->render_target->gl_newer = c->render_target->mem_newer = false;
    }
    if (c->gl_context) OSMesaDestroyContext(static_cast<OSMesaContext>(c->gl_context));
    sysmem_freeptr(c);
    return 1;
}

t_atom_long sketch_setcontext_sys(t_sketch_context *c) {
    // Set before prepare_draw, which compares the owner with it. It stays set even if binding
    // fails and 0 is returned, as happens when the context has lost its image.
    s_current = c;
    if (!c || !c->gl_context) return 1;
    if (!bind(c)) return 0;
    prepare_draw(c->render_target);
    return 1;
}

t_sketch_context *sketch_getcontext_sys(void) { return s_current; }

t_atom_long sketch_update_context(t_sketch_context *c) { return c && c->gl_context ? 1 : 0; }

// Nothing is exchanged: showing the picture means finishing the renderer into the image memory,
// forced so that drawing since the last sync is included.
t_atom_long sketch_swap_buffers(t_sketch_context *c) {
    if (!c) return 0;
    sync_memory(c->render_target, true);
    return 1;
}

// ---- Native images. ----

t_sketch_native_image *sketch_native_image_new(t_atom_long width, t_atom_long height) {
    return image_new(width, height, kSketchBGRA);
}

void sketch_native_image_free(t_sketch_native_image *im) {
    if (!im) return;
    // The context may live on, so its link to the image is cut first; bind then refuses it instead
    // of using freed memory.
    if (im->gl_owner && im->gl_owner->render_target == im) im->gl_owner->render_target = nullptr;
    sysmem_freeptr(im->data);
    sysmem_freeptr(im);
}

// The forced sync makes the bytes current at the time of the call. A caller who writes through the
// pointer must call sketch_native_image_touch afterwards, or the renderer will not take the
// changes over.
unsigned char *sketch_native_image_getdata(t_sketch_native_image *im) {
    if (!im) return nullptr;
    sync_memory(im, true);
    return im->data;
}

// -1 stands for a null image and cannot be mistaken for a size, since image_new refuses anything
// below 1.
t_atom_long sketch_native_image_getwidth(t_sketch_native_image *im) { return im ? im->width : -1; }
t_atom_long sketch_native_image_getheight(t_sketch_native_image *im) { return im ? im->height : -1; }
t_atom_long sketch_native_image_getrowstride(t_sketch_native_image *im) { return im ? im->rowbytes : -1; }
t_atom_long sketch_native_image_getformat(t_sketch_native_image *) { return 0; }

void sketch_native_image_touch(t_sketch_native_image *im) { wrote(im); }

t_atom_long sketch_native_image_getpixelfloat(t_sketch_native_image *im, t_atom_long x, t_atom_long y, float *rgba) {
    if (!inside(im, x, y) || !rgba) return -1;
    sync_memory(im);
    const unsigned char *p = pixel(im, x, y);
    // Memory holds blue first, so the channels are turned round into red, green, blue, alpha, each
    // scaled from 0 .. 255 to 0 .. 1.
    rgba[0] = p[2] / 255.0f;
    rgba[1] = p[1] / 255.0f;
    rgba[2] = p[0] / 255.0f;
    rgba[3] = p[3] / 255.0f;
    return 0;
}

t_atom_long sketch_native_image_setpixelfloat(t_sketch_native_image *im, t_atom_long x, t_atom_long y, float r, float g,
                                              float b, float a) {
    // Each value is truncated to a byte, so 0.5 is stored as 127.
    return sketch_native_image_setpixelchar(im, x, y, to_byte(r), to_byte(g), to_byte(b), to_byte(a));
}

t_atom_long sketch_native_image_getpixelchar(t_sketch_native_image *im, t_atom_long x, t_atom_long y,
                                             unsigned char *rgba) {
    if (!inside(im, x, y) || !rgba) return -1;
    sync_memory(im);
    const unsigned char *p = pixel(im, x, y);
    rgba[0] = p[2];
    rgba[1] = p[1];
    rgba[2] = p[0];
    rgba[3] = p[3];
    return 0;
}

t_atom_long sketch_native_image_setpixelchar(t_sketch_native_image *im, t_atom_long x, t_atom_long y, unsigned char r,
                                             unsigned char g, unsigned char b, unsigned char a) {
    if (!inside(im, x, y)) return -1;
    // Only one pixel changes, so the others must already hold the renderer's finished picture
    // before the memory is declared the newer side.
    will_write(im);
    unsigned char *p = pixel(im, x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
    wrote(im);
    return 0;
}

t_atom_long sketch_native_image_clearchar(t_sketch_native_image *im, unsigned char r, unsigned char g, unsigned char b,
                                          unsigned char a) {
    if (!im || !im->data) return -1;
    will_write(im);
    const unsigned char px[4] = {b, g, r, a};
    for (long y = 0; y < im->height; y++) {
        // Each row is addressed afresh because padding may follow its last pixel.
        unsigned char *p = pixel(im, 0, y);
        for (long x = 0; x < im->width; x++, p += 4) std::memcpy(p, px, 4);
    }
    wrote(im);
    return 0;
}

t_atom_long sketch_native_image_clearfloat(t_sketch_native_image *im, float r, float g, float b, float a) {
    return sketch_native_image_clearchar(im, to_byte(r), to_byte(g), to_byte(b), to_byte(a));
}

t_atom_long sketch_native_image_clearchannelchar(t_sketch_native_image *im, t_atom_long channel, unsigned char v) {
    if (!im || !im->data || channel < 0 || channel > 3) return -1;
    will_write(im);
    for (long y = 0; y < im->height; y++) {
        // The channel number is the byte offset within a pixel: 0 blue, 1 green, 2 red, 3 alpha,
        // as sketch_native_image_channel_sym2int returns it.
        unsigned char *p = pixel(im, 0, y) + channel;
        for (long x = 0; x < im->width; x++, p += 4) *p = v;
    }
    wrote(im);
    return 0;
}

t_atom_long sketch_native_image_clearchannelfloat(t_sketch_native_image *im, t_atom_long channel, float v) {
    return sketch_native_image_clearchannelchar(im, channel, to_byte(v));
}

// Copies without scaling: the extent comes from sw and sh, while dw and dh only help to detect a
// destination lying wholly left of or above the image. A copy clipped to nothing returns 0; -1
// means an image or its data is missing.
t_atom_long sketch_native_image_copypixels(t_sketch_native_image *dst, t_sketch_native_image *src, t_atom_long flags,
                                           t_atom_long dx, t_atom_long dy, t_atom_long dw, t_atom_long dh,
                                           t_atom_long sx, t_atom_long sy, t_atom_long sw, t_atom_long sh,
                                           float alpha) {
    if (!dst || !src || !dst->data || !src->data) return -1;
    const bool sdouble = flags & SKETCH_COPY_SOURCE_DOUBLE, ddouble = flags & SKETCH_COPY_DEST_DOUBLE;
    const bool blend = flags & SKETCH_COPY_BLEND, constant = flags & SKETCH_COPY_CONSTANT_ALPHA;
    // Logical sizes: W x H of the source, W2 x H2 of the destination.
    const long W = sdouble ? src->width / 2 : src->width, H = sdouble ? src->height / 2 : src->height;
    // A doubled image counts each 2 x 2 block as one pixel. An odd last column or row drops out
    // (101 becomes 50), which keeps the block accesses below inside the image.
    const long W2 = ddouble ? dst->width / 2 : dst->width, H2 = ddouble ? dst->height / 2 : dst->height;

    // Clipping.
    if (dx > W2 || dy > H2) return 0;
    // A negative source origin moves to 0 without shortening the copy or shifting the destination,
    // unlike a negative destination further down.
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (sx > W || sy > H) return 0;
    if ((long long)dx + (dw > 0 ? dw : W) <= 0 || (long long)dy + (dh > 0 ? dh : H) <= 0) return 0;
    // A size of 0 or less stands for the whole source.
    long long n = sw > 0 ? sw : W, m = sh > 0 ? sh : H;
    if (n + sx <= 0 || m + sy <= 0) return 0;
    long long cx = dx, cy = dy, csx = sx, csy = sy;
    // What sticks out on the left is cut from the count and skipped in the source: dx = -10 with
    // 100 columns from 0 leaves 90 columns, read from 10 and written at 0.
    if (cx < 0) {
        n += cx;
        csx -= cx;
        cx = 0;
    }
    if (cy < 0) {
        m += cy;
        csy -= cy;
        cy = 0;
    }
    // Limited to what is left of both images beyond the starting points: with 90 columns wanted
    // from 10 of a 100 wide source and a destination 64 wide, 64 remain.
    n = std::min({n, (long long)W2 - cx, (long long)W - csx});
    m = std::min({m, (long long)H2 - cy, (long long)H - csy});
    if (cx > W2 || cy > H2 || csx > W || csy > H || cx + n <= 0 || cy + m <= 0 || csx + n <= 0) return 0;
    // Catches starts exactly on the edge: dx equal to W2 passes the earlier tests but leaves n =
    // 0.
    if (n <= 0 || m <= 0) return 0;

    // Alpha: the weight of a source pixel.
    float al = alpha > 0 ? (alpha < 1 ? alpha : 1) : 0;
    // A constant alpha is written as a byte, so it goes up to 255. Otherwise it is a factor over
    // 256, so that full alpha leaves the source's own alpha unchanged by the shift.
    const int F = constant ? (int)(al * 255) : (int)(al * 256);
    auto weight = [&](int source_alpha) {
        int a = constant ? F : (F * source_alpha) >> 8;
        // Full weight must be 256 to suit the division by 256 in put. With 255, a source byte of
        // 255 over 0 would come out as 254.
        return a == 255 ? 256 : a;
    };
    auto put = [&](unsigned char *d, const unsigned char s[4]) {
        if (blend) {
            int a = weight(s[3]);
            // Blending touches the three colour bytes only; the destination keeps its alpha.
            for (int c = 0; c < 3; c++) d[c] = (unsigned char)((a * s[c] + (256 - a) * d[c]) >> 8);
        } else if (constant) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = (unsigned char)F;
        } else {
            std::memcpy(d, s, 4);
        }
    };

    sync_memory(src);
    will_write(dst);
    // A copy within one image reads from a copy of its pixels.
    std::vector<unsigned char> own;
    const unsigned char *sbase = src->data;
    // Taken after the sync, so the copy holds the finished drawing. Without it, overlapping areas
    // would read pixels this loop has already overwritten.
    if (src == dst) {
        own.assign(src->data, src->data + (size_t)src->rowbytes * (size_t)src->height);
        sbase = own.data();
    }
    const long sfac = sdouble ? 2 : 1, dfac = ddouble ? 2 : 1;
    for (long j = 0; j < m; j++) {
        for (long l = 0; l < n; l++) {
            long srow = (long)(csy + j) * sfac, scol = (long)(csx + l) * sfac;
            const unsigned char *s = sbase + (ptrdiff_t)srow * src->rowbytes + (ptrdiff_t)scol * 4;
            unsigned char avg[4];
            const unsigned char *sp = s;
            if (sdouble) {
                const unsigned char *s2 = s + src->rowbytes;
                // The mean of the 2 x 2 block, rounded down: 10, 10, 10 and 13 give 43 >> 2 = 10.
                // Alpha is averaged as well.
                for (int c = 0; c < 4; c++) avg[c] = (unsigned char)((s[c] + s[4 + c] + s2[c] + s2[4 + c]) >> 2);
                sp = avg;
            }
            long drow = (long)(cy + j) * dfac, dcol = (long)(cx + l) * dfac;
            unsigned char *d = pixel(dst, dcol, drow);
            put(d, sp);
            // Each of the four pixels goes through put on its own, because blending depends on
            // what that pixel already holds.
            if (ddouble) {
                put(d + 4, sp);
                put(d + dst->rowbytes, sp);
                put(d + dst->rowbytes + 4, sp);
            }
        }
    }
    wrote(dst);
    return 0;
}

t_atom_long sketch_native_image_copychannel(t_sketch_native_image *dst, t_sketch_native_image *src, t_atom_long flags,
                                            t_atom_long dstchannel, t_atom_long srcchannel, float amount) {
    if (!dst || !src || !dst->data || !src->data) return -1;
    if (dstchannel < 0 || dstchannel > 3 || srcchannel < 0 || srcchannel > 3) return -1;
    // Both images are aligned at the top left and only their common area is changed.
    const long w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
    const bool invert = flags & SKETCH_COPY_INVERT, blend = flags & SKETCH_COPY_BLEND;
    // Amounts beyond 0 .. 1 would push bytes out of range.
    float am = amount > 0 ? (amount < 1 ? amount : 1) : 0;
    // The weight runs from 0 to 256 and matters only when blending: amount 0.5 gives 128, and 200
    // over 100 becomes (25600 + 12800) >> 8 = 150. Without the blend flag the byte is replaced
    // outright.
    const int mix = (int)(am * 256);
    sync_memory(src);
    will_write(dst);
    for (long y = 0; y < h; y++) {
        const unsigned char *s = src->data + (ptrdiff_t)y * src->rowbytes + srcchannel;
        unsigned char *d = pixel(dst, 0, y) + dstchannel;
        for (long x = 0; x < w; x++, s += 4, d += 4) {
            int v = invert ? 255 - *s : *s;
            *d = blend ? (unsigned char)((mix * v + (256 - mix) * *d) >> 8) : (unsigned char)v;
        }
    }
    wrote(dst);
    return 0;
}

t_atom_long sketch_native_image_adjustchannel(t_sketch_native_image *im, t_atom_long channel, float scale,
                                              float offset) {
    if (!im || !im->data || channel < 0 || channel > 3) return -1;
    // Factors far outside any useful range are held where the arithmetic
    // stays within integers.
    auto bounded = [](float v) { return std::isnan(v) ? 0.0f : std::max(-65536.0f, std::min(65536.0f, v)); };
    // Scale is held in 256ths and offset in byte steps. Scale 0.5 and offset 0.1 give 128 and 25,
    // so a byte of 200 becomes 25 + 100 = 125; clamp_byte then holds results within 0 .. 255.
    const long o = (long)(bounded(offset) * 255), s = (long)(bounded(scale) * 256);
    will_write(im);
    for (long y = 0; y < im->height; y++) {
        unsigned char *p = pixel(im, 0, y) + channel;
        for (long x = 0; x < im->width; x++, p += 4) *p = clamp_byte(o + ((s * *p) >> 8));
    }
    wrote(im);
    return 0;
}

t_atom_long sketch_native_image_channel_sym2int(t_symbol *s) {
    static t_symbol *red = nullptr, *green, *blue, *alphas;
    // The symbols are looked up on the first call only. gensym returns the same pointer for the
    // same name, so comparing pointers is enough.
    if (!red) {
        red = gensym("red");
        green = gensym("green");
        blue = gensym("blue");
        alphas = gensym("alpha");
    }
    if (s == red) return 2;
    if (s == green) return 1;
    if (s == blue) return 0;
    if (s == alphas) return 3;
    // The channel functions refuse -1, so an unknown name can be passed on to them unchecked.
    return -1;
}

t_atom_long sketch_native_image_flip(t_sketch_native_image *im, t_atom_long horizontal, t_atom_long vertical) {
    if (!im || !im->data) return -1;
    will_write(im);
    if (horizontal) {
        for (long y = 0; y < im->height; y++) {
            unsigned char *row = pixel(im, 0, y);
            // Swaps pixels from both ends towards the middle; with an odd width the centre column
            // stays where it is.
            for (long k = 0; k < im->width / 2; k++) {
                unsigned char t[4];
                std::memcpy(t, row + 4 * k, 4);
                std::memcpy(row + 4 * k, row + 4 * (im->width - 1 - k), 4);
                std::memcpy(row + 4 * (im->width - 1 - k), t, 4);
            }
        }
    }
    if (vertical) {
        // Room for the visible part of one row; the padding is not exchanged. Flipping both ways
        // turns the picture by 180 degrees.
        std::vector<unsigned char> t((size_t)im->width * 4);
        for (long i = 0; i < im->height / 2; i++) {
            unsigned char *a = pixel(im, 0, i), *b = pixel(im, 0, im->height - 1 - i);
            std::memcpy(t.data(), a, t.size());
            std::memcpy(a, b, t.size());
            std::memcpy(b, t.data(), t.size());
        }
    }
    wrote(im);
    return 0;
}

t_atom_long sketch_native_image_swapxy(t_sketch_native_image *dst, t_sketch_native_image *src) {
    if (!dst || !src || !dst->data || !src->data) return -1;
    // The source's columns become rows, so its width is matched against the destination's height.
    // A 100 x 50 source fits a 50 x 100 destination exactly; otherwise the surplus is left out.
    const long rows = std::min(src->width, dst->height), cols = std::min(src->height, dst->width);
    sync_memory(src);
    will_write(dst);
    std::vector<unsigned char> own;
    const unsigned char *sbase = src->data;
    // Within one image the transposition would read pixels it had already replaced, so it reads
    // from a copy made after the sync.
    if (src == dst) {
        own.assign(src->data, src->data + (size_t)src->rowbytes * (size_t)src->height);
        sbase = own.data();
    }
    for (long j = 0; j < rows; j++)
        for (long l = 0; l < cols; l++)
            std::memcpy(pixel(dst, l, j), sbase + (ptrdiff_t)l * src->rowbytes + (ptrdiff_t)j * 4, 4);
    wrote(dst);
    return 0;
}

} // extern "C"
