// Patch cords: the "jpatchline" class, making a cord from boxes or from its
// dictionary, plugging it into the runtime's outlets and inlets, renumbering,
// colours, watchpoints, signal probes, the cord dictionary, the attributes
// and the accessors.  Geometry is in patchline_geometry.cpp, painting in
// patchline_paint.cpp.
#include "jpatcherlib/patcher/patchline_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include "core/runtime/inletoutlet_internal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

using namespace zam_patchline;

namespace {

// Every member is interned when the one Syms object is built, so the rest of the code compares and
// passes symbols as plain pointers. Names such as long_ and char_ carry an underscore because the
// bare words are C++ keywords.
struct Syms {
    t_symbol *nobox = gensym("nobox");
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *source = gensym("source");
    t_symbol *destination = gensym("destination");
    t_symbol *hidden = gensym("hidden");
    t_symbol *color = gensym("color");
    t_symbol *midpoints = gensym("midpoints");
    t_symbol *watchpoint_id = gensym("watchpoint_id");
    t_symbol *watchpoint_flags = gensym("watchpoint_flags");
    t_symbol *newobject = gensym("newobject");
    t_symbol *free_ = gensym("free");
    t_symbol *linechanged = gensym("linechanged");
    t_symbol *addwiretap = gensym("addwiretap");
    t_symbol *removewiretap = gensym("removewiretap");
    t_symbol *pulsate = gensym("pulsate");
    t_symbol *patchlineupdate = gensym("patchlineupdate");
    t_symbol *default_plcolor = gensym("default_plcolor");
    t_symbol *default_sigplcolor = gensym("default_sigplcolor");
    t_symbol *default_matrixplcolor = gensym("default_matrixplcolor");
    t_symbol *imprint = gensym("imprint");
    t_symbol *jpatchline = gensym("jpatchline");
    t_symbol *startprobe = gensym("startprobe");
    t_symbol *endprobe = gensym("endprobe");
    t_symbol *float64 = gensym("float64");
    t_symbol *long_ = gensym("long");
    t_symbol *char_ = gensym("char");
    t_symbol *object = gensym("object");
    t_symbol *symbol = gensym("symbol");
};
// The table is a local static, so it is built on the first call and not while static objects are
// being set up. No code here may need a symbol before gensym is ready to run.
const Syms &syms() {
    static const Syms s;
    return s;
}

// Null until jpatchline_initclass has registered the class. L and jpatchline_new both test it, so
// until then no pointer passes as a cord and no cord can be made.
t_class *s_class = nullptr;

// Both flags are needed: one closes the attribute to setting from code, the other to setting by
// the user. The values under it follow from the boxes and ports and change through the connection
// functions instead.
constexpr t_atom_long kReadOnly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;

t_object *boxobject(t_object *box) { return box ? jbox_get_object(box) : nullptr; }

// A box named by an atom: a box object, or a symbol taken through the
// patcher's name-change log, then as a box id, then as a scripting name.
// An object that is no box (an array read from a cord dictionary, say)
// names nothing.
t_object *resolvebox(t_object *p, const t_atom *a) {
    // For an object atom the box test decides at once: a non-box object gives null and is not
    // tried as a name.
    if (atom_gettype(a) == A_OBJ) {
        auto *o = static_cast<t_object *>(atom_getobj(a));
        return jbox_isjbox(o) ? o : nullptr;
    }
    if (atom_gettype(a) != A_SYM) return nullptr;
    // The name goes through the change log before either lookup, so both search with the name that
    // is valid now. If one box has it as id and another as scripting name, the id wins.
    t_symbol *s = jpatcher_getnamechange(p, atom_getsym(a));
    if (t_object *b = jpatcher_getboxfromid(p, s)) return b;
    return jpatcher_getnamedbox(p, s);
}

// A box and index pair from two atoms: false when fewer than two are
// there.
bool readpair(t_object *p, t_atom_long ac, const t_atom *av, t_object **box, t_atom_long *index) {
    // On false the outputs are left untouched, so callers preset them, as jpatchline_new does with
    // null and -1. True means just that two atoms were there: *box can still be null when the
    // first one names no box.
    if (ac < 2 || !av) return false;
    *box = resolvebox(p, av);
    *index = atom_getlong(av + 1);
    return true;
}

// A missing key gives false like a short list. The atoms still belong to the dictionary, so they
// are read here and not freed.
bool readpair_dict(t_object *p, t_object *d, t_symbol *key, t_object **box, t_atom_long *index) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, key, &ac, &av) != 0) return false;
    return readpair(p, ac, av, box, index);
}

// The object is tested for null before its class name is asked for. The result then compares
// symbol pointers, not text.
bool isdictionary(const t_atom *a) {
    return atom_gettype(a) == A_OBJ && atom_getobj(a) &&
           object_classname(static_cast<t_object *>(atom_getobj(a))) == syms().dictionary;
}

