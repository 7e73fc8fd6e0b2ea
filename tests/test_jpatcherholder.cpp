// Patcher holders: the constructor's arguments, and under xvfb-run
// (HolderWindow.*) a held patcher view shown in a real holder window over a
// target patcher window, driven by input made through XTEST, with a client
// object that records what the holder asks and answers as a test sets.
// Snapshots go into ZAM_TEST_PNG_DIR as holder_*.png when it is set.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_window.h"

#include "jpatcherlib/holder/holder_internal.h"
#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcherholder.h"
#include "zam/zam_patcherview_insert.h"

#include <map>
#include <string>
#include <vector>

using zam_holder::JPatcherHolderComponent;
using zam_holder::PatcherClickScreen;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// ---- The client: records each question, answers what the test set. ----

struct Client {
    t_object ob;
};
t_class *s_client = nullptr;
std::vector<std::string> g_log;
std::map<std::string, t_atom> g_answers;
t_atom_long g_options = 0;
t_rect g_limits{-1, 0, 0, 0};

std::string id_of(const t_atom *a) {
    auto *box = static_cast<t_object *>(atom_getobj(a));
    t_symbol *id = box ? jbox_get_id(box) : nullptr;
    return id ? id->s_name : "-";
}

t_zam_err client_action(Client *, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    std::string line = s->s_name;
    if (std::string(s->s_name) == "resizeaction") {
        for (long i = 0; i < argc; i++) line += " " + std::to_string(static_cast<int>(atom_getfloat(argv + i)));
    } else {
        line += " " + (argc > 2 ? id_of(argv + 2) : std::string("?"));
        if (argc > 3) line += " " + std::to_string(atom_getlong(argv + 3));
    }
    g_log.push_back(line);
    auto it = g_answers.find(s->s_name);
    if (it != g_answers.end() && rv) *rv = it->second;
    return ZAM_ERR_NONE;
}
void *client_invisaction(Client *) {
    g_log.push_back("invisaction");
    return nullptr;
}
void *client_holderoptions(Client *, t_atom_long *options) {
    g_log.push_back("holderoptions");
    *options = g_options;
    return nullptr;
}
void *client_resizelimits(Client *, t_rect *r) {
    g_log.push_back("resizelimits");
    *r = g_limits;
    return nullptr;
}

t_object *new_client() {
    if (!s_client) {
        s_client = class_new("holdertest_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        for (const char *m : {"clickaction", "doubleclickaction", "trackaction", "keyaction", "caption", "specialcount",
                              "specialclick", "resizeaction"})
            class_addmethod(s_client, as_method(client_action), m, A_GIMMEBACK, 0);
        class_addmethod(s_client, as_method(client_invisaction), "invisaction", A_CANT, 0);
        class_addmethod(s_client, as_method(client_holderoptions), "holderoptions", A_CANT, 0);
        class_addmethod(s_client, as_method(client_resizelimits), "resizelimits", A_CANT, 0);
        class_register(S("nobox"), s_client);
    }
    return static_cast<t_object *>(object_alloc(s_client));
}

