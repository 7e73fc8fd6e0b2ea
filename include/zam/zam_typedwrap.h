/*
 * Typed call wrappers, attributes of attributes, frozen attribute values and
 * object commands.
 *
 * Typed call wrappers build a typed message's atom list from plain values
 * and perform one operation with it.  The name of a wrapper is the
 * operation's prefix followed by the source of its values:
 *
 *   object_method_...   send a typed message (object_method_typed)
 *   call_method_...     call a typed method function directly
 *   object_attr_set...  set an attribute (object_attr_setvalueof)
 *   attribute_new_...   make an attribute object holding the values
 *   object_new_...      make an object (object_new_typed)
 *
 *   char, long, float, double, sym, obj          one value
 *   char_array ... obj_array                     a count and a value array
 *   parse                                        atoms parsed from a text
 *   binbuf                                       a message buffer's atoms
 *   attrval                                      another object's attribute
 *   objval                                       another object's value
 *   format                                       atom_setformat's format text
 *
 * Where a wrapper takes a return atom, it comes last among the arguments, or
 * just before the format text and its values.  The format wrappers pass on at
 * most sixteen 32-bit words of values (a double, an array or an attribute
 * reference counts as two); the rest of a longer list is cut.  An array
 * wrapper that cannot allocate room for more than 2,048 values performs
 * nothing and returns ZAM_ERR_OUT_OF_MEM.
 *
 * A typed method function has the shape
 *   t_atom_long fn(t_object *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
 * (the argument count travels as a pointer-sized word).
 *
 * Attributes of attributes are the attributes of an attribute object
 * ("label", "style", "category", "disabled", "invisible", "frozen",
 * "freezevalue", ...).  Commands are a per-class table of message -> command
 * function, with optional enablers `t_atom_long enabler(t_object *x,
 * t_symbol *s)` answering non-zero when the command is enabled.
 */
#ifndef ZAM_TYPEDWRAP_H
#define ZAM_TYPEDWRAP_H

#include "zam_types.h"

ZAM_EXTERN_C_BEGIN

/* ---- Direct calls of a typed method function. ---- */

/* fn(x, s, ac, av, rv); -2 when fn is null. */
ZAM_EXPORT t_atom_long call_method_typed(method fn, void *x, t_symbol *s, t_atom_long ac, t_atom *av, t_atom *rv);

