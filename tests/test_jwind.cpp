// Top-level windows on a display (run under xvfb-run; without one the
// windows are not made): the cascade, the owner's rectangle, title and
// dirty state, activation into "activewindow", the close sequence with the
// owner's answers and the save question answered through XTEST, closing
// all, the window order, bad rectangles and titles.
#include "zam_test_support.h"
#include "window_test_support.h"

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
};

void *owner_getcomponent(Owner *x, juce::Component **c) {
    if (c) *c = x->content;
    return nullptr;
}

void *owner_close(Owner *x) {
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
    object_method(w1, S("vis"));
    object_method(w2, S("vis"));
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
