// The File Preferences window and the slot operations behind it.  Without
// a display: reading and writing a slot's parts, the search path following
// a slot's folder (a name that names no folder changes nothing), the
// read-only slots and the number of slots shown.  On a real display (run
// under xvfb-run): the window opened from the File menu and by the global
// object's message and listed in the Window menu, its rows following the
// slot store, its toolbar adding and removing slots, a click on a
// Subfolders box, the cells' components and edits, the search path in a
// text window, a slot's folder shown through the desktop's opener, and the
// window reopening where it was closed.
#include "zam_test_support.h"
#include "fake_opener.h"
#include "menubar_test_support.h"
#include "program_interface.h"
#include "search_test_support.h"
#include "text_windows.h"
#include "window_test_support.h"

#include "core/files/searchprefs_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/fileprefs/fileprefs_internal.h"
#include "jpatcherlib/tableview/component/DataTableComponent.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "jpatcherlib/tableview/tableview_internal.h"
#include "jpatcherlib/textwindow/jed_internal.h"
#include "zam/zam.h"
#include "zam/zam_fileprefs.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jwind.h"
#include "zam/zam_searchprefs.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
void *row(short slot) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(slot)); }

std::string slot_path(short slot) {
    t_symbol *s = nullptr;
    EXPECT_EQ(pathslot_getpath(slot, &s), 0);
    return s ? s->s_name : "";
}
std::string slot_label(short slot) {
    t_symbol *s = nullptr;
    EXPECT_EQ(pathslot_getname(slot, &s), 0);
    return s ? s->s_name : "";
}
short slot_flags(short slot) {
    short f = -1;
    EXPECT_EQ(pathslot_getflags(slot, &f), 0);
    return f;
}
// The stored form of a folder's name.
std::string stored(const std::string &sys) {
    char buf[PATH_CHAR_MAX];
    return path_nameconform(sys.c_str(), buf, 0, PATH_KIND_KEEP) == 0 ? buf : "";
}

// The search list is swapped for an empty one and the slots are forgotten
// while a test runs: what a test adds is all there is.
class SlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        zamsearchprefs::reset();
        saved_search = g_pathlist_search;
        g_pathlist_search = nullptr;
        for (const char *d : {"one", "two", "lib", "lib/sub", "other", "other/sub"}) tree.dir(d);
    }
    void TearDown() override {
        path_freelist(g_pathlist_search);
        g_pathlist_search = saved_search;
        zamsearchprefs::reset();
    }
    bool listed(const char *rel) { return path_inlist(g_pathlist_search, tree.id(rel)) != 0; }

    TempTree tree;
    t_pathlink *saved_search = nullptr;
};

// ---- The slots, without a window. ----

using PathSlots = SlotTest;

TEST_F(PathSlots, EachPartOfASlotIsReadAndWrittenWithTheOthersKept) {
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, 3, S(tree.sys("one").c_str()), 1, S("mine")), 0);
    EXPECT_EQ(slot_path(3), stored(tree.sys("one")));
    EXPECT_EQ(slot_label(3), "mine");
    EXPECT_EQ(slot_flags(3), 1);
    EXPECT_EQ(pathslot_setname(3, S("renamed")), 0);
    EXPECT_EQ(slot_label(3), "renamed");
    EXPECT_EQ(slot_path(3), stored(tree.sys("one")));
    EXPECT_EQ(slot_flags(3), 1);
    EXPECT_EQ(pathslot_setflags(3, 0), 0);
    EXPECT_EQ(slot_flags(3), 0);
    EXPECT_EQ(slot_label(3), "renamed");
    EXPECT_EQ(slot_path(3), stored(tree.sys("one")));
    // A slot past the store's end reads empty, not as its last slot.
    EXPECT_EQ(slot_path(40), "<none>");
    EXPECT_EQ(slot_label(40), "<none>");
    EXPECT_EQ(slot_flags(40), 0);
    t_symbol *s = nullptr;
    short f = 0;
    EXPECT_EQ(pathslot_getpath(0, &s), -1);
    EXPECT_EQ(pathslot_getflags(-1, &f), -1);
    EXPECT_EQ(pathslot_getname(3, nullptr), -1);
}

