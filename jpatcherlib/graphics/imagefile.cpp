// Image files: reading PNG (libpng), JPEG (libjpeg) and GIF (a reader of
// its own), each turning a damaged file into "no image"; writing PNG (libpng, with
// the resolution in a pHYs chunk) to files and memory and JPEG to memory.  A PNG file is written to a
// temporary file in the same folder and renamed over the old one, so that a
// failed write never loses the file that was there.
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "core/files/replacefile_internal.h"
#include "jpatcherlib/graphics/imageimport_internal.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <new>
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

} // namespace

// ---- Reading. ----

// libpng's simplified reader keeps its error handling to itself and
// answers 0 for any damaged or truncated file.
static juce::Image decode_png(const void *data, size_t size) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return {};
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    img.format = PNG_FORMAT_RGBA;
    if (img.width == 0 || img.height == 0 || (uint64_t)img.width * img.height > imageimport::max_pixels()) {
        png_image_free(&img);
        return {};
    }
    // Left uninitialised: a header that lies about the size costs address
    // space, not memory, when the data runs out early.
    std::unique_ptr<unsigned char[]> rgba(new (std::nothrow) unsigned char[PNG_IMAGE_SIZE(img)]);
    if (!rgba || !png_image_finish_read(&img, nullptr, rgba.get(), 0, nullptr)) {
        png_image_free(&img);
        return {};
    }
    int w = (int)img.width, h = (int)img.height;
    juce::Image out(alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; y++) {
        const unsigned char *in = rgba.get() + (size_t)y * (size_t)w * 4;
        for (int x = 0; x < w; x++, in += 4) bd.setPixelColour(x, y, juce::Colour(in[0], in[1], in[2], in[3]));
    }
    return out;
}

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpeg_fail(j_common_ptr c) { longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}
void jpeg_quiet_level(j_common_ptr, int) {}
// Warnings pass, except the end of the data before the end of the image:
// the reader would make up the missing rows.
void jpeg_warning(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(c);
}

// The error manager of a read: errors jump back, messages stay quiet, and
// `warning` takes the warnings.
jpeg_error_mgr *jpeg_errors(JpegError &err, void (*warning)(j_common_ptr, int)) {
    jpeg_error_mgr *mgr = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    err.mgr.emit_message = warning;
    return mgr;
}

