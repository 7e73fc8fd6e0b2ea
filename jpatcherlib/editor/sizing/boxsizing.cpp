// Sizing boxes: the handle squares (where they sit, how they paint, what a
// press on one starts), the hover handle of a patching view, and the size
// gesture itself: the edges a handle moves, the aspect rule, the box's own
// size rule with the moved edge held at its limit, and Shift-sizing of a
// text box that scales its font.  A size is one transaction of the
// patcher's controller: one undo step.  Main thread.
#include "jpatcherlib/editor/sizing/sizing.h"

#include "zam/zam_jclue.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_prefs.h"

#include <cmath>

namespace zam_editor {

namespace {

// Tells PatcherComponent::mouseDown which part of a box was pressed: kBody acts on the box as a
// whole, kGrow starts a size with the given mode.
enum Place { kNone = 0, kBody = 1, kGrow = 4 };

// Tests whether the box has the attribute at all, not what its value is.
bool has_fontsize(t_object *box) { return object_attr_get(box, S("fontsize")) != nullptr; }

juce::MouseCursor::StandardCursorType handle_cursor(int mode) {
    switch (mode) {
    case kSizeTopLeft:
    case kSizeBottomRight: return juce::MouseCursor::BottomRightCornerResizeCursor;
    case kSizeTopRight:
    case kSizeBottomLeft: return juce::MouseCursor::BottomLeftCornerResizeCursor;
    case kSizeRight:
    case kSizeLeft: return juce::MouseCursor::LeftEdgeResizeCursor;
    default: return juce::MouseCursor::TopEdgeResizeCursor;
    }
}

} // namespace

// Gives -1 when the handle moves the left edge, 1 for the right edge and 0 when neither moves, as
// for the top handle. Callers use the sign to decide which edge receives the mouse distance.
int sizing_horizontal_edge(int mode) {
    switch (mode) {
    case kSizeTopLeft:
    case kSizeBottomLeft:
    case kSizeLeft: return -1;
    case kSizeTopRight:
    case kSizeRight:
    case kSizeBottomRight: return 1;
    default: return 0;
    }
}

// The same for height: -1 is the top edge, 1 the bottom edge, 0 neither.
int sizing_vertical_edge(int mode) {
    switch (mode) {
    case kSizeTopLeft:
    case kSizeTop:
    case kSizeTopRight: return -1;
    case kSizeBottomRight:
    case kSizeBottom:
    case kSizeBottomLeft: return 1;
    default: return 0;
    }
}

// Takes the four edges as dragged and rewrites some of them so that the rectangle has the
// proportions of start. Side handles spread the other dimension evenly around its middle; corner
// handles keep the opposite corner fixed.
void constrainAspectRatio(int mode, double *left, double *top, double *right, double *bottom, const t_rect &start) {
    const double x = start.x, y = start.y, w = start.width, h = start.height;
    // The proportions of an empty rectangle are not defined.
    if (!(w != 0 && h != 0) || !std::isfinite(w) || !std::isfinite(h)) return;
    double &l = *left, &t = *top, &r = *right, &b = *bottom;
    switch (mode) {
    case kSizeTop:
    case kSizeBottom: {
        // Width still missing for the new height. A 100 by 50 start dragged to 60 high gives 100 *
        // 60 / 50 - 100 = 20, so left and right each move out by 10.
        const double d = w * (b - t) / h - w;
        l = x - d * 0.5;
        r = x + w + d * 0.5;
        break;
    }
    case kSizeRight:
    case kSizeLeft: {
        // The same with the axes exchanged: 100 by 50 dragged to 140 wide gives 20, and top and
        // bottom each move by 10.
        const double d = h * (r - l) / w - h;
        t = y - d * 0.5;
        b = y + h + d * 0.5;
        break;
    }
    case kSizeTopLeft: {
        // The sign tells which side grew more in proportion, and that side leads. From 100 by 50
        // at 0, 0 with left at -20 and top at -5, c is -500 + 1000 = 500, so the width leads and
        // top becomes 50 - 50 * 120 / 100 = -10.
        const double c = w * (t - y) + h * (x - l);
        if (c >= 0) t = b - h * (r - l) / w;
        else l = r - w * (b - t) / h;
        break;
    }
    case kSizeBottomRight: {
        // Here a positive value means the height leads. From 100 by 50 at 0, 0 with right at 120
        // and bottom at 70, c is 7000 - 6000 = 1000, and right becomes 100 * 70 / 50 = 140.
        const double c = w * (b - y) + h * (x - r);
        if (c > 0) r = l + w * (b - t) / h;
        else b = t + h * (r - l) / w;
        break;
    }
    case kSizeTopRight: {
        // Compares width and height as shares of the start size; the width leads on a tie. The
        // bottom left corner stays fixed.
        const double c = w * (t - y - h) + h * (r - x);
        if (c >= 0) t = b - h * (r - l) / w;
        else r = l + w * (b - t) / h;
        break;
    }
    case kSizeBottomLeft: {
        // Positive when the height grew more than the width in proportion. The top right corner
        // stays fixed.
        const double c = w * (b - y - h) - h * (x - l);
        if (c > 0) l = r - w * (b - t) / h;
        else b = t + h * (r - l) / w;
        break;
    }
    default: break;
    }
}

// ---- The handle. ----

BoxSizingComponent::BoxSizingComponent(BoxComponent *bc, int m, bool a)
    : ZoomableComponent(bc->getZoomController()), boxComponent(bc), mode(m), active(a) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // Listening to the box keeps the handle in place when the box moves or is resized by anything
    // else.
    bc->addComponentListener(this);
    // An inactive handle keeps the default cursor, since a press on it does not size.
    if (active) setMouseCursor(handle_cursor(mode));
}

