// The box component's mouse events: the patcher component is asked first
// (in a locked view the object always gets them; in an unlocked view only
// what the editing gestures leave to it), and an event passed on becomes a
// message to the box: (view, point in patcher units from the box's top
// left, modifier bits, a, b).  Main thread.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"

#include <cmath>

namespace zam_editor {

namespace {

using MouseMethod = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long, double, double);
using DeltaMethod = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long);
using KeyMethod = t_atom_long (*)(t_object *, t_object *, t_atom_long, t_atom_long, t_atom_long);
using ViewMethod = t_atom_long (*)(t_object *, t_object *);
using FilesMethod = t_atom_long (*)(t_object *, t_object *, t_atom_long, t_atom *);
using DropMethod = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long, t_atom *);
using HintDelayMethod = t_atom_long (*)(t_object *, t_atom_long *);

// A message without arguments, when the box's object has it.
void tell(t_object *box, const char *name) {
    if (method m = zgetfn(box, gensym(name))) m(box);
}

template <typename F> F as_fn(method m) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)); }

// One symbol per file path (UTF-8); the caller frees the array.
t_atom *files_to_atoms(const juce::StringArray &files) {
    t_atom *av = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(files.size()) * sizeof(t_atom)));
    if (!av) return nullptr;
    for (int i = 0; i < files.size(); i++) atom_setsym(av + i, gensym(files[i].toRawUTF8()));
    return av;
}

// Moves and resizes of a box component on screen, a change of its window
// (a move too) and its visibility, called directly on the object.
class MyComponentMovementWatcher : public juce::ComponentMovementWatcher {
public:
    MyComponentMovementWatcher(BoxComponent *c, t_object *view) : juce::ComponentMovementWatcher(c), bc(c), v(view) {}
    void componentMovedOrResized(bool, bool) override { rectChanged(); }
    void componentPeerChanged() override { rectChanged(); }
    void componentVisibilityChanged() override {
        t_object *box = bc->getBox();
        if (method m = zgetfn(box, gensym("boxvisibilitychanged")))
            m(box, v, static_cast<t_atom_long>(bc->isShowing() ? 1 : 0));
    }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    void rectChanged() {
        t_object *box = bc->getBox();
        if (method m = zgetfn(box, gensym("boxscreenrectchanged"))) m(box, v);
    }
    BoxComponent *bc;
    t_object *v;
};

} // namespace

void BoxComponent::watchMovement() {
    if (movementWatcher || !box) return;
    if (!zgetfn(box, S("boxscreenrectchanged")) && !zgetfn(box, S("boxvisibilitychanged"))) return;
    movementWatcher = std::make_unique<MyComponentMovementWatcher>(this, patcherComponent->getPatcherView());
}

t_atom_long BoxComponent::sendMouseMessage(const juce::MouseEvent &e, t_symbol *message, double a, double b) {
    t_object *view = patcherComponent->getPatcherView();
    double x = 0, y = 0;
    const auto p = e.getEventRelativeTo(this).getPosition();
    patcherComponent->componentPositionToCanvas(this, p.x, p.y, &x, &y);
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, view, &r);
    const t_pt pt{x - r.x, y - r.y};
    method m = zgetfn(box, message);
    if (!m) return 0;
    auto f = reinterpret_cast<MouseMethod>(reinterpret_cast<void (*)(void)>(m));
    return f(box, view, pt, zam_modifiers_from_juce_modifier_keys(e.mods, 0), a, b);
}

// The box's own hit test, after the toolkit's (which honours the click
// interception): the point in patcher units asked of the box.
bool BoxComponent::hitTest(int x, int y) {
    if (!juce::Component::hitTest(x, y)) return false;
    double cx = 0, cy = 0;
    patcherComponent->componentPositionToCanvas(this, x, y, &cx, &cy);
    t_atom_long result = 0;
    jbox_hittest(box, patcherComponent->getPatcherView(), t_pt{cx, cy}, &result, nullptr);
    return result != 0;
}

