// Top-level windows on a display (run under xvfb-run; without one the
// windows are not made): the cascade, the owner's rectangle, title and
// dirty state, activation into "activewindow", the close sequence with the
// owner's answers and the save question answered through XTEST, closing
// all, the window order, bad rectangles and titles.
#include "zam_test_support.h"
#include "window_test_support.h"
#include "patcher_tree_support.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "zam/zam_appevents.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_builtins.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

struct Owner {
    t_object ob;
    t_symbol *title;
    char dirty;
    t_atom_long nrect;
    t_atom rect[4];
    short okclose;   // the answer to "okclose" (0: none)
    long forbid;     // the answer to "forbidclose"
    std::vector<std::string> *log;
    juce::Component *content; // the answer to "getcomponent" (not owned)
    t_atom_long nviewrect;    // "rect": the view's rectangle
    t_atom viewrect[4];
    t_object *patcher;        // "patcher": the patcher shown
    t_symbol *filepath;
    t_symbol *filename;
    t_symbol *name;
    long saveto;              // the answer to "saveto"
    long recreated;           // "recreate_invis" heard
    long restored;            // "recreate_vis" heard
};

std::vector<std::string> g_closed; // the titles of closed owners, in order

void *owner_saveto(Owner *x, t_symbol *name, void *path, void *flag) {
    x->log->push_back(std::string("saveto ") + name->s_name + " " +
                      std::to_string(static_cast<long>(reinterpret_cast<t_ptr_int>(flag))));
    (void)path;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->saveto));
}
void *owner_gettypelist(Owner *, t_atom_long *count, t_fourcc **types) {
    *types = static_cast<t_fourcc *>(sysmem_newptr(sizeof(t_fourcc)));
    (*types)[0] = ZAM_FOURCC('T', 'E', 'X', 'T');
    *count = 1;
    return nullptr;
}
void *owner_getdefext(Owner *, char *ext) {
    std::strcpy(ext, ".zampat");
    return nullptr;
}
void *owner_invalidatetoolbar(Owner *x) {
    x->log->push_back("invalidatetoolbar");
    return nullptr;
}
void *owner_recreate_invis(Owner *x) {
    x->recreated++;
    return nullptr;
}
void *owner_recreate_vis(Owner *x) {
    x->restored++;
    return nullptr;
}

void *owner_getcomponent(Owner *x, juce::Component **c) {
    if (c) *c = x->content;
    return nullptr;
}

void *owner_close(Owner *x) {
    g_closed.push_back(x->title->s_name);
    x->log->push_back("close");
    return nullptr;
}
void *owner_okclose(Owner *x, const char *prompt, short *answer) {
    x->log->push_back(std::string("okclose ") + prompt);
    if (answer) *answer = x->okclose;
    return nullptr;
}
void *owner_forbidclose(Owner *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->forbid)); }
void *owner_activate(Owner *x, t_symbol *, long argc, t_atom *argv) {
    x->log->push_back("activate " + std::to_string(argc ? static_cast<long>(atom_getlong(argv)) : 99));
    return nullptr;
}

