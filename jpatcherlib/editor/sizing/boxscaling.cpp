// The scaling tool: a frame around the boxes selected when it was made,
// with eight handles and an inner rectangle.  The inner rectangle moves
// the boxes; a handle scales the span: in scale mode the boxes, their
// fonts and their cords' corners with it, in space mode only the places of
// the boxes (Command swaps the two while held).  Each press on the tool is
// one transaction of the patcher's controller ("Scale"): one undo step.
// The "scale" and "scalespace" commands switch it on and off.  Main thread.
#include "jpatcherlib/editor/sizing/sizing.h"

#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_prefs.h"

#include <cmath>
#include <cstdio>

namespace zam_editor {

namespace {

// True for a box that sets neither growy nor growboth. Such a box is sized by its width, and its
// height is worked out from that width below.
bool width_only(t_object *box) { return !jbox_get_growy(box) && !jbox_get_growboth(box); }

double prop(BoxComponent *bc, const char *name) {
    return static_cast<double>(bc->getProperties().getWithDefault(name, 0.0));
}

// (v - origin) scaled from one length to another; a span without length
// keeps its offsets.
double rescale(double v, double origin, double to, double from) {
    // With origin 100 and a span going from 200 to 300, v = 150 gives 50 * 300 / 200 = 75. The
    // result is an offset, so callers add the new left or top edge themselves.
    return from != 0 ? (v - origin) * to / from : v - origin;
}

} // namespace

// Takes its own list of the selected boxes and the cords between them. Neither list is read again,
// so the tool does not follow later selection changes; PatcherComponent::notifySelectionChanged
// deletes it when one happens.
BoxScalingComponent::BoxScalingComponent(PatcherComponent *pc, bool mode)
    : ZoomableComponent(pc->getZoomController()), patcherComponent(pc), scaleMode(mode) {
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // On failure the count and the pointer are reset together, because every loop here trusts
    // boxCount and the destructor frees whatever boxes points to.
    if (pc->getSelectedBoxes(&boxCount, &boxes, 0, 0) != 0) {
        boxCount = 0;
        boxes = nullptr;
    }
    if (boxCount > 0 && jpatcher_getfullyconnectedlines(pc->getPatcher(), boxCount, boxes, &lineCount, &lines) != 0) {
        lineCount = 0;
        lines = nullptr;
    }
}

BoxScalingComponent::~BoxScalingComponent() {
    // The bubble is held through a pointer that turns null when the component goes, so deleting it
    // here is harmless if it was never made or is already gone.
    delete assistanceBubble.getComponent();
    if (boxes) sysmem_freeptr(boxes);
    if (lines) sysmem_freeptr(lines);
    freeMidpoints();
}

// This is also where currentRect is refreshed: the span is measured again from the boxes
// themselves, so what they accepted is what the frame shows. Without boxes the four outputs are
// left untouched.
void BoxScalingComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    if (boxCount <= 0) return;
    jpatcher_boxspan(patcherComponent->getPatcher(), patcherComponent->getPatcherView(), boxCount, boxes, &currentRect);
    x = currentRect.x - margin;
    y = currentRect.y - margin;
    w = currentRect.width + 2 * margin;
    h = currentRect.height + 2 * margin;
    // The handles follow the span even when the pixel size stays.
    resized();
    // Asking for the bounds during a gesture also refreshes the readout, which is why the drag
    // code does not call showAssistance itself.
    if (moveBegun) showAssistance();
}

// Lays out the nine rectangles in canvas units relative to the span's top left corner, margin not
// included. Both whichSizingRect and paint add or remove the margin on that assumption.
void BoxScalingComponent::resized() {
    const double w = currentRect.width, h = currentRect.height;
    // The middle handles sit on whole units: a span 41 high gives 20.5, rounded to 21.
    const double mw = std::round(w * 0.5), mh = std::round(h * 0.5);
    const double hs = handleSize * 0.5;
    // Clockwise from the top left corner. The index of each entry is used directly as the sizing
    // mode, so this order must agree with the kSize constants.
    const double at[8][2] = {{-hs, -hs},         {mw - hs, -hs},    {w - hs, -hs},     {w - hs, mh - hs},
                             {w - hs, h - hs}, {mw - hs, h - hs}, {-hs, h - hs}, {-hs, mh - hs}};
    const int s = static_cast<int>(handleSize);
    for (int i = 0; i < 8; i++)
        handleRects[i] = juce::Rectangle<int>(static_cast<int>(at[i][0]), static_cast<int>(at[i][1]), s, s);
    // The inner rectangle overlaps the inner parts of the handles. It has the last index so that
    // the search in whichSizingRect finds a handle first.
    handleRects[8] = juce::Rectangle<int>(0, 0, static_cast<int>(w), static_cast<int>(h));
}

