/*
 * Assistance texts of a box's inlets and outlets, as the editor shows them.
 *
 * assist_getstring: the text of inlet n (kind 1) or outlet n (kind 2) of a
 * box, counting from 0, written into text, which holds
 * ASSIST_STRING_MAXSIZE bytes and is always terminated.  When the box's
 * object has an "assist" method, the text is the box's description
 * ("description (name): " or "description: ") followed by what the method
 * writes into a buffer of its own of ASSIST_STRING_MAXSIZE bytes, cut to
 * fit.  Otherwise it is made from the box: "desc (name) outlet 2 (int)",
 * "desc inlet 2", or for inlet 0 the first four messages of the class,
 * "desc inlet 1 (bang,int,float,set...)".  *inletinfo becomes 0, or the
 * object's "inletinfo" answer for an inlet.  Nothing for a box without an
 * object.  Main thread only.
 */
#ifndef ZAM_JASSIST_H
#define ZAM_JASSIST_H
#include "zam_types.h"
#include "zam_older.h"
ZAM_EXTERN_C_BEGIN

ZAM_EXPORT void assist_getstring(t_object *b, t_atom_long kind, t_atom_long n, char *text, char *inletinfo);
/* The patcher class's "assist" (p the patcher, b the box holding it): the
 * comment of the inlet or outlet box whose port is that inlet or outlet of
 * the box; nothing when it has none (jpatcherlib/box/inletbox.cpp). */
ZAM_EXPORT void *jpatcher_assist(t_object *p, void *b, t_atom_long kind, t_atom_long n, char *text);

ZAM_EXTERN_C_END
#endif
