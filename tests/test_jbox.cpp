// The box header: a box class made from a box dictionary inside a real
// patcher, its attributes by name with their access, ids and scripting
// names with their logged changes, colours, presentation, #-argument text,
// font size bounds, notifications to the views, the creation bindings and
// the box test.
#include "zam_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

// These tests build boxes inside a real jpatcher and check what the box header does with them. A
// fixture links a recording view to the patcher, so a box's news ends up as event names in one
// shared log, which tests clear just before the step they measure. Boxes usually come from a
// dictionary handed to the patcher. Where a test needs jbox_new's own result or its flags, it
// allocates the object itself and puts the patcher into the dictionary under "#P". Boxes left in
// the patcher go when the fixture frees it.
extern "C" char g_jnewobj_fresh_poundb;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Filled by the view that SetUp creates, which is given this vector's address. It outlives single
// tests, so SetUp empties it before linking a new view.
std::vector<std::string> g_log;

// ---- A box class that is its own object, with text atoms. ----

using TBox = boxtest::Box;
using SelfBox = boxtest::SelfBox<JBOX_FLAG_TEXTATOMS, 0>;

// Registers the class on the first call and hands back the same one afterwards, so each test's
// SetUp can call it without registering the name twice. Colour and font flags are given because
// later tests set "color" and "fontsize" by name.
t_class *tbox_class() {
    if (!SelfBox::cls()) class_register(S("box"), SelfBox::setup("jbox_testbox", JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR));
    return SelfBox::cls();
}

// Gives each test a fresh patcher with one linked view. The view is linked before a box exists, so
// the log also covers creation itself.
class Box : public ::testing::Test {
protected:
    void SetUp() override {
        // The class has to be registered before a patcher can make a box from the name
        // "jbox_testbox".
        tbox_class();
        g_log.clear();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
        view = boxtest::newview(&g_log, boxtest::kBoxNames);
        jpatcher_linkview(p, &view->ob);
    }
    void TearDown() override {
        // Unlinking takes both the patcher and the view, so it comes before either is freed.
        jpatcher_unlinkview(p, &view->ob);
        object_free(p);
        object_free(view);
    }

    // A box made by the patcher from the box dictionary d (freed here).
    t_object *make(t_object *d) { return boxtest::make(p, d, "jbox_testbox"); }
    // The text goes through "%s", so a percent sign in an attribute value is not read as a format.
    // With the default empty text the box gets only its defaults and the patcher.
    t_object *make(const char *attrtext = "") { return make(dictionary_sprintf("%s", attrtext)); }

    // Valid because the t_jbox sits at the start of the box object, so both pointers hold the same
    // address.
    t_jbox *B(t_object *o) { return reinterpret_cast<t_jbox *>(o); }

    t_object *p = nullptr;
    boxtest::View *view = nullptr;
};

// Reads an attribute as numbers. A failed read gives an empty vector, which can't equal an
// expected four-value rectangle, so the comparison fails instead of passing on leftovers.
std::vector<double> floats(t_object *o, const char *attr) {
    t_atom_long ac = 0;
    // A null pointer with a zero count asks the getter to allocate the atoms, so the caller has to
    // release them after copying.
    t_atom *av = nullptr;
    std::vector<double> v;
    if (object_attr_getvalueof(o, S(attr), &ac, &av) != 0) return v;
    for (t_atom_long i = 0; i < ac; i++) v.push_back(atom_getfloat(av + i));
    sysmem_freeptr(av);
    return v;
}

// Turns the box's text atoms back into one string, such as "foo bar" from two symbols. A box
// without text atoms gives "", the same as one with empty text.
std::string text_of(t_jbox *b) {
    if (!b->b_textatoms) return "";
    char *t = nullptr;
    t_atom_long n = 0;
    atom_gettext(b->b_textatoms->a_argc, b->b_textatoms->a_argv, &n, &t, 0);
    std::string s = t ? t : "";
    if (t) sysmem_freeptr(t);
    return s;
}

} // namespace

// ---- Creation inside a real patcher. ----

