// A box among the boxes and cords around it: its place in its patcher's
// z-order (background boxes first), whether two boxes may be connected,
// the order in which one outlet serves its connections, what happens when
// something is dragged onto the box, the context menu of a box in a locked
// patcher, the path that names a box across nested patchers and the box
// operations on the cords attached to it.  Main thread only.
#include "jpatcherlib/box/boxorder_internal.h"
#include "jpatcherlib/box/jbox_internal.h"

#include "core/runtime/inletoutlet_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_prototypes.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_paramhost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>

using namespace zam_box;

namespace {

struct Syms {
    t_symbol *zorder = gensym("zorder");
    t_symbol *background = gensym("background");
    t_symbol *B = gensym("#B");
    t_symbol *empty = gensym("");
    t_symbol *connectionaccept = gensym("connectionaccept");
    t_symbol *getassoc = gensym("getassoc");
    t_symbol *getindex = gensym("getindex");
    t_symbol *newobj = gensym("newobj");
    t_symbol *dragtarget = gensym("dragtarget");
    t_symbol *acceptsdrag_locked = gensym("acceptsdrag_locked");
    t_symbol *acceptsdrag_unlocked = gensym("acceptsdrag_unlocked");
    t_symbol *attribute = gensym("attribute");
    t_symbol *prototype = gensym("prototype");
    t_symbol *dropaction = gensym("dropaction");
    t_symbol *dragexit = gensym("dragexit");
    t_symbol *drag_attr_connectmessage = gensym("drag_attr_connectmessage");
    t_symbol *drag_applyprototype = gensym("drag_applyprototype");
    t_symbol *drag_attr_dollarargs = gensym("drag_attr_dollarargs");
    t_symbol *parameter_enable = gensym("parameter_enable");
    t_symbol *locked_contextmenu = gensym("locked_contextmenu");
    t_symbol *separator = gensym("---");
    t_symbol *control_fg = gensym("control_fg");
    t_symbol *control_text_bg = gensym("control_text_bg");
    t_symbol *selection = gensym("selection");
    t_symbol *patcher = gensym("patcher");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

void *word(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// A method called with the argument types its class gave it.
template <typename F> F typed(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }

t_linklist *list_of(t_object *box) { return box ? jpatcher_getboxlist(B(box)->b_patcher) : nullptr; }

t_atom_long index_of(t_object *box) {
    t_linklist *l = list_of(box);
    return l ? linklist_objptr2index(l, box) : -1;
}

void zorder_changed(t_object *box) { jpatcher_boxnotify(B(box)->b_patcher, box, syms().zorder); }

// The box's object: the object it holds, null for a box holding none.
t_object *held(t_object *box) { return B(box)->b_object; }

} // namespace

// ---- Z-order. ----

extern "C" {

t_zam_err jbox_bringtofront(t_object *box) {
    t_linklist *l = list_of(box);
    if (!l || linklist_objptr2index(l, box) < 0) return -1;
    linklist_chuckobject(l, box);
    // The background count without this box, which is out of the list now.
    if (B(box)->b_background) linklist_insertindex(l, box, jpatcher_getbgcount(B(box)->b_patcher) - 1);
    else linklist_append(l, box);
    zorder_changed(box);
    return 0;
}

t_zam_err jbox_sendtoback(t_object *box) {
    t_linklist *l = list_of(box);
    if (!l || linklist_objptr2index(l, box) < 0) return -1;
    linklist_chuckobject(l, box);
    linklist_insertindex(l, box, B(box)->b_background ? 0 : jpatcher_getbgcount(B(box)->b_patcher));
    zorder_changed(box);
    return 0;
}

t_atom_long jbox_canmoveforward(t_object *box) {
    const t_atom_long i = index_of(box);
    if (i < 0) return 0;
    t_object *p = B(box)->b_patcher;
    const t_atom_long k = B(box)->b_background ? jpatcher_getbgcount(p) : jpatcher_getcount(p);
    return i < k - 1 ? 1 : 0;
}

t_atom_long jbox_canmovebackward(t_object *box) {
    const t_atom_long i = index_of(box);
    if (i <= 0) return 0;
    return B(box)->b_background || jpatcher_getbgcount(B(box)->b_patcher) < i ? 1 : 0;
}

t_zam_err jbox_bringforward(t_object *box) {
    const t_atom_long i = index_of(box);
    if (i < 0) return -1;
    if (jbox_canmoveforward(box)) linklist_swap(list_of(box), i, i + 1);
    zorder_changed(box);
    return 0;
}

t_zam_err jbox_sendbackward(t_object *box) {
    const t_atom_long i = index_of(box);
    if (i <= 0) return -1;
    if (jbox_canmovebackward(box)) linklist_swap(list_of(box), i, i - 1);
    zorder_changed(box);
    return 0;
}

t_zam_err jbox_orderbefore(t_object *box, t_object *other) {
    if (!other) return jbox_bringtofront(box);
    if (!box || other == box || B(other)->b_patcher != B(box)->b_patcher || index_of(box) < 0 || index_of(other) < 0)
        return -1;
    if (!linklist_movebeforeobjptr(list_of(box), box, other)) return -1;
    zorder_changed(box);
    return 0;
}

t_zam_err jbox_orderafter(t_object *box, t_object *other) {
    if (!other) return jbox_sendtoback(box);
    if (!box || other == box || B(other)->b_patcher != B(box)->b_patcher || index_of(box) < 0 || index_of(other) < 0)
        return -1;
    if (!linklist_moveafterobjptr(list_of(box), box, other)) return -1;
    zorder_changed(box);
    return 0;
}

t_zam_err jbox_orderincrement(t_object *box) {
    const t_atom_long i = index_of(box);
    t_object *next = i >= 0 ? static_cast<t_object *>(linklist_getindex(list_of(box), i + 1)) : nullptr;
    return next ? jbox_orderafter(box, next) : -1;
}

t_zam_err jbox_orderdecrement(t_object *box) {
    const t_atom_long i = index_of(box);
    t_object *prev = i > 0 ? static_cast<t_object *>(linklist_getindex(list_of(box), i - 1)) : nullptr;
    return prev ? jbox_orderbefore(box, prev) : -1;
}

} // extern "C"

void zam_box::background_changed(t_jbox *b) {
    // The patcher's count follows the flag of the boxes in its list; a box
    // not linked yet is counted when it is linked.
    if (t_jpatcher *x = zam_jpatcher::P(b->b_patcher)) {
        if (x->boxes && linklist_objptr2index(x->boxes, O(b)) >= 0) {
            x->bgcount += b->b_background ? 1 : -1;
            if (x->bgcount < 0) x->bgcount = 0;
        }
    }
    jbox_sendtoback(O(b));
    if (b->b_patcher && index_of(O(b)) >= 0) jpatcher_boxnotify(b->b_patcher, O(b), syms().background);
}

// ---- Connection checks. ----

extern "C" {

t_atom_long jbox_outletcanconnecttoinlet(t_object *dst, t_object *src, t_atom_long outlet, t_atom_long inlet) {
    if (!dst || !src || dst == src) return 0;
    if (jbox_numinlets(dst) == 0 || jbox_numoutlets(src) == 0) return 0;
    // -1 asks for any; another negative index names nothing.
    if (outlet < -1 || inlet < -1 || (outlet < 0 && inlet < 0)) return 0;
    void *o = outlet >= 0 ? jbox_getoutlet(src, outlet) : nullptr;
    void *i = inlet >= 0 ? jbox_getinlet(dst, inlet) : nullptr;
    if ((outlet >= 0 && !o) || (inlet >= 0 && !i)) return 0;
    if (o && i) {
        t_object *so = held(src), *dobj = held(dst);
        if (so && dobj) {
            if (method m = zgetfn(so, syms().connectionaccept)) {
                using Accept = t_atom_long (*)(t_object *, t_object *, t_atom_long, t_atom_long, void *, void *);
                const t_atom_long r = typed<Accept>(m)(so, dobj, outlet, inlet, o, i);
                if (r == 0) return 0;
                if (r != -1) return -1;
            }
        }
        return outlet_canadd(o, i) ? -1 : 0;
    }
    if (o) {
        const t_atom_long n = jbox_numinlets(dst);
        for (t_atom_long k = 0; k < n; k++)
            if (void *r = jbox_getinlet(dst, k))
                if (outlet_canadd(o, r)) return -1;
        return 0;
    }
    const t_atom_long n = jbox_numoutlets(src);
    for (t_atom_long k = 0; k < n; k++)
        if (void *r = jbox_getoutlet(src, k))
            if (outlet_canadd(r, i)) return -1;
    return 0;
}

t_atom_long jbox_outletcanconnect(t_object *dst, t_object *src, t_atom_long outlet) {
    return jbox_outletcanconnecttoinlet(dst, src, outlet, -1);
}

t_atom_long jbox_inletcanconnect(t_object *box, t_object *src, t_atom_long inlet) {
    return jbox_outletcanconnecttoinlet(box, src, -1, inlet);
}

} // extern "C"

// ---- Serving order of an outlet's connections. ----

namespace {

// True when c goes in front of k: c stands a whole unit or more to the
// right of k, or, at exactly the same x, a whole unit or more below it.
bool in_front(const Receiver &k, const Receiver &c) {
    const double d = c.x != k.x ? c.x - k.x : c.y - k.y;
    return std::trunc(d) > 0;
}

bool whole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// Where a connection's receiver stands: its box's patching place, plus the
// record's 32-bit x position for an inlet record; 0, 0 outside any box.
void place_of(void *target, double *x, double *y) {
    *x = *y = 0;
    t_object *o = static_cast<t_object *>(target);
    double dx = 0;
    if (zam_io::is_inlet(target)) {
        o = static_cast<t_inlet *>(target)->i_owner;
        dx = static_cast<double>(static_cast<t_inlet *>(target)->i_xpos);
    }
    t_object *box = nullptr;
    if (!o || object_obex_lookup(o, syms().B, &box) != 0 || !box || !jbox_isjbox(box)) return;
    *x = B(box)->b_patching_rect.x + dx;
    *y = B(box)->b_patching_rect.y;
}

} // namespace

void zam_box::order_receivers_by_insertion(std::vector<Receiver> &r) {
    std::vector<Receiver> order;
    order.reserve(r.size());
    for (const Receiver &c : r) {
        auto at = std::find_if(order.begin(), order.end(), [&](const Receiver &k) { return in_front(k, c); });
        order.insert(at, c);
    }
    r.swap(order);
}

namespace {

// The insertion over blocks of about the square root of the count, each
// knowing the smallest and largest x it holds.  A receiver goes in front
// of a placed one when it stands a unit or more right of it or, at the
// same x, a unit or more below it: a block whose smallest x it beats by a
// unit holds its place for certain, and only a block whose x values span
// the receiver's own can hold it otherwise; other blocks are passed over
// without looking inside.  About n times the square root of n when the
// placed receivers' x values run down the list, as this order makes them.
class Blocks {
public:
    explicit Blocks(size_t n) : cap_(std::max<size_t>(16, 2 * static_cast<size_t>(std::sqrt(static_cast<double>(n))))) {}

