// Making patch cords by hand: the pending cord that follows the mouse from
// an outlet (or, after a popup-menu click, backwards from an inlet),
// straight or corner by corner; the search for the inlet or outlet it
// snaps to; completion through the patcher's controller (Shift starts the
// next cord from the same end); abandoning it.  And the handles at both
// ends of a selected cord, by which an end is picked up and attached
// elsewhere: a move (or with Alt a copy) in one transaction, cancelled
// when the end is dropped on nothing or back where it was.  Main thread.
#include "jpatcherlib/editor/cordhandle.h"

#include "zam/zam_jbox.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_linklist.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

// Carries a pending cord from its first press to its completion, and lets an end of a selected
// cord be picked up. startConnecting creates the cord with one end attached;
// updatePendingLineEndpoint then moves the point at the open end and refreshes the near box and
// index on which pressWithPendingLine and finishPendingLine decide. finishPendingLine offers the
// cord to the controller and ends in abandonPendingLine, which clears up after success and failure
// alike. handleDragConnection joins this path with a new cord that replaces the old one or, for a
// copy, stands beside it. The handles pass their mouse events on to the patcher component.
enum Place { kNone = 0, kInlet = 2, kOutlet = 3 };

void send_point(t_object *cord, const char *msg, t_atom_long index, double x, double y) {
    t_atom a[3];
    atom_setlong(a, index);
    atom_setfloat(a + 1, x);
    atom_setfloat(a + 2, y);
    object_method_typed(cord, S(msg), 3, a, nullptr);
}

// Collects the boxes whose patching rectangle meets a square (one pass over
// the patcher's box list).
struct NearSearch {
    std::vector<t_atom> *out;
    t_rect square;
};
// The comparisons are inclusive, so a box that merely touches the square is collected: a square
// ending at 124 takes in a box that begins at 124.
void *collect_near(t_object *b, NearSearch *s) {
    t_rect br{0, 0, 0, 0};
    jbox_get_patching_rect(b, &br);
    const t_rect &q = s->square;
    if (br.x <= q.x + q.width && q.x <= br.x + br.width && br.y <= q.y + q.height && q.y <= br.y + br.height)
        s->out->push_back(obj_atom(b));
    return nullptr;
}

} // namespace

// ---- The pending cord. ----

void PatcherComponent::startConnecting(t_object *box, int index, bool fromOutlet, const juce::MouseEvent &e) {
    if (pendingCord || !box) return;
    // The arguments are the patcher, the outlet's box and index, then the inlet's box and index.
    // The open end is given as a null box with index -1.
    t_atom a[5];
    atom_setobj(a, patcher);
    if (fromOutlet) {
        atom_setobj(a + 1, box);
        atom_setlong(a + 2, index);
        atom_setobj(a + 3, nullptr);
        atom_setlong(a + 4, -1);
    } else {
        atom_setobj(a + 1, nullptr);
        atom_setlong(a + 2, -1);
        atom_setobj(a + 3, box);
        atom_setlong(a + 4, index);
    }
    auto *cord = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 5, a));
    if (!cord) return;
    pendingCord = cord;
    pendingFromOutlet = fromOutlet;
    tellListeners(&PatcherComponentListener::mouseConnectBegin);
    object_attr_setfloat(cord, S("straightthresh"), connectSegmented ? 5.0f : 0.0f);
    insertPendingLineEndpoint(e);
    updatePendingLineEndpoint(e);
    if (activeCordHandle && pendingCord)
        if (PatchlineComponent *lc = PatchlineComponentFromPatchline(pendingCord)) {
            // The handle being dragged leaves the old cord for the new one, so its getBox and
            // getIndex answer for the pending cord from here on. handleDragConnection therefore
            // saves handleBox and handleIndex before it calls startConnecting.
            activeCordHandle->moveHandleToPatchline(lc);
            lineSelection.addToSelection(lc);
        }
}

void PatcherComponent::insertPendingLineEndpoint(const juce::MouseEvent &e) {
    if (!pendingCord) return;
    double x = 0, y = 0;
    eventToCanvas(e, &x, &y);
    // The point that follows the mouse lies next to the open end: it is the last one (-1) for a
    // cord from an outlet and the first (0) for a cord from an inlet. Inserting another there
    // leaves the former one behind as a fixed corner.
    send_point(pendingCord, "insertsegment", pendingFromOutlet ? -1 : 0, x, y);
}

