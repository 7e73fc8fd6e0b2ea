// Surfaces: image surfaces made empty, from files, file data, client
// memory and bundle resources, shared by file name; pixel access, locking,
// scrolling and clearing; drawing images into a context.
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "core/files/path_internal.h"
#include "zam/zam_qtimage.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <unordered_map>

// ---- Images over client memory. ----

namespace {

// An image whose pixels live in the client's memory: never copied, never
// freed here; the client's free function runs when the image goes.
class ExternalDataImage : public juce::ImagePixelData {
public:
    // The stride is the client's byte distance between rows and may be larger than a row of
    // pixels; the pixel stride follows from the format, 4 bytes for ARGB, 3 for RGB, 1 for a
    // single channel.
    ExternalDataImage(unsigned char *data, juce::Image::PixelFormat format, int w, int h, int stride,
                      t_jsurface_freefn freefn, void *freearg)
        : juce::ImagePixelData(format, w, h), m_data(data), m_stride(stride),
          m_pixel_stride(format == juce::Image::ARGB ? 4 : (format == juce::Image::RGB ? 3 : 1)), m_free(freefn),
          m_arg(freearg) {}

    ~ExternalDataImage() override {
        m_data = nullptr;
        // The free function receives only its own argument, not the pixel pointer, so that
        // argument must hold what is needed to release the memory. It runs once the last
        // juce::Image sharing these pixels has let go.
        if (m_free) m_free(m_arg);
    }

    // Drawing goes straight into the client's memory. The change message is sent first because the
    // renderer is about to alter pixels, and the juce::Image handed to it holds a reference that
    // keeps this object alive while the context exists.
    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(*this));
    }

    void initialiseBitmapData(juce::Image::BitmapData &bd, int x, int y,
                              juce::Image::BitmapData::ReadWriteMode mode) override {
        // Byte position of pixel (x, y): with ARGB and a stride of 1024, pixel (10, 2) lies at 10
        // * 4 + 2 * 1024 = 2088. The size set below is what remains from there to the end of the
        // last row.
        size_t offset = (size_t)x * (size_t)m_pixel_stride + (size_t)y * (size_t)m_stride;
        bd.data = m_data + offset;
        bd.size = (size_t)height * (size_t)m_stride - offset;
        bd.pixelFormat = pixelFormat;
        bd.lineStride = m_stride;
        bd.pixelStride = m_pixel_stride;
        // Asking for write access counts as a change, so anything cached from the old pixels is
        // told here; plain reads stay silent.
        if (mode != juce::Image::BitmapData::readOnly) sendDataChangeMessage();
    }

    // Makes an independent copy in ordinary image memory. The client's free function stays with
    // this object, so the copy may outlive the client's buffer.
    juce::ImagePixelData::Ptr clone() override {
        juce::Image copy(pixelFormat, width, height, false, juce::SoftwareImageType());
        juce::Image::BitmapData dst(copy, juce::Image::BitmapData::writeOnly);
        size_t row = (size_t)width * (size_t)m_pixel_stride;
        // Rows are copied one by one because the two images can have different strides; only the
        // pixel bytes are taken, not the padding behind them. This fills the whole copy, which is
        // why it was created without clearing.
        for (int y = 0; y < height; y++) std::memcpy(dst.getLinePointer(y), m_data + (size_t)y * (size_t)m_stride, row);
        return copy.getPixelData();
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    unsigned char *m_data;
    // Both in bytes.
    int m_stride, m_pixel_stride;
    // May be null, in which case the client releases the memory by its own means.
    t_jsurface_freefn m_free;
    void *m_arg;
};

// Formats other than ARGB32 and RGB24 end up as one byte per pixel.
juce::Image::PixelFormat juce_format(t_jgraphics_format f) {
    return f == JGRAPHICS_FORMAT_ARGB32 ? juce::Image::ARGB
                                        : (f == JGRAPHICS_FORMAT_RGB24 ? juce::Image::RGB : juce::Image::SingleChannel);
}