t_class *owner_class() {
    static t_class *c = [] {
        t_class *k = class_new("jwindtest_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addattr(k, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, offsetof(Owner, title)));
        class_addattr(k, attr_offset_new("dirty", S("char"), 0, nullptr, nullptr, offsetof(Owner, dirty)));
        class_addattr(k, attr_offset_array_new("windowrect", S("atom"), 4, 0, nullptr, nullptr, offsetof(Owner, nrect),
                                               offsetof(Owner, rect)));
        class_addmethod(k, as_method(owner_close), "close", A_CANT, 0);
        class_addmethod(k, as_method(owner_okclose), "okclose", A_CANT, 0);
        class_addmethod(k, as_method(owner_forbidclose), "forbidclose", A_CANT, 0);
        class_addmethod(k, as_method(owner_activate), "activate", A_GIMME, 0);
        class_addmethod(k, as_method(owner_getcomponent), "getcomponent", A_CANT, 0);
        class_addattr(k, attr_offset_array_new("rect", S("atom"), 4, 0, nullptr, nullptr, offsetof(Owner, nviewrect),
                                               offsetof(Owner, viewrect)));
        class_addattr(k, attr_offset_new("patcher", S("object"), 0, nullptr, nullptr, offsetof(Owner, patcher)));
        class_addattr(k, attr_offset_new("filepath", S("symbol"), 0, nullptr, nullptr, offsetof(Owner, filepath)));
        class_addattr(k, attr_offset_new("filename", S("symbol"), 0, nullptr, nullptr, offsetof(Owner, filename)));
        class_addattr(k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr, offsetof(Owner, name)));
        class_addmethod(k, as_method(owner_saveto), "saveto", A_CANT, 0);
        class_addmethod(k, as_method(owner_gettypelist), "gettypelist", A_CANT, 0);
        class_addmethod(k, as_method(owner_getdefext), "getdefext", A_CANT, 0);
        class_addmethod(k, as_method(owner_recreate_invis), "recreate_invis", A_CANT, 0);
        class_addmethod(k, as_method(owner_invalidatetoolbar), "invalidatetoolbar", A_CANT, 0);
        class_addmethod(k, as_method(owner_recreate_vis), "recreate_vis", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        for (t_object *w : winds) object_free(w);
        for (Owner *o : owners) object_free(o);
        gui.reset();
    }
    Owner *owner(const char *title, std::vector<double> rect = {}) {
        auto *o = static_cast<Owner *>(object_alloc(owner_class()));
        o->title = S(title);
        o->log = &log;
        for (size_t i = 0; i < rect.size() && i < 4; i++) atom_setfloat(o->rect + i, rect[i]);
        o->nrect = rect.size() >= 4 ? 4 : 0;
        owners.push_back(o);
        return o;
    }
    t_object *wind(Owner *o) {
        t_object *w = jwind_new(&o->ob);
        if (w) winds.push_back(w);
        return w;
    }
    juce::Component *comp(t_object *w) {
        auto &d = juce::Desktop::getInstance();
        for (int i = 0; i < d.getNumComponents(); i++)
            if (jwind_getat(i) == w) return d.getComponent(i);
        return nullptr;
    }
    juce::Rectangle<int> bounds(t_object *w) {
        t_rect r = {};
        object_method(w, S("getrect"), &r);
        return {int(r.x), int(r.y), int(r.width), int(r.height)};
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    juce::Component content;
    std::vector<Owner *> owners;
    std::vector<t_object *> winds;
    std::vector<std::string> log;
};

TEST_F(Windows, SevenNewWindowsCascadeThroughSixSlots) {
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    std::vector<t_atom_long> slots;
    for (int i = 0; i < 7; i++) {
        t_object *w = wind(owner("cascade"));
        ASSERT_NE(w, nullptr);
        slots.push_back(jwind_cascadeslot(w));
        const int s = static_cast<int>(slots.back());
        EXPECT_EQ(bounds(w).getTopLeft(), juce::Point<int>(area.getX() + 25 * s + 25, area.getY() + 25 * s + 25)) << i;
    }
    EXPECT_EQ(slots, (std::vector<t_atom_long>{0, 1, 2, 3, 4, 5, 0}));
    // Moved by hand, a window gives its slot back for the next one.
    t_rect r = {300, 300, 400, 300};
    object_method(winds[3], S("setrect"), &r);
    EXPECT_EQ(jwind_cascadeslot(winds[3]), 127);
    EXPECT_EQ(jwind_cascadeslot(wind(owner("next"))), 3);
}

TEST_F(Windows, TheOwnersRectangleAtTheOriginKeepsTheCascade) {
    t_object *a = wind(owner("a", {0, 0, 400, 300}));
    t_object *b = wind(owner("b", {0, 10, 400, 300}));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(bounds(a).getWidth(), 400);
    EXPECT_EQ(bounds(a).getHeight(), 300);
    EXPECT_NE(jwind_cascadeslot(a), 127);
    EXPECT_EQ(bounds(b), juce::Rectangle<int>(0, 10, 400, 300));
    // Bad rectangles: no size below the limits, off every screen brought
    // back onto one.
    t_object *c = wind(owner("c", {-5000, -5000, -20, 0}));
    ASSERT_NE(c, nullptr);
    EXPECT_GE(bounds(c).getWidth(), 50);
    EXPECT_GE(bounds(c).getHeight(), 50);
    object_method(c, S("moveifoffdisplay"));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE(area.contains(bounds(c).getTopLeft())) << bounds(c).toString();
}

TEST_F(Windows, TheTitleFollowsTheOwnerAndActivationIsReported) {
    Owner *o = owner("First");
    // The content takes the keyboard focus, as a patcher view does.
    content.setWantsKeyboardFocus(true);
    o->content = &content;
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    juce::Component *c = comp(w);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getName(), "First");
    object_attr_setsym(o, S("title"), S("Second"));
    EXPECT_EQ(c->getName(), "Second");
    // A very long title: no crash, shown whole.
    object_attr_setsym(o, S("title"), S(std::string(10000, 't').c_str()));
    EXPECT_EQ(c->getName().length(), 10000);
    // Activation: the "zam" object's "activewindow" and the owner hear it.
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    // (No window manager gives the focus here: the test does, as one would
    // on a click, once the window is mapped.)
    EXPECT_TRUE(wintest::pump_until([&] {
        xt.focus(*c);
        wintest::settle(2);
        return object_attr_getobj(S("zam")->s_thing, S("activewindow")) == w;
    }));
    EXPECT_EQ(jwind_getactive(), w);
    EXPECT_NE(std::find(log.begin(), log.end(), "activate -1"), log.end());
    object_method(w, S("invis"));
    EXPECT_EQ(object_attr_getobj(S("zam")->s_thing, S("activewindow")), nullptr);
    EXPECT_EQ(jwind_cascadeslot(w), 127);
    o->content = nullptr;
}

TEST_F(Windows, CloseAsksTheOwnerThenTheUser) {
    struct Case {
        char dirty;
        long forbid;
        short okclose;
        const char *press; // the save question's button, or null
        t_atom_long result;
        std::vector<std::string> log;
        char dirty_after;
    };
    const std::string ask = "okclose Save changes to \"doc\" before closing?";
    const std::vector<Case> cases = {
        {0, 0, 0, nullptr, 0, {"okclose"}, 0}, // clean: straight to "close" (the first entry is replaced below)
        {1, 1, 0, nullptr, -1, {}, 1},          // forbidden
        {1, 0, 3, nullptr, 0, {ask, "close"}, 1},
        {1, 0, 2, nullptr, 0, {ask, "close"}, 0},
        {1, 0, 4, nullptr, -1, {ask}, 1},
        {1, 0, 0, "Cancel", -1, {ask}, 1},
        {1, 0, 0, "Don't Save", 0, {ask, "close"}, 0},
    };
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &k = cases[i];
        Owner *o = owner("doc");
        o->dirty = k.dirty;
        o->forbid = k.forbid;
        o->okclose = k.okclose;
        t_object *w = wind(o);
        ASSERT_NE(w, nullptr);
        object_method(w, S("vis"));
        log.clear();
        std::unique_ptr<wintest::Steps> steps;
        if (k.press) steps = std::make_unique<wintest::Steps>(std::vector<std::function<bool()>>{
                         wintest::press_modal_button(xt, k.press)});
        EXPECT_EQ(jwind_close(w), k.result) << i;
        const std::vector<std::string> want = i == 0 ? std::vector<std::string>{"close"} : k.log;
        std::vector<std::string> got;
        for (const std::string &e : log)
            if (e.rfind("activate", 0) != 0) got.push_back(e);
        EXPECT_EQ(got, want) << i;
        EXPECT_EQ(o->dirty, k.dirty_after) << i;
    }
}

TEST_F(Windows, AHeldWindowIsOnlyHiddenAndCloseAllStopsAtTheFirstRefusal) {
    Owner *held = owner("held");
    t_object *w = wind(held);
    object_method(w, S("vis"));
    object_method(w, S("imbed"));
    log.clear();
    EXPECT_EQ(jwind_close(w), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 0); // hidden, not closed
    object_method(w, S("unimbed"));
    Owner *a = owner("a"), *b = owner("b");
    b->forbid = 1;
    t_object *wa = wind(a), *wb = wind(b);
    object_method(wa, S("vis"));
    object_method(wb, S("vis"));
    log.clear();
    EXPECT_EQ(jwind_closeall(), -1);
    EXPECT_EQ(jwind_canclose(wa), 1);
    // The window order: the top window and the ones around it.
    EXPECT_NE(jwind_gettopwindow(), nullptr);
    EXPECT_EQ(jwind_getprev(jwind_gettopwindow()), nullptr);
    EXPECT_EQ(jwind_getnext(jwind_getbottomwindow()), nullptr);
}

