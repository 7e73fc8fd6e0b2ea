// Fuzz target of the SVG reader: any bytes read as SVG text; a picture
// that reads is asked its size and drawn into a small image, through a
// scaled and moved context, and read again from the same text it must
// report the same size.
#include "zam/zam.h"

#include <cmath>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Kernel kernel;
    if (size > (1 << 16)) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    t_jsvg *svg = jsvg_create_from_xmlstring(text.c_str());
    if (!svg) return 0;
    double w = 0, h = 0;
    jsvg_get_size(svg, &w, &h);
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 24, 24);
    t_jgraphics *g = jgraphics_create(s);
    jgraphics_translate(g, 2, 3);
    jgraphics_scale(g, 0.5, 0.5);
    jsvg_render(svg, g);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
    t_jsvg *again = jsvg_create_from_xmlstring(text.c_str());
    if (!again) abort();
    double w2 = 0, h2 = 0;
    jsvg_get_size(again, &w2, &h2);
    if (!same(w, w2) || !same(h, h2)) abort();
    jsvg_destroy(again);
    jsvg_destroy(svg);
    return 0;
}
