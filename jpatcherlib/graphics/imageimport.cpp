// Image import's readers.  TIFF files are read through libtiff from memory
// (its error handler only marks the read as failed), opened at the first
// TIFF file rather than when the kernel is loaded: it brings half a dozen
// compression libraries with it, each mapped and relocated at every start
// of the program, and most sessions read no TIFF file.  BMP files through a
// reader of our own that checks every offset, size, palette index and
// run against the file before it reads, and refuses damaged files rather
// than making up pixels.  PNG, JPEG and GIF go to the drawing interface's
// own readers.
#include "jpatcherlib/graphics/imageimport_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include "zam/zam_post.h"

#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace imageimport {

namespace {

// Turns the bytes of an image file into straight RGBA rows in a Decoded. decode_any picks a reader
// by the first two bytes. Each path checks the data, has make() size the buffer, then fills it; a
// failed TIFF or BMP read empties the result again. TIFF calls go through a table of function
// pointers that is filled once for the process, and library errors reach the reader through a flag
// kept per thread. BMP parsing happens in one short-lived object whose read() must set up palette,
// target and row order before its pixel methods run.
bool make(Decoded &out, uint64_t w, uint64_t h) {
    // Both sides are held to 65536 before they are multiplied, so the product is at most 2^32 and
    // cannot wrap in 64 bits.
    if (w == 0 || h == 0 || w > 65536 || h > 65536 || w * h > max_pixels())
        return false;
    try {
        // The zero fill is also a value that is relied on: pixels that a run-length BMP skips are
        // never written and keep these zeros.
        out.rgba.assign((size_t)(w * h * 4), 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    out.width = (int)w;
    out.height = (int)h;
    return true;
}

// ---- TIFF. ----

// The library reads through these procedures from the bytes of a file, in
// memory or on disk.
struct Reading {
    // Borrowed: the object must outlive the TIFF handle opened on it.
    Bytes *bytes;
    // May lie past the end after a seek; bytes_read then finds nothing left and answers 0.
    toff_t pos;
};

// Gives what is left when more is asked for. With 100 bytes, pos 90 and n 20, left and k are 10,
// pos becomes 100, and the next call returns 0. The position moves only after a successful read.
tsize_t bytes_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto *r = static_cast<Reading *>(h);
    if (n < 0) return -1;
    const toff_t size = r->bytes->size(), left = r->pos < size ? size - r->pos : 0;
    const toff_t k = (toff_t)n < left ? (toff_t)n : left;
    if (k && !r->bytes->read(r->pos, buf, (size_t)k)) return -1;
    r->pos += k;
    return (tsize_t)k;
}
tsize_t bytes_write(thandle_t, tdata_t, tsize_t) { return -1; }
// The offset is unsigned, so a negative one arrives as a huge number and is refused together with
// sums above INT64_MAX. A position past the end is accepted, and a whence other than SEEK_CUR or
// SEEK_END counts from the start.
toff_t bytes_seek(thandle_t h, toff_t off, int whence) {
    auto *r = static_cast<Reading *>(h);
    toff_t base = whence == SEEK_CUR ? r->pos : whence == SEEK_END ? r->bytes->size() : 0;
    if (off > (toff_t)INT64_MAX - base) return (toff_t)-1;
    r->pos = base + off;
    return r->pos;
}
// Nothing is released here, because the bytes belong to the caller of the reader.
int bytes_close(thandle_t) { return 0; }
toff_t bytes_size(thandle_t h) { return static_cast<Reading *>(h)->bytes->size(); }
// Answering 0 tells the library that there is no mapping, so it fetches everything through
// bytes_read.
int bytes_map(thandle_t, tdata_t *, toff_t *) { return 0; }
void bytes_unmap(thandle_t, tdata_t, toff_t) {}

// The library's functions that the reader calls.
#define ZAM_TIFF_FUNCTIONS(X)                                                                                          \
    X(TIFFOpenOptionsAlloc)                                                                                            \
    X(TIFFOpenOptionsFree)                                                                                             \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                              \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                            \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                                             \
    X(TIFFClientOpenExt)                                                                                               \
    X(TIFFClose)                                                                                                       \
    X(TIFFGetField)                                                                                                    \
    X(TIFFGetFieldDefaulted)                                                                                           \
    X(TIFFRGBAImageOK)                                                                                                 \
    X(TIFFIsTiled)                                                                                                     \
    X(TIFFScanlineSize)                                                                                                \
    X(TIFFReadScanline)                                                                                                \
    X(TIFFReadRGBAImageOriented)

// Holds one pointer for each name in the list above, typed from the declaration in tiffio.h.
// decltype does not evaluate its operand, so the table alone creates no link dependency on the
// library. A function the reader newly needs must be added to the list, and a library without it
// is then passed over.
struct TiffLibrary {
#define ZAM_TIFF_POINTER(name) decltype(&::name) name = nullptr;
    ZAM_TIFF_FUNCTIONS(ZAM_TIFF_POINTER)
#undef ZAM_TIFF_POINTER
};

std::once_flag s_tiff_once;
// Stored with release order as the last act of load_tiff. A thread that loads true with acquire
// order therefore also sees s_tiff and s_tiff_open as they were left.
std::atomic<bool> s_tiff_attempted{false};
TiffLibrary s_tiff;
bool s_tiff_open = false; // written once, inside the once flag

std::mutex s_tiff_candidates_lock;
std::vector<std::string> s_tiff_candidates;
// Tells a list that was set but is empty from no list at all: the first leaves nothing to try, the
// second gives the usual two files.
bool s_tiff_candidates_set = false;

std::vector<std::string> tiff_candidates() {
    // The list is returned as a copy, so the lock is not held while libraries are being opened.
    std::lock_guard<std::mutex> hold(s_tiff_candidates_lock);
    if (s_tiff_candidates_set) return s_tiff_candidates;
    return {ZAM_TIFF_PATH, ZAM_TIFF_SONAME};
}

// Takes the first candidate that opens and has every listed function. The reasons for the others
// are joined with "; " and printed only when no candidate is left. It runs inside the once flag,
// so it must not call tiff_library() itself.
void load_tiff() {
    std::string why;
    for (const std::string &file : tiff_candidates()) {
        // RTLD_NOW makes a library with unresolved symbols fail here, where the next candidate can
        // still be tried, rather than at a later call. RTLD_LOCAL keeps its symbols from serving
        // other libraries' lookups.
        void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            // dlerror may answer null, and its text lasts only until the next dl call, so it is
            // copied into the string at once.
            const char *e = dlerror();
            why += (why.empty() ? "" : "; ") + std::string(e ? e : file.c_str());
            continue;
        }
        TiffLibrary t;
        // Remembers the first name that was not found; once it is set, the remaining lookups are
        // skipped.
        const char *missing = nullptr;
#define ZAM_TIFF_RESOLVE(name)                                                                                         \
    if (!missing && !(t.name = reinterpret_cast<decltype(t.name)>(dlsym(lib, #name)))) missing = #name;
        ZAM_TIFF_FUNCTIONS(ZAM_TIFF_RESOLVE)
#undef ZAM_TIFF_RESOLVE
        if (missing) {
            why += (why.empty() ? "" : "; ") + file + " lacks " + missing;
            dlclose(lib);
            continue;
        }
        // The table is copied only when it is complete, so s_tiff never holds a partial set. The
        // handle is not closed, since the pointers are used for the rest of the process.
        s_tiff = t;
        s_tiff_open = true;
        break;
    }
    if (!s_tiff_open) error("TIFF files cannot be read: the TIFF library cannot be loaded (%s)", why.c_str());
    s_tiff_attempted.store(true, std::memory_order_release);
}

// The library's functions, opened on the first call; null when it cannot be
// opened (said once, on the console).
const TiffLibrary *tiff_library() {
    // Threads that arrive during the first call wait for it. A failed load returns normally, which
    // spends the flag, so it is not tried again.
    std::call_once(s_tiff_once, load_tiff);
    return s_tiff_open ? &s_tiff : nullptr;
}

// Kept per thread so that two threads reading TIFF files do not mark each other's reads as failed.
// It covers one open file at a time on a thread, because open_tiff clears it.
thread_local bool t_tiff_failed = false;

// The nonzero answer tells the library that the message has been dealt with, so it does not go on
// to its global handler.
int tiff_error(TIFF *, void *, const char *, const char *, va_list) {
    t_tiff_failed = true;
    return 1;
}
int tiff_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Opens a TIFF file of the bytes; the library's errors only mark the read
// as failed.
TIFF *open_tiff(const TiffLibrary &t, Reading *r) {
    // Cleared before opening, because reading the first directory can already report an error.
    t_tiff_failed = false;
    TIFFOpenOptions *opts = t.TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    t.TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, nullptr);
    t.TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, nullptr);
    // Bounds what one damaged tag can make the library allocate.
    t.TIFFOpenOptionsSetMaxSingleMemAlloc(opts, (tmsize_t)64 << 20);
    // In the mode, "r" opens for reading and "m" turns memory mapping off. The name serves only in
    // the library's messages.
    TIFF *tif = t.TIFFClientOpenExt("memory", "rm", r, bytes_read, bytes_write, bytes_seek, bytes_close, bytes_size,
                                  bytes_map, bytes_unmap, opts);
    // The library has copied the options into the handle by now, so they are freed whether or not
    // the opening succeeded.
    t.TIFFOpenOptionsFree(opts);
    return tif;
}

// Divides the colours by alpha with rounding: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. A
// colour greater than its alpha would pass 255 and is clamped, and alpha 0 gives black since there
// is nothing to divide by.
void unpremultiply(Decoded &d) {
    for (size_t i = 0; i + 3 < d.rgba.size(); i += 4) {
        unsigned a = d.rgba[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; c++)
            d.rgba[i + (size_t)c] = a ? (uint8_t)std::min(255u, (d.rgba[i + (size_t)c] * 255u + a / 2) / a) : 0;
    }
}

} // namespace

bool decode_tiff(const void *data, size_t size, Decoded &out) {
    const unsigned char *b = static_cast<const unsigned char *>(data);
    if (!data || size < 8) return false;
    if (!(b[0] == 'I' && b[1] == 'I') && !(b[0] == 'M' && b[1] == 'M')) return false;
    // Asked for only after the signature has matched, so data of another kind does not cause the
    // library to be loaded.
    const TiffLibrary *lib = tiff_library();
    if (!lib) return false;
    const TiffLibrary &t = *lib;
    if (!admitted(data, size)) return false;
    // Both this and the Reading live on the stack and must stay in scope until TIFFClose, as the
    // handle reads through them.
    MemoryBytes bytes(b, size);
    Reading r{&bytes, 0};
    TIFF *tif = open_tiff(t, &r);
    if (!tif) return false;
    bool ok = false;
    uint32_t w = 0, h = 0;
    uint16_t extra = 0, *extra_types = nullptr, bits = 0, spp = 0, photometric = 0, planar = 0;
    // TIFFRGBAImageOK writes its reason into a buffer of 1024 bytes; the text is not used.
    char msg[1024];
    // The order counts: the size is read first, then the library says whether it can convert the
    // layout, and only then is room made for the pixels.
    if (t.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && t.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) &&
        t.TIFFRGBAImageOK(tif, msg) && make(out, w, h)) {
        t.TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
        t.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        t.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        t.TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        // This tag has no default, so when it is absent the variable keeps 0, which is not
        // PHOTOMETRIC_RGB, and the direct path below is not taken.
        t.TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        out.alpha = extra > 0;
        // Only the first extra sample decides whether the colours are premultiplied.
        const bool associated = extra > 0 && extra_types && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
        // The direct path needs untiled, interleaved 8-bit RGB with at most one extra sample. The
        // scanline size must equal w * spp because the library writes that many bytes into the row
        // buffer: 100 pixels of 4 samples must give 400.
        if (!t.TIFFIsTiled(tif) && bits == 8 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
            (spp == 3 || (spp == 4 && extra == 1)) && t.TIFFScanlineSize(tif) == (tmsize_t)w * spp) {
            // 8-bit RGB rows as they are, so that the colours of transparent
            // pixels of straight alpha are kept.
            std::vector<uint8_t> line((size_t)w * spp);
            ok = true;
            for (uint32_t y = 0; y < h && ok; y++) {
                // Both tests are needed: the call may report success although the error handler
                // was invoked. Either failure ends the loop through ok.
                ok = t.TIFFReadScanline(tif, line.data(), y, 0) == 1 && !t_tiff_failed;
                uint8_t *d = out.rgba.data() + (size_t)y * w * 4;
                for (uint32_t x = 0; ok && x < w; x++, d += 4) {
                    const uint8_t *p = line.data() + (size_t)x * spp;
                    d[0] = p[0];
                    d[1] = p[1];
                    d[2] = p[2];
                    d[3] = spp == 4 ? p[3] : 255;
                }
            }
            // Rows were copied as stored, so only associated alpha has to be divided out; straight
            // alpha is already in the form that Decoded asks for.
            if (ok && associated) unpremultiply(out);
        } else {
            // Every other layout through the library's RGBA reader, whose
            // words are A B G R from the high byte down, so in memory
            // (little-endian) R G B A, and whose colours are premultiplied.
            ok = t.TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t *>(out.rgba.data()),
                                           ORIENTATION_TOPLEFT, 1) != 0 &&
                 !t_tiff_failed;
            // Unlike the direct path, this does not look at the kind of alpha, since the library's
            // reader premultiplies straight alpha as well.
            if (ok && out.alpha) unpremultiply(out);
        }
    }
    t.TIFFClose(tif);
    // Rows decoded before the failure are dropped, so the caller never sees part of a picture.
    if (!ok) out = Decoded();
    return ok;
}

