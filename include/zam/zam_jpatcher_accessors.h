/*
 * The accessors of patchers, patcher views, boxes and text fields that
 * plug-ins use instead of reaching into the records: each reads or sets
 * the named attribute, so that the attribute's own setter runs (its
 * notifications, redraws and dirty marking).  A missing object or
 * attribute gives 0 or null; the getters of several values give -1 when
 * the attribute does not hold exactly that many.  Accessors never post.
 * (The accessors declared with their classes' headers are not repeated
 * here.)
 */
#ifndef ZAM_JPATCHER_ACCESSORS_H
#define ZAM_JPATCHER_ACCESSORS_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_jpatcher_conversions.h"
ZAM_EXTERN_C_BEGIN

/* ---- Patchers. ---- */
ZAM_EXPORT void jpatcher_set_locked(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_presentation(t_object *p);
ZAM_EXPORT void jpatcher_set_presentation(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_dirty(t_object *p);
ZAM_EXPORT void jpatcher_set_dirty(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_bglocked(t_object *p);
ZAM_EXPORT void jpatcher_set_bglocked(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_imprint(t_object *p);
ZAM_EXPORT void jpatcher_set_imprint(t_object *p, char c);
/* "bghidden" and "fghidden" are not attributes of the patcher class: the
 * getters answer 0 and the setters change nothing. */
ZAM_EXPORT char jpatcher_get_bghidden(t_object *p);
ZAM_EXPORT void jpatcher_set_bghidden(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_fghidden(t_object *p);
ZAM_EXPORT void jpatcher_set_fghidden(t_object *p, char c);
ZAM_EXPORT char jpatcher_get_noedit(t_object *p);
ZAM_EXPORT char jpatcher_get_cansave(t_object *p);
/* The file version (0 for patchers read from the older formats). */
ZAM_EXPORT t_atom_long jpatcher_get_fileversion(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_get_count(t_object *p);
/* The default font of new boxes: the patcher's, else the preference, else
 * Arial 12 regular. */
ZAM_EXPORT t_atom_long jpatcher_get_default_fontface(t_object *p);
ZAM_EXPORT double jpatcher_get_default_fontsize(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_get_default_fontname(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_get_title(t_object *p);
ZAM_EXPORT void jpatcher_set_title(t_object *p, t_symbol *s);
ZAM_EXPORT t_symbol *jpatcher_get_name(t_object *p);
ZAM_EXPORT void jpatcher_set_name(t_object *p, t_symbol *s);
ZAM_EXPORT t_symbol *jpatcher_get_filepath(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_get_filename(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_get_zamclass(t_object *p);
ZAM_EXPORT t_symbol *jpatcher_get_parentclass(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_collective(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_firstobject(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_lastobject(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_firstline(t_object *p);
ZAM_EXPORT t_object *jpatcher_get_firstview(t_object *p);
ZAM_EXPORT t_zam_err jpatcher_get_bgcolor(t_object *p, t_jrgba *c);
ZAM_EXPORT t_zam_err jpatcher_set_bgcolor(t_object *p, const t_jrgba *c);
ZAM_EXPORT t_zam_err jpatcher_get_editing_bgcolor(t_object *p, t_jrgba *c);
ZAM_EXPORT t_zam_err jpatcher_get_rect(t_object *p, t_rect *r);
ZAM_EXPORT t_zam_err jpatcher_set_rect(t_object *p, const t_rect *r);
ZAM_EXPORT t_zam_err jpatcher_set_defrect(t_object *p, const t_rect *r);
/* Non-zero when the object's class is "jpatcher". */
ZAM_EXPORT t_atom_long jpatcher_is_patcher(t_object *o);
/* The file version the writer stamps: 1. */
ZAM_EXPORT t_atom_long jpatcher_get_currentfileversion(void);
/* Each output written only when not null; -1 on a null patcher or unless
 * "gridsize" holds 2 values. */
ZAM_EXPORT t_zam_err jpatcher_get_gridsize(t_object *p, double *x, double *y);
ZAM_EXPORT t_zam_err jpatcher_set_gridsize(t_object *p, double x, double y);

/* ---- Patcher views. ---- */
ZAM_EXPORT char patcherview_get_presentation(t_object *v);
ZAM_EXPORT void patcherview_set_presentation(t_object *v, char c);
ZAM_EXPORT char patcherview_get_locked(t_object *v);
ZAM_EXPORT void patcherview_set_locked(t_object *v, char c);
ZAM_EXPORT char patcherview_get_visible(t_object *v);
ZAM_EXPORT void patcherview_set_visible(t_object *v, char c);
ZAM_EXPORT double patcherview_get_zoomfactor(t_object *v);
ZAM_EXPORT void patcherview_set_zoomfactor(t_object *v, double z);
ZAM_EXPORT t_zam_err patcherview_get_rect(t_object *v, t_rect *r);
ZAM_EXPORT t_zam_err patcherview_set_rect(t_object *v, const t_rect *r);
ZAM_EXPORT t_object *patcherview_get_nextview(t_object *v);
ZAM_EXPORT t_object *patcherview_get_patcher(t_object *v);
ZAM_EXPORT t_object *patcherview_get_topview(t_object *v);
/* Sends "show_window" to the parameter hub of the view's top-level patcher,
 * when that patcher has one. */
ZAM_EXPORT void patcherview_showparameters(t_object *v);

/* ---- Boxes. ---- */
ZAM_EXPORT t_zam_err jbox_get_patching_position(t_object *b, t_pt *pt);
ZAM_EXPORT t_zam_err jbox_set_patching_position(t_object *b, const t_pt *pt);
ZAM_EXPORT t_zam_err jbox_get_presentation_position(t_object *b, t_pt *pt);
ZAM_EXPORT t_zam_err jbox_set_presentation_position(t_object *b, const t_pt *pt);
/* Sets the presentation value, then (only when that succeeded) the
 * patching value to the same: the first error, or the second result. */
ZAM_EXPORT t_zam_err jbox_set_rect(t_object *b, const t_rect *r);
ZAM_EXPORT t_zam_err jbox_set_position(t_object *b, const t_pt *pt);
ZAM_EXPORT t_zam_err jbox_set_size(t_object *b, const t_size *size);
/* The background layer; the patcher's count of background boxes follows. */
ZAM_EXPORT void jbox_set_background(t_object *b, char c);
ZAM_EXPORT void jbox_set_ignoreclick(t_object *b, char c);
ZAM_EXPORT void jbox_set_mousedragdelta(t_object *b, char c);
ZAM_EXPORT void jbox_set_presentation(t_object *b, char c);
ZAM_EXPORT void jbox_set_hinttrack(t_object *b, char c);
/* "outline" is not an attribute of the box header: these act only where
 * the box's class (or an object box's object) declares it. */
ZAM_EXPORT char jbox_get_outline(t_object *b);
ZAM_EXPORT void jbox_set_outline(t_object *b, char c);
ZAM_EXPORT void jbox_set_fontsize(t_object *b, double size);
ZAM_EXPORT void jbox_set_fontname(t_object *b, t_symbol *name);
ZAM_EXPORT t_symbol *jbox_get_hint(t_object *b);
ZAM_EXPORT void jbox_set_hint(t_object *b, t_symbol *s);
ZAM_EXPORT t_symbol *jbox_get_zamclass(t_object *b);
/* The box's completion object, or null when the "autocompletion"
 * preference is off or the box has no "autocompletion" method. */
ZAM_EXPORT t_object *jbox_get_autocompletion(t_object *b);

/* ---- Text fields. ---- */
ZAM_EXPORT char textfield_get_editonclick(t_object *t);
ZAM_EXPORT void textfield_set_editonclick(t_object *t, char c);
ZAM_EXPORT char textfield_get_selectallonedit(t_object *t);
ZAM_EXPORT void textfield_set_selectallonedit(t_object *t, char c);
ZAM_EXPORT char textfield_get_noactivate(t_object *t);
ZAM_EXPORT void textfield_set_noactivate(t_object *t, char c);
ZAM_EXPORT char textfield_get_readonly(t_object *t);
ZAM_EXPORT void textfield_set_readonly(t_object *t, char c);
ZAM_EXPORT char textfield_get_wordwrap(t_object *t);
ZAM_EXPORT void textfield_set_wordwrap(t_object *t, char c);
ZAM_EXPORT char textfield_get_useellipsis(t_object *t);
ZAM_EXPORT void textfield_set_useellipsis(t_object *t, char c);
ZAM_EXPORT char textfield_get_autoscroll(t_object *t);
ZAM_EXPORT void textfield_set_autoscroll(t_object *t, char c);
ZAM_EXPORT char textfield_get_wantsreturn(t_object *t);
ZAM_EXPORT void textfield_set_wantsreturn(t_object *t, char c);
ZAM_EXPORT char textfield_get_wantstab(t_object *t);
ZAM_EXPORT void textfield_set_wantstab(t_object *t, char c);
ZAM_EXPORT char textfield_get_underline(t_object *t);
ZAM_EXPORT void textfield_set_underline(t_object *t, char c);
ZAM_EXPORT char textfield_get_justification(t_object *t);
ZAM_EXPORT void textfield_set_justification(t_object *t, char c);
ZAM_EXPORT char textfield_get_autofixwidth(t_object *t);
ZAM_EXPORT void textfield_set_autofixwidth(t_object *t, char c);
ZAM_EXPORT t_zam_err textfield_get_textcolor(t_object *t, t_jrgba *c);
ZAM_EXPORT t_zam_err textfield_set_textcolor(t_object *t, const t_jrgba *c);
/* "bgcolor" is not an attribute of the text field: the attribute error. */
ZAM_EXPORT t_zam_err textfield_get_bgcolor(t_object *t, t_jrgba *c);
ZAM_EXPORT t_zam_err textfield_set_bgcolor(t_object *t, const t_jrgba *c);
ZAM_EXPORT t_symbol *textfield_get_emptytext(t_object *t);
ZAM_EXPORT void textfield_set_emptytext(t_object *t, t_symbol *s);
ZAM_EXPORT t_object *textfield_get_owner(t_object *t);
/* Each output written only when not null; -1 unless 4 values. */
ZAM_EXPORT t_zam_err textfield_get_textmargins(t_object *t, double *left, double *top, double *right, double *bottom);
ZAM_EXPORT t_zam_err textfield_set_textmargins(t_object *t, double left, double top, double right, double bottom);

ZAM_EXTERN_C_END
#endif
