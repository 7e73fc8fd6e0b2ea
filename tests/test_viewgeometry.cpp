// The rectangles of a patcher view and the initial position.  Without a
// desktop: views in a window class that only keeps a rectangle
// ("geomwind") or held by an owner object that answers the rectangle
// questions itself; the view, window and canvas rectangles, the zoom rule
// of "visiblecanvasrect", scroll requests and their notifications, the
// jump to and back from the initial position, defining and clearing it as
// one undo step, and the placement of a second view.  On a display (run
// under xvfb-run): a patcher saved and opened again opens where it was, a
// real window's view rectangle reads back as set, and a second view of a
// window near the right edge of the screen opens on its left.
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "patcher_window.h"
#include "temp_folder.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/geometry.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_patcherfile.h"
#include "zam/zam_patcherview.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

// Shorthand for gensym(), which gives back the same symbol for the same text, so the tests and the
// stub classes can compare symbols by pointer.
t_symbol *S_(const char *s) { return gensym(s); }

// ---- A window class that keeps a rectangle. ----

struct GeomWind {
    t_object ob;
    // Null unless the first creation argument is an object.
    t_object *view;
    t_rect rect;
    int offdisplay; // "moveifoffdisplay" calls
    int sets;       // "setrect" calls
};
t_class *s_geomwind = nullptr;

// Constructor that the view reaches by class name. It takes any argument list, because a first
// argument that is missing or is no object only leaves the view field null.
void *geomwind_new(t_symbol *, long argc, t_atom *argv) {
    auto *w = static_cast<GeomWind *>(object_alloc(s_geomwind));
    w->view = argc > 0 && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    // Many expectations depend on these numbers. A fresh view reads back {100, 80, 400, 300}, and
    // the initial position cases use the same rectangle to mean "at it".
    w->rect = t_rect{100, 80, 400, 300};
    w->offdisplay = w->sets = 0;
    return w;
}
void *geomwind_getrect(GeomWind *w, t_rect *r) {
    *r = w->rect;
    return reinterpret_cast<void *>(1);
}
// Stores the rectangle as given, with no clamping to a screen, so a test reads back exactly what
// the view sent.
void *geomwind_setrect(GeomWind *w, t_rect *r) {
    w->rect = *r;
    // The count tells a request that was refused from one that wrote the same rectangle again,
    // which comparing rectangles could not show.
    w->sets++;
    return reinterpret_cast<void *>(1);
}
void *geomwind_moveifoffdisplay(GeomWind *w) {
    w->offdisplay++;
    return nullptr;
}
// One stub stands for both "vis" and "invis", so showing or hiding a view leaves the rectangle and
// the counters as they were.
void *geomwind_nothing(GeomWind *) { return nullptr; }

