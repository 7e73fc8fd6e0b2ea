// Walking a patcher tree: boxes with and without descent, patchers before
// and after those below them, walks that stop, each patcher once; the
// loadbang walk (box kinds in three passes between six notifications, once
// per tick, children first through a load), the loadbang queue (queue
// order, removal, patchers queued while it is served, clearing from inside),
// closebang and freebang, and the edit permissions of a tree.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/preset/preset_internal.h"
#include "zam/zam.h"

#include <string>
#include <vector>

using namespace treetest;
using zam_jpatcher::P;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// A client of the patcher that logs the notifications it hears.
struct Client {
    // The object header comes first, so a Client pointer and the t_object pointer made from the
    // same allocation are one address.
    t_object ob;
};
// Made by the first new_client call and kept for the whole process, so the class is registered
// only once.
t_class *s_client = nullptr;
// A preset box whose loaded slots wait for its loadbang: the client notes
// at each notification whether they still wait.
zam_preset::t_jpreset *s_waiting = nullptr;
// rfind with position 0 tests only the start of the name, so messages without the "loadbang_"
// prefix are dropped. The preset's flag is read at the moment of the call, which places the
// preset's own loadbang between two notifications in the log.
void *client_notify(Client *, t_symbol *, t_symbol *msg, void *, void *) {
    if (std::string(msg->s_name).rfind("loadbang_", 0) != 0) return nullptr;
    log().push_back(std::string(msg->s_name) + (s_waiting && s_waiting->needsreformat ? " (preset waiting)" : ""));
    return nullptr;
}
// The object belongs to the caller, who attaches it to a patcher to hear anything, and must detach
// it before freeing it.
t_object *new_client() {
    if (!s_client) {
        s_client = class_new("treeclient", nullptr, nullptr, sizeof(Client), nullptr, 0, 0);
        class_addmethod(s_client, as_method(client_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), s_client);
    }
    return static_cast<t_object *>(object_alloc(s_client));
}

// Fixture that owns the patchers a test loads and starts each test with an empty shared log.
// Patchers are freed before the loadbang queue is cleared, and the scheduler runs last, so that
// work left over from one test has a chance to end before the next.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        log().clear();
    }
    void TearDown() override {
        // Freed from the newest to the oldest, the reverse of loading.
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    // A patcher returned from here is freed by TearDown, so a test must not free it too. Tests
    // that free a patcher themselves call load_text directly. A failed load gives null and is not
    // recorded.
    t_object *load(const std::string &patcher) {
        t_object *p = load_text(file_json(patcher));
        if (p) made.push_back(p);
        return p;
    }
    std::vector<t_object *> made;
};

// ---- iterate and traverse. ----

// A top patcher: box a, a subpatcher s holding c and a subpatcher t
// holding d, then box e.
std::string nested() {
    // Built from the inside out, because a subpatcher's whole text is a field of the box that
    // holds it. Ids start again in each patcher: "obj-2" is s in the top patcher and t inside s,
    // so t is reached by two sub_of calls with the same id.
    const std::string t = patcher_json({{"obj-1", "lbrec d", ""}});
    const std::string s = patcher_json({{"obj-1", "lbrec c", ""}, {"obj-2", "p t", t}});
    return patcher_json({{"obj-1", "lbrec a", ""}, {"obj-2", "p s", s}, {"obj-3", "lbrec e", ""}});
}

// Gives the log one short word per object: "P:" and the name for a patcher, the recorded name for
// an lbrec, and the class name for anything else. That last case is why box items show up as
// "newobj". A patcher without a name gives "P:" alone.
std::string name_of(t_object *o) {
    if (object_classname(o) == S("jpatcher")) return "P:" + std::string(P(o)->name ? P(o)->name->s_name : "");
    if (object_classname(o) == S("lbrec")) return reinterpret_cast<Rec *>(o)->name->s_name;
    return object_classname(o)->s_name;
}

