// The font panel on a display (run under xvfb-run), with a patcher in a
// real window: the view's "showfontpanel" opens the panel on the selected
// boxes and shows their font, a click on a family in the panel's list
// changes every selected box in one "changefont" undo step, the bold
// switch does the same for the face, a selection of different sizes shows
// no current font, and "hidefontpanel" takes the panel away.
#include "zam_test_support.h"
#include "patcher_window.h"

#include "jpatcherlib/fontpanel/fontpanel_internal.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"

#include <string>
#include <vector>

namespace fp = zam_fontpanel;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

std::string patcher_text() {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 400.0, 300.0 ], "
                    "\"locked\" : 0, \"boxes\" : [ ";
    const char *ids[] = {"a", "b", "c"};
    const double sizes[] = {12, 12, 18};
    for (int i = 0; i < 3; i++)
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ " +
             std::to_string(i) + "\", \"id\" : \"" + ids[i] + "\", \"patching_rect\" : [ 20.0, " +
             std::to_string(20 + 50 * i) + ", 60.0, 22.0 ], \"fontname\" : \"DejaVu Sans\", \"fontsize\" : " +
             std::to_string(sizes[i]) + " } }";
    return s + " ], \"lines\" : [ ] } }";
}

class FontPanelWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(open(patcher_text().c_str()));
    }
    void TearDown() override {
        if (!gui) return;
        fontpanel_shutdown(); // the panel's window goes before the toolkit
        close();
    }
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(zam_editor::obj_atom(box(id)));
        pc->getBoxSelection().deselectAll();
        pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        wintest::settle(2);
    }
    void command(const char *name) {
        t_atom rv;
        object_method_typed(v, S(name), 0, nullptr, &rv);
        wintest::settle(4);
    }
    t_jundo *history() { return jpatchercontroller_gethistory(ctl); }
    t_atom_long steps() {
        t_jundo_commandgroup *g = jundo_getundostack(history(), jundo_getcurrentcontext(history()));
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // A click made by the display itself, so that the pointer the server
    // knows is where the click is (else the display's own crossing events
    // can come between a press and its release); through the window's peer
    // where the display has no XTEST.
    void click(juce::Component &c, juce::Point<int> local) {
        if (xtest.ok()) {
            xtest.click_at(c.localPointToGlobal(local));
            wintest::settle(4);
            xtest.move_to({5, 5});
        } else {
            wintest::click(c, local);
        }
        wintest::settle(4);
    }
    wintest::XTest xtest;
    // Clicks the row of a family in the panel's list, as the user does.
    void click_family(const char *family) {
        juce::ListBox *list = fp::window_fontlist();
        ASSERT_NE(list, nullptr);
        const int row = fp::window_row_of(S(family));
        ASSERT_GE(row, 0) << family << " is not listed";
        list->scrollToEnsureRowIsOnscreen(row);
        wintest::settle(4);
        const juce::Rectangle<int> r = list->getRowPosition(row, true);
        ASSERT_TRUE(list->getLocalBounds().contains(r.getCentre()));
        click(*list, r.getCentre());
        wintest::settle(4);
    }
};

TEST_F(FontPanelWindow, ShowsTheSelectionsFontAndAppliesAFamilyInOneStep) {
    select({"a", "b"});
    EXPECT_EQ(fontpanel_isvisible(), 0);
    command("showfontpanel");
    ASSERT_TRUE(wintest::pump_until([] { return fontpanel_isvisible() != 0; }));
    juce::Component *w = fp::window_component();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return w->isShowing() && w->getPeer(); }));
    fp::Shown s = fp::window_shown();
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(s.name, S("DejaVu Sans"));
    EXPECT_EQ(s.size, 12);
    EXPECT_EQ(fp::window_sizebox()->getText(), "12");
    wintest::snapshot(*w, "fontpanel_shown");

    // A third box of another size: nothing is shown as current.
    select({"a", "b", "c"});
    s = fp::window_shown();
    EXPECT_FALSE(s.selected);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(fp::window_sizebox()->getText(), "");

    const t_atom_long before = steps();
    ASSERT_NO_FATAL_FAILURE(click_family("DejaVu Serif"));
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getsym(box("c"), S("fontname")) == S("DejaVu Serif"); }));
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getsym(box(id), S("fontname")), S("DejaVu Serif")) << id;
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(jundo_topname(history(), jundo_getcurrentcontext(history())), "changefont");
    EXPECT_TRUE(dictionary_hasentry(fontpanel_getrecent(), S("DejaVu Serif")));
    jundo_undo(history());
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getsym(box(id), S("fontname")), S("DejaVu Sans")) << id;
}

TEST_F(FontPanelWindow, TheBoldSwitchSetsTheFaceOfTheSelection) {
    select({"a", "c"});
    command("showfontpanel");
    ASSERT_TRUE(wintest::pump_until([] { return fontpanel_isvisible() != 0; }));
    juce::Component *w = fp::window_component();
    ASSERT_TRUE(wintest::pump_until([&] { return w->isShowing() && w->getPeer(); }));
    juce::ToggleButton *bold = fp::window_bold();
    ASSERT_NE(bold, nullptr);
    const t_atom_long before = steps();
    click(*bold, bold->getLocalBounds().getCentre());
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getlong(box("c"), S("fontface")) == 1; }));
    EXPECT_EQ(object_attr_getlong(box("a"), S("fontface")), 1);
    EXPECT_EQ(object_attr_getlong(box("b"), S("fontface")), 0);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_STREQ(jundo_topname(history(), jundo_getcurrentcontext(history())), "changefont");

    // The panel follows a new selection of the window's view.
    select({"b"});
    EXPECT_FALSE(bold->getToggleState());
    select({"a"});
    EXPECT_TRUE(bold->getToggleState());

    command("hidefontpanel");
    EXPECT_EQ(fontpanel_isvisible(), 0);
    EXPECT_FALSE(w->isVisible());
}

} // namespace
