// The records of the inspector box and of its rows, and what the files of
// the inspector offer each other.  The box is built in inspector.cpp, the
// row core in attreditor.cpp, the cell queries and the row class's
// messages in cells.cpp, the category tabs and colours in tabs.cpp and the
// tool column with the instance attributes in tools.cpp.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_inspector.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_objectlist.h"

#include <vector>

// The inspector box.  The box header's inner object is the inspector.
struct _jinspector {
    t_jbox j_box;
    t_jrgba brgba;                   // row colour 1
    t_jrgba frgba;                   // row colour 2
    t_jrgba frgba2;                  // selected-row colour
    t_jdataview *j_dv;               // the table model ("dv"), owned
    t_objectlist *j_inspectees;      // box level ("inspectees"), owned
    t_objectlist *j_objinspectees;   // object level, owned; null without object-level rows
    t_hashtab *j_boxrows;            // attribute name -> box-level t_attreditor, owned with its rows
    t_hashtab *j_objrows;            // attribute name -> object-level t_attreditor, owned with its rows
    t_jtextlayout *j_toollayout;     // the tool column's mark, made on its first paint; owned
    double name_width, name_minwidth, name_maxwidth;
    double attrname_width, attrname_minwidth, attrname_maxwidth;
    double value_width, value_minwidth, value_maxwidth;
    double rowheight;
    char autosize;                   // the table follows the container's right and bottom edges
    char boxtarget;                  // value edits go through the patcher's undo controller
    char attrvisible;                // the "attrname" column is shown
    char cluelookupattr;             // clues named after the attribute when no description exists
    char showsaveable;               // names of unsaved attributes in italics
    t_atom_long j_instancecount;     // the next number of a new instance attribute, from 1
    t_symbol *clueclass;             // clue class of cell clues
    char catcolors;                  // rows and tabs coloured by category
    t_hashtab *j_catcolortable;      // category symbol -> colour index, owned
    char objtype;                    // the inspected objects are patcher objects (freezing allowed)
    t_atom_long top_inset, bottom_inset;
    char savelasttab;                // remember the chosen category tab
    char j_inchange;                 // between a value edit's begin and end (and during Paste)
    t_object *controller;            // the window object that made the box
    t_object *j_owner;               // the per-object window told of direct value changes, or null
};

// One row: one attribute, by name, of the objects of a list.
struct _attreditor {
    t_object a_ob;
    t_object *a_attr;                // the attribute record of the first object
    t_jinspector *a_inspector;       // the owning inspector
    t_objectlist *a_objects;         // the inspector's box-level or object-level list (not owned)
    t_symbol *a_name;                // the attribute name
    t_symbol *dragrole;              // "attribute"
    t_atom *a_value;                 // the remembered value ("Revert Value"), owned
    t_symbol *a_filetype;            // editor type of a file or patcher value ("getcellfiletypes")
    t_atom_long a_valuecount;        // atoms in a_value; 0 = none
    char a_hasclassdefault;          // the class prototype holds a value under the name
    char a_shown;                    // the row is in the table
    char a_objlevel;                 // 1 object level, 0 box level
};

/* Box */

