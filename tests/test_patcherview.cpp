// The patcher view and its editor without a desktop: views made with a
// window class that makes no desktop window ("testwind", which holds the
// view's content in a plain component the way a window would and, like a
// window that owns its content, deletes what it still holds when freed).
// Creation and the window class, titles, grid defaults, the free order,
// zoom and coordinate conversions, canvas bounds (negative and far
// coordinates, one recomputation per burst), what lock and presentation
// show, and the selection as atoms with the sizing handles.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/sizing/sizing.h"
#include "jpatcherlib/editor/patchlinecomponent.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_filestate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// ---- The window class without a desktop window. ----

std::vector<std::string> g_wlog;

// ob must come first, because the object calls treat a TestWind as a t_object. object_alloc() runs
// no C++ constructor, so holder and args are plain pointers, made in testwind_new() and deleted in
// testwind_free().
struct TestWind {
    t_object ob;
    t_object *view;
    juce::Component *holder;
    t_atom_long retained;
    std::vector<std::string> *args;
};
// Null until setup_testwind() has registered the class; testwind_new() allocates from it.
t_class *s_testwind = nullptr;

// The view passes itself as the first atom, followed by the atoms it was given after the class
// name. A first atom of another type leaves view null. The rest are read as symbols, so tests must
// pass symbols there.
void *testwind_new(t_symbol *, long argc, t_atom *argv) {
    auto *w = static_cast<TestWind *>(object_alloc(s_testwind));
    w->view = argc > 0 && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    w->holder = new juce::Component();
    // The size matches the 400 by 300 of the patchers made below and becomes the size of the
    // view's component when it is shown.
    w->holder->setSize(400, 300);
    w->retained = 0;
    w->args = new std::vector<std::string>();
    for (long i = 1; i < argc; i++) w->args->push_back(atom_getsym(argv + i)->s_name);
    return w;
}
void testwind_free(TestWind *w) {
    // A window that owns its content deletes what it still holds.
    g_wlog.push_back(w->holder->getNumChildComponents() ? "free holding content" : "free");
    // A JUCE component does not delete its children, so they go first and the holder after them. A
    // view that left its component in here would lose it at this point, which is what the log
    // entry above gives away.
    w->holder->deleteAllChildren();
    delete w->holder;
    delete w->args;
}
// Asks the view for its component through a pointer argument and puts it into the holder, as a
// real window would take its content. The holder itself is never put on the desktop, so this works
// without a display.
void *testwind_vis(TestWind *w) {
    juce::Component *c = nullptr;
    object_method(w->view, gensym("getcomponent"), &c);
    if (c) {
        w->holder->addAndMakeVisible(c);
        c->setBounds(w->holder->getLocalBounds());
    }
    g_wlog.push_back("vis");
    return nullptr;
}
void *testwind_invis(TestWind *w) {
    // This takes the children out without deleting them. The component still belongs to the view,
    // and a later "vis" can put it back.
    w->holder->removeAllChildren();
    g_wlog.push_back("invis");
    return nullptr;
}
// "window": stands for a rebuild of the desktop window, which hides the
// view and shows it again.
void *testwind_window(TestWind *w, t_object *, long argc, t_atom *) {
    g_wlog.push_back("window " + std::to_string(argc));
    // These go to the view and not to this window. The view answers by calling testwind_invis()
    // and testwind_vis() in turn, which gives the log "window 2", "invis", "vis".
    object_method(w->view, gensym("invis"));
    object_method(w->view, gensym("vis"));
    return nullptr;
}
// Only counts the calls, so that a test can tell how often the view asked for it.
void *testwind_retain(TestWind *w) {
    w->retained++;
    return w;
}

// Classes stay registered for the life of the process, so the second and later tests return at
// once.
void setup_testwind() {
    if (s_testwind) return;
    s_testwind = class_new("testwind", as_method(testwind_new), as_method(testwind_free), sizeof(TestWind), nullptr,
                           A_GIMME, 0);
    // A_CANT marks methods called from C with raw pointers and not from a patcher with typed
    // atoms.
    class_addmethod(s_testwind, as_method(testwind_vis), "vis", A_CANT, 0);
    class_addmethod(s_testwind, as_method(testwind_invis), "invis", A_CANT, 0);
    class_addmethod(s_testwind, as_method(testwind_retain), "retain", A_CANT, 0);
    class_addmethod(s_testwind, as_method(testwind_window), "window", A_CANT, 0);
    class_register(gensym("nobox"), s_testwind);
}

// ---- A client of the view that records what it is told. ----

std::vector<std::string> g_notes;
struct Watcher {
    t_object ob;
};
t_class *s_watcher = nullptr;
// Keeps the name of each attribute reported as changed, in order and with repeats, so tests can
// count the notifications. Other messages, and changes without an attribute object, are passed
// over.
void *watcher_notify(Watcher *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == gensym("attr_modified") && data) {
        auto *name = static_cast<t_symbol *>(object_method(data, gensym("getname")));
        g_notes.push_back(name ? name->s_name : "?");
    }
    return nullptr;
}
// Registers the class on first use. The caller owns the watcher and must detach it from the view
// before freeing it.
t_object *new_watcher() {
    if (!s_watcher) {
        s_watcher = class_new("viewwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(s_watcher, as_method(watcher_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_watcher);
    }
    return static_cast<t_object *>(object_alloc(s_watcher));
}

// ---- Patchers. ----

struct Box {
    std::string id;
    double x, y, w, h;
    // Pasted straight after the rectangle, so text that is not empty has to begin with a comma.
    std::string extra; // more keys of the box dictionary
};

// Builds the JSON of a patcher. Like Box::extra, keys must begin with its own comma. Each pair in
// lines joins the first outlet of one box id to the first inlet of another. Nothing is escaped, so
// ids and keys have to be plain text.
std::string patcher_text(const std::vector<Box> &boxes, const std::string &keys = "",
                         const std::vector<std::pair<std::string, std::string>> &lines = {}) {
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ]" + keys +
                    ", \"boxes\" : [ ";
    for (size_t i = 0; i < boxes.size(); i++) {
        const Box &b = boxes[i];
        s += std::string(i ? ", " : "") + "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"" + b.id +
             "\", \"text\" : \"+ 1\", \"patching_rect\" : [ " + std::to_string(b.x) + ", " + std::to_string(b.y) +
             ", " + std::to_string(b.w) + ", " + std::to_string(b.h) + " ]" + b.extra + " } }";
    }
    s += " ], \"lines\" : [ ";
    for (size_t i = 0; i < lines.size(); i++)
        s += std::string(i ? ", " : "") + "{ \"patchline\" : { \"source\" : [ \"" + lines[i].first +
             "\", 0 ], \"destination\" : [ \"" + lines[i].second + "\", 0 ] } }";
    return s + " ] } }";
}

t_symbol *S_(const char *s) { return gensym(s); }

// load() and view() keep what they make, and TearDown frees it. A test that frees a view itself,
// or has its patcher free it, must call forget() first; one that frees a patcher must make it with
// load_text() or take it out of patchers, or it would be freed twice.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Components and the deferred queue need a message manager, and the first call creates it
        // with this thread as the message thread.
        juce::MessageManager::getInstance();
        setup_testwind();
        g_wlog.clear();
        g_notes.clear();
    }
    void TearDown() override {
        // Views go before their patchers, while everything they point to is still alive. The ticks
        // afterwards let deferred work run before the next test starts.
        for (t_object *v : views) object_free(v);
        for (t_object *p : patchers) object_free(p);
        for (int i = 0; i < 10; i++) zam_tick();
    }
    // A failed load is reported but still returns null, so a test that goes on must not rely on
    // the pointer.
    t_object *load(const std::string &text) {
        t_object *p = treetest::load_text(text);
        EXPECT_NE(p, nullptr);
        if (p) patchers.push_back(p);
        return p;
    }
    // A view in a testwind (more atoms after the class name are its own).
    t_object *view(t_object *p, std::vector<t_atom> more = {}) {
        std::vector<t_atom> av(2);
        atom_setobj(&av[0], p);
        atom_setsym(&av[1], S_("testwind"));
        av.insert(av.end(), more.begin(), more.end());
        auto *v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), static_cast<long>(av.size()), av.data()));
        EXPECT_NE(v, nullptr);
        if (v) views.push_back(v);
        return v;
    }
    // For a view that goes by other means, so that TearDown does not free it a second time.
    void forget(t_object *v) { views.erase(std::remove(views.begin(), views.end(), v), views.end()); }
    static PatcherComponent *pc(t_object *v) { return view_of(v)->component; }
    static t_object *box(t_object *p, const char *id) { return jpatcher_getboxfromid(p, S_(id)); }
    // Runs several turns of the queue and not just one, which leaves room for deferred work that
    // itself puts something off.
    static void settle() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    std::vector<t_object *> views, patchers;
};

// ---- Creation, the window class and the view list. ----