// The shared-surface table: listed while the surface exists, no reference.
std::unordered_map<t_symbol *, t_jsurface *> *s_shared_surfaces;

} // namespace

// ---- Creation and lifetime. ----

t_jsurface *jsurface_new_image(juce::Image::PixelFormat format, int width, int height) {
    auto *s = new _jsurface;
    // Sizes below 1 become 1, so the image is valid even for an empty request; its pixels start
    // out cleared.
    s->image = juce::Image(format, std::max(1, width), std::max(1, height), true, juce::SoftwareImageType());
    return s;
}

// The drawing context is made on first use and kept for later calls, so its state carries over
// between them. The result is null when there is neither a context nor a valid image.
juce::Graphics *jsurface_graphics(t_jsurface *s) {
    if (!s->graphics && s->image.isValid()) {
        s->graphics = new juce::Graphics(s->image);
        // Tells jgraphics_surface_destroy that the surface must delete this context; one set from
        // elsewhere is left to its owner.
        s->owns_graphics = 1;
    }
    return s->graphics;
}

extern "C" t_jsurface *jgraphics_image_surface_create(t_jgraphics_format format, t_atom_long width,
                                                      t_atom_long height) {
    return jsurface_new_image(juce_format(format), (int)std::max<t_atom_long>(1, width),
                              (int)std::max<t_atom_long>(1, height));
}

// The surface shares the pixels of the given image, since a juce::Image is a counted handle:
// drawing into the surface also changes what other holders of the image see.
t_jsurface *jgraphics_image_surface_create_from_juce_image(const juce::Image &image) {
    if (!image.isValid()) return nullptr;
    auto *s = new _jsurface;
    s->image = image;
    return s;
}

extern "C" t_jsurface *jgraphics_surface_reference(t_jsurface *s) { return jgraphics_retain(s); }

extern "C" void jgraphics_surface_destroy(t_jsurface *s) {
    // Only the release of the last reference goes on to tear the surface down.
    if (!s || --s->refcount > 0) return;
    // The context goes before the image because it draws into that image's pixels.
    if (s->owns_graphics) delete s->graphics;
    s->graphics = nullptr;
    s->image = juce::Image(); // a client's image calls its free function here
    if (s->name && s_shared_surfaces) {
        auto it = s_shared_surfaces->find(s->name);
        // The entry is removed only if it still points at this surface, so that another surface
        // listed under the same name stays shared. Without this step the table would keep a
        // dangling pointer, as it holds no reference.
        if (it != s_shared_surfaces->end() && it->second == s) s_shared_surfaces->erase(it);
    }
    delete s;
}

// Wraps client memory without copying it, so the memory must stay valid until the free function is
// called. On a null result the free function has not run and the caller still owns the memory.
extern "C" t_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, t_jgraphics_format format,
                                                               t_atom_long width, t_atom_long height,
                                                               t_atom_long stride, t_jsurface_freefn freefn,
                                                               void *freearg) {
    auto jf = juce_format(format);
    int ps = jf == juce::Image::ARGB ? 4 : (jf == juce::Image::RGB ? 3 : 1);
    // A row must fit into the stride: 100 RGB pixels need at least 300 bytes. Negative strides,
    // for images stored bottom up, are refused by the same test.
    if (!data || width < 1 || height < 1 || stride < width * ps) return nullptr;
    auto *s = new _jsurface;
    s->image = juce::Image(juce::ImagePixelData::Ptr(
        new ExternalDataImage(data, jf, (int)width, (int)height, (int)stride, freefn, freearg)));
    return s;
}

