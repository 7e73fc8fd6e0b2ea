// The box header: what every box does for its patcher (see
// include/zam/zam_jbox.h).
#include "zam/zam.h"
#include "zam/zam_jpatcher.h"

#include "jpatcherlib/box/box_internal.h"

#include <string>

namespace {

struct Syms {
    t_symbol *P = gensym("#P");
    t_symbol *id = gensym("id");
    t_symbol *varname = gensym("varname");
    t_symbol *orderfront = gensym("orderfront");
    t_symbol *orderbefore = gensym("orderbefore");
    t_symbol *background = gensym("background");
    t_symbol *varname_set = gensym("varname_set");
    t_symbol *varname_unset = gensym("varname_unset");
    t_symbol *empty = gensym("");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

t_jbox *B(t_object *b) { return reinterpret_cast<t_jbox *>(b); }

} // namespace

extern "C" {

t_zam_err jbox_new(t_jbox *b, t_atom_long, t_object *d) {
    const Syms &y = syms();
    if (!b) return -1;
    t_object *p = nullptr;
    if (d) dictionary_getobject(d, y.P, &p);
    if (!p) p = y.P->s_thing;
    if (!p || !jpatcher_getboxlist(p)) return -1;
    // Freeing a box withdraws the deferred notifications that name it.
    if (t_class *c = object_class(b)) c->c_flags |= CLASS_FLAG_PURGE;
    b->b_patcher = p;
    b->b_varname = y.empty;
    b->b_prototypename = y.empty;
    b->b_firstin = &b->b_ob;
    b->b_patching_rect = {0, 0, 100, 22};
    b->b_presentation_rect = b->b_patching_rect;
    zam_box::dictionary_restore(b, d);
    t_atom_long bg = 0;
    if (d && dictionary_getlong(d, y.background, &bg) == 0) b->b_background = bg ? 1 : 0;
    t_symbol *id = nullptr;
    if (d && dictionary_getsym(d, y.id, &id) == 0 && id && id != y.empty && !jpatcher_getboxfromid(p, id)) {
        b->b_id = id;
    } else {
        b->b_id = jpatcher_newobjid(p);
        if (id && id != y.empty) jpatcher_appendnamechange(p, id, b->b_id);
    }
    jpatcher_linkbox(p, &b->b_ob);
    t_symbol *name = nullptr;
    if (d && dictionary_getsym(d, y.varname, &name) == 0 && name && name != y.empty)
        jbox_set_varname(&b->b_ob, name);
    t_linklist *list = jpatcher_getboxlist(p);
    t_symbol *before = nullptr;
    t_atom_long front = 0;
    if (d && dictionary_getsym(d, y.orderbefore, &before) == 0 && before) {
        if (t_object *other = jpatcher_getboxfromid(p, before))
            if (other != &b->b_ob) linklist_movebeforeobjptr(list, b, other);
    } else if (d && dictionary_getlong(d, y.orderfront, &front) == 0 && front) {
        linklist_chuckobject(list, b);
        linklist_append(list, b);
    }
    jpatcher_appendnewobject(p, &b->b_ob);
    return 0;
}

void jbox_free(t_jbox *b) {
    if (!b) return;
    zam_box::dictionary_forget(b);
    if (b->b_patcher) jpatcher_unlinkbox(b->b_patcher, &b->b_ob);
    if (b->b_hint) sysmem_freeptr(b->b_hint);
    if (b->b_annotation) sysmem_freeptr(b->b_annotation);
    if (b->b_textfield) object_free(b->b_textfield);
    b->b_hint = b->b_annotation = nullptr;
    b->b_textfield = nullptr;
}

t_object *jbox_get_patcher(t_object *b) { return b ? B(b)->b_patcher : nullptr; }
t_symbol *jbox_get_id(t_object *b) { return b ? B(b)->b_id : nullptr; }
t_object *jbox_get_object(t_object *b) { return b ? B(b)->b_firstin : nullptr; }
void jbox_set_object(t_object *b, t_object *o) {
    if (b) B(b)->b_firstin = o;
}
t_symbol *jbox_get_varname(t_object *b) { return b ? B(b)->b_varname : nullptr; }
char jbox_get_background(t_object *b) { return b ? B(b)->b_background : 0; }

void jbox_set_varname(t_object *b, t_symbol *name) {
    const Syms &y = syms();
    if (!b) return;
    if (!name) name = y.empty;
    t_jbox *x = B(b);
    t_object *p = x->b_patcher;
    if (name == x->b_varname) return;
    if (p && x->b_varname != y.empty) jpatcher_boxnotify(p, b, y.varname_unset);
    t_symbol *use = name;
    if (p && name != y.empty) {
        t_object *other = jpatcher_getnamedbox(p, name);
        if (other && other != b) {
            use = jpatcher_uniqueboxname(p, name);
            jpatcher_appendnamechange(p, name, use);
        }
    }
    x->b_varname = use;
    if (p && use != y.empty) jpatcher_boxnotify(p, b, y.varname_set);
}

} // extern "C"
