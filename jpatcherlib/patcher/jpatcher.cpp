// The patcher document: construction in its three forms and the fixed
// destruction order, the box, cord and view lists, box ids and scripting
// names, the paste logs, notifications to the views and removal.
#include "jpatcherlib/patcher/patcher_messages_internal.h"
#include "jpatcherlib/patcher/arrange_internal.h"
#include "jpatcherlib/patcher/depth_internal.h"
#include "zam/zam_console.h"
#include "zam/zam_debug.h"
#include "zam/zam_dependency.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jed.h"
#include "zam/zam_jpatcherholder.h"
#include "zam/zam_keshwind.h"
#include "zam/zam_mgraphics.h"
#include "zam/zam_objectpalette.h"
#include "zam/zam_preset.h"
#include "zam/zam_qd.h"
#include "zam/zam_tapwindow.h"
#include "jpatcherlib/patcher/patchline_internal.h"
#include "jpatcherlib/box/inletbox_internal.h"
#include "jpatcherlib/testclasses/testclasses_internal.h"
#include "jpatcherlib/editor/boxlayers/boxlayer.h"
#include "jpatcherlib/patcher/names_internal.h"
#include "core/objects/creation_internal.h"
#include "jpatcherlib/bpatcher/bpatcher_internal.h"
#include "jpatcherlib/web/web_classes_internal.h"
#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "zam/zam_loader_patcher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace zam_jpatcher;

namespace {

struct Syms {
    t_symbol *nobox = gensym("nobox");
    t_symbol *P = gensym("#P");
    t_symbol *B = gensym("#B");
    t_symbol *RP = gensym("#RP");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *obexprototype = gensym("##obexprototype##");
    t_symbol *attributedefiner = gensym("##attributedefiner##");
    t_symbol *defineattributes = gensym("defineattributes");
    t_symbol *defaults = gensym("defaults");
    t_symbol *visible = gensym("visible");
    t_symbol *locked = gensym("locked");
    t_symbol *boxnotify = gensym("boxnotify");
    t_symbol *patchernotify = gensym("patchernotify");
    t_symbol *linenotify = gensym("linenotify");
    t_symbol *free_ = gensym("free");
    t_symbol *varname_set = gensym("varname_set");
    t_symbol *varname_unset = gensym("varname_unset");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *begintransaction = gensym("begintransaction");
    t_symbol *endtransaction = gensym("endtransaction");
    t_symbol *pclose = gensym("pclose");
    t_symbol *poly = gensym("poly~");
    t_symbol *parentpatcher = gensym("parentpatcher");
    t_symbol *empty = gensym("");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

t_atom_long s_next_patcherid = 1;
t_object *s_obexprototype = nullptr;
t_atom_long s_instances = 0;

bool mainthread_or_refuse(const char *what) {
    if (systhread_ismainthread()) return true;
    error("%s: only on the main thread, refused", what);
    return false;
}

void publish_counters() {
    zamdebug_setformat(gensym("jpatcher_instances"), "l", s_instances);
}

// ---- Box notifications, deferred with the box as the owner of the call
// so that freeing the box withdraws them. ----

void *boxnotify_deferred(t_object *box, t_symbol *s, t_atom_long argc, t_atom *argv) {
    t_object *p = jbox_get_patcher(box);
    if (p) jpatcher_doboxnotify(p, s, argc, argv);
    return nullptr;
}

// Calls every view of the patcher from a copy of the view list, so that a
// view may leave the list (or free itself) from its handler; a view that an
// earlier one's handler took out of the list is not called.
template <class F> void each_view(t_jpatcher *x, F f) {
    if (!x || !x->views) return;
    for (t_object *view : items_of(x->views)) {
        if (!x->views || linklist_objptr2index(x->views, view) < 0) continue;
        f(view);
    }
}

void *patchernotify_deferred(t_object *p, t_symbol *, t_atom_long, t_atom *argv) {
    each_view(P(p), [argv](t_object *view) { object_method_typed(view, syms().patchernotify, 2, argv, nullptr); });
    return nullptr;
}

void *linenotify_deferred(t_object *, t_symbol *, t_atom_long argc, t_atom *argv) {
    t_object *p = nullptr;
    if (argc < 3 || !(p = atom_obj(argv + 2))) return nullptr;
    each_view(P(p), [argv](t_object *view) { object_method_typed(view, syms().linenotify, 2, argv, nullptr); });
    return nullptr;
}

void views_send(t_jpatcher *x, t_symbol *sel, t_atom_long argc, t_atom *argv) {
    each_view(x, [=](t_object *view) { object_method_typed(view, sel, argc, argv, nullptr); });
}

// "begintransaction" or "endtransaction" to one object, or to every view.
void notify_transaction(t_object *p, t_object *o, t_symbol *msg) {
    t_jpatcher *x = P(p);
    if (!x) return;
    if (o) {
        object_notify(o, msg, nullptr);
        return;
    }
    linklist_funall(x->views, as_method(+[](t_object *v, t_symbol *m) {
                        object_notify(v, m, nullptr);
                        return nullptr;
                    }),
                    msg);
}

// Frees one box: out of the list and the id index first, then freed (the
// box's own free function unlinks it too, which then finds nothing).
void freebox(t_jpatcher *x, t_object *box) {
    jpatcher_unlinkbox(&x->ob, box);
    object_free(box);
}

void unindex(t_jpatcher *x, t_object *box) {
    t_symbol *id = jbox_get_id(box);
    if (!id || !x->ids) return;
    auto it = x->ids->find(id);
    if (it != x->ids->end() && it->second == box) x->ids->erase(it);
}

t_object *resolvebox(t_jpatcher *x, const t_atom *a) {
    if (atom_gettype(a) == A_SYM) return jpatcher_getboxfromid(&x->ob, atom_getsym(a));
    if (atom_gettype(a) != A_OBJ) return nullptr;
    t_object *o = atom_obj(a);
    if (!o) return nullptr;
    if (x->boxes && linklist_objptr2index(x->boxes, o) >= 0) return o;
    // A moniker: a dictionary naming the box by its id.
    if (object_classname(o) == syms().dictionary) {
        t_symbol *id = nullptr;
        if (dictionary_getsym(o, gensym("boxid"), &id) == 0 || dictionary_getsym(o, gensym("id"), &id) == 0)
            return jpatcher_getboxfromid(&x->ob, id);
    }
    return nullptr;
}

// ---- The name table.  It starts small and grows with the names it holds,
// so that a small subpatcher keeps a small table while look-ups in a large
// patcher stay short. ----

// n when s ends in "[n]" with n written as "%ld" writes it (n from 1), with
// the length of what comes before the "["; else 0.
t_atom_long suffix_of(const char *s, size_t *baselen) {
    const size_t len = std::strlen(s);
    if (len < 3 || s[len - 1] != ']') return 0;
    size_t i = len - 1;
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') i--;
    const size_t digits = len - 1 - i;
    if (i == 0 || s[i - 1] != '[' || digits == 0 || digits > 18 || s[i] == '0') return 0;
    *baselen = i - 1;
    return static_cast<t_atom_long>(std::strtoll(s + i, nullptr, 10));
}

// Moves the names into a table of about twice as many slots as names once
// they outnumber the slots.  When that cannot be made, the old table stays
// and still answers.
void names_grow(t_jpatcher *x) {
    if (!x->varnames || x->varnamecount <= x->varnames->slotcount) return;
    t_hashtab *bigger = hashtab_new(2 * x->varnamecount + 1);
    if (!bigger) return;
    hashtab_flags(bigger, ZAM_ITEM_REF);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    bool moved = hashtab_getkeys(x->varnames, &n, &keys) == 0;
    for (t_atom_long i = 0; moved && i < n; i++) {
        t_object *box = nullptr;
        moved = hashtab_lookup(x->varnames, keys[i], &box) == 0 && hashtab_store_safe(bigger, keys[i], box) == 0;
    }
    if (keys) sysmem_freeptr(keys);
    if (!moved) {
        hashtab_chuck(bigger);
        return;
    }
    hashtab_chuck(x->varnames);
    x->varnames = bigger;
}

void names_store(t_jpatcher *x, t_symbol *name, t_object *box) {
    if (!x->varnames) return;
    t_object *held = nullptr;
    const bool fresh = hashtab_lookup(x->varnames, name, &held) != 0;
    if (hashtab_store_safe(x->varnames, name, box) != 0 || !fresh) return;
    x->varnamecount++;
    names_grow(x);
}

// Takes name out of the table when box holds it.  A freed base[n] may be
// the first free name of its base again.
void names_remove(t_jpatcher *x, t_symbol *name, t_object *box) {
    t_object *held = nullptr;
    if (!name || !x->varnames || hashtab_lookup(x->varnames, name, &held) != 0 || held != box) return;
    hashtab_chuckkey(x->varnames, name);
    if (x->varnamecount > 0) x->varnamecount--;
    if (!x->namehints || x->namehints->empty()) return;
    size_t baselen = 0;
    const t_atom_long n = suffix_of(name->s_name, &baselen);
    if (n < 1) return;
    auto it = x->namehints->find(std::string(name->s_name, baselen));
    if (it != x->namehints->end() && n < it->second) it->second = n;
}

// Copies the obex entries of a prototype table into the patcher (step 5
// of construction).
void apply_prototype(t_jpatcher *x, t_hashtab *table, bool oneshot) {
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(table, &n, &keys) != 0) return;
    t_hashtab *inherit = oneshot ? hashtab_new(0) : nullptr;
    if (inherit) hashtab_flags(inherit, ZAM_ITEM_REF);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *v = nullptr;
        hashtab_lookup(table, keys[i], &v);
        object_obex_storeflags(x, keys[i], v, 1);
        t_atom_long flags = 0;
        hashtab_lookupflags(table, keys[i], &v, &flags);
        if (inherit && (flags & 0x200)) hashtab_storeflags(inherit, keys[i], v, flags);
    }
    if (keys) sysmem_freeptr(keys);
    if (inherit) {
        hashtab_storeflags(inherit, syms().RP, &x->ob, 1);
        object_obex_store(x, syms().obexprototype, reinterpret_cast<t_object *>(inherit));
    } else {
        object_obex_storeflags(x, syms().obexprototype, reinterpret_cast<t_object *>(table), 1);
    }
}

