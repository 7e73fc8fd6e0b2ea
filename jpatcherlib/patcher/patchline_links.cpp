// The services patch cords take from boxes, views and the patcher's
// colours, which come with later parts of the library.  Each is weak and
// does the least a cord needs; its owner replaces it by defining it.
#include "jpatcherlib/patcher/patchline_internal.h"

#include "core/runtime/inletoutlet_internal.h"

#include <algorithm>
#include <vector>

#define ZAM_WEAK __attribute__((weak))

namespace {

const t_rect &patching_rect(t_object *box) { return reinterpret_cast<t_jbox *>(box)->b_patching_rect; }

} // namespace

extern "C" {

// The outlet's connections are put in the order of the boxes they reach:
// right to left, then bottom to top; connections made by no cord of the
// patcher keep their order after those.
ZAM_WEAK void jbox_sort_outlet(t_object *box, void *outlet) {
    if (!box || !zam_io::is_outlet(outlet)) return;
    t_linklist *lines = jpatcher_getlinelist(jbox_get_patcher(box));
    if (!lines) return;
    std::vector<t_jpatchline *> cords;
    for (void *o = linklist_getindex(lines, 0); o;) {
        t_jpatchline *l = zam_patchline::L(static_cast<t_object *>(o));
        if (l && l->box1 == box && l->outlet == outlet && l->inlet && l->box2) cords.push_back(l);
        void *next = nullptr;
        linklist_next(lines, o, &next);
        o = next;
    }
    if (cords.size() < 2) return;
    std::stable_sort(cords.begin(), cords.end(), [](const t_jpatchline *a, const t_jpatchline *b) {
        const t_rect &ra = patching_rect(a->box2), &rb = patching_rect(b->box2);
        if (ra.x != rb.x) return ra.x > rb.x;
        return ra.y > rb.y;
    });
    critical_enter(nullptr);
    auto *o = static_cast<t_outlet *>(outlet);
    std::vector<t_dll *> nodes, order;
    for (t_dll *n = o->o_connections; n; n = n->d_next) nodes.push_back(n);
    std::vector<char> used(nodes.size(), 0);
    for (const t_jpatchline *l : cords)
        for (size_t i = 0; i < nodes.size(); i++)
            if (!used[i] && nodes[i]->d_target == l->inlet) {
                used[i] = 1;
                order.push_back(nodes[i]);
                break;
            }
    for (size_t i = 0; i < nodes.size(); i++)
        if (!used[i]) order.push_back(nodes[i]);
    t_dll *prev = nullptr;
    for (t_dll *n : order) {
        n->d_prev = prev;
        if (prev) prev->d_next = n;
        prev = n;
    }
    if (prev) prev->d_next = nullptr;
    o->o_connections = order.empty() ? nullptr : order.front();
    o->o_word1 = 0;
    o->o_word2 = 0;
    critical_exit(nullptr);
}

// The 16 box colours, 1-based; any other index gives the first.
ZAM_WEAK void set_jrgba_from_boxcolor_index(t_atom_long index, t_jrgba *color) {
    static const unsigned char table[16][3] = {
        {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
        {40, 204, 140},  {74, 156, 97},   {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
        {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};
    if (!color) return;
    const unsigned char *c = table[index >= 1 && index <= 16 ? index - 1 : 0];
    *color = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0};
}

// Views: without the editor no view paints.
ZAM_WEAK t_jgraphics *patcherview_get_jgraphics(t_object *) { return nullptr; }

} // extern "C"
