// Top-level windows: the "jwind" object and its toolkit window, a
// DocumentWindow with the menu bar of the native menu layer.  A new window
// takes the least used of six cascade slots 25 pixels apart; moving it
// gives the slot back.  The title and dirty state follow the owner's
// attributes (the jwind is attached to the owner), activation is reported
// into the "zam" object's "activewindow" and to the owner ("activate"),
// and closing asks the owner ("refcountoverride", "forbidclose", "okclose")
// and the user (the save question) before it sends the owner "close".
// Style changes (floating, plain border, full screen, buttons) recreate the
// desktop window; the old "window" messages gather them and recreate once.
// Main thread.
#include "zam/zam_jwind.h"
#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_keyboard.h"
#include "zam/zam_prefs.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "core/files/loader_patcher_internal.h"
#include "core/objects/creation_internal.h"
#include "jpatcherlib/menus/sysmenu_internal.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "jpatcherlib/windows/windowsupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>


namespace {

struct t_jwind;
class ZamTopLevelWindow;

t_class *s_class = nullptr;
signed char s_wind_canons[6] = {0, 0, 0, 0, 0, 0};
t_atom_long s_untitled = 0;
bool s_activelock = false;       // "allwindowsactive": a click does not bring a window to the front
bool s_lockactivewindow = false; // no other window takes activation
ZamTopLevelWindow *s_lockedactive = nullptr;

constexpr int kFloatingBit = 0x400;
constexpr int kPlainBorderBit = 0x800;
constexpr int kMaxPendingFlags = 20;

t_symbol *S(const char *s) { return gensym(s); }

struct t_jwind {
    t_object ob;
    void *obex;
    ZamTopLevelWindow *window;
    t_object *assoc;
    t_atom_long refcount;
    t_symbol *pendingflags[kMaxPendingFlags];
    t_atom pendingrect[4];
    t_atom_long npending;
    t_qelem *repaint;
    char sizepending;
    char hasmenu;
    char active;
    t_atom_long limits[4]; // content limits: min width, min height, max width, max height (all 0: none)
};

bool has_attr(t_object *o, t_symbol *name) { return o && object_attr_get(o, name) != nullptr; }
bool has_method(t_object *o, t_symbol *s) {
    if (!o) return false;
    method m = object_getmethod(o, s);
    return m && m != as_method(method_false);
}
t_symbol *owner_sym(t_object *o, const char *name) {
    t_symbol *s = has_attr(o, S(name)) ? object_attr_getsym(o, S(name)) : nullptr;
    return s ? s : S("");
}
bool owner_dirty(t_object *o) { return has_attr(o, S("dirty")) && object_attr_getchar(o, S("dirty")) != 0; }
t_atom_long ask(t_object *o, const char *msg) {
    if (!has_method(o, S(msg))) return 0;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(o, S(msg))));
}
void *as_result(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
t_object *active_jwind() {
    t_object *zam = S("zam")->s_thing;
    return zam ? static_cast<t_object *>(object_attr_getobj(zam, S("activewindow"))) : nullptr;
}

// The jwinds front first: brought to the front they go first, sent back
// last (the toolkit keeps no order for windows sent behind others).
std::vector<t_jwind *> &z_order() {
    static auto *v = new std::vector<t_jwind *>;
    return *v;
}
void z_remove(t_jwind *x) {
    auto &v = z_order();
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}
void z_front(t_jwind *x) {
    z_remove(x);
    z_order().insert(z_order().begin(), x);
}
void z_back(t_jwind *x) {
    z_remove(x);
    z_order().push_back(x);
}
void z_behind(t_jwind *x, t_jwind *other) {
    z_remove(x);
    auto &v = z_order();
    auto at = std::find(v.begin(), v.end(), other);
    v.insert(at == v.end() ? v.end() : at + 1, x);
}

class ZamTopLevelWindow : public juce::DocumentWindow, private juce::AsyncUpdater {
public:
    ZamTopLevelWindow(t_jwind *w, t_object *owner)
        : juce::DocumentWindow("", juce::Colours::white, juce::DocumentWindow::allButtons, false), m_jwind(w),
          m_owner(owner) {
        setWantsKeyboardFocus(false);
        setUsingNativeTitleBar(true);
        setDropShadowEnabled(false);
        setResizable(true, false);
        setResizeLimits(50, 50, 32768, 32768);
        setMenuBar(zamsysmenu::menubarmodel(), 24);
        setBounds(0, 0, 800, 600);
        addToDesktop(getDesktopWindowStyleFlags());
        // The least used slot (the lowest of equals).
        int slot = 0, least = 255;
        for (int i = 0; i < 6; i++)
            if (s_wind_canons[i] < least) {
                least = s_wind_canons[i];
                slot = i;
            }
        const auto area = usable_area();
        const auto frame = frame_size();
        m_placing = true;
        setTopLeftPosition(area.getX() + frame.getLeft() + 25 * slot + 25, area.getY() + frame.getTop() + 25 * slot + 25);
        m_placing = false;
        s_wind_canons[slot]++;
        m_slot = slot;
        updateTitle();
        updateDirty();
        updateBackgroundColor();
    }
    ~ZamTopLevelWindow() override {
        cancelPendingUpdate();
        if (s_lockedactive == this) s_lockedactive = nullptr;
        clearCanon();
        setMenuBar(nullptr);
        clearContentComponent();
    }

    t_jwind *jwind() const { return m_jwind; }
    int slot() const { return m_slot; }
    bool dirtyShown() const { return m_dirty; }
    int recreations() const { return m_recreations; }

    // The style word: the toolkit's bits as this window's state says, with
    // 0x400 when floating and 0x800 when the border is plain.
    int styleWord() const {
        int w = juce::ComponentPeer::windowAppearsOnTaskbar;
        if (!m_plain && !m_fullscreen) w |= juce::ComponentPeer::windowHasTitleBar;
        if (isResizable()) w |= juce::ComponentPeer::windowIsResizable;
        if (m_hasminimize) w |= juce::ComponentPeer::windowHasMinimiseButton;
        if (m_haszoom) w |= juce::ComponentPeer::windowHasMaximiseButton;
        if (m_hasclose) w |= juce::ComponentPeer::windowHasCloseButton;
        if (m_floating) w |= kFloatingBit;
        if (m_plain) w |= kPlainBorderBit;
        return w;
    }

    bool getHasZoomButton() const { return m_haszoom; }
    void setHasZoomButton(bool b) { m_haszoom = b; }
    bool getHasCloseButton() const { return m_hasclose; }
    void setHasCloseButton(bool b) { m_hasclose = b; }
    bool getHasMinimizeButton() const { return m_hasminimize; }
    void setHasMinimizeButton(bool b) { m_hasminimize = b; }
    bool isFloating() const { return m_floating; }
    bool isPlainBorder() const { return m_plain; }
    bool getFullScreenFlag() const { return m_fullscreen; }
    bool hasMenu() const { return true; }
    bool getRecreateDisabled() const { return m_recreateDisabled; }

    void setRecreateDisabled(bool b) {
        m_recreateDisabled = b;
        if (!b && m_recreatePending) {
            m_recreatePending = false;
            recreateDesktopWindow();
        }
    }
    void setFloating(bool b) {
        if (b == m_floating) return;
        m_floating = b;
        recreateDesktopWindow();
    }
    void setPlainBorder(bool b) {
        if (b == m_plain) return;
        m_plain = b;
        recreateDesktopWindow();
    }
    void setMaximize(bool b) { juce::ResizableWindow::setFullScreen(b); }
    void setFullScreen(bool b) {
        m_fullscreen = b;
        if (!m_plain && b) recreateDesktopWindow();
        juce::ResizableWindow::setFullScreen(b);
        // (No menu bar of the platform's to hide: each window holds its own.)
        if (!b && !m_plain) recreateDesktopWindow();
    }
    // Stays above the other windows (the platform's utility group).
    void setTopmost(bool b) {
        if (!getPeer()) return;
        m_topmost = b;
        setAlwaysOnTop(b || m_floating);
    }
    bool canHaveTransparentBackground() const { return m_plain || m_fullscreen; }

    void clearCanon() {
        if (m_slot >= 0 && m_slot < 6) s_wind_canons[m_slot]--;
        m_slot = 127;
    }
    void updateTitle() {
        t_symbol *t = owner_sym(m_owner, "title");
        // The menus do not update while the title is handed over.
        s_settingtitle = true;
        setName(juce::String::fromUTF8(t->s_name));
        s_settingtitle = false;
        setProxyIcon();
    }
    void updateDirty() {
        const bool d = owner_dirty(m_owner);
        if (d != m_dirty) m_dirty = d;
    }
    // A file's icon in the title bar: the platform has none.
    void setProxyIcon() {}

    juce::Colour getOwnerBackgroundColor() const {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        juce::Colour c = juce::Colours::white;
        if (has_attr(m_owner, S("bgcolor")) && object_attr_getvalueof(m_owner, S("bgcolor"), &ac, &av) == 0 && ac >= 3) {
            const auto f = [&](int i, double d) {
                const double v = i < ac ? atom_getfloat(av + i) : d;
                return static_cast<float>(std::isfinite(v) ? std::min(1.0, std::max(0.0, v)) : d);
            };
            c = juce::Colour::fromFloatRGBA(f(0, 0), f(1, 0), f(2, 0), f(3, 1));
        }
        if (av) sysmem_freeptr(av);
        return c;
    }
    juce::Colour paintColour() const {
        const auto c = getOwnerBackgroundColor();
        return canHaveTransparentBackground() ? c : c.withAlpha(1.0f);
    }
    void updateBackgroundColor() {
        const auto c = paintColour();
        if (isFullScreen() && m_fullscreen && c.isOpaque() != isOpaque()) {
            juce::ResizableWindow::setFullScreen(false);
            setBackgroundColour(c);
            juce::ResizableWindow::setFullScreen(true);
        } else {
            setBackgroundColour(c);
        }
    }

    void makeVisible() {
        if (!m_owner) return;
        const auto b = getBounds();
        juce::Component *content = nullptr;
        if (has_method(m_owner, S("getcomponent"))) object_method(m_owner, S("getcomponent"), &content);
        if (content) setContentNonOwned(content, false);
        setBounds(b);
        setVisible(true);
        toFront(true);
        s_activelock = preferences_getlong("allwindowsactive") != 0;
        setBroughtToFrontOnMouseClick(!s_activelock);
    }
    void makeInvisible() {
        setVisible(false);
        if (active_jwind() == &m_jwind->ob) object_attr_setobj(S("zam")->s_thing, S("activewindow"), nullptr);
        clearContentComponent();
        clearCanon();
    }
    // Moves the window so that its title strip lies on a display.
    void moveIfOffDisplay() {
        const auto frame = frame_size();
        const int top = frame.getTop() || m_plain ? frame.getTop() : 20;
        const auto b = getBounds();
        juce::Rectangle<int> strip(b.getX() - frame.getLeft(), b.getY() - top, b.getWidth() + frame.getLeftAndRight(), top);
        juce::RectangleList<int> all;
        const auto &displays = juce::Desktop::getInstance().getDisplays().displays;
        for (const auto &d : displays) all.add(d.userArea);
        if (displays.isEmpty() || all.containsRectangle(strip)) return;
        juce::Rectangle<int> best = displays.getReference(0).userArea;
        double bestd = 1e300;
        for (const auto &d : displays) {
            const double dist = d.userArea.getTopLeft().getDistanceFrom(strip.getTopLeft());
            if (dist < bestd) {
                bestd = dist;
                best = d.userArea;
            }
        }
        int dx = 0, dy = 0;
        if (strip.getRight() > best.getRight()) dx = best.getRight() - strip.getRight();
        if (strip.getX() < best.getX()) dx = best.getX() - strip.getX();
        if (strip.getBottom() > best.getBottom()) dy = best.getBottom() - (strip.getBottom() + b.getHeight() / 2);
        if (strip.getY() < best.getY()) dy = best.getY() - strip.getY();
        setTopLeftPosition(b.getX() + dx, b.getY() + dy);
    }

    int getDesktopWindowStyleFlags() const override {
        int f = juce::DocumentWindow::getDesktopWindowStyleFlags();
        if (m_plain || m_fullscreen)
            f &= ~(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasMinimiseButton |
                   juce::ComponentPeer::windowHasMaximiseButton | juce::ComponentPeer::windowHasCloseButton);
        return f;
    }

    // (The toolkit's own step of the same name is not virtual: its callers
    // get that one, which only re-adds the window with the flags below.)
    void recreateDesktopWindow() {
        if (!isOnDesktop()) return;
        if (m_recreateDisabled) {
            m_recreatePending = true;
            return;
        }
        m_recreations++;
        const auto b = getBounds();
        const bool vis = isVisible();
        if (m_owner && has_method(m_owner, S("recreate_invis"))) object_method(m_owner, S("recreate_invis"));
        m_placing = true;
        setVisible(false);
        bool refull = false;
        if (isFullScreen() && m_fullscreen) {
            juce::ResizableWindow::setFullScreen(false);
            refull = true;
        }
        removeFromDesktop();
        updateBackgroundColor();
        // Off the desktop, these only store (the toolkit's own recreation
        // finds nothing to do).
        if (m_plain || m_fullscreen) {
            setUsingNativeTitleBar(false);
            setTitleBarHeight(0);
            setTitleBarButtonsRequired(0, false);
        } else {
            setUsingNativeTitleBar(true);
            setTitleBarButtonsRequired((m_hasclose ? closeButton : 0) | (m_haszoom ? maximiseButton : 0) |
                                           (m_hasminimize ? minimiseButton : 0),
                                       false);
        }
        setAlwaysOnTop(m_floating || m_topmost);
        addToDesktop(getDesktopWindowStyleFlags());
        if (refull) juce::ResizableWindow::setFullScreen(true);
        setVisible(vis);
        if (vis) juce::DocumentWindow::recreateDesktopWindow();
        if (!m_plain && !m_fullscreen && !m_floating) setProxyIcon();
        if (m_owner && has_method(m_owner, S("recreate_vis"))) object_method(m_owner, S("recreate_vis"));
        // The platform window lays itself out again.
        setBounds(b.getX() + 1, b.getY() + 1, b.getWidth() + 1, b.getHeight() + 1);
        setBounds(b);
        m_placing = false;
    }

    // Keys that no component inside took: a key with the Command key runs
    // the menu item whose shortcut it is.
    bool keyPressed(const juce::KeyPress &key) override {
        const juce::ModifierKeys m = key.getModifiers();
        if (!m.isCommandDown()) return juce::DocumentWindow::keyPressed(key);
        const int code = key.getKeyCode();
        const bool del = code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey;
        int k = del ? 8 : code;
        if (!del && (k < 0x20 || k > 0x7e)) return juce::DocumentWindow::keyPressed(key);
        // The toolkit reports no Super key (the Control modifier of a
        // shortcut here): it is read from the keyboard itself.
        const short mods =
            static_cast<short>((m.isShiftDown() ? 1 : 0) | (m.isAltDown() ? 2 : 0) | (CtrlKeyDown() ? 4 : 0));
        if (zamsysmenu::runshortcut(k, mods)) return true;
        return juce::DocumentWindow::keyPressed(key);
    }
    void paint(juce::Graphics &g) override {
        const auto c = paintColour();
        g.fillAll(c);
        if (canHaveTransparentBackground() && c.isOpaque() != isOpaque()) triggerAsyncUpdate();
    }
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}
    void resized() override { juce::DocumentWindow::resized(); }
    void moved() override {
        juce::DocumentWindow::moved();
        if (!m_placing) clearCanon();
    }
    void broughtToFront() override {
        juce::DocumentWindow::broughtToFront();
        z_front(m_jwind);
    }
    void activeWindowStatusChanged() override {
        juce::DocumentWindow::activeWindowStatusChanged();
        // While the active window is locked, no other window takes its place.
        if (s_lockactivewindow && s_lockedactive && s_lockedactive != this) return;
        t_object *zam = S("zam")->s_thing;
        t_atom a;
        if (isActiveWindow()) {
            m_jwind->active = 1;
            if (zam) object_attr_setobj(zam, S("activewindow"), &m_jwind->ob);
            atom_setlong(&a, -1);
        } else {
            m_jwind->active = 0;
            atom_setlong(&a, 0);
        }
        if (has_method(m_owner, S("activate"))) object_method_typed(m_owner, S("activate"), 1, &a, nullptr);
    }
    void closeButtonPressed() override { jwind_close(&m_jwind->ob); }
    void handleAsyncUpdate() override { updateBackgroundColor(); }

    static juce::Rectangle<int> usable_area() {
        if (const auto *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) return d->userArea;
        return {0, 0, 1024, 768};
    }
    juce::BorderSize<int> frame_size() const {
        if (auto *p = getPeer())
            if (auto f = p->getFrameSizeIfPresent()) return *f;
        return {};
    }

    static bool s_settingtitle;

private:
    t_jwind *m_jwind;
    t_object *m_owner;
    int m_slot = 127;
    int m_recreations = 0;
    bool m_dirty = false;
    bool m_floating = false;
    bool m_plain = false;
    bool m_fullscreen = false;
    bool m_haszoom = true, m_hasclose = true, m_hasminimize = true;
    bool m_recreatePending = false;
    bool m_recreateDisabled = false;
    bool m_topmost = false;
    bool m_placing = false;
};
bool ZamTopLevelWindow::s_settingtitle = false;

