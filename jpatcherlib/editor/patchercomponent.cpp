// The patcher component: the editor of one view, with its tree of
// viewport, content, world and six layers, the editor preferences, the
// canvas bounds (recomputed once per burst of changes), zooming around the
// selection or the visible centre, which content lock and presentation
// show, keyboard focus and the Tab order of a locked patcher.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/overlays/overlays.h"
#include "jpatcherlib/editor/sizing/sizing.h"

#include "zam/zam_jpatcher_queries.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

// Half of kWorldSize, so canvas (0, 0) starts in the middle of the world, with 32768 pixels free
// on either side for boxes at negative and positive positions.
constexpr int kWorldOffset = 32768;
constexpr int kWorldSize = 65536;
// The largest world (pixels): far boxes beyond it are held at its edge.
constexpr double kWorldLimit = 1073741824.0;

// The values set here hold until a preference setter writes over them. The flag defined belongs to
// define_preferences and marks that the preferences have been registered.
struct Prefs {
    bool defined = false;
    t_jrgba selection{128 / 255.0, 128 / 255.0, 128 / 255.0, 0.5};
    t_jrgba assistance_bg{0, 0, 0, 0.55};
    t_jrgba assistance_text{1, 1, 1, 1};
    t_atom_long fadetime = 200;
    t_atom_long scrolltime = 200;
};
Prefs &prefs() {
    static Prefs p;
    return p;
}

t_zam_err colour_get(t_jrgba *c, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (!argc || !argv || atom_alloc_array(4, argc, argv, &alloc) != 0) return -1;
    jrgba_to_atoms(c, *argv);
    return 0;
}
// An empty argument list leaves the colour as it was and still reports success.
t_zam_err colour_set(t_jrgba *c, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return 0;
    return atoms_to_jrgba(argc, argv, c);
}
// Hands the value back as a single atom; atom_alloc provides the memory when the caller brought
// none, and a failure there returns -1 before the atom is written.
t_zam_err long_get(t_atom_long v, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (!argc || !argv || atom_alloc(argc, argv, &alloc) != 0) return -1;
    atom_setlong(*argv, v);
    return 0;
}
// The number is stored as given, without limits. The fades below cope with odd values themselves:
// a time of 0 or less means the change happens at once.
t_zam_err long_set(t_atom_long *v, t_atom_long argc, t_atom *argv) {
    if (argc > 0 && argv) *v = atom_getlong(argv);
    return 0;
}

// Makes the getter and setter of one colour preference, pasting _get and _set to the first
// argument. The second argument names the Prefs field that both work on, so define_preferences can
// register plain functions without a userdata pointer.
#define COLOUR_PREF(fn, field)                                                                                        \
    t_zam_err fn##_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) { return colour_get(&prefs().field, ac, av); } \
    t_zam_err fn##_set(t_object *, t_object *, t_atom_long ac, t_atom *av) { return colour_set(&prefs().field, ac, av); }
COLOUR_PREF(selection, selection)
COLOUR_PREF(assistbg, assistance_bg)
COLOUR_PREF(assisttext, assistance_text)
#undef COLOUR_PREF
t_zam_err fade_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) { return long_get(prefs().fadetime, ac, av); }
t_zam_err fade_set(t_object *, t_object *, t_atom_long ac, t_atom *av) { return long_set(&prefs().fadetime, ac, av); }
t_zam_err scroll_get(t_object *, t_object *, t_atom_long *ac, t_atom **av) { return long_get(prefs().scrolltime, ac, av); }
t_zam_err scroll_set(t_object *, t_object *, t_atom_long ac, t_atom *av) { return long_set(&prefs().scrolltime, ac, av); }

juce::Colour colour_of(const t_jrgba &c) {
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// Reads a flag of the view. For a view with a t_patcherview the three common flags come straight
// from the struct; other names, and views that view_of does not know, go through the attribute. A
// null view reads as false.
bool view_char(t_object *view, const char *name) {
    t_patcherview *v = view_of(view);
    if (!v) return view && object_attr_getchar(view, S(name)) != 0;
    const std::string n = name;
    if (n == "locked") return v->locked;
    if (n == "presentation") return v->presentation;
    if (n == "unlockedinteraction") return v->unlockedinteraction;
    return object_attr_getchar(view, S(name)) != 0;
}

bool shift_down() { return juce::ModifierKeys::currentModifiers.isShiftDown(); }

// Whether a fade can be shown for a component on screen: the animator's
// stand-in takes a snapshot scaled for the display the component is on, and
// reads that display without a check, so while the display list is empty
// (the toolkit is reading the displays again) nothing can fade.
bool can_fade(const juce::Component *c) {
    return c && c->isShowing() &&
           juce::Desktop::getInstance().getDisplays().getDisplayForRect(c->getScreenBounds()) != nullptr;
}

// Fades a component in or out over ms milliseconds when it is on screen;
// at once otherwise (and with no fade time).
void fade(ZoomController *zc, juce::Component *c, bool in, int ms) {
    // A component already in the wanted state is left alone, so calling this again for an
    // unchanged box starts no second fade.
    if (in == c->isVisible()) return;
    // It is the parent that must be on screen: a component about to fade in is still hidden
    // itself, and asking it would rule out every fade in.
    if (ms > 0 && c->getParentComponent() && can_fade(c->getParentComponent())) {
        if (in) zc->getComponentAnimator().fadeIn(c, ms);
        else zc->getComponentAnimator().fadeOut(c, ms);
    } else {
        c->setVisible(in);
    }
}

// Tab of a locked patcher: the box named by "nextfocus" or "prevfocus".
class PatcherKeyboardFocusTraverser : public juce::ComponentTraverser {
public:
    explicit PatcherKeyboardFocusTraverser(PatcherComponent *pc) : patcherComponent(pc) {}
    juce::Component *getDefaultComponent(juce::Component *) override { return nullptr; }
    juce::Component *getNextComponent(juce::Component *current) override { return follow(current, "nextfocus"); }
    juce::Component *getPreviousComponent(juce::Component *current) override { return follow(current, "prevfocus"); }
    std::vector<juce::Component *> getAllComponents(juce::Component *) override { return {}; }

private:
    // Finds where Tab goes from a box. The box's attribute holds a name, looked up first as a box
    // name and then as a box id. An unlocked patcher, a current component that is no box, an empty
    // or unknown name, or a target without a component in this view all send the focus to the
    // content component.
    juce::Component *follow(juce::Component *current, const char *attr) {
        juce::Component *fallback = patcherComponent->getPatcherContentComponent();
        auto *bc = dynamic_cast<BoxComponent *>(current);
        if (!patcherComponent->getLocked() || !bc || !bc->getBox()) return fallback;
        t_symbol *name = object_attr_getsym(bc->getBox(), S(attr));
        if (!name || !*name->s_name) return fallback;
        t_object *p = patcherComponent->getPatcher();
        t_object *target = jpatcher_getnamedbox(p, name);
        if (!target) target = jpatcher_getboxfromid(p, name);
        BoxComponent *tc = target ? patcherComponent->boxComponentFromBox(target) : nullptr;
        // A target that takes no keyboard focus ends the search too: its own nextfocus is not
        // followed further, so a chain of names that forms a circle cannot loop here.
        return tc && tc->getWantsKeyboardFocus() ? tc : fallback;
    }
    PatcherComponent *patcherComponent;
};

} // namespace

