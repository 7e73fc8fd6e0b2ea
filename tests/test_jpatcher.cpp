// The patcher document: its three construction forms and the "#P"
// binding, box ids and scripting names, id look-ups through subpatcher
// suffixes, notifications reaching views (and withdrawn for freed boxes),
// removal on the main thread only, the loadbang queue, the top patcher of
// the stack guard and the destruction order.
#include "zam_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include <string>
#include <thread>
#include <vector>

namespace {


// Builds patchers and boxes and checks what the jpatcher calls answer, on a patcher p that the
// fixture makes before a test and frees after it. The test box class and the views write what
// happens to them into one shared log, so a test compares both the events and their order. Calls
// from the main thread show up there at once, while work queued from another thread shows up after
// pump() has run the scheduler. The log, the loadbang queue and the binding of "#P" belong to the
// whole process, so tests clear, save or restore them around the step they measure.
t_symbol *S(const char *s) { return gensym(s); }

// Compared as an exact vector, so a single stray line fails a test. TearDown's frees write into it
// too, which SetUp clears away; a test that makes or deletes boxes with a view linked clears it
// again before the step it measures.
std::vector<std::string> g_log;

// ---- A box class of the tests: the box header and a name. ----

struct TestBox {
    t_jbox b;
    // Owned by the box: testbox_free frees it, so a test that hands a patcher to makebox must not
    // free that patcher itself.
    t_object *sub; // a patcher it holds, answered by "subpatcher"
};
t_class *s_box_class = nullptr;

// The log line comes first because it reads the id from the header that jbox_free takes down. An
// object allocated without boxtest::newbox may have no id and is then logged as "free ?".
void *testbox_free(TestBox *x) {
    g_log.push_back(std::string("free ") + (x->b.b_id ? x->b.b_id->s_name : "?"));
    // The held patcher goes while the box header is still intact, so the frees of its boxes are
    // logged after this box's own line.
    if (x->sub) object_free(x->sub);
    jbox_free(&x->b);
    return nullptr;
}
void *testbox_loadbang(TestBox *x) {
    g_log.push_back(std::string("loadbang ") + x->b.b_id->s_name);
    return nullptr;
}
void *testbox_subpatcher(TestBox *x, t_ptr_int index, void *) { return index == 0 ? x->sub : nullptr; }
void *testbox_notifypreview(TestBox *x, t_ptr_int value) {
    g_log.push_back(std::string("preview ") + x->b.b_id->s_name + " " + std::to_string(value));
    return nullptr;
}

// Makes and registers the class on the first call and answers the same pointer afterwards. The
// guard matters because the class stays registered for the rest of the process, across all tests.
t_class *box_class() {
    if (!s_box_class) {
        s_box_class = class_new("jpatcher_testbox", nullptr, as_method(testbox_free), sizeof(TestBox), nullptr, 0);
        jbox_initclass(s_box_class, 0);
        class_addmethod(s_box_class, as_method(testbox_loadbang), "loadbang", 0);
        class_addmethod(s_box_class, as_method(testbox_subpatcher), "subpatcher", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_notifypreview), "notifypreview", A_CANT, 0);
        class_register(S("box"), s_box_class);
        s_box_class->c_flags |= CLASS_FLAG_BOX;
    }
    return s_box_class;
}

// The header b has to stay the first field of TestBox: object_free is given this pointer, and
// testbox_free receives it as a TestBox.
t_object *obj(TestBox *b) { return &b->b.b_ob; }

// The id and the scripting name are only requests. The patcher replaces one that is taken, so
// tests read b_id and b_varname back instead of relying on what they passed.
TestBox *makebox(t_object *p, const char *id = nullptr, const char *varname = nullptr, t_object *sub = nullptr) {
    auto *x = static_cast<TestBox *>(object_alloc(box_class()));
    // An ASSERT needs a function returning void, so a failure here is recorded and the box is
    // still returned.
    EXPECT_EQ(boxtest::newbox(&x->b, p, 0, id, varname), 0);
    // What the patcher's "newobject" does for a box it makes.
    jpatcher_appendnewobject(p, obj(x));
    // The link is needed in both directions: this field lets the "subpatcher" method answer, and
    // jpatcher_set_box lets the subpatcher find the patcher above it.
    x->sub = sub;
    if (sub) jpatcher_set_box(sub, &x->b.b_ob);
    return x;
}


