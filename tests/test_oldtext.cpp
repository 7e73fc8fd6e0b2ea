// The old text patcher format: a patcher file of "#N vpatcher", box lines,
// "window", "hidden", "connect", "fasten" and "pop" lines loads with its
// boxes, cords, fonts and kept window messages; the paste of such a text
// into a patcher; the plug-in utilities; and the rule that such a text
// sends only to what it builds.  Under a display (OldTextWindow.*): the
// walk over the patchers of every window.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');

using treetest::oldtext_buffer;

// The patcher an old text file makes.
t_object *load_text(TempFolder &folder, const std::string &name, const std::string &text) {
    folder.write(name, text);
    return static_cast<t_object *>(fileload_type(name.c_str(), folder.path(), kText));
}

std::vector<t_object *> boxes_of(t_object *p) {
    std::vector<t_object *> out;
    for (t_object *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b)) out.push_back(b);
    return out;
}

std::string text_of(t_object *box) {
    const char *t = jbox_get_text(box);
    return t ? t : "";
}

t_object *box_with_text(t_object *p, const std::string &text) {
    for (t_object *b : boxes_of(p))
        if (text_of(b) == text) return b;
    return nullptr;
}

t_object *line_between(t_object *p, t_object *a, t_object *b) {
    for (t_object *l = jpatcher_getfirstline(p); l; l = jpatchline_get_nextline(l))
        if (jpatchline_get_box1(l) == a && jpatchline_get_box2(l) == b) return l;
    return nullptr;
}

std::vector<double> midpoints_of(t_object *line) {
    t_atom_long n = 0;
    t_atom *v = nullptr;
    std::vector<double> out;
    if (object_attr_getvalueof(line, S("midpoints"), &n, &v) == 0 && v)
        for (t_atom_long i = 0; i < n; i++) out.push_back(atom_getfloat(v + i));
    if (v) sysmem_freeptr(v);
    return out;
}

// A named object outside every patcher, which a text must not reach.
struct Victim {
    t_object ob;
    int heard;
};
t_class *s_victim = nullptr;
void *victim_anything(Victim *x, t_symbol *, long, t_atom *) {
    x->heard++;
    return nullptr;
}
Victim *make_victim(const char *name) {
    if (!s_victim) {
        s_victim = class_new("oldtext_victim", nullptr, nullptr, sizeof(Victim), nullptr, 0);
        class_addmethod(s_victim, as_method(victim_anything), "anything", A_GIMME, 0);
        class_register(S("nobox"), s_victim);
    }
    auto *v = static_cast<Victim *>(object_alloc(s_victim));
    v->heard = 0;
    S(name)->s_thing = &v->ob;
    return v;
}
void free_victim(Victim *v, const char *name) {
    if (S(name)->s_thing == &v->ob) S(name)->s_thing = nullptr;
    object_free(v);
}

const char *const kFile = "zam v2;\r"
                          "#N vpatcher 20 74 620 474;\r"
                          "#P window setfont \"Sans Serif\" 9.;\r"
                          "#P window linecount 1;\r"
                          "#P newex 30 40 50 196617 t 3;\r"
                          "#P hidden newex 30 80 50 196617 + 1;\r"
                          "#P newex 30 120 50 196617 print heard;\r"
                          "#P connect 2 0 1 0;\r"
                          "#P fasten 1 0 0 0 40 60 40 90 7;\r"
                          "#P connect 2 0 0 0 -1;\r"
                          "#P connect 2 0 0 0;\r"
                          "#P window flags nogrow;\r"
                          "#P pop;\r";

} // namespace

