/* The tab bar box "tab": a row of named tabs, one of which may be selected.
 *
 * The tabs come from "tabs" (names in display order).  "activetab" is the
 * selected index (-1 for none); every change of it, whether by a click, a
 * message or setting the attribute, goes through the attribute so that
 * attached clients hear it as "attr_modified".  A selection by click,
 * "int", "symbol", "prev" or "next" also leaves the box: the index from the
 * left outlet, the name from the right one; "set" selects silently.
 *
 * Layout: with "mode" 0 the tabs share the box's width equally; with
 * "mode" 1 each tab is as wide as its name plus "spacing_x" on both sides,
 * laid out from the left.  "round" is the corner diameter; with
 * "inspectormode" 1 only the top corners are round, so that the tabs sit on
 * the content below them.  "valign" places the names: 0 top, 1 centre,
 * 2 bottom.  Colours: a tab is drawn in "tabcolor" (or the colour
 * "tab_bgcolor" gave it), the selected one in "htabcolor", the one under
 * the mouse in "hovertabcolor" and the pressed one in "clicktabcolor",
 * with the matching text colours. */
#include "zam/zam.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Keeps a list of names and one selected index, draws them as a row and turns mouse and message
   input into selections. Setters and handlers change fields of t_tab and ask for a redraw;
   tab_paint then draws from those fields alone. Painting and hit testing both take tab positions
   from tab_span, so what is drawn and what can be clicked agree. Messages and finished clicks meet
   in tab_select, which sets the attribute and then lets tab_output send the result. The class must
   be registered by main before tab_new can allocate a box. */
#define TAB_MAX 256

/* The state of one box. Entries of tabs are meaningful only below ntabs, and activetab, hover and
   pressed are each -1 or an index below ntabs; tabs_set restores this whenever the list shrinks. */
typedef struct _tab {
    t_jbox j;
    void *out_index;
    void *out_name;
    t_symbol *tabs[TAB_MAX];
    t_atom_long ntabs;
    t_atom_long activetab;
    t_atom_long mode;
    double round;
    t_jrgba textcolor, tabcolor, htextcolor, htabcolor;
    t_jrgba clicktextcolor, clicktabcolor, hovertextcolor, hovertabcolor;
    /* Used on both sides of a name and only when mode is not 0: a name 40 wide with 6 here makes a
       tab of 52. */
    double spacing_x;
    t_atom_long valign;
    t_atom_long inspectormode;
    t_symbol *annotation_name;
    t_jrgba tabbg[TAB_MAX]; /* colours given by "tab_bgcolor" */
    /* Tells which tabbg entries hold a colour. It is cleared in tab_new, so tabbg itself needs no
       starting values. */
    char hastabbg[TAB_MAX];
    t_atom_long hover;   /* the tab under the mouse, -1 for none */
    t_atom_long pressed; /* the tab pressed and not yet released, -1 for none */
} t_tab;

/* Set at the end of main and read by tab_new for each allocation. */
static t_class *s_tab_class;

/* ---- Layout. ---- */

/* The width of a name in the box's font. */
static double name_width(t_tab *x, t_symbol *name) {
    /* The font is built from the box's own settings because hit testing has no drawing context to
       measure with. Face, size and the Arial fallback must match those in tab_paint, or names
       would no longer fit the tabs measured for them. */
    t_atom_long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant((t_object *)x, &weight, &slant);
    t_symbol *fn = jbox_get_fontname((t_object *)x);
    t_jfont *f = jfont_create(fn ? fn->s_name : "Arial", slant, weight, jbox_get_fontsize((t_object *)x));
    double w = 0, h = 0;
    /* Without a font the width stays 0, and the tab is then as wide as its spacing alone. */
    if (f) {
        jfont_text_measure(f, name ? name->s_name : "", &w, &h);
        jfont_destroy(f);
    }
    return w;
}

