// Attribute classes: "attr_offset", "attr_offset_array" and "attribute",
// their messages and default accessors, the clip and procedure filters, and
// attribute access on objects (finding, reading and writing by name).
//
// Reading or writing a value allocates nothing when the caller supplies the
// atoms (the self-stored setter reuses its storage while the size of the
// value stays the same) and takes no lock: the class attribute tables are
// read-only once their class is registered.
#include "zam/zam_attr.h"

#include "zam/zam_atom.h"
#include "zam/zam_class.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_obex.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_post.h"
#include "zam/zam_registry.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include "core/objects/attr_internal.h"
#include "core/objects/boxhooks_internal.h"
#include "core/objects/obex_internal.h"
#include "core/data/containers_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zam_attr {

// The symbols are made on the first call and kept for the life of the program; C++ runs the
// initializer of a function-local static once, even when several threads arrive together.
// Selectors and type names can then be compared as pointers, since gensym gives the same symbol
// for the same text.
const Syms &syms() {
    static const Syms s = [] {
        Syms y;
        y.empty = gensym("");
        y.nobox = gensym("nobox");
        y.get = gensym("get");
        y.set = gensym("set");
        y.getmethod = gensym("getmethod");
        y.getname = gensym("getname");
        y.gettype = gensym("gettype");
        y.getflags = gensym("getflags");
        y.getsize = gensym("getsize");
        y.canget = gensym("canget");
        y.canset = gensym("canset");
        y.usercanget = gensym("usercanget");
        y.usercanset = gensym("usercanset");
        y.filter = gensym("filter");
        y.filterget = gensym("filterget");
        y.filterset = gensym("filterset");
        y.attributes = gensym("attributes");
        y.attr_get = gensym("attr_get");
        y.attr_gettarget = gensym("attr_gettarget");
        y.attr_getnames = gensym("attr_getnames");
        y.attr_modified = gensym("attr_modified");
        y.typedfun = gensym("typedfun");
        y.atomarray = gensym("atomarray");
        y.attr_filter_clip = gensym("attr_filter_clip");
        y.attr_filter_proc = gensym("attr_filter_proc");
        y.type = gensym("type");
        y.scale = gensym("scale");
        y.min = gensym("min");
        y.rez = gensym("rez");
        y.usescale = gensym("usescale");
        y.usemin = gensym("usemin");
        y.usemax = gensym("usemax");
        y.t_char = gensym("char");
        y.t_long = gensym("long");
        y.t_float32 = gensym("float32");
        y.t_float64 = gensym("float64");
        y.t_symbol_ = gensym("symbol");
        y.t_object_ = gensym("object");
        y.t_pointer = gensym("pointer");
        y.t_atom_ = gensym("atom");
        return y;
    }();
    return s;
}

// Maps a type symbol to its code by pointer comparison. Null and unknown names both give kOther,
// whose size is 0, so callers can use the size as the test for an unknown type.
TypeCode type_code(const t_symbol *type) {
    const Syms &y = syms();
    if (!type) return kOther;
    if (type == y.t_long) return kLong;
    if (type == y.t_float64) return kFloat64;
    if (type == y.t_symbol_) return kSymbol;
    if (type == y.t_atom_) return kAtom;
    if (type == y.t_char) return kChar;
    if (type == y.t_float32) return kFloat32;
    if (type == y.t_object_) return kObject;
    if (type == y.t_pointer) return kPointer;
    return kOther;
}

// Sizes here must match what load_elem and store_elem copy, because the array code multiplies them
// by an index to step through an object's memory.
size_t type_size(TypeCode t) {
    switch (t) {
    case kChar: return 1;
    // A "long" element is as wide as t_atom_long, so a field described with this type must be
    // declared as t_atom_long and not as a C int or long of another width.
    case kLong: return sizeof(t_atom_long);
    case kFloat32: return sizeof(float);
    case kFloat64: return sizeof(double);
    case kSymbol: return sizeof(t_symbol *);
    case kObject:
    case kPointer: return sizeof(void *);
    case kAtom: return sizeof(t_atom);
    default: return 0;
    }
}

// Turns one stored element into an atom. The memcpy into a local lets the field lie at any offset,
// aligned or not, and avoids reading the object's bytes through a pointer of the wrong type.
void load_elem(TypeCode t, const void *p, t_atom *a) {
    // Missing storage reads as the integer 0. An "attribute" whose data is null depends on this,
    // since hand_out still asks for size elements.
    if (!p) t = kOther;
    switch (t) {
    // Chars are read unsigned: a stored byte 0xC8 comes back as 200, not as -56.
    case kChar: atom_setlong(a, *static_cast<const unsigned char *>(p)); break;
    case kLong: {
        t_atom_long v;
        std::memcpy(&v, p, sizeof v);
        atom_setlong(a, v);
        break;
    }
    case kFloat32: {
        float v;
        std::memcpy(&v, p, sizeof v);
        atom_setfloat(a, v);
        break;
    }
    case kFloat64: {
        double v;
        std::memcpy(&v, p, sizeof v);
        atom_setfloat(a, v);
        break;
    }
    case kSymbol: {
        t_symbol *v;
        std::memcpy(&v, p, sizeof v);
        atom_setsym(a, v);
        break;
    }
    case kObject:
    case kPointer: {
        void *v;
        std::memcpy(&v, p, sizeof v);
        atom_setobj(a, v);
        break;
    }
    // The whole atom is copied, type tag included, so an array of type "atom" can mix integers,
    // floats and symbols.
    case kAtom: std::memcpy(a, p, sizeof *a); break;
    default: atom_setlong(a, 0); break;
    }
}

