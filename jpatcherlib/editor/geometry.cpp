// The rectangles of a patcher view and where its window goes: the view
// rectangle "rect" (the patcher area of the window, without its toolbar),
// the window rectangle "windowrect" (with it), the canvas rectangles
// "viewspan" and "visiblecanvasrect" (patcher coordinates through the
// component's zoom and scroll position), the coordinate conversions and
// scroll requests handed to the component, the initial position stored in
// the patcher ("openrect", "devicewidth") to which a view jumps and from
// which it returns, and a second view of the patcher beside the first.
// A view's owner answers the rectangle questions first when it has the
// method.  Main thread only.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/geometry.h"
#include "jpatcherlib/editor/frame/patcherframe.h"

#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatchercontroller.h"

#include <algorithm>
#include <cmath>

namespace zam_editor {

namespace {

t_object *O(t_patcherview *x) { return &x->ob; }
// Reads the pointer-sized return value of object_method as an integer, so that a handler's answer
// can be compared with 0.
t_ptr_int as_long(void *r) { return reinterpret_cast<t_ptr_int>(r); }

// Prepares a getter's output for n atoms. Null pointers, a failed allocation or a resulting count
// below n give false, so a caller that got true may write n atoms without checking again.
bool room(t_atom_long *argc, t_atom **argv, t_atom_long n) {
    char alloc = 0;
    return argc && argv && atom_alloc_array(n, argc, argv, &alloc) == 0 && *argc >= n;
}
// Writes the rectangle in the order x, y, width, height, the order read_rect expects back. On -1
// no atom has been written.
t_zam_err answer_rect(t_atom_long *argc, t_atom **argv, const t_rect &r) {
    if (!room(argc, argv, 4)) return -1;
    atom_setfloat(*argv, static_cast<t_atom_float>(r.x));
    atom_setfloat(*argv + 1, static_cast<t_atom_float>(r.y));
    atom_setfloat(*argv + 2, static_cast<t_atom_float>(r.width));
    atom_setfloat(*argv + 3, static_cast<t_atom_float>(r.height));
    return 0;
}
// Four values of a setter, as floats kept as doubles; false with fewer.
bool read_rect(t_atom_long argc, t_atom *argv, t_rect *r) {
    // Values after the fourth are ignored. On false *r stays as it was, and the setters pass an
    // uninitialised record, so they have to return before reading it.
    if (argc < 4 || !argv) return false;
    *r = t_rect{atom_getfloat(argv), atom_getfloat(argv + 1), atom_getfloat(argv + 2), atom_getfloat(argv + 3)};
    return true;
}
// One NaN or infinity among the four numbers is enough for false.
bool finite(const t_rect &r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// The owner's answer to a rectangle question (owner, view, rectangle);
// false when it has no such method or answers 0.
bool owner_answers(t_patcherview *x, const char *msg, t_rect *r) {
    // The zgetfn test comes first, so an owner without the method is not called. An owner may
    // write to r and still answer 0; callers that go on to use the rectangle must allow for that,
    // as view_setrect does by copying its input again.
    return x->owner && zgetfn(x->owner, S(msg)) && as_long(object_method(x->owner, S(msg), O(x), r)) != 0;
}

// Zero without a frame, so callers can add or subtract it without a test of their own.
int toolbar_height(t_patcherview *x) { return x->frame ? x->frame->getCurrentToolbarHeight() : 0; }

t_zam_err m_rect_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    t_rect r{0, 0, 0, 0};
    view_getrect(x, &r);
    return answer_rect(argc, argv, r);
}
t_zam_err m_rect_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    t_rect r;
    if (!read_rect(argc, argv, &r)) return -1;
    // A rectangle of no numbers would place the window nowhere.
    if (!finite(r)) return -1;
    view_setrect(x, &r);
    return 0;
}
t_zam_err m_windowrect_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    t_rect r{0, 0, 0, 0};
    view_getwindowrect(x, &r);
    return answer_rect(argc, argv, r);
}
t_zam_err m_windowrect_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    t_rect r;
    if (!read_rect(argc, argv, &r)) return -1;
    if (!finite(r)) return -1;
    view_setwindowrect(x, &r);
    return 0;
}
// The span is computed from the component on each read; the attribute has no stored value that
// could go stale.
t_zam_err m_viewspan_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_rect(argc, argv, view_span(x));
}
// The setter of "viewspan" refuses whatever it is given: the extent follows from the content and
// cannot be assigned.
t_zam_err m_readonly_set(t_patcherview *, t_object *, t_atom_long, t_atom *) { return -1; }
t_zam_err m_visiblecanvas_get(t_patcherview *x, t_object *, t_atom_long *argc, t_atom **argv) {
    return answer_rect(argc, argv, visible_canvas_rect(x));
}
t_zam_err m_visiblecanvas_set(t_patcherview *x, t_object *, t_atom_long argc, t_atom *argv) {
    t_rect r;
    if (!read_rect(argc, argv, &r)) return -1;
    // No finite test here, unlike the two setters above: set_visible_canvas_rect makes that test
    // itself, together with the one for a positive size.
    return set_visible_canvas_rect(x, r);
}