/* The left edge and width of tab i in a box of the given width. */
static void tab_span(t_tab *x, t_atom_long i, double width, double *left, double *w) {
    /* Guards the division by the tab count below. */
    if (x->ntabs <= 0) {
        *left = 0;
        *w = 0;
        return;
    }
    /* Equal shares: a box 300 wide with 3 tabs gives each 100, so tab 2 starts at 200. The
       division is in doubles, so edges may fall between pixels. */
    if (x->mode == 0) {
        const double each = width / (double)x->ntabs;
        *left = each * (double)i;
        *w = each;
        return;
    }
    /* The left edge is the sum of the widths of the tabs before it, each measured afresh. A loop
       over all tabs therefore measures names a number of times that grows with the square of the
       count. The row can end before the box does or run past it. */
    double at = 0;
    for (t_atom_long k = 0; k < i; k++) at += name_width(x, x->tabs[k]) + 2 * x->spacing_x;
    *left = at;
    *w = name_width(x, x->tabs[i]) + 2 * x->spacing_x;
}

/* The tab at a point of the box (box coordinates), -1 for none. */
static t_atom_long tab_at(t_tab *x, t_object *view, t_pt pt) {
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    /* Points outside the height or left of the box hit nothing; the right side is left to the
       spans below. */
    if (pt.y < 0 || pt.y >= r.height || pt.x < 0) return -1;
    for (t_atom_long i = 0; i < x->ntabs; i++) {
        double left, w;
        tab_span(x, i, r.width, &left, &w);
        /* The left edge belongs to the tab and the right edge to the next one, so a shared edge
           gives a single hit. With widths of 100, x = 100 is tab 1. */
        if (pt.x >= left && pt.x < left + w) return i;
    }
    return -1;
}

/* ---- Selection. ---- */

static void tab_output(t_tab *x) {
    /* With nothing selected nothing is sent, which also makes deselecting with -1 silent. */
    if (x->activetab < 0 || x->activetab >= x->ntabs) return;
    t_atom a;
    atom_setsym(&a, x->tabs[x->activetab]);
    /* The name goes out before the index, right outlet before left, so a receiver of the index
       already has the name. */
    outlet_anything(x->out_name, gensym("symbol"), 1, &a);
    outlet_int(x->out_index, x->activetab);
}

/* Selects through the attribute, which tells the clients. */
static void tab_select(t_tab *x, t_atom_long i, int output) {
    /* -1 is accepted and deselects. Other indexes outside the list are refused with an error here,
       while the attribute setter would clamp them. */
    if (i < -1 || i >= x->ntabs) {
        object_error((t_object *)x, "tab: no tab %ld", (long)i);
        return;
    }
    /* The attribute is set before any output, because tab_output reads the index from activetab
       and not from an argument. */
    object_attr_setlong(x, gensym("activetab"), i);
    if (output) tab_output(x);
}

static void tab_int(t_tab *x, t_atom_long i) { tab_select(x, i, 1); }

static void tab_set(t_tab *x, t_atom_long i) { tab_select(x, i, 0); }

static t_atom_long tab_index_of(t_tab *x, t_symbol *name) {
    /* Symbols are unique for their text, so comparing pointers compares names. When two tabs share
       a name the first one is found. */
    for (t_atom_long i = 0; i < x->ntabs; i++)
        if (x->tabs[i] == name) return i;
    return -1;
}

static void tab_symbol(t_tab *x, t_symbol *name) {
    const t_atom_long i = tab_index_of(x, name);
    if (i < 0) {
        object_error((t_object *)x, "tab: no tab named %s", name ? name->s_name : "");
        return;
    }
    tab_select(x, i, 1);
}

static void tab_prev(t_tab *x) {
    if (x->ntabs <= 0) return;
    /* With nothing selected this starts at the last tab. It stops at tab 0 without wrapping, but
       selects and sends that tab again. */
    const t_atom_long i = x->activetab < 0 ? x->ntabs - 1 : (x->activetab > 0 ? x->activetab - 1 : 0);
    tab_select(x, i, 1);
}

static void tab_next(t_tab *x) {
    if (x->ntabs <= 0) return;
    /* The mirror of tab_prev: starts at tab 0 when nothing is selected and stays on the last tab,
       sending it again. With 3 tabs, repeated calls give 0, 1, 2, 2. */
    const t_atom_long i = x->activetab < 0 ? 0 : (x->activetab < x->ntabs - 1 ? x->activetab + 1 : x->ntabs - 1);
    tab_select(x, i, 1);
}