// Opening the handle reads the first directory, and that is enough here: no pixel data is decoded.
bool tiff_header(Bytes &b, Header &h) {
    const TiffLibrary *lib = tiff_library();
    if (!lib) return false;
    const TiffLibrary &t = *lib;
    Reading r{&b, 0};
    TIFF *tif = open_tiff(t, &r);
    if (!tif) return false;
    uint32_t w = 0, len = 0;
    uint16_t bits = 1, spp = 1, compression = COMPRESSION_NONE;
    const bool sized = t.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && t.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &len);
    t.TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    t.TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    t.TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    t.TIFFClose(tif);
    if (!sized) return false;
    h.width = w;
    h.height = len;
    // The bytes of the rows as they are, then at each coding's best.
    const double raw = (double)len * std::ceil((double)w * bits * spp / 8);
    // The row size is rounded up to whole bytes: 100 pixels of 1 bit take 13 bytes, so 20 rows
    // make raw 260, and PackBits, where 2 bytes yield at most 128, needs at least 260 / 64, about
    // 4.1. Doubles hold the product even where the tags would overflow 64 bits.
    switch (compression) {
    case COMPRESSION_NONE: h.least_bytes = raw; break;
    case COMPRESSION_PACKBITS: h.least_bytes = raw / 64; break;
    case COMPRESSION_LZW: h.least_bytes = raw * 12 / 8 / 4097; break;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: h.least_bytes = raw / 1032; break;
    // The bound is one bit for each row whatever the width, so 800 rows need at least 100 bytes.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: h.least_bytes = (double)len / 8; break;
    // No bound is claimed for other codings; 0 is a least size that any file meets.
    default: h.least_bytes = 0; break;
    }
    return true;
}

