// Compressed patcher text, signed dictionary text and byte-blob text.
#include "zam/zam_compression.h"

#include "core/data/crypto_internal.h"
#include "zam/zam_atom.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_json.h"
#include "zam/zam_obex.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs bytes into printable text and reads them back, using one 6-bit encoding throughout.
// Patcher text is deflated with zlib, written as a byte count, a dot and 6-bit characters, and
// framed by markers; reading goes from find_begin through collect_payload and decode_payload to
// inflate_all. Signed text sends a length-prefixed signature followed by dictionary JSON along the
// same path, and the signature is checked before the JSON is parsed. Byte blobs skip zlib and the
// markers: their 6-bit text sits in a string object inside a three-atom array.
constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr char kBegin[] = "----------begin_zam5_patcher----------";
constexpr char kEnd[] = "-----------end_zam5_patcher-----------";
constexpr size_t kMarkerLen = 38;
constexpr size_t kLineLen = 60;
// The longest signature a signed text may carry (a 32,768-bit key).
constexpr int32_t kMaxSignature = 4096;

static_assert(sizeof kBegin - 1 == kMarkerLen && sizeof kEnd - 1 == kMarkerLen, "marker length");

// The decoding table: byte -> 6-bit value, 255 for bytes outside the
// alphabet.
const unsigned char *decode_table() {
    static const auto *table = [] {
        static unsigned char t[256];
        std::memset(t, 255, sizeof t);
        for (unsigned i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

// Bits [pos, pos + n) of a block, least significant first; bytes at or
// beyond size are never touched (they read as 0).
uint32_t getBitRange(const unsigned char *p, size_t size, size_t pos, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        const size_t b = pos + i;
        if (b / 8 < size && ((p[b / 8] >> (b % 8)) & 1)) v |= 1u << i;
    }
    return v;
}

// Writes zeros as well as ones, so the target need not be cleared first. Bits past size are
// dropped, which removes the padding of a last character: one byte takes two characters, 12 bits,
// and the upper 4 bits of the second go nowhere.
void setBitRange(unsigned char *p, size_t size, size_t pos, unsigned n, uint32_t v) {
    for (unsigned i = 0; i < n; ++i) {
        const size_t b = pos + i;
        if (b / 8 >= size) return;
        const unsigned char mask = static_cast<unsigned char>(1u << (b % 8));
        if ((v >> i) & 1)
            p[b / 8] |= mask;
        else
            p[b / 8] &= static_cast<unsigned char>(~mask);
    }
}

// Rounds the bit count up to whole characters, so 4 bytes (32 bits) take 6. The byte 0x41 gives
// its low six bits, value 1, as 'A' and its top two bits, also 1, as a second 'A'.
std::string encode6(const unsigned char *p, size_t n) {
    const size_t chars = (8 * n + 5) / 6;
    std::string s(chars, '.');
    for (size_t k = 0; k < chars; ++k) s[k] = kAlphabet[getBitRange(p, n, 6 * k, 6)];
    return s;
}

// Decodes 6-bit text into out (already sized); false at a character
// outside the alphabet.
bool decode6(const char *text, size_t len, unsigned char *out, size_t size) {
    const unsigned char *t = decode_table();
    for (size_t k = 0; k < len; ++k) {
        // Plain char may be signed; the cast puts a byte such as 0xE9 at index 233 instead of a
        // negative one.
        const unsigned char v = t[static_cast<unsigned char>(text[k])];
        if (v == 255) return false;
        // Characters beyond those the size needs are ignored, so the text may run on after the
        // last byte is complete.
        if (6 * k >= 8 * size) break;
        setBitRange(out, size, 6 * k, 6, v);
    }
    return true;
}

size_t text_length(const char *text, t_atom_long len) {
    return len > 0 ? strnlen(text, static_cast<size_t>(len)) : 0;
}

// The position of the begin marker, which must start before len - 38.
long find_begin(const char *text, t_atom_long len) {
    if (!text || len <= static_cast<t_atom_long>(kMarkerLen)) return -1;
    const size_t n = text_length(text, len);
    const size_t limit = static_cast<size_t>(len) - kMarkerLen;
    // p < limit demands at least one byte of len after the marker, while p + kMarkerLen <= n keeps
    // memcmp within the text before a zero byte. With len 100 the last start tried is 61.
    for (size_t p = 0; p < limit && p + kMarkerLen <= n; ++p)
        if (text[p] == '-' && std::memcmp(text + p, kBegin, kMarkerLen) == 0) return static_cast<long>(p);
    return -1;
}

// Resizes the caller's handle to n + 1 for a terminating zero that n does not count. *handle is
// read only after the resize, since the block may have moved.
bool set_handle(char **handle, const void *data, size_t n) {
    if (n + 1 > static_cast<size_t>(INT32_MAX)) return false;
    if (sysmem_resizehandle(handle, static_cast<t_ptr_size>(n + 1)) != 0) return false;
    if (n) std::memcpy(*handle, data, n);
    (*handle)[n] = 0;
    return true;
}

bool inflate_all(const unsigned char *in, size_t inlen, std::vector<unsigned char> &out) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false; // zlib or gzip framing
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = static_cast<uInt>(inlen);
    out.clear();
    int r = Z_OK;
    // total_out is the position of the next output byte, and next_out is set again on each pass
    // because resize may move the vector. Only Z_STREAM_END counts as success, so a stream cut
    // short answers false even if some output was produced.
    while (r == Z_OK) {
        // Grow by 32 KiB whenever less than 1 KiB is free, up to the cap.
        if (out.size() - z.total_out < 1024 && out.size() < static_cast<size_t>(COMPRESSION_MAX_DECOMPRESSED))
            out.resize(std::min<size_t>(out.size() + 32768, COMPRESSION_MAX_DECOMPRESSED));
        if (out.size() == z.total_out) break; // full at the cap: too large
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_BUF_ERROR && z.avail_in == 0) break; // the data ends early
        if (r == Z_BUF_ERROR) r = Z_OK;                 // out of room: grow
    }
    const bool ok = r == Z_STREAM_END;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok;
}

