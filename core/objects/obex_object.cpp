// Object-extension objects: allocation, creation by class name, the obex
// record and its mobex, reference counting, instance methods and attributes,
// copies, and the part of freeing that belongs to the record.
#include "core/objects/obex_internal.h"
#include "core/objects/boxhooks_internal.h"
#include "core/data/containers_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_class.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

// Services of other layers, bound weakly so that objects work before those
// layers exist: dictionaries (dictionary constructors), attribute arguments,
// and outlets (the dumpout outlet).
extern "C" {
// A weak function that nothing defines has a null address, so each use below tests the name before
// it makes the call.
__attribute__((weak)) t_zam_err dictionary_copyunique_defaults(t_object *d, t_class *c);
__attribute__((weak)) t_zam_err dictionary_appendobject_flags(t_object *d, t_symbol *key, t_object *value,
                                                              t_atom_long flags);
__attribute__((weak)) t_atom_long attr_args_offset(short ac, t_atom *av);
__attribute__((weak)) void attr_args_dictionary(t_object *d, short ac, t_atom *av);
__attribute__((weak)) void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av);
}

namespace {

using namespace zam_obex;

// Null until set_boxhooks is called, and object_alloc then treats no object box as new. The
// release store in set_boxhooks pairs with the acquire load in boxhooks, so a reader that sees the
// pointer also sees the filled-in hooks.
std::atomic<const BoxHooks *> s_boxhooks{nullptr};

constexpr t_atom_long kRecordSlots = 7;
// Slots for a table of instance methods or instance attributes, made when the first one is added
// to an object.
constexpr t_atom_long kInstanceTableSlots = 13;

inline t_object *as_obj(void *x) { return static_cast<t_object *>(x); }

// The class of an object, as object_class gives it, without the call
// through the interface.
inline t_class *class_of(void *x) {
    // object_alloc points o_messlist one entry past the start of the class's table. Index -1 is
    // therefore the table's first entry, whose m_sym word is read as the class pointer rather than
    // as a symbol.
    auto *o = static_cast<t_object *>(x);
    if (!o || !o->o_messlist) return nullptr;
    return reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym);
}

// A tiny object has only the message list and magic words. It has no inlet and outlet words, so
// code that touches those must check c_tiny first.
inline t_ptr_size header_size(const t_class *c) { return c->c_tiny ? 2 * sizeof(void *) : sizeof(t_object); }

// Bytes of each object of the class: never less than the header.
inline t_ptr_size instance_size(const t_class *c) {
    // A negative or zero c_size counts as 0 and is then raised to the header. With 8-byte
    // pointers, a tiny class that declares 8 bytes gets 16.
    const t_ptr_size size = c->c_size > 0 ? static_cast<t_ptr_size>(c->c_size) : 0;
    const t_ptr_size header = header_size(c);
    return size < header ? header : size;
}

// The address of the record pointer inside an object of the class, or null
// when the class keeps none there.  An offset that would overlap the header
// or run past the instance is not used.
void *record_slot(void *x, const t_class *c) {
    // With 8-byte pointers, a tiny class of 32 bytes has a header of 16. Offsets 16 and 24 are
    // accepted, 8 would overlap the header, and 28 would end at 36, past the instance.
    if (c->c_obexoffset <= 0) return nullptr;
    const auto off = static_cast<t_ptr_size>(c->c_obexoffset);
    if (off < header_size(c) || off + sizeof(void *) > instance_size(c)) return nullptr;
    return static_cast<char *>(x) + off;
}

inline t_hashtab *slot_read(const void *slot) {
    // The pointer is copied bytewise because record_slot checks only the range of the offset, not
    // its alignment.
    t_hashtab *r;
    std::memcpy(&r, slot, sizeof r);
    return r;
}

inline void slot_write(void *slot, t_hashtab *r) { std::memcpy(slot, &r, sizeof r); }

// Where the mobex pointer sits in an obex record.
constexpr size_t kMobexAt = offsetof(t_hashtab, reserved);
static_assert(kMobexAt % alignof(void *) == 0 && kMobexAt + sizeof(void *) <= sizeof(t_hashtab),
              "the record's reserved word holds a pointer");

void set_record_mobex(t_hashtab *r, t_mobex *m) {
    std::memcpy(reinterpret_cast<char *>(r) + kMobexAt, &m, sizeof m);
}

inline bool valid_magic(const t_object *o) { return static_cast<t_ptr_uint>(o->o_magic) == ZAM_MAGIC; }

