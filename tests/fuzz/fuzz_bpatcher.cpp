// The embedded-patcher box's dictionary on any bytes: read as JSON, a
// dictionary makes a "bpatcher" box inside a patcher (its "zamclass"
// replaced; its "name" dropped, so that no file is looked for), with its
// embedded contents when it holds a "patcher" entry.  The box's own
// dictionary, written and made into a box again, writes the same
// dictionary (unless the box holds contents without "embed": those are a
// file's and not saved), and the embedding chain never outlives the boxes.
#include "fuzz_support.h"
#include "tests/box_test_support.h"

#include "zam/zam_jbpatcher.h"

namespace {

// Makes the box in p; d goes with the request and is freed.
t_object *make(t_object *p, t_object *d) {
    dictionary_deleteentry(d, gensym("zamclass"));
    dictionary_deleteentry(d, gensym("name"));
    return boxtest::make(p, d, "bpatcher");
}

// The box's dictionary as JSON text, without its id, its embedded
// contents in canonical order (the cord order reverses at each load).
std::string saved(t_object *box) {
    t_object *d = dictionary_new();
    jbox_appendtodictionary(box, d);
    dictionary_deleteentry(d, gensym("id"));
    if (dictionary_hasentry(d, gensym("patcher"))) jpatcher_sortdictionary(d);
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? std::string(*h) : std::string();
    object_free(w);
    object_free(d);
    return s;
}

// True when every bpatcher at or inside the box saves its contents: each
// one holding contents has "embed" on.
bool saves_all(t_object *box, int depth = 0) {
    auto *x = reinterpret_cast<t_jbpatcher *>(box);
    if (!x->haspatcher) return true;
    if (!x->embed || depth > 64) return false;
    for (t_object *b = jpatcher_getfirstobject(x->b_box.b_object); b; b = jbox_get_nextobject(b))
        if (object_classname(b) == gensym("bpatcher") && !saves_all(b, depth + 1)) return false;
    return true;
}

void check_chain() {
    if (gensym("#BP")->s_thing) {
        std::fprintf(stderr, "the embedding chain leads to a freed box\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static t_object *reader = jsonreader_new();
    if (size > 1 << 15) return 0;
    t_object *d = fuzz::read_dictionary(data, size);
    if (!d) return 0;
    t_object *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p) std::abort();
    if (t_object *box = make(p, d)) {
        const bool whole = saves_all(box);
        const std::string first = saved(box);
        jpatcher_deleteobj(p, box);
        t_object *again = nullptr;
        t_atom parsed;
        if (jsonreader_parse(reader, first.c_str(), &parsed) == 0 && parsed.a_type == A_OBJ)
            again = make(p, parsed.a_w.w_obj);
        if (!again) {
            std::fprintf(stderr, "a bpatcher's own dictionary does not make it again:\n%s\n", first.c_str());
            std::abort();
        }
        const std::string second = saved(again);
        if (whole && second != first) {
            std::fprintf(stderr, "saved twice, a bpatcher writes\n%s\nthen\n%s\n", first.c_str(), second.c_str());
            std::abort();
        }
    }
    object_free(p);
    check_chain();
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
