// "keshwind": the window object of a patcher view shown inside a host
// application's window.  Its component carries the view's component; shown,
// the component sits on the desktop inside an overlay window that is a
// child of the host's native window, placed on the part of the device that
// "devicerects" says is shown, with the view's component moved so that the
// view is seen from the shown offset on.  Changes of "devicerects" and a
// 2 s timer keep the overlay there.  The object answers the window
// messages a patcher view sends its window.  Main thread.
#include "jpatcherlib/windows/host/keshwind_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_conversions.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zam_kesh {

namespace {

// Stays null until the class is registered, and until then K() answers null for any object.
t_class *s_class = nullptr;
std::vector<t_keshwind *> *s_list = nullptr; // every keshwind, in creation order
bool s_fdregistered = false;

t_symbol *S(const char *s) { return gensym(s); }
void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// A double cut toward zero to an int, held to a range that the toolkit's
// arithmetic survives.
int cut(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0; }
// Adds in 64 bits before clamping, so two values that each fit an int cannot wrap: 2000000000 +
// 2000000000 gives 1000000, not a negative number.
int sum(t_atom_long a, t_atom_long b) {
    return static_cast<int>(std::clamp<int64_t>(int64_t(a) + int64_t(b), -1000000, 1000000));
}
int one(t_atom_long a) { return static_cast<int>(std::clamp<int64_t>(a, -1000000, 1000000)); }

// Made on first use and not deleted here, so no static destructor can take the list away while
// windows are still being freed at exit.
std::vector<t_keshwind *> &list() {
    if (!s_list) s_list = new std::vector<t_keshwind *>();
    return *s_list;
}

// The class is compared before the cast, so callers may pass any object, or null, and get null
// back for one that is not a keshwind.
t_keshwind *K(t_object *x) {
    return x && s_class && object_class(x) == s_class ? reinterpret_cast<t_keshwind *>(x) : nullptr;
}

// The display's events for the overlay windows reach us through the
// toolkit's event loop.  Registered again for every showing: the loop is
// made anew when the toolkit starts again.
void watch_overlay_events() {
    const int fd = overlay_connection_fd();
    if (fd < 0) return;
    if (s_fdregistered) juce::LinuxEventLoop::unregisterFdCallback(fd);
    juce::LinuxEventLoop::registerFdCallback(fd, [](int) { overlay_dispatch_events(); });
    s_fdregistered = true;
}

// Events already read into the connection's queue are handled from the
// toolkit's loop.
void dispatch_soon() {
    // Called at the end of a guarded display request, possibly in the middle of creating or moving
    // an overlay. Handling events right there could reach overlay_closed and delete the overlay
    // its caller is still using, hence the deferral.
    if (juce::MessageManager::getInstanceWithoutCreating()) juce::MessageManager::callAsync([] { overlay_dispatch_events(); });
}

// The host destroyed its window and with it the overlay: the component
// leaves the desktop.
void overlay_closed(t_object *owner) {
    // The owner is the keshwind given to create_overlay, not the view. makeInvisible deletes the
    // Overlay record, so the event loop must not touch that record after this hook returns.
    if (KeshDeviceComponent *c = keshwind_component(owner)) c->makeInvisible();
}

} // namespace

// ---- The component. ----

KeshDeviceComponent::KeshDeviceComponent(t_keshwind *k, t_object *o) : kesh(k), owner(o) {
    setBroughtToFrontOnMouseClick(true);
    // An opaque component promises to cover its whole area, which is why paint() forces the
    // background's alpha to 1.0 even when the view's colour is translucent.
    setOpaque(true);
}

// Stops the timer, closes the overlay and unparents the view's component, which belongs to the
// view and must outlive this object.
KeshDeviceComponent::~KeshDeviceComponent() { makeInvisible(); }

juce::Colour KeshDeviceComponent::getOwnerBackgroundColor() const {
    t_jrgba c{1, 1, 1, 1};
    if (owner && object_attr_getcolor(owner, S("bgcolor"), &c) == 0) return juce_color_from_jrgba(&c);
    return juce::Colours::white;
}

void KeshDeviceComponent::paint(juce::Graphics &g) { g.fillAll(getOwnerBackgroundColor().withAlpha(1.0f)); }

void KeshDeviceComponent::focusOfChildComponentChanged(juce::Component::FocusChangeType) {
    if (!owner) return;
    // True as argument also counts focus held by a child, so moving focus between two children
    // still reports active. Yes is -1 and no is 0, as in the other replies of this object.
    const t_atom_long on = hasKeyboardFocus(true) ? -1 : 0;
    object_method(owner, S("activate"), as_result(on));
}

