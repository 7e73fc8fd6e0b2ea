// The arrange and object commands of the patcher view, on a view without a
// window: each command acts on the selection (and nothing else), makes
// exactly one undo step that gives the saved patcher back and redoes it,
// and does nothing with an empty selection; the enablers follow the
// selection; cord commands reach the selected cords; the colour menu
// resets or applies a palette colour as one undo step; layer switches
// toggle; a delegated key message reaches the application in an array of
// its own.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "box_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_json.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jundo.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_wiretap.h"

#include <functional>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Drives a patcher view by its commands and compares whole saved patchers before and after. A
// patcher is written as JSON text, loaded, and shown in a view without a window; `select` sets the
// selection and `command` sends what a menu item would. `saved` turns the patcher back into text,
// so one string comparison tells whether a command, its undo or its redo changed anything. The
// parameterised suites run tables of commands through this path, and the remaining tests cover
// cords, fonts, switches, context items and delegated keys.
t_symbol *S_(const char *s) { return gensym(s); }

// a -> b -> c down the left, d on its own to the right; "extra" adds keys
// to a box's dictionary.
struct Bx {
    const char *id, *text; // a null text: a box of the colour box class
    double x, y, w;
    // Pasted directly behind the bracket that closes the rectangle, so a non-empty value has to
    // begin with a comma.
    const char *extra = "";
};

// Writes the patcher as text for the loader. Heights are fixed at 22, so a box gives only place
// and width. With `cords` set, the list has to contain boxes a, b and c, because the two cords
// name them.
std::string patcher_json(const std::vector<Bx> &boxes, bool cords) {
    std::string s = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 800.0, 700.0 ], \"locked\" : 0, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) {
        const Bx &b = boxes[i];
        // The class name and the text are joined here so that a box without text leaves out the
        // "text" key altogether.
        const std::string head = b.text ? std::string("\"newobj\", \"text\" : \"") + b.text + "\""
                                        : std::string("\"arrange_colourbox\"");
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : " + head + ", \"id\" : \"" + b.id +
             "\", \"patching_rect\" : [ " + std::to_string(b.x) + ", " +
             std::to_string(b.y) + ", " + std::to_string(b.w) + ", 22.0 ]" + b.extra + " } }";
    }
    s += " ], \"lines\" : [ ";
    if (cords)
        s += "{ \"patchline\" : { \"source\" : [ \"a\", 0 ], \"destination\" : [ \"b\", 0 ] } }, "
             "{ \"patchline\" : { \"source\" : [ \"b\", 0 ], \"destination\" : [ \"c\", 0 ] } }";
    return s + " ] }";
}

// The object boxes hold small arithmetic objects. The first three are 60 units apart in one
// column, and `open` stacks the boxes in this order with d in front, which is where the expected
// orders start.
const std::vector<Bx> kBoxes = {{"a", "+ 1", 30, 40, 60},
                                {"b", "* 2", 30, 100, 60},
                                {"c", "- 3", 30, 160, 60},
                                {"d", "/ 4", 300, 40, 60}};

std::string json_of(t_object *d) {
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    // The text belongs to the writer, so it is copied into the string before the writer is freed.
    char **h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h ? *h : "";
    object_free(w);
    return s;
}

// The patcher as saved (its boxes sorted by id) and its box order.
std::string saved(t_object *p) {
    // Sorting makes the text independent of the order in which the boxes are held, which also
    // hides the stacking order. The ids are therefore added at the end in list order; without them
    // a command such as "bringtofront" could look as if it had changed nothing.
    t_object *d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    jpatcher_sortdictionary(d);
    std::string s = json_of(d);
    object_free(d);
    t_linklist *l = jpatcher_getboxlist(p);
    for (t_atom_long i = 0; i < linklist_getsize(l); i++)
        s += std::string(" ") + jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name;
    return s;
}

// A box that is its own object and has a colour of its own.
using ColourBox = boxtest::SelfBox<JBOX_FLAG_COLOR, 1, 54>;
void setup_colour_box() {
    // The class stays registered for the whole run, so only the first test that gets here sets it
    // up.
    if (ColourBox::cls()) return;
    class_register(gensym("box"), ColourBox::setup("arrange_colourbox", JBOX_FLAG_COLOR));
}

t_rect rect_of(t_object *b) {
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    return r;
}

// Holds the patcher, its view and its controller for one test. The tests call `open` themselves,
// because many need their own boxes. The members are public since the check functions in the case
// tables reach them through a reference.
class ArrangeCommands : public ::testing::Test {
public:
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr;
    PatcherComponent *pc = nullptr;

