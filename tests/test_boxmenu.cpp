// The context menu of a box in a locked patcher, on a real window (run
// under xvfb-run): a right click on the box opens the styled pop-up menu
// next to the box with the items the box's class offers, drawn in the font
// and colours of the menu's model; the item clicked (through XTEST) goes
// back to the class, and a dismissed menu does nothing.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "param_life_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_prefs.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_chosen; // what the class's menu method was given

void *menubox_items(t_object *, t_atom_long *count, t_symbol **items) {
    if (*count == 0) {
        const char *mine[] = {"Open", "---", "Reset"};
        for (int i = 0; i < 3; i++) items[i] = gensym(mine[i]);
        *count = 3;
    } else {
        g_chosen.push_back("item " + std::to_string(*count));
    }
    return nullptr;
}

using MenuBox = boxtest::SelfBox<0, 1, 77>;
void setup_menu_box() {
    if (MenuBox::cls()) return;
    t_class *c = MenuBox::setup("boxmenu_testbox", 0);
    class_addmethod(c, as_method(&menubox_items), "locked_contextmenu", A_CANT, 0);
    class_register(gensym("box"), c);
}

const char *kPatcher = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 500.0, 400.0 ], "
                       "\"locked\" : 0, \"boxes\" : [ ] } }";

// The host's colour table: only the selection colour is its own, the other
// colours of the menu are the built-in host colours.
void send_host_colours() {
    t_dictionary *d = dictionary_new();
    t_atom rgba[4];
    const double c[4] = {0.2, 0.4, 0.6, 1};
    for (int i = 0; i < 4; i++) atom_setfloat(rgba + i, c[i]);
    dictionary_appendatoms(d, gensym("selection"), 4, rgba);
    object_method(gensym("param_global_instance")->s_thing, gensym("colors_changed"), d);
    object_free(d);
}

juce::Colour colour(double r, double g, double b) {
    const t_jrgba c{r, g, b, 1};
    return juce_color_from_jrgba(&c);
}

class BoxMenuWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_menu_box();
        send_host_colours();
        g_chosen.clear();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        b = boxtest::make(p, dictionary_sprintf("@patching_rect 60 80 90 30"), "boxmenu_testbox");
        ASSERT_NE(b, nullptr);
        patcherview_setlocked(v, 1);
        wintest::settle(5);
        bc = pc->boxComponentFromBox(b);
        ASSERT_NE(bc, nullptr);
        // Focused, as a window manager focuses a window shown: the toolkit
        // closes the menus of a program in the background.
        ASSERT_TRUE(xt.take_focus(*top));
        wintest::settle(10);
    }
    void TearDown() override { close(); }

    // A right press and release on the box through the window's peer; the
    // menu runs (modally) within the press.
    void right_click() {
        const auto at = top->getLocalPoint(bc, bc->getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys down(juce::ModifierKeys::rightButtonModifier);
        for (const juce::ModifierKeys &mods : {juce::ModifierKeys(), down, juce::ModifierKeys()}) {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, clock);
            clock += 30;
        }
        clock += 1000;
        wintest::settle(2);
    }

    // While a menu shows: what it shows, read once, then the step given (a
    // click made too early is made again; a menu left open is closed).
    struct Driver : juce::Timer {
        std::function<void(juce::Component &, std::vector<wintest::MenuItemView> &)> step;
        std::vector<wintest::MenuItemView> items;
        juce::Rectangle<int> bounds;
        juce::Colour text, background, highlightedText, highlightedBackground;
        juce::Font font;
        bool seen = false;
        int ticks = 0;
        void timerCallback() override {
            auto wins = wintest::menu_windows();
            if (wins.empty()) return;
            juce::Component *w = wins.front();
            if (!seen) {
                seen = true;
                items = wintest::menu_items(w);
                bounds = w->getScreenBounds();
                juce::LookAndFeel &look = w->getLookAndFeel();
                text = look.findColour(juce::PopupMenu::textColourId);
                background = look.findColour(juce::PopupMenu::backgroundColourId);
                highlightedText = look.findColour(juce::PopupMenu::highlightedTextColourId);
                highlightedBackground = look.findColour(juce::PopupMenu::highlightedBackgroundColourId);
                if (auto *v2 = dynamic_cast<juce::LookAndFeel_V2 *>(&look)) font = v2->getPopupMenuFont();
                return;
            }
            // The toolkit takes no click in a menu's first moments, and on a
            // loaded machine a click can be lost: the step is made again every
            // 15 ticks while the menu stays open, for up to 10 s, before the
            // menu is closed with Escape.
            ++ticks;
            if (ticks >= 10 && ticks % 15 == 10 && ticks < 250) step(*w, items);
            else if (ticks >= 250) wintest::key(*w, juce::KeyPress(juce::KeyPress::escapeKey));
        }
    };
    // Right-clicks the box while the driver runs; without a window manager
    // the display can take the focus away as a menu opens and the toolkit
    // closes it unseen: the click is then made again.
    void run(Driver &d) {
        for (int attempt = 0; attempt < 3 && !d.seen; attempt++) {
            d.ticks = 0;
            d.startTimer(40);
            right_click();
            d.stopTimer();
            if (!d.seen) wintest::settle(10);
        }
    }

    t_object *b = nullptr;
    zam_editor::BoxComponent *bc = nullptr;
    wintest::XTest xt;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

juce::Component *item_named(std::vector<wintest::MenuItemView> &items, const std::string &text) {
    for (auto &i : items)
        if (i.text == text) return i.comp;
    return nullptr;
}

