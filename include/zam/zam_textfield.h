/*
 * The text field of a text box: the "textfield" class ("nobox") that holds
 * a box's text as one UTF-8 string with the settings that say how it is
 * laid out, painted and edited.  A box made with the text-field flag owns
 * one; everything else reaches it through its messages ("settext",
 * "appendtext", "prependtext", "gettextptr", "getptr", "getptr_forview",
 * "resizetextbuffer", "seteditview", "createfont", "newtextlayout",
 * "paint", "getlayoutinfo", "appendtodictionary") and attributes.
 * Main thread only.
 */
#ifndef ZAM_TEXTFIELD_H
#define ZAM_TEXTFIELD_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Sets the class up (jpatcher_api_init calls it). */
ZAM_EXPORT void textfield_initclass(void);
/* argv[0]: the owning box (an object atom); argv[1], when a dictionary,
 * may hold the first text under "text".  Null without an owner or memory. */
ZAM_EXPORT void *textfield_new(t_symbol *s, long argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
