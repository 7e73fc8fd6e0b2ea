// Patcher holders: the "jpatcherholder" window object and its toolkit
// window, a borderless, rounded, always-on-top window that shows a held
// patcher view, is modal while shown and closes on a click outside it or
// when it loses the keyboard focus.  The client (a palette object) answers
// the click screen's questions and chooses the window's options and size
// limits.  Main thread.
#include "zam/zam_jpatcherholder.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/holder/holder_internal.h"
#include "jpatcherlib/lookandfeel/ZamLookAndFeel.h"
#include "jpatcherlib/windows/windowsupport.h"

#include <algorithm>
#include <cstddef>

namespace zam_holder {

namespace {

// Puts a held patcher view into a desktop window and exposes that window through an object whose
// message handlers forward to the component. jpatcherholder_new checks its three objects, the
// window's constructor asks the view for its component and the client for options and limits, and
// the view's rectangle is applied last. After that vis enters the modal state; a loss of focus or
// a click elsewhere leaves it, hides the window through invis and takes the marker off the target.
// Optional messages go only to objects that have a method for them, so a client may leave any of
// them out.
t_symbol *S(const char *s) { return gensym(s); }

// A null object counts as one that answers nothing, so callers need no null test of their own.
bool answers(t_object *o, const char *msg) { return o && zgetfn(o, S(msg)) != nullptr; }

} // namespace

void hideTargetMarker(t_object *target) {
    if (!answers(target, "showtarget")) return;
    t_atom a;
    atom_setlong(&a, 0);
    object_method_typed(target, S("showtarget"), 1, &a, nullptr);
}

// ---- The rounded window. ----

RoundedResizableWindow::RoundedResizableWindow(const juce::String &name, bool addToDesktop)
    : juce::ResizableWindow(name, juce::Colours::white.withAlpha(0.4f), addToDesktop) {}

void RoundedResizableWindow::paint(juce::Graphics &g) {
    g.setColour(getBackgroundColor());
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()), 15.0f);
    // In full screen only the filled shape is painted, without the border.
    if (!isFullScreen())
        getLookAndFeel().drawResizableWindowBorder(g, getWidth(), getHeight(), getBorderThickness(), *this);
}

void RoundedResizableWindow::resized() {
    // The base class places the corner too, so the bounds below must be set after it. In a 300 by
    // 200 window the corner starts at (276, 176) and ends 6 pixels short of the right and bottom
    // edges.
    juce::ResizableWindow::resized();
    if (resizableCorner) resizableCorner->setBounds(getWidth() - 24, getHeight() - 24, 18, 18);
}

// ---- The holder window. ----

JPatcherHolderComponent::JPatcherHolderComponent(t_object *held, t_object *target, t_object *cl)
    : RoundedResizableWindow("PatcherHolder", false), heldView(held), targetView(target), client(cl) {
    if (ZamLookAndFeel *lnf = zamlookandfeel::application()) setLookAndFeel(lnf);
    juce::Component *pc = nullptr;
    // The view writes its component into pc. If it stays null the window has neither content nor
    // click screen, which is why later methods test clickScreen.
    if (answers(heldView, "patchercomponent")) object_method(heldView, S("patchercomponent"), &pc);
    if (pc) {
        clickScreen = std::make_unique<PatcherClickScreen>(this, pc, targetView, client, heldView);
        // The window first takes the content's size, so that the content
        // keeps it (the client hears no size the window never had).
        const auto border = getContentComponentBorder();
        setSize(pc->getWidth() + border.getLeftAndRight(), pc->getHeight() + border.getTopAndBottom());
        // Non-owned, so the window never deletes the view's component; false keeps the window at
        // the size set above instead of fitting it to the content.
        setContentNonOwned(pc, false);
    }
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    // The base constructor was told to stay off the desktop because it could not reach this
    // class's override of the style flags.
    addToDesktop(getDesktopWindowStyleFlags());
    // Stays 0 when the client does not answer, which gives a window of fixed size without a
    // constrainer of its own.
    t_atom_long options = 0;
    if (answers(client, "holderoptions")) object_method(client, S("holderoptions"), &options);
    if (options & JPATCHERHOLDER_RESIZABLE) setResizable(true, true);
    if (options & JPATCHERHOLDER_KEEPASPECT) {
        // The window keeps only a raw pointer to the constrainer, and the member owns it. The
        // ratio itself is set later, by setrect.
        constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
        setConstrainer(constrainer.get());
    }
    // An x of -1 means no limits. Otherwise the four fields are minimum width, minimum height,
    // maximum width and maximum height, not a position and a size.
    t_rect limits{-1, 0, 0, 0};
    if (answers(client, "resizelimits")) object_method(client, S("resizelimits"), &limits);
    if (limits.x != -1) {
        using zamwindows::window_coord;
        const int minw = window_coord(limits.x), minh = window_coord(limits.y);
        const int maxw = window_coord(limits.width), maxh = window_coord(limits.height);
        // setResizeLimits works on the window's built-in constrainer, so with an own constrainer
        // the limits have to go there directly.
        if (constrainer) constrainer->setSizeLimits(minw, minh, maxw, maxh);
        else setResizeLimits(minw, minh, maxw, maxh);
    }
}