TEST_F(ViewTest, TheWindowClassGetsTheViewAndTheAtomsAfterItsName) {
    t_object *p = load(patcher_text({}));
    t_atom more[2];
    atom_setsym(more, S_("a"));
    atom_setsym(more + 1, S_("b"));
    t_object *v = view(p, {more[0], more[1]});
    // The window is read from the view's own record. The cast is valid because view() names
    // "testwind" as the class.
    t_patcherview *x = view_of(v);
    ASSERT_NE(x->window, nullptr);
    auto *w = reinterpret_cast<TestWind *>(x->window);
    EXPECT_EQ(w->view, v);
    EXPECT_EQ(*w->args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(x->frame, nullptr) << "only jwind and keshwind windows get a frame";
    EXPECT_NE(x->component, nullptr);
    EXPECT_EQ(linklist_getindex(jpatcher_getviewlist(p), 0), v);
    EXPECT_EQ(object_attr_getobj(v, S_("nextview")), nullptr);
    // Views are listed in the order they were made, so the first view's "nextview" changes from
    // null to this one.
    t_object *second = view(p);
    EXPECT_EQ(object_attr_getobj(v, S_("nextview")), second);
    EXPECT_EQ(object_attr_getobj(v, S_("topview")), v);
    EXPECT_EQ(object_attr_getobj(v, S_("patcher")), p);

    // A class name that no class answers leaves the view without a window.
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, S_("no_such_window_class"));
    auto *bare = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
    ASSERT_NE(bare, nullptr);
    views.push_back(bare);
    EXPECT_EQ(view_of(bare)->window, nullptr);
    // Showing and hiding must also work on a view that has no window to pass the messages to.
    object_method(bare, S_("vis"));
    object_method(bare, S_("invis"));

    // Without a patcher nothing is made.
    atom_setlong(av, 3);
    EXPECT_EQ(object_new_typed(S_("nobox"), S_("patcherview"), 1, av), nullptr);
}

// The outer patcher holds one box, "p inner", whose subpatcher gets a view of its own. Only the
// subpatcher's window is sent "retain", and just once.
TEST_F(ViewTest, ASubpatchersWindowIsRetainedOnce) {
    t_object *p = load("{ \"patcher\" : " +
                       treetest::patcher_json({{"obj-1", "p inner", treetest::patcher_json({{"obj-1", "+ 1", ""}})}}) + " }");
    t_object *sub = treetest::sub_of(p, "obj-1");
    ASSERT_NE(sub, nullptr);
    t_object *top = view(p);
    t_object *inner = view(sub);
    EXPECT_EQ(reinterpret_cast<TestWind *>(view_of(top)->window)->retained, 0);
    EXPECT_EQ(reinterpret_cast<TestWind *>(view_of(inner)->window)->retained, 1);
}

// In gridonopen and gridsnaponopen, 0 follows the preference, 1 means off and 2 means on. The
// second row has 1 with the preference on and must give 0; the third has 2 with the preference off
// and must give 1.
TEST_F(ViewTest, TheViewTakesThePatchersStateAndTheGridDefaults) {
    struct Case {
        const char *keys;
        char pref;
        char grid, gridsnap;
    };
    const Case cases[] = {
        {", \"gridonopen\" : 0, \"gridsnaponopen\" : 0", 1, 1, 1}, // the preference default
        {", \"gridonopen\" : 1, \"gridsnaponopen\" : 1", 1, 0, 0}, // off even when the default is on
        {", \"gridonopen\" : 2, \"gridsnaponopen\" : 2", 0, 1, 1},
        {", \"gridonopen\" : 0, \"gridsnaponopen\" : 0", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The preferences are set before the view is made, since it takes the grid defaults when
        // it is created.
        preferences_setchar("gridshowdefault", c.pref);
        preferences_setchar("gridsnapdefault", c.pref);
        t_object *p = load(patcher_text({}, std::string(c.keys) + ", \"locked\" : 0"));
        t_object *v = view(p);
        EXPECT_EQ(view_of(v)->grid, c.grid) << c.keys << " default " << int(c.pref);
        EXPECT_EQ(view_of(v)->gridsnap, c.gridsnap) << c.keys << " default " << int(c.pref);
        EXPECT_EQ(object_attr_getchar(v, S_("locked")), 0);
    }
    // Preferences belong to the whole process, so they are put back for the tests that follow.
    preferences_setchar("gridshowdefault", 0);
    preferences_setchar("gridsnapdefault", 0);
}

// ---- Titles. ----

TEST_F(ViewTest, TitlesFollowLockPresentationAndTheHoldingBox) {
    t_object *p = load(patcher_text({}, ", \"locked\" : 0"));
    t_object *v = view(p);
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("subpatch")) << "unlocked and untitled";
    patcherview_setlocked(v, 1);
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("")) << "locked, not in presentation: unchanged";
    // A title set on the patcher is passed on by the view, and the lock and presentation then make
    // no difference to it.
    jpatcher_settitle(p, S_("Mixer"));
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("Mixer"));
    patcherview_setpresentation(v, 1);
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("Mixer"));
    // Setting the title on the view itself takes precedence over the patcher's "Mixer" and is
    // recorded in "titleoverride".
    object_attr_setsym(v, S_("title"), S_("Own"));
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("Own"));
    EXPECT_EQ(object_attr_getchar(v, S_("titleoverride")), 1);

    // A subpatcher's title is bracketed while it may not be modified.
    t_object *q = load("{ \"patcher\" : " +
                       treetest::patcher_json({{"obj-1", "p inner", treetest::patcher_json({})}}) + " }");
    t_object *sub = treetest::sub_of(q, "obj-1");
    ASSERT_NE(sub, nullptr);
    t_object *sv = view(sub);
    // Title and name are both cleared so that the default shows inside the brackets. Giving the
    // name back then puts "inner" there.
    jpatcher_settitle(sub, S_(""));
    jpatcher_setname(sub, S_(""));
    EXPECT_EQ(object_attr_getsym(sv, S_("title")), S_("[subpatch]"));
    jpatcher_setname(sub, S_("inner"));
    EXPECT_EQ(object_attr_getsym(sv, S_("title")), S_("[inner]"));

    // Each change of title reaches the view's clients.
    t_object *w = new_watcher();
    // The watcher hears about changes only from here on, so the titles set on v above leave no
    // notes.
    object_attach_byptr(w, v);
    patcherview_setlocked(v, 0);
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), "title"), g_notes.end());
    object_detach_byptr(w, v);
    object_free(w);
}

// The view holds no file name or background of its own. It asks the owner when there is one that
// answers, and otherwise the patcher, so each value is set in one place and read in another.
TEST_F(ViewTest, FileAttributesAndDirtyForwardToTheOwnerOrThePatcher) {
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    EXPECT_EQ(object_attr_getchar(v, S_("dirty")), jpatcher_getdirty(p));
    jpatcher_setname(p, S_("mix.zampat"));
    EXPECT_EQ(object_attr_getsym(v, S_("name")), S_("mix.zampat"));
    // An owner that answers comes first (here another patcher).
    t_object *q = load(patcher_text({}));
    jpatcher_setname(q, S_("owner.zampat"));
    object_attr_setobj(v, S_("owner"), q);
    EXPECT_EQ(object_attr_getsym(v, S_("name")), S_("owner.zampat"));
    // The owner is taken away again, so that what follows goes to the view's own patcher.
    object_attr_setobj(v, S_("owner"), nullptr);
    // The background is the patcher's.
    t_atom c[4];
    for (int i = 0; i < 4; i++) atom_setfloat(c + i, i == 3 ? 1.0f : 0.25f);
    // The colour is set on the view and read back from the patcher, which shows that it was handed
    // on and not kept.
    EXPECT_EQ(object_attr_setvalueof(v, S_("bgcolor"), 4, c), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // With a zero count and a null pointer the call allocates the atoms itself, and the caller
    // must release them with sysmem_freeptr().
    ASSERT_EQ(object_attr_getvalueof(p, S_("bgcolor"), &ac, &av), 0);
    ASSERT_GE(ac, 4);
    EXPECT_FLOAT_EQ(atom_getfloat(av), 0.25f);
    sysmem_freeptr(av);
}

// ---- Freeing. ----

TEST_F(ViewTest, FreeingAShownViewHidesItFirstAndTheWindowHoldsNothingWhenFreed) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    t_object *v = view(p);
    object_method(v, S_("vis"));
    EXPECT_EQ(object_attr_getchar(v, S_("visible")), 1);
    // The view must leave the fixture's list first, as TearDown would otherwise free it again.
    forget(v);
    object_free(v);
    EXPECT_EQ(g_wlog, (std::vector<std::string>{"vis", "invis", "free"}))
        << "the window must have let go of the content before it is freed";
    // The patcher outlives the view, so the view has to take itself out of the patcher's list.
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 0);
}

