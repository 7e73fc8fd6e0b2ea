/*
 * Documentation of classes: which entries of a class's message list are
 * worth showing to a user (the quick-reference menu's "Messages:" section
 * and the reference page generator's "method" elements), their order, and
 * the names under which mouse, drag and MIDI handlers are documented.
 * Main thread only.
 */
#ifndef ZAM_REFPAGE_H
#define ZAM_REFPAGE_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

/* Selection flags of object_refpage_messlist. */
enum {
    ZAM_REFPAGE_UIOBJECT = 0x01,    /* hide the messages every box answers */
    ZAM_REFPAGE_VORTEL = 0x02,      /* x wraps a video/matrix object: apply its filters */
    ZAM_REFPAGE_PRIVATE = 0x04,     /* include private methods marked for documentation */
    ZAM_REFPAGE_KEEPVORTEL = 0x08,  /* keep what the matrix-operator and 3D filters hide */
    ZAM_REFPAGE_3D = 0x10,          /* the wrapped object is a 3D object */
    ZAM_REFPAGE_MOP = 0x20          /* the wrapped object is a matrix operator */
};

/* Appends to *result pointers to the entries of messlist (count entries,
 * entry 0 the header) that are to be documented, creating the list on the
 * first selected entry when *result is null.  The entries belong to the
 * class: free the list with linklist_chuck.  x (may be null) is an
 * instance, used by the filters of public messages.  0, or -1 (nothing
 * done) for a null messlist or result, or a count of 0. */
ZAM_EXPORT t_atom_long object_refpage_messlist(t_class *c, t_object *x, t_messlist *messlist, t_atom_long count,
                                               t_linklist **result, t_atom_long flags);
/* 1 when a public message is to be hidden from a user. */
ZAM_EXPORT t_atom_long object_refpage_filter_message(t_object *x, t_messlist *entry, t_atom_long uiobject);
/* 1 when the method object is undocumented, obsolete, or undocumented for
 * x's help name. */
ZAM_EXPORT t_atom_long object_refpage_method_is_undocumented(t_object *x, t_object *mob);
/* 1 when the entry's selector is selector (a linklist_findfirst test). */
ZAM_EXPORT t_atom_long object_refpage_find_by_messlistsym(void *entry, void *selector);
/* 1 when entry a goes before entry b: "bang", "int", "float", "list",
 * "anything", then the others by name (a linklist_sort order). */
ZAM_EXPORT t_atom_long object_refpage_messlist_sort(void *a, void *b);
/* The documented name of a selector: "(MIDI)", "(mouse)", "(drag)" for
 * the handlers, else the selector itself. */
ZAM_EXPORT t_symbol *object_refpage_mess2sym(t_symbol *selector);
/* 0 for "(MIDI)", "(mouse)" and "(drag)", else 1. */
ZAM_EXPORT t_atom_long object_refpage_mess_can_have_args(t_symbol *selector);

ZAM_EXTERN_C_END
#endif
