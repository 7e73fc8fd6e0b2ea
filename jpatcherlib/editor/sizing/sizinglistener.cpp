// The sizing listener of every patcher component: a move step snaps the
// moved boxes to the grid through one reference box, a size step snaps
// the sized edges while Command is held, and each step reports the offset
// or the size in a layout bubble (preference "layoutbubbles") or in the
// clue window.  Main thread.
#include "jpatcherlib/editor/sizing/sizing.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam_fontinfo.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_prefs.h"

#include <cmath>
#include <cstdio>

namespace zam_editor {

namespace {

// The preference is read again at each use, so a step that wants a bubble also has to check that
// one was made when the move or size began.
bool layout_bubbles() { return preferences_getlong("layoutbubbles") != 0; }

// Wraps the boxes in atoms, in the same order, because the patcher queries used here take an atom
// array rather than components.
std::vector<t_atom> atoms_of(const std::vector<BoxComponent *> &boxes) {
    std::vector<t_atom> atoms;
    atoms.reserve(boxes.size());
    for (BoxComponent *bc : boxes) atoms.push_back(obj_atom(bc->getBox()));
    return atoms;
}

// The rectangle around the given boxes in this view. With no boxes the query is skipped and the
// rectangle stays all zero.
t_rect span_of(PatcherComponent *pc, std::vector<t_atom> &atoms) {
    t_rect span{0, 0, 0, 0};
    if (!atoms.empty())
        jpatcher_boxspan(pc->getPatcher(), pc->getPatcherView(), static_cast<t_atom_long>(atoms.size()), atoms.data(),
                         &span);
    return span;
}

// Whether the system font draws U+0394 (capital delta) itself.
bool system_font_has_delta() {
    t_symbol *name = preferences_getsym("system_fontname");
    bool has = false;
    if (t_jfont *f = jfont_create(name && name->s_name[0] ? name->s_name : "", 0, 1, 13)) {
        if (const juce::Font *jf = jfont_get_juce_font(f)) {
            juce::Array<int> glyphs;
            juce::Array<float> xs;
            jf->getGlyphPositions(juce::String::charToString(static_cast<juce::juce_wchar>(0x394)), glyphs, xs);
            // Only a glyph number above 0 counts. Glyph 0 is the font's own "missing character"
            // shape, so a font without the delta gives 0 and the move report falls back to plain
            // "dx" and "dy".
            has = !glyphs.isEmpty() && glyphs[0] > 0;
        }
        jfont_destroy(f);
    }
    return has;
}

std::string description_of(t_object *box) {
    t_symbol *d = object_attr_getsym(box, S("description"));
    return d && d->s_name ? d->s_name : "";
}

// Drops the fraction toward zero: 12.9 gives 12 and -12.9 gives -12. NaN and infinity give 0,
// since casting them to int is undefined.
int trunc_int(double v) { return std::isfinite(v) ? static_cast<int>(v) : 0; }

// Reads a number kept in the component's property set, such as "start_x". A property that was not
// set reads as 0, so the offset computed from it is then the full coordinate.
double prop(BoxComponent *bc, const char *name) {
    return static_cast<double>(bc->getProperties().getWithDefault(name, 0.0));
}

} // namespace

// The caller has to delete the bubble. Where the patcher component has a top-level component, the
// bubble becomes its child and can go away with it, which is why the listener holds it through a
// SafePointer.
MyBubbleMessageComponent *make_layout_bubble(PatcherComponent *pc) {
    auto *b = new MyBubbleMessageComponent(pc);
    b->setFadeTimes(0, 0);
    b->setInterceptsMouseClicks(false, false);
    // Drawn over the editor's window like the assistance bubbles: a
    // window of its own would take the pointer from the box being dragged.
    if (juce::Component *w = pc->getTopLevelComponent()) w->addChildComponent(b);
    return b;
}

// Converts two opposite corners of the canvas rectangle to the screen, so zoom and scrolling are
// already in the result. The 10 pixels are added after that and stay the same at any zoom. A null
// bubble is accepted and shows nothing.
void show_layout_bubble(MyBubbleMessageComponent *b, PatcherComponent *pc, const t_rect &r, const juce::String &text) {
    if (!b) return;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pc->canvasToScreen(r.x, r.y, &x1, &y1);
    pc->canvasToScreen(r.x + r.width, r.y + r.height, &x2, &y2);
    b->showAt(juce::Rectangle<int>::leftTopRightBottom(x1, y1, x2, y2).expanded(10), text);
}

SizingPatcherComponentListener::~SizingPatcherComponentListener() { freeAssistanceComponent(); }

// The listener deletes itself along with its patcher component, so it must have been made with
// new, and nothing may use it after this call.
void SizingPatcherComponentListener::freeingPatcherComponent(PatcherComponent *) { delete this; }

// An earlier bubble is deleted first, so the listener never holds more than one.
void SizingPatcherComponentListener::makeAssistanceComponent(PatcherComponent *pc) {
    freeAssistanceComponent();
    patcherComponent = pc;
    assistanceBubble = make_layout_bubble(pc);
}

// Works with no bubble, or with one already deleted elsewhere: the SafePointer then gives null,
// and deleting null does nothing.
void SizingPatcherComponentListener::freeAssistanceComponent() {
    delete assistanceBubble.getComponent();
    assistanceBubble = nullptr;
}

void SizingPatcherComponentListener::showAt(PatcherComponent *pc, const t_rect &rect, const juce::String &text) {
    show_layout_bubble(assistanceBubble.getComponent(), pc, rect, text);
}

void SizingPatcherComponentListener::mouseDragBoxBegin(PatcherComponent *pc) {
    // Asked once per move, not at every step.
    deltaGlyph = system_font_has_delta();
    if (layout_bubbles()) makeAssistanceComponent(pc);
}
void SizingPatcherComponentListener::mouseSizeBoxBegin(PatcherComponent *pc) {
    if (layout_bubbles()) makeAssistanceComponent(pc);
}
void SizingPatcherComponentListener::mouseDragBoxEnd(PatcherComponent *) {
    if (layout_bubbles()) freeAssistanceComponent();
    else jclue_clear();
}
void SizingPatcherComponentListener::mouseSizeBoxEnd(PatcherComponent *) {
    if (layout_bubbles()) freeAssistanceComponent();
    else jclue_clear();
}

void SizingPatcherComponentListener::snapBoxesToGrid(PatcherComponent *pc, const std::vector<BoxComponent *> &boxes,
                                                     t_object *reference, int edges, bool force) {
    if (boxes.empty() || !reference) return;
    t_object *view = pc->getPatcherView();
    t_patcherview *pv = view_of(view);
    if (!force) {
        const bool snap = pv && pv->gridsnap;
        // Command inverts the view's setting: with "gridsnap" on, boxes snap unless Command is
        // held, and with it off, they snap only while Command is held. When the two agree, nothing
        // moves.
        if (snap == juce::ModifierKeys::currentModifiers.isCommandDown()) return;
    }
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(reference, view, &r);
    const double l = r.x, t = r.y, rt = r.x + r.width, b = r.y + r.height;
    double sl = l, st = t, sr = rt, sb = b;
    // The grid query works on points, so the top-left and bottom-right corners are snapped as
    // pairs. The edges that were not asked for then get their old coordinates back, which makes
    // their delta 0.
    jpatcher_snappointtogrid(pc->getPatcher(), &sl, &st);
    jpatcher_snappointtogrid(pc->getPatcher(), &sr, &sb);
    if (!(edges & 1)) sl = l;
    if (!(edges & 2)) st = t;
    if (!(edges & 4)) sr = rt;
    if (!(edges & 8)) sb = b;
    double dl = sl - l, dt = st - t, dr = sr - rt, db = sb - b;
    // In a move, opposite edges must shift by the same amount or the box would change size. With
    // the mask of a move (1, 2 and 16) the right edge has delta 0: a left edge going from 22 to 15
    // gives dl = -7, dr takes -7 too, and the width change below is 0.
    if (edges & 16) {
        if (std::fabs(dl) > dr) dr = dl;
        else dl = dr;
        if (std::fabs(dt) > db) db = dt;
        else dt = db;
    }
    // The width grows by what the right edge moves beyond the left one. If only the left edge
    // moves, by -5, then dl = -5, dr = 0 and the width grows by 5.
    const double dw = dr - dl;
    if (dl == 0 && dt == 0 && dw == 0 && db - dt == 0) return;
    // The deltas come from the reference box alone and are added to all the boxes. They keep their
    // distances to each other, and only the reference is sure to land on the grid.
    for (BoxComponent *bc : boxes) {
        t_object *box = bc->getBox();
        t_rect br{0, 0, 0, 0};
        jbox_get_rect_for_view(box, view, &br);
        br.x += dl;
        br.y += dt;
        // A box that does not grow takes the shift of its position only. One that grows both ways
        // takes both changes. One with "growy" keeps its proportions: 100 by 50 widened by 10
        // becomes 110 / (100 / 50) = 55 high. A zero side has no ratio, so the height is then left
        // alone.
        if (!jbox_get_nogrow(box)) {
            const double oldw = br.width, oldh = br.height;
            br.width += dw;
            if (jbox_get_growboth(box)) br.height += db - dt;
            else if (jbox_get_growy(box) && oldw != 0 && oldh != 0) br.height = br.width / (oldw / oldh);
        }
        jbox_set_rect_for_view(box, view, &br);
    }
}

void SizingPatcherComponentListener::mouseDraggedBox(PatcherComponent *pc) {
    const auto &boxes = pc->getCurrentBoxComponents();
    if (boxes.empty()) return;
    std::vector<t_atom> atoms = atoms_of(boxes);
    const t_rect span = span_of(pc, atoms);
    auto *pressed = dynamic_cast<BoxComponent *>(pc->getPressedComponent());
    if (!pressed) return;
    // The pressed box guides the snap if it is selected. Otherwise the moved box nearest to the
    // top-left corner of the span is used.
    t_object *reference = pressed->isSelected() ? pressed->getBox() : nullptr;
    if (!reference)
        jpatcher_nearestbox(pc->getPatcher(), pc->getPatcherView(), span.x, span.y,
                            static_cast<t_atom_long>(atoms.size()), atoms.data(), &reference);
    if (!reference) return;
    snapBoxesToGrid(pc, boxes, reference, 1 | 2 | 16, false);
    BoxComponent *rc = pc->boxComponentFromBox(reference);
    if (!rc) return;
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(reference, pc->getPatcherView(), &r);
    // Measured after the snap, so the report gives the offset the reference box really has from
    // its recorded start, not how far the mouse went.
    const int dx = trunc_int(r.x - prop(rc, "start_x")), dy = trunc_int(r.y - prop(rc, "start_y"));
    const bool delta = deltaGlyph;
    char text[512];
    if (boxes.size() == 1) {
        if (delta)
            std::snprintf(text, sizeof text, "\xce\x94x: %d \xce\x94y: %d", dx, dy);
        else
            std::snprintf(text, sizeof text, "%s: dx: %d dy: %d, x: %d y: %d", description_of(reference).c_str(), dx,
                          dy, trunc_int(r.x), trunc_int(r.y));
    } else if (delta) {
        std::snprintf(text, sizeof text, "\xce\x94x: %d \xce\x94y: %d", dx, dy);
    } else {
        std::snprintf(text, sizeof text, "dx: %d dy: %d", dx, dy);
    }
    // Without a bubble the text goes to the clue window, even if the preference has been turned on
    // since the move began.
    if (layout_bubbles() && assistanceBubble) showAt(pc, span, juce::String::fromUTF8(text));
    else jclue_writetext(0, boxes.size() == 1 ? "Move Object" : "Move Objects", text);
}

void SizingPatcherComponentListener::mouseSizedBox(PatcherComponent *pc) {
    const auto &boxes = pc->getCurrentBoxComponents();
    if (boxes.empty()) return;
    std::vector<t_atom> atoms = atoms_of(boxes);
    const t_rect span = span_of(pc, atoms);
    if (juce::ModifierKeys::currentModifiers.isCommandDown()) {
        const int m = pc->getSizingMode();
        int edges = 0;
        // A corner handle sets two bits and a side handle one: bottom-right gives 4 | 8 = 12, left
        // gives 1. Bit 16 is not set, so the opposite edges stay put and the size changes.
        if (m == kSizeBottomLeft || m == kSizeLeft || m == kSizeTopLeft) edges |= 1;
        if (m == kSizeTopLeft || m == kSizeTop || m == kSizeTopRight) edges |= 2;
        if (m == kSizeTopRight || m == kSizeRight || m == kSizeBottomRight) edges |= 4;
        if (m == kSizeBottomRight || m == kSizeBottom || m == kSizeBottomLeft) edges |= 8;
        BoxComponent *near = pc->getMouseNearBox();
        // Command was tested above, so the snap is forced and "gridsnap" plays no part. With no
        // box near the mouse the reference is null and nothing is snapped.
        snapBoxesToGrid(pc, boxes, near ? near->getBox() : nullptr, edges, true);
    }
    BoxComponent *first = boxes.front();
    t_object *box = first->getBox();
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, pc->getPatcherView(), &r);
    // The report follows the first of the sized boxes, read after the snap, even when several are
    // sized or another box served as the snap's reference.
    const int dw = trunc_int(r.width - prop(first, "start_width")), dh = trunc_int(r.height - prop(first, "start_height"));
    const int w = trunc_int(r.width), h = trunc_int(r.height);
    const std::string desc = description_of(box);
    char text[512];
    if (boxes.size() == 1) {
        if (jbox_get_growboth(box))
            std::snprintf(text, sizeof text, "%s: \xce\x94w: %d \xce\x94h: %d, w: %d h: %d", desc.c_str(), dw, dh, w, h);
        else
            std::snprintf(text, sizeof text, "%s: \xce\x94w: %d, w: %d h: %d", desc.c_str(), dw, w, h);
    } else {
        std::snprintf(text, sizeof text, "\xce\x94w: %d \xce\x94h: %d", dw, dh);
    }
    if (layout_bubbles() && assistanceBubble) showAt(pc, span, juce::String::fromUTF8(text));
    else jclue_writetext(0, boxes.size() == 1 ? "Size Object" : "Size Objects", text);
}

} // namespace zam_editor
