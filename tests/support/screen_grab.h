// The display's own pixels, for window tests that show what another
// process draws into a window (the web view's process): the toolkit's
// snapshot of a component holds only what the toolkit paints.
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
        if (open && closed && root && getimage && destroy && sync) display = open(nullptr);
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

private:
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
};

} // namespace wintest
