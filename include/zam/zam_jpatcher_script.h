/*
 * Scripting a patcher and finding boxes by name paths.
 *
 * The patcher message "script" makes, connects, moves, hides, renames and
 * deletes boxes named by their scripting names (the box attribute
 * "varname").  A name path is one symbol split at ':' (a run of colons
 * counts as one; a leading colon puts "global" in front) into scripting
 * names, voice forms ("name.N": voice N of a "poly~" box), "parent",
 * "global" (first only: the next element is a global patcher name) and a
 * final attribute name.  Box-id paths have the same split with box ids.
 * Main thread only.
 */
#ifndef ZAM_JPATCHER_SCRIPT_H
#define ZAM_JPATCHER_SCRIPT_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* The box the name or name path names, or null; *attr (when given) is set
 * when the path ends in an attribute of the box's object. */
ZAM_EXPORT t_object *jpatcher_resolvebox(t_object *p, t_symbol *name, t_symbol **attr);
/* The object in that box, or null. */
ZAM_EXPORT t_object *jpatcher_resolveobj(t_object *p, t_symbol *name, t_symbol **attr);
/* As jpatcher_resolvebox; *patcher receives the patcher the box was found
 * in (or, for a path ending at a global name or "parent", that patcher). */
ZAM_EXPORT t_object *jpatcher_resolvebox_ex(t_object *p, t_symbol *name, t_symbol **attr, t_object **patcher);
/* The patcher the name or path designates, or null. */
ZAM_EXPORT t_object *jpatcher_resolvepatcher(t_object *p, t_symbol *name);
/* The box (object) a box id or box-id path names, or null. */
ZAM_EXPORT t_object *jpatcher_resolvebox_boxpath(t_object *p, t_symbol *path);
ZAM_EXPORT t_object *jpatcher_resolveobj_boxpath(t_object *p, t_symbol *path);
/* The same for a path already split (a null-terminated element array). */
ZAM_EXPORT t_object *jpatcher_resolvebox_symarray(t_object *p, t_symbol **elements, t_symbol **attr);
ZAM_EXPORT t_object *jpatcher_resolvebox_symarray_ex(t_object *p, t_symbol **elements, t_symbol **attr,
                                                     t_object **patcher);
ZAM_EXPORT t_object *jpatcher_resolvebox_boxpath_symarray(t_object *p, t_symbol **elements);
/* The box of that scripting name, with the voice form; *sub receives the
 * voice patcher it chose, or null. */
ZAM_EXPORT t_object *jpatcher_getnamedbox_ex(t_object *p, t_symbol *name, t_object **sub);
/* The patcher a box holds (a patcher object, or the first voice of a
 * "poly~"), or null. */
ZAM_EXPORT t_object *jpatcher_subpatcherfrombox(t_object *box);
/* Splits a path into a new null-terminated element array (*array; null
 * when there are no elements); answers the number of elements. */
ZAM_EXPORT t_atom_long jpatcher_namepath_symarray_new(t_symbol *name, t_symbol ***array);
ZAM_EXPORT void jpatcher_namepath_symarray_free(t_symbol **array);

/* Sends the atoms as a message: a long or float alone as "int" or
 * "float", more numbers as "list", a leading symbol as the selector. */
ZAM_EXPORT void jpatcher_sendmessage(t_object *receiver, t_atom_long argc, t_atom *argv);
ZAM_EXPORT void jpatcher_sendbox(t_object *p, t_object *box, t_atom_long argc, t_atom *argv);
ZAM_EXPORT void jpatcher_sendobj(t_object *p, t_object *box, t_atom_long argc, t_atom *argv);
/* The first box whose object has the class of the first atom and whose
 * text atoms equal all the atoms; null when none. */
ZAM_EXPORT t_object *jpatcher_classintobox(t_object *p, t_atom_long argc, t_atom *argv);
/* The n-th box (from 1) whose object has that class (atoms: class, n). */
ZAM_EXPORT t_object *jpatcher_nthintobox(t_object *p, t_atom_long argc, t_atom *argv);
/* 1 when the message buffer holds exactly these atoms (types and values). */
ZAM_EXPORT t_atom_long jpatcher_atombuf_match(void *atombuf, t_atom_long argc, t_atom *argv);
/* 1 when there are at least n atoms and each of the first n has exactly
 * the type given (one int per position after n); else 0. */
ZAM_EXPORT t_atom_long jpatcher_script_validate_args(t_atom_long argc, t_atom *argv, t_atom_long n, ...);
/* Every box in list order as a new array (freed with sysmem_freeptr). */
ZAM_EXPORT t_zam_err jpatcher_getboxes(t_object *p, t_atom_long *count, t_atom **boxes);
/* The "script" message: 0 when the subcommand ran, -1 when it was refused
 * or failed. */
ZAM_EXPORT t_zam_err jpatcher_script(t_object *p, t_symbol *s, long argc, t_atom *argv);
/* The old text "connect" line: source, outlet, destination, inlet
 * [, colour]; a source or destination is a box or an index into the box
 * list; a negative colour hides the cord. */
ZAM_EXPORT t_zam_err jpatcher_connect(t_object *p, t_symbol *s, long argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
