// The web-view box in a real patcher window (run under xvfb-run,
// JwebWindow.*): a local page served from a file shows live over the box in
// a locked view (read off the display itself, since the page is drawn by
// the web view's own process) and a grey placeholder with the address in an
// unlocked one; back and forward walk the pages read; links of a local page
// reach the outlet ("zammessage:") or are refused ("zam:" selectors pages
// may not send); the pages' script object offers "exec" alone; find counts
// matches per view.  Snapshots of the display are kept as artefacts.
#include "zam_test_support.h"
#include "message_recorder.h"
#include "patcher_window.h"
#include "screen_grab.h"
#include "temp_folder.h"

#include "jpatcherlib/web/jweb_internal.h"
#include "jpatcherlib/web/zamweb.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

const char *kGreen = "<html><head><title>Green page</title></head>"
                     "<body style=\"margin:0;background:#00ff00\"><p>apple apple apple</p></body></html>";
const char *kBlue = "<html><head><title>Blue page</title></head>"
                    "<body style=\"margin:0;background:#0000ff\"><p>apple</p></body></html>";
// Reports what the page's script sees of the script object.
const char *kScript = "<html><head><title>waiting</title><script>"
                      "window.onload = function () {"
                      "  var names = Object.getOwnPropertyNames(window.ZamScript).join(',');"
                      "  var ok = window.ZamScript.exec() === 'A String\\n';"
                      "  window.ZamScript.other = 1;"
                      "  document.title = typeof window.ZamScript.exec + ' ' + ok + ' ' + names + ' ' +"
                      "    (window.ZamScript.other === undefined);"
                      "};</script></head><body></body></html>";
// Tries to read another local file, after a page of the documentation has
// loaded in a frame of its own: its title tells what it could read.
const char *kReader = "<html><head><title>waiting</title><script>"
                      "function tryRead() {"
                      "  var t = 'refused';"
                      "  try {"
                      "    var r = new XMLHttpRequest();"
                      "    r.open('GET', 'secret.txt', false);"
                      "    r.send();"
                      "    if (r.responseText) t = 'read ' + r.responseText;"
                      "  } catch (e) {}"
                      "  document.title = t;"
                      "}</script></head><body>"
                      "<iframe id=\"doc\" onload=\"tryRead()\" src=\"DOCPAGE\"></iframe></body></html>";
// Follows two application links once loaded.
const char *kLinks = "<html><head><title>Links</title><script>"
                     "window.onload = function () {"
                     "  window.location.href = 'zam:quitnow';"
                     "  setTimeout(function () { window.location.href = 'zammessage:1/2.5/x'; }, 50);"
                     "};</script></head><body style=\"background:#ffffff\"></body></html>";

// Runs the display's and the kernel's queues (deferred reads, the main
// tick) until the condition holds.
bool pump(const std::function<bool()> &pred, int ms = 20000) {
    return wintest::pump_until(
        [&] {
            zam_tick();
            return pred();
        },
        ms);
}

std::string patcher_text(const std::string &url, int locked, const std::string &extra = "") {
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 460.0, 340.0 ], \"locked\" : " +
           std::to_string(locked) +
           ", \"boxes\" : [ { \"box\" : { \"zamclass\" : \"jweb\", \"id\" : \"obj-1\", "
           "\"patching_rect\" : [ 40.0, 40.0, 300.0, 200.0 ], " + extra + "\"url\" : \"" +
           url + "\" } } ], \"lines\" : [ ] } }";
}

class JwebWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        if (zam_web::helper_path().empty()) GTEST_SKIP() << "built without WebKitGTK";
        start();
        dir.write("green.html", kGreen);
        dir.write("blue.html", kBlue);
        dir.write("script.html", kScript);
        dir.write("links.html", kLinks);
        dir.write("secret.txt", "the user's own text");
        recorder::g_log.clear();
    }
    void TearDown() override {
        if (!wintest::have_display() || !gui) return;
        if (rec) freeobject(&rec->ob);
        close();
    }
    std::string url(const char *name) { return "file://" + dir.sys(name); }
    void open_with(const char *page, int locked, const std::string &extra = "") {
        ASSERT_NO_FATAL_FAILURE(open(patcher_text(url(page), locked, extra).c_str()));
        b = reinterpret_cast<t_jweb *>(box("obj-1"));
        ASSERT_NE(b, nullptr);
        rec = recorder::make(recorder::recording_class("jwebwin_rec"), 1);
        ASSERT_EQ(outlet_add(b->outlet, rec), 0);
    }
    bool heard(const std::string &what) {
        for (const std::string &l : recorder::g_log)
            if (l == "1:" + what) return true;
        return false;
    }
    bool wait_title(const char *t, int ms = 20000) {
        const bool ok = pump([&] { return b->title == S(t); }, ms);
        if (!ok) {
            std::vector<zam_web::ZamWeb *> webs = jweb_instances(b);
            ADD_FAILURE() << "url " << b->url->s_name << " navigated " << b->navigated->s_name << " pending "
                          << (b->pendingurl ? b->pendingurl->s_name : "-") << " views " << webs.size() << " running "
                          << (webs.empty() ? -1 : webs[0]->running()) << " plug " << (webs.empty() ? 0 : webs[0]->plugId);
        }
        return ok;
    }
    // The display's pixels over the box.
    juce::Image shot(const std::string &name) {
        zam_editor::BoxComponent *bc = comp("obj-1");
        const juce::Rectangle<int> area = bc->getScreenBounds();
        return wintest::keep_png(grab.grab(area), name);
    }
    // Waits until the display shows the colour at the box's centre.
    bool wait_colour(juce::Colour c, int ms = 20000) {
        return pump(
            [&] {
                juce::Image img = shot("jweb_wait");
                return wintest::colour_distance(img.getPixelAt(img.getWidth() / 2, img.getHeight() - 20), c) < 24;
            },
            ms);
    }
    TempFolder dir{"jwebwin"};
    wintest::ScreenGrab grab;
    t_jweb *b = nullptr;
    recorder::Rec *rec = nullptr;
};

} // namespace

TEST_F(JwebWindow, ALockedViewShowsTheLivePageAndAnUnlockedOneThePlaceholder) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page")) << b->title->s_name;
    ASSERT_TRUE(wait_colour(juce::Colour(0, 255, 0)));
    juce::Image page = shot("jweb_locked_page");
    EXPECT_LT(wintest::pixels_unlike(page, page.getBounds().reduced(4, 40), juce::Colour(0, 255, 0)),
              page.getWidth() * page.getHeight() / 10)
        << "the page fills the box";
    EXPECT_TRUE(heard("title Green page"));
    EXPECT_TRUE(heard("url " + url("green.html")));
    // Unlocked: the page goes, the placeholder paints the box grey with
    // its address.
    object_attr_setchar(v, S("locked"), 0);
    wintest::settle(20);
    t_jrgba grey;
    set_jrgba_from_palette_index(21, &grey);
    const juce::Colour placeholder = juce::Colour::fromFloatRGBA(static_cast<float>(grey.red), static_cast<float>(grey.green),
                                                                 static_cast<float>(grey.blue), 1.0f);
    ASSERT_TRUE(wait_colour(placeholder, 5000));
    juce::Image unlocked = shot("jweb_unlocked_placeholder");
    EXPECT_LT(wintest::colour_distance(unlocked.getPixelAt(10, unlocked.getHeight() - 10), placeholder), 24);
    EXPECT_GT(wintest::pixels_unlike(unlocked, juce::Rectangle<int>(0, 10, unlocked.getWidth(), 20), placeholder), 10)
        << "the address is written on it";
    // Locked again: the page is back.
    object_attr_setchar(v, S("locked"), 1);
    EXPECT_TRUE(wait_colour(juce::Colour(0, 255, 0)));
}

TEST_F(JwebWindow, BackAndForwardWalkThePagesRead) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    t_atom a;
    atom_setsym(&a, gensym(url("blue.html").c_str()));
    object_method_typed(b, S("read"), 1, &a, nullptr);
    ASSERT_TRUE(wait_title("Blue page"));
    ASSERT_TRUE(wait_colour(juce::Colour(0, 0, 255)));
    object_method(b, S("back"));
    ASSERT_TRUE(wait_title("Green page"));
    EXPECT_TRUE(wait_colour(juce::Colour(0, 255, 0)));
    EXPECT_EQ(b->url, gensym(url("green.html").c_str()));
    char can = 0;
    object_method(b, S("canforward"), &can);
    EXPECT_EQ(can, 1) << ::testing::PrintToString(recorder::g_log);
    object_method(b, S("forward"));
    ASSERT_TRUE(wait_title("Blue page"));
    EXPECT_EQ(b->url, gensym(url("blue.html").c_str()));
    object_method(b, S("canforward"), &can);
    EXPECT_EQ(can, 0) << "back then forward adds no stack entries";
}

