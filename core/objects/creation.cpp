// The creation object "#N": an old-style object whose methods are the
// constructors of the built-in box classes, called by typed dispatch
// without an object argument.  Its header lives in static storage.
#include "zam/zam_class.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"

t_object g_zam_qnewobj;
t_object *g_zam_newest = nullptr;

// The class's message list (its ident).
static t_messlist *s_qnew_class = nullptr;

extern "C" {

void c_qnew(void) {
    // Short header: the creation object is the messlist pointer and the
    // magic word.  From the fourth method entry on, each entry is named
    // after a built-in box class and holds its constructor (c_install reads
    // them to mark those classes as box classes); the built-in classes add
    // their rows here as they are written.
    c_new(gensym("#N"), nullptr, static_cast<t_atom_long>(2 * sizeof(void *)), 1, 0);
}

void m_obj_init(void) {
    if (static_cast<t_ptr_uint>(g_zam_qnewobj.o_magic) == ZAM_MAGIC) return;
    auto *x = static_cast<t_object *>(obj_new(&s_qnew_class, reinterpret_cast<method>(c_qnew)));
    if (!x) {
        error("couldn't make the creation object \"#N\"");
        return;
    }
    g_zam_qnewobj.o_messlist = x->o_messlist;
    g_zam_qnewobj.o_magic = x->o_magic;
    g_zam_qnewobj.o_inlet = nullptr;
    g_zam_qnewobj.o_outlet = nullptr;
    freeobject(x);
    gensym("#N")->s_thing = &g_zam_qnewobj;
    gensym("g_zam_newest")->s_thing = reinterpret_cast<t_object *>(&g_zam_newest);
}

} // extern "C"