// Takes ARGB data whose colours are not yet multiplied by alpha and converts it in place, so the
// client's own buffer is changed. Data in other formats passes through untouched.
t_jsurface *jgraphics_image_surface_create_for_data_premult(unsigned char *data, t_jgraphics_format format,
                                                             t_atom_long width, t_atom_long height, t_atom_long stride,
                                                             t_jsurface_freefn freefn, void *freearg) {
    // The same limits as in jgraphics_image_surface_create_for_data, tested before writing, so
    // that a buffer about to be refused is not altered.
    if (data && format == JGRAPHICS_FORMAT_ARGB32 && width > 0 && height > 0 && stride >= width * 4) {
        for (t_atom_long y = 0; y < height; y++) {
            unsigned char *p = data + y * stride;
            for (t_atom_long x = 0; x < width; x++, p += 4) {
                unsigned a = p[3];
                // Opaque pixels are skipped for exactness as well as speed: the shift below would
                // turn 255 into 254.
                if (a == 255) continue;
                // Colour 200 at alpha 128 gives (200 * 128 + 127) >> 8 = 100. The result cannot
                // exceed alpha, as premultiplied pixels require, and fully transparent pixels
                // become zero.
                for (int c = 0; c < 3; c++) p[c] = a ? (unsigned char)((p[c] * a + 127) >> 8) : 0;
            }
        }
    }
    return jgraphics_image_surface_create_for_data(data, format, width, height, stride, freefn, freearg);
}

// An image read from a file as ARGB (images without alpha at full opacity).
static t_jsurface *surface_from_loaded(juce::Image img) {
    if (!img.isValid()) return nullptr;
    if (img.getFormat() != juce::Image::ARGB) img = img.convertedToFormat(juce::Image::ARGB);
    return jgraphics_image_surface_create_from_juce_image(img);
}

// Matches the surface's free function type, so that a native image can be released together with
// the surface that uses its pixels.
static void free_world(void *world) { sketch_native_image_free(static_cast<t_sketch_native_image *>(world)); }

// Loads through qtimage_open and lets the surface use the native image's pixels directly. The
// native image therefore belongs to the surface on success and is freed by free_world.
t_jsurface *jgraphics_image_surface_create_from_qtfile(const char *name, short path) {
    t_qti_extra *e = qti_extra_new();
    if (!e) return nullptr;
    // Blue, green, red, alpha in memory is the order the premultiplying step relies on, as it
    // takes the fourth byte for alpha.
    qti_extra_pixelformat_set(e, QTI_PIXELFORMAT_BGRA);
    t_sketch_native_image *world = nullptr;
    t_zam_err err = qtimage_open(name, path, &world, e);
    qti_extra_free(e);
    if (err || !world) {
        sketch_native_image_free(world);
        return nullptr;
    }
    t_jsurface *s = jgraphics_image_surface_create_for_data_premult(
        sketch_native_image_getdata(world), JGRAPHICS_FORMAT_ARGB32, sketch_native_image_getwidth(world),
        sketch_native_image_getheight(world), sketch_native_image_getrowstride(world), free_world, world);
    // A refused image never reached a surface, so its free function will not run and it has to be
    // released here.
    if (!s) sketch_native_image_free(world);
    return s;
}

// Tries the image decoder on the file's bytes first and falls back to
// jgraphics_image_surface_create_from_qtfile if reading or decoding fails. The caller owns the
// reference returned.
extern "C" t_jsurface *jgraphics_image_surface_create_from_file(const char *filename, short path) {
    if (!filename) return nullptr;
    char name[PATH_CHAR_MAX];
    strncpy_zero(name, filename, sizeof name);
    short p = path;
    bool temp = false;
    if (p > 0) { // a file inside an open collective
        char tempname[PATH_CHAR_MAX];
        short temppath = 0;
        if (path_copytotempfile(p, name, &temppath, tempname)) {
            post("jgraphics_image_surface_create_from_file: unable to write temp file");
            return nullptr;
        }
        // From here on, name and path refer to the temporary copy, so both loaders and the final
        // deletion work on the same file.
        strncpy_zero(name, tempname, sizeof name);
        p = temppath;
        temp = true;
    }
    char sys[PATH_CHAR_MAX];
    t_jsurface *s = nullptr;
    if (zampath::item_sysname(p, name, sys, sizeof sys, false)) {
        error("jgraphics_image_surface_create_from_file: can't get pathname");
    } else {
        juce::MemoryBlock bytes;
        if (juce::File(juce::String::fromUTF8(sys)).loadFileAsData(bytes))
            s = surface_from_loaded(jgraphics_decode_image(bytes.getData(), bytes.getSize()));
        if (!s) s = jgraphics_image_surface_create_from_qtfile(name, p);
    }
    // Deleted only after both loaders have had their turn, and also when neither could read it.
    if (temp) path_deletefile(name, p);
    return s;
}

