// The patcher view object ("patcherview", nobox): one presentation of a
// patcher in a window or another holder.  Its attributes forward to the
// owner (when it answers) or the patcher, or read the editor; it makes its
// patcher component, its frame (for the window classes "jwind" and
// "keshwind") and its window by class name, lists itself in the patcher's
// views, answers the title by the rules of locked, presentation and held
// patchers, and reads and sets the selection as atoms.  Main thread only.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/boxlayers/boxlayer.h"
#include "jpatcherlib/editor/geometry.h"
#include "jpatcherlib/editor/images/viewimages.h"
#include "jpatcherlib/editor/insertion/insertion.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatcher_tree.h"
#include "zam/zam_patcherfile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zam_editor {

namespace {

// Set only after class_register has succeeded, so view_of answers null for every object before
// that, and again after withdraw_view_class has cleared it.
t_class *s_class = nullptr;
// Raised at the end of view_new and lowered in view_free; both then publish the new count under
// "patcherview_instances".
t_atom_long s_instances = 0;

t_patcherview *V(t_object *x) { return view_of(x); }
t_object *O(t_patcherview *x) { return &x->ob; }
// Reads the name field straight from the attribute object. This is how one getter, such as
// m_selection_get or m_forward_get, can serve several attributes and still know which one was
// asked for.
t_symbol *attrname(t_object *attr) { return attr ? reinterpret_cast<t_attr *>(attr)->name : nullptr; }

// The kernel's getter convention: room for n atoms.
bool room(t_atom_long *argc, t_atom **argv, t_atom_long n) {
    char alloc = 0;
    // The count is tested again after the call, so a caller that gets true may write n atoms to
    // *argv without checks of its own.
    return argc && argv && atom_alloc_array(n, argc, argv, &alloc) == 0 && *argc >= n;
}
t_zam_err answer_sym(t_atom_long *argc, t_atom **argv, t_symbol *s) {
    if (!room(argc, argv, 1)) return -1;
    atom_setsym(*argv, s);
    return 0;
}
t_zam_err answer_obj(t_atom_long *argc, t_atom **argv, void *o) {
    if (!room(argc, argv, 1)) return -1;
    atom_setobj(*argv, o);
    return 0;
}
t_zam_err answer_long(t_atom_long *argc, t_atom **argv, t_atom_long v) {
    if (!room(argc, argv, 1)) return -1;
    atom_setlong(*argv, v);
    return 0;
}
t_zam_err answer_float(t_atom_long *argc, t_atom **argv, double v) {
    if (!room(argc, argv, 1)) return -1;
    atom_setfloat(*argv, static_cast<t_atom_float>(v));
    return 0;
}

bool has_attr(t_object *o, t_symbol *name) { return o && object_attr_get(o, name) != nullptr; }

// The owner's value of an attribute when the owner answers, else the
// patcher's; -1 when neither does.
t_zam_err forward_get(t_patcherview *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    // The owner comes first, then the patcher. An object without the attribute, or whose getter
    // fails, is passed over; but once a value has been read the loop ends, even when the caller's
    // array has no room for it and the answer is -1.
    for (t_object *o : {x->owner, x->patcher}) {
        if (!has_attr(o, name)) continue;
        // A zero count and a null pointer ask the getter to allocate. The array therefore belongs
        // to this function, and both ways out of the loop body below free it after the atoms are
        // copied.
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(o, name, &ac, &av) == 0) {
            t_zam_err err = -1;
            if (room(argc, argv, ac)) {
                for (t_atom_long i = 0; i < ac; i++) (*argv)[i] = av[i];
                *argc = ac;
                err = 0;
            }
            if (av) sysmem_freeptr(av);
            return err;
        }
        if (av) sysmem_freeptr(av);
    }
    return -1;
}
t_zam_err forward_set(t_patcherview *x, t_symbol *name, t_atom_long argc, t_atom *argv) {
    // An owner that accepts the value ends the matter and the patcher is not told. An owner that
    // has the attribute but refuses it lets the patcher try, and then the patcher's result is the
    // answer.
    if (has_attr(x->owner, name) && object_attr_setvalueof(x->owner, name, argc, argv) == 0) return 0;
    return x->patcher ? object_attr_setvalueof(x->patcher, name, argc, argv) : -1;
}

t_zam_err m_forward_get(t_patcherview *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    return forward_get(x, attrname(attr), argc, argv);
}
t_zam_err m_forward_set(t_patcherview *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    return forward_set(x, attrname(attr), argc, argv);
}
// The setter of the attributes marked kOpaque below: every attempt fails and nothing is stored.
t_zam_err m_readonly_set(t_patcherview *, t_object *, t_atom_long, t_atom *) { return -1; }

// ---- Title. ----

t_symbol *view_title(t_patcherview *x) {
    // A title from the owner wins, but only when it can be read as a symbol. Next comes the title
    // set on this view, and last the patcher's own window title with the rules below.
    if (has_attr(x->owner, S("title"))) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_symbol *t = nullptr;
        if (object_attr_getvalueof(x->owner, S("title"), &ac, &av) == 0 && ac > 0 && atom_gettype(av) == A_SYM)
            t = atom_getsym(av);
        if (av) sysmem_freeptr(av);
        if (t) return t;
    }
    if (x->title) return x->title;
    t_symbol *t = jpatcher_get_windowtitle(x->patcher, nullptr);
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    // Brackets mark a patcher that sits in a box and may not be modified. They apply whether the
    // view is locked or not.
    const bool brackets = p && p->box && !p->allowmod;
    // A locked view outside presentation returns the patcher's title untouched, even when it is
    // null or empty; the "subpatch" fallback is for the other cases.
    if (!brackets && x->locked && !x->presentation) return t;
    char buf[512];
    // For example, "synth" in a box without allowmod gives "[synth]", and an empty title there
    // gives "[subpatch]". An unlocked view of a modifiable patcher gives plain "synth", or
    // "subpatch" when the title is empty. Text that does not fit in the 511 characters of the
    // buffer is cut.
    const char *text = t && *t->s_name ? t->s_name : "subpatch";
    snprintf(buf, sizeof buf, brackets ? "[%s]" : "%s", text);
    return gensym(buf);
}

t_zam_err m_title_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, view_title(x));
}
t_zam_err m_title_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Anything but a symbol, or no argument, clears the view's own title, so view_title goes back
    // to the patcher's.
    x->title = argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
    return 0;
}
t_zam_err m_titleoverride_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char istitle = 0;
    jpatcher_get_windowtitle(x->patcher, &istitle);
    // An owner with a title attribute or a title set on this view counts as an override. Otherwise
    // the answer is the flag that the patcher returned along with its window title.
    return answer_long(argc, argv, has_attr(x->owner, S("title")) || x->title ? 1 : istitle);
}

// ---- Lock, presentation, visibility, zoom. ----

