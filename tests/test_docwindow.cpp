// The documentation window: the page a request names becoming the
// window's address and the address of its online copy; and on a real
// display (DocWindowWindow.*, under xvfb-run) the shared window that
// "showdoc" reuses without moving it, the extra windows of "opendoc", the
// rectangle each style keeps when its window closes, the commands that
// follow the kind of page shown (its help patcher, its online copy, the
// edit commands it never takes) and the related-pages menu.  A snapshot of
// the window is kept as an artefact.
#include "zam_test_support.h"
#include "external_box_support.h"
#include "program_interface.h"
#include "temp_folder.h"
#include "screen_grab.h"
#include "window_test_support.h"

#include "jpatcherlib/docrelated/docrelated_internal.h"
#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "jpatcherlib/editor/frame/patchertoolbar.h"
#include "jpatcherlib/web/jweb_internal.h"
#include "jpatcherlib/web/zamweb.h"
#include "tools/docdb/docdb_schema.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jwind.h"
#include "zam/zam_prefs.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

namespace {

class DocWindowUrl : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("page one.zamvig.xml", "<vignette name=\"One\"/>");
        ASSERT_EQ(path_addpath(folder.path(), 0, 0), 0);
    }
    void TearDown() override { path_removepath(folder.path()); }
    TempFolder folder{"zam_docwindow_url"};
    t_docwindow win{};
};

TEST_F(DocWindowUrl, AddressesAreKeptAndFilesBecomeFileUrls) {
    struct Case {
        const char *page;
        int result;
        std::string url;
    };
    const Case cases[] = {
        {"http://example.org/a b", 0, "http://example.org/a b"},
        {"file:///tmp/x.html", 0, "file:///tmp/x.html"},
        {"zam://anything", 0, "zam://anything"},
        // A name found on the search path, its blank written as "%20".
        {"page one.zamvig.xml", 0, "file://" + folder.dir() + "/page%20one.zamvig.xml"},
        // Not found, or nothing at all: no address.
        {"no-such-page.zamvig.xml", 1, ""},
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        win.url = gensym("stale");
        EXPECT_EQ(docwindow_seturl(&win, c.page), c.result) << c.page;
        EXPECT_EQ(std::string(win.url->s_name), c.url) << c.page;
    }
}

TEST_F(DocWindowUrl, FullPathOfAFileBecomesItsUrl) {
    const std::string full = folder.sys("page one.zamvig.xml");
    ASSERT_EQ(docwindow_seturl(&win, full.c_str()), 0);
    EXPECT_EQ(std::string(win.url->s_name), "file://" + folder.dir() + "/page%20one.zamvig.xml");
}

} // namespace

