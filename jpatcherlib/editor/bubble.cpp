// Speech bubbles (placement, outline, fades, the text laid out in the
// system font) and the assistance they show for the inlet or outlet under
// the mouse.  Main thread.
#include "jpatcherlib/editor/bubble.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_jassist.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jclue.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zam_editor {

namespace {

// The only two results of getMouseNearPlace() that AssistanceComponent::show accepts; with another
// place it returns before making a bubble.
constexpr int kInletPlace = 2, kOutletPlace = 3;

juce::Rectangle<int> monitor_area(juce::Point<int> p) {
    if (auto *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(p)) return d->userArea;
    return {};
}

// Where a bubble may go: the monitor area holding the point, within the
// window that holds the bubble.
juce::Rectangle<int> room_for(const juce::Component &bubble, juce::Point<int> p) {
    juce::Rectangle<int> area = monitor_area(p);
    // Both rectangles are in screen coordinates. A bubble without a parent is limited by the
    // monitor alone.
    if (const juce::Component *w = bubble.getParentComponent()) area = area.getIntersection(w->getScreenBounds());
    return area;
}

// Rounds the half toward zero, so a width of 25 gives 12; centres and offsets made with it differ
// by whole pixels when the sizes are whole.
double trunc_half(double v) { return std::trunc(v / 2); }

// The message bubbles alive (main thread).
std::vector<MyBubbleMessageComponent *> &live_bubbles() {
    // The constructor adds each bubble and the destructor removes it, so one that is fading out
    // after its owner dropped the pointer can still be found by deleteAllOf.
    static std::vector<MyBubbleMessageComponent *> v;
    return v;
}

} // namespace

// ---- The bubble. ----

MyBubbleComponent::MyBubbleComponent(PatcherComponent *pc)
    : fillColour(assistance_fill_colour()),
      outlineColour(getLookAndFeel().findColour(juce::TooltipWindow::textColourId).withAlpha(0.4f)),
      circleColour(juce::Colours::red.withAlpha(0.3f)), patcherComponent(pc) {
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(false, false);
}

// Only stores the settings: the circle's path is built in updatePathAndBounds, so this has to come
// before the positioning call. The place argument is ignored.
void MyBubbleComponent::setUseCircle(bool use, double radius, double lineWidth, int, bool cold) {
    useCircle = use;
    circleRadius = radius;
    circleLineWidth = lineWidth;
    circleColour = (cold ? juce::Colours::blue : juce::Colours::red).withAlpha(0.3f);
}

// A distance is negative where rect sticks out of the room. With a room from x 0 to 1000 and a
// rect from 900 to 950, left is 900 and right is 50.
void MyBubbleComponent::getAvailableSpace(int &left, int &right, int &above, int &below,
                                          const juce::Rectangle<int> &rect) const {
    const juce::Rectangle<int> area = room_for(*this, rect.getCentre());
    left = rect.getX() - area.getX();
    right = area.getRight() - rect.getRight();
    above = rect.getY() - area.getY();
    below = area.getBottom() - rect.getBottom();
}

// Takes the tip and body in screen coordinates, builds the paths there, then moves everything so
// that the component's top left corner is the origin. Both setPosition variants end here.
void MyBubbleComponent::updatePathAndBounds(float tipX, float tipY, juce::Rectangle<float> body, int side) {
    contentRect = body;
    pointerSide = side;
    bubblePath.clear();
    circlePath.clear();
    const auto r = static_cast<float>(circleRadius);
    if (useCircle) circlePath.addEllipse(tipX - r, tipY - r, 2 * r, 2 * r);
    // The extra bottom strip belongs to the outline but not to contentRect, so paintContent is
    // never given that strip.
    const juce::Rectangle<float> bodyArea = body.withHeight(body.getHeight() + static_cast<float>(extraBottom));
    const juce::Point<float> tip(tipX, tipY);
    // The second rectangle is the area the pointer may reach into; joining a small square around
    // the tip to the body lets it get as far as the tip.
    bubblePath.addBubble(bodyArea, bodyArea.getUnion(juce::Rectangle<float>(tipX - 1, tipY - 1, 2, 2)), tip,
                         static_cast<float>(cornerSize), 6.0f);
    juce::Rectangle<float> bounds = bubblePath.getBounds();
    if (useCircle) bounds = bounds.getUnion(circlePath.getBounds());
    // A stroke extends beyond its path, so the bounds grow to keep the circle's line from being
    // cut off at the component's edge.
    const double zoom = patcherComponent ? patcherComponent->getZoomFactor() : 1.0;
    const int grow = static_cast<int>(zoom * circleLineWidth);
    const juce::Rectangle<int> b = bounds.getSmallestIntegerContainer().expanded(grow);
    // For example, with b at (310, 190) a tip at screen point (320, 200) is drawn at (10, 10).
    const auto offset = -b.getPosition().toFloat();
    bubblePath.applyTransform(juce::AffineTransform::translation(offset));
    circlePath.applyTransform(juce::AffineTransform::translation(offset));
    contentRect = contentRect.translated(offset.x, offset.y);
    if (const juce::Component *w = getParentComponent()) setBounds(w->getLocalArea(nullptr, b));
    else setBounds(b);
    repaint();
}