// One number per call, from 1 (new patchers take them too).
TEST(WindowNames, UntitledCountsUp) {
    const std::string first = jwind_nextuntitled()->s_name;
    ASSERT_EQ(first.rfind("Untitled", 0), 0u);
    const long n = std::strtol(first.c_str() + 8, nullptr, 10);
    EXPECT_GE(n, 1);
    EXPECT_EQ(jwind_nextuntitled(), S(("Untitled" + std::to_string(n + 1)).c_str()));
    EXPECT_EQ(jwind_nextuntitled(), S(("Untitled" + std::to_string(n + 2)).c_str()));
}

TEST(WindowNames, WithoutADisplayNoWindowIsMade) {
    if (wintest::have_display()) GTEST_SKIP() << "a display is there";
    auto *o = static_cast<Owner *>(object_alloc(owner_class()));
    PostCapture pc;
    EXPECT_EQ(jwind_new(&o->ob), nullptr);
    EXPECT_EQ(jwind_new(nullptr), nullptr);
    EXPECT_EQ(jwind_gettopwindow(), nullptr);
    object_free(o);
}

} // namespace

namespace {

int g_app_quits = 0;
void app_quit() { g_app_quits++; }

// "quit" with two dirty windows: the first closes (its owner says so), the
// second's question is cancelled: the application keeps running, with
// "quitting" back to 0.  With every window closed the application quits.
TEST_F(Windows, QuitClosesEveryWindowAndStopsAtTheFirstCancel) {
    zamobject_setquithook(app_quit);
    g_app_quits = 0;
    Owner *first = owner("first"), *second = owner("second");
    first->dirty = 1;
    first->okclose = 3;
    second->dirty = 1;
    t_object *w1 = wind(first), *w2 = wind(second);
    // Closing goes front to back: the first window is the front one.
    object_method(w2, S("vis"));
    object_method(w1, S("vis"));
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    {
        wintest::Steps steps({wintest::press_modal_button(xt, "Cancel")});
        typedmess(S("zam")->s_thing, S("quit"), 0, nullptr);
    }
    EXPECT_EQ(g_app_quits, 0);
    EXPECT_EQ(object_attr_getlong(S("zam")->s_thing, S("quitting")), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
    {
        wintest::Steps steps({wintest::press_modal_button(xt, "Don't Save")});
        typedmess(S("zam")->s_thing, S("quit"), 0, nullptr);
    }
    EXPECT_EQ(g_app_quits, 1);
    EXPECT_EQ(g_zam_quit, 1);
    zamobject_setquithook(nullptr);
}

// "quitnow" from another thread runs the sequence on the main thread.
TEST(Quit, FromAnotherThreadItRunsOnTheMainThread) {
    zamobject_setquithook(app_quit);
    g_app_quits = 0;
    std::thread t([] { typedmess(gensym("zam")->s_thing, gensym("quitnow"), 0, nullptr); });
    t.join();
    EXPECT_EQ(g_app_quits, 0);
    for (int i = 0; i < 20 && !g_app_quits; i++) sched_dequeue();
    EXPECT_EQ(g_app_quits, 1);
    zamobject_setquithook(nullptr);
}

} // namespace

namespace {

t_atom_long style(t_object *w) { return jwind_getstyle(w); }
long recreations(t_object *w) {
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(w, S("getrecreatecount"))));
}

// The old "window" message with its words (numbers as longs), as a
// patcher passes it on.
void window_msg(t_object *w, const std::vector<std::string> &words) {
    std::vector<t_atom> a(words.size());
    for (size_t i = 0; i < words.size(); i++) {
        char *end = nullptr;
        const long v = std::strtol(words[i].c_str(), &end, 10);
        if (!words[i].empty() && end && !*end) atom_setlong(&a[i], v);
        else atom_setsym(&a[i], S(words[i].c_str()));
    }
    object_method(w, S("window"), nullptr, reinterpret_cast<void *>(static_cast<t_ptr_int>(a.size())), a.data());
}

juce::Rectangle<int> limits(t_object *w, juce::Component *c) {
    (void)w;
    auto *rw = dynamic_cast<juce::ResizableWindow *>(c);
    auto *k = rw ? rw->getConstrainer() : nullptr;
    if (!k) return {};
    return {k->getMinimumWidth(), k->getMinimumHeight(), k->getMaximumWidth(), k->getMaximumHeight()};
}

TEST_F(Windows, AttributesComeFromTheOwnerOrTheWindow) {
    Owner *o = owner("attrs", {100, 100, 400, 300});
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    // Forwarded to the owner both ways.
    EXPECT_EQ(object_attr_getsym(w, S("title")), S("attrs"));
    object_attr_setchar(w, S("dirty"), 1);
    EXPECT_EQ(o->dirty, 1);
    object_attr_setsym(w, S("title"), S("renamed"));
    EXPECT_EQ(o->title, S("renamed"));
    EXPECT_EQ(comp(w)->getName(), "renamed");
    EXPECT_EQ(object_attr_getobj(w, S("assoc")), &o->ob);
    EXPECT_EQ(object_attr_getchar(w, S("reallyhasmenu")), 1);
    EXPECT_EQ(object_attr_getchar(w, S("hasmenu")), 1);
    // The window's own state.
    double r[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(w, S("rect"), 4, r), 4);
    EXPECT_EQ(juce::Rectangle<int>(int(r[0]), int(r[1]), int(r[2]), int(r[3])), juce::Rectangle<int>(100, 100, 400, 300));
    const double nr[4] = {120, 130, 500, 200};
    EXPECT_EQ(object_attr_setdouble_array(w, S("rect"), 4, nr), ZAM_ERR_NONE);
    EXPECT_EQ(bounds(w), juce::Rectangle<int>(120, 130, 500, 200));
    const double ns[2] = {300.7, 250.2};
    EXPECT_EQ(object_attr_setdouble_array(w, S("size"), 2, ns), ZAM_ERR_NONE);
    EXPECT_EQ(bounds(w), juce::Rectangle<int>(120, 130, 300, 250)); // truncated, the position kept
    // Too few values: refused, nothing moves.
    EXPECT_NE(object_attr_setdouble_array(w, S("rect"), 3, nr), ZAM_ERR_NONE);
    EXPECT_NE(object_attr_setdouble_array(w, S("size"), 1, ns), ZAM_ERR_NONE);
    EXPECT_EQ(bounds(w), juce::Rectangle<int>(120, 130, 300, 250));
    EXPECT_EQ(object_attr_getchar(w, S("hasgrow")), 1);
    object_attr_setchar(w, S("hasgrow"), 0);
    EXPECT_EQ(object_attr_getchar(w, S("hasgrow")), 0);
    EXPECT_FALSE(dynamic_cast<juce::ResizableWindow *>(comp(w))->isResizable());
    // The only window: nothing in front or behind.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (jwind_getnext(w) == nullptr) {
        EXPECT_NE(object_attr_getvalueof(w, S("next"), &ac, &av), ZAM_ERR_NONE);
    }
    if (av) sysmem_freeptr(av);
}