// Called by the constructor of each patcher component; the flag lets the first call register the
// preferences and turns later ones into no-ops. The getters and setters work on the shared Prefs,
// so all views see the same values.
void define_preferences() {
    Prefs &p = prefs();
    if (p.defined) return;
    p.defined = true;
    preferences_define("box_selectioncolor", "atom", "Box Select-Highlight Color", "rgba", "Patching", 0,
                       as_method(selection_get), as_method(selection_set), 0);
    preferences_define("assistance_bgcolor", "atom", "Assistance Background Color", "rgba", "Assistance", 0,
                       as_method(assistbg_get), as_method(assistbg_set), 0);
    preferences_define("assistance_textcolor", "atom", "Assistance Text Color", "rgba", "Assistance", 0,
                       as_method(assisttext_get), as_method(assisttext_set), 0);
    preferences_define("patcher_boxfadetime", "long", "Box Fade Time (ms)", nullptr, "Patching", 0,
                       as_method(fade_get), as_method(fade_set), 0);
    preferences_define("patcher_scrollanimatetime", "long", "Scroll Animation Time (ms)", nullptr, "Patching", 0,
                       as_method(scroll_get), as_method(scroll_set), 0);
}

juce::Colour box_selection_colour() { return colour_of(prefs().selection); }
t_atom_long box_fade_time() { return prefs().fadetime; }
t_atom_long scroll_animate_time() { return prefs().scrolltime; }
juce::Colour assistance_fill_colour() { return colour_of(prefs().assistance_bg); }
juce::Colour assistance_text_colour() { return colour_of(prefs().assistance_text); }

// ---- Content. ----

PatcherContentComponent::PatcherContentComponent(PatcherComponent *pc) : patcherComponent(pc) {
    // The content takes the keys for the whole patcher, and as a focus container it bounds the Tab
    // order of the boxes inside it.
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
}

// By the toolkit's default a component that is no focus container asks its parent for a traverser,
// so a Tab pressed in a box climbs through layer and world and is answered here.
std::unique_ptr<juce::ComponentTraverser> PatcherContentComponent::createKeyboardFocusTraverser() {
    return std::make_unique<PatcherKeyboardFocusTraverser>(patcherComponent);
}

// ---- Construction and destruction. ----

PatcherComponent::PatcherComponent(t_object *p, t_object *v) : patcher(p), patcherView(v), patcherController(nullptr) {
    define_preferences();
    // Setting a qelem that is already set adds nothing, so a hundred box changes in a row lead to
    // one bounds update. The qelem holds a bare pointer to this component, which is why the
    // destructor has to free it.
    updateBoundsQelem = qelem_new(this, as_method(+[](PatcherComponent *c) { updateBoundsForPatcherComponent(c); }));
    content = std::make_unique<PatcherContentComponent>(this);
    world = std::make_unique<PatcherWorldComponent>();
    backgroundLayer = std::make_unique<PatcherLayerComponent>(this);
    foregroundLayer = std::make_unique<PatcherLayerComponent>(this);
    cordsLayer = std::make_unique<PatcherLayerComponent>(this);
    toolsLayer = std::make_unique<PatcherLayerComponent>(this);
    patchingToolsLayer = std::make_unique<PatcherLayerComponent>(this);
    topLayer = std::make_unique<PatcherLayerComponent>(this);
    // The world itself is no hit, though its children are: a click between the boxes falls through
    // to the content behind.
    world->setInterceptsMouseClicks(false, true);
    // The cords are hit-tested by the editor; every other layer passes
    // clicks to its children without taking any itself.
    cordsLayer->setInterceptsMouseClicks(false, false);
    zoomController = std::make_unique<ZoomController>(this, world.get(), kWorldOffset, kWorldOffset);
    boxSelection.init(this);
    boxSelection.kind = S("box");
    lineSelection.init(this);
    lineSelection.kind = S("patchline");
    // Without a patcher there is no controller either, and the pointer stays null.
    patcherController = p ? jpatcher_get_controller(p) : nullptr;
    content->addAndMakeVisible(world.get());
    // The order of this list is the stacking order from back to front, as the toolkit places each
    // added child in front of the earlier ones: background boxes, foreground boxes, cords over
    // both, then the tools. Changing it changes what covers what.
    for (auto *l : {backgroundLayer.get(), foregroundLayer.get(), cordsLayer.get(), toolsLayer.get(),
                    patchingToolsLayer.get(), topLayer.get()})
        world->addAndMakeVisible(l);
    // The keys are the content's: the viewport takes no focus of its own.
    viewport = std::make_unique<PatcherViewport>(this);
    addAndMakeVisible(viewport.get());
    viewport->setViewedComponent(content.get());
    // The negative offset cancels the one given to the zoom controller, so canvas (0, 0) first
    // falls on the content's top left corner: 0 + 32768 - 32768 = 0.
    world->setBounds(-kWorldOffset, -kWorldOffset, kWorldSize, kWorldSize);
    for (auto *l : {backgroundLayer.get(), foregroundLayer.get(), cordsLayer.get(), toolsLayer.get(),
                    patchingToolsLayer.get(), topLayer.get()})
        l->setBounds(0, 0, world->getWidth(), world->getHeight());
    // Called by hand now that the viewport and layers exist, because resized uses them. The
    // visibility pass after it then applies lock and presentation to whatever is there, without
    // animation.
    resized();
    updateVisibilityOfContent(false, true);
    addStandardListeners();
}

