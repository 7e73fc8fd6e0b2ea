// Devices shown inside a host application's window ("keshwind"): the
// object and its answers while hidden, forwarding to its view, the global
// walk, refused window ids; and on a display (run under xvfb-run) a plain
// X11 window made here as the host: the shown part of the device clipped
// to "devicerects", following their changes and the timer, the strips
// erased when the overlay grows, a host window that goes away, and a real
// patcher view inside the host.  Snapshots of the host window are kept as
// PNGs in ZAM_TEST_PNG_DIR.
#include "zam_test_support.h"
#include "window_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/windows/host/keshwind_internal.h"
#include "zam/zam.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using zam_kesh::KeshDeviceComponent;
using zam_kesh::keshwind_component;

// gensym gives the same symbol for the same text, so the tests compare symbols by pointer, as with
// object_classname.
t_symbol *S(const char *s) { return gensym(s); }
// A method's answer comes back as a pointer even when it means a number; this reads it as one, so
// that -1 and 0 can be compared.
t_ptr_int word(void *p) { return reinterpret_cast<t_ptr_int>(p); }

// The point conversions take doubles, which travel only through a direct
// call of the method.
void canvastoscreen(t_object *k, double x, double y, t_atom_long *sx, t_atom_long *sy) {
    // The cast has to match the method's real parameters, because the compiler chooses the
    // argument registers from it and nothing compares the two.
    reinterpret_cast<void *(*)(t_object *, double, double, t_atom_long *, t_atom_long *)>(
        object_getmethod(k, S("canvastoscreen")))(k, x, y, sx, sy);
}
void screentocanvas(t_object *k, t_atom_long x, t_atom_long y, double *cx, double *cy) {
    reinterpret_cast<void *(*)(t_object *, t_atom_long, t_atom_long, double *, double *)>(
        object_getmethod(k, S("screentocanvas")))(k, x, y, cx, cy);
}

// ---- A view of our own: its rectangle, background and patcher as
// attributes, its component as the answer to "getcomponent", and a log of
// what the window sends it. ----

struct FakeView {
    // Has to stay the first member: object_alloc's result is cast to FakeView, and &v->ob is
    // passed wherever the view is wanted as an object.
    t_object ob;
    void *obex;
    double windowrect[4];
    double bgcolor[4];
    // How many of the four bgcolor values are set. The attribute stores its count here, so 0 or 3
    // can be told from a full colour.
    t_atom_long nbgcolor;
    t_object *patcher;
    // Not owned. The test that sets it keeps the component alive for as long as a window may show
    // it.
    juce::Component *content;
    // A pointer because object_alloc runs no C++ constructors; fakeview_new makes the vector and
    // fakeview_free deletes it.
    std::vector<std::string> *log;
};
// Null until setup_view_class has registered the class, and the mark by which later calls know it
// is done.
t_class *s_viewclass = nullptr;

void *fakeview_new(t_symbol *, long, t_atom *) {
    auto *v = static_cast<FakeView *>(object_alloc(s_viewclass));
    // Every view registers under a unique name, so several can live side by side. A pointer that
    // comes back replaces v before the fields are set, so they are written to the object the
    // caller receives.
    if (auto *r = static_cast<FakeView *>(object_register(S("nobox"), symbol_unique(), v))) v = r;
    for (double &d : v->windowrect) d = 0;
    for (double &d : v->bgcolor) d = 0;
    v->nbgcolor = 0;
    v->patcher = nullptr;
    v->content = nullptr;
    v->log = new std::vector<std::string>();
    return v;
}
void fakeview_free(FakeView *v) { delete v->log; }
// Answers both through the out pointer and as the result, and accepts a null out pointer. The log
// entry lets a test prove that a hidden window did not ask for the component.
void *fakeview_getcomponent(FakeView *v, juce::Component **c) {
    v->log->push_back("getcomponent");
    if (c) *c = v->content;
    return v->content;
}
void *fakeview_activate(FakeView *v, t_atom_long on) {
    v->log->push_back("activate " + std::to_string(on));
    return nullptr;
}
void *fakeview_scrollto(FakeView *v, t_pt *p, t_atom_long flag) {
    // Coordinates are cut to int so that 30.0 is logged as "30"; a null point is logged as -1 -1
    // instead of being read.
    v->log->push_back("scrollto " + std::to_string(int(p ? p->x : -1)) + " " + std::to_string(int(p ? p->y : -1)) +
                      " " + std::to_string(flag));
    return nullptr;
}
void *fakeview_close(FakeView *v) {
    v->log->push_back("close");
    return nullptr;
}
void *fakeview_repaint(FakeView *v) {
    v->log->push_back("repaint");
    return nullptr;
}

void setup_view_class() {
    // The class is registered once per process, while new_view calls this for each view.
    if (s_viewclass) return;
    t_class *c = class_new("keshtest_view", as_method(fakeview_new), as_method(fakeview_free), sizeof(FakeView),
                           nullptr, A_GIMME, 0);
    class_obexoffset_set(c, offsetof(FakeView, obex));
    // A fixed array of four: the count offset is 0, so no field holds a length. The bgcolor
    // attribute below names nbgcolor for its count and can therefore hold fewer values.
    class_addattr(c, attr_offset_array_new("windowrect", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(FakeView, windowrect)));
    class_addattr(c, attr_offset_array_new("bgcolor", S("float64"), 4, 0, nullptr, nullptr,
                                           offsetof(FakeView, nbgcolor), offsetof(FakeView, bgcolor)));
    class_addattr(c, attr_offset_new("patcher", S("object"), 0, nullptr, nullptr, offsetof(FakeView, patcher)));
    // A_CANT marks methods that take raw pointers and so cannot be sent as typed messages;
    // activate takes a plain integer and is declared with A_LONG.
    class_addmethod(c, as_method(fakeview_getcomponent), "getcomponent", A_CANT, 0);
    class_addmethod(c, as_method(fakeview_activate), "activate", A_LONG, 0);
    class_addmethod(c, as_method(fakeview_scrollto), "scrollto", A_CANT, 0);
    class_addmethod(c, as_method(fakeview_close), "close", A_CANT, 0);
    class_addmethod(c, as_method(fakeview_repaint), "repaint", A_CANT, 0);
    class_register(S("nobox"), c);
    s_viewclass = c;
}

