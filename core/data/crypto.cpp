// MD5 digests and RSA keys in the "exponent,modulus" hexadecimal text form.
//
// A key is applied to a number digit by digit in base modulus, and the
// transformed digits are gathered most significant last, so that applying
// the partner key undoes it; a value below the modulus is one digit.
#include "zam/zam_compression.h"

#include "core/data/bigint_internal.h"
#include "core/data/crypto_internal.h"
#include "zam/zam_sysmem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using zam_bigint::BigInt;

namespace {

// ---- MD5 ----

struct Md5 {
    // The running digest state, starting from MD5's fixed initial values. finish feeds padding
    // through the same state, so an instance serves for one digest only.
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
    uint64_t bytes = 0;
    unsigned char block[64];
    // Bytes waiting in block. It stays below 64 between calls, because update compresses a full
    // block at once.
    size_t fill = 0;

    // n must lie in 1 to 31, or a shift would reach 32 bits; the amounts in R run from 4 to 23.
    static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void compress(const unsigned char *p) {
        static const uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t A = a, B = b, C = c, D = d;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (B & C) | (~B & D);
                g = i;
            } else if (i < 32) {
                f = (D & B) | (~D & C);
                // Each group of 16 steps reads all 16 words once in its own order; here i = 16,
                // 17, 18 read words 1, 6, 11.
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = B ^ C ^ D;
                g = (3 * i + 5) % 16;
            } else {
                f = C ^ (B | ~D);
                g = (7 * i) % 16;
            }
            // The registers move round by one place. The old D is saved because it becomes A, and
            // A must keep its old value until the new B has been computed.
            const uint32_t t = D;
            D = C;
            C = B;
            B = B + rotl(A + f + K[i] + m[g], R[i]);
            A = t;
        }
        a += A;
        b += B;
        c += C;
        d += D;
    }

    // The digest does not depend on how the input is split between calls. With fill at 60 and 10
    // bytes to add, 4 complete the block, compress runs, and 6 start the next one.
    void update(const unsigned char *p, size_t n) {
        bytes += n;
        while (n) {
            const size_t take = std::min(n, 64 - fill);
            std::memcpy(block + fill, p, take);
            fill += take;
            p += take;
            n -= take;
            if (fill == 64) {
                compress(block);
                fill = 0;
            }
        }
    }

    void finish(unsigned char out[16]) {
        // Taken before padding, because update also adds the padding bytes to the count.
        const uint64_t bits = bytes * 8;
        const unsigned char pad = 0x80;
        // Pads to 56 so that the 8 length bytes complete a block and trigger the last compress. A
        // 3-byte message gets 0x80 and 52 zeros; if 56 bytes were waiting, 63 zeros run through
        // into a further block.
        update(&pad, 1);
        const unsigned char zero = 0;
        while (fill != 56) update(&zero, 1);
        unsigned char len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
        update(len, 8);
        const uint32_t words[4] = {a, b, c, d};
        for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    }
};

struct Key {
    BigInt exponent, modulus;
};

bool parse_key(const char *text, Key &k) {
    if (!text) return false;
    const char *comma = std::strchr(text, ',');
    if (!comma) return false;
    if (!BigInt::fromHex(std::string(text, comma), k.exponent) || !BigInt::fromHex(std::string(comma + 1), k.modulus))
        return false;
    // apply_key divides by the modulus until nothing is left. With a modulus of 1 the value would
    // never shrink and that loop would not end.
    return !k.exponent.isZero() && !k.modulus.isZero() && BigInt::compare(k.modulus, BigInt(1)) > 0;
}

// Takes digits from the least significant end and pushes each transformed one in at the low end of
// result, which reverses their order. With key 3,33 in decimal, 38 is the digits 1 and 5; 5
// becomes 26, 1 stays 1, and the result is 26 * 33 + 1 = 859. The partner exponent 7 turns 859
// into 1 * 33 + 5 = 38 again.
bool apply_key(const Key &k, BigInt &value) {
    if (value.isZero()) return false;
    BigInt result;
    while (!value.isZero()) {
        result = BigInt::mul(result, k.modulus);
        BigInt q, r;
        BigInt::divmod(value, k.modulus, &q, &r);
        value = q;
        result = BigInt::add(result, BigInt::powmod(r, k.exponent, k.modulus));
    }
    value = result;
    return true;
}