// Gives callers asking for the same name and path one common surface. Each call that succeeds,
// whether it loads or finds the surface, must be matched by one jgraphics_surface_destroy.
extern "C" t_jsurface *jgraphics_image_surface_create_referenced(const char *filename, short path) {
    if (!filename) return nullptr;
    char key[PATH_CHAR_MAX + 16];
    // The path number is part of the key: "logo.png" in path 3 becomes "logo.png_3", separate from
    // a file of that name in another folder. The extra 16 bytes leave room for the underscore, the
    // number and the terminator.
    snprintf(key, sizeof key, "%s_%d", filename, (int)(short)path);
    t_symbol *k = gensym(key);
    if (!s_shared_surfaces) {
        s_shared_surfaces = new std::unordered_map<t_symbol *, t_jsurface *>;
        jgraphics_release_at_shutdown();
    }
    auto it = s_shared_surfaces->find(k);
    if (it != s_shared_surfaces->end()) return jgraphics_surface_reference(it->second);
    t_jsurface *s = jgraphics_image_surface_create_from_file(filename, path);
    // A failed load is not remembered, so a later call tries the file again.
    if (s) {
        // The name is what lets jgraphics_surface_destroy find and remove the table entry.
        s->name = k;
        (*s_shared_surfaces)[k] = s;
    }
    return s;
}

// Drops the table but not the surfaces, which still belong to those holding references. The
// pointer is reset because such surfaces may be destroyed later, and they look for the table then.
void jgraphics_free_shared_surfaces(void) {
    delete s_shared_surfaces;
    s_shared_surfaces = nullptr;
}

// Unlike loading from a file, this keeps the pixel format the decoder chose and does not convert
// to ARGB.
extern "C" t_jsurface *jgraphics_image_surface_create_from_filedata(const void *data, t_ptr_size count) {
    if (!data || count == 0) return nullptr;
    return jgraphics_image_surface_create_from_juce_image(jgraphics_decode_image(data, (size_t)count));
}

// ---- Bundle resources. ----