t_zam_err m_visible_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    // The field is not written here. The "vis" or "invis" handler writes it, so that the window,
    // the boxes and the keyboard focus follow, as they would for the message itself.
    object_method(O(x), S(atom_getlong(argv) ? "vis" : "invis"));
    return 0;
}
t_zam_err m_locked_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    // Goes through the public function so that the component hears of the change and the title,
    // which depends on the lock, is announced again.
    patcherview_setlocked(O(x), atom_getlong(argv));
    return 0;
}
t_zam_err m_presentation_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    patcherview_setpresentation(O(x), atom_getlong(argv));
    return 0;
}
t_zam_err m_zoom_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // The view keeps no zoom field; the component holds the value. Without a component the view
    // reads as unzoomed, 1.0, and cannot be set.
    return answer_float(argc, argv, x->component ? x->component->getZoomFactor() : 1.0);
}
t_zam_err m_zoom_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || !x->component) return -1;
    const double z = atom_getfloat(argv);
    if (!x->component->ZoomTo(z)) {
        object_error(O(x), "zoomfactor %g refused: a zoom factor must be a number above 0", z);
        return -1;
    }
    return 0;
}
t_zam_err m_grid_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const char g = atom_getlong(argv) ? 1 : 0;
    // Repaints only on a real change. The value is first reduced to 0 or 1, so setting 5 on a view
    // whose grid is already 1 does nothing.
    if (g != x->grid) {
        x->grid = g;
        if (x->component) x->component->repaint();
    }
    return 0;
}
// Showing or hiding the toolbar keeps the visible content's size: the
// window grows or shrinks by the toolbar's height.
t_zam_err m_toolbarvisible_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (!x || argc < 1 || !argv) return -1;
    const char show = atom_getlong(argv) ? 1 : 0;
    if (show == x->toolbarvisible) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The rectangle is read before the toolbar changes and written back after, so the same value
    // is reached with the toolbar in its new state. When it cannot be read, the toolbar still
    // changes and the window's size is left alone.
    const bool had = object_attr_getvalueof(O(x), S("rect"), &ac, &av) == 0 && ac >= 4 && av;
    if (x->frame) x->frame->setToolbarVisible(show != 0);
    x->toolbarvisible = show;
    if (had) object_attr_setvalueof(O(x), S("rect"), ac, av);
    if (av) sysmem_freeptr(av);
    return 0;
}
// A new toolbar definition rebuilds a visible toolbar that had one.
t_zam_err m_toolbarid_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (!x || argc < 1 || !argv) return -1;
    t_symbol *id = atom_getsym(argv);
    // Symbols are unique by name, so comparing the pointers compares the names.
    if (id == x->toolbarid) return 0;
    t_symbol *before = x->toolbarid;
    x->toolbarid = id;
    // A first ID, set while the old one was null, is only stored. A later one rebuilds the
    // toolbar, and only after the field holds the new ID for the frame to read.
    if (before && x->toolbarvisible && x->frame) x->frame->toolbarChanged();
    return 0;
}
t_zam_err m_hscroll_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Only an integer atom is accepted; a float or a symbol is refused with -1. The other axis is
    // passed on with its present value, because the shared function sets both at once.
    if (argc < 1 || !argv || atom_gettype(argv) != A_LONG) return -1;
    patcherview_setenablescrollbars(O(x), atom_getlong(argv), x->enablevscroll);
    return 0;
}
t_zam_err m_vscroll_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_LONG) return -1;
    patcherview_setenablescrollbars(O(x), x->enablehscroll, atom_getlong(argv));
    return 0;
}

// ---- The view list. ----

t_zam_err m_nextview_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // Stays null, and is answered as a null object, when the patcher has no view list.
    void *next = nullptr;
    if (t_linklist *l = jpatcher_getviewlist(x->patcher)) linklist_next(l, O(x), &next);
    return answer_obj(argc, argv, next);
}
t_zam_err m_topview_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // Each patcher component met on the way up replaces the last one, so the outermost wins. For
    // view C shown inside B, itself inside A, the walk passes C, then B, then A, and answers A.
    // Without a component the view answers itself.
    t_object *top = O(x);
    for (juce::Component *c = x->component; c; c = c->getParentComponent())
        if (auto *pc = dynamic_cast<PatcherComponent *>(c)) top = pc->getPatcherView();
    return answer_obj(argc, argv, top);
}

// ---- Selection. ----

t_zam_err m_selection_get(t_patcherview *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_symbol *name = attrname(attr);
    // An owner that has the attribute is asked instead of the view's own selection. Its answer
    // comes through forward_get, which can still fall back on the patcher when the owner's getter
    // fails.
    if (has_attr(x->owner, name)) return forward_get(x, name, argc, argv);
    if (!argc || !argv) return -1;
    PatcherComponent *pc = x->component;
    if (name == S("selectedlines")) {
        // Answering a null object serves here to get the caller's array in place; the count is
        // then set to 0, which makes the result an empty list and not a list holding one null.
        if (!pc) return answer_obj(argc, argv, nullptr) == 0 ? (*argc = 0, 0) : -1;
        return pc->getSelectedLines(argc, argv);
    }
    // The font target is chosen in three steps: the box whose text is being edited, else the
    // selected boxes, else the patcher itself. It is thus not empty for lack of a selection, while
    // "selectedboxes" then answers a count of 0.
    if (name == S("fonttarget") && pc && pc->getCurrentEditBox()) return answer_obj(argc, argv, pc->getCurrentEditBox());
    if (!pc || pc->boxselectcount() == 0) {
        if (name == S("fonttarget")) return answer_obj(argc, argv, x->patcher);
        *argc = 0;
        return 0;
    }
    // With no room announced by the caller, the pointer is cleared so that a leftover value is not
    // taken for an array.
    if (*argc == 0) *argv = nullptr;
    return pc->getSelectedBoxes(argc, argv, 0, 0);
}
t_zam_err m_selectedboxes_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    return x->component ? x->component->setSelectedBoxes(argc, argv) : -1;
}
t_zam_err m_selectedlines_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    return x->component ? x->component->setSelectedLines(argc, argv) : -1;
}
t_zam_err m_editbox_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (x->component && x->component->getCurrentEditBox()) return answer_obj(argc, argv, x->component->getCurrentEditBox());
    // Having no box in edit is not a failure: the count becomes 0, the result is 0, and *argv is
    // left as it was. Only a missing count pointer gives -1.
    if (!argc) return -1;
    *argc = 0;
    return 0;
}

// ---- Background. ----

t_zam_err m_bgcolor_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // The owner is not asked for the colour, unlike the attributes that go through forward_get.
    // The atoms are copied from an array allocated by the patcher's getter, which is freed here
    // whatever the outcome.
    if (!x->patcher) return -1;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_zam_err err = object_attr_getvalueof(x->patcher, S("bgcolor"), &ac, &av);
    if (err == 0 && room(argc, argv, ac)) {
        for (t_atom_long i = 0; i < ac; i++) (*argv)[i] = av[i];
        *argc = ac;
    } else {
        err = -1;
    }
    if (av) sysmem_freeptr(av);
    return err;
}
t_zam_err m_bgcolor_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    return x->patcher ? object_attr_setvalueof(x->patcher, S("bgcolor"), argc, argv) : -1;
}

