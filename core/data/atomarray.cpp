// Atom arrays: a counted array of atoms held as one object, owning the
// objects in its atoms when flagged so.
#include "core/data/dictionary_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>

// The JSON reader and writer, bound weakly: without them the blob forms
// answer -1.
extern "C" {
__attribute__((weak)) t_zam_err jsonwriter_writeatomarray(t_object *w, t_object *a);
}

namespace {

using Rec = zam_atomarray_rec;

t_class *s_class = nullptr;

inline Rec *rec(t_atomarray *aa) { return reinterpret_cast<Rec *>(aa); }

// A block of n atoms, or null (n must be positive).
t_atom *new_block(t_atom_long n) {
    return static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
}

// The atoms of an array the JSON reader made live in the array's own block,
// right after it: that block is never freed or resized on its own.
inline bool inline_block(const Rec *x) { return x->av && x->av == reinterpret_cast<const t_atom *>(x + 1); }

// Frees the atoms' block (not the array's own).
void release_block(Rec *x) {
    if (x->av && !inline_block(x)) sysmem_freeptr(x->av);
}

// Atoms in the array's own block move to a block of their own, which can be
// resized or handed to another array; false (nothing changed) without
// memory.
bool own_block(Rec *x) {
    if (!inline_block(x)) return true;
    t_atom *block = new_block(x->ac);
    if (!block) return false;
    std::memcpy(block, x->av, static_cast<size_t>(x->ac) * sizeof(t_atom));
    x->av = block;
    return true;
}

void free_owned_objects(Rec *x) {
    sysmem_release_batch(1);
    for (t_atom_long i = 0; i < x->ac; ++i) {
        if (i + 2 < x->ac && x->av[i + 2].a_type == A_OBJ) {
            const char *p = reinterpret_cast<const char *>(x->av[i + 2].a_w.w_obj);
            zam_prefetch(p);
            zam_prefetch(p + 64);
        }
        if (x->av[i].a_type == A_OBJ && x->av[i].a_w.w_obj) zam_release_object(x->av[i].a_w.w_obj);
    }
    sysmem_release_batch(0);
}

void atomarray_freemethod(t_atomarray *aa) {
    Rec *x = rec(aa);
    if (x->av) {
        if (x->flags & ATOMARRAY_FLAG_FREECHILDREN) free_owned_objects(x);
        release_block(x);
    }
    x->av = nullptr;
    x->ac = 0;
}

// The string objects among the atoms become the symbols of their texts.
void strings_to_symbols(Rec *x, bool free_strings) {
    for (t_atom_long i = 0; i < x->ac; ++i) {
        t_atom *a = &x->av[i];
        if (!atomisstring(a)) continue;
        t_object *s = a->a_w.w_obj;
        const char *text = string_getptr(s);
        atom_setsym(a, gensym(text ? text : ""));
        if (free_strings) object_free(s);
    }
}

} // namespace

t_class *zam_atomarray_class() {
    if (!s_class) atomarray_initclass();
    return s_class;
}

t_atomarray *zam_atomarray_new_owning(t_zam_arena *a, t_atom_long n, const t_atom *av) {
    auto release = [&] {
        for (t_atom_long i = 0; i < n; ++i)
            if (av[i].a_type == A_OBJ) zam_release_object(av[i].a_w.w_obj);
    };
    const size_t bytes = n > 0 ? static_cast<size_t>(n) * sizeof(t_atom) : 0;
    // The atoms in the array's own block when the arena can carve it.
    auto *x = reinterpret_cast<Rec *>(zam_arena_object_with_room(a, zam_atomarray_class(), bytes));
    if (x) {
        if (n > 0) x->av = reinterpret_cast<t_atom *>(x + 1);
    } else {
        x = reinterpret_cast<Rec *>(zam_arena_object(a, zam_atomarray_class()));
        if (!x) {
            release();
            return nullptr;
        }
        if (n > 0 && !(x->av = static_cast<t_atom *>(sysmem_arena_alloc(a, static_cast<t_ptr_size>(bytes))))) {
            release();
            object_free(&x->ob);
            return nullptr;
        }
    }
    x->flags = ATOMARRAY_FLAG_FREECHILDREN;
    if (n > 0) {
        std::memcpy(x->av, av, bytes);
        x->ac = n;
    }
    return &x->ob;
}

t_object *zam_string_new_len(t_zam_arena *a, const char *text, size_t len) {
    // The text in the object's block when the arena can carve it.
    auto *x = reinterpret_cast<zam_string_rec *>(zam_arena_object_with_room(a, zam_string_class(), len + 1));
    char *s = x ? zam_string_inline_text(x) : nullptr;
    if (!x) {
        x = reinterpret_cast<zam_string_rec *>(zam_arena_object(a, zam_string_class()));
        if (!x) return nullptr;
        s = static_cast<char *>(sysmem_arena_alloc(a, static_cast<t_ptr_size>(len + 1)));
        if (!s) {
            object_free(&x->ob);
            return nullptr;
        }
    }
    std::memcpy(s, text, len);
    s[len] = 0;
    x->s = s;
    return &x->ob;
}

