// Directed multigraphs: ports and edges, walks (which end on cycles),
// cycle-refusing connection, roots and leaves, and the dependency order.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// Checks the multigraph API by spelling results as text: each node gets a short name, and a list
// or walk becomes a string of names that is compared with a literal. The fixture makes one graph
// per test, and its node helper creates, names, adds and records a node so that TearDown can free
// it. Walks report through a callback that appends to a trail passed as its argument. Nodes made
// directly with multinode_new are outside this bookkeeping, so the tests that make them also free
// them.
struct Names {
    std::vector<std::pair<t_multinode *, std::string>> names;
    // A pointer that was not registered gives "?" instead of failing, so an unnamed node still
    // shows up in an expected string.
    std::string of(void *n) const {
        for (auto &p : names)
            if (p.first == n) return p.second;
        return "?";
    }
};

struct Graph : public ::testing::Test {
    t_multigraph *g = nullptr;
    std::vector<t_multinode *> nodes;
    Names names;
    void SetUp() override { g = multigraph_new(nullptr, 0); }
    // Frees each node recorded by node(), including those a test has removed from the graph. A
    // test must not free such a node itself, or it would be freed twice here.
    void TearDown() override {
        // Edges go with the nodes they join.
        for (t_multinode *n : nodes) object_free(n);
        object_free(g);
    }
    t_multinode *node(const char *name, t_atom_long in = 1, t_atom_long out = 1) {
        t_multinode *n = multinode_new(in, out, nullptr, MULTIGRAPH_DATA_NOTOWNED);
        nodes.push_back(n);
        names.names.push_back({n, name});
        multigraph_add(g, n);
        return n;
    }
    // Keeps the order of the list, so the expected strings check positions as well as membership.
    std::string list(t_linklist *l) const {
        std::string s;
        for (t_atom_long i = 0; i < linklist_getsize(l); ++i)
            s += (s.empty() ? "" : " ") + names.of(linklist_getindex(l, i));
        return s;
    }
};

// State of one walk. With stop_at at -1 no call ever matches, because calls counts up from 1.
struct Trail {
    explicit Trail(const Names *n) : names(n) {}
    const Names *names;
    std::string seen;
    int stop_at = -1;
    int calls = 0;
};
t_atom_long record(void *item, void *arg) {
    auto *t = static_cast<Trail *>(arg);
    t->seen += (t->seen.empty() ? "" : " ") + t->names->of(item);
    // Nonzero only on the call numbered stop_at, and zero again afterwards: with stop_at 2 the
    // answers run 0, 1, 0, 0.
    return ++t->calls == t->stop_at;
}

TEST_F(Graph, NodesEdgesAndCounts) {
    // Port counts of 0 are raised to 1.
    t_multinode *a = multinode_new(0, 0, nullptr, 0);
    EXPECT_EQ(a->numinputs, 1);
    EXPECT_EQ(a->numoutputs, 1);
    object_free(a);
    t_multinode *p = node("P", 2, 3), *q = node("Q", 2, 1);
    EXPECT_EQ(multiedge_new(p, 3, q, 0, nullptr, 0), nullptr); // no output 3
    EXPECT_EQ(multiedge_new(p, 0, q, 2, nullptr, 0), nullptr); // no input 2
    EXPECT_EQ(multiedge_new(nullptr, 0, q, 0, nullptr, 0), nullptr);
    // The same pair of ports may be joined more than once, and each edge counts separately.
    t_multiedge *e1 = multinode_connect(p, 1, q, 1, nullptr, 0);
    t_multiedge *e2 = multinode_connect(p, 1, q, 1, nullptr, 0);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(p->outcount, 2);
    EXPECT_EQ(q->incount, 2);
    EXPECT_EQ(linklist_getsize(p->outputs[1]), 2);
    // The first edge made goes first.
    EXPECT_EQ(multinode_disconnect(p, 1, q, 1), e1);
    EXPECT_EQ(linklist_getindex(q->inputs[1], 0), e2);
    EXPECT_EQ(p->outcount, 1);
    // The remaining edge enters input 1, so asking for input 0 finds nothing, though the nodes are
    // still joined.
    EXPECT_EQ(multinode_disconnect(p, 1, q, 0), nullptr);
    EXPECT_EQ(multinode_disconnect(p, 9, q, 1), nullptr);
    // Disconnecting hands the edge back without freeing it. e2 stays attached, which is why Q is
    // still a descendant of P below.
    object_free(e1);
    EXPECT_EQ(multinode_hasdescendant(p, q), 1);
    EXPECT_EQ(multinode_hasdescendant(q, p), 0);
    EXPECT_EQ(multinode_hasdescendant(p, nullptr), 0);
}

