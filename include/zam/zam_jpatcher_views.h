/*
 * A patcher's views and windows, seen from the patcher: it has no window
 * of its own and shows through views ("patcherview" objects), each held by
 * a window or by another holder.  Here: making the first view and showing
 * it (the collected window messages of an old text patcher run once, at
 * the first showing), finding a view for a purpose, closing every view,
 * the grid and snapping, the names and titles a window shows, global
 * patcher names, the help-file name, the description of a held patcher,
 * whether saving is allowed, the file path attributes and "Open Original".
 * Main thread only, except "front", "frontnocheck", "select" and
 * "dispose", which queue their work for the main thread.
 */
#ifndef ZAM_JPATCHER_VIEWS_H
#define ZAM_JPATCHER_VIEWS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* View search flags of jpatcher_getview. */
enum {
    JPATCHER_VIEW_VISIBLE = 1, /* the view must be visible */
    JPATCHER_VIEW_FRAME = 2,   /* the view must have a frame component (be in a window) */
    JPATCHER_VIEW_PARENTS = 4  /* else look in the enclosing patchers */
};

/* A new "patcherview" ("nobox") of the patcher, with the owner when given. */
ZAM_EXPORT t_object *jpatcher_makeview(t_object *p, t_object *owner);
ZAM_EXPORT void jpatcher_vis(t_object *p);
/* Shows the patcher; with movecheck the views move onto a display.
 * Answers the first view. */
ZAM_EXPORT t_object *jpatcher_vis_imp(t_object *p, t_atom_long movecheck);
ZAM_EXPORT void jpatcher_ownervis(t_object *p, t_object *owner);
ZAM_EXPORT void jpatcher_wclose(t_object *p);
ZAM_EXPORT t_object *jpatcher_getview(t_object *p, t_atom_long flags);
ZAM_EXPORT void jpatcher_preventwindow(t_object *p);
ZAM_EXPORT void jpatcher_unpreventwindow(void);

/* ---- Grid ---- */

/* Each value is taken only when above 1; the views hear "snaptogrid" when
 * the request differs from the stored grid. */
ZAM_EXPORT void jpatcher_setgridsize(t_object *p, double x, double y);
/* To the nearest multiple of the grid step, halves away from zero; a
 * coordinate whose step is 0 or less, or a null pointer, is left alone. */
ZAM_EXPORT void jpatcher_snappointtogrid(t_object *p, double *x, double *y);
ZAM_EXPORT void jpatcher_snaptogrid_notify(t_object *p);

/* ---- Names and titles ---- */

ZAM_EXPORT void jpatcher_settitle(t_object *p, t_symbol *title);
ZAM_EXPORT void jpatcher_setname(t_object *p, t_symbol *name);
/* The title when set (*istitle 1), else the name or the empty symbol. */
ZAM_EXPORT t_symbol *jpatcher_get_windowtitle(t_object *p, char *istitle);
/* name, or "name[n]" with the first n from 1 that is free or held by p. */
ZAM_EXPORT t_symbol *jpatcher_uniqueglobalpatchername(t_object *p, t_symbol *name);
ZAM_EXPORT void jpatcher_quittask(void);
ZAM_EXPORT t_object *jpatcher_windowalreadyopen(const char *filename, short path);
/* The help file's base name into a buffer of 512 bytes. */
ZAM_EXPORT void jpatcher_helpname(t_object *p, char *text);
ZAM_EXPORT void jpatcher_getdescription(t_object *p, char *text, t_atom_long size);

/* ---- Files and paths ---- */

ZAM_EXPORT t_symbol *jpatcher_getfilepath(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_getpathname(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_getrealfilepath(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_getfilename(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_save_disabled(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_saveas_disabled(t_object *p);

ZAM_EXTERN_C_END
#endif