TEST_F(PathSlots, ANewFolderJoinsTheSearchPathWithTheSlotsFlagAndTheOldOneLeaves) {
    ASSERT_EQ(path_setprefstring(PATHPREF_SEARCH, 3, S("<none>"), 1, S("mine")), 0);
    ASSERT_EQ(pathslot_setpath(3, S(tree.sys("lib").c_str())), 0);
    EXPECT_EQ(slot_path(3), stored(tree.sys("lib")));
    EXPECT_TRUE(listed("lib"));
    EXPECT_TRUE(listed("lib/sub")) << "with subfolders: flag bit 0";
    // Another folder, without subfolders now.
    ASSERT_EQ(pathslot_setflags(3, 0), 0);
    ASSERT_EQ(pathslot_setpath(3, S(tree.sys("other").c_str())), 0);
    EXPECT_FALSE(listed("lib"));
    EXPECT_FALSE(listed("lib/sub"));
    EXPECT_TRUE(listed("other"));
    EXPECT_FALSE(listed("other/sub"));
    EXPECT_EQ(slot_label(3), "mine");
    // The same folder again changes nothing.
    ASSERT_EQ(pathslot_setpath(3, S(tree.sys("other").c_str())), 0);
    EXPECT_TRUE(listed("other"));
    // An empty name and "<none>" clear the folder.
    for (const char *clear : {"", "<none>"}) {
        ASSERT_EQ(pathslot_setpath(3, S(tree.sys("other").c_str())), 0);
        ASSERT_EQ(pathslot_setpath(3, S(clear)), 0) << clear;
        EXPECT_EQ(slot_path(3), "<none>") << clear;
        EXPECT_FALSE(listed("other")) << clear;
        EXPECT_EQ(slot_label(3), "mine") << clear;
    }
}

TEST_F(PathSlots, AFolderThatNamesNoFolderChangesNothingAndSaysSo) {
    ASSERT_EQ(pathslot_setpath(3, S(tree.sys("lib").c_str())), 0);
    const std::string missing = tree.sys("no/such/folder");
    PostCapture posts;
    EXPECT_EQ(pathslot_setpath(3, S(missing.c_str())), -1);
    EXPECT_TRUE(posts.has(("File Preferences: " + missing + ": no such folder").c_str(), 1)) << posts.dump();
    EXPECT_EQ(slot_path(3), stored(tree.sys("lib")));
    EXPECT_TRUE(listed("lib")) << "the old folder stays on the search path";
}

TEST_F(PathSlots, TheFirstTwoSlotsAreReadOnly) {
    const struct {
        short slot;
        short readonly;
    } cases[] = {{1, 1}, {2, 1}, {3, 0}, {4, 0}, {300, 0}};
    for (const auto &c : cases) EXPECT_EQ(pathslot_isreadonly(c.slot) != 0, c.readonly != 0) << c.slot;
}

TEST_F(PathSlots, TheWindowShowsTheSlotsUpToTheLastOneInUse) {
    EXPECT_EQ(zam_fileprefs::slot_count(), 1) << "none in use: one row";
    path_setprefstring(PATHPREF_SEARCH, 1, S(tree.sys("one").c_str()), 1, S("<none>"));
    EXPECT_EQ(zam_fileprefs::slot_count(), 1);
    path_setprefstring(PATHPREF_SEARCH, 3, S(tree.sys("lib").c_str()), 1, S("<none>"));
    EXPECT_EQ(zam_fileprefs::slot_count(), 3);
    // A label alone keeps a slot in use.
    path_setprefstring(PATHPREF_SEARCH, 5, S("<none>"), 0, S("later"));
    EXPECT_EQ(zam_fileprefs::slot_count(), 5);
    path_setprefstring(PATHPREF_SEARCH, 5, S("<none>"), 0, S("<none>"));
    EXPECT_EQ(zam_fileprefs::slot_count(), 3);
}

