// Encapsulate and de-encapsulate.
//
// Encapsulating moves the selected boxes and the cords among them into a
// new "p" box that takes their place; every cord that crossed the border
// of the selection is cut in two and rejoined through a new "inlet" or
// "outlet" box inside and the matching inlet or outlet of the new box
// outside.  De-encapsulating pastes a subpatcher's contents back into the
// surrounding patcher, rejoins the cords that ran through its inlet and
// outlet boxes directly and removes the subpatcher box.  Each is one
// transaction of the patcher's controller, so one Undo restores the
// patcher as it was.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_registry.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace zam_editor {

namespace {

std::vector<t_atom> atoms_of(const std::vector<t_object *> &boxes) {
    std::vector<t_atom> a;
    a.reserve(boxes.size());
    for (t_object *b : boxes) a.push_back(obj_atom(b));
    return a;
}

t_symbol *classname_of_box(t_object *box) {
    t_object *o = box ? jbox_get_object(box) : nullptr;
    return o ? object_classname(o) : nullptr;
}
bool holds(t_object *box, const char *cls) { return classname_of_box(box) == gensym(cls); }

t_rect patching_rect(t_object *box) {
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    return r;
}

// One outside end of a port: the box and its outlet (inlet) number.
struct End {
    t_object *box;
    t_atom_long n;
    bool operator==(const End &o) const { return box == o.box && n == o.n; }
};

// A port of the subpatcher to be: the inside inlet (outlet) that crossing
// cords touch, keyed by its box and number, with the outside ends; after
// merging, the inside inlets (outlets) it serves.
struct Port {
    std::vector<End> ends;
    t_object *box = nullptr;
    t_atom_long index = -1;
    t_atom_long xoffset = 0;
    t_symbol *name = nullptr;
    bool merged = false;
    std::vector<Port> members; // copies: box, index, xoffset
};
using PortList = std::vector<std::unique_ptr<Port>>;

double port_x(const Port &p) { return patching_rect(p.box).x + static_cast<double>(p.xoffset); }

// Port order: by position across, then by the box's top edge.
bool port_before(const Port *a, const Port *b) {
    const double ax = port_x(*a), bx = port_x(*b);
    if (ax != bx) return ax < bx;
    return patching_rect(a->box).y < patching_rect(b->box).y;
}

void sort_ports(std::vector<Port *> &v) { std::stable_sort(v.begin(), v.end(), port_before); }

bool has_end(const Port &p, const End &e) { return std::find(p.ends.begin(), p.ends.end(), e) != p.ends.end(); }

bool same_ends(const Port &a, const Port &b) {
    if (a.ends.size() != b.ends.size()) return false;
    for (const End &e : a.ends)
        if (!has_end(b, e)) return false;
    return true;
}

// Inside inlets (outlets) fed by exactly the same outside ends share one
// port, so that they get one inlet (outlet) box.
void neatify(PortList &list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::unique_ptr<Port> &a, const std::unique_ptr<Port> &b) {
                         return port_before(a.get(), b.get());
                     });
    for (size_t i = 0; i < list.size(); i++) {
        Port *p = list[i].get();
        std::vector<Port *> m;
        for (auto &q : list)
            if (same_ends(*p, *q)) m.push_back(q.get());
        if (m.size() < 2) continue;
        sort_ports(m);
        std::vector<Port *> g;
        bool stopped = false;
        const size_t pm = static_cast<size_t>(std::find(m.begin(), m.end(), p) - m.begin());
        for (Port *q : m) {
            for (const End &e : q->ends) {
                std::vector<Port *> n;
                for (auto &r : list)
                    if (has_end(*r, e)) n.push_back(r.get());
                if (n.size() == m.size()) continue;
                sort_ports(n);
                size_t pn = static_cast<size_t>(std::find(n.begin(), n.end(), p) - n.begin());
                for (size_t k = pm; k < m.size(); k++, pn++) {
                    if (pn >= n.size() || m[k] != n[pn]) {
                        stopped = true;
                        break;
                    }
                    if (std::find(g.begin(), g.end(), m[k]) == g.end()) g.push_back(m[k]);
                }
                if (stopped) break;
            }
            if (stopped) break;
        }
        if (!stopped && g.empty()) g = m;
        if (g.empty()) continue;
        std::vector<Port> members;
        for (Port *q : g) {
            Port copy;
            copy.box = q->box;
            copy.index = q->index;
            copy.xoffset = q->xoffset;
            members.push_back(copy);
        }
        p->members = std::move(members);
        p->merged = true;
        p->box = nullptr;
        p->index = -1;
        p->xoffset = 0;
        for (size_t j = list.size(); j-- > 0;) {
            Port *q = list[j].get();
            if (q != p && std::find(g.begin(), g.end(), q) != g.end()) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
                if (j < i) i--;
            }
        }
    }
}

