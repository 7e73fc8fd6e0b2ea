// Directed multigraphs of nodes with numbered ports.
//
// Walks keep the nodes on the current path, so that a walk over a cycle
// ends even when items may be passed more than once; the dependency order
// keeps the nodes being shifted, so that a cycle met while shifting is
// reported instead of shifting round it for ever.
#include "zam/zam_multigraph.h"

#include "zam/zam_class.h"
#include "zam/zam_linklist.h"
#include "zam/zam_obex.h"
#include "zam/zam_registry.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Builds directed graphs out of node and edge objects, where an edge is listed both under its
// source's outlet and under its destination's inlet. The graph calls wrap the node calls: these
// change the port lists and edge counts, and the graph then compares the counts from before and
// after to keep its roots and leaves current. Walks and the dependency order read the same port
// lists, the latter starting from the leaves for a whole graph. The three classes are registered
// by whichever constructor runs first. Lists refer to their items without owning them, so nodes
// and edges are freed separately.
t_class *s_node_class = nullptr;
t_class *s_edge_class = nullptr;
t_class *s_graph_class = nullptr;

// The same edge sits in two port lists and often in a graph's edge list too, so no list can be its
// owner. Returns null if the list can't be made, which callers test.
t_linklist *ref_list() {
    t_linklist *l = linklist_new();
    if (l) linklist_flags(l, ZAM_ITEM_REF);
    return l;
}

// The items of a list, taken at once, so that callbacks may change it.
template <typename T>
std::vector<T *> items(t_linklist *l) {
    std::vector<T *> out;
    const t_atom_long n = linklist_getsize(l);
    if (n <= 0) return out;
    std::vector<void *> raw(static_cast<size_t>(n));
    // Only the number of items actually written is used, not the size asked for earlier.
    const t_atom_long got = linklist_makearray(l, raw.data(), n);
    for (t_atom_long i = 0; i < got; ++i) out.push_back(static_cast<T *>(raw[static_cast<size_t>(i)]));
    return out;
}

// Either of the two "not" flags wins over MULTIGRAPH_DATA_MEMORY and leaves the data alone. With
// flags of 0 the data counts as an owned object and is freed as one.
void free_data(void *data, t_atom_long flags) {
    if (!data || (flags & (MULTIGRAPH_DATA_NOTOWNED | MULTIGRAPH_DATA_NOTOBJECT))) return;
    if (flags & MULTIGRAPH_DATA_MEMORY)
        sysmem_freeptr(data);
    else
        freeobject(static_cast<t_object *>(data));
}

// A missing argument or one that isn't a long gives 0, which multinode_new then raises to one
// port.
t_atom_long arg_long(t_atom_long argc, t_atom *argv, t_atom_long i) {
    return i < argc && argv && (argv[i].a_type == A_LONG) ? argv[i].a_w.w_long : 0;
}

void *node_ctor(t_symbol *, t_atom_long argc, t_atom *argv) {
    return multinode_new(arg_long(argc, argv, 0), arg_long(argc, argv, 1), nullptr, MULTIGRAPH_DATA_NOTOWNED);
}
// An edge needs two end nodes, which arguments can't supply here, so edges come from multiedge_new
// alone.
void *edge_ctor(t_symbol *, t_atom_long, t_atom *) { return nullptr; }
void *graph_ctor(t_symbol *, t_atom_long, t_atom *) { return multigraph_new(nullptr, 0); }

// ---- Walks. ----

struct Walk {
    // Picks the direction, what is handed to the callback (node, data or edge), and when to stop
    // or skip.
    t_atom_long flags;
    multinode_iterfn fn;
    void *arg;
    std::unordered_set<void *> passed;       // with MULTINODE_ITER_ONCE
    std::unordered_set<t_multinode *> onpath; // always
};

