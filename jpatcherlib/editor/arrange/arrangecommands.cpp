// The editor's arrange and object commands: aligning, fitting widths,
// stacking order, presentation and background membership, hiding on
// lock, ignoring clicks, defaults, prototypes, colour and font of the
// selection, watchpoints and routing of the selected cords, the font
// panel, and the switches of the view's layers.
//
// Almost every command collects the selected boxes (or cords) as object
// atoms and hands them to one operation of the patcher's controller, which
// runs the change as one undoable transaction; the controller is told this
// view around it.  Commands addressed to cords find each cord again by its
// moniker first, so that a cord freed meanwhile is skipped.  Main thread.
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_fontpanel.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"

#include <algorithm>
#include <vector>


namespace zam_editor {

namespace {

t_atom_long N(const std::vector<t_atom> &v) { return static_cast<t_atom_long>(v.size()); }
t_atom *A(std::vector<t_atom> &v) { return v.data(); }

void *W(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// Runs f with the controller's view set to v, and clears it after.
template <class F> void with_view(t_object *controller, t_object *v, F f) {
    jpatchercontroller_setpatcherview(controller, v);
    f();
    jpatchercontroller_setpatcherview(controller, nullptr);
}

using BoxOperation = t_zam_err (*)(t_object *, t_atom_long, t_atom *);

} // namespace

std::vector<t_atom> PatcherComponent::selectedLineAtoms() {
    std::vector<t_atom> atoms;
    for (int i = 0; i < lineSelection.getNumSelected(); i++)
        if (SelectableComponent *c = lineSelection.getSelectedItem(i))
            if (t_object *l = c->getObject()) atoms.push_back(obj_atom(l));
    return atoms;
}

namespace {

// The selected boxes handed to one controller operation.
void on_boxes(PatcherComponent *pc, t_object *ctl, std::vector<t_atom> atoms, BoxOperation op) {
    if (atoms.empty() || !ctl) return;
    with_view(ctl, pc->getPatcherView(), [&] { op(ctl, N(atoms), A(atoms)); });
}

} // namespace

// ---- Boxes through the controller. ----

void PatcherComponent::menu_lineup() {
    if (!patcherController) return;
    std::vector<t_atom> boxes = selectedBoxAtoms();
    if (!boxes.empty()) {
        with_view(patcherController, patcherView, [&] {
            jpatchercontroller_alignboxes(patcherController, rect_attr(getPresentation()), nullptr, N(boxes), A(boxes));
        });
        return;
    }
    if (getPresentation()) return;
    std::vector<t_atom> cords = selectedLineAtoms();
    if (cords.empty()) return;
    with_view(patcherController, patcherView,
              [&] { jpatchercontroller_alignlines(patcherController, nullptr, N(cords), A(cords)); });
}

void PatcherComponent::menu_lineupconnections() {
    std::vector<t_atom> boxes = selectedBoxAtoms();
    if (boxes.empty() || !patcherController) return;
    with_view(patcherController, patcherView,
              [&] { jpatchercontroller_alignconnections(patcherController, nullptr, N(boxes), A(boxes)); });
}

void PatcherComponent::menu_fixwidth() {
    if (!patcherController) return;
    std::vector<t_atom> boxes;
    if (t_object *edited = getCurrentEditBox()) boxes.push_back(obj_atom(edited));
    else boxes = selectedBoxAtoms();
    if (boxes.empty()) return;
    with_view(patcherController, patcherView,
              [&] { jpatchercontroller_fixwidth(patcherController, patcherView, N(boxes), A(boxes)); });
}

void PatcherComponent::menu_setdefaults() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_setdefaults);
}
void PatcherComponent::menu_addtopresentation() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_addtopresentation);
}
void PatcherComponent::menu_removefrompresentation() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_removefrompresentation);
}
void PatcherComponent::menu_includebg() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_includebg);
}
void PatcherComponent::menu_excludebg() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_excludebg);
}
void PatcherComponent::menu_ignoreclick() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_ignoreclick);
}
void PatcherComponent::menu_respondtoclick() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_respondtoclick);
}
void PatcherComponent::menu_bringtofront() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_bringtofront);
}
void PatcherComponent::menu_sendtoback() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_sendtoback);
}
void PatcherComponent::menu_bringforward() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_bringforward);
}
void PatcherComponent::menu_sendbackward() {
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_sendbackward);
}

// Hidden on lock: the boxes, then the cords, each its own transaction.
void PatcherComponent::menu_hide() {
    std::vector<t_atom> cords = selectedLineAtoms();
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_hideobjects);
    on_boxes(this, patcherController, cords, jpatchercontroller_hideobjects);
}
void PatcherComponent::menu_show() {
    std::vector<t_atom> cords = selectedLineAtoms();
    on_boxes(this, patcherController, selectedBoxAtoms(), jpatchercontroller_showobjects);
    on_boxes(this, patcherController, cords, jpatchercontroller_showobjects);
}

