// The patcher editor's shared declarations: the view record, the zoom
// controller and the zoomable base, the selectable base and the selection
// sets, the patcher component with its layers; the frame that holds it in
// a window is in frame/patcherframe.h.  Main thread only.
#pragma once

#include "zam/zam.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "jpatcherlib/editor/dragrecipient.h"
#include "jpatcherlib/editor/viewport/patcherviewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zam_editor {

class PatcherComponent;
class PatcherFrameComponent;
class PatchlineComponent; // patchlinecomponent.h
class PatcherComponentListener;
class TextfieldComponent; // textfield/textfieldcomponent.h
class ToolbarCaptionComponent; // toolbarcaption.h
class PatchlineHandleComponent; // cordhandle.h
class TingeComponent; // overlays/tinge.cpp
class PaletteTargetComponent; // overlays/overlays.h
class PatcherComponentDisableScreen; // overlays/overlays.h
class InspectorButtonComponent; // overlays/overlays.h
struct t_boxlayer; // boxlayers/boxlayer.h

// One view of a patcher (class "patcherview", namespace "nobox").
struct t_patcherview {
    t_object ob;
    void *obex;
    t_object *patcher;
    t_object *owner;
    t_atom_long ownsowner;
    t_object *window;
    PatcherComponent *component;
    PatcherFrameComponent *frame;
    t_object *palette;
    double insertpoint[2];
    t_jgraphics *jgraphics;
    t_symbol *title;
    char visible, locked, unlockedinteraction, presentation, enablehscroll, enablevscroll, insertpointset,
        skipactivate, listwindow, noclosebang, grid, gridsnap, toolbarvisible, active, closing;
    t_symbol *toolbarid;
    t_atom_long toolbarheight;
    t_object *navigator;
    t_object *findmaster;
    // The find bar's state (findbar.cpp): the queue element that searches,
    // whether the bar is shown (and was shown while locked), the matches
    // here as box ids, the subpatchers with matches as pairs of patcher id
    // and count, and the current match (-1 before the first step).
    t_qelem *findqelem;
    char findvisible, findlocked;
    t_atom_long findcount;
    t_atom *findresults;
    t_atom_long findsubcount;
    t_atom *findsubresults;
    t_atom_long findindex;
    double previousrect[4];
    double minimumviewspan[4];
    void *mouselisteners;
};

t_patcherview *view_of(t_object *x); // null unless x is a patcher view
t_class *view_class();
// The view's commands and their enablers, registered once at class set-up.
void view_add_commands(t_class *c);
// The arrange and object commands among them (arrange/arrangeview.cpp).
void view_add_arrange_commands(t_class *c);
// The enabler shared by the commands that act on the selected boxes: the
// number of boxes selected (0 without a component).
void *patcherview_boxselect_enable(t_patcherview *x, t_symbol *s);
// The messages of the view that pass to its window, owner or patcher.
void view_add_window_methods(t_class *c);
t_zam_err patcherview_command(t_patcherview *x, t_symbol *s, long ac, t_atom *av, t_atom *rv);
// Takes the class out of "nobox" and frees it, so that a program can put a
// view class of its own under the name (no view of it may exist).
void withdraw_view_class();

// The find bar's state made with the view and freed with it, and the
// view's find messages and commands (findbar.cpp).
void view_find_init(t_patcherview *x);
void view_find_free(t_patcherview *x);
void view_add_find_methods(t_class *c);
// The searches run since the program started (for the benchmarks).
t_atom_long view_find_searches();

// ---- Zoom. ----

// Maps canvas (patcher units), world (integer pixels of the world
// component) and component positions.  World = canvas x zoom, rounded to
// the nearest integer (halves up), plus the offset.
class ZoomController {
public:
    ZoomController(juce::Component *root, juce::Component *world, int offsetX, int offsetY);
    double getZoomFactor() const { return zoomFactor; }
    const juce::AffineTransform &getTransformForPaint() const { return transformForPaint; }
    void getOffset(int *x, int *y) const {
        if (x) *x = offsetX;
        if (y) *y = offsetY;
    }
    void setOffset(int x, int y) {
        offsetX = x;
        offsetY = y;
    }
    juce::ComponentAnimator &getComponentAnimator() { return componentAnimator; }
    int getAnimationDuration() const { return animationDuration; }
    void setAnimationDuration(int ms) { animationDuration = ms < 0 ? 0 : ms; }

    void canvasToWorld(double x, double y, int *wx, int *wy) const;
    void worldToCanvas(int wx, int wy, double *x, double *y) const;
    void canvasToComponentPosition(juce::Component *c, double x, double y, int *cx, int *cy) const;
    void componentPositionToCanvas(juce::Component *c, int cx, int cy, double *x, double *y) const;
    // Sets the factor (refused when not finite or not above 0) and gives
    // every zoomable component of the tree its new bounds.
    bool ZoomTo(double factor);
    void notifyZoom(juce::Component *c);

private:
    juce::Component *rootComponent;
    juce::Component *worldComponent;
    double zoomFactor = 1.0;
    juce::AffineTransform transformForPaint;
    juce::AffineTransform inverseTransform;
    int offsetX, offsetY;
    juce::ComponentAnimator componentAnimator;
    int animationDuration = 0;
};

// Every zoomed child of the editor: it knows its canvas rectangle and
// takes its bounds from the zoom controller.
class ZoomableComponent : public juce::Component {
public:
    explicit ZoomableComponent(ZoomController *zc);
    ~ZoomableComponent() override;
    virtual void paint(juce::Graphics &, const juce::AffineTransform &) {}
    virtual void paintOverChildren(juce::Graphics &, const juce::AffineTransform &) {}
    virtual void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) = 0;
    void paint(juce::Graphics &g) override;
    void paintOverChildren(juce::Graphics &g) override;
    void updateComponentBounds();
    ZoomController *getZoomController() const { return zoomController; }

protected:
    ZoomController *zoomController;
};

// ---- Selection. ----

class SelectableComponent : public ZoomableComponent {
public:
    using ZoomableComponent::ZoomableComponent;
    virtual t_object *getObject() = 0;
    virtual t_symbol *getType() = 0;
    virtual bool canSelect() { return true; }
    virtual void selectionStatusChanged(bool) {}
    bool isSelected() const { return static_cast<bool>(getProperties().getWithDefault("selected", false)); }
};

