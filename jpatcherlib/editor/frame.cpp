// The window content of a patcher view: for now the patcher component
// alone, filling it.  The window holds it without owning it: the view
// deletes its component and its frame itself.
#include "jpatcherlib/editor/editor_internal.h"

namespace zam_editor {

PatcherFrameComponent::PatcherFrameComponent(t_patcherview *v) : view(v) {
    if (view->component) addAndMakeVisible(view->component);
    setSize(view->component ? std::max(50, view->component->getWidth()) : 400,
            view->component ? std::max(50, view->component->getHeight()) : 300);
}

PatcherFrameComponent::~PatcherFrameComponent() { removeAllChildren(); }

PatcherComponent *PatcherFrameComponent::getPatcherComponent() const { return view->component; }

void PatcherFrameComponent::resized() {
    if (view->component && view->component->getParentComponent() == this) view->component->setBounds(getLocalBounds());
}

} // namespace zam_editor
