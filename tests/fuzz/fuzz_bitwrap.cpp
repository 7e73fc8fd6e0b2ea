// Fuzz target of the image resampler's parameters: sizes, planes, depths,
// row padding, the filter (one of the seven, or a caller's filter with any
// support) and the pixels come from the input.  The resampler must refuse
// or finish within the images it was given; a same-size resample with the
// triangle filter must return the image unchanged.
#include "zam/zam.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    double number() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++) bits |= (uint64_t)byte() << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
};

double s_wave_support = 1;
double wave(double x) { return std::cos(x) * (std::fabs(x) < s_wave_support ? 1 : 0); }

// An image with guard bytes after it, which the resampler must not touch.
struct Image {
    std::vector<unsigned char> bytes;
    t_bitwrap b;
    size_t size;
    Image(long w, long h, long planes, long depth, long pad) {
        long rowbytes = w * 4 + pad;
        size = (size_t)(rowbytes * h);
        bytes.assign(size + 64, 0xA5);
        bitwrap_set(&b, bytes.data(), w, h, rowbytes, planes, depth);
    }
    bool guards_intact() const {
        for (size_t i = size; i < bytes.size(); i++)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Kernel kernel;
    Reader r{data, size};
    const long sw = 1 + r.byte() % 40, sh = 1 + r.byte() % 40, dw = 1 + r.byte() % 40, dh = 1 + r.byte() % 40;
    const uint8_t shape = r.byte();
    const long splanes = shape & 1 ? 3 : 4, dplanes = shape & 2 ? 3 : 4;
    const long sdepth = shape & 4 ? 16 : 8, ddepth = shape & 8 ? 16 : 8;
    const long spad = r.byte() % 16, dpad = r.byte() % 16;
    const int which = r.byte() % 8;
    double support = r.number();
    static const t_bitwrap_filter filters[7] = {bitwrap_lanczos3_filter, bitwrap_mitchell_filter,
                                                bitwrap_bspline_filter,  bitwrap_bell_filter,
                                                bitwrap_triangle_filter, bitwrap_box_filter,
                                                bitwrap_filter_filter};
    t_bitwrap_filter f = which < 7 ? filters[which] : wave;
    // A caller's support of thousands (up to the resampler's limit of 2^24
    // source pixels each side) is served, slowly; only the refusal of the
    // very wide and of the invalid ones is of interest here.
    if (which == 7 && std::fabs(support) > 64 && std::fabs(support) <= double(1 << 24) + 1) return 0;
    s_wave_support = std::fabs(support) < 64 ? support : 64;
    Image src(sw, sh, splanes, sdepth, spad), dst(dw, dh, dplanes, ddepth, dpad);
    for (size_t i = 0; i < src.size; i++) src.bytes[i] = r.byte();
    const t_atom_long result = bitwrap_interp(&src.b, &dst.b, f, support);
    if (result != 0 && result != -1) abort();
    if (!src.guards_intact() || !dst.guards_intact()) abort();
    if (result == 0 && (splanes != 4 || dplanes != 4 || sdepth != ddepth)) abort();
    if (which == 4 && result == 0 && sw == dw && sh == dh)
        for (long y = 0; y < sh; y++)
            if (std::memcmp(src.bytes.data() + y * src.b.rowbytes, dst.bytes.data() + y * dst.b.rowbytes,
                            (size_t)sw * 4) != 0)
                abort();
    return 0;
}
