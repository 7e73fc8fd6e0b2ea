// The hub of a named bus ("through"): bound as the thing of the bus name,
// it carries the receivers' connections, the value objects' shared message
// and the peer hubs of receives that run under private schedulers.
#include "internals/buses/buses_internal.h"

#include "zam/zam.h"

#include <cstring>

namespace {

// Carries messages from the senders on a name to its receivers. A main hub is bound to the name's
// s_thing, and each peer hub has the same name, its own outlet and one private scheduler. Boxes
// take a hold with through_new, connect with through_add, and undo these with through_rm and
// through_detach. A message enters through a hub method or a through_scheduler_ function, and both
// meet in through_scheduler_sendit, which serves the main outlet, then the peers, then the device.
// The class must be built by through_initclass first, since no hub can be made before that.
t_messlist *s_through_ml = nullptr;

void through_free_fn(t_through *x) {
    if (x->t_data) sysmem_freeptr(x->t_data);
    x->t_data = nullptr;
    x->t_count = 0;
    // Peers share the main hub's name but are never bound to it, so t_sched is tested first. The
    // second test leaves the symbol alone when something else is bound there.
    if (!x->t_sched && x->t_name && x->t_name->s_thing == &x->t_ob) x->t_name->s_thing = nullptr;
    if (x->t_peers) {
        // Drops the list but not its items, which it merely refers to.
        linklist_chuck(x->t_peers);
        x->t_peers = nullptr;
    }
}

// Null stands for the main thread. through_scheduler_sendit then delivers to every peer directly
// instead of comparing schedulers.
t_scheduler *sending_scheduler() { return systhread_ismainthread() ? nullptr : scheduler_get(); }

void *through_bang_m(t_through *x) {
    through_scheduler_bang(x, sending_scheduler(), nullptr, 0);
    return nullptr;
}
void *through_int_m(t_through *x, t_atom_long n) {
    through_scheduler_int(x, sending_scheduler(), nullptr, 0, n);
    return nullptr;
}
void *through_float_m(t_through *x, double f) {
    through_scheduler_float(x, sending_scheduler(), nullptr, 0, f);
    return nullptr;
}
void *through_list_m(t_through *x, t_symbol *, short argc, t_atom *argv) {
    through_scheduler_list(x, sending_scheduler(), nullptr, 0, argc, argv);
    return nullptr;
}
void *through_anything_m(t_through *x, t_symbol *s, short argc, t_atom *argv) {
    through_scheduler_anything(x, sending_scheduler(), nullptr, 0, s, argc, argv);
    return nullptr;
}

void through_build() {
    c_setup(nullptr, gensym("through"), 0, nullptr);
    c_new(gensym("through"), as_method(through_free_fn), static_cast<t_atom_long>(sizeof(t_through)), 0, 0);
    addbang(as_method(through_bang_m));
    addint(as_method(through_int_m));
    addfloat(as_method(through_float_m));
    addlist(as_method(through_list_m));
    addanything(as_method(through_anything_m));
    c_install(&s_through_ml);
    // Scheduled hand-overs are owned by peer hubs: freeing one withdraws them.
    if (s_through_ml) reinterpret_cast<t_class *>(s_through_ml[0].m_sym)->c_flags |= CLASS_FLAG_PURGE;
}

t_through *hub_make(t_symbol *name, t_scheduler *s) {
    if (!s_through_ml) return nullptr;
    auto *x = static_cast<t_through *>(c_newobject(s_through_ml));
    if (!x) return nullptr;
    x->t_outlet = outlet_new(x, nullptr);
    x->t_name = name;
    // The count starts at zero because the caller takes the first hold: through_new for a main
    // hub, through_add for a peer.
    x->t_refcount = 0;
    x->t_data = nullptr;
    x->t_count = 0;
    x->t_sched = s;
    x->t_peers = nullptr;
    return x;
}

// The zero-delay hand-over to a peer hub of another scheduler.
void *handover(t_through *peer, t_symbol *s, short argc, t_atom *argv) {
    through_sendit(peer, s, argc, argv);
    return nullptr;
}

} // namespace