// The patcher's "free" may come from inside a handler of the view's own
// window: the views hide and let go of the patcher at once, and their
// windows are freed later, from the message loop.
TEST_F(ViewTest, FreeingThePatcherHidesItsViewsAtOnceAndFreesThemFromTheMessageLoop) {
    // Made with load_text() and not load(), because this test frees the patcher itself.
    t_object *p = treetest::load_text(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    ASSERT_NE(p, nullptr);
    t_object *a = view(p);
    t_object *b = view(p);
    object_method(a, S_("vis"));
    object_method(b, S_("vis"));
    forget(a);
    forget(b);
    // The two "vis" entries are dropped so that the log shows only what freeing the patcher
    // causes.
    g_wlog.clear();
    object_free(p);
    EXPECT_EQ(g_wlog, (std::vector<std::string>{"invis", "invis"})) << "both views hidden, no window freed yet";
    // The queue now frees the views and with them their windows. An entry "free holding content"
    // would mean that a component had been left in its window.
    settle();
    EXPECT_EQ(g_wlog, (std::vector<std::string>{"invis", "invis", "free", "free"}))
        << "each window freed once, holding nothing";
}

// The texts posted by "print NAME" boxes, in order.
std::vector<std::string> printed(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries()) {
        t_symbol *n = nullptr;
        // n stays null when the object does not answer "postname" with a name, and such posts are
        // left out. An error from some other object therefore does not end up in the result.
        if (e.object) object_method(e.object, S_("postname"), &n);
        if (n) out.push_back(std::string(n->s_name) + " " + e.text);
    }
    return out;
}

// closebang is wired to "print cb", so each real closing shows as "cb bang". It has to fire on the
// change from shown to hidden, and not for a view never shown or one hidden already.
TEST_F(ViewTest, HidingBangsClosebangOnceAndAHiddenViewHidesNothing) {
    t_object *p = load("{ \"patcher\" : " +
                       treetest::patcher_json({{"obj-1", "closebang", ""}, {"obj-2", "print cb", ""}},
                                              {{"obj-1", 0, "obj-2", 0}}) +
                       " }");
    ASSERT_NE(p, nullptr);
    t_object *v = view(p);
    PostCapture posts;
    object_method(v, S_("invis"));
    EXPECT_TRUE(printed(posts).empty()) << "a view never shown sends nothing when hidden";
    object_method(v, S_("vis"));
    object_method(v, S_("invis"));
    // The second "invis" finds the view hidden. It must neither bang again nor reach the window,
    // whose log keeps a single "invis".
    object_method(v, S_("invis"));
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"cb bang"}));
    EXPECT_EQ(g_wlog, (std::vector<std::string>{"vis", "invis"}));
    // "makevisible" shows without the focus; hidden again, one more bang.
    object_method(v, S_("makevisible"));
    EXPECT_EQ(object_attr_getchar(v, S_("visible")), 1);
    // Clearing the attribute has to hide the view just as the message "invis" does, closing bang
    // included.
    object_attr_setchar(v, S_("visible"), 0);
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"cb bang", "cb bang"}));
}

// Both the patcher and its subpatcher hold an "active" object wired to a print box. Only "act" may
// be heard, as activating the outer view says nothing about the inner patcher.
TEST_F(ViewTest, ActivationReachesTheActiveObjectsLaterAndNeverAClosingView) {
    const std::string sub = treetest::patcher_json({{"obj-1", "active", ""}, {"obj-2", "print inner", ""}},
                                                   {{"obj-1", 0, "obj-2", 0}});
    t_object *p = load("{ \"patcher\" : " +
                       treetest::patcher_json({{"obj-1", "active", ""}, {"obj-2", "print act", ""}, {"obj-3", "p s", sub}},
                                              {{"obj-1", 0, "obj-2", 0}}) +
                       " }");
    ASSERT_NE(p, nullptr);
    t_object *v = view(p);
    object_method(v, S_("vis"));
    PostCapture posts;
    object_method(v, S_("activate"), reinterpret_cast<void *>(1));
    EXPECT_EQ(object_attr_getchar(v, S_("active")), 1);
    // Nothing may be printed inside the call itself; the text appears once settle() has run the
    // queue.
    EXPECT_TRUE(printed(posts).empty()) << "the active objects hear it from the deferred queue";
    settle();
    object_method(v, S_("activate"), reinterpret_cast<void *>(0));
    settle();
    EXPECT_EQ(printed(posts), (std::vector<std::string>{"act 1", "act 0"})) << "only this patcher's own objects";
    // A view that closes before the deferred call runs tells nobody.
    posts.clear();
    // This activation is still waiting in the queue when the view closes. By the time the queue
    // runs, the deferred call must notice this and not touch the view or its objects.
    object_method(v, S_("activate"), reinterpret_cast<void *>(1));
    forget(v);
    patchers.erase(std::remove(patchers.begin(), patchers.end(), p), patchers.end()); // the close frees it
    object_method(v, S_("close"));
    settle();
    EXPECT_TRUE(printed(posts).empty());
}

// A rebuild hides the view and shows it again, which would otherwise look like a closing followed
// by an activation. The print boxes "cb" and "act" show that both are held back, the second for
// one activation only.
TEST_F(ViewTest, AWindowRebuildBangsNoClosebangAndSkipsOnlyTheNextActivation) {
    t_object *p = load("{ \"patcher\" : " +
                       treetest::patcher_json({{"obj-1", "closebang", ""}, {"obj-2", "print cb", ""},
                                               {"obj-3", "active", ""}, {"obj-4", "print act", ""}},
                                              {{"obj-1", 0, "obj-2", 0}, {"obj-3", 0, "obj-4", 0}}) +
                       " }");
    ASSERT_NE(p, nullptr);
    t_object *v = view(p);
    object_method(v, S_("vis"));
    PostCapture posts;
    t_atom exec[2];
    atom_setsym(exec, S_("exec"));
    atom_setsym(exec + 1, S_("now"));
    g_wlog.clear();
    // The count and the atoms follow the patcher as pointer-sized arguments. "exec" as the first
    // atom makes this a rebuild, unlike "flags" further down.
    object_method(v, S_("window"), p, reinterpret_cast<void *>(2), exec);
    EXPECT_EQ(g_wlog, (std::vector<std::string>{"window 2", "invis", "vis"}));
    EXPECT_TRUE(printed(posts).empty()) << "a rebuild is no closing";
    object_method(v, S_("activate"), reinterpret_cast<void *>(1));
    settle();
    EXPECT_TRUE(printed(posts).empty()) << "the rebuild's activation is skipped";
    // The skip was used up by the activation before, so this one has to reach the active object.
    object_method(v, S_("activate"), reinterpret_cast<void *>(1));
    settle();
    EXPECT_EQ(printed(posts), std::vector<std::string>{"act 1"});
    // Other window settings, or an empty one, change nothing of that.
    posts.clear();
    t_atom flags;
    atom_setsym(&flags, S_("flags"));
    // testwind_window() hides and shows the view for every message it gets. Two calls give one
    // bang, so the one with "flags" counts as a closing while the one without atoms causes none.
    object_method(v, S_("window"), p, reinterpret_cast<void *>(1), &flags);
    object_method(v, S_("window"), p, reinterpret_cast<void *>(0), &flags);
    EXPECT_EQ(printed(posts), std::vector<std::string>{"cb bang"}) << "hidden by a plain setting: closebang";
}

// These are the answers a save dialog needs from the view: the file types, the default type and
// the suffix. They come back through pointer arguments, while the return value tells success from
// failure.
TEST_F(ViewTest, SavingQuestionsAnswerTheJSONTypeAndTheHelpSuffix) {
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    t_atom_long count = 0;
    t_fourcc *types = nullptr;
    // A null return is the number 0 and means success. The list is allocated for the caller, who
    // frees it below.
    EXPECT_EQ(object_method(v, S_("gettypelist"), &count, &types), nullptr);
    ASSERT_EQ(count, 1);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], ZAM_FOURCC('J', 'S', 'O', 'N'));
    sysmem_freeptr(types);
    // Without a place for the count the answer is -1, read back through the integer type because
    // the method returns a pointer.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("gettypelist"), nullptr, &types)), -1);
    t_atom_long type = 0;
    object_method(v, S_("getdeftype"), &type);
    EXPECT_EQ(type, static_cast<t_atom_long>(ZAM_FOURCC('J', 'S', 'O', 'N')));
    t_atom_long done = 0;
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(v, S_("rawsave"), &done)), -1) << "no owner saves";
    EXPECT_EQ(done, 0);
    struct Case {
        const char *file; // the patcher's file name (null: made in memory)
        const char *ext;
    };
    // The in-memory case has to come first, because all the cases share one patcher and a file
    // name once given stays. Only a real ".help" suffix gives ".zamhelp": "tune.helper" merely
    // begins like it, and "help" has no dot.
    for (const Case &k : {Case{nullptr, ".zampat"}, Case{"tune.help", ".zamhelp"}, Case{"tune.zampat", ".zampat"},
                          Case{"tune.helper", ".zampat"}, Case{"help", ".zampat"}}) {
        if (k.file) jpatcher_filename(p, S_(k.file), 0);
        // The filler shows that the method did write something, since a buffer left alone would
        // read "unchanged".
        char ext[64] = "unchanged";
        object_method(v, S_("getdefext"), ext);
        EXPECT_STREQ(ext, k.ext) << (k.file ? k.file : "(in memory)");
    }
}

