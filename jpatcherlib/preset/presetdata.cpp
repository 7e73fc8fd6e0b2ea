// The preset box's saved form: its slots in the box dictionary and in
// preset files (JSON with "preset_data"), pointed at the objects of the
// patcher again after loading, and the slots of the old text format,
// collected by a "vpreset" object before the box is made and converted
// when the box first needs them.
//
// Records read from outside are checked before they are kept: a length
// atom from 4 up to what remains, symbols for the box id, the class name
// and the selector, and no object atoms; a record that is not well formed
// is dropped (and the walk ends at a length that cannot be trusted).  No
// object atom is ever written out.
#include "jpatcherlib/preset/preset_internal.h"

#include "core/files/loadhooks_internal.h"
#include "core/objects/creation_internal.h"
#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_json.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_search.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace zam_preset {

namespace {

// Symbols are compared by pointer throughout, which works because gensym returns the same pointer
// for the same name.
struct Syms {
    t_symbol *invalid = gensym("<invalid>");
    t_symbol *number = gensym("number");
    t_symbol *data = gensym("data");
    t_symbol *preset_data = gensym("preset_data");
    t_symbol *pattrstorage = gensym("pattrstorage");
    t_symbol *newobj = gensym("newobj");
    t_symbol *semi = gensym(";");
    t_symbol *X = gensym("#X");
    t_symbol *B = gensym("#B");
    t_symbol *vpreset = gensym("vpreset");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *atomarray = gensym("atomarray");
    t_symbol *read = gensym("read");
    t_symbol *write = gensym("write");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *bubblesize = gensym("bubblesize");
    t_symbol *margin = gensym("margin");
    t_symbol *spacing = gensym("spacing");
    t_symbol *empty = gensym("");
};
// The table is built on the first call rather than at program start, so gensym does not run during
// static initialisation, when the symbol table may not be ready.
const Syms &syms() {
    static const Syms s;
    return s;
}

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr size_t kNameSize = 1024;

bool is_dictionary(t_object *o) { return o && object_classname(o) == syms().dictionary; }

// ---- Walking records. ----

// Calls fn(at, len) for each record of the atoms; stops at a length below
// 1 or past the end.
template <typename F> void each_record(t_atom_long ac, t_atom *av, F fn) {
    for (t_atom_long at = 0; av && at < ac;) {
        const t_atom_long len = atom_gettype(av + at) == A_LONG ? atom_getlong(av + at) : 0;
        if (len < 1 || len > ac - at) break;
        fn(at, len);
        at += len;
    }
}

// Answers true only for a slot that is marked stored and has at least one atom. The atoms handed
// back still belong to the slot's array, so callers copy them before replacing the records.
bool stored_atoms(t_preobj *s, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    if (!s || !s->stored || !s->data) return false;
    atomarray_getatoms(s->data, ac, av);
    return *av && *ac > 0;
}

// The records of loaded atoms that are well formed, their objects named by
// symbols.
std::vector<t_atom> checked_records(t_atom_long ac, const t_atom *av) {
    std::vector<t_atom> out;
    for (t_atom_long at = 0; av && at < ac;) {
        const t_atom_long len = atom_gettype(av + at) == A_LONG ? atom_getlong(av + at) : 0;
        // A bad length ends the walk, because the start of the next record can no longer be found.
        // A bad atom inside a record with a usable length costs just that record. For example, 4
        // atoms left and a length of 6 stops here, while a length of 4 with a number as box id is
        // skipped and the walk goes on.
        if (len < 4 || len > ac - at) break;
        bool ok = atom_gettype(av + at + 1) == A_SYM && atom_gettype(av + at + 2) == A_SYM &&
                  atom_gettype(av + at + 3) == A_SYM;
        for (t_atom_long i = 4; ok && i < len; i++) {
            const short t = atom_gettype(av + at + i);
            ok = t == A_LONG || t == A_FLOAT || t == A_SYM;
        }
        if (ok) out.insert(out.end(), av + at, av + at + len);
        at += len;
    }
    return out;
}

// ---- Pointing records at objects. ----

t_object *object_of_box(t_object *b) {
    if (!b) return nullptr;
    return object_classname(b) == syms().newobj ? jbox_get_object(b) : b;
}

// Turns the box ids that jpreset_adddata left in the second atom of each record into objects.
// Lengths and order do not change, so the records can be edited in place in a copy.
void reformat(t_jpreset *x) {
    const Syms &y = syms();
    t_object *p = patcher_of(x);
    for (t_atom_long n = 1; n <= slotcount(x); n++) {
        t_preobj *s = slot(x, n);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (!stored_atoms(s, &ac, &av)) continue;
        // Work on a copy: slot_setrecords replaces the very array that av points into.
        std::vector<t_atom> v(av, av + ac);
        each_record(ac, v.data(), [&](t_atom_long at, t_atom_long len) {
            if (len < 2) return;
            t_atom *o = &v[static_cast<size_t>(at + 1)];
            // A second atom that is already an object is left as it is, so running this again over
            // resolved records does no harm.
            if (atom_gettype(o) != A_SYM) return;
            t_symbol *id = atom_getsym(o);
            t_object *b = id == y.invalid || !p ? nullptr : jpatcher_getboxfromid(p, id);
            // An id without a box becomes the null object, but the record stays, keeping its place
            // among the others. Its id is not kept, so a later save writes "<invalid>" for it.
            atom_setobj(o, object_of_box(b));
        });
        slot_setrecords(s, static_cast<t_atom_long>(v.size()), v.data());
    }
}

// Rewrites old-format slots, whose messages are runs of atoms divided by semicolons, as records
// with a leading length. A run starts with the index of its object in the patcher; atoms 1 to 3
// are not carried over, and the message itself starts at atom 4.
void convert(t_jpreset *x) {
    const Syms &y = syms();
    t_object *p = patcher_of(x);
    for (t_atom_long n = 1; n <= slotcount(x); n++) {
        t_preobj *s = slot(x, n);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (!stored_atoms(s, &ac, &av)) continue;
        std::vector<t_atom> out;
        t_atom_long start = 0;
        auto run = [&](t_atom_long from, t_atom_long k) {
            // With fewer than five atoms there is no message after the four leading ones. This
            // also discards the empty run that a closing semicolon leaves behind.
            if (k < 5) return;
            for (t_atom_long i = from + 4; i < from + k; i++) {
                const short t = atom_gettype(av + i);
                if (t != A_LONG && t != A_FLOAT && t != A_SYM) return;
            }
            t_object *b = atom_gettype(av + from) == A_LONG && p ? jpatcher_getnthobject(p, atom_getlong(av + from))
                                                                 : nullptr;
            t_object *o = object_of_box(b);
            t_atom head[3];
            // The new record has three head atoms plus the k - 4 message atoms, so k - 1 in all. A
            // run of 6 atoms, such as 3 a b c int 7, becomes 5, object, class name, int, 7.
            atom_setlong(head, k - 1);
            atom_setobj(head + 1, o);
            // When the index finds no object the record is still kept, with a null object and
            // "<invalid>" as class name, so that the class atom is always a symbol, as saving
            // requires.
            atom_setsym(head + 2, o ? object_classname(o) : y.invalid);
            out.insert(out.end(), head, head + 3);
            out.insert(out.end(), av + from + 4, av + from + k);
        };
        for (t_atom_long i = 0; i < ac; i++) {
            // The separator may arrive either as a real semicolon atom or as the symbol ";", so
            // both end a run.
            if (atom_gettype(av + i) == A_SEMI || (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == y.semi)) {
                run(start, i - start);
                start = i + 1;
            }
        }
        // The last run need not be closed by a separator.
        run(start, ac - start);
        if (!out.empty()) slot_setrecords(s, static_cast<t_atom_long>(out.size()), out.data());
    }
}

// ---- Old slots: "vpreset". ----

struct t_vpreset {
    t_object ob;
    t_linklist *slots;
};

t_class *s_vpreset_class = nullptr;

// Runs when the collector is freed, whether by take_vpreset_slots, by drop_vpreset or by other
// means.
void *vpreset_free(t_vpreset *v) {
    // The slots belong to the box that took them over; slots nobody took
    // go with the collector.
    if (v->slots) object_free(v->slots);
    v->slots = nullptr;
    // Unbind only when "#X" still names this collector; by now it may be bound to another object,
    // which must keep its binding.
    if (syms().X->s_thing == &v->ob) syms().X->s_thing = nullptr;
    return nullptr;
}

// Takes the slot number, a flag for legacyflag, then atoms of old-format data. They are kept raw
// here, since the objects they refer to by index are looked up later, in convert.
void *vpreset_append(t_vpreset *v, t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || !argv || !v->slots) return nullptr;
    const t_atom_long n = atom_getlong(argv);
    // The upper limit also bounds the loop below, so a number from a damaged file cannot make the
    // list grow without end.
    if (n < 1 || n > kMaxSlots) return nullptr;
    // Slots are filled in up to n: a first append for slot 3 creates slots 1 to 3, but only slot 3
    // is marked stored. List indexes start at 0, hence n - 1 below.
    while (linklist_getsize(v->slots) < n) {
        t_preobj *s = preobj_new();
        if (!s) return nullptr;
        linklist_append(v->slots, s);
    }
    auto *s = static_cast<t_preobj *>(linklist_getindex(v->slots, n - 1));
    if (!s || !s->data) return nullptr;
    s->stored = 1;
    s->legacyflag = static_cast<char>(atom_getlong(argv + 1));
    // Object atoms cannot come from a file: they are not kept.
    std::vector<t_atom> rest;
    for (long i = 2; i < argc; i++)
        if (atom_gettype(argv + i) != A_OBJ) rest.push_back(argv[i]);
    // Data for one slot can be spread over several append messages; the first sets the array and
    // later ones extend it. An array of at most one atom counts as not yet filled and is
    // overwritten.
    if (atomarray_getsize(s->data) <= 1) atomarray_setatoms(s->data, static_cast<t_atom_long>(rest.size()), rest.data());
    else atomarray_appendatoms(s->data, static_cast<t_atom_long>(rest.size()), rest.data());
    return nullptr;
}

