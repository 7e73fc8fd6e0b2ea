// The patcher library's answers to the hooks of the kernel below it: the
// object system looks through an object box into the object inside it and
// gives the object of a new box its "#B"; the loader's steps serve or drop
// the loadbang queue and end the old format's inlet and outlet comment.
#include "jpatcherlib/patcher/patcher_internal.h"

#include "core/files/loadhooks_internal.h"
#include "core/objects/boxhooks_internal.h"
#include "core/objects/post_internal.h"
#include "jpatcherlib/box/inletbox_internal.h"

#include <cstdio>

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

// Where a post comes from, for the console line: a box, an object made in
// a box, or a patcher names the file of its patcher (the nearest one up
// that has a file), and an object in a box its class after that; a box's
// own class (the object box, a placeholder) is no name the user knows.
const char *post_origin(t_object *x, char *buf, size_t size) {
    t_object *box = nullptr;
    t_object *p = nullptr;
    const bool ispatcher = zam_jpatcher::is_patcher(x);
    if (ispatcher) {
        p = x;
    } else if (jbox_isjbox(x)) {
        box = x;
    } else {
        t_object *b = nullptr;
        if (object_obex_lookup(x, gensym("#B"), &b) == 0 && jbox_isjbox(b)) box = b;
    }
    if (box) p = jbox_get_patcher(box);
    if (!p && !box) return nullptr;
    t_symbol *file = nullptr;
    for (int depth = 0; p && depth < 4096 && !file; depth++) {
        t_jpatcher *j = zam_jpatcher::P(p);
        if (j && j->filename && j->filename->s_name[0]) file = j->filename;
        else p = jpatcher_get_parentpatcher(p);
    }
    const bool own = ispatcher || box == x;
    if (!file) return own ? "" : nullptr;
    if (own) std::snprintf(buf, size, "%s", file->s_name);
    else std::snprintf(buf, size, "%s: %s", file->s_name, post_consolename(x));
    return buf;
}

} // namespace

void zam_jpatcher::install_kernel_hooks() {
    zam_obex::set_boxhooks(&kBoxHooks);
    zam_loader::add_loadhook(loadbang_step);
    zam_loader::add_loadhook(comment_step);
    post_setoriginhook(post_origin);
    install_oldtext_check();
}