BoxSizingComponent::~BoxSizingComponent() {
    // The box component may be deleted before its handles, so the listener is removed only if it
    // still exists.
    if (BoxComponent *bc = boxComponent.getComponent()) bc->removeComponentListener(this);
}

double BoxSizingComponent::getSquareSizeForBox(BoxComponent *bc) {
    const double z = bc ? bc->getZoomController()->getZoomFactor() : 1.0;
    // Eight canvas units, but never under two pixels on screen. At zoom 0.25 the square is still 8
    // units; at zoom 0.1 that would be 0.8 pixels, so it becomes 20 units.
    return z * 8.0 >= 2.0 ? 8.0 : 2.0 / z;
}

// Static, so that the hover test can ask where a handle would be before one is made. Without a box
// the result is an empty rectangle at 0, 0.
void BoxSizingComponent::getBoundsCanvasRelativeForBox(BoxComponent *bc, int mode, double *x, double *y, double *w,
                                                       double *h) {
    *x = *y = *w = *h = 0;
    if (!bc) return;
    PatcherComponent *pc = bc->getPatcherComponent();
    const bool pres = pc->getPresentation();
    // Outside presentation the handle sits at the bottom right whatever its mode. A box sized by
    // width alone thus shows its handle there while a drag still moves just the right edge.
    if (!pres) mode = kSizeBottomRight;
    const double s = getSquareSizeForBox(bc);
    // The box's own rectangle: its component less the margin, in whole
    // pixels, back in canvas units.
    const int m = static_cast<int>(BoxComponent::getMargin() * pc->getZoomFactor());
    juce::Rectangle<int> b = bc->getBounds().reduced(m);
    if (juce::Component *parent = bc->getParentComponent())
        b = pc->getWorldComponent()->getLocalArea(parent, b);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Two corners are converted instead of one corner and a size, so width and height come out in
    // canvas units directly.
    pc->worldToCanvas(b.getX(), b.getY(), &x0, &y0);
    pc->worldToCanvas(b.getRight(), b.getBottom(), &x1, &y1);
    const double bw = x1 - x0, bh = y1 - y0;
    t_jboxdrawparams params{};
    jbox_getdrawparams(bc->getBox(), pc->getPatcherView(), &params);
    // Half the border is used to centre the square on the middle of the border line.
    const double border = params.d_borderthickness, half = border * 0.5, hs = s * 0.5;
    double left = 0, top = 0;
    switch (mode) {
    case kSizeTopLeft:
    case kSizeBottomLeft:
    case kSizeLeft: left = half - hs; break;
    case kSizeTop:
    case kSizeBottom: left = bw * 0.5 - hs; break;
    default: left = bw - half - hs; break;
    }
    switch (mode) {
    case kSizeTopLeft:
    case kSizeTop:
    case kSizeTopRight: top = half - hs; break;
    case kSizeRight:
    case kSizeLeft: top = bh * 0.5 - s * 0.5; break;
    // In a patching view the square lies inside the bottom border: with a height of 22, a border
    // of 1 and a square of 8, its top is at 12 and its lower edge at 20.
    case kSizeBottomRight: top = pres ? bh - half - hs : bh - s - border - 1; break;
    default: top = bh - half - hs; break;
    }
    *x = x0 + left;
    *y = y0 + top;
    *w = s;
    *h = s;
}

