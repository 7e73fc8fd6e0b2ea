// Pictures of a patcher view drawn into images without a desktop: the
// canvas at a zoom (size, background and box border by pixel probes, the
// view's zoom and scroll left as they were), one box at zoom 4 without its
// selection frame, and PNG export read back with libpng: the pixel size and
// the resolution chunk for each resolution (the preference for none), the
// span of the selection or the whole content, the save dialog's offer and
// its cancelling, the empty patcher's message, and the view's messages and
// command that lead there; and on a real window (run under xvfb-run), that
// the export of the visible canvas is what the window shows, and that the
// window shows the same before and after an export at another zoom.
#include "zam_test_support.h"
#include "holder_window.h"
#include "patcher_window.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_queries.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_patcherimages.h"
#include "zam/zam_prefs.h"
#include "zam/zam_typedwrap.h"

#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S_(const char *s) { return gensym(s); }

// Two object boxes, and a third far out so that the 400 x 300 holder can
// scroll.
const char *kFixture =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"locked\" : 0, \"boxes\" : [ "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
    "\"patching_rect\" : [ 20.0, 30.0, 60.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-2\", \"text\" : \"* 2\", "
    "\"patching_rect\" : [ 150.0, 120.0, 80.0, 22.0 ] } }, "
    "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"- 3\", "
    "\"patching_rect\" : [ 900.0, 700.0, 60.0, 22.0 ] } } ], \"lines\" : [ ] } }";
// The same patcher without boxes, for the cases where export has nothing to draw.
const char *kEmpty = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], "
                     "\"boxes\" : [ ], \"lines\" : [ ] } }";

// Narrows the components to float, the 0 to 1 form that fromFloatRGBA takes, so that expected
// colours can be compared with pixels read from an image.
juce::Colour colour(const t_jrgba &c) {
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}
// The largest difference over the four channels, so 0 means equal and one channel that is off
// cannot be averaged away by the others. Alpha counts too: a transparent pixel does not pass for
// an opaque one of the same colour.
int distance(juce::Colour a, juce::Colour b) {
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}
// World pixels of a canvas coordinate: nearest, halves up.
int px(double v, double zoom) { return static_cast<int>(std::floor(v * zoom + 0.5)); }

// What libpng reads back from a file.
struct PngFile {
    // Stays false on each failure path of read_png. Check it before calling at(), because rgba is
    // then empty.
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    bool phys = false;
    png_uint_32 ppx = 0, ppy = 0;
    // -1 means that no resolution chunk was read; libpng's own units are 0 (unknown) and 1
    // (metre).
    int unit = -1;
    std::vector<png_uint_32> rgba; // one word a pixel, 0xRRGGBBAA
    // Pixels per metre times 0.0254 metres per inch, meaningful only when unit is the metre. The
    // chunk holds whole numbers, so the result is slightly off: 72 dpi is stored as 2835, which
    // reads back as 72.009. Round before comparing.
    double dpi() const { return ppx * 0.0254; }
    // No bounds check: x must be below width and y below height.
    juce::Colour at(int x, int y) const {
        const png_uint_32 w = rgba[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
        return juce::Colour(static_cast<juce::uint8>(w >> 24), static_cast<juce::uint8>(w >> 16),
                            static_cast<juce::uint8>(w >> 8), static_cast<juce::uint8>(w));
    }
};

// The read position handed to libpng as its io pointer. It borrows the bytes, so the vector must
// outlive the reading.
struct Reader {
    const std::vector<unsigned char> *bytes;
    size_t at;
};
// libpng's read callback: it must deliver exactly n bytes or not return at all. On a short file
// png_error does not come back here but jumps to the setjmp in read_png, so nothing after it runs.
void read_bytes(png_structp png, png_bytep out, size_t n) {
    auto *r = static_cast<Reader *>(png_get_io_ptr(png));
    if (r->at + n > r->bytes->size()) png_error(png, "short file");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
}

// The file's size, resolution chunk and pixels, as libpng reads them.
PngFile read_png(const std::string &file) {
    std::vector<unsigned char> data;
    {
        // The inner block ends the stream's life before setjmp is reached, so that no later jump
        // can involve it.
        std::ifstream in(file, std::ios::binary);
        if (!in) return PngFile{};
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The result and the buffers are declared ahead of setjmp: in C++ a longjmp must not skip the
    // destructor of an object created after it.
    PngFile r;
    Reader reader{&data, 0};
    std::vector<unsigned char> bytes;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp gives 0 when first passed and nonzero when png_error jumps back, so one branch
    // handles both failed creation and a bad file. The order of the tests matters, since
    // png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // A fresh result rather than r, which may be half filled when the error comes in the
        // middle of reading.
        return PngFile{};
    }
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // Returns 0 when the file has no resolution chunk, which leaves phys false and unit at -1.
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        r.phys = true;
        r.ppx = x;
        r.ppy = y;
        r.unit = unit;
    }
    // Rows as 8-bit RGBA.
    png_set_expand(png);
    // Together with the expansion before it and the two calls after it, this brings palette, grey,
    // 16-bit and alpha-less files to the same four bytes a pixel. The buffer size and the packing
    // below rely on that.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Applies the transformations requested above to the row layout, so it comes after the last of
    // them and before any row is read.
    png_read_update_info(png, info);
    bytes.resize(static_cast<size_t>(r.width) * r.height * 4);
    rows.resize(r.height);
    // The row pointers lead into one continuous block, so bytes must not be resized once they are
    // set.
    for (png_uint_32 i = 0; i < r.height; i++) rows[i] = bytes.data() + static_cast<size_t>(i) * r.width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    r.rgba.resize(static_cast<size_t>(r.width) * r.height);
    // Packs with shifts instead of copying words, so the layout does not depend on the machine's
    // byte order: red is in the top byte and alpha in the lowest, as at() unpacks them.
    for (size_t i = 0; i < r.rgba.size(); i++)
        r.rgba[i] = (png_uint_32(bytes[i * 4]) << 24) | (png_uint_32(bytes[i * 4 + 1]) << 16) |
                    (png_uint_32(bytes[i * 4 + 2]) << 8) | bytes[i * 4 + 3];
    // Set last, once size, resolution and pixels are complete.
    r.ok = true;
    return r;
}

