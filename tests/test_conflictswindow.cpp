// The collective conflicts window on a real display: one row per entry of
// the patcher's collective whose collective and disk versions differ, the
// version texts with their sizes, the action cell's pop-up menu, value,
// colour and style, choosing an action (which sets the entry's merge
// action), "listconflicts", and the window closing with its patcher.
#include "zam_test_support.h"
#include "collective_test_support.h"
#include "menubar_test_support.h"
#include "program_interface.h"
#include "patcher_tree_support.h"
#include "search_test_support.h"
#include "window_test_support.h"

#include "jpatcherlib/dependencies/conflicts_internal.h"
#include "zam/zam.h"
#include "zam/zam_collective.h"
#include "zam/zam_dependencieswindow.h"
#include "zam/zam_jpatcher_accessors.h"

#include <string>
#include <vector>

using namespace zam_depwin;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kTEXT = fcc("TEXT");
constexpr t_uint32 kDay = 86400;
constexpr t_uint32 kBase = 3700000000u;

class ConflictsWindow : public ::testing::Test {
protected:
    // In GoogleTest a skip here still runs TearDown, which therefore tests the patcher, the
    // collective and the saved path before it uses them.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "needs a display";
        juce::MessageManager::getInstance();
        // The previous default path is remembered before the temporary folder replaces it; a value
        // of 0 tells TearDown that there is nothing to put back.
        m_default = path_getdefault();
        tree.dir("disk");
        path_setdefault(tree.id("disk"), 0);
    }
    // The order matters: the active window is cleared first, then the patcher goes, pending events
    // run, and the collective loses its reference last, so it outlives the patcher and windows
    // that use it.
    void TearDown() override {
        if (t_object *z = S("zam")->s_thing) object_attr_setobj(z, S("activewindow"), nullptr);
        if (p) object_free(p);
        wintest::settle(3);
        if (coll) xpcoll_dereference(coll);
        if (m_default) path_setdefault(m_default, 0);
    }
    // Writes the file before stamping it, since writing would set a fresh modification date. The
    // fixed date is what make() plays off against the date stored in the collective.
    void disk(const std::string &name, const std::string &text, t_uint32 date) {
        tree.file("disk/" + name, text);
        ASSERT_EQ(path_setfilemoddate(name.c_str(), tree.id("disk"), date), 0);
    }
    // Five entries of which two differ from their disk files.
    void make() {
        // Main.zampat and new.txt get no disk file, and same.txt gets equal text and an equal
        // date, so these three give no conflict. The other two differ by a day in opposite
        // directions.
        disk("same.txt", "12345", kBase);
        disk("newer.txt", "x", kBase + kDay);
        disk("older.txt", std::string(2048, 'd'), kBase);
        t_xpcoll *w = nullptr;
        ASSERT_EQ(xpcoll_beginwrite("c.zxf", tree.id(), &w), 0);
        // The lengths straddle the step from bytes to KB: 1023 is later listed as "1023 bytes" and
        // 1024 as "1 KB", while the 2048 characters of older.txt on disk become "2 KB".
        struct In {
            const char *name;
            std::string text;
            t_uint32 date;
        } ins[] = {{"Main.zampat", "{}", kBase},
                   {"new.txt", "n", kBase},
                   {"newer.txt", std::string(1023, 'c'), kBase},
                   {"same.txt", "12345", kBase},
                   {"older.txt", std::string(1024, 'c'), kBase + kDay}};
        for (const In &e : ins) {
            t_handle h = handle_of(e.text);
            ASSERT_NE(xpcoll_addhandle(w, h, e.name, kTEXT, 0, 0, 0, e.date), nullptr);
            sysmem_freehandle(h);
        }
        ASSERT_EQ(xpcoll_endwrite(w), 0);
        // The writer is finished and freed before the same file is opened again, so the tests work
        // on a collective read back from disk.
        object_free(w);
        coll = xpcoll_open("c.zxf", tree.id(), fcc("zx@c"), 0, 0, nullptr);
        ASSERT_NE(coll, nullptr);
        // This reference belongs to the fixture and is paired with the dereference in TearDown.
        xpcoll_reference(coll);
        xpcoll_initmerge(coll, 0);
        p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], "
                                "\"boxes\" : [ ], \"lines\" : [ ] } }");
        ASSERT_NE(p, nullptr);
        // This attribute ties the patcher to the collective. A patcher without it gets a window
        // with no rows, as a later test shows.
        object_attr_setobj(p, S("collective"), reinterpret_cast<t_object *>(coll));
    }
    // Sends the message, lets the events run and then asks the patcher for its editor. The result
    // can be null, so callers assert it before use.
    t_resolveconflicts *show() {
        object_method_typed(p, S("resolveconflicts"), 0, nullptr, nullptr);
        wintest::settle(3);
        return resolveconflicts_editor(p);
    }
    // Rows are numbered from 1 and travel as a pointer-sized value, not as an address. The buffer
    // starts empty, so a column that writes nothing reads as "".
    std::string cell(t_resolveconflicts *c, const char *col, t_atom_long row) {
        char buf[512] = "";
        jdataview_getcelltext(resolveconflicts_dataview(c), S(col), reinterpret_cast<void *>(row), buf, sizeof buf);
        return buf;
    }
    t_xpcentry *entry(const char *name) { return xpcoll_getnamedentry(coll, name); }

    TempTree tree;
    short m_default = 0;
    t_xpcoll *coll = nullptr;
    // A test that frees the patcher itself must set this to null, or TearDown would free it a
    // second time.
    t_object *p = nullptr;
};