void setup_geomwind() {
    // The class lives as long as the process while SetUp runs before each test, so later calls
    // must not create and register it again.
    if (s_geomwind) return;
    s_geomwind = class_new("geomwind", as_method(geomwind_new), nullptr, sizeof(GeomWind), nullptr, A_GIMME, 0);
    class_addmethod(s_geomwind, as_method(geomwind_getrect), "getrect", A_CANT, 0);
    class_addmethod(s_geomwind, as_method(geomwind_setrect), "setrect", A_CANT, 0);
    class_addmethod(s_geomwind, as_method(geomwind_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
    class_addmethod(s_geomwind, as_method(geomwind_nothing), "vis", A_CANT, 0);
    class_addmethod(s_geomwind, as_method(geomwind_nothing), "invis", A_CANT, 0);
    // The name space matters: the fixture's view() passes just the symbol "geomwind", and the
    // window class is looked up from that name.
    class_register(S_("nobox"), s_geomwind);
}

// ---- An owner that answers the rectangle questions (or declines). ----

struct GeomOwner {
    // The header has to stay the first member, since a GeomOwner pointer is handed over as an
    // object pointer when a view is created.
    t_object ob;
    // Zero makes the four rectangle methods decline. They then leave the caller's rectangle and
    // the recorded ones untouched, so a test can switch one owner between the two behaviours.
    t_atom_long answer;           // what its rectangle methods answer
    t_rect rect, windowrect;      // what it answers with
    t_rect setto, windowsetto;    // what it was asked to set
    t_atom_long position, size;   // its answers to "cansizeopenrect"
    // Recorded by "getrect" and "setrect" even when they decline. The window rectangle methods
    // leave it alone, so check it straight after a "rect" request.
    t_object *lastview;
};
t_class *s_geomowner = nullptr;

// The return value carries the decision: nonzero means *r was filled in, zero means the caller has
// to find the rectangle elsewhere.
void *owner_getrect(GeomOwner *o, t_object *view, t_rect *r) {
    o->lastview = view;
    if (o->answer) *r = o->rect;
    return reinterpret_cast<void *>(o->answer);
}
void *owner_setrect(GeomOwner *o, t_object *view, t_rect *r) {
    o->lastview = view;
    if (o->answer) o->setto = *r;
    return reinterpret_cast<void *>(o->answer);
}
void *owner_getwindowrect(GeomOwner *o, t_object *, t_rect *r) {
    if (o->answer) *r = o->windowrect;
    return reinterpret_cast<void *>(o->answer);
}
void *owner_setwindowrect(GeomOwner *o, t_object *, t_rect *r) {
    if (o->answer) o->windowsetto = *r;
    return reinterpret_cast<void *>(o->answer);
}
// The two flags are both input and output. They must arrive as 1, meaning that position and size
// are allowed unless the owner objects, and they leave with the owner's own answers. The return
// value carries nothing.
void *owner_cansizeopenrect(GeomOwner *o, t_atom_long *position, t_atom_long *size) {
    EXPECT_EQ(*position, 1);
    EXPECT_EQ(*size, 1);
    *position = o->position;
    *size = o->size;
    return nullptr;
}

// The class has no constructor, so each field is given its value here after the allocation. The
// class itself is made on the first call and kept in s_geomowner for later ones.
GeomOwner *new_owner() {
    if (!s_geomowner) {
        s_geomowner = class_new("geomowner", nullptr, nullptr, sizeof(GeomOwner), nullptr, 0);
        class_addmethod(s_geomowner, as_method(owner_getrect), "getrect", A_CANT, 0);
        class_addmethod(s_geomowner, as_method(owner_setrect), "setrect", A_CANT, 0);
        class_addmethod(s_geomowner, as_method(owner_getwindowrect), "getwindowrect", A_CANT, 0);
        class_addmethod(s_geomowner, as_method(owner_setwindowrect), "setwindowrect", A_CANT, 0);
        class_addmethod(s_geomowner, as_method(owner_cansizeopenrect), "cansizeopenrect", A_CANT, 0);
        class_register(S_("nobox"), s_geomowner);
    }
    auto *o = static_cast<GeomOwner *>(object_alloc(s_geomowner));
    o->answer = 1;
    // The view and window rectangles differ in all four numbers, so an answer taken from the wrong
    // one shows up in a comparison.
    o->rect = t_rect{11, 12, 313, 214};
    o->windowrect = t_rect{21, 22, 323, 224};
    o->setto = o->windowsetto = t_rect{0, 0, 0, 0};
    o->position = o->size = 1;
    o->lastview = nullptr;
    return o;
}

// ---- A client that records the attributes it is told changed. ----

std::vector<std::string> g_notes;
struct Watcher {
    t_object ob;
};
t_class *s_watcher = nullptr;
// Keeps the names of changed attributes in the global g_notes, in order of arrival. Other
// notifications, and those without data, are dropped. An attribute object that gives no name is
// noted as "?" so that it still leaves a trace.
void *watcher_notify(Watcher *, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == S_("attr_modified") && data) {
        auto *name = static_cast<t_symbol *>(object_method(data, S_("getname")));
        g_notes.push_back(name ? name->s_name : "?");
    }
    return nullptr;
}
// The watcher starts unattached, and the caller both attaches and frees it, since the fixture's
// lists do not hold it.
t_object *new_watcher() {
    if (!s_watcher) {
        s_watcher = class_new("geomwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        class_addmethod(s_watcher, as_method(watcher_notify), "notify", A_CANT, 0);
        class_register(S_("nobox"), s_watcher);
    }
    return static_cast<t_object *>(object_alloc(s_watcher));
}

// The extra keys are pasted directly after the "rect" value, so a non-empty string must begin with
// a comma, as in ", \"openrect\" : [ ... ]". The second box lies at 700, 500, beyond the 400 by
// 300 view, which gives the scrolling tests somewhere to go.
std::string patcher_text(const std::string &keys = "") {
    return "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ]" + keys +
           ", \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
           "\"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } }, "
           "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"+ 2\", "
           "\"patching_rect\" : [ 700.0, 500.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";
}

std::vector<double> rect_attr(t_object *o, const char *name) {
    // No test uses -7 in a rectangle, so an element the getter failed to write stands out in the
    // comparison.
    double r[4] = {-7, -7, -7, -7};
    EXPECT_EQ(object_attr_getdouble_array(o, S_(name), 4, r), 4) << name;
    return {r[0], r[1], r[2], r[3]};
}
std::vector<double> v4(const t_rect &r) { return {r.x, r.y, r.width, r.height}; }
// Sends as many atoms as there are values and hands back the setter's error code. That lets the
// refusal tests pass too few values, or none, through the same path as good ones.
t_zam_err set_rect_attr(t_object *o, const char *name, std::vector<double> v) {
    std::vector<t_atom> a(v.size());
    for (size_t i = 0; i < v.size(); i++) atom_setfloat(&a[i], v[i]);
    return object_attr_setvalueof(o, S_(name), static_cast<long>(a.size()), a.data());
}

// Fixture for views without a display. Its helpers enter what they create in three lists, and
// TearDown frees the lists, so a test must not free such an object itself without taking it off
// its list.
class ViewGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        // JUCE creates its message manager on the first call and ties it to the calling thread.
        // This has to come before the views build their components.
        juce::MessageManager::getInstance();
        setup_geomwind();
        // The notes are global, so names left by an earlier test would otherwise satisfy a search
        // in this one.
        g_notes.clear();
    }
    void TearDown() override {
        // Views go first because they refer to their patcher and owner, and both must still exist
        // while a view is taken down.
        for (t_object *v : views) object_free(v);
        for (t_object *p : patchers) object_free(p);
        for (t_object *o : owners) object_free(o);
        for (int i = 0; i < 10; i++) zam_tick();
    }
    t_object *load(const std::string &text = patcher_text()) {
        t_object *p = treetest::load_text(text);
        // A failed load is reported but does not stop the test here: the caller gets null, and
        // nothing is entered for freeing.
        EXPECT_NE(p, nullptr);
        if (p) patchers.push_back(p);
        return p;
    }
    // A view in a geomwind.
    t_object *view(t_object *p) {
        t_atom av[2];
        atom_setobj(av, p);
        // A symbol as the second argument names the window class the view is to create; an object
        // in the same place, as in owned_view(), becomes the view's owner.
        atom_setsym(av + 1, S_("geomwind"));
        return keep(static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av)));
    }
    // A view held by an owner (no window can be made without a display).
    t_object *owned_view(t_object *p, GeomOwner *o) {
        t_atom av[2];
        atom_setobj(av, p);
        atom_setobj(av + 1, o);
        return keep(static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av)));
    }
    // Enters a view for TearDown and passes it through, so creation and bookkeeping fit in one
    // expression. A null is reported and not entered.
    t_object *keep(t_object *v) {
        EXPECT_NE(v, nullptr);
        if (v) views.push_back(v);
        return v;
    }
    GeomOwner *owner() {
        GeomOwner *o = new_owner();
        owners.push_back(&o->ob);
        return o;
    }
    // Valid just for views made with view(). One made by owned_view() has a null window here, and
    // a window of another class would be read with the wrong layout.
    static GeomWind *wind(t_object *v) { return reinterpret_cast<GeomWind *>(view_of(v)->window); }
    static void settle() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    std::vector<t_object *> views, patchers, owners;
};

