// The palette of the colour pickers and its file: the built-in colours,
// reading (at most 56 entries, bad entries and bad files leaving swatches
// as they were), writing and reading back, the first use reading the
// preferences folder (with the old file name as fallback) and shutdown
// writing the file only after a change.
#include "zam_test_support.h"

#include "jpatcherlib/colorpicker/swatches_internal.h"
#include "zam/zam.h"
#include "zam/zam_path.h"
#include "zam/zam_prefs.h"
#include "zam/zam_swatches.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string prefs_folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }

short prefs_path() {
    short path = 0;
    EXPECT_EQ(preferences_path(nullptr, 1, &path), 0);
    return path;
}

void write_file(const std::string &name, const std::string &text) {
    std::ofstream f(prefs_folder() + "/" + name, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string read_file(const std::string &name) {
    std::ifstream f(prefs_folder() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &name) { return fs::exists(prefs_folder() + "/" + name); }

// A swatch file with n entries, entry i coloured (i / 100, 0.5, 0.25, 1).
std::string file_of(int n) {
    std::string s = "{ \"swatches\" : [ ";
    for (int i = 0; i < n; i++) {
        s += (i ? ", " : "");
        s += "{ \"color\" : [ " + std::to_string(i / 100.0) + ", 0.5, 0.25, 1.0 ] }";
    }
    return s + " ] }";
}

::testing::AssertionResult same(const t_jrgba &a, const t_jrgba &b, double tol = 1e-6) {
    if (std::fabs(a.red - b.red) <= tol && std::fabs(a.green - b.green) <= tol && std::fabs(a.blue - b.blue) <= tol &&
        std::fabs(a.alpha - b.alpha) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.red << ", " << a.green << ", " << a.blue << ", " << a.alpha
                                         << ") is not (" << b.red << ", " << b.green << ", " << b.blue << ", " << b.alpha
                                         << ")";
}

std::vector<t_jrgba> palette() {
    std::vector<t_jrgba> p;
    for (int i = 0; i < SWATCHES_COUNT; i++) p.push_back(swatches_get(i));
    return p;
}

class Swatches : public ::testing::Test {
protected:
    void SetUp() override {
        swatches_reset();
        prefs_path();
        for (const char *n : {"swatches.zamswatches", "swatches.zampref", "other.json"}) fs::remove(prefs_folder() + "/" + n);
        defaults = palette();
    }
    void TearDown() override { swatches_reset(); }
    std::vector<t_jrgba> defaults;
};

} // namespace

// The built-in colours: 8-bit values over 255 rounded to six decimals, two
// entries given as fractions, all opaque.
TEST_F(Swatches, BuiltInPaletteHoldsTheFiftySixColours) {
    struct Case {
        int index;
        t_jrgba colour;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 1}},
        {1, {1, 1, 1, 1}},
        {2, {0.858824, 0.858824, 0.858824, 1}},        // DBDBDB
        {8, {0.811765, 0.372549, 0.372549, 1}},        // CF5F5F
        {21, {0.047059, 0.913725, 0.913725, 1}},       // 0CE9E9
        {47, {0.945098, 0.913725, 0.407843, 1}},       // F1E968
        {51, {0.211765, 0.133333, 0.066667, 1}},       // 362211
        {52, {0.96, 0.44, 0.48, 1}},
        {53, {0.28, 0.92, 0.64, 1}},
        {55, {0.741176, 0.184314, 0.756863, 1}},       // BD2FC1
    };
    for (const Case &c : cases) EXPECT_TRUE(same(swatches_get(c.index), c.colour, 0)) << "swatch " << c.index;
    for (int i = 0; i < SWATCHES_COUNT; i++) EXPECT_EQ(swatches_get(i).alpha, 1.0) << i;
    EXPECT_FALSE(swatches_isdirty());
}

// At most 56 entries are used; fewer set only the first ones.
TEST_F(Swatches, ReadingSetsAtMostFiftySixSwatches) {
    for (int n : {60, 10, 1}) {
        swatches_reset();
        write_file("other.json", file_of(n));
        ASSERT_EQ(swatches_read("other.json", prefs_path()), 0) << n;
        for (int i = 0; i < SWATCHES_COUNT; i++) {
            const t_jrgba want = i < n ? t_jrgba{i / 100.0, 0.5, 0.25, 1} : defaults[static_cast<size_t>(i)];
            EXPECT_TRUE(same(swatches_get(i), want, 1e-6)) << n << " entries, swatch " << i;
        }
        // Reading is no change to keep: shutdown would not write.
        EXPECT_FALSE(swatches_isdirty());
    }
}

// Entries that are not a dictionary with four numbers under "color" keep
// their swatch; others in the same file still count.
TEST_F(Swatches, BadEntriesKeepTheirSwatches) {
    write_file("other.json", "{ \"swatches\" : [ "
                             "{ \"color\" : [ 0.1, 0.2, 0.3 ] }, "           // three numbers
                             "{ \"colour\" : [ 0.1, 0.2, 0.3, 0.4 ] }, "     // another key
                             "7, "                                          // no dictionary
                             "{ \"color\" : [ 0.1, \"red\", 0.3, 0.4 ] }, "  // not a number
                             "{ \"color\" : [ 0, 1, 0, 1, 0.5 ] }, "         // five: the first four
                             "{ \"color\" : [ -2, 3, 0.5, 2 ] }, "           // outside 0 to 1: limited
                             "{ \"color\" : 0.5 } "
                             "] }");
    ASSERT_EQ(swatches_read("other.json", prefs_path()), 0);
    for (int i : {0, 1, 2, 3, 6}) EXPECT_TRUE(same(swatches_get(i), defaults[static_cast<size_t>(i)])) << i;
    EXPECT_TRUE(same(swatches_get(4), {0, 1, 0, 1}));
    EXPECT_TRUE(same(swatches_get(5), {0, 1, 0.5, 1}));
}

// A file that cannot be used answers -1 and leaves the palette as it was.
TEST_F(Swatches, UnusableFilesLeaveThePaletteAlone) {
    swatches_set(4, {0.1, 0.2, 0.3, 0.4});
    const std::vector<t_jrgba> before = palette();
    const char *texts[] = {
        "{ \"swatches\" : [ ] }",                       // empty
        "{ \"colors\" : [ { \"color\" : [ 0, 0, 0, 1 ] } ] }", // no "swatches"
        "{ \"swatches\" : 3 }",                          // not an array
        "{ \"swatches\" : { \"color\" : [ 0, 0, 0, 1 ] } }",
        "[ { \"color\" : [ 0, 0, 0, 1 ] } ]",            // no dictionary
        "{ \"swatches\" : [ { \"color\" : [ 0, 0, 0, 1 ] } ",   // cut short
        "",
    };
    for (const char *t : texts) {
        write_file("other.json", t);
        EXPECT_EQ(swatches_read("other.json", prefs_path()), -1) << t;
        const std::vector<t_jrgba> now = palette();
        for (size_t i = 0; i < now.size(); i++) EXPECT_TRUE(same(now[i], before[i])) << t << " swatch " << i;
    }
    EXPECT_EQ(swatches_read("missing.json", prefs_path()), -1);
    EXPECT_EQ(swatches_read(nullptr, prefs_path()), -1);
}

// What is written reads back the same (components as 32-bit floats).
TEST_F(Swatches, WrittenPaletteReadsBack) {
    swatches_set(0, {0.25, 0.5, 0.75, 0.5});
    swatches_set(55, {1.0 / 3, 0.1, 0.9, 1});
    const std::vector<t_jrgba> written = palette();
    ASSERT_EQ(swatches_write("other.json", prefs_path()), 0);
    const std::string text = read_file("other.json");
    EXPECT_NE(text.find("\"swatches\""), std::string::npos) << text;
    size_t entries = 0;
    for (size_t at = text.find("\"color\""); at != std::string::npos; at = text.find("\"color\"", at + 1)) entries++;
    EXPECT_EQ(entries, 56u);
    swatches_reset();
    ASSERT_EQ(swatches_read("other.json", prefs_path()), 0);
    for (int i = 0; i < SWATCHES_COUNT; i++) {
        const t_jrgba w = written[static_cast<size_t>(i)];
        const t_jrgba f = {static_cast<float>(w.red), static_cast<float>(w.green), static_cast<float>(w.blue),
                           static_cast<float>(w.alpha)};
        EXPECT_TRUE(same(swatches_get(i), f, 1e-6)) << i;
    }
}

// The first use reads "swatches.zamswatches", else "swatches.zampref", and
// only once a run.
TEST_F(Swatches, FirstUseReadsThePreferencesFolderOnce) {
    write_file("swatches.zamswatches", file_of(2));
    write_file("swatches.zampref", file_of(5));
    swatches_init();
    EXPECT_TRUE(same(swatches_get(1), {0.01, 0.5, 0.25, 1}));
    EXPECT_TRUE(same(swatches_get(4), defaults[4]));
    // Read once: a changed file is not read again.
    write_file("swatches.zamswatches", file_of(8));
    swatches_init();
    EXPECT_TRUE(same(swatches_get(4), defaults[4]));

    // Missing, then unusable: the old name is read.
    for (const char *main : {static_cast<const char *>(nullptr), "{ \"swatches\" : [ ] }"}) {
        swatches_reset();
        fs::remove(prefs_folder() + "/swatches.zamswatches");
        if (main) write_file("swatches.zamswatches", main);
        swatches_init();
        EXPECT_TRUE(same(swatches_get(4), {0.04, 0.5, 0.25, 1})) << (main ? main : "missing");
        EXPECT_TRUE(same(swatches_get(5), defaults[5]));
    }

    // Neither: the built-in palette.
    swatches_reset();
    fs::remove(prefs_folder() + "/swatches.zamswatches");
    fs::remove(prefs_folder() + "/swatches.zampref");
    swatches_init();
    for (int i = 0; i < SWATCHES_COUNT; i++) EXPECT_TRUE(same(swatches_get(i), defaults[static_cast<size_t>(i)])) << i;
}

// Shutdown writes the file after a swatch changed, and only then.
TEST_F(Swatches, ShutdownWritesTheFileOnlyAfterAChange) {
    swatches_init();
    swatches_shutdown();
    EXPECT_FALSE(exists("swatches.zamswatches"));

    swatches_set(3, {0.5, 0.25, 0.125, 1});
    EXPECT_TRUE(swatches_isdirty());
    swatches_shutdown();
    ASSERT_TRUE(exists("swatches.zamswatches"));
    EXPECT_FALSE(swatches_isdirty());

    // What was written is what the next run reads.
    swatches_reset();
    swatches_init();
    EXPECT_TRUE(same(swatches_get(3), {0.5, 0.25, 0.125, 1}));
    EXPECT_TRUE(same(swatches_get(2), defaults[2], 1e-6));

    // Written once: a second shutdown without a change leaves the file.
    fs::remove(prefs_folder() + "/swatches.zamswatches");
    swatches_shutdown();
    EXPECT_FALSE(exists("swatches.zamswatches"));
}
