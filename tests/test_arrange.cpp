// Arranging the boxes of a patcher: temporary marks, box references and
// monikers, moving and sizing with the cords following (an outlet's sending
// order following its receivers' places), stacking order and
// the background layer, connected cords, and operations naming boxes that
// are gone.
#include "zam_test_support.h"
#include "arrange_test_support.h"

#include "zam/zam.h"

#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"
#include "core/runtime/inletoutlet_internal.h"

#include <cstring>
#include <string>
#include <vector>

using namespace arrangetest;

namespace {

// Checks the patcher's arranging calls against small patchers built in memory. The fixture makes a
// new patcher with three boxes before each test and frees it afterwards. A test changes the
// patcher by a direct call or by a message through `send`, then reads the result from the box
// fields through `JB`, from the order of the box list, or from an outlet's connection list.
// Sending order is also observed by sending an integer and reading the shared `received()` log.
// Monikers, definitions and returned arrays belong to the test that asked for them, which frees
// them itself.
t_jbox *JB(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

// Adapts the four-pointer callback of `jpatcher_applytoboxes` to the counter. The first extra
// pointer has to be a `t_boxtempinfo`, whose count is added to from box to box, so it has to start
// at zero.
void count_box(t_object *o, void *info, void *, void *) { jbox_counttemp(o, static_cast<t_boxtempinfo *>(info)); }
void count_line(t_object *o, void *info, void *, void *) {
    jpatchline_counttemp(o, static_cast<t_boxtempinfo *>(info));
}

// The places matter to the tests: obj-1 and obj-2 share x 10 with obj-2 lower, and obj-3 stands to
// the right at x 200, level with obj-2. Expected sums and sending orders are worked out from these
// numbers.
class Arrange : public ::testing::Test {
protected:
    void SetUp() override {
        p = newpatcher();
        // A fatal failure here keeps the boxes from being made in a null patcher and skips the
        // test body. `TearDown` still runs, which is why it checks `p`.
        ASSERT_NE(p, nullptr);
        a = makebox(p, "obj-1", {10, 10, 60, 20});
        b = makebox(p, "obj-2", {10, 100, 60, 20});
        c = makebox(p, "obj-3", {200, 100, 60, 20});
    }
    void TearDown() override {
        if (p) object_free(p);
        loadbang_clearqueue();
    }
    // Sends a message of box references (ids) with leading atoms.
    t_zam_err send(const char *msg, std::vector<t_atom> lead, const std::vector<const char *> &ids) {
        // The ids go behind the leading atoms, so a move arrives as selector, dx, dy, id, id and
        // so on. `lead` is a copy, and the caller's vector does not grow.
        for (const char *id : ids) {
            t_atom at;
            atom_setsym(&at, S(id));
            lead.push_back(at);
        }
        // `object_method` hands back a pointer-sized value. Going through `intptr_t` recovers a
        // small error code such as -1 from it. The message name is given twice: once to find the
        // method, once as the method's own symbol argument.
        return static_cast<t_zam_err>(reinterpret_cast<intptr_t>(
            object_method(p, S(msg), S(msg), static_cast<long>(lead.size()), lead.data())));
    }
    // Builds the three atoms that come before the box references: which rectangle to change, then
    // the two amounts. `sizeboxes` takes the same layout, with the amounts added to width and
    // height.
    static std::vector<t_atom> move_args(const char *sel, double dx, double dy) {
        std::vector<t_atom> v(3);
        atom_setsym(&v[0], S(sel));
        atom_setfloat(&v[1], dx);
        atom_setfloat(&v[2], dy);
        return v;
    }
    t_object *p = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
};

// ---- Marks. ----

TEST_F(Arrange, MarkLevelsNestAndKeepTheOuterMarks) {
    t_atom at;
    atom_setobj(&at, a);
    // A level is opened by a push and then cleared, so that no mark left from an earlier use of
    // the level counts. It is closed in the reverse order, clear and then pop.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    jpatcher_box_marktemp(p, 1, &at);
    EXPECT_TRUE(jpatcher_box_checktemp(p, a));
    {
        jpatcher_box_pushtemp(p);
        jpatcher_box_cleartemp(p);
        EXPECT_FALSE(jpatcher_box_checktemp(p, a));
        jpatcher_box_settemp(p, b, 1);
        // Only marks of the current level are counted. At this point `a` is marked in the outer
        // level and `b` in the inner one, so the count is 1 and not 2.
        t_boxtempinfo info = {p, 0};
        jpatcher_applytoboxes(p, count_box, &info, nullptr, nullptr);
        EXPECT_EQ(info.count, 1);
        jpatcher_box_cleartemp(p);
        jpatcher_box_poptemp(p);
    }
    // The inner clear touched the inner level alone: `a` is still marked here, and the inner mark
    // on `b` does not show in the outer level.
    EXPECT_TRUE(jpatcher_box_checktemp(p, a));
    EXPECT_FALSE(jpatcher_box_checktemp(p, b));
    jpatcher_box_cleartemp(p);
    jpatcher_box_poptemp(p);
    // With both levels popped, no level may remain recorded in the patcher's mask.
    EXPECT_EQ(reinterpret_cast<t_jpatcher *>(p)->boxtempmask, 0u);
}

TEST_F(Arrange, MarkingOutsideALevelIsAnInternalErrorAndMarksNothing) {
    // The capture has to exist before the call, or the posted error would go by unseen.
    PostCapture posts;
    t_atom at;
    atom_setobj(&at, a);
    jpatcher_box_marktemp(p, 1, &at);
    EXPECT_TRUE(posts.has("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!", 3)) << posts.dump();
    EXPECT_EQ(JB(a)->b_tempmark, 0u);
}

TEST_F(Arrange, CordMarksHaveOneWordPerCord) {
    t_object *l1 = cord(p, a, 0, b, 0), *l2 = cord(p, a, 1, c, 1);
    ASSERT_TRUE(l1 && l2);
    // One cord is named by the object itself and the other by a moniker, so a count of 2 shows
    // that marking accepts both forms. Unlike boxes, cords are marked here without pushing a level
    // first.
    t_object *moniker = jpatcher_monikerforobject(p, l2);
    t_atom at[2];
    atom_setobj(at, l1);
    atom_setobj(at + 1, moniker);
    jpatcher_patchline_marktemp(p, 2, at);
    t_boxtempinfo info = {p, 0};
    jpatcher_applytolines(p, count_line, &info, nullptr, nullptr);
    EXPECT_EQ(info.count, 2);
    jpatcher_patchline_cleartemp(p);
    // The counter adds to whatever is there. Without this reset the old 2 would remain and hide
    // whether the clear worked.
    info.count = 0;
    jpatcher_applytolines(p, count_line, &info, nullptr, nullptr);
    EXPECT_EQ(info.count, 0);
    object_free(moniker);
}

// ---- References and monikers. ----

TEST_F(Arrange, AtomsResolveByIdMonikerOrObject) {
    t_atom at;
    atom_setsym(&at, S("obj-2"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &at), b);
    atom_setsym(&at, S("obj-99"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &at), nullptr);
    // A number is not a box reference: 2 does not stand for obj-2.
    atom_setlong(&at, 2);
    EXPECT_EQ(jpatcher_boxfromatom(p, &at), nullptr);
    atom_setobj(&at, c);
    EXPECT_EQ(jpatcher_boxfromatom(p, &at), c);
    // A moniker is a dictionary holding a type and an id. It names the box without pointing to it,
    // and it is the caller's to free.
    t_object *m = jpatcher_monikerforobject(p, a);
    ASSERT_NE(m, nullptr);
    t_symbol *type = nullptr, *id = nullptr;
    EXPECT_EQ(dictionary_getsym(m, S("type"), &type), 0);
    EXPECT_EQ(dictionary_getsym(m, S("id"), &id), 0);
    EXPECT_EQ(type, S("jbox"));
    EXPECT_EQ(id, S("obj-1"));
    atom_setobj(&at, m);
    EXPECT_EQ(jpatcher_boxfromatom(p, &at), a);
    object_free(m);
}

TEST_F(Arrange, ACordMonikerResolvesToTheCordMadeAgainWithTheSameIds) {
    ASSERT_NE(cord(p, a, 1, b, 0), nullptr);
    // The moniker is taken while the cord exists. Deleting both boxes takes the cord away too, so
    // the moniker then resolves to null until a matching cord is made.
    t_object *m = jpatcher_monikerforobject(p, jpatcher_getpatchline(p, a, 1, b, 0));
    ASSERT_NE(m, nullptr);
    jpatcher_deleteobj(p, a);
    jpatcher_deleteobj(p, b);
    EXPECT_EQ(jpatcher_objectformoniker(p, m), nullptr);
    t_object *a2 = makebox(p, "obj-1", {0, 0, 50, 20}), *b2 = makebox(p, "obj-2", {0, 50, 50, 20});
    // The new cord joins other box objects, but the ids, outlet 1 and inlet 0 are those of the old
    // one, and that is enough for the old moniker to find it.
    t_object *l = cord(p, a2, 1, b2, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatcher_objectformoniker(p, m), l);
    object_free(m);
}

// ---- Moving and sizing. ----

TEST_F(Arrange, MovingBothEndsShiftsTheMidpointsOnlyInPatchingRectangles) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    // A cord without midpoints would have nothing to shift, so one is added at (40, 60), between
    // the two boxes.
    ASSERT_EQ(jpatchline_insertsegment(l, 0, 40, 60), 0);
    // Reads the trail afresh at each call, because a move may replace the stored points. With one
    // midpoint the index is 1 / 2 = 0, the point itself.
    auto mid = [&]() { return zam_patchline::L(l)->trail->pts[zam_patchline::L(l)->trail->count / 2]; };
    const t_pt before = mid();
    EXPECT_EQ(send("moveboxes", move_args("patching_rect", 5, 7), {"obj-1", "obj-2"}), 0);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.x, 15);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.y, 107);
    EXPECT_DOUBLE_EQ(mid().x, before.x + 5);
    EXPECT_DOUBLE_EQ(mid().y, before.y + 7);
    const t_pt moved = mid();
    // The presentation rectangle began at x 10 like the patching one, so 10 + 30 gives 40. The
    // patching x stays at the 15 left by the first move, and the midpoint, which belongs to the
    // patching layout, stays too.
    EXPECT_EQ(send("moveboxes", move_args("presentation_rect", 30, 30), {"obj-1", "obj-2"}), 0);
    EXPECT_DOUBLE_EQ(JB(a)->b_presentation_rect.x, 40);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.x, 15);
    EXPECT_DOUBLE_EQ(mid().x, moved.x);
    EXPECT_DOUBLE_EQ(mid().y, moved.y);
}

