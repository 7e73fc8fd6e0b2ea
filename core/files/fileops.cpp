// File and folder operations by path ID: information, dates, creating,
// deleting, renaming and copying, folder iteration, temporary files, the
// parts of bundles, and file references.
//
// Nothing here goes through a command interpreter: every change is made
// with the system calls on descriptors of the folders involved, and the
// items named inside them are never followed when they are symbolic links
// (a link is deleted or copied as a link).
#include <sys/random.h>
#include "core/files/path_internal.h"

#include "core/files/fileformat_internal.h"
#include "core/files/replacefile_internal.h"
#include "zam/zam.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// The registry's unique names, when the registry is part of the kernel.
extern "C" t_symbol *symbol_unique(void) __attribute__((weak));

namespace zampath {

// ---------------------------------------------------------------------------
// Links to subsystems built elsewhere.
// ---------------------------------------------------------------------------

t_uint32 filetype_lookup(const char *name, short path, const t_uint32 *types, long n, bool sniff, bool foldertest) {
    // A zero result from fileformat_filetype_foldertest means nothing was found, and it is passed
    // on as type 0, so callers here read 0 as "no type".
    t_fourcc type = 0;
    if (!fileformat_filetype_foldertest(name, path, &type, types, n, sniff ? 1 : 0, foldertest ? 1 : 0)) return 0;
    return type;
}

// `type` may be null. When it is given it is written in both outcomes, with 0 for a folder that is
// no package, so a caller need not clear it first.
bool folder_is_package(const char *name, short path, t_uint32 *type) {
    t_fourcc t = 0;
    bool r = fileformat_ispkg(name, path, nullptr, &t) != 0;
    if (type) *type = r ? t : 0;
    return r;
}

t_uint32 filetype_of_suffix(const char *suffix) { return fileformat_suffixtotype(suffix); }

void strip_type_suffix(char *name, const t_uint32 *types, long n) { fileformat_stripsuffix(name, types, n); }

long match_type_suffix(const char *name, const t_uint32 *types, long n, t_uint32 *type) {
    // Starting from 0 gives *type a defined value even if fileformat_match leaves it alone.
    t_fourcc t = 0;
    long r = fileformat_match(name, types, n, nullptr, &t);
    if (type) *type = t;
    return r;
}

namespace {
// Handed to the file-type code as a callback, so that it can turn a name and a path ID into a
// system name. Whatever error the helpers report is reduced to ZAM_ERR_GENERIC.
t_zam_err filetype_resolver(const char *name, short path, char *dst, size_t size) {
    // The file-type code may also hand over a POSIX name of its own.
    if (name && name[0] == '/' && path <= 0) return name_to_sys(name, dst, size) ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
    return item_sysname(path, name, dst, size, true) ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
}
} // namespace

void install_filetype_resolver() { fileformat_setresolver(filetype_resolver); }

void unique_name(char *out, size_t cap) {
    // The symbol is declared weak, so its address is null when no registry is linked in and must
    // be tested before the call. A registry name that does not fit `out` also falls through to the
    // counter below.
    if (symbol_unique) {
        t_symbol *s = symbol_unique();
        if (s && copy_text(out, cap, s->s_name)) return;
    }
    static std::atomic<uint32_t> s_count{0};
    // fetch_add returns the old value, so the first name is u000000001. The modulo holds the
    // number to nine digits: the count 1000000000 gives u000000000, and the names repeat from
    // there.
    uint32_t n = s_count.fetch_add(1) + 1;
    snprintf(out, cap, "u%09u", static_cast<unsigned>(n % 1000000000u));
}

// ---------------------------------------------------------------------------
// Descriptors of folders, deletion and copying.
// ---------------------------------------------------------------------------

namespace {

// Opens the folder that holds an item and names the item inside it.
int open_parent(const char *sys, char *leaf) {
    // `leaf` must have room for PATH_CHAR_MAX bytes. The folder part is opened with links
    // followed; the last name is only split off, and how it is treated is up to the caller's *at
    // call.
    char dir[PATH_CHAR_MAX];
    split_sys(sys, dir, leaf);
    // A name without a last part or without a folder part has no item to act on. Refusing it here
    // spares every caller a test for an empty leaf.
    if (!leaf[0] || !dir[0]) {
        errno = EINVAL;
        return -1;
    }
    // The descriptor belongs to the caller, who must close it. On failure errno is left set for
    // callers that report it.
    return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Deletes an item of a folder and, for a folder, everything in it.  A
// symbolic link is deleted itself; the folders walked are opened without
// following links, so nothing outside the tree can be reached.
int delete_tree_at(int parent, const char *leaf) {
    // The result is 0 or an errno value, not -1, and the recursion hands it up unchanged.
    struct stat st;
    if (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, leaf, 0) == 0 ? 0 : errno;
    // The item was seen to be a folder a moment ago. With O_NOFOLLOW, a link put in its place
    // since then makes the open fail instead of leading the deletion elsewhere.
    int fd = openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR *d = fdopendir(fd);
    // Once fdopendir succeeds the stream owns fd and closedir closes it. Only this failure path
    // may close fd directly.
    if (!d) {
        int e = errno;
        close(fd);
        return e;
    }
    int err = 0;
    // Entries may be missed or added while a folder is read and emptied at once. If the folder is
    // still not empty after the first pass it is read again from the start; after a second such
    // pass the answer is ENOTEMPTY.
    for (int pass = 0; pass < 2; ++pass) {
        while (struct dirent *e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            // Each level works relative to its own open folder, so the depth of a tree costs one
            // descriptor per level but no path length.
            int r = delete_tree_at(dirfd(d), e->d_name);
            // Only the first error is kept and the remaining entries are still deleted, so a
            // failed call can leave a tree that is partly gone.
            if (r && !err) err = r;
        }
        if (err) break;
        if (unlinkat(parent, leaf, AT_REMOVEDIR) == 0) {
            closedir(d);
            return 0;
        }
        // Both codes are allowed for a folder that is not empty. Other errors would not be cured
        // by another pass.
        if (errno != ENOTEMPTY && errno != EEXIST) {
            err = errno;
            break;
        }
        rewinddir(d);
    }
    closedir(d);
    return err ? err : ENOTEMPTY;
}

// Copies from the current position of `in` to its end and returns 0 or an errno value. Neither
// descriptor is closed here.
int copy_data(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return 0;
        size_t put = 0;
        // A write may take less than it was offered. If 65536 bytes were read and 40000 written,
        // the next turn offers the 25536 bytes from buf + 40000.
        while (put < static_cast<size_t>(r)) {
            ssize_t w = write(out, buf + put, static_cast<size_t>(r) - put);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            put += static_cast<size_t>(w);
        }
    }
}

// Copies an item (the source named by a descriptor of its folder and its
// name) into a folder under a name that must not exist yet.  Links are
// copied as links; other special files are refused at the top and passed
// over inside folders.
int copy_item_at(int sdir, const char *sleaf, int ddir, const char *dleaf, bool top) {
    // The result is 0 or an errno value. A failure can leave a partial copy under `dleaf`;
    // cleaning it up is the caller's task, as copy_into does with its scratch name.
    struct stat st;
    if (fstatat(sdir, sleaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_CHAR_MAX * 2];
        // readlinkat adds no terminator, so one byte is held back for the zero written at
        // target[n].
        ssize_t n = readlinkat(sdir, sleaf, target, sizeof target - 1);
        if (n < 0) return errno;
        target[n] = 0;
        return symlinkat(target, ddir, dleaf) == 0 ? 0 : errno;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISREG(st.st_mode)) {
        int in = openat(sdir, sleaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return errno;
        // O_EXCL enforces that the name is new. The file starts as 0600, so while it is being
        // filled others cannot read it, whatever mode the source has.
        int out = openat(ddir, dleaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            int e = errno;
            close(in);
            return e;
        }
        int e = copy_data(in, out);
        // The mode is set through fchmod because the mode given to openat is cut by the umask.
        // 07777 carries the set-ID and sticky bits along with the permissions.
        if (!e && fchmod(out, st.st_mode & 07777) != 0) e = errno;
        // The dates come last because each write moves the modification date. The result is not
        // tested: a copy whose dates could not be set still counts as whole.
        if (!e) futimens(out, times);
        close(in);
        // Closing may be the first place where a delayed write error shows, so it counts as a
        // failed copy unless an earlier error is already held.
        if (close(out) != 0 && !e) e = errno;
        return e;
    }
    if (S_ISDIR(st.st_mode)) {
        // The folder starts as 0700 so that it can be filled even when the source is read-only,
        // such as 0555. Its real mode is set once the contents are in.
        if (mkdirat(ddir, dleaf, 0700) != 0) return errno;
        int sfd = openat(sdir, sleaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sfd < 0) return errno;
        int dfd = openat(ddir, dleaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0) {
            int e = errno;
            close(sfd);
            return e;
        }
        // From here the stream owns sfd, so after this point only dfd is closed by hand.
        DIR *d = fdopendir(sfd);
        if (!d) {
            int e = errno;
            close(sfd);
            close(dfd);
            return e;
        }
        int err = 0;
        while (struct dirent *e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            int r = copy_item_at(dirfd(d), e->d_name, dfd, e->d_name, false);
            // The first error is remembered while the other entries are still copied.
            if (r && !err) err = r;
        }
        closedir(d);
        // Mode and dates wait until the loop is over: a read-only mode would stop new entries from
        // being made, and each new entry moves the folder's modification date.
        if (!err && fchmod(dfd, st.st_mode & 07777) != 0) err = errno;
        if (!err) futimens(dfd, times);
        close(dfd);
        return err;
    }
    // Pipes, sockets and devices end up here. Named directly they give EINVAL; inside a folder
    // they are left out and the copy still counts as a success.
    return top ? EINVAL : 0;
}

// A name for an item being made in a folder before it takes its place.
void scratch_name(char *out, size_t cap) {
    // The process ID separates running processes and the counter separates calls within one,
    // giving for example .zamcopy-4321-0 and then .zamcopy-4321-1.
    static std::atomic<uint32_t> s_n{0};
    snprintf(out, cap, ".zamcopy-%d-%u", static_cast<int>(getpid()), static_cast<unsigned>(s_n.fetch_add(1)));
}

// True when `inner` is `outer` or lies inside it (POSIX names).
bool inside(const char *inner, const char *outer) {
    size_t n = strlen(outer);
    // The root needs its own case: for "/a" the character after the one-byte prefix is 'a', which
    // the test below would reject.
    if (n == 1 && outer[0] == '/') return true;
    // The character after the prefix must end the name or start a new part. With outer "/a/b",
    // "/a/b/c" is inside, but "/a/bc" is not, since inner[4] is 'c'. This compares text only, so
    // both names must be canonical to give a true answer.
    return !strncmp(inner, outer, n) && (inner[n] == 0 || inner[n] == '/');
}

// The canonical POSIX name an item would have: its folder made canonical.
bool canonical_item(const char *sys, char *out, size_t cap) {
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX], cdir[PATH_CHAR_MAX];
    // Only the folder part is resolved. The last name is joined back as it stands, so a link keeps
    // its own name and the item need not exist.
    split_sys(sys, dir, leaf);
    // A name without a last part, such as the root, is itself the folder to make canonical.
    if (!leaf[0]) return canonical_folder(sys, out, cap) == 0;
    if (canonical_folder(dir, cdir, sizeof cdir)) return false;
    return join_sys(out, cap, cdir, leaf);
}

// Copies an item into a folder under a name, replacing what has that name.
int copy_into(const char *src, const char *dstfolder, const char *newname) {
    // Returns 0 or an errno value. Both names are made canonical first because the inside() test
    // below compares them as text.
    char csrc[PATH_CHAR_MAX], cdst[PATH_CHAR_MAX], target[PATH_CHAR_MAX];
    if (!canonical_item(src, csrc, sizeof csrc) || canonical_folder(dstfolder, cdst, sizeof cdst)) return ENOENT;
    // The joined name serves only as a length check; the work below goes through the folder's
    // descriptor and `newname`.
    if (!join_sys(target, sizeof target, cdst, newname)) return ENAMETOOLONG;
    struct stat st;
    if (lstat(csrc, &st) != 0) return errno;
    // A folder copied into itself would never end.
    if (S_ISDIR(st.st_mode) && inside(cdst, csrc)) return EINVAL;
    char sleaf[PATH_CHAR_MAX];
    int sdir = open_parent(csrc, sleaf);
    if (sdir < 0) return errno;
    int ddir = open(cdst, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (ddir < 0) {
        int e = errno;
        close(sdir);
        return e;
    }
    char scratch[64];
    scratch_name(scratch, sizeof scratch);
    // The copy is built under a scratch name in the destination folder, so a copy that fails
    // halfway leaves the item now called `newname` untouched.
    int e = copy_item_at(sdir, sleaf, ddir, scratch, true);
    if (!e) {
        struct stat old;
        // A rename replaces one non-folder with another in a single step, so nothing is deleted
        // for that case. It cannot put a folder over a file, a file over a folder, or a folder
        // over a filled one, so when either side is a folder the old item goes first.
        if (fstatat(ddir, newname, &old, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISDIR(old.st_mode) || S_ISDIR(st.st_mode)))
            e = delete_tree_at(ddir, newname);
        // Source and destination are the same folder, so the rename cannot fail for crossing file
        // systems.
        if (!e && renameat(ddir, scratch, ddir, newname) != 0) e = errno;
    }
    // This also clears a partial copy. If nothing was made yet, the deletion just finds no such
    // item, and its result is ignored so that the first error is the one returned.
    if (e) delete_tree_at(ddir, scratch);
    close(sdir);
    close(ddir);
    return e;
}

// ---------------------------------------------------------------------------
// Items.
// ---------------------------------------------------------------------------

// The folder ID and the last name of an item, for the file-type code.
bool locate(short path, const char *name, const char *sys, short *folder, char *leaf) {
    // A plain name in a folder that already has an ID needs no splitting and no lookup. Otherwise
    // the folder is taken from `sys` and given an ID; a name with no last part, like the root,
    // yields false.
    if (path < 0 && plain_name(name)) {
        *folder = path;
        return copy_text(leaf, PATH_CHAR_MAX, name);
    }
    char dir[PATH_CHAR_MAX];
    split_sys(sys, dir, leaf);
    if (!leaf[0]) return false;
    *folder = folder_id(dir);
    return *folder != 0;
}

// Returns 0 or -1. `follow` chooses between a link's target and the link itself. A caller that
// passes `sys` gets the system name back in it, and that buffer must hold PATH_CHAR_MAX bytes.
int stat_item(short path, const char *name, struct stat *st, bool follow, char *sys = nullptr) {
    char buf[PATH_CHAR_MAX];
    char *s = sys ? sys : buf;
    // Positive path IDs stand for collectives, which have no item on disk to examine. Callers that
    // support them handle them before coming here.
    if (path > 0) return -1;
    if (item_sysname(path, name, s, PATH_CHAR_MAX, true)) return -1;
    return (follow ? stat(s, st) : lstat(s, st)) == 0 ? 0 : -1;
}

uint64_t creation_of(const char *sys, const struct stat &st) {
    // Not every file system records a birth time, and a successful statx does not mean that it was
    // filled in; the mask tells. Without it the modification date stands in. The zero flags follow
    // links, matching the stat() results that callers pass as `st`.
    struct statx sx;
    if (statx(AT_FDCWD, sys, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return date_from_unix(sx.stx_btime.tv_sec);
    return date_from_unix(st.st_mtim.tv_sec);
}

// The existing-file template.
struct Template {
    // Guards the three fields below, which path_setexistingfile writes and create_sysfile reads.
    std::mutex lock;
    bool set = false;
    short path = 0;
    // Kept as given, not resolved. Each file creation resolves it again, so the dates come from
    // whatever the name stands for at that moment.
    char name[PATH_CHAR_MAX] = {0};
};
Template g_template;

// The temporary files to delete at shutdown.
struct TempFile {
    // The array holds PATH_FILENAME_MAXLEN characters and the terminator. path_appendtempfile does
    // not record a longer name.
    char name[PATH_FILENAME_MAXLEN + 1];
    short path;
};
std::mutex g_temp_lock;
// Made on first use under g_temp_lock. path_deletetempfiles swaps the contents out but keeps the
// vector for later additions.
std::vector<TempFile> *g_tempfiles = nullptr;

void fill_ref(t_fileref *ref, const char *sys, const struct stat &st) {
    // Zeroing is more than tidiness: a null fr_name, a zero fr_parent and a clear
    // FILEREF_TYPEKNOWN tell the fileref getters that the value still has to be worked out.
    memset(ref, 0, sizeof *ref);
    copy_text(ref->fr_ref.fsr_name, sizeof ref->fr_ref.fsr_name, sys);
    if (S_ISDIR(st.st_mode)) {
        ref->fr_flags = FILEREF_FOLDER;
        // Whether a folder is a package takes a probe, which is put off until fileref_ispackage or
        // fileref_getfiletype needs it.
        ref->fr_package = FILEREF_PACKAGE_UNKNOWN;
    } else {
        ref->fr_package = FILEREF_PACKAGE_FILE;
    }
}

// A reference of an existing item by its POSIX name (its folder made
// canonical; the item itself not followed).
short make_ref(t_fileref *ref, const char *sys) {
    char canon[PATH_CHAR_MAX];
    if (!canonical_item(sys, canon, sizeof canon)) return -1;
    struct stat st;
    // With lstat a link whose target is missing still gets a reference, while a name with no item
    // at all fails.
    if (lstat(canon, &st) != 0) return -1;
    fill_ref(ref, canon, st);
    return 0;
}

} // namespace

int create_sysfile(const char *sys, int *fdout, bool exclusive) {
    // The first try always asks for a new file, even when `exclusive` is false, because that is
    // how a new file, which gets the template's dates, is told from an existing one, which must
    // not.
    int fd = open(sys, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
        // A new file takes the dates of the existing-file template.
        char tsys[PATH_CHAR_MAX];
        bool have = false;
        {
            // The lock covers only reading and resolving the template; the file system calls that
            // follow run without it.
            std::lock_guard<std::mutex> g(g_template.lock);
            have = g_template.set && item_sysname(g_template.path, g_template.name, tsys, sizeof tsys, false) == 0;
        }
        struct stat st;
        if (have && stat(tsys, &st) == 0 && S_ISREG(st.st_mode)) {
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            // The template only supplies dates, so a failure here does not fail the creation.
            futimens(fd, times);
        }
        *fdout = fd;
        return 0;
    }
    // Only "already exists" leads on to opening the existing item, and only if the caller did not
    // insist on a new file.
    if (errno != EEXIST || exclusive) return errno_code(errno);
    // An existing item is used unchanged.
    fd = open(sys, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno_code(errno);
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very item that would be handed
    // out. Folders, pipes and devices are turned away.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return PATH_ERR_NOTAFILE;
    }
    // O_NONBLOCK was there so that opening a pipe by mistake would not wait for a writer. With a
    // regular file confirmed, the flag is cleared so that the caller gets an ordinary descriptor.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *fdout = fd;
    return 0;
}

} // namespace zampath

using namespace zampath;

extern "C" {

// ---------------------------------------------------------------------------
// Information.
// ---------------------------------------------------------------------------

short path_extendedfileinfo(const char *name, short path, t_fileinfo *info, const t_uint32 *typelist, short count,
                            short sniff) {
    if (!info) return -1;
    // A positive path names a collective, which supplies only the type; the other fields are set
    // to 0.
    if (path > 0) {
        t_uint32 type = 0;
        if (collective_gettype(name, path, &type)) return -1;
        info->type = type;
        info->creator = 0;
        info->unused = 0;
        info->flags = 0;
        return 0;
    }
    char sys[PATH_CHAR_MAX];
    struct stat st;
    // Links are not followed, so a link to a folder is flagged as an alias and not as a folder.
    if (stat_item(path, name, &st, false, sys)) return -1;
    // Results are gathered in a local copy so that *info stays untouched when the call fails.
    t_fileinfo out = {0, 0, 0, 0};
    if (S_ISLNK(st.st_mode)) out.flags |= PATH_FILEINFO_ALIAS;
    if (S_ISDIR(st.st_mode)) out.flags |= PATH_FILEINFO_FOLDER;
    // Items carry no type of their own here: the file-type table gives it.
    short folder = 0;
    // The type lookup needs a folder ID and a last name. Where there is no last name, as for the
    // root, a folder still gets PATH_TYPE_FOLDER and anything else keeps type 0.
    char leaf[PATH_CHAR_MAX];
    if (locate(path, name, sys, &folder, leaf))
        out.type = filetype_lookup(leaf, folder, typelist, count, sniff != 0, !S_ISLNK(st.st_mode));
    else if (S_ISDIR(st.st_mode))
        out.type = PATH_TYPE_FOLDER;
    *info = out;
    return 0;
}

// Without a type list and with sniffing off.
short path_fileinfo(const char *name, short path, t_fileinfo *info) {
    return path_extendedfileinfo(name, path, info, nullptr, 0, 0);
}

short path_setfileinfo(const char *name, short path, const t_fileinfo *info) {
    // Files here carry no type, creator or alias flag to set.
    struct stat st;
    // The values in `info` are not used; success means that the item exists.
    if (!info || stat_item(path, name, &st, false)) return -1;
    return 0;
}

short path_exists(short path, const char *name) {
    if (path > 0) return collective_exists(name, path) ? 1 : 0;
    struct stat st;
    // Links are not followed, so a link with a missing target counts as existing.
    return stat_item(path, name, &st, false) == 0 ? 1 : 0;
}

short path_fileisresource(const char *, short path) {
    if (path > 0) return collective_sourcetype(path) == 1 ? 1 : 0;
    return 0;
}

short path_namesfolder(short path, const char *name, short flag) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    // This looks at the item itself, so a link to a folder answers 0.
    if (stat_item(path, name, &st, false, sys) || !S_ISDIR(st.st_mode)) return 0;
    // With `flag` set, a package is treated like a single file and also answers 0.
    if (flag) {
        short folder = 0;
        char leaf[PATH_CHAR_MAX];
        if (locate(path, name, sys, &folder, leaf) && folder_is_package(leaf, folder, nullptr)) return 0;
    }
    return 1;
}

short path_getfilesize(const char *name, short path, t_uint32 *size) {
    struct stat st;
    if (!size) return -1;
    if (stat_item(path, name, &st, true)) return -1;
    uint64_t n = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    *size = static_cast<t_uint32>(n);
    // A size beyond 32 bits returns -1 with the low 32 bits stored: 5368709120 bytes leaves
    // 1073741824 in *size. fileref_getsize gives the full 64-bit value.
    return n > UINT32_MAX ? -1 : 0;
}

short path_getfilemoddate(const char *name, short path, t_uint32 *date) {
    struct stat st;
    // Unlike path_fileinfo, the date functions follow links and answer for the target.
    if (!date || stat_item(path, name, &st, true)) return -1;
    *date = date_clamp32(date_from_unix(st.st_mtim.tv_sec));
    return 0;
}

short path_getfilecreationdate(const char *name, short path, t_uint32 *date) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    if (!date || stat_item(path, name, &st, true, sys)) return -1;
    *date = date_clamp32(creation_of(sys, st));
    return 0;
}

short path_setfilemoddate(const char *name, short path, t_uint32 date) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    if (stat_item(path, name, &st, true, sys)) return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access date as it is; only the modification date changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(date_to_unix(date));
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, sys, times, 0) == 0 ? 0 : -1;
}