// A new record: a table of 7 slots with a cleared mobex (retain count 1).
t_hashtab *record_new() {
    // Either both parts are made or null is returned and nothing is left allocated. The caller
    // owns the record until object_obex_set or a slot takes it.
    t_hashtab *r = hashtab_new(kRecordSlots);
    if (!r) return nullptr;
    auto *e = static_cast<zam_mobex_ext *>(sysmem_newptrclear(sizeof(zam_mobex_ext)));
    if (!e) {
        object_free(r);
        return nullptr;
    }
    t_mobex *m = &e->pub;
    m->notify = OBEX_NOTIFY_NOT_LOOKED_UP;
    // The creator holds this first reference. One object_retain makes the count 2, the next
    // object_release makes it 1, and the one after that reaches 0 and frees the object.
    m->retain = 1;
    set_record_mobex(r, m);
    return r;
}

} // namespace

void zam_obex::set_boxhooks(const BoxHooks *hooks) { s_boxhooks.store(hooks, std::memory_order_release); }

const zam_obex::BoxHooks *zam_obex::boxhooks() { return s_boxhooks.load(std::memory_order_acquire); }

// The values stored as references are taken out first; the table frees the
// rest.
void obex_record_free(t_hashtab *r) {
    const Syms &y = syms();
    // The mobex is fetched first because its pointer lives inside the table, which is gone after
    // object_free. The link is cut before the table is freed, and the mobex memory goes last.
    t_mobex *m = obex_record_mobex(r);
    hashtab_chuckkey(r, y.dumpout);
    hashtab_chuckkey(r, y.pound_p);
    hashtab_chuckkey(r, y.pound_b);
    set_record_mobex(r, nullptr);
    object_free(r);
    // The pointer in the record addresses the public part of a larger block, so mobex_ext is
    // needed to get back to the address that record_new allocated.
    if (m) sysmem_freeptr(mobex_ext(m));
}

