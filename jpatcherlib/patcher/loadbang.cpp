// The loadbang queue: patchers queue themselves when their construction
// ends, so that nothing receives loadbang while a load is under way.  The
// queue is a list threaded through the patchers ("getnextloadbang",
// "setnextloadbang"), newest first.  When the outermost load of a patcher
// file ends the loader walks the new top patcher's tree instead; old text
// and compiled loads serve the queue in the order the patchers were queued.
#include "jpatcherlib/patcher/patcher_internal.h"

#include "zam/zam_jpatcher_tree.h"

#include <vector>

using namespace zam_jpatcher;

namespace {

t_object *s_patcher_loadhead = nullptr;
char s_patcher_inloadbang = 0;

t_symbol *sym_get() {
    static t_symbol *const s = gensym("getnextloadbang");
    return s;
}
t_symbol *sym_set() {
    static t_symbol *const s = gensym("setnextloadbang");
    return s;
}

t_object *next_of(t_object *p) {
    t_object *next = nullptr;
    object_method(p, sym_get(), &next);
    return next;
}
void set_next(t_object *p, t_object *next) { object_method(p, sym_set(), next); }
// Out of every queue: its link cleared.
void leave(t_object *p) {
    set_next(p, nullptr);
    if (t_jpatcher *x = P(p)) x->loadqueued = 0;
}

// The parts of detached queues still being served, innermost last: a
// patcher freed by an earlier patcher's loadbang leaves them too.
std::vector<t_object *> s_serving;

// Unlinks p from the list that starts at *head; true when it was there.
bool unlink_from(t_object **head, t_object *p) {
    t_object *prev = nullptr;
    for (t_object *q = *head; q; prev = q, q = next_of(q)) {
        if (q != p) continue;
        t_object *next = next_of(q);
        if (prev) set_next(prev, next);
        else *head = next;
        leave(q);
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void loadbang_queueobject(t_object *p) {
    if (!P(p)) return;
    // A patcher already queued stays where it is (queueing it again would
    // make the list run round).
    if (P(p)->loadqueued) return;
    P(p)->loadqueued = 1;
    set_next(p, s_patcher_loadhead);
    s_patcher_loadhead = p;
}

void loadbang_deleteobject(t_object *p) {
    if (!P(p) || !P(p)->loadqueued) return;
    if (unlink_from(&s_patcher_loadhead, p)) return;
    for (t_object *&head : s_serving)
        if (unlink_from(&head, p)) return;
}

void loadbang_clearqueue(void) {
    if (s_patcher_inloadbang) return;
    for (t_object *q = s_patcher_loadhead; q;) {
        t_object *next = next_of(q);
        leave(q);
        q = next;
    }
    s_patcher_loadhead = nullptr;
}

void loadbang_dequeue(void) {
    // Detached first: patchers queued while this runs start a new queue.
    t_object *list = s_patcher_loadhead;
    s_patcher_loadhead = nullptr;
    // Reversed in place, so that the oldest comes first.
    t_object *prev = nullptr;
    while (list) {
        t_object *next = next_of(list);
        set_next(list, prev);
        prev = list;
        list = next;
    }
    if (!prev) return;
    const char was = s_patcher_inloadbang;
    s_patcher_inloadbang = 1;
    s_serving.push_back(prev);
    const size_t mine = s_serving.size() - 1;
    while (t_object *q = s_serving[mine]) {
        s_serving[mine] = next_of(q);
        leave(q);
        jpatcher_doloadbang(q, nullptr);
    }
    s_serving.pop_back();
    s_patcher_inloadbang = was;
}

void loadbang_patcher(void *p) {
    auto *o = static_cast<t_object *>(p);
    if (!P(o)) return;
    jpatcher_traverse_flags(o, jpatcher_doloadbang, nullptr, nullptr, JPATCHER_TRAVERSE_AFTER);
}

t_atom_long loadbang_queuesize(void) {
    t_atom_long n = 0;
    for (t_object *q = s_patcher_loadhead; q; q = next_of(q)) n++;
    return n;
}

} // extern "C"
