// The embedded-patcher box's component in one view of its parent patcher
// and the "bpatcher_holder" window object of the inner view it makes
// (bpatchercomponent.h).
#include "jpatcherlib/editor/bpatcher/bpatchercomponent.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpopupmenu.h"

namespace zam_editor {

namespace {

// Lets a patcher be shown inside a box of another patcher's view. Attaching a patcher makes an
// inner patcherview and names the holder class as its window object, with this component and the
// parent view as arguments. The holder then does a window's work: it hangs the view's component in
// the host, takes it out again, and passes window questions to the parent view. Offset, zoom and
// size changes reach the inner view through its attributes and its viewport. The holder class must
// be registered before a patcher is attached, since holder_new refuses without it.
t_class *s_holder_class = nullptr;

// The window object of an inner view.
struct t_jbpatcher_holder {
    t_object ob;
    // Borrowed, like the two views below: the class has no free method, so the holder releases
    // none of them.
    juce::Component *hostcomponent;
    t_object *view;
    t_object *parentview;
};

// The message writes through the pointer, so c starts null and stays null if nothing is filled in.
juce::Component *view_component(t_object *view) {
    juce::Component *c = nullptr;
    if (view) object_method(view, S("getcomponent"), &c);
    return c;
}

// Expects the view, the host component and, optionally, the parent view. The first two must be
// non-null objects; a missing or mistyped third just leaves parentview null.
void *holder_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || !argv || atom_gettype(argv) != A_OBJ || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    auto *view = static_cast<t_object *>(atom_getobj(argv));
    auto *host = static_cast<juce::Component *>(atom_getobj(argv + 1));
    if (!view || !host || !s_holder_class) return nullptr;
    auto *x = static_cast<t_jbpatcher_holder *>(object_alloc(s_holder_class));
    if (!x) return nullptr;
    x->view = view;
    x->hostcomponent = host;
    x->parentview = argc > 2 && atom_gettype(argv + 2) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv + 2)) : nullptr;
    return x;
}

void *holder_vis(t_jbpatcher_holder *x) {
    juce::Component *c = view_component(x->view);
    if (!c || !x->hostcomponent) return nullptr;
    // Detached first, so a repeated "vis" or a move from another parent ends in the same state.
    if (juce::Component *p = c->getParentComponent()) p->removeChildComponent(c);
    x->hostcomponent->addAndMakeVisible(c);
    // False brings the component forward without taking the keyboard focus.
    c->toFront(false);
    c->setBounds(0, 0, x->hostcomponent->getWidth(), x->hostcomponent->getHeight());
    return nullptr;
}

// Detaches the component without deleting it, so a later "vis" can put it back.
void *holder_invis(t_jbpatcher_holder *x) {
    juce::Component *c = view_component(x->view);
    if (c && c->getParentComponent()) c->getParentComponent()->removeChildComponent(c);
    return nullptr;
}

// The rectangle of the box that holds the inner patcher, as the parent
// view shows it.
void *holder_getrect(t_jbpatcher_holder *x, t_rect *r) {
    if (!x || !r) return nullptr;
    t_object *patcher = x->view ? patcherview_get_patcher(x->view) : nullptr;
    t_object *box = patcher ? jpatcher_get_box(patcher) : nullptr;
    if (!box) return nullptr;
    // The parent view's mode decides which of the box's two rectangles counts, not the inner
    // view's.
    if (x->parentview && patcherview_get_presentation(x->parentview)) jbox_get_presentation_rect(box, r);
    else jbox_get_patching_rect(box, r);
    // Non-zero tells the caller that r was filled; the null returns above leave it untouched.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
}

void *holder_parentpatcherview(t_jbpatcher_holder *x) { return x->parentview; }

// An embedded view has no window of its own, so the question goes up to the parent view.
void *holder_getwind(t_jbpatcher_holder *x) {
    return x->parentview ? object_method(x->parentview, S("getwind")) : nullptr;
}

void *holder_focusonvis(t_jbpatcher_holder *) { return nullptr; }

void *holder_getassoc(t_jbpatcher_holder *x) { return x->view; }

void *holder_selectwindow(t_jbpatcher_holder *x) {
    if (x->parentview) object_method(x->parentview, S("selectwindow"));
    return nullptr;
}

// The nearest box component above a component, or null.
BoxComponent *box_component_above(juce::Component *c) {
    for (juce::Component *p = c ? c->getParentComponent() : nullptr; p; p = p->getParentComponent())
        if (auto *bc = dynamic_cast<BoxComponent *>(p)) return bc;
    return nullptr;
}

PatcherComponent *inner_component(t_object *view) {
    juce::Component *c = nullptr;
    if (view) object_method(view, S("patchercomponent"), &c);
    return dynamic_cast<PatcherComponent *>(c);
}

} // namespace