ZamTopLevelWindow *window_of(t_object *x) {
    return x && s_class && object_classname(x) == S("jwind") ? reinterpret_cast<t_jwind *>(x)->window : nullptr;
}

using zamwindows::desktop_ready;

// The jwinds front first.
std::vector<t_jwind *> in_order() {
    std::vector<t_jwind *> out;
    if (!desktop_ready()) return out;
    for (t_jwind *x : z_order())
        if (x->window) out.push_back(x);
    return out;
}

// The jwinds of the toolkit's top-level windows, by index (null for other
// windows).
std::vector<t_jwind *> by_index() {
    std::vector<t_jwind *> out;
    if (!desktop_ready()) return out;
    auto &d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); i++) {
        auto *w = dynamic_cast<ZamTopLevelWindow *>(d.getComponent(i));
        out.push_back(w ? w->jwind() : nullptr);
    }
    return out;
}

void *native_handle(ZamTopLevelWindow *w) { return w && w->getPeer() ? w->getPeer()->getNativeHandle() : nullptr; }

void jwind_free(t_jwind *x) {
    if (x->repaint) qelem_free(x->repaint);
    x->repaint = nullptr;
    jmenu_cleartargetwind(&x->ob);
    if (x->assoc) object_detach_byptr(x, x->assoc);
    if (active_jwind() == &x->ob) object_attr_setobj(S("zam")->s_thing, S("activewindow"), nullptr);
    z_remove(x);
    delete x->window;
    x->window = nullptr;
}