// The private message of the box and controller code: the rectangle into
// the caller's record.
void *m_getvisiblecanvasrect(t_patcherview *x, t_rect *r) {
    if (r) *r = visible_canvas_rect(x);
    return nullptr;
}
// Without a component the outputs are left untouched, so a caller should initialise them. Either
// output pointer may be null.
void *m_screentocanvas(t_patcherview *x, t_atom_long sx, t_atom_long sy, double *cx, double *cy) {
    if (!x->component) return nullptr;
    // The component takes int while the message carries t_atom_long, which can be wider. Clamping
    // before the cast keeps a huge value from wrapping: 5000000000 becomes 1000000000.
    const auto clampi = [](t_atom_long v) { return static_cast<int>(std::max<t_atom_long>(-1000000000, std::min<t_atom_long>(1000000000, v))); };
    double px = 0, py = 0;
    x->component->screenToCanvas(clampi(sx), clampi(sy), &px, &py);
    if (cx) *cx = px;
    if (cy) *cy = py;
    return nullptr;
}
// The component answers in int, so the results widen without loss. As in m_screentocanvas, nothing
// is written without a component.
void *m_canvastoscreen(t_patcherview *x, double cx, double cy, t_atom_long *sx, t_atom_long *sy) {
    if (!x->component) return nullptr;
    int px = 0, py = 0;
    x->component->canvasToScreen(cx, cy, &px, &py);
    if (sx) *sx = px;
    if (sy) *sy = py;
    return nullptr;
}
void *m_scrollto(t_patcherview *x, t_pt *pt, t_atom_long flag) {
    if (x->component && pt) x->component->scrollViewportTo(pt, flag != 0);
    return nullptr;
}
void *m_scrollviewtoshow(t_patcherview *x, t_rect *r, t_atom_long flag) {
    if (!x->component || !r) return nullptr;
    x->component->scrollViewportToShow(*r, flag != 0);
    return nullptr;
}
// "scrollselectedobjectsintoview" [animate]: the selected boxes' span
// into view.
void *m_scrollselectedobjectsintoview(t_patcherview *x, t_atom_long animate) {
    if (x->component) x->component->scrollSelectedObjectsIntoView(animate != 0);
    return nullptr;
}
// Looks up the attribute object and sends it with "attr_modified", so that whoever listens to the
// view reads the value again. The rectangles are computed by getters, so a change has to be
// announced explicitly. If the attribute is not found, nothing is sent.
void notify_attr(t_patcherview *x, const char *name) {
    if (t_object *a = object_attr_get(O(x), S(name))) object_notify(O(x), S("attr_modified"), a);
}
void *m_resizenotify(t_patcherview *x) {
    notify_attr(x, "rect");
    return nullptr;
}
void *m_visiblecanvasrectnotify(t_patcherview *x) {
    notify_attr(x, "visiblecanvasrect");
    return nullptr;
}

// Declares an attribute of four float64 values. Both offsets are 0 because the getter and setter
// supply the values instead of a field in the view record. If the class refuses the attribute, it
// is freed here, since nothing else holds it.
void add(t_class *c, const char *name, t_atom_long flags, method get, method set) {
    t_object *a = attr_offset_array_new(name, gensym("float64"), 4, flags, get, set, 0, 0);
    if (a && class_addattr(c, a) != 0) object_free(a);
}

