// Search lists of folders (search, startup, help, default, support) and the
// location of files by name.
//
// Lists are singly linked chains of entries that live on the main thread.
// Entries of the search list carry a folder watcher owned by the one
// "path_watch" object; when a watched folder changes, the list is brought in
// step with the disk and the path cache reads the folder again.  The first
// default folder is mirrored in an atomic so that path ID 0 can be resolved
// from any thread.
#include "core/files/search_internal.h"

#include "core/files/path_internal.h"

#include "zam/zam.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <unordered_set>
#include <vector>

using zampath::copy_text;

extern "C" {
// The address of this variable, not its value, marks the search list: is_search compares against
// it, and pathlink_append and unlink_free then handle watchers, caches and the mirror. Code that
// passes the address of a local copy of the head gets a plain list without any of that. The same
// holds for g_pathlist_default and its atomic mirror.
t_pathlink *g_pathlist_search = nullptr;
t_pathlink *g_pathlist_startup = nullptr;
t_pathlink *g_pathlist_help = nullptr;
t_pathlink *g_pathlist_default = nullptr;
t_pathlink *g_pathlist_support = nullptr;
t_pathlink *g_pathlist_action = nullptr;

// When set, locatefile_extended_flags also goes through the search list folder by folder after the
// path cache has given no answer.
t_atom_long g_zam_use_slow_but_complete_searching = 0;
// Nonzero has the effect of LOCATEFILE_EXCLUSIVE on every search that asks exclusive_now, whatever
// flags its caller passed.
char g_collective_exclusive = 0;
t_atom_long g_zam_enablepathcache = 1;
}

using namespace zamsearch;