TEST_F(Box, IsMadeFromItsDictionaryInsideThePatcher) {
    t_object *b = make("@patching_rect 10 20 30 40 @hidden 1 @background 1 @hint \"a hint\" @fontsize 14");
    ASSERT_NE(b, nullptr);
    t_jbox *x = B(b);
    EXPECT_EQ(x->b_patcher, p);
    // The id must already be entered in the patcher, not just stored in the box: looking it up has
    // to lead back to this very object.
    EXPECT_EQ(jpatcher_getboxfromid(p, x->b_id), b);
    EXPECT_EQ(std::string(x->b_id->s_name).rfind("obj-", 0), 0u);
    EXPECT_EQ(floats(b, "patching_rect"), (std::vector<double>{10, 20, 30, 40}));
    // No presentation rectangle was given and presentation is off, so it stays all zero and does
    // not copy the patching one.
    EXPECT_EQ(floats(b, "presentation_rect"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(x->b_hidden, 1);
    EXPECT_EQ(x->b_background, 1);
    EXPECT_STREQ(jbox_get_hintstring(b), "a hint");
    EXPECT_DOUBLE_EQ(x->b_fontsize, 14);
    EXPECT_EQ(x->b_color.red, 1);
    EXPECT_EQ(x->b_color.alpha, 1);
    EXPECT_EQ(x->b_useimagebuffer, 1);
    EXPECT_EQ(x->b_border, 1);
    // This class is its own object, so the box and the object it holds are the same pointer.
    EXPECT_EQ(jbox_get_object(b), b);
    EXPECT_EQ(object_attr_getsym(b, S("zamclass")), S("jbox_testbox"));
    EXPECT_EQ(object_attr_getobj(b, S("patcher")), p);
    // The views heard of it once it was ready, not of its set-up.
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), "newobject");
    EXPECT_EQ(S("g_zam_newest_box")->s_thing, b);

    g_log.clear();
    // Deleting through the patcher frees the box, so b must not be used or freed after this. The
    // log then holds exactly one event.
    jpatcher_deleteobj(p, b);
    EXPECT_EQ(g_log, (std::vector<std::string>{"free"}));
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
}

// Each case creates a box with one set of flags and looks at one switch through a pointer to
// member. The border works the other way round from the rest: it is 1 with no flags and
// JBOX_FLAG_NOBORDER turns it to 0.
TEST_F(Box, CreationFlagsSetTheSwitches) {
    struct Case {
        t_atom_long flags;
        char t_jbox::*field;
        char want;
    } cases[] = {
        {JBOX_FLAG_DRAWFIRSTIN, &t_jbox::b_drawfirstin, 1}, {JBOX_FLAG_NOBORDER, &t_jbox::b_border, 0},
        {0, &t_jbox::b_border, 1},                          {JBOX_FLAG_DRAWINLAST, &t_jbox::b_drawinlast, 1},
        {JBOX_FLAG_NOGROW, &t_jbox::b_nogrow, 1},           {JBOX_FLAG_GROWY, &t_jbox::b_growy, 1},
        {JBOX_FLAG_GROWBOTH, &t_jbox::b_growboth, 1},       {JBOX_FLAG_CANHILITE, &t_jbox::b_canhilite, 1},
        {JBOX_FLAG_MOUSEDRAGDELTA, &t_jbox::b_mousedragdelta, 1},
        {JBOX_FLAG_DRAWIOLOCKED, &t_jbox::b_drawiolocked, 1},
        {JBOX_FLAG_DRAWBACKGROUND, &t_jbox::b_drawbackground, 1},
        {JBOX_FLAG_INSPECTBOX, &t_jbox::b_inspectbox, 1},   {0x400 | JBOX_FLAG_COLOR | JBOX_FLAG_FONTATTR, &t_jbox::b_drawfirstin, 0},
    };
    for (const Case &c : cases) {
        // Allocated directly and not through the patcher, because jbox_new must receive exactly
        // the flags of the case.
        auto *x = static_cast<TBox *>(object_alloc(tbox_class()));
        t_atom a[2];
        atom_setobj(a, dictionary_sprintf("@id box"));
        t_object *d = static_cast<t_object *>(atom_getobj(a));
        // Entered as a reference, so freeing d leaves the patcher alive for the next case and for
        // TearDown.
        dictionary_appendobject_flags(d, S("#P"), p, DICTIONARY_ENTRY_REF);
        ASSERT_EQ(jbox_new(&x->b, c.flags, 1, a), 0);
        EXPECT_EQ(x->b.*c.field, c.want) << "flags " << c.flags;
        // None of these flags asks for text atoms, so the pointer has to stay null.
        EXPECT_EQ(x->b.b_textatoms, nullptr);
        object_free(x);
        object_free(d);
    }
}