// A view writing box notifications with the box's id and patcher
// notifications into the log.
boxtest::View *viewer() { return boxtest::newview(&g_log, boxtest::kBoxWithIds | boxtest::kPatcherTagged); }

// The atoms choose the construction form: none for an empty patcher, four longs for the old text
// form, one dictionary object for the stored form.
t_object *newpatcher(t_atom_long argc = 0, t_atom *argv = nullptr) {
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), argc, argv));
}

// The number of passes is fixed, so work that keeps queuing itself cannot hang a test.
void pump() {
    for (int i = 0; i < 20; i++) sched_dequeue();
}

class Patcher : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        loadbang_clearqueue();
        p = newpatcher();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use p
        // unchecked.
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // TearDown runs even after SetUp has failed, when p is null. A test that freed p itself
        // would have to set it to null.
        if (p) object_free(p);
        loadbang_clearqueue();
    }
    t_object *p = nullptr;
};

} // namespace

// ---- Construction. ----

TEST_F(Patcher, WithoutAtomsItIsLockedHiddenAndPopsItself) {
    // The binding is saved rather than assumed to be null, since "restored" means equal to
    // whatever was bound before.
    t_object *before = S("#P")->s_thing;
    t_object *q = newpatcher();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(object_classname(q), S("jpatcher"));
    EXPECT_EQ(S("#P")->s_thing, before);
    EXPECT_EQ(g_zam_newest, q);
    EXPECT_EQ(jpatcher_get_locked(q), 1);
    t_rect r;
    jpatcher_get_defrect(q, &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(jpatcher_getboxcount(q), 0);
    EXPECT_EQ(jpatcher_get_converted(q), 0);
    t_symbol *id = jpatcher_getpatcherid(q);
    ASSERT_NE(id, nullptr);
    // A search from the right that starts at 0 can match only at the beginning, so 0 means that
    // the id starts with "pat-".
    EXPECT_EQ(std::string(id->s_name).rfind("pat-", 0), 0u);
    EXPECT_NE(id, jpatcher_getpatcherid(p));
    EXPECT_EQ(jpatcher_frompatcherid(id), q);
    object_free(q);
    // The symbol outlives the patcher, so the same id can be looked up again to show that its
    // entry is gone.
    EXPECT_EQ(jpatcher_frompatcherid(id), nullptr);

    t_object *d = jpatcher_newdefault();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(jpatcher_get_locked(d), 0);
    object_free(d);
}

TEST_F(Patcher, OldStyleAtomsStayBoundUntilTheirPopLine) {
    t_object *before = S("#P")->s_thing;
    t_atom av[4];
    atom_setlong(av, 10);
    atom_setlong(av + 1, 20);
    atom_setlong(av + 2, 300);
    atom_setlong(av + 3, 200);
    t_object *q = newpatcher(4, av);
    ASSERT_NE(q, nullptr);
    t_rect r;
    jpatcher_get_defrect(q, &r);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 300);
    // The height given is 200 and 226 comes back: this form adds 26 to the height and leaves x, y
    // and the width as they are.
    EXPECT_EQ(r.height, 226);
    EXPECT_EQ(jpatcher_get_importing(q), 1);
    EXPECT_EQ(jpatcher_get_converted(q), 1);
    EXPECT_EQ(S("#P")->s_thing, q);
    // The old text line "#P pop;".
    typedmess(q, S("pop"), 0, nullptr);
    // Pop brings back the earlier binding, not null, so a patcher read inside another one hands
    // the name back to it.
    EXPECT_EQ(S("#P")->s_thing, before);
    EXPECT_EQ(jpatcher_get_importing(q), 0);
    object_free(q);
}