void BoxComponent::mouseDown(const juce::MouseEvent &e) {
    mouseDownSent = false;
    SafePointer<BoxComponent> watch(this);
    if (!patcherComponent->mouseDown(e, this, 0, 0, true) || !watch) return;
    if (patcherComponent->getLocked() && e.mods.isPopupMenu()) {
        if (sendMouseMessage(e, S("boxcontextmenu"), 0, 0) != 0 || !watch) return;
    }
    mouseDownSent = true;
    draggingRelatively = false;
    sendMouseMessage(e, S("mousedown"), 0, 0);
    // A box that drags relatively hears its drags as screen-pixel steps,
    // with the pointer hidden.
    if (watch && jbox_get_mousedragdelta(box)) {
        draggingRelatively = true;
        dragDownScreen = dragOrigin = e.getScreenPosition().toFloat();
        setMouseCursor(juce::MouseCursor::NoCursor);
    }
}

void BoxComponent::mouseDrag(const juce::MouseEvent &e) {
    if (!patcherComponent->mouseDrag(e, this)) return;
    if (!draggingRelatively || !jbox_get_mousedragdelta(box)) {
        sendMouseMessage(e, S("mousedrag"), 0, 0);
        return;
    }
    const juce::Point<float> now = e.getScreenPosition().toFloat();
    const double dx = std::trunc(now.x - dragOrigin.x), dy = std::trunc(now.y - dragOrigin.y);
    dragOrigin = now;
    if (dx == 0 && dy == 0) return;
    SafePointer<BoxComponent> watch(this);
    if (method m = zgetfn(box, S("mousedragdelta")))
        as_fn<DeltaMethod>(m)(box, patcherComponent->getPatcherView(), t_pt{dx, dy},
                              zam_modifiers_from_juce_modifier_keys(e.mods, 0));
    if (!watch) return;
    // The pointer goes back to the middle of its screen before it reaches
    // an edge, so that the drag never stops there.
    const juce::Point<int> down = dragDownScreen.roundToInt();
    if (const juce::Displays::Display *d = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(down)) {
        const juce::Rectangle<int> area = d->totalArea.reduced(10);
        if (!area.contains(now.roundToInt())) {
            const juce::Point<float> centre = area.getCentre().toFloat();
            juce::MouseInputSource(e.source).setScreenPosition(centre);
            dragOrigin = centre;
        }
    }
}

void BoxComponent::mouseUp(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    const bool pass = patcherComponent->mouseUp(e, this);
    if (!watch) return;
    if (pass && mouseDownSent) {
        if (draggingRelatively) {
            // The pointer comes back where the drag began, and the object
            // hears the release there.
            juce::MouseInputSource(e.source).setScreenPosition(dragDownScreen);
            setMouseCursor(juce::MouseCursor::NormalCursor);
            sendMouseMessage(e.withNewPosition(e.mouseDownPosition), S("mouseup"), 0, 0);
        } else {
            sendMouseMessage(e, S("mouseup"), 0, 0);
        }
    }
    if (watch) {
        if (draggingRelatively) setMouseCursor(juce::MouseCursor::NormalCursor);
        draggingRelatively = false;
        mouseDownSent = false;
    }
}

void BoxComponent::mouseMove(const juce::MouseEvent &e) {
    if (patcherComponent->mouseMove(e, this)) sendMouseMessage(e, S("mousemove"), 0, 0);
}

void BoxComponent::mouseEnter(const juce::MouseEvent &e) {
    if (patcherComponent->mouseEnter(e, this)) sendMouseMessage(e, S("mouseenter"), 0, 0);
}

void BoxComponent::mouseExit(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    if (patcherComponent->mouseExit(e, this) && watch) sendMouseMessage(e, S("mouseleave"), 0, 0);
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent &e) {
    if (patcherComponent->mouseDoubleClick(e, this)) sendMouseMessage(e, S("mousedoubleclick"), 0, 0);
}

void BoxComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) {
    if (patcherComponent->mouseWheelMove(e, w.deltaX, w.deltaY, this))
        sendMouseMessage(e, S("mousewheel"), w.deltaX, w.deltaY);
    else
        juce::Component::mouseWheelMove(e, w);
}

