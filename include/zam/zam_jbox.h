/*
 * The box header every patcher box begins with, the box class set-up and
 * the box calls the patcher document and the editor rely on.
 *
 * A box class embeds t_jbox as the first member of its record.  While it
 * is set up it calls jbox_initclass (which gives it the box attributes and
 * messages), sets CLASS_FLAG_NEWDICTIONARY when its constructor takes the
 * box dictionary, and registers in the "box" namespace.  Its constructor
 * calls jbox_new, stores itself (or the object it holds) with
 * jbox_set_object, applies the dictionary to its own attributes
 * (attr_dictionary_process skips the box attributes) and ends with
 * jbox_ready; its free function calls jbox_free first.
 *
 * Yes-or-no questions answer -1 for yes and 0 for no.  Every box call runs
 * on the main thread; jbox_new refuses any other thread.
 */
#ifndef ZAM_JBOX_H
#define ZAM_JBOX_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_binbuf.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jbox {
    t_object b_ob;            /* inlet word: the box's inlet list; outlet word: its outlet list */
    void *b_obex;             /* the object-extension record */
    t_object *b_patcher;      /* the patcher holding the box (not owned) */
    t_rect b_patching_rect;   /* patcher units */
    t_rect b_presentation_rect; /* all zero while not in the presentation */
    t_symbol *b_varname;      /* scripting name; the empty symbol when none */
    t_symbol *b_id;           /* "obj-N", unique in the patcher */
    t_object *b_object;       /* the object the box holds (the box itself for a box class) */
    t_object *b_textfield;    /* owned; null for boxes without text */
    t_symbol *b_fontname;
    double b_fontsize;
    char *b_hint;             /* owned copy; null when none */
    t_jrgba b_color;
    t_atombuf *b_textatoms;   /* owned; only with creation flag 0x4000 */
    t_uint32 b_tempmark;      /* the patcher's temporary marks */
    char b_redrawstate;       /* 0 none, 1 contents, 2 whole box */
    char b_hidden;
    char b_canhilite;
    char b_background;
    char b_ignoreclick;
    char b_bogus;
    char b_drawfirstin;
    char b_border;
    char b_growy;
    char b_growboth;
    char b_nogrow;
    char b_drawinlast;
    char b_paintoverchildren;
    char b_mousedragdelta;
    char b_presentation;
    char b_drawiolocked;
    char b_draghilite;
    char b_drawbackground;
    char b_hinttrack;
    char b_fontface;          /* 0 regular, 1 bold, 2 italic, 3 bold italic */
    char *b_annotation;       /* owned copy; null when none */
    char b_opaque;
    char b_useimagebuffer;
    char b_inspectbox;
    char b_editactive;
    t_symbol *b_prototypename; /* the empty symbol when none */
    t_object *b_dropview;     /* the view of a drop in progress, else null */
} t_jbox;

/* Creation flags of jbox_new (the same word as jbox_initclass's flags). */
enum {
    JBOX_FLAG_DRAWFIRSTIN = 0x1,
    JBOX_FLAG_NOBORDER = 0x2,
    JBOX_FLAG_DRAWINLAST = 0x4,
    JBOX_FLAG_NOGROW = 0x10,
    JBOX_FLAG_GROWY = 0x20,
    JBOX_FLAG_GROWBOTH = 0x40,
    JBOX_FLAG_IGNORECLICK = 0x80,
    JBOX_FLAG_CANHILITE = 0x100,
    JBOX_FLAG_BACKGROUND = 0x200,
    JBOX_FLAG_TEXTFIELD = 0x800,
    JBOX_FLAG_MOUSEDRAGDELTA = 0x1000,
    JBOX_FLAG_COLOR = 0x2000,
    JBOX_FLAG_TEXTATOMS = 0x4000,
    JBOX_FLAG_DRAWIOLOCKED = 0x8000,
    JBOX_FLAG_DRAWBACKGROUND = 0x10000,
    JBOX_FLAG_INSPECTBOX = 0x20000,
    JBOX_FLAG_FONTATTR = 0x40000,
    JBOX_FLAG_FIXWIDTH = 0x80000
};

/* The attribute flag of box attributes: attr_dictionary_process skips it. */
#define JBOX_ATTR_FLAG 0x10000000

/* ---- The class and the life of a box. ---- */

/* Makes c a box class: the user-interface flag, the obex offset, the box
 * attributes and messages that the flags select. */