// ---- The view and window rectangles. ----

TEST_F(ViewGeometry, TheViewRectangleIsTheWindowsAndSettingItMovesTheWindow) {
    t_object *v = view(load());
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{100, 80, 400, 300}));
    EXPECT_EQ(rect_attr(v, "windowrect"), (std::vector<double>{100, 80, 400, 300})) << "no frame, no toolbar";
    ASSERT_EQ(set_rect_attr(v, "rect", {5, 6, 320, 240}), 0);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{5, 6, 320, 240}));
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{5, 6, 320, 240}));
    ASSERT_EQ(set_rect_attr(v, "windowrect", {7, 8, 330, 250}), 0);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{7, 8, 330, 250}));
    // The accessor of the model reads the same.
    t_rect r{0, 0, 0, 0};
    ASSERT_EQ(patcherview_get_rect(v, &r), 0);
    EXPECT_EQ(v4(r), (std::vector<double>{7, 8, 330, 250}));
}

TEST_F(ViewGeometry, FewerThanFourValuesOrValuesOfNoNumberAreRefused) {
    t_object *v = view(load());
    // Covers both kinds of bad input: lists of zero to three values, and lists of four with a NaN
    // or an infinity among them.
    const std::vector<std::vector<double>> bad = {{}, {1}, {1, 2, 3}, {NAN, 0, 100, 100}, {0, 0, INFINITY, 100}};
    for (const char *attr : {"rect", "windowrect"})
        for (const auto &values : bad) {
            EXPECT_EQ(set_rect_attr(v, attr, values), -1) << attr << " with " << values.size() << " values";
            // The counter is not reset within the loop, so one refused rectangle that still
            // reached the window would fail this check from then on.
            EXPECT_EQ(wind(v)->sets, 0);
        }
}

TEST_F(ViewGeometry, AnOwnerThatAnswersTakesTheRectanglesAndOneThatDeclinesLeavesThemToTheWindow) {
    t_object *p = load();
    GeomOwner *o = owner();
    t_object *v = owned_view(p, o);
    // Without a display the owner's view has no window: declining leaves
    // the patcher's rectangle.
    ASSERT_EQ(view_of(v)->window, nullptr);
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{11, 12, 313, 214}));
    EXPECT_EQ(o->lastview, v) << "the owner is told which view asks";
    EXPECT_EQ(rect_attr(v, "windowrect"), (std::vector<double>{21, 22, 323, 224}));
    ASSERT_EQ(set_rect_attr(v, "rect", {1, 2, 300, 200}), 0);
    EXPECT_EQ(v4(o->setto), (std::vector<double>{1, 2, 300, 200}));
    ASSERT_EQ(set_rect_attr(v, "windowrect", {3, 4, 303, 204}), 0);
    EXPECT_EQ(v4(o->windowsetto), (std::vector<double>{3, 4, 303, 204}));

    // From here on the same owner declines, and the view has to fall back. With no window either,
    // what remains is the rectangle stored in the patcher, {50, 60, 400, 300}.
    o->answer = 0;
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{50, 60, 400, 300})) << "the patcher's defrect";
    EXPECT_EQ(rect_attr(v, "windowrect"), (std::vector<double>{50, 60, 400, 300}));
    // Without a window, setting changes nothing.
    ASSERT_EQ(set_rect_attr(v, "rect", {9, 9, 99, 99}), 0);
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{50, 60, 400, 300}));
}

