// The services a patcher keeps running around its document: the errors
// that must show in its window's message bar (each text once, on the
// patcher whose window is nearest), the search over its boxes and
// subpatchers, the reload of abstraction boxes when the file they came
// from changes (one shared file watcher per watched file), the
// collective it was loaded from, its registry of "pvar" objects, the
// tinge of boxes selected in another view, selecting a box for editing,
// and the inspector's questions.  Main thread only.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include "zam/zam_builtins.h"
#include "zam/zam_collective.h"
#include "zam/zam_defaults.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jundo.h"
#include "zam/zam_loader_patcher.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zam_jpatcher;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

bool has_magic(t_object *o) { return o && static_cast<t_ptr_uint>(o->o_magic) == ZAM_MAGIC; }

// The patcher, p or one enclosing it, that owns the first visible view with
// a window frame; its view in *view.  Null when there is none.
t_object *window_owner(t_object *p, t_object **view) {
    // The bound of 512 is twice the nesting limit, so a tree within the limit is climbed to its
    // top, and a looping chain of parents still ends.
    for (int depth = 0; P(p) && depth < 512; depth++) {
        // Visible and framed are asked for together, so a patcher shown inside another's box is
        // passed over in favour of the one around it. The view is written only on success.
        if (t_object *v = jpatcher_getview(p, JPATCHER_VIEW_VISIBLE | JPATCHER_VIEW_FRAME)) {
            *view = v;
            return p;
        }
        p = jpatcher_get_parentpatcher(p);
    }
    return nullptr;
}

// True only when the attribute itself carries a "defaultname" attribute and that yields at least
// one atom. An attribute without one takes no part in changes of default values.
bool has_defaultname(t_object *o, t_symbol *attrname) {
    t_object *attr = static_cast<t_object *>(object_attr_get(o, attrname));
    if (!attr || !object_attr_get(attr, S("defaultname"))) return false;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    const bool named = object_attr_getvalueof(attr, S("defaultname"), &ac, &av) == 0 && ac > 0;
    // The value array belongs to this function, so it is freed also when the call failed or gave
    // no atoms.
    if (av) sysmem_freeptr(av);
    return named;
}

template <class F> void each_pvar(t_object *p, F f) {
    t_jpatcher *x = P(p);
    if (!x || !x->pvars) return;
    for (t_object *v : items_of(x->pvars)) f(v);
}

} // namespace

extern "C" {

// ---- Errors in the message bar. ----

void jpatcher_error_obtrusive_owner(t_object *p, t_object *o, const char *text, t_object *owner, void *param) {
    if (!text) text = "";
    t_object *view = nullptr;
    // The error is stored on the patcher found here, which may enclose p. Code that reads or
    // clears errors must ask that patcher, not p.
    t_object *shown = window_owner(p, &view);
    t_jpatcher *x = P(shown);
    // Without a window to show it, the error goes out through object_error and is not stored.
    if (!x || !x->obtrusive) {
        object_error(o, "%s", text);
        return;
    }
    // Compared by text alone: a second object reporting the same words is dropped, and the entry
    // keeps the first object and its owner. Once dismissed, the text can appear again.
    for (const auto &e : *x->obtrusive)
        if (e.text == text) return;
    // Stored before the notification, so that the message bar finds the entry when it asks.
    x->obtrusive->push_back({text, o, owner, param});
    // The window's message bar shows it (the frame hears the notification).
    jpatcher_patchernotify(shown, S("obtrusiveerror"));
    object_method(view, S("vis"));
}

void jpatcher_error_obtrusive(t_object *p, t_object *o, const char *text) {
    jpatcher_error_obtrusive_owner(p, o, text, nullptr, nullptr);
}

t_atom_long jpatcher_obtrusiveerror_count(t_object *p) {
    t_jpatcher *x = P(p);
    return x && x->obtrusive ? static_cast<t_atom_long>(x->obtrusive->size()) : 0;
}

// The text lies inside the stored entry, so the pointer is good only until an error is added or
// cleared. Copy it to keep it longer.
const char *jpatcher_obtrusiveerror_text(t_object *p, t_atom_long index) {
    t_jpatcher *x = P(p);
    if (!x || !x->obtrusive || index < 0 || index >= static_cast<t_atom_long>(x->obtrusive->size())) return nullptr;
    return (*x->obtrusive)[static_cast<size_t>(index)].text.c_str();
}

t_zam_err jpatcher_get_obtrusiveerror(t_object *p, t_atom_long index, t_object **object, const char **text,
                                      t_object **owner, void **param) {
    t_jpatcher *x = P(p);
    if (!x || !x->obtrusive || index < 0 || index >= static_cast<t_atom_long>(x->obtrusive->size())) return -1;
    const jpatcher_obtrusiveerror &e = (*x->obtrusive)[static_cast<size_t>(index)];
    // Owner and param are handed out only together with a request for the object. A result that
    // does not apply is left untouched rather than set to null, so callers should initialize all
    // of them.
    if (object) {
        if (has_magic(e.object)) *object = e.object;
        if (owner && has_magic(e.owner)) *owner = e.owner;
        if (param) *param = e.param;
    }
    if (text) *text = e.text.c_str();
    return 0;
}

void jpatcher_clear_obtrusiveerror(t_object *p, t_atom_long index) {
    t_jpatcher *x = P(p);
    if (!x || !x->obtrusive) return;
    if (index >= 0 && index < static_cast<t_atom_long>(x->obtrusive->size())) {
        // A copy, because the erase below destroys the entry while its owner and param are still
        // needed. The owner is told after the erase, so it finds the list already without this
        // error.
        const jpatcher_obtrusiveerror e = (*x->obtrusive)[static_cast<size_t>(index)];
        x->obtrusive->erase(x->obtrusive->begin() + index);
        if (e.owner) object_method(e.owner, S("errordismissed"), e.param);
    }
    // Sent even when the index was out of range, so the bar is brought up to date in any case.
    jpatcher_patchernotify(p, S("obtrusiveerror"));
}

// Takes the front entry each time, so owners hear of the dismissals in the order the errors came.
// An error added by an owner during this is cleared as well.
void jpatcher_clearall_obtrusiveerrors(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->obtrusive) return;
    while (!x->obtrusive->empty()) jpatcher_clear_obtrusiveerror(p, 0);
}

