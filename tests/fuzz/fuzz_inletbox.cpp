// Old inlet and outlet lines on any bytes: the text read as an old text
// patcher, its "#N comlet ..." lines kept as comments and its "#P inlet" and
// "#P outlet" lines made into boxes inside a subpatcher box.  Each box's own
// dictionary makes a box with the same comment and rectangle again, and no
// comment outlives the end of the load.
#include "fuzz_support.h"

#include "jpatcherlib/box/inletbox_internal.h"
#include "tests/box_test_support.h"

#include <cmath>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
// A box made from its own saved dictionary, in the same patcher.
t_object *copy_of(t_object *p, t_object *box) {
    t_object *d = dictionary_new();
    jbox_appendtodictionary(box, d);
    dictionary_deleteentry(d, S("id"));
    return boxtest::make(p, d, object_classname(box)->s_name);
}

std::string comment_of(t_object *box) {
    t_symbol *s = object_attr_getsym(box, S("comment"));
    return s ? s->s_name : "";
}

void check_copy(t_object *p, t_object *box) {
    t_object *again = copy_of(p, box);
    if (!again) {
        std::fprintf(stderr, "an inlet or outlet box's dictionary does not make it again\n");
        std::abort();
    }
    t_rect a{}, b{};
    jbox_get_patching_rect(box, &a);
    jbox_get_patching_rect(again, &b);
    if (comment_of(box) != comment_of(again) || a.x != b.x || a.y != b.y || a.width != b.width ||
        a.height != b.height) {
        std::fprintf(stderr, "saved and made again: comment <%s> %g %g %g %g became <%s> %g %g %g %g\n",
                     comment_of(box).c_str(), a.x, a.y, a.width, a.height, comment_of(again).c_str(), b.x, b.y,
                     b.width, b.height);
        std::abort();
    }
    jpatcher_deleteobj(p, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    boxtest::holder_class();
    if (size > 1 << 14) return 0;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (!h) std::abort();
    if (size) std::memcpy(*h, data, size);
    void *text = binbuf_new();
    const t_atom_long before = cmdlex_setoldreadatom(1);
    const bool read = binbuf_text(text, h, static_cast<t_atom_long>(size)) == 0;
    cmdlex_setoldreadatom(before);
    sysmem_freehandle(h);
    std::vector<t_atom> atoms;
    if (read) atoms = fuzz::binbuf_atoms(text);
    freeobject(static_cast<t_object *>(text));

    t_object *top = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    t_object *sub = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    if (!top || !sub) std::abort();
    // The subpatcher's enclosing box.
    boxtest::holder_next() = sub;
    t_object *holder = newobject_sprintf(top, "@zamclass box_test_holder @patching_rect 0 0 60 20");
    if (!holder) std::abort();

    std::vector<t_object *> made;
    size_t start = 0;
    for (size_t i = 0; i <= atoms.size(); i++) {
        if (i < atoms.size() && atoms[i].a_type != A_SEMI) continue;
        t_atom *line = atoms.data() + start;
        const size_t n = i - start;
        start = i + 1;
        if (n < 2 || line[0].a_type != A_SYM || line[1].a_type != A_SYM) continue;
        t_symbol *first = line[0].a_w.w_sym, *sel = line[1].a_w.w_sym;
        const short rest = static_cast<short>(n - 2 > 256 ? 256 : n - 2);
        if (first == S("#N") && sel == S("comlet")) {
            comlet_new(sel, rest, line + 2);
        } else if (first == S("#P") && (sel == S("inlet") || sel == S("outlet"))) {
            t_object *was = S("#P")->s_thing;
            S("#P")->s_thing = sub;
            auto *b = static_cast<t_object *>(object_new_typed(S("box"), sel, rest, line + 2));
            S("#P")->s_thing = was;
            if (b) made.push_back(b);
        }
    }
    // The end of the load.
    comlet_loadended();
    if (S("g_inout_binlet")->s_thing) {
        std::fprintf(stderr, "a comment outlived the load\n");
        std::abort();
    }
    for (t_object *b : made) {
        char assist[512];
        object_method(b, S("assist"), nullptr, 1, 0, assist);
        if (!memchr(assist, 0, sizeof assist)) std::abort();
        check_copy(sub, b);
    }
    object_free(top); // the holder, and with it the subpatcher
    loadbang_clearqueue();
    fuzz::quiet();
    return 0;
}