namespace {

constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
// Suffixes tried per type when a name is completed.
constexpr t_atom_long kMaxSuffixes = 64;

// Written by default_changed alone, so it follows the head of g_pathlist_default only if every
// change of that head is followed by such a call. 0 stands for an empty list.
std::atomic<short> s_default_first{0};
// The preferences resource-file number published through "__pref_resfile__".
short s_pref_resfile = 0;
// A subfolder name passed over while building (only while the support
// folder is added).
t_symbol *s_skipname = nullptr;
// Folders kept off the search list: walks of the folders that hold them
// pass them over, with everything below them.
std::unordered_set<short> s_kept_off;

// ---- The "path_watch" object: owner of every search folder's watcher. ----

struct t_path_watch {
    // No fields of its own: the object exists to receive "filechanged", and the folder concerned
    // comes with the message.
    t_object ob;
};

// Kept apart from the object so that a failed object_alloc is tried again later without
// registering the class a second time.
t_class *s_path_watch_class = nullptr;
t_object *s_path_watch = nullptr;

void rescan(short path);

// The watchers are made with an empty file name, so what matters here is the folder ID. It arrives
// as a long and is narrowed back to the short that the lists use.
void *path_watch_filechanged(t_path_watch *, char *, t_atom_long path) {
    rescan(static_cast<short>(path));
    return nullptr;
}

// Makes the class and the object on first use. A failure returns null and leaves the statics unset
// for the step that failed, so the next call tries that step again.
t_object *path_watch() {
    if (s_path_watch) return s_path_watch;
    if (!s_path_watch_class) {
        t_class *c = class_new("path_watch", nullptr, nullptr, sizeof(t_path_watch), nullptr, 0);
        if (!c) return nullptr;
        class_addmethod(c, as_method(path_watch_filechanged), "filechanged", A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_path_watch_class = c;
    }
    s_path_watch = static_cast<t_object *>(object_alloc(s_path_watch_class));
    return s_path_watch;
}

// ---- Small helpers. ----

bool is_search(t_pathlink **list) { return list == &g_pathlist_search; }

// To be called after the head of the default list has changed, never before, because it reads the
// new head. An entry further down the list does not alter the result.
void default_changed() { s_default_first.store(g_pathlist_default ? g_pathlist_default->l_path : 0); }

// Folder IDs are negative, so 0 and positive values are refused without touching the disk. stat
// follows links, so a link that leads to a folder counts as one.
bool folder_exists(short path) {
    t_pathobject rec;
    if (path >= 0 || pathobject_frompath(&rec, path)) return false;
    struct stat st;
    return stat(rec.po_ref.fsr_name, &st) == 0 && S_ISDIR(st.st_mode);
}

// The absolute name of a folder (empty when it has none).
void folder_name(short path, char *out) {
    if (path_topotentialname(path, "", out, 0)) out[0] = 0;
}

// An ID occurs at most once in a list filled through pathlink_append, so the first match is the
// only one.
t_pathlink *find(t_pathlink *list, short path) {
    for (t_pathlink *p = list; p; p = p->l_next)
        if (p->l_path == path) return p;
    return nullptr;
}

// Unlinks an entry and frees it; a search folder leaves the path cache
// first.
void unlink_free(t_pathlink **list, t_pathlink *e) {
    // pp points at the link that leads to the entry, either the head or the l_next of the one
    // before, so removing the first entry needs no case of its own. The entry must belong to this
    // list, since it is freed below whether or not it was met.
    for (t_pathlink **pp = list; *pp; pp = &(*pp)->l_next) {
        if (*pp == e) {
            *pp = e->l_next;
            break;
        }
    }
    e->l_next = nullptr;
    // Both caches are told while the entry still exists, because its folder ID is read from it;
    // pathlink_free then ends the watcher.
    if (is_search(list)) {
        cache_removefolder(e->l_path);
        pathcache_removefolder(e->l_path);
    }
    pathlink_free(e);
    if (list == &g_pathlist_default) default_changed();
}

// The folders below path in the list (through the parent IDs), path
// itself not included.
std::unordered_set<short> descendants(t_pathlink *list, short path) {
    std::unordered_set<short> marked;
    std::vector<short> todo{path};
    marked.insert(path);
    while (!todo.empty()) {
        short p = todo.back();
        todo.pop_back();
        for (t_pathlink *e = list; e; e = e->l_next)
            if (e->l_parent == p && marked.insert(e->l_path).second) todo.push_back(e->l_path);
    }
    marked.erase(path);
    return marked;
}

// The IDs are gathered before the first removal, so the order in which the entries go does not
// matter. The next link is read before unlink_free, which frees the entry.
void remove_set(t_pathlink **list, const std::unordered_set<short> &ids) {
    for (t_pathlink *e = *list; e;) {
        t_pathlink *next = e->l_next;
        if (ids.count(e->l_path)) unlink_free(list, e);
        e = next;
    }
}

// Subfolders of a folder, as the list builder sees them: plain folders
// whose name does not begin with '.', other than the skip name.
// Every folder below the top was named by this walk, so its name is
// canonical and its subfolders need no name resolution.
struct SubfolderWalk {
    // Open while the element is on the stack of walk, which closes it before the element is
    // popped.
    t_folderstate *state;
    short folder;
    // False for the top folder only, whose ID came from the caller; it makes next_subfolder take
    // the route with full name resolution.
    bool canonical;
};

// Whether the item just read is a symbolic link to a folder that neither is
// nor holds the folder being read (following such a link would walk the
// folder again from above).
bool is_link_to_outside_folder(const SubfolderWalk &w, const char *name) {
    if (!w.state->dir) return false;
    const int dir = dirfd(w.state->dir);
    struct stat st, target;
    // The first call looks at the item itself and the second at what it leads to. A link that
    // leads nowhere fails the second and is passed over.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (fstatat(dir, name, &target, 0) != 0 || !S_ISDIR(target.st_mode)) return false;
    // realpath allocates both results, and either may be null when it fails. The frees below
    // accept null, so every way through the test ends there.
    char *real = realpath(w.state->folder.po_ref.fsr_name, nullptr);
    char *to = nullptr;
    char link[PATH_CHAR_MAX];
    bool outside = false;
    if (real && zampath::join_sys(link, sizeof link, w.state->folder.po_ref.fsr_name, name) &&
        (to = realpath(link, nullptr)) != nullptr) {
        // Comparing the text alone is not enough: "/a/b" is a prefix of "/a/bc" but does not hold
        // it. With n = 4, real[4] is 'c', neither the end nor a separator, so the target counts as
        // outside; for "/a/b/c" it is '/', so it holds the folder. The root needs its own test
        // because its one character is already the separator.
        const size_t n = strlen(to);
        const bool holds = !strcmp(to, "/") || (!strncmp(real, to, n) && (real[n] == 0 || real[n] == '/'));
        outside = !holds;
    }
    free(real);
    free(to);
    return outside;
}

// Reads on until an item yields a folder ID, and returns false only when the folder has no more
// items. A subfolder whose ID cannot be had is passed over and does not end the walk. sub is
// meaningful only after true.
bool next_subfolder(SubfolderWalk &w, short *sub) {
    t_fourcc type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(w.state, &type, name, 0)) {
        if (name[0] == '.') continue;
        // The comparison is exact and applies at every depth of the walk, not just directly below
        // the top.
        if (s_skipname && !strcmp(name, s_skipname->s_name)) continue;
        if (type == PATH_TYPE_FOLDER) {
            const short r =
                w.canonical ? zampath::canonical_subfolder(w.folder, name, sub) : path_getpath(w.folder, name, sub);
            if (r == 0) return true;
        } else if (is_link_to_outside_folder(w, name)) {
            // A link to a folder counts as a subfolder, known by the folder it
            // names, so that a link and its target are one entry of the list.
            if (path_getpath(w.folder, name, sub) == 0) return true;
        }
    }
    return false;
}

// Walks the subfolders of top depth first.  New folders are appended as
// entries of root; existing ones are only walked again when `again` is
// set, in which case their stale mark is cleared (each folder is walked at
// most once, so folders mounted inside themselves end the walk).
void walk(t_pathlink **list, short top, short root, bool again) {
    // The stack holds one open folder for each level of the current branch, so the depth of the
    // tree sets how many folders are open at once. Starting seen with top keeps a link or mount
    // that leads back to it from being walked.
    std::vector<SubfolderWalk> stack;
    std::unordered_set<short> seen{top};
    t_folderstate *s = path_openfolder(top);
    if (!s) return;
    stack.push_back({s, top, false});
    while (!stack.empty()) {
        SubfolderWalk &w = stack.back();
        short sub = 0;
        // This folder is used up: close it and go on with the one above, which continues where it
        // had stopped. The reference w is dead after the pop.
        if (!next_subfolder(w, &sub)) {
            path_closefolder(w.state);
            stack.pop_back();
            continue;
        }
        // A folder kept off is not entered either, so nothing below it is reached through this
        // branch.
        if (is_search(list) && s_kept_off.count(sub)) continue;
        // Copied now because the push at the end of the loop may move the stack's elements, after
        // which w must not be used.
        short current = w.folder;
        bool descend = false;
        // On a first build a folder already listed is left alone with all below it, so it keeps
        // the root and parent it was given first. On a rescan it is cleared of its mark and
        // entered, since its subfolders need to be seen too.
        if (t_pathlink *have = find(*list, sub)) {
            if (again) {
                have->l_stale = 0;
                descend = true;
            }
        } else {
            // The entry keeps two links upward: root is the folder the build began with, used by
            // path_removefromlist, and parent is the folder being read, used by descendants.
            t_pathlink *e = pathlink_new(sub, root, current, 1);
            if (!e) continue;
            t_pathlink *existing = nullptr;
            if (pathlink_append(list, e, &existing) == 1)
                descend = true;
            else
                pathlink_free(e);
        }
        // The test of descend comes first, so a folder that is not to be entered is not recorded
        // as seen. If the folder cannot be opened its entry stays, with nothing below it.
        if (descend && seen.insert(sub).second) {
            if (t_folderstate *n = path_openfolder(sub)) stack.push_back({n, sub, true});
        }
    }
}

// Rescan of a search folder whose watcher reported a change.
void rescan(short path) {
    // The folder may have left the list before its change is handled; then there is nothing to
    // bring up to date.
    t_pathlink *e = find(g_pathlist_search, path);
    if (!e) return;
    // The folder itself is gone, so its entries go with it, down to the last subfolder. e is freed
    // by this call, hence the return.
    if (!folder_exists(path)) {
        path_remove(&g_pathlist_search, path, 1);
        return;
    }
    if (e->l_recursive) {
        // Mark and sweep: the folder and all it had below are marked, the walk clears the mark of
        // each folder it still meets, and what stays marked has left the disk. If A held B and C
        // and C was deleted, A, B and C are marked, the walk clears B, and C is removed. A new
        // folder D is appended with a cleared mark and so survives the sweep.
        for (t_pathlink *p = g_pathlist_search; p; p = p->l_next) p->l_stale = 0;
        e->l_stale = 1;
        std::unordered_set<short> below = descendants(g_pathlist_search, path);
        for (t_pathlink *p = g_pathlist_search; p; p = p->l_next)
            if (below.count(p->l_path)) p->l_stale = 1;
        walk(&g_pathlist_search, path, e->l_root, true);
        // The walk clears only the subfolders it meets, not the folder it starts from, so without
        // this line the sweep would remove the rescanned folder itself.
        e->l_stale = 0;
        for (t_pathlink *p = g_pathlist_search; p;) {
            t_pathlink *next = p->l_next;
            if (p->l_stale) unlink_free(&g_pathlist_search, p);
            p = next;
        }
    }
    // Dropping the folder first makes the cache read it anew. This is done for non-recursive
    // folders too, as files may have changed without any change of subfolders.
    cache_removefolder(path);
    cache_addfolder(path);
}

// Replaces the default list by a new one.
void set_default_list(t_pathlink *fresh) {
    // The new head and its atomic copy are in place before the old entries are freed. The list now
    // owns the entries of fresh; null empties it.
    t_pathlink *old = g_pathlist_default;
    g_pathlist_default = fresh;
    default_changed();
    path_freelist(old);
}

// Kind 2 means the startup list for path_makefromsymbol only, which passes symbol_kinds as true.
// An unknown kind gives null, which the callers answer with 0 as nothing to do.
t_pathlink **list_of_kind(t_atom_long kind, bool symbol_kinds) {
    switch (kind) {
    case 0: return &g_pathlist_startup;
    case 1: return &g_pathlist_search;
    case 2: return symbol_kinds ? &g_pathlist_startup : nullptr;
    case 3: return &g_pathlist_help;
    default: return nullptr;
    }
}

// ---- File search helpers. ----

// Plain folders are not files: they are answered only when 'fold' is one
// of the listed types.
bool type_passes(t_fourcc type, const t_fourcc *list, short count) {
    if (count > 0 && list) return typelist_included(type, list, count) != 0;
    return type != PATH_TYPE_FOLDER;
}

// Calls fn(candidate) with the name followed by each removable suffix of
// each listed type, in list and table order; on the first success the
// candidate (as fn left it) becomes the name.
template <typename F>
bool each_suffix(char *name, const t_fourcc *typelist, short count, F fn) {
    // Candidates are built in a buffer of their own, so the name stays as it was until one
    // succeeds. fn may rewrite its candidate, as path_searchfilelist does when an alias leads to a
    // file of another name. Without a type list there are no suffixes to try and the answer is
    // false.
    if (!name || !typelist || count <= 0) return false;
    size_t len = strlen(name);
    for (short i = 0; i < count; ++i) {
        t_symbol *suffixes[kMaxSuffixes];
        // Goes in as the room in the array and comes back as the number of suffixes to try.
        t_atom_long n = kMaxSuffixes;
        fileformat_typetosuffix(typelist[i], suffixes, &n);
        for (t_atom_long j = 0; j < n; ++j) {
            const char *suf = suffixes[j] ? suffixes[j]->s_name : "";
            if (!*suf || !fileformat_subok(suf)) continue;
            size_t sl = strlen(suf);
            // The sum must stay below the limit to leave a byte for the closing zero, which the
            // second copy brings along with its sl + 1 bytes. A suffix that does not fit is
            // skipped, and shorter ones are still tried.
            if (len + sl >= PATH_CHAR_MAX) continue;
            char cand[PATH_CHAR_MAX];
            memcpy(cand, name, len);
            memcpy(cand + len, suf, sl + 1);
            if (fn(cand)) {
                copy_text(name, PATH_CHAR_MAX, cand);
                return true;
            }
        }
    }
    return false;
}

// A collective hit kept while the search goes on.
struct LowHit {
    // The other fields mean something only while this is true.
    bool have = false;
    char name[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;

    // The first low-priority hit wins and later ones are ignored, so the order in which a search
    // makes its lookups decides. A name that cannot be copied leaves have false, as if there had
    // been no hit.
    void keep(const char *n, short p, t_fourcc t) {
        if (have) return;
        have = copy_text(name, sizeof name, n);
        path = p;
        type = t;
    }
    // To be called only when have is set. All three pointers are written without a test, and the 0
    // lets a search return the result directly.
    short answer(char *n, short *p, t_fourcc *t) const {
        copy_text(n, PATH_CHAR_MAX, name);
        *p = path;
        *t = type;
        return 0;
    }
};

// One collective lookup: true for a hit that wins at once; a low-priority
// hit is kept.
bool collective_step(const char *name, const t_fourcc *typelist, short count, short *outpath, t_fourcc *outtype,
                     LowHit &low) {
    // The caller's outputs are written only for a hit that wins, so a kept or missing one leaves
    // them for the next step of the search.
    short p = 0, lp = 0;
    t_fourcc t = 0;
    if (collective_filesearch(name, 0, &p, &t, typelist, count, &lp) != 0) return false;
    if (!lp) {
        *outpath = p;
        *outtype = t;
        return true;
    }
    low.keep(name, p, t);
    return false;
}

bool exclusive_now(t_atom_long flags) { return (flags & LOCATEFILE_EXCLUSIVE) || g_collective_exclusive; }

// Path-name handling shared by the searches.  A name with separators is
// resolved directly.  When it names an existing file of a type that does
// not pass, the file's last name is searched for further like any name;
// when it names nothing and is not relative, only its last component is
// searched for further (and *absolute is set).
bool pathname_step(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count,
                   bool *absolute) {
    *absolute = false;
    t_atom_long flag = 0;
    if (!path_namehasseparators(name, &flag)) return false;
    char file[PATH_CHAR_MAX];
    short where = 0;
    // The resolving works on a copy, since it may reduce the text to the file's own name. Path 0
    // makes a relative name count from the default folder.
    if (copy_text(file, sizeof file, name) && path_resolvefile(file, 0, &where) == 0 && file[0]) {
        t_fileinfo info;
        if (path_extendedfileinfo(file, where, &info, typelist, count, 1) == 0 &&
            type_passes(info.type, typelist, count)) {
            copy_text(name, PATH_CHAR_MAX, file);
            *outpath = where;
            *outtype = info.type;
            return true;
        }
        // The file exists but is of another type, so the search goes on under its plain name.
        // absolute stays false here, which lets the callers look through their folders as well.
        copy_text(name, PATH_CHAR_MAX, file);
        return false;
    }
    t_atom_long kind = 0;
    // "/nowhere/foo.txt" becomes "foo.txt" and sets absolute; the callers then try it in the
    // collectives but not in the folders of the lists. A relative name stays whole, separators
    // included.
    if (!path_nameisrelative(name, &kind)) {
        char last[PATH_CHAR_MAX];
        path_namefrompathname(name, last);
        copy_text(name, PATH_CHAR_MAX, last);
        *absolute = true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// The default folder for the path module.
// ---------------------------------------------------------------------------

namespace zamsearch {

short default_get() { return s_default_first.load(); }

// path_setdefault ignores values that are not folder IDs, so emptying the list has to go straight
// to set_default_list.
void default_set(short path) {
    if (path < 0)
        path_restoredefault(path);
    else
        set_default_list(nullptr);
}

// The ID goes into the set before the entries are removed, and it is never taken out again. Only
// walk consults the set: naming the folder itself to path_build still lists it.
void searchlist_keepoff(short path) {
    if (path >= 0) return;
    s_kept_off.insert(path);
    path_remove(&g_pathlist_search, path, 1);
}

} // namespace zamsearch

extern "C" {

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------

void path_initlists(void) {
    // A second call does nothing, so the lists are built and the hooks bound once.
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    path_watch();

    // Unless this is a standalone application: the support folder with its
    // subfolders except those named "images", then the application folder
    // with its subfolders (not when the application is a bundle at the
    // root of a volume).
    short support = path_getsupportpath();
    short app = path_getapppath();
    if (support) {
        // The support folder is built first and so precedes the application folder in searches, as
        // entries are appended at the end. If it lies inside the application folder, the second
        // build finds it already listed and does not enter it, so its "images" folders are not
        // added by that walk.
        s_skipname = gensym("images");
        path_build(&g_pathlist_search, support, 1);
        // The skip name applies to every walk while it is set, so it has to be cleared before the
        // application folder is built.
        s_skipname = nullptr;
    }
    if (app && !(path_contentspath() && path_isroot(app))) path_build(&g_pathlist_search, app, 1);

    // What is published is the address of the head variable, not the current first entry, so the
    // binding stays valid when the list changes. Whoever fetches it has to read the head afresh
    // each time.
    hook_bind(gensym("__pathlist_search__"), reinterpret_cast<t_object *>(&g_pathlist_search));
    hook_bind(gensym("__pathlist_startup__"), reinterpret_cast<t_object *>(&g_pathlist_startup));
    hook_bind(gensym("__pathlist_help__"), reinterpret_cast<t_object *>(&g_pathlist_help));
    hook_bind(gensym("__pathlist_default__"), reinterpret_cast<t_object *>(&g_pathlist_default));
    hook_bind(gensym("__pref_resfile__"), reinterpret_cast<t_object *>(&s_pref_resfile));
    // The typed variable makes the compiler check the function's signature before the casts strip
    // its type; code that fetches the hook must use this same signature.
    short (*fn)(char *, short *, t_fourcc *, const t_fourcc *, short, t_atom_long) = locatefile_extended_flags;
    hook_bind(gensym("__locatefile_extended_flags__"), reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn)));
}

// ---------------------------------------------------------------------------
// Entries and lists.
// ---------------------------------------------------------------------------

t_pathlink *pathlink_new(short path, short root, short parent, short recursive) {
    // The memory comes cleared, so the entry starts with no next link, no watcher and no stale
    // mark. It belongs to the caller until pathlink_append returns 1. Any nonzero recursive is
    // stored as 1.
    auto *e = static_cast<t_pathlink *>(sysmem_newptrclear(sizeof(t_pathlink)));
    if (!e) return nullptr;
    e->l_path = path;
    e->l_root = root;
    e->l_parent = parent;
    e->l_recursive = recursive ? 1 : 0;
    return e;
}

// Frees only the entry and its watcher. It does not unlink the entry or tell the path cache, so an
// entry of a live list has to go through unlink_free. The watcher is stopped before it is freed.
void pathlink_free(t_pathlink *e) {
    if (!e) return;
    if (e->l_watcher) {
        filewatcher_stop(e->l_watcher);
        object_free(e->l_watcher);
        e->l_watcher = nullptr;
    }
    sysmem_freeptr(e);
}

// Returns 1 when the list has taken the entry over, and 0 when it has not, in which case the
// caller still owns the entry and must free it. A folder already listed gives 0, with its present
// entry in existing.
short pathlink_append(t_pathlink **list, t_pathlink *e, t_pathlink **existing) {
    if (existing) *existing = nullptr;
    if (!list || !e) return 0;
    t_pathlink **tail = list;
    for (; *tail; tail = &(*tail)->l_next) {
        if ((*tail)->l_path == e->l_path) {
            if (existing) *existing = *tail;
            return 0;
        }
    }
    if (is_search(list)) {
        // A folder that cannot be watched is still listed and cached; it merely gets no rescans of
        // its own.
        t_object *w = filewatcher_new(path_watch(), e->l_path, "");
        if (w) {
            filewatcher_start(w);
            e->l_watcher = w;
        }
        cache_addfolder(e->l_path);
        pathcache_addfolder(e->l_path);
        // The mirror hears only of the folder a build started from, recognised by being its own
        // root. Its recursive flag stands for the subfolders, which are appended without a call.
        if (e->l_root == e->l_path) mirror_pathadded(e->l_path, e->l_recursive);
    }
    e->l_next = nullptr;
    *tail = e;
    if (list == &g_pathlist_default) default_changed();
    return 1;
}

// Returns 1 when added, 0 when the folder was already listed and -1 on failure. The record is
// copied because pathobject_genpath takes one it may change.
short pathlink_add(t_pathlink **list, const t_pathobject *folder, short root, short parent) {
    if (!list || !folder) return -1;
    t_pathobject rec = *folder;
    short id = pathobject_genpath(&rec);
    if (!id) return -1;
    t_pathlink *e = pathlink_new(id, root, parent, 1);
    if (!e) return -1;
    t_pathlink *existing = nullptr;
    short r = pathlink_append(list, e, &existing);
    if (r != 1) pathlink_free(e);
    return r;
}

// The top folder becomes its own root with parent 0, and its subfolders follow it. Building A with
// a subfolder B gives A (root A, parent 0) and B (root A, parent A). Path 0 is accepted and does
// nothing, while positive or unknown IDs give -1. The volume root is refused only for a recursive
// build.
short path_build(t_pathlink **list, short path, short recursive) {
    if (!list) return -1;
    if (path == 0) return 0;
    t_pathobject rec;
    if (path > 0 || pathobject_frompath(&rec, path)) return -1;
    if (recursive && pathobject_isroot(&rec)) {
        error("cannot build search path from root directory");
        return -1;
    }
    t_pathlink *e = pathlink_new(path, path, 0, recursive);
    if (!e) return -1;
    t_pathlink *existing = nullptr;
    if (pathlink_append(list, e, &existing) != 1) {
        // Already listed: nothing changes, and it is not walked again.
        pathlink_free(e);
        return 0;
    }
    if (recursive) walk(list, path, path, false);
    return 0;
}

short path_addpath(short path, short recursive, short slot) {
    short r = path_build(&g_pathlist_search, path, recursive);
    // The slot is filled whatever path_build returned, as long as the folder has a name; the
    // result still reports on the list alone.
    if (slot) {
        char name[PATH_CHAR_MAX];
        folder_name(path, name);
        if (name[0]) searchslot_store(slot, name, recursive);
    }
    return r;
}

// An unknown kind gives 0 before the name is looked at, so 0 does not prove that a folder was
// added.
short path_addnamed(t_atom_long kind, const char *pathname, short recursive) {
    t_pathlink **list = list_of_kind(kind, false);
    if (!list) return 0;
    short path = 0;
    char file[PATH_CHAR_MAX];
    if (!pathname || path_frompathname(pathname, &path, file)) return -1;
    if (file[0]) return -1; // a file or a package, not a folder
    return path_build(list, path, recursive);
}

short path_makefromsymbol(t_atom_long kind, t_symbol *name, short recursive) {
    t_pathlink **list = list_of_kind(kind, true);
    if (!list) return 0;
    t_pathobject rec;
    if (!name || pathobject_fromstring(&rec, name->s_name)) return -1;
    short path = pathobject_genpath(&rec);
    if (!path) return -1;
    return path_build(list, path, recursive);
}

short path_addsearchpath(short path, short parent) {
    if (path >= 0) return -1;
    // The entry joins the group of the list's first folder, so path_removefromlist with that
    // folder's ID takes it out too. In an empty list it becomes its own root. The result is 0 for
    // a folder already listed as well.
    short root = g_pathlist_search ? g_pathlist_search->l_path : path;
    t_pathlink *e = pathlink_new(path, root, parent, 0);
    if (!e) return -1;
    t_pathlink *existing = nullptr;
    if (pathlink_append(&g_pathlist_search, e, &existing) != 1) pathlink_free(e);
    return 0;
}

// Removes by root: everything that one build added, at any depth. Contrast path_remove, which
// follows the parent links and accepts any entry as its starting point.
short path_removefromlist(t_pathlink **list, short path) {
    if (!list) return -1;
    t_pathlink *root = nullptr;
    bool any = false;
    // This pass changes nothing. It settles whether there is anything to remove, and lets the
    // mirror be told while the entries are still in the list.
    for (t_pathlink *e = *list; e; e = e->l_next) {
        if (e->l_root != path) continue;
        any = true;
        if (e->l_path == path) root = e;
    }
    if (!any) return -1;
    if (is_search(list) && root) mirror_pathwillberemoved(path);
    for (t_pathlink *e = *list; e;) {
        t_pathlink *next = e->l_next;
        if (e->l_root == path) unlink_free(list, e);
        e = next;
    }
    return 0;
}

short path_removepath(short path) { return path_removefromlist(&g_pathlist_search, path); }

// The kind is not used: the folder is removed from the search list whatever its value.
short path_removenamed(t_atom_long, const char *pathname) {
    short path = 0;
    char file[PATH_CHAR_MAX];
    if (!pathname || path_frompathname(pathname, &path, file)) return -1;
    return path_removepath(path);
}

// The folder itself stays and need not be in the list. Having nothing below it also counts as
// success.
short path_removechildren(t_pathlink **list, short path) {
    if (!list) return -1;
    remove_set(list, descendants(*list, path));
    return 0;
}

short path_remove(t_pathlink **list, short path, short withchildren) {
    if (!list) return -1;
    t_pathlink *e = find(*list, path);
    if (!e) return -1;
    // descendants leaves path out of its answer, so e is still valid after this call. Without
    // withchildren the subfolders stay listed, with a parent ID that no longer has an entry.
    if (withchildren) path_removechildren(list, path);
    unlink_free(list, e);
    return 0;
}

short path_setdefault(short path, short recursive) {
    if (path >= 0) return 0;
    // The list is built under a local head, so nothing is published until set_default_list swaps
    // it in, and other threads see either the old first folder or the new one. If the build fails,
    // the default list ends up empty and the error is returned.
    t_pathlink *fresh = nullptr;
    short r = path_build(&fresh, path, recursive);
    set_default_list(fresh);
    return r;
}

short path_restoredefault(short path) { return path_setdefault(path, 0); }

// Works on a copy, so the caller keeps its own list and has to free it itself. If copying fails
// the default list is unchanged.
short path_setdefaultlist(t_pathlink *list) {
    t_pathlink *copy = nullptr;
    if (path_copylist(list, &copy)) return -1;
    set_default_list(copy);
    return 0;
}

short path_getdefault(void) { return s_default_first.load(); }

// Start with *id at 0 and pass each result back in: for a list of A and B the calls give A, then
// B, then -1. Each call looks the current ID up again, so removing that folder between two calls
// ends the iteration with -1. On -1 the ID is left as it was.
short path_getnext(t_pathlink *list, short *id) {
    if (!id) return -1;
    if (*id == 0) {
        if (!list) return -1;
        *id = list->l_path;
        return 0;
    }
    t_pathlink *e = find(list, *id);
    if (!e || !e->l_next) return -1;
    *id = e->l_next->l_path;
    return 0;
}

short path_getnextlink(t_pathlink *list, t_pathlink **entry) {
    if (!entry) return -1;
    if (!*entry) {
        if (!list) return -1;
        *entry = list;
        return 0;
    }
    // The given pointer is compared but not followed until it has been found in the list, so an
    // entry that has been removed meanwhile gives -1.
    for (t_pathlink *e = list; e; e = e->l_next) {
        if (e == *entry) {
            if (!e->l_next) return -1;
            *entry = e->l_next;
            return 0;
        }
    }
    return -1;
}

t_atom_long path_listcount(t_pathlink *list) {
    t_atom_long n = 0;
    for (t_pathlink *e = list; e; e = e->l_next) ++n;
    return n;
}

short path_inlist(t_pathlink *list, short path) { return find(list, path) ? 1 : 0; }

t_pathlink *path_topathlink(short path) { return find(g_pathlist_search, path); }

// Entries are linked directly, not through pathlink_append, so copies have no watcher and reach no
// cache even when the source is the search list. An empty list gives a null copy and 0.
short path_copylist(t_pathlink *list, t_pathlink **copy) {
    if (!copy) return -1;
    t_pathlink *head = nullptr, **tail = &head;
    for (t_pathlink *e = list; e; e = e->l_next) {
        t_pathlink *c = pathlink_new(e->l_path, e->l_root, e->l_parent, e->l_recursive);
        if (!c) {
            // The last copied entry has a null link from its cleared memory, so the unfinished
            // chain can be freed like a whole one.
            path_freelist(head);
            *copy = nullptr;
            return -1;
        }
        *tail = c;
        tail = &c->l_next;
    }
    *copy = head;
    return 0;
}

// Meant for a chain that is no longer reachable through one of the global heads: it neither resets
// a head nor tells the path cache.
void path_freelist(t_pathlink *list) {
    while (list) {
        t_pathlink *next = list->l_next;
        pathlink_free(list);
        list = next;
    }
}

// One line for each entry, in list order; a folder without a name leaves an empty line, so lines
// and entries still match. The closing zero is part of the handle, which makes it one byte long
// for an empty list.
t_handle path_tobuffer(t_pathlink *list) {
    std::string text;
    char name[PATH_CHAR_MAX];
    for (t_pathlink *e = list; e; e = e->l_next) {
        folder_name(e->l_path, name);
        text += name;
        text += '\n';
    }
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(text.size() + 1));
    if (!h) return nullptr;
    memcpy(*h, text.c_str(), text.size() + 1);
    return h;
}

void path_printlist(t_pathlink *list) {
    char name[PATH_CHAR_MAX];
    for (t_pathlink *e = list; e; e = e->l_next) {
        folder_name(e->l_path, name);
        post(" %s", name);
    }
}

// Looks at the listed entry of the folder itself and at the entries directly below it, not deeper.
// The folder's last name must match exactly, and found is written only on success.
short path_nameinpath(const char *name, short path, short *found) {
    if (!name || !*name) return -1;
    char own[PATH_CHAR_MAX];
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) {
        if (e->l_path != path && e->l_parent != path) continue;
        if (path_getname(e->l_path, own, nullptr) == 0 && !strcmp(own, name)) {
            if (found) *found = e->l_path;
            return 0;
        }
    }
    return -1;
}

short nameinpath(const char *name, short *found) {
    if (!name || !*name) return -1;
    char own[PATH_CHAR_MAX];
    for (t_pathlink *e = g_pathlist_search; e; e = e->l_next) {
        if (path_getname(e->l_path, own, nullptr) == 0 && !strcmp(own, name)) {
            if (found) *found = e->l_path;
            return 0;
        }
    }
    return -1;
}

short path_sysnameinpath(const char *name, short *found) {
    if (!name || !*name) return -1;
    // The narrow places come before the whole list, so of several folders with the same name the
    // one near the application or support folder wins. Each step sees listed folders only.
    short app = path_getapppath();
    if (app && path_nameinpath(name, app, found) == 0) return 0;
    short contents = path_contentspath(), sup = 0;
    if (contents && path_getpath(contents, "support", &sup) == 0 && path_nameinpath(name, sup, found) == 0) return 0;
    short support = path_getsupportpath();
    if (support && path_nameinpath(name, support, found) == 0) return 0;
    return nameinpath(name, found);
}

void path_printnamed(const char *name) {
    short found = 0;
    char abs[PATH_CHAR_MAX];
    if (path_sysnameinpath(name, &found) == 0) {
        folder_name(found, abs);
        post(" %s", abs);
    } else {
        post(" <no named path>");
    }
}

// ---------------------------------------------------------------------------
// Type lists.
// ---------------------------------------------------------------------------

void typelist_make(t_fourcc *list, t_atom_long flags, short *count) {
    // The order counts, because each_suffix tries the types as they stand here. With all flags set
    // 2 + 3 + 1 = 6 entries are written, and the caller's array must have room for them. A null
    // list gives a count of 0.
    short n = 0;
    if (list) {
        if (flags & TYPELIST_EXTERNALS) {
            list[n++] = ZAM_FOURCC('i', 'L', 'a', 'X');
            list[n++] = ZAM_FOURCC('i', 'L', 'a', 'F');
        }
        if (flags & TYPELIST_PATCHERS) {
            list[n++] = kJSON;
            list[n++] = kZAMB;
            list[n++] = kTEXT;
        }
        if (flags & TYPELIST_COLLECTIVES) list[n++] = ZAM_FOURCC('z', 'x', '@', 'c');
    }
    if (count) *count = n;
}

short typelist_included(t_fourcc type, const t_fourcc *list, short count) {
    // An empty list sets no limit, so every type is included, folders too; type_passes is the
    // stricter test that leaves them out.
    if (count <= 0 || !list) return 1;
    for (short i = 0; i < count; ++i)
        if (list[i] == type) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Searching lists.
// ---------------------------------------------------------------------------

short path_searchfilelist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                          t_fourcc creator, short count, short resolvealias) {
    // Returns 0 for the first folder, in list order, that holds a matching file and 1 when none
    // does. The name and the outputs are written only for that match, so a caller can go on to
    // another list with the same name.
    if (!name || !*name) return 1;
    for (t_pathlink *e = list; e; e = e->l_next) {
        short folder = e->l_path;
        if (!path_exists(folder, name)) continue;
        t_fileinfo info;
        if (path_extendedfileinfo(name, folder, &info, typelist, count, 1)) continue;
        char found[PATH_CHAR_MAX];
        if (!copy_text(found, sizeof found, name)) continue;
        short where = folder;
        t_fourcc type = info.type;
        // For an alias the type and creator tested are those of the file it leads to, and that
        // file's folder and name are the ones returned. With resolvealias 0 an alias is passed
        // over, and a later folder may still match.
        if (info.flags & PATH_FILEINFO_ALIAS) {
            if (!resolvealias) continue;
            if (path_resolvefile(found, folder, &where) || !found[0]) continue;
            t_fileinfo target;
            if (path_extendedfileinfo(found, where, &target, typelist, count, 1)) continue;
            type = target.type;
            info.creator = target.creator;
        }
        // Files carry a creator only where the system keeps one.
        if (creator && info.creator && info.creator != creator) continue;
        if (!type_passes(type, typelist, count)) continue;
        copy_text(name, PATH_CHAR_MAX, found);
        if (outpath) *outpath = where;
        if (outtype) *outtype = type;
        return 0;
    }
    return 1;
}

short path_pathlistextendedsearch(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                                  const t_fourcc *typelist, short count) {
    if (!name || !typelist || count <= 0) return 1;
    char suffix[PATH_CHAR_MAX];
    // A name that already ends in a suffix of the listed types is not completed a second time.
    fileformat_typesuffix(name, suffix, typelist, count);
    if (suffix[0]) return 1;
    short p = 0;
    t_fourcc t = 0;
    bool hit = each_suffix(name, typelist, count, [&](char *cand) {
        return path_searchfilelist(list, cand, &p, &t, typelist, 0, count, 1) == 0;
    });
    if (!hit) return 1;
    if (outpath) *outpath = p;
    if (outtype) *outtype = t;
    return 0;
}

short path_xpcollextendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count,
                                short *lowpriority) {
    if (lowpriority) *lowpriority = 0;
    if (!name || !typelist || count <= 0) return 1;
    char suffix[PATH_CHAR_MAX];
    fileformat_typesuffix(name, suffix, typelist, count);
    if (suffix[0]) return 1;
    // each_suffix stops at the first hit, so lp belongs to the candidate that was found. A
    // low-priority hit stops it as well; whether to search on is left to the caller.
    short p = 0, lp = 0;
    t_fourcc t = 0;
    bool hit = each_suffix(name, typelist, count, [&](char *cand) {
        return collective_filesearch(cand, 0, &p, &t, typelist, count, &lp) == 0;
    });
    if (!hit) return 1;
    if (outpath) *outpath = p;
    if (outtype) *outtype = t;
    if (lowpriority) *lowpriority = lp;
    return 0;
}