TEST_F(Arrange, MovingOneEndLeavesTheMidpointsForTheRouting) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(jpatchline_insertsegment(l, 0, 40, 60), 0);
    // The points are copied out before the move, since the trail is read again afterwards and
    // could not be compared with itself.
    std::vector<t_pt> before(zam_patchline::L(l)->trail->pts,
                             zam_patchline::L(l)->trail->pts + zam_patchline::L(l)->trail->count);
    EXPECT_EQ(send("moveboxes", move_args("patching_rect", 0, 50), {"obj-2"}), 0);
    // The midpoint stays where it was.
    const auto *t = zam_patchline::L(l)->trail;
    // Stops the test before `pts[0]` is read if the move dropped the midpoint or added others.
    ASSERT_EQ(t->count, 1);
    EXPECT_DOUBLE_EQ(t->pts[0].y, before[0].y);
}

TEST_F(Arrange, SizingAddsToWidthAndHeight) {
    // The amounts are added to the old size: 60 + 10 = 70 wide and 20 - 5 = 15 high. obj-2 is not
    // named and keeps its 60.
    EXPECT_EQ(send("sizeboxes", move_args("patching_rect", 10, -5), {"obj-1", "obj-3"}), 0);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.width, 70);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.height, 15);
    EXPECT_DOUBLE_EQ(JB(c)->b_patching_rect.width, 70);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.width, 60);
    // Another selector changes nothing.
    EXPECT_EQ(send("sizeboxes", move_args("rect", 10, 10), {"obj-1"}), 0);
    // The message with the selector "rect" still returned 0, so the return value alone does not
    // tell that nothing was resized. The width is still the 70 of the first call.
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.width, 70);
}