/* Sends the current selection again without changing it. */
static void tab_bang(t_tab *x) { tab_output(x); }

/* "tab_bgcolor" index red green blue alpha. */
static void tab_tab_bgcolor(t_tab *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    if (argc < 5 || !argv) {
        object_error((t_object *)x, "tab_bgcolor: needs a tab index and four colour values");
        return;
    }
    const t_atom_long i = atom_getlong(argv);
    /* The limit is the array size and not ntabs, so a colour can be given before its tab exists.
       Colours belong to the position: they stay at their index when the names change. */
    if (i < 0 || i >= TAB_MAX) {
        object_error((t_object *)x, "tab_bgcolor: no tab %ld", (long)i);
        return;
    }
    x->tabbg[i].red = atom_getfloat(argv + 1);
    x->tabbg[i].green = atom_getfloat(argv + 2);
    x->tabbg[i].blue = atom_getfloat(argv + 3);
    x->tabbg[i].alpha = atom_getfloat(argv + 4);
    x->hastabbg[i] = 1;
    jbox_redraw(&x->j);
}

/* ---- Attributes. ---- */

static t_zam_err tabs_get(t_tab *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    (void)attr;
    char alloc = 0;
    /* An empty list answers a count of 0 without allocating, and leaves the caller's atom pointer
       as it was. */
    if (x->ntabs <= 0) {
        *argc = 0;
        return 0;
    }
    /* Makes room for the atoms when the caller brought none. */
    if (atom_alloc_array(x->ntabs, argc, argv, &alloc)) return ZAM_ERR_OUT_OF_MEM;
    for (t_atom_long i = 0; i < x->ntabs; i++) atom_setsym(*argv + i, x->tabs[i]);
    *argc = x->ntabs;
    return 0;
}

/* Replaces the whole list in place. A missing array counts as an empty list, and names beyond
   TAB_MAX are cut off: 300 names leave the first 256. */
static t_zam_err tabs_set(t_tab *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    t_atom_long n = argv ? argc : 0;
    if (n > TAB_MAX) {
        object_warn((t_object *)x, "tab: only the first %d tabs are kept", TAB_MAX);
        n = TAB_MAX;
    }
    for (t_atom_long i = 0; i < n; i++) {
        if (atom_gettype(argv + i) == A_SYM) {
            x->tabs[i] = atom_getsym(argv + i);
        } else {
            /* a number names its tab with its text */
            char buf[64];
            /* The float 2.50 becomes the name "2.5" and the integer 3 becomes "3". Both are made
               symbols, so tab_index_of can find them like other names. */
            if (atom_gettype(argv + i) == A_FLOAT)
                snprintf(buf, sizeof buf, "%g", (double)atom_getfloat(argv + i));
            else
                snprintf(buf, sizeof buf, "%ld", (long)atom_getlong(argv + i));
            x->tabs[i] = gensym(buf);
        }
    }
    /* The new count is stored before the indexes are checked, because activetab_set clamps against
       it. If tab 4 was selected and 2 names remain, tab 1 becomes the selected one; with no names
       left the index becomes -1. */
    x->ntabs = n;
    /* A hover or press past the new end is forgotten, so a later release cannot select a tab that
       is gone. */
    if (x->hover >= n) x->hover = -1;
    if (x->pressed >= n) x->pressed = -1;
    /* a selection past the new end is dropped, through the attribute */
    if (x->activetab >= n) object_attr_setlong(x, gensym("activetab"), n > 0 ? n - 1 : -1);
    jbox_redraw(&x->j);
    return 0;
}

/* Stores the index clamped to what exists: with 3 tabs, 7 becomes 2 and -5 becomes -1. It sends
   nothing from the outlets; that is left to tab_select. */
static t_zam_err activetab_set(t_tab *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    if (argc < 1 || !argv) return 0;
    t_atom_long i = atom_getlong(argv);
    if (i < -1) i = -1;
    /* With no tabs this gives -1, the value for no selection, so the empty list needs no case of
       its own. */
    if (i >= x->ntabs) i = x->ntabs - 1;
    x->activetab = i;
    jbox_redraw(&x->j);
    return 0;
}

/* Computed from ntabs on each request; the attribute has no setter, as the count follows from
   "tabs". */