// Takes pixels of this component and undoes the zoom before the margin, since the margin is in
// canvas units. At zoom 2, x = 50 becomes 25 less the margin. Returns -1 when no rectangle is hit.
int BoxScalingComponent::whichSizingRect(int x, int y) const {
    const double z = patcherComponent->getZoomFactor();
    const juce::Point<int> p(static_cast<int>(x / z - margin), static_cast<int>(y / z - margin));
    for (int i = 0; i < 9; i++)
        if (handleRects[i].contains(p)) return i;
    return -1;
}

// Refusing points in the margin between the handles lets the mouse reach the components below the
// tool there.
bool BoxScalingComponent::hitTest(int x, int y) { return whichSizingRect(x, y) != -1; }

void BoxScalingComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    // White stands in as the background if the call leaves bg unwritten.
    t_jrgba bg{1, 1, 1, 1};
    jpatcher_get_editing_bgcolor(patcherComponent->getPatcher(), &bg);
    const juce::Colour base = juce::Colour::fromFloatRGBA(static_cast<float>(bg.red), static_cast<float>(bg.green),
                                                          static_cast<float>(bg.blue), 1.0f);
    g.setColour(base.contrasting(0.75f).withAlpha(0.75f));
    const float z = static_cast<float>(patcherComponent->getZoomFactor());
    const auto shift = juce::AffineTransform::translation(static_cast<float>(margin - 0.5),
                                                          static_cast<float>(margin - 0.5))
                           .followedBy(t);
    for (const auto &r : handleRects) {
        juce::Path p;
        p.addRectangle(r.toFloat());
        p.applyTransform(shift);
        // The path is already transformed when it is stroked, so the zoom factor is given as the
        // line width to make the line grow with the drawing.
        g.strokePath(p, juce::PathStrokeType(z));
    }
}

void BoxScalingComponent::mouseMove(const juce::MouseEvent &e) {
    switch (whichSizingRect(e.x, e.y)) {
    case kSizeTopLeft:
    case kSizeBottomRight: setMouseCursor(juce::MouseCursor::TopLeftCornerResizeCursor); break;
    case kSizeTop:
    case kSizeBottom: setMouseCursor(juce::MouseCursor::UpDownResizeCursor); break;
    case kSizeTopRight:
    case kSizeBottomLeft: setMouseCursor(juce::MouseCursor::TopRightCornerResizeCursor); break;
    case kSizeRight:
    case kSizeLeft: setMouseCursor(juce::MouseCursor::LeftRightResizeCursor); break;
    case kSizeMove: setMouseCursor(juce::MouseCursor::DraggingHandCursor); break;
    // Outside the rectangles the cursor stays as it was; mouseExit puts the normal one back.
    default: break;
    }
}

void BoxScalingComponent::mouseExit(const juce::MouseEvent &) { setMouseCursor(juce::MouseCursor::NormalCursor); }

// Records where the gesture starts but changes nothing and opens no transaction. A click without a
// drag therefore leaves no undo step.
void BoxScalingComponent::mouseDown(const juce::MouseEvent &e) {
    activeHandle = whichSizingRect(e.x, e.y);
    midpointsRecorded = false;
    startRect = currentRect;
}

bool BoxScalingComponent::scalesSize(t_object *box) const {
    if (jbox_get_nogrow(box)) return false;
    // The comparison swaps the modes: scale mode with Command held gives false, space mode with
    // Command held gives true. The key is read at each call, so pressing it halfway through a drag
    // takes effect at the next drag event.
    return scaleMode != juce::ModifierKeys::currentModifiers.isCommandDown();
}

