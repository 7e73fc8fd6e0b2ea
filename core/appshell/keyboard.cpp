// Keyboard queries: the keys held now, read from the X display's key map
// through a connection of our own (libX11 is loaded when first needed, so
// that the kernel runs without a display and without the library).  The X
// keys are translated into the classic 128-bit map of key codes; every
// query reads that map.  Any thread: the connection is used under a lock.
//
// The same connection prepares the display for the toolkit's windows at
// start-up (zamxdisplay::prepare): JUCE installs its X error handler only
// in a process that runs a JUCEApplication, so in any other process (a test
// program) Xlib's default handler ends the process on the first X error;
// and JUCE looks up the window-manager atoms without making them, so on a
// display without a window manager (Xvfb) every window it shows sets a
// property named by atom None and draws such an error.  The kernel makes
// those atoms before the toolkit opens its connection and installs a
// handler that ignores protocol errors, as JUCE's own does, so that windows
// behave the same in the application and in any other program.
#include "core/appshell/keyboard_internal.h"

#include "zam/zam_keyboard.h"
#include "zam/zam.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

// The few entry points of libX11 that the queries use.
struct X11 {
    void *lib = nullptr;
    void *display = nullptr;
    void *(*open)(const char *) = nullptr;
    int (*querykeymap)(void *, char *) = nullptr;
    unsigned char (*keysymtokeycode)(void *, unsigned long) = nullptr;
    int (*pending)(void *) = nullptr;
    unsigned long (*internatom)(void *, const char *, int) = nullptr;
    void *(*seterrorhandler)(int (*)(void *, void *)) = nullptr;
    int (*flush)(void *) = nullptr;
    // Reading a pixel of the screen, bound on first use.
    XImage *(*getimage)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    unsigned long (*getpixel)(XImage *, int, int) = nullptr;
    int (*destroyimage)(XImage *) = nullptr;
    unsigned long (*defaultroot)(void *) = nullptr;
    int (*defaultscreen)(void *) = nullptr;
    int (*displaywidth)(void *, int) = nullptr;
    int (*displayheight)(void *, int) = nullptr;
    bool pixelbound = false;
    bool tried = false;
    bool prepared = false;
    // X key codes of each classic key code, two per key at most.
    unsigned char codes[64][2] = {};
};

std::mutex s_lock;
X11 s_x;
std::atomic<zamkeyboard::MapSource> s_source{nullptr};

// The X key symbols of a classic key code (0 for none).
struct Mapping {
    int classic;
    unsigned long sym[2];
};
constexpr Mapping kMappings[] = {
    {ZAM_KEYCODE_PERIOD, {0x2e, 0}},              // period
    {ZAM_KEYCODE_COMMAND, {0xffe3, 0xffe4}},      // Control_L, Control_R
    {ZAM_KEYCODE_SHIFT, {0xffe1, 0xffe2}},        // Shift_L, Shift_R
    {ZAM_KEYCODE_CAPSLOCK, {0xffe5, 0}},          // Caps_Lock
    {ZAM_KEYCODE_OPTION, {0xffe9, 0xffea}},       // Alt_L, Alt_R
    {ZAM_KEYCODE_CONTROL, {0xffeb, 0xffec}},      // Super_L, Super_R
};

template <typename F> bool bind(void *lib, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Opens the display once; false when there is none.  Under s_lock.
bool connect() {
    if (s_x.tried) return s_x.display != nullptr;
    s_x.tried = true;
    const char *env = getenv("DISPLAY");
    if (!env || !*env) return false;
    s_x.lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!s_x.lib) return false;
    if (!bind(s_x.lib, "XOpenDisplay", s_x.open) || !bind(s_x.lib, "XQueryKeymap", s_x.querykeymap) ||
        !bind(s_x.lib, "XKeysymToKeycode", s_x.keysymtokeycode) || !bind(s_x.lib, "XPending", s_x.pending) ||
        !bind(s_x.lib, "XInternAtom", s_x.internatom) || !bind(s_x.lib, "XSetErrorHandler", s_x.seterrorhandler) ||
        !bind(s_x.lib, "XFlush", s_x.flush))
        return false;
    s_x.display = s_x.open(nullptr);
    if (!s_x.display) return false;
    for (const Mapping &m : kMappings)
        for (int i = 0; i < 2; i++)
            if (m.sym[i]) s_x.codes[m.classic][i] = s_x.keysymtokeycode(s_x.display, m.sym[i]);
    return true;
}

void read_display(unsigned char *map) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!connect()) return;
    char keys[32] = {};
    s_x.querykeymap(s_x.display, keys);
    for (int classic = 0; classic < 64; classic++)
        for (unsigned char code : s_x.codes[classic])
            if (code && (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))))
                map[classic / 8] = static_cast<unsigned char>(map[classic / 8] | (1u << (classic % 8)));
}

bool held(const unsigned char *map, int code) {
    return code >= 0 && code < 128 && (map[code / 8] & (1u << (code % 8)));
}

t_atom_long modifier(int code, t_atom_long value) {
    t_zam_keymap map;
    InterruptGetKeys(map);
    return held(map, code) ? value : 0;
}

// Protocol errors are asynchronous reports of requests that had no effect
// (a window gone, an atom unknown to the display): ignored, as the toolkit
// ignores them in an application.
int ignore_x_error(void *, void *) { return 0; }

// The atoms that the toolkit looks up without making them: window-manager
// protocols and window states.
constexpr const char *kWindowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
};

} // namespace

