// The toolbar at the bottom of a patcher frame: its items come from the
// interface file's toolbar definition named by the view's "toolbarid".  Each
// item names a command or a menu; a click runs the command or pops the menu
// up below the button.  While the window is active and the toolbar shown,
// the items' enabled and ticked states are asked from their commands every
// 333 ms; in an inactive window the items are disabled except while the
// mouse is over the toolbar.  Hovering an item shows its dark caption below
// it and the command's clue.  Main thread only.
#pragma once

#include "jpatcherlib/editor/toolbarcaption.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zam_editor {

struct t_patcherview;
class PatcherToolbarComponent;

// One item of the toolbar, drawn as a square icon button.
class PatcherToolbarButton : public juce::ToolbarItemComponent {
public:
    PatcherToolbarButton(PatcherToolbarComponent *toolbar, int itemId, const juce::String &caption,
                         const juce::String &downCaption, std::unique_ptr<juce::Drawable> normal,
                         std::unique_ptr<juce::Drawable> down, t_jcommand *command, bool destroyCaptionOnClick);
    ~PatcherToolbarButton() override;

    bool getToolbarItemSizes(int depth, bool vertical, int &preferred, int &minimum, int &maximum) override;
    void paintButtonArea(juce::Graphics &g, int w, int h, bool over, bool down) override;
    void contentAreaChanged(const juce::Rectangle<int> &) override {}
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void visibilityChanged() override;

    void createCaptionComponent();
    // Makes the shown caption again when the toggle state changed since.
    void updateCaption();
    void destroyCaptionComponent() { caption.reset(); }
    bool shouldDestroyCaptionOnClick() const { return destroyOnClick; }
    ToolbarCaptionComponent *getCaptionComponent() const { return caption.get(); }
    t_jcommand *getCommand() const { return command; }
    const juce::Drawable *getNormalDrawable() const { return normal.get(); }
    const juce::Drawable *getDownDrawable() const { return down.get(); }

private:
    PatcherToolbarComponent *toolbar;
    std::unique_ptr<juce::Drawable> normal, down;
    juce::String downCaption;
    int captionToggle = -1;
    t_jcommand *command;
    std::unique_ptr<ToolbarCaptionComponent> caption;
    bool destroyOnClick;
};

// The items of one toolbar definition.  Item ids are 1-based positions in
// the definition; "-", " " and "--" are the toolbar's separator, spacer and
// flexible spacer.
class PatcherToolbarItemFactory : public juce::ToolbarItemFactory, private juce::Button::Listener {
public:
    PatcherToolbarItemFactory(PatcherToolbarComponent *toolbar, t_patcherview *view, t_symbol *id);

    void getAllToolbarItemIds(juce::Array<int> &ids) override;
    void getDefaultItemSet(juce::Array<int> &ids) override;
    juce::ToolbarItemComponent *createItem(int itemId) override;
    // Asks each item's state (or disables it in an inactive toolbar).
    void updateToolbar();
    void appendToolbarItem(t_jtoolbaritem *item) { items.push_back(item); }
    int getNumDefinedItems() const { return static_cast<int>(items.size()); }
    t_symbol *getToolbarId() const { return toolbarId; }

private:
    void buttonClicked(juce::Button *button) override;
    t_jtoolbaritem *itemAt(int itemId) const;

    PatcherToolbarComponent *toolbar;
    t_patcherview *view;
    t_symbol *toolbarId;
    std::vector<t_jtoolbaritem *> items;
};

class PatcherToolbarComponent : public juce::Toolbar, private juce::Timer {
public:
    static constexpr int kPollInterval = 333;

    explicit PatcherToolbarComponent(t_patcherview *view);
    ~PatcherToolbarComponent() override;

    // Builds the items of the view's toolbar definition when there are none.
    void init();
    // Reads the view's toolbar definition again.
    void toolbarChanged();
    void updateToolbar();
    void setActive(bool active);
    bool getActive() const { return active; }
    void setIsMouseInside(bool inside);
    bool getIsMouseInside() const { return mouseInside; }
    // Polls while shown and active; otherwise updates the items once.
    void updateTimer();
    bool isPolling() const { return isTimerRunning(); }
    PatcherToolbarItemFactory *getFactory() const { return factory.get(); }
    // The item component of a 1-based item id, or null.
    PatcherToolbarButton *getButton(int itemId) const;

    using juce::Toolbar::setStyle;
    void setStyle(int s) { juce::Toolbar::setStyle(static_cast<ToolbarItemStyle>(s)); }

    void visibilityChanged() override;
    void paint(juce::Graphics &g) override;
    void resized() override;

private:
    class MouseWatcher;
    void timerCallback() override { updateToolbar(); }

    t_patcherview *view;
    std::unique_ptr<PatcherToolbarItemFactory> factory;
    std::unique_ptr<MouseWatcher> mouseListener;
    bool active = false;
    bool mouseInside = false;
};

} // namespace zam_editor
