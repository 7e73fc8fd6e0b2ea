// The patcher component's mouse gestures: what a press, drag, release and
// move do on the empty canvas and on a box, in a locked and an unlocked
// view.  A press is classified by the box hit test (or a cord under the
// point); a drag on the canvas draws the rubber band, a drag on a box body
// moves the selected boxes (after an Alt-drag duplicate, the copies), a
// drag on an inner cord segment moves that segment, a drag on an edge of
// the initial window rectangle sizes it.  Every edit of a gesture runs in
// one transaction of the patcher's controller, opened at most once per
// gesture and closed on release: one gesture, one undo step.  Main thread.
#include "jpatcherlib/editor/bubble.h"
#include "jpatcherlib/editor/assist/signalprobe.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/sizing/sizing.h"

#include "zam/zam_fontinfo.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zam_editor {

namespace {

// The box hit test's answer is cast straight to these values, so kNone to kGrow must keep the
// numbers jbox_hittest uses. kCord is assigned here when a cord lies under the mouse.
enum Place { kNone = 0, kBody = 1, kInlet = 2, kOutlet = 3, kGrow = 4, kCord = 5 };

// Inclusive of a zero-sized band lying inside the area: "touching" counts.
bool touches(const juce::Rectangle<float> &a, const juce::Rectangle<float> &b) {
    // The comparisons include equality, so a band of no width or height at 10, 10 touches an area
    // from 0 to 20. The area itself must not be empty: a box reduced to nothing by its margin is
    // not touched.
    return a.getX() <= b.getRight() && b.getX() <= a.getRight() && a.getY() <= b.getBottom() &&
           b.getY() <= a.getBottom() && !a.isEmpty();
}

} // namespace

// ---- The content component hands the canvas's events on. ----

void PatcherContentComponent::mouseDown(const juce::MouseEvent &e) { patcherComponent->mouseDown(e); }
// The event passes through with its positions still relative to the content component; the
// handlers convert it with toWorld before using it.
void PatcherContentComponent::mouseDrag(const juce::MouseEvent &e) { patcherComponent->mouseDrag(e); }
void PatcherContentComponent::mouseUp(const juce::MouseEvent &e) { patcherComponent->mouseUp(e); }
void PatcherContentComponent::mouseMove(const juce::MouseEvent &e) { patcherComponent->mouseMove(e); }
void PatcherContentComponent::mouseEnter(const juce::MouseEvent &e) { patcherComponent->mouseEnter(e); }
void PatcherContentComponent::mouseExit(const juce::MouseEvent &e) { patcherComponent->mouseExit(e); }
void PatcherContentComponent::mouseDoubleClick(const juce::MouseEvent &e) { patcherComponent->mouseDoubleClick(e); }

// ---- Listeners and helpers. ----

void PatcherComponent::addStandardListeners() {
    // The list holds raw pointers, and hooks run from its end, so of these three the signal
    // probe's listener is told first.
    addPatcherComponentListener(new AssistancePatcherComponentListener());
    addPatcherComponentListener(new SizingPatcherComponentListener());
    addPatcherComponentListener(new SignalProbePatcherComponentListener());
}

void PatcherComponent::freeListeners() {
    // Works on a copy of an already emptied list: a listener that removes itself during
    // freeingPatcherComponent then neither disturbs the loop nor gets a second call.
    const auto copy = listeners;
    listeners.clear();
    for (size_t i = copy.size(); i-- > 0;) copy[i]->freeingPatcherComponent(this);
}

void PatcherComponent::addPatcherComponentListener(PatcherComponentListener *l) {
    // Null and listeners already in the list are ignored, so a hook reaches a listener once
    // however often it was added.
    if (l && std::find(listeners.begin(), listeners.end(), l) == listeners.end()) listeners.push_back(l);
}

void PatcherComponent::removePatcherComponentListener(PatcherComponentListener *l) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
}

template <class Hook> void PatcherComponent::tellListeners(Hook hook) {
    // Walks backwards by index and checks the size again before each call, because a hook may
    // remove listeners. With three listeners, if the call at index 2 removes two, index 1 is
    // skipped and index 0 is still told.
    for (size_t i = listeners.size(); i-- > 0;)
        if (i < listeners.size()) (listeners[i]->*hook)(this);
}

juce::Point<int> PatcherComponent::toWorld(const juce::MouseEvent &e) const {
    // Events arrive relative to the content or to a box. Press, last and band positions are all
    // kept in world coordinates, so that events from different components can be compared.
    return e.getEventRelativeTo(world.get()).getPosition();
}

void PatcherComponent::eventToCanvas(const juce::MouseEvent &e, double *x, double *y) const {
    const auto w = toWorld(e);
    worldToCanvas(w.x, w.y, x, y);
}

void PatcherComponent::closeTransaction() {
    if (!transactionOpen) return;
    // The flag is cleared before the controller is called, so a nested call returns at once and
    // one begin gets one end. Callers may call this without knowing whether a transaction is open.
    transactionOpen = false;
    if (patcherController) jpatchercontroller_endtransaction(patcherController);
}

// Null when the mouse is near a cord or near nothing, since both kinds of component share one
// field.
BoxComponent *PatcherComponent::getMouseNearBox() const { return dynamic_cast<BoxComponent *>(mouseNearComponent); }
PatchlineComponent *PatcherComponent::getMouseNearLine() const {
    return dynamic_cast<PatchlineComponent *>(mouseNearComponent);
}

void PatcherComponent::fireExitHook(int place) {
    switch (place) {
    case kInlet: tellListeners(&PatcherComponentListener::mouseExitInletArea); break;
    case kOutlet: tellListeners(&PatcherComponentListener::mouseExitOutletArea); break;
    case kBody: tellListeners(&PatcherComponentListener::mouseExitBox); break;
    case kCord: tellListeners(&PatcherComponentListener::mouseExitLine); break;
    // kNone and kGrow have no hook.
    default: break;
    }
}

void PatcherComponent::fireEnterHook(int place) {
    switch (place) {
    case kInlet: tellListeners(&PatcherComponentListener::mouseEnterInletArea); break;
    case kOutlet: tellListeners(&PatcherComponentListener::mouseEnterOutletArea); break;
    case kBody: tellListeners(&PatcherComponentListener::mouseEnterBox); break;
    case kCord: tellListeners(&PatcherComponentListener::mouseEnterLine); break;
    default: break;
    }
}

void PatcherComponent::updateMouseNearParameters(int place, SelectableComponent *c, int index) {
    // An unchanged place, component and index fires nothing, so moves within one area stay quiet.
    // Going from inlet 0 to inlet 1 of the same box does count as a change and fires exit, then
    // enter.
    if (place == mouseNearPlace && c == mouseNearComponent && index == mouseNearIndex) return;
    // The exit hook runs while the fields still describe the old place, and the enter hook after
    // they describe the new one, so a listener that asks getMouseNearBox or getMouseNearLine gets
    // the matching component in both.
    fireExitHook(mouseNearPlace);
    mouseNearPlace = place;
    mouseNearComponent = c;
    mouseNearIndex = index;
    fireEnterHook(place);
}