    void open(const std::vector<Bx> &boxes = kBoxes, bool cords = true) {
        // The view is built from JUCE components, which need the message manager to exist first.
        juce::MessageManager::getInstance();
        setup_colour_box();
        p = treetest::load_text(treetest::file_json(patcher_json(boxes, cords)));
        // A failed ASSERT leaves only this function, not the test that called it. Callers wrap
        // `open` in ASSERT_NO_FATAL_FAILURE so that they stop as well.
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("arrange_nowindow")); // no such window class: no window
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        ASSERT_NE(view_of(v), nullptr);
        pc = view_of(v)->component;
        ASSERT_NE(pc, nullptr);
        // Undo and redo go through the patcher's controller and not through the view.
        ctl = static_cast<t_object *>(object_attr_getobj(p, S_("controller")));
        ASSERT_NE(ctl, nullptr);
        // The boxes stacked in the order listed, the last in front.
        for (const Bx &b : boxes) jbox_bringtofront(box(b.id));
    }
    void TearDown() override {
        // The view refers to the patcher and so goes first. Either pointer is null if `open`
        // stopped early.
        if (v) object_free(v);
        if (p) object_free(p);
    }
    // The view's command as a menu item sends it, with long arguments.
    void command(const char *name, std::vector<t_atom_long> args = {}) {
        // Numbers are passed on as long atoms in the order given. Without arguments the count is
        // 0.
        std::vector<t_atom> a(args.size());
        for (size_t i = 0; i < args.size(); i++) atom_setlong(&a[i], args[i]);
        t_atom rv;
        object_method_typed(v, S_(name), static_cast<long>(a.size()), a.data(), &rv);
    }
    t_atom_long enabled(const char *name) {
        // The view expects a place to write whether it knows the command; the tests look only at
        // the returned state. That state is a number and not just yes or no, as "bringtofront"
        // gives 2 for two boxes.
        t_atom_long handled = 0;
        return reinterpret_cast<t_ptr_int>(object_method(v, S_("updatecommand"), S_(name), &handled));
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S_(id)); }
    // Walks the cords again at each call, so a list taken after an undo holds the cords that exist
    // then.
    std::vector<t_object *> cords() {
        std::vector<t_object *> out;
        for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) out.push_back(l);
        return out;
    }
    // Replaces the selection and does not add to it, as boxes and cords are both deselected first.
    // Calling it with two empty lists leaves nothing selected. The ids have to exist in the
    // patcher.
    void select(std::vector<const char *> ids, std::vector<t_object *> lines = {}) {
        std::vector<t_atom> a;
        for (const char *id : ids) a.push_back(obj_atom(box(id)));
        pc->getBoxSelection().deselectAll();
        pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        std::vector<t_atom> l;
        for (t_object *o : lines) l.push_back(obj_atom(o));
        pc->getLineSelection().deselectAll();
        if (!l.empty()) pc->setSelectedLines(static_cast<t_atom_long>(l.size()), l.data());
    }
    t_atom_long undo_steps() {
        // Without a history or an undo stack there are no steps, so both cases count as 0.
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // The box order, back-most first.
    std::string order() {
        std::string s;
        t_linklist *l = jpatcher_getboxlist(p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++)
            s += (s.empty() ? "" : " ") + std::string(jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name);
        return s;
    }
    t_jrgba colour(t_object *o) {
        // Starts outside the valid range, so a colour that could not be read does not match an
        // expected one.
        t_jrgba c{-1, -1, -1, -1};
        object_attr_getcolor(o, S_("color"), &c);
        return c;
    }
    // Compares exactly. This works because both sides come from the same table or from the same
    // literal values, with no arithmetic in between.
    static bool same(const t_jrgba &a, const t_jrgba &b) {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }
    static t_jrgba palette(t_atom_long index) {
        t_jrgba c{0, 0, 0, 1};
        set_jrgba_from_boxcolor_index(index, &c);
        return c;
    }
};

// ---- One undo step per command. ----

struct StepCase {
    const char *name;
    const char *command;
    std::vector<t_atom_long> args;
    std::vector<const char *> selection;
    bool withCord;            // the first cord (a -> b) selected too
    std::vector<Bx> boxes;    // empty: the standard four
    std::function<void(ArrangeCommands &)> check;
};

// Changes a copy of the standard boxes. An id that is not among them leaves the copy as it was.
std::vector<Bx> with_extra(const char *id, const char *extra) {
    std::vector<Bx> b = kBoxes;
    for (Bx &x : b)
        if (std::string(x.id) == id) x.extra = extra;
    return b;
}

// The joined object boxes and three red boxes of a class with a colour.
const std::vector<Bx> kColourBoxes = {{"a", "+ 1", 30, 40, 60},
                                      {"b", "* 2", 30, 100, 60},
                                      {"c", "- 3", 30, 160, 60},
                                      {"k", nullptr, 300, 40, 40, ", \"color\" : [ 1.0, 0.0, 0.0, 1.0 ]"},
                                      {"m", nullptr, 300, 120, 40, ", \"color\" : [ 1.0, 0.0, 0.0, 1.0 ]"},
                                      {"n", nullptr, 300, 200, 40, ", \"color\" : [ 1.0, 0.0, 0.0, 1.0 ]"}};