// Any failure of stat counts as absent, including a folder on the way that does not exist.
bool exists(const std::string &file) {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0;
}

// The save dialog's stand-in: what it was asked, and its answer (a path, or
// cancel when empty).
std::vector<zam_dialog_request> g_asked;
std::string g_answer;
// Records the request before answering, so that a test can count the dialogs of cancelled exports
// too.
zam_dialog_reply answer_dialog(const zam_dialog_request &req) {
    g_asked.push_back(req);
    zam_dialog_reply r;
    r.accepted = !g_answer.empty();
    r.path = g_answer;
    return r;
}

// Each test opens a patcher through open() or openFile(), which leave the patcher in p, its view
// in v and the view's component in pc. The fixture frees p and v; pc belongs to the view and is
// not freed here.
class ViewImages : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates JUCE's message manager if there is none yet, before any component is made.
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("imagetestwind");
        // The previous runner is kept so that TearDown can put it back; until then, a save dialog
        // ends in answer_dialog.
        old_runner = dialogs_setrunner(answer_dialog);
        // The request list and the answer are globals and would otherwise carry over from the test
        // before.
        g_asked.clear();
        g_answer.clear();
        // Pins the preference, so that an export asked for at 0 dpi has a known resolution of 72.
        // Tests may change it; TearDown sets it to 72 again.
        preferences_setlong("export_dpi", 72);
    }
    void TearDown() override {
        if (v) object_free(v);
        if (p) object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
        dialogs_setrunner(old_runner);
        preferences_setlong("export_dpi", 72);
    }
    // A failed ASSERT in a helper leaves only that helper. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE; without it the test would go on with null pointers.
    void open(const char *text) {
        p = treetest::load_text(text);
        ASSERT_NE(p, nullptr);
        ASSERT_NO_FATAL_FAILURE(show());
    }
    // The patcher of a file in the folder.
    void openFile(const TempFolder &dir, const char *name, const char *text) {
        dir.write(name, text);
        // Loading from disk gives the patcher a file name and a folder, which the save dialog test
        // expects to see offered.
        p = static_cast<t_object *>(jpatcher_load(name, dir.path(), 0, nullptr));
        ASSERT_NE(p, nullptr);
        ASSERT_NO_FATAL_FAILURE(show());
    }
    // Makes the view for p. The window name must be the one SetUp passed to setup_holder_window,
    // and the component is fetched only after "vis" has been sent.
    void show() {
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S_("imagetestwind"));
        v = static_cast<t_object *>(object_new_typed(S_("nobox"), S_("patcherview"), 2, av));
        ASSERT_NE(v, nullptr);
        object_method(v, S_("vis"));
        pc = view_of(v)->component;
        ASSERT_NE(pc, nullptr);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S_(id)); }
    t_jboxdrawparams params(t_object *b) {
        // Zeroed first, so that a field the call leaves alone reads as 0.
        t_jboxdrawparams d{};
        jbox_getdrawparams(b, v, &d);
        return d;
    }
    // A locked view over a plain background of its own colour, so that
    // nothing but the boxes is drawn on it.
    juce::Colour lockOverColour() {
        t_atom a[4];
        atom_setfloat(a, 0.2f);
        atom_setfloat(a + 1, 0.4f);
        atom_setfloat(a + 2, 0.6f);
        atom_setfloat(a + 3, 1);
        object_attr_setvalueof(p, S_("locked_bgcolor"), 4, a);
        // Locking comes before the colour is read: the value returned is what the component now
        // uses, and the probes compare with that rather than with the numbers set above.
        patcherview_setlocked(v, 1);
        return pc->getCurrentBackgroundColour();
    }
    // Selects the boxes in the order of the ids given, which lets a test check that the order
    // survives. An unknown id would put a null object in the list.
    void select(std::vector<const char *> ids) {
        std::vector<t_atom> av(ids.size());
        for (size_t i = 0; i < ids.size(); i++) atom_setobj(&av[i], box(ids[i]));
        pc->setSelectedBoxes(static_cast<t_atom_long>(av.size()), av.data());
    }
    // The selected boxes in the order the component reports them. The array comes back allocated
    // and is released here.
    std::vector<t_object *> selection() {
        std::vector<t_object *> r;
        t_atom_long n = 0;
        t_atom *av = nullptr;
        pc->getSelectedBoxes(&n, &av, 0, 0);
        for (t_atom_long i = 0; i < n; i++) r.push_back(static_cast<t_object *>(atom_getobj(av + i)));
        if (av) sysmem_freeptr(av);
        return r;
    }
    juce::Point<int> scroll() { return pc->getViewport()->getViewPosition(); }
    // Returns a reference-counted handle, so the pixels stay valid in the caller's image even
    // after the surface is destroyed. A null surface gives a null image with size 0.
    static juce::Image image(t_jsurface *s) { return s ? s->image : juce::Image(); }

    zam_dialog_runner old_runner = nullptr;
    t_object *p = nullptr, *v = nullptr;
    PatcherComponent *pc = nullptr;
};

