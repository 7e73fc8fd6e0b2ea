// The old patchbox functions (see include/zam/zam_patchbox.h).
#include "zam/zam.h"
#include "zam/zam_patchbox.h"

namespace {

// Turns a message's atoms into the fixed arguments of a box-making function, and writes a box back
// as a "#P" line. patchbox and lpatchbox share read_values and differ in whether values are cut to
// 16 bits; getpatbox finds the patcher in the first atom and passes surplus atoms on as an array.
constexpr t_atom_long kDefaultPosition = 50;

// A missing atom, a null array and an atom of another type all give false, so callers use one
// fallback for all three.
bool is_long(short argc, const t_atom *argv, short i) { return argv && i < argc && atom_gettype(argv + i) == A_LONG; }

// The eight values of patchbox: x, y, the third and the fourth to eighth.
void read_values(short argc, t_atom *argv, t_atom_long def, t_atom_long v[8]) {
    if (argc < 0) argc = 0;
    // The position is taken as a pair or not at all: with atoms 120, 3.5, 10, the float in second
    // place gives x and y 50, while the third value is still 10.
    const bool xy = is_long(argc, argv, 0) && is_long(argc, argv, 1);
    v[0] = xy ? atom_getlong(argv) : kDefaultPosition;
    v[1] = xy ? atom_getlong(argv + 1) : kDefaultPosition;
    v[2] = is_long(argc, argv, 2) ? atom_getlong(argv + 2) : def;
    for (short i = 3; i < 8; i++) v[i] = is_long(argc, argv, i) ? atom_getlong(argv + i) : 0;
}

using boxfn = void *(*)(void *, t_atom_long, t_atom_long, t_atom_long, t_atom_long, t_atom_long, t_atom_long,
                        t_atom_long, t_atom_long);

} // namespace

extern "C" {

void *patchbox(void *patcher, method fn, short argc, t_atom *argv, short defaultvalue) {
    if (!fn) return nullptr;
    t_atom_long v[8];
    read_values(argc, argv, defaultvalue, v);
    // Keeps the low 16 bits and extends their sign, so 70000 becomes 4464 and 40000 becomes
    // -25536.
    for (t_atom_long &x : v) x = static_cast<short>(static_cast<t_uint32>(x) & 0xFFFF);
    return reinterpret_cast<boxfn>(fn)(patcher, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void *lpatchbox(void *patcher, method fn, short argc, t_atom *argv, short defaultvalue) {
    if (!fn) return nullptr;
    t_atom_long v[8];
    read_values(argc, argv, defaultvalue, v);
    return reinterpret_cast<boxfn>(fn)(patcher, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

void *getpatbox(method fn, short argc, t_atom *argv, short defaultvalue) {
    t_object *p = nullptr;
    if (argv && argc > 0 && atom_gettype(argv) == A_SYM && atom_getsym(argv)) {
        auto *thing = reinterpret_cast<t_object *>(atom_getsym(argv)->s_thing);
        // A symbol bound to anything but a jpatcher is refused like a missing one.
        if (thing && object_classname(thing) == gensym("jpatcher")) p = thing;
    }
    if (!p) {
        error("getpatbox: bad patcher");
        return nullptr;
    }
    if (!fn) return nullptr;
    const bool xy = is_long(argc, argv, 1) && is_long(argc, argv, 2);
    const short x = static_cast<short>(xy ? atom_getlong(argv + 1) : kDefaultPosition);
    const short y = static_cast<short>(xy ? atom_getlong(argv + 2) : kDefaultPosition);
    const short third = static_cast<short>(is_long(argc, argv, 3) ? atom_getlong(argv + 3) : defaultvalue);
    // The patcher, x, y and third value use four atoms. With six atoms, count is 2 and rest points
    // at the fifth, inside the caller's array; with four or fewer, rest is null.
    const t_atom_long count = argc > 4 ? argc - 4 : 0;
    t_atom *rest = count ? argv + 4 : nullptr;
    using fnp = void *(*)(void *, t_atom_long, t_atom_long, t_atom_long, t_atom_long, t_atom *);
    return reinterpret_cast<fnp>(fn)(p, x, y, third, count, rest);
}

void general_save(t_symbol *classname, const t_patchbox_rect *r, void *buffer, short hidden, t_atom_long value) {
    if (!classname || !r || !buffer) return;
    // The width is stored in place of the right edge: left 20 and right 95 give 75.
    const t_atom_long width = static_cast<t_atom_long>(r->right) - r->left;
    if (hidden)
        binbuf_vinsert(buffer, "sssllll", gensym("#P"), gensym("hidden"), classname, static_cast<t_atom_long>(r->left),
                       static_cast<t_atom_long>(r->top), width, value);
    else
        binbuf_vinsert(buffer, "ssllll", gensym("#P"), classname, static_cast<t_atom_long>(r->left),
                       static_cast<t_atom_long>(r->top), width, value);
}

} // extern "C"
