// The sizes of image files from their headers, and the sizes the readers
// refuse before they decode: more pixels than the readers' limit, or more
// than the file could hold at its format's best compression.  Each bound
// below is what the format's coding can reach at the most, so no file that
// holds its pixels is refused by it:
// - PNG: deflate codes at most 258 bytes in two bits, 1032 bytes a byte of
//   the file, of rows that are at least a filter byte and the row's bits;
// - GIF: an LZW code of b bits (12 at most) stands for at most 2^b + 1
//   pixels, 4097 pixels in 12 bits at best;
// - JPEG with Huffman codes: at least a bit for the DC and a bit for the end
//   of every 8 x 8 block of the least sampled component (sequential), or an
//   end-of-band run of 32,767 blocks in 15 bits (progressive); arithmetic
//   codes have no such bound;
// - BMP: the rows as they are unless run-length coded, whose "end of
//   bitmap" may end any image at once;
// - TIFF: the rows as they are, PackBits 128 bytes in 2, LZW as GIF's,
//   deflate as PNG's, the fax codings a bit a row; others have no bound.
// The bounds are taken against the whole file, so a header or a palette
// only makes them looser.
#include "jpatcherlib/graphics/imageimport_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace imageimport {

namespace {

constexpr uint64_t kMaxPixels = (uint64_t)1 << 28;
std::atomic<uint64_t> g_max_pixels{kMaxPixels};

inline uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
inline uint32_t le16(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t le32(const unsigned char *p) { return le16(p) | le16(p + 2) << 16; }

// Bits of a coding's output to bytes of its input, rounded up.
inline double bytes_of_bits(double bits) { return bits / 8; }

bool png_header(Bytes &b, Header &h) {
    unsigned char d[29];
    if (!b.read(0, d, sizeof d) || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
    h.width = be32(d + 16);
    h.height = be32(d + 20);
    const unsigned depth = d[24], type = d[25];
    const unsigned channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 0;
    if (!channels || !depth) return false;
    const double row = 1 + std::ceil((double)h.width * depth * channels / 8);
    h.least_bytes = (double)h.height * row / 1032;
    return true;
}

bool gif_header(Bytes &b, Header &h) {
    unsigned char d[13];
    if (!b.read(0, d, 13)) return false;
    uint64_t at = 13;
    if (d[10] & 0x80) at += 3 * ((uint64_t)2 << (d[10] & 7));
    for (;;) {
        unsigned char kind;
        if (!b.read(at++, &kind, 1)) return false;
        if (kind == 0x2c) break;
        if (kind != 0x21) return false; // the trailer before any image, or garbage
        at++;                           // the label
        for (;;) {                      // data sub-blocks up to the empty one
            unsigned char n;
            if (!b.read(at++, &n, 1)) return false;
            if (!n) break;
            at += n;
        }
    }
    unsigned char desc[9];
    if (!b.read(at, desc, 9)) return false;
    h.width = le16(desc + 4);
    h.height = le16(desc + 6);
    h.least_bytes = bytes_of_bits((double)h.width * (double)h.height * 12 / 4097);
    return true;
}

bool bmp_header(Bytes &b, Header &h) {
    unsigned char d[14 + 20];
    if (!b.read(0, d, 26)) return false;
    const uint32_t hsize = le32(d + 14);
    int64_t width, height;
    uint32_t bpp, compression = 0;
    if (hsize == 12) {
        width = le16(d + 18);
        height = (int16_t)le16(d + 20);
        bpp = le16(d + 24);
    } else {
        if (!b.read(0, d, sizeof d)) return false;
        width = (int32_t)le32(d + 18);
        height = (int32_t)le32(d + 22);
        bpp = le16(d + 28);
        compression = le32(d + 30);
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0) return false;
    h.width = (uint64_t)width;
    h.height = (uint64_t)height;
    if (compression != 1 && compression != 2)
        h.least_bytes = (double)h.height * std::floor(((double)h.width * bpp + 31) / 32) * 4;
    return true;
}

} // namespace

// ---- The bytes of a file. ----

MemoryBytes::MemoryBytes(const void *data, size_t size) : m_data(static_cast<const unsigned char *>(data)) {
    m_size = data ? size : 0;
}

bool MemoryBytes::read(uint64_t at, void *buf, size_t n) {
    if (at > m_size || n > m_size - at) return false;
    std::memcpy(buf, m_data + at, n);
    return true;
}

FileBytes::FileBytes(const char *sys) {
    m_fd = ::open(sys, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (m_fd >= 0 && (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) m_size = (uint64_t)st.st_size;
}

FileBytes::~FileBytes() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FileBytes::read(uint64_t at, void *buf, size_t n) {
    if (m_fd < 0 || at > m_size || n > m_size - at) return false;
    if (at < m_start || at + n > m_start + m_held) {
        // Headers are read a few bytes at a time: keep the window of the
        // file around the bytes asked for.
        if (n > sizeof m_window) return whole(at, buf, n);
        m_start = at;
        m_held = (size_t)std::min<uint64_t>(sizeof m_window, m_size - at);
        if (!whole(at, m_window, m_held)) {
            m_held = 0;
            return false;
        }
    }
    std::memcpy(buf, m_window + (at - m_start), n);
    return true;
}

bool FileBytes::whole(uint64_t at, void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    while (n) {
        ssize_t k = ::pread(m_fd, p, n, (off_t)at);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        at += (uint64_t)k;
        n -= (size_t)k;
    }
    return true;
}

// ---- Headers. ----

Verdict read_header(Bytes &b, Header &h) {
    h = Header();
    unsigned char d[4] = {0, 0, 0, 0};
    if (!b.read(0, d, std::min<uint64_t>(4, b.size()))) return Verdict::unreadable;
    bool read = false;
    if (b.size() >= 2 && d[0] == 'B' && d[1] == 'M') read = bmp_header(b, h);
    else if (b.size() >= 2 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) read = tiff_header(b, h);
    else if (b.size() >= 4 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') read = png_header(b, h);
    else if (b.size() >= 2 && d[0] == 0xff && d[1] == 0xd8) read = jpeg_header(b, h);
    else if (b.size() >= 6 && std::memcmp(d, "GIF8", 4) == 0) read = gif_header(b, h);
    if (!read || h.width == 0 || h.height == 0) return Verdict::unreadable;
    if (h.width * h.height > max_pixels()) return Verdict::too_large;
    if ((double)b.size() < h.least_bytes) return Verdict::not_held;
    return Verdict::ok;
}

bool admitted(const void *data, size_t size) {
    MemoryBytes b(data, size);
    Header h;
    const Verdict v = read_header(b, h);
    return v != Verdict::too_large && v != Verdict::not_held;
}

std::string refusal(const char *name, Verdict v, const Header &h, uint64_t file_size) {
    char text[512];
    if (v == Verdict::too_large)
        snprintf(text, sizeof text, "%s: an image of %llu x %llu pixels is larger than the limit of %llu pixels", name,
                 (unsigned long long)h.width, (unsigned long long)h.height, (unsigned long long)max_pixels());
    else if (v == Verdict::not_held)
        snprintf(text, sizeof text, "%s: the file's %llu bytes cannot hold an image of %llu x %llu pixels", name,
                 (unsigned long long)file_size, (unsigned long long)h.width, (unsigned long long)h.height);
    else
        snprintf(text, sizeof text, "%s: no image the program can read", name);
    return text;
}

uint64_t max_pixels() { return g_max_pixels.load(std::memory_order_relaxed); }

uint64_t set_max_pixels(uint64_t pixels) {
    uint64_t limit = pixels == 0 || pixels > kMaxPixels ? kMaxPixels : pixels;
    return g_max_pixels.exchange(limit, std::memory_order_relaxed);
}

} // namespace imageimport
