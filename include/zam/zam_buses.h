/*
 * Named buses: objects exchange messages without patch cords by naming a
 * bus.  A hub (old-style class "through") is bound as the thing of the bus
 * name's symbol; "receive" objects connect their outlets to the hub's
 * outlet, "send" objects send through the hub, and "value" objects share
 * one stored message through it.  Receives that belong to a private
 * scheduler hang on a peer hub of the same name (not bound), one per
 * scheduler.
 *
 * Names that begin with "##" or "__" belong to the kernel's hooks (see
 * zam_hooks.h) and are refused as bus names.
 *
 * Hubs are made and freed on the main thread; sending works on any thread.
 */
#ifndef ZAM_BUSES_H
#define ZAM_BUSES_H
#include "zam_types.h"
#include "zam_sched.h"
ZAM_EXTERN_C_BEGIN

/* A hub (layout private to the kernel). */
typedef struct _through t_through;

/* The hub bound to the name, made and bound when the name is free, with
 * one more reference.  Null (posting "%s: already exists") when the name's
 * thing is something other than a hub, or (posting "%s: name reserved for
 * the kernel") for a hook name. */
ZAM_EXPORT t_through *through_new(t_symbol *name);
/* One reference less; at 0 the hub is freed and its name unbound. */
ZAM_EXPORT void through_detach(t_through *hub);
/* Connects receiver (usually a receive's outlet) to the hub's outlet, or,
 * with a scheduler, to the outlet of that scheduler's peer hub (made when
 * missing). */
ZAM_EXPORT void through_add(t_through *hub, t_scheduler *scheduler, void *receiver);
ZAM_EXPORT void through_rm(t_through *hub, t_scheduler *scheduler, void *receiver);
/* The peer hub of that scheduler, or null. */
ZAM_EXPORT t_through *through_findpeer(t_through *hub, t_scheduler *scheduler);
/* The comparison used to find a peer: 1 when the peer's scheduler is s. */
ZAM_EXPORT t_atom_long through_findschedfun(t_through *peer, t_scheduler *s);
/* The hub class: a symbol's thing is a hub when its class is this one. */
ZAM_EXPORT t_class *through_getclass(void);
/* The hub of a name, or null when the name is not bound to a hub. */
ZAM_EXPORT t_through *through_find(t_symbol *name);
/* The name and the stored message (the value objects' shared value). */
ZAM_EXPORT t_symbol *through_getname(t_through *hub);
ZAM_EXPORT short through_getdata(t_through *hub, t_atom **atoms);
/* Makes room for count stored atoms (re-allocated only when the count
 * changes); 0, or -1 without memory (the stored message is then empty). */
ZAM_EXPORT t_zam_err through_newdata(t_through *hub, short count);
/* Serves one hub: "bang", "int", "float", "list" and anything else go out
 * of its outlet. */
ZAM_EXPORT void through_sendit(t_through *hub, t_symbol *selector, short argc, t_atom *argv);
/* Sends to the main hub, then to each peer hub.  A peer of another
 * scheduler than a non-null sending scheduler is skipped (flags bit 0) or
 * reached through a zero-delay scheduled call; last, the device (when
 * given) hears "handlesend" with the name, selector and atoms. */
ZAM_EXPORT void through_scheduler_sendit(t_through *hub, t_scheduler *scheduler, t_object *device, t_atom_long flags,
                                         t_symbol *selector, short argc, t_atom *argv);
ZAM_EXPORT void through_scheduler_bang(t_through *hub, t_scheduler *scheduler, t_object *device, t_atom_long flags);
ZAM_EXPORT void through_scheduler_int(t_through *hub, t_scheduler *scheduler, t_object *device, t_atom_long flags,
                                      t_atom_long n);
ZAM_EXPORT void through_scheduler_float(t_through *hub, t_scheduler *scheduler, t_object *device,
                                        t_atom_long flags, double f);
ZAM_EXPORT void through_scheduler_list(t_through *hub, t_scheduler *scheduler, t_object *device, t_atom_long flags,
                                       short argc, t_atom *argv);
ZAM_EXPORT void through_scheduler_anything(t_through *hub, t_scheduler *scheduler, t_object *device,
                                           t_atom_long flags, t_symbol *selector, short argc, t_atom *argv);

/* The box classes, built at start-up. */
ZAM_EXPORT t_class *send_getclass(void);
ZAM_EXPORT t_class *receive_getclass(void);
ZAM_EXPORT t_messlist *receive_getmesslist(void);
ZAM_EXPORT t_class *value_getclass(void);

/* Constructors, as the creation object "#N" calls them. */
ZAM_EXPORT void *send_new(t_symbol *name);
ZAM_EXPORT void *receive_new(t_symbol *name);
ZAM_EXPORT void *value_new(t_symbol *s, long argc, t_atom *argv);

/* Start-up: builds "through", "send", "receive" and "value". */
ZAM_EXPORT void buses_init(void);

ZAM_EXTERN_C_END
#endif
