// The Watchpoints window's table box, rows and controller, shared by the
// window's code and the tests.  Main thread, except where said.
#pragma once

#include "jpatcherlib/dependencies/tablewindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include <vector>

namespace zam_tapwindow {

struct t_tapviewer;

// One watchpoint of the table.  The watchpoint is null once it has been
// freed (the row then leaves the table and is freed with it).
struct t_tapdisplay {
    t_object ob;
    t_object *wiretap;
    t_tapviewer *viewer;
    t_symbol *title; // the title of the watchpoint's patcher when the row was made
    // Set from whatever thread the watchpoint hears a message on; redraws
    // the row's cells on the main thread, once for any number of messages.
    t_qelem *redraw;
};

struct t_tapviewer : zam_depwin::t_tableviewer {
    std::vector<t_tapdisplay *> *rows;
};

// Registers "tapdisplay" and "tapviewer" (once).
void tapviewer_initclass();
// The most recently made table box, or null.
t_tapviewer *current_viewer();
// The rows of a table box in the order they were added.
std::vector<t_tapdisplay *> viewer_rows(t_tapviewer *x);
// The row of a watchpoint in a table box, or null.
t_tapdisplay *row_of(t_tapviewer *x, t_object *wiretap);

// The number cell's colours: watch, break and off.
struct Rgb {
    int r, g, b;
};
constexpr Rgb kWatchColour{235, 161, 88};
constexpr Rgb kBreakColour{221, 70, 82};
constexpr Rgb kOffColour{204, 219, 204};

// The controller's window patcher and controller, or null while the window
// is closed.
t_object *window_patcher();
t_object *controller();
// The rectangle the next window opens at.
void default_rect(double r[4]);
// The column widths read or last saved (null: none); the controller's.
t_dictionary *saved_widths();

} // namespace zam_tapwindow