bool BoxSizingComponent::isPointOverBox(BoxComponent *bc, int mode, double px, double py) {
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelativeForBox(bc, mode, &x, &y, &w, &h);
    // The left and top edges count as inside, the right and bottom ones do not. The empty
    // rectangle of a missing box therefore contains no point.
    return px >= x && px < x + w && py >= y && py < y + h;
}

void BoxSizingComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    getBoundsCanvasRelativeForBox(boxComponent.getComponent(), mode, &x, &y, &w, &h);
}

void BoxSizingComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    const float s = static_cast<float>(getSquareSizeForBox(boxComponent.getComponent()));
    juce::Path p;
    // Inset by half a unit so that the one unit outline stays within the square.
    p.addRectangle(0.5f, 0.5f, s - 1.0f, s - 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.35f));
    g.fillPath(p, t);
    g.setColour(active ? juce::Colours::black : juce::Colours::lightgrey);
    g.strokePath(p, juce::PathStrokeType(1.0f), t);
}

void BoxSizingComponent::mouseEnter(const juce::MouseEvent &) {
    if (preferences_getlong("layoutbubbles") != 0) jclue_writemessage(S("jpatcher"), S("growbox"));
}

void BoxSizingComponent::mouseExit(const juce::MouseEvent &) {
    jclue_clear();
    // If this is the hover handle, the call deletes it while its own method is running. It must
    // stay the last statement, and nothing of the handle may be used after it.
    if (BoxComponent *bc = boxComponent.getComponent()) bc->getPatcherComponent()->removeBoxSizingTool(this);
}

void BoxSizingComponent::mouseDown(const juce::MouseEvent &e) {
    if (BoxComponent *bc = boxComponent.getComponent()) {
        // The handle has no gesture of its own: it passes the mouse to the patcher component in
        // the name of its box. An inactive handle reports a press on the body, so it acts like the
        // box beneath it.
        if (active) bc->getPatcherComponent()->mouseDown(e, bc, kGrow, mode, false);
        else bc->getPatcherComponent()->mouseDown(e, bc, kBody, 0, false);
    }
}

void BoxSizingComponent::mouseDrag(const juce::MouseEvent &e) {
    if (BoxComponent *bc = boxComponent.getComponent()) bc->getPatcherComponent()->mouseDrag(e, bc);
}

void BoxSizingComponent::mouseUp(const juce::MouseEvent &e) {
    if (BoxComponent *bc = boxComponent.getComponent()) bc->getPatcherComponent()->mouseUp(e, bc);
}

void BoxSizingComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }

// ---- The hover handle. ----

void PatcherComponent::deleteHoverTools() {
    // The inspector button and the hover handle go together, so each path that removes one removes
    // both.
    deleteInspectorButton();
    BoxSizingComponent *tool = sizingTool;
    // Cleared before the delete, so nothing reached from the destructor sees a handle that is
    // going away.
    sizingTool = nullptr;
    delete tool;
}

void PatcherComponent::removeBoxSizingTool(BoxSizingComponent *tool) {
    // The handles of selected boxes in presentation mode call this too when the mouse leaves them;
    // they are not sizingTool, so they stay.
    if (tool && tool == sizingTool) deleteHoverTools();
}

void PatcherComponent::updateSizingTool(const juce::MouseEvent &e, BoxComponent *bc, int place) {
    t_object *box = bc->getBox();
    // A box that sets neither growy nor growboth gets the right edge mode, because its height is
    // not the user's to drag.
    const int mode = jbox_get_growy(box) || jbox_get_growboth(box) ? kSizeBottomRight : kSizeRight;
    const auto mods = e.mods;
    bool show = !jbox_get_nogrow(box) && !getPresentation() && !mods.isCommandDown() && !mods.isShiftDown() &&
                !mods.isAltDown() && place == kBody;
    if (show) {
        // The position is worked out only when the box, the view and the modifier keys allow a
        // handle at all.
        double cx = 0, cy = 0;
        eventToCanvas(e, &cx, &cy);
        show = BoxSizingComponent::isPointOverBox(bc, mode, cx, cy);
    }
    if (!show) {
        deleteHoverTools();
        return;
    }
    // The right handle is already there. Keeping it avoids deleting and rebuilding it at each
    // mouse move.
    if (sizingTool && sizingTool->getBoxComponent() == bc && sizingTool->getSizingMode() == mode) return;
    deleteHoverTools();
    juce::Component *layer = bc->getParentComponent();
    if (!layer) return;
    sizingTool = new BoxSizingComponent(bc, mode, true);
    // Inserted directly above its box, so boxes in front of that one still cover the handle. It is
    // added hidden and shown once its bounds are set.
    layer->addChildComponent(sizingTool, layer->getIndexOfChildComponent(bc) + 1);
    sizingTool->updateComponentBounds();
    sizingTool->setVisible(true);
}