// The reverse of load_elem: the atom is converted to the element's type and written to p. An
// unknown type writes nothing, so the field keeps its old value.
void store_elem(TypeCode t, void *p, const t_atom *a) {
    if (!p) return;
    switch (t) {
    // The low eight bits are kept and the value is not clipped: 300 is stored as 44 and -1 as 255.
    // A clip filter on the setter can limit the range first.
    case kChar: *static_cast<unsigned char *>(p) = static_cast<unsigned char>(atom_getlong(a) & 0xFF); break;
    case kLong: {
        const t_atom_long v = atom_getlong(a);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case kFloat32: {
        const float v = atom_getfloat(a);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case kFloat64: {
        const double v = atom_getfloat(a);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case kSymbol: {
        t_symbol *v = atom_getsym(a);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case kObject:
    case kPointer: {
        void *v = atom_getobj(a);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case kAtom: std::memcpy(p, a, sizeof *a); break;
    default: break;
    }
}

} // namespace zam_attr

using namespace zam_attr;

namespace {

// These stay null until attr_init has made each class. is_class refuses a null class, so the
// default accessors answer ZAM_ERR_INVALID_PTR before then. Apart from attr_init nothing here
// writes them.
t_class *s_attribute_class = nullptr;
t_class *s_offset_class = nullptr;
t_class *s_array_class = nullptr;
t_class *s_clip_class = nullptr;
t_class *s_proc_class = nullptr;

// The set-filter path copies at most this many atoms.
constexpr t_atom_long kFilterAtoms = 256;

// Integers go through object_method and method pointers as pointer-sized words, because
// object_method reads each variable argument as a void pointer. Passing a plain int there would
// not match what it fetches.
inline void *as_word(t_ptr_int v) { return reinterpret_cast<void *>(v); }
// Accessors return their error code in a void pointer; this cuts the word back down to t_zam_err.
inline t_zam_err narrow(void *r) { return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(r)); }
inline t_atom_long word_long(t_ptr_int v) { return static_cast<t_atom_long>(v); }

// Tests that x is an object by its message list and magic word. x must still point at readable
// memory the size of a t_object. class_of relies on this having passed, because it follows
// o_messlist without a test.
inline bool live(const t_object *x) {
    return x && x->o_messlist && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC;
}
// The entry just before an object's first message list entry holds the class pointer in its m_sym
// field, hence the index -1 and the cast.
inline t_class *class_of(const t_object *x) { return reinterpret_cast<t_class *>(x->o_messlist[-1].m_sym); }
// The match is exact: an object of another class fails even if it answers the same messages. The
// default accessors need that, as they cast the attribute to a specific record afterwards.
inline bool is_class(const void *x, const t_class *c) {
    const auto *o = static_cast<const t_object *>(x);
    return c && live(o) && class_of(o) == c;
}

inline t_attr *A(void *x) { return static_cast<t_attr *>(x); }

inline t_atom_long clampl(t_atom_long v, t_atom_long lo, t_atom_long hi) { return v < lo ? lo : v > hi ? hi : v; }

// Size of one element of the attribute's type, with the unknown-type
// message.
size_t elem_size(const t_symbol *type) { return static_cast<size_t>(attribute_sizeof(const_cast<t_symbol *>(type))); }

// ---- Filter wrappers: what "getmethod" answers while a filter is set. ----

void *getfilter_wrapper(void *x, t_attr *a, t_atom_long *argc, t_atom **argv) {
    // This wrapper is handed out by m_getmethod, so a caller that fetches the getter gets filtered
    // values without knowing of the filter. It calls a->get directly; going back through
    // m_getmethod would return this wrapper again and recurse without end.
    if (!a || !a->filterget) return as_word(ZAM_ERR_INVALID_PTR);
    if (!a->get) return as_word(ZAM_ERR_GENERIC);
    void *r = a->get(x, a, argc, argv);
    // The filter works in place on the atoms the getter delivered, after the getter and before the
    // caller sees them. The second "filter" symbol is the first argument of the filter method,
    // which clip_filter and proc_filter ignore. The filter's own result is dropped, and the
    // getter's is returned.
    if (argc && argv && *argv && *argc > 0)
        object_method(a->filterget, syms().filter, syms().filter, as_word(*argc), *argv, x, a);
    return r;
}

void *setfilter_wrapper(void *x, t_attr *a, t_atom_long argc, t_atom *argv) {
    // The setter's counterpart to getfilter_wrapper, with the order reversed: the filter runs
    // first and the setter receives the filtered atoms.
    if (!a || !a->filterset) return as_word(ZAM_ERR_INVALID_PTR);
    if (!a->set) return as_word(ZAM_ERR_GENERIC);
    // Filters write into the atoms they are given, so they work on a copy on the stack and the
    // caller's array stays as it was.
    t_atom buf[kFilterAtoms];
    // A null argv counts as no atoms, and a longer list is cut: with 300 atoms the filter and the
    // setter both see the first 256.
    t_atom_long n = argv ? clampl(argc, 0, kFilterAtoms) : 0;
    if (n) std::memcpy(buf, argv, static_cast<size_t>(n) * sizeof(t_atom));
    object_method(a->filterset, syms().filter, syms().filter, as_word(n), buf, x, a);
    return a->set(x, a, as_word(n), buf);
}

// ---- Messages shared by the three attribute classes. ----

void *m_getname(t_attr *x) { return x && x->name ? x->name : syms().empty; }
void *m_gettype(t_attr *x) { return x && x->type ? x->type : syms().empty; }

// The one place that decides between the raw accessor and its filter wrapper. attr_function uses
// it too, so attr_get, attr_set and access by name pass through an installed filter. A symbol
// other than "get" or "set" gives null.
void *m_getmethod(t_attr *x, t_symbol *which) {
    if (!x) return nullptr;
    if (which == syms().get) return reinterpret_cast<void *>(x->filterget ? as_method(getfilter_wrapper) : x->get);
    if (which == syms().set) return reinterpret_cast<void *>(x->filterset ? as_method(setfilter_wrapper) : x->set);
    return nullptr;
}

// Tests the method type bits in a fixed order and takes the first that is set; with none set the
// accessor is taken to use the A_GIMME form.
t_atom_long methodtype(t_atom_ulong bits) {
    if (bits & ATTR_GET_METHODTYPE_68) return 68;
    if (bits & ATTR_GET_METHODTYPE_66) return 66;
    if (bits & ATTR_GET_METHODTYPE_67) return 67;
    if (bits & ATTR_GET_METHODTYPE_65) return 65;
    return A_GIMME;
}

void *m_getmethodtype(t_attr *x, t_symbol *which) {
    if (!x) return as_word(A_GIMME);
    const auto flags = static_cast<t_atom_ulong>(x->flags);
    if (which == syms().get) return as_word(methodtype(flags));
    // The setter's method type bits lie eight places above the getter's, so shifting them down
    // lets methodtype test both with the same ATTR_GET constants.
    if (which == syms().set) return as_word(methodtype(flags >> 8));
    return as_word(A_GIMME);
}

// The opaque flags are negative permissions, so the answer is 1 when the bit is clear. A null
// attribute answers 0.
void *m_canget(t_attr *x) { return as_word(x && !(x->flags & ATTR_GET_OPAQUE)); }
void *m_canset(t_attr *x) { return as_word(x && !(x->flags & ATTR_SET_OPAQUE)); }
void *m_usercanget(t_attr *x) { return as_word(x && !(x->flags & ATTR_GET_OPAQUE_USER)); }
void *m_usercanset(t_attr *x) { return as_word(x && !(x->flags & ATTR_SET_OPAQUE_USER)); }

void *m_filterget(t_attr *x, t_object *f) { return as_word(attr_filterget(&x->ob, f)); }
void *m_filterset(t_attr *x, t_object *f) { return as_word(attr_filterset(&x->ob, f)); }

// The "get" message runs the same path as a direct call to attr_get, filter included. Taking the
// address of x->ob is guarded because x may be null, and attr_get then reports the error.
void *m_get(t_attr *x, void *obj, t_atom_long *argc, t_atom **argv) {
    return as_word(attr_get(x ? &x->ob : nullptr, obj, argc, argv));
}
void *m_set(t_attr *x, void *obj, t_ptr_int argc, t_atom *argv) {
    return as_word(attr_set(x ? &x->ob : nullptr, obj, word_long(argc), argv));
}

void *m_gettext(t_attr *x, void *obj, t_atom_long *size, char **text, t_ptr_int maxatoms, t_ptr_int maxchars,
                t_ptr_int flags) {
    return as_word(attr_gettext(x ? &x->ob : nullptr, obj, size, text, word_long(maxatoms), word_long(maxchars),
                             word_long(flags)));
}

void *m_getformat(t_attr *x, void *obj, t_atom_long *argc, t_atom **argv) {
    return as_word(attr_getformat(x ? &x->ob : nullptr, obj, argc, argv));
}

void *m_setname(t_attr *x, t_symbol *s) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->name = s ? s : syms().empty;
    return nullptr;
}

void *m_settype(t_attr *x, t_symbol *s) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    // A null or empty type name falls back to "atom", the same rule attribute_new applies.
    x->type = (s && s->s_name && s->s_name[0]) ? s : syms().t_atom_;
    return nullptr;
}

void *m_setmethod(t_attr *x, t_symbol *which, method fn) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    // A null function is ignored and leaves the present accessor in place, so this message cannot
    // strip an attribute of its getter or setter.
    if (!fn) return nullptr;
    if (which == syms().get) x->get = fn;
    else if (which == syms().set) x->set = fn;
    return nullptr;
}

void *m_setflags(t_attr *x, t_ptr_int flags) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->flags = word_long(flags);
    return nullptr;
}

void *m_getflags(t_attr *x) { return as_word(x ? x->flags : 0); }

// The attribute in front of the registration's (namespace, name).
void *m_register(t_attr *x, t_symbol *name_space, t_symbol *name) { return object_register(name_space, name, x); }

void *m_class_attribute(t_attr *) { return as_word(1); }

