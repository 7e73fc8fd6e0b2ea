// Loading plug-in objects: bundles ("name.zxo" folders or single shared
// libraries) loaded with the dynamic loader, their "main" entry run between
// c_setup and c_install, the table of files that failed in this pass, the
// capture of the loader's error output, and the "box" class lookups used by
// object creation.
#include "core/files/loader_internal.h"

#include "core/objects/obex_internal.h"
#include "core/files/path_internal.h"
#include "zam/zam_class.h"
#include "zam/zam_collective.h"
#include "zam/zam_filetype.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_linklist.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_sched.h"
#include "zam/zam_search.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
char g_zam_nocfmload = 1;
}

namespace {

const t_fourcc kTypeExternal = ZAM_FOURCC('i', 'L', 'a', 'X');
const char *const kBundleSuffix = ".zxo";

// Absolute path names of the files whose load failed since the table was
// last emptied; made on first failure.
t_hashtab *s_loadfailhash = nullptr;

// The capture file of the error output (empty: none yet), the saved
// standard-error descriptor and whether standard error is redirected.
char s_install_filepath[PATH_CHAR_MAX] = "";
int s_stderr_save = -1;
bool s_redirected = false;

t_symbol *sym_box() {
    static t_symbol *s = gensym("box");
    return s;
}

t_symbol *sym_installing() {
    static t_symbol *s = gensym("#I");
    return s;
}

// The class name a message names: the class symbol, else the file name.
const char *class_text(t_symbol *classname, const char *filename) {
    return classname && classname->s_name ? classname->s_name : filename;
}

bool has_bundle_suffix(const char *name) {
    size_t n = strlen(name), k = strlen(kBundleSuffix);
    return n > k && strcmp(name + n - k, kBundleSuffix) == 0;
}

// Makes a private capture file in the per-user temporary folder.
bool make_capture_name() {
    char folder[PATH_CHAR_MAX];
    short temp = path_tempfolder();
    if (!temp || zampath::folder_sysname(temp, folder, sizeof folder) != 0) return false;
    char tmpl[PATH_CHAR_MAX];
    int n = snprintf(tmpl, sizeof tmpl, "%s/loaderr.XXXXXX", folder);
    if (n < 0 || static_cast<size_t>(n) >= sizeof tmpl) return false;
    int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    close(fd);
    memcpy(s_install_filepath, tmpl, static_cast<size_t>(n) + 1);
    // The file is kept for the next load and goes at shutdown with the
    // other temporary files, so that the run's temporary folder can go too.
    path_appendtempfile(temp, strrchr(tmpl, '/') + 1);
    return true;
}

// True when the symbol the library answers for "main" lies in the library
// itself, not in one of the libraries it depends on.
bool symbol_in_library(void *lib, void *addr) {
    struct link_map *map = nullptr;
    Dl_info info;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
    if (!dladdr(addr, &info) || !info.dli_fname || !map->l_name) return false;
    return strcmp(info.dli_fname, map->l_name) == 0;
}

void loadfailclear_deferred(void *, t_symbol *, short, t_atom *) { external_loadfailclear(); }

} // namespace