// Each box is replaced by the named prototype of its class, all in one
// transaction.  The view answers "applyboxprototype".
void PatcherComponent::menu_prototype(t_symbol *name) {
    std::vector<t_atom> boxes = selectedBoxAtoms();
    if (boxes.empty() || !name || !patcherController || !patcherView) return;
    with_view(patcherController, patcherView, [&] {
        jpatchercontroller_begintransaction_localized(patcherController, S("prototype"));
        for (t_atom &a : boxes) object_method(patcherView, S("applyboxprototype"), atom_getobj(&a), name);
        jpatchercontroller_endtransaction(patcherController);
    });
}

// ---- Cords. ----

void PatcherComponent::menu_route() {
    std::vector<t_atom> cords = selectedLineAtoms();
    if (cords.empty() || !patcherController) return;
    with_view(patcherController, patcherView,
              [&] { jpatchercontroller_route(patcherController, nullptr, N(cords), A(cords)); });
}

namespace {

// Each selected cord, found again by its moniker (a cord freed by an
// earlier message is skipped), hears the message with two longs.
void send_to_selected_lines(t_object *patcher, const std::vector<t_atom> &cords, t_symbol *message, t_atom_long a,
                            t_atom_long b) {
    if (!patcher) return;
    std::vector<t_object *> monikers;
    for (const t_atom &c : cords)
        if (atom_gettype(&c) == A_OBJ)
            if (t_object *m = jpatcher_monikerforobject(patcher, static_cast<t_object *>(atom_getobj(&c))))
                monikers.push_back(m);
    for (t_object *m : monikers) {
        if (t_object *line = jpatcher_objectformoniker(patcher, m))
            if (zgetfn(line, message)) object_method(line, message, W(a), W(b));
        object_free(m);
    }
}

} // namespace

void PatcherComponent::menu_addwiretap(t_atom_long flags) {
    send_to_selected_lines(patcher, selectedLineAtoms(), S("addwiretap"), 0, flags);
}
void PatcherComponent::menu_removewiretap() {
    send_to_selected_lines(patcher, selectedLineAtoms(), S("removewiretap"), 0, 0);
}
void PatcherComponent::menu_disablewiretap() {
    send_to_selected_lines(patcher, selectedLineAtoms(), S("disablewiretap"), 0, 0);
}

// ---- The view, the boxes and the font panel. ----

void PatcherComponent::menu_dialog(bool name) {
    std::vector<t_atom> boxes = selectedBoxAtoms();
    if (boxes.empty() || !patcherView) return;
    t_atom rv;
    object_method_typed(patcherView, S(name ? "nameinspector" : "inspector"), static_cast<long>(boxes.size()),
                        boxes.data(), &rv);
}

void PatcherComponent::menu_saveprototype() {
    std::vector<t_object *> boxes = selectedBoxes();
    if (boxes.size() != 1 || !patcherView) return;
    object_method(patcherView, S("saveboxprototype"), boxes.front());
}

void PatcherComponent::menu_listprototypes(t_object *menu, t_object *command) {
    std::vector<t_object *> boxes = selectedBoxes();
    if (boxes.empty() || !patcherView) return;
    object_method(patcherView, S("listboxprototype"), boxes.front(), menu, command);
}

void PatcherComponent::menu_listboxcontextitems(t_object *menu, t_object *command) {
    std::vector<t_object *> boxes = selectedBoxes();
    if (boxes.empty() || !patcherView) return;
    object_method(patcherView, S("boxcontextitems"), boxes.front(), menu, command);
}

// The one selected box's own context items ("contextmenu": a count and at
// most 256 symbols) become items of the command in the menu.
void PatcherComponent::listboxcontext(t_object *menu, t_object *command) {
    std::vector<t_object *> boxes = selectedBoxes();
    if (boxes.size() != 1 || !menu || !command) return;
    t_object *moniker = jpatcher_monikerforobject(patcher, boxes.front());
    t_object *box = moniker ? jpatcher_objectformoniker(patcher, moniker) : nullptr;
    if (moniker) object_free(moniker);
    if (!box || !zgetfn(box, S("contextmenu"))) return;
    t_atom_long count = 0;
    t_symbol *names[256] = {};
    object_method(box, S("contextmenu"), &count, names);
    count = std::max<t_atom_long>(0, std::min<t_atom_long>(count, 256));
    for (t_atom_long i = 0; i < count; i++)
        if (names[i])
            jmenu_addenum(reinterpret_cast<t_jmenu *>(menu), reinterpret_cast<t_jcommand *>(command), names[i]->s_name);
}