// A cord component going away: the gesture and the hover forget it.
void PatcherComponent::forgetCord(PatchlineComponent *lc) {
    if (draggedCord == lc) draggedCord = nullptr;
    if (pressedComponent == lc) pressedComponent = nullptr;
    // Fires the exit hook with the cord still in place, so this has to run before the cord
    // component is destroyed.
    if (mouseNearComponent == lc) updateMouseNearParameters(0, nullptr, 0);
    t_object *line = lc->getObject();
    // moveBoxes hands movedLines to the controller at each step of a drag; an entry left here
    // would refer to a line that is gone.
    movedLines.erase(std::remove_if(movedLines.begin(), movedLines.end(),
                                    [line](const t_atom &a) { return atom_getobj(&a) == line; }),
                     movedLines.end());
    // The same guarded backward walk as tellListeners, written out because this hook also takes
    // the cord.
    for (size_t i = listeners.size(); i-- > 0;)
        if (i < listeners.size()) listeners[i]->freeingLine(this, lc);
}

// A box freed under its press: the press ends as if the button came up at
// the press point with the press's modifiers.
void PatcherComponent::releaseGestureForFreedBox(BoxComponent *bc) {
    if (mouseNearComponent == bc) updateMouseNearParameters(0, nullptr, 0);
    // Being hovered or selected is not enough: unless this box took the press and the button is
    // still down, there is no gesture to end.
    if (pressedComponent != bc || !mouseIsDown) return;
    // mouseDownPosition is in world coordinates, while a mouse event for a box needs positions
    // relative to that box.
    const auto local = bc->getLocalPoint(world.get(), mouseDownPosition).toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), local,
                             pressModifiers.withoutMouseButtons(), juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, bc, bc, now,
                             local, now, 1, false);
    // Uses the box's normal release path, so a move or sizing in progress ends and its transaction
    // closes. Otherwise an open undo step would outlive the box.
    mouseUp(e, bc);
}

// ---- Cords under the mouse. ----

PatchlineComponent *PatcherComponent::getPatchLineForMouseEvent(const juce::MouseEvent &e, int *segment) {
    // A cord with an active handle takes precedence over whatever is drawn under the point, and is
    // reported with segment 0.
    if (PatchlineComponent *handled = activeCordLine()) {
        if (segment) *segment = 0;
        return handled;
    }
    if (!cordsLayer->isVisible()) return nullptr;
    const auto w = toWorld(e);
    // Tests one cord in its own coordinates. The caller's segment is written on a hit only, so a
    // miss leaves it as it was.
    auto test = [&](PatchlineComponent *lc) {
        if (!lc->isVisible()) return false;
        int seg = 0;
        const auto p = lc->getLocalPoint(world.get(), w);
        if (!lc->hitTest(p.x, p.y, &seg)) return false;
        if (segment) *segment = seg;
        return true;
    };
    // Selected cords are tried first: where cords cross or overlap, the press goes to the one
    // already selected.
    for (int i = 0; i < lineSelection.getNumSelected(); i++)
        if (auto *lc = dynamic_cast<PatchlineComponent *>(lineSelection.getSelectedItem(i)))
            if (test(lc)) return lc;
    for (PatchlineComponent *lc : lineComponents)
        if (test(lc)) return lc;
    return nullptr;
}

// Settles what a press on a cord does: Command removes a segment, Shift toggles the cord's
// selection, a plain press selects the cord alone and may start a segment drag. Both the canvas
// press and the box press end here when a cord is under the mouse.
void PatcherComponent::handleClickOnPatchline(const juce::MouseEvent &e, PatchlineComponent *lc, int segment) {
    pressPlace = kCord;
    pressModifiers = e.mods;
    pressedComponent = lc;
    t_atom cord = obj_atom(lc->getObject());
    // Segment 0 cannot be removed this way and falls through to the selection below. The
    // controller's index is one lower: segment 2 is passed as 1.
    if (e.mods.isCommandDown() && segment > 0) {
        if (patcherController) jpatchercontroller_removesegment(patcherController, &cord, segment - 1);
        return;
    }
    const bool popup = e.mods.isPopupMenu();
    if (e.mods.isShiftDown()) {
        if (lc->isSelected()) lineSelection.deselect(lc);
        else lineSelection.addToSelection(lc);
        // Shift may just have deselected the last cord; then there is nothing left for a popup
        // click to act on.
        if (lineSelection.getNumSelected() == 0) return;
        if (popup) popupClickPending = !popupClickPending;
        return;
    }
    // A popup click on a selected cord keeps the whole selection, so that a menu can act on all of
    // it. Other presses reduce the selection to this cord.
    if (!(lc->isSelected() && popup)) {
        boxSelection.deselectAll();
        lineSelection.deselectAll();
    }
    lineSelection.addToSelection(lc);
    if (popup) {
        popupClickPending = !popupClickPending;
        return;
    }
    // Keeps the first and last segments from being dragged: with two midpoints only segment 1
    // passes, and a cord with fewer than two midpoints has no segment to drag.
    if (segment > 0 && segment < jpatchline_get_nummidpoints(lc->getObject())) {
        draggedCord = lc;
        draggedSegment = segment;
        // The transaction opens at the press and mouseUp closes it, so the drag steps in between
        // make one undo step.
        if (!transactionOpen && patcherController) {
            jpatchercontroller_begintransaction_localized(patcherController, S("movesegment"));
            transactionOpen = true;
        }
        firstSegmentStep = true;
    }
}

void PatcherComponent::handleDragPatchline(const juce::MouseEvent &e) {
    // Holds back recomputing the canvas bounds while the cord moves; the release clears this and
    // calls doUpdateBounds once.
    boundsUpdateSuspended = true;
    const auto w = toWorld(e);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The controller gets the step since the last event, not the distance from the press: events
    // at 100, 104 and 110 send 4 and then 6. That is why lastMousePosition must be updated at the
    // end, even when nothing was moved.
    worldToCanvas(lastMousePosition.x, lastMousePosition.y, &x0, &y0);
    worldToCanvas(w.x, w.y, &x1, &y1);
    if (draggedCord && patcherController) {
        t_atom cord = obj_atom(draggedCord->getObject());
        // The third argument marks the first step of a drag with 1; later steps pass 0.
        jpatchercontroller_movesegment(patcherController, &cord, firstSegmentStep ? 1 : 0, draggedSegment, x1 - x0,
                                       y1 - y0);
    }
    firstSegmentStep = false;
    lastMousePosition = w;
}

// ---- Rubber band. ----

