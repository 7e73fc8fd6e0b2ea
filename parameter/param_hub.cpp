// The parameter hub: one per top-level patcher (a device).  It lists every
// parameter registered in the device's name table, numbers those a host may
// automate into a second data set (gather) and makes that set current
// (swap), so that the host always reads a whole numbering; it keeps the
// focus and the device state, and removes the hubs of subpatchers.
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"
#include "parameter/param_window_internal.h"
#include "core/objects/registry_internal.h"

#include "zam/zam_jpatcher_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

using namespace zam_param;

namespace zam_param {
// Stays null until param_hub_init has registered the class; parameter_get_hub_for_patcher creates
// no hub before that.
t_class *g_param_hub_class = nullptr;
}

namespace {

struct HubSyms {
    t_symbol *parameter_hub, *parameter_hash, *pluginterface, *plugdevice, *remote_hash, *param_add, *param_remove,
        *param_modify, *devicestatechanged, *hashtab_entry_new, *hashtab_entry_free, *free_, *pupdate, *getname,
        *deviceselected, *focus, *getdevicestate, *getparameterstate, *tolinklist, *lastindex, *index, *select,
        *focusgained, *kesh_remote;
};
// The symbols are looked up once, on the first call, and kept, so messages and class names can be
// compared by pointer afterwards.
const HubSyms &hsyms() {
    static const HubSyms s = [] {
        HubSyms y{};
        y.parameter_hub = gensym("_parameter_hub");
        y.parameter_hash = gensym("_parameter_hash");
        y.pluginterface = gensym("##pluginterface##");
        y.plugdevice = gensym("##plugdevice##");
        y.remote_hash = gensym("_remote_hash");
        y.param_add = gensym("param_add");
        y.param_remove = gensym("param_remove");
        y.param_modify = gensym("param_modify");
        y.devicestatechanged = gensym("devicestatechanged");
        y.hashtab_entry_new = gensym("hashtab_entry_new");
        y.hashtab_entry_free = gensym("hashtab_entry_free");
        y.free_ = gensym("free");
        y.pupdate = gensym("pupdate");
        y.getname = gensym("getname");
        y.deviceselected = gensym("deviceselected");
        y.focus = gensym("focus");
        y.getdevicestate = gensym("getdevicestate");
        y.getparameterstate = gensym("getparameterstate");
        y.tolinklist = gensym("tolinklist");
        y.lastindex = gensym("lastindex");
        y.index = gensym("index");
        y.select = gensym("select");
        y.focusgained = gensym("focusgained");
        y.kesh_remote = gensym("kesh.remote~");
        return y;
    }();
    return s;
}

// A list's items in order, read at once (indexing a list item by item is
// linear per item).
std::vector<void *> items_of(t_linklist *l) {
    // The vector is first sized to the list and then cut to the number of items actually copied,
    // so no unfilled entry is left at its end. It is a snapshot of pointers: a caller may change
    // the list while it walks the vector, but the objects themselves are not kept alive by it.
    std::vector<void *> v(static_cast<size_t>(linklist_getsize(l)));
    if (!v.empty()) v.resize(static_cast<size_t>(linklist_makearray(l, v.data(), static_cast<t_atom_long>(v.size()))));
    return v;
}

constexpr t_atom_long kTableSlots = 4099;

inline t_param_hub *H(void *x) { return static_cast<t_param_hub *>(x); }
// An exact class comparison; null gives false, so callers can pass an unchecked sender or table
// entry.
inline bool is_param(void *o) { return o && object_class(static_cast<t_object *>(o)) == g_param_object_class; }

// The table is looked up by its registered name at each call and no pointer is kept in the hub.
// Once delete_hash has unregistered it, or the owner is gone, the result is null, and callers have
// to test for that.
t_hashtab *names_of(t_param_hub *hub) {
    if (!hub || !hub->owner) return nullptr;
    return static_cast<t_hashtab *>(
        object_findregistered(syms().parameter_ns, param_object_patcher_to_hashtab_name(hub->owner)));
}

// The counts start at -1, which means "never gathered", while 0 means "gathered and empty";
// param_hub_has_gathered relies on the difference. Nothing is freed here, so a set in use must go
// through free_data instead.
void initialize_data(t_param_hub_objectdata *d) {
    std::memset(d, 0, sizeof *d);
    d->index_count = d->remote_count = d->fileref_count = -1;
}

// With no current set the answer is a, the same choice param_hub_swap_data makes. The first gather
// therefore fills a and the first swap makes a current; after that the two alternate.
t_param_hub_objectdata *other_set(t_param_hub *hub) {
    return hub->current.load() == &hub->a ? &hub->b : &hub->a;
}

// Besides attaching, this tells every remote its slot number. Empty slots are skipped without
// closing the gap: with remotes {r, null, s}, r is told 0 and s is told 2.
void attach_data(t_param_hub *hub, t_param_hub_objectdata *d) {
    if (!d) return;
    for (void *p : items_of(d->params))
        if (p) object_attach_byptr_register(hub, p, syms().nobox);
    for (t_atom_long i = 0; d->remotes && i < d->remote_count; ++i) {
        if (!d->remotes[i]) continue;
        object_attach_byptr_register(hub, d->remotes[i], syms().nobox);
        object_method(d->remotes[i], hsyms().index, static_cast<t_ptr_int>(i));
    }
}

void detach_data(t_param_hub *hub, t_param_hub_objectdata *d) {
    if (!d) return;
    for (void *p : items_of(d->params))
        if (p) object_detach_byptr(hub, p);
    for (t_atom_long i = 0; d->remotes && i < d->remote_count; ++i)
        if (d->remotes[i]) object_detach_byptr(hub, d->remotes[i]);
}

// Detaches the hub from what the set `old` holds and the set `next` does
// not.  What both hold stays attached (attach_data attaches next's objects
// again, which changes nothing for those already attached): detaching and
// attaching every parameter at each swap rewrote each one's client table
// twice.
void detach_leaving(t_param_hub *hub, t_param_hub_objectdata *old, t_param_hub_objectdata *next) {
    if (!old) return;
    std::vector<void *> kept = next ? items_of(next->params) : std::vector<void *>();
    for (t_atom_long i = 0; next && next->remotes && i < next->remote_count; ++i) kept.push_back(next->remotes[i]);
    // binary_search below needs the pointers in order. Sorting once keeps the comparison of two
    // sets with thousands of parameters well below a full scan per object.
    std::sort(kept.begin(), kept.end());
    auto leaving = [&](void *o) { return o && !std::binary_search(kept.begin(), kept.end(), o); };
    for (void *p : items_of(old->params))
        if (leaving(p)) object_detach_byptr(hub, p);
    for (t_atom_long i = 0; old->remotes && i < old->remote_count; ++i)
        if (leaving(old->remotes[i])) object_detach_byptr(hub, old->remotes[i]);
}

// Releases the contents of a set but not the set itself, which is a member of the hub. The
// parameters in the list are freed only while owning_lists is set; otherwise just the list, the
// index array, the remotes array and the file reference containers go.
void free_data(t_param_hub *hub, t_param_hub_objectdata *d) {
    if (!d) return;
    if (d->params) {
        // With the owner gone the hub owns what its lists still hold.
        t_atom_long n = hub->owning_lists ? linklist_getsize(d->params) : 0;
        // The items are copied out before the list goes, because they are freed after it. If this
        // buffer cannot be allocated, the list is still dropped but its objects are not freed.
        void **items = n > 0 ? static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(void *))) : nullptr;
        if (items) n = linklist_makearray(d->params, items, n);
        linklist_chuck(d->params);
        // Cleared before the objects are freed, so that a drop_from running during one of those
        // frees finds no list to touch.
        d->params = nullptr;
        for (t_atom_long i = 0; items && i < n; ++i)
            if (items[i]) object_free(items[i]);
        sysmem_freeptr(items);
    }
    sysmem_freeptr(d->index);
    sysmem_freeptr(d->remotes);
    if (d->filerefs) hashtab_chuck(d->filerefs);
    if (d->fileref_list) linklist_chuck(d->fileref_list);
    // Puts the set back to "never gathered" with null pointers, so freeing the same set again does
    // nothing.
    initialize_data(d);
}