void PatcherComponent::updatePendingLineEndpoint(const juce::MouseEvent &e) {
    if (!pendingCord) return;
    double x = 0, y = 0;
    eventToCanvas(e, &x, &y);
    send_point(pendingCord, "setmidpoint", pendingFromOutlet ? -1 : 0, x, y);
    if (reconnecting) {
        t_atom one;
        atom_setlong(&one, 1);
        object_method_typed(pendingCord, S("straighten"), 1, &one, nullptr);
    }
    updateHighlightedInletOrOutlet(x, y);
}

void PatcherComponent::updateHighlightedInletOrOutlet(double x, double y) {
    if (!pendingCord) return;
    // The fixed end is the attached one: box1 with its outlet, or box2 with its inlet when the
    // cord runs backwards.
    t_object *fixedBox = pendingFromOutlet ? jpatchline_get_box1(pendingCord) : jpatchline_get_box2(pendingCord);
    const t_atom_long fixedIndex =
        pendingFromOutlet ? jpatchline_get_outletnum(pendingCord) : jpatchline_get_inletnum(pendingCord);
    // The boxes whose patching rectangle meets the square of side 2r about
    // the point are gathered into storage kept between moves, read straight
    // from the boxes: a move allocates nothing once the storage has grown,
    // and only the few boxes near the point reach the patcher's filters.
    const double r = connectSegmented ? 1.0 : 24.0;
    targetAtoms.clear();
    // With r = 24 and the mouse at (100, 100) the square runs from 76 to 124 both ways, so a box
    // 20 units off is a candidate. In segment mode r is 1, and a corner can be placed close to a
    // box without snapping to it.
    t_rect square{x - r, y - r, 2 * r, 2 * r};
    NearSearch search{&targetAtoms, square};
    linklist_funall(jpatcher_getboxlist(patcher), as_method(&collect_near), &search);
    t_atom_long count = static_cast<t_atom_long>(targetAtoms.size());
    t_object *target = nullptr;
    t_atom_long targetIndex = -1;
    if (count > 0) {
        // The per-box tests of the patcher's filters, run on the gathered
        // boxes in place (the set filters re-check membership against the
        // whole patcher on every call).
        const bool bglocked = jpatcher_get_bglocked(patcher) != 0;
        t_atom zero;
        atom_setlong(&zero, 0);
        t_queryattr notBackground{S("background"), 0, 0, 1, &zero};
        t_outletcanconnect fromOutlet{fixedBox, fixedIndex};
        t_inletcanconnect toInlet{fixedBox, fixedIndex};
        // Accepted boxes are moved to the front of the same array. kept never passes i, so no
        // unread entry is overwritten: if the second of three is refused, the third moves from
        // index 2 to 1 and count becomes 2.
        t_atom_long kept = 0;
        for (t_atom_long i = 0; i < count; i++) {
            auto *b = static_cast<t_object *>(atom_getobj(&targetAtoms[static_cast<size_t>(i)]));
            // The box at the fixed end is left out, so the cord does not snap to the box it
            // started from.
            if (b == fixedBox) continue;
            if (bglocked && !jpatcher_queryattr_selector(b, &notBackground)) continue;
            if (pendingFromOutlet ? !jpatcher_outletcanconnect_selector(b, &fromOutlet)
                                  : !jpatcher_inletcanconnect_selector(b, &toInlet))
                continue;
            targetAtoms[static_cast<size_t>(kept++)] = targetAtoms[static_cast<size_t>(i)];
        }
        count = kept;
        if (count > 0) jpatcher_nearestbox(patcher, patcherView, x, y, count, targetAtoms.data(), &target);
        if (target) {
            t_atom one = obj_atom(target);
            if (pendingFromOutlet) {
                jpatcher_nearestinlet(patcher, patcherView, x, y, 1, &one, nullptr, &targetIndex);
                // The filters above were given no index on the target box, so the nearest inlet is
                // now tested against the fixed outlet by itself. If that pair is refused the box
                // is dropped, and its other inlets are not tried.
                if (targetIndex < 0 || !jbox_outletcanconnecttoinlet(target, fixedBox, fixedIndex, targetIndex))
                    target = nullptr;
            } else {
                jpatcher_nearestoutlet(patcher, patcherView, x, y, 1, &one, nullptr, &targetIndex);
                if (targetIndex < 0 || !jbox_outletcanconnecttoinlet(fixedBox, target, targetIndex, fixedIndex))
                    target = nullptr;
            }
            if (!target) targetIndex = -1;
        }
    }
    // A box without a component in this view is treated as no target.
    BoxComponent *bc = target ? boxComponentFromBox(target) : nullptr;
    if (bc) updateMouseNearParameters(pendingFromOutlet ? kInlet : kOutlet, bc, static_cast<int>(targetIndex));
    else updateMouseNearParameters(kNone, nullptr, -1);
}