// The comparison is exact, with no tolerance. A component that has passed through a float, such as
// 0.854f, does not equal the double 0.854, and the two colours then count as different.
bool samecolor(const t_jrgba &a, const t_jrgba &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The patcher's current default of one of its cord colours: its attribute
// when it has one, else the object default, else the built-in value.
void patchercolor(t_object *p, t_symbol *attr, t_jrgba *c) {
    const Syms &y = syms();
    // The built-in value is written first, so *c holds a usable colour even when there is no
    // patcher or when a later lookup leaves it alone. The caller must pass a real pointer.
    if (attr == y.default_sigplcolor) *c = {0.854, 1.0, 0.514, 1.0};
    else if (attr == y.default_matrixplcolor) *c = {0.5, 0.9, 0.5, 1.0};
    else *c = {0.0, 0.0, 0.0, 1.0};
    if (!p) return;
    // The attribute object is fetched just as a test that the patcher has one by that name; the
    // colour is then read through it.
    if (object_attr_get(p, attr)) object_attr_getjrgba(p, attr, c);
    else jpatcher_getdefaultcolor(p, attr, c);
}

// ---- Attribute accessors. ----

// Hands out n atoms by the getter convention; false when it cannot.
bool outatoms(t_atom_long n, t_atom_long *argc, t_atom **argv) {
    // atom_alloc_array uses the caller's array when *argc and *argv are already set and allocates
    // one when both are zero. The flag saying which happened is dropped. A count of 0 is a success
    // even if no array comes back, since nothing will be written to it.
    char alloc = 0;
    return atom_alloc_array(n, argc, argv, &alloc) == 0 && (n == 0 || *argv);
}

// The coordinates start at 0 and the return codes are not looked at, so an end whose position
// cannot be worked out reads as 0 0 as long as the call leaves them alone.
t_zam_err get_point(t_jpatchline *x, bool start, t_atom_long *argc, t_atom **argv) {
    double px = 0, py = 0;
    if (start) jpatchline_getstartpoint(O(x), &px, &py);
    else jpatchline_getendpoint(O(x), &px, &py);
    if (!outatoms(2, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    atom_setfloat(*argv, px);
    atom_setfloat(*argv + 1, py);
    return ZAM_ERR_NONE;
}
t_zam_err startpoint_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_point(x, true, argc, argv);
}
t_zam_err endpoint_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_point(x, false, argc, argv);
}

// Counts points, not coordinates: three midpoints give 3 here and six atoms from midpoints_get. A
// cord without a trail counts as 0.
t_zam_err nummidpoints_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!outatoms(1, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    atom_setlong(*argv, x->trail ? x->trail->count : 0);
    return ZAM_ERR_NONE;
}

// Counts single coordinates, so 1024 values are 512 points. The same limit sizes the midpoints and
// allpoints attributes and the local array in allpoints_get; these have to stay in step.
constexpr t_atom_long kMaxPointValues = 1024;

t_zam_err midpoints_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    t_atom_long n = x->trail ? x->trail->count : 0;
    // The clamp works on whole points, so a pair is not split: 600 points would need 1200 values,
    // which is over 1024, so n becomes 512 and the rest of the trail is left out.
    if (n * 2 > kMaxPointValues) n = kMaxPointValues / 2;
    if (!outatoms(n * 2, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    for (t_atom_long i = 0; i < n; i++) {
        atom_setfloat(*argv + 2 * i, x->trail->pts[i].x);
        atom_setfloat(*argv + 2 * i + 1, x->trail->pts[i].y);
    }
    return ZAM_ERR_NONE;
}
t_zam_err midpoints_set(t_jpatchline *x, t_object *, t_atom_long argc, t_atom *argv) {
    // A null argv is accepted together with a count of 0, and that empty list is passed on to
    // jpatchline_settrail. A negative count is refused here.
    if (argc < 0 || (argc > 0 && !argv)) return ZAM_ERR_GENERIC;
    // Extra values are cut off silently. The limit is even, so the cut falls between two points.
    if (argc > kMaxPointValues) argc = kMaxPointValues;
    return jpatchline_settrail(O(x), argc, argv);
}

t_zam_err allpoints_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    // Room for 512 points on the stack. The bounds below keep n within it, whatever the length of
    // the trail.
    t_pt pts[kMaxPointValues / 2];
    t_atom_long n = 0;
    double px = 0, py = 0;
    // An end without a box is left out, so the list of a half-made cord is shorter. A reader
    // cannot assume that the first and last points are the two ends.
    if (x->box1 && jpatchline_getstartpoint(O(x), &px, &py) == 0) pts[n++] = {px, py};
    const t_atom_long mids = x->trail ? x->trail->count : 0;
    // The loop stops at 511 points to keep one slot for the end point. With 600 midpoints and both
    // boxes, the list is the start, 510 midpoints and the end: 512 points, or 1024 atoms.
    for (t_atom_long i = 0; i < mids && n < kMaxPointValues / 2 - 1; i++) pts[n++] = x->trail->pts[i];
    if (x->box2 && jpatchline_getendpoint(O(x), &px, &py) == 0) pts[n++] = {px, py};
    if (!outatoms(n * 2, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    for (t_atom_long i = 0; i < n; i++) {
        atom_setfloat(*argv + 2 * i, static_cast<float>(pts[i].x));
        atom_setfloat(*argv + 2 * i + 1, static_cast<float>(pts[i].y));
    }
    return ZAM_ERR_NONE;
}

// Pending is judged by the destination alone, the same rule as in jpatchline_get_pending. A cord
// that has box2 but no source box yet reads 0.
t_zam_err pending_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!outatoms(1, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    atom_setlong(*argv, x->box2 ? 0 : 1);
    return ZAM_ERR_NONE;
}

// The attribute needs its own setter so that the change goes through jpatchline_sethidden, which
// tells the patcher. Reading needs no getter, as the field is found by its offset.
t_zam_err hidden_set(t_jpatchline *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    jpatchline_sethidden(O(x), atom_getlong(argv) != 0 ? 1 : 0);
    return ZAM_ERR_NONE;
}

t_zam_err color_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    t_jrgba c;
    // The colour is asked for through jpatchline_getcolor and not read from the field, so a cord
    // without its own colour reports the patcher's present default.
    jpatchline_getcolor(O(x), &c);
    if (!outatoms(4, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    atom_setfloat(*argv, c.red);
    atom_setfloat(*argv + 1, c.green);
    atom_setfloat(*argv + 2, c.blue);
    atom_setfloat(*argv + 3, c.alpha);
    return ZAM_ERR_NONE;
}
t_zam_err color_set(t_jpatchline *x, t_object *, t_atom_long argc, t_atom *argv) {
    // Red, green and blue are required and alpha may be left out: the list 1 0 0 is stored as 1 0
    // 0 1, an opaque red.
    if (argc < 3 || !argv) return ZAM_ERR_GENERIC;
    t_jrgba c = {atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2),
                 argc > 3 ? atom_getfloat(argv + 3) : 1.0};
    jpatchline_setcolor(O(x), &c);
    return ZAM_ERR_NONE;
}

// Worked out from the patcher's cord list at each read, so it follows reordering. The last cord
// gives a null object.
t_zam_err nextline_get(t_jpatchline *x, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!outatoms(1, argc, argv)) return ZAM_ERR_OUT_OF_MEM;
    atom_setobj(*argv, jpatchline_get_nextline(O(x)));
    return ZAM_ERR_NONE;
}

t_zam_err defpaintmethod_set(t_jpatchline *x, t_object *, t_atom_long argc, t_atom *argv) {
    // An empty list clears the name to null. The paint method chosen earlier depends on this
    // field, so it has to be chosen again right after the change.
    x->defpaintmethod = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    jpatchline_initpaintmethod(O(x));
    return ZAM_ERR_NONE;
}

// ---- Messages. ----

void *m_insertsegment(t_jpatchline *x, t_atom_long index, double px, double py) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchline_insertsegment(O(x), index, px, py)));
}
void *m_removesegment(t_jpatchline *x, t_atom_long index) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchline_removesegment(O(x), index)));
}
void *m_completeconnection(t_jpatchline *x, t_object *box, t_atom_long index) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchline_completeconnection(O(x), box, index)));
}
void *m_setmidpoint(t_jpatchline *x, t_atom_long index, double px, double py) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchline_setmidpoint(O(x), index, px, py)));
}
void *m_offsetmidpoints(t_jpatchline *x, double dx, double dy) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatchline_offsetmidpoints(O(x), dx, dy)));
}
void *m_appendtodictionary(t_jpatchline *x, t_object *d) {
    jpatchline_appendtodictionary(O(x), d);
    return nullptr;
}
void *m_getbounds(t_jpatchline *x, t_rect *r) {
    jpatchline_getbounds(O(x), r);
    return nullptr;
}
void *m_paint(t_jpatchline *x, t_object *view, t_atom_long selected) {
    jpatchline_paint(O(x), view, selected);
    return nullptr;
}
void *m_startprobe(t_jpatchline *x, void **token) {
    jpatchline_startprobe(O(x), token);
    return nullptr;
}
void *m_getprobevalue(t_jpatchline *x, void *token, t_atom_long *argc, t_atom **argv) {
    jpatchline_getprobevalue(O(x), token, argc, argv);
    return nullptr;
}
void *m_endprobe(t_jpatchline *x) {
    jpatchline_endprobe(O(x));
    return nullptr;
}
void *m_addwiretap(t_jpatchline *x, t_atom_long id, t_atom_long flags) {
    jpatchline_addwiretap(O(x), id, flags);
    return nullptr;
}
void *m_removewiretap(t_jpatchline *x) {
    jpatchline_removewiretap(O(x));
    return nullptr;
}
void *m_disablewiretap(t_jpatchline *x) {
    jpatchline_disablewiretap(O(x));
    return nullptr;
}
void *m_pulsate(t_jpatchline *x, t_atom_long on) {
    jpatchline_pulsate(O(x), on);
    return nullptr;
}
// The free method given to class_new, so object_free on a cord ends up in jpatchline_free. This is
// also how jpatchline_new cleans up a cord it could not finish.
void *m_free(t_jpatchline *x) {
    jpatchline_free(O(x));
    return nullptr;
}

