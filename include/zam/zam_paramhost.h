/*
 * What the editor tells the host application about a device's patcher
 * while it is edited inside the host: the user starting and ending a change
 * of a parameter with the mouse, the host's own items in the context menu
 * of an automated parameter, the selection of a box that is no automated
 * parameter, and help text to show or clear in the host's window.
 *
 * Two host objects hear of it, both set by the host:
 *   the device object of a top-level patcher, kept in that patcher's obex
 *   under "##plugdevice##" (found for any box or parameter object with
 *   object_parameter_getplugdevice), which is sent
 *     "begingesture"        no arguments
 *     "endgesture"          no arguments
 *     "contextmenu_items"   long index, long *count, t_symbol **items,
 *                           void *extra, char *marks
 *     "contextmenu_action"  long index, long item (0-based)
 *     "deviceselected"      no arguments
 *   and the host kernel object, the thing of the symbol "zokf_kernel",
 *   which is sent
 *     "showhelptext"        const char *headline, const char *text
 *     "clearhelptext"       the device under the mouse (may be null)
 * all through object_method with the arguments as they stand.  Without the
 * host object concerned, each hook does nothing.  Main thread.
 *
 * "contextmenu_items": the three arrays have room for
 * PARAM_CONTEXTMENU_CAPACITY entries each.  The device sets *count and
 * fills that many entries of items (the symbol "---" is a separator line)
 * and of marks (non-zero shows a check mark); extra is the device's own
 * and is not read.  A count beyond the capacity is cut to it, a negative
 * one to 0.  The menu shows the items first, with ids 1 to count, and a
 * choice among them comes back as "contextmenu_action" with id - 1.
 */
#ifndef ZAM_PARAMHOST_H
#define ZAM_PARAMHOST_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Room of each of the caller's arrays of "contextmenu_items". */
#define PARAM_CONTEXTMENU_CAPACITY 256

/* x is a box's object in parameter mode, pressed ("begingesture") or
 * released ("endgesture") by the mouse; automated or not. */
ZAM_EXPORT void object_parameter_gesture_begin(t_object *x);
ZAM_EXPORT void object_parameter_gesture_end(t_object *x);
/* *count becomes 0, then the device fills the arrays for an automated
 * parameter box (see above); count at most PARAM_CONTEXTMENU_CAPACITY. */
ZAM_EXPORT void object_parameter_getcontextmenuitems(t_object *box, t_atom_long *count, t_symbol **items,
                                                     void *extra, char *marks);
/* The host item of 0-based number item was chosen in box's menu. */
ZAM_EXPORT void object_parameter_contextaction(t_object *box, t_atom_long item);
/* box was selected: "deviceselected" unless its object is an automated
 * parameter. */
ZAM_EXPORT void object_parameter_box_selected(t_object *box);
/* The device of the box or patcher under the mouse, or null. */
ZAM_EXPORT t_object *object_parameter_deviceundermouse(void);
/* "clearhelptext" to the host kernel object. */
ZAM_EXPORT void object_parameter_clue_clear(void);
/* "showhelptext" with headline and text; a null x clears instead. */
ZAM_EXPORT void object_parameter_clue_writetext(void *x, const char *headline, const char *text);

ZAM_EXTERN_C_END
#endif
