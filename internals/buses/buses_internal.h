// Kernel-private parts of the named buses: the hub's layout, shared by the
// hub and the send, receive and value classes.
#pragma once

#include "zam/zam_buses.h"
#include "zam/zam_linklist.h"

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