// ---- The canvas rectangles. ----

TEST_F(ViewGeometry, TheViewSpanIsTheContentInCanvasUnitsAndHalvesAtZoomTwo) {
    t_object *v = view(load());
    PatcherComponent *pc = view_of(v)->component;
    settle();
    juce::Component *content = pc->getPatcherContentComponent();
    const auto span1 = rect_attr(v, "viewspan");
    // At zoom 1 one canvas unit is one pixel, so the span can be compared with the component's
    // size directly.
    EXPECT_DOUBLE_EQ(span1[2], content->getWidth());
    EXPECT_DOUBLE_EQ(span1[3], content->getHeight());
    double cx = 0, cy = 0;
    // The canvas origin need not sit at the content's corner, so the expected corner comes from
    // the component's own conversion and not from an assumed 0, 0.
    pc->componentPositionToCanvas(content, 0, 0, &cx, &cy);
    EXPECT_DOUBLE_EQ(span1[0], cx);
    EXPECT_DOUBLE_EQ(span1[1], cy);
    object_attr_setfloat(v, S_("zoomfactor"), 2.0);
    settle();
    const auto span2 = rect_attr(v, "viewspan");
    // The content is sized in whole pixels, and halving that can be off by a fraction, hence the
    // half unit of tolerance.
    EXPECT_NEAR(span2[2], content->getWidth() / 2.0, 0.5);
    EXPECT_NEAR(span2[3], content->getHeight() / 2.0, 0.5);
}

