/*
 * Functions of an earlier drawing, cursor, colour, undo and window
 * interface, kept so that older plug-ins still load.  Most of them now do
 * nothing or post a bug-level console line saying that they are not
 * supported; a few still work on the records they were given.  Main thread,
 * except where a family says otherwise.
 *
 * The platform records of that interface do not exist here; each family
 * takes the least record that carries what its functions read and write:
 * t_qdrect (zam_bitwrap.h) for rectangles, t_qdpoint for points,
 * t_legacywindow for windows, t_legacycontrol for controls and
 * t_legacyeditor for the old text editor.
 *
 * The keyboard queries are declared in zam_keyboard.h, UniqueTickCount in
 * zam_builtins.h and the "noloadbangdisable" option in zam_appoptions.h.
 */
#ifndef ZAM_LEGACY_H
#define ZAM_LEGACY_H
#include "zam_types.h"
#include "zam_bitwrap.h"
#include "zam_jgraphics.h"
#include "zam_sysmem.h"
ZAM_EXTERN_C_BEGIN

/* A point of the old interface: vertical, then horizontal. */
typedef struct _qdpoint {
    short v, h;
} t_qdpoint;

/* ---- Cursor and mouse. ---- */

/* Type 1 arrow, 2 wait, 3 edit, 4 hand, 5 cross, 6 pencil, 7 blank, 8
 * four-way grow, 9 two-way grow, 10 diagonal grow: calls the function of
 * that name below; other types do nothing. */
ZAM_EXPORT void wind_setcursor(short type);
/* Each posts "<name>: not supported" at bug level. */
ZAM_EXPORT void arrowcursor(void);
ZAM_EXPORT void waitcursor(void);
ZAM_EXPORT void editcursor(void);
ZAM_EXPORT void handcursor(void);
ZAM_EXPORT void crosscursor(void);
ZAM_EXPORT void pencilcursor(void);
ZAM_EXPORT void blankcursor(void);
ZAM_EXPORT void fourgrowcursor(void);
ZAM_EXPORT void twogrowcursor(void);
ZAM_EXPORT void diaggrowcursor(void);
ZAM_EXPORT void nocursor(void);
/* Moves the mouse pointer to a global point packed as the horizontal
 * coordinate in the high 16 bits and the vertical one in the low 16 bits
 * (each signed). */
ZAM_EXPORT void movecursor(t_atom_long point);
/* The same for a point; nothing for a null point. */
ZAM_EXPORT void MoveMouseTo(const t_qdpoint *point);
/* To the centre of the rectangle, halves rounded down; nothing for null. */
ZAM_EXPORT void MoveToCenter(const t_qdrect *rect);

/* ---- Colour. ---- */

/* Each posts "<name>: not supported" at bug level. */
ZAM_EXPORT void box_color(void *x);
ZAM_EXPORT void forecolor(void *x);
ZAM_EXPORT void backcolor(void *x);
ZAM_EXPORT void colorinfo(void *x);
/* Posts "patchline_color: not supported" at bug level; 0. */
ZAM_EXPORT t_atom_long patchline_color(void *line, t_atom_long color);
/* Colour is always in use: 1. */
ZAM_EXPORT short usecolor(void);
ZAM_EXPORT short c_usecolor(void);
/* Appends the message "#B" "color" index to a message buffer. */
ZAM_EXPORT void box_savecolor(void *buffer, short index);
/* The colour (0 to 65535 a channel) of the screen pixel at the global
 * point (x, y); 0, 0, 0 when no screen holds the point.  Null outputs are
 * skipped. */
ZAM_EXPORT void color_getscreen(short x, short y, unsigned short *red, unsigned short *green, unsigned short *blue);

/* ---- Drawing, inspector and hilite. ---- */

/* Posts "plug_setloopfun: no longer supported in zam 5." at bug level. */
ZAM_EXPORT void plug_setloopfun(void *x);
/* Posts "drawstr: no longer supported" at bug level. */
ZAM_EXPORT void drawstr(const char *text);
/* Nothing (and null). */
ZAM_EXPORT void CopyFromGWorld(void *world, void *port);
ZAM_EXPORT void *GWorldFromPict(void);
ZAM_EXPORT void hilite_clearall(void);
ZAM_EXPORT void hilite_settarget(void);
ZAM_EXPORT void notify_free(void *x);
/* Posts "inspector_open() no longer supported" as a message of x. */
ZAM_EXPORT void inspector_open(t_object *x, void *patcher, void *box);

/* ---- Menus and scripting. ---- */

/* Shows the menu bar when flag is not 0 and it is hidden; hides it when
 * flag is 0 and it is shown. */
ZAM_EXPORT void ToggleMenuBar(short flag);
/* -1 when box or name is null; else *name becomes the box's scripting name
 * ("varname", the empty symbol when it has none) and the answer is 0. */
ZAM_EXPORT t_atom_long patcher_boxname(t_object *patcher, t_object *box, t_symbol **name);
/* Switches the message debugger's tracing on (not 0) or off.  Switching
 * on takes the overdrive lock and switching off gives it back; while the
 * debugger stands at an outlet, switching off lets it run on, and it then
 * switches tracing off itself.  The patch cords' watchpoints redraw. */
ZAM_EXPORT void trace_enable(t_atom_long on);

/* ---- Old undo records. ---- */