FakeView *new_view(std::vector<double> rect = {0, 0, 300, 200}) {
    setup_view_class();
    auto *v = static_cast<FakeView *>(object_new_typed(S("nobox"), S("keshtest_view"), 0, nullptr));
    // rect needs at least four values, since four are read whatever its size. They go straight
    // into the field, so they have to be there before a keshwind is made on the view and takes its
    // first bounds from them.
    for (size_t i = 0; i < 4; i++) v->windowrect[i] = rect[i];
    return v;
}

void set_bgcolor(FakeView *v, std::vector<double> rgba) {
    std::vector<t_atom> a(rgba.size());
    for (size_t i = 0; i < rgba.size(); i++) atom_setfloat(&a[i], static_cast<t_atom_float>(rgba[i]));
    // Goes through the attribute rather than the field so that the count is stored too; an empty
    // vector sends a count of 0, which leaves the view without a colour.
    object_attr_setvalueof(&v->ob, S("bgcolor"), static_cast<t_atom_long>(a.size()), a.data());
}

t_object *new_kesh(t_object *view) {
    t_atom a;
    atom_setobj(&a, view);
    // The view travels as the single creation argument. The result is null when the class refuses
    // its arguments.
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("keshwind"), 1, &a));
}

void set_rects(t_object *k, std::vector<t_atom_long> d) {
    // The size is passed on as it is, so a test can send fewer than eight values and check that
    // they are ignored.
    object_attr_setlong_array(k, S("devicerects"), static_cast<t_atom_long>(d.size()), d.data());
}

std::vector<t_atom_long> get_rects(t_object *k) {
    // Filled with -1 so that zeros in the result are known to come from the object. A negative
    // count yields an empty vector instead of a backward range.
    t_atom_long d[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const t_atom_long n = object_attr_getlong_array(k, S("devicerects"), 8, d);
    return std::vector<t_atom_long>(d, d + std::max<t_atom_long>(0, n));
}

// A missing component gives a rectangle no test expects, so the comparison fails instead of the
// test crashing on null.
juce::Rectangle<int> bounds(juce::Component *c) { return c ? c->getBounds() : juce::Rectangle<int>(-1, -1, -1, -1); }

// The device's own drawing: blue, a red square at (50, 20) and a green
// strip at the origin, so that what shows tells which part of it is seen.
struct DeviceContent : juce::Component {
    void paint(juce::Graphics &g) override {
        // The fill comes first and the marks over it. The green ends at x = 40 and y = 15, so a
        // view shown from (50, 20) on has none of it, and green in such a picture would mean a
        // wrong offset.
        g.fillAll(juce::Colour(0xff0000ff));
        g.setColour(juce::Colour(0xffff0000));
        g.fillRect(50, 20, 10, 10);
        g.setColour(juce::Colour(0xff00ff00));
        g.fillRect(0, 0, 40, 15);
    }
};

// Every test brings the toolkit up (without a display no desktop window is
// made) and frees what it made.
class Keshwind : public ::testing::Test {
protected:
    // The toolkit has to be up before a keshwind is made, as each one owns a component.
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override {
        // Windows go before the views they refer to. The loop then runs a little while the toolkit
        // is still up, so that messages left by the frees are handled before gui is reset.
        for (t_object *k : keshes) object_free(k);
        for (FakeView *v : views) object_free(&v->ob);
        wintest::settle(4);
        gui.reset();
    }
    t_object *kesh(FakeView *v) {
        t_object *k = new_kesh(&v->ob);
        // A refused creation is not recorded, so TearDown frees only real objects; the caller
        // still receives the null.
        if (k) keshes.push_back(k);
        return k;
    }
    FakeView *view(std::vector<double> rect = {0, 0, 300, 200}) {
        FakeView *v = new_view(rect);
        views.push_back(v);
        return v;
    }
    void drop(t_object *k) {
        // Taken off the list before it is freed, or TearDown would free it a second time.
        keshes.erase(std::remove(keshes.begin(), keshes.end(), k), keshes.end());
        object_free(k);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_object *> keshes;
    std::vector<FakeView *> views;
};

// ---- The object. ----

TEST_F(Keshwind, CreationNeedsTheViewAsFirstAtom) {
    t_atom l, s, nul;
    atom_setlong(&l, 5);
    atom_setsym(&s, S("view"));
    atom_setobj(&nul, nullptr);
    struct Case {
        const char *what;
        long argc;
        t_atom *argv;
    } cases[] = {{"no atoms", 0, nullptr}, {"a number", 1, &l}, {"a symbol", 1, &s}, {"a null object", 1, &nul}};
    // Each of these has no usable object as its first atom, and creation has to answer null rather
    // than give a window without a view.
    for (const Case &c : cases)
        EXPECT_EQ(object_new_typed(S("nobox"), S("keshwind"), c.argc, c.argv), nullptr) << c.what;

    // The fractions tell cutting from rounding: 12.9 gives 12 and 300.7 gives 300. The negative
    // height ends as 0.
    FakeView *v = view({12.9, 7.2, 300.7, -4.0});
    t_object *k = kesh(v);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(object_classname(k), S("keshwind"));
    EXPECT_EQ(object_attr_getobj(k, S("assoc")), &v->ob);
    EXPECT_EQ(object_method(k, S("getassoc")), &v->ob);
    EXPECT_EQ(object_attr_getobj(k, S("windowhandle")), nullptr);
    EXPECT_EQ(get_rects(k), (std::vector<t_atom_long>(8, 0)));
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(12, 7, 300, 0)) << "the view's window rectangle, cut toward zero";
    EXPECT_FALSE(c->isOnDesktop());
    EXPECT_FALSE(c->isVisible());
    // The lookup checks the class: an object that is not a keshwind, here the view itself, gives
    // null.
    EXPECT_EQ(keshwind_component(&v->ob), nullptr);

    // The view cannot be replaced by a message.
    FakeView *other = view();
    t_atom a;
    atom_setobj(&a, &other->ob);
    // The result of the call is not tested; what counts is that assoc still answers the first view
    // afterwards.
    object_attr_setvalueof(k, S("assoc"), 1, &a);
    EXPECT_EQ(object_attr_getobj(k, S("assoc")), &v->ob);
}

TEST_F(Keshwind, AHiddenWindowAnswersNothingButPlacesItsComponent) {
    FakeView *v = view();
    t_object *k = kesh(v);
    KeshDeviceComponent *c = keshwind_component(k);
    PostCapture posts;

    // Recognisable values, so that the checks below show that a refused getrect leaves the
    // caller's rectangle untouched.
    t_rect r{1, 2, 3, 4};
    EXPECT_EQ(word(object_method(k, S("getrect"), &r)), 0);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(object_method(k, S("getsyswind")), nullptr);
    EXPECT_EQ(word(object_method(k, S("getrect"), nullptr)), 0);
    EXPECT_EQ(word(object_method(k, S("setrect"), nullptr)), 0);

    // "vis" without a host window shows nothing and says nothing.
    object_method(k, S("vis"));
    EXPECT_FALSE(c->isOnDesktop());
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    EXPECT_TRUE(std::find(v->log->begin(), v->log->end(), "getcomponent") == v->log->end());

    // setrect succeeds, answering -1, even while nothing is shown, and moves the hidden component:
    // 10.9 becomes 10 and 100.99 becomes 100.
    t_rect set{10.9, 20.5, 100.99, 50.1};
    EXPECT_EQ(word(object_method(k, S("setrect"), &set)), -1);
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(10, 20, 100, 50));

    // Points of the component and of the screen, cut toward zero.
    t_atom_long sx = 0, sy = 0;
    // The point is cut before the component's origin (10, 20) is added: -3.7 becomes -3, and 20 -
    // 3 = 17. Adding first would give 16.3 and so 16.
    canvastoscreen(k, 10.9, -3.7, &sx, &sy);
    EXPECT_EQ(sx, 20);
    EXPECT_EQ(sy, 17);
    double cx = 0, cy = 0;
    // The way back subtracts the origin: 20 - 10 = 10 and 17 - 20 = -3, so points left of or above
    // the component come out negative.
    screentocanvas(k, 20, 17, &cx, &cy);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, -3);

    // "devicerects" places the hidden component on the shown part.
    set_rects(k, {100, 50, 300, 200, 40, 30, 120, 90});
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(140, 80, 120, 90));
    // Fewer than eight values leave the rectangles as they are.
    set_rects(k, {1, 2, 3, 4});
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(140, 80, 120, 90));
    // Sums that leave the range of an int stay finite.
    set_rects(k, {2147483647, 2147483647, 10, 10, 2147483647, 0, 5, -5});
    EXPECT_EQ(c->getWidth(), 5);
    EXPECT_EQ(c->getHeight(), 0);
}

