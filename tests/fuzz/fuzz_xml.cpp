// The XML reader on any bytes, with the round trip: what it reads, written
// out and read again, reads without an error and is written as the same
// text.
#include "fuzz_support.h"

#include "core/data/xmltree/xmltree_internal.h"

namespace {

// The document read from the text (null when it does not parse) and its
// written text (empty when it does not convert to its encoding).
t_xmltree_document *read_doc(const std::string &text) {
    t_xmltree_document *d = xmltree_document_new();
    if (!d) std::abort();
    if (xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size())) != 0) {
        object_free(d);
        return nullptr;
    }
    return d;
}

std::string write_doc(t_xmltree_document *d) {
    std::string out;
    if (!xmltree_document_totext(d, out)) out.clear();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Deeply nested documents are freed and written by recursion: keep
    // the inputs to a few thousand levels.
    if (size > 1 << 13) return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (t_xmltree_document *first = read_doc(input)) {
        const std::string text1 = write_doc(first);
        object_free(first);
        if (!text1.empty()) {
            t_xmltree_document *second = read_doc(text1);
            if (!second) {
                std::fprintf(stderr, "the written text does not read back:\n%s\n", text1.c_str());
                std::abort();
            }
            const std::string text2 = write_doc(second);
            object_free(second);
            if (text1 != text2) {
                std::fprintf(stderr, "written:\n%s\nread and written again:\n%s\n", text1.c_str(), text2.c_str());
                std::abort();
            }
        }
    }
    fuzz::quiet();
    return 0;
}
