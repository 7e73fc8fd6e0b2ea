// Stand-ins for the constructors of the creation object's entries whose
// classes are not part of the kernel yet.  Each is weak: the real
// constructor, defined anywhere in the kernel with the prototype of
// core/objects/creation_internal.h, replaces it, and the change that adds
// it deletes the stand-in here (the weak_symbols test fails while both
// exist).  A stand-in makes nothing and reports the name the way an
// unknown name is reported, on the box being made, so that the box
// becomes a placeholder.
#include "core/objects/creation_internal.h"

#include "zam/zam_post.h"
#include "zam/zam_symbol.h"

namespace {

void *missing(const char *name) {
    static t_symbol *const s_B = gensym("#B");
    object_error(s_B->s_thing, "%s: No such object", name);
    return nullptr;
}

} // namespace

#define ZAM_STANDIN(fn, name, params) \
    extern "C" __attribute__((weak)) void *fn params { return missing(name); }
#define ZAM_STANDIN_GIMME(fn) \
    extern "C" __attribute__((weak)) void *fn(t_symbol *s, long, t_atom *) { return missing(s ? s->s_name : #fn); }

ZAM_STANDIN(vpreset_new, "vpreset", (t_atom_long))
