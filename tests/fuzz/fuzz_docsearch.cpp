// The documentation search's page texts on any bytes: a search text (up to
// the first NUL, at most 64 bytes) and a document's content (the rest).
// The excerpt marked for the page must be valid UTF-8 whenever the search
// text is, hold no markup but one "<strong>" pair, keep its tags whole and
// fit its budget; escaped texts hold no markup character; a percent-encoded
// link piece holds only plain characters and decodes back to the text.
#include "fuzz_support.h"

#include "jpatcherlib/docwindow/docsearch_internal.h"
#include "jpatcherlib/web/weblinks.h"
#include "zam/zam_charset.h"

namespace {

bool valid_utf8(const std::string &s) {
    return charset_isvalidutf8(s.c_str(), static_cast<t_atom_long>(s.size()), nullptr) != 0;
}

void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "docsearch: %s\n", what);
    std::abort();
}

// No markup left but the one strong pair.
bool markup_only_strong(const std::string &html) {
    std::string rest = html;
    const size_t open = rest.find("<strong>");
    if (open != std::string::npos) {
        const size_t close = rest.find("</strong>", open);
        if (close == std::string::npos) return false;
        rest.erase(close, 9);
        rest.erase(open, 8);
    }
    return rest.find_first_of("<>\"'") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t cut = 0;
    while (cut < size && cut < 64 && bytes[cut]) cut++;
    const std::string search(bytes, cut);
    const std::string content(cut < size ? bytes + cut + 1 : "", cut < size ? size - cut - 1 : 0);
    const std::string text(content.c_str()); // a database text ends at its NUL

    const std::string clean = docsearch_clean_content(text.c_str());
    check(valid_utf8(clean), "the cleaned content is not UTF-8");
    check(clean.find_first_of("\t\n\r") == std::string::npos, "a tab or line break is left");

    const std::string excerpt = docsearch_excerpt(text.c_str(), search.c_str());
    const size_t budget = 40 + (size ? data[size - 1] : 0) * 16;
    const std::string html = docsearch_excerpt_html(excerpt, search.c_str(), budget);
    check(html.size() <= budget, "the excerpt is over its budget");
    if (valid_utf8(search)) check(valid_utf8(html), "the excerpt is not UTF-8");
    check(markup_only_strong(html), "markup from the content or the search text");

    const std::string escaped = docsearch_html_escape(search);
    check(escaped.find_first_of("<>\"'") == std::string::npos, "an escaped text holds markup");

    const std::string enc = docsearch_percent_encode(search, false);
    check(enc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%") ==
              std::string::npos,
          "a link piece holds a character that is not plain");
    check(zam_web::percent_decode(enc, false) == search, "a link piece does not decode to its text");
    fuzz::quiet();
    return 0;
}