void *patcher_pop_method(t_jpatcher *x, t_atom_long vis) { return jpatcher_pop(&x->ob, vis); }

void *patcher_remove_method(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv) {
    jpatcher_remove(&x->ob, s, argc, argv);
    return nullptr;
}

void *patcher_deleteobj_method(t_jpatcher *x, t_object *box) {
    jpatcher_deleteobj(&x->ob, box);
    return nullptr;
}

void *patcher_freelines_method(t_jpatcher *x, t_object *box, void *freeport, void *port) {
    jpatcher_freelinesconnectedto(&x->ob, box, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(freeport)), port);
    return nullptr;
}

void *patcher_getnamedbox_method(t_jpatcher *x, t_symbol *name) { return jpatcher_getnamedbox(&x->ob, name); }

void *patcher_linefromobjects_method(t_jpatcher *x, t_object *a, t_object *b, t_atom_long o, t_atom_long i) {
    return jpatcher_linefromobjects(&x->ob, a, b, o, i);
}

void *patcher_patchernotify_method(t_jpatcher *x, t_symbol *msg) {
    jpatcher_patchernotify(&x->ob, msg);
    return nullptr;
}

void *patcher_disconnect_method(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv) {
    jpatcher_disconnect(&x->ob, s, argc, argv);
    return nullptr;
}

void *patcher_notifypreview_method(t_jpatcher *x, t_ptr_int value) {
    jpatcher_notifypreview(&x->ob, value);
    return nullptr;
}

