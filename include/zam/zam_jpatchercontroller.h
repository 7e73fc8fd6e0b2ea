/*
 * The controller of a patcher (class "jpatchercontroller" in "nobox"):
 * every edit that can be undone runs through it as a transaction.
 *
 * A transaction is a named command group into which the edit records, as
 * controller messages naming boxes and cords by monikers or ids, whatever
 * puts the patcher back.  Transactions nest: an inner one, when it ends,
 * becomes one item of the enclosing one; the outermost one goes onto the
 * undo stack (stamped with a new serial number, the redo stack cleared).
 * A transaction that recorded nothing leaves no trace.  Undo and redo run
 * the recorded messages against the controller, so each recorded message
 * is itself an edit whose inverse is collected for the opposite stack.
 *
 * The patcher reads as modified while the serial number of the top of the
 * undo stack differs from its clean serial, which a successful save or
 * load sets.  Main thread only.
 */
#ifndef ZAM_JPATCHERCONTROLLER_H
#define ZAM_JPATCHERCONTROLLER_H
#include "zam_types.h"
#include "zam_jundo.h"
ZAM_EXTERN_C_BEGIN

/* Registers the class (once). */
ZAM_EXPORT void jpatchercontroller_initclass(void);
/* A controller for the patcher, owning a new history; null on failure. */
ZAM_EXPORT t_object *jpatchercontroller_new(t_object *patcher);
ZAM_EXPORT void jpatchercontroller_free(t_object *x);
ZAM_EXPORT t_object *jpatchercontroller_getpatcher(t_object *x);
ZAM_EXPORT t_jundo *jpatchercontroller_gethistory(t_object *x);

/* ---- Transactions. ---- */

/* Opens a transaction: 0, or -1 when no group can be made. */
ZAM_EXPORT t_zam_err jpatchercontroller_begintransaction(t_object *x, const char *name);
/* Named by the label of the interface command "command" (empty when none). */
ZAM_EXPORT t_zam_err jpatchercontroller_begintransaction_command(t_object *x, t_symbol *command);
/* Named by the localised text of key in the table "transactions". */
ZAM_EXPORT t_zam_err jpatchercontroller_begintransaction_localized(t_object *x, t_symbol *key);
/* Ends the innermost transaction: -1 when none is open; 0 when it was
 * empty or nested; else the push's result. */
ZAM_EXPORT t_zam_err jpatchercontroller_endtransaction(t_object *x);
/* Runs the innermost transaction's commands (putting back what it changed),
 * then drops it: 0, or -1 when none is open. */
ZAM_EXPORT t_zam_err jpatchercontroller_canceltransaction(t_object *x);
ZAM_EXPORT t_jundo_commandgroup *jpatchercontroller_toptransaction(t_object *x);
ZAM_EXPORT void jpatchercontroller_pushtransaction(t_object *x, t_jundo_commandgroup *group);
ZAM_EXPORT t_jundo_commandgroup *jpatchercontroller_poptransaction(t_object *x);

/* ---- Undo and redo. ---- */

ZAM_EXPORT void jpatchercontroller_undo(t_object *x);
ZAM_EXPORT void jpatchercontroller_redo(t_object *x);
ZAM_EXPORT t_atom_long jpatchercontroller_canundo(t_object *x);
ZAM_EXPORT t_atom_long jpatchercontroller_canredo(t_object *x);
ZAM_EXPORT const char *jpatchercontroller_topundoname(t_object *x);
ZAM_EXPORT const char *jpatchercontroller_topredoname(t_object *x);
ZAM_EXPORT t_atom_long jpatchercontroller_topserialnumber(t_object *x);
/* Puts the history's dictionary form on the clipboard. */
ZAM_EXPORT void jpatchercontroller_copyjundo(t_object *x);

/* ---- Settings (nothing recorded). ---- */

ZAM_EXPORT void jpatchercontroller_setpatcherview(t_object *x, t_object *view);
ZAM_EXPORT t_object *jpatchercontroller_getpatcherview(t_object *x);
ZAM_EXPORT void jpatchercontroller_setautoeditnextbox(t_object *x);
ZAM_EXPORT void jpatchercontroller_setkeepnewobjects(t_object *x, t_atom_long flag);
ZAM_EXPORT void jpatchercontroller_setprotoname(t_object *x, t_symbol *name);
ZAM_EXPORT void jpatchercontroller_setposition(t_object *x, double px, double py);
/* Sets the offset-disabled flag; answers its previous value. */
ZAM_EXPORT t_atom_long jpatchercontroller_disableoffset(t_object *x, t_atom_long flag);
/* The displacement of the next paste. */
ZAM_EXPORT void jpatchercontroller_getpasteoffset(t_object *x, double *px, double *py);

/* ---- Monikers, on the controller's patcher. ---- */