// Saving through the view makes the file the patcher's own: its name (and
// so the title) is the file name without its suffix, as when the file is
// opened, and a second save writes the same file again.
TEST_F(ViewTest, SavingToAFileNamesThePatcherAfterItWithoutItsSuffix) {
    TempFolder dir{"viewsave"};
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    // The folder's path number is passed in pointer form, as the method takes raw arguments.
    const auto saveto = [&](const char *name) {
        return reinterpret_cast<t_ptr_int>(object_method(v, S_("saveto"), S_(name),
                                                         reinterpret_cast<void *>(static_cast<t_ptr_int>(dir.path())),
                                                         nullptr));
    };
    ASSERT_EQ(saveto("mix.zampat"), 0);
    EXPECT_NE(dir.read("mix.zampat").find("\"patcher\""), std::string::npos);
    EXPECT_EQ(jpatcher_get_name(p), S_("mix"));
    EXPECT_EQ(jpatcher_get_filename(p), S_("mix.zampat"));
    EXPECT_EQ(object_attr_getsym(v, S_("title")), S_("mix"));
    EXPECT_EQ(jpatcher_getdirty(p), 0);
    // The loaded patcher belongs to the caller, so it is added to the fixture's list. Its name
    // must match the one given by saving: "mix", not "mix.zampat".
    t_object *reopened = static_cast<t_object *>(fileload("mix.zampat", dir.path()));
    ASSERT_NE(reopened, nullptr);
    patchers.push_back(reopened);
    EXPECT_EQ(jpatcher_get_name(reopened), jpatcher_get_name(p));
    // A failed write leaves the patcher's identity as it was.
    EXPECT_NE(saveto("no/such/folder.zampat"), 0);
    EXPECT_EQ(jpatcher_get_filename(p), S_("mix.zampat"));
}

// The two messages answer in different ways: "getholder" writes through the pointer it is given,
// while "getwind" returns its result. Mixing them up would leave the caller with a pointer that
// was never set.
TEST_F(ViewTest, TheHolderComesBackThroughThePointerAndTheWindowAsTheAnswer) {
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    t_object *holder = nullptr;
    object_method(v, S_("getholder"), &holder);
    auto *wind = static_cast<t_object *>(object_method(v, S_("getwind")));
    EXPECT_EQ(holder, view_of(v)->window);
    EXPECT_EQ(wind, view_of(v)->window) << "a window without \"getwind\" stands for itself";
    EXPECT_EQ(object_method(v, S_("getsyswind")), nullptr);
    // The handle starts out non-null, so the check below proves that the method cleared it.
    void *handle = reinterpret_cast<void *>(1);
    EXPECT_EQ(object_method(v, S_("nativewindow"), &handle), nullptr) << "no platform window without a display";
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(object_attr_getlong(p, S_("numwindowviews")), 0) << "a test window is no jwind";
}

// "close" can be called by the window itself, so the patcher may be freed only after that call has
// returned. The patcher takes its view with it, and so neither is left to the fixture.
TEST_F(ViewTest, CloseFreesATopLevelPatcherAfterTheWindowsCallReturns) {
    t_object *p = treetest::load_text(patcher_text({}));
    ASSERT_NE(p, nullptr);
    t_object *v = view(p);
    forget(v);
    object_method(v, S_("vis"));
    object_method(v, S_("close"));
    EXPECT_EQ(object_attr_getchar(v, S_("visible")), 0) << "hidden at once";
    // Counted after "close" and before the queue runs. A drop by one afterwards shows that the
    // patcher was still alive here.
    const t_atom_long before = jpatcher_instancecount();
    settle();
    EXPECT_EQ(jpatcher_instancecount(), before - 1);
}

// ---- Zoom and coordinates. ----

TEST_F(ViewTest, CanvasAndWorldConvertThroughTheZoom) {
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    ZoomController *z = pc(v)->getZoomController();
    // World = floor(canvas * zoom + 0.5) + 32768. At zoom 2, 10.25 becomes 20.5, rounds to 21 and
    // gives 32789. At zoom 0.5, -101 becomes -50.5, rounds up to -50 and gives 32718.
    struct Case {
        double zoom, x, y;
        int wx, wy;
    };
    // Nearest integer, halves toward positive infinity, plus 32768.
    const Case cases[] = {
        {1.0, 0, 0, 32768, 32768},      {1.0, -0.5, 0.5, 32768, 32769}, {1.0, -1.5, 2.5, 32767, 32771},
        {2.0, 10.25, -3.5, 32789, 32761}, {1.5, 3, -3, 32773, 32764},    {0.5, 101, -101, 32819, 32718},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(pc(v)->ZoomTo(c.zoom));
        int wx = 0, wy = 0;
        z->canvasToWorld(c.x, c.y, &wx, &wy);
        EXPECT_EQ(wx, c.wx) << c.zoom << " " << c.x;
        EXPECT_EQ(wy, c.wy) << c.zoom << " " << c.y;
        double x = 0, y = 0;
        // The way back divides without rounding, so it returns the rounded position and not the
        // first value: 32789 gives 21 / 2 = 10.5, where 10.25 went in.
        z->worldToCanvas(wx, wy, &x, &y);
        EXPECT_DOUBLE_EQ(x, (c.wx - 32768) / c.zoom) << "no rounding back";
        EXPECT_DOUBLE_EQ(y, (c.wy - 32768) / c.zoom);
    }
    // Component positions go through the world component.
    ASSERT_TRUE(pc(v)->ZoomTo(1.0));
    juce::Component *content = pc(v)->getPatcherContentComponent();
    int cx = 0, cy = 0;
    // At zoom 1 the content's origin is canvas (0, 0) as long as nothing lies at negative
    // coordinates, so the numbers pass through unchanged.
    pc(v)->canvasToComponentPosition(content, 5, 7, &cx, &cy);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 7);
    double x = 0, y = 0;
    pc(v)->componentPositionToCanvas(content, 5, 7, &x, &y);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 7);
}

TEST_F(ViewTest, ZoomSnapsToOneIgnoresTheSameFactorAndRefusesNonPositive) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    t_object *v = view(p);
    object_attr_setfloat(v, S_("zoomfactor"), 1.005);
    EXPECT_EQ(object_attr_getfloat(v, S_("zoomfactor")), 1.0);
    ASSERT_TRUE(pc(v)->ZoomTo(2.0));
    const t_atom_long updates = pc(v)->getBoundsUpdateCount();
    EXPECT_TRUE(pc(v)->ZoomTo(2.0005));
    EXPECT_EQ(pc(v)->getBoundsUpdateCount(), updates) << "the same factor changes nothing";
    EXPECT_EQ(pc(v)->getZoomFactor(), 2.0);
    BoxComponent *bc = pc(v)->boxComponentFromBox(box(p, "obj-1"));
    ASSERT_NE(bc, nullptr);
    // The rectangle is read back and not taken from the text above, as a box may settle on another
    // size. For a width of 40 the component would be (40 + 6) * 2 = 92 wide.
    t_rect br{0, 0, 0, 0};
    jbox_get_patching_rect(box(p, "obj-1"), &br);
    // The component holds the box and a margin of 3 units on every side.
    EXPECT_EQ(bc->getWidth(), static_cast<int>(std::lround((br.width + 6) * 2)));
    EXPECT_EQ(bc->getHeight(), static_cast<int>(std::lround((br.height + 6) * 2)));
    PostCapture posts;
    // Not a number and infinity are included because a plain comparison with 0 does not catch them
    // all. Each one must be refused by the attribute and by ZoomTo(), and leave the factor and the
    // component's width as they were.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        t_atom a;
        atom_setfloat(&a, static_cast<t_atom_float>(bad));
        EXPECT_NE(object_attr_setvalueof(v, S_("zoomfactor"), 1, &a), 0) << bad;
        EXPECT_FALSE(pc(v)->ZoomTo(bad));
        EXPECT_EQ(pc(v)->getZoomFactor(), 2.0) << bad;
        EXPECT_EQ(bc->getWidth(), static_cast<int>(std::lround((br.width + 6) * 2)));
    }
    EXPECT_TRUE(posts.contains("zoom factor must be a number above 0")) << posts.dump();
    // A tiny positive factor is the caller's business: no NaN, no crash.
    ASSERT_TRUE(pc(v)->ZoomTo(1e-9));
    double cx = 0, cy = 0;
    pc(v)->getVisibleCenterPoint(&cx, &cy);
    EXPECT_TRUE(std::isfinite(cx) && std::isfinite(cy));
}

