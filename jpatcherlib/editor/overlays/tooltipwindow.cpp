// The application's one tooltip window.  It looks at the mouse on the
// toolkit tooltip window's own timer: a tooltip shows once the mouse has
// rested over a component with a tooltip for the delay, and hides when
// the mouse moves, clicks or turns its wheel.  While tracking (a box whose
// hint follows the mouse) it stays up and is moved along by trackMouse.
// It hears every mouse event of the program (as the toolkit's global
// mouse listener) only while a tip is shown: those events only hide a
// shown tip, and a global listener keeps the toolkit looking at the mouse
// ten times a second.
#include "jpatcherlib/editor/overlays/overlays.h"

#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"
#include "zam/zam_tooltipwindow.h"

#include <memory>

namespace zam_editor {

namespace {
std::unique_ptr<TrackingTooltipWindow> s_window;
} // namespace

TrackingTooltipWindow *tracking_tooltip_window() { return s_window.get(); }

TrackingTooltipWindow::TrackingTooltipWindow(juce::Component *parent, int d)
    : juce::TooltipWindow(parent, d), delay(d) {
    if (ZamLookAndFeel *lnf = zamlookandfeel::application()) setLookAndFeel(lnf);
    juce::Desktop::getInstance().removeGlobalMouseListener(this); // until a tip shows
}

TrackingTooltipWindow::~TrackingTooltipWindow() {
    hide();
    setLookAndFeel(nullptr);
}

void TrackingTooltipWindow::show(juce::Point<int> at, const juce::String &tip) {
    shownTip = tip;
    // Where the mouse is as the tip shows: the toolkit's own news of a
    // mouse that did not move (as windows appear) leaves the tip up.
    shownAt = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    displayTip(at, tip);
    repaint();
    if (!listening) {
        juce::Desktop::getInstance().addGlobalMouseListener(this);
        listening = true;
    }
}

void TrackingTooltipWindow::hide() {
    shownTip = {};
    hideTip();
    if (listening) {
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
        listening = false;
    }
}

void TrackingTooltipWindow::startTracking() {
    if (isVisible()) hide();
    tracking = true;
}

void TrackingTooltipWindow::stopTracking() {
    if (isVisible()) hide();
    tracking = false;
}

bool TrackingTooltipWindow::HasTooltip(juce::Component *c) {
    auto *client = dynamic_cast<juce::TooltipClient *>(c);
    return client && client->getTooltip().isNotEmpty();
}

void TrackingTooltipWindow::trackMouse(juce::Component *c) {
    auto *client = dynamic_cast<juce::TooltipClient *>(c);
    const juce::String tip = client ? client->getTooltip() : juce::String();
    if (tip.isEmpty()) {
        if (isVisible()) hide();
        return;
    }
    const auto at = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    lastComponent = c;
    lastTip = tip;
    show(at, tip);
}

juce::Component *TrackingTooltipWindow::getTooltipComponent(int x, int y) {
    // Boxes that take no clicks are found too while the mode is on.
    BoxComponent::setSpecialHitTestMode(true);
    juce::Component *found = nullptr;
    auto &desktop = juce::Desktop::getInstance();
    const juce::Point<int> screen(x, y);
    for (int i = desktop.getNumComponents(); --i >= 0 && !found;) {
        juce::Component *top = desktop.getComponent(i);
        if (!top || top == this || !top->isVisible() || !top->getScreenBounds().contains(screen)) continue;
        for (juce::Component *c = top->getComponentAt(top->getLocalPoint(nullptr, screen)); c;
             c = c->getParentComponent())
            if (HasTooltip(c)) {
                found = c;
                break;
            }
        // The topmost window at the point answers, with a tooltip or not.
        break;
    }
    BoxComponent::setSpecialHitTestMode(false);
    return found;
}

void TrackingTooltipWindow::poll(juce::Point<int> mouse, juce::uint32 now) {
    if (tracking) return; // the tracked component moves the tooltip itself
    juce::Component *c = getTooltipComponent(mouse.x, mouse.y);
    const juce::String tip = c ? dynamic_cast<juce::TooltipClient *>(c)->getTooltip() : juce::String();
    if (c != lastComponent.getComponent() || tip != lastTip || mouse != lastMouse) {
        lastComponent = c;
        lastTip = tip;
        lastMouse = mouse;
        lastChange = now;
        if (isVisible() && hideWhenMouseMoves()) hide();
        return;
    }
    if (!isVisible() && tip.isNotEmpty() && now - lastChange >= static_cast<juce::uint32>(delay)) show(mouse, tip);
}

void TrackingTooltipWindow::timerCallback() {
    if (!pollsMouse) return;
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    if (source.isTouch() || source.isDragging()) return;
    poll(source.getScreenPosition().roundToInt(), juce::Time::getMillisecondCounter());
}

// A move hides the tip.
void TrackingTooltipWindow::mouseMove(const juce::MouseEvent &e) {
    if (isVisible() && hideWhenMouseMoves() && e.getScreenPosition() != shownAt) hide();
}
void TrackingTooltipWindow::mouseDrag(const juce::MouseEvent &e) {
    if (isVisible() && hideWhenMouseMoves() && e.getScreenPosition() != shownAt) hide();
}
void TrackingTooltipWindow::mouseDown(const juce::MouseEvent &) {
    if (isVisible() && hideWhenMouseIsClicked()) hide();
}
void TrackingTooltipWindow::mouseWheelMove(const juce::MouseEvent &, const juce::MouseWheelDetails &) {
    if (isVisible() && hideWhenMouseIsClicked()) hide();
}

} // namespace zam_editor

using zam_editor::s_window;

extern "C" {

void patcherview_tooltipwindow_startup(void) {
    if (!s_window) s_window = std::make_unique<zam_editor::TrackingTooltipWindow>(nullptr, 700);
}

void patcherview_tooltipwindow_shutdown(void) { s_window.reset(); }

t_atom_long patcherview_start_tooltip_tracking(void) {
    if (!s_window) return 0;
    s_window->startTracking();
    return 1;
}

t_atom_long patcherview_set_tooltip_tracking(t_atom_long on) {
    if (!s_window) return 0;
    s_window->setTracking(on != 0);
    return 1;
}

t_atom_long patcherview_get_tooltip_tracking(void) { return s_window && s_window->isTracking() ? 1 : 0; }

t_atom_long patcherview_stop_tooltip_tracking(void) {
    if (!s_window) return 0;
    s_window->stopTracking();
    return 1;
}

t_atom_long patcherview_track_tooltip_for_component(void *component) {
    if (!s_window || !component) return 0;
    s_window->trackMouse(static_cast<juce::Component *>(component));
    return 1;
}

t_atom_long patcherview_track_tooltip(t_object *view, t_object *box) {
    zam_editor::t_patcherview *x = zam_editor::view_of(view);
    if (!s_window || !x || !x->component || !box) return 0;
    zam_editor::BoxComponent *bc = x->component->boxComponentFromBox(box);
    if (!bc) return 0;
    s_window->trackMouse(bc);
    return 1;
}

} // extern "C"
