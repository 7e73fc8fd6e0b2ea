// The viewport through which a patcher component shows its canvas: a
// toolkit viewport that scrolls in animated steps, scrolls by itself while
// the mouse is dragged beyond its edges, and can keep the view inside the
// content.  Main thread only; its timer and the drag auto-repeat run on the
// message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace zam_editor {

class PatcherComponent;

class PatcherViewport : public juce::Viewport, private juce::Timer {
public:
    explicit PatcherViewport(PatcherComponent *pc);
    ~PatcherViewport() override;

    // Listens to the mouse of the new content and of all its children, so
    // that drags anywhere on the canvas reach mouseDrag.
    void setViewedComponent(juce::Component *c);
    // The lock state changed: the scroll bars and corner take its colour.
    void notifyLocked() { repaint(); }
    void enableDragAutoScroll(bool enabled) { autoScrollEnabled = enabled; }
    bool getDragAutoScroll() const { return autoScrollEnabled; }
    void setConstrainViewPosition(bool constrain) { constrainViewPosition = constrain; }
    bool getConstrainViewPosition() const { return constrainViewPosition; }

    // The position shown, or while an animation runs the one it goes to.
    int getViewPositionX() const { return isAnimating() ? targetX : getViewPosition().x; }
    int getViewPositionY() const { return isAnimating() ? targetY : getViewPosition().y; }
    juce::Point<int> getTargetViewPosition() const { return {getViewPositionX(), getViewPositionY()}; }
    // While an animation runs only its target moves; else the view moves now.
    void setViewPosition(int x, int y);
    void setViewPosition(juce::Point<int> p) { setViewPosition(p.x, p.y); }
    // Replaces any running animation: at once with 0 ms, otherwise over ms
    // milliseconds in steps of the 33 ms timer.
    void setViewPosition(int x, int y, int milliseconds);
    // Holds the view position (the target while animating) inside the
    // content, when constrained.
    void constrainVisibleArea();

    bool isAnimating() const { return scrollAnimationEndTime != 0; }
    // One animation step, as the timer runs it.
    void timerCallback() override;
    // The clock the animation reads (the toolkit's millisecond counter;
    // tests hand in one of their own).
    using Clock = uint32_t (*)();
    void setClock(Clock c) { clock = c ? c : &juce::Time::getMillisecondCounter; }
    // How many drag events started the toolkit's 50 ms drag auto-repeat.
    int getAutoRepeatStarts() const { return autoRepeatStarts; }

    void mouseDrag(const juce::MouseEvent &e) override;
    // Where a press on the content or its children is in the viewport.
    void notePress(const juce::MouseEvent &e);
    void paint(juce::Graphics &g) override;
    void visibleAreaChanged(const juce::Rectangle<int> &area) override;

private:
    PatcherComponent *patcherComponent;
    bool autoScrollEnabled = false;
    uint32_t scrollAnimationEndTime = 0;
    int targetX = 0, targetY = 0;
    bool constrainViewPosition = true;
    Clock clock = &juce::Time::getMillisecondCounter;
    int autoRepeatStarts = 0;
    juce::Component::SafePointer<juce::Component> listenedTo;
    std::unique_ptr<juce::MouseListener> dragForwarder;
    bool pressNoted = false;
    juce::Point<float> pressInViewport;
};

} // namespace zam_editor