// ---- The canvas at a zoom. ----

TEST_F(ViewImages, ThePictureOfACanvasRectangleShowsTheBackgroundAndTheBoxBorderAtEachZoom) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    const juce::Colour bg = lockOverColour();
    const t_jboxdrawparams d = params(box("obj-1"));
    // These two guards keep the probes meaningful: without a border, or with one close to the
    // background colour, a wrong picture could pass.
    ASSERT_GT(d.d_borderthickness, 0);
    const juce::Colour border = colour(d.d_bordercolor);
    ASSERT_GT(distance(border, bg), 40);
    t_rect b{0, 0, 0, 0};
    jbox_get_patching_rect(box("obj-1"), &b);
    const t_rect r{10, 20, 250, 140};
    for (const double zoom : {1.0, 2.0, 0.5, 1.5, 4.0}) {
        t_jsurface *s = patcherview_dogetimage(v, &r, zoom);
        ASSERT_NE(s, nullptr) << zoom;
        const juce::Image img = image(s);
        // The size is the difference of the rounded edges: 10 to 260 across gives 390 - 15 = 375
        // pixels at zoom 1.5, and 130 - 5 = 125 at zoom 0.5.
        EXPECT_EQ(img.getWidth(), px(260, zoom) - px(10, zoom)) << zoom;
        EXPECT_EQ(img.getHeight(), px(160, zoom) - px(20, zoom)) << zoom;
        // The corner of the rectangle: background.
        EXPECT_LE(distance(img.getPixelAt(1, 1), bg), 2) << zoom;
        // Box obj-1 at x 20: its left border half way down (where the
        // border covers whole pixels), and left of it the background.
        const int bx = px(20, zoom) - px(10, zoom), by = px(b.y + b.height / 2, zoom) - px(20, zoom);
        // At 0.5 and 1.5 the border can cover part of a pixel and blend with its neighbours, so
        // its colour is compared only at whole zooms. At zoom 2 the probe column is 40 - 20 = 20.
        if (zoom == std::floor(zoom)) {
            EXPECT_LE(distance(img.getPixelAt(bx, by), border), 8) << zoom;
        }
        // Two pixels further left, so that a blended edge pixel at a fractional zoom does not
        // disturb the background probe.
        EXPECT_LE(distance(img.getPixelAt(bx - 2, by), bg), 2) << zoom;
        jgraphics_surface_destroy(s);
    }
}

