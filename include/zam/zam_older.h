/*
 * Functions kept from the older object interface: error and placeholder
 * calls, clock and time wrappers, global settings, event serial numbers,
 * creation by class name, assistance string lists and named connections.
 *
 * String lists have the old resource form: a 16-bit signed count (native
 * order) followed by that many strings, each a length byte (0 to 255) and
 * its characters.
 *
 * A named connection lets objects find a server object by name: the server
 * announces itself with connection_server, clients join with
 * connection_client and hear the server's selectors.  Clients are chained
 * through a link field of their own, reached through the client-link
 * function that the clients' code supplies: link(client, &cell) returns the
 * client after this one and stores in cell the address of this client's
 * link field.  A client hears a selector as method(client, server,
 * argument), the method found with getfn.  Main thread only.
 */
#ifndef ZAM_OLDER_H
#define ZAM_OLDER_H
#include "zam_types.h"
#include "zam_sched.h"
ZAM_EXTERN_C_BEGIN

/* ---- Errors and placeholders. ---- */

/* Posts "\xA5 external object error:", then the format with up to four
 * argument words. */
ZAM_EXPORT void exterror(const char *format, ...);
ZAM_EXPORT void c_notyet(void);
ZAM_EXPORT void SIOUXclrscr(void);
ZAM_EXPORT void *callback_new(void);

/* ---- Clocks and time. ---- */

ZAM_EXPORT void clock_xdelay(t_clock *c, t_atom_long delay);
ZAM_EXPORT void clock_xset(t_clock *c, t_atom_long time);
ZAM_EXPORT void clock_xunset(t_clock *c);
/* The scheduler's current time, truncated. */
ZAM_EXPORT t_atom_long getschedtime(void);
ZAM_EXPORT t_atom_long gettime(void);
/* The external time and its format. */
ZAM_EXPORT extern double g_zam_exttime;
ZAM_EXPORT extern short g_zam_extfmt;
ZAM_EXPORT t_atom_long getexttime(void);
ZAM_EXPORT short clock_getextfmt(void);

/* ---- Global settings. ---- */

/* The default path ID. */
ZAM_EXPORT short defvolume(void);
ZAM_EXPORT extern short g_zam_noworrymove;
ZAM_EXPORT void wind_noworrymove(short n);
/* The program's version number. */
ZAM_EXPORT extern short g_zam_versionnumber;
ZAM_EXPORT short zamversion(void);
/* The temporary resource-file number. */
ZAM_EXPORT extern short g_zam_tempresfile;
ZAM_EXPORT short tempfile(void);

/* ---- Creation and event serial numbers. ---- */

/* An object of the class named s, made through the creation object. */
ZAM_EXPORT void *newinstance(t_symbol *s, short argc, t_atom *argv);
/* Counts an event on the calling thread's kind (main or other) and clears
 * the empty symbol's binding. */
ZAM_EXPORT void evnum_incr(void);
ZAM_EXPORT t_atom_long evnum_get(void);

/* ---- Assistance strings. ---- */

/* The assistance text buffer: at most 255 characters and a terminator. */
#define ASSIST_STRING_MAXSIZE 256

/* Stores a string list under its number, replacing an earlier one (the list
 * stays the caller's and must outlive its use). */
ZAM_EXPORT void sysres_addstring(const void *list, short number);
/* 0 with the n-th string (1-based; 0 reads the first) copied into dst as a
 * terminated string, or -1 with dst emptied.  dst holds
 * ASSIST_STRING_MAXSIZE bytes. */
ZAM_EXPORT short sysres_getstring(short number, short n, char *dst);
/* Message 1 (an inlet) reads string index + firstinlet, any other message
 * string index + firstoutlet, of the list, and formats it with the
 * arguments after dst into dst (ASSIST_STRING_MAXSIZE bytes, always
 * terminated). */
ZAM_EXPORT void assist_string(short list, t_atom_long message, t_atom_long index, short firstinlet,
                              short firstoutlet, char *dst, ...);
/* Every inlet but the leftmost is cold: *flag becomes 1 for a non-zero
 * index and is left alone for index 0. */
ZAM_EXPORT void stdinletinfo(void *x, void *b, t_atom_long index, char *flag);
ZAM_EXPORT void stdassist(void *x, void *b, t_atom_long message, t_atom_long index, char *dst);
ZAM_EXPORT void assist_text(void *x, void *b, t_atom_long message, t_atom_long index, char *dst);
ZAM_EXPORT void assist_sprintf(char *dst, const char *format, ...);

/* ---- Named connections. ---- */

typedef void *(*t_connection_linkfn)(void *client, void ***cell);

/* The object becomes the server of the name: the clients hear "freeserver"
 * from an earlier server and "newserver" from this one. */
ZAM_EXPORT void connection_server(void *x, const char *name);
/* Joins the name's clients: the server (null while there is none), or
 * (void *)-1 without joining when the server's class is not classname. */
ZAM_EXPORT void *connection_client(void *x, const char *name, t_symbol *classname, t_connection_linkfn link);
/* From the server: every client hears the selector with the argument. */
ZAM_EXPORT void connection_send(void *x, const char *name, t_symbol *selector, void *argument);
/* The server leaves (the clients hear "freeserver"; with no clients the
 * connection goes), or a client leaves the chain. */
ZAM_EXPORT void connection_delete(void *x, const char *name);

/* Sends atoms through an outlet by their kind: one long or float as a
 * number, one symbol as that message without arguments; several atoms
 * starting with a number as "list", starting with a symbol as that message
 * with the rest.  Nothing for no atoms or another first atom. */
ZAM_EXPORT void *outlet_atoms(void *outlet, short argc, t_atom *argv);

ZAM_EXTERN_C_END
#endif
