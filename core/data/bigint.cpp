// Unsigned big integers: schoolbook multiplication, long division by
// normalised 32-bit limbs, square-and-multiply powers, and Miller-Rabin
// probable primes from the system's random source.
#include "core/data/bigint_internal.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace zam_bigint {

// compare, isZero and bitLength depend on the top limb not being zero, so operations that may
// leave high zeros call this before returning. Zero is the empty vector.
void BigInt::trim() {
    while (!m_limbs.empty() && m_limbs.back() == 0) m_limbs.pop_back();
}

BigInt BigInt::fromBytes(const unsigned char *p, size_t n) {
    BigInt r;
    // Rounding up gives a partial limb for leftover bytes: 5 bytes need 2 limbs. The fifth byte,
    // at i = 4, goes to limb 1 with shift 0.
    r.m_limbs.assign((n + 3) / 4, 0);
    for (size_t i = 0; i < n; ++i) r.m_limbs[i / 4] |= static_cast<uint32_t>(p[i]) << (8 * (i % 4));
    r.trim();
    return r;
}

std::vector<unsigned char> BigInt::toBytes() const {
    std::vector<unsigned char> out;
    out.reserve(m_limbs.size() * 4);
    for (uint32_t l : m_limbs)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(l >> (8 * k)));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

bool BigInt::fromHex(const std::string &text, BigInt &out) {
    out = BigInt();
    if (text.empty()) return false;
    const size_t n = text.size();
    out.m_limbs.assign((n + 7) / 8, 0);
    for (size_t i = 0; i < n; ++i) {
        // Digits are taken from the end, since the last one is least significant. Eight of them
        // fill a limb, so the ninth from the end lands in limb 1. A prefix or sign is refused, and
        // out is usable only when the result is true.
        const char c = text[n - 1 - i];
        uint32_t v;
        if (c >= '0' && c <= '9')
            v = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        out.m_limbs[i / 8] |= v << (4 * (i % 8));
    }
    out.trim();
    return true;
}

std::string BigInt::toHex() const {
    if (isZero()) return "0";
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < m_limbs.size(); ++i)
        for (int k = 0; k < 8; ++k) s.push_back(digits[(m_limbs[i] >> (4 * k)) & 0xF]);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    std::reverse(s.begin(), s.end());
    return s;
}

size_t BigInt::bitLength() const {
    if (isZero()) return 0;
    // The trimmed top limb is not zero, as __builtin_clz requires. For 0x100 it has 23 leading
    // zeros, which gives 32 - 23 = 9 bits.
    return 32 * (m_limbs.size() - 1) + (32 - static_cast<size_t>(__builtin_clz(m_limbs.back())));
}

bool BigInt::bit(size_t i) const { return i / 32 < m_limbs.size() && ((m_limbs[i / 32] >> (i % 32)) & 1); }

void BigInt::setBit(size_t i) {
    // A new top limb receives a set bit straight away, so the number stays trimmed.
    if (m_limbs.size() <= i / 32) m_limbs.resize(i / 32 + 1, 0);
    m_limbs[i / 32] |= 1u << (i % 32);
}

int BigInt::compare(const BigInt &a, const BigInt &b) {
    // With both sides trimmed, more limbs means a larger number, and limbs need comparing only
    // when the lengths are equal, from the top down.
    if (a.m_limbs.size() != b.m_limbs.size()) return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
    for (size_t i = a.m_limbs.size(); i-- > 0;)
        if (a.m_limbs[i] != b.m_limbs[i]) return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
    return 0;
}

