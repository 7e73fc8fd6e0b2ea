// Kernel-private parts of the named buses: the hub's layout, shared by the
// hub and the send, receive and value classes.
#pragma once

#include "zam/zam_buses.h"
#include "zam/zam_linklist.h"

#include <vector>

struct _through {
    t_object t_ob;
    void *t_outlet;         // the receivers' connections
    t_symbol *t_name;
    t_atom_long t_refcount;
    t_atom *t_data;         // the value objects' shared message
    short t_count;
    t_scheduler *t_sched;   // null for the main hub
    t_linklist *t_peers;    // peer hubs (not freed with the list), made on first need
};


// The boxes of a bus: every send, receive and value box on the hub in the
// patchers that windows show and the patchers below them (at most 256), in
// patcher order; through_search_fun adds one patcher's.  through_dblclick
// lists them as "class bus (patcher title)" in a pop-up menu at the mouse
// and shows the chosen box: its patcher in front, the box selected.
t_atom_long through_search(t_through *hub, std::vector<t_object *> *boxes);
void through_search_fun(t_object *patcher, void *arg);
void through_dblclick(t_through *hub);