// With boxes selected, zooming puts the middle of their common rectangle in the centre of the
// visible part. Without a selection the point already in the centre has to stay there.
TEST_F(ViewTest, ZoomKeepsTheSelectionsCentreInTheMiddle) {
    // A third box far out leaves room to scroll on every side.
    t_object *p = load(patcher_text(
        {{"obj-1", 1000, 800, 50, 20, ""}, {"obj-2", 1200, 900, 50, 20, ""}, {"obj-3", 4000, 4000, 50, 20, ""}}));
    t_object *v = view(p);
    t_atom sel[2];
    atom_setsym(sel, S_("obj-1"));
    atom_setsym(sel + 1, S_("obj-2"));
    // The view has to be unlocked before the selection is set, as locking empties it.
    patcherview_setlocked(v, 0);
    ASSERT_EQ(object_attr_setvalueof(v, S_("selectedboxes"), 2, sel), 0);
    ASSERT_EQ(pc(v)->boxselectcount(), 2);
    ASSERT_TRUE(pc(v)->ZoomTo(2.0));
    // In x the two boxes span 1000 to 1250, with the middle at 1125; in y they span 800 to 920,
    // with the middle at 860.
    double cx = 0, cy = 0;
    pc(v)->getVisibleCenterPoint(&cx, &cy);
    // The span's centre is (1125, 860); half a pixel of truncation.
    EXPECT_NEAR(cx, 1125, 1.0);
    EXPECT_NEAR(cy, 860, 1.0);
    // Without a selection the visible centre stays.
    pc(v)->getBoxSelection().deselectAll();
    // The tolerance grows to 2 below because this zoom starts from a centre that may already be
    // off by a fraction.
    ASSERT_TRUE(pc(v)->ZoomTo(1.5));
    double nx = 0, ny = 0;
    pc(v)->getVisibleCenterPoint(&nx, &ny);
    (void)cx;
    EXPECT_NEAR(nx, 1125, 2.0);
    EXPECT_NEAR(ny, 860, 2.0);
}

// ---- Canvas bounds. ----

TEST_F(ViewTest, AnEmptyPatchersCanvasIsTheComponentsSize) {
    t_object *p = load(patcher_text({}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    // The bounds are worked out in the deferred queue, so they are read only after it has run.
    settle();
    EXPECT_EQ(c->getPatcherContentComponent()->getWidth(), c->getWidth());
    EXPECT_EQ(c->getPatcherContentComponent()->getHeight(), c->getHeight());
    // World positions are offset by 32768. Moving the world component by the same amount to the
    // left and up puts canvas (0, 0) at the content's corner.
    EXPECT_EQ(c->getWorldComponent()->getPosition(), juce::Point<int>(-32768, -32768));
    // Every layer covers the whole world, so a world position can be used as a position in any of
    // them without conversion.
    for (auto *layer : {c->getBackgroundLayer(), c->getForegroundLayer(), c->getCordsLayer(), c->getToolsLayer(),
                        c->getPatchingToolsLayer(), c->getTopLayer()})
        EXPECT_EQ(layer->getBounds(), c->getWorldComponent()->getLocalBounds());
}

// The canvas must reach out to the box at (-100, -50), so it grows by 100 and 50 at the left and
// top. World component and scroll position shift by the same amounts, and the user sees no
// movement.
TEST_F(ViewTest, BoxesAtNegativeCoordinatesGrowTheCanvasWhileTheVisiblePartStays) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    settle();
    // The sizes and the canvas point in the viewport's corner are noted before the move, so that
    // the checks compare changes and do not depend on the viewport's size.
    const int w = c->getPatcherContentComponent()->getWidth(), h = c->getPatcherContentComponent()->getHeight();
    double x0 = 0, y0 = 0;
    const auto vp0 = c->getViewport()->getViewPosition();
    c->componentPositionToCanvas(c->getPatcherContentComponent(), vp0.x, vp0.y, &x0, &y0);
    // The box moves to (-100, -50): one deferred recomputation.
    t_rect r{-100, -50, 40, 20};
    // This only schedules the recomputation; settle() lets it run.
    jbox_set_patching_rect(box(p, "obj-1"), &r);
    settle();
    EXPECT_EQ(c->getPatcherContentComponent()->getWidth(), w + 100);
    EXPECT_EQ(c->getPatcherContentComponent()->getHeight(), h + 50);
    EXPECT_EQ(c->getWorldComponent()->getPosition(), juce::Point<int>(-32768 + 100, -32768 + 50));
    const auto vp1 = c->getViewport()->getViewPosition();
    double x1 = 0, y1 = 0;
    c->componentPositionToCanvas(c->getPatcherContentComponent(), vp1.x, vp1.y, &x1, &y1);
    // The scroll position changed, but the canvas point in the corner must be exactly the same, as
    // both shifts were whole pixels at zoom 1.
    EXPECT_DOUBLE_EQ(x1, x0);
    EXPECT_DOUBLE_EQ(y1, y0);
    EXPECT_EQ(vp1, juce::Point<int>(vp0.x + 100, vp0.y + 50));
    // The box component kept its world position's meaning: the box (inside
    // the component's margin) sits at the content's origin.
    BoxComponent *bc = c->boxComponentFromBox(box(p, "obj-1"));
    EXPECT_EQ(c->getPatcherContentComponent()->getLocalPoint(bc, juce::Point<int>(3, 3)), juce::Point<int>(0, 0));
}

// The same rectangle can be read in two ways: as an attribute giving four doubles, and as a
// message filling a t_rect. The two must agree.
TEST_F(ViewTest, TheVisibleCanvasRectangleIsAnsweredIntoTheCallersRecord) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    t_object *v = view(p);
    settle();
    double attr[4] = {0, 0, 0, 0};
    ASSERT_EQ(object_attr_getdouble_array(v, S_("visiblecanvasrect"), 4, attr), 4);
    EXPECT_GT(attr[2], 0);
    EXPECT_GT(attr[3], 0);
    // The message the fixed-width fit and the paste placement send: the
    // same rectangle, written into a record (not taken as an attribute
    // read, which would write atoms through the record's address).
    t_rect r{-1, -1, -1, -1};
    // The record was filled with -1 beforehand, so a field the message left alone would differ
    // from the attribute, whose width and height are above 0.
    object_method(v, S_("getvisiblecanvasrect"), &r);
    EXPECT_DOUBLE_EQ(r.x, attr[0]);
    EXPECT_DOUBLE_EQ(r.y, attr[1]);
    EXPECT_DOUBLE_EQ(r.width, attr[2]);
    EXPECT_DOUBLE_EQ(r.height, attr[3]);
}

// At zoom 1 a world offset by 32768 ends at canvas 32768 and begins at -32768. Both boxes lie
// outside that range, so the world has to grow with its contents to keep them drawable and
// clickable.
TEST_F(ViewTest, BoxesFarOutsideTheWorldAreStillInsideTheirLayer) {
    // Beyond 32768 units a fixed world would leave them out of every layer.
    t_object *p = load(patcher_text({{"obj-1", 40000, 100, 50, 20, ""}, {"obj-2", -50000, -40000, 50, 20, ""}}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    settle();
    for (const char *id : {"obj-1", "obj-2"}) {
        BoxComponent *bc = c->boxComponentFromBox(box(p, id));
        ASSERT_NE(bc, nullptr);
        EXPECT_TRUE(c->getForegroundLayer()->getLocalBounds().contains(bc->getBounds())) << id;
        // The width is 50 plus the margin of 3 on either side.
        EXPECT_EQ(bc->getWidth(), 56);
        double x = 0, y = 0;
        c->componentPositionToCanvas(bc->getParentComponent(), bc->getX(), bc->getY(), &x, &y);
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(box(p, id), &r);
        // The component begins 3 units left of and above the box. Converting its position back has
        // to give exactly that, even after the world has grown.
        EXPECT_DOUBLE_EQ(x, r.x - 3) << id;
        EXPECT_DOUBLE_EQ(y, r.y - 3) << id;
    }
    // And at a large zoom.
    ASSERT_TRUE(c->ZoomTo(8.0));
    BoxComponent *far = c->boxComponentFromBox(box(p, "obj-1"));
    EXPECT_TRUE(c->getForegroundLayer()->getLocalBounds().contains(far->getBounds()));
    // 56 units at zoom 8 make 448 pixels.
    EXPECT_EQ(far->getWidth(), 448);
    // Absurd coordinates are held, never a NaN or a hang.
    t_rect huge{1e15, -1e15, 50, 20};
    // A value like this overflows an int once turned into a world position, so it has to be
    // limited before the conversion.
    jbox_set_patching_rect(box(p, "obj-2"), &huge);
    settle();
    double cx = 0, cy = 0;
    c->getVisibleCenterPoint(&cx, &cy);
    EXPECT_TRUE(std::isfinite(cx) && std::isfinite(cy));
}

// A thousand moves are gathered into a single deferred recomputation. Without this, dragging or
// scripting many boxes would go over the whole patcher for each step.
TEST_F(ViewTest, ABurstOfGeometryChangesRecomputesTheBoundsOnce) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}}));
    t_object *v = view(p);
    settle();
    const t_atom_long before = pc(v)->getBoundsUpdateCount();
    for (int i = 0; i < 1000; i++) {
        t_rect r{10.0 + i, 10.0 + i, 40, 20};
        jbox_set_patching_rect(box(p, "obj-1"), &r);
    }
    EXPECT_EQ(pc(v)->getBoundsUpdateCount(), before) << "nothing before the queue runs";
    settle();
    EXPECT_EQ(pc(v)->getBoundsUpdateCount(), before + 1);
    BoxComponent *bc = pc(v)->boxComponentFromBox(box(p, "obj-1"));
    int cx = 0, cy = 0;
    // The last step has i = 999, so the box ends at 1009 and its component, 3 units before it, at
    // 1006. The one recomputation must use the last position and not the first.
    pc(v)->canvasToComponentPosition(bc->getParentComponent(), 1006, 1006, &cx, &cy);
    EXPECT_EQ(bc->getPosition(), juce::Point<int>(cx, cy));
}