PatcherComponent::~PatcherComponent() {
    if (pendingCord) {
        // The member is cleared before the cord is freed, so anything called back during
        // object_free finds no pending cord and does not free it a second time.
        t_object *cord = pendingCord;
        pendingCord = nullptr;
        object_free(cord);
    }
    activeCordHandle = nullptr;
    setPatcherDisabled(false);
    deleteHoverTools();
    deleteBoxScalingComponent();
    freeListeners();
    // Stops running fades before their components are deleted; false leaves the components where
    // they are instead of jumping them to their final place.
    zoomController->getComponentAnimator().cancelAllAnimations(false);
    // Both selections are detached and emptied while the boxes and cords still exist, so neither
    // is left holding a pointer to a deleted component.
    boxSelection.init(nullptr);
    lineSelection.init(nullptr);
    boxSelection.deselectAll();
    lineSelection.deselectAll();
    // Deleting a child takes it out of its parent and shifts the children after it, so the loop
    // runs from the last one down.
    for (int i = toolsLayer->getNumChildComponents(); --i >= 0;) delete toolsLayer->getChildComponent(i);
    // Taken out of their layers from the last first (a child removed by
    // itself is searched for from the first), then deleted.
    for (auto *l : {backgroundLayer.get(), foregroundLayer.get(), cordsLayer.get()}) l->removeAllChildren();
    // The two vectors own the box and cord components. The tables hold the same pointers for
    // lookup, so they are cleared without deleting anything.
    for (BoxComponent *b : boxComponents) delete b;
    for (PatchlineComponent *l : lineComponents) delete l;
    boxComponents.clear();
    lineComponents.clear();
    boxComponentTable.clear();
    lineComponentTable.clear();
    if (viewport) viewport->setViewedComponent(nullptr);
    // A bounds update may still be queued at this point and would run with a pointer to the
    // deleted component.
    if (updateBoundsQelem) qelem_free(updateBoundsQelem);
    updateBoundsQelem = nullptr;
}

bool PatcherComponent::getLocked() const { return view_char(patcherView, "locked"); }
bool PatcherComponent::getPresentation() const { return view_char(patcherView, "presentation"); }
bool PatcherComponent::getUnlockedInteraction() const { return view_char(patcherView, "unlockedinteraction"); }
// Writes the view's attribute and changes nothing on screen itself; the display follows in
// patcherviewnotify_presentation.
void PatcherComponent::setPresentation(bool on) {
    if (patcherView) object_attr_setchar(patcherView, S("presentation"), on ? 1 : 0);
}

// Gives null for a box without a component in this view. The notification handlers below rely on
// that, since a message can name a box that was not added yet or is already gone.
BoxComponent *PatcherComponent::boxComponentFromBox(t_object *box) const {
    auto i = boxComponentTable.find(box);
    return i == boxComponentTable.end() ? nullptr : i->second;
}
PatchlineComponent *PatcherComponent::PatchlineComponentFromPatchline(t_object *line) const {
    auto i = lineComponentTable.find(line);
    return i == lineComponentTable.end() ? nullptr : i->second;
}

// A count of 0 asks for a new array, which the caller then has to free; with no current boxes that
// array is null and the call still succeeds. Any other count is the room in the caller's own
// array: with 3 current boxes, room for 2 returns -1 and no atom is written.
t_zam_err PatcherComponent::getCurrentBoxes(t_atom_long *count, t_atom **atoms) {
    if (!count || !atoms) return -1;
    const auto n = static_cast<t_atom_long>(currentBoxes.size());
    if (*count == 0) {
        *atoms = n ? static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_int>(sizeof(t_atom)) * n)) : nullptr;
        if (n && !*atoms) return -1;
        *count = n;
    } else if (*count < n || !*atoms) {
        return -1;
    }
    for (t_atom_long i = 0; i < n; i++) atom_setobj(*atoms + i, currentBoxes[static_cast<size_t>(i)]->getBox());
    return 0;
}

t_object *PatcherComponent::patcherFromContentComponent(juce::Component *c) {
    auto *pc = dynamic_cast<PatcherContentComponent *>(c);
    return pc ? pc->getPatcherComponent()->getPatcher() : nullptr;
}

// ---- Screen coordinates, through the world and the foreground layer. ----

void PatcherComponent::screenToWorld(int sx, int sy, int *wx, int *wy) const {
    const auto p = foregroundLayer->getLocalPoint(nullptr, juce::Point<int>(sx, sy));
    const auto w = world->getLocalPoint(foregroundLayer.get(), p);
    if (wx) *wx = w.x;
    if (wy) *wy = w.y;
}
void PatcherComponent::worldToScreen(int wx, int wy, int *sx, int *sy) const {
    const auto p = foregroundLayer->getLocalPoint(world.get(), juce::Point<int>(wx, wy));
    const auto s = foregroundLayer->localPointToGlobal(p);
    if (sx) *sx = s.x;
    if (sy) *sy = s.y;
}
// The way leads through whole world pixels, so a canvas position loses its fraction of a pixel. At
// zoom 1, canvas x 10.4 and x 10 can end on the same screen pixel.
void PatcherComponent::canvasToScreen(double x, double y, int *sx, int *sy) const {
    int wx = 0, wy = 0;
    canvasToWorld(x, y, &wx, &wy);
    worldToScreen(wx, wy, sx, sy);
}
void PatcherComponent::screenToCanvas(int sx, int sy, double *x, double *y) const {
    int wx = 0, wy = 0;
    screenToWorld(sx, sy, &wx, &wy);
    worldToCanvas(wx, wy, x, y);
}

// ---- Layout, bounds and zoom. ----

void PatcherComponent::paint(juce::Graphics &g) {
    // Paints just the part the viewport does not cover. As resized gives the viewport the full
    // area, the list is normally empty and nothing is filled.
    const auto vb = viewport->getBounds();
    juce::RectangleList<int> outside(getLocalBounds());
    outside.subtract(vb);
    g.setColour(juce::Colours::lightgrey);
    g.fillRectList(outside);
}