TEST_F(Windows, StyleChangesRecreateTheDesktopWindowOnlyWhenTheyChangeSomething) {
    Owner *o = owner("style", {200, 150, 420, 320});
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    const long before = recreations(w);
    EXPECT_EQ(style(w) & 0xF8, 0xF8); // title bar, resizable, all three buttons
    object_attr_setchar(w, S("floating"), 1);
    EXPECT_EQ(recreations(w), before + 1);
    EXPECT_EQ(o->recreated, 1);
    EXPECT_EQ(o->restored, 1);
    EXPECT_TRUE(style(w) & 0x400);
    EXPECT_EQ(object_attr_getchar(w, S("floating")), 1);
    EXPECT_TRUE(comp(w)->isAlwaysOnTop());
    object_attr_setchar(w, S("floating"), 1); // no change: no recreation
    EXPECT_EQ(recreations(w), before + 1);
    // No title bar: the platform window is made without one, in place.
    object_attr_setchar(w, S("hastitlebar"), 0);
    EXPECT_EQ(recreations(w), before + 2);
    EXPECT_TRUE(style(w) & 0x800);
    EXPECT_FALSE(style(w) & 0x8);
    EXPECT_EQ(object_attr_getchar(w, S("hastitlebar")), 0);
    ASSERT_NE(comp(w)->getPeer(), nullptr);
    EXPECT_FALSE(comp(w)->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar);
    EXPECT_EQ(bounds(w), juce::Rectangle<int>(200, 150, 420, 320));
    EXPECT_TRUE(comp(w)->isVisible());
    object_attr_setchar(w, S("hastitlebar"), 1);
    EXPECT_TRUE(comp(w)->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar);
    // The buttons: each set recreates; the close button decides closeall's
    // first pass.
    object_attr_setchar(w, S("hasclose"), 0);
    EXPECT_EQ(object_attr_getchar(w, S("hasclose")), 0);
    EXPECT_EQ(jwind_canclose(w), 0);
    EXPECT_FALSE(comp(w)->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasCloseButton);
    object_attr_setchar(w, S("haszoom"), 0);
    object_attr_setchar(w, S("hasminimize"), 0);
    EXPECT_EQ(style(w) & 0xE0, 0);
    EXPECT_EQ(recreations(w), before + 6);
    // Full screen and back.
    object_attr_setchar(w, S("floating"), 0);
    object_attr_setchar(w, S("fullscreen"), 1);
    EXPECT_EQ(object_attr_getchar(w, S("fullscreen")), 1);
    object_attr_setchar(w, S("fullscreen"), 0);
    EXPECT_EQ(object_attr_getchar(w, S("fullscreen")), 0);
    EXPECT_TRUE(comp(w)->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar);
    // Topmost keeps the window above the others.
    object_method(w, S("topmost"), nullptr, reinterpret_cast<void *>(1));
    EXPECT_TRUE(comp(w)->isAlwaysOnTop());
    object_method(w, S("topmost"), nullptr, reinterpret_cast<void *>(0));
    EXPECT_FALSE(comp(w)->isAlwaysOnTop());
}

TEST_F(Windows, OldWindowMessagesApplyTogetherWithOneRecreation) {
    Owner *o = owner("old", {100, 100, 300, 200});
    o->nviewrect = 0;
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    // Size limits, clamped.
    const struct {
        std::vector<std::string> words;
        juce::Rectangle<int> want; // min w, min h, max w, max h
    } constrain[] = {
        {{"constrain", "10", "10", "20000", "40000"}, {50, 50, 20000, 32768}},
        {{"constrain", "300", "300", "100", "100"}, {300, 300, 300, 300}},
        {{"constrain"}, {50, 50, 32768, 32768}},
        {{"constrain", "-5", "99999"}, {50, 32768, 32768, 32768}},
    };
    for (const auto &c : constrain) {
        window_msg(w, c.words);
        EXPECT_EQ(limits(w, comp(w)), c.want) << c.words.size();
    }
    // Style words gather until "exec", which recreates once.
    const long before = recreations(w);
    window_msg(w, {"flags", "notitle", "nozoom", "noclose", "float", "nominimize"});
    EXPECT_EQ(recreations(w), before);
    EXPECT_EQ(object_attr_getchar(w, S("haszoom")), 1);
    window_msg(w, {"exec"});
    EXPECT_EQ(recreations(w), before + 1);
    EXPECT_EQ(style(w) & 0xCE8, 0xC00); // floating, plain, no title bar, no buttons
    // The list stops at the first word that is not a symbol.
    window_msg(w, {"flags", "nogrow", "5", "nofloat"});
    window_msg(w, {"exec"});
    EXPECT_EQ(object_attr_getchar(w, S("hasgrow")), 0);
    EXPECT_EQ(object_attr_getchar(w, S("floating")), 1);
    // At most twenty flags wait for "exec": the 21st is dropped.
    std::vector<std::string> many = {"flags"};
    for (int i = 0; i < 20; i++) many.push_back("grow");
    many.push_back("title");
    window_msg(w, many);
    window_msg(w, {"exec"});
    EXPECT_EQ(object_attr_getchar(w, S("hasgrow")), 1);
    EXPECT_EQ(object_attr_getchar(w, S("hastitlebar")), 0);
    // "size" takes left, top, right, bottom into the owner's rectangle.
    window_msg(w, {"size", "100", "50", "500", "350"});
    window_msg(w, {"exec"});
    ASSERT_EQ(o->nviewrect, 4);
    EXPECT_EQ(atom_getlong(o->viewrect + 0), 100);
    EXPECT_EQ(atom_getlong(o->viewrect + 1), 50);
    EXPECT_EQ(atom_getlong(o->viewrect + 2), 400);
    EXPECT_EQ(atom_getlong(o->viewrect + 3), 300);
    // Bad and missing arguments: an error or nothing, never a crash.
    o->nviewrect = 0;
    window_msg(w, {"size", "1", "2"});
    window_msg(w, {"exec"});
    EXPECT_EQ(o->nviewrect, 0);
    {
        PostCapture pc;
        window_msg(w, {});
        window_msg(w, {"7"});
        size_t bad = 0;
        for (const auto &e : pc.entries()) bad += e.text == "patcher: window: bad arguments";
        EXPECT_EQ(bad, 2u) << pc.dump();
        window_msg(w, {"nosuchword", "1"});
        window_msg(w, {"zoom"});
        window_msg(w, {"gettitle"}); // no "thispatcher" outlet: no answer
        window_msg(w, {"getflags"});
        window_msg(w, {"getsize"});
    }
}

