// Builders of image files for the import tests: BMP files of every depth
// and coding the reader takes, uncompressed TIFF files, and GIF files (LZW
// coded here, or with the coded bytes given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imgfile {

struct RGBA {
    uint8_t r, g, b, a;
};

inline void put16(std::string &s, uint32_t v) {
    s += (char)(v & 255);
    s += (char)((v >> 8) & 255);
}
inline void put32(std::string &s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
inline void set32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + (size_t)i] = (char)((v >> (8 * i)) & 255);
}

// A BMP with a 40-byte header (or the given size), a palette and the
// pixel bytes as given (rows already padded, in the file's row order).
inline std::string bmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, const std::vector<RGBA> &palette,
                       const std::string &pixels, uint32_t header = 40, const std::vector<uint32_t> &masks = {}) {
    std::string s = "BM";
    put32(s, 0); // file size, filled below
    put32(s, 0);
    put32(s, 0); // offset, filled below
    put32(s, header);
    put32(s, (uint32_t)w);
    put32(s, (uint32_t)h);
    put16(s, 1);
    put16(s, bpp);
    put32(s, compression);
    put32(s, (uint32_t)pixels.size());
    put32(s, 2835);
    put32(s, 2835);
    put32(s, (uint32_t)palette.size());
    put32(s, 0);
    for (size_t i = 0; i < masks.size() && 40 + 4 * i < header; i++) put32(s, masks[i]);
    while (s.size() < 14 + header) s += '\0';
    if (header == 40)
        for (uint32_t m : masks) put32(s, m);
    for (const RGBA &c : palette) {
        s += (char)c.b;
        s += (char)c.g;
        s += (char)c.r;
        s += '\0';
    }
    set32(s, 10, (uint32_t)s.size());
    s += pixels;
    set32(s, 2, (uint32_t)s.size());
    return s;
}

// An uncompressed little-endian TIFF of 8-bit RGB or RGBA (unassociated
// alpha) pixels in one strip.
inline std::string tiff(uint32_t w, uint32_t h, const std::vector<RGBA> &px, bool alpha) {
    const uint16_t spp = alpha ? 4 : 3;
    std::string data;
    for (const RGBA &c : px) {
        data += (char)c.r;
        data += (char)c.g;
        data += (char)c.b;
        if (alpha) data += (char)c.a;
    }
    std::string s = "II";
    put16(s, 42);
    put32(s, 8);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> e = {
        {256, 4, 1, w},
        {257, 4, 1, h},
        {258, 3, spp, 0}, // bits per sample: offset filled below
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, 1, 0}, // strip offset, filled below
        {277, 3, 1, spp},
        {278, 4, 1, h},
        {279, 4, 1, (uint32_t)data.size()},
        {284, 3, 1, 1},
    };
    if (alpha) e.push_back({338, 3, 1, 2});
    const size_t ifd = 8, ifd_size = 2 + 12 * e.size() + 4;
    const size_t bits_at = ifd + ifd_size, data_at = bits_at + 2 * spp;
    e[2].value = (uint32_t)bits_at;
    e[5].value = (uint32_t)data_at;
    put16(s, (uint16_t)e.size());
    for (const Entry &x : e) {
        put16(s, x.tag);
        put16(s, x.type);
        put32(s, x.count);
        if (x.type == 3 && x.count == 1) {
            put16(s, x.value);
            put16(s, 0);
        } else {
            put32(s, x.value);
        }
    }
    put32(s, 0);
    for (int i = 0; i < spp; i++) put16(s, 8);
    s += data;
    return s;
}

// The LZW codes of a GIF image of these colour indices (each below 2^min),
// code sizes growing as a reader's dictionary grows.
inline std::string gif_lzw(const std::vector<uint8_t> &idx, int min) {
    const int clear = 1 << min, eoi = clear + 1;
    std::vector<int> dict(4096 * 256, -1); // (prefix code, index) to code
    std::string out;
    uint32_t acc = 0;
    int bits = 0, size = min + 1, next = eoi + 1, read = 0;
    auto put = [&](int code) {
        acc |= (uint32_t)code << bits;
        for (bits += size; bits >= 8; bits -= 8, acc >>= 8) out += (char)(acc & 255);
        // The reader adds an entry at every code but the first.
        if (read++ > 0 && read - 1 + eoi < 4096 && read + eoi == (1 << size) && size < 12) size++;
    };
    put(clear);
    read = 0;
    int prefix = -1;
    for (uint8_t c : idx) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        int &known = dict[(size_t)prefix * 256 + c];
        if (known >= 0) {
            prefix = known;
            continue;
        }
        put(prefix);
        if (next < 4096) known = next++;
        prefix = c;
    }
    if (prefix >= 0) put(prefix);
    put(eoi);
    if (bits) out += (char)(acc & 255);
    return out;
}

// A GIF of one w x h image over a black and white palette, its LZW bytes
// as given (in sub-blocks) after the minimum code size 2.
inline std::string gif(uint32_t w, uint32_t h, const std::string &lzw) {
    std::string s = "GIF89a";
    put16(s, w);
    put16(s, h);
    s += std::string("\x80\0\0", 3);           // a global palette of 2 colours
    s += std::string("\0\0\0\xff\xff\xff", 6); // black, white
    s += '\x2c';
    put32(s, 0); // left, top
    put16(s, w);
    put16(s, h);
    s += '\0';
    s += '\x02';
    for (size_t at = 0; at < lzw.size(); at += 255) {
        const std::string part = lzw.substr(at, 255);
        s += (char)part.size();
        s += part;
    }
    s += '\0';
    s += '\x3b';
    return s;
}

} // namespace imgfile
