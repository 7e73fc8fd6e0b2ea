// The selection of a patcher editor: two ordered sets (boxes, patch
// cords) of selectable components, what a change tells the component, the
// view and the editor, the sizing handles of a selected box in
// presentation mode, reading and setting a selection as atoms, and the
// trimming a lock or presentation change makes.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/sizing/sizing.h"

#include "zam/zam_jpatcher_arrange.h"

#include <algorithm>
#include <cstring>

namespace zam_editor {

namespace {

// The sizing modes of the eight handles in the order they are made, and
// when each is active.
struct HandleRule {
    int mode;
    int rule; // 0: neither growy nor nogrow; 1: growboth; 2: growy or growboth
};
constexpr HandleRule kHandles[8] = {{3, 0}, {7, 0}, {1, 1}, {5, 1}, {0, 2}, {2, 2}, {4, 2}, {6, 2}};

bool handle_active(t_object *box, int rule) {
    const bool growy = jbox_get_growy(box), growboth = jbox_get_growboth(box), nogrow = jbox_get_nogrow(box);
    switch (rule) {
    case 0: return !growy && !nogrow;
    case 1: return growboth;
    default: return growy || growboth;
    }
}

t_object *view_attr(t_object *view, t_symbol *name) { return view ? object_attr_get(view, name) : nullptr; }

} // namespace

SelectableComponent *SelectedComponentSet::getSelectedItem(int i) {
    if (i < 0 || i >= getNumSelected()) return nullptr;
    if (static_cast<size_t>(i) >= firstHole) compact();
    return items[static_cast<size_t>(i)];
}

void SelectedComponentSet::compact() {
    size_t j = 0;
    for (SelectableComponent *c : items) {
        if (!c) continue;
        items[j] = c;
        index[c] = j;
        j++;
    }
    items.resize(j);
    firstHole = j;
}

void SelectedComponentSet::addToSelection(SelectableComponent *c) {
    if (!c || isSelected(c)) return;
    const bool noHole = firstHole == items.size();
    index.emplace(c, items.size());
    items.push_back(c);
    if (noHole) firstHole = items.size();
    itemSelected(c);
}

void SelectedComponentSet::deselect(SelectableComponent *c) {
    auto it = index.find(c);
    if (it == index.end()) return;
    const size_t pos = it->second;
    index.erase(it);
    items[pos] = nullptr;
    // The last slot is never a hole.
    while (!items.empty() && !items.back()) items.pop_back();
    firstHole = std::min(firstHole, std::min(pos, items.size()));
    itemDeselected(c);
}

void SelectedComponentSet::deselectAll() {
    Batch batch(*this);
    while (!index.empty()) {
        SelectableComponent *c = items.back();
        index.erase(c);
        items.pop_back();
        while (!items.empty() && !items.back()) items.pop_back();
        firstHole = std::min(firstHole, items.size());
        itemDeselected(c);
    }
}

void SelectedComponentSet::selectOnly(SelectableComponent *c) {
    Batch batch(*this);
    if (!isSelected(c)) {
        deselectAll();
        addToSelection(c);
        return;
    }
    for (int i = getNumSelected(); --i >= 0;) {
        SelectableComponent *other = getSelectedItem(i);
        if (other != c) deselect(other);
        i = std::min(i, getNumSelected());
    }
}

void SelectedComponentSet::bringChangedCordsToFront() {
    if (frontStamps.empty()) {
        frontClock = 0;
        return;
    }
    juce::Component *layer = patcherComponent ? patcherComponent->getCordsLayer() : nullptr;
    if (!layer) {
        frontStamps.clear();
        frontClock = 0;
        return;
    }
    // The final order: the unchanged children as they stand, then the
    // changed ones by the stamp of their last change. Only the layer's
    // present children are looked up, so a stamp left by a component
    // deleted meanwhile is never followed.
    const int n = layer->getNumChildComponents();
    frontOrder.clear();
    frontSlots.assign(frontClock, nullptr);
    size_t changed = 0;
    for (int i = 0; i < n; i++) {
        juce::Component *child = layer->getChildComponent(i);
        auto it = frontStamps.find(child);
        if (it == frontStamps.end()) {
            frontOrder.push_back(child);
        } else {
            frontSlots[it->second] = child;
            changed++;
        }
    }
    frontStamps.clear();
    frontClock = 0;
    for (juce::Component *child : frontSlots)
        if (child) frontOrder.push_back(child);
    int first = 0;
    while (first < n && layer->getChildComponent(first) == frontOrder[static_cast<size_t>(first)]) first++;
    if (first == n) return;
    // A few moves are cheaper one by one; many are done by taking the
    // children from the first misplaced one to the end out of the layer
    // (from the last: no search) and adding them back in the final order.
    constexpr size_t kOneByOne = 8;
    if (changed <= kOneByOne) {
        for (juce::Component *child : frontSlots)
            if (child) child->toFront(false);
        return;
    }
    for (int i = n; --i >= first;) layer->removeChildComponent(i);
    for (size_t i = static_cast<size_t>(first); i < frontOrder.size(); i++) layer->addChildComponent(frontOrder[i]);
}

void SelectedComponentSet::itemSelected(SelectableComponent *c) {
    if (!c) return;
    if (!c->canSelect()) {
        deselect(c);
        return;
    }
    c->getProperties().set("selected", true);
    c->selectionStatusChanged(true);
    c->repaint();
    notifySelectionChanged(c);
}

void SelectedComponentSet::itemDeselected(SelectableComponent *c) {
    if (!c) return;
    c->getProperties().set("selected", false);
    c->selectionStatusChanged(false);
    c->repaint();
    notifySelectionChanged(c);
}

void SelectedComponentSet::notifySelectionChanged(SelectableComponent *c) {
    if (!patcherComponent) return;
    t_symbol *type = c->getType();
    t_object *view = patcherComponent->getPatcherView();
    t_symbol *attr = type == S("box") ? S("selectedboxes") : S("selectedlines");
    if (type != S("box")) {
        if (batchDepth > 0 && c->getParentComponent() == patcherComponent->getCordsLayer())
            frontStamps[c] = frontClock++;
        else
            c->toFront(false);
    }
    if (t_object *a = view_attr(view, attr)) object_notify(view, S("attr_modified"), a);
    updateComponent(c);
    patcherComponent->notifySelectionChanged(type);
}

void SelectedComponentSet::updateComponent(SelectableComponent *c) {
    if (!patcherComponent || c->getType() != S("box")) return;
    PatcherLayerComponent *tools = patcherComponent->getToolsLayer();
    // Any handles it has go first, so that a box never carries two sets.
    for (int i = tools->getNumChildComponents(); --i >= 0;) {
        auto *h = dynamic_cast<BoxSizingComponent *>(tools->getChildComponent(i));
        if (h && h->getBoxComponent() == c) delete h;
    }
    if (!(c->isSelected() && patcherComponent->getPresentation())) return;
    auto *bc = dynamic_cast<BoxComponent *>(c);
    if (!bc) return;
    t_object *box = c->getObject();
    for (const HandleRule &r : kHandles) {
        auto *h = new BoxSizingComponent(bc, r.mode, handle_active(box, r.rule));
        tools->addAndMakeVisible(h);
        h->updateComponentBounds();
    }
}

void SelectedComponentSet::updateSelectionForView() {
    if (!patcherComponent) return;
    Batch batch(*this);
    if (patcherComponent->getLocked()) {
        deselectAll();
    } else if (patcherComponent->getPresentation()) {
        for (int i = getNumSelected(); --i >= 0;) {
            SelectableComponent *c = getSelectedItem(i);
            if (c->getType() != S("box") || !jbox_get_presentation(c->getObject())) deselect(c);
        }
    }
    for (int i = getNumSelected(); --i >= 0;) updateComponent(getSelectedItem(i));
}

t_zam_err SelectedComponentSet::getSelectedObjects(t_atom_long *count, t_atom **atoms, t_atom_long before,
                                                   t_atom_long after) {
    if (!count || !atoms || before < 0 || after < 0) return -1;
    const t_atom_long total = before + getNumSelected() + after;
    if (*count == 0) {
        *atoms = total > 0 ? static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(t_atom)) * total))
                           : nullptr;
        if (total > 0 && !*atoms) return -1;
        *count = total;
    } else if (*count < total || !*atoms) {
        return -1;
    }
    t_atom *a = *atoms;
    // The empty atoms: type 0, value 0.
    for (t_atom_long i = 0; i < before; i++) std::memset(a++, 0, sizeof(t_atom));
    for (int i = 0; i < getNumSelected(); i++) atom_setobj(a++, getSelectedItem(i)->getObject());
    for (t_atom_long i = 0; i < after; i++) std::memset(a++, 0, sizeof(t_atom));
    return 0;
}

