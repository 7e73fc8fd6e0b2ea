// The signal probe's bubble (value text and level meter) and the listener
// that runs a probe on the cord under the mouse.  Main thread.
#include "jpatcherlib/editor/assist/signalprobe.h"

#include "jpatcherlib/editor/patchlinecomponent.h"
#include "zam/zam_atom.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_prefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zam_editor {

namespace {

constexpr int kMaxProbeAtoms = 16;
constexpr std::size_t kProbeTextSize = 64;
constexpr int kPollInterval = 100;

// Text updates come every third poll, across all probes, so that the value
// can be read while the meter moves on every poll.
int &text_tick() {
    static int n = 0;
    return n;
}

} // namespace

// ---- The bubble. ----

void SignalBubbleMessageComponent::setMeterValue(double value) {
    meterValue = value;
    repaint();
}

// Thirteen steps share the width, so the full-scale mark has a place beside the twelve segments,
// and one pixel of each step stays empty as a gap. A width of 39 gives steps of 3: bars 2 wide at
// 0, 3 and so on up to 36.
void SignalBubbleMessageComponent::calcMeterRect(int width, int index, int &x, int &w) const {
    const int step = width / (meterSegments + 1);
    x = index * step;
    w = step - 1;
}

// Each segment stands for 3 dB, rounded to the nearest: 1.0 gives 12.5, cut to 12; 0.5 is about -6
// dB, gives 10.49 and lights 10. The floor of 0.000001 keeps the logarithm finite for a level of
// 0, which lights none.
int SignalBubbleMessageComponent::litSegments(double value) {
    const double v = std::max(value, 0.000001);
    const double lit = std::trunc(12 + 0.5 + 20 * std::log10(v) / 3);
    return static_cast<int>(std::clamp(lit, 0.0, 12.0));
}

juce::Colour SignalBubbleMessageComponent::segmentColour(int index) {
    if (index < 6) return juce::Colour(0, 153, 0);
    if (index < 9) return juce::Colour(214, 214, 0);
    if (index < 12) return juce::Colour(255, 153, 0);
    return juce::Colour(255, 0, 0);
}

void SignalBubbleMessageComponent::paintExtraContent(juce::Graphics &g) {
    if (!getShowBubble()) return;
    double cw = 0, ch = 0;
    getContentSize(cw, ch);
    const int bodyWidth = static_cast<int>(contentRect.getWidth());
    const int top = static_cast<int>(contentRect.getY() + ch + 7);
    const int left = static_cast<int>(contentRect.getX());
    const double v = std::max(meterValue, 0.000001);
    const int lit = litSegments(v);
    // litSegments stops at 12, so the red thirteenth is added here, for levels of 1.0 and above.
    const int shown = v >= 1.0 ? lit + 1 : lit;
    for (int i = 0; i < shown; ++i) {
        int x = 0, w = 0;
        calcMeterRect(bodyWidth - 14, i, x, w);
        g.setColour(segmentColour(i));
        g.fillRect(left + x + 7, top, w, 5);
    }
}

// ---- The listener. ----

void probe_text(long argc, const t_atom *argv, char *text, std::size_t size, double &value) {
    value = 0;
    if (size == 0) return;
    text[0] = '\0';
    if (argc >= 1 && (atom_gettype(argv) == A_FLOAT || atom_gettype(argv) == A_LONG)) {
        std::snprintf(text, size, "%.4f", static_cast<double>(static_cast<float>(atom_getfloat(argv))));
    } else if (argc >= 1) {
        // The caller's buffer and its size go in, and the text must come back in that same buffer;
        // an error or another pointer leaves an empty text.
        t_atom_long n = static_cast<t_atom_long>(size);
        char *out = text;
        if (atom_gettext(argc, argv, &n, &out, 0) != 0 || out != text) text[0] = '\0';
        text[size - 1] = '\0';
    }
    // Only a float counts as a level: a single atom, or an integer in second place, leaves the
    // meter dark.
    if (argc > 1 && atom_gettype(argv + 1) == A_FLOAT) value = atom_getfloat(argv + 1);
}