// An ordered set of selected components. Membership is a hash look-up and
// removal leaves a hole that is closed only when an index past it is read,
// so selecting or deselecting N components costs O(N) in all. An item is
// stored before itemSelected is called and removed before itemDeselected
// is called; deselectAll removes from the end.
class SelectedComponentSet {
public:
    SelectedComponentSet() = default;
    SelectedComponentSet(const SelectedComponentSet &) = delete;
    SelectedComponentSet &operator=(const SelectedComponentSet &) = delete;
    virtual ~SelectedComponentSet() = default;

    void init(PatcherComponent *pc) { patcherComponent = pc; }
    bool isSelected(SelectableComponent *c) const { return index.count(c) != 0; }
    int getNumSelected() const { return static_cast<int>(index.size()); }
    SelectableComponent *getSelectedItem(int i);
    void addToSelection(SelectableComponent *c);
    void deselect(SelectableComponent *c);
    void deselectAll();
    // Makes c the only selected item (kept in place when already selected).
    void selectOnly(SelectableComponent *c);

    virtual void itemSelected(SelectableComponent *c);
    virtual void itemDeselected(SelectableComponent *c);
    void notifySelectionChanged(SelectableComponent *c);
    void updateComponent(SelectableComponent *c);
    void updateSelectionForView();
    t_zam_err getSelectedObjects(t_atom_long *count, t_atom **atoms, t_atom_long before, t_atom_long after);
    t_zam_err setSelectedObjects(t_atom_long count, t_atom *atoms);
    // The kind of component this set holds ("box" or "patchline").
    t_symbol *kind = nullptr;

    // While a batch is open, the cords whose selection changes are not
    // brought to the front one by one (each move costs a pass over the
    // layer's children): their changes are stamped, and when the outermost
    // batch closes they are brought to the front of the cords layer in one
    // pass, in the order of their last change. The layer ends exactly as
    // the one-by-one moves would leave it.
    class Batch {
    public:
        explicit Batch(SelectedComponentSet &s) : set(s) { set.batchDepth++; }
        ~Batch() {
            if (--set.batchDepth == 0) set.bringChangedCordsToFront();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        SelectedComponentSet &set;
    };
    // A cord component leaving the editor is dropped from an open batch.
    void forgetChangedCord(juce::Component *c) { frontStamps.erase(c); }

private:
    void compact();
    void bringChangedCordsToFront();
    int batchDepth = 0;
    // Cord component -> the stamp of its last change in the open batch.
    std::unordered_map<juce::Component *, size_t> frontStamps;
    size_t frontClock = 0;
    std::vector<juce::Component *> frontOrder, frontSlots;
    PatcherComponent *patcherComponent = nullptr;
    // In selection order; removed items leave nullptr until compact().
    std::vector<SelectableComponent *> items;
    // Where each selected item sits in items.
    std::unordered_map<SelectableComponent *, size_t> index;
    // The lowest hole in items (items.size() when there is none).
    size_t firstHole = 0;
};

// Sizing handles and the scaling tool (sizing/sizing.h).
class BoxSizingComponent;
class BoxScalingComponent;

// ---- Boxes and cords. ----

// A box as seen in one view: its frame, inlets, outlets and editing marks,
// and a drawing context handed to the box's object for its own drawing.
class BoxComponent : public SelectableComponent,
                     public juce::FileDragAndDropTarget,
                     public juce::TooltipClient,
                     public DragRecipient {
public:
    BoxComponent(PatcherComponent *pc, t_object *box);
    ~BoxComponent() override;
    t_object *getObject() override { return box; }
    t_object *getBox() const { return box; }
    t_symbol *getType() override;
    bool canSelect() override;
    PatcherComponent *getPatcherComponent() const { return patcherComponent; }
    static double getMargin() { return 3.0; }
    void getBoundsCanvasRelative(double &x, double &y, double &w, double &h) override;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void paintOverChildren(juce::Graphics &g, const juce::AffineTransform &t) override;
    void resized() override;
    void moved() override;

    // Mouse events (boxevents.cpp): the patcher component decides first
    // whether an event goes on to the box's object as a message.
    bool hitTest(int x, int y) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) override;
    // Sends a mouse message to the box: (view, point relative to the box's
    // top left, modifier bits, a, b); the object's answer.
    t_atom_long sendMouseMessage(const juce::MouseEvent &e, t_symbol *message, double a, double b);

    // Keys, focus, file drags and hints (boxevents.cpp).
    bool keyPressed(const juce::KeyPress &key) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void fileDragEnter(const juce::StringArray &files, int x, int y) override;
    void fileDragMove(const juce::StringArray &files, int x, int y) override;
    void fileDragExit(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int x, int y) override;
    juce::String getTooltip() override;
    int getDelayBeforeTipAppears();
    bool getFileDragHovering() const { return fileDragHovering; }
    void watchMovement();
    // The box listeners' news (made with the component) and its end, with
    // the caption and annotation it showed (when it goes).
    void startBoxMouseListener();
    void stopBoxEvents();
    juce::ComponentMovementWatcher *movementWatcherForTest() const { return movementWatcher.get(); }
    // The cursor set on the component where the object has the mouse
    // (locked, or "unlockedinteraction"); the normal arrow elsewhere.
    juce::MouseCursor getMouseCursor() override;
    // Class-wide: boxes that take no clicks are hit too (the tracking
    // tooltip window looks for them this way).
    static void setSpecialHitTestMode(bool on);
    static bool getSpecialHitTestMode();
    // The annotation in the clue window while the mouse is over the box.
    void showAnnotation();
    void clearAnnotation();
    bool getAnnotationShown() const { return annotationShown; }
    // The one caption of all boxes, below (x, y, w, h) of this component
    // (a 0 size is the component's); hideCaption deletes it.
    void showCaption(const char *text, int x, int y, int w, int h);
    static void hideCaption();
    static ToolbarCaptionComponent *getCaption();
    // The box's help, unless the view's owner refuses it ("helpok").
    void help();
    // The box's quick-reference menu for an inlet (flag: with the box's
    // own attributes and messages).
    void showInletMenu(long index, long flag);
    // Item drags: the box receives them for the view.
    t_object *getDragReceiver() override { return box; }
    t_object *getDragReference() override;
    void itemDropped(const SourceDetails &details) override;
    // The component a press went to instead of the box (a contained
    // component of the box's own), until its release.
    juce::Component *getGestureComponent() const { return gestureComponent.getComponent(); }

