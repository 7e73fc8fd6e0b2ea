// The holder's click screen: a transparent component over the held
// patcher component that takes every mouse and key event, finds the box
// under the mouse and asks the holder's client what the event does (close
// the holder, go on to the box, highlight the box with a caption, or
// nothing).  An empty area drags the holder window.  The highlighted box
// may carry a prototype button showing a count the client gives.  Main
// thread.
#include "zam/zam_jpatcherholder.h"
#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"

#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/holder/holder_internal.h"

#include <cstdio>

namespace zam_holder {

using zam_editor::BoxComponent;
using zam_editor::PatcherComponent;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// An answer of another type reads as 0, the same value callHandler supplies when the client gives
// none.
t_atom_long long_answer(const t_atom &a) { return atom_gettype(&a) == A_LONG ? atom_getlong(&a) : 0; }
t_symbol *symbol_answer(const t_atom &a) { return atom_gettype(&a) == A_SYM ? atom_getsym(&a) : nullptr; }

juce::String count_text(t_atom_long count) {
    // The longest 64-bit value takes 20 characters with its sign, so 32 bytes leave room for the
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(count));
    return juce::String(buf);
}

// Moves shorter than this after a key press are the mouse resting, not
// the user moving it: they leave the key's highlight alone.
constexpr juce::uint32 kKeyQuietMs = 100;

} // namespace

// Measuring and drawing both use this font; captionBackground and calculateSize would give wrong
// sizes if paint used another.
juce::Font labelFont() { return juce::Font("Arial", 14.0f, juce::Font::bold); }

// ---- The click screen. ----

PatcherClickScreen::PatcherClickScreen(JPatcherHolderComponent *h, juce::Component *pc, t_object *target,
                                       t_object *cl, t_object *held)
    : targetView(target), holder(h), client(cl), heldView(held), patcherComponent(pc) {
    // The second true lets child components take clicks, which the prototype button needs.
    setInterceptsMouseClicks(true, true);
    // A click leaves the keyboard with the holder (the patcher component
    // behind would otherwise take it).
    setMouseClickGrabsKeyboardFocus(false);
    setWantsKeyboardFocus(false);
    if (!patcherComponent) return;
    // Listening keeps the screen as large as the patcher component and tells it when that
    // component is deleted.
    patcherComponent->addComponentListener(this);
    patcherComponent->addAndMakeVisible(this);
    setBounds(0, 0, patcherComponent->getWidth(), patcherComponent->getHeight());
}

PatcherClickScreen::~PatcherClickScreen() {
    // The button goes first, while the screen it points to is still whole.
    prototypeButton.reset();
    if (patcherComponent) patcherComponent->removeComponentListener(this);
}

// The screen is a child of the patcher component, so its origin stays 0, 0 when that moves. Only a
// change of size is reported to the client, as width and height in two floats.
void PatcherClickScreen::componentMovedOrResized(juce::Component &c, bool, bool wasResized) {
    if (&c != patcherComponent) return;
    setBounds(0, 0, c.getWidth(), c.getHeight());
    if (!wasResized || !client) return;
    t_atom av[2], rv;
    atom_setfloat(av, c.getWidth());
    atom_setfloat(av + 1, c.getHeight());
    object_method_typed(client, S("resizeaction"), 2, av, &rv);
}

void PatcherClickScreen::componentBeingDeleted(juce::Component &c) {
    // Clearing the pointer keeps the destructor from removing its listener from a deleted
    // component.
    if (&c == patcherComponent) patcherComponent = nullptr;
}

// Finds the box by asking the top-level window what lies at the mouse while the screen itself is
// transparent to clicks, then walks up the parents to a BoxComponent. It returns null over empty
// canvas. As a side effect each call ends the window-drag state, so mouseDown sets draggingWindow
// only after calling it.
BoxComponent *PatcherClickScreen::boxUnderMouse(const juce::MouseEvent &e) {
    draggingWindow = false;
    juce::Component *top = getTopLevelComponent();
    if (!top) return nullptr;
    const juce::Point<int> at = e.getEventRelativeTo(top).getPosition();
    // Without this the search would stop at the screen, which covers the whole patcher. Children
    // stay clickable, so over the prototype button the walk goes from button to screen to patcher
    // component and finds no box.
    setInterceptsMouseClicks(false, true);
    juce::Component *hit = top->getComponentAt(at);
    setInterceptsMouseClicks(true, true);
    // The box itself or a component it contains.
    for (juce::Component *c = hit; c && c != patcherComponent; c = c->getParentComponent())
        if (auto *bc = dynamic_cast<BoxComponent *>(c)) return bc;
    return nullptr;
}

