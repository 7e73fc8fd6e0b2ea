/*
 * Image import: image files read into offscreen worlds (native images of
 * the drawing service), the options of an import, the natural size of a
 * file, and temporary copies of memory as files.  Stills of every format
 * the program reads (PNG, JPEG, GIF, TIFF, BMP) import; movies and PICT
 * files do not (QTIMAGE_ERR_UNREADABLE).  The "picture" class holds old
 * picture data sent to "#K".
 */
#ifndef ZAM_QTIMAGE_H
#define ZAM_QTIMAGE_H
#include "zam_types.h"
#include "zam_bitwrap.h"
#include "zam_filetype.h"
#include "zam_path.h"
#include "zam_sketch.h"
#include "zam_sysmem.h"
ZAM_EXTERN_C_BEGIN

typedef struct _qti_extra t_qti_extra;

/* Scale modes. */
#define QTI_SCALEMODE_NATURAL 0
#define QTI_SCALEMODE_MATRIX 1
#define QTI_SCALEMODE_RECT 2
#define QTI_SCALEMODE_WORLD 3

/* Pixel formats of the worlds an import makes: 32 is ARGB (alpha first in
 * memory), QTI_PIXELFORMAT_BGRA has alpha last. */
#define QTI_PIXELFORMAT_ARGB 32
#define QTI_PIXELFORMAT_BGRA 0x42475241 /* 'BGRA' */

/* Results of the import besides 0. */
#define QTIMAGE_ERR_MEMORY (-108)      /* not enough memory */
#define QTIMAGE_ERR_UNREADABLE (-2048) /* no image the program can read */

ZAM_EXPORT t_qti_extra *qti_extra_new(void);
ZAM_EXPORT void qti_extra_free(t_qti_extra *e);
/* Each answers 0, or -1 for a null record or out pointer. */
ZAM_EXPORT t_zam_err qti_extra_scalemode_get(t_qti_extra *e, t_atom_long *mode);
ZAM_EXPORT t_zam_err qti_extra_scalemode_set(t_qti_extra *e, t_atom_long mode);
/* The 3 x 3 matrix as nine 32-bit words: a, b, u, c, d, v, tx, ty, w
 * (a, b, c, d, tx, ty in 16.16 fixed point). */
ZAM_EXPORT t_zam_err qti_extra_matrix_get(t_qti_extra *e, t_int32 *matrix);
ZAM_EXPORT t_zam_err qti_extra_matrix_set(t_qti_extra *e, const t_int32 *matrix);
ZAM_EXPORT t_zam_err qti_extra_rect_get(t_qti_extra *e, t_qdrect *rect);
ZAM_EXPORT t_zam_err qti_extra_rect_set(t_qti_extra *e, const t_qdrect *rect);
ZAM_EXPORT t_zam_err qti_extra_time_get(t_qti_extra *e, double *ms);
ZAM_EXPORT t_zam_err qti_extra_time_set(t_qti_extra *e, double ms);
ZAM_EXPORT t_zam_err qti_extra_flags_get(t_qti_extra *e, t_atom_long *flags);
ZAM_EXPORT t_zam_err qti_extra_flags_set(t_qti_extra *e, t_atom_long flags);
/* Setting 0 is refused with -1. */
ZAM_EXPORT t_zam_err qti_extra_pixelformat_get(t_qti_extra *e, t_atom_long *format);
ZAM_EXPORT t_zam_err qti_extra_pixelformat_set(t_qti_extra *e, t_atom_long format);

ZAM_EXPORT void qtimage_init(void);
/* Draws the file's image into *world, or into a new world (owned by the
 * caller) returned there when *world is null; 0 or an error.  A path ID
 * above 0 names a file inside a collective. */
ZAM_EXPORT t_zam_err qtimage_open(const char *name, short path, t_sketch_native_image **world, t_qti_extra *extra);
/* The file's natural box (top 0, left 0); 0 or an error. */
ZAM_EXPORT t_zam_err qtimage_getrect(const char *name, short path, t_qdrect *rect);
/* Writes the handle's bytes into a new file of the user's temporary
 * folder, made with a unique name ending in the name's suffix (PICT files
 * begin with 512 zero bytes); the file's system name in ref.  0 or an
 * error; the caller deletes the file. */
ZAM_EXPORT t_zam_err handle2tempfile(t_fsref *ref, t_fourcc type, t_handle h, const char *name);
ZAM_EXPORT void qtimage_setdummyport(void);

/* The picture class. */
ZAM_EXPORT void picture_initclass(void);

ZAM_EXTERN_C_END
#endif