TEST_F(Patcher, DictionaryFormReadsLockedAndTheRectangle) {
    t_object *d = dictionary_new();
    t_atom rect[4];
    // Gives 10 20 30 40, so the width read back below, the third value, is 30.
    for (int i = 0; i < 4; i++) atom_setlong(rect + i, (i + 1) * 10);
    dictionary_appendatoms(d, S("rect"), 4, rect);
    dictionary_appendlong(d, S("locked"), 0);
    t_atom a;
    atom_setobj(&a, d);
    t_object *q = newpatcher(1, &a);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(jpatcher_get_locked(q), 0);
    EXPECT_EQ(jpatcher_get_converted(q), 0);
    t_rect r;
    jpatcher_get_defrect(q, &r);
    EXPECT_EQ(r.width, 30);
    EXPECT_NE(S("#P")->s_thing, q);
    object_free(q);
    object_free(d);
}

// ---- Ids and names. ----

TEST_F(Patcher, BoxIdsAreUniqueAndNeverReused) {
    TestBox *a = makebox(p, "obj-1");
    TestBox *b = makebox(p, "obj-2");
    // The counter has moved past the ids that the boxes brought along, so obj-3 comes next. Each
    // call uses an id up even when no box takes it, hence obj-4 on the next line.
    EXPECT_EQ(jpatcher_newobjid(p), S("obj-3"));
    EXPECT_EQ(jpatcher_newobjid(p), S("obj-4"));
    // An id that is taken: the box gets a new one, logged while logging.
    jpatcher_beginlognamechanges(p);
    TestBox *c = makebox(p, "obj-1");
    // The id obj-1 belongs to a, and the two calls above have used up obj-3 and obj-4, which
    // leaves obj-5.
    EXPECT_EQ(c->b.b_id, S("obj-5"));
    EXPECT_EQ(jpatcher_getnamechange(p, S("obj-1")), S("obj-5"));
    // An id without a logged change is answered unchanged, so callers can pass any id through the
    // look-up.
    EXPECT_EQ(jpatcher_getnamechange(p, S("obj-9")), S("obj-9"));
    // The same id clashing again: the log answers the newest replacement.
    TestBox *again = makebox(p, "obj-1");
    EXPECT_EQ(again->b.b_id, S("obj-6"));
    EXPECT_EQ(jpatcher_getnamechange(p, S("obj-1")), S("obj-6"));
    jpatcher_endlognamechanges(p);
    EXPECT_EQ(jpatcher_getnamechange(p, S("obj-1")), S("obj-1"));
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-1")), obj(a));
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-2")), obj(b));
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-5")), obj(c));
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-77")), nullptr);
    // The box list is the stacking order: each new box goes to the back.
    EXPECT_EQ(linklist_getindex(jpatcher_getboxlist(p), 0), obj(again));
    EXPECT_EQ(jpatcher_deleteobj(p, obj(a)), 0);
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-1")), nullptr);
    // A freed id is not given out again.
    EXPECT_EQ(jpatcher_newobjid(p), S("obj-7"));
}

TEST_F(Patcher, ScriptingNamesTakeTheFirstFreeSuffix) {
    TestBox *a = makebox(p, nullptr, "gain");
    // Asking does not reserve the name: the next box that wants "gain" still gets gain[1].
    EXPECT_EQ(jpatcher_uniqueboxname(p, S("gain")), S("gain[1]"));
    TestBox *b = makebox(p, nullptr, "gain");
    EXPECT_EQ(b->b.b_varname, S("gain[1]"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, S("gain")), S("gain[2]"));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("gain")), obj(a));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("gain[1]")), obj(b));
    jpatcher_deleteboxname(p, obj(a));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("gain")), nullptr);
    // The bare name counts as the first candidate, so it is given out again although gain[1] is
    // still in use.
    EXPECT_EQ(jpatcher_uniqueboxname(p, S("gain")), S("gain"));
    // Forcing a name takes it from the box that has it.
    jpatcher_forceboxname(p, obj(a), S("gain[1]"));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("gain[1]")), obj(a));
    // The box that had the name loses it and is not moved on to a free suffix.
    EXPECT_EQ(b->b.b_varname, S(""));
    // A long name grows its text instead of being cut.
    const std::string longname(2000, 'n');
    TestBox *c = makebox(p, nullptr, longname.c_str());
    TestBox *d = makebox(p, nullptr, longname.c_str());
    EXPECT_EQ(d->b.b_varname, S((longname + "[1]").c_str()));
    // Freeing a named box takes its name out of the table.
    jpatcher_deleteobj(p, obj(c));
    EXPECT_EQ(jpatcher_getnamedbox(p, S(longname.c_str())), nullptr);
}