void *jpatcher_msg_error(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_atom_long size = 0;
    char *text = nullptr;
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0) == 0 && text)
        jpatcher_error_obtrusive_owner(p, nullptr, text, nullptr, nullptr);
    // Can be freed at once, since a stored error holds its own copy of the text.
    if (text) sysmem_freeptr(text);
    return nullptr;
}

// ---- Searching boxes. ----

namespace {

// Size of a text buffer including its terminating zero, so at most 2047 characters take part in a
// comparison.
constexpr size_t kFindText = 2048;

// What find_cb gathers in one search: the matching boxes of the searched patcher itself, and for
// each deeper patcher with a match the number of its matching boxes, in the order first met.
struct FindState {
    t_object *patcher;
    std::string text;
    t_atom_long flags;
    std::vector<t_object *> boxes;
    std::vector<std::pair<t_object *, t_atom_long>> subpatchers;
};

// The search text and each candidate pass through here with the same flags, so they are cut and
// lowercased alike before they are compared.
std::string prepared(const char *s, t_atom_long flags) {
    std::string t(s ? s : "");
    if (t.size() > kFindText - 1) t.resize(kFindText - 1);
    // Lowercased byte by byte. The cast to unsigned char is needed because tolower is undefined
    // for negative values, which bytes above 127 give where char is signed.
    if (!(flags & JPATCHER_FIND_CASESENSITIVE))
        for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

bool candidate_matches(const FindState &f, const char *candidate) {
    // An empty candidate must not count as a text to be matched.
    if (!candidate || !*candidate) return false;
    const std::string c = prepared(candidate, f.flags);
    // Without the case flag, "cyc" finds "Cycle" by the substring test, but with the exact flag
    // only "cycle" in any case does.
    if (f.flags & JPATCHER_FIND_EXACT) return c == f.text;
    return c.find(f.text) != std::string::npos;
}

// The three kinds of text are alternatives: one match is enough. With none of the three flags set,
// no box matches.
bool box_matches(const FindState &f, t_object *box) {
    if (f.flags & JPATCHER_FIND_CLASS) {
        t_object *o = jbox_get_object(box);
        if (o && candidate_matches(f, object_classname(o)->s_name)) return true;
    }
    if ((f.flags & JPATCHER_FIND_TEXT) && jbox_get_textfield(box) && candidate_matches(f, jbox_get_text(box)))
        return true;
    if (f.flags & JPATCHER_FIND_VARNAME) {
        t_symbol *name = jbox_get_varname(box);
        if (name && *name->s_name && candidate_matches(f, name->s_name)) return true;
    }
    return false;
}

short find_cb(void *data, t_object *box) {
    auto *f = static_cast<FindState *>(data);
    if (!box_matches(*f, box)) return 0;
    t_object *holder = jbox_get_patcher(box);
    // With two matches in the searched patcher, three in subpatcher A and one in B, boxes ends
    // with two entries and subpatchers with (A, 3) and (B, 1).
    if (holder == f->patcher) {
        f->boxes.push_back(box);
        return 0;
    }
    for (auto &s : f->subpatchers)
        if (s.first == holder) {
            s.second++;
            return 0;
        }
    f->subpatchers.emplace_back(holder, 1);
    return 0;
}

} // namespace

t_zam_err jpatcher_find(t_object *p, const char *text, t_atom_long flags, t_atom_long *count, t_atom **ids,
                        t_atom_long *subcount, t_atom **pairs) {
    // All four results are required. They are cleared before the search, so a failure after this
    // check leaves null arrays and zero counts.
    if (!P(p) || !text || !count || !ids || !subcount || !pairs) return -1;
    *count = 0;
    *ids = nullptr;
    *subcount = 0;
    *pairs = nullptr;
    FindState f{p, prepared(text, flags), flags, {}, {}};
    // An empty search text would be found in every candidate; it gives a successful search with no
    // results instead. The arrays made below have room for at least one atom, so on success both
    // are valid pointers for the caller to free.
    if (!f.text.empty())
        jpatcher_iterate(p, find_cb, &f, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_OBJECTS | JPATCHER_ITERATE_BOXES,
                         nullptr);
    *ids = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * std::max<size_t>(f.boxes.size(), 1))));
    *pairs = static_cast<t_atom *>(
        sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * std::max<size_t>(2 * f.subpatchers.size(), 1))));
    // If either allocation failed the other is given back, so the caller never owns half a result.
    if (!*ids || !*pairs) {
        if (*ids) sysmem_freeptr(*ids);
        if (*pairs) sysmem_freeptr(*pairs);
        *ids = *pairs = nullptr;
        return -1;
    }
    for (size_t i = 0; i < f.boxes.size(); i++) atom_setsym(*ids + i, jbox_get_id(f.boxes[i]));
    for (size_t i = 0; i < f.subpatchers.size(); i++) {
        // Each subpatcher takes two atoms, its id and then its count. The subcount returned is the
        // number of pairs: 3 stands for 6 atoms.
        atom_setsym(*pairs + 2 * i, jpatcher_getpatcherid(f.subpatchers[i].first));
        atom_setlong(*pairs + 2 * i + 1, f.subpatchers[i].second);
    }
    *count = static_cast<t_atom_long>(f.boxes.size());
    *subcount = static_cast<t_atom_long>(f.subpatchers.size());
    return 0;
}