// ---- Showing, hiding, closing. ----

// Every box of the patcher, in box order, hears msg with the view.
void tell_boxes(t_patcherview *x, t_symbol *msg) {
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    if (!p) return;
    // Boxes that have no method for msg are skipped, so a box class takes part simply by defining
    // "patcherview_vis" or "patcherview_invis".
    for (t_object *b : zam_jpatcher::items_of(p->boxes))
        if (zgetfn(b, msg)) object_method(b, msg, O(x));
}

// The component that takes the keyboard when a view comes to the front:
// the box being edited resumes its editing; else the patcher's default
// focus box (by scripting name, then by id), else the editor itself.
void place_focus(t_patcherview *x, juce::Component *named) {
    // A component named by the window takes the focus outright, before the window's own refusal or
    // the patcher's settings are looked at.
    if (named) {
        named->grabKeyboardFocus();
        return;
    }
    // A window that has "focusonvis" and answers 0 keeps the focus from being moved. A window
    // without that method counts as consenting.
    if (x->window && zgetfn(x->window, S("focusonvis")) && !object_method(x->window, S("focusonvis"))) return;
    PatcherComponent *pc = x->component;
    if (!pc || !x->patcher) return;
    juce::Component *candidate = nullptr;
    // A resumed edit leaves the candidate null, so the grab at the end does not take the keyboard
    // away from the text in favour of the editor.
    if (t_object *editing = pc->getCurrentEditBox()) pc->beginEditBox(editing, nullptr);
    else candidate = pc;
    t_symbol *name = object_attr_getsym(x->patcher, S("defaultfocusbox"));
    if (name && *name->s_name) {
        t_object *box = jpatcher_getnamedbox(x->patcher, name);
        if (!box) box = jpatcher_getboxfromid(x->patcher, name);
        // The named box may have no component in this view, in which case the candidate stays as
        // it was. A component hosted inside the box is preferred to the box's own.
        if (BoxComponent *bc = box ? pc->boxComponentFromBox(box) : nullptr)
            candidate = bc->getContainedComponent() ? bc->getContainedComponent() : bc;
    }
    // The toolkit expects a component to be on screen when it grabs the focus, so a hidden
    // candidate is left alone.
    if (candidate && candidate->isShowing()) candidate->grabKeyboardFocus();
}

// Shows the view (in front when asked), tells the boxes, and at the front
// places the keyboard focus.
void dovisible(t_patcherview *x, t_atom_long front) {
    // The window is shown before the boxes are told, and the component's view span is refreshed
    // after them. The focus comes last, when everything that could receive it has been shown.
    x->visible = 1;
    // Filled by the window through the pointer. It stays null when the view is not coming to the
    // front or the window has no such method, and place_focus then makes its own choice.
    juce::Component *named = nullptr;
    if (x->window) {
        object_method(x->window, S("vis"));
        if (front && zgetfn(x->window, S("getdefaultfocuscomponent")))
            object_method(x->window, S("getdefaultfocuscomponent"), &named);
    }
    tell_boxes(x, S("patcherview_vis"));
    if (x->component) x->component->patcherviewnotify_viewspan();
    if (front) place_focus(x, named);
}

void *m_vis(t_patcherview *x) {
    dovisible(x, 1);
    return nullptr;
}
void *m_makevisible(t_patcherview *x) {
    dovisible(x, 0);
    return nullptr;
}

void *m_invis(t_patcherview *x) {
    // Makes hiding repeatable: a close hides the view, and the later view_free calls this again
    // without a second "closebang" or a second round of messages to the boxes.
    if (!x->visible) return nullptr;
    if (x->owner && zgetfn(x->owner, S("patcherview_invis"))) object_method(x->owner, S("patcherview_invis"), O(x));
    if (!x->noclosebang && x->patcher) object_method(x->patcher, S("closebang"));
    // The owner and the patcher are told while the view still counts as visible. The flag is
    // cleared before the window is told, so an "invis" that comes back from the window returns at
    // the guard above.
    x->visible = 0;
    if (x->window) object_method(x->window, S("invis"));
    tell_boxes(x, S("patcherview_invis"));
    if (x->component) x->component->freeCachedImages();
    return nullptr;
}

t_atom_long view_count(t_patcherview *x) {
    t_linklist *l = jpatcher_getviewlist(x->patcher);
    return l ? linklist_getsize(l) : 0;
}

// The rest of a close, after the window's own call has returned: the
// patcher (top level or not modifiable, with this as its only view) or the
// view alone is freed.
void close_deferred(t_patcherview *x, t_symbol *, short, t_atom *) {
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    // A top-level patcher has neither a box nor a parent patcher. With one view, closing it frees
    // the patcher; with two, only this view goes. A modifiable subpatcher loses just its view and
    // lives on in its box.
    const bool top = p && !p->box && !jpatcher_get_parentpatcher(x->patcher);
    if (p && view_count(x) == 1 && (top || !p->allowmod)) {
        t_object *patcher = x->patcher;
        object_free(patcher); // frees this view through its "free" notification
        // Must not fall through: the view has already been handed over for freeing by the
        // patcher's notification, and the call below would free it twice.
        return;
    }
    object_free(O(x));
}

// Text typed into a box of a view that closes or hides is entered first.
void end_edit(t_patcherview *x) {
    if (x->component) x->component->endCurrentEdit();
}

void *m_close(t_patcherview *x) {
    // A second close before the deferred part has run stops here; otherwise two frees would be
    // queued for one view.
    if (x->closing) return nullptr;
    // The edit ends before the view is marked as closing and hidden, while the editor and the box
    // are still there to take the text.
    end_edit(x);
    x->closing = 1;
    m_invis(x);
    // The call often comes from a handler of the window, which view_free destroys, so the freeing
    // waits until that handler has returned.
    defer_low(O(x), as_method(close_deferred), nullptr, 0, nullptr);
    return nullptr;
}

void *m_wclose(t_patcherview *x) {
    // A window with a "close" method receives the request and decides how to go on; the view
    // closes itself directly only when there is no such window.
    if (x->window && zgetfn(x->window, S("close"))) object_method_typed(x->window, S("close"), 0, nullptr, nullptr);
    else m_close(x);
    return nullptr;
}

void *m_hidewindow(t_patcherview *x) {
    // The guard matters for the rectangle as well: a hidden view must not store its present place
    // as the patcher's default.
    if (!x->visible) return nullptr;
    end_edit(x);
    // The window reopens where it was.
    t_rect r{0, 0, 0, 0};
    view_getrect(x, &r);
    // An empty rectangle is not stored. If view_getrect leaves the zeros above in place, the
    // patcher keeps the default rectangle it had.
    if (x->patcher && r.width > 0 && r.height > 0) jpatcher_set_defrect(x->patcher, &r);
    // With another view open, this one is hidden and later freed. The last view is only hidden, so
    // the patcher stays loaded and can be shown again through it.
    if (view_count(x) >= 2) {
        m_invis(x);
        defer_low(O(x), as_method(+[](t_patcherview *v, t_symbol *, short, t_atom *) { object_free(O(v)); }), nullptr,
                  0, nullptr);
    } else {
        m_invis(x);
    }
    return nullptr;
}