void PatcherComponent::pressWithPendingLine(const juce::MouseEvent &e) {
    if (!pendingCord) return;
    if (e.mods.isAltDown()) {
        const t_atom_long n = object_attr_getlong(pendingCord, S("nummidpoints"));
        // The count includes the point that follows the mouse, which has to stay. With three
        // points on a cord from an outlet, index 2 follows the mouse and 3 - 2 = 1 is the corner
        // placed last; from an inlet, index 0 follows the mouse and that corner is 1.
        if (n > 1) {
            t_atom a;
            atom_setlong(&a, pendingFromOutlet ? n - 2 : 1);
            object_method_typed(pendingCord, S("removesegment"), 1, &a, nullptr);
        }
        return;
    }
    // The target is searched for at the position of this press, so that the choice below does not
    // rest on the last mouse move.
    updatePendingLineEndpoint(e);
    if ((mouseNearPlace == kInlet || mouseNearPlace == kOutlet) && getMouseNearBox()) finishPendingLine(e);
    else insertPendingLineEndpoint(e);
    selectionChangedDuringPress = false;
}

void PatcherComponent::finishPendingLine(const juce::MouseEvent &e) {
    if (!pendingCord) return;
    BoxComponent *target = getMouseNearBox();
    if ((mouseNearPlace != kInlet && mouseNearPlace != kOutlet) || !target) {
        abandonPendingLine();
        return;
    }
    t_object *targetBox = target->getBox();
    const int targetIndex = mouseNearIndex;
    if (reconnecting && activeCordHandle && targetBox == handleBox && targetIndex == handleIndex) {
        // The end was put back where it was picked up.
        abandonPendingLine();
        return;
    }
    // The fixed end and the direction are read now, because pendingCord is given up below and the
    // next cord starts from them.
    t_object *fixedBox = pendingFromOutlet ? jpatchline_get_box1(pendingCord) : jpatchline_get_box2(pendingCord);
    const t_atom_long fixedIndex =
        pendingFromOutlet ? jpatchline_get_outletnum(pendingCord) : jpatchline_get_inletnum(pendingCord);
    const bool fromOutlet = pendingFromOutlet;
    const bool continuing = e.mods.isShiftDown() && fixedBox && fixedIndex >= 0;
    if (!continuing)
        if (PatchlineComponent *lc = PatchlineComponentFromPatchline(pendingCord)) lineSelection.addToSelection(lc);
    t_atom a;
    atom_setlong(&a, pendingFromOutlet ? -1 : 0);
    // The point that followed the mouse goes, so that only the corners placed on the way remain
    // between the two ends.
    object_method_typed(pendingCord, S("removesegment"), 1, &a, nullptr);
    // A result of 0 means that the cord now belongs to the patcher. pendingCord is cleared so that
    // abandonPendingLine does not free it; after any other result, or without a controller, it is
    // freed there.
    if (patcherController &&
        jpatchercontroller_completeconnection(patcherController, pendingCord, targetBox, targetIndex) == 0)
        pendingCord = nullptr;
    // Needed after success as well: it tells the listeners that connecting has ended and closes an
    // open transaction.
    abandonPendingLine();
    if (continuing) {
        // pendingCord is null by now, without which startConnecting would return at once.
        startConnecting(fixedBox, static_cast<int>(fixedIndex), fromOutlet, e);
        connectSegmented = true;
    }
}