// Depth first: an item goes to the callback before anything beyond it is walked. Without
// MULTINODE_ITER_ONCE a node reached by two routes is passed twice: with A to B, A to C, B to D
// and C to D, a walk from A passes B, D, C, D.
void walk_from(Walk &w, t_multinode *node) {
    const bool up = w.flags & MULTINODE_ITER_INPUTS;
    if ((up ? node->incount : node->outcount) == 0) return;
    w.onpath.insert(node);
    const t_atom_long ports = up ? node->numinputs : node->numoutputs;
    t_linklist **lists = up ? node->inputs : node->outputs;
    for (t_atom_long p = 0; lists && p < ports; ++p) {
        for (t_multiedge *e : items<t_multiedge>(lists[p])) {
            t_multinode *next = up ? e->source : e->destination;
            void *item = (w.flags & MULTINODE_ITER_EDGES)  ? static_cast<void *>(e)
                         : (w.flags & MULTINODE_ITER_DATA) ? (next ? next->data : nullptr)
                                                           : static_cast<void *>(next);
            // The key is the item handed over, not the node. With MULTINODE_ITER_DATA, two nodes
            // sharing one data pointer count as one, and the second is neither passed nor walked
            // beyond.
            if (w.flags & MULTINODE_ITER_ONCE) {
                if (!w.passed.insert(item).second) continue;
            }
            const t_atom_long r = w.fn(item, w.arg);
            // Ends the loops over this node's edges only. The calls further up the path go on with
            // their own next edge, so a callback that needs a lasting answer keeps it in its
            // argument.
            if ((w.flags & MULTINODE_ITER_BREAK) && r) {
                w.onpath.erase(node);
                return;
            }
            // A node already on the path is still passed to the callback but not entered. With A
            // to B and B to A, a walk from A passes B, then A, and ends.
            if (!(w.flags & MULTINODE_ITER_SHALLOW) && next && !w.onpath.count(next)) walk_from(w, next);
        }
    }
    // Leaving the path lets another route enter this node again later in the same walk.
    w.onpath.erase(node);
}

struct Find {
    t_multinode *target;
    bool found;
};

// The result is stored in the Find, because multinode_iterfun returns 0 whether or not the
// callback stopped the walk.
t_atom_long findfn(void *item, void *arg) {
    auto *f = static_cast<Find *>(arg);
    if (item == f->target) {
        f->found = true;
        return 1;
    }
    return 0;
}

// ---- Dependency order. ----

struct Dep {
    // Place number of each node in the order being built, which runs from dependents to sources
    // until finish reverses it. A source must therefore have a higher number than the nodes it
    // feeds.
    std::unordered_map<t_multinode *, long> pos;
    // Nodes whose shift is still in progress; meeting one again means a cycle that need not pass
    // through the origin.
    std::unordered_set<t_multinode *> shifting;
    t_linklist *result = nullptr;
    // Numbers are not reused: a shifted node takes a new one and leaves a gap, so comparing two
    // numbers still tells which node comes later in the list.
    long counter = 1;
    t_multinode *cycle = nullptr;

    void place(t_multinode *n) {
        pos[n] = counter++;
        linklist_append(result, n);
    }

    // Moves s to the end of the list, behind origin, and then its already placed sources behind s
    // in turn. Sources not yet placed are left for visit. Returns false with cycle set when the
    // chain of sources leads back to origin or to a node still being shifted.
    bool shift(t_multinode *s, t_multinode *origin) {
        if (!shifting.insert(s).second) {
            cycle = s;
            return false;
        }
        // This is the number place is about to give s. A source with a smaller one was placed
        // before the move and must follow; one with a larger number already lies behind s.
        const long q = counter;
        linklist_chuckobject(result, s);
        place(s);
        for (t_atom_long p = 0; s->inputs && p < s->numinputs; ++p) {
            for (t_multiedge *e : items<t_multiedge>(s->inputs[p])) {
                t_multinode *t = e->source;
                if (!t) continue;
                if (t == origin) {
                    cycle = origin;
                    return false;
                }
                auto it = pos.find(t);
                if (it != pos.end() && it->second < q && !shift(t, origin)) return false;
            }
        }
        // Skipped on failure, which is harmless because the whole order is then given up.
        shifting.erase(s);
        return true;
    }

