// The remote path mirror ("remotezampathsync"): keeps this process's search
// list in step with a peer process's over the remote-object protocol.
// Root folders added to or about to be removed from the search list here
// are announced to the peer's mirror object; the peer's announcements are
// applied here without being announced back.  Main thread only.
//
// An announcement is sent from the main-thread queue, not from inside the
// search-list change that caused it: while it waits for the peer's answer
// the main thread serves the peer's own requests, which may change the
// search list themselves.
#include "core/files/searchprefs_internal.h"

#include "core/files/search_internal.h"

#include "zam/zam.h"
#include "zam/zam_remote.h"
#include "zam/zam_searchprefs.h"

#include <stddef.h>

namespace {

struct t_pathsync {
    t_object ob;
    t_symbol *localobjid;  // its thing is this mirror
    t_symbol *remoteobjid; // the peer's mirror
    t_object *peer;        // handle of the peer's mirror, made on first use
    char echo;             // set while a change of the peer's is applied
};

t_class *s_class = nullptr;
t_pathsync *s_current = nullptr;

void *pathsync_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<t_pathsync *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->localobjid = symbol_unique();
    if (x->localobjid) x->localobjid->s_thing = &x->ob;
    x->remoteobjid = argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym("");
    x->peer = nullptr;
    x->echo = 0;
    s_current = x;
    return x;
}

void pathsync_free(t_pathsync *x) {
    if (s_current == x) s_current = nullptr;
    if (x->localobjid && x->localobjid->s_thing == &x->ob) x->localobjid->s_thing = nullptr;
    if (x->peer) object_free(x->peer);
    x->peer = nullptr;
}

// The deferred send: selector, then the folder's name and the flag.
void pathsync_send(t_pathsync *x, t_symbol *selector, short argc, t_atom *argv) {
    if (!selector || argc < 2 || !argv) return;
    if (!x->peer) {
        t_symbol *url = zamserver_getremoteurl();
        if (!url || !x->remoteobjid || !x->remoteobjid->s_name[0]) return;
        x->peer = remote_object_get(url->s_name, x->remoteobjid, 0, nullptr);
        if (!x->peer) return;
    }
    remote_object_method_typed(x->peer, selector, 2, argv, nullptr, 0, nullptr);
}

void announce(t_pathsync *x, short path, short flag, const char *selector) {
    if (x->echo) return;
    char name[PATH_CHAR_MAX];
    if (path_topotentialname(path, "", name, 0)) return;
    t_atom av[2];
    atom_setsym(av, gensym(name));
    atom_setlong(av + 1, flag);
    defer_low(x, as_method(pathsync_send), gensym(selector), 2, av);
}

void *pathsync_notifypathadded(t_pathsync *x, t_atom_long path, t_atom_long recursive) {
    announce(x, static_cast<short>(path), recursive ? 1 : 0, "addpath");
    return nullptr;
}

void *pathsync_notifypathwillberemoved(t_pathsync *x, t_atom_long path) {
    announce(x, static_cast<short>(path), 0, "removepath");
    return nullptr;
}

t_zam_err apply(t_pathsync *x, bool add, long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    t_symbol *name = atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
    if (!name || !name->s_name[0]) {
        object_error(&x->ob, "%s: expected a folder name", add ? "addpath" : "removepath");
        return ZAM_ERR_GENERIC;
    }
    const short recursive = add && argc > 1 && atom_getlong(argv + 1) ? 1 : 0;
    x->echo = 1;
    short r = add ? path_addnamed(PATHPREF_SEARCH, name->s_name, recursive)
                  : path_removenamed(PATHPREF_SEARCH, name->s_name);
    x->echo = 0;
    if (r && add) object_error(&x->ob, "addpath: %s: no such folder", name->s_name);
    return r ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
}

t_zam_err pathsync_addpath(t_pathsync *x, t_symbol *, long argc, t_atom *argv, t_atom *) {
    return apply(x, true, argc, argv);
}

t_zam_err pathsync_removepath(t_pathsync *x, t_symbol *, long argc, t_atom *argv, t_atom *) {
    return apply(x, false, argc, argv);
}

t_zam_err pathsync_addpaths(t_pathsync *x, t_symbol *, long argc, t_atom *argv, t_atom *) {
    if (!argv) return ZAM_ERR_NONE;
    for (long i = 0; i + 1 < argc; i += 2) apply(x, true, 2, argv + i);
    return ZAM_ERR_NONE;
}

t_zam_err pathsync_getallpaths(t_pathsync *, t_symbol *, long, t_atom *, t_atom *rv) {
    t_atom_long roots = 0;
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next)
        if (e->l_root == e->l_path) ++roots;
    if (!roots || !rv) return ZAM_ERR_NONE;
    t_atomarray *aa = atomarray_new(0, nullptr);
    if (!aa) return ZAM_ERR_OUT_OF_MEM;
    char name[PATH_CHAR_MAX];
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) {
        if (e->l_root != e->l_path) continue;
        if (path_topotentialname(e->l_path, "", name, 0)) name[0] = 0;
        t_atom pair[2];
        atom_setsym(pair, gensym(name));
        atom_setlong(pair + 1, e->l_recursive);
        atomarray_appendatoms(aa, 2, pair);
    }
    atom_setobj(rv, aa);
    return ZAM_ERR_NONE;
}

} // namespace

namespace zamsearch {

void mirror_pathadded(short path, short recursive) {
    if (s_current) object_method(s_current, gensym("notifypathadded"), static_cast<t_atom_long>(path),
                                 static_cast<t_atom_long>(recursive));
}

void mirror_pathwillberemoved(short path) {
    if (s_current) object_method(s_current, gensym("notifypathwillberemoved"), static_cast<t_atom_long>(path));
}

} // namespace zamsearch

namespace zampathmirror {

void initclass() {
    if (s_class) return;
    t_class *c = class_new("remotezampathsync", as_method(pathsync_new), as_method(pathsync_free),
                           sizeof(t_pathsync), nullptr, A_GIMME, 0);
    if (!c) return;
    // Freeing a mirror withdraws the announcements it has queued.
    c->c_flags |= CLASS_FLAG_PURGE;
    t_symbol *sym = gensym("symbol");
    if (t_object *a = attr_offset_new("localobjid", sym, ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(t_pathsync, localobjid))))
        class_addattr(c, a);
    if (t_object *a = attr_offset_new("remoteobjid", sym, 0, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(t_pathsync, remoteobjid))))
        class_addattr(c, a);
    class_addmethod(c, as_method(pathsync_notifypathadded), "notifypathadded", A_CANT, 0);
    class_addmethod(c, as_method(pathsync_notifypathwillberemoved), "notifypathwillberemoved", A_CANT, 0);
    class_addmethod(c, as_method(pathsync_addpath), "addpath", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(pathsync_addpaths), "addpaths", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(pathsync_removepath), "removepath", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(pathsync_getallpaths), "getallpaths", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

t_object *current() { return s_current ? &s_current->ob : nullptr; }

} // namespace zampathmirror

extern "C" {

void remotezampathsync_handlenotify(t_object *mirror, short path, short recursive, short remove) {
    if (!mirror || object_classname(mirror) != gensym("remotezampathsync")) return;
    auto *x = reinterpret_cast<t_pathsync *>(mirror);
    if (remove)
        announce(x, path, 0, "removepath");
    else
        announce(x, path, recursive ? 1 : 0, "addpath");
}

} // extern "C"