namespace {

TEST(DocWindowWeb, OnlineCopyOfAPageUnderDocs) {
    struct Case {
        const char *url;
        const char *address;
    };
    const Case cases[] = {
        {"file:///opt/zam/docs/refpages/zam-ref/metro.zamref.xml",
         "http://docs.zamulk.org/docs/zam5/refpages/zam-ref/metro.html"},
        {"file:///opt/zam/docs/vignettes/core/cords.zamvig.xml#top",
         "http://docs.zamulk.org/docs/zam5/vignettes/core/cords.html"},
        // Only the kind of the page goes, never a dot of the server's name.
        {"file:///opt/zam/docs/index.xml", "http://docs.zamulk.org/docs/zam5/index.html"},
        // Pages outside "docs" (a search result page) have no online copy.
        {"file:///tmp/zam-1/zam/docwindow/search/results/searchresults1.html", ""},
        {"file:///opt/docs", ""},
        {"http://example.org/docs/a.xml", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(docwindow_webaddress(c.url), c.address) << c.url;
}

TEST(DocWindowWeb, AReferencePageNamesItsHelpPatcher) {
    const std::pair<const char *, const char *> cases[] = {
        {"file:///opt/zam/docs/refpages/zam-ref/metro.zamref.xml", "metro.zamhelp"},
        {"file:///opt/zam/docs/refpages/zam-ref/line~.zamref.xml", "line~.zamhelp"},
        {"file:///opt/zam/docs/refpages/zam-ref/a.b.zamref.xml", "a.b.zamhelp"},
        {"file:///opt/zam/docs/refpages/zam-ref/plain", "plain.zamhelp"},
        {"file:///opt/zam/docs/refpages/zam-ref/", ""},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(docwindow_helpname(c.first), c.second) << c.first;
}

} // namespace

namespace {

// The styles a window opens in, and their rectangles kept as invisible
// preferences of the "zam" object: setting one moves where the next window
// of the style opens, at float precision.
TEST(DocWindowStyles, EachStyleKeepsItsRectangleAsAPreference) {
    struct Case {
        const char *style;
        const char *pref;
        double rect[4];
    };
    const Case cases[] = {
        {"document", "docwindow_docrect", {100, 100, 500, 400}},
        {"toc", "docwindow_tocrect", {100, 100, 500, 400}},
        {"tutorial", "docwindow_tutrect", {600, 100, 300, 500}},
        {"reference", "docwindow_refrect", {500, 100, 400, 500}},
        {"search", "docwindow_searchrect", {100, 100, 500, 400}},
    };
    EXPECT_EQ(docwindow_getstyle(gensym("nosuchstyle")), nullptr);
    for (const Case &c : cases) {
        t_docstyle *st = docwindow_getstyle(gensym(c.style));
        ASSERT_NE(st, nullptr) << c.style;
        EXPECT_EQ(st->name, gensym(c.style));
        EXPECT_EQ(st->color.red + st->color.green + st->color.blue + st->color.alpha, 4.0) << c.style;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(preferences_getatoms(c.pref, &ac, &av), ZAM_ERR_NONE) << c.pref;
        ASSERT_EQ(ac, 4) << c.pref;
        for (int i = 0; i < 4; i++) EXPECT_EQ(atom_getfloat(av + i), c.rect[i]) << c.pref;
        sysmem_freeptr(av);
        // Another place, given with more precision than is kept.
        t_atom set[4];
        const double to[4] = {10.1, 20.25, 333.3, 444.0};
        for (int i = 0; i < 4; i++) atom_setfloat(set + i, static_cast<float>(to[i]));
        preferences_setatoms(c.pref, 4, set);
        EXPECT_EQ(st->rect.x, static_cast<double>(static_cast<float>(10.1))) << c.pref;
        EXPECT_EQ(st->rect.height, 444.0) << c.pref;
        // Fewer than four values change nothing.
        preferences_setatoms(c.pref, 2, set);
        EXPECT_EQ(st->rect.width, static_cast<double>(static_cast<float>(333.3))) << c.pref;
        for (int i = 0; i < 4; i++) atom_setfloat(set + i, static_cast<float>(c.rect[i]));
        preferences_setatoms(c.pref, 4, set);
    }
}

} // namespace

// ---- On a display (run under xvfb-run, DocWindowWindow.*) ----

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *zam() { return S("zam")->s_thing; }

// Runs the display's and the kernel's queues (the web box reads its page
// from a deferred call) until the condition holds.
bool pump(const std::function<bool()> &pred, int ms = 20000) {
    return wintest::pump_until(
        [&] {
            zam_tick();
            return pred();
        },
        ms);
}
void settle(int rounds = 5) {
    for (int i = 0; i < rounds; i++) {
        zam_tick();
        wintest::settle(1);
    }
}

// A help patcher: one comment box.
const char *kHelp = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 400.0, 300.0, 300.0, 200.0 ], "
                    "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"comment\", \"id\" : \"obj-1\", \"text\" : \"help\", "
                    "\"patching_rect\" : [ 10.0, 10.0, 100.0, 20.0 ] } } ], \"lines\" : [ ] } }";

// A page the web view shows green; its name sits where the related-pages
// index reads it, in the page's first element holding the kind.
std::string page(const char *kind, const char *name) {
    return std::string("<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta id=\"") +
           kind + "\" name=\"" + name + "\" content=\"\"/><title>" + name +
           "</title></head><body style=\"margin:0;background:#00ff00\"><p>" + name + "</p></body></html>\n";
}

double rect_of(t_object *o, int i) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    double v = -1;
    if (object_attr_getvalueof(o, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4) v = atom_getfloat(av + i);
    if (av) sysmem_freeptr(av);
    return v;
}

void set_rect(t_object *o, double x, double y, double w, double h) {
    t_atom av[4];
    atom_setfloat(av, static_cast<float>(x));
    atom_setfloat(av + 1, static_cast<float>(y));
    atom_setfloat(av + 2, static_cast<float>(w));
    atom_setfloat(av + 3, static_cast<float>(h));
    object_attr_setvalueof(o, S("rect"), 4, av);
}

// A documentation database of the two vignettes and the reference page.
void make_database(const std::string &file) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql =
        std::string(zam_docdb::kTables) + zam_docdb::kRoles +
        "INSERT INTO files VALUES (1, 'cords.zamvig.xml'), (2, 'boxes.zamvig.xml'), (3, 'metronome.zamref.xml');"
        "INSERT INTO objects VALUES (1, 'Patch Cords', 1), (2, 'Boxes and Objects', 2), (3, 'metronome', 3);"
        "INSERT INTO docs VALUES (1, 1, 1, 'Cords join an outlet to an inlet.', 1),"
        " (2, 2, 1, 'Boxes hold objects; cords join them.', 1), (3, 3, 3, 'Outputs a bang on every tick.', 1);";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Every window of the run is a documentation window made by "showdoc" or
// "opendoc"; the fixture closes those left at the end.
class DocWindowWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "needs a display";
        juce::MessageManager::getInstance();
        extbox::use_externals();
        const char *dirs[] = {"docs/vignettes/core", "docs/refpages/zam-ref", "docs/tutorials/zam-tut", "help"};
        for (const char *d : dirs) std::filesystem::create_directories(root.sys(d));
        root.write("docs/vignettes/core/cords.zamvig.xml", page("vignette", "Patch Cords"));
        root.write("docs/vignettes/core/boxes.zamvig.xml", page("vignette", "Boxes and Objects"));
        root.write("docs/refpages/zam-ref/metronome.zamref.xml", page("v19object", "metronome"));
        root.write("help/metronome.zamhelp", kHelp);
        root.write("docs/vignettes/core/docintro.zamvig.xml", page("vignette", "Welcome"));
        // Tutorial chapters, one linking to its patcher.
        root.write("docs/tutorials/zam-tut/hello.zamtut.xml",
                   "<?xml version=\"1.0\"?>\n<chapter name=\"1: Hello\"><openfile name=\"hello.zampat\"/></chapter>\n");
        root.write("docs/tutorials/zam-tut/notes.zamtut.xml", "<?xml version=\"1.0\"?>\n<chapter name=\"2: Notes\"/>\n");
        root.write("help/hello.zampat", kHelp);
        // The search's database and the documentation's stylesheet, which
        // the result pages link (it paints them blue).
        root.write("docs/_v19_common.css", "body { background: #0000ff; }");
        for (const char *n : {"_v19_common.xml", "_v19_common.xsl", "_v19_platform.xsl"})
            root.write(std::string("docs/") + n, n);
        if (own_database()) make_database(root.sys("docs/__zam5db__"));
        ASSERT_EQ(path_addpath(root.path(), 1, 0), 0);
        short docs = 0;
        ASSERT_EQ(path_getpath(root.path(), "docs", &docs), 0);
        docwindow_related_clear();
        docwindow_buildrelated_in(docs, "vignettes", ".zamvig.xml", "core", "vignette", nullptr, 0);
        docwindow_buildrelated_in(docs, "refpages", ".zamref.xml", "zam-ref", "v19object", nullptr, 1);
        // Every style at its own place, as at the start of a run.
        const double at[][4] = {{100, 100, 500, 400}, {100, 100, 500, 400}, {600, 100, 300, 500},
                                {500, 100, 400, 500}, {100, 100, 500, 400}};
        const char *prefs[] = {"docwindow_docrect", "docwindow_tocrect", "docwindow_tutrect", "docwindow_refrect",
                               "docwindow_searchrect"};
        for (int i = 0; i < 5; i++) {
            t_atom av[4];
            for (int k = 0; k < 4; k++) atom_setfloat(av + k, static_cast<float>(at[i][k]));
            preferences_setatoms(prefs[i], 4, av);
        }
    }
    void TearDown() override {
        for (t_docwindow *w : made)
            if (alive(w)) object_free(w);
        settle(3);
        for (t_object *h : helps) object_free(h);
        settle(3);
        docwindow_related_clear();
        path_removepath(root.path());
    }
    std::string url(const char *rel) { return "file://" + root.sys(rel); }
    // Whether the search's database is the test's own.
    virtual bool own_database() const { return true; }

