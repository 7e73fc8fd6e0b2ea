// Class categories, the resource copy entries and the host-edition entries.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// Takes over the array and frees it, so a result can be passed in just once. The symbols
// themselves are not freed. A count of 0 with a null array gives an empty list.
std::vector<std::string> names(t_atom_long n, t_symbol **a) {
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < n; ++i) out.push_back(a[i]->s_name);
    if (a) sysmem_freeptr(a);
    return out;
}

// Runs first: the catalogue is made by the first "oblist".
TEST(Finder, EmptyBeforeTheFirstFiling) {
    // Deliberately wrong start values: the call must write both outputs even when there is nothing
    // to list.
    t_atom_long n = 5;
    t_symbol **a = reinterpret_cast<t_symbol **>(1);
    EXPECT_EQ(finder_getcategories(&n, &a), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(finder_getcategories_forclassname(gensym("x"), &n, &a), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(finder_getcategories_forclassname(gensym("x"), nullptr, &a), -1);
}

TEST(Finder, SortedCategoriesAndClasses) {
    t_object *zam = gensym("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    // Filed by message to the global object, as start-up files do.
    for (auto [cat, cls] : std::vector<std::pair<const char *, const char *>>{
             {"b", "metro"}, {"A", "zeta"}, {"c", "Alpha"}, {"A", "beta"}, {"A", "Gamma"}, {"b", "zeta"}})
        object_method(zam, gensym("oblist"), gensym(cat), gensym(cls));
    t_atom_long n = 0;
    t_symbol **a = nullptr;
    ASSERT_EQ(finder_getcategories(&n, &a), 0);
    EXPECT_EQ(names(n, a), (std::vector<std::string>{"A", "b", "c"}));
    ASSERT_EQ(finder_getclasses(gensym("A"), &n, &a), 0);
    // The order ignores case: by plain byte values "Gamma" would come before "beta".
    EXPECT_EQ(names(n, a), (std::vector<std::string>{"beta", "Gamma", "zeta"}));
    // An unknown category is no error; it gives 0 with an empty list.
    ASSERT_EQ(finder_getclasses(gensym("nope"), &n, &a), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(finder_getcategories_forclassname(gensym("zeta"), &n, &a), 0);
    EXPECT_EQ(names(n, a), (std::vector<std::string>{"A", "b"}));
    // Filing a class twice lists it twice.
    finder_symaddclass(nullptr, gensym("c"), gensym("Alpha"), nullptr);
    ASSERT_EQ(finder_getclasses(gensym("c"), &n, &a), 0);
    EXPECT_EQ(names(n, a), (std::vector<std::string>{"Alpha", "Alpha"}));

    // Capturing starts after the filing, so the list holds what "findertest" posts: a line for a
    // category, then its classes indented by a space.
    PostCapture posts;
    object_method(zam, gensym("findertest"));
    std::vector<std::string> texts;
    for (auto &e : posts.entries()) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"cat: A", " beta", " Gamma", " zeta", "cat: b", " metro", " zeta",
                                               "cat: c", " Alpha", " Alpha"}));
    finder_addclass();
}

TEST(ResCopy, OnlyStringListsAreQuiet) {
    PostCapture posts;
    EXPECT_EQ(rescopy(static_cast<t_int32>(ZAM_FOURCC('S', 'T', 'R', '#')), 3000), 0);
    // Checked before the next call, which does post.
    EXPECT_EQ(posts.count(), 0u);
    EXPECT_EQ(rescopy(static_cast<t_int32>(ZAM_FOURCC('P', 'I', 'C', 'T')), 128), 0);
    EXPECT_TRUE(posts.has("rescopy is no longer supported (called with PICT 128)", 3)) << posts.dump();
    EXPECT_EQ(residcopy(static_cast<t_int32>(ZAM_FOURCC('S', 'T', 'R', '#')), 1, 2), 0);
    EXPECT_EQ(resnamecopy(static_cast<t_int32>(ZAM_FOURCC('s', 'n', 'd', ' ')), "beep"), 0);
    // The type code ends in a space, so two spaces stand before "beep".
    EXPECT_TRUE(posts.has("resnamecopy is no longer supported (called with snd  beep)", 3)) << posts.dump();
}

TEST(HostEntries, OptionsAndIdle) {
    t_atom_long a = -1, m = -1, e = -1;
    plug_getoptions(&a, &m, &e);
    EXPECT_EQ(a, 1); // set at start-up
    EXPECT_EQ(m, 1);
    EXPECT_EQ(e, 0);
    plug_setoptions(0, 1, 7);
    plug_getoptions(&a, &m, &e);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(e, 7);
    // Null is accepted for all three outputs.
    plug_getoptions(nullptr, nullptr, nullptr);
    // Puts back the start-up values read above, since the options outlast this test.
    plug_setoptions(1, 1, 0);
    const t_atom_long before = serialno();
    zokf_init();
    zokf_idle();
    // The two calls together must have advanced the serial number; which of them did so is left
    // open.
    EXPECT_GT(serialno(), before);
    plug_init();
    plug_free();
}

} // namespace
