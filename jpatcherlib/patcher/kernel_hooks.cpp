// The patcher library's answers to the hooks of the kernel below it: the
// object system looks through an object box into the object inside it and
// gives the object of a new box its "#B"; the loader's steps serve or drop
// the loadbang queue and end the old format's inlet and outlet comment.
#include "jpatcherlib/patcher/patcher_internal.h"

#include "core/files/loadhooks_internal.h"
#include "core/objects/boxhooks_internal.h"
#include "jpatcherlib/box/inletbox_internal.h"

namespace {

using zam_loader::LoadStep;

t_atom_long isbox(void *x) { return isnewex(x); }

t_object *inner(t_object *box) { return jbox_get_object(box); }

bool takefresh() {
    const bool fresh = g_jnewobj_fresh_poundb != 0;
    g_jnewobj_fresh_poundb = 0;
    return fresh;
}

const zam_obex::BoxHooks kBoxHooks = {isbox, inner, takefresh};

void loadbang_step(LoadStep step, void *patcher) {
    switch (step) {
    case LoadStep::Drop:
        loadbang_clearqueue();
        break;
    case LoadStep::Serve:
        loadbang_dequeue();
        break;
    case LoadStep::Patcher:
        loadbang_patcher(patcher);
        loadbang_clearqueue();
        break;
    case LoadStep::Ended:
        break;
    }
}

void comment_step(LoadStep step, void *) {
    if (step == LoadStep::Ended) comlet_loadended();
}

} // namespace

void zam_jpatcher::install_kernel_hooks() {
    zam_obex::set_boxhooks(&kBoxHooks);
    zam_loader::add_loadhook(loadbang_step);
    zam_loader::add_loadhook(comment_step);
}
