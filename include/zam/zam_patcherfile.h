/*
 * The patcher file: a dictionary whose one entry "patcher" holds the
 * patcher's settings, "boxes" (box entries {"box": ...}, front-most first)
 * and "lines" (cord entries {"patchline": ...}, newest first).  The same
 * dictionary form serves files (".zampat", help files ".zamhelp"), the
 * clipboard, undo records, embedded subpatchers, prototypes and palettes.
 *
 * Writing: jpatcher_appendtodictionary appends "patcher" to a dictionary;
 * jpatcher_saveto writes the whole file (to a temporary file beside it that
 * then replaces it, so a failed save leaves the old file whole).  Reading:
 * a "jpatcher" made with a patcher dictionary calls
 * jpatcher_fromdictionary; jpatcher_pastefromdictionary adds boxes and
 * cords to a patcher.  A box whose class cannot be made becomes a
 * placeholder ("juibogus") that keeps its dictionary and posts
 * "<class>: no such object".  Main thread only.
 */
#ifndef ZAM_PATCHERFILE_H
#define ZAM_PATCHERFILE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* ---- Writing. ---- */

/* Appends "patcher" with the patcher dictionary: 0, or -1 for a null d. */
ZAM_EXPORT t_zam_err jpatcher_appendtodictionary(t_object *p, t_object *d);
/* "boxes": every box, or with marked only those marked at the current
 * temporary-mark level. */
ZAM_EXPORT t_zam_err jpatcher_doappendboxestodictionary(t_object *p, t_object *d, t_atom_long marked);
/* "boxes" with the boxes the atoms name (box objects or ids). */
ZAM_EXPORT t_zam_err jpatcher_appendboxestodictionary(t_object *p, t_object *d, t_atom_long argc, t_atom *argv);
/* "lines": every cord, or only the marked ones. */
ZAM_EXPORT t_zam_err jpatcher_doappendlinestodictionary(t_object *p, t_object *d, t_atom_long marked);
/* "lines" with the cords the atoms hold. */
ZAM_EXPORT t_zam_err jpatcher_appendlinestodictionary(t_object *p, t_object *d, t_atom_long argc, t_atom *argv);
/* A new array (the caller frees it and the dictionaries) of argc atoms: the
 * cord entry of each atom holding a cord of the patcher, else an empty
 * atom.  0, or -1. */
ZAM_EXPORT t_zam_err jpatcher_linestodictionaries(t_object *p, t_atom_long argc, t_atom *argv, t_atom **out);
/* "dependencies" [{"name", "type"}...], nothing without entries.  0. */
ZAM_EXPORT t_zam_err jpatcher_savedependencies(t_object *p, t_object *pd);
/* Reads "dependencies" (a missing or non-array value empties the list).  0. */
ZAM_EXPORT t_zam_err jpatcher_restoredependencies(t_object *p, t_object *pd);
/* Writes "<name>.zamproto" in the folder path: {"boxes": [the box]} and,
 * with an image, "preview_image" (PNG).  0 or the file error. */
ZAM_EXPORT t_zam_err jpatcher_writeprototype(t_object *p, t_atom *box, t_object *image, const char *name,
                                             short path);
/* Writes {"patcher": ...} as JSON to the file; 0 or the error (posted). */
ZAM_EXPORT t_zam_err jpatcher_saveto(t_object *p, const char *filename, short path);

/* ---- Reading. ---- */

/* Fills a new patcher from a patcher dictionary (the constructor's part). */
ZAM_EXPORT t_zam_err jpatcher_fromdictionary(t_object *p, t_object *pd);
/* Adds "parameters", "boxes" and "lines" of a patcher dictionary, or of a
 * dictionary holding "patcher".  0. */
ZAM_EXPORT t_zam_err jpatcher_pastefromdictionary(t_object *p, t_object *d);
/* "newobject": one box from a box entry or box dictionary (or the
 * patcher's own method named by a symbol); *rv gets the box or null. */
ZAM_EXPORT t_zam_err jpatcher_newobject(t_object *p, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
/* "newpatchline": a cord from {"patchline": ...}; *rv gets it or null.  0. */
ZAM_EXPORT t_zam_err jpatcher_newpatchline(t_object *p, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
/* A placeholder box for the class, keeping a copy of bd (may be null). */
ZAM_EXPORT t_object *jpatcher_makejuibogus(t_object *p, t_symbol *classname, t_object *bd);

/* ---- Palettes and canonical order. ---- */

/* The boxes of a file dictionary having every required key (in the box
 * dictionary or its "instance_attributes"): new dictionaries of those
 * entries and of the optional ones present.  Key lists end with null; the
 * optional list may be null.  0, or -1 without "patcher" or "boxes". */
ZAM_EXPORT t_zam_err jpatcher_dictionary_query(t_object *d, void *unused, t_symbol **required,
                                               t_symbol **optional, t_atom_long *count, t_atom **out);
/* Sorts the file dictionary's boxes' and cords' keys, and the cords by
 * their ends.  0 or the last look-up error. */
ZAM_EXPORT t_zam_err jpatcher_sortdictionary(t_object *d);

ZAM_EXTERN_C_END
#endif
