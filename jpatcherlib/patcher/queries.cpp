// Questions the editor and the controller ask a patcher about its boxes
// (see include/zam/zam_jpatcher_queries.h): filters over box sets, the
// nearest inlet, outlet or box, hit tests, box spans and sorts.  None of
// them changes the patcher.
#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "zam/zam_jpatcher_queries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace zam_jpatcher;

namespace {

struct Syms {
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *hidden = gensym("hidden");
    t_symbol *ignoreclick = gensym("ignoreclick");
    t_symbol *background = gensym("background");
};
// The static is built on the first call and not at load time, so gensym does not run before a
// query needs a name. Later calls just return the same set of symbols.
const Syms &syms() {
    static const Syms s;
    return s;
}

// The rect attribute that the view shows. Without a view the patching rect is used, so callers may
// pass null and still get positions.
t_symbol *view_selector(t_object *view) {
    return view && patcherview_get_presentation(view) ? syms().presentation_rect : syms().patching_rect;
}

// The rect is zeroed first, so a call that writes nothing to it gives an empty rect at the origin
// and not stray values.
t_rect rect_for(t_object *box, t_symbol *selector) {
    t_rect r = {0, 0, 0, 0};
    jbox_get_rect_for_sym(box, selector, &r);
    return r;
}

// The left and top edges belong to the rect, the right and bottom ones do not. With x 10 and width
// 20, x = 10 is inside and x = 30 is outside, so two boxes that touch share no point, and a rect
// of no width or height holds none.
bool contains(const t_rect &r, double x, double y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The boxes of a patcher indexed by address, with each one's place in the
// list (0 at the back): the membership test of the queries, which must not
// follow a pointer before it is found in the list (an atom may hold a box
// that is gone). An open-addressing table whose storage is kept between
// calls, so that a query on every mouse move allocates nothing once its
// tables have grown.
class BoxIndex {
public:
    // Has to run before find, which relies on the mask and the cleared keys. The index is a
    // snapshot: a box added to the list or removed from it later is not noticed until the next
    // build.
    void build(t_linklist *l) {
        const size_t n = l ? static_cast<size_t>(std::max<t_atom_long>(0, linklist_getsize(l))) : 0;
        // The capacity is a power of two, so that the mask can replace a modulo, and at least
        // twice the number of boxes. Eight boxes fit in 16 slots and ten need 32. At least half
        // the slots stay empty, which is what ends the probing loops in find and insert.
        size_t cap = 16;
        while (cap < 2 * n) cap <<= 1;
        // The tables grow but do not shrink. After a large patcher a small one uses just the first
        // cap slots, and the mask keeps probes away from old keys beyond them.
        if (keys.size() < cap) {
            keys.resize(cap);
            places.resize(cap);
        }
        mask = cap - 1;
        // Clearing the keys is enough: a place is read only after its key has matched, and insert
        // writes both together.
        std::fill(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(cap), nullptr);
        if (!l) return;
        t_atom_long place = 0;
        for (void *o = linklist_getindex(l, 0); o;) {
            insert(static_cast<const t_object *>(o), place++);
            void *next = nullptr;
            linklist_next(l, o, &next);
            o = next;
        }
    }
    // The box's place in the list, -1 when it is not in it.
    t_atom_long find(const t_object *b) const {
        // Compares addresses and never reads through b, so a stale pointer may be passed in.
        // Probing starts at the key's slot and stops at the first empty one, because insert would
        // have used that slot had the box been in the list.
        if (!b) return -1;
        for (size_t i = slot(b);; i = (i + 1) & mask) {
            if (!keys[i]) return -1;
            if (keys[i] == b) return places[i];
        }
    }

private:
    // Alignment leaves the low bits of box addresses nearly constant, and the low bits of the
    // product depend on just those. The shift drops them, so that the masked result is taken from
    // bits that the rest of the address has mixed into.
    size_t slot(const t_object *b) const {
        const auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(b));
        return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    }
    // Takes the first free slot from the hash position on, wrapping at the end of the table. An
    // address met twice keeps one slot, with the later place.
    void insert(const t_object *b, t_atom_long place) {
        size_t i = slot(b);
        while (keys[i] && keys[i] != b) i = (i + 1) & mask;
        keys[i] = b;
        places[i] = place;
    }
    std::vector<const t_object *> keys;
    std::vector<t_atom_long> places;
    size_t mask = 0;
};

// The storage of one query: the index and the boxes of its set.
struct Scratch {
    BoxIndex index;
    std::vector<t_object *> set;
};

// Lends the storage of the current nesting level: a query may call a box
// (a filter's test, a connection check) that asks another query before
// the first is done, and each level keeps storage of its own.
class Lease {
public:
    // Takes the present depth as its level and raises the depth for a query nested inside this
    // one. Leases have to end in the reverse order of their making, which holds for local
    // variables; copying is deleted because a copy would lower the depth twice.
    Lease() : level(depth()++) {
        auto &p = pool();
        if (p.size() <= level) p.push_back(std::make_unique<Scratch>());
        scratch = p[level].get();
    }
    ~Lease() { depth()--; }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    Scratch &operator*() const { return *scratch; }
    Scratch *operator->() const { return scratch; }

private:
    // Pool and depth belong to the thread, so queries on two threads do not share tables. The
    // entries are pointers because a nested lease may grow the vector while an outer query still
    // uses its Scratch, whose address must not move.
    static std::vector<std::unique_ptr<Scratch>> &pool() {
        thread_local std::vector<std::unique_ptr<Scratch>> p;
        return p;
    }
    static size_t &depth() {
        thread_local size_t d = 0;
        return d;
    }
    size_t level;
    Scratch *scratch = nullptr;
};

// Keeps, in order, the atoms holding a box of the patcher that pass the
// test; the rest are dropped.
template <class F> void keep_if(t_jpatcher *x, t_atom_long *count, t_atom *atoms, F test) {
    Lease lease;
    lease->index.build(x ? x->boxes : nullptr);
    t_atom_long k = 0;
    for (t_atom_long i = 0; i < *count; i++) {
        if (atom_gettype(atoms + i) != A_OBJ) continue;
        t_object *b = atom_obj(atoms + i);
        if (lease->index.find(b) < 0 || !test(b)) continue;
        // Packing in place works because k never passes i: an atom is overwritten only once it has
        // been read. With five atoms of which the second and fifth pass, these end up at 0 and 1
        // and the count becomes 2.
        atoms[k++] = atoms[i];
    }
    *count = k;
}

// Fills the lease's set with the boxes of the atoms that are boxes of the
// patcher, in order (its index left built).
const std::vector<t_object *> &set_boxes(const Lease &lease, t_jpatcher *x, t_atom_long count, t_atom *atoms) {
    lease->set.clear();
    // This early return leaves the index as an earlier query left it, possibly for another
    // patcher. The index may therefore be asked only when the returned set is not empty.
    if (!atoms || count <= 0) return lease->set;
    lease->index.build(x ? x->boxes : nullptr);
    for (t_atom_long i = 0; i < count; i++) {
        if (atom_gettype(atoms + i) != A_OBJ) continue;
        t_object *b = atom_obj(atoms + i);
        if (lease->index.find(b) >= 0) lease->set.push_back(b);
    }
    return lease->set;
}

// Tests the n values read from a box against those of the query: op 0 is equality, -1 is less
// than, and 1 is the negation of less than, so an equal value passes it. With a query value of 5,
// a box value of 5 fails op -1 and passes op 1. A different number of values fails under each op.
bool compare_values(const t_queryattr *q, t_atom_long n, t_atom *v) {
    if (n != q->argc) return false;
    // Equality means the same atom type and the same bits, without conversion: a long 1 does not
    // equal a float 1.0. A caller has to build its value atoms in the type that the attribute
    // reports.
    if (q->op == 0) {
        for (t_atom_long i = 0; i < n; i++)
            if (atom_gettype(v + i) != atom_gettype(q->argv + i) || v[i].a_w.w_long != q->argv[i].a_w.w_long)
                return false;
        return true;
    }
    if (q->op == -1 || q->op == 1) {
        if (q->argc != 1) {
            error("jpatcher_queryattr: can't test array attr in this way");
            return false;
        }
        bool less;
        // The type of the box's value picks the comparison and the query value is converted to it.
        // Against a long attribute, a query value of 2.5 is thus read as a long.
        if (atom_gettype(v) == A_LONG) {
            less = atom_getlong(v) < atom_getlong(q->argv);
        } else if (atom_gettype(v) == A_FLOAT) {
            // Both sides are narrowed to float, so two doubles that differ only beyond float
            // precision count as equal and neither is less.
            less = static_cast<float>(atom_getfloat(v)) < static_cast<float>(atom_getfloat(q->argv));
        } else {
            error("jpatcher_queryattr: not meaningful on this data type");
            return false;
        }
        return q->op == 1 ? !less : less;
    }
    error("jpatcher_queryattr: unknown attr_op");
    return false;
}

// The shared search of the four nearest inlet or outlet queries.
t_zam_err nearestconnectableio(t_object *p, t_object *view, double x, double y, t_object *other,
                               t_atom_long othernum, t_atom_long count, t_atom *atoms, t_object **box,
                               t_atom_long *index, bool inlets) {
    if (box) *box = nullptr;
    if (index) *index = -1;
    t_jpatcher *jp = P(p);
    if (!jp) return -1;
    t_symbol *selector = view_selector(view);
    // Distances are compared as squares, which gives the same order without a root. The starting
    // value therefore sets a reach: an inlet or outlet 100,000 units or more away is not chosen.
    double best = 1e10;
    Lease lease;
    for (t_object *b : set_boxes(lease, jp, count, atoms)) {
        // Leaves out the box at the other end, so a cord is not offered a connection back to its
        // own box.
        if (b == other) continue;
        const t_atom_long n = inlets ? jbox_numinlets(b) : jbox_numoutlets(b);
        const t_rect r = rect_for(b, selector);
        for (t_atom_long j = 0; j < n; j++) {
            if (other) {
                // The receiving box comes first in this call and the sending one second, followed
                // by the outlet and then the inlet. When inlets are searched b receives, otherwise
                // it sends, hence the swapped arguments.
                const t_atom_long ok = inlets ? jbox_outletcanconnecttoinlet(b, other, othernum, j)
                                              : jbox_outletcanconnecttoinlet(other, b, j, othernum);
                if (!ok) continue;
            }
            t_rect io = {0, 0, 0, 0};
            if (jbox_ioplacement(b, view, j, &io, nullptr, inlets ? 0 : 1) != 0) continue;
            // The placement is relative to the box's corner, so the rect's origin is added. A box
            // at x 100 with an inlet at 10 that is 8 wide gives a centre of 100 + 10 + 4 = 114.
            const double cx = r.x + io.x + io.width / 2, cy = r.y + io.y + io.height / 2;
            const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            // A strict comparison, so at equal distance the earlier atom, and within a box the
            // lower index, is kept.
            if (d < best) {
                best = d;
                if (box) *box = b;
                if (index) *index = j;
            }
        }
    }
    return 0;
}

// Tells whether a may stand before b along one axis. Ties count as in order going forward and not
// in order going backward, since one test is the exact negation of the other.
t_atom_long rect_cmp(void *a, void *b, t_symbol *selector, bool vertical, bool forward) {
    const t_rect ra = rect_for(static_cast<t_object *>(a), selector), rb = rect_for(static_cast<t_object *>(b), selector);
    const double va = vertical ? ra.y : ra.x, vb = vertical ? rb.y : rb.x;
    return forward ? va <= vb : va > vb;
}

// Message methods return a pointer-sized value, so the error code is widened with its sign: -1
// comes back as -1 when the caller casts it to an integer.
void *answer(t_zam_err e) { return reinterpret_cast<void *>(static_cast<intptr_t>(e)); }

} // namespace

