// Start-up folders, single-file applications, the version word, bundle
// lookups and the one-copy loads.
#include "zam/zam.h"
#include "zam/zam_startfolders.h"

#include "core/data/binbuf_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
short g_zam_version = 1120;
char g_zam_singleplay = 0;
char g_zam_appfilename[PATH_CHAR_MAX] = "";
}

namespace {

t_xpcoll *s_single_xpcoll = nullptr;
t_class *s_onecopy_class = nullptr;

const t_fourcc kCollective = ZAM_FOURCC('z', 'x', '@', 'c');

// A leading number of the text, 0 when there is none; *p moves past it.
long scan_number(const char **p) {
    while (**p == ' ') (*p)++;
    char *end = nullptr;
    long v = strtol(*p, &end, 10);
    if (end == *p) return 0;
    *p = end;
    return v;
}

// The text of the CFBundleVersion key of a bundle's Contents/Info.plist.
bool bundle_version(const char *bundle, std::string *out) {
    std::string file = std::string(bundle) + "/Contents/Info.plist";
    FILE *f = fopen(file.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    fclose(f);
    const size_t key = text.find("<key>CFBundleVersion</key>");
    if (key == std::string::npos) return false;
    const size_t open = text.find("<string>", key);
    const size_t close = open == std::string::npos ? open : text.find("</string>", open);
    if (close == std::string::npos) return false;
    *out = text.substr(open + 8, close - open - 8);
    if (out->size() > 255) out->resize(255);
    return true;
}

// The application's own file name: the bundle's name when the program
// lies in Name/Contents/MacOS, else the program's.
void app_filename(char *out, size_t cap) {
    char exe[PATH_CHAR_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    out[0] = 0;
    if (n <= 0) return;
    exe[n] = 0;
    std::string p(exe);
    const size_t at = p.find("/Contents/MacOS/");
    if (at != std::string::npos) p.resize(at);
    const size_t slash = p.rfind('/');
    snprintf(out, cap, "%s", p.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

void *onecopy_new(t_symbol *, long, t_atom *) { return s_onecopy_class ? object_alloc(s_onecopy_class) : nullptr; }
void onecopy_free(t_object *) {}

// A patcher's "vis" is an internal call, which a typed message cannot
// make: called directly, as the loader does.
void send_vis(void *p) {
    if (p && zgetfn(static_cast<t_object *>(p), gensym("vis"))) object_method(p, gensym("vis"));
}

} // namespace

extern "C" {

short zamversion_fromtext(const char *text, short single) {
    if (!text) return 1120;
    const char *p = text;
    long major = scan_number(&p), minor = 0, patch = 0;
    if (*p == '.') {
        p++;
        minor = scan_number(&p);
        if (*p == '.') {
            p++;
            patch = scan_number(&p);
        }
    }
    if (patch >= 10 || patch < 0) patch = 0;
    const unsigned v = (static_cast<unsigned>(major & 0x3f) << 8) | (static_cast<unsigned>(minor & 15) << 4) |
                       static_cast<unsigned>(patch);
    return static_cast<short>(v + (single ? 0x4000 : 0));
}

void get_zamversion(void) {
    app_filename(g_zam_appfilename, PATH_CHAR_MAX);
    g_zam_singleplay = single_check() ? 1 : 0;
    short v = 1120;
    if (char *bundle = GetCurrentlyExecutingBundleOfFunction(reinterpret_cast<const void *>(&get_zamversion))) {
        std::string text;
        if (bundle_version(bundle, &text)) v = zamversion_fromtext(text.c_str(), g_zam_singleplay);
        sysmem_freeptr(bundle);
    }
    g_zam_version = v;
    g_zam_versionnumber = v;
}

void startup_load(const char *folder) {
    short path = 0;
    if (!folder || path_sysnameinpath(folder, &path) != 0) return;
    t_folderstate *f = path_openfolder(path);
    if (!f) return;
    t_uint32 type = 0;
    char name[PATH_CHAR_MAX];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == ZAM_FOURCC('?', '?', '?', '?') || type == ZAM_FOURCC('i', 'L', 'a', 'F') ||
            type == ZAM_FOURCC('i', 'L', 'a', 'X')) {
            t_symbol *object = nullptr;
            nametab_objectname(name, &object);
            if (!object) object = gensym(name);
            if (external_load(name, path, object) == 0) sysabout_post("External: %s", object->s_name);
            else sysabout_post("Error loading external %s", object->s_name);
        } else if (type == ZAM_FOURCC('J', 'S', 'O', 'N') || type == ZAM_FOURCC('T', 'E', 'X', 'T') ||
                   type == ZAM_FOURCC('z', 'a', 'm', 'b')) {
            // A start-up folder's text files are the program's own set-up
            // statements (to the "zam" object and other named receivers):
            // the check that keeps an opened document's text to what it
            // builds does not hold for them.
            const bool text = type == ZAM_FOURCC('T', 'E', 'X', 'T');
            const ZamLoadCheck *check = text ? zam_binbuf_setloadcheck(nullptr) : nullptr;
            startupfile(name, path, static_cast<t_fourcc>(type));
            if (text) zam_binbuf_setloadcheck(check);
            sysabout_post("Patcher: %s", name);
        } else {
            sysabout_post("Unknown startup file: %s", name);
        }
    }
    path_closefolder(f);
}

// ---- Single-file applications. ----

void single_filename(char *name) {
    if (!name) return;
    if (!g_zam_appfilename[0]) app_filename(g_zam_appfilename, PATH_CHAR_MAX);
    snprintf(name, PATH_CHAR_MAX, "%s", g_zam_appfilename);
    const t_fourcc app = ZAM_FOURCC('A', 'P', 'P', 'L');
    fileformat_stripsuffix(name, &app, 1);
    if (char *dot = strrchr(name, '.'); dot && !strcmp(dot, ".app")) *dot = 0;
    t_symbol *suffixes[8] = {};
    t_atom_long count = 8;
    fileformat_typetosuffix(kCollective, suffixes, &count);
    if (count > 0 && suffixes[0]) strncat(name, suffixes[0]->s_name, PATH_CHAR_MAX - strlen(name) - 1);
}

short single_check(void) {
    const short contents = path_contentspath();
    if (!contents) return 0;
    char name[PATH_CHAR_MAX];
    single_filename(name);
    return path_exists(contents, name) ? 1 : 0;
}

void single_open(void) {
    if (!g_zam_singleplay || s_single_xpcoll) return;
    char name[PATH_CHAR_MAX];
    single_filename(name);
    s_single_xpcoll = xpcoll_open(name, path_contentspath(), kCollective, 0, 0, nullptr);
}

short single_checkappforfiles(void) {
    const short check = single_check();
    if (check && s_single_xpcoll) {
        xpcoll_load(s_single_xpcoll, 0, nullptr);
        return 1;
    }
    return check;
}

// ---- Bundles. ----

namespace {

struct ObjectOf {
    uintptr_t address;
    const char *file;
};

int find_object(struct dl_phdr_info *info, size_t, void *data) {
    auto *o = static_cast<ObjectOf *>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (o->address >= start && o->address - start < ph.p_memsz) {
            o->file = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

// The file of the loaded object that holds `address`, as dladdr names it.
// dladdr also looks for the name nearest the address, a walk over every name
// the object exports (tens of thousands in the kernel, at every start): the
// objects' loaded segments tell the file alone.  The program itself, which
// dladdr names after its first argument, is left to dladdr.
bool loaded_file_of(const void *address, std::string *file) {
    ObjectOf o{reinterpret_cast<uintptr_t>(address), nullptr};
    if (dl_iterate_phdr(find_object, &o) && o.file && *o.file) {
        *file = o.file;
        return true;
    }
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    *file = info.dli_fname;
    return true;
}

} // namespace

char *GetCurrentlyExecutingBundleOfFunction(const void *address) {
    std::string p;
    if (!address || !loaded_file_of(address, &p)) return nullptr;
    const size_t at = p.find("Contents");
    if (at == std::string::npos || at == 0) return nullptr;
    p.resize(at - 1);
    auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(p.size() + 1)));
    if (out) memcpy(out, p.c_str(), p.size() + 1);
    return out;
}

char *GetCurrentlyExecutingBundle(void) {
    return GetCurrentlyExecutingBundleOfFunction(reinterpret_cast<const void *>(&GetCurrentlyExecutingBundle));
}

short pluginlib_getlocation(char *folder) {
    if (!folder) return 0;
    folder[0] = 0;
    FILE *f = fopen("/V19PlugInLibraryLocation.txt", "rb");
    if (!f) return 0;
    const size_t n = fread(folder, 1, 511, f);
    fclose(f);
    folder[n] = 0;
    if (char *nl = strchr(folder, '\n')) *nl = 0;
    return 1;
}

char *pluginlib_find(const char *name) {
    if (!name || !*name || strstr(name, "..")) return nullptr;
    auto bundle_at = [name](const char *folder) -> char * {
        char p[PATH_CHAR_MAX];
        if (snprintf(p, sizeof p, "%s/%s", folder, name) >= static_cast<int>(sizeof p)) return nullptr;
        struct stat st;
        if (stat(p, &st) != 0) return nullptr;
        const size_t n = strlen(p) + 1;
        auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
        if (out) memcpy(out, p, n);
        return out;
    };
    char location[512];
    if (pluginlib_getlocation(location) && location[0])
        if (char *b = bundle_at(location)) return b;
    return bundle_at("/Library/Application Support/V19 Plug-in Support");
}

void appbuilder_copyextensions(short path) {
    short src = 0;
    char file[PATH_CHAR_MAX];
    const short err = path_frompathname("V19:/extensions", &src, file);
    if (err) {
        post("error %d locating extensions folder", static_cast<int>(err));
        return;
    }
    short made = 0;
    path_copyfolder(src, path, "extensions", 1, &made);
}

// ---- One-copy loads. ----

void onecopy_init(void) {
    if (s_onecopy_class) return;
    t_class *c = class_new("onecopy", as_method(&onecopy_new), as_method(&onecopy_free),
                           sizeof(t_object), nullptr, A_GIMME, 0);
    if (!c) return;
    class_register(gensym("box"), c);
    s_onecopy_class = c;
}

void *onecopy_stringload(const char *name) {
    void *p = stringload_unique(name, 1);
    send_vis(p);
    return p;
}

void *onecopy_fileload(const char *name, short path) {
    t_fourcc type = 0;
    if (!name || path_getzamfiletype(name, path, &type) != 0) type = 0;
    void *p = fileload_unique(name, path, type, 1);
    send_vis(p);
    return p;
}

// ---- Entries that do nothing. ----

void helpstring(void *, const char *) {}
void collective_load(const char *) {}
void appbuilder_register(t_symbol *, method) {}
void appbuilder_keyword(t_symbol *, const char *) {}

// The application shell shows these lines on its splash window when it
// has one; it replaces this definition.
__attribute__((weak)) void sysabout_post(const char *, ...) {}

} // extern "C"