// The file's lines build the patcher: rectangle, boxes newest first,
// hidden boxes and cords, midpoints, fonts, the kept window message.
TEST(OldText, AFileLoadsWithItsBoxesCordsAndWindowLines) {
    TempFolder folder("oldtext");
    PostCapture posts;
    t_object *p = load_text(folder, "old.txt", kFile);
    ASSERT_NE(p, nullptr) << posts.dump();
    ASSERT_TRUE(ispatcher(p));

    t_rect r;
    jpatcher_get_defrect(p, &r);
    EXPECT_DOUBLE_EQ(r.x, 20);
    EXPECT_DOUBLE_EQ(r.y, 74);
    EXPECT_DOUBLE_EQ(r.width, 600);
    EXPECT_DOUBLE_EQ(r.height, 426);
    EXPECT_EQ(jpatcher_get_locked(p), 1);
    EXPECT_EQ(jpatcher_get_importing(p), 0); // the pop line ended it

    t_object *trig = box_with_text(p, "t 3"), *plus = box_with_text(p, "+ 1"), *print = box_with_text(p, "print heard");
    ASSERT_TRUE(trig && plus && print) << posts.dump();
    EXPECT_EQ(jbox_get_hidden(trig), 0);
    EXPECT_EQ(jbox_get_hidden(plus), 1);
    EXPECT_EQ(jbox_get_hidden(print), 0);
    EXPECT_EQ(jbox_get_fontsize(trig), 9);

    // connect 2 0 1 0 joins the first box made to the second.
    t_object *first = line_between(p, trig, plus), *second = line_between(p, plus, print);
    t_object *third = line_between(p, trig, print);
    ASSERT_TRUE(first && second && third) << posts.dump();
    EXPECT_EQ(jpatchline_get_hidden(first), 0);
    // (the cord straightens its first and last midpoints onto its ends)
    const std::vector<double> mids = midpoints_of(second);
    ASSERT_EQ(mids.size(), 4u);
    EXPECT_EQ(mids[1], 60);
    EXPECT_EQ(mids[3], 90);
    EXPECT_EQ(jpatchline_get_hidden(third), 1);
    EXPECT_EQ(jpatcher_getlinecount(p), 1);
    auto *x = reinterpret_cast<t_jpatcher *>(p);
    EXPECT_EQ(x->font->number, -1); // the pop line ended the font line

    // The cords carry messages: 3 + 1 reaches print.
    posts.clear();
    typedmess(jbox_get_object(trig), S("bang"), 0, nullptr);
    EXPECT_TRUE(posts.has("4")) << posts.dump();
    EXPECT_TRUE(posts.has("3")) << posts.dump();

    // The window message waits for the first showing; nogrow hides the toolbar.
    EXPECT_NE(x->vismessages, nullptr);
    EXPECT_EQ(x->toolbarvisible, 0);
    object_free(p);
}

// "window" lines: the font record, the line count, kept messages, and
// lines without a word.
TEST(OldText, WindowLinesSetTheFontRecordAndKeepTheRest) {
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    auto *x = reinterpret_cast<t_jpatcher *>(p);
    auto window = [&](std::vector<t_atom> av) { jpatcher_window(p, S("window"), static_cast<long>(av.size()), av.data()); };
    auto sym = [](const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };
    auto num = [](double f) { t_atom a; atom_setfloat(&a, f); return a; };
    auto lng = [](t_atom_long n) { t_atom a; atom_setlong(&a, n); return a; };

    window({sym("setfont"), sym("Sans Serif"), num(9.)});
    EXPECT_EQ(x->font->name, jpatcher_get_default_fontname(p));
    EXPECT_EQ(x->font->size, 9);
    EXPECT_NE(x->font->number, -1);
    window({sym("setfont"), sym("Oldtextfont"), lng(12)});
    EXPECT_EQ(x->font->name, S("Oldtextfont"));
    EXPECT_EQ(x->font->number, -100); // not in the font table
    EXPECT_EQ(x->font->size, 12);
    window({sym("linecount"), lng(4)});
    EXPECT_EQ(jpatcher_getlinecount(p), 4);
    window({lng(3)});
    window({});
    EXPECT_EQ(x->vismessages, nullptr);
    window({sym("flags"), sym("nogrow")});
    ASSERT_NE(x->vismessages, nullptr);
    EXPECT_EQ(jundo_commandgroup_numcommands(reinterpret_cast<t_jundo_commandgroup *>(x->vismessages)), 1);
    object_free(p);
}

