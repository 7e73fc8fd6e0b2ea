// The inspector button: a small blue circle at the left edge of the box
// under the mouse in a patching view.  Clicking it opens the inspector on
// the box, or, for an object box whose text is being edited, the new-object
// list.  The editor's mouse handling makes and deletes it.
#include "jpatcherlib/editor/overlays/overlays.h"

#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_accessors.h"

namespace zam_editor {

namespace {
t_symbol *sym(const char *s) { return gensym(s); }
} // namespace

InspectorButtonComponent::InspectorButtonComponent(BoxComponent *bc)
    : ZoomableComponent(bc->getPatcherComponent()->getZoomController()), boxComponent(bc) {
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, juce::Point<int>()));
    setComponentEffect(&shadow);
    // Listening to the box component brings each of its moves and resizes to
    // componentMovedOrResized, which places the button again.
    boxComponent->addComponentListener(this);
}

InspectorButtonComponent::~InspectorButtonComponent() {
    if (boxComponent) boxComponent->removeComponentListener(this);
}

void InspectorButtonComponent::getBoundsCanvasRelativeForBox(BoxComponent *bc, double &x, double &y, double &w,
                                                             double &h) {
    double bx = 0, by = 0, bw = 0, bh = 0;
    bc->getBoundsCanvasRelative(bx, by, bw, bh);
    // The circle is painted 12 units wide, so starting 9 left of the box's inner edge leaves 3
    // units of it over the box. Vertically it is centred: a box at y 50 with height 22 gives 50 +
    // 11 - 6 = 55, and the circle's middle falls on 61.
    x = bx + BoxComponent::getMargin() - 9;
    y = by + bh / 2 - 6;
    w = 14;
    h = 14;
}

bool InspectorButtonComponent::isPointOverButton(BoxComponent *bc, juce::Point<double> p) {
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelativeForBox(bc, x, y, w, h);
    // The right and bottom edges are excluded. The two 14s repeat the size set in
    // getBoundsCanvasRelativeForBox and must change with it.
    return x <= p.x && p.x < x + 14 && y <= p.y && p.y < y + 14;
}

void InspectorButtonComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    getBoundsCanvasRelativeForBox(boxComponent, x, y, w, h);
}

// The answer follows the current edit box, so it can change while the button exists; mouseDown
// therefore stores it for the rest of the click.
bool InspectorButtonComponent::actionIsObjectList() const {
    PatcherComponent *pc = boxComponent->getPatcherComponent();
    return jbox_get_zamclass(boxComponent->getBox()) == sym("newobj") &&
           pc->getCurrentEditBoxComponent() == boxComponent;
}

void InspectorButtonComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }

void InspectorButtonComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    // The pressed look shifts the drawing by one pixel. Moving the origin before the transform is
    // added keeps the transform from scaling that shift.
    if (pressed) g.setOrigin(1, 1);
    g.addTransform(t);
    g.setColour(hovered ? buttonColour.darker(0.4f) : buttonColour);
    g.fillEllipse(0.0f, 0.0f, 12.0f, 12.0f);
    g.setColour(juce::Colours::white);
    if (objectListAction || actionIsObjectList()) {
        g.drawLine(3.0f, 4.5f, 9.0f, 4.5f, 1.0f);
        g.drawLine(3.0f, 7.5f, 9.0f, 7.5f, 1.0f);
    } else {
        g.setFont(juce::Font("Arial", 14.0f, juce::Font::bold));
        g.drawText("i", juce::Rectangle<float>(0, 0, 12, 12), juce::Justification::centred, false);
    }
}

void InspectorButtonComponent::mouseEnter(const juce::MouseEvent &) {
    hovered = true;
    repaint();
    jclue_writemessage(sym("jpatcher"), sym(actionIsObjectList() ? "objectlistbutton" : "inspectorbutton"));
}

void InspectorButtonComponent::mouseExit(const juce::MouseEvent &) {
    hovered = false;
    repaint();
    jclue_clear();
}

void InspectorButtonComponent::mouseDown(const juce::MouseEvent &e) {
    pressed = true;
    repaint();
    PatcherComponent *pc = boxComponent->getPatcherComponent();
    pc->setSelectedBoxes(0, nullptr);
    // Read after the selection is emptied, then kept so that mouseUp sends the message chosen at
    // the press.
    objectListAction = actionIsObjectList();
    if (!objectListAction) pc->mouseDown(e.getEventRelativeTo(boxComponent), boxComponent, 1, 0, false);
}

void InspectorButtonComponent::mouseDrag(const juce::MouseEvent &e) {
    // Pressed follows whether the pointer is over the button: at width 14, x from 0 to 13 counts.
    // Dragging off and back restores it.
    const bool over = e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight();
    if (over != pressed) {
        pressed = over;
        repaint();
    }
}

void InspectorButtonComponent::mouseUp(const juce::MouseEvent &e) {
    pressed = false;
    repaint();
    if (!(e.x >= 0 && e.x < getWidth() && e.y >= 0 && e.y < getHeight())) return;
    juce::Component::SafePointer<juce::Component> self(this);
    // Everything used after pc->mouseUp is copied to locals first, so the button itself may be
    // deleted during that call.
    BoxComponent *bc = boxComponent;
    PatcherComponent *pc = bc->getPatcherComponent();
    t_object *box = bc->getBox();
    t_object *view = pc->getPatcherView();
    const bool list = objectListAction;
    pc->mouseUp(e.getEventRelativeTo(bc), bc);
    t_atom a;
    atom_setobj(&a, box);
    object_method_typed(view, sym(list ? "objectlist" : "inspector"), 1, &a, nullptr);
    (void)self;
}

// ---- The editor's hover button. ----

void PatcherComponent::deleteInspectorButton() {
    InspectorButtonComponent *b = inspectorButton;
    // The member is cleared before the delete, so nothing reached from the destructor finds a
    // half-destroyed button through it. Without a button this does nothing.
    inspectorButton = nullptr;
    delete b;
}

void PatcherComponent::updateInspectorButton(const juce::MouseEvent &e, BoxComponent *bc, int place) {
    const auto mods = e.mods;
    // A held Command, Shift or Alt key, or more than one selected box, rules the button out. In
    // presentation it appears only where it would open the object list.
    bool show = place == 1 && !mods.isCommandDown() && !mods.isShiftDown() && !mods.isAltDown() &&
                boxselectcount() <= 1 &&
                (!getPresentation() ||
                 (jbox_get_zamclass(bc->getBox()) == sym("newobj") && getCurrentEditBoxComponent() == bc));
    if (show) {
        double cx = 0, cy = 0;
        eventToCanvas(e, &cx, &cy);
        // The test works from the box's geometry, since the button may not exist yet.
        show = InspectorButtonComponent::isPointOverButton(bc, {cx, cy});
    }
    if (!show) {
        deleteInspectorButton();
        return;
    }
    // Keeping the button already on this box preserves its hover and press state across repeated
    // calls.
    if (inspectorButton && inspectorButton->getBoxComponent() == bc) return;
    deleteInspectorButton();
    inspectorButton = new InspectorButtonComponent(bc);
    toolsLayer->addAndMakeVisible(inspectorButton);
    inspectorButton->updateComponentBounds();
}

} // namespace zam_editor