void MyBubbleComponent::setPosition(const juce::Rectangle<int> &target) {
    useCircle = false;
    double cw = 0, ch = 0;
    getContentSize(cw, ch);
    // The margins are totals for both sides: a content width of 100 with the default 16 gives a
    // body 116 wide, which leaves 8 on each side once the text is centred.
    double w = cw + marginX;
    if (minimumWidth > 0 && minimumWidth > w) w = minimumWidth;
    const double h = ch + marginY;
    int left = 0, right = 0, above = 0, below = 0;
    getAvailableSpace(left, right, above, below, target);
    const double cx = target.getX() + trunc_half(target.getWidth());
    const double cy = target.getY() + trunc_half(target.getHeight());
    double x = 0, y = 0, tx = 0, ty = 0;
    int side = 0;
    // The comparisons are strict, so ties fall through: equal left and right go to the right if
    // that beats above and below, and equal above and below end up below.
    if (left > right && left > above && left > below) {
        // Leaves a gap of 6 for the pointer: a target at x 500 and a width of 116 put the body
        // from 378 to 494. The pointer is on the body's right, hence side 3.
        x = target.getX() - w - 6;
        y = cy - trunc_half(h + extraBottom);
        side = 3;
        tx = target.getX();
        ty = cy;
    } else if (right > above && right > below) {
        x = target.getRight() + 6;
        y = cy - trunc_half(h + extraBottom);
        side = 1;
        tx = target.getRight();
        ty = cy;
    } else if (above > below) {
        x = cx - trunc_half(w);
        y = target.getY() - (h + extraBottom) - 6;
        side = 2;
        tx = cx;
        ty = target.getY();
    } else {
        x = cx - trunc_half(w);
        y = target.getBottom() + 6;
        side = 0;
        tx = cx;
        ty = target.getBottom();
    }
    updatePathAndBounds(static_cast<float>(tx), static_cast<float>(ty),
                        juce::Rectangle<double>(x, y, w, h).toFloat(), side);
}

void MyBubbleComponent::setPosition(int x, int y, const juce::Rectangle<int> &avoid) {
    double cw = 0, ch = 0;
    getContentSize(cw, ch);
    double w = cw + marginX;
    if (minimumWidth > 0 && minimumWidth > w) w = minimumWidth;
    const double h = ch + marginY;
    const juce::Rectangle<int> area = room_for(*this, {x, y});
    // Above is taken when the point lies in the upper half of avoid and the body fits there, or
    // whenever there is no room below. With avoid from y 200 to 220, a height of 40, the point at
    // 202 and the room starting at 0, top becomes 150.
    const bool roomAbove = area.getY() < avoid.getY() - h - 10;
    const bool roomBelow = !(area.getBottom() < y + h + 10);
    const bool goAbove = (y < avoid.getCentreY() && roomAbove) || !roomBelow;
    const double top = goAbove ? avoid.getY() - h - 10 : avoid.getBottom() + 10;
    double leftEdge = 0;
    int side = 1;
    // The body stands 75 pixels to the side of the point, on the left if the point is in the left
    // half and there is room, or if the right lacks room. With x 400, a width of 116 and the room
    // ending at 500, 591 is too far, so leftEdge is 209.
    if ((x < avoid.getCentreX() && area.getX() + w + 75 < x) || area.getRight() < x + w + 75) {
        leftEdge = x - w - 75;
        side = 3;
    } else {
        leftEdge = x + 75;
        side = 1;
    }
    updatePathAndBounds(static_cast<float>(x), static_cast<float>(y),
                        juce::Rectangle<double>(leftEdge, top, w, h).toFloat(), side);
}

void MyBubbleComponent::paintBubble(juce::Graphics &g) {
    if (showBubble) {
        g.setColour(fillColour);
        g.fillPath(bubblePath);
        g.setColour(outlineColour);
        g.strokePath(bubblePath, juce::PathStrokeType(1.33f));
    }
    // Independent of showBubble, so a hidden bubble still shows its circle.
    if (useCircle) {
        g.setColour(circleColour);
        g.strokePath(circlePath, juce::PathStrokeType(static_cast<float>(circleLineWidth)));
    }
    if (showBubble) {
        // The shifted origin and the clip apply to the content only; it paints from (0, 0) and
        // cannot spill over the outline.
        juce::Graphics::ScopedSaveState keep(g);
        g.setOrigin(contentRect.getTopLeft().toInt());
        g.reduceClipRegion(0, 0, static_cast<int>(contentRect.getWidth()), static_cast<int>(contentRect.getHeight()));
        paintContent(g, contentRect.getWidth(), contentRect.getHeight());
    }
}

