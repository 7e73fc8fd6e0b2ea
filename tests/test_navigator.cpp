// The navigator without a desktop: the size of its picture area (120 high
// at first, then the longer side at the user's size, the previous size
// kept for a view without a picture), the frame of the visible part as
// fractions of the canvas and the canvas rectangle a frame shows; the
// answers it gives its holder; the zoom-frame box "zoomer" loaded from its
// bundle (set silently, moved and resized by the mouse, telling its
// clients, drawn); and the navigator built for a target view and pointed
// at views: its patcher and boxes, the held view's size, the picture at
// most at zoom 1, and the frame dragged by the mouse scrolling the view.
#include "external_box_support.h"

#include "jpatcherlib/navigator/navigator_internal.h"
#include "zam/zam_navigatepalette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using extbox::S;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_rect(const t_rect &r, double x, double y, double w, double h, double tol = 1e-6) {
    EXPECT_NEAR(r.x, x, tol);
    EXPECT_NEAR(r.y, y, tol);
    EXPECT_NEAR(r.width, w, tol);
    EXPECT_NEAR(r.height, h, tol);
}

std::vector<double> attr_values(t_object *o, const char *name, int n) {
    std::vector<double> v(static_cast<size_t>(n), 0);
    EXPECT_EQ(object_attr_getdouble_array(o, S(name), n, v.data()), n) << name;
    return v;
}

t_rect attr_rect(t_object *o, const char *name) {
    const auto v = attr_values(o, name, 4);
    return t_rect{v[0], v[1], v[2], v[3]};
}

// ---- The arithmetic. ----

