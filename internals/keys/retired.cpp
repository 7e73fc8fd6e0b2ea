// Editor and offscreen interfaces that no longer exist: they report it.
#include "zam/zam.h"
#include "zam/zam_retired.h"

extern "C" {

// Keeps the entry points callable while each only posts a message with its own name; no argument
// is read or changed.
void *ed_new(t_object *) {
    error("ed_new: no longer supported");
    return nullptr;
}
void ed_settext(void *, char **, t_atom_long) { error("ed_settext: no longer supported"); }
void ed_vis(void *) { error("ed_vis: no longer supported"); }
// This group reports through bug, where the functions above use error.
void ed_open(void) { bug("ed_open: need to implement"); }
void ed_openfile(void) { bug("ed_openfile: need to implement"); }
void ed_binbuf(void) { bug("ed_binbuf: need to implement"); }

// Callers get null, so there is no object to pass to the other off_ functions.
void *off_new(void) {
    bug("off_new: not supported");
    return nullptr;
}
void off_free(void *) { bug("off_free: not supported"); }
void off_copy(void *) { bug("off_copy: not supported"); }
void off_copyrect(void *) { bug("off_copyrect: not supported"); }
void off_tooff(void *) { bug("off_tooff: not supported"); }
void off_maxrect(void *) { bug("off_maxrect: not supported"); }
void off_size(void *) { bug("off_size: not supported"); }

} // extern "C"
