// Whole-file replacement through a temporary file, fsync and rename.
#include "core/files/replacefile_internal.h"

#include "zam/zam_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    if (path == 0 && path_getseparator(filename)) {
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

} // namespace

t_zam_err zam_replacefile(const char *filename, short path, const char *text, size_t len) {
    if (!filename || (len && !text)) return ZAM_ERR_GENERIC;
    std::string folder, name;
    t_zam_err err = target_of(filename, path, &folder, &name);
    if (err != ZAM_ERR_NONE) return err;
    std::string tmp = folder;
    if (tmp.empty() || tmp.back() != '/') tmp += '/';
    const std::string target = tmp + name;
    tmp += "." + name + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0) return errno_to_path_err(errno);
    // The new file gets the permissions of the old one, or of a newly
    // created one.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    mode_t mode = (stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
    fchmod(fd, mode);
    if (!write_all(fd, text, len) || fsync(fd) != 0) err = errno_to_path_err(errno);
    if (close(fd) != 0 && err == ZAM_ERR_NONE) err = errno_to_path_err(errno);
    if (err == ZAM_ERR_NONE && rename(tmp.c_str(), target.c_str()) != 0) err = errno_to_path_err(errno);
    if (err != ZAM_ERR_NONE) {
        unlink(tmp.c_str());
        return err;
    }
    // The rename itself reaches the disk with the folder's entry.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return ZAM_ERR_NONE;
}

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
