// A window class for editor tests without a desktop window: made with the
// view as its first argument, it holds the view's component in a plain
// 400 x 300 component while visible ("vis" / "invis").
#pragma once

#include "zam/zam.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zamtest {

namespace detail {
struct HolderWindow {
    t_object ob;
    t_object *view;
    juce::Component *holder;
};
inline t_class *&holder_window_class() {
    static t_class *c = nullptr;
    return c;
}
inline void *holder_window_new(t_symbol *, long argc, t_atom *argv) {
    auto *w = static_cast<HolderWindow *>(object_alloc(holder_window_class()));
    w->view = argc > 0 && atom_gettype(argv) == A_OBJ ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    w->holder = new juce::Component();
    w->holder->setSize(400, 300);
    return w;
}
inline void holder_window_free(HolderWindow *w) {
    w->holder->deleteAllChildren();
    delete w->holder;
}
inline void *holder_window_vis(HolderWindow *w) {
    juce::Component *c = nullptr;
    object_method(w->view, gensym("getcomponent"), &c);
    if (c) {
        w->holder->addAndMakeVisible(c);
        c->setBounds(w->holder->getLocalBounds());
    }
    return nullptr;
}
inline void *holder_window_invis(HolderWindow *w) {
    w->holder->removeAllChildren();
    return nullptr;
}
inline void *holder_window_retain(HolderWindow *w) { return w; }
} // namespace detail

// Registers the class as name in "nobox" (once per program); with retain,
// it also answers "retain" with itself.
inline void setup_holder_window(const char *name, bool retain = false) {
    t_class *&c = detail::holder_window_class();
    if (c) return;
    c = class_new(name, as_method(detail::holder_window_new), as_method(detail::holder_window_free),
                  sizeof(detail::HolderWindow), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(detail::holder_window_vis), "vis", A_CANT, 0);
    class_addmethod(c, as_method(detail::holder_window_invis), "invis", A_CANT, 0);
    if (retain) class_addmethod(c, as_method(detail::holder_window_retain), "retain", A_CANT, 0);
    class_register(gensym("nobox"), c);
}

} // namespace zamtest