void PatcherComponent::repaintDragRect() {
    // A band without any extent has not been drawn. One that is flat in a single direction still
    // is, hence the test of both sizes.
    if (rubberBand.getWidth() == 0 && rubberBand.getHeight() == 0) return;
    // One unit more on each side, so the band's outline is repainted too. Callers use this before
    // changing rubberBand, to clear the old band, and after it, to draw the new one.
    const auto r = rubberBand.expanded(1);
    content->repaint(content->getLocalArea(world.get(), r));
}

// Sets the selection from a band, or selects everything eligible when r is null. With toggle the
// band inverts the state from the start of the drag. When selectCords is false, the cords'
// selection is left as it is.
void PatcherComponent::selectWithin(bool selectBoxes, bool selectCords, const juce::Rectangle<int> *r, bool toggle) {
    if (getLocked()) return;
    SelectedComponentSet::Batch batch(lineSelection);
    const bool pres = getPresentation();
    // In presentation cords are not selectable, whatever the caller asked for.
    if (pres) selectCords = false;
    const auto band = r ? r->toFloat() : juce::Rectangle<float>();
    // The selection ends as if emptied and filled again; only the
    // components whose state changes are told (and tell the view).
    auto apply = [](SelectedComponentSet &set, SelectableComponent *c, bool want) {
        if (want == c->isSelected()) return;
        if (want) set.addToSelection(c);
        else set.deselect(c);
    };
    auto startedSelected = [](SelectableComponent *c) {
        // mouseDrag sets this mark when a band starts; a component without it counts as unselected
        // at that time.
        return static_cast<bool>(c->getProperties().getWithDefault("selected_at_drag_start", false));
    };
    if (selectBoxes) {
        // A box component is larger than its box by a margin that grows with the zoom. Taking it
        // off makes the band react to the box itself.
        const float inset = static_cast<float>(BoxComponent::getMargin() * getZoomFactor());
        const bool bglocked = patcher && object_attr_getchar(patcher, S("bglocked"));
        const bool bgShown = backgroundLayer->isVisible() && !bglocked;
        const bool fgShown = foregroundLayer->isVisible();
        for (BoxComponent *bc : boxComponents) {
            t_object *box = bc->getBox();
            // A box on a hidden layer, on a locked background or outside the presentation stays at
            // want == false. It is therefore taken out of the selection, not merely skipped.
            bool eligible = jbox_get_background(box) ? bgShown : fgShown;
            if (eligible && pres) eligible = jbox_get_presentation(box) != 0;
            bool want = false;
            if (eligible) {
                if (r) {
                    const bool inside = touches(bc->getBounds().toFloat().reduced(inset), band);
                    // Compares with the state at the start of the drag, not the current one. A
                    // selected box is deselected while the band covers it and selected again when
                    // the band shrinks away; using the current state would flip it at every mouse
                    // event.
                    want = toggle ? inside != startedSelected(bc) : inside;
                } else {
                    want = true;
                }
            }
            apply(boxSelection, bc, want);
        }
    }
    if (selectCords) {
        if (!cordsLayer->isVisible()) {
            // Hidden cords must not stay selected, or a later command would act on something the
            // user cannot see.
            lineSelection.deselectAll();
            return;
        }
        for (PatchlineComponent *lc : lineComponents) {
            bool want = true;
            if (r) {
                int seg = 0;
                const bool inside = lc->intersects(*r, &seg);
                want = toggle ? inside != startedSelected(lc) : inside;
            }
            apply(lineSelection, lc, want);
        }
    }
}

// ---- The initial window rectangle. ----

void PatcherComponent::canSizeOpenRect(const juce::MouseEvent &e, bool *width, bool *height, bool *deviceWidth) {
    bool w = true, h = true, dw = false;
    t_patcherview *pv = view_of(patcherView);
    if (pv && pv->owner && zgetfn(pv->owner, S("cansizeopenrect"))) {
        t_atom_long aw = 1, ah = 1;
        // The owner's first answer permits the width, the second the height. Refusing the height
        // turns on device mode, in which the right edge stands for "devicewidth".
        object_method(pv->owner, S("cansizeopenrect"), &aw, &ah);
        if (!aw) w = false;
        if (!ah) {
            h = false;
            dw = true;
        }
    }
    double x = 0, y = 0;
    eventToCanvas(e, &x, &y);
    t_rect r = attr_rect(patcher, "openrect");
    if (dw) {
        r.width = object_attr_getfloat(patcher, S("devicewidth"));
        r.height = object_attr_getfloat(patcher, S("deviceheight"));
    }
    // The cast truncates towards zero, so the edge catches a little under 3 units on either side:
    // with a width of 500, x = 497.5 gives -2 and still counts as a hit.
    const int ix = static_cast<int>(x - r.width), iy = static_cast<int>(y - r.height);
    // The right edge reaches down to just below the rectangle's height; with no height there is no
    // lower limit. The bottom edge on the next line follows the same pattern with the width.
    const bool wHit = w && r.width > 0 && ix >= -2 && ix <= 2 && (r.height < 1 || y < r.height + 2);
    const bool hHit = h && r.height != 0 && iy >= -2 && iy <= 2 && (r.width < 1 || x < r.width + 2);
    if (width) *width = wHit;
    if (height) *height = hHit;
    // Reports the mode even when no edge was hit, so callers have to look at width and height
    // first.
    if (deviceWidth) *deviceWidth = dw;
}

void PatcherComponent::showObjectPalette(const juce::MouseEvent &e) {
    double x = 0, y = 0;
    eventToCanvas(e, &x, &y);
    t_patcherview *pv = view_of(patcherView);
    // Snaps before the message is sent, so the palette receives the grid point and not the raw
    // mouse position.
    if (pv && pv->gridsnap) jpatcher_snappointtogrid(patcher, &x, &y);
    t_atom a[2];
    atom_setfloat(a, static_cast<float>(x));
    atom_setfloat(a + 1, static_cast<float>(y));
    if (patcherView && zgetfn(patcherView, S("objectpalette")))
        object_method_typed(patcherView, S("objectpalette"), 2, a, nullptr);
}

void PatcherComponent::setConnectionsVisible(bool visible) {
    // The wish is remembered even in presentation, where the cords stay hidden regardless.
    connectionsVisible = visible;
    if (getPresentation() || !visible) {
        // Deselects before hiding, so no invisible cord remains selected. The hidden layer also
        // stops cord hit tests and makes inlets and outlets act as box body.
        lineSelection.deselectAll();
        cordsLayer->setVisible(false);
    } else {
        cordsLayer->setVisible(true);
    }
    repaint();
}

// ---- Moving boxes. ----

void PatcherComponent::beginMoveSelectedBoxes() {
    // Collects the boxes first, because beginMoveBoxes works from a plain array. With nothing
    // selected no move begins, and moveBoxes then returns at once.
    std::vector<t_object *> boxes;
    for (int i = 0; i < boxSelection.getNumSelected(); i++)
        if (auto *bc = dynamic_cast<BoxComponent *>(boxSelection.getSelectedItem(i))) boxes.push_back(bc->getBox());
    if (!boxes.empty()) beginMoveBoxes(static_cast<long>(boxes.size()), boxes.data(), "Move");
}

