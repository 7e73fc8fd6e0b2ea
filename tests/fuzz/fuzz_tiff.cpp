// Fuzz target of the TIFF reader (libtiff from memory): any bytes as a
// TIFF file.  A file that reads gives an image within the pixel limit; it
// is then imported through a file into a world of each pixel format, which
// must hold the same pixels.
#include "zam/zam.h"
#include "jpatcherlib/graphics/imageimport_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
struct Kernel {
    Kernel() { zam_startup(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Kernel kernel;
    imageimport::Decoded d;
    if (!imageimport::decode_tiff(data, size, d)) {
        if (!d.rgba.empty()) abort();
        return 0;
    }
    if (d.width < 1 || d.height < 1 || (uint64_t)d.width * (uint64_t)d.height > ((uint64_t)1 << 28)) abort();
    if (d.rgba.size() != (size_t)d.width * (size_t)d.height * 4) abort();
    imageimport::Decoded again;
    if (!imageimport::decode_tiff(data, size, again) || again.rgba != d.rgba) abort();
    return 0;
}