    void place(const Receiver &c) {
        for (size_t bi = 0; bi < blocks_.size(); bi++) {
            Block &b = blocks_[bi];
            if (!(std::trunc(c.x - b.minx) > 0) && !(c.x >= b.minx && c.x <= b.maxx)) continue;
            auto at = std::find_if(b.items.begin(), b.items.end(), [&](const Receiver &k) { return in_front(k, c); });
            if (at == b.items.end()) continue;
            b.items.insert(at, c);
            note(b, c);
            split(bi);
            return;
        }
        if (blocks_.empty()) blocks_.emplace_back();
        blocks_.back().items.push_back(c);
        note(blocks_.back(), c);
        split(blocks_.size() - 1);
    }

    void take(std::vector<Receiver> &out) const {
        out.clear();
        for (const Block &b : blocks_) out.insert(out.end(), b.items.begin(), b.items.end());
    }

private:
    struct Block {
        std::vector<Receiver> items;
        double minx = HUGE_VAL, maxx = -HUGE_VAL;
    };

    // An x that is not a number never compares: it is left out of the
    // span, as no receiver goes in front of it by x.
    static void note(Block &b, const Receiver &c) {
        if (c.x < b.minx) b.minx = c.x;
        if (c.x > b.maxx) b.maxx = c.x;
    }
    void split(size_t bi) {
        if (blocks_[bi].items.size() <= cap_) return;
        Block back;
        std::vector<Receiver> &items = blocks_[bi].items;
        back.items.assign(items.begin() + static_cast<std::ptrdiff_t>(items.size() / 2), items.end());
        items.resize(items.size() / 2);
        Block front;
        front.items.swap(items);
        for (const Receiver &c : front.items) note(front, c);
        for (const Receiver &c : back.items) note(back, c);
        blocks_[bi] = std::move(front);
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi + 1), std::move(back));
    }