// The zoom is the smaller of the two ratios of viewport to rectangle: 800 by 200 in 400 by 300
// gives min(0.5, 1.5) = 0.5. Where scroll bars count, 15 comes off each side first, so 400 by 300
// gives min(385/400, 285/300) = 0.95. A 390 by 290 rectangle lies between: above 1 without the
// bars, below 1 with them, and the zoom stays at 1.
TEST_F(ViewGeometry, TheZoomOfAVisibleCanvasRectangle) {
    const t_rect span{0, 0, 1000, 800};
    struct Case {
        const char *what;
        t_rect r;
        double W, H;
        // Handed over for both axes, so no case here has a scroll bar on one side alone.
        bool bars;
        double zoom;
    } cases[] = {
        {"twice as wide as the viewport zooms out", {0, 0, 800, 200}, 400, 300, false, 0.5},
        {"the height decides when it is the tighter", {0, 0, 100, 600}, 400, 300, false, 0.5},
        {"half the viewport zooms in", {0, 0, 200, 150}, 400, 300, false, 2.0},
        {"fits at 1 only without the scroll bars: stays 1", {10, 10, 390, 290}, 400, 300, true, 1.0},
        {"fits exactly: no zoom in to come back to", {10, 10, 400, 300}, 400, 300, true, 285.0 / 300},
        {"the scroll bars' room is taken when the span is not covered", {10, 10, 200, 150}, 400, 300, true,
         std::min(385.0 / 200, 285.0 / 150)},
        {"a span covered on both axes needs no scroll bars", {0, 0, 1000, 800}, 2000, 1600, true, 2.0},
        {"zoomed out also when the bars' room makes it less than 1", {10, 10, 800, 600}, 400, 300, true,
         std::min(385.0 / 800, 285.0 / 600)},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(visible_canvas_zoom(c.r, span, c.W, c.H, 15, c.bars, c.bars), c.zoom) << c.what;
    // The answer -1 stands for "no zoom", which no valid ratio can be. NaN needs its own case,
    // because a test written as width <= 0 is false for it and would let it through.
    for (const t_rect r : {t_rect{0, 0, 0, 100}, t_rect{0, 0, 100, 0}, t_rect{0, 0, -5, 100}, t_rect{0, 0, 100, -1},
                           t_rect{0, 0, NAN, 100}})
        EXPECT_EQ(visible_canvas_zoom(r, span, 400, 300, 15, true, true), -1) << r.width << " x " << r.height;
}

TEST_F(ViewGeometry, SettingTheVisibleCanvasRectangleZoomsAndScrollsThere) {
    t_object *v = view(load());
    PatcherComponent *pc = view_of(v)->component;
    settle();
    PatcherViewport *vp = pc->getViewport();
    const int W = vp->getWidth();
    // Wider than the viewport at zoom 1: zoomed out.
    ASSERT_EQ(set_rect_attr(v, "visiblecanvasrect", {0, 0, 2.0 * W, 100}), 0);
    settle();
    // The rectangle is twice the viewport's width, so the zoom is 0.5, or slightly less once room
    // for a scroll bar is taken. With a width of 400 and a bar of 15 that is 385/800, about 0.48.
    // The bounds accept either result.
    EXPECT_LT(object_attr_getfloat(v, S_("zoomfactor")), 0.6);
    EXPECT_GT(object_attr_getfloat(v, S_("zoomfactor")), 0.4);
    // Fits at 1 only without the scroll bars: back at 1, scrolled to the
    // rectangle's corner.
    ASSERT_EQ(set_rect_attr(v, "visiblecanvasrect", {200, 150, W - 5.0, vp->getHeight() - 5.0}), 0);
    settle();
    EXPECT_DOUBLE_EQ(object_attr_getfloat(v, S_("zoomfactor")), 1.0);
    const auto shown = rect_attr(v, "visiblecanvasrect");
    EXPECT_DOUBLE_EQ(shown[0], 200);
    EXPECT_DOUBLE_EQ(shown[1], 150);
    // The width read back is what the viewport can show beside its scroll bars, not the W - 5 that
    // was asked for. Setting this attribute chooses a zoom and a corner, and the size follows from
    // the view.
    EXPECT_DOUBLE_EQ(shown[2], vp->getMaximumVisibleWidth());
    t_rect rec{0, 0, 0, 0};
    // The same rectangle is also available through a method that fills a record. The small
    // tolerance allows for rounding between the two routes.
    object_method(v, S_("getvisiblecanvasrect"), &rec);
    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(v4(rec)[i], shown[i], 1e-3);
}

// A rectangle without a positive size has no zoom: refused, the view as it was.
TEST_F(ViewGeometry, AVisibleCanvasRectangleWithoutAPositiveSizeIsRefused) {
    t_object *v = view(load());
    settle();
    const auto before = rect_attr(v, "visiblecanvasrect");
    // The last entry is refused for a different reason than the others: it has three values
    // instead of four.
    for (const auto &r : std::vector<std::vector<double>>{
             {0, 0, 0, 100}, {0, 0, 100, 0}, {0, 0, -50, 100}, {0, 0, 100, -50}, {0, 0, 0, 0}, {1, 2, 3}}) {
        EXPECT_EQ(set_rect_attr(v, "visiblecanvasrect", r), -1);
        EXPECT_DOUBLE_EQ(object_attr_getfloat(v, S_("zoomfactor")), 1.0);
        EXPECT_EQ(rect_attr(v, "visiblecanvasrect"), before);
    }
}

TEST_F(ViewGeometry, ScrollRequestsReachTheViewportAndChangesAreAnnounced) {
    t_object *v = view(load());
    settle();
    t_object *w = new_watcher();
    object_attach_byptr_register(w, v, S_("nobox"));
    // Attaching or earlier layout may have left notes, so the list is emptied to make sure that
    // the scroll request is what produces the one looked for.
    g_notes.clear();
    t_pt pt{300, 200};
    object_method(v, S_("scrollto"), &pt, reinterpret_cast<void *>(0));
    auto shown = rect_attr(v, "visiblecanvasrect");
    EXPECT_DOUBLE_EQ(shown[0], 300);
    EXPECT_DOUBLE_EQ(shown[1], 200);
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), "visiblecanvasrect"), g_notes.end());
    // A canvas rectangle at the origin is brought back into view.
    t_rect r{0, 0, 50, 50};
    object_method(v, S_("scrollviewtoshow"), &r, reinterpret_cast<void *>(0));
    shown = rect_attr(v, "visiblecanvasrect");
    // The check accepts a corner above or left of the origin, since either way the point 0, 0 is
    // in view.
    EXPECT_LE(shown[0], 0);
    EXPECT_LE(shown[1], 0);
    // Null points and rectangles are ignored.
    object_method(v, S_("scrollto"), nullptr, reinterpret_cast<void *>(0));
    object_method(v, S_("scrollviewtoshow"), nullptr, reinterpret_cast<void *>(0));
    EXPECT_EQ(rect_attr(v, "visiblecanvasrect"), shown);
    // Emptied again so that the "rect" found below can come just from the resize.
    g_notes.clear();
    view_of(v)->component->setSize(500, 420);
    EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), "rect"), g_notes.end()) << "a resize announces \"rect\"";
    // The watcher is detached and freed here while the view is still alive. Left attached, it
    // would be a dangling client when TearDown frees the view.
    object_detach_byptr(w, v);
    object_free(w);
}

TEST_F(ViewGeometry, ScreenAndCanvasPointsConvertBothWaysAndOnlyGivenPointersAreWritten) {
    t_object *v = view(load());
    settle();
    t_atom_long sx = 0, sy = 0;
    object_method(v, S_("canvastoscreen"), 120.0, 80.0, &sx, &sy);
    double cx = -1, cy = -1;
    // Whole canvas coordinates at zoom 1 land on whole pixels, so the trip through integer screen
    // coordinates loses nothing and the comparison can be exact.
    object_method(v, S_("screentocanvas"), reinterpret_cast<void *>(sx), reinterpret_cast<void *>(sy), &cx, &cy);
    EXPECT_DOUBLE_EQ(cx, 120);
    EXPECT_DOUBLE_EQ(cy, 80);
    // Set back to -1 first, because cx already holds 120 and would pass even if the call wrote
    // nothing.
    cx = -1;
    object_method(v, S_("screentocanvas"), reinterpret_cast<void *>(sx), reinterpret_cast<void *>(sy), &cx, nullptr);
    EXPECT_DOUBLE_EQ(cx, 120);
}

// ---- The initial position. ----

