// The script drawing adapter: drawing messages reach the context with
// their numbers converted from relative coordinates when asked, shapes
// fill themselves with autofill, the queries answer in the coordinates
// the messages use, and missing numbers or a missing context are reported
// and draw nothing.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace gfx_test;

namespace {

// An adapter over a white 200 x 100 canvas.
struct Script {
    Canvas c;
    t_object *m;
    explicit Script(long w = 200, long h = 100) : c(w, h) {
        m = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("mgraphics"), 0, nullptr));
        jgraphics_set_source_rgb(c.g, 1, 1, 1);
        jgraphics_paint(c.g);
        jgraphics_set_source_rgb(c.g, 0, 0, 0);
        object_attr_setobj(m, gensym("jgraphics"), reinterpret_cast<t_object *>(c.g));
        t_atom sz[2];
        atom_setlong(sz, w);
        atom_setlong(sz + 1, h);
        object_attr_setvalueof(m, gensym("size"), 2, sz);
    }
    ~Script() {
        if (m) object_free(m);
    }
    void relative(bool on) { object_attr_setlong(m, gensym("relative_coords"), on ? 1 : 0); }
    // Sends the message with float atoms; the answer atom when wanted.
    t_atom send(const char *sel, std::initializer_list<double> nums = {}) {
        std::vector<t_atom> a(nums.size());
        size_t i = 0;
        for (double v : nums) atom_setfloat(&a[i++], v);
        t_atom rv;
        atom_setlong(&rv, -99);
        object_method_typed(m, gensym(sel), (t_atom_long)a.size(), a.empty() ? nullptr : a.data(), &rv);
        return rv;
    }
    bool dark(long x, long y) const { return px(c.s, x, y).r < 128; }
    int count_dark() const {
        int n = 0;
        for (long y = 0; y < 100; y++)
            for (long x = 0; x < 200; x++) n += dark(x, y) ? 1 : 0;
        return n;
    }
    void point(double *x, double *y) const { jgraphics_get_current_point(c.g, x, y); }
};

// The floats of an atom-array answer (freed here).
std::vector<double> floats(t_atom rv) {
    std::vector<double> out;
    if (atom_gettype(&rv) != A_OBJ) return out;
    auto *aa = static_cast<t_atomarray *>(atom_getobj(&rv));
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(aa, &n, &av);
    for (t_atom_long i = 0; i < n; i++) out.push_back(atom_getfloat(av + i));
    object_free(aa);
    return out;
}

} // namespace

TEST(MgraphicsRelative, PositionsSpanTheAspectAndLengthsHalfTheHeight) {
    Script s;
    s.relative(true);
    double x, y;
    s.send("move_to", {0, 0});
    s.point(&x, &y);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 50);
    s.send("line_to", {2, 1});
    s.point(&x, &y);
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 0);
    // Relative moves are lengths: not flipped, not offset.
    s.send("rel_line_to", {-1, 0.5});
    s.point(&x, &y);
    EXPECT_DOUBLE_EQ(x, 150);
    EXPECT_DOUBLE_EQ(y, 25);
    s.send("new_path");

    // The whole area, from the top left corner (-2, 1), 4 wide and 2 high.
    s.send("rectangle", {-2, 1, 4, 2});
    s.send("fill");
    EXPECT_EQ(s.count_dark(), 200 * 100);
}

TEST(MgraphicsRelative, EachMessageConvertsOnlyItsCoordinates) {
    // Relative on: the state each message leaves on the context.
    struct Case {
        const char *sel;
        std::vector<double> args;
        double line_width;   // -1: not checked
        double px, py;       // the current point afterwards (NAN: none)
    } cases[] = {
        {"set_line_width", {0.1}, 5, NAN, NAN},
        {"arc", {0, 0, 0.5, 0, M_PI}, -1, 75, 50},               // centre (100, 50), radius 25
        {"arc_negative", {1, 0, 0.5, 0, -M_PI / 2}, -1, 150, 25}, // centre (150, 50)
        {"ovalarc", {0, 0, 1, 0.5, 0, M_PI / 2}, -1, 100, 75},
        {"curve_to", {-2, 1, 0, 0, 2, -1}, -1, 200, 100},
        {"rel_curve_to", {0, 0, 0, 0, 1, 1}, -1, 50, 50},        // from (0, 0)
        {"rel_move_to", {2, -1}, -1, 100, -50},
    };
    for (const Case &k : cases) {
        Script s;
        s.relative(true);
        if (!strcmp(k.sel, "rel_curve_to") || !strcmp(k.sel, "rel_move_to")) s.send("move_to", {-2, 1});
        std::vector<t_atom> a(k.args.size());
        for (size_t i = 0; i < a.size(); i++) atom_setfloat(&a[i], k.args[i]);
        object_method_typed(s.m, gensym(k.sel), (t_atom_long)a.size(), a.data(), nullptr);
        if (k.line_width >= 0) {
            EXPECT_NEAR(jgraphics_get_line_width(s.c.g), k.line_width, 1e-4) << k.sel;
        }
        if (!std::isnan(k.px)) {
            double x, y;
            s.point(&x, &y);
            EXPECT_NEAR(x, k.px, 1e-3) << k.sel;
            EXPECT_NEAR(y, k.py, 1e-3) << k.sel;
        }
    }

    // "scale" and "rotate" are never converted; "translate" is a length.
    Script s;
    s.relative(true);
    s.send("scale", {2, 2});
    double x = 1, y = 1;
    jgraphics_user_to_device(s.c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 2);
    Script t;
    t.relative(true);
    t.send("translate", {1, 0.5});
    x = 0, y = 0;
    jgraphics_user_to_device(t.c.g, &x, &y);
    EXPECT_DOUBLE_EQ(x, 50);
    EXPECT_DOUBLE_EQ(y, 25);

    // With relative coordinates off the numbers pass as they are.
    Script p;
    p.send("move_to", {3, 4});
    p.point(&x, &y);
    EXPECT_DOUBLE_EQ(x, 3);
    EXPECT_DOUBLE_EQ(y, 4);
}

