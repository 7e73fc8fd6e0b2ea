// The display's own pixels, for window tests that show what another
// process draws into a window (the web view's process): the toolkit's
// snapshot of a component holds only what the toolkit paints.  Also where
// the display has a native window (one the toolkit embeds) and whether it
// is mapped.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <algorithm>

namespace wintest {

// The display's own pixels (XGetImage of the root window), with its own
// connection, as a JUCE image of the screen area asked for.
class ScreenGrab {
public:
    ScreenGrab() {
        lib = dlopen("libX11.so.6", RTLD_NOW);
        if (!lib) return;
        open = reinterpret_cast<void *(*)(const char *)>(dlsym(lib, "XOpenDisplay"));
        closed = reinterpret_cast<int (*)(void *)>(dlsym(lib, "XCloseDisplay"));
        root = reinterpret_cast<unsigned long (*)(void *)>(dlsym(lib, "XDefaultRootWindow"));
        getimage = reinterpret_cast<Img *(*)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int)>(
            dlsym(lib, "XGetImage"));
        destroy = reinterpret_cast<int (*)(Img *)>(dlsym(lib, "XDestroyImage"));
        sync = reinterpret_cast<int (*)(void *, int)>(dlsym(lib, "XSync"));
        attributes = reinterpret_cast<int (*)(void *, unsigned long, Attrs *)>(dlsym(lib, "XGetWindowAttributes"));
        translate = reinterpret_cast<int (*)(void *, unsigned long, unsigned long, int, int, int *, int *,
                                             unsigned long *)>(dlsym(lib, "XTranslateCoordinates"));
        if (open && closed && root && getimage && destroy && sync && attributes && translate) display = open(nullptr);
    }
    ~ScreenGrab() {
        if (display) closed(display);
        if (lib) dlclose(lib);
    }
    juce::Image grab(juce::Rectangle<int> area) {
        juce::Image out(juce::Image::RGB, std::max(1, area.getWidth()), std::max(1, area.getHeight()), true);
        if (!display) return out;
        sync(display, 0);
        Img *img = getimage(display, root(display), area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                            static_cast<unsigned>(area.getHeight()), ~0UL, 2 /* ZPixmap */);
        if (!img) return out;
        // 24-bit depth in 32-bit pixels, least significant byte first.
        for (int y = 0; y < area.getHeight(); y++)
            for (int x = 0; x < area.getWidth(); x++) {
                const auto *p = reinterpret_cast<const unsigned char *>(img->data) + y * img->bytes_per_line + x * 4;
                out.setPixelAt(x, y, juce::Colour(p[2], p[1], p[0]));
            }
        destroy(img);
        return out;
    }

    // A native window's rectangle in the coordinates of another (a
    // top-level window's), with whether it is mapped and viewable; an
    // empty rectangle when the display does not know the window.
    struct NativeArea {
        juce::Rectangle<int> area;
        bool viewable = false;
    };
    NativeArea native_area(unsigned long window, unsigned long in) {
        NativeArea out;
        if (!display || !window) return out;
        sync(display, 0);
        Attrs a{};
        int x = 0, y = 0;
        unsigned long child = 0;
        if (!attributes(display, window, &a) || !translate(display, window, in, 0, 0, &x, &y, &child)) return out;
        out.area = {x, y, a.width, a.height};
        out.viewable = a.map_state == 2; // IsViewable
        return out;
    }

private:
    // XWindowAttributes as Xlib lays it out on x86-64 (its header's macros
    // clash with the toolkit's names), with room to spare.
    struct Attrs {
        int x, y, width, height, border_width, depth;
        void *visual;
        unsigned long root;
        int c_class, bit_gravity, win_gravity, backing_store;
        unsigned long backing_planes, backing_pixel;
        int save_under;
        unsigned long colormap;
        int map_installed, map_state;
        long all_event_masks, your_event_mask, do_not_propagate_mask;
        int override_redirect;
        void *screen;
        char spare[64];
    };
    // The start of XImage as Xlib lays it out on x86-64.
    struct Img {
        int width, height, xoffset, format;
        char *data;
        int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
    };
    void *lib = nullptr, *display = nullptr;
    void *(*open)(const char *) = nullptr;
    int (*closed)(void *) = nullptr;
    unsigned long (*root)(void *) = nullptr;
    Img *(*getimage)(void *, unsigned long, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    int (*destroy)(Img *) = nullptr;
    int (*sync)(void *, int) = nullptr;
    int (*attributes)(void *, unsigned long, Attrs *) = nullptr;
    int (*translate)(void *, unsigned long, unsigned long, int, int, int *, int *, unsigned long *) = nullptr;
};

} // namespace wintest
