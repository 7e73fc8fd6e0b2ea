// The preset box's record and model: slots, storing, recalling, clearing,
// the binding to a storage object of the patcher, and the kernel's preset
// functions.
#include "jpatcherlib/preset/preset_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_script.h"
#include "zam/zam_parameter.h"
#include "zam/zam_preset.h"

#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <mutex>

namespace zam_preset {

namespace {

// Keeps numbered slots of messages that put other objects back into an earlier state. A store asks
// objects to describe themselves into a temporary binbuf, whose messages become length-prefixed
// records in one flat atom array per slot. A recall walks the records and sends each complete one
// back to its object, found through a weak reference kept beside the array. With a storage object
// bound, store, recall and clear are forwarded to it, and local slots serve to show which numbers
// are in use. Model changes run under one recursive lock, and the recalling flag turns away
// changes that would disturb a walk.
t_class *s_class = nullptr;
t_class *s_preobj_class = nullptr;


// Looked up once and then compared by pointer, which works because gensym returns the same symbol
// for the same text.
struct Syms {
    t_symbol *preset = gensym("preset");
    // Not sent as a message, unlike "preset": its s_thing carries the buffer of the store in
    // progress.
    t_symbol *_preset = gensym("_preset");
    t_symbol *store = gensym("store");
    t_symbol *del = gensym("delete");
    t_symbol *int_ = gensym("int");
    t_symbol *box = gensym("box");
    t_symbol *newobj = gensym("newobj");
    t_symbol *empty = gensym("");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *slot_modified = gensym("slot_modified");
    t_symbol *free_ = gensym("free");
    t_symbol *usedslotlist = gensym("usedslotlist");
    t_symbol *pattrstorage = gensym("pattrstorage");
    t_symbol *binbuf = gensym("binbuf");
    t_symbol *getname = gensym("getname");
};
const Syms &syms() {
    // Built on first call rather than at program start, so no gensym runs during static
    // initialization.
    static const Syms s;
    return s;
}

// Stores, recalls and clears run one at a time in the whole program: the
// "_preset" binding is global, and an object's "preset" method may store
// another preset box on the same thread.
std::recursive_mutex &model_lock() {
    static std::recursive_mutex m;
    return m;
}

// The buffer of the store in progress on this thread, for the preset
// functions.
thread_local void *t_storebuffer = nullptr;

// ---- Slots. ----

void *preobj_free(t_preobj *s) {
    // The array can be missing, because preobj_new frees a slot whose array could not be made.
    // Only the members are released here; the slot's own memory is left to object_free.
    if (s->data) object_free(s->data);
    s->data = nullptr;
    delete s->refs;
    s->refs = nullptr;
    return nullptr;
}

void preobj_initclass() {
    if (s_preobj_class) return;
    t_class *c = class_new("preobj", nullptr, as_method(preobj_free), sizeof(t_preobj), nullptr, 0, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    s_preobj_class = c;
}

} // namespace

// A new slot holds the single atom 0, not an empty array. A walk reads that as a length below 1
// and stops, and jpreset_execute does not start one for an array of one atom. Returns null if the
// class is not registered or an allocation fails.
t_preobj *preobj_new() {
    if (!s_preobj_class) return nullptr;
    auto *s = static_cast<t_preobj *>(object_alloc(s_preobj_class));
    if (!s) return nullptr;
    t_atom zero;
    atom_setlong(&zero, 0);
    s->stored = 0;
    s->legacyflag = 0;
    s->data = atomarray_new(1, &zero);
    s->refs = new std::vector<zam_weakref::Ref>();
    if (!s->data) {
        object_free(s);
        return nullptr;
    }
    return s;
}

// Slot numbers start at 1 and list indexes at 0, so slot 3 is index 2. Null for a number below 1
// or a slot that was never grown.
t_preobj *slot(t_jpreset *x, t_atom_long n) {
    if (!x->slots || n < 1) return nullptr;
    return static_cast<t_preobj *>(linklist_getindex(x->slots, n - 1));
}

t_atom_long slotcount(t_jpreset *x) { return x->slots ? linklist_getsize(x->slots) : 0; }

// Fills the list up to n with unstored slots: growing an empty list to 5 makes five, of which 1 to
// 4 stay unstored. Slots added before a failure remain in the list.
t_preobj *grow(t_jpreset *x, t_atom_long n) {
    if (!x->slots || n < 1 || n > kMaxSlots) return nullptr;
    while (linklist_getsize(x->slots) < n) {
        t_preobj *s = preobj_new();
        if (!s) return nullptr;
        if (linklist_append(x->slots, s) < 0) {
            // The list did not take the slot, so it still belongs to this function.
            object_free(s);
            return nullptr;
        }
    }
    return slot(x, n);
}

// Replaces the slot's atoms and rebuilds refs so that refs[i] belongs to record i. A length counts
// its own atom: 5, object, class, "int", 10 is one record, and the next begins five atoms on.
// References are taken from the object pointers in the atoms, so those objects must be alive at
// the call.
void slot_setrecords(t_preobj *s, t_atom_long ac, t_atom *av) {
    if (!s || !s->data) return;
    atomarray_setatoms(s->data, ac, av);
    s->refs->clear();
    t_atom_long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(s->data, &n, &v);
    for (t_atom_long at = 0; v && at < n;) {
        // A length atom that is not a long becomes 0 and ends the walk like any other bad length.
        const t_atom_long len = atom_gettype(v + at) == A_LONG ? atom_getlong(v + at) : 0;
        // A length below 1 would never advance, and one beyond the remaining atoms would read past
        // the end: with 7 atoms and at = 5, a length of 4 exceeds the 2 left. jpreset_execute
        // applies the same test, so both walks stop at the same record.
        if (len < 1 || len > n - at) break;
        t_object *o = len >= 2 && atom_gettype(v + at + 1) == A_OBJ ? static_cast<t_object *>(atom_getobj(v + at + 1))
                                                                    : nullptr;
        // Pushed even when the record has no object, since skipping one would shift the references
        // of the records after it.
        s->refs->push_back(zam_weakref::take(o));
        at += len;
    }
}

// Atoms and references go together, so no reference outlives its record. The stored flag is left
// to the caller: a store sets it afterwards, a clear resets it.
void slot_clear(t_preobj *s) {
    if (!s || !s->data) return;
    atomarray_clear(s->data);
    s->refs->clear();
}

// Resolves the object through the weak reference, not the raw pointer in the atom, which may
// outlive its object. If the object is gone, the pointer in the atom is overwritten with null. The
// caller must have checked that the record has at least two atoms.
t_object *record_object(t_preobj *s, t_atom_long record, t_atom *av, t_atom_long at) {
    if (!s || !av || atom_gettype(av + at + 1) != A_OBJ) return nullptr;
    t_object *o = record >= 0 && static_cast<size_t>(record) < s->refs->size()
                      ? zam_weakref::get((*s->refs)[static_cast<size_t>(record)])
                      : nullptr;
    if (!o) atom_setobj(av + at + 1, nullptr);
    return o;
}

t_object *O(t_jpreset *x) { return &x->box.b_ob; }
// Tests the object and not the name: after the storage object is freed, storagename can still be
// set while the box is unbound.
bool bound(const t_jpreset *x) { return x->storage != nullptr; }
t_object *patcher_of(t_jpreset *x) { return x->box.b_patcher; }

namespace {

// ---- Storing. ----

// The messages of the buffer as records appended to the slot.
void append_records(t_preobj *s, void *buf) {
    std::vector<t_atom> out, msg;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    // Turns the collected message into a record by putting its length in front. Four atoms, say
    // object, class, "set" and 7, get the length 5 because the length counts itself. An empty
    // message gives no record.
    auto flush = [&]() {
        if (msg.empty()) return;
        t_atom len;
        atom_setlong(&len, static_cast<t_atom_long>(msg.size() + 1));
        out.push_back(len);
        out.insert(out.end(), msg.begin(), msg.end());
        msg.clear();
    };
    // ti and vo hold the read position between calls; a nonzero result ends the buffer.
    while (binbuf_getatom(buf, &ti, &vo, &a) == 0) {
        if (a.a_type == A_SEMI) flush();
        else msg.push_back(a);
    }
    // Catches a last message that has no separator after it.
    flush();
    if (out.empty()) return;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(s->data, &n, &v);
    // Copied out first, because slot_setrecords replaces the contents of the array v points into.
    // It also rebuilds the references for old and new records together, which keeps their
    // numbering continuous.
    std::vector<t_atom> all(v, v + n);
    all.insert(all.end(), out.begin(), out.end());
    slot_setrecords(s, static_cast<t_atom_long>(all.size()), all.data());
}

// Runs fn with "_preset" bound to a new buffer, then adds the buffer's
// messages to the slot.  The binding before is restored afterwards.
template <typename F> void with_buffer(t_preobj *s, F fn) {
    void *buf = binbuf_new();
    if (!buf) return;
    t_symbol *ps = syms()._preset;
    // Stores can nest when an object's "preset" method stores another box, so the outer buffer is
    // remembered here and put back afterwards.
    t_object *before = ps->s_thing;
    void *tbefore = t_storebuffer;
    ps->s_thing = static_cast<t_object *>(buf);
    // The preset functions at the end write here, while code that goes through the "_preset"
    // symbol finds the same buffer in s_thing.
    t_storebuffer = buf;
    fn();
    // Both bindings are put back before the buffer is read and freed, so neither is left pointing
    // at freed memory.
    ps->s_thing = before;
    t_storebuffer = tbefore;
    append_records(s, buf);
    binbuf_free(buf);
}

bool has_connection(void *outlet) { return outlet && outlet_get(outlet) != nullptr; }

} // namespace

// Fills slot n, with 0 meaning the current slot, or slot 1 if there is none. The source is the
// bound storage object, else whatever is connected to the include outlet, else the patcher's
// boxes. It is refused during a recall, since a recalled message could otherwise rewrite the array
// being walked. Storing another number does not make it current.
void jpreset_store(t_jpreset *x, t_atom_long n) {
    const Syms &y = syms();
    std::lock_guard<std::recursive_mutex> g(model_lock());
    // 1-2.
    if (n < 0 || n > kMaxSlots || x->recalling) return;
    if (n == 0) {
        if (x->current == 0) x->current = 1;
        n = x->current;
    }
    // 3.
    t_preobj *s = grow(x, n);
    if (!s) return;
    // The sources below only append, so the old records must go first. In the bound case this
    // leaves the local slot without records, just marked as stored.
    slot_clear(s);
    if (bound(x)) {
        // 4.
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x->storage, y.store, 1, &a, nullptr);
    } else if (has_connection(x->includeoutlet)) {
        // 5. The objects connected to the leftmost outlet.
        with_buffer(s, [&] { outlet_anything(x->includeoutlet, y.preset, 0, nullptr); });
    } else {
        // 6. Every object of the patcher that can describe itself.
        const bool exclusion = has_connection(x->excludeoutlet);
        // Collected before anything is asked, so a "preset" method that adds or removes boxes
        // cannot upset the walk over the patcher's box list.
        std::vector<t_object *> objects;
        for (t_object *b = patcher_of(x) ? jpatcher_get_firstobject(patcher_of(x)) : nullptr; b;
             b = jbox_get_nextobject(b)) {
            // Boxes of class "newobj" are left out here, but the include outlet applies no such
            // filter, so connecting one there still reaches it.
            if (object_classname(b) == y.newobj) continue;
            t_object *o = jbox_get_object(b);
            // Drops boxes with no object, subpatchers, and objects without a "preset" method,
            // which would have nothing to describe.
            if (!o || jpatcher_is_patcher(o) || !zgetfn(o, y.preset)) continue;
            if (exclusion && outlet_connected(x->excludeoutlet, o)) continue;
            objects.push_back(o);
        }
        // Each object is asked while it is still alive: one that frees
        // another while describing itself is not asked about the freed one.
        std::vector<zam_weakref::Ref> refs;
        refs.reserve(objects.size());
        for (t_object *o : objects) refs.push_back(zam_weakref::take(o));
        // One buffer per object, each appended to the slot in turn, whereas the include outlet
        // gathers everything in a single buffer.
        for (const zam_weakref::Ref &r : refs)
            if (t_object *o = zam_weakref::get(r)) with_buffer(s, [&] { object_method(o, y.preset); });
    }
    // 7.
    s->stored = 1;
    jbox_redraw(&x->box);
}

// ---- Recalling. ----

void jpreset_execute(t_jpreset *x, t_atom_long n) {
    // Held before the pending conversion too, because jpreset_loadbang works on the same slots;
    // m_loadbang takes it for the same call.
    std::lock_guard<std::recursive_mutex> g(model_lock());
    // 1.
    if (x->needsconvert || x->needsreformat) jpreset_loadbang(x);
    // 2.
    if (n < 1 || x->recalling) return;
    // The slot must exist even when a storage object does the recalling; a number never grown
    // returns without changing the current slot.
    t_preobj *s = slot(x, n);
    if (!s) return;
    if (bound(x)) {
        // 3.
        if (method m = zgetfn(x->storage, syms().int_))
            reinterpret_cast<void *(*)(t_object *, t_atom_long)>(m)(x->storage, n);
    } else if (s->data && atomarray_getsize(s->data) > 1) {
        // 4. The records in place: storing, clearing and reading are refused
        // or wait while the walk runs.
        x->recalling = 1;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(s->data, &ac, &av);
        // Counts skipped records as well, because it indexes refs, which has one entry per record.
        t_atom_long record = 0;
        for (t_atom_long at = 0; av && at < ac; record++) {
            const t_atom_long len = atom_gettype(av + at) == A_LONG ? atom_getlong(av + at) : 0;
            if (len < 1 || len > ac - at) break;
            // A message needs length, object, class and selector, hence at least 4 atoms. A
            // shorter or differently typed record is passed over and the walk goes on.
            if (len >= 4 && atom_gettype(av + at + 2) == A_SYM && atom_gettype(av + at + 3) == A_SYM) {
                t_object *o = record_object(s, record, av, at);
                // The class name saved with the record must match the object found, or nothing is
                // sent. The arguments follow the first four atoms: a record of length 5 with "int"
                // and 10 has 5 - 4 = 1 argument and sends int 10.
                if (o && object_classname(o) == atom_getsym(av + at + 2))
                    typedmess(o, atom_getsym(av + at + 3), static_cast<short>(len - 4), av + at + 4);
            }
            at += len;
        }
        x->recalling = 0;
    }
    // 5.
    x->current = n;
    // Reached for any existing slot, even one without records, so a direct call can make an empty
    // slot current. jpreset_int filters those out beforehand.
    jbox_redraw(&x->box);
}

// An empty slot neither sends its number nor becomes current. For others the number leaves the
// outlet before the recall starts, so receivers hear it before the objects change.
void jpreset_int(t_jpreset *x, t_atom_long n) {
    if (jpreset_getstate(x, n) == kEmpty) return;
    outlet_int(x->recalloutlet, n);
    jpreset_execute(x, n);
}

// ---- Clearing. ----

void jpreset_clear(t_jpreset *x, t_atom_long n) {
    // Accepts a slot number, 0 for the current slot and -1 for all of them; anything else is
    // ignored, as is any clear during a recall.
    std::lock_guard<std::recursive_mutex> g(model_lock());
    // 1-2.
    if (n < -1 || n > kMaxSlots || x->recalling) return;
    if (n == 0) {
        // With nothing current, clearing 0 means slot 1, the same choice jpreset_store makes.
        if (x->current == 0) x->current = 1;
        n = x->current;
    }
    // 3.
    if (bound(x)) {
        t_atom a;
        atom_setlong(&a, n);
        // A single slot is sent as "delete n" and all slots as "delete" without arguments. The
        // local stored flags are not touched in this branch; they are read again when the storage
        // object reports slot_modified.
        object_method_typed(x->storage, syms().del, n > 0 ? 1 : 0, n > 0 ? &a : nullptr, nullptr);
    } else if (n > 0) {
        t_preobj *s = slot(x, n);
        // A slot that does not exist ends the call here, before the current slot is reset.
        if (!s) return;
        slot_clear(s);
        s->stored = 0;
    } else {
        // The slots are emptied but stay in the list, so slotcount does not shrink.
        for (t_atom_long i = 1; i <= slotcount(x); i++)
            if (t_preobj *s = slot(x, i)) {
                slot_clear(s);
                s->stored = 0;
            }
    }
    // 4.
    if (n == x->current || n == -1) x->current = 0;
    jbox_redraw(&x->box);
}

namespace {

// ---- The binding to a storage object. ----

void unbind(t_jpreset *x) {
    // The box must be resolved while storagename still holds its name, so detaching comes before
    // the name is reset.
    if (!bound(x)) return;
    if (t_object *p = patcher_of(x))
        if (t_object *b = jpatcher_resolvebox(p, x->storagename, nullptr)) object_detach_byptr(O(x), b);
    // Must be null before jpreset_clear below. With the storage still bound, that call would send
    // it a "delete" and wipe its slots instead of the local flags.
    x->storage = nullptr;
    x->storagename = syms().empty;
    jpreset_clear(x, -1);
}

// Expects an unbound box. If the name does not resolve, or resolves to this box itself, the box
// stays unbound with an empty name.
void bind(t_jpreset *x, t_symbol *name) {
    t_object *p = patcher_of(x);
    t_object *b = p ? jpatcher_resolvebox(p, name, nullptr) : nullptr;
    if (!b || b == O(x)) return;
    // The attachment is to the storage object's box, not to the object, which is why m_notify
    // compares the object inside the sender.
    if (object_attach_byptr_register(O(x), b, syms().box) != 0) return;
    x->storagename = name;
    x->storage = jbox_get_object(b);
    t_atom_long count = 0;
    t_atom_long *list = nullptr;
    if (method m = zgetfn(x->storage, syms().usedslotlist)) {
        // The method fills in the count and a list of used slot numbers and returns 0 on success.
        // A list of 1 and 4 grows the slots to four and marks 1 and 4 as stored; numbers below 1,
        // or that grow refuses, are passed over.
        const auto answer = reinterpret_cast<t_ptr_int>(
            reinterpret_cast<void *(*)(t_object *, t_atom_long *, t_atom_long **)>(m)(x->storage, &count, &list));
        if (answer == 0 && list)
            for (t_atom_long i = 0; i < count; i++)
                if (list[i] > 0)
                    if (t_preobj *s = grow(x, list[i])) s->stored = 1;
    }
    // Freed whatever the answer was, because the list may have been allocated even when the call
    // reports an error.
    if (list) sysmem_freeptr(list);
    jbox_redraw(&x->box);
}

// Does the work queued by pattrstorage_set. A missing, empty or non-symbol argument unbinds. A
// name given while the box has no patcher leaves the present binding alone, since nothing could be
// resolved.
void *deferred_bind(t_jpreset *x, t_symbol *, short argc, t_atom *argv) {
    const Syms &y = syms();
    t_symbol *name = argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : y.empty;
    if (name != y.empty) {
        if (patcher_of(x)) {
            unbind(x);
            bind(x, name);
        }
    } else {
        unbind(x);
    }
    // The setter returned before the binding changed, so those watching the attribute are told
    // here, once reading it gives the settled name.
    if (t_object *a = object_attr_get(O(x), y.pattrstorage)) object_notify(O(x), y.attr_modified, a);
    return nullptr;
}

// Only queues the change. The attribute can be set while the box is still being created, when the
// named box may not exist yet; by the time the queue runs it can be looked up. Only the first atom
// is passed on.
t_zam_err pattrstorage_set(t_jpreset *x, t_object *, t_atom_long argc, t_atom *argv) {
    defer_low(O(x), as_method(deferred_bind), nullptr, static_cast<short>(argc > 0 ? 1 : 0), argc > 0 ? argv : nullptr);
    return 0;
}

t_zam_err pattrstorage_get(t_jpreset *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return -1;
    // Uses the caller's atom if one is offered and otherwise allocates one, which the caller then
    // has to free.
    if (!*argv || *argc < 1) {
        *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*argv) return -1;
    }
    *argc = 1;
    atom_setsym(*argv, x->storagename ? x->storagename : syms().empty);
    return 0;
}

// ---- Messages. ----

void *m_bang(t_jpreset *x) {
    // Recalls the current slot again without sending its number, since it bypasses jpreset_int.
    if (x->current != 0) jpreset_execute(x, x->current);
    return nullptr;
}
void *m_int(t_jpreset *x, t_atom_long n) {
    jpreset_int(x, n);
    return nullptr;
}
void *m_float(t_jpreset *x, double f) {
    // The cast drops the fraction, so 2.9 recalls slot 2, and 0.9 becomes 0, which is no slot.
    jpreset_int(x, static_cast<t_atom_long>(f));
    return nullptr;
}
// The contents of the list are ignored.
void *m_list(t_jpreset *x, t_symbol *, long, t_atom *) { return m_bang(x); }
void *m_store(t_jpreset *x, t_atom_long n) {
    jpreset_store(x, n);
    return nullptr;
}
void *m_clear(t_jpreset *x, t_atom_long n) {
    jpreset_clear(x, n);
    return nullptr;
}
void *m_clearall(t_jpreset *x) {
    jpreset_clear(x, -1);
    return nullptr;
}
void *m_name(t_jpreset *x, t_symbol *s) {
    x->filetypename = s ? s : syms().empty;
    return nullptr;
}
void *m_loadbang(t_jpreset *x) {
    std::lock_guard<std::recursive_mutex> g(model_lock());
    jpreset_loadbang(x);
    return nullptr;
}

void *m_notify(t_jpreset *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    const Syms &y = syms();
    // The box's own notifications go to the default box handling, and its answer is passed back.
    if (sender == O(x)) return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbox_notify(&x->box, s, msg, sender, data)));
    if (!bound(x) || !sender) return nullptr;
    auto *b = static_cast<t_object *>(sender);
    if (!jbox_isjbox(b) || jbox_get_object(b) != x->storage) return nullptr;
    if (msg == y.slot_modified) {
        // Kept in a local because unbind resets storagename. Binding again rereads the used slots;
        // the clear inside unbind also leaves no slot current.
        t_symbol *name = x->storagename;
        unbind(x);
        bind(x, name);
    } else if (msg == y.free_) {
        // The storage object goes away: its name stays (saved with the box)
        // but nothing is forwarded to it any more.
        x->storage = nullptr;
        // With storage already null, this empties the local slots instead of sending a "delete" to
        // an object that is being freed.
        jpreset_clear(x, -1);
    }
    return nullptr;
}