// Takes p out of a set's list and slots.
void drop_from(t_param_hub_objectdata *d, void *p) {
    if (d->params) linklist_chuckobject(d->params, p);
    // The slot is emptied and not closed up, because the numbers after it are in use by the host:
    // dropping slot 1 of {p, q, r} leaves {p, null, r}, and r keeps number 2. Readers of the index
    // must expect null.
    for (t_atom_long i = 0; d->index && i < d->index_count; ++i)
        if (d->index[i] == p) d->index[i] = nullptr;
    if (d->fileref_list) linklist_chuckobject(d->fileref_list, p);
}

// Tells whether a comes before b: by parameter_order first, then by long name in byte order. For
// example, (2, "Pan"), (1, "Mix"), (2, "Gain") become Mix, Gain, Pan. The name as second key makes
// the numbering independent of the order in which the name table lists its entries.
t_atom_long sort_byorder(void *a, void *b) {
    t_param_object *x = P(a), *y = P(b);
    if (x->parameter_order != y->parameter_order) return x->parameter_order < y->parameter_order;
    return std::strcmp(x->parameter_longname->s_name, y->parameter_longname->s_name) < 0;
}
t_atom_long find_byname(void *p, void *name) { return P(p)->parameter_longname == static_cast<t_symbol *>(name); }
// Matches the first parameter whose order is not below the given one, which is where
// param_hub_add_parameter inserts. With orders 0, 1, 1, 3 in the list, a new 1 goes before the
// first 1; among equal orders the names are sorted only by the next sort_byorder.
t_atom_long find_byorder(void *p, void *order) {
    return P(p)->parameter_order >= *static_cast<t_atom_long *>(order);
}

