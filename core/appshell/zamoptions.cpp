// The "zam" object's global option messages: each stores one process-wide
// flag (the low byte for the byte flags) that the kernel, the editor or the
// file system reads without a lock, or forwards to the module that owns the
// setting; each query sends "int" or "float" with the value to the object
// bound to its symbol.  Invalid values are ignored without a word.
#include "core/runtime/zamapp_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam_appoptions.h"
#include "zam/zam_collective.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_keyboard.h"
#include "zam/zam_loader.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"
#include "zam/zam_symbol.h"
#include "zam/zam.h"

#include <cstring>


extern "C" {
// These have C linkage and external storage, so other modules can read them by name. The initial
// values hold until a message or a preference changes them.
char g_zam_autoboxedit_patching = 0;
char g_zam_autoboxedit_presentation = 0;
char g_zam_selecttextonclick_patching = 0;
char g_zam_selecttextonclick_presentation = 0;
double g_zam_fixwidthratio = 1.0;
double g_zam_importfontscale = 1.0;
char g_zam_sort_patcher_dict_on_save = 0;
char g_zam_setdlgtofilepath = 0;
char g_zam_nostatusitem = 0;
char g_zam_notypeinfo = 0;
char g_zam_cfm_dontaskuseragain = 0;
char g_zam_lowprioritycollectives = 0;
char g_zam_modpass = 0;
char g_zam_bpatcher_popup = 0;
char g_zam_macsmartquotes = 0;
// The setters in this file accept 101 to 32767 for these two sizes, so a message cannot make them
// zero or negative.
short g_zam_defaultpatcherwidth = 600;
short g_zam_defaultpatcherheight = 400;
char g_zam_paranoid = 0;
char g_zam_nopclose = 0;
char zam_noLBDisable = 0;
// Points to a string literal, both here and after zam_pattr_separator, so readers must neither
// free it nor write through it.
const char *g_pattr_separator = "::";
}

namespace {

// Both are states, not counters: hiding twice and showing once gives visible again. ToggleMenuBar
// reads the menu bar's state through zam_menubarvisible and sends a message only when it has to
// change.
char s_cursorvisible = 1;
char s_menubarvisible = 1;

// The count is tested before the atom is read, so an empty message is simply not a number. Callers
// test the second argument by passing argc - 1 and argv + 1.
bool number_at(long argc, t_atom *argv) {
    return argc > 0 && argv && (atom_gettype(argv) == A_LONG || atom_gettype(argv) == A_FLOAT);
}
// Null stands for both a missing argument and one of another type, so callers need a single test.
t_symbol *sym_at(long argc, t_atom *argv) {
    return argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
}
// A symbol with no object bound to it drops the answer silently, as does a null symbol from
// sym_at.
void send_to(t_symbol *r, t_symbol *sel, t_atom *a) {
    if (r && r->s_thing) typedmess(r->s_thing, sel, 1, a);
}
// The query's first argument names the receiver, so a query sent without a symbol answers nobody.
// The atom can live on the stack because it is only needed during the call.
void send_int(long argc, t_atom *argv, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    send_to(sym_at(argc, argv), gensym("int"), &a);
}
void send_float(long argc, t_atom *argv, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    send_to(sym_at(argc, argv), gensym("float"), &a);
}
// The low byte of the first number, into a byte flag.
void set_byte(char &flag, long argc, t_atom *argv) {
    // Only the low byte counts, so 256 stores 0; set_bool would store 1 for the same number.
    if (number_at(argc, argv)) flag = static_cast<char>(atom_getlong(argv) & 0xff);
}
// Any non-zero number becomes 1, so the flag holds only 0 or 1 after a message.
void set_bool(char &flag, long argc, t_atom *argv) {
    if (number_at(argc, argv)) flag = static_cast<char>(atom_getlong(argv) != 0);
}
void set_size(short &size, long argc, t_atom *argv) {
    if (!number_at(argc, argv)) return;
    const t_atom_long v = atom_getlong(argv);
    // The lower bound is exclusive: 100 is ignored and 101 is taken. The upper bound is the
    // largest short, so the cast cannot change the value.
    if (v > 100 && v <= 32767) size = static_cast<short>(v);
}
// A preference of the "zam" object that is also the storage of a flag:
// set through the attribute so that the preference and the flag agree.
void set_pref(t_object *x, const char *name, char &flag, long argc, t_atom *argv) {
    if (!number_at(argc, argv)) return;
    const char v = static_cast<char>(atom_getlong(argv) & 0xff);
    // Messages may arrive without an object, in which case the global "zam" object holds the
    // preference.
    t_object *z = x ? x : zamobject_get();
    if (z && object_attr_get(z, gensym(name))) object_attr_setchar(z, gensym(name), v);
    // Stored here as well, so that the setting takes effect when there is no "zam" object yet or
    // it lacks the attribute.
    flag = v;
}

} // namespace