const char *zam_class_text(void *o) { return o ? object_classname(o)->s_name : "<NULL>"; }

bool zam_is_of_class(const void *x, t_symbol *classname) {
    if (!x) return false;
    auto *o = static_cast<const t_object *>(x);
    if (o->o_magic != static_cast<t_ptr_int>(ZAM_MAGIC)) return false;
    return object_classname_compare(const_cast<void *>(x), classname) != 0;
}

extern "C" {

void atomarray_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("atomarray", as_method(atomarray_new), as_method(atomarray_freemethod),
                           static_cast<t_atom_long>(sizeof(Rec)), nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, as_method(atomarray_setatoms), "setatoms", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_getatoms), "getatoms", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_copyatoms), "copyatoms", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_copyatoms), "getvalueof", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_setatoms), "setvalueof", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_getindex), "getindex", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_duplicate), "duplicate", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_getsize), "getsize", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_clone), "object_clone", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_appendatom), "append", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_appendatoms), "appendatoms", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_chuckindex), "chuckindex", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_clear), "clear", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_funall), "funall", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_serializeblob), "serializeblob", A_CANT, 0);
    class_addmethod(c, as_method(atomarray_deserializeblob), "deserializeblob", A_CANT, 0);
    if (class_register(gensym("nobox"), c) != ZAM_ERR_NONE) {
        class_free(c);
        return;
    }
    s_class = c;
}

t_atomarray *atomarray_new(t_atom_long ac, t_atom *av) {
    t_class *c = zam_atomarray_class();
    if (!c) return nullptr;
    auto *x = static_cast<Rec *>(object_alloc(c));
    if (!x) return nullptr;
    x->ac = 0;
    x->av = nullptr;
    x->flags = 0;
    if (ac > 0 && av) {
        if ((x->av = new_block(ac))) {
            std::memcpy(x->av, av, static_cast<size_t>(ac) * sizeof(t_atom));
            x->ac = ac;
        }
    }
    return &x->ob;
}

void atomarray_flags(t_atomarray *aa, t_atom_long flags) {
    if (aa) rec(aa)->flags = flags;
}

t_atom_long atomarray_getflags(t_atomarray *aa) { return aa ? rec(aa)->flags : 0; }

t_zam_err atomarray_setatoms(t_atomarray *aa, t_atom_long ac, t_atom *av) {
    if (!aa) return ZAM_ERR_GENERIC;
    Rec *x = rec(aa);
    // The new atoms may come from the old block: copy before freeing it.
    t_atom *block = nullptr;
    if (ac > 0 && av) {
        block = new_block(ac);
        if (block) std::memcpy(block, av, static_cast<size_t>(ac) * sizeof(t_atom));
    }
    release_block(x);
    x->av = block;
    x->ac = block ? ac : 0;
    return (ac > 0 && av && !block) ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
}

t_zam_err atomarray_getatoms(t_atomarray *aa, t_atom_long *ac, t_atom **av) {
    if (!aa || !ac || !av) return ZAM_ERR_GENERIC;
    *ac = rec(aa)->ac;
    *av = rec(aa)->av;
    return ZAM_ERR_NONE;
}

t_zam_err atomarray_copyatoms(t_atomarray *aa, t_atom_long *ac, t_atom **av) {
    if (!aa || !ac || !av) return ZAM_ERR_GENERIC;
    return copyatoms(rec(aa)->ac, rec(aa)->av, ac, av);
}

t_atom_long atomarray_getsize(t_atomarray *aa) { return aa ? rec(aa)->ac : 0; }

t_zam_err atomarray_getindex(t_atomarray *aa, t_atom_long index, t_atom *out) {
    if (!aa || !out) return ZAM_ERR_GENERIC;
    Rec *x = rec(aa);
    if (index < 0 || index >= x->ac) return ZAM_ERR_GENERIC;
    *out = x->av[index];
    return ZAM_ERR_NONE;
}

t_atomarray *atomarray_duplicate(t_atomarray *aa) {
    if (!aa) return nullptr;
    return atomarray_new(rec(aa)->ac, rec(aa)->av);
}

t_atomarray *atomarray_clone(t_atomarray *aa) {
    if (!aa) return nullptr;
    Rec *src = rec(aa);
    t_atomarray *copy = atomarray_new(src->ac, src->av);
    if (!copy) return nullptr;
    Rec *x = rec(copy);
    x->flags = src->flags;
    for (t_atom_long i = 0; i < x->ac; ++i) {
        t_atom *a = &x->av[i];
        if (a->a_type != A_OBJ) continue;
        t_object *o = a->a_w.w_obj;
        void *c = (o && object_clonable(o)) ? object_clone(o) : nullptr;
        if (!c) cpost("atomarray_clone: non-clonable entity; class is %s\n", zam_class_text(o));
        atom_setobj(a, c);
    }
    return copy;
}

t_zam_err atomarray_appendatom(t_atomarray *aa, t_atom *a) { return atomarray_appendatoms(aa, 1, a); }