SignalProbePatcherComponentListener::~SignalProbePatcherComponentListener() {
    stopTimer();
    if (SignalBubbleMessageComponent *b = bubble.getComponent()) b->deleteMe();
    bubble = nullptr;
}

// Text and level are cleared first, so a caller that ignores a false answer, as timerCallback
// does, sees an empty text and 0.
bool SignalProbePatcherComponentListener::getProbeValue(char *text, std::size_t size, double &value) {
    value = 0;
    if (size) text[0] = '\0';
    t_object *line = probedLine ? probedLine->getObject() : nullptr;
    if (!line) return false;
    t_atom atoms[kMaxProbeAtoms];
    t_atom *argv = atoms;
    t_atom_long argc = kMaxProbeAtoms;
    object_method(line, gensym("getprobevalue"), nullptr, &argc, &argv);
    if (argc <= 0 || argc > kMaxProbeAtoms) return false;
    probe_text(static_cast<long>(argc), atoms, text, size, value);
    return true;
}

void SignalProbePatcherComponentListener::mouseEnterLine(PatcherComponent *pc) {
    PatchlineComponent *lc = pc ? pc->getMouseNearLine() : nullptr;
    t_object *line = lc ? lc->getObject() : nullptr;
    if (!line || !preferences_getchar("probeenable")) return;
    patcherComponent = pc;
    void *answer = nullptr;
    object_method(line, gensym("startprobe"), &answer);
    // Set even when no bubble follows, since mouseExitLine sends endprobe to this cord and
    // freeingLine compares with it.
    probedLine = lc;
    if (answer) return;
    char text[kProbeTextSize];
    double value = 0;
    if (!getProbeValue(text, sizeof text, value)) return;
    if (jpatchline_gettype(line) != gensym("signal")) return; // probed, but no bubble
    auto *b = new SignalBubbleMessageComponent(pc);
    b->setFadeTimes(250, 250);
    b->setRound(8);
    b->setMargins(12, 8, 10);
    b->setMinimumWidth(53);
    b->setInterceptsMouseClicks(false, false);
    // Over the editor's window like the assistance bubbles, so that the
    // pointer stays on the cord.
    if (juce::Component *w = pc->getTopLevelComponent()) w->addChildComponent(b);
    bubble = b;
    b->setMeterValue(value);
    // At the event that found the cord (the pointer itself may already be
    // elsewhere).
    juce::Point<int> m;
    pc->worldToScreen(pc->getLastMousePosition().x, pc->getLastMousePosition().y, &m.x, &m.y);
    // The rectangle is 32 pixels square and centred on the mouse point: (200, 100) gives 184, 84
    // as its corner.
    b->showAt(m.x, m.y, juce::Rectangle<int>(m.x - 16, m.y - 16, 32, 32), juce::String::fromUTF8(text));
    startTimer(kPollInterval);
}

void SignalProbePatcherComponentListener::timerCallback() {
    char text[kProbeTextSize];
    double value = 0;
    getProbeValue(text, sizeof text, value);
    SignalBubbleMessageComponent *b = bubble.getComponent();
    if (!b) return;
    // The count goes 1, 2, 3, and the third poll writes the text and starts again. It is not reset
    // for a new bubble, whose first text update may thus come after one, two or three polls.
    if (++text_tick() > 2) {
        b->setText(juce::String::fromUTF8(text));
        text_tick() = 0;
    }
    b->setMeterValue(value);
}

// A second call does nothing more, since the cord and the bubble are both cleared here. The cord
// hears endprobe whether or not it had a bubble.
void SignalProbePatcherComponentListener::mouseExitLine(PatcherComponent *) {
    stopTimer();
    if (probedLine) {
        if (t_object *line = probedLine->getObject()) object_method(line, gensym("endprobe"));
        probedLine = nullptr;
    }
    if (SignalBubbleMessageComponent *b = bubble.getComponent()) b->deleteMe();
    bubble = nullptr;
}

// probedLine is a plain pointer, so it must be dropped while the cord's component still exists.
void SignalProbePatcherComponentListener::freeingLine(PatcherComponent *pc, PatchlineComponent *lc) {
    if (lc && lc == probedLine) mouseExitLine(pc);
}

} // namespace zam_editor