namespace {

t_hashtab *obex_of(void *x);

inline t_mobex *mobex_of(void *x) {
    t_hashtab *r = obex_of(x);
    return r ? obex_record_mobex(r) : nullptr;
}

// A sub-table stored in the object's record under key (made on first use
// when asked, with the given slot count).
t_hashtab *record_subtable(void *x, t_symbol *key, bool make, t_atom_long slots) {
    // Only a caller that means to add something creates a record. A query or a removal uses the
    // existing one, so asking about an object does not allocate anything for it.
    t_hashtab *r = make ? object_obex_enforce(x) : object_obex_get(x);
    if (!r) return nullptr;
    t_object *sub = nullptr;
    // A lookup can succeed with a null value, because the attributes key is answered from a mobex
    // field. Both the result and the pointer have to be tested.
    if (object_obex_lookup(x, key, &sub) == ZAM_ERR_NONE && sub) return reinterpret_cast<t_hashtab *>(sub);
    if (!make) return nullptr;
    t_hashtab *fresh = hashtab_new(slots);
    if (!fresh) return nullptr;
    // The record owns the new table only once the store succeeds. Until then it must be freed
    // here.
    if (object_obex_store(x, key, reinterpret_cast<t_object *>(fresh)) != ZAM_ERR_NONE) {
        object_free(fresh);
        return nullptr;
    }
    return fresh;
}

t_symbol *name_of(void *o) { return o ? static_cast<t_symbol *>(object_method(o, syms().getname)) : nullptr; }

// Adds a clone of each template of the object's "sticky_method" table to the
// method object as an instance attribute.
void apply_method_templates(t_hashtab *templates, t_object *mob) {
    // Clones are added, not the templates themselves, so the templates stay in the sticky table
    // for later methods and each method object gets attributes of its own.
    each_value(templates, [mob](t_symbol *, t_object *tmpl) {
        if (void *clone = object_clone(tmpl)) object_addattr(mob, clone);
    });
}

t_atom_long atomic_add(t_mobex *m, t_atom_long n) {
    // Unsigned arithmetic: the count wraps instead of overflowing.
    auto *p = reinterpret_cast<t_atom_ulong *>(&m->retain);
    // This gives the count after the addition, so of several threads releasing at once, each sees
    // a different value. The acquire-release order lets the thread that reaches 0 see what the
    // others wrote before they let go.
    return static_cast<t_atom_long>(__atomic_add_fetch(p, static_cast<t_atom_ulong>(n), __ATOMIC_ACQ_REL));
}

t_atom_long atomic_get(t_mobex *m) { return __atomic_load_n(&m->retain, __ATOMIC_ACQUIRE); }

// The dictionary constructor path of object_new_typed.
void *new_from_dictionary(t_class *c, t_messlist *entry, t_atom_long ac, t_atom *av, t_atom_long flags) {
    const Syms &y = syms();
    // A dictionary passed as the first atom belongs to the caller: it is completed with the class
    // defaults, skipped in the argument list and not freed here. Otherwise a clone of the class
    // prototype is made, and owned records that it must be freed at the end.
    t_object *d = object_dictionaryarg(ac, av);
    bool owned = false;
    if (d) {
        if (dictionary_copyunique_defaults) dictionary_copyunique_defaults(d, c);
        ++av;
        --ac;
    } else {
        d = class_cloneprototype(c);
        owned = d != nullptr;
        t_object *patcher = y.pound_p->s_thing;
        // s_thing is a plain pointer that may hold something else, so the magic word is checked
        // before the patcher is stored or looked into.
        if (d && patcher && valid_magic(patcher)) {
            if (dictionary_appendobject_flags) dictionary_appendobject_flags(d, y.pound_p, patcher, ZAM_ITEM_REF);
            t_object *defaults = nullptr;
            // The patcher's record may hold a defaults object that can supply its own prototype
            // for this class. That one replaces the clone, and since owned is already true it is
            // also freed at the end.
            if (object_obex_lookup(patcher, y.defaults, &defaults) == ZAM_ERR_NONE && defaults) {
                auto *over = static_cast<t_object *>(object_method(defaults, y.createoverridenprototype, c));
                if (over) {
                    object_free(d);
                    d = over;
                }
            }
        }
        if (!d) return nullptr;
    }
    if (ac > 0 && av) {
        // The cast loses nothing, because object_new_typed_flags has refused counts above 32767.
        const short n = static_cast<short>(ac);
        // "stdargs" is a class function: it runs before there is an object.
        if (t_messlist *stdargs = class_entry(c, y.stdargs); stdargs && stdargs->m_fun) {
            t_atom_long count = n;
            // The count may be cut down by attr_args_offset. If the class opts out, bit 0 of flags
            // is set, or the attribute layer is absent, stdargs receives all n atoms. The
            // dictionary step after it gets the full list in either case.
            if (!(c->c_flags & CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS) && !(flags & 1) && attr_args_offset)
                count = attr_args_offset(n, av);
            stdargs->m_fun(d, c->c_sym, static_cast<t_ptr_int>(count), av);
        }
        if (attr_args_dictionary) attr_args_dictionary(d, n, av);
    }
    // The constructor sees a single atom holding the dictionary, not the original arguments; those
    // have already been merged into it.
    t_atom a;
    atom_setobj(&a, d);
    void *result = typedmess_fun(&g_zam_qnewobj, entry, c->c_sym, 1, &a);
    // This comes after the constructor, which reads the dictionary during the call. A dictionary
    // that came from the caller is left alone.
    if (owned) object_free(d);
    return result;
}

} // namespace

t_mobex *obex_record_mobex(t_hashtab *record) {
    if (!record) return nullptr;
    t_mobex *m;
    std::memcpy(&m, reinterpret_cast<char *>(record) + kMobexAt, sizeof m);
    return m;
}

namespace {

// The object's record: in its slot, or in the placeholder of its inlet word.
t_hashtab *obex_of(void *x) {
    // A positive offset means the slot, even if record_slot rejects it: there is no fallback to
    // the inlet word. Offset 0 means the placeholder, which tiny objects cannot have. A negative
    // offset means that the class keeps no record.
    t_class *c = class_of(x);
    if (!c) return nullptr;
    if (c->c_obexoffset > 0) {
        void *slot = record_slot(x, c);
        return slot ? slot_read(slot) : nullptr;
    }
    if (c->c_obexoffset < 0 || c->c_tiny) return nullptr;
    // For a class with offset 0 the inlet word holds a t_obex_container that carries the record.
    // It is null until object_obex_set first needs it.
    auto *in = reinterpret_cast<t_obex_container *>(as_obj(x)->o_inlet);
    return in ? in->obex : nullptr;
}

} // namespace

t_mobex *obex_object_mobex(void *x) { return x ? mobex_of(x) : nullptr; }

