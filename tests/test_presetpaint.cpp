// The preset box drawn into an image without a desktop (the view's picture
// of one box at zoom 4), probed by pixel: the four slot states in their
// colours, the circle around the hovered bubble as thick as the spacing,
// the hovered slot's number beside its bubble (with the storage object's
// name for the slot when bound), a grid that follows the
// box's size and the bubble attributes, and the drawing parameters; and on
// a real window, the clicks that store, recall and clear slots.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "holder_window.h"
#include "preset_test_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_patcherimages.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace presettest;
using zam_preset::t_jpreset;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

struct RGB {
    int r, g, b;
};

class PresetPaint : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("presettestwind");
        setup_classes();
        p = treetest::load_text(patcher_file({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}));
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("presettestwind"));
        v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        object_method(v, S("vis"));
        for (int i = 0; i < 5; i++) zam_tick();
        pb = jpatcher_getboxfromid(p, S("obj-1"));
        ASSERT_NE(pb, nullptr);
        x = P(pb);
    }
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // The box at zoom 4.
    juce::Image picture() {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(pb, &r);
        auto *s = static_cast<t_jsurface *>(object_method(v, S("getboximage"), pb, &r));
        if (!s) return {};
        juce::Image img = s->image.createCopy();
        jgraphics_surface_destroy(s);
        return img;
    }
    // The colour at a point of the box, in patcher units.
    static RGB at(const juce::Image &img, double px, double py) {
        const juce::Colour c = img.getPixelAt(static_cast<int>(std::lround(px * 4)), static_cast<int>(std::lround(py * 4)));
        return {c.getRed(), c.getGreen(), c.getBlue()};
    }
    // The centre of bubble n with the default geometry (8 columns).
    static t_pt centre(t_atom_long n) {
        const double col = static_cast<double>((n - 1) % 8), row = static_cast<double>((n - 1) / 8);
        return {col * 12 + 7.5, row * 12 + 7.5};
    }
    void storeSlot(t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        typedmess(pb, S("store"), 1, &a);
    }
    t_object *p = nullptr, *v = nullptr, *pb = nullptr;
    t_jpreset *x = nullptr;
};

bool near(const RGB &c, int r, int g, int b, int tol = 14) {
    return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}
std::string str(const RGB &c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

} // namespace

TEST_F(PresetPaint, TheFourSlotStatesShowInTheirColours) {
    storeSlot(2);
    storeSlot(3);
    storeSlot(4);
    t_atom a;
    atom_setlong(&a, 3);
    typedmess(pb, S("int"), 1, &a); // slot 3 active
    x->clicked = 4;                 // slot 4 under the pressed button
    const juce::Image img = picture();
    ASSERT_TRUE(img.isValid());
    EXPECT_EQ(img.getWidth(), 400);
    EXPECT_EQ(img.getHeight(), 160);
    const RGB empty = at(img, centre(1).x, centre(1).y);
    const RGB stored = at(img, centre(2).x, centre(2).y);
    const RGB active = at(img, centre(3).x, centre(3).y);
    const RGB clicked = at(img, centre(4).x, centre(4).y);
    EXPECT_TRUE(near(empty, 212, 212, 212)) << str(empty);
    // The stored gradient runs from .8 at the top to .41 at the bottom.
    EXPECT_TRUE(near(stored, 155, 155, 155, 20)) << str(stored);
    const RGB top = at(img, centre(2).x, 4.5), bottom = at(img, centre(2).x, 10.5);
    EXPECT_GT(top.r, bottom.r + 40) << str(top) << " " << str(bottom);
    EXPECT_GT(active.b, active.r + 40) << "blue: " << str(active);
    EXPECT_GT(clicked.g, clicked.r + 30) << "green: " << str(clicked);
    EXPECT_GT(clicked.g, clicked.b + 30) << str(clicked);
    // Between the bubbles: the background.
    const RGB between = at(img, 13.5, 7.5);
    EXPECT_TRUE(near(between, 240, 240, 240)) << str(between);
    // A pending store shows an empty slot in the clicked colours.
    x->clicked = 1;
    x->storepending = 1;
    const RGB pending = at(picture(), centre(1).x, centre(1).y);
    EXPECT_GT(pending.g, pending.r + 30) << str(pending);
}

