// What the fuzz targets of the image readers share: the kernel started once
// with the readers' pixel limit lowered to 2^22 (a run-length BMP of a few
// bytes may describe a gigabyte of pixels, past the fuzzer's memory limit
// once read twice), and the checks that a decoded image holds: a size within the pixel limit
// and exactly four bytes a pixel; a failed read leaves no pixels behind.
#pragma once

#include "zam/zam.h"
#include "jpatcherlib/graphics/imageimport_internal.h"

#include <cstdint>
#include <cstdlib>

namespace imagefuzz {

constexpr uint64_t kFuzzMaxPixels = (uint64_t)1 << 22;

inline void start_kernel_once() {
    static const bool started = (zam_startup(), imageimport::set_max_pixels(kFuzzMaxPixels), true);
    (void)started;
}

// Aborts (so the fuzzer keeps the input) when a read's result breaks the
// reader's promises; answers whether the read gave an image.
inline bool check_decoded(bool read, const imageimport::Decoded &d) {
    if (!read) {
        if (!d.rgba.empty()) abort();
        return false;
    }
    if (d.width < 1 || d.height < 1 || (uint64_t)d.width * (uint64_t)d.height > kFuzzMaxPixels) abort();
    if (d.rgba.size() != (size_t)d.width * (size_t)d.height * 4) abort();
    return true;
}

} // namespace imagefuzz
