// What every box that shows a table in its window has in common: the box
// makes its data view, passes it to the patcher views that show it, fills
// its window, and hands out the data view as its "dv" attribute.
// Each box class registers thin methods of its own that call these with
// its box and its data view.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jdataview.h"

namespace zam_tableview {

// A new data view for the box: the box is its client, it follows the size
// of the box's window, and shows rows of rowheight in the box's font.
// Null when none could be made.
t_jdataview *tablebox_newdataview(t_jbox *box, t_atom_long rowheight);

// "newpatcherview" / "freepatcherview": the table is shown in / taken out
// of the patcher view (nothing while the box has no data view).
void *tablebox_newpatcherview(t_jdataview *dv, t_object *view);
void *tablebox_freepatcherview(t_jdataview *dv, t_object *view);

// "containersizechange": the box fills its window, the container's size
// less the box's position; that size in *outw, *outh.
t_atom_long tablebox_containersizechange(t_jbox *box, double width, double height, double *outw, double *outh);

// The getter of the "dv" attribute: one object atom, the data view.
t_zam_err tablebox_getdv(t_jdataview *dv, t_atom_long *argc, t_atom **argv);

// A colour attribute's setter that redraws the box.
t_zam_err tablebox_setrgba(t_jbox *box, t_object *attr, t_atom_long argc, t_atom *argv);

// Registers a table box class in "box" with the default "patching_rect"
// 0 0 200 200; false (the class freed) when that fails.
bool tablebox_register(t_class *c);

} // namespace zam_tableview
