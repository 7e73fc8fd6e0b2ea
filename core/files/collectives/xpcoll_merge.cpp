// Merging a collective with the files on disk: each entry is compared with
// the same-named file found outside the open collectives, gets a state and
// a default action (conflicts wait for a choice), and a merge pass writes
// the chosen versions out, backing up whatever it replaces.
//
// Nothing on disk is replaced unless its backup was made first; files are
// written to a temporary name and renamed into place, and folders are made
// fresh, never over an existing item.
#include "core/files/collectives/xpcoll_internal.h"

#include "core/files/collectives/patcher_links.h"

#include "core/files/path_internal.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>


using namespace zamcoll;

namespace {

// State of one pass. xpcoll_initmerge and xpcoll_merge each build their own, so nothing here
// survives from one call to the next. prepare reports through the two lowprio fields; the merge
// pass uses the path fields as caches, where 0 means the folder has not been made yet. Bit 0 of
// flags lets the main entry take part.
struct MergeData {
    t_xpcoll *coll = nullptr;
    t_object *target = nullptr;
    t_atom_long flags = 0;
    t_symbol *device = nullptr;
    short destpath = 0;
    t_symbol *devfolder = nullptr;
    short devfilespath = 0;
    short devicepath = 0;
    short discardpath = 0;
    bool devfiles_made = false;
    bool lowprio = false;
    bool lowprio_nodisk = false;
};

bool is_main(const t_xpcentry *e) { return (e->e_flags & XPCENTRY_FLAG_MAIN) != 0; }
bool is_low(const t_xpcentry *e) { return (e->e_flags & XPCENTRY_FLAG_LOWPRIORITY) != 0; }

// Prefers the name with its case kept and falls back to the lower-case key. The result is never
// null, but it can be empty.
const char *entry_text(const t_xpcentry *e) {
    return e->e_name ? e->e_name->s_name : (e->e_lname ? e->e_lname->s_name : "");
}

// Gives the empty symbol instead of null when there is no named entry, so callers can read s_name
// without a check.
t_symbol *main_name(t_xpcoll *x) {
    t_xpcentry *m = xpcoll_getnamedentry(x, nullptr);
    return m && m->e_name ? m->e_name : gensym("");
}

// Builds a path for messages only. When no full path can be made the bare name is shown, so out is
// always filled.
void potential(short path, const char *name, char *out) {
    if (path_topotentialname(path, name, out, 0)) fmt(out, PATH_CHAR_MAX, "%s", name ? name : "");
}

// Refreshes what the entry knows about its disk file, then settles the cases that need no choice.
// Only conflicts keep the action set earlier, by the caller or by a former pass.
void prepare(t_xpcentry *e, MergeData &md) {
    // Returns before the disk fields are read, so a main entry left out of the pass keeps the
    // values it had. Its action is cleared, so a later merge that does pass bit 0 still writes
    // nothing for it.
    if (is_main(e) && !(md.flags & 1)) {
        e->e_mergeaction = XPCENTRY_MERGE_NOTHING;
        return;
    }
    if (is_low(e)) md.lowprio = true;
    // The search takes a writable buffer, and the text of a symbol is shared by everything using
    // that name, so it works on a copy.
    char name[PATH_CHAR_MAX];
    fmt(name, sizeof name, "%s", entry_text(e));
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {e->e_type};
    // An empty name, a failed search and a positive path all count as having no file on disk.
    // LOCATEFILE_NOCOLLECTIVES matters: without it the search could find the entry itself inside
    // an open collective. An entry of type 0 is searched for with no type filter.
    if (!name[0] ||
        locatefile_extended_flags(name, &path, &type, types, e->e_type ? 1 : 0, LOCATEFILE_NOCOLLECTIVES) != 0 ||
        path > 0) {
        // A date of 0 is what xpcentry_mergestate takes as "not on disk". It also makes a file
        // that turns up again later count as changed.
        e->e_diskpath = 0;
        e->e_diskmoddate = 0;
        if (is_low(e)) md.lowprio_nodisk = true;
    } else {
        t_uint32 date = 0, size = 0;
        path_getfilemoddate(name, path, &date);
        path_getfilesize(name, path, &size);
        // A choice holds only for the disk file it was made for. If the file had date 100 and size
        // 20 and still has them, the chosen action stays; with date 101 the entry goes back to
        // unresolved. Low-priority entries get "nothing" instead, so they never wait for a choice.
        if (date != e->e_diskmoddate || size != e->e_disksize) {
            e->e_diskmoddate = date;
            e->e_disksize = size;
            e->e_mergeaction = is_low(e) ? XPCENTRY_MERGE_NOTHING : XPCENTRY_MERGE_UNRESOLVED;
        }
        e->e_diskpath = path;
    }
    // State 1 (nothing on disk) and state 5 (same file) have one sensible outcome, which overrides
    // any earlier action. States 2 to 4 are conflicts and keep theirs.
    switch (xpcentry_mergestate(e)) {
    case 1: e->e_mergeaction = XPCENTRY_MERGE_USECOLLECTIVE; break;
    case 5: e->e_mergeaction = XPCENTRY_MERGE_NOTHING; break;
    default: break;
    }
}

void stale(t_xpcoll *x) {
    if (x) x->c_conflictsstale = 1;
}

// Recounts both totals in one walk. The unresolved entries are a subset of the conflicts. Clearing
// the stale mark lets later queries use the stored numbers.
void update_counts(t_xpcoll *x) {
    t_atom_long c = 0, u = 0;
    for (t_xpcentry *e : x->c_entries->list) {
        if (xpcentry_isconflict(e)) c++;
        if (xpcentry_isunresolvedconflict(e)) u++;
    }
    x->c_numconflicts = c;
    x->c_numunresolved = u;
    x->c_conflictsstale = 0;
}

// The device-files folder and the device's folder in it, made on demand.
short device_folder(MergeData &md) {
    // Returns 0 when no folder name was given or a folder can't be made. Backups then fail too, as
    // the discard folder lies inside this one, so files already on disk stay as they are.
    if (md.devicepath) return md.devicepath;
    if (!md.devfolder || !md.devfolder->s_name[0]) return 0;
    short files = 0;
    if (path_createfolder(md.destpath, md.devfolder->s_name, &files)) return 0;
    md.devfilespath = files;
    md.devfiles_made = true;
    if (!md.device || !md.device->s_name[0]) {
        md.devicepath = files;
    } else if (path_createfolder(files, md.device->s_name, &md.devicepath)) {
        md.devicepath = 0;
    }
    return md.devicepath;
}

// One folder per pass for what is put aside, named by the date and time; a
// name already taken gets a number, so that two passes in one second never
// share a folder.
short discard_folder(MergeData &md) {
    if (md.discardpath) return md.discardpath;
    const short dev = device_folder(md);
    if (!dev) return 0;
    t_datetime d;
    systime_datetime(&d);
    char base[128], name[160];
    // Gives for example discarded_2024-03-05_14-07-09; if that is refused, the next try ends in
    // -2, and so on up to -999. After that the result is 0, which callers treat as no backup
    // possible.
    fmt(base, sizeof base, "discarded_%.4ld-%.2ld-%.2ld_%.2ld-%.2ld-%.2ld", static_cast<long>(d.datetime_year),
             static_cast<long>(d.datetime_month), static_cast<long>(d.datetime_day),
             static_cast<long>(d.datetime_hour), static_cast<long>(d.datetime_minute),
             static_cast<long>(d.datetime_second));
    for (int i = 1; i < 1000; i++) {
        if (i == 1) fmt(name, sizeof name, "%s", base);
        else fmt(name, sizeof name, "%s-%d", base, i);
        // The loop relies on create_fresh_folder refusing an item that already exists: that
        // refusal moves it on to the next name.
        if (create_fresh_folder(dev, name, &md.discardpath) == 0) return md.discardpath;
    }
    return 0;
}

// Copies the disk file (or bundle folder) into the discarded-files folder;
// true when the copy is there.
bool back_up_disk_file(t_xpcentry *e, MergeData &md) {
    const char *name = entry_text(e);
    char from[PATH_CHAR_MAX], to[PATH_CHAR_MAX] = "";
    potential(e->e_diskpath, name, from);
    const short discard = discard_folder(md);
    bool ok = false;
    if (discard) {
        potential(discard, name, to);
        // A name already present in the discard folder leaves ok false, so an earlier backup is
        // not overwritten and the caller leaves the disk file alone.
        if (!path_exists(discard, name)) {
            // A bundle is a folder on disk, so it is copied as a folder through its path ID; other
            // entries are copied as single files.
            if (e->e_type == kILAX) {
                char sys[PATH_CHAR_MAX];
                short bundle = 0;
                if (zampath::item_sysname(e->e_diskpath, name, sys, sizeof sys, false) == 0 &&
                    (bundle = zampath::folder_id(sys)) != 0) {
                    short made = 0;
                    ok = path_copyfolder(bundle, discard, name, 1, &made) == 0;
                }
            } else {
                ok = path_copyfile(e->e_diskpath, name, discard, nullptr) == 0;
            }
        }
    }
    if (ok) post("copied original disk file from %s to %s\n", from, to);
    else error("error copying original disk file from %s to %s\n", from, to);
    return ok;
}

// Writes the collective's version out: over the disk file in its own folder when there is one,
// otherwise into the device folder. The backup has to come first, because the steps below delete
// or replace what is there.
void use_collective(t_xpcentry *e, MergeData &md) {
    t_xpcoll *x = md.coll;
    const char *name = entry_text(e);
    // What is on disk is replaced only once its backup exists.
    if (e->e_diskpath && !back_up_disk_file(e, md)) {
        error("xpcentry_merge: %s left unchanged on disk, it could not be backed up\n", name);
        return;
    }
    const short dest = e->e_diskpath ? e->e_diskpath : device_folder(md);
    char where[PATH_CHAR_MAX];
    if (dest < 0) potential(dest, name, where);
    else fmt(where, sizeof where, "%s", name);
    bool ok = false;
    // Usable folders have negative path IDs here; a 0 from device_folder skips the writing and
    // ends in the error message.
    if (dest < 0) {
        if (e->e_type == kILAX) {
            // lstat looks at the item itself, so a link whose target is gone is still found and
            // removed. When nothing is there, clear stays true and the bundle is written straight
            // away.
            struct stat st;
            char sys[PATH_CHAR_MAX];
            bool clear = true;
            // The backed-up bundle goes (a link itself, never what it names).
            if (zampath::item_sysname(dest, name, sys, sizeof sys, false) == 0 && lstat(sys, &st) == 0)
                clear = path_deletefolder(dest, name) == 0;
            ok = clear && xpcoll_writemachoextern(x, e, name, name, dest, 1) == 0;
        } else {
            ok = write_entry_file(x, e, name, dest, true) == 0;
        }
    }
    if (ok) post("file written to %s\n", where);
    else error("error writing file to %s\n", where);
    if (ok && e->e_type == kJSON) patcher_update_users(gensym(name));
}

// The disk file wins and is not touched. The collective's version is what gets written to the
// discard folder, so the version not chosen can still be recovered.
void use_disk(t_xpcentry *e, MergeData &md) {
    t_xpcoll *x = md.coll;
    const char *name = entry_text(e);
    static t_symbol *const s_classupdate = gensym("classupdate");
    if (e->e_type == kJSON && md.target && zgetfn(md.target, s_classupdate)) {
        // What the target reloads must come from disk, not from here.
        const t_atom_long saved = x->c_searchflags;
        x->c_searchflags |= 1;
        object_method(md.target, s_classupdate, gensym(name));
        x->c_searchflags = saved;
    }
    const short discard = discard_folder(md);
    if (!discard) return;
    char where[PATH_CHAR_MAX];
    potential(discard, name, where);
    post("backing up file: %s\n", where);
    const bool ok = e->e_type == kILAX ? xpcoll_writemachoextern(x, e, name, name, discard, 1) == 0
                                       : write_entry_file(x, e, name, discard, false) == 0;
    if (!ok) error("unable to open file for writing: %s\n", where);
}

// Matches names such as reverb/plist. The test runs on the lower-case name, so case does not
// matter, and an entry without a name is no part.
bool is_bundle_part(const t_xpcentry *e) {
    const char *n = e->e_lname ? e->e_lname->s_name : "";
    return strstr(n, "/plist") || strstr(n, "/resfile") || strstr(n, "/resource") || strstr(n, "/executable");
}

void merge_entry(t_xpcentry *e, MergeData &md) {
    if (is_main(e) && !(md.flags & 1)) return;
    // Parts are not merged by themselves; the bundle's own entry is written as a whole by
    // xpcoll_writemachoextern.
    if (is_bundle_part(e)) return;
    t_filehandle fh = nullptr;
    // Opening serves as a test: an entry that can't be read is dropped before its disk file is
    // backed up or replaced. The handle stays open during the action and is closed on every path
    // after the switch.
    if (xpcoll_openentry(md.coll, e, &fh)) {
        error("xpcentry_merge: can't open entry %s\n", entry_text(e));
        return;
    }
    switch (e->e_mergeaction) {
    case XPCENTRY_MERGE_UNRESOLVED: bug("xpcentry_merge: mergeaction is unknown\n"); break;
    case XPCENTRY_MERGE_USECOLLECTIVE: use_collective(e, md); break;
    case XPCENTRY_MERGE_USEDISK: use_disk(e, md); break;
    default: break;
    }
    sysfile_close(fh);
}

// ---- Messages of the collective class. ----

void *m_initmerge(t_xpcoll *x, t_atom_long flags) {
    // These wrappers return numbers packed into a pointer-sized result, so the caller must convert
    // the pointer back to an integer instead of following it.
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_initmerge(x, flags)));
}
void *m_merge(t_xpcoll *x, t_object *target, t_atom_long destpath, t_symbol *devfolder, t_atom_long flags) {
    return reinterpret_cast<void *>(
        static_cast<intptr_t>(xpcoll_merge(x, target, static_cast<short>(destpath), devfolder, flags)));
}
void *m_numconflicts(t_xpcoll *x) { return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_numconflicts(x))); }
void *m_numunresolved(t_xpcoll *x) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_numunresolvedconflicts(x)));
}
void *m_nummergeaction(t_xpcoll *x, t_atom_long action) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_nummergeaction(x, action)));
}
void *m_numusedisk(t_xpcoll *x) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_nummergeaction(x, XPCENTRY_MERGE_USEDISK)));
}
void *m_numusecollective(t_xpcoll *x) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_nummergeaction(x, XPCENTRY_MERGE_USECOLLECTIVE)));
}
void *m_haslowpriority(t_xpcoll *x) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(xpcoll_haslowpriority(x)));
}

} // namespace

