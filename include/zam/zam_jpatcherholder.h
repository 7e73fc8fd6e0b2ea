/*
 * Patcher holders: a "jpatcherholder" (nobox) is the window of a patcher
 * view made with that window class.  It shows the view's patcher (the held
 * patcher) in a floating, rounded, always-on-top window without title bar
 * that is modal while shown and closes itself on a click outside it or
 * when it loses the keyboard focus.  The palettes use it.
 *
 * A patcher view is given the holder as its window by creating it with
 *     (patcher, "jpatcherholder", target view, client)
 * The view passes itself (the held view) first, then the target view and
 * the client: jpatcherholder_new(name, 3, {held view, target view, client}).
 * The target view is the view the palette works on; when the holder closes
 * it is sent "showtarget" 0 (hide the target marker).
 *
 * A transparent click screen over the held patcher takes every mouse and
 * key event and asks the client (the palette object) what to do.
 *
 * ---- The client protocol ----
 *
 * Action messages, sent with object_method_typed(client, selector, n, av,
 * &answer):
 *     av[0]  the target view (A_OBJ)
 *     av[1]  the held view (A_OBJ)
 *     av[2]  the box object concerned (A_OBJ, null when there is none)
 *     av[3]  "keyaction" only: the key code (A_LONG), as the program
 *            encodes keys (zam_jpopupmenu.h: letters as lower-case
 *            characters, ZAM_KEY_SPACE -2, ZAM_KEY_ESCAPE -3,
 *            ZAM_KEY_RETURN -4, ZAM_KEY_TAB -5, ZAM_KEY_UPARROW -9,
 *            ZAM_KEY_DOWNARROW -10, ZAM_KEY_LEFTARROW -11,
 *            ZAM_KEY_RIGHTARROW -12)
 * The answer atom starts as the long 0; the client fills it (or leaves it).
 *
 *   "clickaction"        mouse down on a box.  Long 1 (JPATCHERHOLDER_CLOSE):
 *                        close the holder; long -1 (JPATCHERHOLDER_PASS):
 *                        the click (and its drag and mouse up) goes to the
 *                        box; anything else: nothing.
 *   "doubleclickaction"  double click on a box; answers as "clickaction".
 *   "trackaction"        mouse move over a box.  A symbol: the caption shown
 *                        under the highlighted box; the symbol "__track__"
 *                        (JPATCHERHOLDER_TRACK): mouse moves go to the box,
 *                        no highlight; no symbol: no highlight.
 *   "keyaction"          any key press (box: the highlighted box or null).
 *                        Long 1: close; another long: nothing, but tab
 *                        clears the highlight; an object (A_OBJ, a box of
 *                        the held patcher): highlight that box, then the
 *                        holder asks "caption" for it.
 *   "caption"            a key answer highlighted a new box: a symbol, the
 *                        caption shown under it.
 *   "specialcount"       a box became the highlighted box: a long, the
 *                        number shown on a prototype button on the box's
 *                        top edge; 0 shows none.
 *   "specialclick"       the prototype button was clicked (box: the box it
 *                        sits on; the highlight is cleared first): a
 *                        nonzero long repaints the screen.
 *
 * Other messages to the client:
 *   "resizeaction"       object_method_typed with two A_FLOAT atoms, the
 *                        held patcher component's new width and height,
 *                        each time it changes size; no answer read.
 *   "invisaction"        plain message, no arguments: the holder closes
 *                        after an action answered 1, or on loss of the
 *                        keyboard focus (not on a click outside).
 *   "holderoptions"      plain message with a t_atom_long * (starting at 0)
 *                        when the window is made: bit 0 (1,
 *                        JPATCHERHOLDER_RESIZABLE) resizable with a resize
 *                        corner; bit 2 (4, JPATCHERHOLDER_KEEPASPECT) keep
 *                        the width-to-height ratio of the last "setrect".
 *   "resizelimits"       plain message with a t_rect * whose x is -1 when
 *                        the window is made: fill x, y, width, height with
 *                        the minimum width, minimum height, maximum width
 *                        and maximum height; x left at -1: no limits.
 *
 * Closing after an action: the client hears "invisaction", the held view's
 * "visible" becomes 0 (which hides the holder) and the target view hears
 * "showtarget" 0.  A click outside hides the holder and sends "showtarget"
 * 0 without "invisaction".
 *
 * ---- Messages of "jpatcherholder" (all A_CANT, called directly) ----
 *   "vis"                shows the window, clears the highlight, makes it
 *                        modal and gives it the keyboard focus.
 *   "invis"              sets the held view's "visible" to 0 and hides it.
 *   "getrect" (t_rect *) the content rectangle in screen coordinates
 *                        (without the border); answers nonzero when filled.
 *   "setrect" (t_rect *) places the content rectangle.
 *   "settitle"           ignored (a holder has no title).
 *   "getdefaultfocuscomponent" (juce::Component **): the window.
 *   "paintsbackground"   answers 1.
 *
 * Main thread only.
 */
#ifndef ZAM_JPATCHERHOLDER_H
#define ZAM_JPATCHERHOLDER_H
#include "zam_types.h"

/* Answers of "clickaction", "doubleclickaction" and "keyaction". */
#define JPATCHERHOLDER_CLOSE 1
#define JPATCHERHOLDER_PASS (-1)
/* The "trackaction" answer that passes mouse moves to the box. */
#define JPATCHERHOLDER_TRACK "__track__"
/* Bits of the "holderoptions" answer. */
#define JPATCHERHOLDER_RESIZABLE 1
#define JPATCHERHOLDER_KEEPASPECT 4

#ifdef __cplusplus
extern "C" {
#endif

/* Registers "jpatcherholder" in "nobox" (once). */
ZAM_EXPORT void jpatcherholder_initclass(void);
/* The constructor: at least three object atoms, the held view, the target
 * view and the client, none null; null otherwise (and without a display).
 * The window is made hidden, with the held view's "rect" as its content
 * rectangle. */
ZAM_EXPORT t_object *jpatcherholder_new(t_symbol *name, long argc, t_atom *argv);

#ifdef __cplusplus
}
#endif
#endif