// Applies the current rectangles again, so a change that arrived without a notification is caught
// up at the next tick.
void KeshDeviceComponent::timerCallback() { updateDeviceRects(); }

// With devicerects 10 20 800 600 50 30 300 200, the overlay goes to (60, 50) at 300 x 200, and the
// view's component goes to (-50, -30) at 800 x 600. The view's point (50, 30) therefore lands in
// the overlay's corner.
void KeshDeviceComponent::updateDeviceRects() {
    if (!owner || !kesh) return;
    t_atom_long d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (object_attr_getlong_array(&kesh->ob, S("devicerects"), 8, d) != 8) return;
    const int x = sum(d[0], d[4]), y = sum(d[1], d[5]);
    const int w = std::max(0, one(d[6])), h = std::max(0, one(d[7]));
    if (overlay) {
        move_overlay(overlay, owner, x, y, w, h);
        // Must be compared before setBounds, after which the sizes are equal.
        const bool resized = w != getWidth() || h != getHeight();
        setBounds(0, 0, w, h);
        // The toolkit repaints a resized window within its old size (the
        // rest waits for the display's expose): all of it, at once.
        if (resized) repaint();
    } else {
        // Without an overlay the component itself holds the offset in the host window; makeVisible
        // relies on this when it creates the overlay from getX() and getY().
        setBounds(x, y, w, h);
    }
    if (content) content->setBounds(-one(d[4]), -one(d[5]), std::max(0, one(d[2])), std::max(0, one(d[3])));
}

void KeshDeviceComponent::makeVisible(void *hostWindow) {
    if (!owner) return;
    juce::Component *c = nullptr;
    object_method(owner, S("getcomponent"), &c);
    if (c) {
        // Ends an earlier showing, which also clears the overlay pointer. The view is then asked
        // for its component again instead of trusting the pointer obtained before the teardown.
        makeInvisible();
        c = nullptr;
        object_method(owner, S("getcomponent"), &c);
    }
    if (c) {
        c->setBounds(0, 0, getWidth(), getHeight());
        // Added hidden, and in front of other children; it is made visible once the overlay
        // exists.
        addChildComponent(c, -1);
        content = c;
        updateDeviceRects();
    }
    // Uses the bounds just set, such as (60, 50) at 300 x 200. The keshwind is passed as owner
    // because the overlay sends it "repaint" when mapped and hands it to the closed hook.
    overlay = create_overlay(reinterpret_cast<uintptr_t>(hostWindow), getX(), getY(), getWidth(), getHeight(),
                             &kesh->ob);
    if (!overlay) {
        error("keshwind: no overlay window can be made in the host window 0x%" PRIxPTR,
              reinterpret_cast<uintptr_t>(hostWindow));
        // Undoes the adoption, so a failed showing leaves the view's component without a parent
        // here and no timer running.
        if (content) removeChildComponent(content.getComponent());
        content = nullptr;
        return;
    }
    watch_overlay_events();
    if (content) content->setVisible(true);
    // The overlay now holds the position. Keeping the old offset would shift the component a
    // second time inside the overlay.
    setBounds(0, 0, getWidth(), getHeight());
    setVisible(true);
    addToDesktop(0, reinterpret_cast<void *>(overlay_window(overlay)));
    startTimer(2000);
}

// Safe to repeat, or to call when nothing is shown, since the steps that need a desktop window,
// overlay or content check for it first. The component leaves the desktop before the overlay
// closes, because destroying an X11 window destroys its child windows too.
void KeshDeviceComponent::makeInvisible() {
    stopTimer();
    setVisible(false);
    if (isOnDesktop()) removeFromDesktop();
    if (overlay) close_overlay(overlay);
    overlay = nullptr;
    if (content) removeChildComponent(content.getComponent());
    content = nullptr;
}

KeshDeviceComponent *keshwind_component(t_object *x) {
    t_keshwind *k = K(x);
    return k ? k->component : nullptr;
}

namespace {

// ---- Creation and freeing. ----

void makewind(t_keshwind *x) {
    t_rect r{0, 0, 0, 0};
    object_attr_get_rect(x->assoc, S("windowrect"), &r);
    x->component = new KeshDeviceComponent(x, x->assoc);
    x->component->setBounds(cut(r.x), cut(r.y), std::max(0, cut(r.width)), std::max(0, cut(r.height)));
}

void *keshwind_new(t_symbol *, long argc, t_atom *argv) {
    // The first argument must be the patcher view as an object; anything else makes no window.
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) return nullptr;
    auto *view = static_cast<t_object *>(atom_getobj(argv));
    auto *x = static_cast<t_keshwind *>(object_alloc(s_class));
    if (!x) return nullptr;
    if (auto *r = static_cast<t_keshwind *>(object_register(S("nobox"), symbol_unique(), x))) x = r;
    x->assoc = view;
    for (t_atom_long &v : x->devicerects) v = 0;
    x->ndevicerects = 8;
    x->component = nullptr;
    x->windowhandle = nullptr;
    object_attach_byptr(x, view);
    // Attached to itself, the object hears its own "attr_modified", which is how m_notify learns
    // that "devicerects" changed.
    object_attach_byptr(x, x);
    makewind(x);
    list().push_back(x);
    return x;
}

