// Undoable arrangement through the controller: a drag is one undo step,
// aligning, stacking ("setzorder" with its bounds), hiding, attribute and
// cord-shape edits and dependency edits each undo and redo as one entry;
// and the dirty state, which follows the undo history of a patcher and its
// embedded subpatchers and resets on save.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "script_test_support.h"
#include "temp_folder.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_filestate.h"
#include "zam/zam_jpatcher_script.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_patcherfile.h"

#include <string>
#include <vector>

using namespace treetest;
using scripttest::script;
using zam_jpatcher::P;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

t_rect rect(t_object *b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
}

// The number of entries on the undo stack (undone one by one, then redone).
int undo_depth(t_object *c) {
    int n = 0;
    while (jpatchercontroller_canundo(c)) {
        jpatchercontroller_undo(c);
        n++;
    }
    for (int i = 0; i < n; i++) jpatchercontroller_redo(c);
    return n;
}

class Arrange : public ::testing::Test {
protected:
    void SetUp() override {
        p = load_text(file_json(patcher_json({})));
        ASSERT_NE(p, nullptr);
        c = jpatcher_get_controller(p);
        ASSERT_NE(c, nullptr);
        script(p, "newdefault a 10 10 + 1");
        script(p, "newdefault b 200 40 + 2");
        script(p, "newdefault d 90 300 + 3");
        a = jpatcher_getnamedbox(p, S("a"));
        b = jpatcher_getnamedbox(p, S("b"));
        d = jpatcher_getnamedbox(p, S("d"));
    }
    void TearDown() override {
        object_free(p);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    std::vector<t_atom> atoms(std::initializer_list<t_object *> boxes) {
        std::vector<t_atom> v;
        for (t_object *o : boxes) {
            t_atom x;
            atom_setobj(&x, o);
            v.push_back(x);
        }
        return v;
    }
    t_object *p = nullptr, *c = nullptr, *a = nullptr, *b = nullptr, *d = nullptr;
};

TEST_F(Arrange, ADragOfManyStepsIsOneUndoEntryBackToTheStart) {
    const t_rect a0 = rect(a), b0 = rect(b);
    std::vector<t_atom> bs = atoms({a, b});
    jpatchercontroller_begintransaction(c, "drag");
    jpatchercontroller_saveboxrects(c, S("patching_rect"), 2, bs.data());
    for (int i = 0; i < 25; i++) jpatchercontroller_moveboxes(c, 2, bs.data(), S("patching_rect"), 2, 1);
    jpatchercontroller_endtransaction(c);
    EXPECT_EQ(rect(a).x, a0.x + 50);
    EXPECT_EQ(rect(b).y, b0.y + 25);
    EXPECT_EQ(undo_depth(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect(a).x, a0.x);
    EXPECT_EQ(rect(a).y, a0.y);
    EXPECT_EQ(rect(b).x, b0.x);
    jpatchercontroller_redo(c);
    EXPECT_EQ(rect(a).x, a0.x + 50);
    // A move on its own is one entry too, and refuses a malformed list.
    jpatchercontroller_moveboxes(c, 1, bs.data(), S("patching_rect"), 5, 5);
    EXPECT_EQ(undo_depth(c), 2);
    t_atom bad[2];
    atom_setsym(bad, S("patching_rect"));
    atom_setlong(bad + 1, 3);
    EXPECT_EQ(object_method_typed(c, S("moveboxes"), 2, bad, nullptr), 0);
    EXPECT_EQ(undo_depth(c), 2);
}

TEST_F(Arrange, AlignTakesTheWiderSpreadAndOneBoxDoesNothing) {
    // a (10,10), b (200,40): wider across, so every y becomes a's.
    std::vector<t_atom> ab = atoms({b, a});
    ASSERT_EQ(jpatchercontroller_alignboxes(c, S("patching_rect"), nullptr, 2, ab.data()), 0);
    EXPECT_EQ(rect(b).y, 10);
    EXPECT_EQ(rect(b).x, 200);
    EXPECT_EQ(undo_depth(c), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect(b).y, 40);
    // a (10,10), d (90,300): wider down, so every x becomes the topmost's.
    std::vector<t_atom> ad = atoms({d, a});
    ASSERT_EQ(jpatchercontroller_alignboxes(c, S("patching_rect"), nullptr, 2, ad.data()), 0);
    EXPECT_EQ(rect(d).x, 10);
    std::vector<t_atom> one = atoms({b});
    const int before = undo_depth(c);
    EXPECT_EQ(jpatchercontroller_alignboxes(c, S("patching_rect"), nullptr, 1, one.data()), 0);
    EXPECT_EQ(undo_depth(c), before);
}

TEST_F(Arrange, SetzorderOrdersUndoesAndEndsOnContradictions) {
    t_atom odd[3];
    atom_setsym(odd, jbox_get_id(a));
    atom_setsym(odd + 1, S(""));
    atom_setsym(odd + 2, jbox_get_id(b));
    EXPECT_EQ(object_method_typed(c, S("setzorder"), 3, odd, nullptr), 0); // answered -1 inside
    // The empty symbol brings the box to the front.
    t_atom front[2];
    atom_setsym(front, jbox_get_id(jpatcher_getnthobject(p, 0)));
    atom_setsym(front + 1, S(""));
    t_object *first = jpatcher_getnthobject(p, 0);
    object_method_typed(c, S("setzorder"), 2, front, nullptr);
    EXPECT_EQ(jpatcher_getnthobject(p, 2), first);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnthobject(p, 0), first);
    // a before b and b before a cannot both hold: the passes end.
    t_atom loop[4];
    atom_setsym(loop, jbox_get_id(a));
    atom_setsym(loop + 1, jbox_get_id(b));
    atom_setsym(loop + 2, jbox_get_id(b));
    atom_setsym(loop + 3, jbox_get_id(a));
    object_method_typed(c, S("setzorder"), 4, loop, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 3);
    // Stacking through the controller is one entry that undoes.
    std::vector<t_atom> bs = atoms({jpatcher_getnthobject(p, 0)});
    t_object *back = jpatcher_getnthobject(p, 0);
    jpatchercontroller_bringtofront(c, 1, bs.data());
    EXPECT_EQ(jpatcher_getnthobject(p, 2), back);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnthobject(p, 0), back);
}