// The lines written read back through the same messages to the same state.
TEST_F(Windows, SavedWindowLinesReadBackToTheSameState) {
    Owner *o = owner("saved", {140, 160, 500, 400});
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    window_msg(w, {"flags", "nozoom", "float", "nominimize"});
    window_msg(w, {"constraincontent", "200", "100", "800", "600"});
    window_msg(w, {"exec"});
    const double view[4] = {140, 160, 500, 400};
    for (int i = 0; i < 4; i++) atom_setfloat(o->viewrect + i, view[i]);
    o->nviewrect = 4;
    void *b = binbuf_new();
    object_method(w, S("savewindow"), b, S("#P"));
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    ASSERT_EQ(binbuf_totext(b, h, &len), 0);
    std::string text(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    EXPECT_NE(text.find("#P window flags grow close nozoom float menu nominimize"), std::string::npos) << text;
    EXPECT_NE(text.find("window constraincontent 200 100 800 600"), std::string::npos) << text;
    EXPECT_EQ(text.find("window constrain "), std::string::npos) << text;
    EXPECT_NE(text.find("window size 140 160 640 560"), std::string::npos) << text;
    EXPECT_NE(text.find("window title"), std::string::npos) << text;
    EXPECT_NE(text.find("window exec"), std::string::npos) << text;
    // Read back into a fresh window.
    Owner *o2 = owner("copy");
    t_object *w2 = wind(o2);
    ASSERT_NE(w2, nullptr);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> words;
        std::string line = text.substr(start, end - start), word;
        for (char ch : line + " ") {
            if (ch == ' ' || ch == '\n' || ch == '\t') {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        if (words.size() > 2) window_msg(w2, std::vector<std::string>(words.begin() + 2, words.end()));
        start = end + 1;
    }
    EXPECT_EQ(style(w2), style(w));
    EXPECT_EQ(atom_getlong(o2->viewrect + 2), 500);
    EXPECT_EQ(atom_getlong(o2->viewrect + 3), 400);
    EXPECT_EQ(limits(w2, comp(w2)), limits(w, comp(w)));
}

TEST_F(Windows, WindowOrderMessagesWalkAndRestack) {
    t_object *a = wind(owner("a")), *b = wind(owner("b")), *c = wind(owner("c"));
    ASSERT_TRUE(a && b && c);
    for (t_object *w : {a, b, c}) object_method(w, S("vis"));
    EXPECT_EQ(jwind_gettopwindow(), c);
    void *assoc = nullptr;
    EXPECT_EQ(object_method(c, S("getassoc"), &assoc), object_attr_getobj(c, S("assoc")));
    EXPECT_EQ(assoc, object_attr_getobj(c, S("assoc")));
    EXPECT_EQ(jwind_getnext(c), b);
    EXPECT_EQ(jwind_getprev(b), c);
    EXPECT_EQ(object_attr_getobj(b, S("next")), a);
    EXPECT_EQ(object_attr_getobj(b, S("prev")), c);
    // To the back: c goes behind a.
    typedmess(c, S("sendwindowtoback"), 0, nullptr);
    EXPECT_EQ(jwind_gettopwindow(), b);
    EXPECT_EQ(jwind_getbottomwindow(), c);
    // "nextwindow" on the bottom window: it goes to the back and the top
    // window to the front.
    typedmess(c, S("nextwindow"), 0, nullptr);
    EXPECT_EQ(jwind_gettopwindow(), b);
    EXPECT_EQ(jwind_getbottomwindow(), c);
    // "nextwindow" on the top window brings the one behind it forward.
    typedmess(b, S("nextwindow"), 0, nullptr);
    EXPECT_EQ(jwind_gettopwindow(), a);
    EXPECT_EQ(jwind_getbottomwindow(), b);
    // "previouswindow" on the top window: the bottom one comes forward.
    typedmess(a, S("previouswindow"), 0, nullptr);
    EXPECT_EQ(jwind_gettopwindow(), b);
    object_method(a, S("sendbehind"), c);
    EXPECT_EQ(jwind_getbottomwindow(), a);
    object_method(a, S("bringtofront"));
    EXPECT_EQ(jwind_gettopwindow(), a);
    // "iterate": every window front first until one answers nonzero.
    struct Seen {
        std::vector<t_object *> winds;
        t_object *stop = nullptr;
    } seen;
    const t_jwind_iterfn fn = [](t_object *owner, void *arg, t_object *jw) -> t_atom_long {
        auto *s = static_cast<Seen *>(arg);
        EXPECT_EQ(object_attr_getobj(jw, S("assoc")), owner);
        s->winds.push_back(jw);
        return jw == s->stop ? 7 : 0;
    };
    t_class *k = class_findbyname(S("nobox"), S("jwind"));
    method iterate = class_method(k, S("iterate"));
    ASSERT_NE(iterate, nullptr);
    iterate(reinterpret_cast<void *>(fn), &seen);
    std::vector<t_object *> mine;
    for (t_object *w : seen.winds)
        if (w == a || w == b || w == c) mine.push_back(w);
    EXPECT_EQ(mine, (std::vector<t_object *>{a, b, c}));
    seen = Seen{{}, b};
    EXPECT_EQ(jwind_iterate(fn, &seen), 7);
    EXPECT_EQ(seen.winds.back(), b);
    // The platform handle finds its window.
    void *h = object_method(b, S("getsyswind"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(jwind_fromsyswind(h), b);
    EXPECT_EQ(jwind_withnativehandle(h), b);
    EXPECT_EQ(jwind_fromsyswind(nullptr), nullptr);
    // Screen and window coordinates, both ways.
    double cx = 0, cy = 0;
    const auto at = bounds(b).getTopLeft();
    object_method(b, S("screentocanvas"), reinterpret_cast<void *>(static_cast<t_ptr_int>(at.x + 10)),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(at.y + 20)), &cx, &cy);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 20);
    object_method(b, S("movetomainscreen"));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ(bounds(b).getTopLeft(), area.getTopLeft() + juce::Point<int>(100, 100));
    // Requests that only repaint or report.
    for (int i = 0; i < 3; i++) object_method(b, S("repaint"));
    typedmess(b, S("refresh"), 0, nullptr);
    typedmess(b, S("selectwindow"), 0, nullptr);
    EXPECT_EQ(object_method(b, S("focusonvis")), reinterpret_cast<void *>(1));
    EXPECT_EQ(object_method(b, S("paintsbackground")), reinterpret_cast<void *>(1));
    wintest::settle(4);
}

TEST_F(Windows, ClosingAskesTheDirtySubpatcherWindowsFirst) {
    const std::string sub = treetest::patcher_json({});
    t_object *top = treetest::load_text(treetest::file_json(treetest::patcher_json({{"obj-1", "p s", sub}})));
    ASSERT_NE(top, nullptr);
    t_object *s = treetest::sub_of(top, "obj-1");
    ASSERT_NE(s, nullptr);
    const struct {
        short parent_okclose; // the top window's owner's answer (dirty when nonzero)
        short child_okclose;  // the subpatcher window's owner's answer
        t_atom_long result;
        std::vector<std::string> closed;
    } cases[] = {
        {0, 3, 0, {"child", "parent"}},  // clean parent: the dirty child closes first
        {3, 3, 0, {"parent"}},           // the parent closes without asking: the child is not asked
        {2, 3, 0, {"parent"}},           // discarded: neither
        {0, 4, -1, {}},                  // the child cancels: the parent stays too
    };
    for (const auto &k : cases) {
        Owner *p = owner("parent"), *c = owner("child");
        p->patcher = top;
        c->patcher = s;
        p->dirty = k.parent_okclose != 0;
        p->okclose = k.parent_okclose;
        c->dirty = 1;
        c->okclose = k.child_okclose;
        t_object *wp = wind(p), *wc = wind(c);
        ASSERT_TRUE(wp && wc);
        g_closed.clear();
        EXPECT_EQ(jwind_close(wp), k.result);
        EXPECT_EQ(g_closed, k.closed);
    }
    object_free(top);
}

// Save as: the name offered, the dialog's answer to "saveto", cancel.
zam_dialog_request g_asked;
bool g_accept = true;
std::string g_chosen;
zam_dialog_reply fake_dialog(const zam_dialog_request &r) {
    g_asked = r;
    zam_dialog_reply rep;
    rep.accepted = g_accept;
    rep.path = g_chosen;
    return rep;
}

TEST_F(Windows, SaveAsOffersTheOwnersNameAndSavesThroughTheOwner) {
    const zam_dialog_runner old = dialogs_setrunner(fake_dialog);
    const std::string dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().toStdString();
    g_chosen = dir + "/chosen.zampat";
    const struct {
        const char *name;
        const char *filename;
        bool accept;
        long saveto;
        const char *offered;
        t_atom_long result;
    } cases[] = {
        {"doc", nullptr, true, 0, "doc.zampat", 0},          // the default extension appended
        {"doc.txt", nullptr, true, 0, "doc.txt", 0},         // a suffix of the owner's type stays
        {"x", "file.bin", true, 0, "file.bin.zampat", 0},    // "filename" before "name"
        {nullptr, nullptr, true, 0, "Untitled.zampat", 0},   // no name at all
        {"doc", nullptr, false, 0, "doc.zampat", -1},        // cancelled
        {"doc", nullptr, true, 5, "doc.zampat", 5},          // the owner's failure is the answer
    };
    for (const auto &k : cases) {
        Owner *o = owner("t");
        o->name = k.name ? S(k.name) : nullptr;
        o->filename = k.filename ? S(k.filename) : nullptr;
        o->saveto = k.saveto;
        g_accept = k.accept;
        t_object *w = wind(o);
        ASSERT_NE(w, nullptr);
        log.clear();
        // Without a file path, save runs save as.
        EXPECT_EQ(jwind_save(w), k.result) << k.offered;
        EXPECT_EQ(g_asked.default_name, k.offered);
        EXPECT_EQ(g_asked.kind, zam_dialog_request::Save);
        if (k.accept) {
            EXPECT_EQ(log, std::vector<std::string>{"saveto chosen.zampat 0"}) << k.offered;
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
    dialogs_setrunner(old);
}

// The modal text editor: placed beside its owner on the owner's display,
// Return and Escape end it as the flag says, and no window closes while it
// is up.
TEST_F(Windows, TheModalTextEditorReturnsItsText) {
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::Component ownercomp;
    ownercomp.setBounds(area.getRight() - 100, area.getY() + 40, 50, 30);
    ownercomp.addToDesktop(0);
    ownercomp.setVisible(true);
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    const struct {
        bool returnEnds;
        std::vector<int> keys; // key codes pressed in the editor
        int result;
        std::string text;
    } cases[] = {
        {true, {juce::KeyPress::returnKey}, 1, "hello"},
        {false, {juce::KeyPress::returnKey}, -1, "hello\n"}, // a new line; OK then pressed
        {false, {juce::KeyPress::escapeKey}, 0, "hello"},
    };
    for (const auto &k : cases) {
        ModalEditorWindow ed(&ownercomp, "hello", "Type:", k.returnEnds);
        EXPECT_EQ(ed.getRight(), area.getRight());
        EXPECT_EQ(ed.getY(), area.getY() + 40 + 25);
        EXPECT_EQ(ed.getWidth(), 418);
        EXPECT_EQ(ed.getHeight(), 260);
        // Closing a window is refused without a question while it is up.
        Owner *o = owner("blocked");
        o->dirty = 1;
        t_object *w = wind(o);
        ASSERT_NE(w, nullptr);
        log.clear();
        EXPECT_EQ(jwind_close(w), -1);
        EXPECT_TRUE(log.empty());
        ModalEditorComponent *c = ed.editorComponent();
        ASSERT_NE(c, nullptr);
        c->editor().moveCaretToEnd();
        std::vector<std::function<bool()>> steps;
        steps.push_back([&] {
            if (!ed.isShowing()) return false;
            xt.focus(ed);
            wintest::settle(2);
            c->editor().grabKeyboardFocus();
            return c->editor().hasKeyboardFocus(true);
        });
        for (int key : k.keys)
            steps.push_back([&, key] {
                wintest::key(c->editor(), juce::KeyPress(key));
                return true;
            });
        if (k.result == -1)
            steps.push_back([&] {
                c->okButton().triggerClick();
                return true;
            });
        wintest::Steps run(steps);
        const int result = ed.runModalLoop();
        EXPECT_EQ(result, k.result == -1 ? 1 : k.result);
        juce::String text;
        ed.getEditorText(text);
        EXPECT_EQ(text.toStdString(), k.text);
    }
}

// A quit request from outside: cancelled while a window's owner cancels
// its close (-128, the program runs on), granted once every window closes.
TEST_F(Windows, AQuitRequestThatIsCancelledAnswersUserCanceled) {
    zamobject_setquithook(app_quit);
    g_app_quits = 0;
    g_zam_quit = 0;
    Owner *o = owner("keeps");
    o->dirty = 1;
    o->okclose = 4;
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    EXPECT_EQ(ae_quit(), APPEVENT_USERCANCELED);
    EXPECT_EQ(g_app_quits, 0);
    o->okclose = 3;
    EXPECT_EQ(ae_quit(), 0);
    EXPECT_EQ(g_app_quits, 1);
    zamobject_setquithook(nullptr);
    g_zam_quit = 0;
}

// A window whose owner takes its time to go away after "close" (as a
// patcher does) is asked about and closed once by a quit, not again by the
// pass over the windows that cannot close.
TEST_F(Windows, AQuitAsksAboutEachDirtyWindowOnce) {
    zamobject_setquithook(app_quit);
    g_app_quits = 0;
    g_zam_quit = 0;
    Owner *o = owner("lingers");
    o->dirty = 1;
    o->okclose = 2; // Don't Save
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    EXPECT_EQ(ae_quit(), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("okclose", 0) == 0; }), 1);
    EXPECT_EQ(g_app_quits, 1);
    zamobject_setquithook(nullptr);
    g_zam_quit = 0;
}

// What the old queries answer through the outlet of the "thispatcher"
// passing them on.
struct Heard {
    t_object ob;
};
std::vector<std::string> g_heard;
void *heard_anything(Heard *, t_symbol *s, long argc, t_atom *argv) {
    std::string line = s->s_name;
    for (long i = 0; i < argc; i++)
        line += " " + (atom_gettype(argv + i) == A_SYM ? std::string(atom_getsym(argv + i)->s_name)
                                                       : std::to_string(static_cast<long>(atom_getlong(argv + i))));
    g_heard.push_back(line);
    return nullptr;
}
t_class *heard_class() {
    static t_class *c = [] {
        t_class *k = class_new("jwindtest_heard", nullptr, nullptr, sizeof(Heard), nullptr, 0);
        class_addmethod(k, as_method(heard_anything), "anything", A_GIMME, 0);
        class_register(S("box"), k);
        return k;
    }();
    return c;
}

TEST_F(Windows, OldQueriesAnswerThroughTheThispatcherOutlet) {
    auto *src = static_cast<t_object *>(object_alloc(heard_class()));
    auto *dst = static_cast<t_object *>(object_alloc(heard_class()));
    void *out = outlet_new(src, nullptr);
    ASSERT_EQ(outlet_add(out, dst), 0);
    t_object *bound = S("g_thispatcher_out")->s_thing;
    S("g_thispatcher_out")->s_thing = reinterpret_cast<t_object *>(&g_thispatcher_out);
    void *was = g_thispatcher_out;
    g_thispatcher_out = out;
    Owner *o = owner("asked", {100, 80, 300, 200});
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    g_heard.clear();
    window_msg(w, {"gettitle"});
    window_msg(w, {"getflags"});
    window_msg(w, {"getsize"}); // without a view rectangle: the window's bounds
    window_msg(w, {"flags", "notitle", "nozoom", "float"});
    window_msg(w, {"exec"});
    const double view[4] = {10.9, 20.2, 300.5, 200.7};
    for (int i = 0; i < 4; i++) atom_setfloat(o->viewrect + i, view[i]);
    o->nviewrect = 4;
    window_msg(w, {"gettitle"});
    window_msg(w, {"getflags"});
    window_msg(w, {"getsize"}); // each value truncated before the sums
    EXPECT_EQ(g_heard, (std::vector<std::string>{"window title", "window flags grow close zoom nofloat minimize",
                                                 "window size 100 80 400 280", "window notitle",
                                                 "window flags grow close nozoom float minimize",
                                                 "window size 10 20 310 220"}));
    g_thispatcher_out = was;
    S("g_thispatcher_out")->s_thing = bound;
    object_free(src);
    object_free(dst);
}

TEST_F(Windows, AllWindowsActiveStopsClicksBringingWindowsToTheFront) {
    t_object *z = S("zam")->s_thing;
    Owner *o = owner("active");
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    EXPECT_TRUE(comp(w)->isBroughtToFrontOnMouseClick());
    log.clear();
    object_attr_setchar(z, S("allwindowsactive"), 1);
    EXPECT_FALSE(comp(w)->isBroughtToFrontOnMouseClick());
    EXPECT_NE(std::find(log.begin(), log.end(), "invalidatetoolbar"), log.end());
    object_method(w, S("invis"));
    object_method(w, S("vis")); // shown again: still so
    EXPECT_FALSE(comp(w)->isBroughtToFrontOnMouseClick());
    object_attr_setchar(z, S("allwindowsactive"), 0);
    EXPECT_TRUE(comp(w)->isBroughtToFrontOnMouseClick());
}

// Deactivating the program takes away the pop-up menus (and the other
// temporary windows).
TEST_F(Windows, DeactivationRemovesTheTemporaryWindows) {
    Owner *o = owner("menu");
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    juce::PopupMenu m;
    m.addItem(1, "one");
    m.addItem(2, "two");
    m.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(comp(w)));
    ASSERT_TRUE(wintest::pump_until([] { return !wintest::menu_windows().empty(); }));
    EXPECT_EQ(app_activate(0), APPEVENT_NOTHANDLED);
    EXPECT_TRUE(wintest::pump_until([] { return wintest::menu_windows().empty(); }));
    app_activate(1);
}

// While the active window is locked, another window taking the focus does
// not become the active window.
TEST_F(Windows, TheActiveWindowLockKeepsTheActiveWindow) {
    content.setWantsKeyboardFocus(true);
    juce::Component other;
    other.setWantsKeyboardFocus(true);
    Owner *a = owner("first"), *b = owner("second");
    a->content = &content;
    b->content = &other;
    t_object *wa = wind(a), *wb = wind(b);
    ASSERT_TRUE(wa && wb);
    object_method(wa, S("vis"));
    object_method(wb, S("vis"));
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    // The focus is given once and then waited for (given again and again,
    // the display's focus events can cross the toolkit's checks of them).
    const auto activate = [&](t_object *w) {
        auto *tw = dynamic_cast<juce::TopLevelWindow *>(comp(w));
        for (int tries = 0; tries < 5; tries++) {
            wintest::pump_until([&] { return tw->isShowing() && tw->getPeer(); }, 2000);
            if (tries) {
                xt.unfocus();
                wintest::settle(4);
            }
            xt.focus(*tw);
            if (wintest::pump_until([&] { return tw->isActiveWindow(); }, 2000)) return true;
        }
        return false;
    };
    ASSERT_TRUE(activate(wa));
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getobj(S("zam")->s_thing, S("activewindow")) == wa; }));
    jwind_setlockactivewindow(1);
    EXPECT_EQ(jwind_getlockactivewindow(), 1);
    ASSERT_TRUE(activate(wb));
    wintest::settle(10);
    EXPECT_EQ(object_attr_getobj(S("zam")->s_thing, S("activewindow")), wa);
    EXPECT_EQ(object_attr_getchar(wb, S("active")), 0);
    // Unlocked, activation is reported again.
    jwind_setlockactivewindow(0);
    EXPECT_EQ(jwind_getlockactivewindow(), 0);
    ASSERT_TRUE(activate(wa));
    EXPECT_TRUE(wintest::pump_until([&] { return object_attr_getchar(wa, S("active")) == 1; }));
    EXPECT_EQ(object_attr_getobj(S("zam")->s_thing, S("activewindow")), wa);
    object_method(wa, S("invis"));
    object_method(wb, S("invis"));
    a->content = b->content = nullptr;
}

