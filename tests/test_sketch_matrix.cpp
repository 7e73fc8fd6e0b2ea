// "sketch_image" and named matrices of the video library, through a fake
// library bound to "vortel": planes map to channels, and the library's
// answers (type, planes, dimensions, strides) are checked before any cell
// is touched.  (Its own program: the kernel remembers the library for the
// run.)
#include "zam_test_support.h"

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

struct FakeMatrix {
    t_sketch_matrix_info info{};
    std::vector<unsigned char> data;
    long lock = 0;
    int locks = 0;
    int setinfos = 0;
    t_int32 max_side = 1 << 20; // the library keeps sizes up to this
    bool lie_data = false;      // answers no data

    // The plane count must be set before reshape, which derives the strides from it. Lock,
    // counters, max_side and lie_data survive, so a test may set them first.
    void make(t_symbol *type, int planes, int w, int h, int rowpad = 0) {
        info = t_sketch_matrix_info{};
        info.type = type;
        info.planecount = planes;
        info.dimcount = 2;
        reshape(w, h, rowpad);
    }
    // Strides count bytes at one byte a plane, whatever the type. Three by two cells of four
    // planes with rowpad 8 give strides 4 and 3 * 4 + 8 = 20, and 40 zeroed bytes. Older contents
    // are lost.
    void reshape(int w, int h, int rowpad = 0) {
        info.dim[0] = std::min(w, max_side);
        info.dim[1] = std::min(h, max_side);
        info.dimstride[0] = info.planecount;
        info.dimstride[1] = info.dim[0] * info.planecount + rowpad;
        data.assign((size_t)info.dimstride[1] * (size_t)info.dim[1], 0);
    }
    unsigned char *cell(int i, int j) { return data.data() + (size_t)j * info.dimstride[1] + (size_t)i * info.dimstride[0]; }
};

// A map keeps its elements in place as others are added, so addresses from lib_find and references
// held by tests stay valid until TearDownTestSuite clears it.
std::map<std::string, FakeMatrix> g_matrices;

// Here x is a FakeMatrix found by lib_find, s names the request and w0 carries a number or a
// pointer. Requests not listed get null.
void *lib_method(void *x, t_symbol *s, void *w0, void *, void *, void *, void *, void *, void *, void *, void *,
                 void *, void *, void *, void *, void *, void *, void *) {
    auto *m = static_cast<FakeMatrix *>(x);
    std::string sel = s->s_name;
    // Returning the former value lets the caller restore it with a second lock request.
    if (sel == "lock") {
        long prev = m->lock;
        m->lock = (long)(t_ptr_int)w0;
        m->locks++;
        return (void *)(t_ptr_int)prev;
    }
    if (sel == "getinfo") {
        *static_cast<t_sketch_matrix_info *>(w0) = m->info;
        return nullptr;
    }
    if (sel == "setinfo") {
        // Only the type and two dimensions are taken over. The plane count stays, row padding is
        // dropped and max_side may cut the size, so a caller must ask for the info again.
        const auto *in = static_cast<t_sketch_matrix_info *>(w0);
        m->setinfos++;
        m->info.type = in->type;
        m->reshape(in->dim[0], in->dim[1]);
        return nullptr;
    }
    if (sel == "getdata") {
        *static_cast<unsigned char **>(w0) = m->lie_data ? nullptr : m->data.data();
        return nullptr;
    }
    return nullptr;
}
void *lib_find(t_symbol *name) {
    auto it = g_matrices.find(name->s_name);
    return it == g_matrices.end() ? nullptr : &it->second;
}
void *lib_other(void *) { return nullptr; }

// The order counts: SetUpTestSuite binds entry 0 to lib_method and entry 2 to lib_find by index.
// The others get lib_other, which answers null.
const char *const kEntries[] = {"exp_vor_object_method",      "exp_vor_object_getmethod",
                                "exp_vor_object_findregistered", "exp_zam_vor_obex_vorob_get",
                                "exp_zam_vor_method_is_attr", "exp_zam_vor_obex_attrlist_get",
                                "exp_vor_mop_ioproc_tosym",   "exp_zam_vor_classex_get",
                                "exp_zam_defer_method",       "exp_zam_vor_usurp_method"};

