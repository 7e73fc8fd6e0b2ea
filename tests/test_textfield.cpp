// The text field of a text box: creation and defaults, the text block
// (setting, appending, prepending, resizing, keeping the old text when a
// block cannot be had), notifications to the box and its views, the text
// shown in locked and unlocked views, measuring and laying out through the
// drawing interface, and painting the text or the grey empty text.
#include "zam_test_support.h"
#include "graphics_test_support.h"
#include "box_test_support.h"

#include "zam/zam.h"

#include "jpatcherlib/box/textfield_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Shared by the box's textchanged method and the view made in SetUp, which both append to it. One
// list for both lets a test check the order in which they hear of a change.
std::vector<std::string> g_log;

// ---- A text box of the tests: the box header, its font attributes, an
// optional "frozen_text" string and a "textchanged" method. ----

struct TextBox {
    // Has to stay the first member, since a TextBox is handed around as its t_jbox and as a plain
    // object and is cast back.
    t_jbox b;
    t_symbol *fontname;
    double fontsize;
    char fontface;
    // Belongs to the box: a test stores a new string here and textbox_free releases it. The
    // attribute "frozen_text" makes it visible to the field by name.
    t_object *frozen;
};
t_class *s_box_class = nullptr;

// Releases the string before jbox_free takes down the header. It relies on frozen being null when
// no test has set it.
void *textbox_free(TextBox *x) {
    if (x->frozen) object_free(x->frozen);
    jbox_free(&x->b);
    return nullptr;
}
void *textbox_textchanged(TextBox *, t_object *) {
    g_log.push_back("textchanged method");
    return nullptr;
}

// Registers the class on the first call and hands out the kept one after that, since classes last
// for the whole process. The constructor is null because the tests allocate boxes with
// object_alloc and fill them by hand; the attribute offsets have to follow the layout of TextBox.
t_class *box_class() {
    if (s_box_class) return s_box_class;
    t_class *c = class_new("textfield_testbox", nullptr, as_method(textbox_free), sizeof(TextBox), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_jbox, b_obex));
    class_addattr(c, attr_offset_new("fontname", S("symbol"), 0, nullptr, nullptr, offsetof(TextBox, fontname)));
    class_addattr(c, attr_offset_new("fontsize", S("float64"), 0, nullptr, nullptr, offsetof(TextBox, fontsize)));
    class_addattr(c, attr_offset_new("fontface", S("char"), 0, nullptr, nullptr, offsetof(TextBox, fontface)));
    class_addattr(c, attr_offset_new("frozen_text", S("object"), 0, nullptr, nullptr, offsetof(TextBox, frozen)));
    class_addmethod(c, as_method(textbox_textchanged), "textchanged", A_CANT, 0);
    class_register(S("box"), c);
    c->c_flags |= CLASS_FLAG_BOX;
    s_box_class = c;
    return c;
}

// Builds the argument list the field expects: its owner first, then an optional dictionary to take
// the first text from. The count tells the field whether the second atom is there, so a[1] stays
// unset without harm when d is null.
t_object *newfield(t_object *owner, t_object *d = nullptr) {
    t_atom a[2];
    atom_setobj(a, owner);
    if (d) atom_setobj(a + 1, d);
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("textfield"), d ? 2 : 1, a));
}

// Looks behind the object to its struct, so tests can compare the text block, its capacity and the
// character sizes directly.
t_textfield *T(t_object *o) { return reinterpret_cast<t_textfield *>(o); }

// Sends a message that takes one string and turns the pointer-sized answer into a number. In the
// tests 0 means done, while -1 and -4 are refusals.
t_atom_long call(t_object *tf, const char *msg, const char *text) {
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(tf, S(msg), text)));
}

// Put in place of zam_textfield::block_alloc to act out a lack of memory for the text block alone;
// other allocations go on as usual.
void *fail_alloc(t_ptr_size) { return nullptr; }