// "zoomwindow" does what the zoom button does: fills the screen and back;
// "minimize" leaves a floating window alone.
TEST_F(Windows, ZoomFillsTheScreenAndBack) {
    Owner *o = owner("zoom", {100, 100, 300, 200});
    t_object *w = wind(o);
    ASSERT_NE(w, nullptr);
    object_method(w, S("vis"));
    typedmess(w, S("zoomwindow"), 0, nullptr);
    EXPECT_EQ(object_attr_getchar(w, S("zoomed")), 1);
    typedmess(w, S("zoomwindow"), 0, nullptr);
    EXPECT_EQ(object_attr_getchar(w, S("zoomed")), 0);
    object_attr_setchar(w, S("floating"), 1);
    typedmess(w, S("minimize"), 0, nullptr);
    EXPECT_EQ(object_attr_getchar(w, S("minimized")), 0);
    t_atom id;
    atom_setlong(&id, 3); // a Window-menu item id: reported, nothing else
    typedmess(w, S("restore"), 1, &id);
    EXPECT_TRUE(comp(w)->isVisible());
}

// The modal editor follows its owner component when that moves.
TEST_F(Windows, TheModalEditorFollowsItsOwner) {
    juce::Component ownercomp;
    ownercomp.setBounds(200, 150, 60, 30);
    ownercomp.addToDesktop(0);
    ownercomp.setVisible(true);
    ModalEditorWindow ed(&ownercomp, "", "Prompt", false);
    EXPECT_EQ(ed.getPosition(), juce::Point<int>(225, 175));
    ownercomp.setTopLeftPosition(300, 220);
    EXPECT_EQ(ed.getPosition(), juce::Point<int>(325, 245));
    ed.exitModalState(0);
}

// "clean" marks the patcher of every window clean (here an object with a
// "dirty" attribute stands for the patcher).
TEST_F(Windows, CleanMarksEveryWindowsPatcherClean) {
    std::vector<Owner *> patchers;
    for (int i = 0; i < 2; i++) {
        Owner *p = owner("patcher");
        p->dirty = 1;
        Owner *o = owner("view");
        o->patcher = &p->ob;
        ASSERT_NE(wind(o), nullptr);
        patchers.push_back(p);
    }
    Owner *bare = owner("no patcher"); // an owner without one is passed over
    bare->dirty = 1;
    ASSERT_NE(wind(bare), nullptr);
    typedmess(S("zam")->s_thing, S("clean"), 0, nullptr);
    for (Owner *p : patchers) EXPECT_EQ(p->dirty, 0);
    EXPECT_EQ(bare->dirty, 1);
    EXPECT_EQ(wind_clean(nullptr), 0);
}

} // namespace
