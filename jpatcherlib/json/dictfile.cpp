// Dictionary files: JSON text read through the JSON reader, written
// through the JSON writer.  Writing goes to a temporary file beside the
// target that then replaces it in one rename, so a failed or interrupted
// write leaves the previous file whole.
#include "zam/zam_json.h"
#include "core/files/path_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_sysmem.h"

#include <cstring>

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

    err = zam_replacefile(filename, path, *text, strlen(*text));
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
    err = zampath::readtextfile_utf8(fh, h);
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