class TextField : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
        box = static_cast<TextBox *>(object_alloc(box_class()));
        ASSERT_EQ(boxtest::newbox(&box->b, p, 0), 0);
        box->fontname = S("DejaVu Sans");
        box->fontsize = 12;
        box->b.b_patching_rect = {10, 10, 200, 40};
        // Sized freely: its height does not follow the text.
        box->b.b_growboth = 1;
        tf = newfield(&box->b.b_ob);
        ASSERT_NE(tf, nullptr);
        // Hung in by hand, because the box was allocated without a constructor that could do it.
        // The font and the rect are in place before the field is created.
        box->b.b_textfield = tf;
        view = boxtest::newview(&g_log, boxtest::kBoxTagged);
        jpatcher_linkview(p, &view->ob);
    }
    // The real allocator comes back first: it is a process-wide pointer, and a test that stops at
    // a failed assertion may have left fail_alloc in it. The null checks cover a SetUp that
    // stopped half way.
    void TearDown() override {
        zam_textfield::block_alloc = sysmem_newptr;
        if (p) object_free(p);
        loadbang_clearqueue();
        if (view) object_free(view);
    }
    // Turning "ready" on lets the field send its notices. The log is emptied afterwards, so
    // anything the switch itself caused does not count in the test.
    void ready() {
        object_attr_setchar(tf, S("ready"), 1);
        g_log.clear();
    }
    t_object *p = nullptr;
    TextBox *box = nullptr;
    t_object *tf = nullptr;
    boxtest::View *view = nullptr;
};

// ---- Creation. ----

TEST_F(TextField, WithoutAnOwnerNothingIsMade) {
    PostCapture posts;
    t_atom a;
    atom_setlong(&a, 3);
    // A number in the owner's place is refused like an empty argument list: both give null.
    EXPECT_EQ(object_new_typed(S("nobox"), S("textfield"), 1, &a), nullptr);
    EXPECT_EQ(object_new_typed(S("nobox"), S("textfield"), 0, nullptr), nullptr);
    EXPECT_TRUE(posts.has("textfield_new: first parameter needs to be the owner.")) << posts.dump();
}

TEST_F(TextField, StartsWithTheDefaultsOfItsAttributes) {
    EXPECT_EQ(object_attr_getobj(tf, S("owner")), &box->b.b_ob);
    EXPECT_STREQ(T(tf)->text, "");
    // The capacity counts characters without the closing zero, so 31 stands for a block of 32
    // bytes.
    EXPECT_EQ(T(tf)->capacity, 31u);
    double c[4], m[4];
    ASSERT_EQ(object_attr_getdouble_array(tf, S("textcolor"), 4, c), 4);
    EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{0, 0, 0, 1}));
    ASSERT_EQ(object_attr_getdouble_array(tf, S("textmargins"), 4, m), 4);
    EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{4, 3, 4, 3}));
    const struct {
        const char *name;
        long value;
    } chars[] = {{"editwhenunlocked", 0}, {"editonclick", 1}, {"selectallonedit", 1}, {"noactivate", 0},
                 {"readonly", 0},         {"wordwrap", 1},    {"useellipsis", 0},     {"autoscroll", 0},
                 {"wantsreturn", 1},      {"wantstab", 0},    {"autofixwidth", 0},    {"isediting", 0},
                 {"dontsave", 0},         {"visible", 1},     {"ready", 0},           {"underline", 0},
                 {"justification", 1}};
    for (const auto &c : chars) EXPECT_EQ(object_attr_getlong(tf, S(c.name)), c.value) << c.name;
    EXPECT_EQ(object_attr_getsym(tf, S("emptytext")), S(""));
    EXPECT_EQ(object_attr_getobj(tf, S("editview")), nullptr);
    // The owner, the edit view and "ready" are not the user's to set.
    EXPECT_FALSE(object_attr_usercanset(tf, S("owner")));
    EXPECT_FALSE(object_attr_usercanset(tf, S("editview")));
    EXPECT_FALSE(object_attr_usercanset(tf, S("ready")));
}

TEST_F(TextField, TakesItsFirstTextFromADictionary) {
    // The test keeps the dictionary and frees it itself, after the field. Freeing the field must
    // therefore leave the dictionary alone.
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "first words");
    t_object *other = newfield(&box->b.b_ob, d);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(T(other)->text, "first words");
    object_free(other);
    object_free(d);
}

// ---- The text block. ----