void *m_assist(t_jpreset *, void *, t_atom_long io, t_atom_long index, char *text) {
    if (!text) return nullptr;
    // Listed left to right, the reverse of the order in which jpreset_new creates the outlets.
    static const char *const outlets[] = {"Connect to Objects to Include in a Preset", "Preset Number When Recalled",
                                          "Connect to Objects to Exclude From a Preset", "Preset Number When Stored"};
    const char *t = "";
    if (io == 1) t = "Store or Recall Presets";
    else if (index >= 0 && index < 4) t = outlets[index];
    std::snprintf(text, ASSIST_STRING_MAXSIZE, "%s", t);
    return nullptr;
}

// ---- Attributes. ----

void meta(t_class *c, const char *attr, const char *key, const char *type, const char *text) {
    // The text is parsed into atoms, so a label with spaces needs quotes inside the string to stay
    // one symbol.
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}
// The class takes over an attribute it accepts; a refused one still belongs to this function and
// is freed.
void add(t_class *c, t_object *a) {
    if (a && class_addattr(c, a) != 0) object_free(a);
}

#define OFF(f) static_cast<t_atom_long>(offsetof(t_jpreset, f))

// Raises values below the minimum instead of rejecting them: a bubblesize of 1 becomes 2 and a
// margin of -4 becomes 0. There is no upper limit.
t_zam_err atleast(t_jpreset *x, t_atom_long *field, t_atom_long least, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    t_atom_long v = atom_getlong(argv);
    *field = v < least ? least : v;
    jbox_redraw(&x->box);
    return 0;
}
t_zam_err bubblesize_set(t_jpreset *x, t_object *, t_atom_long argc, t_atom *argv) {
    return atleast(x, &x->bubblesize, 2, argc, argv);
}
t_zam_err margin_set(t_jpreset *x, t_object *, t_atom_long argc, t_atom *argv) {
    return atleast(x, &x->margin, 0, argc, argv);
}
t_zam_err spacing_set(t_jpreset *x, t_object *, t_atom_long argc, t_atom *argv) {
    return atleast(x, &x->spacing, 0, argc, argv);
}

