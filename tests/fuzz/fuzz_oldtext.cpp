// The old text patcher loader on any bytes: the text read as a patcher file
// of the old format and evaluated, as the loader does.  Whatever the text,
// no message reaches an object outside what it builds (a named object and
// the construction names bound outside before the load), the construction
// bindings are back afterwards, and every box of the patcher made names
// that patcher and every cord joins two of its boxes.  Then the patcher is
// freed, and with it everything the text made.
#include "fuzz_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>

namespace {

struct Outside {
    t_object ob;
    long heard;
};
t_class *s_outside = nullptr;

void *outside_anything(Outside *x, t_symbol *, long, t_atom *) {
    x->heard++;
    return nullptr;
}

Outside *outside() {
    static Outside *o = [] {
        s_outside = class_new("fuzz_oldtext_outside", nullptr, nullptr, sizeof(Outside), nullptr, 0);
        class_addmethod(s_outside, as_method(outside_anything), "anything", A_GIMME, 0);
        class_addmethod(s_outside, as_method(outside_anything), "int", A_GIMME, 0);
        class_register(gensym("nobox"), s_outside);
        auto *x = static_cast<Outside *>(object_alloc(s_outside));
        x->heard = 0;
        return x;
    }();
    return o;
}

const char *const kNames[] = {"outside", "#X", "#Q", "#T", "#M"};

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "old text: %s\n", what);
    std::abort();
}

void check_patcher(t_object *p) {
    const std::vector<t_object *> boxes = zam_jpatcher::items_of(jpatcher_getboxlist(p));
    for (t_object *box : boxes)
        if (reinterpret_cast<t_jbox *>(box)->b_patcher != p) fail("a box does not name its patcher");
    for (t_object *line : zam_jpatcher::items_of(jpatcher_getlinelist(p))) {
        if (std::find(boxes.begin(), boxes.end(), jpatchline_get_box1(line)) == boxes.end() ||
            std::find(boxes.begin(), boxes.end(), jpatchline_get_box2(line)) == boxes.end())
            fail("a cord joins a box that is not in the patcher");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    Outside *o = outside();
    o->heard = 0;
    for (const char *n : kNames) gensym(n)->s_thing = &o->ob;
    t_object *savedP = gensym("#P")->s_thing, *savedB = gensym("#B")->s_thing;

    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (!h) std::abort();
    if (size) std::memcpy(*h, data, size);
    const t_atom_long before = cmdlex_setoldreadatom(1);
    auto *result = static_cast<t_object *>(memload_type(h, static_cast<t_atom_long>(size), "fuzz.txt",
                                                        ZAM_FOURCC('T', 'E', 'X', 'T'), 0, nullptr));
    cmdlex_setoldreadatom(before);

    if (o->heard) fail("a message reached an object outside the text");
    if (gensym("#P")->s_thing != savedP || gensym("#B")->s_thing != savedB) fail("a construction binding is left");
    if (gensym("#PO")->s_thing) fail("\"#PO\" is left bound");
    if (result && ispatcher(result)) check_patcher(result);
    if (result) object_free(result);
    g_zam_newest = nullptr;
    for (const char *n : kNames)
        if (gensym(n)->s_thing == &o->ob) gensym(n)->s_thing = nullptr;
    fuzz::quiet();
    return 0;
}