// The method named "<type>_<what>" of the object that really produces the
// cord's output, with that object, or null.
method probemethod(t_jpatchline *x, const char *what, t_object **owner, t_atom_long *ordinal) {
    if (!boxobject(x->box1) || !x->outlet) return nullptr;
    t_symbol *type = outlet_gets2(x->outlet, owner, ordinal);
    if (!type || !*owner) return nullptr;
    char name[256];
    // An empty what picks the read method: for type "signal" the name is signal_probevalue, while
    // "startprobe" gives signal_startprobe. The buffer bounds the name, so a very long type is cut
    // and then finds no method.
    std::snprintf(name, sizeof name, what[0] == '\0' ? "%s_probevalue" : "%s_%s", type->s_name, what);
    return zgetfn(*owner, gensym(name));
}

// A placeholder grows the ports its cords name, up to a bound that keeps a
// damaged file's huge index from making millions of them.
constexpr t_atom_long kMaxPlaceholderPorts = 1024;
// Indexes 0 to 1023 pass. The lower bound matters too, because -1 is the mark of an end that is
// not there.
bool growable(t_atom_long index) { return index >= 0 && index < kMaxPlaceholderPorts; }

// Finds the cord's port among the box's ports again and keeps its index.
void renumber(t_jpatchline *x, t_object *box, void *port, t_atom_long (*count)(t_object *),
              void *(*nth)(t_object *, t_atom_long), t_atom_long *index, t_atom_long notify, const char *kind) {
    if (!box || !port) return;
    const t_atom_long n = count(box);
    for (t_atom_long i = 0; i < n; i++) {
        if (nth(box, i) != port) continue;
        *index = i;
        if (notify) jpatchline_notifychanged(O(x));
        return;
    }
    object_error(O(x), "jpatchline_update%snum: %s not found", kind, kind);
}

// A port index as the user counts, from 1.
long long counted(t_atom_long index) { return static_cast<long long>(index) + 1; }

// An attribute that could not be created is skipped, so class set-up goes on with the others.
void addattr(t_class *c, t_object *attr) {
    if (attr) class_addattr(c, attr);
}

} // namespace

// ---- Shared within the cord files. ----

t_class *zam_patchline::patchline_class() { return s_class; }

// The gate that the functions taking a cord pass through: it gives null for a null pointer, for an
// object of another class and before the class exists. The magic number is compared before
// object_class is asked. The pointer must still lead to readable memory, since o_magic is read
// from it.
t_jpatchline *zam_patchline::L(t_object *x) {
    return x && s_class && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC && object_class(x) == s_class
               ? reinterpret_cast<t_jpatchline *>(x)
               : nullptr;
}

void zam_patchline::notify(t_jpatchline *x, t_symbol *msg) {
    // The patcher is the single receiver; it gets the cord and a symbol naming what happened. A
    // cord without a patcher changes silently.
    if (x->patcher) jpatcher_linenotify(x->patcher, O(x), msg);
}

