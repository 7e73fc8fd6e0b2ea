// The debug value object: publishing is a no-op until the object is made
// and enabled; then each published name becomes an atom attribute with the
// published value, the counters of dictionaries, patchers and boxes among
// them; publishing from several threads at once loses nothing.
#include "zam_test_support.h"

#include "box_test_support.h"
#include "patcher_test_support.h"
#include "core/data/dictionary_internal.h"

#include <string>
#include <thread>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The atoms of a published value, as text ("" when the name has none).
std::string value(t_symbol *name) {
    t_object *x = S("zamdebug")->s_thing;
    if (!x || !object_attr_get(x, name)) return "";
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != ZAM_ERR_NONE) return "";
    char *text = nullptr;
    t_atom_long size = 0;
    atom_gettext(ac, av, &size, &text, 0);
    std::string out = text ? text : "";
    if (text) sysmem_freeptr(text);
    if (av) sysmem_freeptr(av);
    return out;
}

long count_of(t_symbol *name) { return std::strtol(value(name).c_str(), nullptr, 10); }

void set_enabled(t_atom_long on) { object_attr_setlong(S("zamdebug")->s_thing, S("enabledebug"), on); }

// Runs first: nothing has made the object yet.
TEST(ZamDebug, WithoutTheObjectPublishingDoesNothing) {
    ASSERT_EQ(S("zamdebug")->s_thing, nullptr);
    EXPECT_EQ(zamdebug_isenabled(), 0);
    EXPECT_EQ(zamdebug_setformat(S("anything"), "l", static_cast<t_atom_long>(3)), 0);
    EXPECT_EQ(zamdebug_setparse(S("anything"), "1 2"), 0);
    t_atom a;
    atom_setlong(&a, 1);
    EXPECT_EQ(zamdebug_setatoms(S("anything"), 1, &a), -1);
    // Making an instance by name needs the class, which nothing declared.
    zamdebug_makeinstance();
    EXPECT_EQ(S("zamdebug")->s_thing, nullptr);
    EXPECT_EQ(object_new(S("nobox"), S("zamdebug")), nullptr);
}

TEST(ZamDebug, TheObjectStoresValuesOnlyWhileEnabled) {
    void *x = zamdebug_new();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(S("zamdebug")->s_thing, x);
    EXPECT_EQ(object_classname(x), S("zamdebug"));
    EXPECT_EQ(zamdebug_new(), x); // one object
    zamdebug_makeinstance();
    EXPECT_EQ(S("zamdebug")->s_thing, x);
    EXPECT_EQ(object_attr_getlong(x, S("enabledebug")), 0);
    EXPECT_EQ(zamdebug_isenabled(), 0);
    t_atom a[2];
    atom_setlong(a, 7);
    atom_setsym(a + 1, S("seven"));
    EXPECT_EQ(zamdebug_setatoms(S("offvalue"), 2, a), -1);
    EXPECT_EQ(zamdebug_setformat(S("offvalue"), "l", static_cast<t_atom_long>(1)), 0);
    EXPECT_EQ(object_attr_get(x, S("offvalue")), nullptr);

    set_enabled(1);
    EXPECT_EQ(zamdebug_isenabled(), 1);
    EXPECT_EQ(zamdebug_setatoms(S("pair"), 2, a), 0);
    EXPECT_EQ(value(S("pair")), "7 seven");
    EXPECT_EQ(zamdebug_setformat(S("formatted"), "lfs", static_cast<t_atom_long>(3), 2.5, S("x")), 0);
    EXPECT_EQ(value(S("formatted")), "3 2.5 x");
    EXPECT_EQ(zamdebug_setparse(S("parsed"), "a 1 2."), 0);
    EXPECT_EQ(value(S("parsed")), "a 1 2.");
    // A second publication replaces the value; the attribute is an atom list.
    EXPECT_EQ(zamdebug_setparse(S("parsed"), "b"), 0);
    EXPECT_EQ(value(S("parsed")), "b");
    t_object *attr = static_cast<t_object *>(object_attr_get(x, S("parsed")));
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(object_method(attr, S("gettype")), S("atom"));
    // A null name publishes nothing.
    EXPECT_EQ(zamdebug_setformat(nullptr, "l", static_cast<t_atom_long>(1)), 0);

    set_enabled(0);
    EXPECT_EQ(zamdebug_setparse(S("parsed"), "c"), 0);
    EXPECT_EQ(value(S("parsed")), "b");
}

class ZamDebugCounters : public patchertest::InPatcher {
protected:
    void SetUp() override {
        InPatcher::SetUp();
        zamdebug_new();
        set_enabled(1);
    }
    void TearDown() override {
        set_enabled(0);
        InPatcher::TearDown();
    }
    t_object *box(const char *text) {
        t_object *d = dictionary_new();
        dictionary_appendstring(d, S("text"), text);
        return boxtest::make(p, d, "newobj");
    }
};

// The modules' counters appear as values that follow making and freeing.
TEST_F(ZamDebugCounters, BoxesPatchersAndDictionariesPublishTheirCounts) {
    t_object *d = dictionary_new();
    EXPECT_EQ(count_of(S("dictionary_instances")), static_cast<long>(zam_dictionary_instances()));
    const long dicts = count_of(S("dictionary_instances"));
    object_free(d);
    EXPECT_EQ(count_of(S("dictionary_instances")), dicts - 1);

    t_object *b = box("+ 1");
    ASSERT_NE(b, nullptr);
    const long boxes = count_of(S("jbox_instances"));
    EXPECT_GE(boxes, 1);
    EXPECT_GT(count_of(S("jbox_bytecount")), 0);
    t_object *b2 = box("+ 2");
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(count_of(S("jbox_instances")), boxes + 1);

    // (Patchers made before the object was enabled published nothing yet.)
    t_object *q = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(q, nullptr);
    const long patchers = count_of(S("jpatcher_instances"));
    EXPECT_GE(patchers, 2); // this test's and q
    object_free(q);
    EXPECT_EQ(count_of(S("jpatcher_instances")), patchers - 1);
}

// Publishing from several threads at once: every thread's last value is
// there, nothing crashes.
TEST(ZamDebug, ThreadsPublishAtOnce) {
    zamdebug_new();
    set_enabled(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            char name[32];
            std::snprintf(name, sizeof name, "thread_%d", t);
            for (t_atom_long i = 1; i <= 500; i++) zamdebug_setformat(gensym(name), "l", i);
        });
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) {
        char name[32];
        std::snprintf(name, sizeof name, "thread_%d", t);
        EXPECT_EQ(value(S(name)), "500");
    }
    set_enabled(0);
}

} // namespace