// The file of a resource: "Contents/Resources/<name>.<type>" (or without
// the type) inside the bundle folder.  Names holding a separator or ".."
// are refused, so a resource name cannot reach outside the bundle.
static bool resource_file(const char *bundle, const char *name, const char *type, std::string &out) {
    if (!name || !*name || strchr(name, '/') || strstr(name, "..")) return false;
    if (type && (strchr(type, '/') || strstr(type, ".."))) return false;
    out = std::string((const char *)bundle) + "/Contents/Resources/" + name;
    if (type && *type) out += std::string(".") + type;
    struct stat st;
    // A folder of the same name does not count as the resource; it has to be a regular file.
    return stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns 0 whether or not the resource is found, and writes the outputs only on success. Callers
// must therefore preset data and size and judge by them afterwards.
extern "C" t_zam_err jgraphics_get_resource_data(const void *bundle, const char *name, t_atom_long ntypes,
                                                 t_atom *types, void **data, t_ptr_size *size) {
    if (!bundle || !data || !size) return 0;
    std::string file;
    bool found = false;
    // The types are tried in the order given and the first existing file wins, then the bare name:
    // "icon" with png and jpg looks for icon.png, icon.jpg and icon.
    for (t_atom_long i = 0; i < ntypes && types && !found; i++) {
        t_symbol *t = atom_getsym(types + i);
        found = t && resource_file((const char *)bundle, name, t->s_name, file);
    }
    if (!found) found = resource_file((const char *)bundle, name, nullptr, file);
    if (!found) return 0;
    juce::MemoryBlock mb;
    if (!juce::File(juce::String::fromUTF8(file.c_str())).loadFileAsData(mb)) return 0;
    // The caller takes over this block and frees it with sysmem_freeptr.
    void *p = sysmem_newptr((t_ptr_size)mb.getSize());
    // A null block is a failure only if there were bytes to hold; an empty file succeeds with size
    // 0.
    if (!p && mb.getSize()) return 0;
    if (mb.getSize()) std::memcpy(p, mb.getData(), mb.getSize());
    *data = p;
    *size = (t_ptr_size)mb.getSize();
    return 0;
}

extern "C" t_jsurface *jgraphics_image_surface_create_from_resource(const void *bundle, const char *name) {
    t_atom types[2];
    atom_setsym(types + 0, gensym("png"));
    atom_setsym(types + 1, gensym("jpg"));
    void *data = nullptr;
    t_ptr_size size = 0;
    jgraphics_get_resource_data(bundle, name, 2, types, &data, &size);
    t_jsurface *s = size ? jgraphics_image_surface_create_from_filedata(data, size) : nullptr;
    // Tested separately from the size, since an empty resource may still have come with a block.
    if (data) sysmem_freeptr(data);
    return s;
}

// ---- Queries and pixels. ----

extern "C" t_atom_long jgraphics_image_surface_get_width(t_jsurface *s) {
    return s && s->image.isValid() ? s->image.getWidth() : 0;
}

extern "C" t_atom_long jgraphics_image_surface_get_height(t_jsurface *s) {
    return s && s->image.isValid() ? s->image.getHeight() : 0;
}

static bool inside(t_jsurface *s, t_atom_long x, t_atom_long y) {
    return s && s->image.isValid() && x >= 0 && y >= 0 && x < s->image.getWidth() && y < s->image.getHeight();
}

extern "C" void jgraphics_image_surface_get_pixel(t_jsurface *s, t_atom_long x, t_atom_long y, t_jrgba *color) {
    if (!color) return;
    // Positions outside the image, or a missing surface, read as transparent black, so callers may
    // probe beyond the edges.
    if (!inside(s, x, y)) {
        *color = t_jrgba{0, 0, 0, 0};
        return;
    }
    *color = jrgba_from_juce_color(s->image.getPixelAt((int)x, (int)y));
}

extern "C" void jgraphics_image_surface_set_pixel(t_jsurface *s, t_atom_long x, t_atom_long y, t_jrgba color) {
    if (!inside(s, x, y)) return;
    s->image.setPixelAt((int)x, (int)y, juce_color_from_jrgba(&color));
}

// Common part of both locking functions: returns the address of pixel (x, y) and the byte steps to
// the next row and pixel. Callers have to use these strides, since rows may be padded and pixels
// are 4, 3 or 1 bytes wide.
static unsigned char *lock(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long w, t_atom_long h,
                           t_atom_long *linestride, t_atom_long *pixelstride, juce::Image::BitmapData::ReadWriteMode m) {
    if (!s || !s->image.isValid()) return nullptr;
    // The area is not clipped but must lie wholly inside: in an image 100 wide, x = 90 with w = 10
    // is accepted and w = 11 gives null. A width or height of 0 is allowed and treated as 1 below.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > s->image.getWidth() || y + h > s->image.getHeight() ||
        x >= s->image.getWidth() || y >= s->image.getHeight())
        return nullptr;
    juce::Image::BitmapData bd(s->image, (int)x, (int)y, (int)std::max<t_atom_long>(1, w),
                               (int)std::max<t_atom_long>(1, h), m);
    if (linestride) *linestride = bd.lineStride;
    if (pixelstride) *pixelstride = bd.pixelStride;
    return bd.data; // the image's own memory: valid while the image lives
}

extern "C" unsigned char *jgraphics_image_surface_lockpixels(t_jsurface *s, t_atom_long x, t_atom_long y,
                                                             t_atom_long w, t_atom_long h, t_atom_long *linestride,
                                                             t_atom_long *pixelstride) {
    return lock(s, x, y, w, h, linestride, pixelstride, juce::Image::BitmapData::readWrite);
}

