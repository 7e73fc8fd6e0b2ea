// The box header: the class set-up every box class shares, a box's
// creation, readiness and freeing, its notifications and its plain
// attributes (see include/zam/zam_jbox.h).  Main thread only.
#include "jpatcherlib/box/jbox_internal.h"

#include "jpatcherlib/box/boxorder_internal.h"

#include "core/objects/attr_internal.h"
#include "core/runtime/inletoutlet_internal.h"
#include "core/objects/attr_internal.h"
#include "jpatcherlib/patcher/names_internal.h"
#include "zam/zam_debug.h"
#include "zam/zam_jpatcher.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace zam_box;

// Gives box classes their common attributes and messages, and carries one box from creation to
// freeing. A class calls jbox_initclass once; its constructor then calls jbox_new, stores the
// object the box holds, and calls jbox_ready, and its free method ends in jbox_free. Setters write
// a field of t_jbox and mostly tell the patcher through notify, which stays silent until jbox_new
// has linked the box, so values read from a dictionary raise no news. The state shared between
// boxes is the symbol table, the instance counts, the record of the box whose keys are being read,
// and the bindings that creation saves and restores.
extern "C" char g_jnewobj_fresh_poundb;

namespace {

// Symbols are compared by pointer throughout, which works because gensym returns the same pointer
// for the same text. Keeping them here also spares a table search on each attribute access or
// notification.
struct Syms {
    t_symbol *P = gensym("#P");
    t_symbol *B = gensym("#B");
    t_symbol *D = gensym("#D");
    t_symbol *box = gensym("box");
    t_symbol *nobox = gensym("nobox");
    t_symbol *empty = gensym("");
    t_symbol *id = gensym("id");
    t_symbol *text = gensym("text");
    t_symbol *textfield = gensym("textfield");
    t_symbol *settext = gensym("settext");
    t_symbol *arguments = gensym("arguments");
    t_symbol *frozen_text = gensym("frozen_text");
    t_symbol *replaced_args = gensym("replaced_args");
    t_symbol *frozen = gensym("frozen");
    t_symbol *autofrozen = gensym("autofrozen");
    t_symbol *freezevalue = gensym("freezevalue");
    t_symbol *rect = gensym("rect");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *presentation_rect = gensym("presentation_rect");
    t_symbol *patching_position = gensym("patching_position");
    t_symbol *presentation_position = gensym("presentation_position");
    t_symbol *presentation = gensym("presentation");
    t_symbol *textcolor = gensym("textcolor");
    t_symbol *prototypename = gensym("prototypename");
    t_symbol *orderbefore = gensym("orderbefore");
    t_symbol *orderfront = gensym("orderfront");
    t_symbol *fixwidth = gensym("fixwidth");
    t_symbol *linecount = gensym("linecount");
    t_symbol *presentation_linecount = gensym("presentation_linecount");
    t_symbol *nextfocus = gensym("nextfocus");
    t_symbol *prevfocus = gensym("prevfocus");
    t_symbol *ready = gensym("ready");
    t_symbol *paint = gensym("paint");
    t_symbol *attr_modified = gensym("attr_modified");
    t_symbol *free_ = gensym("free");
    t_symbol *newobject = gensym("newobject");
    t_symbol *color = gensym("color");
    t_symbol *hidden = gensym("hidden");
    t_symbol *varname_set = gensym("varname_set");
    t_symbol *varname_unset = gensym("varname_unset");
    t_symbol *ignoreclick = gensym("ignoreclick");
    t_symbol *background = gensym("background");
    t_symbol *opaque = gensym("opaque");
    t_symbol *useimagebuffer = gensym("useimagebuffer");
    t_symbol *annotation = gensym("annotation");
    t_symbol *showcaption = gensym("showcaption");
    t_symbol *hidecaption = gensym("hidecaption");
    t_symbol *grabfocus = gensym("grabfocus");
    t_symbol *newobj = gensym("newobj");
    t_symbol *message = gensym("message");
    t_symbol *comment = gensym("comment");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *jbogus = gensym("jbogus");
    t_symbol *bpatcher = gensym("bpatcher");
    t_symbol *helpname = gensym("helpname");
    t_symbol *subpatcher = gensym("subpatcher");
    t_symbol *pupdate = gensym("pupdate");
    t_symbol *filename = gensym("filename");
    t_symbol *name = gensym("name");
    t_symbol *droprole = gensym("droprole");
    t_symbol *newest = gensym("g_zam_newest");
    t_symbol *newest_box = gensym("g_zam_newest_box");
    t_symbol *instances = gensym("jbox_instances");
    t_symbol *bytecount = gensym("jbox_bytecount");
    t_symbol *s_char = gensym("char");
    t_symbol *s_long = gensym("long");
    t_symbol *s_float64 = gensym("float64");
    t_symbol *s_symbol = gensym("symbol");
    t_symbol *s_object = gensym("object");
    t_symbol *s_atom = gensym("atom");
};
// The table is built on the first call and not while the program loads, so gensym is not run by a
// static initialiser. After that the call hands back the same table.
const Syms &syms() {
    static const Syms s;
    return s;
}

// Access of the box attributes.
constexpr t_atom_long kUser = 0;
// kReadOnly is kHidden with one more bit, 0x300 | 0x2 = 0x302. Most registrations add
// JBOX_ATTR_FLAG to these values; "opaque", "editactive", "useimagebuffer", "paintoverchildren"
// and "prototypename" pass kHidden alone.
constexpr t_atom_long kHidden = 0x300;
constexpr t_atom_long kReadOnly = 0x302;
constexpr t_atom_long kWriteOnly = 0x101;

// Raised at the end of jbox_new and lowered in jbox_free, so it counts boxes whose creation went
// through to the end.
t_atom_long s_instances = 0;
// Changed only while zamdebug_isenabled says so, by the class's instance size; text, hints and
// other separate blocks are not in it.
t_atom_long s_bytes = 0;
t_class *s_last_box_class = nullptr;

// ---- Small helpers. ----

char *copy_text(const char *s) {
    // The caller owns the result and frees it with sysmem_freeptr. The block includes the
    // terminator, so "abc" takes 4 bytes. Null comes back for a null text or a failed allocation,
    // and the setters take it as failure.
    if (!s) return nullptr;
    const size_t n = std::strlen(s);
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (p) std::memcpy(p, s, n + 1);
    return p;
}

// Box notifications reach the patcher once the box is among its boxes:
// before that no view knows it.
bool linked(t_jbox *b) { return b->b_patcher && b->b_id && jpatcher_getboxfromid(b->b_patcher, b->b_id) == O(b); }

// Setters call this freely, even while jbox_new is still reading keys: the box is not yet in the
// patcher's list then and nothing is sent. jbox_new therefore sends "varname_set" itself once the
// box is linked.
void notify(t_jbox *b, t_symbol *msg) {
    if (linked(b)) jpatcher_boxnotify(b->b_patcher, O(b), msg);
}

// Shared end of the symbol getters: a null symbol is answered as the empty symbol, so the caller
// gets one atom to read. The result is 0, or -4 when no atom could be had.
t_zam_err answer_sym(t_atom_long *argc, t_atom **argv, t_symbol *s) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    atom_setsym(*argv, s ? s : syms().empty);
    return 0;
}

t_zam_err answer_obj(t_atom_long *argc, t_atom **argv, void *o) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    atom_setobj(*argv, o);
    return 0;
}

// Answers n numbers, or -4 without writing any when the array cannot be had. The values are
// copied, so v may be a local array of the getter.
t_zam_err answer_floats(t_atom_long *argc, t_atom **argv, const double *v, t_atom_long n) {
    char alloc = 0;
    if (atom_alloc_array(n, argc, argv, &alloc) != 0) return -4;
    for (t_atom_long i = 0; i < n; i++) atom_setfloat(*argv + i, v[i]);
    *argc = n;
    return 0;
}

// A number read as the 32-bit float the attribute setters take; a value
// that is not finite reads as 0 so that no rectangle or colour holds it.
double finite_float(const t_atom *a) {
    const double v = atom_getfloat(a);
    return std::isfinite(v) ? v : 0.0;
}

// ---- Attribute accessors. ----

using Getter = t_zam_err (*)(t_jbox *, t_object *, t_atom_long *, t_atom **);
using Setter = t_zam_err (*)(t_jbox *, t_object *, t_atom_long, t_atom *);

// Any non-zero number is stored as 1. The patcher is told even when the value did not change,
// unlike set_background and set_presentation, which return early.
t_zam_err set_hidden(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    b->b_hidden = atom_getlong(argv) != 0;
    notify(b, syms().hidden);
    return 0;
}

// The colour lives in the text field and not in t_jbox, so this getter asks the field. A box
// without one answers zero atoms and success, which a caller must tell apart from four numbers.
t_zam_err get_textcolor(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!b->b_textfield) {
        *argc = 0;
        return 0;
    }
    t_atom_long n = 0;
    t_atom *v = nullptr;
    // n and v start at 0 and null, so the values come back in a block that this function has to
    // free on both ways out. Fewer than four atoms count as no colour.
    if (object_attr_getvalueof(b->b_textfield, syms().textcolor, &n, &v) != 0 || n < 4 || !v) {
        if (v) sysmem_freeptr(v);
        *argc = 0;
        return 0;
    }
    // The components are copied out first because v is freed before the answer is written.
    double c[4];
    for (int i = 0; i < 4; i++) c[i] = atom_getfloat(v + i);
    sysmem_freeptr(v);
    return answer_floats(argc, argv, c, 4);
}

// Too few components or a missing text field is ignored with a result of 0, not reported. Exactly
// four atoms are passed on, so extra ones are dropped. jbox_new must make the text field before it
// applies "textcolor", or the colour would be lost here.
t_zam_err set_textcolor(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 4 || !argv || !b->b_textfield) return 0;
    object_attr_setvalueof(b->b_textfield, syms().textcolor, 4, argv);
    return 0;
}