bool tiff_attempted() { return s_tiff_attempted.load(std::memory_order_acquire); }

// The order matters: the acquire load comes first, and only after it has seen true may the plain
// s_tiff_open be read outside the once flag.
bool tiff_available() { return tiff_attempted() && s_tiff_open; }

void tiff_set_candidates(const char *const *paths, int count) {
    std::lock_guard<std::mutex> hold(s_tiff_candidates_lock);
    s_tiff_candidates.clear();
    // A null list goes back to the usual files, while a list with count 0 is taken as set and
    // leaves nothing to open. The names are copied, so the caller's array may go away.
    s_tiff_candidates_set = paths != nullptr;
    for (int i = 0; paths && i < count; i++) s_tiff_candidates.emplace_back(paths[i]);
}

// ---- BMP. ----

namespace {

// Put together byte by byte, low byte first, so neither the alignment of the pointer nor the byte
// order of the machine matters. The caller has checked that the bytes exist.
inline uint32_t u16(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
inline uint32_t u32(const unsigned char *p) { return u16(p) | u16(p + 2) << 16; }

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    // Finds where the mask starts and how many ones follow: 0x03e0 gives shift 5 and bits 5. A
    // zero mask must return early, because the first loop would never meet a set bit.
    explicit Field(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            shift++;
        }
        while (m & 1) {
            m >>= 1;
            bits++;
        }
    }
    uint8_t get(uint32_t v) const {
        // Without this, an empty mask would make max 0 and the division below would be by zero.
        if (!bits) return 0;
        uint32_t x = (v & mask) >> shift;
        // Shifting a 32-bit value by 32 is undefined, so the full mask gets its maximum written
        // out.
        uint32_t max = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
        // Scales with rounding: 16 of 31 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. The
        // product is taken in 64 bits because x may fill all 32.
        return (uint8_t)(((uint64_t)x * 255 + max / 2) / max);
    }
};