namespace zamxdisplay {
bool prepare() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_x.prepared) return true;
    if (!connect()) return false;
    s_x.seterrorhandler(ignore_x_error);
    for (const char *name : kWindowManagerAtoms) s_x.internatom(s_x.display, name, 0);
    s_x.flush(s_x.display);
    s_x.prepared = true;
    return true;
}
} // namespace zamxdisplay

namespace zamxdisplay {
bool screen_pixel(int x, int y, unsigned short rgb[3]) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!connect()) return false;
    if (!s_x.pixelbound) {
        if (!bind(s_x.lib, "XGetImage", s_x.getimage) || !bind(s_x.lib, "XGetPixel", s_x.getpixel) ||
            !bind(s_x.lib, "XDestroyImage", s_x.destroyimage) || !bind(s_x.lib, "XDefaultRootWindow", s_x.defaultroot) ||
            !bind(s_x.lib, "XDefaultScreen", s_x.defaultscreen) || !bind(s_x.lib, "XDisplayWidth", s_x.displaywidth) ||
            !bind(s_x.lib, "XDisplayHeight", s_x.displayheight))
            return false;
        s_x.pixelbound = true;
    }
    const int screen = s_x.defaultscreen(s_x.display);
    if (x < 0 || y < 0 || x >= s_x.displaywidth(s_x.display, screen) || y >= s_x.displayheight(s_x.display, screen))
        return false;
    // A copy of the one pixel, in the screen's own format.
    XImage *image = s_x.getimage(s_x.display, s_x.defaultroot(s_x.display), x, y, 1, 1, ~0ul, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = s_x.getpixel(image, 0, 0);
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int i = 0; i < 3; i++) {
        unsigned long m = masks[i];
        if (!m) {
            rgb[i] = 0;
            continue;
        }
        int shift = 0;
        while (!(m & 1ul)) m >>= 1, shift++;
        // Scaled from the channel's width to 16 bits.
        rgb[i] = static_cast<unsigned short>(((pixel >> shift) & m) * 65535ul / m);
    }
    s_x.destroyimage(image);
    return true;
}
} // namespace zamxdisplay

namespace zamkeyboard {
MapSource setmapsource(MapSource fn) { return s_source.exchange(fn); }
} // namespace zamkeyboard

extern "C" {

void InterruptGetKeys(unsigned char *map) {
    if (!map) return;
    std::memset(map, 0, sizeof(t_zam_keymap));
    if (zamkeyboard::MapSource fn = s_source.load()) {
        fn(map);
        return;
    }
    read_display(map);
}

t_atom_long IsKeyDown(t_atom_long code) {
    t_zam_keymap map;
    InterruptGetKeys(map);
    return held(map, static_cast<int>(code)) ? 1 : 0;
}

t_atom_long CmdKeyDown(void) { return modifier(ZAM_KEYCODE_COMMAND, 256); }
t_atom_long ShiftKeyDown(void) { return modifier(ZAM_KEYCODE_SHIFT, 512); }
t_atom_long AlphaLockDown(void) { return modifier(ZAM_KEYCODE_CAPSLOCK, 1024); }
t_atom_long OptionKeyDown(void) { return modifier(ZAM_KEYCODE_OPTION, 2048); }
t_atom_long CtrlKeyDown(void) { return modifier(ZAM_KEYCODE_CONTROL, 4096); }

t_atom_long CurrentOptionKeysDown(void) {
    t_zam_keymap map;
    InterruptGetKeys(map);
    static const t_atom_long values[] = {256, 512, 1024, 2048, 4096};
    t_atom_long sum = 0;
    for (int code = ZAM_KEYCODE_COMMAND; code <= ZAM_KEYCODE_CONTROL; code++)
        if (held(map, code)) sum += values[code - ZAM_KEYCODE_COMMAND];
    return sum;
}

t_atom_long AnyKeyDown(void) {
    t_zam_keymap map;
    InterruptGetKeys(map);
    for (unsigned char b : map)
        if (b) return 1;
    return 0;
}

t_atom_long CmdPeriodDown(void) {
    t_zam_keymap map;
    InterruptGetKeys(map);
    // Key codes 32 to 63 are bytes 4 to 7: exactly Command and period.
    t_zam_keymap want = {};
    want[ZAM_KEYCODE_COMMAND / 8] = static_cast<unsigned char>(want[ZAM_KEYCODE_COMMAND / 8] | (1u << (ZAM_KEYCODE_COMMAND % 8)));
    want[ZAM_KEYCODE_PERIOD / 8] = static_cast<unsigned char>(want[ZAM_KEYCODE_PERIOD / 8] | (1u << (ZAM_KEYCODE_PERIOD % 8)));
    return std::memcmp(map + 4, want + 4, 4) == 0 ? 1 : 0;
}

t_atom_long UniqueTickCount(void) {
    static std::atomic<uint32_t> s_last{0};
    const auto now = static_cast<uint32_t>(systimer_gettime() * 0.06);
    uint32_t prev = s_last.load();
    uint32_t next;
    do {
        next = now > prev ? now : prev + 1;
    } while (!s_last.compare_exchange_weak(prev, next));
    return static_cast<t_atom_long>(next);
}

t_atom_long EventStartHack(void) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!connect()) return 0;
    t_atom_long last = 0;
    for (int i = 0; i < 3; i++) last = s_x.pending(s_x.display) > 0 ? 1 : 0;
    return last;
}

void StartCursorCheckTask(void) {}
void CursorVBL(void *) {}
void StopCursorCheckTask(void) {}
void CallCrsr(void) {}

} // extern "C"