t_zam_err get_hint(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, b->b_hint ? gensym(b->b_hint) : syms().empty);
}

// An atom that is not a symbol clears the hint to the empty text, where set_annotation refuses it
// with -1. No notification is sent.
t_zam_err set_hint(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const char *text = atom_gettype(argv) == A_SYM ? atom_getsym(argv)->s_name : "";
    // The copy is made before the old text is freed, so a failed allocation leaves the box with
    // the hint it had.
    char *copy = copy_text(text);
    if (!copy) return -1;
    if (b->b_hint) sysmem_freeptr(b->b_hint);
    b->b_hint = copy;
    return 0;
}

t_zam_err get_annotation(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, b->b_annotation ? gensym(b->b_annotation) : syms().empty);
}

// Only a symbol is accepted; anything else gives -1 and leaves the text alone. As in set_hint, the
// new copy exists before the old block is freed.
t_zam_err set_annotation(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return -1;
    char *copy = copy_text(atom_getsym(argv)->s_name);
    if (!copy) return -1;
    if (b->b_annotation) sysmem_freeptr(b->b_annotation);
    b->b_annotation = copy;
    notify(b, syms().annotation);
    return 0;
}

// The box palette of the one-atom colour form.
const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97}, {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
    {40, 204, 140},  {74, 156, 97},  {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174}, {255, 138, 215}};

// One atom is a palette index, three are red, green and blue with alpha 1, and four or more give
// alpha as well; two atoms fit no form and are refused. Index 1 becomes 204/255, 156/255, 97/255,
// about 0.8, 0.612, 0.38.
t_zam_err set_color(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || argc == 2) return -1;
    t_jrgba c;
    if (argc == 1) {
        t_atom_long i = atom_getlong(argv);
        // An index outside the table reads as entry 0, so 20 or -3 gives white and never reaches
        // past the 16 rows.
        if (i < 0 || i > 15) i = 0;
        c = {kPalette[i][0] / 255.0, kPalette[i][1] / 255.0, kPalette[i][2] / 255.0, 1.0};
    } else {
        // Each component passes through a 32-bit float before it is stored as a double, so 0.1 is
        // kept as about 0.100000001. Infinite and NaN input becomes 0 on the way.
        auto f = [](const t_atom *a) { return static_cast<double>(static_cast<float>(finite_float(a))); };
        c = {f(argv), f(argv + 1), f(argv + 2), argc >= 4 ? f(argv + 3) : 1.0};
    }
    b->b_color = c;
    notify(b, syms().color);
    return 0;
}

// The name is not written here: jbox_set_varname checks that it is free in the patcher and may
// choose another. A call without atoms passes the empty symbol, which removes the name.
t_zam_err set_varname(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    t_symbol *s = argc >= 1 && argv ? atom_getsym(argv) : syms().empty;
    jbox_set_varname(O(b), s);
    return 0;
}

t_zam_err set_background(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const char v = atom_getlong(argv) != 0;
    // An unchanged value stops here, so background_changed runs only on a real switch between the
    // two layers.
    if (v == b->b_background) return 0;
    b->b_background = v;
    background_changed(b);
    return 0;
}

// The number is kept as given, narrowed to a char, and is not reduced to 0 or 1 as the on/off
// setters do.
t_zam_err set_ignoreclick(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const char old = b->b_ignoreclick;
    b->b_ignoreclick = static_cast<char>(atom_getlong(argv));
    notify(b, syms().ignoreclick);
    // The annotation is disabled while clicks are ignored and enabled again afterwards. Going from
    // 0 to 1 disables it, from 1 to 0 enables it, and from 0 to 0 skips the call, so an ordinary
    // box does not get a "disabled" setting it never needed.
    if (b->b_ignoreclick || old) object_attr_setdisabled(b, syms().annotation, b->b_ignoreclick ? 1 : 0);
    return 0;
}

t_zam_err set_presentation(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    const char v = atom_getlong(argv) != 0;
    // This return matters for more than speed: without it, setting 1 on a box already in the
    // presentation would overwrite its presentation rectangle with the patching one.
    if (v == b->b_presentation) return 0;
    b->b_presentation = v;
    // A box entering the presentation starts at its patching rectangle, and leaving clears the
    // presentation rectangle, so the place it had there is not remembered. jbox_new relies on this
    // order: it applies "presentation" first and a saved presentation rectangle after it.
    if (v) {
        const t_rect r = b->b_patching_rect;
        jbox_setrect(b, syms().presentation_rect, r.x, r.y, r.width, r.height);
    } else {
        b->b_presentation_rect = {0, 0, 0, 0};
    }
    notify(b, syms().presentation);
    return 0;
}

t_zam_err set_opaque(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    b->b_opaque = atom_getlong(argv) != 0;
    notify(b, syms().opaque);
    return 0;
}

// The flag also decides whether jbox_settext asks for a redraw when the text changes.
t_zam_err set_useimagebuffer(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return -1;
    b->b_useimagebuffer = atom_getlong(argv) != 0;
    notify(b, syms().useimagebuffer);
    return 0;
}

// One setter serves the rectangle, position and size attributes. The attribute object is passed on
// because it is the one argument that tells which of them is being set.
t_zam_err set_rect(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv) {
    return attr_set_rect(b, attr, argc, argv);
}
t_zam_err set_font(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv) {
    return attr_set_font(b, attr, argc, argv);
}

// Positions and sizes have no storage of their own: they are read out of the two rectangles, so
// they cannot disagree with them.
t_zam_err get_position(const t_rect &r, t_atom_long *argc, t_atom **argv) {
    const double v[2] = {r.x, r.y};
    return answer_floats(argc, argv, v, 2);
}
t_zam_err get_size(const t_rect &r, t_atom_long *argc, t_atom **argv) {
    const double v[2] = {r.width, r.height};
    return answer_floats(argc, argv, v, 2);
}
t_zam_err get_presentation_position(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_position(b->b_presentation_rect, argc, argv);
}
t_zam_err get_patching_position(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_position(b->b_patching_rect, argc, argv);
}
t_zam_err get_presentation_size(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_size(b->b_presentation_rect, argc, argv);
}
t_zam_err get_patching_size(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return get_size(b->b_patching_rect, argc, argv);
}

// Asks the class of the object the box holds, not that of the box itself; the help, reference and
// query messages below use the same name.
t_zam_err get_zamclass(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, object_classname(object_of(b)));
}
t_zam_err get_object(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, object_of(b));
}
// Neighbours come from the patcher's box list, the same list in which jbox_new places the box for
// its z-order. The answer is a null object at either end of the list or without a patcher.
t_zam_err get_nextobject(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jbox_get_nextobject(O(b)));
}
t_zam_err get_prevobject(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_obj(argc, argv, jbox_get_prevobject(O(b)));
}
t_zam_err get_zamfilename(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    t_class *c = object_class(object_of(b));
    return answer_sym(argc, argv, c && c->c_filename ? c->c_filename : syms().empty);
}

// The name shown for the box: its class, or for a class file of several
// names the object's help name or the box's first word; a patcher box
// names its patcher's file.
t_symbol *description_of(t_jbox *b) {
    const Syms &y = syms();
    t_object *o = object_of(b);
    t_symbol *name = object_classname(o);
    t_class *c = object_class(o);
    // Asks an object for its help name. The 256 bytes match what the "helpname" methods of the
    // placeholders write at most; the buffer is terminated before and after the call, and an empty
    // answer counts as no name.
    auto helpname = [&](t_object *x) -> t_symbol * {
        if (!x || !zgetfn(x, y.helpname)) return nullptr;
        char buf[256];
        buf[0] = 0;
        object_method(x, y.helpname, buf);
        buf[sizeof buf - 1] = 0;
        return buf[0] ? gensym(buf) : nullptr;
    };
    // When one class file serves several object names, the class name cannot tell them apart, so
    // the object's own help name is preferred and the first atom of the box text comes next.
    if (c && c->c_filename && nametab_objectcount(c->c_filename->s_name) > 1) {
        if (t_symbol *h = helpname(o)) {
            name = h;
        } else if (b->b_textatoms && b->b_textatoms->a_argc > 0) {
            name = atom_getsym(b->b_textatoms->a_argv);
        }
    }
    // A patcher is described by its file, or by its name when no file is recorded. A subpatcher
    // loaded from a file "foo" gives "patcher - foo", and the same file in a bpatcher box gives
    // "bpatcher - foo".
    if (name == y.jpatcher) {
        std::string s = object_classname(O(b)) == y.bpatcher ? "bpatcher - " : "patcher - ";
        t_symbol *f = object_attr_getsym(o, y.filename);
        if (!f || f == y.empty) f = object_attr_getsym(o, y.name);
        if (f) s += f->s_name;
        return gensym(s.c_str());
    }
    // A placeholder would otherwise be shown as "jbogus". Its "helpname" answer is normally the
    // first word that was typed, so a box reading "cycel 440" is described as "cycel" when no help
    // name is recorded for that word.
    if (name == y.jbogus) {
        if (t_symbol *h = helpname(o)) return h;
    }
    return name;
}

t_zam_err get_description(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_sym(argc, argv, description_of(b));
}