// Keys go to the object when the view is locked or lets the objects
// interact while unlocked; a non-zero answer consumes the key.  An
// unconsumed Escape hands the focus back to the editor.
bool BoxComponent::keyPressed(const juce::KeyPress &key) {
    if (!patcherComponent->getLocked() && !patcherComponent->getUnlockedInteraction()) return false;
    const int code = key.getKeyCode();
    const bool repeat = code == lastKeyCode && juce::KeyPress::isKeyCurrentlyDown(code);
    lastKeyCode = code;
    if (method m = zgetfn(box, S("key"))) {
        t_atom_long mods = zam_modifiers_from_juce_modifier_keys(key.getModifiers(), 0);
        if (repeat) mods |= ZAM_KEYMOD_REPEAT;
        SafePointer<BoxComponent> watch(this);
        const t_atom_long used = as_fn<KeyMethod>(m)(box, patcherComponent->getPatcherView(),
                                                     zam_keycode_from_juce_keycode(code), mods,
                                                     zam_character_from_juce_keypress(key));
        if (used || !watch) return true;
    }
    if (key == juce::KeyPress::escapeKey) patcherComponent->getPatcherContentComponent()->grabKeyboardFocus();
    return false;
}

// Focus of this component or one inside it: told to the object when the
// editor lets it have the focus, and its loss told after that.
void BoxComponent::focusOfChildComponentChanged(FocusChangeType cause) {
    SafePointer<BoxComponent> watch(this);
    t_object *view = patcherComponent->getPatcherView();
    if (hasKeyboardFocus(true)) {
        if (!patcherComponent->focusGained(static_cast<int>(cause), this)) {
            repaint();
            return;
        }
        if (method m = zgetfn(box, S("focusgained"))) as_fn<ViewMethod>(m)(box, view);
        if (watch) focusAnnounced = true;
        return;
    }
    repaint();
    if (focusAnnounced) {
        focusAnnounced = false;
        if (method m = zgetfn(box, S("focuslost"))) as_fn<ViewMethod>(m)(box, view);
    }
}

bool BoxComponent::isInterestedInFileDrag(const juce::StringArray &files) {
    if (files.isEmpty()) return false;
    method m = zgetfn(box, S("candropfiles"));
    if (!m) return false;
    t_atom *av = files_to_atoms(files);
    if (!av) return false;
    const t_atom_long yes = as_fn<FilesMethod>(m)(box, patcherComponent->getPatcherView(), files.size(), av);
    sysmem_freeptr(av);
    return yes != 0;
}

void BoxComponent::fileDragEnter(const juce::StringArray &, int, int) {
    fileDragHovering = true;
    repaint();
    tell(box, "filedragenter");
}

void BoxComponent::fileDragMove(const juce::StringArray &, int, int) { tell(box, "filedragmove"); }

void BoxComponent::fileDragExit(const juce::StringArray &) {
    fileDragHovering = false;
    repaint();
    tell(box, "filedragexit");
}

void BoxComponent::filesDropped(const juce::StringArray &files, int x, int y) {
    SafePointer<BoxComponent> watch(this);
    if (method m = zgetfn(box, S("dropfiles"))) {
        if (t_atom *av = files_to_atoms(files)) {
            as_fn<DropMethod>(m)(box, patcherComponent->getPatcherView(), t_pt{double(x), double(y)}, files.size(), av);
            sysmem_freeptr(av);
        }
    }
    if (watch) fileDragExit(files);
}

// The box's hint, only in a locked view and unless the box turns it off.
juce::String BoxComponent::getTooltip() {
    if (!patcherComponent->getLocked() || object_attr_getlong(box, S("hint_disabled"))) return {};
    const char *h = jbox_get_hintstring(box);
    return h ? juce::String::fromUTF8(h) : juce::String();
}

int BoxComponent::getDelayBeforeTipAppears() {
    t_atom_long delay = 0;
    if (method m = zgetfn(box, S("gethintdelay"))) as_fn<HintDelayMethod>(m)(box, &delay);
    return static_cast<int>(delay);
}

} // namespace zam_editor