    // Places n's sources behind n, shifting those that lie before it, and then visits the newly
    // placed ones. Say C takes inputs from A and then B, and A also feeds B: C, A, B get 1, 2, 3.
    // Visiting B finds A at 2, below 3, and shifts it to 4, so the list is C, B, A and reverses to
    // A, B, C.
    bool visit(t_multinode *n) {
        if (!pos.count(n)) place(n);
        // Read only now, since a node placed by its dependent's visit may have been shifted while
        // a sibling was visited. It stays valid through the loop: a shift that comes back to n
        // fails instead of moving it.
        const long p = pos[n];
        std::vector<t_multinode *> fresh;
        for (t_atom_long port = 0; n->inputs && port < n->numinputs; ++port) {
            for (t_multiedge *e : items<t_multiedge>(n->inputs[port])) {
                t_multinode *s = e->source;
                if (!s) continue;
                auto it = pos.find(s);
                if (it == pos.end()) {
                    place(s);
                    fresh.push_back(s);
                } else if (it->second < p && !shift(s, n)) {
                    return false;
                }
            }
        }
        // Waits until all of n's sources have a place, so that these visits compare against
        // complete numbers. A source placed earlier isn't visited again here; shift has already
        // carried its placed sources along.
        for (t_multinode *s : fresh)
            if (!visit(s)) return false;
        return true;
    }

    // On success the caller receives the list and must free it. On failure the partial list is
    // freed, null is returned and out receives the node at which the cycle was noticed.
    t_linklist *finish(bool ok, t_multinode **out) {
        if (out) *out = ok ? nullptr : cycle;
        if (!ok) {
            linklist_free(result);
            return nullptr;
        }
        linklist_reverse(result);
        return result;
    }
};

// Root and leaf upkeep after a change of the node's edges.
t_atom_long updatefast(t_multigraph *g, t_multinode *n, t_atom_long inbefore, t_atom_long outbefore) {
    // Acts only when a count went to or from zero, which avoids searching the lists when nothing
    // changed but relies on them being right beforehand. A node going from 0 to 1 outgoing edges
    // leaves the leaves; going from 1 to 2 changes nothing.
    if (inbefore && !n->incount) linklist_append(g->roots, n);
    if (!inbefore && n->incount) linklist_chuckobject(g->roots, n);
    if (outbefore && !n->outcount) linklist_append(g->leaves, n);
    if (!outbefore && n->outcount) linklist_chuckobject(g->leaves, n);
    return linklist_getsize(g->roots) + linklist_getsize(g->leaves);
}

void graph_free_method(t_multigraph *x) { multigraph_free(x); }
void node_free_method(t_multinode *x) { multinode_free(x); }
void edge_free_method(t_multiedge *x) { multiedge_free(x); }

} // namespace

