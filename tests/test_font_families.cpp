// Font families are read into the toolkit's list as they are asked for:
// a program of its own, so that the first font of the process is made here.
// A family found this way must give the same typeface, with the same
// measurements, as once every font folder has been read.
#include "graphics_test_support.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <fontconfig/fontconfig.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Every family fontconfig lists (each font's first family name).
std::vector<std::string> system_families() {
    std::set<std::string> names;
    FcInit();
    FcPattern *pat = FcPatternCreate();
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, static_cast<char *>(nullptr));
    if (FcFontSet *fs = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < fs->nfont; i++) {
            FcChar8 *family = nullptr;
            if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                names.insert(reinterpret_cast<const char *>(family));
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return {names.begin(), names.end()};
}

// Every family name of the files fontconfig lists under `family`.
std::set<std::string> families_of_files_of(const std::string &family) {
    std::set<std::string> names;
    FcPattern *pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, static_cast<char *>(nullptr));
    if (FcFontSet *fs = FcFontList(nullptr, pat, os)) {
        for (int i = 0; i < fs->nfont; i++) {
            FcChar8 *name = nullptr;
            for (int k = 0; FcPatternGetString(fs->fonts[i], FC_FAMILY, k, &name) == FcResultMatch && name; k++)
                names.insert(reinterpret_cast<const char *>(name));
        }
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return names;
}

// What a font made from a name comes to: the family it resolved to, its
// typeface's own name and style, and measurements of a sample.
struct Outcome {
    std::string family, typeface, style;
    double width = 0, ascent = 0, descent = 0;
    bool operator==(const Outcome &o) const {
        return family == o.family && typeface == o.typeface && style == o.style && width == o.width &&
               ascent == o.ascent && descent == o.descent;
    }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
    return os << o.family << " / " << o.typeface << " " << o.style << " w " << o.width << " a " << o.ascent << " d "
              << o.descent;
}

Outcome outcome(const std::string &name, long slant, long weight) {
    t_jfont *f = jfont_create(name.c_str(), slant, weight, 13);
    Outcome o;
    o.family = f->font.getTypefaceName().toStdString();
    auto tf = f->font.getTypefacePtr();
    if (tf) {
        o.typeface = tf->getName().toStdString();
        o.style = tf->getStyle().toStdString();
    }
    jfont_text_measure(f, "Hamburgefonstiv 0123", &o.width, nullptr);
    t_jgraphics_font_extents e;
    jfont_extents(f, &e);
    o.ascent = e.ascent;
    o.descent = e.descent;
    jfont_destroy(f);
    return o;
}

} // namespace

TEST(FontFamilies, FamiliesAskedForGiveWhatReadingEverythingGives) {
    ASSERT_FALSE(jfont_all_families_read());
    // The usual first fonts: a family the system has, one it lacks (the
    // fallback), the empty name of a box without a font, the placeholders.
    const Outcome dejavu = outcome("DejaVu Sans", 0, 0);
    EXPECT_EQ(dejavu.family, "DejaVu Sans");
    EXPECT_GT(dejavu.width, 0);
    const Outcome missing = outcome("No Such Family 12345", 0, 0);
    EXPECT_NE(missing.family, "No Such Family 12345");
    EXPECT_GT(missing.width, 0);
    EXPECT_FALSE(jfont_all_families_read()) << "a missing family read every font folder";
    // Only the files of the families needed were opened: the family asked
    // for and the toolkit's default families (one of these choices each),
    // not the other families of their folders.
    std::set<std::string> needed = families_of_files_of("DejaVu Sans");
    for (const char *choice : {"Verdana", "Bitstream Vera Sans", "Luxi Sans", "Liberation Sans", "Sans",
                               "Bitstream Vera Serif", "Times", "Nimbus Roman", "Liberation Serif", "DejaVu Serif",
                               "Serif", "DejaVu Sans Mono", "Bitstream Vera Sans Mono", "Sans Mono",
                               "Liberation Mono", "Courier", "DejaVu Mono", "Mono"})
        for (const std::string &n : families_of_files_of(choice)) needed.insert(n);
    for (const juce::String &listed : juce::Font::findAllTypefaceNames())
        EXPECT_TRUE(needed.count(listed.toStdString())) << "\"" << listed << "\" was read for the first fonts";

    std::vector<std::string> names = {"DejaVu Sans", "No Such Family 12345", "", "<Sans-Serif>", "<Serif>",
                                      "<Monospaced>"};
    for (const std::string &f : system_families()) names.push_back(f);
    std::vector<Outcome> asked;
    for (const std::string &n : names)
        for (long style = 0; style < 4; style++) asked.push_back(outcome(n, style & 1, style >> 1));

    // Everything read, the typefaces made again from the whole list.
    t_atom_long count = 0;
    t_symbol **list = nullptr;
    ASSERT_EQ(jfont_getfontlist(&count, &list), 0);
    EXPECT_TRUE(jfont_all_families_read());
    std::set<std::string> listed;
    for (t_atom_long i = 0; i < count; i++) listed.insert(list[i]->s_name);
    sysmem_freeptr(list);
    EXPECT_TRUE(listed.count("DejaVu Sans"));
    juce::Typeface::clearTypefaceCache();
    size_t k = 0;
    for (const std::string &n : names)
        for (long style = 0; style < 4; style++, k++)
            EXPECT_EQ(outcome(n, style & 1, style >> 1), asked[k]) << "\"" << n << "\" style " << style;
}
