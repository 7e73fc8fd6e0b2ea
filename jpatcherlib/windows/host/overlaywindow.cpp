// The overlay windows of devices inside a host application's window, on
// X11.  Every request to the display is made with an error handler of our
// own installed around it and the answers awaited (XSync), so that a
// window id that names nothing (or a host window destroyed meanwhile) is
// an error we see instead of one that ends the program; the previous
// handler (the toolkit's) gets back every error of other connections.
#include "jpatcherlib/windows/host/overlaywindow.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace zam_kesh {

struct Overlay {
    Window overlay;           // cleared when the display destroys the window
    int x, y, width, height;  // as asked, relative to the host's content
    Window parent;            // the host window
    int erasepending;         // 1 after the window grew, until the next expose
    uint16_t erasecolor[3];   // red, green, blue of the uncovered strips
    int oldwidth, oldheight;  // the size before the window grew
    t_object *owner;          // the keshwind, which hears "repaint"
    Colormap colormap;        // the host's, for the erase colour's pixel
};

namespace {

struct Xlib {
    void *lib = nullptr;
    Display *(*open)(const char *) = nullptr;
    int (*close)(Display *) = nullptr;
    int (*sync)(Display *, Bool) = nullptr;
    int (*flush)(Display *) = nullptr;
    XErrorHandler (*seterrorhandler)(XErrorHandler) = nullptr;
    Status (*getattributes)(Display *, Window, XWindowAttributes *) = nullptr;
    Window (*createwindow)(Display *, Window, int, int, unsigned, unsigned, unsigned, int, unsigned, Visual *,
                           unsigned long, XSetWindowAttributes *) = nullptr;
    int (*destroywindow)(Display *, Window) = nullptr;
    int (*mapwindow)(Display *, Window) = nullptr;
    int (*unmapwindow)(Display *, Window) = nullptr;
    int (*moveresize)(Display *, Window, int, int, unsigned, unsigned) = nullptr;
    int (*selectinput)(Display *, Window, long) = nullptr;
    int (*pending)(Display *) = nullptr;
    int (*queued)(Display *, int) = nullptr;
    int (*nextevent)(Display *, XEvent *) = nullptr;
    Bool (*translate)(Display *, Window, Window, int, int, int *, int *, Window *) = nullptr;
    Window (*defaultroot)(Display *) = nullptr;
    GC (*creategc)(Display *, Drawable, unsigned long, XGCValues *) = nullptr;
    int (*freegc)(Display *, GC) = nullptr;
    int (*setforeground)(Display *, GC, unsigned long) = nullptr;
    int (*fillrectangle)(Display *, Drawable, GC, int, int, unsigned, unsigned) = nullptr;
    int (*connectionnumber)(Display *) = nullptr;
    Status (*alloccolor)(Display *, Colormap, XColor *) = nullptr;
    Display *display = nullptr;
    bool tried = false;
};
Xlib s_x;
std::vector<Overlay *> s_overlays;
void (*s_closedhook)(t_object *) = nullptr;
void (*s_queuedhook)() = nullptr;

template <typename F> bool bind(void *lib, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// The connection, opened on first use (none without a display or libX11).
Display *display() {
    if (s_x.tried) return s_x.display;
    s_x.tried = true;
    s_x.lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!s_x.lib) return nullptr;
    void *l = s_x.lib;
    const bool ok = bind(l, "XOpenDisplay", s_x.open) && bind(l, "XCloseDisplay", s_x.close) &&
                    bind(l, "XSync", s_x.sync) && bind(l, "XFlush", s_x.flush) &&
                    bind(l, "XSetErrorHandler", s_x.seterrorhandler) &&
                    bind(l, "XGetWindowAttributes", s_x.getattributes) && bind(l, "XCreateWindow", s_x.createwindow) &&
                    bind(l, "XDestroyWindow", s_x.destroywindow) && bind(l, "XMapWindow", s_x.mapwindow) &&
                    bind(l, "XUnmapWindow", s_x.unmapwindow) && bind(l, "XMoveResizeWindow", s_x.moveresize) &&
                    bind(l, "XSelectInput", s_x.selectinput) && bind(l, "XPending", s_x.pending) &&
                    bind(l, "XEventsQueued", s_x.queued) &&
                    bind(l, "XNextEvent", s_x.nextevent) && bind(l, "XTranslateCoordinates", s_x.translate) &&
                    bind(l, "XDefaultRootWindow", s_x.defaultroot) && bind(l, "XCreateGC", s_x.creategc) &&
                    bind(l, "XFreeGC", s_x.freegc) && bind(l, "XSetForeground", s_x.setforeground) &&
                    bind(l, "XFillRectangle", s_x.fillrectangle) &&
                    bind(l, "XConnectionNumber", s_x.connectionnumber) && bind(l, "XAllocColor", s_x.alloccolor);
    if (ok) s_x.display = s_x.open(nullptr);
    return s_x.display;
}

// Errors of our connection while a request runs.
XErrorHandler s_previous = nullptr;
int s_errors = 0;
int on_error(Display *d, XErrorEvent *e) {
    if (d == s_x.display) {
        s_errors++;
        return 0;
    }
    return s_previous ? s_previous(d, e) : 0;
}

// Runs requests with our handler installed and their answers awaited:
// true when none of them failed.
template <typename F> bool guarded(F &&requests) {
    Display *d = display();
    if (!d) return false;
    s_errors = 0;
    s_previous = s_x.seterrorhandler(on_error);
    requests(d);
    s_x.sync(d, False);
    s_x.seterrorhandler(s_previous);
    s_previous = nullptr;
    // Awaiting the answers read the events that came with them into the
    // connection's queue, where watching its descriptor does not see them.
    if (s_queuedhook && s_x.queued(d, QueuedAlready) > 0) s_queuedhook();
    return s_errors == 0;
}

// X11 window sizes are 16-bit and never 0; positions 16-bit signed.
unsigned dim(int v) { return static_cast<unsigned>(std::clamp(v, 1, 32767)); }
int pos(int v) { return std::clamp(v, -32768, 32767); }

bool valid(Display *d, Window w, XWindowAttributes *attrs) {
    bool ok = false;
    const bool clean = guarded([&](Display *) { ok = w != 0 && s_x.getattributes(d, w, attrs) != 0; });
    return ok && clean;
}

uint16_t channel(double v) {
    if (!std::isfinite(v)) v = 0;
    return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0);
}

