// The edit commands of the patcher editor: copy, cut, clear, paste (at
// the mouse or not), paste replace, paste from a file, paste picture,
// duplicate with a repeating offset, select all, undo and redo.
//
// Every command routes the same way: a box in text editing takes it
// first; in a locked view the box with the keyboard focus gets the box
// message ("bcopy" ...) with the view; otherwise the selection is edited
// through the patcher's controller, which makes one undo step of it.  The
// controller is told this view around each edit so that new boxes are
// selected and scrolled into view here.
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"

#include <vector>

namespace zam_editor {

namespace {

// Runs f with the controller's view set to v, and clears it after.
template <class F> void with_view(t_object *controller, t_object *v, F f) {
    jpatchercontroller_setpatcherview(controller, v);
    f();
    jpatchercontroller_setpatcherview(controller, nullptr);
}

} // namespace

std::vector<t_atom> PatcherComponent::selectedBoxAtoms() {
    std::vector<t_atom> atoms;
    for (int i = 0; i < boxSelection.getNumSelected(); i++)
        if (auto *bc = dynamic_cast<BoxComponent *>(boxSelection.getSelectedItem(i)))
            atoms.push_back(obj_atom(bc->getBox()));
    return atoms;
}

t_object *PatcherComponent::getKeyboardFocusBox() const {
    for (BoxComponent *bc : boxComponents)
        if (bc && bc->hasKeyboardFocus(true)) return bc->getBox();
    return nullptr;
}

// Locked view: the focused box hears the message when it has a method of
// that name.  True when the command was the box's (answered or not).
bool PatcherComponent::sendToFocusBox(t_symbol *message) {
    if (!getLocked()) return false;
    if (t_object *b = getKeyboardFocusBox())
        if (zgetfn(b, message)) object_method(b, message, patcherView);
    return true;
}

void PatcherComponent::menu_copy(bool compressed) {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_copy();
    if (sendToFocusBox(S("bcopy"))) return;
    std::vector<t_atom> atoms = selectedBoxAtoms();
    if (atoms.empty() || !patcherController) return;
    jpatchercontroller_copyboxes(patcherController, static_cast<t_atom_long>(atoms.size()), atoms.data(),
                                 compressed ? 1 : 0);
}

void PatcherComponent::menu_cut() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_cut();
    if (sendToFocusBox(S("bcut"))) return;
    std::vector<t_atom> atoms = selectedBoxAtoms();
    if (atoms.empty() || !patcherController) return;
    with_view(patcherController, patcherView, [&] {
        jpatchercontroller_cutboxes(patcherController, static_cast<t_atom_long>(atoms.size()), atoms.data());
    });
}

void PatcherComponent::menu_clear() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_clear();
    if (sendToFocusBox(S("bclear"))) return;
    deleteSelection();
}

void PatcherComponent::deleteSelection() {
    if (!patcherController) return;
    std::vector<t_atom> boxes = selectedBoxAtoms();
    const bool both = !boxes.empty() && lineSelection.getNumSelected() > 0;
    if (both) jpatchercontroller_begintransaction_localized(patcherController, S("delete"));
    with_view(patcherController, patcherView, [&] {
        if (!boxes.empty())
            jpatchercontroller_removeobjects(patcherController, static_cast<t_atom_long>(boxes.size()), boxes.data());
        // The cords of removed boxes went with them; what is still selected
        // is removed now.
        t_atom_long n = 0;
        t_atom *lines = nullptr;
        if (lineSelection.getNumSelected() > 0 && getSelectedLines(&n, &lines) == 0 && n > 0)
            jpatchercontroller_removelines(patcherController, n, lines);
        if (lines) sysmem_freeptr(lines);
    });
    if (both) jpatchercontroller_endtransaction(patcherController);
}

void PatcherComponent::menu_paste(bool atMouse) {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_paste();
    if (sendToFocusBox(S("bpaste"))) return;
    if (!patcherController) return;
    lineSelection.deselectAll();
    with_view(patcherController, patcherView, [&] {
        if (atMouse) {
            double x = 0, y = 0;
            worldToCanvas(lastMousePosition.x, lastMousePosition.y, &x, &y);
            jpatchercontroller_pasteat(patcherController, x, y);
        } else {
            jpatchercontroller_paste(patcherController);
        }
    });
}

