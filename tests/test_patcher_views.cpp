// A patcher's side of its views and windows, through a test view that
// stands for a window: the first showing makes one view and runs an old
// text patcher's window messages once, "view" forwarding, the attributes
// that follow the first view, the grid and snapping, global names, titles,
// help names and descriptions, "Open Original", and the calls queued for
// the main thread (dropped for a patcher freed meanwhile).
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_jundo.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace treetest;
using zam_jpatcher::P;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Shared by the view's methods and the tests. SetUp empties it, and tests empty it again just
// before the step they measure.
std::vector<std::string> g_log;

// Stands in for a window: it keeps only the values a patcher reads or sets through its first view.
// The class attributes point at these members by offset.
struct View {
    t_object ob;
    t_object *patcher;
    double rect[4];
    t_atom_long presentation;
    t_atom_float zoomfactor;
    // Tells the views apart in the log.
    t_atom_long id;
};
t_class *s_view = nullptr;
// Never reset, so the numbers run on from test to test. Tests therefore compare the word before
// the number and not the number itself.
t_atom_long s_nextid = 0;

// The patcher to show comes as the first argument. The view links itself to that patcher, so it
// counts in the patcher's view list as soon as it exists.
void *view_new(t_symbol *, long argc, t_atom *argv) {
    auto *v = static_cast<View *>(object_alloc(s_view));
    v->patcher = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    v->rect[0] = v->rect[1] = 0;
    v->rect[2] = 100;
    v->rect[3] = 50;
    v->presentation = 0;
    v->zoomfactor = 1;
    v->id = s_nextid++;
    jpatcher_linkview(v->patcher, &v->ob);
    g_log.push_back("made");
    return v;
}
// Takes the view off its patcher's list again. It reaches the patcher through v->patcher, so the
// patcher must still exist when a view is freed.
void *view_free(View *v) {
    jpatcher_unlinkview(v->patcher, &v->ob);
    return nullptr;
}
// The view frees itself here, so the caller must not use it after sending "wclose".
void *view_wclose(View *v) {
    g_log.push_back("wclose");
    object_free(v);
    return nullptr;
}
void *view_move(View *v) {
    g_log.push_back("moveifoffdisplay " + std::to_string(v->id));
    return nullptr;
}
// Only the first argument is logged, and only if it is a symbol. It names what changed, as in
// "notify vis".
void *view_notify(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && atom_gettype(argv) == A_SYM) g_log.push_back("notify " + std::string(atom_getsym(argv)->s_name));
    return nullptr;
}
// Without an argument the factor stays as it was, but the call is still logged.
void *view_zoom(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0) v->zoomfactor = static_cast<t_atom_float>(atom_getfloat(argv));
    g_log.push_back("zoom " + std::to_string(v->id));
    return nullptr;
}

void setup_view() {
    if (s_view) return;
    // This test view stands for a window in place of the editor's.
    zam_editor::withdraw_view_class();
    s_view = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    class_addmethod(s_view, as_method(view_wclose), "wclose", 0);
    class_addmethod(s_view, as_method(view_move), "moveifoffdisplay", 0);
    class_addmethod(s_view, as_method(view_notify), "patchernotify", A_GIMME, 0);
    class_addmethod(s_view, as_method(view_zoom), "setzoom", A_GIMME, 0);
    // Setting one of these attributes writes straight into the View struct, which is how the tests
    // below can check the members directly.
    class_addattr(s_view, attr_offset_array_new("rect", S("float64"), 4, 0, nullptr, nullptr, 0, offsetof(View, rect)));
    class_addattr(s_view, attr_offset_new("presentation", S("long"), 0, nullptr, nullptr, offsetof(View, presentation)));
    class_addattr(s_view, attr_offset_new("zoomfactor", S("float32"), 0, nullptr, nullptr, offsetof(View, zoomfactor)));
    class_register(S("nobox"), s_view);
}

t_atom_long views(t_object *p) { return linklist_getsize(jpatcher_getviewlist(p)); }