// ---- The size gesture. ----

void PatcherComponent::beginSizeSelectedBoxes(int mode) {
    std::vector<t_object *> boxes;
    // Items that are not box components are passed over.
    for (int i = 0; i < boxSelection.getNumSelected(); i++)
        if (auto *bc = dynamic_cast<BoxComponent *>(boxSelection.getSelectedItem(i))) boxes.push_back(bc->getBox());
    if (!boxes.empty()) beginSizeBoxes(static_cast<long>(boxes.size()), boxes.data(), mode);
}

void PatcherComponent::beginSizeBoxes(long count, t_object **boxes, int mode) {
    if (count <= 0 || !boxes) return;
    const bool pres = getPresentation();
    t_symbol *attr = rect_attr(pres);
    // An unfinished size is closed first, so its listeners get their end call and its state does
    // not leak into the new one.
    if (sizingBoxes) endSizeBoxes();
    // A transaction already open is joined, not nested, so the size becomes part of that undo
    // step.
    if (!transactionOpen && patcherController) {
        jpatchercontroller_begintransaction_localized(patcherController, S(count < 2 ? "sizebox" : "sizeboxes"));
        transactionOpen = true;
    }
    std::vector<t_atom> atoms;
    atoms.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; i++) atoms.push_back(obj_atom(boxes[i]));
    // The rectangles are saved before anything changes them; undo returns to these values.
    if (patcherController)
        jpatchercontroller_saveboxrects(patcherController, attr, static_cast<t_atom_long>(atoms.size()), atoms.data());
    currentBoxes.clear();
    for (long i = count; i-- > 0;) {
        BoxComponent *bc = boxComponentFromBox(boxes[i]);
        if (!bc) continue;
        // A box outside the presentation has no presentation rectangle.
        if (pres && !jbox_get_presentation(boxes[i])) continue;
        t_rect r{0, 0, 0, 0};
        get_rect(boxes[i], pres, &r);
        auto &props = bc->getProperties();
        // The start rectangle is kept on the component for the whole gesture; sizeBoxes computes
        // each step from it.
        props.set("start_x", r.x);
        props.set("start_y", r.y);
        props.set("start_width", r.width);
        props.set("start_height", r.height);
        currentBoxes.push_back(bc);
    }
    sizingBoxes = true;
    boundsUpdateSuspended = true;
    sizingMode = mode;
    // Told last, when the box list and the mode are complete, so a listener can query them.
    tellListeners(&PatcherComponentListener::mouseSizeBoxBegin);
}