// "#X" is a shared binding that can name any kind of object, so the class is checked before the
// cast.
t_vpreset *bound_vpreset() {
    t_object *o = syms().X->s_thing;
    if (!o || !s_vpreset_class || object_class(o) != s_vpreset_class) return nullptr;
    return reinterpret_cast<t_vpreset *>(o);
}

// The old format's collector lives only while its patcher is read.
void vpreset_loadstep(zam_loader::LoadStep step, void *) {
    if (step == zam_loader::LoadStep::Ended || (step == zam_loader::LoadStep::Drop && !g_loader_inlowload))
        drop_vpreset();
}

// ---- Saving. ----

// The slot's records with each object replaced by its saved id ("<invalid>"
// for one that is gone, and where no object stands).  Only records that a
// load keeps are written: at least four atoms, the class name and the
// selector symbols, and no object among the arguments.
std::vector<t_atom> saved_records(t_preobj *s, t_atom_long ac, t_atom *av) {
    std::vector<t_atom> out;
    t_atom_long at = 0, record = 0;
    // The record number advances for dropped records too, because record_object uses it to find
    // the matching entry in refs, which has one per record.
    for (; at < ac; record++) {
        const t_atom_long len = atom_gettype(av + at) == A_LONG ? atom_getlong(av + at) : 0;
        if (len < 1) break;
        // A length of 1 has no room for an object atom, and r[1] below needs one, so it ends the
        // walk just as a length running past the end does.
        if (len < 2 || len > ac - at) {
            post("overwrite detected\n");
            break;
        }
        std::vector<t_atom> r(av + at, av + at + len);
        t_object *o = atom_gettype(&r[1]) == A_OBJ ? record_object(s, record, av, at) : nullptr;
        // The second atom is always overwritten with a symbol, whatever it held, so no object
        // pointer can reach the file through it.
        atom_setsym(&r[1], saved_id(o));
        bool keep = len >= 4 && atom_gettype(&r[2]) == A_SYM && atom_gettype(&r[3]) == A_SYM;
        for (size_t i = 4; keep && i < r.size(); i++) {
            const short t = atom_gettype(&r[i]);
            keep = t == A_LONG || t == A_FLOAT || t == A_SYM;
        }
        if (keep) out.insert(out.end(), r.begin(), r.end());
        at += len;
    }
    return out;
}