    // The window a "zam" message opened (or brought up), once it shows.
    t_docwindow *request(const char *msg, const char *name, const char *style = nullptr) {
        t_atom av[2];
        atom_setsym(av, S(name));
        if (style) atom_setsym(av + 1, S(style));
        object_method_typed(zam(), S(msg), style ? 2 : 1, av, nullptr);
        t_docwindow *w = docwindow_shared();
        if (std::strcmp(msg, "opendoc") == 0) w = newest();
        if (!w) return nullptr;
        remember(w);
        EXPECT_TRUE(pump([&] { return alive(w) && showing(w); }));
        settle(5);
        return w;
    }
    // The views of every window on the desktop (the windows' owners).
    static std::vector<t_object *> views() {
        std::vector<t_object *> out;
        jwind_iterate(
            [](t_object *owner, void *arg, t_object *) -> t_atom_long {
                static_cast<std::vector<t_object *> *>(arg)->push_back(owner);
                return 0;
            },
            &out);
        return out;
    }
    static t_docwindow *docwindow_of(t_object *view) {
        t_object *o = nullptr;
        if (view && object_classname(view) == S("patcherview"))
            o = static_cast<t_object *>(object_attr_getobj(view, S("owner")));
        return o && object_classname(o) == S("docwindow") ? reinterpret_cast<t_docwindow *>(o) : nullptr;
    }
    // The documentation window that is not known yet.
    t_docwindow *newest() {
        for (t_object *v : views())
            if (t_docwindow *w = docwindow_of(v))
                if (std::find(made.begin(), made.end(), w) == made.end()) return w;
        return nullptr;
    }
    void remember(t_docwindow *w) {
        if (std::find(made.begin(), made.end(), w) == made.end()) made.push_back(w);
    }
    // Whether the window still exists (a window's view names it its owner).
    static bool alive(t_docwindow *w) {
        for (t_object *v : views())
            if (docwindow_of(v) == w) return true;
        return false;
    }
    static zam_editor::PatcherComponent *component(t_docwindow *w) {
        zam_editor::t_patcherview *v = w && w->view ? zam_editor::view_of(w->view) : nullptr;
        return v ? v->component : nullptr;
    }
    static bool showing(t_docwindow *w) {
        zam_editor::PatcherComponent *pc = component(w);
        return pc && pc->isShowing() && pc->getPeer();
    }
    static std::string weburl(t_docwindow *w) {
        t_symbol *u = w && w->webbox ? object_attr_getsym(w->webbox, S("url")) : nullptr;
        return u ? u->s_name : "";
    }
    bool enabled(t_docwindow *w, const char *cmd) { return object_commandenabled(w, S(cmd)) != 0; }
    // A command as the window's menus and toolbar send it: to the view,
    // which hands it to its owner.
    void command(t_docwindow *w, const char *cmd) {
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(w->view, S(cmd), 0, nullptr, &rv);
        settle(3);
    }
    // The top-level patchers that show a file of that name.
    static std::vector<t_object *> open_patchers(const char *file) {
        std::vector<t_object *> out;
        for (t_object *v : views()) {
            t_object *p = object_classname(v) == S("patcherview") ? patcherview_get_patcher(v) : nullptr;
            t_symbol *f = p ? jpatcher_get_filename(p) : nullptr;
            if (f && std::strcmp(f->s_name, file) == 0) out.push_back(p);
        }
        return out;
    }

