// The content of a patcher window: from top to bottom the message bar, the
// find bar, the patcher component and the toolbar, laid out again whenever
// the frame's size or one of them changes.  The window holds the frame
// without owning it; the view deletes its component and its frame itself.
// Main thread only.
#pragma once

#include "jpatcherlib/editor/frame/findcomponent.h"
#include "jpatcherlib/editor/frame/messagebar.h"
#include "jpatcherlib/editor/frame/patchertoolbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zam_editor {

struct t_patcherview;
class PatcherComponent;

class PatcherFrameComponent : public juce::Component,
                              public juce::ComponentListener,
                              public MessageBarComponentListener {
public:
    static constexpr int kFindHeight = 26;

    explicit PatcherFrameComponent(t_patcherview *view);
    ~PatcherFrameComponent() override;
    void resized() override;
    PatcherComponent *getPatcherComponent() const;

    void setFindVisible(bool show, bool selectAll);
    bool isFindVisible() const;
    void setToolbarVisible(bool show);
    bool isToolbarVisible() const;
    // The toolbar's height while it exists and is visible, else 0.
    int getCurrentToolbarHeight() const;
    // Takes effect at the next layout.
    void setToolbarHeight(int h);
    void setActive(bool active);
    bool getActive() const { return active; }
    void invalidateToolbar();
    void toolbarChanged();
    void notifyLocked();
    // No resize corner is ever made here: these have no effect.
    void setResizableCornerComponentVisible(bool show);
    bool isResizableCornerComponentVisible() const;
    // Shows the patcher's first error for its window, or nothing.
    void updateObtrusiveErrors();

    MessageBarComponent *getMessageBar() const { return messageBar.get(); }
    FindComponent *getFindBar() const { return findBar.get(); }
    PatcherToolbarComponent *getToolbar() const { return toolbar.get(); }

    void componentMovedOrResized(juce::Component &c, bool moved, bool resized) override;
    void messageBarClicked(MessageBarComponent *bar) override;
    void messageBarClearButtonClicked(MessageBarComponent *bar) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}

private:
    bool isFullScreenWindow() const;

    t_patcherview *view;
    int toolbarHeight = 26;
    std::unique_ptr<FindComponent> findBar;
    std::unique_ptr<PatcherToolbarComponent> toolbar;
    std::unique_ptr<MessageBarComponent> messageBar;
    juce::Component *resizeCorner = nullptr;
    bool active = false;
};

} // namespace zam_editor