class ArrangeSteps : public ArrangeCommands, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ArrangeSteps, ActsOnTheSelectionAsOneUndoStep) {
    const StepCase &k = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(k.boxes.empty() ? kBoxes : k.boxes));
    // Only the front cord is ever added to the selection here. The second cord stays unselected
    // and must come back unchanged in the compared text.
    select(k.selection, k.withCord ? std::vector<t_object *>{cords().front()} : std::vector<t_object *>{});
    const std::string before = saved(p);
    const t_atom_long steps = undo_steps();
    command(k.command, k.args);
    // The check has to run before the undo, which takes the effect away again.
    k.check(*this);
    const std::string after = saved(p);
    // A command that did nothing would pass the undo and redo comparisons below without proving
    // anything, so a change is required.
    EXPECT_NE(after, before);
    // One step for the whole command, however many boxes are selected and whether or not a cord is
    // among them.
    EXPECT_EQ(undo_steps(), steps + 1);
    jpatchercontroller_undo(ctl);
    // The whole patcher is compared, so an undo that restored the boxes but not their stacking
    // order would fail here.
    EXPECT_EQ(saved(p), before);
    jpatchercontroller_redo(ctl);
    EXPECT_EQ(saved(p), after);
}

// The expected values follow from each row's layout. In the row case the selected boxes spread 370
// across and 40 down, so they are lined up at one height; in the column case they spread 20 across
// and 360 down. The stacking cases start from a b c d, so bringing a and b to the front gives c d
// a b. The suffix for the test name comes from the first field, so the names have to differ.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArrangeSteps,
    ::testing::Values(
        // Diagonal, wider than tall: a row at the leftmost box's top.
        StepCase{"LineupRow", "lineup", {}, {"a", "b", "d"}, false,
                 {{"a", "+ 1", 30, 40, 60}, {"b", "* 2", 200, 60, 60}, {"c", "- 3", 30, 300, 60},
                  {"d", "/ 4", 400, 80, 60}},
                 [](ArrangeCommands &t) {
                     // b moves up from 60 and d from 80 to the top of a, which is the leftmost
                     // box. Their x positions are to stay as they were.
                     for (const char *id : {"a", "b", "d"}) EXPECT_EQ(rect_of(t.box(id)).y, 40) << id;
                     EXPECT_EQ(rect_of(t.box("b")).x, 200);
                 }},
        // Diagonal, taller than wide: a column at the topmost box's left.
        StepCase{"LineupColumn", "lineup", {}, {"a", "b", "c"}, false,
                 {{"a", "+ 1", 50, 40, 60}, {"b", "* 2", 60, 200, 60}, {"c", "- 3", 70, 400, 60},
                  {"d", "/ 4", 400, 80, 60}},
                 [](ArrangeCommands &t) {
                     // b comes from x 60 and c from x 70 to the 50 of a, the topmost box. The
                     // heights at which they stand are not touched.
                     for (const char *id : {"a", "b", "c"}) EXPECT_EQ(rect_of(t.box(id)).x, 50) << id;
                     EXPECT_EQ(rect_of(t.box("c")).y, 400);
                 }},
        // The cord a -> b runs straight down once b moves under a's outlet.
        StepCase{"LineupConnections", "lineupconnections", {}, {"a", "b"}, false,
                 {{"a", "+ 1", 30, 40, 60}, {"b", "* 2", 90, 100, 60}, {"c", "- 3", 30, 160, 60},
                  {"d", "/ 4", 300, 40, 60}},
                 [](ArrangeCommands &t) { EXPECT_EQ(rect_of(t.box("b")).x, 30); }},
        StepCase{"FixWidth", "fixwidth", {}, {"d"}, false, {},
                 [](ArrangeCommands &t) { EXPECT_LT(rect_of(t.box("d")).width, 60); }},
        StepCase{"BringToFront", "bringtofront", {}, {"a", "b"}, false, {},
                 [](ArrangeCommands &t) { EXPECT_EQ(t.order(), "c d a b"); }},
        StepCase{"SendToBack", "sendtoback", {}, {"d"}, false, {},
                 [](ArrangeCommands &t) { EXPECT_EQ(t.order(), "d a b c"); }},
        StepCase{"BringForward", "bringforward", {}, {"a"}, false, {},
                 [](ArrangeCommands &t) { EXPECT_EQ(t.order(), "b a c d"); }},
        StepCase{"SendBackward", "sendbackward", {}, {"c"}, false, {},
                 [](ArrangeCommands &t) { EXPECT_EQ(t.order(), "a c b d"); }},
        StepCase{"Hide", "hide", {}, {"a", "c"}, false, {},
                 [](ArrangeCommands &t) {
                     // b lies between the two selected boxes in the column and in the stacking
                     // order, but it was not selected and has to stay visible.
                     EXPECT_TRUE(jbox_get_hidden(t.box("a")));
                     EXPECT_FALSE(jbox_get_hidden(t.box("b")));
                     EXPECT_TRUE(jbox_get_hidden(t.box("c")));
                 }},
        StepCase{"Show", "show", {}, {"b"}, false, with_extra("b", ", \"hidden\" : 1"),
                 [](ArrangeCommands &t) { EXPECT_FALSE(jbox_get_hidden(t.box("b"))); }},
        StepCase{"IgnoreClick", "ignoreclick", {}, {"b", "d"}, false, {},
                 [](ArrangeCommands &t) {
                     EXPECT_TRUE(jbox_get_ignoreclick(t.box("b")));
                     EXPECT_TRUE(jbox_get_ignoreclick(t.box("d")));
                     EXPECT_FALSE(jbox_get_ignoreclick(t.box("a")));
                 }},
        StepCase{"RespondToClick", "respondtoclick", {}, {"b"}, false, with_extra("b", ", \"ignoreclick\" : 1"),
                 [](ArrangeCommands &t) { EXPECT_FALSE(jbox_get_ignoreclick(t.box("b"))); }},
        StepCase{"IncludeInBackground", "includebg", {}, {"c"}, false, {},
                 [](ArrangeCommands &t) {
                     // Setting the flag also moves the box: c goes behind a and b, since the
                     // background layer comes first in the list.
                     EXPECT_TRUE(jbox_get_background(t.box("c")));
                     EXPECT_EQ(t.order(), "c a b d") << "background boxes come first";
                 }},
        StepCase{"RemoveFromBackground", "excludebg", {}, {"b"}, false, with_extra("b", ", \"background\" : 1"),
                 [](ArrangeCommands &t) { EXPECT_FALSE(jbox_get_background(t.box("b"))); }},
        StepCase{"AddToPresentation", "addtopresentation", {}, {"a", "d"}, false, {},
                 [](ArrangeCommands &t) {
                     // The two selected boxes join the presentation; b, unselected, stands for the
                     // rest.
                     EXPECT_TRUE(jbox_get_presentation(t.box("a")));
                     EXPECT_TRUE(jbox_get_presentation(t.box("d")));
                     EXPECT_FALSE(jbox_get_presentation(t.box("b")));
                 }},
        StepCase{"RemoveFromPresentation", "removefrompresentation", {}, {"c"}, false,
                 with_extra("c", ", \"presentation\" : 1, \"presentation_rect\" : [ 5.0, 5.0, 60.0, 22.0 ]"),
                 [](ArrangeCommands &t) { EXPECT_FALSE(jbox_get_presentation(t.box("c"))); }},
        // Item 3 is palette colour 1, on the boxes and the cord alike.
        StepCase{"ColourFromPalette", "wcolor", {3}, {"k", "m"}, true, kColourBoxes,
                 [](ArrangeCommands &t) {
                     // The item number is two above the palette index, as the first two items are
                     // the resets: item 3 gives colour 1.
                     EXPECT_TRUE(t.same(t.colour(t.box("k")), t.palette(1)));
                     EXPECT_TRUE(t.same(t.colour(t.box("m")), t.palette(1)));
                     EXPECT_TRUE(t.same(t.colour(t.cords().front()), t.palette(1)));
                     // n is of the same class as k and m but not selected, so it keeps its red.
                     EXPECT_FALSE(t.same(t.colour(t.box("n")), t.palette(1)));
                 }},
        // Items 1 and 2 give back the class's colour: without one, opaque black.
        StepCase{"ColourResetItem1", "wcolor", {1}, {"k"}, true, kColourBoxes,
                 [](ArrangeCommands &t) {
                     // The red in the saved text is a colour set on the box itself. The reset has
                     // to replace it, so reading the colour gives black and no longer red.
                     EXPECT_TRUE(t.same(t.colour(t.box("k")), t_jrgba{0, 0, 0, 1}));
                     EXPECT_TRUE(t.same(t.colour(t.cords().front()), t_jrgba{0, 0, 0, 1}));
                 }},
        StepCase{"ColourResetItem2", "wcolor", {2}, {"k", "m"}, false, kColourBoxes,
                 [](ArrangeCommands &t) {
                     EXPECT_TRUE(t.same(t.colour(t.box("k")), t_jrgba{0, 0, 0, 1}));
                     EXPECT_TRUE(t.same(t.colour(t.box("m")), t_jrgba{0, 0, 0, 1}));
                 }}),
    [](const ::testing::TestParamInfo<StepCase> &i) { return std::string(i.param.name); });