/* The name of an undoable action: at most 39 bytes and a terminating 0. */
#define UNDO_NAME_SIZE 40
/* The text of undo_setitem: "Undo " or "Redo " and the name. */
#define UNDO_ITEM_SIZE (UNDO_NAME_SIZE + 5)

typedef struct _undo t_undo;
/* Called with the record's user data, the record and a code: 0 when an
 * action is set and for the record made by an undo, 1 and 2 for the record
 * being undone, 3 for the new one again, 4 when the action is cleared. */
typedef void (*t_undo_callback)(void *data, t_undo *record, short code);

struct _undo {
    t_object u_ob;  /* header of the old layout; not a registered object */
    char u_name[UNDO_NAME_SIZE];
    t_undo_callback u_action;
    void *u_data;
    short u_undone; /* 1 once undone, 0 again when redone */
    t_ptr_int u_words[8]; /* the editor's own words, carried along by undo */
    t_ptr_int u_more[4];
};

/* A cleared record for the user data; null when out of memory. */
ZAM_EXPORT t_undo *undo_new(void *data);
/* Clears the current action (code 4), stores the callback and the name
 * (empty for null), clears the undone flag and calls the callback with
 * code 0. */
ZAM_EXPORT void undo_set(t_undo *record, const char *name, t_undo_callback callback);
/* Calls the callback with code 4 and forgets callback and name. */
ZAM_EXPORT void undo_clear(t_undo *record);
/* With a callback: flips the record (see t_undo_callback). */
ZAM_EXPORT void undo_undo(t_undo *record);
/* Calls the callback with code 4 and frees the record. */
ZAM_EXPORT void undo_free(t_undo *record);
/* With a callback: when not undone and redo is 0, out (UNDO_ITEM_SIZE
 * bytes) becomes "Undo " and the name; when undone and redo is not 0,
 * "Redo " and the name; otherwise out is left as it is. */
ZAM_EXPORT void undo_setitem(t_undo *record, char *out, short redo);
/* Nothing. */
ZAM_EXPORT void noundo(void);

/* ---- Old windows. ---- */

/* A window of the old interface: its port's rectangle (local, top left
 * usually 0, 0), where it draws (may be null) and the rectangle that was
 * last marked valid (set to 1 in validated). */
typedef struct _legacywindow {
    t_qdrect w_port;
    t_jgraphics *w_graphics;
    t_qdrect w_valid;
    char w_validated;
} t_legacywindow;

/* The 14-pixel square in the bottom-right corner of the port. */
ZAM_EXPORT void CalcGrowIconRect(const t_legacywindow *w, t_qdrect *out);
/* The port minus 15 pixels at the right and bottom, inset by 3. */
ZAM_EXPORT void CalcTextRect(const t_legacywindow *w, t_qdrect *out);
/* Kind 0 the vertical scroll bar, 1 the horizontal one; other kinds leave
 * out as it is. */
ZAM_EXPORT void CalcScrollBarRect(const t_legacywindow *w, short kind, t_qdrect *out);
/* Draws the grow box inside its rectangle; with validate that rectangle is
 * marked valid. */
ZAM_EXPORT void MyDrawGrowIcon(t_legacywindow *w, short validate);
/* 0. */
ZAM_EXPORT t_atom_long MySendControlMessage(void);

/* ---- Long-value controls. ---- */

/* A control of the old interface, limited to 16-bit values; its reference
 * holds the long-value record once attached. */
typedef struct _legacycontrol {
    short c_value, c_minimum, c_maximum;
    t_handle c_reference;
} t_legacycontrol;

/* Makes the record (current value, minimum, maximum: three 32-bit values)
 * from the control's own; 0, ZAM_ERR_OUT_OF_MEM or ZAM_ERR_INVALID_PTR. */
ZAM_EXPORT t_zam_err LCAttach(t_legacycontrol *c);
ZAM_EXPORT void LCDetach(t_legacycontrol *c);
/* Clamps the value to the record's range, stores it and moves the control
 * to the same fraction of its own range. */
ZAM_EXPORT void LCSetValue(t_legacycontrol *c, t_int32 value);
/* A minimum not above the maximum (a maximum not below the minimum); the
 * control's limit becomes it held to 16 bits, and the value is set again. */
ZAM_EXPORT void LCSetMin(t_legacycontrol *c, t_int32 minimum);
ZAM_EXPORT void LCSetRez(t_legacycontrol *c, t_int32 maximum);
/* The record's values (0 without a record). */
ZAM_EXPORT t_int32 LCGetValue(const t_legacycontrol *c);
ZAM_EXPORT t_int32 LCGetMin(const t_legacycontrol *c);
ZAM_EXPORT t_int32 LCGetRez(const t_legacycontrol *c);
/* The record's value from the control's position in its range. */
ZAM_EXPORT void LCSynch(t_legacycontrol *c);

/* ---- Old plug-ins and printing. ---- */

/* Tells the user that the plug-in needs to be updated; null. */
ZAM_EXPORT void *vstplug_load(const char *name);

/* The old text editor's text (not owned). */
typedef struct _legacyeditor {
    const char *e_text;
    t_atom_long e_size;
} t_legacyeditor;

/* Prints page *page (from 1) of the editor's text into the port, in the
 * port's font, inside the page rectangle; *page is then the next page, or
 * -1 after the last.  Page 1 reads the text. */
ZAM_EXPORT void ed_doprint(t_legacyeditor *ed, const t_qdrect *pagerect, short *page, t_jgraphics *port);

ZAM_EXTERN_C_END
#endif