    TempFolder root{"zam_docwindow_win"};
    std::vector<t_docwindow *> made;
    std::vector<t_object *> helps;
};

TEST_F(DocWindowWindow, RequestsShowTheirPagesInTheSharedWindowWithoutMovingIt) {
    t_docwindow *w = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w, docwindow_shared());
    ASSERT_NE(w->patcher, nullptr);
    ASSERT_NE(w->webbox, nullptr);
    EXPECT_EQ(object_classname(w->webbox), S("jweb"));
    EXPECT_EQ(std::string(w->url->s_name), url("docs/vignettes/core/cords.zamvig.xml"));
    EXPECT_EQ(weburl(w), url("docs/vignettes/core/cords.zamvig.xml"));
    EXPECT_EQ(object_attr_getlong(w->patcher, S("locked")), 1);
    EXPECT_EQ(object_attr_getsym(w->patcher, S("toolbarid")), S("docwindow"));
    EXPECT_EQ(object_attr_getobj(w->view, S("owner")), reinterpret_cast<t_object *>(w));
    EXPECT_EQ(w->style, S("document"));
    // At the document style's place, the web view below the search strip.
    EXPECT_NEAR(rect_of(w->view, 0), 100, 1);
    EXPECT_NEAR(rect_of(w->view, 1), 100, 1);
    t_rect r{};
    jbox_get_patching_rect(w->webbox, &r);
    EXPECT_EQ(r.y, 24);
    EXPECT_NEAR(r.width, rect_of(w->view, 2), 1);
    EXPECT_NEAR(r.height, rect_of(w->view, 3) - 24, 1);
    if (class_findbyname(S("box"), S("searchentry"))) {
        EXPECT_NE(w->searchentry, nullptr);
    }

    // The window is moved and resized; the boxes follow its size.
    set_rect(w->view, 180, 140, 520, 380);
    ASSERT_TRUE(pump([&] { return std::abs(rect_of(w->view, 2) - 520) < 2; }));
    settle(5);
    jbox_get_patching_rect(w->webbox, &r);
    EXPECT_NEAR(r.width, 520, 2);
    EXPECT_NEAR(r.height, rect_of(w->view, 3) - 24, 2);

    // A second request shows its page in the same window, which stays put
    // even for another style.
    t_docwindow *again = request("showdoc", "metronome.zamref.xml", "reference");
    EXPECT_EQ(again, w);
    EXPECT_EQ(weburl(w), url("docs/refpages/zam-ref/metronome.zamref.xml"));
    EXPECT_EQ(w->style, S("reference"));
    EXPECT_NEAR(rect_of(w->view, 0), 180, 2);
    EXPECT_NEAR(rect_of(w->view, 1), 140, 2);
    // The document style kept where the window stood when it was reused.
    t_docstyle *doc = docwindow_getstyle(S("document"));
    ASSERT_NE(doc, nullptr);
    EXPECT_NEAR(doc->rect.x, 180, 2);
    EXPECT_NEAR(doc->rect.width, 520, 2);

    // The display shows the page below the search strip.
    if (zam_web::helper_path().empty()) return;
    zam_editor::PatcherComponent *pc = component(w);
    ASSERT_NE(pc, nullptr);
    zam_editor::BoxComponent *web = pc->boxComponentFromBox(w->webbox);
    ASSERT_NE(web, nullptr);
    wintest::ScreenGrab grab;
    juce::Image shot;
    const bool green = pump([&] {
        const juce::Rectangle<int> area = web->getScreenBounds();
        shot = grab.grab(area);
        return wintest::colour_distance(shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2),
                                        juce::Colour(0, 255, 0)) < 24;
    });
    wintest::keep_png(grab.grab(pc->getTopLevelComponent()->getScreenBounds()), "docwindow_shared");
    EXPECT_TRUE(green) << "the page never showed";
}

