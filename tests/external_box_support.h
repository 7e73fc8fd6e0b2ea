// Boxes of the program's own plug-in classes (the bundles of
// build/bin/externals, found on the search path as the program finds
// them), shown in a locked patcher view held without a desktop window, so
// that their drawing can be probed pixel by pixel.
#pragma once

#include "zam_test_support.h"
#include "externals_folder.h"
#include "holder_window.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_patcherimages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace extbox {

inline t_symbol *S(const char *s) { return gensym(s); }

using zamtest::use_externals;

inline int distance(juce::Colour a, juce::Colour b) {
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

inline juce::Colour rgb(double r, double g, double b) {
    return juce::Colour::fromFloatRGBA(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.f);
}

// An empty patcher of 400 x 300 shown, locked, in a view of the holder
// window class; boxes are made in it from attribute text.
class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("extboxwind");
        use_externals();
        p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], "
                                "\"locked\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }");
        ASSERT_NE(p, nullptr);
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("extboxwind"));
        v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        object_method(v, S("vis"));
        // A plain background of a colour no box uses.
        t_atom c[4];
        atom_setfloat(c, 0.1f);
        atom_setfloat(c + 1, 0.5f);
        atom_setfloat(c + 2, 0.2f);
        atom_setfloat(c + 3, 1);
        object_attr_setvalueof(p, S("locked_bgcolor"), 4, c);
        patcherview_setlocked(v, 1);
        settle();
    }
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // The canvas as the view draws it, at zoom 1.
    juce::Image canvas() {
        const t_rect r{0, 0, 400, 300};
        t_jsurface *s = patcherview_dogetimage(v, &r, 1.0);
        if (!s) return juce::Image();
        juce::Image img = s->image.createCopy();
        jgraphics_surface_destroy(s);
        return img;
    }
    // The view's background: a corner that no test box reaches.
    juce::Colour background() { return canvas().getPixelAt(395, 295); }

    t_object *p = nullptr;
    t_object *v = nullptr;
};

// Sends a message of numbers (a fraction makes a float) and symbols.
inline void send(t_object *o, const char *msg, const std::vector<std::string> &args = {}) {
    std::vector<t_atom> av(args.size());
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        char *end = nullptr;
        const double d = std::strtod(a.c_str(), &end);
        if (!a.empty() && end && *end == 0) {
            if (a.find('.') != std::string::npos) atom_setfloat(&av[i], static_cast<float>(d));
            else atom_setlong(&av[i], static_cast<t_atom_long>(d));
        } else {
            atom_setsym(&av[i], gensym(a.c_str()));
        }
    }
    typedmess(o, gensym(msg), static_cast<short>(av.size()), av.empty() ? nullptr : av.data());
}

// A mouse message to a box, as the editor sends it: the point in box
// coordinates.
inline void mouse(t_object *b, const char *msg, t_object *view, double x, double y) {
    using Fn = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long, double, double);
    method m = zgetfn(b, gensym(msg));
    ASSERT_NE(m, nullptr) << msg;
    reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(m))(b, view, t_pt{x, y}, 0, 0, 0);
}

} // namespace extbox