t_atom long_atom(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom sym_atom(const char *s) {
    t_atom a;
    atom_setsym(&a, S(s));
    return a;
}
t_atom obj_atom(t_object *o) {
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

size_t count_of(const std::string &line) {
    size_t n = 0;
    for (const auto &l : g_log) n += l == line;
    return n;
}
bool logged(const std::string &line) { return count_of(line) > 0; }

// ---- The icons: boxes that record the mouse messages they hear. ----

std::vector<std::string> g_heard;
t_atom_long heard(const char *what, t_object *box) {
    t_symbol *id = jbox_get_id(box);
    g_heard.push_back(std::string(what) + " " + (id ? id->s_name : "-"));
    return 0;
}
t_atom_long icon_down(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mousedown", b); }
t_atom_long icon_up(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mouseup", b); }
t_atom_long icon_drag(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mousedrag", b); }
t_atom_long icon_move(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mousemove", b); }
t_atom_long icon_leave(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mouseleave", b); }
t_atom_long icon_double(t_object *b, t_object *, t_pt, t_atom_long) { return heard("mousedoubleclick", b); }

using Icon = boxtest::SelfBox<0, 0, 74>;
void setup_icon() {
    if (Icon::cls()) return;
    t_class *c = Icon::setup("holdertest_icon", 0);
    class_addmethod(c, as_method(&icon_down), "mousedown", A_CANT, 0);
    class_addmethod(c, as_method(&icon_up), "mouseup", A_CANT, 0);
    class_addmethod(c, as_method(&icon_drag), "mousedrag", A_CANT, 0);
    class_addmethod(c, as_method(&icon_move), "mousemove", A_CANT, 0);
    class_addmethod(c, as_method(&icon_leave), "mouseleave", A_CANT, 0);
    class_addmethod(c, as_method(&icon_double), "mousedoubleclick", A_CANT, 0);
    class_register(S("box"), c);
}

// The palette: three icons on a locked patcher of a blue background.
const char *kPalette =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 500.0, 300.0, 300.0, 160.0 ], \"locked\" : 1, "
    "\"bgcolor\" : [ 0.2, 0.4, 0.8, 1.0 ], \"enablehscroll\" : 0, \"enablevscroll\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"holdertest_icon\", \"id\" : \"obj-1\", \"patching_rect\" : [ 20.0, 40.0, 50.0, 40.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"holdertest_icon\", \"id\" : \"obj-2\", \"patching_rect\" : [ 110.0, 40.0, 50.0, 40.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"holdertest_icon\", \"id\" : \"obj-3\", \"patching_rect\" : [ 200.0, 40.0, 50.0, 40.0 ] } } ], "
    "\"lines\" : [ ] } }";

// The target: an empty patcher in a window to the left of the palette.
const char *kTarget = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 40.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, "
                      "\"boxes\" : [ ], \"lines\" : [ ] } }";

} // namespace

// ---- Without a display. ----

TEST(HolderConstruction, TheClassIsRegisteredAndRefusesAnythingButThreeObjects) {
    EXPECT_NE(class_findbyname(S("nobox"), S("jpatcherholder")), nullptr);
    t_object *a = new_client(), *b = new_client(), *c = new_client();
    struct Case {
        const char *what;
        std::vector<t_atom> atoms;
    };
    const std::vector<Case> cases = {
        {"no atoms", {}},
        {"two objects", {obj_atom(a), obj_atom(b)}},
        {"the first a long", {long_atom(1), obj_atom(b), obj_atom(c)}},
        {"the first a symbol", {sym_atom("view"), obj_atom(b), obj_atom(c)}},
        {"a null target view", {obj_atom(a), obj_atom(nullptr), obj_atom(c)}},
        {"a null client", {obj_atom(a), obj_atom(b), obj_atom(nullptr)}},
    };
    for (const Case &k : cases) {
        std::vector<t_atom> av = k.atoms;
        EXPECT_EQ(jpatcherholder_new(S("jpatcherholder"), static_cast<long>(av.size()), av.empty() ? nullptr : av.data()),
                  nullptr)
            << k.what;
    }
    object_free(a);
    object_free(b);
    object_free(c);
}

// ---- In real windows. ----

namespace {

class HolderWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        xtest = std::make_unique<wintest::XTest>();
        start();
        setup_icon();
        g_log.clear();
        g_heard.clear();
        g_answers.clear();
        g_options = 0;
        g_limits = t_rect{-1, 0, 0, 0};
        ASSERT_NO_FATAL_FAILURE(open(kTarget));
        ASSERT_TRUE(xtest->ok());
        // The target window has the focus, and the toolkit has heard so
        // (a late focus of the target would take the keyboard from the
        // holder).
        ASSERT_TRUE(xt().take_focus(*top));
        wintest::settle(10);
    }
    void TearDown() override {
        if (!wintest::have_display()) return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (held) object_free(held);
        held = nullptr;
        if (palette) object_free(palette);
        palette = nullptr;
        if (client) object_free(client);
        client = nullptr;
        close();
    }

    // The held view of the palette, with this window's view as target, and
    // its holder window (not shown yet).
    void make_holder() {
        palette = treetest::load_text(kPalette);
        ASSERT_NE(palette, nullptr);
        client = new_client();
        t_atom av[4];
        atom_setobj(av, palette);
        atom_setsym(av + 1, S("jpatcherholder"));
        atom_setobj(av + 2, v);
        atom_setobj(av + 3, client);
        held = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 4, av));
        ASSERT_NE(held, nullptr);
        hx = zam_editor::view_of(held);
        ASSERT_NE(hx->window, nullptr);
        EXPECT_EQ(object_classname(hx->window), S("jpatcherholder"));
        juce::Component *w = nullptr;
        object_method(hx->window, S("getdefaultfocuscomponent"), &w);
        holder = dynamic_cast<JPatcherHolderComponent *>(w);
        ASSERT_NE(holder, nullptr);
        screen = holder->getClickScreen();
        ASSERT_NE(screen, nullptr);
    }
    // Shows the holder (as the palettes do: the held view's "vis") and waits
    // until the display shows it with the keyboard focus.
    void show() {
        // The target marker, as a view shows it when it opens a palette.
        t_atom t[3] = {long_atom(1), long_atom(200), long_atom(150)};
        object_method_typed(v, S("showtarget"), 3, t, nullptr);
        ASSERT_NE(pc->getPaletteTarget(), nullptr);
        object_method(held, S("vis"));
        ASSERT_TRUE(wintest::pump_until([&] { return holder->isShowing() && holder->getPeer(); }));
        ASSERT_TRUE(xt().take_focus(*holder)) << "the holder never had the display's focus";
        wintest::settle(30);
        ASSERT_TRUE(wintest::pump_until([&] { return holder->hasKeyboardFocus(true); }));
        g_log.clear();
    }
    zam_editor::BoxComponent *icon(const char *id) {
        return hx->component->boxComponentFromBox(jpatcher_getboxfromid(palette, S(id)));
    }
    juce::Point<int> centre_of(const char *id) {
        zam_editor::BoxComponent *bc = icon(id);
        return bc ? bc->localPointToGlobal(bc->getLocalBounds().getCentre()) : juce::Point<int>();
    }
    bool closed() const { return !holder->isShowing() && !holder->isOnDesktop(); }
    bool marker_hidden() const { return pc->getPaletteTarget() == nullptr; }
    // Moves the display's pointer there and waits until the toolkit saw it
    // (by way of a point beside it when it is there already: the toolkit
    // then hears the buttons up, also after a window went away under a
    // pressed button).
    bool pointer_to(juce::Point<int> p) {
        if (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == p) {
            const juce::Point<int> beside = p + juce::Point<int>(2, 0);
            xt().move_to(beside);
            wintest::pump_until(
                [&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == beside; });
        }
        xt().move_to(p);
        return wintest::pump_until(
            [&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == p; });
    }

    std::unique_ptr<wintest::XTest> xtest;
    wintest::XTest &xt() { return *xtest; }
    t_object *palette = nullptr, *client = nullptr, *held = nullptr;
    zam_editor::t_patcherview *hx = nullptr;
    JPatcherHolderComponent *holder = nullptr;
    PatcherClickScreen *screen = nullptr;
};

} // namespace

TEST_F(HolderWindow, TheHolderShowsTheHeldPatcherRoundedOnTopWithoutTitleAndModal) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    EXPECT_EQ((std::vector<std::string>{"holderoptions", "resizelimits"}), g_log) << "asked once, when made";
    EXPECT_FALSE(holder->isVisible()) << "made hidden";
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(holder->isAlwaysOnTop());
    EXPECT_TRUE(holder->isCurrentlyModal(false));
    EXPECT_EQ(holder->getName(), juce::String("PatcherHolder"));
    EXPECT_EQ(holder->getContentComponent(), hx->component);
    EXPECT_EQ(screen->getParentComponent(), hx->component);
    EXPECT_EQ(screen->getBounds(), hx->component->getLocalBounds());
    const int style = holder->getPeer()->getStyleFlags();
    EXPECT_EQ(style & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_EQ(style & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
    EXPECT_EQ(style & juce::ComponentPeer::windowHasDropShadow, 0);
    EXPECT_EQ(holder->getResizeCorner(), nullptr) << "fixed in size without options";
    EXPECT_EQ(object_method(hx->window, S("paintsbackground")), reinterpret_cast<void *>(1));

    // The content rectangle is the held view's rectangle, without border.
    t_rect r{0, 0, 0, 0};
    ASSERT_NE(object_method(hx->window, S("getrect"), &r), nullptr);
    EXPECT_EQ(r.x, 500);
    EXPECT_EQ(r.y, 300);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 160);
    const auto border = holder->getBorderThickness();
    EXPECT_EQ(holder->getWidth(), 300 + border.getLeftAndRight());
    EXPECT_EQ(hx->component->getScreenBounds(), juce::Rectangle<int>(500, 300, 300, 160));
    t_rect moved{520, 330, 280, 150};
    object_method(hx->window, S("setrect"), &moved);
    object_method(hx->window, S("getrect"), &r);
    EXPECT_EQ(juce::Rectangle<double>(r.x, r.y, r.width, r.height), juce::Rectangle<double>(520, 330, 280, 150));
    t_rect view{0, 0, 0, 0};
    patcherview_get_rect(held, &view);
    EXPECT_EQ(juce::Rectangle<double>(view.x, view.y, view.width, view.height), juce::Rectangle<double>(520, 330, 280, 150));

    // Painted as a rounded rectangle in the palette's background: the
    // corners are clear, the middle is the patcher's blue.
    wintest::settle(10);
    juce::Image img = wintest::keep_png(holder->createComponentSnapshot(holder->getLocalBounds(), true, 1.0f), "holder_rounded");
    const juce::Colour blue = juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.8f, 1.0f);
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(holder->getWidth() / 2, 20), blue), 12);
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(8, holder->getHeight() / 2), blue), 12);
    // (Clear where the display can show windows with transparency, else
    // whatever the window was filled with first.)
    const int w = holder->getWidth(), h = holder->getHeight();
    for (juce::Point<int> corner : {juce::Point<int>(1, 1), juce::Point<int>(w - 2, 1), juce::Point<int>(1, h - 2),
                                    juce::Point<int>(w - 2, h - 2)}) {
        const juce::Colour c = img.getPixelAt(corner.x, corner.y);
        EXPECT_TRUE(c.getAlpha() < 40 || wintest::colour_distance(c, blue) > 60) << corner.toString() << " " << c.toDisplayString(true);
    }
    // Just inside the rounding the fill begins.
    for (juce::Point<int> inside : {juce::Point<int>(7, 7), juce::Point<int>(w - 8, h - 8)})
        EXPECT_LT(wintest::colour_distance(img.getPixelAt(inside.x, inside.y), blue), 12) << inside.toString();
}