void *jpatcher_msg_find(t_object *p, void *text, void *flags, void *count, void *ids, void *subcount, void *pairs) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(
        jpatcher_find(p, static_cast<const char *>(text), static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(flags)),
                      static_cast<t_atom_long *>(count), static_cast<t_atom **>(ids),
                      static_cast<t_atom_long *>(subcount), static_cast<t_atom **>(pairs))));
}

// ---- Refusing to close while the debugger holds an object. ----

namespace {
struct ForbidState {
    t_object *patcher;
    t_object *found;
};
short forbid_cb(void *data, t_object *box) {
    // Leaves the object in use in the state for jpatcher_forbidclose to report, and answers 1 on
    // such a hit.
    auto *f = static_cast<ForbidState *>(data);
    t_object *o = jbox_get_object(box);
    if (o && msg_stack_contains_object(o)) {
        f->found = o;
        return 1;
    }
    return 0;
}
} // namespace

t_atom_long jpatcher_forbidclose(t_object *p) {
    // With no objects on the debugger's message stack nothing can be in use, which spares the walk
    // through the whole tree.
    if (!P(p) || msg_stack_objectcount() == 0) return 0;
    ForbidState f{p, nullptr};
    jpatcher_iterate(p, forbid_cb, &f, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_OBJECTS | JPATCHER_ITERATE_BOXES,
                     nullptr);
    if (!f.found) return 0;
    // The object found goes with the error, so the message bar can lead to it. Repeated attempts
    // to close add no second entry, as the text is the same.
    jpatcher_error_obtrusive_owner(p, f.found, "patcher cannot be closed because objects are in use by debugger",
                                   nullptr, nullptr);
    return 1;
}

void *jpatcher_msg_forbidclose(t_object *p) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_forbidclose(p)));
}

// ---- Reloading when a file changes. ----

void *jpatcher_msg_pupdate(t_object *p, void *a, void *, void *, void *) {
    t_jpatcher *x = P(p);
    auto *box = static_cast<t_object *>(a);
    if (!x || !box) return nullptr;
    // The reload runs with the patcher's own folder as the default path, and the previous default
    // is put back afterwards. The restore uses only the local copy, because the reload may have
    // freed the patcher.
    const short saved = path_getdefault();
    path_setdefault(x->path, 0);
    object_method(box, S("pupdate"), box, p);
    path_setdefault(saved, 0);
    return nullptr;
}

void *jpatcher_msg_filechanged(t_object *p, void *, void *, void *, void *) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    // The box that holds the patcher does the reload. A patcher with neither a box nor an
    // associated object has nothing to reload it, so the change is ignored.
    t_object *box = x->box ? x->box : x->assoc;
    if (!box) return nullptr;
    // The reload may free this patcher: the top is found first.
    t_object *top = jpatcher_gettoppatcher(p);
    jpatcher_msg_pupdate(p, box, nullptr, nullptr, nullptr);
    // After the reload p is only compared as a pointer, never read. The top is checked again
    // before it is notified.
    if (P(top) && top != p) object_notify(top, S("pupdate"), nullptr);
    return nullptr;
}

void *jpatcher_msg_setclass(t_object *p, void *, void *, void *, void *) {
    jpatcher_setabstraction(p, 1);
    return nullptr;
}

void *jpatcher_msg_clearclass(t_object *p, void *, void *, void *, void *) {
    jpatcher_setabstraction(p, 0);
    return nullptr;
}

// Boxes whose subpatchers come from the named file reload them.
void jpatcher_classupdate(t_object *p, t_symbol *name) {
    t_jpatcher *x = P(p);
    // Patchers that came from a collective are left as they are.
    if (!x || !name || x->collective) return;
    t_symbol *s_pupdate = S("pupdate");
    each_box(x, [&](t_object *box) {
        t_object *o = jbox_get_object(box);
        if (!o || !answers_subpatcher(o)) return;
        // One object can answer with several subpatchers, so they are tried by index until the
        // index passes the end of the current list.
        for (size_t i = 0;; i++) {
            // Asked again after each reload: it may have replaced them.
            const std::vector<t_object *> subs = subpatchers_of(box);
            if (i >= subs.size()) break;
            t_jpatcher *s = P(subs[i]);
            // Either name may match, since a converted patcher is known by its source file. A
            // subpatcher with allowmod set is not replaced.
            if (!s || (s->filename != name && s->sourcefilename != name) || s->allowmod) continue;
            // An object without a "pupdate" method cannot reload any of its subpatchers, so the
            // rest are not tried.
            method m = getfn(o, s_pupdate);
            if (!m) break;
            m(o, box, subs[i]);
            // The reload replaced the object: this box is done.
            if (jbox_get_object(box) != o) break;
        }
    });
}