// ---- Lock and presentation. ----

TEST_F(ViewTest, LockAndPresentationDecideWhatIsShown) {
    // The four boxes cover each pairing of hidden and in presentation, and the cord joins obj-1 to
    // obj-3.
    const std::string pres = ", \"presentation\" : 1, \"presentation_rect\" : [ 5.0, 5.0, 40.0, 20.0 ]";
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""},
                                     {"obj-2", 10, 50, 40, 20, ", \"hidden\" : 1"},
                                     {"obj-3", 10, 90, 40, 20, pres},
                                     {"obj-4", 10, 130, 40, 20, ", \"hidden\" : 1" + pres}},
                                    ", \"locked\" : 0", {{"obj-1", "obj-3"}}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    struct Case {
        int locked, presentation;
        bool plain, hidden, inpres, hiddenpres, cord;
    };
    // A hidden box shows only while unlocked. In presentation a box must belong to it, and cords
    // do not show at all. So obj-4, hidden and in presentation, is seen in the two unlocked rows
    // and in neither locked one.
    const Case cases[] = {
        {0, 0, true, true, true, true, true},
        {1, 0, true, false, true, false, true},
        {0, 1, false, false, true, true, false},
        {1, 1, false, false, true, false, false},
    };
    ASSERT_EQ(linklist_getsize(jpatcher_getlinelist(p)), 1);
    t_object *line = static_cast<t_object *>(linklist_getindex(jpatcher_getlinelist(p), 0));
    for (const Case &k : cases) {
        patcherview_setlocked(v, k.locked);
        patcherview_setpresentation(v, k.presentation);
        const std::string what = "locked " + std::to_string(k.locked) + " presentation " + std::to_string(k.presentation);
        EXPECT_EQ(c->boxComponentFromBox(box(p, "obj-1"))->isVisible(), k.plain) << what;
        EXPECT_EQ(c->boxComponentFromBox(box(p, "obj-2"))->isVisible(), k.hidden) << what;
        EXPECT_EQ(c->boxComponentFromBox(box(p, "obj-3"))->isVisible(), k.inpres) << what;
        EXPECT_EQ(c->boxComponentFromBox(box(p, "obj-4"))->isVisible(), k.hiddenpres) << what;
        EXPECT_EQ(c->PatchlineComponentFromPatchline(line)->isVisible(), k.cord) << what;
        // Two layers take turns with the mode: the patching tools show outside presentation and
        // the top layer inside it.
        EXPECT_EQ(c->getPatchingToolsLayer()->isVisible(), !k.presentation) << what;
        EXPECT_EQ(c->getTopLayer()->isVisible(), k.presentation != 0) << what;
    }
    // In presentation a box takes its presentation rectangle.
    patcherview_setlocked(v, 0);
    patcherview_setpresentation(v, 1);
    BoxComponent *bc = c->boxComponentFromBox(box(p, "obj-3"));
    int x = 0, y = 0;
    // The presentation rectangle starts at (5, 5), and the margin of 3 puts the component at (2,
    // 2), not at the (7, 87) of its patching rectangle.
    c->canvasToComponentPosition(bc->getParentComponent(), 2, 2, &x, &y);
    EXPECT_EQ(bc->getPosition(), juce::Point<int>(x, y));
}

// With "bglocked" set, the background layer lets clicks on its boxes through while the view is
// unlocked, so the boxes in front can be edited undisturbed. Once the view is locked, those boxes
// are used and not edited, and must take clicks again.
TEST_F(ViewTest, BackgroundBoxesTakeNoClicksWhileUnlockedWithBglocked) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ", \"background\" : 1"}}, ", \"locked\" : 0"));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    bool self = true, children = true;
    c->getBackgroundLayer()->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(children);
    // The check on the layer says something about this box only because the box is a child of that
    // layer.
    EXPECT_EQ(c->boxComponentFromBox(box(p, "obj-1"))->getParentComponent(), c->getBackgroundLayer());
    object_attr_setchar(p, S_("bglocked"), 1);
    settle();
    // The handler is also called directly, so the check below does not depend on how the change of
    // the attribute gets to the view.
    c->patchernotify_bglocked();
    c->getBackgroundLayer()->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(children);
    patcherview_setlocked(v, 1);
    c->getBackgroundLayer()->getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(children) << "locked views click through to background boxes";
}

// ---- Selection. ----

TEST_F(ViewTest, SelectionReadsAndSetsAsAtomsOfItsOwnKind) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}, {"obj-2", 10, 60, 40, 20, ""},
                                     {"obj-3", 10, 110, 40, 20, ""}},
                                    ", \"locked\" : 0", {{"obj-1", "obj-2"}}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    t_object *line = static_cast<t_object *>(linklist_getindex(jpatcher_getlinelist(p), 0));
    // A cord's atom selects no box, a box's atom no cord; ids name boxes.
    t_atom a[4];
    // One list holds a box id, a cord, a box and an unknown id. Read as boxes it selects two,
    // obj-1 and obj-3; read as lines it selects the one cord. Atoms that do not fit are passed
    // over without an error.
    atom_setsym(a, S_("obj-1"));
    atom_setobj(a + 1, line);
    atom_setobj(a + 2, box(p, "obj-3"));
    atom_setsym(a + 3, S_("obj-99"));
    ASSERT_EQ(object_attr_setvalueof(v, S_("selectedboxes"), 4, a), 0);
    EXPECT_EQ(c->boxselectcount(), 2);
    ASSERT_EQ(object_attr_setvalueof(v, S_("selectedlines"), 4, a), 0);
    EXPECT_EQ(c->lineselectcount(), 1);
    // Setting the lines must not disturb the boxes, as the two selections are separate sets.
    EXPECT_EQ(c->boxselectcount(), 2);

    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The pointer starts as null, so the view allocates the atoms and the test frees them.
    ASSERT_EQ(object_attr_getvalueof(v, S_("selectedboxes"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getobj(av), box(p, "obj-1"));
    EXPECT_EQ(atom_getobj(av + 1), box(p, "obj-3"));
    sysmem_freeptr(av);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(v, S_("selectedlines"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getobj(av), line);
    sysmem_freeptr(av);

    // Empty atoms around, allocated by the atom's size.
    t_atom_long n = 0;
    t_atom *out = nullptr;
    // The last argument is a comma expression: it fills the three atoms and then yields the array
    // a.
    object_attr_setvalueof(v, S_("selectedboxes"), 3, (atom_setsym(a, S_("obj-1")), atom_setsym(a + 1, S_("obj-2")),
                                                       atom_setsym(a + 2, S_("obj-3")), a));
    // The last two arguments ask for one empty atom before and one after the three boxes, so 5
    // atoms come back and the boxes are at 1 to 3. The caller can fill in the ends without
    // copying.
    ASSERT_EQ(c->getSelectedBoxes(&n, &out, 1, 1), 0);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(atom_gettype(out), A_NOTHING);
    EXPECT_EQ(atom_getobj(out + 1), box(p, "obj-1"));
    EXPECT_EQ(atom_getobj(out + 3), box(p, "obj-3"));
    EXPECT_EQ(atom_gettype(out + 4), A_NOTHING);
    sysmem_freeptr(out);
    // Bad arguments of the count-and-array convention.
    t_atom small[2];
    n = 2;
    t_atom *sp = small;
    // The caller's own array is too small, so the call fails and does not hand back a shortened
    // list.
    EXPECT_EQ(c->getSelectedBoxes(&n, &sp, 0, 0), -1) << "room for 2 of 3";
    EXPECT_EQ(c->getSelectedBoxes(nullptr, &sp, 0, 0), -1);
    EXPECT_EQ(c->getSelectedBoxes(&n, nullptr, 0, 0), -1);
    t_atom big[6];
    n = 6;
    t_atom *bp = big;
    // With a large enough array the call succeeds but leaves the count at 6, although only 3 boxes
    // are selected. The count therefore does not tell a caller how many atoms were filled.
    EXPECT_EQ(c->getSelectedBoxes(&n, &bp, 0, 0), 0);
    EXPECT_EQ(n, 6) << "a sufficient count stays";

    // Nothing selected and nothing edited: the font target is the patcher.
    c->getBoxSelection().deselectAll();
    ac = 0;
    av = nullptr;
    // With a box selected the font would be set on that box; the patcher is the target of last
    // resort.
    ASSERT_EQ(object_attr_getvalueof(v, S_("fonttarget"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getobj(av), p);
    sysmem_freeptr(av);
}

// Items taken out on locking are reported one by one and not as a whole: two boxes and one cord
// give two and one notifications.
TEST_F(ViewTest, LockingEmptiesTheSelectionsTellingTheViewOncePerItem) {
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, ""}, {"obj-2", 10, 60, 40, 20, ""}},
                                    ", \"locked\" : 0", {{"obj-1", "obj-2"}}));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    t_atom a[2];
    atom_setsym(a, S_("obj-1"));
    atom_setsym(a + 1, S_("obj-2"));
    object_attr_setvalueof(v, S_("selectedboxes"), 2, a);
    atom_setobj(a, linklist_getindex(jpatcher_getlinelist(p), 0));
    object_attr_setvalueof(v, S_("selectedlines"), 1, a);
    t_object *w = new_watcher();
    object_attach_byptr(w, v);
    // Selecting has already happened and the notes are cleared here, so the counts below come from
    // the lock alone.
    g_notes.clear();
    patcherview_setlocked(v, 1);
    EXPECT_EQ(c->boxselectcount(), 0);
    EXPECT_EQ(c->lineselectcount(), 0);
    const auto count = [](const char *n) { return std::count(g_notes.begin(), g_notes.end(), std::string(n)); };
    EXPECT_EQ(count("selectedboxes"), 2);
    EXPECT_EQ(count("selectedlines"), 1);
    object_detach_byptr(w, v);
    object_free(w);
}

