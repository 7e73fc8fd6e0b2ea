// Typed call wrappers: each builds a typed message's atom list from plain
// values (one value, an array, a text, a message buffer, an attribute or
// object value, a format) and performs one operation with it.
#include "zam/zam.h"
#include "zam/zam_typedwrap.h"
#include "core/objects/attrattr_internal.h"

#include <cstring>

namespace {

// Values the array wrappers convert on the stack; longer arrays are
// converted into a temporary block.
constexpr t_atom_long kStackAtoms = 2048;
// Atoms one format wrapper can build.
constexpr t_atom_long kFormatAtoms = 2048;
// 32-bit argument words a format wrapper hands on.
constexpr int kFormatWords = 16;

// A method's result comes back pointer wide; going through t_ptr_int first keeps this an integer
// conversion, as a pointer can't be cast straight to a narrower integer.
t_atom_long narrow(void *word) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(word)); }

// The static is filled on the first call and kept, so gensym runs once and not at load time.
// attribute_new_atoms compares this pointer with the type it was given.
t_symbol *sym_symbol() {
    static t_symbol *const s = gensym("symbol");
    return s;
}
t_symbol *sym_set() {
    static t_symbol *const s = gensym("set");
    return s;
}

// The atom lives on this stack frame, so the list is valid just until op returns. That holds for
// the other one-value helpers too: an operation that keeps the values must copy them.
template <typename Op>
auto with_long(Op op, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return op(1, &a);
}
template <typename Op>
auto with_float(Op op, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return op(1, &a);
}
template <typename Op>
auto with_sym(Op op, t_symbol *v) {
    t_atom a;
    atom_setsym(&a, v);
    return op(1, &a);
}
template <typename Op>
auto with_obj(Op op, void *v) {
    t_atom a;
    atom_setobj(&a, v);
    return op(1, &a);
}

// n values converted with setter (one of the atom_set..._array family).
template <typename Op, typename T, typename Setter>
auto with_array(Op op, t_atom_long n, const T *vals, Setter setter) {
    // A negative count or a missing array becomes an empty list, and the operation still runs,
    // with a count of 0.
    if (n < 0 || !vals) n = 0;
    // The local array takes its full 2048 atoms of stack on any call, even for one value. A method
    // that calls back into these wrappers adds that much again per level.
    t_atom local[kStackAtoms];
    t_atom *av = local;
    // 2048 values still fit on the stack; 2049 is the first count that needs a block.
    if (n > kStackAtoms) {
        av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        // Never a missing array with a non-zero count: nothing is performed.
        if (!av) return static_cast<decltype(op(0, nullptr))>(ZAM_ERR_OUT_OF_MEM);
    }
    // Both counts are n because the target holds exactly as many atoms as there are values. For 0
    // the setter is skipped, since vals may be null.
    if (n) setter(n, av, n, vals);
    // The result is held in a variable so that the temporary block can be freed after the
    // operation has finished with the atoms and before returning.
    auto result = op(n, av);
    if (av != local) sysmem_freeptr(av);
    return result;
}

// The atoms a builder allocated, freed after the operation.
struct Built {
    // Starting from 0 and null matters: if a builder leaves the pair alone, count() gives 0 and
    // the destructor has nothing to free.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    Built() = default;
    // A copy would hold the same block and free it a second time.
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;
    ~Built() {
        if (av) sysmem_freeptr(av);
    }
    // Gives 0 unless there is both an array and a positive count, so an operation isn't told of
    // atoms that don't exist.
    t_atom_long count() const { return av && ac > 0 ? ac : 0; }
};

// The return value is worked out before b goes out of scope, so the atoms last through op and are
// freed right after it. When the builder yields nothing, op still runs, with a count of 0. The
// three helpers below work the same way.
template <typename Op>
auto with_parse(Op op, const char *text) {
    Built b;
    atom_setparse(&b.ac, &b.av, text);
    return op(b.count(), b.av);
}
template <typename Op>
auto with_binbuf(Op op, void *buf) {
    Built b;
    atom_setbinbuf(&b.ac, &b.av, buf);
    return op(b.count(), b.av);
}
// The value is read from obj once, into atoms of its own; a later change to that attribute has no
// effect on what op was given.
template <typename Op>
auto with_attrval(Op op, t_symbol *attrname, void *obj) {
    Built b;
    atom_setattrval(&b.ac, &b.av, attrname, obj);
    return op(b.count(), b.av);
}
template <typename Op>
auto with_objval(Op op, void *obj) {
    Built b;
    atom_setobjval(&b.ac, &b.av, obj);
    return op(b.count(), b.av);
}

