// The services patch cords take from boxes, views and the patcher's
// colours, which come with later parts of the library.  Each is weak and
// does the least a cord needs; its owner replaces it by defining it.
#include "jpatcherlib/patcher/patchline_internal.h"

#include "core/runtime/inletoutlet_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#define ZAM_WEAK __attribute__((weak))

namespace {

const t_rect &patching_rect(t_object *box) { return reinterpret_cast<t_jbox *>(box)->b_patching_rect; }

} // namespace

extern "C" {

// The outlet's connections are put in the order of their receivers'
// places, from the outlet's own connection list: right to left, then
// bottom to top.  A receiver's place is that of its box ("#B"), plus the
// inlet's x position for an inlet record; a receiver outside any box is at
// 0, 0.  Each connection, in the old order, goes in front of the first one
// placed whose receiver stands at least one unit to its left (or, at the
// same x, one unit above it), else at the end: connections less than a
// unit apart keep their order.
ZAM_WEAK void jbox_sort_outlet(t_object *, void *outlet) {
    if (!zam_io::is_outlet(outlet)) return;
    static t_symbol *const s_B = gensym("#B");
    struct Receiver {
        t_dll *node;
        double x, y;
    };
    auto place = [](void *target, double *x, double *y) {
        *x = *y = 0;
        t_object *o = static_cast<t_object *>(target);
        double dx = 0;
        if (zam_io::is_inlet(target)) {
            o = static_cast<t_inlet *>(target)->i_owner;
            dx = static_cast<t_inlet *>(target)->i_xpos;
        }
        t_object *box = nullptr;
        if (!o || object_obex_lookup(o, s_B, &box) != 0 || !box || !jbox_isjbox(box)) return;
        *x = patching_rect(box).x + dx;
        *y = patching_rect(box).y;
    };
    // True when c goes in front of k.
    auto before = [](const Receiver &k, const Receiver &c) {
        const double d = c.x != k.x ? c.x - k.x : c.y - k.y;
        return std::trunc(d) > 0;
    };
    auto *o = static_cast<t_outlet *>(outlet);
    critical_enter(nullptr);
    std::vector<Receiver> order;
    for (t_dll *n = o->o_connections; n; n = n->d_next) {
        Receiver r{n, 0, 0};
        place(n->d_target, &r.x, &r.y);
        auto at = std::find_if(order.begin(), order.end(), [&](const Receiver &k) { return before(k, r); });
        order.insert(at, r);
    }
    if (order.size() >= 2) {
        t_dll *prev = nullptr;
        for (const Receiver &r : order) {
            r.node->d_prev = prev;
            if (prev) prev->d_next = r.node;
            prev = r.node;
        }
        prev->d_next = nullptr;
        o->o_connections = order.front().node;
        o->o_word1 = 0;
        o->o_word2 = 0;
    }
    critical_exit(nullptr);
}

} // extern "C"
