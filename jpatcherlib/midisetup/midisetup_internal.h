// The MIDI Setup window's table box and rows, shared by the window's
// controller and the tests.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_midi.h"
#include "zam/zam_midisetup.h"

#include <vector>

namespace zam_midisetup {

struct t_deviceviewer;

// One port of the table.  The port is null once the MIDI system has freed
// it (the row then waits on the main thread to leave the table).
struct t_devdisplay {
    t_object ob;
    t_midiportinfo *port;
    t_deviceviewer *viewer;
    char input; // 1 input port, 0 output port
    char dim;   // bit 2 of the port's driver word when the row was made
};

struct t_deviceviewer {
    t_jbox box;
    t_jrgba instripe1, instripe2;
    t_jrgba outstripe1, outstripe2;
    t_jrgba frgba2;
    t_jdataview *dv;
    std::vector<t_devdisplay *> *rows;
    double rowheight;
    t_sysmidi *sysmidi;
    t_linklist *inports;
    t_linklist *outports;
    // Brings the rows in line with the port lists after a change made on
    // another thread.
    t_qelem *resync;
};

// Registers "devdisplay" and "deviceviewer" (once).
void deviceviewer_initclass();
// The viewer of the open window, or null.
t_deviceviewer *current_viewer();
// The viewer's rows in table order, as the table shows them.
std::vector<t_devdisplay *> viewer_rows(t_deviceviewer *x);
// The port a row shows (null once freed), read under the rows' lock.
t_midiportinfo *row_port(t_devdisplay *r);
// Takes rows of freed ports out and gives ports without a row one (what the
// viewer's queue element does on the main thread).
void viewer_resync(t_deviceviewer *x);

// The controller's window patcher, or null while the window is closed.
t_object *window_patcher();
// The rectangle the next window opens at.
void remembered_rect(double r[4]);

} // namespace zam_midisetup
