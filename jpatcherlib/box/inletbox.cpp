// The inlet and outlet boxes ("inlet", "outlet"; include/zam/zam_jinlet.h).
// The two classes are twins: one record layout, one set of functions, with
// the side (Inlet or Outlet) deciding which record is made on the patcher,
// how it joins the box's own port, and the colours and texts.
//
// An inlet box:  patcher inlet record  --receiver-->  the box's outlet.
// An outlet box: the box's inlet record --receiver--> patcher outlet record.
// Both forwarding inlets are chained (inlet_chain), so the records say which
// box feeds which port; the enclosing box orders its inlets and outlets by
// the x positions of those boxes (jbox_moveinlet, jbox_moveoutlet).
#include "zam/zam.h"
#include "zam/zam_jinlet.h"

#include "core/runtime/inletoutlet_internal.h"
#include "jpatcherlib/box/inletbox_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Side { Inlet, Outlet };

// The fields both records share, in the same order.
static_assert(sizeof(t_jinlet) == sizeof(t_joutlet), "twin records");
static_assert(offsetof(t_jinlet, j_port) == offsetof(t_joutlet, j_port), "twin records");
static_assert(offsetof(t_jinlet, j_index) == offsetof(t_joutlet, j_index), "twin records");
using t_port_box = t_jinlet;

