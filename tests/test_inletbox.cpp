// Inlet and outlet boxes inside a subpatcher: the enclosing box's inlets and
// outlets follow the boxes' x positions and the numbers they show; messages
// pass between the two levels; deleting a box removes its port with its
// cords; comments are saved and become assistance; painting; the old
// "comlet" and "inlet" lines, and a comment left over by a load that no
// inlet took.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "graphics_test_support.h"

#include "patcher_test_support.h"
#include "zam/zam.h"

#include "jpatcherlib/box/inletbox_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a holder box in patcher p with a subpatcher inside, puts inlet and outlet boxes into the
// subpatcher and checks both levels: ports and cords on the holder, indexes on the boxes. An index
// starts at 1, with 0 for a box that has no enclosing box, while ports and cords are numbered from
// 0. Messages leave a source box or a port and end in sink boxes, which add a line with their own
// name to a shared log. The fixture clears that log and the list of shown patchers before each
// test.
t_symbol *S(const char *s) { return gensym(s); }

std::vector<std::string> g_log;
std::vector<t_object *> g_shown; // patchers sent "vis"

// The size check comes first, because the unsigned subtraction would wrap round for a tail longer
// than the text.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Showing a patcher's window, recorded instead.
extern "C" void jpatcher_vis(t_object *p) { g_shown.push_back(p); }

namespace {

// ---- A source with one outlet and a sink that logs what it receives. ----

using Source = boxtest::SelfBox<0, 1>;
using Sink = boxtest::SelfBox<JBOX_FLAG_DRAWFIRSTIN, 0>;

// Needs a box that has a varname; sink() sets one, and the file read in the last test gives one
// too.
std::string id_of(void *x) { return reinterpret_cast<t_jbox *>(x)->b_varname->s_name; }
void *sink_int(boxtest::Box *x, t_atom_long n) {
    g_log.push_back(id_of(x) + " int " + std::to_string(n));
    return nullptr;
}
void *sink_anything(boxtest::Box *x, t_symbol *s, long argc, t_atom *argv) {
    std::string line = id_of(x) + " " + s->s_name;
    // Arguments are logged as integers, so tests that read this line send integers.
    for (long i = 0; i < argc; i++) line += " " + std::to_string(atom_getlong(argv + i));
    g_log.push_back(line);
    return nullptr;
}
void classes() {
    boxtest::holder_class();
    // SetUp runs this for each test, but a class is to be set up just once in the process, so
    // cls() tells whether it is there already.
    if (!Source::cls()) class_register(S("box"), Source::setup("inletbox_testsource", 0));
    if (!Sink::cls()) {
        t_class *c = Sink::setup("inletbox_testsink", 0);
        class_addmethod(c, as_method(sink_int), "int", A_LONG, 0);
        class_addmethod(c, as_method(sink_anything), "anything", A_GIMME, 0);
        // Lists go to the same handler, whose selector argument then makes the line read, say, "b
        // list 3 4".
        class_addmethod(c, as_method(sink_anything), "list", A_GIMME, 0);
        class_register(S("box"), c);
    }
}

class PortBoxes : public patchertest::InPatcher {
protected:
    void SetUp() override {
        classes();
        g_log.clear();
        g_shown.clear();
        InPatcher::SetUp();
    }

    // A box of the class at x in patcher q.
    t_object *box(t_object *q, const char *cls, double x, const char *more = "") {
        // Boxes get the same y and size here, so x alone decides their order; more adds further
        // attributes to the same text.
        t_object *d = dictionary_sprintf("@patching_rect %.1f 40. 25. 25. %s", x, more);
        t_object *b = boxtest::make(q, d, cls);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_NE(b, nullptr) << cls;
        return b;
    }
    t_object *holder(double x = 100) { return box(p, "box_test_holder", x); }
    t_object *sub(t_object *h) { return boxtest::holder_patcher(h); }
    t_object *sink(const char *name, double x) {
        return box(p, "inletbox_testsink", x, (std::string("@varname ") + name).c_str());
    }