// The missing patcher is posted as an error, yet jbox_new still returns 0 and leaves b_patcher
// null. A caller can't detect this case from the result alone.
TEST_F(Box, ADictionaryWithoutPatcherIsReported) {
    PostCapture posts;
    auto *x = static_cast<TBox *>(object_alloc(tbox_class()));
    t_atom a;
    t_object *d = dictionary_new();
    atom_setobj(&a, d);
    EXPECT_EQ(jbox_new(&x->b, 0, 1, &a), 0);
    EXPECT_TRUE(posts.has("no patcher in box dictionary constructor")) << posts.dump();
    EXPECT_EQ(x->b.b_patcher, nullptr);
    object_free(x);
    object_free(d);
}

// ---- Attributes by name, with their access. ----

TEST_F(Box, AttributesCarryTheirAccessAndMarks) {
    t_object *b = make();
    ASSERT_NE(b, nullptr);
    // get and set are the user's access, while boxflag is the mark in the attribute's flags. They
    // vary independently: "rect" can be set but not read, and "id" is closed to the user both ways
    // but still carries the mark.
    struct Case {
        const char *name;
        bool get, set, boxflag;
    } cases[] = {
        {"patching_rect", true, true, true},    {"presentation_rect", true, true, true},
        {"hidden", true, true, true},           {"fontname", true, true, true},
        {"fontsize", true, true, true},         {"color", true, true, true},
        {"varname", true, true, true},          {"annotation", true, true, true},
        {"rect", false, true, true},            {"position", false, true, true},
        {"size", false, true, true},            {"patching_size", true, true, true},
        {"zamclass", false, false, true},       {"id", false, false, true},
        {"numinlets", false, false, true},      {"outlettype", false, false, true},
        {"mousedragdelta", false, false, true}, {"opaque", false, false, false},
        {"editactive", false, false, false},    {"useimagebuffer", false, false, false},
        {"paintoverchildren", false, false, false}, {"prototypename", false, false, false},
    };
    for (const Case &c : cases) {
        t_object *attr = object_attr_get(b, S(c.name));
        ASSERT_NE(attr, nullptr) << c.name;
        EXPECT_EQ(object_attr_usercanget(b, S(c.name)) != 0, c.get) << c.name;
        EXPECT_EQ(object_attr_usercanset(b, S(c.name)) != 0, c.set) << c.name;
        const t_atom_long flags = reinterpret_cast<t_attr *>(attr)->flags;
        EXPECT_EQ((flags & JBOX_ATTR_FLAG) != 0, c.boxflag) << c.name;
        // Expected for each name, including those such as "opaque" that lack JBOX_ATTR_FLAG, so
        // this attribute and the flag are not interchangeable.
        EXPECT_EQ(object_attr_attr_getlong(b, S(c.name), S("jboxattr")), 1) << c.name;
    }
    // No text attributes without the text flags.
    EXPECT_EQ(object_attr_get(b, S("textcolor")) != nullptr, true);
    EXPECT_EQ(object_attr_attr_getlong(b, S("fontsize"), S("paint")), 1);
    EXPECT_EQ(object_attr_attr_getlong(b, S("hidden"), S("save")), 1);
}