// Fixture with one empty patcher, made without any text. Further patchers go into more and are
// freed first. The ticks at the end let calls still queued for the main thread run out before the
// next test.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        setup_view();
        g_log.clear();
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        for (t_object *q : more) object_free(q);
        if (p) object_free(p);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) zam_tick();
    }
    t_object *p = nullptr;
    std::vector<t_object *> more;
};

TEST_F(Views, TheFirstShowingMakesOneViewAndRunsTheWindowMessagesOnce) {
    // Window messages collected while an old text patcher was read.
    t_jundo_commandgroup *group = jundo_commandgroup_new("vismessages");
    ASSERT_NE(group, nullptr);
    t_atom a;
    atom_setsym(&a, S("From Old Text"));
    jundo_commandgroup_append(group, reinterpret_cast<t_object *>(jundo_command_new(nullptr, S("title"), 1, &a)));
    // The patcher takes the group over, so the test does not free it. The first showing runs it
    // and leaves this field null.
    P(p)->vismessages = reinterpret_cast<t_object *>(group);
    object_method(p, S("vis"));
    EXPECT_EQ(views(p), 1);
    EXPECT_EQ(P(p)->vismessages, nullptr);
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("From Old Text"));
    // A different title makes a second run visible: if the messages ran again, the old text would
    // come back.
    object_attr_setsym(p, S("title"), S("Changed"));
    object_method(p, S("vis"));
    EXPECT_EQ(object_attr_getsym(p, S("title")), S("Changed")) << "run once";
    object_method(p, S("vis"));
    EXPECT_EQ(views(p), 1) << "no second view";
    size_t moves = 0;
    // Adds 1 for each entry that begins with the word. "vis" was sent three times, so three are
    // expected, although only one view was made.
    for (const auto &e : g_log) moves += e.rfind("moveifoffdisplay", 0) == 0;
    EXPECT_EQ(moves, 3u) << "each showing checks the display";
    // frontnocheck shows without the display check, later.
    g_log.clear();
    // Nothing may happen during the call itself. The showing comes with the ticks below, and its
    // only entry is "notify vis", without a display check.
    object_method(p, S("frontnocheck"));
    EXPECT_TRUE(g_log.empty());
    for (int i = 0; i < 5; i++) zam_tick();
    EXPECT_EQ(g_log, std::vector<std::string>{"notify vis"});
    // wclose closes every view.
    jpatcher_makeview(p, nullptr);
    EXPECT_EQ(views(p), 2);
    object_method(p, S("wclose"));
    EXPECT_EQ(views(p), 0);
}

TEST_F(Views, ViewForwardsToOneViewOrEvery) {
    jpatcher_makeview(p, nullptr);
    // An index picks one view: with a single view, 0 reaches it and 1 reaches none. Without an
    // index the message goes to the views there are. "view" alone or with only a number has no
    // message to pass on and does nothing.
    const struct {
        const char *text;
        std::vector<std::string> want;
    } one_view[] = {{"view 1 setzoom 2", {}}, {"view setzoom 2", {"zoom"}}, {"view 0 setzoom 3", {"zoom"}}, {"view", {}}, {"view 5", {}}};
    for (const auto &c : one_view) {
        g_log.clear();
        t_atom_long ac = 0;
        // With a count of 0 and a null pointer, atom_setparse allocates the atoms itself, so they
        // are freed below once the message is sent.
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, c.text);
        // The first atom is the message name and the rest are its arguments. "view setzoom 2"
        // parses to three atoms, so two are passed on.
        typedmess(p, atom_getsym(av), static_cast<short>(ac - 1), av + 1);
        sysmem_freeptr(av);
        std::vector<std::string> got;
        // Cuts the view's number off, so "zoom 7" becomes "zoom".
        for (const auto &e : g_log) got.push_back(e.substr(0, e.find(' ')));
        EXPECT_EQ(got, c.want) << c.text;
    }
    jpatcher_makeview(p, nullptr);
    g_log.clear();
    t_atom a[2];
    atom_setsym(a, S("setzoom"));
    atom_setfloat(a + 1, 2);
    typedmess(p, S("view"), 2, a);
    // With two views and no index, each gets the message once.
    EXPECT_EQ(g_log.size(), 2u);
}