// "connect" lines: their argument forms, colours, hidden cords, refused
// duplicates and the messages of bad lines.
TEST(OldText, ConnectLinesTakeTheirFormsAndRefuseBadOnes) {
    struct Case {
        const char *line;
        bool made;
        const char *post;
        bool hidden;
        bool coloured;
    };
    const Case cases[] = {
        {"#P connect 1 0 0 0;", true, nullptr, false, false},
        {"#P connect 1 0 0 0 3;", true, nullptr, false, true},
        {"#P connect 1 0 0 0 -1;", true, nullptr, true, false},
        {"#P connect 1 0 0;", false, "patcher: connect: invalid arguments", false, false},
        {"#P connect 1 0 0 0.5;", false, "patcher: connect: invalid arguments", false, false},
        {"#P connect 1 0 0 0 x;", false, "patcher: connect: invalid arguments", false, false},
        {"#P connect 7 0 0 0;", false, nullptr, false, false},
        {"#P connect 1 0 0 0; #P connect 1 0 0 0;", true, nullptr, false, false},
    };
    TempFolder folder("oldtext");
    for (const Case &c : cases) {
        PostCapture posts;
        const std::string text = std::string("#N vpatcher 0 0 300 300;\r#P newex 10 10 50 196617 + 1;\r"
                                             "#P newex 10 60 50 196617 + 2;\r") +
                                 c.line + "\r#P pop;\r";
        t_object *p = load_text(folder, "c.txt", text);
        ASSERT_NE(p, nullptr) << c.line;
        t_object *line = line_between(p, box_with_text(p, "+ 1"), box_with_text(p, "+ 2"));
        EXPECT_EQ(line != nullptr, c.made) << c.line;
        size_t lines = 0;
        for (t_object *l = jpatcher_getfirstline(p); l; l = jpatchline_get_nextline(l)) lines++;
        EXPECT_EQ(lines, c.made ? 1u : 0u) << c.line;
        if (c.post) {
            EXPECT_TRUE(posts.has(c.post)) << c.line << "\n" << posts.dump();
        }
        if (line) {
            EXPECT_EQ(jpatchline_get_hidden(line) != 0, c.hidden) << c.line;
            t_jrgba col, want = {0, 0, 0, 1};
            jpatchline_get_color(line, &col);
            set_jrgba_from_boxcolor_index(2, &want);
            if (c.coloured) {
                EXPECT_NEAR(col.red, want.red, 1e-6) << c.line;
                EXPECT_NEAR(col.green, want.green, 1e-6) << c.line;
                EXPECT_NEAR(col.blue, want.blue, 1e-6) << c.line;
            }
        }
        object_free(p);
    }
}

// A box line whose class makes nothing leaves a placeholder at its place;
// "user" lines without a class and "window"/"hidden" lines without a
// word make nothing.
TEST(OldText, UnknownClassesBecomePlaceholdersAndEmptyLinesMakeNothing) {
    TempFolder folder("oldtext");
    PostCapture posts;
    t_object *p = load_text(folder, "u.txt",
                            "#N vpatcher 0 0 300 300;\r#P toggle 40 50 15 0;\r#P user 5 5;\r#P window 3;\r"
                            "#P hidden 4;\r#P newex 10 10 50 196617 + 1;\r#P pop;\r");
    ASSERT_NE(p, nullptr);
    const std::vector<t_object *> boxes = boxes_of(p);
    ASSERT_EQ(boxes.size(), 2u) << posts.dump();
    t_object *bogus = boxes[0] == box_with_text(p, "+ 1") ? boxes[1] : boxes[0];
    t_rect r;
    jbox_get_patching_rect(bogus, &r);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 50);
    EXPECT_EQ(r.width, 100);
    EXPECT_TRUE(posts.has("toggle: no such object")) << posts.dump();
    EXPECT_EQ(jbox_get_hidden(box_with_text(p, "+ 1")), 0);
    object_free(p);
}

