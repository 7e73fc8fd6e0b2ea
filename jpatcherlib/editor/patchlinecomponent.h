// The view of one patch cord in one patcher component, and the badge of a
// watchpoint set on it.  The cord draws and hit-tests itself; the
// component places itself from the cord's bounds, hands the cord a drawing
// context, turns rectangles of the editor into "hittest" questions, runs
// the pulse and the glow.  Main thread only.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

#include <memory>

namespace zam_editor {

class PatchlineComponent;

// A disc over the cord showing its watchpoint (number and state).  A child
// of the patching-tools layer that follows its cord component.
class PatchlineBadgeComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    explicit PatchlineBadgeComponent(PatchlineComponent *cord);
    ~PatchlineBadgeComponent() override;
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void componentMovedOrResized(juce::Component &, bool, bool) override { updateComponentBounds(); }

    static constexpr double kDiameter = 16.0;
    static const juce::Colour &monitorColour();
    static const juce::Colour &breakColour();
    static const juce::Colour &disabledColour();

private:
    PatchlineComponent *cordComponent;
    juce::DropShadowEffect shadow;
};

class PatchlineComponent : public SelectableComponent, public juce::Timer {
public:
    PatchlineComponent(PatcherComponent *pc, t_object *line);
    ~PatchlineComponent() override;
    t_object *getObject() override { return line; }
    t_symbol *getType() override;
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void timerCallback() override;

    // Whether a square of trunc(zoom x 3) pixels (at least 1) centred on
    // the point (this component's pixels) meets the cord; the segment is
    // written to segment.
    using juce::Component::hitTest;
    bool hitTest(int x, int y, int *segment);
    // r in the parent's pixels.  True without asking the cord when r
    // contains the component.
    bool intersects(const juce::Rectangle<int> &r, int *segment);

    void notify_linechanged();
    void updatePulsation();
    void addWiretapBadge();
    void removeWiretapBadge();
    PatchlineBadgeComponent *getBadge() const { return badge.get(); }

    void glow();
    void glowColour(juce::Colour colour);
    void glowMeter(double value);
    void noGlow();
    juce::GlowEffect *getGlowEffect() const { return glowEffect.get(); }

    PatcherComponent *getPatcherComponent() const { return patcherComponent; }
    // The hit square's side in pixels at a zoom factor.
    static int hitSquareSide(double zoom);
    // The hue of glowMeter's colour for a value.
    static float meterHue(double value);

private:
    PatcherComponent *patcherComponent;
    t_object *line;
    std::unique_ptr<juce::GlowEffect> glowEffect;
    std::unique_ptr<juce::ImageEffectFilter> savedEffect;
    std::unique_ptr<PatchlineBadgeComponent> badge;
};

} // namespace zam_editor
