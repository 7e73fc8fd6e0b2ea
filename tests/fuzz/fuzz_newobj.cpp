// Fuzz target of the object box: text as a user types it into an object
// box, then a second text typed over it (re-instantiation through the
// patcher's "replace"); the box is saved to a dictionary and made again
// from it, and the box made again saves the same text.  A third text is
// read as the saved state ("save") of a box made from a dictionary, as a
// patcher file would hold it.
#include "fuzz_support.h"
#include "tests/box_test_support.h"

namespace {

t_object *text_box(t_object *p, const std::string &text, const std::string *state = nullptr) {
    t_object *d = dictionary_new();
    dictionary_appendstring(d, gensym("text"), text.c_str());
    if (state) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (atom_setparse(&ac, &av, state->c_str()) == 0 && ac > 0 && av) dictionary_appendatoms(d, gensym("save"), ac, av);
        if (av) sysmem_freeptr(av);
    }
    return boxtest::make(p, d, "newobj");
}

t_object *only_box(t_object *p) {
    t_linklist *l = jpatcher_getboxlist(p);
    return l && linklist_getsize(l) > 0 ? static_cast<t_object *>(linklist_getindex(l, linklist_getsize(l) - 1))
                                        : nullptr;
}

std::string saved_text(t_object *d) {
    const char *s = nullptr;
    if (dictionary_getstring(d, gensym("text"), &s) == 0 && s) return s;
    return {};
}

bool is_object_box(t_object *b) { return b && object_classname(b) == gensym("newobj"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 512) return 0;
    std::string all(reinterpret_cast<const char *>(data), size);
    // Texts must not hold NUL bytes: the first one splits the two texts.
    const size_t cut = all.find('\0');
    const std::string first = all.substr(0, cut);
    std::string second = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    const size_t cut2 = second.find('\0');
    const std::string third = cut2 == std::string::npos ? std::string() : second.substr(cut2 + 1);
    second = second.substr(0, cut2);

    auto *p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!p) std::abort();
    t_object *b = text_box(p, first);
    if (b && is_object_box(b) && cut != std::string::npos) {
        object_method(jbox_get_textfield(b), gensym("settext"), second.c_str());
        object_method(b, gensym("enter"));
    }
    t_object *now = only_box(p);
    if (is_object_box(now)) {
        t_object *d = dictionary_new();
        jbox_appendtodictionary(now, d);
        const std::string once = saved_text(d);
        dictionary_deleteentry(d, gensym("id"));
        t_object *again = boxtest::make(p, d, "newobj");
        if (is_object_box(again)) {
            t_object *d2 = dictionary_new();
            jbox_appendtodictionary(again, d2);
            const std::string twice = saved_text(d2);
            object_free(d2);
            if (once != twice) {
                std::fprintf(stderr, "saved text <%s> made again saves <%s>\n", once.c_str(), twice.c_str());
                std::abort();
            }
        }
    }
    if (cut2 != std::string::npos) text_box(p, first, &third);
    object_free(p);
    loadbang_clearqueue();
    for (int i = 0; i < 20; i++) sched_dequeue();
    fuzz::quiet();
    return 0;
}