// The text of a paste goes into the patcher, its vpatcher line reusing it.
TEST(OldText, APasteAddsTheBoxesToThePatcherAndMakesNoOther) {
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    const t_atom_long before = jpatcher_instancecount();
    void *b = oldtext_buffer("#N vpatcher 10 10 200 200;\r#P newex 10 10 50 196617 + 1;\r"
                          "#P newex 10 60 50 196617 + 2;\r#P connect 1 0 0 0;\r#P pop;\r");
    EXPECT_EQ(jpatcher_pastefrombinbuf(p, b, 1), 0);
    EXPECT_EQ(jpatcher_instancecount(), before);
    EXPECT_EQ(boxes_of(p).size(), 2u);
    EXPECT_NE(line_between(p, box_with_text(p, "+ 1"), box_with_text(p, "+ 2")), nullptr);
    EXPECT_EQ(S("#PO")->s_thing, nullptr);
    freeobject(static_cast<t_object *>(b));

    // A second paste changes only what it adds: its lines reach no box
    // that was there before, and no other patcher message goes through.
    PostCapture posts;
    const std::vector<t_object *> had = boxes_of(p);
    void *c = oldtext_buffer("#N vpatcher 10 10 200 200;\r#P connect 0 0 1 0;\r#P background;\r#P noclick;\r"
                          "#P remove obj-1;\r#P hidden remove obj-2;\r#P newex 10 90 50 196617 + 3;\r"
                          "#P connect 0 0 1 0;\r#P pop;\r");
    jpatcher_pastefrombinbuf(p, c, 1);
    freeobject(static_cast<t_object *>(c));
    EXPECT_EQ(boxes_of(p).size(), 3u);
    for (t_object *box : had) {
        EXPECT_EQ(jbox_get_background(box), 0);
        EXPECT_EQ(jbox_get_ignoreclick(box), 0);
    }
    size_t lines = 0;
    for (t_object *l = jpatcher_getfirstline(p); l; l = jpatchline_get_nextline(l)) lines++;
    EXPECT_EQ(lines, 1u) << "only the first paste's cord";
    EXPECT_TRUE(posts.contains("#P: message \"remove\" refused")) << posts.dump();
    EXPECT_TRUE(posts.contains("hidden: message \"remove\" refused")) << posts.dump();
    object_free(p);
}

