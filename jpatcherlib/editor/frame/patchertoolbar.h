// The toolbar's place at the bottom of a patcher frame: made for the
// view's toolbar definition ("toolbarid"), it knows how many items the
// definition names, follows the window's activation and paints its grey
// gradient.  The item buttons, their captions and the polling of their
// states belong to the toolbar proper, which takes this class's place.
// Main thread only.
#pragma once

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

struct t_patcherview;

class PatcherToolbarComponent : public juce::Component {
public:
    explicit PatcherToolbarComponent(t_patcherview *view);
    // The items of the view's toolbar definition (0 without one).
    int getNumItems() const { return numItems; }
    // Reads the view's toolbar definition again.
    void toolbarChanged();
    void updateToolbar() { repaint(); }
    void setActive(bool active);
    bool getActive() const { return active; }
    // The item style (0: icons only).
    void setStyle(int s) { style = s; }
    int getStyle() const { return style; }
    void paint(juce::Graphics &g) override;

private:
    t_patcherview *view;
    int numItems = 0;
    int style = 0;
    bool active = false;
};

} // namespace zam_editor