TEST(MgraphicsAutofill, ShapesFillAtOnceOnlyWhenAsked) {
    Script off;
    off.send("rectangle", {10, 10, 20, 20});
    EXPECT_EQ(off.count_dark(), 0);
    double x1, y1, x2, y2;
    jgraphics_fill_extents(off.c.g, &x1, &y1, &x2, &y2);
    EXPECT_DOUBLE_EQ(x1, 10);
    EXPECT_DOUBLE_EQ(x2, 30);

    for (const char *shape : {"rectangle", "ellipse", "rectangle_rounded"}) {
        Script on;
        object_attr_setlong(on.m, gensym("autofill"), 1);
        if (!strcmp(shape, "rectangle_rounded")) {
            on.send(shape, {10, 10, 20, 20, 4, 4});
        } else {
            on.send(shape, {10, 10, 20, 20});
        }
        EXPECT_TRUE(on.dark(20, 20)) << shape;
        EXPECT_FALSE(on.dark(35, 20)) << shape;
        jgraphics_fill_extents(on.c.g, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x2 - x1, 0) << shape; // the path is used up
        // Other path messages are not filled.
        on.send("move_to", {50, 50});
        on.send("line_to", {60, 60});
        on.send("line_to", {50, 60});
        EXPECT_FALSE(on.dark(52, 58)) << shape;
    }
}

TEST(MgraphicsErrors, MissingNumbersOrContextDrawNothing) {
    Script s;
    {
        PostCapture posts;
        s.send("set_source_rgba", {1, 0, 0});
        EXPECT_TRUE(posts.has("mgraphics: not enough arguments for set_source_rgba", 1)) << posts.dump();
        s.send("rectangle", {0, 0, 10});
        EXPECT_TRUE(posts.has("mgraphics: not enough arguments for rectangle", 1)) << posts.dump();
    }
    s.send("rectangle", {0, 0, 10, 10});
    s.send("fill");
    EXPECT_EQ(px(s.c.s, 5, 5), (RGBA8{0, 0, 0, 255})); // still black: the rgba was not set

    // Extra numbers are ignored; long atoms count as numbers.
    t_atom a[5];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 0);
    atom_setlong(a + 2, 0);
    atom_setlong(a + 3, 1);
    atom_setlong(a + 4, 7);
    object_method_typed(s.m, gensym("set_source_rgba"), 5, a, nullptr);
    s.send("rectangle", {20, 0, 10, 10});
    s.send("fill");
    EXPECT_EQ(px(s.c.s, 25, 5), (RGBA8{255, 0, 0, 255}));

    object_attr_setobj(s.m, gensym("jgraphics"), nullptr);
    PostCapture posts;
    s.send("paint");
    EXPECT_TRUE(posts.has("mgraphics: no jgraphics context", 1)) << posts.dump();
    EXPECT_NE(s.send("get_current_point").a_type, A_OBJ); // no answer
    s.send("in_fill");
    EXPECT_TRUE(posts.has("mgraphics: in_fill needs x and y args", 1)) << posts.dump();
    EXPECT_EQ(px(s.c.s, 100, 50), (RGBA8{255, 255, 255, 255}));
}

