// The editor's colour popup on a real patcher window (run under xvfb-run):
// the picker opens beside the selection, the colours picked with the
// mouse and typed into a slider (input made through XTEST) colour every
// selected box and cord, and the whole session is one undo step; a click
// outside the picker closes it, as does Return; dragging its ground moves
// it; a target deleted meanwhile is left out.  What the boxes paint is
// probed on a snapshot.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_window.h"
#include "window_test_support.h"

#include "jpatcherlib/colorpicker/colourselector.h"
#include "jpatcherlib/colorpicker/swatches_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jundo.h"
#include "zam/zam_patcherview.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// A box with a colour of its own that fills itself with it.
using PaintBox = boxtest::SelfBox<JBOX_FLAG_COLOR, 1, 143>;
void *paintbox_paint(boxtest::Box *x, t_object *view) {
    t_object *b = &x->b.b_ob;
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(b, view, &r);
    t_jrgba c{0, 0, 0, 1};
    object_attr_getcolor(b, S_("color"), &c);
    if (t_jgraphics *g = patcherview_get_jgraphics(view)) {
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_rectangle(g, 0, 0, r.width, r.height);
        jgraphics_fill(g);
    }
    return nullptr;
}
void setup_paintbox() {
    if (PaintBox::cls()) return;
    t_class *c = PaintBox::setup("colourpopup_box", JBOX_FLAG_COLOR);
    class_addmethod(c, as_method(paintbox_paint), "paint", A_CANT, 0);
    class_register(S_("box"), c);
}

