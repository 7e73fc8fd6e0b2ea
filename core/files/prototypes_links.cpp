// The services prototypes and templates take from the application shell
// (menus and commands) and from the patcher model (old-style patchers),
// each through one weak definition here that does the least: without the
// shell there is no menu to fill, no command that was chosen and no folder
// menu to rebuild; this kernel has no old-style patcher records, so no box
// of one is selected.  The owners replace them by defining them.
#include "core/files/prototypes_internal.h"

#define ZAM_WEAK __attribute__((weak))

extern "C" {

ZAM_WEAK t_zam_err jmenu_enumerate_data(t_object *, t_object *, t_atom_long, t_enum_datafn, void *, t_hashtab *) {
    return 0;
}

ZAM_WEAK t_zam_err jmenu_enumerate_path(t_object *, t_object *, short, t_atom_long, t_enum_filterfn, t_atom_long,
                                        t_hashtab *) {
    return 0;
}

ZAM_WEAK t_zam_err jmenu_enumerate_getfile(t_hashtab *, t_atom_long, t_fourcc *type, char *name, short *path,
                                           void **data) {
    if (type) *type = 0;
    if (name) *name = 0;
    if (path) *path = 0;
    if (data) *data = nullptr;
    return -1;
}

ZAM_WEAK void jmenu_clearenums(t_object *, t_object *) {}

ZAM_WEAK void jcommand_watchpath(t_object *, short, t_atom_long) {}

ZAM_WEAK t_atom_long jcommand_getid(t_object *) { return 0; }

ZAM_WEAK void jcommand_setenumarg(t_object *, t_symbol *) {}

ZAM_WEAK t_object *patcher_firstselectedobject(t_object *) { return nullptr; }

} // extern "C"