static t_zam_err numtabs_get(t_tab *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    (void)attr;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc)) return ZAM_ERR_OUT_OF_MEM;
    atom_setlong(*argv, x->ntabs);
    *argc = 1;
    return 0;
}

/* The selected tab's name; the empty symbol when none is selected. */
static t_zam_err activetabname_get(t_tab *x, t_object *attr, t_atom_long *argc, t_atom **argv) {
    (void)attr;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc)) return ZAM_ERR_OUT_OF_MEM;
    /* The index is checked against the list before it is used, so the array is never read at -1. */
    const int has = x->activetab >= 0 && x->activetab < x->ntabs;
    atom_setsym(*argv, has ? x->tabs[x->activetab] : gensym(""));
    *argc = 1;
    return 0;
}

/* Selecting by name through the attribute. */
static t_zam_err activetabname_set(t_tab *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return 0;
    const t_atom_long i = tab_index_of(x, atom_getsym(argv));
    /* An unknown name is ignored without an error, unlike in tab_symbol, and a known one selects
       without output. */
    if (i >= 0) object_attr_setlong(x, gensym("activetab"), i);
    return 0;
}

/* The shared setter for plain fields that affect the drawing: the default setter stores the value,
   then the box is painted again. */
static t_zam_err redraw_set(t_tab *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    attr_offset_set(x, attr, argc, argv);
    jbox_redraw(&x->j);
    return 0;
}

/* Takes a colour only when all four components are given; a shorter list leaves the old colour
   whole. */
static t_zam_err colour_set(t_tab *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    if (argc < 4 || !argv) return 0;
    attr_offset_array_set(x, attr, 4, argv);
    jbox_redraw(&x->j);
    return 0;
}

/* ---- Mouse. ---- */

static void tab_mousedown(t_tab *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    /* A press only marks the tab; selecting waits for the release. A press beside the tabs stores
       -1, so its release does nothing. */
    x->pressed = tab_at(x, view, pt);
    jbox_redraw(&x->j);
}

static void tab_mousedrag(t_tab *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    /* Only the hover follows a drag. The pressed tab stays marked when the mouse leaves it, so
       returning to it before the release still selects it. */
    const t_atom_long h = tab_at(x, view, pt);
    /* Redraws only when another tab is reached, not on every movement inside the same one. */
    if (h != x->hover) {
        x->hover = h;
        jbox_redraw(&x->j);
    }
}

/* Releasing over the tab that was pressed selects it. */
static void tab_mouseup(t_tab *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    const t_atom_long was = x->pressed;
    /* Cleared before selecting, because the selection sends output and may set off other work,
       which should find no press pending. */
    x->pressed = -1;
    if (was >= 0 && tab_at(x, view, pt) == was) tab_select(x, was, 1);
    jbox_redraw(&x->j);
}

static void tab_mousemove(t_tab *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)modifiers;
    const t_atom_long h = tab_at(x, view, pt);
    if (h != x->hover) {
        x->hover = h;
        jbox_redraw(&x->j);
    }
}

static void tab_mouseleave(t_tab *x, t_object *view, t_pt pt, t_atom_long modifiers) {
    (void)view, (void)pt, (void)modifiers;
    if (x->hover != -1) {
        x->hover = -1;
        jbox_redraw(&x->j);
    }
}

/* ---- Drawing. ---- */

static void tab_shape(t_jgraphics *g, t_tab *x, double left, double w, double h) {
    /* The radius is half of "round" but at most half the height, so the upper and lower corners
       cannot overlap: round 40 on a height of 20 gives 10, round 10 gives 5. */
    const double r = x->round / 2 < h / 2 ? x->round / 2 : h / 2;
    if (r <= 0) {
        jgraphics_rectangle(g, left, 0, w, h);
    } else if (x->inspectormode) {
        /* rounded above, square below */
        jgraphics_move_to(g, left, h);
        /* The outline runs up the left side, round the top left corner, along the top, round the
           top right corner and down. Y grows downwards, so the angles from pi to 1.5 pi lead from
           the left side to the top. */
        jgraphics_line_to(g, left, r);
        jgraphics_arc(g, left + r, r, r, 3.14159265358979 , 3.14159265358979 * 1.5);
        jgraphics_line_to(g, left + w - r, 0);
        jgraphics_arc(g, left + w - r, r, r, 3.14159265358979 * 1.5, 3.14159265358979 * 2);
        jgraphics_line_to(g, left + w, h);
        jgraphics_close_path(g);
    } else {
        /* This call takes corner diameters, hence twice the radius. */
        jgraphics_rectangle_rounded(g, left, 0, w, h, 2 * r, 2 * r);
    }
}