TEST_F(PresetPaint, TheHoveredBubbleIsCircledAsThickAsTheSpacingAndItsNumberShown) {
    storeSlot(2);
    x->showtrack = 0;
    const juce::Image plain = picture();
    x->hovered = 1;
    const juce::Image ring = picture();
    // The ring reaches 1 + 1.5 units beyond the bubble's edge.
    const RGB before = at(plain, 14.0, 7.5), after = at(ring, 14.0, 7.5);
    EXPECT_TRUE(near(before, 240, 240, 240)) << str(before);
    EXPECT_LT(after.r, 140) << str(after);
    const RGB inside = at(ring, 7.5, 7.5);
    EXPECT_TRUE(near(inside, 212, 212, 212)) << "the bubble itself stays: " << str(inside);
    // Spacing 0: a line of width 0, nothing drawn below the bubble, where
    // a ring of width 3 would reach (bubble 9 begins there).
    const RGB wide = at(ring, 7.5, 14.0);
    object_attr_setlong(pb, S("spacing"), 0);
    EXPECT_EQ(x->spacing, 0);
    const RGB thin = at(picture(), 7.5, 14.0);
    EXPECT_TRUE(near(thin, 212, 212, 212)) << str(thin);
    EXPECT_LT(wide.r, 180) << str(wide);
    object_attr_setlong(pb, S("spacing"), 3);
    // With "showtrack" the number covers the next bubble (it does not fit
    // inside its own).
    x->showtrack = 1;
    const juce::Image label = picture();
    int differing = 0;
    for (double px = 15; px < 24; px += 0.5)
        for (double py = 3; py < 12; py += 0.5) {
            const RGB a = at(ring, px, py), b = at(label, px, py);
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30) differing++;
        }
    EXPECT_GT(differing, 10);
}

TEST_F(PresetPaint, TheGridFollowsTheBoxSizeAndTheBubbleAttributes) {
    // Bubble size and spacing clip at their least values.
    object_attr_setlong(pb, S("bubblesize"), 1);
    object_attr_setlong(pb, S("margin"), -5);
    EXPECT_EQ(x->bubblesize, 2);
    EXPECT_EQ(x->margin, 0);
    object_attr_setlong(pb, S("bubblesize"), 16);
    object_attr_setlong(pb, S("spacing"), 4);
    object_attr_setlong(pb, S("margin"), 2);
    storeSlot(5); // 100 x 40: 4 columns of 20, one row of 20 ... slot 5 not drawn
    storeSlot(4);
    const juce::Image img = picture();
    const RGB fourth = at(img, 3 * 20 + 2 + 8, 2 + 8);
    EXPECT_LT(fourth.r, 200) << "slot 4 stored: " << str(fourth);
    t_atom_long k = 0, m = 0;
    zam_preset::grid(x, 100, 40, &k, &m);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(m, 1);
    // The second row would start at y 22: nothing is drawn there.
    const RGB below = at(img, 10, 30);
    EXPECT_TRUE(near(below, 240, 240, 240)) << str(below);
    // The drawing parameters of the box painter.
    t_jboxdrawparams d{};
    jbox_getdrawparams(pb, v, &d);
    EXPECT_EQ(d.d_cornersize, 8);
    EXPECT_EQ(d.d_borderthickness, 2);
    EXPECT_NEAR(d.d_boxfillcolor.red, .94, 1e-6);
    EXPECT_NEAR(d.d_bordercolor.red, .5, 1e-6);
}

TEST_F(PresetPaint, ABoundBoxLabelsTheHoveredSlotWithTheStoragesName) {
    // The storage box joins the patcher and the preset binds to it.
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("varname"), S("ps"));
    t_object *sb = boxtest::make(p, d, "presetstorage");
    ASSERT_NE(sb, nullptr);
    t_atom a;
    atom_setsym(&a, S("ps"));
    object_attr_setvalueof(pb, S("pattrstorage"), 1, &a);
    for (int i = 0; i < 5; i++) zam_tick();
    ASSERT_TRUE(zam_preset::bound(x));
    // Slot 2 is named "two", slot 1 nothing: the label of 2 is wider.
    auto label_width = [&](t_atom_long n) {
        x->hovered = 0;
        const juce::Image plain = picture();
        x->hovered = n;
        const juce::Image lit = picture();
        int right = 0;
        for (int px = 0; px < plain.getWidth(); px++)
            for (int py = 0; py < plain.getHeight(); py++) {
                const juce::Colour c1 = plain.getPixelAt(px, py), c2 = lit.getPixelAt(px, py);
                if (std::abs(c1.getRed() - c2.getRed()) + std::abs(c1.getGreen() - c2.getGreen()) > 40) right = std::max(right, px);
            }
        return right;
    };
    const int one = label_width(1), two = label_width(2);
    EXPECT_GT(two - 4 * 12, one + 4 * 12) << one << " " << two;
    object_attr_setvalueof(pb, S("pattrstorage"), 0, nullptr);
    for (int i = 0; i < 5; i++) zam_tick();
    jpatcher_deleteobj(p, sb);
}