// ---- Files. ----

void filetypes(t_jpreset *x, t_fourcc *types, short *count) {
    const char *n = x->filetypename ? x->filetypename->s_name : "";
    if (n[0]) {
        unsigned char c[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4 && n[i]; i++) c[i] = static_cast<unsigned char>(n[i]);
        types[0] = ZAM_FOURCC(c[0], c[1], c[2], c[3]);
        *count = 1;
    } else {
        typelist_make(types, TYPELIST_PATCHERS, count);
    }
}

struct FileArgs {
    t_atom_long slot;
    t_symbol *name;
};

// Accepts a name, a slot number, or a number followed by a name: "write 3 foo" gives slot 3 and
// name foo, "write foo" gives the default slot and name foo. Without a name the caller opens a
// dialog.
FileArgs file_args(long argc, t_atom *argv, t_atom_long deflt) {
    FileArgs f{deflt, nullptr};
    if (argc > 0 && argv) {
        if (atom_gettype(argv) == A_SYM) {
            f.name = atom_getsym(argv);
        } else if (atom_gettype(argv) == A_LONG) {
            f.slot = atom_getlong(argv);
            if (argc > 1 && atom_gettype(argv + 1) == A_SYM) f.name = atom_getsym(argv + 1);
        }
    }
    return f;
}