// Borrows the file's bytes. The members after them are set by read() and serve the pixel methods
// only while it runs, since m_pal points to a local palette there.
class BmpReader {
public:
    BmpReader(const unsigned char *d, size_t n) : m_d(d), m_n(n) {}

    bool read(Decoded &out) {
        // 26 bytes are the 14 of the file header and the 12 of the smallest second header, so the
        // two fields read next are in bounds.
        if (m_n < 26 || m_d[0] != 'B' || m_d[1] != 'M') return false;
        const uint32_t offbits = u32(m_d + 10), hsize = u32(m_d + 14);
        if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 64 && hsize != 108 && hsize != 124)
            return false;
        if (14 + (uint64_t)hsize > m_n) return false;
        const unsigned char *h = m_d + 14;
        int64_t width, height;
        uint32_t planes, bpp, compression = 0, colours = 0;
        if (hsize == 12) {
            width = u16(h + 4);
            height = (int16_t)u16(h + 6);
            planes = u16(h + 8);
            bpp = u16(h + 10);
        } else {
            // The cast keeps the sign: a width with its top bit set becomes negative and is
            // refused below, while a negative height marks rows stored top first.
            width = (int32_t)u32(h + 4);
            height = (int32_t)u32(h + 8);
            planes = u16(h + 12);
            bpp = u16(h + 14);
            compression = u32(h + 16);
            colours = u32(h + 32);
        }
        if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return false;
        const bool topdown = height < 0;
        if (topdown) height = -height;
        if (topdown && (compression == 1 || compression == 2)) return false; // runs are bottom-up only

