// What the arrangement and query files of the patcher share, and the box
// and view services they take from the other parts of the library.
#pragma once

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jboxgeometry.h"

#include <unordered_set>
#include <vector>

namespace zam_arrange {

// The boxes of the patcher, for checking that a pointer still names one.
std::unordered_set<t_object *> box_set(t_jpatcher *x);
// The box an atom names, when it is a box of the patcher; else null.
t_object *member_box(t_jpatcher *x, const std::unordered_set<t_object *> &boxes, t_atom *a);

// Updates every cord with a box at either end marked at the patcher's
// current level (the end of a bulk update), sorting each source outlet
// that needs it once.
void update_marked_lines(t_jpatcher *x);

// A level of temporary marks open for the life of the object, with the
// boxes of the atoms marked.
class MarkLevel {
public:
    MarkLevel(t_jpatcher *x, t_atom_long argc, t_atom *argv);
    ~MarkLevel();
    MarkLevel(const MarkLevel &) = delete;
    MarkLevel &operator=(const MarkLevel &) = delete;
    bool marked(t_object *box) const;
    void unmark(t_object *box) const;

private:
    t_jpatcher *m_x;
};

} // namespace zam_arrange

ZAM_EXTERN_C_BEGIN
// Views: presentation and locked state (weak with the box layer).
ZAM_EXPORT char patcherview_get_presentation(t_object *view);
ZAM_EXPORT char patcherview_get_locked(t_object *view);
// Boxes: a rectangle by selector (weak with the patcher's links).
ZAM_EXPORT t_zam_err jbox_get_rect_for_sym(t_object *box, t_symbol *which, t_rect *r);
ZAM_EXPORT t_zam_err jbox_set_rect_for_sym(t_object *box, t_symbol *which, t_rect *r);
// Scripting: every box of the patcher as a new array.
ZAM_EXPORT t_zam_err jpatcher_getboxes(t_object *p, t_atom_long *count, t_atom **boxes);
ZAM_EXTERN_C_END
