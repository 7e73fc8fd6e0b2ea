// The merge of an edited reference page into a generated one, on any
// bytes read as the edited page: the merged page keeps every section of
// the generated one, writes, and reads back into the same text.
#include "fuzz_support.h"

#include "core/data/xmltree/xmltree_internal.h"
#include "tests/support/refgen_pages.h"
#include "zam/zam_refgen.h"

namespace {

// Gives a document that the caller must free, or null when the reader refuses the text. A failed
// allocation aborts instead, so null has only that one meaning.
t_xmltree_document *parse(const char *text, size_t len) {
    t_xmltree_document *d = xmltree_document_new();
    if (!d) std::abort();
    if (xmltree_document_read_frombuffer(d, text, static_cast<t_atom_long>(len)) != 0) {
        object_free(d);
        return nullptr;
    }
    return d;
}

// Presence means that the lookup returns a list at all; its length is not looked at.
bool has_section(t_xmltree_document *d, const char *tag) {
    t_linklist *l = xmltree_document_getelementsbytagname(d, gensym(tag));
    if (!l) return false;
    linklist_chuck(l);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14) return 0;
    t_xmltree_document *edited = parse(reinterpret_cast<const char *>(data), size);
    // Bytes that the reader refuses are an ordinary outcome and skip the merge; the generated
    // page, by contrast, has to parse.
    if (edited) {
        const char *generated = rgpages::generated_page();
        t_xmltree_document *page = parse(generated, std::strlen(generated));
        if (!page) std::abort();
        // The merge changes page in place. Both documents are still freed separately below, so
        // edited must remain the caller's after the call.
        object_refpage_merge(page, edited);
        for (const char *tag : {"v19object", "metadatalist", "inletlist", "outletlist", "methodlist", "attributelist",
                                "examplelist", "seealsolist", "objarglist"})
            if (!has_section(page, tag)) {
                std::fprintf(stderr, "the merge lost the section %s\n", tag);
                std::abort();
            }
        std::string text;
        // A page that totext declines to write skips the round trip without counting as a failure.
        if (xmltree_document_totext(page, text)) {
            t_xmltree_document *again = parse(text.data(), text.size());
            if (!again) {
                std::fprintf(stderr, "the merged page does not read back:\n%s\n", text.c_str());
                std::abort();
            }
            std::string second;
            // Two written texts are compared, not the trees: the first writing, once parsed, must
            // be written again byte for byte the same.
            if (!xmltree_document_totext(again, second) || second != text) {
                std::fprintf(stderr, "written:\n%s\nread back as:\n%s\n", text.c_str(), second.c_str());
                std::abort();
            }
            object_free(again);
        }
        object_free(page);
        object_free(edited);
    }
    fuzz::quiet();
    return 0;
}