// Three colour boxes that start red, and an object box without a colour
// joined to the first by a cord.
const char *kPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 60.0, 60.0, 500.0, 400.0 ], \"locked\" : 0, "
    "\"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"colourpopup_box\", \"id\" : \"a\", "
    "\"patching_rect\" : [ 30.0, 40.0, 60.0, 30.0 ], \"color\" : [ 1.0, 0.0, 0.0, 1.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"colourpopup_box\", \"id\" : \"b\", "
    "\"patching_rect\" : [ 30.0, 200.0, 60.0, 30.0 ], \"color\" : [ 1.0, 0.0, 0.0, 1.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"colourpopup_box\", \"id\" : \"c\", "
    "\"patching_rect\" : [ 300.0, 40.0, 60.0, 30.0 ], \"color\" : [ 1.0, 0.0, 0.0, 1.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"d\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 150.0, 120.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ { \"patchline\" : { \"source\" : [ \"a\", 0 ], \"destination\" : [ \"d\", 0 ] } } ] } }";

t_jrgba colour_of(t_object *o) {
    t_jrgba c{-1, -1, -1, -1};
    object_attr_getcolor(o, S_("color"), &c);
    return c;
}

::testing::AssertionResult same(const t_jrgba &a, juce::Colour b) {
    const juce::Colour c = juce::Colour::fromFloatRGBA(static_cast<float>(a.red), static_cast<float>(a.green),
                                                       static_cast<float>(a.blue), static_cast<float>(a.alpha));
    if (std::abs(c.getRed() - b.getRed()) <= 1 && std::abs(c.getGreen() - b.getGreen()) <= 1 &&
        std::abs(c.getBlue() - b.getBlue()) <= 1 && std::abs(c.getAlpha() - b.getAlpha()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << c.toDisplayString(true) << " is not " << b.toDisplayString(true);
}

// Whether the display has the pointer over the component (its window is
// mapped and takes input there): the pointer is moved to the point first.
bool hovering(wintest::XTest &xt, juce::Component *c, juce::Point<int> screen) {
    xt.move_to(screen);
    wintest::settle(2);
    juce::Component *u = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return u && (u == c || c->isParentOf(u));
}

// A step that types Return on the picker until its loop has ended: the
// picker's window is given the keyboard focus first, and a key lost on a
// busy display is typed again a few ticks later.
std::function<bool()> return_until_closed(wintest::XTest &xt, JColourSelector *&picker) {
    int ticks = 0;
    return [&xt, &picker, ticks]() mutable {
        if (JColourSelector::showing() == nullptr) return true;
        if (ticks++ % 5) return false;
        const bool focused = picker->getPeer() && picker->getPeer()->isFocused() && picker->hasKeyboardFocus(true);
        if (!focused) {
            xt.focus(*picker);
            picker->grabKeyboardFocus();
        } else {
            xt.key(0xff0d);
        }
        return false;
    };
}

class ColourPopupWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        setup_paintbox();
        swatches_reset();
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        line = jpatcher_get_firstline(p);
        ASSERT_NE(line, nullptr);
    }
    void TearDown() override {
        close();
        swatches_reset();
    }

public:
    t_object *line = nullptr;
    void select(std::vector<const char *> ids, bool cord) {
        pc->getBoxSelection().deselectAll();
        pc->getLineSelection().deselectAll();
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(obj_atom(box(id)));
        if (!a.empty()) pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        if (cord) {
            t_atom l = obj_atom(line);
            pc->setSelectedLines(1, &l);
        }
    }
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    t_atom_long enabled(const char *name) {
        t_atom_long handled = 0;
        return reinterpret_cast<t_ptr_int>(object_method(v, S_("updatecommand"), S_(name), &handled));
    }
    void command(const char *name) {
        t_atom rv;
        object_method_typed(v, S_(name), 0, nullptr, &rv);
    }
    // The number of pixels of a box's component (as shown) near the colour.
    int pixels_like(const char *id, juce::Colour c) {
        BoxComponent *bc = comp(id);
        if (!bc) return -1;
        const juce::Image img = wintest::snapshot_as_shown(*bc, std::string("colourpopup_") + id);
        const int unlike = wintest::pixels_unlike(img, img.getBounds().reduced(4), c, 16);
        return img.getBounds().reduced(4).getWidth() * img.getBounds().reduced(4).getHeight() - unlike;
    }
};

// The command is on for selected cords or colour boxes, off without.
TEST_F(ColourPopupWindow, CommandFollowsTheSelection) {
    select({}, false);
    EXPECT_EQ(enabled("colorpopup"), 0);
    select({"c"}, false);
    EXPECT_EQ(enabled("colorpopup"), 1);
    select({}, true);
    EXPECT_EQ(enabled("colorpopup"), 1);
    // With nothing selected the command opens nothing and changes nothing.
    select({}, false);
    const t_atom_long steps = undo_steps();
    command("colorpopup");
    EXPECT_EQ(JColourSelector::showing(), nullptr);
    EXPECT_EQ(undo_steps(), steps);
}

// A session of the popup: a click on the square, a click on the hue strip,
// a drag through the square, "hex" and a value typed into the red slider,
// then a click outside.  Every selected box and the cord take each colour;
// the unselected box stays red; one undo step gives all the old colours
// back and redo the last one.
TEST_F(ColourPopupWindow, PickedColoursColourTheSelectionInOneUndoStep) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    select({}, false);
    wintest::settle(4);
    EXPECT_GT(pixels_like("a", juce::Colours::red), 0);
    // The object box has no colour: it is left out.
    select({"a", "b", "d"}, true);
    const t_atom_long steps = undo_steps();
    const t_jrgba cord_before = colour_of(line);

    JColourSelector *picker = nullptr;
    juce::Colour shown, typed;
    int square_y = 0;
    bool open_beside = false;
    int preview_ok = -1;
    auto on_screen = [&] {
        picker = JColourSelector::showing();
        return picker && picker->isShowing() && picker->getPeer();
    };
    auto at = [&](juce::Component *c, float fx, float fy) {
        return c->localPointToGlobal(juce::Point<int>(juce::roundToInt(c->getWidth() * fx), juce::roundToInt(c->getHeight() * fy)));
    };
    wintest::Steps steps_run({
        [&] { return on_screen() && hovering(xt, picker->colourSpace(), at(picker->colourSpace(), 0.97f, 0.08f)); },
        [&] {
            // Beside the first target, the cord.
            const auto r = picker->getScreenBounds();
            const auto anchor = pc->PatchlineComponentFromPatchline(line)->getScreenBounds();
            open_beside = !r.intersects(anchor) || r.getX() >= anchor.getRight() || r.getRight() <= anchor.getX() ||
                          r.getY() >= anchor.getBottom() || r.getBottom() <= anchor.getY();
            // Starting from the colour of the cord, the first target.
            shown = picker->getCurrentColour();
            xt.click_at(at(picker->colourSpace(), 0.97f, 0.08f));
            return true;
        },
        [&] { return picker->getSaturation() > 0.9f && hovering(xt, picker->hueStrip(), at(picker->hueStrip(), 0.5f, 0.07f + 0.86f / 3)); },
        [&] {
            xt.click_at(at(picker->hueStrip(), 0.5f, 0.07f + 0.86f / 3));
            return true;
        },
        [&] {
            return std::fabs(picker->getHue() - 1.0f / 3) < 0.03f &&
                   hovering(xt, picker->colourSpace(), at(picker->colourSpace(), 0.97f, 0.1f));
        },
        [&] {
            // A drag down the square's right edge.
            xt.press();
            for (int i = 2; i <= 6; i++) {
                wintest::settle(2);
                xt.move_to(at(picker->colourSpace(), 0.97f, 0.1f * i));
            }
            wintest::settle(3);
            xt.release();
            square_y = 1;
            return true;
        },
        [&] {
            if (picker->getBrightness() > 0.6f) return false;
            // The preview shows the current colour.
            const juce::Image img = wintest::snapshot(*picker, "colourpopup_picker");
            preview_ok = wintest::colour_distance(img.getPixelAt(12, 12), picker->getCurrentColour()) < 12 ? 1 : 0;
            return true;
        },
        [&] { return hovering(xt, picker->button(3), picker->button(3)->getScreenBounds().getCentre()); },
        [&] {
            xt.click_centre(*picker->button(3));
            return true;
        },
        [&] {
            if (JColourSelector::getDisplayMode() != 3) return false;
            // The red slider's text box: a click opens its editor.
            juce::Slider *s = picker->slider(0);
            return hovering(xt, s, s->localPointToGlobal(juce::Point<int>(20, s->getHeight() / 2)));
        },
        [&] {
            juce::Slider *s = picker->slider(0);
            xt.focus(*picker);
            xt.click_at(s->localPointToGlobal(juce::Point<int>(20, s->getHeight() / 2)));
            return true;
        },
        [&] {
            juce::TextEditor *ed = nullptr;
            std::function<void(juce::Component *)> find = [&](juce::Component *c) {
                if (auto *t = dynamic_cast<juce::TextEditor *>(c)) ed = t;
                for (auto *k : c->getChildren()) find(k);
            };
            find(picker->slider(0));
            if (!ed || !ed->hasKeyboardFocus(true)) return false;
            ed->selectAll();
            for (unsigned long k : {0x38ul, 0x30ul}) xt.key(k); // "80"
            xt.key(0xff0d);                                     // Return
            return true;
        },
        [&] {
            if (picker->getCurrentColour().getRed() != 0x80) return false;
            typed = picker->getCurrentColour();
            // A click outside the picker, on the patcher's empty canvas.
            xt.click_at(pc->localPointToGlobal(juce::Point<int>(420, 330)));
            return true;
        },
    });
    command("colorpopup");
    EXPECT_FALSE(steps_run.timed_out());
    ASSERT_EQ(steps_run.done(), 13u);
    EXPECT_EQ(JColourSelector::showing(), nullptr);
    EXPECT_TRUE(open_beside);
    EXPECT_TRUE(same(cord_before, shown));
    EXPECT_EQ(preview_ok, 1);
    EXPECT_EQ(square_y, 1);

    // Every target took the last colour; the other box kept red.
    ASSERT_EQ(typed.getRed(), 0x80);
    EXPECT_TRUE(same(colour_of(box("a")), typed));
    EXPECT_TRUE(same(colour_of(box("b")), typed));
    EXPECT_TRUE(same(colour_of(line), typed));
    EXPECT_TRUE(same(colour_of(box("c")), juce::Colours::red));
    select({}, false);
    wintest::settle(6);
    EXPECT_GT(pixels_like("a", typed), 0);
    EXPECT_EQ(pixels_like("a", juce::Colours::red), 0);
    EXPECT_GT(pixels_like("c", juce::Colours::red), 0);

    // One step for the whole session, named after the colour change.
    EXPECT_EQ(undo_steps(), steps + 1);
    jpatchercontroller_undo(ctl);
    for (t_object *o : {box("a"), box("b")}) EXPECT_TRUE(same(colour_of(o), juce::Colours::red));
    EXPECT_TRUE(same(colour_of(line), shown));
    wintest::settle(6);
    EXPECT_GT(pixels_like("b", juce::Colours::red), 0);
    jpatchercontroller_redo(ctl);
    for (t_object *o : {box("a"), box("b"), line}) EXPECT_TRUE(same(colour_of(o), typed));
    JColourSelector(4, 4, 7).setDisplayMode(2);
}