t_zam_err preset_data_set(t_jpreset *x, t_object *, t_atom_long argc, t_atom *argv) {
    std::lock_guard<std::recursive_mutex> g(model_lock());
    // New data would change the slots a recall is walking, so it is refused until the walk ends.
    if (x->recalling) return -1;
    if (jpreset_adddata(x, argc, argv)) jbox_redraw(&x->box);
    return 0;
}
// Reports no atoms, so the attribute can be written but reads as empty.
t_zam_err preset_data_get(t_jpreset *, t_object *, t_atom_long *argc, t_atom **) {
    if (argc) *argc = 0;
    return 0;
}

struct Colour {
    const char *name, *label, *deflt, *style;
    t_atom_long offset;
};

// The default texts here repeat the values jpreset_new assigns to the fields, so a change to one
// needs the same change in the other.
void add_attributes(t_class *c) {
    add(c, attr_offset_new("embed", gensym("char"), 0, nullptr, nullptr, OFF(embed)));
    meta(c, "embed", "label", "symbol", "\"Save Preset in Patcher\"");
    meta(c, "embed", "category", "symbol", "Behavior");
    meta(c, "embed", "style", "symbol", "onoff");
    meta(c, "embed", "default", "atom", "1");
    meta(c, "embed", "save", "long", "1");
    add(c, attr_offset_new("showtrack", gensym("char"), 0, nullptr, nullptr, OFF(showtrack)));
    meta(c, "showtrack", "label", "symbol", "\"Show Preset Number\"");
    meta(c, "showtrack", "category", "symbol", "Appearance");
    meta(c, "showtrack", "style", "symbol", "onoff");
    meta(c, "showtrack", "default", "atom", "1");
    meta(c, "showtrack", "save", "long", "1");
    meta(c, "showtrack", "paint", "long", "1");
    struct Sized {
        const char *name, *label, *deflt;
        method set;
        t_atom_long offset;
    };
    const Sized sized[] = {
        {"bubblesize", "\"Bubble Size\"", "9", as_method(bubblesize_set), OFF(bubblesize)},
        {"margin", "Margin", "3", as_method(margin_set), OFF(margin)},
        {"spacing", "\"Bubble Spacing\"", "3", as_method(spacing_set), OFF(spacing)},
    };
    // These go through setters rather than straight into the fields, which is what enforces their
    // minimums.
    for (const Sized &z : sized) {
        add(c, attr_offset_new(z.name, gensym("long"), 0, nullptr, z.set, z.offset));
        meta(c, z.name, "label", "symbol", z.label);
        meta(c, z.name, "category", "symbol", "Appearance");
        meta(c, z.name, "default", "atom", z.deflt);
        meta(c, z.name, "save", "long", "1");
        meta(c, z.name, "paint", "long", "1");
    }
    const Colour colours[] = {
        {"bgcolor", "\"Background Color\"", ".94 .94 .94 1.", "surface_bg", OFF(bgcolor)},
        {"bordercolor", "\"Border Color\"", "0.5 0.5 0.5 1.", "control_bg", OFF(bordercolor)},
        {"textcolor", "\"Text Color\"", "0.5 0.5 0.5 1.", "control_text_bg", OFF(textcolor)},
        {"circlecolor", "\"Circle Color\"", "0.2 0.2 0.2 0.8", "surface_bg", OFF(circlecolor)},
        {"emptycolor", "\"Empty Preset Location Color\"", ".83 .83 .83 1.", "control_bg", OFF(emptycolor)},
        {"stored1", "\"Stored Preset Color 1\"", ".8 .8 .8 1.", "contrast_frame", OFF(stored1)},
        {"stored2", "\"Stored Preset Color 2\"", ".41 .41 .41 1.", "contrast_frame", OFF(stored2)},
        {"active1", "\"Active Preset Color 1\"", ".79 .83 1. 1.", "control_selection", OFF(active1)},
        {"active2", "\"Active Preset Color 2\"", ".55 .568 .82 1.", "control_selection", OFF(active2)},
        {"clicked1", "\"Clicked Preset Color 1\"", ".68 .937 .658 1.", "value_bar", OFF(clicked1)},
        {"clicked2", "\"Clicked Preset Color 2\"", ".576 .733 .514 1.", "value_bar", OFF(clicked2)},
    };
    // Each attribute writes four doubles starting at its offset, so the colour fields must stay
    // laid out as four consecutive doubles.
    for (const Colour &k : colours) {
        // "textcolor" replaces the box's own, which lives in a text field
        // that this box has none of.
        add(c, attr_offset_array_new(k.name, gensym("float64"), 4, 0, nullptr, nullptr, 0, k.offset));
        meta(c, k.name, "label", "symbol", k.label);
        meta(c, k.name, "category", "symbol", "Color");
        meta(c, k.name, "style", "symbol", "rgba");
        meta(c, k.name, "defaultname", "float64", k.deflt);
        meta(c, k.name, "save", "long", "1");
        meta(c, k.name, "paint", "long", "1");
        class_parameter_register_default_color(c, gensym(k.name), gensym(k.style));
    }
    add(c, attribute_new("pattrstorage", gensym("symbol"), 0, as_method(pattrstorage_get), as_method(pattrstorage_set)));
    add(c, attribute_new("preset_data", gensym("object"), 0, as_method(preset_data_get), as_method(preset_data_set)));
    meta(c, "preset_data", "invisible", "long", "1");
    // The font attributes come from jbox_initclass, so it must have run before these defaults can
    // be attached to them.
    meta(c, "fontname", "default", "atom", "Arial");
    meta(c, "fontsize", "default", "atom", "11.");
    meta(c, "fontface", "default", "atom", "1");
    meta(c, "patching_rect", "default", "atom", "0. 0. 100. 40.");
}

