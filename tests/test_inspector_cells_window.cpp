// An inspector box in a patcher in a real window (run under xvfb-run),
// inspecting a box of the same patcher with "boxtarget" set: a double click
// on a "value" cell opens its editor, a value typed through the display
// (XTEST) reaches the box's attribute as one undo step named after the
// attribute change, and a click on a check box cell toggles its attribute
// as one more; the cells are checked on snapshots as well.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "box_test_support.h"
#include "selection_ink.h"

#include "jpatcherlib/inspector/inspector_internal.h"
#include "jpatcherlib/tableview/component/DataTableComponent.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "jpatcherlib/tableview/tableview_internal.h"
#include "zam/zam.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"

#include <cstddef>
#include <string>

namespace {

// Drives an inspector's table through clicks and keys and checks what reaches the box it inspects.
// The fixture opens a patcher window, adds a Dial box, then an inspector with that Dial as its
// inspectee, and waits until the table shows. The tests find a cell by attribute name, send input
// to it and pump until the result appears, because input is handled later than the call that sends
// it. The two tests that change a value compare the undo count from before the input with the
// count after it.
t_symbol *S(const char *s) { return gensym(s); }

// The inspected box: its own object, with a float and a switch.
struct Dial {
    // The box header stays first, because the tests cast the box's object pointer straight to Dial
    // to read and write its fields.
    t_jbox b;
    double size;
    char on;
};
using DialBox = boxtest::SelfBox<0, 1, 7043, true, Dial>;

t_class *dial_class() {
    // SetUp runs for each test, so a class that is already set up is returned as it is and its
    // attributes are not added twice.
    if (t_class *c = DialBox::cls()) return c;
    t_class *c = DialBox::setup("cellswin_dial", 0);
    class_addattr(c, attr_offset_new("size", S("float64"), 0, nullptr, nullptr, offsetof(Dial, size)));
    class_addattr(c, attr_offset_new("on", S("char"), 0, nullptr, nullptr, offsetof(Dial, on)));
    class_attr_addattr_parse(c, "size", "label", S("symbol"), 0, "Size");
    class_attr_addattr_parse(c, "size", "category", S("symbol"), 0, "Appearance");
    class_attr_addattr_parse(c, "on", "label", S("symbol"), 0, "On");
    // The third test counts on this style to get a check box cell; "size" has no style and gets a
    // text cell.
    class_attr_addattr_parse(c, "on", "style", S("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "on", "category", S("symbol"), 0, "Appearance");
    class_register(S("box"), c);
    return c;
}

const char *const kPatcher = R"({ "patcher" : { "fileversion" : 1, "rect" : [ 100.0, 100.0, 560.0, 420.0 ],
  "locked" : 1, "boxes" : [ ], "lines" : [ ] } })";

