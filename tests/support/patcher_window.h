// A patcher of the window tests (run under xvfb-run): loaded from its text
// and shown in a real window on the display, with its view, the view's
// component, the window's peer and top-level component, and the patcher's
// controller; box(id) and comp(id) find a box and its component by id.
// A fixture derives from it, calls start() first, open() when its own
// set-up is ready for the patcher, and close() in its TearDown.  Main thread.
#pragma once

#include "../patcher_tree_support.h"
#include "window_test_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace wintest {

struct PatcherWindow {
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_object *p = nullptr, *v = nullptr, *ctl = nullptr;
    zam_editor::t_patcherview *x = nullptr;
    zam_editor::PatcherComponent *pc = nullptr;
    juce::ComponentPeer *peer = nullptr;
    juce::Component *top = nullptr;

    // The toolkit, started before anything else of the fixture.
    void start() { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }

    // Loads the patcher and waits until its window shows and has settled
    // (a fatal failure when any step fails: call through
    // ASSERT_NO_FATAL_FAILURE).
    void open(const char *text) {
        p = treetest::load_text(text);
        ASSERT_NE(p, nullptr);
        v = jpatcher_vis_imp(p, 1);
        ASSERT_NE(v, nullptr);
        x = zam_editor::view_of(v);
        ASSERT_NE(x, nullptr);
        pc = x->component;
        ASSERT_TRUE(pump_until([&] { return pc->isShowing() && pc->getPeer(); }));
        settle(10);
        peer = pc->getPeer();
        top = &peer->getComponent();
        ctl = pc->getPatcherController();
        ASSERT_NE(ctl, nullptr);
    }

    // Frees the patcher with its window (no mouse button left held) and
    // stops the toolkit once the last messages have run.
    void close() {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        if (p) object_free(p);
        p = nullptr;
        settle();
        gui.reset();
    }

    t_object *box(const char *id) { return jpatcher_getboxfromid(p, gensym(id)); }
    zam_editor::BoxComponent *comp(const char *id) { return pc->boxComponentFromBox(box(id)); }
};

} // namespace wintest
