// Box geometry: where inlets and outlets are placed and the x positions
// their records keep, rectangles checked by jbox_checksize and set through
// the rectangle attributes, the hit test in patching, locked and
// presentation views, the drawing parameters, subpatcher inlet order and
// redraw requests served through the patcher.
#include "zam_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// These tests check where a box's ports, edges and body lie and how changes to them reach the
// views. The creation functions read the wanted inlet and outlet counts from globals, so the
// fixture's make sets those just before it constructs a box. Three classes share one constructor:
// a plain one, one with its own size, hit and drawing answers, and one with an upper size limit. A
// test that watches events links a view first, and must then run the scheduler before reading the
// log where the news is deferred.
t_symbol *S(const char *s) { return gensym(s); }

// Receives the view's event names. SetUp clears it, and watch clears it again after linking.
std::vector<std::string> g_log;

// ---- Box classes of the tests: the box is its own object with the
// number of inlets and outlets asked for (inlet 0 is the box itself). ----

struct GeoBox {
    // Has to stay the first member: the code passes GeoBox pointers where a box or plain object is
    // expected.
    t_jbox b;
};

// A class's creation function has a fixed signature, so the counts travel through these. They keep
// their values after use, which is why make sets both each time.
int g_inlets = 1, g_outlets = 1;
// Non-zero makes the custom class accept clicks everywhere; at 0 only its right half does.
t_atom_long g_custom_hit = 0;