    void invalidateFrame();
    void invalidateBG();
    void invalidateBGIfChanged(const t_jboxdrawparams &params);
    void invalidateFrameIfChanged(const t_jboxdrawparams &params);
    static bool shouldCacheFrameToLayer(const t_jboxdrawparams &params);
    void repaintCanvasInset(double inset);
    void setContainedComponent(juce::Component *c);
    juce::Component *getContainedComponent() const { return contained; }

    // The box's layers in this view (boxlayers/boxlayer.cpp): a table by
    // name, made on first use.  getLayer answers null when the table
    // cannot be made or, without create, the name has no layer;
    // removeLayer and invalidateLayer answer -1 for a missing table or
    // layer.
    t_boxlayer *getLayer(t_symbol *name, bool create);
    t_zam_err removeLayer(t_symbol *name);
    t_zam_err invalidateLayer(t_symbol *name);
    void invalidateAllLayers();
    // How many times a layer image of this component has been drawn.
    t_atom_long getLayerRedraws() const;

    // The box's news, from the patcher component.
    void notify_rect();
    void notify_presentation_rect();
    void notify_presentation();
    void notify_locked(bool locked);
    void notify_canhilite(bool locked);
    void notify_textsettings();

    // Text editing (textfield/textedit.cpp).  endEdit may replace the box:
    // callers hold a moniker or a SafePointer across it, never this.
    bool beginEdit(const juce::KeyPress *key);
    void endEdit();
    bool isEditing() const;
    TextfieldComponent *getTextfieldComponent() const { return textfieldComponent; }
    bool keyPressedFilter(juce::KeyPress &key);
    // While editing: the editor's selection (a negative length runs to the
    // end of the text), caret, text replaced by an insertion, and the edit
    // menu's commands; each does nothing (or answers false) otherwise.
    void setTextHighlightedRegion(int start, int length);
    void setTextCaretPosition(int position);
    bool insertText(const char *text);
    // The completion list offers names now (in an unlocked view); keys the
    // editor has handled are told to it.
    void showAutocompletion();
    void editorKeyPressed(const juce::KeyPress &key);
    bool canCutOrCopyTextEditing() const;
    bool canSelectAllTextEditing() const;
    // The edit's history: whether a step can be undone or redone.
    bool canUndoTextEditing() const;
    bool canRedoTextEditing() const;
    void menu_cut();
    void menu_copy();
    void menu_paste();
    void menu_selectall();
    void menu_clear();
    void menu_undo();
    void menu_redo();
    void textfieldComponentNotifyTextChanged(const char *text);
    void textfieldComponentNotifyTextChangedFromMenuCommand();
    void textfieldComponentMouseDownOnCharacter(int index, int character, const juce::String &word);

private:
    TextfieldComponent *textfieldComponent = nullptr; // a child, made on the first edit
    PatcherComponent *patcherComponent;
    t_object *box;
    juce::Component *contained = nullptr;
    bool containedClicks = true, containedChildClicks = true;
    t_hashtab *layerTable = nullptr;
    t_atom_long removedLayerRedraws = 0; // of layers removed from the table
    void freeLayers();
    t_jboxdrawparams bgCache{}, frameCache{};
    t_jpath *selectionPath = nullptr;
    double selThickness = 0, selCorner = 0, selW = 0, selH = 0;
    bool fileDragHovering = false;
    bool mouseDownSent = false;
    bool focusAnnounced = false;
    bool annotationShown = false;
    juce::Component::SafePointer<juce::Component> gestureComponent;
    bool gestureActive = false;
    juce::MouseCursor savedCursor;
    // Tells the patcher's box listeners of the mouse over this component
    // and its children, and keeps a tracked hint following it.
    std::unique_ptr<juce::MouseListener> boxMouseListener;
    // Tells the object of moves, resizes, window changes and visibility
    // changes on screen; made only for objects that answer them.
    std::unique_ptr<juce::ComponentMovementWatcher> movementWatcher;
    int lastKeyCode = 0;
    juce::Point<float> dragDownScreen, dragOrigin;
    bool draggingRelatively = false;

    void boxRect(t_rect &r) const;
    void paintFrame(t_jgraphics *g, const t_jboxdrawparams &params, double w, double h);
    void paintObject(t_jgraphics *g, juce::Graphics &jg, t_symbol *msg, int m);
    void placeContained();
};


// ---- The patcher component and its tree. ----

class PatcherWorldComponent : public juce::Component {};

// A layer of the world.  The cords layer can paint itself and its children
// through an image of the visible area that is moved, not redrawn, while
// only scrolling changes (canvas/canvaspaint.cpp).
class PatcherLayerComponent : public juce::Component {
public:
    explicit PatcherLayerComponent(PatcherComponent *pc) : patcherComponent(pc) { setInterceptsMouseClicks(false, true); }
    // The image cache goes first: the toolkit's part of the layer still
    // hands it repaint requests while it takes the children away.
    ~PatcherLayerComponent() override { setCachedComponentImage(nullptr); }
    PatcherComponent *patcherComponent;
    bool bufferComponentAndChildrenToImage = false;

    // Switching invalidates the image; off, the layer paints as any other.
    void setBufferComponentAndChildrenToImage(bool buffer);
    bool getBufferComponentAndChildrenToImage() const { return bufferComponentAndChildrenToImage; }
    void invalidateBufferedImage();
    const juce::Image &getBufferedImage() const { return bufferedImage; }
    bool getBufferDirty() const { return bufferDirty; }
    // What the buffer did: paints asked of it, image updates, updates that
    // redrew the whole image, scrolls that moved its pixels, and the pixels
    // redrawn from the children.
    struct BufferStats {
        long long paints = 0, updates = 0, fullRedraws = 0, blits = 0, pixelsRendered = 0;
    };
    const BufferStats &getBufferStats() const { return bufferStats; }
    void resetBufferStats() { bufferStats = BufferStats(); }
    // The buffered painting and the repaint requests it hears (the layer's
    // image cache calls them).
    void paintBufferedComponent(juce::Graphics &g);
    void markBufferDirty(const juce::Rectangle<int> *area);

private:
    juce::Image bufferedImage;
    int lastViewX = 0, lastViewY = 0;
    int lastCanvasOriginX = 0, lastCanvasOriginY = 0;
    double lastZoomFactor = 0;
    bool bufferDirty = false;
    float bufferOpacity = 1.0f;
    // What the repaint requests asked for since the last update, in layer
    // coordinates (everything when dirtyAll is set).
    juce::RectangleList<int> dirtyRegion;
    bool dirtyAll = false;
    BufferStats bufferStats;
};