TEST_F(Keshwind, CloseAndScrollGoToTheView) {
    FakeView *v = view();
    t_object *k = kesh(v);
    EXPECT_EQ(word(object_method(k, S("close"))), 0);
    // The view's own window close calls it as a typed message.
    t_atom rv;
    EXPECT_EQ(object_method_typed(k, S("close"), 0, nullptr, &rv), 0);
    t_pt p{30, 40};
    // The flag travels as a pointer-sized argument. The point and the flag reach the view
    // unchanged, which the log shows as 30 40 1.
    object_method(k, S("scrollto"), &p, reinterpret_cast<void *>(1));
    EXPECT_EQ(*v->log, (std::vector<std::string>{"close", "close", "scrollto 30 40 1"}));
}

// Called once per living keshwind with its view, the caller's data and the window. A zero result
// lets the walk go on; the second visit returns 77, which has to end the walk and come back as
// iterate's own answer.
t_atom_long visit(t_object *assoc, void *data, t_object *kesh) {
    auto *seen = static_cast<std::vector<std::pair<t_object *, t_object *>> *>(data);
    seen->push_back({assoc, kesh});
    return seen->size() == 2 ? 77 : 0;
}

TEST_F(Keshwind, IterateWalksInCreationOrderAndStopsAtAnAnswer) {
    FakeView *v1 = view(), *v2 = view(), *v3 = view();
    t_object *k1 = kesh(v1), *k2 = kesh(v2), *k3 = kesh(v3);
    t_class *c = class_findbyname(S("nobox"), S("keshwind"));
    ASSERT_NE(c, nullptr);
    // iterate is found on the class and not on an instance, so it is called directly with only the
    // callback and its data.
    auto iterate = reinterpret_cast<void *(*)(t_keshwind_iterfn, void *)>(class_method(c, S("iterate")));
    ASSERT_NE(iterate, nullptr);
    std::vector<std::pair<t_object *, t_object *>> seen;
    EXPECT_EQ(word(iterate(visit, &seen)), 77);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(&v1->ob, k1));
    EXPECT_EQ(seen[1], std::make_pair(&v2->ob, k2));

    // A freed window leaves the walk.
    drop(k1);
    // visit counts by the size of this vector, so it has to be empty for the second visit to
    // answer 77 again.
    seen.clear();
    EXPECT_EQ(word(iterate(visit, &seen)), 77);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, k2);
    EXPECT_EQ(seen[1].second, k3);
    // A null callback is accepted and answers null.
    EXPECT_EQ(iterate(nullptr, nullptr), nullptr);
}