// Messages of a file or a paste reach only what the text builds: named
// objects outside it, and a patcher that "#P" names outside it, are
// refused; objects the text made (the "#Q" of its thispatcher) are not.
TEST(OldText, ATextSendsOnlyToWhatItBuilds) {
    TempFolder folder("oldtext");
    Victim *v = make_victim("oldtext_outside");
    t_object *outer = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(outer, nullptr);
    {
        PostCapture posts;
        t_object *p = load_text(folder, "f.txt",
                                "#N vpatcher 0 0 300 300;\r#P newex 10 10 50 196617 thispatcher;\r#Q end;\r"
                                "#N thispatcher;\r#Q end;\r#P newobj 10 40 50 196617 thispatcher;\r"
                                "oldtext_outside hello 1;\r#P pop;\roldtext_outside again;\r");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(v->heard, 0);
        EXPECT_TRUE(posts.contains("oldtext_outside: message \"hello\" refused")) << posts.dump();
        EXPECT_TRUE(posts.contains("oldtext_outside: message \"again\" refused")) << posts.dump();
        EXPECT_FALSE(posts.contains("#Q: message")) << posts.dump();
        EXPECT_EQ(S("#Q")->s_thing, nullptr); // "end" reached the thispatcher
        object_free(p);
    }
    {
        // "#P" names a patcher of the caller before the text makes its own.
        PostCapture posts;
        t_object *saved = S("#P")->s_thing;
        S("#P")->s_thing = outer;
        t_object *p = load_text(folder, "g.txt", "zam v2;\r#P newex 10 10 50 196617 + 1;\r#N vpatcher 0 0 9 9;\r#P pop;\r");
        S("#P")->s_thing = saved;
        EXPECT_TRUE(boxes_of(outer).empty());
        EXPECT_TRUE(posts.contains("#P: message \"newex\" refused")) << posts.dump();
        if (p) object_free(p);
    }
    {
        PostCapture posts;
        void *b = oldtext_buffer("#N vpatcher 0 0 9 9;\r#P newex 10 10 50 196617 + 1;\roldtext_outside x;\r#P pop;\r");
        jpatcher_pastefrombinbuf(outer, b, 1);
        freeobject(static_cast<t_object *>(b));
        EXPECT_EQ(boxes_of(outer).size(), 1u);
        EXPECT_EQ(v->heard, 0);
        EXPECT_TRUE(posts.contains("oldtext_outside: message \"x\" refused")) << posts.dump();
    }
    object_free(outer);
    free_victim(v, "oldtext_outside");
}

// Patchers a text makes that nothing holds (a second top-level patcher, a
// patcher never ended by its pop line) are freed, and the construction
// bindings are back as they were.
TEST(OldText, ALoadLeavesNoStrayPatcherNorBinding) {
    TempFolder folder("oldtext");
    const t_atom_long before = jpatcher_instancecount();
    t_object *savedP = S("#P")->s_thing;
    t_object *p = load_text(folder, "s.txt",
                            "#N vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 + 1;\r#P pop;\r"
                            "#N vpatcher 0 0 9 9;\r#P pop;\r#N vpatcher 0 0 9 9;\r#N vpatcher 0 0 9 9;\r");
    EXPECT_EQ(S("#P")->s_thing, savedP);
    if (p) object_free(p);
    EXPECT_EQ(jpatcher_instancecount(), before);
}

// An object box reading "vpatcher" makes a patcher that its box holds, and
// that patcher's lines then go to it: the load answers no patcher the box
// frees, and nothing is freed twice or left.
TEST(OldText, APatcherHeldByAnObjectBoxIsNoAnswerAndGoesWithItsBox) {
    TempFolder folder("oldtext");
    const t_atom_long before = jpatcher_instancecount();
    const char *const texts[] = {
        "#N vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 vpatcher 0 0 9 9;\r#P pop;\r",
        "#N vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 vpatcher 0 0 9 9;\r#P newex 1 1 50 196617 + 1;\r#P pop;\r#P pop;\r",
        "#N vpatcher 0 1 0 0;#P newex 1 1 N v vpatcher 0 5 5 1;#P newobj",
        "#N vpatcher 0 0 9 9;#P newex 1 0 5 + 1;#P newex 3 1 5 9 0;#P fasten 1 0 0 0;#P newobj",
        "#N vpatcher 0 0 30 300;\r#N newobj",
        "#N vpatcher 0 0 3 0;#N newobj o",
        "#N vpatcher 0 0 1 0;#P newex 1 1 0 N vpatcher 0 0 0 0;#N newobj i",
        "#N vpatcher 2 7 2\r2;#N newobj\r#;#P newobj;#P connect 1 0 0 0;#N newobj 5",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        t_object *p = load_text(folder, "held.txt", text);
        if (p) {
            EXPECT_TRUE(ispatcher(p));
            EXPECT_EQ(jpatcher_get_box(p), nullptr);
            object_free(p);
        }
        EXPECT_EQ(jpatcher_instancecount(), before);
    }
}