    static void *port(t_object *b) {
        void *r = nullptr;
        // The two classes have separate calls for this, each handing the port back through r.
        if (object_classname(b) == S("inlet")) jinlet_get_inlet(b, &r);
        else joutlet_get_outlet(b, &r);
        return r;
    }
    static t_atom_long index(t_object *b) {
        // object_method returns a pointer, so the number goes through a pointer-sized integer
        // before it becomes a t_atom_long.
        return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(b, S("getindex"))));
    }
    static void move(t_object *b, double x) {
        t_rect r{};
        // Reads the rectangle first so that y and the size stay as they are.
        jbox_get_patching_rect(b, &r);
        r.x = x;
        jbox_set_patching_rect(b, &r);
    }
    static void remove(t_object *q, t_object *b) { jpatcher_deleteobj(q, b); }
    static std::string assist(t_object *b) {
        // Starts empty, so a box that writes nothing gives an empty string and not leftover
        // memory.
        char text[512] = "";
        object_method(b, S("assist"), nullptr, 1, 0, text);
        return text;
    }

};

} // namespace

// ---- Order and numbers. ----

TEST_F(PortBoxes, OutletsFollowTheirBoxesLeftToRight) {
    t_object *h = holder();
    t_object *s = sub(h);
    // Made in the order a, b, c, but x 50, 120 and 200 number them b, c, a.
    t_object *a = box(s, "outlet", 200), *b = box(s, "outlet", 50), *c = box(s, "outlet", 120);
    EXPECT_EQ(jbox_numoutlets(h), 3);
    EXPECT_EQ(index(a), 3);
    EXPECT_EQ(index(b), 1);
    EXPECT_EQ(index(c), 2);
    EXPECT_EQ(jbox_getoutlet(h, 0), port(b));
    EXPECT_EQ(jbox_getoutlet(h, 1), port(c));
    EXPECT_EQ(jbox_getoutlet(h, 2), port(a));

    // Cords from the enclosing box keep their outlets while they move.
    t_object *x = sink("x", 10), *z = sink("z", 300);
    ASSERT_EQ(jpatcher_connectobj(p, h, 2, x, 0, 0, 0, 0), 0); // from a
    ASSERT_EQ(jpatcher_connectobj(p, h, 0, z, 0, 0, 0, 0), 0); // from b
    // The cords are looked up before the move, so the checks below show the same cord objects with
    // new numbers, not new cords.
    t_object *toX = jpatcher_getpatchline(p, h, 2, x, 0);
    t_object *toZ = jpatcher_getpatchline(p, h, 0, z, 0);
    ASSERT_NE(toX, nullptr);
    ASSERT_NE(toZ, nullptr);

    // At 10, a passes both others: its outlet goes from 2 to 0 and its cord with it, while b and
    // its cord go from 0 to 1.
    move(a, 10);
    EXPECT_EQ(index(a), 1);
    EXPECT_EQ(index(b), 2);
    EXPECT_EQ(index(c), 3);
    EXPECT_EQ(jbox_getoutlet(h, 0), port(a));
    EXPECT_EQ(jpatchline_get_outletnum(toX), 0);
    EXPECT_EQ(jpatchline_get_outletnum(toZ), 1);
    // And messages still take the same way.
    outlet_int(port(a), 7);
    outlet_int(port(b), 8);
    EXPECT_EQ(g_log, (std::vector<std::string>{"x int 7", "z int 8"}));
}

TEST_F(PortBoxes, InletsFollowTheirBoxesAndRenumberTheirCords) {
    t_object *h = holder();
    t_object *s = sub(h);
    t_object *left = box(s, "inlet", 20), *right = box(s, "inlet", 90);
    t_object *src = box(p, "inletbox_testsource", 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, h, 1, 0, 0, 0), 0); // into right
    t_object *cord = jpatcher_getpatchline(p, src, 0, h, 1);
    ASSERT_NE(cord, nullptr);
    EXPECT_EQ(index(left), 1);
    EXPECT_EQ(index(right), 2);

    move(right, 0); // right now stands left of left
    EXPECT_EQ(index(right), 1);
    EXPECT_EQ(index(left), 2);
    EXPECT_EQ(jbox_getinlet(h, 0), port(right));
    // The cord went into right as inlet 1 and has to stay with right, now inlet 0.
    EXPECT_EQ(jpatchline_get_inletnum(cord), 0);
}

