// The A* search over grid cells that routes patch cords, and a cord's
// route context (the obstacles it avoids while it is routed).
#pragma once

#include "zam/zam.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zam_route {

struct Node;
using OpenOrder = std::multimap<std::pair<long, long>, Node *>;

// One cell reached by the search: parent, the neighbour direction by which
// it was reached (0 for the start), the cell, and its costs f = g + h.
struct Node {
    Node *parent;
    long direction;
    long x, y;
    long f, g, h;
    OpenOrder::iterator where; // its place in the open order while open
};

// (y << 16) | (x & 0xFFFF): cells are told apart within 16 bits of x.
uint32_t node_id(long x, long y);
// Directions clockwise from the upper left: 0 (-1,-1), 1 (0,-1), 2 (1,-1),
// 3 (1,0), 4 (1,1), 5 (0,1), 6 (-1,1), 7 (-1,0).
void neighbor_coords(const Node &n, int direction, long *x, long *y);
// 14 per diagonal step, else 10 per unit.
long default_movementcost(const Node &n, long x, long y);

class Search;
// An owner's "movementcost" (owner, search, node, x, y, direction) and
// "heuristiccost" (owner, search, x, y) methods.
using movement_fn = t_atom_long (*)(t_object *, void *, void *, t_atom_long, t_atom_long, t_atom_long);
using heuristic_fn = t_atom_long (*)(t_object *, void *, t_atom_long, t_atom_long);

class Search {
public:
    // The owner's cost methods are used when it has them; the time limit is
    // in milliseconds.
    Search(t_object *owner, long timelimit);
    ~Search();
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;

    void set_orthogonal(bool on) { m_orthogonal = on; }
    // 0 when the goal was reached; -1 when the open set ran empty or the
    // time limit passed.
    t_zam_err process(long sx, long sy, long gx, long gy);
    // The cells from the start to the goal (empty when it was not reached).
    std::vector<std::pair<long, long>> path() const;
    long heuristiccost(long x, long y) const;

    // The open and closed sets (exposed for their tests).
    bool insert_open(Node *n);   // false when the cell is closed
    void remove_open(Node *n);   // not freed
    Node *pop_open();            // the lowest f, newest first among equals
    bool insert_closed(Node *n); // false when the cell is open
    Node *get_open(long x, long y) const;
    Node *get_closed(long x, long y) const;
    void clear();

private:
    t_object *m_owner;
    long m_timelimit;
    bool m_orthogonal = false;
    long m_sx = 0, m_sy = 0, m_gx = 0, m_gy = 0;
    long m_seq = 0;
    OpenOrder m_order;
    std::unordered_map<uint32_t, Node *> m_open, m_closed;
    Node *m_goal = nullptr;
};

struct IRect {
    long x, y, w, h;
};

// Rectangles with a coarse bucket index for intersection tests.
struct Obstacles {
    std::vector<IRect> rects;
    std::unordered_map<int64_t, std::vector<size_t>> index;
    void add(const IRect &r);
    bool intersects_any(const IRect &r) const;
};

// A cord's route context: its obstacles, the same grown by 10 on every
// side, and the patcher's boxes.
struct Context {
    Obstacles obstacles, expanded;
    t_atom_long boxcount = 0;
    t_atom *boxes = nullptr;
};

} // namespace zam_route

ZAM_EXTERN_C_BEGIN
// Builds and frees the route context of a cord.
void jpatchline_route_init(t_object *line);
void jpatchline_route_uninit(t_object *line);
// "route" with a time limit of its own (milliseconds).
t_zam_err jpatchline_route_limited(t_object *line, long timelimit);
ZAM_EXTERN_C_END