void PatcherComponent::abandonPendingLine() {
    bool freed = false;
    if (pendingCord) {
        t_object *cord = pendingCord;
        // Cleared before the cord is freed, so that code reached during the freeing does not find
        // a dying cord here.
        pendingCord = nullptr;
        object_free(cord);
        freed = true;
    }
    tellListeners(&PatcherComponentListener::mouseConnectEnd);
    if (transactionOpen) {
        if (patcherController) {
            jpatchercontroller_setpatcherview(patcherController, patcherView);
            // A move has already removed the old cord within this transaction, so when the new one
            // is freed the transaction is cancelled to undo that removal. A copy removed nothing,
            // and its transaction is simply ended.
            if (freed && reconnecting) jpatchercontroller_canceltransaction(patcherController);
            else jpatchercontroller_endtransaction(patcherController);
            jpatchercontroller_setpatcherview(patcherController, nullptr);
        }
        transactionOpen = false;
        reconnecting = false;
    }
}

void PatcherComponent::handleDragConnection(const juce::MouseEvent &e) {
    // Drag events keep coming after a move has begun, and reconnecting turns the later ones away.
    if (reconnecting || !activeCordHandle) return;
    PatchlineComponent *lc = getMouseNearLine();
    if (!lc || lc != activeCordHandle->getLineComponent()) return;
    t_object *cord = lc->getObject();
    const bool copy = e.mods.isAltDown();
    reconnecting = !copy;
    connectSegmented = false;
    if (!transactionOpen && patcherController) {
        // Opened before the old cord is removed, so that the removal and the new connection form
        // one step and can be cancelled together.
        jpatchercontroller_begintransaction_localized(patcherController, S(copy ? "dupconnection" : "moveconnection"));
        transactionOpen = true;
    }
    const bool outletSide = activeCordHandle->getIsOnOutletSide();
    // finishPendingLine compares its target with these two to notice that the end was put back.
    handleBox = activeCordHandle->getBox();
    handleIndex = activeCordHandle->getIndex();
    // The anchor is the end that stays. When the outlet end is picked up, box2 and its inlet stay,
    // and startConnecting is called with fromOutlet false.
    t_object *anchorBox = outletSide ? jpatchline_get_box2(cord) : jpatchline_get_box1(cord);
    const int anchorIndex =
        static_cast<int>(outletSide ? jpatchline_get_inletnum(cord) : jpatchline_get_outletnum(cord));
    t_symbol *type = jpatchline_gettype(cord);
    std::vector<t_atom> midpoints;
    std::vector<t_atom> colour;
    char hidden = 0;
    // What the new cord takes over is copied out before removelines, after which the old cord is
    // not used again. For a copy these stay empty, so it takes over neither corners nor colour.
    if (!copy) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(cord, S("midpoints"), &ac, &av) == 0 && av) midpoints.assign(av, av + ac);
        if (av) sysmem_freeptr(av);
        // av still holds the address just freed, and the next call would take it for a buffer to
        // fill.
        ac = 0;
        av = nullptr;
        if (object_attr_getvalueof(cord, S("color"), &ac, &av) == 0 && av) colour.assign(av, av + ac);
        if (av) sysmem_freeptr(av);
        hidden = object_attr_getchar(cord, S("hidden"));
        t_atom one = obj_atom(cord);
        if (patcherController) {
            jpatchercontroller_setpatcherview(patcherController, patcherView);
            jpatchercontroller_removelines(patcherController, 1, &one);
            jpatchercontroller_setpatcherview(patcherController, nullptr);
        }
    } else {
        // With the old selection gone, startConnecting leaves the new cord as the selected one.
        lineSelection.deselectAll();
    }
    startConnecting(anchorBox, anchorIndex, !outletSide, e);
    if (!pendingCord) return;
    if (type) object_attr_setsym(pendingCord, S("defpaintmethod"), type);
    // Setting the attribute replaces the whole list, including the point startConnecting inserted,
    // so the mouse position is added again on the open side. With corners 10 20 30 40 and the
    // mouse at 5 5, picking up the outlet end gives 5 5 10 20 30 40, and picking up the inlet end
    // gives 10 20 30 40 5 5.
    if (!midpoints.empty()) {
        double x = 0, y = 0;
        eventToCanvas(e, &x, &y);
        std::vector<t_atom> points;
        points.reserve(midpoints.size() + 2);
        t_atom px, py;
        atom_setfloat(&px, x);
        atom_setfloat(&py, y);
        if (outletSide) {
            points.push_back(px);
            points.push_back(py);
            points.insert(points.end(), midpoints.begin(), midpoints.end());
        } else {
            points = midpoints;
            points.push_back(px);
            points.push_back(py);
        }
        object_attr_setvalueof(pendingCord, S("midpoints"), static_cast<t_atom_long>(points.size()), points.data());
    }
    if (!colour.empty()) {
        object_attr_setvalueof(pendingCord, S("color"), static_cast<t_atom_long>(colour.size()), colour.data());
        object_attr_setchar(pendingCord, S("hidden"), hidden);
    }
    updatePendingLineEndpoint(e);
}

