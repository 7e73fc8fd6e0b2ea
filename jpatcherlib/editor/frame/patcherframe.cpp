// The patcher frame: see patcherframe.h.  The patcher component is the
// view's (a child here, not owned); the find bar, toolbar and message bar
// are the frame's own.
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_reveal.h"

#include <algorithm>

namespace zam_editor {

PatcherFrameComponent::PatcherFrameComponent(t_patcherview *v) : view(v) {
    setWantsKeyboardFocus(false);
    if (view->component) addAndMakeVisible(view->component);
    findBar = std::make_unique<FindComponent>(true);
    addChildComponent(findBar.get());
    toolbar = std::make_unique<PatcherToolbarComponent>(view);
    if (toolbar->getNumItems() == 0) {
        toolbar.reset();
        object_attr_setchar(&view->ob, S("toolbarvisible"), 0);
    } else {
        addChildComponent(toolbar.get());
        toolbar->setVisible(view->toolbarvisible != 0);
    }
    messageBar = std::make_unique<MessageBarComponent>();
    messageBar->addListener(this);
    addAndMakeVisible(messageBar.get());
    messageBar->addComponentListener(this);
    notifyLocked();
    setSize(view->component ? std::max(50, view->component->getWidth()) : 400,
            view->component ? std::max(50, view->component->getHeight()) : 300);
}

PatcherFrameComponent::~PatcherFrameComponent() {
    if (messageBar) {
        messageBar->removeComponentListener(this);
        messageBar->removeListener(this);
    }
    removeAllChildren();
}

PatcherComponent *PatcherFrameComponent::getPatcherComponent() const { return view->component; }

bool PatcherFrameComponent::isFullScreenWindow() const {
    t_object *w = view->window;
    return w && object_attr_get(w, S("fullscreen")) && object_attr_getchar(w, S("fullscreen")) != 0;
}

void PatcherFrameComponent::resized() {
    const int w = getWidth(), h = getHeight();
    const int findHeight = isFindVisible() ? kFindHeight : 0;
    const int barHeight = messageBar ? messageBar->getHeight() : 0;
    const int toolHeight = isToolbarVisible() && !isFullScreenWindow() ? toolbarHeight : 0;
    if (messageBar) messageBar->setBounds(messageBar->getX(), messageBar->getY(), w, barHeight);
    if (findBar) findBar->setBounds(0, barHeight, w, findHeight);
    PatcherComponent *pc = view->component;
    if (pc && pc->getParentComponent() == this)
        pc->setBounds(0, findHeight + barHeight, w, std::max(0, h - toolHeight - findHeight - barHeight));
    if (toolbar) toolbar->setBounds(0, h - toolHeight, w, toolHeight);
    if (resizeCorner) resizeCorner->setBounds(w - 16, h - 16, 16, 16);
}

// ---- The find bar. ----

void PatcherFrameComponent::setFindVisible(bool show, bool selectAll) {
    if (!findBar) return;
    PatcherComponent *pc = view->component;
    PatcherViewport *vp = pc ? pc->getViewport() : nullptr;
    juce::Component *viewed = vp ? vp->getViewedComponent() : nullptr;
    const bool before = findBar->isVisible();
    const juce::Point<int> at = vp ? vp->getViewPosition() : juce::Point<int>();
    findBar->setSelectAllVisible(selectAll);
    findBar->activateFind(show);
    resized();
    // Keep the content still on screen while the patcher moves by the bar's
    // height.  The canvas first takes in the visible area at the new place:
    // the viewport holds the view inside its content, and an unscrolled
    // canvas is no taller than the view.  Once there, the canvas fits what
    // is shown again, so that it shrinks when the bar goes.
    if (before != findBar->isVisible() && pc && viewed) {
        const int dy = show ? kFindHeight : -kFindHeight;
        t_pt to{0, 0}, end{0, 0};
        pc->componentPositionToCanvas(viewed, at.x, at.y + dy, &to.x, &to.y);
        pc->componentPositionToCanvas(viewed, at.x + vp->getViewWidth(), at.y + dy + vp->getViewHeight(), &end.x, &end.y);
        const t_rect target{to.x, to.y, end.x - to.x, end.y - to.y};
        pc->doUpdateBounds(&target);
        pc->scrollViewportTo(&to, false);
        pc->doUpdateBounds();
    }
}

bool PatcherFrameComponent::isFindVisible() const { return findBar && findBar->isVisible(); }

// ---- The toolbar. ----

void PatcherFrameComponent::setToolbarVisible(bool show) {
    if (!toolbar) return;
    toolbar->setVisible(show);
    resized();
}

bool PatcherFrameComponent::isToolbarVisible() const { return toolbar && toolbar->isVisible(); }

int PatcherFrameComponent::getCurrentToolbarHeight() const { return isToolbarVisible() ? toolbarHeight : 0; }

void PatcherFrameComponent::setToolbarHeight(int h) {
    toolbarHeight = h;
    repaint();
}

void PatcherFrameComponent::setActive(bool a) {
    if (a == active) return;
    active = a;
    if (toolbar) toolbar->setActive(a);
}

void PatcherFrameComponent::invalidateToolbar() {
    if (toolbar) toolbar->updateToolbar();
}

void PatcherFrameComponent::toolbarChanged() {
    if (toolbar) toolbar->toolbarChanged();
}

// The items show as icons alone in both lock states.
void PatcherFrameComponent::notifyLocked() {
    if (!toolbar) return;
    toolbar->setStyle(0);
    resized();
}

void PatcherFrameComponent::setResizableCornerComponentVisible(bool show) {
    if (resizeCorner) resizeCorner->setVisible(show);
}

bool PatcherFrameComponent::isResizableCornerComponentVisible() const {
    return resizeCorner && resizeCorner->isVisible();
}

// ---- The message bar. ----

void PatcherFrameComponent::updateObtrusiveErrors() {
    if (!view->patcher || !messageBar) return;
    t_object *object = nullptr;
    const char *text = nullptr;
    juce::String title, message;
    if (jpatcher_get_obtrusiveerror(view->patcher, 0, &object, &text, nullptr, nullptr) == 0) {
        if (object) title = juce::String::fromUTF8(object_classname(object)->s_name);
        if (text) message = juce::String::fromUTF8(text);
    }
    messageBar->setMessage(title, message);
}

void PatcherFrameComponent::componentMovedOrResized(juce::Component &c, bool, bool wasResized) {
    if (wasResized && &c == messageBar.get()) resized();
}

// The erring object is highlighted in this view when it is one of this
// patcher's, else shown where it is.
void PatcherFrameComponent::messageBarClicked(MessageBarComponent *) {
    if (!view->patcher) return;
    t_object *object = nullptr;
    if (jpatcher_get_obtrusiveerror(view->patcher, 0, &object, nullptr, nullptr, nullptr) != 0 || !object) return;
    t_object *patcher = nullptr;
    if (object_obex_lookup(object, S("#P"), &patcher) != 0 || !patcher) return;
    if (patcher == view->patcher) {
        t_atom a;
        atom_setobj(&a, object);
        object_method(&view->ob, S("tinge"), reinterpret_cast<void *>(1), &a, reinterpret_cast<void *>(1),
                      reinterpret_cast<void *>(1), nullptr);
    } else {
        object_show(1, &object);
    }
}

void PatcherFrameComponent::messageBarClearButtonClicked(MessageBarComponent *) {
    if (view->patcher) jpatcher_clear_obtrusiveerror(view->patcher, 0);
}

} // namespace zam_editor
