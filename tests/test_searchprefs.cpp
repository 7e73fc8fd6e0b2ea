// The user's search-path slots and the global object's search-path
// messages.
#include "search_test_support.h"
#include "zam_test_support.h"

#include "core/files/searchprefs_internal.h"

#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The search list is swapped out for an empty one while a test runs, so
// that what a test adds is all there is.
class SearchPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        // The slots outlive a test, so they are reset here and again in TearDown; the first-use
        // test and the free-slot picks depend on starting with nothing stored.
        zamsearchprefs::reset();
        saved_search = g_pathlist_search;
        saved_help = g_pathlist_help;
        // A null pointer is the empty list, which is why tests can compare the lists with nullptr
        // to show that nothing was added.
        g_pathlist_search = nullptr;
        g_pathlist_help = nullptr;
        tree.dir("lib");
        tree.dir("lib/sub");
        tree.dir("help");
    }
    void TearDown() override {
        // The lists a test built are freed before the saved pointers go back. In the other order
        // the program's own lists would be freed and the test's links lost.
        path_freelist(g_pathlist_search);
        path_freelist(g_pathlist_help);
        g_pathlist_search = saved_search;
        g_pathlist_help = saved_help;
        zamsearchprefs::reset();
    }
    // Sends the global object a message with atoms.
    void send(const char *msg, std::vector<t_atom> atoms) {
        // The receiver is whatever object is bound to the symbol "zam", so it must exist before a
        // test sends. The atoms are a by-value copy that lives until the call returns.
        typedmess(gensym("zam")->s_thing, S(msg), static_cast<short>(atoms.size()), atoms.data());
    }
    static t_atom sym(const std::string &s) {
        t_atom a;
        // The text becomes a symbol, so the atom stays valid after a temporary string passed in is
        // gone.
        atom_setsym(&a, gensym(s.c_str()));
        return a;
    }
    static t_atom num(t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    }
    std::string slot_name(short slot) {
        t_symbol *s = nullptr;
        path_getprefstring(PATHPREF_SEARCH, slot, &s);
        return s ? s->s_name : "";
    }
    std::string slot_label(short slot) {
        t_symbol *s = nullptr;
        path_getpreflabel(PATHPREF_SEARCH, slot, &s);
        return s ? s->s_name : "";
    }
    short slot_flags(short slot) {
        // Starting at -1 keeps a call that stores nothing apart from the real flag values 0 and 1.
        short f = -1;
        path_getprefflags(PATHPREF_SEARCH, slot, &f);
        return f;
    }

    TempTree tree;
    t_pathlink *saved_search = nullptr;
    t_pathlink *saved_help = nullptr;
};

// ---------------------------------------------------------------------------
// Picking slots.
// ---------------------------------------------------------------------------

TEST_F(SearchPrefs, FirstUseMakesSixteenSlotsOrAsManyAsAsked) {
    struct Case {
        short first;
        short picked;
        short size_after; // slots that exist: probed through the clamp
    } cases[] = {{-1, 1, 16}, {0, 1, 16}, {5, 5, 16}, {20, 20, 20}};
    for (const Case &c : cases) {
        // Without the reset the slots of the previous case would still exist, and the request for
        // 20 would grow an array of 16 instead of being a first use.
        zamsearchprefs::reset();
        EXPECT_EQ(path_expandsearchnames(c.first), c.picked) << c.first;
        // The last slot takes a label; slot numbers beyond it are clamped
        // onto it.
        ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, c.size_after, S("<none>"), 0, S("last")), 0);
        // With 16 slots this asks for slot 21 and gets the label of slot 16. Had more slots been
        // made, slot 21 would be one of its own and not answer "last".
        EXPECT_EQ(slot_label(static_cast<short>(c.size_after + 5)), "last") << c.first;
        EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), c.size_after + 1) << c.first;
    }
}