// NaN fails both comparisons, so such a rectangle counts as not positive. An unset rectangle is
// all zeros and fails too, which is how "no initial position" and "nowhere to return to" are
// recognised below.
bool positive(const t_rect &r) { return r.width > 0 && r.height > 0; }
// Exact comparison without a tolerance: a view half a unit away from the initial position counts
// as being elsewhere.
bool same(const t_rect &a, const t_rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
t_rect patcher_rect(t_object *patcher, const char *name) {
    double v[4] = {0, 0, 0, 0};
    // An answer of other than four values is discarded whole, so a partly filled array cannot pass
    // for a rectangle. The zeros returned instead read as unset.
    if (patcher && object_attr_getdouble_array(patcher, S(name), 4, v) != 4) v[0] = v[1] = v[2] = v[3] = 0;
    return t_rect{v[0], v[1], v[2], v[3]};
}
// The view rectangle that patcherview_initialposition stored before its last jump to the initial
// position.
t_rect previous(t_patcherview *x) {
    return t_rect{x->previousrect[0], x->previousrect[1], x->previousrect[2], x->previousrect[3]};
}

// Whether the owner lets the initial position hold a position and a size.
void owner_cansize(t_patcherview *x, t_atom_long *position, t_atom_long *size) {
    *position = *size = 1;
    // An owner without the method leaves both answers at 1, which permits everything.
    if (x->owner && zgetfn(x->owner, S("cansizeopenrect")))
        object_method(x->owner, S("cansizeopenrect"), position, size);
}

// "openrect" and "devicewidth" of the patcher set as one undo step.
void store_initialposition(t_patcherview *x, const char *command, const t_rect &r, double devicewidth) {
    t_object *ctl = jpatcher_get_controller(x->patcher);
    if (ctl) {
        jpatchercontroller_begintransaction_command(ctl, S(command));
        // Both attributes are saved before either is set, so the transaction holds the old values
        // and undo brings them back together. Saving after the setters below would record the new
        // values.
        jpatchercontroller_savepatcherattr(ctl, jpatchercontroller_toptransaction(ctl), S("openrect"));
        jpatchercontroller_savepatcherattr(ctl, jpatchercontroller_toptransaction(ctl), S("devicewidth"));
    }
    const double v[4] = {r.x, r.y, r.width, r.height};
    // Also runs without a controller; the values are then stored without an undo step.
    object_attr_setdouble_array(x->patcher, S("openrect"), 4, v);
    object_attr_setfloat(x->patcher, S("devicewidth"), static_cast<t_atom_float>(devicewidth));
    if (ctl) jpatchercontroller_endtransaction(ctl);
}

} // namespace

// ---- Rectangles. ----

void view_getrect(t_patcherview *x, t_rect *r) {
    if (!x || !r) return;
    if (owner_answers(x, "getrect", r)) return;
    if (x->window && zgetfn(x->window, S("getrect"))) {
        // The window answers into a copy, so a window that answers 0 leaves *r alone before the
        // fallback to the patcher's rectangle.
        t_rect w = *r;
        if (as_long(object_method(x->window, S("getrect"), &w)) != 0) {
            // The window's rectangle includes the visible toolbar: a window 600 high with a
            // toolbar of 30 gives a view 570 high. view_setrect adds the same amount back.
            if (x->toolbarvisible) w.height -= toolbar_height(x);
            *r = w;
            return;
        }
    }
    // Reached without a window, or when the window does not answer.
    jpatcher_get_defrect(x->patcher, r);
}

void view_setrect(t_patcherview *x, const t_rect *r) {
    if (!x || !r) return;
    t_rect copy = *r;
    if (owner_answers(x, "setrect", &copy)) return;
    if (!x->window || !zgetfn(x->window, S("setrect"))) return;
    // The owner may have changed the copy before answering 0, so the fallback starts from the
    // caller's rectangle again.
    copy = *r;
    if (x->toolbarvisible) copy.height += toolbar_height(x);
    object_method(x->window, S("setrect"), &copy);
}

void view_getwindowrect(t_patcherview *x, t_rect *r) {
    if (!x || !r) return;
    if (owner_answers(x, "getwindowrect", r)) return;
    // Goes through view_getrect, so an owner that answers "getrect" but not "getwindowrect" still
    // decides the rectangle to which the toolbar is added.
    view_getrect(x, r);
    r->height += toolbar_height(x);
}