struct Info {
    // The two are not opposites. "away" says a jump has somewhere to go, "at" that the view is on
    // the initial position. Both are 1 after a jump that can be undone by another, and both are 0
    // without an initial position.
    t_atom_long away, at;
};
Info info(t_object *v) {
    // Preset to -1, which is neither answer, so a value that was not written fails the comparison.
    Info i{-1, -1};
    patcherview_initialposition_info(v, &i.away, &i.at);
    return i;
}
// The error code is dropped; a refused rectangle shows in the expectations that follow.
void set_openrect(t_object *p, std::vector<double> r) { set_rect_attr(p, "openrect", r); }

TEST_F(ViewGeometry, TheInitialPositionTest) {
    t_object *p = load();
    t_object *v = view(p);
    t_patcherview *x = view_of(v);
    struct Case {
        const char *what;
        std::vector<double> open, prev;
        t_atom_long away, at;
    } cases[] = {
        {"no initial position", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
        {"an initial position without a height is none", {100, 80, 400, 0}, {0, 0, 0, 0}, 0, 0},
        {"away from it", {10, 10, 400, 300}, {0, 0, 0, 0}, 1, 0},
        {"at it, nowhere to return to", {100, 80, 400, 300}, {0, 0, 0, 0}, 0, 1},
        {"at it, with a place to return to", {100, 80, 400, 300}, {5, 5, 200, 200}, 1, 1},
        {"at it, the place to return to is the same", {100, 80, 400, 300}, {100, 80, 400, 300}, 0, 1},
    };
    for (const Case &c : cases) {
        set_openrect(p, c.open);
        // The place to return to is written straight into the view instead of being made by a
        // jump. The window therefore stays at {100, 80, 400, 300} for all the cases, and just the
        // two rectangles vary.
        for (int i = 0; i < 4; i++) x->previousrect[i] = c.prev[static_cast<size_t>(i)];
        const Info i = info(v);
        EXPECT_EQ(i.away, c.away) << c.what;
        EXPECT_EQ(i.at, c.at) << c.what;
    }
    // Null pointers are left alone.
    patcherview_initialposition_info(v, nullptr, nullptr);
}

// The first jump remembers the view's rectangle before moving, and the next one uses it to return:
// {100, 80, 400, 300} to {300, 200, 500, 400} and back. The third jump shows that the pair can be
// repeated. Each jump also asks the window to come back onto the display, which the counter
// follows.
TEST_F(ViewGeometry, JumpingGoesToTheInitialPositionAndJumpingAgainComesBack) {
    t_object *p = load();
    t_object *v = view(p);
    set_openrect(p, {300, 200, 500, 400});
    patcherview_initialposition(v);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{300, 200, 500, 400}));
    EXPECT_EQ(wind(v)->offdisplay, 1);
    EXPECT_EQ(info(v).at, 1);
    EXPECT_EQ(info(v).away, 1) << "there is a place to return to";
    patcherview_initialposition(v);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{100, 80, 400, 300})) << "back where the view was";
    EXPECT_EQ(wind(v)->offdisplay, 2);
    patcherview_initialposition(v);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{300, 200, 500, 400}));
}

TEST_F(ViewGeometry, WithoutAnInitialPositionTheJumpOnlyBringsTheWindowBack) {
    t_object *v = view(load());
    patcherview_initialposition(v);
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{100, 80, 400, 300}));
    // The rectangle alone would look the same if the window had been set to its own place, so the
    // count shows that no move was requested.
    EXPECT_EQ(wind(v)->sets, 0);
    EXPECT_EQ(wind(v)->offdisplay, 1);
}

TEST_F(ViewGeometry, DefiningAndClearingTheInitialPositionAreOneUndoStepEach) {
    t_object *p = load();
    t_object *v = view(p);
    t_object *ctl = jpatcher_get_controller(p);
    ASSERT_NE(ctl, nullptr);
    // An earlier position different from the view's gives undo a value to restore that cannot be
    // confused with a cleared one.
    set_openrect(p, {1, 2, 30, 40});
    patcherview_defineinitialposition(v);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{100, 80, 400, 300}));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, S_("devicewidth")), 0);
    ASSERT_TRUE(jpatchercontroller_canundo(ctl));
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{1, 2, 30, 40}));
    jpatchercontroller_redo(ctl);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{100, 80, 400, 300}));
    patcherview_clearinitialposition(v);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(info(v).away, 0);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{100, 80, 400, 300}));
}

// The owner's rectangle is {11, 12, 313, 214} and the current position is 30 wide. With its
// position flag at 0, the result is {11, 12, 30, 214}. With its size flag at 0, the width 313 goes
// to "devicewidth" and the position becomes all zeros. Both attributes change in one undo step, so
// a single undo has to bring back the pair.
TEST_F(ViewGeometry, AnOwnerThatCannotSizeTheInitialPositionGetsADeviceWidthOrKeepsTheWidth) {
    t_object *p = load();
    GeomOwner *o = owner();
    t_object *v = owned_view(p, o);
    t_object *ctl = jpatcher_get_controller(p);
    set_openrect(p, {1, 2, 30, 40});
    // No position of its own: the width stays that of the current one.
    o->position = 0;
    patcherview_defineinitialposition(v);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{11, 12, 30, 214}));
    // No size: the width becomes the device width and no position is kept.
    o->position = 1;
    o->size = 0;
    patcherview_defineinitialposition(v);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, S_("devicewidth")), 313);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{11, 12, 30, 214}));
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, S_("devicewidth")), 0);
    jpatchercontroller_redo(ctl);
    // Clearing must also reset the device width, not just the position, and the undo after it must
    // bring the 313 back.
    patcherview_clearinitialposition(v);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, S_("devicewidth")), 0);
    jpatchercontroller_undo(ctl);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(p, S_("devicewidth")), 313);
}