// The roles under which the box takes drops: locked (the view of a drop in
// progress, else the patcher), the object's "droprole_locked"; unlocked,
// "box" and then the object's "droprole_unlocked".
t_zam_err get_droprole(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    static t_symbol *const s_locked = gensym("droprole_locked"), *const s_unlocked = gensym("droprole_unlocked");
    t_object *o = object_of(b);
    // During a drop the view under the pointer decides, since b_dropview is set then; at other
    // times the patcher's own lock state is used. A box with neither counts as unlocked.
    const bool locked = b->b_dropview ? patcherview_get_locked(b->b_dropview) != 0
                                      : b->b_patcher && jpatcher_get_locked(b->b_patcher) != 0;
    t_atom_long n = 0;
    t_atom *v = nullptr;
    t_symbol *attr = locked ? s_locked : s_unlocked;
    // The value is asked for only when the object has the attribute, so an object without drop
    // roles is no error and leaves n at 0.
    if (object_attr_get(o, attr) && object_attr_getvalueof(o, attr, &n, &v) != 0) n = 0;
    if (n < 0 || !v) n = 0;
    // Unlocked, one atom more is needed for "box". An object with roles a and b answers "box a b",
    // three atoms, when unlocked and "a b" when locked; an object with none answers "box" or
    // nothing.
    const t_atom_long total = n + (locked ? 0 : 1);
    char alloc = 0;
    if (total == 0) {
        if (v) sysmem_freeptr(v);
        *argc = 0;
        return 0;
    }
    if (atom_alloc_array(total, argc, argv, &alloc) != 0) {
        if (v) sysmem_freeptr(v);
        return -4;
    }
    t_atom *out = *argv;
    // "box" goes first and moves out on by one, so the copy loop below fills the places after it.
    if (!locked) atom_setsym(out++, syms().box);
    for (t_atom_long i = 0; i < n; i++) out[i] = v[i];
    *argc = total;
    if (v) sysmem_freeptr(v);
    return 0;
}

t_zam_err get_numinlets(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    atom_setlong(*argv, jbox_numinlets(O(b)));
    return 0;
}
t_zam_err get_numoutlets(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    atom_setlong(*argv, jbox_numoutlets(O(b)));
    return 0;
}

// The count comes from the box, and the types from the outlets of the object it holds. An outlet
// that is missing or has no type is answered as the empty symbol, so the positions in the list
// still match the outlet numbers.
t_zam_err get_outlettype(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    const t_atom_long n = jbox_numoutlets(O(b));
    if (n <= 0) {
        *argc = 0;
        return 0;
    }
    char alloc = 0;
    if (atom_alloc_array(n, argc, argv, &alloc) != 0) return -4;
    t_object *o = object_of(b);
    // Bounded by both counts, so that an array smaller than asked for is not overrun.
    for (t_atom_long i = 0; i < n && i < *argc; i++) {
        auto *out = static_cast<t_outlet *>(outlet_nth(o, i));
        atom_setsym(*argv + i, out && out->o_type ? out->o_type : syms().empty);
    }
    return 0;
}

// ---- Registering the attributes. ----

struct Adder {
    // The class being set up. The helpers below find an attribute by its name, so an attribute has
    // to be added before its style, label or default is attached.
    t_class *c;

    // Passes the attribute back, null included, so that a caller can go on to work with it, as the
    // font size does for its limits.
    t_object *add(t_object *a) {
        if (a) class_addattr(c, a);
        return a;
    }
    // A plain value at a field (null getter or setter: the field itself).
    t_object *field(const char *name, t_symbol *type, t_atom_long flags, size_t offset, Setter set = nullptr,
                    Getter get = nullptr) {
        return add(attr_offset_new(name, type, flags, get ? as_method(get) : nullptr, set ? as_method(set) : nullptr,
                                   static_cast<t_atom_long>(offset)));
    }
    t_object *array(const char *name, t_symbol *type, t_atom_long n, t_atom_long flags, size_t offset,
                    Setter set = nullptr, Getter get = nullptr) {
        return add(attr_offset_array_new(name, type, n, flags, get ? as_method(get) : nullptr, set ? as_method(set) : nullptr, 0,
                                         static_cast<t_atom_long>(offset)));
    }
    // For attributes with no field in t_jbox: both directions go through functions, and the
    // direction that an attribute does not offer is left null.
    t_object *value(const char *name, t_symbol *type, t_atom_long flags, Getter get, Setter set) {
        return add(attribute_new(name, type, flags, get ? as_method(get) : nullptr, set ? as_method(set) : nullptr));
    }
    // The text is parsed into atoms, which is why labels with a space carry quotes inside the
    // string: "\"Font Name\"" is one symbol, while Font Name without them would be two.
    void aa(const char *name, const char *key, t_symbol *type, const char *text) {
        class_attr_addattr_parse(c, name, key, type, 0, text);
    }
    void sym(const char *name, const char *key, const char *text) { aa(name, key, syms().s_symbol, text); }
    void num(const char *name, const char *key, const char *text) { aa(name, key, syms().s_long, text); }
    void atoms(const char *name, const char *key, const char *text) { aa(name, key, syms().s_atom, text); }
    // Style, label and category of an attribute shown to the user.
    void shown(const char *name, const char *style, const char *label, const char *category) {
        sym(name, "style", style);
        sym(name, "label", label);
        sym(name, "category", category);
    }
};

#define JB_OFF(f) offsetof(t_jbox, f)

void add_attributes(t_class *c, t_atom_long flags) {
    const Syms &y = syms();
    Adder a{c};
    const t_atom_long F = JBOX_ATTR_FLAG;
    // The font attributes are added for classes that have a text field or that ask for them by
    // JBOX_FLAG_FONTATTR. A class of the second kind also gets "textcolor", which then reads as
    // zero atoms and ignores being set.
    const bool font = flags & (JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FONTATTR);

    // Shown to the user, in the order of registration.
    a.array("presentation_rect", y.s_float64, 4, kUser | F, JB_OFF(b_presentation_rect), set_rect);
    a.num("presentation_rect", "save", "1");
    a.shown("presentation_rect", "rect", "\"Presentation Rectangle\"", "Appearance");
    a.atoms("presentation_rect", "default", "0. 0. 0. 0.");
    a.array("patching_rect", y.s_float64, 4, kUser | F, JB_OFF(b_patching_rect), set_rect);
    a.num("patching_rect", "save", "1");
    a.shown("patching_rect", "rect", "\"Patching Rectangle\"", "Appearance");
    a.field("hidden", y.s_char, kUser | F, JB_OFF(b_hidden), set_hidden);
    a.num("hidden", "save", "1");
    a.shown("hidden", "onoff", "\"Hide on Lock\"", "Appearance");
    a.atoms("hidden", "default", "0");
    if (font) {
        a.field("fontname", y.s_symbol, kUser | F, JB_OFF(b_fontname), set_font);
        a.num("fontname", "save", "1");
        a.num("fontname", "paint", "1");
        a.shown("fontname", "font", "\"Font Name\"", "Font");
        a.field("fontface", y.s_char, kUser | F, JB_OFF(b_fontface), set_font);
        a.num("fontface", "save", "1");
        a.num("fontface", "paint", "1");
        a.shown("fontface", "enumindex", "\"Font Style\"", "Font");
        a.atoms("fontface", "enumvals", "regular bold italic \"bold italic\"");
        a.atoms("fontface", "default", "0");
        // The limits are attached to the attribute itself and not checked in set_font, so the
        // range is part of the attribute's definition. The pointer is tested because creating the
        // attribute can fail.
        if (t_object *fs = a.field("fontsize", y.s_float64, kUser | F, JB_OFF(b_fontsize), set_font))
            attr_addfilterset_clip(fs, kMinFontSize, kMaxFontSize, 1, 1);
        a.num("fontsize", "save", "1");
        a.num("fontsize", "paint", "1");
        a.shown("fontsize", "enum", "\"Font Size\"", "Font");
        a.atoms("fontsize", "enumvals", "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
        a.value("textcolor", y.s_float64, kUser | F, get_textcolor, set_textcolor);
        a.shown("textcolor", "rgba", "\"Text Color\"", "Color");
        a.num("textcolor", "paint", "1");
        a.num("textcolor", "save", "1");
    }
    a.value("hint", y.s_symbol, kUser | F, get_hint, set_hint);
    a.shown("hint", "text_onesymbol", "Hint", "Hint");
    if (flags & JBOX_FLAG_COLOR) {
        a.array("color", y.s_float64, 4, kUser | F, JB_OFF(b_color), set_color);
        a.num("color", "save", "1");
        a.shown("color", "rgba", "Color", "Color");
    }
    a.field("varname", y.s_symbol, kUser | F, JB_OFF(b_varname), set_varname);
    a.shown("varname", "filtertext", "\"Scripting Name\"", "Hint");
    a.sym("varname", "filterval", "\".:\"");
    a.num("varname", "unique", "1");
    a.field("background", y.s_char, kUser | F, JB_OFF(b_background), set_background);
    a.num("background", "save", "1");
    a.shown("background", "onoff", "\"Include in Background\"", "Appearance");
    a.atoms("background", "default", "0");
    // For a class whose boxes ignore clicks by design the attribute is read-only, defaults to 1
    // and is hidden from the user, and the annotation starts disabled, in line with what
    // set_ignoreclick does for a single box.
    const bool noclick = flags & JBOX_FLAG_IGNORECLICK;
    a.field("ignoreclick", y.s_char, (noclick ? kReadOnly : kUser) | F, JB_OFF(b_ignoreclick), set_ignoreclick);
    a.num("ignoreclick", "save", "1");
    a.shown("ignoreclick", "onoff", "\"Ignore Click\"", "Behavior");
    a.atoms("ignoreclick", "default", noclick ? "1" : "0");
    if (noclick) a.num("ignoreclick", "invisible", "1");
    a.field("presentation", y.s_char, kUser | F, JB_OFF(b_presentation), set_presentation);
    a.num("presentation", "save", "1");
    a.shown("presentation", "onoff", "\"Include in Presentation\"", "Appearance");
    a.atoms("presentation", "default", "0");
    a.value("annotation", y.s_symbol, kUser | F, get_annotation, set_annotation);
    a.shown("annotation", "text_onesymbol", "Annotation", "Hint");
    if (noclick) a.num("annotation", "disabled", "1");

    // Kept from the user.
    auto hide = [&](const char *name) { a.num(name, "invisible", "1"); };
    a.value("rect", y.s_float64, kWriteOnly | F, nullptr, set_rect);
    a.value("position", y.s_float64, kWriteOnly | F, nullptr, set_rect);
    a.value("presentation_position", y.s_float64, kUser | F, get_presentation_position, set_rect);
    // The position and size attributes are other ways into the same rectangle, so each names the
    // rectangle it belongs to. They are not marked "save"; the rectangles are.
    a.sym("presentation_position", "alias", "presentation_rect");
    a.value("patching_position", y.s_float64, kUser | F, get_patching_position, set_rect);
    a.sym("patching_position", "alias", "patching_rect");
    a.value("size", y.s_float64, kWriteOnly | F, nullptr, set_rect);
    a.value("presentation_size", y.s_float64, kUser | F, get_presentation_size, set_rect);
    a.sym("presentation_size", "alias", "presentation_rect");
    a.value("patching_size", y.s_float64, kUser | F, get_patching_size, set_rect);
    a.sym("patching_size", "alias", "patching_rect");
    a.atoms("patching_size", "min", "10. 10.");
    a.value("zamclass", y.s_symbol, kReadOnly | F, get_zamclass, nullptr);
    hide("zamclass");
    a.value("object", y.s_object, kReadOnly | F, get_object, nullptr);
    hide("object");
    a.field("patcher", y.s_object, kReadOnly | F, JB_OFF(b_patcher));
    hide("patcher");
    a.field("hinttrack", y.s_char, kReadOnly | F, JB_OFF(b_hinttrack));
    hide("hinttrack");
    a.value("nextobject", y.s_object, kReadOnly | F, get_nextobject, nullptr);
    hide("nextobject");
    a.value("prevobject", y.s_object, kReadOnly | F, get_prevobject, nullptr);
    hide("prevobject");
    a.field("id", y.s_symbol, kReadOnly | F, JB_OFF(b_id));
    hide("id");
    a.num("id", "save", "1");
    a.sym("id", "style", "text");
    a.sym("id", "label", "\"Object ID\"");
    a.field("canhilite", y.s_char, kReadOnly | F, JB_OFF(b_canhilite));
    hide("canhilite");
    a.value("zamfilename", y.s_symbol, kReadOnly | F, get_zamfilename, nullptr);
    hide("zamfilename");
    a.value("description", y.s_symbol, kReadOnly | F, get_description, nullptr);
    hide("description");
    // These switches follow from the class's flags, which jbox_new copies into the fields, so they
    // can be read but have no setter.
    const struct {
        const char *name;
        size_t offset;
    } switches[] = {{"drawfirstin", JB_OFF(b_drawfirstin)},
                    {"growy", JB_OFF(b_growy)},
                    {"growboth", JB_OFF(b_growboth)},
                    {"nogrow", JB_OFF(b_nogrow)},
                    {"drawinlast", JB_OFF(b_drawinlast)}};
    for (const auto &s : switches) {
        a.field(s.name, y.s_char, kReadOnly | F, s.offset);
        hide(s.name);
    }
    a.field("mousedragdelta", y.s_char, kHidden | F, JB_OFF(b_mousedragdelta));
    hide("mousedragdelta");
    a.field("textfield", y.s_object, kReadOnly | F, JB_OFF(b_textfield));
    hide("textfield");
    a.field("opaque", y.s_char, kHidden, JB_OFF(b_opaque), set_opaque);
    hide("opaque");
    a.field("editactive", y.s_char, kHidden, JB_OFF(b_editactive));
    hide("editactive");
    a.num("editactive", "paint", "1");
    a.field("useimagebuffer", y.s_char, kHidden, JB_OFF(b_useimagebuffer), set_useimagebuffer);
    hide("useimagebuffer");
    a.field("paintoverchildren", y.s_char, kHidden, JB_OFF(b_paintoverchildren));
    hide("paintoverchildren");
    a.field("prototypename", y.s_symbol, kHidden, JB_OFF(b_prototypename));
    hide("prototypename");
    a.value("droprole", y.s_atom, kReadOnly | F, get_droprole, nullptr);
    hide("droprole");
    // The inlet and outlet counts and the outlet types are computed on each request and saved with
    // the box, though nothing can set them.
    a.value("numinlets", y.s_long, kReadOnly | F, get_numinlets, nullptr);
    a.num("numinlets", "save", "1");
    hide("numinlets");
    a.value("numoutlets", y.s_long, kReadOnly | F, get_numoutlets, nullptr);
    a.num("numoutlets", "save", "1");
    hide("numoutlets");
    a.value("outlettype", y.s_symbol, kReadOnly | F, get_outlettype, nullptr);
    a.num("outlettype", "save", "1");
    hide("outlettype");
}

// Every attribute of the class that this set-up added carries "jboxattr".
void mark_box_attributes(t_class *c) {
    // This marks whatever is in the table at the time of the call, so it must run before a class
    // adds attributes of its own. "realclass" of the placeholder box is added after jbox_initclass
    // and so stays unmarked.
    t_hashtab *table = static_cast<t_hashtab *>(c->c_attributes);
    if (!table) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(table, &n, &keys) != 0 || !keys) return;
    for (t_atom_long i = 0; i < n; i++) {
        // A key that has the mark already is left alone, so it is not attached twice.
        if (!class_attr_attr_get(c, keys[i], gensym("jboxattr")))
            class_attr_addattr_parse(c, keys[i]->s_name, "jboxattr", syms().s_long, 0, "1");
    }
    // Frees the array of keys only; the symbols in it live on in the symbol table.
    sysmem_freeptr(keys);
}

