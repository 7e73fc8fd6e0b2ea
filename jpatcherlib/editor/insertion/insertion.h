// The patcher view's insertion of new boxes, its palettes, typed messages
// to boxes and mouse listeners: what the rest of the editor and its tests
// reach.  Main thread only.
#pragma once

#include "jpatcherlib/editor/editor_internal.h"

namespace zam_editor {

// The view's messages and commands of this folder, registered once at
// class set-up.
void view_add_insertion_methods(t_class *c);
// "addmouselistener" and "removemouselistener" (mouselisteners.cpp), and
// the deletion of the view's listeners when it is freed.
void view_add_mouse_listener_methods(t_class *c);
void free_mouse_listeners(t_patcherview *x);

// Placement of the palettes, in screen coordinates.  The object palette:
// centred horizontally on the insertion point and 30 below it.  The
// navigator: its right and bottom edges on those of the view.  Both are
// then kept 10 inside the screen when a screen is known.
t_rect place_object_palette(const t_rect &palette, double screenx, double screeny);
t_rect place_navigator(const t_rect &navigator, const t_rect &view);
// A point for the recent objects: kept inside the visible canvas
// rectangle, 50 inside its right and bottom edges when beyond them.
void clamp_recent_point(const t_rect &visible, double *x, double *y);

// An object that follows the mouse over a view: every mouse event of the
// view's component or its children reaches the object as a message with
// (view, canvas point, modifier bits, x increment, y increment).
class PatcherviewMouseListener : public juce::MouseListener {
public:
    PatcherviewMouseListener(t_patcherview *view, t_object *object);
    ~PatcherviewMouseListener() override;
    void Initialize();
    t_object *getObject() const { return object; }

    void mouseMove(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mousemove"), 0, 0); }
    void mouseEnter(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mouseenter"), 0, 0); }
    void mouseExit(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mouseleave"), 0, 0); }
    void mouseDown(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mousedown"), 0, 0); }
    void mouseDrag(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mousedrag"), 0, 0); }
    void mouseUp(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mouseup"), 0, 0); }
    void mouseDoubleClick(const juce::MouseEvent &e) override { sendMouseMessage(e, S("mousedoubleclick"), 0, 0); }
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) override {
        sendMouseMessage(e, S("mousewheel"), w.deltaX, w.deltaY);
    }
    void sendMouseMessage(const juce::MouseEvent &e, t_symbol *message, double a, double b);

private:
    t_patcherview *view;
    t_object *object;
    juce::Component::SafePointer<PatcherComponent> component;
};

} // namespace zam_editor