// The argument words one format letter takes (a double, an array or an
// attribute reference counts as two); 0 for letters that take nothing.
int format_words(char c) {
    // Must agree with the switch in format_atoms: a letter given a non-zero size here but no case
    // there is read as one pointer argument.
    switch (c) {
    case 'c': case 'l': case 's': case 'o': case 'a': case 'z': case 'v': case 'b': case 'p': return 1;
    case 'f': case 'd': case '@':
    case 'C': case 'L': case 'F': case 'D': case 'S': case 'O': case 'A': case 'Z': return 2;
    default: return 0;
    }
}

// Builds the atoms of fmt from ap into out (room atoms), one letter at a
// time through atom_setformat with a caller array, so that every letter
// means exactly what it means there.  Stops before the letter whose values
// would pass the sixteenth word.  Returns the atoms made.
t_atom_long format_atoms(t_atom *out, t_atom_long room, const char *fmt, va_list ap) {
    t_atom_long made = 0;
    int words = 0;
    // A null format acts as an empty one. Stopping once made reaches room keeps dst from being set
    // past the last atom.
    for (const char *f = fmt ? fmt : ""; *f && made < room; f++) {
        const int w = format_words(*f);
        // Unknown letters, such as a space between letters, are skipped before va_arg is reached,
        // so they use up no argument.
        if (!w) continue;
        // Eight 'f' letters take 16 words and all pass; a ninth would make 18 and stops the loop.
        // Likewise fifteen 'l' and then an 'f' would make 17, so the 'f' is dropped. It must stop
        // and not skip ahead: the refused argument stays unread, and a later letter would then
        // read the wrong one. An array letter costs 2 words however many values it brings.
        if (words + w > kFormatWords) break;
        words += w;
        const char one[2] = {*f, 0};
        // On entry n is the room left and dst points into the caller's array; afterwards n is
        // taken as the number of atoms this letter made.
        t_atom_long n = room - made;
        t_atom *dst = out + made;
        switch (*f) {
        // A char passed through "..." arrives as an int, and a float as a double, so these are the
        // types that must be read.
        case 'c': atom_setformat(&n, &dst, one, va_arg(ap, int)); break;
        case 'l': atom_setformat(&n, &dst, one, va_arg(ap, t_atom_long)); break;
        case 'f':
        case 'd': atom_setformat(&n, &dst, one, va_arg(ap, double)); break;
        case '@': {
            // The two arguments are read in separate statements because the order in which call
            // arguments are evaluated is not fixed, and swapping them would misread the list. The
            // array letters below do this for the same reason.
            t_symbol *attr = va_arg(ap, t_symbol *);
            void *obj = va_arg(ap, void *);
            atom_setformat(&n, &dst, one, attr, obj);
            break;
        }
        case 'C': case 'L': case 'F': case 'D': case 'S': case 'O': case 'A': case 'Z': {
            t_atom_long count = va_arg(ap, t_atom_long);
            void *vals = va_arg(ap, void *);
            atom_setformat(&n, &dst, one, count, vals);
            break;
        }
        default: atom_setformat(&n, &dst, one, va_arg(ap, void *)); break;
        }
        // A count outside 1 to the room left adds nothing, which keeps made within room. The
        // letter's arguments have been read by then, so the next letter still lines up.
        if (n > 0 && n <= room - made) made += n;
    }
    return made;
}

// The array has its full 2048 atoms from the start, as the number an array letter brings isn't
// known beforehand. If it can't be allocated, op runs with a null array and a count of 0.
// format_atoms uses up ap, so the caller may do no more with it than va_end.
template <typename Op>
auto with_formatv(Op op, const char *fmt, va_list ap) {
    auto *av = static_cast<t_atom *>(sysmem_newptr(kFormatAtoms * sizeof(t_atom)));
    const t_atom_long ac = av ? format_atoms(av, kFormatAtoms, fmt, ap) : 0;
    auto result = op(ac, av);
    if (av) sysmem_freeptr(av);
    return result;
}

