// The accessors of patchers, boxes and text fields (through their
// attributes, with 32-bit float values), the colour and geometry
// conversions of dictionary entries, the old colour indexes, and the small
// utilities of the patcher library.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatcher_script.h"

#include <cstddef>
#include <string>
#include <vector>

using namespace treetest;

namespace {

// gensym interns its text, so equal names give the same pointer and the tests can compare symbols
// with EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }

// Each test gets its own patcher of two boxes, loaded from JSON text as a file would be. p is the
// patcher and b its box "obj-1".
class Accessors : public ::testing::Test {
protected:
    void SetUp() override {
        p = load_text(file_json(patcher_json({{"obj-1", "+ 1", ""}, {"obj-2", "+ 2", ""}})));
        ASSERT_NE(p, nullptr);
        b = box_of(p, "obj-1");
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override {
        // The patcher goes first. Then the loadbang queue is emptied and the scheduler run a fixed
        // twenty times, so that work queued by one test does not run during the next.
        object_free(p);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    t_object *p = nullptr, *b = nullptr;
};

TEST_F(Accessors, PatcherValuesGoThroughTheirAttributes) {
    jpatcher_set_title(p, S("mixer"));
    EXPECT_EQ(jpatcher_get_title(p), S("mixer"));
    ASSERT_EQ(jpatcher_set_gridsize(p, 12, 7), 0);
    double gx = 0, gy = 0;
    // Either output may be null, so a caller can ask for one axis alone. The two calls together
    // must still give 12 and 7.
    ASSERT_EQ(jpatcher_get_gridsize(p, &gx, nullptr), 0);
    ASSERT_EQ(jpatcher_get_gridsize(p, nullptr, &gy), 0);
    EXPECT_EQ(gx, 12);
    EXPECT_EQ(gy, 7);
    EXPECT_EQ(jpatcher_get_gridsize(nullptr, &gx, &gy), -1);
    EXPECT_EQ(jpatcher_get_count(p), 2);
    EXPECT_EQ(jpatcher_get_firstobject(p), jpatcher_getnthobject(p, 0));
    EXPECT_EQ(jpatcher_is_patcher(p), 1);
    EXPECT_EQ(jpatcher_is_patcher(b), 0);
    EXPECT_EQ(jpatcher_get_currentfileversion(), 1);
    // Not attributes of the patcher: 0 and no change.
    jpatcher_set_bghidden(p, 1);
    EXPECT_EQ(jpatcher_get_bghidden(p), 0);
    EXPECT_EQ(jpatcher_get_fghidden(p), 0);
    // A colour comes back with 32-bit float precision.
    const t_jrgba c{0.1, 0.2, 0.3, 0.4};
    ASSERT_EQ(jpatcher_set_bgcolor(p, &c), 0);
    t_jrgba back{};
    ASSERT_EQ(jpatcher_get_bgcolor(p, &back), 0);
    EXPECT_EQ(back.red, static_cast<double>(0.1f));
    EXPECT_EQ(back.alpha, static_cast<double>(0.4f));
    // 0.1 stored as a 32-bit float and widened again is about 0.10000000149, so comparing a colour
    // read back with the double that was set fails.
    EXPECT_NE(back.red, 0.1);
    EXPECT_EQ(object_attr_getcolor(p, S("bgcolor"), nullptr), -1);
    EXPECT_NE(object_attr_getcolor(p, S("title"), &back), 0); // one value, not four
}

TEST_F(Accessors, BoxValuesAndTheBackgroundCount) {
    t_pt pt{33.3, 44.4};
    ASSERT_EQ(jbox_set_patching_position(b, &pt), 0);
    t_pt got{};
    ASSERT_EQ(jbox_get_patching_position(b, &got), 0);
    EXPECT_EQ(got.x, static_cast<double>(33.3f));
    t_rect r{};
    // With a null view the rectangle still comes back, and its x is the patching position just
    // set, already rounded to a float.
    jbox_get_rect_for_view(b, nullptr, &r);
    EXPECT_EQ(r.x, got.x);
    EXPECT_EQ(jpatcher_getbgcount(p), 0);
    jbox_set_background(b, 1);
    EXPECT_EQ(jbox_get_background(b), 1);
    EXPECT_EQ(jpatcher_getbgcount(p), 1);
    // Setting the same value again must not count the box twice: the count goes 0, 1, 1, 0 over
    // these calls.
    jbox_set_background(b, 1);
    EXPECT_EQ(jpatcher_getbgcount(p), 1);
    jbox_set_background(b, 0);
    EXPECT_EQ(jpatcher_getbgcount(p), 0);
    jbox_set_ignoreclick(b, 1);
    EXPECT_EQ(jbox_get_ignoreclick(b), 1);
    jbox_set_hint(b, S("adds one"));
    EXPECT_EQ(jbox_get_hint(b), S("adds one"));
    // A box without a hint gives an empty string and not null, so callers can use the result as
    // text directly.
    EXPECT_STREQ(jbox_get_hintstring(box_of(p, "obj-2")), "");
    EXPECT_EQ(jbox_get_outline(b), 0);
    const t_size size{70, 30};
    t_rect before{};
    jbox_get_patching_rect(b, &before);
    ASSERT_EQ(jbox_set_size(b, &size), 0);
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.width, 70);
}

// An object with a patching rectangle but no presentation rectangle.
struct Half {
    // The object header has to be the first member, because the class system handles every
    // instance through a t_object pointer.
    t_object ob;
    void *obex;
    // The storage behind "patching_rect": x, y, width and height as doubles. It reads as zeros
    // until something is set, which the test below relies on.
    double rect[4];
};
void *half_new(t_symbol *, long, t_atom *) {
    // The lookup happens on the first call only and its result is kept, so the class must be
    // registered before the first instance is made.
    static t_class *c = class_findbyname(S("nobox"), S("halfbox"));
    return object_alloc(c);
}

TEST(AccessorsRect, SetRectStopsWhenThePresentationRectangleCannotBeSet) {
    // Classes stay registered for the whole process, so a repeated run of this test must find the
    // class and not register it again.
    if (!class_findbyname(S("nobox"), S("halfbox"))) {
        t_class *c = class_new("halfbox", as_method(half_new), nullptr, sizeof(Half), nullptr, A_GIMME, 0);
        class_obexoffset_set(c, offsetof(Half, obex));
        class_addattr(c, attr_offset_array_new("patching_rect", S("float64"), 4, 0, nullptr, nullptr, 0,
                                               offsetof(Half, rect)));
        class_register(S("nobox"), c);
    }
    auto *h = static_cast<t_object *>(object_new(S("nobox"), S("halfbox")));
    ASSERT_NE(h, nullptr);
    const t_rect r{1, 2, 3, 4};
    // The class has no presentation rectangle, so the call reports an error. The patching
    // rectangle must also be left as it was: a half-applied change would make the two rectangles
    // disagree.
    EXPECT_NE(jbox_set_rect(h, &r), 0);
    // Starting from nines shows that the zeros checked below were really read from the object and
    // not left over in the local variable.
    t_rect now{9, 9, 9, 9};
    ASSERT_EQ(object_attr_get_rect(h, S("patching_rect"), &now), 0);
    EXPECT_EQ(now.x, 0);
    EXPECT_EQ(now.width, 0);
    // Set directly, the same rectangle is accepted, so the failure above came from the missing
    // presentation rectangle and not from this attribute.
    ASSERT_EQ(object_attr_set_rect(h, S("patching_rect"), &r), 0);
    ASSERT_EQ(object_attr_get_rect(h, S("patching_rect"), &now), 0);
    EXPECT_EQ(now.height, 4);
    object_free(h);
}

TEST_F(Accessors, TextFieldValuesAndMargins) {
    t_object *tf = jbox_get_textfield(b);
    ASSERT_NE(tf, nullptr);
    textfield_set_readonly(tf, 1);
    EXPECT_EQ(textfield_get_readonly(tf), 1);
    textfield_set_readonly(tf, 0);
    EXPECT_EQ(textfield_get_readonly(tf), 0);
    ASSERT_EQ(textfield_set_textmargins(tf, 1, 2, 3, 4), 0);
    double l = 0, t = 0, rr = 0, bb = 0;
    ASSERT_EQ(textfield_get_textmargins(tf, &l, &t, &rr, &bb), 0);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(bb, 4);
    EXPECT_EQ(textfield_get_owner(tf), b);
    t_jrgba c{};
    // Reading the background colour of this text field reports an error, so callers have to check
    // the result before they use the colour.
    EXPECT_NE(textfield_get_bgcolor(tf, &c), 0);
}

// ---- Conversions. ----

TEST(Conversions, BoxColourIndexesAndSixteenBitColours) {
    t_jrgba c{};
    // 0, 17 and -3 lie outside the table and must give the same full red, blue and alpha as index
    // 1, without reading past either end.
    for (t_atom_long i : {0, 17, -3, 1}) {
        set_jrgba_from_boxcolor_index(i, &c);
        EXPECT_EQ(c.red, 1.0) << i;
        EXPECT_EQ(c.blue, 1.0) << i;
        EXPECT_EQ(c.alpha, 1.0) << i;
    }
    set_jrgba_from_boxcolor_index(6, &c);
    EXPECT_EQ(c.blue, 23 / 255.0);
    t_object *d = dictionary_new();
    const RGBColor rgb{51234, 0, 65535};
    ASSERT_EQ(dictionary_appendrgbcolor(d, S("c"), &rgb, 0), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("c"), &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    // The high byte of each 16-bit component is stored: 51234 / 256 gives 200, where scaling by
    // 257 would give 199.
    EXPECT_EQ(atom_getlong(av), 200);
    RGBColor back{}, def{1, 2, 3};
    ASSERT_EQ(dictionary_getdefrgbcolor(d, S("c"), &back, &def, 0), 0);
    // The byte is spread over both halves on the way back, 200 * 257 = 51400, so the low bits of
    // 51234 are lost while 65535 survives exactly (255 * 257).
    EXPECT_EQ(back.red, 51400);
    EXPECT_EQ(back.blue, 65535);
    // A missing key is not an error here: the call returns 0 and copies the default.
    ASSERT_EQ(dictionary_getdefrgbcolor(d, S("missing"), &back, &def, 0), 0);
    EXPECT_EQ(back.green, 2);
    // With bit 0: floats and alpha 1.
    ASSERT_EQ(dictionary_appendrgbcolor(d, S("f"), &rgb, 1), 0);
    ASSERT_EQ(dictionary_getatoms(d, S("f"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 3), 1.0);
    ASSERT_EQ(dictionary_getdefrgbcolor(d, S("f"), &back, &def, 1), 0);
    EXPECT_EQ(back.blue, 65535);
    object_free(d);
}

TEST(Conversions, ColoursRectanglesPointsAndOldRectangles) {
    t_atom two[2];
    atom_setfloat(two, 0.5);
    atom_setlong(two + 1, 1);
    t_jrgba c{};
    // Integers and floats may be mixed. With only two values given, blue becomes 0 and alpha
    // becomes 1, so a short list is still opaque.
    atomstojrgba(2, two, &c);
    EXPECT_EQ(c.red, 0.5);
    EXPECT_EQ(c.green, 1.0);
    EXPECT_EQ(c.blue, 0.0);
    EXPECT_EQ(c.alpha, 1.0);
    t_object *d = dictionary_new();
    t_atom q[4];
    // The list is in the order left, top, right, bottom, while t_qdrect is filled by name: 10, 20,
    // 110, 220 must arrive as left 10, top 20, right 110, bottom 220.
    atom_setlong(q, 10);
    atom_setlong(q + 1, 20);
    atom_setlong(q + 2, 110);
    atom_setlong(q + 3, 220);
    dictionary_appendatoms(d, S("qd"), 4, q);
    t_qdrect r{};
    ASSERT_EQ(dictionary_getqdrect(d, S("qd"), &r), 0);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 220);
    EXPECT_EQ(r.right, 110);
    ASSERT_EQ(dictionary_appendqdrect(d, S("qd2"), &r), 0);
    t_qdrect r2{};
    ASSERT_EQ(dictionary_getqdrect(d, S("qd2"), &r2), 0);
    EXPECT_EQ(r2.right, 110);
    const t_rect tr{1.1, 2, 3, 4};
    ASSERT_EQ(dictionary_appendtrect(d, S("r"), &tr), 0);
    t_rect tr2{};
    ASSERT_EQ(dictionary_gettrect(d, S("r"), &tr2), 0);
    EXPECT_EQ(tr2.x, static_cast<double>(1.1f));
    t_pt pt{};
    ASSERT_EQ(dictionary_gettpt(d, S("r"), &pt), 0); // a rectangle's origin
    EXPECT_EQ(pt.y, 2);
    dictionary_appendatoms(d, S("short"), 2, q);
    t_rect untouched{7, 7, 7, 7};
    // Two values are too few for a rectangle. The call fails and leaves the output alone, so a
    // caller may preset it with its own default.
    EXPECT_EQ(dictionary_gettrect(d, S("short"), &untouched), -1);
    EXPECT_EQ(untouched.x, 7);
    EXPECT_NE(dictionary_gettrect(d, S("nothing"), &untouched), 0);
    const t_jrgba col{0.25, 0.5, 0.75, 1};
    ASSERT_EQ(dictionary_appendjrgba(d, S("col"), &col), 0);
    t_jrgba col2{}, def{0, 0, 0, 0};
    ASSERT_EQ(dictionary_getdefjrgba(d, S("col"), &col2, &def), 0);
    EXPECT_EQ(col2.blue, 0.75);
    ASSERT_EQ(dictionary_getdefjrgba(d, S("none"), &col2, &def), 0);
    EXPECT_EQ(col2.alpha, 0);
    object_free(d);
}

// ---- Small utilities. ----

struct Rec {
    t_object ob;
};
// The messages received so far, one string each. The list outlives every test, so a test clears it
// before it sends anything.
std::vector<std::string> &calls() {
    static std::vector<std::string> v;
    return v;
}
// Keeps the message name and its arguments as one string joined by spaces, so a test can search it
// for any part.
void *rec_browser(Rec *, t_symbol *s, long argc, t_atom *argv) {
    std::string t = s->s_name;
    for (long i = 0; i < argc; i++) t += std::string(" ") + atom_string(argv + i);
    calls().push_back(t);
    return nullptr;
}
// The class is made and registered on the first call; later calls return the same pointer, which
// avoids a second registration.
t_class *rec_class() {
    static t_class *c = [] {
        t_class *k = class_new("convrec", nullptr, nullptr, sizeof(Rec), nullptr, 0, 0);
        class_addmethod(k, as_method(rec_browser), "newfilebrowser", A_GIMME, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

TEST(Utilities, QueriesObjectClassesMethodsAndPosts) {
    auto *r = static_cast<t_object *>(object_alloc(rec_class()));
    // The recorder takes the place of the object bound to the symbol "zam", which is where the
    // query is sent. The old binding is put back before the first ASSERT, because an early return
    // would leave the symbol pointing at the recorder.
    t_object *old = S("zam")->s_thing;
    S("zam")->s_thing = r;
    calls().clear();
    // The quote inside the name must reach the browser as it stands and not end the query text
    // early.
    classname_openquery("cy\"cle~");
    S("zam")->s_thing = old;
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_NE(calls()[0].find("@default_query"), std::string::npos) << calls()[0];
    EXPECT_NE(calls()[0].find("cy\"cle~"), std::string::npos) << calls()[0];
    t_atom a;
    atom_setobj(&a, r);
    EXPECT_EQ(atom_getobjclass(&a, S("convrec")), r);
    EXPECT_EQ(atom_getobjclass(&a, S("other")), nullptr);
    t_object *out = nullptr;
    EXPECT_EQ(atom_arg_getobjclass(&out, 0, 1, &a, S("convrec")), 0);
    EXPECT_EQ(out, r);
    // Index 1 is past the end of a one-element list: the result is -1 and no atom is read. A null
    // output fails in the same way.
    EXPECT_EQ(atom_arg_getobjclass(&out, 1, 1, &a, S("convrec")), -1);
    EXPECT_EQ(atom_arg_getobjclass(nullptr, 0, 1, &a, S("convrec")), -1);
    t_atom l;
    atom_setlong(&l, 5);
    EXPECT_EQ(atom_getobjclass(&l, S("convrec")), nullptr);
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(my_object_getmethod(p, S("script")), nullptr);
    // An unknown message gives null, so the result can be tested before it is called.
    EXPECT_EQ(my_object_getmethod(p, S("nosuchmessage")), nullptr);
    object_free(p);
    object_free(r);
    PostCapture posts;
    t_atom args[3];
    atom_setlong(args, 1);
    atom_setsym(args + 1, S("foo"));
    atom_setfloat(args + 2, 2.5);
    postargs(3, args);
    // Each argument is posted with a space before it, hence the leading space in the expected
    // text.
    EXPECT_TRUE(posts.contains(" 1 foo 2.5")) << posts.dump();
    t_atom copy[3];
    atom_copy(3, args, copy);
    EXPECT_EQ(atom_getsym(copy + 1), S("foo"));
    t_object *d = dictionary_new();
    dictionary_appendlong(d, S("answer"), 42);
    posts.clear();
    postdictionary(d);
    EXPECT_TRUE(posts.contains("\"answer\"")) << posts.dump();
    object_free(d);
}

} // namespace

namespace {

TEST(ApiInit, ASecondCallChangesNothing) {
    // The class is expected to be registered already when the test starts, which makes the call
    // below a repeated one. Instances and cached class pointers refer to the first registration,
    // so it must not be replaced.
    t_class *before = class_findbyname(gensym("nobox"), gensym("jpatcher"));
    t_class *line = class_findbyname(gensym("nobox"), gensym("jpatchline"));
    ASSERT_NE(before, nullptr);
    jpatcher_api_init();
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("jpatcher")), before);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("jpatchline")), line);
}

} // namespace
