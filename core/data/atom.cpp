// Atoms: values, arguments by index, single-atom text forms, arrays,
// comparison and clamping.
#include "zam/zam.h"
#include "core/data/atom_internal.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest text written for one atom by the single-atom text forms.
constexpr size_t kMaxAtomText = 32767;

t_symbol *empty_symbol() { return ps_ ? ps_ : gensym(""); }

// A float converted to a long: truncated toward zero, saturated at the
// ends of the 32-bit range, NaN giving 0.
t_atom_long float_to_long(double f) {
    // Must come first: NaN fails both range tests below, and converting it to an integer is
    // undefined in C++.
    if (std::isnan(f)) return 0;
    // The range is tested before the cast because casting a float outside the target's range is
    // undefined. So 3e9 gives 2147483647, while -2.7 passes both tests and gives -2.
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(f);
}

// Reads a name as a decimal long, like "%ld": leading white space, an
// optional sign, digits; the rest is ignored.  False when no digit is read.
bool read_long(const char *name, t_atom_long *out) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(name, &end, 10);
    // strtol leaves end at the start when it finds no digits. "12abc" therefore reads as 12, while
    // "abc" fails and leaves *out untouched.
    if (end == name) return false;
    // Where long has 64 bits, strtol can return more than 32 bits hold; "5000000000" becomes
    // 2147483647 here, matching the saturation of float_to_long.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<t_atom_long>(v);
    return true;
}

// Reads a name as a float, like "%f".
bool read_float(const char *name, t_atom_float *out) {
    char *end = nullptr;
    // strtof also takes exponents, hexadecimal forms, "inf" and "nan", so a symbol with such a
    // name counts as a number.
    float v = std::strtof(name, &end);
    if (end == name) return false;
    *out = v;
    return true;
}

// Appends at most n characters of src to the text of len characters in a
// buffer of size bytes, keeping it terminated; returns the new length.
size_t append_bounded(char *text, size_t size, size_t len, const char *src, size_t n) {
    // Only the terminator still fits, or not even that. Returning here also keeps the unsigned
    // subtraction below from wrapping around.
    if (len + 1 >= size) return len;
    // One byte is held back for the terminator. With size 8 and len 5 the room is 2, so "abc" is
    // cut to "ab" and the new length is 7.
    size_t room = size - 1 - len;
    if (n > room) n = room;
    std::memcpy(text + len, src, n);
    text[len + n] = 0;
    return len + n;
}

// The per-thread shared buffers of atom_string and attostr.
thread_local char t_atom_string_buf[ZAM_ATOM_STRING_BUFSIZE];
// Separate from atom_string's buffer, so one result of each function can be used together. A
// second call of the same function on the same thread overwrites its earlier result.
thread_local char t_attostr_buf[ZAM_ATOM_STRING_BUFSIZE];

// Text of one atom in atom_string's table, into buf of size bytes.
void string_of(short type, const union word *w, bool has_float, bool null_obj_text, char *buf, size_t size) {
    switch (type) {
    case A_LONG: std::snprintf(buf, size, "%ld", static_cast<long>(w->w_long)); break;
    case A_FLOAT:
        // has_float is false for attostr, which does not read a float's value, so "?" is written
        // rather than a number made from the cleared word.
        if (has_float) std::snprintf(buf, size, "%.2f", static_cast<double>(w->w_float));
        else std::snprintf(buf, size, "?");
        break;
    case A_SYM: std::snprintf(buf, size, "%s", zam_atom_symname(w->w_sym)); break;
    case A_OBJ:
        if (!w->w_obj && null_obj_text) std::snprintf(buf, size, "NULL");
        else std::snprintf(buf, size, "%s", zam_atom_objname(w->w_obj));
        break;
    case A_SEMI: std::snprintf(buf, size, ";"); break;
    case A_COMMA: std::snprintf(buf, size, ","); break;
    case A_DOLLAR: std::snprintf(buf, size, "$%ld", static_cast<long>(w->w_long)); break;
    case A_DOLLSYM: std::snprintf(buf, size, "$%s", zam_atom_symname(w->w_sym)); break;
    case A_NOTHING: std::snprintf(buf, size, "(end)"); break;
    default: std::snprintf(buf, size, "?"); break;
    }
}

} // namespace