// A box being made is named before its object and outlets exist, so its
// parameter variables connect once the event is over. The names wait in
// the patcher's list behind one queue element; a deferred call per name
// would leave one queue entry per named box, and every later walk of the
// main queue (unsetting or purging another element) would pass them all.
void queue_pvar_connection(t_jpatcher *x, t_symbol *name) {
    if (!x->pvarqelem) {
        x->pvarqelem = qelem_new(x, as_method(+[](t_jpatcher *p) {
            if (!p->pvarpending) return static_cast<void *>(nullptr);
            // Taken out first: connecting may name boxes, which queue again.
            std::vector<t_symbol *> names;
            names.swap(*p->pvarpending);
            for (t_symbol *s : names) jpatcher_connectpvars(&p->ob, s);
            return static_cast<void *>(nullptr);
        }));
        if (!x->pvarqelem) return;
    }
    if (!x->pvarpending) x->pvarpending = new std::vector<t_symbol *>();
    x->pvarpending->push_back(name);
    qelem_set(x->pvarqelem);
}

void *patcher_gethub_method(t_jpatcher *x, t_atom_long create) { return jpatcher_gethub(&x->ob, create); }

void *patcher_notify_method(t_jpatcher *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // Default changes and the views' tinges (housekeeping.cpp).
    housekeeping_notify(x, msg, static_cast<t_object *>(sender), data);
    return nullptr;
}

} // namespace

// ---- Shared within the library. ----

t_symbol *zam_jpatcher::first_free_suffixed(t_object *p, const std::string &base, t_object *self) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    if (!x->namehints) x->namehints = new std::unordered_map<std::string, t_atom_long>();
    t_atom_long &hint = (*x->namehints)[base];
    if (hint < 1) hint = 1;
    // Every base[n] below the hint is held, so a walk from base[1] would
    // stop at self's own name if it is one of them.
    if (self) {
        t_symbol *own = jbox_get_varname(self);
        size_t baselen = 0;
        const t_atom_long n = own ? suffix_of(own->s_name, &baselen) : 0;
        if (n >= 1 && n < hint && baselen == base.size() && base.compare(0, baselen, own->s_name, baselen) == 0 &&
            jpatcher_getnamedbox(p, own) == self)
            return own;
    }
    std::string tried = base;
    for (t_atom_long n = hint;; n++) {
        tried.resize(base.size());
        tried += '[';
        tried += std::to_string(n);
        tried += ']';
        t_symbol *s = gensym(tried.c_str());
        t_object *holder = jpatcher_getnamedbox(p, s);
        if (!holder || holder == self) {
            hint = n;
            return s;
        }
    }
}

t_class *zam_jpatcher::patcher_class() { return s_jpatcher_class; }

bool zam_jpatcher::is_patcher(const void *p) {
    auto *o = static_cast<const t_object *>(p);
    return o && s_jpatcher_class && static_cast<t_ptr_uint>(o->o_magic) == ZAM_MAGIC && o->o_messlist &&
           object_class(const_cast<t_object *>(o)) == s_jpatcher_class;
}

// True when the object answers "subpatcher" with (index, argument): a box's
// own "subpatcher" message takes atoms and answers through a returned atom.
bool zam_jpatcher::answers_subpatcher(t_object *o) {
    static t_symbol *const s = gensym("subpatcher");
    // The class's message list first: most objects have no such message,
    // and it answers without looking the object's own record up.
    if (!o || !zgetfn(o, s)) return false;
    auto *m = reinterpret_cast<t_method_object *>(object_getmethod_object(o, s));
    return m && m->messlist.m_type[0] == A_CANT;
}

std::vector<t_object *> zam_jpatcher::subpatchers_of(t_object *box) {
    std::vector<t_object *> out;
    t_object *o = jbox_get_object(box);
    if (!o) o = box;
    if (!answers_subpatcher(o)) return out;
    for (t_atom_long i = 0; i < 1024; i++) {
        auto *sub = static_cast<t_object *>(object_method(o, gensym("subpatcher"), static_cast<t_ptr_int>(i), nullptr));
        if (!sub) break;
        if (is_patcher(sub)) out.push_back(sub);
    }
    return out;
}

void *zam_jpatcher::jpatcher_free(t_jpatcher *x) {
    const Syms &y = syms();
    if (x->freed == 2) return nullptr; // never constructed
    // 0. The errors of the message bar are dismissed while their owners live.
    jpatcher_clearall_obtrusiveerrors(&x->ob);
    // 1. freebang, out of the loadbang queue.
    jpatcher_freebang(&x->ob);
    loadbang_deleteobject(&x->ob);
    // 2. Marked as being freed; the associated object hears "pclose".
    x->freed = 1;
    if (x->assoc && zgetfn(x->assoc, y.pclose)) object_method(x->assoc, y.pclose, x);
    // 3. Dependants hear "free".
    jpatcher_patchernotify(&x->ob, y.free_);
    // 4. detach from the object defaults.
    if (t_object *d = defaults_getinstance()) object_detach_byptr(x, d);
    // 5. The views are let go.
    if (x->views) linklist_chuck(x->views);
    x->views = nullptr;
    x->beingfreed = 1;
    // 6. the cords.
    if (x->lines) object_free(x->lines);
    x->lines = nullptr;
    // 7. the boxes, back-most first.
    if (x->boxes) {
        while (t_object *b = static_cast<t_object *>(linklist_getindex(x->boxes, 0))) {
            linklist_chuckindex(x->boxes, 0);
            unindex(x, b);
            object_free(b);
        }
        object_free(x->boxes);
        x->boxes = nullptr;
    }
    // 8. The name tables and the parameter-variable list.
    if (x->varnames) hashtab_chuck(x->varnames);
    x->varnamecount = 0;
    delete x->namehints;
    x->namehints = nullptr;
    delete x->ids;
    x->ids = nullptr;
    if (x->pvars) linklist_chuck(x->pvars);
    x->varnames = nullptr;
    x->pvars = nullptr;
    x->beingfreed = 0;
    // 9. The controller and the redraw queue element.
    if (x->controller) object_free(x->controller);
    x->controller = nullptr;
    if (x->redrawqelem) qelem_free(x->redrawqelem);
    x->redrawqelem = nullptr;
    if (x->pvarqelem) qelem_free(x->pvarqelem);
    x->pvarqelem = nullptr;
    delete x->pvarpending;
    x->pvarpending = nullptr;
    // 10. "#P" no longer names the patcher; the legacy font.
    if (y.P->s_thing == &x->ob) y.P->s_thing = nullptr;
    delete x->font;
    x->font = nullptr;
    // 11. Out of the table of patcher ids.
    if (x->patcherid && s_patcherid_to_patcher) hashtab_chuckkey(s_patcherid_to_patcher, x->patcherid);
    // 12. Error records, the new-box and name-change logs, the file settings, the attribute state.
    if (x->vismessages) object_free(x->vismessages);
    delete x->obtrusive;
    x->obtrusive = nullptr;
    if (x->newboxlog) linklist_chuck(x->newboxlog);
    delete x->namechangelog;
    x->newboxlog = nullptr;
    x->namechangelog = nullptr;
    filesettings_free(x);
    jpatcher_freecoll(&x->ob);
    release_attr_state(x);
    // 13. One patcher fewer in the debug statistics.
    s_instances--;
    publish_counters();
    return nullptr;
}