ZAM_EXPORT t_object *jpatchercontroller_objectformoniker(t_object *x, t_object *moniker);
ZAM_EXPORT t_object *jpatchercontroller_monikerforobject(t_object *x, t_object *o);
ZAM_EXPORT t_object *jpatchercontroller_boxfromatom(t_object *x, t_atom *a);

/* ---- Recording primitives: each pushes commands into a group. ---- */

ZAM_EXPORT t_zam_err jpatchercontroller_savelines(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_saveboxes(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_savezorders(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_dosaveboxrects(t_object *x, t_jundo_commandgroup *g, t_symbol *which,
                                                       t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_saveboxrect(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_savebothboxrects(t_object *x, t_jundo_commandgroup *g, t_atom_long argc,
                                                         t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_savetext(t_object *x, t_jundo_commandgroup *g, t_atom *box);
ZAM_EXPORT t_zam_err jpatchercontroller_saveattr(t_object *x, t_jundo_commandgroup *g, t_atom_long argc, t_atom *argv,
                                                 t_symbol *attr);
ZAM_EXPORT t_zam_err jpatchercontroller_savepatcherattr(t_object *x, t_jundo_commandgroup *g, t_symbol *attr);
ZAM_EXPORT t_zam_err jpatchercontroller_savedependencies(t_object *x, t_jundo_commandgroup *g);

/* ---- Edits of boxes, cords, text and the clipboard. ---- */

/* Options of new boxes (bits). */
enum {
    JPC_NEW_FRONT = 1,
    JPC_NEW_SCROLL = 2,
    JPC_NEW_TOOFFSET = 4,
    JPC_NEW_FIXWIDTH = 8,
    JPC_NEW_SELECT = 16,
    JPC_NEW_AVOID = 32,
    JPC_NEW_VISIBLE = 64,
    JPC_NEW_PROTONAME = 128,
    JPC_NEW_POSITION = 256
};

ZAM_EXPORT t_zam_err jpatchercontroller_processnewobjects(t_object *x, t_jundo_commandgroup *g, t_object *view,
                                                          t_atom_long options);
ZAM_EXPORT t_zam_err jpatchercontroller_newobjects(t_object *x, t_atom_long options, t_atom_long argc, t_atom *argv);
/* One box from a box dictionary, which the call takes over; the box or null. */
ZAM_EXPORT t_object *jpatchercontroller_createobject(t_object *x, t_object *d, t_atom_long options);
ZAM_EXPORT t_zam_err jpatchercontroller_removeobjects(t_object *x, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_newlines(t_object *x, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_removelines(t_object *x, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_completeconnection(t_object *x, t_object *line, t_object *box, t_atom_long inlet);
ZAM_EXPORT t_zam_err jpatchercontroller_connectobjects(t_object *x, t_object *box1, t_atom_long outlet, t_object *box2,
                                                       t_atom_long inlet);
ZAM_EXPORT t_zam_err jpatchercontroller_beginentertext(t_object *x, t_atom *box);
ZAM_EXPORT t_zam_err jpatchercontroller_entertext(t_object *x, t_atom *box, t_atom_long fixwidth, const char *text);
ZAM_EXPORT t_zam_err jpatchercontroller_copytodictionary(t_object *x, t_atom_long argc, t_atom *argv, t_object **d);
ZAM_EXPORT t_zam_err jpatchercontroller_copyboxes(t_object *x, t_atom_long argc, t_atom *argv, t_atom_long compressed);
ZAM_EXPORT t_zam_err jpatchercontroller_cutboxes(t_object *x, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_paste(t_object *x);
ZAM_EXPORT t_zam_err jpatchercontroller_pasteat(t_object *x, double px, double py);
ZAM_EXPORT t_zam_err jpatchercontroller_pastefromdictionary(t_object *x, t_object *d, t_atom_long options);
ZAM_EXPORT t_zam_err jpatchercontroller_pastefrombinbuf(t_object *x, void *b, t_atom_long flag, t_atom_long options);
ZAM_EXPORT t_zam_err jpatchercontroller_duplicateboxes(t_object *x, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jpatchercontroller_replaceboxes(t_object *x, t_object *d, t_atom_long argc, t_atom *argv,
                                                     t_atom_long options);
ZAM_EXPORT t_zam_err jpatchercontroller_pastereplaceboxes(t_object *x, t_atom_long argc, t_atom *argv);
/* The replace result; -1 when the class has no such prototype. */
ZAM_EXPORT t_zam_err jpatchercontroller_applyboxprototype(t_object *x, t_object *box, t_symbol *name,
                                                          t_atom_long options);
/* 0, or an error when the file is missing or unreadable. */
ZAM_EXPORT t_zam_err jpatchercontroller_pastefileat(t_object *x, t_symbol *name, double px, double py);
ZAM_EXPORT void jpatchercontroller_pastefileintoobject(void *ignored, t_object *o, t_symbol *name);


/* ---- Edits of arrangement, attributes, cord shapes and dependencies. ----
 * Each is one undoable transaction; box and cord atoms are objects, box
 * ids or monikers.  A move or size records the rectangles only when the
 * innermost open transaction has recorded nothing yet, so that a drag
 * wrapped in one transaction is one undo step. */
ZAM_EXPORT t_zam_err jpatchercontroller_moveboxes(t_object *x, t_atom_long count, t_atom *boxes, t_symbol *selector,
                                                  double dx, double dy);
ZAM_EXPORT t_zam_err jpatchercontroller_sizeboxes(t_object *x, t_atom_long count, t_atom *boxes, t_symbol *selector,
                                                  double dw, double dh);
/* Sets the box's rectangle (selector "patching_rect" or "presentation_rect"),
 * recording the old one when record is non-zero. */
ZAM_EXPORT t_zam_err jpatchercontroller_setboxrect(t_object *x, t_atom_long record, t_atom *box, t_symbol *selector,
                                                   t_rect *rect);
ZAM_EXPORT t_zam_err jpatchercontroller_saveboxrects(t_object *x, t_symbol *selector, t_atom_long count, t_atom *boxes);
/* Aligns the boxes' y to the leftmost box when they spread more across
 * than down, else their x to the topmost. */
ZAM_EXPORT t_zam_err jpatchercontroller_alignboxes(t_object *x, t_symbol *selector, void *ignored, t_atom_long count,
                                                   t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_bringtofront(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_sendtoback(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_bringforward(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_sendbackward(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_includebg(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_excludebg(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_setattr(t_object *x, t_atom_long count, t_atom *objects, t_symbol *attr,
                                                t_atom_long valuecount, t_atom *values);
ZAM_EXPORT t_zam_err jpatchercontroller_hideobjects(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_showobjects(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_ignoreclick(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_respondtoclick(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_addtopresentation(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_removefrompresentation(t_object *x, t_atom_long count, t_atom *boxes);
ZAM_EXPORT t_zam_err jpatchercontroller_setpatcherattr(t_object *x, t_symbol *attr, t_atom_long count, t_atom *values);
/* Cord shapes: "route" and "lineup" of the cords, removing a segment,
 * moving a segment or the midpoints (recorded first when record is set). */
ZAM_EXPORT t_zam_err jpatchercontroller_route(t_object *x, void *ignored, t_atom_long count, t_atom *cords);
ZAM_EXPORT t_zam_err jpatchercontroller_alignlines(t_object *x, void *ignored, t_atom_long count, t_atom *cords);
ZAM_EXPORT t_zam_err jpatchercontroller_removesegment(t_object *x, t_atom *cord, t_atom_long index);
ZAM_EXPORT t_zam_err jpatchercontroller_savelinemidpoints(t_object *x, t_atom_long count, t_atom *cords);
ZAM_EXPORT t_zam_err jpatchercontroller_movesegment(t_object *x, t_atom *cord, t_atom_long record, t_atom_long segment,
                                                    double dx, double dy);
ZAM_EXPORT t_zam_err jpatchercontroller_movelines(t_object *x, t_atom_long record, t_atom_long count, t_atom *cords,
                                                  double dx, double dy);
/* Fits the boxes' widths to their text (one undo step); a box without a
 * "bfixwidth" method is left as it is. */
ZAM_EXPORT t_zam_err jpatchercontroller_fixwidth(t_object *x, t_object *view, t_atom_long count, t_atom *boxes);
ZAM_EXPORT void jpatchercontroller_dofixwidth(t_object *box, t_object *view);
/* Moves boxes sideways so that the cords from outlet 0 or into inlet 0
 * between them run straight; a box that has served as a fixed end is not
 * moved by later cords. */
ZAM_EXPORT t_zam_err jpatchercontroller_alignconnections(t_object *x, void *ignored, t_atom_long count, t_atom *boxes);
/* Pushes the boxes right past every other box they would overlap, by at
 * most 500 units (else not at all); never vertically. */
ZAM_EXPORT t_zam_err jpatchercontroller_movetoavoidcollision(t_object *x, t_atom_long count, t_atom *boxes,
                                                             t_object *view);
/* Puts every attribute of the boxes that differs from its default back to
 * it (one undo step). */
ZAM_EXPORT t_zam_err jpatchercontroller_setdefaults(t_object *x, t_atom_long count, t_atom *boxes);
/* The patcher's dependency list. */
ZAM_EXPORT t_zam_err jpatchercontroller_adddependency(t_object *x, t_symbol *name, t_fourcc type);
ZAM_EXPORT t_zam_err jpatchercontroller_setdependencyat(t_object *x, t_atom_long index, t_symbol *name, t_fourcc type);
ZAM_EXPORT t_zam_err jpatchercontroller_removedependencyat(t_object *x, t_atom_long index);
ZAM_EXPORT t_zam_err jpatchercontroller_cleardependencies(t_object *x);

ZAM_EXTERN_C_END
#endif