TEST_F(ConflictsWindow, ListsTheConflictsAndChoosesTheirActions) {
    make();
    ASSERT_EQ(xpcoll_numconflicts(coll), 2);
    t_resolveconflicts *c = show();
    ASSERT_NE(c, nullptr);
    // The expected title is built from the patcher's name attribute, so the test does not depend
    // on what name the patcher was given.
    t_symbol *name = object_attr_getsym(p, S("name"));
    EXPECT_EQ(object_attr_getsym(resolveconflicts_window(c), S("title")),
              S((std::string(name->s_name) + " Conflicts").c_str()));
    ASSERT_EQ(resolveconflicts_rowcount(c), 2);
    EXPECT_EQ(cell(c, "name", 1), "newer.txt");
    EXPECT_EQ(cell(c, "name", 2), "older.txt");
    EXPECT_EQ(cell(c, "action", 1), "Choose...");
    t_jdataview *dv = resolveconflicts_dataview(c);
    // Starting from black, a red of 1 can only have come from the call.
    t_jrgba colour{0, 0, 0, 1};
    jdataview_getcelltextcolor(dv, S("action"), reinterpret_cast<void *>(1), &colour);
    EXPECT_EQ(colour.red, 1);
    EXPECT_EQ(colour.green, 0);
    t_atom_long style = 0, align = 0;
    jdataview_getcelltextstyle(dv, S("action"), reinterpret_cast<void *>(1), &style, &align);
    EXPECT_EQ(style, 1);
    // The menu names the newer side.
    t_atom items[8];
    // The count goes in as the room in items and must come back as 3, the number of menu entries.
    t_atom_long count = 8;
    char *en = nullptr;
    jdataview_getcellmenu(dv, S("action"), reinterpret_cast<void *>(1), &count, items, &en);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(atom_getsym(items)->s_name, "No Action");
    // Row 1 is newer.txt, whose disk date is a day past the collective's, so the device side must
    // be called older and the disk side newer.
    EXPECT_STREQ(atom_getsym(items + 1)->s_name, "\xe2\x86\x90 Use (Older) Device Version");
    EXPECT_STREQ(atom_getsym(items + 2)->s_name, "Use (Newer) Disk Version \xe2\x86\x92");
    ASSERT_NE(en, nullptr);
    // One flag per menu item, expected to add up to 3. The array is handed to the caller, who
    // frees it.
    EXPECT_EQ(en[0] + en[1] + en[2], 3);
    sysmem_freeptr(en);
    // Choosing the disk's version: the row stays, its text turns plain.
    t_atom a;
    // The value is the position in the menu just read: 0 for no action, 1 for the collective's
    // version, 2 for the disk's.
    atom_setlong(&a, 2);
    jdataview_setcellvalue(dv, S("action"), reinterpret_cast<void *>(1), 1, &a);
    EXPECT_EQ(xpcentry_mergeaction(entry("newer.txt")), XPCENTRY_MERGE_USEDISK);
    object_method_typed(jpatcher_get_firstview(resolveconflicts_window(c)), S("refreshconflicts"), 0, nullptr,
                        nullptr);
    EXPECT_EQ(resolveconflicts_rowcount(c), 2);
    EXPECT_EQ(cell(c, "action", 1), "Use Disk Version \xe2\x86\x92");
    // The earlier call left red at 1, so the colour is set back to black before it is asked for
    // again.
    colour = t_jrgba{0, 0, 0, 1};
    jdataview_getcelltextcolor(dv, S("action"), reinterpret_cast<void *>(1), &colour);
    EXPECT_EQ(colour.red, 0);
    t_atom_long n = 0;
    t_atom v;
    jdataview_getcellvalue(dv, S("action"), reinterpret_cast<void *>(1), &n, &v);
    EXPECT_EQ(atom_getlong(&v), 2);
    // Index 1 comes first so that index 0 has a choice to take back. Index 7 lies past the three
    // menu items and must leave the entry unresolved.
    struct Case {
        t_atom_long index, action;
    } cases[] = {{1, XPCENTRY_MERGE_USECOLLECTIVE}, {0, XPCENTRY_MERGE_UNRESOLVED}, {7, XPCENTRY_MERGE_UNRESOLVED}};
    for (const Case &k : cases) {
        atom_setlong(&a, k.index);
        jdataview_setcellvalue(dv, S("action"), reinterpret_cast<void *>(1), 1, &a);
        EXPECT_EQ(xpcentry_mergeaction(entry("newer.txt")), k.action) << k.index;
    }
    // Listing posts one numbered line per conflict.
    PostCapture posts;
    t_atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(jpatcher_get_firstview(resolveconflicts_window(c)), S("listconflicts"), 0, nullptr, &rv);
    wintest::settle(2);
    // The matches stop at the opening parenthesis and resume at the size, which keeps the
    // formatted dates out of the test.
    EXPECT_TRUE(posts.contains("conflict 1: newer.txt: device (")) << posts.dump();
    EXPECT_TRUE(posts.contains("conflict 2: older.txt: device (")) << posts.dump();
    EXPECT_TRUE(posts.contains(" - 1023 bytes), disk (")) << posts.dump();
    EXPECT_TRUE(posts.contains(" - 1 KB), disk (")) << posts.dump();
    EXPECT_TRUE(posts.contains(" - 2 KB)")) << posts.dump();
}