// ---- On a real window (run under xvfb-run). ----

namespace {

class PresetPaintWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        setup_classes();
        log().clear();
        const std::string text = patcher_file({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""},
                                               {"obj-3", "presetrec", ""}, {"obj-4", "presetrec", ""}},
                                              {{"obj-1", 1, "obj-3", 0}, {"obj-1", 3, "obj-4", 0}});
        p = treetest::load_text(text);
        ASSERT_NE(p, nullptr);
        v = jpatcher_vis_imp(p, 1);
        ASSERT_NE(v, nullptr);
        pc = zam_editor::view_of(v)->component;
        ASSERT_TRUE(wintest::pump_until([&] { return pc->isShowing() && pc->getPeer(); }));
        patcherview_setlocked(v, 1);
        wintest::settle(10);
        peer = pc->getPeer();
        top = &peer->getComponent();
        pb = jpatcher_getboxfromid(p, S("obj-1"));
        ASSERT_NE(pb, nullptr);
        jbox_get_patching_rect(pb, &rect);
    }
    void TearDown() override {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (p) object_free(p);
        wintest::settle();
        gui.reset();
    }
    // A point of the box (its own units) in the window's pixels.
    juce::Point<float> at(double bx, double by) {
        int wx = 0, wy = 0;
        pc->canvasToWorld(rect.x + bx, rect.y + by, &wx, &wy);
        return top->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy)).toFloat();
    }
    void send(double bx, double by, bool down, int flags = 0) {
        juce::ModifierKeys mods(flags | (down ? juce::ModifierKeys::leftButtonModifier : 0));
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(bx, by), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock);
        clock += 20;
        wintest::settle(3);
    }
    void click(double bx, double by, int flags = 0) {
        send(bx, by, false, flags);
        send(bx, by, true, flags);
        send(bx, by, false, flags);
    }
    RGB shown(double bx, double by) {
        zam_editor::BoxComponent *bc = pc->boxComponentFromBox(pb);
        if (!bc) return {-1, -1, -1};
        const juce::Image img = bc->createComponentSnapshot(bc->getLocalBounds(), false);
        int wx = 0, wy = 0, ox = 0, oy = 0;
        pc->canvasToWorld(rect.x + bx, rect.y + by, &wx, &wy);
        const juce::Point<int> local = bc->getLocalPoint(pc->getWorldComponent(), juce::Point<int>(wx, wy));
        (void)ox;
        (void)oy;
        const juce::Colour c = img.getPixelAt(local.x, local.y);
        return {c.getRed(), c.getGreen(), c.getBlue()};
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr, *v = nullptr, *pb = nullptr;
    zam_editor::PatcherComponent *pc = nullptr;
    juce::ComponentPeer *peer = nullptr;
    juce::Component *top = nullptr;
    juce::int64 clock = 1000000;
    t_rect rect{0, 0, 0, 0};
};

} // namespace

TEST_F(PresetPaintWindow, ClicksInALockedWindowStoreRecallAndClearSlots) {
    auto *x = P(pb);
    K(jpatcher_getboxfromid(p, S("obj-2")))->value = 42;
    const RGB before = shown(19.5, 7.5);
    EXPECT_TRUE(near(before, 212, 212, 212)) << "empty: " << str(before);
    // Shift-click on bubble 2: stored at the release, its number out of
    // the fourth outlet.
    click(19.5, 7.5, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-4 2"}));
    ASSERT_NE(zam_preset::slot(x, 2), nullptr);
    EXPECT_EQ(zam_preset::slot(x, 2)->stored, 1);
    EXPECT_EQ(slot_text(pb, 2), "5 @obj-2 presetknob int 42");
    // The pointer over it is tracked.
    EXPECT_EQ(x->hovered, 2);
    // A plain click recalls it: the number out of the second outlet.
    K(jpatcher_getboxfromid(p, S("obj-2")))->value = 0;
    log().clear();
    click(19.5, 7.5);
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-3 2"}));
    EXPECT_EQ(K(jpatcher_getboxfromid(p, S("obj-2")))->value, 42);
    EXPECT_EQ(x->current, 2);
    // Away from the box the hover ends; the bubble shows as active.
    send(300, 300, false);
    wintest::pump_until([&] { return x->hovered == 0; }, 2000);
    EXPECT_EQ(x->hovered, 0);
    const RGB active = shown(19.5, 7.5);
    EXPECT_GT(active.b, active.r + 30) << "active: " << str(active);
    // Shift-Option clears it.
    click(19.5, 7.5, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier);
    EXPECT_EQ(zam_preset::slot(x, 2)->stored, 0);
    EXPECT_EQ(x->current, 0);
}