extern "C" {

// ---- Allocation and creation. ----

void *object_alloc(t_class *c) {
    if (!c || !c->c_messlist) return nullptr;
    const t_ptr_size size = instance_size(c);
    auto *x = static_cast<t_object *>(sysmem_newptr(size));
    if (!x) return nullptr;
    // The + 1 matches class_of, which steps back one entry to find the class.
    x->o_messlist = c->c_messlist + 1;
    x->o_magic = static_cast<t_ptr_int>(ZAM_MAGIC);
    const t_ptr_size header = header_size(c);
    if (!c->c_tiny) {
        // The memory arrives uncleared and the memset below starts after the header, so these two
        // words have to be set by hand.
        x->o_inlet = nullptr;
        x->o_outlet = nullptr;
    }
    if (!(c->c_flags & CLASS_FLAG_NO_ZERO) && size > header)
        std::memset(reinterpret_cast<char *>(x) + header, 0, size - header);
    // Before start-up has finished, the object is returned with its header set but without a
    // record, patcher or box.
    if (!obex_initialised()) {
        post("trying to do this too early");
        return x;
    }
    void *slot = record_slot(x, c);
    if (slot) {
        // The slot is written even when record_new fails. A class with CLASS_FLAG_NO_ZERO would
        // otherwise keep leftover bytes there that read as a record. With null in the slot,
        // object_obex_enforce can try again later.
        t_hashtab *r = record_new();
        slot_write(slot, r);
    }
    // A tiny object without a slot has nowhere to keep a record, so the patcher and box are not
    // offered to it.
    if ((c->c_flags & CLASS_FLAG_BOX) && (!c->c_tiny || slot)) {
        const Syms &y = syms();
        if (t_object *patcher = y.pound_p->s_thing) object_obex_store(x, y.pound_p, patcher);
        // The object of a new object box takes "#B" (the mark is cleared by
        // the first allocation of a box class after it was set).
        const BoxHooks *h = boxhooks();
        // takefresh is called before the UI flag is tested, so a UI object uses up the mark even
        // though it does not take the box.
        const bool fresh = h && h->takefresh && h->takefresh();
        if (fresh && !(c->c_flags & CLASS_FLAG_UIOBJECT)) {
            if (t_object *box = y.pound_b->s_thing) object_obex_store(x, y.pound_b, box);
        }
    }
    return x;
}

void object_zero(void *) {}

// The 16 words are read whether or not the caller passed them all (what was
// not passed is never used by the constructor); the address checker would
// take those reads for overflows.
__attribute__((no_sanitize("address"))) void *object_new(t_symbol *name_space, t_symbol *classname, ...) {
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess || !c->c_newmess->m_fun) return nullptr;
    void *w[16];
    va_list ap;
    va_start(ap, classname);
    // Each argument is fetched as one pointer-sized word, so callers must pass pointers or
    // integers of that size. A floating-point argument would not reach the constructor as written.
    for (auto &p : w) p = va_arg(ap, void *);
    va_end(ap);
    return c->c_newmess->m_fun(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                               w[13], w[14], w[15]);
}

void *object_new_typed(t_symbol *name_space, t_symbol *classname, t_atom_long ac, t_atom *av) {
    return object_new_typed_flags(name_space, classname, ac, av, 0);
}

void *object_new_typed_flags(t_symbol *name_space, t_symbol *classname, t_atom_long ac, t_atom *av,
                             t_atom_long flags) {
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_newmess) return nullptr;
    if (ac < 0 || !av) ac = 0;
    if (ac > 32767) {
        // Typed dispatch counts atoms in 16 bits.
        error("%s: too many arguments (%ld)", c->c_sym->s_name, static_cast<long>(ac));
        return nullptr;
    }
    t_messlist *entry = c->c_newmess;
    // A constructor declared A_CANT has no argument types for typed dispatch to work from, so the
    // class's typed wrapper is used in its place if there is one.
    if (static_cast<unsigned char>(entry->m_type[0]) == A_CANT)
        if (t_messlist *w = class_typedwrapper_get(c, syms().new_)) entry = w;
    if (!(c->c_flags & CLASS_FLAG_NEWDICTIONARY))
        return typedmess_fun(&g_zam_qnewobj, entry, c->c_sym, static_cast<short>(ac), av);
    return new_from_dictionary(c, entry, ac, av, flags);
}

void *object_new_menufun(t_symbol *name_space, t_symbol *classname, void *p1, void *p2, void *p3, void *p4) {
    t_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_menufun) return nullptr;
    return c->c_menufun(p1, p2, p3, p4);
}

t_object *object_dictionaryarg(t_atom_long ac, t_atom *av) {
    if (ac <= 0 || !av || !atomisdictionary(av)) return nullptr;
    return static_cast<t_object *>(atom_getobj(av));
}

t_zam_err object_free(void *x) {
    if (!x || !as_obj(x)->o_messlist) return ZAM_ERR_INVALID_PTR;
    freeobject(as_obj(x));
    return ZAM_ERR_NONE;
}