// Hundreds of boxes given one name: the names stay the first free ones in
// order, found again after the name table has grown, and a name freed
// anywhere below the highest is the next one given out.
TEST_F(Patcher, ManyBoxesOfOneNameKeepFirstFreeSuffixes) {
    const int n = 300;
    std::vector<TestBox *> boxes;
    for (int i = 0; i < n; i++) boxes.push_back(makebox(p, nullptr, "osc"));
    // The name expected for the i-th box: the bare "osc" for 0, "osc[1]" for 1 and so on up to
    // "osc[299]".
    const auto name = [](int i) { return i == 0 ? S("osc") : S(("osc[" + std::to_string(i) + "]").c_str()); };
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(boxes[i]->b.b_varname, name(i));
        EXPECT_EQ(jpatcher_getnamedbox(p, name(i)), obj(boxes[i])) << i;
    }
    EXPECT_EQ(jpatcher_uniqueboxname(p, S("osc")), name(n));
    // Freed low names come back lowest first, then the run goes on.
    jpatcher_deleteobj(p, obj(boxes[120]));
    jpatcher_deleteobj(p, obj(boxes[7]));
    // Renaming a box frees its old name just as deleting it does, so the free numbers are now 7,
    // 40 and 120.
    jbox_set_varname(obj(boxes[40]), S("other"));
    // The names were freed in the order 120, 7, 40, so the answer 7 depends on the lowest number
    // and not on which was freed first or last.
    EXPECT_EQ(jpatcher_uniqueboxname(p, S("osc")), name(7));
    EXPECT_EQ(makebox(p, nullptr, "osc")->b.b_varname, name(7));
    // osc[55] is taken. Its suffix is dropped and the search starts over from "osc", where 40 is
    // now the lowest free number; the result is neither osc[56] nor osc[55][1].
    EXPECT_EQ(makebox(p, nullptr, "osc[55]")->b.b_varname, name(40));
    EXPECT_EQ(makebox(p, nullptr, "osc")->b.b_varname, name(120));
    // With 7, 40 and 120 filled again, the numbers 0 to 299 are all in use and the run goes on at
    // 300.
    EXPECT_EQ(makebox(p, nullptr, "osc")->b.b_varname, name(n));
    // A box asking for the taken base while holding one of the suffixed
    // names below the others keeps its own.
    jbox_set_varname(obj(boxes[3]), S("osc"));
    // The base is held by box 0. The box's own name counts as available to it, so it is not sent
    // on to osc[301].
    EXPECT_EQ(boxes[3]->b.b_varname, name(3));
    EXPECT_EQ(jpatcher_getnamedbox(p, name(3)), obj(boxes[3]));
    // Names of freed boxes are gone; the others are still found.
    for (int i = 200; i < n; i++) jpatcher_deleteobj(p, obj(boxes[i]));
    for (int i = 0; i < n; i++) {
        // These names now belong to boxes made later in this test. boxes[7] and boxes[120] also
        // point at freed boxes and must not be touched.
        if (i == 7 || i == 40 || i == 120) continue;
        EXPECT_EQ(jpatcher_getnamedbox(p, name(i)), i < 200 ? obj(boxes[i]) : nullptr) << i;
    }
    EXPECT_EQ(jpatcher_getnamedbox(p, S("other")), obj(boxes[40]));
    // Numbers 200 to 299 are free again, and the later box that still holds osc[300] does not keep
    // the lowest of them from being used.
    EXPECT_EQ(makebox(p, nullptr, "osc")->b.b_varname, name(200));
}

namespace {
// Held in a static because the object of this class is a bare t_object without a field for it.
t_object *s_poly_sub = nullptr;
t_class *s_poly_class = nullptr;
void *poly_subpatcher(t_object *, t_ptr_int index, void *) { return index == 1 ? s_poly_sub : nullptr; }
} // namespace

