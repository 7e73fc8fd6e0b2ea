// New boxes put into a patcher through its view: from typed text, as an
// empty object box in text editing (the key commands), from the object
// palette's choice and from a box prototype; the boxes' text editing on
// request; the object and navigator palettes placed beside the view; the
// new-object list; messages typed for boxes.
// Each insertion runs through the patcher's controller as one undo step,
// with this view acting so that the new boxes are selected here.
//
// The navigator palette, the box text editor window and the new-object
// list are reached through one weak reference each, below: without it the
// operation places nothing, asks nothing or shows nothing.  Main thread
// only.
#include "jpatcherlib/editor/insertion/insertion.h"

#include "zam/zam_binbuf.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_fontinfo.h"
#include "zam/zam_jdialog.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jboxquickref.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_message.h"
#include "zam/zam_objectpalette.h"
#include "zam/zam_patcherview_insert.h"
#include "zam/zam_prefs.h"
#include "zam/zam_prototypes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// The shared navigator palette, made once for a view; pointed at a view.
t_object *navigatepalette_startup(t_object **palette, t_object *view) __attribute__((weak));
// Takes the shared palette object, the navigator view that displays it, then the patcher view it
// should follow. Being weak, its address can be null, so the address is tested before the call.
void navigatepalette_update(t_object *palette, t_object *navigator, t_object *view) __attribute__((weak));
}

namespace zam_editor {

namespace {

// Shared by every view: the palettes and their patchers, made once.
t_object *s_objectpalette = nullptr, *s_objectpalettepatcher = nullptr;
// The startup call returns the patcher and fills in the palette object through its first argument.
// The patcher is the one tested to decide whether startup must run again, so a failed startup is
// tried afresh on the next request.
t_object *s_navigatepalette = nullptr, *s_navigatepatcher = nullptr;

// The result can be null, and the functions below that look a view up test it before going on.
t_patcherview *V(t_object *view) { return view_of(view); }
// A non-null controller also proves that the view and its component are non-null. Callers rely on
// this and test the controller alone before using x->component.
t_object *controller_of(t_patcherview *x) { return x && x->component ? x->component->getPatcherController() : nullptr; }

// The command's atoms without the trailing point, and the point.  A
// command sent without a point acts at the centre of the visible area.
struct CommandArgs {
    t_atom_long count = 0;
    // Borrowed from the command's own arguments, not copied, so it is valid only while the command
    // runs.
    t_atom *atoms = nullptr;
    double x = 0, y = 0;
};
// Two trailing numbers are always read as the point. For "pack 0 0 100 200" the count is 3 and the
// point is (100, 200). Text that itself ends in two numbers therefore needs a point appended, or
// those numbers are taken for it.
CommandArgs split_point(t_patcherview *x, t_ptr_int ac, t_atom *av) {
    CommandArgs c;
    // A negative count or a missing array becomes zero atoms, so the tests below never index into
    // nothing.
    if (ac < 0 || !av) ac = 0;
    if (ac >= 2 && (atom_gettype(av + ac - 2) == A_FLOAT || atom_gettype(av + ac - 2) == A_LONG) &&
        (atom_gettype(av + ac - 1) == A_FLOAT || atom_gettype(av + ac - 1) == A_LONG)) {
        c.count = static_cast<t_atom_long>(ac - 2);
        c.x = atom_getfloat(av + ac - 2);
        c.y = atom_getfloat(av + ac - 1);
    } else {
        c.count = static_cast<t_atom_long>(ac);
        // Without a component the point stays at the 0, 0 set by the struct's defaults.
        if (x->component) x->component->getVisibleCenterPoint(&c.x, &c.y);
    }
    // When the point was all there was, the array becomes null, so count and pointer agree for
    // callees that test either.
    c.atoms = c.count > 0 ? av : nullptr;
    return c;
}

t_rect visible_rect(t_object *view) {
    // Starts as zeros because the message fills it in through the pointer.
    t_rect r{0, 0, 0, 0};
    object_method(view, S("getvisiblecanvasrect"), &r);
    return r;
}

// A missing preference, or one with fewer than four atoms, gives an all-zero rectangle, which is
// handed to the palette's startup as it is.
t_rect stored_palette_rect() {
    t_rect r{0, 0, 0, 0};
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (preferences_getatoms("objectpalette_rect", &ac, &av) == 0 && av && ac >= 4)
        r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    // Freed outside the test above, so an array that was returned but is too short is released
    // too.
    if (av) sysmem_freeptr(av);
    return r;
}

// A palette view: a "patcherview" of the palette's patcher held by a
// "jpatcherholder" window made with (this view, the palette object).
t_object *new_palette_view(t_patcherview *x, t_object *patcher, t_object *palette) {
    // The atoms are positional: patcher, holder class, owning view, palette object. The patcher
    // and palette object are shared between views, while the view made here belongs to x, whose
    // callers keep it in x->palette or x->navigator and test it for null.
    t_atom av[4];
    atom_setobj(av, patcher);
    atom_setsym(av + 1, S("jpatcherholder"));
    atom_setobj(av + 2, &x->ob);
    atom_setobj(av + 3, palette);
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 4, av));
}

