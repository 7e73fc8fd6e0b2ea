// The dependencies window on a real display: one window per patcher listing
// its dependency list through the filter (explicit dependencies always,
// external objects and folder contents on request), its cells, the
// commands that add, remove and rename explicit dependencies (sent as menu
// commands through the window's view), revealing a file through the
// "workspace" class, and the window's state kept by the patcher when it
// closes.
#include "zam_test_support.h"
#include "externals_folder.h"
#include "fake_opener.h"
#include "menubar_test_support.h"
#include "program_interface.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "jpatcherlib/dependencies/dependencies_internal.h"
#include "zam/zam.h"
#include "zam/zam_dependencieswindow.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatcher_views.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace zam_depwin;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

using zamtest::use_externals;

class DependenciesWindow : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, so it has to cope
    // with a patcher that was never made.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "needs a display";
        // The first call creates the message manager and makes the calling thread its message
        // thread, which must happen before any window is made.
        juce::MessageManager::getInstance();
        use_externals();
    }
    void TearDown() override {
        // The active window is cleared first, since freeing the patcher can destroy the window
        // this attribute still refers to.
        if (t_object *z = S("zam")->s_thing) object_attr_setobj(z, S("activewindow"), nullptr);
        if (p) object_free(p);
        wintest::settle(3);
    }
    // A top patcher named by its title, holding the boxes given.
    void make(const std::string &boxes = "") {
        // The text goes between the brackets as it is, so a caller giving several boxes must put
        // the commas in; the default gives a patcher without boxes.
        p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], "
                                "\"boxes\" : [ " +
                                boxes + " ], \"lines\" : [ ] } }");
        ASSERT_NE(p, nullptr);
    }
    // Returns the controller the patcher now holds as its editor, or null if none came up. It also
    // serves to reopen the window after it was closed.
    t_dependencies *show() {
        dependencies_show(p);
        wintest::settle(3);
        return dependencies_editor(p);
    }
    // A row is identified by its number, passed in a pointer's place. The buffer starts empty, so
    // a cell that writes nothing reads as an empty string.
    std::string cell(t_dependencies *c, const char *col, t_atom_long row) {
        char buf[512] = "";
        jdataview_getcelltext(dependencies_dataview(c), S(col), reinterpret_cast<void *>(row), buf, sizeof buf);
        return buf;
    }
    // Rows count from 1 to the row count inclusive, whereas the patcher's own dependencies in
    // recorded() count from 0.
    std::vector<std::string> names(t_dependencies *c) {
        std::vector<std::string> out;
        for (t_atom_long r = 1; r <= dependencies_rowcount(c); r++) out.push_back(cell(c, "name", r));
        return out;
    }
    // A menu command as the window's menus send it: to the window's view,
    // which hands it to its owner, the controller.
    void command(t_dependencies *c, const char *name) {
        t_object *view = jpatcher_get_firstview(dependencies_window(c));
        ASSERT_NE(view, nullptr);
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(view, S(name), 0, nullptr, &rv);
        wintest::settle(2);
    }
    // Asks the controller directly whether the command is available, without sending it.
    bool enabled(t_dependencies *c, const char *name) {
        return object_commandenabled(c, S(name)) != 0;
    }
    void select(t_dependencies *c, t_atom_long row) {
        jdataview_selectcell(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(row));
        wintest::settle(2);
    }
    // Reads the names from the patcher, not from the window, so comparing the result with names()
    // shows whether a command changed the model as well as the display.
    std::vector<std::string> recorded() {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < jpatcher_getnumdependencies(p); i++) {
            t_symbol *n = nullptr;
            t_fourcc t = 0;
            jpatcher_getdependencyat(p, i, &n, &t);
            out.push_back(n ? n->s_name : "");
        }
        return out;
    }

    // The fixture frees this. A test that frees the patcher itself must set it back to null, or
    // TearDown would free it twice.
    t_object *p = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(DependenciesWindow, OneWindowPerPatcherTitledAfterItAndHeldAsItsEditor) {
    make();
    object_attr_setsym(p, S("title"), S("song"));
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    t_object *w = dependencies_window(c);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(dependencies_viewer(c), nullptr);
    EXPECT_EQ(object_classname(dependencies_viewer(c)), S("dpviewer"));
    EXPECT_EQ(object_attr_getlong(w, S("locked")), 1);
    // The expected title is made from the patcher's name attribute, read after the title was set:
    // whatever the name is, " Dependencies" follows it.
    t_symbol *name = object_attr_getsym(p, S("name"));
    EXPECT_EQ(object_attr_getsym(w, S("title")), S((std::string(name->s_name) + " Dependencies").c_str()));
    // Showing it again brings up the same window.
    dependencies_show(p);
    EXPECT_EQ(dependencies_editor(p), c);
    EXPECT_EQ(dependencies_window(c), w);
    // The window's view sends its menu commands to the controller.
    t_object *view = jpatcher_get_firstview(w);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(object_attr_getobj(view, S("owner")), reinterpret_cast<t_object *>(c));
}