class PatcherContentComponent : public juce::Component {
public:
    explicit PatcherContentComponent(PatcherComponent *pc);
    PatcherComponent *getPatcherComponent() const { return patcherComponent; }
    void paint(juce::Graphics &g) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    bool keyPressed(const juce::KeyPress &key) override;
    bool keyStateChanged(bool isKeyDown) override;
    // The canvas's mouse events go to the patcher component (gestures.cpp).
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void paintOverChildren(juce::Graphics &g) override;
    // The grid tile, made again only when zoom, grid size, line mode or
    // background colour change.
    void makeGridBrushImageCurrent();
    const juce::Image &getGridImage() const { return gridImage; }
    double getGridCellWidth() const { return gridCellWidth; }
    double getGridCellHeight() const { return gridCellHeight; }
    double getGridDriftX() const { return gridDriftX; }
    double getGridDriftY() const { return gridDriftY; }
    // How many times a grid tile has been made.
    long long getGridTileBuilds() const { return gridTileBuilds; }

private:
    PatcherComponent *patcherComponent;
    juce::Image gridImage;
    double gridCellWidth = 0, gridCellHeight = 0;
    double gridDriftX = 0, gridDriftY = 0;
    juce::Colour gridColour;
    bool gridLines = false;
    long long gridTileBuilds = 0;
};

// What a gesture of the editor tells its listeners; every hook is called
// on all listeners from the last added to the first.
class PatcherComponentListener {
public:
    virtual ~PatcherComponentListener() = default;
    virtual void freeingPatcherComponent(PatcherComponent *) {}
    virtual void mouseEnterOutletArea(PatcherComponent *) {}
    virtual void mouseExitOutletArea(PatcherComponent *) {}
    virtual void mouseEnterInletArea(PatcherComponent *) {}
    virtual void mouseExitInletArea(PatcherComponent *) {}
    virtual void mouseConnectBegin(PatcherComponent *) {}
    virtual void mouseConnectEnd(PatcherComponent *) {}
    virtual void mouseEnterBox(PatcherComponent *) {}
    virtual void mouseExitBox(PatcherComponent *) {}
    virtual void mouseMoveOverBox(PatcherComponent *) {}
    virtual void mouseDownOverBox(PatcherComponent *) {}
    virtual void mouseDragOnBox(PatcherComponent *) {}
    virtual void mouseUpOverBox(PatcherComponent *) {}
    virtual void mouseEnterLine(PatcherComponent *) {}
    virtual void mouseExitLine(PatcherComponent *) {}
    virtual void mouseDragBoxBegin(PatcherComponent *) {}
    virtual void mouseDraggedBox(PatcherComponent *) {}
    virtual void mouseDragBoxEnd(PatcherComponent *) {}
    virtual void mouseSizeBoxBegin(PatcherComponent *) {}
    virtual void mouseSizedBox(PatcherComponent *) {}
    virtual void mouseSizeBoxEnd(PatcherComponent *) {}
    virtual void freeingLine(PatcherComponent *, PatchlineComponent *) {}
};


class PatcherComponent : public juce::Component, public DragRecipient, public juce::FileDragAndDropTarget {
public:
    PatcherComponent(t_object *patcher, t_object *patcherView);
    ~PatcherComponent() override;

    t_object *getPatcher() const { return patcher; }
    t_object *getPatcherView() const { return patcherView; }
    t_object *getPatcherController() const { return patcherController; }
    ZoomController *getZoomController() const { return zoomController.get(); }
    double getZoomFactor() const { return zoomController->getZoomFactor(); }
    PatcherViewport *getViewport() const { return viewport.get(); }
    PatcherContentComponent *getPatcherContentComponent() const { return content.get(); }
    PatcherWorldComponent *getWorldComponent() const { return world.get(); }
    PatcherLayerComponent *getToolsLayer() const { return toolsLayer.get(); }
    PatcherLayerComponent *getPatchingToolsLayer() const { return patchingToolsLayer.get(); }
    PatcherLayerComponent *getForegroundLayer() const { return foregroundLayer.get(); }
    PatcherLayerComponent *getBackgroundLayer() const { return backgroundLayer.get(); }
    PatcherLayerComponent *getCordsLayer() const { return cordsLayer.get(); }
    PatcherLayerComponent *getTopLayer() const { return topLayer.get(); }
    bool getForcePaintBackground() const { return forcePaintBackground; }
    bool getConnectionsVisible() const { return connectionsVisible; }

    bool getLocked() const;
    bool getPresentation() const;
    void setPresentation(bool on);
    void setLocked(bool) {}
    bool getUnlockedInteraction() const;
    bool getBackgroundVisible() const { return backgroundLayer->isVisible(); }
    bool getForegroundVisible() const { return foregroundLayer->isVisible(); }
    void setForegroundVisible(bool visible);
    void setBackgroundVisible(bool visible);

    BoxComponent *boxComponentFromBox(t_object *box) const;
    PatchlineComponent *PatchlineComponentFromPatchline(t_object *line) const;
    const std::vector<BoxComponent *> &getBoxComponents() const { return boxComponents; }
    t_zam_err getCurrentBoxes(t_atom_long *count, t_atom **atoms);
    static t_object *patcherFromContentComponent(juce::Component *c);

    // Coordinates.
    void canvasToWorld(double x, double y, int *wx, int *wy) const { zoomController->canvasToWorld(x, y, wx, wy); }
    void worldToCanvas(int wx, int wy, double *x, double *y) const { zoomController->worldToCanvas(wx, wy, x, y); }
    void canvasToComponentPosition(juce::Component *c, double x, double y, int *cx, int *cy) const {
        zoomController->canvasToComponentPosition(c, x, y, cx, cy);
    }
    void componentPositionToCanvas(juce::Component *c, int cx, int cy, double *x, double *y) const {
        zoomController->componentPositionToCanvas(c, cx, cy, x, y);
    }
    void screenToWorld(int sx, int sy, int *wx, int *wy) const;
    void worldToScreen(int wx, int wy, int *sx, int *sy) const;
    void canvasToScreen(double x, double y, int *sx, int *sy) const;
    void screenToCanvas(int sx, int sy, double *x, double *y) const;