// ---- Reference counting. ----

t_zam_err object_retain(void *x) {
    // An object without a record is given one here, already counting the creator's reference, so
    // its first retain brings the count to 2.
    if (!x || !object_obex_enforce(x)) return ZAM_ERR_GENERIC;
    t_mobex *m = mobex_of(x);
    if (!m) return ZAM_ERR_GENERIC;
    atomic_add(m, 1);
    return ZAM_ERR_NONE;
}

t_zam_err object_release(void *x) {
    if (!x) return ZAM_ERR_GENERIC;
    // Release does not create a record. An object without one has no count, so the call reports an
    // error and leaves the object alive.
    t_mobex *m = mobex_of(x);
    if (!m) return ZAM_ERR_GENERIC;
    if (atomic_add(m, -1) <= 0) freeobject(as_obj(x));
    return ZAM_ERR_NONE;
}

// Drops a reference but leaves the freeing to the caller, who may go ahead when the result is
// nonzero. An object without a mobex is not counted and gives 1.
t_atom_long object_release_canfree(void *x) {
    t_mobex *m = x ? mobex_of(x) : nullptr;
    if (!m) return 1;
    return atomic_add(m, -1) <= 0;
}

// Reads the count without changing it. A newly made record has count 1, so the answer for it is 0.
t_atom_long object_canfree(void *x) {
    t_mobex *m = x ? mobex_of(x) : nullptr;
    return !(m && atomic_get(m) > 0);
}

// ---- Copies. ----

void *object_clone(void *x) { return object_method(x, syms().object_clone); }

void *object_clone_generic(void *x) {
    t_class *c = class_of(x);
    if (!c) return nullptr;
    void *y = object_alloc(c);
    if (!y) return nullptr;
    // The copy keeps what its own allocation made: its record (in its slot,
    // or in the placeholder of its inlet word), never the source's inlets,
    // outlets or record.
    void *slot = record_slot(y, c);
    t_hashtab *own = slot ? slot_read(slot) : nullptr;
    struct inlet *own_inlet = c->c_tiny ? nullptr : as_obj(y)->o_inlet;
    // The copy is bitwise and covers the class's own fields, so a pointer held there afterwards
    // refers to the same memory from both objects. A class that owns such memory needs its own
    // clone method.
    std::memcpy(y, x, instance_size(c));
    if (!c->c_tiny) {
        as_obj(y)->o_inlet = own_inlet;
        as_obj(y)->o_outlet = nullptr;
    }
    // The memcpy has put the source's record pointer into the slot. Without this line both objects
    // would free the same record, and the copy's own would be lost.
    if (slot) slot_write(slot, own);
    t_object *attrs = nullptr;
    object_obex_lookup(x, syms().attributes, &attrs);
    // Instance attributes are cloned one by one into the copy's own record. Instance methods and
    // sticky tables are not carried over.
    if (attrs && hashtab_getsize(reinterpret_cast<t_hashtab *>(attrs)) > 0 && object_obex_enforce(y)) {
        each_value(reinterpret_cast<t_hashtab *>(attrs), [y](t_symbol *, t_object *attr) {
            if (void *clone = object_clone(attr)) object_addattr(y, clone);
        });
    }
    return y;
}

t_atom_long object_clonable(void *x) { return class_clonable(class_of(x)); }

// ---- The obex record. ----

t_hashtab *object_obex_get(void *x) { return obex_of(x); }

// The previous record is not freed here. Replacing or clearing one leaves its release to the
// caller, as object_obex_free does.
t_zam_err object_obex_set(void *x, t_hashtab *obex) {
    t_class *c = class_of(x);
    if (!c) return ZAM_ERR_GENERIC;
    if (c->c_obexoffset > 0) {
        void *slot = record_slot(x, c);
        if (!slot) return ZAM_ERR_GENERIC;
        slot_write(slot, obex);
        zam_containers::count_addition();
        return ZAM_ERR_NONE;
    }
    if (c->c_obexoffset < 0 || c->c_tiny) return ZAM_ERR_GENERIC;
    t_object *o = as_obj(x);
    // The placeholder is made only when there is a record to put in it, so clearing an object that
    // never had one allocates nothing and succeeds.
    if (!o->o_inlet && obex) {
        o->o_inlet = reinterpret_cast<struct inlet *>(obex_container_new(o));
        if (!o->o_inlet) return ZAM_ERR_GENERIC;
    }
    auto *in = reinterpret_cast<t_obex_container *>(o->o_inlet);
    if (!in) return ZAM_ERR_NONE;
    // Only a different record is refused. Setting the same one again or clearing with null goes
    // through.
    if (in->obex && obex && in->obex != obex) {
        error("object_obex_set_sneaky: already existing outlet object %s for %s", object_classname(in->obex)->s_name,
              object_classname(x)->s_name);
        return ZAM_ERR_GENERIC;
    }
    in->obex = obex;
    // A record taken whole brings its attributes with it.
    zam_containers::count_addition();
    return ZAM_ERR_NONE;
}

