/*
 * Pop-up menus, the mouse, the displays and the modifier keys, for boxes
 * and plug-ins.
 *
 * A pop-up menu holds items (id, text, enabled and checked flags, an
 * optional text colour, icon and submenu), separators and section headers.
 * Showing it is modal: the call returns when the user chooses an item (its
 * id) or dismisses the menu (0; an item of id 0 cannot be told from that).
 * Colours and the font of a menu live in a look of its own, made by the
 * first colour or font call.  One hover callback for the whole program
 * hears the item under the mouse while any menu is open.
 *
 * Modifier bits: 1 command (the Ctrl key here), 2 shift, 4 control, 8
 * option (Alt), 16 left, 32 right and 64 middle button, 128 a pop-up-menu
 * (contextual) click, 256 caps lock, 512 set on the caller's request.
 * Key codes: letters are their lower-case characters; other keys negative
 * (ZAM_KEY_*).  Main thread only.
 */
#ifndef ZAM_JPOPUPMENU_H
#define ZAM_JPOPUPMENU_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_jgraphics.h"

ZAM_EXTERN_C_BEGIN

typedef struct _jpopupmenu t_jpopupmenu;

/* The hover callback: argument, item text (UTF-8; empty when the mouse is
 * over no item), item id, enabled, checked, separator. */
typedef void (*t_jpopupmenu_itemcallback)(void *arg, const char *text, t_atom_long itemid, t_atom_long enabled,
                                          t_atom_long checked, t_atom_long separator);

ZAM_EXPORT t_jpopupmenu *jpopupmenu_create(void);
/* Accepts null. */
ZAM_EXPORT void jpopupmenu_destroy(t_jpopupmenu *menu);
ZAM_EXPORT void jpopupmenu_clear(t_jpopupmenu *menu);
/* Replaces the one hover callback of every menu. */
ZAM_EXPORT void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void *arg);
ZAM_EXPORT void jpopupmenu_setcolors(t_jpopupmenu *menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                                     t_jrgba highlightedbg);
ZAM_EXPORT void jpopupmenu_setheadercolor(t_jpopupmenu *menu, t_jrgba *color);
ZAM_EXPORT void jpopupmenu_setfont(t_jpopupmenu *menu, t_jfont *font);
/* textcolor and icon may be null. */
ZAM_EXPORT void jpopupmenu_additem(t_jpopupmenu *menu, t_atom_long itemid, const char *text, t_jrgba *textcolor,
                                   t_atom_long checked, t_atom_long disabled, t_jsurface *icon);
/* The item opens a copy of the submenu as it is now. */
ZAM_EXPORT void jpopupmenu_addsubmenu(t_jpopupmenu *menu, const char *text, t_jpopupmenu *submenu,
                                      t_atom_long disabled);
ZAM_EXPORT void jpopupmenu_addseperator(t_jpopupmenu *menu);
ZAM_EXPORT void jpopupmenu_addheader(t_jpopupmenu *menu, const char *text);
/* Does nothing. */
ZAM_EXPORT void jpopupmenu_addownerdrawitem(t_jpopupmenu *menu, t_atom_long itemid, t_object *owner);
/* Shows the menu with its top-left at the screen point; the chosen id or 0. */
ZAM_EXPORT t_atom_long jpopupmenu_popup(t_jpopupmenu *menu, t_pt screen, t_atom_long defitemid);
/* Shows the menu next to the box as the view shows it (below when there is
 * room). */
ZAM_EXPORT t_atom_long jpopupmenu_popup_nearbox(t_jpopupmenu *menu, t_object *box, t_object *view,
                                                t_atom_long defitemid);
/* Shows the menu against the area from the box (moved right by offset) to
 * the bottom of its display's work area. */
ZAM_EXPORT t_atom_long jpopupmenu_popup_abovebox(t_jpopupmenu *menu, t_object *box, t_object *view,
                                                 t_atom_long offset, t_atom_long defitemid);
/* Dismisses every open pop-up menu. */
ZAM_EXPORT void jpopupmenu_closeall(void);

/* ---- The mouse. ---- */

/* The standard cursors; any other value gives the arrow. */
typedef enum _jmouse_cursortype {
    JMOUSE_CURSOR_NONE = 0,
    JMOUSE_CURSOR_ARROW = 1,
    JMOUSE_CURSOR_WAIT = 2,
    JMOUSE_CURSOR_IBEAM = 3,
    JMOUSE_CURSOR_CROSSHAIR = 4,
    JMOUSE_CURSOR_COPYING = 5,
    JMOUSE_CURSOR_POINTINGHAND = 6,
    JMOUSE_CURSOR_DRAGGINGHAND = 7,
    JMOUSE_CURSOR_RESIZE_LEFTRIGHT = 8,
    JMOUSE_CURSOR_RESIZE_UPDOWN = 9,
    JMOUSE_CURSOR_RESIZE_FOURWAY = 10,
    JMOUSE_CURSOR_RESIZE_TOPEDGE = 11,
    JMOUSE_CURSOR_RESIZE_BOTTOMEDGE = 12,
    JMOUSE_CURSOR_RESIZE_LEFTEDGE = 13,
    JMOUSE_CURSOR_RESIZE_RIGHTEDGE = 14,
    JMOUSE_CURSOR_RESIZE_TOPLEFTCORNER = 15,
    JMOUSE_CURSOR_RESIZE_TOPRIGHTCORNER = 16,
    JMOUSE_CURSOR_RESIZE_BOTTOMLEFTCORNER = 17,
    JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER = 18
} t_jmouse_cursortype;

