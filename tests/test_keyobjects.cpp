// The "key" and "keyup" objects: every object hears every key through the
// process-wide outlets, right to left; repeats and absent values are not
// sent; freeing one leaves the others joined; their assistance.  Under a
// display (KeyWindow.*): keys typed with XTEST into a real patcher window
// reach a "key" box and their releases a "keyup" box.
#include "zam_test_support.h"
#include "message_recorder.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "core/objects/creation_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"

#include <string>
#include <vector>

namespace {

t_messlist *s_rec_class = nullptr;

// Four recorders, numbered 10 * tag + outlet, joined to the object's outlets.
struct Listening {
    t_object *obj = nullptr;
    recorder::Rec *rec[ZAM_KEYOUT_COUNT] = {};
    Listening(t_object *o, int tag) : obj(o) {
        if (!s_rec_class) {
            c_setup(nullptr, gensym("keytest_rec"), 0, nullptr);
            c_new(gensym("keytest_rec"), nullptr, sizeof(recorder::Rec), 0, 0);
            recorder::add_methods(recorder::kInt);
            c_install(&s_rec_class);
        }
        for (int i = 0; i < ZAM_KEYOUT_COUNT; i++) {
            rec[i] = recorder::make(s_rec_class, 10 * tag + i);
            outlet_add(outlet_nth(o, i), rec[i]);
        }
    }
    ~Listening() {
        for (recorder::Rec *r : rec) freeobject(&r->ob);
    }
};

std::vector<std::string> &log() { return recorder::g_log; }

} // namespace

// Both objects hear each press, right to left: portable code, modifiers
// (the classic mask), key code, character; a repeat sends nothing, a key
// without a character or key code leaves them out; freeing one object
// leaves the other joined.
TEST(KeyObjects, EveryObjectHearsEveryKeyRightToLeft) {
    auto *a = static_cast<t_object *>(key_new());
    auto *b = static_cast<t_object *>(key_new());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(object_classname(a), gensym("key"));
    EXPECT_EQ(outlet_count(a), ZAM_KEYOUT_COUNT);
    struct Case {
        t_atom_long ch, code, mods, portable;
        std::vector<std::string> one; // what the first object's recorders get
    };
    const Case cases[] = {
        {97, 65, 0, 97, {"13:int 97", "12:int 0", "11:int 65", "10:int 97"}},
        {65, 65, ZAM_KEYMOD_SHIFT | ZAM_KEYMOD_COMMAND, 97, {"13:int 97", "12:int 768", "11:int 65", "10:int 65"}},
        {0, 0x10000001, 0, -9, {"13:int -9", "12:int 0", "11:int 268435457"}},
        {13, -1, 0, -4, {"13:int -4", "12:int 0", "10:int 13"}},
        {97, 65, ZAM_KEYMOD_REPEAT, 97, {}},
    };
    {
        Listening la(a, 1), lb(b, 2);
        for (const Case &c : cases) {
            log().clear();
            zam_unicodekeydown(c.ch, c.code, c.mods, c.portable);
            std::vector<std::string> first, second;
            for (const std::string &e : log()) (e[0] == '1' ? first : second).push_back(e);
            EXPECT_EQ(first, c.one) << c.ch << " " << c.code;
            EXPECT_EQ(second.size(), c.one.size()) << c.ch << " " << c.code;
        }
        object_free(b);
        log().clear();
        zam_unicodekeydown(98, 66, 0, 98);
        EXPECT_EQ(log(), (std::vector<std::string>{"13:int 98", "12:int 0", "11:int 66", "10:int 98"}));
        // A press is no release.
        log().clear();
        zam_unicodekeyup(98, 66, 0, 98);
        EXPECT_TRUE(log().empty());
    }
    object_free(a);
}