// The box redraws when the attribute its news names carries "paint":
// whether that attribute is one of the class's, the box's own, or one the
// box does not hold at all.
TEST_F(Box, AChangedAttributeThatPaintsRedrawsTheBox) {
    t_object *b = make();
    ASSERT_NE(b, nullptr);
    // Makes a free-standing attribute, with "paint" attached only on request. It belongs to no box
    // until object_addattr gives it to one.
    auto painting = [](const char *name, bool paint) {
        t_object *a = attribute_new(name, S("long"), 0, nullptr, nullptr);
        if (a && paint) object_addattr_parse(a, "paint", S("long"), 0, "1");
        return a;
    };
    t_object *own = painting("jb_own_paint", true);
    ASSERT_EQ(object_addattr(b, own), 0);
    t_object *own_plain = painting("jb_own_plain", false);
    ASSERT_EQ(object_addattr(b, own_plain), 0);
    // Never added to the box, so the test has to free it itself at the end. The two attributes
    // added above are left to the box.
    t_object *elsewhere = painting("jb_elsewhere", true);
    struct Case {
        const char *what;
        t_object *attr;
        bool redraws;
    } cases[] = {
        {"class attribute with paint", object_attr_get(b, S("fontsize")), true},
        {"class attribute without", object_attr_get(b, S("varname")), false},
        {"own attribute with paint", own, true},
        {"own attribute without", own_plain, false},
        {"an attribute the box does not hold", elsewhere, true},
        {"no attribute", nullptr, false},
    };
    for (const Case &c : cases) {
        // Reset before each call, since a 2 left by an earlier case would make a later one look as
        // if it had redrawn.
        B(b)->b_redrawstate = 0;
        // Called directly with the box as sender, so the decision is tested without a real change
        // of value. State 2 stands for a pending whole redraw.
        jbox_notify(B(b), S("jbox_testbox"), S("attr_modified"), b, c.attr);
        EXPECT_EQ(B(b)->b_redrawstate == 2, c.redraws) << c.what;
    }
    // News from another sender is not the box's own.
    B(b)->b_redrawstate = 0;
    // The attribute itself is the sender here. It does carry "paint" and redraws in the cases
    // above, so only the sender can make the difference.
    jbox_notify(B(b), S("jbox_testbox"), S("attr_modified"), own, own);
    EXPECT_EQ(B(b)->b_redrawstate, 0);
    object_free(elsewhere);
}

// An attribute once seen without "paint" redraws the box as soon as it gains
// one, however the "paint" reaches its table; one whose "paint" turns 0
// stops redrawing it.
TEST_F(Box, AnAttributeThatGainsPaintRedrawsTheBox) {
    t_object *b = make();
    ASSERT_NE(b, nullptr);
    // Sends one change notice for the attribute and tells whether it asked for a whole redraw.
    // Clearing the state first makes each answer independent of the one before.
    auto redraws = [&](t_object *attr) {
        B(b)->b_redrawstate = 0;
        jbox_notify(B(b), S("jbox_testbox"), S("attr_modified"), b, attr);
        return B(b)->b_redrawstate == 2;
    };
    // Makes a new "paint" attribute with value 1 on each call, because every route below hands its
    // own one over to a table.
    auto paint_attr = [] { return attribute_new_parse("paint", S("long"), 0, "1"); };
    struct Case {
        const char *how;
        // A plain function pointer: the lambdas below capture nothing and work only on the two
        // objects passed in.
        void (*gain)(t_object *attr, t_object *paint);
    } cases[] = {
        {"added as its attribute", [](t_object *a, t_object *pa) { object_addattr(a, pa); }},
        {"stored into the table its record holds",
         [](t_object *a, t_object *pa) {
             // A first attribute makes the table.
             object_addattr_parse(a, "jb_other", S("long"), 0, "0");
             t_object *table = nullptr;
             // Fetches the table the attribute already holds, so the store that follows reaches it
             // without passing through object_addattr. An answer remembered per attribute has to
             // notice this route too.
             object_obex_lookup(a, S("attributes"), &table);
             hashtab_store(reinterpret_cast<t_hashtab *>(table), S("paint"), pa);
         }},
        {"in a table the record takes whole",
         [](t_object *a, t_object *pa) {
             t_hashtab *table = hashtab_new(0);
             hashtab_store(table, S("paint"), pa);
             object_obex_store(a, S("attributes"), reinterpret_cast<t_object *>(table));
         }},
        {"in a table the record takes, filled afterwards",
         [](t_object *a, t_object *pa) {
             t_hashtab *table = hashtab_new(0);
             // The table is handed over while still empty and gets "paint" afterwards. Looking at
             // its contents only at the moment of storing would miss it.
             object_obex_store(a, S("attributes"), reinterpret_cast<t_object *>(table));
             hashtab_store(table, S("paint"), pa);
         }},
    };
    for (const Case &c : cases) {
        t_object *attr = attribute_new("jb_gains_paint", S("long"), 0, nullptr, nullptr);
        ASSERT_NE(attr, nullptr);
        EXPECT_FALSE(redraws(attr)) << c.how;
        // Asked twice on purpose: the second call meets an attribute already seen without "paint",
        // and that earlier answer must not stick once "paint" arrives.
        EXPECT_FALSE(redraws(attr)) << c.how;
        c.gain(attr, paint_attr());
        EXPECT_TRUE(redraws(attr)) << c.how;
        // The "paint" attribute stays in place and only its value changes, so its presence alone
        // must not count. Setting it back to 1 has to work again as well.
        object_attr_setlong(attr, S("paint"), 0);
        EXPECT_FALSE(redraws(attr)) << c.how;
        object_attr_setlong(attr, S("paint"), 1);
        EXPECT_TRUE(redraws(attr)) << c.how;
        object_free(attr);
    }
    // The box's own attribute gains it through the box.
    ASSERT_EQ(object_addattr(b, attribute_new("jb_own_later", S("long"), 0, nullptr, nullptr)), 0);
    t_object *own = object_attr_get(b, S("jb_own_later"));
    EXPECT_FALSE(redraws(own));
    // Here "paint" is added by naming the box and its attribute. The pointer fetched before is
    // used again afterwards, so the same attribute object must show the change.
    ASSERT_EQ(object_attr_addattr_parse(b, "jb_own_later", "paint", S("long"), 0, "1"), 0);
    EXPECT_TRUE(redraws(own));
    // A copy of an attribute seen without it starts afresh.
    t_object *plain = attribute_new("jb_copied", S("long"), 0, nullptr, nullptr);
    EXPECT_FALSE(redraws(plain));
    // The original has already been seen without "paint" when it is cloned. Giving "paint" to the
    // copy must change the copy's answer and leave the original's alone.
    auto *copy = static_cast<t_object *>(object_clone(plain));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(redraws(copy));
    object_addattr(copy, paint_attr());
    EXPECT_TRUE(redraws(copy));
    EXPECT_FALSE(redraws(plain));
    object_free(copy);
    object_free(plain);
}

