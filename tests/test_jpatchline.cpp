// Patch cords: making them from boxes and from their dictionary, plugging
// into the runtime's outlets and inlets (messages then flow, refusals are
// reported), pending cords, the ends' "patchlineupdate", the dictionary's
// keys, watchpoints, jpatcher_connectobj, the geometry (end points,
// snapping, straightening, segments, bounds, hit tests), notifications to
// the views, and painting in each style.
#include "zam_test_support.h"
#include "graphics_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/patcher/patchline_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Equal strings give the same t_symbol pointer, so the tests can compare symbols with EXPECT_EQ
// and mean their names.
t_symbol *S(const char *s) { return gensym(s); }

// The test boxes and the recording view append to this one list, so it shows the order of events
// across objects. SetUp empties it; a test that looks at later events only clears it again first,
// as making and freeing cords writes lines too.
std::vector<std::string> g_log;

// ---- A box class of the tests: the box is its own object, with an int
// inlet and a second inlet, an int outlet and a second outlet of a chosen
// type. ----

struct TestBox {
    // Must stay the first member: makebox hands out &x->b.b_ob as the t_object, and boxname casts
    // such a pointer back to t_jbox, which works only while object, box and TestBox share one
    // address.
    t_jbox b;
};
t_class *s_box_class = nullptr;

// Declared ahead because boxname compares classes, while box_class itself registers methods whose
// bodies call boxname.
t_class *box_class();

// The id of a test box, else the class name of the object.
std::string boxname(t_object *o) {
    // The cast below is valid only for the test class, so null ("?") and objects of other classes
    // (their class name) are answered here first. This lets patchlineupdate log a cord end of any
    // kind.
    if (!o || object_class(o) != box_class()) return o ? object_classname(o)->s_name : "?";
    auto *b = reinterpret_cast<t_jbox *>(o);
    return b->b_id ? b->b_id->s_name : "?";
}

// The box is its own object, so there is no second object to free, unlike in bogusbox_free.
void *testbox_free(TestBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
// Logged for integers that reach inlet 0; the second inlet turns them into "in1" instead, so the
// log line tells which inlet a cord leads to.
void *testbox_int(TestBox *x, t_atom_long n) {
    g_log.push_back(boxname(&x->b.b_ob) + " int " + std::to_string(n));
    return nullptr;
}
void *testbox_in1(TestBox *x, t_atom_long n) {
    g_log.push_back(boxname(&x->b.b_ob) + " in1 " + std::to_string(n));
    return nullptr;
}
// Present only so that the class answers "signal". It has no "bang" method, and the tests expect a
// cord from a signal outlet to be made and one from a bang outlet to be refused.
void *testbox_signal(TestBox *) { return nullptr; }
// Both ends are told of the whole connection, not just their own side, so the line starts with the
// box that heard it and then gives both ends. Outlet 0 of obj-1 joined to inlet 0 of obj-2 logs
// "obj-1 patchlineupdate 1 obj-1:0 obj-2:0" at the source; the 1 becomes 0 when the cord goes.
void *testbox_patchlineupdate(TestBox *x, t_object *, t_ptr_int connected, t_object *o1, t_ptr_int outlet,
                              t_object *o2, t_ptr_int inlet) {
    g_log.push_back(boxname(&x->b.b_ob) + " patchlineupdate " + std::to_string(connected) + " " + boxname(o1) + ":" +
                    std::to_string(outlet) + " " + boxname(o2) + ":" + std::to_string(inlet));
    return nullptr;
}

void *testbox_startprobe(TestBox *x) {
    g_log.push_back(boxname(&x->b.b_ob) + " startprobe");
    return nullptr;
}
void *testbox_endprobe(TestBox *x) {
    g_log.push_back(boxname(&x->b.b_ob) + " endprobe");
    return nullptr;
}
// Writes into the caller's atoms, so argv must point to room for at least one. The value returned
// is the outlet's ordinal, which lets a test see from the number alone which outlet was asked
// about.
void *testbox_probevalue(TestBox *x, t_ptr_int, t_ptr_int ordinal, t_atom_long *status, t_atom_long *argc,
                         t_atom **argv) {
    g_log.push_back(boxname(&x->b.b_ob) + " probevalue");
    *status = 0;
    *argc = 1;
    atom_setfloat(*argv, static_cast<double>(ordinal));
    return nullptr;
}

// Builds the class on the first call and keeps it for the whole run, so tests share one class and
// boxname can recognise its objects by comparing class pointers.
t_class *box_class() {
    if (!s_box_class) {
        s_box_class = class_new("jpatchline_testbox", nullptr, as_method(testbox_free), sizeof(TestBox), nullptr, 0);
        jbox_initclass(s_box_class, 0);
        class_addmethod(s_box_class, as_method(testbox_int), "int", A_LONG, 0);
        class_addmethod(s_box_class, as_method(testbox_in1), "in1", A_LONG, 0);
        // A_CANT methods receive their C arguments as passed, without atoms or type checks, so the
        // parameter lists above must match what the callers pass. "int" and "in1" take A_LONG and
        // can be sent as ordinary messages.
        class_addmethod(s_box_class, as_method(testbox_signal), "signal", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_patchlineupdate), "patchlineupdate", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_startprobe), "signal_startprobe", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_probevalue), "signal_probevalue", A_CANT, 0);
        class_addmethod(s_box_class, as_method(testbox_endprobe), "signal_endprobe", A_CANT, 0);
        class_register(S("box"), s_box_class);
        s_box_class->c_flags |= CLASS_FLAG_BOX;
    }
    return s_box_class;
}

// Makes a box with two inlets and two outlets. type1 is the type of outlet 1, the second one; null
// leaves it untyped. The default size of 100 by 22 matters to the geometry and painting tests,
// whose coordinates follow from where the ports fall on a box that wide.
t_object *makebox(t_object *p, const char *id, t_rect r = {0, 0, 100, 22}, const char *type1 = nullptr,
                  const char *varname = nullptr) {
    auto *x = static_cast<TestBox *>(object_alloc(box_class()));
    EXPECT_EQ(boxtest::newbox(&x->b, p, JBOX_FLAG_DRAWFIRSTIN, id, varname), 0);
    // Written straight into the struct after the box is set up, so no attribute setter runs and
    // nothing is notified of the position.
    x->b.b_patching_rect = r;
    // Right to left: the last made is the leftmost.
    intin(x, 1);
    outlet_new(x, type1);
    intout(x);
    return &x->b.b_ob;
}

// A box holding a placeholder object without ports.
struct BogusBox {
    t_jbox b;
};
t_class *s_bogusbox_class = nullptr;
void *bogusbox_free(BogusBox *x) {
    // The box lets go of the object's ports before the object goes.
    t_object *o = x->b.b_object;
    jbox_free(&x->b);
    // A box that is its own object has b_object pointing at itself; freeing that here would free
    // the box from inside its own free method.
    if (o && o != &x->b.b_ob) object_free(o);
    return nullptr;
}
// The placeholder starts with no inlets or outlets, so any port found on it later was grown for a
// cord. jbox_setinlet ties it to the box, and jbox_get_object then gives the placeholder rather
// than the box.
t_object *makebogus(t_object *p, const char *id) {
    if (!s_bogusbox_class) {
        s_bogusbox_class = class_new("jpatchline_bogusbox", nullptr, as_method(bogusbox_free), sizeof(BogusBox), nullptr, 0);
        jbox_initclass(s_bogusbox_class, 0);
        class_register(S("box"), s_bogusbox_class);
        s_bogusbox_class->c_flags |= CLASS_FLAG_BOX;
    }
    auto *x = static_cast<BogusBox *>(object_alloc(s_bogusbox_class));
    EXPECT_EQ(boxtest::newbox(&x->b, p, 0, id), 0);
    x->b.b_patching_rect = {0, 200, 100, 22};
    auto *o = static_cast<t_object *>(object_new_typed(S("box"), S("jbogus"), 0, nullptr));
    EXPECT_NE(o, nullptr);
    jbox_setinlet(&x->b.b_ob, o);
    return &x->b.b_ob;
}