class InspectorCellsWindow : public ::testing::Test, public wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip returns before start() has run, yet GoogleTest still calls TearDown afterwards.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        dial_class();
        start();
        // A fatal assertion inside open() returns from open() alone; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(open(kPatcher));
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S("dial"));
        t_atom rect[4];
        atom_setfloat(rect, 20), atom_setfloat(rect + 1, 20), atom_setfloat(rect + 2, 40), atom_setfloat(rect + 3, 40);
        dictionary_appendatoms(d, S("patching_rect"), 4, rect);
        dial = boxtest::make(p, d, "cellswin_dial");
        ASSERT_NE(dial, nullptr);
        // Written straight into the struct before the inspector exists, so the table's first
        // reading is 2.5 and no attribute change is involved.
        reinterpret_cast<Dial *>(dial)->size = 2.5;

        t_object *id = dictionary_new();
        t_atom who;
        atom_setobj(&who, dial);
        dictionary_appendatoms_flags(id, S("inspectees"), 1, &who, 1);
        dictionary_appendlong(id, S("boxtarget"), 1);
        // The inspector spans x 100 to 520 and y 20 to 320: clear of the dial, which ends at x 60,
        // and inside the 560 by 420 window.
        atom_setfloat(rect, 100), atom_setfloat(rect + 1, 20), atom_setfloat(rect + 2, 420), atom_setfloat(rect + 3, 300);
        dictionary_appendatoms(id, S("patching_rect"), 4, rect);
        t_object *b = boxtest::make(p, id, "inspector");
        ASSERT_NE(b, nullptr);
        // Checked before the cast below, which would misread a box of any other class.
        ASSERT_EQ(object_classname(b), S("inspector"));
        x = reinterpret_cast<t_jinspector *>(b);
        // table() can be null until the view has been made, so the condition tests for that before
        // asking whether it is showing.
        ASSERT_TRUE(wintest::pump_until([&] { return table() && table()->isShowing(); }));
        wintest::settle(10);
    }
    void TearDown() override {
        // Covers a SetUp that was skipped before there was a window to close.
        if (!gui) return;
        close();
    }

    DataViewComponent *table() { return dynamic_cast<DataViewComponent *>(zam_tableview::first_view(x->j_dv)); }
    // Gives -1 when the inspector has no row for the attribute at level 0.
    int row_of(const char *name) {
        t_attreditor *r = jinspector_lookupattr(x, S(name), 0);
        return r ? static_cast<int>(jdataview_row2id(x->j_dv, r)) : -1;
    }
    // A null result needs no check of its own: the tests' dynamic_cast keeps it null and their
    // ASSERT_NE reports it.
    juce::Component *value_cell(const char *name) {
        const int id = static_cast<int>(jdataview_colname2id(x->j_dv, S("value")));
        return table() ? table()->getCellComponent(row_of(name), id) : nullptr;
    }
    t_jundo *history() { return jpatchercontroller_gethistory(ctl); }
    // Counts the commands in the current context's undo stack, with no stack counting as 0. Tests
    // compare differences, so earlier steps do not matter.
    t_atom_long steps() {
        t_jundo_commandgroup *g = jundo_getundostack(history(), jundo_getcurrentcontext(history()));
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    void double_click(juce::Component &c) {
        // Worked out once, so that both clicks land on the same spot even if the first one changes
        // the layout.
        const auto at = c.localPointToGlobal(c.getLocalBounds().getCentre());
        if (xtest.ok()) {
            xtest.click_at(at);
            wintest::settle(2);
            xtest.click_at(at);
            wintest::settle(6);
        } else {
            wintest::click_centre(c);
            wintest::click_centre(c);
        }
    }
    // Double-clicks the cell's text through the display until its editor
    // opens: on a loaded machine the two clicks can land further apart than
    // a double click allows.
    bool open_editor(LabelCustomComponent &cell) {
        // The keys typed later go to the focused window, so the focus is set before the first
        // click.
        xtest.focus(*top);
        for (int attempt = 0; attempt < 3; ++attempt) {
            double_click(cell.label());
            if (wintest::pump_until([&] { return cell.label().getCurrentTextEditor() != nullptr; }, 3000)) return true;
        }
        return false;
    }
    // For printable ASCII the X key code equals the character code, so "7.5" sends 0x37, 0x2e,
    // 0x35 and then Return. Other characters are not handled by this cast.
    void type(const std::string &text) {
        for (char ch : text) {
            xtest.key(ch == '.' ? 0x2e : static_cast<unsigned long>(ch));
            wintest::settle(2);
        }
        xtest.key(0xff0d); // Return
        wintest::settle(6);
    }

    wintest::XTest xtest;
    t_object *dial = nullptr;
    t_jinspector *x = nullptr;
};

TEST_F(InspectorCellsWindow, AValueTypedIntoAValueCellIsOneUndoStepOnTheInspectedBox) {
    if (!xtest.ok()) GTEST_SKIP() << "the display has no XTEST";
    auto *cell = dynamic_cast<LabelCustomComponent *>(value_cell("size"));
    ASSERT_NE(cell, nullptr) << "a float value gets a text cell";
    EXPECT_EQ(cell->label().getText(), juce::String("2.5"));
    juce::Image before = wintest::snapshot(*cell, "inspector_value_before");
    EXPECT_GT(wintest::pixels_unlike(before, before.getBounds(), juce::Colours::white, 60), 0) << "the value is drawn";

    // Taken before the editor opens, so that anything the whole edit adds to the history is
    // counted.
    const t_atom_long was = steps();
    ASSERT_TRUE(open_editor(*cell)) << "a double click opens the cell's editor";
    // Typing then replaces the old text; with the caret merely at its end, the result would be
    // "2.57.5".
    cell->label().getCurrentTextEditor()->selectAll();
    type("7.5");
    // Comparing doubles with == is sound here, as 2.5 and 7.5 are both exact in binary.
    ASSERT_TRUE(wintest::pump_until([&] { return reinterpret_cast<Dial *>(dial)->size == 7.5; }))
        << "the typed value reaches the box; it is " << reinterpret_cast<Dial *>(dial)->size;
    EXPECT_EQ(steps(), was + 1) << "one undo step";
    // Zero means that each change begun on the inspector was also ended.
    EXPECT_EQ(x->j_inchange, 0) << "the edit is closed";
    EXPECT_EQ(object_attr_getlong(dial, S("editactive")), 0);
    EXPECT_TRUE(wintest::pump_until([&] { return cell->label().getText() == juce::String("7.5"); }))
        << "the cell shows the new value; it shows " << cell->label().getText();

    jpatchercontroller_undo(ctl);
    EXPECT_EQ(reinterpret_cast<Dial *>(dial)->size, 2.5) << "undo puts the old value back";
}