TEST(NavigatorMaths, ThePictureAreaFollowsTheLongerSideAtTheUsersSize) {
    const t_rect previous{0, 0, 77, 55};
    struct Case {
        const char *what;
        double w, h, prefw, prefh;
        double fw, fh;
    } cases[] = {
        {"never resized: 120 high", 400, 200, 0, 0, 240, 120},
        {"never resized, portrait", 100, 400, 0, 0, 30, 120},
        {"landscape: the width", 400, 200, 300, 200, 300, 150},
        {"portrait: the height", 200, 400, 300, 200, 100, 200},
        {"a square counts as portrait", 300, 300, 300, 200, 200, 200},
        {"no picture keeps the previous size", 0, 0, 300, 200, 77, 55},
        {"no height keeps the previous size", 400, 0, 0, 0, 77, 55},
        {"no width keeps the previous size", 0, 300, 0, 0, 77, 55},
        {"a size that is not a number", kNaN, 200, 0, 0, 77, 55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_rect(zam_navigator::fit_picture(t_rect{5, 6, c.w, c.h}, c.prefw, c.prefh, previous), 5, 6, c.fw,
                    c.fh);
    }
}

TEST(NavigatorMaths, TheUsersSizeIsThePatcherAreaLessTheMargins) {
    double w = -1, h = -1;
    ASSERT_TRUE(zam_navigator::preferred_from_resize(330, 230, &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // Each value is taken as a 32-bit float first.
    ASSERT_TRUE(zam_navigator::preferred_from_resize(330.1, 230, &w, &h));
    EXPECT_EQ(w, static_cast<double>(330.1f) - 30);
    // A size that leaves no picture area, or no number, is not taken.
    for (const auto &bad : {std::pair<double, double>{30, 200}, {200, 10}, {kNaN, 200}}) {
        double bw = 7, bh = 7;
        EXPECT_FALSE(zam_navigator::preferred_from_resize(bad.first, bad.second, &bw, &bh));
        EXPECT_EQ(bw, 7);
        EXPECT_EQ(bh, 7);
    }
}

TEST(NavigatorMaths, AFrameShowsTheCanvasRectangleOfItsWidthInTheSpansProportions) {
    struct Case {
        const char *what;
        t_rect span;
        double x, y, w;
        bool ok;
        t_rect out;
    } cases[] = {
        {"the height follows the width", {0, 0, 1000, 500}, 0.5, 0.25, 0.25, true, {500, 125, 250, 125}},
        {"a span that does not start at 0", {-100, -50, 1000, 500}, 0.5, 0.25, 0.25, true, {400, 75, 250, 125}},
        {"the whole span", {10, 20, 800, 600}, 0, 0, 1, true, {10, 20, 800, 600}},
        {"no span", {0, 0, 0, 0}, 0.5, 0.5, 0.5, false, {}},
        {"no number", {0, 0, 1000, 500}, kNaN, 0.5, 0.5, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_rect r{-1, -1, -1, -1};
        ASSERT_EQ(zam_navigator::canvas_from_frame(c.span, c.x, c.y, c.w, &r), c.ok);
        if (c.ok) expect_rect(r, c.out.x, c.out.y, c.out.width, c.out.height);
        else expect_rect(r, -1, -1, -1, -1);
    }
}

TEST(NavigatorMaths, TheFrameIsTheViewportAsFractionsOfTheCanvas) {
    double f[4] = {9, 9, 9, 9};
    ASSERT_TRUE(zam_navigator::frame_fractions(100, 60, 400, 300, 1000, 600, f));
    EXPECT_DOUBLE_EQ(f[0], 0.1);
    EXPECT_DOUBLE_EQ(f[1], 0.1);
    EXPECT_DOUBLE_EQ(f[2], 0.4);
    EXPECT_DOUBLE_EQ(f[3], 0.5);
    double g[4] = {9, 9, 9, 9};
    EXPECT_FALSE(zam_navigator::frame_fractions(0, 0, 400, 300, 0, 600, g));
    EXPECT_FALSE(zam_navigator::frame_fractions(0, 0, 400, 300, 1000, 0, g));
    EXPECT_EQ(g[0], 9);
}

TEST(NavigatorMaths, TheWholePatcherIsPicturedAtMostAtZoomOne) {
    for (const auto &c : {std::pair<double, double>{2.0, 1.0}, {1.0, 1.0}, {0.5, 0.5}, {0.1, 0.1}, {0, 1.0},
                          {-2, 1.0}, {kNaN, 1.0}})
        EXPECT_EQ(zam_navigator::picture_zoom(c.first), c.second) << c.first;
}

TEST(NavigatorMaths, RoughlyEqualIncludesBothBounds) {
    struct Case {
        double a, b, tol;
        bool eq;
    } cases[] = {{1, 1, 0, true},   {1, 1.25, 0.25, true}, {1, 0.75, 0.25, true},
                 {1, 1.3, 0.25, false}, {1, 0.7, 0.25, false}, {-2, -2.5, 0.5, true}};
    for (const Case &c : cases) EXPECT_EQ(roughly_equal(c.a, c.b, c.tol) != 0, c.eq) << c.a << " " << c.b;
}

// The public fitting keeps the size it fitted last for a picture without
// a height.
TEST(NavigatorMaths, TheFittingRuleRemembersTheLastSize) {
    zam_navigator::reset();
    t_rect r{0, 0, 400, 200};
    navigatepalette_prefrect(&r);
    expect_rect(r, 0, 0, 240, 120);
    t_rect none{3, 4, 0, 0};
    navigatepalette_prefrect(&none);
    expect_rect(none, 3, 4, 240, 120);
    zam_navigator::reset();
}

// ---- The answers to the holder. ----

TEST(NavigatorClient, AnswersTheHolderAsAPaletteOfOneOperatedBox) {
    t_object *x = navigatepalette_init();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(navigatepalette_init(), x);
    EXPECT_EQ(object_classname(x), S("navigatepalette"));
    t_atom args[4];
    atom_setobj(args, nullptr);
    atom_setobj(args + 1, nullptr);
    atom_setobj(args + 2, nullptr);
    atom_setlong(args + 3, 'a');
    struct Case {
        const char *msg;
        int argc;
        long type;
        t_atom_long value;
        const char *sym;
    } cases[] = {
        {"clickaction", 3, A_LONG, -1, nullptr},    {"doubleclickaction", 3, A_LONG, -1, nullptr},
        {"trackaction", 3, A_SYM, 0, "__track__"},
        // Keys and captions get no answer: the holder does nothing.
        {"keyaction", 4, A_NOTHING, 0, nullptr},   {"caption", 3, A_NOTHING, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(x, S(c.msg), c.argc, args, &rv);
        ASSERT_EQ(atom_gettype(&rv), c.type);
        if (c.sym) {
            EXPECT_EQ(atom_getsym(&rv), S(c.sym));
        } else if (c.type == A_LONG) {
            EXPECT_EQ(atom_getlong(&rv), c.value);
        }
    }
    t_atom_long options = 0;
    object_method(x, S("holderoptions"), &options);
    EXPECT_EQ(options, 5);
    t_rect limits{-1, 0, 0, 0};
    object_method(x, S("resizelimits"), &limits);
    expect_rect(limits, 50, 50, 5000, 5000);
}

// ---- The zoom frame. ----

// Records the attributes a box tells its clients about.
struct Listener {
    t_object ob;
    std::vector<std::string> *changed;
};
void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == S("attr_modified") && data) {
        auto *name = static_cast<t_symbol *>(object_method(data, S("getname")));
        x->changed->push_back(name ? name->s_name : "?");
    }
    return nullptr;
}
t_class *listener_class() {
    static t_class *c = [] {
        t_class *k = class_new("navtest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

std::vector<double> zoombox(t_object *z) { return attr_values(z, "zoombox", 4); }

class ZoomFrame : public extbox::ViewFixture {
protected:
    void SetUp() override {
        extbox::ViewFixture::SetUp();
        z = newobject_sprintf(p, "@zamclass zoomer @patching_rect 20. 30. 200. 100. @orderfront 1");
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(object_classname(z), S("zoomer"));
        listener = reinterpret_cast<Listener *>(object_alloc(listener_class()));
        listener->changed = &changed;
        ASSERT_EQ(object_attach_byptr_register(listener, z, S("box")), 0);
    }
    void TearDown() override {
        object_detach_byptr(listener, z);
        object_free(listener);
        extbox::ViewFixture::TearDown();
    }
    void set_frame(double x, double y, double w, double h) {
        extbox::send(z, "list", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    }
    void mouse(const char *msg, double x, double y) { extbox::mouse(z, msg, v, x, y); }
    void expect_frame(double x, double y, double w, double h) {
        const auto f = zoombox(z);
        EXPECT_NEAR(f[0], x, 1e-4);
        EXPECT_NEAR(f[1], y, 1e-4);
        EXPECT_NEAR(f[2], w, 1e-4);
        EXPECT_NEAR(f[3], h, 1e-4);
    }

    t_object *z = nullptr;
    Listener *listener = nullptr;
    std::vector<std::string> changed;
};

TEST_F(ZoomFrame, ListSetsTheFrameWithoutTellingTheClients) {
    expect_frame(0, 0, 1, 1);
    set_frame(0.25, 0.5, 0.5, 0.25);
    expect_frame(0.25, 0.5, 0.5, 0.25);
    EXPECT_TRUE(changed.empty());
    // Too few values change nothing.
    extbox::send(z, "list", {"0.1", "0.1"});
    expect_frame(0.25, 0.5, 0.5, 0.25);
    for (const char *name : {"normalwidth", "normalheight"}) {
        EXPECT_EQ(object_attr_getfloat(z, S(name)), 0) << name;
        object_attr_setfloat(z, S(name), 0.25f);
        EXPECT_EQ(object_attr_getfloat(z, S(name)), 0.25f) << name;
    }
}

// The box is 200 x 100; fractions are of that.
TEST_F(ZoomFrame, DraggingInsideTheFrameMovesItAndTellsTheClients) {
    set_frame(0.25, 0.25, 0.25, 0.5);
    mouse("mousedown", 60, 40); // inside, 10 units right of and 15 below its corner
    EXPECT_TRUE(changed.empty());
    mouse("mousedrag", 110, 50);
    expect_frame(0.5, 0.35, 0.25, 0.5);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), "zoombox");
    // Held over the box: past its right and bottom edges, then past its
    // top left.
    mouse("mousedrag", 400, 400);
    expect_frame(0.75, 0.5, 0.25, 0.5);
    mouse("mousedrag", -100, -100);
    expect_frame(0, 0, 0.25, 0.5);
    mouse("mouseup", -100, -100);
    // A drag after the release moves nothing.
    const size_t heard = changed.size();
    mouse("mousedrag", 100, 50);
    expect_frame(0, 0, 0.25, 0.5);
    EXPECT_EQ(changed.size(), heard);
}

TEST_F(ZoomFrame, APressBesideTheFrameCentresItThere) {
    set_frame(0, 0, 0.2, 0.2);
    mouse("mousedown", 150, 50);
    expect_frame(0.65, 0.4, 0.2, 0.2);
    EXPECT_EQ(changed, std::vector<std::string>{"zoombox"});
    // Then it drags from its centre.
    mouse("mousedrag", 160, 60);
    expect_frame(0.7, 0.5, 0.2, 0.2);
    mouse("mouseup", 160, 60);
}

// The visible area is 400 x 300: the frame stays 4 : 3 in box units.
TEST_F(ZoomFrame, ResizingFromTheCornerKeepsTheVisibleAreasShapeWithinLimits) {
    set_frame(0.1, 0.1, 0.3, 0.45);
    extbox::send(z, "aspect", {"400.", "300."});
    object_attr_setfloat(z, S("normalwidth"), 0.5f);
    mouse("mousedown", 80, 55); // the bottom-right corner: (0.4 x 200, 0.55 x 100)
    mouse("mousedrag", 100, 55);
    // 80 units wide (from x 20 to 100), 60 high.
    expect_frame(0.1, 0.1, 0.4, 0.6);
    // The axis that asks for more wins: 60 high asks for 80 wide.
    mouse("mousedrag", 60, 70);
    expect_frame(0.1, 0.1, 0.4, 0.6);
    // At least a tenth of the normal width (0.05 x 200 = 10 units).
    mouse("mousedrag", 21, 11);
    expect_frame(0.1, 0.1, 0.05, 0.075);
    // At most the whole box (100 high: 133.3 wide), moved to stay over it.
    mouse("mousedrag", 1000, 1000);
    expect_frame(0.1, 0, 400.0 / 3 / 200, 1);
    mouse("mouseup", 1000, 1000);
    EXPECT_FALSE(changed.empty());
}

TEST_F(ZoomFrame, TheFrameIsDrawnOverTheBoxAndTheRestShowsThrough) {
    set_frame(0.25, 0.2, 0.5, 0.6);
    const juce::Image img = canvas();
    ASSERT_TRUE(img.isValid());
    const juce::Colour edge = extbox::rgb(1, 0.55, 0);
    // The frame's edges: box (20, 30) + (50, 20) to (150, 80).
    EXPECT_LT(extbox::distance(img.getPixelAt(71, 60), edge), 10);
    EXPECT_LT(extbox::distance(img.getPixelAt(168, 60), edge), 10);
    EXPECT_LT(extbox::distance(img.getPixelAt(120, 51), edge), 10);
    // The box outside the frame lets the background through.
    EXPECT_LT(extbox::distance(img.getPixelAt(40, 60), background()), 8);
    EXPECT_LT(extbox::distance(img.getPixelAt(120, 40), background()), 8);
    // Inside, the picture below shows through the frame's light veil.
    EXPECT_GT(extbox::distance(img.getPixelAt(120, 60), edge), 100);
}

// ---- The navigator pointed at views. ----

// A held view's window for these tests: it keeps the rectangle it is
// given and holds the view's component while visible.
struct HeldWindow {
    t_object ob;
    t_object *view;
    t_rect rect;
    juce::Component *holder;
};
t_class *s_heldwindow = nullptr;
void *heldwindow_new(t_symbol *, long argc, t_atom *argv) {
    auto *w = static_cast<HeldWindow *>(object_alloc(s_heldwindow));
    w->view = argc > 0 && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    w->rect = t_rect{300, 200, 100, 100};
    w->holder = new juce::Component();
    w->holder->setSize(100, 100);
    return w;
}
void heldwindow_free(HeldWindow *w) {
    w->holder->removeAllChildren();
    delete w->holder;
}
void *heldwindow_getrect(HeldWindow *w, t_rect *r) {
    if (r) *r = w->rect;
    return w;
}
void *heldwindow_setrect(HeldWindow *w, t_rect *r) {
    if (!r) return nullptr;
    w->rect = *r;
    w->holder->setSize(static_cast<int>(r->width), static_cast<int>(r->height));
    if (w->holder->getNumChildComponents() > 0) w->holder->getChildComponent(0)->setBounds(w->holder->getLocalBounds());
    return nullptr;
}
void *heldwindow_vis(HeldWindow *w) {
    juce::Component *c = nullptr;
    object_method(w->view, S("getcomponent"), &c);
    if (c) {
        w->holder->addAndMakeVisible(c);
        c->setBounds(w->holder->getLocalBounds());
    }
    return nullptr;
}
void setup_heldwindow() {
    if (s_heldwindow) return;
    s_heldwindow = class_new("navtest_heldwindow", as_method(heldwindow_new), as_method(heldwindow_free),
                             sizeof(HeldWindow), nullptr, A_GIMME, 0);
    class_addmethod(s_heldwindow, as_method(heldwindow_getrect), "getrect", A_CANT, 0);
    class_addmethod(s_heldwindow, as_method(heldwindow_setrect), "setrect", A_CANT, 0);
    class_addmethod(s_heldwindow, as_method(heldwindow_vis), "vis", A_CANT, 0);
    class_register(S("nobox"), s_heldwindow);
}

// A patcher whose boxes reach far beyond its 400 x 300 view.
const char *kWide = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
                    "\"patching_rect\" : [ 20.0, 20.0, 40.0, 22.0 ] } }, "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
                    "\"patching_rect\" : [ 1200.0, 560.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";
// A patcher higher than wide.
const char *kTall = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
                    "\"patching_rect\" : [ 20.0, 900.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";
// A patcher too large to picture.
const char *kHuge = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ "
                    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
                    "\"patching_rect\" : [ 30000.0, 30000.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";

class Navigator : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("navtest_targetwindow");
        setup_heldwindow();
        zamtest::use_externals();
        zam_navigator::reset();
        palette = navigatepalette_init();
        ASSERT_NE(palette, nullptr);
        target = open(kWide, &targetpatcher);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        for (t_object *o : held) object_free(o);
        for (t_object *o : views) object_free(o);
        for (t_object *o : patchers) object_free(o);
        settle();
        zam_navigator::reset();
    }
    static void settle() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    t_object *open(const char *text, t_object **patcher = nullptr) {
        t_object *p = treetest::load_text(text);
        if (!p) return nullptr;
        patchers.push_back(p);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("navtest_targetwindow"));
        auto *v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        if (!v) return nullptr;
        views.push_back(v);
        object_method(v, S("vis"));
        settle();
        if (patcher) *patcher = p;
        return v;
    }
    // The navigator built for the target view, and a held view of it.
    t_object *build() {
        navpatcher = navigatepalette_make(palette, target);
        EXPECT_NE(navpatcher, nullptr);
        if (!navpatcher) return nullptr;
        t_atom av[4];
        atom_setobj(av, navpatcher);
        atom_setsym(av + 1, S("navtest_heldwindow"));
        atom_setobj(av + 2, target);
        atom_setobj(av + 3, palette);
        auto *v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 4, av));
        EXPECT_NE(v, nullptr);
        if (!v) return nullptr;
        held.push_back(v);
        object_method(v, S("vis"));
        settle();
        return v;
    }
    t_object *box_of(const char *cls) {
        for (t_object *b = jpatcher_getfirstobject(navpatcher); b; b = jbox_get_nextobject(b))
            if (object_classname(jbox_get_object(b)) == S(cls)) return b;
        return nullptr;
    }
    static t_rect patching_rect(t_object *b) {
        t_rect r{0, 0, 0, 0};
        jbox_get_patching_rect(b, &r);
        return r;
    }
    // The size of the whole patcher pictured at the zoom.
    static std::pair<double, double> picture_size(t_object *view, double zoom) {
        t_jsurface *s = patcherview_dogetimage(view, nullptr, zoom);
        if (!s) return {0, 0};
        const std::pair<double, double> size{double(jgraphics_image_surface_get_width(s)),
                                             double(jgraphics_image_surface_get_height(s))};
        jgraphics_surface_destroy(s);
        return size;
    }
    // The picture area for the view: 120 high until the user resizes.
    static std::pair<double, double> area_for(t_object *view, double zoom = 1) {
        const auto p = picture_size(view, zoom);
        return {p.first / p.second * 120, 120};
    }
    void expect_boxes_at(double w, double h) {
        t_object *pic = box_of("fpic"), *z = box_of("zoomer");
        ASSERT_NE(pic, nullptr);
        ASSERT_NE(z, nullptr);
        expect_rect(patching_rect(pic), 15, 15, w, h, 1e-3);
        expect_rect(patching_rect(z), 15, 15, w, h, 1e-3);
    }
    // The target's visible part as fractions of its span.
    std::vector<double> visible_fractions(t_object *view) {
        const t_rect span = attr_rect(view, "viewspan"), vis = attr_rect(view, "visiblecanvasrect");
        return {(vis.x - span.x) / span.width, (vis.y - span.y) / span.height, vis.width / span.width,
                vis.height / span.height};
    }

    t_object *palette = nullptr, *target = nullptr, *targetpatcher = nullptr, *navpatcher = nullptr;
    std::vector<t_object *> patchers, views, held;
};