// ---- The box messages. ----

void *box_message(t_jbox *b, t_symbol *, long argc, t_atom *argv) {
    // The first atom names the message and the rest are its arguments, so "message set 5" sends
    // "set" with 5 to the object in the box and not to the box. Without a leading symbol the
    // answer is -1 and nothing is sent.
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return reinterpret_cast<void *>(-1);
    object_method_typed(object_of(b), atom_getsym(argv), argc - 1, argv + 1, nullptr);
    return nullptr;
}

void *box_help(t_jbox *b, t_symbol *, long, t_atom *) {
    classname_openhelp(object_classname(object_of(b))->s_name);
    return nullptr;
}
void *box_reference(t_jbox *b, t_symbol *, long, t_atom *) {
    classname_openrefpage(object_classname(object_of(b))->s_name);
    return nullptr;
}
void *box_openquery(t_jbox *b, t_symbol *, long, t_atom *) {
    classname_openquery(object_classname(object_of(b))->s_name);
    return nullptr;
}

t_zam_err box_subpatcher(t_jbox *b, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    if (!rv) return -1;
    t_object *o = b->b_object;
    t_object *sub = nullptr;
    // A box can be its own object, as the placeholder box is. Its class then answers "subpatcher"
    // with this very function, so without the test against the box itself the call would repeat
    // without end.
    if (o && o != O(b) && zgetfn(o, syms().subpatcher)) {
        // The optional first argument is an index handed on to the object, 0 when absent. The
        // answer is a null object when the object has no such method.
        const t_ptr_int n = argc >= 1 && argv ? atom_getlong(argv) : 0;
        sub = static_cast<t_object *>(object_method(o, syms().subpatcher, n, nullptr));
    }
    atom_setobj(rv, sub);
    return 0;
}

t_zam_err box_understands(t_jbox *b, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    if (!rv) return -1;
    t_symbol *s = argc >= 1 && argv ? atom_getsym(argv) : nullptr;
    // Tests the object in the box, not the box class, so messages that only the box answers report
    // 0. The result here is 1 or 0, while jbox_get_understanding gives -1 or 0 for the same
    // question.
    atom_setlong(rv, s && b->b_object && zgetfn(b->b_object, s) ? 1 : 0);
    return 0;
}

void *box_bpupdate(t_jbox *b, t_symbol *s) {
    t_object *o = object_of(b);
    // The update is passed on only if the object has a "pupdate" method; otherwise the message is
    // dropped quietly.
    if (method m = zgetfn(o, syms().pupdate)) m(o, s);
    return nullptr;
}

void *box_appendtodictionary(t_jbox *b, t_object *d) {
    jbox_appendtodictionary(O(b), d);
    return nullptr;
}

void *box_boxdump(t_jbox *b) {
    post("jbox: varname=[%s] zamclass=[%s] background=[%d]", b->b_varname ? b->b_varname->s_name : "",
         object_classname(object_of(b))->s_name, static_cast<int>(b->b_background));
    return nullptr;
}

void *box_notify(t_jbox *b, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbox_notify(b, s, msg, sender, data)));
}

void *box_settext(t_jbox *b, const char *text) {
    jbox_settext(b, text);
    return nullptr;
}
void *box_bfixwidth(t_jbox *b, t_symbol *s, long argc, t_atom *argv) {
    bfixwidth(b, s, argc, argv);
    return nullptr;
}
void *box_reline(t_jbox *b, t_symbol *which, t_ptr_int lines) {
    reline(b, which, lines);
    return nullptr;
}
// Untyped messages carry pointer-sized arguments, so the two numbers arrive wide and are narrowed
// to short for bfont.
void *box_bfont(t_jbox *b, t_ptr_int size, t_ptr_int number) {
    bfont(b, static_cast<short>(size), static_cast<short>(number));
    return nullptr;
}
void *box_fontchanged(t_jbox *b) {
    fontchanged(b);
    return nullptr;
}
void *box_measuretext(t_jbox *b, t_symbol *which, t_atom_long *lines, double *ratio) {
    measuretext(b, which, lines, ratio);
    return nullptr;
}
// The ratio comes by address, because an untyped message passes pointer-sized arguments and not a
// double by value. A null address is read as 0.
void *box_fontfixwidth(t_jbox *b, t_symbol *which, t_ptr_int lines, double *ratio) {
    fontfixwidth(b, which, lines, ratio ? *ratio : 0.0);
    return nullptr;
}

