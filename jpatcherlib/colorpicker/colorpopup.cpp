// The patcher editor's colour popup ("colorpopup"): the colour picker opened
// beside the first of the selected cords and boxes, every colour picked
// while it is open set on all of them through the patcher's controller in
// one transaction, so that the whole session undoes as one step.  Main
// thread.
#include "jpatcherlib/colorpicker/colourselector.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include "zam/zam.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchercontroller.h"

#include <vector>

namespace zam_editor {

namespace {

// Listens to the picker: the first change opens the transaction "colorchange",
// each change sets the colour of every target that is still shown in the
// editor.
class PatcherColourPopup : public juce::ChangeListener {
public:
    PatcherColourPopup(PatcherComponent *pc, std::vector<t_atom> &targets)
        : editor(pc), controller(pc->getPatcherController()), view(pc->getPatcherView()),
          objects(atomarray_new(static_cast<t_atom_long>(targets.size()), targets.data())) {}
    ~PatcherColourPopup() override {
        if (objects) object_free(objects);
    }
    PatcherColourPopup(const PatcherColourPopup &) = delete;
    PatcherColourPopup &operator=(const PatcherColourPopup &) = delete;

    void changeListenerCallback(juce::ChangeBroadcaster *source) override {
        auto *picker = dynamic_cast<JColourSelector *>(source);
        if (!picker) return;
        // The editor (and with it the patcher) went away while the picker
        // was open: the picker closes and nothing more is changed.
        if (!editor) {
            if (picker->isCurrentlyModal()) picker->exitModalState(0);
            return;
        }
        std::vector<t_atom> live = liveTargets();
        if (live.empty()) return;
        jpatchercontroller_setpatcherview(controller, view);
        if (first) {
            jpatchercontroller_begintransaction_localized(controller, gensym("colorchange"));
            opened = true;
            first = false;
        }
        const juce::Colour c = picker->getCurrentColour();
        t_atom value[4];
        atom_setfloat(value, c.getFloatRed());
        atom_setfloat(value + 1, c.getFloatGreen());
        atom_setfloat(value + 2, c.getFloatBlue());
        atom_setfloat(value + 3, c.getFloatAlpha());
        jpatchercontroller_setattr(controller, static_cast<t_atom_long>(live.size()), live.data(), gensym("color"), 4,
                                   value);
        jpatchercontroller_setpatcherview(controller, nullptr);
    }

    // Closes the transaction when one was opened.
    void finish() {
        if (opened && editor) {
            jpatchercontroller_setpatcherview(controller, view);
            jpatchercontroller_endtransaction(controller);
            jpatchercontroller_setpatcherview(controller, nullptr);
        }
        opened = false;
    }

private:
    // The targets that still have a component in the editor (a box or cord
    // freed meanwhile has none) and a "color" attribute.
    std::vector<t_atom> liveTargets() {
        std::vector<t_atom> live;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (!objects || atomarray_getatoms(objects, &ac, &av) != 0) return live;
        for (t_atom_long i = 0; i < ac; i++) {
            auto *o = static_cast<t_object *>(atom_getobj(av + i));
            if (!o || (!editor->boxComponentFromBox(o) && !editor->PatchlineComponentFromPatchline(o))) continue;
            if (object_attr_get(o, gensym("color"))) live.push_back(av[i]);
        }
        return live;
    }

    juce::Component::SafePointer<PatcherComponent> editor;
    t_object *controller;
    t_object *view;
    t_atomarray *objects;
    bool first = true;
    bool opened = false;
};

} // namespace

void PatcherComponent::menu_colorpopup() {
    // The selected cords, then the selected boxes.
    std::vector<t_atom> targets = selectedLineAtoms();
    for (t_atom &b : selectedBoxAtoms()) targets.push_back(b);
    if (targets.empty() || !patcherController) return;
    ColourSelectorWithSwatches picker(31, 4, 7);
    auto *first = static_cast<t_object *>(atom_getobj(&targets.front()));
    t_jrgba c{0, 0, 0, 1};
    if (!first || !object_attr_get(first, gensym("color")) || object_attr_getcolor(first, gensym("color"), &c) != 0)
        return;
    PatcherColourPopup popup(this, targets);
    picker.setCurrentColour(juce_color_from_jrgba(&c));
    picker.addChangeListener(&popup);
    juce::Component *anchor = PatchlineComponentFromPatchline(first);
    if (!anchor) anchor = boxComponentFromBox(first);
    picker.showAt(anchor);
    picker.removeChangeListener(&popup);
    popup.finish();
}

} // namespace zam_editor