// Cloning: the generic copy, then copies of what the attribute owns.
t_attr *clone_common(t_attr *x) {
    if (!x) return nullptr;
    // The generic copy leaves y with the same filter pointers as x. They are replaced by clones
    // here, because each attribute frees its own filters and a shared one would be freed twice.
    auto *y = static_cast<t_attr *>(object_clone_generic(x));
    if (!y) return nullptr;
    y->filterget = x->filterget ? static_cast<t_object *>(object_clone(x->filterget)) : nullptr;
    y->filterset = x->filterset ? static_cast<t_object *>(object_clone(x->filterset)) : nullptr;
    // attr_paints keeps its remembered answer in this field. The copy starts without one, so the
    // first question about it searches again.
    y->reserved = nullptr;
    return y;
}

// Frees both filters and clears the slots, so that a second call finds nothing left to free.
void free_filters(t_attr *x) {
    if (x->filterget) object_free(x->filterget);
    if (x->filterset) object_free(x->filterset);
    x->filterget = x->filterset = nullptr;
}

void *attr_free_common(t_attr *x) {
    if (x) free_filters(x);
    return nullptr;
}

// ---- "attr_offset". ----

void *off_getsize(t_attr *) { return as_word(1); }

void *off_offset(t_attr_offset *x, t_ptr_int offset) {
    // A null attribute gives an error word, while success gives null, which narrow turns into 0.
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->offset = word_long(offset);
    return nullptr;
}

void *off_getoffset(t_attr_offset *x) { return as_word(x ? x->offset : ZAM_ERR_INVALID_PTR); }

void *off_clone(t_attr_offset *x) { return clone_common(&x->attr); }

// ---- "attr_offset_array". ----

void *arr_offset(t_attr_offset_array *x, t_ptr_int v) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->offset = word_long(v);
    return nullptr;
}
void *arr_getoffset(t_attr_offset_array *x) { return as_word(x ? x->offset : ZAM_ERR_INVALID_PTR); }
void *arr_offsetcount(t_attr_offset_array *x, t_ptr_int v) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->offsetcount = word_long(v);
    return nullptr;
}
void *arr_getoffsetcount(t_attr_offset_array *x) { return as_word(x ? x->offsetcount : ZAM_ERR_INVALID_PTR); }
void *arr_size(t_attr_offset_array *x, t_ptr_int v) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    // Negative sizes become 0, as in the constructor. array_count and the array setter clamp to 0
    // ... size and need an upper bound that is not below the lower one.
    x->size = word_long(v) < 0 ? 0 : word_long(v);
    return nullptr;
}
void *arr_getsize(t_attr_offset_array *x) { return as_word(x ? x->size : ZAM_ERR_INVALID_PTR); }
void *arr_clone(t_attr_offset_array *x) { return clone_common(&x->attr); }

// ---- "attribute". ----

void *self_getsize(t_attribute *x) { return as_word(x ? x->size : ZAM_ERR_INVALID_PTR); }
void *self_size(t_attribute *x, t_ptr_int n) { return as_word(attribute_setsize(x ? &x->attr.ob : nullptr, word_long(n))); }

void *self_clone(t_attribute *x) {
    auto *y = reinterpret_cast<t_attribute *>(clone_common(x ? &x->attr : nullptr));
    if (!y) return nullptr;
    // The generic copy still points at the storage of x. The pointer is cleared before anything
    // can fail, so the two attributes never own the same block.
    y->data = nullptr;
    const size_t bytes = x->data && x->size > 0 ? static_cast<size_t>(x->size) * type_size(type_code(x->attr.type)) : 0;
    if (bytes) {
        y->data = sysmem_newptr(bytes);
        // If the copy cannot be allocated, the clone remains usable as an empty attribute: size 0
        // goes with null data.
        if (y->data) std::memcpy(y->data, x->data, bytes);
        else y->size = 0;
    }
    return y;
}

// Releases the value storage as well as the filters; the two offset classes keep their values
// inside the target object and so need just attr_free_common.
void *self_free(t_attribute *x) {
    if (!x) return nullptr;
    free_filters(&x->attr);
    if (x->data) sysmem_freeptr(x->data);
    x->data = nullptr;
    x->size = 0;
    return nullptr;
}

// ---- Filters. ----

// The atom's value in double precision (a long exactly).
double atom_value(const t_atom *a) {
    // Integer and float atoms are read straight from the atom's word, which keeps the full
    // precision of the stored type; other atoms go through atom_getfloat.
    if (a->a_type == A_LONG) return static_cast<double>(a->a_w.w_long);
    if (a->a_type == A_FLOAT) return static_cast<double>(a->a_w.w_float);
    return static_cast<double>(atom_getfloat(a));
}

// Truncated toward zero and held to the 32-bit range (NaN gives 0).
t_atom_long to_long(double v) {
    // NaN is tested first because it fails both range comparisons below and would reach the cast,
    // where converting it to an integer is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(v);
}

// Scales and limits each atom in place. Because getfilter_wrapper and setfilter_wrapper both call
// it with the same arguments, one filter class serves reading and writing.
void *clip_filter(t_attr_filter_clip *x, t_symbol *, t_ptr_int argc, t_atom *argv, void *, t_object *) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    const TypeCode t = type_code(x->type);
    const bool integral = t == kChar || t == kLong;
    // For types without a numeric meaning, such as "symbol", the atoms pass through unchanged.
    if ((!integral && t != kFloat32 && t != kFloat64) || !argv) return nullptr;
    for (t_ptr_int i = 0; i < argc; ++i) {
        double v = atom_value(argv + i);
        // Scaling comes before the limits, so min and max apply to the scaled value. With type
        // "long", scale 2 and an upper limit of 10, an input of 7 becomes 14 and then 10. The
        // upper limit is applied last and wins if min is larger than max.
        if (x->usescale) v *= x->scale;
        if (x->usemin && v < x->min) v = x->min;
        if (x->usemax && v > x->max) v = x->max;
        // Integer types are written back as integer atoms, truncated toward zero: 2.9 gives 2 and
        // -2.9 gives -2.
        if (integral) atom_setlong(argv + i, to_long(v));
        else atom_setfloat(argv + i, v);
    }
    return nullptr;
}

void *clip_clone(t_attr_filter_clip *x) { return x ? object_clone_generic(x) : nullptr; }

void *proc_filter(t_attr_filter_proc *x, t_symbol *, t_ptr_int argc, t_atom *argv, void *obj, t_object *attr) {
    // The procedure receives the object and the attribute ahead of the atoms, a different order
    // from the "filter" message itself. It may change argv in place; the wrappers ignore what it
    // returns.
    if (x && x->proc && obj && attr) return x->proc(obj, attr, argc, argv);
    return as_word(ZAM_ERR_INVALID_PTR);
}

void *proc_setproc(t_attr_filter_proc *x, method proc) {
    if (!x) return as_word(ZAM_ERR_INVALID_PTR);
    x->proc = proc;
    return nullptr;
}

void *proc_clone(t_attr_filter_proc *x) { return x ? object_clone_generic(x) : nullptr; }

// ---- Making the records. ----

t_attr *attr_alloc(t_class *c, const char *name, t_symbol *type, t_atom_long flags, method mget, method mset) {
    // Fills the part common to the three attribute records. Each constructor then casts the result
    // to its own type and sets the remaining fields, which works because t_attr is the first
    // member of those records.
    auto *a = static_cast<t_attr *>(object_alloc(c));
    if (!a) return nullptr;
    // A missing name becomes the empty symbol, which matches what m_getname answers.
    a->name = name ? gensym(name) : syms().empty;
    a->type = type;
    a->flags = flags;
    a->get = mget;
    a->set = mset;
    a->filterget = nullptr;
    a->filterset = nullptr;
    a->reserved = nullptr;
    return a;
}

// The class hooks "attr_get", "attr_gettarget" and "attr_getnames", looked up
// once per class: the cache holds 0 before the look-up, -1 when the class
// has no such method.
method class_hook(t_class *c, method *cache, t_symbol *sel) {
    const method none = reinterpret_cast<method>(static_cast<t_ptr_int>(-1));
    method m = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!m) {
        t_messlist *e = class_fastmess(c, sel);
        m = e && e->m_fun ? e->m_fun : none;
        __atomic_store_n(cache, m, __ATOMIC_RELEASE);
    }
    return m == none ? nullptr : m;
}

