// Image import: the readers of the files the toolkit's readers cannot
// decode (TIFF through libtiff, opened when first needed, BMP with a checked reader of our own), and
// one entry that decodes any image file the program knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imageimport {

// Straight (not premultiplied) RGBA rows, top row first.
struct Decoded {
    int width = 0, height = 0;
    bool alpha = false; // the file holds an alpha channel (or transparency)
    std::vector<uint8_t> rgba;
};

// Each answers false for a file that is not of its kind, damaged,
// truncated, larger than the pixel limit or claiming more pixels than it
// can hold.
bool decode_tiff(const void *data, size_t size, Decoded &out);
bool decode_bmp(const void *data, size_t size, Decoded &out);
// Lowers the pixel limit of every reader (0 or anything above 2^28 gives
// 2^28 again); answers the limit it replaces.  A run-length BMP of a few
// bytes may describe 2^28 pixels, a gigabyte of image: the fuzz targets
// read with a smaller limit so that the memory of one input stays bounded.
uint64_t set_max_pixels(uint64_t pixels);
uint64_t max_pixels();

// The bytes of an image file, read where they are asked for.
class Bytes {
public:
    virtual ~Bytes() = default;
    uint64_t size() const { return m_size; }
    // n bytes from `at` on; false when the file ends before.
    virtual bool read(uint64_t at, void *buf, size_t n) = 0;

protected:
    uint64_t m_size = 0;
};

class MemoryBytes : public Bytes {
public:
    MemoryBytes(const void *data, size_t size);
    bool read(uint64_t at, void *buf, size_t n) override;

private:
    const unsigned char *m_data;
};

// A regular file by its system name, read as asked (none when it cannot be
// opened: size 0, every read false).
class FileBytes : public Bytes {
public:
    explicit FileBytes(const char *sys);
    ~FileBytes() override;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    bool opened() const { return m_fd >= 0; }
    bool read(uint64_t at, void *buf, size_t n) override;

private:
    bool whole(uint64_t at, void *buf, size_t n);
    int m_fd = -1;
    uint64_t m_start = 0;
    size_t m_held = 0;
    unsigned char m_window[16384];
};

// What an image file's header tells: its size in pixels, and the fewest
// bytes of a file that holds so many at its format's best compression
// (0 where the format has no such bound).
struct Header {
    uint64_t width = 0, height = 0;
    double least_bytes = 0;
};

enum class Verdict {
    ok,
    unreadable, // no header of a format the readers take
    too_large,  // more pixels than the readers' limit
    not_held,   // more pixels than the file's bytes can hold
};

// Reads the header of a PNG, JPEG, GIF, TIFF or BMP file (by its first
// bytes), and no more of the file than that.
Verdict read_header(Bytes &b, Header &h);
// The TIFF and JPEG parts of it, through their libraries.
bool tiff_header(Bytes &b, Header &h);
bool jpeg_header(Bytes &b, Header &h);
// False when the header of the file in memory says the readers must not
// decode it (too large, or not held by the file); the readers ask before
// they make room for the pixels.
bool admitted(const void *data, size_t size);
// The error text of a refused file, naming it.
std::string refusal(const char *name, Verdict v, const Header &h, uint64_t file_size);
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