TEST_F(Navigator, StartupMakesOneNavigatorForTheWholeRun) {
    t_object *got = nullptr;
    t_object *p = navigatepalette_startup(&got, target);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, palette);
    t_object *other = open(kWide);
    t_object *again = nullptr;
    EXPECT_EQ(navigatepalette_startup(&again, other), p);
    EXPECT_EQ(again, palette);
    EXPECT_EQ(object_classname(p), S("jpatcher"));
}

TEST_F(Navigator, TheNavigatorPatcherHoldsThePictureAndTheFrameOverIt) {
    const auto area = area_for(target);
    ASSERT_GT(area.first, 120) << "the test patcher is wider than high";
    ASSERT_NE(build(), nullptr);
    EXPECT_EQ(object_attr_getsym(navpatcher, S("title")), S("navigator"));
    expect_rect(attr_rect(navpatcher, "defrect"), 0, 0, area.first + 30, 150, 1e-3);
    const auto bg = attr_values(navpatcher, "bgcolor", 4);
    EXPECT_NEAR(bg[0], 0, 1e-6);
    EXPECT_NEAR(bg[3], 0.4, 1e-6);
    EXPECT_EQ(object_attr_getlong(navpatcher, S("presentation")), 0);
    EXPECT_EQ(object_attr_getlong(navpatcher, S("locked")), 1);
    expect_boxes_at(area.first, area.second);
    EXPECT_EQ(object_attr_getlong(box_of("fpic"), S("autofit")), 1);
    // The frame on top.
    t_object *last = nullptr;
    for (t_object *b = jpatcher_getfirstobject(navpatcher); b; b = jbox_get_nextobject(b)) last = b;
    EXPECT_EQ(last, box_of("zoomer"));
    // The frame marks the part the target view shows; its normal size is
    // the first frame's.
    t_object *z = box_of("zoomer");
    const auto want = visible_fractions(target), got = zoombox(z);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 0.02) << i;
    EXPECT_LT(got[2], 1);
    EXPECT_NEAR(object_attr_getfloat(z, S("normalwidth")), got[2], 1e-5);
    EXPECT_NEAR(object_attr_getfloat(z, S("normalheight")), got[3], 1e-5);
}

