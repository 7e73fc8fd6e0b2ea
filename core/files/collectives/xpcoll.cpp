// Open collectives: collective records with their volume IDs, the entry
// lookups by name, opening entries as files, the hooks through which the
// file search, file information and file opening reach entries, loading a
// collective's patchers, plug-ins carried in collectives, and reference
// counting with the late release of collectives made in memory.
// Main thread only.
#include "core/files/collectives/xpcoll_internal.h"

#include "core/files/collectives/patcher_links.h"
#include "core/files/collectives/xpcoll_open.h"

#include "core/files/path_internal.h"
#include "core/files/replacefile_internal.h"
#include "core/files/search_internal.h"

#include <ctype.h>
#include <stdarg.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
// Keeps the list of open collectives and serves their entries as files. A record gets a free
// volume ID in xpcoll_newfile or xpcoll_opensysfile, its entries are then read, and xpcoll_load
// may open some of them. Lookups go from a volume ID or a lowercased name to a record, then to an
// entry, which xpcoll_openentry turns into a file handle that counts as a use of the collective.
// Records die when their count reaches zero, at once or after a delay if they have a clock. The
// flag below, off at first, must be nonzero before plug-ins carried in collectives are loaded.
char g_xpcoll_loadcode = 0;
}


using namespace zamcoll;

namespace {

// The next volume ID to try, not the number of open collectives. IDs below 10 are not handed out.
short s_volcount = 10;
// Folder ID of the temporary folder, or 0 while none has been made.
short s_temp_pathid = 0;
// Delay in milliseconds between the latest dereference of a collective that has a clock and its
// release; 60000 is one minute.
double s_latefree_ms = 60000.;
t_class *s_class = nullptr;

void coll_free_fn(t_xpcoll *x);

// Message handler that adds one use through xpcoll_reference; coll_fclose takes one away and may
// free the collective, so x must not be touched after that call.
void *coll_fopen(t_xpcoll *x) {
    xpcoll_reference(x);
    return nullptr;
}
void *coll_fclose(t_xpcoll *x) {
    xpcoll_dereference(x);
    return nullptr;
}

void latefree_tick(t_xpcoll *x) { xpcoll_latefree(x); }

// A reserved path value, not a folder, marks collectives whose bytes lie in memory;
// xpcoll_openentry uses it to choose between reading memory and reopening a file.
bool is_memory_collective(const t_xpcoll *x) { return x->c_filepath == XPCOLL_MEMORY_PATH; }

bool has_volid(short id) {
    for (t_xpcoll *x : all())
        if (x->c_volid == id) return true;
    return false;
}

bool type_listed(t_fourcc type, const t_fourcc *typelist, short count) {
    // A missing or empty list puts no limit on the type, so callers that do not care pass nullptr
    // and 0.
    if (count <= 0 || !typelist) return true;
    for (short i = 0; i < count; i++)
        if (typelist[i] == type) return true;
    return false;
}

// The folder where plug-ins from collectives are written out: a private
// folder (mode 0700) with an unpredictable name inside the per-user
// temporary folder, made when first needed.
short temp_folder() {
    if (s_temp_pathid) {
        char sys[PATH_CHAR_MAX];
        struct stat st;
        // The remembered folder may have been removed or replaced since it was made. lstat does
        // not follow links, so a link now standing in its place fails the directory test, and a
        // new folder is made below.
        if (zampath::folder_sysname(s_temp_pathid, sys, sizeof sys) == 0 && lstat(sys, &st) == 0 && S_ISDIR(st.st_mode))
            return s_temp_pathid;
        s_temp_pathid = 0;
    }
    const short base = path_tempfolder();
    char folder[PATH_CHAR_MAX], tmpl[PATH_CHAR_MAX];
    if (!base || zampath::folder_sysname(base, folder, sizeof folder)) {
        cpost("error %d creating folder %s\n", -1, "Tarvorific-zxt");
        return 0;
    }
    if (!fmt(tmpl, sizeof tmpl, "%s/Tarvorific-zxt-XXXXXX", folder) ||
        !mkdtemp(tmpl)) {
        cpost("error %d creating folder %s\n", errno, "Tarvorific-zxt");
        return 0;
    }
    s_temp_pathid = zampath::folder_id(tmpl);
    return s_temp_pathid;
}

// A fresh private subfolder of the temporary folder for one plug-in.
short fresh_temp_subfolder() {
    // Each call makes another subfolder, so two plug-ins with the same file name, or one loaded
    // twice, do not meet on disk.
    const short temp = temp_folder();
    char folder[PATH_CHAR_MAX], tmpl[PATH_CHAR_MAX];
    if (!temp || zampath::folder_sysname(temp, folder, sizeof folder)) return 0;
    if (!fmt(tmpl, sizeof tmpl, "%s/x-XXXXXX", folder) || !mkdtemp(tmpl))
        return 0;
    return zampath::folder_id(tmpl);
}

// Opens one entry as a patcher (or hands what it made to the client).
void load_entry(t_xpcoll *x, t_xpcentry *e) {
    // The collective's volume ID is passed as the path, which leads the file loader back to this
    // collective for the contents. The lowercased name stands in when an entry has no original
    // one.
    void *made = fileload_type(e->e_name ? e->e_name->s_name : e->e_lname->s_name, x->c_volid, e->e_type);
    if (x->c_clientarg && x->c_clientfn) {
        // The client is called even when nothing could be made, so it must accept a null object.
        // It replaces the frontcoll message below.
        x->c_clientfn(x->c_clientarg, x, static_cast<t_object *>(made));
        return;
    }
    static t_symbol *const s_frontcoll = gensym("frontcoll");
    if (made && x->c_loading && zgetfn(static_cast<t_object *>(made), s_frontcoll))
        object_method(made, s_frontcoll, x, noclose_toplevel());
}

bool begins_init_star(const t_xpcentry *e) { return e->e_lname && !strncmp(e->e_lname->s_name, "init*", 5); }

} // namespace