    size_t cap_;
    std::vector<Block> blocks_;
};

} // namespace

void zam_box::order_receivers(std::vector<Receiver> &r) {
    // With whole-number places "a whole unit or more" is "more", and
    // placing each receiver in front of the first one it beats keeps the
    // placed ones sorted from the front: a stable sort, larger x first,
    // then larger y.
    const bool sortable =
        std::all_of(r.begin(), r.end(), [](const Receiver &c) { return whole(c.x) && whole(c.y); });
    if (sortable) {
        std::stable_sort(r.begin(), r.end(),
                         [](const Receiver &a, const Receiver &b) { return a.x != b.x ? a.x > b.x : a.y > b.y; });
        return;
    }
    if (r.size() < 64) {
        order_receivers_by_insertion(r);
        return;
    }
    Blocks blocks(r.size());
    for (const Receiver &c : r) blocks.place(c);
    blocks.take(r);
}

extern "C" void jbox_sort_outlet(t_object *, void *outlet) {
    if (!zam_io::is_outlet(outlet)) return;
    auto *o = static_cast<t_outlet *>(outlet);
    std::vector<Receiver> order;
    for (t_dll *n = o->o_connections; n; n = n->d_next) {
        Receiver r{n, 0, 0};
        place_of(n->d_target, &r.x, &r.y);
        order.push_back(r);
    }
    if (order.size() < 2) return;
    order_receivers(order);
    // The scheduler's thread may be sending through the outlet: the list
    // is relinked inside the global critical region.
    critical_enter(nullptr);
    t_dll *prev = nullptr;
    for (const Receiver &r : order) {
        auto *node = static_cast<t_dll *>(r.node);
        node->d_prev = prev;
        if (prev) prev->d_next = node;
        prev = node;
    }
    prev->d_next = nullptr;
    o->o_connections = static_cast<t_dll *>(order.front().node);
    o->o_word1 = 0;
    o->o_word2 = 0;
    zam_io::outlet_relinked(o);
    critical_exit(nullptr);
}