// ---- Kernel-private helpers shared by the atom files. ----

const char *zam_atom_symname(const t_symbol *s) {
    // Returns the symbol's own text or a constant, so the caller must not free or change it.
    // atom_getlong and atom_getfloat also parse this result, and "<unknown>" then fails as a
    // number and is named in the warning.
    return (s && s->s_name) ? s->s_name : "<unknown>";
}

// Null when the pointer has no valid object header. The magic number is tested before the message
// list is followed, because o_messlist means nothing in memory that is not an object.
t_symbol *zam_atom_classname(const t_object *o) {
    if (!o || static_cast<t_ptr_uint>(o->o_magic) != ZAM_MAGIC || !o->o_messlist) return nullptr;
    // Entry 0 of the message list, just before the entry the object points
    // at, holds the class record.
    const t_class *c = reinterpret_cast<const t_class *>(o->o_messlist[-1].m_sym);
    return c ? c->c_sym : nullptr;
}

// Tells whether the caller brought its own array: a nonzero count and a non-null pointer. Both
// arguments are dereferenced, so callers check them first. A negative count also passes and is
// dealt with by each caller.
bool zam_atom_caller_array(const t_atom_long *ac, t_atom *const *av) { return *ac != 0 && *av != nullptr; }

// Null means either that n is not positive or that memory ran out; callers that must tell these
// apart handle n of 0 beforehand. The block is released with sysmem_freeptr.
t_atom *zam_atom_newarray(t_atom_long n) {
    if (n <= 0) return nullptr;
    return static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<t_ptr_size>(n)));
}

// Keeps two cases apart: a null pointer gives "NULL", while a pointer without a usable header or
// class name gives "<nogood_object>".
const char *zam_atom_objname(const t_object *o) {
    if (!o) return "NULL";
    t_symbol *s = zam_atom_classname(o);
    return s ? zam_atom_symname(s) : "<nogood_object>";
}

