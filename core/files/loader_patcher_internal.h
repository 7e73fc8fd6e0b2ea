// Kernel-private parts of the loader: the calls it makes into layers built
// elsewhere.  Each has a weak minimal form in core/files/loader.cpp that the
// owning layer replaces, except that of the patcher library
// (jpatcherlib/patcher: jpatcher_setobexprototype).
#pragma once

#include "zam/zam_loader_patcher.h"
// The text editor windows of the tool-window layer (jed_binbuf,
// jed_openfile).
#include "zam/zam_jed.h"
// The recent-files list (recent_add) of the application shell.
#include "zam/zam_windowlist.h"

extern "C" {
// Loads an external object file so that its class registers itself: 0, or
// -1 (or a system error) on failure.  Minimal form: -1.
ZAM_EXPORT short external_load(const char *name, short path, t_symbol *classname);
// Hands a prototype to the patcher model for the next patcher it makes.
ZAM_EXPORT void jpatcher_setobexprototype(t_object *prototype);
// Tells the "opened" objects registered for the type (or for any type) that
// the file was opened: 1 when one took it.  Minimal form: 0.
ZAM_EXPORT short opened_load(const char *name, short path, t_fourcc type);
}

// Callback handed to the "iterate" class method of the window class
// "jwind": called with each top-level window's owner, the data and the
// window; nonzero stops the walk.
typedef t_atom_long (*t_loader_windowfn)(t_object *owner, void *data, t_object *window);