extern "C" {

t_class *through_getclass(void) {
    return s_through_ml ? reinterpret_cast<t_class *>(s_through_ml[0].m_sym) : nullptr;
}

t_through *through_find(t_symbol *name) {
    if (!name || !name->s_thing) return nullptr;
    t_object *o = name->s_thing;
    t_class *c = through_getclass();
    // The thing of a symbol can be any object, so the magic and the message list are checked
    // before the class is read. The class sits in the entry just before the one o_messlist points
    // to, hence the index -1.
    if (!c || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist) return nullptr;
    return reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym) == c ? reinterpret_cast<t_through *>(o) : nullptr;
}

t_through *through_new(t_symbol *name) {
    if (!name) return nullptr;
    if (hook_isreserved(name)) {
        error("%s: name reserved for the kernel", name->s_name);
        return nullptr;
    }
    // The first request for a name makes and binds the hub, and later ones share it. Two calls
    // with the same name return the same pointer with t_refcount at 2, so each successful call
    // needs its own through_detach.
    t_through *x = through_find(name);
    if (!x) {
        if (name->s_thing) {
            error("%s: already exists", name->s_name);
            return nullptr;
        }
        x = hub_make(name, nullptr);
        if (!x) return nullptr;
        name->s_thing = &x->t_ob;
    }
    x->t_refcount++;
    return x;
}

void through_detach(t_through *x) {
    if (!x) return;
    // The last hold frees the hub, and through_free_fn then unbinds the name. The caller must not
    // use the pointer afterwards.
    if (--x->t_refcount <= 0) freeobject(&x->t_ob);
}

t_atom_long through_findschedfun(t_through *peer, t_scheduler *s) { return peer && peer->t_sched == s ? 1 : 0; }

t_through *through_findpeer(t_through *x, t_scheduler *s) {
    if (!x || !x->t_peers) return nullptr;
    for (t_llelem *e = x->t_peers->l_head; e; e = e->next)
        if (through_findschedfun(static_cast<t_through *>(e->thing), s)) return static_cast<t_through *>(e->thing);
    return nullptr;
}

void through_add(t_through *x, t_scheduler *s, void *receiver) {
    if (!x) return;
    // The peer list changes inside the timer region, so that a poll walking
    // it on the timer thread never sees it half changed.
    critical_enter(nullptr);
    if (!s) {
        // Receivers on the main outlet leave t_refcount unchanged, as the main hub's life is
        // counted by through_new and through_detach. A peer, in contrast, counts its receivers.
        outlet_add(x->t_outlet, receiver);
        critical_exit(nullptr);
        return;
    }
    t_through *peer = through_findpeer(x, s);
    if (!peer) {
        if (!x->t_peers) {
            x->t_peers = linklist_new();
            // Makes the list hold plain references, so that removing a peer or dropping the list
            // does not free the hub itself.
            if (x->t_peers) linklist_flags(x->t_peers, ZAM_ITEM_REF);
        }
        peer = hub_make(x->t_name, s);
        if (peer && x->t_peers) linklist_append(x->t_peers, peer);
        else if (peer) {
            // Without a list nobody could find this peer again, so it is freed and the call ends
            // in the failure branch below.
            freeobject(&peer->t_ob);
            peer = nullptr;
        }
    }
    if (!peer) {
        critical_exit(nullptr);
        bug("through_add: peer is NULL!");
        return;
    }
    peer->t_refcount++;
    outlet_add(peer->t_outlet, receiver);
    critical_exit(nullptr);
}

void through_rm(t_through *x, t_scheduler *s, void *receiver) {
    if (!x) return;
    critical_enter(nullptr);
    if (!s) {
        outlet_rm(x->t_outlet, receiver);
    } else if (t_through *peer = through_findpeer(x, s)) {
        outlet_rm(peer->t_outlet, receiver);
        // One hold goes with each receiver added. When the last leaves, the peer is taken off the
        // list before it is freed, so the list never keeps a pointer to a freed hub.
        if (--peer->t_refcount <= 0) {
            linklist_chuckobject(x->t_peers, peer);
            freeobject(&peer->t_ob);
        }
    }
    critical_exit(nullptr);
}

t_symbol *through_getname(t_through *x) { return x ? x->t_name : nullptr; }

short through_getdata(t_through *x, t_atom **atoms) {
    if (!x) {
        if (atoms) *atoms = nullptr;
        return 0;
    }
    // The caller gets the hub's own array, not a copy. The pointer goes stale when through_newdata
    // changes the size or the hub is freed.
    if (atoms) *atoms = x->t_data;
    return x->t_count;
}