// Sends the client the target view, the held view, the box and, if given, one further argument.
// The box may be null, as when a key is pressed with nothing tracked. The answer is set to long 0
// beforehand, so callers can read it even without a client.
void PatcherClickScreen::callHandler(t_object *box, t_symbol *selector, const t_atom *argument, t_atom *answer) {
    atom_setlong(answer, 0);
    if (!client) return;
    t_atom av[4];
    atom_setobj(av, targetView);
    atom_setobj(av + 1, heldView);
    atom_setobj(av + 2, box);
    long n = 3;
    if (argument) av[n++] = *argument;
    object_method_typed(client, selector, n, av, answer);
    // A client that leaves the answer leaves the long 0.
    if (atom_gettype(answer) == A_NOTHING) atom_setlong(answer, 0);
}

void PatcherClickScreen::closeAfterAction() {
    // The client is told before the held view is hidden, so it can still work with the visible
    // view.
    if (client) object_method(client, S("invisaction"));
    if (heldView) patcherview_set_visible(heldView, 0);
    hideTargetMarker(targetView);
}

// The holder closed under a pressed button: the release goes to another
// window, perhaps not one of this program's.  Asking the platform for the
// buttons makes the toolkit read them again at its next mouse event, so
// that the next click is not taken for the old press still held.
void PatcherClickScreen::closeAfterPress() {
    closeAfterAction();
    juce::ModifierKeys::getCurrentModifiersRealtime();
}

void PatcherClickScreen::grabHolderFocus() {
    // The false leaves children out of the test: when a child of the holder has the focus, the
    // holder still asks for it.
    if (holder && !holder->hasKeyboardFocus(false)) holder->grabKeyboardFocus();
}

void PatcherClickScreen::mouseDown(const juce::MouseEvent &e) {
    BoxComponent *bc = boxUnderMouse(e);
    if (!bc) {
        grabHolderFocus();
        // The drag is measured relative to the holder, here and in mouseDrag, because the holder
        // is the component that moves.
        if (holder) dragger.startDraggingComponent(holder, e.getEventRelativeTo(holder));
        draggingWindow = true;
        return;
    }
    t_atom rv;
    callHandler(bc->getBox(), S("clickaction"), nullptr, &rv);
    const t_atom_long a = long_answer(rv);
    if (a == JPATCHERHOLDER_CLOSE) {
        closeAfterPress();
    } else if (a == JPATCHERHOLDER_PASS) {
        // The box's own handler can run code that closes the holder and deletes this screen, so
        // members are used afterwards only if the safe pointer still holds.
        juce::Component::SafePointer<PatcherClickScreen> self(this);
        // Set before the press is passed on, so that the drags and the release that follow go to
        // the same box.
        mouseDownBox = bc;
        bc->mouseDown(e.getEventRelativeTo(bc));
        if (self) grabHolderFocus();
    }
}

void PatcherClickScreen::mouseDoubleClick(const juce::MouseEvent &e) {
    BoxComponent *bc = boxUnderMouse(e);
    if (!bc) {
        grabHolderFocus();
        return;
    }
    // Unlike mouseDown, this does not set mouseDownBox: passing on a double click does not by
    // itself send later drags to the box.
    t_atom rv;
    callHandler(bc->getBox(), S("doubleclickaction"), nullptr, &rv);
    const t_atom_long a = long_answer(rv);
    if (a == JPATCHERHOLDER_CLOSE) {
        closeAfterPress();
    } else if (a == JPATCHERHOLDER_PASS) {
        juce::Component::SafePointer<PatcherClickScreen> self(this);
        bc->mouseDoubleClick(e.getEventRelativeTo(bc));
        if (self) grabHolderFocus();
    }
}

void PatcherClickScreen::mouseDrag(const juce::MouseEvent &e) {
    // The pressed box receives drags without a new search, so it keeps them when the mouse leaves
    // its area.
    if (BoxComponent *bc = mouseDownBox.getComponent()) {
        bc->mouseDrag(e.getEventRelativeTo(bc));
        // The drag handler may have deleted the box, so the safe pointer is tested again before bc
        // is used.
        if (mouseDownBox) setMouseCursor(bc->getMouseCursor());
    } else if (draggingWindow && holder) {
        dragger.dragComponent(holder, e.getEventRelativeTo(holder), nullptr);
    }
}

void PatcherClickScreen::mouseUp(const juce::MouseEvent &e) {
    if (BoxComponent *bc = mouseDownBox.getComponent()) {
        // Cleared before the call, so the box can delete the screen during its release without a
        // member being written later.
        mouseDownBox = nullptr;
        bc->mouseUp(e.getEventRelativeTo(bc));
    }
}