// "bfont" takes the size first, then the font number.
void PatcherComponent::menu_font(t_atom_long font, t_atom_long size) {
    for (t_object *box : selectedBoxes())
        if (zgetfn(box, S("bfont"))) object_method(box, S("bfont"), W(size), W(font));
}

namespace {

// The class default of an object's "color" as four atoms, or opaque black
// when its class has none.
std::vector<t_atom> default_colour(t_object *o) {
    std::vector<t_atom> c(4);
    t_dictionary *proto = dictionary_prototypefromclass(object_class(o));
    t_atom_long n = 0;
    t_atom *v = nullptr;
    if (proto && dictionary_getatoms(proto, S("color"), &n, &v) == 0 && n >= 4 && v) {
        std::copy(v, v + 4, c.begin());
        return c;
    }
    for (int i = 0; i < 4; i++) atom_setfloat(&c[static_cast<size_t>(i)], i == 3 ? 1.0 : 0.0);
    return c;
}

std::vector<t_atom> colour_atoms(const t_jrgba &c) {
    std::vector<t_atom> a(4);
    atom_setfloat(&a[0], c.red);
    atom_setfloat(&a[1], c.green);
    atom_setfloat(&a[2], c.blue);
    atom_setfloat(&a[3], c.alpha);
    return a;
}

} // namespace

// The colour goes through the controller, so that the whole change is one
// undo step.
void PatcherComponent::menu_wcolor(t_atom_long item) {
    // The selected cords, then boxes, that have a colour.
    std::vector<t_atom> objects, selected = selectedLineAtoms();
    for (t_atom &b : selectedBoxAtoms()) selected.push_back(b);
    for (t_atom &a : selected)
        if (object_attr_get(static_cast<t_object *>(atom_getobj(&a)), S("color"))) objects.push_back(a);
    if (objects.empty() || !patcherController) return;
    const t_atom_long index = item - 2;
    with_view(patcherController, patcherView, [&] {
        jpatchercontroller_begintransaction_localized(patcherController, S("colorchange"));
        if (index > 0) {
            t_jrgba c{0, 0, 0, 1};
            set_jrgba_from_boxcolor_index(index, &c);
            std::vector<t_atom> value = colour_atoms(c);
            jpatchercontroller_setattr(patcherController, N(objects), A(objects), S("color"), N(value), A(value));
        } else {
            for (t_atom &o : objects) {
                std::vector<t_atom> value = default_colour(static_cast<t_object *>(atom_getobj(&o)));
                jpatchercontroller_setattr(patcherController, 1, &o, S("color"), N(value), A(value));
            }
        }
        jpatchercontroller_endtransaction(patcherController);
    });
}

// The panel edits the selected boxes, else the box in text editing, else
// the patcher.
void PatcherComponent::menu_showfontpanel() {
    t_object *panel = fontpanel_getinstance();
    if (!panel) return;
    std::vector<t_atom> targets = selectedBoxAtoms();
    if (targets.empty()) targets.push_back(obj_atom(getCurrentEditBox() ? getCurrentEditBox() : patcher));
    object_method(panel, S("set"), W(N(targets)), A(targets), patcherView);
    object_method(panel, S("show"));
}

void PatcherComponent::menu_hidefontpanel() {
    if (t_object *panel = fontpanel_getinstance()) object_method(panel, S("hide"));
}

// ---- Layers and switches. ----

void PatcherComponent::menu_lockbg() {
    if (patcher) jpatcher_set_bglocked(patcher, jpatcher_get_bglocked(patcher) ? 0 : 1);
}

void PatcherComponent::menu_showfg() {
    setForegroundVisible(!getForegroundVisible());
    updateBounds(true);
}

void PatcherComponent::menu_showbg() {
    setBackgroundVisible(!getBackgroundVisible());
    updateBounds(true);
}

void PatcherComponent::menu_showobjectconnections() {
    if (!connectionsVisible) setConnectionsVisible(true);
}
void PatcherComponent::menu_hideobjectconnections() {
    if (connectionsVisible) setConnectionsVisible(false);
}

namespace {

bool any_selected_answers(PatcherComponent *pc, t_object *patcher, const char *question) {
    const t_atom_long selected = pc->boxselectcount();
    if (!patcher || jpatcher_getcount(patcher) == selected) return false;
    for (t_object *box : pc->selectedBoxes())
        if (zgetfn(box, S(question)) && object_method(box, S(question))) return true;
    return false;
}

} // namespace

bool PatcherComponent::canAnySelectedMoveForward() { return any_selected_answers(this, patcher, "canmoveforward"); }
bool PatcherComponent::canAnySelectedMoveBackward() { return any_selected_answers(this, patcher, "canmovebackward"); }

} // namespace zam_editor