t_zam_err through_newdata(t_through *x, short count) {
    if (!x) return ZAM_ERR_INVALID_PTR;
    if (count < 0) count = 0;
    // An unchanged size keeps the array and its values. With 3 atoms stored, asking for 3 changes
    // nothing, while asking for 4 discards them and gives 4 cleared atoms.
    if (count == x->t_count && (x->t_data || !count)) return ZAM_ERR_NONE;
    if (x->t_data) sysmem_freeptr(x->t_data);
    x->t_data = nullptr;
    // The count is zeroed before the allocation, so a failure leaves an empty message rather than
    // a count without an array.
    x->t_count = 0;
    if (!count) return ZAM_ERR_NONE;
    x->t_data = static_cast<t_atom *>(sysmem_newptrclear(static_cast<t_ptr_size>(count) * sizeof(t_atom)));
    if (!x->t_data) return ZAM_ERR_OUT_OF_MEM;
    x->t_count = count;
    return ZAM_ERR_NONE;
}

void through_sendit(t_through *x, t_symbol *s, short argc, t_atom *argv) {
    if (!x || !s) return;
    static t_symbol *const bang = gensym("bang"), *const i = gensym("int"), *const f = gensym("float"),
                           *const l = gensym("list");
    // Serves this one hub's outlet and does not visit its peers. The basic selectors go to their
    // typed outlet calls; an int or float without atoms is sent as 0.
    if (s == bang) outlet_bang(x->t_outlet);
    else if (s == i) outlet_int(x->t_outlet, argc > 0 ? atom_getlong(argv) : 0);
    else if (s == f) outlet_float(x->t_outlet, argc > 0 ? atom_getfloat(argv) : 0.f);
    else if (s == l) outlet_list(x->t_outlet, s, argc, argv);
    else outlet_anything(x->t_outlet, s, argc, argv);
}

void through_scheduler_sendit(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags, t_symbol *sel,
                              short argc, t_atom *argv) {
    if (!x || !sel) return;
    // On the main thread the given scheduler is ignored, which makes the test in the loop fail and
    // sends to all peers at once.
    if (systhread_ismainthread()) s = nullptr;
    through_sendit(x, sel, argc, argv);
    if (x->t_peers) {
        for (t_llelem *e = x->t_peers->l_head; e; e = e->next) {
            auto *peer = static_cast<t_through *>(e->thing);
            if (!peer) continue;
            if (s && peer->t_sched && peer->t_sched != s) {
                // A peer of another scheduler gets the message as a zero-delay event instead of a
                // call from this thread. Bit 1 of flags leaves such peers out. With a sender on
                // scheduler A, the peer for A is called directly and the peer for B is scheduled.
                if (!(flags & 1)) schedule_delay(peer, as_method(&handover), 0, sel, argc, argv);
                continue;
            }
            through_sendit(peer, sel, argc, argv);
        }
    }
    static t_symbol *const handlesend = gensym("handlesend");
    // The device hears of the message last, after the direct deliveries, and is given the bus name
    // along with the selector and atoms.
    if (device) object_method(device, handlesend, x->t_name, sel, static_cast<t_ptr_int>(argc), argv);
}

void through_scheduler_bang(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags) {
    static t_symbol *const bang = gensym("bang");
    through_scheduler_sendit(x, s, device, flags, bang, 0, nullptr);
}

void through_scheduler_int(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    static t_symbol *const sel = gensym("int");
    through_scheduler_sendit(x, s, device, flags, sel, 1, &a);
}

void through_scheduler_float(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    static t_symbol *const sel = gensym("float");
    through_scheduler_sendit(x, s, device, flags, sel, 1, &a);
}

void through_scheduler_list(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags, short argc,
                            t_atom *argv) {
    static t_symbol *const sel = gensym("list");
    through_scheduler_sendit(x, s, device, flags, sel, argc, argv);
}

void through_scheduler_anything(t_through *x, t_scheduler *s, t_object *device, t_atom_long flags, t_symbol *sel,
                                short argc, t_atom *argv) {
    through_scheduler_sendit(x, s, device, flags, sel, argc, argv);
}

void buses_init(void);

} // extern "C"

// Called by buses_init before the box classes are built.
void through_initclass() {
    // A repeated call keeps the existing class, so hubs already made still match the class test in
    // through_find.
    if (!s_through_ml) through_build();
}