// Handles exist only in presentation. Entering it drops obj-2, which is not part of it, and leaves
// obj-1 with one set of eight handles; leaving it takes them away again.
TEST_F(ViewTest, PresentationTrimsTheSelectionAndGivesBoxesEightHandles) {
    const std::string pres = ", \"presentation\" : 1, \"presentation_rect\" : [ 5.0, 5.0, 40.0, 20.0 ]";
    t_object *p = load(patcher_text({{"obj-1", 10, 10, 40, 20, pres}, {"obj-2", 10, 60, 40, 20, ""}}, ", \"locked\" : 0"));
    t_object *v = view(p);
    PatcherComponent *c = pc(v);
    // The field is written straight into the box's record, before the handles are made, because
    // they read it when they are created.
    reinterpret_cast<t_jbox *>(box(p, "obj-1"))->b_nogrow = 1;
    t_atom a[2];
    atom_setsym(a, S_("obj-1"));
    atom_setsym(a + 1, S_("obj-2"));
    object_attr_setvalueof(v, S_("selectedboxes"), 2, a);
    EXPECT_EQ(c->getToolsLayer()->getNumChildComponents(), 0) << "no handles outside presentation";
    patcherview_setpresentation(v, 1);
    EXPECT_EQ(c->boxselectcount(), 1) << "the box not in presentation is deselected";
    // The children are collected in the order they were added, so this checks the stacking of the
    // handles too: the edges 3 and 7 first, the corners 0, 2, 4 and 6 last and therefore on top.
    std::vector<std::pair<int, bool>> handles;
    for (juce::Component *k : c->getToolsLayer()->getChildren())
        if (auto *h = dynamic_cast<BoxSizingComponent *>(k)) handles.push_back({h->getSizingMode(), h->isActive()});
    // nogrow: the edge handles 3 and 7 are inactive, as are all others.
    const std::vector<std::pair<int, bool>> expected = {{3, false}, {7, false}, {1, false}, {5, false},
                                                        {0, false}, {2, false}, {4, false}, {6, false}};
    EXPECT_EQ(handles, expected);
    // Setting the selection in presentation skips boxes not in it.
    object_attr_setvalueof(v, S_("selectedboxes"), 2, a);
    EXPECT_EQ(c->boxselectcount(), 1);
    reinterpret_cast<t_jbox *>(box(p, "obj-1"))->b_nogrow = 0;
    reinterpret_cast<t_jbox *>(box(p, "obj-1"))->b_growboth = 1;
    // Writing the two fields told nobody, so the handles have to be brought up to date by hand.
    c->getBoxSelection().updateSelectionForView();
    int active = 0;
    for (juce::Component *k : c->getToolsLayer()->getChildren())
        if (auto *h = dynamic_cast<BoxSizingComponent *>(k)) active += h->isActive();
    EXPECT_EQ(active, 8) << "growboth: every handle";
    // The update must replace the old handles. Adding new ones on top would leave 16 children
    // here.
    EXPECT_EQ(c->getToolsLayer()->getNumChildComponents(), 8) << "one set of handles";
    patcherview_setpresentation(v, 0);
    EXPECT_EQ(c->getToolsLayer()->getNumChildComponents(), 0) << "leaving presentation removes them";
}

// A component that may not be selected never stays in the set.
class Unselectable : public SelectableComponent {
public:
    explicit Unselectable(ZoomController *z) : SelectableComponent(z) {}
    t_object *getObject() override { return nullptr; }
    t_symbol *getType() override { return gensym("patchline"); }
    // The one difference from Plain below: the set asks this and must refuse the component.
    bool canSelect() override { return false; }
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override { x = y = w = h = 0; }
};

// The component is added directly to the line selection, past any check a click would make, so the
// set itself has to turn it away. u is a local and is gone before TearDown frees the view whose
// zoom controller it uses.
TEST_F(ViewTest, AComponentThatCannotBeSelectedNeverStays) {
    t_object *p = load(patcher_text({}, ", \"locked\" : 0"));
    t_object *v = view(p);
    Unselectable u(pc(v)->getZoomController());
    pc(v)->getLineSelection().addToSelection(&u);
    EXPECT_EQ(pc(v)->lineselectcount(), 0);
    EXPECT_FALSE(u.isSelected());
}

// A plain component that can be selected.
class Plain : public SelectableComponent {
public:
    explicit Plain(ZoomController *z) : SelectableComponent(z) {}
    t_object *getObject() override { return nullptr; }
    t_symbol *getType() override { return gensym("patchline"); }
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override { x = y = w = h = 0; }
};

// A set that records what it is told, and may deselect a partner when an
// item goes.
class RecordingSet : public SelectedComponentSet {
public:
    // Each entry is a sign and a name, "+a" for selected and "-a" for deselected. A "!" at the end
    // means that the set did not yet agree with what it was reporting.
    std::vector<std::string> log;
    std::map<SelectableComponent *, std::string> names;
    SelectableComponent *dropWith = nullptr, *partner = nullptr;
    void itemSelected(SelectableComponent *c) override {
        log.push_back("+" + names[c] + (isSelected(c) ? "" : "!"));
        SelectedComponentSet::itemSelected(c);
    }
    void itemDeselected(SelectableComponent *c) override {
        log.push_back("-" + names[c] + (isSelected(c) ? "!" : ""));
        SelectedComponentSet::itemDeselected(c);
        // This changes the set while the set is still being worked through, as a real client could
        // from its own callback. With dropWith left null it does nothing.
        if (c == dropWith) deselect(partner);
    }
    std::string order() {
        std::string s;
        for (int i = 0; i < getNumSelected(); i++) s += names[getSelectedItem(i)];
        return s;
    }
};

