// Dictionaries: symbol keys mapped to atoms, in insertion order, owning
// their object values unless an entry is marked as a reference.  A hash
// table finds entries by key; a linked list keeps their order and owns
// them.
#include "core/data/dictionary_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_attr.h"
#include "zam/zam_debug.h"
#include "zam/zam_obex.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// Services of later layers, bound weakly: frozen attribute values, object
// defaults, attribute-argument grouping and the JSON reader and writer.
extern "C" {
// A weak name that nothing defines has a null address, so the code below tests each of these
// functions before calling it. A new call needs the same test, or it jumps to address zero when
// the layer is not linked in.
__attribute__((weak)) t_zam_err object_attr_getvalueof_frozen(void *x, t_symbol *attrname, t_atom_long onlyfrozen,
                                                              t_atom_long *ac, t_atom **av);
__attribute__((weak)) t_object *defaults_getinstance(void);
__attribute__((weak)) t_zam_err defaults_getatom(t_object *defaults, t_symbol *classname, t_symbol *attr,
                                                 t_atom *result);
__attribute__((weak)) t_object *jsonwriter_new(void);
__attribute__((weak)) t_zam_err jsonwriter_writedictionary(t_object *w, t_object *d);
__attribute__((weak)) t_zam_err jsonwriter_getoutput(t_object *w, char ***handle);
__attribute__((weak)) void jsonwriter_detachoutput(t_object *w, t_atom_long detach);
__attribute__((weak)) t_object *jsonreader_new(void);
__attribute__((weak)) t_zam_err jsonreader_parse(t_object *r, const char *text, t_atom *out);
}

namespace {

using Dict = zam_dictionary_rec;
using Entry = zam_dictionary_entry_rec;

// Either bit alone makes an entry a reference: its value is then left alone when the entry is
// removed, replaced or freed.
constexpr t_atom_long kRefBits = DICTIONARY_ENTRY_REF | DICTIONARY_ENTRY_REF2;
// The shorthand text of vsprintf is cut to this size.
constexpr size_t kSprintfMax = 4096;

// Both class pointers stay null until their class is registered, so null also means "try again":
// the makers call dictionary_initclass whenever they find it.
t_class *s_dict_class = nullptr;
t_class *s_entry_class = nullptr;
// Raised by dictionary_new and zam_dictionary_new_compact, lowered in dictionary_free. Atomic,
// because dictionaries may be made and freed on several threads.
std::atomic<t_atom_long> s_instances{0};

// Symbols are unique for their text, so the code compares these pointers instead of strings.
struct Syms {
    t_symbol *empty = gensym("");
    t_symbol *atomarray = gensym("atomarray");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *prototype = gensym("prototype");
    t_symbol *pound_p = gensym("#P");
    t_symbol *defaults = gensym("defaults");
    t_symbol *createoverridenprototype = gensym("createoverridenprototype");
    t_symbol *style = gensym("style");
    t_symbol *onoff = gensym("onoff");
    t_symbol *rgba = gensym("rgba");
    t_symbol *attr_offset_array = gensym("attr_offset_array");
    t_symbol *newobject = gensym("newobject");
    t_symbol *box = gensym("box");
    t_symbol *instances = gensym("dictionary_instances");
};

// A function-local static is built on the first call, not at program start, and the language lets
// only one thread build it.
const Syms &syms() {
    static const Syms s;
    return s;
}

inline Dict *dict(t_dictionary *d) { return reinterpret_cast<Dict *>(d); }
inline Entry *entry(void *e) { return static_cast<Entry *>(e); }

// What look-ups and walks read of an entry: its key, value and flags.  An
// entry object holds them after its object header; a compact dictionary
// holds them alone.
struct Body {
    t_symbol *key;
    t_atom value;
    t_atom_long flags;
};
// body() and entry_of() convert between the two types by pointer arithmetic alone. A field added
// to Entry between or after key, value and flags, or a changed order, must be matched in Body, and
// this check stops the build if it is not.
static_assert(offsetof(Entry, value) - offsetof(Entry, key) == offsetof(Body, value) &&
                  offsetof(Entry, flags) - offsetof(Entry, key) == offsetof(Body, flags) &&
                  sizeof(Entry) - offsetof(Entry, key) == sizeof(Body),
              "an entry object ends with a body");
inline Body *body(Entry *e) { return reinterpret_cast<Body *>(&e->key); }
// The entry object around a body (of a dictionary with tables only).
inline Entry *entry_of(Body *b) {
    // Steps back from the key to the start of the object header. In a compact block the bytes
    // before a body belong to the previous entry or the block's header, so the result would be no
    // object at all.
    return reinterpret_cast<Entry *>(reinterpret_cast<char *>(b) - offsetof(Entry, key));
}

// Reads the magic word in the object header, so the pointer must be null or still readable memory.
// zam_release_object clears that word before it gives a block back.
bool live(const void *o) {
    return o && static_cast<const t_object *>(o)->o_magic == static_cast<t_ptr_int>(ZAM_MAGIC);
}

// Bodies and entry objects follow one rule: flags 0 means that the value goes with the entry, and
// either reference bit means that it belongs to somebody else.
bool owns_value(const Entry *e) { return !(e->flags & kRefBits); }
bool owns_value(const Body *e) { return !(e->flags & kRefBits); }


// ---- Tables. ----

bool make_tables(Dict *x) {
    // On failure whatever was made stays in x, and the caller must dispose of it: dictionary_new
    // by freeing the object, materialize and dictionary_clear through free_tables.
    x->table = hashtab_new(0);
    x->list = linklist_new();
    if (!x->table || !x->list) return false;
    // The table only refers to the entries and tells nobody of changes.
    hashtab_flags(x->table, ZAM_ITEM_REF | ZAM_ITEM_SILENT);
    return true;
}

void free_tables(t_hashtab *table, t_linklist *list) {
    // The table goes first, while the entries it points to still exist. Either pointer may be
    // null, which is how a half-made pair from make_tables is cleaned up.
    if (table) hashtab_chuck(table);
    if (list) object_free(list); // frees every entry and its owned value
}

} // namespace

// ---- Compact dictionaries. ----

// One block: this header, the entries' bodies in order (no objects of their
// own: never freed one by one, never handed out by a walk) and (above
// kCompactLinear entries) an open-addressed index of mask + 1 slots, each an
// entry's position plus one (0: empty).  Room is made for `capacity`
// entries, `count` are used.
struct zam_dictionary_compact {
    t_atom_long count;
    t_atom_long capacity;
    // Stored for materialize, which passes it on to the table and the list.
    t_atom_long readonly;
    // Zero stands for "no index", which compact_find, compact_append and compact_reindex test
    // before they touch the slots.
    uint32_t mask;
    Body *entries() { return reinterpret_cast<Body *>(this + 1); }
    // The index starts after the room for `capacity` entries, not after the used ones, so
    // appending within the capacity leaves it in place. A changed capacity would move it, which is
    // why growing makes a new block and builds the index afresh.
    uint32_t *index() { return reinterpret_cast<uint32_t *>(entries() + capacity); }
};

namespace {

using Compact = zam_dictionary_compact;
// entries() takes the address just after the header, and an inline block starts just after the
// dictionary. Both rest on these sizes leaving the next address aligned for an atom.
static_assert(sizeof(Compact) % alignof(t_atom) == 0, "the arrays after the header stay aligned");
static_assert(sizeof(Dict) % alignof(t_atom) == 0, "a block after a dictionary stays aligned");
static_assert(sizeof(Body) % alignof(t_atom) == 0, "entries stay aligned");

// Up to this many entries a look-up reads the keys one after the other.
constexpr t_atom_long kCompactLinear = 8;

// Hashes the symbol's address, not its text. The low four bits are dropped because aligned
// addresses hardly differ there, and the upper half of the product is used because it depends on
// more of the address. Slots therefore differ from run to run and must never be saved.
inline uint32_t key_slot(const t_symbol *key, uint32_t mask) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
}

// Keys are compared as pointers. The result points into the block, so it is good only until the
// next append, removal or change to tables.
Body *compact_find(Compact *c, const t_symbol *key) {
    Body *entries = c->entries();
    if (!c->mask) {
        for (t_atom_long i = 0; i < c->count; ++i)
            if (entries[i].key == key) return &entries[i];
        return nullptr;
    }
    // Linear probing: a taken slot sends the search to the next one, wrapping at the end through
    // the mask. The loop needs no counter because compact_mask gives at least twice as many slots
    // as there is room for entries, so an empty slot is always reached.
    uint32_t *index = c->index();
    for (uint32_t i = key_slot(key, c->mask);; i = (i + 1) & c->mask) {
        uint32_t at = index[i];
        if (!at) return nullptr;
        if (entries[at - 1].key == key) return &entries[at - 1];
    }
}

// A compact block made in the dictionary's own block (the reader's) goes
// with the dictionary, never on its own.
inline bool compact_inline(const Dict *x, const Compact *c) {
    // No flag records where the block came from. Its address does: an inline block begins exactly
    // one Dict after the dictionary, and passing that address to sysmem_freeptr would free the
    // middle of another block.
    return reinterpret_cast<const void *>(c) == reinterpret_cast<const void *>(x + 1);
}

// The index mask for room of n entries: none up to kCompactLinear, else a
// power of two at least twice the room, less one.
uint32_t compact_mask(t_atom_long n) {
    if (n <= kCompactLinear) return 0u;
    // Room for 9 entries needs at least 18 slots, so 16 doubles to 32 and the mask is 31. Room for
    // 16 also gives 31, and room for 17 needs 34 slots, hence 64 and a mask of 63. Sizes must be
    // powers of two for `& mask` to work as a remainder.
    uint32_t m = 16;
    while (m < 2 * static_cast<uint64_t>(n)) m <<= 1;
    return m - 1;
}

size_t compact_bytes(t_atom_long capacity, uint32_t mask) {
    // Room for 9 entries gives the header, nine bodies and 32 slots. For 8 or fewer the mask is 0
    // and the index takes no bytes.
    return sizeof(Compact) + static_cast<size_t>(capacity) * sizeof(Body) +
           (mask ? (static_cast<size_t>(mask) + 1) * sizeof(uint32_t) : 0);
}

// The index again, from the entries in their places.
void compact_reindex(Compact *c) {
    // Expects distinct keys and a final count. It runs after anything that changes positions:
    // growth, removal, and the dropping of duplicates in zam_dictionary_new_compact.
    if (!c->mask) return;
    uint32_t *index = c->index();
    // Every slot is emptied first. Old positions would point at the wrong entries, and clearing
    // only some slots could cut a probe chain, so that keys behind the gap would no longer be
    // found.
    std::memset(index, 0, (static_cast<size_t>(c->mask) + 1) * sizeof(uint32_t));
    const Body *entries = c->entries();
    for (t_atom_long i = 0; i < c->count; ++i) {
        uint32_t slot = key_slot(entries[i].key, c->mask);
        while (index[slot]) slot = (slot + 1) & c->mask;
        index[slot] = static_cast<uint32_t>(i + 1);
    }
}

