// Shapes of patch cords: "lineup" and its two forms, "route" around boxes
// (the straight way, a box across it, a panel behind both ends, the
// fall-back to "lineup" when the time runs out), and the open and closed
// sets of the search.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "script_test_support.h"

#include "jpatcherlib/patcher/route_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_script.h"

#include <string>
#include <vector>

using namespace treetest;
using scripttest::script;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The array comes back flat, as x0, y0, x1, y1 and so on. A count of zero or less gives an empty
// vector, which all_points then treats as a cord with a start and an end alone.
std::vector<double> midpoints(t_object *line) {
    double v[64];
    const t_atom_long n = object_attr_getdouble_array(line, S("midpoints"), 64, v);
    return std::vector<double>(v, v + (n > 0 ? n : 0));
}

// The cord's points from its start through its midpoints to its end.
std::vector<t_pt> all_points(t_object *line) {
    std::vector<t_pt> pts;
    double x = 0, y = 0;
    jpatchline_getstartpoint(line, &x, &y);
    pts.push_back({x, y});
    const std::vector<double> m = midpoints(line);
    // Testing i + 1 against the size keeps the pair inside the array and is false at once for an
    // empty one, where size() - 1 would wrap round.
    for (size_t i = 0; i + 1 < m.size(); i += 2) pts.push_back({m[i], m[i + 1]});
    jpatchline_getendpoint(line, &x, &y);
    pts.push_back({x, y});
    return pts;
}

// True when the axis-parallel or slanted segment a-b passes through the
// inside of r (tested by sampling).
bool crosses(const t_pt &a, const t_pt &b, const t_rect &r) {
    // There are 201 samples, both ends included, so a segment 200 units long is tested at every
    // unit. The comparisons are strict: a cord running exactly along an edge of r does not count
    // as crossing it.
    for (int i = 0; i <= 200; i++) {
        const double t = i / 200.0, x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        if (x > r.x && x < r.x + r.width && y > r.y && y < r.y + r.height) return true;
    }
    return false;
}