// Shared by the three classes. The box is set up first, then made its own object, then given its
// ports, and announced as ready last, so its port lists are complete by that point.
void *geobox_new(t_class *c, long argc, t_atom *argv, t_atom_long flags) {
    auto *x = static_cast<GeoBox *>(object_alloc(c));
    if (!x) return nullptr;
    jbox_new(&x->b, flags, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    // Starts at 1 because inlet 0 is the box itself: asking for 3 inlets appends 2 records.
    // Outlets have no such built-in one, so their loop starts at 0.
    for (int i = 1; i < g_inlets; i++) inlet_append(x, x, nullptr, nullptr);
    for (int i = 0; i < g_outlets; i++) outlet_append(x, nullptr, nullptr);
    jbox_ready(&x->b);
    return x;
}

void *geobox_free(GeoBox *x) {
    jbox_free(&x->b);
    return nullptr;
}

// Registered classes last for the whole run, so these keep them between tests. A null slot means
// the class has not been made yet.
t_class *s_plain = nullptr, *s_custom = nullptr, *s_rez = nullptr;

// The creation call does not pass the class along, so each class needs its own small function that
// names its slot.
void *plain_new(t_symbol *, long argc, t_atom *argv) { return geobox_new(s_plain, argc, argv, JBOX_FLAG_DRAWFIRSTIN); }
void *custom_new(t_symbol *, long argc, t_atom *argv) { return geobox_new(s_custom, argc, argv, JBOX_FLAG_DRAWFIRSTIN); }
void *rez_new(t_symbol *, long argc, t_atom *argv) { return geobox_new(s_rez, argc, argv, JBOX_FLAG_DRAWFIRSTIN); }

// The custom class: keeps sizes to multiples of 5, lets clicks through its
// left half when locked, and draws with rounded corners.
t_atom_long custom_oksize(GeoBox *, t_rect *r) {
    // Rounds up to the next multiple of 5: 3 becomes 5 and 21 becomes 25, while 20 stays 20. Its
    // result replaces the usual minimum of 10.
    r->width = 5 * std::ceil(r->width / 5);
    r->height = 5 * std::ceil(r->height / 5);
    return 0;
}
// The split at x 50 fits the 100 wide box at x 0 that the tests use.
t_atom_long custom_hittest(GeoBox *, t_object *, t_pt pt) { return g_custom_hit ? 1 : (pt.x >= 50 ? 1 : 0); }
void custom_getdrawparams(GeoBox *, t_object *, t_jboxdrawparams *d) { d->d_cornersize = 8; }

// Creates a class once and returns the stored one afterwards, ignoring the other arguments. With
// custom set, the three messages are added before the class is registered.
t_class *boxclass(t_class **slot, const char *name, method mnew, bool custom) {
    if (*slot) return *slot;
    t_class *c = class_new(name, mnew, as_method(geobox_free), sizeof(GeoBox), nullptr, A_GIMME, 0);
    // Makes creation go by dictionary, which is how the boxes here receive their rectangle and
    // patcher.
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    if (custom) {
        class_addmethod(c, as_method(custom_oksize), "oksize", A_CANT, 0);
        class_addmethod(c, as_method(custom_hittest), "hittest", A_CANT, 0);
        class_addmethod(c, as_method(custom_getdrawparams), "getdrawparams", A_CANT, 0);
    }
    class_register(S("box"), c);
    *slot = c;
    return c;
}

// Runs the scheduler queue by hand, since no event loop does so in a test. Twenty rounds leave
// room for work that queues more work.
void pump() {
    for (int i = 0; i < 20; i++) sched_dequeue();
}

class Geometry : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_inlets = g_outlets = 1;
        g_custom_hit = 0;
        // Emptied here and in TearDown, so loadbangs queued by one test's patcher do not run in
        // another.
        loadbang_clearqueue();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
        boxclass(&s_plain, "geometry_box", as_method(plain_new), false);
        boxclass(&s_custom, "geometry_custombox", as_method(custom_new), true);
        // Asked before boxclass is called, because boxclass fills the slot. The limit is thereby
        // added once and not again for every test.
        if (!s_rez) {
            // A class with an upper limit: "rez" of "patching_size".
            t_class *c = boxclass(&s_rez, "geometry_rezbox", as_method(rez_new), false);
            t_atom rez[2];
            atom_setfloat(rez, 200);
            atom_setfloat(rez + 1, 50);
            class_attr_addattr_atoms(c, "patching_size", "rez", S("float64"), 0, 2, rez);
        }
    }
    void TearDown() override {
        // Only tests that called watch have a view, so there may be nothing to unlink. The view
        // goes first, while the patcher is still alive.
        if (view) {
            jpatcher_unlinkview(p, &view->ob);
            object_free(view);
        }
        object_free(p);
        loadbang_clearqueue();
        // Serves what closing the patcher left in the queue, so it does not run during the next
        // test.
        pump();
    }

    // Sets the port counts before constructing, since the constructor reads them. The tests often
    // free the returned box themselves, and otherwise the patcher does.
    t_jbox *make(const char *cls, t_rect r, int inlets = 1, int outlets = 1) {
        g_inlets = inlets;
        g_outlets = outlets;
        t_object *d = dictionary_new();
        t_atom a[4];
        atom_setfloat(a, r.x);
        atom_setfloat(a + 1, r.y);
        atom_setfloat(a + 2, r.width);
        atom_setfloat(a + 3, r.height);
        dictionary_appendatoms(d, S("patching_rect"), 4, a);
        auto *b = reinterpret_cast<t_jbox *>(boxtest::construct(p, cls, d));
        EXPECT_NE(b, nullptr);
        return b;
    }
    t_jbox *make(t_rect r, int inlets = 1, int outlets = 1) { return make("geometry_box", r, inlets, outlets); }

    boxtest::View *watch() {
        view = boxtest::newview(&g_log, boxtest::kBoxNames);
        jpatcher_linkview(p, &view->ob);
        // Linking may cause events of its own. They are served and then cleared, so the log holds
        // only what the test does afterwards.
        pump();
        g_log.clear();
        return view;
    }

    t_object *p = nullptr;
    boxtest::View *view = nullptr;
};

t_object *O(t_jbox *b) { return &b->b_ob; }

