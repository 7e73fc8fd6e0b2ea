// The About box and the application's names.  Without a display: the
// patcher the "sysabout" object builds (locked, not editable, titled with
// a space, centred 570 x 486, the version comment and the picture box with
// its attributes), forgetting the patcher when it is freed, the answer to
// "updatecommand", the Info.plist strings the version and the names come
// from, and "__#appname#__".  On a display (xvfb-run with a 1440 x 900
// screen): the window at (435, 207) without zoom, minimise or resize
// controls, showing the picture and the version line (kept as the
// snapshot about_window.png in ZAM_TEST_PNG_DIR), the same window on a
// second "about", and a new patcher after the window was closed.
#include "external_box_support.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "core/files/sysinfo_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_sysabout.h"

#include <string>

using extbox::S;

namespace {

// The picture box's plug-in and the project's "interfaces" folder, which
// holds the picture, on the search path.
void use_picture() {
    extbox::use_externals();
    static bool done = false;
    if (done) return;
    done = true;
    char name[PATH_CHAR_MAX];
    short folder = 0;
    if (path_frompathname(ZAM_TEST_INTERFACES, &folder, name) == 0) path_addsearchpath(folder, 0);
}

// The text in a box's text field.
std::string text_of(t_object *box) {
    t_object *tf = jbox_get_textfield(box);
    char *text = nullptr;
    t_ptr_uint capacity = 0;
    if (tf) object_method(tf, S("gettextptr"), &text, &capacity);
    return text ? text : "";
}

std::vector<t_object *> boxes_of(t_object *p) {
    std::vector<t_object *> v;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) v.push_back(b);
    return v;
}

class About : public ::testing::Test {
protected:
    void SetUp() override { use_picture(); }
    void TearDown() override {
        // The About object and its patcher go, so that every test starts
        // without one.
        if (made) object_free(made);
        made = nullptr;
    }
    t_object *made = nullptr;
};

TEST_F(About, ThePatcherIsALockedCentredWindowWithTheVersionAndThePicture) {
    made = sysabout_new();
    ASSERT_NE(made, nullptr);
    t_object *p = sysabout_getpatcher();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_attr_getlong(p, S("locked")), 1);
    EXPECT_EQ(object_attr_getlong(p, S("noedit")), 1);
    EXPECT_EQ(object_attr_getlong(p, S("presentation")), 0);
    EXPECT_EQ(object_attr_getsym(p, S("title")), S(" "));
    EXPECT_EQ(object_attr_getsym(p, S("toolbarid")), S(""));
    EXPECT_EQ(jpatcher_get_dirty(p), 0) << "closing asks nothing";
    // Centred on the work area of the first display (none here: all 0).
    t_rect screen{};
    jmonitor_getdisplayrect(1, 0, &screen);
    double r[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(p, S("defrect"), 4, r), 4);
    EXPECT_DOUBLE_EQ(r[0], screen.x + screen.width / 2 - 285);
    EXPECT_DOUBLE_EQ(r[1], screen.y + screen.height / 2 - 243);
    EXPECT_DOUBLE_EQ(r[2], 570);
    EXPECT_DOUBLE_EQ(r[3], 486);

    // The version comment and the picture over the whole window.
    const std::vector<t_object *> boxes = boxes_of(p);
    ASSERT_EQ(boxes.size(), 2u);
    t_object *comment = object_classname(boxes[0]) == S("comment") ? boxes[0] : boxes[1];
    t_object *pic = comment == boxes[0] ? boxes[1] : boxes[0];
    ASSERT_EQ(object_classname(comment), S("comment"));
    EXPECT_EQ(text_of(comment), "Version " ZAM_PROGRAM_VERSION);
    t_rect cr{};
    jbox_get_patching_rect(comment, &cr);
    EXPECT_EQ(cr.x, 5);
    EXPECT_EQ(cr.y, 5);
    EXPECT_EQ(jbox_get_fontname(comment), S("Arial"));
    EXPECT_NEAR(jbox_get_fontsize(comment), 11.6, 1e-4);
    EXPECT_EQ(object_classname(pic), S("fpic"));
    t_rect pr{};
    jbox_get_patching_rect(pic, &pr);
    EXPECT_EQ(pr.x, 0);
    EXPECT_EQ(pr.y, 0);
    EXPECT_EQ(pr.width, 570);
    EXPECT_EQ(pr.height, 486);
    EXPECT_EQ(object_attr_getsym(pic, S("pic")), S("zam5about.png"));
    EXPECT_EQ(object_attr_getlong(pic, S("autofit")), 1);
}

