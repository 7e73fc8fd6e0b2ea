// The object system before obex_init: classes can be declared but not
// registered, and objects get no record.  The calls run while the test
// program is initialised, before its main brings the kernel up.
#include "zam_test_support.h"

#include <cstddef>
#include <string>

namespace {

struct Slotted {
    t_object ob;
    t_hashtab *obex;
};

struct Early {
    bool up_before = true;
    t_zam_err registered = 99;
    bool posted_too_early = false;
    bool object_made = false;
    bool record_made = true;
    t_class *cls = nullptr;
    void *object = nullptr;
};

Early run_before_start() {
    Early e;
    e.up_before = zam_isup() != 0;
    PostCapture pc;
    e.cls = class_new("tob_early", nullptr, nullptr, sizeof(Slotted), nullptr, 0);
    if (!e.cls) return e;
    class_obexoffset_set(e.cls, static_cast<t_atom_long>(offsetof(Slotted, obex)));
    e.registered = class_register(gensym("nobox"), e.cls);
    auto *x = static_cast<Slotted *>(object_alloc(e.cls));
    e.object_made = x != nullptr;
    e.record_made = x && x->obex != nullptr;
    e.posted_too_early = pc.has("trying to do this too early");
    e.object = x;
    return e;
}

const Early g_early = run_before_start();

TEST(ObexBeforeStart, RegistrationFailsAndObjectsGetNoRecord) {
    ASSERT_FALSE(g_early.up_before);
    ASSERT_NE(g_early.cls, nullptr);
    EXPECT_EQ(g_early.registered, ZAM_ERR_GENERIC);
    EXPECT_TRUE(g_early.object_made);
    EXPECT_FALSE(g_early.record_made);
    EXPECT_TRUE(g_early.posted_too_early);
    // Once the kernel is up the same class registers.
    EXPECT_EQ(class_register(gensym("nobox"), g_early.cls), 0);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("tob_early")), g_early.cls);
    object_free(g_early.object);
}

} // namespace