t_hashtab *object_obex_enforce(void *x) {
    if (t_hashtab *r = object_obex_get(x)) return r;
    t_class *c = class_of(x);
    // These are the classes that object_obex_set would refuse, turned away before a record is
    // built. An offset that record_slot rejects is found only by the set below, which is why a
    // failed set frees the new record.
    if (!c || c->c_obexoffset < 0 || (c->c_tiny && c->c_obexoffset == 0)) return nullptr;
    t_hashtab *r = record_new();
    if (!r) return nullptr;
    if (object_obex_set(x, r) != ZAM_ERR_NONE) {
        obex_record_free(r);
        return nullptr;
    }
    return r;
}

t_zam_err object_obex_lookup(void *x, t_symbol *key, t_object **value) {
    if (!value) return ZAM_ERR_GENERIC;
    *value = nullptr;
    t_hashtab *r = x ? object_obex_get(x) : nullptr;
    if (!r) return ZAM_ERR_GENERIC;
    // These four keys are answered from mobex fields without a table search. The result is then
    // ZAM_ERR_NONE even if the field is null, so callers must also test the value.
    if (t_mobex *m = obex_record_mobex(r)) {
        const Syms &y = syms();
        if (key == y.attributes) *value = m->attributes;
        else if (key == y.pound_p) *value = m->patcher;
        else if (key == y.pound_b) *value = m->box;
        else if (key == y.time) *value = m->time;
        else return hashtab_lookup(r, key, value);
        return ZAM_ERR_NONE;
    }
    return hashtab_lookup(r, key, value);
}

t_zam_err object_obex_store(void *x, t_symbol *key, t_object *value) {
    return object_obex_storeflags(x, key, value, 0);
}

t_zam_err object_obex_storeflags(void *x, t_symbol *key, t_object *value, t_atom_long flags) {
    if (!x || !key) return ZAM_ERR_INVALID_PTR;
    // A record that the object cannot hold is not made: the value would be
    // out of reach and never freed.
    t_hashtab *r = object_obex_enforce(x);
    if (!r) return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    // The object's own attributes: their table counts what is added to it,
    // and taking a table counts as adding all it holds.
    const bool attributes = key == y.attributes;
    if (attributes && containers_isobject(value) && object_class(value) == hashtab_getclass())
        zam_containers::watch_additions(reinterpret_cast<t_hashtab *>(value));
    // The patcher and box are borrowed, not owned. They are kept only in the mobex, so freeing the
    // table cannot free them.
    if (key != y.pound_p && key != y.pound_b) {
        t_zam_err err = hashtab_storeflags(r, key, value, flags);
        if (err) return err;
    }
    // The mobex fields change only after the table store has succeeded, so the two do not disagree
    // when a store fails.
    if (t_mobex *m = obex_record_mobex(r)) {
        if (attributes) m->attributes = value;
        else if (key == y.pound_p) m->patcher = value;
        else if (key == y.pound_b) m->box = value;
        else if (key == y.time) m->time = value;
    }
    if (attributes) zam_containers::count_addition();
    return ZAM_ERR_NONE;
}

t_zam_err object_obex_chuck(void *x, t_symbol *key) {
    t_hashtab *r = x ? object_obex_get(x) : nullptr;
    if (!r) return ZAM_ERR_GENERIC;
    return hashtab_chuckkey(r, key);
}

void object_obex_free(void *x) {
    t_hashtab *r = x ? object_obex_get(x) : nullptr;
    if (!r) return;
    // A record without the magic word is reported and left where it is, neither detached nor
    // freed.
    if (!valid_magic(&r->ob)) {
        post("object_obex_free: %lx: bad obex object", static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(r)));
        return;
    }
    // The object lets go of its record before the record's values go, so
    // that nothing freed with them finds a half-freed record through it.
    object_obex_set(x, nullptr);
    obex_record_free(r);
}