extern "C" {

// ---- Construction. ----

void *jpatcher_new(t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    if (argc < 0 || !argv) argc = 0;
    // 1. Nothing is made that would nest patchers deeper than the limit,
    // counting the subpatchers a dictionary holds.
    t_object *given = argc > 0 && atom_gettype(argv) == A_OBJ ? atom_obj(argv) : nullptr;
    if (given && object_classname(given) != y.dictionary) given = nullptr;
    const t_atom_long depth = new_patcher_depth();
    if (!new_patcher_fits(depth + (given ? dictionary_nesting(given) : 0), given)) return nullptr;
    auto *x = static_cast<t_jpatcher *>(object_alloc(s_jpatcher_class));
    if (!x) return nullptr;
    x->constructing = 1;
    x->nestdepth = depth;
    void *registered = object_register(y.nobox, symbol_unique(), x);
    if (registered != x) {
        // Not registered: nothing of the patcher was made yet.
        if (!registered) {
            x->freed = 2;
            object_free(x);
        }
        return nullptr;
    }
    // 2. bindings.
    x->saved_P = y.P->s_thing;
    x->saved_B = y.B->s_thing;
    x->font = new jpatcher_legacyfont{y.empty, -1, 0};
    y.P->s_thing = &x->ob;
    // 3. lists and tables.
    x->boxes = linklist_new();
    x->lines = linklist_new();
    x->views = linklist_new();
    x->pvars = linklist_new();
    x->varnames = hashtab_new(0);
    x->ids = new std::unordered_map<t_symbol *, t_object *>();
    if (x->views) linklist_flags(x->views, ZAM_ITEM_REF);
    if (x->pvars) linklist_flags(x->pvars, ZAM_ITEM_REF);
    if (x->varnames) hashtab_flags(x->varnames, ZAM_ITEM_REF);
    // Pending box redraws become box notifications, once per burst.
    x->redrawqelem = qelem_new(x, as_method(+[](t_jpatcher *p) {
        each_box(p, [](t_object *box) { jbox_boxnotifyredrawifspooled(box); });
        return static_cast<void *>(nullptr);
    }));
    x->obtrusive = new std::vector<jpatcher_obtrusiveerror>();
    // 4. Default settings and the controller.
    jpatcher_initdefaults(&x->ob);
    x->controller = controller_new(&x->ob);
    // 5. the obex prototype.
    if (s_obexprototype) {
        t_object *table = s_obexprototype;
        s_obexprototype = nullptr;
        apply_prototype(x, reinterpret_cast<t_hashtab *>(table), true);
    } else if (x->saved_P && is_patcher(x->saved_P)) {
        t_object *table = nullptr;
        if (object_obex_lookup(x->saved_P, y.obexprototype, &table) == 0 && table)
            apply_prototype(x, reinterpret_cast<t_hashtab *>(table), false);
    }
    // 6. arguments.
    t_atom_long locked = 1, visible = 0;
    char presentation = 0;
    t_object *dict = nullptr;
    if (argc == 0) {
    } else if (atom_gettype(argv) == A_OBJ && object_classname(atom_obj(argv)) == y.dictionary) {
        dict = atom_obj(argv);
        jpatcher_fromdictionary(&x->ob, dict);
        dictionary_getlong(dict, y.visible, &visible);
        dictionary_getlong(dict, y.locked, &locked);
        presentation = x->openinpresentation;
        x->converted = 0;
    } else {
        double *r[4] = {&x->defrect.x, &x->defrect.y, &x->defrect.width, &x->defrect.height};
        for (long i = 0; i < 4 && i < argc; i++) *r[i] = atom_getfloat(argv + i);
        if (argc > 4) locked = atom_getlong(argv + 4);
        if (argc > 5) visible = atom_getlong(argv + 5);
        x->defrect.height += static_cast<double>(x->toolbarheight);
        x->importing = 1;
        x->converted = 1;
    }
    // 7. An attribute definer adds its attributes.
    t_object *definer = nullptr;
    if (object_obex_lookup(x, y.attributedefiner, &definer) == 0 && definer)
        object_method(definer, y.defineattributes, x, dict);
    // 8. Locked and presentation state.
    x->locked = locked ? 1 : 0;
    x->presentation = presentation;
    // 9. Shown when asked (unless the load keeps its windows closed).
    if (visible && !loader_get_keep_subpatchers_closed()) jpatcher_vis(&x->ob);
    // 10. A patcher that is not converted from the old format is complete now: the bindings go back and its loadbang
    // is queued.
    if (!x->converted) jpatcher_pop(&x->ob, 0);
    // 11. Dependant of the object defaults.
    if (t_object *d = defaults_getinstance()) object_attach_byptr(x, d);
    // 12. One patcher more in the debug statistics.
    s_instances++;
    publish_counters();
    x->constructing = 0;
    return x;
}

t_object *jpatcher_newdefault(void) {
    auto *x = static_cast<t_jpatcher *>(object_new_typed(syms().nobox, gensym("jpatcher"), 0, nullptr));
    if (!x) return nullptr;
    x->name = jwind_nextuntitled();
    x->locked = 0;
    jpatcher_vis(&x->ob);
    return &x->ob;
}

void jpatcher_setobexprototype(t_object *prototype) { s_obexprototype = prototype; }

t_object *jpatcher_pop(t_object *p, t_atom_long vis) {
    t_jpatcher *x = P(p);
    if (!x) return p;
    syms().P->s_thing = x->saved_P;
    syms().B->s_thing = x->saved_B;
    if (vis) jpatcher_vis(p);
    x->importing = 0;
    if (x->font) x->font->number = -1;
    loadbang_queueobject(p);
    g_zam_newest = p;
    return p;
}

// ---- Lists. ----

void jpatcher_linkbox(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || !box || !x->boxes) return;
    linklist_insertindex(x->boxes, box, 0);
    if (t_symbol *id = jbox_get_id(box)) (*x->ids)[id] = box;
    if (jbox_get_background(box)) x->bgcount++;
}