TEST_F(Arrange, MovesNamingBoxesThatAreGoneChangeNothing) {
    // Only the selector and the two amounts are sent. A move that names no box at all is an error,
    // unlike one whose boxes cannot be found.
    EXPECT_EQ(send("moveboxes", move_args("patching_rect", 5, 5), {}), -1);
    t_atom gone;
    // The atom keeps the address of a box that the next line deletes, so the call below is given
    // an object the patcher no longer holds.
    atom_setobj(&gone, a);
    jpatcher_deleteobj(p, a);
    std::vector<t_atom> args = move_args("patching_rect", 5, 5);
    args.push_back(gone);
    t_atom id;
    atom_setsym(&id, S("obj-1"));
    args.push_back(id);
    atom_setlong(&id, 3);
    args.push_back(id);
    // The three references are a deleted box, its former id and a plain number. None resolves,
    // each is passed over, and the call still returns 0.
    EXPECT_EQ(jpatcher_moveboxes(p, S("moveboxes"), static_cast<long>(args.size()), args.data()), 0);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.x, 10);
    // The single-box call reports an unknown selector as -1, where `sizeboxes` returns 0 for it.
    EXPECT_EQ(jpatcher_movebox(p, b, S("rect"), 1, 1), -1);
    EXPECT_EQ(jpatcher_moveboxes(nullptr, S("moveboxes"), static_cast<long>(args.size()), args.data()), -1);
}

TEST_F(Arrange, MovingAReceiverReordersTheOutletRightToLeft) {
    // Both receive from outlet 0 of a; the right-most receives first.
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    ASSERT_NE(cord(p, a, 0, c, 0), nullptr);
    // The log is shared by all receiving boxes and keeps growing, so it is emptied before each
    // value sent.
    received().clear();
    outlet_int(jbox_getoutlet(a, 0), 1);
    EXPECT_EQ(received(), (std::vector<std::string>{"obj-3 1", "obj-2 1"}));
    // obj-2 goes from x 10 to x 410, past obj-3 at 200. The next value therefore reaches obj-2
    // first, without any cord being made again.
    EXPECT_EQ(send("moveboxes", move_args("patching_rect", 400, 0), {"obj-2"}), 0);
    received().clear();
    outlet_int(jbox_getoutlet(a, 0), 2);
    EXPECT_EQ(received(), (std::vector<std::string>{"obj-2 2", "obj-3 2"}));
}