TEST_F(TextField, KeepsItsBlockWhileTheTextFitsAndGrowsItExactlyWhenNot) {
    char *first = T(tf)->text;
    // The two lengths sit on either side of the limit. 31 characters just fit and the block's
    // address stays the same; 32 need a new block, which gets a capacity of exactly 32 and 33
    // bytes with the closing zero, with nothing rounded up.
    const std::string t31(31, 'a'), t32(32, 'b');
    EXPECT_EQ(call(tf, "settext", t31.c_str()), 0);
    EXPECT_EQ(T(tf)->text, first);
    EXPECT_EQ(T(tf)->capacity, 31u);
    EXPECT_EQ(call(tf, "settext", t32.c_str()), 0);
    EXPECT_STREQ(T(tf)->text, t32.c_str());
    EXPECT_EQ(T(tf)->capacity, 32u);
    EXPECT_EQ(sysmem_ptrsize(T(tf)->text), 33u);
    // A null text is refused with -1, unlike "", which is a text.
    EXPECT_EQ(call(tf, "settext", nullptr), -1);
}

TEST_F(TextField, ASettextThatCannotAllocateKeepsTheOldText) {
    PostCapture posts;
    ASSERT_EQ(call(tf, "settext", "old words"), 0);
    // Swapped in after the old words are set, so only the growth to 200 characters meets the
    // failure.
    zam_textfield::block_alloc = fail_alloc;
    const std::string longer(200, 'x');
    // Here a lack of memory is answered with -4, while appendtext and prependtext answer the same
    // failure with -1.
    EXPECT_EQ(call(tf, "settext", longer.c_str()), -4);
    EXPECT_TRUE(posts.has("textfield_settext: out of memory\n")) << posts.dump();
    EXPECT_STREQ(T(tf)->text, "old words");
    EXPECT_EQ(T(tf)->capacity, 31u);
    // Everything later still works on it.
    zam_textfield::block_alloc = sysmem_newptr;
    EXPECT_EQ(call(tf, "appendtext", "!"), 0);
    EXPECT_STREQ(T(tf)->text, "old words!");
}

TEST_F(TextField, AppendsAndPrependsGrowingToTheCombinedLength) {
    // The sums are exact: 30 + 3 = 33 after appending, then 33 + 3 = 36 after prepending.
    ASSERT_EQ(call(tf, "settext", std::string(30, 'm').c_str()), 0);
    EXPECT_EQ(call(tf, "appendtext", "end"), 0);
    EXPECT_EQ(T(tf)->capacity, 33u);
    EXPECT_EQ(call(tf, "prependtext", "go "), 0);
    EXPECT_EQ(T(tf)->capacity, 36u);
    EXPECT_EQ(std::string(T(tf)->text), "go " + std::string(30, 'm') + "end");
    // Prepending the field's own text doubles it.
    ASSERT_EQ(call(tf, "settext", "ab"), 0);
    // The argument points into the field's own block. The capacity of 36 has room for the result,
    // so source and target lie in the same memory, and moving the old text up must not spoil the
    // characters still to be copied in front of it.
    EXPECT_EQ(call(tf, "prependtext", T(tf)->text), 0);
    EXPECT_STREQ(T(tf)->text, "abab");
}

TEST_F(TextField, AFailedResizeKeepsTheTextAndIsTheAnswerOfAppendAndPrepend) {
    ASSERT_EQ(call(tf, "settext", "kept"), 0);
    // The address is kept to show that a failed growth leaves the very same block in place, not a
    // copy with equal text.
    char *block = T(tf)->text;
    zam_textfield::block_alloc = fail_alloc;
    EXPECT_EQ(zam_textfield::resizetextbuffer(T(tf), 1000), -1);
    // With "kept" in the field, 4 + 100 = 104 characters exceed the capacity of 31, so both calls
    // have to ask for a new block.
    const std::string big(100, 'z');
    EXPECT_EQ(call(tf, "appendtext", big.c_str()), -1);
    EXPECT_EQ(call(tf, "prependtext", big.c_str()), -1);
    EXPECT_EQ(T(tf)->text, block);
    EXPECT_STREQ(T(tf)->text, "kept");
    EXPECT_EQ(T(tf)->capacity, 31u);
    zam_textfield::block_alloc = sysmem_newptr;
    // A resize below the text's length cuts it at the new capacity.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tf, S("resizetextbuffer"), (t_atom_long)2)), 0);
    EXPECT_STREQ(T(tf)->text, "ke");
    EXPECT_EQ(T(tf)->capacity, 2u);
}