void jpatcher_unlinkbox(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || x->beingfreed || !x->boxes || linklist_objptr2index(x->boxes, box) < 0) return;
    linklist_chuckobject(x->boxes, box);
    unindex(x, box);
    if (jbox_get_background(box) && x->bgcount > 0) x->bgcount--;
    // A box freed without its "free" notification must not stay findable.
    names_remove(x, jbox_get_varname(box), box);
    if (x->newboxlog) linklist_chuckobject(x->newboxlog, box);
}

void jpatcher_linkline(t_object *p, t_object *line) {
    t_jpatcher *x = P(p);
    if (x && line && x->lines) linklist_insertindex(x->lines, line, 0);
}

void jpatcher_unlinkline(t_object *p, t_object *line) {
    t_jpatcher *x = P(p);
    if (!x || x->beingfreed || !x->lines || linklist_objptr2index(x->lines, line) < 0) return;
    linklist_chuckobject(x->lines, line);
}

void jpatcher_linkview(t_object *p, t_object *view) {
    t_jpatcher *x = P(p);
    if (x && view && x->views) linklist_append(x->views, view);
}

void jpatcher_unlinkview(t_object *p, t_object *view) {
    t_jpatcher *x = P(p);
    if (!x || x->beingfreed || !x->views || linklist_objptr2index(x->views, view) < 0) return;
    linklist_chuckobject(x->views, view);
}

t_linklist *jpatcher_getboxlist(t_object *p) { return P(p) ? P(p)->boxes : nullptr; }
t_linklist *jpatcher_getlinelist(t_object *p) { return P(p) ? P(p)->lines : nullptr; }
t_linklist *jpatcher_getviewlist(t_object *p) { return P(p) ? P(p)->views : nullptr; }
t_atom_long jpatcher_getboxcount(t_object *p) { return P(p) ? linklist_getsize(P(p)->boxes) : 0; }
t_atom_long jpatcher_getbgcount(t_object *p) { return P(p) ? P(p)->bgcount : 0; }

// ---- Look-ups. ----

t_object *jpatcher_getboxfromid(t_object *p, t_symbol *id) {
    t_jpatcher *x = P(p);
    if (!x || !id || !x->ids) return nullptr;
    auto it = x->ids->find(id);
    return it == x->ids->end() ? nullptr : it->second;
}

t_object *jpatcher_getboxfromid_ex(t_object *p, t_symbol *id, t_object **sub) {
    if (!sub) return nullptr;
    *sub = nullptr;
    if (!id) return nullptr;
    if (t_object *b = jpatcher_getboxfromid(p, id)) return b;
    const std::string s = id->s_name;
    // From the last character back to the second: a "." followed by a
    // number greater than 0.
    for (size_t i = s.size(); i-- > 1;) {
        if (s[i] != '.') continue;
        const std::string digits = s.substr(i + 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long n = std::strtol(digits.c_str(), nullptr, 10);
        if (n <= 0) continue;
        t_object *b = jpatcher_getboxfromid(p, gensym(s.substr(0, i).c_str()));
        if (!b) return nullptr;
        t_object *o = jbox_get_object(b);
        if (o && object_classname(o) == syms().poly) {
            t_atom_long index = n - 1;
            *sub = object_subpatcher(o, &index, nullptr);
        }
        return b;
    }
    return nullptr;
}

t_object *jpatcher_getnamedbox(t_object *p, t_symbol *name) {
    t_jpatcher *x = P(p);
    t_object *box = nullptr;
    if (!x || !name || name == syms().empty || hashtab_lookup(x->varnames, name, &box) != 0) return nullptr;
    return box;
}

t_object *jpatcher_getpatchline(t_object *p, t_object *box1, t_atom_long outlet, t_object *box2, t_atom_long inlet) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines) return nullptr;
    for (t_object *l : items_of(x->lines)) {
        if (jpatchline_get_box1(l) == box1 && jpatchline_get_outletnum(l) == outlet && jpatchline_get_box2(l) == box2 &&
            jpatchline_get_inletnum(l) == inlet)
            return l;
    }
    return nullptr;
}

t_object *jpatcher_linefromobjects(t_object *p, t_object *sender, t_object *receiver, t_atom_long outlet,
                                   t_atom_long) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines) return nullptr;
    for (t_object *l : items_of(x->lines)) {
        t_object *b1 = jpatchline_get_box1(l), *b2 = jpatchline_get_box2(l);
        if (b1 && b2 && jbox_get_object(b1) == sender && jbox_get_object(b2) == receiver &&
            jpatchline_get_outletnum(l) == outlet)
            return l;
    }
    return nullptr;
}

