/*
 * Object lists, symbol holders and attribute queries: the building blocks
 * with which the inspector works on a set of objects at once.
 *
 * An object list ("objectlist", made by objectlist_new and freed with
 * object_free) is an ordered array of object pointers that it owns; the
 * objects themselves are neither retained nor freed, and entries may
 * repeat.  Most queries read only the first entry; those that look at
 * every entry say so.  A "symobj" holds one symbol so that a symbol can be
 * kept where only objects are stored (obex data, a class's extra data).
 * The attribute queries read an attribute's attribute-attributes ("style",
 * "category", "label", "frozen", ...); a missing attribute or
 * attribute-attribute reads as 0 or null.  Main thread only.
 */
#ifndef ZAM_OBJECTLIST_H
#define ZAM_OBJECTLIST_H
#include "zam_types.h"
#include "zam_dictionary.h"

ZAM_EXTERN_C_BEGIN

typedef struct _objectlist {
    t_object ob;
    t_atom_long count;
    t_object **objects; /* owned (sysmem_newptr); null while the count is 0 */
} t_objectlist;

/* ---- Construction and basic access. ---- */

/* A list of count entries: the pointers copied when objects is given, else
 * cleared slots to be filled.  Null for a negative count or on failure. */
ZAM_EXPORT t_objectlist *objectlist_new(t_atom_long count, t_object **objects);
/* The entries from atoms: with aslongs set each atom's long value is the
 * object pointer, else each atom's object value. */
ZAM_EXPORT t_objectlist *objectlist_new_fromatoms(t_atom_long count, t_atom *atoms, t_atom_long aslongs);
/* A new list of the objects inside the boxes of a list (same order). */
ZAM_EXPORT t_objectlist *objectlist_fromboxobjectlist(t_objectlist *boxes);
/* The list's destructor: releases the array and leaves the count 0 (the
 * list itself goes with object_free). */
ZAM_EXPORT void objectlist_free(t_objectlist *x);
/* Entry 0; null for a null or empty list. */
ZAM_EXPORT t_object *objectlist_getfirst(t_objectlist *x);
ZAM_EXPORT t_atom_long objectlist_count(t_objectlist *x);
/* The entries as object atoms: *atoms is allocated (atom_alloc_array) when
 * the caller passes none or too few, *count set to the list's count. */
ZAM_EXPORT void objectlist_toatoms(t_objectlist *x, t_atom_long *count, t_atom **atoms);

/* ---- Comparison and search. ---- */

ZAM_EXPORT t_atom_long objectlist_same(t_objectlist *a, t_objectlist *b);
ZAM_EXPORT t_atom_long objectlist_atom_sameobjects(t_objectlist *x, t_atom_long n, t_atom *atoms);
ZAM_EXPORT t_atom_long objectlist_sameobjects(t_objectlist *x, t_atom_long n, t_object **objects);
ZAM_EXPORT t_atom_long objectlist_contains(t_objectlist *x, t_object *obj);
/* The count is n and every given pointer is an entry (order ignored). */
ZAM_EXPORT t_atom_long objectlist_matchlist(t_objectlist *x, t_atom_long n, t_object **objects);
/* Every entry has the class name of entry 0 (false when empty). */
ZAM_EXPORT t_atom_long objectlist_sameclass(t_objectlist *x);
/* That common class name, or null. */
ZAM_EXPORT t_symbol *objectlist_classname(t_objectlist *x);
/* The display name of entry 0, "multiple objects" when another entry's
 * display name differs; null for an empty list. */
ZAM_EXPORT t_symbol *objectlist_objectname(t_objectlist *x);
/* The display name of a box: the class name of the object inside it, or
 * the box's own class name when it holds none or is an inspector box; the
 * class name of anything that is not a box. */
ZAM_EXPORT t_symbol *jinspector_objectname(t_object *x);

/* ---- Changing the list. ---- */

/* Removes the last entry equal to obj; nothing when absent. */
ZAM_EXPORT void objectlist_remove(t_objectlist *x, t_object *obj);