// Each event works from the rectangles at the start of the gesture and the whole distance dragged,
// not from the previous event, so rounding and size limits do not add up over a long drag.
void BoxScalingComponent::mouseDrag(const juce::MouseEvent &e) {
    if (activeHandle < 0 || boxCount <= 0) return;
    PatcherComponent *pc = patcherComponent;
    std::vector<t_object *> boxObjects;
    if (!moveBegun) {
        // The plain object list is needed just once, by the beginMoveBoxes call of the first drag
        // event.
        for (t_atom_long i = 0; i < boxCount; i++) boxObjects.push_back(static_cast<t_object *>(atom_getobj(boxes + i)));
    }
    const double z = pc->getZoomFactor();
    if (activeHandle == kSizeMove) {
        if (!moveBegun) {
            pc->beginMoveBoxes(static_cast<long>(boxObjects.size()), boxObjects.data(), "Scale");
            moveBegun = true;
        }
        // Pixels become canvas units: 40 pixels at zoom 2 move the boxes by 20.
        pc->moveBoxes(e.getDistanceFromDragStartX() / z, e.getDistanceFromDragStartY() / z);
        updateComponentBounds();
        return;
    }
    const int mode = activeHandle;
    const bool pres = pc->getPresentation();
    t_symbol *attr = rect_attr(pres);
    double px = 0, py = 0, cx = 0, cy = 0;
    const auto down = e.getMouseDownPosition().roundToInt();
    // Both points are converted through this component in its present place. The tool moves during
    // the drag, but that shift cancels out in the difference.
    pc->componentPositionToCanvas(this, down.x, down.y, &px, &py);
    pc->componentPositionToCanvas(this, e.x, e.y, &cx, &cy);
    const double dx = cx - px, dy = cy - py;
    const int hEdge = sizing_horizontal_edge(mode), vEdge = sizing_vertical_edge(mode);
    // An edge the handle does not move keeps its start value. For a span at x = 100, 200 wide,
    // dragging the right handle by 100 gives left 100 and right 400.
    double left = startRect.x + (hEdge < 0 ? dx : 0), top = startRect.y + (vEdge < 0 ? dy : 0);
    double right = startRect.x + startRect.width + (hEdge > 0 ? dx : 0);
    double bottom = startRect.y + startRect.height + (vEdge > 0 ? dy : 0);
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        constrainAspectRatio(mode, &left, &top, &right, &bottom, startRect);
    // The transaction has to be open before the loops below, because saveattr attaches the old
    // values to the controller's top transaction.
    if (!moveBegun) {
        pc->beginMoveBoxes(static_cast<long>(boxObjects.size()), boxObjects.data(), "Scale");
        moveBegun = true;
    }
    t_object *ctl = pc->getPatcherController();
    const double W = startRect.width, H = startRect.height;
    // Paired with jpatcher_finishbulkupdate after the cords. The loops leave a box or cord with
    // continue, never return, so the pair stays balanced.
    jpatcher_beginbulkupdate(pc->getPatcher());
    for (t_atom_long i = 0; i < boxCount; i++) {
        t_object *box = static_cast<t_object *>(atom_getobj(boxes + i));
        BoxComponent *bc = pc->boxComponentFromBox(box);
        if (!bc) continue;
        auto &props = bc->getProperties();
        const double sx = prop(bc, "start_x"), sy = prop(bc, "start_y"), sw = prop(bc, "start_width"),
                     sh = prop(bc, "start_height"), sf = prop(bc, "start_fontsize");
        // Left edge first: for a span at 100 going from 200 to 300 wide, a box at 150 lands on 100
        // + 50 * 300 / 200 = 175.
        const double newX = left + rescale(sx, startRect.x, right - left, W);
        const double newY = top + rescale(sy, startRect.y, bottom - top, H);
        const bool scaleSize = scalesSize(box);
        const bool widthOnly = width_only(box);
        t_atom a = obj_atom(box);
        if (scaleSize && widthOnly) {
            // A start_fontsize of 0 means the font has not been recorded yet. Its old value is
            // saved for undo before the first change, and the property then keeps later drag
            // events from saving it again.
            if (sf == 0 && ctl) {
                jpatchercontroller_saveattr(ctl, jpatchercontroller_toptransaction(ctl), 1, &a, S("fontsize"));
                props.set("start_fontsize", jbox_get_fontsize(box));
            }
        } else if (sf > 0) {
            // Size scaling has stopped for this box, for instance because Command went down during
            // the drag, so the recorded font is put back.
            object_attr_setfloat(box, S("fontsize"), sf);
        }
        // Starts from the recorded size, so a box that no longer scales also returns to its old
        // width and height.
        t_rect r{newX, newY, sw, sh};
        if (scaleSize) {
            // The right edge is scaled like the left one and the width is their distance. In the
            // example above, a box 40 wide has its right edge at 190, which goes to 235, giving a
            // width of 60.
            r.width = left + rescale(sx + sw, startRect.x, right - left, W) - newX;
            if (jbox_get_growy(box) && !jbox_get_growboth(box)) r.height = r.width;
            else if (!widthOnly) r.height = top + rescale(sy + sh, startRect.y, bottom - top, H) - newY;
            else r.height = sw != 0 ? sh * r.width / sw : sh;
            jbox_setrect_scalefontsize(reinterpret_cast<t_jbox *>(box), attr, &r);
        } else if (ctl) {
            jpatchercontroller_setboxrect(ctl, 0, &a, attr, &r);
        }
    }
    // Read once per press and before the loop below first writes them, so each later event scales
    // the same start values.
    if (lineCount > 0 && !midpointsRead) initMidpoints();
    for (t_atom_long i = 0; i < lineCount && i < static_cast<t_atom_long>(midpointValues.size()); i++) {
        const auto &mp = midpointValues[static_cast<size_t>(i)];
        t_object *cord = static_cast<t_object *>(atom_getobj(lines + i));
        // A cord removed since the tool was made is left alone.
        if (mp.size() < 2 || !pc->PatchlineComponentFromPatchline(cord)) continue;
        // The old corners of the whole cord list are saved in one call, ahead of the first write
        // to a cord. The flag prevents a later event from recording half-dragged values.
        if (!midpointsRecorded && ctl) {
            jpatchercontroller_saveattr(ctl, jpatchercontroller_toptransaction(ctl), lineCount, lines, S("midpoints"));
            midpointsRecorded = true;
        }
        // One buffer serves all cords in turn; resizing it makes the atom count passed below match
        // this cord.
        midpointScratch.resize(mp.size());
        for (size_t k = 0; k + 1 < mp.size(); k += 2) {
            atom_setfloat(&midpointScratch[k], left + rescale(mp[k], startRect.x, right - left, W));
            atom_setfloat(&midpointScratch[k + 1], top + rescale(mp[k + 1], startRect.y, bottom - top, H));
        }
        object_attr_setvalueof(cord, S("midpoints"), static_cast<t_atom_long>(midpointScratch.size()),
                               midpointScratch.data());
    }
    jpatcher_finishbulkupdate(pc->getPatcher());
    // Done after the bulk update so that the frame is measured from the finished box rectangles.
    updateComponentBounds();
}