void *m_refcountoverride(t_patcherview *x) {
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    // The answer is an integer carried in a pointer-sized result, as kernel methods return void
    // pointers; callers must read it as a number and not follow it.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(p && p->allowmod && p->path < 0 ? 1 : 0));
}

void *m_forbidclose(t_patcherview *x) {
    // Closing one of several views leaves the patcher open, so nothing is asked. Only the last
    // view passes the question on to the patcher, and a patcher without the method forbids
    // nothing.
    if (view_count(x) >= 2) return nullptr;
    return x->patcher && zgetfn(x->patcher, S("forbidclose")) ? object_method(x->patcher, S("forbidclose")) : nullptr;
}

void *m_okclose(t_patcherview *x, char *prompt, short *code) {
    // The question may be about unsaved changes: typed text counts.
    end_edit(x);
    // A nonzero answer from the owner stands. Otherwise the code becomes 3 when the patcher has at
    // least two window views, and stays 0 when it does not. The caller finds it in *code; the
    // method's own result is null either way.
    short answer = 0;
    if (x->owner && zgetfn(x->owner, S("okclose"))) {
        // The owner writes a full-width integer through this pointer, so it needs a variable of
        // that width; the value is narrowed to a short afterwards.
        t_atom_long r = 0;
        object_method(x->owner, S("okclose"), prompt, &r);
        answer = static_cast<short>(r);
    }
    if (!answer && x->patcher && object_attr_getlong(x->patcher, S("numwindowviews")) >= 2) answer = 3;
    if (code) *code = answer;
    return nullptr;
}

// Later, on the main thread: the "active" objects of the patcher (not of
// its subpatchers) hear the activation, unless the view is closing.
void activate_deferred(t_patcherview *x, t_symbol *, short argc, t_atom *argv) {
    // Between queueing and running, the view may have started to close or lost its patcher through
    // let_go_of_patcher; both cases are caught here.
    if (x->closing || !x->patcher || argc < 1) return;
    struct Ctx {
        t_atom_long on;
    } ctx{atom_getlong(argv)};
    t_atom_long result = 0;
    jpatcher_iterate(
        x->patcher,
        [](void *data, t_object *o) -> short {
            // The number travels as a pointer-sized argument because untyped method calls pass
            // their arguments that way. The lambda answers 0 so that the iteration goes on past
            // the first "active" object.
            if (o && object_classname(o) == S("active"))
                object_method(o, S("int"), reinterpret_cast<void *>(static_cast<t_ptr_int>(static_cast<Ctx *>(data)->on)));
            return 0;
        },
        &ctx, JPATCHER_ITERATE_OBJECTS, &result);
}

void *m_activate(t_patcherview *x, t_atom_long on) {
    // The flag and the frame change at once, while the patcher's objects hear of it later through
    // activate_deferred, outside the window's activation handler.
    x->active = on ? 1 : 0;
    if (x->frame) x->frame->setActive(x->active != 0);
    // Leaving the window abandons a cord being drawn.
    if (!on && x->component && x->component->getPendingCord()) x->component->abandonPendingLine();
    // Works once: the flag swallows the message to the objects for a single activation and then
    // resets. It is tested after the frame and the pending cord are dealt with, so those are
    // handled even for a skipped activation.
    if (x->skipactivate) {
        x->skipactivate = 0;
        return nullptr;
    }
    t_atom a;
    // The state is sent along as an atom, so the objects receive the value of this call even if
    // the view is activated or deactivated again before the queue runs.
    atom_setlong(&a, x->active);
    defer_low(O(x), as_method(activate_deferred), nullptr, 1, &a);
    return nullptr;
}

void *m_moveifoffdisplay(t_patcherview *x) {
    if (x->window && zgetfn(x->window, S("moveifoffdisplay"))) object_method(x->window, S("moveifoffdisplay"));
    return nullptr;
}

void *m_select(t_patcherview *x) {
    if (x->component && x->component->isShowing()) x->component->grabKeyboardFocus();
    return nullptr;
}

// ---- Components. ----

void *m_getcomponent(t_patcherview *x, juce::Component **c) {
    // Views with a frame answer it as their outermost component, the one a window holds. Views
    // made for other window classes have no frame and answer the patcher component itself.
    juce::Component *out = x->frame ? static_cast<juce::Component *>(x->frame) : x->component;
    if (c) *c = out;
    return out;
}
void *m_getframecomponent(t_patcherview *x, juce::Component **c) {
    if (c) *c = x->frame;
    return x->frame;
}
void *m_patchercomponent(t_patcherview *x, juce::Component **c) {
    if (c) *c = x->component;
    return x->component;
}
void *m_patchercontentcomponent(t_patcherview *x, juce::Component **c) {
    juce::Component *out = x->component ? x->component->getPatcherContentComponent() : nullptr;
    if (c) *c = out;
    return out;
}
// The box's component in this view, null when it has none here.
void *m_boxcomponent(t_patcherview *x, t_object *box, juce::Component **c) {
    juce::Component *out = x->component && box ? x->component->boxComponentFromBox(box) : nullptr;
    if (c) *c = out;
    return out;
}
// The box's component in this view hosts (and owns) a component of the
// box's own, such as a table; none while the box has no component here.
void *m_setcontainedcomponent(t_patcherview *x, t_object *box, juce::Component *c) {
    BoxComponent *bc = x->component && box ? x->component->boxComponentFromBox(box) : nullptr;
    // Without a box component here, c is not taken and remains the caller's. The method answers
    // null in both cases, so a caller that needs to know can ask "getcontainedcomponent".
    if (bc) bc->setContainedComponent(c);
    return nullptr;
}
void *m_getcontainedcomponent(t_patcherview *x, t_object *box, juce::Component **c) {
    BoxComponent *bc = x->component && box ? x->component->boxComponentFromBox(box) : nullptr;
    juce::Component *out = bc ? bc->getContainedComponent() : nullptr;
    if (c) *c = out;
    return out;
}
// The holding object (the window) into the caller's pointer, and as the
// answer.
void *m_getholder(t_patcherview *x, t_object **holder) {
    if (holder) *holder = x->window;
    return x->window;
}
// A view holds exactly one patcher, at index 0. Null for the other indexes tells a caller that
// counts upwards where to stop.
void *m_subpatcher(t_patcherview *x, t_ptr_int index, void *) { return index == 0 ? x->patcher : nullptr; }
// Registered below under several names, so that those messages are understood and answered with
// null.
void *m_nothing(t_patcherview *) { return nullptr; }