t_atom_long enabled(t_object *v, const char *command) { return object_commandenabled(v, S_(command)); }
// Runs a command on the view directly, without a menu or a check that it is enabled, so a test has
// to ask enabled() itself. The command's result is discarded.
void command(t_object *v, const char *name) {
    t_atom rv;
    patcherview_command(view_of(v), S_(name), 0, nullptr, &rv);
}

TEST_F(ViewGeometry, TheInitialPositionCommandsJumpAndAreOnlyOnWhereTheyCanAct) {
    t_object *p = load();
    t_object *v = view(p);
    EXPECT_EQ(enabled(v, "initialposition"), 0) << "no initial position";
    set_openrect(p, {300, 200, 500, 400});
    EXPECT_EQ(enabled(v, "initialposition"), 1);
    command(v, "initialposition");
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{300, 200, 500, 400}));
    command(v, "initialposition");
    EXPECT_EQ(v4(wind(v)->rect), (std::vector<double>{100, 80, 400, 300}));
    // Defining and clearing edit the patcher: only in a patcher window.
    EXPECT_EQ(enabled(v, "defineinitialposition"), 0);
    EXPECT_EQ(enabled(v, "clearinitialposition"), 0);
    EXPECT_EQ(enabled(v, "newview"), 1);
}

// ---- A second view. ----

TEST_F(ViewGeometry, ASecondViewOpensBesideTheFirstOnTheSideWithMoreRoom) {
    const t_rect screen{0, 0, 1280, 1024};
    struct Case {
        const char *what;
        t_rect v;
        double x;
    } cases[] = {
        {"more room on the right", {100, 50, 400, 300}, 510},
        {"near the right edge: on the left, 10 apart", {800, 50, 400, 300}, 390},
        {"on the right, but it would pass the edge", {200, 50, 700, 300}, 1280 - 700 - 10},
        {"on the left, but it would pass the edge", {600, 50, 900, 300}, 10},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(newview_x(c.v, screen), c.x) << c.what;
    // A second screen to the right of the first.
    EXPECT_DOUBLE_EQ(newview_x({1400, 50, 400, 300}, {1280, 0, 1920, 1080}), 1810);
}

TEST_F(ViewGeometry, ANewViewShowsTheSamePatcherWithTheSameOwner) {
    t_object *p = load();
    GeomOwner *o = owner();
    t_object *v = owned_view(p, o);
    t_object *nv = keep(patcherview_newview(v));
    ASSERT_NE(nv, nullptr);
    EXPECT_EQ(view_of(nv)->patcher, p);
    EXPECT_EQ(view_of(nv)->owner, &o->ob);
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 2);
    // Placed through its owner, beside the first view's rectangle.
    EXPECT_EQ(o->lastview, nv);
    EXPECT_DOUBLE_EQ(o->setto.y, 12);
    EXPECT_DOUBLE_EQ(o->setto.width, 313);
    // The side depends on the screen the run finds, so either is accepted: 334 on the right, or
    // anything left of the first view's 11.
    EXPECT_TRUE(o->setto.x == 11 + 313 + 10 || o->setto.x < 11) << o->setto.x;
}

// ---- On a display. ----

class ViewGeometryWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // GoogleTest calls TearDown even after a skip here, so TearDown has to cope with a fixture
        // where start() never ran.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        t_atom names[2];
        atom_setsym(names, S_("geomtest_one"));
        atom_setsym(names + 1, S_("geomtest_two"));
        // Registers a small toolbar under the name that the reopening test puts in its patcher's
        // "toolbarid", so that the window has a toolbar of nonzero height to account for.
        ASSERT_NE(jtoolbar_new(S_("geomtest_bar"), 2, names), nullptr);
    }
    void TearDown() override {
        // Extra views are freed before close() takes down the first view and the patcher they
        // show.
        for (t_object *nv : extra) object_free(nv);
        extra.clear();
        close();
    }
    // Asks the window object itself and not the view's attributes, which gives a second source to
    // compare "windowrect" against. Fractions are cut off.
    juce::Rectangle<int> window_bounds(t_object *view) {
        t_object *w = view_of(view)->window;
        t_rect r{0, 0, 0, 0};
        object_method(w, S_("getrect"), &r);
        return {int(r.x), int(r.y), int(r.width), int(r.height)};
    }
    // Zero when the view has no frame. The tests add this height to a view rectangle to get the
    // window's expected bounds.
    int toolbar() const { return x->frame ? x->frame->getCurrentToolbarHeight() : 0; }
    std::vector<t_object *> extra;
};

