// The parameter window: "param_hub_window" owns a locked patcher holding
// one "param_hub_windata" box, the client of a table with one row per
// parameter of a hub and one column per setting.
#pragma once

#include "parameter/param_hub_internal.h"

#include "zam/zam_jdataview.h"

#include <atomic>

struct _param_hub_windata {
    t_jbox box;
    t_jdataview *dv;
    t_jrgba brgba;
    t_jrgba frgba;
    double rowheight;
    void *glyph;             // the tool glyph's text layout, made at the first paint
    // Changes announced on another thread than the main one: the table is
    // touched only on the main thread, all of them at once.
    t_qelem *pending_qelem;
    std::atomic<t_atom_long> pending;
};
typedef struct _param_hub_windata t_param_hub_windata;

struct _param_hub_window {
    t_object ob;
    t_object *patcher;
    t_object *view;
    t_object *viewer;
    t_param_hub *hub;
};
typedef struct _param_hub_window t_param_hub_window;

extern "C" {
// Registers "param_hub_window" and "param_hub_windata" (with the hub class).
void param_hub_window_init(void);
// The hub's "show_window": opens the window or brings it forward.
void param_hub_show_window(t_param_hub *hub);
// Shows the window of the hub of x's device.
void param_hub_summon(t_object *x);
t_param_hub_window *param_hub_window_new(t_object *hub);
void param_hub_window_addsomerows(t_param_hub_window *w, t_atom_long count, t_object **rows);
void param_hub_windata_addsomerows(t_param_hub_windata *x, t_atom_long count, t_object **rows);
// Enables or disables the cells of a row by its parameter's settings;
// numeric says whether its type counts as numeric.
void param_hub_windata_enable_cells(t_jdataview *dv, t_param_object *p, t_atom_long numeric);
void param_hub_windata_resort(t_param_hub_windata *x);
// The shared window rectangle (x, y, width, height).
double *param_hub_window_rect(void);
}