void add_messages(t_class *c, t_atom_long flags) {
    class_addmethod(c, as_method(box_message), "message", A_GIMME, 0);
    class_addmethod(c, as_method(box_help), "help", A_GIMME, 0);
    class_addmethod(c, as_method(box_reference), "reference", A_GIMME, 0);
    class_addmethod(c, as_method(box_openquery), "openquery", A_GIMME, 0);
    class_addmethod(c, as_method(box_subpatcher), "subpatcher", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(box_understands), "understands", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(box_bpupdate), "bpupdate", A_CANT, 0);
    class_addmethod(c, as_method(box_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, as_method(box_boxdump), "boxdump", A_CANT, 0);
    class_addmethod(c, as_method(box_notify), "notify", A_CANT, 0);
    add_order_messages(c);
    if (flags & JBOX_FLAG_FIXWIDTH) class_addmethod(c, as_method(box_bfixwidth), "bfixwidth", A_GIMME, 0);
    // These messages make sense only with a text field, so other box classes do not have them at
    // all and a zgetfn test on such a class finds nothing.
    if (flags & JBOX_FLAG_TEXTFIELD) {
        class_addmethod(c, as_method(box_settext), "settext", A_CANT, 0);
        class_addmethod(c, as_method(box_reline), "reline", A_CANT, 0);
        class_addmethod(c, as_method(box_bfont), "bfont", A_CANT, 0);
        class_addmethod(c, as_method(box_fontchanged), "fontchanged", A_CANT, 0);
        class_addmethod(c, as_method(box_measuretext), "measuretext", A_CANT, 0);
        class_addmethod(c, as_method(box_fontfixwidth), "fontfixwidth", A_CANT, 0);
    }
}

// ---- jbox_new's steps. ----

// The atoms under key: the dictionary's, else the prototype's.
bool lookup(t_object *d, t_object *proto, t_symbol *key, t_atom_long *ac, t_atom **av) {
    *ac = 0;
    *av = nullptr;
    // An entry that exists but holds no atoms counts as absent, and the search goes on to the
    // prototype. The atoms found still belong to the dictionary, so neither this function nor
    // set_from frees them.
    if (d && dictionary_getatoms(d, key, ac, av) == 0 && *ac > 0 && *av) return true;
    if (proto && dictionary_getatoms(proto, key, ac, av) == 0 && *ac > 0 && *av) return true;
    return false;
}

// jbox_new asks this before it copies an old "rect" entry, so that one object does not end up
// referred to from two entries.
bool holds_object(t_atom_long ac, const t_atom *av) {
    for (t_atom_long i = 0; i < ac; i++)
        if (av[i].a_type == A_OBJ) return true;
    return false;
}

// Sets the box attribute of that name from the dictionary (or prototype),
// through the attribute's setter; skipped when the box has no such
// attribute.  Most keys are in neither dictionary, so the dictionaries are
// asked first, and the attribute found is the one written (the box's own:
// no second search).
void set_from(t_jbox *b, t_object *d, t_object *proto, t_symbol *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!lookup(d, proto, key, &ac, &av)) return;
    t_object *attr = object_attr_get(b, key);
    if (!attr) return;
    zam_attr::setvalueof_found(b, b, key, attr, ac, av);
}

// Gives the fallback both without a dictionary and for a key that cannot be read, so jbox_new can
// treat an old file without line counts as one line each.
t_atom_long dict_long(t_object *d, t_symbol *key, t_atom_long absent) {
    t_atom_long v = absent;
    if (!d || dictionary_getlong(d, key, &v) != 0) return absent;
    return v;
}

// The text of the dictionary: its "text", else its "textfield"'s "text".
std::string dict_text(t_object *d) {
    // The forms are tried in turn: a string object, a symbol, then the same two inside
    // "textfield". An empty symbol under "text" does not end the search, while an empty string
    // does. The result is a copy, so it survives the later changes to the dictionary.
    const Syms &y = syms();
    if (!d) return {};
    const char *s = nullptr;
    if (dictionary_getstring(d, y.text, &s) == 0 && s) return s;
    t_symbol *sym = nullptr;
    if (dictionary_getsym(d, y.text, &sym) == 0 && sym && sym != y.empty) return sym->s_name;
    t_object *tf = nullptr;
    if (dictionary_getdictionary(d, y.textfield, &tf) == 0 && tf) {
        if (dictionary_getstring(tf, y.text, &s) == 0 && s) return s;
        if (dictionary_getsym(tf, y.text, &sym) == 0 && sym) return sym->s_name;
    }
    return {};
}

// Parses the text into the box's atoms and, with patcher arguments,
// replaces its #-arguments, keeping the text as typed in "frozen_text".
void read_text(t_jbox *b, const std::string &text, t_atom_long pac, t_atom *pav) {
    const Syms &y = syms();
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Text that cannot be parsed leaves the atoms the box had before. The parsed atoms are freed
    // on both paths, because the atom buffer made from them below has its own.
    if (atom_setparse(&ac, &av, text.c_str()) != 0) {
        if (av) sysmem_freeptr(av);
        return;
    }
    t_atombuf *ab = atombuf_new(ac, av);
    if (av) sysmem_freeptr(av);
    if (!ab) return;
    if (b->b_textatoms) atombuf_free(b->b_textatoms);
    b->b_textatoms = ab;
    // The count says whether anything was replaced, and the typed text is kept only then. With the
    // patcher argument 500, "metro #1" becomes the atoms metro 500 while "frozen_text" holds
    // "metro #1"; a box reading "metro 250" gets no such attribute.
    if (pac > 0 && pav && atombuf_replaceargs(ab, pac, pav, '#', 0) > 0) {
        // The string object belongs to the box from the moment the attribute holds it, and
        // jbox_free frees it. If the attribute cannot be made or added, both are freed here and
        // the box keeps the replaced atoms.
        t_object *s = static_cast<t_object *>(string_new(text.c_str()));
        if (!s) return;
        t_object *attr = attribute_new(y.frozen_text->s_name, y.s_object, 0, nullptr, nullptr);
        if (!attr || object_addattr(b, attr) != 0) {
            if (attr) object_free(attr);
            object_free(s);
            return;
        }
        object_attr_setobj(b, y.frozen_text, s);
        object_attr_addattr_parse(b, "frozen_text", "invisible", y.s_long, 0, "1");
    }
}

// Replaces #-arguments in every entry but "text", keeping what each entry
// held before under "replaced_args" and freezing the attribute of that
// name at its #-argument form.
void replace_entry_args(t_jbox *b, t_object *d, t_atom_long pac, t_atom *pav) {
    const Syms &y = syms();
    t_atom_long kc = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &kc, &keys) != 0 || !keys) return;
    t_object *replaced = nullptr;
    for (t_atom_long i = 0; i < kc; i++) {
        t_symbol *key = keys[i];
        // "text" is left to read_text, "#P" holds the patcher and not user data, and
        // "replaced_args" is the record written by this loop. The list of keys was taken
        // beforehand, so adding that record does not disturb the loop.
        if (key == y.text || key == y.P || key == y.replaced_args) continue;
        t_atom_long oc = 0;
        t_atom *ov = nullptr;
        // The entry now holds the replaced atoms, and oc and ov hold what it held before. That
        // copy is owned here and freed at the end of each turn.
        if (dictionary_replaceargs(d, key, pac, pav, '#', 0, &oc, &ov) && ov) {
            // The record is made at the first replacement, so a dictionary without #-arguments
            // gains no extra entry.
            if (!replaced) {
                replaced = dictionary_new();
                if (replaced) dictionary_appenddictionary(d, y.replaced_args, replaced);
            }
            if (replaced) dictionary_appendatoms(replaced, key, oc, ov);
            // Only keys that are attributes of the box are frozen. With the patcher argument 14,
            // "fontsize" given as #1 becomes 14 in the dictionary and keeps #1 as its freeze
            // value, and set_from later applies the 14.
            if (object_attr_get(b, key)) {
                object_attr_addattr_parse(b, key->s_name, "frozen", y.s_char, 0, "1");
                object_attr_addattr_parse(b, key->s_name, "autofrozen", y.s_char, 0, "1");
                object_attr_addattr_atoms(b, key->s_name, "freezevalue", y.s_atom, 0, oc, ov);
            }
        }
        if (ov) sysmem_freeptr(ov);
    }
    dictionary_freekeys(d, kc, keys);
}

// The instance count is published on every change; the byte count follows only while debugging is
// on, as that is when it is kept.
void publish_counts() {
    zamdebug_setformat(syms().instances, "l", s_instances);
    if (zamdebug_isenabled()) zamdebug_setformat(syms().bytecount, "l", s_bytes);
}

t_atom_long block_size(t_jbox *b) {
    t_class *c = object_class(b);
    return c ? c->c_size : 0;
}

// The box whose dictionary keys jbox_new is applying (main thread only),
// with which of its rectangles have been fitted meanwhile.
struct Reading {
    // Compared by address and never followed, so it serves only to tell whether a report concerns
    // the box being read.
    const t_jbox *box;
    bool patching = false, presentation = false;
};
// Points to a record on the stack of the jbox_new call in progress, and is null when no keys are
// being applied.
Reading *s_reading = nullptr;

// Marks b as having its keys applied while it lives; a box made meanwhile
// (by a setter) has its own turn and b's is back afterwards.
class ReadingKeys {
public:
    // The previous record is saved, so nested creations behave as a stack: while box A reads its
    // keys, a box B made by one of its setters takes over, and the destructor puts A back.
    explicit ReadingKeys(const t_jbox *b) : saved_(s_reading) {
        now_.box = b;
        s_reading = &now_;
    }
    ~ReadingKeys() { s_reading = saved_; }
    ReadingKeys(const ReadingKeys &) = delete;
    ReadingKeys &operator=(const ReadingKeys &) = delete;

private:
    Reading now_;
    Reading *saved_;
};

} // namespace

// True when b is the box being read and each rectangle it uses has been fitted. A box outside the
// presentation needs the patching rectangle alone; one inside needs both.
bool zam_box::reading_keys_fitted(const t_jbox *b) {
    const Reading *r = s_reading;
    return b && r && r->box == b && r->patching && (!b->b_presentation || r->presentation);
}

