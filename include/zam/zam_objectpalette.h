/*
 * The object palette: a floating window of object icons from which the
 * user creates boxes in a patcher.  One palette object (class
 * "objectpalette", not registered) drives one palette patcher (titled
 * "object-palette") per run; each patcher view that opens the palette shows
 * that patcher in a held view of its own ("jpatcherholder" window), the
 * palette object being the holder's client.
 *
 * Items come from the patcher files of the folder "object-palettes" (every
 * box with "palette_action" and "pic"), grouped into categories ("All",
 * "Recent", then the "palette_category" names in the order they are first
 * named) and ordered by "palette_order" ("first", "last"),
 * "palette_numerical_order" and the action's name.  The layout (palette
 * size, grid margins) comes from "palette-model.json" in the folder
 * "models".  A class's prototypes form a hidden category of its own,
 * opened by the prototype button of its icon.
 *
 * Messages of the palette object: the holder's action messages
 * ("clickaction", "doubleclickaction", "trackaction", "caption",
 * "keyaction", "specialcount", "specialclick", "invisaction",
 * "holderoptions", "resizeaction"), "getrect" (t_rect *), "showrecent",
 * "updateprototypes" (class symbol) and "notify" (from its tab box).
 *
 * Main thread only.
 */
#ifndef ZAM_OBJECTPALETTE_H
#define ZAM_OBJECTPALETTE_H
#include "zam_types.h"
#include "zam_dictionary.h"
ZAM_EXTERN_C_BEGIN

/* Builds the palette once (later calls answer the same patcher): the
 * palette object goes to *palette, the answer is the palette patcher.  A
 * rect with a nonzero width or height sets the palette's size and default
 * position; otherwise the model's "palette_size" does. */
ZAM_EXPORT t_object *objectpalette_startup(t_object **palette, t_rect *rect);
/* Registers the palette's classes and makes the palette instance with its
 * "All" and "Recent" categories (once). */
ZAM_EXPORT void objectpalette_init(void);
/* Defines the preference "objectpalette_bgcolor" (once). */
ZAM_EXPORT void objectpalette_definepreferences(void);

/* The number of categories plus 2. */
ZAM_EXPORT t_atom_long objectpalette_numcategories(t_object *palette);
/* The rectangle of an icon's label: under the box, by the label margin's
 * height, 48 x 12. */
ZAM_EXPORT void objectpalette_calclabelrect(t_object *palette, t_object *box, t_rect *r);
/* The rectangle of the i-th category tab of a row of tabs. */
ZAM_EXPORT void objectpalette_calccattabrect(t_atom_long i, t_rect *r);
/* 1 when the item's "palette_category" holds the name, else 0. */
ZAM_EXPORT t_atom_long objectpalette_objincategory(t_dictionary *item, t_symbol *name);

ZAM_EXTERN_C_END
#endif