TEST_F(JwebWindow, LinksOfAPageReachTheOutletOrAreRefused) {
    PostCapture posts;
    ASSERT_NO_FATAL_FAILURE(open_with("links.html", 1));
    ASSERT_TRUE(pump([&] { return heard("zammessage 1 2.50 x"); }, 20000)) << posts.dump();
    EXPECT_TRUE(posts.contains("jweb: a page may not send \"quitnow\" to zam")) << posts.dump();
    // The page stays: an application address is never loaded.
    EXPECT_EQ(b->url, gensym(url("links.html").c_str()));
}

TEST_F(JwebWindow, ThePagesScriptObjectOffersExecAlone) {
    ASSERT_NO_FATAL_FAILURE(open_with("script.html", 1));
    EXPECT_TRUE(wait_title("function true exec true")) << b->title->s_name;
}

// The documentation's pages are XML styled by the XSL style sheets around
// them, which the web view loads for pages inside the program's own "docs"
// folder; a local page elsewhere may not read other local files, not even
// after a documentation page has loaded in one of its frames.
TEST_F(JwebWindow, OnlyPagesOfTheDocumentationFolderReadTheLocalFilesAroundThem) {
    const std::string helper = zam_web::helper_path();
    const std::string docs = helper.substr(0, helper.rfind('/')) + "/docs";
    const std::string page = docs + "/vignettes/intro/docintro.zamvig.xml";
    if (!juce::File(page).existsAsFile()) GTEST_SKIP() << "no documentation beside " << helper;
    std::string reader = kReader;
    reader.replace(reader.find("DOCPAGE"), 7, "file://" + page);
    dir.write("reader.html", reader);
    ASSERT_NO_FATAL_FAILURE(open_with("reader.html", 1));
    EXPECT_TRUE(wait_title("refused")) << b->title->s_name;
    // The page itself, shown alone, takes its title from its style sheet.
    t_atom where;
    atom_setsym(&where, S(("file://" + page).c_str()));
    object_method_typed(b, S("read"), 1, &where, nullptr);
    EXPECT_TRUE(wait_title("Welcome to Zam/Ulk")) << b->title->s_name;
}

TEST_F(JwebWindow, FindCountsTheMatchesOfItsOwnView) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    std::vector<zam_web::ZamWeb *> webs = jweb_instances(b);
    ASSERT_EQ(webs.size(), 1u);
    zam_web::SearchForward(webs[0], "apple", 1);
    ASSERT_TRUE(pump([&] { return webs[0]->finder().total() == 3; })) << webs[0]->finder().total();
    EXPECT_EQ(webs[0]->finder().position(), 1);
    zam_web::SearchForward(webs[0], "apple", 0);
    EXPECT_EQ(webs[0]->finder().position(), 2);
    zam_web::SearchBackward(webs[0], "apple", 1);
    ASSERT_TRUE(pump([&] { return webs[0]->finder().position() == 3; }));
}

TEST_F(JwebWindow, TheFindBarOfTheViewSearchesThePage) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1, "\"enablefind\" : 1, "));
    ASSERT_TRUE(wait_title("Green page"));
    EXPECT_EQ(b->findview, v);
    t_atom rv;
    object_method_typed(v, S("find"), 0, nullptr, &rv);
    wintest::settle(5);
    EXPECT_TRUE(x->frame->isFindVisible()) << "the box agreed to find";
    object_method(v, S("setfindtext"), const_cast<char *>("apple"));
    object_method(b, S("findtextchanged"));
    ASSERT_NE(b->findtext, nullptr);
    EXPECT_STREQ(b->findtext, "apple");
    std::vector<zam_web::ZamWeb *> webs = jweb_instances(b);
    ASSERT_EQ(webs.size(), 1u);
    object_method(b, S("findnextclicked"));
    ASSERT_TRUE(pump([&] { return webs[0]->finder().total() == 3; })) << webs[0]->finder().total();
    object_method(b, S("findreturnkeypressed"));
    EXPECT_EQ(webs[0]->finder().position(), 2);
    object_method(b, S("findprevclicked"));
    EXPECT_EQ(webs[0]->finder().position(), 1);
    object_method(b, S("finddoneclicked"));
    wintest::settle(5);
    EXPECT_FALSE(x->frame->isFindVisible());
}

TEST_F(JwebWindow, AHiddenBoxTakesItsPageOffTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    ASSERT_TRUE(wait_colour(juce::Colour(0, 255, 0)));
    jbox_set_hidden(box("obj-1"), 1);
    wintest::settle(10);
    EXPECT_TRUE(pump([&] {
        juce::Image img = shot("jweb_hidden");
        return wintest::colour_distance(img.getPixelAt(img.getWidth() / 2, img.getHeight() - 20), juce::Colour(0, 255, 0)) >
               100;
    }, 5000));
}

