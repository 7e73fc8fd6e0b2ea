/*
 * The script drawing adapter: an object of the class "mgraphics"
 * (namespace "nobox"), made with its owner box as the first argument,
 * draws into the context held in its attribute "jgraphics" when it is
 * sent the drawing interface's calls as messages ("move_to 10 20",
 * "rectangle 0 0 5 5", "fill" ...).  With "relative_coords" on, the
 * numbers are relative to the area of "size" (w x h): the area spans
 * -w/h ... +w/h across and -1 (bottom) ... +1 (top) upwards, and lengths
 * count in half heights.  With "autofill" on, "rectangle",
 * "rectangle_rounded" and "ellipse" are filled at once.  The queries
 * "get_current_point", "user_to_device", "device_to_user" and
 * "fill_extents" answer an atom array of floats, "in_fill" a long.
 */
#ifndef ZAM_MGRAPHICS_H
#define ZAM_MGRAPHICS_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* Registers the class "mgraphics" in "nobox" (once). */
ZAM_EXPORT void mgraphics_initclass(void);

ZAM_EXTERN_C_END
#endif