short path_getmoddate(short path, t_uint32 *date) { return path_getfilemoddate(nullptr, path, date); }

short fileref_getdates(t_fileref *ref, uint64_t *modified, uint64_t *accessed, uint64_t *created) {
    if (!ref) return -1;
    // The stored name is looked up afresh on each call, so a reference to an item that has since
    // moved or gone gives -1. Any of the three outputs may be null.
    struct stat st;
    if (stat(ref->fr_ref.fsr_name, &st) != 0) return -1;
    if (modified) *modified = date_from_unix(st.st_mtim.tv_sec);
    if (accessed) *accessed = date_from_unix(st.st_atim.tv_sec);
    if (created) *created = creation_of(ref->fr_ref.fsr_name, st);
    return 0;
}

short fileref_setdates(t_fileref *ref, const uint64_t *modified, const uint64_t *accessed, const uint64_t *) {
    if (!ref || !modified) return -1;
    // Creation dates cannot be set on this system; the others are.
    struct timespec times[2];
    // Until the caller gives an access date, the present one is kept.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    if (accessed) {
        times[0].tv_sec = static_cast<time_t>(date_to_unix(*accessed));
        times[0].tv_nsec = 0;
    }
    times[1].tv_sec = static_cast<time_t>(date_to_unix(*modified));
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, ref->fr_ref.fsr_name, times, 0) == 0 ? 0 : -1;
}