        // Bit fields: in the header from 52 bytes on, else after it.
        uint32_t masks[4] = {0, 0, 0, 0};
        const unsigned char *after = h + hsize;
        if (compression == 3 || compression == 6) {
            if (bpp != 16 && bpp != 32) return false;
            int count = compression == 6 ? 4 : 3;
            const unsigned char *m = h + 40;
            // A 40-byte header ends where the masks begin, so they are extra bytes of the file and
            // need their own bounds check. From 52 bytes on they lie inside the header, which has
            // been checked already.
            if (hsize < 52) {
                if ((uint64_t)(after - m_d) + 4 * (uint64_t)count > m_n) return false;
                m = after;
                after += 4 * count;
            } else if (40 + 4 * (uint32_t)count > hsize) {
                // A 52-byte header holds the three colour masks only: the
                // alpha mask of an alpha bit-field image is taken as none
                // rather than read past the header.
                count = static_cast<int>((hsize - 40) / 4);
            }
            for (int i = 0; i < count; i++) masks[i] = u32(m + 4 * i);
            // The fourth mask follows the three colour masks, 40 + 12 = 52 bytes in, and exists
            // only in headers of at least 56 bytes.
            if (hsize >= 56 && compression == 3) masks[3] = u32(h + 52);
        } else if (compression > 2) {
            return false; // JPEG or PNG inside, or unknown
        } else if (bpp == 16) {
            masks[0] = 0x7c00;
            masks[1] = 0x03e0;
            masks[2] = 0x001f;
        } else if (bpp == 32) {
            masks[0] = 0x00ff0000;
            masks[1] = 0x0000ff00;
            masks[2] = 0x000000ff;
        }
        // runs() tells only 8 bits from everything else, so it depends on this pairing of coding
        // and depth.
        if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4)) return false;

        // The palette.
        std::vector<uint8_t> palette;
        if (bpp <= 8) {
            if (bpp != 1 && bpp != 4 && bpp != 8) return false;
            uint32_t max = 1u << bpp;
            // A count of 0 means a full palette, such as 16 entries for 4 bits. A smaller count is
            // accepted, and index() then refuses pixels beyond it.
            uint32_t n = colours ? colours : max;
            if (n > max) return false;
            size_t entry = hsize == 12 ? 3 : 4;
            if ((uint64_t)(after - m_d) + (uint64_t)n * entry > m_n) return false;
            palette.resize((size_t)n * 3);
            for (uint32_t i = 0; i < n; i++) {
                const unsigned char *p = after + (size_t)i * entry;
                // Entries are stored blue, green, red and are turned round here; the fourth byte
                // of the longer entries is skipped.
                palette[i * 3] = p[2];
                palette[i * 3 + 1] = p[1];
                palette[i * 3 + 2] = p[0];
            }
        } else if (bpp != 16 && bpp != 24 && bpp != 32) {
            return false;
        }
        if (offbits >= m_n) return false;
        if (!make(out, (uint64_t)width, (uint64_t)height)) return false;
        // These three must be set before plain() or runs(), which reach the palette, the target
        // and the row order through them.
        m_pal = &palette;
        m_out = &out;
        m_topdown = topdown;
        bool ok;
        if (compression == 1 || compression == 2) {
            ok = runs(offbits, bpp);
        } else {
            Field f[4] = {Field(masks[0]), Field(masks[1]), Field(masks[2]), Field(masks[3])};
            ok = plain(offbits, bpp, f);
            out.alpha = masks[3] != 0;
            // 32-bit files without a mask for it leave the fourth byte 0.
        }
        if (!ok) out = Decoded();
        return ok;
    }