// True for an object that sits directly in the hub's own patcher. An object in a subpatcher, or
// one without a patcher, gives false.
bool toplevel_filter(t_param_hub *hub, t_object *x) {
    if (!hub || !x) return false;
    t_object *patcher = nullptr;
    object_obex_lookup(x, syms().pound_p, &patcher);
    return patcher && patcher == hub->owner;
}

// Takes down both tables of the device: the one from names to parameters and the reverse one that
// hangs on the s_thing of the table's name symbol. The name is derived from the owner, so this has
// to run while hub->owner is still set. The tables are chucked, not freed with their contents; the
// parameters stay.
void delete_hash(t_param_hub *hub) {
    if (!hub || !hub->owner) return;
    t_symbol *name = param_object_patcher_to_hashtab_name(hub->owner);
    auto *names = static_cast<t_hashtab *>(object_findregistered(syms().parameter_ns, name));
    if (!names) return;
    object_obex_chuck(hub->owner, hsyms().parameter_hash);
    object_detach_byptr(hub, names);
    object_unregister(names);
    if (auto *reverse = reinterpret_cast<t_hashtab *>(name->s_thing)) {
        // The symbol outlives the table, so its pointer is cleared first; a later look-up through
        // the name then finds null and no dead table.
        name->s_thing = nullptr;
        hashtab_chuck(reverse);
    }
    hashtab_chuck(names);
}

// Called for the patchers below the owner. The hub is asked for without creating one, and its
// tables go before the hub does, since hub_free does not remove them and would leave them
// registered. The patcher's own reference is chucked before the free so that it does not keep a
// dead pointer.
short delete_sub_hubs(t_object *patcher, void *data) {
    auto *hub = H(data);
    if (!patcher || jpatcher_get_toppatcher(patcher) == patcher) return 0;
    t_object *sub = parameter_get_hub_for_patcher(patcher, 0);
    if (!sub || sub == &hub->ob) return 0;
    delete_hash(H(sub));
    object_obex_chuck(patcher, hsyms().parameter_hub);
    object_free(sub);
    return 0;
}

// Does its work only for the hub of a top-level patcher, so a subpatcher's hub that gets here
// first removes nothing. The unused arguments are there to match the call made by defer_low.
void highlander(t_param_hub *hub, t_symbol *, short, t_atom *) {
    if (!hub || !hub->owner || jpatcher_get_toppatcher(hub->owner) != hub->owner) return;
    t_atom_long result = 0;
    jpatcher_traverse(hub->owner, delete_sub_hubs, hub, &result);
}

void notify_clients(t_param_hub *hub, t_symbol *s, void *data) { object_notify(hub, s, data); }

// The focus attribute is written only if it is still set, which spares the parameter a needless
// attribute change. The pointer is cleared in either case.
void unselect_selected(t_param_hub *hub) {
    if (hub->selected && hub->selected->parameter_focus) object_attr_setchar(hub->selected, syms().parameter_focus, 0);
    hub->selected = nullptr;
}

