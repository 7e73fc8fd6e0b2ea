// An object that records the name of every notification it hears, for
// attaching to what a test watches (object_attach_byptr and the like).
#pragma once

#include "zam/zam.h"

#include <string>
#include <vector>

namespace zamtest {

struct NotifyListener {
    t_object ob;
    std::vector<std::string> *heard;
};

namespace detail {
inline void *notify_listener_notify(NotifyListener *x, t_symbol *, t_symbol *msg, void *, void *) {
    x->heard->push_back(msg->s_name);
    return nullptr;
}
} // namespace detail

// The listener class, registered in "nobox" (once per program).
inline t_class *notify_listener_class() {
    static t_class *c = [] {
        t_class *k = class_new("test_notifylistener", nullptr, nullptr, sizeof(NotifyListener), nullptr, 0);
        class_addmethod(k, as_method(detail::notify_listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace zamtest
