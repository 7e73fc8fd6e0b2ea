// The services the patcher document takes from parts of the patcher
// library and from subsystems built later (views and windows, tree
// traversal, parameters, object defaults, windows, pvar).
// Each is weak and does the least the document needs; its owner replaces
// it by defining it.
#include "jpatcherlib/patcher/patcher_internal.h"

#include <unordered_set>
#include <vector>

#define ZAM_WEAK __attribute__((weak))

extern "C" {

// Views and windows: without a window system nothing shows.
ZAM_WEAK void jpatcher_vis(t_object *) {}

// Tree traversal: the freebang walk.
ZAM_WEAK void jpatcher_freebang(t_object *) {}

// The subpatcher of an object ("poly~"): its "subpatcher" answer.
ZAM_WEAK t_object *object_subpatcher(t_object *o, t_atom_long *index, void *arg) {
    if (!o || !index || !zam_jpatcher::answers_subpatcher(o)) return nullptr;
    return static_cast<t_object *>(object_method(o, gensym("subpatcher"), static_cast<t_ptr_int>(*index), arg));
}

// Parameters: no hub.
ZAM_WEAK t_object *parameter_get_hub_for_patcher(t_object *, t_atom_long) { return nullptr; }

// Object defaults: none.
ZAM_WEAK t_object *defaults_getinstance(void) { return nullptr; }

// Windows: the next untitled name.
ZAM_WEAK t_symbol *jwind_nextuntitled(void) {
    static t_atom_long n = 0;
    n++;
    return gensym(n == 1 ? "Untitled" : ("Untitled" + std::to_string(n)).c_str());
}

// pvar objects follow scripting names (queued for after the event).
ZAM_WEAK void pvar_connect_name(t_object *, t_symbol *) {}
ZAM_WEAK void pvar_disconnect_name(t_object *, t_symbol *) {}

// Dirty state: "dirty" to the patcher, then to each enclosing patcher up
// to the first that has a file of its own.
ZAM_WEAK void jpatcher_updatedirty(t_object *p) {
    for (t_object *q = p; q; q = jpatcher_get_parentpatcher(q)) {
        object_notify(q, gensym("dirty"), nullptr);
        t_jpatcher *x = zam_jpatcher::P(q);
        if (!x || (x->filename && x->filename != gensym(""))) break;
    }
}

// Application shell: no interface commands yet.
ZAM_WEAK t_object *jcommand_lookup(t_symbol *) { return nullptr; }

// Box arrangement: references, monikers and marks.
ZAM_WEAK t_object *jpatcher_objectformoniker(t_object *p, t_object *moniker) {
    if (!zam_jpatcher::P(p) || !moniker || object_classname(moniker) != gensym("dictionary")) return nullptr;
    t_symbol *type = nullptr;
    if (dictionary_getsym(moniker, gensym("type"), &type) != 0) return nullptr;
    if (type == gensym("jbox")) {
        t_symbol *id = nullptr;
        if (dictionary_getsym(moniker, gensym("id"), &id) != 0) return nullptr;
        t_object *box = jpatcher_getboxfromid(p, id);
        t_atom_long first = 0;
        if (box && dictionary_getlong(moniker, gensym("isfirstin"), &first) == 0 && first) return jbox_get_object(box);
        return box;
    }
    if (type == gensym("jpatchline")) {
        t_symbol *b1 = nullptr, *b2 = nullptr;
        t_atom_long o = 0, i = 0;
        if (dictionary_getsym(moniker, gensym("box1"), &b1) != 0 || dictionary_getsym(moniker, gensym("box2"), &b2) != 0)
            return nullptr;
        dictionary_getlong(moniker, gensym("outletnum"), &o);
        dictionary_getlong(moniker, gensym("inletnum"), &i);
        t_object *from = jpatcher_getboxfromid(p, b1), *to = jpatcher_getboxfromid(p, b2);
        return from && to ? jpatcher_getpatchline(p, from, o, to, i) : nullptr;
    }
    return nullptr;
}

ZAM_WEAK t_object *jpatcher_boxfromatom(t_object *p, t_atom *a) {
    if (!zam_jpatcher::P(p) || !a) return nullptr;
    if (atom_gettype(a) == A_SYM) return jpatcher_getboxfromid(p, atom_getsym(a));
    if (atom_gettype(a) != A_OBJ || !atom_getobj(a)) return nullptr;
    auto *o = static_cast<t_object *>(atom_getobj(a));
    if (object_classname(o) == gensym("dictionary")) return jpatcher_objectformoniker(p, o);
    return o;
}

ZAM_WEAK t_object *jpatcher_monikerforobject(t_object *p, t_object *o) {
    if (!zam_jpatcher::P(p) || !o) return nullptr;
    t_object *d = dictionary_new();
    if (!d) return nullptr;
    if (object_classname(o) == gensym("jpatchline")) {
        t_object *b1 = jpatchline_get_box1(o), *b2 = jpatchline_get_box2(o);
        dictionary_appendsym(d, gensym("type"), gensym("jpatchline"));
        dictionary_appendsym(d, gensym("box1"), b1 ? jbox_get_id(b1) : gensym(""));
        dictionary_appendlong(d, gensym("outletnum"), jpatchline_get_outletnum(o));
        dictionary_appendsym(d, gensym("box2"), b2 ? jbox_get_id(b2) : gensym(""));
        dictionary_appendlong(d, gensym("inletnum"), jpatchline_get_inletnum(o));
    } else {
        t_symbol *id = nullptr;
        t_linklist *boxes = jpatcher_getboxlist(p);
        if (boxes && linklist_objptr2index(boxes, o) >= 0) id = jbox_get_id(o);
        if (id) {
            dictionary_appendsym(d, gensym("type"), gensym("jbox"));
            dictionary_appendsym(d, gensym("id"), id);
        } else {
            t_object *holder = nullptr;
            for (t_atom_long k = 0; boxes && k < linklist_getsize(boxes) && !holder; k++) {
                auto *b = static_cast<t_object *>(linklist_getindex(boxes, k));
                if (jbox_get_object(b) == o) holder = b;
            }
            if (!holder) {
                object_free(d);
                return nullptr;
            }
            dictionary_appendsym(d, gensym("type"), gensym("jbox"));
            dictionary_appendsym(d, gensym("id"), jbox_get_id(holder));
            dictionary_appendlong(d, gensym("isfirstin"), 1);
        }
    }
    dictionary_readonly(d, 1);
    return d;
}

ZAM_WEAK void jpatcher_box_pushtemp(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    if (!x) return;
    x->boxtempmask = x->boxtempmask ? x->boxtempmask << 1 : 1;
    if (x->boxtemplevel < 32) x->boxtemplevel++;
    zam_jpatcher::each_box(x, [x](t_object *b) { reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~x->boxtempmask; });
}
ZAM_WEAK void jpatcher_box_poptemp(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    if (!x) return;
    zam_jpatcher::each_box(x, [x](t_object *b) { reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~x->boxtempmask; });
    x->boxtempmask >>= 1;
    if (x->boxtemplevel > 0) x->boxtemplevel--;
}
ZAM_WEAK void jpatcher_box_settemp(t_object *p, t_object *box, t_atom_long on) {
    t_jpatcher *x = zam_jpatcher::P(p);
    if (!x || !box || jbox_get_patcher(box) != p) return;
    auto *b = reinterpret_cast<t_jbox *>(box);
    if (on) b->b_tempmark |= x->boxtempmask;
    else b->b_tempmark &= ~x->boxtempmask;
}
ZAM_WEAK t_atom_long jpatcher_box_gettemp(t_object *p, t_object *box) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x && box && x->boxtempmask && (reinterpret_cast<t_jbox *>(box)->b_tempmark & x->boxtempmask) ? 1 : 0;
}

} // extern "C"