// What one walk saw and where it should stop. An empty stop_at matches none of the names in these
// trees, so such a walk runs to its end.
struct Walk {
    std::vector<std::string> seen;
    std::string stop_at;
    short stop_value = 1;
};
// The item is logged before the comparison, so the one that stops the walk is the last entry in
// seen. Zero lets the walk go on, and any other value ends it.
short on_item(void *d, t_object *o) {
    auto *w = static_cast<Walk *>(d);
    w->seen.push_back(name_of(o));
    return w->seen.back() == w->stop_at ? w->stop_value : 0;
}
// Traverse passes the patcher first and the data second, the other way round from iterate, so the
// arguments are swapped here.
short on_patcher(t_object *p, void *d) { return on_item(d, p); }

TEST_F(Tree, IterateVisitsBoxesInOrderAndDescendsOnlyWhenAsked) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    // Without flags the walk stays in the top patcher and s counts as one item. With descent, the
    // contents of s come right after s and before e. With the boxes flag the callback gets the
    // boxes in place of their objects, six in this tree.
    const struct {
        t_atom_long flags;
        std::vector<std::string> want;
    } cases[] = {
        {0, {"a", "P:s", "e"}},
        {JPATCHER_ITERATE_DESCEND, {"a", "P:s", "c", "P:t", "d", "e"}},
        {JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_BOXES, {"newobj", "newobj", "newobj", "newobj", "newobj", "newobj"}},
    };
    for (const auto &c : cases) {
        Walk w;
        // Starts at -1, so the 0 expected below proves that the walk wrote its result.
        t_atom_long result = -1;
        EXPECT_EQ(jpatcher_iterate(p, on_item, &w, c.flags, &result), 0);
        EXPECT_EQ(w.seen, c.want) << c.flags;
        EXPECT_EQ(result, 0);
    }
    // A stop deep inside ends the whole walk with the result 1.
    Walk w;
    // c lies inside s, so stopping there must skip t and d further down and also e, which comes
    // later in the top patcher.
    w.stop_at = "c";
    t_atom_long result = 0;
    jpatcher_iterate(p, on_item, &w, JPATCHER_ITERATE_DESCEND, &result);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"a", "P:s", "c"}));
    EXPECT_EQ(result, 1);
}

TEST_F(Tree, TraverseVisitsPatchersBeforeOrAfterThoseBelowAndStops) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    // The walks are compared by name, so the top patcher gets a known one. The names s and t come
    // from the text of their "p" boxes.
    jpatcher_setname(p, S("top"));
    // The callback's own value comes back only when the starting patcher stops the walk: stopping
    // at P:top gives 7. A stop further down gives 1, whatever the callback returned. In the last
    // case P:top is never visited, since it would have come after P:s.
    const struct {
        t_atom_long flags;
        std::string stop;
        std::vector<std::string> want;
        t_atom_long result;
    } cases[] = {
        {0, "", {"P:top", "P:s", "P:t"}, 0},
        {JPATCHER_TRAVERSE_AFTER, "", {"P:t", "P:s", "P:top"}, 0},
        {0, "P:top", {"P:top"}, 7},
        {0, "P:t", {"P:top", "P:s", "P:t"}, 1},
        {JPATCHER_TRAVERSE_AFTER, "P:s", {"P:t", "P:s"}, 1},
    };
    for (const auto &c : cases) {
        Walk w;
        w.stop_at = c.stop;
        w.stop_value = 7;
        t_atom_long result = -1;
        jpatcher_traverse_flags(p, on_patcher, &w, &result, c.flags);
        EXPECT_EQ(w.seen, c.want) << c.flags << " " << c.stop;
        EXPECT_EQ(result, c.result) << c.flags << " " << c.stop;
    }
    // Through the message, the same walk.
    Walk w;
    t_atom_long result = -1;
    object_method(p, S("traverse"), as_method(on_patcher), &w, &result);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"P:top", "P:s", "P:t"}));
}

