// Questions about the boxes of a patcher: the filters over box sets, the
// attribute test, the nearest inlet, outlet and box, hit tests, box spans,
// the stable sorts and the atom-array helpers.
#include "zam_test_support.h"
#include "arrange_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include "jpatcherlib/patcher/arrange_internal.h"

#include <string>
#include <vector>

using namespace arrangetest;

namespace {

// A box class without attributes.
struct Plain {
    // The box structure comes first, so a pointer to the whole object also points at its box part,
    // and offsets taken within t_jbox hold for Plain as well.
    t_jbox b;
};
void *plain_free(Plain *x) {
    jbox_free(&x->b);
    return nullptr;
}
// Registers the class on the first call and reuses it through the static pointer, so a test may
// make several of these boxes. The rectangle goes into both the patching and the presentation
// field, which makes the box lie in the same place in either mode.
t_object *makeplain(t_object *p, const char *id, t_rect r) {
    static t_class *c = nullptr;
    if (!c) {
        c = class_new("arrangeplainbox", nullptr, as_method(plain_free), sizeof(Plain), nullptr, 0);
        // The offset is taken within t_jbox, which is right for Plain because its box part sits at
        // offset 0. A member placed before it would have to be added here.
        class_obexoffset_set(c, offsetof(t_jbox, b_obex));
        class_register(S("box"), c);
        c->c_flags |= CLASS_FLAG_BOX;
    }
    auto *x = static_cast<Plain *>(object_alloc(c));
    EXPECT_EQ(boxtest::newbox(&x->b, p, 0, id), 0);
    x->b.b_patching_rect = r;
    x->b.b_presentation_rect = r;
    return &x->b.b_ob;
}

// Lets the tests write box fields directly, without going through an attribute setter or a
// message. The cast relies on the t_object lying at the very start of t_jbox.
t_jbox *JB(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

// Turns a box set into one comparable string, such as "obj-1 obj-3", so a single check covers both
// membership and order. An atom with a null object reads "null", and an empty set gives an empty
// string.
std::string ids(t_atom_long n, const t_atom *v) {
    std::string s;
    for (t_atom_long i = 0; i < n; i++) {
        if (!s.empty()) s += " ";
        auto *o = static_cast<t_object *>(atom_getobj(v + i));
        s += o ? jbox_get_id(o)->s_name : "null";
    }
    return s;
}

// Three boxes of 60 by 20 in an L shape: a at the origin, b 100 below it, c 200 to its right. The
// expected numbers in the tests follow from this layout, so moving a box here changes them.
class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        p = newpatcher();
        ASSERT_NE(p, nullptr);
        // Made so that the list reads a b c, back to front.
        c = makebox(p, "obj-3", {200, 0, 60, 20});
        b = makebox(p, "obj-2", {0, 100, 60, 20});
        a = makebox(p, "obj-1", {0, 0, 60, 20});
        view = boxtest::newview();
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and then either pointer can
        // still be null.
        if (p) object_free(p);
        if (view) object_free(view);
        loadbang_clearqueue();
    }
    // The filters and sorts write their answer over the atoms they are given, and the filters also
    // over the count. That is why the tests build the set again and reset n before asking the next
    // question.
    std::vector<t_atom> set(std::vector<t_object *> boxes) { return atoms_of(boxes); }
    t_object *V() { return &view->ob; }
    t_object *p = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    boxtest::View *view = nullptr;
};

// ---- The attribute test. ----