TEST_F(About, AFreedPatcherIsForgottenAndBuiltAgain) {
    made = sysabout_new();
    ASSERT_NE(made, nullptr);
    t_object *p = sysabout_getpatcher();
    ASSERT_NE(p, nullptr);
    object_free(p);
    EXPECT_EQ(sysabout_getpatcher(), nullptr);
    t_object *again = sysabout_makepatcher(made);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sysabout_getpatcher(), again);
    EXPECT_EQ(boxes_of(again).size(), 2u);
    // Freeing the object frees its patcher (the sanitizers see the rest).
    object_free(made);
    made = nullptr;
    EXPECT_EQ(sysabout_getpatcher(), nullptr);
}

// The window asks the object about its commands: the flag is set and the
// answer is the command's own enabler's (no commands: disabled).
TEST_F(About, UpdatecommandSetsTheFlagAndAnswersTheEnabler) {
    made = sysabout_new();
    ASSERT_NE(made, nullptr);
    t_atom_long flag = 0;
    void *r = object_method(made, S("updatecommand"), S("copy"), &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), static_cast<t_ptr_int>(object_commandenabled(made, S("copy"))));
}

// Strings of a bundle's Info.plist, and what a damaged file gives.
TEST(AboutNames, InfoPlistStringsAreReadByKey) {
    TempFolder dir("zam_about");
    ASSERT_EQ(::system(("mkdir -p '" + dir.sys("App.app/Contents") + "'").c_str()), 0);
    dir.write("App.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?>\n<plist><dict>\n"
              "<key>CFBundleShortVersionString</key>\n  <string>5.1.9</string>\n"
              "<key>CFBundleExecutable</key><string>Zamulk</string>\n"
              "<key>CFBundleVersion</key><integer>3</integer>\n"
              "<key>Unclosed</key><string>abc\n"
              "</dict></plist>\n");
    const std::string bundle = dir.sys("App.app");
    struct Case {
        const char *key;
        bool found;
        const char *value;
    } cases[] = {
        {"CFBundleShortVersionString", true, "5.1.9"},
        {"CFBundleExecutable", true, "Zamulk"},
        {"CFBundleVersion", false, ""}, // not a string
        {"Unclosed", false, ""},
        {"CFBundleName", false, ""},
    };
    for (const Case &c : cases) {
        std::string v;
        EXPECT_EQ(zam_sysinfo::bundle_infostring(bundle.c_str(), c.key, &v), c.found) << c.key;
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.key;
        }
    }
    std::string v;
    EXPECT_FALSE(zam_sysinfo::bundle_infostring(dir.sys("Nothing.app").c_str(), "CFBundleExecutable", &v));
    // A long value is cut to 255 bytes.
    dir.write("App.app/Contents/Info.plist",
              "<key>CFBundleExecutable</key><string>" + std::string(400, 'x') + "</string>");
    ASSERT_TRUE(zam_sysinfo::bundle_infostring(bundle.c_str(), "CFBundleExecutable", &v));
    EXPECT_EQ(v.size(), 255u);
}

// This test program lies in no bundle: its name is "Zam/Ulk", and plug-ins
// find it through "__#appname#__".
TEST(AboutNames, TheApplicationNameIsPublishedForPlugins) {
    EXPECT_STREQ(g_zam_appname, "Zam/Ulk");
    t_symbol *s = sysinfo_getappname();
    EXPECT_EQ(s, S("__#appname#__"));
    EXPECT_EQ(reinterpret_cast<const char *>(s->s_thing), g_zam_appname);
    char version[256];
    sysabout_getversion(version);
    EXPECT_STREQ(version, "Version " ZAM_PROGRAM_VERSION);
}