// The operations.
auto op_method(void *x, t_symbol *s, t_atom *rv) {
    return [=](t_atom_long ac, t_atom *av) -> t_zam_err { return object_method_typed(x, s, ac, av, rv); };
}
auto op_call(method fn, void *x, t_symbol *s, t_atom *rv) {
    return [=](t_atom_long ac, t_atom *av) -> t_atom_long { return call_method_typed(fn, x, s, ac, av, rv); };
}
auto op_attrset(void *x, t_symbol *attrname) {
    return [=](t_atom_long ac, t_atom *av) -> t_zam_err { return object_attr_setvalueof(x, attrname, ac, av); };
}
// Goes through attribute_new_atoms below, so that all the attribute builders treat an empty list
// alike.
auto op_attrnew(const char *name, t_symbol *type, t_atom_long flags) {
    return [=](t_atom_long ac, t_atom *av) -> t_object * { return attribute_new_atoms(name, type, flags, ac, av); };
}
// The result is a pointer, which with_array could not return: its out-of-memory path casts an
// error code to the operation's result type.
auto op_new(t_symbol *ns, t_symbol *classname) {
    return [=](t_atom_long ac, t_atom *av) -> void * { return object_new_typed(ns, classname, ac, av); };
}

} // namespace

// For callers that hold a va_list already: they do the va_start and va_end, and must not read
// further arguments from ap afterwards.
t_object *typedwrap_attribute_new_formatv(const char *name, t_symbol *type, t_atom_long flags, const char *fmt,
                                          va_list ap) {
    return with_formatv(op_attrnew(name, type, flags), fmt, ap);
}

extern "C" {

// fn must take (x, s, count, atoms, rv), with the count in pointer width. A null fn is not called
// and gives ZAM_ERR_INVALID_PTR, which comes back through the same value as fn's own result, so a
// caller can't tell the two apart if fn returns that number.
t_atom_long call_method_typed(method fn, void *x, t_symbol *s, t_atom_long ac, t_atom *av, t_atom *rv) {
    if (!fn) return ZAM_ERR_INVALID_PTR;
    return narrow(fn(x, s, static_cast<t_ptr_int>(ac), av, rv));
}

// ---- object_method_... ----

t_zam_err object_method_char(void *x, t_symbol *s, unsigned char v, t_atom *rv) {
    // The unsigned char widens to 0 to 255, never to a negative number.
    return with_long(op_method(x, s, rv), v);
}
t_zam_err object_method_long(void *x, t_symbol *s, t_atom_long v, t_atom *rv) {
    return with_long(op_method(x, s, rv), v);
}
t_zam_err object_method_float(void *x, t_symbol *s, float v, t_atom *rv) {
    // The float widens to a double without loss, so this and the double form build the same kind
    // of atom.
    return with_float(op_method(x, s, rv), v);
}
t_zam_err object_method_double(void *x, t_symbol *s, double v, t_atom *rv) {
    return with_float(op_method(x, s, rv), v);
}
t_zam_err object_method_sym(void *x, t_symbol *s, t_symbol *v, t_atom *rv) {
    return with_sym(op_method(x, s, rv), v);
}
t_zam_err object_method_obj(void *x, t_symbol *s, void *v, t_atom *rv) { return with_obj(op_method(x, s, rv), v); }
// When a list over 2048 values can't get its block, the method isn't called and ZAM_ERR_OUT_OF_MEM
// is returned; rv is then left as it was.
t_zam_err object_method_char_array(void *x, t_symbol *s, t_atom_long n, const unsigned char *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setchar_array);
}
t_zam_err object_method_long_array(void *x, t_symbol *s, t_atom_long n, const t_atom_long *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setlong_array);
}
t_zam_err object_method_float_array(void *x, t_symbol *s, t_atom_long n, const float *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setfloat_array);
}
t_zam_err object_method_double_array(void *x, t_symbol *s, t_atom_long n, const double *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setdouble_array);
}
t_zam_err object_method_sym_array(void *x, t_symbol *s, t_atom_long n, t_symbol *const *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setsym_array);
}
t_zam_err object_method_obj_array(void *x, t_symbol *s, t_atom_long n, void *const *v, t_atom *rv) {
    return with_array(op_method(x, s, rv), n, v, atom_setobj_array);
}
t_zam_err object_method_parse(void *x, t_symbol *s, const char *text, t_atom *rv) {
    return with_parse(op_method(x, s, rv), text);
}
t_zam_err object_method_binbuf(void *x, t_symbol *s, void *b, t_atom *rv) {
    return with_binbuf(op_method(x, s, rv), b);
}
// Here s names the message sent to x, while attrname is looked up on obj, the source of the value.
t_zam_err object_method_attrval(void *x, t_symbol *s, t_symbol *attrname, void *obj, t_atom *rv) {
    return with_attrval(op_method(x, s, rv), attrname, obj);
}
t_zam_err object_method_objval(void *x, t_symbol *s, void *obj, t_atom *rv) {
    return with_objval(op_method(x, s, rv), obj);
}
// rv stands before fmt because va_start needs the last named parameter. The result is kept so that
// va_end runs before the return.
t_zam_err object_method_format(void *x, t_symbol *s, t_atom *rv, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const t_zam_err r = with_formatv(op_method(x, s, rv), fmt, ap);
    va_end(ap);
    return r;
}