void view_setwindowrect(t_patcherview *x, const t_rect *r) {
    if (!x || !r) return;
    t_rect copy = *r;
    if (owner_answers(x, "setwindowrect", &copy)) return;
    copy = *r;
    // No toolbar correction, unlike view_setrect: the window's own "setrect" already takes the
    // rectangle of the whole window.
    if (x->window && zgetfn(x->window, S("setrect"))) object_method(x->window, S("setrect"), &copy);
}

t_rect view_span(t_patcherview *x) {
    t_rect r{0, 0, 0, 0};
    PatcherComponent *pc = x ? x->component : nullptr;
    juce::Component *viewed = pc && pc->getViewport() ? pc->getViewport()->getViewedComponent() : nullptr;
    if (!viewed) return r;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Two opposite corners are converted and subtracted, so offset and zoom both come from the
    // component's own mapping and need no arithmetic here.
    pc->componentPositionToCanvas(viewed, 0, 0, &x0, &y0);
    pc->componentPositionToCanvas(viewed, viewed->getWidth(), viewed->getHeight(), &x1, &y1);
    return t_rect{x0, y0, x1 - x0, y1 - y0};
}

t_rect visible_canvas_rect(t_patcherview *x) {
    t_rect r{0, 0, 0, 0};
    PatcherComponent *pc = x ? x->component : nullptr;
    PatcherViewport *vp = pc ? pc->getViewport() : nullptr;
    if (!vp) return r;
    // While a scroll animates, the rectangle it goes to.
    const auto p = vp->getTargetViewPosition();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    juce::Component *content = pc->getPatcherContentComponent();
    pc->componentPositionToCanvas(content, p.x, p.y, &x0, &y0);
    // The maximum visible size leaves out the space taken by shown scroll bars, so the rectangle
    // covers what can really be seen.
    pc->componentPositionToCanvas(content, p.x + vp->getMaximumVisibleWidth(), p.y + vp->getMaximumVisibleHeight(),
                                  &x1, &y1);
    return t_rect{x0, y0, x1 - x0, y1 - y0};
}

// Works in two passes: the zoom for the bare viewport, then for what remains beside the scroll
// bars. Take an 800 x 600 viewport, bars of 15, and an r of 400 x 300 inside a larger span. The
// first pass gives 2; the bars leave 785 x 585, and min(1.9625, 1.95) gives 1.95.
double visible_canvas_zoom(const t_rect &r, const t_rect &span, double W, double H, double thickness, bool hbar,
                           bool vbar) {
    if (!finite(r) || !(r.width > 0) || !(r.height > 0)) return -1;
    const double z0 = std::min(W / r.width, H / r.height);
    // A horizontal bar costs height, and it shows when the span sticks out of r on the left or the
    // right. The vertical bar below costs width by the same reasoning.
    if (hbar && (r.x > span.x || span.x + span.width > r.x + r.width)) H -= thickness;
    if (vbar && (r.y > span.y || span.y + span.height > r.y + r.height)) W -= thickness;
    const double z = std::min(W / r.width, H / r.height);
    // Bars alone must not push the zoom below 1. With 800 x 600, bars of 15 and an r of 790 x 590,
    // the bare viewport gives about 1.013 and the reduced one about 0.992, so the answer is 1. An
    // r of 800 x 600 gives exactly 1 at first, so the reduced 0.975 stands.
    if (z < 1) return z0 > 1 ? 1.0 : z;
    return z;
}

t_zam_err set_visible_canvas_rect(t_patcherview *x, const t_rect &r) {
    PatcherComponent *pc = x ? x->component : nullptr;
    PatcherViewport *vp = pc ? pc->getViewport() : nullptr;
    if (!vp) return -1;
    // A rectangle without a size has no zoom that shows it.
    if (!finite(r) || r.width <= 0 || r.height <= 0) return -1;
    const t_rect span = view_span(x);
    const double z = visible_canvas_zoom(r, span, vp->getWidth(), vp->getHeight(), vp->getScrollBarThickness(),
                                         vp->isHorizontalScrollBarShown(), vp->isVerticalScrollBarShown());
    // In a viewport no larger than its scroll bar, the space left can be zero or negative, and so
    // can the zoom. Such a zoom is refused before anything has changed.
    if (!(z > 0) || !std::isfinite(z)) return -1;
    // The zoom has to be set before the position is converted: canvasToComponentPosition works
    // with the current zoom, and a pixel position taken earlier would scroll to the wrong place.
    object_attr_setfloat(O(x), S("zoomfactor"), static_cast<t_atom_float>(z));
    int px = 0, py = 0;
    pc->canvasToComponentPosition(pc->getPatcherContentComponent(), r.x, r.y, &px, &py);
    vp->setViewPosition(px, py);
    return 0;
}