JPatcherHolderComponent::~JPatcherHolderComponent() {
    // False asks whether the window is anywhere among the modal components, not just the foremost
    // one.
    if (isCurrentlyModal(false)) exitModalState(0);
    // The members die before the base class does, so the base must drop its pointer to the
    // constrainer first. The content is then detached, not deleted, and the click screen goes
    // while the window it points to is still whole.
    setConstrainer(nullptr);
    clearContentComponent();
    clickScreen.reset();
    setLookAndFeel(nullptr);
}

bool JPatcherHolderComponent::keyPressed(const juce::KeyPress &key) {
    return clickScreen ? clickScreen->keyPressed(key) : false;
}

bool JPatcherHolderComponent::hasFocusWithin() const { return hasKeyboardFocus(true); }

// The keyboard focus left the window and everything in it (another
// application or window took it): the holder closes.  Not while it closes
// itself, and not while it is being hidden or is off the desktop.
void JPatcherHolderComponent::focusOfChildComponentChanged(FocusChangeType) {
    // Focus that moves from one child to another also arrives here; hasFocusWithin keeps the
    // window open then.
    if (closingGuard || hasFocusWithin() || !isOnDesktop() || !isVisible()) return;
    closeOnFocusLoss();
}

void JPatcherHolderComponent::closeOnFocusLoss() {
    if (isCurrentlyModal(false)) exitModalState(0);
    if (clickScreen) clickScreen->invis();
    invis();
    hideTargetMarker(targetView);
}

// A click (or key) elsewhere while the holder is modal: it closes without
// telling the client.
void JPatcherHolderComponent::inputAttemptWhenModal() {
    // Hiding the window takes the focus away and can call focusOfChildComponentChanged in the
    // middle of this close. The guard stops that call from starting a second close.
    closingGuard = true;
    exitModalState(0);
    invis();
    hideTargetMarker(targetView);
    closingGuard = false;
}

int JPatcherHolderComponent::getDesktopWindowStyleFlags() const {
    return RoundedResizableWindow::getDesktopWindowStyleFlags() &
           ~(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
}

juce::Colour JPatcherHolderComponent::getBackgroundColor() {
    t_object *patcher = heldView ? patcherview_get_patcher(heldView) : nullptr;
    t_jrgba c{0, 0, 0, 0.5};
    // Half-transparent black stands in when there is no patcher or its colour cannot be read.
    if (!patcher || jpatcher_get_bgcolor(patcher, &c) != ZAM_ERR_NONE) return juce::Colours::black.withAlpha(0.5f);
    return juce_color_from_jrgba(&c);
}

void JPatcherHolderComponent::vis() {
    if (clickScreen) clickScreen->vis();
    setVisible(true);
    // invis takes the window off the desktop, so each showing has to add it again before it can
    // come to the front and take the focus.
    addToDesktop(getDesktopWindowStyleFlags());
    toFront(true);
    grabKeyboardFocus();
    enterModalState(true);
}

void JPatcherHolderComponent::invis() {
    if (heldView) patcherview_set_visible(heldView, 0);
    // Callers may have left the modal state already, while the "invis" message has not, hence the
    // test.
    if (isCurrentlyModal(false)) exitModalState(0);
    setVisible(false);
    removeFromDesktop();
}

void JPatcherHolderComponent::getrect(t_rect *r) {
    if (!r) return;
    // The rectangle is that of the content. With a border of 4, a window at (100, 100) of 408 by
    // 308 answers (104, 104) and 400 by 300.
    const auto border = getBorderThickness();
    r->x = getX() + border.getLeft();
    r->y = getY() + border.getTop();
    r->width = getWidth() - border.getLeftAndRight();
    r->height = getHeight() - border.getTopAndBottom();
}

void JPatcherHolderComponent::setrect(const t_rect *r) {
    if (!r) return;
    using zamwindows::window_coord;
    const auto border = getBorderThickness();
    // The inverse of getrect: the border is added around the given rectangle, and a negative size
    // becomes 0.
    const int w = std::max(0, window_coord(r->width) + border.getLeftAndRight());
    const int h = std::max(0, window_coord(r->height) + border.getTopAndBottom());
    setBounds(window_coord(r->x) - border.getLeft(), window_coord(r->y) - border.getTop(), w, h);
    // The ratio to keep is taken anew from each rectangle set, border included: 408 by 308 gives
    // about 1.32. A height of 0 is skipped because it would divide by zero.
    if (constrainer && getHeight() > 0) constrainer->setFixedAspectRatio(getWidth() / static_cast<double>(getHeight()));
}

} // namespace zam_holder

