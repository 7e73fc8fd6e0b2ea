// The search entry box "searchentry" from its plug-in bundle: the creation
// attributes the documentation window gives it, the "searchtext" told to
// attached clients on Return (and on every change with
// "output_on_keypress"), "repetitious", texts of any length, "set" and
// "bang", its field drawn with the empty text; and, on a real window, a
// click that opens the editor, typed keys and Return.
#include "external_box_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"

#include <dlfcn.h>

#include <string>
#include <vector>

using extbox::S;

namespace {

// What attached clients heard: each "searchtext" text.
std::vector<std::string> g_told;

struct Client {
    t_object ob;
};
void *client_notify(Client *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == gensym("searchtext")) g_told.push_back(data ? static_cast<const char *>(data) : "<null>");
    return nullptr;
}
t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("searchentry_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(client_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The documentation window's search entry, as it makes it.
const char *kDocEntry = "@zamclass searchentry @emptytext \"Search Documentation\" @patching_rect 1. 1. 398. 22. "
                        "@fontname Arial @fontsize 11.6 @output_on_keypress 0 @repetitious 1";

using KeyFilterFn = void *(*)(t_object *, t_object *, t_atom_long *, t_atom_long *, t_atom_long *);
using TextFn = void *(*)(t_object *, const char *);

std::string field_text(t_object *b) {
    t_object *tf = jbox_get_textfield(b);
    const char *t = tf ? static_cast<const char *>(object_method(tf, gensym("getptr"))) : nullptr;
    return t ? t : "<none>";
}

class SearchEntry : public extbox::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        g_told.clear();
    }
    void TearDown() override {
        if (client) {
            if (b) object_detach_byptr(client, b);
            object_free(client);
        }
        ViewFixture::TearDown();
    }
    void make(const std::string &text) {
        b = newobject_sprintf(p, "%s", text.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(object_classname(b), S("searchentry"));
        client = static_cast<t_object *>(object_alloc(client_class()));
        ASSERT_EQ(object_attach_byptr_register(client, b, S("box")), 0);
    }
    // A change of the text as the editor reports it.
    void edit(const char *text) {
        method m = zgetfn(b, S("settext"));
        ASSERT_NE(m, nullptr);
        reinterpret_cast<TextFn>(m)(b, text);
    }
    // A key through the box's filter, as the editor passes each key; the
    // modifiers as the filter leaves them.
    t_atom_long key(t_atom_long code, t_atom_long mods, t_atom_long ch) {
        method m = zgetfn(b, S("keyfilter"));
        EXPECT_NE(m, nullptr);
        if (!m) return -1;
        EXPECT_NE(reinterpret_cast<KeyFilterFn>(m)(b, v, &code, &mods, &ch), nullptr) << "no key is swallowed";
        return mods;
    }
    void ret(t_atom_long mods = 0) { key(13, mods, 0); }

    t_object *b = nullptr;
    t_object *client = nullptr;
};