TEST_F(Arrange, HideOfTwoBoxesIsOneEntryThatShowsBothAgain) {
    std::vector<t_atom> ab = atoms({a, b});
    const int before = undo_depth(c);
    ASSERT_EQ(jpatchercontroller_hideobjects(c, 2, ab.data()), 0);
    EXPECT_EQ(jbox_get_hidden(a), 1);
    EXPECT_EQ(jbox_get_hidden(b), 1);
    EXPECT_EQ(undo_depth(c), before + 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jbox_get_hidden(a), 0);
    EXPECT_EQ(jbox_get_hidden(b), 0);
    jpatchercontroller_redo(c);
    EXPECT_EQ(jbox_get_hidden(b), 1);
    // A patcher attribute.
    t_atom g[2];
    atom_setfloat(g, 25);
    atom_setfloat(g + 1, 25);
    double g0[2] = {0, 0};
    object_attr_getdouble_array(p, S("gridsize"), 2, g0);
    ASSERT_EQ(jpatchercontroller_setpatcherattr(c, S("gridsize"), 2, g), 0);
    double g1[2] = {0, 0};
    object_attr_getdouble_array(p, S("gridsize"), 2, g1);
    EXPECT_EQ(g1[0], 25);
    jpatchercontroller_undo(c);
    object_attr_getdouble_array(p, S("gridsize"), 2, g1);
    EXPECT_EQ(g1[0], g0[0]);
}

TEST_F(Arrange, RoutingCordsIsOneEntryThatPutsTheMidpointsBack) {
    script(p, "connect a 0 d 0");
    script(p, "connect b 0 d 0");
    t_object *l1 = jpatcher_getpatchline(p, a, 0, d, 0), *l2 = jpatcher_getpatchline(p, b, 0, d, 0);
    ASSERT_NE(l1, nullptr);
    ASSERT_NE(l2, nullptr);
    std::vector<t_atom> ls = atoms({l1, l2});
    const int before = undo_depth(c);
    jpatchercontroller_alignlines(c, nullptr, 2, ls.data());
    EXPECT_GT(object_attr_getlong(l1, S("nummidpoints")), 0);
    EXPECT_GT(object_attr_getlong(l2, S("nummidpoints")), 0);
    EXPECT_EQ(undo_depth(c), before + 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(l1, S("nummidpoints")), 0);
    EXPECT_EQ(object_attr_getlong(l2, S("nummidpoints")), 0);
    jpatchercontroller_route(c, nullptr, 2, ls.data());
    EXPECT_GT(object_attr_getlong(l1, S("nummidpoints")), 0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(l1, S("nummidpoints")), 0);
}