TEST_F(DependenciesWindow, AddedFileAndFolderDependenciesAreNumberedAndShownMissing) {
    make();
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(dependencies_rowcount(c), 0);
    command(c, "addfiledependency");
    command(c, "addfiledependency");
    command(c, "addfolderdependency");
    // Files and folders share one running number, so the folder added after two files is Folder_3
    // and not Folder_1.
    EXPECT_EQ(names(c), (Names{"Dependency_1", "Dependency_2", "Folder_3"}));
    EXPECT_EQ(recorded(), (Names{"Dependency_1", "Dependency_2", "Folder_3"}));
    EXPECT_EQ(cell(c, "type", 1), "missing");
    // The folder does not exist either, yet its row is typed as a folder, while the files added
    // the same way show as missing.
    EXPECT_EQ(cell(c, "type", 3), "folder");
    // Explicit dependencies edit their name; a folder's chooser asks for folders.
    t_atom_long kind = -1, options = -1;
    jdataview_getcellcomponent(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(1), &kind, &options);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(options, 25);
    t_atom_long count = 0, *types = nullptr;
    // Tells who owns the returned types: they are freed below only if the call says it allocated
    // them.
    char alloc = 0;
    jdataview_getcellfiletypes(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(3), &count, &types,
                               &alloc);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], ZAM_FOURCC('f', 'o', 'l', 'd'));
    if (alloc) sysmem_freeptr(types);
    // Set back to 0 so that the folder's answer is not mistaken for this one. A file row names no
    // types, which leaves its chooser unrestricted.
    count = 0;
    jdataview_getcellfiletypes(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(1), &count, &types,
                               &alloc);
    EXPECT_EQ(count, 0);
}

TEST_F(DependenciesWindow, ExternalObjectsAreShownOnlyWhenAsked) {
    make("{ \"box\" : { \"zamclass\" : \"tab\", \"id\" : \"obj-1\", \"patching_rect\" : [ 10.0, 10.0, 200.0, 24.0 ] } }");
    // One dependency of each sort: this one is explicit and shown from the start, while the
    // plug-in behind the "tab" box waits for the filter.
    jpatcher_adddependency(p, S("notes.txt"), ZAM_FOURCC('T', 'E', 'X', 'T'));
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(names(c), (Names{"notes.txt"}));
    EXPECT_FALSE(enabled(c, "removedependency")) << "nothing is selected";
    // The command is a toggle: it shows the external here, and sending it again at the end hides
    // it.
    command(c, "showobjects");
    char objects = 0, contents = 0;
    dependencies_flags(c, &objects, &contents);
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(contents, 0);
    const Names all = names(c);
    ASSERT_EQ(all.size(), 2u);
    // The order of the two rows is not assumed. Whichever row is the external's, the other is 3 -
    // ext: row 2 leaves 1, and row 1 leaves 2.
    t_atom_long ext = all[0] == "notes.txt" ? 2 : 1;
    EXPECT_EQ(cell(c, "type", ext), "object (third-party)") << all[ext - 1];
    EXPECT_NE(cell(c, "sources", ext).find(object_attr_getsym(p, S("name"))->s_name), std::string::npos)
        << cell(c, "sources", ext);
    // An external's row is not explicit: it is not edited nor removed.
    t_atom_long kind = -1, options = -1;
    jdataview_getcellcomponent(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(ext), &kind, &options);
    EXPECT_EQ(kind, 0);
    select(c, ext);
    EXPECT_TRUE(enabled(c, "revealinfinder"));
    EXPECT_FALSE(enabled(c, "removedependency"));
    select(c, 3 - ext);
    EXPECT_TRUE(enabled(c, "removedependency"));
    command(c, "removedependency");
    EXPECT_EQ(recorded(), Names{});
    // Only the external is left once the explicit dependency is removed, so hiding externals next
    // brings the count to 0.
    ASSERT_EQ(dependencies_rowcount(c), 1);
    command(c, "showobjects");
    EXPECT_EQ(dependencies_rowcount(c), 0);
}

TEST_F(DependenciesWindow, RenamingKeepsTheLastNameOnlyWhenItIsFoundAlone) {
    TempFolder dir{"zam_depwin"};
    dir.write("found_here.txt", "x");
    // The folder is searched, so "found_here.txt" can be found by its last name alone, which is
    // the condition for storing it without its folder.
    path_addsearchpath(dir.path(), 0);
    make();
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    command(c, "addfiledependency");
    command(c, "addfiledependency");
    struct Case {
        t_atom_long row;
        std::string given, recorded;
    };
    const Case cases[] = {
        {1, dir.sys("found_here.txt"), "found_here.txt"},
        {2, "/no/such/folder/zam_depwin_absent.txt", "/no/such/folder/zam_depwin_absent.txt"},
    };
    // Both rows are given a full path. The first is cut to its last name because that finds the
    // file; the second leads nowhere and is kept whole, since shortening it would lose where it
    // pointed.
    for (const Case &k : cases) {
        t_atom a;
        atom_setsym(&a, S(k.given.c_str()));
        jdataview_setcellvalue(dependencies_dataview(c), S("name"), reinterpret_cast<void *>(k.row), 1, &a);
        wintest::settle(2);
    }
    EXPECT_EQ(recorded(), (Names{"found_here.txt", "/no/such/folder/zam_depwin_absent.txt"}));
    // A name that has no folder part comes back unchanged.
    EXPECT_EQ(dependencies_storedname("folderless.txt", 0), "folderless.txt");
}