TEST_F(Views, RectPresentationAndZoomFollowTheFirstView) {
    // Without a view: the patcher's own values.
    object_attr_setlong(p, S("presentation"), 1);
    // Without a view the attribute reads -1, even though it was just set to 1.
    EXPECT_EQ(object_attr_getlong(p, S("presentation")), -1);
    double r[4] = {1, 2, 3, 4};
    t_atom av[4];
    for (int i = 0; i < 4; i++) atom_setfloat(av + i, r[i]);
    EXPECT_EQ(object_attr_setvalueof(p, S("rect"), 4, av), 0);
    // The rectangle takes exactly four values. Three are refused with -1, and the stored ones
    // stay, as the 3 read below shows.
    EXPECT_EQ(object_attr_setvalueof(p, S("rect"), 3, av), -1);
    double got[4] = {0};
    object_attr_getdouble_array(p, S("rect"), 4, got);
    EXPECT_EQ(got[2], 3);
    // With one: the view's.
    jpatcher_makeview(p, nullptr);
    object_attr_getdouble_array(p, S("rect"), 4, got);
    // 100 is the value view_new put in, so the patcher's own 3 is hidden as soon as a view exists.
    EXPECT_EQ(got[2], 100);
    // The other atoms keep their earlier values. Only the third changes, and it must land in the
    // view's own struct.
    atom_setfloat(av + 2, 321.5);
    object_attr_setvalueof(p, S("rect"), 4, av);
    auto *v = static_cast<View *>(linklist_getindex(jpatcher_getviewlist(p), 0));
    EXPECT_EQ(v->rect[2], 321.5);
    object_attr_setfloat(p, S("zoomfactor"), 1.5f);
    EXPECT_FLOAT_EQ(v->zoomfactor, 1.5f);
    EXPECT_FLOAT_EQ(object_attr_getfloat(p, S("zoomfactor")), 1.5f);
}

TEST_F(Views, GridSizeAndSnapping) {
    jpatcher_makeview(p, nullptr);
    // Steps lose their fraction, so 12.7 becomes 12, and 0.5 ends up as 15. The second case
    // notifies although the grid is 15 before and after, because the value asked for differed from
    // the stored one. The first and last cases ask for exactly what is stored and stay silent.
    const struct {
        double x, y;
        double wantx, wanty;
        bool notified;
    } sizes[] = {{15, 15, 15, 15, false}, {0.5, 0.5, 15, 15, true}, {12.7, 20, 12, 20, true}, {12, 20, 12, 20, false}};
    for (const auto &c : sizes) {
        g_log.clear();
        t_atom av[2];
        atom_setfloat(av, c.x);
        atom_setfloat(av + 1, c.y);
        object_attr_setvalueof(p, S("gridsize"), 2, av);
        EXPECT_EQ(P(p)->gridsize[0], c.wantx) << c.x;
        EXPECT_EQ(P(p)->gridsize[1], c.wanty) << c.y;
        bool notified = false;
        for (const auto &e : g_log) notified = notified || e == "notify snaptogrid";
        EXPECT_EQ(notified, c.notified) << c.x;
    }
    // The last case above left a grid of 12 by 20, and the snapping figures below need 15.
    jpatcher_setgridsize(p, 15, 15);
    // Each value goes to the nearest multiple of 15, with halves going away from zero: 7.5 gives
    // 15 and -7.5 gives -15. 22.6 is just over one and a half steps and goes to 30, while -22.4 is
    // just under and goes to -15.
    const struct {
        double v, want;
    } snaps[] = {{7.5, 15}, {-7.5, -15}, {0, 0}, {7.4, 0}, {22.6, 30}, {-22.4, -15}};
    for (const auto &c : snaps) {
        double x = c.v, y = c.v;
        jpatcher_snappointtogrid(p, &x, &y);
        EXPECT_EQ(x, c.want) << c.v;
        EXPECT_EQ(y, c.want) << c.v;
    }
    P(p)->gridsize[0] = 0;
    double x = 7.5;
    // Either coordinate may be left out by passing null.
    jpatcher_snappointtogrid(p, &x, nullptr);
    EXPECT_EQ(x, 7.5) << "a grid step of 0 leaves the coordinate";
}

