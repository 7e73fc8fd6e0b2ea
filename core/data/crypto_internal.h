// Kernel-private digest helper shared by signed text and its tests.
#pragma once

#include <cstddef>

namespace zam_crypto {
// The lowercase hexadecimal MD5 digest of the bytes, terminated.
void md5_hex(const unsigned char *data, size_t len, char hex[33]);
} // namespace zam_crypto
