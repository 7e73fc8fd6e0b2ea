// Whether a patcher holds unsaved changes (computed from the undo history
// of its controller and of its embedded subpatchers), its file identity
// ("filename", with the file watcher of an open patcher), and the list of
// files it depends on, edited through the controller so that each change
// is one undo step.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include "zam/zam_dependency.h"
#include "zam/zam_filetype.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_search.h"
#include "zam/zam_sched.h"

#include <cstring>
#include <string>
#include <vector>

using namespace zam_jpatcher;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The code is widened to pointer size before the cast, so -1 keeps its sign when a message hands
// it back as a void pointer.
void *as_result(t_zam_err e) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(e)); }

// Gives an empty vector for a missing patcher or a list not made yet, so callers need only a range
// check. The pointers are borrowed: the list owns the entries, and removing one or clearing the
// list ends their life.
std::vector<jpatcher_dependencyentry *> entries_of(t_jpatcher *x) {
    std::vector<jpatcher_dependencyentry *> out;
    if (!x || !x->dependencies) return out;
    for (t_object *o : items_of(x->dependencies)) out.push_back(reinterpret_cast<jpatcher_dependencyentry *>(o));
    return out;
}

// A path of 0 marks a patcher embedded in its parent's file. Both the walk down to subpatchers and
// the climb of jpatcher_updatedirty stop by this test.
bool has_file(t_jpatcher *x) { return x->path != 0; }

// The patcher and its embedded subpatchers without a file of their own,
// the patcher first; each patcher once.
template <class F> bool any_embedded(t_object *p, std::vector<t_object *> &seen, F f) {
    t_jpatcher *x = P(p);
    if (!x) return false;
    // A patcher reached a second time counts as no match, which also ends the recursion should the
    // boxes lead back to a patcher already on the way down.
    for (t_object *s : seen)
        if (s == p) return false;
    // Entered before the boxes are walked, so that a patcher found again below itself is already
    // known.
    seen.push_back(p);
    if (f(x)) return true;
    for (t_object *b : items_of(x->boxes))
        for (t_object *sub : subpatchers_of(b)) {
            t_jpatcher *y = P(sub);
            // A subpatcher with its own file is skipped together with all below it: its changes
            // belong to that file, not to the one holding the box. The first true answer ends the
            // whole walk.
            if (y && sub != p && !has_file(y) && any_embedded(sub, seen, f)) return true;
        }
    return false;
}

void refresh_dependencies_window(t_object *p) { jpatcher_updatedependencies(p); }

} // namespace

namespace zam_jpatcher {

// Stores the current top serial number of each controller as the clean one. With 12 stored,
// jpatcher_getdirty sees a top of 13 as a change, and a top that is 12 again as clean.
void mark_clean(t_jpatcher *x) {
    if (!x) return;
    std::vector<t_object *> seen;
    any_embedded(&x->ob, seen, [](t_jpatcher *y) {
        y->cleanserial = jpatchercontroller_topserialnumber(y->controller);
        // Answering false keeps the walk going, so each embedded subpatcher is marked and not just
        // the first.
        return false;
    });
}

} // namespace zam_jpatcher