// ---- Ids and names. ----

t_symbol *jpatcher_newobjid(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    for (;;) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "obj-%ld", static_cast<long>(x->boxidcounter));
        x->boxidcounter++;
        t_symbol *id = gensym(buf);
        if (!jpatcher_getboxfromid(p, id)) return id;
    }
}

t_symbol *jpatcher_uniqueboxname(t_object *p, t_symbol *name) {
    if (!P(p) || !name) return name;
    if (!jpatcher_getnamedbox(p, name)) return name;
    return first_free_suffixed(p, name->s_name, nullptr);
}

void jpatcher_deleteboxname(t_object *p, t_object *box) {
    if (P(p) && box) jbox_set_varname(box, syms().empty);
}

void jpatcher_forceboxname(t_object *p, t_object *box, t_symbol *name) {
    if (!P(p) || !box || !name) return;
    t_object *other = jpatcher_getnamedbox(p, name);
    if (other && other != box) jbox_set_varname(other, syms().empty);
    jbox_set_varname(box, name);
}

t_zam_err jpatcher_beginlognewobjects(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return -1;
    if (!x->newboxlog) {
        x->newboxlog = linklist_new();
        if (x->newboxlog) linklist_flags(x->newboxlog, ZAM_ITEM_REF);
    }
    return 0;
}

void jpatcher_appendnewobject(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || !x->newboxlog || !box) return;
    void *last = nullptr;
    linklist_last(x->newboxlog, &last);
    if (last != box) linklist_append(x->newboxlog, box);
}

t_zam_err jpatcher_getnewobjects(t_object *p, t_atom_long *count, t_atom **boxes) {
    t_jpatcher *x = P(p);
    if (!x || !count || !boxes) return -1;
    *count = 0;
    *boxes = nullptr;
    const t_atom_long n = x->newboxlog ? linklist_getsize(x->newboxlog) : 0;
    if (n <= 0) return -1;
    auto *a = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
    if (!a) return -1;
    for (t_atom_long i = 0; i < n; i++) atom_setobj(a + i, linklist_getindex(x->newboxlog, i));
    *count = n;
    *boxes = a;
    return 0;
}

t_atom_long jpatcher_getnewobjectssize(t_object *p) {
    t_jpatcher *x = P(p);
    return x && x->newboxlog ? linklist_getsize(x->newboxlog) : 0;
}

void jpatcher_endlognewobjects(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->newboxlog) return;
    linklist_chuck(x->newboxlog);
    x->newboxlog = nullptr;
}

t_zam_err jpatcher_beginlognamechanges(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return -1;
    if (!x->namechangelog) x->namechangelog = new std::unordered_map<t_symbol *, t_symbol *>();
    return 0;
}

void jpatcher_appendnamechange(t_object *p, t_symbol *oldname, t_symbol *newname) {
    t_jpatcher *x = P(p);
    if (!x || !x->namechangelog || !oldname || !newname) return;
    (*x->namechangelog)[oldname] = newname;
}

t_symbol *jpatcher_getnamechange(t_object *p, t_symbol *name) {
    t_jpatcher *x = P(p);
    if (!x || !x->namechangelog || !name) return name;
    auto it = x->namechangelog->find(name);
    return it == x->namechangelog->end() ? name : it->second;
}

t_zam_err jpatcher_endlognamechanges(t_object *p) {
    t_jpatcher *x = P(p);
    if (x) {
        delete x->namechangelog;
        x->namechangelog = nullptr;
    }
    return 0;
}

// ---- Notifications. ----

void jpatcher_boxnotify(t_object *p, t_object *box, t_symbol *msg) {
    if (!P(p) || !box || !msg) return;
    t_atom a[2];
    atom_setsym(a, msg);
    atom_setobj(a + 1, box);
    defer(box, as_method(boxnotify_deferred), msg, 2, a);
}

void jpatcher_doboxnotify(t_object *p, t_symbol *, t_atom_long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 2 || !argv) return;
    const Syms &y = syms();
    t_symbol *msg = atom_getsym(argv);
    t_object *box = atom_obj(argv + 1);
    if (!box) return;
    if (msg == y.free_ && x->newboxlog) linklist_chuckobject(x->newboxlog, box);
    t_symbol *name = jbox_get_varname(box);
    const bool named = name && name != y.empty;
    if ((msg == y.varname_unset || msg == y.free_) && named) {
        object_notify(x, y.varname_unset, name);
        names_remove(x, name, box);
        jpatcher_disconnectpvars(p, name);
    } else if (msg == y.varname_set && named) {
        names_store(x, name, box);
        queue_pvar_connection(x, name);
        object_notify(x, y.varname_set, name);
    }
    views_send(x, y.boxnotify, 2, argv);
    if (x->lines) {
        if (msg == y.free_) {
            jpatcher_freeconnectedlines(p, box);
        } else if (msg == y.patching_rect) {
            if (x->bulkupdate) {
                reinterpret_cast<t_jbox *>(box)->b_tempmark |= x->boxtempmask;
            } else {
                jpatcher_updateconnectedlines(p, box);
            }
        }
    }
}

void jpatcher_patchernotify(t_object *p, t_symbol *msg) {
    if (!P(p) || !msg) return;
    t_atom a[2];
    atom_setsym(a, msg);
    atom_setobj(a + 1, p);
    defer(p, as_method(patchernotify_deferred), msg, 2, a);
}

void jpatcher_linenotify(t_object *p, t_object *line, t_symbol *msg) {
    if (!P(p) || !line || !msg) return;
    t_atom a[3];
    atom_setsym(a, msg);
    atom_setobj(a + 1, line);
    atom_setobj(a + 2, p);
    defer(line, as_method(linenotify_deferred), msg, 3, a);
}

void jpatcher_viewnotify(t_object *) {}

void jpatcher_notifybegintransaction(t_object *p, t_object *o) { notify_transaction(p, o, syms().begintransaction); }