// The pixels of a JPEG as RGB rows (CMYK files as Adobe writes them,
// inverted); false for any error.  Only plain C data is live across the
// jump: the buffers are malloc'd blocks held through volatile pointers.
bool jpeg_rows(const void *data, size_t size, unsigned char **out, int *w, int *h) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    unsigned char *volatile rows = nullptr;
    unsigned char *volatile line = nullptr;
    cinfo.err = jpeg_errors(err, jpeg_warning);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(rows);
        free(line);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char *>(data), (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    unsigned width = cinfo.output_width, height = cinfo.output_height, comps = (unsigned)cinfo.output_components;
    if (width == 0 || height == 0 || (uint64_t)width * height > imageimport::max_pixels() || (comps != 3 && comps != 4)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    rows = static_cast<unsigned char *>(malloc((size_t)width * height * 3));
    line = static_cast<unsigned char *>(malloc((size_t)width * comps));
    if (!rows || !line) {
        jpeg_destroy_decompress(&cinfo);
        free(rows);
        free(line);
        return false;
    }
    while (cinfo.output_scanline < height) {
        JSAMPROW row = line;
        unsigned y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        unsigned char *o = rows + (size_t)y * width * 3;
        for (unsigned x = 0; x < width; x++, o += 3) {
            const unsigned char *p = line + (size_t)x * comps;
            if (comps == 4) {
                unsigned k = p[3];
                o[0] = (unsigned char)(p[0] * k / 255);
                o[1] = (unsigned char)(p[1] * k / 255);
                o[2] = (unsigned char)(p[2] * k / 255);
            } else {
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(line);
    *out = rows;
    *w = (int)width;
    *h = (int)height;
    return true;
}

} // namespace

// The size of a JPEG from its header, through the library's own header
// reader, and the fewest bytes that can hold it (see imageheader.cpp).
namespace {

struct Source {
    jpeg_source_mgr pub;
    imageimport::Bytes *bytes;
    uint64_t at;
    unsigned char buf[4096];
};

void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr c) {
    auto *s = reinterpret_cast<Source *>(c->src);
    static const unsigned char eoi[2] = {0xff, 0xd9};
    const uint64_t left = s->at < s->bytes->size() ? s->bytes->size() - s->at : 0;
    const size_t n = (size_t)std::min<uint64_t>(left, sizeof s->buf);
    if (n == 0 || !s->bytes->read(s->at, s->buf, n)) {
        s->pub.next_input_byte = eoi; // the end of the file ends the image
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    s->at += n;
    s->pub.next_input_byte = s->buf;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void source_skip(j_decompress_ptr c, long n) {
    auto *s = reinterpret_cast<Source *>(c->src);
    if (n <= 0) return;
    if ((size_t)n <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= (size_t)n;
        return;
    }
    s->at += (uint64_t)n - s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
}

} // namespace

// Only plain C data lives between setjmp and the calls that may jump.
bool imageimport::jpeg_header(Bytes &b, Header &h) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    Source src;
    cinfo.err = jpeg_errors(err, jpeg_quiet_level);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    std::memset(&src.pub, 0, sizeof src.pub);
    src.pub.init_source = source_init;
    src.pub.fill_input_buffer = source_fill;
    src.pub.skip_input_data = source_skip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = source_term;
    src.bytes = &b;
    src.at = 0;
    cinfo.src = &src.pub;
    jpeg_read_header(&cinfo, TRUE);
    h.width = cinfo.image_width;
    h.height = cinfo.image_height;
    // The blocks of the least sampled component.
    double blocks = -1;
    for (int i = 0; i < cinfo.num_components; i++) {
        const jpeg_component_info &k = cinfo.comp_info[i];
        const double w = std::ceil((double)h.width * k.h_samp_factor / cinfo.max_h_samp_factor);
        const double v = std::ceil((double)h.height * k.v_samp_factor / cinfo.max_v_samp_factor);
        const double n = std::ceil(w / 8) * std::ceil(v / 8);
        if (blocks < 0 || n < blocks) blocks = n;
    }
    if (blocks < 0 || cinfo.arith_code) h.least_bytes = 0;
    else if (cinfo.progressive_mode) h.least_bytes = blocks * 15 / 32767 / 8;
    else h.least_bytes = blocks * 2 / 8;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

namespace {

juce::Image decode_jpeg(const void *data, size_t size) {
    unsigned char *rows = nullptr;
    int w = 0, h = 0;
    if (!jpeg_rows(data, size, &rows, &w, &h)) return {};
    juce::Image out(juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
        const unsigned char *p = rows;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++, p += 3) bd.setPixelColour(x, y, juce::Colour(p[0], p[1], p[2]));
    }
    free(rows);
    return out;
}


// The first image of a GIF file.  The toolkit's GIF reader trusts the
// file's sizes and colour indices and writes past its image for damaged
// files; this one checks every index, every code and every length.
class GifReader {
public:
    GifReader(const unsigned char *data, size_t size) : m_p(data), m_end(data + size) {}

    juce::Image read() {
        if (!take(6) || (std::memcmp(m_p - 6, "GIF87a", 6) != 0 && std::memcmp(m_p - 6, "GIF89a", 6) != 0)) return {};
        if (!take(7)) return {};
        const unsigned char *screen = m_p - 7;
        if (screen[4] & 0x80 && !palette(screen[4] & 7, m_global)) return {};
        int transparent = -1;
        for (;;) {
            if (!take(1)) return {};
            unsigned char kind = m_p[-1];
            if (kind == 0x21) { // extension
                if (!take(1)) return {};
                unsigned char label = m_p[-1];
                std::vector<unsigned char> body;
                if (!blocks(body)) return {};
                if (label == 0xf9 && body.size() >= 4) transparent = (body[0] & 1) ? body[3] : -1;
            } else if (kind == 0x2c) { // image
                return image(transparent);
            } else {
                return {}; // the trailer before any image, or garbage
            }
        }
    }

private:
    const unsigned char *m_p, *m_end;
    std::vector<juce::Colour> m_global;

    bool take(size_t n) {
        if ((size_t)(m_end - m_p) < n) return false;
        m_p += n;
        return true;
    }

    bool palette(int bits, std::vector<juce::Colour> &out) {
        size_t n = (size_t)2 << bits;
        if (!take(3 * n)) return false;
        const unsigned char *c = m_p - 3 * n;
        out.clear();
        for (size_t i = 0; i < n; i++) out.push_back(juce::Colour(c[3 * i], c[3 * i + 1], c[3 * i + 2]));
        return true;
    }

    // Data sub-blocks up to the empty one.
    bool blocks(std::vector<unsigned char> &out) {
        for (;;) {
            if (!take(1)) return false;
            size_t n = m_p[-1];
            if (n == 0) return true;
            if (!take(n)) return false;
            out.insert(out.end(), m_p - n, m_p);
        }
    }

    juce::Image image(int transparent) {
        if (!take(9)) return {};
        const unsigned char *d = m_p - 9;
        int w = d[4] | d[5] << 8, h = d[6] | d[7] << 8;
        bool interlaced = (d[8] & 0x40) != 0;
        std::vector<juce::Colour> local;
        if (d[8] & 0x80 && !palette(d[8] & 7, local)) return {};
        const std::vector<juce::Colour> &pal = (d[8] & 0x80) ? local : m_global;
        if (w < 1 || h < 1 || (uint64_t)w * (uint64_t)h > imageimport::max_pixels() || !take(1)) return {};
        int min = m_p[-1];
        if (min < 1 || min > 8) return {};
        std::vector<unsigned char> lzw;
        blocks(lzw); // a truncated file keeps the pixels it has
        std::vector<unsigned char> idx;
        decode(lzw, min, (size_t)w * (size_t)h, idx);

        juce::Image out(transparent >= 0 ? juce::Image::ARGB : juce::Image::RGB, w, h, true,
                        juce::SoftwareImageType());
        juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
        for (size_t n = 0; n < idx.size(); n++) {
            int row = (int)(n / (size_t)w), x = (int)(n % (size_t)w);
            int y = interlaced ? interlaced_row(row, h) : row;
            int i = idx[n];
            if (i == transparent || (size_t)i >= pal.size()) continue; // stays clear
            bd.setPixelColour(x, y, pal[(size_t)i]);
        }
        return out;
    }

    // Row n of the file's order in an interlaced image of h rows.
    static int interlaced_row(int n, int h) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; pass++) {
            int rows = (h - start[pass] + step[pass] - 1) / step[pass];
            if (rows < 0) rows = 0;
            if (n < rows) return start[pass] + n * step[pass];
            n -= rows;
        }
        return h - 1;
    }

    // Variable-length LZW codes into at most `limit` colour indices; stops
    // at the end code, at the end of the data or at the first bad code.
    static void decode(const std::vector<unsigned char> &in, int min, size_t limit, std::vector<unsigned char> &out) {
        const int clear = 1 << min, eoi = clear + 1;
        std::vector<unsigned short> prefix(4096);
        std::vector<unsigned char> suffix(4096), stack(4097);
        int size = min + 1, next = eoi + 1, prev = -1, first = 0;
        size_t bitpos = 0, total = in.size() * 8;
        out.reserve(std::min(limit, (size_t)1 << 20));
        while (out.size() < limit && bitpos + (size_t)size <= total) {
            int code = 0;
            for (int b = 0; b < size; b++, bitpos++) code |= ((in[bitpos >> 3] >> (bitpos & 7)) & 1) << b;
            if (code == clear) {
                size = min + 1;
                next = eoi + 1;
                prev = -1;
                continue;
            }
            if (code == eoi) return;
            if (prev < 0) {
                if (code >= clear) return;
                out.push_back((unsigned char)code);
                prev = first = code;
                continue;
            }
            if (code > next) return;
            int in_code = code, sp = 0;
            if (code == next) {
                stack[(size_t)sp++] = (unsigned char)first;
                code = prev;
            }
            while (code > eoi && sp < 4096) {
                stack[(size_t)sp++] = suffix[(size_t)code];
                code = prefix[(size_t)code];
            }
            if (code >= clear) return;
            first = code;
            stack[(size_t)sp++] = (unsigned char)code;
            while (sp > 0 && out.size() < limit) out.push_back(stack[(size_t)--sp]);
            if (next < 4096) {
                prefix[(size_t)next] = (unsigned short)prev;
                suffix[(size_t)next] = (unsigned char)first;
                if (++next == (1 << size) && size < 12) size++;
            }
            prev = in_code;
        }
    }
};
} // namespace

juce::Image jgraphics_decode_image(const void *data, size_t size) {
    if (!data || size == 0) return {};
    const unsigned char *b = static_cast<const unsigned char *>(data);
    // The toolkit's own readers do not survive damaged files, so every
    // format goes to a reader here; none makes room for more pixels than
    // the limit, or than the file can hold.
    if (!imageimport::admitted(data, size)) return {};
    if (size >= 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return decode_png(data, size);
    if (size >= 2 && b[0] == 0xff && b[1] == 0xd8) return decode_jpeg(data, size);
    if (size >= 6 && std::memcmp(b, "GIF8", 4) == 0) {
        return GifReader(b, size).read();
    }
    return {};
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
    juce::MemoryBlock bytes;
    if (!jgraphics_encode_png(s->image, dpi, bytes)) return -1;
    return zam_replacefile(name, path, static_cast<const char *>(bytes.getData()), bytes.getSize()) == 0 ? 0 : -1;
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
