// The patcher component's small overlays besides the tinge: the pulsing
// palette target, the disable screen, and the application's tracking
// tooltip window.  Main thread only.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_editor {

// A red square marking where a palette item will land (canvas point at
// its top left), pulsing between about 0.2 and 0.8 alpha every 200 ms.
class PaletteTargetComponent : public ZoomableComponent, private juce::Timer {
public:
    PaletteTargetComponent(PatcherComponent *pc, int x, int y);
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &) override;
    double getAlpha() const { return alpha; }
    int getMarkerX() const { return markerX; }
    int getMarkerY() const { return markerY; }
    // One step of the pulse (what each timer tick does).
    void pulse();

private:
    void timerCallback() override { pulse(); }
    PatcherComponent *patcherComponent;
    const int targetSize = 20;
    int markerX, markerY;
    double alpha = 0.2;
    double alphaStep = 0.1;
};

// The circular button at the left edge of the box under the mouse: it
// opens the inspector on the box, or the new-object list for an object box
// in text editing.  It follows its box component's moves and resizes.
class InspectorButtonComponent : public ZoomableComponent, private juce::ComponentListener {
public:
    explicit InspectorButtonComponent(BoxComponent *bc);
    ~InspectorButtonComponent() override;
    BoxComponent *getBoxComponent() const { return boxComponent; }
    // Where the button of a box is (canvas units), before it exists.
    static void getBoundsCanvasRelativeForBox(BoxComponent *bc, double &x, double &y, double &w, double &h);
    static bool isPointOverButton(BoxComponent *bc, juce::Point<double> canvasPoint);
    bool actionIsObjectList() const;
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    bool isHovered() const { return hovered; }
    bool isPressed() const { return pressed; }

private:
    void componentMovedOrResized(juce::Component &, bool, bool) override;
    BoxComponent *boxComponent;
    const juce::Colour buttonColour{103, 206, 241};
    juce::DropShadowEffect shadow;
    bool hovered = false, pressed = false, objectListAction = false;
};

// A translucent screen over the whole patcher component that takes every
// click, so that nothing of the editor below it can be clicked.
class PatcherComponentDisableScreen : public juce::Component, private juce::ComponentListener {
public:
    explicit PatcherComponentDisableScreen(PatcherComponent *pc);
    ~PatcherComponentDisableScreen() override;
    void paint(juce::Graphics &g) override;

private:
    void componentMovedOrResized(juce::Component &, bool, bool) override;
    PatcherComponent *patcherComponent;
};

// The application's tooltip window.  A tooltip shows once the mouse has
// rested over a component with a tooltip for the delay; it hides when the
// mouse moves or clicks, except while tracking, when it stays up and
// follows the component it is shown for.
class TrackingTooltipWindow : public juce::TooltipWindow {
public:
    TrackingTooltipWindow(juce::Component *parent, int delay);
    ~TrackingTooltipWindow() override;
    void startTracking();
    void stopTracking();
    void setTracking(bool on) { tracking = on; }
    bool isTracking() const { return tracking; }
    // Shows the component's tooltip at once, at the mouse.
    void trackMouse(juce::Component *c);
    static bool HasTooltip(juce::Component *c);
    // The topmost component at a screen point whose tooltip is not empty
    // (boxes that take no clicks included), or null.
    juce::Component *getTooltipComponent(int x, int y);
    bool hideWhenMouseMoves() const { return !tracking; }
    bool hideWhenMouseIsClicked() const { return !tracking; }
    // One look at the mouse (what each timer tick does): the screen point,
    // and the time in milliseconds.
    void poll(juce::Point<int> mouse, juce::uint32 now);
    // Whether the timer looks at the mouse by itself (on by default).
    void setPollsMouse(bool on) { pollsMouse = on; }
    const juce::String &getShownTip() const { return shownTip; }

private:
    void timerCallback() override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseWheelMove(const juce::MouseEvent &, const juce::MouseWheelDetails &) override;
    void show(juce::Point<int> at, const juce::String &tip);
    void hide();
    bool tracking = false;
    bool pollsMouse = true;
    bool listening = false; // a global mouse listener (while a tip shows)
    int delay;
    juce::Component::SafePointer<juce::Component> lastComponent;
    juce::String lastTip, shownTip;
    juce::uint32 lastChange = 0;
    juce::Point<int> lastMouse, shownAt;
};

// The shared tooltip window, or null before start-up and after shutdown.
TrackingTooltipWindow *tracking_tooltip_window();

} // namespace zam_editor