// Sizes are cut down, not rounded: 1048575 / 1024 is just under 1024 and shows as 1023 KB, and one
// byte more makes 1 MB.
TEST_F(ConflictsWindow, VersionSizesChangeUnitAtTheirBounds) {
    struct Case {
        t_uint32 size;
        const char *tail;
    } cases[] = {{1023, " - 1023 bytes"}, {1024, " - 1 KB"}, {1048575, " - 1023 KB"}, {1048576, " - 1 MB"}};
    for (const Case &k : cases) {
        const std::string t = resolveconflicts_infostr(kTEXT, kBase, k.size);
        // Without this check a text shorter than the tail would make the subtraction below wrap
        // round, and substr would throw.
        ASSERT_GE(t.size(), std::strlen(k.tail));
        EXPECT_EQ(t.substr(t.size() - std::strlen(k.tail)), k.tail) << t;
    }
    // For this type the size is left out although 5000 is passed, but the text must not be empty.
    const std::string ext = resolveconflicts_infostr(fcc("iLaX"), kBase, 5000);
    EXPECT_EQ(ext.find(" - "), std::string::npos) << ext;
    EXPECT_FALSE(ext.empty());
}

TEST_F(ConflictsWindow, APatcherWithoutACollectiveGetsAnEmptyWindowThatGoesWithIt) {
    p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], "
                            "\"boxes\" : [ ], \"lines\" : [ ] } }");
    ASSERT_NE(p, nullptr);
    t_resolveconflicts *c = show();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(resolveconflicts_rowcount(c), 0);
    // Freeing the window must also make the patcher forget its editor; the next show() then has to
    // build a new one.
    object_free(resolveconflicts_window(c));
    wintest::settle(2);
    EXPECT_EQ(resolveconflicts_editor(p), nullptr);
    c = show();
    ASSERT_NE(c, nullptr);
    // Counted while the conflicts window is up, so a lower number after the patcher is freed shows
    // that a window went with it.
    const size_t before = wintest::desktop_windows().size();
    object_free(p);
    p = nullptr;
    wintest::settle(3);
    EXPECT_LT(wintest::desktop_windows().size(), before);
}

// The File menu of a patcher's window opens the conflicts window of the
// collective the patcher came from, which the Window menu then lists; a
// patcher from no collective is not offered it.
TEST_F(ConflictsWindow, TheFileMenuOpensItForAPatcherFromACollectiveAndTheWindowMenuListsIt) {
    ASSERT_TRUE(menutest::load_program_interface());
    t_object *plain = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }");
    ASSERT_NE(plain, nullptr);
    juce::DocumentWindow *pw = nullptr;
    t_object *w = menubartest::show_patcher(plain, &pw);
    ASSERT_NE(pw, nullptr);
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), w);
    EXPECT_EQ(menubartest::item_state(*pw, "File", "Resolve Conflicts"), 0);
    // Cleared before the patcher is freed, so that the active window does not go on naming a
    // window that is about to disappear.
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), nullptr);
    object_free(plain);
    wintest::settle(3);

    make();
    object_attr_setsym(p, S("title"), S("song"));
    juce::DocumentWindow *tw = nullptr;
    w = menubartest::show_patcher(p, &tw);
    ASSERT_NE(tw, nullptr);
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), w);
    // A fatal assertion inside a helper returns from the helper alone; this wrapper makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(menubartest::choose(*tw, "File", "Resolve Conflicts"));
    t_resolveconflicts *c = nullptr;
    // The menu command may take effect some events later, so the editor is polled for, and the
    // lambda keeps the pointer it finds.
    ASSERT_TRUE(wintest::pump_until([&] { return (c = resolveconflicts_editor(p)) != nullptr; }));
    EXPECT_EQ(resolveconflicts_rowcount(c), 2);
    // The Window menu is read from the conflicts window's own menu bar, not from the patcher's.
    juce::DocumentWindow *cw = menubartest::shown_window_of(resolveconflicts_window(c));
    ASSERT_NE(cw, nullptr);
    const std::string title = std::string(object_attr_getsym(p, S("name"))->s_name) + " Conflicts";
    const std::vector<std::string> items = menubartest::menu_texts(*cw, "Window", title.c_str());
    EXPECT_NE(std::find(items.begin(), items.end(), title), items.end());
}

} // namespace