// Attributes added to a single object live in a hash table stored in that object under
// "attributes". Null means the object has no such table.
t_hashtab *instance_table(t_object *x) {
    t_object *t = nullptr;
    if (object_obex_lookup(x, syms().attributes, &t) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_hashtab *>(t);
}

// Accepts a null table, so callers can pass an object's or a class's table without first checking
// that one exists.
t_object *table_lookup(void *table, t_symbol *name) {
    if (!table) return nullptr;
    t_object *a = nullptr;
    if (hashtab_lookup(static_cast<t_hashtab *>(table), name, &a) != ZAM_ERR_NONE) return nullptr;
    return a;
}

// Adds the messages that work the same for the three attribute classes. "getsize" and
// "object_clone" depend on the record, so attr_init adds those for each class.
void add_common_methods(t_class *c) {
    class_addmethod(c, as_method(m_getname), "getname", A_CANT, 0);
    class_addmethod(c, as_method(m_gettype), "gettype", A_CANT, 0);
    class_addmethod(c, as_method(m_getmethod), "getmethod", A_CANT, 0);
    class_addmethod(c, as_method(m_getmethodtype), "getmethodtype", A_CANT, 0);
    class_addmethod(c, as_method(m_canget), "canget", A_CANT, 0);
    class_addmethod(c, as_method(m_canset), "canset", A_CANT, 0);
    class_addmethod(c, as_method(m_usercanget), "usercanget", A_CANT, 0);
    class_addmethod(c, as_method(m_usercanset), "usercanset", A_CANT, 0);
    class_addmethod(c, as_method(m_filterget), "filterget", A_CANT, 0);
    class_addmethod(c, as_method(m_filterset), "filterset", A_CANT, 0);
    class_addmethod(c, as_method(m_get), "get", A_CANT, 0);
    class_addmethod(c, as_method(m_set), "set", A_CANT, 0);
    class_addmethod(c, as_method(m_gettext), "gettext", A_CANT, 0);
    class_addmethod(c, as_method(m_setname), "setname", A_CANT, 0);
    class_addmethod(c, as_method(m_settype), "settype", A_CANT, 0);
    class_addmethod(c, as_method(m_setmethod), "setmethod", A_CANT, 0);
    class_addmethod(c, as_method(m_setflags), "setflags", A_CANT, 0);
    class_addmethod(c, as_method(m_getflags), "getflags", A_CANT, 0);
    class_addmethod(c, as_method(m_getformat), "getformat", A_CANT, 0);
    class_addmethod(c, as_method(m_register), "register", A_CANT, 0);
    class_addmethod(c, as_method(m_class_attribute), "class_attribute", A_CANT, 0);
}

} // namespace

namespace zam_attr {

// True for objects whose record starts with t_attr, which is what makes the A() casts in this code
// valid. Attribute-like objects of other classes fail here and are asked by message instead.
bool is_attr(const t_object *attr) {
    if (!live(attr)) return false;
    const t_class *c = class_of(attr);
    return c && (c == s_offset_class || c == s_array_class || c == s_attribute_class);
}

// Finds the function to call for reading or writing. The three built-in classes are answered
// directly without a message; others are sent "getmethod". The result may be a filter wrapper and
// not the stored accessor.
method attr_function(t_object *attr, bool get) {
    if (is_attr(attr)) return reinterpret_cast<method>(m_getmethod(A(attr), get ? syms().get : syms().set));
    if (!attr) return nullptr;
    return reinterpret_cast<method>(object_method(attr, syms().getmethod, get ? syms().get : syms().set));
}

t_atom_long attr_flags(t_object *attr) {
    if (is_attr(attr)) return A(attr)->flags;
    return attr ? word_long(reinterpret_cast<t_ptr_int>(object_method(attr, syms().getflags))) : 0;
}

} // namespace zam_attr