// A compact dictionary is changed in place while nothing else can hold it:
// one registered, attached to or given instance data (an object record in
// its inlet word) may be shared between threads, and takes its tables, whose
// lists lock, as before.
inline bool compact_changeable(const Dict *x) { return x->compact && !x->ob.o_inlet; }

// Appends a pair whose key the dictionary does not hold, growing the block
// (a block of its own, twice the room) when it is full; false without
// memory, nothing changed.
bool compact_append(Dict *x, t_symbol *key, const t_atom *value, t_atom_long flags) {
    Compact *c = x->compact;
    if (c->count >= c->capacity) {
        // The minimum of 16 matters for a dictionary made empty, whose capacity of 0 would stay 0
        // when doubled. A capacity of 3 also grows to 16, and 20 grows to 40. Any grown block has
        // more than kCompactLinear places and so gets an index.
        const t_atom_long room = c->capacity < 8 ? 16 : 2 * c->capacity;
        const uint32_t mask = compact_mask(room);
        auto *n = static_cast<Compact *>(sysmem_newptr(static_cast<t_ptr_size>(compact_bytes(room, mask))));
        if (!n) return false;
        n->count = c->count;
        n->capacity = room;
        n->readonly = c->readonly;
        n->mask = mask;
        // The bodies move as plain bytes and ownership of their objects moves with them, so the
        // old block is freed below without releasing any value.
        if (c->count > 0) std::memcpy(n->entries(), c->entries(), static_cast<size_t>(c->count) * sizeof(Body));
        compact_reindex(n);
        // An inline block is simply no longer used; its memory goes back together with the
        // dictionary.
        if (!compact_inline(x, c)) sysmem_freeptr(c);
        x->compact = c = n;
    }
    const t_atom_long at = c->count++;
    Body *e = &c->entries()[at];
    e->key = key;
    // Read after the old block may already be freed, so `value` must not point into the
    // dictionary. dictionary_appendatom_flags passes a local copy for this reason. An object in it
    // is taken over as it is, without a new reference.
    e->value = *value;
    e->flags = flags;
    // The index holds positions plus one, because 0 marks an empty slot: the tenth entry sits at
    // position 9 and is stored as 10.
    if (c->mask) {
        uint32_t *index = c->index();
        uint32_t slot = key_slot(key, c->mask);
        while (index[slot]) slot = (slot + 1) & c->mask;
        index[slot] = static_cast<uint32_t>(at + 1);
    }
    return true;
}

// Takes an entry out, the later ones moving up; with keepvalue its value
// survives.  The value is freed once the entry is out, so that its free
// function meets the dictionary without it.
void compact_remove(Dict *x, Body *b, bool keepvalue) {
    Compact *c = x->compact;
    Body *entries = c->entries();
    // The value and its ownership are copied out now, since the move below overwrites the body
    // that b points to.
    const t_atom value = b->value;
    const bool owned = owns_value(b);
    const t_atom_long at = b - entries;
    // Taking position 2 out of 5 entries moves 5 - 2 - 1 = 2 bodies down. Every later position
    // changes, so the index is rebuilt in full and each removal costs time in proportion to the
    // entry count.
    if (at + 1 < c->count)
        std::memmove(&entries[at], &entries[at + 1], static_cast<size_t>(c->count - at - 1) * sizeof(Body));
    c->count--;
    compact_reindex(c);
    if (!keepvalue && owned && value.a_type == A_OBJ && value.a_w.w_obj) zam_release_object(value.a_w.w_obj);
}

// The table and list of a compact dictionary, filled with entry objects
// that take over the entries' keys, values and flags in order; false (the
// dictionary still compact, nothing lost) without memory.
bool materialize(Dict *x) {
    // Turns the compact form into table and list, once: a dictionary with tables passes straight
    // through and nothing here turns it back. Body pointers taken before a successful call are no
    // longer good after it.
    Compact *c = x->compact;
    if (!c) return true;
    Body *entries = c->entries();
    // Puts the dictionary back as it was after a failure halfway. The compact entries still own
    // the values, so the new entry objects are marked as references first; otherwise freeing the
    // list would free objects that the block still holds.
    auto undo = [x](bool with_tables) {
        if (with_tables && x->list) {
            // The new entries give their values back untouched.
            t_atom_long n = linklist_getsize(x->list);
            for (t_atom_long i = 0; i < n; ++i)
                if (auto *e = static_cast<Entry *>(linklist_getindex(x->list, i))) e->flags |= DICTIONARY_ENTRY_REF;
        }
        free_tables(x->table, x->list);
        x->table = nullptr;
        x->list = nullptr;
        return false;
    };
    if (!make_tables(x)) return undo(false);
    for (t_atom_long i = 0; i < c->count; ++i) {
        Entry *e = entry(dictionary_entry_new(entries[i].key, &entries[i].value));
        if (!e) return undo(true);
        // Set after the entry is made, because dictionary_entry_new starts each entry with flags
        // 0, which would turn a reference into an owned value.
        e->flags = entries[i].flags;
        // An entry that did not get into the list is out of reach of undo, so it is marked and
        // freed here by itself.
        if (linklist_append(x->list, e) < 0) {
            e->flags |= DICTIONARY_ENTRY_REF;
            object_free(e);
            return undo(true);
        }
        // The entry is in the list by now, so undo finds it there and no separate clean-up is
        // needed.
        if (hashtab_store(x->table, e->key, &e->ob) != ZAM_ERR_NONE) return undo(true);
    }
    // Passed on only after the filling, since the loop above still has to write to both.
    if (c->readonly) {
        hashtab_readonly(x->table, 1);
        linklist_readonly(x->list, 1);
    }
    // Reached only when every entry has its object. From here the entry objects own the values, so
    // the block is freed without releasing any of them.
    x->compact = nullptr;
    if (!compact_inline(x, c)) sysmem_freeptr(c);
    return true;
}


// Frees the values the entries own, then the block (unless it is part of
// the dictionary's).
void free_compact(Dict *x, Compact *c) {
    // Opened before the first value is released and closed after the block is gone. There is no
    // return in between, so the two calls stay paired.
    sysmem_release_batch(1);
    Body *entries = c->entries();
    const t_atom_long n = c->count;
    for (t_atom_long i = 0; i < n; ++i) {
        // Hints at the object two entries ahead while the current one is released: at i = 0 it is
        // the value of entry 2. Only its address is used, so a reference is hinted at just like an
        // owned value.
        if (i + 2 < n && entries[i + 2].value.a_type == A_OBJ) {
            const char *p = reinterpret_cast<const char *>(entries[i + 2].value.a_w.w_obj);
            zam_prefetch(p);
            zam_prefetch(p + 64);
        }
        Body *e = &entries[i];
        if (e->value.a_type == A_OBJ && owns_value(e) && e->value.a_w.w_obj) zam_release_object(e->value.a_w.w_obj);
    }
    if (!compact_inline(x, c)) sysmem_freeptr(c);
    sysmem_release_batch(0);
}

void publish_instances(t_atom_long n) { zamdebug_setformat(syms().instances, "l", n); }

Body *lookup(t_dictionary *d, t_symbol *key) {
    // Null arguments count as "not found", so the getters pass theirs on untested. Both forms give
    // a Body: in a compact dictionary it lies in the block and any append or removal may move it,
    // in one with tables it lies in the entry object and lasts as long as the entry.
    if (!d || !key) return nullptr;
    if (Compact *c = dict(d)->compact) return compact_find(c, key);
    t_object *v = nullptr;
    if (hashtab_lookup(dict(d)->table, key, &v) != ZAM_ERR_NONE) return nullptr;
    return v ? body(entry(v)) : nullptr;
}

// Unlinks an entry from table and list and frees it; with keepvalue its
// value survives.  The dictionary has its tables.
void remove_entry(Dict *x, Body *b, bool keepvalue) {
    // The entry leaves the table and the list before it is freed, so a value's free function that
    // looks into the dictionary does not meet it. Setting a reference bit is how keepvalue works:
    // dictionary_entry_free then leaves the value alone.
    Entry *e = entry_of(b);
    hashtab_chuckkey(x->table, e->key);
    linklist_chuckobject(x->list, e);
    if (keepvalue) e->flags |= DICTIONARY_ENTRY_REF;
    object_free(e);
}

// The entries in order, for walks that change dictionaries on the way.  The
// caller frees the array with sysmem_freeptr.
Body **snapshot(t_dictionary *d, t_atom_long *n) {
    *n = 0;
    // For a compact dictionary the items point into its own block, so that same dictionary must
    // not be changed while they are in use. The walks below that write do so to a different
    // dictionary.
    Compact *c = dict(d)->compact;
    t_atom_long count = c ? c->count : linklist_getsize(dict(d)->list);
    // Null with a count of 0 means either an empty dictionary or no memory. A caller that must
    // tell them apart asks for the count first, as dictionary_getkeys_ordered does.
    if (count <= 0) return nullptr;
    auto **items = static_cast<Body **>(sysmem_newptr(static_cast<t_ptr_size>(count) * sizeof(Body *)));
    if (!items) return nullptr;
    if (c) {
        for (t_atom_long i = 0; i < count; ++i) items[i] = &c->entries()[i];
        *n = count;
        return items;
    }
    t_atom_long got = linklist_makearray(dict(d)->list, reinterpret_cast<void **>(items), count);
    *n = got > 0 ? got : 0;
    // The list's entry objects, seen as their bodies.
    for (t_atom_long i = 0; i < *n; ++i)
        if (items[i]) items[i] = body(reinterpret_cast<Entry *>(items[i]));
    return items;
}

// A string object in a container becomes the symbol of its text.
void string_atom_to_symbol(t_atom *a, bool free_string) {
    // The order matters: the text belongs to the string object, so it is made into a symbol before
    // the object may be freed. A string without text becomes the empty symbol.
    t_object *s = a->a_w.w_obj;
    const char *text = string_getptr(s);
    atom_setsym(a, gensym(text ? text : ""));
    if (free_string) object_free(s);
}

// An entry's string value becomes the symbol of its text.
void entry_string_to_symbol(Body *e) {
    if (atomisstring(&e->value)) string_atom_to_symbol(&e->value, owns_value(e));
}