// Opens a collective, reads its directory and optionally loads it. A null result has two meanings,
// told apart by opened: false when opening or reading failed, true when the load ran and the
// collective was released at its end because nothing kept it.
t_xpcoll *zamcoll_open(const char *name, short path, t_fourcc type, short load, short argc, t_atom *argv,
                       bool *opened) {
    *opened = false;
    if (!name) return nullptr;
    t_xpcoll *x = nullptr;
    if (type == kZXC) {
        x = xpcoll_newfile(gensym(name), path, PATH_READ_PERM);
    } else {
        if ((argc & 0x8000) && path > 0) argc = 0;
        x = xpcoll_newresfile(gensym(name), path);
    }
    if (!x) {
        error("%s: error opening file", name);
        return nullptr;
    }
    t_zam_err e = xpcoll_loaddirectory(x);
    if (e) {
        error("%s: error %d making directory", name, static_cast<int>(e));
        // Freeing the record also closes its file and drops it from the list, through
        // coll_free_fn.
        object_free(x);
        return nullptr;
    }
    *opened = true;
    if (!load) return x;
    // The load releases the collective when nothing it opened keeps it:
    // whether it survived is checked by its volume ID, never by the pointer.
    const short vol = x->c_volid;
    xpcoll_load(x, argc, argv);
    return xpcoll_fromvolid(vol);
}

// ---------------------------------------------------------------------------
// Shared helpers.
// ---------------------------------------------------------------------------

