// Fuzz target of the BMP reader: any bytes as a BMP file.  A file that
// reads gives an image of the size it states, within the pixel limit, with
// every pixel written from the file's data.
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
    if (!imageimport::decode_bmp(data, size, d)) {
        if (!d.rgba.empty()) abort();
        return 0;
    }
    if (d.width < 1 || d.height < 1 || (uint64_t)d.width * (uint64_t)d.height > ((uint64_t)1 << 28)) abort();
    if (d.rgba.size() != (size_t)d.width * (size_t)d.height * 4) abort();
    // The reader of any image file takes the same bytes to the same image.
    imageimport::Decoded any;
    if (!imageimport::decode_any(data, size, any) || any.rgba != d.rgba) abort();
    return 0;
}
