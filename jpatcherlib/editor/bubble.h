// Speech bubbles of the patcher editor: drawn over the window's content
// (taking no clicks), a body that points at a spot on the screen
// (optionally circled), placed on the side with the most room; the message
// bubble shows a text laid out in the system font and fades in and out.  The assistance listener shows one for
// the inlet or outlet under the mouse (also the one a pending cord would
// attach to) with the object's assistance text.  Main thread.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

#include <memory>

namespace zam_editor {

class MyBubbleComponent : public juce::Component {
public:
    explicit MyBubbleComponent(PatcherComponent *pc);
    ~MyBubbleComponent() override = default;
    virtual void getContentSize(double &width, double &height) = 0;
    virtual void paintContent(juce::Graphics &g, double width, double height) = 0;

    void setMargins(double x, double y, double bottom) {
        marginX = x;
        marginY = y;
        extraBottom = bottom;
    }
    void setMinimumWidth(double w) { minimumWidth = w; }
    void setRound(double c) { cornerSize = c; }
    void setShowBubble(bool show) { showBubble = show; }
    // The circle around the pointed-at spot: blue when cold, else red.
    void setUseCircle(bool use, double radius, double lineWidth, int place, bool cold);
    // Beside a screen rectangle, pointing at it (the circle goes off).
    void setPosition(const juce::Rectangle<int> &target);
    // Near a screen point, pointing at it, outside a screen rectangle.
    void setPosition(int x, int y, const juce::Rectangle<int> &avoid);
    // From each side of rect to the same side of the room for the bubble
    // (the monitor area holding rect's centre, within the bubble's window).
    void getAvailableSpace(int &left, int &right, int &above, int &below, const juce::Rectangle<int> &rect) const;
    void paint(juce::Graphics &g) override;
    // Never under the mouse: clicks go to what lies below.
    bool hitTest(int, int) override { return false; }

    bool getShowBubble() const { return showBubble; }
    bool getUseCircle() const { return useCircle; }
    double getCircleRadius() const { return circleRadius; }
    juce::Colour getCircleColour() const { return circleColour; }
    // The body in screen coordinates, and the side its pointer is on (0 top,
    // 1 left, 2 bottom, 3 right).
    juce::Rectangle<float> getScreenBody() const { return contentRect + getScreenPosition().toFloat(); }
    int getPointerSide() const { return pointerSide; }

protected:
    void updatePathAndBounds(float tipX, float tipY, juce::Rectangle<float> body, int side);
    void paintBubble(juce::Graphics &g);

    juce::Colour fillColour, outlineColour;
    juce::Path bubblePath;
    juce::Rectangle<float> contentRect;
    double cornerSize = 3.0, marginX = 16.0, marginY = 16.0;
    bool useCircle = false;
    double circleRadius = 0, circleLineWidth = 3.0, extraBottom = 0, minimumWidth = 0;
    juce::Path circlePath;
    juce::Colour circleColour;
    PatcherComponent *patcherComponent;
    bool showBubble = true;
    int pointerSide = 0;
};

class MyBubbleMessageComponent : public MyBubbleComponent, public juce::Timer {
public:
    explicit MyBubbleMessageComponent(PatcherComponent *pc);
    ~MyBubbleMessageComponent() override;
    void timerCallback() override;
    virtual void paintExtraContent(juce::Graphics &) {}

    void showAt(const juce::Rectangle<int> &target, const juce::String &text);
    void showAt(int x, int y, const juce::Rectangle<int> &avoid, const juce::String &text);
    void setText(const juce::String &text);
    void setFadeTimes(int in, int out) {
        fadeInTime = in;
        fadeOutTime = out;
    }
    void fadeIn();
    // Fades out, then deletes itself (at once without a fade-out time).
    void deleteMe();
    // Deletes at once every bubble of a patcher component that goes away
    // (one still fading would outlive its window).
    static void deleteAllOf(PatcherComponent *pc);

    void getContentSize(double &width, double &height) override;
    void paintContent(juce::Graphics &g, double width, double height) override;
    void paint(juce::Graphics &g) override;

    const juce::String &getText() const { return text; }
    double getOpacity() const { return opacity; }
    bool isFadingOut() const { return deleteWhenFaded; }

private:
    juce::Colour textColour;
    juce::Font font;
    juce::TextLayout layout;
    juce::String text;
    int fadeInTime = 0, fadeOutTime = 0;
    double opacity = 0, targetOpacity = 0;
    int fadeInterval = 33;
    juce::uint32 fadeEndTime = 0;
    bool deleteWhenFaded = false;
    std::unique_ptr<juce::Image> snapshot;
};

// An invisible child of the patcher component that owns one assistance
// bubble; deleting it fades the bubble out.
class AssistanceComponent : public juce::Component {
public:
    explicit AssistanceComponent(PatcherComponent *pc) : patcherComponent(pc) {}
    ~AssistanceComponent() override;
    void show();
    MyBubbleMessageComponent *getBubble() const { return bubble; }

private:
    PatcherComponent *patcherComponent;
    MyBubbleMessageComponent *bubble = nullptr;
    int fadeInTime = 200, fadeOutTime = 250;
};

class AssistancePatcherComponentListener : public PatcherComponentListener {
public:
    ~AssistancePatcherComponentListener() override;
    void freeingPatcherComponent(PatcherComponent *) override;
    void mouseEnterOutletArea(PatcherComponent *pc) override { makeAssistanceComponent(pc); }
    void mouseEnterInletArea(PatcherComponent *pc) override { makeAssistanceComponent(pc); }
    void mouseExitOutletArea(PatcherComponent *) override { makeAssistanceComponent(nullptr); }
    void mouseExitInletArea(PatcherComponent *) override { makeAssistanceComponent(nullptr); }
    void mouseConnectBegin(PatcherComponent *) override { makeAssistanceComponent(nullptr); }
    void mouseConnectEnd(PatcherComponent *) override { makeAssistanceComponent(nullptr); }
    void makeAssistanceComponent(PatcherComponent *pc);
    AssistanceComponent *getAssistanceComponent() const { return assistanceComponent; }

private:
    AssistanceComponent *assistanceComponent = nullptr;
};

} // namespace zam_editor