t_rect place(t_jbox *b, t_atom_long n, t_atom_long outlet, double *corner = nullptr) {
    // Filled with -1 so that a call that succeeds without writing the rectangle shows up in the
    // comparison.
    t_rect r{-1, -1, -1, -1};
    EXPECT_EQ(jbox_ioplacement(O(b), nullptr, n, &r, corner, outlet), 0);
    return r;
}

} // namespace

// ---- Placement of inlets and outlets. ----

TEST_F(Geometry, PlacementFollowsThePatcherSettings) {
    struct Case {
        double width;
        int count, index;
        double x, w;
    };
    // A port is 9 wide and inset 5 from either side: on a box 100 wide the last starts at 100 - 5
    // - 9 = 86, and the middle one of three halfway at (5 + 86) / 2 = 45.5. Narrower boxes and
    // crowded rows shrink the ports, down to 6 and 4 in these cases.
    const Case cases[] = {
        {100, 2, 0, 5, 9},  {100, 2, 1, 86, 9}, // two on a wide box: full width at the insets
        {20, 1, 0, 5, 9},                       // one that fits
        {16, 1, 0, 6, 7},                       // narrowed, centred on 9.5
        {12, 1, 0, 3, 6},                       // pushed to the right edge
        {10, 1, 0, 1, 6},  {9, 1, 0, 0.9, 6},   // at a tenth of the width
        {30, 8, 0, 0, 4},  {30, 8, 1, 3, 4},  {30, 8, 7, 27, 4}, // crowded: 4 wide, centres 4 apart
        {100, 3, 1, 45.5, 9},
    };
    for (const Case &c : cases) {
        t_jbox *b = make({0, 0, 100, 40}, c.count, c.count);
        // Written straight into the field, because setting it through the attribute would raise 9
        // to the minimum of 10.
        b->b_patching_rect.width = c.width; // below the class's minimum too
        for (t_atom_long outlet = 0; outlet < 2; outlet++) {
            double corner = 0;
            const t_rect r = place(b, c.index, outlet, &corner);
            SCOPED_TRACE("width " + std::to_string(c.width) + " count " + std::to_string(c.count) + " index " +
                         std::to_string(c.index) + (outlet ? " outlet" : " inlet"));
            EXPECT_NEAR(r.x, c.x, 1e-9);
            EXPECT_NEAR(r.width, c.w, 1e-9);
            // Inlets sit on the top edge. Outlets are 3 high and end at the bottom edge, so on
            // this box of height 40 they start at 40 - 3 = 37.
            EXPECT_EQ(r.y, outlet ? 37 : 0);
            EXPECT_EQ(r.height, 3);
            EXPECT_EQ(corner, 3);
        }
        object_free(b);
    }
}

