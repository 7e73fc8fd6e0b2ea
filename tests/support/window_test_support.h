// Tests of real windows on a display (run under xvfb-run): the toolkit's
// message loop run until something has happened, the desktop's top-level
// windows, synthetic input delivered to a window's peer (the way the
// display's events arrive), and snapshots written as PNG artefacts into
// ZAM_TEST_PNG_DIR when it is set.  Main thread.
#pragma once

#include <chrono>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/menus/sysmenu_internal.h"
#include <string>
#include <thread>
#include <vector>

namespace wintest {

inline bool have_display() {
    const char *d = std::getenv("DISPLAY");
    return d && *d;
}

// Runs the message loop until pred() holds or about ten seconds of quiet
// have passed (a bound for a broken test, not a measure): pred()'s value.
inline bool pump_until(const std::function<bool()> &pred, int max_ms = 10000) {
    auto *mm = juce::MessageManager::getInstance();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        mm->runDispatchLoopUntil(5);
    }
    return true;
}

// Lets queued messages, repaints and the display's replies run.
inline void settle(int rounds = 10) {
    auto *mm = juce::MessageManager::getInstance();
    for (int i = 0; i < rounds; i++) mm->runDispatchLoopUntil(5);
}

// The desktop's top-level components, front first.
inline std::vector<juce::Component *> desktop_windows() {
    std::vector<juce::Component *> out;
    auto &d = juce::Desktop::getInstance();
    for (int i = d.getNumComponents(); --i >= 0;)
        if (juce::Component *c = d.getComponent(i)) out.push_back(c);
    return out;
}

// The toolkit's pop-up menu windows on the desktop (none while no menu is
// open).
inline std::vector<juce::Component *> menu_windows() {
    std::vector<juce::Component *> out;
    for (juce::Component *c : desktop_windows())
        if (c->isShowing() && c->getAccessibilityHandler() &&
            c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
            out.push_back(c);
    return out;
}

// Whether any pop-up menu window is on the desktop, shown or closed and
// not yet deleted.
inline bool menu_on_desktop() {
    for (juce::Component *c : desktop_windows())
        if (c->getAccessibilityHandler() && c->getAccessibilityHandler()->getRole() == juce::AccessibilityRole::popupMenu)
            return true;
    return false;
}

// The item components of a pop-up menu window, in order, with their texts.
struct MenuItemView {
    juce::Component *comp;
    std::string text;
    bool ticked;
    bool enabled; // a disabled item is left out of the accessible items
};
inline std::vector<MenuItemView> menu_items(juce::Component *menuwindow) {
    std::vector<MenuItemView> out;
    std::function<void(juce::Component *)> walk = [&](juce::Component *c) {
        for (juce::Component *k : c->getChildren()) {
            auto *h = k->getAccessibilityHandler();
            const bool item = h && (h->getRole() == juce::AccessibilityRole::menuItem ||
                                    (h->getRole() == juce::AccessibilityRole::ignored && h->getTitle().isNotEmpty()));
            if (item)
                out.push_back({k, h->getTitle().toStdString(), h->getCurrentState().isChecked(),
                               h->getRole() == juce::AccessibilityRole::menuItem});
            else
                walk(k);
        }
    };
    walk(menuwindow);
    return out;
}

// Mouse input at a point of a component, delivered through the peer of its
// window as the display's events are.
inline void mouse(juce::Component &c, juce::Point<int> local, bool down) {
    juce::ComponentPeer *peer = c.getPeer();
    if (!peer) return;
    juce::Component &top = peer->getComponent();
    const auto pos = top.getLocalPoint(&c, local).toFloat();
    const auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}
inline void move(juce::Component &c, juce::Point<int> local) { mouse(c, local, false); }
inline void click(juce::Component &c, juce::Point<int> local) {
    move(c, local);
    settle(2);
    mouse(c, local, true);
    settle(2);
    mouse(c, local, false);
}
inline void click_centre(juce::Component &c) { click(c, c.getLocalBounds().getCentre()); }

// A key press delivered to the window of a component.
inline void key(juce::Component &c, const juce::KeyPress &k) {
    if (juce::ComponentPeer *peer = c.getPeer()) peer->handleKeyPress(k);
}

// Keeps an image as <name>.png in ZAM_TEST_PNG_DIR when that is set (the
// run's artefacts); answers the image.
inline juce::Image keep_png(juce::Image img, const std::string &name) {
    if (const char *dir = std::getenv("ZAM_TEST_PNG_DIR")) {
        juce::File f = juce::File(dir).getChildFile(juce::String(name) + ".png");
        f.deleteFile();
        juce::FileOutputStream out(f);
        if (out.openedOk()) juce::PNGImageFormat().writeImageToStream(img, out);
    }
    return img;
}

// A snapshot of a component as it paints, kept as <name>.png.
inline juce::Image snapshot(juce::Component &c, const std::string &name) {
    return keep_png(c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f), name);
}

