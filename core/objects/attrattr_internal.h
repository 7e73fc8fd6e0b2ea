// Kernel-private operations on attributes of attributes: reading a mark as a
// long, freezing an attribute's value and reading or restoring the frozen
// value.  Used by dictionaries, object defaults and preferences.
#pragma once

#include "zam/zam_typedwrap.h"
#include "zam/zam_types.h"

#include <stdarg.h>

// object_attr_attr_getlong, object_attr_freeze, object_attr_getvalueof_frozen
// and object_attr_copyfrozenvalue are declared in zam/zam_typedwrap.h.

// attribute_new_format with the values as a va_list.
t_object *typedwrap_attribute_new_formatv(const char *name, t_symbol *type, t_atom_long flags, const char *fmt,
                                          va_list ap);