// ---- A second view beside this one. ----

double newview_x(const t_rect &v, const t_rect &m) {
    const double right = m.x + m.width;
    double nx;
    // Compares the free space right and left of v; equal space goes left. On a screen from 0 to
    // 1920, a view at 100 that is 600 wide has 1220 on the right and 100 on the left, so the new
    // one goes to 710. A view at 1200 has 120 against 1200 and sends it to 590.
    if (right - (v.x + v.width) > v.x - m.x) {
        nx = v.x + v.width + 10;
        // When the right side has more room but still too little, the new view overlaps the old
        // one: a view at 300 that is 1200 wide would put it at 1510, so it is pulled back to 1920
        // - 1200 - 10 = 710.
        if (nx + v.width > right) nx = right - v.width - 10;
    } else {
        nx = v.x - (v.width + 10);
        if (nx < m.x) nx = m.x + 10;
    }
    return nx;
}

namespace {

// The screen (its whole area) that holds the point; the main screen when
// none does; a plain 1024 x 768 without a display.
t_rect monitor_at(int px, int py) {
    // Without a message manager the desktop is not touched, and the fixed size below serves.
    if (juce::MessageManager::getInstanceWithoutCreating()) {
        const auto &displays = juce::Desktop::getInstance().getDisplays();
        const juce::Displays::Display *d = nullptr;
        // The loop does not stop at a match, so where display areas overlap the last one in the
        // list wins.
        for (const auto &each : displays.displays)
            if (each.totalArea.contains(px, py)) d = &each;
        if (!d) d = displays.getPrimaryDisplay();
        if (d) {
            const auto a = d->totalArea;
            return t_rect{double(a.getX()), double(a.getY()), double(a.getWidth()), double(a.getHeight())};
        }
    }
    return t_rect{0, 0, 1024, 768};
}

// Converting an out-of-range double to int is undefined in C++, so the value is clamped first. NaN
// and infinities become 0.
int whole(double v) { return std::isfinite(v) ? static_cast<int>(std::max(-1e9, std::min(1e9, v))) : 0; }

} // namespace

void add_geometry(t_class *c) {
    add(c, "rect", 0, as_method(m_rect_get), as_method(m_rect_set));
    add(c, "windowrect", 0, as_method(m_windowrect_get), as_method(m_windowrect_set));
    add(c, "viewspan", ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, as_method(m_viewspan_get), as_method(m_readonly_set));
    add(c, "visiblecanvasrect", 0, as_method(m_visiblecanvas_get), as_method(m_visiblecanvas_set));
    class_addmethod(c, as_method(m_getvisiblecanvasrect), "getvisiblecanvasrect", A_CANT, 0);
    class_addmethod(c, as_method(m_screentocanvas), "screentocanvas", A_CANT, 0);
    class_addmethod(c, as_method(m_canvastoscreen), "canvastoscreen", A_CANT, 0);
    class_addmethod(c, as_method(m_scrollto), "scrollto", A_CANT, 0);
    class_addmethod(c, as_method(m_scrollviewtoshow), "scrollviewtoshow", A_CANT, 0);
    // Takes a long that defaults to 0, so the message sent without an argument scrolls without
    // animation. The A_CANT entries around it pass pointers and doubles and are meant for C
    // callers.
    class_addmethod(c, as_method(m_scrollselectedobjectsintoview), "scrollselectedobjectsintoview", A_DEFLONG, 0);
    class_addmethod(c, as_method(m_resizenotify), "resizenotify", A_CANT, 0);
    class_addmethod(c, as_method(m_visiblecanvasrectnotify), "visiblecanvasrectnotify", A_CANT, 0);
}

} // namespace zam_editor

using namespace zam_editor;