// Where a port's inlet (outlet) box goes across and down: a merged port at
// the mean of its members' boxes, a single one at its inlet (outlet).
void encap_xy(const Port &p, double *x, double *y) {
    if (p.merged && !p.members.empty()) {
        double sx = 0, sy = 0;
        for (const Port &m : p.members) {
            const t_rect r = patching_rect(m.box);
            sx += r.x, sy += r.y;
        }
        *x = sx / static_cast<double>(p.members.size());
        *y = sy / static_cast<double>(p.members.size());
    } else {
        *x = port_x(p);
        *y = patching_rect(p.box).y;
    }
    if (*x > 32767 || *x < 0 || *y > 32767 || *y < 0) post("something is wrong");
}

Port *find_port(PortList &list, t_object *box, t_atom_long index) {
    for (auto &p : list)
        if (!p->merged && p->box == box && p->index == index) return p.get();
    return nullptr;
}
Port *find_port_by_name(PortList &list, t_symbol *name) {
    for (auto &p : list)
        if (p->name == name) return p.get();
    return nullptr;
}

// Makes one box in the patcher from its attribute dictionary (taken over)
// through the controller, selected in the patcher's first view: the box,
// or null.
t_object *new_object(t_object *boxdict, t_object *patcher, t_object *controller) {
    if (!boxdict) return nullptr;
    t_object *outer = patcher && controller ? dictionary_new() : nullptr;
    if (!outer) {
        object_free(boxdict);
        return nullptr;
    }
    dictionary_appenddictionary(outer, gensym("box"), boxdict);
    jpatchercontroller_setpatcherview(controller, jpatcher_get_firstview(patcher));
    jpatchercontroller_setkeepnewobjects(controller, 1);
    t_atom entry = obj_atom(outer);
    jpatchercontroller_newobjects(controller, JPC_NEW_SELECT, 1, &entry);
    t_object *made = nullptr;
    t_atom_long n = 0;
    t_atom *boxes = nullptr;
    if (jpatcher_getnewobjects(patcher, &n, &boxes) == 0 && n > 0) made = static_cast<t_object *>(atom_getobj(boxes));
    if (boxes) sysmem_freeptr(boxes);
    jpatchercontroller_setkeepnewobjects(controller, 0);
    jpatcher_endlognewobjects(patcher);
    jpatchercontroller_setpatcherview(controller, nullptr);
    object_free(outer);
    return made;
}

// An inlet or outlet box's dictionary at a position; both numbers pass
// through single precision as the patcher file keeps them.
t_object *port_box_dict(const char *cls, double x, double y) {
    t_object *d = dictionary_new();
    if (!d) return nullptr;
    t_atom pos[2];
    atom_setfloat(pos, static_cast<float>(x));
    atom_setfloat(pos + 1, static_cast<float>(y));
    dictionary_appendsym(d, gensym("zamclass"), gensym(cls));
    dictionary_appendatoms(d, gensym("patching_position"), 2, pos);
    return d;
}

// The inlet (outlet) number of an inlet (outlet) box among its enclosing
// box's inlets (outlets), counted from 0; -1 when it has none.
t_atom_long port_number(t_object *box) {
    t_object *o = jbox_get_object(box);
    if (!o || !zgetfn(o, gensym("getindex"))) return -1;
    return reinterpret_cast<t_ptr_int>(object_method(o, gensym("getindex"))) - 1;
}