void PatcherClickScreen::mouseMove(const juce::MouseEvent &e) {
    // The toolkit repeats a move where the mouse already is when components
    // change under it; those are not the user's.
    const juce::Point<float> where = e.getScreenPosition().toFloat();
    if (where == lastMovePosition) return;
    // Unsigned subtraction stays right when the millisecond counter wraps. With a key at 1000, a
    // move at 1060 is dropped and one at 1100 is handled. A dropped move does not update
    // lastMovePosition, so a later event at the same place still counts.
    if (juce::Time::getMillisecondCounter() - lastKeyTime < kKeyQuietMs) return;
    lastMovePosition = where;
    // Captions are symbols, and gensym gives one pointer per text, so comparing pointers is enough
    // to detect a change.
    t_symbol *before = caption;
    BoxComponent *under = boxUnderMouse(e);
    if (under) {
        t_atom rv;
        callHandler(under->getBox(), S("trackaction"), nullptr, &rv);
        juce::Component::SafePointer<BoxComponent> alive(under);
        caption = symbol_answer(rv);
        // The track answer hands the move to the box itself and shows no caption, so the box gets
        // no highlight. The box is remembered in hoverBox because it must be sent a mouseExit once
        // the mouse leaves it.
        if (caption == S(JPATCHERHOLDER_TRACK) && alive) {
            under->mouseMove(e.getEventRelativeTo(under));
            caption = nullptr;
            // The box's mouseMove may delete it, so it is tested again before being stored.
            hoverBox = alive ? under : nullptr;
        }
        if (!alive) under = nullptr;
        else setMouseCursor(under->getMouseCursor());
    } else {
        caption = nullptr;
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    if (BoxComponent *hover = hoverBox.getComponent(); hover && hover != under) {
        // Cleared before mouseExit, so the exit is sent once even if that call leads to another
        // mouse event.
        hoverBox = nullptr;
        hover->mouseExit(e.getEventRelativeTo(hover));
        jclue_clear();
    }
    // Only a box that was given a caption is highlighted; any other answer removes the highlight.
    t_object *candidate = caption && under ? under->getBox() : nullptr;
    // Assigning only on a change avoids rebuilding the prototype button, and asking the client for
    // its count, at each move within one box.
    if (candidate != getTrackedBox()) {
        assignTrackingBox(candidate);
        repaint();
    } else if (candidate && caption != before) {
        repaint();
    }
}

// Asks the client about the key with the tracked box, which may be null. A long either closes the
// holder or lets the key go on, and an object names the next box to highlight. True means the key
// was used; false leaves it to other handlers.
bool PatcherClickScreen::keyPressed(const juce::KeyPress &key) {
    // Starts the quiet time in which mouseMove leaves the highlight chosen here alone.
    lastKeyTime = juce::Time::getMillisecondCounter();
    const bool tab = key.getKeyCode() == juce::KeyPress::tabKey;
    if (tab) clearPrototypeButton();
    t_atom code, rv;
    atom_setlong(&code, zam_keycode_from_juce_keycode(key.getKeyCode()));
    callHandler(getTrackedBox(), S("keyaction"), &code, &rv);
    if (atom_gettype(&rv) == A_LONG) {
        if (atom_getlong(&rv) == JPATCHERHOLDER_CLOSE) {
            closeAfterAction();
            return true;
        }
        // Tab with a long answer other than close drops the highlight and caption, yet the key is
        // still reported as unused.
        if (tab) {
            trackedBox = nullptr;
            trackedComponent = nullptr;
            hoverBox = nullptr;
            caption = nullptr;
            repaint();
        }
        return false;
    }
    if (atom_gettype(&rv) == A_OBJ) {
        auto *box = static_cast<t_object *>(atom_getobj(&rv));
        // Naming the box already tracked changes nothing, and the key goes on.
        if (box == getTrackedBox()) return false;
        assignTrackingBox(box);
        hoverBox = nullptr;
        caption = nullptr;
        // assignTrackingBox refuses a box outside the held patcher, so the result is read back. In
        // that case no caption is asked for, but the old highlight is repainted away and the key
        // counts as used.
        if (t_object *now = getTrackedBox()) {
            t_atom c;
            callHandler(now, S("caption"), nullptr, &c);
            caption = symbol_answer(c);
        }
        repaint();
        return true;
    }
    return false;
}

// A box counts as tracked only while its component is known too; the drawing and the client calls
// go through this test instead of reading trackedBox directly.
t_object *PatcherClickScreen::getTrackedBox() const { return trackedBox && trackedComponent ? trackedBox : nullptr; }

// Only a box of the held patcher can be tracked: the screen draws around
// its component.
void PatcherClickScreen::assignTrackingBox(t_object *box) {
    // The button belongs to the box tracked before, so it is removed even if the new box is then
    // refused.
    clearPrototypeButton();
    trackedBox = box;
    trackedComponent = nullptr;
    auto *pc = dynamic_cast<PatcherComponent *>(patcherComponent);
    BoxComponent *bc = pc && box ? pc->boxComponentFromBox(box) : nullptr;
    if (!bc) {
        trackedBox = nullptr;
        return;
    }
    trackedComponent = bc;
    // Called last because makePrototypeButton reads the box back through getTrackedBox, which
    // needs both fields set.
    makePrototypeButton(bc);
}

void PatcherClickScreen::makePrototypeButton(BoxComponent *bc) {
    t_object *box = getTrackedBox();
    if (!box || !bc) return;
    t_atom rv;
    callHandler(box, S("specialcount"), nullptr, &rv);
    const t_atom_long count = long_answer(rv);
    // Zero, or an answer that is not a long, means no button. The component is tested again
    // because the client may have changed the tracking while it was asked for the count.
    if (count == 0 || !trackedComponent) return;
    prototypeButton = std::make_unique<PrototypeButtonComponent>(bc, this, count);
    addAndMakeVisible(prototypeButton.get());
    prototypeButton->updateComponentBounds();
}

void PatcherClickScreen::clearPrototypeButton() { prototypeButton.reset(); }

// Called from the button's own mouseUp, and deletes that button. The box is read first, then
// tracking is cleared, and only then is the client told, so a client that calls back finds no
// highlight left. The caller must not touch the button afterwards.
void PatcherClickScreen::prototypeButtonClickedFor(BoxComponent *bc) {
    t_object *box = bc ? bc->getBox() : nullptr;
    trackedBox = nullptr;
    trackedComponent = nullptr;
    caption = nullptr;
    clearPrototypeButton();
    t_atom rv;
    callHandler(box, S("specialclick"), nullptr, &rv);
    if (long_answer(rv) != 0) repaint();
}

// Forgets the tracking, hover and press state of an earlier showing without calling the client.
void PatcherClickScreen::vis() {
    trackedBox = nullptr;
    trackedComponent = nullptr;
    caption = nullptr;
    hoverBox = nullptr;
    mouseDownBox = nullptr;
    // A place far off any screen, so that the first real move is not mistaken for a repeat.
    lastMovePosition = {-1e9f, -1e9f};
    clearPrototypeButton();
}

// Only informs the client; closeAfterAction also hides the held view and the target marker.
void PatcherClickScreen::invis() {
    if (client) object_method(client, S("invisaction"));
}

// The tracked box's patching rectangle in the screen's coordinates (the
// held patcher's zoom and scrolling applied).
t_rect PatcherClickScreen::trackedRect() const {
    // Callers get an empty rectangle when nothing is tracked.
    t_rect r{0, 0, 0, 0};
    t_object *box = getTrackedBox();
    if (!box) return r;
    jbox_get_patching_rect(box, &r);
    if (auto *pc = dynamic_cast<PatcherComponent *>(patcherComponent)) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        auto *self = const_cast<PatcherClickScreen *>(this);
        // Both corners are converted, so the zoom affects the size as well as the place. Corners
        // that land at 200, 100 and 320, 140 give a width of 120 and a height of 40.
        pc->canvasToComponentPosition(self, r.x, r.y, &x0, &y0);
        pc->canvasToComponentPosition(self, r.x + r.width, r.y + r.height, &x1, &y1);
        r = t_rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
    }
    return r;
}