TEST_F(Keshwind, ItPaintsTheViewsBackgroundOrWhite) {
    struct Case {
        const char *what;
        std::vector<double> rgba;
        juce::Colour expect;
    } cases[] = {
        {"four values, drawn opaque", {0.2, 0.4, 0.6, 0.5}, juce::Colour(51, 102, 153)},
        {"out of range, clamped", {2.0, -1.0, 0.0, 1.0}, juce::Colour(255, 0, 0)},
        {"no values", {}, juce::Colours::white},
        {"three values", {0.0, 0.0, 0.0}, juce::Colours::white},
    };
    for (const Case &cs : cases) {
        FakeView *v = view({0, 0, 20, 10});
        // The colour is set before the window is made. Each channel is scaled to 255, so 0.2, 0.4
        // and 0.6 give 51, 102 and 153; the alpha of 0.5 has no effect on the result.
        set_bgcolor(v, cs.rgba);
        t_object *k = kesh(v);
        KeshDeviceComponent *c = keshwind_component(k);
        // Painting into an image needs neither a host window nor a display, so this runs
        // everywhere.
        const juce::Image img = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(img.getPixelAt(5, 5).getARGB(), cs.expect.getARGB()) << cs.what;
    }
}

// A window id that names no window of the display (or, without a display,
// any id) is refused with a console error; nothing is shown.
TEST_F(Keshwind, AWindowIdThatNamesNoWindowIsRefused) {
    std::vector<uintptr_t> ids = {0x3ffffffeu, 0x1u};
    if (wintest::have_display()) {
        // A window that existed and was destroyed.
        Display *d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        // Made and destroyed over a connection of its own. The XSync after each step makes sure
        // the server has carried it out before the id is tried.
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XSync(d, False);
        XDestroyWindow(d, w);
        XSync(d, False);
        XCloseDisplay(d);
        ids.push_back(w);
    }
    for (uintptr_t id : ids) {
        FakeView *v = view();
        v->content = nullptr;
        t_object *k = kesh(v);
        // The attribute is of object type, so the window id is carried in the pointer's value. It
        // is an id and not an address, and nothing may dereference it.
        object_attr_setobj(k, S("windowhandle"), reinterpret_cast<t_object *>(id));
        set_rects(k, {0, 0, 100, 100, 0, 0, 100, 100});
        // Capturing starts after the attributes are set, so what it holds was posted by "vis".
        PostCapture posts;
        object_method(k, S("vis"));
        char hex[32];
        // Written in the form the console message uses, as the error has to name both the class
        // and the refused id.
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(id));
        bool said = false;
        for (const auto &e : posts.entries())
            said = said || (e.level == 1 && e.text.find("keshwind") != std::string::npos &&
                            e.text.find(hex) != std::string::npos);
        EXPECT_TRUE(said) << hex << ": " << posts.dump();
        KeshDeviceComponent *c = keshwind_component(k);
        // A refused "vis" leaves no half-shown state: no desktop window, no overlay, no handle and
        // no running timer.
        EXPECT_FALSE(c->isOnDesktop()) << hex;
        EXPECT_EQ(c->getOverlayWindow(), nullptr) << hex;
        EXPECT_EQ(object_method(k, S("getsyswind")), nullptr) << hex;
        EXPECT_FALSE(c->isTimerRunning()) << hex;
    }
}

// ---- On a display, inside a plain X11 window made here. ----

class KeshwindWindow : public Keshwind {
protected:
    void SetUp() override {
        // Skipping returns before the toolkit and the connection exist, so dpy stays null.
        // TearDown runs all the same and leaves at once on that null.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        Keshwind::SetUp();
        // This connection is separate from the one the toolkit uses. Requests made here need an
        // XSync before the other side can be expected to see their effect.
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        // The server fills this window with its background pixel by itself, so places the device
        // uncovers return to the host colour without any paint code here.
        host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 30, 40, kW, kH, 0, 0, kHostPixel);
        XMapWindow(dpy, host);
        XSync(dpy, False);
        wintest::settle(4);
    }
    void TearDown() override {
        if (!dpy) return;
        // The windows are freed first, as a shown one has content as its child. The host window
        // goes after them, unless a test has destroyed it and set host to 0.
        Keshwind::TearDown();
        content.reset();
        if (host) XDestroyWindow(dpy, host);
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }

    // The host window as the screen shows it, device included.
    juce::Image grab() { return grab_window(host, kW, kH); }
    juce::Image grab_window(Window win, int width, int height) {
        XSync(dpy, False);
        juce::Image img(juce::Image::RGB, width, height, true);
        // Reading a window also takes in the visible child windows inside it, which is how the
        // overlay gets into the picture.
        XImage *xi = XGetImage(dpy, win, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        // A failed read gives the cleared, black image, which matches none of the colours the
        // tests look for.
        if (!xi) return img;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // Assumes eight bits per channel, red highest: 0x205020 splits into 0x20, 0x50 and
                // 0x20, which is hostColour.
                const unsigned long p = XGetPixel(xi, x, y);
                img.setPixelAt(x, y, juce::Colour(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)));
            }
        XDestroyImage(xi);
        return img;
    }
    // Reads the whole window for a single pixel. Checks on many pixels should take one grab() and
    // look into that.
    juce::Colour at(int x, int y) { return grab().getPixelAt(x, y); }
    // Runs the loop until the host pixel shows the colour.
    bool shows(int x, int y, juce::Colour c) {
        // The loop has to run because the toolkit paints from its message queue. A difference of
        // up to 8 is allowed, and the result is false if the colour does not come in time.
        return wintest::pump_until([&] { return wintest::colour_distance(at(x, y), c) <= 8; });
    }

    // A shown device of our own content in the host window.
    t_object *show(FakeView *v, std::vector<t_atom_long> rects) {
        // Made on first use and kept by the fixture. A component has one parent at a time, so it
        // serves one shown device at a time.
        if (!content) content = std::make_unique<DeviceContent>();
        v->content = content.get();
        t_object *k = kesh(v);
        // The window and the rectangles are given before "vis", which needs a host window to show
        // anything.
        object_attr_setobj(k, S("windowhandle"), reinterpret_cast<t_object *>(host));
        set_rects(k, rects);
        object_method(k, S("vis"));
        return k;
    }

    Window parent_of(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // Answers 0 when the query fails. The child list is allocated by Xlib and has to be freed
        // even though only the parent is wanted.
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        return parent;
    }
    juce::Point<int> position_in_parent(Window w) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // X gives a window's position relative to its parent, so for an overlay these are host
        // coordinates and not screen coordinates.
        XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth);
        return {x, y};
    }

    static constexpr int kW = 400, kH = 300;
    // The same colour as hostColour below, in the form the server takes; the two have to be
    // changed together.
    static constexpr unsigned long kHostPixel = 0x205020;
    const juce::Colour hostColour{uint8_t(0x20), uint8_t(0x50), uint8_t(0x20)};
    const juce::Colour red{uint8_t(255), uint8_t(0), uint8_t(0)};
    const juce::Colour green{uint8_t(0), uint8_t(255), uint8_t(0)};
    const juce::Colour blue{uint8_t(0), uint8_t(0), uint8_t(255)};
    // Null also means that SetUp skipped the test.
    Display *dpy = nullptr;
    Window host = 0;
    std::unique_ptr<DeviceContent> content;
};

