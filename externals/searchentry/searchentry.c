/* The search entry box "searchentry": one line of editable text in a
 * rounded field, which tells its attached clients "searchtext" with the
 * entered text.
 *
 * The text lives in the box's text field.  In a locked patcher a click
 * starts editing; Return (with or without Shift) ends it and tells the
 * clients, whatever the text, so that the same search can be run again.
 * With "output_on_keypress" 1 every change of the text is told as well.
 * With "repetitious" 0 a text equal to the one told last is not told
 * again.  "emptytext" is shown, in grey, while the field is empty.
 *
 * The notification's data points to the text (UTF-8, zero-terminated),
 * valid while the clients hear it.  "set" with a text puts it into the
 * field without telling anyone; "bang" tells the current text as Return
 * does. */
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct _searchentry {
    t_jbox j;
    t_symbol *emptytext;
    t_atom_long output_on_keypress;
    t_atom_long repetitious;
    char *told;          /* the text told last (null before the first) */
    t_ptr_size toldsize; /* bytes held by told */
} t_searchentry;

static t_class *s_searchentry_class;

/* The key codes and modifier bits of the box's key filter. */
enum { KEY_RETURN = 13, KEY_ENTER = 3, MOD_SHIFT = 1 };

static const char *current_text(t_searchentry *x) {
    t_object *tf = jbox_get_textfield((t_object *)x);
    const char *t = tf ? (const char *)object_method(tf, gensym("getptr")) : NULL;
    return t ? t : "";
}

/* Tells the clients the text (unless it repeats and repeating is off). */
static void searchentry_tell(t_searchentry *x, const char *text) {
    if (!text) text = "";
    if (!x->repetitious && x->told && strcmp(x->told, text) == 0) return;
    const size_t n = strlen(text) + 1;
    if (n > x->toldsize) {
        char *grown = (char *)sysmem_newptr((t_ptr_size)n);
        if (!grown) {
            object_error((t_object *)x, "out of memory");
            return;
        }
        if (x->told) sysmem_freeptr(x->told);
        x->told = grown;
        x->toldsize = (t_ptr_size)n;
    }
    memcpy(x->told, text, n);
    /* A copy: a client may change the field while it hears the text. */
    object_notify(x, gensym("searchtext"), x->told);
}

/* Return ends the edit (the editor does that after this filter) and tells
 * the text; every other key passes unchanged. */
static void *searchentry_keyfilter(t_searchentry *x, t_object *view, t_atom_long *code, t_atom_long *mods,
                                   t_atom_long *ch) {
    (void)view;
    const t_atom_long k = code ? *code : 0;
    const t_atom_long m = mods ? *mods : 0;
    const t_atom_long c = ch ? *ch : 0;
    if ((k == KEY_RETURN || k == KEY_ENTER || c == '\r' || c == '\n') && (m & ~MOD_SHIFT) == 0) {
        if (mods) *mods = 0; /* Shift-Return would otherwise insert a line */
        searchentry_tell(x, current_text(x));
    }
    return (void *)1;
}

/* The editor's every change of the text. */
static void *searchentry_settext(t_searchentry *x, const char *text) {
    jbox_settext(&x->j, text ? text : "");
    if (x->output_on_keypress) searchentry_tell(x, current_text(x));
    return NULL;
}

/* Leaving the field by a click elsewhere keeps the text and tells nothing. */
static void *searchentry_enter(t_searchentry *x) {
    (void)x;
    return NULL;
}

static void searchentry_bang(t_searchentry *x) { searchentry_tell(x, current_text(x)); }

/* "set" with the words of a text: the text, without telling. */
static void searchentry_set(t_searchentry *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_atom_long size = 0;
    char *text = NULL;
    /* symbols bare */
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0x02) != 0) {
        object_error((t_object *)x, "can't read the text");
        return;
    }
    jbox_settext(&x->j, text ? text : "");
    if (text) sysmem_freeptr(text);
    jbox_redraw(&x->j);
}

/* ---- Drawing: a white field with a grey rounded border. ---- */

static void *searchentry_getdrawparams(t_searchentry *x, t_object *view, t_jboxdrawparams *params) {
    (void)x, (void)view;
    if (!params) return NULL;
    params->d_borderthickness = 1;
    params->d_cornersize = 10;
    params->d_bordercolor = (t_jrgba){0.6, 0.6, 0.6, 1};
    params->d_boxfillcolor = (t_jrgba){1, 1, 1, 1};
    return NULL;
}