TEST_F(PortBoxes, BoxesMadeBeforeTheirHolderJoinItWhenItTakesThePatcher) {
    t_object *s = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    t_object *b = box(s, "outlet", 80), *a = box(s, "outlet", 10), *i = box(s, "inlet", 5);
    EXPECT_EQ(index(a), 0); // no enclosing box yet
    // The next holder made takes this patcher as its own, so it has to be set before holder()
    // runs.
    boxtest::holder_next() = s;
    t_object *h = holder();
    ASSERT_EQ(sub(h), s);
    EXPECT_EQ(jbox_numoutlets(h), 2);
    EXPECT_EQ(jbox_numinlets(h), 1);
    EXPECT_EQ(index(a), 1);
    EXPECT_EQ(index(b), 2);
    // Inlets and outlets are numbered apart, so the inlet box is 1 beside two outlet boxes.
    EXPECT_EQ(index(i), 1);
}

// ---- Messages between the two levels. ----

TEST_F(PortBoxes, MessagesPassThroughWithoutAnObjectBetween) {
    t_object *h = holder();
    t_object *s = sub(h);
    t_object *in1 = box(s, "inlet", 10), *in2 = box(s, "inlet", 60);
    t_object *out1 = box(s, "outlet", 10), *out2 = box(s, "outlet", 60);
    // Crossed inside: inlet 1 to outlet 2, inlet 2 to outlet 1.
    ASSERT_EQ(jpatcher_connectobj(s, in1, 0, out2, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(s, in2, 0, out1, 0, 0, 0, 0), 0);
    t_object *src1 = box(p, "inletbox_testsource", 0), *src2 = box(p, "inletbox_testsource", 50);
    t_object *a = sink("a", 0), *b = sink("b", 200);
    ASSERT_EQ(jpatcher_connectobj(p, src1, 0, h, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, src2, 0, h, 1, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, h, 0, a, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, h, 1, b, 0, 0, 0, 0), 0);

    // 1 goes in at the holder's inlet 0, through in1 and out2, and comes out at its outlet 1, so
    // sink b gets it; 2 takes the other way to a.
    outlet_int(outlet_nth(src1, 0), 1);
    outlet_int(outlet_nth(src2, 0), 2);
    t_atom l[2];
    atom_setlong(l, 3);
    atom_setlong(l + 1, 4);
    outlet_list(outlet_nth(src1, 0), nullptr, 2, l);
    // A count of 1 sends just the first atom, 3.
    outlet_anything(outlet_nth(src2, 0), S("freq"), 1, l);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b int 1", "a int 2", "b list 3 4", "a freq 3"}));
}

TEST_F(PortBoxes, AtTopLevelThePortsLeadNowhere) {
    t_object *i = box(p, "inlet", 10), *o = box(p, "outlet", 50);
    EXPECT_EQ(index(i), 0);
    EXPECT_EQ(index(o), 0);
    ASSERT_EQ(jpatcher_connectobj(p, i, 0, o, 0, 0, 0, 0), 0);
    outlet_int(outlet_nth(i, 0), 5); // into the outlet box, out of the patcher's outlet
    // The patcher itself gets an outlet for the box, though no enclosing box uses it; it goes when
    // the box is removed.
    EXPECT_EQ(outlet_count(p), 1);
    EXPECT_EQ(inlet_count(p) > 0, true);
    remove(p, i);
    remove(p, o);
    EXPECT_EQ(outlet_count(p), 0);
}

// ---- Deleting. ----

TEST_F(PortBoxes, DeletingAnInletBoxRemovesItsInletWithItsCords) {
    t_object *h = holder();
    t_object *s = sub(h);
    t_object *a = box(s, "inlet", 10), *b = box(s, "inlet", 50), *c = box(s, "inlet", 90);
    t_object *src = box(p, "inletbox_testsource", 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, h, 1, 0, 0, 0), 0); // into b
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, h, 2, 0, 0, 0), 0); // into c
    t_object *toC = jpatcher_getpatchline(p, src, 0, h, 2);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 2);

    // b goes from the subpatcher, yet one of the cords in p has to go with it.
    remove(s, b);
    EXPECT_EQ(jbox_numinlets(h), 2);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 1);
    EXPECT_EQ(jpatcher_getpatchline(p, src, 0, h, 1), toC); // c moved down by one
    EXPECT_EQ(index(a), 1);
    EXPECT_EQ(index(c), 2);
    EXPECT_EQ(jbox_getinlet(h, 1), port(c));
}