// The picture box shows the target's picture: its pixels are those of
// the target's canvas, not the empty box's.
TEST_F(Navigator, ThePictureBoxShowsTheTargetPatcher) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_object *z = box_of("zoomer");
    // The frame out of the way, at the bottom right.
    extbox::send(z, "list", {"0.9", "0.9", "0.1", "0.1"});
    t_jsurface *s = patcherview_dogetimage(hv, nullptr, 1.0);
    ASSERT_NE(s, nullptr);
    t_jsurface *pic = patcherview_dogetimage(target, nullptr, 1.0);
    ASSERT_NE(pic, nullptr);
    const juce::Image img = s->image.createCopy(), whole = pic->image.createCopy();
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(pic);
    // The top left of the picture area matches the target's top left.
    const t_rect r = patching_rect(box_of("fpic"));
    const double scale = r.height / whole.getHeight();
    int same = 0, probes = 0;
    for (int y = 2; y < 30; y += 4)
        for (int x = 2; x < 30; x += 4) {
            probes++;
            const juce::Colour a = img.getPixelAt(static_cast<int>(r.x) + x, static_cast<int>(r.y) + y);
            const juce::Colour b = whole.getPixelAt(static_cast<int>(x / scale), static_cast<int>(y / scale));
            if (extbox::distance(a, b) < 40) same++;
        }
    EXPECT_GT(same, probes * 3 / 4);
}

