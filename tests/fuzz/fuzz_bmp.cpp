// Fuzz target of the BMP reader: any bytes as a BMP file.  A file that
// reads gives an image of the size it states, within the pixel limit, with
// every pixel written from the file's data.
#include "image_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    imagefuzz::start_kernel_once();
    imageimport::Decoded d;
    if (!imagefuzz::check_decoded(imageimport::decode_bmp(data, size, d), d)) return 0;
    // The reader of any image file takes the same bytes to the same image.
    imageimport::Decoded any;
    if (!imageimport::decode_any(data, size, any) || any.rgba != d.rgba) abort();
    return 0;
}