TEST_F(Graph, ConnectRefusesCyclesAndKeepsRootsAndLeaves) {
    t_multinode *p = node("P"), *q = node("Q"), *r = node("R");
    EXPECT_EQ(list(g->roots), "P Q R");
    EXPECT_EQ(list(g->leaves), "P Q R");
    ASSERT_EQ(multigraph_connect(g, p, 0, q, 0, nullptr, 0), 0);
    // Q now has an input, so it is no longer a root; P now has an output, so it is no longer a
    // leaf.
    EXPECT_EQ(list(g->roots), "P R");
    EXPECT_EQ(list(g->leaves), "Q R");
    EXPECT_EQ(multigraph_connect(g, q, 0, p, 0, nullptr, 0), -1);
    EXPECT_EQ(multigraph_connect(g, p, 0, p, 0, nullptr, 0), -1); // a node joined to itself
    // Refused connections leave no edge behind.
    EXPECT_EQ(linklist_getsize(g->edges), 1);
    EXPECT_EQ(multigraph_connect(nullptr, p, 0, q, 0, nullptr, 0), -1);
    ASSERT_EQ(multigraph_connect(g, q, 0, r, 0, nullptr, 0), 0);
    EXPECT_EQ(multigraph_connect(g, r, 0, p, 0, nullptr, 0), -1); // the long way round
    EXPECT_EQ(list(g->roots), "P");
    EXPECT_EQ(list(g->leaves), "R");
    ASSERT_EQ(multigraph_disconnect(g, q, 0, r, 0), 0);
    EXPECT_EQ(multigraph_disconnect(g, q, 0, r, 0), -1);
    EXPECT_EQ(list(g->roots), "P R");
    // R was a leaf all along and keeps its place; Q becomes one again and goes to the end.
    EXPECT_EQ(list(g->leaves), "R Q");
    EXPECT_EQ(multigraph_update(g, q), 4);
    EXPECT_EQ(multigraph_remove(g, r), 2);
    EXPECT_EQ(list(g->roots), "P");
}