// The place where the hub learns of changes in what it is attached to: attribute changes of
// parameters, entries coming and going in the name table, an update of the patcher, and the
// freeing of the owner, the window, a parameter or a remote. What concerns clients is passed on as
// param_add, param_remove or param_modify.
void hub_notify(t_param_hub *hub, t_symbol *, t_symbol *msg, void *sender, void *data) {
    const HubSyms &y = hsyms();
    const Syms &z = syms();
    if (msg == z.attr_modified) {
        if (!is_param(sender) || !data) return;
        t_param_object *p = P(sender);
        // The value announcements of every set carry the class's own
        // attribute objects, whose names are known.
        t_symbol *name = data == g_lval_attr   ? z.parameter_lval
                         : data == g_mval_attr ? z.parameter_mval
                                               : static_cast<t_symbol *>(object_method(data, y.getname));
        // Sorts the list of the current set only. The index array and each parameter_index stay as
        // they are until the next gather, so the host's numbers do not move under it.
        if (name == z.parameter_order)
            if (t_param_hub_objectdata *cur = hub->current.load()) linklist_sort(cur->params, sort_byorder);
        // A change the host did not cause goes back to the host.
        if (name == z.parameter_lval && p->no_report_count.load() == 0) param_hub_create_param_automation(hub, p);
        // The record lives on the stack for the length of this notification: parameter, attribute
        // name, attribute object. A client that wants any of it later has to copy it.
        void *record[3] = {p, name, data};
        notify_clients(hub, y.param_modify, record);
        return;
    }
    // For these two messages the sender is the name table and data is the key, so the object has
    // to be looked up. A key that yields no object is ignored.
    if (msg == y.hashtab_entry_new || msg == y.hashtab_entry_free) {
        t_object *o = nullptr;
        if (hashtab_lookup(static_cast<t_hashtab *>(sender), static_cast<t_symbol *>(data), &o) != ZAM_ERR_NONE ||
            !o)
            return;
        if (msg == y.hashtab_entry_new) {
            // Only parameters are listed, yet clients hear of every object entered under a name.
            if (is_param(o)) param_hub_add_parameter(hub, P(o));
            notify_clients(hub, y.param_add, o);
        } else {
            object_detach_byptr(hub, o);
            notify_clients(hub, y.param_remove, o);
        }
        return;
    }
    if (msg == y.pupdate && sender == hub->owner) {
        // Gathers with keep set, so new parameters at the top level get no number from a mere
        // patcher update. Without a host device the new set becomes current at once; with one it
        // waits until the "swap" method is called.
        param_hub_gather(hub, 1);
        if (!hub->host_device) param_hub_swap_data(hub);
        return;
    }
    if (msg == y.free_) {
        if (sender && sender == hub->owner) {
            // From here on free_data also frees the parameters still in the lists. A subpatcher's
            // hub does not take them over.
            if (jpatcher_get_toppatcher(hub->owner) == hub->owner) hub->owning_lists = 1;
            object_detach_byptr(hub, hub->owner);
            // Has to come before the owner is cleared, because delete_hash finds the tables
            // through it.
            delete_hash(hub);
            hub->owner = nullptr;
        } else if (sender && sender == hub->window) {
            object_detach_byptr(hub, hub->window);
            // Without this hub_free would free the window a second time.
            hub->window = nullptr;
        } else if (is_param(sender)) {
            param_hub_forget(&hub->ob, static_cast<t_object *>(sender));
            notify_clients(hub, y.param_remove, sender);
        } else if (sender && object_classname(static_cast<t_object *>(sender)) == y.kesh_remote) {
            object_detach_byptr(hub, sender);
            if (t_param_hub_objectdata *cur = hub->current.load())
                for (t_atom_long i = 0; cur->remotes && i < cur->remote_count; ++i)
                    if (cur->remotes[i] == sender) {
                        // The slot is left empty so that the remotes after it keep the index they
                        // were told.
                        cur->remotes[i] = nullptr;
                        break;
                    }
        }
    }
}

void *hub_new(t_object *patcher) {
    auto *hub = static_cast<t_param_hub *>(object_alloc(g_param_hub_class));
    if (!hub) return nullptr;
    const HubSyms &y = hsyms();
    // Set before anything else because names_of, used below, finds the name table through the
    // owner.
    hub->owner = patcher;
    initialize_data(&hub->a);
    initialize_data(&hub->b);
    hub->current.store(nullptr);
    hub->readers.store(0);
    hub->retired.store(nullptr);
    if (patcher) {
        object_attach_byptr_register(hub, patcher, syms().nobox);
        object_obex_lookup(patcher, y.pluginterface, &hub->host_interface);
        object_obex_lookup(patcher, y.plugdevice, &hub->host_device);
        // The hub does not create the table; parameter_get_hub_for_patcher registers it before it
        // makes the hub. Being attached to it is what brings the entry messages to hub_notify.
        if (t_hashtab *names = names_of(hub)) object_attach_byptr(hub, names);
    }
    // Put off until the present work is done, so that no other hub is freed in the middle of this
    // one's creation.
    defer_low(hub, as_method(highlander), nullptr, 0, nullptr);
    return hub;
}

void hub_free(t_param_hub *hub) {
    if (hub->window) object_free(hub->window);
    hub->window = nullptr;
    if (hub->owner) object_detach_byptr(hub, hub->owner);
    hub->retired.store(nullptr);
    // The pointer is taken away before the set is torn down, so a reader that comes later finds no
    // current set.
    t_param_hub_objectdata *cur = hub->current.exchange(nullptr);
    if (cur) {
        detach_data(hub, cur);
        free_data(hub, cur);
    }
    // Both sets may list the same parameters. Only the current one may free them, so the flag is
    // off while the other set is released; with it on, a parameter in both would be freed twice.
    const char owning = hub->owning_lists;
    hub->owning_lists = 0;
    free_data(hub, cur == &hub->a ? &hub->b : &hub->a);
    hub->owning_lists = owning;
    for (t_object **o : {&hub->restore_table, &hub->inrestore_table, &hub->saved_parameters}) {
        if (*o) object_free(*o);
        *o = nullptr;
    }
    sysmem_freeptr(hub->last_blob);
    sysmem_freeptr(hub->pending_blob);
    hub->last_blob = hub->pending_blob = nullptr;
}

