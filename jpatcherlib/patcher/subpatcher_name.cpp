// The name a subpatcher takes from the text of the box that holds it:
// "p" or "patcher" followed by the name, sent by the object box when the
// box is made and when its text is retyped.  Several words make one name,
// joined by spaces; no words clear it.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

namespace {

void *take_name(t_object *p, long argc, t_atom *argv) {
    t_jpatcher *x = zam_jpatcher::P(p);
    if (!x) return nullptr;
    char *text = nullptr;
    t_atom_long size = 0;
    if (argc > 0 && argv) atom_gettext(argc, argv, &size, &text, 0x02);
    x->name = gensym(text ? text : "");
    if (text) sysmem_freeptr(text);
    jpatcher_patchernotify(p, gensym("name"));
    return nullptr;
}

} // namespace

extern "C" {

ZAM_JPATCHER_SIG_GIMME(p) {
    (void)s;
    return take_name(p, argc, argv);
}

ZAM_JPATCHER_SIG_GIMME(patcher) {
    (void)s;
    return take_name(p, argc, argv);
}

} // extern "C"
