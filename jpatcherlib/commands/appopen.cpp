// The interface commands of the "zam" object that open things: new
// documents, the Open command, the tool windows (console, clue window,
// About box, MIDI setup, preferences), the documentation and web pages,
// and the Window-menu commands that act on every window.  A command whose
// window belongs to a tool that this program does not have says so on the
// console instead of doing nothing.  Main thread.
#include "core/files/loader_patcher_internal.h"
#include "core/objects/creation_internal.h"
#include "core/runtime/zammessages_internal.h"
#include "jpatcherlib/commands/commands_internal.h"

#include "zam/zam.h"
#include "zam/zam_atom.h"
#include "zam/zam_attr.h"
#include "zam/zam_defaults.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_fileprefs.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jed.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jwind.h"
#include "zam/zam_keyboard.h"
#include "zam/zam_midi.h"
#include "zam/zam_sysabout.h"

#include <cstdio>
#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The patcher menu bar hears which item was chosen when the command came
// from a menu (its one argument is the item's command id).
void tell_menubar(long argc, t_atom *argv) {
    if (argc > 0 && argv && atom_gettype(argv) == A_LONG) interface_menubar_process(atom_getlong(argv));
}

// The symbol of an argument; a number gives the empty symbol.
t_symbol *arg_symbol(const t_atom *a) { return atom_gettype(a) == A_SYM ? atom_getsym(a) : S(""); }

bool option_held() { return OptionKeyDown() != 0; }

// The documentation window for a page; says so when this program has none.
void open_docwindow(const char *who, t_symbol *name, t_symbol *style, t_atom_long flag) {
    if (!class_findbyname(S("nobox"), S("docwindow"))) {
        error("%s: the documentation window is not available; page %s not shown", who, name->s_name);
        return;
    }
    object_new(S("nobox"), S("docwindow"), name, style, flag);
}

void open_docset(t_symbol *message, const char *set) {
    char name[512];
    std::snprintf(name, sizeof name, "%s.%s.xml", message->s_name, set);
    open_docwindow(message->s_name, S(name), nullptr, option_held() ? 1 : 0);
}

// Every top-level window in order from the back-most to the front-most.
template <typename Fn> void each_window(Fn fn) {
    const t_atom_long n = jwind_getcount();
    for (t_atom_long i = 0; i < n; i++)
        if (t_object *w = jwind_getat(i)) fn(w);
}

} // namespace

extern "C" {

// The web page's patcher, made for an address: the box's dictionary is
// built key by key, so that the address is kept whole whatever it holds
// (blanks, "@", quotes) and nothing cuts it.
t_object *zam_openweb_patcher(t_symbol *url) {
    if (!url) return nullptr;
    t_dictionary *pd = dictionary_new();
    if (!pd) return nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av,
                      "@defrect 50.0 50.0 600.0 700.0 @title \"Web Page\" @bgcolor 1.0 1.0 1.0 1.0 @presentation 0") ==
            ZAM_ERR_NONE &&
        av)
        attr_args_dictionary(reinterpret_cast<t_object *>(pd), static_cast<short>(ac), av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, pd);
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    object_free(pd);
    if (!p) return nullptr;
    object_attr_setlong(p, S("locked"), 1);
    t_dictionary *bd = dictionary_new();
    if (bd) {
        dictionary_appendsym(bd, S("zamclass"), S("jweb"));
        t_atom r[4];
        atom_setfloat(r, 0.0);
        atom_setfloat(r + 1, 0.0);
        atom_setfloat(r + 2, 600.0);
        atom_setfloat(r + 3, 700.0);
        dictionary_appendatoms(bd, S("patching_rect"), 4, r);
        dictionary_appendlong(bd, S("scrollbars"), 1);
        dictionary_appendlong(bd, S("autosize"), 1);
        dictionary_appendsym(bd, S("url"), url);
        newobject_fromdictionary(p, bd);
        object_free(bd);
    }
    return p;
}

// ---- New documents ----

// A new, empty patcher window titled by the next untitled name.
ZAM_MSG_SIG_GIMME(newpatcher) {
    (void)x, (void)s, (void)argc, (void)argv;
    jpatcher_newdefault();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(newjpatcher) { return zam_msg_newpatcher(x, s, argc, argv); }

// A new patcher from what the clipboard holds (patcher text or a patcher
// dictionary; plain text goes to a text window).
ZAM_MSG_SIG_GIMME(newfromclipboard) {
    (void)x, (void)s, (void)argc, (void)argv;
    auto *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (!clip) return nullptr;
    object_method(clip, S("newfrom"));
    object_free(clip);
    return nullptr;
}

// A new, empty text window titled by the next untitled name.
ZAM_MSG_SIG_GIMME(newtext) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (t_object *ed = jed_new(nullptr, 0)) object_attr_setsym(ed, S("title"), jwind_nextuntitled());
    return nullptr;
}
ZAM_MSG_SIG_GIMME(runtime_newtext) { return zam_msg_newtext(x, s, argc, argv); }

// Commands that this object leaves to others (or that have nothing behind
// them here).
#define ZAM_NOTHING(name)                                                                                              \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s, (void)argc, (void)argv;                                                                      \
        return nullptr;                                                                                                \
    }