TEST_F(ViewImages, APictureLeavesTheViewsZoomAndScrollAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    // The zoom is set before the scroll position, and both differ from a new view's values, so
    // that a picture which reset them would be noticed.
    ASSERT_TRUE(pc->ZoomTo(1.5));
    pc->getViewport()->setViewPosition(120, 90);
    const juce::Point<int> before = scroll();
    ASSERT_NE(before, juce::Point<int>(0, 0));
    const t_rect r{0, 0, 100, 100};
    // The last zoom is the one of an export at 1 dpi, where 100 units come to a single pixel.
    for (const double zoom : {1.0, 3.0, 1.0 / 72}) {
        t_jsurface *s = patcherview_dogetimage(v, &r, zoom);
        EXPECT_NE(s, nullptr) << zoom;
        jgraphics_surface_destroy(s);
        EXPECT_EQ(pc->getZoomFactor(), 1.5) << zoom;
        EXPECT_EQ(scroll(), before) << zoom;
    }
}

TEST_F(ViewImages, AnEmptyRectangleTakesTheWholeContentAndBadZoomsGiveNothing) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    const t_rect none{0, 0, 0, 0};
    // A null pointer and a rectangle without size must mean the same thing.
    for (const t_rect *r : {static_cast<const t_rect *>(nullptr), &none}) {
        t_jsurface *s = patcherview_dogetimage(v, r, 1.0);
        ASSERT_NE(s, nullptr);
        const juce::Image img = image(s);
        // The content reaches the far box's corner.
        t_rect far{0, 0, 0, 0};
        jbox_get_patching_rect(box("obj-3"), &far);
        // In the fixture the far box ends at 900 + 60 = 960 across and 700 + 22 = 722 down; at
        // zoom 1 units and pixels are the same.
        EXPECT_GE(img.getWidth(), far.x + far.width);
        EXPECT_GE(img.getHeight(), far.y + far.height);
        EXPECT_EQ(img.getWidth(), pc->getPatcherContentComponent()->getWidth());
        jgraphics_surface_destroy(s);
    }
    const t_rect r{0, 0, 100, 100};
    // NaN is listed on its own because a test such as zoom <= 0 is false for it and would let it
    // through.
    for (const double zoom : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()})
        EXPECT_EQ(patcherview_dogetimage(v, &r, zoom), nullptr) << zoom;
    // Beyond 2^28 pixels: refused, and the view keeps its zoom.
    EXPECT_EQ(patcherview_dogetimage(v, &r, 200.0), nullptr);
    // 100 units at zoom 200 are 20000 pixels a side, 400000000 in all, against a limit of
    // 268435456.
    EXPECT_EQ(pc->getZoomFactor(), 1.0);
    EXPECT_EQ(patcherview_dogetimage(nullptr, &r, 1.0), nullptr);
}

TEST_F(ViewImages, TheViewsImageMessagesAnswerSurfaces) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    t_rect r{0, 0, 120, 80};
    // This message has no zoom argument and draws at zoom 1, so 120 x 80 units give as many
    // pixels.
    auto *s = static_cast<t_jsurface *>(object_method(v, S_("getimage"), &r));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(image(s).getWidth(), 120);
    EXPECT_EQ(image(s).getHeight(), 80);
    jgraphics_surface_destroy(s);
    // "getzoomedimage" takes its zoom as a double: called through its function.
    auto fn = reinterpret_cast<t_jsurface *(*)(t_object *, t_rect *, double)>(zgetfn(v, S_("getzoomedimage")));
    ASSERT_NE(fn, nullptr);
    s = fn(v, &r, 2.5);
    ASSERT_NE(s, nullptr);
    // 120 x 2.5 = 300 and 80 x 2.5 = 200.
    EXPECT_EQ(image(s).getWidth(), 300);
    EXPECT_EQ(image(s).getHeight(), 200);
    jgraphics_surface_destroy(s);
}

// ---- One box. ----