TEST_F(Tree, PatchersWithTheirOwnFileAreLeftOutWithEverythingBelow) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    jpatcher_setname(p, S("top"));
    t_object *s = sub_of(p, "obj-2");
    ASSERT_NE(s, nullptr);
    // Only s gets a path, yet t must be missing from the walk as well, because leaving out s cuts
    // off everything below it.
    P(s)->path = -5; // as an abstraction has
    Walk w;
    jpatcher_traverse_flags(p, on_patcher, &w, nullptr, JPATCHER_TRAVERSE_NOFILES);
    EXPECT_EQ(w.seen, std::vector<std::string>{"P:top"});
    // The made-up path is taken back before the fixture frees the tree.
    P(s)->path = 0;
}

TEST_F(Tree, TraverseUniqueVisitsEachPatcherOnceAcrossCalls) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    jpatcher_setname(p, S("top"));
    // The table carries the memory between calls. The first call starts at s and records s and t,
    // the second starts at the top and adds only the top, and the third finds nothing new.
    t_hashtab *seen = hashtab_new(0);
    Walk w;
    t_atom_long result = -1;
    jpatcher_traverseunique(sub_of(p, "obj-2"), on_patcher, &w, seen, &result);
    jpatcher_traverseunique(p, on_patcher, &w, seen, &result);
    jpatcher_traverseunique(p, on_patcher, &w, seen, &result);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"P:s", "P:t", "P:top"}));
    EXPECT_EQ(result, 0);
    // Chucking frees the table but not the patchers recorded in it, which still belong to the
    // tree.
    hashtab_chuck(seen);
}

TEST_F(Tree, ParentsTopAndContainedWithin) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    t_object *s = sub_of(p, "obj-2");
    t_object *t = sub_of(s, "obj-2");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(jpatcher_getparentpatcher(t), s);
    EXPECT_EQ(jpatcher_gettoppatcher(t), p);
    EXPECT_EQ(jpatcher_getparentpatcher(p), nullptr);
    // t sits in a "newobj" box of s, so the class is found among its holders. The top patcher has
    // no holder box, and no bpatcher holds t, so the next two answers are 0.
    EXPECT_EQ(jpatcher_containedwithin(t, S("newobj"), 1), 1);
    EXPECT_EQ(jpatcher_containedwithin(p, S("newobj"), 0), 0);
    EXPECT_EQ(jpatcher_containedwithin(t, S("bpatcher"), 0), 0);
    // The relations kept for older callers.
    t_object *out = p;
    // out starts as p, so the null checked next must have been written by the call. The 5 in
    // locked below serves the same purpose.
    object_method(t, S("getparent"), &out);
    EXPECT_EQ(out, nullptr);
    t_atom_long locked = 5;
    object_method(t, S("getlocked"), &locked);
    EXPECT_EQ(locked, 0);
    object_method(t, S("getvnewobjparent"), &out);
    EXPECT_EQ(out, s);
    object_method(t, S("getvnewobj"), &out);
    EXPECT_EQ(out, box_of(s, "obj-2"));
}

// ---- loadbang. ----

TEST_F(Tree, ALoadFiresEveryLoadbangChildrenFirstOnce) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    // The deepest patcher comes first: d in t, then c in s, then the top patcher's own a and e in
    // box order. The load serves all of this itself, which is why the queue is empty afterwards.
    EXPECT_EQ(log(), (std::vector<std::string>{"loadbang d", "loadbang c", "loadbang a", "loadbang e"}));
    EXPECT_EQ(loadbang_queuesize(), 0);
    // By hand, in the same tick: nothing; in a later tick the parent's own
    // boxes only.
    log().clear();
    object_method(p, S("loadbang"));
    EXPECT_TRUE(log().empty());
    // The once-per-tick rule is lifted only by a new tick. Without this call the second message
    // would be ignored like the first.
    zam_tick();
    object_method(p, S("loadbang"));
    EXPECT_EQ(log(), (std::vector<std::string>{"loadbang a", "loadbang e"}));
}