// The class is only built and inspected: it has no creation method, is never registered, and is
// freed at the end. Without the colour and font flags those attributes must be absent, while
// "hint" comes regardless.
TEST_F(Box, ClassFlagsChooseTheAttributesAndMessages) {
    t_class *c = class_new("jbox_plainbox", nullptr, nullptr, sizeof(TBox), nullptr, 0);
    jbox_initclass(c, JBOX_FLAG_IGNORECLICK);
    EXPECT_TRUE(class_is_ui(c));
    // The class must point to the obex field inside t_jbox, which is where a box's own attributes
    // and other stored entries are found.
    EXPECT_EQ(class_obexoffset_get(c), static_cast<t_atom_long>(offsetof(t_jbox, b_obex)));
    EXPECT_EQ(class_attr_get(c, S("fontsize")), nullptr);
    EXPECT_EQ(class_attr_get(c, S("color")), nullptr);
    EXPECT_NE(class_attr_get(c, S("hint")), nullptr);
    // Masked before the comparison, so other flags may be set as long as these bits all are.
    EXPECT_EQ(reinterpret_cast<t_attr *>(class_attr_get(c, S("ignoreclick")))->flags & 0x302, 0x302);
    EXPECT_EQ(class_attr_attr_get(c, S("annotation"), S("disabled")) != nullptr, true);
    bool has_settext = false;
    // Walks the class's message list, since the text message must not be there for a class made
    // without the text flags.
    for (t_atom_long i = 0; i < c->c_messcount; i++)
        if (c->c_messlist[i].m_sym == S("settext")) has_settext = true;
    EXPECT_FALSE(has_settext);
    class_free(c);
}

// The cases run in order on one box, and the last depends on it: two atoms are refused with -1, so
// the colour must still be the 0.5 0.25 0.125 0.5 set just before. Three components give alpha 1,
// and a fifth atom is ignored.
TEST_F(Box, ColourTakesPaletteIndexesAndComponents) {
    t_object *b = make();
    struct Case {
        std::vector<double> in;
        t_zam_err result;
        std::vector<double> want;
    } cases[] = {
        {{20}, 0, {1, 1, 1, 1}},
        {{-3}, 0, {1, 1, 1, 1}},
        {{5}, 0, {1, 227 / 255.0, 23 / 255.0, 1}},
        {{0.5, 0.25, 0.125}, 0, {0.5, 0.25, 0.125, 1}},
        {{0.5, 0.25, 0.125, 0.5, 9}, 0, {0.5, 0.25, 0.125, 0.5}},
        {{0.1, 0.2}, -1, {0.5, 0.25, 0.125, 0.5}},
    };
    for (const Case &c : cases) {
        std::vector<t_atom> a(c.in.size());
        for (size_t i = 0; i < c.in.size(); i++) {
            // One value is sent as an integer, which selects from the palette. Several are sent as
            // floats and taken as components.
            if (c.in.size() == 1) atom_setlong(&a[i], static_cast<t_atom_long>(c.in[i]));
            else atom_setfloat(&a[i], c.in[i]);
        }
        EXPECT_EQ(object_attr_setvalueof(b, S("color"), static_cast<t_atom_long>(a.size()), a.data()), c.result);
        std::vector<double> got = floats(b, "color");
        ASSERT_EQ(got.size(), 4u);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.in.size() << " atoms";
    }
}