// Moves the focus to p, or just clears it when p is null. The host is told in one of two ways: a
// parameter without a number (-1) only selects the device, while one with index 5 sends "focus"
// with 5.
void *wants_focus(t_param_hub *hub, t_param_object *p) {
    unselect_selected(hub);
    if (!p) return nullptr;
    object_attr_setchar(p, syms().parameter_focus, 1);
    hub->selected = p;
    if (hub->host_device) {
        if (p->parameter_index == -1)
            object_method(hub->host_device, hsyms().deviceselected);
        else
            object_method(hub->host_device, hsyms().focus, static_cast<t_ptr_int>(p->parameter_index));
    }
    return nullptr;
}

void *unselect_device(t_param_hub *hub) {
    unselect_selected(hub);
    return nullptr;
}

void *box_clicked(t_param_hub *hub, t_object *box) {
    t_object *o = box ? jbox_get_object(box) : nullptr;
    // A user interface object that is a parameter and has a focusgained method leaves the
    // selection as it is and the host uninformed. Other clicks, including one without a box or on
    // a box without an object, clear the focus and select the device.
    if (o && class_is_ui(object_class(o)) && zgetfn(o, hsyms().focusgained) && object_parameter_is_parameter(o))
        return nullptr;
    unselect_selected(hub);
    if (o && !zgetfn(o, hsyms().focusgained)) {
        t_object *patcher = nullptr;
        object_obex_lookup(o, syms().pound_p, &patcher);
        if (t_object *view = patcher ? jpatcher_getfirstview(patcher) : nullptr) object_method(view, hsyms().select);
    }
    if (hub->host_device) object_method(hub->host_device, hsyms().deviceselected);
    return nullptr;
}

} // namespace

namespace zam_param {

// Remotes in slot order: by "lastindex" as an unsigned number, so that one
// without a slot (-1) comes after every numbered one; stable.
void param_hub_remotelist_to_table(t_param_hub_objectdata *target, std::vector<void *> list) {
    // With lastindex values 2, -1, 0 the order is 0, 2, -1, since -1 reads as 4294967295. The
    // table has no gaps, so the remote that had 2 lands in slot 1. Remotes with equal values keep
    // the order of the list passed in.
    std::stable_sort(list.begin(), list.end(), [](void *a, void *b) {
        return static_cast<uint32_t>(object_attr_getlong(a, hsyms().lastindex)) <
               static_cast<uint32_t>(object_attr_getlong(b, hsyms().lastindex));
    });
    // The count is raised only after the array is filled, so a failed allocation leaves an empty
    // table and not a count without slots.
    target->remote_count = 0;
    if (list.empty()) return;
    target->remotes =
        static_cast<t_object **>(sysmem_newptrclear(static_cast<t_ptr_size>(list.size()) * sizeof(t_object *)));
    if (!target->remotes) return;
    for (size_t i = 0; i < list.size(); ++i) target->remotes[i] = static_cast<t_object *>(list[i]);
    target->remote_count = static_cast<t_atom_long>(list.size());
}

} // namespace zam_param

namespace {

// The members of the device's remote registry, in its order.
std::vector<void *> registry_members(t_param_hub *hub) {
    std::vector<void *> out;
    t_object *registry = nullptr;
    if (!hub->owner || object_obex_lookup(hub->owner, hsyms().remote_hash, &registry) != ZAM_ERR_NONE || !registry)
        return out;
    t_linklist *l = linklist_new();
    if (!l) return out;
    // The list only refers to the registry's members, which do not belong to it.
    linklist_flags(l, ZAM_ITEM_REF);
    object_method(registry, hsyms().tolinklist, l);
    for (void *r : items_of(l))
        if (r && object_classname(static_cast<t_object *>(r)) == hsyms().kesh_remote) out.push_back(r);
    linklist_chuck(l);
    return out;
}

void gather_remote(t_param_hub *hub, t_param_hub_objectdata *target, unsigned char keep) {
    target->remote_count = 0;
    t_param_hub_objectdata *cur = hub->current.load();
    std::vector<void *> list;
    // This branch needs a current remotes array; without one, keep makes no difference and the
    // whole registry is read. A remote newly added at the top level is passed over here until a
    // gather with keep 0.
    if (keep && cur && cur->remotes) {
        // The top level's remotes keep their membership and order; those in
        // subpatchers are read again.
        for (t_atom_long i = 0; i < cur->remote_count; ++i)
            if (cur->remotes[i] && toplevel_filter(hub, cur->remotes[i])) list.push_back(cur->remotes[i]);
        for (void *r : registry_members(hub))
            if (!toplevel_filter(hub, static_cast<t_object *>(r))) list.push_back(r);
    } else {
        list = registry_members(hub);
    }
    param_hub_remotelist_to_table(target, list);
}

// What a gather fills beside the numbering: the remotes and the file
// references.
void param_hub_gather_more(t_param_hub *hub, t_param_hub_objectdata *target, unsigned char keep) {
    gather_remote(hub, target, keep);
    param_hub_gather_fileref(hub, target);
}

} // namespace