TEST_F(Tree, OnePatchersWalkRunsTheBoxKindsInThreePassesBetweenSixNotifications) {
    t_object *p = load(patcher_json({{"obj-1", "loadmess m", ""},
                                     {"obj-2", "lbrec ordinary1", ""},
                                     {"obj-3", "preset", ""},
                                     {"obj-4", "patcherargs pa", ""},
                                     {"obj-5", "lbrec ordinary2", ""},
                                     {"obj-6", "loadbang", ""}}));
    ASSERT_NE(p, nullptr);
    t_object *client = new_client();
    // The patcher's notifications reach only attached objects, so the client is attached before
    // the walk that is to be logged.
    ASSERT_EQ(object_attach_byptr(client, p), 0);
    // "preset" is the preset box: its loadbang points its loaded slots at
    // their objects.
    t_object *pr = jpatcher_getboxfromid(p, S("obj-3"));
    ASSERT_NE(pr, nullptr);
    ASSERT_EQ(object_classname(pr), S("preset"));
    s_waiting = reinterpret_cast<zam_preset::t_jpreset *>(pr);
    // The load has already run its own loadbang walk, so the waiting state is set again by hand
    // for the walk under test.
    s_waiting->needsreformat = 1;
    log().clear();
    // The load ran this patcher's loadbang in the current tick, so a new tick is needed for the
    // walk to run again.
    zam_tick();
    jpatcher_loadbang(p);
    // The preset runs between loadbang_pattr and loadbang_internal, where "(preset waiting)"
    // disappears. The lbrec boxes follow before loadbang_loadbang, and loadmess and patcherargs
    // come after it, although the loadmess is the first box in the patcher. The loadbang box
    // itself leaves no entry in this log.
    EXPECT_EQ(log(), (std::vector<std::string>{"loadbang_start (preset waiting)", "loadbang_parameter (preset waiting)",
                                               "loadbang_pattr (preset waiting)", "loadbang_internal",
                                               "loadbang ordinary1", "loadbang ordinary2", "loadbang_loadbang",
                                               "loadbang m", "loadbang pa", "loadbang_end"}));
    // client_notify reads through this pointer, and the preset goes away with its patcher, so it
    // is cleared before the test ends.
    s_waiting = nullptr;
    object_detach_byptr(client, p);
    object_free(client);
}

TEST_F(Tree, TheQueueServesPatchersInQueueOrderWithoutTheRemovedOnes) {
    std::vector<t_object *> ps;
    for (const char *n : {"q1", "q2", "q3"}) {
        t_object *q = load(patcher_json({{"obj-1", std::string("lbrec ") + n, ""}}));
        ASSERT_NE(q, nullptr);
        ps.push_back(q);
    }
    // The loads ran these patchers' loadbangs in this tick. Without a new tick, serving the queue
    // would log nothing for them.
    zam_tick();
    loadbang_clearqueue();
    for (t_object *q : ps) loadbang_queueobject(q);
    loadbang_queueobject(ps[0]); // already queued: stays where it is
    EXPECT_EQ(loadbang_queuesize(), 3);
    loadbang_deleteobject(ps[1]);
    loadbang_deleteobject(ps[1]); // not queued: nothing
    EXPECT_EQ(loadbang_queuesize(), 2);
    log().clear();
    loadbang_dequeue();
    EXPECT_EQ(log(), (std::vector<std::string>{"loadbang q1", "loadbang q3"}));
    EXPECT_EQ(loadbang_queuesize(), 0);
}