// A patcher that rebuilds its window ("window flags float", "window exec")
// keeps its web view: the page is still shown, and the next page loads.
TEST_F(JwebWindow, RebuildingTheWindowKeepsThePage) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    ASSERT_TRUE(wait_colour(juce::Colour(0, 255, 0)));
    const void *before = top->getPeer()->getNativeHandle();
    t_atom av[2];
    atom_setsym(av, S("flags"));
    atom_setsym(av + 1, S("float"));
    typedmess(p, S("window"), 2, av);
    atom_setsym(av, S("exec"));
    typedmess(p, S("window"), 1, av);
    wintest::settle(20);
    ASSERT_TRUE(top->getPeer() != nullptr);
    EXPECT_NE(top->getPeer()->getNativeHandle(), before) << "the window was rebuilt";
    EXPECT_TRUE(wait_colour(juce::Colour(0, 255, 0))) << "the page after the rebuild";
    t_atom a;
    atom_setsym(&a, gensym(url("blue.html").c_str()));
    object_method_typed(b, S("read"), 1, &a, nullptr);
    ASSERT_TRUE(wait_title("Blue page"));
    EXPECT_TRUE(wait_colour(juce::Colour(0, 0, 255)));
    shot("jweb_after_rebuild");
}

// A web view that goes gives its window back at once: a page opened right
// after it (whose process may get the same window number from the display)
// keeps working once the old view's last traces are gone.
TEST_F(JwebWindow, APageOpenedAfterAnotherClosedKeepsWorking) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    freeobject(&rec->ob);
    rec = nullptr;
    object_free(p);
    p = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    // Longer than the old view's component is kept after it went.
    pump([] { return false; }, 1500);
    t_atom a;
    atom_setsym(&a, gensym(url("blue.html").c_str()));
    object_method_typed(b, S("read"), 1, &a, nullptr);
    ASSERT_TRUE(wait_title("Blue page"));
    EXPECT_TRUE(wait_colour(juce::Colour(0, 0, 255)));
}

TEST_F(JwebWindow, AutosizeKeepsTheMarginsButNeverGoesBelowEightyBySixty) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    ASSERT_TRUE(wait_title("Green page"));
    object_attr_setlong(b, S("autosize"), 1);
    const double right = b->rightmargin, bottom = b->bottommargin;
    juce::Component *win = top;
    win->setSize(win->getWidth() + 40, win->getHeight() + 30);
    wintest::settle(20);
    t_rect r;
    jbox_get_rect_for_view(box("obj-1"), v, &r);
    t_rect visible;
    object_method(v, S("getvisiblecanvasrect"), &visible);
    EXPECT_NEAR((visible.x + visible.width) - (r.x + r.width), right, 1.0);
    EXPECT_NEAR((visible.y + visible.height) - (r.y + r.height), bottom, 1.0);
    win->setSize(120, 110);
    wintest::settle(20);
    jbox_get_rect_for_view(box("obj-1"), v, &r);
    EXPECT_GE(r.width, 80.0);
    EXPECT_GE(r.height, 60.0);
}