short path_searchpathname(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, t_fourcc creator,
                          short count) {
    // Handles only names with separators and looks in no list: the name either leads to a fitting
    // file or the answer is 1, with the name unchanged.
    t_atom_long flag = 0;
    if (!name || !path_namehasseparators(name, &flag)) return 1;
    char file[PATH_CHAR_MAX];
    if (!copy_text(file, sizeof file, name)) return 1;
    short where = 0;
    if (path_resolvefile(file, 0, &where) || !file[0]) return 1;
    t_fileinfo info;
    if (path_extendedfileinfo(file, where, &info, typelist, count, 1)) return 1;
    if (creator && info.creator && info.creator != creator) return 1;
    if (!type_passes(info.type, typelist, count)) return 1;
    copy_text(name, PATH_CHAR_MAX, file);
    if (outpath) *outpath = where;
    if (outtype) *outtype = info.type;
    return 0;
}

// ---------------------------------------------------------------------------
// File location.
// ---------------------------------------------------------------------------

short locatefile_extended(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count) {
    return locatefile_extended_flags(name, outpath, outtype, typelist, count, 0);
}

short locatefile_extended_flags(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count,
                                t_atom_long flags) {
    short dp = 0;
    t_fourcc dt = 0;
    if (!outpath) outpath = &dp;
    if (!outtype) outtype = &dt;
    // The steps below may shorten the name to its last component, so the original is kept and put
    // back before a failure is returned.
    char saved[PATH_CHAR_MAX];
    if (!name || !*name || !copy_text(saved, sizeof saved, name)) return 1;
    const bool exclusive = exclusive_now(flags);
    const bool collectives = !(flags & LOCATEFILE_NOCOLLECTIVES);
    // From here on a positive count implies a type list, which the suffix steps rely on.
    if (!typelist) count = 0;

    bool absolute = false;
    if (pathname_step(name, outpath, outtype, typelist, count, &absolute)) return 0;

    LowHit low;
    if (collectives && collective_step(name, typelist, count, outpath, outtype, low)) return 0;
    // A full path name that leads nowhere is looked for in the collectives only. A file in some
    // folder that merely shares its last name is not an answer.
    if (absolute) {
        if (low.have) return low.answer(name, outpath, outtype);
        copy_text(name, PATH_CHAR_MAX, saved);
        return 1;
    }
    if (collectives && count > 0) {
        // The completion works on a copy, because a low-priority hit does not end the search and
        // the later steps need the name without the suffix.
        char cand[PATH_CHAR_MAX];
        copy_text(cand, sizeof cand, name);
        short p = 0, lp = 0;
        t_fourcc t = 0;
        if (path_xpcollextendedsearch(cand, &p, &t, typelist, count, &lp) == 0) {
            if (!lp) {
                copy_text(name, PATH_CHAR_MAX, cand);
                *outpath = p;
                *outtype = t;
                return 0;
            }
            low.keep(cand, p, t);
        }
    }
    if (!exclusive) {
        // The default folders come before the cache and the search list, so a file there wins over
        // one of the same name elsewhere. In each list the exact name is tried in all folders
        // before any suffix is.
        if (!(flags & LOCATEFILE_NODEFAULT)) {
            if (path_searchfilelist(g_pathlist_default, name, outpath, outtype, typelist, 0, count, 1) == 0) return 0;
            if (count > 0 &&
                path_pathlistextendedsearch(g_pathlist_default, name, outpath, outtype, typelist, count) == 0)
                return 0;
        }
        if (t_pathcache_fast *cache = path_getcache())
            if (pathcache_fast_locatefile(cache, name, outpath, outtype, typelist, count) == 0) return 0;
        if (g_zam_use_slow_but_complete_searching) {
            if (path_searchfilelist(g_pathlist_search, name, outpath, outtype, typelist, 0, count, 1) == 0) return 0;
            if (count > 0 &&
                path_pathlistextendedsearch(g_pathlist_search, name, outpath, outtype, typelist, count) == 0)
                return 0;
        }
    }
    // A low-priority entry of a collective gives way to any file found on the disk, which is why
    // it is answered only now.
    if (low.have) return low.answer(name, outpath, outtype);
    if (exclusive) {
        // The support list is used only in exclusive searches, after the collectives, and the
        // error is posted only for these; an ordinary miss is silent.
        if (g_pathlist_support) {
            if (path_searchfilelist(g_pathlist_support, name, outpath, outtype, typelist, 0, count, 1) == 0) return 0;
            if (count > 0 &&
                path_pathlistextendedsearch(g_pathlist_support, name, outpath, outtype, typelist, count) == 0)
                return 0;
        }
        error("%s: no such file in collective", name);
    }
    copy_text(name, PATH_CHAR_MAX, saved);
    return 1;
}