// Sorted by port number; from the second on, a box not right of the
// previous one moves to just right of it.
void tidy_ports(std::vector<t_object *> boxes) {
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](t_object *a, t_object *b) { return port_number(a) < port_number(b); });
    for (size_t i = 1; i < boxes.size(); i++) {
        const t_rect prev = patching_rect(boxes[i - 1]);
        t_rect r = patching_rect(boxes[i]);
        if (r.x <= prev.x) {
            r.x = prev.x + prev.width + 5;
            jbox_set_patching_rect(boxes[i], &r);
        }
    }
}

std::vector<t_object *> patcher_boxes(t_object *p) {
    std::vector<t_object *> v;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) v.push_back(b);
    return v;
}

// A view to measure a patcher's boxes in: its first, or a new one,
// unlocked and out of presentation.
t_object *measuring_view(t_object *p) {
    if (t_object *v = jpatcher_get_firstview(p)) return v;
    auto *v = static_cast<t_object *>(object_method(p, gensym("makeview")));
    if (v) {
        object_attr_setlong(v, gensym("locked"), 0);
        object_attr_setlong(v, gensym("presentation"), 0);
    }
    return v;
}

} // namespace

void PatcherComponent::menu_encapsulate() {
    if (!patcher) return;
    t_object *controller = static_cast<t_object *>(object_attr_getobj(patcher, gensym("controller")));
    // 1. Border boxes leave the selection: a connected "inlet" box feeding
    // in, or "outlet" box fed, stays outside.
    std::vector<t_object *> sel = selectedBoxes();
    std::unordered_set<t_object *> chosen(sel.begin(), sel.end());
    for (t_object *l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l)) {
        t_object *b1 = jpatchline_get_box1(l), *b2 = jpatchline_get_box2(l);
        if (!b1 || !b2) continue;
        if (holds(b1, "inlet")) chosen.erase(b1);
        else if (holds(b2, "outlet")) chosen.erase(b2);
    }
    sel.erase(std::remove_if(sel.begin(), sel.end(), [&](t_object *b) { return !chosen.count(b); }), sel.end());
    {
        std::vector<t_atom> a = atoms_of(sel);
        setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        lineSelection.deselectAll();
    }
    // 2. Nothing selected: nothing happens; nor when the new subpatcher
    // would nest patchers deeper than the limit.
    if (sel.empty() || !controller) return;
    t_atom_long below = 0;
    for (t_object *b : sel) below = std::max(below, zam_jpatcher::box_nesting(b));
    if (!zam_jpatcher::nesting_fits(zam_jpatcher::nesting_depth(patcher) + 1 + below, "encapsulate",
                                    "nothing encapsulated"))
        return;
    // 3, 4. The span in this editor's view.
    t_object *view = patcherView ? patcherView : measuring_view(patcher);
    t_rect span{0, 0, 0, 0};
    std::vector<t_atom> selAtoms = atoms_of(sel);
    jpatcher_boxspan(patcher, view, static_cast<t_atom_long>(selAtoms.size()), selAtoms.data(), &span);
    std::vector<t_object *> moving = sel;
    // 5. Crossing cords gathered into ports.
    PortList inlets, outlets;
    for (t_object *l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l)) {
        t_object *b1 = jpatchline_get_box1(l), *b2 = jpatchline_get_box2(l);
        if (!b1 || !b2) continue;
        const bool in1 = chosen.count(b1) > 0, in2 = chosen.count(b2) > 0;
        if (!in1 && in2) {
            const t_atom_long n = jpatchline_get_inletnum(l);
            Port *p = find_port(inlets, b2, n);
            if (!p) {
                inlets.push_back(std::make_unique<Port>());
                p = inlets.back().get();
                p->box = b2;
                p->index = n;
                if (n == 0) {
                    t_rect r{0, 0, 0, 0};
                    jbox_ioplacement(b2, view, 0, &r, nullptr, 0);
                    p->xoffset = static_cast<t_atom_long>(r.x);
                } else {
                    p->xoffset = jbox_inlet_xpos(jbox_getinlet(b2, n));
                }
            }
            p->ends.push_back(End{b1, jpatchline_get_outletnum(l)});
        } else if (in1 && !in2) {
            const t_atom_long n = jpatchline_get_outletnum(l);
            Port *p = find_port(outlets, b1, n);
            if (!p) {
                outlets.push_back(std::make_unique<Port>());
                p = outlets.back().get();
                p->box = b1;
                p->index = n;
                p->xoffset = jbox_outlet_xpos(jbox_getoutlet(b1, n));
            }
            p->ends.push_back(End{b2, jpatchline_get_inletnum(l)});
        }
    }
    // 6. Ports with the same outside ends merged.
    neatify(inlets);
    neatify(outlets);
    // 7. One transaction.
    jpatchercontroller_begintransaction_command(controller, gensym("encapsulate"));
    const double inset = object_attr_getfloat(patcher, gensym("inletinset"));
    // 8, 9. An inlet (outlet) box per port, joined to the inside inlets
    // (outlets) it serves.
    auto make_ports = [&](PortList &list, bool inlet) {
        for (auto &p : list) {
            double x = 0, y = 0;
            encap_xy(*p, &x, &y);
            const double by = inlet ? span.y - 60 : span.y + span.height + 60;
            t_object *b = new_object(port_box_dict(inlet ? "inlet" : "outlet", x - inset, by), patcher, controller);
            if (!b) continue;
            p->name = symbol_unique();
            jbox_set_varname(b, p->name);
            std::vector<Port> single;
            const std::vector<Port> *inside = &p->members;
            if (!p->merged) {
                single.push_back(Port());
                single.back().box = p->box;
                single.back().index = p->index;
                inside = &single;
            }
            for (const Port &m : *inside) {
                if (inlet) jpatchercontroller_connectobjects(controller, b, 0, m.box, m.index);
                else jpatchercontroller_connectobjects(controller, m.box, m.index, b, 0);
            }
            moving.push_back(b);
        }
    };
    make_ports(inlets, true);
    make_ports(outlets, false);
    // 10. The subpatcher box over the span.
    char text[256];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f", span.x, span.y, span.width, span.height);
    t_object *pd = dictionary_new();
    t_object *subd = dictionary_new();
    t_object *pbox = nullptr;
    if (pd && subd) {
        t_atom rect[4];
        atom_setfloat(rect, span.x), atom_setfloat(rect + 1, span.y), atom_setfloat(rect + 2, span.width),
            atom_setfloat(rect + 3, span.height);
        dictionary_appendsym(pd, gensym("zamclass"), gensym("newobj"));
        dictionary_appendsym(pd, gensym("text"), gensym("p"));
        dictionary_appendatoms(pd, gensym("patching_rect"), 4, rect);
        dictionary_appendlong(subd, gensym("visible"), 0);
        dictionary_appendlong(subd, gensym("locked"), 0);
        dictionary_appenddictionary(pd, gensym("patcher"), subd);
        subd = nullptr;
        pbox = new_object(pd, patcher, controller);
        pd = nullptr;
    }
    if (subd) object_free(subd);
    if (pd) object_free(pd);
    t_object *sub = pbox ? jbox_get_object(pbox) : nullptr;
    if (!sub || !jpatcher_is_patcher(sub)) {
        jpatchercontroller_endtransaction(controller);
        return;
    }
    // 11. The boxes with their inner cords move in, the span's corner at
    // 50, 100 inside.
    {
        std::vector<t_atom> a = atoms_of(moving);
        t_object *d = nullptr;
        if (jpatchercontroller_copytodictionary(controller, static_cast<t_atom_long>(a.size()), a.data(), &d) == 0 &&
            d)
            jpatcher_pastefromdictionary(sub, d);
        if (d) object_free(d);
        std::vector<t_object *> inside = patcher_boxes(sub);
        if (!inside.empty()) {
            std::vector<t_atom> args(3);
            atom_setsym(&args[0], gensym("patching_rect"));
            atom_setfloat(&args[1], 50 - span.x);
            atom_setfloat(&args[2], 100 - span.y);
            for (t_object *b : inside) args.push_back(obj_atom(b));
            jpatcher_moveboxes(sub, gensym("moveboxes"), static_cast<long>(args.size()), args.data());
        }
    }
    // 12. The new inlet and outlet boxes inside joined to the outside.
    std::vector<t_object *> innerInlets, innerOutlets;
    for (t_object *b : patcher_boxes(sub)) {
        t_symbol *name = jbox_get_varname(b);
        if (!name || name == gensym("")) continue;
        const bool in = holds(b, "inlet"), out = holds(b, "outlet");
        if (!in && !out) continue;
        (in ? innerInlets : innerOutlets).push_back(b);
        const t_atom_long j = port_number(b);
        Port *p = find_port_by_name(in ? inlets : outlets, name);
        if (!p) continue;
        for (const End &e : p->ends) {
            if (in) jpatchercontroller_connectobjects(controller, e.box, e.n, pbox, j);
            else jpatchercontroller_connectobjects(controller, pbox, j, e.box, e.n);
        }
        jbox_set_varname(b, gensym(""));
    }
    // 13. The moved boxes leave the outer patcher; the new box to the front.
    {
        std::vector<t_atom> a = atoms_of(moving);
        jpatchercontroller_removeobjects(controller, static_cast<t_atom_long>(a.size()), a.data());
        t_atom pa = obj_atom(pbox);
        jpatchercontroller_bringtofront(controller, 1, &pa);
    }
    // 14. Inside, inlet and outlet boxes stand in their order.
    tidy_ports(innerInlets);
    tidy_ports(innerOutlets);
    // 15.
    jpatchercontroller_endtransaction(controller);
}