// The atoms of an entry's value in place: an atom array's block or the
// entry's single atom.
void entry_atoms(Body *e, bool convert, t_atom_long *ac, t_atom **av) {
    // Gives out the stored atoms themselves, not a copy: an array of three gives ac 3 and its
    // block, an empty array gives ac 0, a single number gives ac 1 and the address of the entry's
    // value. The caller must not free them and loses them when the entry changes.
    if (convert) entry_string_to_symbol(e);
    if (e->value.a_type == A_OBJ && zam_is_of_class(e->value.a_w.w_obj, syms().atomarray)) {
        auto *aa = reinterpret_cast<zam_atomarray_rec *>(e->value.a_w.w_obj);
        // Whether a string inside the array is freed depends on the array's own flag, not on the
        // entry's: an entry can own an array whose children belong to somebody else.
        if (convert)
            for (t_atom_long i = 0; i < aa->ac; ++i)
                if (atomisstring(&aa->av[i]))
                    string_atom_to_symbol(&aa->av[i], (aa->flags & ATOMARRAY_FLAG_FREECHILDREN) != 0);
        *ac = aa->ac;
        *av = aa->av;
    } else {
        *ac = 1;
        *av = &e->value;
    }
}

// Appends a copy of one entry: owned objects are cloned, references and
// plain values copied.  `context` names the caller in the message about
// values that cannot be cloned.
void copy_entry(t_dictionary *dest, t_symbol *key, const t_atom *value, t_atom_long flags, const char *context) {
    // For a value {obj X, flags 0} the destination gets a clone that it owns. For {obj X, flags
    // REF} it gets the same X under the same flag, so neither dictionary frees it.
    t_atom v = *value;
    if (v.a_type == A_OBJ && !(flags & kRefBits)) {
        t_object *o = v.a_w.w_obj;
        void *c = (live(o) && object_clonable(o)) ? object_clone(o) : nullptr;
        // The key is appended even without a clone, holding a null object, so the copy keeps the
        // same keys in the same order. The code that releases values tests for null.
        if (!c) cpost("%s: non-clonable entity for key %s; class is %s\n", context, key->s_name, zam_class_text(o));
        dictionary_appendobject_flags(dest, key, static_cast<t_object *>(c), 0);
        return;
    }
    dictionary_appendatom_flags(dest, key, &v, flags);
}

// Posts one line of a dump, to the console or to the standard output.
void dump_line(bool syscon, const char *fmt, ...) ZAM_PRINTF(2, 3);
void dump_line(bool syscon, const char *fmt, ...) {
    // A longer line is cut to 2047 characters and the terminator, as vsnprintf never writes past
    // the size it is given.
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The finished text goes out through "%s", so a percent sign in a key or value is printed and
    // not read as a format.
    if (syscon) cpost("%s\n", buf);
    else post("%s", buf);
}

// Calls itself for dictionaries found as values or inside atom arrays, with begin and end lines
// around each. Each level holds its own snapshot and frees it before it returns.
void dump_into(t_dictionary *d, bool recurse, bool syscon) {
    t_atom_long n = 0;
    Body **items = snapshot(d, &n);
    for (t_atom_long i = 0; i < n; ++i) {
        Body *e = items[i];
        dump_line(syscon, "key: %s, type %ld, value %s", e->key->s_name, static_cast<long>(e->value.a_type),
                  atom_string(&e->value));
        if (!recurse || e->value.a_type != A_OBJ) continue;
        t_object *o = e->value.a_w.w_obj;
        if (zam_is_of_class(o, syms().dictionary)) {
            dump_line(syscon, "--begin--");
            dump_into(o, recurse, syscon);
            dump_line(syscon, "--end--");
        } else if (zam_is_of_class(o, syms().atomarray)) {
            auto *aa = reinterpret_cast<zam_atomarray_rec *>(o);
            dump_line(syscon, "-> atomarray (%ld items)", static_cast<long>(aa->ac));
            for (t_atom_long k = 0; k < aa->ac; ++k) {
                dump_line(syscon, "%ld: %s", static_cast<long>(k), atom_string(&aa->av[k]));
                // Within an array only dictionaries are followed; an array inside an array appears
                // just as the text of its atom.
                if (atomisdictionary(&aa->av[k])) {
                    dump_line(syscon, "--begin--");
                    dump_into(aa->av[k].a_w.w_obj, recurse, syscon);
                    dump_line(syscon, "--end--");
                }
            }
        }
    }
    if (items) sysmem_freeptr(items);
}

// Whether the atoms fit an attribute's current value for applyattributes.
bool atoms_fit(t_symbol *style, t_atom_long m, const t_atom *cur, t_atom_long ac, const t_atom *av) {
    // The number of atoms must match exactly, and an attribute whose current value is empty fits
    // nothing.
    if (ac != m || m <= 0) return false;
    if (m == 1 && style == syms().onoff) return av[0].a_type == A_LONG && av[0].a_w.w_long <= 1;
    // The first atom must be a float and none of the four may exceed 1. So 0.5 0. 0. 1. fits,
    // while 255. 0. 0. 1. does not.
    if (m == 4 && style == syms().rgba) {
        if (av[0].a_type != A_FLOAT) return false;
        for (int k = 0; k < 4; ++k)
            if (atom_getfloat(&av[k]) > 1.0f) return false;
        return true;
    }
    // Longs and floats count as one kind: with a current value of 10 20, the atoms 1.5 2 fit, but
    // a symbol followed by 2 does not.
    auto kind = [](short t) -> short { return t == A_FLOAT ? short(A_LONG) : t; };
    for (t_atom_long k = 0; k < m; ++k)
        if (kind(av[k].a_type) != kind(cur[k].a_type)) return false;
    return true;
}

// ---- Message methods with other signatures than the functions. ----

void *dictionary_object_clone(t_dictionary *d) { return dictionary_clone(d); }

} // namespace

t_atom_long zam_dictionary_instances(void) { return s_instances.load(); }


// Gives a new block that the caller frees with sysmem_freeptr, or null without memory. Null text
// is treated like empty text.
char *zam_dictionary_boxtext_shorthand(const char *boxtext) {
    if (!boxtext) boxtext = "";
    std::string t;
    // Decided by the first six characters. `newobj @text foo` becomes `@zamclass newobj @text
    // foo`; other text is wrapped whole, so `metro 500` becomes `@zamclass newobj @text "metro
    // 500"`.
    if (std::strncmp(boxtext, "newobj", 6) == 0) {
        t = "@zamclass ";
        t += boxtext;
    } else {
        t = "@zamclass newobj @text \"";
        for (const char *p = boxtext; *p; ++p) {
            // A quote inside the text gets a backslash, or it would end the quoted text early and
            // the rest would be read as further arguments.
            if (*p == '"') t += '\\';
            t += *p;
        }
        t += '"';
    }
    auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(t.size() + 1)));
    if (out) std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