char *new_text(const std::string &s) {
    char *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(s.size() + 1)));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

} // namespace

namespace zam_crypto {

void md5_hex(const unsigned char *data, size_t len, char hex[33]) {
    Md5 m;
    m.update(data, len);
    unsigned char digest[16];
    m.finish(digest);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0xF];
    }
    hex[32] = 0;
}

} // namespace zam_crypto

extern "C" {

// Refuses empty input, which md5_hex itself accepts. The caller owns the 33-byte block.
t_zam_err md5_hash(const char *data, t_atom_long len, char **hex) {
    if (hex) *hex = nullptr;
    if (!data || len <= 0 || !hex) return -1;
    char *out = static_cast<char *>(sysmem_newptr(33));
    if (!out) return -1;
    zam_crypto::md5_hex(reinterpret_cast<const unsigned char *>(data), static_cast<size_t>(len), out);
    *hex = out;
    return 0;
}

t_zam_err rsakey_createkeypair(char **publickey, char **privatekey, t_atom_long bits) {
    if (publickey) *publickey = nullptr;
    if (privatekey) *privatekey = nullptr;
    if (!publickey || !privatekey || bits < 32 || bits > 16384) return -1;
    // q takes the odd bit: 33 bits split into 16 and 17.
    const size_t pbits = static_cast<size_t>(bits) / 2, qbits = static_cast<size_t>(bits) - pbits;
    for (int attempt = 0; attempt < 100; ++attempt) {
        BigInt p, q;
        if (!zam_bigint::random_prime(pbits, p) || !zam_bigint::random_prime(qbits, q)) return -1;
        // The formula for phi below holds only for two different primes.
        if (BigInt::compare(p, q) == 0) continue;
        const BigInt one(1);
        const BigInt n = BigInt::mul(p, q);
        const BigInt phi = BigInt::mul(BigInt::sub(p, one), BigInt::sub(q, one));
        BigInt e, d;
        // The first candidate below phi that has an inverse modulo phi becomes the public
        // exponent. If none has one, e stays zero and the outer loop draws new primes, for at most
        // 100 attempts.
        for (uint32_t cand : {65537u, 257u, 17u, 5u, 3u}) {
            if (BigInt::compare(BigInt(cand), phi) >= 0) continue;
            d = BigInt::invmod(BigInt(cand), phi);
            if (!d.isZero()) {
                e = BigInt(cand);
                break;
            }
        }
        if (e.isZero()) continue;
        *publickey = new_text(e.toHex() + "," + n.toHex());
        *privatekey = new_text(d.toHex() + "," + n.toHex());
        if (!*publickey || !*privatekey) {
            if (*publickey) sysmem_freeptr(*publickey);
            if (*privatekey) sysmem_freeptr(*privatekey);
            *publickey = *privatekey = nullptr;
            return -1;
        }
        return 0;
    }
    return -1;
}

// Signing and recovering are the same operation with different halves of a key pair. The output is
// binary and may contain zero bytes, so callers must go by outlen; they also own the block and
// release it with sysmem_freeptr.
t_zam_err rsakey_apply(const char *key, const char *data, t_atom_long len, char **out, t_atom_long *outlen) {
    if (out) *out = nullptr;
    if (outlen) *outlen = 0;
    Key k;
    if (!key || !data || len <= 0 || !out || !outlen || !parse_key(key, k)) return -1;
    BigInt v = BigInt::fromBytes(reinterpret_cast<const unsigned char *>(data), static_cast<size_t>(len));
    if (!apply_key(k, v)) return -1;
    const std::vector<unsigned char> bytes = v.toBytes();
    if (bytes.empty()) return -1;
    // The extra cleared byte terminates the block for use as a string and is not counted in
    // outlen.
    char *block = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(bytes.size() + 1)));
    if (!block) return -1;
    std::memcpy(block, bytes.data(), bytes.size());
    *out = block;
    *outlen = static_cast<t_atom_long>(bytes.size());
    return 0;
}

} // extern "C"
