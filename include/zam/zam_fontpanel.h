/*
 * The font panel: the program's own window listing the system's font
 * families with a size, a face and a text colour, and the bridge object
 * ("fontpanel", one instance) between it and the application.  The bridge
 * keeps the targets (the selected boxes of a patcher view, or a client
 * window such as the console), shows their common font in the panel (none
 * when they differ) and applies the panel's choices to them, through one
 * undoable "changefont" transaction when they are boxes of a patcher with
 * a controller.  The choices reach the bridge through the "zam" object's
 * attributes "fontpanelfontname", "fontpanelfontsize", "fontpanelfontface"
 * and "fontpanelfontcolor", whose changes it hears.  It also keeps the
 * recently used and the favourite font names ("recentfonts.zamfonts" and
 * "favoritefonts.zamfonts" in the preferences folder).  Main thread only.
 */
#ifndef ZAM_FONTPANEL_H
#define ZAM_FONTPANEL_H
#include "zam_types.h"
#include "zam_dictionary.h"

ZAM_EXTERN_C_BEGIN

/* The most recent fonts kept: the font menus number recents from 2 and
 * favourites from 1000, so the list must stay well below that. */
enum { FONTPANEL_MAXRECENT = 20 };

/* The bridge, made on first use (reading both font lists and attaching to
 * the "zam" object); null when it cannot be made. */
ZAM_EXPORT t_object *fontpanel_getinstance(void);
/* Writes both font lists into the preferences folder and closes the
 * panel's window (nothing is written without a folder). */
ZAM_EXPORT void fontpanel_shutdown(void);
/* 1 while the panel's window is on screen. */
ZAM_EXPORT t_atom_long fontpanel_isvisible(void);

/* Makes the objects of a window class font targets: the attributes
 * "fonttarget" (the window itself), "fontname", "fontface", "fontsize",
 * "fontcolor" and "fontpanel_isclientwindow", and the commands
 * "showfontpanel" and "hidefontpanel". */
ZAM_EXPORT void fontpanel_clientwindow_initclass(t_class *c);
/* Sets the window's font; the panel shows it when the window is its only
 * target. */
ZAM_EXPORT void fontpanel_clientwindow_setfontinfo(t_object *window, t_symbol *name, double size, t_atom_long face);
ZAM_EXPORT void fontpanel_clientwindow_getfontinfo(t_object *window, t_symbol **name, double *size,
                                                   t_atom_long *face);

/* The font lists: dictionaries whose keys are the names in the order
 * added, each with the empty symbol as value. */
ZAM_EXPORT t_dictionary *fontpanel_getrecent(void);
ZAM_EXPORT t_dictionary *fontpanel_getfavorites(void);
/* Adds a name unless it is empty or listed already; the recent list keeps
 * the FONTPANEL_MAXRECENT latest, dropping the oldest. */
ZAM_EXPORT void fontpanel_addrecent(t_symbol *name);
ZAM_EXPORT void fontpanel_addfavorite(t_symbol *name);

ZAM_EXTERN_C_END
#endif
