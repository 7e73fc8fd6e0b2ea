// The box colour table (16 entries that users may change, kept in the
// preferences folder as "zamboxcolors.txt", one "boxcolor" line per entry)
// and the fixed legacy palette of 48 colours.  Main thread.
#include "zam/zam_boxcolor.h"
#include "zam/zam.h"

namespace {

// Holds two colour tables with 16 bits per channel and copies entries out into the caller's
// RGBColor. The box table can be changed through boxcolor_setcolor, which on request has
// boxcolor_saveprefs write the whole table out; boxcolor_rgb2index searches it in the other
// direction. The palette is constant. Both lookups answer black for an index outside their table,
// and a null colour pointer is ignored.
constexpr const char *kFileName = "zamboxcolors.txt";

// Entry 0 is never changed: "boxcolor" takes indexes 1 to 15 only.
RGBColor s_boxcolors[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28}, {0xCCCC, 0x8CCC, 0x8CCC},
    {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A}, {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147},
    {0x6147, 0x9C28, 0x9C28}, {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13}, {0xFFFF, 0x8A3C, 0xD709},
};

// A colour's position is its index, so reordering the rows would change what palette_getcolor
// returns for a given number.
const RGBColor kPalette[48] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000}, {0xCE00, 0x9C00, 0x6300}, {0xFFFF, 0x6666, 0x3333},
    {0x2900, 0xCC00, 0x8D00}, {0x0000, 0xBBBB, 0x0000}, {0x3100, 0x9C00, 0x6300}, {0x3333, 0x6666, 0x6666},
    {0x9999, 0xFFFF, 0xFFFF}, {0x0000, 0x9999, 0xFFFF}, {0x0000, 0x0000, 0xDDDD}, {0x3333, 0x0000, 0x9999},
    {0xC300, 0xB600, 0xD100}, {0x9999, 0x9999, 0xFFFF}, {0x6666, 0x6666, 0xCCCC}, {0x3333, 0x3333, 0x6666},
    {0xFFFF, 0x5D00, 0xD700}, {0x9999, 0x0000, 0x6666}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0xFFFF, 0xCCCC},
    {0xEEEE, 0xEEEE, 0xEEEE}, {0xDDDD, 0xDDDD, 0xDDDD}, {0xCCCC, 0xCCCC, 0xCCCC}, {0xBBBB, 0xBBBB, 0xBBBB},
    {0xAAAA, 0xAAAA, 0xAAAA}, {0x8888, 0x8888, 0x8888}, {0x7777, 0x7777, 0x7777}, {0x5555, 0x5555, 0x5555},
    {0x4444, 0x4444, 0x4444}, {0x2222, 0x2222, 0x2222}, {0x1111, 0x1111, 0x1111}, {0xFFFF, 0xBE00, 0x9D00},
    {0xFFFF, 0xE500, 0x1800}, {0xDDDD, 0x0000, 0x0000}, {0xFFFF, 0x9999, 0x9999}, {0x9C00, 0xB500, 0xFFFF},
    {0xFFFF, 0x8B00, 0xD700}, {0x6300, 0x9C00, 0x9C00}, {0xCE00, 0x8E00, 0x8E00}, {0x7000, 0x1C69, 0x4D6B},
    {0x8000, 0x3F6E, 0x394F}, {0x7657, 0x8DDD, 0x6C79}, {0x534F, 0x5900, 0x2AB8}, {0x5586, 0x8653, 0x9000},
    {0xD000, 0x8F22, 0x26B0}, {0x8E00, 0x6DBF, 0xCDDD}, {0xBDDD, 0xA37C, 0xB0C9}, {0x5EB3, 0xCDDD, 0xCDDD},
};

void black(RGBColor *c) { *c = RGBColor{0, 0, 0}; }

} // namespace

extern "C" {

short g_zam_devicecount = 0;

void boxcolor_init(void) {
    g_zam_devicecount = 1;
    // A missing file leaves the built-in colours.
    textpreferences_read(kFileName, 0, 0);
}

// Index 0, an index above 15 or a null colour changes nothing and saves nothing. The result of
// saving is not passed on, so the new colour holds in memory even if the file could not be
// written.
void boxcolor_setcolor(short index, const RGBColor *color, short save) {
    if (index < 1 || index > 15 || !color) return;
    s_boxcolors[index] = *color;
    if (save) boxcolor_saveprefs();
}

t_zam_err boxcolor_saveprefs(void) {
    short path = 0;
    // The folder is found before the text is opened, so this exit leaves nothing open behind it.
    if (preferences_path(nullptr, 1, &path) != 0) return ZAM_ERR_GENERIC;
    void *b = textpreferences_open();
    if (!b) return ZAM_ERR_OUT_OF_MEM;
    // Writes all 16 entries, 0 included, as index, red, green, blue and a final 0. Only the high
    // byte of each channel is kept: the built-in entry 1 (0xCCCC, 0x9C28, 0x6147) becomes
    // "boxcolor 1 204 156 97 0", and the low bytes are lost from the file.
    for (int i = 0; i < 16; i++)
        textpreferences_add(b, "slllll", gensym("boxcolor"), static_cast<t_atom_long>(i),
                            static_cast<t_atom_long>(s_boxcolors[i].red >> 8),
                            static_cast<t_atom_long>(s_boxcolors[i].green >> 8),
                            static_cast<t_atom_long>(s_boxcolors[i].blue >> 8), static_cast<t_atom_long>(0));
    return textpreferences_close(b, kFileName, path);
}

void box_getcolor(void *, short index, RGBColor *color) {
    if (!color) return;
    bug("box_getcolor: we need a simple way to do this.");
    // Index 0 can be read here although boxcolor_setcolor refuses to change it.
    if (index < 0 || index > 15) {
        black(color);
        return;
    }
    *color = s_boxcolors[index];
}

// Needs an exact match in all 16 bits of each channel: a green of 0x9C00 does not find an entry
// holding 0x9C28. If two entries hold the same colour, the lower index wins; -1 means no match or
// a null colour.
short boxcolor_rgb2index(const RGBColor *color) {
    if (!color) return -1;
    for (short i = 0; i < 16; i++)
        if (s_boxcolors[i].red == color->red && s_boxcolors[i].green == color->green &&
            s_boxcolors[i].blue == color->blue)
            return i;
    return -1;
}

// The black given for an index outside 0 to 47 equals entry 1, so a caller cannot tell the two
// apart by the colour.
void palette_getcolor(void *, short index, RGBColor *color) {
    if (!color) return;
    if (index < 0 || index > 47) {
        black(color);
        return;
    }
    *color = kPalette[index];
}

void patcher_getcolor(void *x, short index, RGBColor *color) { palette_getcolor(x, index, color); }

} // extern "C"
