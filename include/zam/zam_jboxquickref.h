/*
 * The two pop-up menus that help while patching.
 *
 * The quick-reference menu of a box's inlet lists the attributes and
 * messages of the box's object (and, on request, of the box itself), with
 * frozen attribute values shown in braces and the messages the clicked
 * inlet does not take greyed out, followed by the actions help, reference,
 * search and "Send Message...".  Choosing an attribute or a message makes
 * a box above the box that sends it (a message box, or a button for
 * "bang" and a number box for "int" and "float"), connected to the inlet,
 * as one undo step; a message box whose text has arguments to fill in
 * opens for editing with them selected.
 *
 * The object-list menu over an empty object box lists the class names of
 * each object category in a submenu; the name chosen is typed into the
 * box.  While the mouse is over an item the clue window shows its
 * description from the class's reference information.  Main thread.
 */
#ifndef ZAM_JBOXQUICKREF_H
#define ZAM_JBOXQUICKREF_H
#include "zam_types.h"
#include "zam_hashtab.h"
ZAM_EXTERN_C_BEGIN

/* A header index that no line has. */
#define QUICKREF_NOHEADER 99999
/* The most lines of a quick-reference menu (box lines and object lines). */
#define QUICKREF_MAXLINES 512

/* What the quick-reference menu hands its hover callback: the box, its
 * number of own lines (where the object's lines begin), the number of
 * lines, the indices (from 0) of the "Messages:" and "Attributes:" headers
 * of the box's and of the object's lines (QUICKREF_NOHEADER when missing)
 * and the reference information of the box's class and of its object's
 * class (null when none). */
typedef struct _qr_itemtrack_iter {
    t_object *box;
    t_atom_long boxlines;
    t_atom_long lines;
    t_atom_long boxmessages;
    t_atom_long objmessages;
    t_atom_long boxattributes;
    t_atom_long objattributes;
    t_object *boxref;
    t_object *objref;
} t_qr_itemtrack_iter;

/* Shows the quick-reference menu of inlet `inlet` (0 the leftmost) of the
 * box for the view and carries out the choice.  Mode 1: the box's own
 * attributes (box attributes included) and messages too; mode 2:
 * attributes the user cannot set too. */
ZAM_EXPORT void jbox_quickref_show(t_object *box, t_object *view, t_atom_long mode, t_atom_long inlet);
/* Makes the box that sends the attribute or message `name` to inlet
 * `inlet` of the box (see above). */
ZAM_EXPORT void jbox_quickref_makeobject(t_object *box, t_object *view, t_atom_long inlet, t_symbol *name);
/* The hover callback of the quick-reference menu (arg: its record). */
ZAM_EXPORT void jbox_quickref_itemtrack(void *iter, const char *text, t_atom_long itemid, t_atom_long enabled,
                                        t_atom_long checked, t_atom_long separator);
/* 1 with the item's text (the line, " {", at most four values, "}") in
 * text (size bytes) when the attribute `name` of o is frozen with a
 * non-empty value; 0 otherwise. */
ZAM_EXPORT t_atom_long jbox_quickref_testfrozen(t_object *o, t_symbol *name, const char *line, char *text,
                                                t_atom_long size);
/* 1 when inlet `inlet` of the object does not take the message `name`. */
ZAM_EXPORT t_atom_long jbox_quickref_testdisabled(t_object *o, t_symbol *name, t_atom_long inlet);
/* 1 when the method object of the name in the class's "methods" table has
 * a non-zero "inlet" mask without bit (inlet & 31); 0 otherwise and when
 * the table has no such method object. */
ZAM_EXPORT t_atom_long jbox_quickref_inletcheck(t_hashtab *methods, t_symbol *name, t_atom_long inlet);

/* Shows the object-list menu above the box and types the class chosen
 * into it (the view's "insertboxtext"). */
ZAM_EXPORT void jbox_objectlist_show(t_object *box, t_object *view);
/* The hover callback of the object-list menu. */
ZAM_EXPORT void jbox_objectlist_itemtrack(void *arg, const char *text, t_atom_long itemid, t_atom_long enabled,
                                          t_atom_long checked, t_atom_long separator);

ZAM_EXTERN_C_END
#endif