// The receivers of an outlet, in sending order, as "id:inlet".
std::string receivers(void *outlet) {
    std::string s;
    // The connections are walked from the head of the list, which is the order in which the outlet
    // sends.
    for (t_dll *n = static_cast<t_outlet *>(outlet)->o_connections; n; n = n->d_next) {
        // Stays "?" for a target that is neither a known inlet nor a box, so an unexpected
        // connection shows up in the compared text.
        std::string name = "?";
        // A connection can end at an inlet record, whose number is found by searching the inlets
        // of the box that owns it, or at the box itself, which stands for inlet 0.
        if (zam_io::is_inlet(n->d_target)) {
            t_object *box = static_cast<t_inlet *>(n->d_target)->i_owner;
            for (t_atom_long i = 0; i < jbox_numinlets(box); i++)
                if (jbox_getinlet(box, i) == n->d_target) name = std::string(jbox_get_id(box)->s_name) + ":" + std::to_string(i);
        } else if (jbox_isjbox(static_cast<t_object *>(n->d_target))) {
            name = std::string(jbox_get_id(static_cast<t_object *>(n->d_target))->s_name) + ":0";
        }
        s += (s.empty() ? "" : " ") + name;
    }
    return s;
}

// An outlet sends right to left, then bottom to top, by where each
// receiving inlet stands (an inlet record's own x position counts);
// receivers less than a unit apart keep their order in the outlet's list.
TEST_F(Arrange, AnOutletSendsByItsReceiversPlacesFromRightToLeftThenBottomToTop) {
    struct Case {
        const char *what;
        t_rect b, c;       // obj-2 and obj-3, each reached at inlet 0
        const char *order; // afterwards, obj-2 connected first
    } cases[] = {
        {"right first", {10, 100, 60, 20}, {200, 100, 60, 20}, "obj-3:0 obj-2:0"},
        {"left connected last", {200, 100, 60, 20}, {10, 100, 60, 20}, "obj-2:0 obj-3:0"},
        {"same x, lower first", {50, 100, 60, 20}, {50, 300, 60, 20}, "obj-3:0 obj-2:0"},
        // (The newest connection stands first in the list.)
        {"under a unit apart", {50.75, 100, 60, 20}, {50.25, 100, 60, 20}, "obj-3:0 obj-2:0"},
    };
    // Each case gets a patcher of its own, so cords of one case cannot affect the next. In the
    // last case 50.75 and 50.25 differ by only 0.5 and count as the same x. The list order then
    // decides and obj-3, connected last, comes first, although obj-2 stands slightly further
    // right.
    for (const Case &k : cases) {
        t_object *q = newpatcher();
        t_object *src = makebox(q, "obj-1", {10, 10, 60, 20});
        t_object *b2 = makebox(q, "obj-2", k.b), *b3 = makebox(q, "obj-3", k.c);
        ASSERT_NE(cord(q, src, 0, b2, 0), nullptr) << k.what;
        ASSERT_NE(cord(q, src, 0, b3, 0), nullptr) << k.what;
        EXPECT_EQ(receivers(jbox_getoutlet(src, 0)), k.order) << k.what;
        object_free(q);
    }
    // Two inlets of one box: the right one first, before a box on its left.
    JB(b)->b_patching_rect = {100, 100, 60, 20};
    // The rectangle was written straight into the field, past the setters. The x positions kept
    // with the inlets have to be brought up to date by hand before the cords are made, because
    // sorting goes by them.
    jbox_updateinletoutletxpos(b);
    ASSERT_NE(cord(p, a, 0, b, 1), nullptr);
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    t_object *left = makebox(p, "obj-4", {20, 100, 60, 20});
    ASSERT_NE(cord(p, a, 0, left, 0), nullptr);
    EXPECT_EQ(receivers(jbox_getoutlet(a, 0)), "obj-2:1 obj-2:0 obj-4:0");
}

// Moving every receiver of an outlet in one step sorts the outlet by
// where they all end up.
TEST_F(Arrange, MovingManyReceiversAtOnceSortsTheirOutletByTheirNewPlaces) {
    t_object *d = makebox(p, "obj-4", {400, 100, 60, 20});
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    ASSERT_NE(cord(p, a, 0, c, 0), nullptr);
    ASSERT_NE(cord(p, a, 0, d, 0), nullptr);
    // This cord leaves from the other outlet, so moving `c` concerns two outlets. It must not
    // appear in the list of outlet 0 checked below.
    ASSERT_NE(cord(p, a, 1, c, 1), nullptr);
    ASSERT_EQ(receivers(jbox_getoutlet(a, 0)), "obj-4:0 obj-3:0 obj-2:0");
    jpatcher_beginbulkupdate(p);
    // The new x is stored first and the setter is then given that same field. Comparing the
    // argument with the stored rectangle would show no change, yet the outlet has to be sorted
    // when the update ends.
    JB(b)->b_patching_rect.x = 900;
    jbox_set_rect_for_sym(b, S("patching_rect"), &JB(b)->b_patching_rect);
    t_rect r = {600, 100, 60, 20};
    jbox_set_rect_for_sym(c, S("patching_rect"), &r);
    // Nothing is sorted until the update ends.
    EXPECT_EQ(receivers(jbox_getoutlet(a, 0)), "obj-4:0 obj-3:0 obj-2:0");
    // The final places are 900 for obj-2, 600 for obj-3 and 400 for obj-4, so the order becomes
    // the exact reverse of the one before the update.
    jpatcher_finishbulkupdate(p);
    EXPECT_EQ(receivers(jbox_getoutlet(a, 0)), "obj-2:0 obj-3:0 obj-4:0");
    received().clear();
    outlet_int(jbox_getoutlet(a, 0), 5);
    EXPECT_EQ(received(), (std::vector<std::string>{"obj-2 5", "obj-3 5", "obj-4 5"}));
}