TEST_F(PortBoxes, DeletingAnOutletBoxRemovesItsOutletWithItsCords) {
    t_object *h = holder();
    t_object *s = sub(h);
    t_object *a = box(s, "outlet", 10), *b = box(s, "outlet", 50);
    t_object *x = sink("x", 0), *y = sink("y", 100);
    ASSERT_EQ(jpatcher_connectobj(p, h, 0, x, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, h, 1, y, 0, 0, 0, 0), 0);
    // Takes outlet 0 and the cord to x away, so the cord to y moves from outlet 1 to 0 and still
    // has to carry b's messages.
    remove(s, a);
    EXPECT_EQ(jbox_numoutlets(h), 1);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 1);
    EXPECT_NE(jpatcher_getpatchline(p, h, 0, y, 0), nullptr);
    EXPECT_EQ(index(b), 1);
    outlet_int(port(b), 9);
    EXPECT_EQ(g_log, (std::vector<std::string>{"y int 9"}));
}

TEST_F(PortBoxes, DeletingTheHolderFreesItsSubpatchersPortsCleanly) {
    t_object *h = holder();
    t_object *s = sub(h);
    box(s, "inlet", 10);
    box(s, "outlet", 10);
    t_object *src = box(p, "inletbox_testsource", 0), *x = sink("x", 0);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, h, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, h, 0, x, 0, 0, 0, 0), 0);
    remove(p, h);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);
    // The cord is gone, so this must reach nothing; a source still linked to the freed inlet would
    // show here.
    outlet_int(outlet_nth(src, 0), 1);
    EXPECT_TRUE(g_log.empty());
}

// ---- Comments. ----

TEST_F(PortBoxes, CommentsAreAssistanceTexts) {
    struct Case {
        const char *cls, *comment, *text;
    } cases[] = {
        {"inlet", "freq in Hz", "\"freq in Hz\""},
        {"inlet", "", "Outputs Incoming Messages to Patcher"},
        {"outlet", "bangs when done", "\"bangs when done\""},
        {"outlet", "", "Sends Messages Out Patcher's Outlet"},
    };
    for (const Case &c : cases) {
        t_object *b = box(p, c.cls, 10);
        object_attr_setsym(b, S("comment"), S(c.comment));
        // The box puts a comment in quotes and falls back on a fixed text when the comment is
        // empty.
        EXPECT_EQ(assist(b), c.text) << c.cls << " [" << c.comment << "]";
        remove(p, b);
    }
}

TEST_F(PortBoxes, CommentsDescribeTheEnclosingBoxsInletsAndOutlets) {
    t_object *h = holder();
    t_object *s = sub(h);
    // Made first but at x 80, so this is inlet 1 and the box without a comment, at 10, is inlet 0.
    t_object *right = box(s, "inlet", 80, "@comment \"gain in dB\"");
    box(s, "inlet", 10); // no comment
    box(s, "outlet", 10, "@comment result");
    // After the enclosing box's description, as the editor shows it.
    char text[ASSIST_STRING_MAXSIZE];
    char info = 1;
    // Kind 1 asks about inlets and kind 2 about outlets; the number after it starts at 0.
    assist_getstring(h, 1, 1, text, &info);
    EXPECT_TRUE(ends_with(text, ": gain in dB")) << text;
    assist_getstring(h, 1, 0, text, &info);
    EXPECT_TRUE(ends_with(text, ": ")) << text;
    assist_getstring(h, 2, 0, text, nullptr);
    EXPECT_TRUE(ends_with(text, ": result")) << text;

    // A comment longer than the caller's buffer is cut to it, inside and
    // outside.
    const std::string lengthy(600, 'x');
    object_attr_setsym(right, S("comment"), S(lengthy.c_str()));
    // Two char arrays have no padding between them, so a write past text lands in after and spoils
    // its C's.
    struct {
        char text[ASSIST_STRING_MAXSIZE];
        char after[64];
    } buf;
    std::memset(buf.after, 'C', sizeof buf.after);
    object_method(s, S("assist"), h, 1, 1, buf.text);
    // The enclosing box's text has no quotes, so all but the terminator's place holds x.
    EXPECT_EQ(std::string(buf.text), lengthy.substr(0, ASSIST_STRING_MAXSIZE - 1));
    object_method(right, S("assist"), nullptr, 2, 0, buf.text);
    // Here the opening quote takes one place and the terminator another, which leaves room for the
    // size less 2 and none for the closing quote.
    EXPECT_EQ(std::string(buf.text), "\"" + lengthy.substr(0, ASSIST_STRING_MAXSIZE - 2));
    EXPECT_EQ(std::string(buf.after, sizeof buf.after), std::string(sizeof buf.after, 'C'));
}