TEST_F(DocWindowWindow, NewWindowRequestsMakeExtraWindowsThatAreNeverShared) {
    t_docwindow *first = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(first, nullptr);
    t_docwindow *extra = request("opendoc", "boxes.zamvig.xml");
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(extra, first);
    EXPECT_EQ(docwindow_shared(), first);
    EXPECT_EQ(weburl(extra), url("docs/vignettes/core/boxes.zamvig.xml"));
    EXPECT_EQ(weburl(first), url("docs/vignettes/core/cords.zamvig.xml"));
    // A plain request still goes to the first.
    EXPECT_EQ(request("showdoc", "boxes.zamvig.xml"), first);
    EXPECT_EQ(weburl(first), url("docs/vignettes/core/boxes.zamvig.xml"));
}

TEST_F(DocWindowWindow, ClosingKeepsTheRectangleForTheNextWindow) {
    t_docwindow *w = request("showdoc", "cords.zamvig.xml", "tutorial");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(rect_of(w->view, 0), 600, 1);
    set_rect(w->view, 240, 160, 420, 360);
    ASSERT_TRUE(pump([&] { return std::abs(rect_of(w->view, 0) - 240) < 2; }));
    settle(5);
    // The user closes it: the window goes with its patcher.
    t_object *wind = static_cast<t_object *>(object_method(w->view, S("getwind")));
    ASSERT_NE(wind, nullptr);
    jwind_close(wind);
    ASSERT_TRUE(pump([&] { return docwindow_shared() == nullptr; }));
    made.clear();
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(preferences_getatoms("docwindow_tutrect", &ac, &av), ZAM_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_NEAR(atom_getfloat(av), 240, 2);
    EXPECT_NEAR(atom_getfloat(av + 2), 420, 2);
    sysmem_freeptr(av);
    // The next window of the style opens where the closed one stood.
    t_docwindow *next = request("showdoc", "boxes.zamvig.xml", "tutorial");
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(rect_of(next->view, 0), 240, 2);
    EXPECT_NEAR(rect_of(next->view, 1), 160, 2);
    EXPECT_NEAR(rect_of(next->view, 2), 420, 2);
}

TEST_F(DocWindowWindow, AnUnknownStyleOpensAsADocumentAndIsKeptAsTheSearchRectangle) {
    t_docwindow *w = request("showdoc", "cords.zamvig.xml", "nosuchstyle");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(rect_of(w->view, 0), 100, 1);
    EXPECT_NEAR(rect_of(w->view, 2), 500, 1);
    set_rect(w->view, 300, 200, 450, 330);
    ASSERT_TRUE(pump([&] { return std::abs(rect_of(w->view, 0) - 300) < 2; }));
    settle(5);
    object_free(w);
    made.clear();
    settle(3);
    EXPECT_EQ(docwindow_shared(), nullptr);
    t_docstyle *search = docwindow_getstyle(S("search"));
    t_docstyle *doc = docwindow_getstyle(S("document"));
    ASSERT_TRUE(search && doc);
    EXPECT_NEAR(search->rect.x, 300, 2);
    EXPECT_NEAR(search->rect.width, 450, 2);
    EXPECT_NEAR(doc->rect.x, 100, 1);
}

TEST_F(DocWindowWindow, PageCommandsFollowTheKindOfPage) {
    t_docwindow *w = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(w, nullptr);
    // A vignette has no patcher; it has an online copy and related pages.
    EXPECT_FALSE(enabled(w, "browser_patch"));
    EXPECT_TRUE(enabled(w, "browser_web"));
    EXPECT_TRUE(enabled(w, "browser_related"));
    EXPECT_TRUE(enabled(w, "browser_home"));
    EXPECT_TRUE(enabled(w, "find"));
    for (const char *c : {"cut", "copy", "paste", "selectall"}) EXPECT_FALSE(enabled(w, c)) << c;
    // The view asks the window about every command.
    t_atom_long handled = 0;
    EXPECT_EQ(object_method(w->view, S("updatecommand"), S("cut"), &handled), nullptr);

    // A reference page opens its help patcher, once.
    request("showdoc", "metronome.zamref.xml");
    EXPECT_TRUE(enabled(w, "browser_patch"));
    command(w, "browser_patch");
    ASSERT_TRUE(pump([&] { return !open_patchers("metronome.zamhelp").empty(); }));
    command(w, "browser_patch");
    settle(5);
    helps = open_patchers("metronome.zamhelp");
    EXPECT_EQ(helps.size(), 1u);

    // A page outside the documentation tree has no online copy.
    const std::string other = root.sys("help/metronome.zamhelp");
    const std::string away = "http://example.org" + other;
    object_attr_setsym(w->webbox, S("url"), S(away.c_str()));
    ASSERT_TRUE(pump([&] { return weburl(w) == away; }));
    EXPECT_FALSE(enabled(w, "browser_web"));
    EXPECT_FALSE(enabled(w, "browser_related"));
    EXPECT_FALSE(enabled(w, "browser_patch"));
}

TEST_F(DocWindowWindow, HomeFindAndTheLinkedPatcherOfATutorialChapter) {
    short docs = 0;
    ASSERT_EQ(path_getpath(root.path(), "docs", &docs), 0);
    docwindow_buildrelated_in(docs, "tutorials", ".zamtut.xml", "zam-tut", "chapter", "openfile", 0);

    t_docwindow *w = request("showdoc", "hello.zamtut.xml", "tutorial");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(pump([&] { return weburl(w) == url("docs/tutorials/zam-tut/hello.zamtut.xml"); }));
    // A chapter opens the patcher it links to.
    EXPECT_TRUE(enabled(w, "browser_patch"));
    command(w, "browser_patch");
    ASSERT_TRUE(pump([&] { return !open_patchers("hello.zampat").empty(); }));
    helps = open_patchers("hello.zampat");
    // A chapter without a link has none.
    request("showdoc", "notes.zamtut.xml");
    ASSERT_TRUE(pump([&] { return weburl(w) == url("docs/tutorials/zam-tut/notes.zamtut.xml"); }));
    EXPECT_FALSE(enabled(w, "browser_patch"));

    // Home is the introduction, in the same window.
    command(w, "browser_home");
    EXPECT_EQ(docwindow_shared(), w);
    EXPECT_TRUE(pump([&] { return weburl(w) == url("docs/vignettes/core/docintro.zamvig.xml"); })) << weburl(w);

    // Find opens the view's find bar, which serves the web view.
    zam_editor::t_patcherview *v = zam_editor::view_of(w->view);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->findvisible);
    command(w, "find");
    EXPECT_TRUE(pump([&] { return v->findvisible != 0; }));
}