void PatcherComponent::menu_deencapsulate() {
    if (!patcher) return;
    std::vector<t_object *> subs;
    for (t_object *b : selectedBoxes()) {
        t_object *o = jbox_get_object(b);
        if (o && jpatcher_is_patcher(o)) subs.push_back(b);
    }
    t_object *controller = static_cast<t_object *>(object_attr_getobj(patcher, gensym("controller")));
    if (subs.empty() || !controller) return;
    jpatchercontroller_begintransaction_command(controller, gensym("deencapsulate"));
    for (t_object *b : subs) menu_dodeencapsulate(patcher, b);
    jpatchercontroller_endtransaction(controller);
}

bool PatcherComponent::menu_dodeencapsulate(t_object *outer, t_object *box) {
    t_object *sub = box ? jbox_get_object(box) : nullptr;
    t_object *controller = outer ? static_cast<t_object *>(object_attr_getobj(outer, gensym("controller"))) : nullptr;
    if (!sub || !jpatcher_is_patcher(sub) || !controller) return false;
    // 1. Records keyed by the inside inlet and outlet boxes, with the
    // outside ends of the cords into and out of the subpatcher box.
    struct Record {
        t_object *inner;
        t_symbol *name;
        t_symbol *original; // the inside box's own scripting name
        std::vector<End> ends;
    };
    std::vector<Record> ins, outs;
    auto inner_port = [&](bool inlet, t_atom_long n) -> t_object * {
        for (t_object *b : patcher_boxes(sub))
            if (holds(b, inlet ? "inlet" : "outlet") && port_number(b) == n) return b;
        return nullptr;
    };
    auto record_for = [&](std::vector<Record> &list, t_object *inner) -> Record & {
        for (Record &r : list)
            if (r.inner == inner) return r;
        list.push_back(Record{inner, symbol_unique(), jbox_get_varname(inner), {}});
        jbox_set_varname(inner, list.back().name);
        return list.back();
    };
    for (t_object *l = jpatcher_get_firstline(outer); l; l = jpatchline_get_nextline(l)) {
        if (jpatchline_get_box2(l) == box) {
            if (t_object *inner = inner_port(true, jpatchline_get_inletnum(l)))
                record_for(ins, inner).ends.push_back(End{jpatchline_get_box1(l), jpatchline_get_outletnum(l)});
        } else if (jpatchline_get_box1(l) == box) {
            if (t_object *inner = inner_port(false, jpatchline_get_outletnum(l)))
                record_for(outs, inner).ends.push_back(End{jpatchline_get_box2(l), jpatchline_get_inletnum(l)});
        }
    }
    // 2. The contents pasted into the outer patcher and selected there.
    // The subpatcher's frozen-text setting is off for the copy only and
    // then back to what it was.
    std::vector<t_object *> before = patcher_boxes(outer);
    std::vector<t_object *> inside = patcher_boxes(sub);
    if (!inside.empty()) {
        t_object *subController = static_cast<t_object *>(object_attr_getobj(sub, gensym("controller")));
        const t_atom_long frozen = object_attr_getlong(sub, gensym("save_frozen_text"));
        object_attr_setchar(sub, gensym("save_frozen_text"), 0);
        t_object *d = nullptr;
        std::vector<t_atom> a = atoms_of(inside);
        if (subController)
            jpatchercontroller_copytodictionary(subController, static_cast<t_atom_long>(a.size()), a.data(), &d);
        object_attr_setchar(sub, gensym("save_frozen_text"), static_cast<char>(frozen));
        // The copies carry the names that tie them to their records; the
        // inside boxes get their own back, so that the subpatcher saved for
        // undo is the one the user had.
        for (std::vector<Record> *list : {&ins, &outs})
            for (Record &r : *list) jbox_set_varname(r.inner, r.original ? r.original : gensym(""));
        if (d) {
            jpatchercontroller_setpatcherview(controller, patcherView);
            const t_atom_long old = jpatchercontroller_disableoffset(controller, 1);
            jpatchercontroller_pastefromdictionary(controller, d, JPC_NEW_SELECT);
            jpatchercontroller_disableoffset(controller, old);
            jpatchercontroller_setpatcherview(controller, nullptr);
            object_free(d);
        }
    }
    // The pasted boxes: those the outer patcher did not hold before.
    std::unordered_set<t_object *> old(before.begin(), before.end());
    std::vector<t_object *> pasted;
    for (t_object *b : patcher_boxes(outer))
        if (!old.count(b)) pasted.push_back(b);
    // 3. Cords through the inlet and outlet boxes rejoined directly.
    std::vector<t_object *> noted;
    for (t_object *b : pasted) {
        const bool in = holds(b, "inlet"), out = holds(b, "outlet");
        if (!in && !out) continue;
        noted.push_back(b);
        t_symbol *name = jbox_get_varname(b);
        if (!name || name == gensym("")) continue;
        const Record *rec = nullptr;
        for (const Record &r : in ? ins : outs)
            if (r.name == name) rec = &r;
        if (!rec) continue;
        std::vector<End> inner;
        for (t_object *l = jpatcher_get_firstline(outer); l; l = jpatchline_get_nextline(l)) {
            if (in && jpatchline_get_box1(l) == b)
                inner.push_back(End{jpatchline_get_box2(l), jpatchline_get_inletnum(l)});
            else if (out && jpatchline_get_box2(l) == b)
                inner.push_back(End{jpatchline_get_box1(l), jpatchline_get_outletnum(l)});
        }
        for (const End &o : rec->ends)
            for (const End &i : inner) {
                if (in) jpatchercontroller_connectobjects(controller, o.box, o.n, i.box, i.n);
                else jpatchercontroller_connectobjects(controller, i.box, i.n, o.box, o.n);
            }
    }
    // 4, 5. The rest moves to the subpatcher box's corner.
    std::unordered_set<t_object *> gone(noted.begin(), noted.end());
    std::vector<t_object *> rest;
    for (t_object *b : pasted)
        if (!gone.count(b)) rest.push_back(b);
    {
        std::vector<t_atom> a = atoms_of(rest);
        setSelectedBoxes(static_cast<t_atom_long>(a.size()), a.data());
        if (!a.empty()) {
            // Measured in this editor's view: the pasted boxes stand in
            // the outer patcher now.
            t_rect now{0, 0, 0, 0};
            jpatcher_boxspan(outer, patcherView ? patcherView : measuring_view(outer),
                             static_cast<t_atom_long>(a.size()), a.data(), &now);
            const t_rect target = patching_rect(box);
            jpatchercontroller_moveboxes(controller, static_cast<t_atom_long>(a.size()), a.data(),
                                         gensym("patching_rect"), target.x - now.x, target.y - now.y);
        }
    }
    // 6. The inlet and outlet boxes and the subpatcher box go.
    noted.push_back(box);
    std::vector<t_atom> a = atoms_of(noted);
    return jpatchercontroller_removeobjects(controller, static_cast<t_atom_long>(a.size()), a.data()) == 0;
}

} // namespace zam_editor