// A double click opens the value's editor with its text selected, drawn
// readable on the highlight (probed on a snapshot: the glyphs' pixels
// differ from the highlight's).
TEST_F(InspectorCellsWindow, ADoubleClickedValueShowsItsSelectedTextReadably) {
    if (!xtest.ok()) GTEST_SKIP() << "the display has no XTEST";
    // In place before the editor opens and until the test ends, so the editor is created and drawn
    // under it.
    wintest::ProgramLookAndFeel look;
    auto *cell = dynamic_cast<LabelCustomComponent *>(value_cell("size"));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(open_editor(*cell)) << "a double click opens the cell's editor";
    juce::TextEditor *ed = cell->label().getCurrentTextEditor();
    // The range's end is exclusive: 0 to 3 covers the three characters of "2.5". This is fatal
    // because the pixel counts below need a selection.
    ASSERT_EQ(ed->getHighlightedRegion(), juce::Range<int>(0, 3)) << "\"2.5\" opens selected";
    wintest::settle(6);
    const wintest::SelectionInk ink = wintest::selection_ink(*ed, "inspector_value_selected");
    EXPECT_GT(ink.highlight, 20) << "the selection shows its highlight";
    EXPECT_GT(ink.glyphs, 8) << "the selected glyphs differ from the highlight";
    xtest.key(0xff1b); // Escape
    wintest::settle(6);
}

// Runs without XTEST too, since a single click can be sent to the button directly.
TEST_F(InspectorCellsWindow, AClickOnACheckBoxCellTogglesTheAttributeAsOneUndoStep) {
    auto *cell = dynamic_cast<CheckBoxCustomComponent *>(value_cell("on"));
    ASSERT_NE(cell, nullptr) << "an on/off attribute gets a check box cell";
    EXPECT_FALSE(cell->button().getToggleState());
    // The unticked picture that the later snapshots are compared with, so it has to be taken
    // before the click.
    juce::Image off = wintest::snapshot(*cell, "inspector_check_off");
    const t_atom_long was = steps();
    if (xtest.ok()) {
        xtest.click_centre(cell->button());
        wintest::settle(6);
        // Moves the pointer off the button, so that a hover look does not count as a difference
        // between the snapshots.
        xtest.move_to({5, 5});
    } else {
        wintest::click_centre(cell->button());
    }
    ASSERT_TRUE(wintest::pump_until([&] { return reinterpret_cast<Dial *>(dial)->on == 1; })) << "the box is on";
    EXPECT_EQ(steps(), was + 1) << "one undo step";
    EXPECT_TRUE(wintest::pump_until([&] { return cell->button().getToggleState(); }));
    // The tick shows once the cell has repainted.
    int differ = 0;
    // The result is ignored on purpose: after a timeout, the check below fails and reports the
    // last count.
    wintest::pump_until([&] {
        juce::Image on = wintest::snapshot(*cell, "inspector_check_on");
        // Reset on each try; otherwise small differences would add up over repeated snapshots and
        // pass 4 without a tick.
        differ = 0;
        // The smaller height and width bound the loops, so pixels are read inside both images even
        // if the cell was resized.
        for (int yy = 0; yy < std::min(on.getHeight(), off.getHeight()); yy++)
            for (int xx = 0; xx < std::min(on.getWidth(), off.getWidth()); xx++)
                if (wintest::colour_distance(on.getPixelAt(xx, yy), off.getPixelAt(xx, yy)) > 40) differ++;
        return differ > 4;
    }, 5000);
    EXPECT_GT(differ, 4) << "the tick is drawn";
}

} // namespace
