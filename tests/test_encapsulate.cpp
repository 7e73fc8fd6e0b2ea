// Encapsulate and de-encapsulate on a view without a window: the new "p"
// box over the selection's span, the inlet and outlet boxes made for the
// cords that crossed its border (shared when fed from the same outside
// boxes, in the order of the inlets they serve), the contents shifted to
// 50, 100 inside; de-encapsulating rejoins the cords that ran through the
// subpatcher directly.  Each is one undo step: undo gives back the saved
// patcher from before, redo the edited one.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_json.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_jundo.h"
#include "zam/zam_patcherfile.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Interned symbols compare by pointer, which is why boxes_of_class can use == on the result.
t_symbol *S_(const char *s) { return gensym(s); }

// One box of a test patcher, given by its corner alone; box_json supplies the size. A null text
// leaves the "text" key out, as the inlet and outlet boxes here need.
struct Bx {
    const char *id, *cls, *text;
    double x, y;
    const char *sub = nullptr; // subpatcher text of a "p" box
};
struct Ln {
    const char *from;
    int outlet;
    const char *to;
    int inlet;
};

// The strings go into the JSON as they are, without escaping, so an id, class or text must hold no
// quote or backslash, while sub must itself be a complete JSON object. The box is written 60 wide
// and 22 high; the expected spans count on the 60, but not on the 22, since object boxes come out
// 18 high.
std::string box_json(const Bx &b) {
    std::string s = std::string("{ \"box\" : { \"zamclass\" : \"") + b.cls + "\", \"id\" : \"" + b.id + "\"";
    if (b.text) s += std::string(", \"text\" : \"") + b.text + "\"";
    s += ", \"patching_rect\" : [ " + std::to_string(b.x) + ", " + std::to_string(b.y) + ", 60.0, 22.0 ]";
    if (b.sub) s += std::string(", \"patcher\" : ") + b.sub;
    return s + " } }";
}

std::string patcher_json(const std::vector<Bx> &boxes, const std::vector<Ln> &lines) {
    std::string s = "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 800.0, 700.0 ], \"locked\" : 0, \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) s += (i ? ", " : "") + box_json(boxes[i]);
    s += " ], \"lines\" : [ ";
    for (size_t i = 0; i < lines.size(); i++) {
        const Ln &l = lines[i];
        // The conditional yields a plain char pointer, and two of those can't be added; wrapping
        // the first one in std::string makes the whole chain a string concatenation.
        s += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"" + l.from + "\", " +
             std::to_string(l.outlet) + " ], \"destination\" : [ \"" + l.to + "\", " + std::to_string(l.inlet) +
             " ] } }";
    }
    return s + " ] }";
}

// The text is copied into a std::string, so the result outlives the writer. A writer that gives no
// output yields an empty string.
std::string json_of(t_object *d) {
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    char **h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = h ? *h : "";
    object_free(w);
    return s;
}

// The patcher as saved, its cords in the order of their ends (undo makes
// cords again in an order of its own).
std::string saved(t_object *p) {
    // The dictionary is a scratch copy: sorting it leaves the patcher's own cords in their order,
    // so calling this in the middle of a test doesn't disturb what is tested.
    t_object *d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    jpatcher_sortdictionary(d);
    std::string s = json_of(d);
    object_free(d);
    return s;
}

t_rect rect_of(t_object *b) {
    // Starting from zeros gives a defined result even if the call were to write nothing.
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    return r;
}

// Collects the boxes in the patcher's own order, first to last. An empty patcher gives an empty
// vector.
std::vector<t_object *> boxes_of(t_object *p) {
    std::vector<t_object *> v;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) v.push_back(b);
    return v;
}
// The class asked for is that of the object inside the box, such as "inlet", not of the box
// itself. Boxes without an object are passed over.
std::vector<t_object *> boxes_of_class(t_object *p, const char *cls) {
    std::vector<t_object *> v;
    for (t_object *b : boxes_of(p))
        if (jbox_get_object(b) && object_classname(jbox_get_object(b)) == S_(cls)) v.push_back(b);
    return v;
}
// The one "p" box's subpatcher box in the patcher, or null.
t_object *subpatcher_box(t_object *p) {
    // The first match is returned, so the answer is only clear-cut in a patcher with one
    // subpatcher, as in these tests. Null doubles as the check that de-encapsulating removed the
    // box.
    for (t_object *b : boxes_of(p))
        if (jbox_get_object(b) && jpatcher_is_patcher(jbox_get_object(b))) return b;
    return nullptr;
}

