/*
 * The colour swatches: a palette of 56 colours shared by every colour
 * picker of the program and kept in the file "swatches.zamswatches" of the
 * preferences folder, JSON of the form
 *     { "swatches" : [ { "color" : [ red, green, blue, alpha ] }, ... ] }
 * with each component from 0 to 1.  Main thread.
 */
#ifndef ZAM_SWATCHES_H
#define ZAM_SWATCHES_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The number of swatches in the palette. */
#define SWATCHES_COUNT 56

/* Reads a swatch file into the palette: at most the first 56 entries of its
 * "swatches" array are used; an entry whose "color" does not hold four
 * numbers leaves its swatch as it was.  0, or -1 (palette unchanged) when
 * the file is missing or unreadable, has no "swatches" array or the array
 * is empty. */
ZAM_EXPORT t_zam_err swatches_read(const char *name, short path);
/* Writes the 56 swatches to the file in the folder of path.  0, or the
 * file error. */
ZAM_EXPORT t_zam_err swatches_write(const char *name, short path);
/* Reads the palette from the preferences folder once per run
 * ("swatches.zamswatches", else "swatches.zampref"); later calls do
 * nothing. */
ZAM_EXPORT void swatches_init(void);
/* At shutdown: writes "swatches.zamswatches" into the preferences folder
 * when a swatch changed since it was read or written. */
ZAM_EXPORT void swatches_shutdown(void);

ZAM_EXTERN_C_END
#endif