struct Syms {
    t_symbol *box = gensym("box");
    t_symbol *comment = gensym("comment");
    t_symbol *patching_rect = gensym("patching_rect");
    t_symbol *freelinesconnectedto = gensym("freelinesconnectedto");
    t_symbol *vis = gensym("vis");
    t_symbol *binlet = gensym("g_inout_binlet");
    t_symbol *s_object = gensym("object");
    t_symbol *s_long = gensym("long");
    t_symbol *s_symbol = gensym("symbol");
    t_symbol *s_atom = gensym("atom");
    t_symbol *setvaluetext = gensym("setvaluetext");
    t_symbol *string = gensym("string");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

t_class *s_inlet_class = nullptr;
t_class *s_outlet_class = nullptr;

t_object *O(t_port_box *x) { return &x->j_box.b_ob; }

Side side_of(t_port_box *x) {
    return s_outlet_class && object_class(O(x)) == s_outlet_class ? Side::Outlet : Side::Inlet;
}

const char *comment_text(t_port_box *x) {
    const char *s = x->j_comment ? string_getptr(x->j_comment) : nullptr;
    return s ? s : "";
}

// The box holding the patcher this box lives in, or null at top level.
t_object *enclosing_box(t_port_box *x) { return x->j_patcher ? jpatcher_get_box(x->j_patcher) : nullptr; }

// True while the enclosing box is still one of its patcher's boxes: a box
// being deleted leaves its patcher's list before its subpatcher goes, and
// then its ports must not be refreshed from the patcher being freed.
bool still_placed(t_object *outer) {
    t_object *p = outer ? jbox_get_patcher(outer) : nullptr;
    t_linklist *boxes = p ? jpatcher_getboxlist(p) : nullptr;
    return boxes && linklist_objptr2index(boxes, outer) >= 0;
}

// ---- The old-format comment buffer. ----

void *comment_buffer() { return syms().binlet->s_thing; }

void drop_comment_buffer() {
    t_symbol *b = syms().binlet;
    if (auto *buf = b->s_thing) {
        b->s_thing = nullptr;
        object_free(buf);
    }
}

// The waiting comment as text; the buffer is dropped.
std::string take_comment() {
    std::string text;
    void *buf = comment_buffer();
    if (!buf) return text;
    if (t_handle h = sysmem_newhandle(0)) {
        t_atom_long len = 0;
        if (binbuf_totext(buf, h, &len) == 0 && len > 0 && *h) text.assign(*h, static_cast<size_t>(len));
        sysmem_freehandle(h);
    }
    // The text of a message buffer may end in a terminator.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    drop_comment_buffer();
    return text;
}

t_zam_err stdargs(t_object *d, long argc, t_atom *argv) {
    const Syms &y = syms();
    // 1. The waiting comment is taken whether or not there is a dictionary.
    const std::string text = take_comment();
    if (!d) return 0;
    // 2. A square box at x, y of the given width.
    t_atom_long v[3] = {0, 0, 0};
    for (long i = 0; i < argc && i < 3 && argv; i++) v[i] = atom_getlong(argv + i);
    t_atom r[4];
    atom_setfloat(r, static_cast<double>(v[0]));
    atom_setfloat(r + 1, static_cast<double>(v[1]));
    atom_setfloat(r + 2, static_cast<double>(v[2]));
    atom_setfloat(r + 3, static_cast<double>(v[2]));
    dictionary_deleteentry(d, y.patching_rect);
    dictionary_appendatoms(d, y.patching_rect, 4, r);
    if (!text.empty()) {
        dictionary_deleteentry(d, y.comment);
        dictionary_appendstring(d, y.comment, text.c_str());
    }
    return 0;
}

// ---- Attributes. ----

t_zam_err comment_get(t_port_box *x, t_object *, t_atom_long *argc, t_atom **argv) {
    const char *text = comment_text(x);
    if (!*text) {
        *argc = 0;
        return 0;
    }
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -4;
    atom_setsym(*argv, gensym(text));
    return 0;
}

// The text of the first atom: a symbol's name, a string's text, a number
// written out; no atom is the empty comment.
std::string atom_text(t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return {};
    switch (atom_gettype(argv)) {
    case A_SYM: {
        t_symbol *s = atom_getsym(argv);
        return s && s->s_name ? s->s_name : "";
    }
    case A_OBJ: {
        auto *o = static_cast<t_object *>(atom_getobj(argv));
        if (o && object_classname(o) == syms().string) {
            const char *s = string_getptr(o);
            return s ? s : "";
        }
        return {};
    }
    case A_LONG:
    case A_FLOAT: {
        char *text = nullptr;
        t_atom_long size = 0;
        std::string out;
        if (atom_gettext(1, argv, &size, &text, 0) == 0 && text) out = text;
        if (text) sysmem_freeptr(text);
        return out;
    }
    default: return {};
    }
}

t_zam_err comment_set(t_port_box *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (!x->j_comment) return -1;
    const std::string text = atom_text(argc, argv);
    object_method(x->j_comment, syms().setvaluetext, text.c_str());
    return 0;
}

// ---- Messages. ----

void *port_jsave(t_port_box *x, t_object *d) {
    if (d) dictionary_appendstring(d, syms().comment, comment_text(x));
    return nullptr;
}

void *port_imbed(t_port_box *x, t_object *outer) {
    if (!outer || !x->j_port) return nullptr;
    if (side_of(x) == Side::Inlet) jbox_inlet(outer, x->j_port);
    else jbox_outlet(outer, x->j_port);
    return nullptr;
}

void *port_getdrawparams(t_port_box *, t_object *, t_jboxdrawparams *params) {
    if (params) {
        params->d_cornersize = 16;
        params->d_borderthickness = 0;
    }
    return nullptr;
}

void *port_mousedoubleclick(t_port_box *x) {
    t_object *outer = enclosing_box(x);
    t_object *parent = outer ? jbox_get_patcher(outer) : nullptr;
    if (parent && zgetfn(parent, syms().vis)) object_method(parent, syms().vis);
    return nullptr;
}

// Assistance is written into the caller's buffer of ASSIST_STRING_MAXSIZE
// bytes (assist_getstring hands every object one of that size), never more.
void *port_assist(t_port_box *x, void *, t_atom_long, t_atom_long, char *s) {
    if (!s) return nullptr;
    const char *text = comment_text(x);
    if (*text) std::snprintf(s, ASSIST_STRING_MAXSIZE, "\"%s\"", text);
    else
        std::snprintf(s, ASSIST_STRING_MAXSIZE, "%s",
                      side_of(x) == Side::Inlet ? "Outputs Incoming Messages to Patcher"
                                                : "Sends Messages Out Patcher's Outlet");
    return nullptr;
}

// The inlet (outlet) box whose port is inlet (outlet) n of the box that
// holds patcher p, or null.
t_port_box *port_box_of(t_object *p, t_object *box, t_atom_long kind, t_atom_long n) {
    if (!box || jbox_get_object(box) != p || n < 0) return nullptr;
    t_object *owner = nullptr;
    if (kind == 1) {
        auto *in = static_cast<t_inlet *>(jbox_getinlet(box, n));
        auto *out = in && zam_io::is_inlet(in) ? static_cast<t_outlet *>(in->i_receiver) : nullptr;
        if (out && zam_io::is_outlet(out)) owner = out->o_owner;
    } else if (kind == 2) {
        auto *out = static_cast<t_outlet *>(jbox_getoutlet(box, n));
        t_inlet *in = out && zam_io::is_outlet(out) ? out->o_chain : nullptr;
        if (in && zam_io::is_inlet(in)) owner = in->i_owner;
    }
    if (!owner) return nullptr;
    t_class *c = object_class(owner);
    if (c != (kind == 1 ? s_inlet_class : s_outlet_class)) return nullptr;
    auto *x = reinterpret_cast<t_port_box *>(owner);
    return x->j_patcher == p ? x : nullptr;
}

void *port_getindex(t_port_box *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(zam_inletbox::index_of(O(x))));
}

void *port_paint(t_port_box *x, t_object *view) {
    if (t_jgraphics *g = patcherview_get_jgraphics(view)) zam_inletbox::paint(O(x), view, g);
    return nullptr;
}