BigInt BigInt::add(const BigInt &a, const BigInt &b) {
    BigInt r;
    const size_t n = std::max(a.m_limbs.size(), b.m_limbs.size());
    r.m_limbs.resize(n + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t s = carry + (i < a.m_limbs.size() ? a.m_limbs[i] : 0) + (i < b.m_limbs.size() ? b.m_limbs[i] : 0);
        r.m_limbs[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    r.m_limbs[n] = static_cast<uint32_t>(carry);
    r.trim();
    return r;
}

BigInt BigInt::sub(const BigInt &a, const BigInt &b) {
    BigInt r;
    r.m_limbs.resize(a.m_limbs.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.m_limbs.size(); ++i) {
        // d is signed so that a missing amount shows as a negative value. For 2^32 - 1 the low
        // limb gives -1, which becomes 0xFFFFFFFF with a borrow, and the high limb drops to 0 and
        // is trimmed. A borrow left after the last limb is lost, hence the need for a >= b.
        int64_t d = static_cast<int64_t>(a.m_limbs[i]) - borrow - (i < b.m_limbs.size() ? b.m_limbs[i] : 0);
        borrow = d < 0 ? 1 : 0;
        if (d < 0) d += (int64_t(1) << 32);
        r.m_limbs[i] = static_cast<uint32_t>(d);
    }
    r.trim();
    return r;
}

BigInt BigInt::mul(const BigInt &a, const BigInt &b) {
    BigInt r;
    if (a.isZero() || b.isZero()) return r;
    r.m_limbs.assign(a.m_limbs.size() + b.m_limbs.size(), 0);
    for (size_t i = 0; i < a.m_limbs.size(); ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a.m_limbs[i];
        for (size_t j = 0; j < b.m_limbs.size(); ++j) {
            // The largest sum is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so product, old limb
            // and carry just fit in 64 bits.
            const uint64_t t = ai * b.m_limbs[j] + r.m_limbs[i + j] + carry;
            r.m_limbs[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        r.m_limbs[i + b.m_limbs.size()] = static_cast<uint32_t>(carry);
    }
    r.trim();
    return r;
}

void BigInt::divmod(const BigInt &a, const BigInt &b, BigInt *q, BigInt *r) {
    if (compare(a, b) < 0) {
        if (q) *q = BigInt();
        if (r) *r = a;
        return;
    }
    const size_t n = b.m_limbs.size();
    if (n == 1) {
        const uint64_t d = b.m_limbs[0];
        BigInt quo;
        quo.m_limbs.assign(a.m_limbs.size(), 0);
        uint64_t rem = 0;
        for (size_t i = a.m_limbs.size(); i-- > 0;) {
            // rem is less than d, which keeps cur within 64 bits and cur / d within one limb.
            const uint64_t cur = (rem << 32) | a.m_limbs[i];
            quo.m_limbs[i] = static_cast<uint32_t>(cur / d);
            rem = cur % d;
        }
        quo.trim();
        if (q) *q = quo;
        if (r) *r = BigInt(static_cast<uint32_t>(rem));
        return;
    }
    // Long division with the divisor shifted so that its top bit is set.
    const int s = __builtin_clz(b.m_limbs.back());
    const size_t m = a.m_limbs.size() - n;
    // Both numbers are shifted left by s, which leaves the quotient as it is. u has one limb more
    // than a to catch the bits pushed out of its top.
    std::vector<uint32_t> v(n), u(a.m_limbs.size() + 1);
    for (size_t i = n; i-- > 0;)
        v[i] = (b.m_limbs[i] << s) | (s && i ? static_cast<uint32_t>(uint64_t(b.m_limbs[i - 1]) >> (32 - s)) : 0);
    u[a.m_limbs.size()] = s ? static_cast<uint32_t>(uint64_t(a.m_limbs.back()) >> (32 - s)) : 0;
    for (size_t i = a.m_limbs.size(); i-- > 0;)
        u[i] = (a.m_limbs[i] << s) | (s && i ? static_cast<uint32_t>(uint64_t(a.m_limbs[i - 1]) >> (32 - s)) : 0);
    BigInt quo;
    quo.m_limbs.assign(m + 1, 0);
    const uint64_t base = uint64_t(1) << 32;
    for (size_t j = m + 1; j-- > 0;) {
        // A quotient limb is estimated from the top two limbs of what remains and the top limb of
        // the divisor. The set top bit of v keeps the estimate close.
        const uint64_t num = (uint64_t(u[j + n]) << 32) | u[j + n - 1];
        uint64_t qhat = num / v[n - 1];
        uint64_t rhat = num % v[n - 1];
        // The next limb of each number corrects the estimate, leaving it at most one too large.
        // v[n - 2] exists because one-limb divisors were handled above.
        while (qhat >= base || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            // Once rhat needs more than 32 bits, the shift in the test would overflow, and the
            // test could not hold any more in any case.
            if (rhat >= base) break;
        }
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            // Subtracts qhat times the divisor from u in place, at limb j. carry belongs to the
            // multiplication and borrow to the subtraction, and they are joined at the top limb.
            const uint64_t p = qhat * v[i] + carry;
            carry = p >> 32;
            const int64_t t = static_cast<int64_t>(u[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            u[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const int64_t t = static_cast<int64_t>(u[j + n]) - borrow - static_cast<int64_t>(carry);
        u[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            --qhat;
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t sum = uint64_t(u[i + j]) + v[i] + c;
                u[i + j] = static_cast<uint32_t>(sum);
                c = sum >> 32;
            }
            // The carry out of this addition cancels the borrow that made t negative, so the limb
            // is meant to wrap here.
            u[j + n] = static_cast<uint32_t>(uint64_t(u[j + n]) + c);
        }
        quo.m_limbs[j] = static_cast<uint32_t>(qhat);
    }
    quo.trim();
    // Results are built in locals and stored at the end, which lets probably_prime pass the same
    // number as dividend and quotient.
    if (q) *q = quo;
    if (r) {
        BigInt rem;
        rem.m_limbs.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            rem.m_limbs[i] = (u[i] >> s) | (s ? static_cast<uint32_t>(uint64_t(u[i + 1]) << (32 - s)) : 0);
        rem.trim();
        *r = rem;
    }
}

BigInt BigInt::mod(const BigInt &a, const BigInt &m) {
    BigInt r;
    divmod(a, m, nullptr, &r);
    return r;
}

BigInt BigInt::powmod(const BigInt &base, const BigInt &exp, const BigInt &m) {
    if (m.isZero()) return BigInt();
    BigInt result(1), b = mod(base, m);
    // Reducing the starting 1 matters for a modulus of 1, where the result must be 0 even with an
    // exponent of 0.
    result = mod(result, m);
    for (size_t i = exp.bitLength(); i-- > 0;) {
        result = mod(mul(result, result), m);
        // Bits are taken from the top. For exponent 5, binary 101, the result goes through b, b^2
        // and then b^4 * b. Reducing after each product keeps the numbers below twice the length
        // of m.
        if (exp.bit(i)) result = mod(mul(result, b), m);
    }
    return result;
}

BigInt BigInt::gcd(BigInt a, BigInt b) {
    // For 12 and 18 the pair becomes (18, 12), (12, 6), (6, 0) and the result is 6. The first step
    // swaps the two when a is smaller, and a zero b returns a.
    while (!b.isZero()) {
        BigInt r = mod(a, b);
        a = b;
        b = r;
    }
    return a;
}

BigInt BigInt::invmod(const BigInt &a, const BigInt &m) {
    if (m.isZero()) return BigInt();
    // Extended Euclid with the coefficient kept in [0, m).
    BigInt old_r = mod(a, m), r = m, old_s(1), s;
    old_s = mod(old_s, m);
    while (!r.isZero()) {
        BigInt q, rem;
        divmod(old_r, r, &q, &rem);
        old_r = r;
        r = rem;
        const BigInt t = mod(mul(q, s), m);
        // In each round a times old_s equals old_r modulo m. As the numbers have no sign, m is
        // added before a subtraction that would go below zero. For a = 3 and m = 7, old_s passes
        // through 0 and 1 and ends at 5, and 3 * 5 = 15 leaves 1.
        const BigInt next = compare(old_s, t) >= 0 ? sub(old_s, t) : sub(add(old_s, m), t);
        old_s = s;
        s = next;
    }
    // A last remainder other than 1 is a common factor of a and m, so no inverse exists.
    if (compare(old_r, BigInt(1)) != 0) return BigInt();
    return old_s;
}

bool random_bytes(unsigned char *p, size_t n) {
    while (n) {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on until n is used up.
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

namespace {

// 2 is absent because random_prime passes odd candidates. Dividing by these first rejects many
// composites before the costly powers.
const uint32_t kSmallPrimes[] = {3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79,
                                 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167};

bool random_below(const BigInt &limit, BigInt &out) {
    // A random number in [2, limit - 2] for limit > 4.
    const size_t bytes = (limit.bitLength() + 7) / 8;
    std::vector<unsigned char> buf(bytes);
    for (int tries = 0; tries < 1000; ++tries) {
        if (!random_bytes(buf.data(), buf.size())) return false;
        BigInt v = BigInt::mod(BigInt::fromBytes(buf.data(), buf.size()), limit);
        // Values outside the range are drawn again, since 0, 1 and limit - 1 would tell nothing
        // about primality as bases.
        if (BigInt::compare(v, BigInt(2)) >= 0 && BigInt::compare(v, BigInt::sub(limit, BigInt(2))) <= 0) {
            out = v;
            return true;
        }
    }
    return false;
}

// n must be odd and greater than 1; for n = 1 the search for a set bit in n - 1 would not end.
bool probably_prime(const BigInt &n, int rounds) {
    for (uint32_t p : kSmallPrimes) {
        BigInt r;
        BigInt::divmod(n, BigInt(p), nullptr, &r);
        if (r.isZero()) return BigInt::compare(n, BigInt(p)) == 0;
    }
    const BigInt one(1), nm1 = BigInt::sub(n, one);
    size_t s = 0;
    while (!nm1.bit(s)) ++s;
    BigInt d;
    // d = (n - 1) >> s
    {
        BigInt t = nm1;
        // Halves n - 1 until it is odd. For n = 173, 172 = 4 * 43 gives s = 2 and d = 43.
        for (size_t i = 0; i < s; ++i) BigInt::divmod(t, BigInt(2), &t, nullptr);
        d = t;
    }
    for (int k = 0; k < rounds; ++k) {
        BigInt a;
        if (!random_below(n, a)) return false;
        BigInt x = BigInt::powmod(a, d, n);
        if (BigInt::compare(x, one) == 0 || BigInt::compare(x, nm1) == 0) continue;
        bool composite = true;
        // Squares x up to s - 1 times, looking for n - 1. A prime has to show it here or pass the
        // test above, so one base without it proves n composite.
        for (size_t i = 1; i < s; ++i) {
            x = BigInt::mod(BigInt::mul(x, x), n);
            if (BigInt::compare(x, nm1) == 0) {
                composite = false;
                break;
            }
        }
        if (composite) return false;
    }
    return true;
}

} // namespace

bool random_prime(size_t bits, BigInt &out) {
    if (bits < 8) return false;
    std::vector<unsigned char> buf((bits + 7) / 8);
    for (int tries = 0; tries < 100000; ++tries) {
        if (!random_bytes(buf.data(), buf.size())) return false;
        // Exactly bits bits, the top two set (so that p * q has all its
        // bits), odd.
        const size_t extra = buf.size() * 8 - bits;
        // Clears the bits above the wanted length. For 12 bits there are 2 bytes, extra is 4 and
        // the mask 0x0F, so with bits 11, 10 and 0 set the candidates run from 0xC01 to 0xFFF.
        buf.back() &= static_cast<unsigned char>(0xFF >> extra);
        BigInt c = BigInt::fromBytes(buf.data(), buf.size());
        c.setBit(bits - 1);
        c.setBit(bits - 2);
        c.setBit(0);
        // A composite passes one round with a chance of at most 1 in 4, so 30 rounds leave at most
        // 4^-30. Even at 8 bits the candidates start at 193, above the table of small primes.
        if (probably_prime(c, 30)) {
            out = c;
            return true;
        }
    }
    return false;
}

} // namespace zam_bigint