extern "C" {

// ---- Classes. ----

void dictionary_initclass(void) {
    // Each class has its own test, so a repeated call makes only what is still missing, for
    // example when one registration failed earlier. A class that cannot be registered is freed and
    // its pointer stays null.
    if (!s_entry_class) {
        t_class *c = class_new("dictionary_entry", as_method(dictionary_entry_new),
                               as_method(dictionary_entry_free), static_cast<t_atom_long>(sizeof(Entry)),
                               nullptr, A_CANT, 0);
        if (c) {
            class_addmethod(c, as_method(dictionary_entry_getkey), "getkey", A_CANT, 0);
            class_addmethod(c, as_method(dictionary_entry_getvalue), "getvalue", A_CANT, 0);
            if (class_register(gensym("nobox"), c) == ZAM_ERR_NONE) s_entry_class = c;
            else class_free(c);
        }
    }
    if (s_dict_class) return;
    t_class *c = class_new("dictionary", as_method(dictionary_new), as_method(dictionary_free),
                           static_cast<t_atom_long>(sizeof(Dict)), nullptr, A_CANT, 0);
    if (!c) return;
    // Pairs each function with its message name for the loop below. A_CANT marks them as methods
    // called from C only, with no checking of argument types.
    struct M {
        method m;
        const char *name;
    };
    const M methods[] = {
        {as_method(dictionary_appendlong), "appendlong"},
        {as_method(dictionary_appendfloat), "appendfloat"},
        {as_method(dictionary_appendsym), "appendsym"},
        {as_method(dictionary_appendatom), "appendatom"},
        {as_method(dictionary_appendattribute), "appendattribute"},
        {as_method(dictionary_appendatoms), "appendatoms"},
        {as_method(dictionary_appendatomarray), "appendatomarray"},
        {as_method(dictionary_appenddictionary), "appenddictionary"},
        {as_method(dictionary_getlong), "getlong"},
        {as_method(dictionary_getfloat), "getfloat"},
        {as_method(dictionary_getsym), "getsym"},
        {as_method(dictionary_getatom), "getatom"},
        {as_method(dictionary_getattribute), "getattribute"},
        {as_method(dictionary_getatoms), "getatoms"},
        {as_method(dictionary_copyatoms), "copyatoms"},
        {as_method(dictionary_getatomarray), "getatomarray"},
        {as_method(dictionary_getdictionary), "getdictionary"},
        {as_method(dictionary_getentrycount), "getentrycount"},
        {as_method(dictionary_getkeys), "getkeys"},
        {as_method(dictionary_getkeys_ordered), "getorderedkeys"},
        {as_method(dictionary_freekeys), "freekeys"},
        {as_method(dictionary_deleteentry), "deleteentry"},
        {as_method(dictionary_clear), "clear"},
        {as_method(dictionary_funall), "funall"},
        {as_method(dictionary_object_clone), "object_clone"},
        {as_method(dictionary_copyunique), "copyunique"},
        {as_method(dictionary_readonly), "readonly"},
        {as_method(dictionary_serializeblob), "serializeblob"},
        {as_method(dictionary_deserializeblob), "deserializeblob"},
    };
    for (const M &m : methods) class_addmethod(c, m.m, m.name, A_CANT, 0);
    if (class_register(gensym("nobox"), c) != ZAM_ERR_NONE) {
        class_free(c);
        return;
    }
    s_dict_class = c;
}

// ---- Life cycle. ----

t_dictionary *dictionary_new(void) {
    // Dictionaries made here start with tables. The compact form comes only from
    // zam_dictionary_new_compact.
    if (!s_dict_class) dictionary_initclass();
    if (!s_dict_class) return nullptr;
    auto *x = static_cast<Dict *>(object_alloc(s_dict_class));
    if (!x) return nullptr;
    x->table = nullptr;
    x->list = nullptr;
    // Counted before the tables, so that the free below balances it.
    publish_instances(++s_instances);
    if (!make_tables(x)) {
        object_free(x);
        return nullptr;
    }
    return &x->ob;
}

void dictionary_free(t_dictionary *d) {
    if (!d) return;
    Dict *x = dict(d);
    // The block is taken off the dictionary before its values are released, so a value's free
    // function cannot reach entries that are already half gone.
    if (Compact *c = x->compact) {
        x->compact = nullptr;
        free_compact(x, c);
    }
    free_tables(x->table, x->list);
    x->table = nullptr;
    x->list = nullptr;
    publish_instances(--s_instances);
}

// Copies the atom as it is and owns any object in it, since flags start at 0. A caller that wants
// a reference, or has to give the value back after a failure, sets the flag afterwards.
t_dictionary_entry *dictionary_entry_new(t_symbol *key, t_atom *value) {
    if (!s_entry_class) dictionary_initclass();
    if (!s_entry_class) return nullptr;
    auto *e = static_cast<Entry *>(object_alloc(s_entry_class));
    if (!e) return nullptr;
    e->key = key;
    if (value) {
        e->value = *value;
    } else {
        e->value.a_type = A_NOTHING;
        e->value.a_w.w_obj = nullptr;
    }
    e->flags = 0;
    return &e->ob;
}

void dictionary_entry_free(t_dictionary_entry *x) {
    if (!x) return;
    Entry *e = entry(x);
    if (e->value.a_type == A_OBJ && owns_value(e) && e->value.a_w.w_obj) zam_release_object(e->value.a_w.w_obj);
    // Emptied after the release, so a second call on the same entry finds nothing left to free.
    e->value.a_type = A_NOTHING;
    e->value.a_w.w_obj = nullptr;
}

t_zam_err dictionary_clear(t_dictionary *d) {
    if (!d) return ZAM_ERR_GENERIC;
    Dict *x = dict(d);
    // The exchange below works on tables only, so a compact dictionary takes its own first and
    // keeps that form after the clear.
    if (!materialize(x)) return ZAM_ERR_GENERIC;
    t_hashtab *table = x->table;
    t_linklist *list = x->list;
    // The new tables are in place before the old entries go, so that a
    // value's free function never meets a half-freed dictionary.
    if (!make_tables(x)) {
        // Without memory for new tables the half-made ones go and the old pair returns: the call
        // fails and the contents stay as they were.
        free_tables(x->table, x->list);
        x->table = table;
        x->list = list;
        return ZAM_ERR_GENERIC;
    }
    free_tables(table, list);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_readonly(t_dictionary *d, t_atom_long readonly) {
    if (!d) return ZAM_ERR_GENERIC;
    if (Compact *c = dict(d)->compact) {
        c->readonly = readonly;
        return ZAM_ERR_NONE;
    }
    hashtab_readonly(dict(d)->table, readonly);
    linklist_readonly(dict(d)->list, readonly);
    return ZAM_ERR_NONE;
}

// ---- Appending. ----

t_zam_err dictionary_appendatom_flags(t_dictionary *d, t_symbol *key, t_atom *value, t_atom_long flags) {
    // The other append functions end up here. On success an object in the atom belongs to the
    // dictionary unless flags hold a reference bit; on failure it is still the caller's. A key
    // already present is replaced and moves to the end: with a, b, c stored, appending a gives b,
    // c, a.
    if (!d || !key || !value) return ZAM_ERR_GENERIC;
    Dict *x = dict(d);
    t_atom v;
    if (compact_changeable(x)) {
        // Copied first, because `value` may point into this very block, which the removal shifts
        // and the append may free.
        v = *value;
        // At most one entry can hold the key, so taking that one out keeps keys unique, which the
        // index and the look-ups rely on.
        if (Body *old = lookup(d, key)) {
            // Storing the very object the old entry owns again must not free it.
            bool same = old->value.a_type == A_OBJ && v.a_type == A_OBJ && old->value.a_w.w_obj &&
                        old->value.a_w.w_obj == v.a_w.w_obj;
            compact_remove(x, old, same);
        }
        // The old value's free function may have changed the dictionary:
        // then it is looked at again from the start.
        if (!compact_changeable(x) || lookup(d, key)) return dictionary_appendatom_flags(d, key, &v, flags);
        if (compact_append(x, key, &v, flags)) return ZAM_ERR_NONE;
        // Without memory for a larger block, the tables take the entry.
        value = &v;
    }
    // Reached by dictionaries with tables, by compact ones that may be shared, and by compact ones
    // whose block could not grow. All continue with tables.
    if (!materialize(x)) return ZAM_ERR_GENERIC;
    // Made before the old entry is removed, so running out of memory here leaves the dictionary
    // with what it had.
    auto *e = entry(dictionary_entry_new(key, value));
    if (!e) return ZAM_ERR_GENERIC;
    e->flags = flags;
    if (Body *old = lookup(d, key)) {
        // Storing the very object the old entry owns again must not free it.
        bool same = old->value.a_type == A_OBJ && value->a_type == A_OBJ && old->value.a_w.w_obj &&
                    old->value.a_w.w_obj == value->a_w.w_obj;
        remove_entry(x, old, same);
    }
    t_zam_err err = hashtab_store(x->table, key, &e->ob);
    // Table and list must hold the same entries. When the list cannot take this one, its key is
    // taken out of the table again, or look-ups would find an entry that is about to be freed.
    if (err == ZAM_ERR_NONE && linklist_append(x->list, e) < 0) {
        hashtab_chuckkey(x->table, key);
        err = ZAM_ERR_GENERIC;
    }
    if (err != ZAM_ERR_NONE) {
        // The value stays the caller's.
        e->flags |= DICTIONARY_ENTRY_REF;
        object_free(e);
    }
    return err;
}

t_zam_err dictionary_appendatom(t_dictionary *d, t_symbol *key, t_atom *value) {
    return dictionary_appendatom_flags(d, key, value, 0);
}

t_zam_err dictionary_appendlong(t_dictionary *d, t_symbol *key, t_atom_long value) {
    t_atom a;
    atom_setlong(&a, value);
    return dictionary_appendatom(d, key, &a);
}

t_zam_err dictionary_appendfloat(t_dictionary *d, t_symbol *key, double value) {
    t_atom a;
    atom_setfloat(&a, value);
    return dictionary_appendatom(d, key, &a);
}

t_zam_err dictionary_appendsym(t_dictionary *d, t_symbol *key, t_symbol *value) {
    t_atom a;
    atom_setsym(&a, value);
    return dictionary_appendatom(d, key, &a);
}

t_zam_err dictionary_appendobject_flags(t_dictionary *d, t_symbol *key, t_object *value, t_atom_long flags) {
    t_atom a;
    atom_setobj(&a, value);
    return dictionary_appendatom_flags(d, key, &a, flags);
}

t_zam_err dictionary_appendobject(t_dictionary *d, t_symbol *key, t_object *value) {
    return dictionary_appendobject_flags(d, key, value, 0);
}

t_zam_err dictionary_appendatomarray(t_dictionary *d, t_symbol *key, t_object *value) {
    // Checked before anything is stored, so an object of another class is refused and stays with
    // the caller.
    if (!zam_is_of_class(value, syms().atomarray)) return ZAM_ERR_GENERIC;
    return dictionary_appendobject(d, key, value);
}

t_zam_err dictionary_appenddictionary(t_dictionary *d, t_symbol *key, t_object *value) {
    // A dictionary that owned itself would be released from within its own free function. Only
    // this direct case is tested here.
    if (!zam_is_of_class(value, syms().dictionary) || value == d) return ZAM_ERR_GENERIC;
    return dictionary_appendobject(d, key, value);
}

t_zam_err dictionary_appendstring(t_dictionary *d, t_symbol *key, const char *value) {
    if (!d || !key) return ZAM_ERR_GENERIC;
    auto *s = static_cast<t_object *>(string_new(value));
    if (!s) return ZAM_ERR_GENERIC;
    t_zam_err err = dictionary_appendobject(d, key, s);
    // A failed append leaves the value with the caller, here this function, so the new string has
    // to be freed or it would leak.
    if (err != ZAM_ERR_NONE) object_free(s);
    return err;
}

// The flags govern the objects inside the atoms, not the array around them. With
// DICTIONARY_ENTRY_REF and the atoms {obj X, 5}, freeing the dictionary frees the array but leaves
// X alone; with flags 0, X goes too.
t_zam_err dictionary_appendatoms_flags(t_dictionary *d, t_symbol *key, t_atom_long ac, t_atom *av,
                                       t_atom_long flags) {
    if (!d || !key) return ZAM_ERR_GENERIC;
    t_atomarray *aa = atomarray_new(ac, av);
    if (!aa) return ZAM_ERR_GENERIC;
    // An array can come back holding fewer atoms than asked for. That counts as a failure, so that
    // cut data is not stored. The children flag is not set yet, so freeing the array leaves the
    // caller's objects alone.
    if (ac > 0 && av && atomarray_getsize(aa) != ac) {
        object_free(aa);
        return ZAM_ERR_GENERIC;
    }
    if (!(flags & kRefBits)) atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);
    t_zam_err err = dictionary_appendobject(d, key, aa);
    if (err != ZAM_ERR_NONE) {
        // The objects in the atoms stay the caller's.
        atomarray_flags(aa, 0);
        object_free(aa);
    }
    return err;
}

t_zam_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, t_atom_long ac, t_atom *av) {
    return dictionary_appendatoms_flags(d, key, ac, av, 0);
}

t_zam_err dictionary_appendbinbuf(t_dictionary *d, t_symbol *key, void *b) {
    if (!d || !key || !b) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setbinbuf(&ac, &av, b);
    // An empty buffer is an error and stores nothing. The atoms made from it are temporary and are
    // freed on either path.
    t_zam_err err = (ac > 0 && av) ? dictionary_appendatoms(d, key, ac, av) : ZAM_ERR_GENERIC;
    if (av) sysmem_freeptr(av);
    return err;
}

t_zam_err dictionary_appendattribute_frozen(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_atom_long frozen,
                                            t_object *obj) {
    // Fails without touching the dictionary when an argument is null or the object has no such
    // attribute.
    if (!d || !key || !attrname || !obj) return ZAM_ERR_GENERIC;
    t_object *attr = object_attr_get(obj, attrname);
    if (!attr) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Without the frozen service the plain current value is stored, even if the caller asked for
    // the frozen one.
    t_zam_err err = (frozen && object_attr_getvalueof_frozen)
                        ? object_attr_getvalueof_frozen(obj, attrname, 0, &ac, &av)
                        : object_attr_getvalueof(obj, attrname, &ac, &av);
    if (err == ZAM_ERR_NONE) {
        // A single value is stored as a plain atom, but an array attribute stays an array even
        // when it holds one element, so that its shape survives. Both are stored as references,
        // because objects in an attribute's value belong to obj.
        if (ac == 1 && av && !object_classname_compare(attr, syms().attr_offset_array))
            err = dictionary_appendatom_flags(d, key, av, DICTIONARY_ENTRY_REF);
        else
            err = dictionary_appendatoms_flags(d, key, ac, av, DICTIONARY_ENTRY_REF);
    }
    if (av) sysmem_freeptr(av);
    return err;
}

t_zam_err dictionary_appendattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj) {
    return dictionary_appendattribute_frozen(d, key, attrname, 0, obj);
}

// ---- Reading. ----

