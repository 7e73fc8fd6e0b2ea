// Kernel-private parts of prototypes and templates: the service they take
// from the patcher model (the selected box of an old-style patcher), defined
// weakly in core/files/prototypes_links.cpp until its owner defines it, and
// the start-up scan as a step of its own.  Menus and commands are the
// application shell's (zam/zam_jmenu.h).
#pragma once

#include "zam/zam_filetype.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_types.h"

extern "C" {

// ---- The patcher model. ----

// The object of the first selected box in an old-style patcher's box list
// (the box itself when it holds no object), or null.
t_object *patcher_firstselectedobject(t_object *patcher);

} // extern "C"

namespace zamproto {

// Finds "object-prototypes" on the search path and, when it is there, reads
// it into a new table (the old one is freed) and takes it off the search
// list.  Start-up runs it once; a test may run it again.
void scan_prototypes();
// The templates item table of the latest fill, or null.
t_hashtab *templates_table();

} // namespace zamproto