extern "C" {

t_atom_long zam_menubarvisible(void) { return s_menubarvisible; }
t_atom_long zam_cursorvisible(void) { return s_cursorvisible; }

// The value comes as a plain integer, not as atoms, so there is no type to test; the low byte is
// kept, as in set_byte.
void zam_setparanoid(t_object *, t_atom_long value) { g_zam_paranoid = static_cast<char>(value & 0xff); }
void zam_getparanoid(t_object *, t_symbol *receiver) {
    t_atom a;
    atom_setlong(&a, g_zam_paranoid);
    send_to(receiver, gensym("int"), &a);
}
void zam_pattr_separator(t_object *, t_symbol *style) {
    // Symbols are unique for each text, so comparing pointers is enough. Every style other than
    // "osc", null included, goes back to "::".
    g_pattr_separator = style == gensym("osc") ? "/" : "::";
}
// The same flag is also set by "setoption noloadbangdisable"; both ways keep the low byte, so they
// agree on the stored value.
void noloadbangdisable_set(t_atom_long value) { zam_noLBDisable = static_cast<char>(value & 0xff); }
t_atom_long noloadbangdisable_get(void) { return zam_noLBDisable; }

// Each of these macros defines a whole message function; the signature macro supplies x, s, argc
// and argv. The casts to void mark the parameters that the body does not use.
#define ZAM_OPT_BYTE(name, flag)                                                                                       \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s;                                                                                              \
        set_byte(flag, argc, argv);                                                                                    \
        return nullptr;                                                                                                \
    }
#define ZAM_OPT_BOOL(name, flag)                                                                                       \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s;                                                                                              \
        set_bool(flag, argc, argv);                                                                                    \
        return nullptr;                                                                                                \
    }
// Here x is passed on, since set_pref looks for the attribute on that object first. The pref text
// may differ from the message name: "autoboxedit" and "autoboxedit_patching" set the same
// attribute and flag.
#define ZAM_OPT_PREF(name, pref, flag)                                                                                 \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)s;                                                                                                       \
        set_pref(x, pref, flag, argc, argv);                                                                           \
        return nullptr;                                                                                                \
    }
// The value argument is pasted into the function body, so it is read anew at each message and the
// answer is the present setting.
#define ZAM_OPT_QUERY_INT(name, value)                                                                                 \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s;                                                                                              \
        send_int(argc, argv, value);                                                                                   \
        return nullptr;                                                                                                \
    }
// For messages that are still accepted but have no effect: arguments are neither checked nor
// stored, and a "get" message of this kind sends no answer.
#define ZAM_OPT_NOTHING(name)                                                                                          \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        (void)x, (void)s, (void)argc, (void)argv;                                                                      \
        return nullptr;                                                                                                \
    }