TEST_F(ViewImages, TheBoxImageIsTheBoxAtZoomFourWithoutItsSelection) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    t_object *b = box("obj-2");
    const juce::Colour border = colour(params(b).d_bordercolor);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(b, &r);
    auto get = [&](t_object *which, t_rect *rect) {
        return static_cast<t_jsurface *>(object_method(v, S_("getboximage"), which, rect));
    };
    // Taken before anything is selected, as the reference for the later picture. The fixture's 80
    // x 22 box gives 320 x 88 pixels.
    t_jsurface *plain = get(b, &r);
    ASSERT_NE(plain, nullptr);
    const juce::Image unselected = image(plain);
    EXPECT_EQ(unselected.getWidth(), std::lround(4 * r.width));
    EXPECT_EQ(unselected.getHeight(), std::lround(4 * r.height));
    // The picture starts at the box's own corner: border at its left edge.
    EXPECT_LE(distance(unselected.getPixelAt(1, unselected.getHeight() / 2), border), 8);
    EXPECT_GT(distance(unselected.getPixelAt(200, 30), border), 8) << "the fill inside";

    // Scrolled away from the origin, so that a lost scroll position would show up below.
    pc->getViewport()->setViewPosition(100, 60);
    const juce::Point<int> before = scroll();
    // At zoom 1 (three units of margin) the plain drawing shows the
    // selection; the box image must not.
    BoxComponent *bc = pc->boxComponentFromBox(b);
    // The probe is 3 units of margin plus an offset of 50 and 8 inside the box, about where pixel
    // (200, 30) lies in the picture at zoom 4.
    const juce::Colour fill = bc->createComponentSnapshot(bc->getLocalBounds(), false).getPixelAt(3 + 50, 3 + 8);
    // The order is deliberately not the order of the boxes in the file, so that a selection
    // restored in file order would fail the check below.
    select({"obj-3", "obj-2"});
    const juce::Colour tinted = bc->createComponentSnapshot(bc->getLocalBounds(), false).getPixelAt(3 + 50, 3 + 8);
    // Proves that selecting does change the ordinary drawing at this spot; otherwise the
    // comparison below would pass without showing anything.
    ASSERT_GT(distance(fill, tinted), 10);
    t_jsurface *s = get(b, &r);
    ASSERT_NE(s, nullptr);
    const juce::Image img = image(s);
    // No selection fill: every probe as in the unselected picture.
    for (const auto &pt : {juce::Point<int>(200, 30), juce::Point<int>(20, 70), juce::Point<int>(300, 10)})
        EXPECT_LE(distance(img.getPixelAt(pt.x, pt.y), unselected.getPixelAt(pt.x, pt.y)), 2) << pt.toString();
    // The selection, its order, the zoom and the scroll as they were.
    EXPECT_EQ(selection(), (std::vector<t_object *>{box("obj-3"), b}));
    EXPECT_EQ(pc->getZoomFactor(), 1.0);
    EXPECT_EQ(scroll(), before);
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(plain);

    // A box of another patcher has no component here.
    t_object *other = treetest::load_text(kFixture);
    ASSERT_NE(other, nullptr);
    // The id exists in both patchers, so this also catches a lookup that goes by id instead of by
    // the box object itself.
    EXPECT_EQ(get(jpatcher_getboxfromid(other, S_("obj-1")), &r), nullptr);
    object_free(other);
    EXPECT_EQ(get(nullptr, &r), nullptr);
}

// ---- PNG export. ----

TEST_F(ViewImages, ExportWritesThePictureAtTheResolutionAndMarksItWithIt) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    TempFolder dir("viewimages");
    // Starts at the corner of box obj-1, which is what the pixel probe after the loop relies on.
    const t_rect r{20, 30, 210, 112};
    // Resolutions asked for, with the preference "export_dpi" (taken for
    // none), and the resolution drawn and written: never below one dot per
    // inch, so that the zoom is never 0.
    const struct {
        // A positive request wins over the preference, as in {72, 150, 72}; 0 and negative
        // requests take the preference; and a preference of 0 is raised to 1.
        t_atom_long asked, preference, used;
    } cases[] = {{36, 72, 36},  {72, 150, 72}, {100, 72, 100}, {144, 72, 144}, {300, 72, 300},
                 {1, 72, 1},    {0, 150, 150}, {-5, 150, 150}, {0, 0, 1}};
    // Numbers the files by case: out3.png is the 144 dpi case read after the loop, so reordering
    // the table changes what that probe sees.
    int n = 0;
    for (const auto &c : cases) {
        preferences_setlong("export_dpi", c.preference);
        // Makes sure the preference really holds the case's value, 0 included, before the export
        // depends on it.
        ASSERT_EQ(preferences_getlong("export_dpi"), c.preference);
        const std::string file = dir.sys("out" + std::to_string(n++) + ".png");
        ASSERT_EQ(patcherview_doexportimage(v, file.c_str(), c.asked, &r), 0) << c.asked;
        const PngFile png = read_png(file);
        ASSERT_TRUE(png.ok) << c.asked;
        const double zoom = c.used / 72.0;
        // The edges are rounded, not the width. At 100 dpi the zoom is 1.389, and 20 to 230
        // becomes 28 to 319, which is 291 pixels; rounding 210 x 1.389 would give 292.
        EXPECT_EQ(png.width, static_cast<png_uint_32>(px(230, zoom) - px(20, zoom))) << c.asked;
        EXPECT_EQ(png.height, static_cast<png_uint_32>(px(142, zoom) - px(30, zoom))) << c.asked;
        ASSERT_TRUE(png.phys) << c.asked;
        EXPECT_EQ(png.unit, PNG_RESOLUTION_METER);
        EXPECT_EQ(png.ppx, png.ppy);
        // Rounded because the chunk stores whole pixels per metre: 1 dpi is written as 39, which
        // reads back as 0.99.
        EXPECT_EQ(std::lround(png.dpi()), c.used) << c.asked;
        EXPECT_EQ(pc->getZoomFactor(), 1.0);
    }
    // The written pixels: box obj-1's border at 144 dpi (zoom 2).
    const PngFile two = read_png(dir.sys("out3.png"));
    ASSERT_TRUE(two.ok);
    // At zoom 2 the box is 44 pixels high, so row 22 is half way down its left edge.
    EXPECT_LE(distance(two.at(1, 22), colour(params(box("obj-1")).d_bordercolor)), 8);
}