// The payload characters between the begin marker and the end marker (or
// the end of the text): only letters, digits, "." and "+".
std::string collect_payload(const char *text, t_atom_long len, size_t from) {
    const size_t n = text_length(text, len);
    std::string out;
    for (size_t i = from; i < n; ++i) {
        const char c = text[i];
        // A run of dashes is taken as a whole and ends the payload only when end_zam5_patcher
        // follows, whatever the number of dashes. Otherwise i moves to the last dash, and the
        // loop's increment lands on the character after it.
        if (c == '-') {
            size_t j = i;
            while (j < n && text[j] == '-') ++j;
            if (n - j >= 16 && std::memcmp(text + j, "end_zam5_patcher", 16) == 0) break;
            i = j - 1;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+')
            out.push_back(c);
    }
    return out;
}

// The bytes of "count.chars"; false for a damaged text.
bool decode_payload(const std::string &payload, std::vector<unsigned char> &bytes) {
    // The first dot is the separator although the dot is also an alphabet character, because the
    // count before it may hold digits only. Ten digits at most keep both the count and its product
    // with 8 within 64 bits.
    const size_t dot = payload.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 10) return false;
    uint64_t count = 0;
    for (size_t i = 0; i < dot; ++i) {
        if (payload[i] < '0' || payload[i] > '9') return false;
        count = count * 10 + static_cast<uint64_t>(payload[i] - '0');
    }
    const size_t chars = payload.size() - dot - 1;
    // The text must hold every bit of the count it claims.
    if (count == 0 || (8 * count + 5) / 6 > chars) return false;
    // Allocated only after the check against the text, so a huge count in a short text costs no
    // memory. A count of 4 needs at least 6 characters.
    bytes.assign(static_cast<size_t>(count), 0);
    return decode6(payload.c_str() + dot + 1, chars, bytes.data(), bytes.size());
}

bool decompress(const char *text, t_atom_long len, std::vector<unsigned char> &out) {
    const long begin = find_begin(text, len);
    if (begin < 0) return false;
    std::vector<unsigned char> packed;
    if (!decode_payload(collect_payload(text, len, static_cast<size_t>(begin) + kMarkerLen), packed)) return false;
    return inflate_all(packed.data(), packed.size(), out);
}

