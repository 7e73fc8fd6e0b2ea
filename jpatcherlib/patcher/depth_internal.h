// How deep patchers nest: the one limit on the nesting of subpatchers that
// opening, pasting, making and saving keep, and the measures of depth it
// is checked against.  A top-level patcher stands at depth 0, a subpatcher
// of it at depth 1, and so on.
#pragma once

#include "zam/zam.h"
#include "zam/zam_json.h"

namespace zam_jpatcher {

// The deepest a patcher may stand below its top-level patcher.  Saving,
// loading, walking and freeing a tree recurse once per level, so the limit
// keeps them well inside the stack of the main thread (and of any thread
// of the default size), also with the larger frames of the address
// checker; and since each level costs four levels of a patcher file's
// JSON text, the reader admits every file such a tree writes.
constexpr t_atom_long kMaxPatcherDepth = 256;
static_assert(JSONREADER_MAXDEPTH >= 4 * kMaxPatcherDepth + 8,
              "the JSON reader reads every patcher file that a tree within the depth limit writes");

// How many patchers stand above p (through the boxes that hold them; for a
// patcher still being made inside another, through the one it is made in).
t_atom_long nesting_depth(t_object *p);
// The depth of a patcher made now: one below the patcher that "#P" names,
// 0 when none does.
t_atom_long new_patcher_depth();
// How many levels of patchers a patcher dictionary holds below itself: the
// most dictionaries under the key "patcher" on any path through its
// dictionaries and arrays (0 for one without subpatchers).  Walked without
// recursion; counting stops once it passes the limit.
t_atom_long dictionary_nesting(t_object *d);
// How many levels of patchers stand below p (the subpatchers of its
// boxes, walked without recursion; counting stops once it passes the
// limit).
t_atom_long tree_nesting(t_object *p);
// True when a patcher made now at that depth (from the dictionary, when
// given) is within the limit; otherwise posts the refusal, naming the
// patcher file being loaded (or the one the dictionary names).
bool new_patcher_fits(t_atom_long depth, t_object *patcherdict = nullptr);
// How many levels of patchers stand below a box (through the patchers its
// object answers to "subpatcher"): 0 for a box holding none.
t_atom_long box_nesting(t_object *box);
// True when a patcher at that depth is within the limit; otherwise posts
// that "what" (a file name or an action) would nest patchers deeper than
// the limit, followed by "done" ("not opened", "not saved", ...).
bool nesting_fits(t_atom_long depth, const char *what, const char *done);
// How many refusals nesting_fits has made: a box whose making counted one
// more was refused for its subpatcher, and no placeholder stands for it.
t_atom_long depth_refusals();

} // namespace zam_jpatcher