short locatefile(char *name, short *outpath, short *compiled) {
    short dp = 0, dc = 0;
    if (!outpath) outpath = &dp;
    if (!compiled) compiled = &dc;
    if (!name || !*name) return 1;
    const t_fourcc types[2] = {kZAMB, kTEXT};
    LowHit low;
    t_fourcc type = 0;
    // The collectives are asked without a type list, so an entry of any type is a hit; the two
    // types limit only the search of the folders.
    if (collective_step(name, nullptr, 0, outpath, &type, low)) {
        *compiled = type == kZAMB;
        return 0;
    }
    if (!exclusive_now(0)) {
        for (t_pathlink *list : {g_pathlist_default, g_pathlist_search}) {
            // Aliases are not followed here, unlike in the other searches: the last argument makes
            // path_searchfilelist pass over them.
            if (path_searchfilelist(list, name, outpath, &type, types, 0, 2, 0) == 0) {
                *compiled = type == kZAMB;
                return 0;
            }
        }
    }
    if (low.have) {
        low.answer(name, outpath, &type);
        *compiled = type == kZAMB;
        return 0;
    }
    if (exclusive_now(0)) error("%s: can't find in collective", name);
    return 1;
}

short locatefilelist(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count) {
    if (!name || !*name) return 1;
    // Looks in the folders alone, the default list first: no collectives, no suffixes and no
    // special handling of path names.
    if (path_searchfilelist(g_pathlist_default, name, outpath, outtype, typelist, 0, count, 1) == 0) return 0;
    return path_searchfilelist(g_pathlist_search, name, outpath, outtype, typelist, 0, count, 1) == 0 ? 0 : 1;
}

