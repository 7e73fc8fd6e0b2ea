// The text field of a text box: its record and the calls the box files
// and the tests make on it directly.  Plug-ins reach a text field through
// its messages and attributes only.
#pragma once

#include "zam/zam.h"

struct _textfield {
    t_object ob;
    void *obex;
    t_object *owner;     // the box (not owned)
    char *text;          // UTF-8, NUL-terminated, owned
    t_ptr_uint capacity; // characters the block holds besides its terminator
    t_jrgba textcolor;
    double textmargins[4]; // left, top, right, bottom
    double charwidth, charheight;
    t_symbol *emptytext;
    t_object *editview;
    char editwhenunlocked, editonclick, selectallonedit, noactivate, readonly, wordwrap, useellipsis, autoscroll,
        wantsreturn, wantstab, autofixwidth, isediting, underline, dontsave, visible, ready, justification;
    struct zam_textfield_memo *memo; // the last layout's measurements (owned), or null
};
typedef struct _textfield t_textfield;

// The patcher-view services a text field asks (weak in
// jpatcherlib/box/boxview_links.cpp until the patcher view defines them):
// whether a view is locked and whether it shows the presentation.
ZAM_EXTERN_C_BEGIN
ZAM_EXPORT char patcherview_get_locked(t_object *view);
ZAM_EXPORT char patcherview_get_presentation(t_object *view);
ZAM_EXTERN_C_END

namespace zam_textfield {

// The allocator of text blocks (sysmem_newptr); tests replace it to make
// an allocation fail.
extern void *(*block_alloc)(t_ptr_size size);

t_atom_long settext(t_textfield *x, const char *text);
// Drops the measurements kept from the last layout (the next one measures).
void forget_layout(t_textfield *x);
t_atom_long resizetextbuffer(t_textfield *x, t_atom_long n);
// Lays the text out on g for the view (the view's own context when g is
// null): 0, or -1 with *layout as described by "newtextlayout".
t_atom_long newtextlayout_on(t_textfield *x, t_object *view, t_jgraphics *g, t_jtextlayout **layout);
// Paints the text on g as "paint" does on the view's context.
void paint_on(t_textfield *x, t_object *view, t_jgraphics *g);
void getlayoutinfo(t_textfield *x, t_atom_long n, double *width, double *height, t_atom_long *lines,
                   double *minwidth, double *minheight);

} // namespace zam_textfield