// ---- Cord handles. ----

std::vector<PatchlineHandleComponent *> PatcherComponent::getPatchlineHandleComponents() const {
    // Callers remove and delete handles while they go through this separate list; walking the
    // layer's own children would shift the indices under them.
    std::vector<PatchlineHandleComponent *> out;
    for (int i = 0; i < toolsLayer->getNumChildComponents(); i++)
        if (auto *h = dynamic_cast<PatchlineHandleComponent *>(toolsLayer->getChildComponent(i))) out.push_back(h);
    return out;
}

PatchlineComponent *PatcherComponent::activeCordLine() const {
    return activeCordHandle ? activeCordHandle->getLineComponent() : nullptr;
}

void PatcherComponent::freePatchlineHandleComponents() {
    for (PatchlineHandleComponent *h : getPatchlineHandleComponents()) {
        // The active handle is spared, as it may be the one whose mouse event is being handled.
        if (h == activeCordHandle) continue;
        // Removing a child does not delete it. The handles are made with new, so each place that
        // removes one has to delete it too.
        toolsLayer->removeChildComponent(h);
        delete h;
    }
}

void PatcherComponent::updatePatchlineHandleComponents() {
    freePatchlineHandleComponents();
    if (activeCordHandle) {
        activeCordHandle->update();
        return;
    }
    if (lineSelection.getNumSelected() == 1)
        if (auto *lc = dynamic_cast<PatchlineComponent *>(lineSelection.getSelectedItem(0)))
            createPatchlineHandleComponent(lc);
}

void PatcherComponent::createPatchlineHandleComponent(PatchlineComponent *cord) {
    if (activeCordHandle || !cord) return;
    t_object *line = cord->getObject();
    const int ends = (jpatchline_get_box1(line) ? 1 : 0) + (jpatchline_get_box2(line) ? 1 : 0);
    // The points are the attached ends plus the midpoints, counted from 0: two boxes and three
    // midpoints give 2 + 3 - 1 = 4 as the last index.
    const int last = ends + static_cast<int>(object_attr_getlong(line, S("nummidpoints"))) - 1;
    for (int index : {0, last}) {
        auto *h = new PatchlineHandleComponent(this, cord, index);
        toolsLayer->addAndMakeVisible(h);
        h->update();
    }
}

void PatcherComponent::setPatchlineHandleComponent(PatchlineHandleComponent *handle) {
    if (!handle && activeCordHandle) {
        PatchlineComponent *lc = activeCordHandle->getLineComponent();
        if (!lc || !lc->isSelected()) {
            PatchlineHandleComponent *old = activeCordHandle;
            activeCordHandle = nullptr;
            toolsLayer->removeChildComponent(old);
            delete old;
        }
    }
    activeCordHandle = handle;
    // With no active handle none is spared, so the handles are deleted and made anew from the
    // selection. The handle that was active until now can be among those deleted, and a caller
    // must not use it afterwards.
    if (!handle) updatePatchlineHandleComponents();
}