t_zam_err object_obex_dumpout(void *x, t_symbol *s, t_atom_long argc, t_atom *argv) {
    t_object *out = nullptr;
    t_zam_err err = object_obex_lookup(x, syms().dumpout, &out);
    // A dumpout entry that is found but null also counts as a failure, so the outlet call below is
    // never given a null outlet.
    if (err != ZAM_ERR_NONE || !out) return err != ZAM_ERR_NONE ? err : ZAM_ERR_GENERIC;
    if (!outlet_anything) return ZAM_ERR_GENERIC;
    if (argc < 0 || !argv) argc = 0;
    // Too many atoms are cut here, where object_new_typed_flags refuses them: of 40000, the first
    // 32767 are sent.
    if (argc > 32767) argc = 32767;
    outlet_anything(out, s, static_cast<short>(argc), argv);
    return ZAM_ERR_NONE;
}

t_zam_err object_sticky(void *x, t_symbol *stickykind, t_symbol *key, void *value) {
    if (!x || !stickykind || !key || !value) return ZAM_ERR_INVALID_PTR;
    // The 59 slots apply only when this call makes the table; an existing one is used as it is.
    t_hashtab *sub = record_subtable(x, stickykind, true, 59);
    if (!sub) return ZAM_ERR_GENERIC;
    return hashtab_store(sub, key, static_cast<t_object *>(value));
}

t_zam_err object_sticky_clear(void *x, t_symbol *stickykind, t_symbol *key) {
    if (!x || !stickykind) return ZAM_ERR_INVALID_PTR;
    t_hashtab *sub = record_subtable(x, stickykind, false, 0);
    if (!sub) return ZAM_ERR_GENERIC;
    // A real key removes one entry. A null key or the "all" symbol falls through and deletes the
    // whole sub-table from the record.
    if (key && key != syms().all) return hashtab_delete(sub, key);
    return hashtab_delete(object_obex_get(x), stickykind);
}

// ---- Instance methods. ----

t_zam_err object_addmethod(void *x, method m, const char *name, ...) {
    if (!x || !name) return ZAM_ERR_INVALID_PTR;
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = gensym(name);
    e.m_fun = m;
    va_list ap;
    va_start(ap, name);
    // At most ZAM_MSG_TYPES - 1 types are read, so the last byte stays 0 from the memset and ends
    // the list.
    read_types(e.m_type, ZAM_MSG_TYPES - 1, ap);
    va_end(ap);
    t_object *mob = method_object_new_messlist(&e);
    if (!mob) return ZAM_ERR_GENERIC;
    // The templates are applied before the method is stored, so it already has its attributes when
    // it can first be found. The lookup does not create a sticky table.
    apply_method_templates(record_subtable(x, syms().sticky_method, false, 0), mob);
    t_zam_err err = object_addmethod_object(x, mob);
    // The method object belongs to the instance's table only after a successful add, so on failure
    // it is freed here.
    if (err != ZAM_ERR_NONE) object_free(mob);
    return err;
}

t_zam_err object_addmethod_object(void *x, t_object *mob) {
    if (!x || !mob) return ZAM_ERR_INVALID_PTR;
    // The key is the name that the method object itself reports, so one without a name cannot be
    // added. On an error the caller still owns the object.
    t_symbol *name = name_of(mob);
    if (!name) return ZAM_ERR_INVALID_PTR;
    t_hashtab *methods = record_subtable(x, syms().methods, true, kInstanceTableSlots);
    if (!methods) return ZAM_ERR_GENERIC;
    return hashtab_store(methods, name, mob);
}

t_zam_err object_chuckmethod(void *x, t_symbol *s) {
    if (!x || !s) return ZAM_ERR_INVALID_PTR;
    t_hashtab *methods = record_subtable(x, syms().methods, false, 0);
    if (!methods) return ZAM_ERR_GENERIC;
    // The entry is removed without freeing the method object, which the caller then has to look
    // after. object_deletemethod is the variant that lets the table free it.
    return hashtab_chuckkey(methods, s);
}

t_zam_err object_deletemethod(void *x, t_symbol *s) {
    if (!x || !s) return ZAM_ERR_INVALID_PTR;
    t_hashtab *methods = record_subtable(x, syms().methods, false, 0);
    if (!methods) return ZAM_ERR_GENERIC;
    return hashtab_delete(methods, s);
}

t_object *object_getmethod_object(void *x, t_symbol *s) {
    if (!x || !s) return nullptr;
    t_object *mob = nullptr;
    // An instance method hides a class method of the same name; the class is asked only when the
    // instance has none.
    if (t_hashtab *methods = record_subtable(x, syms().methods, false, 0))
        if (hashtab_lookup(methods, s, &mob) == ZAM_ERR_NONE && mob) return mob;
    return class_getmethod_object(class_of(x), s);
}