// ---- A view that records the cord notifications. ----

t_object *makeview() { return &boxtest::newview(&g_log, boxtest::kLinesTagged)->ob; }

// Makes a cord from five atoms: patcher, source box, outlet, destination box, inlet, with ports
// counted from 0. The result is null when the cord is refused. Three atoms leave the cord pending,
// and two (patcher and dictionary) restore one, as in cord_from.
t_object *cord(t_object *p, t_object *b1, t_atom_long o, t_object *b2, t_atom_long i) {
    t_atom a[5];
    atom_setobj(a, p);
    atom_setobj(a + 1, b1);
    atom_setlong(a + 2, o);
    atom_setobj(a + 3, b2);
    atom_setlong(a + 4, i);
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 5, a));
}

// A cord dictionary naming its two ends (a null box: that end missing).
t_object *ends(const char *box1, t_atom_long outlet, const char *box2, t_atom_long inlet) {
    // The caller owns the dictionary and frees it; the tests do so as soon as the cord is made.
    t_object *d = dictionary_new();
    t_atom av[2];
    if (box1) {
        atom_setsym(av, S(box1));
        atom_setlong(av + 1, outlet);
        dictionary_appendatoms(d, S("source"), 2, av);
    }
    if (box2) {
        atom_setsym(av, S(box2));
        atom_setlong(av + 1, inlet);
        dictionary_appendatoms(d, S("destination"), 2, av);
    }
    return d;
}

// The cord reads what it needs while it is being made, so the dictionary can be freed right after
// this returns.
t_object *cord_from(t_object *p, t_object *d) {
    t_atom a[2];
    atom_setobj(a, p);
    atom_setobj(a + 1, d);
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 2, a));
}

// The midpoints come as a flat list of x, y pairs. The buffer holds 64 values, or 32 midpoints;
// the longest cord in these tests has 13, which is 26 values.
std::vector<double> midpoints(t_object *l) {
    double v[64];
    const t_atom_long n = object_attr_getdouble_array(l, S("midpoints"), 64, v);
    return std::vector<double>(v, v + n);
}

// The setter may snap and straighten the points, so midpoints() need not return what was given
// here. The extra atom keeps av.data() pointing at real storage when v is empty; the count passed
// is still 0, which removes the midpoints.
void setmidpoints(t_object *l, std::vector<double> v) {
    std::vector<t_atom> av(v.size() + 1);
    for (size_t i = 0; i < v.size(); i++) atom_setfloat(&av[i], v[i]);
    EXPECT_EQ(object_attr_setvalueof(l, S("midpoints"), static_cast<t_atom_long>(v.size()), av.data()), 0);
}

// Returns the number of the segment touched, or -1 when the rectangle touches none. The 0 expected
// from the call itself only says that the arguments were accepted.
t_atom_long hittest(t_object *l, double x, double y, double w, double h) {
    t_atom a[4], rv;
    atom_setfloat(a, x);
    atom_setfloat(a + 1, y);
    atom_setfloat(a + 2, w);
    atom_setfloat(a + 3, h);
    EXPECT_EQ(object_method_typed(l, S("hittest"), 4, a, &rv), 0);
    return atom_getlong(&rv);
}

// The order is kept because the tests compare the whole list. Names are copied into strings before
// the key array is given back.
std::vector<std::string> keys(t_object *d) {
    t_atom_long n = 0;
    t_symbol **k = nullptr;
    dictionary_getkeys_ordered(d, &n, &k);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(k[i]->s_name);
    if (k) dictionary_freekeys(d, n, k);
    return out;
}

// Each test gets a fresh patcher with two boxes one above the other. Both start at x 100, so a
// cord from port 0 to port 0 is vertical at x 109.5, which many expected numbers build on.
class Cords : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        // A fatal failure here skips the test body, yet TearDown still runs, which is why it
        // checks p for null.
        ASSERT_NE(p, nullptr);
        a = makebox(p, "obj-1", {100, 100, 100, 22});
        b = makebox(p, "obj-2", {100, 200, 100, 22});
    }
    void TearDown() override {
        // The patcher goes first and the view last, so the view outlives the patcher it is linked
        // to. A test that did not call watch has no view to free.
        if (p) object_free(p);
        loadbang_clearqueue();
        if (view) object_free(view);
    }
    // The view hears only what happens from this call on; the boxes made in SetUp are already
    // there.
    void watch() {
        view = makeview();
        jpatcher_linkview(p, view);
    }
    t_object *p = nullptr, *a = nullptr, *b = nullptr, *view = nullptr;
};

// ---- Connection. ----

TEST_F(Cords, CordFromBoxesCarriesMessagesUntilFreed) {
    t_object *l = cord(p, a, 0, b, 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_box1(l), a);
    EXPECT_EQ(jpatchline_get_box2(l), b);
    EXPECT_EQ(jpatchline_get_outletnum(l), 0);
    EXPECT_EQ(jpatchline_get_inletnum(l), 1);
    EXPECT_EQ(jpatchline_get_pending(l), 0);
    // The attribute gives the port object itself, not its number, so this shows that the cord
    // holds the very outlet of the source box.
    EXPECT_EQ(object_attr_getobj(l, S("outlet")), outlet_nth(a, 0));
    EXPECT_EQ(object_attr_getobj(l, S("inlet")), inlet_nth(b, 1));
    EXPECT_EQ(linklist_getindex(jpatcher_getlinelist(p), 0), l);
    EXPECT_EQ(jpatcher_getpatchline(p, a, 0, b, 1), l);
    outlet_int(outlet_nth(a, 0), 7);
    EXPECT_EQ(g_log.back(), "obj-2 in1 7");

    object_free(l);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);
    // Freeing the cord has just logged a "patchlineupdate 0" line for each end. With those
    // cleared, an empty log after the next integer proves that the connection is gone.
    g_log.clear();
    outlet_int(outlet_nth(a, 0), 8);
    EXPECT_TRUE(g_log.empty());
}

// The source box hears first both when the cord is made and when it is freed, and at the free both
// boxes and port numbers can still be read.
TEST_F(Cords, BothEndsHearPatchlineupdateSourceFirst) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"obj-1 patchlineupdate 1 obj-1:0 obj-2:0",
                                               "obj-2 patchlineupdate 1 obj-1:0 obj-2:0"}));
    g_log.clear();
    object_free(l);
    EXPECT_EQ(g_log, (std::vector<std::string>{"obj-1 patchlineupdate 0 obj-1:0 obj-2:0",
                                               "obj-2 patchlineupdate 0 obj-1:0 obj-2:0"}));
}

