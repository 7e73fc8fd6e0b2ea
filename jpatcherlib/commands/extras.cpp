// The menus filled from folders and the small enumerators of the "zam"
// object: the Extras patchers ("listextras", "extra"), the preference
// editors ("listeditors", "editor"), the clippings ("listclippings"), the
// templates, the colour swatches and the (empty) font list.  Main thread.
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_prototypes.h"
#include "zam/zam_startfolders.h"
#include "zam/zam_sysmenu.h"
#include "zam/zam_windowlist.h"

#include <cstring>

namespace {

// A folder menu: its folder, found once per run, and the files behind the
// items of its last fill.
struct FolderMenu {
    bool looked = false;
    short folder = 0;
    t_hashtab *files = nullptr;

    // A new, empty table of files (the previous one freed).
    t_hashtab *renew() {
        if (files) object_free(reinterpret_cast<t_object *>(files));
        files = hashtab_new(0);
        return files;
    }
    // The file behind an item; false when the item is not in the table.
    bool file_of(t_atom_long cmd, char *name, short *path) const {
        if (!files) return false;
        t_fourcc type = 0;
        return jmenu_enumerate_getfile(files, cmd, &type, name, path, nullptr) == ZAM_ERR_NONE;
    }
};

FolderMenu s_extras, s_editors, s_clippings;
bool s_clippings_watched = false;

short extras_folder() {
    if (!s_extras.looked) {
        s_extras.looked = true;
        short patches = 0, extras = 0;
        if (path_sysnameinpath("patches", &patches) == 0 && path_getpath(patches, "extras", &extras) == 0 && extras)
            s_extras.folder = extras;
        else if (path_sysnameinpath("extras", &extras) == 0)
            s_extras.folder = extras;
    }
    return s_extras.folder;
}

short named_folder(FolderMenu &m, const char *name) {
    if (!m.looked) {
        m.looked = true;
        short found = 0;
        if (path_sysnameinpath(name, &found) == 0) m.folder = found;
    }
    return m.folder;
}

t_atom_long skip_dsp_status(t_fourcc type, const char *name, short path) { return prefeditors_filter(type, name, path); }

} // namespace

extern "C" {

void extras_enumerate(t_jmenu *menu, t_jcommand *command) {
    if (!menu || !command) return;
    const short folder = extras_folder();
    if (!folder) return;
    t_hashtab *files = s_extras.renew();
    jmenu_enumerate_path(menu, command, folder, JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX, nullptr,
                         TYPELIST_PATCHERS, files);
}

void extras_fromcmd(t_atom_long cmd) {
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (!s_extras.file_of(cmd, name, &path)) return;
    auto *p = static_cast<t_object *>(onecopy_fileload(name, path));
    // An Extras patcher stays out of the Window menu.
    if (p && object_classname(p) == gensym("jpatcher"))
        if (t_object *view = jpatcher_get_firstview(p)) object_attr_setchar(view, gensym("listwindow"), 0);
}

t_atom_long prefeditors_filter(t_fourcc type, const char *name, short path) {
    (void)type, (void)path;
    return name && std::strstr(name, "DSP Status") ? 1 : 0;
}

void prefeditors_enumerate(t_jmenu *menu, t_jcommand *command) {
    if (!menu || !command) return;
    const short folder = named_folder(s_editors, "preference-editors");
    if (!folder) return;
    t_hashtab *files = s_editors.renew();
    jmenu_enumerate_path(menu, command, folder, JMENU_ENUMPATH_STRIPSUFFIX | JMENU_ENUMPATH_ELLIPSIS,
                         skip_dsp_status, TYPELIST_PATCHERS, files);
}

void prefeditors_fromcmd(t_atom_long cmd) {
    post("prefeditors_fromcmd cmd %lx", static_cast<unsigned long>(static_cast<t_uint32>(cmd)));
    char name[PATH_CHAR_MAX];
    short path = 0;
    if (s_editors.file_of(cmd, name, &path)) onecopy_fileload(name, path);
}

// ---- The enumerators of the "zam" object: (menu, command). ----

ZAM_MSG_SIG_CANT(listextras) {
    (void)x, (void)c, (void)d;
    extras_enumerate(static_cast<t_jmenu *>(a), static_cast<t_jcommand *>(b));
    return nullptr;
}

ZAM_MSG_SIG_CANT(listeditors) {
    (void)x, (void)c, (void)d;
    prefeditors_enumerate(static_cast<t_jmenu *>(a), static_cast<t_jcommand *>(b));
    return nullptr;
}

ZAM_MSG_SIG_CANT(listtemplates) {
    (void)x, (void)c, (void)d;
    templates_enumerate(static_cast<t_object *>(a), static_cast<t_object *>(b));
    return nullptr;
}

// Seventeen blank items showing the colour icons 143 to 159.
ZAM_MSG_SIG_CANT(listcolors) {
    (void)x, (void)c, (void)d;
    auto *menu = static_cast<t_jmenu *>(a);
    auto *command = static_cast<t_jcommand *>(b);
    if (!menu || !command) return nullptr;
    jmenu_clearcommands(menu, command);
    for (short icon = 143; icon <= 159; icon++)
        if (const t_atom_long id = jmenu_addenum(menu, command, ""))
            sysmenu_cmdid_seticonindex(static_cast<t_uint32>(id), icon);
    return nullptr;
}

ZAM_MSG_SIG_CANT(listfonts) {
    (void)x, (void)a, (void)b, (void)c, (void)d;
    return nullptr;
}

// The patchers of the "clippings" folder, its subfolders as submenus; the
// table of their files is bound to "__clippings_hashtab__", and the list
// rebuilds when the folder changes.
ZAM_MSG_SIG_CANT(listclippings) {
    (void)x, (void)c, (void)d;
    auto *menu = static_cast<t_jmenu *>(a);
    auto *command = static_cast<t_jcommand *>(b);
    if (!menu || !command) return nullptr;
    const short folder = named_folder(s_clippings, "clippings");
    if (!folder) return nullptr;
    t_hashtab *files = s_clippings.renew();
    gensym("__clippings_hashtab__")->s_thing = reinterpret_cast<t_object *>(files);
    jmenu_enumerate_path(menu, command, folder, JMENU_ENUMPATH_SUBFOLDERS | JMENU_ENUMPATH_STRIPSUFFIX, nullptr,
                         TYPELIST_PATCHERS, files);
    if (!s_clippings_watched) {
        s_clippings_watched = true;
        jcommand_watchpath(command, folder, 0);
    }
    return nullptr;
}

// "extra" text id and "editor" text id: open the chosen patcher.
ZAM_MSG_SIG_GIMME(extra) {
    (void)x, (void)s;
    if (argc >= 2 && argv) extras_fromcmd(atom_getlong(argv + 1));
    return nullptr;
}

ZAM_MSG_SIG_GIMME(editor) {
    (void)x, (void)s;
    if (argc >= 2 && argv) prefeditors_fromcmd(atom_getlong(argv + 1));
    return nullptr;
}

} // extern "C"
