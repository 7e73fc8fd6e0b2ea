// The find bar's place in the patcher frame: shown and hidden by the frame,
// with or without its Select All choice.  The search field, its buttons and
// result labels, and the searching itself belong to the find bar proper,
// which takes this class's place.  Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

class FindComponent : public juce::Component {
public:
    explicit FindComponent(bool selectAllShown) : selectallshown(selectAllShown) {}
    void setSelectAllVisible(bool show) { selectallshown = show; }
    bool isSelectAllVisible() const { return selectallshown; }
    // Shows or hides the bar.
    void activateFind(bool show) { setVisible(show); }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colour(232, 232, 232)); }

private:
    bool selectallshown;
};

} // namespace zam_editor