namespace zam_param {

void param_hub_free_set(t_param_hub *hub, t_param_hub_objectdata *d) { free_data(hub, d); }

// Both sets are cleaned, because a gathered set still waiting for its swap may hold p as well as
// the current one. The name table is not touched; param_hub_prune removes the entry itself.
void param_hub_forget(t_object *hubo, t_object *p) {
    auto *hub = H(hubo);
    if (!hub || !p) return;
    object_detach_byptr(hub, p);
    drop_from(&hub->a, p);
    drop_from(&hub->b, p);
    if (hub->selected == P(p)) hub->selected = nullptr;
}

} // namespace zam_param

extern "C" {

// Returns the hub stored in the patcher; with create 0 it is a pure look-up. Otherwise the name
// table, its reverse table and the hub are made in that order, since hub_new attaches itself to
// the name table and finds it only if it is already registered.
t_object *parameter_get_hub_for_patcher(t_object *patcher, t_atom_long create) {
    if (!patcher) return nullptr;
    const HubSyms &y = hsyms();
    t_object *hub = nullptr;
    if (object_obex_lookup(patcher, y.parameter_hub, &hub) == ZAM_ERR_NONE && hub) return hub;
    if (!create || !g_param_hub_class) return nullptr;
    t_symbol *name = param_object_patcher_to_hashtab_name(patcher);
    if (!object_findregistered(syms().parameter_ns, name)) {
        // Large enough that a device of thousands of parameters keeps its
        // look-ups short (a table does not grow).
        t_hashtab *names = hashtab_new(kTableSlots);
        auto *reg = names ? static_cast<t_object *>(object_register_reserved(syms().parameter_ns, name, names))
                          : nullptr;
        if (reg) {
            object_obex_storeflags(patcher, y.parameter_hash, reg, 2);
            // The reverse table is keyed by a parameter's address cast to a symbol, as
            // param_hub_prune does when it removes an entry. It may be missing if its allocation
            // fails, so users of s_thing test it.
            if (t_hashtab *reverse = hashtab_new(kTableSlots)) {
                hashtab_flags(reverse, ZAM_ITEM_DATA);
                name->s_thing = reinterpret_cast<t_object *>(reverse);
            }
        } else if (names) {
            object_free(names);
        }
    }
    hub = static_cast<t_object *>(object_new(syms().nobox, gensym("param_hub"), patcher));
    if (hub) object_obex_store(patcher, y.parameter_hub, hub);
    return hub;
}

void param_hub_init(void) {
    if (g_param_hub_class) return;
    t_class *c = class_new("param_hub", as_method(hub_new), as_method(hub_free),
                           static_cast<t_atom_long>(sizeof(t_param_hub)), nullptr, A_CANT, 0);
    if (!c) return;
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_param_hub, obex)));
    class_addmethod(c, as_method(hub_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_show_window), "show_window", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_gather), "gather", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_substitute_curdata), "substitute_curdata", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_swap_data), "swap", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_device_state), "devicestate", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_get_device_state), "getdevicestate", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_get_names_for_boxpath), "getnamesforboxpath", A_CANT, 0);
    class_addmethod(c, as_method(unselect_device), "unselectdevice", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_has_gathered), "has_gathered", A_CANT, 0);
    class_addmethod(c, as_method(wants_focus), "wantsfocus", A_CANT, 0);
    class_addmethod(c, as_method(box_clicked), "boxclicked", A_CANT, 0);
    param_hub_addmethods(c);
    param_hub_save_addmethods(c);
    class_register(syms().nobox, c);
    g_param_hub_class = c;
    param_hub_window_init();
}

// A current set alone is not enough: param_hub_add_parameter can make one current before any
// gather, and its index_count is then still -1.
t_atom_long param_hub_has_gathered(t_param_hub *hub) {
    t_param_hub_objectdata *cur = hub ? hub->current.load() : nullptr;
    return cur && cur->index_count >= 0 ? 1 : 0;
}