extern "C" {

// ---- Setters ----

t_zam_err atom_setlong(t_atom *a, t_atom_long v) {
    if (!a) return ZAM_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_long = v;
    return ZAM_ERR_NONE;
}

t_zam_err atom_setfloat(t_atom *a, double v) {
    if (!a) return ZAM_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    // The double is narrowed to t_atom_float, so digits beyond that type's precision do not come
    // back from the getters.
    a->a_w.w_float = static_cast<t_atom_float>(v);
    return ZAM_ERR_NONE;
}

t_zam_err atom_setsym(t_atom *a, t_symbol *s) {
    if (!a) return ZAM_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    // Null is stored as it is; atom_getsym later replaces it, and the text forms show it as
    // "<unknown>".
    a->a_w.w_sym = s;
    return ZAM_ERR_NONE;
}

t_zam_err atom_setobj(t_atom *a, void *o) {
    if (!a) return ZAM_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object *>(o);
    return ZAM_ERR_NONE;
}

// ---- Getters ----

t_atom_long atom_getlong(const t_atom *a) {
    if (!a) return 0;
    switch (a->a_type) {
    case A_LONG: return a->a_w.w_long;
    case A_FLOAT: return float_to_long(a->a_w.w_float);
    // A symbol is read as a number by its name: "42" and "42abc" both give 42. A name that does
    // not start with a number warns and gives 0, so code that wants no warnings uses atom_toint
    // instead.
    case A_SYM: {
        const char *name = zam_atom_symname(a->a_w.w_sym);
        t_atom_long v = 0;
        if (!read_long(name, &v)) {
            warn("%s: bad number", name);
            return 0;
        }
        return v;
    }
    // Objects, separators and dollar atoms give 0 without a warning.
    default: return 0;
    }
}

t_atom_float atom_getfloat(const t_atom *a) {
    if (!a) return 0;
    switch (a->a_type) {
    case A_LONG: return static_cast<t_atom_float>(a->a_w.w_long);
    case A_FLOAT: return a->a_w.w_float;
    // Parsed like the symbol case of atom_getlong but with a fraction, so "3.5" gives 3.5 here and
    // 3 there.
    case A_SYM: {
        const char *name = zam_atom_symname(a->a_w.w_sym);
        t_atom_float v = 0;
        if (!read_float(name, &v)) {
            warn("%s: bad number", name);
            return 0;
        }
        return v;
    }
    default: return 0;
    }
}

t_symbol *atom_getsym(const t_atom *a) {
    // A wrong type, a null atom and a null symbol all give the empty symbol instead of null. A
    // caller that must know whether a symbol was really there has to check the atom's type.
    if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
    return empty_symbol();
}

void *atom_getobj(const t_atom *a) {
    // The pointer is returned without looking at the object; null can mean a stored null as well
    // as another type.
    if (a && a->a_type == A_OBJ) return a->a_w.w_obj;
    return nullptr;
}

// Gives a value from 0 to 255 in two ways: a long is clamped as it stands, while a float is taken
// as a fraction of 255. So long 1 gives 1, but float 1.0 gives 255. Other types give 0.
t_atom_long atom_getcharfix(const t_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) {
        t_atom_long v = a->a_w.w_long;
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    if (a->a_type == A_FLOAT) {
        double f = static_cast<double>(a->a_w.w_float) * 255.0;
        // NaN is caught here because the cast at the end is undefined for it. The cast truncates:
        // 0.5 becomes 127.5 and gives 127.
        if (std::isnan(f) || f <= 0) return 0;
        if (f >= 255.0) return 255;
        return static_cast<t_atom_long>(f);
    }
    return 0;
}

t_atom_long atom_gettype(const t_atom *a) { return a ? a->a_type : 0; }

// The quiet form of atom_getlong: floats are truncated and saturated alike, but a symbol gives 0
// without being parsed or warned about. aconstrain reads its bounds through it.
t_atom_long atom_toint(const t_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) return a->a_w.w_long;
    if (a->a_type == A_FLOAT) return float_to_long(a->a_w.w_float);
    return 0;
}

// Counterpart of atom_toint for floating values, used by fconstrain; symbols again count as 0
// without a warning.
double atom_tofloat(const t_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) return a->a_w.w_long;
    if (a->a_type == A_FLOAT) return a->a_w.w_float;
    return 0;
}

// ---- Single-atom text forms ----

const char *atom_string(const t_atom *a) {
    // The result lives in this thread's buffer until the next atom_string call on the thread, so
    // it must be copied if it is needed longer.
    char *buf = t_atom_string_buf;
    if (!a) {
        std::snprintf(buf, ZAM_ATOM_STRING_BUFSIZE, "(end)");
        return buf;
    }
    string_of(a->a_type, &a->a_w, true, true, buf, ZAM_ATOM_STRING_BUFSIZE);
    return buf;
}

const char *attostr(char type, const void *value) {
    char *buf = t_attostr_buf;
    unsigned char t = static_cast<unsigned char>(type);
    // The types whose text depends on the value. A_FLOAT is left out on purpose of has_float:
    // string_of prints "?" for it, so its value is never read and may be null.
    bool needs_value = t == A_LONG || t == A_SYM || t == A_OBJ || t == A_DOLLAR || t == A_DOLLSYM;
    if (needs_value && !value) {
        std::snprintf(buf, ZAM_ATOM_STRING_BUFSIZE, "?");
        return buf;
    }
    union word w;
    std::memset(&w, 0, sizeof w);
    // value is the address of the long or pointer, not the value itself. memcpy reads it without
    // assuming that the address is aligned or typed as the union member.
    if (t == A_LONG || t == A_DOLLAR) std::memcpy(&w.w_long, value, sizeof w.w_long);
    else if (needs_value) std::memcpy(&w.w_sym, value, sizeof w.w_sym);
    string_of(t, &w, false, true, buf, ZAM_ATOM_STRING_BUFSIZE);
    return buf;
}