void *jpatcher_msg_classupdate(t_object *p, void *name, void *, void *, void *) {
    jpatcher_classupdate(p, static_cast<t_symbol *>(name));
    return nullptr;
}

// Every patcher of the application brings boxes that use the file up to
// date (a collective merge replaced it).
void jpatcher_dopupdate(t_symbol *name) {
    loader_startrecursecheck();
    if (!s_patcherid_to_patcher) return;
    // By id: a reload frees the patchers below the box it reloads.
    t_atom_long n = 0;
    t_symbol **ids = nullptr;
    hashtab_getkeys(s_patcherid_to_patcher, &n, &ids);
    for (t_atom_long i = 0; i < n; i++) {
        t_object *q = nullptr;
        // The lookup just before use leaves out patchers that an earlier reload in this loop
        // removed from the table; holding patcher pointers across the loop would not.
        if (hashtab_lookup(s_patcherid_to_patcher, ids[i], &q) == 0 && P(q)) jpatcher_classupdate(q, name);
    }
    // Only the array of keys is freed; the ids in it are symbols and live on.
    if (ids) sysmem_freeptr(ids);
}

// ---- Paths after collectives change. ----

namespace {

// Put off to the low priority queue because the reload can free patchers, and the caller is still
// walking the tree they stand in.
void defer_filechanged(t_object *p) {
    defer_low(p, as_method(+[](t_object *q, t_symbol *, short, t_atom *) {
                  object_method(q, S("filechanged"));
                  return static_cast<void *>(nullptr);
              }),
              nullptr, 0, nullptr);
}

short updatepath_cb(t_object *q, void *) {
    t_jpatcher *x = P(q);
    if (!x) return 0;
    // Only a patcher with a path above 0 and a file name is located again; the others go straight
    // on to their boxes.
    if (x->path > 0 && x->filename && *x->filename->s_name) {
        char name[2048];
        // The search can rewrite the name it is given, so it works on a copy, and the symbol is
        // made from the buffer afterwards.
        std::snprintf(name, sizeof name, "%s", x->filename->s_name);
        short found = 0;
        t_fourcc type = 0;
        if (locatefile_extended(name, &found, &type, nullptr, 0) == 0) {
            // The new identity is set at once, so the reload queued next already runs with the new
            // path.
            jpatcher_filename(q, gensym(name), found);
            defer_filechanged(q);
        }
    }
    t_symbol *s_updatepath = S("updatepath"), *s_box_updatepath = S("box_updatepath");
    // The object and its box are asked separately, and only when they have the method, so classes
    // that keep no path IDs need not know of these messages.
    each_box(x, [&](t_object *box) {
        if (t_object *o = jbox_get_object(box))
            if (zgetfn(o, s_updatepath)) object_method(o, s_updatepath);
        if (zgetfn(box, s_box_updatepath)) object_method(box, s_box_updatepath);
    });
    return 0;
}

} // namespace

void jpatcher_updatepathids(t_object *p) {
    if (P(p)) jpatcher_traverse(p, updatepath_cb, nullptr, nullptr);
}

void *jpatcher_msg_updatepathids(t_object *p, void *, void *, void *, void *) {
    jpatcher_updatepathids(p);
    return nullptr;
}

// ---- Collectives. ----

void jpatcher_setcoll(t_object *p, t_object *collective) {
    t_jpatcher *x = P(p);
    // Setting the same collective again must change nothing. Past this point the two differ, so
    // releasing the old one first cannot drop the last reference to the new one.
    if (!x || x->collective == collective) return;
    if (x->collective) xpcoll_dereference(reinterpret_cast<t_xpcoll *>(x->collective));
    // A patcher holds one reference for as long as the field is set. Setting null, as
    // jpatcher_freecoll does, gives it back.
    x->collective = collective;
    if (collective) xpcoll_reference(reinterpret_cast<t_xpcoll *>(collective));
}

void jpatcher_freecoll(t_object *p) { jpatcher_setcoll(p, nullptr); }

void *jpatcher_msg_setcoll(t_object *p, void *collective, void *, void *, void *) {
    jpatcher_setcoll(p, static_cast<t_object *>(collective));
    return nullptr;
}

void *jpatcher_msg_frontcoll(t_object *p, void *collective, void *flag, void *, void *) {
    if (!P(p)) return nullptr;
    jpatcher_setcoll(p, static_cast<t_object *>(collective));
    if (flag) {
        // Sent before "vis", so the window already has these settings when it is shown. The flags
        // come first and "exec" second.
        for (const char *text : {"flags noclose", "exec"}) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (atom_setparse(&ac, &av, text) == 0 && av) typedmess(p, S("window"), static_cast<short>(ac), av);
            // Each parse makes its own atom array, which is freed before the next round.
            if (av) sysmem_freeptr(av);
        }
    }
    object_method(p, S("vis"));
    jpatcher_setnoedit(p, 1);
    return nullptr;
}

