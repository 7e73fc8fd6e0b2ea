// Prototypes and templates in a kernel started without the folders
// "object-prototypes" and "templates": every lookup answers that there is
// none and nothing is made; the catch-all "#XXX" swallows the lines of old
// prototype files; the entries kept for older callers.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <cstring>

namespace {

// The capture opens before the first call, so the zero count at the end covers both rounds of the
// loop and the menu calls after it: a failed lookup must also be silent.
TEST(PrototypesAbsent, EveryLookupAnswersNone) {
    PostCapture posts;
    // The cast gives both list elements one type; with a bare nullptr the loop's list type could
    // not be deduced.
    for (t_symbol *cls : {gensym("someclass"), static_cast<t_symbol *>(nullptr)}) {
        SCOPED_TRACE(cls ? cls->s_name : "(null class)");
        EXPECT_EQ(prototype_count(cls), 0);
        EXPECT_EQ(prototype_contains(cls, gensym("p")), 0);
        // Starts at 3 so that the 0 expected below can only come from the failing call writing it.
        t_atom_long n = 3;
        t_atom *av = nullptr;
        short path = 0;
        EXPECT_EQ(prototype_getlist(cls, &path, &n, &av), -1);
        EXPECT_EQ(n, 0);
        t_dictionary *d = nullptr;
        EXPECT_EQ(prototype_getdictionary(cls, gensym("p"), &d), -1);
        EXPECT_EQ(d, nullptr);
        void *b = nullptr;
        EXPECT_EQ(prototype_getbinbuf(cls, gensym("p"), &b), -1);
        EXPECT_EQ(b, nullptr);
        // A null name asks for the class folder itself rather than for a prototype in it.
        EXPECT_EQ(prototype_pathlookup(cls, nullptr, nullptr, &path), -1);
        // Nothing is made, not even when asked to.
        EXPECT_EQ(prototype_getpath(cls, 1), 0);
        // Asking for the path again afterwards, without the make flag, shows that neither this
        // call nor the one above left a folder behind.
        prototype_updatelist(cls);
        EXPECT_EQ(prototype_getpath(cls, 0), 0);
        EXPECT_EQ(prototype_enumerate(cls, nullptr, nullptr), -1);
    }
    patcher_listprototypes(nullptr, nullptr, nullptr);
    templates_enumerate(nullptr, nullptr);
    EXPECT_NE(templates_fromcmd(nullptr), 0);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST(PrototypesAbsent, CatchAllSwallowsEveryMessage) {
    t_object *xxx = gensym("#XXX")->s_thing;
    ASSERT_NE(xxx, nullptr);
    EXPECT_EQ(object_classname(xxx), gensym("protoxxx"));
    const char *text = "#XXX prototype 1 2.5 three;\n#XXX 7;\n#XXX bang;\n#XXX list 1 2;\n#XXX getsize;\n";
    void *b = binbuf_new();
    // The handle holds the characters without a terminating zero, so the length is passed to
    // binbuf_text separately.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(strlen(text)));
    memcpy(*h, text, strlen(text));
    ASSERT_EQ(binbuf_text(b, h, static_cast<t_atom_long>(strlen(text))), 0);
    sysmem_freehandle(h);
    // Opened after parsing, so only posts made while evaluating count.
    PostCapture posts;
    binbuf_eval(b, 0, nullptr, nullptr);
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    freeobject(static_cast<t_object *>(b));
}

TEST(PrototypesAbsent, EntriesKeptForOlderCallers) {
    PostCapture posts;
    prototype_init();
    prototype_setmenu();
    patcher_protomenu(nullptr);
    prototype_menuitem(nullptr, 1);
    prototype_apply(nullptr, gensym("p"));
    EXPECT_EQ(prototype_menulookup(gensym("c"), 1), 0);
    EXPECT_EQ(templates_load(1), 0);
    // Checked before patcher_prototype, the one entry here that posts; the final count of 1 is
    // therefore its message alone.
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    patcher_prototype(nullptr);
    EXPECT_TRUE(posts.has("patcher_prototype: need to do", 3)) << posts.dump();
    EXPECT_EQ(posts.count(), 1u);
}

} // namespace