void PatcherComponent::beginMoveBoxes(long count, t_object **boxes, const char *label) {
    // A call during a move ends that move and starts no new one.
    if (movingBoxes) {
        endMoveBoxes();
        return;
    }
    const bool pres = getPresentation();
    // An Alt-drag has already opened a transaction for the duplicate; the move joins it, so both
    // are undone together.
    if (!transactionOpen && patcherController) {
        const char *thing = nullptr;
        localize_lookupstring(S("things"), S(count == 1 ? "box" : "boxes"), &thing);
        const std::string name = std::string(label ? label : "") + " " + (thing ? thing : "");
        jpatchercontroller_begintransaction(patcherController, name.c_str());
        transactionOpen = true;
    }
    std::vector<t_atom> atoms;
    atoms.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; i++) atoms.push_back(obj_atom(boxes[i]));
    // The rectangles are saved before the first setboxrect changes them; this is what undo
    // restores.
    if (patcherController)
        jpatchercontroller_saveboxrects(patcherController, rect_attr(pres), static_cast<t_atom_long>(atoms.size()),
                                        atoms.data());
    currentBoxes.clear();
    otherStartRects.clear();
    moveAtoms.clear();
    movedLines.clear();
    // Runs from the last box to the first. A box without a component is left out of all three
    // lists, so currentBoxes and otherStartRects keep matching indices, which moveBoxes relies on.
    for (long i = count; i-- > 0;) {
        BoxComponent *bc = boxComponentFromBox(boxes[i]);
        if (!bc) continue;
        t_rect r{0, 0, 0, 0}, other{0, 0, 0, 0};
        get_rect(boxes[i], pres, &r);
        get_rect(boxes[i], !pres, &other);
        // moveBoxes computes each position from these start values, so rounding or constraints in
        // one step do not build up over the drag.
        auto &props = bc->getProperties();
        props.set("start_x", r.x);
        props.set("start_y", r.y);
        props.set("start_width", r.width);
        props.set("start_height", r.height);
        currentBoxes.push_back(bc);
        otherStartRects.push_back(other);
        moveAtoms.push_back(obj_atom(boxes[i]));
    }
    movingBoxes = true;
    firstMoveStep = true;
    // Listeners and the view are told after the lists and flags are set, so a handler finds the
    // move already under way.
    tellListeners(&PatcherComponentListener::mouseDragBoxBegin);
    if (patcherView) object_notify(patcherView, S("startmoveboxes"), nullptr);
    boundsUpdateSuspended = true;
}

// dx and dy are the whole distance from the press in canvas units, not the last step. A box that
// started at x = 50 and has been dragged 30 goes to 80, however many events came between.
void PatcherComponent::moveBoxes(double dx, double dy) {
    if (!movingBoxes || currentBoxes.empty()) return;
    const bool pres = getPresentation();
    // Copies from an Alt-drag move in their patching and presentation rectangles alike, since both
    // lie exactly on those of the originals.
    const bool both = duplicatedInDrag;
    const bool patchingMoves = both || !pres;
    // Shift drops a small sideways drift: (4, 30) becomes (0, 30) and (30, 4) becomes (30, 0),
    // while (15, 30) stays as it is. Equal distances under 10 keep the horizontal one. The live
    // modifier state is read, so Shift can be pressed or released during the drag.
    if (juce::ModifierKeys::currentModifiers.isShiftDown()) {
        const int ax = std::abs(static_cast<int>(dx)), ay = std::abs(static_cast<int>(dy));
        if (ay > ax) {
            if (ax < 10) dx = 0;
        } else if (ay < 10) {
            dy = 0;
        }
    }
    // The first box serves as the gauge for the cords: its patching rectangle is read before and
    // after the update, and the difference is what the midpoints move by.
    t_object *first = currentBoxes.front()->getBox();
    t_rect before{0, 0, 0, 0};
    if (patchingMoves) jbox_get_patching_rect(first, &before);
    // Groups the changes of all boxes; it must be paired with jpatcher_finishbulkupdate below, so
    // no early return may come between them.
    jpatcher_beginbulkupdate(patcher);
    for (size_t i = 0; i < currentBoxes.size(); i++) {
        BoxComponent *bc = currentBoxes[i];
        t_object *box = bc->getBox();
        const auto &props = bc->getProperties();
        t_atom a = obj_atom(box);
        t_rect r{0, 0, 0, 0};
        // Reads the current rectangle for its size and replaces only x and y.
        get_rect(box, pres, &r);
        r.x = static_cast<double>(props["start_x"]) + dx;
        r.y = static_cast<double>(props["start_y"]) + dy;
        if (patcherController) jpatchercontroller_setboxrect(patcherController, 0, &a, rect_attr(pres), &r);
        if (both && i < otherStartRects.size()) {
            t_rect o{0, 0, 0, 0};
            get_rect(box, !pres, &o);
            o.x = otherStartRects[i].x + dx;
            o.y = otherStartRects[i].y + dy;
            if (patcherController) jpatchercontroller_setboxrect(patcherController, 0, &a, rect_attr(!pres), &o);
        }
    }
    jpatcher_finishbulkupdate(patcher);
    if (pressPlace == kBody) tellListeners(&PatcherComponentListener::mouseDraggedBox);
    if (patchingMoves && patcherController) {
        // The cords are looked up once per move, and their midpoints are saved before the first
        // shift so that undo can restore them.
        if (firstMoveStep) {
            t_atom_long n = 0;
            t_atom *lines = nullptr;
            jpatcher_getfullyconnectedlines(patcher, static_cast<t_atom_long>(moveAtoms.size()), moveAtoms.data(), &n,
                                            &lines);
            // The returned array is copied and then released here; movedLines owns its own copy.
            movedLines.assign(lines, lines + n);
            if (lines) sysmem_freeptr(lines);
            if (!movedLines.empty())
                jpatchercontroller_savelinemidpoints(patcherController, static_cast<t_atom_long>(movedLines.size()),
                                                     movedLines.data());
        }
        t_rect after{0, 0, 0, 0};
        jbox_get_patching_rect(first, &after);
        // Unlike the boxes, the midpoints take the step made in this call. It is measured on the
        // box, so the cords follow what the box really did even where that differs from dx and dy.
        const double mx = after.x - before.x, my = after.y - before.y;
        if (!movedLines.empty() && (mx != 0 || my != 0))
            jpatchercontroller_movelines(patcherController, 0, static_cast<t_atom_long>(movedLines.size()),
                                         movedLines.data(), mx, my);
    }
    firstMoveStep = false;
}

void PatcherComponent::endMoveBoxes() {
    if (movingBoxes) {
        // Told before finishMoveOrSizeObjects empties the lists, while the moved boxes are still
        // known.
        tellListeners(&PatcherComponentListener::mouseDragBoxEnd);
        movingBoxes = false;
    }
    if (patcherView) object_notify(patcherView, S("endmoveboxes"), nullptr);
    finishMoveOrSizeObjects();
}