TEST_F(PortBoxes, TheCommentIsSavedAndReadBack) {
    t_object *b = box(p, "inlet", 30, "@comment \"note number\"");
    EXPECT_EQ(object_attr_getsym(b, S("comment")), S("note number"));
    t_object *d = dictionary_new();
    jbox_appendtodictionary(b, d);
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(d, S("comment"), &text), 0);
    EXPECT_STREQ(text, "note number");
    // The same dictionary makes a second box, so the comment has to survive the way out and back.
    t_object *again = boxtest::make(p, d, "inlet");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(object_attr_getsym(again, S("comment")), S("note number"));

    // No atom empties it; an empty comment reads as no atoms.
    object_attr_setvalueof(again, S("comment"), 0, nullptr);
    t_atom_long ac = 0;
    // Left null for the getter to fill in; the test frees what it gets even when the count is 0.
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(again, S("comment"), &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    if (av) sysmem_freeptr(av);
}

TEST_F(PortBoxes, DoubleClickShowsTheParentPatcher) {
    t_object *h = holder();
    t_object *i = box(sub(h), "inlet", 10);
    object_method(i, S("mousedoubleclick"), nullptr);
    // The box lives in the holder's subpatcher, so the parent is p.
    EXPECT_EQ(g_shown, std::vector<t_object *>{p});
    t_object *top = box(p, "inlet", 10);
    object_method(top, S("mousedoubleclick"), nullptr);
    // p has no parent of its own, so the list keeps its one entry.
    EXPECT_EQ(g_shown.size(), 1u);
}

TEST_F(PortBoxes, ADictionaryIsNeededAndAnEmptyOneGivesTheDefaultSquare) {
    // Zero arguments hold no dictionary, and then no box is made, rather than one with defaults.
    EXPECT_EQ(jinlet_new(S("inlet"), 0, nullptr), nullptr);
    EXPECT_EQ(joutlet_new(S("outlet"), 0, nullptr), nullptr);
    for (const char *cls : {"inlet", "outlet"}) {
        t_object *b = boxtest::make(p, dictionary_new(), cls);
        ASSERT_NE(b, nullptr) << cls;
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        EXPECT_EQ((std::vector<double>{r.x, r.y, r.width, r.height}), (std::vector<double>{0, 0, 25, 25})) << cls;
    }
}

// ---- Painting. ----

namespace {

// Pixels of the label: white, or nearly so.
int white_pixels(t_jsurface *s, int w, int h) {
    int n = 0;
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            const gfx_test::RGBA8 c = gfx_test::px(s, x, y);
            // The gray ground at 164 in each channel stays under the limit, so it is not counted,
            // while the brighter part of a label's softened edges is.
            if (c.r > 200 && c.g > 200 && c.b > 200 && c.a > 200) n++;
        }
    return n;
}

} // namespace