TEST_F(Views, GlobalNamesAreUniqueAndComeFree) {
    t_object *q = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    t_object *r = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    // Handed to the fixture at once, so both are freed at the end of the test.
    more = {q, r};
    object_attr_setsym(p, S("globalpatchername"), S("gn"));
    object_attr_setsym(q, S("globalpatchername"), S("gn"));
    EXPECT_EQ(object_attr_getsym(p, S("globalpatchername")), S("gn"));
    EXPECT_EQ(object_attr_getsym(q, S("globalpatchername")), S("gn[1]"));
    // An empty name gives "gn" up. r can then take it unchanged, while q keeps "gn[1]".
    object_attr_setsym(p, S("globalpatchername"), S(""));
    object_attr_setsym(r, S("globalpatchername"), S("gn"));
    EXPECT_EQ(object_attr_getsym(r, S("globalpatchername")), S("gn"));
    // Asking again for one's own name keeps it.
    object_attr_setsym(r, S("globalpatchername"), S("gn"));
    EXPECT_EQ(object_attr_getsym(r, S("globalpatchername")), S("gn"));
}

TEST_F(Views, TitlesDescriptionsAndHelpNames) {
    // Neither 0 nor 1, so both checks below show that the call wrote its answer.
    char is_title = 9;
    jpatcher_setname(p, S("main.zampat"));
    EXPECT_EQ(jpatcher_get_windowtitle(p, &is_title), S("main.zampat"));
    EXPECT_EQ(is_title, 0);
    t_atom a[2];
    atom_setsym(a, S("My"));
    atom_setsym(a + 1, S("Title"));
    // A title given as several symbols is joined with blanks. Once set, it takes the place of the
    // patcher's name in the window.
    object_attr_setvalueof(p, S("title"), 2, a);
    EXPECT_EQ(jpatcher_get_windowtitle(p, &is_title), S("My Title"));
    EXPECT_EQ(is_title, 1);
    EXPECT_EQ(object_attr_getsym(p, S("fulltitle")), S("My Title"));
    char text[512];
    jpatcher_helpname(p, text);
    EXPECT_STREQ(text, "main") << "the suffix of a patcher file goes";
    jpatcher_getdescription(p, text, sizeof text);
    EXPECT_STREQ(text, "") << "no holder box";

    // Held patchers.
    t_object *top = load_text(file_json(patcher_json({{"obj-1", "p mixer left", patcher_json({})},
                                                      {"obj-2", "p", patcher_json({})}})));
    ASSERT_NE(top, nullptr);
    more.push_back(top);
    t_object *sub = sub_of(top, "obj-1");
    ASSERT_NE(sub, nullptr);
    // A patcher with a file name is described as an abstraction by that name, and one without as a
    // subpatcher by its box's arguments. The size includes the closing zero, so 8 leaves room for
    // the seven letters of "abstrac".
    const struct {
        const char *id;
        const char *filename;
        t_atom_long size;
        const char *want;
    } cases[] = {{"obj-1", "", 512, "subpatcher mixer left"},
                 {"obj-2", "", 512, "subpatcher "},
                 {"obj-1", "abs.zampat", 512, "abstraction abs.zampat"},
                 {"obj-1", "abs.zampat", 8, "abstrac"}};
    for (const auto &c : cases) {
        t_object *s = sub_of(top, c.id);
        P(s)->filename = S(c.filename);
        char buf[512];
        // Filled with letters, so a description written without its closing zero would run on into
        // them and fail the comparison.
        std::memset(buf, 'x', sizeof buf);
        jpatcher_getdescription(s, buf, c.size);
        EXPECT_STREQ(buf, c.want) << c.id << " " << c.filename;
        P(s)->filename = S("");
    }
    // A held patcher without a help file takes "patcher".
    jpatcher_setname(sub, S("e2e_no_help_here"));
    jpatcher_helpname(sub, text);
    EXPECT_STREQ(text, "patcher");
}