// Locking leaves nothing held, so there is nothing to undo.
extern "C" void jgraphics_image_surface_unlockpixels(t_jsurface *, unsigned char *) {}

extern "C" const unsigned char *jgraphics_image_surface_lockpixels_readonly(t_jsurface *s, t_atom_long x, t_atom_long y,
                                                                            t_atom_long w, t_atom_long h,
                                                                            t_atom_long *linestride,
                                                                            t_atom_long *pixelstride) {
    return lock(s, x, y, w, h, linestride, pixelstride, juce::Image::BitmapData::readOnly);
}

extern "C" void jgraphics_image_surface_unlockpixels_readonly(t_jsurface *, const unsigned char *) {}

// Moves the rectangle by (dx, dy) within the image. If area is given, it receives a new path,
// owned by the caller, covering the part of the old rectangle that the moved one leaves uncovered.
extern "C" void jgraphics_image_surface_scroll(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long w,
                                               t_atom_long h, t_atom_long dx, t_atom_long dy, t_jpath **area) {
    if (!s || !s->image.isValid()) return;
    if (area) {
        juce::RectangleList<int> region(juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h));
        // For a 100 by 50 rectangle at (0, 0) moved down by 10, the target covers rows 10 to 59,
        // so rows 0 to 9 remain as the region to redraw.
        region.subtract(juce::Rectangle<int>((int)(x + dx), (int)(y + dy), (int)w, (int)h));
        auto *p = new _jpath;
        p->path = region.toPath();
        *area = p;
    }
    // The destination comes first, then the source. The uncovered pixels keep their old content;
    // repainting them is up to the caller.
    s->image.moveImageSection((int)(x + dx), (int)(y + dy), (int)x, (int)y, (int)w, (int)h);
}

extern "C" void jgraphics_image_surface_clear(t_jsurface *s, t_atom_long x, t_atom_long y, t_atom_long w,
                                              t_atom_long h) {
    if (!s || !s->image.isValid()) return;
    // Replaces the pixels instead of blending, as drawing a transparent colour over them would
    // change nothing.
    s->image.clear(juce::Rectangle<int>((int)x, (int)y, (int)w, (int)h), juce::Colours::transparentBlack);
}

extern "C" void jgraphics_surface_set_device_offset(t_jsurface *s, double x, double y) {
    if (!s) return;
    double ox = s->device_offset_x, oy = s->device_offset_y;
    s->device_offset_x = x;
    s->device_offset_y = y;
    // setOrigin moves relative to the current origin, so only the difference is passed: going from
    // offset 10 to 15 shifts by 5.
    if (s->graphics) s->graphics->setOrigin((int)(x - ox), (int)(y - oy));
}

extern "C" void jgraphics_surface_get_device_offset(t_jsurface *s, double *x, double *y) {
    if (!s) return;
    if (x) *x = s->device_offset_x;
    if (y) *y = s->device_offset_y;
}

// ---- Drawing images. ----

extern "C" void jgraphics_image_surface_draw(t_jgraphics *g, t_jsurface *s, t_rect src, t_rect dst) {
    // Only two opposite corners of the target are transformed, so scaling and moving take effect
    // but the image itself is not rotated. With a scale of 2, a 20 by 20 target at (10, 10)
    // becomes 40 by 40 at (20, 20).
    auto t = jgraphics_get_user_to_screen_transform(g);
    if (!s || !s->image.isValid()) return;
    auto p1 = juce::Point<float>((float)dst.x, (float)dst.y).transformedBy(t);
    auto p2 = juce::Point<float>((float)(dst.x + dst.width), (float)(dst.y + dst.height)).transformedBy(t);
    int sx = juce::roundToIntAccurate(src.x), sy = juce::roundToIntAccurate(src.y);
    int sw = juce::roundToIntAccurate(src.width), sh = juce::roundToIntAccurate(src.height);
    int dx = juce::roundToIntAccurate(p1.x), dy = juce::roundToIntAccurate(p1.y);
    int dw = juce::roundToIntAccurate((double)p2.x - p1.x), dh = juce::roundToIntAccurate((double)p2.y - p1.y);
    // Empty areas draw nothing (and would give a scale of infinity).
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    auto &gr = jgraphics_juce(g);
    // The image is drawn with the opacity of the current colour, so this makes the context's alpha
    // apply. The final false below keeps the image's own colours instead of using it as a mask.
    gr.setColour(g->state->color);
    gr.drawImage(s->image, dx, dy, dw, dh, sx, sy, sw, sh, false);
}