juce::Rectangle<float> PatcherClickScreen::highlightOutline() const {
    if (!getTrackedBox()) return {};
    const t_rect r = trackedRect();
    // The outline stands 4 outside the box: 200, 100, 120, 40 becomes 196, 96, 128, 48.
    return juce::Rectangle<double>(r.x - 4, r.y - 4, r.width + 8, r.height + 8).toFloat();
}

juce::Rectangle<float> PatcherClickScreen::captionBackground() const {
    if (!getTrackedBox() || !caption) return {};
    const t_rect r = trackedRect();
    const juce::Font f = labelFont();
    const float w = f.getStringWidthFloat(juce::String::fromUTF8(caption->s_name));
    const float h = f.getHeight();
    const float cx = static_cast<float>(r.x + r.width / 2);
    // Centres the caption under the box. For the box at 200, 100, 120, 40 and a text 50 wide and
    // 16 high, cx is 260 and the background is 232, 146, 60, 19. Its top lies 2 below the
    // outline's lower edge at 144.
    return {cx - w / 2 - 3, static_cast<float>(r.y + r.height + 6), w + 10, h + 3};
}

void PatcherClickScreen::paint(juce::Graphics &g) {
    if (!getTrackedBox()) return;
    g.setColour(juce::Colours::white);
    g.drawRoundedRectangle(highlightOutline(), 4.0f, 2.0f);
    if (!caption) return;
    // The text begins 5 right of the background and 2 below its top.
    const juce::Rectangle<float> back = captionBackground();
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.fillRoundedRectangle(back, 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(labelFont());
    // The text area is 6 narrower and 3 lower than the background, which leaves the measured
    // height and 4 spare in width. In the example above that is 54 by 16, starting at 237, 148.
    g.drawText(juce::String::fromUTF8(caption->s_name),
               juce::Rectangle<int>(static_cast<int>(back.getX() + 5), static_cast<int>(back.getY() + 2),
                                    static_cast<int>(back.getWidth() - 6), static_cast<int>(back.getHeight() - 3)),
               juce::Justification::left, false);
}

// ---- The prototype button. ----

PrototypeButtonComponent::PrototypeButtonComponent(BoxComponent *bc, PatcherClickScreen *screen, t_atom_long n)
    : ZoomableComponent(bc->getZoomController()), buttonColour(juce::Colour(102, 124, 46)), boxComponent(bc),
      clickScreen(screen), count(n), watcher(bc) {
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
    setComponentEffect(&shadow);
    // The button is a child of the screen and not of the box, so it has to listen to follow the
    // box's moves.
    bc->addComponentListener(this);
    setInterceptsMouseClicks(true, false);
    calculateSize();
}

PrototypeButtonComponent::~PrototypeButtonComponent() {
    // The component keeps only a pointer to the shadow, a member about to be destroyed, so it is
    // detached first.
    setComponentEffect(nullptr);
    if (watcher) watcher->removeComponentListener(this);
}

// Must run whenever count changes, since both the bounds and the painted ellipse are built from
// these two sizes.
void PrototypeButtonComponent::calculateSize() {
    const juce::Font f = labelFont();
    textWidth = f.getStringWidth(count_text(count));
    textHeight = f.getHeight();
}

void PrototypeButtonComponent::setValue(t_atom_long n) {
    count = n;
    calculateSize();
    repaint();
}

// Adds 14 to the text width and 6 to its height, then centres the button on the box's top edge. A
// text of 16 by 14 over a box at 100, 50 and 60 wide gives 30 by 20 at 115, 40, half above the
// edge and half below.
void PrototypeButtonComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    double bx = 0, by = 0, bw = 0, bh = 0;
    if (watcher) watcher->getBoundsCanvasRelative(bx, by, bw, bh);
    w = textWidth + 14;
    h = textHeight + 6;
    x = bx + bw / 2 - w / 2;
    y = by - h / 2;
}

void PrototypeButtonComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }

void PrototypeButtonComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    // With the transform applied first, the rest is drawn in the same unscaled units that
    // getBoundsCanvasRelative uses.
    g.addTransform(t);
    const float w = static_cast<float>(textWidth + 14), h = textHeight + 6;
    // Moves the ellipse and the number together by 1 while the button is held down.
    if (pressed) g.setOrigin(1, 1);
    g.setColour(hover ? buttonColour.darker(0.4f) : buttonColour);
    g.fillEllipse(0, 0, w, h);
    g.setColour(juce::Colours::white);
    g.setFont(labelFont());
    // 36 is 4 plus 32, centred both across and down.
    g.drawText(count_text(count), juce::Rectangle<float>(0, 0, w, h), juce::Justification(36), false);
}

void PrototypeButtonComponent::mouseEnter(const juce::MouseEvent &) {
    hover = true;
    repaint();
    jclue_writemessage(gensym("objectpalette"), gensym("protobutton"));
}

void PrototypeButtonComponent::mouseExit(const juce::MouseEvent &) {
    hover = false;
    repaint();
    jclue_clear();
}

void PrototypeButtonComponent::mouseDown(const juce::MouseEvent &) {
    pressed = true;
    repaint();
}

// The click screen removes the button (this) when told of the click.
void PrototypeButtonComponent::mouseUp(const juce::MouseEvent &e) {
    pressed = false;
    repaint();
    // A press that turned into a drag is not a click and does nothing. This call has to stay the
    // last statement, because the button no longer exists when it returns.
    if (e.mouseWasClicked() && clickScreen && watcher) clickScreen->prototypeButtonClickedFor(boxComponent);
}

} // namespace zam_holder
