// Image import: the readers of the files the toolkit's readers cannot
// decode (TIFF through libtiff, BMP with a checked reader of our own), and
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
// PNG, JPEG, GIF, TIFF or BMP, by their first bytes.
bool decode_any(const void *data, size_t size, Decoded &out);

} // namespace imageimport