// The other half of reading_keys_fitted: code that fits a rectangle reports it here. A report
// about another box, or one made while no keys are being read, is ignored.
void zam_box::rect_fitted(const t_jbox *b, t_symbol *which) {
    Reading *r = s_reading;
    if (!b || !r || r->box != b) return;
    if (which == syms().patching_rect) r->patching = true;
    else if (which == syms().presentation_rect) r->presentation = true;
}

// ---- The creation bindings. ----

namespace zam_box {

// Takes down what "#B" and "#D" are bound to, the newest object and the fresh-binding flag before
// the creation steps, which can make other objects and change them.
CreationBindings::CreationBindings()
    : poundb_(syms().B->s_thing), poundd_(syms().D->s_thing), newest_(g_zam_newest), fresh_(g_jnewobj_fresh_poundb) {}

// Puts the four values back on every way out of the scope, so jbox_new needs no clean-up of its
// own at its returns.
CreationBindings::~CreationBindings() {
    syms().B->s_thing = poundb_;
    syms().D->s_thing = poundd_;
    g_zam_newest = newest_;
    g_jnewobj_fresh_poundb = fresh_;
}

} // namespace zam_box

extern "C" {

void jbox_initclass(t_class *c, t_atom_long flags) {
    if (!c) return;
    class_set_ui(c);
    // The offset does two jobs: it places the obex field for the runtime, and jbox_isjbox later
    // takes it as one of the signs of a box class.
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_jbox, b_obex)));
    // Freeing a box withdraws the deferred notifications that name it.
    c->c_flags |= CLASS_FLAG_PURGE;
    const Syms &y = syms();
    (void)y;
    static const char *const interned[] = {"ready",      "save_frozen_text", "bold_italic",
                                           "prevfocus",  "nextfocus",        "saved_attribute_attributes",
                                           "object_clone", "valueof",        "attr_attr_save",
                                           "connectionaccept", "autofrozen"};
    for (const char *s : interned) gensym(s);
    // The order counts: the marking covers the attributes present at that moment, so it follows
    // add_attributes directly, before the class goes on to add its own.
    add_attributes(c, flags);
    mark_box_attributes(c);
    add_messages(c, flags);
    s_last_box_class = c;
}

// A UI class alone is not enough. The obex field must also lie where t_jbox has it and the class
// must have the "id" attribute; after that, callers cast the object to t_jbox. A null object gives
// 0.
t_atom_long jbox_isjbox(t_object *o) {
    if (!o) return 0;
    t_class *c = object_class(o);
    if (!c || !class_is_ui(c)) return 0;
    return c->c_obexoffset == static_cast<t_ptr_int>(offsetof(t_jbox, b_obex)) && class_attr_get(c, syms().id) ? 1 : 0;
}

// Fills in the header of a box the class has already allocated. On any result but 0 the header is
// not usable and the constructor has to free the box, as the placeholder's does. After success the
// constructor still has to set the object and call jbox_ready.
t_zam_err jbox_new(t_jbox *b, t_atom_long flags, t_atom_long argc, t_atom *argv) {
    const Syms &y = syms();
    if (!b) return -1;
    if (!systhread_ismainthread()) {
        error("jbox_new: boxes are made on the main thread only");
        return -1;
    }
    // Objects made while the box is made do not count as the newest
    // object, and every binding is back as it was when this returns.
    CreationBindings guard;

    // 2. Clear the record after the obex field.
    const size_t head = offsetof(t_jbox, b_patcher);
    // The object head and the obex field stay as they are. Everything from b_patcher on becomes 0
    // or null, so the steps below set only what differs, and an object, text field or hint not yet
    // made reads as absent.
    std::memset(reinterpret_cast<char *>(b) + head, 0, sizeof(t_jbox) - head);

    // 3. Patcher and dictionary.
    t_class *c = object_class(b);
    t_object *patcher = nullptr, *d = nullptr;
    // The class flag settles how the arguments are read: such a class gets one dictionary with the
    // patcher under "#P", and any other gets the patcher as the first atom and perhaps a
    // dictionary as the second.
    const bool dictctor = c && (c->c_flags & CLASS_FLAG_NEWDICTIONARY);
    if (dictctor) {
        d = object_dictionaryarg(argc, argv);
        if (d && dictionary_getobject(d, y.P, &patcher) != 0) patcher = nullptr;
        if (!patcher) error("no patcher in box dictionary constructor");
    } else {
        if (argc >= 1 && argv && atom_gettype(argv) == A_OBJ) patcher = static_cast<t_object *>(atom_getobj(argv));
        if (argc >= 2 && argv && atom_gettype(argv + 1) == A_OBJ) d = static_cast<t_object *>(atom_getobj(argv + 1));
    }
    // An object without a box list cannot hold boxes, so it is treated as no patcher; the steps
    // below all cope with null.
    if (patcher && !jpatcher_getboxlist(patcher)) patcher = nullptr;
    if (d && !object_classname_compare(d, gensym("dictionary"))) d = nullptr;
    t_object *proto = c ? dictionary_prototypefromclass(c) : nullptr;
    // A box made without a dictionary reads its class's prototype instead. From here on d may be
    // the prototype, which other boxes share, and the tests "d != proto" keep the steps that write
    // to the dictionary away from it.
    if (!d && !dictctor) d = proto;

    // 4. The box is its own box.
    object_obex_store(b, y.B, O(b));

    // 5-8. The header's values.
    b->b_patcher = patcher;
    b->b_hidden = patcher ? static_cast<char>(jpatcher_get_creationhidden(patcher) != 0) : 0;
    // From here on b_id is not null, even for a box without a patcher. jbox_free takes a non-null
    // id as the sign that the box was counted.
    b->b_varname = b->b_id = b->b_prototypename = y.empty;
    b->b_drawfirstin = (flags & JBOX_FLAG_DRAWFIRSTIN) != 0;
    b->b_border = (flags & JBOX_FLAG_NOBORDER) == 0;
    b->b_drawinlast = (flags & JBOX_FLAG_DRAWINLAST) != 0;
    b->b_nogrow = (flags & JBOX_FLAG_NOGROW) != 0;
    b->b_growy = (flags & JBOX_FLAG_GROWY) != 0;
    b->b_growboth = (flags & JBOX_FLAG_GROWBOTH) != 0;
    b->b_ignoreclick = (flags & JBOX_FLAG_IGNORECLICK) != 0;
    // A class that has a "nextfocus" attribute takes part in the focus chain, so its boxes can be
    // highlighted even without the flag.
    b->b_canhilite = (flags & JBOX_FLAG_CANHILITE) || object_attr_get(b, y.nextfocus);
    b->b_background = (flags & JBOX_FLAG_BACKGROUND) != 0;
    b->b_mousedragdelta = (flags & JBOX_FLAG_MOUSEDRAGDELTA) != 0;
    b->b_drawiolocked = (flags & JBOX_FLAG_DRAWIOLOCKED) != 0;
    b->b_drawbackground = (flags & JBOX_FLAG_DRAWBACKGROUND) != 0;
    b->b_inspectbox = (flags & JBOX_FLAG_INSPECTBOX) != 0;
    b->b_color = {1, 1, 1, 1};
    b->b_useimagebuffer = 1;
    b->b_fontname = jpatcher_get_default_fontname(patcher);
    b->b_fontsize = jpatcher_get_default_fontsize(patcher);
    b->b_fontface = static_cast<char>(jpatcher_get_default_fontface(patcher));
    // An empty buffer is made only for classes that keep their text as atoms; below, its presence
    // decides whether the text is parsed or merely handed to the text field.
    if (flags & JBOX_FLAG_TEXTATOMS) b->b_textatoms = atombuf_new(0, nullptr);

    // 9. The dictionary's keys.
    std::string text;
    t_symbol *id = nullptr;
    t_object *before = nullptr;
    t_atom_long front = 0, fixwidth = 0, lines = 1, plines = 1;
    if (d) {
        t_atom_long pac = 0;
        t_atom *pav = nullptr;
        // The arguments arrive in a block made for this call, which is freed once both
        // replacements are done.
        if (patcher) object_attr_getvalueof(patcher, y.arguments, &pac, &pav);
        text = dict_text(d);
        if (!text.empty() && b->b_textatoms) read_text(b, text, pac, pav);
        // Has to run before the attributes are applied, because set_from reads the replaced
        // entries. The prototype is excluded, since the replacement rewrites the dictionary in
        // place.
        if (pac > 0 && pav && d != proto) replace_entry_args(b, d, pac, pav);
        if (pav) sysmem_freeptr(pav);
        // A dictionary with just the older "rect" entry gets it copied to "patching_rect", so that
        // the steps below need to know one key only.
        if (!dictionary_hasentry(d, y.patching_rect)) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            // Only numbers and symbols are copied: an object in the atoms
            // (a dictionary under "rect") belongs to its own entry.
            if (lookup(d, proto, y.rect, &ac, &av) && d != proto && !holds_object(ac, av))
                dictionary_appendatoms(d, y.patching_rect, ac, av);
        }
        // Lives to the end of this block, so that code fitting the box while its keys are applied
        // can see through reading_keys_fitted whether the work is done.
        ReadingKeys reading(b);
        // The order carries meaning: a position moves the rectangle set before it, and switching
        // the presentation on copies the patching rectangle, which must be final by then.
        set_from(b, d, proto, y.patching_rect);
        set_from(b, d, proto, y.patching_position);
        set_from(b, d, proto, y.presentation);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // Applied only with a positive width and height. The default of four zeros would otherwise
        // wipe out the copy that set_presentation has just made, and the box would have no size in
        // the presentation.
        if (dictionary_getatoms(d, y.presentation_rect, &ac, &av) == 0 && ac >= 4 && av &&
            atom_getfloat(av + 2) > 0 && atom_getfloat(av + 3) > 0)
            object_attr_setvalueof(b, y.presentation_rect, ac, av);
        static t_symbol *const keys[] = {gensym("presentation_position"), gensym("hint"),     gensym("hidden"),
                                         gensym("fontname"),              gensym("fontface"), gensym("fontsize"),
                                         gensym("color"),                 gensym("varname")};
        for (t_symbol *k : keys) set_from(b, d, proto, k);
        // The id is only noted here and stored in step 10, because it may already belong to
        // another box of the patcher.
        if (dictionary_getsym(d, y.id, &id) != 0) id = nullptr;
        static t_symbol *const more[] = {gensym("background"), gensym("ignoreclick"), gensym("boxalpha"),
                                         gensym("annotation"), gensym("hinttrack")};
        for (t_symbol *k : more) set_from(b, d, proto, k);
        t_symbol *pn = nullptr;
        if (dictionary_getsym(d, y.prototypename, &pn) == 0 && pn) b->b_prototypename = pn;
        t_symbol *ob = nullptr;
        // Looked up while this box is still outside the list; a name that no longer belongs to any
        // box gives null, and the box then takes its place by the other rules.
        if (patcher && dictionary_getsym(d, y.orderbefore, &ob) == 0 && ob) before = jpatcher_getboxfromid(patcher, ob);
        front = dict_long(d, y.orderfront, 0);
        fixwidth = dict_long(d, y.fixwidth, 0);
        lines = dict_long(d, y.linecount, 1);
        plines = dict_long(d, y.presentation_linecount, 1);
        set_from(b, d, proto, y.nextfocus);
        set_from(b, d, proto, y.prevfocus);
    }

    // 10. The box id.
    if (patcher) {
        // An id that is missing, empty or in use is replaced by a new one. If a pasted box brings
        // "obj-3" and the patcher has an "obj-3", the box gets a fresh id and the pair of old and
        // new is recorded with the patcher.
        if (!id || id == y.empty || jpatcher_getboxfromid(patcher, id)) {
            b->b_id = jpatcher_newobjid(patcher);
            if (id && id != y.empty) jpatcher_appendnamechange(patcher, id, b->b_id);
        } else {
            b->b_id = id;
        }
    } else if (id) {
        // Without a patcher there is nothing to compare with, so the id is taken unchecked.
        b->b_id = id;
    }

    // 11-13. From a dictionary of its own: the instance attributes, the frozen
    // ones to apply later, the saved attribute-attributes.
    if (d && d != proto) {
        // The prototype is excluded because these entries describe one particular box. The frozen
        // values and saved attribute-attributes wait for jbox_ready, when the constructor has
        // finished its own part.
        dictionary_read_instance_attributes(b, d);
        dictionary_queue_frozen(b, d);
        dictionary_cache_saved_attribute_attributes(b, d);
    }

    // 14. The text field.
    if (flags & JBOX_FLAG_TEXTFIELD) {
        t_atom a;
        atom_setobj(&a, b);
        b->b_textfield = static_cast<t_object *>(object_new_typed(y.nobox, y.textfield, 1, &a));
        // A box with atoms shows its text made from them, so replaced arguments appear with their
        // values; a box without atoms shows the dictionary's text as it is.
        if (b->b_textatoms) jbox_updatetextfield(b);
        else if (!text.empty() && b->b_textfield) object_method(b->b_textfield, y.settext, text.c_str());
        // This waits until the text field exists, because set_textcolor drops the colour without
        // one.
        if (d) set_from(b, d, proto, y.textcolor);
    }

    // 15-17. Fitting the box to its text.
    if (fixwidth) bfixwidth(b, nullptr, 0, nullptr);
    // An absent count is one line. A rectangle whose text already takes the
    // count is left as it is, so that a box is made again at the size it
    // was saved with (the count saved is the one measured at that size).
    auto relined = [&](t_symbol *which, t_atom_long want) {
        t_atom_long now = 0;
        double ratio = 0;
        measuretext(b, which, &now, &ratio);
        if (now != want) reline(b, which, want);
    };
    // A box that grows freely in both directions keeps its patching rectangle whatever the saved
    // count, and a count of 0 or less asks for no fitting. The presentation rectangle is fitted
    // only for a box that is in the presentation.
    if (!b->b_growboth && lines > 0 && d) relined(y.patching_rect, lines);
    if (b->b_presentation && plines > 0 && d) relined(y.presentation_rect, plines);

    // 18-19. Into the patcher, at its place in the z-order.
    if (patcher) {
        // From this call on the patcher finds the box by its id, so notify begins to deliver. The
        // id must be settled before this point.
        jpatcher_linkbox(patcher, O(b));
        t_linklist *list = jpatcher_getboxlist(patcher);
        // "orderbefore" wins over "orderfront" when both are given. With neither, the box stays
        // where the patcher put it when linking.
        if (before && before != O(b)) {
            linklist_movebeforeobjptr(list, b, before);
        } else if (front) {
            // The front of the box's own layer: a background box stays
            // behind the foreground.
            jbox_bringtofront(O(b));
        }
        // The patcher keeps its name table from this notification.
        if (b->b_varname != y.empty) notify(b, y.varname_set);
    }

    // 21. The box namespace.
    t_symbol *cname = object_classname(b);
    // Object, message and comment boxes are left out of the box namespace. Other boxes are
    // registered under a unique symbol, and those made from a dictionary are attached to
    // themselves, so that their own attribute changes come back through jbox_notify.
    if (cname != y.newobj && cname != y.message && cname != y.comment) {
        object_register_unique(y.box, symbol_unique(), b);
        if (dictctor) object_attach_byptr(b, b);
    }

    // 22. Counted for the debug statistics.
    s_instances++;
    if (zamdebug_isenabled()) s_bytes += block_size(b);
    publish_counts();
    return 0;
}

