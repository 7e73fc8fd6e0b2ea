// Targets of item drags in the editor: a toolkit drop target that answers
// for an object (the patcher for the patcher component, the box for a box
// component) and passes the drag to it as messages.  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jdrag.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace zam_editor {

class DragRecipient : public juce::DragAndDropTarget {
public:
    ~DragRecipient() override = default;
    virtual t_object *getDragReceiver() { return nullptr; }
    virtual t_object *getDragReference() { return nullptr; }
    virtual void setRecipientComponent(juce::Component *c) { recipientComponent = c; }

    // The live drag that the description names (learning the receiver and
    // the reference on the way), or null.
    t_object *getDrag(const juce::var &description);

    bool isInterestedInDragSource(const SourceDetails &details) override;
    void itemDragEnter(const SourceDetails &details) override;
    void itemDragMove(const SourceDetails &details) override;
    void itemDragExit(const SourceDetails &details) override;
    void itemDropped(const SourceDetails &details) override;

protected:
    // The common drop with the point handed to the receiver.
    void dropAt(const SourceDetails &details, int x, int y);
    t_object *receiver = nullptr;
    t_object *reference = nullptr;
    juce::Component *recipientComponent = nullptr;
};

// The action menu of an Alt drop: shows the items (numbered from 1) at the
// screen point with the given look-and-feel and answers the chosen number,
// 0 when dismissed.  Replaceable so that tests can answer for the user.
using DropMenuFn = std::function<int(const std::vector<std::string> &items, juce::Point<int> where,
                                     juce::LookAndFeel &lookAndFeel)>;
void set_drop_menu_function(DropMenuFn fn);
// The drop menu's own look-and-feel (light-yellow background); the shared
// one is never changed.
juce::LookAndFeel &drop_menu_look_and_feel();

} // namespace zam_editor
