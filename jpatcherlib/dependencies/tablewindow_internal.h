// What the table windows of the files subsystem share (the dependencies,
// conflicts and File Preferences windows): a locked patcher window without
// scroll bars holding one table box that fills it, and a controller object
// that owns the window and answers its menu commands.  Main thread.
#pragma once

#include "zam/zam.h"

#include <initializer_list>
#include <string>

namespace zam_depwin {

// The fields every table box of these windows begins with; a box class
// adds its own after them.
struct t_tableviewer {
    t_jbox box;
    t_jdataview *dv;
    t_jrgba brgba, frgba, frgba2;
    double rowheight;
};

// ---- The table box. ----

// A box class with what every table box has: "notify", "newpatcherview",
// "freepatcherview" and "containersizechange" (the box fills its window),
// the colours "brgba", "frgba", "frgba2" (repainting), "rowheight" and the
// read-only "dv".  The caller adds its own methods, then registers it with
// tableviewer_register.  Null when the class cannot be made.
t_class *tableviewer_newclass(const char *name, method newfn, method freefn, long size);
// Registers the class in "box" with the default "patching_rect" 0 0 200
// 200; false (the class freed) when that fails.
bool tableviewer_register(t_class *c);
// A new box of the class from the creation arguments (a dictionary is
// required): the default colours and row height, the dictionary's
// attributes, and a table view with the box as client, sized at its right
// and bottom, in the box's font, the row height, the selection colour
// "frgba2", no dragging and several rows selectable.  Null when it cannot
// be made.  The caller adds the columns and then calls tableviewer_ready.
t_tableviewer *tableviewer_new(t_class *c, long argc, t_atom *argv);
// The right-most column widened to fill the view, and the box ready.
void tableviewer_ready(t_tableviewer *x);
// The box's free function: the box, then its table view.
void tableviewer_free(t_tableviewer *x);
// A column with its label and widths (no other setting).
t_jcolumn *tableviewer_addcolumn(t_jdataview *dv, const char *name, const char *label, t_atom_long width,
                                 t_atom_long minwidth, t_atom_long maxwidth);

// ---- The window. ----

// Makes a controller's window: a "nobox" patcher at rect (x, y, width,
// height) titled title, with a white background, out of presentation and
// with the toolbar toolbarid, locked and without scroll bars; the
// controller attaches to it (registering it under a unique name when it
// must).  In it one box of the class viewerclass fills it, in the system
// font with boxattrs (attribute text) after it, and the controller attaches
// to that box too.  The window, or null; *viewer is the box, or null after
// "could not make <class>" was posted.
t_object *tablewindow_make(t_object *controller, const char *title, const char *toolbarid, const char *viewerclass,
                           const double rect[4], t_object **viewer, const char *boxattrs = "@rowheight 22.");
// Shows the window and makes the controller the owner of its first view,
// so that the window's menu commands reach it.
void tablewindow_show(t_object *window, t_object *controller);
// The window's view stops sending its commands to the controller, which is
// about to go.
void tablewindow_releaseview(t_object *window, t_object *controller);

// The classes of the Dependencies and the Conflicts windows, made once
// (each window makes them when it first opens).
void dependencies_initclasses();
void resolveconflicts_initclasses();
// The window's rectangle as its first view's window has it (else the
// patcher's own); false when there is none.
bool tablewindow_rect(t_object *window, double rect[4]);

// ---- The controller. ----

// One menu command of a controller: its name, what runs it and its
// enabler.
struct TableCommand {
    const char *name;
    method command;
    method enabler;
};
// A controller class with its "notify" method, an "updatecommand" that
// says it handled the command and answers the command's enabler, and the
// commands; the caller adds its own methods and registers it in "nobox".
// Null when it cannot be made.
t_class *tablecontroller_newclass(const char *name, method freefn, long size, method notify,
                                  std::initializer_list<TableCommand> commands);
// The enabler of a command that is always available.
void *tablecontroller_always(t_object *x, t_symbol *command);
// Marks a command's result as handled.
void tablecontroller_handled(t_atom *rv);
// The row reference of the first selected row of a table view, or null.
void *tablewindow_firstselected(t_jdataview *dv);

// Copies text into a cell's buffer of size bytes, cut to fit, with its
// terminator.
void tablewindow_copytext(const std::string &text, char *buf, t_atom_long size);

} // namespace zam_depwin
