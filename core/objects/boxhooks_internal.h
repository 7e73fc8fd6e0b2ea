// What the object system asks of the box layer, which lives above the
// kernel: whether an object is an object box (dispatch and attributes look
// for what such a box lacks in the object inside it), the object inside a
// box, and the mark the object box sets just before it makes the object of
// a new box (that object's first allocation takes "#B" and clears the
// mark).  The box layer installs its table at start-up; until then no
// object is looked through and no allocation takes "#B".
#pragma once

#include "zam/zam_types.h"

namespace zam_obex {

struct BoxHooks {
    t_atom_long (*isbox)(void *x);
    t_object *(*inner)(t_object *box);
    // Whether the mark is set; clears it.
    bool (*takefresh)();
};

// The table must live for the whole run; null uninstalls.  Any thread may
// read it.
void set_boxhooks(const BoxHooks *hooks);
const BoxHooks *boxhooks();

// The object inside x when x is an object box that holds one other than
// itself, else null.
inline t_object *box_inner(void *x) {
    const BoxHooks *h = boxhooks();
    if (!x || !h || !h->isbox || !h->inner || !h->isbox(x)) return nullptr;
    t_object *inner = h->inner(static_cast<t_object *>(x));
    return inner != x ? inner : nullptr;
}

} // namespace zam_obex