// Lists p in the current set at once, without waiting for a gather. A new entry gets no number
// here; only one that takes the place of a freed parameter inherits a slot.
void param_hub_add_parameter(t_param_hub *hub, t_param_object *p) {
    if (!hub || !p) return;
    t_param_hub_objectdata *cur = hub->current.load();
    if (!cur) {
        hub->current.store(&hub->a);
        cur = &hub->a;
    }
    if (!cur->params) {
        cur->params = linklist_new();
        if (!cur->params) return;
        linklist_flags(cur->params, ZAM_ITEM_REF);
    }
    void *found = nullptr;
    linklist_findfirst(cur->params, &found, find_byname, p->parameter_longname);
    if (found) {
        t_param_object *e = P(found);
        // Already listed, so nothing but the attachment is renewed; a second entry for the same
        // object is avoided.
        if (e == p) {
            object_attach_byptr_register(hub, p, syms().nobox);
            return;
        }
        if (e->parameter_bogus < PARAM_BOGUS_FREED) {
            // Two live parameters under one name: the old one keeps its place
            // and the new one is listed beside it.
            error("attempting to replace a non-bogus object in param_hub_add_parameter!");
            linklist_append(cur->params, p);
            object_attach_byptr_register(hub, p, syms().nobox);
            return;
        }
        // The old entry is a freed placeholder, so p takes its place in the list and its number.
        // If the placeholder held slot 3, index[3] becomes p and p's parameter_index becomes 3,
        // and the host goes on addressing the same number.
        linklist_substitute(cur->params, e, p);
        object_detach_byptr(hub, e);
        object_attach_byptr_register(hub, p, syms().nobox);
        for (t_atom_long i = 0; cur->index && i < cur->index_count; ++i)
            if (cur->index[i] == e) {
                cur->index[i] = p;
                p->parameter_index = i;
            }
        return;
    }
    void *before = nullptr;
    t_atom_long order = p->parameter_order;
    linklist_findfirst(cur->params, &before, find_byorder, &order);
    if (before)
        linklist_insertbeforeobjptr(cur->params, p, before);
    else
        linklist_append(cur->params, p);
    object_attach_byptr_register(hub, p, syms().nobox);
}

// Removes the entries whose parameter_bogus has reached PARAM_BOGUS_FREED from the name table, the
// reverse table and both sets. A gather calls it before filling its set, so these placeholders are
// not listed again.
void param_hub_prune(t_param_hub *hub) {
    t_hashtab *names = names_of(hub);
    if (!names) return;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (hashtab_getkeys(names, &kc, &kv) != ZAM_ERR_NONE || kc <= 0) {
        sysmem_freeptr(kv);
        return;
    }
    auto *reverse = reinterpret_cast<t_hashtab *>(param_object_patcher_to_hashtab_name(hub->owner)->s_thing);
    // The walk goes over a copy of the keys, so deleting entries on the way does not disturb it.
    for (t_atom_long i = 0; i < kc; ++i) {
        t_object *o = nullptr;
        if (hashtab_lookup(names, kv[i], &o) != ZAM_ERR_NONE || !is_param(o)) continue;
        if (P(o)->parameter_bogus < PARAM_BOGUS_FREED) continue;
        // The hub lets go of the object before the entry is deleted, so neither its sets nor its
        // attachment refer to it once the table has dropped it.
        param_hub_forget(&hub->ob, o);
        if (reverse) hashtab_chuckkey(reverse, reinterpret_cast<t_symbol *>(o));
        P(o)->table_name = syms().empty;
        hashtab_delete(names, kv[i]);
    }
    sysmem_freeptr(kv);
}

// Builds the set that is not current from the name table: release, prune, list, sort, number, then
// remotes and file references. The current set is not replaced until param_hub_swap_data, but each
// parameter_index is rewritten here already. Without a name table the set ends up with no
// parameters and an index_count of 0.
void param_hub_gather(t_param_hub *hub, unsigned char keep) {
    if (!hub) return;
    t_param_hub_objectdata *target = other_set(hub);
    // The set a swap replaced may still be read by a host call that began
    // before the swap: it is reused only once every such call has left
    // (calls that begin later read the current set).
    if (hub->retired.load() == target) {
        while (hub->readers.load() != 0) std::this_thread::yield();
        hub->retired.store(nullptr);
    }
    {
        // The parameters in the old list may be in the current set too, so only the containers may
        // go here, whatever owning_lists says.
        const char owning = hub->owning_lists;
        hub->owning_lists = 0;
        free_data(hub, target);
        hub->owning_lists = owning;
    }
    param_hub_prune(hub);
    if (t_hashtab *names = names_of(hub)) {
        target->params = linklist_new();
        if (target->params) {
            linklist_flags(target->params, ZAM_ITEM_REF);
            hashtab_tolinklist(names, target->params);
        }
    }
    if (target->params) linklist_sort(target->params, sort_byorder);
    target->index_count = 0;
    const std::vector<void *> all = items_of(target->params);
    const t_atom_long n = static_cast<t_atom_long>(all.size());
    t_atom_long numbered = 0;
    // With keep set, a parameter at the top level is numbered only if it already had a number,
    // while those in subpatchers are numbered regardless. Such a newcomer therefore waits for a
    // gather with keep 0.
    auto eligible = [&](t_param_object *p) {
        if (!(p->parameter_type <= PARAM_TYPE_ENUM && p->parameter_bogus == 0 && p->parameter_invisible == 0))
            return false;
        if (!keep) return true;
        return p->parameter_index != -1 || !toplevel_filter(hub, p->owner);
    };
    // Counts first so that the array can be allocated at its exact size.
    for (t_atom_long i = 0; i < n; ++i)
        if (eligible(P(all[static_cast<size_t>(i)]))) numbered++;
    if (numbered > 0) {
        target->index = static_cast<t_param_object **>(
            sysmem_newptrclear(static_cast<t_ptr_size>(numbered) * sizeof(t_param_object *)));
        if (!target->index) numbered = 0;
    }
    t_atom_long k = 0;
    // The test reads the old parameter_index before this pass overwrites it, so it agrees with the
    // count above. With keep set and sorted top-level parameters of old index 1, -1, 0, the new
    // ones are 0, -1, 1. If the array could not be allocated, numbered is 0 and every parameter
    // gets -1.
    for (t_atom_long i = 0; i < n; ++i) {
        t_param_object *p = P(all[static_cast<size_t>(i)]);
        if (k < numbered && eligible(p)) {
            p->parameter_index = k;
            target->index[k++] = p;
        } else {
            p->parameter_index = -1;
        }
    }
    target->index_count = numbered;
    param_hub_gather_more(hub, target, keep);
}

