// Dictionary files: JSON text read through the JSON reader, written
// through the JSON writer.  Writing goes to a temporary file beside the
// target that then replaces it in one rename, so a failed or interrupted
// write leaves the previous file whole.
#include "zam/zam_json.h"

#include "zam/zam_atom.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_sysmem.h"

#include <cerrno>
#include <cstdio>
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

extern "C" {

t_zam_err dictionary_write(t_dictionary *d, const char *filename, short path) {
    if (!d || !filename) return ZAM_ERR_GENERIC;
    t_object *w = jsonwriter_new();
    if (!w) return ZAM_ERR_OUT_OF_MEM;
    t_zam_err err = jsonwriter_writedictionary(w, d);
    char **text = nullptr;
    if (err == ZAM_ERR_NONE) err = jsonwriter_getoutput(w, &text);
    if (err != ZAM_ERR_NONE) {
        // An incomplete text never replaces a file.
        object_error(nullptr, "error %d writing %s", static_cast<int>(err), filename);
        object_free(w);
        return err;
    }

    std::string folder, name;
    err = target_of(filename, path, &folder, &name);
    std::string tmp;
    int fd = -1;
    if (err == ZAM_ERR_NONE) {
        tmp = folder;
        if (tmp.empty() || tmp.back() != '/') tmp += '/';
        std::string target = tmp + name;
        tmp += "." + name + ".XXXXXX";
        fd = mkstemp(&tmp[0]);
        if (fd < 0) {
            err = errno_to_path_err(errno);
        } else {
            // The new file gets the permissions of a newly created one.
            mode_t mask = umask(0);
            umask(mask);
            struct stat st;
            mode_t mode = (stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
            fchmod(fd, mode);
            size_t len = strlen(*text);
            if (!write_all(fd, *text, len) || fsync(fd) != 0) err = errno_to_path_err(errno);
            if (close(fd) != 0 && err == ZAM_ERR_NONE) err = errno_to_path_err(errno);
            if (err == ZAM_ERR_NONE && rename(tmp.c_str(), target.c_str()) != 0) err = errno_to_path_err(errno);
            if (err != ZAM_ERR_NONE) unlink(tmp.c_str());
        }
    }
    if (err != ZAM_ERR_NONE) object_error(nullptr, "error %d writing %s", static_cast<int>(err), filename);
    object_free(w);
    return err;
}

t_zam_err dictionary_read(const char *filename, short path, t_dictionary **d) {
    if (!d) return ZAM_ERR_GENERIC;
    *d = nullptr;
    if (!filename) return ZAM_ERR_GENERIC;
    t_filehandle fh = nullptr;
    t_zam_err err = path_opensysfile(filename, path, &fh, PATH_READ_PERM);
    if (err != ZAM_ERR_NONE) return err;
    t_handle h = sysmem_newhandle(0);
    if (!h) {
        sysfile_close(fh);
        return ZAM_ERR_OUT_OF_MEM;
    }
    err = sysfile_readtextfile(fh, h, 0, 0);
    sysfile_close(fh);
    if (err != ZAM_ERR_NONE) {
        sysmem_freehandle(h);
        return err;
    }
    t_object *reader = jsonreader_new();
    if (!reader) {
        sysmem_freehandle(h);
        return ZAM_ERR_OUT_OF_MEM;
    }
    t_atom out;
    out.a_type = A_NOTHING;
    out.a_w.w_obj = nullptr;
    t_ptr_size size = sysmem_handlesize(h);
    err = jsonreader_parse_len(reader, size ? *h : "", static_cast<t_atom_long>(size), &out);
    if (err != ZAM_ERR_NONE) {
        char buf[256];
        jsonreader_errorstring(reader, size ? *h : "", buf);
        cpost("dictionary_read error in %s:\n", filename);
        cpost("%s", buf);
        cpost("\n");
        err = ZAM_ERR_GENERIC;
    } else if (atomisdictionary(&out)) {
        *d = out.a_w.w_obj;
    } else if (out.a_type == A_OBJ && out.a_w.w_obj) {
        object_free(out.a_w.w_obj);
    }
    object_free(reader);
    sysmem_freehandle(h);
    return err;
}

} // extern "C"