// A click on a box: the client's answer decides, for single and double
// clicks alike.
TEST_F(HolderWindow, TheClientsAnswerToAClickClosesPassesOrIgnoresIt) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    struct Case {
        const char *what;
        bool twice;
        t_atom_long click, doubleclick;
        bool closes;
        std::vector<std::string> box; // what the box heard
    };
    const std::vector<Case> cases = {
        {"click 1 closes", false, 1, 0, true, {}},
        {"click -1 goes to the box", false, -1, 0, false, {"mousedown obj-2", "mouseup obj-2"}},
        {"click 0 does nothing", false, 0, 0, false, {}},
        {"click 2 does nothing", false, 2, 0, false, {}},
        {"double click 1 closes", true, 0, 1, true, {}},
        {"double click -1 goes to the box", true, 0, -1, false, {"mousedoubleclick obj-2"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(show());
        g_heard.clear();
        g_answers["clickaction"] = long_atom(k.click);
        g_answers["doubleclickaction"] = long_atom(k.doubleclick);
        const juce::Point<int> at = centre_of("obj-2");
        ASSERT_TRUE(pointer_to(at));
        xt().click_at(at);
        if (k.twice) {
            wintest::settle(2);
            xt().click_at(at);
        }
        const std::string asked = k.twice ? "doubleclickaction obj-2" : "clickaction obj-2";
        ASSERT_TRUE(wintest::pump_until([&] { return logged(asked); })) << ::testing::PrintToString(g_log);
        if (k.closes) {
            ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
            EXPECT_EQ(count_of("invisaction"), 1u);
            EXPECT_EQ(patcherview_get_visible(held), 0);
            EXPECT_TRUE(marker_hidden());
            EXPECT_FALSE(holder->isCurrentlyModal(false));
        } else {
            wintest::settle(10);
            EXPECT_TRUE(holder->isShowing());
            EXPECT_FALSE(logged("invisaction"));
            EXPECT_FALSE(marker_hidden());
            // The passed click's drag and release went to the box as well.
            std::vector<std::string> heard;
            for (const auto &h : g_heard)
                if (h.rfind("mousemove", 0) != 0 && h.rfind("mouseleave", 0) != 0) heard.push_back(h);
            if (k.twice) {
                EXPECT_EQ(std::count(heard.begin(), heard.end(), "mousedoubleclick obj-2"), 1) << ::testing::PrintToString(heard);
            } else {
                EXPECT_EQ(heard, k.box);
            }
            object_method(held, S("invis"));
            wintest::settle(4);
        }
    }
}

TEST_F(HolderWindow, AMouseDownOnTheEmptyAreaMovesTheHolderWithoutClosingIt) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    const juce::Point<int> before = holder->getScreenPosition();
    const juce::Point<int> empty = hx->component->localPointToGlobal(juce::Point<int>(80, 130));
    ASSERT_TRUE(pointer_to(empty));
    xt().press();
    wintest::settle(4);
    ASSERT_TRUE(wintest::pump_until([&] { return screen->isDraggingWindow(); }));
    for (int step = 1; step <= 4; step++) {
        ASSERT_TRUE(pointer_to(empty + juce::Point<int>(10 * step, 5 * step)));
        wintest::settle(2);
    }
    xt().release();
    ASSERT_TRUE(wintest::pump_until([&] { return holder->getScreenPosition() == before + juce::Point<int>(40, 20); }))
        << holder->getScreenPosition().toString() << " from " << before.toString();
    wintest::settle(4);
    EXPECT_TRUE(holder->isShowing());
    EXPECT_FALSE(logged("clickaction -")) << ::testing::PrintToString(g_log);
    for (const auto &line : g_log) EXPECT_EQ(line.rfind("trackaction", 0), 0u) << "only moves: " << line;
}

