// Shared parts of the documentation search's tests: the folder of the
// program's plug-in bundles on the search path, and a stand-in for a
// documentation window's web box that keeps the "url" it is given.
#pragma once

#include "externals_folder.h"

#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "zam/zam.h"

#include <cstddef>

namespace docsearchtest {

using zamtest::use_externals;

struct FakeWeb {
    t_object ob;
    t_symbol *url;
};

inline t_class *fakeweb_class() {
    static t_class *c = [] {
        t_class *k = class_new("docsearch_fakeweb", nullptr, nullptr, sizeof(FakeWeb), nullptr, 0);
        t_object *a = attr_offset_new("url", gensym("symbol"), 0, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(FakeWeb, url)));
        if (a && class_addattr(k, a) != 0) object_free(a);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A window record with only a web box (the stand-in) and an empty url: what
// the search reads and writes of a documentation window.
struct Window {
    FakeWeb *web = nullptr;
    t_docwindow x{};
    Window() {
        web = static_cast<FakeWeb *>(object_alloc(fakeweb_class()));
        web->url = gensym("");
        x.webbox = &web->ob;
        x.url = gensym("");
    }
    ~Window() { object_free(web); }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
};

} // namespace docsearchtest