t_zam_err SelectedComponentSet::setSelectedObjects(t_atom_long count, t_atom *atoms) {
    if (!patcherComponent) return 0;
    Batch batch(*this);
    deselectAll();
    t_object *p = patcherComponent->getPatcher();
    const bool pres = patcherComponent->getPresentation();
    for (t_atom_long i = 0; atoms && i < count; i++) {
        t_atom *a = atoms + i;
        SelectableComponent *c = nullptr;
        if (kind == S("box")) {
            t_object *box = atom_gettype(a) == A_SYM || atom_gettype(a) == A_OBJ ? jpatcher_boxfromatom(p, a) : nullptr;
            BoxComponent *bc = box ? patcherComponent->boxComponentFromBox(box) : nullptr;
            if (bc && pres && !jbox_get_presentation(box)) bc = nullptr;
            c = bc;
        } else if (atom_gettype(a) == A_OBJ) {
            c = patcherComponent->PatchlineComponentFromPatchline(static_cast<t_object *>(atom_getobj(a)));
        }
        if (c) addToSelection(c);
    }
    return 0;
}

void PatcherComponent::notifySelectionChanged(t_symbol *type) {
    selectionNotifications++;
    if (mouseIsDown) selectionChangedDuringPress = true;
    deleteBoxScalingComponent();
    if (type == S("patchline")) updatePatchlineHandleComponents();
}

juce::Colour PatcherComponent::getBoxSelectionColour() { return box_selection_colour(); }

} // namespace zam_editor