// Runs through defer, because it may open a dialog and reads a file.
void *deferred_read(t_jpreset *x, t_symbol *, short argc, t_atom *argv) {
    const FileArgs f = file_args(argc, argv, -1);
    t_fourcc types[TYPELIST_SIZE];
    short count = 0;
    filetypes(x, types, &count);
    char name[kNameSize];
    short path = 0;
    t_fourcc type = 0;
    if (f.name && f.name->s_name[0]) {
        // A local copy is used because the file calls take a writable buffer and may change the
        // name; the error message still shows the name as it was given.
        std::snprintf(name, sizeof name, "%s", f.name->s_name);
        if (locatefile_extended(name, &path, &type, types, count) != 0) {
            object_error(O(x), "preset: file %s not found", f.name->s_name);
            return nullptr;
        }
    } else {
        name[0] = 0;
        if (open_dialog(name, &path, &type, types, count) != 0) return nullptr;
    }
    if (type != kJSON) {
        object_error(O(x), "importing old preset files not implemented");
        return nullptr;
    }
    t_dictionary *d = nullptr;
    if (dictionary_read(name, path, &d) != 0 || !d) {
        if (d) object_free(d);
        return nullptr;
    }
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_object *arr = nullptr;
    // The slots may be stored as an atom array or as plain atoms, so the second form is tried when
    // the first is not found.
    if (dictionary_getatomarray(d, syms().preset_data, &arr) == 0 && arr) {
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &ac, &av);
    } else {
        dictionary_getatoms(d, syms().preset_data, &ac, &av);
    }
    if (ac > 0 && av) {
        std::vector<t_atom> data(av, av + ac);
        // The vector copies the atoms, not the dictionaries they point to. Those belong to d, so d
        // is freed only after the attribute has been set. The loadbang then turns the box ids just
        // read into objects.
        object_attr_setvalueof(O(x), syms().preset_data, static_cast<t_atom_long>(data.size()), data.data());
        object_method(O(x), gensym("loadbang"));
    }
    object_free(d);
    return nullptr;
}

void *deferred_write(t_jpreset *x, t_symbol *, short argc, t_atom *argv) {
    const FileArgs f = file_args(argc, argv, 0);
    char name[kNameSize];
    short path = 0;
    if (f.name && f.name->s_name[0]) {
        std::snprintf(name, sizeof name, "%s", f.name->s_name);
        path = 0;
    } else {
        std::snprintf(name, sizeof name, "%s", "untitled.zampresets");
        t_fourcc type = kJSON;
        t_fourcc types[1] = {kJSON};
        if (saveasdialog_extended(name, &path, &type, types, 1) != 0) return nullptr;
    }
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    // Narrows jpreset_jsave to one slot, with 0 meaning all: "write 3 foo" writes slot 3 alone. It
    // must go back to 0 afterwards, or the next save of the patcher would leave out the other
    // slots.
    x->writefilter = f.slot;
    jpreset_jsave(x, d);
    dictionary_write(d, name, path);
    x->writefilter = 0;
    object_free(d);
    return nullptr;
}

// Hands the message to the storage object unchanged. It uses x->storage without a check, so
// callers test bound(x) first.
void *forward(t_jpreset *x, t_symbol *s, long argc, t_atom *argv) {
    object_method_typed(x->storage, s, argc, argv, nullptr);
    return nullptr;
}

} // namespace

