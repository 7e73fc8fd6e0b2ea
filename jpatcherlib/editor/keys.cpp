// Keys of the patcher editor.  In an unlocked view the editor takes its own
// keys first: the arrows move the selected boxes one step (one undoable
// move per press), Delete and Backspace delete the selection, Tab empties
// it, Return (or any typing, by preference) begins text editing of the one
// selected box, and single keys run the application's key commands.  Every
// other press, and every release, is reported to the kernel's key dispatch
// (the key listeners and the "key" and "keyup" objects) by top-level
// editors.  Also the view's operations that put a box into text editing.
// Main thread only.
#include "jpatcherlib/editor/editor_internal.h"

#include "jpatcherlib/graphics/jinput_internal.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <vector>

namespace zam_editor {

namespace {

bool in_trace_loop() { return msg_debug_intraceloop() != 0; }

bool is_arrow(int code) {
    using K = juce::KeyPress;
    return code == K::upKey || code == K::downKey || code == K::leftKey || code == K::rightKey;
}

void report_down(const juce::KeyPress &k) {
    zam_unicodekeydown(zam_character_from_juce_keypress(k), k.getKeyCode(),
                       zam_modifiers_from_juce_modifier_keys(k.getModifiers(), 0),
                       zam_keycode_from_juce_keycode(k.getKeyCode()));
}
void report_up(const juce::KeyPress &k) {
    zam_unicodekeyup(zam_character_from_juce_keypress(k), k.getKeyCode(),
                     zam_modifiers_from_juce_modifier_keys(k.getModifiers(), 0),
                     zam_keycode_from_juce_keycode(k.getKeyCode()));
}

// The key command of the application for a character in patchers: the
// message and its arguments, or no message.
struct KeyCommand {
    t_symbol *message = nullptr;
    std::vector<t_atom> args;
};
KeyCommand lookup_command(juce::juce_wchar c) {
    KeyCommand out;
    t_object *zam = gensym("zam")->s_thing;
    if (!zam || c <= ' ' || c == 0x7f) return out;
    const juce::String one = juce::String::charToString(c);
    t_atom av[2];
    atom_setsym(av, gensym("patcher"));
    atom_setsym(av + 1, gensym(one.toRawUTF8()));
    t_atom rv;
    atom_setsym(&rv, gensym(""));
    if (object_method_typed(zam, gensym("lookupcommand"), 2, av, &rv) != 0 || atom_gettype(&rv) != A_OBJ) return out;
    // The record: argument count, a reserved atom, the message, the arguments.
    auto *record = static_cast<t_atomarray *>(atom_getobj(&rv));
    t_atom_long ac = 0;
    t_atom *atoms = nullptr;
    if (!record || atomarray_getatoms(record, &ac, &atoms) != 0 || ac < 3 || atom_gettype(atoms + 2) != A_SYM) return out;
    const t_atom_long n = std::min<t_atom_long>(std::max<t_atom_long>(atom_getlong(atoms), 0), ac - 3);
    out.message = atom_getsym(atoms + 2);
    out.args.assign(atoms + 3, atoms + 3 + n);
    return out;
}

} // namespace

std::vector<juce::KeyPress> &PatcherComponent::currentKeysDown() {
    static std::vector<juce::KeyPress> keys;
    return keys;
}

bool PatcherContentComponent::keyPressed(const juce::KeyPress &key) {
    return patcherComponent->keyPressedFromContentComponent(key);
}
bool PatcherContentComponent::keyStateChanged(bool) { return patcherComponent->keyStateChangedFromContentComponent(); }

bool PatcherComponent::keyPressed(const juce::KeyPress &, BoxComponent *) const {
    return getUnlockedInteraction() || getLocked();
}

bool PatcherComponent::keyPressedFromContentComponent(const juce::KeyPress &key) {
    const int code = key.getKeyCode();
    const juce::ModifierKeys mods = key.getModifiers();
    const bool escape = key == juce::KeyPress::escapeKey;
    // A cord being drawn takes every key; Escape abandons it.
    if (pendingCord) {
        if (escape) abandonPendingLine();
        return true;
    }
    auto &down = currentKeysDown();
    const bool repeat = std::any_of(down.begin(), down.end(), [&](const juce::KeyPress &k) {
        return k.getKeyCode() == code && juce::KeyPress::isKeyCurrentlyDown(code);
    });
    bool consumed = false;
    if (!getLocked() && !mouseIsDown) {
        // Menu shortcuts belong to the application.
        if (mods.isCommandDown()) return false;
        const int nboxes = boxSelection.getNumSelected(), ncords = lineSelection.getNumSelected();
        if (code == juce::KeyPress::tabKey) {
            boxSelection.deselectAll();
            lineSelection.deselectAll();
            content->grabKeyboardFocus();
            return true;
        }
        if (is_arrow(code) && nboxes > 0 && !movingBoxes) {
            double sx = 1.0, sy = 1.0;
            const bool gridsnap = patcherView && object_attr_getlong(patcherView, S("gridsnap"));
            // The grid's step when snapping and Shift disagree, else one unit.
            if (gridsnap != mods.isShiftDown() && (jpatcher_get_gridsize(patcher, &sx, &sy) != 0 || !(sx > 0) || !(sy > 0)))
                sx = sy = 1.0;
            double dx = 0, dy = 0;
            if (code == juce::KeyPress::upKey) dy = -sy;
            else if (code == juce::KeyPress::downKey) dy = sy;
            else if (code == juce::KeyPress::leftKey) dx = -sx;
            else dx = sx;
            // The move's axis lock follows Shift on a drag, not on a key.
            const juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
            juce::ModifierKeys::currentModifiers = saved.withoutFlags(juce::ModifierKeys::shiftModifier);
            beginMoveSelectedBoxes();
            moveBoxes(dx, dy);
            endMoveBoxes();
            juce::ModifierKeys::currentModifiers = saved;
            consumed = true;
        } else if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) &&
                   (nboxes > 0 || ncords > 0)) {
            if (!in_trace_loop()) deleteSelection();
            consumed = true;
        }
        if (!consumed && nboxes == 1 && !escape) {
            const bool presentation = getPresentation();
            const bool autoedit =
                preferences_getchar(presentation ? "autoboxedit_presentation" : "autoboxedit_patching") != 0;
            if ((autoedit || code == juce::KeyPress::returnKey) && ncords == 0 && !mods.isAltDown() &&
                !in_trace_loop()) {
                auto *bc = dynamic_cast<BoxComponent *>(boxSelection.getSelectedItem(0));
                if (bc && bc->beginEdit(&key)) {
                    boxSelection.deselectAll();
                    consumed = true;
                }
            }
        }
        if (!consumed && !repeat && patcherView) {
            juce::juce_wchar c = key.getTextCharacter();
            KeyCommand kc = lookup_command(c);
            if (!kc.message && juce::CharacterFunctions::isLetter(c)) {
                const juce::juce_wchar other = juce::CharacterFunctions::isUpperCase(c)
                                                   ? juce::CharacterFunctions::toLowerCase(c)
                                                   : juce::CharacterFunctions::toUpperCase(c);
                kc = lookup_command(other);
            }
            if (kc.message) {
                const juce::Point<int> m = localPointToGlobal(getMouseXYRelative());
                double x = 0, y = 0;
                screenToCanvas(m.x, m.y, &x, &y);
                if (object_attr_getlong(patcherView, S("gridsnap"))) jpatcher_snappointtogrid(patcher, &x, &y);
                std::vector<t_atom> av = kc.args;
                av.resize(av.size() + 2);
                atom_setfloat(&av[av.size() - 2], x);
                atom_setfloat(&av[av.size() - 1], y);
                t_atom rv;
                object_method_typed(patcherView, kc.message, static_cast<long>(av.size()), av.data(), &rv);
                consumed = true;
            }
        }
    }
    // The report: a repeat of a reported key is not reported again; a key
    // pressed again before its release was seen is released first.  Only a
    // top-level editor reports presses.
    if (!in_trace_loop()) {
        auto at = std::find_if(down.begin(), down.end(), [&](const juce::KeyPress &k) { return k.getKeyCode() == code; });
        if (at != down.end() && repeat) {
            // An auto-repeat.
        } else {
            if (at != down.end()) {
                const juce::KeyPress old = *at;
                down.erase(at);
                report_up(old);
            }
            if (!findParentComponentOfClass<PatcherComponent>()) {
                report_down(key);
                down.push_back(key);
            }
        }
    }
    if (!consumed && escape && patcherView && zgetfn(patcherView, S("finddoneclicked")))
        object_method(patcherView, S("finddoneclicked"));
    if (consumed)
        if (juce::ComponentPeer *peer = getPeer()) peer->performAnyPendingRepaintsNow();
    return consumed;
}

