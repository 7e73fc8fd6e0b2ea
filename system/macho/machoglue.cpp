// The plug-in interface hand-over: the framework library that plug-ins link
// against is found and loaded at start-up, told the version with abi_set and
// handed the address of every interface function through its setter
// "fset_" + name, in the order of the interface list; at shutdown it is
// released last.  The entries come from system/macho/interface.txt through
// the generated zam_interface.h: a listed name whose function the kernel
// does not have yet has no entry.
#include "system/macho/machoglue_internal.h"

#include "core/files/path_internal.h"

#include "zam_interface_counts.h"
#include "zam_public_headers.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

struct Entry {
    const char *setter; // "fset_" + the interface name
    void *function;     // the kernel function handed under it
};

#define ZAM_INTERFACE_ENTRY(group, name, function) {"fset_" #name, reinterpret_cast<void *>(&function)},
#define ZAM_INTERFACE_ABSENT(group, name)
const Entry kEntries[] = {
#include "zam_interface.h"
};
#undef ZAM_INTERFACE_ENTRY
#undef ZAM_INTERFACE_ABSENT
static_assert(sizeof kEntries / sizeof kEntries[0] == ZAM_INTERFACE_HANDED, "one entry per handed name");

const char *const kBundleName = "ZamAPI.framework";
const char *const kLibraryName = "libZamAPI.so";
#ifndef ZAM_SYSTEM_FRAMEWORKS
#define ZAM_SYSTEM_FRAMEWORKS "/usr/local/lib/ZamUlk/Frameworks"
#endif
const char *const kSystemFolder = ZAM_SYSTEM_FRAMEWORKS;

machoglue::Bundle *s_machoglue_bundle = nullptr;
bool s_ran = false;      // machoglue_init ran since the last close
bool s_reported = false; // the summary of missing setters was posted
long s_handed = 0;
long s_missing = 0;

bool s_folders_set = false;
char s_private[1024] = "";
char s_system[1024] = "";

bool is_folder(const char *name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool join(char *out, size_t cap, const char *folder, const char *name) {
    int n = snprintf(out, cap, "%s/%s", folder, name);
    return n > 0 && static_cast<size_t>(n) < cap;
}

// The application's private "Frameworks" folder: Contents/Frameworks of a
// program laid out as Name/Contents/MacOS/program, else "Frameworks" in the
// program's own folder; false when the program's file is unknown.
bool private_folder(char *out, size_t cap) {
    if (s_folders_set) return s_private[0] && zampath::copy_text(out, cap, s_private);
    const char *app = zampath::app_file();
    if (!app || app[0] != '/') return false;
    char dir[1024];
    if (!zampath::copy_text(dir, sizeof dir, app)) return false;
    char *slash = strrchr(dir, '/');
    if (!slash) return false;
    *slash = 0; // the program's folder
    const char *last = strrchr(dir, '/');
    if (last && strcmp(last + 1, "MacOS") == 0) {
        char up[1024];
        zampath::copy_text(up, sizeof up, dir);
        *strrchr(up, '/') = 0;
        const char *upl = strrchr(up, '/');
        if (upl && strcmp(upl + 1, "Contents") == 0) return join(out, cap, up, "Frameworks");
    }
    return join(out, cap, dir[0] ? dir : "/", "Frameworks");
}

const char *system_folder() { return s_folders_set ? s_system : kSystemFolder; }

// The bundle of that name in the folder, or null.
machoglue::Bundle *bundle_in(const char *folder, const char *name) {
    if (!folder || !folder[0]) return nullptr;
    char where[sizeof machoglue::Bundle::folder];
    if (!join(where, sizeof where, folder, name) || !is_folder(where)) return nullptr;
    auto *b = new machoglue::Bundle;
    zampath::copy_text(b->folder, sizeof b->folder, where);
    b->library = nullptr;
    return b;
}

} // namespace

namespace machoglue {

Bundle *get(const char *name) {
    if (!name || !name[0]) return nullptr;
    char folder[1024];
    Bundle *b = private_folder(folder, sizeof folder) ? bundle_in(folder, name) : nullptr;
    // The system folder is tried only when the private folder holds no bundle.
    if (!b) b = bundle_in(system_folder(), name);
    return b;
}

void set_folders(const char *private_folder, const char *system_folder) {
    s_folders_set = true;
    zampath::copy_text(s_private, sizeof s_private, private_folder ? private_folder : "");
    zampath::copy_text(s_system, sizeof s_system, system_folder ? system_folder : "");
}

void default_folders() {
    s_folders_set = false;
    s_private[0] = s_system[0] = 0;
}

const Bundle *bundle() { return s_machoglue_bundle; }
long handed() { return s_handed; }
long missing() { return s_missing; }

} // namespace machoglue

extern "C" {

void machoglue_init(void) {
    if (s_ran) return;
    s_ran = true;
    s_reported = false;
    s_handed = s_missing = 0;
    s_machoglue_bundle = machoglue::get(kBundleName);
    if (!s_machoglue_bundle) return;
    // A bundle whose library does not load stays held, for shutdown.
    char lib[sizeof machoglue::Bundle::folder];
    if (!join(lib, sizeof lib, s_machoglue_bundle->folder, kLibraryName)) return;
    // Its names stay out of the global scope: the plug-ins that link
    // against it reach it by its soname.
    void *h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    s_machoglue_bundle->library = h;
    if (void *abi = dlsym(h, "abi_set")) reinterpret_cast<t_machoglue_abiset>(abi)(1);
    for (const Entry &e : kEntries) {
        void *setter = dlsym(h, e.setter);
        if (!setter) {
            // Silent here: nothing can be posted yet (machoglue_report).
            ++s_missing;
            continue;
        }
        reinterpret_cast<t_machoglue_setter>(setter)(e.function);
        ++s_handed;
    }
}

void machoglue_report(void) {
    if (s_reported || s_missing == 0 || !s_machoglue_bundle) return;
    s_reported = true;
    error("%s: %ld of %ld interface functions have no setter in the framework; plug-ins that call them will fail",
          s_machoglue_bundle->folder, s_missing, static_cast<long>(ZAM_INTERFACE_HANDED));
}

void machoglue_close(void) {
    if (s_machoglue_bundle) {
        if (s_machoglue_bundle->library) dlclose(s_machoglue_bundle->library);
        delete s_machoglue_bundle;
        s_machoglue_bundle = nullptr;
    }
    s_ran = false;
    s_reported = false;
}

} // extern "C"