// With two inlets and one outlet, index 2 and index 1 are the first that do not exist. They, a
// negative index, a null rectangle and a null box all give -1.
TEST_F(Geometry, PlacementRefusesWhatDoesNotExist) {
    t_jbox *b = make({0, 0, 100, 22}, 2, 1);
    t_rect r;
    EXPECT_EQ(jbox_ioplacement(O(b), nullptr, 2, &r, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(O(b), nullptr, 1, &r, nullptr, 1), -1);
    EXPECT_EQ(jbox_ioplacement(O(b), nullptr, -1, &r, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(O(b), nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(jbox_ioplacement(nullptr, nullptr, 0, &r, nullptr, 0), -1);
    object_free(b);
}

// Inlet 0 is the box itself, so index n for n above 0 is the nth record in the list. An index past
// the end gives null.
TEST_F(Geometry, CountsAndRecordsFollowTheLeftmostInlet) {
    t_jbox *b = make({0, 0, 100, 22}, 3, 2);
    EXPECT_EQ(jbox_numinlets(O(b)), 3);
    EXPECT_EQ(jbox_numoutlets(O(b)), 2);
    EXPECT_EQ(jbox_getinlet(O(b), 0), O(b));
    EXPECT_EQ(jbox_getinlet(O(b), 1), inlet_nth(b, 1));
    EXPECT_EQ(jbox_getinlet(O(b), 2), inlet_nth(b, 2));
    EXPECT_EQ(jbox_getinlet(O(b), 3), nullptr);
    EXPECT_EQ(jbox_getoutlet(O(b), 1), outlet_nth(b, 1));
    EXPECT_EQ(jbox_getoutlet(O(b), 2), nullptr);
    EXPECT_EQ(jbox_getinletindex(O(b), inlet_nth(b, 2)), 2);
    // Outlet indexes are answered counting from 1, because 0 means "not an outlet of this box".
    // The next line passes an inlet record and gets that 0.
    EXPECT_EQ(jbox_getoutletindex(O(b), outlet_nth(b, 0)), 1);
    EXPECT_EQ(jbox_getoutletindex(O(b), inlet_nth(b, 1)), 0);
    object_free(b);
}

// The x positions were 16-bit: a box wider than 32767 units kept wrapped
// positions.  They are 32-bit now; the older 16-bit read is clamped.
TEST_F(Geometry, RecordsKeepWholeXPositions) {
    t_jbox *b = make({0, 0, 100, 22}, 2, 2);
    EXPECT_EQ(jbox_inlet_xpos(inlet_nth(b, 1)), 86);
    EXPECT_EQ(jbox_outlet_xpos(outlet_nth(b, 0)), 5);
    EXPECT_EQ(jbox_outlet_xpos(outlet_nth(b, 1)), 86);
    jbox_setrect(b, S("patching_rect"), 0, 0, 100000, 22);
    // 100000 - 5 - 9 = 99986, which does not fit 16 bits. It also shows that setting the rectangle
    // updates the stored positions without a further call.
    EXPECT_EQ(jbox_inlet_xpos(inlet_nth(b, 1)), 99986);
    EXPECT_EQ(jbox_outlet_xpos(outlet_nth(b, 1)), 99986);
    // The 16-bit read stops at 32767 for 99986, and passes a small position such as 5 through
    // unchanged.
    EXPECT_EQ(jbox_outlet_xpos16(outlet_nth(b, 1)), 32767);
    EXPECT_EQ(jbox_inlet_xpos16(inlet_nth(b, 1)), 32767);
    EXPECT_EQ(jbox_outlet_xpos16(outlet_nth(b, 0)), 5);
    EXPECT_EQ(jbox_inlet_xpos(O(b)), 0);
    object_free(b);
}

// ---- Rectangles. ----

TEST_F(Geometry, SizesAreCheckedAgainstTheClassLimits) {
    t_jbox *b = make({0, 0, 100, 22});
    t_rect r{1, 2, 3, -4};
    // Position and size are treated differently: x stays 1, while the width 3 and the negative
    // height -4 both become 10. The rectangle is corrected in place and the box's own one is not
    // involved.
    jbox_checksize(b, S("patching_rect"), &r);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.width, 10); // "min" 10 10 of the box class
    EXPECT_EQ(r.height, 10);
    r = {0, 0, 500, 500};
    jbox_checksize(b, S("presentation_rect"), &r);
    EXPECT_EQ(r.width, 500);
    // Not numbers become 0, then the minimum.
    r = {NAN, 0, NAN, INFINITY};
    // Infinity counts as not a number as well, so the height goes to 0 and then to 10. An x of 0
    // needs no further correction, since positions have no minimum.
    jbox_checksize(b, S("patching_rect"), &r);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 0 + 10);
    object_free(b);

    t_jbox *z = make("geometry_rezbox", {0, 0, 100, 22});
    r = {0, 0, 500, 5};
    // The limit was put on "patching_size" but holds for the presentation rectangle too: 500 is
    // cut to 200. The height 5 is still raised to 10, so the lower bound applies beside it.
    jbox_checksize(z, S("presentation_rect"), &r);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 10);
    object_free(z);

    t_jbox *c = make("geometry_custombox", {0, 0, 100, 22});
    r = {0, 0, 3, 21};
    jbox_checksize(c, S("patching_rect"), &r);
    EXPECT_EQ(r.width, 5); // the class's own answer, not the minimum
    EXPECT_EQ(r.height, 25);
    object_free(c);
}

// Three calls give one event: the second sets the same rectangle again, and the third names a
// rectangle that does not exist. Neither may reach the views.
TEST_F(Geometry, SettingARectangleNotifiesOnce) {
    t_jbox *b = make({0, 0, 100, 22});
    watch();
    jbox_setrect(b, S("patching_rect"), 10, 10, 50, 30);
    jbox_setrect(b, S("patching_rect"), 10, 10, 50, 30);
    jbox_setrect(b, S("bogus_rect"), 0, 0, 1, 1);
    pump();
    EXPECT_EQ(g_log, std::vector<std::string>{"patching_rect"});
    t_rect r;
    jbox_getrect(b, S("patching_rect"), &r);
    EXPECT_EQ(r.width, 50);
    // The right and bottom edges are outside: the box spans 10 to 60, so 59.9 hits and 60 misses.
    // A hit is answered with -1, so test for non-zero and not for 1.
    const t_pt in{59.9, 39.9}, out{60, 39.9};
    EXPECT_EQ(jbox_intersectspt(O(b), S("patching_rect"), &in), -1);
    EXPECT_EQ(jbox_intersectspt(O(b), S("patching_rect"), &out), 0);
    const t_rect over{55, 35, 10, 10}, apart{61, 0, 10, 10};
    EXPECT_EQ(jbox_intersectsrect(O(b), S("patching_rect"), &over), -1);
    EXPECT_EQ(jbox_intersectsrect(O(b), S("patching_rect"), &apart), 0);
    object_free(b);
}

// An all-zero presentation rectangle means that none is set, so validation must not raise it to
// the minimum size. The patching rectangle has no such exception, and its width 2 becomes 10.
TEST_F(Geometry, AnEmptyPresentationRectangleSurvivesValidation) {
    t_jbox *b = make({0, 0, 100, 22});
    b->b_presentation_rect = {0, 0, 0, 0};
    jbox_validaterects(b);
    EXPECT_EQ(b->b_presentation_rect.width, 0);
    b->b_patching_rect.width = 2;
    jbox_validaterects(b);
    EXPECT_EQ(b->b_patching_rect.width, 10);
    object_free(b);
}

TEST_F(Geometry, RectangleAttributesTakeTheirAtoms) {
    t_jbox *b = make({1, 2, 100, 22});
    auto set = [&](const char *name, std::vector<double> v) {
        // One atom more than needed keeps data() usable for an empty list too. The count passed to
        // the setter is still that of v.
        std::vector<t_atom> av(v.size() + 1);
        for (size_t i = 0; i < v.size(); i++) atom_setfloat(&av[i], v[i]);
        return object_attr_setvalueof(b, S(name), static_cast<t_atom_long>(v.size()), av.data());
    };
    auto rect = [](const t_rect &r) { return std::vector<double>{r.x, r.y, r.width, r.height}; };
    EXPECT_EQ(set("patching_rect", {5, 6}), 0); // trailing values kept
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{5, 6, 100, 22}));
    // A third value is ignored for a position, while a size with the wrong count is refused
    // further down and changes nothing.
    EXPECT_EQ(set("patching_position", {7, 8, 9}), 0);
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{7, 8, 100, 22}));
    EXPECT_NE(set("patching_size", {40}), 0); // exactly two
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{7, 8, 100, 22}));
    // Sizes set by attribute go through the size check as well, so the height 0.1 becomes 10 while
    // 40 stays.
    EXPECT_EQ(set("patching_size", {40, 0.1}), 0);
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{7, 8, 40, 10}));
    // The short names write both rectangles at once, unlike the "patching_" ones above, which
    // leave the presentation rectangle alone.
    EXPECT_EQ(set("rect", {1, 1, 30, 30}), 0);
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{1, 1, 30, 30}));
    EXPECT_EQ(rect(b->b_presentation_rect), (std::vector<double>{1, 1, 30, 30}));
    EXPECT_EQ(set("position", {3, 4}), 0);
    EXPECT_EQ(set("size", {60, 61}), 0);
    EXPECT_EQ(rect(b->b_patching_rect), (std::vector<double>{3, 4, 60, 61}));
    EXPECT_EQ(rect(b->b_presentation_rect), (std::vector<double>{3, 4, 60, 61}));
    // Values are read as 32-bit floats.
    EXPECT_EQ(set("patching_position", {0.1, 0}), 0);
    EXPECT_EQ(b->b_patching_rect.x, static_cast<double>(0.1f));
    object_free(b);
}