void *jwind_construct(t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) return nullptr;
    return jwind_new(static_cast<t_object *>(atom_getobj(argv)));
}

void repaint_task(t_jwind *x) {
    if (x->window) x->window->repaint();
}

// ---- Attributes ----

t_zam_err answer_long(t_atom_long *ac, t_atom **av, t_atom_long v) {
    char alloc;
    if (atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    return ZAM_ERR_NONE;
}
t_zam_err answer_doubles(t_atom_long *ac, t_atom **av, const double *v, int n) {
    char alloc;
    if (atom_alloc_array(n, ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    for (int i = 0; i < n; i++) atom_setfloat(*av + i, v[i]);
    *ac = n;
    return ZAM_ERR_NONE;
}
t_zam_err answer_obj(t_atom_long *ac, t_atom **av, t_object *o) {
    if (!o) return ZAM_ERR_GENERIC;
    char alloc;
    if (atom_alloc(ac, av, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_OUT_OF_MEM;
    atom_setobj(*av, o);
    return ZAM_ERR_NONE;
}

// Forwarded to the owner's attribute of the same name.
t_zam_err owner_get(t_jwind *x, t_object *attr, t_atom_long *ac, t_atom **av) {
    if (!x->assoc) return ZAM_ERR_GENERIC;
    auto *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
    return name ? object_attr_getvalueof(x->assoc, name, ac, av) : ZAM_ERR_GENERIC;
}
t_zam_err owner_set(t_jwind *x, t_object *attr, t_atom_long ac, t_atom *av) {
    if (!x->assoc) return ZAM_ERR_GENERIC;
    auto *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
    return name ? object_attr_setvalueof(x->assoc, name, ac, av) : ZAM_ERR_GENERIC;
}

// The window-backed attributes: each name's get and set.
enum WindAttr { kGrow, kTitlebar, kZoom, kMinimize, kClose, kFloating, kFullscreen, kZoomed, kMinimized, kSize, kRect };
struct WindAttrName {
    const char *name;
    WindAttr which;
};
const WindAttrName kWindAttrs[] = {{"hasgrow", kGrow},       {"hastitlebar", kTitlebar}, {"haszoom", kZoom},
                                   {"hasminimize", kMinimize}, {"hasclose", kClose},       {"floating", kFloating},
                                   {"fullscreen", kFullscreen}, {"zoomed", kZoomed},        {"minimized", kMinimized},
                                   {"size", kSize},            {"rect", kRect}};
bool which_attr(t_object *attr, WindAttr *out) {
    auto *name = static_cast<t_symbol *>(object_method(attr, S("getname")));
    for (const auto &a : kWindAttrs)
        if (name == S(a.name)) {
            *out = a.which;
            return true;
        }
    return false;
}

t_zam_err wind_get(t_jwind *x, t_object *attr, t_atom_long *ac, t_atom **av) {
    ZamTopLevelWindow *w = x->window;
    WindAttr which;
    if (!w || !ac || !av || !which_attr(attr, &which)) return ZAM_ERR_GENERIC;
    const int style = w->styleWord();
    const auto b = w->getBounds();
    switch (which) {
    case kGrow: return answer_long(ac, av, (style & juce::ComponentPeer::windowIsResizable) ? 1 : 0);
    case kTitlebar: return answer_long(ac, av, (style & kPlainBorderBit) ? 0 : 1);
    case kZoom: return answer_long(ac, av, w->getHasZoomButton());
    case kMinimize: return answer_long(ac, av, w->getHasMinimizeButton());
    case kClose: return answer_long(ac, av, w->getHasCloseButton());
    case kFloating: return answer_long(ac, av, (style & kFloatingBit) ? 1 : 0);
    case kFullscreen:
    case kZoomed: return answer_long(ac, av, w->isFullScreen());
    case kMinimized: return answer_long(ac, av, w->isMinimised());
    case kSize: {
        const double v[2] = {double(b.getWidth()), double(b.getHeight())};
        return answer_doubles(ac, av, v, 2);
    }
    case kRect: {
        const double v[4] = {double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
        return answer_doubles(ac, av, v, 4);
    }
    }
    return ZAM_ERR_GENERIC;
}

int to_int(t_atom *a) {
    const double v = atom_getfloat(a);
    return std::isfinite(v) ? static_cast<int>(std::max(-1e6, std::min(1e6, static_cast<double>(static_cast<float>(v))))) : 0;
}

t_zam_err wind_set(t_jwind *x, t_object *attr, t_atom_long ac, t_atom *av) {
    ZamTopLevelWindow *w = x->window;
    WindAttr which;
    if (!w || ac < 1 || !av || !which_attr(attr, &which)) return ZAM_ERR_GENERIC;
    const bool on = atom_getlong(av) != 0;
    switch (which) {
    case kGrow: w->setResizable(on, false); break;
    case kTitlebar: {
        t_object *front = active_jwind();
        w->setPlainBorder(!on);
        // Recreated behind the active window, this one does not take the front.
        if (front && front != &x->ob && window_of(front)) object_method(front, S("bringtofront"));
        break;
    }
    case kZoom:
        w->setHasZoomButton(on);
        w->recreateDesktopWindow();
        break;
    case kMinimize:
        w->setHasMinimizeButton(on);
        w->recreateDesktopWindow();
        break;
    case kClose:
        w->setHasCloseButton(on);
        w->recreateDesktopWindow();
        break;
    case kFloating: w->setFloating(on); break;
    case kFullscreen: w->setFullScreen(on); break;
    case kZoomed: w->setMaximize(on); break;
    case kMinimized: w->setMinimised(on); break;
    case kSize:
        if (ac < 2) return ZAM_ERR_GENERIC;
        w->setSize(std::max(0, to_int(av)), std::max(0, to_int(av + 1)));
        break;
    case kRect:
        if (ac < 4) return ZAM_ERR_GENERIC;
        w->setBounds(to_int(av), to_int(av + 1), std::max(0, to_int(av + 2)), std::max(0, to_int(av + 3)));
        break;
    }
    return ZAM_ERR_NONE;
}

t_zam_err next_get(t_jwind *x, t_object *, t_atom_long *ac, t_atom **av) { return answer_obj(ac, av, jwind_getnext(&x->ob)); }
t_zam_err prev_get(t_jwind *x, t_object *, t_atom_long *ac, t_atom **av) { return answer_obj(ac, av, jwind_getprev(&x->ob)); }
t_zam_err reallyhasmenu_get(t_jwind *, t_object *, t_atom_long *ac, t_atom **av) { return answer_long(ac, av, 1); }

void add_attributes(t_class *c) {
    const auto field = [&](const char *name, const char *type, t_atom_long flags, t_atom_long offset) {
        class_addattr(c, attr_offset_new(name, S(type), flags, nullptr, nullptr, offset));
    };
    const auto owner = [&](const char *name, const char *type, t_atom_long flags) {
        class_addattr(c, attribute_new(name, S(type), flags, as_method(owner_get), as_method(owner_set)));
    };
    const auto window = [&](const char *name, const char *type) {
        class_addattr(c, attribute_new(name, S(type), 0, as_method(wind_get), as_method(wind_set)));
    };
    const auto readonly = [&](const char *name, const char *type, t_zam_err (*get)(t_jwind *, t_object *, t_atom_long *, t_atom **)) {
        class_addattr(c, attribute_new(name, S(type), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(get), nullptr));
    };
    field("refcount", "long", 0, offsetof(t_jwind, refcount));
    field("active", "char", 0, offsetof(t_jwind, active));
    owner("hashorizscroll", "char", 0);
    owner("hasvertscroll", "char", 0);
    window("hasgrow", "char");
    window("hastitlebar", "char");
    window("haszoom", "char");
    window("hasminimize", "char");
    window("hasclose", "char");
    window("floating", "char");
    window("fullscreen", "char");
    window("zoomed", "char");
    window("minimized", "char");
    window("size", "float64");
    window("rect", "float64");
    owner("visible", "char", 0);
    owner("title", "symbol", 0);
    field("assoc", "object", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, offsetof(t_jwind, assoc));
    owner("dirty", "char", 0);
    readonly("next", "object", next_get);
    readonly("prev", "object", prev_get);
    owner("listwindow", "char", 0);
    owner("filepath", "symbol", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER);
    field("hasmenu", "char", 0, offsetof(t_jwind, hasmenu));
    readonly("reallyhasmenu", "char", reallyhasmenu_get);
}

// ---- Messages ----

// The optional menu item id of a Window-menu message, reported after the
// action.
void menu_report(long argc, t_atom *argv) {
    if (argc > 0 && argv) interface_menubar_process(atom_getlong(argv));
}

void *m_vis(t_jwind *x) {
    if (x->window) x->window->makeVisible();
    return nullptr;
}
void *m_invis(t_jwind *x) {
    if (x->window) x->window->makeInvisible();
    return nullptr;
}
void *m_close(t_jwind *x, t_symbol *, long, t_atom *) { return as_result(jwind_close(&x->ob)); }
void *m_minimize(t_jwind *x, t_symbol *, long argc, t_atom *argv) {
    if (x->window && x->window->isVisible() && !x->window->isFloating()) x->window->setMinimised(true);
    menu_report(argc, argv);
    return nullptr;
}
void *m_restore(t_jwind *x, t_symbol *, long argc, t_atom *argv) {
    if (x->window) x->window->setMinimised(false);
    menu_report(argc, argv);
    return nullptr;
}
void *m_zoomwindow(t_jwind *x, t_symbol *, long argc, t_atom *argv) {
    // As the zoom button: maximised and back.
    if (x->window) x->window->maximiseButtonPressed();
    menu_report(argc, argv);
    return nullptr;
}
void *m_refresh(t_jwind *x, t_symbol *, long, t_atom *) {
    if (x->window) x->window->sendLookAndFeelChange();
    return nullptr;
}
void *m_selectwindow(t_jwind *, t_symbol *, long, t_atom *) { return nullptr; }
void send_to_back(t_jwind *x) {
    if (!x->window) return;
    t_object *bottom = jwind_getbottomwindow();
    if (ZamTopLevelWindow *b = window_of(bottom); b && b != x->window) x->window->toBehind(b);
    z_back(x);
}
void *m_sendwindowtoback(t_jwind *x, t_symbol *, long argc, t_atom *argv) {
    send_to_back(x);
    menu_report(argc, argv);
    return nullptr;
}
void *m_sendtoback(t_jwind *x) {
    send_to_back(x);
    return nullptr;
}
void *m_sendbehind(t_jwind *x, t_object *other) {
    ZamTopLevelWindow *o = window_of(other);
    if (!x->window || !o || o == x->window) return nullptr;
    x->window->toBehind(o);
    z_behind(x, reinterpret_cast<t_jwind *>(other));
    return nullptr;
}
void *m_bringtofront(t_jwind *x) {
    if (x->window) {
        x->window->toFront(true);
        z_front(x);
    }
    return nullptr;
}
void *m_previouswindow(t_jwind *x, t_symbol *, long, t_atom *) {
    t_object *p = jwind_getprev(&x->ob);
    if (!p) p = jwind_getbottomwindow();
    if (p) m_bringtofront(reinterpret_cast<t_jwind *>(p));
    return nullptr;
}
void *m_nextwindow(t_jwind *x, t_symbol *, long, t_atom *) {
    t_object *n = jwind_getnext(&x->ob);
    if (!n) n = jwind_gettopwindow();
    if (n) {
        send_to_back(x);
        m_bringtofront(reinterpret_cast<t_jwind *>(n));
    }
    return nullptr;
}
void *m_getassoc(t_jwind *x, void **assoc) {
    if (assoc) *assoc = x->assoc;
    return x->assoc;
}
void *m_getwind(t_jwind *x) { return x; }
void *m_getsyswind(t_jwind *x) { return native_handle(x->window); }
void *m_repaint(t_jwind *x) {
    if (x->repaint) qelem_set(x->repaint);
    return nullptr;
}
void *m_screentocanvas(t_jwind *x, t_atom_long sx, t_atom_long sy, double *cx, double *cy) {
    if (!x->window) return nullptr;
    const auto p = x->window->getLocalPoint(nullptr, juce::Point<int>(static_cast<int>(sx), static_cast<int>(sy)));
    if (cx) *cx = p.x;
    if (cy) *cy = p.y;
    return nullptr;
}
void *m_canvastoscreen(t_jwind *x, double cx, double cy, t_atom_long *sx, t_atom_long *sy) {
    if (!x->window) return nullptr;
    const auto clampi = [](double v) { return std::isfinite(v) ? static_cast<int>(std::max(-1e9, std::min(1e9, v))) : 0; };
    const auto p = x->window->localPointToGlobal(juce::Point<int>(clampi(cx), clampi(cy)));
    if (sx) *sx = p.x;
    if (sy) *sy = p.y;
    return nullptr;
}
void *m_moveifoffdisplay(t_jwind *x) {
    if (x->window) x->window->moveIfOffDisplay();
    return nullptr;
}
void *m_focusonvis(t_jwind *) { return as_result(1); }
void *m_paintsbackground(t_jwind *) { return as_result(1); }
void *m_scrollto(t_jwind *x, void *a, void *b) {
    if (has_method(x->assoc, S("scrollto"))) object_method(x->assoc, S("scrollto"), a, b);
    return nullptr;
}
void *m_movetomainscreen(t_jwind *x) {
    if (x->window) {
        const auto area = ZamTopLevelWindow::usable_area();
        x->window->setTopLeftPosition(area.getX() + 100, area.getY() + 100);
    }
    return nullptr;
}
void *m_fullscreen(t_jwind *x, void *, t_atom_long flag) {
    if (x->window) x->window->setFullScreen(flag != 0);
    return nullptr;
}
void *m_topmost(t_jwind *x, void *, t_atom_long flag) {
    if (x->window) x->window->setTopmost(flag != 0);
    return nullptr;
}
void *m_getrect(t_jwind *x, t_rect *r) {
    if (!x->window || !r) return nullptr;
    const auto b = x->window->getBounds();
    *r = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
    return as_result(-1);
}
void *m_setrect(t_jwind *x, t_rect *r) {
    if (!x->window || !r) return nullptr;
    using zamwindows::window_coord;
    x->window->setBounds(window_coord(r->x), window_coord(r->y), std::max(0, window_coord(r->width)),
                         std::max(0, window_coord(r->height)));
    return as_result(-1);
}
void *m_retain(t_jwind *x) {
    x->refcount++;
    return x;
}
void *m_release(t_jwind *x) {
    x->refcount--;
    return x;
}
// Typed, so that the menu commands (which send the item's id) reach them;
// called directly, the arguments are not read.
void *m_save(t_jwind *x, t_symbol *, long, t_atom *) { return as_result(jwind_save(&x->ob)); }
void *m_saveas(t_jwind *x, t_symbol *, long, t_atom *) { return as_result(jwind_saveas(&x->ob)); }
void *m_notify(t_jwind *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (sender != x->assoc || msg != S("attr_modified") || !data || !x->window) return nullptr;
    t_symbol *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name == S("dirty")) x->window->updateDirty();
    if (name == S("title")) x->window->updateTitle();
    return nullptr;
}
void *m_closeall() { return as_result(jwind_closeall()); }
void *m_iterate(t_jwind_iterfn fn, void *arg) { return as_result(jwind_iterate(fn, arg)); }
void *m_withnativehandle(void *handle) { return jwind_withnativehandle(handle); }
void *m_recreations(t_jwind *x) { return as_result(x->window ? x->window->recreations() : 0); }

// ---- The old "window" messages ----

void pending_add(t_jwind *x, t_symbol *flag) {
    if (flag && x->npending < kMaxPendingFlags) x->pendingflags[x->npending++] = flag;
}
void *m_window(t_jwind *x, t_object *patcher, long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) {
        (void)x;
        error("patcher: window: bad arguments");
        return nullptr;
    }
    const std::string sel = std::string("jw_") + atom_getsym(argv)->s_name;
    // A word without a jw_ message does nothing.
    if (method m = object_getmethod(x, S(sel.c_str())); m && m != as_method(method_false))
        object_method(x, S(sel.c_str()), patcher, reinterpret_cast<void *>(static_cast<t_ptr_int>(argc - 1)), argv + 1);
    return nullptr;
}
void *m_jw_flags(t_jwind *x, t_object *, long argc, t_atom *argv) {
    for (long i = 0; i < argc && argv && atom_gettype(argv + i) == A_SYM; i++) pending_add(x, atom_getsym(argv + i));
    return nullptr;
}
void *m_jw_title(t_jwind *x, t_object *, long, t_atom *) { return pending_add(x, S("title")), nullptr; }
void *m_jw_notitle(t_jwind *x, t_object *, long, t_atom *) { return pending_add(x, S("notitle")), nullptr; }
void *m_jw_menu(t_jwind *x, t_object *, long, t_atom *) { return pending_add(x, S("menu")), nullptr; }
void *m_jw_nomenu(t_jwind *x, t_object *, long, t_atom *) { return pending_add(x, S("nomenu")), nullptr; }
void *m_jw_zoom(t_jwind *x, t_object *, long argc, t_atom *argv) {
    pending_add(x, argc > 0 && argv && atom_getlong(argv) != 0 ? S("maximize") : S("restore"));
    return nullptr;
}
void *m_jw_size(t_jwind *x, t_object *, long argc, t_atom *argv) {
    if (argc != 4 || !argv) return nullptr;
    x->pendingrect[0] = argv[0];
    x->pendingrect[1] = argv[1];
    atom_setlong(x->pendingrect + 2, static_cast<t_atom_long>(static_cast<t_uint32>(atom_getlong(argv + 2)) -
                                                             static_cast<t_uint32>(atom_getlong(argv))));
    atom_setlong(x->pendingrect + 3, static_cast<t_atom_long>(static_cast<t_uint32>(atom_getlong(argv + 3)) -
                                                             static_cast<t_uint32>(atom_getlong(argv + 1))));
    x->sizepending = 1;
    return nullptr;
}
// Four limits: minimum width and height 50..32768 (50 when absent),
// maximum width and height at most 32768 and at least the minimum (32768
// when absent).
void limits_of(long argc, t_atom *argv, t_atom_long out[4]) {
    const auto get = [&](long i, t_atom_long d) { return i < argc && argv ? atom_getlong(argv + i) : d; };
    out[0] = std::min<t_atom_long>(32768, std::max<t_atom_long>(50, get(0, 50)));
    out[1] = std::min<t_atom_long>(32768, std::max<t_atom_long>(50, get(1, 50)));
    out[2] = std::max(out[0], std::min<t_atom_long>(32768, get(2, 32768)));
    out[3] = std::max(out[1], std::min<t_atom_long>(32768, get(3, 32768)));
}
void *m_jw_constrain(t_jwind *x, t_object *, long argc, t_atom *argv) {
    if (!x->window) return nullptr;
    t_atom_long l[4];
    limits_of(argc, argv, l);
    x->window->setResizeLimits(static_cast<int>(l[0]), static_cast<int>(l[1]), static_cast<int>(l[2]),
                               static_cast<int>(l[3]));
    std::fill(x->limits, x->limits + 4, 0);
    return nullptr;
}
void *m_jw_constraincontent(t_jwind *x, t_object *patcher, long argc, t_atom *argv) {
    if (!x->window) return nullptr;
    limits_of(argc, argv, x->limits);
    const auto frame = x->window->frame_size();
    t_atom_long extra = frame.getTopAndBottom();
    if (patcher && has_attr(patcher, S("toolbarvisible")) && object_attr_getchar(patcher, S("toolbarvisible")))
        extra += object_attr_getlong(patcher, S("toolbarheight"));
    const t_atom_long wide = frame.getLeftAndRight();
    x->window->setResizeLimits(static_cast<int>(x->limits[0] + wide), static_cast<int>(x->limits[1] + extra),
                               static_cast<int>(x->limits[2] + wide), static_cast<int>(x->limits[3] + extra));
    return nullptr;
}
void set_flag(t_jwind *x, const char *attr, t_atom_long v) { object_attr_setlong(x, S(attr), v); }
void apply_flag(t_jwind *x, t_symbol *f) {
    const std::string s = f->s_name;
    const bool no = s.compare(0, 2, "no") == 0;
    const std::string word = no ? s.substr(2) : s;
    const t_atom_long v = no ? 0 : 1;
    if (word == "grow") {
        set_flag(x, "hasgrow", v);
        set_flag(x, "hashorizscroll", v);
        set_flag(x, "hasvertscroll", v);
    } else if (word == "float") set_flag(x, "floating", v);
    else if (word == "title") set_flag(x, "hastitlebar", v);
    else if (word == "zoom") set_flag(x, "haszoom", v);
    else if (word == "close") set_flag(x, "hasclose", v);
    else if (word == "minimize") set_flag(x, "hasminimize", v);
    else if (word == "menu") x->hasmenu = static_cast<char>(v);
    else if (s == "maximize") x->window->setMaximize(true);
    else if (s == "restore") x->window->setMaximize(false);
}
void *m_jw_exec(t_jwind *x, t_object *) {
    if (x->sizepending) {
        if (x->assoc) object_attr_setvalueof(x->assoc, S("rect"), 4, x->pendingrect);
        x->sizepending = 0;
    }
    if (x->window) {
        // Every style change of the block costs one recreation at most.
        x->window->setRecreateDisabled(true);
        for (t_atom_long i = 0; i < x->npending; i++) apply_flag(x, x->pendingflags[i]);
        x->window->setRecreateDisabled(false);
    }
    x->npending = 0;
    return nullptr;
}
void answer_thispatcher(long argc, t_atom *argv) {
    // The symbol holds the address of the outlet of the "thispatcher"
    // passing the message on.
    auto **holder = reinterpret_cast<void **>(S("g_thispatcher_out")->s_thing);
    if (holder && *holder) outlet_anything(*holder, S("window"), static_cast<short>(argc), argv);
}
void *m_jw_gettitle(t_jwind *x, t_object *) {
    if (!x->window) return nullptr;
    t_atom a;
    atom_setsym(&a, x->window->isPlainBorder() ? S("notitle") : S("title"));
    answer_thispatcher(1, &a);
    return nullptr;
}
void flags_atoms(t_jwind *x, t_atom *a, bool withmenu) {
    const int st = x->window->styleWord();
    int n = 0;
    atom_setsym(a + n++, S("flags"));
    atom_setsym(a + n++, S(st & juce::ComponentPeer::windowIsResizable ? "grow" : "nogrow"));
    atom_setsym(a + n++, S(st & juce::ComponentPeer::windowHasCloseButton ? "close" : "noclose"));
    atom_setsym(a + n++, S(st & juce::ComponentPeer::windowHasMaximiseButton ? "zoom" : "nozoom"));
    atom_setsym(a + n++, S(st & kFloatingBit ? "float" : "nofloat"));
    if (withmenu) atom_setsym(a + n++, S(x->hasmenu ? "menu" : "nomenu"));
    atom_setsym(a + n++, S(st & juce::ComponentPeer::windowHasMinimiseButton ? "minimize" : "nominimize"));
}
void *m_jw_getflags(t_jwind *x, t_object *) {
    if (!x->window) return nullptr;
    t_atom a[6];
    flags_atoms(x, a, false);
    answer_thispatcher(6, a);
    return nullptr;
}
// The owner's rectangle, else the window's bounds (else the patcher's
// default rectangle).
bool view_rect(t_jwind *x, t_object *patcher, double r[4]) {
    if (x->assoc && has_attr(x->assoc, S("rect")) && object_attr_getdouble_array(x->assoc, S("rect"), 4, r) == 4) return true;
    if (x->window) {
        const auto b = x->window->getBounds();
        r[0] = b.getX(), r[1] = b.getY(), r[2] = b.getWidth(), r[3] = b.getHeight();
        return true;
    }
    if (patcher && has_attr(patcher, S("defrect")) && object_attr_getdouble_array(patcher, S("defrect"), 4, r) == 4)
        return true;
    return false;
}
void size_atoms(const double r[4], t_atom *a) {
    const auto t = [](double v) { return std::isfinite(v) ? static_cast<t_atom_long>(std::max(-2e9, std::min(2e9, v))) : 0; };
    atom_setsym(a, S("size"));
    atom_setlong(a + 1, t(r[0]));
    atom_setlong(a + 2, t(r[1]));
    atom_setlong(a + 3, t(r[0]) + t(r[2]));
    atom_setlong(a + 4, t(r[1]) + t(r[3]));
}
void *m_jw_getsize(t_jwind *x, t_object *patcher) {
    double r[4];
    if (!view_rect(x, patcher, r)) return nullptr;
    t_atom a[5];
    size_atoms(r, a);
    answer_thispatcher(5, a);
    return nullptr;
}
void append_line(void *b, t_symbol *receiver, long n, const t_atom *rest) {
    std::vector<t_atom> line(static_cast<size_t>(n) + 2);
    atom_setsym(&line[0], receiver);
    atom_setsym(&line[1], S("window"));
    for (long i = 0; i < n; i++) line[static_cast<size_t>(i) + 2] = rest[i];
    binbuf_insert(b, nullptr, static_cast<short>(line.size()), line.data());
}
void *m_savewindow(t_jwind *x, void *b, t_symbol *receiver) {
    if (!x->window || !b || !receiver) return nullptr;
    t_atom a[7];
    flags_atoms(x, a, true);
    append_line(b, receiver, 7, a);
    const bool content = x->limits[0] || x->limits[1] || x->limits[2] || x->limits[3];
    if (content) {
        atom_setsym(a, S("constraincontent"));
        for (int i = 0; i < 4; i++) atom_setlong(a + 1 + i, x->limits[i]);
        append_line(b, receiver, 5, a);
    } else if (auto *c = x->window->getConstrainer()) {
        atom_setsym(a, S("constrain"));
        atom_setlong(a + 1, c->getMinimumWidth());
        atom_setlong(a + 2, c->getMinimumHeight());
        atom_setlong(a + 3, c->getMaximumWidth());
        atom_setlong(a + 4, c->getMaximumHeight());
        append_line(b, receiver, 5, a);
    }
    double r[4];
    if (view_rect(x, nullptr, r)) {
        size_atoms(r, a);
        append_line(b, receiver, 5, a);
    }
    atom_setsym(a, S(x->window->isPlainBorder() ? "notitle" : "title"));
    append_line(b, receiver, 1, a);
    atom_setsym(a, S("exec"));
    append_line(b, receiver, 1, a);
    return nullptr;
}

// The prompt's name: the owner's "filename", else "name", else "title".
std::string prompt_name(t_object *o) {
    for (const char *a : {"filename", "name", "title"}) {
        t_symbol *s = owner_sym(o, a);
        if (*s->s_name) return s->s_name;
    }
    return "";
}

t_object *owner_patcher(t_object *owner) {
    return owner && has_attr(owner, S("patcher")) ? static_cast<t_object *>(object_attr_getobj(owner, S("patcher"))) : nullptr;
}

// Closes the dirty windows of patchers inside this window's patcher
// (subpatchers first asked whether to save): -1 when one is cancelled.
t_atom_long close_dependants(t_jwind *x) {
    t_object *mine = owner_patcher(x->assoc);
    if (!mine) return 0;
    std::vector<t_jwind *> all = by_index();
    for (size_t i = all.size(); i-- > 0;) {
        t_jwind *o = all[i];
        if (!o || o == x || !o->assoc || !owner_dirty(o->assoc)) continue;
        int depth = 0;
        for (t_object *p = owner_patcher(o->assoc); p && depth < 4096;
             p = jpatcher_get_parentpatcher(p), depth++) {
            if (p != mine) continue;
            if (jwind_close(&o->ob) == -1) return -1;
            // Closing may have freed other windows: look again.
            all = by_index();
            i = std::min(i, all.size());
            break;
        }
    }
    return 0;
}

} // namespace

extern "C" {

void jwind_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("jwind", as_method(jwind_construct), as_method(jwind_free), sizeof(t_jwind), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jwind, obex));
    add_attributes(c);
    // Text messages (reachable by name).
    class_addmethod(c, as_method(m_close), "close", A_GIMME, 0);
    class_addmethod(c, as_method(m_minimize), "minimize", A_GIMME, 0);
    class_addmethod(c, as_method(m_restore), "restore", A_GIMME, 0);
    class_addmethod(c, as_method(m_zoomwindow), "zoomwindow", A_GIMME, 0);
    class_addmethod(c, as_method(m_refresh), "refresh", A_GIMME, 0);
    class_addmethod(c, as_method(m_selectwindow), "selectwindow", A_GIMME, 0);
    class_addmethod(c, as_method(m_sendwindowtoback), "sendwindowtoback", A_GIMME, 0);
    class_addmethod(c, as_method(m_previouswindow), "previouswindow", A_GIMME, 0);
    class_addmethod(c, as_method(m_nextwindow), "nextwindow", A_GIMME, 0);
    // Typed messages of the calling code.
    class_addmethod(c, as_method(m_vis), "vis", 0);
    class_addmethod(c, as_method(m_invis), "invis", 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(m_setrect), "setrect", A_CANT, 0);
    for (const char *n : {"imbed", "retain"}) class_addmethod(c, as_method(m_retain), n, A_CANT, 0);
    for (const char *n : {"unimbed", "release"}) class_addmethod(c, as_method(m_release), n, A_CANT, 0);
    class_addmethod(c, as_method(m_save), "save", A_GIMME, 0);
    class_addmethod(c, as_method(m_saveas), "saveas", A_GIMME, 0);
    class_addmethod(c, as_method(m_fullscreen), "fullscreen", A_CANT, 0);
    class_addmethod(c, as_method(m_topmost), "topmost", A_CANT, 0);
    class_addmethod(c, as_method(m_getassoc), "getassoc", A_CANT, 0);
    class_addmethod(c, as_method(m_getwind), "getwind", A_CANT, 0);
    class_addmethod(c, as_method(m_getsyswind), "getsyswind", A_CANT, 0);
    class_addmethod(c, as_method(m_repaint), "repaint", A_CANT, 0);
    class_addmethod(c, as_method(m_screentocanvas), "screentocanvas", A_CANT, 0);
    class_addmethod(c, as_method(m_canvastoscreen), "canvastoscreen", A_CANT, 0);
    class_addmethod(c, as_method(m_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
    class_addmethod(c, as_method(m_focusonvis), "focusonvis", A_CANT, 0);
    class_addmethod(c, as_method(m_paintsbackground), "paintsbackground", A_CANT, 0);
    class_addmethod(c, as_method(m_scrollto), "scrollto", A_CANT, 0);
    class_addmethod(c, as_method(m_movetomainscreen), "movetomainscreen", A_CANT, 0);
    class_addmethod(c, as_method(m_bringtofront), "bringtofront", A_CANT, 0);
    class_addmethod(c, as_method(m_sendtoback), "sendtoback", A_CANT, 0);
    class_addmethod(c, as_method(m_sendbehind), "sendbehind", A_CANT, 0);
    class_addmethod(c, as_method(m_recreations), "getrecreatecount", A_CANT, 0);
    // The old window messages.
    class_addmethod(c, as_method(m_window), "window", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_flags), "jw_flags", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_title), "jw_title", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_notitle), "jw_notitle", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_menu), "jw_menu", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_nomenu), "jw_nomenu", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_zoom), "jw_zoom", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_size), "jw_size", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_constrain), "jw_constrain", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_constraincontent), "jw_constraincontent", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_exec), "jw_exec", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_gettitle), "jw_gettitle", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_getsize), "jw_getsize", A_CANT, 0);
    class_addmethod(c, as_method(m_jw_getflags), "jw_getflags", A_CANT, 0);
    class_addmethod(c, as_method(m_savewindow), "savewindow", A_CANT, 0);
    // Class-level messages, called without an instance.
    class_addmethod(c, as_method(m_closeall), "closeall", A_CANT, 0);
    class_addmethod(c, as_method(m_iterate), "iterate", A_CANT, 0);
    class_addmethod(c, as_method(m_withnativehandle), "withnativehandle", A_CANT, 0);
    class_register(S("nobox"), c);
    s_class = c;
}

