// Sound-file headers: readers for AIFF/AIFC, AU, WAVE and Sound Designer II
// and writers for AIFF/AIFC, AU and WAVE.
//
// Every chunk walk is bounded by the file: a chunk that runs past the end
// ends the walk (sample data is cut to what the file holds), and every
// copy or conversion inside a chunk stays inside the chunk's own bytes.
#include "zam/zam_sndfile.h"

#include "sf-support/sndfile_internal.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"
#include "zam/zam_sysmem.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Packs the first four characters of a literal; the array bound of 5 counts the terminating zero,
// so a literal of another length does not compile. Tags are compared with be32 results and written
// with put_be32, so the first character is the high byte, in little-endian WAVE files too.
constexpr t_fourcc fcc(const char (&s)[5]) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }

uint32_t be32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t le32(const unsigned char *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
void put_be32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
void put_be16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Reads n bytes at an absolute position; false when the file has fewer.
struct Reader {
    t_filehandle fh;
    uint64_t eof = 0;
    // A call seeks for itself, so reads may come in any order. The sum pos + n is formed in 64
    // bits and cannot wrap, and positions above INT32_MAX are refused before the seek. On false,
    // buf may be partly filled.
    bool at(uint64_t pos, void *buf, uint32_t n) {
        if (pos + n > eof || pos > INT32_MAX) return false;
        if (sysfile_setpos(fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(pos))) return false;
        t_uint32 got = n;
        // The byte count decides: an error code from the read is tolerated as long as all n bytes
        // arrived.
        if (sysfile_read(fh, &got, buf) && got != n) return false;
        return got == n;
    }
};

// Rounds up to whole bytes: 12 bits give (12 + 7) >> 3 = 2 and 20 bits give 3. Zero bits give 0,
// which sndfile_finish later rejects.
int32_t bytes_for_bits(uint32_t bits) { return static_cast<int32_t>((bits + 7) >> 3); }

int32_t rate_of(double r) {
    // The negated test catches NaN as well as zero and negative rates. Together with the upper
    // limit it keeps the cast below in range, as converting an out-of-range double to an integer
    // is undefined.
    if (!(r > 0)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(r);
}

// The AIFF reader's 80-bit conversion.
double aiff_rate(const unsigned char *b) {
    // The first bit is the sign, the next 15 the exponent with a bias of 16383, and the remaining
    // 64 the mantissa with its integer bit stored. The mantissa's halves are scaled apart: hi by
    // 2^(e - 16383 - 31), lo by 32 places less. For 44100, e is 16398 and hi is 0xAC440000, so hi
    // * 2^-16 = 44100. The top exponent, used for infinities and NaN, yields 1.0 so that the rate
    // stays finite.
    const bool neg = b[0] & 0x80;
    const int e = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = be32(b + 2), lo = be32(b + 6);
    double v;
    if (e == 0 && hi == 0 && lo == 0)
        v = 0;
    else if (e == 32767)
        v = 1.0;
    else
        v = std::ldexp(static_cast<double>(hi), e - 16414) + std::ldexp(static_cast<double>(lo), e - 16446);
    return neg ? -v : v;
}

// A copy of a whole chunk (header included) in a block of at least min
// bytes; null when the chunk does not fit in the file.
char *copy_chunk(Reader &r, uint64_t pos, uint32_t size, size_t min) {
    const uint64_t total = 8 + uint64_t(size);
    if (pos + total > r.eof || total > INT32_MAX) return nullptr;
    // The block is zeroed and may be longer than the chunk, so a short chunk reads as zeros up to
    // min bytes. The caller owns the result and releases it with sysmem_freeptr.
    const size_t len = static_cast<size_t>(total) > min ? static_cast<size_t>(total) : min;
    auto *p = static_cast<unsigned char *>(sysmem_newptrclear(static_cast<t_ptr_size>(len)));
    if (!p) return nullptr;
    if (!r.at(pos, p, static_cast<uint32_t>(total))) {
        sysmem_freeptr(p);
        return nullptr;
    }
    return reinterpret_cast<char *>(p);
}

void swap16_at(unsigned char *p) {
    const uint16_t v = be16(p);
    // Stores the value in the machine's own byte order, so a big-endian machine keeps the bytes as
    // they are. Copying also avoids an alignment demand: after a three-letter first name, the next
    // marker starts at offset 20 and its 32-bit position lies at 22.
    std::memcpy(p, &v, 2);
}
void swap32_at(unsigned char *p) {
    const uint32_t v = be32(p);
    std::memcpy(p, &v, 4);
}

// Markers to host order: count, then per marker id, position, and a name
// (length byte and text, padded to even); the walk stops at the chunk's end.
void convert_markers(unsigned char *c, uint32_t size) {
    // Offsets count from the chunk's 8-byte header, which copy_chunk kept: the size is at 4 and
    // the marker count at 8. The tag at 0 stays in file order.
    swap32_at(c + 4);
    if (size < 2) return;
    // The count must be read before it is swapped in place, since be16 would misread the converted
    // bytes on a little-endian machine. The same holds for the chunk size, which therefore comes
    // in as an argument.
    const uint16_t count = be16(c + 8);
    swap16_at(c + 8);
    const uint64_t end = 8 + uint64_t(size);
    uint64_t p = 10;
    for (uint16_t i = 0; i < count; ++i) {
        // Seven bytes are the id, the position and the name's length byte, the least that the loop
        // body touches. A count larger than the chunk can hold ends here, with the rest left
        // unconverted.
        if (p + 7 > end) break;
        swap16_at(c + p);
        swap32_at(c + p + 2);
        const uint64_t namelen = 1 + uint64_t(c[p + 6]);
        // The length byte counts towards the padding: a four-letter name takes 1 + 4 = 5 bytes
        // plus one pad byte, so the next marker is 6 + 6 = 12 bytes further on.
        p += 6 + namelen + (namelen & 1);
    }
}

void convert_instrument(unsigned char *c, uint32_t size) {
    swap32_at(c + 4);
    for (uint64_t off : {14, 16, 18, 20})
        if (off + 2 <= 8 + uint64_t(size)) swap16_at(c + off);
}

// Walks the chunks from offset 12 and fills info as they turn up, in whatever order the file has
// them. Success needs a valid "COMM" chunk; without "SSND", headersize and datasize keep their
// values from entry. A failure after "MARK" or "INST" was copied leaves those blocks in info for
// the caller to free.
t_zam_err parse_aiff(Reader &r, t_sndfile_info *info, bool want_marks, bool want_inst) {
    unsigned char h[12];
    if (!r.at(0, h, 12) || be32(h) != fcc("FORM")) return -1;
    const uint32_t form = be32(h + 8);
    if (form != fcc("AIFF") && form != fcc("AIFC")) return -1;
    // Replaces the type the caller asked with by the form the file really has, so a file opened as
    // AIFF can come back as AIFC.
    info->filetype = form;
    info->bigendian = 1;
    uint64_t pos = 12;
    bool comm = false;
    // The walk is bounded by the real file length; the size stored in the "FORM" header is not
    // consulted. Each step moves at least 8 bytes on, so even a run of empty chunks comes to an
    // end.
    while (pos + 8 <= r.eof) {
        unsigned char ch[8];
        if (!r.at(pos, ch, 8)) break;
        const uint32_t id = be32(ch), size = be32(ch + 4);
        const uint64_t content = pos + 8;
        const uint64_t next = content + size;
        if (id == fcc("COMM")) {
            unsigned char c[24] = {};
            // At most 24 bytes are needed, since the compression name beyond the four-byte code is
            // not used. The plain form has 18 bytes; anything longer must reach 22 to hold the
            // whole code, so sizes 19 to 21 fail.
            const uint32_t n = size < 24 ? size : 24;
            if (n < 18 || !r.at(content, c, n)) return -1;
            info->channels = be16(c);
            const uint16_t bits = be16(c + 6);
            info->samplesize = bytes_for_bits(bits);
            info->samplerate = rate_of(aiff_rate(c + 8));
            info->compression = fcc("NONE");
            if (n > 18) {
                if (n < 22) return -1;
                const uint32_t comp = be32(c + 18);
                if (comp == fcc("IN24") || comp == fcc("in24")) {
                    // The compression code overrides the size derived from the bit count. That
                    // matters most for companded data, where a header may say 16 bits, the
                    // expanded size, while a stored sample takes 1 byte.
                    info->samplesize = 3;
                } else if (comp == fcc("IN32") || comp == fcc("in32")) {
                    info->samplesize = 4;
                } else if (comp == fcc("FL32") || comp == fcc("fl32")) {
                    info->compression = fcc("FL32");
                    info->samplesize = 4;
                } else if (comp == fcc("FL64") || comp == fcc("fl64")) {
                    info->compression = fcc("FL64");
                    info->samplesize = 8;
                } else if (comp == fcc("ULAW") || comp == fcc("ulaw")) {
                    info->compression = fcc("ULAW");
                    info->samplesize = 1;
                } else if (comp == fcc("ALAW") || comp == fcc("alaw")) {
                    info->compression = fcc("ALAW");
                    info->samplesize = 1;
                } else if (comp == fcc("sowt")) {
                    // This code changes only the byte order; the sample size from the bit count
                    // and the "NONE" compression stay.
                    info->bigendian = 0;
                } else if (comp != fcc("NONE")) {
                    return -1;
                }
            }
            comm = true;
        } else if (id == fcc("SSND")) {
            if (size < 8 || content + 8 > r.eof) return -1;
            // The samples start after two 32-bit fields, offset and block size, which the chunk
            // size includes; hence the 8 added here and taken off the data size below.
            info->headersize = static_cast<t_int32>(content + 8);
            const uint64_t avail = r.eof - (content + 8);
            const uint64_t data = uint64_t(size) - 8;
            info->datasize = static_cast<t_uint32>(data < avail ? data : avail);
        } else if (id == fcc("MARK") && want_marks && !info->markers) {
            // The minimum size gives readers of the block a fixed extent to rely on, even for a
            // short chunk. A failed copy just leaves the field null and parsing goes on. Since the
            // field must still be null to get here, the first copied chunk wins and no block is
            // overwritten and lost.
            if (char *m = copy_chunk(r, pos, size, 272)) {
                convert_markers(reinterpret_cast<unsigned char *>(m), size);
                info->markers = m;
            }
        } else if (id == fcc("INST") && want_inst && !info->instrument) {
            if (char *m = copy_chunk(r, pos, size, 28)) {
                convert_instrument(reinterpret_cast<unsigned char *>(m), size);
                info->instrument = m;
            }
        }
        // "COMM", "MARK" and "INST" are passed by their size alone; the
        // sample data and other chunks also by their pad byte.
        const bool padded = (size & 1) && id != fcc("COMM") && id != fcc("MARK") && id != fcc("INST");
        pos = next + (padded ? 1 : 0);
    }
    return comm ? 0 : -1;
}

t_zam_err parse_au(Reader &r, t_sndfile_info *info) {
    unsigned char h[24];
    if (!r.at(0, h, 24) || be32(h) != fcc(".snd")) return -1;
    const uint32_t hsize = be32(h + 4), dsize = be32(h + 8), enc = be32(h + 12), rate = be32(h + 16),
                   chans = be32(h + 20);
    // The fixed header has 24 bytes, but a larger header size is accepted because the format
    // allows a text note before the samples. Testing against the file length keeps the subtraction
    // below from wrapping.
    if (hsize < 24 || hsize > r.eof || chans > 65535) return -1;
    const uint64_t avail = r.eof - hsize;
    info->headersize = static_cast<t_int32>(hsize);
    // All ones means the writer did not know the length, so the rest of the file is taken. A
    // 1024-byte file with a 28-byte header then has 996 data bytes.
    info->datasize = static_cast<t_uint32>(dsize == 0xFFFFFFFFu || dsize > avail ? avail : dsize);
    info->samplerate = rate > INT32_MAX ? INT32_MAX : static_cast<t_int32>(rate);
    info->channels = static_cast<t_int32>(chans);
    info->bigendian = 1;
    info->compression = fcc("NONE");
    switch (enc) {
    case 1: info->samplesize = 1; info->compression = fcc("ULAW"); break;
    case 2: info->samplesize = 1; break;
    case 3: info->samplesize = 2; break;
    case 4: info->samplesize = 3; break;
    case 5: info->samplesize = 4; break;
    case 6: info->samplesize = 4; info->compression = fcc("FL32"); break;
    case 7: info->samplesize = 8; info->compression = fcc("FL64"); break;
    // An unknown encoding still parses here; its sample size of 0 makes sndfile_finish turn it
    // down.
    default: info->samplesize = 0; break;
    }
    return 0;
}

// The standard subformat GUID of a format tag, as stored (first three
// fields little-endian): tag 00 00 | 00 00 | 10 00 | 80 00 00 AA 00 38 9B 71.
void make_guid(unsigned char *g, uint16_t tag) {
    g[0] = static_cast<unsigned char>(tag);
    g[1] = static_cast<unsigned char>(tag >> 8);
    static const unsigned char tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(g + 2, tail, 14);
}

// The tag (1, 3, 6, 7) of a subformat GUID, or 0.
uint16_t guid_tag(const unsigned char *g) {
    for (uint16_t tag : {1, 3, 6, 7}) {
        unsigned char want[16];
        make_guid(want, tag);
        if (std::memcmp(want, g, 16) == 0) return tag;
    }
    return 0;
}

uint16_t subformat_tag(const unsigned char *g) {
    uint16_t tag = guid_tag(g);
    if (tag) return tag;
    // Written with its first three fields big-endian.
    unsigned char s[16];
    std::memcpy(s, g, 16);
    // Reverses the 32-bit field and the two 16-bit fields; the last eight bytes are the same in
    // both forms. For tag 1 the leading 00 00 00 01 becomes 01 00 00 00, which guid_tag can match.
    std::swap(s[0], s[3]);
    std::swap(s[1], s[2]);
    std::swap(s[4], s[5]);
    std::swap(s[6], s[7]);
    return guid_tag(s);
}

t_zam_err parse_wave(Reader &r, t_sndfile_info *info) {
    unsigned char h[12];
    if (!r.at(0, h, 12) || be32(h) != fcc("RIFF") || be32(h + 8) != fcc("WAVE")) return -1;
    info->bigendian = 0;
    uint64_t pos = 12;
    bool fmt = false;
    while (pos + 8 <= r.eof) {
        unsigned char ch[8];
        if (!r.at(pos, ch, 8)) break;
        const uint32_t id = be32(ch), size = le32(ch + 4);
        const uint64_t content = pos + 8;
        if (id == fcc("fmt ")) {
            // The lower bound covers the fields up to the bit count at 14; the upper bound keeps
            // the read inside c. Longer format chunks are refused, not cut.
            if (size > 44 || size < 16) return -1;
            unsigned char c[44] = {};
            if (!r.at(content, c, size)) return -1;
            const uint16_t tag = le16(c);
            info->channels = le16(c + 2);
            info->samplerate = rate_of(le32(c + 4));
            info->samplesize = bytes_for_bits(le16(c + 14));
            uint16_t kind = tag;
            if (tag == 0xFFFE) {
                // The standard layout has the subformat at 24; an older
                // writer of this program put it at 28.
                kind = size >= 40 ? subformat_tag(c + 24) : 0;
                if (!kind && size >= 44) kind = subformat_tag(c + 28);
            }
            switch (kind) {
            // One-byte linear samples are unsigned in WAVE, unlike in AIFF and AU, so they get a
            // compression of their own.
            case 1: info->compression = info->samplesize == 1 ? fcc("UNSN") : fcc("NONE"); break;
            case 3: info->compression = info->samplesize == 8 ? fcc("FL64") : fcc("FL32"); break;
            case 6: info->compression = fcc("ALAW"); break;
            case 7: info->compression = fcc("ULAW"); break;
            default:
                if (tag != 0xFFFE) error("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
                // An unknown format does not fail the parse: the walk goes on, and callers must
                // look for this compression value before they decode samples.
                info->compression = fcc("????");
                break;
            }
            fmt = true;
        } else if (id == fcc("data")) {
            info->headersize = static_cast<t_int32>(content);
            // Cannot wrap: the loop condition ensured that the chunk's header, and so content,
            // lies within the file.
            const uint64_t avail = r.eof - content;
            info->datasize = static_cast<t_uint32>(size < avail ? size : avail);
        }
        const bool padded = (size & 1) && id != fcc("fmt ");
        pos = content + size + (padded ? 1 : 0);
    }
    return fmt ? 0 : -1;
}

t_zam_err parse_sd2(Reader &r, t_sndfile_info *info) {
    // No resource forks here: the values are the defaults.
    info->datasize = static_cast<t_uint32>(r.eof);
    info->headersize = 0;
    info->bigendian = 1;
    info->compression = fcc("NONE");
    info->samplesize = 2;
    info->samplerate = 44100;
    info->channels = 1;
    post("sfgetinfo: warning %s does not appear to have valid SD2 resources. assuming %d channel, %f hz sampling "
         "rate",
         info->filename, static_cast<int>(info->channels), 44100.0);
    return 0;
}

bool write_all(t_filehandle fh, const std::vector<unsigned char> &b, t_zam_err *err) {
    t_uint32 n = static_cast<t_uint32>(b.size());
    *err = sysfile_write(fh, &n, b.data());
    // A write that reports no error but falls short counts as a failure, because a truncated
    // header would make the file unreadable.
    if (!*err && n != b.size()) *err = -1;
    return *err == 0;
}

void push_be32(std::vector<unsigned char> &b, uint32_t v) {
    unsigned char t[4];
    put_be32(t, v);
    b.insert(b.end(), t, t + 4);
}
void push_be16(std::vector<unsigned char> &b, uint16_t v) {
    unsigned char t[2];
    put_be16(t, v);
    b.insert(b.end(), t, t + 2);
}
void push_le32(std::vector<unsigned char> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void push_le16(std::vector<unsigned char> &b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void push_fcc(std::vector<unsigned char> &b, t_fourcc v) { push_be32(b, v); }

std::vector<unsigned char> aiff_header(uint32_t datasize, uint16_t channels, int32_t samplesize, int32_t rate,
                                       t_fourcc comp) {
    std::vector<unsigned char> b;
    const bool aifc = comp != fcc("NONE");
    // The divisor is never zero, since sndfile_writeheader refuses channel counts and sample sizes
    // below 1. An incomplete last frame is not counted.
    const uint32_t frames = datasize / (uint32_t(channels) * uint32_t(samplesize));
    push_fcc(b, fcc("FORM"));
    // The size leaves out the first 8 bytes. Plain: 4 for the form type, 26 for "COMM" and 16 for
    // the start of "SSND" make 46. The compressed form adds 12 for "FVER" and 6 for the code and
    // empty name, 64 in all. A change to the chunks below must be matched here.
    push_be32(b, datasize + (aifc ? 64 : 46));
    push_fcc(b, aifc ? fcc("AIFC") : fcc("AIFF"));
    if (aifc) {
        push_fcc(b, fcc("FVER"));
        push_be32(b, 4);
        push_be32(b, 0xA2805140u);
    }
    push_fcc(b, fcc("COMM"));
    push_be32(b, aifc ? 24 : 18);
    push_be16(b, channels);
    push_be32(b, frames);
    // Companded samples expand to 16 bits; other samples (floats) keep their
    // own size, which readers check against the compression type.
    const bool companded = comp == fcc("ULAW") || comp == fcc("ALAW");
    push_be16(b, static_cast<uint16_t>(aifc && companded ? 16 : samplesize * 8));
    unsigned char r80[10];
    double_to_ieee_80(rate, r80);
    b.insert(b.end(), r80, r80 + 10);
    if (aifc) {
        t_fourcc code = comp;
        // The float and companded codes go out in lower case; parse_aiff accepts both cases and
        // maps them back to the upper-case ones used in memory.
        if (comp == fcc("ULAW")) code = fcc("ulaw");
        else if (comp == fcc("ALAW")) code = fcc("alaw");
        else if (comp == fcc("FL32")) code = fcc("fl32");
        else if (comp == fcc("FL64")) code = fcc("fl64");
        push_fcc(b, code);
        b.push_back(0); // an empty name
        b.push_back(0); // and its pad byte
    }
    push_fcc(b, fcc("SSND"));
    push_be32(b, datasize + 8);
    push_be32(b, 0);
    push_be32(b, 0);
    return b;
}

std::vector<unsigned char> au_header(uint32_t datasize, uint32_t channels, int32_t samplesize, int32_t rate,
                                     t_fourcc comp) {
    uint32_t enc;
    // Compression is tested before size because sizes are ambiguous: a four-byte FL32 sample must
    // get 6, where size alone would give 5.
    if (comp == fcc("FL64")) enc = 7;
    else if (comp == fcc("ULAW")) enc = 1;
    else if (comp == fcc("FL32")) enc = 6;
    else if (samplesize == 3) enc = 4;
    else if (samplesize == 4) enc = 5;
    else if (samplesize == 1) enc = 2;
    else enc = 3;
    std::vector<unsigned char> b;
    push_fcc(b, fcc(".snd"));
    push_be32(b, 24);
    push_be32(b, datasize);
    push_be32(b, enc);
    push_be32(b, static_cast<uint32_t>(rate));
    push_be32(b, channels);
    return b;
}

std::vector<unsigned char> wave_header(uint32_t datasize, uint16_t channels, int32_t samplesize, int32_t rate,
                                       t_fourcc comp) {
    uint16_t tag = 1;
    if (comp == fcc("FL32") || comp == fcc("FL64")) tag = 3;
    else if (comp == fcc("ALAW")) tag = 6;
    else if (comp == fcc("ULAW")) tag = 7;
    const bool ext = channels > 2;
    const uint16_t align = static_cast<uint16_t>(channels * samplesize);
    const uint16_t bits = static_cast<uint16_t>(samplesize * 8);
    std::vector<unsigned char> b;
    push_fcc(b, fcc("RIFF"));
    // Counts everything after the size field: 4 for "WAVE", 8 + 20 for the format chunk and 8 for
    // the data chunk's header make 40. The extensible format chunk is 20 bytes longer, hence 60.
    push_le32(b, datasize + (ext ? 60 : 40));
    push_fcc(b, fcc("WAVE"));
    push_fcc(b, fcc("fmt "));
    push_le32(b, ext ? 40 : 20);
    push_le16(b, ext ? 0xFFFE : tag);
    push_le16(b, channels);
    push_le32(b, static_cast<uint32_t>(rate));
    push_le32(b, static_cast<uint32_t>(rate) * align);
    push_le16(b, align);
    push_le16(b, bits);
    if (ext) {
        // The standard extensible layout: extra size 22, valid bits,
        // channel mask, subformat.
        push_le16(b, 22);
        push_le16(b, bits);
        // Sets one bit per channel from the lowest up, so 6 channels give 0x3F. From 32 channels
        // on the mask is all ones, because shifting a 32-bit value by 32 or more is undefined.
        push_le32(b, channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1);
        unsigned char g[16];
        make_guid(g, tag);
        b.insert(b.end(), g, g + 16);
    } else {
        // Two zero words bring the 16 basic bytes to the declared 20.
        push_le16(b, 0);
        push_le16(b, 0);
    }
    push_fcc(b, fcc("data"));
    push_le32(b, datasize);
    return b;
}

} // namespace

extern "C" {

t_zam_err sndfile_parse(t_filehandle fh, t_fourcc type, t_sndfile_info *info) {
    if (!fh || !info) return -1;
    // A field set on entry asks for the chunk's copy; only the AIFF reader
    // makes one, and every field holds a copy or null from here on (never
    // the caller's marker, which is no block).
    const bool want_marks = info->markers != nullptr, want_inst = info->instrument != nullptr;
    info->markers = info->instrument = nullptr;
    Reader r{fh};
    t_uint32 eof = 0;
    if (sysfile_geteof(fh, &eof)) return -1;
    r.eof = eof;
    info->filetype = type;
    if (type == fcc("WAVE") || type == fcc(".WAV")) return parse_wave(r, info);
    if (type == fcc("AIFF") || type == fcc("AIFC")) return parse_aiff(r, info, want_marks, want_inst);
    if (type == fcc("ULAW") || type == fcc("NxTS")) return parse_au(r, info);
    if (type == fcc("Sd2f")) return parse_sd2(r, info);
    return -1;
}

t_zam_err sndfile_finish(t_zam_err err, t_sndfile_info *info) {
    // Passes a parse error through untouched, so callers can chain the two steps without a test in
    // between.
    if (err) return err;
    if (info->channels <= 0 || info->samplesize <= 0) return -1;
    const int64_t framesize = int64_t(info->channels) * info->samplesize;
    if (framesize > INT32_MAX) return -1;
    info->framesize = static_cast<t_int32>(framesize);
    // Partial frames are dropped: 1001 data bytes of 16-bit stereo have a frame size of 4 and give
    // 250 frames.
    info->frames = static_cast<t_int32>(info->datasize / static_cast<uint64_t>(framesize));
    return 0;
}

t_zam_err sndfile_info(const char *name, short path, t_fourcc *type, t_sndfile_info *info) {
    if (!name || !type || !info) return -1;
    // Clearing info would also wipe the caller's requests for marker and instrument copies, so
    // they are carried across the memset. The other fields start at zero, which gives a file
    // without a data chunk 0 frames.
    char *marks = info->markers, *inst = info->instrument;
    std::memset(info, 0, sizeof *info);
    info->markers = marks;
    info->instrument = inst;
    // Leaves the last byte of the cleared buffer alone, so a name that is too long is cut but
    // still terminated.
    std::strncpy(info->filename, name, sizeof info->filename - 1);
    // A zero type asks for detection, and the result goes back to the caller through type.
    if (*type == 0 && getfiletype(name, path, type) != 0) *type = 0;
    if (*type != fcc("WAVE") && *type != fcc(".WAV") && *type != fcc("AIFF") && *type != fcc("AIFC") &&
        *type != fcc("ULAW") && *type != fcc("NxTS") && *type != fcc("Sd2f")) {
        // The fields still hold the caller's request values here, not blocks. They are cleared so
        // that a caller who frees whatever is non-null afterwards does no harm.
        info->markers = info->instrument = nullptr;
        return -1;
    }
    t_filehandle fh = nullptr;
    const t_zam_err oerr = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    if (oerr || !fh) {
        info->markers = info->instrument = nullptr;
        return oerr ? oerr : -1;
    }
    t_zam_err err = sndfile_parse(fh, *type, info);
    sysfile_close(fh);
    err = sndfile_finish(err, info);
    if (err) {
        // Covers files that fail after a copy was made, either in the parser or in sndfile_finish.
        // By now the fields hold only blocks or null, so freeing them is valid.
        if (info->markers) sysmem_freeptr(info->markers);
        if (info->instrument) sysmem_freeptr(info->instrument);
        info->markers = info->instrument = nullptr;
    }
    return err;
}

t_zam_err soundfile_getinfo(const char *pathname, t_fourcc *type, t_sndfile_info *info) {
    if (!pathname) return -1;
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (path_frompathname(pathname, &path, name) != 0) return PATH_ERR_NOTFOUND;
    return sndfile_info(name, path, type, info);
}

// Writes at the current position without seeking, so the caller places fh first. Compressed AIFF
// is asked for with type "AIFF" and a compression other than "NONE"; "AIFC" is not accepted as a
// type.
t_zam_err sndfile_writeheader(t_filehandle fh, t_fourcc type, t_uint32 datasize, t_int32 channels,
                              t_int32 samplesize, t_int32 samplerate, t_fourcc compression) {
    if (!fh || channels <= 0 || samplesize <= 0 || samplesize > 8 || samplerate <= 0) return -1;
    std::vector<unsigned char> b;
    if (type == fcc("AIFF")) {
        // The largest addition to a size field in aiff_header is 64, so this bound keeps the
        // 32-bit sizes from wrapping.
        if (channels > 65535 || uint64_t(datasize) + 64 > UINT32_MAX) return -1;
        b = aiff_header(datasize, static_cast<uint16_t>(channels), samplesize, samplerate, compression);
    } else if (type == fcc("ULAW")) {
        b = au_header(datasize, static_cast<uint32_t>(channels), samplesize, samplerate, compression);
    } else if (type == fcc("WAVE")) {
        // The frame size must fit the 16-bit align field, which allows 21845 channels at 3 bytes
        // each. This test comes first so that the int product below stays small. The byte rate
        // must fit 32 bits: at 96000 Hz, frames of up to 44739 bytes pass.
        if (channels > 65535 / samplesize || uint64_t(datasize) + 60 > UINT32_MAX ||
            uint64_t(samplerate) * uint64_t(channels * samplesize) > UINT32_MAX)
            return -1;
        b = wave_header(datasize, static_cast<uint16_t>(channels), samplesize, samplerate, compression);
    } else {
        return -1;
    }
    t_zam_err err = 0;
    write_all(fh, b, &err);
    return err;
}

void double_to_ieee_80(double value, unsigned char *bytes) {
    if (!bytes) return;
    std::memset(bytes, 0, 10);
    const bool neg = std::signbit(value);
    const double a = std::fabs(value);
    if (a == 0 || !std::isfinite(a)) {
        // Zero keeps its sign. Infinities and NaN both become the top exponent with an empty
        // mantissa, so a NaN is not kept apart from an infinity.
        if (neg) bytes[0] = 0x80;
        if (!std::isfinite(a)) {
            bytes[0] |= 0x7F;
            bytes[1] = 0xFF;
        }
        return;
    }
    int k = 0;
    std::frexp(a, &k); // a = m * 2^k, m in [0.5, 1)
    // frexp puts the mantissa in [0.5, 1) but the format wants [1, 2), hence k - 1. For 44100, k
    // is 16, e is 16398 (0x400E) and scaled is 44100 * 2^16 = 0xAC440000, so the bytes start 40 0E
    // AC 44.
    const int e = k - 1 + 16383;
    const double scaled = std::ldexp(a, 31 - (k - 1)); // in [2^31, 2^32)
    auto clamp32 = [](double v) -> uint32_t {
        if (!(v > 0)) return 0;
        if (v >= 4294967295.0) return 0xFFFFFFFFu;
        return static_cast<uint32_t>(v);
    };
    const uint32_t hi = clamp32(scaled);
    // What hi cut off is a fraction below 1; times 2^32 it becomes the lower mantissa word. A
    // double has 53 significant bits, so the two words hold it exactly.
    const uint32_t lo = clamp32((scaled - hi) * 4294967296.0);
    bytes[0] = static_cast<unsigned char>(((e >> 8) & 0x7F) | (neg ? 0x80 : 0));
    bytes[1] = static_cast<unsigned char>(e & 0xFF);
    put_be32(bytes + 2, hi);
    put_be32(bytes + 6, lo);
}

double ieee_80_to_double(const unsigned char *b) {
    if (!b) return 0;
    const int e = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = be32(b + 2), lo = be32(b + 6);
    if (e == 0 && hi == 0 && lo == 0) return 0;
    // The inner sum rebuilds the mantissa, in [1, 2) for normalized input, and the outer step
    // applies the unbiased exponent. For 44100 that is 1.3458251953125 * 2^15.
    const double v = std::ldexp(std::ldexp(static_cast<double>(hi), -31) + std::ldexp(static_cast<double>(lo), -63),
                                e - 16383);
    return (b[0] & 0x80) ? -v : v;
}

} // extern "C"