TEST_F(SearchPrefs, NegativeSlotPicksTheFirstFreeAndGrowsByTenWhenFull) {
    path_expandsearchnames(-1);
    for (short i = 1; i <= 16; ++i) {
        if (i == 7) continue;
        ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, i, S("/x"), 0, S("<none>")), 0);
    }
    // Picking a slot does not reserve it. Slot 7 is still free afterwards, so storing with slot -1
    // on the next line lands there too.
    EXPECT_EQ(path_expandsearchnames(-1), 7);
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, -1, S("/y"), 1, S("seven")), 0);
    EXPECT_EQ(slot_label(7), "seven");
    // Full: ten slots more, and the last of them is picked.
    EXPECT_EQ(path_expandsearchnames(-1), 26);
    // A slot beyond the array grows it to exactly that many.
    EXPECT_EQ(path_expandsearchnames(40), 40);
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, 40, S("<none>"), 0, S("forty")), 0);
    // The array now ends at 40, so 41 is clamped onto it; this shows that growth stopped at the
    // number asked for.
    EXPECT_EQ(slot_label(41), "forty");
}

// ---------------------------------------------------------------------------
// Storing and reading.
// ---------------------------------------------------------------------------

TEST_F(SearchPrefs, SlotsKeepNameLabelAndFlags) {
    const std::string lib = tree.absolute("lib");
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, 3, S(lib.c_str()), 1, S("mine")), 0);
    EXPECT_EQ(slot_name(3), lib);
    EXPECT_EQ(slot_label(3), "mine");
    EXPECT_EQ(slot_flags(3), 1);
    // An empty slot answers "<none>" with result 0.
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_SEARCH, 2, &s), 0);
    EXPECT_EQ(s, S("<none>"));
    // Slot 3 is the highest in use, so the answer is 3 + 1 = 4, although more slots than that
    // exist.
    EXPECT_EQ(path_getprefsize(PATHPREF_SEARCH), 4);
    // Slot numbers below 1 read slot 1.
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, 1, S("<none>"), 0, S("one")), 0);
    EXPECT_EQ(slot_label(0), "one");
    EXPECT_EQ(slot_label(-4), "one");
    // Other kinds have no labels or flags.
    short f = 0;
    // The help kind answers -1 for flags, but still has a size of 1 with no help path stored.
    EXPECT_EQ(path_getprefflags(PATHPREF_HELP, 1, &f), -1);
    EXPECT_EQ(path_getprefsize(PATHPREF_HELP), 1);
}

TEST_F(SearchPrefs, HelpAndStartupNames) {
    t_symbol *s = nullptr;
    // No help path yet: "<none>", result 1.
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 1);
    EXPECT_EQ(s, S("<none>"));
    const std::string help = tree.absolute("help");
    ASSERT_EQ(path_setprefstring(PATHPREF_HELP, 0, S(help.c_str()), 0, nullptr), 0);
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 0);
    EXPECT_EQ(std::string(s->s_name), help);
    // The startup kind answers the bare word "zam-startup" in volume form.
    EXPECT_EQ(path_getprefstring(PATHPREF_STARTUP, 0, &s), 0);
    EXPECT_EQ(std::string(s->s_name), "zam-startup:/");
}

// ---------------------------------------------------------------------------
// The global object's messages.
// ---------------------------------------------------------------------------

TEST_F(SearchPrefs, SetsearchpathAddsTheFolderAndRemembersIt) {
    const std::string lib = tree.absolute("lib");
    // The atoms are slot, folder and label. This message takes in subfolders, which is why lib/sub
    // is listed too and the stored flag is 1.
    send("setsearchpath", {num(2), sym(lib), sym("libs")});
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib")));
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib/sub")));
    EXPECT_EQ(slot_name(2), lib);
    EXPECT_EQ(slot_label(2), "libs");
    EXPECT_EQ(slot_flags(2), 1);

    // Without a slot the first free one is taken.
    const std::string help = tree.absolute("help");
    send("setsearchpath_nonrecursive", {sym(help)});
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("help")));
    EXPECT_EQ(slot_name(1), help);
    EXPECT_EQ(slot_label(1), "<none>");
    EXPECT_EQ(slot_flags(1), 0);
}