// ---- Instance attributes. ----

t_zam_err object_addattr(void *x, void *attr) {
    if (!x || !attr) return ZAM_ERR_INVALID_PTR;
    t_symbol *name = name_of(attr);
    if (!name) return ZAM_ERR_INVALID_PTR;
    t_hashtab *attrs = record_subtable(x, syms().attributes, true, kInstanceTableSlots);
    if (!attrs) return ZAM_ERR_GENERIC;
    // No count_addition is needed here: object_obex_storeflags set this table to be watched when
    // it was stored under the attributes key.
    return hashtab_store(attrs, name, static_cast<t_object *>(attr));
}

t_zam_err object_chuckattr(void *x, t_symbol *name) {
    if (!x || !name) return ZAM_ERR_INVALID_PTR;
    t_hashtab *attrs = record_subtable(x, syms().attributes, false, 0);
    if (!attrs) return ZAM_ERR_GENERIC;
    return hashtab_chuckkey(attrs, name);
}

t_zam_err object_deleteattr(void *x, t_symbol *name) {
    if (!x || !name) return ZAM_ERR_INVALID_PTR;
    t_hashtab *attrs = record_subtable(x, syms().attributes, false, 0);
    if (!attrs) return ZAM_ERR_GENERIC;
    return hashtab_delete(attrs, name);
}

t_zam_err object_attrhash_apply(void *x, t_hashtab *table) {
    // The table keeps its attributes and the object receives clones. One that cannot be cloned is
    // skipped, and the result is still ZAM_ERR_NONE.
    each_value(table, [x](t_symbol *, t_object *attr) {
        if (void *clone = object_clone(attr)) object_addattr(x, clone);
    });
    return ZAM_ERR_NONE;
}

// ---- Flags and registration fields. ----

static t_zam_err set_flag(void *x, t_atom_long flag, t_atom_long on, bool make) {
    if (!x) return ZAM_ERR_GENERIC;
    // Only the autostimulate setter asks for a record to be made. The other two setters fail on an
    // object that has no mobex.
    if (make) object_obex_enforce(x);
    t_mobex *m = mobex_of(x);
    if (!m) return ZAM_ERR_GENERIC;
    // The registration layer reads the flags without a lock.
    if (on) __atomic_fetch_or(&m->flags, flag, __ATOMIC_ACQ_REL);
    else __atomic_fetch_and(&m->flags, ~flag, __ATOMIC_ACQ_REL);
    return ZAM_ERR_NONE;
}

t_zam_err object_obex_autostimulate_set(void *x, t_atom_long on) {
    return set_flag(x, OBEX_FLAG_AUTOSTIMULATE, on, true);
}

t_zam_err object_obex_has_clients_set(void *x, t_atom_long on) {
    return set_flag(x, OBEX_FLAG_HAS_CLIENTS, on, false);
}

t_zam_err object_obex_registered_set(void *x, t_atom_long on) { return set_flag(x, OBEX_FLAG_REGISTERED, on, false); }

t_atom_long object_obex_flags_get(void *x) {
    t_mobex *m = x ? mobex_of(x) : nullptr;
    return m ? __atomic_load_n(&m->flags, __ATOMIC_ACQUIRE) : 0;
}

// This returns the masked bit itself, so test it for nonzero rather than comparing it with 1.
t_atom_long object_obex_registered_get(void *x) { return object_obex_flags_get(x) & OBEX_FLAG_REGISTERED; }

t_zam_err object_obex_regname_set(void *x, t_symbol *name_space, t_symbol *name) {
    t_mobex *m = x ? mobex_of(x) : nullptr;
    if (!m) return ZAM_ERR_GENERIC;
    __atomic_store_n(&m->name_space, name_space, __ATOMIC_RELEASE);
    __atomic_store_n(&m->name, name, __ATOMIC_RELEASE);
    return ZAM_ERR_NONE;
}

t_zam_err object_obex_regname_get(void *x, t_symbol **name_space, t_symbol **name) {
    t_mobex *m = x ? mobex_of(x) : nullptr;
    if (!m) return ZAM_ERR_GENERIC;
    // Either output pointer may be null if the caller does not want that value. On an error
    // neither is written.
    if (name_space) *name_space = __atomic_load_n(&m->name_space, __ATOMIC_ACQUIRE);
    if (name) *name = __atomic_load_n(&m->name, __ATOMIC_ACQUIRE);
    return ZAM_ERR_NONE;
}

t_mobex *object_mobex_get(void *x) { return x ? mobex_of(x) : nullptr; }

} // extern "C"