// Releases reach the keyup objects only; their assistance names releases.
TEST(KeyObjects, ReleasesReachKeyupObjectsAndAssistanceNamesThem) {
    auto *k = static_cast<t_object *>(key_new());
    auto *u = static_cast<t_object *>(keyup_new());
    ASSERT_TRUE(k && u);
    {
        Listening lk(k, 1), lu(u, 2);
        log().clear();
        zam_unicodekeyup(120, 88, 0, 120);
        EXPECT_EQ(log(), (std::vector<std::string>{"23:int 120", "22:int 0", "21:int 88", "20:int 120"}));
    }
    struct Case {
        t_object *o;
        t_atom_long outlet;
        const char *text;
    };
    const Case cases[] = {
        {k, 0, "ASCII Code of Key Pressed"},
        {k, 3, "Platform-Independent Keyboard Code of Key Pressed"},
        {u, 1, "Platform-Specific Keyboard Code of Key Released"},
        {u, 2, "Modifier Keys of Key Released"},
    };
    for (const Case &c : cases) {
        char text[512] = "";
        object_method(c.o, gensym("assist"), nullptr, reinterpret_cast<void *>(static_cast<t_ptr_int>(2)),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(c.outlet)), text);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_NE(zgetfn(k, gensym("(keyboard)")), nullptr);
    object_free(k);
    object_free(u);
}

// ---- On a display. ----

namespace {

class KeyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr;
};

const char *kKeys =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 300.0, 200.0 ], \"locked\" : 1, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"key\", "
    "\"patching_rect\" : [ 20.0, 20.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"keyup\", "
    "\"patching_rect\" : [ 20.0, 80.0, 60.0, 22.0 ] } } ] } }";

} // namespace

// A letter typed into the window reaches the key box as it is pressed and
// the keyup box as it is released; the Return key sends its fixed codes.
TEST_F(KeyWindow, KeysTypedIntoAPatcherWindowReachTheKeyObjects) {
    p = treetest::load_text(kKeys);
    ASSERT_NE(p, nullptr);
    t_object *key = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1")));
    t_object *keyup = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
    ASSERT_TRUE(key && keyup);
    EXPECT_EQ(object_classname(key), gensym("key"));
    Listening lk(key, 1), lu(keyup, 2);

    t_object *v = jpatcher_vis_imp(p, 1);
    ASSERT_NE(v, nullptr);
    zam_editor::t_patcherview *x = zam_editor::view_of(v);
    ASSERT_TRUE(x && x->component);
    ASSERT_TRUE(wintest::pump_until([&] { return x->component->isShowing(); }));
    wintest::settle(10);
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    juce::Component *win = x->component->getTopLevelComponent();
    xt.focus(*win);
    ASSERT_TRUE(wintest::pump_until([&] { return x->component->hasKeyboardFocus(true); }));

    // A key the display drops on its way to a window under a loaded machine
    // (no report at all, seen about once in a few hundred runs) is typed
    // again, once; a key that arrives in part is waited for, then judged.
    // The first wait is long: a key that comes late (seen after more than
    // three seconds under sanitized parallel runs) must not be typed twice.
    // A key typed again may still be followed by the first one, late: the
    // log then holds the key's reports twice.
    auto type = [&](unsigned long keysym, size_t reports) {
        log().clear();
        for (int attempt = 0; attempt < 2; attempt++) {
            xt.focus(*win);
            xt.key(keysym);
            if (wintest::pump_until([&] { return log().size() >= reports; }, 12000)) return;
            // A key whose first reports came may still have the rest on the
            // way (its release, on a machine loaded by sanitized runs).
            if (!log().empty()) {
                wintest::pump_until([&] { return log().size() >= reports; }, 10000);
                return;
            }
        }
    };
    type('q', 8);
    ASSERT_GE(log().size(), 8u);
    wintest::settle(5);
    const std::vector<std::string> want = {"13:int 113", "12:int 0", "11:int 113", "10:int 113",
                                           "23:int 113", "22:int 0", "21:int 113", "20:int 113"};
    std::vector<std::string> twice = want;
    twice.insert(twice.end(), want.begin(), want.end());
    if (log().size() == twice.size()) EXPECT_EQ(log(), twice);
    else EXPECT_EQ(log(), want);

    type(0xff0d, 2); // Return
    wintest::settle(5);
    ASSERT_GE(log().size(), 2u);
    EXPECT_EQ(log()[0], "13:int -4");
}