TEST_F(ViewImages, WithoutARectangleExportTakesTheSelectionsSpanElseTheWholeContent) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    TempFolder dir("viewimages");
    const std::string whole = dir.sys("whole.png"), span = dir.sys("span.png");
    // 144 dpi is zoom 2, so the file must match the size of the direct picture taken at 2.0 below.
    // Nothing has been selected by the test yet.
    ASSERT_EQ(patcherview_doexportimage(v, whole.c_str(), 144, nullptr), 0);
    t_jsurface *all = patcherview_dogetimage(v, nullptr, 2.0);
    ASSERT_NE(all, nullptr);
    PngFile png = read_png(whole);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, static_cast<png_uint_32>(image(all).getWidth()));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(image(all).getHeight()));
    jgraphics_surface_destroy(all);

    select({"obj-1", "obj-2"});
    // A width of 0 is enough to make the rectangle empty, whatever its height, so the selection
    // decides the area.
    const t_rect empty{5, 5, 0, 40};
    ASSERT_EQ(patcherview_doexportimage(v, span.c_str(), 144, &empty), 0);
    png = read_png(span);
    ASSERT_TRUE(png.ok);
    t_rect s{0, 0, 0, 0};
    t_atom av[2];
    atom_setobj(av, box("obj-1"));
    atom_setobj(av + 1, box("obj-2"));
    // The expected area comes from the patcher's own span of the two boxes, not from literals,
    // since a span need not be just the union of their rectangles.
    jpatcher_boxspan(p, v, 2, av, &s);
    ASSERT_GT(s.width, 0);
    EXPECT_EQ(png.width, static_cast<png_uint_32>(px(s.x + s.width, 2) - px(s.x, 2)));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(px(s.y + s.height, 2) - px(s.y, 2)));
    EXPECT_EQ(selection().size(), 2u);
}

TEST_F(ViewImages, WithoutAFileNameTheSaveDialogChoosesOrCancels) {
    TempFolder dir("viewimages");
    ASSERT_NO_FATAL_FAILURE(openFile(dir, "doc.zampat", kFixture));
    const t_rect r{0, 0, 100, 50};
    const std::string chosen = dir.sys("chosen.png");
    g_answer = chosen;
    ASSERT_EQ(patcherview_doexportimage(v, nullptr, 0, &r), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].kind, zam_dialog_request::Save);
    EXPECT_EQ(g_asked[0].default_name, std::string(jpatcher_get_name(p)->s_name) + ".png");
    EXPECT_EQ(g_asked[0].key, ZAM_FOURCC('e', 'x', 'p', 'i'));
    // In the patcher's folder.
    std::string start = g_asked[0].start_folder;
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    // Trailing slashes were removed first, so the comparison does not depend on how the dialog's
    // folder is written.
    EXPECT_EQ(start, dir.dir());
    const PngFile png = read_png(chosen);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 100u);
    EXPECT_EQ(std::lround(png.dpi()), 72);

    // Cancelled: nothing written, and an empty file name asks too.
    g_asked.clear();
    g_answer.clear();
    EXPECT_EQ(patcherview_doexportimage(v, "", 144, &r), -1);
    EXPECT_EQ(g_asked.size(), 1u);
    EXPECT_FALSE(exists(dir.sys("chosen.png.png")));
    EXPECT_EQ(patcherview_doexportimage(v, nullptr, 144, &r), -1);
    EXPECT_EQ(g_asked.size(), 2u);
    // The cancelled calls asked for 144 dpi, so a file still marked 72 shows that neither of them
    // wrote over it.
    const PngFile again = read_png(chosen);
    EXPECT_EQ(std::lround(again.dpi()), 72) << "the earlier file is left alone";
}

