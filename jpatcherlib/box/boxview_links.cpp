// The patcher-view services that boxes ask of a view, which come with the
// patcher editor.  Each is weak and reads the view's attribute of the same
// name; the patcher view replaces it by defining it.
#include "jpatcherlib/box/textfield_internal.h"
#include "jpatcherlib/box/jbox_internal.h"

#define ZAM_WEAK __attribute__((weak))

namespace {

char view_switch(t_object *view, const char *name) {
    t_symbol *s = gensym(name);
    return view && object_attr_get(view, s) ? (object_attr_getlong(view, s) ? 1 : 0) : 0;
}

} // namespace

extern "C" {

ZAM_WEAK t_atom_long patcherview_get_unlockedinteraction(t_object *view) {
    return view_switch(view, "unlockedinteraction");
}

} // extern "C"