// ---- The window. ----

class FilePreferencesWindow : public SlotTest {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(menutest::load_program_interface());
        SlotTest::SetUp();
        // The plug-in that shows folders is found on the search path.
        char name[PATH_CHAR_MAX];
        short folder = 0;
        if (path_frompathname(ZAM_EXTERNALS_DIR, &folder, name) == 0) path_addsearchpath(folder, 0);
        path_setprefstring(PATHPREF_SEARCH, 1, S(tree.sys("one").c_str()), 1, S("first"));
        path_setprefstring(PATHPREF_SEARCH, 2, S(tree.sys("two").c_str()), 0, S("second"));
        path_setprefstring(PATHPREF_SEARCH, 3, S("<none>"), 1, S("mine"));
        ASSERT_EQ(pathslot_setpath(3, S(tree.sys("lib").c_str())), 0);
    }
    void TearDown() override {
        if (!gui) return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        for (t_object *ed : wintest::text_windows()) object_free(ed);
        filepreferences_shutdown();
        if (t_object *z = S("zam")->s_thing) object_attr_setobj(z, S("activewindow"), nullptr);
        wintest::settle();
        SlotTest::TearDown();
        gui.reset();
    }

    // Opens the window and waits until its table shows.
    void open() {
        filepreferences_show();
        ASSERT_NO_FATAL_FAILURE(wait_shown());
    }
    void wait_shown() {
        ASSERT_NE(zam_fileprefs::window(), nullptr);
        dv = zam_fileprefs::dataview();
        ASSERT_NE(dv, nullptr);
        ASSERT_TRUE(pump([&] {
            table = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(dv));
            return table && table->isShowing() && table->getPeer();
        }));
        wintest::settle(10);
        view = jpatcher_get_firstview(zam_fileprefs::window());
        ASSERT_NE(view, nullptr);
        wind = static_cast<t_object *>(object_method(view, S("getwind")));
        ASSERT_NE(wind, nullptr);
    }
    juce::DocumentWindow *toolkit_window() { return menubartest::document_window(wind); }
    // Runs the toolkit's messages and the program's queue (as the
    // application's tick does) until pred holds.
    static bool pump(const std::function<bool()> &pred) {
        return wintest::pump_until([&] {
            sched_dequeue();
            return pred();
        });
    }
    // Lets the toolkit's messages and the program's queue (where the
    // table's redraws wait) run.
    static void settle_queue() {
        for (int i = 0; i < 10; i++) {
            sched_dequeue();
            wintest::settle(1);
        }
    }
    int rows() { return table ? table->getNumRows() : -1; }
    std::string cell(const char *col, short slot) {
        char buf[512] = "";
        jdataview_getcelltext(dv, S(col), row(slot), buf, sizeof buf);
        return buf;
    }
    int column(const char *name) { return static_cast<int>(jdataview_colname2id(dv, S(name))); }
    int position(short slot) { return static_cast<int>(jdataview_row2id(dv, row(slot))); }
    // A click on a slot's number cell, which selects its row.
    void click_row(short slot) {
        DataTableListBox *list = table->getTable();
        const juce::Rectangle<int> r = list->getCellPosition(column("slot"), position(slot), true);
        wintest::click(*list, r.getCentre());
        ASSERT_TRUE(pump([&] { return zam_fileprefs::dataview() && list->isRowSelected(position(slot)); }));
        wintest::settle(2);
    }
    bool enabled(const char *command) { return object_commandenabled(zam_fileprefs::instance(), S(command)) != 0; }

    // The toolbar's button of an item, its place in the toolbar.
    zam_editor::PatcherToolbarButton *button(int item) {
        zam_editor::t_patcherview *x = zam_editor::view_of(view);
        auto *bar = x && x->frame ? x->frame->getToolbar() : nullptr;
        return bar ? bar->getButton(item) : nullptr;
    }
    // Clicks a toolbar button once the window's poll shows it enabled.
    void press(int item) {
        zam_editor::PatcherToolbarButton *b = button(item);
        ASSERT_NE(b, nullptr);
        object_method(view, S("activate"), reinterpret_cast<void *>(1));
        ASSERT_TRUE(pump([&] { return b->isEnabled(); })) << b->getButtonText();
        wintest::click_centre(*b);
        wintest::settle(4);
    }


    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jdataview *dv = nullptr;
    DataViewComponent *table = nullptr;
    t_object *view = nullptr, *wind = nullptr;
};