// A box dictionary from a format, inserted and freed.
void insert_dictionary(t_patcherview *x, t_dictionary *d) {
    // Null is accepted so that the result of a dictionary constructor can be passed straight in.
    // Otherwise the dictionary is consumed: the caller must not touch it afterwards.
    if (!d) return;
    patcherview_doinsert(&x->ob, d);
    object_free(d);
}

// ---- Messages and commands. ----

#define COMMAND(name) void *name(t_patcherview *x, t_symbol *s, t_ptr_int ac, t_atom *av, t_atom *rv)

// The insertion commands share this shape: split off the point, then call the public function,
// which can also be called directly with an explicit point.
COMMAND(c_insertobj) {
    (void)s, (void)rv;
    const CommandArgs a = split_point(x, ac, av);
    patcherview_insertobj(&x->ob, a.count, a.atoms, a.x, a.y);
    return nullptr;
}
COMMAND(c_inserttextobj) {
    (void)s, (void)rv;
    const CommandArgs a = split_point(x, ac, av);
    patcherview_inserttextobj(&x->ob, a.count, a.atoms, a.x, a.y);
    return nullptr;
}
// The atoms before the point are passed along but ignored by the callee; the point alone matters
// here. The same holds for the object palette command below.
COMMAND(c_insertrecent) {
    (void)s, (void)rv;
    const CommandArgs a = split_point(x, ac, av);
    patcherview_insertrecent(&x->ob, a.count, a.atoms, a.x, a.y);
    return nullptr;
}
COMMAND(c_insertobjectpalette) {
    (void)s, (void)rv;
    const CommandArgs a = split_point(x, ac, av);
    patcherview_insertobjectpalette(&x->ob, a.count, a.atoms, a.x, a.y);
    return nullptr;
}
// Needs no point, so the arguments are dropped without being split.
COMMAND(c_navigate) {
    (void)s, (void)rv, (void)ac, (void)av;
    patcherview_navigate(&x->ob);
    return nullptr;
}
COMMAND(c_sendmessage) {
    (void)s, (void)rv, (void)ac, (void)av;
    patcherview_sendmessage(&x->ob);
    return nullptr;
}
// The yes or no travels as 1 or 0 inside a pointer-sized return value, hence the double cast. No
// component counts as no.
void *on_with_boxes(t_patcherview *x, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->component && x->component->boxselectcount() > 0));
}
// A view without a component answers 0 here even if it is unlocked, since insertion needs the
// component to reach the controller.
void *on_unlocked(t_patcherview *x, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->component && !x->locked));
}
// The navigator serves a view shown in a window, locked or not.
void *on_shown(t_patcherview *x, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->component != nullptr));
}