/* Global screen pixels; null outputs are skipped. */
ZAM_EXPORT void jmouse_getposition_global(t_atom_long *x, t_atom_long *y);
ZAM_EXPORT void jmouse_setposition_global(t_atom_long x, t_atom_long y);
/* A canvas point of the view; nothing for a null view. */
ZAM_EXPORT void jmouse_setposition_view(t_object *view, double cx, double cy);
/* A point relative to the box's top-left in the view. */
ZAM_EXPORT void jmouse_setposition_box(t_object *view, t_object *box, double bx, double by);
/* The box under the mouse, else the patcher whose content is under it,
 * else null. */
ZAM_EXPORT t_object *jmouse_getobject(void);
/* The cursor over the box in the view, over the box in every view of its
 * patcher (no view), or over the view's content (no box). */
ZAM_EXPORT void jmouse_setcursor(t_object *view, t_object *box, t_jmouse_cursortype type);
ZAM_EXPORT void jmouse_setcursor_surface(t_object *view, t_object *box, t_jsurface *surface, t_atom_long xhot,
                                         t_atom_long yhot);

/* ---- Displays. ---- */

ZAM_EXPORT t_atom_long jmonitor_getnumdisplays(void);
/* The area of display n: its work area (without panels) when workarea is
 * non-zero, else the whole display; zeros when there is no such display. */
ZAM_EXPORT void jmonitor_getdisplayrect(t_atom_long workarea, t_atom_long displayindex, t_rect *rect);
ZAM_EXPORT void jmonitor_getdisplayrect_foralldisplays(t_atom_long workarea, t_rect *rect);
/* Reads the displays again, then the area of the one holding the point. */
ZAM_EXPORT void jmonitor_getdisplayrect_forpoint(t_atom_long workarea, t_pt pt, t_rect *rect);

/* ---- Modifier keys and key codes. ---- */

enum {
    ZAM_MODIFIER_COMMAND = 1,
    ZAM_MODIFIER_SHIFT = 2,
    ZAM_MODIFIER_CONTROL = 4,
    ZAM_MODIFIER_OPTION = 8,
    ZAM_MODIFIER_LEFTBUTTON = 16,
    ZAM_MODIFIER_RIGHTBUTTON = 32,
    ZAM_MODIFIER_MIDDLEBUTTON = 64,
    ZAM_MODIFIER_POPUP = 128,
    ZAM_MODIFIER_CAPSLOCK = 256,
    ZAM_MODIFIER_FLAGGED = 512
};

enum {
    ZAM_KEY_SPACE = -2,
    ZAM_KEY_ESCAPE = -3,
    ZAM_KEY_RETURN = -4,
    ZAM_KEY_TAB = -5,
    ZAM_KEY_DELETE = -6,
    ZAM_KEY_BACKSPACE = -7,
    ZAM_KEY_INSERT = -8,
    ZAM_KEY_UPARROW = -9,
    ZAM_KEY_DOWNARROW = -10,
    ZAM_KEY_LEFTARROW = -11,
    ZAM_KEY_RIGHTARROW = -12,
    ZAM_KEY_PAGEUP = -13,
    ZAM_KEY_PAGEDOWN = -14,
    ZAM_KEY_HOME = -15,
    ZAM_KEY_END = -16,
    ZAM_KEY_F1 = -17,  /* F1 to F16: -17 to -32 */
    ZAM_KEY_NUMPAD0 = -33, /* number pad 0 to 9: -33 to -42 */
    ZAM_KEY_NUMPADADD = -43,
    ZAM_KEY_NUMPADSUBTRACT = -44,
    ZAM_KEY_NUMPADMULTIPLY = -45,
    ZAM_KEY_NUMPADDIVIDE = -46,
    ZAM_KEY_NUMPADSEPARATOR = -47,
    ZAM_KEY_NUMPADDECIMALPOINT = -48,
    ZAM_KEY_NUMPADEQUALS = -49,
    ZAM_KEY_NUMPADDELETE = -50,
    ZAM_KEY_PLAY = -51,
    ZAM_KEY_STOP = -52,
    ZAM_KEY_FASTFORWARD = -53,
    ZAM_KEY_REWIND = -54
};

/* The modifier bits as of the last input event. */
ZAM_EXPORT t_atom_long jkeyboard_getcurrentmodifiers(void);
/* The modifier bits as the keyboard and mouse are now. */
ZAM_EXPORT t_atom_long jkeyboard_getcurrentmodifiers_realtime(void);
/* The text character for the toolkit of a character an object received:
 * 0 for the characters of navigation keys (28 to 31, 11, 12, 1, 4, 127,
 * 16), else the character. */
ZAM_EXPORT t_atom_long juce_textcharacter_from_zam_character(t_atom_long c);

ZAM_EXTERN_C_END
#endif