TEST_F(Arrange, PasteOffsetMovesNewBoxesAndSizedPresentationRectangles) {
    // Starts at 1 so that the zero expected below can only come from the call having written it.
    t_pt pt = {1, 1};
    jpatcher_getoffset(p, &pt);
    EXPECT_EQ(pt.x, 0);
    jpatcher_offsetobject(p, a);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.x, 10);
    jpatcher_setoffset(p, 15, 20);
    jpatcher_getoffset(p, &pt);
    EXPECT_EQ(pt.x, 15);
    EXPECT_EQ(pt.y, 20);
    // A width of 0 makes this presentation rectangle unsized. The offset has to leave its x at 5,
    // while the sized one of `a` moves along with its patching rectangle, 10 + 15 = 25.
    JB(b)->b_presentation_rect = {5, 5, 0, 10};
    jpatcher_offsetobject(p, a);
    jpatcher_offsetobject(p, b);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.x, 25);
    EXPECT_DOUBLE_EQ(JB(a)->b_patching_rect.y, 30);
    EXPECT_DOUBLE_EQ(JB(a)->b_presentation_rect.x, 25);
    EXPECT_DOUBLE_EQ(JB(b)->b_presentation_rect.x, 5);
}

// ---- Stacking order. ----

struct ZCase {
    const char *msg;
    std::vector<const char *> bg;  // boxes in the background layer
    std::vector<const char *> ids; // the boxes named
    const char *expected;          // the order afterwards, back-most first
};

// Joins the three-box fixture with a table of cases. The test adds a fourth box, so that a move
// has unnamed boxes both beside and between the named ones.
class ZOrder : public Arrange, public ::testing::WithParamInterface<ZCase> {};

TEST_P(ZOrder, MovesKeepTheBackgroundLayerFirst) {
    t_object *d = makebox(p, "obj-4", {0, 0, 10, 10});
    ASSERT_NE(d, nullptr);
    // New boxes go to the back: put them in order first.
    for (t_object *box : {a, b, c, d}) jbox_bringtofront(box);
    // The expected orders of the table start from this one, so a different start ends the test
    // here.
    ASSERT_EQ(order(p), "obj-1 obj-2 obj-3 obj-4");
    const ZCase &k = GetParam();
    // The layer is sent back in reverse, since the box sent last ends up back-most. For {obj-3,
    // obj-4}, obj-4 goes first and gives 4 1 2 3, then obj-3 gives 3 4 1 2, the listed order.
    if (!k.bg.empty()) {
        EXPECT_EQ(send("includebg", {}, k.bg), 0);
        // The layer is put first, in the listed order, the way the box
        // class does it.
        for (auto it = k.bg.rbegin(); it != k.bg.rend(); ++it) jbox_sendtoback(jpatcher_getboxfromid(p, S(*it)));
    }
    EXPECT_EQ(send(k.msg, {}, k.ids), 0);
    EXPECT_EQ(order(p), k.expected);
}

// Boxes moved together keep their order among themselves: sending obj-3 and obj-4 to the back
// gives 3 4 1 2, not 4 3 1 2. A step past the end of the list or out of a layer leaves the order
// alone, and an unknown id such as obj-9 still returns 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZOrder,
    ::testing::Values(ZCase{"bringtofront", {}, {"obj-1", "obj-2"}, "obj-3 obj-4 obj-1 obj-2"},
                      ZCase{"sendtoback", {}, {"obj-3", "obj-4"}, "obj-3 obj-4 obj-1 obj-2"},
                      ZCase{"bringforward", {}, {"obj-1"}, "obj-2 obj-1 obj-3 obj-4"},
                      ZCase{"bringforward", {}, {"obj-4"}, "obj-1 obj-2 obj-3 obj-4"},
                      ZCase{"sendbackward", {}, {"obj-3"}, "obj-1 obj-3 obj-2 obj-4"},
                      ZCase{"sendbackward", {}, {"obj-1"}, "obj-1 obj-2 obj-3 obj-4"},
                      // A background box brought to the front stays behind the others.
                      ZCase{"bringtofront", {"obj-4"}, {"obj-4"}, "obj-4 obj-1 obj-2 obj-3"},
                      ZCase{"bringtofront", {"obj-3", "obj-4"}, {"obj-4"}, "obj-3 obj-4 obj-1 obj-2"},
                      // A non-background box sent back stays in front of the layer.
                      ZCase{"sendtoback", {"obj-4"}, {"obj-3"}, "obj-4 obj-3 obj-1 obj-2"},
                      // The front-most background box steps back; the first other box does not.
                      ZCase{"sendbackward", {"obj-3", "obj-4"}, {"obj-3"}, "obj-3 obj-4 obj-1 obj-2"},
                      ZCase{"sendbackward", {"obj-3", "obj-4"}, {"obj-4"}, "obj-4 obj-3 obj-1 obj-2"},
                      ZCase{"sendbackward", {"obj-4"}, {"obj-1"}, "obj-4 obj-1 obj-2 obj-3"},
                      ZCase{"bringforward", {"obj-3", "obj-4"}, {"obj-4"}, "obj-3 obj-4 obj-1 obj-2"},
                      ZCase{"bringforward", {"obj-3", "obj-4"}, {"obj-3"}, "obj-4 obj-3 obj-1 obj-2"},
                      // A run of neighbours keeps its place.
                      ZCase{"bringforward", {}, {"obj-1", "obj-2"}, "obj-1 obj-2 obj-3 obj-4"},
                      ZCase{"bringtofront", {}, {"obj-9"}, "obj-1 obj-2 obj-3 obj-4"}));