short fileref_getsize(t_fileref *ref, uint64_t *size) {
    if (!ref || !size) return -1;
    struct stat st;
    if (stat(ref->fr_ref.fsr_name, &st) != 0) return -1;
    *size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

short path_setcustomiconbit(const char *name, short path, short) {
    struct stat st;
    // The bit is not stored; the result only tells whether the item exists.
    return stat_item(path, name, &st, false) ? -1 : 0;
}

short path_setfilealias(const char *name, short path, short) {
    struct stat st;
    // As with the icon bit, only the item's existence is tested.
    return stat_item(path, name, &st, false) ? -1 : 0;
}

short path_setpermissions(short path, const char *name, t_atom_long mode) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    // Links are followed here and by chmod, so the mode lands on the target.
    if (stat_item(path, name, &st, true, sys)) return -1;
    return chmod(sys, static_cast<mode_t>(mode) & 07777) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Changes.
// ---------------------------------------------------------------------------

short path_deletefile(const char *name, short path) {
    if (!name || !*name || path > 0) return -1;
    char sys[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    if (item_sysname(path, name, sys, sizeof sys, false)) return -1;
    int dir = open_parent(sys, leaf);
    if (dir < 0) return -1;
    // unlinkat takes away a link itself. For a folder it fails, with EISDIR on Linux or EPERM as
    // POSIX has it.
    int r = unlinkat(dir, leaf, 0);
    if (r != 0 && (errno == EISDIR || errno == EPERM)) {
        struct stat st;
        // EPERM can also be a real refusal on a file, so the item must prove to be a folder before
        // it is removed as one. Only an empty folder goes this way; path_deletefolder handles
        // filled ones.
        if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) r = unlinkat(dir, leaf, AT_REMOVEDIR);
    }
    close(dir);
    return r == 0 ? 0 : -1;
}

short path_renamefile(const char *oldname, short path, const char *newname) {
    // The new name must be a single plain name, which keeps the item in its folder: this renames
    // but does not move.
    if (!oldname || path > 0 || !plain_name(newname)) return -1;
    char sys[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    if (item_sysname(path, oldname, sys, sizeof sys, false)) return -1;
    int dir = open_parent(sys, leaf);
    if (dir < 0) return -1;
    struct stat st;
    int r = -1;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Renaming to the same name is a success. The no-replace rename would refuse it because
        // the name is taken, by the item itself.
        if (!strcmp(leaf, newname)) {
            r = 0;
        } else if (renameat2(dir, leaf, dir, newname, RENAME_NOREPLACE) == 0) {
            r = 0;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace rename.
            struct stat other;
            // Only ENOENT shows that the new name is free. If the look-up fails for another
            // reason, nothing is renamed.
            if (fstatat(dir, newname, &other, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                renameat(dir, leaf, dir, newname) == 0)
                r = 0;
        }
    }
    close(dir);
    return static_cast<short>(r);
}

short path_copyfile(short srcpath, const char *name, short dstpath, const char *newname) {
    if (!name || srcpath > 0 || dstpath > 0) return -1;
    char src[PATH_CHAR_MAX], dst[PATH_CHAR_MAX];
    if (item_sysname(srcpath, name, src, sizeof src, false)) return -1;
    if (folder_sysname(dstpath, dst, sizeof dst)) return -1;
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    split_sys(src, dir, leaf);
    // A null or empty new name keeps the source's last name. copy_into then replaces an item of
    // that name in the destination folder, and it copies whole folders as well as files.
    const char *target = (newname && *newname) ? newname : leaf;
    if (!plain_name(target)) return -1;
    return copy_into(src, dst, target) ? -1 : 0;
}

short path_createfolder(short path, const char *name, short *newpath) {
    if (path > 0 || !plain_name(name)) return -1;
    char folder[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
    if (folder_sysname(path, folder, sizeof folder) || !join_sys(sys, sizeof sys, folder, name)) return -1;
    // An existing item is accepted, with its contents left alone, and folder_id then decides
    // whether it can be given a path ID. path_createnewfolder, by contrast, starts empty.
    if (mkdir(sys, 0777) != 0 && errno != EEXIST) return -1;
    short id = folder_id(sys);
    if (!id) return -1;
    if (newpath) *newpath = id;
    return 0;
}

short path_createnewfolder(short path, const char *name, short *newpath) {
    if (path > 0 || !plain_name(name)) return -1;
    char folder[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
    if (folder_sysname(path, folder, sizeof folder) || !join_sys(sys, sizeof sys, folder, name)) return -1;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat st;
    int e = 0;
    // What already has the name decides the outcome: a folder is deleted with its contents, a link
    // to a folder is removed as a link, and a file or any other link fails with EEXIST.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        struct stat target;
        if (S_ISDIR(st.st_mode))
            e = delete_tree_at(dir, name);
        else if (S_ISLNK(st.st_mode) && fstatat(dir, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            e = unlinkat(dir, name, 0) == 0 ? 0 : errno; // the link goes, never what it names
        else
            e = EEXIST;
    }
    // Anything in the way is gone by now, so mkdirat still reports an error if another item takes
    // the name in between.
    if (!e && mkdirat(dir, name, 0777) != 0) e = errno;
    close(dir);
    if (e) return -1;
    // The ID can only be asked for once the folder exists again, since it is looked up by name.
    short id = folder_id(sys);
    if (!id) return -1;
    if (newpath) *newpath = id;
    return 0;
}

short path_copyfolder(short srcpath, short dstpath, const char *name, t_atom_long, short *newpath) {
    if (srcpath > 0 || dstpath > 0 || !plain_name(name)) return -1;
    char src[PATH_CHAR_MAX], dst[PATH_CHAR_MAX], target[PATH_CHAR_MAX];
    // The name checks come before path_createnewfolder because that call deletes an existing
    // target. Copying /a/b into /a as "b", for instance, gives the target /a/b, which is the
    // source itself and is refused.
    if (folder_sysname(srcpath, src, sizeof src) || folder_sysname(dstpath, dst, sizeof dst)) return -1;
    if (!join_sys(target, sizeof target, dst, name)) return -1;
    // The new folder replaces an existing one: it may neither be the source
    // or hold it (the source would be deleted) nor lie inside the source
    // (the copy would never end).
    if (inside(src, target) || inside(target, src)) return -1;
    short made = 0;
    short r = path_createnewfolder(dstpath, name, &made);
    if (r) return r;
    // The ID is handed out before the contents are copied, so a caller may hold a valid folder ID
    // although the call then returns -1.
    if (newpath) *newpath = made;
    char madesys[PATH_CHAR_MAX];
    if (folder_sysname(made, madesys, sizeof madesys)) return -1;
    int sfd = open(src, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sfd < 0) return -1;
    int dfd = open(madesys, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        close(sfd);
        return -1;
    }
    // fdopendir takes over its descriptor and closedir closes it. Listing through a duplicate
    // keeps sfd under this function's control as the base for copying each item.
    int lister = dup(sfd);
    DIR *d = lister >= 0 ? fdopendir(lister) : nullptr;
    int err = d ? 0 : EIO;
    if (d) {
        // Every item, folders with everything in them; links stay links.
        while (struct dirent *e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            // With `top` false, special files are passed over. Only the contents are copied: the
            // new folder keeps the mode and dates from its own creation, while folders inside it
            // take over those of their sources.
            int x = copy_item_at(sfd, e->d_name, dfd, e->d_name, false);
            if (x && !err) err = x;
        }
        closedir(d);
    } else if (lister >= 0) {
        close(lister);
    }
    close(sfd);
    close(dfd);
    // An error does not undo anything; the items that were copied stay in the new folder.
    return err ? -1 : 0;
}

short path_deletefolder(short path, const char *name) {
    if (path > 0) return -1;
    char sys[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    if (item_sysname(path, name, sys, sizeof sys, true)) return -1;
    // Never a volume root.
    t_pathobject rec;
    rec.po_id = 0;
    // The name is made canonical first, so a link that leads to a volume root is refused as well.
    // If it cannot be made canonical, the checks below decide.
    if (canonical_folder(sys, rec.po_ref.fsr_name, sizeof rec.po_ref.fsr_name) == 0 && pathobject_isroot(&rec))
        return -1;
    int dir = open_parent(sys, leaf);
    if (dir < 0) return -1;
    struct stat st;
    int e;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        e = errno;
    else if (S_ISLNK(st.st_mode))
        e = unlinkat(dir, leaf, 0) == 0 ? 0 : errno; // the link, never its target
    else if (!S_ISDIR(st.st_mode))
        e = ENOTDIR;
    else
        e = delete_tree_at(dir, leaf);
    close(dir);
    // Here the caller gets a translated error code, not just -1, once the item has been looked at.
    return e ? errno_code(e) : 0;
}

void path_setexistingfile(const char *name, short path) {
    std::lock_guard<std::mutex> g(g_template.lock);
    // A null, empty or overlong name clears the template, after which new files keep their own
    // dates.
    if (!name || !*name || !copy_text(g_template.name, sizeof g_template.name, name)) {
        g_template.set = false;
        g_template.name[0] = 0;
        g_template.path = 0;
        return;
    }
    g_template.path = path;
    g_template.set = true;
}

short path_overwritefile(const char *srcname, short path, const char *dstname, t_uint32) {
    if (!srcname || !dstname) return -1;
    // The names are compared as text and share one path, so equal names mean the same file, and
    // there is nothing to copy.
    if (!strcmp(srcname, dstname)) return 0;
    t_filehandle in = nullptr, out = nullptr;
    t_zam_err e = path_opensysfile(srcname, path, &in, PATH_READ_PERM);
    if (e) {
        error("%s: error %d renaming file", srcname, static_cast<int>(e));
        return static_cast<short>(e);
    }
    // The copy goes to a temporary file that takes the destination's place
    // only once it is whole, so that a failed copy leaves the destination
    // as it was.
    e = zam_replacefile_begin(dstname, path, &out);
    if (e) {
        sysfile_close(in);
        if (e == PATH_ERR_ACCESS) {
            error("%s: file is read-only", dstname);
            return PATH_ERR_ACCESS;
        }
        error("%s: error %d creating file", dstname, static_cast<int>(e));
        return static_cast<short>(e);
    }
    e = sysfile_spoolcopy(in, out, 0);
    sysfile_close(in);
    // Called after a failed copy too, with false, because it must then drop the temporary file
    // instead of putting it in place.
    const t_zam_err ended = zam_replacefile_end(out, e == 0);
    // An error from the copy takes precedence over one from the replacement.
    if (!e) e = ended;
    if (e) {
        error("%s: error %d renaming file", srcname, static_cast<int>(e));
        return static_cast<short>(e);
    }
    t_fileinfo info;
    // The answer comes from looking the destination up again, so success also means that it is
    // really there.
    return path_fileinfo(dstname, path, &info);
}

// ---------------------------------------------------------------------------
// Folder iteration.
// ---------------------------------------------------------------------------

t_folderstate *path_openfolder(short path) {
    if (path > 0) return nullptr;
    t_pathobject rec;
    if (folder_record(path, &rec)) return nullptr;
    struct stat st;
    if (stat(rec.po_ref.fsr_name, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    // The cleared memory leaves `dir` null, and path_foldernextfile takes that as the sign to open
    // the folder on its first call. The state must be given back through path_closefolder.
    auto *s = static_cast<t_folderstate *>(sysmem_newptrclear(sizeof(t_folderstate)));
    if (!s) return nullptr;
    memcpy(&s->folder, &rec, sizeof rec);
    // The index starts at 1 and goes up by one with each item delivered; skipped entries do not
    // count.
    s->index = 1;
    return s;
}

short path_foldernextfile(t_folderstate *s, t_uint32 *type, char *name, t_atom_long flags) {
    // The result is 1 for each item and 0 at the end. A folder that cannot be opened also gives 0,
    // so it looks the same as an empty one.
    if (!s) return 0;
    if (!s->dir) {
        int fd = open(s->folder.po_ref.fsr_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 0;
        s->dir = fdopendir(fd);
        if (!s->dir) {
            close(fd);
            return 0;
        }
    }
    for (;;) {
        struct dirent *e = readdir(s->dir);
        if (!e) return 0;
        const char *n = e->d_name;
        if (!strcmp(n, ".") || !strcmp(n, "..") || !strcmp(n, ".DS_Store")) continue;
        bool folder;
        // The entry's own type saves a stat for most items. File systems that do not supply it
        // report DT_UNKNOWN and need the look-up below, which does not follow links, so a link
        // counts as a file either way.
        if (e->d_type == DT_DIR) {
            folder = true;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            // An item that vanished after it was listed is skipped and does not end the iteration.
            if (fstatat(dirfd(s->dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            folder = S_ISDIR(st.st_mode);
        } else {
            folder = false;
        }
        t_fileref &ref = s->current;
        memset(&ref, 0, sizeof ref);
        // An item whose name would be too long to give is passed over.
        if (!join_sys(ref.fr_ref.fsr_name, sizeof ref.fr_ref.fsr_name, s->folder.po_ref.fsr_name, n)) continue;
        // Setting the parent now means that fileref_getparentpath need not look the folder up
        // again for each item.
        ref.fr_parent = s->folder.po_id;
        ref.fr_flags = folder ? FILEREF_FOLDER : 0;
        ref.fr_package = folder ? FILEREF_PACKAGE_UNKNOWN : FILEREF_PACKAGE_FILE;
        t_uint32 t;
        // With this flag no probe is made, and packages are counted and reported as ordinary
        // folders.
        if (folder && (flags & PATH_FOLDER_PACKAGES_AS_FOLDERS)) {
            ++s->subfolders;
            t = PATH_TYPE_FOLDER;
            ref.fr_type = t;
            ref.fr_flags |= FILEREF_TYPEKNOWN;
        } else if (folder) {
            // One package probe gives both whether the folder is a package
            // and its type (asking fileref_ispackage, then
            // fileref_getfiletype, probed the folder twice).
            t_uint32 ptype = 0;
            const short parent = fileref_getparentpath(&ref);
            t_symbol *sym = fileref_getname(&ref);
            if (parent && sym && folder_is_package(sym->s_name, parent, &ptype)) {
                ref.fr_package = FILEREF_PACKAGE_YES;
                ref.fr_flags |= FILEREF_ISPACKAGE;
                // The suffix has the first say on a package's type; the type found by the probe is
                // used only when the suffix is missing or unknown.
                const char *dot = strrchr(sym->s_name, '.');
                t = dot ? filetype_of_suffix(dot) : 0;
                if (!t) t = ptype;
            } else {
                ++s->subfolders;
                t = PATH_TYPE_FOLDER;
            }
            ref.fr_type = t;
            ref.fr_flags |= FILEREF_TYPEKNOWN;
        } else {
            // The reference was cleared for this item, so no earlier type can be returned by
            // mistake. The type found is also kept in s->current.
            t = fileref_getfiletype(&ref, (flags & PATH_FOLDER_SNIFF) ? 1 : 0);
        }
        if (type) *type = t;
        if (name) copy_text(name, PATH_CHAR_MAX, n);
        ++s->index;
        return 1;
    }
}

void path_closefolder(t_folderstate *s) {
    if (!s) return;
    // `dir` is still null if the folder was never iterated.
    if (s->dir) closedir(s->dir);
    sysmem_freeptr(s);
}

// ---------------------------------------------------------------------------
// Temporary files.
// ---------------------------------------------------------------------------

short path_tempfilename(const char *name, char *out, short *path) {
    if (!out) return -1;
    short temp = path_tempfolder();
    // *path is written even when there is no temporary folder, in which case it is 0.
    if (path) *path = temp;
    if (!temp) return -1;
    const char *base = name ? name : "";
    while (*base == '.') ++base;
    // The unique part carries 64 random bits, so a temporary name cannot be
    // guessed ahead of its creation (files are created with O_EXCL).
    char unique[64];
    // This only makes up a name. The caller still has to create the file and, if it should go at
    // shutdown, register it with path_appendtempfile. `out` needs room for PATH_FILENAME_MAXLEN +
    // 1 bytes.
    unique_name(unique, sizeof unique);
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // If the system gives fewer than eight random bytes, the value is mixed from the seconds
        // in the upper half, the nanoseconds in the lower half and a stack address.
        r = (static_cast<uint64_t>(ts.tv_sec) << 32) ^ static_cast<uint64_t>(ts.tv_nsec) ^
            reinterpret_cast<uintptr_t>(&ts);
    }
    char rnd[24];
    snprintf(rnd, sizeof rnd, "-%016llx", static_cast<unsigned long long>(r));
    // The leading dots of `name` were dropped because one is put in here. The name ".txt" may give
    // u000000001-0123456789abcdef.txt.
    std::string s = std::string(unique) + rnd + "." + base;
    // A long name is refused, not cut, since cutting would lose the end, where the suffix is.
    if (s.size() > PATH_FILENAME_MAXLEN) return -1;
    memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

short path_copytotempfile(short path, const char *name, short *temppath, char *tempname) {
    if (!name || !tempname) return -1;
    const char *dot = strrchr(name, '.');
    // The last dot may belong to a folder. For "a.b/file" strrchr finds ".b/file", and the slash
    // in it shows that the file has no suffix.
    const char *suffix = (dot && !strchr(dot, '/')) ? dot : "";
    short temp = 0;
    if (path_tempfilename(suffix, tempname, &temp)) {
        if (temppath) *temppath = temp;
        return -1;
    }
    if (temppath) *temppath = temp;
    t_filehandle in = nullptr, out = nullptr;
    // The source is opened before the temporary file is created, so a missing source leaves no
    // empty file behind.
    if (path_opensysfile(name, path, &in, PATH_READ_PERM)) return -1;
    // Exclusive creation: a file planted under the name is never written.
    if (create_sysfile_exclusive(tempname, temp, &out)) {
        sysfile_close(in);
        return -1;
    }
    t_zam_err e = sysfile_spoolcopy(in, out, 0);
    sysfile_close(in);
    sysfile_close(out);
    // The file is registered even when the copy failed, so that the partial file is deleted as
    // well.
    path_appendtempfile(temp, tempname);
    return e ? -1 : 0;
}

void path_appendtempfile(short path, const char *name) {
    if (!name || !*name) return;
    TempFile t;
    if (!copy_text(t.name, sizeof t.name, name)) return;
    t.path = path;
    std::lock_guard<std::mutex> g(g_temp_lock);
    if (!g_tempfiles) g_tempfiles = new std::vector<TempFile>;
    g_tempfiles->push_back(t);
}

void path_deletetempfiles(void) {
    std::vector<TempFile> files;
    {
        // The list is moved out under the lock and worked through without it, so additions are not
        // held up by the deletions. A second call finds only what was added since.
        std::lock_guard<std::mutex> g(g_temp_lock);
        if (g_tempfiles) files.swap(*g_tempfiles);
    }
    for (const auto &t : files) path_deletefile(t.name, t.path);
    // The run's temporary folder goes too when nothing else is left in it.
    temp_folder_remove();
}

// ---------------------------------------------------------------------------
// Bundles.
// ---------------------------------------------------------------------------

namespace {

// The POSIX name of a part of a bundle ("Contents/..."), which must exist.
bool bundle_part(const char *name, short path, const char *part, char *out, struct stat *st) {
    // `out` must hold PATH_CHAR_MAX bytes. Links are followed, and the part may be of any kind, so
    // callers test `st` for the file or folder they need.
    char sys[PATH_CHAR_MAX];
    if (!name || path > 0 || item_sysname(path, name, sys, sizeof sys, false)) return false;
    if (!join_sys(out, PATH_CHAR_MAX, sys, part)) return false;
    return stat(out, st) == 0;
}

// The bundle's name without its object suffix.
void bundle_base(const char *name, char *base) {
    char leaf[PATH_CHAR_MAX];
    path_namefrompathname(name, leaf);
    copy_text(base, PATH_CHAR_MAX, leaf);
    // Only a suffix that belongs to this one type is removed; any other suffix remains part of the
    // name.
    const t_uint32 types[] = {ZAM_FOURCC('i', 'L', 'a', 'X')};
    strip_type_suffix(base, types, 1);
}

short answer_file(const char *sys, char *outname, short *outpath) {
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    split_sys(sys, dir, leaf);
    // Splits a name that the callers have already found to exist into a folder ID and a last name.
    // Either output may be null.
    short id = folder_id(dir);
    if (!id || !leaf[0]) return -1;
    if (outname) copy_text(outname, PATH_CHAR_MAX, leaf);
    if (outpath) *outpath = id;
    return 0;
}

} // namespace

short path_getbundleplist(const char *name, short path, char *plistname, short *plistpath) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    if (!bundle_part(name, path, "Contents/Info.plist", sys, &st) || !S_ISREG(st.st_mode)) return -1;
    return answer_file(sys, plistname, plistpath);
}

short path_getbundleexecutable(const char *name, short path, char *execname, short *execpath) {
    char sys[PATH_CHAR_MAX];
    struct stat st;
    if (!name || path > 0 || item_sysname(path, name, sys, sizeof sys, false) || stat(sys, &st) != 0) return -1;
    // A bundle that is one shared library is its own executable.
    if (S_ISREG(st.st_mode)) return answer_file(sys, execname, execpath);
    char base[PATH_CHAR_MAX], part[PATH_CHAR_MAX];
    bundle_base(name, base);
    // The executable is expected to carry the bundle's own name without the object suffix;
    // Info.plist is not consulted.
    std::string rel = std::string("Contents/MacOS/") + base;
    if (!bundle_part(name, path, rel.c_str(), part, &st) || !S_ISREG(st.st_mode)) return -1;
    return answer_file(part, execname, execpath);
}

short path_getbundleresfile(const char *name, short path, char *resname, short *respath) {
    char base[PATH_CHAR_MAX], part[PATH_CHAR_MAX];
    if (!name) return -1;
    bundle_base(name, base);
    std::string rel = std::string("Contents/Resources/") + base + ".rsrc";
    struct stat st;
    if (!bundle_part(name, path, rel.c_str(), part, &st) || !S_ISREG(st.st_mode)) return -1;
    return answer_file(part, resname, respath);
}

short path_getbundlenamedresfiles(const char *name, short path, t_symbol ***names, t_atom_long *count,
                                  short *folder) {
    // Both outputs are cleared before anything can fail, so a caller sees null and 0 after an
    // error and also when the folder has no files.
    if (names) *names = nullptr;
    if (count) *count = 0;
    char sys[PATH_CHAR_MAX];
    struct stat st;
    if (!bundle_part(name, path, "Contents/Resources", sys, &st) || !S_ISDIR(st.st_mode)) return -1;
    short id = folder_id(sys);
    if (!id) return -1;
    if (folder) *folder = id;
    std::vector<t_symbol *> found;
    int fd = open(sys, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return -1;
    }
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        struct stat ist;
        // Links are followed here: a link to a file is listed, while a link to a folder or to
        // nothing is left out.
        if (fstatat(dirfd(d), e->d_name, &ist, 0) != 0 || S_ISDIR(ist.st_mode)) continue;
        if (t_symbol *s = gensym(e->d_name)) found.push_back(s);
    }
    closedir(d);
    // A resources folder without files is a success with no array to free.
    if (found.empty()) return 0;
    // The array is allocated with sysmem_newptr and passes to the caller, who frees it with
    // sysmem_freeptr. A caller that wants only the count passes null for `names`, and the array is
    // freed here.
    auto **arr = static_cast<t_symbol **>(sysmem_newptr(found.size() * sizeof(t_symbol *)));
    if (!arr) return -1;
    memcpy(arr, found.data(), found.size() * sizeof(t_symbol *));
    if (names)
        *names = arr;
    else
        sysmem_freeptr(arr);
    if (count) *count = static_cast<t_atom_long>(found.size());
    return 0;
}

// ---------------------------------------------------------------------------
// References.
// ---------------------------------------------------------------------------

short path_fsreftopath(const t_fsref *ref, char *name, short *path) {
    if (!ref || !path) return -1;
    t_pathobject rec;
    char file[PATH_CHAR_MAX];
    // The name is parsed into a folder record and a file part; the record then gets a path ID from
    // the table. *path is written only when both steps succeed.
    if (parse_sys(ref->fsr_name, &rec, file, false, true)) return -1;
    short id = table().genpath(&rec);
    if (!id) return -1;
    *path = id;
    if (name) copy_text(name, PATH_CHAR_MAX, file);
    return 0;
}

short pathname_fromfsref(short *path, char *name, const t_fsref *ref) { return path_fsreftopath(ref, name, path); }

short fileref_fromfsref(t_fileref *ref, const t_fsref *fs) {
    if (!ref || !fs) return -1;
    return make_ref(ref, fs->fsr_name);
}

short fileref_fromstring(t_fileref *ref, const char *name) {
    if (!ref || !name) return -1;
    char sys[PATH_CHAR_MAX];
    if (name_to_sys(name, sys, sizeof sys)) return -1;
    return make_ref(ref, sys);
}

short fileref_frompath(t_fileref *ref, short path, const char *name) {
    if (!ref || path > 0) return -1;
    char sys[PATH_CHAR_MAX];
    if (item_sysname(path, name, sys, sizeof sys, true)) return -1;
    if (make_ref(ref, sys)) return -1;
    // A plain name lies directly in the given folder, so the caller's ID is the parent. Recording
    // it saves fileref_getparentpath a lookup.
    if (path < 0 && plain_name(name)) ref->fr_parent = path;
    return 0;
}

short fileref_tofsref(const t_fileref *ref, t_fsref *fs) {
    if (!ref || !fs) return -1;
    // memmove permits `fs` to be the fsref inside `ref` itself.
    memmove(fs, &ref->fr_ref, sizeof *fs);
    return 0;
}

short fileref_tostring(t_fileref *ref, char *out) {
    if (!ref || !out) return -1;
    return sys_to_absolute(ref->fr_ref.fsr_name, out, PATH_CHAR_MAX) ? -1 : 0;
}

t_symbol *fileref_getname(t_fileref *ref) {
    if (!ref) return nullptr;
    // The name is worked out once and then kept in the reference.
    if (!ref->fr_name) {
        char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
        split_sys(ref->fr_ref.fsr_name, dir, leaf);
        // A root has no last part to split off, so its name is taken from the path object code.
        if (!leaf[0]) {
            t_pathobject rec;
            rec.po_id = 0;
            copy_text(rec.po_ref.fsr_name, sizeof rec.po_ref.fsr_name, ref->fr_ref.fsr_name);
            if (pathobject_getname(&rec, leaf)) return nullptr;
        }
        ref->fr_name = gensym(leaf);
    }
    return ref->fr_name;
}

short fileref_getparent(t_fileref *ref, t_pathobject *out) {
    if (!ref || !out) return -1;
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    split_sys(ref->fr_ref.fsr_name, dir, leaf);
    if (!leaf[0]) return -1;
    t_pathobject rec;
    rec.po_id = 0;
    if (canonical_folder(dir, rec.po_ref.fsr_name, sizeof rec.po_ref.fsr_name)) return -1;
    // The result of the lookup is not tested: a parent folder that the table does not know is
    // still a valid answer.
    table().lookup(&rec);
    memcpy(out, &rec, sizeof rec);
    return 0;
}

short fileref_getparentpath(t_fileref *ref) {
    if (!ref) return 0;
    // Zero stands for "not known yet". For a root, which has no parent, it stays 0 and that is the
    // answer.
    if (!ref->fr_parent) {
        char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
        split_sys(ref->fr_ref.fsr_name, dir, leaf);
        if (leaf[0]) ref->fr_parent = folder_id(dir);
    }
    return ref->fr_parent;
}

short fileref_isfolder(t_fileref *ref) { return ref && (ref->fr_flags & FILEREF_FOLDER) ? 1 : 0; }

short fileref_ispackage(t_fileref *ref) {
    if (!ref) return 0;
    // Plain files are marked FILEREF_PACKAGE_FILE and also answer 1, so this call alone does not
    // tell a package from a file; fileref_isfolder does.
    if (ref->fr_package == FILEREF_PACKAGE_YES || ref->fr_package == FILEREF_PACKAGE_FILE) return 1;
    if (ref->fr_flags & FILEREF_ISPACKAGE) return 1;
    short parent = fileref_getparentpath(ref);
    t_symbol *n = fileref_getname(ref);
    if (parent && n && folder_is_package(n->s_name, parent, nullptr)) {
        ref->fr_package = FILEREF_PACKAGE_YES;
        ref->fr_flags |= FILEREF_ISPACKAGE;
        return 1;
    }
    // A negative answer is not remembered, so the next call probes the folder again.
    return 0;
}

void fileref_forcepackage(t_fileref *ref) {
    if (!ref) return;
    // Later calls to fileref_ispackage answer 1 without a probe. A type that is already recorded
    // is not changed.
    ref->fr_flags |= FILEREF_ISPACKAGE;
    ref->fr_package = FILEREF_PACKAGE_YES;
}

t_uint32 fileref_getfiletype(t_fileref *ref, short sniff) {
    if (!ref) return 0;
    // The first answer is kept for the life of the reference. Asking again with another `sniff`
    // value returns the same type.
    if (ref->fr_flags & FILEREF_TYPEKNOWN) return ref->fr_type;
    t_uint32 type = 0;
    short parent = fileref_getparentpath(ref);
    t_symbol *n = fileref_getname(ref);
    if (ref->fr_flags & FILEREF_FOLDER) {
        t_uint32 ptype = 0;
        // A reference marked by fileref_forcepackage counts as a package even if the probe below
        // finds none. Its type can then come only from the suffix, and is 0 without one.
        bool package = ref->fr_package == FILEREF_PACKAGE_YES;
        if (parent && n) {
            bool probed = folder_is_package(n->s_name, parent, &ptype);
            if (probed) {
                package = true;
                ref->fr_package = FILEREF_PACKAGE_YES;
                ref->fr_flags |= FILEREF_ISPACKAGE;
            }
        }
        if (package) {
            const char *dot = n ? strrchr(n->s_name, '.') : nullptr;
            type = dot ? filetype_of_suffix(dot) : 0;
            if (!type) type = ptype;
        } else {
            type = PATH_TYPE_FOLDER;
        }
    } else if (parent && n) {
        type = filetype_lookup(n->s_name, parent, nullptr, 0, sniff != 0, false);
    }
    ref->fr_type = type;
    ref->fr_flags |= FILEREF_TYPEKNOWN;
    return type;
}

short fileref_resolvealias(t_fileref *ref) {
    if (!ref) return -1;
    // Given a null buffer, realpath allocates the result, which must be released with free.
    char *real = realpath(ref->fr_ref.fsr_name, nullptr);
    if (!real) return -1;
    // The new reference is built aside so that `ref` is unchanged on failure. Copying it over
    // whole also drops the cached name, parent and type, which belonged to the link.
    t_fileref tmp;
    short r = make_ref(&tmp, real);
    free(real);
    if (r) return -1;
    memcpy(ref, &tmp, sizeof tmp);
    return 0;
}

short pathobject_getfileref_name(const t_pathobject *folder, t_fileref *ref, const char *name) {
    if (!folder || !ref) return -1;
    // An empty name means the folder itself.
    if (!name || !*name) return pathobject_tofileref(folder, ref);
    if (!plain_name(name)) return -1;
    char sys[PATH_CHAR_MAX];
    if (!join_sys(sys, sizeof sys, folder->po_ref.fsr_name, name)) return -1;
    if (make_ref(ref, sys)) return -1;
    // If the folder record has no ID yet, this stores 0 and fileref_getparentpath looks the parent
    // up when it is needed.
    ref->fr_parent = folder->po_id;
    return 0;
}

short pathobject_tofileref(const t_pathobject *rec, t_fileref *ref) {
    if (!rec || !ref) return -1;
    return make_ref(ref, rec->po_ref.fsr_name);
}

short pathobject_getfileref_potential(const t_pathobject *, t_fileref *, const char *) { return -1; }

} // extern "C"
