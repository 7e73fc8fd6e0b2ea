// The signal probe: hovering a signal cord in the editor shows a bubble
// with the cord's current value and a level meter of twelve 3 dB segments
// (a red thirteenth at full scale), polled every 100 ms until the mouse
// leaves the cord.  The probe runs only while the "probeenable"
// preference is on.  Main thread.
#pragma once

#include "jpatcherlib/editor/bubble.h"

#include <cstddef>

namespace zam_editor {

class SignalBubbleMessageComponent : public MyBubbleMessageComponent {
public:
    explicit SignalBubbleMessageComponent(PatcherComponent *pc) : MyBubbleMessageComponent(pc) {}

    void setMeterValue(double value);
    double getMeterValue() const { return meterValue; }
    // Segment index of a meter width: step = width / (segments + 1).
    void calcMeterRect(int width, int index, int &x, int &w) const;
    // How many of the twelve segments a level lights (0..12).
    static int litSegments(double value);
    void paintExtraContent(juce::Graphics &g) override;

    // The colour of segment i once lit (the 13th is the full-scale mark).
    static juce::Colour segmentColour(int index);

private:
    double meterValue = 0;
    int meterSegments = 12;
};

class SignalProbePatcherComponentListener : public PatcherComponentListener, public juce::Timer {
public:
    ~SignalProbePatcherComponentListener() override;
    void freeingPatcherComponent(PatcherComponent *) override { delete this; }
    void mouseEnterLine(PatcherComponent *pc) override;
    void mouseExitLine(PatcherComponent *pc) override;
    void freeingLine(PatcherComponent *pc, PatchlineComponent *lc) override;
    void timerCallback() override;

    // The probed cord's text (its value) and level; false without a value.
    bool getProbeValue(char *text, std::size_t size, double &value);

    SignalBubbleMessageComponent *getBubble() const { return bubble.getComponent(); }
    PatchlineComponent *getProbedLine() const { return probedLine; }

private:
    // Bubbles of a patcher component going away are deleted with it.
    juce::Component::SafePointer<SignalBubbleMessageComponent> bubble;
    PatchlineComponent *probedLine = nullptr;
    PatcherComponent *patcherComponent = nullptr;
};

// The text a probe shows for the atoms a cord answers, and the level (the
// second atom when it is a float, else 0).
void probe_text(long argc, const t_atom *argv, char *text, std::size_t size, double &value);

} // namespace zam_editor
