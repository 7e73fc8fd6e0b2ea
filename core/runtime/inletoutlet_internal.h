// Kernel-private parts of outlets, inlets and connections: the records'
// layouts, the per-thread sending record and the guard's slow paths, which
// live in core/runtime/msgstack.cpp.
#pragma once

#include "zam/zam_inletoutlet.h"
#include "zam/zam_hashtab.h"

#include "core/objects/obex_internal.h"

#include <atomic>
#include <stddef.h>
#include <stdint.h>

// The kernel's own entries to the sending calls: the same functions as
// outlet_int and outlet_float, reached by a direct call from the kernel's
// built-in classes rather than through the library's symbol table (one
// indirect jump less per hop of a chain).
extern "C" void *zam_outlet_int_direct(void *outlet, t_atom_long v);
extern "C" void *zam_outlet_float_direct(void *outlet, double f);

// Outlet flag bits.
enum { OUTLET_PASSTHROUGH = 0x1, OUTLET_DISABLED = 0x10 };
// Inlet flag bits.
enum { INLET_PASSTHROUGH = 0x1, INLET_EXCLUSIVE = 0x4 };
// Connection node flag bits.
enum { DLL_MONITOR = 0x1, DLL_BREAK = 0x2 };

// An outlet (short header).
struct outlet {
    t_messlist *o_messlist;
    t_ptr_int o_magic;
    t_dll *o_connections; // head of the connection list, in sending order
    // While the list holds one connection without a monitor: that node, and
    // a copy of its receiver and method, beside the head, so that a hop
    // reads the receiver from the outlet rather than from the node (see
    // zam_io::outlet_relinked).  Null otherwise.
    t_dll *o_single;
    void *o_single_target;
    method o_single_method;
    t_symbol *o_type;     // "bang", "int", "float", "list", or null
    t_object *o_owner;
    t_inlet *o_chain;     // the inlet record this outlet is the receiver of
    t_outlet *o_next;     // the owner's next outlet
    char o_flags;
    t_int32 o_xpos;       // left edge of the drawn outlet in its box (kept by the box)
    t_ptr_int o_word1;    // two words travelling with the connection list
    t_ptr_int o_word2;
};

// An inlet record (short header); laid out like the obex placeholder.
struct inlet {
    t_messlist *i_messlist;
    t_ptr_int i_magic;
    void *i_receiver;
    t_object *i_owner;
    t_symbol *i_type;
    method i_fn;
    t_inlet *i_next;
    t_dll *i_feeders; // nodes naming the outlets connected here
    short i_flags;
    t_int32 i_xpos;   // left edge of the drawn inlet in its box (kept by the box)
    t_hashtab *i_obex;
};

static_assert(offsetof(inlet, i_receiver) == offsetof(t_obex_container, receiver), "inlet layout");
static_assert(offsetof(inlet, i_owner) == offsetof(t_obex_container, owner), "inlet layout");
static_assert(offsetof(inlet, i_next) == offsetof(t_obex_container, next), "inlet layout");
static_assert(offsetof(inlet, i_obex) == offsetof(t_obex_container, obex), "inlet layout");
static_assert(offsetof(inlet, i_xpos) == offsetof(t_obex_container, xpos), "inlet layout");
static_assert(sizeof(inlet) == sizeof(t_obex_container), "inlet layout");

// A connection node.  In an outlet's list: target = receiver, method = the
// cached method of a typed outlet.  In an inlet's feeders list: target =
// the outlet's connection node, method = the feeding outlet.
struct _dll {
    t_object d_ob;
    t_dll *d_next;
    t_dll *d_prev;
    void *d_target;
    method d_method;
    t_ptr_int d_flags;
    t_hashtab *d_obex;
};

// A proxy (full header).
struct _proxy {
    t_object p_ob;
    t_atom_long *p_stuffloc;
    t_object *p_owner;
    t_atom_long p_inlet;
    method p_int;
    method p_bang;
    method p_float;
    method p_list;
    t_symbol *p_anythingmap;
};

// The per-thread sending record.
struct zam_sendrecord {
    uintptr_t outer;   // stack pointer of the outermost outlet call running, or 0
    uintptr_t limit;   // the stack must stay above this address
    t_object *owner;   // the object whose outlet overflowed
    t_atom_long flag;  // an overflow is unwinding on this thread
};

namespace zam_io {

// The calling thread's record (no allocation).
zam_sendrecord *sendrecord();

// The guard's two switches, side by side and private to the kernel, so that
// every outlet call reads both directly: the pending overflow states
// (changed only with atomic add and subtract) and the debugger's trace
// switch (one flag test per outlet call when off).
struct SendSwitches {
    std::atomic<t_atom_long> overflow_count{0};
    std::atomic<t_atom_long> trace{0};
};
__attribute__((visibility("hidden"))) extern SendSwitches g_switches;
// The same two, by name.
extern std::atomic<t_atom_long> &g_overflow_count;
extern std::atomic<t_atom_long> &g_trace;

bool is_outlet(const void *x);

// Sets the outlet's single-connection copy (o_single) again from its list.
// Called, under the global critical region, wherever the list or the
// monitor flag of one of its nodes changes.
void outlet_relinked(t_outlet *o);
bool is_inlet(const void *x);

// ---- Slow paths of the guard (core/runtime/msgstack.cpp). ----

// 1 when the outlet's owner lies in a top patcher with disabled outlets.
bool sender_disabled(t_outlet *x);
// Starts unwinding this thread after the stack limit was passed by the
// outlet call whose stack pointer is sp.
void overflow(t_outlet *x, zam_sendrecord *r, uintptr_t sp);
// The outermost outlet call ended with the overflow flag set.
void overflow_finish(zam_sendrecord *r);

// ---- The debugger's hooks (only called while tracing). ----

// Pushes a node for the message; false when the call (stack pointer sp)
// must return at once (abort pending or inside the trace loop), its mark of
// the outermost call already undone.
bool debug_enter(t_outlet *x, t_symbol *s, short argc, const t_atom *argv, zam_sendrecord *r, uintptr_t sp);
// Per connection; true when the outlet must stop going through its list.
bool debug_target(t_outlet *x, t_dll *node);
// Pops this outlet's node.
void debug_pop(t_outlet *x);
// Empties the thread's message stack.
void debug_clear();
// Whether the hooks run on this thread now (main thread or no overdrive).
bool debug_here();

} // namespace zam_io