short locatefiletype(char *name, short *outpath, t_fourcc type, t_fourcc creator) {
    short dp = 0;
    if (!outpath) outpath = &dp;
    if (!name || !*name) return 1;
    const t_fourcc one[1] = {type};
    // Type 0 means any type: the count becomes 0, and the list then sets no limit except that
    // folders are left out. The creator is checked for files in folders but is not passed to the
    // collectives.
    const short n = type ? 1 : 0;
    LowHit low;
    t_fourcc found = 0;
    if (collective_step(name, one, n, outpath, &found, low)) return 0;
    if (!exclusive_now(0)) {
        for (t_pathlink *list : {g_pathlist_default, g_pathlist_search})
            if (path_searchfilelist(list, name, outpath, &found, one, creator, n, 1) == 0) return 0;
    }
    if (low.have) return low.answer(name, outpath, &found);
    return 1;
}

short locatefile_pathlist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                          short count) {
    short dp = 0;
    t_fourcc dt = 0;
    if (!outpath) outpath = &dp;
    if (!outtype) outtype = &dt;
    char saved[PATH_CHAR_MAX];
    if (!name || !*name || !copy_text(saved, sizeof saved, name)) return 1;
    // Follows the steps of locatefile_extended_flags with the caller's list in place of the global
    // ones, but tries no suffixes and does not consult the path cache.
    if (!typelist) count = 0;
    bool absolute = false;
    if (pathname_step(name, outpath, outtype, typelist, count, &absolute)) return 0;
    LowHit low;
    if (collective_step(name, typelist, count, outpath, outtype, low)) return 0;
    const bool exclusive = exclusive_now(0);
    // A full path name that led nowhere, or an exclusive search, leaves the list out, so only a
    // kept collective hit can still answer.
    if (!exclusive && !absolute &&
        path_searchfilelist(list, name, outpath, outtype, typelist, 0, count, 1) == 0)
        return 0;
    if (low.have) return low.answer(name, outpath, outtype);
    if (exclusive) error("%s: no such file in collective", name);
    copy_text(name, PATH_CHAR_MAX, saved);
    return 1;
}

