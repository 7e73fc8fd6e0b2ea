// Resource copy entries of old plug-ins.
#include "zam/zam_rescopy.h"

#include "zam/zam_post.h"

namespace {

// The four characters of a type code, the first from the high byte.
struct TypeText {
    char s[5];
    explicit TypeText(t_int32 type) {
        const auto t = static_cast<t_uint32>(type);
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((t >> (24 - 8 * i)) & 0xFF);
        s[4] = 0;
    }
};

} // namespace

extern "C" {

t_zam_err rescopy(t_int32 type, short id) {
    // A string list would come from the open resource files; there are
    // none on this system, so there is nothing to hand to the string table.
    if (static_cast<t_uint32>(type) == ZAM_FOURCC('S', 'T', 'R', '#')) return 0;
    bug("rescopy is no longer supported (called with %s %d)", TypeText(type).s, static_cast<int>(id));
    return 0;
}

t_zam_err residcopy(t_int32, short, short) { return 0; }

t_zam_err resnamecopy(t_int32 type, const char *name) {
    bug("resnamecopy is no longer supported (called with %s %s)", TypeText(type).s, name ? name : "");
    return 0;
}

} // extern "C"