void jpatcher_notifyendtransaction(t_object *p, t_object *o) { notify_transaction(p, o, syms().endtransaction); }

void jpatcher_notifypreview(t_object *p, t_ptr_int value) {
    t_jpatcher *x = P(p);
    if (!x) return;
    static t_symbol *const s_notifypreview = gensym("notifypreview");
    each_box(x, [value](t_object *box) {
        t_object *o = jbox_get_object(box);
        if (o && zgetfn(o, s_notifypreview)) object_method(o, s_notifypreview, value);
        for (t_object *sub : subpatchers_of(box)) jpatcher_notifypreview(sub, value);
    });
}

void jpatcher_beginbulkupdate(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    if (x->boxtemplevel < 32) x->boxtemplevel++;
    x->boxtempmask = 1u << (x->boxtemplevel - 1);
    each_box(x, [x](t_object *b) { reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~x->boxtempmask; });
    x->bulkupdate = 1;
}

void jpatcher_finishbulkupdate(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->bulkupdate) return;
    const t_uint32 mask = x->boxtempmask;
    zam_arrange::update_marked_lines(x);
    each_box(x, [mask](t_object *b) { reinterpret_cast<t_jbox *>(b)->b_tempmark &= ~mask; });
    if (x->boxtemplevel > 0) x->boxtemplevel--;
    x->boxtempmask = x->boxtemplevel > 0 ? 1u << (x->boxtemplevel - 1) : 0;
    x->bulkupdate = 0;
}

// ---- Removal. ----

t_zam_err jpatcher_deleteobj(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || !box) return -1;
    if (!mainthread_or_refuse("deleteobj")) return -1;
    if (!x->boxes || linklist_objptr2index(x->boxes, box) < 0) return -1;
    jpatcher_boxnotify(p, box, syms().free_);
    freebox(x, box);
    return 0;
}

t_zam_err jpatcher_remove(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc <= 0 || !argv || msg_debug_intraceloop()) return -1;
    if (!mainthread_or_refuse("remove")) return -1;
    for (long i = 0; i < argc; i++) {
        t_object *box = resolvebox(x, argv + i);
        if (!box) continue;
        jpatcher_boxnotify(p, box, syms().free_);
        freebox(x, box);
    }
    return 0;
}

t_zam_err jpatcher_disconnect(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines || msg_debug_intraceloop()) return -1;
    if (argc < 4 || atom_gettype(argv) != A_OBJ || atom_gettype(argv + 1) != A_LONG ||
        atom_gettype(argv + 2) != A_OBJ || atom_gettype(argv + 3) != A_LONG)
        return -1;
    t_object *l = jpatcher_getpatchline(p, atom_obj(argv), atom_getlong(argv + 1), atom_obj(argv + 2),
                                        atom_getlong(argv + 3));
    if (!l) return -1;
    linklist_chuckobject(x->lines, l);
    object_free(l);
    return 0;
}

void jpatcher_freeconnectedlines(t_object *p, t_object *box) {
    t_jpatcher *x = P(p);
    if (!x || !x->lines || !box) return;
    for (t_object *l : items_of(x->lines)) jpatcher_freeifconnected_func(l, box);
}

t_zam_err jpatcher_freelinesconnectedto(t_object *p, t_object *box, t_atom_long freeport, void *port) {
    static t_symbol *const s_inletoutlet = gensym("inletoutlet");
    t_jpatcher *x = P(p);
    if (!x || !port) return 0;
    if (x->lines) {
        std::vector<t_object *> gone;
        for (t_object *l : items_of(x->lines)) {
            t_jpatchline *line = zam_patchline::L(l);
            if (line && (line->outlet == port || line->inlet == port)) gone.push_back(l);
        }
        for (t_object *l : gone) {
            linklist_chuckobject(x->lines, l);
            object_free(l);
        }
    }
    if (!freeport) return 0;
    object_free(static_cast<t_object *>(port));
    if (!box) return 0;
    jbox_io(reinterpret_cast<t_jbox *>(box));
    if (x->lines) {
        for (t_object *l : items_of(x->lines)) {
            if (jpatchline_get_box2(l) == box) jpatchline_updateinletnum(l, 1);
            if (jpatchline_get_box1(l) == box) jpatchline_updateoutletnum(l, 1);
        }
    }
    jpatcher_boxnotify(p, box, s_inletoutlet);
    jbox_redraw(reinterpret_cast<t_jbox *>(box));
    return 0;
}

// ---- Patcher ids and the tree. ----

t_symbol *jpatcher_newpatcherid(void) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "pat-%ld", static_cast<long>(s_next_patcherid++));
    return gensym(buf);
}

t_object *jpatcher_frompatcherid(t_symbol *id) {
    t_object *p = nullptr;
    if (!id || !s_patcherid_to_patcher || hashtab_lookup(s_patcherid_to_patcher, id, &p) != 0) return nullptr;
    return p;
}

t_symbol *jpatcher_getpatcherid(t_object *p) { return P(p) ? P(p)->patcherid : nullptr; }
t_object *jpatcher_get_box(t_object *p) { return P(p) ? P(p)->box : nullptr; }
void jpatcher_set_box(t_object *p, t_object *box) {
    if (P(p)) P(p)->box = box;
}

t_object *jpatcher_get_parentpatcher(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    if (x->box) return jbox_get_patcher(x->box);
    if (x->assoc && zgetfn(x->assoc, syms().parentpatcher)) {
        t_object *parent = nullptr;
        object_method(x->assoc, syms().parentpatcher, &parent);
        return is_patcher(parent) ? parent : nullptr;
    }
    return nullptr;
}

t_object *jpatcher_get_toppatcher(t_object *p) {
    if (!P(p)) return nullptr;
    // A cycle cannot come from boxes, but a depth bound keeps a broken
    // association from looping.
    for (int depth = 0; depth < 4096; depth++) {
        t_object *up = jpatcher_get_parentpatcher(p);
        if (!up) return p;
        p = up;
    }
    return p;
}