ZAM_OPT_BOOL(modifiers, g_zam_modpass)
ZAM_OPT_BYTE(bpatcher, g_zam_bpatcher_popup)
ZAM_OPT_BOOL(macsmartquotes, g_zam_macsmartquotes)
ZAM_OPT_BOOL(notypeinfo, g_zam_notypeinfo)
ZAM_MSG_SIG_GIMME(zaminwmenu) {
    (void)x, (void)s;
    // The sense is turned round, since the flag says that there is no status item: "zaminwmenu 0"
    // stores 1 and "zaminwmenu 1" stores 0.
    if (number_at(argc, argv)) g_zam_nostatusitem = static_cast<char>(atom_getlong(argv) == 0);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setdefaultpatcherwidth) {
    (void)x, (void)s;
    set_size(g_zam_defaultpatcherwidth, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(setdefaultpatcherheight) {
    (void)x, (void)s;
    set_size(g_zam_defaultpatcherheight, argc, argv);
    return nullptr;
}
ZAM_OPT_QUERY_INT(getdefaultpatcherwidth, g_zam_defaultpatcherwidth)
ZAM_OPT_QUERY_INT(getdefaultpatcherheight, g_zam_defaultpatcherheight)
ZAM_OPT_BYTE(setmirrortoconsole, g_zam_mirrortoconsole)
ZAM_OPT_QUERY_INT(getmirrortoconsole, g_zam_mirrortoconsole)
ZAM_OPT_NOTHING(setfloatzamwindow)
ZAM_OPT_NOTHING(getfloatzamwindow)
ZAM_OPT_NOTHING(setzamwindowsize)
ZAM_OPT_NOTHING(setfinderwindowsize)
ZAM_OPT_NOTHING(setcollwindowsize)
ZAM_OPT_PREF(autoboxedit, "autoboxedit_patching", g_zam_autoboxedit_patching)
ZAM_OPT_PREF(autoboxedit_patching, "autoboxedit_patching", g_zam_autoboxedit_patching)
ZAM_OPT_PREF(autoboxedit_presentation, "autoboxedit_presentation", g_zam_autoboxedit_presentation)
ZAM_OPT_QUERY_INT(getautoboxedit, g_zam_autoboxedit_patching)
ZAM_OPT_QUERY_INT(getautoboxedit_patching, g_zam_autoboxedit_patching)
ZAM_OPT_QUERY_INT(getautoboxedit_presentation, g_zam_autoboxedit_presentation)
ZAM_OPT_PREF(selecttextonclick_patching, "selecttextonclick_patching", g_zam_selecttextonclick_patching)
ZAM_OPT_PREF(selecttextonclick_presentation, "selecttextonclick_presentation", g_zam_selecttextonclick_presentation)
ZAM_OPT_QUERY_INT(getselecttextonclick_patching, g_zam_selecttextonclick_patching)
ZAM_OPT_QUERY_INT(getselecttextonclick_presentation, g_zam_selecttextonclick_presentation)
ZAM_MSG_SIG_GIMME(fixwidthratio) {
    (void)s;
    if (!number_at(argc, argv)) return nullptr;
    t_object *z = x ? x : zamobject_get();
    // Unlike set_pref, this writes either the attribute or the global, not both. The global is
    // assigned directly only when there is no object, or the object has no such attribute.
    if (z && object_attr_get(z, gensym("fixwidthratio"))) object_attr_setfloat(z, gensym("fixwidthratio"), atom_getfloat(argv));
    else g_zam_fixwidthratio = atom_getfloat(argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getfixwidthratio) {
    (void)x, (void)s;
    send_float(argc, argv, g_zam_fixwidthratio);
    return nullptr;
}
// The message is taken without effect, while getimportfontscale still reports the global, which
// starts at 1.0.
ZAM_OPT_NOTHING(importfontscale)
ZAM_MSG_SIG_GIMME(getimportfontscale) {
    (void)x, (void)s;
    send_float(argc, argv, g_zam_importfontscale);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(useslowbutcompletesearching) {
    (void)x, (void)s;
    if (number_at(argc, argv)) g_zam_use_slow_but_complete_searching = atom_getlong(argv) & 0xff;
    return nullptr;
}
ZAM_OPT_BYTE(sortpatcherdictonsave, g_zam_sort_patcher_dict_on_save)
ZAM_OPT_PREF(setdlgtofilepath, "savedialogshowsfilelocation", g_zam_setdlgtofilepath)
ZAM_OPT_QUERY_INT(getsetdlgtofilepath, g_zam_setdlgtofilepath)
ZAM_OPT_NOTHING(enablepathcache)
ZAM_OPT_QUERY_INT(getenablepathcache, g_zam_enablepathcache)
ZAM_OPT_BYTE(lowprioritycollectives, g_zam_lowprioritycollectives)
ZAM_OPT_BYTE(userprefcfminstall, g_zam_cfm_dontaskuseragain)
ZAM_OPT_BYTE(disablecfmobjects, g_zam_nocfmload)
ZAM_MSG_SIG_GIMME(dumpxpcolls) {
    (void)x, (void)s;
    if (number_at(argc, argv)) xpcoll_setdebug(atom_getlong(argv));
    return nullptr;
}

// "setoption" name value.
ZAM_MSG_SIG_GIMME(setoption) {
    (void)s;
    t_symbol *name = sym_at(argc, argv);
    // Both parts must be right before anything changes: a symbol, then a number. A name that
    // matches none of the branches below falls through and is ignored.
    if (argc < 2 || !name || !number_at(argc - 1, argv + 1)) return nullptr;
    const t_atom_long v = atom_getlong(argv + 1);
    t_object *z = x ? x : zamobject_get();
    if (name == gensym("cantclosetoplevelpatchers")) g_zam_nopclose = static_cast<char>(v & 0xff);
    else if (name == gensym("usesearchpath")) {
        // Works in one direction only: a non-zero value adds the application's folder to the
        // search path, and 0 does not remove it.
        if (v) path_addpath(path_getapppath(), 1, 0);
    } else if (name == gensym("noloadbangdisable")) zam_noLBDisable = static_cast<char>(v & 0xff);
    else if (name == gensym("searchformissingfiles")) g_collective_exclusive = static_cast<char>(v == 0);
    else if (name == gensym("overdrive")) zam_setoverdrive(z, v);
    else if (name == gensym("zamwindowvisible")) {
        // The attribute is set before post_mayshow is called, so that the new value is already in
        // place by then.
        if (z) object_attr_setchar(z, gensym("zamatstartup"), static_cast<char>(v & 0xff));
        post_mayshow();
    } else if (name == gensym("allwindowsactive")) {
        if (z) object_attr_setchar(z, gensym("allwindowsactive"), static_cast<char>(v & 0xff));
    }
    return nullptr;
}
ZAM_MSG_SIG_CANT(getpattr_separator) {
    (void)x, (void)a, (void)b, (void)c, (void)d;
    // The cast only fits the return type of the signature; the caller gets the literal itself and
    // must treat it as read-only.
    return const_cast<char *>(g_pattr_separator);
}

// "setdialogpath" key path: the key's first four characters (padded with
// spaces) name the kind of dialog that starts in the folder.
ZAM_MSG_SIG_GIMME(setdialogpath) {
    (void)x, (void)s;
    t_symbol *key = sym_at(argc, argv);
    t_symbol *name = argc > 1 ? sym_at(argc - 1, argv + 1) : nullptr;
    // An empty path is refused here, before any lookup, so it cannot replace a saved folder.
    if (!key || !name || !*name->s_name) return nullptr;
    char k[4] = {' ', ' ', ' ', ' '};
    // Stops at the key's closing zero, so a short key is not read past its end: "ab" gives 'a',
    // 'b' and two spaces. Characters after the fourth are ignored.
    for (int i = 0; i < 4 && key->s_name[i]; i++) k[i] = key->s_name[i];
    const t_fourcc code = ZAM_FOURCC(k[0], k[1], k[2], k[3]);
    short path = 0;
    char file[PATH_CHAR_MAX] = "";
    // A path that cannot be resolved leaves the saved folder unchanged. The file part is required
    // by the call but not used afterwards.
    if (path_frompathname(name->s_name, &path, file) != 0) return nullptr;
    fileutils_savedialogpath(code, path);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(favoritefont) {
    (void)x, (void)s;
    t_symbol *font = sym_at(argc, argv);
    // An empty symbol is a valid symbol but not a font name, hence the second test.
    if (font && *font->s_name) fontpanel_addfavorite(font);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(usecontext) {
    (void)x, (void)s;
    if (number_at(argc, argv)) utils_usecontext(atom_getlong(argv));
    return nullptr;
}
// This toolkit has no system-wide menu bar to take away and no global
// cursor to hide: the states are kept so that each pair of messages
// answers as a user expects.
ZAM_MSG_SIG_GIMME(hidemenubar) {
    (void)x, (void)s, (void)argc, (void)argv;
    // Only the state changes here. ToggleMenuBar calls this function directly, with a null object
    // and no arguments, so the body must not depend on either.
    if (s_menubarvisible) s_menubarvisible = 0;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(showmenubar) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (!s_menubarvisible) s_menubarvisible = 1;
    return nullptr;
}
ZAM_MSG_SIG_GIMME(hidecursor) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (s_cursorvisible == 1) {
        s_cursorvisible = 0;
    }
    return nullptr;
}
ZAM_MSG_SIG_GIMME(showcursor) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (s_cursorvisible == 0) {
        s_cursorvisible = 1;
    }
    return nullptr;
}
ZAM_MSG_SIG_GIMME(movecursor) {
    (void)x, (void)s;
    // A missing or non-numeric coordinate counts as 0, so "movecursor 10" goes to (10, 0) and a
    // message without arguments to (0, 0).
    const t_atom_long px = number_at(argc, argv) ? atom_getlong(argv) : 0;
    const t_atom_long py = argc > 1 && number_at(argc - 1, argv + 1) ? atom_getlong(argv + 1) : 0;
    jmouse_setposition_global(px, py);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(pupdate) {
    (void)x, (void)s;
    // Stricter than movecursor: without two numbers the pointer stays where it is, so "pupdate 10"
    // does nothing.
    if (argc < 2 || !number_at(argc, argv) || !number_at(argc - 1, argv + 1)) return nullptr;
    jmouse_setposition_global(atom_getlong(argv), atom_getlong(argv + 1));
    return nullptr;
}

} // extern "C"
