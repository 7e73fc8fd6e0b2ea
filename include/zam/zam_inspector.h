/*
 * The inspector box ("inspector", in "box"): a table of the attributes of a
 * set of inspected objects, one row per attribute, through which the user
 * reads and changes their values.  The box owns a table-view model and
 * answers its cell queries; each row is an "attreditor" (in "nobox") that
 * stands for one attribute of the whole set, on one of two levels: box
 * level (attributes of the inspected objects themselves) and object level
 * (attributes of the objects inside inspected boxes).  Rows are filtered by
 * a category tab bar, carry a tool column (revert, defaults, freezing) and
 * follow the inspected objects through notifications.  Main thread only.
 */
#ifndef ZAM_INSPECTOR_H
#define ZAM_INSPECTOR_H
#include "zam_types.h"
#include "zam_objectlist.h"

ZAM_EXTERN_C_BEGIN

typedef struct _jinspector t_jinspector;
typedef struct _attreditor t_attreditor;

/* Box */

/* Registers "inspector" (box), "attreditor", "inspectorcontroller" (with
 * its one controller) and "singleinspector" (nobox), once; called by the
 * patcher library's start-up. */
ZAM_EXPORT void jinspector_initclass(void);
/* The class's constructor (arguments as for any box class made from a box
 * dictionary): null without a box dictionary or without an "inspectees"
 * entry in it. */
ZAM_EXPORT void *jinspector_new(t_symbol *s, long argc, t_atom *argv);
ZAM_EXPORT void jinspector_free(t_jinspector *x);
/* Shows the rows of a category ("All": every row but the purgeable
 * parameter settings) and remembers the choice. */
ZAM_EXPORT void jinspector_selectcategory(t_jinspector *x, t_symbol *category);
/* Opens the editor of the "value" cell of the named row (boxlevel nonzero:
 * box level, 0: object level); nothing when there is no such row. */
ZAM_EXPORT void jinspector_editattr(t_jinspector *x, t_symbol *name, t_atom_long boxlevel);
/* The row of that name on a level (objlevel 1: object level), or null. */
ZAM_EXPORT t_attreditor *jinspector_lookupattr(t_jinspector *x, t_symbol *name, t_atom_long objlevel);
/* Redraws the "value" cell of a row. */
ZAM_EXPORT void jinspector_redrawattribute(t_jinspector *x, t_attreditor *row);
/* 1 when obj is an inspected object (box level) or an object inside one
 * (object level), with *objlevel set accordingly; else 0. */
ZAM_EXPORT t_atom_long jinspector_isclient(t_jinspector *x, t_object *obj, t_atom_long *objlevel);
ZAM_EXPORT t_atom_long jinspector_attrnamesvisible(t_jinspector *x);
ZAM_EXPORT void jinspector_showattrnames(t_jinspector *x, t_atom_long way);
/* Sets the box's patching size to the container size less the box's
 * origin; *dw and *dh receive those sizes; 1. */
ZAM_EXPORT t_atom_long jinspector_containersizechange(t_jinspector *x, double width, double height, double *dw,
                                                      double *dh);
/* The inspected objects (box level) and the objects inside them (object
 * level; null when there is no object level). */
ZAM_EXPORT t_objectlist *jinspector_getinspectees(t_jinspector *x);
ZAM_EXPORT t_objectlist *jinspector_getobjinspectees(t_jinspector *x);
/* The table model of the box. */
ZAM_EXPORT t_object *jinspector_getdataview(t_jinspector *x);

/* A new row for an attribute of the objects of a list (shared, not owned)
 * on a level, stored in the inspector's row table of that level. */
ZAM_EXPORT t_attreditor *attreditor_new(t_jinspector *inspector, t_objectlist *objects, t_symbol *name,
                                        t_atom_long shown, t_atom_long objlevel);
/* Removes the row from its level's table (the row itself stays). */
ZAM_EXPORT void attreditor_chuck(t_attreditor *x);
/* True when a remembered value exists and the first object's value differs
 * from it. */
ZAM_EXPORT t_atom_long attreditor_changed(t_attreditor *x);
/* The tool column's comparison: true when a comes first. */
ZAM_EXPORT t_atom_long attreditor_sort(void *a, void *b);
ZAM_EXPORT t_symbol *attreditor_getname(t_attreditor *x);
ZAM_EXPORT t_objectlist *attreditor_getobjects(t_attreditor *x);
ZAM_EXPORT t_atom_long attreditor_getobjlevel(t_attreditor *x);