TEST_F(Arrange, LiningUpConnectionsMovesTheOtherEndOnceAndKeepsFixedEnds) {
    // b -> d (the oldest cord, taken last), a -> b and a -> d: d and b
    // move under a, which they have as fixed end; then b -> d finds d
    // unmarked and moves it under b, which stands under a already.
    script(p, "connect b 0 d 0");
    script(p, "connect a 0 b 0");
    script(p, "connect a 0 d 0");
    std::vector<t_atom> all = atoms({a, b, d});
    const t_rect a0 = rect(a);
    const int before = undo_depth(c);
    jpatchercontroller_alignconnections(c, nullptr, 3, all.data());
    EXPECT_EQ(rect(a).x, a0.x); // the fixed end
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(jpatcher_getpatchline(p, a, 0, b, 0), &sx, &sy);
    jpatchline_getendpoint(jpatcher_getpatchline(p, a, 0, b, 0), &ex, &ey);
    EXPECT_NEAR(sx, ex, 1e-6);
    jpatchline_getendpoint(jpatcher_getpatchline(p, a, 0, d, 0), &ex, &ey);
    EXPECT_NEAR(sx, ex, 1e-6);
    EXPECT_EQ(rect(b).y, 40); // only across
    EXPECT_EQ(undo_depth(c), before + 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect(b).x, 200);
    EXPECT_EQ(rect(d).x, 90);
}

TEST_F(Arrange, NewBoxesMoveRightOutOfTheWayOrNotAtAll) {
    // e lands on b: it moves right past b, never down.
    script(p, "newdefault e 205 45 + 4");
    t_object *e = jpatcher_getnamedbox(p, S("e"));
    std::vector<t_atom> one = atoms({e});
    const t_rect e0 = rect(e), b0 = rect(b);
    jpatchercontroller_movetoavoidcollision(c, 1, one.data(), nullptr);
    EXPECT_EQ(rect(e).y, e0.y);
    EXPECT_GE(rect(e).x, b0.x + b0.width);
    // A row of boxes wider than 500 units: no move at all.
    for (int i = 0; i < 12; i++) {
        std::string cmd = "newdefault w" + std::to_string(i) + " " + std::to_string(400 + i * 50) + " 500 + 1";
        script(p, cmd.c_str());
    }
    script(p, "newdefault f 401 505 + 5");
    t_object *f = jpatcher_getnamedbox(p, S("f"));
    std::vector<t_atom> fo = atoms({f});
    const t_rect f0 = rect(f);
    jpatchercontroller_movetoavoidcollision(c, 1, fo.data(), nullptr);
    EXPECT_EQ(rect(f).x, f0.x);
    EXPECT_EQ(rect(f).y, f0.y);
}

// ---- Dependencies. ----

TEST_F(Arrange, DependencyEditsUndoAndTheMessageFollowsItsRules) {
    t_atom m[2];
    atom_setsym(m, S("add"));
    atom_setsym(m + 1, S("sound.aif"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 2, m), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    // The same again changes nothing.
    EXPECT_NE(jpatcher_dependency(p, S("dependency"), 2, m), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    // "add" without a name does nothing.
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, m), -1);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    // Undo removes it, redo adds it again.
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    jpatchercontroller_redo(c);
    ASSERT_EQ(jpatcher_getnumdependencies(p), 1);
    t_symbol *name = nullptr;
    t_fourcc type = 0;
    ASSERT_EQ(jpatcher_getdependencyat(p, 0, &name, &type), 0);
    EXPECT_EQ(name, S("sound.aif"));
    // "remove" by name whatever the type, undone back.
    atom_setsym(m, S("remove"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 2, m), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 1);
    // "clear" is undone by restoring the whole list.
    jpatchercontroller_adddependency(c, S("other.txt"), ZAM_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
    atom_setsym(m, S("clear"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, m), 0);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 2);
    EXPECT_EQ(jpatcher_getdependencyindex(p, S("other.txt"), ZAM_FOURCC('T', 'E', 'X', 'T')), 1);
    EXPECT_EQ(jpatcher_getdependencyindex(p, S("nothing"), 0), -1);
}