/* ---- object_method_... ---- */
ZAM_EXPORT t_zam_err object_method_char(void *x, t_symbol *s, unsigned char v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_long(void *x, t_symbol *s, t_atom_long v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_float(void *x, t_symbol *s, float v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_double(void *x, t_symbol *s, double v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_sym(void *x, t_symbol *s, t_symbol *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_obj(void *x, t_symbol *s, void *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_char_array(void *x, t_symbol *s, t_atom_long n, const unsigned char *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_long_array(void *x, t_symbol *s, t_atom_long n, const t_atom_long *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_float_array(void *x, t_symbol *s, t_atom_long n, const float *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_double_array(void *x, t_symbol *s, t_atom_long n, const double *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_sym_array(void *x, t_symbol *s, t_atom_long n, t_symbol *const *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_obj_array(void *x, t_symbol *s, t_atom_long n, void *const *v, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_parse(void *x, t_symbol *s, const char *text, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_binbuf(void *x, t_symbol *s, void *b, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_attrval(void *x, t_symbol *s, t_symbol *attrname, void *obj, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_objval(void *x, t_symbol *s, void *obj, t_atom *rv);
ZAM_EXPORT t_zam_err object_method_format(void *x, t_symbol *s, t_atom *rv, const char *fmt, ...);

/* ---- call_method_... ---- */
ZAM_EXPORT t_atom_long call_method_char(method fn, void *x, t_symbol *s, unsigned char v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_long(method fn, void *x, t_symbol *s, t_atom_long v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_float(method fn, void *x, t_symbol *s, float v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_double(method fn, void *x, t_symbol *s, double v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_sym(method fn, void *x, t_symbol *s, t_symbol *v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_obj(method fn, void *x, t_symbol *s, void *v, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_char_array(method fn, void *x, t_symbol *s, t_atom_long n, const unsigned char *v,
                                              t_atom *rv);
ZAM_EXPORT t_atom_long call_method_long_array(method fn, void *x, t_symbol *s, t_atom_long n, const t_atom_long *v,
                                              t_atom *rv);
ZAM_EXPORT t_atom_long call_method_float_array(method fn, void *x, t_symbol *s, t_atom_long n, const float *v,
                                               t_atom *rv);
ZAM_EXPORT t_atom_long call_method_double_array(method fn, void *x, t_symbol *s, t_atom_long n, const double *v,
                                                t_atom *rv);
ZAM_EXPORT t_atom_long call_method_sym_array(method fn, void *x, t_symbol *s, t_atom_long n, t_symbol *const *v,
                                             t_atom *rv);
ZAM_EXPORT t_atom_long call_method_obj_array(method fn, void *x, t_symbol *s, t_atom_long n, void *const *v,
                                             t_atom *rv);
ZAM_EXPORT t_atom_long call_method_parse(method fn, void *x, t_symbol *s, const char *text, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_binbuf(method fn, void *x, t_symbol *s, void *b, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_attrval(method fn, void *x, t_symbol *s, t_symbol *attrname, void *obj, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_objval(method fn, void *x, t_symbol *s, void *obj, t_atom *rv);
ZAM_EXPORT t_atom_long call_method_format(method fn, void *x, t_symbol *s, t_atom *rv, const char *fmt, ...);

/* ---- object_attr_set... (the single-value and array setters are in zam_attr.h) ---- */
ZAM_EXPORT t_zam_err object_attr_setparse(void *x, t_symbol *attrname, const char *text);
ZAM_EXPORT t_zam_err object_attr_setbinbuf(void *x, t_symbol *attrname, void *b);
ZAM_EXPORT t_zam_err object_attr_setattrval(void *x, t_symbol *attrname, t_symbol *srcattrname, void *obj);
ZAM_EXPORT t_zam_err object_attr_setobjval(void *x, t_symbol *attrname, void *obj);
ZAM_EXPORT t_zam_err object_attr_setformat(void *x, t_symbol *attrname, const char *fmt, ...);

/* ---- attribute_new_... ---- */

/* A new attribute without getter or setter holding the atoms; a "symbol"
 * attribute given no atoms holds the empty symbol.  Null on failure. */
ZAM_EXPORT t_object *attribute_new_atoms(const char *name, t_symbol *type, t_atom_long flags, t_atom_long ac,
                                         t_atom *av);
ZAM_EXPORT t_object *attribute_new_parse(const char *name, t_symbol *type, t_atom_long flags, const char *text);
ZAM_EXPORT t_object *attribute_new_binbuf(const char *name, t_symbol *type, t_atom_long flags, void *b);
ZAM_EXPORT t_object *attribute_new_attrval(const char *name, t_symbol *type, t_atom_long flags, t_symbol *attrname,
                                           void *obj);
ZAM_EXPORT t_object *attribute_new_objval(const char *name, t_symbol *type, t_atom_long flags, void *obj);
ZAM_EXPORT t_object *attribute_new_format(const char *name, t_symbol *type, t_atom_long flags, const char *fmt, ...);

/* ---- object_new_... ---- */
ZAM_EXPORT void *object_new_parse(t_symbol *name_space, t_symbol *classname, const char *text);
ZAM_EXPORT void *object_new_binbuf(t_symbol *name_space, t_symbol *classname, void *b);
ZAM_EXPORT void *object_new_attrval(t_symbol *name_space, t_symbol *classname, t_symbol *attrname, void *obj);
ZAM_EXPORT void *object_new_objval(t_symbol *name_space, t_symbol *classname, void *obj);
ZAM_EXPORT void *object_new_format(t_symbol *name_space, t_symbol *classname, const char *fmt, ...);

/* ---- Attributes of attributes. ---- */

/* The attribute `attrattrname` of x's attribute `attrname`; null when either
 * is missing. */
ZAM_EXPORT t_object *object_attr_attr_get(void *x, t_symbol *attrname, t_symbol *attrattrname);
/* object_attr_getlong of the attribute-attribute attrattrname. */
ZAM_EXPORT t_atom_long object_attr_attr_getlong(void *x, t_symbol *attrname, t_symbol *attrattrname);
/* Freezes (freeze non-zero) or thaws the attribute's value: -1 when x has no
 * such attribute, or when thawing a value never frozen; notifies x
 * "attr_freeze". */
ZAM_EXPORT t_zam_err object_attr_freeze(void *x, t_symbol *attrname, t_atom_long freeze);
/* The frozen value while the attribute is frozen; otherwise -1 when
 * onlyfrozen is non-zero, else the current value. */
ZAM_EXPORT t_zam_err object_attr_getvalueof_frozen(void *x, t_symbol *attrname, t_atom_long onlyfrozen,
                                                   t_atom_long *ac, t_atom **av);
/* Sets the attribute to its frozen value: 0, or the error of reading it. */
ZAM_EXPORT t_zam_err object_attr_copyfrozenvalue(void *x, t_symbol *attrname);
ZAM_EXPORT t_zam_err object_attr_attr_setvalueof(void *x, t_symbol *attrname, t_symbol *attrattrname, t_atom_long ac,
                                                 t_atom *av);
ZAM_EXPORT t_zam_err object_attr_attr_getvalueof(void *x, t_symbol *attrname, t_symbol *attrattrname,
                                                 t_atom_long *ac, t_atom **av);
ZAM_EXPORT t_object *class_attr_attr_get(t_class *c, t_symbol *attrname, t_symbol *attrattrname);
ZAM_EXPORT t_zam_err class_attr_attr_setvalueof(t_class *c, t_symbol *attrname, t_symbol *attrattrname,
                                                t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err class_attr_attr_getvalueof(t_class *c, t_symbol *attrname, t_symbol *attrattrname,
                                                t_atom_long *ac, t_atom **av);

/* Adds attr to the class attribute attrname; -1 when the class has none. */
ZAM_EXPORT t_zam_err class_attr_addattr(t_class *c, t_symbol *attrname, t_object *attr);
/* Gives x its own copy of the attribute it sees under attrname: 0 when it
 * already has one; -1 (with an error posted) when there is no attribute or it
 * cannot be copied. */
ZAM_EXPORT t_zam_err object_attr_enforcelocal(void *x, t_symbol *attrname);
/* Adds attr to x's own copy of its attribute attrname; -1 when that copy
 * cannot be made. */
ZAM_EXPORT t_zam_err object_attr_addattr(void *x, t_symbol *attrname, t_object *attr);

/* Make an attribute from a name, a type, flags and values, then add it; -1
 * when the attribute cannot be made.  An attribute that cannot be added is
 * freed. */
ZAM_EXPORT t_zam_err class_addattr_atoms(t_class *c, const char *name, t_symbol *type, t_atom_long flags,
                                         t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err class_addattr_parse(t_class *c, const char *name, t_symbol *type, t_atom_long flags,
                                         const char *text);
ZAM_EXPORT t_zam_err class_addattr_format(t_class *c, const char *name, t_symbol *type, t_atom_long flags,
                                          const char *fmt, ...);
ZAM_EXPORT t_zam_err class_attr_addattr_atoms(t_class *c, const char *attrname, const char *attrattrname,
                                              t_symbol *type, t_atom_long flags, t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrattrname,
                                              t_symbol *type, t_atom_long flags, const char *text);
ZAM_EXPORT t_zam_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrattrname,
                                               t_symbol *type, t_atom_long flags, const char *fmt, ...);
ZAM_EXPORT t_zam_err object_addattr_atoms(void *x, const char *name, t_symbol *type, t_atom_long flags,
                                          t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err object_addattr_parse(void *x, const char *name, t_symbol *type, t_atom_long flags,
                                          const char *text);
ZAM_EXPORT t_zam_err object_addattr_format(void *x, const char *name, t_symbol *type, t_atom_long flags,
                                           const char *fmt, ...);
ZAM_EXPORT t_zam_err object_attr_addattr_atoms(void *x, const char *attrname, const char *attrattrname,
                                               t_symbol *type, t_atom_long flags, t_atom_long ac, t_atom *av);
ZAM_EXPORT t_zam_err object_attr_addattr_parse(void *x, const char *attrname, const char *attrattrname,
                                               t_symbol *type, t_atom_long flags, const char *text);
ZAM_EXPORT t_zam_err object_attr_addattr_format(void *x, const char *attrname, const char *attrattrname,
                                                t_symbol *type, t_atom_long flags, const char *fmt, ...);

/* The "disabled" / "invisible" marks of x's attribute; -1 when x has no such
 * attribute.  Notifies x "attr_setdisabled" / "attr_setinvisible". */
ZAM_EXPORT t_zam_err object_attr_setdisabled(void *x, t_symbol *attrname, t_atom_long way);
ZAM_EXPORT t_zam_err object_attr_setinvisible(void *x, t_symbol *attrname, t_atom_long way);

/* ---- Object commands. ---- */

/* Registers message as a command of the class: a typed method (type 14)
 * running handler, or cmd when handler is null; cmd and enabler go into the
 * class's command and enabler tables. */
ZAM_EXPORT t_zam_err class_addcommand(t_class *c, method cmd, method enabler, method handler, const char *message);
/* -1 when the class has no such table, else the lookup's result. */
ZAM_EXPORT t_zam_err object_getcommand(void *x, t_symbol *message, method *out);
ZAM_EXPORT t_zam_err object_getenabler(void *x, t_symbol *message, method *out);
/* The enabler's answer; 0 when the command has no enabler. */
ZAM_EXPORT t_atom_long object_commandenabled(void *x, t_symbol *message);
/* The command's result; 0 when there is no command. */
ZAM_EXPORT t_atom_long object_handlecommand(void *x, t_symbol *message, t_atom_long ac, t_atom *av, t_atom *rv);

ZAM_EXTERN_C_END

#endif