TEST_F(TextField, AnswersItsBlockAndWritesItsText) {
    ASSERT_EQ(call(tf, "settext", "hello"), 0);
    char *text = nullptr;
    t_ptr_uint cap = 0;
    // The field hands out its own block and not a copy, so the address matches T(tf)->text. The
    // capacity pointer may be null, but without a place for the text the answer is -1.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tf, S("gettextptr"), &text, &cap)), 0);
    EXPECT_EQ(text, T(tf)->text);
    EXPECT_EQ(cap, 31u);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tf, S("gettextptr"), &text, (t_ptr_uint *)nullptr)), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(tf, S("gettextptr"), (char **)nullptr, &cap)), -1);
    EXPECT_EQ(object_method(tf, S("getptr")), T(tf)->text);
    t_object *d = dictionary_new();
    object_method(tf, S("appendtodictionary"), d);
    // Points at a string held by the dictionary, so it is compared before the dictionary is freed.
    const char *saved = nullptr;
    EXPECT_EQ(dictionary_getstring(d, S("text"), &saved), 0);
    EXPECT_STREQ(saved, "hello");
    object_free(d);
}

// ---- Notifications. ----

TEST_F(TextField, TextChangesReachTheViewsAndTheBoxOnceReady) {
    ASSERT_EQ(call(tf, "settext", "before ready"), 0);
    EXPECT_TRUE(g_log.empty());
    ready();
    ASSERT_EQ(call(tf, "settext", "same"), 0);
    // Setting an equal text again is no change: the two calls leave a single pair of entries in
    // the log, the view's before the box's.
    ASSERT_EQ(call(tf, "settext", "same"), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"boxnotify textchanged", "textchanged method"}));
    g_log.clear();
    ASSERT_EQ(call(tf, "appendtext", "r"), 0);
    ASSERT_EQ(call(tf, "prependtext", "t"), 0);
    // Two changes with two listeners each, the view and the box's method, make 2 * 2 = 4 entries.
    EXPECT_EQ(g_log.size(), 4u);
}

TEST_F(TextField, LayoutSettingsReachTheViewsOnlyOnceReady) {
    const double red[4] = {1, 0, 0, 1};
    object_attr_setdouble_array(tf, S("textcolor"), 4, red);
    EXPECT_TRUE(g_log.empty());
    ready();
    // The colour was red already, yet a notice is expected. Settings are reported even when the
    // value stays the same, unlike a text that is set again.
    object_attr_setdouble_array(tf, S("textcolor"), 4, red);
    object_attr_setchar(tf, S("wordwrap"), 0);
    object_attr_setchar(tf, S("justification"), 4);
    // Settings the views do not show send nothing.
    object_attr_setchar(tf, S("visible"), 0);
    object_attr_setchar(tf, S("dontsave"), 1);
    object_attr_setsym(tf, S("emptytext"), S("type here"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"boxnotify textcolor", "boxnotify wordwrap",
                                               "boxnotify justification"}));
}

TEST_F(TextField, ASettingChangedWithoutAPatcherIsReported) {
    // Allocated but not passed to newbox, so this box belongs to no patcher and has no views to
    // tell.
    auto *loose = static_cast<TextBox *>(object_alloc(box_class()));
    t_object *other = newfield(&loose->b.b_ob);
    ASSERT_NE(other, nullptr);
    // Needed for the message: a field that is not ready sends no notices and would not come to
    // look for the patcher.
    object_attr_setchar(other, S("ready"), 1);
    PostCapture posts;
    object_attr_setchar(other, S("readonly"), 1);
    EXPECT_TRUE(posts.has("textfield_notify: no patcher.")) << posts.dump();
    // The field was not hung into the box, so the test frees the two one by one.
    object_free(other);
    object_free(loose);
}

// ---- The text in a view. ----