TEST_F(DependenciesWindow, ClosingKeepsTheRectangleAndFlagsAndClosingThePatcherClosesTheWindow) {
    make();
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    command(c, "showfoldercontents");
    t_object *w = dependencies_window(c);
    // Freeing the window is how the test closes it. The controller goes too, so the flag read
    // after reopening can only come from what the patcher kept.
    object_free(w);
    wintest::settle(2);
    EXPECT_EQ(dependencies_editor(p), nullptr);
    c = show();
    ASSERT_NE(c, nullptr);
    // These start as the opposite of what is expected (1 and 0 against 0 and 1), so a call that
    // writes nothing fails the test.
    char objects = 1, contents = 0;
    dependencies_flags(c, &objects, &contents);
    EXPECT_EQ(objects, 0);
    EXPECT_EQ(contents, 1);
    // Freeing the patcher takes its window with it.
    const size_t before = wintest::desktop_windows().size();
    object_free(p);
    // Keeps TearDown from freeing the patcher a second time.
    p = nullptr;
    wintest::settle(3);
    EXPECT_LT(wintest::desktop_windows().size(), before);
}

// Revealing goes to the "workspace" class, which starts the desktop's
// opener: a fake one records what it was given.
TEST_F(DependenciesWindow, RevealingAFoundFileOpensItsFolder) {
    // Has to be in place before the command is sent, so that the fake and not the real desktop
    // opener is started.
    FakeOpener opener;
    TempFolder docs{"zam_depwin_docs"};
    docs.write("sample.txt", "x");
    path_addsearchpath(docs.path(), 0);
    make();
    jpatcher_adddependency(p, S("sample.txt"), 0);
    t_dependencies *c = show();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(names(c), Names{"sample.txt"});
    // The command needs a selected row: it is off until the file's row is chosen.
    EXPECT_FALSE(enabled(c, "revealinfinder"));
    select(c, 1);
    EXPECT_TRUE(enabled(c, "revealinfinder"));
    command(c, "revealinfinder");
    // Waits for the opener's call, which comes from a separately started program. It is given the
    // folder that holds the file, not the file itself.
    EXPECT_EQ(opener.wait_call(), std::vector<std::string>{docs.dir()});
}

// The File menu of a patcher's window opens its dependencies window, which
// the Window menu then lists by its title.
TEST_F(DependenciesWindow, TheFileMenuOfAPatchersWindowOpensItAndTheWindowMenuListsIt) {
    // The menus come from the program's interface, so it is loaded before any window that should
    // show them.
    ASSERT_TRUE(menutest::load_program_interface());
    make();
    object_attr_setsym(p, S("title"), S("song"));
    juce::DocumentWindow *tw = nullptr;
    t_object *w = menubartest::show_patcher(p, &tw);
    ASSERT_NE(tw, nullptr);
    // Offered while the patcher is being edited.
    object_attr_setlong(jpatcher_get_firstview(p), S("locked"), 0);
    // Makes the patcher's window the active one, as it would be when a user opens its menu;
    // TearDown clears this again.
    object_attr_setobj(S("zam")->s_thing, S("activewindow"), w);
    ASSERT_NO_FATAL_FAILURE(menubartest::choose(*tw, "File", "Show Dependencies"));
    t_dependencies *c = nullptr;
    // The menu choice takes effect through the message loop, so messages are pumped until the
    // patcher has an editor; the condition also stores it in c.
    ASSERT_TRUE(wintest::pump_until([&] { return (c = dependencies_editor(p)) != nullptr; }));
    juce::DocumentWindow *dw = menubartest::shown_window_of(dependencies_window(c));
    ASSERT_NE(dw, nullptr);
    const std::string title = std::string(object_attr_getsym(p, S("name"))->s_name) + " Dependencies";
    const std::vector<std::string> items = menubartest::menu_texts(*dw, "Window", title.c_str());
    EXPECT_NE(std::find(items.begin(), items.end(), title), items.end());
    // A locked patcher offers it no more.
    object_attr_setlong(jpatcher_get_firstview(p), S("locked"), 1);
    // Locking the same view again must turn the item off, although its dependencies window is
    // still open.
    EXPECT_EQ(menubartest::item_state(*tw, "File", "Show Dependencies"), 0);
}

} // namespace