void PatcherComponent::resized() {
    viewport->setBounds(getLocalBounds());
    // The viewport already has its new size when the view hears of it. The method is looked up
    // first, so views without a resizenotify are not sent one.
    if (patcherView && zgetfn(patcherView, S("resizenotify"))) object_method(patcherView, S("resizenotify"));
    // While the view is being filled the bounds wait, as each update measures the span of all the
    // boxes.
    if (!initialising) doUpdateBounds();
}

// Focus given to this component goes on to the content, where the keys and the Tab order are
// handled.
void PatcherComponent::focusGained(FocusChangeType) { content->grabKeyboardFocus(); }

void PatcherComponent::lookAndFeelChanged() {
    if (patcherView && zgetfn(patcherView, S("updatelookandfeel"))) object_method(patcherView, S("updatelookandfeel"));
}

// Pass true from notifications that come in bursts, and false when the caller needs the new bounds
// on return. An immediate update also clears a queued one, so the work is not done twice.
void PatcherComponent::updateBounds(bool later) {
    if (later) qelem_set(updateBoundsQelem);
    else doUpdateBounds();
}

void PatcherComponent::updateBoundsForPatcherComponent(PatcherComponent *c) {
    if (c) c->doUpdateBounds();
}

// The world is a square of worldSize pixels holding canvas (0, 0) at the
// offset.  When the canvas would leave it (boxes far out, or a large
// zoom), the offset is moved so that the canvas sits in the middle of the
// world, and the world grows when the canvas is larger than it; every
// zoomed component then takes its new world position.
void PatcherComponent::recentreWorld(double left, double top, double right, double bottom) {
    const double z = getZoomFactor();
    int ox = 0, oy = 0;
    zoomController->getOffset(&ox, &oy);
    // A canvas position becomes a world position as position times zoom plus offset. At zoom 4 a
    // canvas from x 0 to 10000 reaches 10000 * 4 + 32768 = 72768, past a world of 65536, so the
    // world has to change; at zoom 1 it reaches 42768 and the function returns here.
    const double l = left * z + ox, t = top * z + oy, r = right * z + ox, b = bottom * z + oy;
    if (l >= 0 && t >= 0 && r <= worldSize && b <= worldSize) return;
    const double extent = std::max((right - left) * z, (bottom - top) * z);
    // The search starts from the smallest world each time, so a grown world can also shrink again.
    // A full kWorldSize is kept spare beyond the canvas: an extent of 40000 needs 105536, and
    // doubling 65536 once gives 131072.
    double size = kWorldSize;
    while (size < extent + kWorldSize && size < kWorldLimit) size *= 2;
    worldSize = static_cast<int>(std::min(size, kWorldLimit));
    // Finds the offset that puts the middle of the range on the middle of the world, rounded to a
    // pixel. For 0 to 10000 at zoom 4 in a world of 131072 that is 65536 - 20000 = 45536, and the
    // canvas then covers 45536 to 85536.
    const auto centre = [&](double lo, double hi) {
        const double c = worldSize / 2.0 - std::floor((lo + hi) / 2 * z + 0.5);
        // The limits are applied before the cast, because converting a double outside the range of
        // int is undefined.
        return static_cast<int>(std::max(-kWorldLimit, std::min(kWorldLimit, c)));
    };
    // The new offset has to be set before notifyZoom at the end, since the positions the
    // components then take depend on it.
    zoomController->setOffset(centre(left, right), centre(top, bottom));
    world->setSize(worldSize, worldSize);
    for (auto *layer : {backgroundLayer.get(), foregroundLayer.get(), cordsLayer.get(), toolsLayer.get(),
                        patchingToolsLayer.get(), topLayer.get()})
        layer->setBounds(0, 0, worldSize, worldSize);
    zoomController->notifyZoom(this);
}

// Recomputes the canvas shown by the content. It notes the visible canvas area, joins it with the
// origin, the component's size, the span of the boxes, the view's minimum span and the optional
// takeIn, then fits world and content to the result and scrolls back to the noted corner. The
// scroll position is kept in canvas units because pixel positions shift when the left or top edge
// moves.
void PatcherComponent::doUpdateBounds(const t_rect *takeIn) {
    // An update asked for while suspended is dropped, not queued, so whoever lifts the suspension
    // has to ask for one.
    if (boundsUpdateSuspended) return;
    boundsUpdates++;
    const auto vp = viewport->getTargetViewPosition();
    const int vw = viewport->getViewWidth(), vh = viewport->getViewHeight();
    const double W = getWidth(), H = getHeight();
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    componentPositionToCanvas(content.get(), vp.x, vp.y, &cx0, &cy0);
    componentPositionToCanvas(content.get(), vp.x + vw, vp.y + vh, &cx1, &cy1);
    t_rect span{0, 0, 0, 0};
    if (patcher) jpatcher_boxspan(patcher, patcherView, 0, nullptr, &span);
    // A box far out is held at the edge of the largest world.
    const auto held = [](double v) { return std::isfinite(v) ? std::max(-kWorldLimit, std::min(kWorldLimit, v)) : 0.0; };
    // Values that are not finite become 0 here; a single not-a-number would otherwise spread
    // through the sums below into the pixel positions.
    span = t_rect{held(span.x), held(span.y), held(span.width), held(span.height)};
    // The origin and the component's own size are part of the canvas even without boxes. In a
    // component 600 wide, one box at x -50 with width 100 gives left -50 and right 600.
    double left = std::min(0.0, span.x), top = std::min(0.0, span.y);
    double right = std::max(W, span.x + span.width), bottom = std::max(H, span.y + span.height);
    if (t_patcherview *v = view_of(patcherView)) {
        const double *m = v->minimumviewspan;
        left = std::min(m[0], left);
        top = std::min(m[1], top);
        right = std::max(m[0] + m[2], right);
        bottom = std::max(m[1] + m[3], bottom);
    }
    // What is visible now stays inside on the right and bottom, so removing a far box does not
    // pull the canvas away from under the view.
    right = std::max(cx1, right);
    bottom = std::max(cy1, bottom);
    if (takeIn) {
        left = std::min(takeIn->x, left);
        top = std::min(takeIn->y, top);
        right = std::max(takeIn->x + takeIn->width, right);
        bottom = std::max(takeIn->y + takeIn->height, bottom);
    }
    // A scroll bar takes room from the other direction and could by itself make a second bar
    // necessary. When the canvas is too large one way only, the other way is shortened by the bar:
    // in a view 400 high with a bar 16 thick, a bottom of 400 becomes 384.
    if (getZoomFactor() <= 1) {
        const bool hbar = viewport->isHorizontalScrollBarShown(), vbar = viewport->isVerticalScrollBarShown();
        const bool wide = right - left > viewport->getWidth() && hbar;
        const bool tall = bottom - top > viewport->getHeight() && vbar;
        if (wide && !tall) bottom -= viewport->getScrollBarThickness();
        else if (tall && !wide) right -= viewport->getScrollBarThickness();
    }
    // The shortening above must not cut into the boxes, so their span is taken in once more.
    right = std::max(span.x + span.width, right);
    bottom = std::max(span.y + span.height, bottom);
    // Comes before the conversions below, because it may change the offset they use.
    recentreWorld(left, top, right, bottom);
    int wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    canvasToWorld(left, top, &wx0, &wy0);
    canvasToWorld(right, bottom, &wx1, &wy1);
    // Placing the content at (0, 0) also undoes the scrolling, so it is done just when the size
    // differs. The view position is restored further down either way.
    if (content->getWidth() != wx1 - wx0 || content->getHeight() != wy1 - wy0)
        content->setBounds(0, 0, wx1 - wx0, wy1 - wy0);
    // Moves the world so that the canvas's left top corner lies on the content's corner. At zoom 1
    // with offset 32768 and left -50, wx0 is 32718, and canvas (0, 0) then appears at content x
    // 50.
    world->setTopLeftPosition(-wx0, -wy0);
    int px = 0, py = 0;
    canvasToComponentPosition(content.get(), cx0, cy0, &px, &py);
    viewport->setViewPosition(px, py);
    constrainVisibleArea();
    updateWhetherCordsLayerIsBufferedToImage();
    // This run has covered whatever was queued, so the pending update is taken back.
    if (updateBoundsQelem) qelem_unset(updateBoundsQelem);
}