TEST_F(Navigator, PointingAtAViewFitsTheHeldViewAndPlacesBothBoxes) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_object *other = open(kWide);
    ASSERT_NE(other, nullptr);
    // The other view zoomed out: its picture is half as large, same shape.
    object_attr_setfloat(other, S("zoomfactor"), 0.5f);
    settle();
    const auto area = area_for(other, 0.5);
    navigatepalette_update(palette, hv, other);
    expect_boxes_at(area.first, area.second);
    // Its position kept, its size the picture area and the margins.
    expect_rect(attr_rect(hv, "rect"), 300, 200, area.first + 30, area.second + 30, 1e-3);
    const auto want = visible_fractions(other), got = zoombox(box_of("zoomer"));
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 0.02) << i;
}

TEST_F(Navigator, AViewZoomedInIsPicturedAtZoomOne) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    struct Case {
        float zoom;
        double pictured;
    } cases[] = {{2.0f, 1.0}, {0.5f, 0.5}};
    zam_navigator::reset();
    // The user's size, so that the picture's own size shows in the boxes:
    // landscape pictures take the width 300.
    t_atom sz[2];
    atom_setfloat(sz, 330);
    atom_setfloat(sz + 1, 230);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        object_attr_setfloat(target, S("zoomfactor"), c.zoom);
        settle();
        navigatepalette_update(palette, hv, target);
        // The picture taken is the patcher at the pictured zoom: its height
        // over the picture box's shows it.
        const auto want = picture_size(target, c.pictured);
        t_rect r = patching_rect(box_of("fpic"));
        EXPECT_NEAR(r.width / r.height, want.first / want.second, 0.01);
        object_method_typed(palette, S("resizeaction"), 2, sz, nullptr);
        r = patching_rect(box_of("fpic"));
        EXPECT_NEAR(r.width, 300, 1e-6);
        EXPECT_NEAR(r.height, 300 * want.second / want.first, 1e-3);
    }
    zam_navigator::reset();
}

