// Stand-ins for the preferences services that object defaults use: an
// object's attributes saved as JSON under a key, restored from it, and the
// per-user preferences folder.  Weak: the preferences subsystem's own
// definitions replace them.
#include "zam/zam.h"

#include "core/files/defaults_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

extern "C" {

// Attributes go into an inner dictionary stored under key in an outer one, and the outer one is
// written to the file. Bit 1 of flags saves without asking for each attribute's "save" setting;
// bit 2 leaves out values equal to those of the class prototype. With flags 0, an attribute is
// kept when its "save" value is nonzero.
__attribute__((weak)) t_zam_err preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path,
                                                     t_atom_long flags) {
    if (!x || !key || !filename) return ZAM_ERR_GENERIC;
    t_object *outer = dictionary_new();
    t_object *inner = dictionary_new();
    if (!outer || !inner) {
        if (outer) object_free(outer);
        if (inner) object_free(inner);
        return ZAM_ERR_OUT_OF_MEM;
    }
    // From here on inner is released through outer, so the end of the function frees outer alone.
    dictionary_appenddictionary(outer, key, inner);
    t_object *proto = (flags & 2) ? class_cloneprototype(object_class(x)) : nullptr;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    for (t_atom_long i = 0; i < n; i++) {
        if (!(flags & 1)) {
            t_atom_long sc = 0;
            t_atom *sv = nullptr;
            const bool save = object_attr_attr_getvalueof(x, names[i], gensym("save"), &sc, &sv) == ZAM_ERR_NONE &&
                              sc > 0 && atom_getlong(sv) != 0;
            if (sv) sysmem_freeptr(sv);
            if (!save) continue;
        }
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(x, names[i], &ac, &av) != ZAM_ERR_NONE) continue;
        bool same = false;
        t_atom_long pc = 0;
        t_atom *pv = nullptr;
        if (proto && dictionary_getvalueatoms(proto, names[i], &pc, &pv) == ZAM_ERR_NONE) {
            // Counts are compared first, so the loop stops within both arrays. The prototype's
            // atoms are lent and must not be freed, unlike av.
            same = pc == ac;
            for (t_atom_long k = 0; k < ac && same; k++) same = atom_equal(av + k, pv + k);
        }
        // One value is stored as a plain atom and several as an array; an attribute with no values
        // is left out.
        if (!same && ac == 1) dictionary_appendatom(inner, names[i], av);
        else if (!same && ac > 1) dictionary_appendatoms(inner, names[i], ac, av);
        if (av) sysmem_freeptr(av);
    }
    if (names) sysmem_freeptr(names);
    if (proto) object_free(proto);
    const t_zam_err err = dictionary_write(outer, filename, path);
    object_free(outer);
    return err;
}

// Both results are cleared first, so a failed call leaves them null. When d is given, the caller
// receives the whole dictionary and must free it; sub points inside that dictionary and ends with
// it.
__attribute__((weak)) t_zam_err preferences_restore(t_object *x, const char *filename, t_symbol *key, short path,
                                                    t_object **d, t_object **sub) {
    if (d) *d = nullptr;
    if (sub) *sub = nullptr;
    if (!x || !filename || !key) return ZAM_ERR_GENERIC;
    t_dictionary *whole = nullptr;
    if (dictionary_read(filename, path, &whole) != ZAM_ERR_NONE || !whole) return ZAM_ERR_GENERIC;
    t_object *inner = nullptr;
    if (dictionary_getdictionary(whole, key, &inner) != ZAM_ERR_NONE || !inner) {
        object_free(whole);
        return ZAM_ERR_GENERIC;
    }
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(inner, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // Entries that yield no atoms are passed over, and the remaining keys are still restored.
        if (dictionary_getvalueatoms(inner, keys[i], &ac, &av) != ZAM_ERR_NONE || ac < 1) continue;
        // A value nothing defines becomes an untyped attribute of its own.
        if (!object_attr_get(x, keys[i])) object_addattr(x, attribute_new(keys[i]->s_name, nullptr, 0, nullptr, nullptr));
        object_attr_setvalueof(x, keys[i], ac, av);
    }
    if (keys) dictionary_freekeys(inner, n, keys);
    if (d) *d = whole;
    else object_free(whole);
    if (sub) *sub = inner;
    return ZAM_ERR_NONE;
}

// Returns 0 and sets path on success, or -1 with path untouched. With HOME "/home/u", no
// XDG_CONFIG_HOME and an empty name, the folder is "/home/u/.config/ZamUlk Folder".
__attribute__((weak)) short preferences_path(const char *name, short create, short *path) {
    if (!path) return -1;
    std::string base;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME, so the result does not depend on
    // the working directory.
    if (xdg && xdg[0] == '/') base = xdg;
    else if (home && home[0] == '/') base = std::string(home) + "/.config";
    else return -1;
    const std::string folder = base + "/" + (name && name[0] ? name : "ZamUlk") + " Folder";
    // The base must come first, because mkdir makes a single level and fails when the parent is
    // absent.
    for (const std::string &dir : {base, folder}) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            if (!create) return -1;
            // EEXIST counts as success, since another process may make the folder between stat and
            // mkdir.
            if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        }
    }
    char file[4096];
    short id = 0;
    if (path_frompathname(folder.c_str(), &id, file) != 0) return -1;
    *path = id;
    return 0;
}

} // extern "C"
