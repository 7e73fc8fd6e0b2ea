/*
 * The remote-object protocol: two processes of one user drive each other's
 * objects.  A client call opens a connection to the peer, sends one request
 * line, reads one response and closes the connection; the server of this
 * process (the "zamserver" singleton) answers the peer's requests on the
 * main thread.
 *
 * Transport.  A TCP port on the loopback address (URL
 * "zamremote://127.0.0.1:<port>") or a local socket (URL: a bare name) whose
 * file is named after the peer's name in the folder
 * "/tmp/com.velmor19.<uid>", made with mode 0700 and refused unless it is a
 * folder of this user (not a link) with mode 0700 or 0755 inside a sticky
 * folder of the super-user.  Both ends check that the other is a process
 * of this user (a local socket's credentials; for TCP the owner of the
 * peer's end in the kernel's socket table) and refuse, with a console
 * message, a process of another user.  A peer is held to limits: a message
 * line of at most 1 MB, content of at most 64 MB, reads that give up after
 * 30 s, and a bounded number of connections served at once.
 *
 * Requests and responses (selectors): "object_new_typed" (namespace, class,
 * arguments) -> result, id; "object_get" (name) -> result, id; "object_free"
 * (id) -> result; "object_method_typed" (id, selector, arguments) ->
 * result, return value (an object returned travels as its class name and
 * its "serializeblob" bytes as content); "object_attr_setvalueof" (id,
 * name, values) -> result (-1 for an attribute the user may not set);
 * "object_attr_getvalueof" (id, name) -> result, values.  Any other request
 * is answered "<selector>_response" -1 and its connection closed.  A result
 * is 0 for success, -1 for a malformed request or a missing object, else
 * the operation's own result.  Ids count from 1 and are never reused; an
 * entry follows its object (freed there, it hands out nothing).
 */
#ifndef ZAM_REMOTE_H
#define ZAM_REMOTE_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

/* ---- Client calls (any thread).  The _flags forms send flags (bit 0: not
 * to be run inside another request's wait); the plain forms send 0. ---- */

/* A handle (class "remoteobject") of a new object made by the peer, or
 * null.  Freeing the handle (object_free) frees the peer's object. */
ZAM_EXPORT t_object *remote_object_new_typed(const char *url, t_symbol *name_space, t_symbol *classname,
                                             t_atom_long argc, t_atom *argv, t_atom_long contentlength,
                                             char *content);
ZAM_EXPORT t_object *remote_object_new_typed_flags(const char *url, t_symbol *name_space, t_symbol *classname,
                                                   t_atom_long argc, t_atom *argv, t_atom_long flags,
                                                   t_atom_long contentlength, char *content);
/* A handle of the peer's object bound to the name, or null. */
ZAM_EXPORT t_object *remote_object_get(const char *url, t_symbol *name, t_atom_long contentlength, char *content);
ZAM_EXPORT t_object *remote_object_get_flags(const char *url, t_symbol *name, t_atom_long flags,
                                             t_atom_long contentlength, char *content);
/* Calls a typed method of the peer's object: the peer's result, or -1 when
 * the handle, the connection or the response failed.  rv (may be null)
 * receives the method's return value: an object returned is rebuilt here
 * (the caller frees it), otherwise a copy of the atom. */
ZAM_EXPORT t_atom_long remote_object_method_typed(t_object *x, t_symbol *selector, t_atom_long argc, t_atom *argv,
                                                  t_atom *rv, t_atom_long contentlength, char *content);
ZAM_EXPORT t_atom_long remote_object_method_typed_flags(t_object *x, t_symbol *selector, t_atom_long argc,
                                                        t_atom *argv, t_atom *rv, t_atom_long flags,
                                                        t_atom_long contentlength, char *content);

/* Sets an attribute of the peer's object: the peer's result, or -1. */
ZAM_EXPORT t_atom_long remote_object_attr_setvalueof(t_object *x, t_symbol *attrname, t_atom_long argc,
                                                     t_atom *argv, t_atom_long contentlength, char *content);
ZAM_EXPORT t_atom_long remote_object_attr_setvalueof_flags(t_object *x, t_symbol *attrname, t_atom_long argc,
                                                           t_atom *argv, t_atom_long flags,
                                                           t_atom_long contentlength, char *content);
/* Reads an attribute of the peer's object into a new array (*argc, *argv;
 * the caller frees it with sysmem_freeptr): the peer's result, or -1. */
ZAM_EXPORT t_atom_long remote_object_attr_getvalueof(t_object *x, t_symbol *attrname, t_atom_long *argc,
                                                     t_atom **argv, t_atom_long contentlength, char *content);
ZAM_EXPORT t_atom_long remote_object_attr_getvalueof_flags(t_object *x, t_symbol *attrname, t_atom_long *argc,
                                                           t_atom **argv, t_atom_long flags,
                                                           t_atom_long contentlength, char *content);

/* ---- The server (main thread unless said). ---- */

/* The server singleton ("zamserver", namespace "nobox"), made when none
 * exists; freed at quit or with object_free. */
ZAM_EXPORT t_object *zamserver_new(void);
/* Listens, from a later main-thread pass, on the TCP port (a long) or the
 * local socket (a symbol) of the first atom; the peer's URL becomes
 * "zamremote://127.0.0.1:<port + 1>" or the name followed by "_LS".  When
 * listening fails, an error is posted and the URL is cleared. */
ZAM_EXPORT void zamserver_start(t_object *x, t_symbol *s, t_atom_long argc, t_atom *argv);
/* Stops listening, answers the waiting requests with a failure and waits
 * for the connections' threads: 0, or -1 when it did not listen.  Call it
 * before freeing a listening server (a free function may not wait). */
ZAM_EXPORT t_atom_long zamserver_stop(t_object *x);
ZAM_EXPORT t_object *zamserver_getinstance(void);
/* Runs the queued requests; with fromread set, not those whose flags have
 * bit 0. */
ZAM_EXPORT void zamserver_serviceconnections(t_atom_long fromread);
/* The number of queued requests (any thread; 0 without a server). */
ZAM_EXPORT t_atom_long zamserver_connectionspending(void);
/* The object handed out to the peer under an id, or null. */
ZAM_EXPORT t_object *zamserver_getobjectfromid(t_object *x, t_atom_long id);
/* The content of the request whose command is running: 0, else -1 (both
 * outputs cleared). */
ZAM_EXPORT t_zam_err zamserver_getcontent(t_atom_long *contentlength, char **content);
/* The peer's URL held by the server.  Without a server, one is started
 * from the text after "/sms " on the application's command line ("zok"
 * when the application keeps none) and its URL returned; null when none
 * is given or the server cannot listen. */
ZAM_EXPORT t_symbol *zamserver_getremoteurl(void);

ZAM_EXTERN_C_END
#endif
