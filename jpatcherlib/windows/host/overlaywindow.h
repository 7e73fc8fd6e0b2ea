// The overlay window of a device shown inside a host application's window:
// a borderless X11 window made as a child of the host's window (so that it
// moves with it and stays above its content), on a display connection of
// its own.  The toolkit component of the device is attached inside it.
// When the overlay grows, the strips that growing uncovers are painted in
// an erase colour at its next expose event, before anything else draws
// there.  libX11 is opened at run time, as the toolkit does.  Main thread.
#pragma once

#include "zam/zam_types.h"

#include <cstdint>

namespace zam_kesh {

struct Overlay;

// Whether a native window id names a window of the display.
enum class HostCheck { ok, nodisplay, badwindow };
HostCheck check_host_window(uintptr_t host);

// A new overlay window at (x, y) of the host window's content, of the
// given size, shown; owner (the keshwind) hears "repaint" when it is
// shown.  Null when the host window is not a window of the display or the
// window cannot be made.
Overlay *create_overlay(uintptr_t host, int x, int y, int width, int height, t_object *owner);

// Moves and sizes the overlay within the host window; when it grows, the
// uncovered strips are erased in the background colour of the view's
// patcher (a grey of 48,000 of 65,535 without a view) at the next expose.
void move_overlay(Overlay *o, t_object *view, int x, int y, int width, int height);

// Destroys the window (unless the display already has) and frees the
// record.
void close_overlay(Overlay *o);

// The overlay's X11 window, 0 once the display has destroyed it (with its
// host window).
uintptr_t overlay_window(const Overlay *o);

// The overlay's rectangle in screen coordinates; false when it has no
// window any more.
bool overlay_screen_rect(const Overlay *o, int *x, int *y, int *width, int *height);

// Called once an overlay's window has been destroyed by the display (its
// host window went away), with the overlay's owner; the record stays
// until close_overlay.
void set_closed_hook(void (*hook)(t_object *owner));

// Called when events wait in the connection's queue after a request (the
// descriptor shows nothing then): overlay_dispatch_events should run soon.
void set_queued_hook(void (*hook)());

// The connection's descriptor (-1 without one) and the handling of its
// pending events (expose, map, destroy).
int overlay_connection_fd();
void overlay_dispatch_events();

// The erase state of an overlay: pending from a growth until the next
// expose, its colour (16 bits a channel) and the size before growing.
struct EraseState {
    bool pending;
    uint16_t red, green, blue;
    int oldwidth, oldheight;
};
EraseState overlay_erase_state(const Overlay *o);

} // namespace zam_kesh