TEST_F(ViewGeometryWindow, ASavedPatcherOpensAgainAtItsRectangle) {
    ASSERT_NO_FATAL_FAILURE(open(patcher_text(", \"toolbarvisible\" : 1, \"toolbarid\" : \"geomtest_bar\"").c_str()));
    ASSERT_EQ(set_rect_attr(v, "rect", {230, 170, 520, 390}), 0);
    wintest::settle(10);
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{230, 170, 520, 390}));
    // A patcher window shows its toolbar: the view rectangle leaves it out,
    // the window rectangle holds it.
    ASSERT_GT(toolbar(), 0);
    const auto wr = rect_attr(v, "windowrect");
    // Only the height differs between the two rectangles: the toolbar takes its room from the
    // window, not from the 390 the view was given.
    EXPECT_DOUBLE_EQ(wr[3] - 390, toolbar());
    EXPECT_EQ(window_bounds(v), juce::Rectangle<int>(230, 170, 520, 390 + toolbar()));
    TempFolder dir("zam_geometry");
    ASSERT_EQ(jpatcher_saveto(p, "where.zampat", dir.path()), 0);
    object_free(p);
    // The patcher was freed by hand to make room for the reopened one; clearing the member keeps
    // the fixture from using the old pointer.
    p = nullptr;
    wintest::settle(10);
    const std::string saved = dir.read("where.zampat");
    // A quick check that the moved position was written at all, so that a failure to save is told
    // apart from a failure to restore.
    ASSERT_NE(saved.find("230"), std::string::npos) << saved.substr(0, 400);
    ASSERT_NO_FATAL_FAILURE(open(saved.c_str()));
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{230, 170, 520, 390}));
    // The toolkit window itself sits there, with the toolbar below.
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(230, 170, 520, 390 + toolbar()));
}

TEST_F(ViewGeometryWindow, AnInitialPositionOpensThereAndTheJumpReturns) {
    ASSERT_NO_FATAL_FAILURE(open(patcher_text(", \"openrect\" : [ 140.0, 120.0, 450.0, 330.0 ]").c_str()));
    // The initial position wins over the patcher's own "rect" of {50, 60, 400, 300} when the
    // window opens.
    EXPECT_EQ(rect_attr(v, "rect"), (std::vector<double>{140, 120, 450, 330}));
    EXPECT_EQ(info(v).at, 1);
    ASSERT_EQ(set_rect_attr(v, "rect", {300, 250, 400, 300}), 0);
    wintest::settle(4);
    EXPECT_EQ(info(v).away, 1);
    patcherview_initialposition(v);
    wintest::settle(4);
    // The initial position describes the view, so the window around it is taller by the toolbar,
    // if there is one.
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(140, 120, 450, 330 + toolbar()));
    patcherview_initialposition(v);
    wintest::settle(4);
    EXPECT_EQ(top->getBounds(), juce::Rectangle<int>(300, 250, 400, 300 + toolbar()));
}

TEST_F(ViewGeometryWindow, DefiningAndClearingTheInitialPositionFromTheCommands) {
    ASSERT_NO_FATAL_FAILURE(open(patcher_text().c_str()));
    EXPECT_EQ(enabled(v, "defineinitialposition"), 1);
    EXPECT_EQ(enabled(v, "clearinitialposition"), 0) << "nothing to clear";
    ASSERT_EQ(set_rect_attr(v, "rect", {210, 190, 480, 360}), 0);
    wintest::settle(4);
    command(v, "defineinitialposition");
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{210, 190, 480, 360}));
    // Defining stores where the view already is, so it is "at" but not "away". The clear command
    // goes by the second, and comes on once the view has moved.
    EXPECT_EQ(enabled(v, "clearinitialposition"), 0) << "at it, nowhere to come back to";
    ASSERT_EQ(set_rect_attr(v, "rect", {260, 220, 480, 360}), 0);
    wintest::settle(4);
    EXPECT_EQ(enabled(v, "clearinitialposition"), 1);
    command(v, "clearinitialposition");
    EXPECT_EQ(rect_attr(p, "openrect"), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(enabled(v, "initialposition"), 0);
}

TEST_F(ViewGeometryWindow, ASecondViewOfAWindowNearTheRightEdgeOpensOnItsLeft) {
    ASSERT_NO_FATAL_FAILURE(open(patcher_text().c_str()));
    const auto *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(d, nullptr);
    const auto screen = d->totalArea;
    ASSERT_GE(screen.getWidth(), 800);
    // Leaves 20 pixels between the 400 wide window and the right edge, so the left side has more
    // room. On a screen from 0 to 1280 the window is at 860 and the second view is expected at 860
    // - 400 - 10 = 450, which is the wx - 410 below.
    const int wx = screen.getRight() - 420;
    ASSERT_EQ(set_rect_attr(v, "rect", {double(wx), 100, 400, 300}), 0);
    wintest::settle(4);
    t_object *nv = patcherview_newview(v);
    ASSERT_NE(nv, nullptr);
    // Handed to TearDown at once, so the view is freed even if a later check ends the test early.
    extra.push_back(nv);
    wintest::settle(10);
    EXPECT_EQ(rect_attr(nv, "rect"), (std::vector<double>{double(wx - 410), 100, 400, 300}));
    EXPECT_TRUE(view_of(nv)->component->isShowing());
    EXPECT_EQ(linklist_getsize(jpatcher_getviewlist(p)), 2);
}

} // namespace