// Walks one set through adding, removing, selecting alone and emptying, and spells its order as a
// string after each step.
TEST_F(ViewTest, TheSelectionKeepsItsOrderThroughRemovalsAndTellsAfterStoring) {
    t_object *p = load(patcher_text({}, ", \"locked\" : 0"));
    ZoomController *z = pc(view(p))->getZoomController();
    // items is declared before the set, so the set is destroyed first and is never left holding
    // dead components.
    std::vector<std::unique_ptr<Plain>> items;
    RecordingSet set;
    for (const char *n : {"a", "b", "c", "d", "e"}) {
        items.push_back(std::make_unique<Plain>(z));
        set.names[items.back().get()] = n;
    }
    auto it = [&](int i) { return items[static_cast<size_t>(i)].get(); };
    for (int i = 0; i < 5; i++) set.addToSelection(it(i));
    set.addToSelection(it(2));
    EXPECT_EQ(set.order(), "abcde") << "adding a selected item does nothing";
    // Taking out b and d leaves "ace". When b comes back it goes to the end, giving "aceb", and
    // does not return to its old place.
    set.deselect(it(1));
    set.deselect(it(3));
    EXPECT_EQ(set.getNumSelected(), 3);
    EXPECT_FALSE(set.isSelected(it(1)));
    EXPECT_FALSE(it(3)->isSelected());
    set.addToSelection(it(1));
    EXPECT_EQ(set.order(), "aceb") << "holes close in order; a new item goes last";
    set.deselect(it(1));
    // Deselecting an item that is no longer in the set has to be harmless.
    set.deselect(it(1));
    EXPECT_EQ(set.order(), "ace");
    EXPECT_EQ(set.getSelectedItem(3), nullptr);
    EXPECT_EQ(set.getSelectedItem(-1), nullptr);
    // Removing from the top down reads each index once.
    for (int i = set.getNumSelected(); --i >= 0;)
        if (set.getSelectedItem(i) != it(0)) set.deselect(set.getSelectedItem(i));
    EXPECT_EQ(set.order(), "a");
    for (int i = 1; i < 5; i++) set.addToSelection(it(i));
    set.deselect(it(2));
    // The order was a, b, d, e, so the one to keep stands in the middle, with items to remove on
    // both sides. The next call replaces the whole selection by an item that was not in it.
    set.selectOnly(it(3));
    EXPECT_EQ(set.order(), "d");
    set.selectOnly(it(4));
    EXPECT_EQ(set.order(), "e");
    for (int i = 0; i < 4; i++) set.addToSelection(it(i));
    set.log.clear();
    // The last goes first; a callback that deselects another is followed.
    set.dropWith = it(3);
    set.partner = it(1);
    // The order is e, a, b, c, d. Emptying starts at the end with d, whose callback takes out b at
    // once; c, a and e follow, and b must not be reported again.
    set.deselectAll();
    EXPECT_EQ(set.getNumSelected(), 0);
    const std::vector<std::string> expected = {"-d", "-b", "-c", "-a", "-e"};
    EXPECT_EQ(set.log, expected);
    set.log.clear();
    set.addToSelection(it(0));
    EXPECT_EQ(set.log, std::vector<std::string>{"+a"}) << "stored before being told";
    set.deselectAll();
}

// A cord whose selection changes is drawn above the others. Changes made
// together (select-all, the band, emptying, setting the selection) must
// leave the cords layer as moving each changed cord to the front in turn
// would: the model below does exactly that, one cord at a time.
TEST_F(ViewTest, ChangedCordsComeToTheFrontInTheOrderOfTheirLastChange) {
    // Thirteen boxes stand in two staggered columns, each 40 units below the last. Each is joined
    // to the next and the one after that, which gives 12 + 11 = 23 cords.
    std::vector<Box> boxes;
    std::vector<std::pair<std::string, std::string>> lines;
    const int n = 13;
    for (int i = 0; i < n; i++) {
        boxes.push_back({"obj-" + std::to_string(i + 1), 20.0 + (i % 2) * 200, 20.0 + i * 40, 40, 20, ""});
        for (int k = 1; k <= 2; k++)
            if (i + k < n) lines.push_back({"obj-" + std::to_string(i + 1), "obj-" + std::to_string(i + k + 1)});
    }
    t_object *p = load(patcher_text(boxes, ", \"locked\" : 0", lines));
    PatcherComponent *c = pc(view(p));
    juce::Component *layer = c->getCordsLayer();
    SelectedComponentSet &sel = c->getLineSelection();
    auto children = [&] {
        std::vector<juce::Component *> v;
        for (int i = 0; i < layer->getNumChildComponents(); i++) v.push_back(layer->getChildComponent(i));
        return v;
    };
    // made keeps the order of creation, so a cord can be named by index throughout. model starts
    // the same and is rearranged into the order expected of the layer.
    std::vector<juce::Component *> model = children(), made = model;
    ASSERT_EQ(model.size(), lines.size());
    auto cord = [&](size_t i) { return static_cast<PatchlineComponent *>(made[i]); };
    // The last child is drawn on top, so moving a cord to the front means moving it to the end of
    // the list.
    auto front = [&](juce::Component *x) {
        model.erase(std::find(model.begin(), model.end(), x));
        model.push_back(x);
    };
    auto selectionOrder = [&] {
        std::vector<juce::Component *> v;
        for (int i = 0; i < sel.getNumSelected(); i++) v.push_back(sel.getSelectedItem(i));
        return v;
    };
    // A selection is emptied from its last item to its first, so the cord selected first ends up
    // in front. This must run before the real selection is changed, as it reads the present one.
    auto emptied = [&] {
        auto v = selectionOrder();
        for (auto it = v.rbegin(); it != v.rend(); ++it) front(*it);
    };
    // Setting a selection first empties the old one and then adds the new cords in the given
    // order. A cord in both is moved twice, and its second move decides where it ends.
    auto set = [&](std::vector<size_t> which) {
        emptied();
        std::vector<t_atom> av(which.size());
        for (size_t i = 0; i < which.size(); i++) {
            atom_setobj(&av[i], cord(which[i])->getObject());
            front(cord(which[i]));
        }
        c->setSelectedLines(static_cast<t_atom_long>(av.size()), av.data());
    };
    // Turns a band across the patcher, from y0 to y1 in canvas units, into a world rectangle. Only
    // cords whose state changes come forward, so one already selected and still touched keeps its
    // place.
    auto band = [&](double y0, double y1) {
        int x0 = 0, wy0 = 0, x1 = 0, wy1 = 0;
        c->canvasToWorld(0, y0, &x0, &wy0);
        c->canvasToWorld(400, y1, &x1, &wy1);
        const auto r = juce::Rectangle<int>::leftTopRightBottom(x0, wy0, x1, wy1);
        for (juce::Component *x : made) {
            auto *lc = static_cast<PatchlineComponent *>(x);
            int seg = 0;
            if (lc->intersects(r, &seg) != lc->isSelected()) front(x);
        }
        c->selectWithin(false, true, &r, false);
    };
    // Select-all passes no rectangle. Cords already selected do not change and must not move.
    auto all = [&] {
        for (juce::Component *x : made)
            if (!static_cast<PatchlineComponent *>(x)->isSelected()) front(x);
        c->selectWithin(false, true, nullptr, false);
    };
    // Moves the cord in the model every time, so each call has to change that cord's state, as all
    // the calls below do.
    auto one = [&](size_t i, bool on) {
        if (on) sel.addToSelection(cord(i));
        else sel.deselect(cord(i));
        front(cord(i));
    };
    struct Step {
        const char *what;
        std::function<void()> run;
    };
    // The steps build on each other and must stay in this order. After the first, 5, 9 and 0 are
    // selected, so select-all moves 20 cords; after three are deselected it moves only 3. Both a
    // large and a small share of the layer are thus covered.
    const std::vector<Step> steps = {
        {"single clicks", [&] { one(5, true), one(2, true), one(9, true), one(0, true), one(2, false); }},
        {"select-all moving most", all},
        {"single deselects", [&] { one(3, false), one(4, false), one(7, false); }},
        {"select-all moving few", all},
        {"emptying (from the last selected)", [&] { emptied(), sel.deselectAll(); }},
        {"setting a few", [&] { set({10, 1, 20}); }},
        {"setting many over a selection", [&] { set({4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 19}); }},
        {"band over the top", [&] { band(0, 250); }},
        {"band over the bottom", [&] { band(250, 600); }},
        {"band over one cord's end", [&] { band(515, 530); }},
        {"select-all after the bands", all},
    };
    // Compared after every step, so that a wrong order is reported at the step that caused it and
    // not at the end.
    for (const Step &st : steps) {
        st.run();
        EXPECT_EQ(children(), model) << st.what;
    }
    for (juce::Component *x : made) EXPECT_TRUE(x->isVisible());

    // A cord freed while changes are being gathered is left out; the rest
    // still come forward in order.
    sel.deselectAll();
    // The model is taken afresh from the layer, since the emptying just above was not followed in
    // it.
    model = children();
    {
        // While the batch is alive the changes are only gathered. The cords come forward when it
        // goes out of scope, so the order is compared after the closing brace.
        SelectedComponentSet::Batch batch(sel);
        // Cord 8 is selected here and deselected on the next line. Its last change counts, so it
        // ends up in front of all the others.
        for (size_t i : {3, 8, 1, 12, 6, 0, 17, 9, 14, 2}) one(i, true);
        one(8, false);
        t_object *doomed = cord(12)->getObject();
        // The cord is taken out of both lists before it is freed, because cord(12) looks it up in
        // made. From then on the indexes above 12 mean other cords.
        model.erase(std::find(model.begin(), model.end(), cord(12)));
        made.erase(made.begin() + 12);
        object_free(doomed);
        // The component has to be gone at once, even inside the batch, or the batch would later
        // try to move a deleted child.
        EXPECT_EQ(layer->getNumChildComponents(), static_cast<int>(model.size()));
    }
    EXPECT_EQ(children(), model);
    // Ten cords were selected, one was deselected and one was freed while selected, which leaves
    // 8.
    EXPECT_EQ(sel.getNumSelected(), 8);
}

} // namespace