// Return ends the session; a colour taken from a swatch colours the
// selection; without any change no undo step is left.
TEST_F(ColourPopupWindow, ReturnClosesAndAnUnchangedSessionLeavesNoStep) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    select({"c"}, false);
    const t_atom_long steps = undo_steps();
    JColourSelector *picker = nullptr;
    bool swatched = false;
    wintest::Steps quiet({
        [&] {
            picker = JColourSelector::showing();
            if (!picker || !picker->isShowing()) return false;
            wintest::settle(4);
            xt.focus(*picker);
            picker->grabKeyboardFocus();
            return true;
        },
        return_until_closed(xt, picker),
    });
    command("colorpopup");
    EXPECT_FALSE(quiet.timed_out());
    EXPECT_EQ(JColourSelector::showing(), nullptr);
    EXPECT_EQ(undo_steps(), steps);
    EXPECT_TRUE(same(colour_of(box("c")), juce::Colours::red));

    // Swatch 2 (white) clicked, then Return.
    wintest::Steps swatch({
        [&] {
            picker = JColourSelector::showing();
            return picker && picker->isShowing() &&
                   hovering(xt, picker->swatch(1), picker->swatch(1)->getScreenBounds().getCentre());
        },
        [&] {
            xt.click_centre(*picker->swatch(1));
            return true;
        },
        [&] {
            if (picker->getCurrentColour() != juce::Colours::white) return false;
            swatched = true;
            xt.focus(*picker);
            picker->grabKeyboardFocus();
            return true;
        },
        return_until_closed(xt, picker),
    });
    command("colorpopup");
    EXPECT_FALSE(swatch.timed_out());
    EXPECT_TRUE(swatched);
    EXPECT_TRUE(same(colour_of(box("c")), juce::Colours::white));
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "colorchange");
}