TEST_F(KeshwindWindow, TheShownPartOfTheDeviceShowsClippedToTheDeviceRects) {
    FakeView *v = view();
    t_object *k = show(v, {0, 0, 300, 200, 50, 20, 100, 80});
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(c->isOnDesktop());
    // The view is seen from its point (50, 20) on: its red square sits at
    // the overlay's corner.
    ASSERT_TRUE(shows(55, 25, red)) << "red square at the shown corner";
    const juce::Image img = wintest::keep_png(grab(), "keshwind_shown");
    // The overlay covers x 50 to 149 and y 20 to 99. So (149, 99) is the last blue pixel, while
    // (150, 60) and (100, 100) lie one step outside and belong to the host.
    struct Probe {
        int x, y;
        juce::Colour c;
        const char *what;
    } probes[] = {
        {55, 25, red, "the view's (55, 25)"},        {100, 60, blue, "inside the overlay"},
        {149, 99, blue, "the overlay's last pixel"}, {150, 60, hostColour, "right of the overlay"},
        {100, 100, hostColour, "below the overlay"}, {20, 10, hostColour, "the view's green strip is not shown"},
        {300, 250, hostColour, "far from the device"},
    };
    for (const Probe &p : probes)
        EXPECT_LE(wintest::colour_distance(img.getPixelAt(p.x, p.y), p.c), 8) << p.what;
    // The function counts the pixels that differ from the colour, so all 8000 of them have to be
    // something other than green.
    EXPECT_EQ(wintest::pixels_unlike(img, {50, 20, 100, 80}, green, 8), 100 * 80) << "no green inside";

    // The overlay is a child of the host window; its rectangle on screen.
    const auto sys = reinterpret_cast<Window>(object_method(k, S("getsyswind")));
    ASSERT_NE(sys, 0u);
    EXPECT_EQ(parent_of(sys), host);
    EXPECT_EQ(position_in_parent(sys), juce::Point<int>(50, 20));
    int hx = 0, hy = 0;
    Window child = 0;
    // The host's place is asked of the server rather than taken from the creation call, since a
    // window manager may have put it elsewhere.
    XTranslateCoordinates(dpy, host, DefaultRootWindow(dpy), 0, 0, &hx, &hy, &child);
    t_rect r{0, 0, 0, 0};
    EXPECT_EQ(word(object_method(k, S("getrect"), &r)), -1);
    EXPECT_EQ(r.x, hx + 50);
    EXPECT_EQ(r.y, hy + 20);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 80);
    // The component fills the overlay from (0, 0). The content keeps the device's full 300 by 200
    // and is shifted by (-50, -20), so the overlay's edges do the clipping.
    EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(0, 0, 100, 80));
    EXPECT_EQ(bounds(c->getContentComponent()), juce::Rectangle<int>(-50, -20, 300, 200));
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(c->isTimerRunning());
    EXPECT_EQ(c->getTimerInterval(), 2000);

    // Screen points convert through the host window's place on screen.
    t_atom_long sx = 0, sy = 0;
    // As when hidden, the point is cut first, to (10, -3), and then the overlay's corner on
    // screen, (hx + 50, hy + 20), is added.
    canvastoscreen(k, 10.9, -3.7, &sx, &sy);
    EXPECT_EQ(sx, hx + 50 + 10);
    EXPECT_EQ(sy, hy + 20 - 3);
    double cx = 0, cy = 0;
    screentocanvas(k, hx + 60, hy + 30, &cx, &cy);
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 10);
}