// ---- Nothing selected, nothing done. ----

TEST_F(ArrangeCommands, EveryCommandDoesNothingWithAnEmptySelection) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Taken once for all commands. They run one after another on the same view, so a change made
    // by one would also fail the comparisons of those after it.
    const std::string before = saved(p);
    struct C {
        const char *name;
        std::vector<t_atom_long> args;
    };
    // "wcolor" appears with 3 and with 1 because applying a palette colour and resetting are
    // separate cases, and both have to stop at an empty selection.
    for (const C &c : std::vector<C>{{"lineup", {}}, {"lineupconnections", {}}, {"fixwidth", {}},
                                     {"setdefaults", {}}, {"bringtofront", {}}, {"sendtoback", {}},
                                     {"bringforward", {}}, {"sendbackward", {}}, {"hide", {}}, {"show", {}},
                                     {"ignoreclick", {}}, {"respondtoclick", {}}, {"includebg", {}},
                                     {"excludebg", {}}, {"addtopresentation", {}}, {"removefrompresentation", {}},
                                     {"route", {}}, {"wcolor", {3}}, {"wcolor", {1}}, {"font", {0, 20}},
                                     {"addwiretap", {}}, {"removewiretap", {}}, {"dialog", {}}}) {
        command(c.name, c.args);
        EXPECT_EQ(undo_steps(), 0) << c.name;
        EXPECT_EQ(saved(p), before) << c.name;
    }
}