// Toolbar items: "addpath", "removepath", the separator, "listpaths",
// "revealinfinder".
constexpr int kAddPath = 1, kRemovePath = 2, kListPaths = 4, kShowFolder = 5;

TEST_F(FilePreferencesWindow, OpensFromTheFileMenuIsListedInTheWindowMenuAndReopensWhereItClosed) {
    auto bar = std::make_unique<wintest::BarWindow>();
    bar->setBounds(760, 600, 400, 200);
    ASSERT_TRUE(wintest::pump_until([&] { return bar->isShowing(); }));
    wintest::settle(10);
    ASSERT_NO_FATAL_FAILURE(menubartest::choose(*bar, "File", "File Preferences..."));
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    EXPECT_EQ(object_attr_getsym(wind, S("title")), S("File Preferences"));
    EXPECT_EQ(object_attr_getlong(zam_fileprefs::window(), S("locked")), 1);
    EXPECT_EQ(object_attr_getobj(view, S("owner")), zam_fileprefs::instance()) << "its commands go to its object";
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cell("slot", 2), "2");
    EXPECT_EQ(cell("name", 1), "first");
    EXPECT_EQ(cell("path", 3), stored(tree.sys("lib")));
    // Its own menu bar's Window menu lists it.
    juce::DocumentWindow *tw = toolkit_window();
    ASSERT_NE(tw, nullptr);
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), wind);
    const std::vector<std::string> windows = menubartest::menu_texts(*tw, "Window", "File Preferences");
    EXPECT_NE(std::find(windows.begin(), windows.end(), "File Preferences"), windows.end());

    // Closed from its File menu at another place: it goes (once the
    // program's queue has run), and the next one opens there.
    tw->setBounds(150, 140, 620, 400);
    wintest::settle(10);
    ASSERT_NO_FATAL_FAILURE(menubartest::choose(*tw, "File", "Close"));
    ASSERT_TRUE(pump([&] { return zam_fileprefs::window() == nullptr; }));
    const double *r = zam_fileprefs::next_rect();
    const std::vector<double> where(r, r + 4);
    EXPECT_NE(where, (std::vector<double>{200, 100, 585, 380})) << "the closed window's place is kept";
    // The global object's message opens it again.
    typedmess(S("zam")->s_thing, S("filepreferences"), 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(wait_shown());
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(view, S("rect"), &ac, &av), ZAM_ERR_NONE);
    ASSERT_GE(ac, 4);
    std::vector<double> now;
    for (int i = 0; i < 4; i++) now.push_back(atom_getfloat(av + i));
    sysmem_freeptr(av);
    EXPECT_EQ(now, where);
    // Shown again while open: the same window.
    t_object *same = zam_fileprefs::window();
    filepreferences_show();
    EXPECT_EQ(zam_fileprefs::window(), same);
}