TEST_F(TextField, AnUnlockedViewShowsTheTextAsTyped) {
    ASSERT_EQ(call(tf, "settext", "foo bar"), 0);
    // The box now has two texts: the field's "foo bar" and the typed form "foo #1". The view's
    // lock chooses between them, and the string is released along with the box.
    box->frozen = static_cast<t_object *>(string_new("foo #1"));
    view->locked = 0;
    EXPECT_STREQ(static_cast<char *>(object_method(tf, S("getptr_forview"), view)), "foo #1");
    view->locked = 1;
    EXPECT_STREQ(static_cast<char *>(object_method(tf, S("getptr_forview"), view)), "foo bar");
}

// isediting has no setter call of its own here; it follows from whether an edit view is set, and
// goes back to 0 with a null one.
TEST_F(TextField, SeteditviewMarksTheEdit) {
    object_method(tf, S("seteditview"), view);
    EXPECT_EQ(object_attr_getobj(tf, S("editview")), view);
    EXPECT_EQ(object_attr_getlong(tf, S("isediting")), 1);
    object_method(tf, S("seteditview"), (t_object *)nullptr);
    EXPECT_EQ(object_attr_getlong(tf, S("isediting")), 0);
}

// ---- Measuring and laying out. ----

struct Info {
    // width and height go both ways: they carry the limits in and the measured size out. The other
    // three are results only.
    double width, height, minwidth, minheight;
    t_atom_long lines;
};
// The width limit goes in through the same variable that brings the result back, so measure(tf,
// 80) starts with i.width at 80 and returns the width the text took. Tests that compare two calls
// thus have to pass the limit anew.
Info measure(t_object *tf, double limit, double height = 20) {
    Info i{limit, height, 0, 0, 0};
    object_method(tf, S("getlayoutinfo"), (t_atom_long)0, &i.width, &i.height, &i.lines, &i.minwidth,
                  &i.minheight);
    return i;
}

TEST_F(TextField, MeasuresWithMarginsAndAtLeastOneCharacterWide) {
    ASSERT_EQ(call(tf, "settext", "a"), 0);
    // A limit of 2 is less than the side margins alone. The field still gives the text the width
    // of a character, so the smallest width is charwidth + 4 + 4 and the smallest height is
    // charheight + 3 + 3.
    const Info i = measure(tf, 2);
    // Read after measure(), which is what fills in the character sizes. The next check, equal to
    // its own ceil, means the width is a whole number.
    EXPECT_GT(T(tf)->charwidth, 0);
    EXPECT_EQ(T(tf)->charwidth, std::ceil(T(tf)->charwidth));
    EXPECT_EQ(i.minwidth, T(tf)->charwidth + 8);
    EXPECT_EQ(i.minheight, T(tf)->charheight + 6);
    EXPECT_EQ(i.lines, 1);
    EXPECT_GE(i.width, 8 + 1);
    // Every pointer may be null.
    object_method(tf, S("getlayoutinfo"), (t_atom_long)0, (double *)nullptr, (double *)nullptr,
                  (t_atom_long *)nullptr, (double *)nullptr, (double *)nullptr);
}

TEST_F(TextField, WrapsAtTheLimitUnlessWordwrapIsOff) {
    ASSERT_EQ(call(tf, "settext", "one two three four five six seven eight nine ten"), 0);
    const Info wrapped = measure(tf, 80);
    EXPECT_GT(wrapped.lines, 2);
    // The bound leaves one character's width of slack above the limit, so the test does not hang
    // on the exact place of each break.
    EXPECT_LE(wrapped.width, 80 + T(tf)->charwidth);
    object_attr_setchar(tf, S("wordwrap"), 0);
    const Info one = measure(tf, 80);
    EXPECT_EQ(one.lines, 1);
    EXPECT_GT(one.width, 80);
    EXPECT_LT(one.height, wrapped.height);
}

TEST_F(TextField, WhileEditingATrailingLineFeedCountsALine) {
    ASSERT_EQ(call(tf, "settext", "abc"), 0);
    // Set before the first measurement, so both are taken while editing and the line feed is the
    // only difference between them.
    object_method(tf, S("seteditview"), view);
    const Info plain = measure(tf, 150);
    ASSERT_EQ(call(tf, "settext", "abc\n"), 0);
    const Info feed = measure(tf, 150);
    EXPECT_EQ(feed.lines, plain.lines + 1);
    EXPECT_GT(feed.height, plain.height);
}