namespace zamcoll {

// The message names are tied to the wrappers only here. The two names ending in usedisk and
// usecollective take no action argument, as their wrappers supply it.
void add_merge_methods(t_class *c) {
    class_addmethod(c, as_method(m_initmerge), "initmerge", A_CANT, 0);
    class_addmethod(c, as_method(m_merge), "merge", A_CANT, 0);
    class_addmethod(c, as_method(m_numconflicts), "numconflicts", A_CANT, 0);
    class_addmethod(c, as_method(m_numunresolved), "numunresolvedconflicts", A_CANT, 0);
    class_addmethod(c, as_method(m_nummergeaction), "nummergeaction", A_CANT, 0);
    class_addmethod(c, as_method(m_numusedisk), "nummergeactionusedisk", A_CANT, 0);
    class_addmethod(c, as_method(m_numusecollective), "nummergeactionusecollective", A_CANT, 0);
    class_addmethod(c, as_method(m_haslowpriority), "haslowpriority", A_CANT, 0);
}

} // namespace zamcoll

extern "C" {

// With an entry dated 100: no disk file gives 1, a disk date of 90 gives 2 (collective newer), 110
// gives 3 (disk newer). With equal dates, differing sizes give 4 and equal sizes 5. The test for 0
// must come first, or a missing file would look like an older one. Bundles are compared by date
// alone.
t_atom_long xpcentry_mergestate(t_xpcentry *e) {
    if (!e) return 0;
    if (e->e_diskmoddate == 0) return 1;
    if (e->e_moddate < e->e_diskmoddate) return 3;
    if (e->e_diskmoddate < e->e_moddate) return 2;
    if (e->e_type == kILAX || e->e_size == e->e_disksize) return 5;
    return 4;
}

t_atom_long xpcentry_mergeaction(t_xpcentry *e) { return e ? e->e_mergeaction : 0; }

void xpcentry_setmergeaction(t_xpcentry *e, t_atom_long action) {
    if (!e) return;
    e->e_mergeaction = action;
    // The number of unresolved conflicts depends on the action, so the stored counts must be taken
    // again.
    stale(e->e_coll);
}

t_atom_long xpcentry_isconflict(t_xpcentry *e) {
    // A null entry has state 0 and is no conflict, which also keeps the unresolved test below from
    // reading its action.
    const t_atom_long s = xpcentry_mergestate(e);
    return s == 2 || s == 3 || s == 4 ? 1 : 0;
}

t_atom_long xpcentry_isunresolvedconflict(t_xpcentry *e) {
    return xpcentry_isconflict(e) && e->e_mergeaction == XPCENTRY_MERGE_UNRESOLVED ? 1 : 0;
}

// Run this before xpcoll_merge, which acts on the disk paths and actions set here and does not
// look for the files again.
t_atom_long xpcoll_initmerge(t_xpcoll *x, t_atom_long flags) {
    if (!x) return 0;
    MergeData md;
    md.coll = x;
    md.flags = flags;
    md.device = main_name(x);
    stale(x);
    for (t_xpcentry *e : x->c_entries->list) prepare(e, md);
    // Bit 0 means a low-priority entry took part, bit 1 that one of them has no disk file. A
    // single low-priority entry missing on disk therefore gives 3.
    return (md.lowprio ? 1 : 0) | (md.lowprio_nodisk ? 2 : 0);
}

// Carries out the action of each entry in list order. An entry that fails is reported and the pass
// goes on; the result is 0 either way.
t_atom_long xpcoll_merge(t_xpcoll *x, t_object *target, short destpath, t_symbol *devfolder, t_atom_long flags) {
    if (!x) return 0;
    MergeData md;
    md.coll = x;
    md.target = target;
    md.flags = flags;
    md.destpath = destpath;
    md.devfolder = devfolder;
    // The device name becomes a folder name, so it must not be empty: first the main entry's name,
    // then the first non-empty attribute of the target, at last a unique symbol.
    t_symbol *device = main_name(x);
    if (!device->s_name[0] && target) {
        for (const char *attr : {"filename", "name", "title"}) {
            t_symbol *s = object_attr_getsym(target, gensym(attr));
            if (s && s->s_name[0]) {
                device = s;
                break;
            }
        }
    }
    if (!device->s_name[0]) device = symbol_unique();
    md.device = device;
    // Closing entry files must not free the collective halfway.
    Hold hold(x);
    // Loops over a copy of the pointers, because the target's classupdate method runs during the
    // pass and a change to the list would invalidate the iteration.
    const std::vector<t_xpcentry *> entries = x->c_entries->list;
    for (t_xpcentry *e : entries) merge_entry(e, md);
    // Both tests are needed: the outer folder may have been made while the device's folder in it
    // failed. A pass that wrote nothing there adds no search path.
    if (md.devfiles_made && md.devicepath) {
        char name[PATH_CHAR_MAX];
        if (path_topathname(md.devicepath, "", name) == 0) path_addnamed(1, name, 0);
    }
    stale(x);
    return 0;
}

t_atom_long xpcoll_numconflicts(t_xpcoll *x) {
    if (!x) return 0;
    // Counts are taken only when asked for after a change, so setting many actions in a row costs
    // a single recount.
    if (x->c_conflictsstale) update_counts(x);
    return x->c_numconflicts;
}

t_atom_long xpcoll_numunresolvedconflicts(t_xpcoll *x) {
    if (!x) return 0;
    if (x->c_conflictsstale) update_counts(x);
    return x->c_numunresolved;
}

// Counts afresh at each call and ignores the conflict state, so entries without a conflict are
// included if they carry the action.
t_atom_long xpcoll_nummergeaction(t_xpcoll *x, t_atom_long action) {
    if (!x) return 0;
    t_atom_long n = 0;
    for (t_xpcentry *e : x->c_entries->list)
        if (e->e_mergeaction == action) n++;
    return n;
}

t_atom_long xpcoll_haslowpriority(t_xpcoll *x) {
    if (!x) return 0;
    for (t_xpcentry *e : x->c_entries->list)
        if (is_low(e)) return 1;
    return 0;
}

} // extern "C"