// "saveto" (file name, path ID, flag) from the window's save and save as:
// an owner that saves takes it; otherwise the patcher is written to the
// file, which from then on is the patcher's file identity (its file name
// and folder, and its name without the suffix, as a file opened from
// there has), so that the next save writes it again.  0 when written.
void *m_saveto(t_patcherview *x, t_symbol *name, void *path, void *flag) {
    if (x->owner && zgetfn(x->owner, S("saveto")))
        return object_method(x->owner, S("saveto"), name, path, flag);
    // No patcher, no name or an empty name gives -1 before anything is written.
    if (!zam_jpatcher::P(x->patcher) || !name || !*name->s_name)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    const short folder = static_cast<short>(reinterpret_cast<t_ptr_int>(path));
    const t_zam_err err = jpatcher_saveto(x->patcher, name->s_name, folder);
    // The file identity changes only after a successful write. A failed save as leaves the patcher
    // tied to the file it had, and the error goes back to the caller.
    if (err == 0) jpatcher_filename(x->patcher, name, folder);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(err));
}

// ---- The model's notifications. ----

// Views whose patcher was freed, waiting for their own free.  Freed by the
// first of the program's deferred queue and the toolkit's message loop to
// run (a test or a tool may drive only one of them).
std::vector<t_object *> s_letgo;

void free_let_go_views() {
    std::vector<t_object *> views;
    // Takes the whole list before freeing, because view_free erases its view from s_letgo and
    // would disturb a loop over it. It also means that the second of the two scheduled calls finds
    // an empty list and does nothing.
    views.swap(s_letgo);
    for (t_object *v : views) object_free(v);
}
void *free_let_go_deferred(t_object *, t_symbol *, short, t_atom *) {
    free_let_go_views();
    return nullptr;
}

void free_later(t_patcherview *x) {
    // Only the first view of a batch schedules the calls. When a patcher with three views is
    // freed, the first schedules, the other two just join the list, and one run frees all three.
    const bool scheduled = !s_letgo.empty();
    s_letgo.push_back(O(x));
    if (scheduled) return;
    defer_low(nullptr, as_method(free_let_go_deferred), nullptr, 0, nullptr);
    // Asks for the message manager without making one, so a program that runs without the toolkit
    // relies on the deferred queue alone.
    if (juce::MessageManager::getInstanceWithoutCreating()) juce::MessageManager::callAsync([] { free_let_go_views(); });
}

// The patcher is being freed (its "free" notification, which may come from
// inside a handler of this view's window or of the patcher's views): the
// view hides, leaves the patcher and drops its editor now, while the
// patcher's boxes still exist; the frame, the window and the view itself
// are freed later from the message loop, once that handler has returned.
void let_go_of_patcher(t_patcherview *x) {
    if (x->patcher) {
        // Detaching comes first, so no further notification from the dying patcher reaches this
        // view.
        object_detach_byptr(x->patcher, x);
        jpatcher_unlinkview(x->patcher, O(x));
    }
    // Cleared before m_invis, which therefore sends no "closebang" to a patcher that is already
    // being freed, and view_free later does not detach or unlink a second time.
    x->patcher = nullptr;
    // Marks the view as on its way out, so a "close" arriving before the deferred free queues
    // nothing more and a waiting activation is dropped.
    x->closing = 1;
    m_invis(x);
    if (PatcherComponent *pc = x->component) {
        // The field is cleared before the component is deleted, so a call that reaches the view
        // during the deletion finds no component instead of a half-destroyed one. Taking it out of
        // its parent first keeps the surviving frame from holding it.
        x->component = nullptr;
        if (juce::Component *parent = pc->getParentComponent()) parent->removeChildComponent(pc);
        delete pc;
    }
    free_later(x);
}

void *m_patchernotify(t_patcherview *x, t_symbol *, long argc, t_atom *argv) {
    // The first atom names the change; notifications in another form are ignored.
    if (argc < 1 || atom_gettype(argv) != A_SYM) return nullptr;
    t_symbol *msg = atom_getsym(argv);
    if (msg == S("free")) {
        let_go_of_patcher(x);
        // Ends here because the view now has neither a patcher nor a component.
        return nullptr;
    }
    if (msg == S("vis")) {
        m_vis(x);
    } else if (msg == S("title")) {
        patcherview_updatetitle(O(x));
    } else if (msg == S("bglocked")) {
        if (x->component) x->component->patchernotify_bglocked();
    } else if (msg == S("bgcolor")) {
        if (x->component) x->component->patchernotify_bgcolor();
    } else if (msg == S("redraw") || msg == S("snaptogrid")) {
        if (x->component) x->component->repaint();
    } else if (msg == S("rect")) {
        if (x->component) x->component->patchernotify_rect();
    } else if (msg == S("invis")) {
        m_invis(x);
    } else if (msg == S("obtrusiveerror")) {
        if (x->frame) x->frame->updateObtrusiveErrors();
    } else if (msg == S("imbed") || msg == S("unimbed")) {
        if (x->window && zgetfn(x->window, msg)) object_method(x->window, msg);
        // Embedding can change what view_title answers, so the title is announced again.
        if (msg == S("imbed")) patcherview_updatetitle(O(x));
    } else if (msg == S("toolbarvisible") || msg == S("enablehscroll") || msg == S("enablevscroll") ||
               msg == S("toolbarid")) {
        // The view takes the patcher's value through its own setter.
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The message doubles as the attribute's name on both objects. For "toolbarid" the
        // patcher's value is read and m_toolbarid_set runs on the view, so the frame follows just
        // as if the view had been set directly.
        if (x->patcher && object_attr_getvalueof(x->patcher, msg, &ac, &av) == 0 && ac > 0)
            object_attr_setvalueof(O(x), msg, ac, av);
        if (av) sysmem_freeptr(av);
    }
    return nullptr;
}

// Expects the message name and then the box. The find bar's recount goes through a queue element,
// which runs once however often it is set before its turn, so adding a hundred boxes in one go
// does not cost a hundred recounts.
void *m_boxnotify(t_patcherview *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_OBJ || !x->component) return nullptr;
    t_symbol *msg = atom_getsym(argv);
    auto *box = static_cast<t_object *>(atom_getobj(argv + 1));
    x->component->boxnotify(msg, box);
    // A box made or freed changes what the find bar counts.
    if ((msg == S("newobject") || msg == S("free")) && x->findqelem) qelem_set(x->findqelem);
    return nullptr;
}

// The drop highlight, set by the patcher while a drag hovers over it.
void *m_dragactive(t_patcherview *x, t_atom_long active) {
    if (x->component) x->component->setDragAndDropActive(active != 0);
    return nullptr;
}

// Takes the same two atoms as m_boxnotify, with a cord in place of the box. Cords do not affect
// the find count, so nothing is queued here.
void *m_linenotify(t_patcherview *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv) != A_SYM || atom_gettype(argv + 1) != A_OBJ || !x->component) return nullptr;
    t_symbol *msg = atom_getsym(argv);
    auto *line = static_cast<t_object *>(atom_getobj(argv + 1));
    x->component->linenotify(msg, line);
    return nullptr;
}