void *jpreset_new(t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    // 1.
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    auto *x = static_cast<t_jpreset *>(object_alloc(s_class));
    if (!x) return nullptr;
    // 2.
    if (jbox_new(&x->box, 0x1004F, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // The box acts as its own object, so looking up the object of this box gives the box itself.
    jbox_set_object(O(x), O(x));
    // 3. Right to left.
    x->storedoutlet = outlet_new(x, "int");
    x->excludeoutlet = outlet_new(x, "preset");
    x->recalloutlet = outlet_new(x, "int");
    x->includeoutlet = outlet_new(x, "preset");
    // 4.
    x->needsconvert = x->needsreformat = 0;
    x->writefilter = 0;
    x->filetypename = y.empty;
    x->embed = 1;
    x->showtrack = 1;
    x->bubblesize = 9;
    x->margin = x->spacing = 3;
    x->bgcolor = {.94, .94, .94, 1};
    x->bordercolor = {.5, .5, .5, 1};
    x->textcolor = {.5, .5, .5, 1};
    x->circlecolor = {.2, .2, .2, .8};
    x->emptycolor = {.83, .83, .83, 1};
    x->stored1 = {.8, .8, .8, 1};
    x->stored2 = {.41, .41, .41, 1};
    x->active1 = {.79, .83, 1, 1};
    x->active2 = {.55, .568, .82, 1};
    x->clicked1 = {.68, .937, .658, 1};
    x->clicked2 = {.576, .733, .514, 1};
    // 5.
    if (t_linklist *old = take_vpreset_slots()) {
        x->slots = old;
        // Slots taken over this way are converted at the first loadbang or recall, not here.
        x->needsconvert = 1;
    } else {
        x->slots = linklist_new();
    }
    // 6.
    x->storage = nullptr;
    x->storagename = y.empty;
    // Saved attributes overwrite the defaults set above, so the defaults and the slot list must be
    // in place first: the preset_data setter adds to the slots.
    attr_dictionary_process(x, d);
    // 7.
    x->current = x->clicked = x->hovered = 0;
    x->storepending = x->recalling = 0;
    jbox_ready(&x->box);
    return x;
}

// Detaches like unbind but skips its jpreset_clear, which would redraw a box that is going away.
// The slots are released before the box itself.
void *jpreset_free(t_jpreset *x) {
    if (bound(x)) {
        if (t_object *p = patcher_of(x))
            if (t_object *b = jpatcher_resolvebox(p, x->storagename, nullptr)) object_detach_byptr(O(x), b);
        x->storage = nullptr;
    }
    if (x->slots) object_free(x->slots);
    x->slots = nullptr;
    jbox_free(&x->box);
    return nullptr;
}

} // namespace

void jpreset_initclass() {
    if (s_class) return;
    // Slots cannot be created until this class exists, so it is registered before any preset box
    // can be.
    preobj_initclass();
    vpreset_initclass();
    t_class *c = class_new("preset", as_method(jpreset_new), as_method(jpreset_free), sizeof(t_jpreset), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    // Makes creation pass a dictionary, which jpreset_new requires and returns null without.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // Comes before add_attributes, which replaces the box's "textcolor" and sets defaults on its
    // font attributes.
    jbox_initclass(c, JBOX_FLAG_FONTATTR);
    add_attributes(c);
    class_addmethod(c, as_method(m_bang), "bang", 0);
    class_addmethod(c, as_method(m_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(m_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(m_list), "list", A_GIMME, 0);
    class_addmethod(c, as_method(m_store), "store", A_LONG, 0);
    class_addmethod(c, as_method(m_clear), "clear", A_LONG, 0);
    class_addmethod(c, as_method(m_clearall), "clearall", 0);
    class_addmethod(c, as_method(m_name), "name", A_DEFSYM, 0);
    class_addmethod(c, as_method(m_loadbang), "loadbang", 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_assist), "assist", A_CANT, 0);
    add_data_methods(c);
    add_paint_methods(c);
    if (class_register(syms().box, c) != 0) {
        class_free(c);
        return;
    }
    // Set only after registration succeeds; until then jpreset_new returns null and a later call
    // may try again.
    s_class = c;
}

} // namespace zam_preset

extern "C" {

void jpreset_initclass(void) { zam_preset::jpreset_initclass(); }

// Adds one message, laid out by fmt, to the store in progress on this thread. Outside a store
// there is no buffer and the call does nothing.
void preset_store(const char *fmt, ...) {
    void *b = zam_preset::t_storebuffer;
    if (!b || !fmt) return;
    va_list ap;
    va_start(ap, fmt);
    binbuf_valistinsert(b, fmt, ap);
    va_end(ap);
}

// Writes object, class name, "set" and the value, the layout jpreset_execute expects after the
// length. A value of 7 thus becomes a record of length 5 and is recalled as "set 7".
void preset_set(t_object *obj, t_atom_long val) {
    void *b = zam_preset::t_storebuffer;
    if (!b || !obj) return;
    binbuf_vinsert(b, "ossl", obj, object_classname(obj), gensym("set"), val);
}

// Same layout with "int" as the selector, so the recall sends the value as an int message.
void preset_int(t_object *obj, t_atom_long val) {
    void *b = zam_preset::t_storebuffer;
    if (!b || !obj) return;
    binbuf_vinsert(b, "ossl", obj, object_classname(obj), gensym("int"), val);
}

} // extern "C"