// Draws the whole image at its own size with its corner at the transformed user origin. Scaling
// affects only where that origin lands, and the position is cut to whole pixels: 10.7 becomes 10.
extern "C" void jgraphics_image_surface_draw_fast(t_jgraphics *g, t_jsurface *s) {
    if (!s || !s->image.isValid()) return;
    auto p = juce::Point<float>(0, 0).transformedBy(jgraphics_get_user_to_screen_transform(g));
    auto &gr = jgraphics_juce(g);
    gr.setColour(g->state->color);
    gr.drawImageAt(s->image, (int)p.x, (int)p.y, false);
}

// ---- Image file types. ----

static t_uint32 s_filetypes[34] = {
    ZAM_FOURCC('M', 'o', 'o', 'V'), ZAM_FOURCC('s', 'o', 'o', 'V'), ZAM_FOURCC('T', 'V', 'e', 'x'),
    ZAM_FOURCC('M', 'P', 'G', ' '), ZAM_FOURCC('M', 'P', 'E', 'G'), ZAM_FOURCC('V', 'f', 'W', ' '),
    ZAM_FOURCC('d', 'v', 'c', '!'), ZAM_FOURCC('F', 'L', 'I', ' '), ZAM_FOURCC('G', 'I', 'F', 'f'),
    ZAM_FOURCC('B', 'I', 'N', 'A'), ZAM_FOURCC('q', 'm', 'e', 'd'), ZAM_FOURCC('C', 'a', 'c', 'h'),
    ZAM_FOURCC('S', 'W', 'F', 'L'), ZAM_FOURCC('R', 'T', 'S', 'P'), ZAM_FOURCC('S', 'D', 'P', ' '),
    ZAM_FOURCC('S', 'w', 'a', 'T'), ZAM_FOURCC('.', 'S', 'M', 'I'), ZAM_FOURCC('J', 'P', 'E', 'G'),
    ZAM_FOURCC('3', 'D', 'M', 'F'), ZAM_FOURCC('M', 'P', 'G', 'v'), ZAM_FOURCC('M', 'P', 'G', 'x'),
    ZAM_FOURCC('B', 'M', 'P', ' '), ZAM_FOURCC('8', 'B', 'P', 'S'), ZAM_FOURCC('P', 'N', 'G', 'f'),
    ZAM_FOURCC('P', 'N', 'G', ' '), ZAM_FOURCC('q', 'd', 'g', 'x'), ZAM_FOURCC('q', 't', 'i', 'f'),
    ZAM_FOURCC('S', 'G', 'I', ' '), ZAM_FOURCC('T', 'P', 'I', 'C'), ZAM_FOURCC('T', 'I', 'F', 'F'),
    ZAM_FOURCC('F', 'L', 'I', ' '), ZAM_FOURCC('P', 'I', 'C', 'S'), ZAM_FOURCC('P', 'I', 'C', 'T'),
    ZAM_FOURCC('s', 'v', 'g', ' '),
};

extern "C" void jgraphics_getfiletypes(void *, t_atom_long *count, t_uint32 **types, char *alloc) {
    // Has to agree with the length of s_filetypes, because callers learn the table's extent only
    // from here.
    if (count) *count = 34;
    if (types) *types = s_filetypes;
    // Zero because the table is static storage and not a block allocated for the caller, who must
    // not free it.
    if (alloc) *alloc = 0;
}