t_zam_err jpatcher_attr_collective_set(t_object *p, t_object *, t_atom_long argc, t_atom *argv) {
    if (!P(p) || argc < 1 || !argv || atom_gettype(argv) != A_OBJ) return -1;
    jpatcher_setcoll(p, atom_obj(argv));
    return 0;
}

// ---- pvar objects. ----

void *jpatcher_msg_addpvar(t_object *p, void *pvar, void *, void *, void *) {
    t_jpatcher *x = P(p);
    if (x && x->pvars && pvar) linklist_append(x->pvars, pvar);
    return nullptr;
}

void *jpatcher_msg_deletepvar(t_object *p, void *pvar, void *, void *, void *) {
    t_jpatcher *x = P(p);
    // Takes the object out of the list without freeing it.
    if (x && x->pvars && pvar) linklist_chuckobject(x->pvars, pvar);
    return nullptr;
}

void jpatcher_connectpvars(t_object *p, t_symbol *name) {
    each_pvar(p, [name](t_object *v) { pvar_connectsym(v, name); });
}
void jpatcher_disconnectpvars(t_object *p, t_symbol *name) {
    each_pvar(p, [name](t_object *v) { pvar_disconnectsym(v, name); });
}
void jpatcher_clearpvars(t_object *p, t_symbol *name) {
    each_pvar(p, [name](t_object *v) { pvar_clearconnectsym(v, name); });
}

// ---- Selecting a box for editing. ----

void *jpatcher_msg_selectbox(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv) return nullptr;
    t_object *box = jpatcher_boxfromatom(p, argv);
    if (!box) return nullptr;
    // Only the first view starts editing. Without any view the request is kept for later instead.
    if (t_object *view = x->views ? static_cast<t_object *>(linklist_getindex(x->views, 0)) : nullptr) {
        t_atom which, region[2];
        atom_setobj(&which, box);
        atom_setlong(region, 0);
        atom_setlong(region + 1, -1);
        object_method_typed(view, S("begineditbox"), 1, &which, nullptr);
        object_method_typed(view, S("seteditboxhighlightedregion"), 2, region, nullptr);
        return nullptr;
    }
    // Once the patcher is shown; the box's id names it then (a box is
    // never given another id while it lives).
    if (!x->vismessages) x->vismessages = reinterpret_cast<t_object *>(jundo_commandgroup_new("vismessages"));
    // The group is made at the first request and kept in the patcher, so later requests add to it
    // in order.
    if (!x->vismessages) return nullptr;
    t_atom a;
    atom_setsym(&a, jbox_get_id(box));
    // The kept command has this method's own message name and one atom, the id, which
    // jpatcher_boxfromatom can resolve when it is sent again.
    jundo_commandgroup_append(reinterpret_cast<t_jundo_commandgroup *>(x->vismessages),
                              reinterpret_cast<t_object *>(jundo_command_new(nullptr, S("selectbox"), 1, &a)));
    return nullptr;
}

// ---- The inspector's questions. ----

void *jpatcher_msg_inspector_rect(t_object *, void *a, void *, void *, void *) {
    // The caller supplies room for four doubles.
    if (auto *r = static_cast<double *>(a)) {
        r[0] = 100;
        r[1] = 100;
        r[2] = 560;
        r[3] = 500;
    }
    return nullptr;
}

void *jpatcher_msg_inspector_color(t_object *, void *a, void *, void *, void *) {
    // Scales components of 0 to 255 to the range 0 to 1, so 243 becomes about 0.953; the fourth
    // value is already 1. The caller supplies room for four doubles.
    if (auto *c = static_cast<double *>(a)) {
        c[0] = 243.0 / 255.0;
        c[1] = 237.0 / 255.0;
        c[2] = 235.0 / 255.0;
        c[3] = 1.0;
    }
    return nullptr;
}

void *jpatcher_msg_inspector_title(t_object *p, void *a, void *, void *, void *) {
    auto **title = static_cast<t_symbol **>(a);
    if (!title) return nullptr;
    t_symbol *name = jpatcher_get_name(p);
    // A patcher named "synth" gives "synth inspector"; without a name only " inspector" is left.
    std::string t = std::string(name ? name->s_name : "") + " inspector";
    *title = gensym(t.c_str());
    return nullptr;
}

void *jpatcher_msg_inspector_customize(t_object *, void *inspector, void *, void *, void *) {
    if (inspector) object_attr_setlong(inspector, S("name_width"), 260);
    return nullptr;
}

void *jpatcher_msg_inspector_fontattr(t_object *, void *names, void *, void *, void *) {
    // Answers with the names of the patcher's font attributes, not their values; the caller
    // supplies room for three symbols.
    if (auto **n = static_cast<t_symbol **>(names)) {
        n[0] = S("default_fontname");
        n[1] = S("default_fontsize");
        n[2] = S("default_fontface");
    }
    return nullptr;
}

// ---- Tinges: the boxes selected in one view, shown in the others. ----