extern "C" {

// ---- Dirty state. ----

t_atom_long jpatcher_getdirty(t_object *p) {
    t_jpatcher *x = P(p);
    // Only the patcher asked is tested here. One that cannot be saved, or that came from a
    // collective, reads clean whatever its undo history or its subpatchers hold.
    if (!x || !x->cansave || x->collective) return 0;
    std::vector<t_object *> seen;
    return any_embedded(p, seen, [](t_jpatcher *y) {
               return y->controller && jpatchercontroller_topserialnumber(y->controller) != y->cleanserial;
           })
               ? 1
               : 0;
}

void jpatcher_setdirty(t_object *) {}

void jpatcher_dirty(t_object *p) { object_attr_setlong(p, S("dirty"), 1); }

void jpatcher_clean(t_object *p) { object_attr_setlong(p, S("dirty"), 0); }

// A change in an embedded subpatcher alters the dirty state of every patcher up to the one whose
// file holds it. With C embedded in B and B embedded in A, which has a file, listeners of C, B and
// A are told, and the climb ends at A even when A sits in a box of another patcher.
void jpatcher_updatedirty(t_object *p) {
    static t_symbol *const s_dirty = gensym("dirty");
    std::vector<t_object *> seen;
    for (t_object *q = p; q; q = jpatcher_get_parentpatcher(q)) {
        // Ends the climb if the chain of parents ever comes back to a patcher already told.
        for (t_object *s : seen)
            if (s == q) return;
        seen.push_back(q);
        object_notify(q, s_dirty, nullptr);
        t_jpatcher *x = P(q);
        // Tested after the notification, so the patcher that owns the file is told too.
        if (!x || has_file(x)) break;
    }
}

ZAM_JPATCHER_ATTRSIG_GET(dirty_get) {
    (void)attr;
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setlong(*argv, jpatcher_getdirty(p));
    return 0;
}

// Any value is accepted and ignored, because the attribute is computed from the undo history each
// time it is read.
ZAM_JPATCHER_ATTRSIG_SET(dirty_set) {
    (void)p, (void)attr, (void)argc, (void)argv;
    return 0;
}

// ---- File identity. ----

void jpatcher_filename(t_object *p, t_symbol *name, short path) {
    t_jpatcher *x = P(p);
    if (!x || !name) return;
    std::string file = name->s_name;
    std::vector<char> buf(file.begin(), file.end());
    // The suffix is stripped in place, so the symbol's text, which is shared, is copied into a
    // writable buffer with its own terminating zero.
    buf.push_back(0);
    const t_fourcc json = ZAM_FOURCC('J', 'S', 'O', 'N');
    fileformat_stripsuffix(buf.data(), &json, 1);
    x->path = path;
    // A converted patcher keeps the name of the file it was read from in sourcefilename and leaves
    // filename as it was. jpatcher_classupdate compares both fields, so such a patcher is still
    // found by its source file.
    if (x->converted) {
        static const t_fourcc patchers[] = {ZAM_FOURCC('J', 'S', 'O', 'N'), ZAM_FOURCC('z', 'a', 'm', 'b'),
                                            ZAM_FOURCC('T', 'E', 'X', 'T')};
        fileformat_stripsuffix(buf.data(), patchers, 3);
        x->name = gensym(buf.data());
        x->sourcefilename = name;
    } else {
        x->name = gensym(buf.data());
        x->filename = name;
    }
    // The shared watcher of the file follows it.
    follow_file(x, name, path);
    // Sent last, when name, path and watcher all agree, so that a listener reading them back gets
    // the new values.
    jpatcher_patchernotify(p, S("filepath"));
    jpatcher_patchernotify(p, S("title"));
}

// ---- Dependencies. ----

t_atom_long jpatcher_getnumdependencies(t_object *p) {
    t_jpatcher *x = P(p);
    return x && x->dependencies ? linklist_getsize(x->dependencies) : 0;
}

// Both results are cleared first, so a bad index leaves a null name and type 0 along with the
// error.
t_zam_err jpatcher_getdependencyat(t_object *p, t_atom_long index, t_symbol **name, t_fourcc *type) {
    if (name) *name = nullptr;
    if (type) *type = 0;
    const std::vector<jpatcher_dependencyentry *> e = entries_of(P(p));
    if (index < 0 || index >= static_cast<t_atom_long>(e.size())) return -1;
    if (name) *name = e[static_cast<size_t>(index)]->name;
    if (type) *type = e[static_cast<size_t>(index)]->type;
    return 0;
}

// Writes into the stored entry itself, so its index and the length of the list stay the same.
t_zam_err jpatcher_setdependencyat(t_object *p, t_atom_long index, t_symbol *name, t_fourcc type) {
    const std::vector<jpatcher_dependencyentry *> e = entries_of(P(p));
    if (index < 0 || index >= static_cast<t_atom_long>(e.size())) return -1;
    e[static_cast<size_t>(index)]->name = name;
    e[static_cast<size_t>(index)]->type = type;
    return 0;
}

// Type 0 matches an entry of any type. When a name is listed under two types, 0 therefore finds
// the one with the lower index; -1 means no match.
t_atom_long jpatcher_getdependencyindex(t_object *p, t_symbol *name, t_fourcc type) {
    const std::vector<jpatcher_dependencyentry *> e = entries_of(P(p));
    for (size_t i = 0; i < e.size(); i++)
        if (e[i]->name == name && (type == 0 || e[i]->type == type)) return static_cast<t_atom_long>(i);
    return -1;
}

// An entry is a duplicate only when name and type both match; the same name under another type is
// added. A refused duplicate returns -1 and changes nothing.
t_zam_err jpatcher_adddependency(t_object *p, t_symbol *name, t_fourcc type) {
    t_jpatcher *x = P(p);
    if (!x || !name) return -1;
    for (jpatcher_dependencyentry *e : entries_of(x))
        if (e->name == name && e->type == type) return -1;
    if (!x->dependencies) {
        x->dependencies = linklist_new();
        if (!x->dependencies) return -1;
        // Makes the list free its entries as plain memory, which fits their allocation with
        // sysmem_newptr below. Removing an entry or freeing the list then needs no further
        // cleanup.
        linklist_flags(x->dependencies, ZAM_ITEM_MEMORY);
    }
    auto *e = static_cast<jpatcher_dependencyentry *>(sysmem_newptr(sizeof(jpatcher_dependencyentry)));
    if (!e) return -1;
    e->name = name;
    e->type = type;
    linklist_append(x->dependencies, e);
    refresh_dependencies_window(p);
    return 0;
}

// The entries after the removed one move down by one, so an index found earlier must be looked up
// again after a removal.
t_zam_err jpatcher_removedependencyat(t_object *p, t_atom_long index, t_atom_long) {
    t_jpatcher *x = P(p);
    if (!x || !x->dependencies || index < 0 || index >= linklist_getsize(x->dependencies)) return -1;
    linklist_deleteindex(x->dependencies, index);
    refresh_dependencies_window(p);
    return 0;
}

t_zam_err jpatcher_removedependency(t_object *p, t_symbol *name, t_fourcc type) {
    const t_atom_long i = jpatcher_getdependencyindex(p, name, type);
    return i < 0 ? -1 : jpatcher_removedependencyat(p, i, 0);
}

// The open dependencies window takes "updatedependencies" as a typed command.
void jpatcher_updatedependencies(t_object *p) {
    // The window is found through the patcher's own obex; with none open there is nothing to tell.
    t_object *editor = nullptr;
    if (P(p) && object_obex_lookup(p, S("dependencies_editor"), &editor) == 0 && editor)
        object_method_typed(editor, S("updatedependencies"), 0, nullptr, nullptr);
}

void jpatcher_cleardependencies(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->dependencies) return;
    // Freeing the list frees its entries too. The null pointer then lets the next addition make a
    // new list.
    object_free(x->dependencies);
    x->dependencies = nullptr;
}