TEST_F(DocWindowWindow, TextEnteredInTheSearchEntryShowsAResultPage) {
    t_docwindow *w = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(w, nullptr);
    if (!class_findbyname(S("box"), S("searchentry")) || !class_findbyname(S("nobox"), S("sqlite")))
        GTEST_SKIP() << "built without the search entry's or the database's plug-in";
    ASSERT_NE(w->searchentry, nullptr);
    // The entry takes a text and tells it, as Return does.
    t_atom a;
    atom_setsym(&a, S("join"));
    object_method_typed(w->searchentry, S("set"), 1, &a, nullptr);
    object_method(w->searchentry, S("bang"));
    ASSERT_TRUE(pump([&] { return weburl(w).find("searchresults") != std::string::npos; })) << weburl(w);
    EXPECT_EQ(docwindow_shared(), w);
    const std::string page = weburl(w);
    ASSERT_EQ(page.compare(0, 7, "file://"), 0);
    std::ifstream in(page.substr(7));
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("2 total search results"), std::string::npos) << html;
    EXPECT_NE(html.find(">Patch Cords</a>"), std::string::npos) << html;
    EXPECT_NE(html.find(">Boxes and Objects</a>"), std::string::npos) << html;
    EXPECT_EQ(html.find("metronome"), std::string::npos) << html;
    // A page outside the documentation tree: no online copy.
    EXPECT_EQ(docwindow_webaddress(page.c_str()), "");

    // The display shows it with the documentation's stylesheet.
    if (zam_web::helper_path().empty()) return;
    zam_editor::PatcherComponent *pc = component(w);
    ASSERT_NE(pc, nullptr);
    zam_editor::BoxComponent *web = pc->boxComponentFromBox(w->webbox);
    ASSERT_NE(web, nullptr);
    wintest::ScreenGrab grab;
    juce::Image shot;
    // Below the list, where the window shows the box.
    const bool blue = pump([&] {
        shot = grab.grab(web->getScreenBounds().getIntersection(pc->getTopLevelComponent()->getScreenBounds()));
        return wintest::colour_distance(shot.getPixelAt(shot.getWidth() * 3 / 4, shot.getHeight() - 20),
                                        juce::Colour(0, 0, 255)) < 24;
    });
    wintest::keep_png(grab.grab(pc->getTopLevelComponent()->getScreenBounds()), "docwindow_search");
    EXPECT_TRUE(blue) << "the result page never showed";
}