// ---- On a display. ----

class AboutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        use_picture();
    }
    void TearDown() override {
        if (t_object *p = sysabout_getpatcher()) object_free(p);
        wintest::settle();
        gui.reset();
    }
    // The view of the About patcher, once its window shows.
    zam_editor::t_patcherview *shown() {
        t_object *p = sysabout_getpatcher();
        if (!p) return nullptr;
        t_object *v = jpatcher_get_firstview(p);
        if (!v) return nullptr;
        zam_editor::t_patcherview *x = zam_editor::view_of(v);
        if (!wintest::pump_until([&] { return x->component->isShowing() && x->component->getPeer(); })) return nullptr;
        wintest::settle(10);
        return x;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(AboutWindow, TheWindowShowsThePictureAndTheVersionAndCannotBeResized) {
    t_object *x = sysabout_show();
    ASSERT_NE(x, nullptr);
    zam_editor::t_patcherview *view = shown();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(object_attr_getobj(jpatcher_get_firstview(sysabout_getpatcher()), S("owner")), x);
    t_object *w = view->window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_attr_getchar(w, S("hasgrow")), 0);
    EXPECT_EQ(object_attr_getchar(w, S("haszoom")), 0);
    EXPECT_EQ(object_attr_getchar(w, S("hasminimize")), 0);
    auto *top = dynamic_cast<juce::ResizableWindow *>(view->component->getTopLevelComponent());
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->isResizable());
    EXPECT_EQ(top->getName(), " ");
    // A 1440 x 900 screen without panels: centred at (435, 207).
    t_rect r{};
    object_method(w, S("getrect"), &r);
    EXPECT_EQ(juce::Rectangle<int>(int(r.x), int(r.y), int(r.width), int(r.height)),
              juce::Rectangle<int>(435, 207, 570, 486));

    const juce::Image img = wintest::snapshot_as_shown(*view->frame, "about_window");
    ASSERT_TRUE(img.isValid());
    ASSERT_GE(img.getWidth(), 570);
    // The picture: the dark field, a block of the first letter, an amber
    // patch cord.
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(285, 250), juce::Colour(0x1a, 0x20, 0x2e)), 24);
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(45, 115), juce::Colour(236, 236, 240)), 24);
    int amber = 0;
    for (int y = 326; y < 362; y++)
        for (int x2 = 60; x2 < 250; x2++)
            if (wintest::colour_distance(img.getPixelAt(x2, y), juce::Colour(255, 176, 64)) < 40) amber++;
    EXPECT_GT(amber, 50);
    // The version line in the clear band at the top: light text on the
    // window's background.
    const juce::Colour bg = img.getPixelAt(560, 12);
    EXPECT_GT(wintest::pixels_unlike(img, {5, 5, 120, 16}, bg, 40), 20);
    EXPECT_EQ(wintest::pixels_unlike(img, {300, 3, 250, 16}, bg, 8), 0) << "nothing else in the band";

    // "about" again: the same patcher in the same window.
    t_object *p = sysabout_getpatcher();
    EXPECT_EQ(sysabout_show(), x);
    EXPECT_EQ(sysabout_getpatcher(), p);
    EXPECT_EQ(shown(), view);
}

TEST_F(AboutWindow, ClosingTheWindowFreesThePatcherAndTheNextShowBuildsANewOne) {
    t_object *x = sysabout_show();
    ASSERT_NE(x, nullptr);
    zam_editor::t_patcherview *view = shown();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(jwind_close(view->window), 0);
    // The view frees its patcher from the low-priority queue.
    EXPECT_TRUE(wintest::pump_until([] {
        zam_tick();
        return sysabout_getpatcher() == nullptr;
    }));
    EXPECT_EQ(sysabout_show(), x) << "the object stays";
    ASSERT_NE(sysabout_getpatcher(), nullptr);
    EXPECT_NE(shown(), nullptr);
}

} // namespace