// Aligning one box changes nothing and leaves no step.
TEST_F(ArrangeCommands, AligningOneBoxLeavesNoUndoStep) {
    ASSERT_NO_FATAL_FAILURE(open());

    // A single box is already in line with itself. The command runs with a selection but has
    // nothing to move, and must not leave an empty step in the history.
    select({"b"});
    const std::string before = saved(p);
    command("lineup");
    EXPECT_EQ(saved(p), before);
    EXPECT_EQ(undo_steps(), 0);
}

// Hiding boxes and a cord: the boxes' step and then the cords' step.
TEST_F(ArrangeCommands, HideTakesTheBoxesThenTheCordsEachAsAStep) {
    ASSERT_NO_FATAL_FAILURE(open());
    t_object *cord = cords().back();
    select({"a"}, {cord});
    // Boxes and cords are handled as two separate edits, so this one command makes two steps,
    // unlike the colour command, which makes one for both.
    command("hide");
    EXPECT_TRUE(jbox_get_hidden(box("a")));
    EXPECT_TRUE(jpatchline_get_hidden(cord));
    EXPECT_EQ(undo_steps(), 2);
    // The last step goes first: this undo shows the cord again and leaves the box hidden. A second
    // undo is needed for the box.
    jpatchercontroller_undo(ctl);
    // The cord is looked up again, since the pointer taken before the undo need not stand for the
    // cord that is there now.
    EXPECT_FALSE(jpatchline_get_hidden(cords().back()));
    EXPECT_TRUE(jbox_get_hidden(box("a")));
    jpatchercontroller_undo(ctl);
    EXPECT_FALSE(jbox_get_hidden(box("a")));
}

// Align with only cords selected straightens them outside presentation.
TEST_F(ArrangeCommands, AlignWithOnlyCordsSelectedStraightensThemAsOneStep) {
    // a stands at x 30 and b at x 200, so the cord between them runs at a slant and there is
    // something to straighten.
    ASSERT_NO_FATAL_FAILURE(open({{"a", "+ 1", 30, 40, 60}, {"b", "* 2", 200, 200, 60}, {"c", "- 3", 30, 300, 60},
                                  {"d", "/ 4", 400, 80, 60}}));
    select({}, {cords().front()});
    command("lineup");
    EXPECT_EQ(undo_steps(), 1);
    object_attr_setlong(v, S_("presentation"), 1);
    // With neither boxes nor cords selected the command has nothing to act on, and the count stays
    // at the 1 from before.
    select({}, {});
    command("lineup");
    EXPECT_EQ(undo_steps(), 1) << "nothing selected";
}

// ---- Enablers. ----

struct EnableCase {
    const char *command;
    std::vector<const char *> selection;
    std::vector<Bx> boxes;
    t_atom_long expected;
};

// Only asks for the state of a command and does not run it, so the patcher stays as opened.
class ArrangeEnablers : public ArrangeCommands, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(ArrangeEnablers, FollowTheSelection) {
    const EnableCase &k = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(k.boxes.empty() ? kBoxes : k.boxes));
    select(k.selection);
    // Compared as a number and not as a truth value, because the state can be more than 1.
    EXPECT_EQ(enabled(k.command), k.expected) << k.command;
}