// Called by the constructor after jbox_set_object, since the inlets and outlets that jbox_io
// gathers depend on the object the box holds. The saved values put off by jbox_new are applied
// first, so that the rectangles are checked and "newobject" is sent with the box in its final
// state.
void jbox_ready(t_jbox *b) {
    const Syms &y = syms();
    if (!b) return;
    dictionary_apply_frozen(b);
    dictionary_apply_saved_attribute_attributes(b);
    jbox_io(b);
    if (b->b_textfield) object_attr_setchar(b->b_textfield, y.ready, 1);
    object_obex_autostimulate_set(b, 1);
    jbox_validaterects(b);
    notify(b, y.newobject);
    // Binds the box as the newest one; jbox_free takes the binding away again if it still names
    // the box, so that it does not point to freed memory.
    y.newest_box->s_thing = O(b);
}

void jbox_free(t_jbox *b) {
    const Syms &y = syms();
    if (!b) return;
    // A box the patcher removes has told the views already and is no
    // longer among its boxes.
    notify(b, y.free_);
    // Comes after the "free" notification, which notify would hold back from a box that is no
    // longer linked.
    if (b->b_patcher) jpatcher_unlinkbox(b->b_patcher, O(b));
    zam_box::io_release(b);
    if (y.newest_box->s_thing == O(b)) y.newest_box->s_thing = nullptr;
    // The string must be fetched before the attribute that refers to it is deleted, and is freed
    // last, so that the attribute never points to a freed object.
    if (object_attr_get(b, y.frozen_text)) {
        auto *s = static_cast<t_object *>(object_attr_getobj(b, y.frozen_text));
        object_deleteattr(b, y.frozen_text);
        if (s) object_free(s);
    }
    if (b->b_textfield) object_free(b->b_textfield);
    if (b->b_textatoms) atombuf_free(b->b_textatoms);
    if (b->b_annotation) sysmem_freeptr(b->b_annotation);
    if (b->b_hint) sysmem_freeptr(b->b_hint);
    // The pointers are cleared because the header outlives this call until the object itself is
    // released.
    b->b_textfield = nullptr;
    b->b_textatoms = nullptr;
    b->b_annotation = b->b_hint = nullptr;
    // Only a box that jbox_new made was counted.
    if (b->b_id) {
        s_instances--;
        if (zamdebug_isenabled()) s_bytes -= block_size(b);
        publish_counts();
    }
}

// Handles news from the box itself only, so news from other senders ends here with 0.
// "attr_modified" brings the changed attribute as data and leads to a redraw if that attribute
// affects painting; "free" is passed on to the patcher.
t_zam_err jbox_notify(t_jbox *b, t_symbol *, t_symbol *msg, void *sender, void *data) {
    const Syms &y = syms();
    if (!b || sender != b) return 0;
    if (msg == y.attr_modified) {
        // The attribute the news is about says whether its change shows:
        // it is read directly rather than found again on the box by name.
        t_object *attr = static_cast<t_object *>(data);
        if (attr && zam_attr::attr_paints(attr)) jbox_redraw(b);
    } else if (msg == y.free_) {
        notify(b, y.free_);
    }
    return 0;
}

// ---- Text. ----

void jbox_updatetextfield_safe(t_jbox *b, t_atom_long lock) {
    if (!b || !b->b_textatoms) return;
    char *text = nullptr;
    t_atom_long size = 0;
    // With lock set, the critical region covers only the reading of the atoms, which another
    // thread might be changing. It is left before the text field is called, so no drawing or
    // message work runs inside it.
    if (lock) critical_enter(nullptr);
    atom_gettext(b->b_textatoms->a_argc, b->b_textatoms->a_argv, &size, &text, 0);
    if (lock) critical_exit(nullptr);
    jbox_settext(b, text ? text : "");
    if (text) sysmem_freeptr(text);
}

void jbox_updatetextfield(t_jbox *b) { jbox_updatetextfield_safe(b, 0); }

// A box without a text field ignores the call, and null text counts as empty. When the box is
// painted through an image buffer it is also marked for redrawing, since the stored picture would
// still show the old text.
void jbox_settext(t_jbox *b, const char *text) {
    if (!b || !b->b_textfield) return;
    object_method(b->b_textfield, syms().settext, text ? text : "");
    if (b->b_useimagebuffer) jbox_redraw(b);
}

t_atombuf *jbox_get_textatoms(t_object *b) { return b ? B(b)->b_textatoms : nullptr; }

// ---- Focus and captions. ----