t_zam_err atomarray_appendatoms(t_atomarray *aa, t_atom_long ac, t_atom *av) {
    if (!aa) return ZAM_ERR_GENERIC;
    if (ac <= 0 || !av) return ZAM_ERR_NONE;
    Rec *x = rec(aa);
    if (x->ac == 0 || !x->av) return atomarray_setatoms(aa, ac, av);
    // Sizes are counted in 64 bits so that a huge count cannot wrap.
    int64_t total = static_cast<int64_t>(x->ac) + ac;
    if (total > INT32_MAX) return ZAM_ERR_GENERIC;
    if (!own_block(x)) return ZAM_ERR_GENERIC;
    // Copy first: the atoms may come from this array's own block.
    t_atom *incoming = new_block(ac);
    if (!incoming) return ZAM_ERR_GENERIC;
    std::memcpy(incoming, av, static_cast<size_t>(ac) * sizeof(t_atom));
    auto *grown =
        static_cast<t_atom *>(sysmem_resizeptr(x->av, static_cast<t_ptr_size>(total) * sizeof(t_atom)));
    if (!grown) {
        sysmem_freeptr(incoming);
        return ZAM_ERR_GENERIC;
    }
    std::memcpy(grown + x->ac, incoming, static_cast<size_t>(ac) * sizeof(t_atom));
    sysmem_freeptr(incoming);
    x->av = grown;
    x->ac = static_cast<t_atom_long>(total);
    return ZAM_ERR_NONE;
}

void atomarray_chuckindex(t_atomarray *aa, t_atom_long index) {
    if (!aa) return;
    Rec *x = rec(aa);
    if (index < 0 || index >= x->ac) return;
    if (x->ac == 1) {
        release_block(x);
        x->av = nullptr;
        x->ac = 0;
        return;
    }
    std::memmove(x->av + index, x->av + index + 1, static_cast<size_t>(x->ac - index - 1) * sizeof(t_atom));
    x->ac -= 1;
    // Shrinking cannot fail in a way that loses atoms: keep the old block
    // when the smaller one cannot be had (or is the array's own).
    if (inline_block(x)) return;
    if (auto *p = static_cast<t_atom *>(sysmem_resizeptr(x->av, static_cast<t_ptr_size>(x->ac) * sizeof(t_atom))))
        x->av = p;
}

void atomarray_clear(t_atomarray *aa) {
    if (!aa) return;
    Rec *x = rec(aa);
    release_block(x);
    x->av = nullptr;
    x->ac = 0;
}

void atomarray_funall(t_atomarray *aa, method fn, void *arg) {
    if (!aa || !fn) return;
    Rec *x = rec(aa);
    for (t_atom_long i = 0; i < x->ac && x->av; ++i) fn(&x->av[i], arg);
}

t_atom_long atomarray_replaceargs(t_atomarray *aa, t_atom_long argc, t_atom *argv, char ch, char keepname) {
    if (!aa) return 0;
    Rec *x = rec(aa);
    t_atom_long changed = 0;
    for (t_atom_long i = 0; i < x->ac; ++i)
        if (atom_replacearg(&x->av[i], argc, argv, ch, keepname, 0)) changed = 1;
    return changed;
}

t_atom_long atomarray_replacepoundargs(t_atomarray *aa, t_atom_long argc, t_atom *argv) {
    return atomarray_replaceargs(aa, argc, argv, '#', 0);
}

t_zam_err atomarray_serializeblob(t_atomarray *aa, char ***handle) {
    if (!aa || !handle || !jsonwriter_writeatomarray) return ZAM_ERR_GENERIC;
    return zam_blob_write(aa, jsonwriter_writeatomarray, handle);
}

t_zam_err atomarray_deserializeblob(t_atomarray *aa, t_atom_long, const char *text) {
    if (!aa || !text) return ZAM_ERR_GENERIC;
    t_object *parsed = nullptr;
    t_zam_err err = zam_blob_parse(text, &parsed);
    if (!parsed) return err;
    if (err == ZAM_ERR_NONE && zam_is_of_class(parsed, gensym("atomarray"))) {
        Rec *x = rec(aa);
        Rec *p = rec(parsed);
        // Atoms kept in an array's own block cannot change arrays.
        if (!own_block(x) || !own_block(p)) {
            object_free(parsed);
            return ZAM_ERR_OUT_OF_MEM;
        }
        // Exchange the contents: the old atoms leave with the parsed array,
        // which frees their objects only when this array owned them.  The
        // parsed objects belong to nobody else, so this array owns them now.
        t_atom_long ac = x->ac;
        t_atom *av = x->av;
        t_atom_long oldflags = x->flags;
        x->ac = p->ac;
        x->av = p->av;
        x->flags = oldflags | (p->flags & ATOMARRAY_FLAG_FREECHILDREN);
        p->ac = ac;
        p->av = av;
        p->flags = oldflags;
        strings_to_symbols(x, true);
    }
    object_free(parsed);
    return err;
}

} // extern "C"