static void *searchentry_paint(t_searchentry *x, t_object *view) {
    (void)x, (void)view;
    return NULL;
}

/* ---- Attributes. ---- */

static t_zam_err emptytext_set(t_searchentry *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    x->emptytext = (argc > 0 && argv && atom_gettype(argv) == A_SYM) ? atom_getsym(argv) : gensym("");
    t_object *tf = jbox_get_textfield((t_object *)x);
    if (tf) textfield_set_emptytext(tf, x->emptytext);
    jbox_redraw(&x->j);
    return 0;
}

/* ---- Life. ---- */

static void *searchentry_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_searchentry *x = (t_searchentry *)object_alloc(s_searchentry_class);
    if (!x) return NULL;
    x->emptytext = gensym("");
    x->output_on_keypress = 0;
    x->repetitious = 1;
    x->told = NULL;
    x->toldsize = 0;
    if (jbox_new(&x->j, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FONTATTR | JBOX_FLAG_GROWBOTH | JBOX_FLAG_CANHILITE, argc, argv) != 0) {
        object_free(x);
        return NULL;
    }
    jbox_set_object((t_object *)x, (t_object *)x);
    t_object *tf = jbox_get_textfield((t_object *)x);
    if (tf) {
        textfield_set_editonclick(tf, 1);
        textfield_set_selectallonedit(tf, 1);
        textfield_set_wordwrap(tf, 0);
        textfield_set_wantsreturn(tf, 0);
        textfield_set_wantstab(tf, 0);
        textfield_set_useellipsis(tf, 0);
        textfield_set_textmargins(tf, 6, 2, 6, 2);
    }
    t_object *d = object_dictionaryarg(argc, argv);
    if (d) attr_dictionary_process(x, d);
    else attr_args_process(x, (short)argc, argv);
    jbox_ready(&x->j);
    return x;
}

static void searchentry_free(t_searchentry *x) {
    jbox_free(&x->j);
    if (x->told) sysmem_freeptr(x->told);
    x->told = NULL;
}

static void searchentry_assist(t_searchentry *x, void *b, long io, long index, char *text) {
    (void)x, (void)b, (void)index;
    if (io == 1) snprintf(text, 256, "set puts a text in the field, bang searches for it");
}

/* ---- Class. ---- */

static void add(t_class *c, t_object *a) {
    if (a && class_addattr(c, a) != 0) object_free(a);
}

static void saved(t_class *c, const char *name, const char *label, const char *style, const char *dflt) {
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Behavior");
    if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    if (dflt) class_attr_addattr_parse(c, name, "default", gensym("atom"), 0, dflt);
}

#define OFF(f) ((t_atom_long)offsetof(t_searchentry, f))
#define M(f) ((method)(void (*)(void))(f))

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("searchentry", M(searchentry_new), M(searchentry_free), (t_atom_long)sizeof(t_searchentry),
                           (method)0, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_FONTATTR);
    class_addmethod(c, M(searchentry_keyfilter), "keyfilter", A_CANT, 0);
    class_addmethod(c, M(searchentry_settext), "settext", A_CANT, 0);
    class_addmethod(c, M(searchentry_enter), "enter", A_CANT, 0);
    class_addmethod(c, M(searchentry_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, M(searchentry_paint), "paint", A_CANT, 0);
    class_addmethod(c, M(searchentry_assist), "assist", A_CANT, 0);
    class_addmethod(c, M(searchentry_bang), "bang", 0);
    class_addmethod(c, M(searchentry_set), "set", A_GIMME, 0);

    add(c, attr_offset_new("emptytext", gensym("symbol"), 0, NULL, M(emptytext_set), OFF(emptytext)));
    saved(c, "emptytext", "\"Empty Text\"", NULL, NULL);
    add(c, attr_offset_new("output_on_keypress", gensym("long"), 0, NULL, NULL, OFF(output_on_keypress)));
    saved(c, "output_on_keypress", "\"Output on Each Key\"", "onoff", "0");
    add(c, attr_offset_new("repetitious", gensym("long"), 0, NULL, NULL, OFF(repetitious)));
    saved(c, "repetitious", "\"Tell Repeated Text\"", "onoff", "1");

    class_register(gensym("box"), c);
    s_searchentry_class = c;
}
