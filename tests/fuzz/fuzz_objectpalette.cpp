// Fuzz target of the object palette's readers: any bytes read both as a
// palette file of the folder "object-palettes" and as the layout model
// "palette-model.json".  Every item of every category must be an item of
// "All" or a prototype item, the categories must be in order, and the grid
// for the items in the rectangle the model gives must hold them all.
#include "fuzz_support.h"
#include "fuzz_tempfolder.h"

#include "jpatcherlib/objectpalette/objectpalette_internal.h"

#include <cmath>
#include <unistd.h>

using namespace zam_objpal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const short path = fuzz_tempfolder::make("zam_fuzz_objectpalette");
    static const bool cleanup = [] {
        atexit([] {
            for (const char *f : {"input.json", "palette-model.json"})
                unlink((fuzz_tempfolder::dir() + "/" + f).c_str());
        });
        return true;
    }();
    (void)cleanup;
    if (!path || size > 1 << 16) return 0;
    fuzz_tempfolder::write("input.json", data, size);
    fuzz_tempfolder::write("palette-model.json", data, size);
    t_objectpalette *x = palette_new();
    if (!x) return 0;
    palette_readfolder(x, path);
    const t_rect none{0, 0, 0, 0};
    palette_readmodel(x, &none, path);
    for (t_atom_long c = 0, nc = linklist_getsize(x->categories); c < nc; c++) {
        auto *cat = static_cast<t_palettecategory *>(linklist_getindex(x->categories, c));
        if (!cat || !cat->name) std::abort();
        t_dictionary *prev = nullptr;
        for (t_atom_long i = 0, n = linklist_getsize(cat->items); i < n; i++) {
            auto *item = static_cast<t_dictionary *>(linklist_getindex(cat->items, i));
            if (!item || linklist_objptr2index(x->all->items, item) < 0) std::abort();
            if (!item_sym(item, "palette_action")) std::abort();
            if (prev && item_before(item, prev) && !item_before(prev, item)) std::abort();
            prev = item;
        }
    }
    const t_atom_long n = linklist_getsize(x->all->items);
    const Grid g = calcspacing(x->rect.width, x->rect.height, x->spacing.x, x->spacing.y, n);
    if (n > 0) {
        if (g.columns < 1) std::abort();
        const double ah = std::max(10.0, x->rect.height - x->spacing.y - 20);
        const double rows = std::ceil(static_cast<double>(n) / g.columns);
        if (std::isfinite(ah) && rows * g.rowspacing > ah * (1 + 1e-9) + 1e-6) std::abort();
    }
    palette_free(x);
    fuzz::quiet();
    return 0;
}