Overlay *find(Window w) {
    for (Overlay *o : s_overlays)
        if (o->overlay == w) return o;
    return nullptr;
}

// The strips that growing uncovered: from the old width to the right edge
// over the full height, then from the old height to the bottom over the
// full width.
void erase_strips(Overlay *o) {
    Display *d = s_x.display;
    guarded([&](Display *) {
        XColor c{};
        c.red = o->erasecolor[0];
        c.green = o->erasecolor[1];
        c.blue = o->erasecolor[2];
        c.flags = DoRed | DoGreen | DoBlue;
        unsigned long pixel = (static_cast<unsigned long>(c.red >> 8) << 16) |
                              (static_cast<unsigned long>(c.green >> 8) << 8) | (c.blue >> 8);
        if (o->colormap && s_x.alloccolor(d, o->colormap, &c)) pixel = c.pixel;
        GC gc = s_x.creategc(d, o->overlay, 0, nullptr);
        s_x.setforeground(d, gc, pixel);
        if (o->width > o->oldwidth)
            s_x.fillrectangle(d, o->overlay, gc, o->oldwidth, 0, dim(o->width - o->oldwidth), dim(o->height));
        if (o->oldheight < o->height)
            s_x.fillrectangle(d, o->overlay, gc, 0, o->oldheight, dim(o->width), dim(o->height - o->oldheight));
        s_x.freegc(d, gc);
    });
}

} // namespace

HostCheck check_host_window(uintptr_t host) {
    Display *d = display();
    if (!d) return HostCheck::nodisplay;
    XWindowAttributes attrs{};
    return valid(d, static_cast<Window>(host), &attrs) ? HostCheck::ok : HostCheck::badwindow;
}

Overlay *create_overlay(uintptr_t host, int x, int y, int width, int height, t_object *owner) {
    Display *d = display();
    XWindowAttributes attrs{};
    if (!d || !valid(d, static_cast<Window>(host), &attrs)) return nullptr;
    auto *o = new Overlay{};
    o->parent = static_cast<Window>(host);
    o->x = x;
    o->y = y;
    o->width = width;
    o->height = height;
    o->owner = owner;
    o->colormap = attrs.colormap;
    Window w = 0;
    const bool ok = guarded([&](Display *) {
        // No background of its own: nothing but the erase strips and the
        // component inside paints it.
        XSetWindowAttributes swa{};
        swa.background_pixmap = None;
        swa.border_pixel = 0;
        w = s_x.createwindow(d, o->parent, pos(x), pos(y), dim(width), dim(height), 0, CopyFromParent, InputOutput,
                             nullptr, CWBackPixmap | CWBorderPixel, &swa);
        s_x.selectinput(d, w, ExposureMask | StructureNotifyMask);
        if (width > 0 && height > 0) s_x.mapwindow(d, w);
    });
    if (!ok || !w) {
        if (w) guarded([&](Display *) { s_x.destroywindow(d, w); });
        delete o;
        return nullptr;
    }
    o->overlay = w;
    s_overlays.push_back(o);
    return o;
}