// Mouse moves over boxes: a caption highlights the box, "__track__" hands
// the moves to the box, no symbol leaves nothing highlighted.
TEST_F(HolderWindow, MovesOverBoxesHighlightWithACaptionOrReachTheBox) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    t_object *b1 = jpatcher_getboxfromid(palette, S("obj-1"));
    // A caption: the box is outlined in white with the caption under it.
    g_answers["trackaction"] = sym_atom("Plus");
    ASSERT_TRUE(pointer_to(centre_of("obj-1") + juce::Point<int>(-3, 0)));
    ASSERT_TRUE(pointer_to(centre_of("obj-1")));
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getTrackedBox() == b1; })) << ::testing::PrintToString(g_log);
    EXPECT_EQ(screen->getCaption(), S("Plus"));
    EXPECT_TRUE(logged("trackaction obj-1"));
    EXPECT_TRUE(logged("specialcount obj-1"));
    EXPECT_EQ(screen->getPrototypeButton(), nullptr) << "specialcount 0 shows none";
    wintest::settle(6);
    juce::Image img = wintest::snapshot_as_shown(*screen, "holder_caption");
    const juce::Rectangle<float> outline = screen->highlightOutline();
    zam_editor::BoxComponent *bc1 = icon("obj-1");
    EXPECT_EQ(outline, screen->getLocalArea(bc1, bc1->getLocalBounds()).reduced(3).expanded(4).toFloat())
        << "the box's rectangle grown by 4";
    EXPECT_EQ(outline, juce::Rectangle<float>(16, 36, 58, 48));
    const juce::Point<int> edge(static_cast<int>(outline.getCentreX()), static_cast<int>(outline.getY()));
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(edge.x, edge.y), juce::Colours::white), 40);
    const juce::Rectangle<int> label = screen->captionBackground().toNearestInt();
    EXPECT_EQ(label.getY(), static_cast<int>(outline.getBottom()) + 2) << "6 below the box";
    EXPECT_NEAR(label.getCentreX(), outline.getCentreX() + 2, 1.0) << "centred under the box (the text 2 right)";
    // Dark behind the caption, with white letters on it.
    EXPECT_LT(img.getPixelAt(label.getX() + 2, label.getCentreY()).getBrightness(), 0.35f);
    int whites = 0;
    for (int yy = label.getY(); yy < label.getBottom(); yy++)
        for (int xx = label.getX(); xx < label.getRight(); xx++)
            if (img.getPixelAt(xx, yy).getBrightness() > 0.8f) whites++;
    EXPECT_GT(whites, 5) << "the caption's letters";

    // "__track__": the moves reach the box, nothing is highlighted, and
    // leaving the box tells it so.
    g_answers["trackaction"] = sym_atom(JPATCHERHOLDER_TRACK);
    g_heard.clear();
    ASSERT_TRUE(pointer_to(centre_of("obj-2")));
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getHoverBox() == icon("obj-2"); }));
    EXPECT_EQ(screen->getTrackedBox(), nullptr);
    EXPECT_TRUE(std::count(g_heard.begin(), g_heard.end(), "mousemove obj-2") >= 1) << ::testing::PrintToString(g_heard);
    g_answers["trackaction"] = long_atom(0);
    ASSERT_TRUE(pointer_to(centre_of("obj-3")));
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getHoverBox() == nullptr; }));
    EXPECT_TRUE(std::count(g_heard.begin(), g_heard.end(), "mouseleave obj-2") >= 1) << ::testing::PrintToString(g_heard);
    EXPECT_EQ(screen->getTrackedBox(), nullptr) << "no symbol: no highlight";
    EXPECT_EQ(std::count(g_heard.begin(), g_heard.end(), "mousemove obj-3"), 0);
}