// ---- call_method_... ----

t_atom_long call_method_char(method fn, void *x, t_symbol *s, unsigned char v, t_atom *rv) {
    return with_long(op_call(fn, x, s, rv), v);
}
t_atom_long call_method_long(method fn, void *x, t_symbol *s, t_atom_long v, t_atom *rv) {
    return with_long(op_call(fn, x, s, rv), v);
}
t_atom_long call_method_float(method fn, void *x, t_symbol *s, float v, t_atom *rv) {
    return with_float(op_call(fn, x, s, rv), v);
}
t_atom_long call_method_double(method fn, void *x, t_symbol *s, double v, t_atom *rv) {
    return with_float(op_call(fn, x, s, rv), v);
}
t_atom_long call_method_sym(method fn, void *x, t_symbol *s, t_symbol *v, t_atom *rv) {
    return with_sym(op_call(fn, x, s, rv), v);
}
t_atom_long call_method_obj(method fn, void *x, t_symbol *s, void *v, t_atom *rv) {
    return with_obj(op_call(fn, x, s, rv), v);
}
// ZAM_ERR_OUT_OF_MEM can come back here without fn having been called, as a plain t_atom_long
// beside fn's own results.
t_atom_long call_method_char_array(method fn, void *x, t_symbol *s, t_atom_long n, const unsigned char *v,
                                   t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setchar_array);
}
t_atom_long call_method_long_array(method fn, void *x, t_symbol *s, t_atom_long n, const t_atom_long *v,
                                   t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setlong_array);
}
t_atom_long call_method_float_array(method fn, void *x, t_symbol *s, t_atom_long n, const float *v, t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setfloat_array);
}
t_atom_long call_method_double_array(method fn, void *x, t_symbol *s, t_atom_long n, const double *v, t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setdouble_array);
}
t_atom_long call_method_sym_array(method fn, void *x, t_symbol *s, t_atom_long n, t_symbol *const *v, t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setsym_array);
}
t_atom_long call_method_obj_array(method fn, void *x, t_symbol *s, t_atom_long n, void *const *v, t_atom *rv) {
    return with_array(op_call(fn, x, s, rv), n, v, atom_setobj_array);
}
t_atom_long call_method_parse(method fn, void *x, t_symbol *s, const char *text, t_atom *rv) {
    return with_parse(op_call(fn, x, s, rv), text);
}
t_atom_long call_method_binbuf(method fn, void *x, t_symbol *s, void *b, t_atom *rv) {
    return with_binbuf(op_call(fn, x, s, rv), b);
}
t_atom_long call_method_attrval(method fn, void *x, t_symbol *s, t_symbol *attrname, void *obj, t_atom *rv) {
    return with_attrval(op_call(fn, x, s, rv), attrname, obj);
}
t_atom_long call_method_objval(method fn, void *x, t_symbol *s, void *obj, t_atom *rv) {
    return with_objval(op_call(fn, x, s, rv), obj);
}
// The arguments must match the letters in type and order, as nothing here can check them: 'l'
// needs a t_atom_long, so a plain int has to be cast where the two differ in size.
t_atom_long call_method_format(method fn, void *x, t_symbol *s, t_atom *rv, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const t_atom_long r = with_formatv(op_call(fn, x, s, rv), fmt, ap);
    va_end(ap);
    return r;
}

