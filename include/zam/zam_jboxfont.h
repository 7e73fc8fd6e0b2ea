/*
 * Box fonts and fitting a box to its text.  A text box keeps its font in
 * the box header (fontname, fontsize, fontface) and lays its text out
 * through its text field.  "which" names a rectangle: "patching_rect" or
 * "presentation_rect".  Font sizes are held between 4 and 512 points on
 * set and on load.  Main thread only.
 */
#ifndef ZAM_JBOXFONT_H
#define ZAM_JBOXFONT_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_jbox.h"
ZAM_EXTERN_C_BEGIN

/* Checks the rectangles, notifies "fontchanged" and redraws the box. */
ZAM_EXPORT void jbox_fontchanged(t_jbox *b);
/* Stores the font (a null name keeps the present one); with the
 * preference "fixwidthonfontchange" on, a box that measures its text keeps
 * each rectangle's line count and text-to-box width ratio.  Ends in
 * jbox_fontchanged. */
ZAM_EXPORT void jbox_updatefont(t_jbox *b, t_symbol *name, double size, t_atom_long face);
/* The rectangle's line count and the ratio of the text's width to the
 * rectangle's; nothing for a box without a text field. */
ZAM_EXPORT void jbox_measuretext(t_jbox *b, t_symbol *which, t_atom_long *lines, double *ratio);
/* Sizes the rectangle so that the text takes that many lines (0: one line
 * when up to a fifth more width allows it). */
ZAM_EXPORT void jbox_reline(t_jbox *b, t_symbol *which, t_atom_long lines);
/* Re-lines, then sets the width to the text width over the ratio (when
 * not 0). */
ZAM_EXPORT void jbox_fontfixwidth(t_jbox *b, t_symbol *which, t_atom_long lines, double ratio);
/* Fits a text box's width to its text (at most 600 units, or the view's
 * visible right edge); a box without text takes its prototype's size.  The
 * optional first atom names the rectangle or gives the view. */
ZAM_EXPORT void jbox_bfixwidth(t_jbox *b, t_symbol *s, t_atom_long argc, t_atom *argv);
ZAM_EXPORT void jbox_set_to_defaultsize(t_jbox *b, t_symbol *s, t_atom_long argc, t_atom *argv);
/* The width the box's inlets and outlets need; 0 without a patcher. */
ZAM_EXPORT double jbox_iowidth(t_jbox *b, t_object *view);
/* Sets the rectangle; a text box that does not grow both ways scales its
 * font with the height and keeps its line count. */
ZAM_EXPORT void jbox_setrect_scalefontsize(t_jbox *b, t_symbol *which, t_rect *r);

ZAM_EXTERN_C_END
#endif