extern "C" {

// Answers two questions for a command that toggles: whether the view is at the initial position
// (at) and whether there is somewhere to go (away). Elsewhere gives away 1, at 0. At the initial
// position away is 1 only if a different rectangle is remembered. Without a positive "openrect"
// both are 0. Either pointer may be null.
void patcherview_initialposition_info(t_object *view, t_atom_long *away, t_atom_long *at) {
    t_patcherview *x = view_of(view);
    t_atom_long a = 0, t = 0;
    if (x && x->patcher) {
        const t_rect o = patcher_rect(x->patcher, "openrect");
        t_rect v{0, 0, 0, 0};
        patcherview_get_rect(view, &v);
        const t_rect p = previous(x);
        if (!positive(o)) {
            a = t = 0;
        } else if (!same(v, o)) {
            a = 1;
        } else {
            t = 1;
            a = positive(p) && !same(p, o) ? 1 : 0;
        }
    }
    if (away) *away = a;
    if (at) *at = t;
}

void patcherview_initialposition(t_object *view) {
    t_patcherview *x = view_of(view);
    if (!x || !x->patcher) return;
    t_atom_long away = 0, at = 0;
    patcherview_initialposition_info(view, &away, &at);
    const t_rect p = previous(x);
    // At the initial position with a remembered rectangle, go back to it. previousrect is kept, so
    // repeated calls alternate between the two places.
    if (at && positive(p)) {
        patcherview_set_rect(view, &p);
    } else if (away) {
        t_rect v{0, 0, 0, 0};
        patcherview_get_rect(view, &v);
        // The current rectangle is remembered before the jump; after patcherview_set_rect it could
        // no longer be read.
        x->previousrect[0] = v.x, x->previousrect[1] = v.y, x->previousrect[2] = v.width, x->previousrect[3] = v.height;
        const t_rect o = patcher_rect(x->patcher, "openrect");
        patcherview_set_rect(view, &o);
    }
    // Runs whether or not the view has just moved, because a stored rectangle may belong to a
    // display that is no longer there.
    if (x->window && zgetfn(x->window, S("moveifoffdisplay"))) object_method(x->window, S("moveifoffdisplay"));
}

void patcherview_defineinitialposition(t_object *view) {
    t_patcherview *x = view_of(view);
    if (!x || !x->patcher) return;
    t_rect r{0, 0, 0, 0};
    patcherview_get_rect(view, &r);
    bool devicemode = false;
    double devicewidth = 0;
    if (x->owner) {
        t_atom_long position = 1, size = 1;
        owner_cansize(x, &position, &size);
        // Has to come before the size test: when both answers are 0, it is this stored width, not
        // the view's current one, that becomes the device width.
        if (!position) r.width = patcher_rect(x->patcher, "openrect").width;
        if (!size) {
            devicemode = true;
            devicewidth = r.width;
            // In this mode only the width is kept. The emptied "openrect" makes
            // patcherview_initialposition_info report that there is no initial position.
            r = t_rect{0, 0, 0, 0};
        }
    }
    // Outside device mode devicewidth is still 0 here, so defining an initial position also clears
    // a device width set earlier.
    store_initialposition(x, devicemode ? "definedevicewidth" : "defineinitialposition", r, devicewidth);
}

void patcherview_clearinitialposition(t_object *view) {
    t_patcherview *x = view_of(view);
    if (!x || !x->patcher) return;
    bool devicemode = false;
    if (x->owner) {
        t_atom_long position = 1, size = 1;
        owner_cansize(x, &position, &size);
        // The owner's answer only selects the name of the undo step; the same zeros are stored in
        // both cases.
        devicemode = size == 0;
    }
    store_initialposition(x, devicemode ? "cleardevicewidth" : "clearinitialposition", t_rect{0, 0, 0, 0}, 0);
}

t_object *patcherview_newview(t_object *view) {
    t_patcherview *x = view_of(view);
    if (!x || !x->patcher) return nullptr;
    t_atom av[2];
    atom_setobj(av, x->patcher);
    // The owner is passed as a second argument when there is one, so ac ends as 1 or 2.
    long ac = 1;
    if (x->owner) atom_setobj(av + ac++, x->owner);
    auto *nv = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), ac, av));
    if (!nv) return nullptr;
    t_rect v{0, 0, 0, 0};
    patcherview_get_rect(view, &v);
    // The view's top left corner decides which screen counts; a view that straddles two screens
    // belongs to the one holding that corner.
    const t_rect m = monitor_at(whole(v.x), whole(v.y));
    const t_rect r{newview_x(v, m), v.y, v.width, v.height};
    patcherview_set_rect(nv, &r);
    object_method(nv, S("vis"));
    return nv;
}

} // extern "C"
