// Sizing and scaling boxes in the patcher editor: the sizing handles of a
// box (one hover handle in a patching view, eight on a selected box in
// presentation), the aspect rule that keeps a box's proportions, the
// scaling tool that scales a selection or the space between its boxes,
// and the listener that snaps moved and sized boxes to the grid and
// reports what a move or a size does.  Main thread.
#pragma once

#include "jpatcherlib/editor/bubble.h"
#include "jpatcherlib/editor/editor_internal.h"

#include <vector>

namespace zam_editor {

// The handle of a resize, clockwise from the top-left corner; the scaling
// tool uses 8 for its inner (move) rectangle.
enum SizingMode {
    kSizeTopLeft = 0,
    kSizeTop = 1,
    kSizeTopRight = 2,
    kSizeRight = 3,
    kSizeBottomRight = 4,
    kSizeBottom = 5,
    kSizeBottomLeft = 6,
    kSizeLeft = 7,
    kSizeMove = 8,
    kSizeNone = 9
};

// Which edges a mode moves: -1 the left (top) edge, 1 the right (bottom)
// edge, 0 none.
int sizing_horizontal_edge(int mode);
int sizing_vertical_edge(int mode);

// Corrects the proposed edges so that the rectangle keeps the start's
// proportions; the dragged side drives the other.  A start without width
// or height has no proportions: nothing changes.
void constrainAspectRatio(int mode, double *left, double *top, double *right, double *bottom, const t_rect &start);

// A sizing handle of a box.  Active, it sizes the box; inactive, a press
// on it acts like one on the box body.
class BoxSizingComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    BoxSizingComponent(BoxComponent *boxComponent, int mode, bool active);
    ~BoxSizingComponent() override;
    BoxComponent *getBoxComponent() const { return boxComponent.getComponent(); }
    int getSizingMode() const { return mode; }
    bool isActive() const { return active; }

    // 8 canvas units, never drawn smaller than 2 pixels.
    static double getSquareSizeForBox(BoxComponent *bc);
    static void getBoundsCanvasRelativeForBox(BoxComponent *bc, int mode, double *x, double *y, double *w, double *h);
    static bool isPointOverBox(BoxComponent *bc, int mode, double x, double y);

    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void componentMovedOrResized(juce::Component &c, bool moved, bool resized) override;

private:
    juce::Component::SafePointer<BoxComponent> boxComponent;
    int mode;
    bool active;
};

// The scaling tool over the boxes selected when it was made: eight
// handles that scale the boxes (or only the space between them) and an
// inner rectangle that moves them.
class BoxScalingComponent : public ZoomableComponent {
public:
    BoxScalingComponent(PatcherComponent *pc, bool scaleMode);
    ~BoxScalingComponent() override;
    bool getScaleMode() const { return scaleMode; }

    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void resized() override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;

    // The rectangle (0 to 8) under a point in this component's pixels, or -1.
    int whichSizingRect(int x, int y) const;
    const t_rect &getCurrentRect() const { return currentRect; }
    const juce::Rectangle<int> &getHandleRect(int i) const { return handleRects[i]; }
    MyBubbleMessageComponent *getAssistanceBubble() const { return assistanceBubble.getComponent(); }

private:
    void initMidpoints();
    void freeMidpoints();
    void showAssistance();
    bool scalesSize(t_object *box) const;

    PatcherComponent *patcherComponent;
    bool scaleMode;
    t_atom_long boxCount = 0;
    t_atom *boxes = nullptr;
    t_atom_long lineCount = 0;
    t_atom *lines = nullptr;
    // Each cord's corners at the start of a scale (x, y pairs).
    std::vector<std::vector<double>> midpointValues;
    std::vector<t_atom> midpointScratch;
    t_rect currentRect{0, 0, 0, 0};
    t_rect startRect{0, 0, 0, 0};
    double margin = 6.0;
    double handleSize = 8.0;
    int activeHandle = -1;
    bool moveBegun = false, midpointsRecorded = false, midpointsRead = false;
    juce::Rectangle<int> handleRects[9];
    // Bubbles of a patcher component going away may be deleted by others.
    juce::Component::SafePointer<MyBubbleMessageComponent> assistanceBubble;
};

// Every patcher component has one: snaps moved and sized boxes to the grid
// and reports sizes and offsets in a bubble or the clue window.
class SizingPatcherComponentListener : public PatcherComponentListener {
public:
    ~SizingPatcherComponentListener() override;
    void freeingPatcherComponent(PatcherComponent *pc) override;
    void mouseDragBoxBegin(PatcherComponent *pc) override;
    void mouseDraggedBox(PatcherComponent *pc) override;
    void mouseDragBoxEnd(PatcherComponent *pc) override;
    void mouseSizeBoxBegin(PatcherComponent *pc) override;
    void mouseSizedBox(PatcherComponent *pc) override;
    void mouseSizeBoxEnd(PatcherComponent *pc) override;

    // Edges: 1 left, 2 top, 4 right, 8 bottom, 16 move (keep the size).
    // Without force, only while the view's "gridsnap" and the Command key
    // disagree.
    static void snapBoxesToGrid(PatcherComponent *pc, const std::vector<BoxComponent *> &boxes, t_object *reference,
                                int edges, bool force);
    void showAt(PatcherComponent *pc, const t_rect &rect, const juce::String &text);
    void makeAssistanceComponent(PatcherComponent *pc);
    void freeAssistanceComponent();
    MyBubbleMessageComponent *getAssistanceBubble() const { return assistanceBubble.getComponent(); }

private:
    // Bubbles of a patcher component going away may be deleted by others.
    juce::Component::SafePointer<MyBubbleMessageComponent> assistanceBubble;
    PatcherComponent *patcherComponent = nullptr;
    // Whether the system font draws the delta sign (the move's report).
    bool deltaGlyph = false;
};

// A message bubble over the editor's window that takes no clicks and shows
// and goes without fading.
MyBubbleMessageComponent *make_layout_bubble(PatcherComponent *pc);
// Shows a text beside a canvas rectangle (grown by 10 pixels on screen).
void show_layout_bubble(MyBubbleMessageComponent *b, PatcherComponent *pc, const t_rect &rect,
                        const juce::String &text);

} // namespace zam_editor
