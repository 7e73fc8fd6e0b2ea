// The About box: a locked patcher built in code, holding a comment with
// the version line and a picture box with the application's picture,
// owned by the one "sysabout" object.  The window has no zoom, minimise or
// resize control and a title of a single space; closing it frees the
// patcher (the object hears "free" and forgets it), and the next "about"
// builds a new one.
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_sysabout.h"

#include "core/files/sysinfo_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef ZAM_PROGRAM_VERSION
#define ZAM_PROGRAM_VERSION ""
#endif

namespace {

struct t_sysabout {
    t_object ob;
    t_object *patcher; // null when no About window is open
};

t_class *s_sysabout_class = nullptr;
t_sysabout *s_sysabout = nullptr;

constexpr double kWidth = 570;
constexpr double kHeight = 486;

t_symbol *S(const char *s) { return gensym(s); }

// "notify": the patcher going away leaves the object without one.
void *sysabout_notify(t_sysabout *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg == S("free") && sender == x->patcher) x->patcher = nullptr;
    return nullptr;
}

// "updatecommand": every command the window asks about is answered by its
// own enabler.
void *sysabout_updatecommand(t_sysabout *x, t_symbol *cmd, t_atom_long *enabled) {
    if (enabled) *enabled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(object_commandenabled(x, cmd)));
}

// A message to the patcher from its text.
void send_text(t_object *p, const char *msg, const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) != 0) return;
    typedmess(p, S(msg), static_cast<short>(ac), av);
    if (av) sysmem_freeptr(av);
}

// Quotes a text for attribute text: backslashes and double quotes escaped.
std::string quoted(const char *text) {
    std::string q = "\"";
    for (const char *c = text; *c; c++) {
        if (*c == '"' || *c == '\\') q += '\\';
        q += *c;
    }
    return q + "\"";
}

} // namespace

extern "C" {

void sysabout_getversion(char *buffer) {
    if (!buffer) return;
    std::string version;
    bool found = false;
    if (char *bundle = GetCurrentlyExecutingBundleOfFunction(reinterpret_cast<const void *>(&sysabout_getversion))) {
        found = zam_sysinfo::bundle_infostring(bundle, "CFBundleShortVersionString", &version);
        sysmem_freeptr(bundle);
    }
    if (!found) {
        const std::string main = zam_sysinfo::main_bundle();
        found = !main.empty() && zam_sysinfo::bundle_infostring(main.c_str(), "CFBundleShortVersionString", &version);
    }
    // A program outside any bundle shows the version it was built as.
    if (!found) version = ZAM_PROGRAM_VERSION;
    if (version.empty()) {
        buffer[0] = 0;
        return;
    }
    // Box texts are UTF-8 here, so the version stays as the bundle wrote it.
    std::snprintf(buffer, 256, "Version %s", version.c_str());
}

t_object *sysabout_makepatcher(t_object *o) {
    auto *x = reinterpret_cast<t_sysabout *>(o);
    if (!x) return nullptr;
    // Centred on the first display's work area.
    t_rect screen{0, 0, 0, 0};
    jmonitor_getdisplayrect(1, 0, &screen);
    const double left = screen.x + screen.width / 2 - kWidth / 2;
    const double top = screen.y + screen.height / 2 - kHeight / 2;
    char text[512];
    std::snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"\"", left, top,
                  kWidth, kHeight);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) != 0) return nullptr;
    t_dictionary *d = dictionary_new();
    attr_args_dictionary(reinterpret_cast<t_object *>(d), static_cast<short>(ac), av);
    if (av) sysmem_freeptr(av);
    t_atom arg;
    atom_setobj(&arg, d);
    auto *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &arg));
    object_free(d);
    if (!p) {
        error("about: the About box can't be made");
        return nullptr;
    }
    object_attr_setlong(p, S("locked"), 1);
    object_attr_setsym(p, S("title"), S(" "));
    object_attr_setlong(p, S("noedit"), 1);
    send_text(p, "window", "flags nozoom");
    send_text(p, "window", "flags nominimize");
    send_text(p, "window", "flags nogrow");
    send_text(p, "window", "exec");
    if (object_attach_byptr(x, p) != 0) {
        object_register(S("nobox"), symbol_unique(), p);
        object_attach_byptr(x, p);
    }
    char version[256];
    sysabout_getversion(version);
    newobject_sprintf(p,
                      "@zamclass comment @patching_position 5 5 @fixwidth 1 @text %s @fontname Arial @fontsize 11.6 "
                      "@textcolor .8 .8 .8 1. @bgcolor 1. 1. 1. 0.",
                      quoted(version).c_str());
    // Without the picture box's plug-in the window shows the version alone.
    newobject_sprintf(p, "@zamclass fpic @patching_rect 0. 0. 570. 486. @pic zam5about.png @autofit 1");
    // Built, not edited: closing the window asks nothing.
    jpatcher_set_dirty(p, 0);
    x->patcher = p;
    return p;
}

void sysabout_initclass(void) {
    if (s_sysabout_class) return;
    t_class *c = class_new("sysabout", nullptr, as_method(sysabout_free), sizeof(t_sysabout), nullptr, 0);
    class_addmethod(c, as_method(sysabout_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(sysabout_updatecommand), "updatecommand", A_CANT, 0);
    class_register(S("nobox"), c);
    s_sysabout_class = c;
}

t_object *sysabout_new(void) {
    sysabout_initclass();
    auto *x = static_cast<t_sysabout *>(object_alloc(s_sysabout_class));
    if (!x) return nullptr;
    x->patcher = nullptr;
    s_sysabout = x;
    sysabout_makepatcher(&x->ob);
    return &x->ob;
}

void sysabout_free(t_object *o) {
    auto *x = reinterpret_cast<t_sysabout *>(o);
    if (!x) return;
    if (t_object *p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
    if (s_sysabout == x) s_sysabout = nullptr;
}

t_object *sysabout_show(void) {
    sysabout_initclass();
    if (!s_sysabout) {
        if (!sysabout_new()) return nullptr;
    } else if (!s_sysabout->patcher) {
        sysabout_makepatcher(&s_sysabout->ob);
    }
    t_sysabout *x = s_sysabout;
    if (!x->patcher) return &x->ob;
    object_method(x->patcher, S("vis"));
    if (t_object *view = jpatcher_get_firstview(x->patcher)) object_attr_setobj(view, S("owner"), x);
    return &x->ob;
}

t_object *sysabout_getpatcher(void) { return s_sysabout ? s_sysabout->patcher : nullptr; }

} // extern "C"
