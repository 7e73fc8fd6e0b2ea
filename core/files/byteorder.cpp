// Byte-order routines.
#include "zam/zam_byteorder.h"

#include <cstdint>
#include <cstring>

namespace {

// Reverses the byte order of 2-, 4- and 8-byte values, in place, from one place to another, or
// straight into a float or double. The pointer routines all go through reverse_copy, whose
// temporary copy lets source and destination be the same memory and asks for no alignment. A null
// pointer leaves memory untouched, or gives 0 where a number is returned.
template <size_t N>
void reverse_copy(const void *src, void *dst) {
    unsigned char tmp[N];
    std::memcpy(tmp, src, N);
    auto *d = static_cast<unsigned char *>(dst);
    for (size_t i = 0; i < N; ++i) d[i] = tmp[N - 1 - i];
}

} // namespace

extern "C" {

t_atom_float swapf32(t_uint32 bits) {
    const uint32_t v = __builtin_bswap32(bits);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

double swapf64(t_uint32 low, t_uint32 high) {
    // With low 0x0000F03F and high 0 the joined value 0x000000000000F03F swaps to
    // 0x3FF0000000000000, which is 1.0.
    const uint64_t v = __builtin_bswap64(static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32));
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

void *swap_pointer_16(void *p) {
    if (p) reverse_copy<2>(p, p);
    return p;
}
void *swap_pointer_32(void *p) {
    if (p) reverse_copy<4>(p, p);
    return p;
}
void *swap_pointer_64(void *p) {
    if (p) reverse_copy<8>(p, p);
    return p;
}
void swap_pointer_16_copy(const void *src, void *dst) {
    if (src && dst) reverse_copy<2>(src, dst);
}
void swap_pointer_32_copy(const void *src, void *dst) {
    if (src && dst) reverse_copy<4>(src, dst);
}
void swap_pointer_64_copy(const void *src, void *dst) {
    if (src && dst) reverse_copy<8>(src, dst);
}
t_atom_float swap_pointer_32_to_float32(const void *p) {
    float f = 0;
    if (p) reverse_copy<4>(p, &f);
    return f;
}
double swap_pointer_64_to_float64(const void *p) {
    double d = 0;
    if (p) reverse_copy<8>(p, &d);
    return d;
}

} // extern "C"