// ---- object_attr_set... ----

t_zam_err object_attr_setparse(void *x, t_symbol *attrname, const char *text) {
    return with_parse(op_attrset(x, attrname), text);
}
t_zam_err object_attr_setbinbuf(void *x, t_symbol *attrname, void *b) {
    return with_binbuf(op_attrset(x, attrname), b);
}
// attrname is the attribute written on x, and srcattrname the one read from obj; the two may
// differ.
t_zam_err object_attr_setattrval(void *x, t_symbol *attrname, t_symbol *srcattrname, void *obj) {
    return with_attrval(op_attrset(x, attrname), srcattrname, obj);
}
t_zam_err object_attr_setobjval(void *x, t_symbol *attrname, void *obj) {
    return with_objval(op_attrset(x, attrname), obj);
}
// Letters past the sixteenth word are dropped without an error, so the attribute is then set from
// a shorter list.
t_zam_err object_attr_setformat(void *x, t_symbol *attrname, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const t_zam_err r = with_formatv(op_attrset(x, attrname), fmt, ap);
    va_end(ap);
    return r;
}

// ---- attribute_new_... ----

t_object *attribute_new_atoms(const char *name, t_symbol *type, t_atom_long flags, t_atom_long ac, t_atom *av) {
    t_object *attr = attribute_new(name, type, flags, nullptr, nullptr);
    // Without an attribute there is nothing to set, and the atoms still belong to the caller.
    if (!attr) return nullptr;
    if (ac < 0 || !av) ac = 0;
    // Declared outside the block below because av may point to it until the "set" call has
    // returned.
    t_atom empty;
    // A symbol attribute with no values gets one symbol atom in place of an empty list; for other
    // types "set" goes out with a count of 0. The types are compared as pointers, so type must
    // come from gensym.
    if (!ac && type == sym_symbol()) {
        atom_setsym(&empty, gensym(""));
        ac = 1;
        av = &empty;
    }
    // What "set" returns is not looked at: the attribute is returned whether or not it took the
    // values.
    object_method(attr, sym_set(), nullptr, static_cast<t_ptr_int>(ac), av);
    return attr;
}
t_object *attribute_new_parse(const char *name, t_symbol *type, t_atom_long flags, const char *text) {
    return with_parse(op_attrnew(name, type, flags), text);
}
t_object *attribute_new_binbuf(const char *name, t_symbol *type, t_atom_long flags, void *b) {
    return with_binbuf(op_attrnew(name, type, flags), b);
}
// name is for the new attribute, attrname for the one on obj that supplies its first value.
t_object *attribute_new_attrval(const char *name, t_symbol *type, t_atom_long flags, t_symbol *attrname, void *obj) {
    return with_attrval(op_attrnew(name, type, flags), attrname, obj);
}
t_object *attribute_new_objval(const char *name, t_symbol *type, t_atom_long flags, void *obj) {
    return with_objval(op_attrnew(name, type, flags), obj);
}
// Does the same as typedwrap_attribute_new_formatv, but starts and ends the argument list itself.
t_object *attribute_new_format(const char *name, t_symbol *type, t_atom_long flags, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    t_object *r = with_formatv(op_attrnew(name, type, flags), fmt, ap);
    va_end(ap);
    return r;
}

// ---- object_new_... ----

void *object_new_parse(t_symbol *name_space, t_symbol *classname, const char *text) {
    return with_parse(op_new(name_space, classname), text);
}
void *object_new_binbuf(t_symbol *name_space, t_symbol *classname, void *b) {
    return with_binbuf(op_new(name_space, classname), b);
}
void *object_new_attrval(t_symbol *name_space, t_symbol *classname, t_symbol *attrname, void *obj) {
    return with_attrval(op_new(name_space, classname), attrname, obj);
}
void *object_new_objval(t_symbol *name_space, t_symbol *classname, void *obj) {
    return with_objval(op_new(name_space, classname), obj);
}
// The limits of format_atoms hold here too: at most 16 argument words and 2048 atoms reach the new
// object.
void *object_new_format(t_symbol *name_space, t_symbol *classname, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    void *r = with_formatv(op_new(name_space, classname), fmt, ap);
    va_end(ap);
    return r;
}

} // extern "C"
