// Image import: the readers of the files the toolkit's readers cannot
// decode (TIFF through libtiff, opened when first needed, BMP with a checked reader of our own), and
// one entry that decodes any image file the program knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageimport {

// Straight (not premultiplied) RGBA rows, top row first.
struct Decoded {
    int width = 0, height = 0;
    bool alpha = false; // the file holds an alpha channel (or transparency)
    std::vector<uint8_t> rgba;
};

// Each answers false for a file that is not of its kind, damaged,
// truncated or larger than 2^28 pixels.
bool decode_tiff(const void *data, size_t size, Decoded &out);
bool decode_bmp(const void *data, size_t size, Decoded &out);
// Lowers the pixel limit of the TIFF and BMP readers (0 or anything above
// 2^28 gives 2^28 again); answers the limit it replaces.  A run-length BMP
// of a few bytes may describe 2^28 pixels, a gigabyte of image: the fuzz
// targets read with a smaller limit so that the memory of one input stays
// bounded.
uint64_t set_max_pixels(uint64_t pixels);
// The TIFF library is opened by the first TIFF file read.  True once that
// has been tried, and once it is open.
bool tiff_attempted();
bool tiff_available();
// The files tried, in order, when it is opened (for tests that make the
// library missing; null restores the usual files).  No effect once tried.
void tiff_set_candidates(const char *const *paths, int count);
// PNG, JPEG, GIF, TIFF or BMP, by their first bytes.
bool decode_any(const void *data, size_t size, Decoded &out);

} // namespace imageimport