// A loadbang that queues a patcher and clears the queue while the queue
// is being served: the clear does nothing, the new patcher waits for the
// next service.
struct Hook {
    t_object ob;
};
// Both are set only after the loads, because loading an lbhook box already runs hook_loadbang
// once. While they are null the hook just logs and tries to clear the queue.
t_object *g_toqueue = nullptr;
t_object *g_tofree = nullptr;
void *hook_loadbang(Hook *) {
    log().push_back("hook");
    if (g_toqueue) loadbang_queueobject(g_toqueue);
    loadbang_clearqueue();
    if (g_tofree) object_free(g_tofree);
    // Reset after the free, so that another run of the hook does not free the same patcher again.
    g_tofree = nullptr;
    return nullptr;
}
TEST_F(Tree, WhatALoadbangDoesToTheQueueWhileItIsServed) {
    // Being static, cls can be used by the constructor lambda without a capture, which lets the
    // lambda become a plain function pointer. It also keeps a repeated run from registering the
    // class twice.
    static t_class *cls = nullptr;
    if (!cls) {
        cls = class_new("lbhook",
                        as_method(+[](t_symbol *, long, t_atom *) -> void * { return object_alloc(cls); }), nullptr,
                        sizeof(Hook), nullptr, A_GIMME, 0);
        class_addmethod(cls, as_method(hook_loadbang), "loadbang", A_CANT, 0);
        class_register(S("box"), cls);
    }
    t_object *first = load(patcher_json({{"obj-1", "lbhook", ""}}));
    // Loaded outside the fixture's list because the hook frees it, and TearDown would otherwise
    // free it a second time.
    t_object *victim = load_text(file_json(patcher_json({{"obj-1", "lbrec victim", ""}})));
    t_object *last = load(patcher_json({{"obj-1", "lbrec last", ""}}));
    t_object *later = load(patcher_json({{"obj-1", "lbrec later", ""}}));
    ASSERT_TRUE(first && victim && last && later);
    zam_tick();
    loadbang_clearqueue();
    loadbang_queueobject(first);
    loadbang_queueobject(victim);
    loadbang_queueobject(last);
    g_toqueue = later;
    g_tofree = victim; // freed by the first loadbang while it waits
    log().clear();
    loadbang_dequeue();
    g_toqueue = nullptr;
    // "freebang victim" comes from the free inside the hook, and no "loadbang victim" follows, so
    // a freed patcher leaves the queue. "loadbang last" shows that the hook's attempt to clear the
    // queue had no effect.
    EXPECT_EQ(log(), (std::vector<std::string>{"hook", "freebang victim", "loadbang last"}));
    EXPECT_EQ(loadbang_queuesize(), 1) << "queued while served: waits";
    log().clear();
    loadbang_dequeue();
    EXPECT_EQ(log(), std::vector<std::string>{"loadbang later"});
}

// ---- closebang and freebang. ----

TEST_F(Tree, ClosebangReachesOnlyThePatchersOwnObjects) {
    // Closebang boxes do not write to the log, so each is wired to a print box and the captured
    // posts show which of them fired.
    PostCapture posts;
    const std::string sub = patcher_json({{"obj-1", "closebang", ""}, {"obj-2", "print inner", ""}},
                                         {{"obj-1", 0, "obj-2", 0}});
    t_object *p = load(patcher_json({{"obj-1", "closebang", ""}, {"obj-2", "print outer", ""}, {"obj-3", "p s", sub}},
                                    {{"obj-1", 0, "obj-2", 0}}));
    ASSERT_NE(p, nullptr);
    object_method(p, S("closebang"));
    size_t outer = 0, inner = 0;
    for (const auto &e : posts.entries()) {
        if (e.text != "bang") continue;
        t_symbol *n = nullptr;
        // Asks the posting print box for its name, which tells the outer patcher's bang from the
        // subpatcher's.
        object_method(e.object, S("postname"), &n);
        if (n == S("outer")) outer++;
        if (n == S("inner")) inner++;
    }
    EXPECT_EQ(outer, 1u) << posts.dump();
    EXPECT_EQ(inner, 0u) << posts.dump();
}

TEST_F(Tree, FreebangRunsOncePerPatcherSubpatchersFirst) {
    const std::string sub = patcher_json({{"obj-1", "lbrec inner", ""}});
    // Not loaded through the fixture, because this test frees the patcher itself to watch the
    // destructor.
    t_object *p = load_text(file_json(patcher_json({{"obj-1", "lbrec outer", ""}, {"obj-2", "p s", sub}})));
    ASSERT_NE(p, nullptr);
    log().clear();
    jpatcher_freebang(p);
    EXPECT_EQ(log(), (std::vector<std::string>{"freebang inner", "freebang outer"}));
    log().clear();
    object_free(p); // the destructor's walk finds it done
    EXPECT_TRUE(log().empty());
}

