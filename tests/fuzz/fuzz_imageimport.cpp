// Fuzz target of image import by file name: the input's first ten bytes
// choose the file's suffix, the scale mode, the pixel format and the import
// rectangle (four 16-bit numbers: top, left, bottom, right), the rest is the
// file, of any format (PNG, JPEG, GIF, TIFF, BMP or none).  The file's
// natural size (qtimage_getrect), its import in its natural box, in the
// rectangle, through a scaling matrix and into a given world, and an image
// surface of it must agree: whatever imports has the size the header told,
// and a file whose header is refused imports in no way.  An image surface
// of it is written as PNG and imported again with the same size.
#include "fuzz_tempfolder.h"
#include "image_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const char *const kSuffixes[] = {"png", "jpg", "gif", "tif", "bmp", "pct", "mov", ""};

struct World {
    t_sketch_native_image *w = nullptr;
    ~World() { sketch_native_image_free(w); }
    long width() const { return sketch_native_image_getwidth(w); }
    long height() const { return sketch_native_image_getheight(w); }
};

struct Options {
    t_qti_extra *e = qti_extra_new();
    ~Options() { qti_extra_free(e); }
};

inline short s16(const uint8_t *p) { return (short)(uint16_t)(p[0] << 8 | p[1]); }

// A side as a QuickDraw rectangle holds it.
inline long side(long v) { return v < 32767 ? v : 32767; }

// Imports into a new world; 0 with the world, or the error.
t_zam_err import(const char *name, short path, World &w, t_qti_extra *e) {
    t_zam_err err = qtimage_open(name, path, &w.w, e);
    if (err && w.w) abort(); // a failed import leaves no world behind
    if (!err && !w.w) abort();
    return err;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    imagefuzz::start_kernel_once();
    const short path = fuzz_tempfolder::make("zam_fuzz_imageimport");
    if (!path || size < 10) return 0;
    const std::string name = std::string("input.") + kSuffixes[data[0] & 7];
    const int mode = data[1] & 3;
    const bool bgra = (data[1] & 4) != 0;
    const t_qdrect rect = {s16(data + 2), s16(data + 4), s16(data + 6), s16(data + 8)};
    fuzz_tempfolder::write(name.c_str(), data + 10, size - 10);

    t_qdrect natural{};
    const t_zam_err rect_err = qtimage_getrect(name.c_str(), path, &natural);
    if (!rect_err && (natural.top != 0 || natural.left != 0 || natural.bottom < 1 || natural.right < 1)) abort();

    // A header refused for its size refuses every read of the file.
    imageimport::MemoryBytes bytes(data + 10, size - 10);
    imageimport::Header header;
    const imageimport::Verdict verdict = imageimport::read_header(bytes, header);
    const bool refused = verdict == imageimport::Verdict::too_large || verdict == imageimport::Verdict::not_held;
    if (refused && !rect_err) abort();

    // The natural box: the size the header told, within the pixel limit.
    World plain;
    const t_zam_err plain_err = import(name.c_str(), path, plain, nullptr);
    if (!plain_err && (rect_err || side(plain.width()) != natural.right || side(plain.height()) != natural.bottom))
        abort();
    if (!plain_err && (uint64_t)plain.width() * (uint64_t)plain.height() > imagefuzz::kFuzzMaxPixels) abort();

    Options o;
    if (bgra) qti_extra_pixelformat_set(o.e, QTI_PIXELFORMAT_BGRA);
    qti_extra_scalemode_set(o.e, mode);
    qti_extra_rect_set(o.e, &rect);
    // A matrix of scales from 1/16 to 1 and a translation of a few pixels,
    // so that the box stays within the image's size.
    t_int32 m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    m[0] = 0x1000 * (1 + (data[2] & 15));
    m[4] = 0x1000 * (1 + (data[3] & 15));
    m[6] = (t_int32)(data[4] & 15) << 16;
    m[7] = (t_int32)(data[5] & 15) << 16;
    qti_extra_matrix_set(o.e, m);
    // Resampling w x h pixels to a box of bw x bh takes about
    // (h x bw + bh x bw + h x w) times the filter's width: imports are tried
    // on images of up to 2^18 pixels, and into a rectangle when that stays
    // within 2^20 (a rectangle's box also makes a world of its far
    // corner), so that each input takes a moment.
    const int64_t work = (int64_t)1 << 18;
    const bool light = plain_err || (int64_t)plain.width() * plain.height() <= work;
    const int64_t sw = plain_err ? 1 : plain.width(), sh = plain_err ? 1 : plain.height();
    const int64_t bw = rect.right - rect.left, bh = rect.bottom - rect.top;
    const long far_w = rect.right > rect.left ? rect.right : rect.left, far_h = rect.bottom > rect.top ? rect.bottom : rect.top;
    const bool rect_fits =
        light && (mode != QTI_SCALEMODE_RECT ||
                  ((int64_t)(far_w > 1 ? far_w : 1) * (far_h > 1 ? far_h : 1) <= work &&
                   (bw <= 0 || bh <= 0 || sh * bw + bh * bw + sh * sw <= 4 * work)));
    if (rect_fits) {
        World scaled;
        const t_zam_err err = import(name.c_str(), path, scaled, o.e);
        if (!err && plain_err) abort(); // what cannot import plainly cannot import scaled
        if (!err && mode == QTI_SCALEMODE_RECT &&
            (scaled.width() != (far_w > 1 ? far_w : 1) || scaled.height() != (far_h > 1 ? far_h : 1)))
            abort();
    }
    // Into a given world, which keeps its size.
    World given;
    if (rect_fits) given.w = sketch_native_image_new(1 + (data[6] & 15), 1 + (data[7] & 15));
    if (given.w) {
        const long gw = given.width(), gh = given.height();
        if (qtimage_open(name.c_str(), path, &given.w, o.e) == 0 && plain_err) abort();
        if (!given.w || given.width() != gw || given.height() != gh) abort();
    }

    // An image surface of the file, written as PNG and imported again.
    t_jsurface *s = light ? jgraphics_image_surface_create_from_file(name.c_str(), path) : nullptr;
    if (s) {
        const t_atom_long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
        if (rect_err || side(w) != natural.right || side(h) != natural.bottom) abort();
        if (jgraphics_image_surface_writepng(s, "written", path, 72) != 0) abort();
        t_qdrect back{};
        World again;
        if (qtimage_getrect("written", path, &back) != 0 || back.right != side(w) || back.bottom != side(h)) abort();
        if (import("written", path, again, nullptr) != 0 || again.width() != w || again.height() != h) abort();
        jgraphics_surface_destroy(s);
    }
    unlink((fuzz_tempfolder::dir() + "/" + name).c_str());
    return 0;
}