TEST_F(HolderWindow, AClickOutsideHidesTheHolderAndTheMarkerWithoutInvisaction) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    const juce::Point<int> outside = pc->localPointToGlobal(juce::Point<int>(100, 100));
    ASSERT_FALSE(holder->getScreenBounds().contains(outside));
    xt().click_at(outside);
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
    EXPECT_TRUE(marker_hidden());
    EXPECT_EQ(patcherview_get_visible(held), 0);
    EXPECT_FALSE(holder->isCurrentlyModal(false));
    wintest::settle(10);
    EXPECT_FALSE(logged("invisaction")) << ::testing::PrintToString(g_log);
    // Shown again, it works as before.
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(holder->isCurrentlyModal(false));
}

TEST_F(HolderWindow, LosingTheFocusToAnotherWindowClosesWithInvisaction) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    // The display gives the focus to no window, as when another
    // application takes it.
    // (A focus the toolkit had not heard of yet is never lost: given
    // again, heard, and taken again.  The toolkit is woken while it waits,
    // since the focus change can sit unseen in its queue.)
    for (int i = 0; i < 20 && !closed(); i++) {
        xt().take_focus(*holder);
        xt().unfocus();
        bool gone = false;
        for (int k = 0; k < 10 && !gone; k++) {
            gone = wintest::pump_until([&] { return closed(); }, 100);
            if (!gone) xt().wake(*holder);
        }
        if (gone) break;
    }
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); }));
    EXPECT_EQ(count_of("invisaction"), 1u) << ::testing::PrintToString(g_log);
    EXPECT_TRUE(marker_hidden());
    EXPECT_FALSE(holder->isCurrentlyModal(false));
}