TEST_F(Navigator, TheUsersSizeFitsThePictureAndLastsForLaterViews) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_atom sz[2];
    atom_setfloat(sz, 330);
    atom_setfloat(sz + 1, 230);
    object_method_typed(palette, S("resizeaction"), 2, sz, nullptr);
    double pw = 0, ph = 0;
    zam_navigator::preferred_size(&pw, &ph);
    EXPECT_EQ(pw, 300);
    EXPECT_EQ(ph, 200);
    const auto pic = picture_size(target, 1);
    expect_boxes_at(300, 300 * pic.second / pic.first);
    // A tall patcher is fitted by its height.
    t_object *tall = open(kTall);
    ASSERT_NE(tall, nullptr);
    const auto t = picture_size(tall, 1);
    ASSERT_GT(t.second, t.first);
    navigatepalette_update(palette, hv, tall);
    expect_boxes_at(200 * t.first / t.second, 200);
    expect_rect(attr_rect(hv, "rect"), 300, 200, 200 * t.first / t.second + 30, 230, 1e-3);
    // Sizes that leave no picture area are not taken.
    atom_setfloat(sz, 20);
    object_method_typed(palette, S("resizeaction"), 2, sz, nullptr);
    zam_navigator::preferred_size(&pw, &ph);
    EXPECT_EQ(pw, 300);
}