TEST_F(Graph, DependencyOrderAndCycles) {
    t_multinode *p = node("P"), *q = node("Q", 2), *r = node("R"), *s = node("S");
    ASSERT_EQ(multigraph_connect(g, p, 0, q, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, s, 0, q, 1, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, q, 0, r, 0, nullptr, 0), 0);
    // Starts as a real node, so the null check below shows that a successful call clears it.
    t_multinode *cycle = p;
    t_linklist *chain = multinode_dependency_chain(r, &cycle);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(cycle, nullptr);
    // Both nodes feeding Q come before it, and R, which needs them all, comes last.
    EXPECT_EQ(list(chain), "S P Q R");
    // Frees only the list: its nodes are used again straight away.
    object_free(chain);
    chain = multigraph_dependency_chain(g, &cycle);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(list(chain), "S P Q R");
    object_free(chain);

    // A cycle made with the relaxed connection is named.
    t_multigraph *h = multigraph_new(nullptr, 0);
    t_multinode *a = multinode_new(1, 1, nullptr, 0), *b = multinode_new(1, 1, nullptr, 0),
                *c = multinode_new(1, 1, nullptr, 0);
    names.names.push_back({a, "A"});
    names.names.push_back({b, "B"});
    for (t_multinode *n : {a, b, c}) multigraph_add(h, n);
    ASSERT_EQ(multigraph_connect(h, a, 0, b, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect_relaxed(h, b, 0, a, 0, nullptr, 0), 0);
    // Accepted although A and B already form a cycle, since C has no path back to B.
    ASSERT_EQ(multigraph_connect(h, b, 0, c, 0, nullptr, 0), 0);
    EXPECT_EQ(multigraph_dependency_chain(h, &cycle), nullptr);
    EXPECT_EQ(cycle, a);
    // C is not on the cycle but depends on it, so it has no order either.
    EXPECT_EQ(multinode_dependency_chain(c, &cycle), nullptr);
    // Walks over the cycle end, with and without the visit-once flag.
    Trail t(&names);
    multinode_iterfun(a, 0, record, &t);
    // The walk comes back to A, reports it once and does not follow its edges again. The "?" is c,
    // which has no registered name.
    EXPECT_EQ(t.seen, "B A ?");
    Trail u(&names);
    multinode_iterfun(a, MULTINODE_ITER_INPUTS, record, &u);
    EXPECT_EQ(u.seen, "B A");
    for (t_multinode *n : {a, b, c}) object_free(n);
    object_free(h);
}

// A cycle upstream of the node being shifted, not through it: reported,
// where shifting round it would never end.
TEST_F(Graph, CycleMetWhileShiftingIsReported) {
    t_multinode *l = node("L", 2), *x = node("X"), *a = node("A"), *b = node("B"), *o = node("O");
    ASSERT_EQ(multigraph_connect(g, x, 0, l, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, o, 0, l, 1, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, a, 0, x, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, a, 0, o, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect(g, b, 0, a, 0, nullptr, 0), 0);
    ASSERT_EQ(multigraph_connect_relaxed(g, a, 0, b, 0, nullptr, 0), 0);
    t_multinode *cycle = nullptr;
    // L reaches A through both X and O, while the cycle joins only A and B. The test requires some
    // node to be named, not a particular one.
    EXPECT_EQ(multinode_dependency_chain(l, &cycle), nullptr);
    EXPECT_NE(cycle, nullptr);
}

TEST_F(Graph, WalkFlags) {
    // X->Y, X->Z from the same output, Y->W, Z->W.
    t_multinode *x = node("X"), *y = node("Y"), *z = node("Z"), *w = node("W", 2);
    multigraph_connect(g, x, 0, y, 0, nullptr, 0);
    multigraph_connect(g, x, 0, z, 0, nullptr, 0);
    multigraph_connect(g, y, 0, w, 0, nullptr, 0);
    multigraph_connect(g, z, 0, w, 1, nullptr, 0);
    // stop_at is the number of the callback call that answers nonzero, or -1 for none.
    struct Case {
        t_atom_long flags;
        int stop_at;
        const char *seen;
    } cases[] = {
        {0, -1, "Y W Z W"},
        {MULTINODE_ITER_ONCE, -1, "Y W Z"},
        {MULTINODE_ITER_SHALLOW, -1, "Y Z"},
        {MULTINODE_ITER_SELF | MULTINODE_ITER_ONCE, -1, "X Y W Z"},
        {MULTINODE_ITER_BREAK, 1, "Y"},           // Y answers nonzero: X's other edges are not walked
        {MULTINODE_ITER_BREAK, 2, "Y W Z W"},     // W answers: Y's walk stops, X goes on
        {MULTINODE_ITER_SELF | MULTINODE_ITER_BREAK, 1, "X"},
    };
    for (const Case &c : cases) {
        Trail t(&names);
        t.stop_at = c.stop_at;
        multinode_iterfun(x, c.flags, record, &t);
        EXPECT_EQ(t.seen, c.seen) << c.flags;
    }
    Trail up(&names);
    multinode_iterfun(w, MULTINODE_ITER_INPUTS | MULTINODE_ITER_ONCE, record, &up);
    // X lies behind both Y and Z, but the visit-once flag reports it only the first time.
    EXPECT_EQ(up.seen, "Y X Z");
    // Edges as items.
    int edges = 0;
    multinode_iterfun(
        x, MULTINODE_ITER_EDGES,
        [](void *item, void *arg) -> t_atom_long {
            EXPECT_EQ(object_classname(item), gensym("multiedge"));
            ++*static_cast<int *>(arg);
            return 0;
        },
        &edges);
    // W is reached twice but has no outputs, so each of the four edges is met once.
    EXPECT_EQ(edges, 4);
}

struct Watcher {
    t_object ob;
    std::vector<std::string> *seen;
};
void *watcher_notify(Watcher *x, t_symbol *, t_symbol *msg, void *, void *) {
    x->seen->push_back(msg->s_name);
    return nullptr;
}

TEST_F(Graph, ClientsAreToldAndDataIsFreedByFlags) {
    // Static, so the class is registered once even if the test is repeated in one process.
    static t_class *c = [] {
        t_class *k = class_new("multigraph_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(k, as_method(watcher_notify), "notify",
                        A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<std::string> seen;
    auto *w = static_cast<Watcher *>(object_alloc(c));
    w->seen = &seen;
    ASSERT_EQ(object_attach_byptr_register(w, g, gensym("nobox")), 0);
    t_multinode *a = node("A"), *b = node("B");
    multigraph_connect(g, a, 0, b, 0, nullptr, 0);
    multigraph_disconnect(g, a, 0, b, 0);
    multigraph_remove(g, b);
    // The two "add" messages come from node(), which adds each node to the graph.
    EXPECT_EQ(seen, (std::vector<std::string>{"add", "add", "connect", "disconnect", "remove"}));
    // The graph outlives both the watcher and seen, as TearDown frees it later, so the watcher
    // must be detached before it is freed.
    object_detach_byptr(w, g);
    object_free(w);

    // Memory data is freed with the node and the edge (checked by the
    // address checker); references are left alone.
    t_multinode *m = multinode_new(1, 1, sysmem_newptr(16), MULTIGRAPH_DATA_MEMORY);
    t_multinode *n = multinode_new(1, 1, dictionary_new(), 0);
    ASSERT_NE(multinode_connect(m, 0, n, 0, sysmem_newptr(8), MULTIGRAPH_DATA_MEMORY), nullptr);
    object_free(m); // takes the edge along
    // Freeing m also took the edge out of n's count and input list, so n holds no pointer to it
    // when freed.
    EXPECT_EQ(n->incount, 0);
    EXPECT_EQ(linklist_getsize(n->inputs[0]), 0);
    object_free(n);
}

} // namespace