extern "C" {

// ---- Construction and freeing. ----

void *jpatchline_new(t_symbol *, long argc, t_atom *argv) {
    // Takes two argument forms: a patcher and a cord dictionary, or a patcher, source box, outlet,
    // destination box and inlet. Either box may be missing, which makes a half cord that
    // jpatchline_completeconnection finishes later.
    const Syms &y = syms();
    if (argc <= 0 || !argv) return nullptr;
    if (atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) {
        error("jpatchline_new: missing patcher");
        return nullptr;
    }
    t_object *p = static_cast<t_object *>(atom_getobj(argv));
    t_object *d = argc > 1 && isdictionary(argv + 1) ? static_cast<t_object *>(atom_getobj(argv + 1)) : nullptr;
    t_object *box1 = nullptr, *box2 = nullptr;
    t_atom_long outletnum = -1, inletnum = -1;
    if (d) {
        // The results are not tested, because a missing or short entry leaves the preset null box
        // and -1 index, just like an end that was not given.
        readpair_dict(p, d, y.source, &box1, &outletnum);
        readpair_dict(p, d, y.destination, &box2, &inletnum);
    } else {
        // The source pair is atoms 1 and 2, the destination pair atoms 3 and 4. With argc 3 the
        // second call gets a count of 0 and leaves box2 null, so the cord is open at its
        // destination.
        if (readpair(p, argc - 1, argv + 1, &box1, &outletnum))
            readpair(p, argc - 3, argv + 3, &box2, &inletnum);
    }
    // An index means nothing without its box, so it goes back to -1 when the name found no box.
    // Later tests can then rely on the two belonging together.
    if (!box1) outletnum = -1;
    if (!box2) inletnum = -1;
    // This posts a message and does not stop the work; with both boxes given, jpatchline_plugin
    // refuses the cord when it finds no such outlet. Placeholders are left out because they can
    // grow the outlet on demand.
    if (box1 && !jbox_get_bogus(box1) && outletnum >= jbox_numoutlets(box1))
        object_error(boxobject(box1), "jpatchline_new: index out of range");
    // Accepted are a source with an index of 0 or more, alone or with a complete destination, or a
    // destination alone. With no box at all, or a negative index on a box that is there, nothing
    // is allocated.
    const bool ok = (box1 && outletnum >= 0 && (!box2 || inletnum >= 0)) || (!box1 && box2 && inletnum >= 0);
    if (!ok || !s_class) return nullptr;

    auto *x = static_cast<t_jpatchline *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->patcher = p;
    if (!alloctrail(x, 10)) {
        object_free(x);
        return nullptr;
    }
    x->box1 = box1;
    x->outletnum = outletnum;
    x->box2 = box2;
    x->inletnum = inletnum;
    // The ports are looked up even for a half cord, so jpatchline_gettype can tell its type while
    // the other end is still open. For a full cord jpatchline_plugin looks them up again.
    x->outlet = box1 ? jbox_getoutlet(box1, outletnum) : nullptr;
    x->inlet = box2 ? jbox_getinlet(box2, inletnum) : nullptr;
    x->straightthresh = 6.0;
    patchercolor(p, y.default_plcolor, &x->color);
    // The null box means that both ends are already stored, so this just checks and plugs them. If
    // that fails no cord is returned, and the half-built record is freed with its trail.
    if (box1 && box2 && jpatchline_completeconnection(O(x), nullptr, 0) != 0) {
        object_free(x);
        return nullptr;
    }
    if (d) {
        // The saved attributes are applied after the connection, because plugging in calls
        // jpatchline_straightenends. This way the stored midpoints are laid over whatever that
        // step did. They go through the normal setters, with their clamping and default-colour
        // test.
        dictionary_getattribute(d, y.hidden, y.hidden, O(x));
        dictionary_getattribute(d, y.color, y.color, O(x));
        dictionary_getattribute(d, y.midpoints, y.midpoints, O(x));
    }
    // Plugging in has chosen a paint method already for a full cord, but a half cord has not been
    // there. The dictionary may also have changed the cord since.
    jpatchline_initpaintmethod(O(x));
    // The cord joins the patcher's list before newobject is sent, so a receiver that walks the
    // list finds it there.
    jpatcher_linkline(p, O(x));
    // Remembers that newobject went out, so that jpatchline_free sends its matching free message
    // for a cord that listeners have heard of.
    x->announced = 1;
    notify(x, y.newobject);
    t_atom wid, wflags;
    // A watchpoint comes back when both id and flags are there as integers; one alone is ignored.
    // This comes last, so the patcher hears of the cord before it hears of its watchpoint.
    if (d && dictionary_getatom(d, y.watchpoint_id, &wid) == 0 && atom_gettype(&wid) == A_LONG &&
        dictionary_getatom(d, y.watchpoint_flags, &wflags) == 0 && atom_gettype(&wflags) == A_LONG)
        jpatchline_addwiretap(O(x), atom_getlong(&wid), atom_getlong(&wflags));
    return x;
}

void jpatchline_free(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    // The probe has to end before the unplugging: jpatchline_endprobe finds the probed object
    // through x->outlet, which jpatchline_unplug sets to null.
    if (x->plugged && x->box1 && x->box2) {
        jpatchline_endprobe(line);
        jpatchline_unplug(line);
    }
    // Sent while the cord is still in the patcher's list and its trail still exists, so a receiver
    // can look at it one last time.
    if (x->announced) notify(x, syms().free_);
    x->announced = 0;
    if (x->patcher) {
        jpatcher_unlinkline(x->patcher, line);
        // The patcher remembers the cord made last by jpatcher_connectobj. That pointer is cleared
        // here so it does not outlive the cord.
        if (t_jpatcher *p = zam_jpatcher::P(x->patcher))
            if (p->lastline == line) p->lastline = nullptr;
    }
    if (x->trail) sysmem_freeptr(x->trail);
    x->trail = nullptr;
    droppath(x);
    // The wiretap belongs to the cord: it is taken out of service first and freed after. No
    // removewiretap message goes out here, unlike in jpatchline_removewiretap.
    if (x->wiretap) {
        wiretap_remove(x->wiretap);
        object_free(x->wiretap);
        x->wiretap = nullptr;
    }
}

// ---- Making a cord in a patcher. ----

t_zam_err jpatcher_connectobj(t_object *p, t_object *box1, t_atom_long outlet, t_object *box2, t_atom_long inlet,
                              t_atom_long, t_atom_long color, t_atom_long hidden) {
    t_jpatcher *px = zam_jpatcher::P(p);
    if (!px || !box1 || !box2) return -1;
    // The same outlet and inlet cannot be joined twice. A duplicate gives -1 and leaves lastline
    // as it was.
    if (jpatcher_getpatchline(p, box1, outlet, box2, inlet)) return -1;
    // The atoms follow the list form read by jpatchline_new: patcher, source, outlet, destination,
    // inlet.
    t_atom a[5];
    atom_setobj(a, p);
    atom_setobj(a + 1, box1);
    atom_setlong(a + 2, outlet);
    atom_setobj(a + 3, box2);
    atom_setlong(a + 4, inlet);
    auto *line = static_cast<t_object *>(object_new_typed(syms().nobox, syms().jpatchline, 5, a));
    // Stored before the test, so after a failed creation lastline is null and does not point to an
    // older cord.
    px->lastline = line;
    if (!line) return -1;
    // The colour argument counts from 1 and 0 means none, so 3 picks index 2. It is narrowed to 16
    // bits before the test, so 65536 also becomes 0 and sets no colour.
    const auto c = static_cast<t_int16>(color);
    if (c != 0) {
        t_jrgba rgba = {0, 0, 0, 1};
        set_jrgba_from_boxcolor_index(c - 1, &rgba);
        jpatchline_set_color(line, &rgba);
    }
    if (hidden) jpatchline_set_hidden(line, 1);
    return 0;
}

// ---- Connection. ----

t_zam_err jpatchline_completeconnection(t_object *line, t_object *box, t_atom_long index) {
    t_jpatchline *x = L(line);
    if (!x) return -1;
    // A plugged cord has to be unplugged before it can be connected again; otherwise its ports
    // would be joined a second time.
    if (x->plugged) {
        object_error(line, "jpatchline_completeconnection: connection already completed.");
        return -1;
    }
    // The given box takes the first open end, source before destination, and the index is read as
    // an outlet or inlet number to match. A cord begun at an inlet has box2 and so gets its source
    // here. A null box skips this and works with the ends already stored.
    if (box) {
        if (!x->box1) {
            x->box1 = box;
            x->outletnum = index;
        } else if (!x->box2) {
            x->box2 = box;
            x->inletnum = index;
        } else {
            // Both ends are set already: the given box cannot be placed.
            object_error(line, "jpatchline_completeconnection: cord already has both ends.");
            return -1;
        }
    }
    if (x->box1 && x->box2) {
        // A placeholder is let through without the inlet check, because jpatchline_plugin can make
        // the missing inlet. The outlet is checked there as well.
        if (!jbox_get_bogus(x->box2) && (x->inletnum < 0 || !jbox_getinlet(x->box2, x->inletnum))) {
            object_error(line, "jpatchline_completeconnection: index out of range.");
            return -1;
        }
        return jpatchline_plugin(line);
    }
    object_error(line, "jpatchline_completeeconnection: not enough information.");
    return -1;
}

t_zam_err jpatchline_plugin(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x || !x->box1 || !x->box2) return -1;
    // The port pointers are cleared first and set again after outlet_add has worked. A failed
    // attempt leaves both null, so jpatchline_unplug and the renumbering do nothing to such a
    // cord.
    x->outlet = nullptr;
    x->inlet = nullptr;
    void *o = x->outletnum >= 0 ? jbox_getoutlet(x->box1, x->outletnum) : nullptr;
    // A placeholder stands in without its real ports, so a missing outlet is made on the spot, up
    // to the bound in growable. A real box lacking the outlet is an error instead.
    if (!o && growable(x->outletnum) && jbox_get_bogus(x->box1)) o = jbogus_makeoutlet(x->box1, x->outletnum);
    if (!o) {
        object_error(boxobject(x->box1), "jpatchline_plugin: box missing outlet number %lld", counted(x->outletnum));
        return -1;
    }
    void *i = x->inletnum >= 0 ? jbox_getinlet(x->box2, x->inletnum) : nullptr;
    if (!i && growable(x->inletnum) && jbox_get_bogus(x->box2)) i = jbogus_makeinlet(x->box2, x->inletnum);
    if (!i) {
        object_error(boxobject(x->box2), "jpatchline_plugin: box missing inlet number %lld", counted(x->inletnum));
        return -1;
    }
    // The runtime makes the final decision and may refuse the pair. The message then names the
    // class of the destination, or "?" when it has no object.
    if (outlet_add(o, i) != 0) {
        t_object *dest = boxobject(x->box2);
        t_symbol *cn = dest ? object_classname(dest) : nullptr;
        object_error(boxobject(x->box1), "error connecting outlet %lld to %s inlet %lld", counted(x->outletnum),
                     cn ? cn->s_name : "?", counted(x->inletnum));
        return -1;
    }
    // From here on the connection exists. The record is completed before the steps below, since
    // they work from the cord itself. The boxes' objects are told last, when paint method, outlet
    // order and end points are settled.
    x->plugged = 1;
    x->outlet = o;
    x->inlet = i;
    jpatchline_initpaintmethod(line);
    jbox_sort_outlet(x->box1, o);
    jpatchline_straightenends(line);
    jpatchline_notifychanged(line);
    jpatchline_patchlineupdate(line, 1);
    return 0;
}