// A call with no atoms has to fail with -1 and leave the value alone, so "keep" is still there
// afterwards.
TEST_F(Box, SettersThatNeedAtomsRefuseNone) {
    t_object *b = make("@hint keep");
    for (const char *name : {"hint", "opaque", "useimagebuffer", "presentation"})
        EXPECT_EQ(object_attr_setvalueof(b, S(name), 0, nullptr), -1) << name;
    EXPECT_STREQ(jbox_get_hintstring(b), "keep");
    t_atom n;
    atom_setlong(&n, 3);
    // The two text attributes treat a number differently: "annotation" refuses it with -1, while
    // "hint" accepts it with 0 and becomes empty.
    EXPECT_EQ(object_attr_setvalueof(b, S("annotation"), 1, &n), -1);
    EXPECT_STREQ(jbox_get_annotation(b), "");
    // A number as hint gives an empty hint.
    EXPECT_EQ(object_attr_setvalueof(b, S("hint"), 1, &n), 0);
    EXPECT_STREQ(jbox_get_hintstring(b), "");
    EXPECT_EQ(object_attr_getsym(b, S("hint")), S(""));
}

// The link has to work both ways: turning "ignoreclick" off must enable the annotation again.
TEST_F(Box, IgnoreClickDisablesTheAnnotation) {
    t_object *b = make();
    object_attr_setchar(b, S("ignoreclick"), 1);
    EXPECT_EQ(object_attr_attr_getlong(b, S("annotation"), S("disabled")), 1);
    object_attr_setchar(b, S("ignoreclick"), 0);
    EXPECT_EQ(object_attr_attr_getlong(b, S("annotation"), S("disabled")), 0);
}

// Any non-zero value is stored as 1, so 7 reads back as 1. The logged "hidden" shows that views
// hear of the change, which writing the field directly would not bring about.
TEST_F(Box, SetHiddenGoesThroughTheAttribute) {
    t_object *b = make();
    g_log.clear();
    jbox_set_hidden(b, 7);
    EXPECT_EQ(jbox_get_hidden(b), 1);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "hidden");
    jbox_set_hidden(b, 0);
    EXPECT_EQ(jbox_get_hidden(b), 0);
    EXPECT_EQ(object_attr_getchar(b, S("hidden")), 0);
    // A null box must be accepted without a crash; there is no result to check.
    jbox_set_hidden(nullptr, 1);
}