t_linklist *jpatcher_checktinge(t_object *p, t_object *view, t_atom_long viewcount, t_atom_long viewindex,
                                t_atom_long keep) {
    t_jpatcher *x = P(p);
    (void)viewcount;
    (void)viewindex;
    if (!x || !view || !x->views) return nullptr;
    // Only unlocked views in the other presentation state are told. From a patching view, an
    // unlocked view in presentation mode gets the tinge, while a second patching view or a locked
    // one does not.
    const t_atom_long presentation = object_attr_getlong(view, S("presentation"));
    std::vector<t_object *> others;
    for (t_object *v : items_of(x->views))
        if (v != view && !object_attr_getlong(v, S("locked")) && object_attr_getlong(v, S("presentation")) != presentation)
            others.push_back(v);
    if (others.empty()) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(view, S("selectedboxes"), &ac, &av);
    t_linklist *answers = nullptr;
    if (ac > 0 && av) {
        // A list is made only when the caller wants to fade the tinges later and some box is
        // selected. Null is thus a normal answer even with keep set, and jpatcher_fadetinges
        // accepts it.
        if (keep) answers = linklist_new();
        for (t_object *v : others) {
            void *answer = object_method(v, S("tinge"), reinterpret_cast<void *>(static_cast<t_ptr_int>(ac)), av,
                                         nullptr, nullptr, reinterpret_cast<void *>(static_cast<t_ptr_int>(keep)));
            if (answers) {
                // The list is flat, each view followed by its own answer: view 1, answer 1, view
                // 2, answer 2. jpatcher_fadetinges depends on this order.
                linklist_append(answers, v);
                linklist_append(answers, answer);
            }
        }
    }
    if (av) sysmem_freeptr(av);
    // The list only refers to views and answers, so disposing of it must not free them.
    if (answers) linklist_flags(answers, ZAM_ITEM_REF);
    return answers;
}

void jpatcher_fadetinges(t_linklist *list) {
    if (!list) return;
    std::vector<t_object *> items = items_of(list);
    // Hands each view the answer it gave to "tinge", stepping over the list in pairs.
    for (size_t i = 0; i + 1 < items.size(); i += 2) object_method(items[i], S("fadetinge"), items[i + 1]);
    // Disposes of the list but not of its items. The caller gives up the list with this call and
    // must not use it again.
    linklist_chuck(list);
}

// ---- Default values. ----

void jpatcher_box_updatedefaultvalue(defaults_change_data *change, t_object *box) {
    if (!change || !box || !change->classname || !change->attrname) return;
    t_object *o = jbox_get_object(box);
    // The object in the box is preferred and the box itself is the second choice; at most one of
    // them takes the change. A class name matching neither leaves the box alone.
    t_object *target = o && object_classname(o) == change->classname ? o : nullptr;
    if (!target && object_classname(box) == change->classname) target = box;
    if (target && has_defaultname(target, change->attrname)) defaults_setdefaultvalue(target, change);
}

} // extern "C"

// ---- File watcher managers and clients. ----
//
// One manager per watched file (key "path-name"), shared by every patcher
// showing that file; each patcher holds a client of it.