// The message form passes its atoms on unsplit, as x, y and an optional flag for the recent
// objects. Sending "100 200 1" through split_point instead would wrongly yield the point (200, 1).
void *m_objectpalette(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    patcherview_objectpalette(&x->ob, ac, av);
    return nullptr;
}
void *m_newobjects(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    patcherview_newobjects(&x->ob, ac, av);
    return nullptr;
}
void *m_objectlist(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    patcherview_objectlist(&x->ob, ac, av);
    return nullptr;
}
// Starts editing with the given text, whereas "begineditbox" below passes null for the text.
void *m_insertboxtext(t_patcherview *x, t_object *box, const char *text) {
    if (x->component && box) x->component->beginEditBox(box, text);
    return nullptr;
}
void *m_begineditbox(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    // The patcher is needed as well as the component, because the first atom is resolved to a box
    // by looking it up in that patcher.
    if (!x->component || ac < 1 || !av || !x->patcher) return nullptr;
    if (t_object *box = jpatcher_boxfromatom(x->patcher, av)) x->component->beginEditBox(box, nullptr);
    return nullptr;
}
void *m_endeditbox(t_patcherview *x, t_symbol *, long, t_atom *) {
    if (x->component) x->component->endEditBox();
    return nullptr;
}
void *m_seteditboxhighlightedregion(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    // Both ends of the region are required; with fewer than two atoms the message does nothing.
    if (x->component && ac >= 2 && av)
        x->component->setEditBoxHighlightedRegion(static_cast<int>(atom_getlong(av)), static_cast<int>(atom_getlong(av + 1)));
    return nullptr;
}
void *m_seteditboxcaretposition(t_patcherview *x, t_symbol *, long ac, t_atom *av) {
    if (x->component && ac >= 1 && av) x->component->setEditBoxCaretPosition(static_cast<int>(atom_getlong(av)));
    return nullptr;
}

} // namespace

// ---- Placement. ----

t_rect place_object_palette(const t_rect &palette, double screenx, double screeny) {
    // Starts as a copy, so the size is already in place and the caller's rectangle is left
    // untouched while the copy is positioned.
    t_rect r = palette;
    rect_positionrect(&palette, screenx, screeny, &r, 5, 30);
    return r;
}

t_rect place_navigator(const t_rect &navigator, const t_rect &view) {
    t_rect r = navigator;
    // Here the view is the reference rectangle and the navigator the one being moved; -1, -1 is
    // passed in place of a screen point.
    rect_positionrect(&view, -1, -1, &r, 192, 0);
    return r;
}

// Each axis is treated alone. With a visible area of 0, 0, 400, 300 the point (450, -20) becomes
// (350, 0). A point at x 390 is still inside and stays there: the 50 margin applies only once the
// edge has been passed.
void clamp_recent_point(const t_rect &v, double *x, double *y) {
    if (*x < v.x) *x = v.x;
    else if (*x > v.x + v.width) *x = v.x + v.width - 50;
    if (*y < v.y) *y = v.y;
    else if (*y > v.y + v.height) *y = v.y + v.height - 50;
}

void view_add_insertion_methods(t_class *c) {
    // The macro is reused to spell a pointer type: COMMAND((*h)) expands to a pointer to a
    // function with the command signature, so a handler of another shape will not compile. The
    // third argument may be null for a command without a state function.
    const auto add = [c](const char *name, COMMAND((*h)), void *(*e)(t_patcherview *, t_symbol *)) {
        patcherview_addcommand(c, as_method(h), e ? as_method(e) : nullptr, name);
    };
    add("insertobj", c_insertobj, on_unlocked);
    add("inserttextobj", c_inserttextobj, on_unlocked);
    add("insertrecent", c_insertrecent, on_unlocked);
    add("insertobjectpalette", c_insertobjectpalette, on_unlocked);
    add("navigate", c_navigate, on_shown);
    add("sendmessage", c_sendmessage, on_with_boxes);
    class_addmethod(c, as_method(m_objectpalette), "objectpalette", A_GIMME, 0);
    class_addmethod(c, as_method(m_newobjects), "newobjects", A_GIMME, 0);
    class_addmethod(c, as_method(m_objectlist), "objectlist", A_GIMME, 0);
    // Registered as A_CANT because it takes a box pointer and a C string rather than atoms, so it
    // is reachable from C code and not from a typed message.
    class_addmethod(c, as_method(m_insertboxtext), "insertboxtext", A_CANT, 0);
    class_addmethod(c, as_method(m_begineditbox), "begineditbox", A_GIMME, 0);
    class_addmethod(c, as_method(m_endeditbox), "endeditbox", A_GIMME, 0);
    class_addmethod(c, as_method(m_seteditboxhighlightedregion), "seteditboxhighlightedregion", A_GIMME, 0);
    class_addmethod(c, as_method(m_seteditboxcaretposition), "seteditboxcaretposition", A_GIMME, 0);
    view_add_mouse_listener_methods(c);
}

} // namespace zam_editor