TEST_F(Cords, BoxesNamedBySymbols) {
    makebox(p, "obj-7", {0, 0, 50, 20}, nullptr, "left");
    // The log of name changes must be open before a change is added. No box is called obj-99 here;
    // a cord naming it reaches obj-2 only through this log, while "left" is found as the scripting
    // name of obj-7.
    jpatcher_beginlognamechanges(p);
    jpatcher_appendnamechange(p, S("obj-99"), S("obj-2"));
    struct Case {
        const char *from, *to;
        const char *expect_to;
    } cases[] = {{"obj-1", "obj-2", "obj-2"}, {"left", "obj-99", "obj-2"}, {"obj-7", "obj-1", "obj-1"}};
    for (const Case &c : cases) {
        t_atom av[5];
        atom_setobj(av, p);
        atom_setsym(av + 1, S(c.from));
        atom_setlong(av + 2, 0);
        atom_setsym(av + 3, S(c.to));
        atom_setlong(av + 4, 0);
        auto *l = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 5, av));
        ASSERT_NE(l, nullptr) << c.from;
        EXPECT_EQ(jbox_get_id(jpatchline_get_box2(l)), S(c.expect_to)) << c.from;
        object_free(l);
    }
    jpatcher_endlognamechanges(p);
}

// An end given as an object that is no box (an array or a dictionary in a
// cord dictionary) names nothing: the cord made is missing that end.
TEST_F(Cords, ObjectsThatAreNoBoxesNameNoEnd) {
    // The source entry's first element is itself an array, [ "obj-1", 0 ], where a box name
    // belongs. The name inside it must not be dug out and used.
    t_object *d = nullptr;
    const char *text = "{ \"source\" : [ [ \"obj-1\", 0 ], 0 ], \"destination\" : [ \"obj-2\", 0 ] }";
    t_object *r = jsonreader_new();
    t_atom out;
    ASSERT_EQ(jsonreader_parse_len(r, text, static_cast<t_atom_long>(std::strlen(text)), &out), 0);
    // The parsed dictionary outlives the reader. The test owns it and frees it at the end, after
    // using it a second time as a bogus box argument.
    object_free(r);
    d = static_cast<t_object *>(atom_getobj(&out));
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, d);
    auto *l = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 2, av));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_box1(l), nullptr);
    EXPECT_EQ(jpatchline_get_box2(l), b);
    object_free(l);
    t_atom ends[5];
    atom_setobj(ends, p);
    atom_setobj(ends + 1, d); // a dictionary, not a box
    atom_setlong(ends + 2, 0);
    atom_setobj(ends + 3, b);
    atom_setlong(ends + 4, 0);
    l = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 5, ends));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(jpatchline_get_box1(l), nullptr);
    object_free(l);
    object_free(d);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);
}

TEST_F(Cords, RefusedCordsAreNotMadeAndSayWhy) {
    t_object *bang = makebox(p, "obj-3", {0, 0, 100, 22}, "bang");
    // Arguments count ports from 0 but the messages count from 1: outlet index 2 on a box with
    // outlets 0 and 1 is reported as "outlet number 3", and outlet 1 to inlet 0 as "outlet 2" and
    // "inlet 1".
    struct Case {
        t_object *b1;
        t_atom_long o;
        t_object *b2;
        t_atom_long i;
        std::vector<std::string> says;
    } cases[] = {
        {a, 2, b, 0, {"jpatchline_new: index out of range", "jpatchline_plugin: box missing outlet number 3"}},
        {a, 0, b, 5, {"jpatchline_completeconnection: index out of range."}},
        {bang, 1, b, 0, {"error connecting outlet 2 to jpatchline_testbox inlet 1"}},
        {a, -1, b, 0, {}},
    };
    for (const Case &c : cases) {
        PostCapture posts;
        EXPECT_EQ(cord(p, c.b1, c.o, c.b2, c.i), nullptr) << posts.dump();
        // A case with an empty list, such as outlet -1, checks only that no cord is made.
        for (const std::string &s : c.says) EXPECT_TRUE(posts.contains(s)) << s << "\n" << posts.dump();
    }
    // A refused cord must not stay behind in the patcher's list of lines.
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);

    PostCapture posts;
    EXPECT_EQ(object_new_typed(S("nobox"), S("jpatchline"), 0, nullptr), nullptr);
    t_atom notapatcher;
    // A number where the patcher object belongs is refused in the same way as no arguments at all.
    atom_setlong(&notapatcher, 3);
    EXPECT_EQ(object_new_typed(S("nobox"), S("jpatchline"), 1, &notapatcher), nullptr);
    EXPECT_TRUE(posts.contains("jpatchline_new: missing patcher"));
}

TEST_F(Cords, PlaceholderGrowsThePortsACordNames) {
    t_object *ph = makebogus(p, "obj-5");
    t_object *l1 = cord(p, ph, 3, b, 0);
    ASSERT_NE(l1, nullptr);
    // Ports grow just far enough for the index named: outlet 3 needs outlets 0 to 3, so four;
    // inlet 2 below needs three inlets.
    EXPECT_EQ(outlet_count(jbox_get_object(ph)), 4);
    t_object *l2 = cord(p, a, 0, ph, 2);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(inlet_count(jbox_get_object(ph)), 3);
    // An index no file of sense holds is refused, not grown.
    PostCapture posts;
    EXPECT_EQ(cord(p, ph, 5000000, b, 0), nullptr);
    EXPECT_TRUE(posts.contains("jpatchline_plugin: box missing outlet number 5000001")) << posts.dump();
    // The refusal leaves the ports as they were; nothing is grown part of the way.
    EXPECT_EQ(outlet_count(jbox_get_object(ph)), 4);
}

TEST_F(Cords, PendingCordIsCompletedOnce) {
    t_atom av[3];
    atom_setobj(av, p);
    atom_setobj(av + 1, a);
    atom_setlong(av + 2, 0);
    auto *l = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatchline"), 3, av));
    ASSERT_NE(l, nullptr);
    // Three atoms name only the source. The cord is already tied to its outlet but carries nothing
    // until a destination is given.
    EXPECT_EQ(jpatchline_get_pending(l), 1);
    EXPECT_EQ(object_attr_getobj(l, S("outlet")), outlet_nth(a, 0));
    {
        PostCapture posts;
        // A failed attempt must leave the cord pending, since the same cord is completed with a
        // real box just below.
        EXPECT_NE(jpatchline_completeconnection(l, nullptr, 0), 0);
        EXPECT_TRUE(posts.contains("jpatchline_completeeconnection: not enough information.")) << posts.dump();
    }
    t_atom args[2];
    atom_setobj(args, b);
    atom_setlong(args + 1, 1);
    EXPECT_EQ(jpatchline_completeconnection(l, b, 1), 0);
    EXPECT_EQ(jpatchline_get_pending(l), 0);
    outlet_int(outlet_nth(a, 0), 3);
    EXPECT_EQ(g_log.back(), "obj-2 in1 3");
    PostCapture posts;
    // object_method returns a pointer, so the error code has to be read back through t_ptr_int.
    // The second attempt fails even though the box and inlet are valid ones.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(l, S("completeconnection"), b, 1)), -1);
    EXPECT_TRUE(posts.contains("jpatchline_completeconnection: connection already completed.")) << posts.dump();

    // A cord dragged from an inlet names only its destination.
    t_object *d = ends(nullptr, 0, "obj-1", 0);
    t_object *l2 = cord_from(p, d);
    object_free(d);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(jpatchline_get_box1(l2), nullptr);
    EXPECT_EQ(jpatchline_get_box2(l2), a);
    // With the destination known, the box and number passed are taken as the source. The cord then
    // runs from outlet 0 of b to inlet 0 of a, and an integer from b arrives at obj-1.
    EXPECT_EQ(jpatchline_completeconnection(l2, b, 0), 0);
    outlet_int(outlet_nth(b, 0), 4);
    EXPECT_EQ(g_log.back(), "obj-1 int 4");
}

