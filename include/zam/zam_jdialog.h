/*
 * Modal text entry dialogs: a small alert with one text field, and a text
 * editor window placed over a box of a patcher.  Both return once the user
 * has answered.  Main thread only.
 */
#ifndef ZAM_JDIALOG_H
#define ZAM_JDIALOG_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Shows the message, a field "dialtext" holding the initial text and the
 * buttons "Cancel" (Escape) and "OK" (Return).  1 with *result pointing to
 * the field's UTF-8 text (kept until the next call; not freed by the
 * caller), or 0 with *result null.  reserved is not read. */
ZAM_EXPORT t_atom_long jdialog_showtext(const char *message, const char *text, t_atom_long reserved, char **result);
/* A modal editor over the box in the view (null: the first view of the
 * box's patcher) with the title and initial text; option bit 1: Return
 * confirms.  0 when confirmed, with *result (when given) a new block of
 * the text that the caller frees with sysmem_freeptr; -1 when cancelled
 * (result untouched) or when there is no view, patcher component or box
 * component. */
ZAM_EXPORT t_atom_long jdialog_boxeditorwindow(t_object *box, t_object *view, const char *title, const char *text,
                                               t_atom_long options, char **result);

ZAM_EXTERN_C_END
#endif