extern "C" {

// ---- Constructors. ----

t_object *attr_offset_new(const char *name, t_symbol *type, t_atom_long flags, method mget, method mset,
                          t_atom_long offset) {
    // Null accessors select the defaults, which read and write the object's memory at offset. A
    // custom accessor can still be paired with a default one, for instance a custom setter that
    // checks its input.
    auto *a = reinterpret_cast<t_attr_offset *>(attr_alloc(s_offset_class, name, type, flags,
                                                           mget ? mget : as_method(attr_offset_get),
                                                           mset ? mset : as_method(attr_offset_set)));
    if (!a) return nullptr;
    a->offset = offset;
    return &a->attr.ob;
}

t_object *attr_offset_array_new(const char *name, t_symbol *type, t_atom_long size, t_atom_long flags, method mget,
                                method mset, t_atom_long offsetcount, t_atom_long offset) {
    auto *a = reinterpret_cast<t_attr_offset_array *>(attr_alloc(s_array_class, name, type, flags,
                                                                 mget ? mget : as_method(attr_offset_array_get),
                                                                 mset ? mset : as_method(attr_offset_array_set)));
    if (!a) return nullptr;
    a->offset = offset;
    // size is the capacity in elements, while offsetcount locates the field with the present
    // count; 0 there means the array has no such field and is taken as full.
    a->size = size < 0 ? 0 : size;
    a->offsetcount = offsetcount;
    return &a->attr.ob;
}

t_object *attribute_new(const char *name, t_symbol *type, t_atom_long flags, method mget, method mset) {
    // This must come before the size look-up below: a null type would give size 0 and post an
    // unknown-type message.
    if (!type || !type->s_name || !type->s_name[0]) type = syms().t_atom_;
    auto *a = reinterpret_cast<t_attribute *>(attr_alloc(s_attribute_class, name, type, flags,
                                                         mget ? mget : as_method(attribute_method_get),
                                                         mset ? mset : as_method(attribute_method_set)));
    if (!a) return nullptr;
    // A new attribute holds one cleared element, so it reads as 0 until it is set. An unknown type
    // has no storage but keeps size 1, and load_elem supplies a 0 for it.
    a->size = 1;
    a->data = nullptr;
    const size_t bytes = elem_size(type);
    if (bytes) {
        a->data = sysmem_newptrclear(bytes);
        if (!a->data) a->size = 0;
    }
    return &a->attr.ob;
}

t_object *attr_filter_clip_new(void) {
    auto *f = static_cast<t_attr_filter_clip *>(object_alloc(s_clip_class));
    if (!f) return nullptr;
    // As made, the filter holds float64 values between 0 and 1: both limits are on and scaling is
    // off, so 1.5 becomes 1.0 and -0.2 becomes 0.0.
    f->type = syms().t_float64;
    f->scale = 1.0;
    f->min = 0.0;
    f->max = 1.0;
    f->usescale = 0;
    f->usemin = 1;
    f->usemax = 1;
    return &f->ob;
}

t_object *attr_filter_proc_new(method proc) {
    auto *f = static_cast<t_attr_filter_proc *>(object_alloc(s_proc_class));
    if (!f) return nullptr;
    f->proc = proc;
    return &f->ob;
}

t_atom_long attribute_sizeof(t_symbol *type) {
    const size_t n = type_size(type_code(type));
    // The unknown-type message is posted here and not in type_size, so code that must stay quiet
    // calls type_size directly, as attribute_method_get and self_clone do.
    if (!n) error("attribute: unknown type '%s'", type && type->s_name ? type->s_name : "NULL");
    return static_cast<t_atom_long>(n);
}

// ---- Finding attributes. ----

t_object *object_attr_get(void *x, t_symbol *name) {
    auto *o = static_cast<t_object *>(x);
    if (!live(o) || !name) return nullptr;
    t_class *c = class_of(o);
    if (!c) return nullptr;
    // The order is the rule of precedence: an attribute added to this object hides one of the same
    // name in its class, and the class's "attr_get" hook is asked last, when neither table has the
    // name.
    if (t_object *a = table_lookup(instance_table(o), name)) return a;
    if (t_object *a = table_lookup(c->c_attributes, name)) return a;
    if (method hook = class_hook(c, &c->c_attr_get, syms().attr_get)) return static_cast<t_object *>(hook(x, name));
    return nullptr;
}

// Looks in the class table alone: there is no instance here to carry attributes of its own, and
// the "attr_get" hook is not asked.
t_object *class_attr_get(t_class *c, t_symbol *name) {
    if (!c || !name) return nullptr;
    return table_lookup(c->c_attributes, name);
}

// The object whose memory or state the accessor should work on. It is x itself unless the class
// has an "attr_gettarget" hook that names another. Something that is not a live object is handed
// back unchanged.
void *object_attr_gettarget(void *x, t_symbol *name) {
    auto *o = static_cast<t_object *>(x);
    if (!live(o)) return x;
    t_class *c = class_of(o);
    if (!c) return x;
    if (method hook = class_hook(c, &c->c_attr_gettarget, syms().attr_gettarget)) return hook(x, name);
    return x;
}

t_zam_err object_attr_getnames(void *x, t_atom_long *count, t_symbol ***names) {
    if (!count || !names) return ZAM_ERR_INVALID_PTR;
    auto *o = static_cast<t_object *>(x);
    t_class *c = live(o) ? class_of(o) : nullptr;
    // Something that is not a live object has an empty list of names, and this counts as success.
    if (!c) {
        *count = 0;
        *names = nullptr;
        return ZAM_ERR_NONE;
    }
    if (c->c_flags & CLASS_FLAG_NOATTRIBUTES) return ZAM_ERR_NONE;
    // A class with its own "attr_getnames" answers alone; the table entries gathered below are
    // then not added.
    if (method hook = class_hook(c, &c->c_attr_getnames, syms().attr_getnames))
        return narrow(hook(x, count, names));

    t_atom_long cn = 0, in = 0;
    t_symbol **ck = nullptr, **ik = nullptr;
    auto *ctable = static_cast<t_hashtab *>(c->c_attributes);
    if (ctable) hashtab_getkeys(ctable, &cn, &ck);
    if (!ck) cn = 0;
    t_hashtab *itable = instance_table(o);
    // The instance table is read just when it holds something, so the common case needs no second
    // key array.
    if (itable && hashtab_getsize(itable) > 0) hashtab_getkeys(itable, &in, &ik);
    if (!ik) in = 0;
    // Without instance attributes, the key array of the class is passed on as it is and becomes
    // the caller's to free. An empty array is freed here, because the caller is given null and a
    // count of 0.
    if (in == 0) {
        *count = cn;
        *names = cn ? ck : nullptr;
        if (!cn && ck) sysmem_freeptr(ck);
        if (ik) sysmem_freeptr(ik);
        return ZAM_ERR_NONE;
    }
    // cn + in is the upper bound. Instance names that also stand in the class table are skipped
    // below, so with 5 class names and 2 instance names, one of them shared, 6 of the 7 slots are
    // used and *count is 6.
    auto *all = static_cast<t_symbol **>(sysmem_newptr(sizeof(t_symbol *) * static_cast<size_t>(cn + in)));
    t_atom_long n = 0;
    if (all) {
        for (t_atom_long i = 0; i < cn; ++i) all[n++] = ck[i];
        for (t_atom_long i = 0; i < in; ++i)
            if (!table_lookup(ctable, ik[i])) all[n++] = ik[i];
    }
    // Both key arrays are released before the allocation is checked, so they are freed on the
    // failure path as well.
    if (ck) sysmem_freeptr(ck);
    sysmem_freeptr(ik);
    if (!all) {
        *count = 0;
        *names = nullptr;
        return ZAM_ERR_OUT_OF_MEM;
    }
    *count = n;
    *names = all;
    return ZAM_ERR_NONE;
}

t_atom_long object_attr_usercanget(void *x, t_symbol *name) {
    t_object *a = object_attr_get(x, name);
    if (!a) return 0;
    if (is_attr(a)) return !(A(a)->flags & ATTR_GET_OPAQUE_USER);
    return word_long(reinterpret_cast<t_ptr_int>(object_method(a, syms().usercanget)));
}

// A name that is not found gives a null attribute, for which attr_usercanset answers 0.
t_atom_long object_attr_usercanset(void *x, t_symbol *name) { return attr_usercanset(object_attr_get(x, name)); }

// Attributes of the built-in classes are judged by their flags. Others get the "canset" message,
// so a foreign class decides for itself.
t_atom_long attr_canset(t_object *a) {
    if (!a) return 0;
    if (is_attr(a)) return !(A(a)->flags & ATTR_SET_OPAQUE);
    return word_long(reinterpret_cast<t_ptr_int>(object_method(a, syms().canset)));
}

t_atom_long attr_usercanset(t_object *a) {
    if (!a) return 0;
    if (is_attr(a)) return !(A(a)->flags & ATTR_SET_OPAQUE_USER);
    return word_long(reinterpret_cast<t_ptr_int>(object_method(a, syms().usercanset)));
}

t_atom_long attr_symcompare(void *attr, t_symbol *name) {
    if (!attr || !name) return 0;
    // The name is asked for by message, so this works for foreign attribute classes too; symbols
    // are compared as pointers, which makes the match exact and case-sensitive.
    return object_method(attr, syms().getname) == name;
}

// ---- Values by name. ----

namespace {

// The attribute of x named name, also through an object box to the object
// inside it; *holder receives the object that has the attribute.
t_object *find_attr(void *x, t_symbol *name, void **holder) {
    *holder = x;
    // The outer object is tried first, so an attribute of the box hides one of the same name on
    // the object inside. *holder must follow the match, since offsets only make sense in the
    // memory of the object that declared them.
    if (t_object *a = object_attr_get(x, name)) return a;
    t_object *inner = zam_obex::box_inner(x);
    if (!inner) return nullptr;
    *holder = inner;
    return object_attr_get(inner, name);
}

// An attribute-like object of another class that does not answer the
// question is taken as allowing it.
bool foreign_allows(t_object *a, t_symbol *question) {
    // object_getmethod can answer method_false for a message the object does not have, so that
    // result is treated like null and not called as a real answer of "no".
    method m = object_getmethod(a, question);
    if (!m || m == as_method(method_false)) return true;
    return m(a) != nullptr;
}

// Used before a value is fetched by name. attr_get does not make this check, so calling it
// directly also reads an opaque attribute.
bool readable(t_object *a) {
    if (is_attr(a)) return !(A(a)->flags & ATTR_GET_OPAQUE);
    return foreign_allows(a, syms().canget);
}

bool writable(t_object *a) {
    if (is_attr(a)) return !(A(a)->flags & ATTR_SET_OPAQUE);
    return foreign_allows(a, syms().canset);
}

} // namespace

t_zam_err object_attr_getvalueof(void *x, t_symbol *name, t_atom_long *argc, t_atom **argv) {
    // Each failed step gives the same general error, so a caller cannot tell a missing attribute
    // from an opaque one.
    if (!x || !name || !argc || !argv) return ZAM_ERR_GENERIC;
    void *holder = nullptr;
    t_object *a = find_attr(x, name, &holder);
    if (!a || !readable(a)) return ZAM_ERR_GENERIC;
    // The target is asked of the holder and not of x. For an attribute found inside a box, x is
    // the box, and an offset accessor applied to it would read the wrong memory.
    void *target = object_attr_gettarget(holder, name);
    method fn = attr_function(a, true);
    if (!fn) return ZAM_ERR_GENERIC;
    return narrow(fn(target, a, argc, argv));
}

t_zam_err object_attr_setvalueof(void *x, t_symbol *name, t_atom_long argc, t_atom *argv) {
    if (!x || !name) return ZAM_ERR_GENERIC;
    void *holder = nullptr;
    t_object *a = find_attr(x, name, &holder);
    // The rest of the work is in setvalueof_found, which takes an attribute already looked up. x
    // is passed beside the holder because the change is announced on x.
    return zam_attr::setvalueof_found(x, holder, name, a, argc, argv);
}

// ---- Get and set paths, filters. ----

t_zam_err attr_get(t_object *attr, void *x, t_atom_long *argc, t_atom **argv) {
    // Reads the value through attr_function, so an installed filter applies. x is used as it
    // stands: neither a box nor an "attr_gettarget" hook is followed here, unlike in
    // object_attr_getvalueof.
    if (!attr) return ZAM_ERR_INVALID_PTR;
    method fn = attr_function(attr, true);
    if (!fn) return ZAM_ERR_GENERIC;
    return narrow(fn(x, attr, argc, argv));
}

t_zam_err attr_set(t_object *attr, void *x, t_atom_long argc, t_atom *argv) {
    if (!attr) return ZAM_ERR_INVALID_PTR;
    method fn = attr_function(attr, false);
    if (!fn) return ZAM_ERR_GENERIC;
    // The count is widened to a pointer-sized word because the accessor is called through the
    // general method type, whose arguments are words.
    return narrow(fn(x, attr, as_word(argc), argv));
}

namespace {

// Sets, replaces or, with a null filter, removes the filter of one direction. For foreign
// attribute classes the request is passed on as a message.
t_zam_err install_filter(t_object *attr, t_object *filter, bool get) {
    if (!attr) return ZAM_ERR_INVALID_PTR;
    if (!is_attr(attr))
        return narrow(object_method(attr, get ? syms().filterget : syms().filterset, filter));
    if (filter) {
        // An object that does not answer "filter" is refused before anything changes: the
        // attribute keeps its old filter and the caller still owns the one it offered.
        method m = object_getmethod(filter, syms().filter);
        if (!m || m == as_method(method_false)) return ZAM_ERR_GENERIC;
    }
    t_object *&slot = get ? A(attr)->filterget : A(attr)->filterset;
    // The attribute owns its filters: the one it replaces goes.
    if (slot && slot != filter) object_free(slot);
    // Setting the same filter again skips the release above, so the slot does not end up pointing
    // at a freed object.
    slot = filter;
    return ZAM_ERR_NONE;
}

} // namespace

t_zam_err attr_filterget(t_object *attr, t_object *filter) { return install_filter(attr, filter, true); }
t_zam_err attr_filterset(t_object *attr, t_object *filter) { return install_filter(attr, filter, false); }

// ---- Default accessors. ----

t_zam_err attr_offset_get(void *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    // The exact class test has to come first, as the cast below reads the offset field that other
    // attribute records may not have.
    if (!is_class(attr, s_offset_class) || !x || !argc || !argv) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attr_offset *>(attr);
    // With no room offered, one atom is allocated and the caller must free it with sysmem_freeptr.
    // Set *argc to 0 and *argv to null to ask for this; an *argv passed with a count of 0 is
    // overwritten.
    if (*argc == 0 || !*argv) {
        *argc = 0;
        *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*argv) return ZAM_ERR_OUT_OF_MEM;
    }
    *argc = 1;
    // The field address is the object's start plus the byte offset given at construction, so the
    // offset has to come from the same struct as x, usually by offsetof.
    load_elem(type_code(a->attr.type), static_cast<char *>(x) + a->offset, *argv);
    return ZAM_ERR_NONE;
}