t_object *jwind_new(t_object *owner) {
    if (!owner) return nullptr;
    jwind_initclass();
    if (!s_class) return nullptr;
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (!desktop_ready() || !mm->isThisTheMessageThread()) {
        error("jwind: no window can be made here (windows need a display and the main thread of the application)");
        return nullptr;
    }
    auto *x = static_cast<t_jwind *>(object_alloc(s_class));
    if (!x) return nullptr;
    if (auto *r = static_cast<t_jwind *>(object_register(S("nobox"), symbol_unique(), x))) x = r;
    x->assoc = owner;
    x->refcount = 0;
    x->npending = 0;
    x->sizepending = 0;
    x->hasmenu = 1;
    x->active = 0;
    std::fill(x->limits, x->limits + 4, 0);
    x->repaint = qelem_new(x, as_method(repaint_task));
    object_attach_byptr_register(x, owner, S("nobox"));
    z_front(x);
    x->window = new ZamTopLevelWindow(x, owner);
    // The owner's rectangle: at 0, 0 only its size (the cascade stays).
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (has_attr(owner, S("windowrect")) && object_attr_getvalueof(owner, S("windowrect"), &ac, &av) == 0 && ac >= 4) {
        double r[4];
        for (int i = 0; i < 4; i++) r[i] = atom_getfloat(av + i);
        const auto clamp = [](double v) { return std::isfinite(v) ? static_cast<int>(std::max(-1e6, std::min(1e6, v))) : 0; };
        const int w = std::max(50, clamp(r[2])), h = std::max(50, clamp(r[3]));
        if (r[0] == 0 && r[1] == 0)
            x->window->setSize(w, h);
        else
            x->window->setBounds(clamp(r[0]), clamp(r[1]), w, h);
    }
    if (av) sysmem_freeptr(av);
    return &x->ob;
}

