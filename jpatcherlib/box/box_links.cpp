// The services the box header takes from the patcher model and the
// shell (those of the patcher views are in boxview_links.cpp).  Each is
// weak and does the least a box needs; its owner replaces it by defining
// it.
#include "jpatcherlib/box/jbox_internal.h"

#include "jpatcherlib/patcher/patcher_internal.h"

#include <cmath>

#define ZAM_WEAK __attribute__((weak))

using namespace zam_box;

extern "C" {

// ---- The patcher model: its create-hidden state and whether it saves
// frozen texts. ----

ZAM_WEAK t_atom_long jpatcher_get_creationhidden(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->creationhidden : 0;
}
ZAM_WEAK char jpatcher_get_save_frozen_text(t_object *p) {
    t_jpatcher *x = zam_jpatcher::P(p);
    return x ? x->save_frozen_text : 0;
}

} // extern "C"