TEST_F(FilePreferencesWindow, TheToolbarAddsAndRemovesSlots) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(rows(), 3);
    ASSERT_NE(button(kAddPath), nullptr);
    EXPECT_EQ(button(kAddPath)->getButtonText(), "Add Path");
    EXPECT_FALSE(enabled("removepath")) << "nothing selected";
    EXPECT_FALSE(enabled("revealinfinder"));
    // Add Path: slot 4, empty, with subfolders, named by its number.
    ASSERT_NO_FATAL_FAILURE(press(kAddPath));
    ASSERT_TRUE(pump([&] { return rows() == 4; }));
    EXPECT_EQ(slot_label(4), "userpath_4");
    EXPECT_EQ(slot_path(4), "<none>");
    EXPECT_EQ(slot_flags(4), 1);
    EXPECT_EQ(cell("name", 4), "userpath_4");
    EXPECT_EQ(cell("path", 4), "<none>");
    // A read-only slot cannot be removed.
    ASSERT_NO_FATAL_FAILURE(click_row(2));
    EXPECT_FALSE(enabled("removepath"));
    EXPECT_TRUE(enabled("revealinfinder"));
    // Removing a middle slot keeps its row, empty, with its label; its
    // folder leaves the search path.
    ASSERT_NO_FATAL_FAILURE(click_row(3));
    EXPECT_TRUE(enabled("removepath"));
    ASSERT_NO_FATAL_FAILURE(press(kRemovePath));
    ASSERT_TRUE(pump([&] { return slot_path(3) == "<none>"; }));
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(slot_label(3), "mine");
    EXPECT_EQ(slot_flags(3), 1);
    EXPECT_EQ(cell("path", 3), "<none>");
    EXPECT_FALSE(listed("lib"));
    // Removing the last slot takes its row and every empty one before it.
    ASSERT_NO_FATAL_FAILURE(click_row(4));
    ASSERT_NO_FATAL_FAILURE(press(kRemovePath));
    ASSERT_TRUE(pump([&] { return rows() == 3; }));
    EXPECT_EQ(slot_label(4), "<none>");
    EXPECT_EQ(slot_flags(4), 0);
    // Slot 3 still has its label, so it stays in use.
    EXPECT_EQ(zam_fileprefs::slot_count(), 3);
}

TEST_F(FilePreferencesWindow, RowsFollowTheSlotStore) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(rows(), 3);
    // A slot stored elsewhere (the global object's message) shows at once.
    t_atom av[2];
    atom_setlong(av, 6);
    atom_setsym(av + 1, S(tree.sys("other").c_str()));
    typedmess(S("zam")->s_thing, S("setsearchpath"), 2, av);
    ASSERT_TRUE(pump([&] { return rows() == 6; }));
    EXPECT_EQ(cell("path", 6), stored(tree.sys("other")));
    EXPECT_EQ(cell("path", 5), "<none>");
    // When the slot count drops by more than one, every surplus row goes.
    path_setprefstring(PATHPREF_SEARCH, 6, S("<none>"), 0, S("<none>"));
    ASSERT_TRUE(pump([&] { return rows() == 3; }));
    // A changed slot is drawn again.
    pathslot_setname(3, S("changed"));
    EXPECT_EQ(cell("name", 3), "changed");
    settle_queue();
    juce::Image img = wintest::snapshot_as_shown(*table, "fileprefs_rows");
    EXPECT_GT(wintest::pixels_unlike(img, img.getBounds(), juce::Colours::white), 50) << "the rows are painted";
}

TEST_F(FilePreferencesWindow, AClickOnASubfoldersBoxSwitchesTheSlotsFlagReadOnlySlotsToo) {
    ASSERT_NO_FATAL_FAILURE(open());
    for (short slot : {short(3), short(1)}) {
        const short was = slot_flags(slot);
        CheckBoxCustomComponent *box = nullptr;
        ASSERT_TRUE(pump([&] {
            return (box = dynamic_cast<CheckBoxCustomComponent *>(
                        table->getCellComponent(position(slot), column("recursive")))) != nullptr;
        })) << slot;
        EXPECT_EQ(box->button().getToggleState(), (was & 1) != 0) << slot;
        wintest::click_centre(box->button());
        ASSERT_TRUE(pump([&] { return slot_flags(slot) != was; })) << slot;
        EXPECT_EQ(slot_flags(slot), was & 1 ? 0 : 1) << slot;
        EXPECT_EQ(slot_path(slot), slot == 3 ? stored(tree.sys("lib")) : stored(tree.sys("one")));
    }
    EXPECT_EQ(slot_flags(2), 0) << "only the clicked rows";
}