TEST_F(BoxMenuWindow, ARightClickShowsTheBoxsItemsInItsLookAndRunsTheOneChosen) {
    ASSERT_TRUE(xt.ok());
    struct Case {
        const char *click; // null: Escape
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {"Reset", {"item 3"}},
        {"Open", {"item 1"}},
        {nullptr, {}},
    };
    for (const Case &k : cases) {
        g_chosen.clear();
        Driver d;
        d.step = [&](juce::Component &w, std::vector<wintest::MenuItemView> &items) {
            if (!k.click) wintest::key(w, juce::KeyPress(juce::KeyPress::escapeKey));
            else if (juce::Component *c = item_named(items, k.click)) xt.click_centre(*c);
        };
        run(d);
        const std::string what = k.click ? k.click : "Escape";
        ASSERT_TRUE(d.seen) << what;
        EXPECT_EQ(g_chosen, k.chosen) << what;
        std::vector<std::string> texts;
        for (auto &i : d.items) texts.push_back(i.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Open", "Reset"})) << "the separator is no item";
        // Next to the box: below it, from its left edge.
        const auto box = bc->getScreenBounds().reduced(static_cast<int>(zam_editor::BoxComponent::getMargin()));
        EXPECT_NEAR(d.bounds.getY(), box.getBottom(), 2) << what;
        EXPECT_NEAR(d.bounds.getX(), box.getX(), 2) << what;
        // The model's colours: the host's selection colour, the built-in
        // host colours of the rest.
        EXPECT_EQ(d.highlightedBackground, colour(0.2, 0.4, 0.6));
        EXPECT_EQ(d.text, colour(0, 0.019608, 0.078431));
        EXPECT_EQ(d.highlightedText, colour(0, 0.019608, 0.078431));
        EXPECT_EQ(d.background, colour(0.909804, 0.909804, 0.909804));
        // The system font at 10.5 points, plain.
        t_symbol *name = preferences_getsym("system_fontname");
        t_jfont *f = jfont_create(name && name->s_name[0] ? name->s_name : "", 0, 0, 10.5);
        const juce::Font *want = jfont_get_juce_font(f);
        ASSERT_NE(want, nullptr);
        EXPECT_FLOAT_EQ(d.font.getHeight(), want->getHeight());
        EXPECT_EQ(d.font.getTypefaceName(), want->getTypefaceName());
        EXPECT_FALSE(d.font.isBold());
        jfont_destroy(f);
        wintest::settle(5);
    }
}

// A parameter box of a device: the device's items come first, and the one
// clicked goes back to the device as the parameter's index and the item's
// 0-based number; the box's own items follow.
TEST_F(BoxMenuWindow, AParameterBoxShowsTheDevicesItemsFirstAndReportsTheChoice) {
    ASSERT_TRUE(xt.ok());
    lifetest::life_class();
    lifetest::device_class();
    t_object *q = boxtest::make(p, dictionary_sprintf("@patching_rect 60 160 90 30"), "plifebox");
    ASSERT_NE(q, nullptr);
    object_attr_setlong(q, gensym("parameter_enable"), 1);
    t_param_object *param = lifetest::param_of(q);
    ASSERT_NE(param, nullptr);
    param->parameter_index = 3;
    t_object *device = static_cast<t_object *>(object_new(gensym("nobox"), gensym("plifedevice")));
    object_obex_storeflags(p, gensym("##plugdevice##"), device, 2);
    lifetest::devdetail::menu() = {"*Map", "Unmap"};
    lifetest::detail::menu() = {"Open"};
    wintest::settle(5);
    bc = pc->boxComponentFromBox(q);
    ASSERT_NE(bc, nullptr);
    struct Case {
        const char *click;
        std::vector<std::string> device, own;
    } cases[] = {
        {"Unmap", {"contextmenu_action 3 1"}, {}},
        {"Map", {"contextmenu_action 3 0"}, {}},
        {"Open", {}, {"own item 3"}},
    };
    for (const Case &k : cases) {
        lifetest::devdetail::heard().clear();
        lifetest::detail::calls().clear();
        Driver d;
        d.step = [&](juce::Component &, std::vector<wintest::MenuItemView> &items) {
            if (juce::Component *c = item_named(items, k.click)) xt.click_centre(*c);
        };
        run(d);
        ASSERT_TRUE(d.seen) << k.click;
        std::vector<std::string> texts;
        for (auto &i : d.items) texts.push_back(i.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Map", "Unmap", "Open"})) << k.click;
        ASSERT_EQ(d.items.size(), 3u);
        EXPECT_TRUE(d.items[0].ticked);
        EXPECT_FALSE(d.items[1].ticked);
        // The device is asked for its items at each opening (a menu closed
        // unseen is opened again), then told the choice.
        std::vector<std::string> told;
        size_t asked = 0;
        for (const std::string &h : lifetest::devdetail::heard())
            if (h == "contextmenu_items 3") asked++;
            else told.push_back(h);
        EXPECT_GE(asked, 1u) << k.click;
        EXPECT_EQ(told, k.device) << k.click;
        EXPECT_EQ(lifetest::detail::calls(), k.own) << k.click;
        wintest::settle(5);
    }
    object_obex_storeflags(p, gensym("##plugdevice##"), nullptr, 2);
    object_free(device);
    lifetest::devdetail::menu().clear();
    lifetest::detail::menu().clear();
}

} // namespace