void appendatom(const t_atom *a, char *text, t_ptr_size size) {
    if (!a || !text || size == 0) return;
    // Bounded by size, so a buffer without a terminator is not read past its end; the check below
    // then leaves it unchanged.
    size_t len = strnlen(text, size);
    if (len >= size) return; // not a terminated text of this capacity
    char num[64];
    const char *item = nullptr;
    const char *prefix = "";
    switch (a->a_type) {
    case A_LONG:
        std::snprintf(num, sizeof num, "%ld", static_cast<long>(a->a_w.w_long));
        item = num;
        break;
    case A_FLOAT:
        std::snprintf(num, sizeof num, "%f", static_cast<double>(a->a_w.w_float));
        item = num;
        break;
    case A_SYM: item = zam_atom_symname(a->a_w.w_sym); break;
    case A_OBJ: item = zam_atom_objname(a->a_w.w_obj); break;
    case A_DOLLAR:
        std::snprintf(num, sizeof num, "$%ld", static_cast<long>(a->a_w.w_long));
        item = num;
        break;
    case A_DOLLSYM:
        prefix = "$";
        item = zam_atom_symname(a->a_w.w_sym);
        break;
    // Returning here, before the append calls, also avoids a stray space for an atom that has no
    // text.
    default: return; // separators and other types add nothing
    }
    // The limit covers prefix and name together, so the "$" of a dollar symbol shortens the
    // longest name by one character.
    size_t n = strnlen(item, kMaxAtomText - std::strlen(prefix));
    len = append_bounded(text, size, len, prefix, std::strlen(prefix));
    len = append_bounded(text, size, len, item, n);
    // The space separates this item from the next: appending long 5 to "a " gives "a 5 ". It is
    // dropped when the buffer is already full.
    append_bounded(text, size, len, " ", 1);
}

void atoms_totext(char *text, short ac, const t_atom *av, t_ptr_size size) {
    if (!text || size == 0) return;
    // Emptied first because appendatom continues whatever text it finds. This also gives an empty
    // text when av is null or ac is not positive.
    text[0] = 0;
    if (av)
        for (short i = 0; i < ac; i++) appendatom(av + i, text, size);
    size_t len = std::strlen(text);
    // Removes the separator that appendatom leaves after the last item: "1 2 " becomes "1 2".
    if (len && text[len - 1] == ' ') text[len - 1] = 0;
}

void atomprint(const t_atom *a, char *text, t_ptr_size size) {
    if (!a || !text || size == 0) return;
    switch (a->a_type) {
    case A_NOTHING: std::snprintf(text, size, "None"); break;
    case A_LONG: std::snprintf(text, size, "%ld", static_cast<long>(a->a_w.w_long)); break;
    case A_FLOAT: std::snprintf(text, size, "%f", static_cast<double>(a->a_w.w_float)); break;
    case A_SYM: std::snprintf(text, size, "%s", zam_atom_symname(a->a_w.w_sym)); break;
    // Types without a case leave text as it was, so the caller should fill it beforehand if such
    // atoms can occur.
    default: break;
    }
}