TEST_F(ViewImages, AnEmptyPatcherPostsItsMessageAndWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(open(kEmpty));
    TempFolder dir("viewimages");
    const std::string file = dir.sys("empty.png");
    // Created before the export, so that the message posted during the call is captured.
    PostCapture posts;
    EXPECT_EQ(patcherview_doexportimage(v, file.c_str(), 144, nullptr), -1);
    EXPECT_TRUE(posts.has("export image: nothing to do since patcher is empty")) << posts.dump();
    EXPECT_FALSE(exists(file));
    // With an answer ready, a dialog that did appear would be accepted, and the missing file below
    // would then be a real check.
    g_answer = dir.sys("asked.png");
    EXPECT_EQ(patcherview_doexportimage(v, nullptr, 0, nullptr), -1);
    EXPECT_TRUE(g_asked.empty()) << "no dialog for an empty patcher";
    EXPECT_FALSE(exists(g_answer));
    // The command is off while the patcher is empty, on with its boxes.
    EXPECT_EQ(object_commandenabled(v, S_("exportimage")), 0);
    t_object *b = newobject_sprintf(p, "@zamclass newobj @text \"+ 1\" @patching_rect 20 20 60 22");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_commandenabled(v, S_("exportimage")), 1);
}

TEST_F(ViewImages, ExportFailuresSayWhyAndWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    TempFolder dir("viewimages");
    const t_rect r{0, 0, 100, 50};
    PostCapture posts;
    const std::string missing = dir.sys("no/such/folder/x.png");
    EXPECT_EQ(patcherview_doexportimage(v, missing.c_str(), 72, &r), -1);
    EXPECT_FALSE(exists(missing));
    // A resolution whose picture would be too large.
    const std::string huge = dir.sys("huge.png");
    // The zoom would be 1000000 / 72, about 13889, making the 100 units some 1.39 million pixels
    // wide.
    EXPECT_EQ(patcherview_doexportimage(v, huge.c_str(), 1000000, &r), -1);
    EXPECT_FALSE(exists(huge));
    EXPECT_EQ(pc->getZoomFactor(), 1.0);
    // One post at least for each of the two failures above; the null view is tried only after this
    // count.
    EXPECT_GE(posts.count(), 2u) << posts.dump();
    EXPECT_TRUE(posts.contains("export image")) << posts.dump();
    EXPECT_EQ(patcherview_doexportimage(nullptr, huge.c_str(), 72, &r), -1);
}

// ---- The messages and the command. ----

TEST_F(ViewImages, DoexportimageAndTheExportCommandReachTheExport) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    TempFolder dir("viewimages");
    // The atoms of the global object's "exportimage": file, dpi, rectangle.
    const std::string file = dir.sys("typed.png");
    // The last four atoms are x, y, width and height, not two corners: 60 x 22 at 144 dpi gives
    // the 120 x 44 pixels expected below.
    t_atom av[6];
    atom_setsym(av, gensym(file.c_str()));
    atom_setlong(av + 1, 144);
    atom_setfloat(av + 2, 20);
    atom_setfloat(av + 3, 30);
    atom_setfloat(av + 4, 60);
    atom_setfloat(av + 5, 22);
    object_method_typed(v, S_("doexportimage"), 6, av, nullptr);
    PngFile png = read_png(file);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 120u);
    EXPECT_EQ(png.height, 44u);
    EXPECT_EQ(std::lround(png.dpi()), 144);
    EXPECT_TRUE(g_asked.empty());

    // The command: the dialog, the preferred resolution, the whole content.
    preferences_setlong("export_dpi", 96);
    g_answer = dir.sys("command.png");
    t_atom rv;
    object_method_typed(v, S_("exportimage"), 0, nullptr, &rv);
    ASSERT_EQ(g_asked.size(), 1u);
    png = read_png(g_answer);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(std::lround(png.dpi()), 96);
    EXPECT_EQ(object_commandenabled(v, S_("exportimage")), 3);
}

TEST_F(ViewImages, TheGlobalObjectsExportimageWritesThroughThePatchersView) {
    ASSERT_NO_FATAL_FAILURE(open(kFixture));
    // The message below names a patcher and no view, so the first view has to be the one under
    // test.
    ASSERT_EQ(jpatcher_getfirstview(p), v);
    TempFolder dir("viewimages");
    t_symbol *name = S_("viewimages_doc");
    // Binds a name to the patcher, because the global message receives its target as a symbol.
    name->s_thing = p;
    const std::string file = dir.sys("global.png");
    t_atom av[7];
    atom_setsym(av, name);
    atom_setsym(av + 1, gensym(file.c_str()));
    atom_setlong(av + 2, 100);
    atom_setfloat(av + 3, 20);
    atom_setfloat(av + 4, 30);
    atom_setfloat(av + 5, 72);
    atom_setfloat(av + 6, 36);
    object_method_typed(S_("zam")->s_thing, S_("exportimage"), 7, av, nullptr);
    // Symbols outlive the test, while TearDown frees the patcher; the binding is cleared so that
    // the name does not keep a dangling pointer.
    name->s_thing = nullptr;
    const PngFile png = read_png(file);
    ASSERT_TRUE(png.ok);
    // At 100 dpi the edges 20 and 92 fall on 28 and 128, giving 100; 30 and 66 fall on 42 and 92,
    // giving 50.
    EXPECT_EQ(png.width, 100u);
    EXPECT_EQ(png.height, 50u);
    EXPECT_EQ(std::lround(png.dpi()), 100);
}

