// The toolbar's place in the frame: see patchertoolbar.h.
#include "jpatcherlib/editor/frame/patchertoolbar.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam_jmenu.h"

namespace zam_editor {

namespace {

void *count_item(t_jtoolbaritem *, void *arg) {
    ++*static_cast<int *>(arg);
    return nullptr;
}

} // namespace

PatcherToolbarComponent::PatcherToolbarComponent(t_patcherview *v) : view(v) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    toolbarChanged();
}

void PatcherToolbarComponent::toolbarChanged() {
    numItems = 0;
    t_symbol *id = view ? view->toolbarid : nullptr;
    if (t_jtoolbar *bar = id && id->s_name[0] ? jtoolbar_lookup(id) : nullptr)
        jtoolbar_funall(bar, as_method(&count_item), &numItems);
    repaint();
}

void PatcherToolbarComponent::setActive(bool a) {
    if (a == active) return;
    active = a;
    updateToolbar();
}

void PatcherToolbarComponent::paint(juce::Graphics &g) {
    const juce::Colour base = active ? juce::Colour(202, 202, 202) : juce::Colour(232, 232, 232);
    const juce::Colour end = base.darker(active ? 0.3f : 0.1f);
    g.setGradientFill(juce::ColourGradient(base, 0.0f, 0.0f, end, 0.0f, static_cast<float>(getHeight() - 1), false));
    g.fillAll();
}

} // namespace zam_editor