TEST_F(Arrange, BackgroundFlagsAreSetAndClearedOnce) {
    // obj-2 is named twice but counted once, which makes 2 and not 3.
    EXPECT_EQ(send("includebg", {}, {"obj-2", "obj-2", "obj-3"}), 0);
    EXPECT_EQ(jpatcher_getbgcount(p), 2);
    EXPECT_TRUE(jbox_get_background(b));
    // obj-1 was not in the background. Excluding it must not lower the count again, so 2 becomes 1
    // and not 0.
    EXPECT_EQ(send("excludebg", {}, {"obj-2", "obj-1"}), 0);
    EXPECT_EQ(jpatcher_getbgcount(p), 1);
    EXPECT_FALSE(jbox_get_background(b));
    EXPECT_TRUE(jbox_get_background(c));
}

// ---- Connected cords. ----

TEST_F(Arrange, SemiAndFullyConnectedCordsInListOrder) {
    t_object *ab = cord(p, a, 0, b, 0), *bc = cord(p, b, 0, c, 0), *ac = cord(p, a, 1, c, 1);
    ASSERT_TRUE(ab && bc && ac);
    std::vector<t_atom> set = atoms_of({a, b});
    // Starts at -1 so that a count of 0 can be told from one that was not written.
    t_atom_long n = -1;
    t_atom *lines = nullptr;
    // Fully connected means both ends are in the set. With `a` and `b` given, only the cord
    // between them qualifies.
    EXPECT_EQ(jpatcher_getfullyconnectedlines(p, 2, set.data(), &n, &lines), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(lines), ab);
    // The array is the caller's to free; the cords in it still belong to the patcher.
    sysmem_freeptr(lines);
    // One end in the set is enough here: the cord from `b` to `c` comes in through `b`, the one
    // from outlet 1 of `a` through `a`, so all three are returned.
    EXPECT_EQ(jpatcher_getsemiconnectedlines(p, 2, set.data(), &n, &lines), 0);
    ASSERT_EQ(n, 3);
    // The line list keeps the newest cord first.
    EXPECT_EQ(atom_getobj(lines), ac);
    EXPECT_EQ(atom_getobj(lines + 2), ab);
    sysmem_freeptr(lines);
    set = atoms_of({c});
    // No cord has both ends on `c`. An empty result gives a null array, and there is nothing to
    // free.
    EXPECT_EQ(jpatcher_getfullyconnectedlines(p, 1, set.data(), &n, &lines), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lines, nullptr);
    EXPECT_EQ(jpatcher_getsemiconnectedlines(p, 1, set.data(), nullptr, &lines), -1);
    // No mark may stay on the boxes once the queries return. Joining the three words with OR
    // catches a bit left on any one of them.
    EXPECT_EQ(JB(a)->b_tempmark | JB(b)->b_tempmark | JB(c)->b_tempmark, 0u);
}

} // namespace

// ---- Replacing boxes. ----

namespace {

// A patcher dictionary with one box definition of the test class.
t_object *definition(double w, double h) {
    // Nests the box as a saved patcher does: a "boxes" array whose entry wraps the definition
    // under the key "box". Callers free only the outer dictionary.
    t_object *box = dictionary_new();
    dictionary_appendsym(box, S("zamclass"), S("arrangetestbox"));
    t_atom r[4];
    // The definition stands at 0, 0, a place none of the fixture's boxes has. A replaced box found
    // at its old position therefore did not take it from here.
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 0);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    dictionary_appendatoms(box, S("patching_rect"), 4, r);
    t_object *wrapper = dictionary_new();
    dictionary_appenddictionary(wrapper, S("box"), box);
    t_object *pd = dictionary_new();
    t_atom a;
    atom_setobj(&a, wrapper);
    dictionary_appendatoms(pd, S("boxes"), 1, &a);
    return pd;
}

// Makes the copy with `sysmem_newptr`, one byte longer than the text for the terminator. The tests
// store it directly in a box field and do not free it themselves.
char *text(const char *s) {
    auto *t = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(std::strlen(s) + 1)));
    std::strcpy(t, s);
    return t;
}

} // namespace