bool PatcherComponent::keyStateChangedFromContentComponent() {
    auto &down = currentKeysDown();
    for (size_t i = down.size(); i-- > 0;) {
        const juce::KeyPress k = down[i];
        if (juce::KeyPress::isKeyCurrentlyDown(k.getKeyCode()) || k.isCurrentlyDown()) continue;
        down.erase(down.begin() + static_cast<std::ptrdiff_t>(i));
        report_up(k);
    }
    return false;
}

// ---- Text editing for the view. ----

void PatcherComponent::setCurrentEditBox(BoxComponent *bc) {
    BoxComponent *before = currentEditBox.getComponent();
    if (before && before != bc) {
        before->invalidateFrame();
        before->repaint();
    }
    currentEditBox = bc;
    if (patcherView)
        if (t_object *attr = static_cast<t_object *>(object_attr_get(patcherView, S("editbox"))))
            object_notify(patcherView, S("attr_modified"), attr);
}

bool PatcherComponent::beginEditBox(t_object *box, const char *text) {
    if (in_trace_loop()) return false;
    BoxComponent *bc = box ? boxComponentFromBox(box) : nullptr;
    if (!bc || !bc->beginEdit(nullptr)) return false;
    return text ? bc->insertText(text) : true;
}

BoxComponent *PatcherComponent::endEditBox() {
    BoxComponent *bc = getCurrentEditBoxComponent();
    if (!bc) return nullptr;
    t_object *moniker = jpatcher_monikerforobject(patcher, bc->getBox());
    bc->endEdit();
    t_object *box = moniker ? jpatcher_objectformoniker(patcher, moniker) : nullptr;
    if (moniker) object_free(moniker);
    return box ? boxComponentFromBox(box) : nullptr;
}

void PatcherComponent::setEditBoxHighlightedRegion(int start, int end) {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) bc->setTextHighlightedRegion(start, end);
}

void PatcherComponent::setEditBoxCaretPosition(int position) {
    if (BoxComponent *bc = getCurrentEditBoxComponent()) bc->setTextCaretPosition(position);
}

} // namespace zam_editor
