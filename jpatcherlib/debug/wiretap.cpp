// Watchpoints on patch cords: the record of a cord's watchpoint (id and
// flags) and the monitor it puts on the cord's connection.  The debugging
// tools build their windows and traces on it.
#include "zam/zam.h"
#include "zam/zam_wiretap.h"

#include <cstddef>

namespace {

struct t_wiretap {
    t_object ob;
    void *obex;
    void *outlet;
    void *inlet;
    t_object *source;
    t_object *destination;
    t_object *patcher;
    t_object *line;
    t_atom_long id;
    t_atom_long flags;
    char attached;
};

t_class *s_wiretap_class = nullptr;

t_symbol *monitor_key() {
    static t_symbol *const s = gensym("monitor");
    return s;
}

t_wiretap *W(t_object *w) {
    return w && s_wiretap_class && object_class(w) == s_wiretap_class ? reinterpret_cast<t_wiretap *>(w) : nullptr;
}

void detach(t_wiretap *x) {
    if (!x->attached) return;
    outlet_removemonitor(x->outlet, x->inlet, monitor_key(), WIRETAP_FLAG_WATCH | WIRETAP_FLAG_BREAK);
    x->attached = 0;
}

// Puts the flags on the connection (or takes them away when 0).
void attach(t_wiretap *x) {
    detach(x);
    const t_atom_long f = x->flags & (WIRETAP_FLAG_WATCH | WIRETAP_FLAG_BREAK);
    if (!x->outlet || !x->inlet || !f) return;
    outlet_addmonitor(x->outlet, &x->ob, x->inlet, monitor_key(), f);
    x->attached = 1;
}

// A message passing the watched connection.
void *wiretap_monitor(t_wiretap *, t_symbol *, t_ptr_int, t_atom *) { return nullptr; }

void *wiretap_free(t_wiretap *x) {
    detach(x);
    return nullptr;
}

t_zam_err flags_set(t_wiretap *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    x->flags = atom_getlong(argv);
    attach(x);
    return ZAM_ERR_NONE;
}

} // namespace

extern "C" {

void wiretap_initclass(void) {
    if (s_wiretap_class) return;
    t_class *c = class_new("wiretap", nullptr, as_method(wiretap_free), sizeof(t_wiretap), nullptr, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_wiretap, obex));
    class_addmethod(c, as_method(wiretap_monitor), "monitor", A_CANT, 0);
    class_addattr(c, attr_offset_new("id", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_wiretap, id))));
    class_addattr(c, attr_offset_new("flags", gensym("long"), 0, nullptr, as_method(flags_set),
                                     static_cast<t_atom_long>(offsetof(t_wiretap, flags))));
    if (class_register(gensym("nobox"), c) != 0) {
        class_free(c);
        return;
    }
    s_wiretap_class = c;
}

t_object *wiretap_new(void *outlet, t_object *source, t_object *destination, void *inlet, t_object *patcher,
                      t_object *line, t_atom_long id, t_atom_long flags) {
    if (!s_wiretap_class) wiretap_initclass();
    auto *x = static_cast<t_wiretap *>(object_alloc(s_wiretap_class));
    if (!x) return nullptr;
    x->outlet = outlet;
    x->inlet = inlet;
    x->source = source;
    x->destination = destination;
    x->patcher = patcher;
    x->line = line;
    x->id = id;
    x->flags = flags;
    attach(x);
    return &x->ob;
}

void wiretap_remove(t_object *w) {
    if (t_wiretap *x = W(w)) detach(x);
}

t_atom_long wiretap_get_id(t_object *w) { return W(w) ? object_attr_getlong(w, gensym("id")) : 0; }
t_atom_long wiretap_get_flags(t_object *w) { return W(w) ? object_attr_getlong(w, gensym("flags")) : 0; }
void wiretap_set_flags(t_object *w, t_atom_long flags) {
    if (W(w)) object_attr_setlong(w, gensym("flags"), flags);
}

} // extern "C"
