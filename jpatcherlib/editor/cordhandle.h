// The handles at both ends of a selected patch cord, by which the cord's
// end is picked up and attached elsewhere (moved) or copied with Alt.
// Main thread only.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

#include <memory>

namespace zam_editor {

class PatchlineHandleComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    PatchlineHandleComponent(PatcherComponent *pc, PatchlineComponent *cord, int pointIndex);
    ~PatchlineHandleComponent() override;

    // Re-registers the handle with another cord component, or with none.
    void moveHandleToPatchline(PatchlineComponent *cord);
    void update() { updateComponentBounds(); }
    PatchlineComponent *getLineComponent() const { return lineComponent; }
    t_object *getLine() const;
    bool getIsOnOutletSide() const { return pointIndex == 0; }
    int getPointIndex() const { return pointIndex; }
    // Box one of the cord on the outlet side, box two otherwise.
    t_object *getBox() const;
    // Outlet number on the outlet side, inlet number otherwise; -1 without a cord.
    int getIndex() const;
    juce::Point<double> getAnchor() const { return anchor; }

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void componentMovedOrResized(juce::Component &, bool, bool) override { update(); }

private:
    PatchlineComponent *lineComponent = nullptr;
    PatcherComponent *patcherComponent;
    int pointIndex;
    juce::Point<double> anchor;
    juce::Line<double> axis;
    std::unique_ptr<juce::Path> shape;
    juce::Colour strokeColour, fillColour;
    void updatePath();
};

} // namespace zam_editor
