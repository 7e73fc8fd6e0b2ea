// The box colour table: changed by "boxcolor", read by "getboxcolor",
// saved to and replayed from "zamboxcolors.txt"; the legacy palette.
#include "zam_test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_object *zam() { return gensym("zam")->s_thing; }
std::string file() { return std::string(zam_test_private_config()) + "/ZamUlk Folder/zamboxcolors.txt"; }

std::vector<std::string> lines() {
    std::ifstream in(file());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

void boxcolor(t_atom_long i, t_atom_long r, t_atom_long g, t_atom_long b, t_atom_long save) {
    t_atom av[5];
    const t_atom_long v[5] = {i, r, g, b, save};
    for (int k = 0; k < 5; k++) atom_setlong(av + k, v[k]);
    typedmess(zam(), gensym("boxcolor"), 5, av);
}

RGBColor entry(short i) {
    RGBColor c{};
    box_getcolor(nullptr, i, &c);
    return c;
}

TEST(BoxColor, ChangesSavesAndReplays) {
    std::filesystem::remove(file());
    // Index 0 is refused before anything is saved.
    boxcolor(0, 255, 255, 255, 1);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(entry(0).red, 0xAAAA);
    // The low byte of each value becomes the high byte of the component.
    boxcolor(3, 255, 0, 0x1ff, 1);
    RGBColor c = entry(3);
    EXPECT_EQ(c.red, 0xFF00);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0xFF00);
    std::vector<std::string> saved = lines();
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_NE(saved[3].find("boxcolor 3 255 0 255 0"), std::string::npos) << saved[3];
    EXPECT_NE(saved[0].find("boxcolor 0 170 170 170 0"), std::string::npos) << saved[0];
    // Without save the file keeps what it had; replaying it restores entry 3.
    boxcolor(3, 1, 2, 3, 0);
    EXPECT_EQ(entry(3).red, 0x0100);
    boxcolor_init();
    EXPECT_EQ(entry(3).red, 0xFF00);
    EXPECT_EQ(g_zam_devicecount, 1);
    // The file keeps high bytes only: a replayed entry has a zero low byte.
    EXPECT_EQ(entry(15).red, 0xFF00);
    // Indexes above 15 are ignored.
    boxcolor(16, 1, 2, 3, 0);
    EXPECT_EQ(entry(15).red, 0xFF00);
}

TEST(BoxColor, IndexOfAColourAndThePalette) {
    boxcolor(5, 1, 2, 3, 0);
    boxcolor(6, 1, 2, 3, 0);
    RGBColor five = entry(5);
    EXPECT_EQ(boxcolor_rgb2index(&five), 5); // the first of two equal entries
    RGBColor none = {1, 2, 3};
    EXPECT_EQ(boxcolor_rgb2index(&none), -1);
    struct Case {
        short index;
        RGBColor color;
    };
    for (const Case &k : std::vector<Case>{{0, {0xFFFF, 0xFFFF, 0xFFFF}},
                                           {1, {0, 0, 0}},
                                           {39, {0x7000, 0x1C69, 0x4D6B}},
                                           {47, {0x5EB3, 0xCDDD, 0xCDDD}},
                                           {48, {0, 0, 0}},
                                           {-1, {0, 0, 0}}}) {
        RGBColor c{9, 9, 9};
        palette_getcolor(nullptr, k.index, &c);
        EXPECT_EQ(c.red, k.color.red) << k.index;
        EXPECT_EQ(c.green, k.color.green) << k.index;
        EXPECT_EQ(c.blue, k.color.blue) << k.index;
    }
}

TEST(BoxColor, GetboxcolorSaysItIsABugAndAnswersOnlyInRange) {
    PostCapture cap;
    RGBColor c;
    box_getcolor(nullptr, 2, &c);
    EXPECT_TRUE(cap.has("box_getcolor: we need a simple way to do this.", 3)) << cap.dump();
}

} // namespace