// ---- Edit permissions. ----

TEST_F(Tree, NoeditLocksTheTreeAndOnlyTheUnlockWordOpensIt) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    t_object *t = sub_of(sub_of(p, "obj-2"), "obj-2");
    object_method(p, S("noedit"));
    // Asked of t, two levels below the patcher that got the message, to show that the lock holds
    // for the whole tree.
    EXPECT_EQ(jpatcher_getnoedit(t), 1);
    EXPECT_EQ(object_attr_getlong(p, S("noedit")), 1);
    // "UNLOCK" and the empty symbol check that neither a different case nor a missing word opens
    // the tree.
    for (const char *wrong : {"please", "UNLOCK", ""}) {
        jpatcher_allowedit(p, S(wrong));
        EXPECT_EQ(jpatcher_getnoedit(t), 1) << wrong;
    }
    jpatcher_allowedit(p, jpatcher_getunlockword());
    EXPECT_EQ(jpatcher_getnoedit(t), 0);
    EXPECT_EQ(jpatcher_getnoedit(p), 0);
    // The word is a setting.
    t_symbol *old = jpatcher_getunlockword();
    jpatcher_setunlockword(S("opensx"));
    jpatcher_noedit(p);
    jpatcher_allowedit(p, old);
    EXPECT_EQ(jpatcher_getnoedit(p), 1);
    jpatcher_allowedit(p, S("opensx"));
    EXPECT_EQ(jpatcher_getnoedit(p), 0);
    jpatcher_setunlockword(old);
    // The attribute refuses 0.
    EXPECT_NE(object_attr_setlong(p, S("noedit"), 0), 0);
    EXPECT_EQ(object_attr_setlong(p, S("noedit"), 1), 0);
    EXPECT_EQ(jpatcher_getnoedit(t), 1);
    jpatcher_allowedit(p, jpatcher_getunlockword());
}

TEST_F(Tree, AnAbstractionIsNotEditableUntilAllowmodReachesItsTree) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    t_object *s = sub_of(p, "obj-2");
    t_object *t = sub_of(s, "obj-2");
    P(s)->path = -3; // s has a file of its own: an abstraction
    jpatcher_setabstraction(s, 1);
    // The lock is seen from t, below the abstraction, but does not spread upward to the parent p.
    EXPECT_EQ(jpatcher_getnoedit(t), 1);
    EXPECT_EQ(jpatcher_getnoedit(p), 0);
    // "allowmod" sent to the inner patcher finds the abstraction's top.
    object_method(t, S("allowmod"));
    EXPECT_EQ(jpatcher_getnoedit(t), 0);
    EXPECT_EQ(jpatcher_getnoedit(s), 0);
    // Without any patcher with a file, nothing happens.
    t_object *q = load(nested());
    t_object *qt = sub_of(sub_of(q, "obj-2"), "obj-2");
    // q is marked as an abstraction but no patcher in its tree has a path. allowmod therefore
    // finds no top to open, and the inner patcher stays locked.
    jpatcher_setabstraction(q, 1);
    jpatcher_allowmod(qt);
    EXPECT_EQ(jpatcher_getnoedit(qt), 1);
    P(s)->path = 0;
}

TEST_F(Tree, FindNamedSubpatcherLooksThroughTheTree) {
    t_object *p = load(nested());
    ASSERT_NE(p, nullptr);
    t_object *t = sub_of(sub_of(p, "obj-2"), "obj-2");
    // The search goes by file name and not by the patcher's name, so t, two levels down, is given
    // one by hand.
    P(t)->filename = S("deep.zampat");
    EXPECT_EQ(jpatcher_findnamedsubpatcher(p, S("deep.zampat"), nullptr), t);
    EXPECT_EQ(jpatcher_findnamedsubpatcher(p, S("absent.zampat"), nullptr), nullptr);
    P(t)->filename = S("");
}

} // namespace