short locateanyfile(const char *name, char *out, short *outpath) {
    short dp = 0;
    if (!outpath) outpath = &dp;
    char file[PATH_CHAR_MAX];
    if (!name || !*name || !copy_text(file, sizeof file, name)) return 1;
    t_fourcc type = 0;
    t_atom_long flag = 0;
    // A path name is tried as it stands; if that fails, its last component is looked for in the
    // lists, even for a full path name. The input is not changed, as the found name goes to out.
    if (path_namehasseparators(file, &flag)) {
        if (path_searchpathname(file, outpath, &type, nullptr, 0, 0) == 0) {
            if (out) copy_text(out, PATH_CHAR_MAX, file);
            return 0;
        }
        char last[PATH_CHAR_MAX];
        path_namefrompathname(name, last);
        copy_text(file, sizeof file, last);
    }
    for (t_pathlink *list : {g_pathlist_default, g_pathlist_search}) {
        if (path_searchfilelist(list, file, outpath, &type, nullptr, 0, 0, 1) == 0) {
            if (out) copy_text(out, PATH_CHAR_MAX, file);
            return 0;
        }
    }
    return 1;
}

short path_extendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count) {
    short dp = 0;
    t_fourcc dt = 0;
    if (!outpath) outpath = &dp;
    if (!outtype) outtype = &dt;
    if (!name || !*name) return 1;
    const bool exclusive = exclusive_now(0);
    LowHit low;
    // Each suffix is tried in every place before the next suffix, so an earlier suffix in the
    // search list beats a later one in a collective. In locatefile_extended_flags the place
    // decides first. A low-priority hit is kept across all candidates.
    bool hit = each_suffix(name, typelist, count, [&](char *cand) {
        if (collective_step(cand, typelist, count, outpath, outtype, low)) return true;
        if (exclusive) return false;
        for (t_pathlink *list : {g_pathlist_default, g_pathlist_search})
            if (path_searchfilelist(list, cand, outpath, outtype, typelist, 0, count, 1) == 0) return true;
        return false;
    });
    if (hit) return 0;
    if (low.have) return low.answer(name, outpath, outtype);
    return 1;
}