// ---- Hit test. ----

TEST_F(Geometry, HitTestFindsInletsOutletsAndBody) {
    t_jbox *b = make({100, 100, 100, 22}, 2, 2);
    boxtest::View *v = watch();
    struct Case {
        double x, y;
        t_atom_long locked, presentation, result, index;
    };
    // The result is 0 for a miss, 1 for the body, 2 for an inlet and 3 for an outlet. The first
    // inlet covers x 105 to 114 and the second 186 to 195. The bottom edge is 122, so y 123.9 is
    // within the 2 extra units and 124.5 is not.
    const Case cases[] = {
        {106, 101, 0, 0, 2, 0},   {190, 100, 0, 0, 2, 1},   // inlets
        {106, 99.5, 0, 0, 0, -1},                           // above the box: nothing
        {190, 121, 0, 0, 3, 1},   {109.5, 123.9, 0, 0, 3, 0}, // outlets, up to 2 below
        {106, 124.5, 0, 0, 0, -1},                          // beyond that
        {150, 101, 0, 0, 1, -1},  {150, 110, 0, 0, 1, -1},  // between inlets, middle
        {106, 101, 1, 0, 1, -1},  {106, 121, 1, 0, 1, -1},  // locked: no ports
        {99, 110, 0, 0, 0, -1},   {201, 110, 0, 0, 0, -1},
    };
    for (const Case &c : cases) {
        v->locked = c.locked;
        v->presentation = c.presentation;
        // Starts at -7, which is no valid answer, so the check below proves the result was written
        // on a miss too.
        t_atom_long result = -7, index = -1;
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{c.x, c.y}, &result, &index), c.result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(index, c.index);
    }
    // Without a view: unlocked patching; out-pointers may be null.
    EXPECT_EQ(jbox_hittest(O(b), nullptr, t_pt{106, 101}, nullptr, nullptr), 2);
    object_free(b);
}

