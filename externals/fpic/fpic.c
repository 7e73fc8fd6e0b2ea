/* The picture box "fpic": shows one picture.
 *
 * The picture comes from the file named by "pic" (found on the search
 * path; PNG, JPEG, GIF, TIFF, BMP through the program's image readers, SVG
 * drawn as vectors), from "data" (the encoded bytes as a binary-data atom
 * array: length, type, text; the atoms are copied, the caller keeps them),
 * or from an image surface handed over with "surfacebuffer", which the box
 * then owns.  "autofit" 1 scales the picture to fill the box; otherwise it
 * stands at its own size in the box's top left corner.  With "embed" 1 the
 * box saves the picture's PNG bytes as "data" in its dictionary, so that
 * the patcher opens with the picture even without the file.  A picture
 * file that cannot be found leaves the box empty. */
#include "zam/zam.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct _fpic {
    t_jbox j;
    t_symbol *pic;
    t_atom_long autofit;
    t_atom_long embed;
    t_jsurface *surface; /* owned */
    t_jsvg *svg;         /* owned */
} t_fpic;

static t_class *s_fpic_class;

static void fpic_clear(t_fpic *x) {
    if (x->surface) jgraphics_surface_destroy(x->surface);
    x->surface = NULL;
    if (x->svg) jsvg_destroy(x->svg);
    x->svg = NULL;
}

static int has_suffix(const char *name, const char *suffix) {
    const size_t n = strlen(name), k = strlen(suffix);
    if (n < k) return 0;
    for (size_t i = 0; i < k; i++) {
        char c = name[n - k + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != suffix[i]) return 0;
    }
    return 1;
}

/* Reads the named file; 0 when the box now shows it. */
static int fpic_readfile(t_fpic *x, t_symbol *name) {
    char found[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;
    strncpy_zero(found, name->s_name, PATH_CHAR_MAX);
    if (locatefile_extended(found, &path, &type, NULL, 0) != 0) {
        object_error((t_object *)x, "fpic: can't find %s", name->s_name);
        return -1;
    }
    if (has_suffix(found, ".svg")) {
        t_jsvg *svg = jsvg_create_from_file(found, path);
        if (!svg) {
            object_error((t_object *)x, "fpic: can't read %s", name->s_name);
            return -1;
        }
        fpic_clear(x);
        x->svg = svg;
        return 0;
    }
    t_jsurface *s = jgraphics_image_surface_create_from_file(found, path);
    if (!s) {
        object_error((t_object *)x, "fpic: can't read %s", name->s_name);
        return -1;
    }
    fpic_clear(x);
    x->surface = s;
    return 0;
}

/* ---- Attributes. ---- */

static t_zam_err pic_set(t_fpic *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    if (argc < 1 || !argv) return 0;
    t_symbol *name = atom_getsym(argv);
    x->pic = name;
    if (name && name->s_name[0]) {
        fpic_readfile(x, name);
    } else if (!x->embed) {
        fpic_clear(x);
    }
    jbox_redraw(&x->j);
    return 0;
}

/* "data": the three atoms of a binary-data array, or one atom holding such
 * an array. */
static t_zam_err data_set(t_fpic *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    if (argc < 1 || !argv) return 0;
    t_object *array = NULL;
    int made = 0;
    if (argc == 1 && atom_gettype(argv) == A_OBJ) {
        array = (t_object *)atom_getobj(argv);
    } else if (argc >= 3) {
        /* the text may come as a string object or, read back from a file or
         * through attribute text, as a symbol */
        t_atom three[3];
        three[0] = argv[0];
        three[1] = argv[1];
        three[2] = argv[2];
        t_object *text = NULL;
        if (atom_gettype(argv + 2) == A_SYM) {
            text = (t_object *)string_new(atom_getsym(argv + 2)->s_name);
            atom_setobj(three + 2, text);
        }
        array = (t_object *)atomarray_new(3, three);
        if (text) {
            if (array) atomarray_flags((t_atomarray *)array, ATOMARRAY_FLAG_FREECHILDREN);
            else object_free(text);
        }
        made = 1;
    }
    char *bytes = NULL;
    t_atom_long len = 0;
    t_symbol *type = NULL;
    const t_zam_err err = array ? atomarray_decodebinarydata(array, &bytes, &len, &type) : -1;
    if (made && array) object_free(array);
    if (err || !bytes || len <= 0) {
        if (bytes) sysmem_freeptr(bytes);
        object_error((t_object *)x, "fpic: the picture data can't be read");
        return 0;
    }
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(bytes, (t_ptr_size)len);
    sysmem_freeptr(bytes);
    if (!s) {
        object_error((t_object *)x, "fpic: the picture data can't be read");
        return 0;
    }
    fpic_clear(x);
    x->surface = s;
    jbox_redraw(&x->j);
    return 0;
}

static t_zam_err redraw_set(t_fpic *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    attr_offset_set(x, attr, argc, argv);
    jbox_redraw(&x->j);
    return 0;
}

/* ---- Messages. ---- */

/* Takes the surface over: the box frees it when done with it. */
static void fpic_surfacebuffer(t_fpic *x, t_jsurface *s) {
    if (!s || s == x->surface) return;
    fpic_clear(x);
    x->surface = s;
    jbox_redraw(&x->j);
}

/* "read" name: the same as setting "pic". */
static void fpic_read(t_fpic *x, t_symbol *name) { object_attr_setsym(x, gensym("pic"), name); }

/* The picture's own size (0 0 without one). */
static void fpic_getsize(t_fpic *x, double *w, double *h) {
    *w = *h = 0;
    if (x->surface) {
        *w = (double)jgraphics_image_surface_get_width(x->surface);
        *h = (double)jgraphics_image_surface_get_height(x->surface);
    } else if (x->svg) {
        jsvg_get_size(x->svg, w, h);
    }
}

/* With "embed", the picture's PNG bytes go into the saved box. */
static void fpic_jsave(t_fpic *x, t_dictionary *d) {
    if (!d || !x->embed || !x->surface) return;
    void *data = NULL;
    t_atom_long size = 0;
    if (jgraphics_write_image_surface_to_filedata(x->surface, JGRAPHICS_FILEFORMAT_PNG, &data, &size) == 0 && data &&
        size > 0)
        binarydata_appendtodictionary((const char *)data, size, gensym("data"), gensym("png"), d);
    if (data) sysmem_freeptr(data);
}

static void fpic_paint(t_fpic *x, t_object *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    if (!g) return;
    t_rect r;
    jbox_get_rect_for_view((t_object *)x, view, &r);
    double w = 0, h = 0;
    fpic_getsize(x, &w, &h);
    if (w <= 0 || h <= 0) {
        /* an empty box shows its place while editing */
        if (!object_attr_getlong(view, gensym("locked"))) {
            t_jrgba grey = {.6, .6, .6, 1};
            jgraphics_set_source_jrgba(g, &grey);
            jgraphics_set_line_width(g, 1);
            jgraphics_rectangle(g, .5, .5, r.width - 1, r.height - 1);
            jgraphics_stroke(g);
        }
        return;
    }
    if (x->surface) {
        t_rect src = {0, 0, w, h};
        t_rect dst = {0, 0, w, h};
        if (x->autofit) {
            dst.width = r.width;
            dst.height = r.height;
        }
        jgraphics_image_surface_draw(g, x->surface, src, dst);
    } else if (x->svg) {
        jgraphics_save(g);
        if (x->autofit) jgraphics_scale(g, r.width / w, r.height / h);
        jsvg_render(x->svg, g);
        jgraphics_restore(g);
    }
}

/* ---- Life. ---- */

static void *fpic_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_fpic *x = (t_fpic *)object_alloc(s_fpic_class);
    if (!x) return NULL;
    x->pic = gensym("");
    x->autofit = 0;
    x->embed = 0;
    x->surface = NULL;
    x->svg = NULL;
    if (jbox_new(&x->j, JBOX_FLAG_NOBORDER, argc, argv) != 0) {
        object_free(x);
        return NULL;
    }
    jbox_set_object((t_object *)x, (t_object *)x);
    t_object *d = object_dictionaryarg(argc, argv);
    if (d) {
        /* "embed" first, so that a picture saved in the box is kept when
         * its file is gone */
        t_atom_long embed = 0;
        if (dictionary_getlong((t_dictionary *)d, gensym("embed"), &embed) == 0) x->embed = embed ? 1 : 0;
        attr_dictionary_process(x, d);
    } else {
        attr_args_process(x, (short)argc, argv);
    }
    jbox_ready(&x->j);
    return x;
}

