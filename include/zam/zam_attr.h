/*
 * Attributes: named, typed values of objects, read and written by name.
 *
 * An attribute is an object of one of three "nobox" classes:
 *   "attr_offset"        one value stored at a byte offset inside its object;
 *   "attr_offset_array"  an array stored at a byte offset, with an optional
 *                        long count field (also at a byte offset);
 *   "attribute"          values stored in the attribute itself.
 * Class attributes live in the class's attribute table (class_addattr),
 * instance attributes in the object's obex record (object_addattr).  An
 * attribute may carry attributes of its own ("default", "style", ...), held
 * as instance attributes of the attribute object.
 *
 * Attributes answer messages like methods: the attribute's name with
 * (argc, argv) sets it, "get" followed by the name with (&argc, &argv) reads
 * it.  Getters follow the atom output-pair rule: a zero count or a null
 * array asks the getter to allocate the atoms (sysmem_newptr; the caller
 * frees them with sysmem_freeptr); otherwise it fills at most count atoms
 * and sets the count to what it wrote.
 *
 * A get filter and a set filter may sit between the value and its users:
 * the clip-and-scale filter ("attr_filter_clip") and the procedure filter
 * ("attr_filter_proc") are provided.
 *
 * Creation arguments may end with groups of a symbol beginning with "@"
 * (the attribute's name) followed by its values; attr_args_offset,
 * attr_args_process and attr_args_dictionary split and apply them.
 *
 * Element sizes: "char" 1, "long" 4, "float32" 4, "float64" 8, "symbol",
 * "object" and "pointer" one pointer, "atom" one t_atom.
 */
#ifndef ZAM_ATTR_H
#define ZAM_ATTR_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* ---- Attribute flags. ---- */
enum {
    ATTR_FLAGS_NONE = 0x0,
    ATTR_GET_OPAQUE = 0x1,             /* not readable */
    ATTR_SET_OPAQUE = 0x2,             /* not writable */
    ATTR_GET_OPAQUE_USER = 0x100,      /* the user may not read it (typed "get" messages) */
    ATTR_SET_OPAQUE_USER = 0x200,      /* the user may not write it (typed messages, "@" arguments) */
    ATTR_GET_METHODTYPE_65 = 0x10000,  /* getter method-type 65 ... */
    ATTR_GET_METHODTYPE_66 = 0x20000,
    ATTR_GET_METHODTYPE_67 = 0x40000,
    ATTR_GET_METHODTYPE_68 = 0x80000,
    ATTR_SET_METHODTYPE_65 = 0x1000000, /* setter method-type 65 ... */
    ATTR_SET_METHODTYPE_66 = 0x2000000,
    ATTR_SET_METHODTYPE_67 = 0x4000000,
    ATTR_SET_METHODTYPE_68 = 0x8000000,
    ATTR_NOT_FROM_DICTIONARY = 0x10000000 /* skipped by attr_dictionary_process */
};

/* ---- Attribute records. ---- */

/* The fields every attribute class shares, after the object header. */
typedef struct _attr {
    t_object ob;
    t_symbol *name;     /* attribute name */
    t_symbol *type;     /* value type */
    t_atom_long flags;  /* ATTR_... */
    method get;         /* getter: (object, attribute, &argc, &argv) */
    method set;         /* setter: (object, attribute, argc, argv) */
    t_object *filterget; /* applied to values read, or null */
    t_object *filterset; /* applied to values written, or null */
    void *reserved;     /* cleared at creation */
} t_attr;

/* "attr_offset": one value at a byte offset inside its object. */
typedef struct _attr_offset {
    t_attr attr;
    t_atom_long offset; /* byte offset of the value */
} t_attr_offset;

/* "attr_offset_array": an array at a byte offset inside its object. */
typedef struct _attr_offset_array {
    t_attr attr;
    t_atom_long offset;      /* byte offset of the first element */
    t_atom_long size;        /* maximum element count */
    t_atom_long offsetcount; /* byte offset of a long count field; 0: none */
} t_attr_offset_array;

/* "attribute": values held by the attribute itself. */
typedef struct _attribute {
    t_attr attr;
    void *data;       /* storage (size x element size bytes), owned */
    t_atom_long size; /* number of values stored */
} t_attribute;

/* The clip-and-scale filter ("attr_filter_clip"). */
typedef struct _attr_filter_clip {
    t_object ob;
    t_symbol *type; /* type of the values filtered */
    double scale;
    double min;
    double max;     /* the upper bound ("rez") */
    char usescale;
    char usemin;
    char usemax;
} t_attr_filter_clip;

/* The procedure filter ("attr_filter_proc"): proc(object, attribute, argc,
 * argv) changes the atoms in place. */
typedef struct _attr_filter_proc {
    t_object ob;
    method proc;
} t_attr_filter_proc;

/* ---- Making attributes and filters. ---- */

/* A null getter or setter means the class's default accessor. */
ZAM_EXPORT t_object *attr_offset_new(const char *name, t_symbol *type, t_atom_long flags, method mget, method mset,
                                     t_atom_long offset);