extern "C" {

// ---- Per-box tests. ----

t_atom_long jpatcher_outletcanconnect_selector(t_object *box, void *record) {
    auto *r = static_cast<t_outletcanconnect *>(record);
    if (!box || !r) return 0;
    const t_atom_long n = jbox_numinlets(box);
    for (t_atom_long j = 0; j < n; j++)
        if (jbox_outletcanconnecttoinlet(box, r->box, r->n, j)) return -1;
    return 0;
}

// The mirror case: the record names the receiving box and inlet, and the outlets of this box are
// tried in turn.
t_atom_long jpatcher_inletcanconnect_selector(t_object *box, void *record) {
    auto *r = static_cast<t_inletcanconnect *>(record);
    if (!box || !r) return 0;
    const t_atom_long n = jbox_numoutlets(box);
    for (t_atom_long j = 0; j < n; j++)
        if (jbox_outletcanconnecttoinlet(r->box, box, j, r->n)) return -1;
    return 0;
}

t_atom_long jpatcher_rectintersectsboxrect_selector(t_object *box, void *record) {
    auto *r = static_cast<t_rectintersectsboxrect *>(record);
    return box && r && r->rect && jbox_intersectsrect(box, r->selector, r->rect) ? -1 : 0;
}

t_atom_long jpatcher_ptintersectsboxrect_selector(t_object *box, void *record) {
    auto *r = static_cast<t_ptintersectsboxrect *>(record);
    return box && r && r->pt && jbox_intersectspt(box, r->selector, r->pt) ? -1 : 0;
}

// A box that lacks the attribute, or whose value cannot be read, fails whatever invert says.
// Asking for boxes whose attribute is not 0 thus does not bring in boxes without that attribute.
t_atom_long jpatcher_queryattr_selector(t_object *box, void *record) {
    auto *q = static_cast<t_queryattr *>(record);
    if (!box || !q || !q->attr) return 0;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    if (!object_attr_get(box, q->attr) || object_attr_getvalueof(box, q->attr, &n, &v) != 0) {
        // The getter allocates the value array when it is handed a null pointer, and it belongs to
        // this function. It is released on the failing path too, in case the call had already
        // allocated.
        if (v) sysmem_freeptr(v);
        return 0;
    }
    const bool test = v && compare_values(q, n, v);
    if (v) sysmem_freeptr(v);
    // With invert set, the comparison's outcome is flipped: a test that held now drops the box,
    // and one that failed keeps it.
    return test != (q->invert != 0) ? -1 : 0;
}

// ---- Filters. ----

t_zam_err jpatcher_apply_selector(t_object *p, t_jpatcher_selectorfn fn, void *record, t_atom_long *count,
                                  t_atom *atoms) {
    t_jpatcher *x = P(p);
    if (!x || !fn || !count) return -1;
    if (*count <= 0) return 0;
    if (!atoms) return -1;
    keep_if(x, count, atoms, [&](t_object *b) { return fn(b, record) != 0; });
    return 0;
}

// The record lives on this stack frame, which is enough because the filter has finished with it
// before it returns.
t_zam_err jpatcher_outletcanconnect(t_object *p, t_object *box, t_atom_long outlet, t_atom_long *count,
                                    t_atom *atoms) {
    if (!box) return -1;
    t_outletcanconnect r = {box, outlet};
    return jpatcher_apply_selector(p, jpatcher_outletcanconnect_selector, &r, count, atoms);
}

t_zam_err jpatcher_inletcanconnect(t_object *p, t_object *box, t_atom_long inlet, t_atom_long *count, t_atom *atoms) {
    if (!box) return -1;
    t_inletcanconnect r = {box, inlet};
    return jpatcher_apply_selector(p, jpatcher_inletcanconnect_selector, &r, count, atoms);
}

t_zam_err jpatcher_rectintersectsboxrect(t_object *p, t_rect *rect, t_symbol *selector, t_atom_long *count,
                                         t_atom *atoms) {
    if (!rect) return -1;
    t_rectintersectsboxrect r = {selector, rect};
    return jpatcher_apply_selector(p, jpatcher_rectintersectsboxrect_selector, &r, count, atoms);
}

t_zam_err jpatcher_ptintersectsboxrect(t_object *p, t_pt *pt, t_symbol *selector, t_atom_long *count, t_atom *atoms) {
    if (!pt) return -1;
    t_ptintersectsboxrect r = {selector, pt};
    return jpatcher_apply_selector(p, jpatcher_ptintersectsboxrect_selector, &r, count, atoms);
}

// At least one value is required. The ordering ops work on a single value, while equality also
// takes arrays.
t_zam_err jpatcher_queryattr(t_object *p, t_symbol *attr, t_atom_long op, t_atom_long invert, t_atom_long valuecount,
                             t_atom *values, t_atom_long *count, t_atom *atoms) {
    if (!attr || valuecount <= 0 || !values) return -1;
    t_queryattr q = {attr, op, invert, valuecount, values};
    return jpatcher_apply_selector(p, jpatcher_queryattr_selector, &q, count, atoms);
}

t_zam_err jpatcher_excludeboxes(t_object *p, t_atom_long dropcount, t_atom *drop, t_atom_long *count, t_atom *atoms) {
    t_jpatcher *x = P(p);
    if (!x || !count) return -1;
    if (*count <= 0) return 0;
    if (!atoms || (dropcount > 0 && !drop)) return -1;
    // The boxes to drop are marked once, so that each atom needs one lookup and not a walk through
    // the drop list. The level has to stay in scope until keep_if returns, as the test asks it
    // about each box.
    zam_arrange::MarkLevel level(x, dropcount, drop);
    keep_if(x, count, atoms, [&](t_object *b) { return !level.marked(b); });
    return 0;
}

// ---- Nearest inlet, outlet and box. ----

t_zam_err jpatcher_nearestconnectableoutlet(t_object *p, t_object *view, double x, double y, t_object *other,
                                            t_atom_long inlet, t_atom_long count, t_atom *atoms, t_object **box,
                                            t_atom_long *index) {
    return nearestconnectableio(p, view, x, y, other, inlet, count, atoms, box, index, false);
}

t_zam_err jpatcher_nearestconnectableinlet(t_object *p, t_object *view, double x, double y, t_object *other,
                                           t_atom_long outlet, t_atom_long count, t_atom *atoms, t_object **box,
                                           t_atom_long *index) {
    return nearestconnectableio(p, view, x, y, other, outlet, count, atoms, box, index, true);
}

t_zam_err jpatcher_nearestoutlet(t_object *p, t_object *view, double x, double y, t_atom_long count, t_atom *atoms,
                                 t_object **box, t_atom_long *index) {
    return nearestconnectableio(p, view, x, y, nullptr, 0, count, atoms, box, index, false);
}

t_zam_err jpatcher_nearestinlet(t_object *p, t_object *view, double x, double y, t_atom_long count, t_atom *atoms,
                                t_object **box, t_atom_long *index) {
    return nearestconnectableio(p, view, x, y, nullptr, 0, count, atoms, box, index, true);
}

// Works in two passes: first the boxes that contain the point, then, if there are none, the one
// whose edge is closest. A result of 0 with a null box means that no atom held a box of the
// patcher.
t_zam_err jpatcher_nearestbox(t_object *p, t_object *view, double x, double y, t_atom_long count, t_atom *atoms,
                              t_object **box) {
    t_jpatcher *jp = P(p);
    if (!box) return -1;
    *box = nullptr;
    if (!jp) return -1;
    t_symbol *selector = view_selector(view);
    Lease lease;
    const std::vector<t_object *> &set = set_boxes(lease, jp, count, atoms);
    if (set.empty()) return 0;
    // A box under the point wins: the front-most of them (the latest in
    // the patcher's list).
    t_atom_long front = -1;
    // The atoms may come in any order, so depth is taken from the index that set_boxes left built,
    // not from the position in the set.
    for (t_object *b : set)
        if (contains(rect_for(b, selector), x, y)) {
            const t_atom_long place = lease->index.find(b);
            if (place > front) {
                front = place;
                *box = b;
            }
        }
    if (*box) return 0;
    double best = 1e10;
    for (t_object *b : set) {
        const t_rect r = rect_for(b, selector);
        // The gap to the rect along each axis, 0 when the point lies within its span. For a box at
        // x 10 with width 20, a point at x 35 gives dx 5, and if its y lies within the box the
        // squared distance is 25.
        const double dx = x < r.x ? r.x - x : (x > r.x + r.width ? x - (r.x + r.width) : 0);
        const double dy = y < r.y ? r.y - y : (y > r.y + r.height ? y - (r.y + r.height) : 0);
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            *box = b;
        }
    }
    return 0;
}