// Of its window's notifications the view hears one: a change of "hasgrow"
// shows or hides the frame's resize corner.
void *m_notify(t_patcherview *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // These notifications arrive because view_new attaches the view to its window. The patcher is
    // attached to as well, so the sender is compared with the window before data is read as an
    // attribute.
    if (!x || !x->window || sender != x->window || msg != S("attr_modified") || !data || !x->frame) return nullptr;
    auto *attr = static_cast<t_object *>(data);
    auto *name = zgetfn(attr, S("getname")) ? static_cast<t_symbol *>(object_method(attr, S("getname"))) : nullptr;
    // The notification carries the attribute and not its value, so the value is read from the
    // window.
    if (name == S("hasgrow")) x->frame->setResizableCornerComponentVisible(object_attr_getlong(x->window, S("hasgrow")) != 0);
    return nullptr;
}
// The frame redraws its toolbar.
void *m_invalidatetoolbar(t_patcherview *x) {
    if (x && x->frame) x->frame->invalidateToolbar();
    return nullptr;
}

// ---- Creation and freeing. ----

char grid_default(char onopen, const char *pref) {
    // The patcher's own setting decides first: 1 means off and 2 means on, whatever the preference
    // says. Other values, such as 0, defer to the preference, so 0 with the preference on gives 1.
    if (onopen == 1) return 0;
    if (onopen == 2) return 1;
    return preferences_getchar(pref) ? 1 : 0;
}

void *view_new(t_symbol *, long argc, t_atom *argv) {
    // The patcher is required and comes first. The second argument is either a window class name,
    // with the window's own arguments after it, or an owner object; with an owner the window class
    // stays "jwind".
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) return nullptr;
    auto *patcher = static_cast<t_object *>(atom_getobj(argv));
    t_jpatcher *pp = zam_jpatcher::P(patcher);
    t_symbol *windowclass = S("jwind");
    t_object *owner = nullptr;
    long extra = 0;
    if (argc > 1 && atom_gettype(argv + 1) == A_SYM) {
        windowclass = atom_getsym(argv + 1);
        extra = argc - 2;
    } else if (argc > 1 && atom_gettype(argv + 1) == A_OBJ) {
        owner = static_cast<t_object *>(atom_getobj(argv + 1));
    }
    // Slot 0 is kept for the view, which does not exist yet. With arguments (patcher, class, 5,
    // 6), extra is 2 and the window will receive (view, 5, 6).
    std::vector<t_atom> wargs(static_cast<size_t>(1 + extra));
    for (long i = 0; i < extra; i++) wargs[static_cast<size_t>(1 + i)] = argv[2 + i];

    auto *x = static_cast<t_patcherview *>(object_alloc(s_class));
    if (!x) return nullptr;
    // Registering under a unique name lets the view be attached to and send notifications. The
    // call may answer a different object, which is then the one to use, so it comes before any
    // field is set.
    if (auto *r = static_cast<t_patcherview *>(object_register(S("nobox"), symbol_unique(), x))) x = r;
    // From here on the patcher's notifications come to the view, among them the "free" that
    // let_go_of_patcher handles.
    object_attach_byptr_register(patcher, x, S("nobox"));
    x->owner = owner;
    // An owner passed in by the caller stays the caller's: view_free releases the owner only when
    // this flag is set.
    x->ownsowner = 0;
    x->patcher = patcher;
    // The view starts with the patcher's lock state but keeps its own copy, so several views of
    // one patcher can be locked differently. The same holds for presentation, the scroll bars and
    // the toolbar.
    x->locked = pp ? pp->locked : (jpatcher_get_locked(patcher) ? 1 : 0);
    x->unlockedinteraction = 0;
    x->title = nullptr;
    x->presentation = pp ? (pp->presentation ? 1 : 0) : 0;
    x->insertpoint[0] = x->insertpoint[1] = 0;
    x->window = nullptr;
    x->frame = nullptr;
    x->palette = x->navigator = nullptr;
    x->insertpointset = 0;
    x->enablehscroll = pp ? pp->enablehscroll : 1;
    x->enablevscroll = pp ? pp->enablevscroll : 1;
    x->skipactivate = x->noclosebang = 0;
    x->listwindow = 1;
    x->grid = grid_default(pp ? pp->gridonopen : 0, "gridshowdefault");
    x->gridsnap = grid_default(pp ? pp->gridsnaponopen : 0, "gridsnapdefault");
    x->toolbarvisible = pp ? pp->toolbarvisible : 0;
    x->toolbarheight = pp ? pp->toolbarheight : 0;
    x->toolbarid = pp ? pp->toolbarid : nullptr;
    x->component = new PatcherComponent(patcher, O(x));
    x->active = 0;
    x->findmaster = nullptr;
    view_find_init(x);
    std::memset(x->previousrect, 0, sizeof x->previousrect);
    std::memset(x->minimumviewspan, 0, sizeof x->minimumviewspan);
    x->closing = 0;
    x->mouselisteners = nullptr;
    t_rect r{0, 0, 0, 0};
    jpatcher_get_defrect(patcher, &r);
    // Accepts sizes from 50 to 32768 and replaces the rest by the default, so an unset rectangle
    // of zeros opens at 640 by 480. Infinities and not-a-number must be caught before the cast,
    // since converting them to int is undefined.
    const auto dim = [](double v, int d) { return std::isfinite(v) && v >= 50 && v <= 32768 ? static_cast<int>(v) : d; };
    x->component->setSize(dim(r.width, 640), dim(r.height, 480));
    // Made before the window, so that a window asking the view for its component while it is being
    // built gets the frame and not the bare patcher component.
    if (windowclass == S("jwind") || windowclass == S("keshwind")) x->frame = new PatcherFrameComponent(x);
    // The window, by class name, with the view first.
    atom_setobj(wargs.data(), O(x));
    // An unknown class name leaves the window null, and the view is still completed. Every later
    // use of the window tests for that.
    if (class_findbyname(S("nobox"), windowclass))
        x->window = static_cast<t_object *>(
            object_new_typed(S("nobox"), windowclass, static_cast<long>(wargs.size()), wargs.data()));
    if (x->window) {
        if (jpatcher_get_parentpatcher(patcher) && zgetfn(x->window, S("retain"))) object_method(x->window, S("retain"));
        // This attachment is what brings the window's "hasgrow" changes to m_notify; view_free
        // undoes it before the window goes.
        object_attach_byptr_register(x, x->window, S("nobox"));
    }
    jpatcher_linkview(patcher, O(x));
    // Every box in box order, then every cord.
    PatcherComponent *pc = x->component;
    if (pp) {
        // Boxes come before cords because a cord joins two boxes, whose components should exist by
        // then.
        for (t_object *b : zam_jpatcher::items_of(pp->boxes)) pc->boxnotify_newobject(b);
        for (t_object *l : zam_jpatcher::items_of(pp->lines)) pc->linenotify_newobject(l);
    }
    pc->finishInitialisation();
    pc->patchernotify_bglocked();
    // The fields were filled from the patcher above, but the viewport has not been told yet; this
    // call passes them on.
    patcherview_setenablescrollbars(O(x), x->enablehscroll, x->enablevscroll);
    s_instances++;
    zamdebug_setformat(S("patcherview_instances"), "l", s_instances);
    return x;
}