TEST_F(KeshwindWindow, ItFollowsTheDeviceRectsAndTheTimerAndHidesAgain) {
    FakeView *v = view();
    t_object *k = show(v, {0, 0, 300, 200, 50, 20, 100, 80});
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(shows(55, 25, red));

    // The host moves the device and shows it from its corner on.
    set_rects(k, {20, 30, 300, 200, 0, 0, 120, 90});
    ASSERT_TRUE(shows(75, 55, red)) << "red square at (20 + 50, 30 + 20)";
    ASSERT_TRUE(shows(25, 35, green)) << "the corner's green strip now shows";
    EXPECT_TRUE(shows(55, 25, hostColour)) << "the old place is the host's again";
    wintest::keep_png(grab(), "keshwind_moved");
    const auto sys = reinterpret_cast<Window>(object_method(k, S("getsyswind")));
    EXPECT_EQ(position_in_parent(sys), juce::Point<int>(20, 30));
    EXPECT_EQ(bounds(c->getContentComponent()), juce::Rectangle<int>(0, 0, 300, 200));

    // Something else moved the overlay: the timer puts it back.
    XMoveWindow(dpy, sys, 200, 150);
    XSync(dpy, False);
    EXPECT_EQ(position_in_parent(sys), juce::Point<int>(200, 150));
    c->timerCallback();
    XSync(dpy, False);
    EXPECT_EQ(position_in_parent(sys), juce::Point<int>(20, 30));

    // "vis" again starts from the hidden state: one overlay, a new one.
    object_method(k, S("vis"));
    // The handle is asked for again, because the one read earlier may no longer name a window.
    const auto again = reinterpret_cast<Window>(object_method(k, S("getsyswind")));
    EXPECT_NE(again, 0u);
    EXPECT_EQ(parent_of(again), host);
    ASSERT_TRUE(shows(75, 55, red));

    object_method(k, S("invis"));
    EXPECT_FALSE(c->isOnDesktop());
    EXPECT_FALSE(c->isTimerRunning());
    EXPECT_EQ(object_method(k, S("getsyswind")), nullptr);
    // Hiding lets go of the view's component without deleting it: it has no parent afterwards and
    // can be shown again.
    EXPECT_EQ(c->getContentComponent(), nullptr);
    EXPECT_EQ(content->getParentComponent(), nullptr);
    t_rect r{1, 1, 1, 1};
    EXPECT_EQ(word(object_method(k, S("getrect"), &r)), 0);
    EXPECT_TRUE(shows(75, 55, hostColour)) << "the overlay is gone";
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // The server's own list of children shows that the overlay was destroyed and not just
    // unmapped, since unmapped children would still be counted.
    XQueryTree(dpy, host, &root, &parent, &children, &n);
    if (children) XFree(children);
    EXPECT_EQ(n, 0u) << "nothing is left inside the host window";
}

// The overlay alone, without a component over it: growing paints the
// uncovered strips in the erase colour at the next expose; the old part
// is left as it was; shrinking erases nothing.
TEST_F(KeshwindWindow, GrowingErasesTheUncoveredStripsAndShrinkingDoesNot) {
    t_object *p = treetest::load_text(treetest::file_json(treetest::patcher_json({})));
    ASSERT_NE(p, nullptr);
    t_atom bg[4];
    atom_setfloat(bg, 1.0f);
    atom_setfloat(bg + 1, 0.5f);
    atom_setfloat(bg + 2, 0.0f);
    atom_setfloat(bg + 3, 1.0f);
    // The colour is set on the patcher and not on the view, because the erase colour is taken from
    // the view's patcher.
    object_attr_setvalueof(p, S("bgcolor"), 4, bg);
    FakeView *v = view();
    v->patcher = p;

    // Its owner hears "repaint" once the window shows.
    FakeView *owner = view();
    // Made without a keshwind, so nothing paints over the strips and the erased colour stays
    // visible. The loops below have to call overlay_dispatch_events themselves to handle its
    // events.
    zam_kesh::Overlay *o = zam_kesh::create_overlay(host, 50, 20, 100, 80, &owner->ob);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] {
        zam_kesh::overlay_dispatch_events();
        return !owner->log->empty();
    }));
    EXPECT_EQ(*owner->log, (std::vector<std::string>{"repaint"}));
    const auto ow = static_cast<Window>(zam_kesh::overlay_window(o));
    // The old content: magenta.
    GC gc = XCreateGC(dpy, ow, 0, nullptr);
    // Neither the erase colour nor the host's, so that erasing any of the old part would show in
    // the picture.
    XSetForeground(dpy, gc, 0xff00ff);
    XFillRectangle(dpy, ow, gc, 0, 0, 100, 80);
    XFreeGC(dpy, gc);
    XSync(dpy, False);

    zam_kesh::move_overlay(o, &v->ob, 50, 20, 150, 120);
    // Read before any events are dispatched, while the erase is still waiting for its expose. The
    // old size is the one before the move; the strips are what lies beyond it.
    zam_kesh::EraseState s = zam_kesh::overlay_erase_state(o);
    EXPECT_TRUE(s.pending);
    EXPECT_EQ(s.red, 65535);
    EXPECT_EQ(s.green, 32767) << "0.5 of 65,535, cut toward zero";
    EXPECT_EQ(s.blue, 0);
    EXPECT_EQ(s.oldwidth, 100);
    EXPECT_EQ(s.oldheight, 80);
    ASSERT_TRUE(wintest::pump_until([&] {
        zam_kesh::overlay_dispatch_events();
        return !zam_kesh::overlay_erase_state(o).pending;
    }));
    const juce::Image img = wintest::keep_png(grab(), "keshwind_erase_strips");
    const juce::Colour orange(uint8_t(255), uint8_t(127), uint8_t(0));
    const juce::Colour magenta(uint8_t(255), uint8_t(0), uint8_t(255));
    // The overlay now spans (50, 20) to (200, 140) and the old part ended at (150, 100). The right
    // strip therefore starts at x = 150 and the bottom strip at y = 100; both include the corner
    // between them.
    EXPECT_EQ(wintest::pixels_unlike(img, {50 + 100, 20, 50, 120}, orange, 8), 0) << "the right strip";
    EXPECT_EQ(wintest::pixels_unlike(img, {50, 20 + 80, 150, 40}, orange, 8), 0) << "the bottom strip";
    EXPECT_EQ(wintest::pixels_unlike(img, {50, 20, 100, 80}, magenta, 8), 0) << "the old part is not erased";
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 0, 50, 300}, hostColour, 8), 0) << "left of the overlay";

    // Shrinking, and moving at the same size, leave nothing to erase.
    zam_kesh::move_overlay(o, &v->ob, 50, 20, 60, 50);
    EXPECT_FALSE(zam_kesh::overlay_erase_state(o).pending);
    zam_kesh::move_overlay(o, &v->ob, 70, 30, 60, 50);
    EXPECT_FALSE(zam_kesh::overlay_erase_state(o).pending);
    EXPECT_EQ(position_in_parent(ow), juce::Point<int>(70, 30));
    // Growing in height alone; without a view the strips are grey.
    zam_kesh::move_overlay(o, nullptr, 70, 30, 60, 70);
    s = zam_kesh::overlay_erase_state(o);
    EXPECT_TRUE(s.pending);
    EXPECT_EQ(s.red, 48000);
    EXPECT_EQ(s.green, 48000);
    EXPECT_EQ(s.blue, 48000);
    EXPECT_EQ(s.oldwidth, 60);
    EXPECT_EQ(s.oldheight, 50);
    ASSERT_TRUE(wintest::pump_until([&] {
        zam_kesh::overlay_dispatch_events();
        return !zam_kesh::overlay_erase_state(o).pending;
    }));
    // 48000 of 65535 is about 186.8 of 255; the tolerance of 8 covers the rounding.
    const juce::Colour grey(uint8_t(186), uint8_t(186), uint8_t(186));
    const juce::Image after = grab();
    EXPECT_EQ(wintest::pixels_unlike(after, {70, 30 + 50, 60, 20}, grey, 8), 0) << "the bottom strip only";
    // Closed here, before TearDown frees the view that owns it.
    zam_kesh::close_overlay(o);
    object_free(p);
}

