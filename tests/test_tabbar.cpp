// The tab bar box "tab", loaded from its plug-in bundle on first use: the
// creation attributes its callers pass, the selecting messages ("int",
// "symbol", "set", "prev", "next") with the "attr_modified" notification
// of every "activetab" change and what leaves the outlets, "numtabs" and
// "activetabname", "tab_bgcolor", clicks and hovering, and its drawing
// probed pixel by pixel.
#include "external_box_support.h"
#include "message_recorder.h"

#include <dlfcn.h>

#include <string>
#include <vector>

using extbox::S;
using extbox::send;

namespace {

// What an attached client hears: the names of the modified attributes.
std::vector<std::string> g_changes;

struct Client {
    t_object ob;
};
void *client_notify(Client *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == gensym("attr_modified") && data) {
        auto *name = static_cast<t_symbol *>(object_method(data, gensym("getname")));
        g_changes.push_back(name ? name->s_name : "?");
    }
    return nullptr;
}
t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("tabbar_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(client_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The object palette's tab bar, as it makes it.
const char *kPaletteTabs =
    "@zamclass tab @patching_rect 10. 20. 360. 24. @fontsize 11.6 @fontname Arial @fontface bold "
    "@tabs All Recent Basic UI @mode 1 @round 18 @textcolor 1 1 1 1 @tabcolor .28 .28 .28 .49 "
    "@htextcolor 1 .71 .26 1 @htabcolor .28 .28 .28 .86 @clicktextcolor 1 1 1 1 @clicktabcolor .28 .28 .28 .6 "
    "@hovertextcolor .78 .78 .78 1 @hovertabcolor .28 .28 .28 .4 @spacing_x 8";

class TabBar : public extbox::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        recorder::g_log.clear();
        g_changes.clear();
    }
    void TearDown() override {
        if (client) {
            if (b) object_detach_byptr(client, b);
            object_free(client);
        }
        for (auto *r : recs) freeobject(&r->ob);
        ViewFixture::TearDown();
    }
    // A tab box from the attribute text, attached to a client and with a
    // recorder on each outlet (1 the index, 2 the name).
    void make(const std::string &text) {
        b = newobject_sprintf(p, "%s", text.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(b), S("tab"));
        client = static_cast<t_object *>(object_alloc(client_class()));
        ASSERT_EQ(object_attach_byptr_register(client, b, S("box")), 0);
        for (int i = 0; i < 2; i++) {
            recorder::Rec *r = recorder::make(recorder::recording_class("tabbar_rec"), i + 1);
            ASSERT_EQ(outlet_add(jbox_getoutlet(b, i), r), 0);
            recs.push_back(r);
        }
    }
    t_atom_long active() { return object_attr_getlong(b, S("activetab")); }
    std::string activeName() {
        t_atom_long n = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(b, S("activetabname"), &n, &av);
        std::string s = n > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av)->s_name : "<none>";
        if (av) sysmem_freeptr(av);
        return s;
    }
    juce::Colour at(const juce::Image &img, int x, int y) { return img.getPixelAt(x, y); }

    t_object *b = nullptr;
    t_object *client = nullptr;
    std::vector<recorder::Rec *> recs;
};

TEST_F(TabBar, TheClassComesFromItsBundleAndTakesThePalettesCreationAttributes) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    t_class *c = class_findbyname(S("box"), S("tab"));
    ASSERT_NE(c, nullptr);
    // The class lives in the bundle's library, not in the kernel.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(c->c_freefun), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("tab.zxo/Contents/MacOS/tab"), std::string::npos) << info.dli_fname;

    EXPECT_EQ(object_attr_getlong(b, S("numtabs")), 4);
    EXPECT_EQ(active(), -1);
    EXPECT_EQ(activeName(), "");
    EXPECT_EQ(object_attr_getlong(b, S("mode")), 1);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(b, S("round")), 18);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(b, S("spacing_x")), 8);
    EXPECT_EQ(jbox_get_fontname(b), S("Arial"));
    EXPECT_NEAR(jbox_get_fontsize(b), 11.6, 1e-4);
    EXPECT_EQ(jbox_get_fontface(b), 1);
    double c4[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(b, S("htextcolor"), 4, c4), 4);
    EXPECT_NEAR(c4[1], .71, 1e-6);
    ASSERT_EQ(object_attr_getdouble_array(b, S("tabcolor"), 4, c4), 4);
    EXPECT_NEAR(c4[3], .49, 1e-6);
    t_symbol *names[8] = {};
    ASSERT_EQ(object_attr_getsym_array(b, S("tabs"), 8, names), 4);
    EXPECT_EQ(names[0], S("All"));
    EXPECT_EQ(names[3], S("UI"));
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.width, 360);
    EXPECT_EQ(r.height, 24);
}

