// The view of one patch cord: placement from the cord's bounds, painting
// through a drawing context handed to the cord, hit tests as "hittest"
// questions to the cord, the pulse, the glow and the watchpoint badge.
#include "jpatcherlib/editor/patchlinecomponent.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_wiretap.h"

#include <cmath>
#include <cstdio>

namespace zam_editor {

namespace {

// Going through intptr_t makes the integer pointer-sized before it becomes a message argument, so
// a flag such as 0 or 1 can travel in a void pointer slot.
void *word(t_atom_long v) { return reinterpret_cast<void *>(static_cast<intptr_t>(v)); }

struct Pt {
    double x, y;
};

// Succeeds only when the attribute yields exactly two doubles. On failure out is left untouched,
// so callers keep the value they started with.
bool read_points(t_object *line, const char *attr, Pt *out) {
    double v[2] = {0, 0};
    if (object_attr_getdouble_array(line, gensym(attr), 2, v) != 2) return false;
    *out = {v[0], v[1]};
    return true;
}

} // namespace

// ---- The cord component. ----

PatchlineComponent::PatchlineComponent(PatcherComponent *pc, t_object *l)
    : SelectableComponent(pc->getZoomController()), patcherComponent(pc), line(l) {
    getProperties().set("PatchlineComponent", true);
    getProperties().set("selected", false);
    setInterceptsMouseClicks(false, false);
    // A cord that already has a wiretap gets its badge at once. This must follow the
    // initialisation of line and patcherComponent, which the badge set-up reads.
    if (jpatchline_get_wiretap(line)) addWiretapBadge();
}

PatchlineComponent::~PatchlineComponent() {
    // The component holds only a raw pointer to its effect, so it is detached before the objects
    // that own the effects are released.
    setComponentEffect(nullptr);
    savedEffect.reset();
    glowEffect.reset();
    // The badge's destructor unregisters itself from this cord, so it has to run while the cord is
    // still intact.
    badge.reset();
    if (juce::Component *parent = getParentComponent()) parent->repaint(getBounds());
    stopTimer();
}

t_symbol *PatchlineComponent::getType() { return S("patchline"); }

void PatchlineComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    // Starts from an empty rectangle, so a getbounds that writes nothing gives zero bounds.
    t_rect r{0, 0, 0, 0};
    object_method(line, S("getbounds"), &r);
    x = r.x;
    y = r.y;
    w = r.width;
    h = r.height;
}

void PatchlineComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    t_object *view = patcherComponent->getPatcherView();
    // The cord draws in patcher coordinates: move the origin to the canvas
    // origin (the world offset seen from this component).
    int ox = 0, oy = 0;
    zoomController->getOffset(&ox, &oy);
    const juce::Point<int> origin = getLocalPoint(patcherComponent->getWorldComponent(), juce::Point<int>(ox, oy));
    g.setOrigin(origin);
    double x = 0, y = 0, w = 0, h = 0;
    getBoundsCanvasRelative(x, y, w, h);
    t_jgraphics *jg = jgraphics_create_internal(g, t, w, h);
    if (!jg) return;
    // The view refers to this context only while the cord handles "paint". The reference is
    // cleared before the context is destroyed, so the view never keeps a dangling pointer.
    if (view) patcherview_set_jgraphics(view, jg);
    object_method(line, S("paint"), view, word(isSelected() ? 1 : 0));
    if (view) patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(jg);
}

// Gives the hit square's side in screen pixels, growing with zoom: 1.0 gives 3, 2.0 gives 6, and
// 0.25 truncates to 0 and is raised to 1 so the square is never empty.
int PatchlineComponent::hitSquareSide(double zoom) {
    const int s = static_cast<int>(zoom * 3.0);
    return s < 1 ? 1 : s;
}

bool PatchlineComponent::hitTest(int x, int y, int *segment) {
    const int s = hitSquareSide(zoomController->getZoomFactor());
    // x and y are local, while intersects compares against getBounds, so the cord's position is
    // added. With a side of 3, s / 2 is 1 and the square covers one pixel either side of the
    // point.
    const juce::Rectangle<int> r(x + getX() - s / 2, y + getY() - s / 2, s, s);
    return intersects(r, segment);
}

