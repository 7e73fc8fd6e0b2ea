// The application's names, read once at start-up: the executable's name
// from the main bundle's Info.plist ("CFBundleExecutable", else "Zam/Ulk"),
// published to plug-ins as the thing of "__#appname#__".  The bundle
// folder's own name (g_zam_appfilename) is the start-up folders' business.
#include "core/files/sysinfo_internal.h"

#include "zam/zam.h"
#include "zam/zam_sysabout.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zam_sysinfo {

bool bundle_infostring(const char *bundle, const char *key, std::string *out) {
    if (!bundle || !*bundle || !key || !out) return false;
    const std::string file = std::string(bundle) + "/Contents/Info.plist";
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
    const size_t at = text.find(std::string("<key>") + key + "</key>");
    if (at == std::string::npos) return false;
    // The value is the next element, which must be a string.
    const size_t open = text.find('<', at + std::strlen(key) + 11);
    if (open == std::string::npos || text.compare(open, 8, "<string>") != 0) return false;
    const size_t close = text.find("</string>", open);
    if (close == std::string::npos) return false;
    *out = text.substr(open + 8, close - open - 8);
    if (out->size() > 255) out->resize(255);
    return true;
}

std::string main_bundle() {
    char exe[PATH_CHAR_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    exe[n] = 0;
    const std::string p(exe);
    const size_t at = p.rfind("/Contents/MacOS/");
    if (at == std::string::npos || at == 0) return std::string();
    return p.substr(0, at);
}

} // namespace zam_sysinfo

extern "C" {

char g_zam_appname[256] = "Zam/Ulk";

void sysinfo_acquire(void) {
    static bool done = false;
    if (done) return;
    done = true;
    std::string name;
    const std::string bundle = zam_sysinfo::main_bundle();
    if (!bundle.empty() && zam_sysinfo::bundle_infostring(bundle.c_str(), "CFBundleExecutable", &name) &&
        !name.empty())
        std::snprintf(g_zam_appname, sizeof g_zam_appname, "%s", name.c_str());
    else
        std::snprintf(g_zam_appname, sizeof g_zam_appname, "%s", "Zam/Ulk");
}

t_symbol *sysinfo_getappname(void) {
    t_symbol *s = gensym("__#appname#__");
    s->s_thing = reinterpret_cast<t_object *>(g_zam_appname);
    return s;
}

void sysinfo_shutdown(void) {}

} // extern "C"