// The ends are box pointers, so two cords are equal only if they join the very same boxes at the
// same outlet and inlet. has_cord relies on this operator through std::find.
struct Cord {
    t_object *from;
    t_atom_long outlet;
    t_object *to;
    t_atom_long inlet;
    bool operator==(const Cord &o) const {
        return from == o.from && outlet == o.outlet && to == o.to && inlet == o.inlet;
    }
};
std::vector<Cord> cords_of(t_object *p) {
    std::vector<Cord> v;
    for (t_object *l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l))
        v.push_back(Cord{jpatchline_get_box1(l), jpatchline_get_outletnum(l), jpatchline_get_box2(l),
                         jpatchline_get_inletnum(l)});
    return v;
}
bool has_cord(t_object *p, Cord c) {
    std::vector<Cord> v = cords_of(p);
    return std::find(v.begin(), v.end(), c) != v.end();
}

// A text-only box found by its text.
t_object *box_with_text(t_object *p, const char *text) {
    // The text is fetched by looking up the text field's "getptr" method and calling it directly;
    // a box without a text field, or a field without that method, is skipped.
    for (t_object *b : boxes_of(p)) {
        t_object *tf = jbox_get_textfield(b);
        method m = tf ? zgetfn(tf, S_("getptr")) : nullptr;
        const char *t = m ? static_cast<const char *>(m(tf)) : nullptr;
        // The whole text must match, so "+ 1" doesn't find a box reading "+ 10". With equal texts
        // the first box wins, hence the distinct texts in the test patchers.
        if (t && std::string(t) == text) return b;
    }
    return nullptr;
}

// Holds one patcher and a view on it. The tests drive the view's component and then look at the
// patcher. p and v are owned here and freed in TearDown; pc and ctl are only borrowed from them.
class Encapsulate : public ::testing::Test {
protected:
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr;
    PatcherComponent *pc = nullptr;

    // An ASSERT leaves only the function it stands in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE; without it a test would run on with null pointers after a failed
    // load.
    void open(const std::vector<Bx> &boxes, const std::vector<Ln> &lines) {
        // Creates JUCE's message manager if there is none yet, before the view brings in its
        // component.
        juce::MessageManager::getInstance();
        p = treetest::load_text(treetest::file_json(patcher_json(boxes, lines)));
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("encaps_nowindow")); // no such window class: no window
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        ASSERT_NE(view_of(v), nullptr);
        pc = view_of(v)->component;
        ASSERT_NE(pc, nullptr);
        ctl = static_cast<t_object *>(object_attr_getobj(p, S_("controller")));
        ASSERT_NE(ctl, nullptr);
    }
    void TearDown() override {
        // The view goes before the patcher it was made on. Both are checked for null because open
        // may have stopped halfway, and because a test may call this by hand and clear them.
        if (v) object_free(v);
        if (p) object_free(p);
    }
    // The view's command, as a menu item sends it.
    void command(const char *name) {
        // The return value is received but not looked at; tests judge a command by the state of
        // the patcher. Some tests send the message this way and others call the component's menu
        // functions directly, so both routes are covered.
        t_atom rv;
        object_method_typed(v, S_(name), 0, nullptr, &rv);
    }
    // Looks in the top patcher only. A box that has moved into a subpatcher is therefore no longer
    // found, which one test uses as its proof of the move; contents of a subpatcher are found with
    // box_with_text.
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S_(id)); }
    // Every id must name a box in the top patcher, as the result of box() is stored without a
    // check. An empty list sets an empty selection.
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> a;
        for (const char *id : ids) {
            t_atom x;
            atom_setobj(&x, box(id));
            a.push_back(x);
        }
        pc->setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
    }
    // Counts the commands on the undo stack of the history's current context. With no history or
    // no stack the answer is 0, the same as for a patcher nobody has edited.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    // One step made; undo restores the text before, redo the text after.
    void expect_one_undo_step(const std::string &before) {
        // Taken before undoing, as it is the reference for redo. The test that it differs from the
        // text before keeps a command that did nothing from passing the undo and redo comparisons
        // trivially. Callers make this their last step, so box pointers they collected aren't used
        // after the undo.
        const std::string after = saved(p);
        EXPECT_NE(after, before);
        EXPECT_EQ(undo_steps(), 1);
        jpatchercontroller_undo(ctl);
        EXPECT_EQ(saved(p), before);
        jpatchercontroller_redo(ctl);
        EXPECT_EQ(saved(p), after);
    }
};

