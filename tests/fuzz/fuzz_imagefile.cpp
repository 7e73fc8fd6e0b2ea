// Fuzz target of the image-file reader: any bytes decoded as an image file
// in memory (PNG, JPEG or GIF); an image that decodes is written again as
// PNG and read back, and the two must have the same size and alpha.
#include "zam/zam.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

struct Kernel {
    Kernel() { zam_startup(); }
};

bool same_alpha(t_jsurface *a, t_jsurface *b) {
    t_atom_long w = jgraphics_image_surface_get_width(a), h = jgraphics_image_surface_get_height(a);
    if (w != jgraphics_image_surface_get_width(b) || h != jgraphics_image_surface_get_height(b)) return false;
    for (t_atom_long y = 0; y < h; y++)
        for (t_atom_long x = 0; x < w; x++) {
            t_jrgba p, q;
            jgraphics_image_surface_get_pixel(a, x, y, &p);
            jgraphics_image_surface_get_pixel(b, x, y, &q);
            if (p.alpha != q.alpha) return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Kernel kernel;
    t_jsurface *s = jgraphics_image_surface_create_from_filedata(data, size);
    if (!s) return 0;
    // A few header bytes may announce a huge image; its round trip would
    // only measure the machine's memory.
    if (jgraphics_image_surface_get_width(s) * (int64_t)jgraphics_image_surface_get_height(s) > (1 << 22)) {
        jgraphics_surface_destroy(s);
        return 0;
    }
    void *png = nullptr;
    t_atom_long n = 0;
    if (jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &n) != 0 || !png) abort();
    t_jsurface *back = jgraphics_image_surface_create_from_filedata(png, (t_ptr_size)n);
    if (!back || !same_alpha(s, back)) abort();
    jgraphics_surface_destroy(back);
    sysmem_freeptr(png);
    jgraphics_surface_destroy(s);
    return 0;
}