class Route : public ::testing::Test {
protected:
    void SetUp() override {
        p = load_text(file_json(patcher_json({})));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        object_free(p);
        loadbang_clearqueue();
        // A fixed number of turns, made after the patcher is freed, so that work still queued has
        // a chance to run before the next test loads its own patcher.
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    // Looks up the cord from outlet 0 of a to inlet 0 of b. The tests check the result for null
    // before they use it.
    t_object *cord(const char *a, const char *b) {
        return jpatcher_getpatchline(p, jpatcher_getnamedbox(p, S(a)), 0, jpatcher_getnamedbox(p, S(b)), 0);
    }
    t_object *p = nullptr;
};

TEST_F(Route, LineupGoesHalfWayDownOrAroundWithTenUnitOffsets) {
    script(p, "newdefault a 100 100 + 1");
    script(p, "newdefault b 200 200 + 2");
    script(p, "newdefault c 300 20 + 3");
    script(p, "connect a 0 b 0");
    script(p, "connect a 0 c 0");
    double sx, sy, ex, ey;
    t_object *down = cord("a", "b");
    ASSERT_NE(down, nullptr);
    jpatchline_getstartpoint(down, &sx, &sy);
    jpatchline_getendpoint(down, &ex, &ey);
    ASSERT_EQ(jpatchline_lineup(down), 0);
    // b lies below a, so the cord takes the short form: down to half the height, across, and down
    // again. That is two points, (sx, m) and (ex, m).
    const double m = (sy + ey) / 2;
    EXPECT_EQ(midpoints(down), (std::vector<double>{sx, m, ex, m}));
    t_object *up = cord("a", "c");
    ASSERT_NE(up, nullptr);
    // Only the end is read again. Both cords leave outlet 0 of a, so sx and sy still hold for this
    // one.
    jpatchline_getendpoint(up, &ex, &ey);
    ASSERT_EQ(object_method(up, S("lineup")), nullptr);
    const double c = (sx + ex) / 2;
    // c lies above a, so the cord has to turn back: 10 units down from the outlet, across to the
    // middle x, up to 10 units above the inlet, and across to it.
    EXPECT_EQ(midpoints(up), (std::vector<double>{sx, sy + 10, c, sy + 10, c, ey - 10, ex, ey - 10}));
}

TEST_F(Route, AStraightWayGivesTwoMidpointsOneCellBelowTheOutlet) {
    script(p, "newdefault a 100 100 + 1");
    script(p, "newdefault b 100 200 + 2");
    script(p, "connect a 0 b 0");
    t_object *l = cord("a", "b");
    ASSERT_NE(l, nullptr);
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(l, &sx, &sy);
    jpatchline_getendpoint(l, &ex, &ey);
    ASSERT_EQ(jpatchline_route(l), 0);
    // The cast and the integer division find the 3-unit cell holding sy, and + 1 takes the next
    // one. With sy = 122 this is 3 * (40 + 1) = 123; with sy = 123 it is 126, so the row lies
    // below the outlet even when sy is on a cell border.
    const double y = 3.0 * (static_cast<long>(sy) / 3 + 1);
    EXPECT_EQ(midpoints(l), (std::vector<double>{sx, y, ex, y}));
}

TEST_F(Route, ABoxAcrossTheWayIsPassedAroundAndAPanelBehindBothEndsIsNot) {
    script(p, "newdefault a 100 100 + 1");
    script(p, "newdefault b 100 300 + 2");
    // After the resize below, the block covers x 60 to 260 and y 180 to 220, between a at y 100
    // and b at y 300, so a straight cord would run through it.
    script(p, "newdefault block 60 180 + 3");
    script(p, "size block 200 40");
    script(p, "connect a 0 b 0");
    // A panel behind everything, holding both ends.
    script(p, "newdefault panel 0 0 + 4");
    // At 600 by 600 the panel holds both ends of the cord. Taken as an obstacle, it would leave no
    // free cell to start from.
    script(p, "size panel 600 600");
    script(p, "sendtoback panel");
    t_object *l = cord("a", "b");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(jpatchline_route(l), 0);
    t_rect block{};
    jbox_get_patching_rect(jpatcher_getnamedbox(p, S("block")), &block);
    const std::vector<t_pt> pts = all_points(l);
    // The start, the end and at least two midpoints.
    ASSERT_GE(pts.size(), 4u);
    for (size_t i = 0; i + 1 < pts.size(); i++)
        EXPECT_FALSE(crosses(pts[i], pts[i + 1], block)) << "segment " << i;
    // Only orthogonal segments.
    for (size_t i = 1; i + 2 < pts.size(); i++)
        EXPECT_TRUE(pts[i].x == pts[i + 1].x || pts[i].y == pts[i + 1].y) << "segment " << i;
}

TEST_F(Route, ASearchOutOfTimeLinesTheCordUp) {
    script(p, "newdefault a 100 100 + 1");
    script(p, "newdefault b 300 300 + 2");
    script(p, "connect a 0 b 0");
    t_object *l = cord("a", "b");
    ASSERT_NE(l, nullptr);
    // A limit of -1 is used up before the search begins. The -1 returned tells of the fall-back,
    // yet the cord has been given its midpoints all the same.
    EXPECT_EQ(jpatchline_route_limited(l, -1), -1);
    const std::vector<double> routed = midpoints(l);
    jpatchline_lineup(l);
    EXPECT_EQ(routed, midpoints(l));
    EXPECT_EQ(routed.size(), 4u);
}

TEST(RouteSearch, EqualCostsComeOutNewestFirstAndTheSetsExcludeEachOther) {
    using namespace zam_route;
    Search s(nullptr, 1500);
    // Makes a node for cell (x, 0) with the cost f. The test deletes just the nodes that the
    // search refused or that were taken out again; the others stay in its sets.
    auto node = [](long x, long f) { return new Node{nullptr, 0, x, 0, f, f, 0, {}}; };
    Node *a = node(1, 5), *b = node(2, 5), *c = node(3, 4), *d = node(4, 9);
    for (Node *n : {a, b, c, d}) ASSERT_TRUE(s.insert_open(n));
    // c has the lowest cost, 4. a and b tie at 5, and b comes out first because it went in later.
    EXPECT_EQ(s.pop_open(), c);
    EXPECT_EQ(s.pop_open(), b);
    EXPECT_EQ(s.get_open(1, 0), a);
    // A node that is open cannot be closed, and a closed cell cannot open.
    Node *twin = node(1, 0);
    EXPECT_FALSE(s.insert_closed(twin));
    delete twin;
    ASSERT_TRUE(s.insert_closed(b));
    ASSERT_TRUE(s.insert_closed(c));
    Node *again = node(2, 1);
    EXPECT_FALSE(s.insert_open(again));
    delete again;
    EXPECT_EQ(s.get_closed(2, 0), b);
    s.remove_open(a);
    EXPECT_EQ(s.get_open(1, 0), nullptr);
    delete a;
    // The id packs y into the high 16 bits and x into the low 16, so x = -1 becomes 0xFFFF and the
    // id is 0x0002FFFF.
    EXPECT_EQ(node_id(-1, 2), (2u << 16) | 0xFFFFu);
    // A diagonal step costs 14 and a straight one 10, which is the ratio of the square root of 2
    // to 1 in whole numbers.
    EXPECT_EQ(default_movementcost(Node{nullptr, 0, 0, 0, 0, 0, 0, {}}, 1, 1), 14);
    EXPECT_EQ(default_movementcost(Node{nullptr, 0, 0, 0, 0, 0, 0, {}}, 0, 1), 10);
    // The search without an owner reaches a goal with the default costs.
    Search t(nullptr, 1500);
    ASSERT_EQ(t.process(0, 0, 3, 2), 0);
    const auto path = t.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), std::make_pair(0L, 0L));
    EXPECT_EQ(path.back(), std::make_pair(3L, 2L));
}

} // namespace
