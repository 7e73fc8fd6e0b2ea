// The window object of a patcher view shown inside a host application's
// window ("keshwind") and its toolkit component, which carries the view's
// component inside an overlay window attached to the host's window.
// Main thread.
#pragma once

#include "jpatcherlib/windows/host/overlaywindow.h"
#include "zam/zam_keshwind.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zam_kesh {

struct t_keshwind;
class KeshDeviceComponent;

struct t_keshwind {
    t_object ob;
    void *obex;
    KeshDeviceComponent *component;
    t_object *assoc;             // the patcher view
    t_atom_long devicerects[8];  // origin, view size, shown offset, shown size
    t_atom_long ndevicerects;    // how many values the host gave
    t_object *windowhandle;      // the host's native window (an X11 window id)
};

class KeshDeviceComponent : public juce::Component, public juce::Timer {
public:
    KeshDeviceComponent(t_keshwind *kesh, t_object *owner);
    ~KeshDeviceComponent() override;
    void paint(juce::Graphics &g) override;
    void focusOfChildComponentChanged(juce::Component::FocusChangeType cause) override;
    void timerCallback() override;

    juce::Colour getOwnerBackgroundColor() const;
    Overlay *getOverlayWindow() const { return overlay; }
    juce::Component *getContentComponent() const { return content.getComponent(); }
    void updateDeviceRects();
    void makeVisible(void *hostWindow);
    void makeInvisible();

private:
    t_keshwind *kesh;
    t_object *owner;
    // The view's component, which the view owns and may delete first.
    juce::Component::SafePointer<juce::Component> content;
    Overlay *overlay = nullptr;
};

// The keshwind's component, null for any other object.
KeshDeviceComponent *keshwind_component(t_object *x);

} // namespace zam_kesh