bool PatcherComponent::ZoomTo(double factor) {
    // No zoom without an inverse: 0, negative and not-a-number factors are
    // refused (positive ones are left to the callers' limits).
    if (!std::isfinite(factor) || factor <= 0) return false;
    // Factors within one percent of 1 become exactly 1, so small steps in and out come back to an
    // unscaled view: 0.995 is treated as 1. A factor within 0.001 of the current one then counts
    // as reached, with no layout or repaint.
    if (factor > 0.99 && factor < 1.01) factor = 1.0;
    if (std::fabs(getZoomFactor() - factor) < 0.001) return true;
    // The canvas point to hold in the middle is found before the zoom changes. With selected boxes
    // it is the centre of their span, so a span from x 100 with width 60 gives 130; if there is
    // none or it cannot be measured, it is the centre of the visible area.
    double ax = 0, ay = 0;
    t_atom_long n = 0;
    t_atom *sel = nullptr;
    t_rect span{0, 0, 0, 0};
    if (boxselectcount() > 0 && getSelectedBoxes(&n, &sel, 0, 0) == 0 && n > 0 &&
        jpatcher_boxspan(patcher, patcherView, n, sel, &span) == 0) {
        ax = span.x + span.width / 2;
        ay = span.y + span.height / 2;
    } else {
        getVisibleCenterPoint(&ax, &ay);
    }
    // Freed outside the branches, because the array may have been filled even though the span call
    // after it failed.
    if (sel) sysmem_freeptr(sel);
    zoomController->ZoomTo(factor);
    // The old scroll position is in pixels of the old zoom, and doUpdateBounds takes the visible
    // area into the canvas. Left at pixel 4000, a change from zoom 2 to 0.5 would turn canvas x
    // 2000 into 8000 and stretch the canvas that far.
    viewport->setViewPosition(0, 0);
    doUpdateBounds();
    int px = 0, py = 0;
    canvasToComponentPosition(content.get(), ax, ay, &px, &py);
    // Half a view is taken off to bring the point to the middle: at content x 900 in a view 600
    // wide, the view starts at 600. Near an edge this can fall outside the content, hence the
    // constraint that follows.
    viewport->setViewPosition(static_cast<int>(px - viewport->getViewWidth() * 0.5),
                              static_cast<int>(py - viewport->getViewHeight() * 0.5));
    constrainVisibleArea();
    for (BoxComponent *b : boxComponents) {
        b->invalidateAllLayers();
        b->repaint();
    }
    repaint();
    return true;
}

// ---- What lock and presentation show. ----