void BoxScalingComponent::mouseUp(const juce::MouseEvent &) {
    // endMoveBoxes can lead to this tool being deleted, for instance through a selection change.
    // Members may be touched after that call only if this pointer is still set.
    juce::Component::SafePointer<BoxScalingComponent> self(this);
    const bool begun = moveBegun;
    // Cleared before the boxes are finished, so bounds requests from here on do not bring the
    // readout back.
    moveBegun = false;
    midpointsRecorded = false;
    activeHandle = -1;
    if (begun) patcherComponent->endMoveBoxes();
    if (!self) return;
    delete assistanceBubble.getComponent();
    assistanceBubble = nullptr;
    freeMidpoints();
    updateComponentBounds();
}

// Fills one entry for each cord, under the same index as in lines. A cord without corners keeps an
// empty entry, which the drag loop skips.
void BoxScalingComponent::initMidpoints() {
    freeMidpoints();
    // Set even if no cord has corners, so an empty result is not read again at each drag event.
    midpointsRead = true;
    midpointValues.resize(static_cast<size_t>(lineCount));
    for (t_atom_long i = 0; i < lineCount; i++) {
        t_object *cord = static_cast<t_object *>(atom_getobj(lines + i));
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(cord, S("midpoints"), &ac, &av) == 0 && av) {
            auto &v = midpointValues[static_cast<size_t>(i)];
            // Corners are x, y pairs. A last value without a partner is dropped: five atoms give
            // two corners.
            for (t_atom_long k = 0; k + 1 < ac; k += 2) {
                v.push_back(atom_getfloat(av + k));
                v.push_back(atom_getfloat(av + k + 1));
            }
        }
        // The atoms were allocated by the query and belong to this method, so they are freed for
        // each cord, whether or not the query succeeded.
        if (av) sysmem_freeptr(av);
    }
}

