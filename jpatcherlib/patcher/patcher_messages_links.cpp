// The least behaviour of the patcher messages and attribute accessors
// whose owners come later (see patcher_messages_internal.h), and of the
// services of other subsystems that the patcher class calls.  Each is weak:
// its owner replaces it by defining it.
#include "jpatcherlib/patcher/patcher_messages_internal.h"

#include <cstring>
#include <string>
#include <vector>

#define ZAM_WEAK __attribute__((weak))

using namespace zam_jpatcher;


extern "C" {

// ---- Messages: by default accepted and ignored. ----

#define ZAM_JPATCHER_IGNORE_NONE(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_NONE(name) {                                                                             \
        (void)p;                                                                                                       \
        return nullptr;                                                                                                \
    }
#define ZAM_JPATCHER_IGNORE_LONG(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_LONG(name) {                                                                             \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        return nullptr;                                                                                                \
    }
#define ZAM_JPATCHER_IGNORE_LONG2(name)                                                                                \
    ZAM_WEAK ZAM_JPATCHER_SIG_LONG2(name) {                                                                            \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        return nullptr;                                                                                                \
    }
#define ZAM_JPATCHER_IGNORE_DEFLONG(name) ZAM_JPATCHER_IGNORE_LONG(name)
#define ZAM_JPATCHER_IGNORE_GIMME(name)                                                                                \
    ZAM_WEAK ZAM_JPATCHER_SIG_GIMME(name) {                                                                            \
        (void)p;                                                                                                       \
        (void)s;                                                                                                       \
        (void)argc;                                                                                                    \
        (void)argv;                                                                                                    \
        return nullptr;                                                                                                \
    }
#define ZAM_JPATCHER_IGNORE_GIMMEBACK(name)                                                                            \
    ZAM_WEAK ZAM_JPATCHER_SIG_GIMMEBACK(name) {                                                                        \
        (void)p;                                                                                                       \
        (void)s;                                                                                                       \
        (void)argc;                                                                                                    \
        (void)argv;                                                                                                    \
        if (rv) atom_setobj(rv, nullptr);                                                                              \
        return -1;                                                                                                     \
    }
#define ZAM_JPATCHER_IGNORE_CANT(name)                                                                                 \
    ZAM_WEAK ZAM_JPATCHER_SIG_CANT(name) {                                                                             \
        (void)p;                                                                                                       \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        (void)c;                                                                                                       \
        (void)d;                                                                                                       \
        return nullptr;                                                                                                \
    }

// Entries marked OWN get their definitions below; those marked REAL have
// their owners' definitions.
#define ZAM_JPATCHER_LEAST_IGNORE(name, form) ZAM_JPATCHER_IGNORE_##form(name)
#define ZAM_JPATCHER_LEAST_OWN(name, form)
#define ZAM_JPATCHER_LEAST_REAL(name, form)
#define ZAM_JPATCHER_LEAST(name, form, least) ZAM_JPATCHER_LEAST_##least(name, form)
ZAM_JPATCHER_DELEGATED_MESSAGES(ZAM_JPATCHER_LEAST)

// ---- Attribute accessors. ----

// Housekeeping: the collective is stored.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(collective_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (x && argc > 0 && argv) x->collective = atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    return 0;
}

// ---- Services of other subsystems. ----

// Boxes: the background flag (kept in the header, with the patcher's
// count), clicks, assistance.
ZAM_WEAK void jbox_set_background(t_object *box, char way) {
    auto *b = reinterpret_cast<t_jbox *>(box);
    if (!b) return;
    way = way ? 1 : 0;
    if (b->b_background == way) return;
    b->b_background = way;
    if (t_jpatcher *x = P(b->b_patcher)) {
        x->bgcount += way ? 1 : -1;
        if (x->bgcount < 0) x->bgcount = 0;
        jpatcher_boxnotify(b->b_patcher, box, gensym("background"));
    }
}
ZAM_WEAK void jbox_set_ignoreclick(t_object *box, char way) {
    (void)box;
    (void)way;
}

// Parameters: no host edition.
ZAM_WEAK t_zam_err class_parameter_register_default_color(t_class *c, t_symbol *attrname, t_symbol *colorname) {
    (void)c, (void)attrname, (void)colorname;
    return 0;
}

// Files: no conflict viewer.
ZAM_WEAK void resolveconflicts_show(t_object *p) { (void)p; }

// Housekeeping: no file watching.
ZAM_WEAK void filewatchermanager_initclass(void) {}
ZAM_WEAK void filewatcherclient_initclass(void) {}

// Colour conversions: atoms to a colour.
ZAM_WEAK void atomstojrgba(long argc, t_atom *argv, t_jrgba *c) {
    if (!c) return;
    if (!argv) argc = 0;
    c->red = argc > 0 ? atom_getfloat(argv) : 0;
    c->green = argc > 1 ? atom_getfloat(argv + 1) : 0;
    c->blue = argc > 2 ? atom_getfloat(argv + 2) : 0;
    c->alpha = argc > 3 ? atom_getfloat(argv + 3) : 1;
}

} // extern "C"
