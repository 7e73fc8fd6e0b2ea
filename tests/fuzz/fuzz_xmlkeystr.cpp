// The documentation index's key reader on the head of any page: each key
// the index reads, with and without the private mark, into a small and a
// full buffer, and the group key of the text taken as a URL.
#include "fuzz_support.h"

#include "jpatcherlib/docrelated/docrelated_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The index reads at most this much of a page.
    if (size > DOCRELATED_HEAD_BYTES) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const char *key : {"vignette", "v19object", "chapter", "openfile"}) {
        char full[DOCRELATED_HEAD_BYTES + 1];
        char small[8];
        char priv = 5;
        const short r = getxmlkeystr(text.c_str(), key, full, sizeof full, &priv);
        if (r != 0 && r != -1) std::abort();
        if (priv != 0 && priv != 1) std::abort();
        if ((r == 0) != (full[0] != 0)) std::abort();
        if (strlen(full) > DOCRELATED_HEAD_BYTES) std::abort();
        const short rs = getxmlkeystr(text.c_str(), key, small, sizeof small, nullptr);
        if (rs != r || strlen(small) >= sizeof small) std::abort();
        if (r == 0 && strncmp(small, full, strlen(small)) != 0) std::abort();
    }
    if (t_symbol *k = docwindow_related_parsekey(text.c_str())) {
        if (!strchr(k->s_name, '|') || strchr(k->s_name, '/')) std::abort();
    }
    fuzz::quiet();
    return 0;
}