// The library and g_matrices last for the whole suite while each test gets a new image, so tests
// name their matrices differently to avoid meeting leftovers.
class Matrices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        t_class *c = class_new("fake_vortel", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(lib_method), kEntries[0], A_CANT, 0);
        class_addmethod(c, M(lib_other), kEntries[1], A_CANT, 0);
        class_addmethod(c, M(lib_find), kEntries[2], A_CANT, 0);
        for (int i = 3; i < 10; i++) class_addmethod(c, M(lib_other), kEntries[i], A_CANT, 0);
        class_register(gensym("nobox"), c);
        s_lib = static_cast<t_object *>(object_alloc(c));
        gensym("vortel")->s_thing = s_lib;
    }
    static void TearDownTestSuite() {
        gensym("vortel")->s_thing = nullptr;
        object_free(s_lib);
        g_matrices.clear();
    }
    static t_object *s_lib;

    t_object *im = nullptr;
    void SetUp() override {
        t_atom a[2];
        atom_setlong(a, 4);
        atom_setlong(a + 1, 4);
        im = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("sketch_image"), 2, a));
        ASSERT_NE(im, nullptr);
    }
    void TearDown() override { object_free(im); }

    // Calls the handler directly to get its integer answer: 0 for a copy made, -1 for a refusal.
    // The message must be one the image has.
    t_atom_long send(const char *msg, const char *name) {
        typedef t_atom_long (*Handler)(void *, t_symbol *, long, t_atom *);
        auto h = reinterpret_cast<Handler>(reinterpret_cast<void (*)(void)>(object_getmethod(im, gensym(msg))));
        t_atom a;
        atom_setsym(&a, gensym(name));
        return h(im, gensym(msg), 1, &a);
    }
    std::array<int, 4> pixel(long x, long y) {
        unsigned char c[4] = {0, 0, 0, 0};
        sketch_native_image_getpixelchar(static_cast<t_sketch_native_image *>(object_method(im, gensym("getnative"))),
                                         x, y, c);
        return {c[0], c[1], c[2], c[3]};
    }
    std::vector<t_atom_long> size() {
        t_atom_long v[2] = {0, 0};
        object_attr_getlong_array(im, gensym("size"), 2, v);
        return {v[0], v[1]};
    }
};
t_object *Matrices::s_lib = nullptr;

TEST_F(Matrices, FromAMatrixPlanesBecomeAlphaRedGreenBlue) {
    FakeMatrix &m = g_matrices["from"];
    m.make(gensym("char"), 4, 3, 2, 8); // rows padded by 8 bytes
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++) {
            unsigned char *c = m.cell(i, j);
            c[0] = 200;                        // alpha
            c[1] = (unsigned char)(10 * i);    // red
            c[2] = (unsigned char)(10 * j);    // green
            c[3] = 7;                          // blue
        }
    // Starting from 5 tells a restored lock from one merely reset to 0. The two lock requests
    // counted below are the taking and the restoring.
    m.lock = 5;
    ASSERT_EQ(send("fromnamedmatrix", "from"), 0);
    EXPECT_EQ(size(), (std::vector<t_atom_long>{3, 2}));
    // Cell (2, 1) starts at byte 1 * 20 + 2 * 4 = 28; ignoring the padding would read byte 20
    // instead. Alpha moves from first in the cell to last in the pixel.
    EXPECT_EQ(pixel(2, 1), (std::array<int, 4>{20, 10, 7, 200}));
    EXPECT_EQ(m.locks, 2);
    EXPECT_EQ(m.lock, 5); // put back as it was
    EXPECT_EQ(send("fromnamedmatrix", "nobody"), -1);
}

