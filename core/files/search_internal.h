// Kernel-private parts of the search lists, the path cache and file
// watching: the default folder as the path module sees it, the links to
// subsystems built elsewhere (open collectives, the remote path mirror, the
// user's search-path slots), and the calls between the search list and the
// path cache.
#pragma once

#include "zam/zam_search.h"

namespace zamsearch {

// ---- The default folder, for the path module (any thread). ----

// The first folder of the default list, or 0.
short default_get();
// A folder ID (negative) makes the default list that folder alone; any
// other value empties it.
ZAM_EXPORT void default_set(short path);

// Removes a folder and its subfolders from the search list and keeps them
// off it: a later walk of the folder that holds it (a rescan after a
// change) does not add them again.
void searchlist_keepoff(short path);

// ---- Links to other subsystems. ----

// Open collectives (defined with them): finds an entry named name (with path 0, in the first
// open collective that has one) whose type is listed.  0 with the
// collective's path ID, the entry's type and whether the entry is marked
// low-priority; -1 when none.
short collective_filesearch(const char *name, short path, short *outpath, t_fourcc *outtype,
                            const t_fourcc *typelist, short count, short *lowpriority);
// The remote path mirror: told of a root folder added to and about to be
// removed from the search list.
void mirror_pathadded(short path, short recursive);
void mirror_pathwillberemoved(short path);
// The user's search-path slots: stores a folder's absolute name in a slot
// (label "<none>", flags = recursive).
void searchslot_store(short slot, const char *pathname, short recursive);

// ---- Between the search list and the path cache. ----

// The cache reads a folder of the search list (when the cache exists).
void cache_addfolder(short path);
// The cache drops a folder (when the cache exists).
void cache_removefolder(short path);

} // namespace zamsearch