// ---- The saved id. ----

t_symbol *saved_id(t_object *o) {
    const Syms &y = syms();
    if (!o) return y.invalid;
    if (jbox_isjbox(o)) {
        t_symbol *id = jbox_get_id(o);
        return id && id != y.empty ? id : y.invalid;
    }
    t_object *b = nullptr;
    // For an object inside a box, the box is found through its "#B" entry. The box must also still
    // hold this very object, or the id would lead to something else on loading.
    if (object_obex_lookup(o, y.B, &b) == 0 && b && jbox_isjbox(b) && jbox_get_object(b) == o) {
        t_symbol *id = jbox_get_id(b);
        return id && id != y.empty ? id : y.invalid;
    }
    return y.invalid;
}

// ---- Loading. ----

void jpreset_loadbang(t_jpreset *x) {
    if (x->needsconvert) {
        convert(x);
        x->needsconvert = 0;
    } else if (x->needsreformat) {
        reformat(x);
        x->needsreformat = 0;
    }
}

bool jpreset_adddata(t_jpreset *x, t_atom_long argc, t_atom *argv) {
    const Syms &y = syms();
    if (argc < 1 || !argv) return false;
    // Dictionaries are collected first, from the atoms themselves or from one level of atom
    // arrays, the form jpreset_jsave writes. Slots are then added in that order, so of two
    // dictionaries with the same number the later one wins.
    std::vector<t_object *> dicts;
    for (t_atom_long i = 0; i < argc; i++) {
        if (atom_gettype(argv + i) != A_OBJ) continue;
        auto *o = static_cast<t_object *>(atom_getobj(argv + i));
        if (is_dictionary(o)) {
            dicts.push_back(o);
        } else if (o && object_classname(o) == y.atomarray) {
            t_atom_long n = 0;
            t_atom *v = nullptr;
            atomarray_getatoms(reinterpret_cast<t_atomarray *>(o), &n, &v);
            for (t_atom_long j = 0; v && j < n; j++)
                if (atom_gettype(v + j) == A_OBJ && is_dictionary(static_cast<t_object *>(atom_getobj(v + j))))
                    dicts.push_back(static_cast<t_object *>(atom_getobj(v + j)));
        }
    }
    for (t_object *d : dicts) {
        t_atom_long number = 0;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        t_atom num;
        if (dictionary_getatom(d, y.number, &num) != 0 || atom_gettype(&num) != A_LONG) continue;
        number = atom_getlong(&num);
        // Checked before grow, so a bad number neither lengthens the list nor touches an existing
        // slot.
        if (number < 1 || number > kMaxSlots) continue;
        if (dictionary_getatoms(d, y.data, &ac, &av) != 0 || ac < 1 || !av) continue;
        std::vector<t_atom> records = checked_records(ac, av);
        t_preobj *s = grow(x, number);
        if (!s) continue;
        // The records name boxes until the next loadbang points them at
        // objects.
        slot_setrecords(s, static_cast<t_atom_long>(records.size()), records.data());
        s->stored = 1;
        x->needsreformat = 1;
    }
    return true;
}

void *jpreset_jsave(t_jpreset *x, t_object *d) {
    const Syms &y = syms();
    if (!d) return nullptr;
    // 1.
    if (x->needsconvert || x->needsreformat) jpreset_loadbang(x);
    // 2. A bound box (or one whose storage object went away) keeps its name.
    if (x->storagename && x->storagename != y.empty) {
        dictionary_appendsym(d, y.pattrstorage, x->storagename);
        return nullptr;
    }
    // 3-4.
    t_atomarray *list = nullptr;
    for (t_atom_long n = 1; n <= slotcount(x); n++) {
        if (x->writefilter != 0 && x->writefilter != n) continue;
        t_preobj *s = slot(x, n);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (!stored_atoms(s, &ac, &av)) continue;
        std::vector<t_atom> records = saved_records(s, ac, av);
        // A slot without a record that a load would keep is not written.
        if (records.empty()) continue;
        t_dictionary *sd = dictionary_new();
        if (!sd) continue;
        dictionary_appendlong(sd, y.number, n);
        dictionary_appendatoms(sd, y.data, static_cast<t_atom_long>(records.size()), records.data());
        if (!list) {
            // Made when the first slot needs it, so a box with nothing to save writes no
            // "preset_data" entry at all.
            list = atomarray_new(0, nullptr);
            if (!list) {
                object_free(sd);
                return nullptr;
            }
            // With this flag the array owns the slot dictionaries, so freeing it frees them too.
            // Once appended, sd must not be freed separately.
            atomarray_flags(list, ATOMARRAY_FLAG_FREECHILDREN);
        }
        t_atom a;
        atom_setobj(&a, sd);
        atomarray_appendatom(list, &a);
    }
    // 5.
    if (list && dictionary_appendatomarray(d, y.preset_data, reinterpret_cast<t_object *>(list)) != 0)
        object_free(list);
    return nullptr;
}