// ---- Hit test and span. ----

t_zam_err jpatcher_hittest(t_object *p, t_object *view, double x, double y, t_atom_long *result, t_object **box,
                           t_atom_long *part) {
    if (result) *result = 0;
    if (box) *box = nullptr;
    if (part) *part = 0;
    t_jpatcher *jp = P(p);
    if (!jp || !view) return -1;
    t_atom_long n = 0;
    t_atom *all = nullptr;
    const t_zam_err err = jpatcher_getboxes(p, &n, &all);
    if (err != 0 || n <= 0 || !all) {
        if (all) sysmem_freeptr(all);
        return err;
    }
    t_atom zero;
    atom_setlong(&zero, 0);
    const Syms &y_ = syms();
    // Each call keeps the boxes whose attribute is the long 0 and lowers n for the next. Once n
    // reaches 0 the later calls return at once.
    jpatcher_queryattr(p, y_.hidden, 0, 0, 1, &zero, &n, all);
    jpatcher_queryattr(p, y_.ignoreclick, 0, 0, 1, &zero, &n, all);
    // Background boxes are passed over only while the background is locked; otherwise they compete
    // like the others.
    if (jp->bglocked) jpatcher_queryattr(p, y_.background, 0, 0, 1, &zero, &n, all);
    t_object *hit = nullptr;
    if (n > 0) jpatcher_nearestbox(p, view, x, y, n, all, &hit);
    sysmem_freeptr(all);
    if (hit) {
        t_atom_long r = 0, k = 0;
        jbox_hittest(hit, view, t_pt{x, y}, &r, &k);
        if (result) *result = r;
        if (part) *part = k;
        if (box) *box = hit;
    }
    return err;
}