namespace {

// The client pointers are borrowed: each patcher owns its client, and a client takes itself out of
// the lists when freed. The manager lives as long as it has clients, and while pending is set it
// is kept even without any.
struct t_fwmanager {
    t_object ob;
    t_object *watcher;
    char started;
    std::vector<t_object *> *clients;
    std::vector<t_object *> *pending; // while a change is being reported
    t_symbol *key;
};

// Links one owner to the manager of its file. While suppress is set, a change reported to the
// client is not passed on to the owner.
struct t_fwclient {
    t_object ob;
    t_fwmanager *manager;
    t_object *owner;
    char suppress;
};

t_class *s_manager_class = nullptr;
t_class *s_client_class = nullptr;
// Finds the manager by its key. The table refers to managers without owning them; manager_free
// takes its own entry out.
t_hashtab *s_managers = nullptr;

// Path -3 and name "a.json" give "-3-a.json". Keys are symbols, so two of them can be compared by
// pointer, as follow_file does.
t_symbol *manager_key(short path, const char *name) {
    char key[768];
    std::snprintf(key, sizeof key, "%d-%s", static_cast<int>(static_cast<int16_t>(path)), name ? name : "");
    return gensym(key);
}

void manager_report(t_fwmanager *m, t_object *except) {
    // While this is set, new clients gather here instead of in clients, and client_free does not
    // free the manager. Both are needed because a reload can free clients and make new ones for
    // the same file.
    m->pending = new std::vector<t_object *>();
    // The loop runs over a copy, since the reloads it sets off change the list itself.
    const std::vector<t_object *> snapshot = *m->clients;
    for (t_object *c : snapshot) {
        // A client freed by an earlier reload has left the list.
        if (std::find(m->clients->begin(), m->clients->end(), c) == m->clients->end()) continue;
        if (c == except) continue;
        object_method(c, S("filechanged"));
    }
    // Clients made during the report join only now: they belong to patchers loaded in the course
    // of this change and need no report of it.
    for (t_object *c : *m->pending) m->clients->push_back(c);
    delete m->pending;
    m->pending = nullptr;
}

void *manager_filechanged(t_fwmanager *m, char *, t_atom_long) {
    manager_report(m, nullptr);
    // client_free leaves the manager alone during a report, so if the last client went in that
    // time the manager is freed here. Nothing may touch it after this.
    if (m->clients->empty()) object_free(m);
    return nullptr;
}

void *manager_free(t_fwmanager *m) {
    if (m->watcher) {
        // A running watcher is stopped before it is freed.
        if (m->started) filewatcher_stop(m->watcher);
        object_free(m->watcher);
    }
    m->watcher = nullptr;
    if (s_managers && m->key) {
        t_object *held = nullptr;
        // The entry goes only if it still points to this manager, so another one stored under the
        // same key stays. It is removed without freeing, as this manager is already being freed.
        if (hashtab_lookup(s_managers, m->key, &held) == 0 && held == &m->ob) hashtab_chuckkey(s_managers, m->key);
    }
    delete m->clients;
    delete m->pending;
    return nullptr;
}

// Gives the manager of the file, made on first use. A new one has no clients and its watcher is
// not running, so the caller must add a client or free it.
t_fwmanager *manager_for(short path, const char *name) {
    t_symbol *key = manager_key(path, name);
    t_object *held = nullptr;
    if (s_managers && hashtab_lookup(s_managers, key, &held) == 0 && held) return reinterpret_cast<t_fwmanager *>(held);
    auto *m = static_cast<t_fwmanager *>(object_alloc(s_manager_class));
    if (!m) return nullptr;
    m->clients = new std::vector<t_object *>();
    m->pending = nullptr;
    m->key = key;
    m->started = 0;
    // The manager is named as the watcher's owner, so changes of the file arrive in
    // manager_filechanged.
    m->watcher = filewatcher_new(&m->ob, path, name);
    if (s_managers) hashtab_storeflags(s_managers, key, &m->ob, ZAM_ITEM_REF);
    return m;
}

void *client_filechanged(t_fwclient *c) {
    if (!c->suppress && c->owner) object_method(c->owner, S("filechanged"));
    return nullptr;
}

void *client_free(t_fwclient *c) {
    t_fwmanager *m = c->manager;
    // Cleared first, so the client no longer leads to a manager that may be freed below.
    c->manager = nullptr;
    if (!m) return nullptr;
    auto drop = [c](std::vector<t_object *> *l) {
        if (l) l->erase(std::remove(l->begin(), l->end(), &c->ob), l->end());
    };
    // Dropped from both lists, since a client made during a report stands in pending and not yet
    // in clients.
    drop(m->clients);
    drop(m->pending);
    // The last client takes the manager with it. During a report the manager is still in use, and
    // manager_filechanged frees it afterwards.
    if (!m->pending && m->clients->empty()) object_free(m);
    return nullptr;
}

} // namespace

extern "C" {

void filewatchermanager_initclass(void) {
    if (s_manager_class) return;
    t_class *c = class_new("filewatchermanager", nullptr, as_method(manager_free), sizeof(t_fwmanager), nullptr, 0);
    // Registered as A_CANT, so the arguments reach the method untyped, as the caller passes them.
    class_addmethod(c, as_method(manager_filechanged), "filechanged", A_CANT, 0);
    class_register(S("nobox"), c);
    s_manager_class = c;
    s_managers = hashtab_new(0);
    // The table must not free managers, whose life hangs on their clients.
    if (s_managers) hashtab_flags(s_managers, ZAM_ITEM_REF);
}

void filewatcherclient_initclass(void) {
    if (s_client_class) return;
    t_class *c = class_new("filewatcherclient", nullptr, as_method(client_free), sizeof(t_fwclient), nullptr, 0);
    class_addmethod(c, as_method(client_filechanged), "filechanged", A_CANT, 0);
    class_register(S("nobox"), c);
    s_client_class = c;
}

t_object *filewatcherclient_new(t_object *owner, short path, const char *name) {
    // filewatcherclient_initclass must have run first; until then no client can be made. The
    // client returned belongs to the caller, who frees it with object_free and starts the watching
    // separately.
    if (!s_client_class) return nullptr;
    t_fwmanager *m = manager_for(path, name);
    if (!m) return nullptr;
    auto *c = static_cast<t_fwclient *>(object_alloc(s_client_class));
    if (!c) {
        // A manager made just now for this client would otherwise remain without anyone to free
        // it.
        if (m->clients->empty() && !m->pending) object_free(m);
        return nullptr;
    }
    c->manager = m;
    c->owner = owner;
    c->suppress = 0;
    (m->pending ? m->pending : m->clients)->push_back(&c->ob);
    return &c->ob;
}

namespace {
t_fwmanager *manager_of(t_object *client) {
    // The class is checked before the cast, so null or an object of another class gives null,
    // which the functions below treat as nothing to do.
    return client && object_classname(client) == S("filewatcherclient") ? reinterpret_cast<t_fwclient *>(client)->manager
                                                                          : nullptr;
}
} // namespace

void filewatcherclient_start(t_object *client) {
    t_fwmanager *m = manager_of(client);
    // The flag belongs to the shared manager: the first client starts the watcher, and starting
    // again through any other client changes nothing.
    if (!m || m->started || !m->watcher) return;
    filewatcher_start(m->watcher);
    m->started = 1;
}

// Stops the shared watcher, so every patcher that follows the same file stops hearing of changes
// until one of its clients starts it again.
void filewatcherclient_stop(t_object *client) {
    t_fwmanager *m = manager_of(client);
    if (!m || !m->started || !m->watcher) return;
    filewatcher_stop(m->watcher);
    m->started = 0;
}

void filewatcherclient_notifyotherclients(t_object *client) {
    t_fwmanager *m = manager_of(client);
    if (!m) return;
    auto *c = reinterpret_cast<t_fwclient *>(client);
    // The report already skips this client; the flag also silences a change that reaches it by
    // another way in the meantime. Its owner thus never reloads because of this call.
    c->suppress = 1;
    manager_report(m, client);
    c->suppress = 0;
}

void filewatcherclient_triggerfilechanged(t_object *client) {
    t_fwmanager *m = manager_of(client);
    // Acts only while the file is being watched. A forced update concerns all clients of the file,
    // not just this one.
    if (m && m->started && m->watcher) filewatcher_forceupdate(m->watcher);
}

t_symbol *filewatcherclient_key(t_object *client) {
    t_fwmanager *m = manager_of(client);
    return m ? m->key : nullptr;
}

t_atom_long filewatchermanager_clientcount(t_symbol *key) {
    t_object *held = nullptr;
    if (!s_managers || !key || hashtab_lookup(s_managers, key, &held) != 0 || !held) return 0;
    // Clients still waiting in pending are not counted until the report in progress has ended.
    return static_cast<t_atom_long>(reinterpret_cast<t_fwmanager *>(held)->clients->size());
}

} // extern "C"