void PatcherComponent::finishMoveOrSizeObjects() {
    // Copied before currentBoxes is cleared; the span and the check for an empty gesture below
    // depend on it.
    std::vector<t_atom> atoms;
    atoms.reserve(currentBoxes.size());
    for (BoxComponent *bc : currentBoxes) atoms.push_back(obj_atom(bc->getBox()));
    t_rect span{0, 0, 0, 0};
    if (!atoms.empty())
        jpatcher_boxspan(patcher, patcherView, static_cast<t_atom_long>(atoms.size()), atoms.data(), &span);
    for (size_t i = currentBoxes.size(); i-- > 0;) {
        // The start values belong to one gesture; left behind, they would be stale for the next
        // one.
        auto &props = currentBoxes[i]->getProperties();
        for (const char *k : {"start_x", "start_y", "start_width", "start_height", "start_fontsize"}) props.remove(k);
    }
    currentBoxes.clear();
    otherStartRects.clear();
    moveAtoms.clear();
    movedLines.clear();
    // Closed before any scrolling or bounds update, so those stay outside the undo step.
    closeTransaction();
    boundsUpdateSuspended = false;
    if (atoms.empty()) return;
    // The visible canvas: the viewport's area from content to world to
    // canvas units.
    const auto area = world->getLocalArea(content.get(), viewport->getViewArea());
    double vx = 0, vy = 0, vr = 0, vb = 0;
    worldToCanvas(area.getX(), area.getY(), &vx, &vy);
    worldToCanvas(area.getRight(), area.getBottom(), &vr, &vb);
    // An overlap test with strict comparisons: boxes that merely touch the edge count as out of
    // view. With a visible area from 0 to 800, a span starting at x = 800 makes the view scroll.
    const bool visible = span.x < vr && vx < span.x + span.width && span.y < vb && vy < span.y + span.height;
    // A viewport without a width has no visible area yet, so scrolling is skipped.
    if (!visible && viewport->getViewWidth() > 0) {
        scrollViewportToShow(span, true);
        return;
    }
    // One recomputation serves the whole gesture: the queued one is dropped.
    if (updateBoundsQelem) qelem_unset(updateBoundsQelem);
    doUpdateBounds();
}

// Duplicates the selected boxes exactly over themselves; the copies become
// the selection (the controller selects them in this view).
void PatcherComponent::duplicateSelection() {
    if (!patcherController) return;
    std::vector<t_atom> atoms;
    for (int i = 0; i < boxSelection.getNumSelected(); i++)
        if (auto *bc = dynamic_cast<BoxComponent *>(boxSelection.getSelectedItem(i)))
            atoms.push_back(obj_atom(bc->getBox()));
    if (atoms.empty()) return;
    // The copy lands on its originals and is dragged: the Duplicate
    // command's remembered displacement no longer applies.
    forgetLastDuplicatedSpan();
    // Turns off the displacement duplicates normally get and keeps the old setting, which the last
    // line restores.
    const t_atom_long old = jpatchercontroller_disableoffset(patcherController, 1);
    // Names this view for the duration of the duplication only; it is reset to null right after.
    jpatchercontroller_setpatcherview(patcherController, patcherView);
    jpatchercontroller_duplicateboxes(patcherController, static_cast<t_atom_long>(atoms.size()), atoms.data());
    jpatchercontroller_setpatcherview(patcherController, nullptr);
    jpatchercontroller_disableoffset(patcherController, old);
}

// ---- The canvas. ----

void PatcherComponent::mouseDown(const juce::MouseEvent &e) {
    mouseIsDown = true;
    // An open text edit ends before the press is interpreted, so its result is in place before the
    // selection changes.
    endCurrentEdit();
    if (content->isShowing()) content->grabKeyboardFocus();
    popupClickPending = false;
    const auto w = toWorld(e);
    // The fixed starting point of the gesture: the band and the edge sizing measure from
    // mouseDownPosition, and the segment drag steps on from lastMousePosition.
    mouseDownPosition = lastMousePosition = w;
    pressTime = e.eventTime.toMilliseconds();
    rubberBand = juce::Rectangle<int>(w.x, w.y, 0, 0);
    // A locked view records the press position and time, but selects and edits nothing.
    if (getLocked()) return;
    viewport->enableDragAutoScroll(true);
    if (patcherView) object_notify(patcherView, S("startdrag"), nullptr);
    if (pendingCord) {
        pressWithPendingLine(e);
        return;
    }
    const bool popup = e.mods.isPopupMenu();
    const bool shift = e.mods.isShiftDown();
    // Clears the boxes only. The cords wait until the hit test below, because
    // handleClickOnPatchline needs to know whether the pressed cord was already selected.
    if (!shift && !popup) boxSelection.deselectAll();
    int segment = 0;
    if (PatchlineComponent *lc = getPatchLineForMouseEvent(e, &segment)) {
        handleClickOnPatchline(e, lc, segment);
        return;
    }
    bool wEdge = false, hEdge = false, dw = false;
    canSizeOpenRect(e, &wEdge, &hEdge, &dw);
    if (wEdge || hEdge) {
        sizingOpenRectWidth = wEdge;
        sizingOpenRectHeight = hEdge;
        sizingDeviceWidth = dw;
        // The drag adds its distance to this rectangle, not to the current one, so the edge keeps
        // its distance to the mouse.
        openRectAtPress = attr_rect(patcher, "openrect");
        if (dw) openRectAtPress.width = object_attr_getfloat(patcher, S("devicewidth"));
        if (patcherController) {
            jpatchercontroller_begintransaction_localized(
                patcherController, S(dw ? "Change Device Width" : "Change Initial Window Position"));
            transactionOpen = true;
            // Saves the one attribute the drag will change, before its first change, for undo.
            jpatchercontroller_savepatcherattr(patcherController, jpatchercontroller_toptransaction(patcherController),
                                               S(dw ? "devicewidth" : "openrect"));
        }
    } else if (!shift && !popup) {
        // Reached when neither a cord nor an edge was hit: a plain press on the empty canvas
        // clears the cords as well.
        lineSelection.deselectAll();
    }
    selectionChangedDuringPress = false;
}