// The smallest rect around the given boxes, or around the whole patcher when no atoms are given.
// Boxes hidden in the view do not count. In a patching view the cords among the boxes are added,
// since a cord can bend outside them.
t_zam_err jpatcher_boxspan(t_object *p, t_object *view, t_atom_long count, t_atom *atoms, t_rect *rect) {
    t_jpatcher *jp = P(p);
    if (!jp || !rect) return -1;
    *rect = {0, 0, 0, 0};
    // Declared at function level because atoms may point into it until the cords are looked up
    // further down.
    std::vector<t_atom> own;
    if (count <= 0 || !atoms) {
        for (t_object *b : items_of(jp->boxes)) {
            t_atom a;
            atom_setobj(&a, b);
            own.push_back(a);
        }
        if (own.empty()) return 0;
        count = static_cast<t_atom_long>(own.size());
        atoms = own.data();
    }
    t_symbol *selector = view_selector(view);
    // Start values turned inside out, so that the first box sets all four sides.
    double x1 = 1e10, y1 = 1e10, x2 = -1e10, y2 = -1e10;
    bool any = false;
    Lease lease;
    for (t_object *b : set_boxes(lease, jp, count, atoms)) {
        if (jbox_hiddenforview(b, view)) continue;
        const t_rect r = rect_for(b, selector);
        x1 = std::min(x1, r.x);
        y1 = std::min(y1, r.y);
        x2 = std::max(x2, r.x + r.width);
        y2 = std::max(y2, r.y + r.height);
        any = true;
    }
    // Without a visible box the start values would remain and give a width of -2e10.
    if (!any) x1 = y1 = x2 = y2 = 0;
    if (!(view && patcherview_get_presentation(view))) {
        t_atom_long n = 0;
        t_atom *lines = nullptr;
        if (jpatcher_getfullyconnectedlines(p, count, atoms, &n, &lines) == 0 && lines) {
            // Hidden cords are still drawn into the span while the patcher is unlocked, and are
            // left out once the view is locked.
            const bool locked = view && patcherview_get_locked(view);
            for (t_atom_long i = 0; i < n; i++) {
                t_object *l = atom_obj(lines + i);
                if (locked && jpatchline_get_hidden(l)) continue;
                t_rect r = {0, 0, 0, 0};
                jpatchline_getbounds(l, &r);
                x1 = std::min(x1, r.x);
                y1 = std::min(y1, r.y);
                x2 = std::max(x2, r.x + r.width);
                y2 = std::max(y2, r.y + r.height);
            }
            sysmem_freeptr(lines);
        }
    }
    *rect = {x1, y1, x2 - x1, y2 - y1};
    return 0;
}