// Through the keshwind: a growing shown part is painted at once in the
// background and the component fills it.
TEST_F(KeshwindWindow, AGrowingDeviceShowsItsBackgroundInTheNewStrips) {
    FakeView *v = view();
    // This is the view's own colour, which the component paints. The strips' first erase does not
    // use it: without a patcher it is the grey 48000 checked below.
    set_bgcolor(v, {1.0, 0.5, 0.0, 1.0});
    t_object *k = show(v, {0, 0, 100, 80, 0, 0, 100, 80});
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(shows(55, 25, red));
    // The shown part becomes larger than the 100 by 80 device, so the component's background has
    // to fill what lies beyond.
    set_rects(k, {0, 0, 100, 80, 0, 0, 150, 120});
    const zam_kesh::EraseState s = zam_kesh::overlay_erase_state(c->getOverlayWindow());
    EXPECT_EQ(s.oldwidth, 100);
    EXPECT_EQ(s.oldheight, 80);
    EXPECT_EQ(s.red, 48000) << "a view without a patcher";
    const juce::Colour orange(uint8_t(255), uint8_t(128), uint8_t(0));
    // Kept in a variable so that the picture is saved before a failed ASSERT leaves the test.
    const bool grown = shows(140, 110, orange);
    wintest::keep_png(grab(), "keshwind_grown");
    ASSERT_TRUE(grown) << bounds(c).toString() << " " << at(140, 110).toString();
    const juce::Image img = wintest::keep_png(grab(), "keshwind_grown");
    EXPECT_EQ(wintest::pixels_unlike(img, {100, 0, 50, 120}, orange, 8), 0) << "the right strip";
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 80, 150, 40}, orange, 8), 0) << "the bottom strip";
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(55, 25), red), 8);
    EXPECT_EQ(wintest::pixels_unlike(img, {150, 0, 250, 300}, hostColour, 8), 0);
}

TEST_F(KeshwindWindow, AHostWindowThatGoesAwayTakesTheDeviceWithIt) {
    FakeView *v = view();
    t_object *k = show(v, {0, 0, 300, 200, 50, 20, 100, 80});
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(shows(55, 25, red));
    const Window gone = host;
    // The server destroys child windows along with their parent, so the overlay disappears without
    // the keshwind having asked for it.
    XDestroyWindow(dpy, host);
    XSync(dpy, False);
    // Keeps TearDown from destroying the window a second time.
    host = 0;
    ASSERT_TRUE(wintest::pump_until([&] { return !c->isOnDesktop(); }));
    EXPECT_EQ(object_method(k, S("getsyswind")), nullptr);
    EXPECT_FALSE(c->isTimerRunning());
    // New rectangles after the loss have to do no harm, though windowhandle still holds the old
    // id. The loop then runs on for events that arrive late.
    set_rects(k, {0, 0, 300, 200, 0, 0, 50, 50});
    wintest::settle(4);

    PostCapture posts;
    object_method(k, S("vis"));
    EXPECT_TRUE(posts.contains("is not a window of the display")) << posts.dump();
    EXPECT_FALSE(c->isOnDesktop());
    (void)gone;
}

TEST_F(KeshwindWindow, AFocusChangeInsideActivatesTheView) {
    FakeView *v = view();
    t_object *k = show(v, {0, 0, 300, 200, 0, 0, 300, 200});
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(shows(55, 25, red));
    // Drops what showing the device logged, so that only the focus change is looked at.
    v->log->clear();
    content->setWantsKeyboardFocus(true);
    content->grabKeyboardFocus();
    ASSERT_TRUE(wintest::pump_until([&] { return content->hasKeyboardFocus(false); }));
    wintest::settle(10);
    ASSERT_FALSE(v->log->empty());
    EXPECT_EQ(v->log->front(), "activate -1");
    // More than one activation is accepted, but a 0 among them would mean the view was told it
    // lost the focus.
    for (const std::string &e : *v->log) EXPECT_EQ(e, "activate -1") << "the focus stays inside the device";
    // Nothing holds the keyboard any more: the view hears it at once.
    juce::Component::unfocusAllComponents();
    // Checked without running the loop, so the message has to be sent within the call itself.
    EXPECT_EQ(v->log->back(), "activate 0");
    EXPECT_FALSE(c->hasKeyboardFocus(true));
}

