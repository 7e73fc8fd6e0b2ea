// Revealing objects in their patchers: the patcher an object or box
// belongs to (its "#P" entry, else that of the object inside the box), the
// view that shows it (for a patcher embedded in a box, a view of its own
// rather than the one inside the embedding box), opened when asked, then
// the boxes tinged or handed to the inspector.  Main thread only.
#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_reveal.h"

#include <algorithm>
#include <vector>

namespace {

struct Syms {
    t_symbol *P = gensym("#P");
    t_symbol *B = gensym("#B");
    t_symbol *newobj = gensym("newobj");
    t_symbol *bpatcher = gensym("bpatcher");
    t_symbol *bpatcher_holder = gensym("bpatcher_holder");
    t_symbol *numviews = gensym("numviews");
    t_symbol *getnthview = gensym("getnthview");
    t_symbol *getholder = gensym("getholder");
    t_symbol *getassoc = gensym("getassoc");
    t_symbol *openassoc = gensym("openassoc");
    t_symbol *getfreed = gensym("getfreed");
    t_symbol *vis = gensym("vis");
    t_symbol *tinge = gensym("tinge");
    t_symbol *inspector = gensym("inspector");
    t_symbol *nobox = gensym("nobox");
    t_symbol *patcherview = gensym("patcherview");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

constexpr t_atom_long kMaxTinged = 256;

t_object *obex_entry(t_object *x, t_symbol *key) {
    t_object *v = nullptr;
    return object_obex_lookup(x, key, &v) == 0 ? v : nullptr;
}

// The patcher of an object, or of the object inside an object box or a
// user-interface box; null when it belongs to none.
t_object *patcher_of(t_object *x) {
    const Syms &y = syms();
    if (t_object *p = obex_entry(x, y.P)) return p;
    t_class *c = object_class(x);
    const bool boxlike = object_classname(x) == y.newobj || (c && (c->c_flags & CLASS_FLAG_UIOBJECT));
    if (!boxlike || !jbox_isjbox(x)) return nullptr;
    t_object *inner = jbox_get_object(x);
    return inner ? obex_entry(inner, y.P) : nullptr;
}

// The patcher's associate when it opens patchers for them ("openassoc").
t_object *opening_assoc(t_object *p) {
    t_object *assoc = nullptr;
    object_method(p, syms().getassoc, &assoc);
    return assoc && zgetfn(assoc, syms().openassoc) ? assoc : nullptr;
}

t_object *holder_of(t_object *view) {
    if (!zgetfn(view, syms().getholder)) return nullptr;
    void *holder = nullptr;
    void *answer = object_method(view, syms().getholder, &holder);
    return static_cast<t_object *>(answer ? answer : holder);
}

// A view of a patcher shown inside an embedding box: the first view that
// is not inside an embedding box's holder; else one that the associate
// opens or a new one in a window of its own; else the first held view.
t_object *unheld_view(t_object *p) {
    const Syms &y = syms();
    const t_atom_long n = object_attr_getlong(p, y.numviews);
    t_object *held = nullptr;
    for (t_atom_long i = 0; i < n; i++) {
        auto *v = static_cast<t_object *>(object_method(p, y.getnthview, reinterpret_cast<void *>(static_cast<t_ptr_int>(i))));
        if (!v) continue;
        t_object *holder = holder_of(v);
        if (!holder || object_classname(holder) != y.bpatcher_holder) return v;
        if (!held) held = v;
    }
    t_object *view = nullptr;
    if (t_object *assoc = opening_assoc(p)) {
        view = static_cast<t_object *>(object_method(assoc, y.openassoc, p));
    } else {
        t_atom a;
        atom_setobj(&a, p);
        view = static_cast<t_object *>(object_new_typed(y.nobox, y.patcherview, 1, &a));
    }
    return view ? view : held;
}

// Shows the patcher's window: the associate opens it when it can, else
// the chosen view or the patcher itself is made visible.
t_object *open_patcher(t_object *p, t_object *view) {
    const Syms &y = syms();
    if (t_object *assoc = opening_assoc(p)) {
        if (auto *v = static_cast<t_object *>(object_method(assoc, y.openassoc, p))) return v;
        object_method(p, y.vis);
        return jpatcher_get_firstview(p);
    }
    if (view) {
        object_method(view, y.vis);
        return view;
    }
    object_method(p, y.vis);
    return jpatcher_get_firstview(p);
}

// The items as object atoms (null items left out), at most `limit`.
std::vector<t_atom> object_atoms(t_atom_long count, t_object **items, t_atom_long limit) {
    std::vector<t_atom> av;
    const t_atom_long n = std::min(count, limit);
    av.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (t_atom_long i = 0; i < n; i++) {
        if (!items[i]) continue;
        t_atom a;
        atom_setobj(&a, items[i]);
        av.push_back(a);
    }
    return av;
}

} // namespace

extern "C" {

t_object *object_reveal(t_object *x, t_atom_long flag) {
    if (!x) return nullptr;
    t_object *p = patcher_of(x);
    if (!p) return nullptr;
    // A patcher on its way out gets no new view: what the view would show
    // is being freed under it.
    t_atom_long freed = 0;
    if (zgetfn(p, syms().getfreed)) object_method(p, syms().getfreed, &freed);
    if (freed) {
        if (flag) object_error(x, "cannot be shown: its patcher is being freed");
        return nullptr;
    }
    t_object *view = nullptr;
    if (!flag || !jpatcher_containedwithin(p, syms().bpatcher, 1)) {
        view = jpatcher_get_firstview(p);
        if (!flag) return view;
    } else {
        view = unheld_view(p);
    }
    return open_patcher(p, view);
}

void object_tinge(t_object *view, t_atom_long count, t_object **items) {
    if (!view || !items || count < 1 || !zgetfn(view, syms().tinge)) return;
    std::vector<t_atom> av = object_atoms(count, items, kMaxTinged);
    if (av.empty()) return;
    object_method(view, syms().tinge, reinterpret_cast<void *>(static_cast<t_ptr_int>(av.size())), av.data(),
                  reinterpret_cast<void *>(1), reinterpret_cast<void *>(1), nullptr);
}

void object_show(t_atom_long count, t_object **items) {
    if (!items || count < 1) return;
    if (t_object *view = object_reveal(items[0], 1)) object_tinge(view, count, items);
}

void object_show_ifvisible(t_atom_long count, t_object **items) {
    if (!items || count < 1) return;
    if (t_object *view = object_reveal(items[0], 0)) object_tinge(view, count, items);
}

void object_inspect(t_atom_long count, t_object **items) {
    if (!items || count < 1) return;
    t_object *view = object_reveal(items[0], 1);
    if (!view) return;
    std::vector<t_atom> boxes;
    for (t_atom_long i = 0; i < count; i++) {
        t_object *box = items[i] ? obex_entry(items[i], syms().B) : nullptr;
        if (!box) continue;
        t_atom a;
        atom_setobj(&a, box);
        boxes.push_back(a);
    }
    object_method_typed(view, syms().inspector, static_cast<t_atom_long>(boxes.size()), boxes.data(), nullptr);
}

} // extern "C"
