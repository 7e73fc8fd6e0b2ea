// Fuzz target of the swatch file reader: any bytes as a swatch file, read
// into the palette; the palette is then written by the writer and read
// back, and must come back the same.
#include "zam/zam.h"
#include "tests/fuzz/temp_preferences.h"
#include "zam/zam_swatches.h"

#include "core/objects/post_internal.h"
#include "jpatcherlib/colorpicker/swatches_internal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string s_folder;
short s_path = 0;

bool start() {
    s_folder = fuzz::start_with_temporary_preferences("swatches");
    return !s_folder.empty() && preferences_path(nullptr, 1, &s_path) == 0;
}

bool component_ok(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = start();
    if (!ready) return 0;
    {
        std::ofstream f(s_folder + "/in.zamswatches", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    swatches_reset();
    swatches_read("in.zamswatches", s_path);
    t_jrgba read[SWATCHES_COUNT];
    for (int i = 0; i < SWATCHES_COUNT; i++) {
        read[i] = swatches_get(i);
        if (!component_ok(read[i].red) || !component_ok(read[i].green) || !component_ok(read[i].blue) ||
            !component_ok(read[i].alpha))
            abort();
    }
    post_prepost_clear();
    // Written and read back: the same palette (read values are 32-bit
    // floats already, so nothing is lost).
    if (swatches_write("out.zamswatches", s_path) != 0) abort();
    swatches_reset();
    if (swatches_read("out.zamswatches", s_path) != 0) abort();
    for (int i = 0; i < SWATCHES_COUNT; i++) {
        const t_jrgba c = swatches_get(i);
        const t_jrgba w = read[i];
        if (static_cast<float>(c.red) != static_cast<float>(w.red) ||
            static_cast<float>(c.green) != static_cast<float>(w.green) ||
            static_cast<float>(c.blue) != static_cast<float>(w.blue) ||
            static_cast<float>(c.alpha) != static_cast<float>(w.alpha))
            abort();
    }
    swatches_reset();
    return 0;
}
