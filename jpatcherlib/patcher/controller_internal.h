// The controller record and the calls its two files share (controller.cpp:
// the record, transactions, undo and the recording primitives;
// controller_edits.cpp: the edits of boxes, cords, text and the clipboard).
#pragma once

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jpatchercontroller.h"

struct t_jpatchercontroller {
    t_object ob;
    void *obex;
    t_object *patcher;
    t_jundo *history;
    t_linklist *transactions; // of groups, innermost first; owned
    t_jundo_commandgroup *pendingbox;  // "savebox", while a text edit is open
    t_jundo_commandgroup *pendingtext; // "savetext"
    t_object *view;
    double pasteoffset[2];
    t_atom_long offsetdisabled;
    t_atom_long autoedit;
    t_atom_long keepnew;
    t_symbol *protoname;
    double position[2];
};

namespace zam_jpatcher {

// The controller behind an object, or null when it is none.
t_jpatchercontroller *C(t_object *x);
// Records one command at the front of the group; -1 when it cannot be made.
t_zam_err record(t_jundo_commandgroup *g, const char *name, t_symbol *message, t_atom_long argc, t_atom *argv);
// The localised transaction name of key (the key itself when missing).
const char *localized(t_symbol *key);
// The label of the interface command with that message ("" when none).
const char *commandlabel(t_symbol *message);
// True while an undo or a redo of the controller's history runs.
bool inside_history(t_jpatchercontroller *c);
// Registers the edit messages on the controller class (controller_edits.cpp:
// boxes, cords, text; controller_arrange.cpp: arrangement, attributes,
// cord shapes, dependencies).
void controller_edits_addmethods(t_class *c);
void controller_arrange_addmethods(t_class *c);
// Frees the pending text-edit groups.
void free_pending(t_jpatchercontroller *c);

} // namespace zam_jpatcher
