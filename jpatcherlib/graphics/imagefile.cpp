// Image files: reading PNG (libpng, which reports damaged files as
// errors), JPEG and GIF (the toolkit's readers); writing PNG (libpng, with
// the resolution in a pHYs chunk) to files and memory and JPEG to memory.  A PNG file is written to a
// temporary file in the same folder and renamed over the old one, so that a
// failed write never loses the file that was there.
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "core/files/path_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace {

// Straight (not premultiplied) RGBA or RGB rows of the image.
struct Rows {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> bytes;
    std::vector<png_bytep> pointers;
};

void image_rows(const juce::Image &image, Rows &r) {
    r.width = image.getWidth();
    r.height = image.getHeight();
    bool rgb = image.getFormat() == juce::Image::RGB;
    r.channels = rgb ? 3 : 4;
    r.bytes.resize((size_t)r.width * (size_t)r.height * (size_t)r.channels);
    juce::Image::BitmapData bd(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < r.height; y++) {
        unsigned char *out = r.bytes.data() + (size_t)y * (size_t)r.width * (size_t)r.channels;
        for (int x = 0; x < r.width; x++) {
            juce::Colour c = bd.getPixelColour(x, y);
            *out++ = c.getRed();
            *out++ = c.getGreen();
            *out++ = c.getBlue();
            if (!rgb) *out++ = c.getAlpha();
        }
    }
    r.pointers.resize((size_t)r.height);
    for (int y = 0; y < r.height; y++)
        r.pointers[(size_t)y] = r.bytes.data() + (size_t)y * (size_t)r.width * (size_t)r.channels;
}

void png_to_block(png_structp png, png_bytep data, png_size_t len) {
    static_cast<juce::MemoryBlock *>(png_get_io_ptr(png))->append(data, len);
}

void png_flush_nothing(png_structp) {}

// Only plain C data lives between setjmp and the calls that may jump.
bool encode(Rows &r, t_atom_long dpi, juce::MemoryBlock *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, png_to_block, png_flush_nothing);
    png_set_IHDR(png, info, (png_uint_32)r.width, (png_uint_32)r.height, 8,
                 r.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        png_uint_32 ppm = (png_uint_32)std::lround((double)dpi / 0.0254);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    png_write_image(png, r.pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_all(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Writes the bytes to a new temporary file beside `target` and renames it
// over the target; the target is untouched when anything fails.
bool replace_file(const char *target, const juce::MemoryBlock &bytes) {
    std::string tmpl = std::string(target) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.getData(), bytes.getSize());
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        // Keep the mode an ordinary new file would get.
        mode_t mask = umask(0);
        umask(mask);
        chmod(name.data(), 0666 & ~mask);
        ok = ::rename(name.data(), target) == 0;
    }
    if (!ok) ::unlink(name.data());
    return ok;
}

} // namespace

// ---- Reading. ----

static bool is_png(const void *data, size_t size) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

// libpng's simplified reader keeps its error handling to itself and
// answers 0 for any damaged or truncated file.
static juce::Image decode_png(const void *data, size_t size) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return {};
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    // Sizes the toolkit's images (int coordinates) cannot hold are refused.
    if (img.width == 0 || img.height == 0 || img.width > 32767 || img.height > 32767) {
        png_image_free(&img);
        return {};
    }
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&img);
        return {};
    }
    int w = (int)img.width, h = (int)img.height;
    juce::Image out(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; y++) {
        const unsigned char *in = rgba.data() + (size_t)y * (size_t)w * 4;
        for (int x = 0; x < w; x++, in += 4) bd.setPixelColour(x, y, juce::Colour(in[0], in[1], in[2], in[3]));
    }
    return out;
}

juce::Image jgraphics_decode_image(const void *data, size_t size) {
    if (!data || size == 0) return {};
    if (is_png(data, size)) return decode_png(data, size);
    return juce::ImageFileFormat::loadFrom(data, size);
}

// ---- Writing. ----

bool jgraphics_encode_png(const juce::Image &image, t_atom_long dpi, juce::MemoryBlock &out) {
    if (!image.isValid()) return false;
    Rows rows;
    image_rows(image, rows);
    return encode(rows, dpi, &out);
}

extern "C" t_zam_err jgraphics_image_surface_writepng(t_jsurface *s, const char *name, short path, t_atom_long dpi) {
    if (!s || !s->image.isValid() || !name) return -1;
    char sys[PATH_CHAR_MAX];
    if (zampath::item_sysname(path, name, sys, sizeof sys, false)) return -1;
    juce::MemoryBlock bytes;
    if (!jgraphics_encode_png(s->image, dpi, bytes)) return -1;
    return replace_file(sys, bytes) ? 0 : -1;
}

extern "C" t_zam_err jgraphics_write_image_surface_to_filedata(t_jsurface *s, t_atom_long format, void **data,
                                                               t_atom_long *size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!s || !s->image.isValid() || !data || !size) return -1;
    juce::MemoryBlock bytes;
    bool ok = false;
    if (format == JGRAPHICS_FILEFORMAT_PNG) {
        ok = jgraphics_encode_png(s->image, 0, bytes);
    } else if (format == JGRAPHICS_FILEFORMAT_JPEG) {
        juce::MemoryOutputStream mos(bytes, false); // trims the block when it goes
        ok = juce::JPEGImageFormat().writeImageToStream(s->image, mos);
    } else {
        return 0;
    }
    if (!ok || bytes.getSize() == 0) return -1;
    void *p = sysmem_newptr((t_ptr_size)bytes.getSize());
    if (!p) return -1;
    std::memcpy(p, bytes.getData(), bytes.getSize());
    *data = p;
    *size = (t_atom_long)bytes.getSize();
    return 0;
}