// Keys: the client's answer closes, highlights a box (with its caption),
// or does nothing, tab clearing the highlight.
TEST_F(HolderWindow, KeysAskTheClientWithTheHighlightedBoxAndTheKeyCode) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    t_object *b3 = jpatcher_getboxfromid(palette, S("obj-3"));
    // An object answer highlights it and asks its caption.
    g_answers["keyaction"] = obj_atom(b3);
    g_answers["caption"] = sym_atom("Times");
    g_answers["specialcount"] = long_atom(3);
    xt().key(0xff53); // Right
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getTrackedBox() == b3; })) << ::testing::PrintToString(g_log);
    EXPECT_EQ(g_log, (std::vector<std::string>{"keyaction - -12", "specialcount obj-3", "caption obj-3"}));
    EXPECT_EQ(screen->getCaption(), S("Times"));
    ASSERT_NE(screen->getPrototypeButton(), nullptr);
    EXPECT_EQ(screen->getPrototypeButton()->getValue(), 3);

    // A mouse move right after a key leaves the highlight alone; a later
    // one is the user's.
    g_answers["trackaction"] = long_atom(0);
    xt().key('a');
    ASSERT_TRUE(wintest::pump_until([&] { return logged("keyaction obj-3 97"); })) << ::testing::PrintToString(g_log);
    g_log.clear();
    const auto move_over_obj2 = [&](float dx) {
        const juce::Point<float> at = screen->getLocalPoint(icon("obj-2"), icon("obj-2")->getLocalBounds().getCentre()).toFloat() +
                                      juce::Point<float>(dx, 0);
        screen->mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0, 0, 0, 0, 0, screen,
                                           screen, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false));
    };
    screen->keyPressed(juce::KeyPress('b'));
    move_over_obj2(0);
    EXPECT_FALSE(logged("trackaction obj-2")) << "within 100 ms of a key";
    EXPECT_EQ(screen->getTrackedBox(), b3);
    const juce::uint32 keyed = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(wintest::pump_until([&] { return juce::Time::getMillisecondCounter() - keyed > 150; }));
    move_over_obj2(1);
    EXPECT_TRUE(logged("trackaction obj-2")) << ::testing::PrintToString(g_log);
    EXPECT_EQ(screen->getTrackedBox(), nullptr) << "no caption: no highlight";
    g_answers["keyaction"] = obj_atom(b3);
    screen->keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
    ASSERT_EQ(screen->getTrackedBox(), b3);

    // Tab with a long answer (not 1) clears the highlight and the button.
    g_answers["keyaction"] = long_atom(0);
    wintest::key(*holder, juce::KeyPress(juce::KeyPress::tabKey));
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getTrackedBox() == nullptr; }));
    EXPECT_EQ(screen->getPrototypeButton(), nullptr);
    EXPECT_EQ(screen->getCaption(), nullptr);
    EXPECT_TRUE(holder->isShowing());

    // 1 closes, with "invisaction" and the marker hidden.
    g_answers["keyaction"] = long_atom(1);
    g_log.clear();
    ASSERT_TRUE(xt().take_focus(*holder));
    wintest::key(*holder, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(wintest::pump_until([&] { return closed(); })) << ::testing::PrintToString(g_log);
    EXPECT_TRUE(logged("keyaction - -4"));
    EXPECT_EQ(count_of("invisaction"), 1u);
    EXPECT_TRUE(marker_hidden());
}

// The prototype button: a green ellipse with the count, centred on the
// box's top edge, following the box; a click on it asks "specialclick".
TEST_F(HolderWindow, APrototypeButtonShowsTheCountOnTheTopEdgeAndReportsItsClick) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    t_object *b2 = jpatcher_getboxfromid(palette, S("obj-2"));
    // The pointer away from the button (a hovered button is darker).
    ASSERT_TRUE(pointer_to(hx->component->localPointToGlobal(juce::Point<int>(80, 130))));
    g_answers["keyaction"] = obj_atom(b2);
    g_answers["caption"] = sym_atom("Two");
    g_answers["specialcount"] = long_atom(3);
    xt().key(0xff54); // Down
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getPrototypeButton() != nullptr; }));
    zam_holder::PrototypeButtonComponent *button = screen->getPrototypeButton();
    zam_editor::BoxComponent *bc = icon("obj-2");
    ASSERT_EQ(button->getBoxComponent(), bc);
    const auto placed = [&] {
        const auto bb = screen->getLocalArea(bc, bc->getLocalBounds());
        const auto b = button->getBounds();
        return std::abs(b.getCentreX() - bb.getCentreX()) <= 1 && std::abs(b.getCentreY() - bb.getY()) <= 1;
    };
    EXPECT_TRUE(placed()) << button->getBounds().toString();
    wintest::settle(6);
    juce::Image img = wintest::snapshot_as_shown(*screen, "holder_protobutton");
    const auto b = button->getBounds();
    EXPECT_LT(wintest::colour_distance(img.getPixelAt(b.getX() + 4, b.getCentreY()), zam_holder::PrototypeButtonComponent::colour()), 30);
    int whites = 0;
    for (int yy = b.getY(); yy < b.getBottom(); yy++)
        for (int xx = b.getX(); xx < b.getRight(); xx++)
            if (img.getPixelAt(xx, yy).getBrightness() > 0.85f) whites++;
    EXPECT_GT(whites, 4) << "the digit";

    // It follows the box.
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b2, &r);
    r.x += 20;
    r.y += 30;
    jbox_set_patching_rect(b2, &r);
    ASSERT_TRUE(wintest::pump_until(placed)) << button->getBounds().toString();

    // A click on it: the highlight goes, the client is asked.
    g_answers["specialclick"] = long_atom(1);
    g_log.clear();
    xt().click_at(button->localPointToGlobal(button->getLocalBounds().getCentre()));
    ASSERT_TRUE(wintest::pump_until([&] { return logged("specialclick obj-2"); })) << ::testing::PrintToString(g_log);
    EXPECT_EQ(screen->getPrototypeButton(), nullptr);
    EXPECT_EQ(screen->getTrackedBox(), nullptr);
    EXPECT_TRUE(holder->isShowing());
}