t_object *jpatcher_get_controller(t_object *p) { return P(p) ? P(p)->controller : nullptr; }
char jpatcher_get_locked(t_object *p) { return P(p) ? P(p)->locked : 0; }
void jpatcher_get_defrect(t_object *p, t_rect *r) {
    if (P(p) && r) *r = P(p)->defrect;
}
char jpatcher_get_importing(t_object *p) { return P(p) ? P(p)->importing : 0; }
char jpatcher_get_converted(t_object *p) { return P(p) ? P(p)->converted : 0; }
t_object *jpatcher_get_assoc(t_object *p) { return P(p) ? P(p)->assoc : nullptr; }
void jpatcher_set_assoc(t_object *p, t_object *assoc) {
    if (P(p)) P(p)->assoc = assoc;
}

t_object *jpatcher_gethub(t_object *p, t_atom_long create) {
    return P(p) ? parameter_get_hub_for_patcher(p, create) : nullptr;
}

t_atom_long jpatcher_instancecount(void) { return s_instances; }

// ---- The disabled-outlets byte and the message bar. ----

char jpatcher_get_outletsdisabled(t_object *p) { return P(p) ? P(p)->outletsdisabled : 0; }
void jpatcher_set_outletsdisabled(t_object *p, char on) {
    if (P(p)) P(p)->outletsdisabled = on ? 1 : 0;
}

} // extern "C"

// ---- Class set-up. ----

namespace {

t_object *services_toppatcher(t_object *p) { return jpatcher_get_toppatcher(p); }
char services_getdisabled(t_object *p) { return jpatcher_get_outletsdisabled(p); }
void services_setdisabled(t_object *p, char on) { jpatcher_set_outletsdisabled(p, on); }
void services_error(t_object *p, t_object *o, const char *text, t_object *owner, void *param) {
    jpatcher_error_obtrusive_owner(p, o, text, owner, param);
}
const t_zam_patcherservices s_services = {services_toppatcher, services_getdisabled, services_setdisabled,
                                          services_error};


} // namespace

// The document's messages, registered by the class set-up.
void zam_jpatcher::add_document_methods(t_class *c) {
    class_addmethod(c, as_method(patcher_pop_method), "pop", A_DEFLONG, 0);
    class_addmethod(c, as_method(patcher_remove_method), "remove", A_GIMME, 0);
    class_addmethod(c, as_method(patcher_deleteobj_method), "deleteobj", A_CANT, 0);
    class_addmethod(c, as_method(patcher_getnamedbox_method), "getnamedbox", A_CANT, 0);
    class_addmethod(c, as_method(patcher_freelines_method), "freelinesconnectedto", A_CANT, 0);
    class_addmethod(c, as_method(patcher_linefromobjects_method), "linefromobjects", A_CANT, 0);
    class_addmethod(c, as_method(patcher_patchernotify_method), "patchernotify", A_CANT, 0);
    class_addmethod(c, as_method(patcher_disconnect_method), "disconnect", A_GIMME, 0);
    class_addmethod(c, as_method(patcher_gethub_method), "gethub", A_CANT, 0);
    class_addmethod(c, as_method(patcher_notifypreview_method), "notifypreview", A_CANT, 0);
    class_addmethod(c, as_method(patcher_notify_method), "notify", A_CANT, 0);
}

// Files named "*.json" are typed as JSON text, through the "zam" object's
// file formats (nothing without that object).
extern "C" void jpatcher_registerfileformats(void) {
    t_object *zam = gensym("zam")->s_thing;
    if (!zam) return;
    t_atom a[2];
    atom_setsym(a, gensym(".json"));
    atom_setsym(a + 1, gensym("JSON"));
    object_method_typed(zam, gensym("fileformat"), 2, a, nullptr);
}

// The library's classes in their fixed order, once.
extern "C" void jpatcher_api_init(void) {
    if (s_jpatcher_class) return;
    // The script drawing adapter.
    mgraphics_initclass();
    jpatcher_initclass();
    if (!s_jpatcher_class) return;
    outlet_setpatcherservices(&s_services);
    install_kernel_hooks();
    jpatchline_initclass();
    jpatchercontroller_initclass();
    jundo_initclass();
    jnewobj_initclass();
    jcomment_initclass();
    textfield_initclass();
    jinlet_initclass();
    clipboard_initclass();
    // The pen-and-port drawing state of old plug-ins.
    qd_initclass();
    wiretap_initclass();
    jbogus_initclass();
    // The cached drawing layers of box components.
    zam_editor::boxlayer_initclass();
    // The clue window's tables and preferences.
    jclue_initclass();
    dependencylist_init();
    jpatcher_registerfileformats();
    // Top-level windows.
    jwind_initclass();
    // The window class of devices shown inside a host application.
    keshwind_initclass();
    // The floating windows of the palettes.
    jpatcherholder_initclass();
    // Table-view models, their columns and row stores.
    jdataview_initclass();
    // The inspector box and its rows.
    jinspector_initclass();
    // The views of patchers.
    patcherview_initclass();
    // The embedded-patcher box and the holder of its inner views.
    zam_bpatcher::initclass();
    // The preset box, its slots and the old format's slot collector.
    jpreset_initclass();
    // The console window, its table box and rows.
    jzamwindow_initclass();
    // The web-view box.
    jweb_initclass();
    // The documentation window, its styles and the related-pages index.
    docwindow_initclass();
    // The Watchpoints window, its table box, rows and preference.
    tapcontroller_initclass();
    // The text editor window.
    jed_initclass();
    // The object palette's preference (the palette itself is made when a
    // view first opens it).
    objectpalette_definepreferences();
    // The menu bars defined by scripts.
    c_menubar();
    // The boxes that exercise the drawing interface and the tables.
    zam_testclasses::jgraphics_tester_initclass();
    zam_testclasses::jdatatest_initclass();
    zam_testclasses::fcb_initclass();
}