TEST_F(FilePreferencesWindow, CellsOfferTheirEditorsAndTypedValuesReachTheSlots) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The components: plain text for the read-only slots' name and folder,
    // editable text (the folder's with a folder chooser) for the others, a
    // check box for every slot's subfolders flag.
    const struct {
        const char *col;
        short slot;
        t_atom_long kind, options;
    } kinds[] = {{"name", 1, 0, 0},      {"path", 2, 0, 0},      {"name", 3, 2, 1},
                 {"path", 3, 2, 25},     {"recursive", 1, 1, 0}, {"recursive", 3, 1, 0}};
    for (const auto &k : kinds) {
        t_atom_long kind = -1, options = -1;
        jdataview_getcellcomponent(dv, S(k.col), row(k.slot), &kind, &options);
        EXPECT_EQ(kind, k.kind) << k.col << " " << k.slot;
        EXPECT_EQ(options, k.options) << k.col << " " << k.slot;
    }
    t_atom_long count = 0;
    t_atom_long *types = nullptr;
    char folders = 0;
    jdataview_getcellfiletypes(dv, S("path"), row(3), &count, &types, &folders);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], static_cast<t_atom_long>(ZAM_FOURCC('f', 'o', 'l', 'd')));
    EXPECT_EQ(folders, 1);
    sysmem_freeptr(types);
    t_atom v;
    jdataview_getcellvalue(dv, S("slot"), row(2), &count, &v);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(atom_getlong(&v), 2);

    auto type_into = [&](const char *col, short slot, const std::string &text) {
        t_atom a;
        atom_setsym(&a, S(text.c_str()));
        jdataview_setcellvalue(dv, S(col), row(slot), 1, &a);
        wintest::settle(2);
    };
    // A folder typed into slot 3: the old one leaves the search path, the
    // new one joins it with slot 3's subfolders flag.
    ASSERT_EQ(pathslot_setflags(3, 0), 0);
    type_into("path", 3, tree.sys("other"));
    EXPECT_EQ(cell("path", 3), stored(tree.sys("other")));
    EXPECT_FALSE(listed("lib"));
    EXPECT_TRUE(listed("other"));
    EXPECT_FALSE(listed("other/sub"));
    // One that names no folder changes nothing.
    {
        PostCapture posts;
        type_into("path", 3, tree.sys("missing"));
        EXPECT_TRUE(posts.contains("no such folder")) << posts.dump();
    }
    EXPECT_EQ(cell("path", 3), stored(tree.sys("other")));
    EXPECT_TRUE(listed("other"));
    type_into("name", 3, "renamed");
    EXPECT_EQ(slot_label(3), "renamed");
    // The read-only slots' name and folder stay.
    type_into("name", 1, "changed");
    type_into("path", 2, tree.sys("lib"));
    EXPECT_EQ(slot_label(1), "first");
    EXPECT_EQ(slot_path(2), stored(tree.sys("two")));
    EXPECT_FALSE(listed("lib"));
}

TEST_F(FilePreferencesWindow, ListPathsShowsTheSearchPathInATextWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(wintest::text_windows().empty());
    ASSERT_NO_FATAL_FAILURE(press(kListPaths));
    ASSERT_TRUE(pump([&] { return wintest::text_windows().size() == 1; }));
    t_object *ed = wintest::text_windows().front();
    EXPECT_EQ(object_attr_getsym(ed, S("title")), S("Path List"));
    zam_jed::JedFrameComponent *frame = zam_jed::jed_frame(ed);
    ASSERT_NE(frame, nullptr);
    const std::string text = frame->getJedTextEditor()->getText().toStdString();
    // One folder a line: the slot's folder and its subfolder among them.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), tree.absolute("lib")), lines.end()) << text;
    EXPECT_NE(std::find(lines.begin(), lines.end(), tree.absolute("lib/sub")), lines.end()) << text;
}

TEST_F(FilePreferencesWindow, ShowFolderHandsTheSlotsFolderToTheDesktopsOpener) {
    FakeOpener opener;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(click_row(3));
    ASSERT_NO_FATAL_FAILURE(press(kShowFolder));
    const std::vector<std::string> args = opener.wait_call();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], tree.sys("lib")) << "the slot's folder itself";
}

} // namespace
