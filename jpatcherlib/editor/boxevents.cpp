// The box component's mouse events: the patcher component is asked first
// (in a locked view the object always gets them; in an unlocked view only
// what the editing gestures leave to it), and an event passed on becomes a
// message to the box: (view, point in patcher units from the box's top
// left, modifier bits, a, b).  Main thread.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/textfield/textfieldcomponent.h"
#include "jpatcherlib/editor/toolbarcaption.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jboxquickref.h"
#include "zam/zam_jclue.h"
#include "zam/zam_parameter.h"
#include "zam/zam_paramhost.h"

#include "zam/zam_tooltipwindow.h"

#include <cmath>
#include <cstdio>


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

// Mouse news of a box component and everything inside it: the patcher's
// box listeners hear the box entered, moved over and left, and a box whose
// hint tracks the mouse keeps the tooltip following it in a locked view.
class BoxComponentMouseListener : public juce::MouseListener {
public:
    explicit BoxComponentMouseListener(BoxComponent *c) : bc(c) { bc->addMouseListener(this, true); }
    ~BoxComponentMouseListener() override { bc->removeMouseListener(this); }
    void mouseEnter(const juce::MouseEvent &) override {
        if (tracks()) patcherview_start_tooltip_tracking();
        tellListeners(S("boxmouseenter"));
    }
    void mouseMove(const juce::MouseEvent &) override {
        if (bc->getPatcherComponent()->getLocked()) {
            if (jbox_get_hinttrack(bc->getBox())) {
                patcherview_set_tooltip_tracking(1);
                patcherview_track_tooltip_for_component(bc);
            } else if (patcherview_get_tooltip_tracking()) {
                patcherview_stop_tooltip_tracking();
            }
        }
        tellListeners(S("boxmousemove"));
    }
    void mouseDrag(const juce::MouseEvent &) override {
        if (tracks()) patcherview_track_tooltip_for_component(bc);
    }
    void mouseExit(const juce::MouseEvent &) override {
        if (tracks()) patcherview_stop_tooltip_tracking();
        tellListeners(S("boxmouseleave"));
    }

private:
    bool tracks() const { return bc->getPatcherComponent()->getLocked() && jbox_get_hinttrack(bc->getBox()); }
    // Each listener gets the box; the list is copied first, since a
    // listener may leave it (or free the box) while it is told.
    void tellListeners(t_symbol *msg) {
        t_object *box = bc->getBox();
        t_jpatcher *p = zam_jpatcher::P(bc->getPatcherComponent()->getPatcher());
        if (!p || !p->boxlisteners || linklist_getsize(p->boxlisteners) == 0) return;
        std::vector<t_object *> listeners;
        for (t_atom_long i = 0, n = linklist_getsize(p->boxlisteners); i < n; i++)
            if (auto *o = static_cast<t_object *>(linklist_getindex(p->boxlisteners, i))) listeners.push_back(o);
        juce::Component::SafePointer<BoxComponent> watch(bc);
        for (t_object *o : listeners) {
            if (!watch) return;
            if (method m = zgetfn(o, msg)) m(o, box);
        }
    }
    BoxComponent *bc;
};

bool g_specialHitTestMode = false;
// The one caption of all boxes and the box component that showed it.
ToolbarCaptionComponent *g_caption = nullptr;
BoxComponent *g_captionOwner = nullptr;

} // namespace

void BoxComponent::startBoxMouseListener() {
    if (!boxMouseListener) boxMouseListener = std::make_unique<BoxComponentMouseListener>(this);
}

void BoxComponent::stopBoxEvents() {
    boxMouseListener.reset();
    if (g_captionOwner == this) hideCaption();
    if (annotationShown) clearAnnotation();
}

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
    // A parameter's host hears when the user starts and stops changing it.
    if (message == S("mousedown") || message == S("mouseup")) {
        t_object *o = jbox_get_object(box);
        if (o && object_parameter_is_parameter(o)) {
            if (message == S("mousedown"))
                object_parameter_gesture_begin(o);
            else
                object_parameter_gesture_end(o);
        }
    }
    method m = zgetfn(box, message);
    if (!m) return 0;
    auto f = reinterpret_cast<MouseMethod>(reinterpret_cast<void (*)(void)>(m));
    return f(box, view, pt, zam_modifiers_from_juce_modifier_keys(e.mods, 0), a, b);
}

