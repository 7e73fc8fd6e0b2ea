/*
 * New boxes put into a patcher through one of its views, the object and
 * navigator palettes placed beside the view and typed messages to boxes.
 * A point (x, y) is in canvas units of the view;
 * the commands of key presses pass the mouse position there.  Every
 * insertion runs through the patcher's controller: one undo step, the new
 * boxes selected in this view.  Main thread only.
 */
#ifndef ZAM_PATCHERVIEW_INSERT_H
#define ZAM_PATCHERVIEW_INSERT_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Puts the box of a box dictionary (not freed) into the view's patcher,
 * brought to the front, selected and moved into the visible area; the
 * controller opens the next box made for text editing. */
ZAM_EXPORT void patcherview_doinsert(t_object *view, t_object *boxdict);
/* A box of the class over the rectangle. */
ZAM_EXPORT void patcherview_insertobjwithrect(t_object *view, t_symbol *classname, const t_rect *rect);
/* A box from the atoms as box text at the point: text beginning with
 * "newobj" names the class and attributes itself, any other text is the
 * text of an object box; nothing without atoms. */
ZAM_EXPORT void patcherview_insertobj(t_object *view, t_atom_long count, t_atom *atoms, double x, double y);
/* An empty object box at the point, in text editing with the symbol of
 * the first atom (if any) typed into it. */
ZAM_EXPORT void patcherview_inserttextobj(t_object *view, t_atom_long count, t_atom *atoms, double x, double y);
/* The object palette opened at the point (recent: showing the recent
 * objects; insertrecent keeps the point inside the visible area first). */
ZAM_EXPORT void patcherview_insertobjectpalette(t_object *view, t_atom_long count, t_atom *atoms, double x, double y);
ZAM_EXPORT void patcherview_insertrecent(t_object *view, t_atom_long count, t_atom *atoms, double x, double y);
/* atoms: [x, y [, show recent]]; without a point, the centre of the
 * visible area.  Nothing while the view's palette is shown. */
ZAM_EXPORT void patcherview_objectpalette(t_object *view, t_atom_long count, t_atom *atoms);
/* The wrapped box dictionaries chosen in the palette, placed at the
 * palette's insertion point (else the centre of the visible area). */
ZAM_EXPORT void patcherview_newobjects(t_object *view, t_atom_long count, t_atom *atoms);
/* Pastes a message buffer of a box prototype at the palette's insertion
 * point, its boxes given the prototype's name; one undo step. */
ZAM_EXPORT void patcherview_prototype_binbuf(t_object *view, void *binbuf, t_symbol *prototypename);
/* The navigator palette beside the view, pointed at it. */
ZAM_EXPORT void patcherview_navigate(t_object *view);
/* The new-object list over an empty object box. */
ZAM_EXPORT void patcherview_objectlist(t_object *view, t_atom_long count, t_atom *atoms);
/* The class's prototypes rescanned for the object palette, when it exists. */
ZAM_EXPORT void patcherview_updateprototypelist(t_symbol *classname);
ZAM_EXPORT void patcherview_makepalette(void);
/* A message typed once, evaluated by each box's object; sendmessage asks
 * it for the selected boxes. */
ZAM_EXPORT void patcherview_sendboxmsg(t_object *view, t_atom_long count, t_atom *boxes);
ZAM_EXPORT void patcherview_sendmessage(t_object *view);

ZAM_EXTERN_C_END
#endif