TEST_F(Queries, EqualityKeepsMatchesAndInvertKeepsTheRest) {
    JB(b)->b_hidden = 1;
    t_object *plain = makeplain(p, "obj-4", {0, 0, 5, 5});
    t_atom zero;
    atom_setlong(&zero, 0);
    auto v = set({a, b, c, plain});
    t_atom_long n = 4;
    // The arguments after the name are the comparison (0 is equality), the invert flag, and the
    // count and atoms of the values. Here a and c have hidden 0 and stay, b has 1 and goes, and
    // the box without attributes goes too.
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 0, 0, 1, &zero, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-3");
    v = set({a, b, c, plain});
    n = 4;
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 0, 1, 1, &zero, &n, v.data()), 0);
    // A box whose attribute cannot be read is dropped either way.
    EXPECT_EQ(ids(n, v.data()), "obj-2");
    // Two values against one: a different count is "not equal".
    t_atom two[2];
    atom_setlong(two, 0);
    atom_setlong(two + 1, 0);
    v = set({a, b});
    n = 2;
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 0, 1, 2, two, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-2");
    // No values to compare with, or a null pointer for them, is an error return rather than an
    // empty result.
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 0, 0, 0, &zero, &n, v.data()), -1);
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 0, 0, 1, nullptr, &n, v.data()), -1);
}

