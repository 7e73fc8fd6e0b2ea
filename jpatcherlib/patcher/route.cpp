// Shapes of patch cords: "lineup" gives a cord a fixed orthogonal shape,
// "route" searches a way around the patcher's boxes with an A* search on a
// grid of 3-unit cells (falling back to "lineup" when none is found within
// 1,500 ms) and turns it into midpoints.
//
// The search keeps its open nodes ordered by total cost, newest first among
// equal costs (a sorted insertion), and both sets hashed by node id.  The
// obstacles are kept in a coarse bucket index so that the step cost looks
// only at the boxes near a cell.
#include "jpatcherlib/patcher/patchline_internal.h"
#include "jpatcherlib/patcher/route_internal.h"
#include "zam/zam_jpatcher_script.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

using zam_patchline::L;

namespace zam_route {

namespace {

t_symbol *sym_movementcost() {
    static t_symbol *const s = gensym("movementcost");
    return s;
}
t_symbol *sym_heuristiccost() {
    static t_symbol *const s = gensym("heuristiccost");
    return s;
}

// Steps by direction, clockwise from up and left. Odd directions move along one axis (1 up, 3
// right, 5 down, 7 left) and even ones are diagonal; the orthogonal search relies on this.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

} // namespace

// Packs y into the high 16 bits and x into the low 16, so x = -1, y = 2 gives 0x0002FFFF. The mask
// keeps a negative x from spilling into y. Ids are distinct as long as the coordinates fit in 16
// bits.
uint32_t node_id(long x, long y) {
    return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
}

void neighbor_coords(const Node &n, int direction, long *x, long *y) {
    *x = n.x + kDx[direction & 7];
    *y = n.y + kDy[direction & 7];
}

// A straight step costs 10 and a diagonal one 14, about 10 times the square root of 2, which keeps
// the costs in integers.
long default_movementcost(const Node &n, long x, long y) {
    const long dx = std::labs(n.x - x), dy = std::labs(n.y - y);
    return dx == dy ? 14 * dx : 10 * (dx + dy);
}

Search::Search(t_object *owner, long timelimit) : m_owner(owner), m_timelimit(timelimit) {}

Search::~Search() { clear(); }

// The search owns its nodes, and each is in either the open or the closed set, so deleting both
// sets frees each once. The order holds the same pointers as the open set and is just emptied.
void Search::clear() {
    for (auto &kv : m_open) delete kv.second;
    for (auto &kv : m_closed) delete kv.second;
    m_open.clear();
    m_closed.clear();
    m_order.clear();
}

// The distance to the goal in straight steps at the plain step cost: 3 cells across and 4 down
// give 70.
long Search::heuristiccost(long x, long y) const { return 10 * (std::labs(x - m_gx) + std::labs(y - m_gy)); }

// Takes ownership only when it returns true; on false the caller still has to delete the node. An
// open node with the same id must be removed first, or its entry in the order would be left
// behind. The sequence number is negated so that, at f 40, the second node's key (40, -2) sorts
// before the first one's (40, -1).
bool Search::insert_open(Node *n) {
    const uint32_t id = node_id(n->x, n->y);
    if (m_closed.count(id)) return false;
    // Before the first node whose f is at least its own: among equal f the
    // newest comes first.
    n->where = m_order.emplace(std::make_pair(n->f, -(++m_seq)), n);
    m_open[id] = n;
    return true;
}

// Uses the stored position in the order, so no search by cost is needed. The node's x and y must
// still be those it was inserted with. Ownership goes back to the caller.
void Search::remove_open(Node *n) {
    m_order.erase(n->where);
    m_open.erase(node_id(n->x, n->y));
}

Node *Search::pop_open() {
    if (m_order.empty()) return nullptr;
    Node *n = m_order.begin()->second;
    remove_open(n);
    return n;
}

bool Search::insert_closed(Node *n) {
    const uint32_t id = node_id(n->x, n->y);
    if (m_open.count(id)) return false;
    m_closed[id] = n;
    return true;
}

Node *Search::get_open(long x, long y) const {
    auto it = m_open.find(node_id(x, y));
    return it == m_open.end() ? nullptr : it->second;
}

Node *Search::get_closed(long x, long y) const {
    auto it = m_closed.find(node_id(x, y));
    return it == m_closed.end() ? nullptr : it->second;
}

// Returns 0 with the goal node set, or -1 when no open node is left or the time is up. Neighbours
// are not clipped to an area, so the time limit is what bounds a search that does not reach the
// goal.
t_zam_err Search::process(long sx, long sy, long gx, long gy) {
    const long start = static_cast<long>(systimer_gettime());
    static const int all[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const int orth[4] = {1, 3, 5, 7};
    const int *dirs = m_orthogonal ? orth : all;
    const int ndirs = m_orthogonal ? 4 : 8;
    // The owner's cost functions when it has them.
    auto step = m_owner ? reinterpret_cast<movement_fn>(reinterpret_cast<void (*)(void)>(zgetfn(m_owner, sym_movementcost()))) : nullptr;
    auto estimate = m_owner ? reinterpret_cast<heuristic_fn>(reinterpret_cast<void (*)(void)>(zgetfn(m_owner, sym_heuristiccost()))) : nullptr;
    clear();
    m_sx = sx, m_sy = sy, m_gx = gx, m_gy = gy;
    m_goal = nullptr;
    insert_open(new Node{nullptr, 0, sx, sy, 0, 0, 0, {}});
    for (;;) {
        Node *n = pop_open();
        if (!n) return -1;
        if (static_cast<long>(systimer_gettime()) > start + m_timelimit) {
            // The node has just left the open set and is not yet closed, so clear would not find
            // it.
            delete n;
            return -1;
        }
        insert_closed(n);
        if (n->x == gx && n->y == gy) {
            m_goal = n;
            return 0;
        }
        for (int k = 0; k < ndirs; k++) {
            const int d = dirs[k];
            long x = 0, y = 0;
            neighbor_coords(*n, d, &x, &y);
            // A closed cell is settled and is not opened again, even if a cheaper way to it turns
            // up later.
            if (get_closed(x, y)) continue;
            long g = n->g;
            // Entering the goal adds no cost. The end of a cord lies close to its box, and the
            // penalty for being near it should not count against the last step.
            if (!(x == gx && y == gy)) g += step ? step(m_owner, this, n, x, y, d) : default_movementcost(*n, x, y);
            Node *m = get_open(x, y);
            if (m && m->g <= g) continue;
            // The node has to leave the order before its f changes, since f is part of its key
            // there. It is then inserted again as the newest of its cost.
            if (m) remove_open(m);
            else m = new Node{};
            m->g = g;
            m->h = estimate ? estimate(m_owner, this, x, y) : heuristiccost(x, y);
            m->parent = n;
            m->direction = d;
            m->f = g + m->h;
            m->x = x;
            m->y = y;
            if (!insert_open(m)) delete m;
        }
    }
}

// Parents lead from the goal back to the start, hence the reversal. The coordinates are copied, so
// the result outlives the nodes; without a goal it is empty.
std::vector<std::pair<long, long>> Search::path() const {
    std::vector<std::pair<long, long>> out;
    for (const Node *n = m_goal; n; n = n->parent) out.emplace_back(n->x, n->y);
    std::reverse(out.begin(), out.end());
    return out;
}

// ---- Obstacles. ----

namespace {

constexpr int kBucket = 64;

// Divides rounding down, also below zero: -1 and -64 give -1, and -65 gives -2. Plain division
// would put -1 into bucket 0 and make that bucket twice as wide.
long bucket_of(long v) { return v >= 0 ? v / kBucket : -((-v + kBucket - 1) / kBucket); }
// The casts through 32 bits keep a negative bx from extending its sign over the half that holds
// by.
int64_t bucket_key(long bx, long by) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(by)) << 32) | static_cast<uint32_t>(bx));
}