void atomintprint(const t_atom *a, char *text, t_ptr_size size) {
    if (!a || !text || size == 0) return;
    switch (a->a_type) {
    case A_NOTHING: std::snprintf(text, size, "None"); break;
    case A_LONG: std::snprintf(text, size, "%ld", static_cast<long>(a->a_w.w_long)); break;
    // Written as an integer through float_to_long, so 2.9 gives "2" and NaN gives "0". Symbols
    // have no case in this function and leave text unchanged.
    case A_FLOAT: std::snprintf(text, size, "%ld", static_cast<long>(float_to_long(a->a_w.w_float))); break;
    default: break;
    }
}

} // extern "C"

// ---- Arguments by index ----

namespace {
bool arg_ok(const void *c, t_atom_long idx, t_atom_long ac, const t_atom *av) {
    // c is the caller's result pointer, passed as void so that one test serves all result types.
    // An index equal to ac is already out of range.
    return c && av && ac > 0 && idx >= 0 && idx < ac;
}
} // namespace

extern "C" {

t_zam_err atom_arg_getlong(t_atom_long *c, t_atom_long idx, t_atom_long ac, const t_atom *av) {
    // On failure *c is not written, so a caller can store a default first and ignore the error.
    // The other index getters work the same way.
    if (!arg_ok(c, idx, ac, av)) return ZAM_ERR_GENERIC;
    *c = atom_getlong(av + idx);
    return ZAM_ERR_NONE;
}

t_zam_err atom_arg_getfloat(t_atom_float *c, t_atom_long idx, t_atom_long ac, const t_atom *av) {
    // Only the index is checked, not the type: a symbol that is no number still succeeds, with 0
    // and a warning from atom_getfloat.
    if (!arg_ok(c, idx, ac, av)) return ZAM_ERR_GENERIC;
    *c = atom_getfloat(av + idx);
    return ZAM_ERR_NONE;
}

t_zam_err atom_arg_getdouble(double *c, t_atom_long idx, t_atom_long ac, const t_atom *av) {
    if (!arg_ok(c, idx, ac, av)) return ZAM_ERR_GENERIC;
    *c = atom_getfloat(av + idx);
    return ZAM_ERR_NONE;
}

t_zam_err atom_arg_getsym(t_symbol **c, t_atom_long idx, t_atom_long ac, const t_atom *av) {
    if (!arg_ok(c, idx, ac, av)) return ZAM_ERR_GENERIC;
    *c = atom_getsym(av + idx);
    return ZAM_ERR_NONE;
}

// ---- Class tests ----

} // extern "C"

namespace {
bool atom_is_class(const t_atom *a, t_symbol *name) {
    if (!a || a->a_type != A_OBJ) return false;
    // Compared by pointer, which works because gensym returns the same symbol for the same name.
    // An object without a valid header has a null class name and matches none of the names tested
    // below.
    return zam_atom_classname(a->a_w.w_obj) == name;
}
} // namespace

