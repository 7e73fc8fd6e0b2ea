/*
 * The text editor window: the class "jed" (nobox), which shows and edits
 * plain text in a top-level window ("jwind") with a find bar.  A text file
 * or compiled patcher opened as text, the text form of a message buffer, a
 * new untitled text or clipboard text each get one.  Text not valid as
 * UTF-8 is read as Mac Roman; saving writes UTF-8 with LF line breaks,
 * through a temporary file that then replaces the file.
 *
 * An editor may have an owner object, asked first for most window
 * questions ("okclose", "gettypelist", "getdefext", "getdeftype",
 * "updatecommand", "getrect", "setrect", commands by name), given the text
 * to save ("edsave" handle, length, name, path: nonzero when it saved) and
 * told the final text when the editor is freed ("edclose" handle, length).
 *
 * Messages (called with their arguments directly): "settext" text,
 * encoding or null (0, -1 without text); "inserttext" text, encoding;
 * "saveto" name symbol, path (0, or nonzero when nothing was saved: the
 * editor then keeps its name and stays dirty); "okclose", "close",
 * "wclose", "vis", "invis", "filename" name, path; "scroll" start end
 * (typed: selects those characters); the find bar's "find..." messages.
 * Commands (typed, through the menus): "cut", "copy", "paste", "clr",
 * "selectall", "windsave", "windsaveas", "undo", "redo", "find",
 * "findnext", "findprev".
 *
 * Main thread only.
 */
#ifndef ZAM_JED_H
#define ZAM_JED_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The class (once); the patcher library's start-up calls it. */
ZAM_EXPORT void jed_initclass(void);
/* A new editor for an owner (or null); shown unless bit 0 of flags is set.
 * Null when no window can be made (no display, not the main thread). */
ZAM_EXPORT t_object *jed_new(t_object *owner, t_atom_long flags);
/* A new editor holding the text of a message buffer (title: the window's
 * title, or null; the editor has no file name). */
ZAM_EXPORT void jed_binbuf(void *binbuf, const char *title);
/* A file opened as text in a new editor (a compiled patcher as its text
 * form); nothing opens when the file cannot be read. */
ZAM_EXPORT void jed_openfile(const char *name, short path);
/* The open dialog for a text file, then jed_openfile. */
ZAM_EXPORT void jed_open(void);
/* Adds a command and its inverse (the inverse without enabler) to a class
 * whose commands run through the editor's command handler. */
ZAM_EXPORT void jed_addinvertablecommand(t_class *c, method cmd, method invcmd, method enabler, const char *name,
                                         const char *invname);

ZAM_EXTERN_C_END
#endif