TEST_F(Patcher, IdsWithASubpatcherSuffix) {
    if (!s_poly_class) {
        s_poly_class = class_new("poly~", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(s_poly_class, as_method(poly_subpatcher), "subpatcher", A_CANT, 0);
        class_register(S("nobox"), s_poly_class);
    }
    auto *poly = static_cast<t_object *>(object_alloc(s_poly_class));
    s_poly_sub = newpatcher();
    TestBox *b = makebox(p, "obj-5");
    // The box now stands for a separate object, so the question for a subpatcher goes to poly,
    // which answers index 1, and not to the box's own method, which answers index 0.
    jbox_set_object(obj(b), poly);
    // Never dereferenced: a value that is neither null nor a patcher shows whether the call really
    // writes its result.
    t_object *sub = reinterpret_cast<t_object *>(1);
    // The suffix counts from 1 and the method's index from 0, so "obj-5.2" asks for index 1.
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, S("obj-5.2"), &sub), obj(b));
    EXPECT_EQ(sub, s_poly_sub);
    // A suffix of 0 matches no index. The out value is set to null too, so the patcher found by
    // the call before does not linger.
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, S("obj-5.0"), &sub), nullptr);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, S("obj-5.x"), &sub), nullptr);
    // Without a place for the subpatcher the answer is null, although a box with exactly this id
    // exists.
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, S("obj-5"), nullptr), nullptr);
    TestBox *own = makebox(p, "obj-5.2");
    // A box whose whole id matches wins over reading ".2" as a suffix, and then no subpatcher is
    // answered.
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, S("obj-5.2"), &sub), obj(own));
    EXPECT_EQ(sub, nullptr);
    // The box becomes its own object again before poly is freed; otherwise it would still refer to
    // a freed object when TearDown frees it.
    jbox_set_object(obj(b), obj(b));
    object_free(poly);
    object_free(s_poly_sub);
}

TEST_F(Patcher, NewBoxLogKeepsCreationOrder) {
    // Starts at a wrong count to show that the call that fails below, with no log begun, resets it
    // to 0.
    t_atom_long n = 5;
    t_atom *av = nullptr;
    EXPECT_EQ(jpatcher_getnewobjects(p, &n, &av), -1);
    EXPECT_EQ(n, 0);
    jpatcher_beginlognewobjects(p);
    TestBox *a = makebox(p);
    TestBox *b = makebox(p);
    jpatcher_appendnewobject(p, obj(b)); // already last: not twice
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 2);
    jpatcher_deleteobj(p, obj(a));
    ASSERT_EQ(jpatcher_getnewobjects(p, &n, &av), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(av), obj(b));
    // The atoms are allocated for the caller, who has to free them.
    sysmem_freeptr(av);
    jpatcher_endlognewobjects(p);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
}

// ---- Notifications and removal. ----

TEST_F(Patcher, NotificationsReachViewsAtOnceOnTheMainThread) {
    boxtest::View *v = viewer();
    jpatcher_linkview(p, &v->ob);
    TestBox *a = makebox(p, "obj-1", "knob");
    jpatcher_boxnotify(p, obj(a), S("redraw"));
    jpatcher_patchernotify(p, S("dirty"));
    // There is no pump() before this comparison: on the main thread the views are told inside the
    // call. The first entry comes from makebox giving the box its name.
    EXPECT_EQ(g_log, (std::vector<std::string>{"boxnotify varname_set obj-1", "boxnotify redraw obj-1",
                                               "patchernotify dirty"}));
    g_log.clear();
    EXPECT_EQ(jpatcher_deleteobj(p, obj(a)), 0);
    // The views hear of the removal before the box's free method runs, while the box still exists.
    EXPECT_EQ(g_log, (std::vector<std::string>{"boxnotify free obj-1", "free obj-1"}));
    // Unlinked before it is freed, because p lives on until TearDown and would keep a pointer to a
    // freed view.
    jpatcher_unlinkview(p, &v->ob);
    object_free(v);
}