t_atom_long jwind_close(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    if (!w) return -1;
    auto *x = reinterpret_cast<t_jwind *>(jw);
    t_object *owner = x->assoc;
    struct ClearNoCancel {
        ~ClearNoCancel() { g_zam_advise_nocancel = 0; }
    } clear;
    // Blocked by another modal component: the close is refused (a modal
    // text editor silently, any other is told that input was attempted).
    if (auto *m = juce::ModalComponentManager::getInstance(); m->getNumModalComponents() > 0 && w->isCurrentlyBlockedByAnotherModalComponent()) {
        juce::Component *front = m->getModalComponent(0);
        if (front && !dynamic_cast<ModalEditorWindow *>(front)) front->inputAttemptWhenModal();
        return -1;
    }
    if (ask(owner, "refcountoverride") == 0 && x->refcount != 0) {
        if (has_method(owner, S("hidewindow"))) object_method(owner, S("hidewindow"));
        else w->makeInvisible();
        return 0;
    }
    if (ask(owner, "forbidclose")) return -1;
    bool dependants = true;
    if (owner_dirty(owner)) {
        w->toFront(true);
        // The name is text, never a format.
        const std::string prompt = "Save changes to \"" + prompt_name(owner) + "\" before closing?";
        bool asked = false;
        if (has_method(owner, S("okclose"))) {
            short answer = 0;
            object_method(owner, S("okclose"), prompt.c_str(), &answer);
            if (answer == 4) return -1;
            if (answer == 2) object_attr_setchar(owner, S("dirty"), 0);
            asked = answer == 2 || answer == 3;
            dependants = !asked;
        }
        if (!asked) {
            const short a = wind_advise(owner, "%s", prompt.c_str());
            if (a == 3) return -1;
            if (a == 2) object_attr_setchar(owner, S("dirty"), 0);
            if (a == 1 && jwind_save(jw) != 0) return -1;
        }
    }
    if (dependants && close_dependants(x) == -1) return -1;
    object_method(owner, S("close"));
    return 0;
}