// ---- Making and freeing. ----

void *port_new(t_class *c, Side side, long argc, t_atom *argv) {
    // 1. Made from a box dictionary only; no port yet.
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !c) return nullptr;
    auto *x = static_cast<t_port_box *>(object_alloc(c));
    if (!x) return nullptr;
    x->j_port = nullptr;
    x->j_comment = nullptr;
    x->j_patcher = nullptr;
    x->j_index = 0;
    // 2. The box: no border, drawn last, growing in height only.
    if (jbox_new(&x->j_box, JBOX_FLAG_NOBORDER | JBOX_FLAG_DRAWINLAST | JBOX_FLAG_GROWY, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    t_object *p = x->j_box.b_patcher;
    // 3. The two ports, the forwarding one chained to the outlet it feeds.
    void *fwd = nullptr;
    if (side == Side::Inlet) {
        void *own = outlet_new(O(x), nullptr);
        x->j_port = own && p ? inlet4(p, own, nullptr, nullptr) : nullptr;
        fwd = x->j_port;
    } else {
        x->j_port = p ? outlet_new(p, nullptr) : nullptr;
        fwd = x->j_port ? inlet4(O(x), x->j_port, nullptr, nullptr) : nullptr;
    }
    if (fwd) inlet_chain(fwd);
    // 4. The box holds itself as its object; an empty comment.
    jbox_set_object(O(x), O(x));
    x->j_patcher = p;
    x->j_comment = static_cast<t_object *>(string_new(""));
    x->j_index = 0;
    // 5. Inside an embedded patcher, the enclosing box gains the matching port.
    if (t_object *outer = p ? jpatcher_get_box(p) : nullptr) port_imbed(x, outer);
    // 6. The saved attributes; the box is ready.
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

void *port_free(t_port_box *x) {
    const Syms &y = syms();
    // 1-2. The matching port of the enclosing box goes with its cords; at
    // top level (or while the enclosing box itself is going) the record is
    // simply freed.
    t_object *outer = enclosing_box(x);
    t_object *parent = outer ? jbox_get_patcher(outer) : nullptr;
    if (x->j_port && parent && still_placed(outer)) {
        object_method(parent, y.freelinesconnectedto, outer, reinterpret_cast<void *>(static_cast<t_ptr_int>(1)),
                      x->j_port);
        x->j_port = nullptr;
    }
    if (x->j_port) {
        object_free(static_cast<t_object *>(x->j_port));
        x->j_port = nullptr;
    }
    // 3. The numbers of the others may have changed.
    jbox_redrawpeers(O(x));
    // 4. The box and its comment.
    jbox_free(&x->j_box);
    if (x->j_comment) object_free(x->j_comment);
    x->j_comment = nullptr;
    return nullptr;
}

void *jinlet_free(t_jinlet *x) { return port_free(x); }
void *joutlet_free(t_joutlet *x) { return port_free(reinterpret_cast<t_port_box *>(x)); }

t_class *make_class(const char *name, method mnew, method mfree, method mstdargs, Side side) {
    const Syms &y = syms();
    t_class *c = class_new(name, mnew, mfree, sizeof(t_port_box), nullptr, A_GIMME, 0);
    if (!c) return nullptr;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_FIXWIDTH);

    const char *port = side == Side::Inlet ? "inlet" : "outlet";
    class_addattr(c, attr_offset_new(port, y.s_object, ATTR_SET_OPAQUE | ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                     nullptr, nullptr, static_cast<t_atom_long>(offsetof(t_port_box, j_port))));
    class_addattr(c, attr_offset_new("comment", y.s_object, 0, as_method(comment_get), as_method(comment_set),
                                     static_cast<t_atom_long>(offsetof(t_port_box, j_comment))));
    class_attr_addattr_parse(c, "comment", "style", y.s_symbol, 0, "text_onesymbol");
    class_attr_addattr_parse(c, "comment", "label", y.s_symbol, 0, "Comment");
    class_attr_addattr_parse(c, "comment", "category", y.s_symbol, 0, "Behavior");
    class_attr_addattr_parse(c, "comment", "selfsave", y.s_long, 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", y.s_atom, 0, "0. 0. 25. 25.");

    class_addmethod(c, as_method(port_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, as_method(port_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(port_imbed), "imbed", A_CANT, 0);
    class_addmethod(c, as_method(port_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(port_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, as_method(port_assist), "assist", A_CANT, 0);
    class_addmethod(c, mstdargs, "stdargs", A_CANT, 0);
    class_addmethod(c, as_method(port_getindex), "getindex", A_CANT, 0);

    if (class_register(y.box, c) != 0) {
        class_free(c);
        return nullptr;
    }
    return c;
}

} // namespace

namespace zam_inletbox {

t_atom_long index_of(t_object *box) {
    auto *x = reinterpret_cast<t_port_box *>(box);
    t_object *outer = x ? enclosing_box(x) : nullptr;
    if (!outer || !x->j_port) return 0;
    return side_of(x) == Side::Inlet ? jbox_getinletindex(outer, x->j_port) : jbox_getoutletindex(outer, x->j_port);
}

void paint(t_object *box, t_object *view, t_jgraphics *g) {
    auto *x = reinterpret_cast<t_port_box *>(box);
    if (!x || !g) return;
    const bool in = side_of(x) == Side::Inlet;
    // 1. A changed number changes the others' numbers too.
    const t_atom_long index = index_of(box);
    if (index != x->j_index) {
        x->j_index = index;
        jbox_redrawpeers(box);
    }
    // 2. The box is the unit square.
    t_rect r{};
    jbox_get_rect_for_view(box, view, &r);
    jgraphics_save(g);
    jgraphics_scale(g, r.width, r.height);
    // 3. The grey ground.
    jgraphics_set_source_rgba(g, 164.0 / 255, 164.0 / 255, 164.0 / 255, 1);
    jgraphics_rectangle_rounded(g, 0, 0, 1, 1, 0.3, 0.3);
    jgraphics_fill(g);
    // 4. The inner square and its stem, to the edge the port faces.
    if (in) jgraphics_set_source_rgba(g, 108.0 / 255, 95.0 / 255, 70.0 / 255, 1);
    else jgraphics_set_source_rgba(g, 0, 116.0 / 255, 127.0 / 255, 1);
    jgraphics_rectangle_rounded(g, 0.2, 0.2, 0.6, 0.6, 0.2, 0.2);
    jgraphics_fill(g);
    jgraphics_rectangle(g, 0.4, in ? 0 : 0.5, 0.2, 0.5);
    jgraphics_fill(g);
    // 5. The number, or "i" / "o" outside a subpatcher box.
    jgraphics_restore(g);
    if (r.width < 14) return;
    char label[32];
    if (index) std::snprintf(label, sizeof label, "%ld", static_cast<long>(index));
    else std::snprintf(label, sizeof label, "%s", in ? "i" : "o");
    t_jfont *font = jfont_create("Arial", 0, 1, 0.45 * r.width); // upright, bold
    t_jtextlayout *layout = font ? jtextlayout_create() : nullptr;
    if (layout) {
        const t_jrgba white = {1, 1, 1, 1};
        const double w = r.width;
        jtextlayout_set(layout, label, font, 0.2 * w, 0.2 * w, 0.6 * w, 0.6 * w, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                        0);
        jtextlayout_settextcolor(layout, &white);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
    }
    if (font) jfont_destroy(font);
}

} // namespace zam_inletbox

extern "C" {

void *jinlet_new(t_symbol *, long argc, t_atom *argv) { return port_new(s_inlet_class, Side::Inlet, argc, argv); }

void *joutlet_new(t_symbol *, long argc, t_atom *argv) { return port_new(s_outlet_class, Side::Outlet, argc, argv); }

t_zam_err jinlet_stdargs(t_object *d, t_symbol *, long argc, t_atom *argv) { return stdargs(d, argc, argv); }

t_zam_err joutlet_stdargs(t_object *d, t_symbol *, long argc, t_atom *argv) { return stdargs(d, argc, argv); }

void *comlet_new(t_symbol *, long argc, t_atom *argv) {
    t_symbol *b = syms().binlet;
    if (!b->s_thing) b->s_thing = static_cast<t_object *>(binbuf_new());
    if (argc < 0 || !argv) argc = 0;
    if (argc > SHRT_MAX) argc = SHRT_MAX;
    if (b->s_thing) binbuf_set(b->s_thing, nullptr, static_cast<short>(argc), argv);
    return nullptr;
}

void jinlet_initclass(void) {
    if (!s_inlet_class) s_inlet_class = make_class("inlet", as_method(jinlet_new), as_method(jinlet_free), as_method(jinlet_stdargs), Side::Inlet);
    if (!s_outlet_class) s_outlet_class = make_class("outlet", as_method(joutlet_new), as_method(joutlet_free), as_method(joutlet_stdargs), Side::Outlet);
}

void comlet_loadended(void) { drop_comment_buffer(); }

// The patcher's "assist": the inlets and outlets of a box holding a
// patcher are described by the comments of their inlet and outlet boxes.
void *jpatcher_assist(t_object *p, void *b, t_atom_long kind, t_atom_long n, char *text) {
    if (!text) return nullptr;
    t_port_box *x = port_box_of(p, static_cast<t_object *>(b), kind, n);
    if (x && *comment_text(x)) std::snprintf(text, ASSIST_STRING_MAXSIZE, "%s", comment_text(x));
    return nullptr;
}

} // extern "C"