// Leaves the list first, so m_iterate no longer finds it, and detaches before the component goes.
// Deleting the component also closes its overlay.
void keshwind_free(t_keshwind *x) {
    auto &l = list();
    l.erase(std::remove(l.begin(), l.end(), x), l.end());
    if (x->assoc) object_detach_byptr(x, x->assoc);
    object_detach_byptr(x, x);
    delete x->component;
    x->component = nullptr;
}

// ---- Messages. ----

void *m_scrollto(t_keshwind *x, void *point, void *flag) {
    if (x->assoc && zgetfn(x->assoc, S("scrollto"))) object_method(x->assoc, S("scrollto"), point, flag);
    return nullptr;
}

void *m_iterate(t_keshwind_iterfn fn, void *data) {
    if (!fn) return nullptr;
    // A copy: a function may make or free windows.
    const std::vector<t_keshwind *> all = list();
    for (t_keshwind *k : all) {
        const auto &now = list();
        // The copied pointer may belong to a window that an earlier call freed, so it is looked up
        // in the live list before being dereferenced. Windows made during the walk are not
        // visited.
        if (std::find(now.begin(), now.end(), k) == now.end() || !k->assoc) continue;
        // The first nonzero result ends the walk and becomes the answer.
        if (t_atom_long r = fn(k->assoc, data, &k->ob)) return as_result(r);
    }
    return nullptr;
}

void *m_notify(t_keshwind *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    // The object is attached to the view as well, so messages from other senders are dropped here.
    // For this message, data is the attribute object, which is asked for its name.
    if (sender != x || msg != S("attr_modified") || !data || !x->component) return nullptr;
    auto *name = zgetfn(static_cast<t_object *>(data), S("getname"))
                     ? static_cast<t_symbol *>(object_method(static_cast<t_object *>(data), S("getname")))
                     : nullptr;
    if (name == S("devicerects")) x->component->updateDeviceRects();
    return nullptr;
}

// Passes the request to the view; the window itself is neither hidden nor freed here.
void *m_close(t_keshwind *x) {
    if (x->assoc && zgetfn(x->assoc, S("close"))) object_method(x->assoc, S("close"));
    return as_result(0);
}

void *m_vis(t_keshwind *x) {
    if (!x->component || !x->windowhandle) return nullptr;
    // The attribute is typed as an object but carries a window id, so it is converted to a number
    // and not dereferenced.
    const auto host = reinterpret_cast<uintptr_t>(x->windowhandle);
    switch (check_host_window(host)) {
    case HostCheck::nodisplay:
        error("keshwind: the device cannot be shown in the host window 0x%" PRIxPTR " (no display)", host);
        return nullptr;
    case HostCheck::badwindow:
        error("keshwind: the host window 0x%" PRIxPTR " is not a window of the display; the device is not shown",
              host);
        return nullptr;
    case HostCheck::ok: break;
    }
    // Toolkit components may be touched only on the message thread; a null manager means the
    // toolkit is not running.
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (!mm || !mm->isThisTheMessageThread()) {
        error("keshwind: the device can be shown only on the main thread of the application");
        return nullptr;
    }
    x->component->makeVisible(x->windowhandle);
    return nullptr;
}

void *m_invis(t_keshwind *x) {
    if (x->component) x->component->makeInvisible();
    return nullptr;
}

// Answers in screen coordinates. While hidden there is no overlay, so the answer is 0 and r is
// left untouched.
void *m_getrect(t_keshwind *x, t_rect *r) {
    if (!x->component || !r) return as_result(0);
    int sx = 0, sy = 0, w = 0, h = 0;
    if (!overlay_screen_rect(x->component->getOverlayWindow(), &sx, &sy, &w, &h)) return as_result(0);
    *r = t_rect{double(sx), double(sy), double(w), double(h)};
    return as_result(-1);
}

// Changes the component's bounds but not the overlay's; the next updateDeviceRects that reads
// eight values sets them from "devicerects" again.
void *m_setrect(t_keshwind *x, t_rect *r) {
    if (!x->component || !r) return as_result(0);
    x->component->setBounds(cut(r->x), cut(r->y), std::max(0, cut(r->width)), std::max(0, cut(r->height)));
    return as_result(-1);
}