extern "C" {

t_atom_long atomisstring(const t_atom *a) {
    // Looked up on the first call and kept, so later calls cost only a pointer comparison.
    static t_symbol *const s = gensym("string");
    return atom_is_class(a, s);
}

t_atom_long atomisatomarray(const t_atom *a) {
    static t_symbol *const s = gensym("atomarray");
    return atom_is_class(a, s);
}

t_atom_long atomisdictionary(const t_atom *a) {
    static t_symbol *const s = gensym("dictionary");
    return atom_is_class(a, s);
}

// ---- Allocation and copying ----

t_zam_err atom_alloc(t_atom_long *ac, t_atom **av, char *alloc) {
    if (!ac || !av) return ZAM_ERR_INVALID_PTR;
    if (zam_atom_caller_array(ac, av)) {
        // The caller's array is used as it is; 0 in *alloc tells the caller not to free it. A
        // negative count is reported as an error below.
        if (alloc) *alloc = 0;
        return *ac > 0 ? ZAM_ERR_NONE : ZAM_ERR_GENERIC;
    }
    t_atom *p = zam_atom_newarray(1);
    if (!p) {
        *ac = 0;
        if (alloc) *alloc = 0;
        return ZAM_ERR_OUT_OF_MEM;
    }
    *av = p;
    *ac = 1;
    // A 1 hands ownership of the new atom to the caller, who must free it.
    if (alloc) *alloc = 1;
    return ZAM_ERR_NONE;
}

t_zam_err atom_alloc_array(t_atom_long n, t_atom_long *ac, t_atom **av, char *alloc) {
    if (!ac || !av) return ZAM_ERR_INVALID_PTR;
    if (n < 0) n = 0;
    if (zam_atom_caller_array(ac, av)) {
        if (alloc) *alloc = 0;
        // On entry *ac is the capacity of the caller's array, on return the count in use: capacity
        // 8 with n 3 returns 3. Set the capacity again before reusing the array. When it is too
        // small, nothing is allocated and *ac stays unchanged.
        if (*ac < n) return ZAM_ERR_GENERIC;
        *ac = n;
        return ZAM_ERR_NONE;
    }
    // Asking for no atoms succeeds without an allocation and leaves *av alone, so a null result
    // from zam_atom_newarray below can only mean lack of memory.
    if (n == 0) {
        *ac = 0;
        if (alloc) *alloc = 0;
        return ZAM_ERR_NONE;
    }
    t_atom *p = zam_atom_newarray(n);
    if (!p) {
        *ac = 0;
        if (alloc) *alloc = 0;
        return ZAM_ERR_OUT_OF_MEM;
    }
    *av = p;
    *ac = n;
    if (alloc) *alloc = 1;
    return ZAM_ERR_NONE;
}

t_atom *atom_dynamic_start(t_atom *local, t_atom_long localcount, t_atom_long n) {
    // The caller's local array is used whenever n fits: with 16 local atoms, n 16 stays local and
    // n 17 goes to the heap. The heap case can return null, so the result must be checked.
    if (n <= 0 || n <= localcount) return local;
    return zam_atom_newarray(n);
}

void atom_dynamic_end(const t_atom *local, t_atom *p) {
    // Pass the same local array as to atom_dynamic_start: comparing against it is what keeps a
    // stack array from being freed. Null is accepted, so a failed start may be ended too.
    if (p && p != local) sysmem_freeptr(p);
}

t_zam_err copyatoms(t_atom_long n, const t_atom *src, t_atom_long *ac, t_atom **av) {
    if (!ac || !av) return ZAM_ERR_GENERIC;
    if (n < 0) n = 0;
    if (n > 0 && !src) return ZAM_ERR_GENERIC;
    if (zam_atom_caller_array(ac, av)) {
        // Copies no more than the caller's array holds and still reports success: room for 3 and n
        // 5 copies 3 and sets *ac to 3. Comparing *ac with n shows the cut. A negative capacity
        // copies nothing.
        t_atom_long k = *ac < n ? (*ac > 0 ? *ac : 0) : n;
        // memmove, because the source may overlap the caller's array; the fresh block further down
        // cannot overlap and uses memcpy.
        if (k) std::memmove(*av, src, sizeof(t_atom) * static_cast<size_t>(k));
        *ac = k;
        return ZAM_ERR_NONE;
    }
    if (n == 0) {
        *ac = 0;
        return ZAM_ERR_NONE;
    }
    t_atom *p = zam_atom_newarray(n);
    if (!p) {
        *ac = 0;
        return ZAM_ERR_GENERIC;
    }
    std::memcpy(p, src, sizeof(t_atom) * static_cast<size_t>(n));
    *av = p;
    *ac = n;
    return ZAM_ERR_NONE;
}

} // extern "C"

// ---- Conversions between atoms and plain arrays ----