TEST_F(SearchEntry, TheClassComesFromItsBundleWithTheWindowsAttributes) {
    ASSERT_NO_FATAL_FAILURE(make(kDocEntry));
    Dl_info info{};
    t_class *c = class_findbyname(S("box"), S("searchentry"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(dladdr(reinterpret_cast<void *>(c->c_freefun), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("searchentry.zxo/Contents/MacOS/searchentry"), std::string::npos);

    EXPECT_EQ(object_attr_getsym(b, S("emptytext")), S("Search Documentation"));
    EXPECT_EQ(textfield_get_emptytext(jbox_get_textfield(b)), S("Search Documentation"));
    EXPECT_EQ(object_attr_getlong(b, S("output_on_keypress")), 0);
    EXPECT_EQ(object_attr_getlong(b, S("repetitious")), 1);
    EXPECT_EQ(jbox_get_fontname(b), S("Arial"));
    EXPECT_NEAR(jbox_get_fontsize(b), 11.6, 1e-4);
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    EXPECT_DOUBLE_EQ(r.width, 398);
    EXPECT_DOUBLE_EQ(r.height, 22);
    // A click in a locked patcher edits; Return is not a character of it.
    t_object *tf = jbox_get_textfield(b);
    EXPECT_EQ(textfield_get_editonclick(tf), 1);
    EXPECT_EQ(textfield_get_wantsreturn(tf), 0);
    EXPECT_EQ(textfield_get_wordwrap(tf), 0);
    EXPECT_EQ(field_text(b), "");
}

TEST_F(SearchEntry, ReturnTellsTheTextAndTypingAloneDoesNot) {
    ASSERT_NO_FATAL_FAILURE(make(kDocEntry));
    edit("s");
    edit("si");
    edit("sine");
    EXPECT_TRUE(g_told.empty());
    EXPECT_EQ(field_text(b), "sine");
    // Other keys pass unchanged and tell nothing.
    EXPECT_EQ(key('a', 0, 'a'), 0);
    EXPECT_EQ(key('a', 1, 'A'), 1);
    EXPECT_TRUE(g_told.empty());
    ret();
    EXPECT_EQ(g_told, (std::vector<std::string>{"sine"}));
    // Shift-Return searches too, and inserts no line.
    EXPECT_EQ(key(13, 1, 0), 0);
    EXPECT_EQ(g_told, (std::vector<std::string>{"sine", "sine"}));
    // Return with Command held is not a search.
    key(13, 2, 0);
    EXPECT_EQ(g_told.size(), 2u);
}

TEST_F(SearchEntry, RepeatingAndOutputOnEachKeyFollowTheirAttributes) {
    struct Case {
        const char *attrs;
        std::vector<const char *> edits; // "\n" stands for Return
        std::vector<std::string> told;
    } cases[] = {
        {"@repetitious 1", {"a", "\n", "\n"}, {"a", "a"}},
        {"@repetitious 0", {"a", "\n", "\n", "ab", "\n", "a", "\n"}, {"a", "ab", "a"}},
        {"@output_on_keypress 1", {"s", "si", "\n"}, {"s", "si", "si"}},
        {"@output_on_keypress 1 @repetitious 0", {"s", "si", "\n", "s"}, {"s", "si", "s"}},
    };
    for (const Case &c : cases) {
        g_told.clear();
        ASSERT_NO_FATAL_FAILURE(make(std::string("@zamclass searchentry @patching_rect 1. 1. 300. 22. ") + c.attrs));
        for (const char *e : c.edits)
            if (std::string(e) == "\n") ret();
            else edit(e);
        EXPECT_EQ(g_told, c.told) << c.attrs;
        object_detach_byptr(client, b);
        object_free(client);
        client = nullptr;
        jpatcher_deleteobj(p, b);
        b = nullptr;
    }
}

TEST_F(SearchEntry, ALongTextIsToldWhole) {
    ASSERT_NO_FATAL_FAILURE(make(kDocEntry));
    std::string text;
    for (int i = 0; i < 900; i++) text += "wörd ";
    edit(text.c_str());
    ret();
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_EQ(g_told[0], text);
    // A shorter one afterwards is not mixed with the longer one's rest.
    edit("short");
    ret();
    EXPECT_EQ(g_told.back(), "short");
}

TEST_F(SearchEntry, SetFillsTheFieldSilentlyAndBangSearchesForIt) {
    ASSERT_NO_FATAL_FAILURE(make(kDocEntry));
    extbox::send(b, "set", {"line", "object"});
    EXPECT_EQ(field_text(b), "line object");
    EXPECT_TRUE(g_told.empty());
    extbox::send(b, "bang");
    EXPECT_EQ(g_told, (std::vector<std::string>{"line object"}));
    extbox::send(b, "set");
    EXPECT_EQ(field_text(b), "");
}

TEST_F(SearchEntry, TheFieldIsWhiteWithTheEmptyTextInGreyUntilTextIsSet) {
    ASSERT_NO_FATAL_FAILURE(make("@zamclass searchentry @emptytext \"Search Documentation\" "
                                 "@patching_rect 20. 20. 300. 24. @fontname Arial @fontsize 14."));
    settle();
    juce::Image img = canvas();
    ASSERT_TRUE(img.isValid());
    const juce::Colour white = juce::Colours::white;
    // Inside the field, away from the text: white; its border grey.
    EXPECT_LT(extbox::distance(img.getPixelAt(300, 32), white), 16);
    int border = 0;
    for (int y = 17; y < 25; y++)
        if (extbox::distance(img.getPixelAt(170, y), white) > 40) border++;
    EXPECT_GT(border, 0);
    // The empty text: grey pixels, none black.
    int grey = 0, black = 0;
    for (int y = 22; y < 42; y++)
        for (int x = 22; x < 200; x++) {
            const juce::Colour c = img.getPixelAt(x, y);
            if (c.getBrightness() < 0.15f) black++;
            else if (extbox::distance(c, white) > 60) grey++;
        }
    EXPECT_GT(grey, 20);
    EXPECT_EQ(black, 0);
    // A set text in the text colour (black) replaces it.
    extbox::send(b, "set", {"mmmm"});
    settle();
    img = canvas();
    black = 0;
    for (int y = 22; y < 42; y++)
        for (int x = 22; x < 200; x++)
            if (img.getPixelAt(x, y).getBrightness() < 0.2f) black++;
    EXPECT_GT(black, 10);
}

// ---- On a real window. ----

const char *kWindowPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 420.0, 200.0 ], \"locked\" : 1, "
    "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"searchentry\", \"id\" : \"obj-1\", "
    "\"emptytext\" : \"Search Documentation\", \"output_on_keypress\" : 0, \"repetitious\" : 1, "
    "\"fontname\" : \"Arial\", \"fontsize\" : 11.6, \"patching_rect\" : [ 1.0, 1.0, 400.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

class SearchEntryWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        extbox::use_externals();
        g_told.clear();
        ASSERT_NO_FATAL_FAILURE(open(kWindowPatcher));
        client = static_cast<t_object *>(object_alloc(client_class()));
        ASSERT_EQ(object_attach_byptr_register(client, box("obj-1"), S("box")), 0);
    }
    void TearDown() override {
        if (client) {
            if (p) object_detach_byptr(client, box("obj-1"));
            object_free(client);
        }
        close();
    }
    zam_editor::TextfieldTextEditor *editor() {
        zam_editor::BoxComponent *bc = comp("obj-1");
        zam_editor::TextfieldComponent *tc = bc ? bc->getTextfieldComponent() : nullptr;
        return tc ? tc->getTextEditor() : nullptr;
    }
    void press(const juce::KeyPress &k) {
        if (auto *ed = editor()) ed->keyPressed(k);
        wintest::settle(2);
    }
    void type(const char *s) {
        for (const char *c = s; *c; ++c) press(juce::KeyPress(*c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(*c)));
    }
    t_object *client = nullptr;
};

