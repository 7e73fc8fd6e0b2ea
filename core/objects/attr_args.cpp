// Attribute arguments ("@name value ..." groups at the end of creation
// arguments), applying a dictionary to an object's attributes, typed one-value
// and array access to attributes, and the ready-made clip, scale and
// procedure filters.
//
// Typed access converts through a stack buffer: one atom for the one-value
// forms, at most 256 for the array setters; only the array getters have the
// attribute allocate its atoms.
#include "zam/zam_attr.h"

#include "zam/zam_atom.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/objects/attr_internal.h"

#include <cstring>

using namespace zam_attr;

namespace {

// The array setters pass at most this many values.
constexpr t_atom_long kMaxValues = 256;

// Widens a count to pointer size, the form in which it goes into the argument list of
// object_method.
inline void *as_word(t_ptr_int v) { return reinterpret_cast<void *>(v); }
// The reverse trip: an error code comes back from object_method as a pointer-wide word and is cut
// down through an integer of the same width.
inline t_zam_err narrow(void *r) { return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(r)); }

// The type is tested before the word is read as a symbol. A null symbol or a null name counts as
// an ordinary value, while a bare "@" passes and later gives an empty group name.
inline bool is_at_symbol(const t_atom &a) {
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name && a.a_w.w_sym->s_name[0] == '@';
}

// Hands (name, count, first value) of every "@" group to consume.  An "@"
// symbol directly followed by another forms a group of no values; a last "@"
// symbol with nothing after it forms none.
template <typename F>
void each_group(t_atom_long ac, t_atom *av, F consume) {
    if (ac <= 0 || !av) return;
    // Values before the first "@" belong to no group and are passed over. With "1 2 @a 3 4 @b @c
    // 5" i stops at 2, and consume gets ("a", 2 values), ("b", 0 values) and ("c", 1 value).
    t_atom_long i = 0;
    while (i < ac && !is_at_symbol(av[i])) ++i;
    if (i >= ac) return;
    // Adding 1 to the text drops the "@", so "@size" is handed on as the symbol "size".
    t_symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
    t_atom_long start = i + 1;
    while (start < ac) {
        // The scan starts at start itself, not one past it: when av[start] is already an "@"
        // symbol, end equals start and the group gets a count of 0.
        t_atom_long end = start;
        while (end < ac && !is_at_symbol(av[end])) ++end;
        consume(name, end - start, av + start);
        // The last group ran to the end of the arguments; going on would read av[ac], one past the
        // last atom.
        if (end >= ac) break;
        name = gensym(av[end].a_w.w_sym->s_name + 1);
        start = end + 1;
    }
}

// ---- Applying a dictionary. ----

struct DictionaryApply {
    void *x;
};

// A string atom of the atom array becomes the symbol of its text; the string
// object is freed when the array owns it.
void string_to_symbol(t_object *aa, t_atom *a) {
    auto *s = static_cast<t_object *>(atom_getobj(a));
    const char *text = attrlink_string_getptr(s);
    // The text is interned before the string is freed, because it may point into the string
    // object. A string without text becomes the empty symbol.
    t_symbol *sym = gensym(text ? text : "");
    // An owned string must go here, since the atom is overwritten next and the array then has no
    // reference left through which to free it. A string the array does not own is left to its
    // owner.
    if (attrlink_atomarray_owns(aa)) object_free(s);
    atom_setsym(a, sym);
}

// Called for each dictionary entry. A key that names no attribute of the object, or one flagged
// ATTR_NOT_FROM_DICTIONARY, is skipped without a message, so the dictionary may hold unrelated
// keys.
void apply_entry(t_symbol *key, t_atom *value, void *arg) {
    auto *ctx = static_cast<DictionaryApply *>(arg);
    if (!key) return;
    t_object *attr = object_attr_get(ctx->x, key);
    if (!attr || (attr_flags(attr) & ATTR_NOT_FROM_DICTIONARY)) return;
    // Conversions of a single value are made in this local copy. The array branch differs: it
    // changes strings to symbols in the array's own atoms.
    t_atom a = *value;
    // An attribute whose own "atomarray" attribute is nonzero wants the array object whole, so the
    // entry falls through to the one-atom write at the end. Otherwise the array is unpacked and
    // its atoms become the attribute's values.
    if (atomisatomarray(&a) && !object_attr_getlong(attr, syms().atomarray)) {
        auto *aa = static_cast<t_object *>(atom_getobj(&a));
        // These stay 0 and null when the array has no atoms to give; the loop then does nothing
        // and the attribute is set with no values.
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        attrlink_atomarray_getatoms(aa, &ac, &av);
        for (t_atom_long i = 0; i < ac; ++i)
            if (atomisstring(av + i)) string_to_symbol(aa, av + i);
        zam_attr::setvalueof_found(ctx->x, ctx->x, key, attr, ac, av);
        return;
    }
    // Only the atom copy changes from string to symbol here. The string object is not freed,
    // unlike the owned strings of an array above.
    if (atomisstring(&a)) {
        const char *text = attrlink_string_getptr(static_cast<t_object *>(atom_getobj(&a)));
        atom_setsym(&a, gensym(text ? text : ""));
    } else if (a.a_type == A_SYM && !a.a_w.w_sym) {
        atom_setsym(&a, syms().empty);
    }
    // The attribute found above is x's own: written without a second search.
    zam_attr::setvalueof_found(ctx->x, ctx->x, key, attr, 1, &a);
}