TEST_F(TextField, MeasuresTheLongerOfTheTextAndItsTypedForm) {
    ASSERT_EQ(call(tf, "settext", "x"), 0);
    const Info shorter = measure(tf, 500);
    // Written straight into the box, with no message to the field. The next measurement has to
    // notice the new string by itself, although the field's own text is still "x".
    box->frozen = static_cast<t_object *>(string_new("a much longer typed form"));
    const Info longer = measure(tf, 500);
    EXPECT_GT(longer.width, shorter.width + 40);
}

TEST_F(TextField, KeptMeasurementsFollowEveryChangeOfTextFontAndWidth) {
    // After each change the field measures as a field that kept nothing
    // measures (its kept measurements dropped, and every kept measurement
    // of the process made old): whatever a layout depends on reaches what
    // is kept.
    struct Step {
        const char *what;
        // The changes add up: each step works on the field as the earlier ones left it, so their
        // order is part of the test.
        std::function<void()> change;
        double limit;
    };
    // Several steps write straight into memory: the font members, the margins, and the strcpy into
    // the text block, whose text is shorter than the 39 characters set just before. No notice is
    // sent for these, so kept measurements have to be checked against the current values instead
    // of being dropped on a message.
    const std::vector<Step> steps = {
        {"first text", [&] { call(tf, "settext", "one two three four five six"); }, 120},
        {"same again", [] {}, 120},
        {"narrower", [] {}, 60},
        {"other text", [&] { call(tf, "settext", "alpha beta gamma delta epsilon zeta eta"); }, 60},
        {"text written into the block", [&] { std::strcpy(T(tf)->text, "iiiiiiiiiiiiiiiii jjj"); }, 60},
        {"larger font", [&] { box->fontsize = 24; }, 60},
        {"bold", [&] { box->fontface = 1; }, 60},
        {"other family", [&] { box->fontname = S("DejaVu Serif"); }, 60},
        {"underlined", [&] { object_attr_setchar(tf, S("underline"), 1); }, 60},
        {"wider margins", [&] { T(tf)->textmargins[0] = 20; }, 60},
        {"no wrapping", [&] { object_attr_setchar(tf, S("wordwrap"), 0); }, 60},
        {"wrapping", [&] { object_attr_setchar(tf, S("wordwrap"), 1); }, 300},
        {"scaled fonts", [] { jgraphics_setfontscale(2); }, 300},
        {"scale back", [] { jgraphics_setfontscale(1); }, 300},
        {"typed form", [&] { box->frozen = static_cast<t_object *>(string_new("a longer typed form of it")); }, 300},
        {"editing, line feed", [&] {
             object_method(tf, S("seteditview"), view);
             call(tf, "settext", "abc\n");
         }, 300},
    };
    for (const Step &st : steps) {
        st.change();
        const Info kept = measure(tf, st.limit);
        // Copied out because the second measurement writes the character sizes into the same
        // fields.
        const double cw = T(tf)->charwidth, ch = T(tf)->charheight;
        // Measurements are kept in two places, in the field and in the font code for the whole
        // process. Both have to be dropped, or the second measurement could repeat a stale value
        // and agree with the first for the wrong reason.
        zam_textfield::forget_layout(T(tf));
        jfont_forget_measurements();
        const Info fresh = measure(tf, st.limit);
        EXPECT_EQ(kept.width, fresh.width) << st.what;
        EXPECT_EQ(kept.height, fresh.height) << st.what;
        EXPECT_EQ(kept.lines, fresh.lines) << st.what;
        EXPECT_EQ(kept.minwidth, fresh.minwidth) << st.what;
        EXPECT_EQ(kept.minheight, fresh.minheight) << st.what;
        EXPECT_EQ(cw, T(tf)->charwidth) << st.what;
        EXPECT_EQ(ch, T(tf)->charheight) << st.what;
    }
    // The font scale is process-wide and would carry over into later tests.
    jgraphics_setfontscale(1);
    object_method(tf, S("seteditview"), nullptr);
}

