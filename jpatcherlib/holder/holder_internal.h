// The patcher holder's components: the rounded window, the holder window
// that shows a held patcher view over its click screen, the click screen
// that asks the holder's client about every mouse and key event, and the
// prototype button the screen shows on the highlighted box.  Main thread.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace zam_holder {

class PatcherClickScreen;

// A resizable window that paints itself as a rounded rectangle in its
// background colour, with the look-and-feel's border around it.
class RoundedResizableWindow : public juce::ResizableWindow {
public:
    RoundedResizableWindow(const juce::String &name, bool addToDesktop);
    virtual juce::Colour getBackgroundColor() = 0;
    void paint(juce::Graphics &g) override;
    void resized() override;
    // The resize corner, when the window has one (null otherwise).
    juce::Component *getResizeCorner() const { return resizableCorner.get(); }
};

// The holder window of one held view.
class JPatcherHolderComponent : public RoundedResizableWindow {
public:
    JPatcherHolderComponent(t_object *heldview, t_object *targetview, t_object *client);
    ~JPatcherHolderComponent() override;
    bool keyPressed(const juce::KeyPress &key) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void inputAttemptWhenModal() override;
    int getDesktopWindowStyleFlags() const override;
    juce::Colour getBackgroundColor() override;

    void vis();
    void invis();
    void settitle() {}
    void getrect(t_rect *r);
    void setrect(const t_rect *r);

    PatcherClickScreen *getClickScreen() const { return clickScreen.get(); }
    juce::ComponentBoundsConstrainer *getHolderConstrainer() const { return constrainer.get(); }
    t_object *getHeldView() const { return heldView; }
    t_object *getTargetView() const { return targetView; }
    t_object *getClient() const { return client; }

private:
    // Leaves the modal state, hides the window and the target marker: the
    // close after a loss of the keyboard focus (with "invisaction").
    void closeOnFocusLoss();
    bool hasFocusWithin() const;

    t_object *heldView;
    t_object *targetView;
    t_object *client;
    std::unique_ptr<PatcherClickScreen> clickScreen;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    bool closingGuard = false;
};

class PrototypeButtonComponent;

// The transparent screen over the held patcher component: it takes every
// mouse and key event, finds the box under the mouse and asks the client.
class PatcherClickScreen : public juce::Component, public juce::ComponentListener {
public:
    PatcherClickScreen(JPatcherHolderComponent *holder, juce::Component *patcherComponent, t_object *targetview,
                       t_object *client, t_object *heldview);
    ~PatcherClickScreen() override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    bool keyPressed(const juce::KeyPress &key) override;
    void resized() override {}
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component &c) override;

    zam_editor::BoxComponent *boxUnderMouse(const juce::MouseEvent &e);
    // Sends the client an action message with (target view, held view,
    // box) and the argument when given; the answer is the long 0 when the
    // client leaves it (or there is no client).
    void callHandler(t_object *box, t_symbol *selector, const t_atom *argument, t_atom *answer);
    void vis();
    void invis();
    void assignTrackingBox(t_object *box);
    void makePrototypeButton(zam_editor::BoxComponent *bc);
    void clearPrototypeButton();
    void prototypeButtonClickedFor(zam_editor::BoxComponent *bc);

    // The state the screen shows (the tracked box is null once its
    // component has gone).
    t_object *getTrackedBox() const;
    t_symbol *getCaption() const { return caption; }
    zam_editor::BoxComponent *getHoverBox() const { return hoverBox.getComponent(); }
    zam_editor::BoxComponent *getMouseDownBox() const { return mouseDownBox.getComponent(); }
    PrototypeButtonComponent *getPrototypeButton() const { return prototypeButton.get(); }
    bool isDraggingWindow() const { return draggingWindow; }
    // The outline and caption rectangles of the highlight, in the screen's
    // coordinates (empty without a tracked box or caption).
    juce::Rectangle<float> highlightOutline() const;
    juce::Rectangle<float> captionBackground() const;

private:
    // The client hears "invisaction", the held view is hidden (and with it
    // the holder), the target view hides its marker.
    void closeAfterAction();
    void closeAfterPress();
    void grabHolderFocus();
    t_rect trackedRect() const;

    t_object *targetView;
    JPatcherHolderComponent *holder;
    t_object *client;
    t_object *heldView;
    juce::ComponentDragger dragger;
    bool draggingWindow = false;
    t_object *trackedBox = nullptr;
    t_symbol *caption = nullptr;
    juce::Component::SafePointer<zam_editor::BoxComponent> mouseDownBox;
    juce::Component *patcherComponent;
    juce::Component::SafePointer<zam_editor::BoxComponent> hoverBox;
    std::unique_ptr<PrototypeButtonComponent> prototypeButton;
    juce::uint32 lastKeyTime = 0;
    // The tracked box's component: the tracked box counts only while it
    // lives.
    juce::Component::SafePointer<zam_editor::BoxComponent> trackedComponent;
    juce::Point<float> lastMovePosition{-1e9f, -1e9f};
};

// The round button with a count on the top edge of the highlighted box.
class PrototypeButtonComponent : public zam_editor::ZoomableComponent, public juce::ComponentListener {
public:
    PrototypeButtonComponent(zam_editor::BoxComponent *bc, PatcherClickScreen *screen, t_atom_long count);
    ~PrototypeButtonComponent() override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;

    zam_editor::BoxComponent *getBoxComponent() const { return boxComponent; }
    void calculateSize();
    void setValue(t_atom_long count);
    t_atom_long getValue() const { return count; }
    static juce::Colour colour() { return juce::Colour(102, 124, 46); }

private:
    int textWidth = 0;
    float textHeight = 0;
    juce::Colour buttonColour;
    bool hover = false;
    bool pressed = false;
    zam_editor::BoxComponent *boxComponent;
    juce::DropShadowEffect shadow;
    PatcherClickScreen *clickScreen;
    t_atom_long count;
    juce::Component::SafePointer<zam_editor::BoxComponent> watcher;
};

// The font of captions and counts.
juce::Font labelFont();
// Tells a target view to hide its target marker ("showtarget" 0).
void hideTargetMarker(t_object *target);

} // namespace zam_holder