void BoxScalingComponent::freeMidpoints() {
    midpointValues.clear();
    midpointScratch.clear();
    // Makes the next press read the corners again, since this press has given them new start
    // values.
    midpointsRead = false;
}

void BoxScalingComponent::showAssistance() {
    PatcherComponent *pc = patcherComponent;
    char text[256];
    if (activeHandle == kSizeMove) {
        // The escapes work because the letters after them are not hex digits; a letter from a to f
        // there would be taken into the escape.
        std::snprintf(text, sizeof text, "\xce\x94x=%.0f \xce\x94y=%.0f", currentRect.x - startRect.x,
                      currentRect.y - startRect.y);
    } else {
        // Relative to the start of the press: 300 over 200 shows 150.0%. A span without width or
        // height has no ratio and shows 100.
        const double pw = startRect.width != 0 ? currentRect.width / startRect.width * 100 : 100;
        const double ph = startRect.height != 0 ? currentRect.height / startRect.height * 100 : 100;
        std::snprintf(text, sizeof text, "width=%.1f%% height=%.1f%%", pw, ph);
    }
    const bool scaling = scaleMode != juce::ModifierKeys::currentModifiers.isCommandDown();
    if (preferences_getlong("layoutbubbles") != 0) {
        // Made at the first readout of a press and reused until mouseUp deletes it.
        if (!assistanceBubble) assistanceBubble = make_layout_bubble(pc);
        char shown[320];
        std::snprintf(shown, sizeof shown, "%s: %s",
                      activeHandle == kSizeMove ? "move" : scaling ? "scale" : "scale spacing", text);
        // The text holds UTF-8 bytes, so it needs the explicit conversion.
        show_layout_bubble(assistanceBubble.getComponent(), pc, currentRect, juce::String::fromUTF8(shown));
    } else {
        jclue_writetext(0,
                        activeHandle == kSizeMove ? "Move Objects"
                        : scaling                 ? "Scale Objects"
                                                  : "Scale Object Spacing",
                        text);
    }
}

// ---- The commands and the editor's side. ----

bool PatcherComponent::isScaleActive() const { return boxScalingComponent && boxScalingComponent->getScaleMode(); }
bool PatcherComponent::isScaleSpaceActive() const {
    return boxScalingComponent && !boxScalingComponent->getScaleMode();
}

// The member is cleared before the delete, so code reached from the destructor finds no tool
// instead of a half-destroyed one.
void PatcherComponent::deleteBoxScalingComponent() {
    BoxScalingComponent *tool = boxScalingComponent;
    boxScalingComponent = nullptr;
    delete tool;
}

// Choosing the active mode again switches the tool off. Choosing the other mode replaces it with a
// new tool, which takes a fresh list of boxes.
void PatcherComponent::toggleScaling(bool scaleMode) {
    if (boxScalingComponent) {
        // Has to be read before the tool is deleted.
        const bool was = boxScalingComponent->getScaleMode();
        deleteBoxScalingComponent();
        if (was == scaleMode) return;
    }
    boxScalingComponent = new BoxScalingComponent(this, scaleMode);
    toolsLayer->addAndMakeVisible(boxScalingComponent);
    boxScalingComponent->updateComponentBounds();
}

void PatcherComponent::menu_scale() { toggleScaling(true); }
void PatcherComponent::menu_scalespace() { toggleScaling(false); }

} // namespace zam_editor