// ---- The window object. ----

namespace {

using zam_holder::JPatcherHolderComponent;

struct t_jpatcherholder {
    // Must stay first: jpatcherholder_new returns its address, and the methods take that address
    // as the whole struct.
    t_object ob;
    void *obex;
    t_object *heldview;
    t_object *targetview;
    JPatcherHolderComponent *window;
};

t_class *s_class = nullptr;

void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

bool object_atom(const t_atom *a) { return atom_gettype(a) == A_OBJ && atom_getobj(a) != nullptr; }

void jpatcherholder_free(t_jpatcherholder *x) {
    // Only the window belongs to this object; the held and target views are left alone.
    if (!x->window) return;
    x->window->clearContentComponent();
    delete x->window;
    x->window = nullptr;
}

void *m_vis(t_jpatcherholder *x) {
    if (x->window) x->window->vis();
    return nullptr;
}
void *m_invis(t_jpatcherholder *x) {
    if (x->window) x->window->invis();
    return nullptr;
}
void *m_getrect(t_jpatcherholder *x, t_rect *r) {
    if (!x->window || !r) return nullptr;
    x->window->getrect(r);
    // 1 tells the caller that the rectangle was filled; a null answer means it was not touched.
    return as_result(1);
}
void *m_setrect(t_jpatcherholder *x, t_rect *r) {
    if (x->window && r) x->window->setrect(r);
    return nullptr;
}
void *m_settitle(t_jpatcherholder *) { return nullptr; }
void *m_getdefaultfocuscomponent(t_jpatcherholder *x, juce::Component **c) {
    if (!x->window || !c) return nullptr;
    *c = x->window;
    return x->window;
}
void *m_paintsbackground(t_jpatcherholder *) { return as_result(1); }

} // namespace

extern "C" {

t_object *jpatcherholder_new(t_symbol *, long argc, t_atom *argv) {
    // Held view, target view and client, in this order, must all be non-null objects; further
    // arguments are ignored.
    if (argc < 3 || !argv || !object_atom(argv) || !object_atom(argv + 1) || !object_atom(argv + 2)) return nullptr;
    jpatcherholder_initclass();
    if (!s_class) return nullptr;
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (!zamwindows::desktop_ready() || !mm->isThisTheMessageThread()) {
        error("jpatcherholder: no window can be made here (windows need a display and the main thread of the application)");
        return nullptr;
    }
    auto *x = static_cast<t_jpatcherholder *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->heldview = static_cast<t_object *>(atom_getobj(argv));
    x->targetview = static_cast<t_object *>(atom_getobj(argv + 1));
    auto *client = static_cast<t_object *>(atom_getobj(argv + 2));
    x->window = new JPatcherHolderComponent(x->heldview, x->targetview, client);
    t_rect r{0, 0, 0, 0};
    // If the view gives no rectangle, the window keeps the size its constructor took from the
    // content.
    if (patcherview_get_rect(x->heldview, &r) == ZAM_ERR_NONE) x->window->setrect(&r);
    return &x->ob;
}

void jpatcherholder_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("jpatcherholder", as_method(jpatcherholder_new), as_method(jpatcherholder_free),
                           sizeof(t_jpatcherholder), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jpatcherholder, obex));
    class_addmethod(c, as_method(m_vis), "vis", A_CANT, 0);
    class_addmethod(c, as_method(m_invis), "invis", A_CANT, 0);
    class_addmethod(c, as_method(m_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(m_setrect), "setrect", A_CANT, 0);
    class_addmethod(c, as_method(m_settitle), "settitle", A_CANT, 0);
    class_addmethod(c, as_method(m_getdefaultfocuscomponent), "getdefaultfocuscomponent", A_CANT, 0);
    class_addmethod(c, as_method(m_paintsbackground), "paintsbackground", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // Set last, so that a failed class_new leaves it null and the next call tries again.
    s_class = c;
}

} // extern "C"
