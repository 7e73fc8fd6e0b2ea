// Unsigned big integers for the RSA transformation of signed text: 32-bit
// limbs, least significant first, always trimmed (no high zero limbs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zam_bigint {

class BigInt {
public:
    BigInt() = default;
    explicit BigInt(uint32_t v) {
        if (v) m_limbs.push_back(v);
    }
    // Bytes, the first one least significant.
    static BigInt fromBytes(const unsigned char *p, size_t n);
    std::vector<unsigned char> toBytes() const;
    // Hexadecimal text, either case; false for anything else.
    static bool fromHex(const std::string &text, BigInt &out);
    std::string toHex() const; // lowercase, no leading zeros ("0" for zero)

    bool isZero() const { return m_limbs.empty(); }
    bool isOdd() const { return !m_limbs.empty() && (m_limbs[0] & 1); }
    size_t bitLength() const;
    bool bit(size_t i) const;
    void setBit(size_t i);

    static int compare(const BigInt &a, const BigInt &b);
    static BigInt add(const BigInt &a, const BigInt &b);
    static BigInt sub(const BigInt &a, const BigInt &b); // a >= b
    static BigInt mul(const BigInt &a, const BigInt &b);
    // q = a / b, r = a % b; b must not be zero.
    static void divmod(const BigInt &a, const BigInt &b, BigInt *q, BigInt *r);
    static BigInt mod(const BigInt &a, const BigInt &m);
    static BigInt powmod(const BigInt &base, const BigInt &exp, const BigInt &m);
    static BigInt gcd(BigInt a, BigInt b);
    // The inverse of a modulo m; zero when there is none.
    static BigInt invmod(const BigInt &a, const BigInt &m);

    const std::vector<uint32_t> &limbs() const { return m_limbs; }

private:
    void trim();
    std::vector<uint32_t> m_limbs;
};

// Fills n bytes from the system's random source; false when it fails.
bool random_bytes(unsigned char *p, size_t n);
// A probable prime of exactly bits bits (bits >= 8).
bool random_prime(size_t bits, BigInt &out);

} // namespace zam_bigint