// A mixed selection enables both directions. With b hidden and a visible, "hide" and "show" are
// each 1, as there is one box for either to change; with only the hidden b selected, "hide" is 0.
// Stepping depends on the stacking order a b c d: d cannot go forward and a cannot go back.
// "lineup" needs two boxes, and "lineupconnections" needs a cord between them, which a and d do
// not have.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArrangeEnablers,
    ::testing::Values(EnableCase{"lineup", {"a"}, {}, 0}, EnableCase{"lineup", {"a", "b"}, {}, 1},
                      EnableCase{"lineupconnections", {"a", "b"}, {}, 1},
                      EnableCase{"lineupconnections", {"a", "d"}, {}, 0},
                      // Every box selected: nothing can move forward or back.
                      EnableCase{"bringforward", {"a", "b", "c", "d"}, {}, 0},
                      EnableCase{"sendbackward", {"a", "b", "c", "d"}, {}, 0},
                      EnableCase{"bringforward", {"a"}, {}, 1}, EnableCase{"bringforward", {"d"}, {}, 0},
                      EnableCase{"sendbackward", {"a"}, {}, 0}, EnableCase{"sendbackward", {"b", "c"}, {}, 1},
                      EnableCase{"bringtofront", {}, {}, 0}, EnableCase{"bringtofront", {"a", "b"}, {}, 2},
                      EnableCase{"hide", {"b"}, with_extra("b", ", \"hidden\" : 1"), 0},
                      EnableCase{"hide", {"a", "b"}, with_extra("b", ", \"hidden\" : 1"), 1},
                      EnableCase{"show", {"a", "b"}, with_extra("b", ", \"hidden\" : 1"), 1},
                      EnableCase{"show", {"a"}, {}, 0},
                      EnableCase{"ignoreclick", {"a", "b"}, with_extra("b", ", \"ignoreclick\" : 1"), 1},
                      EnableCase{"respondtoclick", {"a", "b"}, with_extra("b", ", \"ignoreclick\" : 1"), 1},
                      EnableCase{"respondtoclick", {"a"}, {}, 0},
                      EnableCase{"includebg", {"b"}, with_extra("b", ", \"background\" : 1"), 0},
                      EnableCase{"includebg", {"a", "b"}, with_extra("b", ", \"background\" : 1"), 1},
                      EnableCase{"excludebg", {"a"}, {}, 0},
                      EnableCase{"excludebg", {"a", "b"}, with_extra("b", ", \"background\" : 1"), 1},
                      EnableCase{"addtopresentation", {"a"}, {}, 1},
                      EnableCase{"addtopresentation", {"c"}, with_extra("c", ", \"presentation\" : 1"), 0},
                      EnableCase{"removefrompresentation", {"a"}, {}, 0},
                      EnableCase{"removefrompresentation", {"a", "c"}, with_extra("c", ", \"presentation\" : 1"), 1},
                      EnableCase{"fixwidth", {}, {}, 0}, EnableCase{"fixwidth", {"a"}, {}, 1},
                      EnableCase{"route", {"a"}, {}, 0}, EnableCase{"wcolor", {}, {}, 0},
                      EnableCase{"wcolor", {"a"}, {}, 1} /* an object box's colour is its own */,
                      EnableCase{"prototype", {"a"}, {}, 1},
                      EnableCase{"prototype", {"a", "b"}, {}, 0} /* two classes */, EnableCase{"prototype", {}, {}, 0},
                      EnableCase{"saveprototype", {"a"}, {}, 0}));

// ---- Cords. ----

TEST_F(ArrangeCommands, WatchpointCommandsReachTheSelectedCords) {
    ASSERT_NO_FATAL_FAILURE(open());
    t_object *first = cords().front(), *second = cords().back();
    // Only one cord is selected, so the second one shows whether the command reaches beyond the
    // selection.
    select({}, {first});
    EXPECT_EQ(enabled("addwiretap"), 1);
    // There is nothing to remove until a selected cord has a watchpoint. The same question is
    // asked again after one has been added.
    EXPECT_EQ(enabled("removewiretap"), 0);
    command("addwiretap");
    ASSERT_NE(jpatchline_get_wiretap(first), nullptr);
    // The two kinds of watchpoint differ in their flags: 1 after "addwiretap" and 2 after
    // "addbreakpoint" below.
    EXPECT_EQ(wiretap_get_flags(jpatchline_get_wiretap(first)), 1);
    EXPECT_EQ(jpatchline_get_wiretap(second), nullptr) << "not selected";
    EXPECT_EQ(enabled("removewiretap"), 1);
    EXPECT_EQ(enabled("disablewiretap"), 1);
    select({}, {second});
    command("addbreakpoint");
    ASSERT_NE(jpatchline_get_wiretap(second), nullptr);
    EXPECT_EQ(wiretap_get_flags(jpatchline_get_wiretap(second)), 2);
    select({}, {first, second});
    // One command removes both kinds, from both selected cords.
    command("removewiretap");
    EXPECT_EQ(jpatchline_get_wiretap(first), nullptr);
    EXPECT_EQ(jpatchline_get_wiretap(second), nullptr);
    EXPECT_EQ(undo_steps(), 0) << "watchpoints are not edits of the patcher";
}

// ---- Selection info. ----