namespace {

// Shared frame of the setters (values -> atoms): 0 when nothing is to be
// done, -1 for a null pointer or when the values outnumber the atoms.
template <typename T, typename F>
t_zam_err set_array(t_atom_long ac, t_atom *av, t_atom_long count, const T *vals, F put) {
    // Tested before the pointers, so null arrays are fine as long as one of the counts is not
    // positive.
    if (ac <= 0 || count <= 0) return ZAM_ERR_NONE;
    if (!av || !vals) return ZAM_ERR_GENERIC;
    t_atom_long n = ac < count ? ac : count;
    for (t_atom_long i = 0; i < n; i++) put(av + i, vals[i]);
    // What fits is written before the error is returned: 2 atoms and 5 values fill both atoms and
    // give an error. With more atoms than values, the surplus atoms keep their old contents and
    // the call succeeds.
    return count > ac ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
}

// Shared frame of the getters (atoms -> values).
template <typename T, typename F>
t_zam_err get_array(t_atom_long ac, const t_atom *av, t_atom_long count, T *vals, F get) {
    if (ac <= 0 || count <= 0) return ZAM_ERR_NONE;
    if (!av || !vals) return ZAM_ERR_GENERIC;
    t_atom_long n = ac < count ? ac : count;
    for (t_atom_long i = 0; i < n; i++) vals[i] = get(av + i);
    // The mirror of set_array: here it is an error when atoms are left over. 5 atoms and room for
    // 2 values store the first two and return an error.
    return ac > count ? ZAM_ERR_GENERIC : ZAM_ERR_NONE;
}

} // namespace

extern "C" {

t_zam_err atom_setchar_array(t_atom_long ac, t_atom *av, t_atom_long count, const unsigned char *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, unsigned char v) { atom_setlong(a, v); });
}
t_zam_err atom_setlong_array(t_atom_long ac, t_atom *av, t_atom_long count, const t_atom_long *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, t_atom_long v) { atom_setlong(a, v); });
}
t_zam_err atom_setfloat_array(t_atom_long ac, t_atom *av, t_atom_long count, const float *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, float v) { atom_setfloat(a, v); });
}
t_zam_err atom_setdouble_array(t_atom_long ac, t_atom *av, t_atom_long count, const double *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, double v) { atom_setfloat(a, v); });
}
t_zam_err atom_setsym_array(t_atom_long ac, t_atom *av, t_atom_long count, t_symbol *const *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, t_symbol *v) { atom_setsym(a, v); });
}
t_zam_err atom_setobj_array(t_atom_long ac, t_atom *av, t_atom_long count, void *const *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, void *v) { atom_setobj(a, v); });
}
t_zam_err atom_setatom_array(t_atom_long ac, t_atom *av, t_atom_long count, const t_atom *vals) {
    return set_array(ac, av, count, vals, [](t_atom *a, const t_atom &v) { *a = v; });
}

t_zam_err atom_getchar_array(t_atom_long ac, const t_atom *av, t_atom_long count, unsigned char *vals) {
    return get_array(ac, av, count, vals, [](const t_atom *a) {
        // Keeps the low 8 bits instead of clamping: 300 gives 44 and -1 gives 255. A float is not
        // scaled either, so 1.0 gives 1, where atom_getcharfix gives 255.
        return static_cast<unsigned char>(static_cast<t_atom_ulong>(atom_getlong(a)) & 0xFFu);
    });
}
t_zam_err atom_getlong_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_atom_long *vals) {
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getlong(a); });
}
t_zam_err atom_getfloat_array(t_atom_long ac, const t_atom *av, t_atom_long count, float *vals) {
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getfloat(a); });
}
t_zam_err atom_getdouble_array(t_atom_long ac, const t_atom *av, t_atom_long count, double *vals) {
    return get_array(ac, av, count, vals, [](const t_atom *a) { return static_cast<double>(atom_getfloat(a)); });
}
t_zam_err atom_getsym_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_symbol **vals) {
    // Atoms that are not symbols become the empty symbol, so the array's length and positions are
    // kept.
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getsym(a); });
}
t_zam_err atom_getobj_array(t_atom_long ac, const t_atom *av, t_atom_long count, void **vals) {
    return get_array(ac, av, count, vals, [](const t_atom *a) { return atom_getobj(a); });
}
t_zam_err atom_getatom_array(t_atom_long ac, const t_atom *av, t_atom_long count, t_atom *vals) {
    // Copies type and value together without conversion; a symbol or object in the copy is the
    // same pointer as in the source.
    return get_array(ac, av, count, vals, [](const t_atom *a) { return *a; });
}