/* Tabs and colours */

/* The category tab bar of an inspector, made in the window patcher from
 * attribute text: "All", then the categories of the inspector's rows (and
 * the class name of the objects inside inspected boxes), as wide as the
 * patcher and tabheight high, the extras text (null or empty for none)
 * appended to its attributes.  With the inspector's "catcolors" each tab
 * is coloured by its category.  Null when the "tab" class cannot be had.
 * The owner is the window object making the bar. */
ZAM_EXPORT t_object *inspector_maketab(t_object *owner, t_object *patcher, t_jinspector *inspector,
                                       double tabheight, const char *extras);
/* The fixed colour index of a standard category ("Appearance" 0, "Font" 1,
 * "Behavior" 2, "Color" 3, "Hint" 4), or -1. */
ZAM_EXPORT t_atom_long jinspector_stdcatcolorindex(t_symbol *category);
/* The inspector's colour index of a category, given by its last tab bar;
 * 63 when it has none. */
ZAM_EXPORT t_atom_long jinspector_catcolorindex(t_jinspector *x, t_symbol *category);
/* Rebuilds the inspector's category colour table from a bar's names
 * (names[0] is "All"): standard categories their index, every other name
 * the next from 6 up. */
ZAM_EXPORT void jinspector_hashcatsyms(t_jinspector *x, t_symbol **names, t_atom_long count);
/* Sends the tab box "tab_bgcolor" for each tab after "All": the dark
 * colour of its name's index. */
ZAM_EXPORT void jinspector_settabcolors(t_jinspector *x, t_symbol **names, t_atom_long count, t_object *tab);
/* The colour of an index (dark for odd rows and tabs, else light); indexes
 * past the tables, or below 0, take the colour of the last. */
ZAM_EXPORT void jinspector_catcolor(t_atom_long index, t_atom_long dark, t_jrgba *c);
/* The odd-row colour of rows without category (0.94 grey). */
ZAM_EXPORT void jinspector_stripecolor(t_jrgba *c);

/* Remembers a chosen tab for the objects of a list: per class when they
 * all have one class, and in the object itself (its obex data, under
 * "inspector_tab") when there is one. */
ZAM_EXPORT void objectlist_savetabpreference(t_objectlist *list, t_symbol *tab);
/* The tab remembered for a class, or null. */
ZAM_EXPORT t_symbol *jinspector_classtab(t_symbol *classname);
/* The tab remembered in an object, or null. */
ZAM_EXPORT t_symbol *jinspector_objecttab(t_object *obj);
/* The shared window's last chosen tab (null at first). */
ZAM_EXPORT t_symbol *jinspector_getlasttab(void);
ZAM_EXPORT void jinspector_setlasttab(t_symbol *tab);
/* The per-object windows' last tab for a class (null when none). */
ZAM_EXPORT t_symbol *singleinspector_gettabsave(t_symbol *classname);
ZAM_EXPORT void singleinspector_settabsave(t_symbol *classname, t_symbol *tab);
/* Set by every tab bar that has tabs from object-level rows; the
 * per-object windows clear it before making their bar. */
ZAM_EXPORT t_atom_long inspector_getobjcat(void);
ZAM_EXPORT void inspector_setobjcat(t_atom_long on);

/* Cells */

/* The reference description of a row's attribute, for its clue: *head is
 * the attribute's label (its name when it has none), *text the
 * "description" of the attribute in the reference of the class (of "jbox"
 * for a box attribute), else in the shared entry for the name, else "No
 * reference description available".  The texts stay valid until the next
 * call.  1 when a description was found, else 0. */
ZAM_EXPORT t_atom_long attreditor_cluefromobjref(t_attreditor *x, char **head, char **text);

/* Tools */

/* The value actions of a row's tool menu, each one value edit of the box
 * (one undo step with "boxtarget"): back to the value the row remembers,
 * to the class default, to the frozen value of the first object that has
 * the attribute frozen, to the named default of the first object that has
 * one.  One that finds no value changes nothing. */