using namespace zam_editor;

extern "C" {

// Wraps the box dictionary under the key "box", the form the controller's new-objects call
// receives, and does not take ownership of it.
void patcherview_doinsert(t_object *view, t_object *boxdict) {
    t_patcherview *x = V(view);
    t_object *ctl = controller_of(x);
    if (!ctl || !boxdict) return;
    t_dictionary *wrapper = dictionary_new();
    if (!wrapper) return;
    // The box dictionary stays the caller's.
    dictionary_appendobject_flags(wrapper, S("box"), boxdict, DICTIONARY_ENTRY_REF);
    // These two calls prepare the controller for the insertion that follows, so they must come
    // before it.
    jpatchercontroller_setautoeditnextbox(ctl);
    jpatchercontroller_setpatcherview(ctl, view);
    t_atom a;
    atom_setobj(&a, wrapper);
    jpatchercontroller_newobjects(ctl, JPC_NEW_FRONT | JPC_NEW_SELECT | JPC_NEW_VISIBLE, 1, &a);
    // The acting view is set for this one call and cleared at once, so the controller does not
    // keep pointing at a view that may go away.
    jpatchercontroller_setpatcherview(ctl, nullptr);
    // Detaches the entry without freeing it, so that freeing the wrapper cannot touch the caller's
    // dictionary.
    dictionary_chuckentry(wrapper, S("box"));
    object_free(wrapper);
}

void patcherview_insertobjwithrect(t_object *view, t_symbol *classname, const t_rect *r) {
    t_patcherview *x = V(view);
    if (!x || !classname || !r) return;
    // Coordinates pass through text with two decimals, so 10.456 arrives as 10.46. The helper
    // frees the dictionary and copes with a null one.
    insert_dictionary(x, dictionary_sprintf("@patching_rect %.2f %.2f %.2f %.2f @zamclass %s @orderfront 1", r->x, r->y,
                                            r->width, r->height, classname->s_name));
}

void patcherview_insertobj(t_object *view, t_atom_long count, t_atom *atoms, double px, double py) {
    t_patcherview *x = V(view);
    if (!x || count <= 0 || !atoms) return;
    t_atom_long size = 0;
    char *text = nullptr;
    // The atoms are joined into one string, allocated by the call and released as soon as it has
    // been parsed.
    if (atom_gettext(count, atoms, &size, &text, 0) != 0 || !text) return;
    t_dictionary *d = dictionary_fromboxtext(text);
    sysmem_freeptr(text);
    if (!d) return;
    // A position given in the typed text itself wins; the point passed in is used only when the
    // text names none.
    if (!dictionary_hasentry(d, S("patching_position"))) {
        t_atom pos[2];
        atom_setfloat(pos, px);
        atom_setfloat(pos + 1, py);
        dictionary_appendatoms(d, S("patching_position"), 2, pos);
    }
    insert_dictionary(x, d);
}

void patcherview_inserttextobj(t_object *view, t_atom_long count, t_atom *atoms, double px, double py) {
    t_patcherview *x = V(view);
    t_object *ctl = controller_of(x);
    if (!ctl) return;
    // Only the first atom counts, and only if it is a symbol; it becomes the starting text of the
    // box editor rather than part of the box dictionary.
    t_symbol *typed = count > 0 && atoms && atom_gettype(atoms) == A_SYM ? atom_getsym(atoms) : S("");
    t_dictionary *d = dictionary_sprintf("@patching_position %.2f %.2f @zamclass newobj @orderfront 1", px, py);
    if (!d) return;
    // Must precede the insertion: it makes the patcher keep a record of the new boxes, which is
    // how the box just made is found below. The null test on the dictionary comes earlier, so no
    // return leaves this switched on.
    jpatchercontroller_setkeepnewobjects(ctl, 1);
    patcherview_doinsert(view, d);
    object_free(d);
    t_atom_long n = 0;
    t_atom *made = nullptr;
    if (jpatcher_getnewobjects(x->patcher, &n, &made) == 0 && made && n > 0) {
        auto *box = static_cast<t_object *>(atom_getobj(made));
        if (box && x->component) {
            // Editing starts first, since the completion list is then asked for on the component
            // of the box being edited.
            x->component->beginEditBox(box, typed->s_name);
            if (BoxComponent *bc = x->component->boxComponentFromBox(box)) bc->showAutocompletion();
        }
    }
    if (made) sysmem_freeptr(made);
    // Reached whether or not a box was found, so the record of new objects is always closed again
    // once it has been opened.
    jpatchercontroller_setkeepnewobjects(ctl, 0);
    jpatcher_endlognewobjects(x->patcher);
}

void patcherview_insertobjectpalette(t_object *view, t_atom_long, t_atom *, double px, double py) {
    t_atom a[2];
    atom_setfloat(a, px);
    atom_setfloat(a + 1, py);
    patcherview_objectpalette(view, 2, a);
}

void patcherview_insertrecent(t_object *view, t_atom_long, t_atom *, double px, double py) {
    if (!V(view)) return;
    clamp_recent_point(visible_rect(view), &px, &py);
    t_atom a[3];
    atom_setfloat(a, px);
    atom_setfloat(a + 1, py);
    // The third atom is the flag that makes the palette show its recent objects.
    atom_setlong(a + 2, 1);
    patcherview_objectpalette(view, 3, a);
}

void patcherview_objectpalette(t_object *view, t_atom_long count, t_atom *atoms) {
    t_patcherview *x = V(view);
    if (!x || !x->component) return;
    // Tested before anything is stored, so a repeated request while the palette is visible leaves
    // the earlier insertion point alone.
    if (x->palette && object_attr_getlong(x->palette, S("visible"))) return;
    // The point is remembered on the view because the choice comes later, as a separate call:
    // patcherview_newobjects or patcherview_prototype_binbuf uses it and then resets it.
    x->insertpointset = 1;
    double px = 0, py = 0;
    bool recent = false;
    if (count < 2 || !atoms) {
        x->component->getVisibleCenterPoint(&px, &py);
    } else {
        px = atom_getfloat(atoms);
        py = atom_getfloat(atoms + 1);
        recent = count > 2 && atom_getlong(atoms + 2) != 0;
    }
    x->insertpoint[0] = px;
    x->insertpoint[1] = py;
    // Two levels of laziness: the palette's patcher is made once for all views, then each view
    // gets its own palette view onto it, kept for later requests.
    if (!x->palette) {
        if (!s_objectpalettepatcher) {
            t_rect stored = stored_palette_rect();
            s_objectpalettepatcher = objectpalette_startup(&s_objectpalette, &stored);
        }
        if (s_objectpalettepatcher) x->palette = new_palette_view(x, s_objectpalettepatcher, s_objectpalette);
        if (!x->palette) return;
    }
    t_rect r{0, 0, 0, 0};
    patcherview_get_rect(x->palette, &r);
    t_atom_long sx = 0, sy = 0;
    // The remembered point is in canvas units, while the palette is placed in screen coordinates.
    object_method(view, S("canvastoscreen"), px, py, &sx, &sy);
    r = place_object_palette(r, static_cast<double>(sx), static_cast<double>(sy));
    patcherview_set_rect(x->palette, &r);
    object_method(x->palette, S("vis"));
    if (recent && s_objectpalette) object_method(s_objectpalette, S("showrecent"));
    t_atom target[3];
    atom_setlong(target, 1);
    atom_setfloat(target + 1, px);
    atom_setfloat(target + 2, py);
    // Looked up first, so a view without this method is simply not sent the message. The leading 1
    // is followed by the insertion point in canvas units.
    if (zgetfn(view, S("showtarget"))) object_method_typed(view, S("showtarget"), 3, target, nullptr);
}

void patcherview_newobjects(t_object *view, t_atom_long count, t_atom *atoms) {
    t_patcherview *x = V(view);
    t_object *ctl = controller_of(x);
    if (!ctl) return;
    double px = 0, py = 0;
    if (x->insertpointset) {
        px = x->insertpoint[0];
        py = x->insertpoint[1];
    } else {
        // Safe to use without a test, because the controller found above came from this component.
        x->component->getVisibleCenterPoint(&px, &py);
    }
    t_object *box = nullptr;
    // An object atom can hold any class, so the class name is checked before the contents are
    // read. Atoms of another form go to the controller unmoved, and only the first atom's box is
    // repositioned.
    auto *first = count > 0 && atoms && atom_gettype(atoms) == A_OBJ ? static_cast<t_dictionary *>(atom_getobj(atoms)) : nullptr;
    if (first && object_classname(first) == S("dictionary") &&
        dictionary_getdictionary(first, S("box"), &box) == 0 && box) {
        auto *d = reinterpret_cast<t_dictionary *>(box);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The patching rectangle is preferred, with the plain one used when it is absent.
        t_symbol *key = dictionary_hasentry(d, S("patching_rect")) ? S("patching_rect") : S("rect");
        if (dictionary_getatoms(d, key, &ac, &av) == 0 && av && ac > 1) {
            // Written into the returned array with no append and no free, which relies on it being
            // the dictionary's own storage. Only the corner changes: with the point (100, 200), a
            // rectangle 10 20 60 22 becomes 100 200 60 22.
            atom_setfloat(av, px);
            atom_setfloat(av + 1, py);
        }
        if (dictionary_hasentry(d, S("patching_position"))) {
            t_atom pos[2];
            atom_setfloat(pos, px);
            atom_setfloat(pos + 1, py);
            // The old entry is removed before the new one is appended, so the key is left with one
            // value.
            dictionary_deleteentry(d, S("patching_position"));
            dictionary_appendatoms(d, S("patching_position"), 2, pos);
        }
        dictionary_appendlong(d, S("orderfront"), 1);
    }
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_setautoeditnextbox(ctl);
    jpatchercontroller_newobjects(ctl, JPC_NEW_FRONT | JPC_NEW_SELECT, count, atoms);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    // The point serves one insertion; the next one without a palette request falls back to the
    // visible centre.
    x->insertpoint[0] = x->insertpoint[1] = 0;
    x->insertpointset = 0;
}

void patcherview_prototype_binbuf(t_object *view, void *binbuf, t_symbol *prototypename) {
    t_patcherview *x = V(view);
    t_object *ctl = controller_of(x);
    if (!ctl || !binbuf) return;
    jpatchercontroller_setpatcherview(ctl, view);
    jpatchercontroller_setprotoname(ctl, prototypename);
    jpatchercontroller_begintransaction_localized(ctl, S("insertobject"));
    // Name and position are handed over as controller state, and the matching flags in the paste
    // call tell it to apply them. Both must be set before the paste and are cleared after it, so
    // they cannot leak into a later paste.
    jpatchercontroller_setposition(ctl, x->insertpoint[0], x->insertpoint[1]);
    jpatchercontroller_pastefrombinbuf(ctl, binbuf, 0,
                                       JPC_NEW_FRONT | JPC_NEW_SELECT | JPC_NEW_PROTONAME | JPC_NEW_POSITION);
    jpatchercontroller_setpatcherview(ctl, nullptr);
    jpatchercontroller_setprotoname(ctl, nullptr);
    jpatchercontroller_endtransaction(ctl);
    x->insertpoint[0] = x->insertpoint[1] = 0;
    jpatchercontroller_setposition(ctl, 0, 0);
    x->insertpointset = 0;
}

void patcherview_navigate(t_object *view) {
    t_patcherview *x = V(view);
    if (!x) return;
    if (!x->navigator) {
        if (!s_navigatepatcher && navigatepalette_startup)
            s_navigatepatcher = navigatepalette_startup(&s_navigatepalette, view);
        if (s_navigatepatcher) x->navigator = new_palette_view(x, s_navigatepatcher, s_navigatepalette);
        if (!x->navigator) return;
    }
    // Runs on each request, not just the first, because the palette object is shared and may last
    // have been pointed at another view.
    if (navigatepalette_update && s_navigatepalette) navigatepalette_update(s_navigatepalette, x->navigator, view);
    t_rect mine{0, 0, 0, 0}, r{0, 0, 0, 0};
    patcherview_get_rect(view, &mine);
    patcherview_get_rect(x->navigator, &r);
    // Size comes from the navigator and position from this view; it is moved before being shown,
    // so it does not appear at its old place first.
    r = place_navigator(r, mine);
    patcherview_set_rect(x->navigator, &r);
    object_method(x->navigator, S("vis"));
}

void patcherview_objectlist(t_object *view, t_atom_long count, t_atom *atoms) {
    t_patcherview *x = V(view);
    if (!x || count < 1 || !atoms) return;
    if (t_object *box = x->patcher ? jpatcher_boxfromatom(x->patcher, atoms) : nullptr) jbox_objectlist_show(box, view);
}

void patcherview_updateprototypelist(t_symbol *classname) {
    // Until some view has opened the object palette there is nothing to refresh. Afterwards the
    // list is updated first, so the palette is told about data that is already current.
    if (!s_objectpalette) return;
    prototype_updatelist(classname);
    object_method(s_objectpalette, S("updateprototypes"), classname);
}

void patcherview_makepalette(void) {}

void patcherview_sendboxmsg(t_object *view, t_atom_long count, t_atom *boxes) {
    t_patcherview *x = V(view);
    if (!x || count <= 0 || !boxes) return;
    auto *first = static_cast<t_object *>(atom_getobj(boxes));
    // The first box anchors the dialog, so the whole request is dropped without it, although null
    // boxes later in the array are merely skipped.
    if (!first) return;
    const char *label = nullptr;
    localize_lookupstring(S("dialogs"), S("sendmessage"), &label);
    std::string title = label ? label : "";
    title += ' ';
    if (count == 1) {
        t_object *o = jbox_get_object(first);
        t_symbol *cls = o ? object_classname(o) : nullptr;
        if (cls) title += cls->s_name;
    } else {
        // One box is titled with its object's class name, several with their number: three boxes
        // end the title with "3 Objects".
        title += std::to_string(count) + " Objects";
    }
    char *text = nullptr;
    // A failure result or missing text sends nothing; text that came back along with a failure is
    // still freed.
    if (jdialog_boxeditorwindow(first, view, title.c_str(), "", 0, &text) != 0 || !text) {
        if (text) sysmem_freeptr(text);
        return;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The text is parsed once and the same atoms go to each box's object, not to the box itself.
    // Empty text yields no atoms and sends nothing.
    if (atom_setparse(&ac, &av, text) == 0 && av && ac > 0) {
        for (t_atom_long i = 0; i < count; i++) {
            auto *box = static_cast<t_object *>(atom_getobj(boxes + i));
            t_object *o = box ? jbox_get_object(box) : nullptr;
            if (o) aeval(ac, av, 0, nullptr, o);
        }
    }
    if (av) sysmem_freeptr(av);
    sysmem_freeptr(text);
}

void patcherview_sendmessage(t_object *view) {
    t_patcherview *x = V(view);
    if (!x) return;
    t_atom_long n = 0;
    t_atom *boxes = nullptr;
    if (object_attr_getvalueof(view, S("selectedboxes"), &n, &boxes) == 0 && boxes && n > 0)
        patcherview_sendboxmsg(view, n, boxes);
    // patcherview_sendboxmsg only borrows the array, so it is freed here, and also when the
    // selection was empty.
    if (boxes) sysmem_freeptr(boxes);
}

} // extern "C"
