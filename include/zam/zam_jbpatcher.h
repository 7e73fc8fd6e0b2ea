/*
 * The embedded-patcher box "bpatcher": a whole patcher shown inside a
 * rectangle of its parent patcher, whose inlet and outlet boxes are the
 * box's own inlets and outlets.
 *
 * The inner patcher comes either from a patcher file found by name on the
 * search path (a file instance: an abstraction, whose contents are not
 * saved with the parent and which "pupdate" loads again), or from the
 * "patcher" dictionary of the box's own dictionary (embedded: the contents
 * are edited and saved with the parent).  The box owns the inner patcher;
 * the header's object is the inner patcher while there is one and the box
 * itself while there is none, and the header's bogus switch is on exactly
 * while the box is empty, so that an empty box keeps its cords the way a
 * placeholder does.
 *
 * Every view of the parent patcher gets a component of the box that shows
 * a view of the inner patcher of its own, shifted by the box's "offset"
 * and zoomed with the parent view.
 *
 * A bpatcher made with "embed" on is pushed on an embedding chain headed
 * by the thing of "#BP", which the old text format's "#BP pop" uses to hand
 * the patcher just read to the box; a box leaves the chain on "pop", when
 * it is freed and when the outermost load ends.
 *
 * Main thread only.
 */
#ifndef ZAM_JBPATCHER_H
#define ZAM_JBPATCHER_H
#include "zam_types.h"
#include "zam_jbox.h"
#include "zam_linklist.h"
#include "zam_filetype.h"
ZAM_EXTERN_C_BEGIN

/* Most atoms of "args". */
#define JBPATCHER_MAXARGS 256

typedef struct _jbpatcher {
    t_jbox b_box;                    /* object: the inner patcher, or the box itself while empty */
    t_linklist *componentlist;       /* the components made for the parent's views (not owned) */
    short isfileinstance;            /* 1 while the patcher came from a file and is not embedded */
    short path;                      /* folder of the patcher file; at creation the parent's */
    t_symbol *name;                  /* "name": the patcher file name, "<none>" when none */
    t_atom args[JBPATCHER_MAXARGS];  /* "args" */
    t_atom_long argc;
    t_atom_long border;              /* "border" */
    t_atom_long embed;               /* "embed" */
    t_atom_long lockeddragscroll;    /* "lockeddragscroll" ("noscroll" inverted) */
    double offset[2];                /* "offset": the contents' shift in patcher units */
    t_atom_long attrsready;          /* 0 while the dictionary is applied at creation */
    double dragstart[2];             /* last point of a drag-scroll */
    t_atom_long dragging;            /* 1 while a drag-scroll runs */
    t_atom_long clickthrough;        /* "clickthrough" */
    t_jrgba bgcolor;                 /* "bgcolor" */
    char enablehscroll;              /* "enablehscroll" */
    char enablevscroll;              /* "enablevscroll" */
    char haspatcher;                 /* 1 while an inner patcher is in place */
    struct _jbpatcher *nextinchain;  /* next box on the embedding chain */
    char bgmode;                     /* "bgmode": 0 transparent, 1 the patcher's colour, 2 "bgcolor" */
    t_jrgba savedbgcolor;            /* the inner patcher's own "bgcolor" when it was put in place */
    t_fourcc filetype;               /* type of the loaded patcher file */
} t_jbpatcher;

/* The constructor: argv holds the box dictionary (the parent under "#P");
 * null without a dictionary or parent. */
ZAM_EXPORT void *jbpatcher_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void jbpatcher_free(t_jbpatcher *x);
/* The old text line "bpatcher" (x, y, width, height, offset x, offset y
 * [, name [, flags: bit 0 border, 1 embed, 2 noscroll [, args...]]])
 * turned into the box dictionary d: 0, or -1 for fewer than 6 atoms or no
 * dictionary. */
ZAM_EXPORT t_zam_err jbpatcher_stdargs(t_object *d, t_symbol *s, long argc, t_atom *argv);

/* Puts an object in place as the inner patcher: a patcher replaces the
 * present one, keeping the cords that still fit; null or any other object
 * leaves the box empty ("what was loaded is not a patcher!" for the
 * latter, which is not freed). */
ZAM_EXPORT void jbpatcher_setpatcher(t_jbpatcher *x, t_object *p);
/* Finds the named patcher file on the search path (preferring a ".zampat"
 * file of the same name beside one found with another type) and puts what
 * it loads in place; "<none>" or no name empties the box.  With undo set,
 * the present contents are recorded into the parent's open transaction. */
ZAM_EXPORT void jbpatcher_doreplace(t_jbpatcher *x, t_symbol *name, t_atom_long undo);
/* Builds the contents from a patcher dictionary (or a dictionary holding
 * one under "patcher"), with the box's arguments. */
ZAM_EXPORT void jbpatcher_fromdictionary(t_jbpatcher *x, t_object *d);
/* Loads a patcher file for the box with the atoms as #1 to #9 (no window
 * opens); the patcher, or null. */
ZAM_EXPORT t_object *jbpatcher_load(t_jbpatcher *x, const char *name, short path, t_fourcc type, long argc,
                                    t_atom *argv);
/* Shifts the contents; an unchanged pair does nothing. */
ZAM_EXPORT void jbpatcher_setoffset(t_jbpatcher *x, double ox, double oy);
/* Applies "bgmode" and "bgcolor" to the inner patcher's background. */
ZAM_EXPORT void jbpatcher_updatebgcolor(t_jbpatcher *x);
/* 1 when the box holds contents of its own: embedded, or an inner patcher
 * that may be modified. */
ZAM_EXPORT t_atom_long jbpatcher_hasmodifiablepatcher(t_jbpatcher *x);
/* The component shown in that parent view follows the view's zoom. */
ZAM_EXPORT void jbpatcher_notifyzoom(t_jbpatcher *x, t_object *parentview);
/* The inner patcher view that the box shows in a view of its parent, or
 * null. */
ZAM_EXPORT t_object *jbpatcher_innerview(t_jbpatcher *x, t_object *parentview);

ZAM_EXTERN_C_END
#endif