TEST_F(Arrange, DependencyDumpsListTheEntriesAndTheTree) {
    jpatchercontroller_adddependency(c, S("notes.txt"), ZAM_FOURCC('T', 'E', 'X', 'T'));
    PostCapture posts;
    t_atom m;
    atom_setsym(&m, S("dump"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, &m), 0);
    EXPECT_TRUE(posts.has("patcher dependencies:")) << posts.dump();
    EXPECT_TRUE(posts.contains("  notes.txt (")) << posts.dump();
    posts.clear();
    atom_setsym(&m, S("dumpall"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, &m), 0);
    EXPECT_TRUE(posts.contains("dependencies: ")) << posts.dump();
    EXPECT_TRUE(posts.contains(" total")) << posts.dump();
    atom_setsym(&m, S("cleardependencylist"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, &m), 0);
    atom_setsym(&m, S("nosuchthing"));
    EXPECT_EQ(jpatcher_dependency(p, S("dependency"), 1, &m), -1);
}

// ---- The dirty state. ----

TEST_F(Arrange, DirtyFollowsTheHistoryAndASaveMakesItClean) {
    TempFolder folder;
    ASSERT_NE(folder.path(), 0);
    ASSERT_EQ(jpatcher_saveto(p, "dirty.zampat", folder.path()), 0);
    jpatcher_filename(p, S("dirty.zampat"), folder.path());
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    EXPECT_EQ(object_attr_getlong(p, S("dirty")), 0);
    std::vector<t_atom> one = atoms({a});
    jpatchercontroller_moveboxes(c, 1, one.data(), S("patching_rect"), 5, 0);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    EXPECT_EQ(object_attr_getlong(p, S("dirty")), 1);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    jpatchercontroller_redo(c);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    ASSERT_EQ(jpatcher_saveto(p, "dirty.zampat", folder.path()), 0);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // Undoing back past the save reads dirty; redoing to it, clean.
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getdirty(p), 1);
    jpatchercontroller_redo(c);
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // "dirty" and "clean" store nothing.
    object_method(p, S("dirty"));
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // A patcher that cannot be saved is never dirty.
    jpatchercontroller_moveboxes(c, 1, one.data(), S("patching_rect"), 5, 0);
    P(p)->cansave = 0;
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    P(p)->cansave = 1;
    EXPECT_EQ(jpatcher_getdirty(p), 1);
}

TEST(Dirty, AnEmbeddedSubpatcherCountsAndAnAbstractionDoesNot) {
    const std::string inner = patcher_json({{"obj-1", "+ 1", ""}});
    t_object *top = load_text(file_json(patcher_json({{"obj-1", "p sub", inner}, {"obj-2", "p abs", inner}})));
    ASSERT_NE(top, nullptr);
    P(top)->path = 1; // a patcher with a file
    t_object *sub = sub_of(top, "obj-1"), *abs = sub_of(top, "obj-2");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(abs, nullptr);
    P(abs)->path = 2; // a file of its own
    EXPECT_EQ(jpatcher_getdirty(top), 0);
    t_atom box;
    atom_setobj(&box, box_of(sub, "obj-1"));
    jpatchercontroller_moveboxes(jpatcher_get_controller(sub), 1, &box, S("patching_rect"), 3, 3);
    EXPECT_EQ(jpatcher_getdirty(top), 1);
    jpatchercontroller_undo(jpatcher_get_controller(sub));
    EXPECT_EQ(jpatcher_getdirty(top), 0);
    atom_setobj(&box, box_of(abs, "obj-1"));
    jpatchercontroller_moveboxes(jpatcher_get_controller(abs), 1, &box, S("patching_rect"), 3, 3);
    EXPECT_EQ(jpatcher_getdirty(top), 0);
    EXPECT_EQ(jpatcher_getdirty(abs), 1);
    object_free(top);
    loadbang_clearqueue();
    for (int i = 0; i < 20; i++) sched_dequeue();
}

TEST(Filename, TheNameLosesItsSuffixAndTheTitleIsTold) {
    t_object *p = load_text(file_json(patcher_json({})));
    ASSERT_NE(p, nullptr);
    t_atom a[3];
    atom_setsym(a, S("mixer.zampat"));
    atom_setlong(a + 1, 3);
    atom_setlong(a + 2, 0);
    object_method_typed(p, S("filename"), 3, a, nullptr);
    EXPECT_EQ(P(p)->name, S("mixer"));
    EXPECT_EQ(P(p)->filename, S("mixer.zampat"));
    EXPECT_EQ(P(p)->path, 3);
    object_free(p);
    loadbang_clearqueue();
}

} // namespace