TEST_F(PortBoxes, PaintsTheGroundTheStemAndTheNumber) {
    t_object *h = holder();
    t_object *s = sub(h);
    // Stands to the left of the painted box, which so becomes number 2.
    box(s, "outlet", 10);
    t_object *o = box(s, "outlet", 60, "");
    t_rect r{60, 40, 40, 40};
    jbox_set_patching_rect(o, &r);
    gfx_test::Canvas c(40, 40);
    // Called directly, with no view; the canvas is as large as the box's rectangle, so the picture
    // is the whole box.
    zam_inletbox::paint(o, nullptr, c.g);
    c.keep("outletbox_2");
    const gfx_test::RGBA8 ground = gfx_test::px(c.s, 3, 20);
    EXPECT_EQ(ground, (gfx_test::RGBA8{164, 164, 164, 255}));
    const gfx_test::RGBA8 stem = gfx_test::px(c.s, 20, 37); // below the inner square
    EXPECT_EQ(stem, (gfx_test::RGBA8{0, 116, 127, 255}));
    const gfx_test::RGBA8 top = gfx_test::px(c.s, 20, 3); // an outlet's stem goes down only
    EXPECT_EQ(top, ground);
    EXPECT_GT(white_pixels(c.s, 40, 40), 5);
    EXPECT_EQ(reinterpret_cast<t_joutlet *>(o)->j_index, 2);
}

TEST_F(PortBoxes, AnInletBoxStemGoesUpAndANarrowBoxHasNoLabel) {
    // In p there is no enclosing box and so no number to show.
    t_object *i = box(p, "inlet", 10);
    t_rect r{10, 40, 30, 30};
    jbox_set_patching_rect(i, &r);
    gfx_test::Canvas c(30, 30);
    zam_inletbox::paint(i, nullptr, c.g);
    c.keep("inletbox_i");
    EXPECT_EQ(gfx_test::px(c.s, 15, 2), (gfx_test::RGBA8{108, 95, 70, 255}));
    EXPECT_GT(white_pixels(c.s, 30, 30), 5); // "i"

    r.width = r.height = 13;
    jbox_set_patching_rect(i, &r);
    gfx_test::Canvas n(13, 13);
    zam_inletbox::paint(i, nullptr, n.g);
    // At 13 by 13 the label is left out, so no pixel passes the limit of 200.
    EXPECT_EQ(white_pixels(n.s, 13, 13), 0);
}

// ---- The old text format. ----

namespace {

// What a "#N" line of an old patcher does.
void registry(const char *sel, std::initializer_list<const char *> words) {
    std::vector<t_atom> av(words.size());
    size_t k = 0;
    for (const char *w : words) atom_setsym(&av[k++], S(w));
    // #N is bound to the object that takes such lines, so the message goes to its s_thing.
    typedmess(S("#N")->s_thing, S(sel), static_cast<short>(av.size()), av.data());
}

// What a "#P inlet x y width" line does in the patcher being built.
t_object *old_line(t_object *patcher, const char *cls, t_atom_long x, t_atom_long y, t_atom_long w) {
    // The box finds its patcher through #P, so the old binding is kept and put back for whoever
    // uses it next.
    t_object *before = S("#P")->s_thing;
    S("#P")->s_thing = patcher;
    t_atom av[3];
    atom_setlong(av, x);
    atom_setlong(av + 1, y);
    // The old line gives one size, used for width and height: 20 30 15 becomes a 15 by 15 box at
    // 20, 30.
    atom_setlong(av + 2, w);
    auto *b = static_cast<t_object *>(object_new_typed(S("box"), S(cls), 3, av));
    S("#P")->s_thing = before;
    return b;
}

std::vector<double> rect(t_object *b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return {r.x, r.y, r.width, r.height};
}

} // namespace

TEST_F(PortBoxes, OldLinesTakeTheCommentBeforeThem) {
    // The words wait under g_inout_binlet, joined by a space, until the next inlet or outlet line
    // takes them.
    registry("comlet", {"left", "hand"});
    t_object *a = old_line(p, "inlet", 20, 30, 15);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rect(a), (std::vector<double>{20, 30, 15, 15}));
    EXPECT_EQ(object_attr_getsym(a, S("comment")), S("left hand"));
    EXPECT_EQ(S("g_inout_binlet")->s_thing, nullptr);

    t_object *b = old_line(p, "inlet", 60, 30, 15);
    ASSERT_NE(b, nullptr);
    // The comment was used up by a, so b gets the standard text.
    EXPECT_EQ(assist(b), "Outputs Incoming Messages to Patcher");

    registry("comlet", {"result"});
    t_object *o = old_line(p, "outlet", 20, 200, 18);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(rect(o), (std::vector<double>{20, 200, 18, 18}));
    EXPECT_EQ(assist(o), "\"result\"");
}