TEST_F(TextField, AFieldMeasuresItsOwnTextAfterAnotherFieldMeasuredALikeOne) {
    // Another box's field measures a base text first; this field then
    // measures a text differing from it in one thing only, and must measure
    // as it does with nothing kept anywhere.
    auto *other = static_cast<TextBox *>(object_alloc(box_class()));
    ASSERT_EQ(boxtest::newbox(&other->b, p, 0), 0);
    other->b.b_patching_rect = {10, 100, 200, 40};
    other->b.b_growboth = 1;
    t_object *otf = newfield(&other->b.b_ob);
    ASSERT_NE(otf, nullptr);
    other->b.b_textfield = otf;
    const std::string base = "+ 1 abc";
    const std::string long_base(60, 'i');
    // other_text is what the other field measures first; the remaining members describe the field
    // under test and the width it is measured at.
    struct Case {
        const char *what;
        std::string other_text, text;
        double fontsize;
        char fontface, underline, wordwrap;
        double limit;
    };
    // The other field measures at size 12, plain, wrapped and with a limit of 120, and each row
    // departs from that in one respect. In the last row both texts are 62 characters long and
    // share the first 60, so telling them apart by length or by their beginning would confuse
    // them.
    const std::vector<Case> cases = {
        {"same text", base, base, 12, 0, 0, 1, 120},
        {"one character other", base, "+ 1 abW", 12, 0, 0, 1, 120},
        {"one character more", base, base + "W", 12, 0, 0, 1, 120},
        {"larger font", base, base, 24, 0, 0, 1, 120},
        {"bold", base, base, 12, 1, 0, 1, 120},
        {"underlined", base, base, 12, 0, 1, 1, 120},
        {"narrower", base, base, 12, 0, 0, 1, 30},
        {"no wrapping", base, base, 12, 0, 0, 0, 30},
        {"long texts differing at the end", long_base + "ii", long_base + "WW", 12, 0, 0, 1, 120},
    };
    for (const Case &c : cases) {
        // Brings the other field back to the base settings in each round, so what it leaves behind
        // is comparable from case to case.
        other->fontname = box->fontname = S("DejaVu Sans");
        other->fontsize = 12;
        other->fontface = 0;
        object_attr_setchar(otf, S("underline"), 0);
        object_attr_setchar(otf, S("wordwrap"), 1);
        ASSERT_EQ(call(otf, "settext", c.other_text.c_str()), 0);
        measure(otf, 120);
        box->fontsize = c.fontsize;
        box->fontface = c.fontface;
        object_attr_setchar(tf, S("underline"), c.underline);
        object_attr_setchar(tf, S("wordwrap"), c.wordwrap);
        ASSERT_EQ(call(tf, "settext", c.text.c_str()), 0);
        // Has to come before the two forget calls, as this is the measurement that could wrongly
        // pick up what the other field left.
        const Info kept = measure(tf, c.limit);
        zam_textfield::forget_layout(T(tf));
        jfont_forget_measurements();
        const Info fresh = measure(tf, c.limit);
        EXPECT_EQ(kept.width, fresh.width) << c.what;
        EXPECT_EQ(kept.height, fresh.height) << c.what;
        EXPECT_EQ(kept.lines, fresh.lines) << c.what;
    }
    // Unhooked before it is freed, so that freeing the box afterwards does not reach a field that
    // is already gone.
    other->b.b_textfield = nullptr;
    object_free(otf);
    object_free(&other->b.b_ob);
}

// Lays the text out as painting would need it, then counts its lines. The call passes no width,
// which is why the test below narrows the box's rect to 60. The layout belongs to the caller, who
// destroys it after measuring.
t_atom_long laid_lines(t_object *tf) {
    t_jtextlayout *l = nullptr;
    EXPECT_EQ(zam_textfield::newtextlayout_on(T(tf), nullptr, nullptr, &l), 0);
    double w = 0, h = 0;
    t_atom_long n = 0;
    jtextlayout_measure(l, 0, -1, 0, &w, &h, &n);
    jtextlayout_destroy(l);
    return n;
}