t_zam_err attr_offset_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    // An empty list is an error for a single field and leaves it unchanged, whereas the array
    // setter accepts one.
    if (!is_class(attr, s_offset_class) || !x || argc <= 0 || !argv) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attr_offset *>(attr);
    // The first atom is used and further ones are ignored.
    store_elem(type_code(a->attr.type), static_cast<char *>(x) + a->offset, argv);
    return ZAM_ERR_NONE;
}

namespace {

// Converts n elements of type t from p (element size es) into av.
void load_elems(TypeCode t, const char *p, size_t es, t_atom_long n, t_atom *av) {
    // Elements are es bytes apart. The null test comes before the pointer arithmetic, so missing
    // storage yields n zeros.
    for (t_atom_long i = 0; i < n; ++i) load_elem(t, p ? p + static_cast<size_t>(i) * es : nullptr, av + i);
}

// The getter convention for a value of `count` elements at p: fill the
// caller's atoms, or allocate them.
t_zam_err hand_out(TypeCode t, const char *p, size_t es, t_atom_long count, t_atom_long *argc, t_atom **argv) {
    // With atoms supplied, *argc is their capacity on entry and the number filled on return. Five
    // elements read into room for two give the first two, and the return code does not show that
    // values were left out.
    if (*argc > 0 && *argv) {
        const t_atom_long n = *argc < count ? *argc : count;
        load_elems(t, p, es, n, *argv);
        *argc = n;
        return ZAM_ERR_NONE;
    }
    *argc = count;
    // An empty value needs no allocation; callers therefore have to accept a null *argv together
    // with ZAM_ERR_NONE.
    if (count <= 0) {
        *argc = 0;
        *argv = nullptr;
        return ZAM_ERR_NONE;
    }
    *argv = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(count)));
    // The count is reset so that a caller who looks at it without checking the error does not walk
    // a null array.
    if (!*argv) {
        *argc = 0;
        return ZAM_ERR_OUT_OF_MEM;
    }
    load_elems(t, p, es, count, *argv);
    return ZAM_ERR_NONE;
}

// The number of elements an offset array holds now: its count field (held
// to 0 ... maximum, so that a stray count never reads past the array), or
// the maximum.
t_atom_long array_count(const t_attr_offset_array *a, const void *x) {
    // Offset 0 can stand for "no count field" because an object starts with its header, so no real
    // count field lies there.
    if (!a->offsetcount) return a->size;
    t_atom_long n;
    // The field is read as a t_atom_long and must be declared with that width. With a size of 4, a
    // stored 9 reads as 4 and a stored -1 as 0.
    std::memcpy(&n, static_cast<const char *>(x) + a->offsetcount, sizeof n);
    return clampl(n, 0, a->size);
}

} // namespace

t_zam_err attr_offset_array_get(void *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    if (!is_class(attr, s_array_class) || !x || !argc || !argv) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attr_offset_array *>(attr);
    const TypeCode t = type_code(a->attr.type);
    const size_t es = elem_size(a->attr.type);
    return hand_out(t, static_cast<const char *>(x) + a->offset, es, array_count(a, x), argc, argv);
}

t_zam_err attr_offset_array_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!is_class(attr, s_array_class) || !x) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attr_offset_array *>(attr);
    const TypeCode t = type_code(a->attr.type);
    const size_t es = elem_size(a->attr.type);
    char *base = static_cast<char *>(x) + a->offset;
    // Values beyond the capacity are dropped without an error: six atoms for a size of 4 store the
    // first four. A null argv stands for an empty list.
    const t_atom_long n = argv ? clampl(argc, 0, a->size) : 0;
    for (t_atom_long i = 0; i < n; ++i) store_elem(t, base + static_cast<size_t>(i) * es, argv + i);
    // The new length is recorded in the count field if there is one, and the elements past it are
    // left alone because array_count hides them from readers. Without a count field the rest is
    // cleared instead: two longs set in an array of four zero elements 2 and 3.
    if (a->offsetcount) {
        std::memcpy(static_cast<char *>(x) + a->offsetcount, &n, sizeof n);
    } else if (t != kAtom && es && n < a->size) {
        std::memset(base + static_cast<size_t>(n) * es, 0, static_cast<size_t>(a->size - n) * es);
    }
    return ZAM_ERR_NONE;
}

// The value lives in the attribute itself, so the object argument is ignored and every object that
// shares the attribute reads the same value.
t_zam_err attribute_method_get(void *, t_object *attr, t_atom_long *argc, t_atom **argv) {
    if (!is_class(attr, s_attribute_class) || !argc || !argv) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attribute *>(attr);
    const TypeCode t = type_code(a->attr.type);
    return hand_out(t, static_cast<const char *>(a->data), type_size(t), a->size, argc, argv);
}