    // Zoom and bounds.  ZoomTo answers false when the factor is refused.
    bool ZoomTo(double factor);
    void updateBounds(bool later);
    // The canvas bounds; with takeIn, they also take in that canvas
    // rectangle (a visible area about to be scrolled to).
    void doUpdateBounds(const t_rect *takeIn = nullptr);
    static void updateBoundsForPatcherComponent(PatcherComponent *c);
    // How many times the canvas bounds have been recomputed.
    t_atom_long getBoundsUpdateCount() const { return boundsUpdates; }
    void setBoundsUpdateSuspended(bool on) { boundsUpdateSuspended = on; }
    // Scrolling (viewport/patcherviewport.cpp): to a canvas point, or the
    // least distance that shows a canvas rectangle; animated over the
    // "patcher_scrollanimatetime" preference when asked.
    void scrollViewportTo(const t_pt *point, bool animate);
    void scrollViewportToShow(const t_rect &r, bool animate);
    static int getScrollAnimationTime();
    // A tinge over a canvas rectangle (scrolled into view first when asked
    // and both scroll bars show), held until faded when stay is set; its
    // fade, for a tinge still shown (overlays/tinge.cpp).
    TingeComponent *tinge(const t_rect &r, bool scroll, bool animate, bool stay);
    void fadeTinge(TingeComponent *t);
    std::vector<TingeComponent *> getTinges() const;
    // The palette target at a canvas point (one at a time), and its
    // removal (overlays/target.cpp).
    void showTarget(int x, int y);
    void hideTarget();
    PaletteTargetComponent *getPaletteTarget() const;
    // The screen over the whole editor that takes every click, shown
    // while disabled.
    void setPatcherDisabled(bool disabled);
    PatcherComponentDisableScreen *getDisableScreen() const { return disableScreen; }
    // The inspector button of the box under the mouse in a patching view,
    // shown over its area and deleted elsewhere (overlays/inspectorbutton.cpp).
    void updateInspectorButton(const juce::MouseEvent &e, BoxComponent *bc, int place);
    void deleteInspectorButton();
    InspectorButtonComponent *getInspectorButton() const { return inspectorButton; }
    void constrainVisibleArea();
    void getVisibleCenterPoint(double *x, double *y) const;

    void updateVisibilityOfContent(bool animate, bool updateBounds);
    // Canvas painting (canvas/canvaspaint.cpp): whether the cords layer
    // paints through its image, a picture of the canvas (the whole content
    // for an empty rectangle; the caller owns it), the cached images let go
    // when the view is hidden, and the background for the lock state.
    void updateWhetherCordsLayerIsBufferedToImage();
    juce::Image createPatcherSnapshot(const t_rect &r);
    void freeCachedImages();
    juce::Colour getCurrentBackgroundColour() const;

    // The model's news: boxes, cords and the patcher.
    void boxnotify_newobject(t_object *box);
    void boxnotify_free(t_object *box);
    void boxnotify_rect(t_object *box);
    void boxnotify_presentation_rect(t_object *box);
    void boxnotify_hidden(t_object *box);
    void boxnotify_presentation(t_object *box);
    void boxnotify_background(t_object *box);
    void boxnotify_zorder(t_object *box);
    void boxnotify_canhilite(t_object *box);
    void boxnotify_ignoreclick(t_object *box);
    void boxnotify_redraw(t_object *box);
    void boxnotify_redrawcontents(t_object *box);
    void boxnotify_color(t_object *box);
    void boxnotify_annotation(t_object *box);
    void boxnotify_inletoutlet(t_object *box);
    void boxnotify_outline(t_object *box);
    void boxnotify_fontchanged(t_object *) {}
    void boxnotify_opaque(t_object *box);
    void boxnotify_useimagebuffer(t_object *box);
    void boxnotify_grabfocus(t_object *box);
    void boxnotify_textsettings(t_object *box);
    void boxnotify_showcaption(t_object *box);
    void boxnotify_hidecaption(t_object *box);
    // Routes a box notification by name; false when the name is not one.
    bool boxnotify(t_symbol *msg, t_object *box);
    void linenotify_newobject(t_object *line);
    void linenotify_free(t_object *line);
    void linenotify_hidden(t_object *line);
    void linenotify_color(t_object *line);
    void linenotify_linechanged(t_object *line);
    bool linenotify(t_symbol *msg, t_object *line);
    void patchernotify_bgcolor() { repaint(); }
    void patchernotify_bglocked();
    void patchernotify_rect() {}
    void patchernotify_dirty() {}
    void patcherviewnotify_grid() { repaint(); }
    void patcherviewnotify_viewspan() { doUpdateBounds(); }
    // The view has told the editor of every box and cord: the canvas
    // bounds, left alone while it was being filled, are computed once.
    void finishInitialisation() {
        initialising = false;
        doUpdateBounds();
    }
    void patcherviewnotify_locked();
    void patcherviewnotify_presentation();

    // Selection.
    t_zam_err getSelectedBoxes(t_atom_long *count, t_atom **atoms, t_atom_long before, t_atom_long after) {
        return boxSelection.getSelectedObjects(count, atoms, before, after);
    }
    t_zam_err getSelectedLines(t_atom_long *count, t_atom **atoms) {
        return lineSelection.getSelectedObjects(count, atoms, 0, 0);
    }
    t_zam_err setSelectedBoxes(t_atom_long count, t_atom *atoms) { return boxSelection.setSelectedObjects(count, atoms); }
    t_zam_err setSelectedLines(t_atom_long count, t_atom *atoms) { return lineSelection.setSelectedObjects(count, atoms); }
    t_atom_long boxselectcount() const { return boxSelection.getNumSelected(); }
    t_atom_long lineselectcount() const { return lineSelection.getNumSelected(); }
    SelectedComponentSet &getBoxSelection() { return boxSelection; }
    SelectedComponentSet &getLineSelection() { return lineSelection; }
    void notifySelectionChanged(t_symbol *type);
    static juce::Colour getBoxSelectionColour();

    bool focusGained(int, BoxComponent *) const { return getLocked() || getUnlockedInteraction(); }
    bool focusLost(int, BoxComponent *) const { return getLocked() || getUnlockedInteraction(); }
    // The box whose text is being edited (its object), and its component.
    t_object *getCurrentEditBox() const { return currentEditBox ? currentEditBox->getBox() : nullptr; }
    BoxComponent *getCurrentEditBoxComponent() const { return currentEditBox.getComponent(); }
    // The box being edited changes: the one edited before repaints its
    // frame and the view's clients hear of its "editbox".
    void setCurrentEditBox(BoxComponent *bc);
    // Ends the current box's edit, if any.
    void endCurrentEdit();