// True when the two integer rectangles overlap with some area.
bool intersects(const IRect &a, const IRect &b) {
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

bool contains(const IRect &outer, const IRect &inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

} // namespace

// Lists the rect in each bucket it touches: x 60 with width 10 goes into buckets 0 and 1. Indices
// are stored because the vector may move its elements as it grows.
void Obstacles::add(const IRect &r) {
    const size_t i = rects.size();
    rects.push_back(r);
    for (long by = bucket_of(r.y); by <= bucket_of(r.y + r.h); by++)
        for (long bx = bucket_of(r.x); bx <= bucket_of(r.x + r.w); bx++) index[bucket_key(bx, by)].push_back(i);
}

// Buckets only narrow the choice; the exact test decides. A rect listed in several buckets may be
// tested more than once, which does not change the answer.
bool Obstacles::intersects_any(const IRect &r) const {
    for (long by = bucket_of(r.y); by <= bucket_of(r.y + r.h); by++)
        for (long bx = bucket_of(r.x); bx <= bucket_of(r.x + r.w); bx++) {
            auto it = index.find(bucket_key(bx, by));
            if (it == index.end()) continue;
            for (size_t i : it->second)
                if (intersects(rects[i], r)) return true;
        }
    return false;
}

Context *context_of(t_object *line) {
    t_jpatchline *x = L(line);
    return x ? static_cast<Context *>(x->routecontext) : nullptr;
}

} // namespace zam_route