// The host window may be a window of the toolkit itself.
TEST_F(KeshwindWindow, AToolkitWindowCanBeTheHost) {
    struct HostWindow : juce::Component {
        juce::Colour colour;
        void paint(juce::Graphics &g) override { g.fillAll(colour); }
    };
    const juce::Colour purple(uint8_t(90), uint8_t(30), uint8_t(120));
    auto hw = std::make_unique<HostWindow>();
    hw->colour = purple;
    hw->setOpaque(true);
    hw->setBounds(450, 100, 320, 240);
    // No style flags, so the window has no title bar and its native handle covers just the
    // component's own area.
    hw->addToDesktop(0);
    hw->setVisible(true);
    // The native handle comes from the peer, so both the peer and the shown state are waited for.
    ASSERT_TRUE(wintest::pump_until([&] { return hw->isShowing() && hw->getPeer(); }));
    const auto native = reinterpret_cast<Window>(hw->getPeer()->getNativeHandle());
    const auto shows_in = [&](int x, int y, juce::Colour col) {
        return wintest::pump_until(
            [&] { return wintest::colour_distance(grab_window(native, 320, 240).getPixelAt(x, y), col) <= 8; });
    };
    ASSERT_TRUE(shows_in(200, 150, purple));

    // show() puts the device into the plain host window, so its steps are repeated here with the
    // toolkit's window.
    if (!content) content = std::make_unique<DeviceContent>();
    FakeView *v = view();
    v->content = content.get();
    t_object *k = kesh(v);
    object_attr_setobj(k, S("windowhandle"), reinterpret_cast<t_object *>(native));
    set_rects(k, {0, 0, 300, 200, 50, 20, 100, 80});
    object_method(k, S("vis"));
    ASSERT_TRUE(keshwind_component(k)->isOnDesktop());
    ASSERT_TRUE(shows_in(55, 25, red));
    const juce::Image img = wintest::keep_png(grab_window(native, 320, 240), "keshwind_in_toolkit_window");
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(100, 60), blue), 8);
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(20, 10), purple), 8) << "the view's corner is not shown";
    EXPECT_LE(wintest::colour_distance(img.getPixelAt(200, 150), purple), 8);
    // The host repaints itself around the device, never over it.
    hw->repaint();
    wintest::settle(10);
    EXPECT_LE(wintest::colour_distance(grab_window(native, 320, 240).getPixelAt(55, 25), red), 8);
    // Hidden before hw is destroyed at the end of the test, which happens ahead of TearDown
    // freeing the keshwind.
    object_method(k, S("invis"));
    EXPECT_TRUE(shows_in(55, 25, purple));
}

// A real patcher's view made with the window class "keshwind": the host
// gives the window and the rectangles and shows the view.
TEST_F(KeshwindWindow, APatcherViewShowsInsideTheHostWindow) {
    t_object *p = treetest::load_text(treetest::file_json(treetest::patcher_json({{"obj-1", "t b b", ""}})));
    ASSERT_NE(p, nullptr);
    t_atom bg[4];
    atom_setfloat(bg, 0.9f);
    atom_setfloat(bg + 1, 0.9f);
    atom_setfloat(bg + 2, 0.2f);
    atom_setfloat(bg + 3, 1.0f);
    object_attr_setvalueof(p, S("bgcolor"), 4, bg);
    t_atom av[2];
    atom_setobj(av, p);
    // The second atom names the window class, and the view makes its window from it. That window
    // is the view's, so it is not added to keshes, or TearDown would free it again.
    atom_setsym(av + 1, S("keshwind"));
    auto *pv = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
    ASSERT_NE(pv, nullptr);
    auto *x = zam_editor::view_of(pv);
    ASSERT_NE(x, nullptr);
    t_object *k = x->window;
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(object_classname(k), S("keshwind"));
    EXPECT_EQ(object_method(k, S("getassoc")), pv);

    object_attr_setobj(k, S("windowhandle"), reinterpret_cast<t_object *>(host));
    // The device at (60, 40) is seen from its (5, 5) on: the shown part
    // covers (65, 45) to (265, 165), the patcher's box at (10, 10) lies at
    // (70, 50).
    set_rects(k, {60, 40, 400, 300, 5, 5, 200, 120});
    // "vis" goes to the view, which passes it on to its window; the window and the rectangles
    // still have to be set before it.
    object_method(pv, S("vis"));
    KeshDeviceComponent *c = keshwind_component(k);
    ASSERT_TRUE(c->isOnDesktop());
    // 0.9 of 255 is 229.5, taken as 230, and 0.2 of 255 is 51.
    const juce::Colour yellow(uint8_t(230), uint8_t(230), uint8_t(51));
    ASSERT_TRUE(shows(250, 150, yellow)) << "the patcher's background inside the device";
    wintest::settle(10);
    const juce::Image img = wintest::keep_png(grab(), "keshwind_patcherview");
    // Only asks that more than 20 pixels differ from the background, so the test does not depend
    // on exactly how the box and its text are drawn.
    EXPECT_GT(wintest::pixels_unlike(img, {70, 50, 80, 22}, yellow, 24), 20) << "the box shows";
    EXPECT_EQ(wintest::pixels_unlike(img, {65, 45, 5, 120}, yellow, 24), 0) << "left of the box only background";
    EXPECT_EQ(wintest::pixels_unlike(img, {65, 80, 200, 85}, yellow, 24), 0) << "below the box only background";
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 0, 65, 300}, hostColour, 8), 0) << "left of the device";
    EXPECT_EQ(wintest::pixels_unlike(img, {265, 0, 135, 300}, hostColour, 8), 0) << "right of the device";
    EXPECT_EQ(wintest::pixels_unlike(img, {0, 165, 400, 135}, hostColour, 8), 0) << "below the device";
    juce::Component *frame = nullptr;
    object_method(pv, S("getcomponent"), &frame);
    // The window shows the very component the view answers, not a copy or a wrapper.
    EXPECT_EQ(c->getContentComponent(), frame);

    // Freeing the patcher frees its view and the window.
    object_free(p);
    wintest::settle(10);
    EXPECT_TRUE(shows(250, 150, hostColour));
}

} // namespace