// Options: resizable with a corner; the kept aspect ratio of the last
// "setrect"; the client's size limits, or none when x stays -1.
TEST_F(HolderWindow, TheClientsOptionsMakeItResizableWithItsAspectAndLimits) {
    g_options = JPATCHERHOLDER_RESIZABLE | JPATCHERHOLDER_KEEPASPECT;
    g_limits = t_rect{100, 80, 600, 400};
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NE(holder->getResizeCorner(), nullptr);
    ASSERT_NE(holder->getHolderConstrainer(), nullptr);
    EXPECT_EQ(holder->getConstrainer(), holder->getHolderConstrainer());
    EXPECT_EQ(holder->getHolderConstrainer()->getMinimumWidth(), 100);
    EXPECT_EQ(holder->getHolderConstrainer()->getMaximumHeight(), 400);
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(holder->getResizeCorner()->getBounds(),
              juce::Rectangle<int>(holder->getWidth() - 24, holder->getHeight() - 24, 18, 18));
    t_rect r{500, 300, 300, 150};
    object_method(hx->window, S("setrect"), &r);
    const double ratio = holder->getWidth() / static_cast<double>(holder->getHeight());
    EXPECT_DOUBLE_EQ(holder->getHolderConstrainer()->getFixedAspectRatio(), ratio);
    // Dragging the corner keeps the ratio, and the client hears the new size.
    g_log.clear();
    const juce::Point<int> corner = holder->getResizeCorner()->localPointToGlobal(juce::Point<int>(9, 9));
    ASSERT_TRUE(pointer_to(corner));
    xt().press();
    wintest::settle(4);
    for (int step = 1; step <= 5; step++) {
        ASSERT_TRUE(pointer_to(corner + juce::Point<int>(20 * step, 4 * step)));
        wintest::settle(2);
    }
    xt().release();
    ASSERT_TRUE(wintest::pump_until([&] { return holder->getWidth() > 320; })) << holder->getBounds().toString();
    wintest::settle(4);
    EXPECT_NEAR(holder->getWidth() / static_cast<double>(holder->getHeight()), ratio, 0.02);
    const std::string heard = "resizeaction " + std::to_string(hx->component->getWidth()) + " " +
                              std::to_string(hx->component->getHeight());
    EXPECT_TRUE(logged(heard)) << heard << " in " << ::testing::PrintToString(g_log);
}

TEST_F(HolderWindow, WithoutOptionsOrLimitsTheHolderIsFixedAndUnlimited) {
    g_options = 2 | 8; // bits the holder ignores
    g_limits = t_rect{-1, 200, 300, 400};
    ASSERT_NO_FATAL_FAILURE(make_holder());
    EXPECT_EQ(holder->getResizeCorner(), nullptr);
    EXPECT_EQ(holder->getHolderConstrainer(), nullptr);
    EXPECT_EQ(holder->getConstrainer(), nullptr) << "x left at -1: no limits";
}

