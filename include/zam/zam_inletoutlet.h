/*
 * Outlets, inlets and connections; proxies; the stack guard and the
 * message-stack debugger.
 *
 * An object sends through its outlets.  Each outlet keeps a list of
 * connections, newest first, each naming a receiver: an object (its leftmost
 * inlet) or an inlet record (one of the object's further inlets).  Sending
 * is synchronous and depth first: an outlet call runs every receiver's
 * method at once on the calling thread.  Typed outlets ("bang", "int",
 * "float", "list") call the method found when the connection was made;
 * untyped outlets look the method up on every message.  Sending allocates
 * nothing and takes no lock.
 *
 * Outlets are created right to left (each new one goes to the head of the
 * owner's list, outlet_append adds at the end); likewise inlet records.  The
 * leftmost inlet of an object is the object itself: inlet_nth(x, 0) is x.
 *
 * Connecting and disconnecting run inside the global timer critical region.
 *
 * Every outlet call runs the stack guard: a chain of messages that comes
 * within 20,000 bytes of the end of the thread's stack is cut, and the top
 * patcher of the object that overflowed has its outlets disabled until the
 * user dismisses "stack overflow -- outlets are disabled until this message
 * is cleared".
 */
#ifndef ZAM_INLETOUTLET_H
#define ZAM_INLETOUTLET_H
#include "zam_types.h"
ZAM_EXTERN_C_BEGIN

typedef struct outlet t_outlet;
typedef struct inlet t_inlet;
typedef struct _dll t_dll;
typedef struct _proxy t_proxy;

/* ---- Creating outlets and inlets (main thread, while objects are made). */

/* A new outlet at the head of the owner's outlet list; type null sends
 * anything.  Null for an owner without inlet and outlet words. */
ZAM_EXPORT void *c_outlet_new(void *owner, t_symbol *type);
/* A new outlet at the end of the owner's outlet list (the word is not
 * used). */
ZAM_EXPORT void *outlet_append(void *owner, void *ignored, t_symbol *type);
/* The older makers: by type name (null: untyped), or typed. */
ZAM_EXPORT void *outlet_new(void *owner, const char *type);
ZAM_EXPORT void *bangout(void *owner);
ZAM_EXPORT void *intout(void *owner);
ZAM_EXPORT void *floatout(void *owner);
ZAM_EXPORT void *listout(void *owner);

/* A new inlet record at the head of the owner's inlet list: messages that
 * arrive go to the receiver (the method is getfn(receiver, name), or a
 * do-nothing function without a name); type null accepts anything. */
ZAM_EXPORT void *c_inlet_new(void *owner, void *receiver, t_symbol *type, t_symbol *name);
/* The same at the end of the owner's inlet list. */
ZAM_EXPORT void *inlet_append(void *owner, void *receiver, t_symbol *type, t_symbol *name);
/* The older makers: inlet_new(owner, null) forwards everything to the
 * owner, inlet_new(owner, "name") sends "name" messages as "name";
 * intin/floatin(owner, n) with n from 1 to 9 turn numbers into "in<n>" and
 * "ft<n>" (another n: an error and null). */
ZAM_EXPORT void *inlet_new(void *owner, const char *type);
ZAM_EXPORT void *inlet4(void *owner, void *receiver, const char *type, const char *name);
ZAM_EXPORT void *intin(void *owner, short n);
ZAM_EXPORT void *floatin(void *owner, short n);

/* Replaces an inlet's receiver. */
ZAM_EXPORT void inlet_to(void *inlet, void *receiver);
/* Records the inlet in the chain field of the outlet that is its
 * receiver. */
ZAM_EXPORT void inlet_chain(void *inlet);
/* Marks the inlet exclusive. */
ZAM_EXPORT void inlet_exclusive(void *inlet);

/* ---- Structure. ---- */

/* Inlet records + 1 for the object itself (+0 for a class without its
 * leftmost inlet); 0 when the object only holds its hidden obex
 * placeholder. */
ZAM_EXPORT t_atom_long inlet_count(void *x);
/* n = 0: the object; n >= 1: the n-th inlet record; null out of range. */
ZAM_EXPORT void *inlet_nth(void *x, t_atom_long n);
/* 0-based position of an inlet record among its owner's inlets (the
 * object itself being 0), -1 when not found. */
