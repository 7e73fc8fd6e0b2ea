/*
 * Colour and geometry values through attributes and dictionaries, the old
 * colour indexes, the clipboard's data types, the help and reference entry
 * points and a few small utilities.
 *
 * Colours, rectangles, points and sizes travel as float atoms, so every
 * value passing through these functions has 32-bit float precision.
 */
#ifndef ZAM_JPATCHER_CONVERSIONS_H
#define ZAM_JPATCHER_CONVERSIONS_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_boxcolor.h"
#include "zam_bitwrap.h"
ZAM_EXTERN_C_BEGIN

/* A width and a height. */
typedef struct _size { double width, height; } t_size;

/* ---- Attribute values (-1 when a pointer is null; the getters -1 unless
 * the attribute holds exactly the values expected). ---- */
ZAM_EXPORT t_zam_err object_attr_getcolor(void *o, t_symbol *attr, t_jrgba *c);
ZAM_EXPORT t_zam_err object_attr_setcolor(void *o, t_symbol *attr, const t_jrgba *c);
ZAM_EXPORT t_zam_err object_attr_get_rect(void *o, t_symbol *attr, t_rect *r);
ZAM_EXPORT t_zam_err object_attr_set_rect(void *o, t_symbol *attr, const t_rect *r);
ZAM_EXPORT t_zam_err object_attr_getpt(void *o, t_symbol *attr, t_pt *pt);
ZAM_EXPORT t_zam_err object_attr_setpt(void *o, t_symbol *attr, const t_pt *pt);
ZAM_EXPORT t_zam_err object_attr_getsize(void *o, t_symbol *attr, t_size *size);
ZAM_EXPORT t_zam_err object_attr_setsize(void *o, t_symbol *attr, const t_size *size);
/* Attribute getter and setter of a t_jrgba field: 4 float atoms. */
ZAM_EXPORT t_zam_err jrgba_attr_get(t_jrgba *field, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jrgba_attr_set(t_jrgba *field, t_atom_long argc, t_atom *argv);

/* ---- Colour indexes. ---- */
ZAM_EXPORT void set_jrgba_from_palette_index(short index, t_jrgba *c);
/* The 16 box colours, 1-based; any other index gives the first (white). */
ZAM_EXPORT void set_jrgba_from_boxcolor_index(t_atom_long index, t_jrgba *c);
/* The 0-based place of the colour in the colour module's box colours, or
 * -1. */
ZAM_EXPORT t_atom_long get_boxcolor_index_from_jrgba(const t_jrgba *c);

/* ---- Dictionary entries (readers: 0, the dictionary's error for a
 * missing key, -1 for too few atoms). ---- */
/* Bit 0 of flags: 4 floats (component / 65535, alpha 1); else 3 longs (the
 * high byte of each component). */
ZAM_EXPORT void rgbtoatoms(const RGBColor *rgb, t_atom *atoms, t_atom_long flags);
ZAM_EXPORT t_zam_err dictionary_appendrgbcolor(t_object *d, t_symbol *key, const RGBColor *rgb, t_atom_long flags);
/* Bit 0 of flags: 3 floats times 65535; else 3 longs times 257, clamped. */
ZAM_EXPORT void atomstorgb(t_atom_long argc, const t_atom *argv, RGBColor *rgb, t_atom_long flags);
ZAM_EXPORT t_zam_err dictionary_getdefrgbcolor(t_object *d, t_symbol *key, RGBColor *rgb, const RGBColor *def,
                                               t_atom_long flags);
ZAM_EXPORT void jrgbatoatoms(const t_jrgba *c, t_atom *atoms);
ZAM_EXPORT t_zam_err dictionary_appendjrgba(t_object *d, t_symbol *key, const t_jrgba *c);
/* Missing red, green, blue: 0; missing alpha: 1. */
ZAM_EXPORT void atomstojrgba(long argc, t_atom *argv, t_jrgba *c);
ZAM_EXPORT t_zam_err dictionary_getdefjrgba(t_object *d, t_symbol *key, t_jrgba *c, const t_jrgba *def);
ZAM_EXPORT t_zam_err dictionary_appendtrect(t_object *d, t_symbol *key, const t_rect *r);
ZAM_EXPORT t_zam_err dictionary_gettrect(t_object *d, t_symbol *key, t_rect *r);
ZAM_EXPORT t_zam_err dictionary_appendtpt(t_object *d, t_symbol *key, const t_pt *pt);
ZAM_EXPORT t_zam_err dictionary_gettpt(t_object *d, t_symbol *key, t_pt *pt);
/* 4 longs left, top, right, bottom. */
ZAM_EXPORT t_zam_err dictionary_appendqdrect(t_object *d, t_symbol *key, const t_qdrect *r);
ZAM_EXPORT t_zam_err dictionary_getqdrect(t_object *d, t_symbol *key, t_qdrect *r);

/* ---- Help, reference pages and queries. ---- */
ZAM_EXPORT void object_gethelpfilename(void *o, char *name);
ZAM_EXPORT void openhelp(const char *name);
ZAM_EXPORT void object_openhelp(void *o);
ZAM_EXPORT void object_getrefpagefilename(void *o, char *name);
ZAM_EXPORT void openrefpage(const char *name);
ZAM_EXPORT void object_openrefpage(void *o);
ZAM_EXPORT void object_openquery(void *o);
ZAM_EXPORT void classname_openhelp(const char *name);
ZAM_EXPORT void classname_openrefpage(const char *name);
/* Asks the "zam" object for a file browser searching for the name. */
ZAM_EXPORT void classname_openquery(const char *name);

/* ---- Small utilities. ---- */
/* The OR of the clipboard's data types among 2, 4, 16, 8 and 1. */
ZAM_EXPORT t_atom_long jclipboard_datatypes(void);
ZAM_EXPORT void atom_copy(t_atom_long argc, const t_atom *src, t_atom *dst);
/* One console line: the atoms between spaces. */
ZAM_EXPORT void postargs(t_atom_long argc, const t_atom *argv);
/* The dictionary as JSON text on the console. */
ZAM_EXPORT void postdictionary(t_object *d);
/* The object in the atom when it is a live object of that class, else null. */
ZAM_EXPORT t_object *atom_getobjclass(const t_atom *a, t_symbol *classname);
ZAM_EXPORT t_zam_err atom_arg_getobjclass(t_object **out, t_atom_long index, t_atom_long argc, const t_atom *argv,
                                          t_symbol *classname);
/* The object's own method for the selector, or null when only the default
 * handler would answer. */
ZAM_EXPORT method my_object_getmethod(void *o, t_symbol *s);

ZAM_EXTERN_C_END
#endif
