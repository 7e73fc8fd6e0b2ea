// The object palette's records and the parts its two sources share: the
// content and layout (objectpalette.cpp) and the interaction with the
// holder and the creation of the chosen object (interaction.cpp).  The
// grid maths, the ordering and the type-ahead search are plain functions so
// that they can be checked without a palette.  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_objectpalette.h"

#include <string>
#include <vector>

namespace zam_objpal {

// Bit 0 of a category's flags: the category gets no tab (a class's
// prototypes).
constexpr t_uint32 kHidden = 1;

struct t_palettecategory {
    t_object ob;
    t_symbol *name;
    t_linklist *items; // item dictionaries, not owned
    t_uint32 flags;
};

struct t_objectpalette {
    t_object ob;
    t_linklist *categories; // t_palettecategory, in creation order; owned
    t_palettecategory *all, *recent;
    t_linklist *shown; // the icon boxes, in grid order (not owned), or null
    t_symbol *current;
    t_object *patcher;
    t_rect rect;
    t_rect spacing;     // x: left margin, y: top margin
    t_rect labelmargin; // height: the gap under an icon to its label
    t_jrgba color;
    t_object *tab;
    double objsize;
    t_int32 columns;
    double colspacing, rowspacing;
    // Keys (interaction.cpp).
    bool typingrestart;
    t_uint32 lastkeytime;
    short typedlen;
    char typed[128];
    bool protomode;
    t_symbol *previous;
};

// ---- Grid maths. ----

struct Grid {
    double objsize = 0;
    t_int32 columns = 1;
    double colspacing = 0, rowspacing = 0;
};
// The grid for n icons in a palette of that size with the margins
// (spacing x: left, y: top).
Grid calcspacing(double width, double height, double marginleft, double margintop, t_atom_long n);
// The rectangle of the icon at index i.
t_rect calcobjrect(const Grid &g, double marginleft, double margintop, t_atom_long i);
// The category tab box's rectangle for a palette width.
t_rect calctabrect(double width);

// ---- Ordering. ----

// Whether the new item belongs before the existing one in a category.
bool item_before(t_dictionary *n, t_dictionary *e);

// ---- Search and navigation. ----

// The index of the best caption for the typed text (lower case), or -1:
// the first caption is the first best; the answer counts only when its
// first character is the first typed one.  Null captions are skipped.
t_atom_long best_caption(const std::vector<const char *> &captions, const char *typed);
// The index the arrow key leads to among count icons in rows of columns
// (current -1: none tracked): -1 when there are no icons; an index outside
// keeps the current one.
t_atom_long adjacent_index(t_atom_long count, t_atom_long columns, t_atom_long current, t_atom_long key);

// ---- The palette. ----

// A palette with "All" and "Recent" and nothing shown (not the process's
// instance); palette_free frees it with its items, categories and patcher.
t_objectpalette *palette_new();
void palette_free(t_objectpalette *x);
// The process's palette, or null before objectpalette_init.
t_objectpalette *palette_instance();
// The category of that name, or null; made (flags as given, appended)
// when missing.
t_palettecategory *category_find(t_objectpalette *x, t_symbol *name);
t_palettecategory *category_findorcreate(t_objectpalette *x, t_symbol *name, t_uint32 flags);
// Inserts an item (not owned by the category) in sorted order.
void category_insert(t_palettecategory *c, t_dictionary *item);
// The item of a list whose "palette_action" is the action, or null.
t_dictionary *category_item(t_palettecategory *c, t_symbol *action);
// Adds the items (dictionaries, taken over) to their categories and "All";
// an item whose action or picture is not a name is freed.
void palette_appenditems(t_objectpalette *x, t_atom_long n, t_atom *items);
// Reads every JSON file of the folder as palette items.
void palette_readfolder(t_objectpalette *x, short path);
// Reads the layout model "palette-model.json" of the folder (0: the
// folder "models" on the search path); rect: the palette rectangle asked
// for, used when its width or height is nonzero.
void palette_readmodel(t_objectpalette *x, const t_rect *rect, short path);
// Rebuilds the hidden category of a class: its own item and its
// prototypes.
void palette_appendprototypes(t_objectpalette *x, t_symbol *classname);
// The palette patcher with the category "All" and the tab box.
t_object *palette_make(t_objectpalette *x);
// Shows a category (nothing when it does not exist) / removes the shown
// icon boxes.
void palette_buildcategory(t_objectpalette *x, t_symbol *name);
void palette_clearcategory(t_objectpalette *x);
// Lays the shown boxes and the tab box out for the palette rect.
void palette_layout(t_objectpalette *x);
// "updateprototypes".
void palette_updateprototypes(t_objectpalette *x, t_symbol *classname);

// A symbol value of an object's attribute, or null when it has none.
t_symbol *attr_sym(t_object *o, const char *name);
// An item's symbol entry, or null.
t_symbol *item_sym(t_dictionary *item, const char *key);

// ---- Interaction (interaction.cpp). ----

// The holder's action messages and "showrecent", "invisaction" and
// "holderoptions", registered on the class.
void add_interaction_methods(t_class *c);
// Moves the item of "All" with this action to the front of "Recent".
void palette_addrecent(t_objectpalette *x, t_symbol *action);
// Creates the chosen object in the target view.
void palette_create(t_objectpalette *x, t_symbol *action, t_object *targetview, bool proto);
// The clue text of an action: headline and text, as written to the clue
// window.
void clue_text(t_objectpalette *x, t_symbol *action, t_symbol *caption, bool proto, std::string *head,
               std::string *text);
// The box answered for typed text, or null.
t_object *palette_stringsearch(t_objectpalette *x, const char *typed);

} // namespace zam_objpal