ZAM_EXPORT t_object *attr_offset_array_new(const char *name, t_symbol *type, t_atom_long size, t_atom_long flags,
                                           method mget, method mset, t_atom_long offsetcount, t_atom_long offset);
/* A null or empty type means "atom"; the value starts as one cleared
 * element. */
ZAM_EXPORT t_object *attribute_new(const char *name, t_symbol *type, t_atom_long flags, method mget, method mset);
ZAM_EXPORT t_object *attr_filter_clip_new(void);
ZAM_EXPORT t_object *attr_filter_proc_new(method proc);

/* The element size of a value type in bytes; 0 (with a message) for an
 * unknown type. */
ZAM_EXPORT t_atom_long attribute_sizeof(t_symbol *type);

/* ---- Finding attributes. ---- */

/* The attribute of that name: instance attributes, then class attributes,
 * then the class's "attr_get" method; null when none. */
ZAM_EXPORT t_object *object_attr_get(void *x, t_symbol *name);
ZAM_EXPORT t_object *class_attr_get(t_class *c, t_symbol *name);
/* The object that holds the value (the class's "attr_gettarget" answer, or
 * x itself). */
ZAM_EXPORT void *object_attr_gettarget(void *x, t_symbol *name);
/* Every attribute name of the object: *names is allocated (the caller frees
 * it with sysmem_freeptr), null when *count is 0.  0. */
ZAM_EXPORT t_zam_err object_attr_getnames(void *x, t_atom_long *count, t_symbol ***names);
/* The attribute's "usercanget"/"usercanset" answer; 0 without attribute. */
ZAM_EXPORT t_atom_long object_attr_usercanget(void *x, t_symbol *name);
ZAM_EXPORT t_atom_long object_attr_usercanset(void *x, t_symbol *name);
/* 1 when the attribute may be set by code (flag 0x2 clear) / by the user
 * through messages and "@" arguments (flag 0x200 clear); 0 for a null
 * attribute.  An attribute of another class gives its "canset" /
 * "usercanset" answer. */
ZAM_EXPORT t_atom_long attr_canset(t_object *attr);
ZAM_EXPORT t_atom_long attr_usercanset(t_object *attr);
/* 1 when the attribute's name is name (a list search test). */
ZAM_EXPORT t_atom_long attr_symcompare(void *attr, t_symbol *name);

/* ---- Reading and writing values. ---- */

/* Through the attribute's get or set path; -1 when there is no readable
 * (writable) attribute.  Setting notifies "attr_modified" with the
 * attribute as data. */