std::string compressed_text(const unsigned char *data, size_t len, bool *ok) {
    *ok = false;
    uLongf cap = compressBound(static_cast<uLong>(len));
    std::vector<unsigned char> packed(cap);
    if (compress2(packed.data(), &cap, data, static_cast<uLong>(len), 9) != Z_OK) return {};
    packed.resize(cap);
    const std::string payload = std::to_string(packed.size()) + "." + encode6(packed.data(), packed.size());
    // The tags lie outside the markers: the reader searches past the opening ones and stops before
    // the closing ones.
    std::string out = "<pre><code>\r";
    out += kBegin;
    out += '\r';
    // append clamps to what is left, so a payload of 130 characters gives lines of 60, 60 and 10.
    for (size_t i = 0; i < payload.size(); i += kLineLen) {
        out.append(payload, i, kLineLen);
        out += '\r';
    }
    out += kEnd;
    out += "\r</code></pre>\r";
    *ok = true;
    return out;
}

bool json_of(t_dictionary *d, std::string &json) {
    t_object *w = jsonwriter_new();
    if (!w) return false;
    bool ok = jsonwriter_writedictionary(w, d) == 0;
    char **h = nullptr;
    if (ok) ok = jsonwriter_getoutput(w, &h) == 0 && h && *h;
    if (ok) json.assign(*h);
    object_free(w);
    return ok;
}

// Comparing addresses is enough because gensym returns the same symbol for the same spelling.
bool is_string_object(t_object *o) {
    static t_symbol *const string_sym = gensym("string");
    return o && object_classname(o) == string_sym;
}

} // namespace

