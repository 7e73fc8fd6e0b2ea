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

namespace {

t_symbol *empty() { return gensym(""); }

t_zam_err answer_sym(t_atom_long *argc, t_atom **argv, t_symbol *s) {
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setsym(*argv, s ? s : empty());
    return 0;
}

t_zam_err answer_long(t_atom_long *argc, t_atom **argv, t_atom_long v) {
    if (!getter_room(argc, argv, 1)) return -1;
    atom_setlong(*argv, v);
    return 0;
}

} // namespace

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

// The noedit flag of this patcher (its subpatchers come with the tree).
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(noedit) {
    (void)a, (void)b, (void)c, (void)d;
    if (t_jpatcher *x = P(p)) x->noedit = 1;
    return nullptr;
}

// Tree traversal: the loadbang walk exists already; the relations to the
// holder box, the parent and the associated object are fields.
ZAM_WEAK ZAM_JPATCHER_SIG_NONE(loadbang) {
    if (P(p)) loadbang_patcher(p);
    return nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getparent) {
    (void)a, (void)b, (void)c, (void)d;
    return jpatcher_get_parentpatcher(p);
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getassoc) {
    (void)b, (void)c, (void)d;
    t_object *assoc = jpatcher_get_assoc(p);
    if (a) *static_cast<t_object **>(a) = assoc;
    return assoc;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(setassoc) {
    (void)b, (void)c, (void)d;
    jpatcher_set_assoc(p, static_cast<t_object *>(a));
    return nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getfreed) {
    (void)a, (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x ? x->freed : 0));
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getlocked) {
    (void)a, (void)b, (void)c, (void)d;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_get_locked(p)));
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getcompiledflag) {
    (void)a, (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x ? x->compiled : 0));
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(setcompiledflag) {
    (void)b, (void)c, (void)d;
    if (t_jpatcher *x = P(p)) x->compiled = reinterpret_cast<t_ptr_int>(a) ? 1 : 0;
    return nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(getdspchain) {
    (void)a, (void)b, (void)c, (void)d;
    t_jpatcher *x = P(p);
    return x ? x->dspchain : nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(setdspchain) {
    (void)b, (void)c, (void)d;
    if (t_jpatcher *x = P(p)) x->dspchain = static_cast<t_object *>(a);
    return nullptr;
}

// Views and windows: showing the patcher.
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(vis) {
    (void)a, (void)b, (void)c, (void)d;
    if (P(p)) jpatcher_vis(p);
    return nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(mousedoubleclick) {
    (void)a, (void)b, (void)c, (void)d;
    if (P(p)) jpatcher_vis(p);
    return nullptr;
}
ZAM_WEAK ZAM_JPATCHER_SIG_CANT(dblclick) {
    (void)a, (void)b, (void)c, (void)d;
    if (P(p)) jpatcher_vis(p);
    return nullptr;
}

// ---- Attribute accessors. ----

// Views and windows: without views the state is the record's.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(presentation_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    return answer_long(argc, argv, x ? x->presentation : 0);
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(presentation_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (x && argc > 0 && argv) x->presentation = atom_getlong(argv) ? 1 : 0;
    return 0;
}
// The title: the text of all the atoms.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(title_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x) return -1;
    t_atom_long size = 0;
    char *text = nullptr;
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0x02) == 0 && text) {
        x->title = gensym(text);
        sysmem_freeptr(text);
    } else {
        x->title = empty();
    }
    jpatcher_patchernotify(p, gensym("title"));
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(fulltitle_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    t_symbol *t = x ? x->title : nullptr;
    if (x && (!t || t == empty())) t = x->filename;
    if (x && (!t || t == empty())) t = x->name;
    return answer_sym(argc, argv, t);
}
// Without a file the paths are empty.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(filepath_get) {
    (void)p, (void)attr;
    return answer_sym(argc, argv, empty());
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(savefilepath_get) {
    (void)p, (void)attr;
    return answer_sym(argc, argv, empty());
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(pathname_get) {
    (void)p, (void)attr;
    return answer_sym(argc, argv, empty());
}
// No window holds a view yet.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(numwindowviews_get) {
    (void)p, (void)attr;
    return answer_long(argc, argv, 0);
}
// The window rectangle: defrect while the patcher has no view.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(rect_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !getter_room(argc, argv, 4)) return -1;
    atom_setfloat(*argv, static_cast<t_atom_float>(x->defrect.x));
    atom_setfloat(*argv + 1, static_cast<t_atom_float>(x->defrect.y));
    atom_setfloat(*argv + 2, static_cast<t_atom_float>(x->defrect.width));
    atom_setfloat(*argv + 3, static_cast<t_atom_float>(x->defrect.height));
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(rect_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || argc < 4 || !argv) return -1;
    x->defrect = {atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3)};
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(gridsize_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !argv) return -1;
    for (t_atom_long i = 0; i < argc && i < 2; i++) x->gridsize[i] = atom_getfloat(argv + i);
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(zoomfactor_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || !getter_room(argc, argv, 1)) return -1;
    atom_setfloat(*argv, static_cast<t_atom_float>(x->zoomfactor));
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(zoomfactor_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (x && argc > 0 && argv) x->zoomfactor = atom_getfloat(argv);
    return 0;
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(globalpatchername_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (x && argc > 0 && argv && atom_gettype(argv) == A_SYM) x->globalpatchername = atom_getsym(argv);
    return 0;
}

// Tree traversal: the noedit flag of this patcher only.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(noedit_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    return answer_long(argc, argv, x ? x->noedit : 0);
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(noedit_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (!x || argc < 1 || !argv || !atom_getlong(argv)) return -1;
    x->noedit = 1;
    return 0;
}

// Housekeeping: the collective is stored.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(collective_set) {
    (void)attr;
    t_jpatcher *x = P(p);
    if (x && argc > 0 && argv) x->collective = atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    return 0;
}

// Dirty state: modified while the top of the undo stack is not the state
// last saved or loaded.
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_GET(dirty_get) {
    (void)attr;
    t_jpatcher *x = P(p);
    const t_atom_long top = x ? jpatchercontroller_topserialnumber(x->controller) : 0;
    return answer_long(argc, argv, x && top != x->cleanserial ? 1 : 0);
}
ZAM_WEAK ZAM_JPATCHER_ATTRSIG_SET(dirty_set) {
    (void)p, (void)attr, (void)argc, (void)argv;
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