// The web view's native window stays inside the patcher component, above
// the toolbar, so that the toolbar's buttons take the clicks: Back, clicked
// on the display, returns to the page shown before.
TEST_F(DocWindowWindow, TheWebViewLeavesTheToolbarFreeAndItsBackButtonReturnsToThePreviousPage) {
    if (zam_web::helper_path().empty()) GTEST_SKIP() << "built without WebKitGTK";
    // The program's toolbar of the window.
    ASSERT_TRUE(menutest::load_program_interface());
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    t_docwindow *w = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(w, nullptr);
    auto *b = reinterpret_cast<t_jweb *>(w->webbox);
    ASSERT_TRUE(pump([&] { return b->title == S("Patch Cords"); })) << b->title->s_name;
    request("showdoc", "boxes.zamvig.xml");
    ASSERT_TRUE(pump([&] { return b->title == S("Boxes and Objects"); })) << b->title->s_name;
    ASSERT_TRUE(enabled(w, "browser_back"));

    zam_editor::PatcherComponent *pc = component(w);
    ASSERT_NE(pc, nullptr);
    zam_editor::t_patcherview *v = zam_editor::view_of(w->view);
    ASSERT_TRUE(v && v->frame);
    zam_editor::PatcherToolbarComponent *bar = v->frame->getToolbar();
    ASSERT_TRUE(bar && bar->isShowing());
    zam_editor::PatcherToolbarButton *back = bar->getButton(1);
    ASSERT_NE(back, nullptr);
    juce::Component *top = pc->getTopLevelComponent();
    const unsigned long window = reinterpret_cast<unsigned long>(top->getPeer()->getNativeHandle());
    wintest::ScreenGrab grab;
    auto native = [&] {
        std::vector<zam_web::ZamWeb *> webs = jweb_instances(b);
        juce::XEmbedComponent *e = webs.size() == 1 ? webs[0]->embedded() : nullptr;
        return e ? grab.native_area(e->getHostWindowID(), window) : wintest::ScreenGrab::NativeArea{};
    };
    // The box reaches the bottom of the window's rectangle; what the
    // window shows of it ends where the patcher component ends, above the
    // toolbar.
    zam_editor::BoxComponent *web = pc->boxComponentFromBox(w->webbox);
    ASSERT_NE(web, nullptr);
    const juce::Rectangle<int> inner = top->getLocalArea(web, web->getLocalBounds().reduced(3));
    const juce::Rectangle<int> shown = inner.getIntersection(top->getLocalArea(pc, pc->getLocalBounds()));
    const juce::Rectangle<int> toolbar = top->getLocalArea(bar, bar->getLocalBounds());
    EXPECT_GT(inner.getBottom(), toolbar.getY()) << "the box itself goes under the toolbar";
    EXPECT_TRUE(pump([&] { return native().viewable && native().area == shown; }, 10000))
        << "native window " << native().area.toString() << ", shown " << shown.toString();
    EXPECT_LE(native().area.getBottom(), toolbar.getY());
    wintest::keep_png(grab.grab(top->getScreenBounds()), "docwindow_toolbar_free");

    // Back, clicked where the display shows the button.
    ASSERT_TRUE(xt.take_focus(*top));
    const juce::Point<int> at = back->localPointToGlobal(back->getLocalBounds().getCentre());
    bool returned = false;
    // A busy display can lose a synthetic click: clicked again until the
    // page changes.
    for (int attempt = 0; attempt < 3 && !returned; attempt++) {
        xt.move_to(at);
        pump([&] { return back->isEnabled(); }, 3000);
        xt.click_at(at);
        returned = pump([&] { return weburl(w) == url("docs/vignettes/core/cords.zamvig.xml"); }, 5000);
    }
    EXPECT_TRUE(returned) << weburl(w);
    EXPECT_TRUE(pump([&] { return b->title == S("Patch Cords"); })) << b->title->s_name;
}