/* Draws each tab as a filled shape with its name on top, reading the state without changing it. */
static void tab_paint(t_tab *x, t_object *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g) return;
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    t_atom_long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant((t_object *)x, &weight, &slant);
    t_symbol *fn = jbox_get_fontname((t_object *)x);
    const double size = jbox_get_fontsize((t_object *)x);
    jgraphics_select_font_face(g, fn ? fn->s_name : "Arial", slant, weight);
    jgraphics_set_font_size(g, size);
    t_jgraphics_font_extents fe;
    jgraphics_font_extents(g, &fe);
    /* tabs side by side keep a pixel between them */
    const double gap = x->mode == 0 ? 1 : 0;
    for (t_atom_long i = 0; i < x->ntabs; i++) {
        double left, w;
        tab_span(x, i, r.width, &left, &w);
        /* Tabs run from left to right, so once one starts beyond the box the rest can be skipped. */
        if (left >= r.width) break;
        /* Later cases override earlier ones: own or common colour, then selected, then hovered,
           then pressed. A selected tab ignores the hover but still shows a press, and a colour
           from "tab_bgcolor" appears only when none of these states holds. */
        const t_jrgba *fill = x->hastabbg[i] ? &x->tabbg[i] : &x->tabcolor;
        const t_jrgba *text = &x->textcolor;
        if (i == x->activetab) {
            fill = &x->htabcolor;
            text = &x->htextcolor;
        }
        if (i == x->hover && i != x->activetab) {
            fill = &x->hovertabcolor;
            text = &x->hovertextcolor;
        }
        if (i == x->pressed) {
            fill = &x->clicktabcolor;
            text = &x->clicktextcolor;
        }
        /* The gap is taken from the right of each tab except the last: in a box 300 wide, 3 tabs
           are drawn 99, 99 and 100 wide. Clicks in the gap still count for the tab on its left,
           since tab_at uses the full width. */
        const double tw = w - (i < x->ntabs - 1 ? gap : 0);
        /* Only lays the path; the colour is chosen and the fill done by the calls after it. */
        tab_shape(g, x, left, tw, r.height);
        jgraphics_set_source_jrgba(g, fill);
        jgraphics_fill(g);

        const char *name = x->tabs[i] ? x->tabs[i]->s_name : "";
        double nw = 0, nh = 0;
        jgraphics_text_measure(g, name, &nw, &nh);
        double ty;
        /* Text is placed by its baseline. With ascent 10, descent 3 and height 20, top gives 12,
           bottom 15 and centre 3.5 + 10 = 13.5. Values other than 0 and 2 are treated as centre. */
        const double line = fe.ascent + fe.descent;
        if (x->valign == 0)
            ty = 2 + fe.ascent;
        else if (x->valign == 2)
            ty = r.height - 2 - fe.descent;
        else
            ty = (r.height - line) / 2 + fe.ascent;
        jgraphics_set_source_jrgba(g, text);
        /* Centred in the drawn width, without the gap. A name wider than its tab sticks out
           equally on both sides. */
        jgraphics_move_to(g, left + (tw - nw) / 2, ty);
        jgraphics_show_text(g, name);
    }
}

/* ---- Life. ---- */

static void set_rgba(t_jrgba *c, double r, double g, double b, double a) {
    c->red = r;
    c->green = g;
    c->blue = b;
    c->alpha = a;
}