// The presentation rectangle is moved well away from the patching one, so each point can lie in
// only one of them. The point 6, 1 would be on an inlet in a patching view, but counts as body
// here.
TEST_F(Geometry, HitTestInPresentationUsesThatRectangle) {
    t_jbox *b = make({100, 100, 100, 22}, 2, 2);
    boxtest::View *v = watch();
    b->b_presentation = 1;
    jbox_setrect(b, S("presentation_rect"), 0, 0, 50, 50);
    v->presentation = 1;
    t_atom_long index = -1;
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{6, 1}, nullptr, &index), 1); // no inlets in presentation
    EXPECT_EQ(index, -1);
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{106, 101}, nullptr, nullptr), 0);
    EXPECT_EQ(jbox_hiddenforview(O(b), &v->ob), 0);
    b->b_presentation = 0;
    // A box that is not in presentation is hidden from a presentation view. In patching, the
    // hidden flag takes effect only once the view is locked, so the box can still be edited.
    // Hidden is answered with -1.
    EXPECT_EQ(jbox_hiddenforview(O(b), &v->ob), -1);
    v->presentation = 0;
    b->b_hidden = 1;
    EXPECT_EQ(jbox_hiddenforview(O(b), &v->ob), 0);
    v->locked = 1;
    EXPECT_EQ(jbox_hiddenforview(O(b), &v->ob), -1);
    object_free(b);
}

