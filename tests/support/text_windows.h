// The text editor windows ("jed" owners of top-level windows) open now, in
// window order.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jwind.h"

#include <vector>

namespace wintest {

inline std::vector<t_object *> text_windows() {
    std::vector<t_object *> out;
    for (t_atom_long i = 0; i < jwind_getcount(); i++) {
        void *assoc = nullptr;
        if (t_object *w = jwind_getat(i)) object_method(w, gensym("getassoc"), &assoc);
        if (assoc && object_classname(static_cast<t_object *>(assoc)) == gensym("jed"))
            out.push_back(static_cast<t_object *>(assoc));
    }
    return out;
}

} // namespace wintest