TEST_F(Arrange, ReplacingKeepsIdPlaceStackingAndTheCordsThatFit) {
    for (t_object *box : {a, b, c}) jbox_bringtofront(box);
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    ASSERT_NE(cord(p, b, 1, c, 1), nullptr);
    jbox_set_varname(b, S("bee"));
    t_object *pd = definition(80, 30);
    std::vector<t_atom> args(2);
    // The definition comes first, then the boxes to replace. A null result through `object_method`
    // is the error code 0.
    atom_setobj(&args[0], pd);
    atom_setsym(&args[1], S("obj-2"));
    EXPECT_EQ(object_method(p, S("replace"), S("replace"), 2L, args.data()), nullptr);
    // The old pointer `b` no longer stands for the box after a replacement, so the new one is
    // looked up by the id it took over.
    t_object *nb = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(nb, nullptr);
    EXPECT_NE(object_classname(nb), S("jpatcher"));
    EXPECT_EQ(order(p), "obj-1 obj-2 obj-3");
    // The place 10, 100 comes from the old box and the width 80 from the definition.
    EXPECT_DOUBLE_EQ(JB(nb)->b_patching_rect.x, 10);
    EXPECT_DOUBLE_EQ(JB(nb)->b_patching_rect.y, 100);
    EXPECT_DOUBLE_EQ(JB(nb)->b_patching_rect.width, 80);
    EXPECT_NE(jpatcher_getpatchline(p, a, 0, nb, 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, nb, 1, c, 1), nullptr);
    // Without the keep flag the scripting name is not carried over.
    EXPECT_EQ(jbox_get_varname(nb), S(""));
    // The caller's definition is left as it was.
    t_atom_long n = 0;
    t_atom *boxes = nullptr;
    ASSERT_EQ(dictionary_getatoms(pd, S("boxes"), &n, &boxes), 0);
    t_object *def = nullptr;
    ASSERT_EQ(dictionary_getdictionary(static_cast<t_object *>(atom_getobj(boxes)), S("box"), &def), 0);
    // The replacement needs an id and its cords, but neither may be written into the caller's
    // dictionary, which can then serve for another replacement.
    EXPECT_FALSE(dictionary_hasentry(def, S("id")));
    EXPECT_FALSE(dictionary_hasentry(pd, S("lines")));
    object_free(pd);
}

TEST_F(Arrange, ReplacingWithTheKeepFlagCarriesEachBoxsOwnAttributes) {
    for (t_object *box : {a, b, c}) jbox_bringtofront(box);
    jbox_set_varname(b, S("bee"));
    JB(b)->b_hint = text("first hint");
    JB(b)->b_annotation = text("first note");
    JB(b)->b_hidden = 1;
    JB(b)->b_presentation = 1;
    JB(b)->b_presentation_rect = {300, 300, 10, 10};
    t_object *pd = definition(80, 30);
    std::vector<t_atom> args(4);
    atom_setobj(&args[0], pd);
    // A number between the definition and the box references is the keep flag.
    atom_setlong(&args[1], 1);
    // Two boxes are replaced from one definition. Only obj-2 was given attributes, so whatever
    // carries over between the two rounds would show on obj-3.
    atom_setsym(&args[2], S("obj-2"));
    atom_setsym(&args[3], S("obj-3"));
    EXPECT_EQ(jpatcher_replace(p, S("replace"), 4, args.data()), 0);
    t_object *nb = jpatcher_getboxfromid(p, S("obj-2")), *nc = jpatcher_getboxfromid(p, S("obj-3"));
    ASSERT_TRUE(nb && nc);
    EXPECT_EQ(order(p), "obj-1 obj-2 obj-3");
    EXPECT_EQ(jbox_get_varname(nb), S("bee"));
    EXPECT_EQ(JB(nb)->b_hidden, 1);
    EXPECT_EQ(JB(nb)->b_presentation, 1);
    // The presentation rectangle is mixed as well: its place 300 is kept from the old box, while
    // the width 80 replaces the old 10.
    EXPECT_DOUBLE_EQ(JB(nb)->b_presentation_rect.x, 300);
    EXPECT_DOUBLE_EQ(JB(nb)->b_presentation_rect.width, 80);
    EXPECT_STREQ(jbox_get_hintstring(nb), "first hint");
    // Nothing of the first box reaches the second.
    EXPECT_STREQ(jbox_get_hintstring(nc), "");
    EXPECT_STREQ(jbox_get_annotation(nc), "");
    EXPECT_EQ(JB(nc)->b_hidden, 0);
    EXPECT_EQ(JB(nc)->b_presentation, 0);
    EXPECT_EQ(jbox_get_varname(nc), S(""));
    EXPECT_DOUBLE_EQ(JB(nc)->b_patching_rect.x, 200);
    object_free(pd);
}