t_atom_long jwind_save(t_object *jw) {
    auto *x = window_of(jw) ? reinterpret_cast<t_jwind *>(jw) : nullptr;
    if (!x) return -1;
    t_object *owner = x->assoc;
    if (has_method(owner, S("rawsave"))) {
        t_atom_long done = 0;
        void *r = object_method(owner, S("rawsave"), &done);
        if (done) return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r));
    }
    t_symbol *fp = owner_sym(owner, "filepath");
    t_atom_long flag = 0;
    if (!*fp->s_name) {
        fp = owner_sym(owner, "savefilepath");
        flag = 1;
    }
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    if (!*fp->s_name || path_frompathname(fp->s_name, &path, name) != 0 || !*name) return jwind_saveas(jw);
    void *r = object_method(owner, S("saveto"), S(name), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                            reinterpret_cast<void *>(static_cast<t_ptr_int>(flag)));
    // An owner without "saveto" answers nothing: save as then.
    if (!r && has_method(owner, S("saveto"))) return 0;
    return jwind_saveas(jw);
}

t_atom_long jwind_saveas(t_object *jw) {
    auto *x = window_of(jw) ? reinterpret_cast<t_jwind *>(jw) : nullptr;
    if (!x) return -1;
    t_object *owner = x->assoc;
    dialog_setkey(ZAM_FOURCC('m', 's', 'a', 'v'));
    t_atom_long deftype = 0, count = 0;
    t_fourcc *types = nullptr;
    char defext[64] = "";
    if (has_method(owner, S("getdeftype"))) object_method(owner, S("getdeftype"), &deftype);
    if (has_method(owner, S("gettypelist"))) object_method(owner, S("gettypelist"), &count, &types);
    if (has_method(owner, S("getdefext"))) object_method(owner, S("getdefext"), defext);
    defext[sizeof defext - 1] = 0;
    if (!types) count = 0;
    count = std::max<t_atom_long>(0, std::min<t_atom_long>(count, 4096));
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_symbol *fp = owner_sym(owner, "filepath");
    char fname[PATH_CHAR_MAX] = "";
    short fpath = 0;
    if (*fp->s_name && path_frompathname(fp->s_name, &fpath, fname) == 0) {
        saveasdialog_pathset(fpath, 1);
        path = fpath;
    }
    std::string offered;
    if (*fname) {
        offered = fname;
    } else {
        std::string n = owner_sym(owner, "filename")->s_name;
        if (n.empty()) n = owner_sym(owner, "name")->s_name;
        if (n.empty()) {
            n = std::string("Untitled") + defext;
        } else {
            const auto formats = dialogs_formats(types, static_cast<short>(count), true);
            if (dialogs_formatofname(formats, n) < 0) n += defext;
        }
        offered = n;
        path = 0;
    }
    // The dialog takes at most 255 bytes of a name.
    offered.copy(name, std::min<size_t>(offered.size(), 255));
    t_fourcc type = static_cast<t_fourcc>(deftype);
    const short cancelled = saveasdialog_extended(name, &path, &type, types, static_cast<short>(count));
    t_atom_long result = -1;
    if (cancelled == 0) {
        void *r = has_method(owner, S("saveto"))
                      ? object_method(owner, S("saveto"), S(name), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                                      reinterpret_cast<void *>(static_cast<t_ptr_int>(0)))
                      : as_result(-1);
        result = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r));
        if (result == 0) recent_add(name, path, type, 0);
    }
    if (types) sysmem_freeptr(types);
    return result;
}

