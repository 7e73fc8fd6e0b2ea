// The MIDI Setup window: the single controller "midisetup" (nobox) makes a
// locked patcher window holding one "deviceviewer" box and brings it to the
// front.  When the window's patcher is freed, the controller keeps the
// view's rectangle for the next opening and frees itself.  Main thread.
#include "jpatcherlib/midisetup/midisetup_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_midisetup.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace zam_midisetup {

namespace {

// Showing the window registers the classes, builds the controller with its patcher and viewer box
// if none exists, then sends the patcher "front". The controller attaches to both objects, so
// ctl_notify hears when either one is freed. s_controller marks an open window and s_rect outlives
// it, carrying its place and size to the next controller. Teardown can start from the patcher or
// from the controller, and the pointers are cleared on the way so that neither is freed twice.
t_symbol *S(const char *s) { return gensym(s); }

struct t_midisetup {
    t_object ob;
    t_object *viewer;
    t_object *patcher;
};

t_class *s_class = nullptr;
t_midisetup *s_controller = nullptr;
// Stored as x, y, width, height; these values serve until a closing window replaces them.
double s_rect[4] = {300, 100, 400, 400};

// Must run while x->patcher is still set. The first view's "rect" is preferred; without a usable
// one, the patcher's own rectangle is taken if its width and height are positive, otherwise the
// old values stay.
void keep_rect(t_midisetup *x) {
    if (!x->patcher) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_object *view = jpatcher_get_firstview(x->patcher);
    if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4) {
        for (int i = 0; i < 4; i++) s_rect[i] = atom_getfloat(av + i);
    } else {
        t_rect r{s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
        if (jpatcher_get_rect(x->patcher, &r) == ZAM_ERR_NONE && r.width > 0 && r.height > 0) {
            s_rect[0] = r.x;
            s_rect[1] = r.y;
            s_rect[2] = r.width;
            s_rect[3] = r.height;
        }
    }
    // The attribute call may have allocated the atoms even when fewer than 4 came back, so they
    // are released on both paths.
    if (av) sysmem_freeptr(av);
}

void *ctl_notify(t_midisetup *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg != S("free")) return nullptr;
    if (sender && sender == x->viewer) {
        // Only the box is gone: the controller and its window stay, and ctl_free will not detach
        // from a dead viewer.
        x->viewer = nullptr;
    } else if (sender && sender == x->patcher) {
        // The rectangle is read first, because keep_rect needs x->patcher.
        keep_rect(x);
        object_detach_byptr(x, x->patcher);
        // Cleared before object_free(x), or ctl_free would free the patcher that is already being
        // freed.
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_free(x);
    }
    return nullptr;
}

void ctl_free(t_midisetup *x) {
    if (x->viewer) object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (t_object *p = x->patcher) {
        // Detaching first keeps the patcher's "free" notice from reaching ctl_notify, which would
        // free x again.
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (s_controller == x) s_controller = nullptr;
}

void make_viewer(t_midisetup *x) {
    // The box starts at the patcher's origin; the remembered size is the starting value for the
    // patcher's rectangle.
    t_rect r{0, 0, s_rect[2], s_rect[3]};
    jpatcher_get_rect(x->patcher, &r);
    t_symbol *font = preferences_getsym("system_fontname");
    const char *fontname = font && font->s_name[0] ? font->s_name : "Arial";
    t_dictionary *box = dictionary_sprintf("@zamclass deviceviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s "
                                           "\t\t@fontsize 14. @rowheight 21. @frgba .87 .97 .89 1.0 "
                                           "@brgba 1.0 1.0 1.0 1.0",
                                           0.0, 0.0, r.width, r.height, quotestring(fontname));
    t_dictionary *outer = box ? dictionary_new() : nullptr;
    t_object *b = nullptr;
    // Once appended, box belongs to outer and goes with it; only a box that was not appended is
    // freed separately.
    if (outer && dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(box)) == ZAM_ERR_NONE) {
        b = newobject_fromdictionary(x->patcher, outer);
    } else if (box) {
        object_free(box);
    }
    if (outer) object_free(outer);
    // A box of another class is not accepted as the viewer; the window then stays open without
    // one.
    if (!b || object_classname(b) != S("deviceviewer")) {
        error("could not make deviceviewer");
        return;
    }
    x->viewer = b;
    object_attach_byptr_register(x, b, S("box"));
}

// Returns null if no patcher can be made. Both pointers are nulled at once so that ctl_free can
// run on a half-built controller.
t_midisetup *controller_new() {
    auto *x = static_cast<t_midisetup *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->viewer = nullptr;
    x->patcher = nullptr;
    t_dictionary *d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title MIDI Setup "
                                         "@bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
                                         s_rect[0], s_rect[1], s_rect[2], s_rect[3], 1.0, 1.0, 1.0, 1.0);
    if (d) {
        t_atom a;
        atom_setobj(&a, d);
        x->patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
        object_free(d);
    }
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    object_attr_setlong(x->patcher, S("locked"), 1);
    object_attr_setchar(x->patcher, S("enablehscroll"), 0);
    object_attr_setchar(x->patcher, S("enablevscroll"), 0);
    // Attached before the viewer is made, so closing the window reaches ctl_notify even if
    // make_viewer fails.
    object_attach_byptr_register(x, x->patcher, S("nobox"));
    make_viewer(x);
    return x;
}

// Windows need a display and the toolkit's loop on this thread.
bool windows_possible() {
    // getInstanceWithoutCreating keeps this check from starting a message manager as a side
    // effect.
    const char *d = std::getenv("DISPLAY");
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return d && *d && mm && mm->isThisTheMessageThread();
}

} // namespace

t_object *window_patcher() { return s_controller ? s_controller->patcher : nullptr; }

void remembered_rect(double r[4]) {
    for (int i = 0; i < 4; i++) r[i] = s_rect[i];
}

} // namespace zam_midisetup

using namespace zam_midisetup;

extern "C" {

void midisetup_initclass(void) {
    deviceviewer_initclass();
    if (s_class) return;
    t_class *c = class_new("midisetup", nullptr, as_method(ctl_free), sizeof(t_midisetup), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(ctl_notify), "notify", A_CANT, 0);
    class_register(S("nobox"), c);
    // Set last, so a failed class_new is tried again on the next call.
    s_class = c;
}

void midisetup_show(void) {
    midisetup_initclass();
    if (!s_class) return;
    // Checked only when a window has to be made; an existing one is just brought to the front.
    if (!s_controller && !windows_possible()) {
        error("MIDI Setup: no window can be made here (windows need a display and the main thread of the "
              "application)");
        return;
    }
    if (!s_controller) s_controller = controller_new();
    if (s_controller && s_controller->patcher) object_method(s_controller->patcher, S("front"));
}

void midisetup_invalidate(void) {
    t_deviceviewer *x = current_viewer();
    if (!x) return;
    if (x->dv) jdataview_redrawrow(x->dv, nullptr);
    jbox_redraw(&x->box);
}

} // extern "C"