ZAM_EXPORT void jbox_initclass(t_class *c, t_atom_long flags);
/* Fills the header.  For a class with CLASS_FLAG_NEWDICTIONARY argv[0]
 * holds the box dictionary (the patcher under "#P"); otherwise argv[0]
 * holds the patcher and argv[1], when given, the dictionary.  Links the
 * box into its patcher.  0; -1 off the main thread (nothing is made). */
ZAM_EXPORT t_zam_err jbox_new(t_jbox *b, t_atom_long flags, t_atom_long argc, t_atom *argv);
/* The end of the constructor: frozen values, inlets and outlets, checked
 * rectangles, "newobject" to the views. */
ZAM_EXPORT void jbox_ready(t_jbox *b);
/* The start of the free function: "free" to the views, unlinked from the
 * patcher, what the header owns freed. */
ZAM_EXPORT void jbox_free(t_jbox *b);
/* The default "notify" method of a box class. */
ZAM_EXPORT t_zam_err jbox_notify(t_jbox *b, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* 1 when o is a box (its class is a box class with the box header). */
ZAM_EXPORT t_atom_long jbox_isjbox(t_object *o);

/* ---- Text. ---- */

ZAM_EXPORT void jbox_updatetextfield(t_jbox *b);
ZAM_EXPORT void jbox_updatetextfield_safe(t_jbox *b, t_atom_long lock);
ZAM_EXPORT void jbox_settext(t_jbox *b, const char *text);
ZAM_EXPORT t_atombuf *jbox_get_textatoms(t_object *b);

/* ---- Focus and captions. ---- */

ZAM_EXPORT void jbox_grabfocus(t_jbox *b);
ZAM_EXPORT void jbox_show_caption(t_jbox *b);
ZAM_EXPORT void jbox_hide_caption(t_jbox *b);
ZAM_EXPORT t_zam_err jbox_attrgetprevfocus(t_jbox *b, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jbox_attrgetnextfocus(t_jbox *b, t_object *attr, t_atom_long *argc, t_atom **argv);
ZAM_EXPORT t_zam_err jbox_attrsetprevfocus(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv);
ZAM_EXPORT t_zam_err jbox_attrsetnextfocus(t_jbox *b, t_object *attr, t_atom_long argc, t_atom *argv);

/* ---- Accessors. ---- */

ZAM_EXPORT t_object *jbox_get_patcher(t_object *b);
ZAM_EXPORT t_symbol *jbox_get_id(t_object *b);
/* The object the box holds; the box itself when none is set. */
ZAM_EXPORT t_object *jbox_get_object(t_object *b);
ZAM_EXPORT void jbox_set_object(t_object *b, t_object *o);
ZAM_EXPORT t_object *jbox_get_textfield(t_object *b);
ZAM_EXPORT t_symbol *jbox_get_varname(t_object *b);
/* The scripting-name setter: a name another box of the patcher has becomes
 * the first free "name[n]" (recorded in the name-change log); notifies
 * "varname_unset" for the old name and "varname_set" for the new one. */
ZAM_EXPORT void jbox_set_varname(t_object *b, t_symbol *name);
ZAM_EXPORT t_symbol *jbox_get_prototypename(t_object *b);
ZAM_EXPORT void jbox_set_prototypename(t_object *b, t_symbol *name);
ZAM_EXPORT t_symbol *jbox_get_fontname(t_object *b);
ZAM_EXPORT double jbox_get_fontsize(t_object *b);
ZAM_EXPORT t_atom_long jbox_get_fontface(t_object *b);
/* The hint and annotation texts: the empty text (never null) when none. */
ZAM_EXPORT const char *jbox_get_hintstring(t_object *b);
ZAM_EXPORT void jbox_set_hintstring(t_object *b, const char *s);
ZAM_EXPORT const char *jbox_get_annotation(t_object *b);
ZAM_EXPORT void jbox_set_annotation(t_object *b, const char *s);
/* 0 with the box's colour. */
ZAM_EXPORT t_zam_err jbox_get_color(t_object *b, t_jrgba *c);
ZAM_EXPORT t_zam_err jbox_set_color(t_object *b, const t_jrgba *c);
ZAM_EXPORT void jbox_get_patching_rect(t_object *b, t_rect *r);
ZAM_EXPORT void jbox_get_presentation_rect(t_object *b, t_rect *r);
ZAM_EXPORT t_object *jbox_get_nextobject(t_object *b);
ZAM_EXPORT t_object *jbox_get_prevobject(t_object *b);
ZAM_EXPORT char jbox_get_background(t_object *b);
ZAM_EXPORT char jbox_get_hidden(t_object *b);
/* Sets "hidden" (any non-zero value counts as 1); nothing for a null box. */
ZAM_EXPORT void jbox_set_hidden(t_object *b, char way);
ZAM_EXPORT char jbox_get_ignoreclick(t_object *b);
ZAM_EXPORT char jbox_get_presentation(t_object *b);
ZAM_EXPORT char jbox_get_canhilite(t_object *b);
ZAM_EXPORT char jbox_get_hinttrack(t_object *b);
ZAM_EXPORT char jbox_get_mousedragdelta(t_object *b);
ZAM_EXPORT char jbox_get_nogrow(t_object *b);
ZAM_EXPORT char jbox_get_growy(t_object *b);
ZAM_EXPORT char jbox_get_growboth(t_object *b);
ZAM_EXPORT char jbox_get_drawfirstin(t_object *b);
ZAM_EXPORT char jbox_get_drawinlast(t_object *b);
ZAM_EXPORT char jbox_get_border(t_object *b);
ZAM_EXPORT char jbox_get_drawiolocked(t_object *b);
ZAM_EXPORT char jbox_get_drawbackground(t_object *b);
ZAM_EXPORT char jbox_get_paintoverchildren(t_object *b);
ZAM_EXPORT char jbox_get_opaque(t_object *b);
ZAM_EXPORT char jbox_get_useimagebuffer(t_object *b);
ZAM_EXPORT char jbox_get_editactive(t_object *b);
ZAM_EXPORT char jbox_get_inspectbox(t_object *b);
/* -1 when the box holds an object that answers the message, else 0. */
ZAM_EXPORT t_atom_long jbox_get_understanding(t_object *b, t_symbol *msg);

/* ---- Geometry (jpatcherlib/box/boxgeometry.cpp). ---- */

/* which: "patching_rect" or "presentation_rect"; other symbols are ignored. */
ZAM_EXPORT void jbox_getrect(t_jbox *b, t_symbol *which, t_rect *r);
ZAM_EXPORT void jbox_setrect(t_jbox *b, t_symbol *which, double x, double y, double width, double height);
ZAM_EXPORT void jbox_checksize(t_jbox *b, t_symbol *which, t_rect *r);
ZAM_EXPORT void jbox_validaterects(t_jbox *b);
ZAM_EXPORT void jbox_io(t_jbox *b);
ZAM_EXPORT t_atom_long jbox_numinlets(t_object *b);
ZAM_EXPORT t_atom_long jbox_numoutlets(t_object *b);
ZAM_EXPORT void *jbox_getinlet(t_object *b, t_atom_long n);
ZAM_EXPORT void *jbox_getoutlet(t_object *b, t_atom_long n);
ZAM_EXPORT void jbox_redraw(t_jbox *b);
ZAM_EXPORT void jbox_redrawcontents(t_jbox *b);

/* ---- Box order (jpatcherlib/box/boxorder.cpp). ----
 * The patcher's box list is its z-order: index 0 is drawn first.  The
 * background boxes hold the first places (the patcher's "bgcount"), the
 * foreground boxes follow.  Each move tells the views "zorder". */

/* To the front (back) of the box's own layer: 0, or -1 when the box is not
 * in its patcher's list. */
ZAM_EXPORT t_zam_err jbox_bringtofront(t_object *box);
ZAM_EXPORT t_zam_err jbox_sendtoback(t_object *box);
/* One place forward (backward) within the layer; "zorder" is told even
 * when the box cannot move.  0; -1 when the box is not in the list (and,
 * backward, when it is first). */
ZAM_EXPORT t_zam_err jbox_bringforward(t_object *box);
ZAM_EXPORT t_zam_err jbox_sendbackward(t_object *box);
/* 1 when the moves above would move the box, else 0. */
ZAM_EXPORT t_atom_long jbox_canmoveforward(t_object *box);
ZAM_EXPORT t_atom_long jbox_canmovebackward(t_object *box);
/* Just behind (in front of) another box of the same patcher, whatever the
 * layers; a null other box brings the box to the front (sends it to the
 * back).  0; -1 for a box of another patcher or a failed move. */
ZAM_EXPORT t_zam_err jbox_orderbefore(t_object *box, t_object *other);
ZAM_EXPORT t_zam_err jbox_orderafter(t_object *box, t_object *other);
/* In front of the next box (behind the previous one): -1 when there is
 * none. */
ZAM_EXPORT t_zam_err jbox_orderincrement(t_object *box);
ZAM_EXPORT t_zam_err jbox_orderdecrement(t_object *box);

/* Whether outlet `outlet` of src may connect to inlet `inlet` of dst; -1
 * for either index asks for any.  With both indexes the source object's
 * "connectionaccept" decides first (its -1 leaves it to the outlet's own
 * check).  -1 for yes, 0 for no (anything missing answers 0). */
ZAM_EXPORT t_atom_long jbox_outletcanconnecttoinlet(t_object *dst, t_object *src, t_atom_long outlet,
                                                    t_atom_long inlet);
/* The same with any inlet of dst. */
ZAM_EXPORT t_atom_long jbox_outletcanconnect(t_object *dst, t_object *src, t_atom_long outlet);
/* The same with any outlet of src into inlet `inlet` of box. */
ZAM_EXPORT t_atom_long jbox_inletcanconnect(t_object *box, t_object *src, t_atom_long inlet);
/* Orders the outlet's connections right to left, then bottom to top, by
 * where their receivers stand; receivers less than a unit apart keep their
 * order.  The patcher calls it when a cord is made or a box moves. */
ZAM_EXPORT void jbox_sort_outlet(t_object *box, void *outlet);

/* The ids of the boxes that hold the box, outermost first, and its own,
 * joined by "::" ("obj-3::obj-12.5::obj-7": ".5" when the holder reached
 * through an owning object numbers the patcher 5).  The empty symbol for a
 * null box.  The text is never cut short. */
ZAM_EXPORT t_symbol *jbox_get_boxpath(t_object *b);
/* Sends the old box's patcher "replace" with the replacement (a box, or a
 * pasted-boxes dictionary) and the old box; nothing when either or the
 * patcher is missing. */
ZAM_EXPORT void jbox_swapme(t_object *oldbox, t_object *replacement);
/* 1 for an object box whose text is missing or empty, else 0. */
ZAM_EXPORT t_atom_long jbox_is_empty_newobj(t_object *b);
/* A name for the box unused in its patcher, from its object's class name. */
ZAM_EXPORT t_symbol *jbox_uniqueboxname(t_object *b);
/* The cords attached to the box: made again (a cord that cannot be is
 * freed); their connections broken, the cords kept; freed when their
 * kernel inlet or outlet is the record. */
ZAM_EXPORT void jbox_replugpatchlines(t_object *b);
ZAM_EXPORT void jbox_unplugpatchlines(t_object *b);
ZAM_EXPORT void jbox_freepatchlinesforrecord(t_object *b, void *record);

/* ---- The saved form. ---- */

/* Appends the box's keys to d (nothing for a null d): 0, or -1. */
ZAM_EXPORT t_zam_err jbox_appendtodictionary(t_object *b, t_object *d);
/* 1 when the attribute holds its default value, else 0. */
ZAM_EXPORT t_atom_long jbox_isdefaultattribute(t_object *b, t_symbol *name);

/* True for a placeholder box standing in for a class that failed, or a
 * box holding the placeholder object "jbogus". */
ZAM_EXPORT t_atom_long jbox_get_bogus(t_object *b);

/* The placeholder classes ("box"): "jbogus", made when an object box's
 * text makes no object, and the box "juibogus", made from the dictionary
 * of a box whose class cannot be made, whose entries it keeps and writes
 * back (jpatcher_api_init sets both up). */
ZAM_EXPORT void jbogus_initclass(void);
/* Outlet or inlet n of a placeholder box (of its object), made with those
 * before it when missing; null for other boxes or a negative n. */
ZAM_EXPORT void *jbogus_makeoutlet(t_object *b, t_atom_long n);
ZAM_EXPORT void *jbogus_makeinlet(t_object *b, t_atom_long n);

/* The comment box class "comment" ("box"): a text box without inlets or
 * outlets or a border, its text from "text" in its text field, drawn in
 * "textcolor" over "bgcolor" (default transparent); "fixwidth" 1 fits its
 * width to the text (jpatcher_api_init sets it up). */
ZAM_EXPORT void jcomment_initclass(void);

ZAM_EXTERN_C_END
#endif