// ---- The box path and other box operations. ----

extern "C" {

t_symbol *jbox_get_boxpath(t_object *b) {
    if (!b) return syms().empty;
    auto id_of = [](t_object *box) {
        t_symbol *id = jbox_get_id(box);
        return std::string(id ? id->s_name : "");
    };
    // The ids from the box outward; the text grows with the path.
    std::vector<std::string> ids{id_of(b)};
    std::unordered_set<t_object *> seen;
    for (t_object *p = jbox_get_patcher(b); p && seen.insert(p).second;) {
        t_object *holder = jpatcher_get_box(p), *owner = nullptr;
        if (!holder) {
            object_method(p, syms().getassoc, &owner);
            if (owner) object_obex_lookup(owner, syms().B, &holder);
        }
        if (!holder) break;
        std::string id = id_of(holder);
        if (owner && zgetfn(owner, syms().getindex)) {
            const auto n = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(owner, syms().getindex, p)));
            if (n > 0) id += "." + std::to_string(n);
        }
        ids.push_back(std::move(id));
        p = jbox_get_patcher(holder);
    }
    std::string path;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (!path.empty()) path += "::";
        path += *it;
    }
    return gensym(path.c_str());
}

void jbox_swapme(t_object *oldbox, t_object *replacement) {
    t_object *p = oldbox ? jbox_get_patcher(oldbox) : nullptr;
    if (!p || !replacement) return;
    t_atom a[2];
    atom_setobj(a, replacement);
    atom_setobj(a + 1, oldbox);
    object_method_typed(p, gensym("replace"), 2, a, nullptr);
}

