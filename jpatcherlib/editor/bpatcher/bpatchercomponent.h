// The component that shows an embedded-patcher box's inner patcher in one
// view of the box's parent patcher, and the holder object that stands in
// for the window of the inner view it makes.
//
// The parent view's box component hosts (and deletes) the component.  The
// component owns a patcher view of the inner patcher whose window object
// is a "bpatcher_holder": the holder puts the inner view's component into
// this component when the view is shown and answers the window questions
// of the view from the parent view.  The contents are shifted by the box's
// "offset" (in patcher units, at any zoom) and follow the parent view's
// zoom.  Main thread only.
#pragma once

#include "zam/zam_jbpatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

class BPatcherComponent : public juce::Component {
public:
    BPatcherComponent(t_jbpatcher *owner, t_object *parentPatcherview);
    ~BPatcherComponent() override;

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g) override;
    void paintOverChildren(juce::Graphics &g) override;
    void resized() override;

    // Drops the present inner view (and the children) and, with a
    // patcher, makes a view of it shown inside this component.
    void attachToPatcher(t_object *patcher);
    // Scrolls the inner view so that the canvas point (-offset) sits at
    // this component's origin.
    void updateOffset();
    void zoomTo(double factor);

    t_jbpatcher *getOwner() const { return owner; }
    t_object *getPatcherview() const { return patcherview; }
    t_object *getParentPatcherview() const { return parentPatcherview; }

private:
    t_jbpatcher *owner;
    t_object *patcherview = nullptr;
    t_object *parentPatcherview;
};

// Registers "bpatcher_holder" in "nobox" (once).
void bpatcher_holder_initclass();

} // namespace zam_editor
