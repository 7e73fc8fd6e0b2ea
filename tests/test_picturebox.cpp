// The picture box "fpic", loaded from its plug-in bundle on first use: a
// picture file found by name on the search path (PNG and SVG), scaled to
// the box with "autofit" 1 or at its own size, the encoded data of "data"
// (copied: the caller takes it back), an image surface handed over with
// "surfacebuffer", the embedded picture saved with the box and read back,
// and a missing or damaged picture leaving the box empty with a message
// (also a file claiming more pixels than it holds, refused before decoding).
#include "external_box_support.h"
#include "image_files_support.h"
#include "peak_memory.h"
#include "temp_folder.h"

#include <dlfcn.h>

#include <memory>
#include <string>

using extbox::distance;
using extbox::rgb;
using extbox::S;

namespace {

// The pictures of the tests, in a folder on the search path.
TempFolder *g_pictures = nullptr;

// A surface of w x h, its left half red and its right half blue.
t_jsurface *halves(int w, int h) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            jgraphics_image_surface_set_pixel(s, x, y, x < w / 2 ? t_jrgba{1, 0, 0, 1} : t_jrgba{0, 0, 1, 1});
    return s;
}

class PictureBox : public extbox::ViewFixture {
protected:
    static void SetUpTestSuite() {
        g_pictures = new TempFolder("zam_fpic");
        path_addsearchpath(g_pictures->path(), 0);
        t_jsurface *s = halves(40, 20);
        ASSERT_EQ(jgraphics_image_surface_writepng(s, "fpichalves.png", g_pictures->path(), 72), 0);
        jgraphics_surface_destroy(s);
        g_pictures->write("fpicsquare.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                            "<rect x=\"0\" y=\"0\" width=\"5\" height=\"10\" fill=\"#ff0000\"/>"
                                            "<rect x=\"5\" y=\"0\" width=\"5\" height=\"10\" fill=\"#0000ff\"/></svg>");
        g_pictures->write("fpicbroken.png", "\x89PNG\r\n\x1a\n not really");
        // 35 bytes that claim 16,000 x 16,000 pixels.
        g_pictures->write("fpichuge.gif", imgfile::gif(16000, 16000, std::string("\x44\x01", 2)));
    }
    static void TearDownTestSuite() {
        delete g_pictures;
        g_pictures = nullptr;
    }
    t_object *make(const std::string &text) {
        t_object *b = newobject_sprintf(p, "%s", text.c_str());
        EXPECT_NE(b, nullptr) << text;
        if (b) {
            EXPECT_EQ(object_classname(b), S("fpic"));
        }
        return b;
    }
    juce::Image draw() {
        settle();
        return canvas();
    }
    // Whether the box's rectangle shows the halves picture scaled to it.
    void expectHalves(const juce::Image &img, int x, int y, int w, int h) {
        ASSERT_TRUE(img.isValid());
        EXPECT_LT(distance(img.getPixelAt(x + 2, y + 2), rgb(1, 0, 0)), 8);
        EXPECT_LT(distance(img.getPixelAt(x + w / 2 - 3, y + h - 3), rgb(1, 0, 0)), 8);
        EXPECT_LT(distance(img.getPixelAt(x + w / 2 + 3, y + 2), rgb(0, 0, 1)), 8);
        EXPECT_LT(distance(img.getPixelAt(x + w - 3, y + h - 3), rgb(0, 0, 1)), 8);
        EXPECT_LT(distance(img.getPixelAt(x + w + 3, y + h / 2), background()), 8);
        EXPECT_LT(distance(img.getPixelAt(x + w / 2, y + h + 3), background()), 8);
    }
};

TEST_F(PictureBox, TheClassComesFromItsBundle) {
    t_object *b = make("@zamclass fpic @patching_rect 0. 0. 50. 50.");
    ASSERT_NE(b, nullptr);
    t_class *c = class_findbyname(S("box"), S("fpic"));
    ASSERT_NE(c, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(c->c_freefun), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("fpic.zxo/Contents/MacOS/fpic"), std::string::npos) << info.dli_fname;
}

// "autofit" 1 fills the box; 0 leaves the picture at its own 40 x 20.
TEST_F(PictureBox, APictureFileIsFoundByNameAndFitsTheBoxWithAutofit) {
    ASSERT_NE(make("@zamclass fpic @patching_rect 20. 30. 200. 100. @pic fpichalves.png @autofit 1"), nullptr);
    t_object *natural = make("@zamclass fpic @patching_rect 20. 200. 200. 80. @pic fpichalves.png");
    ASSERT_NE(natural, nullptr);
    EXPECT_EQ(object_attr_getsym(natural, S("pic")), S("fpichalves.png"));
    EXPECT_EQ(object_attr_getlong(natural, S("autofit")), 0);
    const juce::Image img = draw();
    expectHalves(img, 20, 30, 200, 100);
    expectHalves(img, 20, 200, 40, 20);

    // Switching autofit on scales the second one too.
    object_attr_setlong(natural, S("autofit"), 1);
    expectHalves(draw(), 20, 200, 200, 80);
}

TEST_F(PictureBox, AnSvgPictureIsDrawnAsVectorsScaledToTheBox) {
    ASSERT_NE(make("@zamclass fpic @patching_rect 0. 0. 100. 60. @pic fpicsquare.svg @autofit 1"), nullptr);
    expectHalves(draw(), 0, 0, 100, 60);
}