ZAM_EXPORT void jinspector_tool_revert(t_jinspector *x, t_symbol *col, t_attreditor *row);
ZAM_EXPORT void jinspector_tool_default(t_jinspector *x, t_symbol *col, t_attreditor *row);
ZAM_EXPORT void jinspector_tool_settofrozenvalue(t_jinspector *x, t_symbol *col, t_attreditor *row);
ZAM_EXPORT void jinspector_tool_settonamedvalue(t_jinspector *x, t_symbol *col, t_attreditor *row);
/* Freezes (on nonzero) or thaws the attribute on every object of the row. */
ZAM_EXPORT void jinspector_tool_freeze(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long on);
/* Adds an instance attribute "untitled_attr_N" (N from the inspector's
 * counter, skipping names the objects already use) to every inspected
 * object and a row for it; the row, or null without inspected objects. */
ZAM_EXPORT t_attreditor *jinspector_tool_addinstance(t_jinspector *x);
/* Removes a row's instance attribute from its objects, and the row (freed);
 * nothing for any other attribute. */
ZAM_EXPORT void jinspector_tool_removeinstance(t_jinspector *x, t_symbol *col, t_attreditor *row);
/* The same for defer: the column symbol and the row as two atoms; nothing
 * when the row is no longer one of the inspector's. */
ZAM_EXPORT void *jinspector_tool_removeinstance_deferred(t_jinspector *x, t_symbol *msg, short argc, t_atom *argv);

/* Windows */

/* The shared inspector window's controller (made by jinspector_initclass;
 * it exists for the whole run). */
ZAM_EXPORT t_object *inspectorcontroller_getinstance(void);
/* Points the shared window at the objects of the atoms (object atoms; the
 * boxes selected in view): shown with show set, the "varname" value cell
 * opened for editing on tab "All" with edit set.  The same objects in the
 * same order again only show the window; count 0 empties it. */
ZAM_EXPORT void inspectorcontroller_setup(t_object *view, t_atom_long count, t_atom *atoms, t_atom_long show,
                                          t_atom_long edit);
/* Makes the window when it has none and shows it (show set) or makes the
 * controller its view's owner; with edit, tab "All" and the "varname"
 * value cell editing. */
ZAM_EXPORT void inspectorcontroller_vis(t_object *controller, t_atom_long show, t_atom_long edit);
/* Reads the active view's selection again: rebuilds when forced or when it
 * differs from the inspected objects. */
ZAM_EXPORT void inspectorcontroller_checkselection(t_object *controller, t_atom_long force);
ZAM_EXPORT void inspectorcontroller_forcecheckselection(t_object *controller);
/* The first atom's object becomes the active view, whose selection is then
 * read. */
ZAM_EXPORT void inspectorcontroller_setactiveview(t_object *controller, t_symbol *message, t_atom_long count,
                                                  t_atom *atoms);
/* Follows a new front window (a "jwind"). */
ZAM_EXPORT void inspectorcontroller_activewindow(t_object *controller, t_object *window);
/* An inspector window's patcher in "nobox" (rect: x, y, width, height),
 * locked, without scroll bars; the owner attaches to it.  Null on
 * failure. */
ZAM_EXPORT t_object *inspector_makepatcher(t_object *owner, const double *rect, t_symbol *toolbarid);
/* The inspector box of an inspector window's patcher, over its whole
 * rectangle (below the tab bar with belowtabs set), inspecting the objects
 * of the object atoms; its "controller" is the owner, which attaches to
 * it.  Null, with "could not make inspector" posted, on failure. */
ZAM_EXPORT t_jinspector *inspector_makeinspector(t_object *owner, t_object *patcher, t_atom_long count,
                                                 t_atom *atoms, const t_jrgba *rgba2, double tabheight,
                                                 t_atom_long boxtarget, t_atom_long belowtabs);
/* The per-object inspector window of an object ("singleinspector"),
 * made when it has none, else brought forward. */
ZAM_EXPORT t_object *singleinspector_show(t_object *obj);
/* The object's window, or null. */
ZAM_EXPORT t_object *singleinspector_getwindow(t_object *obj);
/* Sets the window's font from the object's font attributes; with a name
 * given, only for one of those attributes or "fontname", "fontsize",
 * "fontface" (then 1 for the last three). */
ZAM_EXPORT t_atom_long singleinspector_fontupdate(t_object *window, t_symbol *name);

ZAM_EXTERN_C_END
#endif