TEST_F(Queries, OrderingComparesLongsAndFloatsAndReportsWhatItCannot) {
    JB(a)->b_fontsize = 10;
    JB(b)->b_fontsize = 14;
    JB(c)->b_fontsize = 12;
    t_atom twelve;
    atom_setfloat(&twelve, 12);
    auto v = set({a, b, c});
    t_atom_long n = 3;
    // Comparison -1 keeps what is less than the value: of 10, 14 and 12 against 12, just the 10 of
    // a.
    EXPECT_EQ(jpatcher_queryattr(p, S("fontsize"), -1, 0, 1, &twelve, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1");
    v = set({a, b, c});
    n = 3;
    // Comparison 1 is the complement of -1 and not a strict "greater": c, whose 12 equals the
    // value, is kept along with the 14 of b.
    EXPECT_EQ(jpatcher_queryattr(p, S("fontsize"), 1, 0, 1, &twelve, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-2 obj-3");
    JB(c)->b_hidden = 1;
    t_atom one;
    atom_setlong(&one, 1);
    v = set({a, b, c});
    n = 3;
    // The same comparison on an integer attribute: 0 is less than 1 for a and b, while c, now
    // hidden, has 1 and is dropped.
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), -1, 0, 1, &one, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-2");

    PostCapture posts;
    t_atom four[4];
    for (t_atom &k : four) atom_setfloat(&k, 1);
    v = set({a});
    n = 1;
    // A rectangle has four values and no order. The call still returns 0, so a caller learns of
    // the trouble from the emptied set and the posted message, not from the return value.
    EXPECT_EQ(jpatcher_queryattr(p, S("patching_rect"), 1, 0, 4, four, &n, v.data()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(posts.has("jpatcher_queryattr: can't test array attr in this way")) << posts.dump();
    v = set({a});
    n = 1;
    EXPECT_EQ(jpatcher_queryattr(p, S("hidden"), 7, 0, 1, &one, &n, v.data()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(posts.has("jpatcher_queryattr: unknown attr_op")) << posts.dump();
}

// ---- Filters. ----

TEST_F(Queries, RectangleAndPointFiltersKeepTheOrderOfWhatTheyKeep) {
    // Covers x from -10 to 290 and y from -10 to 20. That meets a and c and misses b, which starts
    // at y 100. The set is given as c, b, a, so c must come out ahead of a.
    t_rect r = {-10, -10, 300, 30};
    auto v = set({c, b, a});
    t_atom_long n = 3;
    EXPECT_EQ(jpatcher_rectintersectsboxrect(p, &r, S("patching_rect"), &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-3 obj-1");
    // The right and bottom edges are outside a box.
    t_pt inside = {59.5, 19.5}, edge = {60, 10};
    v = set({a, b});
    n = 2;
    EXPECT_EQ(jpatcher_ptintersectsboxrect(p, &inside, S("patching_rect"), &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1");
    v = set({a});
    n = 1;
    EXPECT_EQ(jpatcher_ptintersectsboxrect(p, &edge, S("patching_rect"), &n, v.data()), 0);
    EXPECT_EQ(n, 0);
    // The presentation rectangle is its own.
    JB(b)->b_presentation_rect = {0, 0, 10, 10};
    v = set({a, b, c});
    n = 3;
    t_pt origin = {1, 1};
    EXPECT_EQ(jpatcher_ptintersectsboxrect(p, &origin, S("presentation_rect"), &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-2");
}

TEST_F(Queries, FiltersDropAtomsThatHoldNoBoxAndRefuseMissingArguments) {
    t_object *other = newpatcher();
    // Has the same id and rectangle as a, so neither can tell the two apart. If it were kept, the
    // result would read "obj-1 obj-1".
    t_object *stranger = makebox(other, "obj-1", {0, 0, 60, 20});
    std::vector<t_atom> v(4);
    atom_setobj(&v[0], a);
    atom_setlong(&v[1], 5);
    atom_setobj(&v[2], stranger);
    atom_setobj(&v[3], nullptr);
    t_atom_long n = 4;
    // Reaches from -1000 to 2000 both ways, so no box is dropped for its position and what goes
    // missing went for not being a box of this patcher.
    t_rect all = {-1000, -1000, 3000, 3000};
    EXPECT_EQ(jpatcher_rectintersectsboxrect(p, &all, S("patching_rect"), &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1");
    EXPECT_EQ(jpatcher_rectintersectsboxrect(p, nullptr, S("patching_rect"), &n, v.data()), -1);
    EXPECT_EQ(jpatcher_rectintersectsboxrect(nullptr, &all, S("patching_rect"), &n, v.data()), -1);
    // An empty set is allowed to come with a null atom pointer and succeeds.
    n = 0;
    EXPECT_EQ(jpatcher_rectintersectsboxrect(p, &all, S("patching_rect"), &n, nullptr), 0);
    object_free(other);
}

TEST_F(Queries, ExcludingBoxesUsesMarksAndLeavesNone) {
    auto v = set({a, b, c});
    auto drop = set({b});
    t_atom_long n = 3;
    EXPECT_EQ(jpatcher_excludeboxes(p, 1, drop.data(), &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-3");
    // Both the kept boxes and the excluded one are looked at, since a mark left on either kind
    // would still be there for the next user of the field.
    for (t_object *x : {a, b, c}) EXPECT_EQ(JB(x)->b_tempmark, 0u);
}

TEST_F(Queries, ConnectableFiltersAskTheOutletsAndInlets) {
    // A box is never connected to itself.
    auto v = set({a, b, c});
    t_atom_long n = 3;
    EXPECT_EQ(jpatcher_outletcanconnect(p, a, 0, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-2 obj-3");
    v = set({a, b, c});
    n = 3;
    EXPECT_EQ(jpatcher_inletcanconnect(p, a, 1, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-2 obj-3");
    // A box without ports can neither send nor receive.
    t_object *plain = makeplain(p, "obj-4", {0, 0, 5, 5});
    // The box without ports stands first, so the kept one also has to move down to the start of
    // the array.
    v = set({plain, b});
    n = 2;
    EXPECT_EQ(jpatcher_outletcanconnect(p, a, 0, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-2");
}

// The queries keep their box index between calls: a box of a patcher
// asked before must not count as a box of the next one, whatever the
// sizes, and a test that queries another patcher while a filter runs must
// leave the filter's own index intact.
TEST_F(Queries, MembershipHoldsAcrossPatchersOfEverySizeAndNestedQueries) {
    t_object *big = newpatcher();
    // The ids begin at obj-1 again and so repeat those of the small patcher. The 300 boxes make
    // the two patchers very different in size.
    std::vector<t_object *> many;
    for (int i = 0; i < 300; i++)
        many.push_back(makebox(big, ("obj-" + std::to_string(i + 1)).c_str(), {i * 10.0, 0, 8, 8}));
    t_rect all = {-1e4, -1e4, 1e5, 1e5};
    struct Case {
        t_object *patcher;
        std::vector<t_object *> asked;
        const char *kept;
    };
    // The order of the cases matters: the patcher asked changes back and forth, so an index left
    // from the call before would let boxes of the wrong patcher through. The last case asks the
    // small patcher about 300 boxes, none of them its own.
    const Case cases[] = {
        {big, {many[299], a, many[0], c, many[150]}, "obj-300 obj-1 obj-151"},
        {p, {many[299], a, many[0], c, many[150]}, "obj-1 obj-3"},
        {p, {many[1], many[2], b}, "obj-2"},
        {big, {b, many[7]}, "obj-8"},
        {big, many, nullptr},
        {p, many, ""},
    };
    for (const Case &k : cases) {
        // kept null: every box asked.
        const std::string kept = k.kept ? k.kept : ids(static_cast<t_atom_long>(k.asked.size()), atoms_of(k.asked).data());
        auto v = atoms_of(k.asked);
        t_atom_long n = static_cast<t_atom_long>(v.size());
        EXPECT_EQ(jpatcher_rectintersectsboxrect(k.patcher, &all, S("patching_rect"), &n, v.data()), 0);
        EXPECT_EQ(ids(n, v.data()), kept) << (k.patcher == big ? "big" : "small");
        // The nearest box takes only boxes of its patcher too.
        t_object *box = nullptr;
        v = atoms_of(k.asked);
        // The point lies outside all the boxes, so this takes the path that looks for the closest
        // rectangle instead of the one for a box under the point.
        EXPECT_EQ(jpatcher_nearestbox(k.patcher, nullptr, 1e4, 1e4, static_cast<t_atom_long>(v.size()), v.data(), &box),
                  0);
        if (kept.empty()) {
            EXPECT_EQ(box, nullptr);
            continue;
        }
        ASSERT_NE(box, nullptr);
        EXPECT_NE(kept.find(jbox_get_id(box)->s_name), std::string::npos);
    }

    // A filter whose test asks the big patcher for its nearest box.
    struct Nested {
        t_object *big;
        std::vector<t_atom> others;
        int asked = 0;
    } nested{big, atoms_of(many), 0};
    // Runs inside the filter on the small patcher and makes a query on the big one each time. The
    // point 55, 4 lies in the box that spans x 50 to 58, so a box is found on each run. A result
    // of -1 keeps the box being tested.
    auto test = [](t_object *box, void *record) -> t_atom_long {
        auto *r = static_cast<Nested *>(record);
        t_object *found = nullptr;
        jpatcher_nearestbox(r->big, nullptr, 55, 4, static_cast<t_atom_long>(r->others.size()), r->others.data(),
                            &found);
        if (found) r->asked++;
        return box != nullptr ? -1 : 0;
    };
    auto v = atoms_of({a, many[3], b, many[4], c});
    t_atom_long n = 5;
    EXPECT_EQ(jpatcher_apply_selector(p, test, &nested, &n, v.data()), 0);
    EXPECT_EQ(ids(n, v.data()), "obj-1 obj-2 obj-3");
    // Five boxes went in but the test ran three times: the two from the big patcher are dropped
    // before the test is called.
    EXPECT_EQ(nested.asked, 3);
    object_free(big);
}

// ---- Nearest. ----

TEST_F(Queries, NearestInletAndOutletMeasureToTheirCentres) {
    auto v = set({a, b, c});
    t_object *box = nullptr;
    t_atom_long index = 5;
    // Outlet 1 of b lies at its bottom right.
    EXPECT_EQ(jpatcher_nearestoutlet(p, nullptr, 55, 125, 3, v.data(), &box, &index), 0);
    EXPECT_EQ(box, b);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 205, -3, 3, v.data(), &box, &index), 0);
    EXPECT_EQ(box, c);
    EXPECT_EQ(index, 0);
    // The other box is never its own answer.
    EXPECT_EQ(jpatcher_nearestconnectableinlet(p, nullptr, 205, -3, c, 0, 3, v.data(), &box, &index), 0);
    EXPECT_NE(box, c);
    // Nothing further than 1e5 away.
    EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 1e6, 1e6, 3, v.data(), &box, &index), 0);
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(index, -1);
    // Both outputs may be null here, unlike the box output of jpatcher_nearestbox, which is
    // required.
    EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 0, 0, 3, v.data(), nullptr, nullptr), 0);
}

TEST_F(Queries, ATieGoesToTheFirstBoxOfTheSet) {
    t_object *twin = makebox(p, "obj-4", {0, 0, 60, 20});
    auto v = set({twin, a});
    t_object *box = nullptr;
    t_atom_long index = -1;
    // The two boxes cover the same rectangle, so their inlets are equally far from the point and
    // only the order of the set can decide.
    EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 30, 0, 2, v.data(), &box, &index), 0);
    EXPECT_EQ(box, twin);
    v = set({a, twin});
    EXPECT_EQ(jpatcher_nearestinlet(p, nullptr, 30, 0, 2, v.data(), &box, &index), 0);
    EXPECT_EQ(box, a);
}

TEST_F(Queries, NearestBoxIsTheTopMostUnderThePointElseTheClosest) {
    // Spans x 30 to 90 and y 10 to 30, overlapping the lower right corner of a. The point 40, 15
    // lies in both.
    t_object *over = makebox(p, "obj-4", {30, 10, 60, 20});
    jbox_bringtofront(over);
    auto v = set({over, a, b, c});
    t_object *box = nullptr;
    EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 40, 15, 4, v.data(), &box), 0);
    EXPECT_EQ(box, over);
    // The set keeps its order and still lists this box first, so the changed answer comes from the
    // stacking order alone.
    jbox_sendtoback(over);
    EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 40, 15, 4, v.data(), &box), 0);
    EXPECT_EQ(box, a);
    // Outside every box: the closest rectangle.
    EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 150, 5, 4, v.data(), &box), 0);
    EXPECT_EQ(box, c);
    EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 150, 5, 4, v.data(), nullptr), -1);
}

// ---- Hit test. ----

TEST_F(Queries, HitTestNamesTheBodyInletOrOutlet) {
    // The result is 0 for nothing, 1 for the body, 2 for an inlet and 3 for an outlet, and the
    // part is the port's index. In the last case the nearest box is handed back although nothing
    // was hit, so a caller must look at the result before using the box.
    struct Case {
        double x, y;
        t_object *box;
        t_atom_long result, part;
    };
    const Case cases[] = {
        {30, 10, a, 1, 0},   // the body
        {8, 1, a, 2, 0},     // inlet 0 at the top left
        {52, 1, a, 2, 1},    // inlet 1 at the top right
        {52, 118, b, 3, 1},  // outlet 1 at the bottom right
        {150, 10, c, 0, 0},  // outside every box: the nearest says nothing
    };
    for (const Case &k : cases) {
        // Start values that no case expects, so an output the call fails to write shows up.
        t_atom_long result = 9, part = 9;
        t_object *box = nullptr;
        EXPECT_EQ(jpatcher_hittest(p, V(), k.x, k.y, &result, &box, &part), 0);
        EXPECT_EQ(box, k.box) << k.x << "," << k.y;
        EXPECT_EQ(result, k.result) << k.x << "," << k.y;
        EXPECT_EQ(part, k.part) << k.x << "," << k.y;
    }
    // The view is required even when no output is asked for.
    EXPECT_EQ(jpatcher_hittest(p, nullptr, 30, 10, nullptr, nullptr, nullptr), -1);
}

TEST_F(Queries, HitTestSkipsHiddenAndClickThroughBoxesAndTheLockedBackground) {
    t_object *over = makebox(p, "obj-4", {0, 0, 60, 20});
    jbox_bringtofront(over);
    t_atom_long result = 0;
    t_object *box = nullptr;
    EXPECT_EQ(jpatcher_hittest(p, V(), 30, 10, &result, &box, nullptr), 0);
    EXPECT_EQ(box, over);
    JB(over)->b_hidden = 1;
    EXPECT_EQ(jpatcher_hittest(p, V(), 30, 10, &result, &box, nullptr), 0);
    EXPECT_EQ(box, a);
    // Made visible again so that the next query tests the click-through flag by itself.
    JB(over)->b_hidden = 0;
    JB(over)->b_ignoreclick = 1;
    EXPECT_EQ(jpatcher_hittest(p, V(), 30, 10, &result, &box, nullptr), 0);
    EXPECT_EQ(box, a);
    // The hit test answers through the message too.
    t_pt pt = {30, 10};
    t_atom_long part = 5;
    // As a message the point travels as the address of a t_pt, not as two doubles as in the direct
    // call. The click-through flag is still set, so a answers again.
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(p, S("hittest"), V(), &pt, &result, &box, &part)), 0);
    EXPECT_EQ(box, a);
    EXPECT_EQ(result, 1);
}

// ---- Span. ----

TEST_F(Queries, SpanCoversTheVisibleBoxesAndTheCordsBetweenThem) {
    t_rect r = {1, 1, 1, 1};
    auto v = set({a, b});
    // From the top of a at 0 to the bottom of b at 120, and as wide as either box. The values of 1
    // put into the rectangle beforehand must not take part in the union.
    EXPECT_EQ(jpatcher_boxspan(p, nullptr, 2, v.data(), &r), 0);
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_DOUBLE_EQ(r.width, 60);
    EXPECT_DOUBLE_EQ(r.height, 120);
    // A count of 0 with no atoms means the whole patcher, not an empty span: the right edge of c
    // at 260 now sets the width.
    EXPECT_EQ(jpatcher_boxspan(p, nullptr, 0, nullptr, &r), 0);
    EXPECT_DOUBLE_EQ(r.width, 260);
    // Through the message.
    r = {1, 1, 1, 1};
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(p, S("boxspan"), nullptr, 2, v.data(), &r)), 0);
    EXPECT_DOUBLE_EQ(r.height, 120);
}

TEST_F(Queries, SpanOfHiddenBoxesStillTakesTheirVisibleCord) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    JB(a)->b_hidden = JB(b)->b_hidden = 1;
    view->locked = 1;
    t_rect bounds = {0, 0, 0, 0};
    jpatchline_getbounds(l, &bounds);
    // Guards the checks below: a cord with empty bounds would let them pass without showing that
    // it was counted.
    ASSERT_GT(bounds.width + bounds.height, 0);
    auto v = set({a, b});
    t_rect r = {1, 1, 1, 1};
    // The span starts at the origin and not at the cord's own corner, so its width is the cord's
    // right edge: bounds with x 5 and width 10 would give 15, not 10.
    EXPECT_EQ(jpatcher_boxspan(p, V(), 2, v.data(), &r), 0);
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_DOUBLE_EQ(r.width, bounds.x + bounds.width);
    EXPECT_DOUBLE_EQ(r.height, bounds.y + bounds.height);
    // A hidden cord in a locked view counts no more.
    jpatchline_set_hidden(l, 1);
    EXPECT_EQ(jpatcher_boxspan(p, V(), 2, v.data(), &r), 0);
    EXPECT_DOUBLE_EQ(r.width, 0);
    EXPECT_DOUBLE_EQ(r.height, 0);
}

TEST_F(Queries, SpanInPresentationUsesPresentationRectanglesWithoutCords) {
    view->presentation = 1;
    // Only a is put into the presentation. The span is then its 10 by 10 rectangle alone, and
    // neither b nor the cord between them widens it.
    JB(a)->b_presentation = 1;
    JB(a)->b_presentation_rect = {5, 5, 10, 10};
    ASSERT_NE(cord(p, a, 0, b, 0), nullptr);
    auto v = set({a, b});
    t_rect r;
    EXPECT_EQ(jpatcher_boxspan(p, V(), 2, v.data(), &r), 0);
    EXPECT_DOUBLE_EQ(r.x, 5);
    EXPECT_DOUBLE_EQ(r.width, 10);
    EXPECT_DOUBLE_EQ(r.height, 10);
}

// ---- Sorting. ----

TEST_F(Queries, PositionSortsAreStableAndRightToLeftIsTheExactReverse) {
    t_object *d = makebox(p, "obj-4", {0, 50, 60, 20});
    // a, b and d share x = 0.
    auto v = set({b, c, a, d});
    // The three boxes at x 0 keep the order they had in the set, b, a, d, and c at 200 follows.
    EXPECT_EQ(jpatcher_sortboxes_byxpos(p, nullptr, 1, 4, v.data()), 0);
    EXPECT_EQ(ids(4, v.data()), "obj-2 obj-1 obj-4 obj-3");
    v = set({b, c, a, d});
    // A stable descending sort would give c, b, a, d. The expected answer turns the ties round as
    // well: c, d, a, b.
    EXPECT_EQ(jpatcher_sortboxes_byxpos(p, nullptr, 0, 4, v.data()), 0);
    EXPECT_EQ(ids(4, v.data()), "obj-3 obj-4 obj-1 obj-2");
    v = set({b, c, a, d});
    // c and a share y 0 and keep their order in the set, then come d at 50 and b at 100.
    EXPECT_EQ(jpatcher_sortboxes_byypos(p, nullptr, 1, 4, v.data()), 0);
    EXPECT_EQ(ids(4, v.data()), "obj-3 obj-1 obj-4 obj-2");
    // In presentation the presentation rectangles count.
    JB(c)->b_presentation_rect.x = -5;
    view->presentation = 1;
    v = set({a, c});
    // By patching rectangles a at 0 would precede c at 200. The presentation x of -5 puts c first.
    EXPECT_EQ(jpatcher_sortboxes_byxpos(p, V(), 1, 2, v.data()), 0);
    EXPECT_EQ(ids(2, v.data()), "obj-3 obj-1");
}

TEST_F(Queries, NullAtomsSortToTheEnd) {
    std::vector<t_atom> v(3);
    atom_setobj(&v[0], c);
    atom_setlong(&v[1], 3);
    atom_setobj(&v[2], a);
    // The atom holding the integer 3 is not carried along: it comes back at the end as an object
    // atom with a null object, so its value is lost.
    EXPECT_EQ(jpatcher_sortboxes(p, 3, v.data(), jbox_cmpfn_patching_rect_leftright), 0);
    EXPECT_EQ(ids(3, v.data()), "obj-1 obj-3 null");
    EXPECT_EQ(atom_gettype(&v[2]), A_OBJ);
}

TEST_F(Queries, StackingOrderSortWritesFromTheStart) {
    auto v = set({c, a, b});
    // The order comes from the patcher's own list and not from the input: 0 gives back to front, 1
    // front to back.
    EXPECT_EQ(jpatcher_sortboxes_byzorder(p, 0, 3, v.data()), 0);
    EXPECT_EQ(ids(3, v.data()), "obj-1 obj-2 obj-3");
    EXPECT_EQ(jpatcher_sortboxes_byzorder(p, 1, 3, v.data()), 0);
    EXPECT_EQ(ids(3, v.data()), "obj-3 obj-2 obj-1");
    // A duplicate is written once; the last entry keeps its atom.
    v = set({c, c, a});
    // The count is passed by value, so the call cannot report that fewer entries were written.
    // With a duplicate in the set the tail holds an old atom, here the a from the third place.
    EXPECT_EQ(jpatcher_sortboxes_byzorder(p, 0, 3, v.data()), 0);
    EXPECT_EQ(ids(3, v.data()), "obj-1 obj-3 obj-1");
}

// ---- Atom arrays. ----

TEST(QueryAtoms, CopyAndReallocate) {
    t_atom src[2];
    atom_setlong(src, 1);
    atom_setlong(src + 1, 2);
    t_atom *dest = nullptr;
    EXPECT_EQ(atom_copyargv(0, src, &dest), 0);
    EXPECT_EQ(dest, nullptr);
    // The call allocates the copy and the caller owns it, which is why the test frees it at the
    // end.
    EXPECT_EQ(atom_copyargv(2, src, &dest), 0);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(atom_getlong(dest + 1), 2);
    EXPECT_EQ(atom_copyargv(2, nullptr, &dest), -1);
    t_atom_long n = 2;
    // The count goes in as the old size and comes out as the new one. The array may move when it
    // grows, so the pointer is passed by address, and the two atoms already there are kept.
    EXPECT_EQ(jpatcher_atomrealloc(5, &n, &dest), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(atom_getlong(dest + 1), 2);
    EXPECT_EQ(jpatcher_atomrealloc(5, nullptr, &dest), -1);
    sysmem_freeptr(dest);
}

} // namespace
