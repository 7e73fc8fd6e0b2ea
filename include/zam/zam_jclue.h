/*
 * The clue window: a small floating window that shows a headline and a
 * short help text for what the mouse is over (menu items, boxes, cords,
 * palette entries, table cells).  Texts come from callers or from the clue
 * file "zamclues.json" (folder "interfaces"), a table of tables: class name
 * to element id to headline and text.  Texts written while the window is
 * closed are kept and shown when it opens.  Main thread.
 */
#ifndef ZAM_JCLUE_H
#define ZAM_JCLUE_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers "jclue", reads the clue file from the search path's
 * "interfaces" folder and defines the clue window's preferences (once). */
ZAM_EXPORT void jclue_initclass(void);
/* Reads a clue file (at most 511 characters of name): -1 when it cannot be
 * found; a class that occurs again replaces the earlier table. */
ZAM_EXPORT t_zam_err jclue_interface_fromfile(const char *name, short path);
ZAM_EXPORT t_zam_err jclue_interface_fromjsonfile(const char *name, short path);
/* The headline and text of an element of a table; -1 (outputs unchanged)
 * when the table or the element does not exist. */
ZAM_EXPORT t_zam_err jclue_getmessage(t_symbol *table, t_symbol *id, t_symbol **head, t_symbol **text);
/* Writes an element as system text, when it exists. */
ZAM_EXPORT void jclue_writemessage(t_symbol *table, t_symbol *id);
/* kind 1 user text, 0 system text, -1 the kind of the last text. */
ZAM_EXPORT void jclue_writetext(t_atom_long kind, const char *head, const char *text);
/* The empty headline and text, keeping the kind. */
ZAM_EXPORT void jclue_clear(void);
/* Opens the window (making it when needed). */
ZAM_EXPORT void jclue_show(void);
/* Does nothing. */
ZAM_EXPORT void jclue_writesym(void);
/* The last headline and text written, and their kind (1 user, 0 system). */
ZAM_EXPORT const char *jclue_lasthead(void);
ZAM_EXPORT const char *jclue_lasttext(void);
ZAM_EXPORT t_atom_long jclue_lastkind(void);
/* The clue object (null while its window is closed). */
ZAM_EXPORT t_object *jclue_instance(void);

/* Preference accessors of "cluewindow_rect", "cluewindow_bgcolor",
 * "cluewindow_textcolor" and "cluewindow_anncolor" (getters of the
 * attribute convention: the zam object, the attribute, the output pair). */
ZAM_EXPORT t_zam_err jclue_attr_getrect(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jclue_attr_setrect(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jclue_attr_getbgcolor(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jclue_attr_setbgcolor(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jclue_attr_gettextcolor(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jclue_attr_settextcolor(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jclue_attr_getanncolor(t_object *x, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jclue_attr_setanncolor(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv);

#ifdef __cplusplus
}
#endif
#endif