TEST_F(Patcher, AQueuedNotificationForAFreedBoxIsWithdrawn) {
    boxtest::View *v = viewer();
    jpatcher_linkview(p, &v->ob);
    TestBox *a = makebox(p, "obj-1");
    TestBox *b = makebox(p, "obj-2");
    g_log.clear();
    // Joining at once means that both notifications are queued before the checks begin, so the
    // test does not depend on timing.
    std::thread([&] {
        jpatcher_boxnotify(p, obj(a), S("redraw"));
        jpatcher_boxnotify(p, obj(b), S("redraw"));
    }).join();
    EXPECT_TRUE(g_log.empty());
    jpatcher_deleteobj(p, obj(a));
    // The deletion has logged lines of its own. They are dropped so that only what the scheduler
    // delivers is compared.
    g_log.clear();
    pump();
    EXPECT_EQ(g_log, (std::vector<std::string>{"boxnotify redraw obj-2"}));
    jpatcher_unlinkview(p, &v->ob);
    object_free(v);
}

TEST_F(Patcher, RemovalOffTheMainThreadIsRefused) {
    TestBox *a = makebox(p, "obj-1");
    PostCapture cap;
    // Both start at 0, the value for success, so a call that never ran would fail the checks
    // below.
    t_zam_err r1 = 0, r2 = 0;
    std::thread([&] {
        r1 = jpatcher_deleteobj(p, obj(a));
        t_atom id;
        atom_setsym(&id, S("obj-1"));
        r2 = jpatcher_remove(p, S("remove"), 1, &id);
    }).join();
    EXPECT_EQ(r1, -1);
    EXPECT_EQ(r2, -1);
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-1")), obj(a));
    EXPECT_TRUE(cap.has("deleteobj: only on the main thread, refused")) << cap.dump();
    EXPECT_TRUE(cap.has("remove: only on the main thread, refused")) << cap.dump();
}

TEST_F(Patcher, ABoxFreedDirectlyIsNoLongerFound) {
    jpatcher_beginlognewobjects(p);
    TestBox *a = makebox(p, "obj-1", "knob");
    // Bypasses jpatcher_deleteobj, so the box's own free path has to take it out of the id
    // look-up, the names, the box list and the log of new boxes.
    object_free(obj(a));
    EXPECT_EQ(jpatcher_getboxfromid(p, S("obj-1")), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox(p, S("knob")), nullptr);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
    jpatcher_endlognewobjects(p);
}

TEST_F(Patcher, RemoveTakesIdsAndBoxesAndSkipsTheRest) {
    TestBox *a = makebox(p, "obj-1");
    TestBox *b = makebox(p, "obj-2");
    makebox(p, "obj-3");
    t_atom av[4];
    atom_setsym(av, S("obj-1"));
    atom_setsym(av + 1, S("obj-99"));
    atom_setobj(av + 2, obj(b));
    atom_setlong(av + 3, 7);
    EXPECT_EQ(typedmess(p, S("remove"), 4, av), nullptr);
    // Of the four atoms an id and a box object each remove one box. The unknown id and the plain
    // number are passed over without ending the loop, which leaves obj-3.
    EXPECT_EQ(jpatcher_getboxcount(p), 1);
    EXPECT_EQ(jpatcher_remove(p, S("remove"), 0, nullptr), -1);
    (void)a;
    EXPECT_EQ(jpatcher_deleteobj(p, nullptr), -1);
    t_object *other = newpatcher();
    TestBox *foreign = makebox(other, "obj-1");
    EXPECT_EQ(jpatcher_deleteobj(p, obj(foreign)), -1) << "a box of another patcher";
    object_free(other);
    t_atom bad[4];
    atom_setlong(bad, 1);
    atom_setlong(bad + 1, 1);
    atom_setlong(bad + 2, 1);
    atom_setlong(bad + 3, 1);
    // One box is left in p and no cord was ever made, so there is nothing these numbers could
    // disconnect.
    EXPECT_EQ(jpatcher_disconnect(p, S("disconnect"), 4, bad), -1);
}

// ---- Destruction and loadbang. ----