void jpatchline_unplug(t_object *line) {
    t_jpatchline *x = L(line);
    // Both ports are needed, so a half cord and one that is already unplugged are left alone and a
    // second call does nothing. The boxes and indexes stay in the record.
    if (!x || !x->outlet || !x->inlet) return;
    x->plugged = 0;
    // The objects hear of the disconnection while the ports are still joined and the port pointers
    // still set. The link goes after that.
    jpatchline_patchlineupdate(line, 0);
    outlet_rm(x->outlet, x->inlet);
    x->outlet = nullptr;
    x->inlet = nullptr;
}

void jpatchline_patchlineupdate(t_object *line, t_atom_long connected) {
    t_jpatchline *x = L(line);
    if (!x || !x->box1 || !x->box2) return;
    t_symbol *sel = syms().patchlineupdate;
    t_object *o1 = boxobject(x->box1), *o2 = boxobject(x->box2);
    // Source first, then destination, both with the same arguments, so each can tell which end it
    // is by comparing itself with o1 and o2. An object wired to itself is told twice. An object
    // without the method is passed over.
    for (t_object *o : {o1, o2}) {
        if (o && zgetfn(o, sel))
            object_method(o, sel, line, static_cast<t_ptr_int>(connected), o1, static_cast<t_ptr_int>(x->outletnum),
                          o2, static_cast<t_ptr_int>(x->inletnum));
    }
}

// Called when the inlets of the destination box have moved. With notify 0 the index is corrected
// silently; otherwise the patcher also gets linechanged.
void jpatchline_updateinletnum(t_object *line, t_atom_long notify) {
    t_jpatchline *x = L(line);
    if (x) renumber(x, x->box2, x->inlet, jbox_numinlets, jbox_getinlet, &x->inletnum, notify, "inlet");
}

void jpatchline_updateoutletnum(t_object *line, t_atom_long notify) {
    t_jpatchline *x = L(line);
    if (x) renumber(x, x->box1, x->outlet, jbox_numoutlets, jbox_getoutlet, &x->outletnum, notify, "outlet");
}

void jpatchline_notifychanged(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    // The stored path is dropped before the message goes out, so a receiver that reacts at once
    // does not work with the old shape.
    droppath(x);
    notify(x, syms().linechanged);
}