static void *tab_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_tab *x = (t_tab *)object_alloc(s_tab_class);
    if (!x) return NULL;
    if (jbox_new(&x->j, JBOX_FLAG_NOBORDER | JBOX_FLAG_FONTATTR, argc, argv) != 0) {
        object_free(x);
        return NULL;
    }
    jbox_set_object((t_object *)x, (t_object *)x);
    /* The outlet made first ends up on the right, so the name's comes before the index's.
       tab_assist relies on this when it describes outlet 0 as the index. */
    x->out_name = outlet_new(x, NULL);
    x->out_index = outlet_new(x, NULL);
    /* The fields get their starting values before attributes are read, because the setters look at
       them: tabs_set checks activetab, hover and pressed, and activetab_set needs ntabs. Set
       later, these values would also overwrite what the patcher saved. */
    x->ntabs = 0;
    x->activetab = -1;
    x->hover = -1;
    x->pressed = -1;
    x->mode = 0;
    x->round = 0;
    /* The starting values here and the colours below are repeated as default texts in main; change
       both together. */
    x->spacing_x = 6;
    x->valign = 1;
    x->inspectormode = 0;
    x->annotation_name = gensym("");
    memset(x->hastabbg, 0, sizeof x->hastabbg);
    set_rgba(&x->textcolor, 0, 0, 0, 1);
    set_rgba(&x->tabcolor, .8, .8, .8, 1);
    set_rgba(&x->htextcolor, 1, 1, 1, 1);
    set_rgba(&x->htabcolor, .3, .3, .3, 1);
    set_rgba(&x->clicktextcolor, 1, 1, 1, 1);
    set_rgba(&x->clicktabcolor, .15, .15, .15, 1);
    set_rgba(&x->hovertextcolor, 0, 0, 0, 1);
    set_rgba(&x->hovertabcolor, .65, .65, .65, 1);
    /* A box from a patcher brings its attributes in a dictionary; otherwise they are read from the
       typed arguments. */
    t_object *d = object_dictionaryarg(argc, argv);
    if (d) attr_dictionary_process(x, d);
    else attr_args_process(x, (short)argc, argv);
    /* Comes last, when the box is fully set up. */
    jbox_ready(&x->j);
    return x;
}

static void tab_free(t_tab *x) { jbox_free(&x->j); }

static void tab_assist(t_tab *x, void *b, long io, long index, char *text) {
    (void)x, (void)b;
    if (io == 1)
        snprintf(text, 256, "int selects a tab, symbol selects one by name, set selects silently");
    else if (index == 0)
        snprintf(text, 256, "Index of the selected tab");
    else
        snprintf(text, 256, "Name of the selected tab");
}

/* ---- Class. ---- */

static void add(t_class *c, t_object *a) {
    /* The class keeps an attribute it accepts; a refused one is freed here, and a failed creation
       is passed over. */
    if (a && class_addattr(c, a) != 0) object_free(a);
}

/* Marks an attribute to be saved with the patcher and describes it for the inspector. The
   attribute is looked up by name, so add must come first. A null style or default is left out. */
static void saved(t_class *c, const char *name, const char *label, const char *style, const char *dflt) {
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Tabs");
    if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    /* The default is given as text and parsed into atoms, so ".8 .8 .8 1." becomes four numbers. */
    if (dflt) class_attr_addattr_parse(c, name, "default", gensym("atom"), 0, dflt);
}

#define OFF(f) ((t_atom_long)offsetof(t_tab, f))

static void colour(t_class *c, const char *name, const char *label, t_atom_long offset, const char *dflt) {
    /* Handles the t_jrgba at the offset as four float64 values in a row, in the order red, green,
       blue, alpha. The setter is cast by hand because M is defined only further down. */
    add(c, attr_offset_array_new(name, gensym("float64"), 4, 0, NULL, (method)(void (*)(void))colour_set, 0, offset));
    saved(c, name, label, "rgba", dflt);
}

/* The step through a function type without parameters lets handlers of differing signatures be
   cast without compiler warnings. */