t_atom_long jbox_is_empty_newobj(t_object *b) {
    if (!b || object_classname(b) != syms().newobj) return 0;
    t_object *tf = jbox_get_textfield(b);
    if (!tf) return 0;
    t_ptr_uint size = 0;
    char *text = nullptr;
    object_method(tf, gensym("gettextptr"), &text, &size);
    return !text || !text[0] ? 1 : 0;
}

t_symbol *jbox_uniqueboxname(t_object *b) {
    if (!b) return syms().empty;
    t_object *p = jbox_get_patcher(b);
    t_symbol *cls = object_classname(jbox_get_object(b));
    return p && cls ? jpatcher_uniqueboxname(p, cls) : cls;
}

// The cords attached to a box.  Each collects the cords first: making a
// cord again or freeing one changes the patcher's list.
namespace {
std::vector<t_object *> lines_at(t_object *b) {
    std::vector<t_object *> out;
    t_object *p = b ? jbox_get_patcher(b) : nullptr;
    for (t_object *l = p ? jpatcher_getfirstline(p) : nullptr; l; l = jpatchline_get_nextline(l))
        if (jpatchline_get_box1(l) == b || jpatchline_get_box2(l) == b) out.push_back(l);
    return out;
}
} // namespace

void jbox_replugpatchlines(t_object *b) {
    for (t_object *l : lines_at(b))
        if (jpatchline_plugin(l) != 0) object_free(l);
}

void jbox_unplugpatchlines(t_object *b) {
    for (t_object *l : lines_at(b)) jpatchline_unplug(l);
}

void jbox_freepatchlinesforrecord(t_object *b, void *record) {
    if (!record) return;
    for (t_object *l : lines_at(b))
        if (t_jpatchline *x = zam_patchline::L(l))
            if (x->inlet == record || x->outlet == record) object_free(l);
}

} // extern "C"

// ---- Drops onto a box. ----