namespace zamcoll {

// The list owns its entries, so entry pointers handed out by the lookups are good only while the
// collective lives. They come from sysmem in entry_new and must go back the same way, not through
// delete.
Entries::~Entries() {
    for (t_xpcentry *e : list) sysmem_freeptr(e);
}

// Adds the entry to the list and, if it has a name, to the name index. Set the name before
// appending; a later change must go through entry_setname, or the index would still lead from the
// old name.
void Entries::append(t_xpcentry *e) {
    list.push_back(e);
    if (e->e_lname) m_index[e->e_lname].push_back(e);
}

// Null when the name was not indexed. After a rename the vector of the old name can remain with
// nothing in it, so callers must cope with an empty result as well.
const std::vector<t_xpcentry *> *Entries::named(t_symbol *lname) const {
    auto it = m_index.find(lname);
    return it == m_index.end() ? nullptr : &it->second;
}

// Moves an entry from its old name to its present one. e_lname must already hold the new name, and
// the entry must be in the list, since its place there decides its place among entries of the same
// name.
void Entries::reindex(t_xpcentry *e, t_symbol *oldname) {
    if (oldname) {
        auto it = m_index.find(oldname);
        if (it != m_index.end()) {
            auto &v = it->second;
            v.erase(std::remove(v.begin(), v.end(), e), v.end());
        }
    }
    if (!e->e_lname) return;
    // Keep list order within the name's entries.
    auto &v = m_index[e->e_lname];
    // With the list A, B, C, where A and C share a name and B now takes it too, the loop passes A,
    // which lies before B, stops at C and inserts B between them. Lookups that take the first
    // match thus keep following list order.
    auto pos = std::find(list.begin(), list.end(), e);
    auto at = v.begin();
    while (at != v.end() && std::find(list.begin(), pos, *at) != pos) ++at;
    v.insert(at, e);
}

// Builds the class on first use and returns the same one afterwards. s_class is set last, so a
// failed class_new is tried again at the next call.
t_class *coll_class() {
    if (s_class) return s_class;
    t_class *c = class_new("xpcoll", nullptr, as_method(coll_free_fn), sizeof(t_xpcoll), nullptr, 0);
    if (!c) return nullptr;
    class_addmethod(c, as_method(coll_fopen), "fopen", A_CANT, 0);
    class_addmethod(c, as_method(coll_fclose), "fclose", A_CANT, 0);
    add_merge_methods(c);
    s_class = c;
    return c;
}

// The vector is made on first use and not destroyed at exit, so a collective freed during shutdown
// can still take itself off the list.
std::vector<t_xpcoll *> &all() {
    static std::vector<t_xpcoll *> *s_all = new std::vector<t_xpcoll *>;
    return *s_all;
}

// The entry starts zeroed and is not yet in the owner's list. Until Entries::append takes it, the
// caller must free it with sysmem_freeptr if it gives up.
t_xpcentry *entry_new(t_xpcoll *owner) {
    auto *e = static_cast<t_xpcentry *>(sysmem_newptrclear(sizeof(t_xpcentry)));
    if (e) e->e_coll = owner;
    return e;
}

// Returns a symbol, so names that differ only in case can be compared and indexed by pointer. Null
// counts as the empty string, and text too long for the buffer is cut.
t_symbol *lower(const char *name) {
    char buf[PATH_CHAR_MAX];
    fmt(buf, sizeof buf, "%s", name ? name : "");
    lower_string(buf);
    return gensym(buf);
}

void entry_setname(t_xpcentry *e, const char *name) {
    t_symbol *old = e->e_lname;
    e->e_name = name ? gensym(name) : nullptr;
    e->e_lname = name ? lower(name) : nullptr;
    if (e->e_coll && e->e_coll->c_entries && old != e->e_lname) {
        auto &l = e->e_coll->c_entries->list;
        // An entry that is not in the list yet is left out of the index here, because append will
        // index it; indexing it now would enter it twice.
        if (std::find(l.begin(), l.end(), e) != l.end()) e->e_coll->c_entries->reindex(e, old);
    }
}

namespace {
// One path component: not empty, not too long, not "." or "..", and without a slash. These pieces
// later become file names on disk, so a name must not be able to point to another folder.
bool piece_ok(const char *s, size_t n) {
    if (n == 0 || n > PATH_FILENAME_MAXLEN) return false;
    if ((n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return false;
    return memchr(s, '/', n) == nullptr;
}
} // namespace

// Accepts a plain file name or one of the fixed bundle forms. For example "foo/executable" and
// "foo/resfile/a.png" pass, while "../plist", "foo/other" and "foo/resfile/a/b" are refused.
bool entry_name_ok(const char *name) {
    if (!name) return false;
    const size_t n = strlen(name);
    if (n == 0 || n > kMaxString) return false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Control characters and DEL are refused; bytes of 0x80 and above pass, so UTF-8 names are
        // accepted.
        if (c < 0x20 || c == 0x7f) return false;
    }
    const char *slash = strchr(name, '/');
    if (!slash) return piece_ok(name, n);
    // A part of a plug-in bundle: "<base>/executable", "<base>/plist",
    // "<base>/resource" or "<base>/resfile/<file>".
    if (!piece_ok(name, static_cast<size_t>(slash - name))) return false;
    const char *rest = slash + 1;
    if (!strcmp(rest, "executable") || !strcmp(rest, "plist") || !strcmp(rest, "resource")) return true;
    if (strncmp(rest, "resfile/", 8) != 0) return false;
    const char *file = rest + 8;
    return piece_ok(file, strlen(file));
}

std::string fourcc_text(t_fourcc t) {
    if (!t) return "<zero>";
    std::string s(4, ' ');
    for (int i = 0; i < 4; i++) {
        // Takes the bytes from the highest down, so 0x54455854 gives "TEXT" whatever the byte
        // order of the machine. Bytes that cannot be printed become question marks, which keeps
        // the text fit for messages.
        const char c = static_cast<char>((t >> (24 - 8 * i)) & 0xff);
        s[static_cast<size_t>(i)] = isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return s;
}

// Reads a whole entry into a new handle, which the caller must free with sysmem_freehandle.
// Opening and closing the entry changes the collective's count, so a caller that goes on using x
// or e afterwards should hold a reference of its own.
t_zam_err read_entry(t_xpcoll *x, t_xpcentry *e, t_handle *h) {
    *h = nullptr;
    t_filehandle fh = nullptr;
    t_zam_err err = xpcoll_openentry(x, e, &fh);
    if (err) return err;
    err = sysfile_readtohandle(fh, h);
    sysfile_close(fh);
    return err;
}

// Makes a folder that must not exist yet and gives back its ID. Real folders have negative IDs, so
// a parent of 0 or a collective's positive ID is refused.
short create_fresh_folder(short parent, const char *name, short *made) {
    if (made) *made = 0;
    if (parent >= 0 || !zampath::plain_name(name)) return -1;
    char folder[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
    if (zampath::folder_sysname(parent, folder, sizeof folder) || !zampath::join_sys(sys, sizeof sys, folder, name))
        return -1;
    // The parent is opened once and the new folder made relative to that descriptor. O_DIRECTORY
    // makes the open fail if the path is not a folder.
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    // mkdirat fails on any existing item, a link included, and follows none.
    const int r = mkdirat(dir, name, 0777);
    close(dir);
    if (r != 0) return -1;
    const short id = zampath::folder_id(sys);
    if (!id) return -1;
    if (made) *made = id;
    return 0;
}

// Copies an entry out to a real folder. With replace false an existing item of that name is kept
// and PATH_ERR_DUPLICATE comes back; with replace true it is overwritten in one step.
t_zam_err write_entry_file(t_xpcoll *x, t_xpcentry *e, const char *name, short destpath, bool replace) {
    if (destpath >= 0 || !zampath::plain_name(name)) return PATH_ERR_BADNAME;
    t_handle h = nullptr;
    t_zam_err err = read_entry(x, e, &h);
    if (err) return err;
    char folder[PATH_CHAR_MAX], tmp[PATH_CHAR_MAX];
    // The temporary name lies in the destination folder itself, because a rename works only within
    // one file system.
    if (zampath::folder_sysname(destpath, folder, sizeof folder) ||
        !fmt(tmp, sizeof tmp, "%s/.%s.XXXXXX", folder, name)) {
        sysmem_freehandle(h);
        return PATH_ERR_BADNAME;
    }
    // The bytes go into a new temporary file that is then renamed into
    // place, so that a failed write leaves what was on disk untouched.
    int fd = mkstemp(tmp);
    if (fd < 0) {
        sysmem_freehandle(h);
        return zampath::errno_code(errno);
    }
    const size_t size = sysmem_handlesize(h);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked for, so the loop goes on from what is done. An
        // error or a zero count ends it with done below size, which marks the write as failed.
        ssize_t w = write(fd, *h + done, size - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    sysmem_freehandle(h);
    // mkstemp makes the file readable by its owner alone, so the usual mode is set here: 0644 less
    // the process's mask, for example 0640 under a mask of 027. The mask can be read only by
    // setting it, so it is set to 0 and put back at once.
    fchmod(fd, 0644 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }());
    // The bytes must be complete and flushed to disk before the rename, or a crash could leave the
    // final name on a short file.
    const bool ok = done == size && fsync(fd) == 0;
    close(fd);
    int dir = ok ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const char *leaf = strrchr(tmp, '/') + 1;
    int r = -1;
    if (dir >= 0) {
        r = replace ? renameat(dir, leaf, dir, name) : renameat2(dir, leaf, dir, name, RENAME_NOREPLACE);
        if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: link, then drop.
            r = linkat(dir, leaf, dir, name, 0);
            if (r == 0) unlinkat(dir, leaf, 0);
        }
        // The temporary file must not stay behind when it could not be put in place.
        if (r != 0) unlinkat(dir, leaf, 0);
        close(dir);
    } else {
        unlink(tmp);
    }
    // -1 means that the bytes were not fully written or flushed; PATH_ERR_DUPLICATE means that
    // they were, but the file could not be given its name.
    if (r != 0) return ok ? PATH_ERR_DUPLICATE : -1;
    // A date of 0 means that the entry has none, and the file keeps the time of writing.
    if (e->e_moddate) path_setfilemoddate(name, destpath, e->e_moddate);
    return 0;
}

// Takes effect at the next dereference; a clock that is already running keeps the delay it was
// started with.
void set_latefree_delay(double ms) { s_latefree_ms = ms; }

bool fmt(char *dst, size_t cap, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(dst, cap, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs, so cut text is noticed: with a cap of 4,
    // "abcd" returns 4, leaves "abc" in dst and gives false. Callers that accept cut text ignore
    // the result.
    return n >= 0 && static_cast<size_t>(n) < cap;
}

} // namespace zamcoll

namespace {

// Runs when the object is freed, whatever its count. The record leaves the list first, so that no
// lookup can find it while its parts are being torn down. It also runs for a record that
// xpcoll_new gave up on, which is not in the list and has no entries.
void coll_free_fn(t_xpcoll *x) {
    auto &l = all();
    l.erase(std::remove(l.begin(), l.end(), x), l.end());
    xpcoll_closefile(x);
    delete x->c_entries;
    x->c_entries = nullptr;
    if (x->c_loadargv) sysmem_freeptr(x->c_loadargv);
    x->c_loadargv = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Links to the path layer: positive path IDs are collectives.
// ---------------------------------------------------------------------------

namespace zampath {

int collective_gettype(const char *name, short path, t_uint32 *type) {
    t_fileinfo info = {0, 0, 0, 0};
    // No type list is given, so an entry of any type answers. On failure the type is set to 0
    // rather than left as it was.
    const short r = xpcoll_gettype(name, path, nullptr, 0, &info);
    if (type) *type = r ? 0 : info.type;
    return r;
}
int collective_sourcetype(short path) { return xpcoll_sourcetype(nullptr, path); }
int collective_openfile(const char *name, short path, t_filehandle *fh, short perm) {
    return xpcoll_openfile(name, path, fh, perm);
}
bool collective_exists(const char *name, short path) {
    t_xpcoll *x = xpcoll_fromvolid(path);
    // An empty name asks for the main entry, as in xpcoll_gettypenamedentry.
    return x && xpcoll_getnamedentry(x, name);
}

} // namespace zampath

namespace zamsearch {

short collective_filesearch(const char *name, short path, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                            short count, short *lowpriority) {
    return xpcoll_filesearch(name, path, outpath, outtype, typelist, count, lowpriority);
}

} // namespace zamsearch

extern "C" {

// ---------------------------------------------------------------------------
// Opening and making.
// ---------------------------------------------------------------------------

void xpcoll_init(void) {
    static bool s_done = false;
    // Later calls must do nothing, since the steps below would forget collectives that are already
    // open.
    if (s_done) return;
    s_done = true;
    s_volcount = 10;
    all().clear();
    coll_class();
    // The content sniffer for 'zx@c' is the file-type table's own.
}

short xpcoll_newvolid(void) {
    // IDs run from 10; after the last positive ID they start again at 10,
    // passing over those still in use.
    for (int tries = 0; tries < 0x7ff0; tries++) {
        // With 0x7ffe just tried, the counter goes back to 10. An ID in use is skipped, and the
        // result is 0 when no free one was found, which callers must treat as failure because 0
        // marks a collective being written.
        short id = s_volcount;
        s_volcount = s_volcount >= 0x7ffe ? 10 : static_cast<short>(s_volcount + 1);
        if (!has_volid(id)) return id;
    }
    return 0;
}

// Makes a record and puts it in the list. From then on the record owns fh and closes it when
// freed; if null is returned, fh was not taken over and stays with the caller.
t_xpcoll *xpcoll_new(t_symbol *name, short filepath, t_filehandle fh, short volid) {
    t_class *c = coll_class();
    if (!c) return nullptr;
    auto *x = static_cast<t_xpcoll *>(object_alloc(c));
    if (!x) return nullptr;
    x->c_entries = new (std::nothrow) Entries;
    if (!x->c_entries) {
        object_free(x);
        return nullptr;
    }
    x->c_name = name ? name : gensym("");
    x->c_volid = volid;
    x->c_filepath = filepath;
    x->c_fh = fh;
    x->c_conflictsstale = 1;
    all().push_back(x);
    return x;
}

t_xpcoll *xpcoll_newfile(t_symbol *name, short path, short perm) {
    if (!name) return nullptr;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name->s_name, path, &fh, perm) || !fh) return nullptr;
    // The file is reopened for each entry: keep where it really is.
    char leaf[PATH_CHAR_MAX];
    short folder = path;
    if (path_infoforopensysfile(fh, leaf, &folder) == 0 && folder < 0) path = folder;
    const short vol = xpcoll_newvolid();
    // Without a volume ID no record is made, and the file opened above is closed here because
    // nothing else owns it yet.
    t_xpcoll *x = vol ? xpcoll_new(name, path, fh, vol) : nullptr;
    if (!x) {
        sysfile_close(fh);
        return nullptr;
    }
    if (folder < 0 && strcmp(leaf, name->s_name) != 0) x->c_name = gensym(leaf);
    return x;
}

t_xpcoll *xpcoll_newresfile(t_symbol *, short) {
    // Files here have no resource forks: old resource-fork collectives
    // cannot be opened.
    return nullptr;
}

// Like zamcoll_open, but without the flag that tells a failure from a collective that was loaded
// and then released; here both give null.
t_xpcoll *xpcoll_open(const char *name, short path, t_fourcc type, short load, short argc, t_atom *argv) {
    bool opened = false;
    return zamcoll_open(name, path, type, load, argc, argv, &opened);
}

t_xpcoll *xpcoll_opensysfile(const char *name, t_fourcc type, t_filehandle fh, short load, short argc,
                             t_atom *argv) {
    if (!name || !fh) return nullptr;
    // Entries are read straight from the memory of the handle.
    if (!fh->fs_data) {
        error("%s: error opening file", name);
        return nullptr;
    }
    const short vol = xpcoll_newvolid();
    t_xpcoll *x = vol ? xpcoll_new(gensym(name), XPCOLL_MEMORY_PATH, fh, vol) : nullptr;
    if (!x) {
        error("%s: error opening file", name);
        return nullptr;
    }
    t_zam_err e = 0;
    // These types are read as collectives with a directory. Any other type is wrapped as a
    // collective with a single entry that covers the whole file: offset 0 from the zeroed memory,
    // and the file's length as size.
    if (type == kZXC || type == kZAMC || type == kZXFR) {
        e = xpcoll_loaddirectory(x);
    } else {
        t_uint32 len = 0;
        e = sysfile_geteof(fh, &len);
        t_xpcentry *entry = e ? nullptr : entry_new(x);
        if (entry) {
            entry->e_size = len;
            entry->e_type = type;
            // Marks the entry so that xpcoll_load opens it, provided its type is one of those that
            // it loads.
            entry->e_flags = XPCENTRY_FLAG_OPENONLOAD;
            if (entry_name_ok(name)) {
                entry_setname(entry, name);
                x->c_entries->append(entry);
            } else {
                sysmem_freeptr(entry);
                e = PATH_ERR_BADNAME;
            }
        } else if (!e) {
            e = ZAM_ERR_OUT_OF_MEM;
        }
    }
    if (e) {
        error("%s: error %d making directory", name, static_cast<int>(e));
        x->c_fh = nullptr; // the caller keeps its handle
        object_free(x);
        return nullptr;
    }
    if (load) {
        xpcoll_load(x, argc, argv);
        // Loading may have released the collective, so x is not used again and the ID is looked up
        // instead.
        return xpcoll_fromvolid(vol);
    }
    return x;
}

// Finds the open collective that has an entry of this name, or makes one in memory holding a copy
// of the data as its one added entry. When one is found, data and openflags are not looked at.
t_xpcoll *xpcoll_fromnameddata(t_handle data, t_atom_long openflags, const char *name) {
    if (!name) return nullptr;
    if (t_xpcoll *found = xpcoll_fromname(name)) return found;
    if (!data || !openflags || !entry_name_ok(name)) return nullptr;
    t_handle mem = sysmem_newhandleclear(16);
    t_filehandle mfh = nullptr;
    if (!mem) return nullptr;
    // A writable, growable memory file that frees its memory with the
    // collective.
    if (sysfile_openhandle(mem, SYSFILE_WRITABLE | SYSFILE_GROWABLE | SYSFILE_OWNED, &mfh) || !mfh) {
        // The memory file did not take over the handle, so it is freed directly; once the file is
        // open, closing it frees the memory.
        sysmem_freehandle(mem);
        return nullptr;
    }
    const short vol = xpcoll_newvolid();
    t_xpcoll *x = vol ? xpcoll_new(symbol_unique(), XPCOLL_MEMORY_PATH, mfh, vol) : nullptr;
    if (!x) {
        sysfile_close(mfh);
        return nullptr;
    }
    // Having a clock changes how the record ends: xpcoll_dereference then starts the delay instead
    // of freeing, so the data stays available for a while between uses.
    x->c_latefree = clock_new_withscheduler(x, as_method(latefree_tick), scheduler_getglobal(1));
    t_filehandle dfh = nullptr;
    t_xpcentry *e = nullptr;
    if (sysfile_openhandle(data, openflags, &dfh) == 0 && dfh) {
        char suffix[PATH_CHAR_MAX];
        fileformat_suffix(name, suffix);
        // The type comes from the name's suffix; a name without one gives type 0.
        e = xpcoll_addfilehandle(x, name, dfh, suffix[0] ? fileformat_suffixtotype(suffix) : 0, 0, 0);
        sysfile_close(dfh);
    }
    if (!e) {
        // Also frees the clock and the memory file, through coll_free_fn and xpcoll_closefile.
        object_free(x);
        return nullptr;
    }
    return x;
}

// Opens the entries meant to open with the collective. The use taken first and given back last
// keeps x alive while the entries load; if nothing opened took a use of its own, the final
// dereference frees x, unless it has a clock. Callers must look it up again by volume ID.
void xpcoll_load(t_xpcoll *x, short argc, t_atom *argv) {
    if (!x) return;
    xpcoll_reference(x);
    // Resource entries have nowhere to go: files here have no resource
    // forks, so they are not made available.
    if (x->c_loadargv) sysmem_freeptr(x->c_loadargv);
    x->c_loadargv = nullptr;
    x->c_loadargc = 0;
    if (argc > 0 && argv) {
        // The arguments are copied because the caller's array need not outlast the call. The copy
        // belongs to the record and is replaced by the next load; if memory runs out, the load
        // goes on without arguments.
        x->c_loadargv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
        if (x->c_loadargv) {
            memcpy(x->c_loadargv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
            x->c_loadargc = argc;
        }
    }
    x->c_loading = 1;
    // A copy of the list is walked, because opening an entry can run other code, and a change to
    // the list would break the loop's iterators.
    const std::vector<t_xpcentry *> entries = x->c_entries->list;
    // Text entries whose names begin with "init*" go first, ahead of the entries flagged to open
    // on load.
    for (t_xpcentry *e : entries)
        if (e->e_type == kTEXT && begins_init_star(e)) load_entry(x, e);
    for (t_xpcentry *e : entries)
        if ((e->e_flags & XPCENTRY_FLAG_OPENONLOAD) && (e->e_type == kTEXT || e->e_type == kZAMB || e->e_type == kJSON))
            load_entry(x, e);
    x->c_loading = 0;
    xpcoll_dereference(x);
}

void xpcoll_setclientcallback(t_xpcoll *x, void *arg, t_xpcoll_clientfn fn) {
    if (!x) return;
    x->c_clientarg = arg;
    x->c_clientfn = fn;
}

short xpcoll_getvol(t_xpcoll *x) { return x ? x->c_volid : 0; }

t_symbol *xpcoll_getname(t_xpcoll *x) { return x ? x->c_name : nullptr; }

t_xpcoll *xpcoll_fromvolid(short path) {
    // Zero and negative values are turned away at once: folders have negative IDs, and 0 belongs
    // to collectives being written, which must not be found this way.
    if (path <= 0) return nullptr;
    for (t_xpcoll *x : all())
        if (x->c_volid == path) return x;
    return nullptr;
}

// The name buffer must hold PATH_CHAR_MAX characters. It is left as it was when the ID belongs to
// no open collective.
short xpcoll_voltoname(short path, char *name) {
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x || !name) return -1;
    fmt(name, PATH_CHAR_MAX, "%s", x->c_name->s_name);
    return 0;
}

t_xpcoll *xpcoll_fromname(const char *name) {
    if (!name || !*name) return nullptr;
    t_symbol *l = lower(name);
    // A collective being written (volume ID 0) is never searched.
    for (t_xpcoll *x : all()) {
        // Bit 1 of the search flags takes a collective out of searches by name; it can still be
        // reached by its volume ID.
        if ((x->c_searchflags & 1) || !x->c_volid) continue;
        if (const auto *v = x->c_entries->named(l))
            for (t_xpcentry *e : *v)
                if (!(e->e_flags & XPCENTRY_FLAG_RESOURCE)) return x;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Entries.
// ---------------------------------------------------------------------------

t_xpcentry *xpcoll_gettypenamedentry(t_xpcoll *x, const char *name, t_fourcc type) {
    if (!x || !x->c_entries) return nullptr;
    // An empty name stands for the main entry, and the type asked for is not checked in that case.
    if (!name || !*name) {
        for (t_xpcentry *e : x->c_entries->list)
            if (e->e_flags & XPCENTRY_FLAG_MAIN) return e;
        return nullptr;
    }
    const auto *v = x->c_entries->named(lower(name));
    if (!v) return nullptr;
    // The first match in list order wins, type 0 matches any type, and entries flagged as
    // resources are passed over.
    for (t_xpcentry *e : *v)
        if (!(e->e_flags & XPCENTRY_FLAG_RESOURCE) && (!type || e->e_type == type)) return e;
    return nullptr;
}

t_xpcentry *xpcoll_getnamedentry(t_xpcoll *x, const char *name) { return xpcoll_gettypenamedentry(x, name, 0); }

short xpcoll_hasname(t_xpcoll *x, const char *name, t_fourcc type) {
    return xpcoll_gettypenamedentry(x, name, type) ? 1 : 0;
}

// Finds entries whose lowercased names contain the pattern anywhere, so "bar" finds "foobar.txt".
// The caller frees the array with sysmem_freeptr but not the entries, which stay the collective's.
// No match is a success with a null array and a count of 0.
t_zam_err xpcoll_getmatchingentries(t_xpcoll *x, const char *pattern, t_xpcentry ***entries, t_atom_long *count) {
    if (entries) *entries = nullptr;
    if (count) *count = 0;
    if (!x || !pattern || !entries || !count) return -1;
    t_symbol *p = lower(pattern);
    std::vector<t_xpcentry *> found;
    for (t_xpcentry *e : x->c_entries->list)
        if (e->e_lname && strstr(e->e_lname->s_name, p->s_name)) found.push_back(e);
    if (found.empty()) return 0;
    auto **out = static_cast<t_xpcentry **>(sysmem_newptr(found.size() * sizeof(t_xpcentry *)));
    if (!out) return ZAM_ERR_OUT_OF_MEM;
    memcpy(out, found.data(), found.size() * sizeof(t_xpcentry *));
    *entries = out;
    *count = static_cast<t_atom_long>(found.size());
    return 0;
}

// Fills in the entry and the collective for the name in search and returns 1, or returns 0 and
// leaves both as they were. No use is counted, so the pointers last only as long as the collective
// does.
t_atom_long xpcoll_searchopen(t_xpcoll *x, t_xpcoll_search *search) {
    if (!x || !search) return 0;
    t_xpcentry *e = xpcoll_getnamedentry(x, search->name);
    if (!e) return 0;
    search->entry = e;
    search->collective = x;
    return 1;
}

// Opens one entry for reading as a file of its own. The entry must belong to x. On success the
// collective's count goes up by one and the collective is tied to the handle; on any failure the
// handle is null and the count unchanged.
t_zam_err xpcoll_openentry(t_xpcoll *x, t_xpcentry *e, t_filehandle *fh) {
    if (!fh) return -1;
    *fh = nullptr;
    if (!x || !e || e->e_coll != x) return -1;
    t_filehandle out = nullptr;
    if (is_memory_collective(x)) {
        if (!x->c_fh || !x->c_fh->fs_data || !*x->c_fh->fs_data) return -1;
        // The entry must lie inside the memory.
        if (static_cast<uint64_t>(e->e_offset) + e->e_size > x->c_fh->fs_length) return -1;
        t_zam_err err = sysfile_openptrsize(*x->c_fh->fs_data + e->e_offset, e->e_size, 0, &out);
        if (err) return err;
    } else {
        if (!x->c_name || x->c_volid == 0) return -1;
        // The collective's file is opened anew for each entry, so that entries open at the same
        // time have separate read positions and closing one leaves c_fh alone.
        t_zam_err err = path_opensysfile(x->c_name->s_name, x->c_filepath, &out, PATH_READ_PERM);
        if (err || !out) return err ? err : -1;
        t_uint32 len = 0;
        if (sysfile_geteof(out, &len) || static_cast<uint64_t>(e->e_offset) + e->e_size > len ||
            (err = sysfile_subfile(out, e->e_offset, e->e_size))) {
            // If the range did not fit, err is still 0 here, which is why -1 is put in its place.
            sysfile_close(out);
            return err ? err : -1;
        }
    }
    xpcoll_reference(x);
    sysfile_setobject(out, &x->c_ob);
    *fh = out;
    return 0;
}

t_symbol *xpcentry_getname(t_xpcentry *e) { return e ? e->e_name : nullptr; }
t_fourcc xpcentry_gettype(t_xpcentry *e) { return e ? e->e_type : 0; }
t_uint32 xpcentry_getsize(t_xpcentry *e) { return e ? e->e_size : 0; }
t_atom_long xpcentry_getflags(t_xpcentry *e) { return e ? e->e_flags : 0; }
t_uint32 xpcentry_getmoddate(t_xpcentry *e) { return e ? e->e_moddate : 0; }
t_atom_long xpcoll_getnumentries(t_xpcoll *x) {
    return x && x->c_entries ? static_cast<t_atom_long>(x->c_entries->list.size()) : 0;
}
t_xpcentry *xpcoll_getentryat(t_xpcoll *x, t_atom_long index) {
    if (!x || !x->c_entries || index < 0 || static_cast<size_t>(index) >= x->c_entries->list.size()) return nullptr;
    return x->c_entries->list[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------
// File-location hooks.
// ---------------------------------------------------------------------------

short xpcoll_filesearch(const char *name, short path, short *outpath, t_fourcc *outtype, const t_fourcc *typelist,
                        short count, short *lowpriority) {
    if (lowpriority) *lowpriority = 0;
    if (!name || !*name) return -1;
    // Path 0 searches the open collectives by name; any other path must be the volume ID of one,
    // and no other is tried.
    t_xpcoll *x = path ? xpcoll_fromvolid(path) : xpcoll_fromname(name);
    if (!x || x->c_volid == 0) return -1;
    t_xpcentry *e = xpcoll_getnamedentry(x, name);
    if (!e || !type_listed(e->e_type, typelist, count)) return -1;
    if (outtype) *outtype = e->e_type;
    if (outpath) *outpath = x->c_volid;
    if (lowpriority) *lowpriority = (e->e_flags & XPCENTRY_FLAG_LOWPRIORITY) ? 1 : 0;
    return 0;
}

short xpcoll_gettype(const char *name, short path, const t_fourcc *typelist, short count, t_fileinfo *info) {
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x) return -1;
    t_xpcentry *e = xpcoll_getnamedentry(x, name);
    if (!e || !type_listed(e->e_type, typelist, count)) return -1;
    // Only the type is filled in; the other fields of info keep what the caller put there.
    if (info) info->type = e->e_type;
    return 0;
}

t_zam_err xpcoll_openfile(const char *name, short path, t_filehandle *fh, short perm) {
    if (!fh) return -1;
    *fh = nullptr;
    if (t_xpcoll *x = xpcoll_fromvolid(path)) {
        t_xpcentry *e = xpcoll_getnamedentry(x, name);
        return e ? xpcoll_openentry(x, e, fh) : PATH_ERR_NOTFOUND;
    }
    if (!name || !*name) return PATH_ERR_NOTFOUND;
    char buf[PATH_CHAR_MAX];
    fmt(buf, sizeof buf, "%s", name);
    short where = 0;
    t_fourcc type = 0;
    // The path belongs to no open collective here, so the file is searched for by name. A result
    // with the same path could only lead back to this function, so it counts as not found.
    if (locatefile_extended(buf, &where, &type, nullptr, 0) != 0 || where == path) return PATH_ERR_NOTFOUND;
    return path_opensysfile(buf, where, fh, perm);
}

short xpcoll_sourcetype(const char *, short) { return 0; }

// The first test keeps path 0 from matching while no temporary folder has been made.
short xpcoll_istemppath(short path) { return path && path == s_temp_pathid ? 1 : 0; }

t_xpcoll *xpcoll_resfile(short) { return nullptr; }

// Loads a plug-in from a collective, taking a kILAF entry before a kILAX one of the same name. The
// setting is checked after the lookup, so its message appears only when the collective really has
// such a plug-in.
short xpcoll_extload(const char *filename, t_symbol *classname, short path) {
    if (path <= 0 || !filename) return -1;
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x) return -1;
    t_symbol *l = lower(filename);
    t_xpcentry *frag = xpcoll_gettypenamedentry(x, l->s_name, kILAF);
    t_xpcentry *bundle = frag ? nullptr : xpcoll_gettypenamedentry(x, l->s_name, kILAX);
    if (!frag && !bundle) return -1;
    if (!g_xpcoll_loadcode) {
        error("%s: plug-ins carried in collectives are not loaded (the \"loadcollectivecode\" setting is off)",
              filename);
        return -1;
    }
    // frag and bundle are freed along with the collective, so it must live until the load is over.
    Hold hold(x);
    if (frag) {
        t_handle h = nullptr;
        if (read_entry(x, frag, &h) || !h) return -1;
        t_symbol *made = external_fragload(*h, filename, classname, 0, 0);
        sysmem_freehandle(h);
        return made ? 0 : -1;
    }
    return xpcoll_machoload(x, bundle, l->s_name, filename, classname);
}

short xpcoll_machoload(t_xpcoll *x, t_xpcentry *e, const char *lname, const char *filename, t_symbol *classname) {
    if (!x || !e || !filename) return -1;
    // Tested again although xpcoll_extload has done so, because this function can also be called
    // directly.
    if (!g_xpcoll_loadcode) return -1;
    const short folder = fresh_temp_subfolder();
    if (!folder) return -1;
    char leaf[PATH_CHAR_MAX];
    path_namefrompathname(filename, leaf);
    short r = xpcoll_writemachoextern(x, e, lname ? lname : leaf, leaf, folder, 0);
    if (r) return r;
    return external_bundleload(nullptr, leaf, classname, folder);
}

// Writes a plug-in bundle to disk from its separate entries: the executable, the plist, the
// resource and the files under resfile. Missing parts are skipped. The bundle folder must not
// exist yet, and if making the folders fails part of the way, those already made are left.
short xpcoll_writemachoextern(t_xpcoll *x, t_xpcentry *e, const char *name, const char *destname, short destpath,
                              short dateflag) {
    if (!x || !e || !name || !destname) return -1;
    Hold hold(x);
    t_handle placeholder = nullptr;
    // The bytes of the bundle's own entry are not used; reading them shows that the entry can be
    // opened before anything is made on disk.
    t_zam_err err = read_entry(x, e, &placeholder);
    if (err) return err;
    if (placeholder) sysmem_freehandle(placeholder);
    const t_fourcc types[] = {kILAX};
    char base[PATH_CHAR_MAX], destbase[PATH_CHAR_MAX], part[PATH_CHAR_MAX];
    if (!fmt(base, sizeof base, "%s", name) || !fmt(destbase, sizeof destbase, "%s", destname)) return -1;
    fileformat_stripsuffix(base, types, 1);
    fileformat_stripsuffix(destbase, types, 1);
    // Both names become items on disk, so neither may lead out of the destination folder.
    if (!zampath::plain_name(destname) || !zampath::plain_name(destbase)) return -1;

    fmt(part, sizeof part, "%s/plist", base);
    t_xpcentry *plist = xpcoll_getnamedentry(x, part);
    fmt(part, sizeof part, "%s/executable", base);
    t_xpcentry *exec = xpcoll_getnamedentry(x, part);
    fmt(part, sizeof part, "%s/resource", base);
    t_xpcentry *res = xpcoll_getnamedentry(x, part);
    fmt(part, sizeof part, "%s/resfile/", base);
    t_xpcentry **resfiles = nullptr;
    t_atom_long nres = 0;
    xpcoll_getmatchingentries(x, part, &resfiles, &nres);
    // For the base "foo" the prefix "foo/resfile/" is 12 characters long, so
    // "foo/resfile/icon.png" is written out as "icon.png".
    const size_t prefix = strlen(part);

    short result = 0;
    short bundle = 0, contents = 0, macos = 0, resources = 0;
    // Each folder needs the ID of the one before it, so the order counts. Resources is made only
    // when there is something to put in it.
    if (create_fresh_folder(destpath, destname, &bundle) || create_fresh_folder(bundle, "Contents", &contents) ||
        create_fresh_folder(contents, "MacOS", &macos) ||
        ((res || nres) && create_fresh_folder(contents, "Resources", &resources))) {
        error("%s: can't make the bundle folder", destname);
        if (resfiles) sysmem_freeptr(resfiles);
        return -1;
    }
    // A failed write of the executable is what makes the result -1; trouble with the other parts
    // does not change it.
    if (exec && write_entry_file(x, exec, destbase, macos, false)) result = -1;
    if (plist) {
        if (write_entry_file(x, plist, "Info.plist", contents, false)) {
            error("%s: error opening Info.plist in collective", destname);
        } else {
            t_filehandle fh = nullptr;
            if (path_createsysfile("PkgInfo", contents, 0, &fh) == 0 && fh) {
                t_uint32 n = 8;
                // PkgInfo holds eight bytes in a macOS bundle, four for the type and four for the
                // creator, which is the length passed in n.
                sysfile_write(fh, &n, "iLaX????");
                sysfile_close(fh);
            }
        }
    }
    if (res) {
        char rname[PATH_CHAR_MAX];
        fmt(rname, sizeof rname, "%s.rsrc", destbase);
        if (write_entry_file(x, res, rname, resources, false))
            error("%s: error opening Resource file in collective", destname);
    }
    for (t_atom_long i = 0; i < nres; i++) {
        t_xpcentry *r = resfiles[i];
        const char *full = r->e_name ? r->e_name->s_name : r->e_lname->s_name;
        if (strlen(full) > prefix) write_entry_file(x, r, full + prefix, resources, false);
    }
    if (resfiles) sysmem_freeptr(resfiles);
    // Set last, because adding items to the bundle folder changes its modification date.
    if (dateflag && e->e_moddate) path_setfilemoddate(destname, destpath, e->e_moddate);
    return result;
}

// ---------------------------------------------------------------------------
// Reference counting.
// ---------------------------------------------------------------------------

void xpcoll_reference(t_xpcoll *x) {
    if (!x) return;
    x->c_refcount++;
    // A new use calls off a release that is waiting.
    if (x->c_latefree) clock_unset(x->c_latefree);
}

void xpcoll_dereference(t_xpcoll *x) {
    if (!x) return;
    x->c_refcount--;
    if (x->c_latefree) {
        // The delay starts again at every dereference, even while other uses remain. Going from 2
        // to 1 also starts it, and xpcoll_latefree then finds a count of 1 and leaves the
        // collective open.
        clock_fdelay(x->c_latefree, s_latefree_ms);
        return;
    }
    if (x->c_refcount <= 0) object_free(x);
}

void xpcoll_latefree(t_xpcoll *x) {
    if (x && x->c_refcount <= 0) object_free(x);
}

// Frees the collective whatever its count, so no entry opened from it may still be in use.
void xpcoll_free(t_xpcoll *x) {
    if (x) object_free(x);
}

void xpcoll_closefile(t_xpcoll *x) {
    if (!x) return;
    // The clock goes first, so that it cannot fire on a record that is being freed. Both fields
    // are cleared, which makes a second call harmless.
    if (x->c_latefree) {
        object_free(x->c_latefree);
        x->c_latefree = nullptr;
    }
    if (x->c_fh) {
        // A collective dropped while it was written leaves the file it
        // would have replaced as it was.
        zam_replacefile_end(x->c_fh, false);
        x->c_fh = nullptr;
    }
}

t_atom_long xpcoll_getrefcount(t_xpcoll *x) { return x ? x->c_refcount : 0; }

void xpcoll_close(void) {
    // Deletes the temporary folder if one was made. Clearing the ID lets temp_folder make another
    // if a plug-in is loaded later.
    if (s_temp_pathid) {
        path_deletefolder(s_temp_pathid, nullptr);
        s_temp_pathid = 0;
    }
}

// Nothing to prepare: temp_folder makes its folder when first needed, and xpcoll_close removes it.
void xpcoll_inittemppath(void) {}
void xpcoll_deltempfiles(void) {}
void xpcoll_addtemppathtosearchpath(void) {}
void xpcoll_findlibrary(t_xpcentry *) {}
void xpcoll_copylibraryentry(t_xpcentry *) {}
void xpcoll_copylibraries(t_xpcoll *x) {
    if (!x) return;
    for (t_xpcentry *e : x->c_entries->list) xpcoll_findlibrary(e);
}

} // extern "C"