// The holder reports every size its window takes, also those the
// navigator gives it: those leave the user's size as it was, so that it
// lasts for the rest of the run.
TEST_F(Navigator, TheNavigatorsOwnSizesAreNoChoiceOfTheUser) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    navigatepalette_update(palette, hv, target);
    const auto area = area_for(target);
    const auto resize = [&](double w, double h) {
        t_atom sz[2];
        atom_setfloat(sz, static_cast<float>(w));
        atom_setfloat(sz + 1, static_cast<float>(h));
        object_method_typed(palette, S("resizeaction"), 2, sz, nullptr);
    };
    double pw = -1, ph = -1;
    // The window at the fitted size, and at whole pixels of it.
    for (const double jitter : {0.0, 0.6, -0.6}) {
        resize(area.first + 30 + jitter, area.second + 30 - jitter);
        zam_navigator::preferred_size(&pw, &ph);
        EXPECT_EQ(pw, 0) << jitter;
        EXPECT_EQ(ph, 0) << jitter;
    }
    // The user's size, then a landscape picture fitted to it and the
    // window taking that size: the user's height still fits a tall one.
    resize(330, 230);
    zam_navigator::preferred_size(&pw, &ph);
    EXPECT_EQ(pw, 300);
    EXPECT_EQ(ph, 200);
    navigatepalette_update(palette, hv, target);
    const t_rect held = attr_rect(hv, "rect");
    resize(held.width, held.height);
    zam_navigator::preferred_size(&pw, &ph);
    EXPECT_EQ(pw, 300);
    EXPECT_EQ(ph, 200);
    t_object *tall = open(kTall);
    ASSERT_NE(tall, nullptr);
    navigatepalette_update(palette, hv, tall);
    EXPECT_NEAR(patching_rect(box_of("fpic")).height, 200, 1e-6);
}

// A view with nothing to picture keeps the navigator's size instead of
// dividing by a height of 0.
TEST_F(Navigator, AViewWithoutAPictureKeepsThePreviousSize) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    navigatepalette_update(palette, hv, target);
    const t_rect before = attr_rect(hv, "rect");
    EXPECT_NEAR(before.height, 150, 1e-6);
    const t_rect boxes = patching_rect(box_of("fpic"));
    t_object *huge = open(kHuge);
    ASSERT_NE(huge, nullptr);
    ASSERT_EQ(picture_size(huge, 1).second, 0);
    navigatepalette_update(palette, hv, huge);
    const t_rect after = attr_rect(hv, "rect");
    expect_rect(after, before.x, before.y, before.width, before.height);
    EXPECT_TRUE(std::isfinite(after.width));
    expect_boxes_at(boxes.width, boxes.height);
    // Resizing it still works from the last picture's size.
    t_atom sz[2];
    atom_setfloat(sz, 330);
    atom_setfloat(sz + 1, 230);
    object_method_typed(palette, S("resizeaction"), 2, sz, nullptr);
    const t_rect r = patching_rect(box_of("fpic"));
    EXPECT_TRUE(std::isfinite(r.width) && r.width > 0);
}