t_symbol *outlet_gets2(void *outlet, t_object **owner, t_atom_long *ordinal) {
    // A chain through subpatcher inlets is followed to the outlet that
    // really sends; the depth bound keeps a damaged chain from looping.
    for (int depth = 0; depth < 256 && zam_io::is_outlet(outlet); depth++) {
        auto *o = static_cast<t_outlet *>(outlet);
        // Written at each step, so the last write is the outlet whose type is returned. After a
        // null result it can hold an owner met on the way and must not be used.
        if (owner) *owner = o->o_owner;
        // No chain means that this outlet sends by itself: the walk ends with its type and its
        // ordinal within the owner.
        if (!o->o_chain) {
            if (ordinal) *ordinal = outlet_ordinal(o);
            return o->o_type;
        }
        void *next = nullptr;
        // The inlet's list keeps each feeder in the d_method field, hence the cast. The first
        // feeder that is an outlet is followed and the others are ignored, so with several feeders
        // that one decides the type.
        for (t_dll *n = o->o_chain->i_feeders; n; n = n->d_next) {
            void *feeder = reinterpret_cast<void *>(n->d_method);
            if (zam_io::is_outlet(feeder)) {
                next = feeder;
                break;
            }
        }
        if (!next) return nullptr;
        outlet = next;
    }
    return nullptr;
}

t_symbol *jpatchline_gettype(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return nullptr;
    // The sending side decides whenever an outlet is known, even if its chain leads nowhere and
    // the answer is null. The inlet's type is used just for a cord that has no outlet yet.
    if (x->outlet) return outlet_gets2(x->outlet, nullptr, nullptr);
    if (x->inlet && zam_io::is_inlet(x->inlet)) return static_cast<t_inlet *>(x->inlet)->i_type;
    return nullptr;
}

// ---- Colours. ----

void jpatchline_getcolor(t_object *line, t_jrgba *color) {
    t_jpatchline *x = L(line);
    if (!x || !color) return;
    // Without hascolor the stored field is ignored and the default is looked up afresh, so such
    // cords follow when the patcher's default changes.
    if (x->hascolor) *color = x->color;
    else patchercolor(x->patcher, syms().default_plcolor, color);
}

void jpatchline_setcolor(t_object *line, const t_jrgba *color) {
    t_jpatchline *x = L(line);
    if (!x || !color) return;
    x->color = *color;
    t_jrgba def;
    patchercolor(x->patcher, syms().default_plcolor, &def);
    // Choosing the default colour means having no colour of one's own: hascolor goes to 0, the
    // cord follows later changes of the default, and its colour is normally left out when saving.
    const bool isdefault = samecolor(*color, def) ||
                           (x->patcher && defaults_comparecolor(x->patcher, syms().default_plcolor, color));
    x->hascolor = isdefault ? 0 : 1;
    notify(x, syms().color);
}

// Signal and matrix colours come from the patcher's defaults alone; the cord's own colour plays no
// part here.
void jpatchline_getsignalcolor(t_object *line, t_jrgba *color) {
    t_jpatchline *x = L(line);
    if (x && color) patchercolor(x->patcher, syms().default_sigplcolor, color);
}

void jpatchline_getmatrixcolor(t_object *line, t_jrgba *color) {
    t_jpatchline *x = L(line);
    if (x && color) patchercolor(x->patcher, syms().default_matrixplcolor, color);
}

void jpatchline_sethidden(t_object *line, char hidden) {
    t_jpatchline *x = L(line);
    if (!x) return;
    x->hidden = hidden ? 1 : 0;
    notify(x, syms().hidden);
}

void jpatchline_pulsate(t_object *line, t_atom_long on) {
    t_jpatchline *x = L(line);
    if (!x) return;
    x->pulsate = on ? 1 : 0;
    // Stopping sets the phase back to 0, so the next pulsation starts from the beginning.
    if (!x->pulsate) x->pulsephase = 0;
    notify(x, syms().pulsate);
}

// ---- Watchpoints. ----

void jpatchline_addwiretap(t_object *line, t_atom_long id, t_atom_long flags) {
    t_jpatchline *x = L(line);
    if (!x) return;
    // A cord has at most one wiretap. Adding again changes the flags of the present one, keeps its
    // old id and sends linechanged instead of addwiretap.
    if (x->wiretap) {
        wiretap_set_flags(x->wiretap, flags);
        notify(x, syms().linechanged);
        return;
    }
    x->wiretap = wiretap_new(x->outlet, boxobject(x->box1), boxobject(x->box2), x->inlet, x->patcher, line, id,
                             flags);
    if (x->wiretap) notify(x, syms().addwiretap);
}

void jpatchline_removewiretap(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    // The message goes out first, while x->wiretap can still be read by the receiver. It is sent
    // even when the cord has no wiretap.
    notify(x, syms().removewiretap);
    if (!x->wiretap) return;
    wiretap_remove(x->wiretap);
    object_free(x->wiretap);
    x->wiretap = nullptr;
}

void jpatchline_disablewiretap(t_object *line) {
    t_jpatchline *x = L(line);
    if (!x) return;
    // Flags of 0 switch the wiretap off but keep the object and its id, so a later
    // jpatchline_addwiretap just sets new flags on it.
    if (x->wiretap) wiretap_set_flags(x->wiretap, 0);
    notify(x, syms().linechanged);
}

// ---- Signal probes. ----

void jpatchline_startprobe(t_object *line, void **token) {
    t_jpatchline *x = L(line);
    if (token) *token = nullptr;
    if (!x) return;
    // Set even if the producing object has no startprobe method, so that jpatchline_endprobe still
    // clears it. The token is not used and is handed back as null.
    x->probing = 1;
    t_object *owner = nullptr;
    t_atom_long ordinal = 0;
    if (method m = probemethod(x, "startprobe", &owner, &ordinal)) m(owner);
}

void jpatchline_getprobevalue(t_object *line, void *, t_atom_long *argc, t_atom **argv) {
    t_jpatchline *x = L(line);
    if (!argc) return;
    t_object *owner = nullptr;
    t_atom_long ordinal = 0;
    method m = x ? probemethod(x, "", &owner, &ordinal) : nullptr;
    // Without a cord or a probe method the answer is an empty list, so callers test *argc and not
    // a return code.
    if (!m) {
        *argc = 0;
        return;
    }
    // Starts at 0, so a method that does not write it counts as successful. Any other value turns
    // the answer into an empty list.
    t_atom_long status = 0;
    m(owner, static_cast<t_ptr_int>(-1), static_cast<t_ptr_int>(ordinal), &status, argc, argv);
    if (status != 0) *argc = 0;
}