TEST_F(Patcher, FreeingFreesBoxesBackMostFirstAndLeavesTheQueue) {
    t_object *q = newpatcher();
    makebox(q, "obj-1");
    makebox(q, "obj-2");
    makebox(q, "obj-3");
    // Compared as a difference, since p and other patchers count as well.
    const t_atom_long n = jpatcher_instancecount();
    EXPECT_GE(loadbang_queuesize(), 1);
    loadbang_clearqueue();
    loadbang_queueobject(q);
    g_log.clear();
    object_free(q);
    // New boxes go in at index 0, so freeing from the front of the list meets obj-3 first.
    EXPECT_EQ(g_log, (std::vector<std::string>{"free obj-3", "free obj-2", "free obj-1"}));
    // The test queued q itself, so an empty queue here means that freeing it withdrew the entry.
    EXPECT_EQ(loadbang_queuesize(), 0);
    EXPECT_EQ(jpatcher_instancecount(), n - 1);
}

TEST_F(Patcher, LoadbangReachesSubpatchersFirstOncePerTick) {
    t_object *sub = newpatcher();
    makebox(sub, "obj-10");
    makebox(p, "obj-1");
    makebox(p, "obj-2", nullptr, sub);
    g_log.clear();
    jpatcher_notifypreview(p, 3);
    // The preview visits a box before the patcher it holds, so obj-2 comes before obj-10. The walk
    // starts at the newest box.
    EXPECT_EQ(g_log, (std::vector<std::string>{"preview obj-2 3", "preview obj-10 3", "preview obj-1 3"}));
    g_log.clear();
    loadbang_patcher(p);
    // Here the order within a box is turned round: the held patcher's boxes come first, then the
    // box that holds it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"loadbang obj-10", "loadbang obj-2", "loadbang obj-1"}));
    g_log.clear();
    loadbang_patcher(p);
    EXPECT_TRUE(g_log.empty()) << "a second walk in the same tick";
    // The queue is served in queue order.
    loadbang_clearqueue();
    t_object *q = newpatcher();
    makebox(q, "obj-1");
    // The test has not queued q by hand, so this single entry comes from making the patcher and
    // its box.
    EXPECT_EQ(loadbang_queuesize(), 1);
    g_log.clear();
    loadbang_dequeue();
    EXPECT_EQ(g_log, (std::vector<std::string>{"loadbang obj-1"}));
    EXPECT_EQ(loadbang_queuesize(), 0);
    object_free(q);
}

TEST_F(Patcher, TopPatcherAndTheDisabledOutletsByteForTheStackGuard) {
    t_object *sub = newpatcher();
    makebox(p, "obj-1", nullptr, sub);
    EXPECT_EQ(jpatcher_get_parentpatcher(sub), p);
    EXPECT_EQ(jpatcher_get_toppatcher(sub), p);
    EXPECT_EQ(jpatcher_get_toppatcher(p), p);
    // An object in the subpatcher sees the top patcher's byte.
    S("#P")->s_thing = sub;
    // The object takes its patcher from what "#P" is bound to while it is allocated. It is never
    // put into a box list.
    auto *o = static_cast<t_object *>(object_alloc(box_class()));
    // Unbound before the checks, so that they rest on what the object took at its allocation and
    // no later object lands in sub.
    S("#P")->s_thing = nullptr;
    EXPECT_EQ(object_top_patcher(o), p);
    EXPECT_EQ(object_patcher_outletsdisabled(o), 0);
    jpatcher_set_outletsdisabled(p, 1);
    // The same object sees the new value, so the byte is read through the top patcher on each call
    // and is not copied at allocation.
    EXPECT_EQ(object_patcher_outletsdisabled(o), 1);
    jpatcher_set_outletsdisabled(p, 0);
    // In no box list, so the test has to free it, and does so while p, whose byte it reads, still
    // exists.
    object_free(o);
}

TEST_F(Patcher, MessageBarErrorsWithoutAWindowGoToTheConsole) {
    PostCapture cap;
    jpatcher_error_obtrusive_owner(p, nullptr, "stack overflow", nullptr, nullptr);
    // Nothing is stored for later when no window can show it, so count and text stay empty and
    // both clear calls below get an index out of range.
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0);
    EXPECT_EQ(jpatcher_obtrusiveerror_text(p, 0), nullptr);
    EXPECT_TRUE(cap.has("stack overflow")) << cap.dump();
    jpatcher_clear_obtrusiveerror(p, 0);
    jpatcher_clear_obtrusiveerror(p, 5);
    EXPECT_EQ(jpatcher_obtrusiveerror_count(p), 0);
}