void PatcherComponent::updateVisibilityOfContent(bool animate, bool withBounds) {
    // Fades run in both modes. Without animate they last for the fade preference; with it they use
    // the patcher's own boxanimatetime, seven times as long while shift is held, so 250 becomes
    // 1750. The result is then held between 0 and 60000 milliseconds.
    t_atom_long fadetime = box_fade_time();
    if (animate) {
        fadetime = patcher ? object_attr_getlong(patcher, S("boxanimatetime")) : 0;
        if (shift_down()) fadetime *= 7;
    }
    const int ms = static_cast<int>(std::max<t_atom_long>(0, std::min<t_atom_long>(fadetime, 60000)));
    viewport->repaint();
    const bool locked = getLocked(), pres = getPresentation();
    if (isShowing()) grabKeyboardFocus();
    if (patcherView) object_notify(patcherView, S("startdrag"), nullptr);
    boxSelection.updateSelectionForView();
    lineSelection.updateSelectionForView();
    if (patcherView) object_notify(patcherView, S("enddrag"), nullptr);
    if (animate) zoomController->setAnimationDuration(ms);
    for (BoxComponent *bc : boxComponents) {
        t_object *b = bc->getBox();
        // Hidden boxes disappear only while locked, so that they can still be edited when
        // unlocked. Presentation adds its own condition: an unlocked presentation shows a hidden
        // box if it belongs to the presentation.
        const bool visible = (!locked || !jbox_get_hidden(b)) && (!pres || jbox_get_presentation(b));
        // A box that appears learns the lock state before its fade begins. One that disappears
        // learns it afterwards, so the picture that fades out still shows the box as it was.
        if (visible) {
            bc->notify_locked(locked);
            fade(zoomController.get(), bc, true, ms);
            bc->repaint();
        } else {
            fade(zoomController.get(), bc, false, ms);
            bc->notify_locked(locked);
        }
        if (withBounds) bc->updateComponentBounds();
        // The ignoreclick setting counts only in a locked patcher; unlocked, such a box must take
        // clicks to be selected and moved.
        const bool clicks = !(locked && jbox_get_ignoreclick(b));
        bc->setInterceptsMouseClicks(clicks, clicks);
    }
    // The duration was meant for the bounds changes in this loop; back at 0, later moves of boxes
    // happen at once.
    zoomController->setAnimationDuration(0);
    cordsLayer->setVisible(locked || connectionsVisible);
    patchingToolsLayer->setVisible(!pres);
    topLayer->setVisible(pres);
    for (PatchlineComponent *lc : lineComponents) {
        const bool hidden = object_attr_getchar(lc->getObject(), S("hidden")) != 0;
        // Cords do not appear in presentation, and a hidden cord shows only while unlocked. This
        // comes on top of the layer's own visibility set above.
        fade(zoomController.get(), lc, !pres && (!locked || !hidden), ms);
    }
    patchernotify_bglocked();
    if (locked || pres) {
        deleteHoverTools();
        if (sizingBoxes) endSizeBoxes();
        currentBoxes.clear();
        content->setMouseCursor(juce::MouseCursor::NormalCursor);
    }
    // The canvas shown stays where it was (while the view is being filled,
    // its bounds wait for the last box).
    if (initialising) {
        repaint();
        return;
    }
    // Notes the canvas point at the view's corner, scrolls to the canvas origin for the bounds
    // update and then returns. doUpdateBounds keeps the visible area in the canvas, so updating
    // from a far scroll position would stop the canvas from shrinking to a smaller presentation.
    double rx = 0, ry = 0;
    const auto vp = viewport->getTargetViewPosition();
    componentPositionToCanvas(content.get(), vp.x, vp.y, &rx, &ry);
    int px = 0, py = 0;
    canvasToComponentPosition(content.get(), 0, 0, &px, &py);
    viewport->setViewPosition(px, py);
    doUpdateBounds();
    // The point is converted anew, as the update may have moved the content's edges;
    // constrainVisibleArea then deals with a point the smaller canvas no longer holds.
    canvasToComponentPosition(content.get(), rx, ry, &px, &py);
    viewport->setViewPosition(px, py);
    constrainVisibleArea();
    repaint();
}

void PatcherComponent::setForegroundVisible(bool visible) {
    // Boxes of a hidden layer may not stay selected, or edits would reach boxes that cannot be
    // seen. The loop runs downwards because deselecting shortens the list.
    if (!visible)
        for (int i = boxSelection.getNumSelected(); --i >= 0;) {
            SelectableComponent *c = boxSelection.getSelectedItem(i);
            if (!jbox_get_background(c->getObject())) boxSelection.deselect(c);
        }
    foregroundLayer->setVisible(visible);
    repaint();
}

void PatcherComponent::setBackgroundVisible(bool visible) {
    if (!visible)
        for (int i = boxSelection.getNumSelected(); --i >= 0;) {
            SelectableComponent *c = boxSelection.getSelectedItem(i);
            if (jbox_get_background(c->getObject())) boxSelection.deselect(c);
        }
    backgroundLayer->setVisible(visible);
    repaint();
}

// While unlocked with "bglocked" set, background boxes take no clicks.
void PatcherComponent::patchernotify_bglocked() {
    // The result depends on the lock state as well as on bglocked, so updateVisibilityOfContent
    // calls this again whenever lock changes.
    const bool bglocked = patcher && object_attr_getchar(patcher, S("bglocked")) != 0;
    backgroundLayer->setInterceptsMouseClicks(false, getLocked() || !bglocked);
}

// A cord being drawn and a text being edited belong to the old lock state, so both are ended
// before the display changes. Locking moves no boxes, hence no animation and no new box bounds.
void PatcherComponent::patcherviewnotify_locked() {
    if (pendingCord) abandonPendingLine();
    endCurrentEdit();
    if (content->isShowing()) content->grabKeyboardFocus();
    updateVisibilityOfContent(false, false);
}
// Unlike lock, presentation gives the boxes other rectangles, so their bounds are updated and the
// move is animated.
void PatcherComponent::patcherviewnotify_presentation() { updateVisibilityOfContent(true, true); }

// ---- Boxes and cords made, changed and freed. ----

void PatcherComponent::boxnotify_newobject(t_object *box) {
    // A second newobject for the same box is ignored, which keeps one component per box.
    if (!box || boxComponentFromBox(box)) return;
    if (boxComponents.empty()) repaint();
    boxSelection.deselectAll();
    lineSelection.deselectAll();
    // The component is entered in the table before the handlers below are called, because they
    // find it by its box and would do nothing otherwise. The background handler is the one that
    // puts it into a layer.
    auto *bc = new BoxComponent(this, box);
    boxComponentTable[box] = bc;
    boxComponents.push_back(bc);
    boxnotify_canhilite(box);
    boxnotify_background(box);
    boxnotify_ignoreclick(box);
    boxnotify_hidden(box);
    boxnotify_presentation(box);
    bc->updateComponentBounds();
    if (patcherView)
        if (method m = zgetfn(box, S("newpatcherview"))) m(box, patcherView);
    updateBounds(true);
}

void PatcherComponent::boxnotify_free(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc) {
        updateBounds(true);
        return;
    }
    // From here to the delete, each place that may point at the component lets go of it: a running
    // gesture, the hover tools, the inspector button, the current boxes, the sizing handles, the
    // animator, the selection and the tables. A new member that keeps a BoxComponent has to be
    // released here too.
    releaseGestureForFreedBox(bc);
    if (sizingTool && sizingTool->getBoxComponent() == bc) deleteHoverTools();
    if (inspectorButton && inspectorButton->getBoxComponent() == bc) deleteInspectorButton();
    currentBoxes.erase(std::remove(currentBoxes.begin(), currentBoxes.end(), bc), currentBoxes.end());
    for (int i = toolsLayer->getNumChildComponents(); --i >= 0;) {
        auto *h = dynamic_cast<BoxSizingComponent *>(toolsLayer->getChildComponent(i));
        if (h && h->getBoxComponent() == bc) delete h;
    }
    auto &animator = zoomController->getComponentAnimator();
    animator.cancelAnimation(bc, false);
    const t_atom_long ms = box_fade_time();
    if (ms > 0 && can_fade(bc)) animator.fadeOut(bc, static_cast<int>(ms));
    boxSelection.deselect(bc);
    boxComponents.erase(std::remove(boxComponents.begin(), boxComponents.end(), bc), boxComponents.end());
    boxComponentTable.erase(box);
    delete bc;
    updateBounds(true);
    if (boxComponents.empty()) repaint();
}