ZAM_EXPORT t_zam_err object_attr_getvalueof(void *x, t_symbol *name, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err object_attr_setvalueof(void *x, t_symbol *name, t_atom_long argc, t_atom *argv);

/* The get and set paths of one attribute (filters applied). */
ZAM_EXPORT t_zam_err attr_get(t_object *attr, void *x, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err attr_set(t_object *attr, void *x, t_atom_long argc, t_atom *argv);
/* Install (or clear, with null) a filter: 0; -1 for an object without a
 * "filter" method; -2 for a null attribute. */
ZAM_EXPORT t_zam_err attr_filterget(t_object *attr, t_object *filter);
ZAM_EXPORT t_zam_err attr_filterset(t_object *attr, t_object *filter);

/* The default accessors of the three classes. */
ZAM_EXPORT t_zam_err attr_offset_get(void *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err attr_offset_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err attr_offset_array_get(void *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err attr_offset_array_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err attribute_method_get(void *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err attribute_method_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv);
/* Changes the number of values an "attribute" holds (storage cleared when
 * the count changes). */
ZAM_EXPORT t_zam_err attribute_setsize(t_object *attr, t_atom_long size);

/* A setter that runs the method object held in the attribute's own
 * attribute "typedfun" on the object with the atoms. */
ZAM_EXPORT t_zam_err attr_typedfun_set(void *x, t_object *attr, t_atom_long argc, t_atom *argv);

/* The value as text: *text (size *size) is filled, or allocated when null
 * or of size 0; at most maxatoms atoms and maxchars characters (0: no
 * limit), " ..." marking a cut.  textflags as for atom_gettext. */
ZAM_EXPORT t_zam_err attr_gettext(t_object *attr, void *x, t_atom_long *size, char **text, t_atom_long maxatoms,
                                  t_atom_long maxchars, t_atom_long textflags);
/* n dollar atoms 1 ... n (n from 1 to 9) describing the value's shape. */
ZAM_EXPORT t_zam_err attr_getformat(t_object *attr, void *x, t_atom_long *argc, t_atom **argv);

/* ---- Creation arguments. ---- */

/* The number of atoms before the first "@" symbol (ac when none). */
ZAM_EXPORT t_atom_long attr_args_offset(short ac, t_atom *av);
/* Sets each "@" group's attribute of x (through the attribute message). */
ZAM_EXPORT void attr_args_process(void *x, short ac, t_atom *av);
/* Appends each "@" group to the dictionary d. */
ZAM_EXPORT void attr_args_dictionary(t_object *d, short ac, t_atom *av);
/* Sets each attribute of x named by an entry of the dictionary d.  0; -2
 * for a null object or dictionary. */
ZAM_EXPORT t_zam_err attr_dictionary_process(void *x, t_object *d);

/* ---- Typed access: one value. ----
 * Getters answer the first value converted, 0 (0.0, null) on any failure;
 * setters the setter's result, -1 for a null object or name. */

ZAM_EXPORT t_atom_long object_attr_getlong(void *x, t_symbol *name);
ZAM_EXPORT t_atom_float object_attr_getfloat(void *x, t_symbol *name);
ZAM_EXPORT t_symbol *object_attr_getsym(void *x, t_symbol *name);
ZAM_EXPORT char object_attr_getchar(void *x, t_symbol *name);
ZAM_EXPORT void *object_attr_getobj(void *x, t_symbol *name);
ZAM_EXPORT t_zam_err object_attr_setlong(void *x, t_symbol *name, t_atom_long value);
ZAM_EXPORT t_zam_err object_attr_setfloat(void *x, t_symbol *name, t_atom_float value);
ZAM_EXPORT t_zam_err object_attr_setsym(void *x, t_symbol *name, t_symbol *value);
ZAM_EXPORT t_zam_err object_attr_setchar(void *x, t_symbol *name, char value);
ZAM_EXPORT t_zam_err object_attr_setobj(void *x, t_symbol *name, void *value);

/* ---- Typed access: arrays. ----
 * Getters copy at most max values and answer the number of values the
 * attribute holds (0 for a null object, name or array); setters pass at
 * most 256 values and answer the setter's result (-1 for null arguments). */

ZAM_EXPORT t_atom_long object_attr_getlong_array(void *x, t_symbol *name, t_atom_long max, t_atom_long *vals);
ZAM_EXPORT t_atom_long object_attr_getchar_array(void *x, t_symbol *name, t_atom_long max, unsigned char *vals);
ZAM_EXPORT t_atom_long object_attr_getfloat_array(void *x, t_symbol *name, t_atom_long max, float *vals);
ZAM_EXPORT t_atom_long object_attr_getdouble_array(void *x, t_symbol *name, t_atom_long max, double *vals);
ZAM_EXPORT t_atom_long object_attr_getsym_array(void *x, t_symbol *name, t_atom_long max, t_symbol **vals);
ZAM_EXPORT t_zam_err object_attr_setlong_array(void *x, t_symbol *name, t_atom_long count, const t_atom_long *vals);
ZAM_EXPORT t_zam_err object_attr_setchar_array(void *x, t_symbol *name, t_atom_long count, const unsigned char *vals);
ZAM_EXPORT t_zam_err object_attr_setfloat_array(void *x, t_symbol *name, t_atom_long count, const float *vals);
ZAM_EXPORT t_zam_err object_attr_setdouble_array(void *x, t_symbol *name, t_atom_long count, const double *vals);
ZAM_EXPORT t_zam_err object_attr_setsym_array(void *x, t_symbol *name, t_atom_long count, t_symbol *const *vals);

/* ---- Ready-made filters. ----
 * 0, or -1 for a null attribute or when the filter cannot be made. */

ZAM_EXPORT t_zam_err attr_addfilterset_clip(t_object *attr, double min, double max, t_atom_long usemin,
                                            t_atom_long usemax);
ZAM_EXPORT t_zam_err attr_addfilterget_clip(t_object *attr, double min, double max, t_atom_long usemin,
                                            t_atom_long usemax);
ZAM_EXPORT t_zam_err attr_addfilter_clip(t_object *attr, double min, double max, t_atom_long usemin,
                                         t_atom_long usemax);
ZAM_EXPORT t_zam_err attr_addfilterset_clip_scale(t_object *attr, double scale, double min, double max,
                                                  t_atom_long usemin, t_atom_long usemax);
ZAM_EXPORT t_zam_err attr_addfilterget_clip_scale(t_object *attr, double scale, double min, double max,
                                                  t_atom_long usemin, t_atom_long usemax);
/* A set filter with the scale and a get filter with its inverse. */
ZAM_EXPORT t_zam_err attr_addfilter_clip_scale(t_object *attr, double scale, double min, double max,
                                               t_atom_long usemin, t_atom_long usemax);
ZAM_EXPORT t_zam_err attr_addfilterset_proc(t_object *attr, method proc);
ZAM_EXPORT t_zam_err attr_addfilterget_proc(t_object *attr, method proc);

/* ---- Start-up. ---- */

/* Makes and registers "attribute", "attr_offset", "attr_offset_array",
 * "attr_filter_clip" and "attr_filter_proc" in "nobox" (from obex_init). */
ZAM_EXPORT void attr_init(void);

ZAM_EXTERN_C_END
#endif