// ---- Comparison and clamping ----

t_atom_long atom_equal(const t_atom *a, const t_atom *b) {
    // A null atom equals nothing, not even another null.
    if (!a || !b) return 0;
    if (a->a_type == A_SYM && b->a_type == A_SYM) return a->a_w.w_sym == b->a_w.w_sym;
    if (a->a_type == A_LONG && b->a_type == A_LONG) return a->a_w.w_long == b->a_w.w_long;
    // A long and a float are compared as t_atom_float, so a long that this type cannot hold
    // exactly is rounded before the test.
    if (a->a_type == A_LONG && b->a_type == A_FLOAT)
        return static_cast<t_atom_float>(a->a_w.w_long) == b->a_w.w_float;
    if (a->a_type == A_FLOAT && b->a_type == A_LONG)
        return a->a_w.w_float == static_cast<t_atom_float>(b->a_w.w_long);
    if (a->a_type == A_FLOAT && b->a_type == A_FLOAT) return a->a_w.w_float == b->a_w.w_float;
    // Mixed types other than long and float are unequal, and so are two object atoms, even when
    // they hold the same object.
    return 0;
}

// A bound is present when it is a number; it is taken by value whatever
// its numeric type.
t_atom_long aconstrain(t_atom_long v, const t_atom *lo, const t_atom *hi) {
    if (lo && (lo->a_type == A_LONG || lo->a_type == A_FLOAT)) {
        // A float bound is truncated: a lower bound of 2.7 acts as 2, so v 2 passes unchanged.
        t_atom_long b = atom_toint(lo);
        // The lower bound is decided first, so it wins for a value below it when the bounds are
        // crossed: with lo 10 and hi 5, v 7 gives 10, while v 12 gives 5.
        if (v < b) return b;
    }
    if (hi && (hi->a_type == A_LONG || hi->a_type == A_FLOAT)) {
        t_atom_long b = atom_toint(hi);
        if (v > b) return b;
    }
    return v;
}

double fconstrain(double v, const t_atom *lo, const t_atom *hi) {
    if (lo && (lo->a_type == A_LONG || lo->a_type == A_FLOAT)) {
        // Bounds keep their fraction here, unlike in aconstrain. A NaN bound has no effect, and a
        // NaN v is returned as it came, since the comparisons are false.
        double b = atom_tofloat(lo);
        if (v < b) return b;
    }
    if (hi && (hi->a_type == A_LONG || hi->a_type == A_FLOAT)) {
        double b = atom_tofloat(hi);
        if (v > b) return b;
    }
    return v;
}

// ---- Dollar atoms ----

void atom_dedollar(t_atom *a) {
    if (!a) return;
    char buf[256];
    // Replaces a dollar atom in place by a symbol starting with "#": number 1 becomes "#1", and a
    // dollar symbol "foo" becomes "#foo". The result is A_SYM, so a second call changes nothing,
    // and neither does a call on other types.
    if (a->a_type == A_DOLLAR) {
        std::snprintf(buf, sizeof buf, "#%ld", static_cast<long>(a->a_w.w_long));
        atom_setsym(a, gensym(buf));
    } else if (a->a_type == A_DOLLSYM) {
        // The buffer leaves 254 characters after the "#"; a longer name is cut there.
        std::snprintf(buf, sizeof buf, "#%s", a->a_w.w_sym ? a->a_w.w_sym->s_name : "");
        atom_setsym(a, gensym(buf));
    }
}

} // extern "C"