TEST_F(Cords, UnplugAndPlugAgainAfterPortsChange) {
    t_object *l = cord(p, a, 0, b, 1);
    ASSERT_NE(l, nullptr);
    // Unplugging drops the outlet but keeps the boxes and port numbers, which is what lets
    // jpatchline_plugin restore the same connection without being told the ends again.
    jpatchline_unplug(l);
    EXPECT_EQ(object_attr_getobj(l, S("outlet")), nullptr);
    g_log.clear();
    outlet_int(outlet_nth(a, 0), 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(jpatchline_plugin(l), 0);
    outlet_int(outlet_nth(a, 0), 2);
    EXPECT_EQ(g_log.back(), "obj-2 in1 2");
    // A new inlet in front: the cord finds its inlet at its new index.
    inlet_new(b, nullptr);
    jpatchline_updateinletnum(l, 1);
    // The box had inlets 0 and 1 with the cord on 1. The added inlet takes the lowest place and
    // pushes that one to 2, while the outlets of a are unchanged, so the outlet number below stays
    // 0.
    EXPECT_EQ(jpatchline_get_inletnum(l), 2);
    jpatchline_updateoutletnum(l, 1);
    EXPECT_EQ(jpatchline_get_outletnum(l), 0);
}

TEST_F(Cords, FreeingABoxFreesItsCords) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    // One cord leads into b and this one out of it, so deleting b has to clear cords at both its
    // inlets and its outlets.
    cord(p, b, 0, a, 0);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 2);
    EXPECT_EQ(jpatcher_deleteobj(p, b), 0);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);
}

TEST_F(Cords, ViewsHearWhatHappensToACord) {
    watch();
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    jpatchline_set_hidden(l, 5);
    // The value is reduced to a flag: setting 5 reads back as 1.
    EXPECT_EQ(jpatchline_get_hidden(l), 1);
    const t_jrgba red = {1, 0, 0, 1};
    jpatchline_set_color(l, &red);
    object_method(l, S("pulsate"), 1);
    object_free(l);
    // The boxes write their patchlineupdate lines to the same log, so the cord notifications are
    // picked out by prefix before the order is compared.
    std::vector<std::string> heard;
    for (const std::string &e : g_log)
        if (e.rfind("linenotify", 0) == 0) heard.push_back(e);
    EXPECT_EQ(heard, (std::vector<std::string>{"linenotify linechanged", "linenotify newobject", "linenotify hidden",
                                               "linenotify color", "linenotify pulsate", "linenotify free"}));
}

// ---- The cord dictionary. ----

TEST_F(Cords, DictionaryKeysAndRoundTrip) {
    t_object *l = cord(p, a, 1, b, 0);
    ASSERT_NE(l, nullptr);
    t_object *d = dictionary_new();
    jpatchline_appendtodictionary(l, d);
    // The colour is still the default and its key is left out, whereas "hidden" and "midpoints"
    // are written even at their defaults; midpoints is then an empty atom array.
    EXPECT_EQ(keys(d), (std::vector<std::string>{"source", "destination", "hidden", "midpoints"}));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("source"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), S("obj-1"));
    EXPECT_EQ(atom_getlong(av + 1), 1);
    EXPECT_TRUE(dictionary_entryisatomarray(d, S("midpoints")));
    object_free(d);

    // A patcher that imprints its objects' defaults writes the default
    // colour too.
    if (!object_attr_get(p, S("imprint"))) {
        // Added to this patcher object only, and only when it does not have the attribute yet.
        ASSERT_EQ(object_addattr(p, attribute_new("imprint", S("char"), 0, nullptr, nullptr)), 0);
    }
    object_attr_setchar(p, S("imprint"), 1);
    d = dictionary_new();
    jpatchline_appendtodictionary(l, d);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"source", "destination", "hidden", "color", "midpoints"}));
    object_free(d);
    // Switched off again so that the "color" key expected below comes from the colour set on the
    // cord, not from imprinting.
    object_attr_setchar(p, S("imprint"), 0);

    const t_jrgba green = {0, 1, 0, 1};
    jpatchline_set_color(l, &green);
    jpatchline_set_hidden(l, 1);
    setmidpoints(l, {40, 150, 150, 150, 150, 190});
    d = dictionary_new();
    jpatchline_appendtodictionary(l, d);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"source", "destination", "hidden", "color", "midpoints"}));
    // Read back from the cord rather than taken from the list above, because the setter may have
    // moved the points. The restored cord must give the same list, so reading stored points back
    // must not shift them a second time.
    const std::vector<double> before = midpoints(l);
    object_free(l);

    t_object *back = cord_from(p, d);
    object_free(d);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(jpatchline_get_box1(back), a);
    EXPECT_EQ(jpatchline_get_outletnum(back), 1);
    EXPECT_EQ(jpatchline_get_hidden(back), 1);
    t_jrgba c;
    ASSERT_EQ(jpatchline_get_color(back, &c), 0);
    EXPECT_EQ(c.green, 1.0);
    EXPECT_EQ(c.red, 0.0);
    EXPECT_EQ(midpoints(back), before);
}

TEST_F(Cords, DictionaryWithThreeColourValuesAndMissingKeys) {
    t_object *d = ends("obj-1", 0, "obj-2", 0);
    t_atom av[3];
    atom_setfloat(av, 0.5);
    atom_setfloat(av + 1, 0.25);
    atom_setfloat(av + 2, 1);
    dictionary_appendatoms(d, S("color"), 3, av);
    t_object *l = cord_from(p, d);
    object_free(d);
    ASSERT_NE(l, nullptr);
    t_jrgba c;
    ASSERT_EQ(jpatchline_get_color(l, &c), 0);
    EXPECT_EQ(c.red, 0.5);
    // Three values are red, green and blue; the alpha not given becomes 1. The chosen fractions
    // 0.5 and 0.25 are exact in binary, so plain equality holds.
    EXPECT_EQ(c.alpha, 1.0);
    EXPECT_EQ(jpatchline_get_hidden(l), 0);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0);
    // Fewer than three values are refused and the colour kept.
    t_atom two[2];
    atom_setfloat(two, 1);
    atom_setfloat(two + 1, 1);
    // The setter returns an error and must do so before it writes anything, as red is still 0.5
    // rather than 1.
    EXPECT_NE(object_attr_setvalueof(l, S("color"), 2, two), 0);
    ASSERT_EQ(jpatchline_get_color(l, &c), 0);
    EXPECT_EQ(c.red, 0.5);
}

TEST_F(Cords, WatchpointsFromTheDictionaryAndBack) {
    t_object *d = ends("obj-1", 0, "obj-2", 0);
    dictionary_appendlong(d, S("watchpoint_id"), 12);
    dictionary_appendlong(d, S("watchpoint_flags"), 2);
    t_object *l = cord_from(p, d);
    object_free(d);
    ASSERT_NE(l, nullptr);
    t_object *w = jpatchline_get_wiretap(l);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(wiretap_get_id(w), 12);
    EXPECT_EQ(wiretap_get_flags(w), 2);

    // The preference belongs to the whole program, not to this patcher, so the old value is put
    // back after the loop.
    const t_atom_long saved = preferences_getlong("savewatchpoints");
    for (t_atom_long on : {0, 1}) {
        preferences_setlong("savewatchpoints", on);
        t_object *out = dictionary_new();
        jpatchline_appendtodictionary(l, out);
        EXPECT_EQ(dictionary_hasentry(out, S("watchpoint_id")) != 0, on != 0);
        EXPECT_EQ(dictionary_hasentry(out, S("watchpoint_flags")) != 0, on != 0);
        object_free(out);
    }
    preferences_setlong("savewatchpoints", saved);

    // A message through the watched connection still arrives.
    outlet_int(outlet_nth(a, 0), 9);
    EXPECT_EQ(g_log.back(), "obj-2 int 9");

    jpatchline_addwiretap(l, 99, 1);
    // A cord has at most one watchpoint: adding to a watched cord keeps the same object and
    // changes its flags.
    EXPECT_EQ(jpatchline_get_wiretap(l), w);
    EXPECT_EQ(wiretap_get_flags(w), 1);
    object_method(l, S("disablewiretap"));
    // Disabling clears the flags but keeps the watchpoint on the cord; only "removewiretap" below
    // takes it off.
    EXPECT_EQ(wiretap_get_flags(w), 0);
    object_method(l, S("removewiretap"));
    EXPECT_EQ(jpatchline_get_wiretap(l), nullptr);
}