TEST_F(ArrangeCommands, SelectionInfoMergesThePaletteIndexOfCordsAndBoxes) {
    ASSERT_NO_FATAL_FAILURE(open(kColourBoxes));
    // Entries 5 and 9 of the table of old box colours.
    const t_jrgba five{1.0, 0xE3D6 / 65535.0, 0x170A / 65535.0, 1.0}, other{0x9C28 / 65535.0, 0xB332 / 65535.0, 1.0, 1.0};
    // The rest of the test counts on this colour being found at index 5. The lookup is tried by
    // itself first, so that a failure in it is not mistaken for one in the merging.
    ASSERT_EQ(get_boxcolor_index_from_jrgba(&five), 5);
    object_attr_setcolor(box("k"), S_("color"), &five);
    object_attr_setcolor(box("m"), S_("color"), &five);
    object_attr_setcolor(box("n"), S_("color"), &other);
    // The cord gets the same colour as two of the boxes, so that cords and boxes can agree on one
    // index.
    object_attr_setcolor(cords().front(), S_("color"), &five);
    t_pvselinfo info{};
    select({}, {cords().front()});
    patcherview_selectioninfo(v, &info);
    EXPECT_EQ(info.colorindex, 5);
    EXPECT_EQ(info.sameclass, 1) << "only cords";
    select({"k", "m"}, {cords().front()});
    patcherview_selectioninfo(v, &info);
    EXPECT_EQ(info.colorindex, 5);
    // Counts boxes only: k and m make 2, and the selected cord is not added.
    EXPECT_EQ(info.colorboxes, 2);
    // n has another palette colour. Cord, k and m still agree on 5, but a single differing box
    // turns the merged index into -2.
    select({"k", "m", "n"}, {cords().front()});
    patcherview_selectioninfo(v, &info);
    EXPECT_EQ(info.colorindex, -2);
}

// ---- Fonts, layers and switches. ----

TEST_F(ArrangeCommands, FontCommandSetsTheSizeOfTheSelectedBoxes) {
    ASSERT_NO_FATAL_FAILURE(open());
    select({"a", "c"});
    // The size is the second argument, 20.
    command("font", {0, 20});
    EXPECT_EQ(object_attr_getfloat(box("a"), S_("fontsize")), 20);
    EXPECT_EQ(object_attr_getfloat(box("c"), S_("fontsize")), 20);
    // b stands between a and c and was not selected, so it shows that the size went to the
    // selection only.
    EXPECT_NE(object_attr_getfloat(box("b"), S_("fontsize")), 20);
    // Without a font panel, showing it hands nothing over and fails nothing.
    command("showfontpanel");
    command("hidefontpanel");
}

TEST_F(ArrangeCommands, LayerAndConnectionSwitchesToggle) {
    ASSERT_NO_FATAL_FAILURE(open());
    // Pairs a command with a function that reads the state, so the value is fetched afresh after
    // each command.
    struct Switch {
        const char *command;
        std::function<bool()> state;
    };
    const std::vector<Switch> toggles = {
        {"showfg", [&] { return pc->getForegroundVisible(); }},
        {"showbg", [&] { return pc->getBackgroundVisible(); }},
        {"lockbg", [&] { return jpatcher_get_bglocked(p) != 0; }},
    };
    // Each switch is sent twice. The first time has to change the state and the second has to
    // bring it back, so the starting value need not be known.
    for (const Switch &t : toggles) {
        const bool was = t.state();
        command(t.command);
        EXPECT_NE(t.state(), was) << t.command;
        command(t.command);
        EXPECT_EQ(t.state(), was) << t.command;
    }
    // These commands name the state they lead to, so the expected value is fixed and does not
    // depend on the state before.
    struct Set {
        const char *command;
        std::function<bool()> state;
        bool expected;
    };
    // The first entry is listed twice on purpose: hiding what is already hidden has to leave it
    // hidden, where a toggle would show it again. The entries run in order on one view, and each
    // pair ends with the layer visible.
    for (const Set &s : std::vector<Set>{{"hideobjectconnections", [&] { return pc->getConnectionsVisible(); }, false},
                                         {"hideobjectconnections", [&] { return pc->getConnectionsVisible(); }, false},
                                         {"showobjectconnections", [&] { return pc->getConnectionsVisible(); }, true},
                                         {"hideforeground", [&] { return pc->getForegroundVisible(); }, false},
                                         {"showforeground", [&] { return pc->getForegroundVisible(); }, true},
                                         {"hidebackground", [&] { return pc->getBackgroundVisible(); }, false},
                                         {"showbackground", [&] { return pc->getBackgroundVisible(); }, true}}) {
        command(s.command);
        EXPECT_EQ(s.state(), s.expected) << s.command;
    }
    // The last connection command in the list was the one that shows them, so the layer that draws
    // the cords has to be visible too, and not only the setting.
    EXPECT_EQ(pc->getCordsLayer()->isVisible(), true);
    EXPECT_EQ(undo_steps(), 0) << "switches are not edits of the patcher";
}

// ---- The context items of one selected box. ----

// A box whose "contextmenu" claims more items than the 256 it is given
// room for, and fills that room.
using ContextBox = boxtest::SelfBox<0, 1, 55>;
// The array has 256 places, so the method writes exactly that many and reports 300. A menu that
// trusted the count would read names beyond the end of the array; it has to stop at the smaller of
// the two numbers.
void *context_items(t_object *, t_atom_long *count, t_symbol **names) {
    *count = 300;
    for (int i = 0; i < 256; i++) names[i] = gensym(("item " + std::to_string(i)).c_str());
    return nullptr;
}