TEST_F(SearchPrefs, NonrecursiveLeavesSubfoldersOut) {
    send("setsearchpath_nonrecursive", {num(1), sym(tree.absolute("lib"))});
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib")));
    EXPECT_FALSE(path_inlist(g_pathlist_search, tree.id("lib/sub")));
}

TEST_F(SearchPrefs, OnlyASlotClearsItButLeavesTheFolderListed) {
    send("setsearchpath", {num(3), sym(tree.absolute("lib")), sym("libs")});
    send("setsearchpath", {num(3)});
    EXPECT_EQ(slot_name(3), "<none>");
    EXPECT_EQ(slot_label(3), "<none>");
    EXPECT_TRUE(path_inlist(g_pathlist_search, tree.id("lib")));
}

TEST_F(SearchPrefs, NoneNameStoresWithoutAdding) {
    send("setsearchpath", {num(4), sym("<none>"), sym("empty")});
    EXPECT_EQ(g_pathlist_search, nullptr);
    EXPECT_EQ(slot_label(4), "empty");
}

TEST_F(SearchPrefs, MissingFolderChangesNothingAndSaysSo) {
    // The capture has to exist before the messages are sent, because the checks further down look
    // for the posts they cause.
    PostCapture posts;
    const std::string missing = tree.absolute("nothere");
    send("setsearchpath", {num(2), sym(missing), sym("x")});
    send("sethelppath", {sym(missing)});
    // A file is no folder either.
    tree.file("lib/f.txt");
    send("setsearchpath", {num(2), sym(tree.absolute("lib/f.txt"))});
    EXPECT_EQ(g_pathlist_search, nullptr);
    EXPECT_EQ(g_pathlist_help, nullptr);
    EXPECT_EQ(slot_name(2), "<none>");
    EXPECT_EQ(slot_label(2), "<none>");
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 1);
    EXPECT_TRUE(posts.has("setsearchpath: " + missing + ": no such folder", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("sethelppath: " + missing + ": no such folder", 1)) << posts.dump();
    // Arguments of the wrong kind.
    posts.clear();
    // The 2 is read as the slot, so the 5 stands where the folder's symbol belongs and the
    // complaint is about the folder name.
    send("setsearchpath", {num(2), num(5)});
    EXPECT_TRUE(posts.has("setsearchpath: expected a folder name", 1)) << posts.dump();
}

TEST_F(SearchPrefs, SethelppathAddsToTheHelpList) {
    const std::string help = tree.absolute("help");
    send("sethelppath", {sym(help)});
    EXPECT_TRUE(path_inlist(g_pathlist_help, tree.id("help")));
    // The two lists are separate: a help folder does not become part of the search list.
    EXPECT_EQ(g_pathlist_search, nullptr);
    t_symbol *s = nullptr;
    EXPECT_EQ(path_getprefstring(PATHPREF_HELP, 0, &s), 0);
    EXPECT_EQ(std::string(s->s_name), help);
}

TEST_F(SearchPrefs, AddingWithASlotStoresTheFolder) {
    // The folder is given by its path id, and the slot ends up with the full path name made from
    // it. The 1 comes back as the slot's flag, and 5 is the slot.
    ASSERT_EQ(path_addpath(tree.id("lib"), 1, 5), 0);
    EXPECT_EQ(slot_name(5), tree.absolute("lib"));
    EXPECT_EQ(slot_flags(5), 1);
}

TEST_F(SearchPrefs, PathtestAnswersAndSetactionpathDoesNothing) {
    PostCapture posts;
    send("pathtest", {sym(tree.absolute("lib"))});
    EXPECT_TRUE(posts.has("result is 0")) << posts.dump();
    // The answer to "pathtest" is dropped here, otherwise the count of zero below would fail on
    // it.
    posts.clear();
    send("setactionpath", {sym("anything")});
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

} // namespace