namespace {

// The view's lock; a missing view reads the box's patcher.
bool view_locked(t_jbox *b, t_object *view) {
    if (view) return patcherview_get_locked(view) != 0;
    return b->b_patcher && jpatcher_get_locked(b->b_patcher) != 0;
}

bool has_attribute(t_object *o, t_symbol *name) { return o && name && object_attr_get(o, name) != nullptr; }

// The object that decides about drops: the class's "dragtarget" answer,
// else the box's object (the box itself when it holds none).
t_object *drag_target(t_jbox *b, bool locked) {
    if (method m = zgetfn(O(b), syms().dragtarget)) {
        using Target = t_object *(*)(t_jbox *, t_atom_long);
        return typed<Target>(m)(b, locked ? 1 : 0);
    }
    return object_of(b);
}

t_atom_long accepts_attributes(t_jbox *b, t_object *drag, t_object *target) {
    t_atom_long n = 0;
    t_atom *names = nullptr;
    if (jdrag_attribute_getnames(drag, &n, &names) != 0 || n <= 0 || !names) {
        if (names) sysmem_freeptr(names);
        return 0;
    }
    auto has_all = [&](t_object *o) {
        for (t_atom_long i = 0; i < n; i++)
            if (!has_attribute(o, atom_getsym(names + i))) return false;
        return true;
    };
    if (!has_all(target)) target = target != O(b) && has_all(O(b)) ? O(b) : nullptr;
    sysmem_freeptr(names);
    if (!target) return 0;
    jdrag_add(drag, O(b), syms().drag_attr_connectmessage, "Connect a message box to this object", target);
    return 1;
}

t_atom_long accepts_prototype(t_jbox *b, t_object *drag, t_object *target) {
    t_symbol *name = jdrag_getitemsymbol(drag, 0);
    if (!target || !name || name == syms().empty || !prototype_contains(object_classname(target), name)) return 0;
    const std::string d = std::string("Apply the ") + name->s_name + " prototype to this object";
    jdrag_add(drag, O(b), syms().drag_applyprototype, d.c_str(), target);
    return 1;
}

void *box_acceptsdrag(t_jbox *b, t_object *drag, t_object *view) {
    if (!drag) return nullptr;
    const bool locked = view_locked(b, view);
    t_object *target = drag_target(b, locked);
    if (locked) {
        if (!target || !zgetfn(target, syms().acceptsdrag_locked)) return nullptr;
        return object_method(target, syms().acceptsdrag_locked, drag, view);
    }
    if (jdrag_itemcount(drag) > 0 && jdrag_matchdragrole(drag, syms().attribute, 0))
        return word(target ? accepts_attributes(b, drag, target) : 0);
    if (jdrag_itemcount(drag) > 0 && jdrag_matchdragrole(drag, syms().prototype, 0))
        return word(accepts_prototype(b, drag, target));
    if (target && zgetfn(target, syms().acceptsdrag_unlocked))
        return object_method(target, syms().acceptsdrag_unlocked, drag, view);
    return nullptr;
}

void *box_dragenter(t_jbox *b) {
    b->b_draghilite = 1;
    jbox_redraw(b);
    return nullptr;
}

void *box_dragexit(t_jbox *b) {
    b->b_draghilite = 0;
    jbox_redraw(b);
    return nullptr;
}

void *box_dragmove(t_jbox *) { return nullptr; }

void *box_dragdrop(t_jbox *b, t_object *drag, t_object *view, void *, t_ptr_int x, t_ptr_int y) {
    b->b_dropview = view;
    jdrag_process_drop(drag, O(b), view, syms().dropaction, static_cast<double>(x), static_cast<double>(y));
    object_method(O(b), syms().dragexit, drag, view);
    b->b_dropview = nullptr;
    return nullptr;
}

// Runs a controller edit with the controller's view set to the view.
template <typename F> void in_view(t_object *patcher, t_object *view, F &&edit) {
    t_object *c = patcher ? jpatcher_get_controller(patcher) : nullptr;
    if (!c) return;
    t_object *previous = jpatchercontroller_getpatcherview(c);
    jpatchercontroller_setpatcherview(c, view);
    edit(c);
    jpatchercontroller_setpatcherview(c, previous);
}

t_symbol *item_name(t_object *drag, t_ptr_int index) {
    return gensym(jdrag_getitemstring(drag, static_cast<t_atom_long>(index), 0, 0));
}

void *box_drag_attr_connectmessage(t_jbox *b, t_object *drag, t_ptr_int index, t_object *view, t_object *) {
    t_object *p = b->b_patcher;
    if (!p) return nullptr;
    auto *message = static_cast<t_object *>(object_method(p, syms().drag_attr_dollarargs, drag, word(index), view));
    if (!message) return nullptr;
    in_view(p, view, [&](t_object *c) { jpatchercontroller_connectobjects(c, message, 0, O(b), 0); });
    return nullptr;
}

void generic_connectmessage(t_jbox *b, t_object *drag, t_object *view, t_symbol *selector, t_atom_long count,
                            t_atom *atoms) {
    if (!drag || !selector) return;
    jdrag_setboxlocation(drag, O(b));
    t_object *message = jdrag_createmessage(drag, view, selector, count, atoms);
    if (!message) return;
    in_view(b->b_patcher, view, [&](t_object *c) { jpatchercontroller_connectobjects(c, message, 0, O(b), 0); });
}

void *box_drag_generic_connectmessage(t_jbox *b, t_object *drag, t_ptr_int, t_object *view, t_symbol *selector,
                                      t_ptr_int count, t_atom *atoms) {
    generic_connectmessage(b, drag, view, selector, static_cast<t_atom_long>(count), atoms);
    return nullptr;
}

void *box_drag_applyprototype(t_jbox *b, t_object *drag, t_ptr_int index, t_object *view, t_object *) {
    t_symbol *name = jdrag_getitemsymbol(drag, static_cast<t_atom_long>(index));
    if (!name || name == syms().empty) return nullptr;
    in_view(b->b_patcher, view, [&](t_object *c) { jpatchercontroller_applyboxprototype(c, O(b), name, 0); });
    return nullptr;
}

void *box_drag_jbox_message(t_jbox *b, t_object *drag, t_ptr_int index, t_object *, t_symbol *selector) {
    if (!selector) return nullptr;
    t_atom a;
    atom_setsym(&a, item_name(drag, index));
    // The box passes what it does not answer itself to the object it holds.
    t_object *to = zgetfn(O(b), selector) ? O(b) : object_of(b);
    object_method_typed(to, selector, 1, &a, nullptr);
    return nullptr;
}

void *box_drag_jbox_connect(t_jbox *b, t_object *drag, t_ptr_int index, t_object *view, t_symbol *selector) {
    t_atom a;
    atom_setsym(&a, item_name(drag, index));
    generic_connectmessage(b, drag, view, selector, 1, &a);
    return nullptr;
}

// ---- The context menu. ----

ContextMenuRunner &runner() {
    static ContextMenuRunner fn;
    return fn;
}

} // namespace