static void fpic_free(t_fpic *x) {
    jbox_free(&x->j);
    fpic_clear(x);
}

/* ---- Class. ---- */

static void add(t_class *c, t_object *a) {
    if (a && class_addattr(c, a) != 0) object_free(a);
}

static void shown(t_class *c, const char *name, const char *label, const char *style, const char *dflt) {
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "label", gensym("symbol"), 0, label);
    class_attr_addattr_parse(c, name, "category", gensym("symbol"), 0, "Picture");
    if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    if (dflt) class_attr_addattr_parse(c, name, "default", gensym("atom"), 0, dflt);
}

#define OFF(f) ((t_atom_long)offsetof(t_fpic, f))
#define M(f) ((method)(void (*)(void))(f))

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *c = class_new("fpic", M(fpic_new), M(fpic_free), (t_atom_long)sizeof(t_fpic), (method)0, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);

    class_addmethod(c, M(fpic_paint), "paint", A_CANT, 0);
    class_addmethod(c, M(fpic_surfacebuffer), "surfacebuffer", A_CANT, 0);
    class_addmethod(c, M(fpic_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, M(fpic_read), "read", A_SYM, 0);

    add(c, attr_offset_new("pic", gensym("symbol"), 0, NULL, M(pic_set), OFF(pic)));
    shown(c, "pic", "Picture", "file", NULL);
    add(c, attr_offset_new("autofit", gensym("long"), 0, NULL, M(redraw_set), OFF(autofit)));
    shown(c, "autofit", "\"Autofit\"", "onoff", "0");
    add(c, attr_offset_new("embed", gensym("long"), 0, NULL, NULL, OFF(embed)));
    shown(c, "embed", "\"Embed Picture\"", "onoff", "0");
    add(c, attribute_new("data", gensym("atom"), ATTR_GET_OPAQUE_USER, NULL, M(data_set)));
    class_attr_addattr_parse(c, "data", "invisible", gensym("long"), 0, "1");

    class_register(gensym("box"), c);
    s_fpic_class = c;
}