t_atom_long jwind_closeall(void) {
    // A closed window may stay on the desktop for a while (a patcher frees
    // itself later): one closed in the first pass is not asked about and
    // closed again in the second.
    std::vector<t_jwind *> closed;
    for (int pass = 0; pass < 2; pass++) {
        std::vector<t_jwind *> all = by_index();
        for (size_t i = all.size(); i-- > 0;) {
            t_jwind *x = all[i];
            if (!x || (pass == 0 && !jwind_canclose(&x->ob))) continue;
            if (std::find(closed.begin(), closed.end(), x) != closed.end()) continue;
            if (jwind_close(&x->ob) != 0) return -1;
            closed.push_back(x);
            // A close may free other windows too.
            all = by_index();
            i = std::min(i, all.size());
        }
    }
    return 0;
}

t_atom_long jwind_canclose(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    return w && (w->styleWord() & juce::ComponentPeer::windowHasCloseButton) ? 1 : 0;
}

t_atom_long jwind_iterate(t_jwind_iterfn fn, void *arg) {
    if (!fn) return 0;
    std::vector<t_jwind *> all = by_index();
    for (size_t i = all.size(); i-- > 0;) {
        t_jwind *x = all[i];
        if (!x || !x->assoc) continue;
        if (t_atom_long r = fn(x->assoc, arg, &x->ob)) return r;
        all = by_index();
        i = std::min(i, all.size());
    }
    return 0;
}