// ---- Typed access helpers. ----

// The first value of the attribute, read into one atom; false when there is
// none.
bool read_one(void *x, t_symbol *name, t_atom *out) {
    if (!x || !name) return false;
    t_atom local;
    // The count goes in as the room offered, one atom at local, and comes back as the number of
    // values given.
    t_atom_long ac = 1;
    t_atom *av = &local;
    const t_zam_err r = object_attr_getvalueof(x, name, &ac, &av);
    const bool ok = r == ZAM_ERR_NONE && av && ac > 0;
    // The copy is taken before the block is freed below, as av may point into that block.
    if (ok) *out = av[0];
    // A getter that ignored the caller's atom handed out a block of its own.
    if (av && av != &local) sysmem_freeptr(av);
    return ok;
}

// Passing a null av makes the attribute allocate the block, which is freed here after the copy.
// The result is the attribute's full count, not the number written: with 10 values and a max of 4,
// four are stored and 10 is returned. Callers must therefore limit their reading of vals to the
// smaller of the two.
template <typename T, typename Conv>
t_atom_long get_array(void *x, t_symbol *name, t_atom_long max, T *vals, Conv conv) {
    if (!x || !name || !vals) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(x, name, &ac, &av) != ZAM_ERR_NONE || !av) {
        if (av) sysmem_freeptr(av);
        // After a failed read vals is untouched, and the result is whatever count the read left, 0
        // if it left none.
        return ac;
    }
    // A negative max stores nothing, the same as 0.
    const t_atom_long n = max < 0 ? 0 : (max < ac ? max : ac);
    for (t_atom_long i = 0; i < n; ++i) vals[i] = conv(av + i);
    sysmem_freeptr(av);
    return ac;
}

// Values past the limit are dropped without an error: a count of 300 sets the first 256. A
// negative count becomes 0, and the attribute is then still set, with no values. A null vals is
// refused even for a count of 0.
template <typename T, typename Conv>
t_zam_err set_array(void *x, t_symbol *name, t_atom_long count, const T *vals, Conv conv) {
    if (!x || !name || !vals) return ZAM_ERR_GENERIC;
    t_atom buf[kMaxValues];
    const t_atom_long n = count < 0 ? 0 : (count > kMaxValues ? kMaxValues : count);
    for (t_atom_long i = 0; i < n; ++i) conv(buf + i, vals[i]);
    return object_attr_setvalueof(x, name, n, buf);
}

// ---- Filters. ----

// Installs f with "filterget" or "filterset"; a filter the attribute refuses
// is freed, since nothing else holds it.
void install(t_object *attr, t_object *f, bool get) {
    const t_zam_err r = narrow(object_method(attr, get ? syms().filterget : syms().filterset, f));
    if (r != ZAM_ERR_NONE) object_free(f);
}

// Shared by all the clip functions. get chooses the side the filter goes on, and scale is stored
// only when usescale is true. The bounds are stored in any case, and usemin and usemax tell
// whether each one counts.
t_zam_err add_clip(t_object *attr, bool get, bool usescale, double scale, double min, double max,
                   t_atom_long usemin, t_atom_long usemax) {
    if (!attr) return ZAM_ERR_GENERIC;
    auto *f = static_cast<t_attr_filter_clip *>(object_new(syms().nobox, syms().attr_filter_clip));
    if (!f) return ZAM_ERR_GENERIC;
    // The filter is told the value type of the attribute it will serve, so this comes before
    // install hands it over.
    f->type = static_cast<t_symbol *>(object_method(attr, syms().gettype));
    if (usescale) {
        f->scale = scale;
        f->usescale = 1;
    }
    // The bounds keep double precision, so that long values above 2^24 clip
    // exactly.
    f->min = min;
    f->max = max;
    f->usemin = usemin != 0;
    f->usemax = usemax != 0;
    install(attr, &f->ob, get);
    return ZAM_ERR_NONE;
}

// The same steps as add_clip, but the procedure goes to the new filter as a creation argument
// instead of being stored in a field.
t_zam_err add_proc(t_object *attr, method proc, bool get) {
    if (!attr) return ZAM_ERR_GENERIC;
    auto *f = static_cast<t_object *>(
        object_new(syms().nobox, syms().attr_filter_proc, reinterpret_cast<void *>(proc)));
    if (!f) return ZAM_ERR_GENERIC;
    install(attr, f, get);
    return ZAM_ERR_NONE;
}

} // namespace