private:
    const unsigned char *m_d;
    size_t m_n;
    const std::vector<uint8_t> *m_pal = nullptr;
    Decoded *m_out = nullptr;
    bool m_topdown = false;

    // Maps a row in file order to one counted from the top: with height 10, row 0 of a bottom-up
    // file is y 9. It checks no bounds, so the callers must keep x and row inside the picture.
    uint8_t *pixel(int64_t x, int64_t row) {
        int64_t y = m_topdown ? row : m_out->height - 1 - row;
        return m_out->rgba.data() + ((size_t)y * (size_t)m_out->width + (size_t)x) * 4;
    }

    // Refuses an index beyond the palette: two colours make 6 bytes, so index 2 would need byte 8
    // and fails.
    bool index(int64_t x, int64_t row, uint32_t i) {
        if ((size_t)i * 3 + 2 >= m_pal->size()) return false;
        uint8_t *p = pixel(x, row);
        p[0] = (*m_pal)[i * 3];
        p[1] = (*m_pal)[i * 3 + 1];
        p[2] = (*m_pal)[i * 3 + 2];
        p[3] = 255;
        return true;
    }

    bool plain(uint32_t off, uint32_t bpp, const Field *f) {
        const uint64_t w = (uint64_t)m_out->width, h = (uint64_t)m_out->height;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 3 whole
        // words after the padding rule gives 4 words, or 16 bytes.
        const uint64_t stride = ((w * bpp + 31) / 32) * 4;
        // This one check covers the whole picture, so the row loops below read without further
        // bounds checks.
        if (off + stride * h > m_n) return false; // truncated
        for (uint64_t row = 0; row < h; row++) {
            const unsigned char *r = m_d + off + row * stride;
            for (uint64_t x = 0; x < w; x++) {
                if (bpp <= 8) {
                    uint64_t bit = x * bpp;
                    // The leftmost pixel sits in the highest bits: at 4 bits, x 0 shifts by 4 and
                    // x 1 by 0; at 1 bit, x 10 is in byte 1 and shifts by 5.
                    uint32_t i = (r[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    if (!index((int64_t)x, (int64_t)row, i)) return false;
                    continue;
                }
                uint8_t *p = pixel((int64_t)x, (int64_t)row);
                if (bpp == 24) {
                    const unsigned char *s = r + x * 3;
                    p[0] = s[2];
                    p[1] = s[1];
                    p[2] = s[0];
                    p[3] = 255;
                    continue;
                }
                uint32_t v = bpp == 16 ? u16(r + x * 2) : u32(r + x * 4);
                p[0] = f[0].get(v);
                p[1] = f[1].get(v);
                p[2] = f[2].get(v);
                // Without an alpha mask get() would answer 0 and make the pixel invisible, so it
                // is set opaque.
                p[3] = f[3].mask ? f[3].get(v) : 255;
            }
        }
        return true;
    }

    // Run-length coded 8-bit and 4-bit pixels, bottom row first.
    bool runs(uint32_t off, uint32_t bpp) {
        const int64_t w = m_out->width, h = m_out->height;
        int64_t x = 0, row = 0;
        size_t p = off;
        // Pixels that a delta or an early end of line skips stay black.
        while (row < h) {
            // Each round begins with a two-byte code and moves p forward by at least 2, so damaged
            // data ends the loop at the end of the file at the latest.
            if (p + 2 > m_n) return false; // truncated
            uint32_t count = m_d[p], value = m_d[p + 1];
            p += 2;
            if (count > 0) {
                for (uint32_t k = 0; k < count; k++, x++) {
                    if (x >= w) return false;
                    // At 4 bits the two halves of the value alternate, high half first: value 0x12
                    // with count 5 gives 1, 2, 1, 2, 1.
                    uint32_t i = bpp == 8 ? value : (k & 1) ? value & 15 : value >> 4;
                    if (!index(x, row, i)) return false;
                }
            } else if (value == 0) { // end of line
                x = 0;
                row++;
            } else if (value == 1) { // end of bitmap
                return true;
            } else if (value == 2) { // delta
                if (p + 2 > m_n) return false;
                x += m_d[p];
                row += m_d[p + 1];
                p += 2;
                // Landing exactly on the edge is allowed: at x == w the next pixel is refused
                // unless the line ends first, and row == h ends the loop.
                if (x > w || row > h) return false;
            } else { // a literal run of `value` pixels, padded to a word
                uint32_t n = value;
                size_t bytes = bpp == 8 ? n : (n + 1) / 2;
                if (p + bytes > m_n) return false;
                for (uint32_t k = 0; k < n; k++, x++) {
                    if (x >= w) return false;
                    uint32_t i = bpp == 8 ? m_d[p + k] : (k & 1) ? m_d[p + k / 2] & 15 : m_d[p + k / 2] >> 4;
                    if (!index(x, row, i)) return false;
                }
                // Rounds up to an even count: 5 pixels of 4 bits take 3 bytes and advance p by 4.
                // If the padding byte lies past the end, the check at the top of the loop catches
                // it.
                p += (bytes + 1) & ~(size_t)1;
            }
        }
        // Data that closes its last row without an end-of-bitmap code is accepted.
        return true;
    }
};

} // namespace