using namespace zam_route;

extern "C" {

// Collects the obstacles for one search and hangs them on the cord, where jpatchline_movementcost
// finds them. An earlier context is released first. If the boxes cannot be read the context stays
// in place without obstacles, and the search runs as on an empty patcher.
void jpatchline_route_init(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    jpatchline_route_uninit(line);
    auto *c = new Context;
    x->routecontext = c;
    t_atom_long n = 0;
    t_atom *boxes = nullptr;
    if (jpatcher_getboxes(x->patcher, &n, &boxes) != 0 || !boxes) return;
    auto irect = [](t_object *b) {
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        return IRect{static_cast<long>(std::trunc(r.x)), static_cast<long>(std::trunc(r.y)),
                     static_cast<long>(std::trunc(r.width)), static_cast<long>(std::trunc(r.height))};
    };
    const IRect r1 = x->box1 ? irect(x->box1) : IRect{}, r2 = x->box2 ? irect(x->box2) : IRect{};
    for (t_atom_long i = 0; i < n; i++) {
        auto *b = static_cast<t_object *>(atom_getobj(boxes + i));
        if (!b) continue;
        const IRect r = irect(b);
        // A panel behind an end of the cord is no obstacle.
        if ((b != x->box1 && x->box1 && contains(r, r1)) || (b != x->box2 && x->box2 && contains(r, r2))) continue;
        c->obstacles.add(r);
        // The same box with a margin of 10 on each side: 100, 100, 50, 20 becomes 90, 90, 70, 40.
        // Cells in the margin cost more, which keeps cords a little away from boxes.
        c->expanded.add(IRect{r.x - 10, r.y - 10, r.w + 20, r.h + 20});
    }
    c->boxcount = n;
    // The array now belongs to the context and is freed by jpatchline_route_uninit.
    c->boxes = boxes;
}

void jpatchline_route_uninit(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x || !x->routecontext) return;
    auto *c = static_cast<Context *>(x->routecontext);
    if (c->boxes) sysmem_freeptr(c->boxes);
    delete c;
    x->routecontext = nullptr;
}

// The step cost that Search::process looks up by name on the cord. A straight step is 10 in the
// open, 20 in a box's margin and 500 over a box. Boxes are dear but not forbidden, so a cord can
// still cross one when there is no better way.
t_atom_long jpatchline_movementcost(t_object *line, void *search, void *node, t_atom_long x, t_atom_long y,
                                    t_atom_long direction) {
    (void)search;
    const Node &n = *static_cast<Node *>(node);
    long c = default_movementcost(n, x, y);
    // A turn doubles the cost, which favours long straight runs. The first step is doubled in each
    // direction, as the start node has no direction of its own.
    if (direction != n.direction || !n.parent) c *= 2;
    // The cell in patcher units. Cells left of or above the origin cost ten times as much,
    // whatever boxes are there.
    const IRect r{3 * x, 3 * y, 3, 3};
    if (r.x < 0 || r.y < 0) return 10 * c;
    if (const Context *ctx = context_of(line)) {
        if (ctx->obstacles.intersects_any(r)) c *= 50;
        else if (ctx->expanded.intersects_any(r)) c *= 2;
    }
    return c;
}

t_zam_err jpatchline_lineup(t_object *line) {
    if (!L(line)) return -1;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(line, &sx, &sy);
    jpatchline_getendpoint(line, &ex, &ey);
    // With the end below the start, one horizontal run at half height is enough: from (0, 0) to
    // (100, 80) the midpoints are (0, 40) and (100, 40).
    if (ey > sy) {
        const double m = (sy + ey) / 2;
        const double v[4] = {sx, m, ex, m};
        object_attr_setdouble_array(line, gensym("midpoints"), 4, v);
    } else {
        // Otherwise the cord leaves downward by 10, crosses at the middle x and enters from 10
        // above. From (0, 100) to (50, 40) this gives (0, 110), (25, 110), (25, 30) and (50, 30).
        const double c = (sx + ex) / 2;
        const double v[8] = {sx, sy + 10, c, sy + 10, c, ey - 10, ex, ey - 10};
        object_attr_setdouble_array(line, gensym("midpoints"), 8, v);
    }
    return 0;
}