void bpatcher_holder_initclass() {
    if (s_holder_class) return;
    t_class *c = class_new("bpatcher_holder", as_method(holder_new), nullptr, sizeof(t_jbpatcher_holder), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    class_addmethod(c, as_method(holder_vis), "vis", 0);
    class_addmethod(c, as_method(holder_invis), "invis", 0);
    class_addmethod(c, as_method(holder_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(holder_parentpatcherview), "parentpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(holder_getwind), "getwind", A_CANT, 0);
    class_addmethod(c, as_method(holder_focusonvis), "focusonvis", A_CANT, 0);
    class_addmethod(c, as_method(holder_getassoc), "getassoc", A_CANT, 0);
    class_addmethod(c, as_method(holder_selectwindow), "selectwindow", A_CANT, 0);
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    // Set only after registration succeeds, so a failed attempt can be repeated and holder_new
    // never allocates from a freed class.
    s_holder_class = c;
}

BPatcherComponent::BPatcherComponent(t_jbpatcher *o, t_object *parent) : owner(o), parentPatcherview(parent) {
    // The component takes no clicks itself but lets its children have them; hitTest builds on
    // this.
    setInterceptsMouseClicks(false, true);
}

BPatcherComponent::~BPatcherComponent() { attachToPatcher(nullptr); }

// Replaces the inner view; null only removes it, which is how the destructor cleans up.
void BPatcherComponent::attachToPatcher(t_object *patcher) {
    if (patcherview) {
        t_object *v = patcherview;
        // Cleared before the free, so a call that comes back here meanwhile, such as resized,
        // finds no view.
        patcherview = nullptr;
        object_free(v);
        deleteAllChildren();
    }
    if (!patcher) return;
    t_atom a[4];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, S("bpatcher_holder"));
    atom_setobj(a + 2, this);
    atom_setobj(a + 3, parentPatcherview);
    patcherview = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 4, a));
    if (patcherview) {
        object_attr_setchar(patcherview, S("enablehscroll"), owner->enablehscroll);
        object_attr_setchar(patcherview, S("enablevscroll"), owner->enablevscroll);
        object_attr_setobj(patcherview, S("owner"), nullptr);
        object_method(patcherview, S("vis"));
        jbpatcher_notifyzoom(owner, parentPatcherview);
    }
    updateOffset();
}

// Puts the canvas point (-ox, -oy) at the top left. With offset (-50, -20) in a 200 by 100 box the
// span is {50, 20, 200, 100} and the view starts at canvas point (50, 20).
void BPatcherComponent::updateOffset() {
    PatcherComponent *pc = inner_component(patcherview);
    if (!pc) return;
    PatcherViewport *vp = pc->getViewport();
    juce::Component *viewed = vp ? vp->getViewedComponent() : nullptr;
    if (!vp || !viewed) return;
    // A positive offset asks for a point left of or above the origin, which a constrained viewport
    // would refuse.
    vp->setConstrainViewPosition(false);
    const double ox = owner->offset[0], oy = owner->offset[1];
    double span[4] = {-ox, -oy, static_cast<double>(getWidth()), static_cast<double>(getHeight())};
    object_attr_setdouble_array(patcherview, S("minimumviewspan"), 4, span);
    // The bounds are updated for the new span first, so that the position below is worked out on
    // them.
    pc->updateBounds(false);
    int px = 0, py = 0;
    pc->canvasToComponentPosition(viewed, -ox, -oy, &px, &py);
    vp->setViewPosition(px, py);
}

void BPatcherComponent::zoomTo(double factor) {
    if (!patcherview) return;
    object_attr_setfloat(patcherview, S("zoomfactor"), factor);
    // The same offset falls on different pixels at another zoom, so the scroll position is worked
    // out again.
    updateOffset();
}

void BPatcherComponent::resized() {
    PatcherComponent *pc = inner_component(patcherview);
    if (!pc) return;
    PatcherViewport *vp = pc->getViewport();
    if (vp) vp->setConstrainViewPosition(false);
    // Read before setBounds, which may move the view, and put back afterwards so that resizing
    // keeps the scroll position.
    const juce::Point<int> at = vp ? vp->getViewPosition() : juce::Point<int>();
    pc->setBounds(getLocalBounds());
    if (vp) vp->setViewPosition(at.x, at.y);
}

void BPatcherComponent::paint(juce::Graphics &) {}

// Drawn after the children because the inner view covers the whole area. The box's own border
// wins; without it, a light blue outline shows only while the parent view is unlocked.
void BPatcherComponent::paintOverChildren(juce::Graphics &g) {
    if (owner->border) {
        g.setColour(juce::Colours::black);
        g.drawRect(getLocalBounds(), 1);
    } else if (parentPatcherview && !patcherview_get_locked(parentPatcherview)) {
        g.setColour(juce::Colours::lightblue);
        g.drawRect(getLocalBounds(), 1);
    }
}

bool BPatcherComponent::hitTest(int x, int y) {
    // With own clicks off, the base test is true only where a child is hit, so an empty component
    // lets the mouse through.
    if (!juce::Component::hitTest(x, y)) return false;
    const juce::ModifierKeys mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    // Command and shift together give the mouse to whatever lies behind the inner view.
    if (owner->lockeddragscroll && mods.isCommandDown() && mods.isShiftDown()) return false;
    BoxComponent *bc = box_component_above(this);
    if (!bc) return true;
    // The enclosing box has the last word, and its test needs the point in its own coordinates.
    const juce::Point<int> p = bc->getLocalPoint(this, juce::Point<int>(x, y));
    return bc->hitTest(p.x, p.y);
}

} // namespace zam_editor
