// The registry of kernel hooks: reserved names, binding mirrored as the
// symbol's thing, the kernel's own hooks, and registrations refused under
// reserved names.
#include "zam_test_support.h"

#include <cstddef>

namespace {

TEST(Hooks, ReservedNames) {
    // The prefix alone decides: two identical characters, ## or __, at the start. So "##" passes
    // with nothing after it, while "_#x" fails for mixing the two and "x__" for having them at the
    // end.
    for (const char *n : {"##keylistener##", "__takeover", "##", "__"}) EXPECT_EQ(hook_isreserved(gensym(n)), 1) << n;
    for (const char *n : {"", "#", "_", "#_x", "_#x", "foo", "x__", "a##"})
        EXPECT_EQ(hook_isreserved(gensym(n)), 0) << n;
    EXPECT_EQ(hook_isreserved(nullptr), 0);
}

TEST(Hooks, BindingIsMirroredAsTheThing) {
    int record = 0;
    t_symbol *s = gensym("__hooks_test__");
    EXPECT_EQ(hook_get(s), nullptr);
    ASSERT_EQ(hook_bind(s, &record), 0);
    EXPECT_EQ(hook_get(s), &record);
    EXPECT_EQ(static_cast<void *>(s->s_thing), &record);
    // A later change of the thing alone does not reach the registry.
    s->s_thing = nullptr;
    EXPECT_EQ(hook_get(s), &record);
    // Binding null is how a hook is removed. It must happen before the test returns, since the
    // registry holds the address of a local.
    ASSERT_EQ(hook_bind(s, nullptr), 0);
    EXPECT_EQ(hook_get(s), nullptr);
    // A refused bind returns -1 and must also leave the symbol's thing untouched.
    EXPECT_EQ(hook_bind(gensym("not_a_hook"), &record), -1);
    EXPECT_EQ(gensym("not_a_hook")->s_thing, nullptr);
}

TEST(Hooks, TheKernelPublishesItsHooksThroughTheRegistry) {
    for (const char *n : {"__takeover", "##suspend##", "__proxy_getinlet__", "__MSG_STACK_CURRENT__",
                          "__pathlist_search__", "##plugsync_host##"}) {
        // Checked first because the comparison below would also hold if both sides were null.
        EXPECT_NE(hook_get(gensym(n)), nullptr) << n;
        EXPECT_EQ(hook_get(gensym(n)), static_cast<void *>(gensym(n)->s_thing)) << n;
    }
}

// The object header comes first so a pointer to the instance can be used as a t_object pointer.
struct Thing {
    t_object ob;
    void *obex;
};

TEST(Hooks, RegistrationsRefuseReservedNames) {
    t_class *c = class_new("hooks_test_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_obexoffset_set(c, offsetof(Thing, obex));
    class_register(gensym("nobox"), c);
    auto *x = static_cast<t_object *>(object_alloc(c));
    PostCapture posts;
    EXPECT_EQ(object_register(gensym("nobox"), gensym("__takeover"), x), nullptr);
    EXPECT_EQ(object_register(gensym("box"), gensym("##mine##"), x), nullptr);
    EXPECT_TRUE(posts.has("__takeover: name reserved for the kernel", 1)) << posts.dump();
    EXPECT_EQ(object_findregistered(gensym("nobox"), gensym("__takeover")), nullptr);
    // The same object is accepted in the same namespace, so the refusals above came from the
    // names.
    EXPECT_EQ(object_register(gensym("nobox"), gensym("hooks_fine"), x), x);
    object_free(x);
}

} // namespace