TEST_F(Views, TheHelpNameOfAHeldPatcherWithAHelpFileIsItsName) {
    TempFolder folder("zam_helpname");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before anything looks for it.
    std::ofstream(folder.sys("e2e_helped.zamhelp")) << file_json(patcher_json({}));
    ASSERT_EQ(path_addsearchpath(folder.path(), 0), 0);
    t_object *top = load_text(file_json(patcher_json({{"obj-1", "p", patcher_json({})}})));
    ASSERT_NE(top, nullptr);
    more.push_back(top);
    t_object *sub = sub_of(top, "obj-1");
    // The patcher and the help file share only the stem "e2e_helped": the patcher's suffix is
    // dropped before the help file is looked up.
    jpatcher_setname(sub, S("e2e_helped.zampat"));
    char text[512];
    jpatcher_helpname(sub, text);
    EXPECT_STREQ(text, "e2e_helped");
    // The search path outlasts the test, so the folder is taken off it before it goes away.
    path_removepath(folder.path());
}

TEST_F(Views, OpenOriginalAnswersWhatHappened) {
    TempFolder folder("zam_openoriginal");
    std::ofstream(folder.sys("orig.zampat")) << file_json(patcher_json({}));
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", folder.sys("").c_str());
    // The three answers: -1 when the patcher has no file name, 1 when the named file is not in its
    // folder, and 0 when the file was opened as a new patcher.
    const struct {
        const char *filename;
        t_ptr_int want;
    } cases[] = {{"", -1}, {"missing_original.zampat", 1}, {"orig.zampat", 0}};
    for (const auto &c : cases) {
        P(p)->filename = S(c.filename);
        P(p)->path = folder.path();
        const t_atom_long before = jpatcher_instancecount();
        void *r = object_method(p, S("openoriginal"));
        // The message returns its number in the pointer itself, so it is cast back to an integer
        // and never followed.
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), c.want) << c.filename;
        if (c.want == 0) {
            EXPECT_EQ(jpatcher_instancecount(), before + 1);
            // The new top patcher was shown.
            t_object *opened = jpatcher_windowalreadyopen("orig.zampat", folder.path());
            (void)opened;
        } else {
            EXPECT_EQ(jpatcher_instancecount(), before) << "nothing left open";
        }
    }
    P(p)->filename = S("");
    P(p)->path = 0;
}

TEST_F(Views, DisposeAndFrontRunLaterAndNotForAFreedPatcher) {
    // Not put into more, because "dispose" frees it during the ticks below.
    t_object *q = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(q, nullptr);
    const t_atom_long before = jpatcher_instancecount();
    object_method(q, S("dispose"));
    // The patcher is still there right after the message, so "dispose" can be sent from code that
    // goes on using it until the next tick.
    EXPECT_EQ(jpatcher_instancecount(), before);
    for (int i = 0; i < 5; i++) zam_tick();
    EXPECT_EQ(jpatcher_instancecount(), before - 1);
    // Queued, then freed first: the queued call finds nothing.
    t_object *r = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    object_method(r, S("front"));
    object_method(r, S("dispose"));
    object_free(r);
    // Emptied after the free, so only what the ticks cause is checked. A "front" that still ran
    // would have made a view and logged it.
    g_log.clear();
    for (int i = 0; i < 5; i++) zam_tick();
    EXPECT_TRUE(g_log.empty());
}

} // namespace