extern "C" {

t_atom_long compression_istextcompressedjson(const char *text, t_atom_long len) {
    return find_begin(text, len) >= 0 ? 1 : 0;
}

// Takes arbitrary bytes, not just JSON; jcrypto_dictionarytosignedtext relies on this for its
// binary prefix. The handle is resized only once the whole text is built.
t_zam_err compression_compressjson(const char *data, t_atom_long len, char **handle) {
    if (!data || len < 0 || !handle) return -1;
    bool ok = false;
    const std::string text = compressed_text(reinterpret_cast<const unsigned char *>(data), static_cast<size_t>(len), &ok);
    if (!ok || !set_handle(handle, text.data(), text.size())) return -1;
    return 0;
}

t_zam_err compression_decompressjson(const char *text, t_atom_long len, char **handle) {
    if (!text || !handle) return -1;
    std::vector<unsigned char> out;
    if (!decompress(text, len, out)) return -1;
    return set_handle(handle, out.data(), out.size()) ? 0 : -1;
}

// Applies the key to the 32 hexadecimal characters of the JSON's MD5 digest and packs length,
// signature and JSON in that order. The JSON is stored exactly as hashed, so the reader can hash
// the received bytes without writing the dictionary again.
t_zam_err jcrypto_dictionarytosignedtext(const char *key, t_dictionary *d, char **handle) {
    if (!key || !d || !handle) return -1;
    std::string json;
    if (!json_of(d, json) || json.empty()) return -1;
    char hex[33];
    zam_crypto::md5_hex(reinterpret_cast<const unsigned char *>(json.data()), json.size(), hex);
    char *sig = nullptr;
    t_atom_long siglen = 0;
    if (rsakey_apply(key, hex, 32, &sig, &siglen) != 0) return -1;
    std::string payload(4, '\0');
    const uint32_t n = static_cast<uint32_t>(siglen);
    // Least significant byte first, whatever the host's byte order: a length of 256 becomes 0, 1,
    // 0, 0.
    for (int i = 0; i < 4; ++i) payload[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
    payload.append(sig, static_cast<size_t>(siglen));
    payload += json;
    sysmem_freeptr(sig);
    return compression_compressjson(payload.data(), static_cast<t_atom_long>(payload.size()), handle);
}

// Needs the partner of the key that signed. *d is assigned only on success; after a failure it
// still holds the caller's value.
t_zam_err jcrypto_signedtexttodictionary(const char *key, const char *text, t_atom_long len, t_dictionary **d) {
    if (!key || !text || !d) return -1;
    std::vector<unsigned char> payload;
    if (!decompress(text, len, payload) || payload.size() < 4) return -1;
    // The casts keep the shifts unsigned. A fourth byte of 0x80 or more makes n negative, which
    // the n <= 0 test rejects.
    const int32_t n = static_cast<int32_t>(uint32_t(payload[0]) | uint32_t(payload[1]) << 8 |
                                           uint32_t(payload[2]) << 16 | uint32_t(payload[3]) << 24);
    // The length comes from the text: it must fit in what follows.
    if (n <= 0 || n > kMaxSignature || static_cast<size_t>(n) > payload.size() - 4) return -1;
    const size_t jsonat = 4 + static_cast<size_t>(n);
    if (jsonat >= payload.size()) return -1;
    char *plain = nullptr;
    t_atom_long plainlen = 0;
    if (rsakey_apply(key, reinterpret_cast<const char *>(payload.data() + 4), n, &plain, &plainlen) != 0) return -1;
    char hex[33];
    zam_crypto::md5_hex(payload.data() + jsonat, payload.size() - jsonat, hex);
    // The whole digest must come back, not a prefix of it.
    const bool match = plainlen == 32 && std::memcmp(plain, hex, 32) == 0;
    sysmem_freeptr(plain);
    if (!match) return -1;
    t_object *reader = jsonreader_new();
    if (!reader) return -1;
    t_atom result;
    atom_setlong(&result, 0);
    const t_zam_err err = jsonreader_parse_len(reader, reinterpret_cast<const char *>(payload.data() + jsonat),
                                               static_cast<t_atom_long>(payload.size() - jsonat), &result);
    object_free(reader);
    if (err || result.a_type != A_OBJ || !result.a_w.w_obj) return -1;
    // A top-level object of another class is refused, and freed here because the caller never
    // receives it.
    if (object_classname(result.a_w.w_obj) != gensym("dictionary")) {
        object_free(result.a_w.w_obj);
        return -1;
    }
    *d = result.a_w.w_obj;
    return 0;
}

// The array holds the byte length, the type symbol and the string object, in the positions that
// atomarray_decodebinarydata reads. A null type is stored as the empty symbol.
t_zam_err binarydata_appendtodictionary(const char *data, t_atom_long len, t_symbol *key, t_symbol *type,
                                        t_dictionary *d) {
    if ((!data && len > 0) || len < 0 || !key || !d) return -1;
    const std::string text = encode6(reinterpret_cast<const unsigned char *>(data), static_cast<size_t>(len));
    t_object *str = static_cast<t_object *>(string_new(text.c_str()));
    if (!str) return -1;
    t_atom av[3];
    atom_setlong(&av[0], len);
    atom_setsym(&av[1], type ? type : gensym(""));
    atom_setobj(&av[2], str);
    t_atomarray *a = atomarray_new(3, av);
    if (!a) {
        // No array has taken the string over yet, so it must be freed by hand.
        object_free(str);
        return -1;
    }
    atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN); // the string goes with the array
    return dictionary_appendatomarray(d, key, reinterpret_cast<t_object *>(a));
}

// Outputs are cleared before the arguments are checked, so a failure leaves them null or zero. On
// success the caller owns the block, which comes from sysmem_newptrclear.
t_zam_err atomarray_decodebinarydata(t_object *a, char **data, t_atom_long *len, t_symbol **type) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    if (type) *type = nullptr;
    if (!a || !data || !len || !type) return -1;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atomarray_getatoms(reinterpret_cast<t_atomarray *>(a), &ac, &av) != 0 || ac < 3 || !av) return -1;
    if (av[0].a_type != A_LONG || av[0].a_w.w_long <= 0 || av[2].a_type != A_OBJ) return -1;
    t_object *str = av[2].a_w.w_obj;
    if (!is_string_object(str)) return -1;
    const char *text = string_getptr(str);
    if (!text) return -1;
    const size_t n = static_cast<size_t>(av[0].a_w.w_long);
    const size_t chars = std::strlen(text);
    // The text must hold every bit of the length it claims.
    if ((8 * static_cast<uint64_t>(n) + 5) / 6 > chars) return -1;
    char *block = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(n)));
    if (!block) return -1;
    // This text has not passed through collect_payload, so characters outside the alphabet can
    // turn up here; the block is then released before the caller sees it.
    if (!decode6(text, chars, reinterpret_cast<unsigned char *>(block), n)) {
        sysmem_freeptr(block);
        return -1;
    }
    *data = block;
    *len = av[0].a_w.w_long;
    *type = atom_getsym(&av[1]);
    return 0;
}

} // extern "C"
