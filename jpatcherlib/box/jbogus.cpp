// The placeholders.  "jbogus" is what an object box holds when its text
// made no object: an object box sends "jbogus" to the "#N" registry, which
// does not hold that name, so newload finds this class.  "juibogus" is the
// box the patcher makes from the dictionary of a box whose class cannot be
// made: it keeps that dictionary's entries and writes them back under the
// class name it stands for ("realclass"), so that saving loses nothing and
// the box comes back once its class exists.  Both keep inlets and outlets
// only so that cords to them can be kept; they answer nothing else.
#include "zam/zam.h"

#include "jpatcherlib/box/box_internal.h"
#include "jpatcherlib/box/jbox_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

struct t_jbogus {
    t_object ob;
};

struct t_juibogus {
    t_jbox b;
    t_symbol *realclass; // the class it stands for
};

// The help-name buffers of "helpname" answers hold this many bytes.
constexpr size_t kHelpNameSize = 256;

void copy_name(char *dst, const char *name) {
    if (dst) std::snprintf(dst, kHelpNameSize, "%s", name ? name : "");
}

void *ignore(t_object *) { return nullptr; }

// The first word of the box text of a "jbogus", or its help-file name when
// the file-name table records one; "jbogus" without a box or text.
void *jbogus_helpname(t_jbogus *x, char *dst) {
    if (!dst) return nullptr;
    t_object *box = nullptr;
    object_obex_lookup(x, gensym("#B"), &box);
    t_atombuf *text = box && jbox_isjbox(box) ? reinterpret_cast<t_jbox *>(box)->b_textatoms : nullptr;
    if (!text || text->a_argc < 1) {
        copy_name(dst, "jbogus");
        return nullptr;
    }
    char word[kHelpNameSize];
    std::snprintf(word, sizeof word, "%s", atom_string(text->a_argv));
    size_t n = 0;
    while (word[n] && !std::isspace(static_cast<unsigned char>(word[n])) && n < 255) n++;
    word[n] = 0;
    char help[kHelpNameSize] = "";
    if (nametab_helpname(help, gensym(word)) && help[0]) copy_name(dst, help);
    else copy_name(dst, word);
    return nullptr;
}

void *juibogus_helpname(t_juibogus *x, char *dst) {
    copy_name(dst, x->realclass ? x->realclass->s_name : "");
    return nullptr;
}

void *juibogus_postname(t_juibogus *x, t_symbol **name) {
    if (name) *name = x->realclass;
    return nullptr;
}

void *juibogus_paint(t_juibogus *x, t_object *view) {
    if (t_jgraphics *g = patcherview_get_jgraphics(view)) zam_box::placeholder_paint(&x->b.b_ob, view, g);
    return nullptr;
}

void add_ignored(t_class *c) {
    class_addmethod(c, as_method(ignore), "int", A_LONG, 0);
    class_addmethod(c, as_method(ignore), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(ignore), "bang", 0);
    class_addmethod(c, as_method(ignore), "list", A_GIMME, 0);
    class_addmethod(c, as_method(ignore), "anything", A_GIMME, 0);
}

t_class *s_jbogus_class = nullptr;
t_class *s_juibogus_class = nullptr;

void *jbogus_new(t_symbol *, long, t_atom *) { return s_jbogus_class ? object_alloc(s_jbogus_class) : nullptr; }

void *juibogus_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_juibogus_class || argc < 1 || !argv || atom_gettype(argv) != A_OBJ) return nullptr;
    t_object *d = static_cast<t_object *>(atom_getobj(argv));
    if (!d || object_classname(d) != gensym("dictionary")) return nullptr;
    auto *x = static_cast<t_juibogus *>(object_alloc(s_juibogus_class));
    if (!x) return nullptr;
    // The leftmost inlet drawn, no border, sized freely.
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN | JBOX_FLAG_NOBORDER | JBOX_FLAG_GROWBOTH, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    t_symbol *real = nullptr;
    if (dictionary_getsym(d, gensym("realclass"), &real) == 0) x->realclass = real;
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    zam_box::dictionary_restore(&x->b, d);
    jbox_ready(&x->b);
    return x;
}

void *juibogus_free(t_juibogus *x) {
    zam_box::dictionary_forget(&x->b);
    jbox_free(&x->b);
    return nullptr;
}

void *juibogus_appendtodictionary(t_juibogus *x, t_object *d) {
    static t_symbol *const s_realclass = gensym("realclass");
    t_symbol *real = zam_box::dictionary_keptsym(&x->b.b_ob, s_realclass);
    zam_box::dictionary_write(&x->b.b_ob, d, real, s_realclass);
    return nullptr;
}

} // namespace