// ---- Sorting. ----

t_zam_err jpatcher_sortboxes(t_object *p, t_atom_long count, t_atom *atoms, t_cmpfn fn) {
    if (!P(p) || !fn || (count > 0 && !atoms)) return -1;
    if (count < 2) return 0;
    t_linklist *l = linklist_new();
    if (!l) return -1;
    for (t_atom_long i = 0; i < count; i++) {
        t_object *o = atom_gettype(atoms + i) == A_OBJ ? atom_obj(atoms + i) : nullptr;
        if (o) linklist_append(l, o);
    }
    linklist_sort(l, fn);
    t_atom_long k = 0;
    for (t_object *o : items_of(l)) atom_setobj(atoms + k++, o);
    // Atoms without an object did not enter the list, so fewer may come back. The count is passed
    // by value and cannot shrink, so the tail is filled with null objects: box, null, box gives
    // two sorted boxes and then a null.
    for (; k < count; k++) atom_setobj(atoms + k, nullptr);
    // Disposes of the list without freeing the boxes in it, which belong to the patcher.
    linklist_chuck(l);
    return 0;
}

t_atom_long jbox_cmpfn_patching_rect_leftright(void *a, void *b) {
    return rect_cmp(a, b, syms().patching_rect, false, true);
}
t_atom_long jbox_cmpfn_presentation_rect_leftright(void *a, void *b) {
    return rect_cmp(a, b, syms().presentation_rect, false, true);
}
t_atom_long jbox_cmpfn_patching_rect_rightleft(void *a, void *b) {
    return rect_cmp(a, b, syms().patching_rect, false, false);
}
t_atom_long jbox_cmpfn_presentation_rect_rightleft(void *a, void *b) {
    return rect_cmp(a, b, syms().presentation_rect, false, false);
}
t_atom_long jbox_cmpfn_patching_rect_topbottom(void *a, void *b) {
    return rect_cmp(a, b, syms().patching_rect, true, true);
}
t_atom_long jbox_cmpfn_presentation_rect_topbottom(void *a, void *b) {
    return rect_cmp(a, b, syms().presentation_rect, true, true);
}
t_atom_long jbox_cmpfn_patching_rect_bottomtop(void *a, void *b) {
    return rect_cmp(a, b, syms().patching_rect, true, false);
}
t_atom_long jbox_cmpfn_presentation_rect_bottomtop(void *a, void *b) {
    return rect_cmp(a, b, syms().presentation_rect, true, false);
}