extern "C" {

void multigraph_init(void) {
    // The graph class is created last, so its presence shows that the earlier steps have run. The
    // constructors call this each time and rely on the early return.
    if (s_graph_class) return;
    t_symbol *nobox = gensym("nobox");
    s_node_class = class_new("multinode", as_method(node_ctor), as_method(node_free_method),
                             static_cast<t_atom_long>(sizeof(t_multinode)), nullptr, A_GIMME, 0);
    s_edge_class = class_new("multiedge", as_method(edge_ctor), as_method(edge_free_method),
                             static_cast<t_atom_long>(sizeof(t_multiedge)), nullptr, A_GIMME, 0);
    s_graph_class = class_new("graph", as_method(graph_ctor), as_method(graph_free_method),
                              static_cast<t_atom_long>(sizeof(t_multigraph)), nullptr, A_GIMME, 0);
    for (t_class *c : {s_node_class, s_edge_class, s_graph_class})
        if (c) class_register(nobox, c);
}

// Port counts below 1 are raised to 1. On failure the data is not freed and stays with the caller.
t_multinode *multinode_new(t_atom_long inputs, t_atom_long outputs, void *data, t_atom_long flags) {
    multigraph_init();
    if (!s_node_class) return nullptr;
    if (inputs < 1) inputs = 1;
    if (outputs < 1) outputs = 1;
    auto *x = static_cast<t_multinode *>(object_alloc(s_node_class));
    if (!x) return nullptr;
    x->flags = flags;
    x->data = data;
    x->numinputs = inputs;
    x->numoutputs = outputs;
    x->incount = x->outcount = 0;
    // Cleared memory matters: if making a list fails halfway, multinode_free sees null for the
    // remaining ports and skips them.
    x->inputs = static_cast<t_linklist **>(sysmem_newptrclear(static_cast<t_ptr_size>(inputs) * sizeof(t_linklist *)));
    x->outputs =
        static_cast<t_linklist **>(sysmem_newptrclear(static_cast<t_ptr_size>(outputs) * sizeof(t_linklist *)));
    bool ok = x->inputs && x->outputs;
    for (t_atom_long i = 0; ok && i < inputs; ++i) ok = (x->inputs[i] = ref_list()) != nullptr;
    for (t_atom_long i = 0; ok && i < outputs; ++i) ok = (x->outputs[i] = ref_list()) != nullptr;
    if (!ok) {
        // Freeing the half-made node would otherwise also free the caller's data.
        x->flags = MULTIGRAPH_DATA_NOTOWNED;
        object_free(x);
        return nullptr;
    }
    return x;
}

void multinode_free(t_multinode *x) {
    if (!x) return;
    // Edges still joining the node go with it; the nodes at their other
    // ends lose them (and the counts of them).
    for (int side = 0; side < 2; ++side) {
        t_linklist **lists = side ? x->outputs : x->inputs;
        const t_atom_long n = side ? x->numoutputs : x->numinputs;
        for (t_atom_long p = 0; lists && p < n; ++p) {
            for (t_multiedge *e : items<t_multiedge>(lists[p])) {
                // Takes the edge out of the list at the far end only; the node's own list is dealt
                // with below. The loop runs over a copy, so removing items doesn't disturb it.
                multiedge_disconnect(e, x);
                if (side && e->destination && e->destination != x) e->destination->incount--;
                if (!side && e->source && e->source != x) e->source->outcount--;
                linklist_chuckobject(lists[p], e);
                // A self-joining edge sits in both of the node's lists.
                if (e->source == x && e->destination == x) {
                    // Must happen while the inputs are handled, before the edge is freed.
                    // Otherwise the pass over the outputs would meet the freed edge and free it a
                    // second time.
                    for (t_atom_long q = 0; x->outputs && q < x->numoutputs; ++q) linklist_chuckobject(x->outputs[q], e);
                }
                object_free(e);
            }
        }
    }
    for (t_atom_long i = 0; x->inputs && i < x->numinputs; ++i)
        if (x->inputs[i]) linklist_free(x->inputs[i]);
    for (t_atom_long i = 0; x->outputs && i < x->numoutputs; ++i)
        if (x->outputs[i]) linklist_free(x->outputs[i]);
    if (x->inputs) sysmem_freeptr(x->inputs);
    if (x->outputs) sysmem_freeptr(x->outputs);
    x->inputs = x->outputs = nullptr;
    free_data(x->data, x->flags);
    x->data = nullptr;
}

// Enters the edge in both port lists but leaves incount and outcount alone; multinode_connect
// raises those. Null is returned for a missing end or a port out of range, and the data then stays
// with the caller.
t_multiedge *multiedge_new(t_multinode *source, t_atom_long outlet, t_multinode *destination, t_atom_long inlet,
                           void *data, t_atom_long flags) {
    multigraph_init();
    if (!s_edge_class || !source || !destination || !source->outputs || !destination->inputs) return nullptr;
    if (inlet < 0 || inlet >= destination->numinputs || outlet < 0 || outlet >= source->numoutputs) return nullptr;
    auto *e = static_cast<t_multiedge *>(object_alloc(s_edge_class));
    if (!e) return nullptr;
    e->flags = flags;
    e->data = data;
    e->source = source;
    e->outlet = outlet;
    e->destination = destination;
    e->inlet = inlet;
    linklist_append(source->outputs[outlet], e);
    linklist_append(destination->inputs[inlet], e);
    return e;
}

// Releases only the data. The edge must already be out of every list, since nothing here removes
// it.
void multiedge_free(t_multiedge *x) {
    if (!x) return;
    free_data(x->data, x->flags);
    x->data = nullptr;
}

t_multiedge *multinode_connect(t_multinode *source, t_atom_long outlet, t_multinode *destination, t_atom_long inlet,
                               void *data, t_atom_long flags) {
    t_multiedge *e = multiedge_new(source, outlet, destination, inlet, data, flags);
    if (e) {
        source->outcount++;
        destination->incount++;
    }
    return e;
}

t_atom_long multinode_edgecmpfn(t_multiedge *e, t_multiedge *pat) {
    return e && pat && e->source == pat->source && e->outlet == pat->outlet && e->destination == pat->destination &&
           e->inlet == pat->inlet;
}

// Detaches the first edge matching all four values and returns it still allocated, with its ends
// and ports filled in, for the caller to free. Parallel edges between the same ports stay, so each
// needs its own call.
t_multiedge *multinode_disconnect(t_multinode *source, t_atom_long outlet, t_multinode *destination,
                                  t_atom_long inlet) {
    if (!source || !source->outputs || outlet < 0 || outlet >= source->numoutputs) return nullptr;
    t_multiedge pattern;
    pattern.source = source;
    pattern.outlet = outlet;
    pattern.destination = destination;
    pattern.inlet = inlet;
    for (t_multiedge *e : items<t_multiedge>(source->outputs[outlet])) {
        if (!multinode_edgecmpfn(e, &pattern)) continue;
        source->outcount--;
        if (destination) destination->incount--;
        multiedge_disconnect(e, nullptr);
        return e;
    }
    return nullptr;
}

// Removes the edge from the port lists at both ends, skipping the end given as except; null skips
// neither. Counts are not changed, so callers adjust them.
void multiedge_disconnect(t_multiedge *e, t_multinode *except) {
    if (!e) return;
    t_multinode *s = e->source, *d = e->destination;
    if (s && s != except && s->outputs && e->outlet >= 0 && e->outlet < s->numoutputs)
        linklist_chuckobject(s->outputs[e->outlet], e);
    if (d && d != except && d->inputs && e->inlet >= 0 && e->inlet < d->numinputs)
        linklist_chuckobject(d->inputs[e->inlet], e);
}

t_zam_err multinode_iterfun(t_multinode *node, t_atom_long flags, multinode_iterfn fn, void *arg) {
    if (!node || !fn) return 0;
    Walk w{flags, fn, arg, {}, {}};
    // The starting node is no edge, so MULTINODE_ITER_SELF has no effect on a walk over edges.
    if ((flags & MULTINODE_ITER_SELF) && !(flags & MULTINODE_ITER_EDGES)) {
        void *item = (flags & MULTINODE_ITER_DATA) ? node->data : static_cast<void *>(node);
        // Keeps a cycle leading back to the start from passing it a second time.
        if (flags & MULTINODE_ITER_ONCE) w.passed.insert(item);
        if (fn(item, arg) && (flags & MULTINODE_ITER_BREAK)) return 0;
    }
    walk_from(w, node);
    return 0;
}

// Follows outputs. The start itself isn't tested, so asking whether a node descends from itself
// gives 1 only if a cycle leads back to it.
t_atom_long multinode_hasdescendant(t_multinode *node, t_multinode *other) {
    if (!node || !other) return 0;
    Find f{other, false};
    multinode_iterfun(node, MULTINODE_ITER_ONCE | MULTINODE_ITER_BREAK, findfn, &f);
    return f.found ? 1 : 0;
}

t_linklist *multinode_dependency_chain(t_multinode *node, t_multinode **cycle) {
    if (cycle) *cycle = nullptr;
    if (!node) return nullptr;
    Dep d;
    d.result = ref_list();
    if (!d.result) return nullptr;
    return d.finish(d.visit(node), cycle);
}

t_multigraph *multigraph_new(void *data, t_atom_long flags) {
    multigraph_init();
    if (!s_graph_class) return nullptr;
    auto *x = static_cast<t_multigraph *>(object_alloc(s_graph_class));
    if (!x) return nullptr;
    x->flags = flags;
    x->data = data;
    x->nodes = ref_list();
    x->edges = ref_list();
    x->roots = ref_list();
    x->leaves = ref_list();
    if (!x->nodes || !x->edges || !x->roots || !x->leaves) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// Frees the four lists but not the nodes and edges they refer to. Clearing each pointer lets a
// repeated call pass over it.
void multigraph_free(t_multigraph *x) {
    if (!x) return;
    for (t_linklist **l : {&x->nodes, &x->edges, &x->roots, &x->leaves}) {
        if (*l) linklist_free(*l);
        *l = nullptr;
    }
}

t_atom_long multigraph_add(t_multigraph *x, t_multinode *node) {
    if (!x || !node) return x ? linklist_getsize(x->nodes) : 0;
    linklist_append(x->nodes, node);
    // A node without edges is both a root and a leaf. Counts are read now, so a node may be
    // connected before it is added.
    if (!node->incount) linklist_append(x->roots, node);
    if (!node->outcount) linklist_append(x->leaves, node);
    object_notify(x, gensym("add"), node);
    return linklist_getsize(x->nodes);
}

// Changes list membership only: the node is not freed, and its edges and counts stay as they are.
t_atom_long multigraph_remove(t_multigraph *x, t_multinode *node) {
    if (!x || !node) return x ? linklist_getsize(x->nodes) : 0;
    linklist_chuckobject(x->nodes, node);
    linklist_chuckobject(x->roots, node);
    linklist_chuckobject(x->leaves, node);
    object_notify(x, gensym("remove"), node);
    return linklist_getsize(x->nodes);
}

t_zam_err multigraph_connect(t_multigraph *x, t_multinode *source, t_atom_long outlet, t_multinode *destination,
                             t_atom_long inlet, void *data, t_atom_long flags) {
    if (!x || !source || !destination) return -1;
    // An edge from a node to itself, or to a node upstream of it, closes a
    // cycle.
    if (source == destination || multinode_hasdescendant(destination, source)) return -1;
    return multigraph_connect_relaxed(x, source, outlet, destination, inlet, data, flags);
}

// Allows cycles. Missing arguments give 0 here, whereas multigraph_connect gives -1 for them.
t_zam_err multigraph_connect_relaxed(t_multigraph *x, t_multinode *source, t_atom_long outlet,
                                     t_multinode *destination, t_atom_long inlet, void *data, t_atom_long flags) {
    if (!x || !source || !destination) return 0;
    // Taken before connecting, because updatefast needs the old counts to see a change to or from
    // zero.
    const t_atom_long sin = source->incount, sout = source->outcount;
    const t_atom_long din = destination->incount, dout = destination->outcount;
    t_multiedge *e = multinode_connect(source, outlet, destination, inlet, data, flags);
    if (!e) return -1;
    linklist_append(x->edges, e);
    updatefast(x, source, sin, sout);
    if (destination != source) updatefast(x, destination, din, dout);
    object_notify(x, gensym("connect"), e);
    return 0;
}

t_zam_err multigraph_disconnect(t_multigraph *x, t_multinode *source, t_atom_long outlet, t_multinode *destination,
                                t_atom_long inlet) {
    if (!x || !source || !destination) return 0;
    const t_atom_long sin = source->incount, sout = source->outcount;
    const t_atom_long din = destination->incount, dout = destination->outcount;
    t_multiedge *e = multinode_disconnect(source, outlet, destination, inlet);
    if (!e) return -1;
    // Listeners are told while the edge is still allocated and in the graph's edge list. The node
    // counts are already lowered, but roots and leaves are not yet updated.
    object_notify(x, gensym("disconnect"), e);
    linklist_chuckobject(x->edges, e);
    object_free(e);
    updatefast(x, source, sin, sout);
    // For an edge from a node to itself, a second update would see the same drop to zero and
    // append the node to roots and leaves twice.
    if (destination != source) updatefast(x, destination, din, dout);
    return 0;
}

// Looks the node up in the lists instead of comparing counts, so it also corrects them after edges
// were changed through the node calls directly. A null node only yields the total, in which an
// unconnected node counts twice.
t_atom_long multigraph_update(t_multigraph *x, t_multinode *node) {
    if (!x) return 0;
    if (node) {
        const bool inroots = linklist_objptr2index(x->roots, node) >= 0;
        const bool inleaves = linklist_objptr2index(x->leaves, node) >= 0;
        if (!node->incount && !inroots) linklist_append(x->roots, node);
        if (node->incount && inroots) linklist_chuckobject(x->roots, node);
        if (!node->outcount && !inleaves) linklist_append(x->leaves, node);
        if (node->outcount && inleaves) linklist_chuckobject(x->leaves, node);
    }
    return linklist_getsize(x->roots) + linklist_getsize(x->leaves);
}

t_linklist *multigraph_dependency_chain(t_multigraph *x, t_multinode **cycle) {
    if (cycle) *cycle = nullptr;
    if (!x) return nullptr;
    Dep d;
    d.result = ref_list();
    if (!d.result) return nullptr;
    bool ok = true;
    // One Dep serves all leaves, so a shared source is placed once and shifted as needed. With S
    // feeding L1 and L2, the first leaf gives L1 1 and S 2; L2 then gets 3 and S moves to 4, which
    // reverses to S, L2, L1.
    for (t_multinode *leaf : items<t_multinode>(x->leaves))
        if (!(ok = d.visit(leaf))) break;
    return d.finish(ok, cycle);
}

} // extern "C"