TEST_F(SearchEntryWindow, AClickOpensTheEditorAndReturnSearchesForTheTypedText) {
    zam_editor::BoxComponent *bc = comp("obj-1");
    ASSERT_NE(bc, nullptr);
    wintest::snapshot_as_shown(*bc, "searchentry_empty");
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    ASSERT_TRUE(xt.take_focus(*top)) << "the window takes the keyboard focus";
    wintest::click(*bc, {60, 11});
    ASSERT_TRUE(wintest::pump_until([&] { return editor() != nullptr; })) << "a click in the locked patcher edits";
    type("line object");
    EXPECT_EQ(field_text(box("obj-1")), "line object");
    EXPECT_TRUE(g_told.empty());
    press(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys(), 0));
    ASSERT_TRUE(wintest::pump_until([&] { return !g_told.empty(); }));
    EXPECT_EQ(g_told, (std::vector<std::string>{"line object"}));
    wintest::settle(4);
    EXPECT_EQ(field_text(box("obj-1")), "line object") << "the text stays for the next search";
    wintest::snapshot_as_shown(*bc, "searchentry_text");

    // Return again (the field keeps the focus, or gets it back by a click):
    // the same text is searched again.
    if (!editor()) wintest::click(*bc, {60, 11});
    ASSERT_TRUE(wintest::pump_until([&] { return editor() != nullptr; }));
    press(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys(), 0));
    ASSERT_TRUE(wintest::pump_until([&] { return g_told.size() == 2; }));
    EXPECT_EQ(g_told[1], "line object");
}

} // namespace