void PatcherComponent::boxnotify_rect(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        bc->notify_rect();
    }
    updateBounds(true);
}

void PatcherComponent::boxnotify_presentation_rect(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        bc->notify_presentation_rect();
    }
    updateBounds(true);
}

void PatcherComponent::boxnotify_hidden(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        const bool visible = !jbox_hiddenforview(box, patcherView);
        bc->setVisible(visible);
        if (visible) bc->repaint();
    }
    updateBounds(true);
}

void PatcherComponent::boxnotify_presentation(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc) return;
    bc->notify_presentation();
    // The change may have hidden the box in this view, and an unseen box does not stay selected.
    if (!bc->isVisible()) boxSelection.deselect(bc);
}

void PatcherComponent::boxnotify_background(t_object *box) {
    boxnotify_zorder(box);
    updateBounds(true);
}

// The component goes directly behind that of the nearest following box of
// its layer in the patcher's box order, or to the front of its layer.
void PatcherComponent::boxnotify_zorder(t_object *box) {
    if (!box) return;
    const bool hidden = jbox_hiddenforview(box, patcherView) != 0;
    const bool bg = jbox_get_background(box) != 0;
    t_object *next = jbox_get_nextobject(box);
    t_object *siblingBox = nullptr;
    if (next) {
        const bool nextbg = jbox_get_background(next) != 0;
        // A foreground box followed by a background one looks further for its neighbour. With A in
        // front, B in back and C in front, in that order, A passes over B and goes directly behind
        // C.
        if (!bg && nextbg) {
            for (t_object *n = jbox_get_nextobject(next); n; n = jbox_get_nextobject(n))
                if (!jbox_get_background(n)) {
                    siblingBox = n;
                    break;
                }
        } else if (bg == nextbg) {
            siblingBox = next;
        }
    }
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc) return;
    BoxComponent *sibling = siblingBox ? boxComponentFromBox(siblingBox) : nullptr;
    PatcherLayerComponent *layer = bg ? backgroundLayer.get() : foregroundLayer.get();
    // The box is hidden while it changes layers and gets its old visibility back afterwards.
    // Moving into a layer that is switched off also ends its selection.
    if (bc->getParentComponent() != layer) {
        const bool wasVisible = bc->isVisible();
        bc->setVisible(false);
        layer->addChildComponent(bc);
        bc->setVisible(wasVisible);
        if (!layer->isVisible()) boxSelection.deselect(bc);
    }
    // The neighbour may have no component yet, or one still in the other layer; toBehind needs
    // both to share a parent, so the box goes to the front in those cases.
    if (sibling && sibling->getParentComponent() == layer) bc->toBehind(sibling);
    else bc->toFront(false);
    // This can show a box but does not hide one; hiding is left to boxnotify_hidden.
    if (!hidden) bc->setVisible(true);
}

void PatcherComponent::boxnotify_canhilite(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->notify_canhilite(getLocked());
}

void PatcherComponent::boxnotify_ignoreclick(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    // While unlocked the setting has no effect, and updateVisibilityOfContent applies it when the
    // patcher is locked.
    if (!bc || !getLocked()) return;
    const bool clicks = !jbox_get_ignoreclick(box);
    bc->setInterceptsMouseClicks(clicks, clicks);
}

void PatcherComponent::boxnotify_redraw(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->repaintCanvasInset(0);
}

void PatcherComponent::boxnotify_redrawcontents(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc) return;
    // Zeroed first, so a box that reports no border thickness has its full area redrawn.
    t_jboxdrawparams p{};
    p.d_borderthickness = 0;
    jbox_getdrawparams(box, patcherView, &p);
    bc->repaintCanvasInset(p.d_borderthickness);
}

void PatcherComponent::boxnotify_color(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->repaint();
}

void PatcherComponent::boxnotify_annotation(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) {
        bc->invalidateFrame();
        bc->repaint();
    }
}

void PatcherComponent::boxnotify_inletoutlet(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->invalidateFrame();
}

void PatcherComponent::boxnotify_outline(t_object *box) {
    if (boxComponentFromBox(box)) jbox_redraw(reinterpret_cast<t_jbox *>(box));
}

// An opaque component promises the toolkit to fill its whole area, as nothing is drawn behind it
// any more.
void PatcherComponent::boxnotify_opaque(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->setOpaque(object_attr_getlong(box, S("opaque")) != 0);
}

void PatcherComponent::boxnotify_useimagebuffer(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box))
        bc->setBufferedToImage(object_attr_getlong(box, S("useimagebuffer")) != 0);
}

void PatcherComponent::boxnotify_grabfocus(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    if (!bc) return;
    // An inner component, where there is one, gets the focus in place of the box. The test
    // includes children, so a child that already has the focus is not robbed of it.
    juce::Component *c = bc->getContainedComponent();
    if (!c) c = bc;
    if (!c->hasKeyboardFocus(true)) c->grabKeyboardFocus();
}

// The box tells what its caption says and below which rectangle of its
// component it goes.
void PatcherComponent::boxnotify_showcaption(t_object *box) {
    BoxComponent *bc = boxComponentFromBox(box);
    // A box without a getcaptioninfo method has no caption to show.
    method m = bc ? zgetfn(box, S("getcaptioninfo")) : nullptr;
    if (!m) return;
    char text[128] = {0};
    t_atom_long x = 0, y = 0, w = 0, h = 0;
    using CaptionInfo = void *(*)(t_object *, char *, t_atom_long, t_atom_long *, t_atom_long *, t_atom_long *,
                                  t_atom_long *);
    reinterpret_cast<CaptionInfo>(m)(box, text, static_cast<t_atom_long>(sizeof text), &x, &y, &w, &h);
    // Ends the text in any case, even when the box filled all 128 characters.
    text[sizeof text - 1] = 0;
    bc->showCaption(text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h));
}

void PatcherComponent::boxnotify_hidecaption(t_object *box) {
    if (boxComponentFromBox(box)) BoxComponent::hideCaption();
}

void PatcherComponent::boxnotify_textsettings(t_object *box) {
    if (BoxComponent *bc = boxComponentFromBox(box)) bc->notify_textsettings();
}