// Hidden first; the component before the frame, both before the window,
// whose toolkit window holds the frame without owning it (and has let go
// of it when hidden).
void view_free(t_patcherview *x) {
    // A view waiting in the list may be freed by another route first. Taking it out keeps
    // free_let_go_views from freeing it again.
    s_letgo.erase(std::remove(s_letgo.begin(), s_letgo.end(), O(x)), s_letgo.end());
    // Does nothing for a view that is already hidden, which is the usual case after a close or
    // after its patcher was freed.
    m_invis(x);
    view_find_free(x);
    free_mouse_listeners(x);
    if (x->palette) object_free(x->palette);
    if (x->navigator) object_free(x->navigator);
    x->palette = x->navigator = nullptr;
    // Detached while the window still exists, so its destruction sends nothing to a view that is
    // partly taken apart.
    if (x->window) object_detach_byptr(x, x->window);
    delete x->component;
    x->component = nullptr;
    delete x->frame;
    x->frame = nullptr;
    // Already null when the patcher went first; in the other case the patcher lives on and must
    // drop this view from its list.
    if (x->patcher) {
        object_detach_byptr(x->patcher, x);
        jpatcher_unlinkview(x->patcher, O(x));
    }
    if (x->ownsowner && x->owner) object_free(x->owner);
    x->owner = nullptr;
    // The window goes last, once the frame it showed has been deleted.
    if (x->window) object_free(x->window);
    x->window = nullptr;
    s_instances--;
    zamdebug_setformat(S("patcherview_instances"), "l", s_instances);
}

// ---- Class set-up. ----

void add(t_class *c, const char *name, const char *type, t_atom_long flags, method get, method set, size_t offset,
         t_atom_long size = 1) {
    // A size above 1 makes an array attribute. Where a getter is given, as for the selection, the
    // offset is 0 and the getter supplies the value; where the getter is null, the field at the
    // offset is read directly.
    t_object *a = size > 1 ? attr_offset_array_new(name, gensym(type), size, flags, get, set, 0,
                                                   static_cast<t_atom_long>(offset))
                           : attr_offset_new(name, gensym(type), flags, get, set, static_cast<t_atom_long>(offset));
    // An attribute that the class does not take over still belongs to this function and is freed
    // here.
    if (a && class_addattr(c, a) != 0) object_free(a);
}

// Closes an attribute to setting by both code and user. Each attribute that uses it is also given
// m_readonly_set as its setter.
constexpr t_atom_long kOpaque = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

#define OFF(f) offsetof(t_patcherview, f)
#define M(f) as_method(f)

void add_attributes(t_class *c) {
    add(c, "visible", "char", 0, nullptr, M(m_visible_set), OFF(visible));
    add(c, "locked", "char", 0, nullptr, M(m_locked_set), OFF(locked));
    add(c, "unlockedinteraction", "char", 0, nullptr, nullptr, OFF(unlockedinteraction));
    add(c, "presentation", "char", 0, nullptr, M(m_presentation_set), OFF(presentation));
    add(c, "zoomfactor", "float64", 0, M(m_zoom_get), M(m_zoom_set), 0);
    add(c, "nextview", "object", kOpaque, M(m_nextview_get), M(m_readonly_set), 0);
    add(c, "minimumviewspan", "float64", 0, nullptr, nullptr, OFF(minimumviewspan), 4);
    add(c, "patcher", "object", kOpaque, nullptr, M(m_readonly_set), OFF(patcher));
    add(c, "topview", "object", kOpaque, M(m_topview_get), M(m_readonly_set), 0);
    add(c, "owner", "object", 0, nullptr, nullptr, OFF(owner));
    add(c, "listwindow", "char", 0, nullptr, nullptr, OFF(listwindow));
    add(c, "enablehscroll", "char", 0, nullptr, M(m_hscroll_set), OFF(enablehscroll));
    add(c, "enablevscroll", "char", 0, nullptr, M(m_vscroll_set), OFF(enablevscroll));
    // A second pair of names for the two scroll bar fields: same offsets, same setters, so either
    // name shows what the other has set.
    add(c, "hashorizscroll", "char", 0, nullptr, M(m_hscroll_set), OFF(enablehscroll));
    add(c, "hasvertscroll", "char", 0, nullptr, M(m_vscroll_set), OFF(enablevscroll));
    add(c, "selectedboxes", "object", 0, M(m_selection_get), M(m_selectedboxes_set), 0, 32767);
    add(c, "fonttarget", "object", kOpaque, M(m_selection_get), M(m_readonly_set), 0, 32767);
    add(c, "selectedlines", "object", 0, M(m_selection_get), M(m_selectedlines_set), 0, 32767);
    add(c, "editbox", "object", kOpaque, M(m_editbox_get), M(m_readonly_set), 0);
    add(c, "dirty", "char", 0, M(m_forward_get), M(m_forward_set), 0);
    add(c, "title", "symbol", 0, M(m_title_get), M(m_title_set), OFF(title));
    add(c, "titleoverride", "char", kOpaque, M(m_titleoverride_get), M(m_readonly_set), 0);
    // One getter serves all four, since it takes the name to look up from the attribute it is
    // called for.
    for (const char *n : {"name", "filepath", "savefilepath", "filename"})
        add(c, n, "symbol", kOpaque, M(m_forward_get), M(m_readonly_set), 0);
    add(c, "bgcolor", "float64", 0, M(m_bgcolor_get), M(m_bgcolor_set), 0, 4);
    add(c, "active", "char", 0, nullptr, nullptr, OFF(active));
    add(c, "grid", "char", 0, nullptr, M(m_grid_set), OFF(grid));
    add(c, "gridsnap", "char", 0, nullptr, nullptr, OFF(gridsnap));
    add(c, "toolbarid", "symbol", 0, nullptr, M(m_toolbarid_set), OFF(toolbarid));
    add(c, "toolbarheight", "long", 0, nullptr, nullptr, OFF(toolbarheight));
    add(c, "toolbarvisible", "char", 0, nullptr, M(m_toolbarvisible_set), OFF(toolbarvisible));
    add(c, "findmaster", "object", 0, nullptr, nullptr, OFF(findmaster));
    view_add_find_methods(c);
}