TEST_F(PortBoxes, AConversionWithoutADictionaryStillUsesUpTheComment) {
    registry("comlet", {"gone"});
    t_atom av[3];
    for (int i = 0; i < 3; i++) atom_setlong(av + i, 10);
    // There is nothing to write to, and 0 comes back, but the waiting comment must still go, or
    // the next inlet would get it.
    EXPECT_EQ(jinlet_stdargs(nullptr, S("inlet"), 3, av), 0);
    EXPECT_EQ(S("g_inout_binlet")->s_thing, nullptr);
}

// A comment that no inlet line took does not outlive the load it came in.
TEST_F(PortBoxes, ACommentLeftOverByALoadIsDropped) {
    void *b = binbuf_new();
    const char text[] = "#N comlet stale words;";
    t_handle h = sysmem_newhandle(0);
    // Appends the text to the empty handle; the length leaves out the terminating zero.
    sysmem_ptrandhand(text, h, sizeof text - 1);
    ASSERT_EQ(binbuf_text(b, h, static_cast<t_atom_long>(sizeof text - 1)), 0);
    sysmem_freehandle(h);
    binbuf_binload(b, "stale", 0, nullptr); // frees b
    EXPECT_EQ(S("g_inout_binlet")->s_thing, nullptr);

    t_object *later = old_line(p, "inlet", 20, 30, 15);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(assist(later), "Outputs Incoming Messages to Patcher");

    // The same at the end of a patcher file's load.
    registry("comlet", {"stale", "again"});
    // No boxes at all, so nothing in the file could take the comment.
    const char json[] = "{\"patcher\":{\"boxes\":[],\"lines\":[]}}";
    auto *loaded = static_cast<t_object *>(lowload_jpatcher_frombuffer(json, static_cast<t_atom_long>(sizeof json - 1)));
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(S("g_inout_binlet")->s_thing, nullptr);
    // The loaded patcher does not belong to p, so the test frees it.
    if (loaded) object_free(loaded);
}

// ---- Through the object box "p". ----

TEST_F(PortBoxes, AnObjectBoxSubpatcherComputesThroughItsInletAndOutletBoxes) {
    t_object *b = newobject_fromboxtext(p, "p adder");
    ASSERT_NE(b, nullptr);
    t_object *s = jbox_get_object(b);
    ASSERT_EQ(object_classname(s), S("jpatcher"));
    t_object *in = box(s, "inlet", 10, "@comment \"a number\"");
    t_object *plus = newobject_fromboxtext(s, "+ 1");
    ASSERT_NE(plus, nullptr);
    t_object *out = box(s, "outlet", 10);
    ASSERT_EQ(jpatcher_connectobj(s, in, 0, plus, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(s, plus, 0, out, 0, 0, 0, 0), 0);
    EXPECT_EQ(jbox_numinlets(b), 1);
    EXPECT_EQ(jbox_numoutlets(b), 1);

    t_object *src = box(p, "inletbox_testsource", 0), *z = sink("z", 200);
    ASSERT_EQ(jpatcher_connectobj(p, src, 0, b, 0, 0, 0, 0), 0);
    ASSERT_EQ(jpatcher_connectobj(p, b, 0, z, 0, 0, 0, 0), 0);
    // 41 goes in, + 1 adds one, and 42 has to come out at the sink in p.
    outlet_int(outlet_nth(src, 0), 41);
    EXPECT_EQ(g_log, std::vector<std::string>{"z int 42"});

    // Saved and made again, the subpatcher box has its port and comment back.
    t_object *d = dictionary_new();
    jbox_appendtodictionary(b, d);
    // b still stands in p with this id, so the copy must not bring the same one.
    dictionary_deleteentry(d, S("id"));
    t_object *again = boxtest::make(p, d, "newobj");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(jbox_numinlets(again), 1);
    EXPECT_EQ(jbox_numoutlets(again), 1);
    char text[ASSIST_STRING_MAXSIZE];
    assist_getstring(again, 1, 0, text, nullptr);
    EXPECT_TRUE(ends_with(text, ": a number")) << text;

    // Deleting the subpatcher box takes its cords and frees what it held.
    remove(p, b);
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 0);
}