/* ---- Operations on every entry. ---- */

ZAM_EXPORT void objectlist_attach(t_objectlist *x, t_object *client);
ZAM_EXPORT void objectlist_detach(t_objectlist *x, t_object *client);
ZAM_EXPORT void objectlist_notify(t_objectlist *x, t_symbol *message, void *data);
/* Opens the patcher of the entries and highlights them. */
ZAM_EXPORT void objectlist_show(t_objectlist *x);
/* Sets the attribute on every entry (a patcher through its controller,
 * undoably); the last result. */
ZAM_EXPORT t_zam_err objectlist_attr_setvalueof(t_objectlist *x, t_symbol *name, t_atom_long argc, t_atom *argv);
/* One undoable change of the attribute on every entry through the
 * controller; nothing for an empty list. */
ZAM_EXPORT t_zam_err objectlist_setattr(t_objectlist *x, t_symbol *name, t_object *controller, t_atom_long argc,
                                        t_atom *argv);
/* Applies the dictionary to the named attribute of every entry, inside one
 * "pasteattr" transaction of entry 0's patcher when it has a controller. */
ZAM_EXPORT t_zam_err objectlist_apply(t_objectlist *x, t_symbol *name, t_dictionary *d);
/* A new instance attribute on every entry, set from the atoms and marked
 * "instanceattr"; the attribute made for entry 0. */
ZAM_EXPORT t_object *objectlist_addattr(t_objectlist *x, t_symbol *name, t_symbol *type, t_atom_long flags,
                                        t_atom_long argc, t_atom *argv);
ZAM_EXPORT void objectlist_deleteattr(t_objectlist *x, t_symbol *name);
ZAM_EXPORT void objectlist_freeze(t_objectlist *x, t_symbol *name, t_atom_long on);
/* Every entry whose attribute is frozen gets its frozen value back. */
ZAM_EXPORT void objectlist_attr_settofrozenvalue(t_objectlist *x, t_symbol *name);
ZAM_EXPORT void objectlist_attr_setunits(t_objectlist *x, t_symbol *name, t_symbol *unit);

/* ---- Queries of entry 0. ---- */