// The styled pop-up with the model's font and colours, next to the box as
// the view shows it (at the pointer without a view); the chosen item's
// number, 0 when nothing (or something not offered) was chosen.
int zam_box::show_context_menu(const ContextMenu &m) {
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu) return 0;
    t_symbol *name = m.fontname && m.fontname->s_name[0] ? m.fontname : nullptr;
    if (t_jfont *font = jfont_create(name ? name->s_name : "", 0, 0, m.fontsize)) {
        jpopupmenu_setfont(menu, font);
        jfont_destroy(font);
    }
    jpopupmenu_setcolors(menu, m.text, m.background, m.highlightedtext, m.highlightedbackground);
    for (const ContextMenuItem &it : m.items) {
        if (it.separator) jpopupmenu_addseperator(menu);
        else jpopupmenu_additem(menu, it.number, it.text.c_str(), nullptr, it.checked ? 1 : 0, 0, nullptr);
    }
    t_atom_long chosen = 0;
    if (m.box && m.view) {
        chosen = jpopupmenu_popup_nearbox(menu, m.box, m.view, 0);
    } else {
        t_atom_long x = 0, y = 0;
        jmouse_getposition_global(&x, &y);
        chosen = jpopupmenu_popup(menu, t_pt{static_cast<double>(x), static_cast<double>(y)}, 0);
    }
    jpopupmenu_destroy(menu);
    for (const ContextMenuItem &it : m.items)
        if (!it.separator && it.number == chosen) return it.number;
    return 0;
}