void PatcherComponent::mouseDrag(const juce::MouseEvent &e) {
    if (getLocked()) return;
    if (pendingCord) {
        updatePendingLineEndpoint(e);
        return;
    }
    if (draggedCord) {
        handleDragPatchline(e);
        return;
    }
    if (activeCordHandle) {
        handleDragConnection(e);
        return;
    }
    const auto w = toWorld(e);
    if (sizingOpenRectWidth || sizingOpenRectHeight) {
        double px = 0, py = 0, cx = 0, cy = 0;
        worldToCanvas(mouseDownPosition.x, mouseDownPosition.y, &px, &py);
        worldToCanvas(w.x, w.y, &cx, &cy);
        t_rect r = openRectAtPress;
        // The distance from the press is added to the starting size, with a floor of 5: a width of
        // 400 dragged by -398 becomes 5, not 2. The right and bottom edges move independently.
        if (sizingOpenRectWidth) r.width = std::max(5.0, r.width + (cx - px));
        if (sizingOpenRectHeight) r.height = std::max(5.0, r.height + (cy - py));
        if (sizingDeviceWidth) {
            object_attr_setfloat(patcher, S("devicewidth"), static_cast<float>(r.width));
        } else {
            t_atom a[4];
            atom_setfloat(a, static_cast<float>(r.x));
            atom_setfloat(a + 1, static_cast<float>(r.y));
            atom_setfloat(a + 2, static_cast<float>(r.width));
            atom_setfloat(a + 3, static_cast<float>(r.height));
            object_attr_setvalueof(patcher, S("openrect"), 4, a);
        }
        return;
    }
    lastMousePosition = w;
    // Orders the corners so that a drag in any direction gives a proper rectangle: from (100, 100)
    // to (60, 130) gives x 60, y 100, width 40, height 30.
    const auto band = juce::Rectangle<int>::leftTopRightBottom(
        std::min(mouseDownPosition.x, w.x), std::min(mouseDownPosition.y, w.y), std::max(mouseDownPosition.x, w.x),
        std::max(mouseDownPosition.y, w.y));
    if (!rubberBandActive) {
        rubberBandActive = true;
        // The first drag event records which components are selected. Marks from an earlier band
        // are removed first, or selectWithin would toggle against an old state.
        for (BoxComponent *bc : boxComponents) bc->getProperties().remove("selected_at_drag_start");
        for (PatchlineComponent *lc : lineComponents) lc->getProperties().remove("selected_at_drag_start");
        for (int i = 0; i < boxSelection.getNumSelected(); i++)
            boxSelection.getSelectedItem(i)->getProperties().set("selected_at_drag_start", true);
        for (int i = 0; i < lineSelection.getNumSelected(); i++)
            lineSelection.getSelectedItem(i)->getProperties().set("selected_at_drag_start", true);
    } else {
        // Repaints the area of the old band before rubberBand is replaced below; otherwise its
        // outline could remain on the canvas.
        repaintDragRect();
    }
    rubberBand = band;
    repaintDragRect();
    // Alt adds the cords to what the band selects; Shift inverts the starting selection instead of
    // replacing it.
    selectWithin(true, e.mods.isAltDown(), &rubberBand, e.mods.isShiftDown());
}

void PatcherComponent::mouseUp(const juce::MouseEvent &e) {
    viewport->enableDragAutoScroll(false);
    if (getLocked()) {
        if (e.mods.isPopupMenu()) {
            if (popupClickPending) {
                popupClickPending = false;
                mouseIsDown = false;
                return;
            }
            popupClickPending = true;
        }
        mouseIsDown = false;
        return;
    }
    // Kept in a local because the flag is cleared at once, while the double click and scaling
    // decisions below still need it.
    const bool bandShown = rubberBandActive;
    rubberBandActive = false;
    if (pendingCord) {
        // A segmented cord stays pending through the release.
        if (!connectSegmented || e.mods.isCommandDown()) {
            if (e.mods.isCommandDown()) abandonPendingLine();
            else finishPendingLine(e);
        }
        mouseIsDown = false;
        return;
    }
    if (transactionOpen) {
        // The object palette needs a true double click on empty canvas: no edit and no band, no
        // modifier, this press and the previous one both off boxes and cords, and a release within
        // the double click time.
        closeTransaction();
    } else if (!bandShown && !e.mods.isAnyModifierKeyDown() && pressPlace == kNone && previousPressPlace == kNone &&
               e.getNumberOfClicks() >= 2 &&
               e.eventTime.toMilliseconds() - pressTime < juce::MouseEvent::getDoubleClickTimeout()) {
        showObjectPalette(e);
    }
    bool nothingMore = false, popupRelease = false;
    if (pressPlace == kNone) {
        // A Command click that changed no selection also skips the hover update at the end.
        if (e.mods.isCommandDown() && !selectionChangedDuringPress) nothingMore = true;
        if (e.mods.isPopupMenu()) {
            if (popupClickPending) popupClickPending = false;
            else popupRelease = true;
        }
    }
    // A band drawn with Command switches the scaling tool on for what it
    // selected.
    if (bandShown && e.mods.isCommandDown()) menu_scale();
    pressIndex = 0;
    // Remembered for the next release, so a click on a box followed by one on the canvas does not
    // pass for a double click on the canvas.
    previousPressPlace = pressPlace;
    pressPlace = kNone;
    pressedComponent = nullptr;
    draggedSegment = 0;
    boundsUpdateSuspended = false;
    sizingOpenRectWidth = sizingOpenRectHeight = sizingDeviceWidth = false;
    const bool cordDragged = draggedCord != nullptr;
    draggedCord = nullptr;
    cordWasDragged = cordDragged;
    // Must come before the band is emptied, since repaintDragRect takes the area from rubberBand.
    repaintDragRect();
    rubberBand = juce::Rectangle<int>();
    if (patcherView) object_notify(patcherView, S("enddrag"), nullptr);
    // Makes up for the bounds updates suspended during the segment drag.
    if (cordDragged) doUpdateBounds();
    mouseIsDown = false;
    if (popupRelease) {
        popupClickPending = true;
    } else if (!nothingMore) {
        int segment = 0;
        // A release may leave the mouse over a cord without a further move event, so the hover
        // state is brought up to date here.
        if (PatchlineComponent *lc = getPatchLineForMouseEvent(e, &segment))
            updateMouseNearParameters(kCord, lc, segment);
    }
}

void PatcherComponent::mouseMove(const juce::MouseEvent &e) {
    lastMousePosition = toWorld(e);
    deleteHoverTools();
    if (pendingCord) {
        updatePendingLineEndpoint(e);
        return;
    }
    int segment = 0;
    // Cords are looked up before the locked test, so hovering over one is noticed in a locked view
    // too; the edge cursors below are for an unlocked view.
    if (PatchlineComponent *lc = getPatchLineForMouseEvent(e, &segment)) {
        updateMouseNearParameters(kCord, lc, segment);
        return;
    }
    updateMouseNearParameters(kNone, nullptr, 0);
    if (getLocked()) return;
    bool w = false, h = false, dw = false;
    canSizeOpenRect(e, &w, &h, &dw);
    // Both edges together mean the bottom right corner, so that case is tested first.
    content->setMouseCursor(w && h ? juce::MouseCursor::BottomRightCornerResizeCursor
                            : w    ? juce::MouseCursor::RightEdgeResizeCursor
                            : h    ? juce::MouseCursor::BottomEdgeResizeCursor
                                   : juce::MouseCursor::NormalCursor);
}