ZAM_EXPORT t_object *objectlist_attr_get(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_zam_err objectlist_attr_getvalueof(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT double objectlist_attr_getfloat(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_symbol *objectlist_attr_getsym(t_objectlist *x, t_symbol *name);
ZAM_EXPORT char objectlist_attr_getchar(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_usercanset(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_canfreeze(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_zam_err objectlist_attr_getunitsyms(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_atom_long objectlist_attr_disabled(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_isparam(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_params_purgeable(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_numeric(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_instanceattr(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_symbol *objectlist_attr_geteditortype(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_zam_err objectlist_attr_gettext(t_objectlist *x, t_symbol *name, t_atom_long *length, char **text);
ZAM_EXPORT t_zam_err objectlist_attr_gettext_frozen(t_objectlist *x, t_symbol *name, t_atom_long frozen,
                                                    t_atom_long *length, char **text);
ZAM_EXPORT t_zam_err objectlist_attr_getunits(t_objectlist *x, t_symbol *name, char *buffer, t_atom_long length);
ZAM_EXPORT t_symbol *objectlist_attr_getlabel(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_zam_err objectlist_attr_getenumvals(t_objectlist *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err objectlist_attr_getenumenabled(t_objectlist *x, t_symbol *name, t_atom_long *argc,
                                                    t_atom **argv);
/* Sends the message with up to 16 argument words to entry 0. */
ZAM_EXPORT void *objectlist_method_cta(t_objectlist *x, t_symbol *message, ...);

/* ---- Queries of every entry. ---- */

ZAM_EXPORT t_atom_long objectlist_attr_anyfrozen(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_allfrozen(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_anyfrozen_deviating(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_allsaveable(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_hasdefault(t_objectlist *x, t_symbol *name);
ZAM_EXPORT t_atom_long objectlist_attr_hasdefault_deviating(t_objectlist *x, t_symbol *name);

/* ---- Attribute queries of one object. ---- */

/* The user may read it, it is no alias and it is not invisible. */
ZAM_EXPORT t_atom_long object_attr_inspectable(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_disabled(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_frozen(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_jboxattr(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_instanceattr(t_object *x, t_symbol *name);
/* "save", else "jboxattr", else "selfsave". */
ZAM_EXPORT t_atom_long object_attr_saveable(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_unique(t_object *x, t_symbol *name);
/* A "Parameter" attribute of an object with "parameter_enable". */
ZAM_EXPORT t_atom_long object_attr_isparam(t_object *x, t_symbol *name);
/* A "Parameter" attribute (not "parameter_enable" itself) of an object
 * whose "parameter_enable" is 0. */
ZAM_EXPORT t_atom_long object_attr_params_purgeable(t_object *x, t_symbol *name);
/* 2 a float number, 1 an integer, 0 anything else (arrays too). */
ZAM_EXPORT t_atom_long object_attr_numeric(t_object *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_hasdefault(t_object *x, t_symbol *name);
/* The "label", or the attribute's name when it has none. */
ZAM_EXPORT t_symbol *object_attr_getlabel(t_object *x, t_symbol *name);
ZAM_EXPORT t_zam_err object_attr_getunits(t_object *x, t_symbol *name, char *buffer, t_atom_long length);
ZAM_EXPORT void object_attr_setunits(t_object *x, t_symbol *name, t_symbol *unit);
ZAM_EXPORT t_zam_err object_attr_getunitsyms(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err object_attr_getenumvals(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err object_attr_getenumenabled(t_object *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
/* The editor type: the "style" (an enum "fontsize" becomes "fontsize"),
 * else derived from the type ("text", "flonum", "number",
 * "text_onesymbol"); null when the attribute has no "style" at all. */
ZAM_EXPORT t_symbol *object_attr_geteditortype(t_object *x, t_symbol *name);
/* The frozen value equals the current one (false without a frozen value). */
ZAM_EXPORT t_atom_long frozen_comparevalue(t_object *x, t_symbol *name);
/* The value as text: the frozen value with frozen set.  No value gives a
 * shared empty string (not to be freed); any other text is the caller's
 * to free. */
ZAM_EXPORT t_zam_err object_attr_gettext_frozen(t_object *x, t_symbol *name, t_atom_long frozen, t_atom_long *length,
                                                char **text);
ZAM_EXPORT t_zam_err object_attr_gettext(t_object *x, t_symbol *name, t_atom_long *length, char **text);
/* One atom copied; several made into one symbol of their text. */
ZAM_EXPORT void jinspector_decomma(t_atom_long argc, t_atom *argv, t_atom *out);

/* ---- The attributes an inspector lists. ---- */

/* The names of the inspectable attributes of entry 0, in its order, when
 * every entry has one class that is not "jpatcher"; else none.  *names is
 * a new array (sysmem_freeptr) or null, *count its length. */
ZAM_EXPORT void objectlist_getcommonobjattributes(t_objectlist *x, t_atom_long *count, t_symbol ***names);
/* The names of entry 0's attributes, in its order, that every tested entry
 * has and can show, and (with several entries) none marks "unique"; one
 * entry is tested itself, of several the entries after the first.  *names
 * as above. */
ZAM_EXPORT void objectlist_getcommonboxattributes(t_objectlist *x, t_atom_long *count, t_symbol ***names);

/* ---- Symbol holders. ---- */

ZAM_EXPORT t_zam_err object_obex_store_symbol(t_object *x, t_symbol *key, t_symbol *s);
ZAM_EXPORT t_zam_err object_obex_lookup_symbol(t_object *x, t_symbol *key, t_symbol **s);
ZAM_EXPORT t_zam_err class_extra_store_symbol(t_class *c, t_symbol *key, t_symbol *s);
ZAM_EXPORT t_zam_err class_extra_lookup_symbol(t_class *c, t_symbol *key, t_symbol **s);

ZAM_EXTERN_C_END
#endif
