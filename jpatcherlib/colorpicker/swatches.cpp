// The palette of 56 colour swatches and its JSON file.  The file is read
// the first time a picker asks for its swatches and written at shutdown
// when a swatch changed.  Main thread.
#include "jpatcherlib/colorpicker/swatches_internal.h"
#include "core/prefs/prefs_internal.h"

#include "zam/zam.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_dictionary.h"
#include "zam/zam_json.h"
#include "zam/zam_path.h"
#include "zam/zam_prefs.h"

#include <array>
#include <cmath>

namespace {

constexpr const char *kFileName = "swatches.zamswatches";
constexpr const char *kOldFileName = "swatches.zampref";

// Red, green and blue of the built-in palette, 8 bits each; entries 52
// and 53 are given as fractions below.
constexpr std::array<unsigned, SWATCHES_COUNT> kDefaultRGB = {
    0x000000, 0xFFFFFF, 0xDBDBDB, 0xD3D3D3, 0xB1B1B1, 0x898989, 0x5C5C5C, 0x424242, //
    0xCF5F5F, 0xD35D8A, 0x97477C, 0xDF40B7, 0xED5CDD, 0xC154D7, 0x251360, 0x9D8DD3, //
    0x671CB3, 0x522F74, 0x15406E, 0x156E69, 0x80B7C3, 0x0CE9E9, 0x3DA4B5, 0xADD1D1, //
    0x88BF88, 0x8BD997, 0x51B552, 0x7AB551, 0xACD192, 0xC3D192, 0xD5DB8A, 0xEAEFAB, //
    0xD7BD6E, 0x805C43, 0x6A3D1C, 0x685C0B, 0x781D8B, 0x644760, 0x956788, 0x836F7D, //
    0x6B6F85, 0x6B8585, 0x5F705A, 0x24401C, 0x7E6C81, 0xED95FF, 0x5A5685, 0xF1E968, //
    0xFF569E, 0x361120, 0x314819, 0x362211, 0x000000, 0x000000, 0xD3BCD5, 0xBD2FC1};

double component(unsigned v) { return std::round(v / 255.0 * 1e6) / 1e6; }

std::array<t_jrgba, SWATCHES_COUNT> defaults() {
    std::array<t_jrgba, SWATCHES_COUNT> p{};
    for (size_t i = 0; i < p.size(); i++) {
        const unsigned rgb = kDefaultRGB[i];
        p[i] = {component((rgb >> 16) & 0xFF), component((rgb >> 8) & 0xFF), component(rgb & 0xFF), 1.0};
    }
    p[52] = {0.96, 0.44, 0.48, 1.0};
    p[53] = {0.28, 0.92, 0.64, 1.0};
    return p;
}

std::array<t_jrgba, SWATCHES_COUNT> s_palette = defaults();
bool s_dirty = false;
bool s_inited = false;

// A colour component of the file: a number taken as a 32-bit float.  A
// value that is not finite is no colour; finite ones are limited to 0 to
// 1, so that what is read can always be written back as JSON.
bool file_component(const t_atom *a, double *out) {
    const short t = atom_gettype(a);
    if (t != A_LONG && t != A_FLOAT) return false;
    const float f = static_cast<float>(atom_getfloat(a));
    if (!std::isfinite(f)) return false;
    *out = f < 0.f ? 0.0 : f > 1.f ? 1.0 : static_cast<double>(f);
    return true;
}

// Entry i of the file's array sets swatch i when it is a dictionary whose
// "color" holds at least four numbers.
void read_entry(const t_atom *entry, size_t i) {
    if (atom_gettype(entry) != A_OBJ) return;
    auto *d = static_cast<t_object *>(atom_getobj(entry));
    if (!d || object_classname(d) != gensym("dictionary")) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, gensym("color"), &ac, &av) != 0 || ac < 4 || !av)
        return;
    double v[4];
    for (int k = 0; k < 4; k++)
        if (!file_component(av + k, v + k)) return;
    s_palette[i] = {v[0], v[1], v[2], v[3]};
}

} // namespace

t_jrgba swatches_get(int i) {
    if (i < 0 || i >= SWATCHES_COUNT) return {0, 0, 0, 1};
    return s_palette[static_cast<size_t>(i)];
}

void swatches_set(int i, const t_jrgba &c) {
    if (i < 0 || i >= SWATCHES_COUNT) return;
    s_palette[static_cast<size_t>(i)] = c;
    s_dirty = true;
}

void swatches_markdirty() { s_dirty = true; }

bool swatches_isdirty() { return s_dirty; }

void swatches_reset() {
    s_palette = defaults();
    s_dirty = false;
    s_inited = false;
}

t_zam_err swatches_read(const char *name, short path) {
    if (!name || !*name) return ZAM_ERR_GENERIC;
    t_dictionary *d = nullptr;
    if (dictionary_read(name, path, &d) != 0 || !d) return ZAM_ERR_GENERIC;
    t_zam_err err = ZAM_ERR_GENERIC;
    t_object *array = nullptr;
    if (dictionary_getatomarray(d, gensym("swatches"), &array) == 0 && array &&
        object_classname(array) == gensym("atomarray")) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (atomarray_getatoms(array, &ac, &av) == 0 && ac > 0 && av) {
            for (t_atom_long i = 0; i < ac && i < SWATCHES_COUNT; i++) read_entry(av + i, static_cast<size_t>(i));
            err = ZAM_ERR_NONE;
        }
    }
    object_free(d);
    return err;
}

t_zam_err swatches_write(const char *name, short path) {
    if (!name || !*name) return ZAM_ERR_GENERIC;
    t_dictionary *d = dictionary_new();
    t_atomarray *list = atomarray_new(0, nullptr);
    if (!d || !list) {
        if (d) object_free(d);
        if (list) object_free(list);
        return ZAM_ERR_OUT_OF_MEM;
    }
    atomarray_flags(list, ATOMARRAY_FLAG_FREECHILDREN);
    for (const t_jrgba &c : s_palette) {
        t_dictionary *entry = dictionary_new();
        if (!entry) continue;
        t_atom v[4];
        atom_setfloat(v, c.red);
        atom_setfloat(v + 1, c.green);
        atom_setfloat(v + 2, c.blue);
        atom_setfloat(v + 3, c.alpha);
        dictionary_appendatoms(entry, gensym("color"), 4, v);
        t_atom a;
        atom_setobj(&a, entry);
        atomarray_appendatom(list, &a);
    }
    dictionary_appendatomarray(d, gensym("swatches"), list);
    const t_zam_err err = dictionary_write(d, name, path);
    object_free(d);
    return err;
}

void swatches_init(void) {
    if (s_inited) return;
    s_inited = true;
    short folder = 0;
    if (preferences_path(nullptr, 0, &folder) != 0) return;
    // A missing or unusable file leaves the built-in palette; the old
    // file's name is tried when the new one fails.
    if (path_exists(folder, kFileName)) {
        if (swatches_read(kFileName, folder) == 0) return;
        // Kept, not written over at shutdown.
        zam_prefs::keep_unreadable(kFileName, folder);
    }
    if (path_exists(folder, kOldFileName)) swatches_read(kOldFileName, folder);
}

void swatches_shutdown(void) {
    if (!s_dirty) return;
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) != 0) return;
    if (swatches_write(kFileName, folder) == 0) s_dirty = false;
}