ZAM_NOTHING(newtable)
ZAM_NOTHING(newtimeline)
ZAM_NOTHING(template)
ZAM_NOTHING(install)
ZAM_NOTHING(debugpanel)
ZAM_NOTHING(cascade)
ZAM_NOTHING(tilehorizontally)
ZAM_NOTHING(tilevertically)
ZAM_NOTHING(restoreall)
ZAM_NOTHING(traceenable)
ZAM_NOTHING(tracedisable)
ZAM_NOTHING(tracestep)
ZAM_NOTHING(tracecontinue)
ZAM_NOTHING(traceabort)
ZAM_NOTHING(tracepause)
ZAM_NOTHING(traceautostep)
#undef ZAM_NOTHING

// ---- Opening ----

ZAM_MSG_SIG_GIMME(open) {
    (void)x, (void)s, (void)argc, (void)argv;
    menuload();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(jopen) { return zam_msg_open(x, s, argc, argv); }

ZAM_MSG_SIG_GIMME(openastext) {
    (void)x, (void)s, (void)argc, (void)argv;
    jed_open();
    return nullptr;
}

// ---- Tool windows ----

ZAM_MSG_SIG_GIMME(about) {
    (void)x, (void)s, (void)argc, (void)argv;
    sysabout_show();
    return nullptr;
}

ZAM_MSG_SIG_GIMME(midisetup) {
    (void)x, (void)s, (void)argc, (void)argv;
    sysmidi_setup();
    return nullptr;
}

// The File Preferences window (the user's search-path slots).
ZAM_MSG_SIG_GIMME(filepreferences) {
    (void)x, (void)s, (void)argc, (void)argv;
    filepreferences_show();
    return nullptr;
}

// The application object's own inspector window.
ZAM_MSG_SIG_GIMME(preferences) {
    (void)s, (void)argc, (void)argv;
    t_object *z = x ? x : S("zam")->s_thing;
    if (z) singleinspector_show(z);
    return nullptr;
}

// The object defaults' inspector window.
ZAM_MSG_SIG_GIMME(defaults) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (t_object *d = defaults_getinstance()) singleinspector_show(d);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(showclue) {
    (void)x, (void)s;
    jclue_show();
    tell_menubar(argc, argv);
    return nullptr;
}

// Subpatcher windows stay as they are: hiding them all is not a service of
// the window list.
ZAM_MSG_SIG_GIMME(hidesubs) {
    (void)x, (void)s;
    tell_menubar(argc, argv);
    return nullptr;
}

// Every visible window is minimised (what the platform's Minimize All does).
ZAM_MSG_SIG_GIMME(minimizeall) {
    (void)x, (void)s;
    each_window([](t_object *w) { object_method_typed(w, S("minimize"), 0, nullptr, nullptr); });
    tell_menubar(argc, argv);
    return nullptr;
}

// The application's visible windows come to the front in their order: the
// back-most first, so the front one ends on top.
ZAM_MSG_SIG_GIMME(bringalltofront) {
    (void)x, (void)s;
    each_window([](t_object *w) {
        if (object_attr_getlong(w, S("visible"))) object_method(w, S("bringtofront"));
    });
    tell_menubar(argc, argv);
    return nullptr;
}

// ---- Documentation and web pages ----

static void *showdoc_common(t_symbol *s, long argc, t_atom *argv, bool always) {
    if (argc < 1 || !argv) {
        error("zam showdoc needs URL/filename and optional style arg");
        return nullptr;
    }
    t_symbol *name = arg_symbol(argv);
    t_symbol *style = argc > 1 && atom_gettype(argv + 1) == A_SYM ? atom_getsym(argv + 1) : nullptr;
    open_docwindow(s ? s->s_name : "showdoc", name, style, always || option_held() ? 1 : 0);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(showdoc) {
    (void)x;
    return showdoc_common(s, argc, argv, false);
}
ZAM_MSG_SIG_GIMME(opendoc) {
    (void)x;
    return showdoc_common(s, argc, argv, true);
}

#define ZAM_DOCSET(name, set)                                                                                          \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s, (void)argc, (void)argv;                                                                      \
        open_docset(S(#name), set);                                                                                    \
        return nullptr;                                                                                                \
    }
ZAM_DOCSET(docintro, "zamvig")
ZAM_DOCSET(docnew, "zamvig")
ZAM_DOCSET(dockesh, "zamvig")
ZAM_DOCSET(shortcuts, "zamvig")
ZAM_DOCSET(keycommands, "zamvig")
ZAM_DOCSET(zamindex, "zamtut")
ZAM_DOCSET(ulkindex, "zamtut")
ZAM_DOCSET(vorindex, "zamtut")
#undef ZAM_DOCSET

// The release notes of the running version: a page of the documentation
// named after the three version digits.
ZAM_MSG_SIG_GIMME(doctesting) {
    (void)x, (void)s, (void)argc, (void)argv;
    const unsigned v = static_cast<unsigned>(zamversion());
    char name[64];
    std::snprintf(name, sizeof name, "releasenotes-%u.%u.%u.html", (v >> 8) & 15u, (v >> 4) & 15u, v & 15u);
    open_docwindow("doctesting", S(name), nullptr, option_held() ? 1 : 0);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(openweb) {
    (void)x, (void)s;
    if (argc < 1 || !argv) {
        error("zam showweb needs URL/filename");
        return nullptr;
    }
    t_symbol *url = arg_symbol(argv);
    if (!class_findbyname(S("box"), S("jweb"))) {
        error("openweb: the web view is not available; %s not shown", url->s_name);
        return nullptr;
    }
    if (t_object *p = zam_openweb_patcher(url)) object_method(p, S("vis"));
    return nullptr;
}

} // extern "C"