void jpatchline_endprobe(t_object *line) {
    t_jpatchline *x = L(line);
    // The flag pairs the two calls: without a start there is no end message, and a second end does
    // nothing.
    if (!x || !x->probing) return;
    t_object *owner = nullptr;
    t_atom_long ordinal = 0;
    if (method m = probemethod(x, "endprobe", &owner, &ordinal)) m(owner);
    x->probing = 0;
}

// ---- The cord dictionary. ----

void jpatchline_appendtodictionary(t_object *line, t_object *d) {
    const Syms &y = syms();
    t_jpatchline *x = L(line);
    if (!x || !d) return;
    t_atom a[2];
    // Each end is stored as box id and index, the pair that readpair_dict reads back. A missing
    // end is written too, so both keys have two atoms.
    atom_setsym(a, x->box1 ? jbox_get_id(x->box1) : gensym(""));
    atom_setlong(a + 1, x->outletnum);
    dictionary_appendatoms(d, y.source, 2, a);
    atom_setsym(a, x->box2 ? jbox_get_id(x->box2) : gensym(""));
    atom_setlong(a + 1, x->inletnum);
    dictionary_appendatoms(d, y.destination, 2, a);
    dictionary_appendattribute(d, y.hidden, y.hidden, line);
    // A cord that follows the default is saved without a colour, unless the patcher's imprint is
    // on. The default is then written out as it is now. On reading, jpatchline_setcolor compares
    // it with the default of the patcher it lands in, so it becomes the cord's own colour if the
    // two differ.
    if (x->hascolor || (x->patcher && object_attr_getchar(x->patcher, y.imprint)))
        dictionary_appendattribute(d, y.color, y.color, line);
    dictionary_appendattribute(d, y.midpoints, y.midpoints, line);
    // Watchpoints are saved just when the user's preference asks for it. Id and flags are written
    // together because jpatchline_new needs both.
    if (x->wiretap && preferences_getlong("savewatchpoints")) {
        dictionary_appendlong(d, y.watchpoint_id, wiretap_get_id(x->wiretap));
        dictionary_appendlong(d, y.watchpoint_flags, wiretap_get_flags(x->wiretap));
    }
}

// ---- Accessors. ----

t_zam_err jpatchline_get_startpoint(t_object *line, double *x, double *y) {
    if (!L(line) || !x || !y) return -1;
    double v[2];
    // Read through the attribute, which ends in startpoint_get. The caller's variables are written
    // after both values have arrived, so they keep their contents on failure.
    if (object_attr_getdouble_array(line, gensym("startpoint"), 2, v) != 2) return -1;
    *x = v[0];
    *y = v[1];
    return 0;
}

t_zam_err jpatchline_get_endpoint(t_object *line, double *x, double *y) {
    if (!L(line) || !x || !y) return -1;
    double v[2];
    if (object_attr_getdouble_array(line, gensym("endpoint"), 2, v) != 2) return -1;
    *x = v[0];
    *y = v[1];
    return 0;
}

// The read-only fields are read from the record: the patcher walks every
// cord with them and nothing can run on the way.
t_atom_long jpatchline_get_nummidpoints(t_object *line) {
    t_jpatchline *x = L(line);
    return x && x->trail ? x->trail->count : 0;
}
t_object *jpatchline_get_box1(t_object *line) { return L(line) ? L(line)->box1 : nullptr; }
t_object *jpatchline_get_box2(t_object *line) { return L(line) ? L(line)->box2 : nullptr; }
// The 0 for something that is no cord looks the same as the first port. A cord whose end was
// missing at creation gives -1.
t_atom_long jpatchline_get_outletnum(t_object *line) { return L(line) ? L(line)->outletnum : 0; }
t_atom_long jpatchline_get_inletnum(t_object *line) { return L(line) ? L(line)->inletnum : 0; }
char jpatchline_get_pulsate(t_object *line) { return L(line) ? L(line)->pulsate : 0; }
t_atom_long jpatchline_get_pulsephase(t_object *line) { return L(line) ? L(line)->pulsephase : 0; }
void jpatchline_set_pulsephase(t_object *line, t_atom_long phase) {
    // Keeps the phase in 0 to 5 for negative input too, where % alone would give a negative rest:
    // -1 becomes (-1 + 6) % 6 = 5, and 7 becomes 1.
    if (t_jpatchline *x = L(line)) x->pulsephase = static_cast<char>(((phase % 6) + 6) % 6);
}
char jpatchline_get_pending(t_object *line) { return L(line) && !L(line)->box2 ? 1 : 0; }
char jpatchline_get_hidden(t_object *line) { return L(line) ? object_attr_getchar(line, syms().hidden) : 0; }
void jpatchline_set_hidden(t_object *line, char hidden) {
    // Goes through the attribute, so hidden_set and jpatchline_sethidden run and the patcher is
    // told; writing the field directly would skip that.
    if (L(line)) object_attr_setchar(line, syms().hidden, hidden);
}
char jpatchline_get_straightstart(t_object *line) {
    return L(line) ? object_attr_getchar(line, gensym("straightstart")) : 0;
}
void jpatchline_set_straightstart(t_object *line, char on) {
    if (L(line)) object_attr_setchar(line, gensym("straightstart"), on);
}
char jpatchline_get_straightend(t_object *line) {
    return L(line) ? object_attr_getchar(line, gensym("straightend")) : 0;
}
void jpatchline_set_straightend(t_object *line, char on) {
    if (L(line)) object_attr_setchar(line, gensym("straightend"), on);
}
double jpatchline_get_straightthresh(t_object *line) {
    return L(line) ? object_attr_getfloat(line, gensym("straightthresh")) : 0;
}
void jpatchline_set_straightthresh(t_object *line, double d) {
    if (L(line)) object_attr_setfloat(line, gensym("straightthresh"), d);
}
t_object *jpatchline_get_nextline(t_object *line) {
    t_jpatchline *x = L(line);
    t_linklist *lines = x ? jpatcher_getlinelist(x->patcher) : nullptr;
    if (!lines) return nullptr;
    void *next = nullptr;
    // A cord may not be in the list yet, for instance while it is being made, so membership is
    // checked before asking for its neighbour. For the last cord next stays null.
    if (linklist_objptr2index(lines, line) < 0) return nullptr;
    linklist_next(lines, line, &next);
    return static_cast<t_object *>(next);
}
t_object *jpatchline_get_wiretap(t_object *line) { return L(line) ? L(line)->wiretap : nullptr; }
t_zam_err jpatchline_get_color(t_object *line, t_jrgba *color) {
    if (!L(line) || !color) return -1;
    double v[4];
    // The attribute's getter fills in the patcher's default when the cord has no colour of its
    // own, so four values come back in either case.
    if (object_attr_getdouble_array(line, syms().color, 4, v) != 4) return -1;
    *color = {v[0], v[1], v[2], v[3]};
    return 0;
}
t_zam_err jpatchline_set_color(t_object *line, const t_jrgba *color) {
    if (!L(line) || !color) return -1;
    const double v[4] = {color->red, color->green, color->blue, color->alpha};
    return object_attr_setdouble_array(line, syms().color, 4, v);
}