extern "C" {

// ---- Creation arguments. ----

t_atom_long attr_args_offset(short ac, t_atom *av) {
    // Gives the number of ordinary arguments before the first "@" symbol, or ac when there is
    // none: "5 7 @size 3" gives 2.
    if (ac <= 0 || !av) return 0;
    short i = 0;
    while (i < ac && !is_at_symbol(av[i])) ++i;
    return i;
}

// Applies the groups in argument order, so a name given twice is set twice and the later values
// come last.
void attr_args_process(void *x, short ac, t_atom *av) {
    if (!x) return;
    each_group(ac, av, [x](t_symbol *name, t_atom_long count, t_atom *values) {
        if (object_attr_usercanset(x, name)) {
            // The value is set by sending the object a message with the attribute's name, its
            // arguments being the count and the values. A group without values is sent too, with a
            // count of 0.
            object_method(x, name, as_word(count), values);
        } else {
            // A refused name is reported and the groups after it are still handled.
            t_symbol *cls = object_classname(x);
            error("%s: \"%s\" is not a valid attribute argument", cls && cls->s_name ? cls->s_name : "",
                  name->s_name);
        }
    });
}

// A lone value is stored as a plain atom and several as a list. A group without values adds no
// entry, whereas attr_args_process does act on one.
void attr_args_dictionary(t_object *d, short ac, t_atom *av) {
    if (!d) return;
    each_group(ac, av, [d](t_symbol *name, t_atom_long count, t_atom *values) {
        if (count > 1) attrlink_dictionary_appendatoms(d, name, count, values);
        else if (count == 1) attrlink_dictionary_appendatom(d, name, values);
    });
}

// ZAM_ERR_GENERIC here means that dictionaries are not available. Entries that were skipped do not
// show in the result, because apply_entry reports nothing back.
t_zam_err attr_dictionary_process(void *x, t_object *d) {
    if (!x || !d) return ZAM_ERR_INVALID_PTR;
    DictionaryApply ctx{x};
    if (!attrlink_dictionary_funall_values(d, apply_entry, &ctx)) return ZAM_ERR_GENERIC;
    return ZAM_ERR_NONE;
}

// ---- One value. ----

t_atom_long object_attr_getlong(void *x, t_symbol *name) {
    t_atom a;
    // A missing attribute or value reads as 0, which the caller cannot tell from a stored 0.
    return read_one(x, name, &a) ? atom_getlong(&a) : 0;
}

t_atom_float object_attr_getfloat(void *x, t_symbol *name) {
    t_atom a;
    return read_one(x, name, &a) ? atom_getfloat(&a) : 0.0f;
}

t_symbol *object_attr_getsym(void *x, t_symbol *name) {
    t_atom a;
    return read_one(x, name, &a) ? atom_getsym(&a) : nullptr;
}

char object_attr_getchar(void *x, t_symbol *name) {
    t_atom a;
    if (!read_one(x, name, &a)) return 0;
    // Keeps the low byte and reads it as signed, whether or not plain char is signed on the
    // platform: 200 becomes -56 and 300 becomes 44.
    return static_cast<char>(static_cast<signed char>(static_cast<t_atom_ulong>(atom_getlong(&a)) & 0xFF));
}

void *object_attr_getobj(void *x, t_symbol *name) {
    t_atom a;
    return read_one(x, name, &a) ? atom_getobj(&a) : nullptr;
}

t_zam_err object_attr_setlong(void *x, t_symbol *name, t_atom_long value) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    t_atom a;
    atom_setlong(&a, value);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_zam_err object_attr_setfloat(void *x, t_symbol *name, t_atom_float value) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    t_atom a;
    atom_setfloat(&a, value);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_zam_err object_attr_setsym(void *x, t_symbol *name, t_symbol *value) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    t_atom a;
    atom_setsym(&a, value);
    return object_attr_setvalueof(x, name, 1, &a);
}

t_zam_err object_attr_setchar(void *x, t_symbol *name, char value) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    t_atom a;
    // Going through signed char makes the stored number the same on platforms with signed and
    // unsigned char: byte 0xC8 is stored as -56.
    atom_setlong(&a, static_cast<signed char>(value));
    return object_attr_setvalueof(x, name, 1, &a);
}

t_zam_err object_attr_setobj(void *x, t_symbol *name, void *value) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    t_atom a;
    atom_setobj(&a, value);
    return object_attr_setvalueof(x, name, 1, &a);
}

// ---- Arrays. ----