ZAM_EXPORT t_atom_long inlet_ordinal(void *inlet);
ZAM_EXPORT t_class *inlet_getclass(void);
ZAM_EXPORT t_class *outlet_getclass(void);
ZAM_EXPORT t_atom_long outlet_count(void *x);
/* Outlet n counted from 0; null out of range. */
ZAM_EXPORT void *outlet_nth(void *x, t_atom_long n);
/* 0-based position of the outlet in its owner's list; -1 when not found. */
ZAM_EXPORT short outlet_ordinal(void *outlet);
/* The target of the first connection, or null. */
ZAM_EXPORT void *outlet_get(void *outlet);
/* 1 when a connection leads to x directly or through one of its inlet
 * records. */
ZAM_EXPORT t_atom_long outlet_connected(void *outlet, void *x);
/* Whether the outlet (followed back through chain inlets) has the type. */
ZAM_EXPORT t_atom_long outlet_s2(void *outlet, t_symbol *type);

/* ---- Connections (inside the global timer critical region). ---- */

/* 0 connected, 1 refused (the reason is posted). */
ZAM_EXPORT t_atom_long outlet_add(void *outlet, void *target);
/* 1 when outlet_add would connect, 0 when not; posts nothing. */
ZAM_EXPORT t_atom_long outlet_canadd(void *outlet, void *target);
ZAM_EXPORT void outlet_rm(void *outlet, void *target);
/* Tells the source object that the user connected or disconnected
 * ("userconnect" with the owner and the outlet). */
ZAM_EXPORT void outlet_notify(void *outlet);
/* On the connection to target: sets the node's flags (1 monitor, 2 break)
 * and stores the monitor under key; removes the key again. */
ZAM_EXPORT void outlet_addmonitor(void *outlet, t_object *monitor, void *target, t_symbol *key,
                                  t_atom_long flags);
ZAM_EXPORT void outlet_removemonitor(void *outlet, void *target, t_symbol *key, t_atom_long flags);
/* 0 sets, non-zero clears the outlet's disabled bit (read by
 * outlet_disint). */
ZAM_EXPORT void outlet_enable(void *outlet, t_atom_long on);

/* ---- Sending (any thread): 1 when the call ran, 0 when the stack guard
 * or the debugger stopped it. ---- */