// The box's own hit test, after the toolkit's (which honours the click
// interception): the point in patcher units asked of the box.
bool BoxComponent::hitTest(int x, int y) {
    if (!g_specialHitTestMode && !juce::Component::hitTest(x, y)) return false;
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
    if (patcherComponent->getLocked()) {
        if (preferences_getlong("helpinlockedpatchers") && e.mods.isAltDown()) {
            help();
            return;
        }
        if (e.mods.isPopupMenu())
            if (sendMouseMessage(e, S("boxcontextmenu"), 0, 0) != 0 || !watch) return;
    } else if (textfieldComponent) {
        textfieldComponent->mouseDown(e.getEventRelativeTo(textfieldComponent));
        if (!watch) return;
    } else if (contained && (containedClicks || containedChildClicks) &&
               !(e.mods.isCommandDown() && e.mods.isShiftDown())) {
        // The press goes to the box's own component under the mouse, which
        // then has the gesture until the release.
        contained->setInterceptsMouseClicks(containedClicks, containedChildClicks);
        juce::Component *under = getComponentAt(e.getEventRelativeTo(this).getPosition());
        if (under && under != this) {
            gestureComponent = under;
            gestureActive = true;
            savedCursor = juce::Component::getMouseCursor();
            under->mouseDown(e.getEventRelativeTo(under));
            if (watch && gestureComponent) setMouseCursor(gestureComponent->getMouseCursor());
            return;
        }
        contained->setInterceptsMouseClicks(false, false);
    }
    mouseDownSent = true;
    draggingRelatively = false;
    savedCursor = juce::Component::getMouseCursor();
    sendMouseMessage(e, S("mousedown"), 0, 0);
    // A box that drags relatively hears its drags as screen-pixel steps,
    // with the pointer hidden.
    if (watch && jbox_get_mousedragdelta(box)) {
        draggingRelatively = true;
        dragDownScreen = dragOrigin = e.getScreenPosition().toFloat();
        savedCursor = juce::Component::getMouseCursor();
        setMouseCursor(juce::MouseCursor::NoCursor);
    }
}

void BoxComponent::mouseDrag(const juce::MouseEvent &e) {
    if (gestureActive) {
        if (juce::Component *g = gestureComponent.getComponent()) {
            SafePointer<BoxComponent> watch(this);
            g->mouseDrag(e.getEventRelativeTo(g));
            if (watch && gestureComponent) setMouseCursor(gestureComponent->getMouseCursor());
        }
        return;
    }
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
    if (gestureActive) {
        // The release ends the gesture of the box's own component.
        if (juce::Component *g = gestureComponent.getComponent()) g->mouseUp(e.getEventRelativeTo(g));
        if (!watch) return;
        gestureComponent = nullptr;
        gestureActive = false;
        if (!patcherComponent->getLocked() && contained) contained->setInterceptsMouseClicks(false, false);
        setMouseCursor(savedCursor);
        patcherComponent->mouseUp(e, this);
        return;
    }
    const bool pass = patcherComponent->mouseUp(e, this);
    if (!watch) return;
    if (pass && mouseDownSent) {
        if (draggingRelatively) {
            // The pointer comes back where the drag began, and the object
            // hears the release there.
            juce::MouseInputSource(e.source).setScreenPosition(dragDownScreen);
            setMouseCursor(savedCursor);
            sendMouseMessage(e.withNewPosition(e.mouseDownPosition), S("mouseup"), 0, 0);
        } else {
            sendMouseMessage(e, S("mouseup"), 0, 0);
        }
    }
    if (watch) {
        if (draggingRelatively) setMouseCursor(savedCursor);
        draggingRelatively = false;
        mouseDownSent = false;
    }
}

void BoxComponent::mouseMove(const juce::MouseEvent &e) {
    if (patcherComponent->mouseMove(e, this)) sendMouseMessage(e, S("mousemove"), 0, 0);
}

void BoxComponent::mouseEnter(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    if (!patcherComponent->mouseEnter(e, this) || !watch) return;
    showAnnotation();
    sendMouseMessage(e, S("mouseenter"), 0, 0);
}

void BoxComponent::mouseExit(const juce::MouseEvent &e) {
    SafePointer<BoxComponent> watch(this);
    if (!patcherComponent->mouseExit(e, this) || !watch) return;
    clearAnnotation();
    sendMouseMessage(e, S("mouseleave"), 0, 0);
}

void BoxComponent::mouseDoubleClick(const juce::MouseEvent &e) {
    if (patcherComponent->mouseDoubleClick(e, this)) sendMouseMessage(e, S("mousedoubleclick"), 0, 0);
}