void MyBubbleComponent::paint(juce::Graphics &g) { paintBubble(g); }

// ---- The message bubble. ----

MyBubbleMessageComponent::MyBubbleMessageComponent(PatcherComponent *pc)
    : MyBubbleComponent(pc), textColour(assistance_text_colour()) {
    live_bubbles().push_back(this);
    t_symbol *name = preferences_getsym("system_fontname");
    if (t_jfont *f = jfont_create(name && name->s_name[0] ? name->s_name : "", 0, 1, 13)) {
        // The font is copied before the jfont that supplied it is destroyed. If no jfont can be
        // made, the default-constructed font stays in use.
        if (const juce::Font *jf = jfont_get_juce_font(f)) font = *jf;
        jfont_destroy(f);
    }
}

MyBubbleMessageComponent::~MyBubbleMessageComponent() {
    stopTimer();
    auto &v = live_bubbles();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void MyBubbleMessageComponent::deleteAllOf(PatcherComponent *pc) {
    // Collected first because each delete erases its entry from live_bubbles(), which would upset
    // a loop running over that list.
    std::vector<MyBubbleMessageComponent *> doomed;
    for (MyBubbleMessageComponent *b : live_bubbles())
        if (b->patcherComponent == pc) doomed.push_back(b);
    for (MyBubbleMessageComponent *b : doomed) delete b;
}

// Must run before setPosition, since getContentSize reads the layout made here. Lines wrap at 250
// pixels at most and are balanced in length.
void MyBubbleMessageComponent::setText(const juce::String &t) {
    text = t;
    juce::AttributedString s;
    s.setJustification(juce::Justification::centredLeft);
    s.append(text, font, textColour);
    layout.createLayoutWithBalancedLineLengths(s, 250.0f);
    repaint();
}

void MyBubbleMessageComponent::getContentSize(double &width, double &height) {
    width = layout.getWidth();
    height = layout.getHeight();
}

void MyBubbleMessageComponent::paintContent(juce::Graphics &g, double width, double height) {
    const auto w = static_cast<float>(layout.getWidth()), h = static_cast<float>(layout.getHeight());
    layout.draw(g, juce::Rectangle<float>((static_cast<float>(width) - w) / 2, (static_cast<float>(height) - h) / 2,
                                          w, h));
}

void MyBubbleMessageComponent::paint(juce::Graphics &g) {
    // During a fade the stored picture is drawn with the current opacity; at full opacity, or with
    // no picture, the bubble is painted live.
    if (opacity == 1.0 || !snapshot) {
        paintBubble(g);
        paintExtraContent(g);
        return;
    }
    g.setOpacity(static_cast<float>(opacity));
    g.drawImageAt(*snapshot, 0, 0);
}

void MyBubbleMessageComponent::showAt(const juce::Rectangle<int> &target, const juce::String &t) {
    setText(t);
    setPosition(target);
    fadeIn();
}

void MyBubbleMessageComponent::showAt(int x, int y, const juce::Rectangle<int> &avoid, const juce::String &t) {
    setText(t);
    setPosition(x, y, avoid);
    fadeIn();
}

void MyBubbleMessageComponent::fadeIn() {
    // The old picture has to go before the new one is taken: createComponentSnapshot calls paint,
    // which would otherwise draw the old picture instead of the new text.
    snapshot.reset();
    toFront(false);
    if (fadeInTime < 1 || getLocalBounds().isEmpty()) {
        setVisible(true);
        repaint();
        return;
    }
    snapshot = std::make_unique<juce::Image>(createComponentSnapshot(getLocalBounds(), true));
    targetOpacity = 1.0;
    fadeEndTime = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(fadeInTime);
    startTimer(fadeInterval);
    setVisible(true);
}

// The caller must drop its pointer, as the object may be gone on return. While it fades, the
// bubble stays in live_bubbles().
void MyBubbleMessageComponent::deleteMe() {
    if (fadeOutTime < 1) {
        delete this;
        return;
    }
    targetOpacity = 0;
    deleteWhenFaded = true;
    fadeEndTime = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(fadeOutTime);
    startTimer(fadeInterval);
}

void MyBubbleMessageComponent::timerCallback() {
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    if (now < fadeEndTime) {
        // Moves by the remaining difference over the remaining ticks, so late ticks take bigger
        // steps. With 100 ms left, an opacity of 0.5 and a target of 1, that is 0.5 / 3.03, giving
        // about 0.665. In the last 33 ms steps falls below 1 and the clamp stops the overshoot.
        const double steps = static_cast<double>(fadeEndTime - now) / fadeInterval;
        opacity = std::clamp(opacity + (targetOpacity - opacity) / steps, 0.0, 1.0);
        repaint();
        return;
    }
    opacity = targetOpacity;
    stopTimer();
    if (deleteWhenFaded) {
        // No member may be touched after this, hence the return.
        delete this;
        return;
    }
    repaint();
}

// ---- Assistance. ----

AssistanceComponent::~AssistanceComponent() {
    // The bubble is a child of the window, not of this component, so it can go on fading after
    // this object is gone.
    if (bubble) bubble->deleteMe();
    bubble = nullptr;
    // With the preference off, show() wrote the text to the clue, so it is cleared here.
    if (!preferences_getchar("assistance")) jclue_clear();
}

void AssistanceComponent::show() {
    PatcherComponent *pc = patcherComponent;
    const int place = pc->getMouseNearPlace();
    BoxComponent *bc = pc->getMouseNearBox();
    if ((place != kInletPlace && place != kOutletPlace) || !bc) return;
    t_object *box = bc->getBox();
    const int index = pc->getMouseNearIndex();
    const bool outlet = place == kOutletPlace;
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pc->canvasToScreen(r.x, r.y, &x1, &y1);
    pc->canvasToScreen(r.x + r.width, r.y + r.height, &x2, &y2);
    const auto boxOnScreen = juce::Rectangle<int>::leftTopRightBottom(x1, y1, x2, y2);
    t_rect io{0, 0, 0, 0};
    if (jbox_ioplacement(box, pc->getPatcherView(), index, &io, nullptr, outlet ? 1 : 0) != 0) return;
    int sx = 0, sy = 0;
    // io is relative to the box: a box at x 100 with io.x 10 and io.width 8 has its port centre at
    // canvas x 114.
    pc->canvasToScreen(r.x + io.x + io.width / 2, r.y + io.y + io.height / 2, &sx, &sy);
    char text[2048] = {};
    char cold = 0;
    assist_getstring(box, outlet ? 2 : 1, index, text, &cold);
    const double zoom = pc->getZoomFactor();
    // The radius is the port's full width on screen, so a width of 8 at zoom 1.5 gives 12 and a
    // circle 24 across.
    const int radius = static_cast<int>(zoom * io.width);
    const juce::Rectangle<int> circle(sx - radius, sy - radius, 2 * radius, 2 * radius);
    if (!bubble) {
        // Drawn over the window's content, taking no clicks: a window of
        // its own in front would hide the port under its pointer from the
        // presses that start a cord.
        bubble = new MyBubbleMessageComponent(pc);
        if (juce::Component *w = pc->getTopLevelComponent()) w->addChildComponent(bubble);
    }
    bubble->setFadeTimes(fadeInTime, fadeOutTime);
    bubble->setUseCircle(true, radius, zoom * 3, place, !outlet && cold);
    if (!preferences_getchar("assistance")) {
        // Only the circle is shown then, and the text goes to the clue instead.
        bubble->setShowBubble(false);
        jclue_writetext(0, object_classname(box)->s_name, text);
    }
    bubble->showAt(circle.getCentreX(), circle.getCentreY(), boxOnScreen, juce::String::fromUTF8(text));
}

AssistancePatcherComponentListener::~AssistancePatcherComponentListener() { delete assistanceComponent; }

void AssistancePatcherComponentListener::freeingPatcherComponent(PatcherComponent *pc) {
    // This must precede deleteAllOf: the component's destructor still uses its bubble to start the
    // fade, and deleteAllOf then removes that bubble at once. The pointer is cleared so that the
    // destructor run by "delete this" does not delete it again.
    delete assistanceComponent;
    assistanceComponent = nullptr;
    MyBubbleMessageComponent::deleteAllOf(pc);
    delete this;
}

void AssistancePatcherComponentListener::makeAssistanceComponent(PatcherComponent *pc) {
    // The previous assistance goes in every case, so a null pc just removes it, and its bubble may
    // still be fading out while the new one fades in. Presentation views get none.
    delete assistanceComponent;
    assistanceComponent = nullptr;
    if (!pc || pc->getPresentation()) return;
    assistanceComponent = new AssistanceComponent(pc);
    assistanceComponent->setInterceptsMouseClicks(false, false);
    pc->addChildComponent(assistanceComponent);
    assistanceComponent->show();
}

} // namespace zam_editor