ZAM_EXPORT void *outlet_bang(void *outlet);
ZAM_EXPORT void *outlet_int(void *outlet, t_atom_long n);
ZAM_EXPORT void *outlet_float(void *outlet, double f);
ZAM_EXPORT void *outlet_list(void *outlet, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void *outlet_anything(void *outlet, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void *outlet_anything_exact(void *outlet, t_symbol *s, short argc, t_atom *argv);
/* Like outlet_int, but an int outlet skips targets that are disabled
 * outlets. */
ZAM_EXPORT void *outlet_disint(void *outlet, t_atom_long n);
ZAM_EXPORT void *outlet_fixfix(void *outlet, t_atom_long a, t_atom_long b);
/* Grab sending: each receiver runs the message with its outlets swapped for
 * the replacement outlet and its siblings. */
ZAM_EXPORT void *outlet_substmess(void *outlet, void *replacement, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void *outlet_fanmess(void *outlet, void *replacement, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void substmess(void *x, void *stop, void *replacement, t_symbol *s, short argc, t_atom *argv);
/* For each connection into an inlet record whose owner's class is named
 * classname: object_method(owner, s, a, b).  No guard. */
ZAM_EXPORT void outlet_msg(void *outlet, t_symbol *classname, t_symbol *s, void *a, void *b);
/* fn(arg, target) for each connection. */
ZAM_EXPORT void outlet_call(void *outlet, method fn, void *arg);
ZAM_EXPORT void outlet_printout(void *outlet);

/* ---- Receiving. ---- */

/* The default "list" behaviour: spreads the atoms over the receiver's
 * inlets right of the first, then the first atom to the receiver. */
ZAM_EXPORT void stdlist(void *x, t_symbol *s, short argc, t_atom *argv);
/* The object's "int" method with a float. */
ZAM_EXPORT void stdfloat(void *x, double f);
/* Posts why x cannot take s. */
ZAM_EXPORT void nomess(void *x, t_symbol *s);
/* Calls x's method for s with 0 to 3 of the words a, b, c (type 0..3). */
ZAM_EXPORT void *varmess(void *x, t_symbol *s, short type, void *a, void *b, void *c);
/* Posts what kind of record x is. */
ZAM_EXPORT void printobject(void *x);

/* ---- Connection nodes. ---- */

ZAM_EXPORT t_dll *dll_new(t_dll *head);
ZAM_EXPORT void dll_free(t_dll *d);
ZAM_EXPORT void dll_relink(t_dll *d, t_dll *head);
ZAM_EXPORT t_zam_err dll_addentry(t_dll *d, t_symbol *key, t_object *entry);
ZAM_EXPORT t_zam_err dll_removeentry(t_dll *d, t_symbol *key);
ZAM_EXPORT void dll_notify(t_dll *d, t_symbol *key, t_symbol *s, short argc, t_atom *argv);
ZAM_EXPORT void dll_initclass(void);

/* ---- Proxies. ---- */

/* A receiver for inlet number n of owner: a new untyped inlet record at the
 * head of the owner's inlets leads to it; while a message passes through
 * it *stuffloc (when given) and proxy_getinlet(owner) answer n. */
ZAM_EXPORT void *proxy_new(void *owner, t_atom_long n, t_atom_long *stuffloc);
/* The number of the inlet the current message came in by (0: the leftmost
 * inlet, or no proxy message on this thread). */
ZAM_EXPORT t_atom_long proxy_getinlet(t_object *x);
ZAM_EXPORT void proxy_init(void);

/* ---- The stack guard. ---- */

/* The top patcher of the patcher in x's obex ("#P"), or null. */
ZAM_EXPORT t_object *object_top_patcher(t_object *x);
/* The top patcher's disabled-outlets byte; 0 without a top patcher. */
ZAM_EXPORT t_atom_long object_patcher_outletsdisabled(t_object *x);
/* Disables the outlets of x's top patcher and queues the message telling
 * the user. */
ZAM_EXPORT void object_patcher_disableoutlets(t_object *x);
ZAM_EXPORT t_object *outlet_error_listener_new(t_object *x);
/* Forgets every pending overflow. */
ZAM_EXPORT void outlet_resume(void);

/* What the patcher model provides to the stack guard: the top patcher of a
 * patcher, its disabled-outlets byte, and the patcher message the user
 * dismisses (after which the patcher sends "errordismissed" with param to
 * owner).  Until they are installed no object has a top patcher. */
typedef struct _zam_patcherservices {
    t_object *(*get_toppatcher)(t_object *patcher);
    char (*get_outletsdisabled)(t_object *patcher);
    void (*set_outletsdisabled)(t_object *patcher, char on);
    void (*error_obtrusive_owner)(t_object *patcher, t_object *x, const char *text, t_object *owner, void *param);
} t_zam_patcherservices;
/* The table must stay valid while installed; null uninstalls. */
ZAM_EXPORT void outlet_setpatcherservices(const t_zam_patcherservices *services);

/* ---- The message-stack debugger. ---- */

typedef struct _msg_stack t_msg_stack;
typedef struct _msg_stack_node t_msg_stack_node;

ZAM_EXPORT void msg_stack_init(void);
/* The calling thread's stack, made on first use. */
ZAM_EXPORT t_msg_stack *msg_stack_current(void);
ZAM_EXPORT t_atom_long msg_stack_objectcount(void);
ZAM_EXPORT t_atom_long msg_stack_contains_object(t_object *x);
ZAM_EXPORT t_atom_long msg_debug_canstep(void);
/* 1 while the debugger steps through a message (objects on its stack must
 * not be freed). */
ZAM_EXPORT t_atom_long msg_debug_intraceloop(void);
ZAM_EXPORT t_atom_long msg_debug_canpause(void);
ZAM_EXPORT void msg_debug_step(void);
ZAM_EXPORT void msg_debug_continue(void);
ZAM_EXPORT void msg_debug_autocontinue(void);
ZAM_EXPORT void msg_debug_abort(void);
ZAM_EXPORT void msg_debug_pause(void);
ZAM_EXPORT void msg_debug_setautostep(t_atom_long on);
ZAM_EXPORT void msg_debug_pollautostep(void);
/* The trace switch, for the application shell's trace_enable. */
ZAM_EXPORT void msg_debug_settrace(t_atom_long on);
ZAM_EXPORT t_atom_long msg_debug_gettrace(void);

ZAM_EXTERN_C_END
#endif