// The small utilities of the plug-in interface.
TEST(OldText, PluginUtilitiesAnswerByClass) {
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    void *b = oldtext_buffer("#N vpatcher 0 0 9 9;\r#P newex 10 10 50 196617 + 1;\r#P pop;\r");
    jpatcher_pastefrombinbuf(p, b, 1);
    freeobject(static_cast<t_object *>(b));
    t_object *box = jpatcher_getfirstobject(p);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ispatcher(p), 1);
    EXPECT_EQ(ispatcher(box), 0);
    EXPECT_EQ(ispatcher(nullptr), 0);
    EXPECT_EQ(isnewex(box), 1);
    EXPECT_EQ(isnewex(p), 0);
    EXPECT_EQ(isbpatcher(box), 0);
    EXPECT_EQ(isbpatcher(nullptr), 0);
    EXPECT_NE(newex_knows(box, S("int")), 0);
    EXPECT_EQ(newex_knows(box, S("nosuchmessage")), 0);
    EXPECT_EQ(newex_knows(p, S("int")), 0);

    // A patcher names itself as subpatcher 0; an object without the
    // method answers null and leaves the index alone.
    t_atom_long index = 0;
    EXPECT_EQ(object_subpatcher(p, &index, nullptr), p);
    EXPECT_EQ(index, 1);
    index = 5;
    EXPECT_EQ(object_subpatcher(jbox_get_object(box), &index, nullptr), nullptr);
    EXPECT_EQ(index, 5);
    object_free(p);
}

// The messages kept for the first showing gather in one group, in order.
TEST(OldText, KeptMessagesGatherInOrderForTheFirstShowing) {
    t_object *p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    t_atom a[2];
    atom_setsym(a, S("oldtext_kept"));
    jpatcher_appendvismessage(p, S("objectname"), 1, a);
    auto *x = reinterpret_cast<t_jpatcher *>(p);
    ASSERT_NE(x->vismessages, nullptr);
    EXPECT_EQ(jundo_commandgroup_numcommands(reinterpret_cast<t_jundo_commandgroup *>(x->vismessages)), 1);
    atom_setsym(a + 1, S("x"));
    jpatcher_appendvismessage(p, S("objectname"), 2, a);
    EXPECT_EQ(jundo_commandgroup_numcommands(reinterpret_cast<t_jundo_commandgroup *>(x->vismessages)), 2);
    object_free(p);
}

// ---- On a display: every patcher of every window, once. ----

namespace {

std::vector<t_object *> g_visited;
short visit(t_object *p, void *arg) {
    g_visited.push_back(p);
    (void)arg;
    return 0;
}

} // namespace

TEST(OldTextWindow, EachdoVisitsEveryPatcherOfTheWindowsOnce) {
    if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    auto gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    TempFolder folder("oldtext");
    t_object *a = load_text(folder, "a.txt",
                            "#N vpatcher 20 20 300 300;\r#N vpatcher 0 0 100 100;\r#P newex 1 1 50 196617 + 2;\r"
                            "#P pop;\r#P newobj 5 5 50 196617 p inner;\r#P pop;\r");
    t_object *b = load_text(folder, "b.txt", "#N vpatcher 40 40 300 300;\r#P newex 1 1 50 196617 + 1;\r#P pop;\r");
    ASSERT_TRUE(a && b);
    t_object *inner = jbox_get_object(jpatcher_getfirstobject(a));
    ASSERT_TRUE(inner && ispatcher(inner));
    ASSERT_NE(jpatcher_vis_imp(a, 1), nullptr);
    ASSERT_NE(jpatcher_vis_imp(b, 1), nullptr);
    wintest::settle(10);
    g_visited.clear();
    patcher_eachdo(as_method(visit), nullptr);
    std::vector<t_object *> seen = g_visited;
    std::sort(seen.begin(), seen.end());
    std::vector<t_object *> want = {a, b, inner};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    object_free(a);
    object_free(b);
    wintest::settle();
    gui.reset();
}