// Returns the result of the search, so it is not 0 when the shape came from jpatchline_lineup,
// although the cord has then been given midpoints as well.
t_zam_err jpatchline_route_limited(t_object *line, long timelimit) {
    if (!L(line)) return -1;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    jpatchline_getstartpoint(line, &sx, &sy);
    jpatchline_getendpoint(line, &ex, &ey);
    // The search starts one cell below the start point and ends one above the end point, clear of
    // the outlet and inlet. A start y of 100 gives row 34 and an end y of 200 gives row 65.
    const long cx = static_cast<long>(std::trunc(sx)) / 3, cy = static_cast<long>(std::trunc(sy)) / 3 + 1;
    const long gx = static_cast<long>(std::trunc(ex)) / 3, gy = static_cast<long>(std::trunc(ey)) / 3 - 1;
    // Must come before the search, whose step cost reads the obstacles from the cord; they are
    // released once the midpoints are set.
    jpatchline_route_init(line);
    Search search(line, timelimit);
    search.set_orthogonal(true);
    const t_zam_err result = search.process(cx, cy, gx, gy);
    if (result != 0) {
        jpatchline_lineup(line);
    } else {
        std::vector<std::pair<long, long>> cells = search.path();
        // Start and goal can be the same cell. Doubling it gives the code below both a first and a
        // last point.
        if (cells.size() == 1) cells.push_back(cells[0]);
        // The first cell, every cell where the direction of travel changes,
        // and the last.
        std::vector<t_pt> pts;
        auto dir = [](const std::pair<long, long> &a, const std::pair<long, long> &b) {
            return std::make_pair(b.first - a.first, b.second - a.second);
        };
        for (size_t i = 0; i < cells.size(); i++) {
            const bool keep = i == 0 || i + 1 == cells.size() ||
                              dir(cells[i - 1], cells[i]) != dir(cells[i], cells[i + 1]);
            if (keep) pts.push_back({3.0 * cells[i].first, 3.0 * cells[i].second});
        }
        if (pts.size() == 2) {
            // A path without turns becomes one horizontal run at the first cell's height; the
            // exact ends are set below.
            pts[1].y = pts[0].y;
        } else if (pts.size() > 2) {
            // Vertical legs at the ends are dropped, as the cord draws them itself from its end
            // points. The points (30, 102), (30, 150), (90, 150), (90, 195) shrink to (30, 150),
            // (90, 150).
            if (pts[pts.size() - 1].x == pts[pts.size() - 2].x) pts.pop_back();
            if (pts.size() >= 2 && pts[0].x == pts[1].x) pts.erase(pts.begin());
        }
        if (!pts.empty()) {
            // Cells lie on multiples of 3, so the outer points take the cord's true x. With ends
            // at 31 and 92 the run above becomes (31, 150) to (92, 150), and both outer legs are
            // exactly vertical.
            pts.front().x = sx;
            pts.back().x = ex;
        }
        std::vector<double> v;
        v.reserve(pts.size() * 2);
        for (const t_pt &p : pts) {
            v.push_back(p.x);
            v.push_back(p.y);
        }
        object_attr_setdouble_array(line, gensym("midpoints"), static_cast<t_atom_long>(v.size()), v.data());
    }
    jpatchline_route_uninit(line);
    return result;
}

t_zam_err jpatchline_route(t_object *line) { return jpatchline_route_limited(line, 1500); }

} // extern "C"

namespace zam_patchline {

// The name movementcost has to match the symbol that Search::process looks up, or the search falls
// back to the default cost and ignores the boxes. A_CANT keeps it from being called by a message
// typed in a patcher.
void route_addmethods(t_class *c) {
    class_addmethod(c, as_method(jpatchline_lineup), "lineup", 0);
    class_addmethod(c, as_method(jpatchline_route), "route", 0);
    class_addmethod(c, as_method(jpatchline_movementcost), "movementcost", A_CANT, 0);
}

} // namespace zam_patchline