void PatcherComponent::mouseEnter(const juce::MouseEvent &) {}
void PatcherComponent::mouseExit(const juce::MouseEvent &) {}

// ---- A box. ----

bool PatcherComponent::mouseDown(const juce::MouseEvent &e, BoxComponent *bc, int place, int index, bool mayEdit) {
    // Ending an edit, the hit test and the inlet menu can all lead to the box being freed, so the
    // pointer is checked again after each of them.
    juce::Component::SafePointer<BoxComponent> watch(bc);
    // A press inside the box being edited leaves its edit open.
    if (getCurrentEditBoxComponent() != bc) endCurrentEdit();
    if (!watch) return false;
    mouseIsDown = true;
    if (patcherView) object_notify(patcherView, S("startdrag"), nullptr);
    const auto w = toWorld(e);
    mouseDownPosition = w;
    pressTime = e.eventTime.toMilliseconds();
    popupClickPending = false;
    double cx = 0, cy = 0;
    worldToCanvas(w.x, w.y, &cx, &cy);
    t_object *box = bc->getBox();
    bool objectTakesIt = false;
    // In a locked view, or with Command in an unlocked one, the press is offered to the object.
    // Grow handles and a pending cord stay with the editor.
    if ((getLocked() || e.mods.isCommandDown()) && place != kGrow && !pendingCord) {
        if (jbox_get_ignoreclick(box)) return false;
        // Set before the hit test, so the test already sees the interaction mode. It is taken back
        // on a miss; on a hit it stays on until mouseUp clears it, and mouseDrag leaves the events
        // to the object meanwhile.
        object_attr_setchar(patcherView, S("unlockedinteraction"), 1);
        t_atom_long hit = 0;
        jbox_hittest(box, patcherView, t_pt{cx, cy}, &hit, nullptr);
        if (hit != kNone) objectTakesIt = true;
        else object_attr_setchar(patcherView, S("unlockedinteraction"), 0);
    }
    if (!watch) return false;
    if (objectTakesIt) return true;
    if (place != kNone) {
        pressPlace = place;
        pressIndex = index;
    } else {
        deleteHoverTools();
        if (pendingCord) {
            if (e.mods.isCommandDown()) abandonPendingLine();
            else pressWithPendingLine(e);
            lastMousePosition = w;
            return false;
        }
        t_atom_long hit = 0, idx = 0;
        jbox_hittest(box, patcherView, t_pt{cx, cy}, &hit, &idx);
        pressPlace = static_cast<int>(hit);
        pressIndex = static_cast<int>(idx);
        // With the cords hidden there is nothing to connect, so an inlet or outlet acts as part of
        // the body and the box can be dragged by it.
        if (!cordsLayer->isVisible() && (pressPlace == kInlet || pressPlace == kOutlet)) pressPlace = kBody;
        int segment = 0;
        // An inlet or outlet wins over a cord that ends there; elsewhere a cord drawn over the box
        // takes the press.
        if (pressPlace != kInlet && pressPlace != kOutlet) {
            if (PatchlineComponent *lc = getPatchLineForMouseEvent(e, &segment)) {
                handleClickOnPatchline(e, lc, segment);
                lastMousePosition = w;
                return false;
            }
        }
    }
    if (pressPlace != kInlet) viewport->enableDragAutoScroll(true);
    updateMouseNearParameters(pressPlace, bc, pressIndex);
    // mouseDrag looks at the modifiers of the press for duplicating, so Alt pressed in the middle
    // of a drag does not make copies.
    pressModifiers = e.mods;
    duplicatedInDrag = false;
    const bool popup = e.mods.isPopupMenu();
    switch (pressPlace) {
    case kOutlet:
    case kInlet:
        // An outlet starts a cord on any press, an inlet only on a popup click; a normal press on
        // an inlet opens its menu.
        if (pressPlace == kOutlet || popup) {
            boxSelection.deselectAll();
            lineSelection.deselectAll();
            // Shift reverses the preference: with segmented cords preferred, a Shift press makes
            // an unsegmented one, and the other way round.
            connectSegmented = (preferences_getlong("segpatchcords") != 0) != e.mods.isShiftDown();
            startConnecting(box, pressIndex, pressPlace == kOutlet, e);
        } else {
            // The inlet's quick-reference menu runs modally within the press.
            bc->showInletMenu(pressIndex, e.mods.isAltDown() ? 1 : 0);
            if (!watch) return false;
        }
        break;
    case kNone: lastMousePosition = w; return false;
    case kBody:
    case kGrow:
        pressedComponent = bc;
        tellListeners(&PatcherComponentListener::mouseDownOverBox);
        break;
    default: break;
    }
    if (pressedComponent == bc && watch) {
        // Tells the release whether this press added the box. Without it a Shift click would
        // select the box on the press and deselect it again on the release.
        shiftAddedBox = false;
        if (e.mods.isShiftDown()) {
            if (!bc->isSelected()) {
                boxSelection.addToSelection(bc);
                shiftAddedBox = true;
            }
        } else {
            const t_atom_long pref =
                preferences_getlong(getPresentation() ? "selecttextonclick_presentation" : "selecttextonclick_patching");
            const bool was = bc->isSelected();
            // An unselected box becomes the only selection. A selected one leaves the selection
            // alone, so several boxes can be dragged together; a plain click reduces it to this
            // box on release.
            if (!was) {
                boxSelection.deselectAll();
                lineSelection.deselectAll();
                boxSelection.addToSelection(bc);
            }
            // Editing needs a box that was already selected, or the preference for the current
            // mode, and no modifier. It is only noted here, because the press may still turn into
            // a drag.
            if ((was || pref != 0) && !e.mods.isAnyModifierKeyDown() && mayEdit) editOnRelease = true;
        }
    }
    lastMousePosition = w;
    return false;
}

bool PatcherComponent::mouseDrag(const juce::MouseEvent &e, BoxComponent *) {
    if (getUnlockedInteraction()) return true;
    const auto w = toWorld(e);
    double px = 0, py = 0, cx = 0, cy = 0;
    worldToCanvas(mouseDownPosition.x, mouseDownPosition.y, &px, &py);
    worldToCanvas(w.x, w.y, &cx, &cy);
    // Measured from the press in canvas units, so a box follows the mouse at any zoom.
    const double dx = cx - px, dy = cy - py;
    if (pendingCord) {
        updatePendingLineEndpoint(e);
    } else if (draggedCord) {
        handleDragPatchline(e);
    } else if (pressPlace == kBody) {
        if (pressModifiers.isAltDown() && !duplicatedInDrag) {
            // A small shake during an Alt click must not duplicate: under 4 pixels nothing
            // happens, and the release can still open the help.
            if (e.getDistanceFromDragStart() < 4) return false;
            // Set before the copies are made and cleared on release, so one drag duplicates once.
            duplicatedInDrag = true;
            if (!transactionOpen && patcherController) {
                jpatchercontroller_begintransaction_command(patcherController, S("dup"));
                transactionOpen = true;
            }
            duplicateSelection();
        }
        // Begins with the first drag event, not with the press, so a plain click opens no
        // transaction. After an Alt-drag the selection already consists of the copies.
        if (!movingBoxes) beginMoveSelectedBoxes();
        moveBoxes(dx, dy);
    } else if (pressPlace == kGrow) {
        if (!sizingBoxes) {
            // A box under edit is not selected, so it is passed by itself; otherwise the selected
            // boxes are sized.
            if (t_object *edited = getCurrentEditBox()) beginSizeBoxes(1, &edited, pressIndex);
            else beginSizeSelectedBoxes(pressIndex);
        }
        sizeBoxes(dx, dy);
    }
    lastMousePosition = w;
    // Paints right away, so the boxes keep up with the mouse while drag events keep coming.
    if (juce::ComponentPeer *peer = getPeer()) peer->performAnyPendingRepaintsNow();
    return false;
}