t_object *jpatcher_getdependencylist(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x) return nullptr;
    // Built on the first request and kept. Later requests refresh the same object, so the pointer
    // stays the patcher's property, must not be freed by the caller, and lasts until
    // jpatcher_cleardependencylist.
    if (!x->dependencylist) x->dependencylist = reinterpret_cast<t_object *>(dependencylist_new(p));
    else dependencylist_refresh(reinterpret_cast<t_dependencylist *>(x->dependencylist));
    return x->dependencylist;
}

void jpatcher_cleardependencylist(t_object *p) {
    t_jpatcher *x = P(p);
    if (!x || !x->dependencylist) return;
    dependencylist_free(reinterpret_cast<t_dependencylist *>(x->dependencylist));
    x->dependencylist = nullptr;
}

// The first atom names the command and the second, where needed, is its argument. A command whose
// argument is missing or of the wrong type matches no branch and ends at the -1 below.
t_zam_err jpatcher_dependency(t_object *p, t_symbol *, long argc, t_atom *argv) {
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv || atom_gettype(argv) != A_SYM) return -1;
    const std::string cmd = atom_getsym(argv)->s_name;
    t_object *c = x->controller;
    if (argc >= 2) {
        if (cmd == "add" && atom_gettype(argv + 1) == A_SYM) {
            // The type is worked out from the file name; 0 stands if none is written.
            t_fourcc type = 0;
            fileformat_type(atom_getsym(argv + 1)->s_name, &type);
            return jpatchercontroller_adddependency(c, atom_getsym(argv + 1), type);
        }
        if (cmd == "addfolder" && atom_gettype(argv + 1) == A_SYM)
            return jpatchercontroller_adddependency(c, atom_getsym(argv + 1), ZAM_FOURCC('f', 'o', 'l', 'd'));
        if (cmd == "remove" && atom_gettype(argv + 1) == A_SYM) {
            // Looked up with type 0, so the first entry of that name goes, whatever its type. The
            // removal itself goes by index through the controller, to be undoable.
            const t_atom_long i = jpatcher_getdependencyindex(p, atom_getsym(argv + 1), 0);
            return i < 0 ? -1 : jpatchercontroller_removedependencyat(c, i);
        }
        if (cmd == "removeat") return jpatchercontroller_removedependencyat(c, atom_getlong(argv + 1));
    }
    if (cmd == "clear") return jpatchercontroller_cleardependencies(c);
    if (cmd == "dump") {
        post("patcher dependencies:");
        // Lists the stored entries only, while "dumpall" goes through the computed list, which it
        // builds or refreshes first.
        for (jpatcher_dependencyentry *e : entries_of(x)) {
            t_symbol *t = nullptr;
            fileformat_filetypetosym(e->type, &t);
            post("  %s (%s)", e->name->s_name, t ? t->s_name : "");
        }
        return 0;
    }
    if (cmd == "dumpall") {
        auto *list = reinterpret_cast<t_dependencylist *>(jpatcher_getdependencylist(p));
        const t_atom_long n = list ? dependencylist_getsize(list) : 0;
        post("dependencies: %ld total\n", static_cast<long>(n));
        for (t_atom_long i = 0; i < n; i++) {
            t_dependency *d = dependencylist_getindex(list, i);
            if (!d) continue;
            t_symbol *nm = dependency_getname(d);
            post("  name=%s\n", nm ? nm->s_name : "");
            post("    type=%ld\n", static_cast<long>(dependency_gettype(d)));
            const t_atom_long flags = dependency_getflags(d);
            std::string f = "    flags=";
            if (flags & 1) f += "DEPENDENCY_FLAG_EXPLICIT";
            if (flags & 2) f += ", DEPENDENCY_FLAG_FROMONLYFOLDER";
            post("%s\n", f.c_str());
            t_datetime dt{};
            systime_secondstodate(static_cast<t_uint32>(object_attr_getlong(d, S("diskfilemodtime"))), &dt);
            post("    diskfilemodtime=%.4ld-%.2ld-%.2ld %.2ld:%.2ld:%.2ld\n", static_cast<long>(dt.datetime_year),
                 static_cast<long>(dt.datetime_month), static_cast<long>(dt.datetime_day),
                 static_cast<long>(dt.datetime_hour), static_cast<long>(dt.datetime_minute),
                 static_cast<long>(dt.datetime_second));
            post("    diskfilesize=%ld\n", static_cast<long>(object_attr_getlong(d, S("diskfilesize"))));
            std::string srcs = "    sources=[";
            for (t_atom_long k = 0; k < dependency_getnumsources(d); k++) {
                t_symbol *src = dependency_getsource(d, k);
                // The separator goes before every source but the first, so two sources a and b
                // print as "a, b".
                srcs += std::string(k ? ", " : "") + (src ? src->s_name : "");
            }
            post("%s]\n", srcs.c_str());
        }
        return 0;
    }
    if (cmd == "cleardependencylist") {
        jpatcher_cleardependencylist(p);
        return 0;
    }
    return -1;
}

// ---- The patcher's messages. ----

ZAM_JPATCHER_SIG_NONE(dirty) {
    jpatcher_dirty(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_NONE(clean) {
    jpatcher_clean(p);
    return nullptr;
}
// (file name, path ID[, load kind]).
ZAM_JPATCHER_SIG_GIMME(filename) {
    (void)s;
    // At least a symbol and an integer are needed; the optional load kind is neither checked nor
    // used.
    if (argc < 2 || !argv || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_LONG) return as_result(-1);
    jpatcher_filename(p, atom_getsym(argv), static_cast<short>(atom_getlong(argv + 1)));
    return nullptr;
}
ZAM_JPATCHER_SIG_GIMME(dependency) { return as_result(jpatcher_dependency(p, s, argc, argv)); }
ZAM_JPATCHER_SIG_NONE(updatedependencies) {
    jpatcher_updatedependencies(p);
    return nullptr;
}
ZAM_JPATCHER_SIG_CANT(getdependencylist) {
    (void)a, (void)b, (void)c, (void)d;
    return jpatcher_getdependencylist(p);
}

} // extern "C"
