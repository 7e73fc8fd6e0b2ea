// The comment box "comment": text in a box's text field, without inlets,
// outlets or border, over its own background colour.  The text comes from
// the box dictionary's "text" and is saved with the text field; its font
// and colour are the box's font attributes and "textcolor".
#include "zam/zam.h"

#include <cstddef>

namespace {

struct t_jcomment {
    t_jbox j_box;
    t_jrgba j_bgcolor;
};

t_class *s_comment_class = nullptr;

void *comment_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_comment_class) return nullptr;
    auto *x = static_cast<t_jcomment *>(object_alloc(s_comment_class));
    if (!x) return nullptr;
    x->j_bgcolor = t_jrgba{1, 1, 1, 0};
    if (jbox_new(&x->j_box, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_NOBORDER | JBOX_FLAG_FIXWIDTH, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    jbox_set_object(&x->j_box.b_ob, &x->j_box.b_ob);
    // The text is typed while the patcher is unlocked: a new comment opens
    // for typing, a double click edits it, and the box widens with the text
    // typed instead of wrapping it at its first width.
    if (t_object *tf = jbox_get_textfield(&x->j_box.b_ob)) {
        object_attr_setchar(tf, gensym("editwhenunlocked"), 1);
        object_attr_setchar(tf, gensym("autofixwidth"), 1);
    }
    // Comments carry no inlet.
    if (t_object *d = object_dictionaryarg(argc, argv)) attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

void comment_free(t_jcomment *x) { jbox_free(&x->j_box); }

// The body: the background colour, no border.
void *comment_getdrawparams(t_jcomment *x, t_object *, t_jboxdrawparams *params) {
    if (!params) return nullptr;
    params->d_borderthickness = 0;
    params->d_cornersize = 0;
    params->d_bordercolor = t_jrgba{0, 0, 0, 0};
    params->d_boxfillcolor = x->j_bgcolor;
    return nullptr;
}

void *comment_paint(t_jcomment *) { return nullptr; }

} // namespace

extern "C" void jcomment_initclass(void) {
    if (s_comment_class) return;
    t_class *c = class_new("comment", as_method(comment_new), as_method(comment_free), sizeof(t_jcomment), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_NOBORDER | JBOX_FLAG_FIXWIDTH);
    if (t_object *a = attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                            static_cast<t_atom_long>(offsetof(t_jcomment, j_bgcolor)))) {
        if (class_addattr(c, a) != 0) object_free(a);
    }
    auto meta = [c](const char *name, const char *key, const char *type, const char *text) {
        class_attr_addattr_parse(c, name, key, gensym(type), 0, text);
    };
    meta("bgcolor", "default", "atom", "1. 1. 1. 0.");
    meta("bgcolor", "save", "long", "1");
    meta("bgcolor", "paint", "long", "1");
    meta("bgcolor", "style", "symbol", "rgba");
    meta("bgcolor", "label", "symbol", "\"Background Color\"");
    meta("bgcolor", "category", "symbol", "Color");
    meta("textcolor", "default", "atom", "0. 0. 0. 1.");
    class_addmethod(c, as_method(comment_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(comment_paint), "paint", A_CANT, 0);
    if (class_register(gensym("box"), c) != 0) {
        class_free(c);
        return;
    }
    s_comment_class = c;
}