// ---- Encapsulating. ----

TEST_F(Encapsulate, SharedSourceMakesOneInletAndTheSpanMovesToFiftyHundred) {
    // The source feeds the left inlets of both selected boxes; the lower
    // one feeds an outside box.  The selection spans 200, 300 to 400, 500.
    ASSERT_NO_FATAL_FAILURE(open({{"src", "newobj", "+ 0", 30, 100},
                                  {"a", "newobj", "+ 1", 200, 300},
                                  {"b", "newobj", "* 2", 340, 482},
                                  {"dst", "newobj", "- 3", 340, 600}},
                                 {{"src", 0, "a", 0}, {"src", 0, "b", 0}, {"a", 0, "b", 1}, {"b", 0, "dst", 0}}));
    // Taken after loading and before the command, so undo is compared with the patcher as it saves
    // itself, not with the text it was loaded from.
    const std::string before = saved(p);
    select({"a", "b"});
    command("encapsulate");
    t_object *pb = subpatcher_box(p);
    ASSERT_NE(pb, nullptr);
    const t_rect r = rect_of(pb);
    EXPECT_DOUBLE_EQ(r.x, 200);
    EXPECT_DOUBLE_EQ(r.y, 300);
    // The right edge is that of the box at 340 with its width of 60, so 400 - 200 = 200.
    EXPECT_DOUBLE_EQ(r.width, 200);
    t_object *sub = jbox_get_object(pb);
    // Outside: the source, the outside box and the new box, joined through it.
    EXPECT_EQ(boxes_of(p).size(), 3u);
    // The two cords from the source become one outside, because they share an inlet box, and the
    // cord to the outside box keeps its outer half.
    EXPECT_EQ(cords_of(p).size(), 2u);
    EXPECT_TRUE(has_cord(p, Cord{box("src"), 0, pb, 0}));
    EXPECT_TRUE(has_cord(p, Cord{pb, 0, box("dst"), 0}));
    // Inside: one inlet box at y 40 feeding both, one outlet box at y 360
    // (object boxes are 18 high: the span ends at 500).
    std::vector<t_object *> ins = boxes_of_class(sub, "inlet"), outs = boxes_of_class(sub, "outlet");
    ASSERT_EQ(ins.size(), 1u);
    ASSERT_EQ(outs.size(), 1u);
    // The inside span runs from y 100 to 300, as the outer 300 to 500 moves up by 200. The inlet
    // box stands 60 above it, at 40, and the outlet box 60 below it, at 360.
    EXPECT_DOUBLE_EQ(rect_of(ins[0]).y, 40);
    EXPECT_DOUBLE_EQ(rect_of(outs[0]).y, 360);
    t_object *a = box_with_text(sub, "+ 1"), *b = box_with_text(sub, "* 2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(rect_of(a).x, 50);
    EXPECT_DOUBLE_EQ(rect_of(a).y, 100);
    // Contents move by 50 - 200 = -150 across and 100 - 300 = -200 down, so the box at 340, 482
    // arrives at 190, 282.
    EXPECT_DOUBLE_EQ(rect_of(b).x, 190);
    EXPECT_DOUBLE_EQ(rect_of(b).y, 282);
    // Two cords fan out from the inlet box, one joins the two contents as before, and one runs to
    // the outlet box.
    EXPECT_EQ(cords_of(sub).size(), 4u);
    EXPECT_TRUE(has_cord(sub, Cord{ins[0], 0, a, 0}));
    EXPECT_TRUE(has_cord(sub, Cord{ins[0], 0, b, 0}));
    EXPECT_TRUE(has_cord(sub, Cord{a, 0, b, 1}));
    EXPECT_TRUE(has_cord(sub, Cord{b, 0, outs[0], 0}));
    // The scripting names that tied ports to boxes are gone.
    EXPECT_EQ(jbox_get_varname(ins[0]) ? jbox_get_varname(ins[0]) : S_(""), S_(""));
    expect_one_undo_step(before);
}

TEST_F(Encapsulate, SeparateSourcesGetInletsInTheOrderOfTheInletsTheyServe) {
    // The right box's source comes first in the file: the inlets still
    // follow the inside boxes from left to right.
    ASSERT_NO_FATAL_FAILURE(open({{"s2", "newobj", "+ 20", 300, 40},
                                  {"s1", "newobj", "+ 10", 30, 40},
                                  {"l", "newobj", "+ 1", 100, 200},
                                  {"r", "newobj", "* 2", 300, 200}},
                                 {{"s2", 0, "r", 0}, {"s1", 0, "l", 0}}));
    const std::string before = saved(p);
    select({"l", "r"});
    // Calls the component directly, where the test above sends the view's message.
    pc->menu_encapsulate();
    t_object *pb = subpatcher_box(p);
    ASSERT_NE(pb, nullptr);
    t_object *sub = jbox_get_object(pb);
    std::vector<t_object *> ins = boxes_of_class(sub, "inlet");
    ASSERT_EQ(ins.size(), 2u);
    // Puts the inlet boxes in left to right order, so the checks below don't depend on the order
    // in which they were made.
    std::sort(ins.begin(), ins.end(), [](t_object *x, t_object *y) { return rect_of(x).x < rect_of(y).x; });
    t_object *l = box_with_text(sub, "+ 1"), *r = box_with_text(sub, "* 2");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    // Each stands over the inlet it serves, less the inlet inset.
    const double inset = object_attr_getfloat(p, S_("inletinset"));
    t_rect place{0, 0, 0, 0};
    // Gives the place of inlet 0 relative to its box, as it is added to the box's x below.
    // Measuring one box serves for both, which have the same width. The contents' left edge moves
    // from 100 to 50, so the right box goes from 300 to 250.
    jbox_ioplacement(l, v, 0, &place, nullptr, 0);
    EXPECT_DOUBLE_EQ(rect_of(ins[0]).x, 50 + place.x - inset);
    EXPECT_DOUBLE_EQ(rect_of(ins[1]).x, 250 + place.x - inset);
    EXPECT_TRUE(has_cord(sub, Cord{ins[0], 0, l, 0}));
    EXPECT_TRUE(has_cord(sub, Cord{ins[1], 0, r, 0}));
    // Inlet 0 of the new box comes from the left source, inlet 1 from the right.
    EXPECT_TRUE(has_cord(p, Cord{box("s1"), 0, pb, 0}));
    // This source is listed first in the file and its cord too, so numbering the inlets by file
    // order would give it inlet 0 and fail here.
    EXPECT_TRUE(has_cord(p, Cord{box("s2"), 0, pb, 1}));
    expect_one_undo_step(before);
}

TEST_F(Encapsulate, ConnectedInletBoxStaysOutsideAndAnUnconnectedOneMovesIn) {
    ASSERT_NO_FATAL_FAILURE(open({{"in", "inlet", nullptr, 30, 40},
                                  {"lone", "outlet", nullptr, 200, 40},
                                  {"a", "newobj", "+ 1", 30, 200}},
                                 {{"in", 0, "a", 0}}));
    // All three are selected, yet the connected inlet box is expected to stay and act as an
    // outside source, while the loose outlet box moves in with the contents.
    select({"in", "lone", "a"});
    pc->menu_encapsulate();
    t_object *pb = subpatcher_box(p);
    ASSERT_NE(pb, nullptr);
    ASSERT_NE(box("in"), nullptr);
    EXPECT_EQ(box("lone"), nullptr);
    EXPECT_TRUE(has_cord(p, Cord{box("in"), 0, pb, 0}));
    t_object *sub = jbox_get_object(pb);
    // This inlet box is one made for the crossing cord, as the selected one is still outside. The
    // one outlet box is the loose one that moved in: no cord leaves the selection, so none is
    // made.
    EXPECT_EQ(boxes_of_class(sub, "inlet").size(), 1u);
    EXPECT_EQ(boxes_of_class(sub, "outlet").size(), 1u);
}

TEST_F(Encapsulate, NothingSelectedChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(open({{"in", "inlet", nullptr, 30, 40}, {"a", "newobj", "+ 1", 30, 200}},
                                 {{"in", 0, "a", 0}}));
    const std::string before = saved(p);
    // An empty selection, and one holding only a connected inlet box, which stays outside and so
    // leaves nothing to encapsulate. Neither holds a subpatcher, so de-encapsulating has nothing
    // to do either.
    for (auto ids : std::vector<std::vector<const char *>>{{}, {"in"}}) {
        select(ids);
        pc->menu_encapsulate();
        pc->menu_deencapsulate();
        EXPECT_EQ(saved(p), before);
        // Guards against an empty undo step, which the comparison of the saved text can't show.
        EXPECT_EQ(undo_steps(), 0);
    }
}

// ---- De-encapsulating. ----

const char *kSub =
    "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 400.0 ], \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"inlet\", \"id\" : \"obj-1\", \"patching_rect\" : [ 50.0, 40.0, 30.0, 30.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 50.0, 100.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 150.0, 130.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"outlet\", \"id\" : \"obj-4\", \"patching_rect\" : [ 150.0, 300.0, 30.0, 30.0 ] } } "
    "], \"lines\" : [ "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } }, "
    "{ \"patchline\" : { \"source\" : [ \"obj-3\", 0 ], \"destination\" : [ \"obj-4\", 0 ] } } ] }";