t_zam_err attribute_method_set(void *, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!is_class(attr, s_attribute_class)) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attribute *>(attr);
    // Setting an empty list discards the value; later reads then give a count of 0 until a new
    // value or size is set.
    if (argc <= 0 || !argv) {
        if (a->data) sysmem_freeptr(a->data);
        a->data = nullptr;
        a->size = 0;
        return ZAM_ERR_NONE;
    }
    const TypeCode t = type_code(a->attr.type);
    const size_t es = elem_size(a->attr.type);
    const size_t bytes = static_cast<size_t>(argc) * es;
    // Storage is compared by bytes and not by element count.
    const size_t had = a->data ? static_cast<size_t>(a->size) * es : 0;
    // The same amount of storage is reused, so a value of unchanged size is
    // set without touching the allocator.
    if (bytes != had || !a->data) {
        if (a->data) sysmem_freeptr(a->data);
        a->data = nullptr;
        if (bytes) {
            a->data = sysmem_newptr(bytes);
            // The old block is already gone at this point, so size is set to 0 to agree with the
            // null data pointer; the previous value is lost.
            if (!a->data) {
                a->size = 0;
                return ZAM_ERR_OUT_OF_MEM;
            }
        }
    }
    a->size = argc;
    if (a->data)
        for (t_atom_long i = 0; i < argc; ++i) store_elem(t, static_cast<char *>(a->data) + i * es, argv + i);
    return ZAM_ERR_NONE;
}

t_zam_err attribute_setsize(t_object *attr, t_atom_long size) {
    if (!is_class(attr, s_attribute_class)) return ZAM_ERR_INVALID_PTR;
    auto *a = reinterpret_cast<t_attribute *>(attr);
    if (size < 0) size = 0;
    // An unchanged size keeps the present value. Any other size, larger or smaller, drops it and
    // starts with cleared elements; nothing is carried over.
    if (size == a->size) return ZAM_ERR_NONE;
    if (a->data) sysmem_freeptr(a->data);
    a->data = nullptr;
    const size_t bytes = static_cast<size_t>(size) * elem_size(a->attr.type);
    if (bytes) {
        a->data = sysmem_newptrclear(bytes);
        if (!a->data) {
            a->size = 0;
            return ZAM_ERR_OUT_OF_MEM;
        }
    }
    a->size = size;
    return ZAM_ERR_NONE;
}

// A setter that forwards the new value to a typed method. The method object is kept in an
// attribute named "typedfun" on the attribute itself, and x receives the call with the atoms as
// arguments.
t_zam_err attr_typedfun_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (!attr) return ZAM_ERR_INVALID_PTR;
    auto *mob = static_cast<t_object *>(object_attr_getobj(attr, syms().typedfun));
    // The class is checked before the cast to t_method_object. Without a method object the setter
    // posts a message and still returns ZAM_ERR_NONE, so the caller sees no failure.
    if (!live(mob) || class_of(mob) != method_object_getclass()) {
        error("attr_typedfun_set: no method object");
        return ZAM_ERR_NONE;
    }
    t_messlist *entry = &reinterpret_cast<t_method_object *>(mob)->messlist;
    // The method's result is not wanted, hence the null last argument; the setter reports success
    // whatever the method does.
    object_method_typedfun(x, entry, entry->m_sym, argc, argv, nullptr);
    return ZAM_ERR_NONE;
}

// ---- Text and format. ----

namespace {

// The byte length of the first maxchars UTF-8 characters of text (all of it
// when shorter).
size_t utf8_prefix(const char *text, t_atom_long maxchars, bool *cut) {
    size_t i = 0;
    t_atom_long chars = 0;
    *cut = false;
    while (text[i]) {
        // The limit is tested at the start of a character, with text still to come. A string of
        // exactly maxchars characters therefore ends the loop normally and is not marked as cut.
        if (chars == maxchars) {
            *cut = true;
            return i;
        }
        // One lead byte is passed, then its continuation bytes, whose top two bits are 10. The cut
        // so falls between characters: one character of "éa" is 2 bytes.
        ++i;
        while ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return i;
}

} // namespace

t_zam_err attr_gettext(t_object *attr, void *x, t_atom_long *size, char **text, t_atom_long maxatoms,
                       t_atom_long maxchars, t_atom_long textflags) {
    if (!attr || !x || !size || !text) return ZAM_ERR_GENERIC;
    const TypeCode t = type_code(static_cast<t_symbol *>(object_method(attr, syms().gettype)));
    // Both start empty so that the getter allocates the atoms; they are freed at the end of this
    // function on the single way out.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_method(attr, syms().get, x, &ac, &av);
    if (!av) ac = 0;
    const bool printable =
        t == kLong || t == kChar || t == kSymbol || t == kFloat32 || t == kFloat64 || t == kAtom;
    // Nothing is written to *text or *size when the value is empty or of a type without text, such
    // as "object", yet the result is still ZAM_ERR_NONE. Callers should set both beforehand.
    if (printable && ac > 0) {
        t_atom_long n = ac;
        bool ellipsis = false;
        // The limit on atoms applies to numeric types; symbols and mixed atoms are shortened by
        // maxchars alone. A limit of 0 or less means none. Eight floats with maxatoms 3 print as
        // three values followed by " ...".
        if (t != kSymbol && t != kAtom && maxatoms != 0 && ac > maxatoms && maxatoms > 0) {
            n = maxatoms;
            ellipsis = true;
        }
        t_atom_long tsize = 0;
        char *tmp = nullptr;
        if (atom_gettext(n, av, &tsize, &tmp, textflags) == ZAM_ERR_NONE && tmp) {
            size_t len = std::strlen(tmp);
            if (maxchars > 0) {
                bool cut = false;
                len = utf8_prefix(tmp, maxchars, &cut);
                if (cut) {
                    tmp[len] = 0;
                    ellipsis = true;
                }
            }
            static const char kMore[] = " ...";
            if (!*text || *size <= 0) {
                // The new buffer has room for the text, the terminator and, if something was left
                // out, the marker: 5 bytes of text need 5 + 1 + 4 = 10. *size receives this full
                // allocation, not the text length.
                const size_t want = len + 1 + (ellipsis ? sizeof kMore - 1 : 0);
                *text = static_cast<char *>(sysmem_newptr(want));
                *size = *text ? static_cast<t_atom_long>(want) : 0;
            }
            if (*text && *size > 0) {
                const size_t cap = static_cast<size_t>(*size);
                // One byte is held back for the terminator, so a caller's buffer gets as much as
                // fits. This cut is by bytes and can split a UTF-8 character.
                const size_t n1 = len < cap - 1 ? len : cap - 1;
                std::memcpy(*text, tmp, n1);
                (*text)[n1] = 0;
                if (ellipsis) {
                    // The marker takes what space is left and may itself be shortened. With 8
                    // bytes and 5 of text, 2 remain and " ." is added, with the terminator at
                    // index 7.
                    const size_t room = cap - 1 - n1;
                    const size_t n2 = room < sizeof kMore - 1 ? room : sizeof kMore - 1;
                    std::memcpy(*text + n1, kMore, n2);
                    (*text)[n1 + n2] = 0;
                }
            }
        }
        if (tmp) sysmem_freeptr(tmp);
    }
    if (av) sysmem_freeptr(av);
    return ZAM_ERR_NONE;
}

t_zam_err attr_getformat(t_object *attr, void *x, t_atom_long *argc, t_atom **argv) {
    if (!attr || !argc || !argv) return ZAM_ERR_INVALID_PTR;
    t_atom_long n = word_long(reinterpret_cast<t_ptr_int>(object_method(attr, syms().getsize)));
    // Up to 4 the declared size is good enough. For larger ones the value is read to learn how
    // many elements it holds now, since an array with a count field may be far from full.
    if (n > 4 && x && readable(attr)) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (attr_get(attr, x, &ac, &av) == ZAM_ERR_NONE) n = av ? ac : 0;
        if (av) sysmem_freeptr(av);
    }
    // The format has 1 to 9 placeholders: an array of capacity 32 that holds 6 elements gives 6,
    // one that holds 20 gives 9, and an empty one gives 1.
    n = clampl(n, 1, 9);
    char alloc = 0;
    const t_zam_err r = atom_alloc_array(n, argc, argv, &alloc);
    if (r != ZAM_ERR_NONE) return r;
    // Fills in placeholders numbered from 1, so atom 0 stands for the first argument.
    for (t_atom_long i = 0; i < *argc; ++i) {
        (*argv)[i].a_type = A_DOLLAR;
        (*argv)[i].a_w.w_long = i + 1;
    }
    return ZAM_ERR_NONE;
}