bool PatcherComponent::mouseUp(const juce::MouseEvent &e, BoxComponent *bc) {
    juce::Component::SafePointer<BoxComponent> watch(bc);
    viewport->enableDragAutoScroll(false);
    if (getUnlockedInteraction()) {
        // Ends the interaction begun in mouseDown; the object gets this release as well.
        object_attr_setchar(patcherView, S("unlockedinteraction"), 0);
        mouseIsDown = false;
        return true;
    }
    bool notedPopup = false;
    const bool popup = e.mods.isPopupMenu();
    // Read before finishing or abandoning the cord, which may clear pendingCord; the popup and
    // listener steps below still need the answer.
    const bool connectingRelease = pendingCord != nullptr;
    if (connectingRelease) {
        // Command abandons the cord on a release as on a press.
        if (e.mods.isCommandDown()) abandonPendingLine();
        else if (!connectSegmented) finishPendingLine(e);
    } else if (pressPlace == kBody && !movingBoxes && !sizingBoxes && !duplicatedInDrag && !getLocked() && watch) {
        if (e.mods.isShiftDown()) {
            if (!shiftAddedBox) boxSelection.deselect(bc);
        } else if (e.mods.isAltDown()) {
            // Alt without a drag asks the object for its help, if it has such a method.
            if (zgetfn(bc->getBox(), S("help"))) object_method_typed(bc->getBox(), S("help"), 0, nullptr, nullptr);
        } else if (!popup) {
            boxSelection.deselectAll();
            lineSelection.deselectAll();
            // The box stays unselected while its text is edited.
            if (auto *pressed = dynamic_cast<BoxComponent *>(pressedComponent)) {
                juce::Component::SafePointer<BoxComponent> still(pressed);
                // beginEdit can lead to the box going away, so the component is checked again
                // before it is selected. If no edit starts, the box becomes the only selection.
                const bool editing = editOnRelease && pressed->beginEdit(nullptr);
                if (!editing && still) boxSelection.addToSelection(pressed);
            }
        }
    }
    if (popup && !e.mods.isAltDown() && !connectingRelease) {
        if (popupClickPending) {
            popupClickPending = false;
            mouseIsDown = false;
            return false;
        }
        notedPopup = true;
    }
    pressIndex = 0;
    previousPressPlace = pressPlace;
    pressPlace = kNone;
    pressedComponent = nullptr;
    rubberBandActive = editOnRelease = duplicatedInDrag = shiftAddedBox = false;
    boundsUpdateSuspended = false;
    draggedSegment = 0;
    const bool cordDragged = draggedCord != nullptr;
    draggedCord = nullptr;
    cordWasDragged = cordDragged;
    // Closes what the gesture opened; when endMoveBoxes reaches its own closeTransaction, that
    // call finds nothing open and does nothing.
    closeTransaction();
    if (sizingBoxes) endSizeBoxes();
    // Runs after the gesture flags are cleared, and finishes the bounds and scrolling for the
    // moved boxes.
    if (movingBoxes) endMoveBoxes();
    if (!connectingRelease) tellListeners(&PatcherComponentListener::mouseUpOverBox);
    if (cordDragged) doUpdateBounds();
    if (patcherView) object_notify(patcherView, S("enddrag"), nullptr);
    mouseIsDown = false;
    if (notedPopup) popupClickPending = true;
    return false;
}

bool PatcherComponent::mouseMove(const juce::MouseEvent &e, BoxComponent *bc) {
    if (getLocked()) return true;
    if (pendingCord) {
        updatePendingLineEndpoint(e);
        return false;
    }
    double cx = 0, cy = 0;
    eventToCanvas(e, &cx, &cy);
    t_atom_long hit = 0, idx = 0;
    jbox_hittest(bc->getBox(), patcherView, t_pt{cx, cy}, &hit, &idx);
    int place = static_cast<int>(hit);
    // The same substitution as on a press, so the hover shows what a click would do.
    if (!cordsLayer->isVisible() && (place == kInlet || place == kOutlet)) place = kBody;
    int segment = 0;
    // A cord takes the hover from the body, but not from an inlet, outlet or grow area.
    PatchlineComponent *lc = (place == kNone || place == kBody) ? getPatchLineForMouseEvent(e, &segment) : nullptr;
    if (lc) {
        // The index is fixed at 0, so moving along one cord from segment to segment fires no exit
        // and enter hooks.
        updateMouseNearParameters(kCord, lc, 0);
    } else {
        // The index matters for inlets and outlets only. Elsewhere it is set to 0, so a varying
        // hit test index does not count as a new place.
        updateMouseNearParameters(place, bc, place == kInlet || place == kOutlet ? static_cast<int>(idx) : 0);
        if (place == kBody) tellListeners(&PatcherComponentListener::mouseMoveOverBox);
    }
    updateSizingTool(e, bc, place);
    // After the sizing tool, whose update deletes both hover tools.
    updateInspectorButton(e, bc, place);
    return false;
}

bool PatcherComponent::mouseEnter(const juce::MouseEvent &, BoxComponent *) {
    if (getLocked()) return true;
    tellListeners(&PatcherComponentListener::mouseEnterBox);
    return false;
}

bool PatcherComponent::mouseExit(const juce::MouseEvent &, BoxComponent *bc) {
    // The exit hook of the place left runs once, from the mouse-near update.
    updateMouseNearParameters(kNone, nullptr, 0);
    if (getLocked() || getUnlockedInteraction()) return true;
    bc->setMouseCursor(juce::MouseCursor::NormalCursor);
    return false;
}

bool PatcherComponent::mouseDoubleClick(const juce::MouseEvent &e, BoxComponent *) {
    // As with a press, the object gets the double click in a locked view or with Command.
    return getLocked() || e.mods.isCommandDown();
}

// In an unlocked view the wheel does not go to the object.
bool PatcherComponent::mouseWheelMove(const juce::MouseEvent &, double, double, BoxComponent *) { return getLocked(); }

} // namespace zam_editor
