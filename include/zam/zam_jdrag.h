/* Item drags inside the application ("jdrag"): the dragged objects
 * ("dragitem"), the drop actions a target offers ("dropaction"), and the
 * operations with which receivers describe and carry out drops.  Main
 * thread, except that the two text functions may be called from any
 * thread (each thread has its own buffers). */
#pragma once

#include "zam/zam.h"

ZAM_EXTERN_C_BEGIN

/* The toolkit component that shows a dragged object, or null. */
typedef void *(*t_jdrag_componentgetter)(t_object *object);

ZAM_EXPORT t_object *jdrag_new(void);
/* Frees the drag with its items and actions (object_free does the same). */
ZAM_EXPORT void jdrag_free(t_object *drag);
ZAM_EXPORT void jdrag_addsource(t_object *drag, t_object *object, t_jdrag_componentgetter getter);
ZAM_EXPORT t_atom_long jdrag_itemcount(t_object *drag);
/* The object of item index, null when out of range. */
ZAM_EXPORT t_object *jdrag_getobject(t_object *drag, t_atom_long index);
ZAM_EXPORT void jdrag_clearactions(t_object *drag);
ZAM_EXPORT t_atom_long jdrag_actioncount(t_object *drag);
/* The description of action index ("%s" not filled), null when out of range. */
ZAM_EXPORT const char *jdrag_actiondescription(t_object *drag, t_atom_long index);

/* The description the toolkit carries for the drag: the drag's number in
 * lower-case hexadecimal.  The text stays valid until the same thread has
 * made seven more of these texts. */
ZAM_EXPORT const char *jdrag_tostring(t_object *drag);
/* The live drag a description names, or null (any other text, a drag
 * already freed). */
ZAM_EXPORT t_object *jdrag_fromstring(const char *text);

ZAM_EXPORT void jdrag_setglobalcoords(t_object *drag, t_atom_long x, t_atom_long y);
/* The drop point in the receiver's patcher units (the view is not consulted). */
ZAM_EXPORT void jdrag_getlocation(t_object *drag, t_object *view, double *x, double *y);
ZAM_EXPORT void jdrag_setboxlocation(t_object *drag, t_object *box);

/* The item object's "getname" answer (at most 2,047 characters); with quote
 * set, copied with quoting to at most rezLength bytes; empty when the item
 * or its name is missing.  The text stays valid until the same thread has
 * made seven more item strings. */
ZAM_EXPORT const char *jdrag_getitemstring(t_object *drag, t_atom_long index, t_atom_long quote, t_atom_long rezLength);
/* The item string, reduced to its file name when it holds a path, without
 * the suffix of a patcher file. */
ZAM_EXPORT t_symbol *jdrag_getitemsymbol(t_object *drag, t_atom_long index);
/* One symbol per item (its "getname" answer); the atoms are the caller's. */
ZAM_EXPORT t_zam_err jdrag_attribute_getnames(t_object *drag, t_atom_long *count, t_atom **atoms);
/* Flags bit 0 clear: every item's attribute matches; set: at least one. */
ZAM_EXPORT t_atom_long jdrag_matchproperty(t_object *drag, t_symbol *attr, const t_atom *value, t_atom_long flags);
ZAM_EXPORT t_atom_long jdrag_matchdragrole(t_object *drag, t_symbol *role, t_atom_long flags);

ZAM_EXPORT void jdrag_add(t_object *drag, t_object *object, t_symbol *message, const char *description, void *data);
ZAM_EXPORT void jdrag_box_add(t_object *drag, t_object *box, t_symbol *message);
ZAM_EXPORT void jdrag_object_add(t_object *drag, t_object *object, t_symbol *message);

/* Creates the box of the dictionary, which it takes over (freed or made
 * into the box), through the view's patcher's controller: the new box or
 * null. */
ZAM_EXPORT t_object *jdrag_createobject(t_object *drag, t_object *view, t_object *dictionary);
ZAM_EXPORT t_object *jdrag_createnewobj(t_object *drag, t_object *view, const char *classname, const char *args);
ZAM_EXPORT t_object *jdrag_createmessage(t_object *drag, t_object *view, t_symbol *message, t_atom_long count,
                                         t_atom *atoms);
/* Carries out the drop: the first action, or with Alt held the second of
 * two or the one chosen from a menu of three or more. */
ZAM_EXPORT void jdrag_process_drop(t_object *drag, t_object *receiver, t_object *view, t_symbol *kind, double x,
                                   double y);

ZAM_EXTERN_C_END