// Switching presentation on copies the patching rectangle only when the presentation one is all
// zero: the first box gets 5 6 70 80, while the second keeps its given 1 2 30 40. Switching it off
// clears the rectangle.
TEST_F(Box, PresentationCopiesOrClearsItsRectangle) {
    t_object *b = make("@patching_rect 5 6 70 80 @presentation 1 @presentation_rect 0 0 0 0");
    EXPECT_EQ(floats(b, "presentation_rect"), (std::vector<double>{5, 6, 70, 80}));
    g_log.clear();
    // It is already 1, so nothing may be logged. A repeated setting is not a change.
    object_attr_setchar(b, S("presentation"), 1);
    EXPECT_TRUE(g_log.empty());
    object_attr_setchar(b, S("presentation"), 0);
    EXPECT_EQ(floats(b, "presentation_rect"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(g_log.back(), "presentation");
    t_object *c = make("@patching_rect 5 6 70 80 @presentation 1 @presentation_rect 1 2 30 40");
    EXPECT_EQ(floats(c, "presentation_rect"), (std::vector<double>{1, 2, 30, 40}));
}

// No "patching_rect" is in the dictionary, so the box takes its place and size from "rect".
TEST_F(Box, ARectFallsBackForThePatchingRect) {
    t_object *b = make("@rect 1 2 33 44");
    EXPECT_EQ(floats(b, "patching_rect"), (std::vector<double>{1, 2, 33, 44}));
}

// The bounds are 4 and 512. The dictionary cases cover creation, including a negative size that
// ends at 4, and the last call covers the setter on an existing box.
TEST_F(Box, FontSizeIsHeldToItsBounds) {
    struct Case {
        const char *text;
        double want;
    } cases[] = {{"@fontsize 10000000.", 512}, {"@fontsize 1", 4}, {"@fontsize 13", 13}, {"@fontsize -5", 4}};
    for (const Case &c : cases) {
        t_object *b = make(c.text);
        ASSERT_NE(b, nullptr);
        EXPECT_DOUBLE_EQ(B(b)->b_fontsize, c.want) << c.text;
    }
    t_object *b = make();
    object_attr_setfloat(b, S("fontsize"), 1e7f);
    EXPECT_DOUBLE_EQ(B(b)->b_fontsize, 512);
}

// ---- Ids and scripting names. ----

TEST_F(Box, IdsAreUniqueAndReplacementsLogged) {
    // Logging has to be on before the boxes are made, otherwise the replacement of "obj-7" could
    // not be looked up afterwards.
    jpatcher_beginlognamechanges(p);
    t_object *a = make("@id obj-7");
    t_object *b = make("@id obj-7");
    t_object *c = make();
    EXPECT_EQ(B(a)->b_id, S("obj-7"));
    EXPECT_NE(B(b)->b_id, S("obj-7"));
    EXPECT_EQ(jpatcher_getnamechange(p, S("obj-7")), B(b)->b_id);
    EXPECT_NE(B(c)->b_id, B(a)->b_id);
    EXPECT_NE(B(c)->b_id, B(b)->b_id);
    jpatcher_endlognamechanges(p);
}

// A taken name loses its bracketed number and takes the lowest free one: the second "osc[3]" finds
// "osc" taken as well, and becomes "osc[1]", not "osc[4]". The change is logged from the requested
// name to the given one.
TEST_F(Box, TakenScriptingNamesTakeTheFirstFreeSuffix) {
    jpatcher_beginlognamechanges(p);
    t_object *a = make("@varname osc[3]");
    t_object *b = make("@varname osc");
    EXPECT_EQ(B(b)->b_varname, S("osc"));
    t_object *c = make("@varname osc[3]");
    EXPECT_EQ(B(c)->b_varname, S("osc[1]"));
    EXPECT_EQ(jpatcher_getnamechange(p, S("osc[3]")), S("osc[1]"));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("osc[1]")), c);
    // Asking for a name it holds changes nothing.
    g_log.clear();
    jbox_set_varname(a, S("osc[3]"));
    EXPECT_TRUE(g_log.empty());
    jbox_set_varname(a, S("lfo"));
    // Renaming is two events: the old name is released before the new one is set. The lookups
    // after it confirm that "osc[3]" no longer leads to the box.
    EXPECT_EQ(g_log, (std::vector<std::string>{"varname_unset", "varname_set"}));
    EXPECT_EQ(jpatcher_getnamedbox(p, S("lfo")), a);
    EXPECT_EQ(jpatcher_getnamedbox(p, S("osc[3]")), nullptr);
    jpatcher_endlognamechanges(p);
}

// ---- Text and #-arguments. ----

TEST_F(Box, PoundArgumentsAreReplacedAndTheTypedTextKept) {
    // #0 is the patcher's own number, #1 its first argument.
    t_atom args[2];
    atom_setlong(args, 1001);
    atom_setsym(args + 1, S("bar"));
    // The arguments have to be on the patcher before the box is made, because replacement happens
    // while the box is created.
    ASSERT_EQ(object_addattr_atoms(p, "arguments", S("atom"), 0, 2, args), 0);
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "foo #1");
    dictionary_appendsym(d, S("varname"), S("#1"));
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text_of(B(b)), "foo bar");
    // The typed "foo #1" is kept in its own attribute beside the replaced text, so the placeholder
    // is not lost once the box shows "foo bar".
    auto *frozen = static_cast<t_object *>(object_attr_getobj(b, S("frozen_text")));
    ASSERT_NE(frozen, nullptr);
    EXPECT_STREQ(string_getptr(frozen), "foo #1");
    EXPECT_EQ(object_attr_attr_getlong(b, S("frozen_text"), S("invisible")), 1);
    // Another key with a #-argument: replaced, and frozen at its typed form.
    EXPECT_EQ(B(b)->b_varname, S("bar"));
    EXPECT_EQ(object_attr_attr_getlong(b, S("varname"), S("autofrozen")), 1);
}