// Takes a rectangle in the parent's coordinates. segment may be null, and is written only once the
// cord has answered "hittest"; the early returns leave it as it was.
bool PatchlineComponent::intersects(const juce::Rectangle<int> &r, int *segment) {
    const juce::Rectangle<int> bounds = getBounds();
    // Cheap rejection first, then full enclosure counts as a hit without asking the cord. Only
    // partial overlaps need the exact test.
    if (!r.intersects(bounds)) return false;
    if (r.contains(bounds)) return true;
    // The parent's pixels are the world's (the layers fill the world).
    juce::Component *parent = getParentComponent();
    juce::Component *world = patcherComponent->getWorldComponent();
    juce::Point<int> tl = r.getTopLeft(), br = r.getBottomRight();
    if (parent && world && parent != world) {
        tl = world->getLocalPoint(parent, tl);
        br = world->getLocalPoint(parent, br);
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Both corners are converted and the size is taken from their difference, so the width and
    // height handed to the cord are in canvas units too.
    patcherComponent->worldToCanvas(tl.x, tl.y, &x0, &y0);
    patcherComponent->worldToCanvas(br.x, br.y, &x1, &y1);
    t_atom av[4], rv;
    atom_setfloat(av, x0);
    atom_setfloat(av + 1, y0);
    atom_setfloat(av + 2, x1 - x0);
    atom_setfloat(av + 3, y1 - y0);
    // Preset to -1, the value for a miss, so a handler that succeeds without filling in a result
    // does not count as a hit.
    atom_setlong(&rv, -1);
    if (object_method_typed(line, S("hittest"), 4, av, &rv) != 0) return false;
    const t_atom_long hit = atom_getlong(&rv);
    if (segment) *segment = static_cast<int>(hit);
    return hit != -1;
}

void PatchlineComponent::notify_linechanged() {
    updateComponentBounds();
    repaint();
    // The badge's place is computed from the cord's geometry, so it is refreshed whenever the line
    // changes.
    if (badge) badge->updateComponentBounds();
}

// Switching off also resets the phase to 0, so the cord is not left frozen mid-pulse. A timer
// already running is left alone, because restarting it on repeated calls would delay the next
// step.
void PatchlineComponent::updatePulsation() {
    if (!jpatchline_get_pulsate(line)) {
        stopTimer();
        jpatchline_set_pulsephase(line, 0);
        repaint();
    } else if (!isTimerRunning()) {
        startTimer(250);
    }
}

void PatchlineComponent::timerCallback() {
    // The phase cycles through 0 to 5, so at 250 ms a step one full pulse takes 1.5 seconds.
    jpatchline_set_pulsephase(line, (jpatchline_get_pulsephase(line) + 1) % 6);
    repaint();
}

void PatchlineComponent::addWiretapBadge() {
    if (badge) return;
    badge = std::make_unique<PatchlineBadgeComponent>(this);
    // The cord owns the badge, but it is shown in the tools layer rather than as a child of the
    // cord. Without a layer it exists but has no parent.
    if (PatcherLayerComponent *layer = patcherComponent->getPatchingToolsLayer()) layer->addAndMakeVisible(badge.get());
    badge->updateComponentBounds();
}

void PatchlineComponent::removeWiretapBadge() { badge.reset(); }

// The effect is created on first use and then reused, with only its colour changing.
void PatchlineComponent::glowColour(juce::Colour colour) {
    if (!glowEffect) glowEffect = std::make_unique<juce::GlowEffect>();
    glowEffect->setGlowProperties(6.0f, colour);
    if (getComponentEffect() != glowEffect.get()) setComponentEffect(glowEffect.get());
}

void PatchlineComponent::glow() { glowColour(juce::Colour(50, 205, 50)); }

// Maps magnitude to hue: 0 gives 0.25 (green), 0.5 gives 0.125 and 1 or -1 gives 0 (red). The
// negated range test also catches NaN, which like out-of-range values gives 0.75 (violet).
float PatchlineComponent::meterHue(double v) {
    if (!(v >= -1.0 && v <= 1.0)) return 0.75f;
    return static_cast<float>((1.0 - std::fabs(v)) * 0.25);
}

void PatchlineComponent::glowMeter(double v) {
    glowColour(juce::Colour::fromHSV(meterHue(v), 1.0f, 0.82f, 1.0f));
    // When the glow is already attached only its colour changes, so a repaint is requested
    // explicitly.
    repaint();
}

// glowEffect stays allocated for the next glow. If savedEffect is null, the cord ends up with no
// effect.
void PatchlineComponent::noGlow() { setComponentEffect(savedEffect.get()); }

// ---- The watchpoint badge. ----

const juce::Colour &PatchlineBadgeComponent::monitorColour() {
    static const juce::Colour c(234, 161, 88);
    return c;
}
const juce::Colour &PatchlineBadgeComponent::breakColour() {
    static const juce::Colour c(221, 70, 82);
    return c;
}
const juce::Colour &PatchlineBadgeComponent::disabledColour() {
    static const juce::Colour c(204, 219, 204);
    return c;
}

PatchlineBadgeComponent::PatchlineBadgeComponent(PatchlineComponent *cord)
    : ZoomableComponent(cord->getZoomController()), cordComponent(cord) {
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, juce::Point<int>(0, 0)));
    setComponentEffect(&shadow);
    setInterceptsMouseClicks(false, false);
    // The cord pointer is not owned, so the cord must outlive the badge; the destructor undoes
    // this registration.
    cordComponent->addComponentListener(this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent() {
    cordComponent->removeComponentListener(this);
    setComponentEffect(nullptr);
}

void PatchlineBadgeComponent::getBoundsCanvasRelative(double &x, double &y, double &w, double &h) {
    const double d = kDiameter;
    double bx = 0, by = 0, bw = 0, bh = 0;
    cordComponent->getBoundsCanvasRelative(bx, by, bw, bh);
    // The middle of the cord's bounding box is the default, kept when there are no midpoints or
    // the points cannot be read.
    double cx = bx + bw / 2, cy = by + bh / 2;
    t_object *line = cordComponent->getObject();
    const t_atom_long n = jpatchline_get_nummidpoints(line);
    Pt s{0, 0}, e{0, 0};
    if (n > 0 && read_points(line, "startpoint", &s)) {
        std::vector<double> v(static_cast<size_t>(2 * n), 0.0);
        const t_atom_long got = object_attr_getdouble_array(line, gensym("midpoints"), 2 * n, v.data());
        if (got >= 2) {
            // Counts the pairs actually returned, which may be fewer than the n requested.
            const t_atom_long m = got / 2;
            const bool hasEnd = read_points(line, "endpoint", &e);
            // The segment from the start point to the first midpoint is the initial choice, and it
            // stays if the search below finds no replacement.
            Pt from = s, to{v[0], v[1]};
            if (to.x - s.x < d + 2 && to.y - s.y < d + 2) {
                for (t_atom_long k = 0; k < m; k++) {
                    const Pt a{v[2 * k], v[2 * k + 1]};
                    Pt b;
                    // Each midpoint is paired with the next, and the last with the end point. With
                    // two midpoints, k = 0 tests first to second and k = 1 tests second to end.
                    if (k + 1 < m) b = {v[2 * k + 2], v[2 * k + 3]};
                    else if (hasEnd) b = e;
                    else break;
                    if (b.x - a.x >= d + 2 || b.y - a.y >= d + 2) {
                        from = a;
                        to = b;
                        break;
                    }
                }
            }
            cx = (from.x + to.x) / 2;
            cy = (from.y + to.y) / 2;
        }
    }
    x = cx - d / 2;
    y = cy - d / 2;
    // The box is two units larger than the disc, which paint draws from the top-left corner.
    w = d + 2;
    h = d + 2;
}

void PatchlineBadgeComponent::paint(juce::Graphics &g, const juce::AffineTransform &t) {
    t_object *line = cordComponent->getObject();
    // A hidden cord still shows its badge while the patcher is unlocked.
    if (jpatchline_get_hidden(line) && cordComponent->getPatcherComponent()->getLocked()) return;
    t_object *tap = jpatchline_get_wiretap(line);
    // Without a wiretap the id is -1 and the flags are 0, which gives an empty label on a disc in
    // the disabled colour.
    const t_atom_long id = tap ? wiretap_get_id(tap) : -1;
    const t_atom_long flags = tap ? wiretap_get_flags(tap) : 0;
    char label[32] = "";
    if (id != -1) std::snprintf(label, sizeof label, "%ld", static_cast<long>(id));
    const float d = static_cast<float>(kDiameter);
    g.addTransform(t);
    // The break colour is opaque while message tracing is on and dimmed otherwise.
    const float breakAlpha = msg_debug_gettrace() ? 1.0f : 0.68f;
    const bool monitor = (flags & 1) != 0, brk = (flags & 2) != 0;
    if (monitor && brk) {
        g.setColour(monitorColour());
        g.fillEllipse(0, 0, d, d);
        g.setColour(breakColour().withAlpha(breakAlpha));
        // Insetting by a fifth on each side leaves the monitor colour visible as a ring, so flags
        // of 3 show both states at once.
        g.fillEllipse(0.2f * d, 0.2f * d, 0.6f * d, 0.6f * d);
    } else if (monitor) {
        g.setColour(monitorColour());
        g.fillEllipse(0, 0, d, d);
    } else if (brk) {
        g.setColour(breakColour().withAlpha(breakAlpha));
        g.fillEllipse(0, 0, d, d);
    } else {
        g.setColour(disabledColour());
        g.fillEllipse(0, 0, d, d);
    }
    const size_t len = std::strlen(label);
    // Labels longer than one character use the smaller size to fit the disc: 7 is drawn at 14, 12
    // at 12.
    g.setFont(juce::Font("Arial", len > 1 ? 12.0f : 14.0f, juce::Font::bold));
    g.setColour(monitor || brk ? juce::Colours::white : juce::Colour(85, 85, 85));
    g.drawText(label, juce::Rectangle<float>(0, 0, d, d), juce::Justification::centred, false);
}

} // namespace zam_editor