TEST(MgraphicsQueries, AnswerInTheMessagesCoordinates) {
    Script s;
    s.relative(true);
    s.send("move_to", {0, 0});
    EXPECT_EQ(floats(s.send("get_current_point")), (std::vector<double>{0, 0}));
    s.send("move_to", {-1, 0.5});
    auto p = floats(s.send("get_current_point"));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0], -1, 1e-6);
    EXPECT_NEAR(p[1], 0.5, 1e-6);

    s.send("new_path");
    s.send("rectangle", {-1, 1, 2, 1}); // pixels (50, 0) to (150, 50)
    auto e = floats(s.send("fill_extents"));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_NEAR(e[0], -1, 1e-6);
    EXPECT_NEAR(e[1], 1, 1e-6);
    EXPECT_NEAR(e[2], 1, 1e-6);
    EXPECT_NEAR(e[3], 0, 1e-6);
    t_atom in = s.send("in_fill", {0, 0.5});
    EXPECT_EQ(atom_gettype(&in), A_LONG);
    EXPECT_EQ(atom_getlong(&in), 1);
    t_atom out = s.send("in_fill", {0, -0.5});
    EXPECT_EQ(atom_getlong(&out), 0);

    // Mapping through a scaled user space keeps relative coordinates on
    // both sides: (0.5, 0) is pixel (125, 50), device (250, 100), which
    // is relative (3, -1).
    s.send("scale", {2, 2});
    auto d = floats(s.send("user_to_device", {0.5, 0}));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 3, 1e-5);
    EXPECT_NEAR(d[1], -1, 1e-5);
    auto u = floats(s.send("device_to_user", {3, -1}));
    ASSERT_EQ(u.size(), 2u);
    EXPECT_NEAR(u[0], 0.5, 1e-5);
    EXPECT_NEAR(u[1], 0, 1e-5);
}

TEST(MgraphicsState, DefaultsInitGroupsAndSources) {
    t_object *m = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("mgraphics"), 0, nullptr));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(object_attr_getlong(m, gensym("autosketch")), 1);
    EXPECT_EQ(object_attr_getlong(m, gensym("autopaint")), 0);
    EXPECT_EQ(object_attr_getlong(m, gensym("autofill")), 0);
    EXPECT_EQ(object_attr_getlong(m, gensym("relative_coords")), 0);
    object_method(m, gensym("init"));
    EXPECT_EQ(object_attr_getlong(m, gensym("autosketch")), 0);
    EXPECT_EQ(object_attr_getlong(m, gensym("autopaint")), 1);
    object_method(m, gensym("redraw")); // no owner: nothing happens
    object_free(m);

    // A group drawn in red, painted back at half opacity over white (a
    // context with a drawable size, as in a box paint, so that the group
    // has the area's size).
    juce::Image img(juce::Image::ARGB, 100, 60, true);
    img.clear(img.getBounds(), juce::Colours::white);
    {
        juce::Graphics jg(img);
        t_jgraphics *g = jgraphics_create_internal(jg, juce::AffineTransform(), 100, 60);
        t_object *gm = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("mgraphics"), 0, nullptr));
        object_attr_setobj(gm, gensym("jgraphics"), reinterpret_cast<t_object *>(g));
        auto send = [gm](const char *sel, std::initializer_list<double> nums) {
            std::vector<t_atom> a(nums.size());
            size_t i = 0;
            for (double v : nums) atom_setfloat(&a[i++], v);
            object_method_typed(gm, gensym(sel), (t_atom_long)a.size(), a.empty() ? nullptr : a.data(), nullptr);
        };
        send("push_group", {});
        send("set_source_rgb", {1, 0, 0});
        send("rectangle", {0, 0, 50, 50});
        send("fill", {});
        EXPECT_EQ(img.getPixelAt(10, 10), juce::Colours::white); // not yet on the canvas
        send("pop_group_to_source", {});
        send("paint_with_alpha", {0.5});
        juce::Colour c = img.getPixelAt(10, 10);
        EXPECT_EQ(c.getRed(), 255);
        EXPECT_NEAR(c.getGreen(), 128, 2);
        EXPECT_EQ(img.getPixelAt(60, 10), juce::Colours::white);
        object_free(gm);
        jgraphics_destroy(g);
    }

    // save / restore keep the source; the rgba source scaled and moved.
    Script t;
    t.send("set_source_rgba", {0, 0, 1, 1});
    t.send("save");
    t.send("set_source_rgb", {0, 1, 0});
    t.send("restore");
    t.send("rectangle", {0, 0, 10, 10});
    t.send("fill_preserve");
    EXPECT_EQ(px(t.c.s, 5, 5), (RGBA8{0, 0, 255, 255}));
    // The colour transform applies to the sources set after it.
    t.send("scale_source_rgba", {1, 1, 0.5, 1});
    t.send("translate_source_rgba", {0.5, 0, 0, 0});
    t.send("set_source_rgba", {0, 0, 1, 1});
    t.send("set_line_width", {2});
    t.send("stroke_preserve");
    EXPECT_EQ(px(t.c.s, 0, 5), (RGBA8{128, 0, 128, 255}));
    t.send("path_roundcorners", {3});
    t.send("close_path");
    t.send("stroke");
    double x1, y1, x2, y2;
    jgraphics_fill_extents(t.c.g, &x1, &y1, &x2, &y2);
    EXPECT_EQ(x2 - x1, 0);
}