void PatcherComponent::menu_pastepic() {
    if (getCurrentEditBoxComponent()) return;
    if (sendToFocusBox(S("bpastepic"))) return;
    if (!patcherController || !patcherView) return;
    t_object *clip = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    if (!clip) return;
    t_jsurface *image = nullptr;
    const auto err = reinterpret_cast<t_ptr_int>(object_method(clip, S("getimage"), &image));
    object_free(clip);
    if (err != 0 || !image) return;
    const double w = jgraphics_image_surface_get_width(image), h = jgraphics_image_surface_get_height(image);
    t_rect r{0, 0, w, h};
    t_rect visible{0, 0, 0, 0};
    object_method(patcherView, S("getvisiblecanvasrect"), &visible);
    r.x = visible.width > w ? visible.x + visible.width * 0.5 - w * 0.5 : visible.x;
    r.y = visible.height > h ? visible.y + visible.height * 0.5 - h * 0.5 : visible.y;
    // The picture box: its class's "surfacebuffer" takes the image.
    t_object *d = dictionary_new();
    t_object *bd = dictionary_new();
    t_atom rect[4];
    atom_setfloat(rect, r.x), atom_setfloat(rect + 1, r.y), atom_setfloat(rect + 2, r.width),
        atom_setfloat(rect + 3, r.height);
    dictionary_appendsym(bd, S("zamclass"), S("fpic"));
    dictionary_appendatoms(bd, S("patching_rect"), 4, rect);
    dictionary_appendlong(bd, S("embed"), 1);
    dictionary_appenddictionary(d, S("box"), bd);
    t_atom entry = obj_atom(d);
    jpatchercontroller_setkeepnewobjects(patcherController, 1);
    with_view(patcherController, patcherView,
              [&] { jpatchercontroller_newobjects(patcherController, 0, 1, &entry); });
    t_object *first = nullptr;
    t_atom_long n = 0;
    t_atom *made = nullptr;
    if (jpatcher_getnewobjects(patcher, &n, &made) == 0 && n > 0) first = static_cast<t_object *>(atom_getobj(made));
    if (made) sysmem_freeptr(made);
    t_object *o = first ? jbox_get_object(first) : nullptr;
    if (o && zgetfn(o, S("surfacebuffer"))) object_method(o, S("surfacebuffer"), image);
    else jgraphics_surface_destroy(image);
    jpatchercontroller_setkeepnewobjects(patcherController, 0);
    jpatcher_endlognewobjects(patcher);
    object_free(d);
}

void PatcherComponent::menu_pastereplace() {
    if (getCurrentEditBoxComponent() || getLocked() || !patcherController) return;
    std::vector<t_atom> atoms = selectedBoxAtoms();
    if (atoms.empty()) return;
    with_view(patcherController, patcherView, [&] {
        jpatchercontroller_pastereplaceboxes(patcherController, static_cast<t_atom_long>(atoms.size()), atoms.data());
    });
}

void PatcherComponent::menu_pastefrom(t_symbol *name) {
    if (!name || !patcherController) return;
    double x = 0, y = 0;
    worldToCanvas(lastMousePosition.x, lastMousePosition.y, &x, &y);
    with_view(patcherController, patcherView, [&] { jpatchercontroller_pastefileat(patcherController, name, x, y); });
}

void PatcherComponent::menu_dup() {
    if (getLocked() || !patcherController) return;
    // A box being edited ends its edit and joins the selection (the edit
    // may replace the box: the component is looked up afresh).
    if (BoxComponent *bc = getCurrentEditBoxComponent()) {
        juce::Component::SafePointer<BoxComponent> safe(bc);
        endCurrentEdit();
        if (safe) boxSelection.addToSelection(safe.getComponent());
    }
    std::vector<t_atom> atoms = selectedBoxAtoms();
    if (atoms.empty()) return;
    t_rect span{0, 0, 0, 0};
    jpatcher_boxspan(patcher, patcherView, static_cast<t_atom_long>(atoms.size()), atoms.data(), &span);
    // After a duplicate, the next one repeats the displacement the user
    // gave that copy; otherwise the controller's own offset applies.
    t_atom_long old = 0;
    const bool repeat = lastDuplicatedSpan.width != 0 || lastDuplicatedSpan.height != 0;
    if (repeat) {
        jpatcher_setoffset(patcher, span.x - lastDuplicatedSpan.x, span.y - lastDuplicatedSpan.y);
        old = jpatchercontroller_disableoffset(patcherController, 1);
    }
    lineSelection.deselectAll();
    with_view(patcherController, patcherView, [&] {
        jpatchercontroller_duplicateboxes(patcherController, static_cast<t_atom_long>(atoms.size()), atoms.data());
    });
    if (repeat) {
        jpatcher_setoffset(patcher, 0, 0);
        jpatchercontroller_disableoffset(patcherController, old);
    }
    lastDuplicatedSpan = span;
}

void PatcherComponent::menu_selectall() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_selectall();
    if (patcherView) object_notify(patcherView, S("startdrag"), nullptr);
    selectWithin(true, true, nullptr, false);
    if (patcherView) object_notify(patcherView, S("enddrag"), nullptr);
}

void PatcherComponent::menu_undo() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_undo();
    if (sendToFocusBox(S("bundo"))) return;
    if (!patcherController) return;
    if (pendingCord) abandonPendingLine();
    with_view(patcherController, patcherView, [&] { jpatchercontroller_undo(patcherController); });
    scrollSelectedObjectsIntoView(true);
}

void PatcherComponent::menu_redo() {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) return bc->menu_redo();
    if (sendToFocusBox(S("bredo"))) return;
    if (!patcherController) return;
    with_view(patcherController, patcherView, [&] { jpatchercontroller_redo(patcherController); });
    scrollSelectedObjectsIntoView(true);
}

// The span of the selected boxes comes into view when any of it lies
// outside the visible canvas (the viewport jumps; it has no animation).
void PatcherComponent::scrollSelectedObjectsIntoView(bool animate) {
    std::vector<t_atom> atoms = selectedBoxAtoms();
    if (atoms.empty()) return;
    t_rect span{0, 0, 0, 0};
    jpatcher_boxspan(patcher, patcherView, static_cast<t_atom_long>(atoms.size()), atoms.data(), &span);
    scrollViewportToShow(span, animate);
}

} // namespace zam_editor
