/*
 * Directed multigraphs: nodes with numbered input and output ports, edges
 * from an output of one node to an input of another (several edges may join
 * the same ports), walks along edges, cycle-refusing connection, the graph's
 * root and leaf lists, and an ordering in which every node follows its
 * sources.  Three "nobox" classes: "multinode", "multiedge" and "graph".
 *
 * Ownership flags of nodes and edges: MULTIGRAPH_DATA_NOTOWNED (0x1 or 0x2)
 * leave the data alone; otherwise MULTIGRAPH_DATA_MEMORY (0x4) frees it with
 * sysmem_freeptr, and without it the data is an object freed with
 * freeobject.  A graph's lists never own their nodes and edges.
 */
#ifndef ZAM_MULTIGRAPH_H
#define ZAM_MULTIGRAPH_H
#include "zam_types.h"
#include "zam_linklist.h"
ZAM_EXTERN_C_BEGIN

enum { MULTIGRAPH_DATA_NOTOWNED = 0x1, MULTIGRAPH_DATA_NOTOBJECT = 0x2, MULTIGRAPH_DATA_MEMORY = 0x4 };

/* Walk flags of multinode_iterfun. */
enum {
    MULTINODE_ITER_INPUTS = 0x1,   /* towards sources, else towards destinations */
    MULTINODE_ITER_EDGES = 0x2,    /* pass edges, else nodes */
    MULTINODE_ITER_DATA = 0x4,     /* pass a node's data */
    MULTINODE_ITER_ONCE = 0x8,     /* pass each item once */
    MULTINODE_ITER_BREAK = 0x10,   /* a nonzero answer stops the current node's edges */
    MULTINODE_ITER_SHALLOW = 0x20, /* only the start node's neighbours */
    MULTINODE_ITER_SELF = 0x40     /* pass the start node first */
};

typedef struct _multinode {
    t_object ob;
    t_atom_long flags;
    void *data;
    t_atom_long numinputs;
    t_linklist **inputs;   /* per input port: the edges arriving there */
    t_atom_long incount;   /* incoming edges */
    t_atom_long numoutputs;
    t_linklist **outputs;  /* per output port: the edges leaving there */
    t_atom_long outcount;  /* outgoing edges */
} t_multinode;

typedef struct _multiedge {
    t_object ob;
    t_atom_long flags;
    void *data;
    t_multinode *source;
    t_atom_long outlet;
    t_multinode *destination;
    t_atom_long inlet;
} t_multiedge;

typedef struct _multigraph {
    t_object ob;
    t_atom_long flags;
    void *data;
    t_linklist *nodes;
    t_linklist *edges;
    t_linklist *roots;  /* nodes with no incoming edge */
    t_linklist *leaves; /* nodes with no outgoing edge */
} t_multigraph;

typedef t_atom_long (*multinode_iterfn)(void *item, void *arg);

/* Made with the kernel's service classes at start-up. */
ZAM_EXPORT void multigraph_init(void);

ZAM_EXPORT t_multinode *multinode_new(t_atom_long inputs, t_atom_long outputs, void *data, t_atom_long flags);
ZAM_EXPORT void multinode_free(t_multinode *x);
ZAM_EXPORT t_multiedge *multiedge_new(t_multinode *source, t_atom_long outlet, t_multinode *destination,
                                      t_atom_long inlet, void *data, t_atom_long flags);
ZAM_EXPORT void multiedge_free(t_multiedge *x);
ZAM_EXPORT t_multiedge *multinode_connect(t_multinode *source, t_atom_long outlet, t_multinode *destination,
                                          t_atom_long inlet, void *data, t_atom_long flags);
ZAM_EXPORT t_multiedge *multinode_disconnect(t_multinode *source, t_atom_long outlet, t_multinode *destination,
                                             t_atom_long inlet);
ZAM_EXPORT void multiedge_disconnect(t_multiedge *edge, t_multinode *except);
ZAM_EXPORT t_atom_long multinode_edgecmpfn(t_multiedge *edge, t_multiedge *pattern);
/* A walk from node; never ends up going round a cycle. */
ZAM_EXPORT t_zam_err multinode_iterfun(t_multinode *node, t_atom_long flags, multinode_iterfn fn, void *arg);
ZAM_EXPORT t_atom_long multinode_hasdescendant(t_multinode *node, t_multinode *other);
/* A new list (not owning its items) of node and everything upstream, each
 * after its sources; null with *cycle set when a cycle is found. */
ZAM_EXPORT t_linklist *multinode_dependency_chain(t_multinode *node, t_multinode **cycle);

ZAM_EXPORT t_multigraph *multigraph_new(void *data, t_atom_long flags);
ZAM_EXPORT void multigraph_free(t_multigraph *x);
ZAM_EXPORT t_atom_long multigraph_add(t_multigraph *x, t_multinode *node);
ZAM_EXPORT t_atom_long multigraph_remove(t_multigraph *x, t_multinode *node);
/* -1 when the edge would close a cycle (a node joined to itself too). */
ZAM_EXPORT t_zam_err multigraph_connect(t_multigraph *x, t_multinode *source, t_atom_long outlet,
                                        t_multinode *destination, t_atom_long inlet, void *data, t_atom_long flags);
ZAM_EXPORT t_zam_err multigraph_connect_relaxed(t_multigraph *x, t_multinode *source, t_atom_long outlet,
                                                t_multinode *destination, t_atom_long inlet, void *data,
                                                t_atom_long flags);
ZAM_EXPORT t_zam_err multigraph_disconnect(t_multigraph *x, t_multinode *source, t_atom_long outlet,
                                           t_multinode *destination, t_atom_long inlet);
ZAM_EXPORT t_atom_long multigraph_update(t_multigraph *x, t_multinode *node);
ZAM_EXPORT t_linklist *multigraph_dependency_chain(t_multigraph *x, t_multinode **cycle);

ZAM_EXTERN_C_END
#endif
