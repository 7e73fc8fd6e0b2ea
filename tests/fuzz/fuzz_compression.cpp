// Fuzz target of compressed text and signed text: any text expanded and
// checked as signed text; any bytes compressed and expanded again must
// come back unchanged.
#include "zam/zam.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {
char *g_public = nullptr;
char *g_private = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    rsakey_createkeypair(&g_public, &g_private, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    t_handle h = sysmem_newhandle(0);
    compression_istextcompressedjson(text.c_str(), static_cast<t_atom_long>(size));
    compression_decompressjson(text.c_str(), static_cast<t_atom_long>(size), h);
    t_dictionary *d = nullptr;
    if (jcrypto_signedtexttodictionary(g_public, text.c_str(), static_cast<t_atom_long>(size), &d) == 0)
        object_free(d);

    if (compression_compressjson(text.data(), static_cast<t_atom_long>(size), h) != 0) abort();
    const std::string packed(*h, sysmem_handlesize(h) - 1);
    t_handle back = sysmem_newhandle(0);
    if (compression_decompressjson(packed.c_str(), static_cast<t_atom_long>(packed.size()), back) != 0) abort();
    if (sysmem_handlesize(back) != size + 1 || memcmp(*back, data, size) != 0) abort();
    sysmem_freehandle(back);
    sysmem_freehandle(h);
    return 0;
}