void *jpreset_read(t_jpreset *x, t_symbol *s, long argc, t_atom *argv) {
    if (bound(x)) return forward(x, s, argc, argv);
    defer(O(x), as_method(deferred_read), s, static_cast<short>(argc), argv);
    return nullptr;
}

void *jpreset_write(t_jpreset *x, t_symbol *s, long argc, t_atom *argv) {
    if (bound(x)) return forward(x, s, argc, argv);
    defer(O(x), as_method(deferred_write), s, static_cast<short>(argc), argv);
    return nullptr;
}

// Fills the dictionary of a new box from its creation arguments: they become its rectangle, as
// floats, while the sizes are fixed defaults. Without arguments the rectangle already in d stays.
t_zam_err jpreset_stdargs(t_object *d, t_symbol *, long argc, t_atom *argv) {
    const Syms &y = syms();
    if (!d) return 0;
    std::vector<t_atom> r;
    for (long i = 0; argv && i < argc; i++) {
        t_atom a;
        atom_setfloat(&a, atom_getfloat(argv + i));
        r.push_back(a);
    }
    if (!r.empty()) {
        dictionary_deleteentry(d, y.patching_rect);
        dictionary_appendatoms(d, y.patching_rect, static_cast<t_atom_long>(r.size()), r.data());
    }
    dictionary_appendlong(d, y.bubblesize, 8);
    dictionary_appendlong(d, y.margin, 4);
    dictionary_appendlong(d, y.spacing, 2);
    return 0;
}

t_linklist *take_vpreset_slots() {
    t_vpreset *v = bound_vpreset();
    if (!v) return nullptr;
    t_linklist *l = v->slots;
    // Detach the list before freeing the collector, or vpreset_free would free the slots being
    // handed to the caller, who owns them from here on.
    v->slots = nullptr;
    syms().X->s_thing = nullptr;
    object_free(v);
    return l;
}

void drop_vpreset() {
    if (t_vpreset *v = bound_vpreset()) object_free(v);
}

// The early return makes repeated calls harmless and keeps the load hook from being added twice.
// The class pointer is set only after registration, and vpreset_new refuses to work without it.
void vpreset_initclass() {
    if (s_vpreset_class) return;
    t_class *c = class_new("vpreset", nullptr, as_method(vpreset_free), sizeof(t_vpreset), nullptr, 0, 0);
    if (!c) return;
    class_addmethod(c, as_method(vpreset_append), "append", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    s_vpreset_class = c;
    zam_loader::add_loadhook(vpreset_loadstep);
}

void add_data_methods(t_class *c) {
    class_addmethod(c, as_method(jpreset_read), "read", A_GIMME, 0);
    class_addmethod(c, as_method(jpreset_write), "write", A_GIMME, 0);
    class_addmethod(c, as_method(jpreset_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, as_method(jpreset_stdargs), "stdargs", A_CANT, 0);
}

} // namespace zam_preset

extern "C" void *vpreset_new(t_atom_long) {
    using namespace zam_preset;
    if (!s_vpreset_class) return nullptr;
    // A collector left from an earlier line that no box took goes first.
    drop_vpreset();
    auto *v = static_cast<t_vpreset *>(object_alloc(s_vpreset_class));
    if (!v) return nullptr;
    v->slots = linklist_new();
    // Binding to "#X" is what lets the append lines that follow in the old format reach this
    // collector, and what bound_vpreset later looks for.
    syms().X->s_thing = &v->ob;
    return v;
}