// The inspector's attribute text: tab characters between groups, the
// annotation attributes and the inspector mode.
TEST_F(TabBar, TheInspectorsCreationTextMakesABox) {
    ASSERT_NO_FATAL_FAILURE(make(
        "@zamclass tab @patching_rect 0. 0. 300. 20. @fontsize 11.6 @fontname \"DejaVu Sans\" @fontface bold "
        "@tabs All Appearance Behavior Color @mode 1\t\t@round 18 @textcolor .45 .45 .45 1. @tabcolor .8 .8 .8 1. "
        "@htextcolor 0. 0. 0. 1. @htabcolor .6 .6 .6 1.\t\t@clicktabcolor 1. 1. 1. 1. @clicktabcolor .65 .67 .75 1. "
        "@hovertextcolor .22 .22 .22 1. @hovertabcolor .65 .67 .75 1. @valign 2 @inspectormode 1\t\t"
        "@annotation_name \"Category Selector\" @annotation \"Click the All tab to view all settings\" "));
    EXPECT_EQ(object_attr_getlong(b, S("numtabs")), 4);
    EXPECT_EQ(object_attr_getlong(b, S("valign")), 2);
    EXPECT_EQ(object_attr_getlong(b, S("inspectormode")), 1);
    EXPECT_EQ(object_attr_getsym(b, S("annotation_name")), S("Category Selector"));
    EXPECT_EQ(jbox_get_fontname(b), S("DejaVu Sans"));
    double c4[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(b, S("clicktabcolor"), 4, c4), 4);
    EXPECT_NEAR(c4[2], .75, 1e-6) << "the later of two values holds";
    // The look changes the font name.
    object_attr_setsym(b, S("fontname"), S("DejaVu Serif"));
    EXPECT_EQ(jbox_get_fontname(b), S("DejaVu Serif"));
}

// Every selecting message changes "activetab", which each attached client
// hears; all but "set" send the index and name out of the box.
TEST_F(TabBar, SelectingMessagesNotifyEveryChangeAndAllButSetSendItOut) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    struct Case {
        const char *msg;
        std::vector<std::string> args;
        t_atom_long active;
        const char *name;
        bool sent;
    } cases[] = {
        {"int", {"2"}, 2, "Basic", true},
        {"symbol", {"UI"}, 3, "UI", true},
        {"set", {"1"}, 1, "Recent", false},
        {"prev", {}, 0, "All", true},
        {"prev", {}, 0, "All", true}, // the first tab stays
        {"next", {}, 1, "Recent", true},
        {"int", {"-1"}, -1, "", false},
        {"next", {}, 0, "All", true},  // from none: the first
        {"int", {"-1"}, -1, "", false},
        {"prev", {}, 3, "UI", true},   // from none: the last
        {"next", {}, 3, "UI", true},   // the last tab stays
        {"set", {"0"}, 0, "All", false},
    };
    for (const Case &c : cases) {
        g_changes.clear();
        recorder::g_log.clear();
        send(b, c.msg, c.args);
        const std::string what = std::string(c.msg) + (c.args.empty() ? "" : " " + c.args[0]);
        EXPECT_EQ(active(), c.active) << what;
        EXPECT_EQ(activeName(), c.name) << what;
        EXPECT_EQ(g_changes, std::vector<std::string>{"activetab"}) << what;
        if (c.sent)
            EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"2:symbol " + std::string(c.name),
                                                                 "1:int " + std::to_string(c.active)}))
                << what;
        else
            EXPECT_TRUE(recorder::g_log.empty()) << what;
    }
}