// The palette's preview images: the encoded bytes as a binary-data array,
// which the caller frees as soon as the box is made.
TEST_F(PictureBox, DataInTheBoxDictionaryIsCopiedAndShown) {
    t_jsurface *s = halves(40, 20);
    void *png = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(jgraphics_write_image_surface_to_filedata(s, JGRAPHICS_FILEFORMAT_PNG, &png, &size), 0);
    jgraphics_surface_destroy(s);
    t_dictionary *box = dictionary_sprintf("@zamclass fpic @patching_rect 10. 10. 120. 60. @autofit 1");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(binarydata_appendtodictionary(static_cast<const char *>(png), size, S("data"), S("png"), box), 0);
    sysmem_freeptr(png);
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(box));
    t_object *b = newobject_fromdictionary(p, outer);
    object_free(outer);
    ASSERT_NE(b, nullptr);
    expectHalves(draw(), 10, 10, 120, 60);
}

// The navigator's picture: the box takes the surface over (the sanitizer
// run sees that each one handed over is freed exactly once).
TEST_F(PictureBox, AHandedOverSurfaceIsShownAndOwnedByTheBox) {
    t_object *b = make("@zamclass fpic @patching_rect 0. 0. 80. 40. @autofit 1");
    ASSERT_NE(b, nullptr);
    const juce::Image empty = draw();
    EXPECT_LT(distance(empty.getPixelAt(40, 20), background()), 8) << "nothing before a picture";
    object_method(b, S("surfacebuffer"), halves(8, 8));
    object_method(b, S("surfacebuffer"), halves(16, 16)); // the first is freed
    expectHalves(draw(), 0, 0, 80, 40);
    // A file read after it replaces it as well.
    object_attr_setsym(b, S("pic"), S("fpichalves.png"));
    expectHalves(draw(), 0, 0, 80, 40);
}

// "@embed 1" (a pasted picture): the saved box carries the picture's PNG
// bytes, and a box made from that dictionary shows it without any file.
TEST_F(PictureBox, AnEmbeddedPictureIsSavedWithTheBoxAndReadBack) {
    t_object *b = make("@zamclass fpic @patching_rect 0. 0. 60. 30. @embed 1");
    ASSERT_NE(b, nullptr);
    object_method(b, S("surfacebuffer"), halves(60, 30));
    t_dictionary *saved = dictionary_new();
    ASSERT_EQ(jbox_appendtodictionary(b, reinterpret_cast<t_object *>(saved)), 0);
    t_object *data = nullptr;
    ASSERT_EQ(dictionary_getatomarray(saved, S("data"), &data), 0);
    char *bytes = nullptr;
    t_atom_long len = 0;
    t_symbol *type = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(data, &bytes, &len, &type), 0);
    EXPECT_EQ(type, S("png"));
    EXPECT_GT(len, 8);
    EXPECT_EQ(std::string(bytes, 4), "\x89PNG");
    sysmem_freeptr(bytes);

    object_free(b);
    // The copy stands lower down, and its picture file name is gone.
    t_atom r[4];
    atom_setfloat(r, 0);
    atom_setfloat(r + 1, 100);
    atom_setfloat(r + 2, 60);
    atom_setfloat(r + 3, 30);
    dictionary_appendatoms(saved, S("patching_rect"), 4, r);
    dictionary_appendsym(saved, S("pic"), S("fpicgone.png"));
    PostCapture posts;
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, S("box"), reinterpret_cast<t_object *>(saved));
    t_object *copy = newobject_fromdictionary(p, outer);
    object_free(outer);
    ASSERT_NE(copy, nullptr);
    expectHalves(draw(), 0, 100, 60, 30);
    // Without embedding, nothing is saved.
    object_attr_setlong(copy, S("embed"), 0);
    t_dictionary *plain = dictionary_new();
    jbox_appendtodictionary(copy, reinterpret_cast<t_object *>(plain));
    EXPECT_FALSE(dictionary_hasentry(plain, S("data")));
    object_free(plain);
}

TEST_F(PictureBox, AMissingOrDamagedPictureLeavesAnEmptyBoxWithAMessage) {
    PostCapture posts;
    t_object *missing = make("@zamclass fpic @patching_rect 0. 0. 80. 40. @pic fpicnothere.png @autofit 1");
    t_object *broken = make("@zamclass fpic @patching_rect 100. 0. 80. 40. @pic fpicbroken.png @autofit 1");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(posts.has("fpic: can't find fpicnothere.png", 1)) << posts.dump();
    EXPECT_TRUE(posts.has("fpic: can't read fpicbroken.png", 1)) << posts.dump();
    t_object *huge = nullptr;
    const long grew = peakmem::growth_kb(
        [&] { huge = make("@zamclass fpic @patching_rect 200. 0. 80. 40. @pic fpichuge.gif @autofit 1"); });
    ASSERT_NE(huge, nullptr);
    EXPECT_LT(grew, 32 * 1024) << "kB";
    EXPECT_TRUE(posts.contains("fpichuge.gif: the file's 35 bytes cannot hold an image of 16000 x 16000 pixels"))
        << posts.dump();
    EXPECT_TRUE(posts.has("fpic: can't read fpichuge.gif", 1)) << posts.dump();
    t_atom junk[3];
    atom_setlong(junk, 50);
    atom_setsym(junk + 1, S("png"));
    atom_setsym(junk + 2, S("????"));
    object_attr_setvalueof(missing, S("data"), 3, junk);
    EXPECT_TRUE(posts.has("fpic: the picture data can't be read", 1)) << posts.dump();
    const juce::Image img = draw();
    EXPECT_LT(distance(img.getPixelAt(40, 20), background()), 8);
    EXPECT_LT(distance(img.getPixelAt(140, 20), background()), 8);
    EXPECT_LT(distance(img.getPixelAt(240, 20), background()), 8);
}

} // namespace
