// What the box files share: the symbols they use, the bounds of a box's
// values, the creation bindings guard and the attribute-setter hooks of
// the geometry and font code.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jbox.h"

namespace zam_box {

// Font sizes are held between these bounds on set and on load: below 4 a
// text cannot be read, above 512 points one glyph is larger than any
// screen and the text layout would allocate for nothing.
constexpr double kMinFontSize = 4.0;
constexpr double kMaxFontSize = 512.0;

inline t_jbox *B(void *b) { return static_cast<t_jbox *>(b); }
inline t_object *O(t_jbox *b) { return reinterpret_cast<t_object *>(b); }

// The object a box holds: its object field, or the box itself.
inline t_object *object_of(t_jbox *b) { return b->b_object ? b->b_object : O(b); }

// The process-wide creation bindings: "#B" and "#D" (the symbols' bound
// values), the fresh-box flag and the newest object.  Saved when made,
// put back when it goes out of scope, so that every way out of a box's
// creation restores them.  Main thread only.
class CreationBindings {
public:
    CreationBindings();
    ~CreationBindings();
    CreationBindings(const CreationBindings &) = delete;
    CreationBindings &operator=(const CreationBindings &) = delete;

private:
    t_object *poundb_, *poundd_, *newest_;
    char fresh_;
};

// Sets one of the rectangle families from an attribute: "patching_rect",
// "presentation_rect", "rect"; "patching_position", "presentation_position",
// "position"; "patching_size", "presentation_size", "size".  The attribute
// name tells which.  0, or -1.
t_zam_err attr_set_rect(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv);
// Called by jbox_free: a box whose inlet and outlet words hold the records
// of another object lets go of them, so that freeing the box frees only
// what it owns.
void io_release(t_jbox *b);
// The rectangle of inlet (outlet) n of count, relative to the box.
void io_place(t_jbox *b, t_atom_long n, t_atom_long count, t_rect *r, double *corner, bool isoutlet);
// Paints a placeholder box in the view's context g: its frame, the
// hatching in the placeholder colour and "(name)" of the class it stands
// for, at the largest size from 24 down to 10 that fits.
void placeholder_paint(t_object *box, t_object *view, t_jgraphics *g);
// True while jbox_new applies b's dictionary keys to b (the box has no text
// field yet, is not among its patcher's boxes and has no clients, and
// jbox_ready fits its rectangles afterwards) once every rectangle that
// jbox_validaterects would fit has been fitted during that step.
bool reading_keys_fitted(const t_jbox *b);
// Called by jbox_setrect when it has fitted one of b's rectangles.
void rect_fitted(const t_jbox *b, t_symbol *which);
// The font attribute setters ("fontname", "fontface", "fontsize").
t_zam_err attr_set_font(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv);
// "bfixwidth", "reline", "measuretext", "fontfixwidth", "fontchanged",
// "bfont": the text-fitting messages of text boxes.
void fontchanged(t_jbox *b);
void bfixwidth(t_jbox *b, t_symbol *s, t_atom_long argc, t_atom *argv);
void reline(t_jbox *b, t_symbol *which, t_atom_long lines);
void measuretext(t_jbox *b, t_symbol *which, t_atom_long *lines, double *ratio);
void fontfixwidth(t_jbox *b, t_symbol *which, t_atom_long lines, double ratio);
void bfont(t_jbox *b, t_atom_long size, t_atom_long fontnumber);

// The read side of the box dictionary, run from jbox_new and jbox_ready.
void dictionary_read_instance_attributes(t_jbox *b, t_object *d);
void dictionary_queue_frozen(t_jbox *b, t_object *d);
void dictionary_cache_saved_attribute_attributes(t_jbox *b, t_object *d);
void dictionary_apply_frozen(t_jbox *b);
void dictionary_apply_saved_attribute_attributes(t_jbox *b);

} // namespace zam_box

// Services of the patcher model and of the shell that the box calls
// (weak in jpatcherlib/box/box_links.cpp until their owners define them).
ZAM_EXTERN_C_BEGIN
ZAM_EXPORT t_symbol *jpatcher_get_default_fontname(t_object *p);
ZAM_EXPORT double jpatcher_get_default_fontsize(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_get_default_fontface(t_object *p);
ZAM_EXPORT t_atom_long jpatcher_get_creationhidden(t_object *p);
// The patcher's file version: 0 for patchers read from the older formats.
ZAM_EXPORT t_atom_long jpatcher_get_fileversion(t_object *p);
ZAM_EXPORT char jpatcher_get_imprint(t_object *p);
ZAM_EXPORT char jpatcher_get_save_frozen_text(t_object *p);
ZAM_EXPORT void classname_openhelp(const char *name);
ZAM_EXPORT void classname_openrefpage(const char *name);
ZAM_EXPORT void classname_openquery(const char *name);
// The colour placeholder boxes are hatched in, shared by all patchers.
ZAM_EXPORT void jpatcher_get_boguscolor(t_jrgba *color);
// A patcher view's "locked", "presentation" and "unlockedinteraction".
ZAM_EXPORT char patcherview_get_locked(t_object *view);
ZAM_EXPORT char patcherview_get_presentation(t_object *view);
// One of the 16 numbered box colours (1-based; any other index gives
// the first).
ZAM_EXPORT void set_jrgba_from_boxcolor_index(t_atom_long index, t_jrgba *color);
ZAM_EXTERN_C_END
