// Patcher files on any bytes: the text is loaded as a patcher (boxes of
// unknown classes become placeholders, cords join what they can), and the
// round trip holds: the patcher saved, loaded again and saved again gives
// the same dictionary once both are in canonical order (the cord order
// reverses at each load).
#include "fuzz_support.h"

namespace {

using fuzz::patcher_text;

t_object *load(const std::string &text) {
    return static_cast<t_object *>(
        jpatcher_load_frombuffer("fuzz.zampat", 0, text.data(), static_cast<t_atom_long>(text.size()), 0, nullptr));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (t_object *first = load(input)) {
        const std::string saved = patcher_text(first, false);
        const std::string canon1 = patcher_text(first, true);
        object_free(first);
        t_object *second = load(saved);
        if (!second) {
            std::fprintf(stderr, "the saved patcher does not load again:\n%s\n", saved.c_str());
            std::abort();
        }
        const std::string canon2 = patcher_text(second, true);
        object_free(second);
        if (canon1 != canon2) {
            std::fprintf(stderr, "saved:\n%s\nloaded and saved again:\n%s\n", canon1.c_str(), canon2.c_str());
            std::abort();
        }
    }
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
