// The reference-page reader on any bytes: what the XML reader makes of them
// is read into a class reference dictionary (as an ordinary page and as the
// "jbox" page), every element's flattened text is taken and checked against
// its size bound and reported size, and the searchable text of the whole
// document is built and checked against the position it reports.
#include "fuzz_support.h"

#include "core/refpage/refpage_internal.h"

namespace {

void check_flattened(t_xmltree_node *node) {
    static t_symbol *const element = gensym("element");
    for (auto *c = reinterpret_cast<t_xmltree_node *>(node->firstchild); c;
         c = reinterpret_cast<t_xmltree_node *>(c->nextsibling)) {
        if (c->nodetype != element) continue;
        const t_atom_long bound = object_refpage_xmltree_text_length(c);
        t_atom_long len = -1;
        char *text = object_refpage_xmltree_text_fromelement(reinterpret_cast<t_xmltree_element *>(c), &len);
        if (text) {
            const size_t n = std::strlen(text);
            if (len != static_cast<t_atom_long>(n + 1) || static_cast<t_atom_long>(n) > bound) {
                std::fprintf(stderr, "flattened text of %zu bytes, reported %ld, bound %ld\n", n,
                             static_cast<long>(len), static_cast<long>(bound));
                std::abort();
            }
            sysmem_freeptr(text);
        } else if (len != 0) {
            std::fprintf(stderr, "no flattened text but a size of %ld\n", static_cast<long>(len));
            std::abort();
        }
        check_flattened(c);
    }
}

void check_search_text(t_xmltree_document *doc) {
    char *text = nullptr, *title = nullptr;
    char *end = object_refpage_text_from_node(&doc->node, &text, nullptr, &title, 1);
    if (text) {
        const size_t n = std::strlen(text);
        if (end != text + n || sysmem_ptrsize(text) < n + 1 || std::strstr(text, "  ")) {
            std::fprintf(stderr, "search text of %zu bytes ends at %td in a block of %zu\n", n, end - text,
                         static_cast<size_t>(sysmem_ptrsize(text)));
            std::abort();
        }
        sysmem_freeptr(text);
    } else if (end) {
        std::abort();
    }
    if (title) sysmem_freeptr(title);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Deep nesting is walked by recursion: keep inputs to a few thousand
    // levels.
    if (size > 1 << 13) return 0;
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) std::abort();
    if (xmltree_document_read_frombuffer(doc, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size)) ==
        0) {
        for (const char *page : {"page", "jbox"})
            if (t_dictionary *d = refpage_dictionary_from_document(doc, gensym(page))) object_free(d);
        check_flattened(&doc->node);
        check_search_text(doc);
    }
    object_free(doc);
    fuzz::quiet();
    return 0;
}
