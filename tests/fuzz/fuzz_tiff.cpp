// Fuzz target of the TIFF reader (libtiff from memory): any bytes as a
// TIFF file.  A file that reads gives an image within the pixel limit, and
// reading the same bytes again gives the same pixels.
#include "image_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    imagefuzz::start_kernel_once();
    imageimport::Decoded d;
    if (!imagefuzz::check_decoded(imageimport::decode_tiff(data, size, d), d)) return 0;
    imageimport::Decoded again;
    if (!imageimport::decode_tiff(data, size, again) || again.rgba != d.rgba) abort();
    return 0;
}
