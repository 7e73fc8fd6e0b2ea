// zamrefgen [--path FOLDER]... [--nobox NAME]... [--box NAME TEXT]... EDITS OUTPUT NAME...:
// writes the reference page "PAGE.zamref.xml" of each object name into
// OUTPUT.
//
// Each page is generated from the running class and one object of it made
// as a box of a scratch patcher (its inlets and outlets with their
// assistance, its documentable messages and its attributes), and the
// writer's texts of the edited page of the same name in EDITS (its
// "PAGE_ref.xml", or none) are merged into it, so that the page always
// lists what the class has while the prose survives.  PAGE is the page name
// of the object name (the object name table's help name: "plus" for "+").
// An existing page can serve as its own edited page: copy "PAGE.zamref.xml"
// to "PAGE_ref.xml" in EDITS.
//
// Every --path FOLDER joins the search path first (the folder of the
// program's plug-in bundles, so that their classes are found).  A class
// that no box holds (a "nobox" class that code makes, such as "sqlite") is
// named with --nobox: its page is generated from an object made without a
// box, so it has no inlet or outlet lists.  A class whose object needs
// arguments that the generator does not try is named with --box and the
// box text that makes one ("if $i1 then 1").  The kernel
// runs headless with its settings in a private folder.  Exit status 0, or
// 1 with a message on standard error.
#include "zam/zam.h"
#include "zam/zam_refgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The path ID of a folder named by its absolute path; false when it names
// no folder.
bool folder_id(const fs::path &folder, short *id) {
    char file[PATH_CHAR_MAX] = "";
    const std::string name = folder.string();
    return path_frompathname(name.c_str(), id, file) == 0 && !file[0];
}

int usage() {
    std::fprintf(stderr, "usage: zamrefgen [--path FOLDER]... [--nobox NAME]... [--box NAME TEXT]... EDITS OUTPUT NAME...\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<fs::path> paths;
    std::vector<const char *> nobox;
    std::vector<std::pair<const char *, const char *>> boxes;
    int i = 1;
    std::error_code ec;
    for (; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--path")) {
            paths.push_back(fs::absolute(argv[i + 1], ec));
        } else if (!std::strcmp(argv[i], "--nobox")) {
            nobox.push_back(argv[i + 1]);
        } else if (!std::strcmp(argv[i], "--box") && i + 2 < argc) {
            boxes.emplace_back(argv[i + 1], argv[i + 2]);
            i++;
        } else {
            break;
        }
    }
    if (argc - i < 2 || (argc - i < 3 && nobox.empty() && boxes.empty())) return usage();
    const fs::path edits = fs::absolute(argv[i], ec), output = fs::absolute(argv[i + 1], ec);
    for (const fs::path &f : {edits, output}) {
        if (!fs::is_directory(f, ec)) {
            std::fprintf(stderr, "zamrefgen: %s is no folder\n", f.c_str());
            return 1;
        }
    }
    std::string tmpl = (fs::temp_directory_path(ec) / "zamrefgen-XXXXXX").string();
    if (!mkdtemp(&tmpl[0])) {
        std::fprintf(stderr, "zamrefgen: can't make a private folder\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    setenv("XDG_CACHE_HOME", tmpl.c_str(), 1);
    bool ok = zam_startup() == 0;
    if (!ok) std::fprintf(stderr, "zamrefgen: the kernel did not start\n");
    for (const fs::path &p : paths) {
        short id = 0;
        if (ok && folder_id(p, &id)) {
            path_addsearchpath(id, 0);
        } else if (ok) {
            std::fprintf(stderr, "zamrefgen: %s is no folder\n", p.c_str());
            ok = false;
        }
    }
    short editid = 0, outid = 0;
    if (ok && (!folder_id(edits, &editid) || !folder_id(output, &outid))) {
        std::fprintf(stderr, "zamrefgen: the folders are not reached\n");
        ok = false;
    }
    auto *patcher = ok ? static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr))
                       : nullptr;
    if (ok && !patcher) {
        std::fprintf(stderr, "zamrefgen: no scratch patcher\n");
        ok = false;
    }
    for (int n = i + 2; ok && n < argc; n++) object_refpage_fromname(patcher, gensym(argv[n]), editid, outid, 1);
    for (const char *name : nobox) {
        if (!ok) break;
        auto *x = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym(name), 0, nullptr));
        if (!x) {
            std::fprintf(stderr, "zamrefgen: no object %s\n", name);
            ok = false;
            break;
        }
        object_refpage_genprep(patcher, object_class(x), x, nullptr, gensym(name), 0, editid, outid, 1);
        object_free(x);
    }
    for (const auto &[name, text] : boxes) {
        if (!ok) break;
        t_object *box = newobject_sprintf(patcher, "@zamclass newobj @text \"%s\"", text);
        t_object *x = box ? jbox_get_object(box) : nullptr;
        if (!x || jbox_get_bogus(box)) {
            std::fprintf(stderr, "zamrefgen: \"%s\" makes no %s\n", text, name);
            ok = false;
        } else {
            object_refpage_genprep(patcher, object_class(x), x, box, gensym(name), 0, editid, outid, 1);
        }
        if (box) object_free(box);
    }
    if (patcher) object_free(patcher);
    zam_shutdown();
    fs::remove_all(tmpl, ec);
    return ok ? 0 : 1;
}
