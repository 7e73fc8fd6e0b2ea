// The box dictionary on any bytes: read as JSON, a dictionary makes a box
// of a text box class inside a patcher (its "zamclass" replaced); the box's
// own dictionary, written and made into a box again, writes the same
// dictionary.  Rectangles and font sizes stay finite and bounded.
#include "fuzz_support.h"
#include "tests/box_test_support.h"

#include <cmath>

namespace {

using Box = boxtest::SelfBox<JBOX_FLAG_TEXTATOMS | JBOX_FLAG_TEXTFIELD, 0>;

void setup() {
    if (Box::cls()) return;
    class_register(gensym("box"),
                   Box::setup("fuzz_boxdict_box", JBOX_FLAG_TEXTFIELD | JBOX_FLAG_COLOR | JBOX_FLAG_FIXWIDTH));
}

// Makes the box in p; d goes with the request and is freed.
t_object *make(t_object *p, t_object *d) {
    dictionary_deleteentry(d, gensym("zamclass"));
    return boxtest::make(p, d, "fuzz_boxdict_box");
}

// The box's dictionary as JSON text, without its id (a second box in the
// same patcher has another).
std::string saved(t_object *box) {
    t_object *d = dictionary_new();
    jbox_appendtodictionary(box, d);
    dictionary_deleteentry(d, gensym("id"));
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h && *h ? std::string(*h) : std::string();
    object_free(w);
    object_free(d);
    return s;
}

void check(t_object *box) {
    auto *b = reinterpret_cast<t_jbox *>(box);
    for (const t_rect &r : {b->b_patching_rect, b->b_presentation_rect}) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !(r.width >= 0) || !(r.height >= 0)) {
            std::fprintf(stderr, "a box holds the rectangle %g %g %g %g\n", r.x, r.y, r.width, r.height);
            std::abort();
        }
    }
    if (!(b->b_fontsize >= 4 && b->b_fontsize <= 512)) {
        std::fprintf(stderr, "a box holds the font size %g\n", b->b_fontsize);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static t_object *reader = jsonreader_new();
    setup();
    t_object *d = fuzz::read_dictionary(data, size);
    if (!d) return 0;
    t_object *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p) std::abort();
    if (t_object *box = make(p, d)) {
        check(box);
        const std::string first = saved(box);
        // Gone before its copy is made, so that the copy's scripting name
        // is free.
        jpatcher_deleteobj(p, box);
        t_object *again = nullptr;
        t_atom parsed;
        if (jsonreader_parse(reader, first.c_str(), &parsed) == 0 && parsed.a_type == A_OBJ)
            again = make(p, parsed.a_w.w_obj);
        if (!again) {
            std::fprintf(stderr, "a box's own dictionary does not make it again:\n%s\n", first.c_str());
            std::abort();
        }
        check(again);
        const std::string second = saved(again);
        if (second != first) {
            std::fprintf(stderr, "saved twice, a box writes\n%s\nthen\n%s\n", first.c_str(), second.c_str());
            std::abort();
        }
    }
    object_free(p);
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
