// Whole-file replacement through a temporary file, fsync and rename.
#include "core/files/replacefile_internal.h"
#include "core/files/path_internal.h"

#include "zam/zam_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// Folds errno into the path error codes: a quota that is used up counts as a full disk, and a
// value without a case becomes PATH_ERR_IO. Callers pass errno straight after the failed call,
// before another call can overwrite it.
t_zam_err errno_to_path_err(int e) {
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return PATH_ERR_ACCESS;
    case ENOENT:
    case ENOTDIR: return PATH_ERR_NOTFOUND;
    case ENOSPC:
    case EDQUOT: return PATH_ERR_DISKFULL;
    case EMFILE:
    case ENFILE: return PATH_ERR_TOOMANYFILES;
    case ENAMETOOLONG: return PATH_ERR_BADNAME;
    default: return PATH_ERR_IO;
    }
}

// Loops because write may take only part of the data: if it takes 6 of 10 bytes, the next round
// starts at p + 6 with 4 left. With n at 0 nothing is written and p may be null. On failure errno
// is left for the caller.
bool write_all(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t k = write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The folder's system name and the plain file name of the target.
t_zam_err target_of(const char *filename, short path, std::string *folder, std::string *name) {
    char file[PATH_CHAR_MAX];
    short folder_id = path;
    // A name with a separator is split into folder and file only when path names no other folder.
    // With a specific folder it is copied as it stands, and a slash in it is refused below.
    if ((path == 0 || path == zampath::default_folder()) && path_getseparator(filename)) {
        if (path_frompotentialpathname(filename, &folder_id, file) != 0) return PATH_ERR_NOTFOUND;
    } else {
        size_t n = strlen(filename);
        if (n >= sizeof file) return PATH_ERR_BADNAME;
        memcpy(file, filename, n + 1);
    }
    // One plain name inside the folder: no separators, no "." or "..".
    if (!file[0] || strchr(file, '/') || !strcmp(file, ".") || !strcmp(file, "..")) return PATH_ERR_BADNAME;
    t_fsref ref;
    if (path_tofsref(folder_id, nullptr, &ref) != 0) return PATH_ERR_NOTFOUND;
    *folder = ref.fsr_name;
    *name = file;
    return ZAM_ERR_NONE;
}

// The names behind a handle that writes a temporary file in place of a
// target, from zam_replacefile_begin to zam_replacefile_end.
struct Pending {
    std::string tmp;
    std::string target;
    std::string folder;
};

std::mutex &pending_lock() {
    static std::mutex m;
    return m;
}

// Hold pending_lock() for as long as the map or an iterator into it is used.
std::unordered_map<t_filehandle, Pending> &pending() {
    static std::unordered_map<t_filehandle, Pending> m;
    return m;
}

// zam_replacefile_begin.  With as_open the target is taken as opening it
// for writing would take it: a symbolic link stands for the file it leads
// to (which is replaced, the link kept), and a file that may not be
// written is refused.  Anything but a file is always refused.
t_zam_err begin(const char *filename, short path, t_filehandle *fh, bool as_open) {
    if (!fh) return ZAM_ERR_GENERIC;
    *fh = nullptr;
    if (!filename) return ZAM_ERR_GENERIC;
    Pending p;
    std::string name;
    t_zam_err err = target_of(filename, path, &p.folder, &name);
    if (err != ZAM_ERR_NONE) return err;
    std::string dir = p.folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
    p.target = dir + name;
    struct stat st;
    if (as_open && lstat(p.target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(p.target.c_str(), nullptr)) {
            // The temporary file has to sit beside the real file, so folder, name and dir all move
            // with the target. "/a/b.txt" gives cut 2, folder "/a", name "b.txt" and dir "/a/";
            // for "/b.txt" cut is 0 and the folder is "/".
            p.target = real;
            free(real);
            const size_t cut = p.target.rfind('/');
            p.folder = cut == 0 ? "/" : p.target.substr(0, cut);
            name = p.target.substr(cut + 1);
            dir = p.target.substr(0, cut + 1);
        }
    }
    const bool exists = stat(p.target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return PATH_ERR_NOTAFILE;
    // rename needs write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced.
    if (as_open && exists && access(p.target.c_str(), W_OK) != 0) return errno_to_path_err(errno);
    // Built in the target's own folder because rename cannot cross file systems. For "notes.txt"
    // the pattern is ".notes.txt.XXXXXX", and mkstemp fills in the X's in place.
    p.tmp = dir + "." + name + ".XXXXXX";
    int fd = mkstemp(&p.tmp[0]);
    if (fd < 0) return errno_to_path_err(errno);
    // The new file gets the permissions of the old one, or of a newly
    // created one.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask)) != 0) err = errno_to_path_err(errno);
    close(fd);
    if (err == ZAM_ERR_NONE) err = path_opensysfile(p.tmp.c_str(), 0, fh, PATH_RW_PERM);
    if (err != ZAM_ERR_NONE || !*fh) {
        unlink(p.tmp.c_str());
        *fh = nullptr;
        return err != ZAM_ERR_NONE ? err : PATH_ERR_IO;
    }
    // The handle speaks of the file it becomes.
    (*fh)->fs_path = zampath::folder_id(p.folder.c_str());
    zampath::copy_text((*fh)->fs_name, sizeof (*fh)->fs_name, name.c_str());
    std::lock_guard<std::mutex> g(pending_lock());
    // From here on the temporary file is renamed or removed only by zam_replacefile_end, so each
    // successful begin needs its end.
    pending()[*fh] = std::move(p);
    return ZAM_ERR_NONE;
}

} // namespace

t_zam_err zam_replacefile_begin(const char *filename, short path, t_filehandle *fh) {
    return begin(filename, path, fh, true);
}

t_zam_err zam_replacefile_end(t_filehandle fh, bool keep) {
    if (!fh) return ZAM_ERR_GENERIC;
    Pending p;
    {
        std::lock_guard<std::mutex> g(pending_lock());
        auto it = pending().find(fh);
        // A handle that has no entry here is simply closed, whatever keep says.
        if (it == pending().end()) return sysfile_close(fh);
        p = std::move(it->second);
        // Erased before the handle is closed, so that a later handle with the same value cannot
        // meet these names.
        pending().erase(it);
    }
    t_zam_err err = ZAM_ERR_NONE;
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    if (keep && fsync(fh->fs_fd) != 0) err = errno_to_path_err(errno);
    const t_zam_err closed = sysfile_close(fh);
    if (err == ZAM_ERR_NONE) err = closed;
    if (keep && err == ZAM_ERR_NONE && rename(p.tmp.c_str(), p.target.c_str()) != 0) err = errno_to_path_err(errno);
    // Dropped or failed: the target still has its old contents. A deliberate drop reports only how
    // the close went.
    if (!keep || err != ZAM_ERR_NONE) {
        unlink(p.tmp.c_str());
        return keep ? err : closed;
    }
    // The rename itself reaches the disk with the folder's entry.
    int dfd = open(p.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The result is not reported, since the target has already been replaced by now.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return ZAM_ERR_NONE;
}

// Passes as_open as false, so a symbolic link at the target is itself replaced and a read-only
// file is not refused. Null text is accepted when len is 0.
t_zam_err zam_replacefile(const char *filename, short path, const char *text, size_t len) {
    if (!filename || (len && !text)) return ZAM_ERR_GENERIC;
    t_filehandle fh = nullptr;
    t_zam_err err = begin(filename, path, &fh, false);
    if (err != ZAM_ERR_NONE) return err;
    if (!write_all(fh->fs_fd, text, len)) err = errno_to_path_err(errno);
    // A failed write passes keep as false, which removes the temporary file; the write's error is
    // returned ahead of the one from ending.
    const t_zam_err ended = zam_replacefile_end(fh, err == ZAM_ERR_NONE);
    return err != ZAM_ERR_NONE ? err : ended;
}

t_zam_err zam_replacefile_writetext(const char *filename, short path, t_handle text, t_atom_long flags) {
    t_filehandle fh = nullptr;
    t_zam_err err = zam_replacefile_begin(filename, path, &fh);
    if (err != ZAM_ERR_NONE) return err;
    err = sysfile_writetextfile(fh, text, flags);
    const t_zam_err ended = zam_replacefile_end(fh, err == ZAM_ERR_NONE);
    return err != ZAM_ERR_NONE ? err : ended;
}

// Equal contents leave the file untouched, its modification time included. A failure while
// comparing is not an error; it just leads to the full replacement.
t_zam_err zam_replacefile_ifchanged(const char *filename, short path, const char *text, size_t len) {
    if (!filename || (len && !text)) return ZAM_ERR_GENERIC;
    std::string folder, name;
    if (target_of(filename, path, &folder, &name) == ZAM_ERR_NONE) {
        if (folder.empty() || folder.back() != '/') folder += '/';
        const std::string target = folder + name;
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == len) {
            int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                std::string old(len, '\0');
                size_t got = 0;
                while (got < len) {
                    const ssize_t r = read(fd, &old[got], len - got);
                    if (r < 0 && errno == EINTR) continue;
                    // End of file before len bytes means the file shrank after stat; got stays
                    // below len, so it is rewritten.
                    if (r <= 0) break;
                    got += static_cast<size_t>(r);
                }
                close(fd);
                if (got == len && std::memcmp(old.data(), text, len) == 0) return ZAM_ERR_NONE;
            }
        }
    }
    return zam_replacefile(filename, path, text, len);
}