TEST_F(TabBar, SettingTheAttributesSelectsAndIsNotifiedToo) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    object_attr_setlong(b, S("activetab"), 2);
    EXPECT_EQ(activeName(), "Basic");
    object_attr_setsym(b, S("activetabname"), S("Recent"));
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(g_changes, (std::vector<std::string>{"activetab", "activetab", "activetabname"}));
    EXPECT_TRUE(recorder::g_log.empty());
    // Out of range: held to the tabs there are.
    object_attr_setlong(b, S("activetab"), 40);
    EXPECT_EQ(active(), 3);
    object_attr_setlong(b, S("activetab"), -7);
    EXPECT_EQ(active(), -1);
}

// Fewer tabs than the selected index: the selection moves to the new last
// tab, and the clients hear it.
TEST_F(TabBar, NewTabsKeepTheSelectionInside) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    send(b, "int", {"3"});
    g_changes.clear();
    send(b, "tabs", {"One", "Two"});
    EXPECT_EQ(object_attr_getlong(b, S("numtabs")), 2);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(activeName(), "Two");
    EXPECT_NE(std::find(g_changes.begin(), g_changes.end(), "activetab"), g_changes.end());
    // Numbers name their tabs with their text.
    send(b, "tabs", {"1", "2.5", "x"});
    send(b, "int", {"1"});
    EXPECT_EQ(activeName(), "2.5");
    send(b, "symbol", {"x"});
    EXPECT_EQ(active(), 2);
}