// The user's drag of the frame scrolls the target view by the frame's
// fractions of its span.
TEST_F(Navigator, DraggingTheFrameScrollsTheTargetView) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_object *z = box_of("zoomer");
    const t_rect span = attr_rect(target, "viewspan");
    const t_rect before = attr_rect(target, "visiblecanvasrect");
    const double zoom = object_attr_getfloat(target, S("zoomfactor"));
    const t_rect zr = patching_rect(z);
    const auto f = zoombox(z);
    // Press in the frame's middle, drag a fifth of the box right and a
    // fifth down.
    const double px = (f[0] + f[2] / 2) * zr.width, py = (f[1] + f[3] / 2) * zr.height;
    extbox::mouse(z, "mousedown", hv, px, py);
    extbox::mouse(z, "mousedrag", hv, px + zr.width / 5, py + zr.height / 5);
    extbox::mouse(z, "mouseup", hv, px + zr.width / 5, py + zr.height / 5);
    settle();
    const auto g = zoombox(z);
    const t_rect after = attr_rect(target, "visiblecanvasrect");
    EXPECT_NEAR(after.x, g[0] * span.width + span.x, 2);
    EXPECT_NEAR(after.y, g[1] * span.height + span.y, 2);
    EXPECT_GT(after.x, before.x + span.width / 10);
    EXPECT_GT(after.y, before.y + span.height / 10);
    EXPECT_NEAR(object_attr_getfloat(target, S("zoomfactor")), zoom, 0.05);
}

// The frame made smaller zooms the view in.
TEST_F(Navigator, ResizingTheFrameZoomsTheTargetView) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_object *z = box_of("zoomer");
    const double zoom = object_attr_getfloat(target, S("zoomfactor"));
    const auto f = zoombox(z);
    const t_rect zr = patching_rect(z);
    const double cx = (f[0] + f[2]) * zr.width, cy = (f[1] + f[3]) * zr.height;
    extbox::mouse(z, "mousedown", hv, cx, cy);
    extbox::mouse(z, "mousedrag", hv, cx - f[2] * zr.width / 2, cy - f[3] * zr.height / 2);
    extbox::mouse(z, "mouseup", hv, cx - f[2] * zr.width / 2, cy - f[3] * zr.height / 2);
    settle();
    EXPECT_NEAR(zoombox(z)[2], f[2] / 2, 0.01);
    EXPECT_NEAR(object_attr_getfloat(target, S("zoomfactor")), 2 * zoom, 0.15 * zoom);
}

// The navigator's own frame updates do not move the view; a target view
// that goes away is forgotten, so that a later frame change moves nothing.
TEST_F(Navigator, OnlyTheUsersFrameChangesMoveTheView) {
    t_object *hv = build();
    ASSERT_NE(hv, nullptr);
    t_object *z = box_of("zoomer");
    const t_rect before = attr_rect(target, "visiblecanvasrect");
    navigatepalette_update(palette, hv, target);
    settle();
    expect_rect(attr_rect(target, "visiblecanvasrect"), before.x, before.y, before.width, before.height, 0.5);
    // Another attribute of the frame is not a move.
    object_attr_setfloat(z, S("normalwidth"), 0.3f);
    expect_rect(attr_rect(target, "visiblecanvasrect"), before.x, before.y, before.width, before.height, 0.5);

    t_object *gone = open(kWide);
    ASSERT_NE(gone, nullptr);
    navigatepalette_update(palette, hv, gone);
    object_free(gone);
    views.erase(std::find(views.begin(), views.end(), gone));
    const auto f = zoombox(z);
    const double moved[4] = {0.5, 0.5, f[2], f[3]};
    t_atom av[4];
    for (int i = 0; i < 4; i++) atom_setfloat(av + i, static_cast<float>(moved[i]));
    object_attr_setvalueof(z, S("zoombox"), 4, av); // must not reach the freed view
    settle();
    expect_rect(attr_rect(target, "visiblecanvasrect"), before.x, before.y, before.width, before.height, 0.5);
}

} // namespace