    void paint(juce::Graphics &g) override;
    void resized() override;
    void focusGained(FocusChangeType) override;
    void lookAndFeelChanged() override;
    // ---- Commands (viewcommands.cpp). ----
    void menu_selectioninfo(t_pvselinfo *info);
    void menu_help();
    void menu_reference();
    void menu_queryselected();
    // The selected boxes in selection order.
    std::vector<t_object *> selectedBoxes();
    // The edited box's text as the user sees it, at most max bytes cut at
    // the first space (the whole text for max 0).
    std::string editedWord(t_object *box, size_t max) const;

    // ---- Keys (keys.cpp). ----
    // The content component's keys: the editor's own keys in an unlocked
    // view (arrows, Delete, Tab, Return and typing into a selected box,
    // single-key commands), then the report of presses and releases to the
    // kernel's key dispatch.  True when the key is consumed.
    bool keyPressedFromContentComponent(const juce::KeyPress &key);
    bool keyStateChangedFromContentComponent();
    // The toolkit's own hooks on this component take nothing.
    bool keyPressed(const juce::KeyPress &) override { return false; }
    bool keyStateChanged(bool) override { return false; }
    // Whether a key of a box goes on to the box's object.
    bool keyPressed(const juce::KeyPress &key, BoxComponent *bc) const;
    // The box begins text editing (with the text inserted when given):
    // whether it began; endEditBox answers the box's component after the
    // edit (null when none was edited or the box is gone).
    bool beginEditBox(t_object *box, const char *text);
    BoxComponent *endEditBox();
    void setEditBoxHighlightedRegion(int start, int end);
    void setEditBoxCaretPosition(int position);
    // The keys reported as pressed and not yet as released, of all editors.
    static std::vector<juce::KeyPress> &currentKeysDown();

    bool mouseIsDown = false;
    bool selectionChangedDuringPress = false;
    // How many selection changes have been told to the view.
    t_atom_long getSelectionNotifications() const { return selectionNotifications; }