namespace {

t_jrgba host_colour(t_jbox *b, t_symbol *name, t_jrgba fallback) {
    t_jrgba c = fallback;
    if (object_parameter_color_get(O(b), name, &c) != 0) c = fallback;
    return c;
}

using LockedMenu = void *(*)(t_object *, t_atom_long *, t_symbol **);

constexpr int kMenuRoom = PARAM_CONTEXTMENU_CAPACITY;

// Called as the box's mouse messages are: (view, point in the box, the
// modifier keys).
t_atom_long box_contextmenu(t_jbox *b, t_object *view, t_pt point, t_atom_long) {
    t_symbol *items[kMenuRoom] = {};
    char marks[kMenuRoom] = {};
    void *extra[kMenuRoom] = {};
    t_atom_long p = 0, q = 0;
    if (object_attr_getlong(O(b), syms().parameter_enable)) {
        object_parameter_getcontextmenuitems(O(b), &p, items, extra, marks);
        p = std::clamp<t_atom_long>(p, 0, kMenuRoom);
    }
    // The class's own items, when it has the method itself and the
    // parameter items left room for any.
    method own = zgetfn(O(b), syms().locked_contextmenu);
    if (own && p < kMenuRoom) {
        typed<LockedMenu>(own)(O(b), &q, items + p);
        q = std::clamp<t_atom_long>(q, 0, kMenuRoom - p);
    }
    if (p + q == 0) return 0;

    ContextMenu m;
    m.box = O(b);
    m.view = view;
    m.point = point;
    m.fontname = preferences_getsym("system_fontname");
    m.fontsize = 10.5;
    m.text = host_colour(b, syms().control_fg, {0, 0.019608, 0.078431, 1});
    m.background = host_colour(b, syms().control_text_bg, {0.909804, 0.909804, 0.909804, 1});
    m.highlightedtext = m.text;
    m.highlightedbackground = host_colour(b, syms().selection, {0.976471, 0.823529, 0.054902, 1});
    for (t_atom_long i = 0; i < p + q; i++) {
        ContextMenuItem it;
        t_symbol *s = items[i];
        if (s == syms().separator) {
            it.separator = true;
        } else {
            it.text = s ? s->s_name : "";
            it.number = static_cast<int>(i + 1);
            it.checked = i < p && marks[i] != 0;
        }
        m.items.push_back(std::move(it));
    }
    const int chosen = runner() ? runner()(m) : zam_box::show_context_menu(m);
    if (chosen >= 1 && chosen <= p) {
        object_parameter_contextaction(O(b), chosen - 1);
    } else if (chosen > p && chosen <= p + q && own) {
        t_atom_long n = chosen;
        typed<LockedMenu>(own)(O(b), &n, items + p);
    }
    return p + q;
}

// ---- The messages. ----

void *m_sendtoback(t_jbox *b) { return word(jbox_sendtoback(O(b))); }
void *m_bringtofront(t_jbox *b) { return word(jbox_bringtofront(O(b))); }
void *m_bringforward(t_jbox *b) { return word(jbox_bringforward(O(b))); }
void *m_sendbackward(t_jbox *b) { return word(jbox_sendbackward(O(b))); }
void *m_canmoveforward(t_jbox *b) { return word(jbox_canmoveforward(O(b))); }
void *m_canmovebackward(t_jbox *b) { return word(jbox_canmovebackward(O(b))); }
void *m_orderbefore(t_jbox *b, t_object *other) { return word(jbox_orderbefore(O(b), other)); }
void *m_orderafter(t_jbox *b, t_object *other) { return word(jbox_orderafter(O(b), other)); }
void *m_orderincrement(t_jbox *b) { return word(jbox_orderincrement(O(b))); }
void *m_orderdecrement(t_jbox *b) { return word(jbox_orderdecrement(O(b))); }

} // namespace

void zam_box::set_context_menu_runner(ContextMenuRunner fn) { runner() = std::move(fn); }

void zam_box::add_order_messages(t_class *c) {
    struct Entry {
        const char *name;
        method fn;
    };
    const Entry entries[] = {
        {"sendtoback", as_method(m_sendtoback)},
        {"bringtofront", as_method(m_bringtofront)},
        {"bringforward", as_method(m_bringforward)},
        {"sendbackward", as_method(m_sendbackward)},
        {"canmoveforward", as_method(m_canmoveforward)},
        {"canmovebackward", as_method(m_canmovebackward)},
        {"orderbefore", as_method(m_orderbefore)},
        {"orderafter", as_method(m_orderafter)},
        {"orderincrement", as_method(m_orderincrement)},
        {"orderdecrement", as_method(m_orderdecrement)},
        {"acceptsdrag", as_method(box_acceptsdrag)},
        {"dragenter", as_method(box_dragenter)},
        {"dragexit", as_method(box_dragexit)},
        {"dragmove", as_method(box_dragmove)},
        {"dragdrop", as_method(box_dragdrop)},
        {"drag_attr_connectmessage", as_method(box_drag_attr_connectmessage)},
        {"drag_generic_connectmessage", as_method(box_drag_generic_connectmessage)},
        {"drag_applyprototype", as_method(box_drag_applyprototype)},
        {"drag_jbox_message", as_method(box_drag_jbox_message)},
        {"drag_jbox_connect", as_method(box_drag_jbox_connect)},
        {"boxcontextmenu", as_method(box_contextmenu)},
    };
    for (const Entry &e : entries) class_addmethod(c, e.fn, e.name, A_CANT, 0);
}