extern "C" {

// ---- The failure table. ----

void external_loadfailset(short path, const char *name) {
    if (!name) return;
    char abs[PATH_CHAR_MAX];
    if (path_topathname(path, name, abs) != 0) return;
    if (!s_loadfailhash) {
        s_loadfailhash = hashtab_new(0);
        if (!s_loadfailhash) return;
        hashtab_flags(s_loadfailhash, ZAM_ITEM_DATA);
    }
    hashtab_storeflags(s_loadfailhash, gensym(abs), reinterpret_cast<t_object *>(1), ZAM_ITEM_DATA);
    defer_low(nullptr, as_method(loadfailclear_deferred), nullptr, 0, nullptr);
}

short external_loadfailcheck(short path, const char *name) {
    if (!s_loadfailhash || !name) return 0;
    char abs[PATH_CHAR_MAX];
    if (path_topathname(path, name, abs) != 0) return 0;
    t_object *val = nullptr;
    return hashtab_lookup(s_loadfailhash, gensym(abs), &val) == ZAM_ERR_NONE ? 1 : 0;
}

void external_loadfailclear(void) {
    if (s_loadfailhash) hashtab_clear(s_loadfailhash);
}

// ---- Capture of the error output. ----

void install_openredirect(void) {
    if (!s_install_filepath[0] && !make_capture_name()) return;
    if (s_redirected) return;
    int fd = open(s_install_filepath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    fflush(stderr);
    s_stderr_save = dup(STDERR_FILENO);
    if (s_stderr_save < 0 || dup2(fd, STDERR_FILENO) < 0) {
        if (s_stderr_save >= 0) close(s_stderr_save);
        s_stderr_save = -1;
        close(fd);
        return;
    }
    close(fd);
    s_redirected = true;
}

void install_closeredirect(void) {
    if (!s_redirected) return;
    fflush(stderr);
    dup2(s_stderr_save, STDERR_FILENO);
    close(s_stderr_save);
    s_stderr_save = -1;
    s_redirected = false;
}

void install_postredirect(void) {
    if (!s_install_filepath[0]) return;
    if (FILE *fp = fopen(s_install_filepath, "r")) {
        char line[256];
        while (fgets(line, sizeof line, fp)) {
            if (char *nl = strchr(line, '\n')) *nl = 0;
            if (line[0]) error(" %s", line);
        }
        fclose(fp);
    }
    unlink(s_install_filepath);
    s_install_filepath[0] = 0;
}

// ---- Loading. ----

void external_close(short) {
    // Plug-ins on this system carry no resource files: nothing to close.
}

short external_bundleload(void *image, const char *name, t_symbol *classname, short path) {
    if (!name) return -1;
    const char *cname = class_text(classname, name);
    if (image) {
        error("can't load extern %s from memory", name);
        return -1;
    }
    if (external_loadfailcheck(path, name)) return -1;

    // The library inside the bundle (or the bundle file itself).
    char exec[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
    short execpath = 0;
    if (path_getbundleexecutable(name, path, exec, &execpath) != 0 ||
        zampath::item_sysname(execpath, exec, sys, sizeof sys, false) != 0) {
        error("%s: unable to create object bundle", cname);
        external_loadfailset(path, name);
        return -1;
    }

    // The library is named by the search path only; it is loaded with its
    // symbols kept to itself and resolved at once, so that a missing symbol
    // fails here and not later inside a patch.
    install_openredirect();
    void *lib = dlopen(sys, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // The dynamic loader reports through dlerror: put its text with
        // whatever else was written while the library loaded.
        if (const char *why = dlerror()) {
            if (s_redirected) fprintf(stderr, "%s\n", why);
        }
    }
    install_closeredirect();
    if (!lib) {
        error("%s: unable to load object bundle executable", cname);
        install_postredirect();
        external_loadfailset(path, name);
        return -1;
    }

    dlerror();
    void *entry = dlsym(lib, "main");
    if (!entry || !symbol_in_library(lib, entry)) {
        error("%s: unable to load extern, object has no 'main' function", cname);
        dlclose(lib);
        external_loadfailset(path, name);
        return -1;
    }

    t_symbol *cls = gensym(cname);
    t_messlist *holder = static_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!holder) return -1;
    holder->m_sym = cls;
    // "#I" names the class being installed while its "main" runs; a load
    // nested inside another plug-in's "main" gives the outer name back.
    t_symbol *installing = sym_installing();
    t_object *outer = installing->s_thing;
    installing->s_thing = reinterpret_cast<t_object *>(cls);
    c_setup(holder, cls, path, gensym(name));
    reinterpret_cast<t_external_main>(entry)(lib);
    c_install(nullptr);
    installing->s_thing = outer;
    sysmem_freeptr(holder);
    // The library stays loaded for the rest of the run.
    return 0;
}

t_symbol *external_fragload(void *image, const char *name, t_symbol *classname, short path, short search) {
    if (!name) return nullptr;
    if (g_zam_nocfmload) {
        char abs[PATH_CHAR_MAX];
        const char *shown = name;
        if (path < 1 && path_topathname(path, name, abs) == 0) shown = abs;
        error("%s: loading old CFM externals disabled", shown);
        return nullptr;
    }
    // This system has no code-fragment loader: no fragment can be prepared.
    error("can't fragload %s (missing %s), err %d", class_text(classname, name), "main", -1);
    return nullptr;
}

short GetFragmentOffsetAndSize(const void *, const char *, t_atom_long *offset, t_atom_long *length) {
    // Fragment tables live in resource forks, which files here do not have.
    if (offset) *offset = 0;
    if (length) *length = 0;
    return -1;
}

short external_load(const char *name, short path, t_symbol *classname) {
    if (!name || !name[0]) return -1;
    // A plug-in inside an open collective is loaded from there, or not at all.
    if (path > 0) return xpcoll_extload(name, classname, path) == 0 ? 0 : -1;
    char suffix[PATH_FILENAME_MAXLEN + 2] = "";
    t_fourcc type = 0;
    if (fileformat_ispkg(name, path, suffix, &type)) {
        if (type == kTypeExternal || strcmp(suffix, kBundleSuffix) == 0)
            return external_bundleload(nullptr, name, classname, path);
        return -1;
    }
    // A bundle may also be one shared library file of that name.
    t_fourcc ftype = 0;
    if (has_bundle_suffix(name) || (fileformat_type(name, &ftype) && ftype == kTypeExternal))
        return external_bundleload(nullptr, name, classname, path);
    // Anything else would be an old code-fragment file, which carries its
    // fragment table in a resource fork; files here have none.
    error("%s: unknown external object type", name);
    return -1;
}

// ---- Class lookup. ----

short loader_locatefile(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *typelist, short count) {
    if (!name || !*name) return 1;
    char given[PATH_CHAR_MAX];
    snprintf(given, sizeof given, "%s", name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, typelist, count) != 0) return 1;
    t_fourcc exttypes[TYPELIST_SIZE];
    short extcount = 0;
    typelist_make(exttypes, TYPELIST_EXTERNALS, &extcount);
    const bool plugin = extcount > 0 && typelist_included(type, exttypes, extcount);
    // Collectives (positive IDs) are opened on purpose; folders must be
    // search folders.
    if (plugin && path <= 0 && !path_inlist(g_pathlist_search, path)) {
        char where[PATH_CHAR_MAX];
        if (path_topathname(path, name, where) != 0) snprintf(where, sizeof where, "%s", name);
        object_warn(nullptr, "%s: not on the search path, not loaded as a plug-in", where);
        memcpy(name, given, strlen(given) + 1);
        if (locatefile_extended_flags(name, &path, &type, typelist, count, LOCATEFILE_NODEFAULT) != 0) return 1;
        if (typelist_included(type, exttypes, extcount) && path <= 0 && !path_inlist(g_pathlist_search, path)) {
            memcpy(name, given, strlen(given) + 1);
            return 1;
        }
    }
    if (outpath) *outpath = path;
    if (outtype) *outtype = type;
    return 0;
}

t_zam_err external_classload(t_symbol *classname) {
    if (!classname || !classname->s_name) return ZAM_ERR_GENERIC;
    char filename[PATH_CHAR_MAX];
    nametab_filename(filename, classname);
    filename[PATH_CHAR_MAX - 1] = 0;
    t_fourcc types[TYPELIST_SIZE], exttypes[TYPELIST_SIZE];
    short count = 0, extcount = 0, path = 0;
    t_fourcc found = 0;
    typelist_make(types, TYPELIST_PATCHERS | TYPELIST_EXTERNALS, &count);
    if (loader_locatefile(filename, &path, &found, types, count) != 0) return ZAM_ERR_GENERIC;
    t_symbol *objname = nullptr;
    nametab_objectname(filename, &objname);
    typelist_make(exttypes, TYPELIST_EXTERNALS, &extcount);
    if (extcount <= 0 || !typelist_included(found, exttypes, extcount)) return ZAM_ERR_GENERIC;
    return external_load(filename, path, objname ? objname : classname) == 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
}

void loader_external_init(void) { obex_classloader_set(external_classload); }

t_object *auxtable_search(short *found, t_symbol *classname, short argc, t_atom *argv) {
    if (found) *found = 0;
    if (g_zam_memislow) {
        if (found) *found = 1;
        return nullptr;
    }
    if (!classname) return nullptr;
    t_class *c = class_getifloaded_casefree(sym_box(), classname);
    if (!c) return nullptr;
    if (found) *found = 1;
    return static_cast<t_object *>(object_new_typed(sym_box(), class_nameget(c), argc, argv));
}

t_object *auxtable_checkname(t_symbol *name, short argc, t_atom *argv) {
    if (!name) return nullptr;
    t_class *c = class_findbyname_casefree(sym_box(), name);
    if (!c) return nullptr;
    return static_cast<t_object *>(object_new_typed(sym_box(), class_nameget(c), argc, argv));
}

t_symbol *auxtable_checksym(t_symbol *classname) {
    if (!classname) return nullptr;
    t_class *c = class_findbyname_casefree(sym_box(), classname);
    return c ? class_nameget(c) : nullptr;
}

// ---- Entries kept for old plug-ins. ----

short force_install(void) {
    bug("force_install: no longer supported");
    return 0;
}

void *resource_install(const char *name) {
    if (!name) return nullptr;
    char buf[PATH_CHAR_MAX];
    strncpy(buf, name, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    t_fourcc types[TYPELIST_SIZE], found = 0;
    short count = 0, path = 0;
    typelist_make(types, TYPELIST_EXTERNALS, &count);
    if (locatefile_extended(buf, &path, &found, types, count) != 0) {
        error("can't find %s to install", name);
        return nullptr;
    }
    // No code-fragment loader on this system.
    error("can't fragload %s, err %d", name, -1);
    return nullptr;
}

void Install(void) {}

void newobject_reset(void) {}

short IsExternal(t_symbol *classname) { return static_cast<short>(classname_isexternal(classname)); }

short external_vol(t_symbol *classname) { return classname_getpath(classname); }

} // extern "C"
