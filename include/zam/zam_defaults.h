/*
 * Object defaults: the value a class attribute takes in newly made boxes
 * and patchers, changed by the user for the whole system.  One object of
 * the class "defaults", bound to the symbol "defs", holds them all, one
 * instance attribute per default named "%s_%s" from the class and the
 * attribute.  Defaults come from class attributes with a "defaultname",
 * from definition files in the "default-definitions" folder, and from the
 * user's saved values in "defaults.zamdefaults" (only the values that
 * differ from the defined ones are saved).  Objects attached to a
 * defaults object hear "defaultvaluechanged" with a defaults_change_data.
 *
 * Patcher defaults: named atom lists per patcher, for plug-in objects.
 *
 * Main thread only.
 */
#ifndef ZAM_DEFAULTS_H
#define ZAM_DEFAULTS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

struct _jrgba;

/* The record sent with "defaultvaluechanged"; the atoms belong to the
 * sender and are valid only during the notification. */
typedef struct _defaults_change_data {
    t_object *defaults;
    t_int32 oldcount;
    t_atom *oldatoms;
    t_symbol *attrname;
    t_symbol *classname;
    t_int32 newcount;
    t_atom *newatoms;
    t_symbol *name;
} defaults_change_data;

ZAM_EXPORT t_object *defaults_getinstance(void);
ZAM_EXPORT void defaults_startup(void);
ZAM_EXPORT void defaults_shutdown(void);
ZAM_EXPORT t_zam_err defaults_register(t_class *c, t_object *attr);
/* "%s_%s" of the class and attribute names. */
ZAM_EXPORT t_symbol *defaults_sym(t_symbol *classname, t_symbol *attrname);
/* "Patcher" for "jpatcher"; "<class>.svg" when such a file is on the
 * search path; else the class name. */
ZAM_EXPORT t_symbol *defaults_category(t_symbol *classname);
/* A new default attribute (not added to any object). */
ZAM_EXPORT t_object *defaults_define(t_symbol *classname, t_symbol *attrname, t_symbol *label, t_symbol *style,
                                     t_symbol *category, t_atom_long enumcount, t_atom *enumvals, t_atom *def);
ZAM_EXPORT t_object *defaults_define_parse(const char *classname, const char *attrname, const char *label,
                                           const char *style, const char *category, const char *deftext);
ZAM_EXPORT t_zam_err defaults_getatom(t_object *defaults, t_symbol *classname, t_symbol *attrname, t_atom *result);
/* 0 with the default of an object's attribute; *mustfree 1: the caller
 * frees the atoms with sysmem_freeptr. */
ZAM_EXPORT t_zam_err defaults_attr_getvalueof(t_object *x, t_symbol *attrname, t_atom_long *count, t_atom **atoms,
                                              char *mustfree);
ZAM_EXPORT t_atom_long defaults_comparevalue(t_object *x, t_symbol *attrname);
ZAM_EXPORT t_atom_long defaults_comparecolor(t_object *x, t_symbol *attrname, const struct _jrgba *color);
ZAM_EXPORT void defaults_setdefaultvalue(t_object *x, defaults_change_data *change);
/* The accessors of every default attribute. */
ZAM_EXPORT t_zam_err defaults_attr_get(t_object *x, t_object *attr, t_atom_long *count, t_atom **atoms);
ZAM_EXPORT t_zam_err defaults_attr_set(t_object *x, t_object *attr, t_atom_long count, t_atom *atoms);
ZAM_EXPORT void defaults_listskinfiles(void);

/* ---- Patcher defaults (patcher null: the global level). ---- */
ZAM_EXPORT void patcher_setdefault(t_object *patcher, t_symbol *name, t_atom_long count, t_atom *atoms);
/* *count holds the room of atoms on entry (at most that many are copied)
 * and the stored count on return; 0, or -1 when no level has the name. */
ZAM_EXPORT t_zam_err patcher_getdefault(t_object *patcher, t_symbol *name, t_atom_long *count, t_atom *atoms);
ZAM_EXPORT t_zam_err patcher_removedefault(t_object *patcher, t_symbol *name);

ZAM_EXTERN_C_END
#endif