// A snapshot of a component as the screen shows it: the area it covers in
// its window, with whatever the window paints behind it (a locked patcher
// leaves its background to the window), in the component's coordinates.
inline juce::Image snapshot_as_shown(juce::Component &c, const std::string &name) {
    juce::Component *top = c.getTopLevelComponent();
    return keep_png(top->createComponentSnapshot(top->getLocalArea(&c, c.getLocalBounds()), true, 1.0f), name);
}

// How far apart two colours are (the largest channel difference).
inline int colour_distance(juce::Colour a, juce::Colour b) {
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// The number of pixels in an area of an image that differ from a colour by
// more than a tolerance.
inline int pixels_unlike(const juce::Image &img, juce::Rectangle<int> area, juce::Colour c, int tolerance = 24) {
    int n = 0;
    area = area.getIntersection(img.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y++)
        for (int x = area.getX(); x < area.getRight(); x++)
            if (colour_distance(img.getPixelAt(x, y), c) > tolerance) n++;
    return n;
}

// Input made by the display itself through its XTEST extension (the way
// xdotool does): the pointer moved and clicked at a screen point, keys
// pressed with Ctrl held or not.  Its own connection to the display.
class XTest {
public:
    XTest() {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) {
            const char *why = dlerror();
            std::fprintf(stderr, "XTest: can't load the X libraries: %s\n", why ? why : "?");
            return;
        }
        open = reinterpret_cast<void *(*)(const char *)>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XCloseDisplay"));
        flush = reinterpret_cast<int (*)(void *)>(dlsym(x11, "XFlush"));
        keycode = reinterpret_cast<unsigned char (*)(void *, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<int (*)(void *, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
        keyev = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
        setfocus = reinterpret_cast<int (*)(void *, unsigned long, int, unsigned long)>(dlsym(x11, "XSetInputFocus"));
        getfocus = reinterpret_cast<int (*)(void *, unsigned long *, int *)>(dlsym(x11, "XGetInputFocus"));
        internatom = reinterpret_cast<unsigned long (*)(void *, const char *, int)>(dlsym(x11, "XInternAtom"));
        changeproperty = reinterpret_cast<int (*)(void *, unsigned long, unsigned long, unsigned long, int, int,
                                                  const unsigned char *, int)>(dlsym(x11, "XChangeProperty"));
        if (!(open && close && flush && keycode && motion && button && keyev && setfocus && getfocus && internatom &&
              changeproperty)) {
            std::fprintf(stderr, "XTest: the X libraries lack a function\n");
            return;
        }
        // A display started a moment ago beside many others (parallel test
        // runs) can refuse a connection for a while: asked again for up to
        // ten seconds before the tests that need it fail.
        for (int attempt = 0; attempt < 100 && !display; attempt++) {
            display = open(nullptr);
            if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!display) {
            const char *name = std::getenv("DISPLAY");
            std::fprintf(stderr, "XTest: can't open the display %s\n", name ? name : "(DISPLAY not set)");
        }
    }
    ~XTest() {
        if (display) close(display);
        if (xtst) dlclose(xtst);
        if (x11) dlclose(x11);
    }
    bool ok() const { return display != nullptr; }
    void move_to(juce::Point<int> screen) {
        if (!ok()) return;
        motion(display, -1, screen.x, screen.y, 0);
        flush(display);
    }
    void click_at(juce::Point<int> screen) {
        if (!ok()) return;
        move_to(screen);
        settle(4);
        button(display, 1, 1, 0);
        flush(display);
        settle(2);
        button(display, 1, 0, 0);
        flush(display);
    }
    // The first button pressed or released where the pointer is.
    void press() {
        if (!ok()) return;
        button(display, 1, 1, 0);
        flush(display);
    }
    void release() {
        if (!ok()) return;
        button(display, 1, 0, 0);
        flush(display);
    }
    void click_centre(juce::Component &c) { click_at(c.localPointToGlobal(c.getLocalBounds().getCentre())); }
    // Puts the display's pointer over a component's centre and waits until
    // the toolkit reads it there: a component that looks again at where
    // the mouse is (a button whose window gains or loses the focus while a
    // synthetic click is down) then finds it over itself instead of where
    // the display's pointer happened to be.
    bool point_at(juce::Component &c) {
        if (!ok()) return false;
        move_to(c.localPointToGlobal(c.getLocalBounds().getCentre()));
        const bool there = pump_until([&] {
            return c.getScreenBounds().contains(juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt());
        });
        settle(4);
        return there;
    }
    // Gives a window the keyboard focus (what a window manager does when a
    // window is clicked).
    void focus(juce::Component &c) {
        if (!ok() || !c.getPeer()) return;
        setfocus(display, reinterpret_cast<unsigned long>(c.getPeer()->getNativeHandle()), 2, 0);
        flush(display);
    }
    // Gives a window the keyboard focus and waits until the display reports
    // it there, asking again while it does not: a window the toolkit shows
    // but the display has not mapped yet (a loaded machine) refuses the
    // focus.  Whether the window has it in the end.
    // The display is asked on this connection, not the toolkit's: a
    // question on the toolkit's connection reads the focus event waiting
    // there into its queue, where the toolkit does not see it until the
    // next event comes, and a focus it has not heard of is never lost.
    // Once the display reports the focus, the toolkit is given a moment to
    // read the event.
    bool take_focus(juce::Component &c) {
        const auto focused = [&] {
            if (!ok() || !c.getPeer()) return false;
            unsigned long window = 0;
            int revert = 0;
            getfocus(display, &window, &revert);
            return window == reinterpret_cast<unsigned long>(c.getPeer()->getNativeHandle());
        };
        for (int i = 0; i < 40 && ok() && !focused(); i++) {
            focus(c);
            pump_until(focused, 250);
        }
        if (!focused()) return false;
        settle(10);
        return true;
    }
    // Changes a property of no meaning on a component's window: the
    // toolkit's connection gets an event, and the toolkit reads the events
    // that an earlier question on its connection left in its queue (a
    // focus change, say), which it would otherwise see only at the next
    // event from the display.
    void wake(juce::Component &c) {
        if (!ok() || !c.getPeer()) return;
        const unsigned long atom = internatom(display, "ZAM_TEST_WAKE", 0);
        const unsigned char byte = 1;
        changeproperty(display, reinterpret_cast<unsigned long>(c.getPeer()->getNativeHandle()), atom, 31 /* XA_STRING */,
                       8, 0 /* PropModeReplace */, &byte, 1);
        flush(display);
    }
    // Takes the keyboard focus from every window (a window manager's
    // desktop click): a window's next focus starts afresh.
    void unfocus() {
        if (!ok()) return;
        setfocus(display, 0, 0, 0);
        flush(display);
    }
    // A key by its X key symbol (a character's own code for letters and
    // the period), with Ctrl held when asked.
    void key(unsigned long keysym, bool ctrl = false) {
        if (!ok()) return;
        const unsigned ctl = keycode(display, 0xffe3); // Control_L
        const unsigned k = keycode(display, keysym);
        if (ctrl) keyev(display, ctl, 1, 0);
        keyev(display, k, 1, 0);
        keyev(display, k, 0, 0);
        if (ctrl) keyev(display, ctl, 0, 0);
        flush(display);
    }

    // Presses (or releases) a key by its X key symbol and leaves it so,
    // for a modifier held around other input.
    void hold(unsigned long keysym, bool down) {
        if (!ok()) return;
        keyev(display, keycode(display, keysym), down ? 1 : 0, 0);
        flush(display);
    }

private:
    void *x11 = nullptr, *xtst = nullptr, *display = nullptr;
    void *(*open)(const char *) = nullptr;
    int (*close)(void *) = nullptr;
    int (*flush)(void *) = nullptr;
    unsigned char (*keycode)(void *, unsigned long) = nullptr;
    int (*motion)(void *, int, int, int, unsigned long) = nullptr;
    int (*button)(void *, unsigned, int, unsigned long) = nullptr;
    int (*keyev)(void *, unsigned, int, unsigned long) = nullptr;
    int (*setfocus)(void *, unsigned long, int, unsigned long) = nullptr;
    int (*getfocus)(void *, unsigned long *, int *) = nullptr;
    unsigned long (*internatom)(void *, const char *, int) = nullptr;
    int (*changeproperty)(void *, unsigned long, unsigned long, unsigned long, int, int, const unsigned char *, int) = nullptr;
};

// The button of a component tree with that text, or null.
inline juce::Button *button_named(juce::Component *c, const juce::String &text) {
    if (!c) return nullptr;
    if (auto *b = dynamic_cast<juce::Button *>(c))
        if (b->getButtonText() == text) return b;
    for (juce::Component *k : c->getChildren())
        if (juce::Button *b = button_named(k, text)) return b;
    return nullptr;
}

// The front modal component (an alert while one is up), or null.
inline juce::Component *modal_front() {
    auto *m = juce::ModalComponentManager::getInstance();
    return m->getNumModalComponents() > 0 ? m->getModalComponent(0) : nullptr;
}

// A step that clicks the named button of the front modal component through
// XTEST, again on later ticks while that component is still up (a click
// made before the window reached the screen goes elsewhere), done once it
// is gone.
inline std::function<bool()> press_modal_button(XTest &xt, const juce::String &text) {
    juce::Component *seen = nullptr;
    int ticks = 0;
    return [&xt, text, seen, ticks]() mutable {
        juce::Component *m = modal_front();
        if (seen && m != seen) return true;
        if (!m || !m->isShowing()) return false;
        seen = m;
        if (ticks++ % 5) return false;
        if (juce::Button *b = button_named(m, text)) xt.click_centre(*b);
        return false;
    };
}

// Runs steps one after another from the message loop while a modal loop
// runs (each step once it returns true; a step may wait by returning
// false).  A modal loop that outlives the time limit (a click or key lost
// on a busy display) is ended with 0 and the test fails, so that a lost
// event shows as a failure instead of a hang.
class Steps : public juce::Timer {
public:
    explicit Steps(std::vector<std::function<bool()>> steps, int limit_ms = 30000)
        : m_steps(std::move(steps)), m_deadline(juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limit_ms)) {
        startTimer(40);
    }
    ~Steps() override { stopTimer(); }
    void timerCallback() override {
        if (m_next < m_steps.size() && m_steps[m_next]()) m_next++;
        if (juce::Time::getMillisecondCounter() < m_deadline) return;
        if (juce::Component *m = modal_front()) {
            if (!m_timed_out)
                ADD_FAILURE() << "a modal loop was still running after the time limit, at step " << m_next << " of "
                              << m_steps.size();
            m_timed_out = true;
            m->exitModalState(0);
        } else if (m_next >= m_steps.size()) {
            stopTimer();
        }
    }
    size_t done() const { return m_next; }
    bool timed_out() const { return m_timed_out; }

private:
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    juce::uint32 m_deadline;
    bool m_timed_out = false;
};

// A window on the desktop, with the menu bar of the native layer.
struct BarWindow : juce::DocumentWindow {
    BarWindow() : juce::DocumentWindow("menus", juce::Colours::white, juce::DocumentWindow::closeButton, true) {
        setUsingNativeTitleBar(true);
        setMenuBar(zamsysmenu::menubarmodel(), 24);
        setBounds(50, 50, 400, 300);
        setVisible(true);
    }
    ~BarWindow() override { setMenuBar(nullptr); }
    juce::MenuBarComponent *bar() { return dynamic_cast<juce::MenuBarComponent *>(getMenuBarComponent()); }
};

} // namespace wintest