void move_overlay(Overlay *o, t_object *view, int x, int y, int width, int height) {
    if (!o || !o->overlay) return;
    Display *d = s_x.display;
    if (width > o->width || height > o->height) {
        o->erasepending = 1;
        t_jrgba bg{0, 0, 0, 1};
        t_object *patcher = view && object_attr_get(view, gensym("patcher"))
                                ? static_cast<t_object *>(object_attr_getobj(view, gensym("patcher")))
                                : nullptr;
        if (view && patcher && jpatcher_get_bgcolor(patcher, &bg) == 0) {
            o->erasecolor[0] = channel(bg.red);
            o->erasecolor[1] = channel(bg.green);
            o->erasecolor[2] = channel(bg.blue);
        } else {
            o->erasecolor[0] = o->erasecolor[1] = o->erasecolor[2] = 48000;
        }
        o->oldwidth = o->width;
        o->oldheight = o->height;
    }
    o->x = x;
    o->y = y;
    const bool wasshown = o->width > 0 && o->height > 0;
    o->width = width;
    o->height = height;
    const bool shown = width > 0 && height > 0;
    guarded([&](Display *) {
        s_x.moveresize(d, o->overlay, pos(x), pos(y), dim(width), dim(height));
        if (shown && !wasshown) s_x.mapwindow(d, o->overlay);
        if (!shown && wasshown) s_x.unmapwindow(d, o->overlay);
    });
}

void close_overlay(Overlay *o) {
    if (!o) return;
    s_overlays.erase(std::remove(s_overlays.begin(), s_overlays.end(), o), s_overlays.end());
    if (o->overlay && s_x.display) guarded([&](Display *d) { s_x.destroywindow(d, o->overlay); });
    delete o;
}

uintptr_t overlay_window(const Overlay *o) { return o ? static_cast<uintptr_t>(o->overlay) : 0; }

bool overlay_screen_rect(const Overlay *o, int *x, int *y, int *width, int *height) {
    if (!o || !o->overlay || !s_x.display) return false;
    int sx = 0, sy = 0;
    Window child = 0;
    bool ok = false;
    const bool clean =
        guarded([&](Display *d) { ok = s_x.translate(d, o->overlay, s_x.defaultroot(d), 0, 0, &sx, &sy, &child); });
    if (!ok || !clean) return false;
    if (x) *x = sx;
    if (y) *y = sy;
    if (width) *width = std::max(0, o->width);
    if (height) *height = std::max(0, o->height);
    return true;
}

void set_closed_hook(void (*hook)(t_object *)) { s_closedhook = hook; }
void set_queued_hook(void (*hook)()) { s_queuedhook = hook; }

int overlay_connection_fd() {
    Display *d = display();
    return d ? s_x.connectionnumber(d) : -1;
}

void overlay_dispatch_events() {
    Display *d = s_x.display;
    if (!d) return;
    while (s_x.pending(d) > 0) {
        XEvent e{};
        s_x.nextevent(d, &e);
        if (e.type == Expose) {
            Overlay *o = find(e.xexpose.window);
            if (o && o->erasepending) {
                erase_strips(o);
                o->erasepending = 0;
            }
        } else if (e.type == MapNotify) {
            Overlay *o = find(e.xmap.window);
            if (o && o->owner) object_method(o->owner, gensym("repaint"));
        } else if (e.type == DestroyNotify) {
            Overlay *o = find(e.xdestroywindow.window);
            if (o) {
                o->overlay = 0;
                if (s_closedhook && o->owner) s_closedhook(o->owner);
            }
        }
    }
}

EraseState overlay_erase_state(const Overlay *o) {
    EraseState s{false, 0, 0, 0, 0, 0};
    if (!o) return s;
    s.pending = o->erasepending != 0;
    s.red = o->erasecolor[0];
    s.green = o->erasecolor[1];
    s.blue = o->erasecolor[2];
    s.oldwidth = o->oldwidth;
    s.oldheight = o->oldheight;
    return s;
}

} // namespace zam_kesh