#define M(f) ((method)(void (*)(void))(f))

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("tab", M(tab_new), M(tab_free), (t_atom_long)sizeof(t_tab), (method)0, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    /* Adds the common box attributes first, so that this class's own attributes of the same name
       can replace them afterwards. */
    jbox_initclass(c, JBOX_FLAG_FONTATTR);

    class_addmethod(c, M(tab_paint), "paint", A_CANT, 0);
    class_addmethod(c, M(tab_int), "int", A_LONG, 0);
    class_addmethod(c, M(tab_symbol), "symbol", A_SYM, 0);
    class_addmethod(c, M(tab_set), "set", A_LONG, 0);
    class_addmethod(c, M(tab_prev), "prev", 0);
    class_addmethod(c, M(tab_next), "next", 0);
    class_addmethod(c, M(tab_bang), "bang", 0);
    class_addmethod(c, M(tab_tab_bgcolor), "tab_bgcolor", A_GIMME, 0);
    class_addmethod(c, M(tab_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, M(tab_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(c, M(tab_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, M(tab_mousemove), "mousemove", A_CANT, 0);
    class_addmethod(c, M(tab_mouseleave), "mouseleave", A_CANT, 0);
    class_addmethod(c, M(tab_assist), "assist", A_CANT, 0);

    add(c, attribute_new("tabs", gensym("atom"), 0, M(tabs_get), M(tabs_set)));
    saved(c, "tabs", "Tabs", "text", NULL);
    /* Not marked for saving, unlike the attributes passed to saved. */
    add(c, attr_offset_new("activetab", gensym("long"), 0, NULL, M(activetab_set), OFF(activetab)));
    class_attr_addattr_parse(c, "activetab", "label", gensym("symbol"), 0, "\"Active Tab\"");
    add(c, attribute_new("numtabs", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, M(numtabs_get), NULL));
    add(c, attribute_new("activetabname", gensym("atom"), 0, M(activetabname_get), M(activetabname_set)));
    add(c, attr_offset_new("mode", gensym("long"), 0, NULL, M(redraw_set), OFF(mode)));
    saved(c, "mode", "\"Tab Width Mode\"", "enumindex", "0");
    /* The entries are numbered from 0 in this order and must match the values tab_span tests. The
       inner quotes keep "Fit to Name" one entry. */
    class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "Equal \"Fit to Name\"");
    add(c, attr_offset_new("round", gensym("float64"), 0, NULL, M(redraw_set), OFF(round)));
    saved(c, "round", "\"Corner Rounding\"", NULL, "0.");
    add(c, attr_offset_new("spacing_x", gensym("float64"), 0, NULL, M(redraw_set), OFF(spacing_x)));
    saved(c, "spacing_x", "\"Horizontal Spacing\"", NULL, "6.");
    add(c, attr_offset_new("valign", gensym("long"), 0, NULL, M(redraw_set), OFF(valign)));
    saved(c, "valign", "\"Vertical Alignment\"", "enumindex", "1");
    class_attr_addattr_parse(c, "valign", "enumvals", gensym("atom"), 0, "Top Centre Bottom");
    add(c, attr_offset_new("inspectormode", gensym("long"), 0, NULL, M(redraw_set), OFF(inspectormode)));
    saved(c, "inspectormode", "\"Inspector Mode\"", "onoff", "0");
    add(c, attr_offset_new("annotation_name", gensym("symbol"), 0, NULL, NULL, OFF(annotation_name)));
    saved(c, "annotation_name", "\"Annotation Name\"", NULL, NULL);
    /* these replace the box's own text colour */
    colour(c, "textcolor", "\"Text Color\"", OFF(textcolor), "0. 0. 0. 1.");
    colour(c, "tabcolor", "\"Tab Color\"", OFF(tabcolor), ".8 .8 .8 1.");
    colour(c, "htextcolor", "\"Selected Text Color\"", OFF(htextcolor), "1. 1. 1. 1.");
    colour(c, "htabcolor", "\"Selected Tab Color\"", OFF(htabcolor), ".3 .3 .3 1.");
    colour(c, "clicktextcolor", "\"Pressed Text Color\"", OFF(clicktextcolor), "1. 1. 1. 1.");
    colour(c, "clicktabcolor", "\"Pressed Tab Color\"", OFF(clicktabcolor), ".15 .15 .15 1.");
    colour(c, "hovertextcolor", "\"Hover Text Color\"", OFF(hovertextcolor), "0. 0. 0. 1.");
    colour(c, "hovertabcolor", "\"Hover Tab Color\"", OFF(hovertabcolor), ".65 .65 .65 1.");

    class_register(gensym("box"), c);
    /* Kept for tab_new, which allocates from it. */
    s_tab_class = c;
}