void *m_getassoc(t_keshwind *x) { return x->assoc; }

void *m_getsyswind(t_keshwind *x) {
    if (!x->component) return nullptr;
    return reinterpret_cast<void *>(overlay_window(x->component->getOverlayWindow()));
}

void *m_repaint(t_keshwind *x) {
    if (x->component) x->component->repaint();
    return nullptr;
}

// Shown, the component fills its overlay from the overlay's corner, whose
// place on screen the display gives; hidden, the toolkit converts.
juce::Point<int> overlay_origin(t_keshwind *x, bool *shown) {
    int ox = 0, oy = 0;
    *shown = overlay_screen_rect(x->component->getOverlayWindow(), &ox, &oy, nullptr, nullptr);
    return {ox, oy};
}

// With the overlay's corner at screen (400, 300), the screen point (450, 320) becomes (50, 20).
void *m_screentocanvas(t_keshwind *x, t_atom_long sx, t_atom_long sy, double *cx, double *cy) {
    if (!x->component) return nullptr;
    bool shown = false;
    const juce::Point<int> origin = overlay_origin(x, &shown);
    const juce::Point<int> screen(one(sx), one(sy));
    const auto p = shown ? screen - origin : x->component->getLocalPoint(nullptr, screen);
    if (cx) *cx = p.x;
    if (cy) *cy = p.y;
    return nullptr;
}

// The reverse of m_screentocanvas, with fractions cut toward zero first: canvas (50.7, 20.2) with
// the corner at (400, 300) gives (450, 320).
void *m_canvastoscreen(t_keshwind *x, double cx, double cy, t_atom_long *sx, t_atom_long *sy) {
    if (!x->component) return nullptr;
    bool shown = false;
    const juce::Point<int> origin = overlay_origin(x, &shown);
    const juce::Point<int> local(cut(cx), cut(cy));
    const auto p = shown ? origin + local : x->component->localPointToGlobal(local);
    if (sx) *sx = p.x;
    if (sy) *sy = p.y;
    return nullptr;
}

// "assoc" cannot be set through the attribute, while "windowhandle" and "devicerects" can. An
// attribute the class refuses is still ours, so it is freed.
void add_attributes(t_class *c) {
    if (t_object *a = attr_offset_new("assoc", S("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                      nullptr, static_cast<t_atom_long>(offsetof(t_keshwind, assoc))))
        if (class_addattr(c, a) != 0) object_free(a);
    if (t_object *a = attr_offset_new("windowhandle", S("object"), 0, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(t_keshwind, windowhandle))))
        if (class_addattr(c, a) != 0) object_free(a);
    if (t_object *a = attr_offset_array_new("devicerects", S("long"), 8, 0, nullptr, nullptr,
                                            static_cast<t_atom_long>(offsetof(t_keshwind, ndevicerects)),
                                            static_cast<t_atom_long>(offsetof(t_keshwind, devicerects))))
        if (class_addattr(c, a) != 0) object_free(a);
}

} // namespace

} // namespace zam_kesh

using namespace zam_kesh;

// Calling it again after success does nothing. After a failure s_class is still null, so a later
// call tries anew.
extern "C" void keshwind_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("keshwind", as_method(keshwind_new), as_method(keshwind_free), sizeof(t_keshwind),
                           nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_keshwind, obex));
    add_attributes(c);
    class_addmethod(c, as_method(m_scrollto), "scrollto", A_CANT, 0);
    class_addmethod(c, as_method(m_iterate), "iterate", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_close), "close", 0);
    class_addmethod(c, as_method(m_vis), "vis", A_CANT, 0);
    class_addmethod(c, as_method(m_invis), "invis", A_CANT, 0);
    class_addmethod(c, as_method(m_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(m_setrect), "setrect", A_CANT, 0);
    class_addmethod(c, as_method(m_getassoc), "getassoc", A_CANT, 0);
    class_addmethod(c, as_method(m_getsyswind), "getsyswind", A_CANT, 0);
    class_addmethod(c, as_method(m_repaint), "repaint", A_CANT, 0);
    class_addmethod(c, as_method(m_screentocanvas), "screentocanvas", A_CANT, 0);
    class_addmethod(c, as_method(m_canvastoscreen), "canvastoscreen", A_CANT, 0);
    if (class_register(S("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_class = c;
    // Installed only once s_class is set, because overlay_closed finds the component through K(),
    // which needs it.
    set_closed_hook(overlay_closed);
    set_queued_hook(dispatch_soon);
}