    // ---- Mouse gestures (gestures.cpp). ----
    // The canvas, reached through the content component.
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &) override {}
    // A box, asked by its component first: true when the event goes on to
    // the box's object.  Place 0 means "classify here".
    bool mouseDown(const juce::MouseEvent &e, BoxComponent *bc, int place, int index, bool mayEdit);
    bool mouseDrag(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseUp(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseMove(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseEnter(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseExit(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseDoubleClick(const juce::MouseEvent &e, BoxComponent *bc);
    bool mouseWheelMove(const juce::MouseEvent &e, double dx, double dy, BoxComponent *bc);

    void updateMouseNearParameters(int place, SelectableComponent *c, int index);
    int getMouseNearPlace() const { return mouseNearPlace; }
    int getMouseNearIndex() const { return mouseNearIndex; }
    // Where the last mouse event over the canvas was, world coordinates.
    juce::Point<int> getLastMousePosition() const { return lastMousePosition; }
    BoxComponent *getMouseNearBox() const;
    PatchlineComponent *getMouseNearLine() const;
    PatchlineComponent *getPatchLineForMouseEvent(const juce::MouseEvent &e, int *segment);
    void handleClickOnPatchline(const juce::MouseEvent &e, PatchlineComponent *cord, int segment);
    void handleDragPatchline(const juce::MouseEvent &e);
    // Selects what the rectangle (world pixels; null: everything) touches.
    void selectWithin(bool selectBoxes, bool selectCords, const juce::Rectangle<int> *r, bool toggle);
    void repaintDragRect();
    void canSizeOpenRect(const juce::MouseEvent &e, bool *width, bool *height, bool *deviceWidth);
    void showObjectPalette(const juce::MouseEvent &e);
    void beginMoveBoxes(long count, t_object **boxes, const char *label);
    void beginMoveSelectedBoxes();
    void moveBoxes(double dx, double dy);
    void endMoveBoxes();
    void finishMoveOrSizeObjects();
    // ---- Sizing and scaling (sizing/). ----
    void beginSizeSelectedBoxes(int mode);
    void beginSizeBoxes(long count, t_object **boxes, int mode);
    void sizeBoxes(double dx, double dy);
    void endSizeBoxes();
    bool getSizingBoxes() const { return sizingBoxes; }
    // The hover handle of a patching view, shown over the handle square of
    // the box under the mouse; removeBoxSizingTool deletes it when it is
    // the tool given.
    void updateSizingTool(const juce::MouseEvent &e, BoxComponent *bc, int place);
    void removeBoxSizingTool(BoxSizingComponent *tool);
    BoxSizingComponent *getSizingTool() const { return sizingTool; }
    // The scaling tool: made by "scale" (boxes) and "scalespace" (the
    // space between them), each toggling its own mode off.
    void menu_scale();
    void menu_scalespace();
    bool isScaleActive() const;
    bool isScaleSpaceActive() const;
    BoxScalingComponent *getBoxScalingComponent() const { return boxScalingComponent; }
    void deleteBoxScalingComponent();
    void setConnectionsVisible(bool visible);
    void addPatcherComponentListener(PatcherComponentListener *l);
    void removePatcherComponentListener(PatcherComponentListener *l);
    bool getRubberBandActive() const { return rubberBandActive; }
    const juce::Rectangle<int> &getRubberBand() const { return rubberBand; }
    bool getMovingBoxes() const { return movingBoxes; }
    bool getTransactionOpen() const { return transactionOpen; }
    bool getPopupClickPending() const { return popupClickPending; }
    SelectableComponent *getPressedComponent() const { return pressedComponent; }
    int getSizingMode() const { return sizingMode; }
    const std::vector<BoxComponent *> &getCurrentBoxComponents() const { return currentBoxes; }
    // The freed box's press ends as if the button came up at the press.
    void releaseGestureForFreedBox(BoxComponent *bc);

    // ---- Connecting and cord handles (connecting.cpp). ----
    void startConnecting(t_object *box, int index, bool fromOutlet, const juce::MouseEvent &e);
    void insertPendingLineEndpoint(const juce::MouseEvent &e);
    void updatePendingLineEndpoint(const juce::MouseEvent &e);
    void updateHighlightedInletOrOutlet(double x, double y);
    void finishPendingLine(const juce::MouseEvent &e);
    void abandonPendingLine();
    void handleDragConnection(const juce::MouseEvent &e);
    // A press while a cord is pending: Alt takes the last corner back, a
    // press over an inlet or outlet finishes the cord, any other adds a corner.
    void pressWithPendingLine(const juce::MouseEvent &e);
    void createPatchlineHandleComponent(PatchlineComponent *cord);
    void freePatchlineHandleComponents();
    void updatePatchlineHandleComponents();
    void releasePatchlineHandleComponentLine(PatchlineComponent *cord);
    void setPatchlineHandleComponent(PatchlineHandleComponent *handle);
    t_object *getPendingCord() const { return pendingCord; }
    bool getConnectSegmented() const { return connectSegmented; }
    void setConnectSegmented(bool on) { connectSegmented = on; }
    bool getReconnecting() const { return reconnecting; }
    PatchlineHandleComponent *getActiveCordHandle() const { return activeCordHandle; }
    std::vector<PatchlineHandleComponent *> getPatchlineHandleComponents() const;
    // The cord component of the active handle, or null.
    PatchlineComponent *activeCordLine() const;

    // Drag and drop (dragdrop.cpp): the patcher answers for item drags;
    // file drags go to the view as messages.
    t_object *getDragReceiver() override { return patcher; }
    t_object *getDragReference() override { return patcherView; }
    void itemDropped(const SourceDetails &details) override;
    void setDragAndDropActive(bool active);
    bool getDragAndDropActive() const { return dragAndDropActive; }
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void fileDragEnter(const juce::StringArray &files, int x, int y) override;
    void fileDragMove(const juce::StringArray &files, int x, int y) override;
    void fileDragExit(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int x, int y) override;
    bool sendPatcherviewFileDragMessage(t_symbol *message, const juce::StringArray &files, int x, int y);

    // ---- Edit commands (editcommands.cpp), called by the view's commands
    // of the same names.  Each routes first to the box in text editing, in
    // a locked view to the box with the keyboard focus (as "bcopy", "bcut",
    // "bclear", "bpaste", "bpastepic", "bundo", "bredo" with the view), and
    // otherwise edits the selection through the controller, one undo step.
    void menu_copy(bool compressed);          // "copy", "copycompressed"
    void menu_cut();                          // "cut"
    void menu_clear();                        // "clr"
    void menu_paste(bool atMouse);            // "paste" ("contextualpaste": at the mouse)
    void menu_pastepic();                     // "pastepic"
    void menu_pastereplace();                 // "pastereplace"
    void menu_pastefrom(t_symbol *name);      // "pastefrom"
    void menu_dup();                          // "dup"
    // Encapsulation (encapsulate.cpp): the selection becomes a "p" box with
    // inlet and outlet boxes for the cords that crossed its border, and
    // selected subpatcher boxes dissolve into this patcher; one undo step
    // each.  menu_dodeencapsulate answers whether the final removal ran.
    void menu_encapsulate();                  // "encapsulate"
    void menu_deencapsulate();                // "deencapsulate"
    bool menu_dodeencapsulate(t_object *outer, t_object *box);
    void menu_selectall();                    // "selectall"
    void menu_undo();                         // "undo"
    void menu_redo();                         // "redo"
    // Removes the selected boxes and cords (one step when both are).
    void deleteSelection();
    void scrollSelectedObjectsIntoView(bool animate);
    // The span of the boxes last duplicated (all 0: none); Alt-drag
    // duplication forgets it.
    t_rect getLastDuplicatedSpan() const { return lastDuplicatedSpan; }
    void forgetLastDuplicatedSpan() { lastDuplicatedSpan = t_rect{0, 0, 0, 0}; }
    // The box whose component holds the keyboard focus, or null.
    t_object *getKeyboardFocusBox() const;

    // ---- Arrange and object commands (arrange/arrangecommands.cpp),
    // called by the view's commands of the same names.  Each collects the
    // selected boxes (or cords) and hands them to one operation of the
    // controller, which makes one undo step of it; an empty selection does
    // nothing.
    void menu_lineup();                       // "lineup" (boxes, else cords outside presentation)
    void menu_lineupconnections();            // "lineupconnections"
    void menu_fixwidth();                     // "fixwidth" (the box in text editing alone while edited)
    void menu_setdefaults();                  // "setdefaults"
    void menu_addtopresentation();            // "addtopresentation"
    void menu_removefrompresentation();       // "removefrompresentation"
    void menu_includebg();                    // "includebg"
    void menu_excludebg();                    // "excludebg"
    void menu_ignoreclick();                  // "ignoreclick"
    void menu_respondtoclick();               // "respondtoclick"
    void menu_hide();                         // "hide": boxes, then cords (a second step)
    void menu_show();                         // "show": boxes, then cords (a second step)
    void menu_bringtofront();                 // "bringtofront"
    void menu_sendtoback();                   // "sendtoback"
    void menu_bringforward();                 // "bringforward"
    void menu_sendbackward();                 // "sendbackward"
    void menu_prototype(t_symbol *name);      // "prototype": every box takes the named prototype
    void menu_route();                        // "route"
    void menu_addwiretap(t_atom_long flags);  // "addwiretap" (1), "addbreakpoint" (2)
    void menu_removewiretap();                // "removewiretap"
    void menu_disablewiretap();               // "disablewiretap"
    void menu_dialog(bool name);              // "dialog" ("wobjectname": the name inspector)
    void menu_saveprototype();                // "saveprototype": exactly one box
    void menu_listprototypes(t_object *menu, t_object *command);
    void menu_listboxcontextitems(t_object *menu, t_object *command);
    void listboxcontext(t_object *menu, t_object *command);
    void menu_font(t_atom_long font, t_atom_long size); // "font": every box hears "bfont"
    // "wcolor": item 3 and up give the palette colour item - 2, items up
    // to 2 the class's default colour (else opaque black); one undo step
    // "colorchange" over the selected cords and boxes.
    void menu_wcolor(t_atom_long item);
    // "colorpopup" (colorpicker/colorpopup.cpp): the colour picker runs
    // modally beside the first selected cord or box; every colour picked
    // is set on all of them in one undo step "colorchange".
    void menu_colorpopup();
    void menu_showfontpanel();
    void menu_hidefontpanel();
    void menu_lockbg();
    void menu_showfg();
    void menu_showbg();
    void menu_showforeground() { setForegroundVisible(true); }
    void menu_hideforeground() { setForegroundVisible(false); }
    void menu_showbackground() { setBackgroundVisible(true); }
    void menu_hidebackground() { setBackgroundVisible(false); }
    void menu_showobjectconnections();
    void menu_hideobjectconnections();
    // False when every box of the patcher is selected; else whether a
    // selected box answers "canmoveforward" ("canmovebackward").
    bool canAnySelectedMoveForward();
    bool canAnySelectedMoveBackward();
    // The selected cords as object atoms, in selection order.
    std::vector<t_atom> selectedLineAtoms();

private:
    t_object *patcher;
    t_object *patcherView;
    t_object *patcherController;
    juce::Component::SafePointer<BoxComponent> currentEditBox;
    bool connectionsVisible = true;
    std::unique_ptr<ZoomController> zoomController;
    std::unique_ptr<PatcherViewport> viewport;
    std::unique_ptr<PatcherContentComponent> content;
    std::unique_ptr<PatcherWorldComponent> world;
    std::unique_ptr<PatcherLayerComponent> backgroundLayer, foregroundLayer, cordsLayer, toolsLayer,
        patchingToolsLayer, topLayer;
    std::unordered_map<t_object *, BoxComponent *> boxComponentTable;
    std::unordered_map<t_object *, PatchlineComponent *> lineComponentTable;
    std::vector<BoxComponent *> boxComponents;
    std::vector<PatchlineComponent *> lineComponents;
    SelectedComponentSet boxSelection, lineSelection;
    std::vector<BoxComponent *> currentBoxes;
    t_qelem *updateBoundsQelem = nullptr;
    bool boundsUpdateSuspended = false;
    bool forcePaintBackground = false;
    t_atom_long boundsUpdates = 0;
    int worldSize = 65536;
    bool initialising = true;
    bool dragAndDropActive = false;
    juce::Point<int> currentMousePosition() const;
    t_atom_long selectionNotifications = 0;

    // Gesture state (gestures.cpp).
    PatchlineComponent *draggedCord = nullptr;
    int draggedSegment = 0;
    bool rubberBandActive = false;
    juce::Rectangle<int> rubberBand;
    SelectableComponent *mouseNearComponent = nullptr;
    int mouseNearPlace = 0, mouseNearIndex = 0;
    SelectableComponent *pressedComponent = nullptr;
    int pressPlace = 0, previousPressPlace = 0, pressIndex = 0;
    juce::ModifierKeys pressModifiers;
    juce::Point<int> mouseDownPosition, lastMousePosition;
    juce::int64 pressTime = 0;
    bool shiftAddedBox = false, editOnRelease = false, popupClickPending = false;
    bool movingBoxes = false, firstMoveStep = false, firstSegmentStep = false, sizingBoxes = false,
         transactionOpen = false, duplicatedInDrag = false, cordWasDragged = false;
    bool sizingOpenRectWidth = false, sizingOpenRectHeight = false, sizingDeviceWidth = false;
    t_rect openRectAtPress{0, 0, 0, 0};
    int sizingMode = 9;
    t_rect firstBoxRect{0, 0, 0, 0};
    // The other rectangle of each moved box at the start (moves of both).
    std::vector<t_rect> otherStartRects;
    std::vector<t_atom> moveAtoms, movedLines;
    std::vector<PatcherComponentListener *> listeners;
    // Connecting state (connecting.cpp).
    t_object *pendingCord = nullptr;
    bool pendingFromOutlet = true, connectSegmented = false, reconnecting = false;
    PatchlineHandleComponent *activeCordHandle = nullptr;
    t_object *handleBox = nullptr;
    int handleIndex = -1;
    // Boxes seen by the target search, kept between mouse moves.
    std::vector<t_atom> targetAtoms;
    juce::Point<int> toWorld(const juce::MouseEvent &e) const;
    void eventToCanvas(const juce::MouseEvent &e, double *x, double *y) const;
    void closeTransaction();
    void duplicateSelection();
    template <class Hook> void tellListeners(Hook hook);
    void fireExitHook(int place);
    void fireEnterHook(int place);
    void deleteHoverTools();
    void toggleScaling(bool scaleMode);
    BoxSizingComponent *sizingTool = nullptr;
    BoxScalingComponent *boxScalingComponent = nullptr;
    void forgetCord(PatchlineComponent *lc);
    void addStandardListeners();
    void freeListeners();

    void recentreWorld(double left, double top, double right, double bottom);

    // Overlays (overlays/target.cpp).
    juce::Component::SafePointer<juce::Component> paletteTarget;
    PatcherComponentDisableScreen *disableScreen = nullptr;
    InspectorButtonComponent *inspectorButton = nullptr;

    // Edit commands' state (editcommands.cpp).
    t_rect lastDuplicatedSpan{0, 0, 0, 0};
    // The selected boxes as object atoms, in selection order.
    std::vector<t_atom> selectedBoxAtoms();
    bool sendToFocusBox(t_symbol *message);
};

// The view's "tinge" and "fadetinge" (overlays/tinge.cpp); a tinge's current alpha
// and whether it fades.
void add_tinge_methods(t_class *c);
double tinge_alpha(const TingeComponent *t);
bool tinge_fading(const TingeComponent *t);
// Whether its timer runs, and one tick of that timer (which may delete it).
bool tinge_waiting(const TingeComponent *t);
void tinge_tick(TingeComponent *t);
juce::Component *tinge_component(TingeComponent *t);
// The view's "showtarget" and "disableui" (overlays/target.cpp).
void add_overlay_methods(t_class *c);
// The view's "inspector" (inspector_link.cpp).
void add_inspector_methods(t_class *c);
// The view's "delegate" (delegate.cpp).
void add_delegate_method(t_class *c);

// The editor preferences (class-wide, defined by the first component).
void define_preferences();
juce::Colour box_selection_colour();
t_atom_long box_fade_time();
t_atom_long scroll_animate_time();
// The assistance bubbles' fill and text colours.
juce::Colour assistance_fill_colour();
juce::Colour assistance_text_colour();

// Symbols used across the editor.
inline t_symbol *S(const char *s) { return gensym(s); }

// An object atom holding o.
inline t_atom obj_atom(t_object *o) {
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

// The rectangle attribute a view shows: presentation or patching.
inline t_symbol *rect_attr(bool presentation) { return S(presentation ? "presentation_rect" : "patching_rect"); }

inline void get_rect(t_object *box, bool presentation, t_rect *r) {
    if (presentation) jbox_get_presentation_rect(box, r);
    else jbox_get_patching_rect(box, r);
}

// A rectangle attribute of o; all zero when o has none.
inline t_rect attr_rect(t_object *o, const char *name) {
    t_rect r{0, 0, 0, 0};
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (o && object_attr_getvalueof(o, S(name), &ac, &av) == 0 && ac >= 4)
        r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    if (av) sysmem_freeptr(av);
    return r;
}

} // namespace zam_editor

#include "jpatcherlib/editor/patchlinecomponent.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