t_atom_long object_attr_getlong_array(void *x, t_symbol *name, t_atom_long max, t_atom_long *vals) {
    return get_array(x, name, max, vals, [](const t_atom *a) { return atom_getlong(a); });
}

// Unlike object_attr_getchar, bytes come out unsigned here: a stored -56 is delivered as 200.
t_atom_long object_attr_getchar_array(void *x, t_symbol *name, t_atom_long max, unsigned char *vals) {
    return get_array(x, name, max, vals, [](const t_atom *a) {
        return static_cast<unsigned char>(static_cast<t_atom_ulong>(atom_getlong(a)) & 0xFF);
    });
}

t_atom_long object_attr_getfloat_array(void *x, t_symbol *name, t_atom_long max, float *vals) {
    return get_array(x, name, max, vals, [](const t_atom *a) { return atom_getfloat(a); });
}

t_atom_long object_attr_getdouble_array(void *x, t_symbol *name, t_atom_long max, double *vals) {
    // The value passes through the atom's float accessor, so the result is no more exact than that
    // accessor's return type.
    return get_array(x, name, max, vals, [](const t_atom *a) { return static_cast<double>(atom_getfloat(a)); });
}

t_atom_long object_attr_getsym_array(void *x, t_symbol *name, t_atom_long max, t_symbol **vals) {
    return get_array(x, name, max, vals, [](const t_atom *a) { return atom_getsym(a); });
}

t_zam_err object_attr_setlong_array(void *x, t_symbol *name, t_atom_long count, const t_atom_long *vals) {
    return set_array(x, name, count, vals, [](t_atom *a, t_atom_long v) { atom_setlong(a, v); });
}

t_zam_err object_attr_setchar_array(void *x, t_symbol *name, t_atom_long count, const unsigned char *vals) {
    // The bytes are widened unsigned, so 200 is set as 200, matching object_attr_getchar_array.
    return set_array(x, name, count, vals, [](t_atom *a, unsigned char v) { atom_setlong(a, v); });
}

t_zam_err object_attr_setfloat_array(void *x, t_symbol *name, t_atom_long count, const float *vals) {
    return set_array(x, name, count, vals, [](t_atom *a, float v) { atom_setfloat(a, v); });
}

t_zam_err object_attr_setdouble_array(void *x, t_symbol *name, t_atom_long count, const double *vals) {
    return set_array(x, name, count, vals, [](t_atom *a, double v) { atom_setfloat(a, v); });
}

t_zam_err object_attr_setsym_array(void *x, t_symbol *name, t_atom_long count, t_symbol *const *vals) {
    return set_array(x, name, count, vals, [](t_atom *a, t_symbol *v) { atom_setsym(a, v); });
}

// ---- Ready-made filters. ----

t_zam_err attr_addfilterset_clip(t_object *attr, double min, double max, t_atom_long usemin, t_atom_long usemax) {
    return add_clip(attr, false, false, 1.0, min, max, usemin, usemax);
}

t_zam_err attr_addfilterget_clip(t_object *attr, double min, double max, t_atom_long usemin, t_atom_long usemax) {
    return add_clip(attr, true, false, 1.0, min, max, usemin, usemax);
}

t_zam_err attr_addfilter_clip(t_object *attr, double min, double max, t_atom_long usemin, t_atom_long usemax) {
    // The plain form clips on the set side alone; values being read pass through no filter from
    // here.
    return attr_addfilterset_clip(attr, min, max, usemin, usemax);
}

t_zam_err attr_addfilterset_clip_scale(t_object *attr, double scale, double min, double max, t_atom_long usemin,
                                       t_atom_long usemax) {
    return add_clip(attr, false, true, scale, min, max, usemin, usemax);
}

t_zam_err attr_addfilterget_clip_scale(t_object *attr, double scale, double min, double max, t_atom_long usemin,
                                       t_atom_long usemax) {
    return add_clip(attr, true, true, scale, min, max, usemin, usemax);
}

// Installs a pair: the set filter scales and clips, and the get filter has the inverse factor, so
// a scale of 4 is paired with 0.25. If the set filter fails, the get filter is not added.
t_zam_err attr_addfilter_clip_scale(t_object *attr, double scale, double min, double max, t_atom_long usemin,
                                    t_atom_long usemax) {
    const t_zam_err r = attr_addfilterset_clip_scale(attr, scale, min, max, usemin, usemax);
    if (r != ZAM_ERR_NONE) return r;
    // Both use flags are 0, so the two 0.0 bounds do not count and reading is scaled without being
    // clipped.
    return attr_addfilterget_clip_scale(attr, 1.0 / scale, 0.0, 0.0, 0, 0);
}

t_zam_err attr_addfilterset_proc(t_object *attr, method proc) { return add_proc(attr, proc, false); }

t_zam_err attr_addfilterget_proc(t_object *attr, method proc) { return add_proc(attr, proc, true); }

} // extern "C"