void string_toatom(t_dictionary_entry *x) {
    if (x) entry_string_to_symbol(body(entry(x)));
}

t_zam_err dictionary_getatom(t_dictionary *d, t_symbol *key, t_atom *value) {
    Body *e = lookup(d, key);
    if (!e || !value) return ZAM_ERR_GENERIC;
    // Reading changes the entry: a stored string becomes a symbol for good, and the string object
    // is freed if the entry owned it, so earlier pointers to it or its text end here.
    // dictionary_getstring and the predicates read without this step.
    entry_string_to_symbol(e);
    *value = e->value;
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getlong(t_dictionary *d, t_symbol *key, t_atom_long *value) {
    t_atom a;
    // No test of the value's type follows: once the key is found the call succeeds with whatever
    // atom_getlong makes of the atom. dictionary_getsym is stricter.
    if (!value || dictionary_getatom(d, key, &a) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    *value = atom_getlong(&a);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getfloat(t_dictionary *d, t_symbol *key, double *value) {
    t_atom a;
    if (!value || dictionary_getatom(d, key, &a) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    *value = atom_getfloat(&a);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getsym(t_dictionary *d, t_symbol *key, t_symbol **value) {
    t_atom a;
    if (!value || dictionary_getatom(d, key, &a) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    // A value of another type fails but still sets *value, to the empty symbol, whereas a missing
    // key leaves *value untouched. A stored string passes, because dictionary_getatom has just
    // made it a symbol.
    if (a.a_type != A_SYM || !a.a_w.w_sym) {
        *value = syms().empty;
        return ZAM_ERR_GENERIC;
    }
    *value = a.a_w.w_sym;
    return ZAM_ERR_NONE;
}

// Lends the object: the dictionary goes on owning it. A stored string never comes out here, since
// dictionary_getatom turns it into a symbol and the type test then fails.
t_zam_err dictionary_getobject(t_dictionary *d, t_symbol *key, t_object **value) {
    t_atom a;
    if (!value || dictionary_getatom(d, key, &a) != ZAM_ERR_NONE || a.a_type != A_OBJ) return ZAM_ERR_GENERIC;
    *value = a.a_w.w_obj;
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getatomarray(t_dictionary *d, t_symbol *key, t_object **value) {
    // Fetched into a local first, so *value stays untouched when the object turns out to be of
    // another class.
    t_object *o = nullptr;
    if (!value || dictionary_getobject(d, key, &o) != ZAM_ERR_NONE || !zam_is_of_class(o, syms().atomarray))
        return ZAM_ERR_GENERIC;
    *value = o;
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getdictionary(t_dictionary *d, t_symbol *key, t_object **value) {
    t_object *o = nullptr;
    if (!value || dictionary_getobject(d, key, &o) != ZAM_ERR_NONE || !zam_is_of_class(o, syms().dictionary))
        return ZAM_ERR_GENERIC;
    *value = o;
    return ZAM_ERR_NONE;
}

// Leaves the entry as it is, so a string stays a string object. The text then belongs to that
// object and lasts only until the entry is replaced, removed or read by a getter that converts it.
t_zam_err dictionary_getstring(t_dictionary *d, t_symbol *key, const char **value) {
    static const char *const dollars[10] = {"$0", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9"};
    Body *e = lookup(d, key);
    if (!e || !value) return ZAM_ERR_GENERIC;
    const t_atom &a = e->value;
    // Types without a case, such as numbers, and objects other than strings give this empty text
    // and still count as success.
    const char *text = "";
    switch (a.a_type) {
    case A_SYM: text = a.a_w.w_sym ? a.a_w.w_sym->s_name : ""; break;
    case A_SEMI: text = ";"; break;
    case A_COMMA: text = ","; break;
    // The argument number picks a fixed text: 3 gives "$3", and anything outside 0 to 9 gives
    // "$0".
    case A_DOLLAR: text = dollars[(a.a_w.w_long >= 0 && a.a_w.w_long <= 9) ? a.a_w.w_long : 0]; break;
    case A_DOLLSYM:
        // Symbols are never freed, so the text lasts.
        text = gensym(("$" + std::string(a.a_w.w_sym ? a.a_w.w_sym->s_name : "")).c_str())->s_name;
        break;
    case A_OBJ:
        if (atomisstring(&a)) {
            const char *s = string_getptr(a.a_w.w_obj);
            text = s ? s : "";
        }
        break;
    default: break;
    }
    *value = text;
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getatoms_ext(t_dictionary *d, t_symbol *key, t_atom_long convertstrings, t_atom_long *ac,
                                  t_atom **av) {
    Body *e = lookup(d, key);
    if (!e || !ac || !av) return ZAM_ERR_GENERIC;
    entry_atoms(e, convertstrings != 0, ac, av);
    return ZAM_ERR_NONE;
}

// Strings among the atoms become symbols for good. dictionary_getatoms_ext with convertstrings 0
// reads them unchanged.
t_zam_err dictionary_getatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av) {
    return dictionary_getatoms_ext(d, key, 1, ac, av);
}

t_zam_err dictionary_copyatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av) {
    t_atom_long n = 0;
    t_atom *src = nullptr;
    // The look-up lends the atoms in place; copyatoms then gives the caller atoms that no longer
    // depend on the entry.
    if (!ac || !av || dictionary_getatoms(d, key, &n, &src) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    return copyatoms(n, src, ac, av);
}

t_zam_err dictionary_getattribute(t_dictionary *d, t_symbol *key, t_symbol *attrname, t_object *obj) {
    if (!obj || !key || !attrname) return ZAM_ERR_GENERIC;
    // The dictionary's own entry comes first, then the one in the class prototype. d may be null,
    // as look-ups accept that, so the prototype alone can supply the value.
    t_dictionary *from = lookup(d, key) ? d : nullptr;
    if (!from) {
        t_class *c = object_class(obj);
        from = c ? static_cast<t_dictionary *>(class_extra_lookup(c, syms().prototype)) : nullptr;
        if (!lookup(from, key)) return ZAM_ERR_GENERIC;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(from, key, &ac, &av) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    return object_attr_setvalueof(obj, attrname, ac, av);
}

// The error is still returned along with the default, so the caller can tell a stored value from a
// filled-in one. The other getdef functions do the same.
t_zam_err dictionary_getdeflong(t_dictionary *d, t_symbol *key, t_atom_long *value, t_atom_long def) {
    t_zam_err err = dictionary_getlong(d, key, value);
    if (err && value) *value = def;
    return err;
}

t_zam_err dictionary_getdeffloat(t_dictionary *d, t_symbol *key, double *value, double def) {
    t_zam_err err = dictionary_getfloat(d, key, value);
    if (err && value) *value = def;
    return err;
}

t_zam_err dictionary_getdefsym(t_dictionary *d, t_symbol *key, t_symbol **value, t_symbol *def) {
    t_zam_err err = dictionary_getsym(d, key, value);
    // Also replaces the empty symbol that dictionary_getsym writes for a value of another type.
    if (err && value) *value = def;
    return err;
}

t_zam_err dictionary_getdefatom(t_dictionary *d, t_symbol *key, t_atom *value, t_atom *def) {
    t_zam_err err = dictionary_getatom(d, key, value);
    if (err && value && def) *value = *def;
    return err;
}

t_zam_err dictionary_getdefstring(t_dictionary *d, t_symbol *key, const char **value, const char *def) {
    t_zam_err err = dictionary_getstring(d, key, value);
    if (err && value) *value = def;
    return err;
}

t_zam_err dictionary_getdefatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av, t_atom *def) {
    t_zam_err err = dictionary_getatoms(d, key, ac, av);
    // Only the pointer is set: *ac keeps what the caller put there, so it must hold the number of
    // default atoms before the call.
    if (err && av) *av = def;
    return err;
}

t_zam_err dictionary_copydefatoms(t_dictionary *d, t_symbol *key, t_atom_long *ac, t_atom **av, t_atom *def) {
    return dictionary_getdefatoms(d, key, ac, av, def);
}

// The predicates look at the value as stored: reading it through
// dictionary_getatom would turn a string into a symbol, so that asking
// would change the answer and lose the string.
t_atom_long dictionary_entryisstring(t_dictionary *d, t_symbol *key) {
    const Body *e = lookup(d, key);
    return e && atomisstring(&e->value);
}

t_atom_long dictionary_entryisatomarray(t_dictionary *d, t_symbol *key) {
    const Body *e = lookup(d, key);
    return e && atomisatomarray(&e->value);
}

t_atom_long dictionary_entryisdictionary(t_dictionary *d, t_symbol *key) {
    const Body *e = lookup(d, key);
    return e && atomisdictionary(&e->value);
}

t_atom_long dictionary_hasentry(t_dictionary *d, t_symbol *key) { return lookup(d, key) != nullptr; }

t_atom_long dictionary_getentrycount(t_dictionary *d) {
    if (!d) return 0;
    if (Compact *c = dict(d)->compact) return c->count;
    return linklist_getsize(dict(d)->list);
}

t_zam_err dictionary_getkeys(t_dictionary *d, t_atom_long *numkeys, t_symbol ***keys) {
    if (!d || !numkeys || !keys) return ZAM_ERR_GENERIC;
    // Compact dictionaries give insertion order here, those with tables the order of the hash
    // table. Callers that depend on the order use dictionary_getkeys_ordered.
    if (dict(d)->compact) return dictionary_getkeys_ordered(d, numkeys, keys);
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    t_zam_err err = hashtab_getkeys(dict(d)->table, &kc, &kv);
    // A count without a block is treated as a failure, so that no caller walks a null array.
    if (err != ZAM_ERR_NONE || (kc > 0 && !kv)) {
        if (kv) sysmem_freeptr(kv);
        return ZAM_ERR_GENERIC;
    }
    *numkeys = kc;
    *keys = kc > 0 ? kv : nullptr;
    // For an empty dictionary the caller gets a null pointer and nothing to free, so a block the
    // table may have made is freed here.
    if (kc <= 0 && kv) sysmem_freeptr(kv);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_getkeys_ordered(t_dictionary *d, t_atom_long *numkeys, t_symbol ***keys) {
    if (!d || !numkeys || !keys) return ZAM_ERR_GENERIC;
    // Asked first, because snapshot gives null both for an empty dictionary, which is a success
    // here, and for lack of memory, which is an error.
    t_atom_long count = dictionary_getentrycount(d);
    if (count <= 0) {
        *numkeys = 0;
        *keys = nullptr;
        return ZAM_ERR_NONE;
    }
    t_atom_long n = 0;
    Body **items = snapshot(d, &n);
    if (!items) return ZAM_ERR_GENERIC;
    // The entry pointers are replaced by their keys in the same block.
    auto **kv = reinterpret_cast<t_symbol **>(items);
    // Works in one block because both are pointers of the same size and each slot is read before
    // it is written. The caller frees the block with dictionary_freekeys.
    for (t_atom_long i = 0; i < n; ++i) kv[i] = items[i]->key;
    *numkeys = n;
    *keys = kv;
    return ZAM_ERR_NONE;
}

void dictionary_freekeys(t_dictionary *, t_atom_long, t_symbol **keys) {
    if (keys) sysmem_freeptr(keys);
}

t_symbol *dictionary_entry_getkey(t_dictionary_entry *e) { return e ? entry(e)->key : nullptr; }

void dictionary_entry_getvalue(t_dictionary_entry *e, t_atom *value) {
    // Gives the stored atom as it is, without making a string a symbol. An object in it still
    // belongs to the entry.
    if (e && value) *value = entry(e)->value;
}

void dictionary_funall(t_dictionary *d, method fn, void *arg) {
    // The function may change the dictionary as it goes: the list's walk
    // copes with that, so a compact dictionary takes its tables first.
    if (d && fn && materialize(dict(d))) linklist_funall(dict(d)->list, fn, arg);
}

// ---- Removing. ----

t_zam_err dictionary_deleteentry(t_dictionary *d, t_symbol *key) {
    // A compact dictionary that nothing else can hold is changed in place. Any other takes the
    // path below, where a shared compact one gets its tables first, even when the key turns out to
    // be missing.
    if (d && compact_changeable(dict(d))) {
        Body *e = lookup(d, key);
        if (!e) return ZAM_ERR_GENERIC;
        compact_remove(dict(d), e, false);
        return ZAM_ERR_NONE;
    }
    if (d && !materialize(dict(d))) return ZAM_ERR_GENERIC;
    Body *e = lookup(d, key);
    if (!e) return ZAM_ERR_GENERIC;
    remove_entry(dict(d), e, false);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_chuckentry(t_dictionary *d, t_symbol *key) {
    if (d && compact_changeable(dict(d))) {
        Body *e = lookup(d, key);
        if (!e) return ZAM_ERR_GENERIC;
        // The value stays alive but is not returned: the caller fetches it beforehand, for
        // instance with dictionary_getobject, and has to free it from now on. This is the only
        // difference from dictionary_deleteentry.
        compact_remove(dict(d), e, true);
        return ZAM_ERR_NONE;
    }
    if (d && !materialize(dict(d))) return ZAM_ERR_GENERIC;
    Body *e = lookup(d, key);
    if (!e) return ZAM_ERR_GENERIC;
    remove_entry(dict(d), e, true);
    return ZAM_ERR_NONE;
}

// ---- Copying. ----

t_dictionary *dictionary_clone(t_dictionary *d) {
    if (!d) return nullptr;
    // The copy always has tables, even if the source is compact. Since flags are copied too,
    // references still point to the same objects in both.
    t_dictionary *copy = dictionary_new();
    if (!copy) return nullptr;
    t_atom_long n = 0;
    Body **items = snapshot(d, &n);
    for (t_atom_long i = 0; i < n; ++i)
        copy_entry(copy, items[i]->key, &items[i]->value, items[i]->flags, "dictionary_clone_cb");
    if (items) sysmem_freeptr(items);
    return copy;
}

t_zam_err dictionary_copyunique(t_dictionary *dest, t_dictionary *src) {
    if (!dest || !src) return ZAM_ERR_GENERIC;
    // Entries already in dest win: with dest {a 1} and src {a 2, b 3} the result is {a 1, b 3}. A
    // dictionary therefore has nothing to gain from itself.
    if (dest == src) return ZAM_ERR_NONE;
    t_atom_long n = 0;
    Body **items = snapshot(src, &n);
    for (t_atom_long i = 0; i < n; ++i)
        if (!lookup(dest, items[i]->key))
            copy_entry(dest, items[i]->key, &items[i]->value, items[i]->flags, "dictionary_copyunique_cb");
    if (items) sysmem_freeptr(items);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_copyentries(t_dictionary *src, t_dictionary *dest, t_symbol **keys) {
    if (!src || !dest || !keys) return ZAM_ERR_GENERIC;
    t_atom_long n = 0;
    Body **items = snapshot(src, &n);
    for (t_atom_long i = 0; i < n; ++i) {
        Body *e = items[i];
        bool wanted = false;
        // The key list ends with a null pointer. Entries are copied in the source's order, not in
        // the list's, and listed keys that the source lacks are skipped without an error.
        for (t_symbol **k = keys; *k && !wanted; ++k) wanted = *k == e->key;
        if (!wanted) continue;
        if (src == dest) {
            // Copying an entry onto itself would free what it copies.
            continue;
        }
        copy_entry(dest, e->key, &e->value, e->flags, "dictionary_clone_cb");
    }
    if (items) sysmem_freeptr(items);
    return ZAM_ERR_NONE;
}

// ---- Prototypes and defaults. ----

t_dictionary *dictionary_prototypefromclass(t_class *c) {
    if (!c) return nullptr;
    // Made on first request and kept with the class. The caller only borrows the dictionary and
    // must not free it.
    if (auto *p = static_cast<t_dictionary *>(class_extra_lookup(c, syms().prototype))) return p;
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    dictionary_readonly(d, 1);
    if (class_extra_store(c, syms().prototype, d) != ZAM_ERR_NONE) {
        object_free(d);
        return nullptr;
    }
    return d;
}

t_zam_err dictionary_copyunique_defaults(t_dictionary *d, t_class *c) {
    if (!d || !c) return ZAM_ERR_GENERIC;
    const Syms &y = syms();
    // The symbol "#P" may be bound to the current patcher. What it points to can be absent, so it
    // is used only after live() has accepted it.
    t_object *patcher = y.pound_p->s_thing;
    t_object *own_defaults = nullptr;
    if (live(patcher)) object_obex_lookup(patcher, y.defaults, &own_defaults);
    if (!live(own_defaults)) own_defaults = nullptr;
    t_dictionary *src = nullptr;
    bool free_src = false;
    if (own_defaults) {
        // The patcher's own defaults build a fresh prototype for the class, which this function
        // must free. The class prototype used otherwise is only borrowed, and free_src keeps the
        // two apart.
        src = static_cast<t_dictionary *>(object_method(own_defaults, y.createoverridenprototype, c));
        if (src && !zam_is_of_class(src, y.dictionary)) src = nullptr;
        free_src = src != nullptr;
    }
    if (!src) src = dictionary_prototypefromclass(c);
    // Having nothing to copy from is no error. The second test covers a call made with the class
    // prototype itself as the target.
    if (!src || src == d) return ZAM_ERR_NONE;
    t_object *global = defaults_getinstance ? defaults_getinstance() : nullptr;
    // In order of preference. If the prototype holds 12 for a key, the global defaults say 14 and
    // the patcher's say 10, the entry becomes 10; without the patcher's answer it becomes 14, and
    // without either it stays 12.
    t_object *sources[2] = {own_defaults, global};
    t_atom_long n = 0;
    Body **items = snapshot(src, &n);
    for (t_atom_long i = 0; i < n; ++i) {
        Body *e = items[i];
        if (lookup(d, e->key)) continue;
        t_atom v = e->value;
        bool found = false;
        for (t_object *def : sources) {
            if (found || !def || !defaults_getatom) continue;
            t_atom a;
            if (defaults_getatom(def, c->c_sym, e->key, &a) == ZAM_ERR_NONE) {
                v = a;
                found = true;
            }
        }
        // An object still belongs to the prototype or the defaults it came from, so the target
        // gets a clone of its own. Flags 0 ask for that even if the source entry was a reference.
        if (v.a_type == A_OBJ) copy_entry(d, e->key, &v, 0, "dictionary_copyunique_defaults_cb");
        else dictionary_appendatom(d, e->key, &v);
    }
    if (items) sysmem_freeptr(items);
    // Freed only after the walk, because the snapshot's items point into it.
    if (free_src) object_free(src);
    return ZAM_ERR_NONE;
}

t_zam_err dictionary_applyattributes(t_dictionary *d, t_object *obj, t_symbol *attrname) {
    if (!d || !obj || !attrname) return ZAM_ERR_GENERIC;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (dictionary_getkeys(d, &kc, &kv) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    t_zam_err result = ZAM_ERR_GENERIC;
    bool done = false;
    for (t_atom_long i = 0; i < kc && !done; ++i) {
        // First pass: an entry with the attribute's own name is applied without checking whether
        // it fits. Finding it ends the search even when its atoms cannot be read or set.
        if (kv[i] != attrname) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, kv[i], &ac, &av) == ZAM_ERR_NONE)
            result = object_attr_setvalueof(obj, attrname, ac, av);
        done = true;
    }
    // Second pass: with no entry of that name, the first one whose atoms look like the attribute's
    // current value is used, whatever its key. The order is that of dictionary_getkeys, so several
    // fitting entries do not always resolve by insertion order.
    if (!done) {
        t_object *attr = object_attr_get(obj, attrname);
        t_symbol *style = attr ? object_attr_getsym(attr, syms().style) : nullptr;
        t_atom_long m = 0;
        t_atom *cur = nullptr;
        object_attr_getvalueof(obj, attrname, &m, &cur);
        for (t_atom_long i = 0; i < kc && !done; ++i) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(d, kv[i], &ac, &av) != ZAM_ERR_NONE) continue;
            if (!cur || !atoms_fit(style, m, cur, ac, av)) continue;
            result = object_attr_setvalueof(obj, attrname, ac, av);
            done = true;
        }
        if (cur) sysmem_freeptr(cur);
    }
    dictionary_freekeys(d, kc, kv);
    return result;
}

// ---- Text shorthand and object creation. ----

t_dictionary *dictionary_fromtext(const char *text) {
    t_dictionary *d = dictionary_new();
    // Null text gives an empty dictionary; null comes back only when none could be made.
    if (!d || !text) return d;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    // A count of 40000 would turn into -25536 in a 16-bit short, so it is cut to 32767 and the
    // later atoms are ignored.
    if (ac > 0 && av) {
        // The attribute layer's grouping counts its atoms in a short.
        attr_args_dictionary(d, static_cast<short>(ac > 32767 ? 32767 : ac), av);
    }
    if (av) sysmem_freeptr(av);
    return d;
}

t_dictionary *dictionary_vsprintf(const char *fmt, va_list args) {
    if (!fmt) return nullptr;
    char buf[kSprintfMax];
    // Keeps at most 4095 characters and the terminator. Longer text is parsed cut off, without an
    // error.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    return dictionary_fromtext(buf);
}

t_dictionary *dictionary_sprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    t_dictionary *d = dictionary_vsprintf(fmt, ap);
    va_end(ap);
    return d;
}

t_dictionary *dictionary_fromboxtext(const char *boxtext) {
    char *text = zam_dictionary_boxtext_shorthand(boxtext);
    if (!text) return nullptr;
    t_dictionary *d = dictionary_fromtext(text);
    sysmem_freeptr(text);
    return d;
}

t_object *newobject_fromdictionary(t_object *patcher, t_dictionary *d) {
    if (!patcher || !d) return nullptr;
    t_atom arg;
    atom_setobj(&arg, d);
    t_atom rv;
    // Preset, so a method that succeeds without setting a result leads to null and not to a stray
    // pointer.
    rv.a_type = A_NOTHING;
    rv.a_w.w_obj = nullptr;
    if (object_method_typed(patcher, syms().newobject, 1, &arg, &rv) != ZAM_ERR_NONE) return nullptr;
    return rv.a_type == A_OBJ ? rv.a_w.w_obj : nullptr;
}

// Creates the object of a box dictionary inside the patcher, through an
// outer dictionary holding it under "box" (the box dictionary is freed).
static t_object *new_from_box(t_object *patcher, t_dictionary *box) {
    if (!box) return nullptr;
    t_dictionary *outer = dictionary_new();
    // Once appended, the box belongs to the outer dictionary and freeing that one frees both.
    // Before that, or after a failed append, each has to be freed by itself, as the lines below
    // do.
    if (!outer || dictionary_appenddictionary(outer, syms().box, box) != ZAM_ERR_NONE) {
        object_free(box);
        if (outer) object_free(outer);
        return nullptr;
    }
    t_object *o = newobject_fromdictionary(patcher, outer);
    object_free(outer);
    return o;
}

t_object *newobject_sprintf(t_object *patcher, const char *fmt, ...) {
    if (!patcher || !fmt) return nullptr;
    va_list ap;
    va_start(ap, fmt);
    t_dictionary *box = dictionary_vsprintf(fmt, ap);
    va_end(ap);
    return new_from_box(patcher, box);
}

t_object *newobject_fromboxtext(t_object *patcher, const char *text) {
    if (!patcher) return nullptr;
    return new_from_box(patcher, dictionary_fromboxtext(text));
}

// ---- Argument replacement. ----

t_atom_long dictionary_replaceargs(t_dictionary *d, t_symbol *key, t_atom_long argc, t_atom *argv, char ch,
                                   char keepname, t_atom_long *origac, t_atom **origav) {
    // Edits the stored atoms in place and returns 1 if a text changed. The old atoms go to origav
    // when both output pointers are given.
    Body *e = lookup(d, key);
    if (!e) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Strings are left as objects: reading them with conversion would change the entry even when
    // no argument is found in it.
    entry_atoms(e, false, &ac, &av);
    // Most entries hold no argument: then nothing is copied or changed.
    // An atom is replaced when its text (a symbol's or a string's) is ch
    // and a digit and more; an atom without text only for '$', when it is
    // a dollar argument or a dollar symbol beginning with a digit.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // With ch '#', a symbol `#1` or `#2-out` qualifies, while `#name` and `x#1` do not, as only
    // the first two characters are looked at.
    bool any = false;
    for (t_atom_long i = 0; i < ac && !any; ++i) {
        const t_atom &a = av[i];
        const char *text = nullptr;
        if (a.a_type == A_SYM && a.a_w.w_sym) text = a.a_w.w_sym->s_name;
        else if (atomisstring(&a)) text = string_getptr(a.a_w.w_obj);
        if (text) any = text[0] == ch && digit(text[1]);
        else if (ch == '$')
            any = a.a_type == A_DOLLAR || (a.a_type == A_DOLLSYM && a.a_w.w_sym && digit(a.a_w.w_sym->s_name[0]));
    }
    if (!any) {
        if (origac && origav) {
            *origac = 0;
            *origav = nullptr;
        }
        return 0;
    }
    // Who owns the string objects among the atoms: the entry for its own
    // atom, the atom array for its atoms.
    bool in_array = av != &e->value;
    bool owned = in_array ? (atomarray_getflags(e->value.a_w.w_obj) & ATOMARRAY_FLAG_FREECHILDREN) != 0
                          : owns_value(e);
    t_atom *copy = nullptr;
    t_atom_long copyc = 0;
    // Taken before anything is replaced. Without memory for it the replacement still goes ahead,
    // and the outputs then say that there is no old content.
    if (origac && origav) {
        if (copyatoms(ac, av, &copyc, &copy) != ZAM_ERR_NONE) {
            copy = nullptr;
            copyc = 0;
        }
    }
    bool changed = false;
    for (t_atom_long i = 0; i < ac; ++i) {
        t_atom before = av[i];
        bool was_string = atomisstring(&before) != 0;
        // Kept as a text of its own, because a string object may be freed further down while the
        // old text is still needed for the comparison and the copy.
        std::string before_text;
        bool had_text = false;
        if (before.a_type == A_SYM && before.a_w.w_sym) {
            before_text = before.a_w.w_sym->s_name;
            had_text = true;
        } else if (was_string) {
            const char *s = string_getptr(before.a_w.w_obj);
            before_text = s ? s : "";
            had_text = true;
        }
        if (!atom_replacearg(&av[i], argc, argv, ch, keepname, 1)) continue;
        // The new text: a string object's own text, else the atom's text.
        std::string now;
        if (atomisstring(&av[i])) {
            const char *s = string_getptr(av[i].a_w.w_obj);
            now = s ? s : "";
        } else {
            now = atom_string(&av[i]);
        }
        // A replacement that gives the same text, such as an argument whose value is again `#1`,
        // is not a change. An atom without text of its own, like a dollar argument, counts as
        // changed as soon as it is replaced.
        if (!had_text || before_text != now) changed = true;
        // The copy's atom still points to this string object, so it must become a symbol before
        // the object is freed, or the caller would receive a dead pointer.
        if (was_string) {
            // The replaced string object left the entry: the copy keeps its
            // text as a symbol.
            if (copy && i < copyc) atom_setsym(&copy[i], gensym(before_text.c_str()));
            if (owned) object_free(before.a_w.w_obj);
        }
    }
    if (copy) {
        // When no text changed, the caller gets 0 and null as if no argument had been found.
        // Otherwise the copy is the caller's to free, and it holds no string objects.
        if (!changed) {
            sysmem_freeptr(copy);
            copy = nullptr;
            copyc = 0;
        } else {
            // The remaining string objects stay with the dictionary.
            for (t_atom_long i = 0; i < copyc; ++i)
                if (atomisstring(&copy[i])) {
                    const char *s = string_getptr(copy[i].a_w.w_obj);
                    atom_setsym(&copy[i], gensym(s ? s : ""));
                }
        }
        *origac = copyc;
        *origav = copy;
    } else if (origac && origav) {
        *origac = 0;
        *origav = nullptr;
    }
    return changed ? 1 : 0;
}

// ---- Console dump and blob form. ----

t_zam_err dictionary_dump(t_dictionary *d, t_atom_long recurse, t_atom_long syscon) {
    if (!d) return ZAM_ERR_GENERIC;
    dump_into(d, recurse != 0, syscon != 0);
    return ZAM_ERR_NONE;
}

t_zam_err zam_blob_write(t_object *value, t_zam_err (*write)(t_object *, t_object *), char ***handle) {
    // Shared by the blob functions: `write` fills the writer from the value, so other kinds of
    // value can use the same steps.
    if (!value || !write || !handle || !jsonwriter_new || !jsonwriter_getoutput || !jsonwriter_detachoutput)
        return ZAM_ERR_GENERIC;
    t_object *w = jsonwriter_new();
    if (!w) return ZAM_ERR_GENERIC;
    t_zam_err err = write(w, value);
    if (err == ZAM_ERR_NONE) err = jsonwriter_getoutput(w, handle);
    // Detached before the writer is freed and only after the output was fetched, since the handle
    // must outlive the writer.
    if (err == ZAM_ERR_NONE) jsonwriter_detachoutput(w, 1);
    object_free(w);
    return err;
}

t_zam_err zam_blob_parse(const char *text, t_object **parsed) {
    *parsed = nullptr;
    if (!text || !jsonreader_new || !jsonreader_parse) return ZAM_ERR_GENERIC;
    t_object *reader = jsonreader_new();
    if (!reader) return ZAM_ERR_GENERIC;
    t_atom out;
    // Preset, so a parse that fails before giving a result leaves *parsed null.
    out.a_type = A_NOTHING;
    out.a_w.w_obj = nullptr;
    t_zam_err err = jsonreader_parse(reader, text, &out);
    object_free(reader);
    // Set whatever the error code says, so an error can come with an object. The caller has to
    // look at both and free the object.
    if (out.a_type == A_OBJ) *parsed = out.a_w.w_obj;
    return err;
}

t_zam_err dictionary_serializeblob(t_dictionary *d, char ***handle) {
    if (!d || !handle || !jsonwriter_writedictionary) return ZAM_ERR_GENERIC;
    return zam_blob_write(d, jsonwriter_writedictionary, handle);
}

t_zam_err dictionary_deserializeblob(t_dictionary *d, t_atom_long, const char *text) {
    if (!d || !text) return ZAM_ERR_GENERIC;
    t_object *parsed = nullptr;
    t_zam_err err = zam_blob_parse(text, &parsed);
    // Nothing was parsed, so the contents stay and only the error goes back. An object that came
    // with an error is still used below, and the error is returned afterwards.
    if (!parsed) return err;
if (zam_is_of_class(parsed, syms().dictionary) && parsed != d) {
        // Exchange the tables: freeing the parsed dictionary then frees the
        // previous contents.
        Dict *x = dict(d);
        Dict *p = dict(parsed);
        // Only the table and list pointers are exchanged, so both sides need them. If either
        // cannot get its tables, d keeps its contents and the parsed object is freed.
        if (!materialize(x) || !materialize(p)) {
            object_free(parsed);
            return ZAM_ERR_GENERIC;
        }
        t_hashtab *table = x->table;
        t_linklist *list = x->list;
        x->table = p->table;
        x->list = p->list;
        p->table = table;
        p->list = list;
    }
    object_free(parsed);
    return err;
}

} // extern "C"

// ---- Objects made together. ----

t_class *zam_dictionary_class() {
    if (!s_dict_class) dictionary_initclass();
    return s_dict_class;
}

t_class *zam_dictionary_entry_class() {
    if (!s_entry_class) dictionary_initclass();
    return s_entry_class;
}

namespace {

// Whether objects of class c may be carved from an arena: nothing can be
// attached to them (no obex, no box).
bool carvable(t_zam_arena *a, t_class *c) {
    // An unfit class is no failure for zam_arena_object, which then allocates in the usual way.
    // For zam_arena_object_with_room it is one, since the room behind the object exists only in a
    // carved block.
    return a && !c->c_tiny && c->c_obexoffset <= 0 && !(c->c_flags & CLASS_FLAG_BOX);
}

size_t object_size(t_class *c) {
    // Never less than the plain object header, so that carve can write the message list and the
    // magic word for any class.
    return c->c_size > static_cast<short>(sizeof(t_object)) ? static_cast<size_t>(c->c_size) : sizeof(t_object);
}

t_object *carve(t_zam_arena *a, t_class *c, size_t size, size_t zeroed) {
    auto *x = static_cast<t_object *>(sysmem_arena_alloc(a, static_cast<t_ptr_size>(size)));
    if (!x) return nullptr;
    // Only the object's own part is cleared. Room behind it holds whatever was there, and whoever
    // asked for it must fill it in.
    std::memset(x, 0, zeroed);
    // Points one past the first element because that one holds the class: zam_release_object and
    // zam_prefetch_held find it at o_messlist[-1]. Both this and the magic word are needed before
    // the object counts as live.
    x->o_messlist = c->c_messlist + 1;
    x->o_magic = static_cast<t_ptr_int>(ZAM_MAGIC);
    return x;
}

} // namespace

t_object *zam_arena_object(t_zam_arena *a, t_class *c) {
    if (!c) return nullptr;
    // Either way no constructor runs: the caller gets a bare object and sets up its fields, as
    // zam_dictionary_new_compact does.
    if (!carvable(a, c)) return static_cast<t_object *>(object_alloc(c));
    const size_t size = object_size(c);
    return carve(a, c, size, size);
}

t_object *zam_arena_object_with_room(t_zam_arena *a, t_class *c, size_t extra) {
    if (!c || !carvable(a, c)) return nullptr;
    const size_t size = object_size(c);
    return carve(a, c, size + extra, size);
}

void zam_release_object(t_object *o) {
    if (!o) return;
    // The other two classes, asked once (classes are never freed while
    // objects of theirs exist).
    static t_class *const s_atomarray_class = zam_atomarray_class();
    static t_class *const s_string_class = zam_string_class();
    // The short way is only for live objects without an inlet or outlet record. Anything with such
    // data attached, and any class not named below, goes through object_free, which is given the
    // full job.
    if (live(o) && o->o_messlist && !o->o_inlet && !o->o_outlet) {
        auto *c = reinterpret_cast<t_class *>(o->o_messlist[-1].m_sym);
        if (c && (c == s_string_class || c == s_atomarray_class || c == s_dict_class || c == s_entry_class)) {
            // Nothing can be attached to it: no registration, no retain
            // count, no clients.
            if (c->c_freefun) c->c_freefun(o);
            // Cleared after the class's free function has run and before the memory goes back, so
            // the block no longer passes as a live object.
            o->o_magic = 0;
            sysmem_freeptr(o);
            return;
        }
    }
    object_free(o);
}

// Takes over the objects in `values` whether it succeeds or fails, and overwrites `keys` as it
// works. Each input key must be non-null, as null marks a dropped pair. The caller must not
// release the values afterwards.
t_dictionary *zam_dictionary_new_compact(t_zam_arena *a, t_atom_long n, t_symbol **keys, const t_atom *values) {
    t_class *dc = zam_dictionary_class();
    t_class *ec = zam_dictionary_entry_class();
    const uint32_t mask = compact_mask(n);
    const size_t bytes = compact_bytes(n, mask);
    // The entries in the dictionary's own block when the arena can carve it.
    Dict *x = nullptr;
    Compact *c = nullptr;
    // The size must be exactly sizeof(Dict), because the block is expected at x + 1, and carve
    // starts the extra room after the class's own size.
    if (dc && ec && dc->c_size == static_cast<short>(sizeof(Dict)) &&
        (x = reinterpret_cast<Dict *>(zam_arena_object_with_room(a, dc, bytes)))) {
        c = reinterpret_cast<Compact *>(x + 1);
    } else {
        x = dc && ec ? reinterpret_cast<Dict *>(zam_arena_object(a, dc)) : nullptr;
        c = x ? static_cast<Compact *>(sysmem_arena_alloc(a, bytes)) : nullptr;
    }
    if (!c) {
        // The values were handed over with the call, so they are released here too; otherwise a
        // failure would leak them.
        for (t_atom_long i = 0; i < n; ++i)
            if (values[i].a_type == A_OBJ) zam_release_object(values[i].a_w.w_obj);
        if (x) object_free(x);
        return nullptr;
    }
    publish_instances(++s_instances);
    c->count = 0;
    c->capacity = n;
    c->readonly = 1;
    c->mask = mask;
    uint32_t *index = c->index();
    // The room behind a carved object is not cleared, and a leftover value would be taken for a
    // position.
    if (mask) std::memset(index, 0, (static_cast<size_t>(mask) + 1) * sizeof(uint32_t));
    // Which pairs stay: the last of each key.  Going backwards, a key met
    // already (in a direct scan of the later keys, or in the index, which
    // holds input positions for now) drops its pair: its key becomes null.
    for (t_atom_long i = n - 1; i >= 0; --i) {
        // For keys a, b, a with values 1, 2, 3: the last a is noted, then b, and the first a is
        // found again and becomes null. What remains is b 2, a 3, the same as appending the three
        // pairs one after the other.
        t_symbol *key = keys[i];
        bool seen = false;
        if (!mask) {
            for (t_atom_long k = i + 1; k < n && !seen; ++k) seen = keys[k] == key;
        } else {
            for (uint32_t s = key_slot(key, mask);; s = (s + 1) & mask) {
                if (!index[s]) {
                    index[s] = static_cast<uint32_t>(i + 1);
                    break;
                }
                // A key in the index is the kept one of its kind and never becomes null, so this
                // comparison through the input array holds during the whole pass.
                if (keys[index[s] - 1] == key) {
                    seen = true;
                    break;
                }
            }
        }
        if (seen) keys[i] = nullptr;
    }
    // Going forwards: the entries of the pairs kept, in order.
    Body *entries = c->entries();
    t_atom_long kept = 0;
    for (t_atom_long i = 0; i < n; ++i) {
        if (!keys[i]) {
            // The value of a dropped pair has no entry to own it, so it is released here.
            if (values[i].a_type == A_OBJ) zam_release_object(values[i].a_w.w_obj);
            continue;
        }
        Body *e = &entries[kept];
        e->key = keys[i];
        e->value = values[i];
        e->flags = 0;
        kept++;
    }
    // Set before the index is rebuilt, which covers just the first `count` entries. The places of
    // dropped pairs remain free, so later appends can use them before the block has to grow.
    c->count = kept;
    // The index again, for the final positions.
    compact_reindex(c);
    // Attached last, when the entries and the index are complete.
    x->compact = c;
    return &x->ob;
}

void zam_prefetch_held(const t_object *o, int depth) {
    if (!live(o) || !o->o_messlist) return;
    static t_class *const s_atomarray_class = zam_atomarray_class();
    const auto *c = reinterpret_cast<const t_class *>(o->o_messlist[-1].m_sym);
    // Only values the object owns are read further down: a reference may
    // outlive what it refers to.
    if (c == s_dict_class) {
        Compact *cp = reinterpret_cast<const Dict *>(o)->compact;
        // Only the compact form is hinted at, since its entries lie next to each other; one with
        // tables is skipped.
        if (!cp) return;
        const Body *entries = cp->entries();
        // At most kZamAhead entries are looked at, however large the dictionary is.
        const t_atom_long n = cp->count < kZamAhead ? cp->count : kZamAhead;
        for (t_atom_long k = 0; k < n; ++k)
            zam_prefetch_tree(&entries[k].value, owns_value(&entries[k]) ? depth - 1 : 0);
    } else if (c == s_atomarray_class) {
        const auto *x = reinterpret_cast<const zam_atomarray_rec *>(o);
        const bool owns = x->flags & ATOMARRAY_FLAG_FREECHILDREN;
        const t_atom_long n = x->ac < kZamAhead ? x->ac : kZamAhead;
        for (t_atom_long k = 0; k < n; ++k) zam_prefetch_tree(&x->av[k], owns ? depth - 1 : 0);
    }
}

void zam_dictionary_foreach(t_dictionary *d, void (*fn)(t_symbol *key, const t_atom *value, void *arg), void *arg) {
    if (!d || !fn) return;
    if (Compact *c = dict(d)->compact) {
        Body *entries = c->entries();
        // The count and the block are fixed before the first call, and fn gets the stored value
        // itself. It must therefore not change this dictionary, as an append or removal could move
        // the entries under the loop. zam_dictionary_funall_values allows such changes.
        const t_atom_long n = c->count;
        for (t_atom_long i = 0; i < n; ++i) {
            fn(entries[i].key, &entries[i].value, arg);
        }
        return;
    }
    struct Ctx {
        void (*fn)(t_symbol *, const t_atom *, void *);
        void *arg;
    } ctx{fn, arg};
    // The list's walk passes on a single argument, so fn and its own arg travel together in Ctx.
    // The lambda captures nothing, which lets the unary plus turn it into a plain function
    // pointer.
    auto each = [](t_dictionary_entry *e, Ctx *cx) { cx->fn(entry(e)->key, &entry(e)->value, cx->arg); };
    linklist_funall(dict(d)->list, as_method(+each), &ctx);
}

void zam_dictionary_funall_values(t_dictionary *d, void (*fn)(t_symbol *key, t_atom *value, void *arg), void *arg) {
    if (!d || !fn) return;
    Dict *x = dict(d);
    if (Compact *c = x->compact) {
        // Walks over a copy of the keys instead of making tables, so unlike dictionary_funall it
        // does not cost the dictionary its compact form.
        const t_atom_long n = c->count;
        if (n <= 0) return;
        t_symbol *few[32];
        // Up to 32 keys fit on the stack; from 33 on a block is allocated and freed at the end.
        // Without memory for it fn is not called at all.
        auto **keys = n <= 32 ? few : static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_symbol *)));
        if (!keys) return;
        for (t_atom_long i = 0; i < n; ++i) keys[i] = c->entries()[i].key;
        for (t_atom_long i = 0; i < n; ++i) {
            // Looked up again: the function may have changed the dictionary.
            const Body *e = lookup(d, keys[i]);
            // An entry removed by an earlier call is skipped. One added on the way is not visited,
            // because its key is not among those copied, and a replaced one is seen with its new
            // value.
            if (!e) continue;
            // A copy, so fn may write to its atom without changing the entry, and the atom stays
            // good even if fn makes the block move.
            t_atom v = e->value;
            fn(keys[i], &v, arg);
        }
        if (keys != few) sysmem_freeptr(keys);
        return;
    }
    struct Ctx {
        void (*fn)(t_symbol *, t_atom *, void *);
        void *arg;
    } ctx{fn, arg};
    auto each = [](t_dictionary_entry *e, Ctx *cx) {
        // The same promise for dictionaries with tables: fn works on a copy and the stored atom
        // stays as it is.
        t_atom v = entry(e)->value;
        cx->fn(entry(e)->key, &v, cx->arg);
    };
    linklist_funall(x->list, as_method(+each), &ctx);
}