namespace zam_box {

// Draws the text in the largest size from `largest` down to `smallest`
// whose measure fits inside r less the inset ratio on each axis; nothing
// when none fits.
static void fit_text(t_jgraphics *g, const char *text, const char *font, const t_rect &r, double inset,
                     double largest, double smallest, const t_jrgba &color) {
    const double cw = inset * r.width, ch = inset * r.height;
    for (double size = largest; size >= smallest; size -= 1) {
        t_jfont *f = jfont_create(font, 0, 1, size);
        if (!f) return;
        double w = 0, h = 0;
        jfont_text_measure(f, text, &w, &h);
        if (w < r.width - cw && h < r.height - ch) {
            if (t_jtextlayout *layout = jtextlayout_create()) {
                jtextlayout_set(layout, text, f, r.x + cw, r.y + ch, r.width - cw, r.height - ch, 9, 3);
                jtextlayout_settextcolor(layout, &color);
                jtextlayout_draw(layout, g);
                jtextlayout_destroy(layout);
            }
            jfont_destroy(f);
            return;
        }
        jfont_destroy(f);
    }
}

void placeholder_paint(t_object *box, t_object *view, t_jgraphics *g) {
    if (!box || !g) return;
    t_rect r;
    jbox_get_rect_for_view(box, view, &r);
    const t_rect all{0, 0, r.width, r.height};
    jgraphics_set_source_rgba(g, 0.8, 0.8, 0.8, 1);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_stroke(g);
    t_jrgba bogus;
    jpatcher_get_boguscolor(&bogus);
    jgraphics_set_source_jrgba(g, &bogus);
    jgraphics_diagonal_line_fill(g, 5, all);
    t_symbol *real = object_class(box) == s_juibogus_class ? reinterpret_cast<t_juibogus *>(box)->realclass : nullptr;
    const std::string text = "(" + std::string(real && *real->s_name ? real->s_name : "juibogus") + ")";
    t_symbol *font = preferences_getsym("system_fontname");
    const t_jrgba grey{0.6, 0.6, 0.6, 1};
    fit_text(g, text.c_str(), font && *font->s_name ? font->s_name : "Arial", all, 0.1, 24, 10, grey);
}

} // namespace zam_box

extern "C" {

void jbogus_initclass(void) {
    t_symbol *const box = gensym("box");
    if (!s_jbogus_class) {
        t_class *c = class_new("jbogus", as_method(jbogus_new), nullptr, sizeof(t_jbogus), nullptr, A_GIMME, 0);
        if (!c) return;
        add_ignored(c);
        class_addmethod(c, as_method(jbogus_helpname), "helpname", A_CANT, 0);
        if (class_register(box, c) != 0) {
            class_free(c);
            return;
        }
        s_jbogus_class = c;
    }
    if (!s_juibogus_class) {
        t_class *c = class_new("juibogus", as_method(juibogus_new), as_method(juibogus_free), sizeof(t_juibogus), nullptr, A_GIMME, 0);
        if (!c) return;
        jbox_initclass(c, 0);
        add_ignored(c);
        class_addmethod(c, as_method(ignore), "mousedown", A_CANT, 0);
        class_addmethod(c, as_method(juibogus_paint), "paint", A_CANT, 0);
        class_addmethod(c, as_method(juibogus_postname), "postname", A_CANT, 0);
        class_addmethod(c, as_method(juibogus_helpname), "helpname", A_CANT, 0);
        class_addmethod(c, as_method(juibogus_appendtodictionary), "appendtodictionary", A_CANT, 0);
        class_addattr(c, attr_offset_new("realclass", gensym("symbol"), 0, nullptr, nullptr,
                                         offsetof(t_juibogus, realclass)));
        c->c_flags |= CLASS_FLAG_BOX | CLASS_FLAG_NEWDICTIONARY;
        if (class_register(box, c) != 0) {
            class_free(c);
            return;
        }
        s_juibogus_class = c;
    }
}

// A placeholder box, or a box holding the placeholder object.
t_atom_long jbox_get_bogus(t_object *b) {
    if (!b) return 0;
    if (reinterpret_cast<t_jbox *>(b)->b_bogus) return 1;
    t_object *o = jbox_get_object(b);
    return o && s_jbogus_class && object_class(o) == s_jbogus_class ? 1 : 0;
}

// A cord names an outlet the placeholder lacks: untyped outlets are added
// to its object until it exists, and the box's lists follow.
void *jbogus_makeoutlet(t_object *b, t_atom_long n) {
    t_object *o = jbox_get_bogus(b) ? jbox_get_object(b) : nullptr;
    if (!o || n < 0) return nullptr;
    while (outlet_count(o) <= n)
        if (!outlet_append(o, nullptr, nullptr)) return nullptr;
    jbox_io(reinterpret_cast<t_jbox *>(b));
    return jbox_getoutlet(b, n);
}

// The same for inlets, each sending to the object itself.
void *jbogus_makeinlet(t_object *b, t_atom_long n) {
    t_object *o = jbox_get_bogus(b) ? jbox_get_object(b) : nullptr;
    if (!o || n < 0) return nullptr;
    for (t_atom_long added = 0;; added++) {
        jbox_io(reinterpret_cast<t_jbox *>(b));
        if (void *in = jbox_getinlet(b, n)) return in;
        if (added > n || !inlet_append(o, o, nullptr, nullptr)) return nullptr;
    }
}

} // extern "C"