// ---- Making a cord in a patcher. ----

TEST_F(Cords, ConnectobjMakesOneCordPerConnection) {
    EXPECT_EQ(jpatcher_connectobj(p, a, 0, b, 0, 0, 0, 0), 0);
    t_object *l = zam_jpatcher::P(p)->lastline;
    ASSERT_NE(l, nullptr);
    // The same outlet and inlet are already joined, so no second cord is made. A missing box gives
    // the same -1.
    EXPECT_EQ(jpatcher_connectobj(p, a, 0, b, 0, 0, 0, 0), -1);
    EXPECT_EQ(jpatcher_connectobj(p, a, 0, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(jpatcher_connectobj(p, a, 1, b, 1, 0, 7, 1), 0);
    t_object *l2 = zam_jpatcher::P(p)->lastline;
    EXPECT_EQ(jpatchline_get_hidden(l2), 1);
    t_jrgba c;
    ASSERT_EQ(jpatchline_get_color(l2, &c), 0);
    // Colour number 7 is box colour 6.
    EXPECT_NEAR(c.red, 255 / 255.0, 1e-6);
    EXPECT_NEAR(c.green, 227 / 255.0, 1e-6);
    EXPECT_NEAR(c.blue, 23 / 255.0, 1e-6);
    object_free(l2);
    // lastline is cleared when the cord it points to is freed, so it cannot dangle. It becomes
    // null and does not fall back to the earlier cord l, which still exists.
    EXPECT_EQ(zam_jpatcher::P(p)->lastline, nullptr);
}

// ---- Geometry. ----

TEST_F(Cords, EndPointsFollowThePortPlacement) {
    t_object *l = cord(p, a, 1, b, 0);
    ASSERT_NE(l, nullptr);
    double x = 0, y = 0;
    // A 100-wide box with two ports has them 9 wide at 5 and 86.
    ASSERT_EQ(jpatchline_get_startpoint(l, &x, &y), 0);
    // Box left 100, second port at 86, half a port width 4.5: x is 190.5. Vertically 100 + 19 + 3
    // - 1 gives 121, one above the box's bottom edge at 122.
    EXPECT_DOUBLE_EQ(x, 100 + 86 + 4.5);
    EXPECT_DOUBLE_EQ(y, 100 + 19 + 3 - 1);
    ASSERT_EQ(jpatchline_get_endpoint(l, &x, &y), 0);
    EXPECT_DOUBLE_EQ(x, 100 + 5 + 4.5);
    EXPECT_DOUBLE_EQ(y, 200);
    // Both coordinates have to be asked for; a null pointer for either one tested here gives an
    // error instead of half a result.
    EXPECT_EQ(jpatchline_get_startpoint(l, &x, nullptr), -1);

    double v[8];
    // Without midpoints the list is just the start and the end, so four numbers: 190.5, 121,
    // 109.5, 200.
    ASSERT_EQ(object_attr_getdouble_array(l, S("allpoints"), 8, v), 4);
    EXPECT_DOUBLE_EQ(v[0], 190.5);
    EXPECT_DOUBLE_EQ(v[3], 200);
}

TEST_F(Cords, MidpointsSnapAndStraighten) {
    t_object *l = cord(p, a, 0, b, 1); // start 109.5 121, end 190.5 200
    ASSERT_NE(l, nullptr);
    // Five values set two midpoints.  The first lies within 6 of the
    // outlet's x and snaps onto it; the second snaps level with the first;
    // a level last segment ends above the inlet.
    setmidpoints(l, {113, 150, 160, 152, 999});
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 2);
    // 113 is 3.5 from the outlet's 109.5, so it snaps. 152 is 2 from 150, so the second point
    // becomes level with the first. The last segment is then horizontal, and its end slides from
    // 160 to the inlet's x, 190.5. The fifth value, 999, has no partner and is dropped.
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 150, 190.5, 150}));
    EXPECT_EQ(jpatchline_get_straightstart(l), 1);
    EXPECT_EQ(jpatchline_get_straightend(l), 1);
    setmidpoints(l, {113, 150, 160, 170});
    // The second point is 50.5 across and 20 down from the first, both more than 6, so it stays
    // where it was put and the end is not straight.
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 150, 160, 170}));
    EXPECT_EQ(jpatchline_get_straightstart(l), 1);
    EXPECT_EQ(jpatchline_get_straightend(l), 0);

    // Mostly vertical within the threshold: x snaps onto the previous
    // midpoint's.
    EXPECT_EQ(jpatchline_setmidpoint(l, 1, 113, 180), 0);
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 150, 109.5, 180}));
    // An index out of range sets the last midpoint; mostly horizontal, y
    // snaps.
    EXPECT_EQ(jpatchline_setmidpoint(l, 9, 140, 153), 0);
    // 153 is 3 from 150 and snaps, yet x stays 140 and does not slide to 190.5: setting one
    // midpoint snaps it to the one before but does not straighten the end as setting the whole
    // list does.
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 150, 140, 150}));
    setmidpoints(l, {});
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0);
    // With no midpoints there is no last one to fall back on, so this is an error.
    EXPECT_EQ(jpatchline_setmidpoint(l, 0, 1, 1), -1);
}