void jbox_grabfocus(t_jbox *b) {
    // The patcher decides about the focus, so the box only passes itself on as the argument; a box
    // without a patcher does nothing.
    if (!b || !b->b_patcher) return;
    t_atom a;
    atom_setobj(&a, b);
    object_method_typed(b->b_patcher, syms().grabfocus, 1, &a, nullptr);
}
void jbox_show_caption(t_jbox *b) {
    if (b) notify(b, syms().showcaption);
}
void jbox_hide_caption(t_jbox *b) {
    if (b) notify(b, syms().hidecaption);
}

// The focus neighbours are kept in the obex as names: the stored pointer is a symbol, cast to an
// object when stored and cast back here. It must not be used as an object. An absent entry answers
// the empty symbol.
static t_zam_err focus_get(t_jbox *b, t_symbol *key, t_atom_long *argc, t_atom **argv) {
    t_object *s = nullptr;
    if (!b || object_obex_lookup(b, key, &s) != 0) s = nullptr;
    return answer_sym(argc, argv, s ? reinterpret_cast<t_symbol *>(s) : syms().empty);
}
// The old entry is removed first, so the empty symbol, a call without atoms or an atom of another
// type leaves the box without a neighbour in that direction.
static t_zam_err focus_set(t_jbox *b, t_symbol *key, t_atom_long argc, t_atom *argv) {
    if (!b) return 0;
    object_obex_chuck(b, key);
    if (argc >= 1 && argv && atom_gettype(argv) == A_SYM && atom_getsym(argv) != syms().empty)
        object_obex_storeflags(b, key, reinterpret_cast<t_object *>(atom_getsym(argv)), 0x2);
    return 0;
}
t_zam_err jbox_attrgetprevfocus(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return focus_get(b, syms().prevfocus, argc, argv);
}
t_zam_err jbox_attrgetnextfocus(t_jbox *b, t_object *, t_atom_long *argc, t_atom **argv) {
    return focus_get(b, syms().nextfocus, argc, argv);
}
t_zam_err jbox_attrsetprevfocus(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    return focus_set(b, syms().prevfocus, argc, argv);
}
t_zam_err jbox_attrsetnextfocus(t_jbox *b, t_object *, t_atom_long argc, t_atom *argv) {
    return focus_set(b, syms().nextfocus, argc, argv);
}

// ---- Accessors. ----

t_object *jbox_get_patcher(t_object *b) { return b ? B(b)->b_patcher : nullptr; }
t_symbol *jbox_get_id(t_object *b) { return b ? B(b)->b_id : nullptr; }
t_object *jbox_get_object(t_object *b) { return b ? object_of(B(b)) : nullptr; }
void jbox_set_object(t_object *b, t_object *o) {
    if (b) B(b)->b_object = o;
}
t_object *jbox_get_textfield(t_object *b) { return b ? B(b)->b_textfield : nullptr; }
t_symbol *jbox_get_varname(t_object *b) { return b ? B(b)->b_varname : nullptr; }
t_symbol *jbox_get_prototypename(t_object *b) { return b ? B(b)->b_prototypename : nullptr; }
void jbox_set_prototypename(t_object *b, t_symbol *name) {
    if (b) B(b)->b_prototypename = name ? name : syms().empty;
}
t_symbol *jbox_get_fontname(t_object *b) { return b ? B(b)->b_fontname : nullptr; }
double jbox_get_fontsize(t_object *b) { return b ? B(b)->b_fontsize : 0; }
t_atom_long jbox_get_fontface(t_object *b) { return b ? B(b)->b_fontface : 0; }
const char *jbox_get_hintstring(t_object *b) { return b && B(b)->b_hint ? B(b)->b_hint : ""; }
// Goes through the attribute rather than to the field, so a change of the hint by this call is
// treated like any other setting of the attribute. Null text clears it.
void jbox_set_hintstring(t_object *b, const char *s) {
    if (!b) return;
    t_atom a;
    atom_setsym(&a, gensym(s ? s : ""));
    object_attr_setvalueof(b, gensym("hint"), 1, &a);
}
const char *jbox_get_annotation(t_object *b) { return b && B(b)->b_annotation ? B(b)->b_annotation : ""; }
void jbox_set_annotation(t_object *b, const char *s) {
    if (!b) return;
    t_atom a;
    atom_setsym(&a, gensym(s ? s : ""));
    object_attr_setvalueof(b, syms().annotation, 1, &a);
}
t_zam_err jbox_get_color(t_object *b, t_jrgba *c) {
    if (!b || !c) return -1;
    *c = B(b)->b_color;
    return 0;
}
t_zam_err jbox_set_color(t_object *b, const t_jrgba *c) {
    if (!b || !c) return -1;
    t_atom a[4];
    atom_setfloat(a, c->red);
    atom_setfloat(a + 1, c->green);
    atom_setfloat(a + 2, c->blue);
    atom_setfloat(a + 3, c->alpha);
    // A class without JBOX_FLAG_COLOR has no "color" attribute, yet its header still holds a
    // colour; the setter is then called directly, so the same rounding and notification apply.
    if (object_attr_get(b, syms().color)) return object_attr_setvalueof(b, syms().color, 4, a);
    return set_color(B(b), nullptr, 4, a);
}
void jbox_get_patching_rect(t_object *b, t_rect *r) {
    if (b && r) *r = B(b)->b_patching_rect;
}
void jbox_get_presentation_rect(t_object *b, t_rect *r) {
    if (b && r) *r = B(b)->b_presentation_rect;
}

// o starts as null and stays so if the list has no further entry, so the first and last box answer
// null on their outer side.
static t_object *neighbour(t_object *b, bool next) {
    t_object *p = b ? B(b)->b_patcher : nullptr;
    t_linklist *list = p ? jpatcher_getboxlist(p) : nullptr;
    if (!list) return nullptr;
    void *o = nullptr;
    if (next) linklist_next(list, b, &o);
    else linklist_prev(list, b, &o);
    return static_cast<t_object *>(o);
}
t_object *jbox_get_nextobject(t_object *b) { return neighbour(b, true); }
t_object *jbox_get_prevobject(t_object *b) { return neighbour(b, false); }

// Each use defines one reader, such as jbox_get_hidden, that answers 0 for a null box. The values
// are the plain fields, without a pass through the attribute.
#define JB_SWITCH(name, field) \
    char jbox_get_##name(t_object *b) { return b ? B(b)->field : 0; }
JB_SWITCH(background, b_background)
JB_SWITCH(hidden, b_hidden)
JB_SWITCH(ignoreclick, b_ignoreclick)
JB_SWITCH(presentation, b_presentation)
JB_SWITCH(canhilite, b_canhilite)
JB_SWITCH(hinttrack, b_hinttrack)
JB_SWITCH(mousedragdelta, b_mousedragdelta)
JB_SWITCH(nogrow, b_nogrow)
JB_SWITCH(growy, b_growy)
JB_SWITCH(growboth, b_growboth)
JB_SWITCH(drawfirstin, b_drawfirstin)
JB_SWITCH(drawinlast, b_drawinlast)
JB_SWITCH(border, b_border)
JB_SWITCH(drawiolocked, b_drawiolocked)
JB_SWITCH(drawbackground, b_drawbackground)
JB_SWITCH(paintoverchildren, b_paintoverchildren)
JB_SWITCH(opaque, b_opaque)
JB_SWITCH(useimagebuffer, b_useimagebuffer)
JB_SWITCH(editactive, b_editactive)
JB_SWITCH(inspectbox, b_inspectbox)
#undef JB_SWITCH

// Through the attribute, so that its setter notifies the patcher.
void jbox_set_hidden(t_object *b, char way) {
    if (!b) return;
    t_atom a;
    atom_setlong(&a, way ? 1 : 0);
    object_attr_setvalueof(b, syms().hidden, 1, &a);
}

t_atom_long jbox_get_understanding(t_object *b, t_symbol *msg) {
    if (!b || !msg || !B(b)->b_object) return 0;
    // Reads b_object directly, so a box whose object has not been set yet answers 0 for every
    // message.
    return zgetfn(B(b)->b_object, msg) ? -1 : 0;
}

void jbox_set_varname(t_object *b, t_symbol *name) {
    const Syms &y = syms();
    if (!b) return;
    if (!name) name = y.empty;
    t_jbox *x = B(b);
    // An unchanged name ends here, which keeps the patcher from being told that a name went and
    // came back.
    if (name == x->b_varname) return;
    t_object *p = x->b_patcher;
    t_symbol *use = name;
    if (p && name != y.empty) {
        t_object *other = jpatcher_getnamedbox(p, name);
        // The patcher already lists this very box under the name, so there is nothing to rename or
        // announce.
        if (other == b) return;
        if (other) {
            // A taken name: its last "[...]" part off, then the first free
            // name[1], name[2], ...
            std::string base = name->s_name;
            // If "slider[2]" is taken, the base becomes "slider", so the search gives "slider[1]"
            // or the next free number instead of "slider[2][1]". A name that ends in "]" but has
            // no "[" is used whole.
            if (!base.empty() && base.back() == ']') {
                const size_t open = base.rfind('[');
                if (open != std::string::npos) base.erase(open);
            }
            t_symbol *tried = zam_jpatcher::first_free_suffixed(p, base, b);
            // Stops when no free name was found, or when the one found is the box's own: a box
            // called "slider[1]" that asks for a taken "slider" stays as it is.
            if (!tried || jpatcher_getnamedbox(p, tried) == b) return;
            use = tried;
            // Records the asked and the given name with the patcher, as jbox_new does for a
            // replaced id.
            jpatcher_appendnamechange(p, name, use);
        }
    }
    // Sent while the field still holds the old name, so that the patcher can find which name to
    // drop; "varname_set" follows after the change. While jbox_new is reading keys neither is
    // delivered, and it announces the name once the box is linked.
    if (x->b_varname != y.empty) notify(x, y.varname_unset);
    x->b_varname = use;
    notify(x, y.varname_set);
}

} // extern "C"