t_class *jinspector_class();
t_zam_err jinspector_notify(t_jinspector *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
// Sorts attribute names by category, order and label as found on the
// first object of the list (stable: equal names keep their order).
void jinspector_sortattributes(t_objectlist *list, std::vector<t_symbol *> &names);
// Passes "top_inset" and "bottom_inset" to the table.
void jinspector_applyrowinsets(t_jinspector *x);
// Marks every row of both tables as not in the table (after it was cleared).
void jinspector_markallhidden(t_jinspector *x);
// Sorts the table by the tool column, ascending.
void jinspector_sorttoolcolumn(t_jinspector *x);
// A new shown box-level row for the name; the box-level row of the name
// dropped from its table and from the view, and freed.
void jinspector_attr_added(t_jinspector *x, t_symbol *name);
void jinspector_attr_deleted(t_jinspector *x, t_symbol *name);
// The class of the rows; "attreditor" in "nobox".
t_class *attreditor_class();
void attreditor_initclass();
void attreditor_free(t_attreditor *x);
// The row table of a level, and the object list of a level.
t_hashtab *jinspector_rowtable(t_jinspector *x, t_atom_long objlevel);
t_objectlist *jinspector_levellist(t_jinspector *x, t_atom_long objlevel);
// Makes a row on a level for the name (shown) and appends it to the table.
t_attreditor *jinspector_addrow(t_jinspector *x, t_symbol *name, t_atom_long objlevel);
// The three steps of a value edit (one undo step with "boxtarget").
void jinspector_value_beginchange(t_jinspector *x, t_symbol *col, t_attreditor *row);
void jinspector_value_setvalue(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long argc, t_atom *argv);
void jinspector_value_endchange(t_jinspector *x, t_symbol *col, t_attreditor *row);
// Sets a value as one edit: begin, set (when argc > 0), end, redraw.
void jinspector_setrowvalue(t_jinspector *x, t_attreditor *row, t_atom_long argc, t_atom *argv);
// The comparison of two attributes of one object by category, order and
// label: negative when a comes first, positive when b does, 0 when equal.
int jinspector_compareattrs(t_object *obj, t_symbol *a, t_symbol *b);
// The sort record last handed over by the table ("sortdata"), copied; a
// null record clears it.  One record serves every inspector.
void jinspector_setsortrecord(const t_privatesortrec *rec);
const t_privatesortrec *jinspector_getsortrecord();

/* Tabs and colours */

// Registers the tabs' tables (the standard category colours); once.
void jinspector_tabs_initclass();

#define JINSPECTOR_MAXTABS 64    // names of one tab bar, "All" included
#define JINSPECTOR_TABTEXT 4096  // bytes of a bar's list text
#define JINSPECTOR_CATCOLORS 32  // entries of each colour table
#define JINSPECTOR_NOCATCOLOR 63 // the index of a category an inspector has none for

// Category colours: light on even rows, dark on odd rows and on the tabs.
// Indexes from 17 on share one pale colour; jinspector_catcolor reads any
// index.
extern const t_jrgba s_jinspector_catcolors_light[JINSPECTOR_CATCOLORS];
extern const t_jrgba s_jinspector_catcolors_dark[JINSPECTOR_CATCOLORS];
// The odd-row colour of rows without category.
extern const t_jrgba s_inspectorcontroller_stripe;

// The names of a tab bar while they are gathered: "All" first, and the
// place where the box-level pass begins.
struct t_inspector_tablist {
    t_symbol *names[JINSPECTOR_MAXTABS];
    t_atom_long count;
    t_atom_long start;
};
// "All" alone, the box-level pass starting after it.
void inspector_tablist_init(t_inspector_tablist *l);
// The object-level pass for one row: the class name of its objects and its
// category (nothing for a row of the inspected objects themselves).
void inspector_tablist_objrow(t_inspector_tablist *l, t_jinspector *x, t_attreditor *row);
// The box-level pass for one row: its category.
void inspector_tablist_boxrow(t_inspector_tablist *l, t_attreditor *row);
// Both passes over the inspector's row tables, in their walk order.
void inspector_tablist_build(t_inspector_tablist *l, t_jinspector *x);
// "All" and every further name after one blank, into text of size bytes;
// names that do not fit are dropped from the list (with a message).  The
// text's length.
t_atom_long inspector_tablist_text(t_inspector_tablist *l, char *text, t_atom_long size);
// "getcellcolor": with "catcolors" the colour of the row's category (light
// on even rows, dark on odd ones; white and the stripe without category),
// else "brgba" and "frgba".
void *jinspector_getcellcolor(t_jinspector *x, t_symbol *column, void *row, t_atom_long odd, t_jrgba *color);

/* Cells */

// Adds the cell queries to the inspector class.
void jinspector_cells_initclass(t_class *c);
// Adds the row class's messages.
void attreditor_cells_initclass(t_class *c);

/* Tools */

// Adds the tool-column messages to the inspector class.
void jinspector_tools_initclass(t_class *c);
// The tool menu of a row: at most *count items (the caller's room), their
// enabled flags in a new block (sysmem) in *enabled; a parameter
// attribute gets none (count 0, no flags).
void jinspector_tool_setmenu(t_jinspector *x, t_attreditor *row, t_atom_long *count, t_atom *atoms, char **enabled);
// Draws a row's mark into the view's drawing context of the running paint.
void jinspector_tool_paint(t_jinspector *x, t_object *view, t_symbol *col, t_attreditor *row, double width,
                           double height);
// Renames a row's instance attribute to the first atom's symbol (the
// "name" and "attrname" columns' value message).
void jinspector_tool_rename(t_jinspector *x, t_symbol *col, t_attreditor *row, t_atom_long argc, t_atom *argv);
// A new instance attribute of that name (type "atom", no value) on every
// inspected object; the attribute made for the first.
t_object *jinspector_newattribute(t_jinspector *x, t_symbol *name);



/* Windows */

// The one controller of the shared inspector window (class
// "inspectorcontroller"); it owns the window's patcher view.
struct t_inspectorcontroller {
    t_object ob;
    t_objectlist *objects;           // the boxes shown, owned; null before the first
    t_object *patcher;               // the window's patcher, made on demand
    t_jinspector *inspector;         // the box in the window, or null
    t_object *global;                // the "zam" object, whose "activewindow" it follows
    t_object *activeview;            // the patcher view whose selection is shown
    t_object *tab;                   // the category tab bar, or null
    char dragging;                   // between the active view's "startdrag" and "enddrag"
    char intransaction;              // between its "begintransaction" and "endtransaction"
    char changedintransaction;       // the selection changed during the transaction
    t_symbol *category;              // the chosen tab
    double tabheight;
    t_dictionary *colwidths;         // saved widths of the table's columns, owned
};

// A per-object inspector window (class "singleinspector").
struct t_singleinspector {
    t_object ob;
    t_object *inspectee;             // the inspected object
    t_object *patcher;               // the window's patcher ("inspector_patcher")
    t_jinspector *inspector;         // or null
    t_object *tab;                   // or null
    t_symbol *category;              // the chosen tab
    double tabheight;
};

// Registers "inspectorcontroller" (and makes the one controller) and
// "singleinspector", once each.
void inspectorcontroller_initclass();
void singleinspector_initclass();
t_inspectorcontroller *inspectorcontroller_get();
// The shared window's last rectangle (four doubles; width 0 until it
// first closes).
double *inspectorcontroller_saverect();
// The controller attaches to the "zam" object once that exists.
void inspectorcontroller_attachglobal(t_inspectorcontroller *x);
// "Copy" and "Paste" of a row's attribute through the clipboard.
void inspectorcontroller_copyattr(t_attreditor *row);
void inspectorcontroller_pasteattr(t_jinspector *insp, t_attreditor *row);