// ---- Start-up. ----

void attr_init(void) {
    // The "attribute" class serves as the mark that start-up has run, so a second call does
    // nothing.
    if (s_attribute_class) return;
    const Syms &y = syms();

    // Each class gets its methods before it is registered, and its static pointer is set last. If
    // class_new fails the pointer stays null and objects of that class are not recognized.
    t_class *c = class_new("attribute", as_method(attribute_new), as_method(self_free), sizeof(t_attribute), nullptr,
                           A_CANT, 0);
    if (c) {
        add_common_methods(c);
        class_addmethod(c, as_method(self_getsize), "getsize", A_CANT, 0);
        class_addmethod(c, as_method(self_size), "size", A_CANT, 0);
        class_addmethod(c, as_method(self_clone), "object_clone", A_CANT, 0);
        class_register(y.nobox, c);
        s_attribute_class = c;
    }

    // This class must exist before the clip filter is set up below, because attr_offset_new
    // allocates from s_offset_class to describe that filter's fields.
    c = class_new("attr_offset", as_method(attr_offset_new), as_method(attr_free_common), sizeof(t_attr_offset),
                  nullptr, A_CANT, 0);
    if (c) {
        add_common_methods(c);
        class_addmethod(c, as_method(off_getsize), "getsize", A_CANT, 0);
        class_addmethod(c, as_method(off_offset), "offset", A_CANT, 0);
        class_addmethod(c, as_method(off_getoffset), "getoffset", A_CANT, 0);
        class_addmethod(c, as_method(off_clone), "object_clone", A_CANT, 0);
        class_register(y.nobox, c);
        s_offset_class = c;
    }

    c = class_new("attr_offset_array", as_method(attr_offset_array_new), as_method(attr_free_common),
                  sizeof(t_attr_offset_array), nullptr, A_CANT, 0);
    if (c) {
        add_common_methods(c);
        class_addmethod(c, as_method(arr_offset), "offset", A_CANT, 0);
        class_addmethod(c, as_method(arr_getoffset), "getoffset", A_CANT, 0);
        class_addmethod(c, as_method(arr_offsetcount), "offsetcount", A_CANT, 0);
        class_addmethod(c, as_method(arr_getoffsetcount), "getoffsetcount", A_CANT, 0);
        class_addmethod(c, as_method(arr_size), "size", A_CANT, 0);
        class_addmethod(c, as_method(arr_getsize), "getsize", A_CANT, 0);
        class_addmethod(c, as_method(arr_clone), "object_clone", A_CANT, 0);
        class_register(y.nobox, c);
        s_array_class = c;
    }

    // No free method is given, since the clip filter owns no memory outside its own record. For
    // the same reason the generic copy is enough to clone it.
    c = class_new("attr_filter_clip", as_method(attr_filter_clip_new), nullptr, sizeof(t_attr_filter_clip), nullptr,
                  A_CANT, 0);
    if (c) {
        class_addmethod(c, as_method(clip_filter), "filter", A_CANT, 0);
        class_addmethod(c, as_method(clip_clone), "object_clone", A_CANT, 0);
        // The fields are published as attributes, so a filter can be configured by name after
        // attr_filter_clip_new. Each type must match its struct field, as the default accessors
        // copy that many bytes.
        class_addattr(c, attr_offset_new("type", y.t_symbol_, 0, nullptr, nullptr,
                                         offsetof(t_attr_filter_clip, type)));
        class_addattr(c, attr_offset_new("scale", y.t_float64, 0, nullptr, nullptr,
                                         offsetof(t_attr_filter_clip, scale)));
        class_addattr(c, attr_offset_new("min", y.t_float64, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, min)));
        // The upper limit, field max, is reached by name as "rez"; code that sets it through the
        // attribute calls has to use that name.
        class_addattr(c, attr_offset_new("rez", y.t_float64, 0, nullptr, nullptr, offsetof(t_attr_filter_clip, max)));
        class_addattr(c, attr_offset_new("usescale", y.t_char, 0, nullptr, nullptr,
                                         offsetof(t_attr_filter_clip, usescale)));
        class_addattr(c, attr_offset_new("usemin", y.t_char, 0, nullptr, nullptr,
                                         offsetof(t_attr_filter_clip, usemin)));
        class_addattr(c, attr_offset_new("usemax", y.t_char, 0, nullptr, nullptr,
                                         offsetof(t_attr_filter_clip, usemax)));
        class_register(y.nobox, c);
        s_clip_class = c;
    }

    c = class_new("attr_filter_proc", as_method(attr_filter_proc_new), nullptr, sizeof(t_attr_filter_proc), nullptr,
                  A_CANT, 0);
    if (c) {
        class_addmethod(c, as_method(proc_filter), "filter", A_CANT, 0);
        class_addmethod(c, as_method(proc_setproc), "setproc", A_CANT, 0);
        class_addmethod(c, as_method(proc_clone), "object_clone", A_CANT, 0);
        class_register(y.nobox, c);
        s_proc_class = c;
    }
}

} // extern "C"

t_atom_long zam_attr::attr_paints(t_object *attr) {
    static t_symbol *const paint = gensym("paint");
    // Attribute objects of other classes have no known place for the remembered answer, so they
    // are searched on each call.
    if (!is_attr(attr)) return object_attr_getlong(attr, paint);
    // The count is read before the search: an addition the search misses
    // moves it past the one remembered.
    const t_ptr_uint none = static_cast<t_ptr_uint>(zam_containers::additions() << 1 | 1);
    // The remembered mark is the additions count doubled plus one: 5 additions give 11, one more
    // gives 13, and the old mark no longer matches. Being odd, it also differs from the null that
    // a new attribute starts with.
    void **memo = &A(attr)->reserved;
    if (reinterpret_cast<t_ptr_uint>(__atomic_load_n(memo, __ATOMIC_ACQUIRE)) == none) return 0;
    // An attribute is no box: nothing is looked for inside it.  A class that
    // answers "attr_get" itself may answer differently each time.
    t_class *c = class_of(attr);
    if (object_attr_get(attr, paint) || class_hook(c, &c->c_attr_get, syms().attr_get))
        return object_attr_getlong(attr, paint);
    // Just the answer "no paint attribute" is remembered. A value that was found is read afresh
    // each time, as it can change without any attribute being added.
    __atomic_store_n(memo, reinterpret_cast<void *>(none), __ATOMIC_RELEASE);
    return 0;
}

t_zam_err zam_attr::setvalueof_found(void *x, void *holder, t_symbol *name, t_object *a, t_atom_long argc,
                                     t_atom *argv) {
    // Takes the attribute as found by the caller, who may pass null for "not found"; that and an
    // attribute closed to writing give the same error, with no notification.
    if (!a || !writable(a)) return ZAM_ERR_GENERIC;
    void *target = object_attr_gettarget(holder, name);
    method fn = attr_function(a, false);
    if (!fn) return ZAM_ERR_GENERIC;
    // The setter works on the target, which may differ from both x and the holder.
    const t_zam_err r = narrow(fn(target, a, as_word(argc), argv));
    // The notice goes out on x, the object the caller named, and after the setter has run, so that
    // listeners who read the attribute see the new value. It is sent whatever code the setter
    // returned.
    object_notify(x, syms().attr_modified, a);
    return r;
}