TEST_F(Matrices, MatricesThatDoNotFitAreRefusedUntouched) {
    object_method_typed(im, gensym("clear"), 0, nullptr, nullptr);
    // A stride0 of 0 keeps the stride make computed, and stride1_less is taken off the row stride:
    // 6 * 4 - 4 = 20 bytes cannot hold a row of 24.
    struct {
        const char *what;
        t_symbol *type;
        int planes, dims, stride0, stride1_less;
        bool no_data;
    } cases[] = {
        {"one plane", gensym("char"), 1, 2, 0, 0, false},
        {"floats", gensym("float32"), 4, 2, 0, 0, false},
        {"one dimension", gensym("char"), 4, 1, 0, 0, false},
        {"rows shorter than their cells", gensym("char"), 4, 2, 0, 4, false},
        {"cells smaller than a pixel", gensym("char"), 4, 2, 2, 0, false},
        {"no data", gensym("char"), 4, 2, 0, 0, true},
    };
    for (auto &c : cases) {
        FakeMatrix &m = g_matrices[c.what];
        // Six by six differs from the image's four by four, so a resize made before the checks
        // would show in size().
        m.make(c.type, c.planes, 6, 6);
        m.info.dimcount = c.dims;
        if (c.stride0) m.info.dimstride[0] = c.stride0;
        m.info.dimstride[1] -= c.stride1_less;
        m.lie_data = c.no_data;
        EXPECT_EQ(send("fromnamedmatrix", c.what), -1) << c.what;
        EXPECT_EQ(size(), (std::vector<t_atom_long>{4, 4})) << c.what;
        EXPECT_EQ(m.lock, 0) << c.what;
    }
}

TEST_F(Matrices, AWideMatrixIsCopiedWithinTheImageBounds) {
    FakeMatrix &m = g_matrices["wide"];
    m.make(gensym("char"), 4, 9000, 1);
    // Column 8191 is the last that fits an image 8192 wide; plane 1 is red, the pixel's first
    // channel.
    m.cell(8191, 0)[1] = 99;
    ASSERT_EQ(send("fromnamedmatrix", "wide"), 0);
    EXPECT_EQ(size(), (std::vector<t_atom_long>{8192, 1}));
    EXPECT_EQ(pixel(8191, 0)[0], 99);
}

TEST_F(Matrices, ToAMatrix) {
    t_atom c[4];
    atom_setfloat(c, 1);
    atom_setfloat(c + 1, 0.5);
    atom_setfloat(c + 2, 0);
    atom_setfloat(c + 3, 1);
    object_method_typed(im, gensym("clear"), 4, c, nullptr);
    FakeMatrix &m = g_matrices["to"];
    m.make(gensym("float32"), 4, 1, 1);
    ASSERT_EQ(send("tonamedmatrix", "to"), 0);
    EXPECT_EQ(m.info.dim[0], 4);
    EXPECT_EQ(m.info.dim[1], 4);
    EXPECT_EQ(m.info.type, gensym("char"));
    const unsigned char *cell = m.cell(3, 3);
    // The clear colour red 1, green 0.5, blue 0, alpha 1 comes out alpha first, and 0.5 * 255 =
    // 127.5 is cut to 127.
    EXPECT_EQ((std::array<int, 4>{cell[0], cell[1], cell[2], cell[3]}), (std::array<int, 4>{255, 255, 127, 0}));
    // One plane: resized, nothing copied.
    FakeMatrix &one = g_matrices["one"];
    one.make(gensym("char"), 1, 1, 1);
    EXPECT_EQ(send("tonamedmatrix", "one"), -1);
    EXPECT_EQ(one.setinfos, 1);
    EXPECT_EQ(one.info.dim[0], 4);
    for (unsigned char b : one.data) EXPECT_EQ(b, 0);
    // A library that keeps a smaller size: only the cells it has.
    FakeMatrix &small = g_matrices["small"];
    // Set before make, which keeps it. The four by four image asks for its own size and gets 2 * 2
    // * 4 = 16 bytes, so copying must follow the size the matrix reports back.
    small.max_side = 2;
    small.make(gensym("char"), 4, 1, 1);
    EXPECT_EQ(send("tonamedmatrix", "small"), 0);
    EXPECT_EQ(small.data.size(), 16u);
    EXPECT_EQ(small.cell(1, 1)[1], 255);
}

} // namespace