void *path_apply(method fn, const char *name, short path, const t_fourcc *typelist, short count) {
    char use[PATH_CHAR_MAX];
    if (!fn || !name || !copy_text(use, sizeof use, name)) return nullptr;
    char suffix[PATH_CHAR_MAX];
    fileformat_typesuffix(use, suffix, typelist, count);
    // The name is completed only when it has no known suffix and no such file exists. fn is called
    // in either case, also when no candidate was found, and then gets the name as given.
    if (!suffix[0] && !path_exists(path, use))
        each_suffix(use, typelist, count, [&](char *cand) { return path_exists(path, cand) != 0; });
    // use is a local buffer, so the text is valid only during the call and fn has to copy it to
    // keep it. The folder ID travels in a pointer-sized argument.
    return fn(use, reinterpret_cast<void *>(static_cast<t_ptr_int>(path)));
}

short path_tourl(const char *name, char *url) {
    if (!url) return 1;
    // Emptied first, so the early failures below leave an empty text.
    url[0] = 0;
    char file[PATH_CHAR_MAX];
    if (!name || !copy_text(file, sizeof file, name)) return 1;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) return 1;
    char abs[PATH_CHAR_MAX], boot[PATH_CHAR_MAX];
    if (path_topathname(path, file, abs) || path_nameconform(abs, boot, PATH_STYLE_SLASH, PATH_KIND_BOOT)) return 1;
    std::string u = "file://";
    for (const char *c = boot; *c; ++c) {
        // A space grows from one character to three, so "a b" becomes "a%20b". The address can
        // therefore be longer than the path name that fitted, which is why the last copy is
        // checked.
        if (*c == ' ')
            u += "%20";
        else
            u += *c;
    }
    if (!copy_text(url, PATH_CHAR_MAX, u.c_str())) return 1;
    return 0;
}