// The native window of the web view sits on the box's own rectangle, inside
// the margin of the box's component, and covers only the part of it that
// the window shows: a box scrolled partly out of the view gets a native
// window cut to the view's edges.
TEST_F(JwebWindow, TheNativeViewCoversTheBoxsRectangleAndOnlyWhatTheWindowShows) {
    // A comment far away makes the canvas larger than the window, so that
    // the view can scroll.
    const std::string text =
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 100.0, 100.0, 460.0, 340.0 ], \"locked\" : 1, "
        "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"jweb\", \"id\" : \"obj-1\", "
        "\"patching_rect\" : [ 40.0, 40.0, 300.0, 200.0 ], \"url\" : \"" + url("green.html") + "\" } }, "
        "{ \"box\" : { \"zamclass\" : \"comment\", \"id\" : \"obj-2\", \"text\" : \"far\", "
        "\"patching_rect\" : [ 1200.0, 1000.0, 60.0, 20.0 ] } } ], \"lines\" : [ ] } }";
    ASSERT_NO_FATAL_FAILURE(open(text.c_str()));
    b = reinterpret_cast<t_jweb *>(box("obj-1"));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(wait_title("Green page"));
    const unsigned long window = reinterpret_cast<unsigned long>(peer->getNativeHandle());
    auto native = [&] {
        std::vector<zam_web::ZamWeb *> webs = jweb_instances(b);
        juce::XEmbedComponent *e = webs.size() == 1 ? webs[0]->embedded() : nullptr;
        return e ? grab.native_area(e->getHostWindowID(), window) : wintest::ScreenGrab::NativeArea{};
    };
    // Where the box's rectangle (a = 3 pixels inside its component at zoom
    // 1) and a part of it in canvas coordinates are in the window.
    zam_editor::BoxComponent *bc = comp("obj-1");
    const t_rect boxrect{40, 40, 300, 200};
    auto in_window = [&](double cx, double cy, double w, double h) {
        const juce::Rectangle<int> inner = top->getLocalArea(bc, bc->getLocalBounds().reduced(3));
        return juce::Rectangle<int>(inner.getX() + static_cast<int>(cx - boxrect.x),
                                    inner.getY() + static_cast<int>(cy - boxrect.y), static_cast<int>(w),
                                    static_cast<int>(h));
    };
    const juce::Rectangle<int> whole = in_window(40, 40, 300, 200);
    ASSERT_TRUE(pump([&] { return native().viewable && native().area == whole; }, 10000))
        << "native window " << native().area.toString() << ", the box's rectangle " << whole.toString();
    EXPECT_EQ(native().area.getWidth(), 300);
    EXPECT_EQ(native().area.getHeight(), 200);
    wintest::keep_png(grab.grab(top->getScreenBounds()), "jweb_native_whole");

    // Scrolled by 100 and 80: the native window starts at the view's edge
    // and keeps what the view still shows of the box.
    t_pt to{100, 80};
    object_method(v, S("scrollto"), &to, 0);
    t_rect visible{};
    ASSERT_TRUE(pump([&] {
        object_method(v, S("getvisiblecanvasrect"), &visible);
        return visible.x == 100 && visible.y == 80;
    }));
    const double x0 = std::max(boxrect.x, visible.x), y0 = std::max(boxrect.y, visible.y);
    const double x1 = std::min(boxrect.x + boxrect.width, visible.x + visible.width);
    const double y1 = std::min(boxrect.y + boxrect.height, visible.y + visible.height);
    const juce::Rectangle<int> shown = in_window(x0, y0, x1 - x0, y1 - y0);
    EXPECT_EQ(shown.getWidth(), 240);
    EXPECT_EQ(shown.getHeight(), 160);
    EXPECT_TRUE(pump([&] { return native().viewable && native().area == shown; }, 10000))
        << "native window " << native().area.toString() << ", the part shown " << shown.toString();
    // The page shows in that part.
    EXPECT_TRUE(pump([&] {
        juce::Image img = grab.grab(shown + top->getScreenPosition());
        return wintest::colour_distance(img.getPixelAt(img.getWidth() / 2, img.getHeight() - 10),
                                        juce::Colour(0, 255, 0)) < 24;
    }));
    // Where the box stood before the scroll, outside the part, the canvas
    // comes back once the window has repainted what the native window left.
    const juce::Point<int> left = whole.getBottomRight() - juce::Point<int>(50, 44);
    ASSERT_FALSE(shown.contains(left));
    EXPECT_TRUE(pump([&] {
        juce::Image img = grab.grab({left.x + top->getScreenX(), left.y + top->getScreenY(), 1, 1});
        return wintest::colour_distance(img.getPixelAt(0, 0), juce::Colour(0, 255, 0)) > 100;
    }));
    wintest::keep_png(grab.grab(top->getScreenBounds()), "jweb_native_scrolled");
}

namespace {
t_object *g_doomed = nullptr;
void *close_on_title(recorder::Rec *, t_symbol *s, long, t_atom *) {
    if (s == gensym("title") && g_doomed) {
        t_object *p = g_doomed;
        g_doomed = nullptr;
        object_free(p);
    }
    return nullptr;
}
} // namespace

// The patcher freed from the box's outlet while the web view's report is
// being handled: the rest of the report is dropped, nothing is touched.
TEST_F(JwebWindow, APatcherFreedByWhatTheBoxReportsEndsTheWebViewCleanly) {
    ASSERT_NO_FATAL_FAILURE(open_with("green.html", 1));
    static t_messlist *closer = nullptr;
    if (!closer) {
        c_setup(nullptr, gensym("jwebwin_closer"), 0, nullptr);
        c_new(gensym("jwebwin_closer"), nullptr, sizeof(recorder::Rec), 0, 0);
        addanything(as_method(close_on_title));
        c_install(&closer);
    }
    recorder::Rec *c = recorder::make(closer, 2);
    ASSERT_EQ(outlet_add(b->outlet, c), 0);
    g_doomed = p;
    ASSERT_TRUE(pump([&] { return g_doomed == nullptr; }));
    p = nullptr;
    b = nullptr;
    wintest::settle(20);
    freeobject(&c->ob);
    freeobject(&rec->ob);
    rec = nullptr;
}
