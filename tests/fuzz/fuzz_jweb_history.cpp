// The history file reader on any bytes, with the round trip: the visit
// history read from a file, written out and read into another box, holds
// the same entries (URL, title, visit count and time).
#include "fuzz_support.h"

#include "core/data/xmltree/xmltree_internal.h"
#include "jpatcherlib/webhistory/jweb_history_internal.h"

#include <algorithm>
#include <tuple>

namespace {

constexpr uint64_t kNow = (1ULL << 32) + 123456789ULL; // some time in 2043
uint64_t fixed_clock() { return kNow; }

using Entry = std::tuple<std::string, std::string, t_atom_long, uint64_t>;

// The entries of a box, in a fixed order (by URL: each URL is there once).
std::vector<Entry> entries(t_jweb_histstate *h) {
    std::vector<Entry> v;
    for (t_atom_long i = 0; i < linklist_getsize(h->history); i++) {
        auto *e = static_cast<t_jweb_history *>(linklist_getindex(h->history, i));
        v.emplace_back(e->url->s_name, e->title->s_name, e->views, e->last_access);
    }
    std::sort(v.begin(), v.end());
    return v;
}

// A box with one visit (a read needs a visit history) and the text read
// into it; false when the text is no history document.
bool load(t_jweb_histstate *h, const std::string &text) {
    jweb_history_state_init(h, nullptr, nullptr);
    jweb_history_add(h, "http://start/", gensym("start"));
    t_xmltree_document *d = xmltree_document_new();
    if (!d) std::abort();
    bool ok = xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size())) == 0 &&
              jweb_history_fromdocument(h, d) == 0;
    object_free(d);
    return ok;
}

std::string write(t_jweb_histstate *h) {
    t_xmltree_document *d = jweb_history_todocument(h);
    if (!d) std::abort();
    std::string out;
    if (!xmltree_document_totext(d, out)) out.clear();
    object_free(d);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 13) return 0;
    jweb_history_setclock(fixed_clock);
    const std::string input(reinterpret_cast<const char *>(data), size);
    t_jweb_histstate first;
    if (load(&first, input)) {
        const std::string text = write(&first);
        if (text.empty()) {
            std::fprintf(stderr, "a history read from a file does not write\n");
            std::abort();
        }
        t_jweb_histstate second;
        if (!load(&second, text)) {
            std::fprintf(stderr, "the written history does not read back:\n%s\n", text.c_str());
            std::abort();
        }
        if (entries(&first) != entries(&second)) {
            std::fprintf(stderr, "written:\n%s\nread back as:\n%s\n", text.c_str(), write(&second).c_str());
            std::abort();
        }
        jweb_history_state_free(&second);
    }
    jweb_history_state_free(&first);
    fuzz::quiet();
    return 0;
}