TEST_F(Encapsulate, DeencapsulateRejoinsCordsThroughTheInletAndOutletBoxes) {
    ASSERT_NO_FATAL_FAILURE(open({{"src", "newobj", "+ 0", 30, 40},
                                  {"sub", "newobj", "p", 300, 200, kSub},
                                  {"dst", "newobj", "- 3", 30, 500}},
                                 {{"src", 0, "sub", 0}, {"sub", 0, "dst", 0}}));
    const std::string before = saved(p);
    select({"sub"});
    command("deencapsulate");
    EXPECT_EQ(subpatcher_box(p), nullptr);
    EXPECT_TRUE(boxes_of_class(p, "inlet").empty());
    // The ports must vanish along with the subpatcher box; any left over would show here, as the
    // outer patcher had none.
    EXPECT_TRUE(boxes_of_class(p, "outlet").empty());
    t_object *a = box_with_text(p, "+ 1"), *b = box_with_text(p, "* 2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The contents' corner lands on the subpatcher box's corner.
    EXPECT_DOUBLE_EQ(rect_of(a).x, 300);
    // The corner is that of the contents without the inlet and outlet boxes: 50, 100 goes to 300,
    // 200, a shift of 250, 100, which takes 150, 130 to 400, 230. Were the inlet box at y 40
    // counted, this box would land at 260 instead.
    EXPECT_DOUBLE_EQ(rect_of(a).y, 200);
    EXPECT_DOUBLE_EQ(rect_of(b).x, 400);
    EXPECT_DOUBLE_EQ(rect_of(b).y, 230);
    // The outer cord into the subpatcher meets two inner ones at the inlet box and gives two
    // cords; the outlet side joins one to one and gives the third.
    EXPECT_EQ(cords_of(p).size(), 3u);
    EXPECT_TRUE(has_cord(p, Cord{box("src"), 0, a, 0}));
    EXPECT_TRUE(has_cord(p, Cord{box("src"), 0, b, 0}));
    EXPECT_TRUE(has_cord(p, Cord{b, 0, box("dst"), 0}));
    // The pasted boxes are the selection.
    std::vector<t_object *> sel = pc->selectedBoxes();
    // Sorted by pointer on both sides, so only which boxes are selected matters, not their order.
    std::sort(sel.begin(), sel.end());
    std::vector<t_object *> want{a, b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sel, want);
    expect_one_undo_step(before);
}

TEST_F(Encapsulate, EncapsulateThenDeencapsulateGivesTheBoxesAndCordsBack) {
    ASSERT_NO_FATAL_FAILURE(open({{"src", "newobj", "+ 0", 30, 40},
                                  {"a", "newobj", "+ 1", 100, 200},
                                  {"b", "newobj", "* 2", 250, 260},
                                  {"dst", "newobj", "- 3", 100, 500}},
                                 {{"src", 0, "a", 0}, {"a", 0, "b", 1}, {"b", 0, "dst", 0}}));
    // The contents' corner 100, 200 becomes 50, 100 inside and the new box's corner outside, so
    // the way back adds exactly what the way in took off.
    select({"a", "b"});
    pc->menu_encapsulate();
    t_object *pb = subpatcher_box(p);
    ASSERT_NE(pb, nullptr);
    // The selection is set by pointer because select() takes ids, and this test has no id for the
    // box the command made.
    t_atom at;
    atom_setobj(&at, pb);
    pc->setSelectedBoxes(1, &at);
    pc->menu_deencapsulate();
    EXPECT_EQ(subpatcher_box(p), nullptr);
    // Found by text, whereas the source and destination, which never left the patcher, are found
    // by id below.
    t_object *a = box_with_text(p, "+ 1"), *b = box_with_text(p, "* 2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_DOUBLE_EQ(rect_of(a).x, 100);
    EXPECT_DOUBLE_EQ(rect_of(a).y, 200);
    EXPECT_DOUBLE_EQ(rect_of(b).x, 250);
    EXPECT_DOUBLE_EQ(rect_of(b).y, 260);
    EXPECT_EQ(cords_of(p).size(), 3u);
    EXPECT_TRUE(has_cord(p, Cord{box("src"), 0, a, 0}));
    EXPECT_TRUE(has_cord(p, Cord{a, 0, b, 1}));
    EXPECT_TRUE(has_cord(p, Cord{b, 0, box("dst"), 0}));
    // One step for each of the two commands; they must not be merged into one.
    EXPECT_EQ(undo_steps(), 2);
}

// The subpatcher's frozen-text setting is off only while its contents are
// copied: the value it had comes back, not a fixed 1.
struct FrozenWatch {
    // The object header has to come first, so that a pointer to this struct also serves as a
    // t_object pointer.
    t_object ob;
    // Points to a vector owned by the test. The class is registered with just a size and no
    // constructor, so a vector held here by value would not be constructed.
    std::vector<t_atom_long> *seen;
};
// Made on first use and kept, so the class is registered once however often the test runs in the
// process.
t_class *s_watch = nullptr;
// Reads the setting from the sender at the moment of the notice, whichever attribute was modified.
// The list can therefore hold repeated values, and the test looks only at its first and last
// entries.
void *watch_notify(FrozenWatch *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg == S_("attr_modified") && sender)
        x->seen->push_back(object_attr_getlong(sender, S_("save_frozen_text")));
    return nullptr;
}

TEST_F(Encapsulate, DeencapsulateKeepsTheSubpatchersFrozenTextSetting) {
    if (!s_watch) {
        s_watch = class_new("encaps_frozenwatch", nullptr, nullptr, sizeof(FrozenWatch), nullptr, 0);
        class_addmethod(s_watch, as_method(watch_notify), "notify", A_CANT, 0);
        class_register(S_("nobox"), s_watch);
    }
    // Starting from 0 catches a restore to a fixed 1; starting from 1 shows that the setting
    // really is turned off in between.
    for (t_atom_long original : {0, 1}) {
        SCOPED_TRACE(original);
        ASSERT_NO_FATAL_FAILURE(open({{"sub", "newobj", "p", 300, 200, kSub}}, {}));
        t_object *sub = jbox_get_object(box("sub"));
        // Set before the watcher is attached, so that this change isn't recorded as the first
        // value seen.
        object_attr_setchar(sub, S_("save_frozen_text"), static_cast<char>(original));
        std::vector<t_atom_long> seen;
        auto *w = static_cast<FrozenWatch *>(object_alloc(s_watch));
        w->seen = &seen;
        object_attach_byptr_register(w, sub, S_("nobox"));
        select({"sub"});
        pc->menu_deencapsulate();
        // Must stop the test when no notice came, since front() and back() on an empty vector are
        // undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0);
        EXPECT_EQ(seen.back(), original);
        // The watcher goes before the patcher is torn down and before the vector it points to
        // leaves scope, so no late notice can write through it.
        object_free(w);
        // The next turn's open() overwrites p and v, so they are freed here. Clearing them
        // afterwards keeps the fixture's own TearDown from freeing them a second time.
        TearDown();
        p = v = nullptr;
    }
}

} // namespace

namespace {

// ---- The menu item. ----

TEST_F(Encapsulate, DeencapsulateIsOnlyOfferedWhenEverySelectedBoxHoldsASubpatcher) {
    ASSERT_NO_FATAL_FAILURE(open({{"a", "newobj", "+ 1", 30, 40}, {"sub", "newobj", "p", 300, 200, kSub}}, {}));
    // The mixed selection tells "every box" from "at least one box", and the empty one must be
    // refused although it has no box that fails the condition.
    struct Case {
        std::vector<const char *> selected;
        t_atom_long enabled;
    } cases[] = {{{}, 0}, {{"a"}, 0}, {{"sub", "a"}, 0}, {{"sub"}, 1}};
    for (const Case &c : cases) {
        select(c.selected);
        t_atom_long handled = 0;
        // The enabled state comes back in the pointer-sized return value, so it is read as an
        // integer, not followed as a pointer. The handled flag is passed because the message takes
        // it; the test doesn't check it.
        const auto on = reinterpret_cast<t_ptr_int>(object_method(v, S_("updatecommand"), S_("deencapsulate"), &handled));
        EXPECT_EQ(on, c.enabled) << c.selected.size() << " selected";
    }
}

} // namespace
