// Path-name conversion on any text: every separator style and kind, the
// name and folder parts, relative names, and the search for the folder of a
// name.  Output buffers are exactly as long as the interface promises.
#include "fuzz_support.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    const std::string name(reinterpret_cast<const char *>(data), size);
    const char *src = name.c_str();
    constexpr size_t kOut = PATH_NAME_MAXLEN + 1;
    std::unique_ptr<char[]> out(new char[kOut]), folder(new char[kOut]), file(new char[kOut]);
    for (t_atom_long style : {t_atom_long(0), t_atom_long(PATH_STYLE_COLON), t_atom_long(PATH_STYLE_SLASH),
                              t_atom_long(PATH_STYLE_BACKSLASH)}) {
        for (t_atom_long kind = PATH_KIND_KEEP; kind <= PATH_KIND_BOOT_ALT; kind++) {
            if (path_nameconform(src, out.get(), style, kind) == 0 && std::strlen(out.get()) > PATH_NAME_MAXLEN)
                std::abort();
        }
    }
    path_getstyle(src);
    path_getseparator(src);
    t_atom_long kind = 0, flag = 0;
    path_nameisrelative(src, &kind);
    path_namehasseparators(src, &flag);
    if (size <= PATH_NAME_MAXLEN) {
        path_namefrompathname(src, out.get());
        path_lastname(src, out.get());
        path_splitnames(src, folder.get(), file.get());
        short path = 0;
        path_frompotentialpathname(src, &path, file.get());
        if (path_frompathname(src, &path, file.get()) == 0) path_topathname(path, file.get(), out.get());
    }
    fuzz::quiet();
    return 0;
}