TEST_F(ArrangeCommands, ContextItemsOfTheOneSelectedBoxFillTheMenuUpToTheRoomGiven) {
    ASSERT_NO_FATAL_FAILURE(open());
    // The class outlives the test, so it is set up only if no earlier run in this process has done
    // so.
    if (!ContextBox::cls()) {
        t_class *c = ContextBox::setup("arrange_contextbox", 0);
        class_addmethod(c, as_method(context_items), "contextmenu", A_CANT, 0);
        class_register(gensym("box"), c);
    }
    t_object *d = dictionary_new();
    t_atom r[4];
    // Gives 400, 400, 40, 40: the first two values are the place and the last two the size.
    for (int i = 0; i < 4; i++) atom_setfloat(r + i, i < 2 ? 400.0 : 40.0);
    dictionary_appendatoms(d, S_("patching_rect"), 4, r);
    // `select` finds boxes by id, so this one needs an id that none of the standard boxes has.
    dictionary_appendsym(d, S_("id"), S_("ctx"));
    t_object *cb = boxtest::make(p, d, "arrange_contextbox");
    ASSERT_NE(cb, nullptr);
    t_jmenu *menu = jmenu_new(S_("arrange_ctxmenu"), S_("Context"), S_(""), nullptr, nullptr, nullptr, nullptr,
                              nullptr, 0, 0, nullptr);
    t_jcommand *cmd = jcommand_new(S_("arrange_ctxcmd"), S_("Context"), S_(""), S_(""), S_(""), S_(""), S_(""), S_(""),
                                   0, 0, nullptr, nullptr, nullptr, nullptr, S_(""), 0, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(cmd, nullptr);
    // With two boxes selected it is not clear whose items to list, so the menu has to stay empty.
    // This comes before the single selection, while the menu holds nothing yet.
    select({"ctx", "a"});
    object_method(v, S_("listboxcontext"), menu, cmd);
    EXPECT_EQ(linklist_getsize(menu->m_items), 0) << "two boxes selected";
    select({"ctx"});
    object_method(v, S_("listboxcontext"), menu, cmd);
    EXPECT_EQ(linklist_getsize(menu->m_items), 256);
}

// ---- Delegated key messages. ----

std::vector<t_atom> g_keymessage;
// Stands in for a listener of the application. It keeps only the "keymessage" notification that
// carries data, and ignores the others.
void *keymessage_notify(t_object *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg != gensym("keymessage") || !data) return nullptr;
    auto *a = static_cast<t_atom *>(data);
    // The first atom holds the number of message atoms, and five more surround them: the count
    // itself, two others before the message and the two coordinates after it. For a message of 2
    // atoms that makes 7. The atoms are copied because the array belongs to the sender.
    g_keymessage.assign(a, a + atom_getlong(a) + 5);
    return nullptr;
}

TEST_F(ArrangeCommands, DelegatedKeyMessageReachesTheApplicationInAnArrayOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(open());
    // A static local is initialised once, so the class is registered a single time even if the
    // test runs again in the same process.
    static t_class *cls = [] {
        t_class *k = class_new("arrange_keylistener", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(k, as_method(keymessage_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_object *listener = static_cast<t_object *>(object_alloc(cls));
    // The application object is found through the symbol "zam". The listener is attached to it and
    // so hears what it sends out.
    t_object *zam = S_("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    ASSERT_EQ(object_attach_byptr_register(listener, zam, S_("nobox")), 0);
    g_keymessage.clear();
    // The caller's atoms have no room around them: only they are read.
    std::vector<t_atom> message(2);
    atom_setsym(&message[0], S_("openpatcher"));
    atom_setlong(&message[1], 7);
    // The arguments after the message name are passed without conversion, so the count is cast to
    // the width the method reads, and the coordinates are written as doubles.
    object_method(v, S_("delegate"), static_cast<t_atom_long>(2), message.data(), 12.5, 30.0);
    ASSERT_EQ(g_keymessage.size(), 7u);
    // The patcher stands at index 1. The message begins at index 3, so its two atoms are at 3 and
    // 4, and the coordinates follow at 5 and 6. A longer message would push the coordinates
    // further back.
    EXPECT_EQ(atom_getobj(&g_keymessage[1]), p);
    EXPECT_EQ(atom_getsym(&g_keymessage[3]), S_("openpatcher"));
    EXPECT_EQ(atom_getlong(&g_keymessage[4]), 7);
    EXPECT_EQ(atom_getfloat(&g_keymessage[5]), 12.5);
    EXPECT_EQ(atom_getfloat(&g_keymessage[6]), 30.0);

    PostCapture posts;
    // Emptied so that the seven atoms of the first message cannot pass for an answer to the
    // second.
    g_keymessage.clear();
    // A count of 0 means there is no message name, although the array itself is still valid. The
    // view posts an error and notifies nobody.
    object_method(v, S_("delegate"), static_cast<t_atom_long>(0), message.data(), 0.0, 0.0);
    EXPECT_TRUE(g_keymessage.empty());
    EXPECT_TRUE(posts.has("badly defined delegate key message -- must have a message name", 1)) << posts.dump();
    // Detached before it is freed, so that the application, which lives on after the test, does
    // not notify a freed object.
    object_detach_byptr(listener, zam);
    object_free(listener);
}

} // namespace