// A click passed to a box keeps going to it: its drag and release too.
TEST_F(HolderWindow, APassedClickSendsItsDragAndReleaseToTheBox) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    g_answers["clickaction"] = long_atom(JPATCHERHOLDER_PASS);
    const juce::Point<int> at = centre_of("obj-1");
    ASSERT_TRUE(pointer_to(at));
    g_heard.clear();
    xt().press();
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getMouseDownBox() == icon("obj-1"); }));
    for (int step = 1; step <= 3; step++) ASSERT_TRUE(pointer_to(at + juce::Point<int>(0, 3 * step)));
    xt().release();
    ASSERT_TRUE(wintest::pump_until([&] { return screen->getMouseDownBox() == nullptr; }));
    std::vector<std::string> heard;
    for (const auto &h : g_heard)
        if (heard.empty() || heard.back() != h) heard.push_back(h);
    EXPECT_EQ(heard, (std::vector<std::string>{"mousedown obj-1", "mousedrag obj-1", "mouseup obj-1"}));
    EXPECT_FALSE(screen->isDraggingWindow());
    EXPECT_TRUE(holder->isShowing());
}

// Freed while shown (the view goes before its window, its patcher
// component first): the window leaves the desktop, nothing is left behind.
TEST_F(HolderWindow, FreeingAShownHeldViewTakesTheHolderOffTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(make_holder());
    ASSERT_NO_FATAL_FAILURE(show());
    g_answers["specialcount"] = long_atom(2);
    g_answers["keyaction"] = obj_atom(jpatcher_getboxfromid(palette, S("obj-1")));
    wintest::key(*holder, juce::KeyPress(juce::KeyPress::leftKey));
    ASSERT_NE(screen->getPrototypeButton(), nullptr);
    const int before = juce::Desktop::getInstance().getNumComponents();
    object_free(held);
    held = nullptr;
    wintest::settle(10);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), before - 1);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The target window goes on taking clicks.
    EXPECT_FALSE(pc->isCurrentlyBlockedByAnotherModalComponent());
}

// The program's own use: a view opens the object palette, which comes up
// in a holder of its own over the view with the view's target marker; a
// click outside on the view closes it and hides the marker.
TEST_F(HolderWindow, AViewsObjectPaletteOpensInAHolderThatAClickOutsideCloses) {
    t_atom at[2];
    atom_setfloat(at, 60);
    atom_setfloat(at + 1, 40);
    patcherview_objectpalette(v, 2, at);
    ASSERT_NE(x->palette, nullptr);
    t_object *w = zam_editor::view_of(x->palette)->window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(object_classname(w), S("jpatcherholder"));
    juce::Component *c = nullptr;
    object_method(w, S("getdefaultfocuscomponent"), &c);
    auto *palette_holder = dynamic_cast<JPatcherHolderComponent *>(c);
    ASSERT_NE(palette_holder, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return palette_holder->isShowing(); }));
    EXPECT_TRUE(palette_holder->isCurrentlyModal(false));
    EXPECT_EQ(palette_holder->getTargetView(), v);
    EXPECT_FALSE(marker_hidden());
    wintest::settle(10);
    wintest::keep_png(palette_holder->createComponentSnapshot(palette_holder->getLocalBounds(), true, 1.0f),
                      "holder_objectpalette");
    // A point of the view that the palette does not cover.
    juce::Point<int> outside;
    bool found = false;
    for (int yy = 5; yy < pc->getHeight() && !found; yy += 20)
        for (int xx = 5; xx < pc->getWidth() && !found; xx += 20) {
            outside = pc->localPointToGlobal(juce::Point<int>(xx, yy));
            found = !palette_holder->getScreenBounds().expanded(4).contains(outside);
        }
    ASSERT_TRUE(found);
    xt().click_at(outside);
    ASSERT_TRUE(wintest::pump_until([&] { return !palette_holder->isShowing(); }));
    EXPECT_TRUE(marker_hidden());
    EXPECT_EQ(patcherview_get_visible(x->palette), 0);
}

// The navigator asks for a resizable holder that keeps its aspect ratio,
// within 50 to 5000 pixels.
TEST_F(HolderWindow, TheNavigatorOfAViewComesUpResizableWithItsAspectKept) {
    patcherview_navigate(v);
    ASSERT_NE(x->navigator, nullptr);
    t_object *w = zam_editor::view_of(x->navigator)->window;
    ASSERT_NE(w, nullptr);
    juce::Component *c = nullptr;
    object_method(w, S("getdefaultfocuscomponent"), &c);
    auto *nav = dynamic_cast<JPatcherHolderComponent *>(c);
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return nav->isShowing(); }));
    EXPECT_NE(nav->getResizeCorner(), nullptr);
    juce::ComponentBoundsConstrainer *k = nav->getHolderConstrainer();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getMinimumWidth(), 50);
    EXPECT_EQ(k->getMinimumHeight(), 50);
    EXPECT_EQ(k->getMaximumWidth(), 5000);
    EXPECT_EQ(k->getMaximumHeight(), 5000);
    EXPECT_NEAR(k->getFixedAspectRatio(), nav->getWidth() / static_cast<double>(nav->getHeight()), 1e-9)
        << "the ratio of the last rectangle the view set";
    object_method(x->navigator, S("invis"));
    wintest::settle(4);
    EXPECT_FALSE(nav->isShowing());
}
