// The loadbang queue: patchers queue themselves when their construction
// ends; the loader serves the queue when the outermost load ends, so that
// nothing receives loadbang while a load is under way.
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <vector>

using namespace zam_jpatcher;

namespace {

std::vector<t_object *> &queue() {
    static std::vector<t_object *> q;
    return q;
}

void bang_box(t_object *box) {
    static t_symbol *const s_loadbang = gensym("loadbang");
    if (zgetfn(box, s_loadbang)) {
        object_method(box, s_loadbang);
        return;
    }
    t_object *o = jbox_get_object(box);
    if (o && o != box && zgetfn(o, s_loadbang)) object_method(o, s_loadbang);
}

void walk(t_jpatcher *x, int depth) {
    if (!x || depth > 1024) return;
    // The stamp is the tick plus one, so that 0 means never walked.
    const t_atom_long stamp = serialno() + 1;
    if (x->loadbang_stamp == stamp) return;
    x->loadbang_stamp = stamp;
    // The patchers below first, then this patcher's own boxes.
    each_box(x, [depth](t_object *box) {
        for (t_object *sub : subpatchers_of(box)) walk(P(sub), depth + 1);
    });
    each_box(x, bang_box);
}

} // namespace

extern "C" {

void loadbang_queueobject(t_object *p) {
    if (!P(p)) return;
    auto &q = queue();
    if (std::find(q.begin(), q.end(), p) == q.end()) q.push_back(p);
}

void loadbang_deleteobject(t_object *p) {
    auto &q = queue();
    q.erase(std::remove(q.begin(), q.end(), p), q.end());
}

void loadbang_clearqueue(void) { queue().clear(); }

void loadbang_dequeue(void) {
    // One at a time from the live queue: a patcher freed by an earlier
    // loadbang has left it already (loadbang_deleteobject).
    auto &q = queue();
    while (!q.empty()) {
        t_object *p = q.front();
        q.erase(q.begin());
        walk(P(p), 0);
    }
}

void loadbang_patcher(void *p) { walk(P(static_cast<t_object *>(p)), 0); }

t_atom_long loadbang_queuesize(void) { return static_cast<t_atom_long>(queue().size()); }

} // extern "C"