bool decode_bmp(const void *data, size_t size, Decoded &out) {
    if (!data || !admitted(data, size)) return false;
    return BmpReader(static_cast<const unsigned char *>(data), size).read(out);
}

bool decode_any(const void *data, size_t size, Decoded &out) {
    // Emptied first, so an early refusal does not leave an earlier picture in the result.
    out = Decoded();
    if (!data || size < 2) return false;
    const unsigned char *b = static_cast<const unsigned char *>(data);
    if (b[0] == 'B' && b[1] == 'M') return decode_bmp(data, size, out);
    if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) return decode_tiff(data, size, out);
    juce::Image img = jgraphics_decode_image(data, size);
    // The toolkit has decoded the picture by now; make() applies the same pixel limit to it before
    // the copy is allocated.
    if (!img.isValid() || !make(out, (uint64_t)img.getWidth(), (uint64_t)img.getHeight())) return false;
    out.alpha = img.hasAlphaChannel();
    // getPixelColour undoes the premultiplied storage of the toolkit's images, so the values can
    // be copied as straight RGBA.
    juce::Image::BitmapData bd(img, juce::Image::BitmapData::readOnly);
    uint8_t *p = out.rgba.data();
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++, p += 4) {
            juce::Colour c = bd.getPixelColour(x, y);
            p[0] = c.getRed();
            p[1] = c.getGreen();
            p[2] = c.getBlue();
            p[3] = c.getAlpha();
        }
    return true;
}

} // namespace imageimport
