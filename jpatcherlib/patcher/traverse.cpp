// Walking a patcher tree: boxes (iterate), patchers before or after those
// below them (traverse), the loadbang, closebang and freebang walks, the
// edit permissions of a tree and the relations kept for older callers.
#include "zam/zam_jclue.h"
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include "zam/zam_jpatcher_tree.h"

#include <algorithm>
#include <vector>

using namespace zam_jpatcher;

namespace {

// gensym answers the same pointer for the same text, so the code below compares symbols with ==
// and looks each one up here once. notes holds the loadbang notifications in sending order, and
// jpatcher_loadbang picks them by index, so their order matters.
struct Syms {
    t_symbol *loadbang = gensym("loadbang");
    t_symbol *clean = gensym("clean");
    t_symbol *freebang = gensym("freebang");
    t_symbol *closebang = gensym("closebang");
    t_symbol *bang = gensym("bang");
    t_symbol *preset = gensym("preset");
    t_symbol *loadmess = gensym("loadmess");
    t_symbol *patcherargs = gensym("patcherargs");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *filename = gensym("filename");
    t_symbol *derefpatcher = gensym("derefpatcher");
    t_symbol *refpatcher = gensym("refpatcher");
    t_symbol *getdspchain = gensym("getdspchain");
    t_symbol *RP = gensym("#RP");
    t_symbol *empty = gensym("");
    t_symbol *notes[6] = {gensym("loadbang_start"),    gensym("loadbang_parameter"), gensym("loadbang_pattr"),
                          gensym("loadbang_internal"), gensym("loadbang_loadbang"),  gensym("loadbang_end")};
};
// Built on the first call rather than at program start, so no gensym runs before something here is
// used.
const Syms &syms() {
    static const Syms s;
    return s;
}

// The unlock word of "allowedit" (a setting; see jpatcher_setunlockword).
t_symbol *s_unlockword = nullptr;

// The patchers on the way down to the one being walked: an object whose
// "subpatcher" answer names one of them (a tree that refers to itself) is
// not descended into again.
using Path = std::vector<t_jpatcher *>;
// Only the patchers above the current one count. A patcher reached through two sibling boxes is
// not on the path the second time and is walked twice; skipping such repeats is the job of the
// hashtab in subtraverse.
bool on_path(const Path &path, t_jpatcher *x) { return std::find(path.begin(), path.end(), x) != path.end(); }

// Pushes x for as long as the scope lasts. The walks return from inside nested loops when a
// callback stops them, and the destructor pops the entry on those exits too. Copying is deleted
// because a second destructor would pop an entry that belongs to a caller.
struct Enter {
    Path &path;
    Enter(Path &p, t_jpatcher *x) : path(p) { path.push_back(x); }
    ~Enter() { path.pop_back(); }
    Enter(const Enter &) = delete;
    Enter &operator=(const Enter &) = delete;
};

// Bound of the walks up through parents (an associated object may answer
// a parent that leads round).
constexpr int kMaxDepth = 4096;

t_object *object_of(t_object *box) {
    t_object *o = jbox_get_object(box);
    return o;
}

// Depth first, each item before what lies below it. A nonzero answer from fn becomes 1 here and
// passes up through every level, so one callback ends the whole walk. 0 means the walk ran to its
// end or had nothing to walk.
t_atom_long iterate(t_jpatcher *x, t_jpatcher_iterate_fn fn, void *data, t_atom_long flags, Path &path) {
    if (!x || !x->boxes || on_path(path, x)) return 0;
    Enter in(path, x);
    for (t_object *box : items_of(x->boxes)) {
        t_object *o = object_of(box);
        t_object *item = box;
        // With JPATCHER_ITERATE_BOXES fn gets the box itself. Without it fn gets the held object;
        // a box that holds none is passed as the box, or skipped under JPATCHER_ITERATE_OBJECTS.
        // If both flags are set, the boxes flag wins.
        if (!(flags & JPATCHER_ITERATE_BOXES)) {
            if (o) item = o;
            else if (flags & JPATCHER_ITERATE_OBJECTS) continue;
        }
        if (fn(data, item)) return 1;
        // fn sees what boxes hold, not the patchers entered here: a patcher that an object merely
        // answers for has its contents walked but is not itself handed to fn.
        if ((flags & JPATCHER_ITERATE_DESCEND) && o)
            for (t_object *sub : subpatchers_of(box))
                if (iterate(P(sub), fn, data, flags, path)) return 1;
    }
    return 0;
}

// Patchers are keyed by id, not by address. One without an id is never found here and record
// stores nothing for it, so the table cannot stop it from being visited again.
bool in_table(t_hashtab *t, t_object *p) {
    t_object *v = nullptr;
    t_symbol *id = jpatcher_getpatcherid(p);
    return id && hashtab_lookup(t, id, &v) == 0;
}
void record(t_hashtab *t, t_object *p) {
    if (t_symbol *id = jpatcher_getpatcherid(p)) hashtab_storeflags(t, id, p, ZAM_ITEM_REF);
}

// Calls fn for the patchers below x, not for x itself; callers that want the root included call fn
// on it themselves. Returns 1 once fn has answered nonzero, else 0.
t_atom_long subtraverse(t_jpatcher *x, t_jpatcher_traverse_fn fn, void *data, t_hashtab *tab, t_atom_long flags,
                        Path &path) {
    if (!x || !x->boxes || on_path(path, x)) return 0;
    Enter in(path, x);
    for (t_object *box : items_of(x->boxes)) {
        if (!object_of(box)) continue;
        for (t_object *sub : subpatchers_of(box)) {
            t_jpatcher *s = P(sub);
            if (!s || on_path(path, s)) continue;
            // The skip covers the whole branch: patchers without a file that sit inside one with a
            // file are not reached either.
            if ((flags & JPATCHER_TRAVERSE_NOFILES) && s->path != 0) continue;
            if (tab) {
                // Recorded before fn runs and before the descent, so a second route to the same
                // patcher, even from within its own branch, finds it already there.
                if (in_table(tab, sub)) continue;
                record(tab, sub);
            }
            // Without JPATCHER_TRAVERSE_AFTER a patcher comes before its contents, with it after
            // them. For A holding B holding C, a walk from A gives B, C in the first case and C, B
            // in the second.
            if (!(flags & JPATCHER_TRAVERSE_AFTER) && fn(sub, data)) return 1;
            if (subtraverse(s, fn, data, tab, flags, path)) return 1;
            if ((flags & JPATCHER_TRAVERSE_AFTER) && fn(sub, data)) return 1;
        }
    }
    return 0;
}

// The class of the object a box holds, or null.
t_symbol *held_class(t_object *box) {
    t_object *o = object_of(box);
    return o ? object_classname(o) : nullptr;
}

// A box that has its own "loadbang" method takes the message, and the object it holds is then not
// asked, so one box does not fire twice.
void box_loadbang(t_object *box) {
    const Syms &y = syms();
    if (zgetfn(box, y.loadbang)) {
        object_method(box, y.loadbang);
        return;
    }
    // A subpatcher's own "loadbang" is its walk: the walk of one patcher
    // does not descend.
    t_object *o = object_of(box);
    if (o && o != box && !is_patcher(o) && zgetfn(o, y.loadbang)) object_method(o, y.loadbang);
}

// Callback for jpatcher_traverse. The data pointer is the flag itself, null to clear and anything
// else to set, and the answer 0 lets the walk go on.
short set_noedit(t_object *p, void *value) {
    if (t_jpatcher *x = P(p)) x->noedit = value ? 1 : 0;
    return 0;
}
short set_abstraction(t_object *p, void *value) {
    if (t_jpatcher *x = P(p)) x->abstraction = static_cast<char>(reinterpret_cast<t_ptr_int>(value));
    return 0;
}
// A patcher with a path of its own keeps its allowmod as it was, but the walk still goes on below
// it, so patchers without a file further down are marked as well.
short set_allowmod_nofile(t_object *p, void *) {
    if (t_jpatcher *x = P(p))
        if (x->path == 0) x->allowmod = 1;
    return 0;
}
short clear_visited(t_object *p, void *) {
    if (t_jpatcher *x = P(p)) x->visited = 0;
    return 0;
}

// Carries the wanted name into find_named and the match back out; found stays null when nothing
// matches.
struct FindName {
    t_symbol *name;
    t_object *found;
};
short find_named(void *data, t_object *o) {
    auto *f = static_cast<FindName *>(data);
    if (object_classname(o) != syms().jpatcher) return 0;
    // The name compared is the one jpatcher_getfilename gives, so a patcher without a file name
    // can match by its title.
    if (jpatcher_getfilename(o) != f->name) return 0;
    f->found = o;
    return 1;
}

void *as_word(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

} // namespace


extern "C" {

// ---- Walks. ----

t_zam_err jpatcher_iterate(t_object *p, t_jpatcher_iterate_fn fn, void *data, t_atom_long flags, t_atom_long *result) {
    // result gets 0 when p is no patcher or fn is null. The function's own return value is 0 in
    // all cases, so result is the one way to learn whether fn stopped the walk.
    Path path;
    const t_atom_long r = fn ? iterate(P(p), fn, data, flags, path) : 0;
    if (result) *result = r;
    return 0;
}

t_zam_err jpatcher_traverse(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_atom_long *result) {
    return jpatcher_traverse_flags(p, fn, data, result, 0);
}

t_zam_err jpatcher_traverse_flags(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_atom_long *result,
                                  t_atom_long flags) {
    t_atom_long r = 0;
    if (P(p) && fn) {
        // Root first: a nonzero answer for p ends the walk before any subpatcher is seen, and that
        // answer is stored unchanged. A stop further down is reported as 1.
        if (!(flags & JPATCHER_TRAVERSE_AFTER)) r = fn(p, data);
        if (r == 0) {
            Path path;
            r = subtraverse(P(p), fn, data, nullptr, flags, path);
            // Root last: it is called only if nothing below stopped the walk, and its own answer
            // does not reach result.
            if ((flags & JPATCHER_TRAVERSE_AFTER) && r == 0) fn(p, data);
        }
    }
    if (result) *result = r;
    return 0;
}

void jpatcher_traverseunique(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_hashtab *visited,
                             t_atom_long *result) {
    // result is left untouched on this early return, so a caller that reads it must set it
    // beforehand. The table belongs to the caller and can be handed to several calls to cover
    // several trees without repeats.
    if (!P(p) || !fn || !visited || in_table(visited, p)) return;
    t_atom_long r = fn(p, data);
    if (result) *result = r;
    record(visited, p);
    if (r == 0) {
        Path path;
        r = subtraverse(P(p), fn, data, visited, 0, path);
        if (result) *result = r;
    }
}

void jpatcher_traverseclear(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // jpatcher_traverse calls clear_visited on p as well, so this line and the walk agree on the
    // root.
    x->visited = 0;
    jpatcher_traverse(p, clear_visited, nullptr, nullptr);
}

t_atom_long jpatcher_subtraverse(t_object *p, t_jpatcher_traverse_fn fn, void *data, t_hashtab *visited,
                                 t_atom_long flags) {
    Path path;
    return fn ? subtraverse(P(p), fn, data, visited, flags, path) : 0;
}

t_object *jpatcher_getparentpatcher(t_object *p) { return jpatcher_get_parentpatcher(p); }
t_object *jpatcher_gettoppatcher(t_object *p) { return jpatcher_get_toppatcher(p); }

t_atom_long jpatcher_containedwithin(t_object *p, t_symbol *classname, t_atom_long parentonly) {
    // Climbs from box to box and compares the class of the box, not of the object inside it. A
    // patcher without a box is the top and ends the search with 0. With parentonly just the box of
    // p itself is tested.
    for (int depth = 0; P(p) && depth <= kMaxDepth; depth++) {
        t_object *box = P(p)->box;
        if (!box) return 0;
        if (object_classname(box) == classname) return 1;
        if (parentonly) return 0;
        p = jpatcher_get_parentpatcher(p);
    }
    return 0;
}

t_object *jpatcher_findnamedsubpatcher(t_object *p, t_symbol *filename, void *) {
    FindName f{filename, nullptr};
    // The search starts with the boxes of p, so p itself is not a candidate. The first match in
    // walk order wins, because find_named answers 1 and that stops the walk.
    jpatcher_iterate(p, find_named, &f, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_OBJECTS, nullptr);
    return f.found;
}

// ---- loadbang, closebang, freebang. ----

void jpatcher_loadbang(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    const Syms &y = syms();
    // The stamp is the tick plus one, so that 0 means never walked.
    const t_atom_long stamp = serialno() + 1;
    // A second loadbang for this patcher within the same tick does nothing. The stamp is stored
    // before any box is called, so a loadbang that leads back here in that tick returns at once.
    if (x->loadbang_stamp == stamp) return;
    x->loadbang_stamp = stamp;
    for (int i = 0; i < 3; i++) object_notify(p, y.notes[i], nullptr);
    // The three passes share one copy of the box list, so boxes added by a loadbang are not picked
    // up by a later pass. Presets fire first, then ordinary boxes, then loadbang, loadmess and
    // patcherargs objects, whose output thus reaches boxes that have had their own loadbang.
    const std::vector<t_object *> boxes = items_of(x->boxes);
    auto last_pass = [&y](t_symbol *c) { return c == y.loadbang || c == y.loadmess || c == y.patcherargs; };
    for (t_object *box : boxes)
        if (held_class(box) == y.preset) box_loadbang(box);
    object_notify(p, y.notes[3], nullptr);
    for (t_object *box : boxes) {
        t_symbol *c = held_class(box);
        // A box that holds no object has a null class, which matches none of the special ones, so
        // it is handled in this middle pass.
        if (c != y.preset && !last_pass(c)) box_loadbang(box);
    }
    object_notify(p, y.notes[4], nullptr);
    for (t_object *box : boxes)
        if (last_pass(held_class(box))) box_loadbang(box);
    object_notify(p, y.notes[5], nullptr);
}

// Has the shape of a traverse callback and answers 0 so that such a walk carries on. "clean" is
// sent second, after whatever the loadbang has set off.
short jpatcher_doloadbang(t_object *p, void *) {
    object_method(p, syms().loadbang);
    object_method(p, syms().clean);
    return 0;
}

void jpatcher_closebang(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return;
    // Covers the boxes of this one patcher; closebang objects inside subpatchers are left to a
    // call on those patchers.
    for (t_object *box : items_of(x->boxes)) {
        t_object *o = object_of(box);
        if (o && object_classname(o) == syms().closebang) object_method(o, syms().bang);
    }
}

void jpatcher_freebang(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || x->freebangdone) return;
    // Set first: a freebang output that frees this patcher again finds it done.
    x->freebangdone = 1;
    // Subpatchers go first, so objects deep in the tree send their freebang while the patchers
    // around them have not yet sent theirs. Both loops use the copy taken here, not the live list.
    const std::vector<t_object *> boxes = items_of(x->boxes);
    for (t_object *box : boxes)
        if (object_of(box))
            for (t_object *sub : subpatchers_of(box)) jpatcher_freebang(sub);
    for (t_object *box : boxes) {
        t_object *o = object_of(box);
        if (o && zgetfn(o, syms().freebang)) object_method(o, syms().freebang);
    }
}

// ---- Edit permissions. ----

t_symbol *jpatcher_getunlockword(void) {
    // "unlock" is the default until another word is set. The symbol is made on first request, not
    // at program start.
    if (!s_unlockword) s_unlockword = gensym("unlock");
    return s_unlockword;
}

void jpatcher_setunlockword(t_symbol *word) {
    // A null or empty word is ignored, so the word in force cannot be blanked.
    if (word && *word->s_name) s_unlockword = word;
}

void jpatcher_noedit(t_object *p) {
    if (P(p)) jpatcher_traverse(p, set_noedit, as_word(1), nullptr);
}

void jpatcher_allowedit(t_object *p, t_symbol *word) {
    // Symbols are compared by pointer, so the word has to match exactly, case included. A wrong
    // word changes nothing and reports nothing.
    if (!P(p) || !word || word != jpatcher_getunlockword()) return;
    jpatcher_traverse(p, set_noedit, nullptr, nullptr);
}

void jpatcher_setnoedit(t_object *p, t_atom_long flag) {
    // A zero flag does nothing: this call can lock a tree but not unlock it. Clearing noedit goes
    // through jpatcher_allowedit and its word.
    if (flag) jpatcher_noedit(p);
}

t_atom_long jpatcher_getnoedit(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return 0;
    // There are two separate reasons for being locked. An abstraction with allowmod 0 answers 1,
    // and once allowmod is 1 it answers 0, unless noedit is set, which allowmod does not override.
    return x->noedit || (x->abstraction && !x->allowmod) ? 1 : 0;
}

void jpatcher_setabstraction(t_object *p, t_atom_long value) {
    if (P(p)) jpatcher_traverse(p, set_abstraction, as_word(value), nullptr);
}

void jpatcher_allowmod(t_object *p) {
    t_object *top = p;
    // Finds the nearest patcher, p included, that has a file. If p and its parent have path 0 and
    // the grandparent has a path, the grandparent is the one unlocked. With no file anywhere
    // above, nothing changes.
    for (int depth = 0; P(top) && P(top)->path == 0 && depth <= kMaxDepth; depth++) top = jpatcher_get_parentpatcher(top);
    t_jpatcher *x = P(top);
    if (!x || x->path == 0) return;
    // Set by hand because set_allowmod_nofile passes over patchers that have a path, and top has
    // one.
    x->allowmod = 1;
    jpatcher_traverse(top, set_allowmod_nofile, nullptr, nullptr);
    if (x->converted) {
        t_symbol *heading = nullptr, *text = nullptr;
        if (jclue_getmessage(syms().jpatcher, gensym("allowmodwarning"), &heading, &text) == 0 && text)
            jpatcher_error_obtrusive_owner(top, nullptr, text->s_name, nullptr, nullptr);
    }
}

void jpatcher_applyedit(t_object *p) {
    if (t_jpatcher *x = P(p)) {
        // Unlike jpatcher_allowmod this does not climb: p itself is marked whether it has a file
        // or not, followed by the patchers without a file below it.
        x->allowmod = 1;
        jpatcher_traverse(p, set_allowmod_nofile, nullptr, nullptr);
    }
}

// ---- Messages. ----

ZAM_JPATCHER_SIG_CANT(noedit) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_noedit(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(allowedit) {
    (void)b, (void)c, (void)d;
    jpatcher_allowedit(p, static_cast<t_symbol *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(allowmod) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_allowmod(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(loadbang) {
    jpatcher_loadbang(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(closebang) {
    jpatcher_closebang(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getnextloadbang) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    if (a) *static_cast<t_object **>(a) = x ? x->nextloadbang : nullptr;
    return x ? x->nextloadbang : nullptr;
}
ZAM_JPATCHER_SIG_CANT(setnextloadbang) {
    (void)b, (void)c, (void)d;
    if (t_jpatcher *x = P(p)) x->nextloadbang = static_cast<t_object *>(a);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(iterate) {
    // The message passes untyped pointers: a is the callback, b its data, c the flags as an
    // integer held in a pointer, and d receives the result.
    jpatcher_iterate(p, reinterpret_cast<t_jpatcher_iterate_fn>(a), b,
                     static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(c)), static_cast<t_atom_long *>(d));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(traverse) {
    (void)d;
    jpatcher_traverse(p, reinterpret_cast<t_jpatcher_traverse_fn>(a), b, static_cast<t_atom_long *>(c));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(traverseunique) {
    // The table takes the third place here and the result moves to the fourth, whereas "traverse"
    // has its result third.
    jpatcher_traverseunique(p, reinterpret_cast<t_jpatcher_traverse_fn>(a), b, static_cast<t_hashtab *>(c),
                            static_cast<t_atom_long *>(d));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(traverseclear) {
    (void)a, (void)b, (void)c, (void)d;
    jpatcher_traverseclear(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getparent) {
    (void)b, (void)c, (void)d;
    if (a) *static_cast<t_object **>(a) = nullptr;
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getvnewobj) {
    (void)b, (void)c, (void)d;
    t_object *box = P(p) ? P(p)->box : nullptr;
    if (a) *static_cast<t_object **>(a) = box;
    return box;
}
ZAM_JPATCHER_SIG_CANT(getvnewobjparent) {
    (void)b, (void)c, (void)d;
    t_object *box = P(p) ? P(p)->box : nullptr;
    t_object *parent = box ? jbox_get_patcher(box) : nullptr;
    if (a) *static_cast<t_object **>(a) = parent;
    return parent;
}
ZAM_JPATCHER_SIG_CANT(getassoc) {
    (void)b, (void)c, (void)d;
    t_object *assoc = jpatcher_get_assoc(p);
    if (a) *static_cast<t_object **>(a) = assoc;
    return assoc;
}
ZAM_JPATCHER_SIG_CANT(setassoc) {
    (void)b, (void)c, (void)d;
    jpatcher_set_assoc(p, static_cast<t_object *>(a));
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getfreed) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    const t_atom_long v = x ? x->freed : 0;
    if (a) *static_cast<t_atom_long *>(a) = v;
    return as_word(v);
}
ZAM_JPATCHER_SIG_CANT(getlocked) {
    (void)b, (void)c, (void)d;
    if (a) *static_cast<t_atom_long *>(a) = 0;
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(subpatcher) {
    (void)b, (void)c, (void)d;
    // A patcher answers for itself at index 0 and null at any other index, so a caller that counts
    // up until null gets exactly one patcher.
    return reinterpret_cast<t_ptr_int>(a) == 0 && P(p) ? p : nullptr;
}
ZAM_JPATCHER_SIG_CANT(getcompiledflag) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    const t_atom_long v = x ? x->compiled : 0;
    if (a) *static_cast<t_atom_long *>(a) = v;
    return as_word(v);
}
ZAM_JPATCHER_SIG_CANT(setcompiledflag) {
    (void)b, (void)c, (void)d;
    if (t_jpatcher *x = P(p)) x->compiled = reinterpret_cast<t_ptr_int>(a) ? 1 : 0;
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getdspchain) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    auto **out = static_cast<t_object **>(a);
    if (!x) {
        if (out) *out = nullptr;
        return nullptr;
    }
    // The chain set on this patcher comes first. Failing that, the object stored under "#RP" is
    // asked, and its answer comes back through out, so a caller that passes no out gets null from
    // that branch.
    if (x->dspchain) {
        if (out) *out = x->dspchain;
        return x->dspchain;
    }
    t_object *rp = nullptr;
    if (object_obex_lookup(p, syms().RP, &rp) == 0 && rp) {
        object_method(rp, syms().getdspchain, out);
        return out ? *out : nullptr;
    }
    if (out) *out = nullptr;
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(setdspchain) {
    (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    // Each chain is told when it gains or loses this patcher, so the two messages have to stay
    // paired. Setting null just lets go of the chain held so far.
    if (x->dspchain) object_method(x->dspchain, syms().derefpatcher, p);
    x->dspchain = static_cast<t_object *>(a);
    if (x->dspchain) object_method(x->dspchain, syms().refpatcher, p);
    return nullptr;
}

// ---- The noedit attribute. ----

ZAM_JPATCHER_ATTRSIG_GET(noedit_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setlong(*argv, jpatcher_getnoedit(p));
    return 0;
}
ZAM_JPATCHER_ATTRSIG_SET(noedit_set) {
    (void)attr;
    // A value of 0 is refused with -1, so the attribute can switch noedit on but not off.
    if (!P(p) || argc < 1 || !argv || !atom_getlong(argv)) return -1;
    jpatcher_noedit(p);
    return 0;
}

} // extern "C"