TEST_F(Arrange, ReplaceRefusesWhatIsNotADefinition) {
    std::vector<t_atom> args(2);
    atom_setsym(&args[0], S("nothing"));
    atom_setsym(&args[1], S("obj-1"));
    EXPECT_EQ(jpatcher_replace(p, S("replace"), 2, args.data()), -1);
    t_object *empty = dictionary_new();
    // An empty dictionary passes as a dictionary but holds no box. Only a non-zero result is
    // required, not a particular code.
    atom_setobj(&args[0], empty);
    EXPECT_NE(jpatcher_replace(p, S("replace"), 2, args.data()), 0);
    // The count of 1 leaves out the box reference.
    EXPECT_EQ(jpatcher_replace(p, S("replace"), 1, args.data()), -1);
    object_free(empty);
    // A box that is gone is skipped: nothing is replaced.
    t_object *pd = definition(80, 30);
    atom_setobj(&args[0], pd);
    atom_setsym(&args[1], S("obj-9"));
    EXPECT_EQ(jpatcher_replace(p, S("replace"), 2, args.data()), 0);
    EXPECT_EQ(jpatcher_getcount(p), 3);
    object_free(pd);
}

// ---- Bagging cords. ----

TEST_F(Arrange, BaggedCordsComeBackOnTheBoxMadeAgain) {
    // Two of the three cords touch `b`. The third, from `a` to `c`, must neither be bagged nor be
    // lost when `b` is deleted.
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    ASSERT_NE(cord(p, b, 1, c, 1), nullptr);
    ASSERT_NE(cord(p, a, 1, c, 0), nullptr);
    t_atom_long n = -1;
    t_atom *lines = nullptr;
    EXPECT_EQ(object_method(p, S("baglines"), b, &n, &lines), nullptr);
    ASSERT_EQ(n, 2);
    jpatcher_deleteobj(p, b);
    // A patcher may have no line list at all, which counts as no cords. The 1 left is the cord
    // from `a` to `c`.
    EXPECT_EQ(jpatcher_getlinelist(p) ? linklist_getsize(jpatcher_getlinelist(p)) : 0, 1);
    // The box gets its old id back but another place. The bagged cords find their ends by id.
    t_object *nb = makebox(p, "obj-2", {0, 0, 60, 20});
    EXPECT_EQ(jpatcher_restorelines(p, n, lines), 0);
    EXPECT_NE(jpatcher_getpatchline(p, a, 0, nb, 0), nullptr);
    EXPECT_NE(jpatcher_getpatchline(p, nb, 1, c, 1), nullptr);
    // Both the bagged entries and the array holding them belong to the caller, so the entries are
    // freed before the array.
    for (t_atom_long i = 0; i < n; i++) object_free(static_cast<t_object *>(atom_getobj(lines + i)));
    sysmem_freeptr(lines);
    EXPECT_EQ(jpatcher_baglines(p, c, nullptr, &lines), -1);
    EXPECT_EQ(jpatcher_restorelines(p, 1, nullptr), -1);
    // A box without cords bags nothing.
    t_object *lone = makebox(p, "obj-5", {0, 0, 5, 5});
    // `lines` still holds the address freed above. The call has to set it to null even though it
    // found no cords.
    EXPECT_EQ(jpatcher_baglines(p, lone, &n, &lines), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lines, nullptr);
}

// ---- Scaling. ----

TEST_F(Arrange, ScalingIsAbsoluteAndClamped) {
    // The message takes the address of a double, whereas the direct call takes the value.
    double f = 3;
    object_method(p, S("scale"), &f);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.y, 300);
    // The factor applies to the original layout and not to the current one: 100 * 2 = 200, where
    // scaling the present 300 would give 600.
    jpatcher_scale(p, 2);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.y, 200);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.width, 120);
    EXPECT_DOUBLE_EQ(JB(b)->b_presentation_rect.height, 40);
    // Factors are limited to the range 1 to 10: 0.5 acts as 1 and gives 100, and 20 acts as 10 and
    // gives 1000.
    jpatcher_scale(p, 0.5);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.y, 100);
    jpatcher_scale(p, 20);
    EXPECT_DOUBLE_EQ(JB(b)->b_patching_rect.y, 1000);
    object_method_float(p, S("scalefonts"), 2, nullptr);
    EXPECT_DOUBLE_EQ(JB(a)->b_fontsize, 24);
    // Fonts scale from the original size as well: 12 * 3 = 36, not 24 * 3.
    jpatcher_scalefonts(p, 3);
    EXPECT_DOUBLE_EQ(JB(a)->b_fontsize, 36);
}

// ---- Imbedding. ----

TEST_F(Arrange, ImbeddingTakesTheHolderAndItsPatchersFlagsOnce) {
    t_object *parent = newpatcher();
    t_object *holder = makebox(parent, "obj-1", {0, 0, 10, 10});
    reinterpret_cast<t_jpatcher *>(parent)->noedit = 1;
    object_method(p, S("imbed"), holder);
    EXPECT_EQ(jpatcher_get_box(p), holder);
    EXPECT_EQ(reinterpret_cast<t_jpatcher *>(p)->noedit, 1);
    PostCapture posts;
    // A second holder is refused with a post, and the first one stays in place.
    jpatcher_imbed(p, a);
    EXPECT_TRUE(posts.has("patcher: already in a box")) << posts.dump();
    EXPECT_EQ(jpatcher_get_box(p), holder);
    // `p` lives until `TearDown` while the holder goes with `parent` on the next line, so the link
    // is cut first. Otherwise `p` would keep a pointer to a freed box.
    jpatcher_set_box(p, nullptr);
    object_free(parent);
}