// The program's own documentation tree and database (bin/docs beside the
// program, as the build makes them), shown as a user meets them.
class DocWindowProjectDocs : public DocWindowWindow {
protected:
    void SetUp() override {
        DocWindowWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char name[PATH_CHAR_MAX];
        short bin = 0;
        if (path_frompathname(ZAM_BIN_DIR, &bin, name) != 0 || path_getpath(bin, "docs", &docs) != 0)
            GTEST_SKIP() << "no documentation beside the program";
        ASSERT_EQ(path_addpath(docs, 1, 0), 0);
        docwindow_buildrelated_in(docs, "refpages", ".zamref.xml", "zam-ref", "v19object", nullptr, 1);
    }
    void TearDown() override {
        if (docs) path_removepath(docs);
        DocWindowWindow::TearDown();
    }
    bool own_database() const override { return false; }
    static std::string title(t_docwindow *w) {
        auto *b = reinterpret_cast<t_jweb *>(w->webbox);
        return b && b->title ? b->title->s_name : "";
    }
    short docs = 0;
};

TEST_F(DocWindowProjectDocs, AReferencePageShowsStyledOpensItsHelpAndASearchFindsIt) {
    t_docwindow *w = request("showdoc", "print.zamref.xml", "reference");
    ASSERT_NE(w, nullptr);
    EXPECT_NE(weburl(w).find("/docs/refpages/zam-ref/print.zamref.xml"), std::string::npos) << weburl(w);
    // Its stylesheet makes the page (and gives it a title).
    if (!zam_web::helper_path().empty()) {
        EXPECT_TRUE(pump([&] { return title(w).find("print") != std::string::npos; })) << title(w);
    }
    // Its help patcher.
    EXPECT_TRUE(enabled(w, "browser_patch"));
    command(w, "browser_patch");
    ASSERT_TRUE(pump([&] { return !open_patchers("print.zamhelp").empty(); }));
    helps = open_patchers("print.zamhelp");
    // The documentation's own database finds it.
    if (!w->searchentry || !class_findbyname(S("nobox"), S("sqlite"))) return;
    t_atom a;
    atom_setsym(&a, S("console"));
    object_method_typed(w->searchentry, S("set"), 1, &a, nullptr);
    object_method(w->searchentry, S("bang"));
    ASSERT_TRUE(pump([&] { return weburl(w).find("searchresults") != std::string::npos; })) << weburl(w);
    std::ifstream in(weburl(w).substr(7));
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("print.zamref.xml\">print</a>"), std::string::npos) << html;
    zam_editor::PatcherComponent *pc = component(w);
    if (pc && !zam_web::helper_path().empty()) {
        settle(20);
        wintest::ScreenGrab grab;
        wintest::keep_png(grab.grab(pc->getTopLevelComponent()->getScreenBounds()), "docwindow_project_search");
    }
}

// While a pop-up menu shows: records its items, then chooses the first
// with the keyboard (again while the menu stays up), Escape after a while.
struct MenuPicker : juce::Timer {
    std::vector<std::string> seen;
    int ticks = 0;
    MenuPicker() { startTimer(40); }
    ~MenuPicker() override { stopTimer(); }
    void timerCallback() override {
        auto wins = wintest::menu_windows();
        if (wins.empty()) return;
        juce::Component &w = *wins.front();
        if (seen.empty())
            for (auto &i : wintest::menu_items(&w)) seen.push_back(i.text);
        // The toolkit takes no input in a menu's first moments.
        if (++ticks < 10) return;
        if (ticks > 300) wintest::key(w, juce::KeyPress(juce::KeyPress::escapeKey));
        else if (ticks % 30 == 10) wintest::key(w, juce::KeyPress(juce::KeyPress::downKey));
        else if (ticks % 30 == 14) wintest::key(w, juce::KeyPress(juce::KeyPress::returnKey));
    }
};

TEST_F(DocWindowWindow, TheRelatedPagesMenuOpensTheChosenPageInTheSharedWindow) {
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    t_docwindow *w = request("showdoc", "cords.zamvig.xml");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(xt.take_focus(*component(w)->getTopLevelComponent()));
    // Without a window manager a menu can lose the focus as it opens and
    // close before it was seen: it is asked for again then.
    MenuPicker picker;
    for (int attempt = 0; attempt < 3 && picker.ticks < 10; attempt++) {
        picker.seen.clear();
        picker.ticks = 0;
        command(w, "browser_related");
    }
    EXPECT_EQ(picker.seen, (std::vector<std::string>{"Boxes and Objects", "Patch Cords", "Welcome"}));
    EXPECT_EQ(docwindow_shared(), w);
    EXPECT_TRUE(pump([&] { return weburl(w) == url("docs/vignettes/core/boxes.zamvig.xml"); })) << weburl(w);
}

} // namespace