void add_methods(t_class *c) {
    // A_CANT methods cannot be sent as messages by the user and their arguments are passed
    // unchecked, so each caller must match the C signature of the function exactly.
    class_addmethod(c, M(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, M(m_refcountoverride), "refcountoverride", A_CANT, 0);
    class_addmethod(c, M(m_okclose), "okclose", A_CANT, 0);
    class_addmethod(c, M(m_forbidclose), "forbidclose", A_CANT, 0);
    class_addmethod(c, M(m_close), "close", A_CANT, 0);
    class_addmethod(c, M(m_hidewindow), "hidewindow", A_CANT, 0);
    class_addmethod(c, M(m_wclose), "wclose", A_CANT, 0);
    class_addmethod(c, M(m_activate), "activate", A_LONG, 0);
    class_addmethod(c, M(m_invalidatetoolbar), "invalidatetoolbar", 0);
    for (const char *n : {"vis", "makefrontmost"}) class_addmethod(c, M(m_vis), n, A_CANT, 0);
    class_addmethod(c, M(m_makevisible), "makevisible", A_CANT, 0);
    class_addmethod(c, M(m_invis), "invis", A_CANT, 0);
    class_addmethod(c, M(m_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
    class_addmethod(c, M(m_patchernotify), "patchernotify", A_GIMME, 0);
    class_addmethod(c, M(m_linenotify), "linenotify", A_GIMME, 0);
    class_addmethod(c, M(m_dragactive), "dragactive", A_LONG, 0);
    class_addmethod(c, M(m_boxnotify), "boxnotify", A_GIMME, 0);
    class_addmethod(c, M(m_subpatcher), "subpatcher", A_CANT, 0);
    class_addmethod(c, M(m_patchercomponent), "patchercomponent", A_CANT, 0);
    class_addmethod(c, M(m_patchercontentcomponent), "patchercontentcomponent", A_CANT, 0);
    class_addmethod(c, M(m_boxcomponent), "boxcomponent", A_CANT, 0);
    class_addmethod(c, M(m_getholder), "getholder", A_CANT, 0);
    class_addmethod(c, M(m_setcontainedcomponent), "setcontainedcomponent", A_CANT, 0);
    class_addmethod(c, M(m_getcontainedcomponent), "getcontainedcomponent", A_CANT, 0);
    class_addmethod(c, M(m_getcomponent), "getcomponent", A_CANT, 0);
    class_addmethod(c, M(m_getframecomponent), "getframecomponent", A_CANT, 0);
    class_addmethod(c, M(m_select), "select", A_CANT, 0);
    add_tinge_methods(c);
    add_overlay_methods(c);
    add_inspector_methods(c);
    add_delegate_method(c);
    for (const char *n : {"saveboxprototype", "listboxprototype", "boxcontextitems", "atbclick"})
        class_addmethod(c, M(m_nothing), n, A_CANT, 0);
    class_addmethod(c, M(m_saveto), "saveto", A_CANT, 0);
}

} // namespace

t_class *view_class() { return s_class; }

void withdraw_view_class() {
    if (!s_class) return;
    class_free(s_class);
    // Lets view_of refuse every object once the class is gone, and allows patcherview_initclass to
    // set it up again.
    s_class = nullptr;
}

t_patcherview *view_of(t_object *x) {
    // The class is compared before the cast, so a holder of another class gives null and not a
    // misread structure. The public functions below rely on this for whatever object they are
    // handed.
    return x && s_class && object_class(x) == s_class ? reinterpret_cast<t_patcherview *>(x) : nullptr;
}

} // namespace zam_editor

using namespace zam_editor;

extern "C" {

void patcherview_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(t_patcherview), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    // Tells the kernel where each view keeps its attribute and method storage, so it comes before
    // the attributes are added.
    class_obexoffset_set(c, offsetof(t_patcherview, obex));
    add_attributes(c);
    add_geometry(c);
    add_methods(c);
    view_add_boxlayer_methods(c);
    view_add_image_methods(c);
    view_add_commands(c);
    view_add_window_methods(c);
    view_add_insertion_methods(c);
    // The class becomes known to view_of only after registration. On failure it is freed and
    // s_class stays null, so a later call starts afresh.
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_class = c;
}

t_jgraphics *patcherview_get_jgraphics(t_object *view) {
    t_patcherview *x = V(view);
    return x ? x->jgraphics : nullptr;
}

t_zam_err patcherview_set_jgraphics(t_object *view, t_jgraphics *g) {
    t_patcherview *x = V(view);
    if (!x) return -1;
    // Only the pointer is stored; the context that was there before is not released here.
    x->jgraphics = g;
    return 0;
}

t_object *patcherview_findpatcherview(int x, int y) {
    // Without the toolkit running there are no components to search, and this test avoids creating
    // the desktop object just to find that out.
    if (!juce::MessageManager::getInstanceWithoutCreating()) return nullptr;
    auto &d = juce::Desktop::getInstance();
    juce::Component *c = d.findComponentAt({x, y});
    // Stops at the first patcher component going up, so the innermost patcher under the point is
    // answered, where m_topview_get goes on to the outermost.
    for (; c; c = c->getParentComponent())
        if (auto *pc = dynamic_cast<PatcherComponent *>(c)) return pc->getPatcherView();
    return nullptr;
}

void patcherview_setlocked(t_object *view, t_atom_long locked) {
    t_patcherview *x = V(view);
    if (!x) return;
    // Changes this view alone; the patcher's own lock state is not touched. The title is announced
    // afterwards because view_title words it differently for locked and unlocked views.
    x->locked = locked ? 1 : 0;
    if (x->component) x->component->patcherviewnotify_locked();
    patcherview_updatetitle(view);
}

void patcherview_setpresentation(t_object *view, t_atom_long presentation) {
    t_patcherview *x = V(view);
    // Needs the patcher as well as the view, since the patcher is told of the change at the end.
    // After let_go_of_patcher the call does nothing.
    if (!x || !x->patcher) return;
    x->presentation = presentation ? 1 : 0;
    if (x->component) x->component->patcherviewnotify_presentation();
    patcherview_updatetitle(view);
    jpatcher_viewnotify(x->patcher);
}

t_atom_long patcherview_get_unlockedinteraction(t_object *view) {
    if (t_patcherview *x = V(view)) return x->unlockedinteraction ? 1 : 0;
    // A holder of another class that stands for a view answers by its
    // attribute of that name.
    t_symbol *s = S("unlockedinteraction");
    // The attribute is looked up before its value is read, so an object that has none simply
    // answers 0, as does a null view.
    return view && object_attr_get(view, s) && object_attr_getlong(view, s) ? 1 : 0;
}

void patcherview_updatetitle(t_object *view) {
    // No title is worked out here. Listeners such as the window are told that the attribute
    // changed, and get the new text when they read it through m_title_get.
    if (t_object *a = V(view) ? object_attr_get(view, S("title")) : nullptr) object_notify(view, S("attr_modified"), a);
}

void patcherview_setenablescrollbars(t_object *view, t_atom_long horizontal, t_atom_long vertical) {
    t_patcherview *x = V(view);
    if (!x) return;
    // The fields are stored even without a component or viewport. The viewport's call takes the
    // vertical bar first, the reverse of this function's own argument order.
    x->enablehscroll = horizontal ? 1 : 0;
    x->enablevscroll = vertical ? 1 : 0;
    if (x->component && x->component->getViewport())
        x->component->getViewport()->setScrollBarsShown(x->enablevscroll, x->enablehscroll);
}

} // extern "C"