// The type is set to 0 at the start and stays so on failure. Positive values of path ask
// path_fileinfo, while folder IDs and 0 go to fileformat_filetype, which reports success with
// nonzero. On both ways a file of type 0 counts as a failure.
short getfiletype(const char *name, short path, t_fourcc *type) {
    t_fourcc dummy = 0;
    if (!type) type = &dummy;
    *type = 0;
    if (!name) return -1;
    if (path > 0) {
        t_fileinfo info;
        if (path_fileinfo(name, path, &info) || !info.type) return -1;
        *type = info.type;
        return 0;
    }
    t_fourcc t = 0;
    if (!fileformat_filetype(name, path, &t, nullptr, 0, 1) || !t) return -1;
    *type = t;
    return 0;
}

// Returns 0 for a file of one of the two types, otherwise -1; compiled is written only in the
// first case.
short iszamfile(const char *name, short path, short *compiled) {
    t_fourcc type = 0;
    if (getfiletype(name, path, &type)) return -1;
    if (type != kZAMB && type != kTEXT) return -1;
    if (compiled) *compiled = type == kZAMB;
    return 0;
}

short path_getzamfiletype(const char *name, short path, t_fourcc *type) {
    t_fourcc t = 0;
    short r = getfiletype(name, path, &t);
    // Unlike compiled in iszamfile, the type is written on -1 too: the real type of a file that is
    // not one of the two, or 0 when it could not be found out.
    if (type) *type = t;
    if (r || (t != kZAMB && t != kTEXT)) return -1;
    return 0;
}

} // extern "C"