// The class's own hit function is asked only when the view is locked. Unlocked, the point 10, 10
// would be body, but locked it falls in the half that lets clicks through.
TEST_F(Geometry, ClassHitTestDecidesWhenLocked) {
    t_jbox *b = make("geometry_custombox", {0, 0, 100, 20}, 1, 1);
    boxtest::View *v = watch();
    // Unlocked: the rounded body of the class's corner size 8.
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{0.5, 10}, nullptr, nullptr), 1);
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{99.9, 19.9}, nullptr, nullptr), 0); // the rounded corner
    v->locked = 1;
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{10, 10}, nullptr, nullptr), 0); // its transparent half
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{60, 10}, nullptr, nullptr), 1);
    // The editor asking in an unlocked view counts as locked.
    v->locked = 0;
    v->unlockedinteraction = 1;
    // This point lies on the first inlet, which covers x 5 to 14 and y 0 to 3. An answer of 0 and
    // not 2 shows that ports are skipped and the class decides.
    EXPECT_EQ(jbox_hittest(O(b), &v->ob, t_pt{10, 1}, nullptr, nullptr), 0);
    object_free(b);
}

// Without a view the values come from the patcher and the box. A class that has "getdrawparams"
// then adjusts them, so the custom class needs to write only its corner size.
TEST_F(Geometry, DrawParamsComeFromThePatcherAndTheClass) {
    t_jbox *b = make({0, 0, 100, 22});
    t_jboxdrawparams d;
    jbox_getdrawparams(O(b), nullptr, &d);
    EXPECT_EQ(d.d_inletheight, 3);
    EXPECT_EQ(d.d_outletheight, 3);
    EXPECT_EQ(d.d_inletvoffset, 0);
    EXPECT_EQ(d.d_cornersize, 0);
    EXPECT_EQ(d.d_borderthickness, 1);
    EXPECT_DOUBLE_EQ(d.d_bordercolor.red, 0.5725490196078431);
    EXPECT_EQ(d.d_bordercolor.alpha, 1);
    EXPECT_EQ(d.d_boxfillcolor.green, 1);
    EXPECT_EQ(d.d_boxfillcolor.alpha, 0);
    b->b_border = 0;
    jbox_getdrawparams(O(b), nullptr, &d);
    EXPECT_EQ(d.d_borderthickness, 0);
    object_free(b);
    t_jbox *c = make("geometry_custombox", {0, 0, 100, 20});
    jbox_getdrawparams(O(c), nullptr, &d);
    EXPECT_EQ(d.d_cornersize, 8);
    object_free(c);
}

// ---- Redraw. ----

TEST_F(Geometry, RedrawRequestsReachTheViewsOncePerBurst) {
    t_jbox *a = make({0, 0, 100, 22});
    t_jbox *b = make({0, 50, 100, 22});
    watch();
    jbox_redraw(a);
    jbox_redraw(a);
    jbox_redrawcontents(b);
    // State 2 is a pending whole redraw, 1 a pending redraw of the contents, and 0 none. The
    // stronger request wins, so the state can rise from 1 to 2 but a contents request never lowers
    // it.
    EXPECT_EQ(a->b_redrawstate, 2);
    EXPECT_EQ(b->b_redrawstate, 1);
    // A contents request does not undo a pending whole redraw.
    jbox_redrawcontents(a);
    EXPECT_EQ(a->b_redrawstate, 2);
    pump();
    // In the patcher's box order: the newer box is further back.
    EXPECT_EQ(g_log, (std::vector<std::string>{"redrawcontents", "redraw"}));
    // Serving the requests resets the state, so the next change can ask for a redraw again.
    EXPECT_EQ(a->b_redrawstate, 0);
    EXPECT_EQ(b->b_redrawstate, 0);
    object_free(a);
    object_free(b);
}

