/*
 * The box header every patcher box begins with, and the box calls the
 * patcher document relies on.
 *
 * A box class embeds t_jbox as the first member of its record, calls
 * jbox_new from its constructor with the box dictionary (which holds the
 * patcher under "#P") and jbox_free from its free function.  jbox_new links
 * the box into its patcher, gives it a box id unique in that patcher (the
 * dictionary's "id" when free, else a new one, recording the change in the
 * patcher's name-change log) and its scripting name ("varname").
 *
 * Box classes carry the purge flag: freeing a box withdraws the deferred
 * notifications that name it.  Main thread only.
 */
#ifndef ZAM_JBOX_H
#define ZAM_JBOX_H
#include "zam_types.h"
#include "zam_geometry.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jbox {
    t_object b_ob;
    void *b_obex;
    t_object *b_patcher;
    t_rect b_patching_rect;
    t_rect b_presentation_rect;
    t_symbol *b_varname;
    t_symbol *b_id;
    t_object *b_firstin; /* the object in the box (the box itself for a UI box) */
    t_object *b_textfield;
    char *b_hint;
    char *b_annotation;
    t_uint32 b_tempflags;
    char b_redrawpending;
    char b_background;
    char b_hidden;
    char b_presentation;
    t_symbol *b_prototypename;
    char b_bogus; /* a placeholder standing in for a class that failed */
} t_jbox;

/* Sets the box up from the dictionary (may be null: the patcher bound to
 * "#P" is used, with a new id): 0, or -1 without a patcher. */
ZAM_EXPORT t_zam_err jbox_new(t_jbox *b, t_atom_long flags, t_object *d);
/* Unlinks the box from its patcher and frees what the header owns. */
ZAM_EXPORT void jbox_free(t_jbox *b);

ZAM_EXPORT t_object *jbox_get_patcher(t_object *b);
ZAM_EXPORT t_symbol *jbox_get_id(t_object *b);
ZAM_EXPORT t_object *jbox_get_object(t_object *b);
ZAM_EXPORT void jbox_set_object(t_object *b, t_object *o);
ZAM_EXPORT t_symbol *jbox_get_varname(t_object *b);
/* The name setter: a name another box of the patcher has becomes the first
 * free "name[n]" (recorded in the name-change log); notifies
 * "varname_unset" for the old name and "varname_set" for the new one. */
ZAM_EXPORT void jbox_set_varname(t_object *b, t_symbol *name);
ZAM_EXPORT char jbox_get_background(t_object *b);
/* True for a placeholder box standing in for a class that failed, or a
 * box holding the placeholder object "jbogus". */
ZAM_EXPORT t_atom_long jbox_get_bogus(t_object *b);

/* Fills a box dictionary with the box's keys: "zamclass", "id",
 * "patching_rect", "varname" and every other entry of the dictionary the box was made
 * from.  0, or -1 for null arguments. */
ZAM_EXPORT t_zam_err jbox_appendtodictionary(t_object *b, t_object *d);

/* The placeholder classes ("box"): "jbogus", made when an object box's
 * text makes no object, and the box "juibogus", made from the dictionary
 * of a box whose class cannot be made, whose entries it keeps and writes
 * back (jpatcher_api_init sets both up). */
ZAM_EXPORT void jbogus_initclass(void);
/* Outlet or inlet n of a placeholder box (of its object), made with those
 * before it when missing; null for other boxes or a negative n. */
ZAM_EXPORT void *jbogus_makeoutlet(t_object *b, t_atom_long n);
ZAM_EXPORT void *jbogus_makeinlet(t_object *b, t_atom_long n);

ZAM_EXTERN_C_END
#endif