// ---- Class set-up. ----

void jpatchline_initclass(void) {
    // A second call does nothing. After a failed one s_class is still null, so the set-up can be
    // tried again.
    if (s_class) return;
    const Syms &y = syms();
    t_class *c = class_new("jpatchline", as_method(jpatchline_new), as_method(m_free), sizeof(t_jpatchline), nullptr, A_GIMME, 0);
    if (!c) return;
    // The attribute and method machinery keeps its per-object data in this field, so its place
    // must be set before the class is used.
    class_obexoffset_set(c, offsetof(t_jpatchline, obex));
    auto off = [](size_t o) { return static_cast<t_atom_long>(o); };
    // An attribute with its own getter that computes the value has offset 0, as no field lies
    // behind it. The others give the offset of the field that is read or written directly when no
    // accessor is named.
    addattr(c, attr_offset_array_new("startpoint", y.float64, 2, kReadOnly, as_method(startpoint_get), nullptr, 0, 0));
    addattr(c, attr_offset_array_new("endpoint", y.float64, 2, kReadOnly, as_method(endpoint_get), nullptr, 0, 0));
    addattr(c, attr_offset_new("nummidpoints", y.long_, kReadOnly, as_method(nummidpoints_get), nullptr, 0));
    addattr(c, attr_offset_array_new("midpoints", y.float64, kMaxPointValues, 0, as_method(midpoints_get), as_method(midpoints_set),
                                     0, 0));
    addattr(c, attr_offset_array_new("allpoints", y.float64, kMaxPointValues, kReadOnly, as_method(allpoints_get), nullptr, 0,
                                     0));
    addattr(c, attr_offset_new("box1", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_jpatchline, box1))));
    addattr(c, attr_offset_new("outletnum", y.long_, kReadOnly, nullptr, nullptr,
                               off(offsetof(t_jpatchline, outletnum))));
    addattr(c, attr_offset_new("box2", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_jpatchline, box2))));
    addattr(c, attr_offset_new("inletnum", y.long_, kReadOnly, nullptr, nullptr,
                               off(offsetof(t_jpatchline, inletnum))));
    addattr(c, attr_offset_new("pending", y.char_, kReadOnly, as_method(pending_get), nullptr, 0));
    addattr(c, attr_offset_new("hidden", y.char_, 0, nullptr, as_method(hidden_set), off(offsetof(t_jpatchline, hidden))));
    addattr(c, attr_offset_array_new("color", y.float64, 4, 0, as_method(color_get), as_method(color_set), 0,
                                     off(offsetof(t_jpatchline, color))));
    // No setter is named here or for the two switches below, so setting them stores the value
    // without the linechanged message that jpatchline_notifychanged sends.
    addattr(c, attr_offset_new("straightthresh", y.float64, 0, nullptr, nullptr,
                               off(offsetof(t_jpatchline, straightthresh))));
    addattr(c, attr_offset_new("straightstart", y.char_, 0, nullptr, nullptr,
                               off(offsetof(t_jpatchline, straightstart))));
    addattr(c, attr_offset_new("straightend", y.char_, 0, nullptr, nullptr, off(offsetof(t_jpatchline, straightend))));
    addattr(c, attr_offset_new("nextline", y.object, kReadOnly, as_method(nextline_get), nullptr, 0));
    addattr(c, attr_offset_new("wiretap", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_jpatchline, wiretap))));
    addattr(c, attr_offset_new("inlet", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_jpatchline, inlet))));
    addattr(c, attr_offset_new("outlet", y.object, kReadOnly, nullptr, nullptr, off(offsetof(t_jpatchline, outlet))));
    addattr(c, attr_offset_new("defpaintmethod", y.symbol, 0, nullptr, as_method(defpaintmethod_set),
                               off(offsetof(t_jpatchline, defpaintmethod))));

    // Messages with listed types are checked and converted by the runtime. Those marked A_CANT
    // cannot be sent from a patch and are called from code, whose arguments must match the wrapper
    // exactly. The A_GIMMEBACK ones take a list and return their result in an atom.
    class_addmethod(c, as_method(m_insertsegment), "insertsegment", A_LONG, A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(m_removesegment), "removesegment", A_LONG, 0);
    class_addmethod(c, as_method(m_completeconnection), "completeconnection", A_OBJ, A_LONG, 0);
    class_addmethod(c, as_method(m_setmidpoint), "setmidpoint", A_LONG, A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(m_offsetmidpoints), "offsetmidpoints", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(jpatchline_movesegment), "movesegment", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(jpatchline_hittest), "hittest", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(jpatchline_straighten), "straighten", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(m_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, as_method(m_getbounds), "getbounds", A_CANT, 0);
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_startprobe), "startprobe", A_CANT, 0);
    class_addmethod(c, as_method(m_getprobevalue), "getprobevalue", A_CANT, 0);
    class_addmethod(c, as_method(m_endprobe), "endprobe", A_CANT, 0);
    class_addmethod(c, as_method(m_addwiretap), "addwiretap", A_CANT, 0);
    class_addmethod(c, as_method(m_removewiretap), "removewiretap", A_CANT, 0);
    class_addmethod(c, as_method(m_disablewiretap), "disablewiretap", A_CANT, 0);
    class_addmethod(c, as_method(m_pulsate), "pulsate", A_LONG, 0);
    route_addmethods(c);
    // Registered in the nobox name space, the same one jpatcher_connectobj names when it makes a
    // cord; the two must agree.
    if (class_register(y.nobox, c) != 0) {
        class_free(c);
        return;
    }
    // Pending notifications of a freed cord are withdrawn with it.
    c->c_flags |= CLASS_FLAG_PURGE;
    // Published last, so a class that failed to register is not seen by L or jpatchline_new.
    s_class = c;
    register_styles();
}

} // extern "C"