t_object *jwind_withnativehandle(void *handle) {
    for (t_jwind *x : by_index()) {
        if (!x || !x->window) continue;
        void *h = nullptr;
        if (has_method(x->assoc, S("getnativewind"))) object_method(x->assoc, S("getnativewind"), &h);
        else h = native_handle(x->window);
        if (h == handle) return &x->ob;
    }
    return nullptr;
}

t_object *jwind_fromsyswind(void *handle) {
    if (!handle) return nullptr;
    std::vector<t_jwind *> all = by_index();
    for (size_t i = all.size(); i-- > 0;)
        if (all[i] && native_handle(all[i]->window) == handle) return &all[i]->ob;
    return nullptr;
}

t_object *jwind_gettopwindow(void) {
    auto all = in_order();
    return all.empty() ? nullptr : &all.front()->ob;
}
t_object *jwind_getbottomwindow(void) {
    auto all = in_order();
    return all.empty() ? nullptr : &all.back()->ob;
}
t_object *jwind_getnext(t_object *jw) {
    auto all = in_order();
    for (size_t i = 0; i + 1 < all.size(); i++)
        if (&all[i]->ob == jw) return &all[i + 1]->ob;
    return nullptr;
}
t_object *jwind_getprev(t_object *jw) {
    auto all = in_order();
    for (size_t i = 1; i < all.size(); i++)
        if (&all[i]->ob == jw) return &all[i - 1]->ob;
    return nullptr;
}

t_object *jwind_getactive(void) {
    for (t_jwind *x : in_order())
        if (x->window && x->window->isActiveWindow()) return &x->ob;
    return nullptr;
}
t_atom_long jwind_getcount(void) { return desktop_ready() ? juce::Desktop::getInstance().getNumComponents() : 0; }
t_object *jwind_getat(t_atom_long index) {
    if (!desktop_ready()) return nullptr;
    auto &d = juce::Desktop::getInstance();
    if (index < 0 || index >= d.getNumComponents()) return nullptr;
    auto *w = dynamic_cast<ZamTopLevelWindow *>(d.getComponent(static_cast<int>(index)));
    return w ? &w->jwind()->ob : nullptr;
}

t_symbol *jwind_nextuntitled(void) {
    s_untitled++;
    return gensym(("Untitled" + std::to_string(s_untitled)).c_str());
}

t_atom_long jwind_cascadeslot(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    return w ? w->slot() : 127;
}

t_atom_long jwind_getstyle(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    return w ? w->styleWord() : 0;
}

void jwind_close_temporaries(void) {
    if (!desktop_ready()) return;
    juce::PopupMenu::dismissAllActiveMenus();
    auto &d = juce::Desktop::getInstance();
    for (int i = d.getNumComponents(); --i >= 0;) {
        juce::Component *c = d.getComponent(i);
        auto *peer = c ? c->getPeer() : nullptr;
        if (!peer || !(peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) || !c->isVisible()) continue;
        if (auto *t = dynamic_cast<juce::TooltipWindow *>(c)) t->hideTip();
        else if (auto *box = dynamic_cast<juce::CallOutBox *>(c)) box->dismiss();
        else c->setVisible(false);
    }
}

void jwind_setactivelock(t_atom_long flag) {
    s_activelock = flag != 0;
    for (t_jwind *x : in_order()) {
        x->window->setBroughtToFrontOnMouseClick(!s_activelock);
        if (has_method(x->assoc, S("invalidatetoolbar"))) object_method(x->assoc, S("invalidatetoolbar"));
    }
}

void jwind_setlockactivewindow(t_atom_long flag) {
    s_lockactivewindow = flag != 0;
    s_lockedactive = nullptr;
    if (s_lockactivewindow)
        if (t_object *a = jwind_getactive()) s_lockedactive = window_of(a);
}
t_atom_long jwind_getlockactivewindow(void) { return s_lockactivewindow ? 1 : 0; }

} // extern "C"