TEST_F(Cords, SegmentsInsertRemoveAndMove) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    object_method(l, S("removesegment"), 0);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 0);
    // Index -1 appends. Inserted points are stored as given, without snapping: (10, 5) lies within
    // 6 of the height of (0, 0) and still keeps its own y.
    for (int i = 0; i < 12; i++) EXPECT_EQ(jpatchline_insertsegment(l, -1, 10.0 * i, 5.0 * i), 0);
    EXPECT_EQ(jpatchline_get_nummidpoints(l), 12);
    // The new midpoint takes place 1 and the old one there, (10, 5), moves to place 2.
    EXPECT_EQ(jpatchline_insertsegment(l, 1, 7, 7), 0);
    std::vector<double> m = midpoints(l);
    EXPECT_EQ((std::vector<double>(m.begin(), m.begin() + 6)), (std::vector<double>{0, 0, 7, 7, 10, 5}));
    EXPECT_EQ(jpatchline_removesegment(l, 1), 0);
    EXPECT_EQ(jpatchline_removesegment(l, 50), 0); // the last
    m = midpoints(l);
    // Thirteen midpoints less two are eleven, so 22 values. The first removal undid the insertion
    // at 1 and the second took (110, 55), which leaves (100, 50) at the end.
    EXPECT_EQ(m.size(), 22u);
    EXPECT_EQ(m[20], 100);

    // Snapped and straightened to (109.5,140) (170,140) (170,180) (190,170).
    setmidpoints(l, {150, 140, 170, 140, 170, 180, 190, 170});
    // 150 lies 40.5 from the outlet's x, too far to snap. The first point moves to 109.5 because
    // the segment after it is level, so the point can slide along it until it is above the outlet.
    EXPECT_EQ(midpoints(l), (std::vector<double>{109.5, 140, 170, 140, 170, 180, 190, 170}));
    // Arguments are the segment, dx, dy and an optional fourth for a free move. Segment n joins
    // midpoints n - 1 and n, counted from 0, so segment 1 has its ends in midpoints(l)[0] to [3].
    auto move = [&](std::vector<double> args) {
        std::vector<t_atom> av(args.size());
        for (size_t i = 0; i < args.size(); i++) atom_setfloat(&av[i], args[i]);
        t_atom rv;
        return object_method_typed(l, S("movesegment"), static_cast<t_atom_long>(av.size()), av.data(), &rv);
    };
    // Segment 1 is horizontal: dx alone changes nothing; free, it moves.
    EXPECT_EQ(move({1, 30, 0}), 0);
    EXPECT_EQ(midpoints(l)[0], 109.5);
    EXPECT_EQ(move({1, 0, 5, 1}), 0);
    EXPECT_EQ(midpoints(l)[1], 145);
    EXPECT_EQ(midpoints(l)[3], 145);
    // Segment 2 is vertical: only dx moves it.
    EXPECT_EQ(move({2, 5, 9}), 0);
    m = midpoints(l);
    // Segment 2 ran from (170, 145) to (170, 180). The 5 is added to both x values, the 9 is
    // dropped, and the neighbours stay attached because they share those two midpoints.
    EXPECT_EQ((std::vector<double>(m.begin() + 2, m.begin() + 6)), (std::vector<double>{175, 145, 175, 180}));
    // Segment 3 is slanted: both move.
    EXPECT_EQ(move({3, 1, 1}), 0);
    EXPECT_EQ(midpoints(l)[6], 191);
    EXPECT_EQ(midpoints(l)[7], 171);
    // The segments at the boxes cannot be moved.
    EXPECT_EQ(move({0, 1, 1}), -1);
    // Four midpoints make five segments, 0 to 4, and the outer two end at a port, which a segment
    // move cannot shift.
    EXPECT_EQ(move({4, 1, 1}), -1);
    EXPECT_EQ(move({1, 1}), -1);

    // All midpoints move; the straight start stays above the outlet.
    EXPECT_EQ(jpatchline_offsetmidpoints(l, 10, -10), 0);
    // The last midpoint was (191, 171) and goes to (201, 161). The first keeps x 109.5 despite the
    // dx of 10, because the start is straight, while the second goes from 175 to 185.
    EXPECT_EQ(midpoints(l)[7], 161);
    EXPECT_EQ(midpoints(l)[0], 109.5);
    EXPECT_EQ(midpoints(l)[2], 185);
}

TEST_F(Cords, PathBoundsFollowTheBoxes) {
    t_object *l = cord(p, a, 0, b, 0);
    ASSERT_NE(l, nullptr);
    t_rect r;
    jpatchline_getbounds(l, &r);
    // Plain cord, vertical from 109.5 to 109.5: grown by 7 on each side.
    EXPECT_DOUBLE_EQ(r.x, 109.5 - 7);
    // The path runs half a unit below the end points, from 121.5 to 200.5. That is 79 high, and 7
    // more on both sides make 93.
    EXPECT_DOUBLE_EQ(r.y, 121.5 - 7);
    EXPECT_DOUBLE_EQ(r.width, 14);
    EXPECT_DOUBLE_EQ(r.height, 200.5 - 121.5 + 14);
    // The box moves: its notification rebuilds the path.
    reinterpret_cast<t_jbox *>(b)->b_patching_rect.x = 300;
    // The new x was written straight into the struct, so only this call tells the cord. Its end
    // then lies at 300 + 5 + 4.5 = 309.5, and the bounds become 200 + 14 wide.
    jpatcher_boxnotify(p, b, S("patching_rect"));
    jpatchline_getbounds(l, &r);
    EXPECT_DOUBLE_EQ(r.x, 109.5 - 7);
    EXPECT_DOUBLE_EQ(r.width, 309.5 - 109.5 + 14);
}

