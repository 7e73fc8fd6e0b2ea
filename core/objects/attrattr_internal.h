// Kernel-private operations on attributes of attributes: reading a mark as a
// long, freezing an attribute's value and reading or restoring the frozen
// value.  Used by dictionaries, object defaults and preferences.
#pragma once

#include "zam/zam_types.h"

#include <stdarg.h>

extern "C" {
// object_attr_getlong of the attribute-attribute attrattrname.
ZAM_EXPORT t_atom_long object_attr_attr_getlong(void *x, t_symbol *attrname, t_symbol *attrattrname);
// Freezes (freeze non-zero) or thaws the attribute's value: -1 when x has no
// such attribute, or when thawing a value never frozen; notifies x
// "attr_freeze".
ZAM_EXPORT t_zam_err object_attr_freeze(void *x, t_symbol *attrname, t_atom_long freeze);
// The frozen value while the attribute is frozen; otherwise -1 when
// onlyfrozen is non-zero, else the current value.
ZAM_EXPORT t_zam_err object_attr_getvalueof_frozen(void *x, t_symbol *attrname, t_atom_long onlyfrozen,
                                                   t_atom_long *ac, t_atom **av);
// Sets the attribute to its frozen value: 0, or the error of reading it.
ZAM_EXPORT t_zam_err object_attr_copyfrozenvalue(void *x, t_symbol *attrname);
}

// attribute_new_format with the values as a va_list.
t_object *typedwrap_attribute_new_formatv(const char *name, t_symbol *type, t_atom_long flags, const char *fmt,
                                          va_list ap);
