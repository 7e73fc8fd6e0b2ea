// How a parameter record hears the patcher it is attached to: every patcher
// with records gets one listener, a client of the patcher that passes the
// notifications a record acts on to its records in the order they came.
// The patcher's other notifications (a "varname_set" or "varname_unset" for
// each named box, among others) reach the listener once instead of every
// record, so making or freeing n named parameter boxes stays linear.
// Records are made, attached and freed on the main thread only.
#include "parameter/param_object_internal.h"

#include <unordered_map>
#include <vector>

namespace zam_param {
namespace {

struct Listener {
    t_object ob;
    void *obex;
    t_object *patcher;
    // The records in the order they came; a slot is live while the record's
    // entry in members() points at this listener and this slot.
    std::vector<t_param_object *> *order;
    size_t live;
    int walking; // notifications walking the records (slots stay put meanwhile)
};

struct Where {
    Listener *listener;
    size_t slot;
};

std::unordered_map<t_param_object *, Where> &members() {
    static auto *m = new std::unordered_map<t_param_object *, Where>();
    return *m;
}
std::unordered_map<t_object *, Listener *> &listeners() {
    static auto *m = new std::unordered_map<t_object *, Listener *>();
    return *m;
}

struct ListenSyms {
    t_symbol *free_, *loadbang_parameter, *imbed, *attr_modified;
};
const ListenSyms &lsyms() {
    static const ListenSyms y = [] {
        ListenSyms s{};
        s.free_ = gensym("free");
        s.loadbang_parameter = gensym("loadbang_parameter");
        s.imbed = gensym("imbed");
        s.attr_modified = gensym("attr_modified");
        return s;
    }();
    return y;
}

bool is_live(Listener *l, size_t slot, t_param_object *p) {
    auto it = members().find(p);
    return it != members().end() && it->second.listener == l && it->second.slot == slot;
}

// Drops the dead slots once they outnumber the live ones, never while a
// notification walks the records (it knows them by their slots).
void compact(Listener *l) {
    std::vector<t_param_object *> &v = *l->order;
    if (l->walking || v.size() < 16 || l->live * 2 > v.size()) return;
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        t_param_object *p = v[i];
        if (!p || !is_live(l, i, p)) continue;
        members()[p].slot = out;
        v[out++] = p;
    }
    v.resize(out);
}

void listener_free(Listener *l) {
    delete l->order;
    l->order = nullptr;
}

void *listener_notify(Listener *l, t_symbol *name, t_symbol *msg, void *sender, void *data) {
    if (!l || sender != l->patcher) return nullptr;
    const ListenSyms &y = lsyms();
    const bool going = msg == y.free_;
    if (!going && msg != y.loadbang_parameter && msg != y.imbed && msg != y.attr_modified) return nullptr;
    // A record may leave, come back or be freed while it is told: each is
    // told only while it still holds the slot it held when this began.
    const std::vector<t_param_object *> snapshot = *l->order;
    if (going) {
        // Records that join from here on find a new listener.
        listeners().erase(l->patcher);
    }
    ++l->walking;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        t_param_object *p = snapshot[i];
        if (p && is_live(l, i, p)) param_object_notify(p, name, msg, sender, data);
    }
    --l->walking;
    if (!going) {
        compact(l);
    } else {
        // What is still listed leaves without being told twice.
        for (size_t i = 0; i < l->order->size(); ++i) {
            t_param_object *p = (*l->order)[i];
            if (p && is_live(l, i, p)) {
                members().erase(p);
                if (p->attached_patcher == l->patcher) p->attached_patcher = nullptr;
            }
        }
        object_detach_byptr(l, l->patcher);
        object_free(l);
    }
    return nullptr;
}

t_class *listener_class() {
    static t_class *c = nullptr;
    if (c) return c;
    c = class_new("param_patcher_listener", nullptr, as_method(listener_free),
                  static_cast<t_atom_long>(sizeof(Listener)), nullptr, A_CANT, 0);
    if (!c) return nullptr;
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(Listener, obex)));
    class_addmethod(c, as_method(listener_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    return c;
}

Listener *listener_for(t_object *patcher) {
    auto it = listeners().find(patcher);
    if (it != listeners().end()) return it->second;
    t_class *c = listener_class();
    if (!c) return nullptr;
    auto *l = static_cast<Listener *>(object_alloc(c));
    if (!l) return nullptr;
    l->patcher = patcher;
    l->order = new std::vector<t_param_object *>();
    l->live = 0;
    l->walking = 0;
    if (object_attach_byptr_register(l, patcher, gensym("nobox")) != ZAM_ERR_NONE) {
        object_free(l);
        return nullptr;
    }
    listeners()[patcher] = l;
    return l;
}

void leave(t_param_object *x) {
    auto it = members().find(x);
    if (it == members().end()) return;
    Listener *l = it->second.listener;
    (*l->order)[it->second.slot] = nullptr;
    members().erase(it);
    --l->live;
    compact(l);
}

} // namespace

void listen_to(t_param_object *x, t_object *patcher) {
    if (!x) return;
    leave(x);
    x->attached_patcher = patcher;
    if (!patcher) return;
    Listener *l = listener_for(patcher);
    if (!l) return;
    members()[x] = Where{l, l->order->size()};
    l->order->push_back(x);
    ++l->live;
}

void stop_listening(t_param_object *x) {
    if (!x) return;
    leave(x);
    x->attached_patcher = nullptr;
}

} // namespace zam_param