// A patcher file whose subpatcher box holds commented inlet and outlet boxes:
// loaded, the box has those ports with those comments and computes.
TEST_F(PortBoxes, ASubpatcherReadFromAFileHasItsPortsCommentsAndCords) {
    // Both levels use the ids obj-1 to obj-4 for different boxes, so ids have to be resolved
    // within their own patcher. The outer cords name inlet 1 and outlet 0 of the subpatcher box,
    // which exist once its inner inlet and outlet boxes are made, so those must come before the
    // cords.
    const char text[] = R"({ "patcher" : { "fileversion" : 1, "boxes" : [
        { "box" : { "zamclass" : "inletbox_testsource", "id" : "obj-1", "patching_rect" : [ 20.0, 20.0, 25.0, 25.0 ] } },
        { "box" : { "zamclass" : "newobj", "id" : "obj-2", "text" : "p adder", "patching_rect" : [ 20.0, 60.0, 60.0, 22.0 ],
            "patcher" : { "fileversion" : 1, "boxes" : [
                { "box" : { "zamclass" : "outlet", "id" : "obj-3", "comment" : "the sum", "patching_rect" : [ 20.0, 100.0, 25.0, 25.0 ] } },
                { "box" : { "zamclass" : "newobj", "id" : "obj-2", "text" : "+", "patching_rect" : [ 20.0, 60.0, 40.0, 22.0 ] } },
                { "box" : { "zamclass" : "inlet", "id" : "obj-1", "comment" : "a number", "patching_rect" : [ 20.0, 20.0, 25.0, 25.0 ] } },
                { "box" : { "zamclass" : "inlet", "id" : "obj-4", "comment" : "added", "patching_rect" : [ 60.0, 20.0, 25.0, 25.0 ] } } ],
              "lines" : [
                { "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
                { "patchline" : { "source" : [ "obj-4", 0 ], "destination" : [ "obj-2", 1 ] } },
                { "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } } ] } } },
        { "box" : { "zamclass" : "inletbox_testsource", "id" : "obj-4", "patching_rect" : [ 60.0, 20.0, 25.0, 25.0 ] } },
        { "box" : { "zamclass" : "inletbox_testsink", "id" : "obj-3", "varname" : "sum", "patching_rect" : [ 20.0, 100.0, 25.0, 25.0 ] } } ],
      "lines" : [
        { "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
        { "patchline" : { "source" : [ "obj-4", 0 ], "destination" : [ "obj-2", 1 ] } },
        { "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } } ] } })";
    auto *top = static_cast<t_object *>(lowload_jpatcher_frombuffer(text, static_cast<t_atom_long>(sizeof text - 1)));
    ASSERT_NE(top, nullptr);
    t_object *b = jpatcher_getboxfromid(top, S("obj-2"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_numinlets(b), 2);
    EXPECT_EQ(jbox_numoutlets(b), 1);
    // Counts the cords of the outer patcher; the three inside belong to the subpatcher.
    EXPECT_EQ(linklist_getsize(jpatcher_getlinelist(top)), 3);
    char info = 0;
    std::vector<std::string> texts;
    for (auto [kind, n] : {std::pair<t_atom_long, t_atom_long>{1, 0}, {1, 1}, {2, 0}}) {
        char t[ASSIST_STRING_MAXSIZE];
        assist_getstring(b, kind, n, t, &info);
        texts.push_back(t);
    }
    EXPECT_TRUE(ends_with(texts[0], ": a number")) << texts[0];
    EXPECT_TRUE(ends_with(texts[1], ": added")) << texts[1];
    EXPECT_TRUE(ends_with(texts[2], ": the sum")) << texts[2];

    // The right inlet comes first: it stores 10 without an output, and 5 at the left then gives 5
    // + 10 = 15 as the single line.
    outlet_int(outlet_nth(jpatcher_getboxfromid(top, S("obj-4")), 0), 10);
    outlet_int(outlet_nth(jpatcher_getboxfromid(top, S("obj-1")), 0), 5);
    EXPECT_EQ(g_log, std::vector<std::string>{"sum int 15"});
    object_free(top);
}