// With no arguments on the patcher "#1" stays in the text as typed. Nothing was replaced, so no
// typed form is kept either.
TEST_F(Box, WithoutPatcherArgumentsNoFrozenTextExists) {
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "foo #1");
    t_object *b = make(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text_of(B(b)), "foo #1");
    EXPECT_EQ(object_attr_get(b, S("frozen_text")), nullptr);
}

// ---- Boxes and bindings. ----

TEST_F(Box, OnlyBoxesAreBoxes) {
    t_object *b = make();
    EXPECT_EQ(jbox_isjbox(b), 1);
    EXPECT_EQ(jbox_isjbox(p), 0);
    t_object *d = dictionary_new();
    EXPECT_EQ(jbox_isjbox(d), 0);
    object_free(d);
    // Null is answered with 0, so callers may ask before checking the pointer.
    EXPECT_EQ(jbox_isjbox(nullptr), 0);
}

// Creation may use these global bindings while it runs, but must leave the caller's values behind.
// A sentinel in each one shows it: had a binding been cleared or left at the new box, the
// comparison would fail.
TEST_F(Box, CreationPutsEveryBindingBack) {
    t_object *sentinel = dictionary_new();
    S("#B")->s_thing = sentinel;
    S("#D")->s_thing = sentinel;
    t_object *before = g_zam_newest;
    g_zam_newest = sentinel;
    auto *x = static_cast<TBox *>(object_alloc(tbox_class()));
    // Set after the allocation and right before jbox_new, so the value checked below has passed
    // through jbox_new only.
    g_jnewobj_fresh_poundb = 1;
    t_object *d = dictionary_sprintf("@text \"print hello\"");
    dictionary_appendobject_flags(d, S("#P"), p, DICTIONARY_ENTRY_REF);
    t_atom a;
    atom_setobj(&a, d);
    ASSERT_EQ(jbox_new(&x->b, 0, 1, &a), 0);
    EXPECT_EQ(S("#B")->s_thing, sentinel);
    EXPECT_EQ(S("#D")->s_thing, sentinel);
    EXPECT_EQ(g_zam_newest, sentinel);
    EXPECT_EQ(g_jnewobj_fresh_poundb, 1);
    g_jnewobj_fresh_poundb = 0;
    // The globals are cleared or put back before the sentinel is freed. Otherwise they would point
    // at freed memory in the tests that follow.
    g_zam_newest = before;
    S("#B")->s_thing = nullptr;
    S("#D")->s_thing = nullptr;
    object_free(x);
    object_free(d);
    object_free(sentinel);
}

// jbox_new called on another thread must refuse with -1, post a message, and leave the patcher
// without a box.
TEST_F(Box, BoxesAreMadeOnTheMainThreadOnly) {
    PostCapture posts;
    auto *x = static_cast<TBox *>(object_alloc(tbox_class()));
    t_object *d = dictionary_new();
    dictionary_appendobject_flags(d, S("#P"), p, DICTIONARY_ENTRY_REF);
    t_atom a;
    atom_setobj(&a, d);
    t_zam_err result = 0;
    std::thread t([&] { result = jbox_new(&x->b, 0, 1, &a); });
    // Joining comes before result is read, so the write made on the other thread is finished and
    // visible here.
    t.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    EXPECT_TRUE(posts.contains("main thread")) << posts.dump();
    object_free(x);
    object_free(d);
}

TEST_F(Box, MessagesOfTheBox) {
    t_object *b = make("@varname v");
    t_atom rv, a;
    atom_setsym(&a, S("notify"));
    EXPECT_EQ(object_method_typed(b, S("understands"), 1, &a, &rv), 0);
    EXPECT_NE(atom_getlong(&rv), 0);
    atom_setsym(&a, S("nosuchmessage"));
    // Only the answer in rv matters: a name the box doesn't know gives 0, a known one gives
    // something other than 0.
    object_method_typed(b, S("understands"), 1, &a, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    PostCapture posts;
    object_method(b, S("boxdump"));
    EXPECT_TRUE(posts.has("jbox: varname=[v] zamclass=[jbox_testbox] background=[0]")) << posts.dump();
    g_log.clear();
    jbox_show_caption(B(b));
    jbox_hide_caption(B(b));
    EXPECT_EQ(g_log, (std::vector<std::string>{"showcaption", "hidecaption"}));
}
