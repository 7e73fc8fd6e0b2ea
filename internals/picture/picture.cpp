// The "picture" class: a holder of old picture data, which old patcher
// files fill through "#K" (bound to the newest picture object) with
// "replace" and "set" messages.  The data is kept as it came; this
// program has no picture renderer, so "getpictsurface" answers no surface.
#include "zam/zam.h"
#include "zam/zam_qtimage.h"
#include "core/objects/creation_internal.h"

#include <cstring>

namespace {

struct t_picture {
    t_object ob;
    t_handle data;   // 32-bit words
    t_int32 count;   // number of words
};

t_class *s_picture_class = nullptr;

template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

t_symbol *poundk() {
    static t_symbol *s = gensym("#K");
    return s;
}

void *picture_new(t_symbol *, long, t_atom *) {
    if (!s_picture_class) return nullptr;
    auto *x = static_cast<t_picture *>(object_alloc(s_picture_class));
    if (!x) return nullptr;
    x->data = nullptr;
    x->count = 0;
    poundk()->s_thing = &x->ob;
    return x;
}

void picture_free(t_picture *x) {
    if (poundk()->s_thing == &x->ob) poundk()->s_thing = nullptr;
    if (x->data) sysmem_freehandle(x->data);
    x->data = nullptr;
}

void picture_replace(t_picture *x, t_atom_long count) {
    if (x->data) sysmem_freehandle(x->data);
    x->data = nullptr;
    x->count = 0;
    if (count <= 0) return;
    x->data = sysmem_newhandleclear((t_ptr_size)count * 4);
    if (!x->data) {
        object_error(&x->ob, "picture: not enough memory for %ld words", (long)count);
        return;
    }
    x->count = (t_int32)count;
}

void picture_set(t_picture *x, t_symbol *, long argc, t_atom *argv) {
    if (!x->data || argc < 1 || !argv) return;
    t_atom_long start = atom_getlong(argv);
    if (start < 0) return;
    t_uint32 *words = reinterpret_cast<t_uint32 *>(*x->data);
    long last = -1;
    for (long i = 1; i < argc; i++) {
        t_atom_long at = start + (i - 1);
        if (at >= x->count) break; // words beyond the data are ignored
        words[at] = (t_uint32)atom_getlong(argv + i);
        last = (long)at;
    }
    // The last word stored completes the data: the big-endian words of
    // the file become the machine's.
    if (last == x->count - 1)
        for (t_int32 i = 0; i < x->count; i++) words[i] = __builtin_bswap32(words[i]);
}

t_zam_err picture_getpictdata(t_picture *x, t_handle *data, t_atom_long *count) {
    if (data) *data = x->data;
    if (count) *count = x->count;
    return 0;
}

t_zam_err picture_getpictsurface(t_picture *, t_jsurface **surface) {
    if (surface) *surface = nullptr;
    return -1;
}

} // namespace

extern "C" void picture_initclass(void) {
    if (s_picture_class) return;
    t_class *c = class_new("picture", M(picture_new), M(picture_free), sizeof(t_picture), nullptr, A_GIMME, 0);
    if (!c) return;
    class_addmethod(c, M(picture_replace), "replace", A_LONG, 0);
    class_addmethod(c, M(picture_set), "set", A_GIMME, 0);
    class_addmethod(c, M(picture_getpictdata), "getpictdata", A_CANT, 0);
    class_addmethod(c, M(picture_getpictsurface), "getpictsurface", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_picture_class = c;
}

extern "C" void *qpicture_new(t_symbol *, long, t_atom *) {
    picture_initclass();
    return object_new(gensym("nobox"), gensym("picture"));
}