TEST_F(TextField, LayoutIsOneLineWithoutWrappingOrWithAnEllipsis) {
    box->b.b_patching_rect = {0, 0, 60, 200};
    ASSERT_EQ(call(tf, "settext", "alpha beta gamma delta epsilon"), 0);
    EXPECT_GT(laid_lines(tf), 1);
    object_attr_setchar(tf, S("wordwrap"), 0);
    EXPECT_EQ(laid_lines(tf), 1);
    // Wrapping is turned on again first, so that the single line expected next is owed to the
    // ellipsis alone.
    object_attr_setchar(tf, S("wordwrap"), 1);
    object_attr_setchar(tf, S("useellipsis"), 1);
    EXPECT_EQ(laid_lines(tf), 1);
    EXPECT_EQ(zam_textfield::newtextlayout_on(T(tf), nullptr, nullptr, nullptr), -1);
}

// ---- Painting. ----

struct Ink {
    int dark = 0, grey = 0, red = 0;
};
// Sorts pixels into three groups that cannot overlap, and leaves those with an alpha below 200
// out, so faint glyph edges do not count. For example, an opaque 128, 128, 128 is grey, as red
// lies between 100 and 150 and the channels differ by less than 8, while 80, 80, 80 falls into no
// group.
Ink ink(t_jsurface *s) {
    Ink k;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++) {
            const gfx_test::RGBA8 c = gfx_test::px(s, x, y);
            if (c.a < 200) continue;
            if (c.r > 200 && c.g < 60 && c.b < 60) k.red++;
            else if (c.r > 100 && c.r < 150 && std::abs(c.r - c.g) < 8 && std::abs(c.r - c.b) < 8) k.grey++;
            else if (c.r < 60 && c.g < 60 && c.b < 60) k.dark++;
        }
    return k;
}

TEST_F(TextField, PaintsTheTextInItsColour) {
    gfx_test::Canvas c(200, 40);
    ASSERT_EQ(call(tf, "settext", "Hello text"), 0);
    const double red[4] = {1, 0, 0, 1};
    object_attr_setdouble_array(tf, S("textcolor"), 4, red);
    // Paints into an image through the drawing context, so this test needs no window.
    zam_textfield::paint_on(T(tf), &view->ob, c.g);
    c.keep("textfield_text");
    const Ink k = ink(c.s);
    EXPECT_GT(k.red, 20);
    EXPECT_EQ(k.grey, 0);
}

TEST_F(TextField, PaintsTheEmptyTextInGrey) {
    gfx_test::Canvas c(200, 40);
    // The field's own text is still empty from SetUp, which is when this text is shown. The text
    // colour is black by default, so finding no dark pixels shows that it was not used here.
    object_attr_setsym(tf, S("emptytext"), S("type a name"));
    zam_textfield::paint_on(T(tf), &view->ob, c.g);
    c.keep("textfield_emptytext");
    const Ink k = ink(c.s);
    EXPECT_GT(k.grey, 20);
    EXPECT_EQ(k.dark, 0);
}

TEST_F(TextField, TextThatIsNotUtf8StillMeasuresAndDraws) {
    gfx_test::Canvas c(200, 40);
    // A lead byte before plain letters, a lone continuation byte, a
    // surrogate, an overlong form.
    ASSERT_EQ(call(tf, "settext", "CCCC\xf0" "CCCC\xbf!\xed\xa0\x80\xc0\xaf"), 0);
    const Info i = measure(tf, 200);
    EXPECT_EQ(i.lines, 1);
    EXPECT_GT(i.width, 20);
    zam_textfield::paint_on(T(tf), &view->ob, c.g);
    // Some of the text has to come out in the default black, so bad bytes must not make the whole
    // string vanish.
    EXPECT_GT(ink(c.s).dark, 20);
}

TEST_F(TextField, LeavesTheEditViewToTheEditor) {
    gfx_test::Canvas c(200, 40);
    ASSERT_EQ(call(tf, "settext", "Hidden while edited"), 0);
    // The view marked as the edit view is the same one painted below. Its editor shows the text,
    // and drawing it here too would put it there twice.
    object_method(tf, S("seteditview"), view);
    zam_textfield::paint_on(T(tf), &view->ob, c.g);
    const Ink k = ink(c.s);
    // The three counts are added up so that ink in any of these colours fails the test, be it the
    // text or the grey empty text.
    EXPECT_EQ(k.dark + k.grey + k.red, 0);
}

} // namespace
