/*
 * The undo history of a patcher's controller.
 *
 * A command (class "jundo_command") is one recorded message: a selector and
 * its atoms, sent to a target when it executes.  A group (class
 * "jundo_commandgroup") is a named list of commands and nested groups,
 * newest first; executing it executes its items newest first.  A history
 * (class "jundo") holds the undo stack and the redo stack (two groups named
 * "undostack" and "redostack") and the object the commands are sent to.
 *
 * Pushing a finished transaction on the undo stack, outside a redo, empties
 * the redo stack and stamps the group with the next serial number (from 1).
 * Undo pops the top group and executes it while a new group with the same
 * name and serial number stands in for the redo stack: whatever the owner
 * pushes meanwhile (context 1) is collected there, and the new group then
 * goes on the redo stack.  Redo mirrors this on the undo stack.  So the
 * serial number of the top of the undo stack names the patcher's state.
 *
 * A command owns its atoms and every object held in them; a group owns its
 * items; a history owns both stacks.  A history may be given a depth limit:
 * beyond it the oldest groups of a stack are freed (the top, and so the
 * serial rules, are not affected).  Main thread only.
 */
#ifndef ZAM_JUNDO_H
#define ZAM_JUNDO_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef struct _jundo t_jundo;
typedef struct _jundo_command t_jundo_command;
typedef struct _jundo_commandgroup t_jundo_commandgroup;

/* Which stack: 0 the undo stack, 1 the redo stack. */
typedef enum {
    JUNDO_CONTEXT_UNDO = 0,
    JUNDO_CONTEXT_REDO = 1
} t_jundo_context;

/* Registers "jundo", "jundo_command" and "jundo_commandgroup" (once). */
ZAM_EXPORT void jundo_initclass(void);

/* ---- Commands. ---- */

/* A command with copies of name (may be null) and of the atoms; null on
 * failure.  The objects in object atoms become the command's. */
ZAM_EXPORT t_jundo_command *jundo_command_new(const char *name, t_symbol *message, t_atom_long argc,
                                              t_atom *argv);
ZAM_EXPORT void jundo_command_free(t_jundo_command *x);
ZAM_EXPORT void jundo_command_setname(t_jundo_command *x, const char *name);
ZAM_EXPORT const char *jundo_command_getname(t_jundo_command *x);
ZAM_EXPORT t_symbol *jundo_command_getmessage(t_jundo_command *x);
/* The command's own atoms (not a copy): 0, or -1 when a pointer is null. */
ZAM_EXPORT t_zam_err jundo_command_getargs(t_jundo_command *x, t_atom_long *argc, t_atom **argv);
/* Sends the message to target; the send's result. */
ZAM_EXPORT t_zam_err jundo_command_execute(t_jundo_command *x, t_object *target);

/* ---- Groups. ---- */

ZAM_EXPORT t_jundo_commandgroup *jundo_commandgroup_new(const char *name);
ZAM_EXPORT void jundo_commandgroup_free(t_jundo_commandgroup *x);
ZAM_EXPORT void jundo_commandgroup_setname(t_jundo_commandgroup *x, const char *name);
ZAM_EXPORT const char *jundo_commandgroup_getname(t_jundo_commandgroup *x);
/* Inserts at the front: 0. */
ZAM_EXPORT t_zam_err jundo_commandgroup_push(t_jundo_commandgroup *x, t_object *item);
/* Appends at the end: 0, or -1. */
ZAM_EXPORT t_zam_err jundo_commandgroup_append(t_jundo_commandgroup *x, t_object *item);
/* Takes the front item out (not freed): 0, or -1 and null when empty. */
ZAM_EXPORT t_zam_err jundo_commandgroup_pop(t_jundo_commandgroup *x, t_object **item);
/* Items directly in the group (a nested group counts one). */
ZAM_EXPORT t_atom_long jundo_commandgroup_numcommands(t_jundo_commandgroup *x);
ZAM_EXPORT t_atom_long jundo_commandgroup_getsize(t_jundo_commandgroup *x);
/* The item at index: 0, or -1. */
ZAM_EXPORT t_zam_err jundo_commandgroup_getindex(t_jundo_commandgroup *x, t_atom_long index, t_object **item);
ZAM_EXPORT t_zam_err jundo_commandgroup_getcommand(t_jundo_commandgroup *x, t_atom_long index, t_object **item);
/* When the oldest item is a command with that message, its arguments (as
 * jundo_command_getargs); 0 also when it is not; -1 for a null group or
 * message or an empty group. */
ZAM_EXPORT t_zam_err jundo_commandgroup_getargsiftopmatches(t_jundo_commandgroup *x, t_symbol *message,
                                                            t_atom_long *argc, t_atom **argv);
/* fn(command, data) for every command, nested groups walked in place;
 * 1 when a call returned non-zero (the walk stops), else 0. */
ZAM_EXPORT t_atom_long jundo_commandgroup_funall_break(t_jundo_commandgroup *x, method fn, void *data);
ZAM_EXPORT t_zam_err jundo_commandgroup_execute(t_jundo_commandgroup *x, t_object *target);

/* ---- Histories. ---- */

ZAM_EXPORT t_jundo *jundo_new(t_object *owner);
ZAM_EXPORT void jundo_free(t_jundo *x);
/* The stack a context names, or null. */
ZAM_EXPORT t_jundo_commandgroup *jundo_getundostack(t_jundo *x, t_jundo_context context);
ZAM_EXPORT t_jundo_context jundo_getcurrentcontext(t_jundo *x);
ZAM_EXPORT t_atom_long jundo_insideundo(t_jundo *x);
ZAM_EXPORT t_atom_long jundo_insideredo(t_jundo *x);
ZAM_EXPORT t_zam_err jundo_pushcommand(t_jundo *x, t_jundo_context context, t_object *item);
ZAM_EXPORT t_zam_err jundo_popcommand(t_jundo *x, t_jundo_context context, t_object **item);
ZAM_EXPORT t_object *jundo_topcommand(t_jundo *x, t_jundo_context context);
ZAM_EXPORT const char *jundo_topname(t_jundo *x, t_jundo_context context);
ZAM_EXPORT t_atom_long jundo_topserialnumber(t_jundo *x, t_jundo_context context);
ZAM_EXPORT t_atom_long jundo_canundo(t_jundo *x);
ZAM_EXPORT t_atom_long jundo_canredo(t_jundo *x);
/* 0 when something was undone (redone), -1 when there was nothing (or
 * the group collecting the inverse could not be made: nothing is lost). */
ZAM_EXPORT t_zam_err jundo_undo(t_jundo *x);
ZAM_EXPORT t_zam_err jundo_redo(t_jundo *x);
/* d gets "undo" holding "undostack" and "redostack": 0, or -1. */
ZAM_EXPORT t_zam_err jundo_appendtodictionary(t_jundo *x, t_object *d);

/* The most groups each stack keeps (0: no limit), trimmed at once. */
ZAM_EXPORT void jundo_setlimit(t_jundo *x, t_atom_long limit);
ZAM_EXPORT t_atom_long jundo_getlimit(t_jundo *x);
/* The limit new histories get (the preference "undolimit"); 0 at start. */
ZAM_EXPORT void jundo_setdefaultlimit(t_atom_long limit);
ZAM_EXPORT t_atom_long jundo_getdefaultlimit(void);

ZAM_EXTERN_C_END
#endif
