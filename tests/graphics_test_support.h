// Helpers shared by the drawing-interface tests: surfaces to draw into,
// pixel reads in 8-bit channels, a scratch folder, and PNG copies of test
// drawings (written when ZAM_TEST_PNG_DIR names a folder) to look at.
#pragma once

#include "zam_test_support.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace gfx_test {

struct RGBA8 {
    int r, g, b, a;
    bool operator==(const RGBA8 &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream &operator<<(std::ostream &os, const RGBA8 &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

inline RGBA8 px(t_jsurface *s, long x, long y) {
    t_jrgba c;
    jgraphics_image_surface_get_pixel(s, x, y, &c);
    auto q = [](double v) { return (int)(v * 255.0 + 0.5); };
    return RGBA8{q(c.red), q(c.green), q(c.blue), q(c.alpha)};
}

// True when the pixel is painted (alpha above half).
inline bool inked(t_jsurface *s, long x, long y) { return px(s, x, y).a > 127; }

// A surface and a context over it, freed together.
struct Canvas {
    t_jsurface *s;
    t_jgraphics *g;
    Canvas(long w, long h, t_jgraphics_format f = JGRAPHICS_FORMAT_ARGB32)
        : s(jgraphics_image_surface_create(f, w, h)), g(jgraphics_create(s)) {}
    ~Canvas() {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    // Writes the drawing as <name>.png into ZAM_TEST_PNG_DIR, when set.
    void keep(const char *name) const {
        const char *dir = getenv("ZAM_TEST_PNG_DIR");
        if (!dir || !*dir) return;
        std::string file = std::string(dir) + "/" + name + ".png";
        jgraphics_image_surface_writepng(s, file.c_str(), 0, 72);
    }
};

// A new ARGB image surface painted all over in one opaque colour.
inline t_jsurface *solid_image(long w, long h, double r, double g, double b) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    t_jgraphics *ctx = jgraphics_create(s);
    jgraphics_set_source_rgb(ctx, r, g, b);
    jgraphics_paint(ctx);
    jgraphics_destroy(ctx);
    return s;
}

// A folder of its own under the system's temporary folder, removed with
// its files at the end.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/zamgfxtestXXXXXX";
        char *made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~ScratchDir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (path != "/tmp") (void)system(cmd.c_str());
    }
    std::string file(const char *name) const { return path + "/" + name; }
};

} // namespace gfx_test