// Picks the comparison by view and direction. Without a view the patching rects decide, as in the
// other queries.
t_zam_err jpatcher_sortboxes_byxpos(t_object *p, t_object *view, t_atom_long ascending, t_atom_long count,
                                    t_atom *atoms) {
    const bool pres = view && patcherview_get_presentation(view);
    t_cmpfn fn = ascending ? (pres ? jbox_cmpfn_presentation_rect_leftright : jbox_cmpfn_patching_rect_leftright)
                           : (pres ? jbox_cmpfn_presentation_rect_rightleft : jbox_cmpfn_patching_rect_rightleft);
    return jpatcher_sortboxes(p, count, atoms, fn);
}

t_zam_err jpatcher_sortboxes_byypos(t_object *p, t_object *view, t_atom_long ascending, t_atom_long count,
                                    t_atom *atoms) {
    const bool pres = view && patcherview_get_presentation(view);
    t_cmpfn fn = ascending ? (pres ? jbox_cmpfn_presentation_rect_topbottom : jbox_cmpfn_patching_rect_topbottom)
                           : (pres ? jbox_cmpfn_presentation_rect_bottomtop : jbox_cmpfn_patching_rect_bottomtop);
    return jpatcher_sortboxes(p, count, atoms, fn);
}

// Needs no comparison: the patcher's list already runs from back to front, so the marked boxes are
// written out in list order, or reversed for front first.
t_zam_err jpatcher_sortboxes_byzorder(t_object *p, t_atom_long frontfirst, t_atom_long count, t_atom *atoms) {
    t_jpatcher *x = P(p);
    if (!x || (count > 0 && !atoms)) return -1;
    if (count < 2) return 0;
    zam_arrange::MarkLevel level(x, count, atoms);
    std::vector<t_object *> order = items_of(x->boxes);
    if (frontfirst) std::reverse(order.begin(), order.end());
    t_atom_long k = 0;
    for (t_object *b : order)
        if (level.marked(b) && k < count) atom_setobj(atoms + k++, b);
    return 0;
}