// ---- Views and rectangles. ----

TEST_F(Geometry, ViewRectangleFollowsItsMode) {
    t_jbox *b = make({1, 2, 100, 22});
    boxtest::View *v = watch();
    EXPECT_EQ(jbox_rectsymforview(&v->ob), S("patching_rect"));
    v->presentation = 1;
    EXPECT_EQ(jbox_rectsymforview(&v->ob), S("presentation_rect"));
    t_atom a;
    atom_setsym(&a, S("presentation_rect"));
    t_object *found = nullptr;
    EXPECT_EQ(jbox_whichviewrect(O(b), 1, &a, &found), S("presentation_rect"));
    atom_setobj(&a, &v->ob);
    // The argument may be a rectangle name or a view. A view is also returned through found, and
    // its mode chooses the rectangle. Anything else, or no argument, falls back to the patching
    // rectangle.
    EXPECT_EQ(jbox_whichviewrect(O(b), 1, &a, &found), S("presentation_rect"));
    EXPECT_EQ(found, &v->ob);
    atom_setlong(&a, 3);
    EXPECT_EQ(jbox_whichviewrect(O(b), 1, &a, nullptr), S("patching_rect"));
    EXPECT_EQ(jbox_whichviewrect(O(b), 0, nullptr, nullptr), S("patching_rect"));
    object_free(b);
}

// ---- Subpatcher inlets. ----

// The inlets of a box holding a subpatcher follow the x order of the inlet
// boxes inside: moving the right one to the left puts its record first.
TEST_F(Geometry, SubpatcherInletsFollowTheirBoxes) {
    t_jbox *left = make({10, 0, 30, 20}, 1, 1);
    t_jbox *right = make({100, 0, 30, 20}, 1, 1);
    t_jbox *inner = make({0, 100, 30, 20}, 1, 0); // stands for the subpatcher object
    t_jbox *holder = make({0, 200, 100, 20}, 1, 0);
    // Records fed by the inlet boxes' outlets, in the wrong order.
    void *r_right = inlet_append(inner, outlet_nth(right, 0), nullptr, nullptr);
    void *r_left = inlet_append(inner, outlet_nth(left, 0), nullptr, nullptr);
    // Makes the holder take its further inlets from inner's list: its own inlet 0 and the two
    // records fed by the inlet boxes give the 3 counted below.
    jbox_setinlet(O(holder), O(inner));
    ASSERT_EQ(jbox_numinlets(O(holder)), 3);
    EXPECT_EQ(jbox_getinlet(O(holder), 1), r_right);
    watch();
    // The record passed says which inlet moved. Its place comes from the x of the box feeding it:
    // left at 10 sorts before right at 100, although its record was appended second.
    jbox_moveinlet(O(holder), r_left);
    EXPECT_EQ(jbox_getinlet(O(holder), 1), r_left);
    EXPECT_EQ(jbox_getinlet(O(holder), 2), r_right);
    EXPECT_EQ(inlet_nth(inner, 1), r_left); // the object's own list too
    EXPECT_EQ(jbox_getinletindex(O(holder), r_right), 2);
    pump();
    // The views are told that the ports changed before they are asked to redraw the holder.
    EXPECT_EQ(g_log, (std::vector<std::string>{"inletoutlet", "redraw"}));
    // A record the box does not have changes nothing.
    jbox_moveinlet(O(holder), inlet_nth(left, 0));
    EXPECT_EQ(jbox_getinlet(O(holder), 1), r_left);
    // The holder refers to inner's inlets, and inner's records to the outlets of left and right,
    // so each is freed before what it depends on.
    object_free(holder);
    object_free(inner);
    object_free(left);
    object_free(right);
}