void param_hub_swap_data(t_param_hub *hub) {
    if (!hub) return;
    t_param_hub_objectdata *old = hub->current.load();
    t_param_hub_objectdata *next = old == &hub->a ? &hub->b : &hub->a;
    // Has to look at both sets while the old one is still intact. The new set becomes current
    // before its objects are attached and the remotes told their index, and the old one is handed
    // to param_hub_retire last, as a host call may still be reading it.
    detach_leaving(hub, old, next);
    hub->current.store(next);
    attach_data(hub, next);
    param_hub_retire(hub, old);
}

// The list is read again from the name table, so nu must already be entered there to appear in it.
// In the index array only old's slot changes, which leaves the other numbers as they are.
void param_hub_substitute_curdata(t_param_hub *hub, t_param_object *old, t_param_object *nu) {
    t_param_hub_objectdata *cur = hub ? hub->current.load() : nullptr;
    if (!cur) return;
    t_hashtab *names = names_of(hub);
    if (names && cur->params) {
        linklist_chuck(cur->params);
        cur->params = linklist_new();
        if (cur->params) {
            linklist_flags(cur->params, ZAM_ITEM_REF);
            hashtab_tolinklist(names, cur->params);
        }
    }
    for (t_atom_long i = 0; cur->index && i < cur->index_count; ++i)
        if (cur->index[i] == old) {
            cur->index[i] = nu;
            break;
        }
}

t_atomarray *param_hub_get_names_for_boxpath(t_param_hub *hub, t_symbol *boxpath) {
    if (!hub || !boxpath) return nullptr;
    // Saved names come first; the placeholders in the current set are searched only if there are
    // none.
    if (t_atomarray *saved = param_hub_take_saved_names(hub, boxpath)) return saved;
    t_param_hub_objectdata *cur = hub->current.load();
    for (void *item : items_of(cur ? cur->params : nullptr)) {
        t_param_object *p = P(item);
        // Live parameters are passed over even if their former box path matches, because their
        // names are still taken. The first placeholder that fits supplies long name, short name
        // and order, in that sequence.
        if (!p || p->former_boxpath != boxpath || p->parameter_bogus < PARAM_BOGUS_FREED) continue;
        t_atom av[3];
        atom_setsym(av, p->parameter_longname);
        atom_setsym(av + 1, p->parameter_shortname);
        atom_setlong(av + 2, p->parameter_order);
        return atomarray_new(3, av);
    }
    return nullptr;
}

t_zam_err param_hub_device_state(t_param_hub *hub, t_atom_long bits, t_atom_long on) {
    if (!hub) return ZAM_ERR_NONE;
    // Sets or clears just the given bits: with state 5 and bits 4, on 0 gives 1, and on 1 leaves
    // 5. An unchanged state ends the call without a notification.
    const t_atom_long state = on ? (hub->device_state | bits) : (hub->device_state & ~bits);
    if (state == hub->device_state) return ZAM_ERR_NONE;
    hub->device_state = state;
    if (t_param_hub_objectdata *cur = hub->current.load()) {
        for (void *p : items_of(cur->params))
            if (p)
                object_notify(p, hsyms().devicestatechanged, reinterpret_cast<void *>(static_cast<t_ptr_int>(state)));
    }
    return ZAM_ERR_NONE;
}

t_atom_long param_hub_get_device_state(t_param_hub *hub) {
    if (!hub) return 0;
    if (hub->host_device) {
        t_atom result;
        atom_setlong(&result, 0);
        // Marks the result as "no answer yet". Only a reply of type long replaces the stored
        // state; otherwise the last known one is returned. Parameters are not notified of a state
        // picked up this way.
        result.a_type = A_NOTHING;
        object_method_typed(hub->host_device, hsyms().getdevicestate, 0, nullptr, &result);
        if (atom_gettype(&result) == A_LONG) hub->device_state = atom_getlong(&result);
    }
    return hub->device_state;
}

} // extern "C"
