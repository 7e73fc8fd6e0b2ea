/*
 * The box colour table and the legacy palette: the small colour numbers of
 * old patchers and old plug-ins.  The 16 box colours may be changed with the
 * "zam" message "boxcolor" and are kept in the preferences folder's
 * "zamboxcolors.txt"; the 48 palette colours never change.
 */
#ifndef ZAM_BOXCOLOR_H
#define ZAM_BOXCOLOR_H
#include "zam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A colour of three 16-bit components, 0 to 65535. */
typedef struct _rgbcolor {
    unsigned short red;
    unsigned short green;
    unsigned short blue;
} RGBColor;

/* The number of screen devices (1 from start-up on). */
ZAM_EXPORT extern short g_zam_devicecount;

/* Start-up: the device count, then the box colour file replayed. */
ZAM_EXPORT void boxcolor_init(void);
/* Sets entry index (1 to 15; others are ignored); writes the file when
 * save is not 0. */
ZAM_EXPORT void boxcolor_setcolor(short index, const RGBColor *color, short save);
/* Writes "zamboxcolors.txt" into the preferences folder; 0 or an error. */
ZAM_EXPORT t_zam_err boxcolor_saveprefs(void);
/* Entry index (0 to 15) of the box colour table, after a bug-level line
 * saying that boxes have no simple way to do this; black for other
 * indexes. */
ZAM_EXPORT void box_getcolor(void *box, short index, RGBColor *color);
/* The first entry 0 to 15 equal to the colour, else -1. */
ZAM_EXPORT short boxcolor_rgb2index(const RGBColor *color);
/* Palette entry index (0 to 47); black for other indexes. */
ZAM_EXPORT void palette_getcolor(void *x, short index, RGBColor *color);
ZAM_EXPORT void patcher_getcolor(void *x, short index, RGBColor *color);

#ifdef __cplusplus
}
#endif
#endif