// dx and dy are the whole distance since the start of the size, not the step since the last call,
// because they are added to the start rectangle.
void PatcherComponent::sizeBoxes(double dx, double dy) {
    if (!sizingBoxes) return;
    const bool pres = getPresentation();
    t_symbol *attr = rect_attr(pres);
    const juce::ModifierKeys mods = juce::ModifierKeys::currentModifiers;
    const bool buttonDown = mods.isAnyMouseButtonDown();
    const bool shift = mods.isShiftDown();
    const int mode = sizingMode;
    const int hEdge = sizing_horizontal_edge(mode), vEdge = sizing_vertical_edge(mode);
    // Offsets for the four edges. One that the handle does not move gets 0 and stays where it
    // started.
    const double l0 = hEdge < 0 ? dx : 0, r0 = hEdge > 0 ? dx : 0;
    const double t0 = vEdge < 0 ? dy : 0, b0 = vEdge > 0 ? dy : 0;
    const bool leftModes = mode == kSizeTopLeft || mode == kSizeBottomLeft || mode == kSizeLeft;
    const bool topModes = mode == kSizeTopLeft || mode == kSizeTop || mode == kSizeTopRight;
    jpatcher_beginbulkupdate(patcher);
    for (size_t i = 0; i < currentBoxes.size(); i++) {
        BoxComponent *bc = currentBoxes[i];
        t_object *box = bc->getBox();
        if (jbox_get_nogrow(box)) continue;
        const bool growy = jbox_get_growy(box) != 0, growboth = jbox_get_growboth(box) != 0;
        const bool widthOnly = !growy && !growboth;
        // A box with growy alone keeps its proportions at all times, the others while Shift is
        // held.
        const bool keepAspect = (growy && !growboth) || shift;
        auto &props = bc->getProperties();
        t_rect cur{0, 0, 0, 0};
        get_rect(box, pres, &cur);
        // A missing start property falls back to the present rectangle, so the box is then sized
        // from where it is.
        const t_rect start{static_cast<double>(props.getWithDefault("start_x", cur.x)),
                           static_cast<double>(props.getWithDefault("start_y", cur.y)),
                           static_cast<double>(props.getWithDefault("start_width", cur.width)),
                           static_cast<double>(props.getWithDefault("start_height", cur.height))};
        // Each box's own limits correct its own edges only.
        double l = l0, r = r0, t = t0, b = b0;
        t_rect nr = start;
        bool scaleFont = false;
        // The first pass tries the dragged size and asks the box what it accepts. If that differs,
        // the offsets are corrected and the second pass builds the rectangle again, so the aspect
        // rule is applied to the corrected edges too.
        for (int pass = 0; pass < 2; pass++) {
            double left = start.x + l, top = start.y + t;
            double right = start.x + start.width + r, bottom = start.y + start.height + b;
            if (keepAspect) constrainAspectRatio(mode, &left, &top, &right, &bottom, start);
            nr = {left, top, right - left, bottom - top};
            if (widthOnly) {
                // Shift on a box sized by width scales the font. The rectangle keeps the
                // proportions set above and skips the size check and the reset of the height.
                if (shift && has_fontsize(box)) {
                    scaleFont = true;
                    break;
                }
                // Undoes any change of height made by the vertical edges or the aspect rule.
                nr.y = start.y;
                nr.height = start.height;
            }
            // The check works on a copy, so the difference from the wanted size can be measured.
            t_rect checked = nr;
            jbox_checksize(reinterpret_cast<t_jbox *>(box), attr, &checked);
            const bool wDiffers = checked.width != nr.width, hDiffers = checked.height != nr.height;
            if (!wDiffers && !hDiffers) break;
            if (wDiffers) {
                // Moves the correction to the dragged edge. A box from 100 to 200 with its left
                // edge dragged by 80 is 20 wide; if the box insists on 40, l drops to 60, the left
                // edge stops at 160 and the right one stays at 200.
                if (leftModes) l -= checked.width - nr.width;
                else r -= nr.width - checked.width;
            }
            if (hDiffers) {
                // The same for height: dragging a top edge corrects the top, so the bottom does
                // not drift when the limit is reached.
                if (topModes) t -= checked.height - nr.height;
                else b -= nr.height - checked.height;
            }
        }
        const double startFont = static_cast<double>(props.getWithDefault("start_fontsize", 0.0));
        if (scaleFont) {
            // 0 means the font is not recorded yet. The old value is saved for undo before the
            // first scaling and not again by later steps, which would record a font already
            // scaled.
            if (startFont == 0) {
                t_atom a = obj_atom(box);
                if (patcherController)
                    jpatchercontroller_saveattr(patcherController, jpatchercontroller_toptransaction(patcherController),
                                                1, &a, S("fontsize"));
                props.set("start_fontsize", jbox_get_fontsize(box));
            }
            jbox_setrect_scalefontsize(reinterpret_cast<t_jbox *>(box), attr, &nr);
        } else {
            // Shift let go during the size: the font the box had at the press.
            if (startFont > 0) object_attr_setfloat(box, S("fontsize"), startFont);
            t_atom a = obj_atom(box);
            if (patcherController) jpatchercontroller_setboxrect(patcherController, 0, &a, attr, &nr);
        }
    }
    jpatcher_finishbulkupdate(patcher);
    // Listeners hear of a step only while a mouse button is down; sizes made in other ways pass
    // without this call.
    if (buttonDown) tellListeners(&PatcherComponentListener::mouseSizedBox);
}

void PatcherComponent::endSizeBoxes() {
    if (sizingBoxes) {
        // Listeners are told while the mode and the sizing flag are still set, so they can see
        // which size is ending.
        tellListeners(&PatcherComponentListener::mouseSizeBoxEnd);
        sizingBoxes = false;
        sizingMode = kSizeNone;
    }
    // Runs even when no size was under way, so the shared clean-up of moves and sizes does not
    // depend on the flag.
    finishMoveOrSizeObjects();
}

} // namespace zam_editor