void PatcherComponent::releasePatchlineHandleComponentLine(PatchlineComponent *cord) {
    // A handle without a line stays in the tools layer, but it paints nothing and its hitTest
    // fails, so it no longer catches the mouse.
    for (PatchlineHandleComponent *h : getPatchlineHandleComponents())
        if (h->getLineComponent() == cord) h->moveHandleToPatchline(nullptr);
}

// ---- The handle component. ----

PatchlineHandleComponent::PatchlineHandleComponent(PatcherComponent *pc, PatchlineComponent *cord, int index)
    : ZoomableComponent(pc->getZoomController()), patcherComponent(pc), pointIndex(index) {
    setMouseCursor(juce::MouseCursor::UpDownLeftRightResizeCursor);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    moveHandleToPatchline(cord);
}

// Unregisters from the cord's component, which would otherwise keep a pointer to a deleted
// listener.
PatchlineHandleComponent::~PatchlineHandleComponent() { moveHandleToPatchline(nullptr); }

void PatchlineHandleComponent::moveHandleToPatchline(PatchlineComponent *cord) {
    if (lineComponent) lineComponent->removeComponentListener(this);
    lineComponent = cord;
    if (lineComponent) lineComponent->addComponentListener(this);
    // The path was built for the former cord; paint and hitTest build a new one when they find
    // none.
    shape.reset();
}

t_object *PatchlineHandleComponent::getLine() const { return lineComponent ? lineComponent->getObject() : nullptr; }

t_object *PatchlineHandleComponent::getBox() const {
    t_object *line = getLine();
    if (!line) return nullptr;
    return getIsOnOutletSide() ? jpatchline_get_box1(line) : jpatchline_get_box2(line);
}

int PatchlineHandleComponent::getIndex() const {
    t_object *line = getLine();
    if (!line) return -1;
    return static_cast<int>(getIsOnOutletSide() ? jpatchline_get_outletnum(line) : jpatchline_get_inletnum(line));
}

void PatchlineHandleComponent::mouseMove(const juce::MouseEvent &e) {
    // The handle lies over the cord's end and receives the mouse there, so events are passed on in
    // the patcher component's own coordinates.
    patcherComponent->mouseMove(e.getEventRelativeTo(patcherComponent));
}
void PatchlineHandleComponent::mouseEnter(const juce::MouseEvent &) { patcherComponent->setPatchlineHandleComponent(this); }
void PatchlineHandleComponent::mouseExit(const juce::MouseEvent &) {
    // Clearing may delete this handle: nothing of it is used afterwards.
    patcherComponent->setPatchlineHandleComponent(nullptr);
}
void PatchlineHandleComponent::mouseDown(const juce::MouseEvent &e) {
    patcherComponent->mouseDown(e.getEventRelativeTo(patcherComponent));
}
void PatchlineHandleComponent::mouseDrag(const juce::MouseEvent &e) {
    patcherComponent->mouseDrag(e.getEventRelativeTo(patcherComponent));
}
void PatchlineHandleComponent::mouseUp(const juce::MouseEvent &e) {
    patcherComponent->mouseUp(e.getEventRelativeTo(patcherComponent));
}

void PatchlineHandleComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    x = y = w = h = 0;
    t_object *line = getLine();
    if (!line) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    std::vector<juce::Point<double>> pts;
    // The values are x and y in turn, and one left without its partner is ignored.
    if (object_attr_getvalueof(line, S("allpoints"), &ac, &av) == 0 && av)
        for (t_atom_long i = 0; i + 1 < ac; i += 2) pts.emplace_back(atom_getfloat(av + i), atom_getfloat(av + i + 1));
    if (av) sysmem_freeptr(av);
    const int p = static_cast<int>(pts.size());
    // The cord may have lost points since the handle was made; an index past the end gives an
    // empty rectangle.
    if (pointIndex >= p || p <= 1) return;
    const bool inletEnd = pointIndex == p - 1;
    const bool outletEnd = pointIndex == 0;
    if (inletEnd) {
        // The axis runs from the end into the cord, so a positive offset along it leads away from
        // the box at either end.
        axis = juce::Line<double>(pts[p - 1], pts[p - 2]);
        fillColour = juce::Colours::red;
        strokeColour = juce::Colours::darkred;
    } else {
        axis = juce::Line<double>(pts[pointIndex], pts[pointIndex + 1]);
        if (outletEnd) {
            fillColour = juce::Colours::lightgreen;
            strokeColour = juce::Colours::darkgreen;
        } else {
            fillColour = juce::Colours::orange;
            strokeColour = juce::Colours::darkorange;
        }
    }
    fillColour = fillColour.withAlpha(0.3f);
    const double length = axis.getLength();
    // Stands in when two points coincide, where dividing by the length would be a division by
    // zero.
    juce::Point<double> dir(1.0, 0.0);
    if (length > 0) dir = (axis.getEnd() - axis.getStart()) / length;
    juce::Point<double> start = axis.getStart();
    if (jpatchline_get_box1(line) && jpatchline_get_box2(line)) {
        // Both handles of a two-point cord share one segment, so each gets half of it. The handle
        // is 10 long, and l - 10 makes it end exactly at l: for a length of 16, l is 8 and v is
        // -2. From l = 12 on v stays at 2, and very short cords stop at -5.
        const double l = p == 2 ? length / 2 : length;
        double v = l >= 12 ? 2 : std::max(-5.0, l - 10);
        if (outletEnd) v += 1;
        start += dir * v;
    }
    if (!inletEnd && !outletEnd) start += dir * -5.0;
    axis = juce::Line<double>(start, start + dir * 10.0);
    anchor = start + dir * 5.0;
    x = anchor.x - 10;
    y = anchor.y - 10;
    w = h = 20;
    // The path is built from axis and anchor, which have just changed.
    shape.reset();
}

void PatchlineHandleComponent::updatePath() {
    const auto a = axis.getStart(), b = axis.getEnd();
    const double dx = b.x - a.x, dy = b.y - a.y;
    juce::Point<double> half;
    if (dx == 0) half = {5.0, 0.0};      // vertical axis: horizontal cross piece
    else if (dy == 0) half = {0.0, 5.0}; // horizontal axis: vertical cross piece
    else {
        // This is the slope of the perpendicular, scaled to a length of 5. The two cases above
        // keep zero out of both divisions. For dx = 6 and dy = 8, m is -0.75 and n is 1.25, so
        // half is (4, -3), at right angles to the axis.
        const double m = -1.0 / (dy / dx);
        const double n = std::sqrt(1 + m * m);
        half = {5.0 / n, 5.0 * m / n};
    }
    const auto c0 = anchor - half, c1 = anchor + half;
    shape = std::make_unique<juce::Path>();
    // The corners alternate between the axis and the cross piece, which gives a diamond 10 long
    // and 10 across.
    shape->startNewSubPath(static_cast<float>(a.x), static_cast<float>(a.y));
    shape->lineTo(static_cast<float>(c1.x), static_cast<float>(c1.y));
    shape->lineTo(static_cast<float>(b.x), static_cast<float>(b.y));
    shape->lineTo(static_cast<float>(c0.x), static_cast<float>(c0.y));
    shape->closeSubPath();
}

void PatchlineHandleComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    if (!getLine()) return;
    if (!shape) updatePath();
    // The path is in canvas coordinates. The shift brings the corner of the 20 by 20 rectangle to
    // the origin, so the anchor lies at (10, 10) before t is applied.
    const auto place = juce::AffineTransform::translation(static_cast<float>(-(anchor.x - 10)),
                                                          static_cast<float>(-(anchor.y - 10)))
                           .followedBy(t);
    g.setColour(fillColour);
    g.fillPath(*shape, place);
    g.setColour(strokeColour);
    g.strokePath(*shape, juce::PathStrokeType(1.0f), place);
}

bool PatchlineHandleComponent::hitTest(int x, int y) {
    if (!getLine()) return false;
    if (!shape) updatePath();
    const double zoom = patcherComponent->getZoomFactor();
    // The reverse of the placing in paint: at zoom 2 with the anchor at (100, 50), the pixel (20,
    // 20) gives 90 + 10 = 100 and 40 + 10 = 50, the anchor itself.
    const double cx = anchor.x - 10 + x / zoom, cy = anchor.y - 10 + y / zoom;
    return shape->contains(static_cast<float>(cx), static_cast<float>(cy));
}

} // namespace zam_editor