TEST_F(TabBar, WrongSelectionsAreRefusedWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    send(b, "int", {"1"});
    g_changes.clear();
    recorder::g_log.clear();
    PostCapture posts;
    send(b, "int", {"4"});
    send(b, "int", {"-2"});
    send(b, "symbol", {"Nothing"});
    send(b, "tab_bgcolor", {"1", "0.5"});
    send(b, "tab_bgcolor", {"300", "1.", "0.", "0.", "1."});
    EXPECT_EQ(active(), 1);
    EXPECT_TRUE(g_changes.empty());
    EXPECT_TRUE(recorder::g_log.empty());
    EXPECT_TRUE(posts.has("tab: no tab 4", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("tab: no tab -2", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("tab: no tab named Nothing", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("tab_bgcolor: needs a tab index and four colour values", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("tab_bgcolor: no tab 300", 1)) << posts.dump();
}

// ---- Drawing. ----

// Equal widths (mode 0): four tabs of 100 pixels in a 400-wide box.  The
// selected tab in its colour, the others in "tabcolor" or the colour that
// "tab_bgcolor" gave them; the names in their text colours.
TEST_F(TabBar, TheSelectedTabAndColouredTabsAreDrawnInTheirColours) {
    ASSERT_NO_FATAL_FAILURE(make("@zamclass tab @patching_rect 0. 0. 400. 40. @tabs a b c d @mode 0 "
                                 "@tabcolor 1. 1. 1. 1. @htabcolor 0. 0. 1. 1. @textcolor 0. 0. 0. 1. "
                                 "@htextcolor 1. 1. 0. 1. @fontname \"DejaVu Sans\" @fontsize 24."));
    send(b, "int", {"1"});
    send(b, "tab_bgcolor", {"2", "1.", "0.", "0.", "1."});
    settle();
    const juce::Image img = canvas();
    ASSERT_TRUE(img.isValid());
    using extbox::distance;
    using extbox::rgb;
    // Near each tab's left edge, clear of its name.
    EXPECT_LT(distance(at(img, 10, 20), rgb(1, 1, 1)), 8);
    EXPECT_LT(distance(at(img, 110, 20), rgb(0, 0, 1)), 8);
    EXPECT_LT(distance(at(img, 210, 20), rgb(1, 0, 0)), 8);
    EXPECT_LT(distance(at(img, 310, 20), rgb(1, 1, 1)), 8);
    EXPECT_LT(distance(at(img, 200, 60), background()), 8) << "nothing below the box";
    // The names: some dark pixels in the plain tab's middle, some yellow in
    // the selected one's.
    int dark = 0, yellow = 0;
    for (int y = 8; y < 32; y++)
        for (int x = 35; x < 65; x++) {
            if (distance(at(img, x, y), rgb(0, 0, 0)) < 60) dark++;
            if (distance(at(img, x + 100, y), rgb(1, 1, 0)) < 60) yellow++;
        }
    EXPECT_GT(dark, 10);
    EXPECT_GT(yellow, 10);
}

// Fitted widths (mode 1): a longer name gets a wider tab, beginning where
// the one before it ends.
TEST_F(TabBar, FittedTabsAreAsWideAsTheirNames) {
    ASSERT_NO_FATAL_FAILURE(make("@zamclass tab @patching_rect 0. 0. 400. 30. @tabs i WWWWWW @mode 1 "
                                 "@spacing_x 10 @tabcolor 1. 1. 1. 1. @htabcolor 0. 0. 1. 1. "
                                 "@fontname \"DejaVu Sans\" @fontsize 14."));
    send(b, "int", {"1"});
    settle();
    const juce::Image img = canvas();
    ASSERT_TRUE(img.isValid());
    // The blue tab: from its first column to its last on the top row.
    int first = -1, last = -1;
    for (int x = 0; x < 400; x++)
        if (extbox::distance(at(img, x, 2), extbox::rgb(0, 0, 1)) < 8) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_GT(first, 15) << "after the narrow first tab";
    EXPECT_LT(first, 40);
    EXPECT_GT(last - first, 3 * first) << "the long name's tab is much wider";
    EXPECT_LT(extbox::distance(at(img, last + 5, 15), background()), 8)
        << "nothing after the last tab";
}

// ---- The mouse. ----

TEST_F(TabBar, AClickReleasedOnTheSameTabSelectsIt) {
    ASSERT_NO_FATAL_FAILURE(make("@zamclass tab @patching_rect 0. 0. 400. 40. @tabs a b c d @mode 0 "
                                 "@tabcolor 1. 1. 1. 1. @clicktabcolor 1. 0. 0. 1. @hovertabcolor 0. 1. 0. 1."));
    extbox::mouse(b, "mousedown", v, 150, 20);
    settle();
    juce::Image img = canvas();
    EXPECT_LT(extbox::distance(at(img, 105, 5), extbox::rgb(1, 0, 0)), 8) << "the pressed tab";
    EXPECT_TRUE(g_changes.empty()) << "nothing is selected before the release";
    extbox::mouse(b, "mouseup", v, 160, 30);
    EXPECT_EQ(active(), 1);
    EXPECT_EQ(g_changes, std::vector<std::string>{"activetab"});
    EXPECT_EQ(recorder::g_log, (std::vector<std::string>{"2:symbol b", "1:int 1"}));

    // Released over another tab, or outside the box: nothing.
    g_changes.clear();
    extbox::mouse(b, "mousedown", v, 250, 20);
    extbox::mouse(b, "mouseup", v, 350, 20);
    extbox::mouse(b, "mousedown", v, 250, 20);
    extbox::mouse(b, "mouseup", v, 250, 60);
    EXPECT_EQ(active(), 1);
    EXPECT_TRUE(g_changes.empty());

    // Hovering colours the tab under the mouse until the mouse leaves.
    extbox::mouse(b, "mousemove", v, 350, 20);
    settle();
    img = canvas();
    EXPECT_LT(extbox::distance(at(img, 305, 5), extbox::rgb(0, 1, 0)), 8);
    extbox::mouse(b, "mouseleave", v, 500, 20);
    settle();
    img = canvas();
    EXPECT_LT(extbox::distance(at(img, 305, 5), extbox::rgb(1, 1, 1)), 8);
}

// The box saves what it was made with.
TEST_F(TabBar, TheSavedBoxKeepsTheTabsAndColours) {
    ASSERT_NO_FATAL_FAILURE(make(kPaletteTabs));
    t_dictionary *d = dictionary_new();
    ASSERT_EQ(jbox_appendtodictionary(b, reinterpret_cast<t_object *>(d)), 0);
    t_dictionary *box = d;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(box, S("tabs"), &n, &av), 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(atom_getsym(av + 1), S("Recent"));
    ASSERT_EQ(dictionary_getatoms(box, S("hovertabcolor"), &n, &av), 0);
    ASSERT_EQ(n, 4);
    EXPECT_NEAR(atom_getfloat(av + 3), .4, 1e-6);
    EXPECT_EQ(dictionary_getatoms(box, S("numtabs"), &n, &av) == 0, false) << "read-only: not saved";
    object_free(d);
}

} // namespace