namespace {

// The cords of the patcher with one end (or both) among the boxes.
t_zam_err connected_lines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *count, t_atom **lines, bool both) {
    if (!zam_jpatcher::P(p) || !count || !lines) return -1;
    *count = 0;
    *lines = nullptr;
    std::unordered_set<t_object *> chosen;
    for (t_atom_long i = 0; argv && i < argc; i++)
        if (t_object *b = jpatcher_boxfromatom(p, argv + i)) chosen.insert(b);
    std::vector<t_object *> found;
    t_linklist *all = jpatcher_getlinelist(p);
    for (t_atom_long i = 0; all && i < linklist_getsize(all); i++) {
        auto *l = static_cast<t_object *>(linklist_getindex(all, i));
        const bool a = chosen.count(jpatchline_get_box1(l)) > 0, b = chosen.count(jpatchline_get_box2(l)) > 0;
        if (both ? (a && b) : (a || b)) found.push_back(l);
    }
    auto *out = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>((found.empty() ? 1 : found.size()) * sizeof(t_atom))));
    if (!out) return -1;
    for (size_t i = 0; i < found.size(); i++) atom_setobj(out + i, found[i]);
    *count = static_cast<t_atom_long>(found.size());
    *lines = out;
    return 0;
}

} // namespace

extern "C" {

ZAM_WEAK t_zam_err jpatcher_getsemiconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *count,
                                                  t_atom **lines) {
    return connected_lines(p, argc, argv, count, lines, false);
}
ZAM_WEAK t_zam_err jpatcher_getfullyconnectedlines(t_object *p, t_atom_long argc, t_atom *argv, t_atom_long *count,
                                                   t_atom **lines) {
    return connected_lines(p, argc, argv, count, lines, true);
}

ZAM_WEAK void jpatcher_setoffset(t_object *p, double x, double y) {
    if (t_jpatcher *j = zam_jpatcher::P(p)) {
        j->pasteoffset[0] = x;
        j->pasteoffset[1] = y;
    }
}
ZAM_WEAK void jpatcher_getoffset(t_object *p, double *x, double *y) {
    t_jpatcher *j = zam_jpatcher::P(p);
    if (x) *x = j ? j->pasteoffset[0] : 0;
    if (y) *y = j ? j->pasteoffset[1] : 0;
}

// Old text lines: nothing is evaluated until their reader comes.
ZAM_WEAK t_zam_err jpatcher_pastefrombinbuf(t_object *, void *, t_atom_long) { return 0; }

// Boxes: the rectangles of the box header; the text of its text field.
ZAM_WEAK t_zam_err jbox_get_rect_for_sym(t_object *box, t_symbol *which, t_rect *r) {
    if (!box || !r) return -1;
    auto *b = reinterpret_cast<t_jbox *>(box);
    *r = which == gensym("presentation_rect") ? b->b_presentation_rect : b->b_patching_rect;
    return 0;
}
ZAM_WEAK t_zam_err jbox_set_rect_for_sym(t_object *box, t_symbol *which, t_rect *r) {
    if (!box || !r) return -1;
    auto *b = reinterpret_cast<t_jbox *>(box);
    (which == gensym("presentation_rect") ? b->b_presentation_rect : b->b_patching_rect) = *r;
    if (b->b_patcher) jpatcher_boxnotify(b->b_patcher, box, which);
    return 0;
}
ZAM_WEAK const char *jbox_get_text(t_object *box) {
    t_object *tf = box ? reinterpret_cast<t_jbox *>(box)->b_textfield : nullptr;
    if (!tf || !zgetfn(tf, gensym("getptr"))) return nullptr;
    return static_cast<const char *>(object_method(tf, gensym("getptr")));
}

} // extern "C"