TEST_F(Cords, HitTestFindsTheFirstTouchedSegment) {
    t_object *l = cord(p, a, 0, b, 0); // 109.5,121 -> 109.5,200
    ASSERT_NE(l, nullptr);
    struct Case {
        t_rect r;
        t_atom_long seg;
    };
    // No midpoints: the one segment is number 0.
    for (const Case &c : {Case{{107, 150, 5, 5}, 0}, Case{{120, 150, 5, 5}, -1}})
        EXPECT_EQ(hittest(l, c.r.x, c.r.y, c.r.width, c.r.height), c.seg) << c.r.x << " " << c.r.y;

    // Four midpoints make five segments, tested in order from the outlet. A rectangle at (150,
    // 138) of size 4 covers y 138 to 142 and so touches segment 1, which runs at y 140.
    setmidpoints(l, {109.5, 140, 200, 140, 200, 180, 109.5, 180});
    // Segments: 0 outlet-(109.5,140), 1 to (200,140), 2 to (200,180),
    // 3 to (109.5,180), 4 to the inlet.
    const Case cases[] = {
        {{107, 125, 5, 5}, 0},
        {{150, 138, 4, 4}, 1},
        {{198, 160, 4, 4}, 2},
        {{150, 178, 4, 4}, 3},
        {{107, 190, 5, 5}, 4},
        // Between the segments, crossing none.
        {{140, 150, 20, 20}, -1},
        // Segment 0 lies wholly inside the rectangle and touches it, before
        // segment 1, which crosses its right edge.
        {{100, 115, 20, 30}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hittest(l, c.r.x, c.r.y, c.r.width, c.r.height), c.seg) << c.r.x << " " << c.r.y;
    t_atom three[3], rv;
    for (t_atom &x : three) atom_setfloat(&x, 1);
    // With a value missing, the call itself fails, and -1 here is its error code, not the "nothing
    // touched" answer that comes back in rv.
    EXPECT_EQ(object_method_typed(l, S("hittest"), 3, three, &rv), -1);
}

TEST(CordGeometry, SegmentsAndRectangles) {
    // The rectangle spans x 5 to 15 and y 0 to 10 throughout. The slanted line with x + y = 30
    // misses its corner (15, 10), whose sum is 25; the one with x + y = 20 enters through the
    // bottom edge at (10, 10).
    struct Case {
        t_pt p1, p2;
        t_rect r;
        t_atom_long touches;
    } cases[] = {
        {{0, 5}, {20, 5}, {5, 0, 10, 10}, 1},   // crosses left and right
        {{0, 0}, {4, 20}, {5, 0, 10, 10}, 0},   // left of it
        {{6, 6}, {8, 8}, {5, 0, 10, 10}, 1},    // wholly inside
        {{6, 6}, {30, 8}, {5, 0, 10, 10}, 1},   // one end inside
        {{0, 30}, {30, 0}, {5, 0, 10, 10}, 0},  // passes the corner
        {{0, 20}, {20, 0}, {5, 0, 10, 10}, 1},  // cuts the corner
        {{10, -5}, {10, 50}, {5, 0, 10, 10}, 1} // through top and bottom
    };
    for (const Case &c : cases)
        EXPECT_EQ(jpatchline_lineintersectsrect(&c.p1, &c.p2, &c.r), c.touches) << c.p1.x << "," << c.p1.y;
    EXPECT_EQ(juce_lineIntersection(0, 0, 5, 5, 5, 5, 9, 0), 1); // shared point
    EXPECT_EQ(juce_lineIntersection(0, 0, 4, 4, 0, 4, 4, 0), 1);
    // The two lines, drawn on without end, would meet at (1.5, 1.5), but that is past the end of
    // the first segment and before the start of the second, so the segments do not cross.
    EXPECT_EQ(juce_lineIntersection(0, 0, 1, 1, 3, 0, 4, -1), 0);
    // The point (1, 1) lies on the other segment, and the answer is still 0. A segment without
    // length has no direction to compare, so it counts as parallel.
    EXPECT_EQ(juce_lineIntersection(1, 1, 1, 1, 0, 0, 2, 2), 0); // zero length, parallel
}

// ---- Signal probes and outlet types. ----

TEST_F(Cords, ProbesAskTheObjectBehindTheOutlet) {
    t_object *sig = makebox(p, "obj-4", {0, 0, 100, 22}, "signal");
    t_object *l = cord(p, sig, 1, b, 0);
    ASSERT_NE(l, nullptr);
    t_object *owner = nullptr;
    t_atom_long ordinal = -1;
    // Gives the type and also fills in who owns the outlet and its place on that box, which is
    // what the cord needs to send its probe messages.
    EXPECT_EQ(outlet_gets2(outlet_nth(sig, 1), &owner, &ordinal), S("signal"));
    EXPECT_EQ(owner, sig);
    EXPECT_EQ(ordinal, 1);
    EXPECT_EQ(jpatchline_gettype(l), S("signal"));

    g_log.clear();
    // Starts as something other than null, so the check after the call proves that startprobe
    // wrote to it.
    void *token = reinterpret_cast<void *>(1);
    object_method(l, S("startprobe"), &token);
    EXPECT_EQ(token, nullptr);
    t_atom value[2];
    // The count goes in as the room available, 2, and comes back as the number of values written,
    // 1. The box writes through av into the array on the stack.
    t_atom *av = value;
    t_atom_long ac = 2;
    object_method(l, S("getprobevalue"), token, &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getfloat(value), 1.0); // the outlet's position
    object_method(l, S("endprobe"));
    // The first call ends the probe, so this one must not reach the box: the log below has a
    // single endprobe line.
    object_method(l, S("endprobe")); // once only
    EXPECT_EQ(g_log, (std::vector<std::string>{"obj-4 startprobe", "obj-4 probevalue", "obj-4 endprobe"}));

    // An outlet inside a subpatcher, fed through its holder's inlet, has
    // the type of the outlet feeding that inlet, and its owner.
    t_object *inner = makebox(p, "obj-5");
    // Ties a further inlet on b to outlet 1 of the inner box, standing for a subpatcher's inlet
    // and the outlet behind it. Until something feeds that inlet, the inner outlet has no type of
    // its own.
    void *in = inlet_append(b, outlet_nth(inner, 1), nullptr, nullptr);
    inlet_chain(in);
    EXPECT_EQ(outlet_gets2(outlet_nth(inner, 1), &owner, &ordinal), nullptr);
    ASSERT_EQ(outlet_add(outlet_nth(sig, 1), in), 0);
    // Cleared because the earlier call had already left sig here; without this the check on the
    // owner could pass on the old value.
    owner = nullptr;
    EXPECT_EQ(outlet_gets2(outlet_nth(inner, 1), &owner, &ordinal), S("signal"));
    EXPECT_EQ(owner, sig);
    EXPECT_EQ(ordinal, 1);
    // The connection was made with outlet_add and not by a cord, so no cord will undo it.
    outlet_rm(outlet_nth(sig, 1), in);

    // A cord whose outlet has no probe methods gives no value.
    t_object *plain = cord(p, a, 0, b, 0);
    ASSERT_NE(plain, nullptr);
    // Set to 2 again so that the 0 expected below must have been written by the call.
    ac = 2;
    jpatchline_getprobevalue(plain, nullptr, &ac, &av);
    EXPECT_EQ(ac, 0);
}

// ---- Painting. ----

class CordPaint : public Cords {
protected:
    // A vertical cord at x = 190.5 from y 121 to 200, from outlet 1 (86 to
    // 95 across its box) to inlet 0 (5 to 14).
    t_object *vertical(const char *outlettype, const char *defpaint) {
        t_object *src = makebox(p, "obj-9", {100, 100, 100, 22}, outlettype);
        // 181 is chosen so that inlet 0, at 181 + 5 + 4.5 = 190.5, lies straight under outlet 1 of
        // the source at 100 + 86 + 4.5.
        t_object *dst = makebox(p, "obj-10", {181, 200, 100, 22});
        t_object *l = cord(p, src, 1, dst, 0);
        EXPECT_NE(l, nullptr);
        // Selects a painting style by name, so the matrix and texture styles can be tested on an
        // outlet without a type.
        if (l && defpaint) object_attr_setsym(l, S("defpaintmethod"), S(defpaint));
        return l;
    }
    void paint(t_object *l, gfx_test::Canvas &c, t_atom_long selected) {
        // The whole canvas is made white before the cord is drawn, so painting twice on one canvas
        // leaves nothing of the first picture. The cord is painted directly, without a view.
        jgraphics_set_source_rgb(c.g, 1, 1, 1);
        jgraphics_paint(c.g);
        zam_patchline::paint_on(zam_patchline::L(l), nullptr, c.g, selected);
    }
};

TEST_F(CordPaint, PlainCordIsOneBlackPixelWide) {
    t_object *l = vertical(nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    double x = 0, y = 0;
    jpatchline_getstartpoint(l, &x, &y);
    ASSERT_DOUBLE_EQ(x, 190.5);
    gfx_test::Canvas c(300, 300);
    paint(l, c, 0);
    c.keep("cord_plain");
    EXPECT_EQ(gfx_test::px(c.s, 190, 160), (gfx_test::RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(gfx_test::px(c.s, 192, 160), (gfx_test::RGBA8{255, 255, 255, 255}));
    EXPECT_EQ(gfx_test::px(c.s, 188, 160), (gfx_test::RGBA8{255, 255, 255, 255}));
    double normal = 0, wide = 0;
    jpatchline_get_cordthickness(l, &normal, &wide);
    EXPECT_EQ(normal, 1.0);
    EXPECT_EQ(wide, 7.0);
}

TEST_F(CordPaint, SelectedCordHasABlueHalo) {
    t_object *l = vertical(nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    gfx_test::Canvas c(300, 300);
    paint(l, c, 1);
    c.keep("cord_selected");
    // 0, 0.2, 0.8 at alpha 0.2 over white, 3 pixels beside the cord.
    const gfx_test::RGBA8 halo = gfx_test::px(c.s, 193, 160);
    // White keeps 0.8 of 255, which is 204, and the halo adds 0.2 of its own colour: green 0.2 *
    // 0.2 * 255 = 10.2 gives 214, and blue 0.2 * 0.8 * 255 = 40.8 gives 245. Column 193 lies
    // inside the halo and column 197 beyond it.
    EXPECT_NEAR(halo.r, 204, 2);
    EXPECT_NEAR(halo.g, 214, 2);
    EXPECT_NEAR(halo.b, 245, 2);
    EXPECT_EQ(gfx_test::px(c.s, 197, 160), (gfx_test::RGBA8{255, 255, 255, 255}));
}

// Painted on the white canvas.
bool dark(t_jsurface *s, long x, long y) { return gfx_test::px(s, x, y).r < 128; }

// Walks down the cord's centre and counts pixels near each colour.
struct Stripes {
    int first = 0, second = 0;
};
// Looks at the 60 rows from 130 to 189, clear of both ends of the cord. Colours may differ by 12
// per channel; a blended pixel at the edge of a dash that matches neither colour is not counted.
Stripes stripes(t_jsurface *s, long x, const gfx_test::RGBA8 &first, const gfx_test::RGBA8 &second) {
    Stripes n;
    auto near = [](const gfx_test::RGBA8 &a, const gfx_test::RGBA8 &b) {
        return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
    };
    for (long y = 130; y < 190; y++) {
        const gfx_test::RGBA8 c = gfx_test::px(s, x, y);
        if (near(c, first)) n.first++;
        else if (near(c, second)) n.second++;
    }
    return n;
}

TEST_F(CordPaint, TypedStylesAreWideAndDashed) {
    struct Case {
        const char *name, *outlettype, *defpaint;
        t_atom_long selected;
        // For the unselected signal cord the black has alpha 0.75, so a quarter of the first
        // colour remains: 218, 255, 131 become 55, 64, 33. The texture style keeps 0.3 of it, and
        // the selected styles have solid black dashes.
        gfx_test::RGBA8 first, second; // second: black at the style's alpha over the first colour
    } cases[] = {
        {"cord_signal", "signal", nullptr, 0, {218, 255, 131, 255}, {55, 64, 33, 255}},
        {"cord_signal_selected", "signal", nullptr, 1, {230, 191, 14, 255}, {0, 0, 0, 255}},
        {"cord_matrix", nullptr, "vor_matrix", 0, {128, 230, 128, 255}, {32, 57, 32, 255}},
        {"cord_matrix_selected", nullptr, "vor_matrix", 1, {230, 128, 230, 255}, {0, 0, 0, 255}},
        {"cord_texture", nullptr, "vor_gl_texture", 0, {142, 198, 243, 255}, {43, 59, 73, 255}},
        {"cord_texture_selected", nullptr, "vor_gl_texture", 1, {243, 181, 83, 255}, {0, 0, 0, 255}},
    };
    for (const Case &k : cases) {
        t_object *l = vertical(k.outlettype, k.defpaint);
        ASSERT_NE(l, nullptr) << k.name;
        double normal = 0, wide = 0;
        jpatchline_get_cordthickness(l, &normal, &wide);
        // These styles report the same 3 for both values, where a plain cord has 1 and 7.
        EXPECT_EQ(normal, 3.0) << k.name;
        EXPECT_EQ(wide, 3.0) << k.name;
        gfx_test::Canvas c(300, 300);
        paint(l, c, k.selected);
        c.keep(k.name);
        // Three pixels wide.
        EXPECT_FALSE(gfx_test::px(c.s, 189, 160) == (gfx_test::RGBA8{255, 255, 255, 255})) << k.name;
        EXPECT_FALSE(gfx_test::px(c.s, 191, 160) == (gfx_test::RGBA8{255, 255, 255, 255})) << k.name;
        // A selected cord has the translucent blue halo over both colours.
        auto seen = [&](gfx_test::RGBA8 v) {
            // Mixes the expected colour with the halo as in the plain selected cord: 0.8 of the
            // colour plus 0, 10.2 and 40.8, with 0.5 added so that the cast rounds. A black dash
            // is therefore looked for as 0, 10, 41.
            if (!k.selected) return v;
            return gfx_test::RGBA8{static_cast<int>(v.r * 0.8 + 0.5), static_cast<int>(v.g * 0.8 + 10.2 + 0.5),
                                   static_cast<int>(v.b * 0.8 + 40.8 + 0.5), 255};
        };
        const Stripes n = stripes(c.s, 190, seen(k.first), seen(k.second));
        // More than 10 of the 60 rows in each colour shows that the cord is dashed without
        // depending on where the dashes start.
        EXPECT_GT(n.first, 10) << k.name;
        EXPECT_GT(n.second, 10) << k.name;
        object_free(l);
        // The cord was freed above; removing the boxes too lets the next case use the ids obj-9
        // and obj-10 again without two boxes sharing one.
        jpatcher_deleteobj(p, jpatcher_getboxfromid(p, S("obj-9")));
        jpatcher_deleteobj(p, jpatcher_getboxfromid(p, S("obj-10")));
    }
}

TEST_F(CordPaint, PulsingWidensAndRedden) {
    EXPECT_EQ(zam_patchline::pulsewidth(0), 1);
    // The width rises by one up to 4 at phase 3, then falls faster, through 2 back to 1 at phase
    // 5.
    const double widths[] = {1, 2, 3, 4, 2, 1};
    for (t_atom_long phase = 0; phase < 6; phase++) EXPECT_EQ(zam_patchline::pulsewidth(phase), widths[phase]);

    t_object *l = vertical(nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    object_method(l, S("pulsate"), 1);
    t_jpatchline *x = zam_patchline::L(l);
    t_jrgba pc;
    zam_patchline::pulsecolor(x, 3, &pc);
    EXPECT_NEAR(pc.red, 0.716, 1e-9);
    EXPECT_NEAR(pc.green, 0.124, 1e-9);
    EXPECT_NEAR(pc.blue, 0.171, 1e-9);
    EXPECT_EQ(pc.alpha, 1.0);
    // The phase is set by hand, so the picture depends on no clock.
    x->pulsephase = 3;
    gfx_test::Canvas c(300, 300);
    paint(l, c, 0);
    c.keep("cord_pulse");
    // Four pixels wide, in the pulse colour.
    for (long px : {189L, 190L, 191L}) {
        // Four wide around 190.5 is 188.5 to 192.5, so columns 189 to 191 are fully covered while
        // 188 and 192 are only half covered and not sampled. Red 0.716 * 255 is 183 and green
        // 0.124 * 255 is 32.
        const gfx_test::RGBA8 v = gfx_test::px(c.s, px, 160);
        EXPECT_NEAR(v.r, 183, 3) << px;
        EXPECT_NEAR(v.g, 32, 3) << px;
    }
    // Phase 5 is one pixel in the cord's colour again; stopping resets it.
    x->pulsephase = 5;
    // Column 192 must be white again, which also relies on paint clearing the wide line drawn
    // before.
    paint(l, c, 0);
    EXPECT_EQ(gfx_test::px(c.s, 190, 160), (gfx_test::RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(gfx_test::px(c.s, 192, 160), (gfx_test::RGBA8{255, 255, 255, 255}));
    object_method(l, S("pulsate"), 0);
    EXPECT_EQ(x->pulsephase, 0);
}

TEST_F(CordPaint, RoutedCordPaintsEverySegment) {
    t_object *l = vertical(nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    // The cord goes down from the outlet, right to 250, down, back to the left and down into the
    // inlet, so it has five segments for the five dark pixels checked below.
    setmidpoints(l, {190.5, 140, 250, 140, 250, 180, 109.5, 180});
    gfx_test::Canvas c(300, 300);
    paint(l, c, 0);
    c.keep("cord_routed");
    // The last midpoint, level with the one before, moved above the inlet.
    EXPECT_EQ(midpoints(l), (std::vector<double>{190.5, 140, 250, 140, 250, 180, 190.5, 180}));
    EXPECT_TRUE(dark(c.s, 190, 130));
    EXPECT_TRUE(dark(c.s, 220, 140));
    EXPECT_TRUE(dark(c.s, 250, 160));
    EXPECT_TRUE(dark(c.s, 220, 180));
    EXPECT_TRUE(dark(c.s, 190, 190));
    // This is on the straight line between the ports, where a cord without midpoints would run.
    EXPECT_FALSE(dark(c.s, 190, 160));
    // This would be dark if the last midpoint had stayed at x 109.5; the fourth segment now stops
    // at 190.5.
    EXPECT_FALSE(dark(c.s, 150, 180));
}

} // namespace