// The wheel goes to the object when the editor passes it; an object that
// has no "mousewheel" method or answers 0 leaves it to the parent, so that
// the view scrolls over boxes that do nothing with it.
void BoxComponent::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) {
    if (patcherComponent->mouseWheelMove(e, w.deltaX, w.deltaY, this)) {
        SafePointer<BoxComponent> watch(this);
        if (sendMouseMessage(e, S("mousewheel"), w.deltaX, w.deltaY) != 0 || !watch) return;
    }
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
        // The focus moving inside the box (to its text editor) is no news.
        if (focusAnnounced) return;
        if (method m = zgetfn(box, S("focusgained"))) as_fn<ViewMethod>(m)(box, view);
        if (!watch) return;
        focusAnnounced = true;
        // A box with text edits it on gaining the focus, unless it says not to.
        t_object *tf = jbox_get_textfield(box);
        if (tf && !object_attr_getchar(tf, S("noactivate")) && !isEditing()) beginEdit(nullptr);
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

juce::MouseCursor BoxComponent::getMouseCursor() {
    if (patcherComponent->getLocked() || patcherComponent->getUnlockedInteraction())
        return juce::Component::getMouseCursor();
    return juce::MouseCursor::NormalCursor;
}

void BoxComponent::setSpecialHitTestMode(bool on) { g_specialHitTestMode = on; }
bool BoxComponent::getSpecialHitTestMode() { return g_specialHitTestMode; }

// The annotation goes to the clue window under a title: the object's own
// annotation name, else its class and scripting name, else the box's
// description.  An empty annotation leaves the clue window as it was.
void BoxComponent::showAnnotation() {
    annotationShown = true;
    const char *text = jbox_get_annotation(box);
    if (!text || !*text) return;
    t_object *o = jbox_get_object(box);
    if (!o) o = box;
    char title[1024] = {0};
    t_atom_long usertext = 1;
    t_symbol *empty = gensym("");
    t_symbol *nameAttr = S("annotation_name");
    t_symbol *name = object_attr_get(o, nameAttr) ? object_attr_getsym(o, nameAttr) : nullptr;
    t_symbol *varname = jbox_get_varname(box);
    if (name && name != empty) {
        std::snprintf(title, sizeof title, "%s", name->s_name);
        if (object_attr_attr_getlong(o, nameAttr, S("invisible"))) usertext = 0;
    } else if (varname && varname != empty) {
        std::snprintf(title, sizeof title, "%s (%s)", object_classname(o)->s_name, varname->s_name);
    } else {
        t_symbol *description = object_attr_getsym(box, S("description"));
        std::snprintf(title, sizeof title, "%s", description ? description->s_name : "");
    }
    jclue_writetext(usertext, title, text);
}

void BoxComponent::clearAnnotation() {
    annotationShown = false;
    jclue_clear();
}

void BoxComponent::showCaption(const char *text, int x, int y, int w, int h) {
    const juce::Point<int> g = getScreenPosition();
    const int rx = g.x + x, ry = g.y + y, rw = w ? w : getWidth(), rh = h ? h : getHeight();
    const juce::String t = juce::String::fromUTF8(text ? text : "");
    if (g_caption && g_caption->getText() == t) {
        int cx = 0, cy = 0, cw = 0, ch = 0;
        g_caption->getShowBelowLocation(cx, cy, cw, ch);
        if (cx == rx && cy == ry && cw == rw && ch == rh) {
            g_captionOwner = this;
            return;
        }
    }
    hideCaption();
    g_caption = new ToolbarCaptionComponent(t, true);
    g_captionOwner = this;
    g_caption->showBelowGlobalRect(rx, ry, rw, rh);
}

void BoxComponent::hideCaption() {
    delete g_caption;
    g_caption = nullptr;
    g_captionOwner = nullptr;
}

ToolbarCaptionComponent *BoxComponent::getCaption() { return g_caption; }

void BoxComponent::help() {
    t_object *view = patcherComponent->getPatcherView();
    if (!view) return;
    if (t_patcherview *pv = view_of(view))
        if (t_object *owner = pv->owner) {
            t_atom_long ok = 0;
            if (method m = zgetfn(owner, S("helpok"))) m(owner, &ok);
            if (!ok) return;
        }
    if (zgetfn(box, S("help"))) object_method_typed(box, S("help"), 0, nullptr, nullptr);
}

void BoxComponent::showInletMenu(long index, long flag) {
    jbox_quickref_show(box, patcherComponent->getPatcherView(), flag ? 3 : 0, static_cast<t_atom_long>(index));
}

t_object *BoxComponent::getDragReference() { return patcherComponent->getPatcherView(); }

void BoxComponent::itemDropped(const SourceDetails &details) {
    setRecipientComponent(this);
    DragRecipient::itemDropped(details);
}

} // namespace zam_editor