void zam_jpatcher::follow_file(t_jpatcher *x, t_symbol *name, short path) {
    if (!x || !name) return;
    // The old client is kept while path and name stay the same, which spares making the watcher
    // anew. Otherwise it is freed, and its manager too if no other patcher follows that file.
    if (x->filewatcher && filewatcherclient_key(x->filewatcher) != manager_key(path, name->s_name)) {
        object_free(x->filewatcher);
        x->filewatcher = nullptr;
    }
    // Only files with a negative path are watched. When the path goes from -3 to 5, the old client
    // is freed above and none takes its place.
    if (!x->filewatcher && path < 0) x->filewatcher = filewatcherclient_new(&x->ob, path, name->s_name);
    if (x->filewatcher) filewatcherclient_start(x->filewatcher);
}

namespace {
// The tinges of a move of boxes, faded when it ends (one move at a time).
t_linklist *s_movetinges = nullptr;

} // namespace

void zam_jpatcher::housekeeping_notify(t_jpatcher *x, t_symbol *msg, t_object *sender, void *data) {
    if (!x || !msg) return;
    t_object *p = &x->ob;
    if (msg == S("defaultvaluechanged")) {
        auto *change = static_cast<defaults_change_data *>(data);
        // A change without an attribute name cannot be applied to anything.
        if (!change || !change->attrname) return;
        // A default of the patcher's own that overrides it: nothing.
        t_object *own = nullptr;
        // The sender is compared with the patcher's own defaults: a change sent by those goes
        // through, while one from elsewhere is dropped when the patcher's own hold an attribute of
        // the same name.
        if (object_obex_lookup(p, S("defaults"), &own) == 0 && own && own != sender && change->name &&
            object_attr_get(own, change->name))
            return;
        if (change->classname == object_classname(p) && has_defaultname(p, change->attrname))
            defaults_setdefaultvalue(p, change);
        // The patcher itself comes first, then the boxes directly in it. Its subpatchers are not
        // entered from here.
        each_box(x, [change](t_object *box) { jpatcher_box_updatedefaultvalue(change, box); });
        return;
    }
    // All that follows concerns tinges, which need a second view to show them and a sender that is
    // one of this patcher's views.
    if (!x->views || linklist_getsize(x->views) < 2 || !sender) return;
    const std::vector<t_object *> views = items_of(x->views);
    if (std::find(views.begin(), views.end(), sender) == views.end()) return;
    const t_atom_long count = static_cast<t_atom_long>(views.size());
    const t_atom_long index =
        static_cast<t_atom_long>(std::find(views.begin(), views.end(), sender) - views.begin());
    if (msg == S("attr_modified")) {
        auto *attr = static_cast<t_object *>(data);
        t_symbol *name = attr ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr;
        // During a drag the selection may change many times, so the other views are brought up to
        // date once, at "enddrag". Keep is 0 here, as no list is needed for fading.
        if (name == S("selectedboxes") && !x->dragging) jpatcher_checktinge(p, sender, count, index, 0);
    } else if (msg == S("startdrag")) {
        x->dragging = 1;
    } else if (msg == S("enddrag")) {
        x->dragging = 0;
        jpatcher_checktinge(p, sender, count, index, 0);
    } else if (msg == S("startmoveboxes")) {
        // A list left from a move whose end was not reported is faded before its pointer is
        // replaced; otherwise it would be lost and its tinges would stay.
        if (s_movetinges) jpatcher_fadetinges(s_movetinges);
        // Keep is 1, so the answers of the views are held until "endmoveboxes" fades them.
        s_movetinges = jpatcher_checktinge(p, sender, count, index, 1);
    } else if (msg == S("endmoveboxes")) {
        t_linklist *l = s_movetinges;
        // Cleared before the fading, so a message arriving in the course of it cannot find a list
        // that is about to be disposed of.
        s_movetinges = nullptr;
        jpatcher_fadetinges(l);
    }
}