// ---- Atom arrays. ----

t_zam_err atom_copyargv(t_atom_long count, t_atom *src, t_atom **dest) {
    if (count == 0) return 0;
    if (count < 0 || !src || !dest) return -1;
    if (!*dest) {
        *dest = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
        if (!*dest) return -1;
    }
    std::memcpy(*dest, src, static_cast<size_t>(count) * sizeof(t_atom));
    return 0;
}

// Makes the array hold newcount atoms, allocating it when it is null. The block may move, so
// pointers into the old one must not be kept.
t_zam_err jpatcher_atomrealloc(t_atom_long newcount, t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms || newcount < 0) return -1;
    if (*atoms && *count == newcount) return 0;
    // A count of 0 still asks for the room of one atom, so that a null result can only mean
    // failure and the array stays non-null.
    const t_ptr_size bytes = static_cast<t_ptr_size>(newcount > 0 ? newcount : 1) * sizeof(t_atom);
    t_atom *a = *atoms ? static_cast<t_atom *>(sysmem_resizeptr(*atoms, bytes))
                       : static_cast<t_atom *>(sysmem_newptr(bytes));
    if (!a) {
        *count = 0;
        return -1;
    }
    *atoms = a;
    *count = newcount;
    return 0;
}

// ---- The patcher's messages. ----

ZAM_JPATCHER_SIG_CANT5(hittest) {
    // view, point, &result, &box, &part
    const auto *pt = static_cast<const t_pt *>(b);
    // The point is read here and so is checked here; the other pointers are passed on to
    // jpatcher_hittest, which accepts null outputs.
    if (!pt) return answer(-1);
    return answer(jpatcher_hittest(p, static_cast<t_object *>(a), pt->x, pt->y, static_cast<t_atom_long *>(c),
                                 static_cast<t_object **>(d), static_cast<t_atom_long *>(e)));
}

// The count travels in the pointer argument itself, not behind it, so it is converted and not
// dereferenced.
ZAM_JPATCHER_SIG_CANT(boxspan) {
    // view, count, atoms, &rect
    return answer(jpatcher_boxspan(p, static_cast<t_object *>(a), static_cast<t_atom_long>(reinterpret_cast<intptr_t>(b)),
                                 static_cast<t_atom *>(c), static_cast<t_rect *>(d)));
}

} // extern "C"