// ---- On a real window. ----

class ViewImagesWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // The skip returns before the window is started, and the test body does not run.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_NO_FATAL_FAILURE(open(kFixture));
    }
    // Also runs after a skip or a failed start, so close() has to cope with a window that was
    // never opened.
    void TearDown() override { close(); }
    // The viewport's visible area as the window shows it.
    juce::Image shown(const std::string &name) {
        // The snapshot is taken from the top-level window and cut to the viewport, so it includes
        // whatever the window draws there. Its scale of 1 keeps one pixel to one unit of the
        // window.
        PatcherViewport *vp = pc->getViewport();
        const juce::Rectangle<int> area(0, 0, vp->getViewWidth(), vp->getViewHeight());
        return wintest::keep_png(top->createComponentSnapshot(top->getLocalArea(vp, area), true, 1.0f), name);
    }
    // The canvas rectangle the viewport shows.
    t_rect visibleCanvas() {
        // Converts the top left and bottom right corners of the visible area to canvas coordinates
        // and takes their difference, so zoom and scroll are both accounted for.
        PatcherViewport *vp = pc->getViewport();
        const juce::Point<int> at = vp->getViewPosition();
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        pc->componentPositionToCanvas(pc->getPatcherContentComponent(), at.x, at.y, &x0, &y0);
        pc->componentPositionToCanvas(pc->getPatcherContentComponent(), at.x + vp->getViewWidth(),
                                      at.y + vp->getViewHeight(), &x1, &y1);
        return t_rect{x0, y0, x1 - x0, y1 - y0};
    }
    // Counts pixels further apart than a small tolerance. It walks over the size of a and at()
    // checks no bounds, so the caller must first assert that both sizes are equal.
    static int differing(const juce::Image &a, const PngFile &b) {
        int n = 0;
        for (int y = 0; y < a.getHeight(); y++)
            for (int x = 0; x < a.getWidth(); x++)
                if (wintest::colour_distance(a.getPixelAt(x, y), b.at(x, y)) > 6) n++;
        return n;
    }
};

TEST_F(ViewImagesWindow, TheExportOfTheVisibleCanvasIsWhatTheWindowShows) {
    TempFolder dir("viewimages");
    // Away from the origin, so that an export ignoring the rectangle's position would not match.
    pc->getViewport()->setViewPosition(40, 30);
    wintest::settle(4);
    const juce::Image screen = shown("viewimages_shown");
    const t_rect r = visibleCanvas();
    const std::string file = dir.sys("visible.png");
    // 72 dpi is zoom 1, which makes the file comparable with the window pixel by pixel.
    ASSERT_EQ(patcherview_doexportimage(v, file.c_str(), 72, &r), 0);
    const PngFile png = read_png(file);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, static_cast<png_uint_32>(screen.getWidth()));
    ASSERT_EQ(png.height, static_cast<png_uint_32>(screen.getHeight()));
    EXPECT_EQ(differing(screen, png), 0);
}

TEST_F(ViewImagesWindow, AnExportAtAnotherZoomLeavesTheWindowAsItWas) {
    TempFolder dir("viewimages");
    ASSERT_TRUE(pc->ZoomTo(1.5));
    pc->getViewport()->setViewPosition(60, 50);
    wintest::settle(4);
    const juce::Point<int> at = pc->getViewport()->getViewPosition();
    const juce::Image before = shown("viewimages_before");
    const std::string file = dir.sys("zoomed.png");
    // 300 dpi is a zoom of about 4.17, well away from the window's 1.5, and without a rectangle
    // the export is not limited to the visible part.
    ASSERT_EQ(patcherview_doexportimage(v, file.c_str(), 300, nullptr), 0);
    wintest::settle(4);
    EXPECT_EQ(pc->getZoomFactor(), 1.5);
    EXPECT_EQ(pc->getViewport()->getViewPosition(), at);
    const juce::Image after = shown("viewimages_after");
    int n = 0;
    for (int y = 0; y < before.getHeight(); y++)
        for (int x = 0; x < before.getWidth(); x++)
            if (wintest::colour_distance(before.getPixelAt(x, y), after.getPixelAt(x, y)) > 6) n++;
    EXPECT_EQ(n, 0);
    // Confirms that the file was really drawn for the other resolution, so that the unchanged
    // window means something.
    EXPECT_EQ(std::lround(read_png(file).dpi()), 300);
}

} // namespace