// Dragging the picker's own ground moves its window.
TEST_F(ColourPopupWindow, DraggingTheGroundMovesThePicker) {
    wintest::XTest xt;
    if (!xt.ok()) GTEST_SKIP() << "no XTEST";
    select({"c"}, false);
    JColourSelector *picker = nullptr;
    juce::Point<int> from, moved;
    wintest::Steps session({
        [&] {
            picker = JColourSelector::showing();
            if (!picker || !picker->isShowing()) return false;
            // Left of the red slider: the picker's own ground.
            from = picker->localPointToGlobal(juce::Point<int>(10, picker->slider(0)->getBounds().getCentreY()));
            return hovering(xt, picker, from);
        },
        [&] {
            const juce::Point<int> start = picker->getScreenPosition();
            xt.press();
            for (int i = 1; i <= 5; i++) {
                wintest::settle(2);
                xt.move_to(from + juce::Point<int>(8 * i, 6 * i));
            }
            wintest::settle(3);
            xt.release();
            wintest::settle(3);
            moved = picker->getScreenPosition() - start;
            return true;
        },
        return_until_closed(xt, picker),
    });
    command("colorpopup");
    EXPECT_FALSE(session.timed_out());
    EXPECT_EQ(moved, juce::Point<int>(40, 30));
    EXPECT_EQ(JColourSelector::showing(), nullptr);
    // Nothing picked, nothing changed.
    EXPECT_TRUE(same(colour_of(box("c")), juce::Colours::red));
}

// A target deleted while the picker is open (by a script, say) is left
// out of the colours picked after that; the others still take them.
TEST_F(ColourPopupWindow, ATargetDeletedWhileThePickerIsOpenIsLeftOut) {
    select({"a", "b"}, false);
    bool done = false;
    wintest::Steps session({
        [&] {
            JColourSelector *picker = JColourSelector::showing();
            if (!picker || !picker->isShowing()) return false;
            picker->swatchClicked(1);
            jpatcher_deleteobj(p, box("b"));
            picker->swatchClicked(8);
            done = true;
            picker->exitModalState(1);
            return true;
        },
    });
    command("colorpopup");
    EXPECT_FALSE(session.timed_out());
    EXPECT_TRUE(done);
    EXPECT_EQ(box("b"), nullptr);
    EXPECT_TRUE(same(colour_of(box("a")), juce::Colour(0xffcf5f5f)));
    EXPECT_TRUE(same(colour_of(box("c")), juce::Colours::red));
}

} // namespace