// Passes a box message to its handler. True means the message is known, even if the box has no
// component here; false leaves it to the caller.
bool PatcherComponent::boxnotify(t_symbol *msg, t_object *box) {
    using Handler = void (PatcherComponent::*)(t_object *);
    struct Entry {
        t_symbol *name;
        Handler handler;
    };
    // Built at the first call and kept. Symbols are unique per name, so comparing pointers is
    // enough to match a message.
    static const std::vector<Entry> table = [] {
        std::vector<Entry> t{
            {S("newobject"), &PatcherComponent::boxnotify_newobject},
            {S("free"), &PatcherComponent::boxnotify_free},
            {S("patching_rect"), &PatcherComponent::boxnotify_rect},
            {S("presentation_rect"), &PatcherComponent::boxnotify_presentation_rect},
            {S("hidden"), &PatcherComponent::boxnotify_hidden},
            {S("presentation"), &PatcherComponent::boxnotify_presentation},
            {S("background"), &PatcherComponent::boxnotify_background},
            {S("zorder"), &PatcherComponent::boxnotify_zorder},
            {S("canhilite"), &PatcherComponent::boxnotify_canhilite},
            {S("ignoreclick"), &PatcherComponent::boxnotify_ignoreclick},
            {S("redraw"), &PatcherComponent::boxnotify_redraw},
            {S("redrawcontents"), &PatcherComponent::boxnotify_redrawcontents},
            {S("color"), &PatcherComponent::boxnotify_color},
            {S("annotation"), &PatcherComponent::boxnotify_annotation},
            {S("inletoutlet"), &PatcherComponent::boxnotify_inletoutlet},
            {S("outline"), &PatcherComponent::boxnotify_outline},
            {S("fontchanged"), &PatcherComponent::boxnotify_fontchanged},
            {S("opaque"), &PatcherComponent::boxnotify_opaque},
            {S("useimagebuffer"), &PatcherComponent::boxnotify_useimagebuffer},
            {S("grabfocus"), &PatcherComponent::boxnotify_grabfocus},
            {S("showcaption"), &PatcherComponent::boxnotify_showcaption},
            {S("hidecaption"), &PatcherComponent::boxnotify_hidecaption},
        };
        // These settings all end in the same handler, so they are added by name in a loop; another
        // text setting needs just its name here.
        for (const char *n : {"editonclick", "textmargins", "textcolor", "textchanged", "readonly", "wordwrap",
                              "useellipsis", "autoscroll", "wantsreturn", "wantstab"})
            t.push_back({S(n), &PatcherComponent::boxnotify_textsettings});
        return t;
    }();
    for (const Entry &e : table)
        if (e.name == msg) {
            (this->*e.handler)(box);
            return true;
        }
    return false;
}

void PatcherComponent::linenotify_newobject(t_object *line) {
    if (!line || PatchlineComponentFromPatchline(line)) return;
    auto *lc = new PatchlineComponent(this, line);
    // Registered before linenotify_hidden is called, since that looks the cord up in the table. It
    // also corrects the visibility that addAndMakeVisible has just switched on.
    lineComponentTable[line] = lc;
    lineComponents.push_back(lc);
    cordsLayer->addAndMakeVisible(lc);
    lc->updateComponentBounds();
    linenotify_hidden(line);
    updateBounds(true);
}

void PatcherComponent::linenotify_free(t_object *line) {
    PatchlineComponent *lc = PatchlineComponentFromPatchline(line);
    if (!lc) {
        updateBounds(true);
        return;
    }
    auto &animator = zoomController->getComponentAnimator();
    animator.cancelAnimation(lc, false);
    const t_atom_long ms = box_fade_time();
    if (ms > 0 && can_fade(lc)) animator.fadeOut(lc, static_cast<int>(ms));
    // The forgotten cord, its handles, the selection and the selection's list of changed cords may
    // all hold this pointer, so each is cleared before the delete.
    forgetCord(lc);
    releasePatchlineHandleComponentLine(lc);
    cordsLayer->removeChildComponent(lc);
    lineSelection.deselect(lc);
    lineSelection.forgetChangedCord(lc);
    lineComponents.erase(std::remove(lineComponents.begin(), lineComponents.end(), lc), lineComponents.end());
    lineComponentTable.erase(line);
    delete lc;
    updateBounds(true);
}

void PatcherComponent::linenotify_hidden(t_object *line) {
    if (PatchlineComponent *lc = PatchlineComponentFromPatchline(line)) {
        const bool hidden = object_attr_getchar(line, S("hidden")) != 0;
        // The same rule as in updateVisibilityOfContent, applied at once without a fade.
        lc->setVisible(!getPresentation() && !(getLocked() && hidden));
    }
    updateBounds(true);
}

void PatcherComponent::linenotify_color(t_object *line) {
    if (PatchlineComponent *lc = PatchlineComponentFromPatchline(line)) lc->repaint();
}

void PatcherComponent::linenotify_linechanged(t_object *line) {
    if (PatchlineComponent *lc = PatchlineComponentFromPatchline(line)) {
        lc->notify_linechanged();
        // The handles lie on the cord's path, so they follow when a selected cord changes shape.
        if (lc->isSelected()) updatePatchlineHandleComponents();
    }
    updateBounds(true);
}

// Returns whether the message is known. The cord looked up in the middle of the chain stays in
// scope for the branches after it; the last one answers true for the wiretap and pulsate messages
// when the cord has no component, so they still count as handled.
bool PatcherComponent::linenotify(t_symbol *msg, t_object *line) {
    if (msg == S("newobject")) linenotify_newobject(line);
    else if (msg == S("free")) linenotify_free(line);
    else if (msg == S("hidden")) linenotify_hidden(line);
    else if (msg == S("linechanged")) linenotify_linechanged(line);
    else if (msg == S("color")) linenotify_color(line);
    else if (PatchlineComponent *lc = PatchlineComponentFromPatchline(line); lc && msg == S("addwiretap"))
        lc->addWiretapBadge();
    else if (lc && msg == S("removewiretap")) lc->removeWiretapBadge();
    else if (lc && msg == S("pulsate")) lc->updatePulsation();
    else return msg == S("addwiretap") || msg == S("removewiretap") || msg == S("pulsate");
    return true;
}

} // namespace zam_editor
