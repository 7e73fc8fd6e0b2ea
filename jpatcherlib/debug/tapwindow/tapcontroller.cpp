// The Watchpoints window: the single controller "tapcontroller" (nobox)
// makes a locked patcher window titled "Watchpoints" holding one
// "tapviewer" box and owns its view, whose commands it leaves disabled.
// When the view goes the column widths are written to "tapwindow.zampref";
// when the window's patcher is freed the controller keeps the rectangle
// for the next opening and frees itself.  The rectangle is the invisible
// preference "tapwindow_rect".  Main thread.
#include "jpatcherlib/debug/tapwindow/tapwindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_prefs.h"
#include "zam/zam_tapwindow.h"
#include "zam/zam_wiretap.h"

namespace zam_tapwindow {

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr const char *kWidthsFile = "tapwindow.zampref";

struct t_tapcontroller {
    t_object ob;
    t_object *viewer;
    t_object *patcher;
    t_dictionary *saved;
};

t_class *s_class = nullptr;
t_tapcontroller *s_controller = nullptr;
double s_rect[4] = {300, 100, 380, 400};

t_jdataview *model(t_tapcontroller *x) {
    return x && x->viewer ? reinterpret_cast<t_tapviewer *>(x->viewer)->dv : nullptr;
}

void keep_rect(t_tapcontroller *x) {
    double r[4] = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    if (!zam_depwin::tablewindow_rect(x->patcher, r) || r[2] <= 0 || r[3] <= 0) return;
    for (int i = 0; i < 4; i++) s_rect[i] = r[i];
}

// The column widths of the table as shown, kept and written out.
void save_widths(t_tapcontroller *x) {
    t_jdataview *dv = model(x);
    if (!dv || !x->patcher || !jpatcher_get_firstview(x->patcher)) return;
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(dv, &d);
    if (!d) return;
    if (x->saved) object_free(x->saved);
    x->saved = d;
    preferences_writedictionary(x->saved, kWidthsFile);
}

// The view goes (the window closes or hides): its column widths and its
// rectangle are kept.
void *ctl_invis(t_tapcontroller *x, t_object *) {
    keep_rect(x);
    save_widths(x);
    return nullptr;
}

void *ctl_notify(t_tapcontroller *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg != S("free") || !sender) return nullptr;
    if (sender == x->viewer) {
        x->viewer = nullptr;
    } else if (sender == x->patcher) {
        // The patcher goes with its view still there (freed, not closed):
        // the view must not reach the controller after it.
        keep_rect(x);
        save_widths(x);
        zam_depwin::tablewindow_releaseview(x->patcher, &x->ob);
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_free(x);
    }
    return nullptr;
}

void ctl_free(t_tapcontroller *x) {
    if (x->viewer) object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (t_object *p = x->patcher) {
        zam_depwin::tablewindow_releaseview(p, &x->ob);
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (x->saved) object_free(x->saved);
    x->saved = nullptr;
    if (s_controller == x) s_controller = nullptr;
}

t_tapcontroller *controller_new() {
    auto *x = static_cast<t_tapcontroller *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->viewer = nullptr;
    x->patcher = nullptr;
    x->saved = nullptr;
    t_object *d = nullptr;
    if (preferences_readdictionary(kWidthsFile, &d) == ZAM_ERR_NONE && d) x->saved = d;
    x->patcher = zam_depwin::tablewindow_make(&x->ob, "Watchpoints", "\"\"", "tapviewer", s_rect, &x->viewer,
                                              "@rowheight 21. @frgba .97 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0");
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// ---- The preference. ----

t_zam_err rect_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    double r[4] = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    if (s_controller && s_controller->patcher && jpatcher_get_firstview(s_controller->patcher))
        zam_depwin::tablewindow_rect(s_controller->patcher, r);
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(4 * sizeof(t_atom)));
        if (!*argv) return ZAM_ERR_OUT_OF_MEM;
    } else if (*argc < 4) {
        return ZAM_ERR_GENERIC;
    }
    *argc = 4;
    for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, r[i]);
    return ZAM_ERR_NONE;
}

t_zam_err rect_set(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 4 || !argv) return ZAM_ERR_NONE;
    for (int i = 0; i < 4; i++) s_rect[i] = static_cast<float>(atom_getfloat(argv + i));
    return ZAM_ERR_NONE;
}

} // namespace

t_object *window_patcher() { return s_controller ? s_controller->patcher : nullptr; }
t_object *controller() { return s_controller ? &s_controller->ob : nullptr; }

void default_rect(double r[4]) {
    for (int i = 0; i < 4; i++) r[i] = s_rect[i];
}

t_dictionary *saved_widths() { return s_controller ? s_controller->saved : nullptr; }

} // namespace zam_tapwindow

using namespace zam_tapwindow;

extern "C" {

void tapcontroller_initclass(void) {
    tapviewer_initclass();
    if (s_class) return;
    t_class *c = zam_depwin::tablecontroller_newclass("tapcontroller", as_method(ctl_free), sizeof(t_tapcontroller),
                                                      as_method(ctl_notify), {});
    if (!c) return;
    class_addmethod(c, as_method(ctl_invis), "patcherview_invis", A_CANT, 0);
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_class = c;
    // New watchpoints get their rows, and a redraw of every watchpoint
    // redraws the list.
    static const t_wiretap_listener listener = {tapdisplay_new, tapcontroller_redraw};
    wiretap_setlistener(&listener);
    preferences_define("tapwindow_rect", "atom", "Wiretap Window Location", "rect", "Windows", 0, as_method(rect_get),
                       as_method(rect_set), PREFERENCES_FLAGS_INVISIBLE);
}

void tapcontroller_show(void) {
    tapcontroller_initclass();
    if (!s_class) return;
    if (!s_controller) s_controller = controller_new();
    t_tapcontroller *x = s_controller;
    if (!x || !x->patcher) return;
    // Widths saved from an earlier window apply to a table not shown yet.
    if (t_jdataview *dv = model(x); dv && x->saved && !jpatcher_get_firstview(x->patcher))
        jdataview_restorecolumnwidths(dv, x->saved);
    zam_depwin::tablewindow_show(x->patcher, &x->ob);
}

void tapcontroller_redraw(void) {
    t_tapcontroller *x = s_controller;
    if (!x || !x->patcher || !jpatcher_get_firstview(x->patcher)) return;
    if (t_jdataview *dv = model(x)) jdataview_redrawrow(dv, nullptr);
}

} // extern "C"
