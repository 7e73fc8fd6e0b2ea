// The drawing service's image object "sketch_image": a native image that
// plug-ins make in "nobox" and drive with messages.  It reads image files
// through image import, takes snapshots of sketches and images, exchanges
// pixels with named matrices of the video library, and offers pixel,
// channel, keying, flipping, transposing and resampling operations.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include "core/objects/obex_method_internal.h"

#include "zam/zam.h"
#include "zam/zam_qtimage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Keeps one native bitmap per object, stored as blue, green, red, alpha bytes, beside a size that
// survives a failed allocation. An empty start, a snapshot, the size attribute and a matrix import
// go through make_empty, which swaps in a black image first. The messages read, swapxy and scale
// build a new image and hand it to replace_pixels. Pixel, channel and flip messages fill in
// default arguments and forward to the native image calls. The pixels pointer can be null after a
// failure, so code here that touches the bytes tests it. sketch_image_initclass must run before
// image_new can make an object.
struct t_sketch_image {
    t_object ob;
    void *obex;
    t_int32 size[2];
    t_sketch_native_image *pixels;
};

namespace {

// Null until sketch_image_initclass has finished; image_new and is_image both depend on that to
// refuse work before registration.
t_class *s_class = nullptr;

// The cast drops the real signature, so the argument types given at registration have to match the
// function by hand; the compiler can no longer check them.
template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Symbols are unique per string, so one lookup here lets later code compare and send messages by
// pointer.
struct Syms {
    t_symbol *nobox = gensym("nobox"), *getnative = gensym("getnative"), *fsaa = gensym("fsaa");
    t_symbol *red = gensym("red"), *chr = gensym("char"), *lock = gensym("lock"), *getinfo = gensym("getinfo");
    t_symbol *setinfo = gensym("setinfo"), *getdata = gensym("getdata");
};
// The static is built on the first call and not at load time, so gensym runs only once something
// in this code needs a symbol.
const Syms &syms() {
    static Syms s;
    return s;
}

// Sizes are kept to 1 .. kSketchImageMax.
t_int32 bound_size(t_atom_long v) { return (t_int32)std::max<t_atom_long>(1, std::min<t_atom_long>(kSketchImageMax, v)); }

// A missing argument gives the default, while one that is present but of another type gives
// whatever atom_getfloat makes of it.
float arg_float(long argc, t_atom *argv, long i, float dflt) { return i < argc ? (float)atom_getfloat(argv + i) : dflt; }
t_atom_long arg_long(long argc, t_atom *argv, long i, t_atom_long dflt) { return i < argc ? atom_getlong(argv + i) : dflt; }
// Unlike the numeric readers, this one checks the type too, so a number in a symbol's place yields
// the default.
t_symbol *arg_sym(long argc, t_atom *argv, long i, t_symbol *dflt) {
    return i < argc && argv[i].a_type == A_SYM ? argv[i].a_w.w_sym : dflt;
}

// Exact class comparison makes it valid to treat the object as one that answers getnative; before
// registration the answer is false.
bool is_image(void *o) { return o && s_class && object_class(o) == s_class; }
bool is_sketch(void *o) { return o && sketch_class() && object_class(o) == sketch_class(); }

// For a sketch_image this message ends in image_getnative, so the result is borrowed from the
// source object and must not be freed by the caller.
t_sketch_native_image *native_of(void *o) {
    return static_cast<t_sketch_native_image *>(object_method(o, syms().getnative));
}

// Replaces the image by a new one of the stored size cleared to opaque
// black.
void make_empty(t_sketch_image *x) {
    // The old image goes before the new one is made, so its content is lost even if the allocation
    // fails; pixels is then null while size keeps the requested values.
    sketch_native_image_free(x->pixels);
    x->pixels = sketch_native_image_new(x->size[0], x->size[1]);
    if (!x->pixels) {
        object_error(&x->ob, "sketch_image: could not create image");
        return;
    }
    sketch_native_image_clearchar(x->pixels, 0, 0, 0, 255);
}

// Takes ownership of im and frees the previous image. The argument must be non-null and must not
// be the image already held, because its size is read after the free. The stored size follows the
// bitmap, so the two agree afterwards.
void replace_pixels(t_sketch_image *x, t_sketch_native_image *im) {
    sketch_native_image_free(x->pixels);
    x->pixels = im;
    x->size[0] = (t_int32)sketch_native_image_getwidth(im);
    x->size[1] = (t_int32)sketch_native_image_getheight(im);
}

// A snapshot of a sketch or another image.
void make_from(t_sketch_image *x, void *src) {
    // An object of another class is not asked for its image; it leads to an empty image of the
    // size already stored.
    t_sketch_native_image *from = (is_image(src) || is_sketch(src)) ? native_of(src) : nullptr;
    if (!from) {
        make_empty(x);
        return;
    }
    // With this attribute at 1 the sketch's native image is treated as twice the wanted width and
    // height, so a 640 x 480 buffer gives a 320 x 240 snapshot.
    const bool halve = is_sketch(src) && object_attr_getlong(src, syms().fsaa) == 1;
    long w = sketch_native_image_getwidth(from), h = sketch_native_image_getheight(from);
    if (halve) {
        w /= 2;
        h /= 2;
    }
    // The size must be stored before make_empty, which allocates from it. Halving a side of 1
    // gives 0, and the bound lifts it back to 1.
    x->size[0] = bound_size(w);
    x->size[1] = bound_size(h);
    make_empty(x);
    if (!x->pixels) return;
    if (is_image(src)) {
        // An image source is copied with no flags, whereas a sketch source below asks for constant
        // alpha.
        sketch_native_image_copypixels(x->pixels, from, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    } else {
        // Opaque: constant alpha 1 (the 2 x 2 average of a doubled sketch).
        sketch_native_image_copypixels(x->pixels, from, SKETCH_COPY_CONSTANT_ALPHA | (halve ? SKETCH_COPY_SOURCE_DOUBLE : 0), 0, 0,
                                       0, 0, 0, 0, 0, 0, 1);
    }
}

// Loads a picture in three steps: find the file, import it, then reorder its bytes into a second
// image. An import that yields no image leaves an existing picture in place.
void image_read(t_sketch_image *x, t_symbol *name) {
    if (!name) return;
    char buf[PATH_CHAR_MAX];
    short path = 0;
    t_fourcc type = 0;
    size_t len = std::strlen(name->s_name);
    // A name that does not fit the path buffer cannot be found.
    if (len >= sizeof buf) {
        object_error(&x->ob, "sketch_image: can't find file %s", name->s_name);
        return;
    }
    // The lookup gets a private buffer, since it may rewrite the name and the symbol's own string
    // is shared and must stay unchanged.
    std::memcpy(buf, name->s_name, len + 1);
    if (locatefile_extended(buf, &path, &type, nullptr, 0)) {
        object_error(&x->ob, "sketch_image: can't find file %s", name->s_name);
        return;
    }
    t_qti_extra *opts = qti_extra_new();
    // Starts as null so that the test after the import can tell whether an image was delivered.
    t_sketch_native_image *world = nullptr;
    t_zam_err err = qtimage_open(buf, path, &world, opts);
    qti_extra_free(opts);
    if (err == QTIMAGE_ERR_MEMORY) object_error(&x->ob, "sketch_image: not enough memory to open %s", name->s_name);
    else if (err) object_error(&x->ob, "sketch_image: %s error %d opening file", name->s_name, (int)err);
    // Tested apart from err, so an image that arrives together with an error code is still taken
    // after the error has been posted.
    if (world) {
        // The import's alpha, red, green, blue becomes blue, green, red,
        // alpha: every pixel's bytes reversed.
        long w = sketch_native_image_getwidth(world), h = sketch_native_image_getheight(world);
        t_sketch_native_image *im = sketch_native_image_new(w, h);
        if (im) {
            const unsigned char *s = sketch_native_image_getdata(world);
            unsigned char *d = sketch_native_image_getdata(im);
            // The two images may pad their rows differently, so each is stepped by its own stride
            // and not by w * 4.
            const long sr = sketch_native_image_getrowstride(world), dr = sketch_native_image_getrowstride(im);
            for (long y = 0; y < h; y++)
                for (long i = 0; i < w; i++) {
                    const unsigned char *p = s + y * sr + i * 4;
                    unsigned char *q = d + y * dr + i * 4;
                    // For example the bytes 255, 10, 20, 30 (alpha, red, green, blue) are stored
                    // as 30, 20, 10, 255.
                    q[0] = p[3];
                    q[1] = p[2];
                    q[2] = p[1];
                    q[3] = p[0];
                }
            // The imported image is released here, and world then names the reordered one, so that
            // replace_pixels has a single image to take over.
            sketch_native_image_free(world);
            world = im;
        }
        replace_pixels(x, world);
    } else if (!x->pixels) {
        // Reached when the import gave nothing and the object has no picture yet, as during
        // creation; the image then has the size set by image_new.
        make_empty(x);
    }
}

// ---- Creation. ----

void *image_new(t_symbol *, long argc, t_atom *argv) {
    if (!s_class) return nullptr;
    auto *x = static_cast<t_sketch_image *>(object_alloc(s_class));
    if (!x) return nullptr;
    // Must be set before any of the makers below runs, since they free the old pointer first.
    x->pixels = nullptr;
    x->size[0] = x->size[1] = 32;
    t_symbol *file = nullptr;
    void *source = nullptr;
    // Index of the first size argument: 0 with plain numbers, 1 when a name or an object comes
    // before them.
    long first = 0;
    if (argc > 0 && argv[0].a_type == A_SYM) {
        file = argv[0].a_w.w_sym;
        first = 1;
    } else if (argc > 0 && argv[0].a_type == A_OBJ) {
        source = argv[0].a_w.w_obj;
        first = 1;
    }
    if (argc > first) {
        // Values of 0 or less become 1.
        x->size[0] = bound_size(atom_getlong(argv + first));
        // One number gives a square, so an argument list of 64 alone makes 64 x 64.
        x->size[1] = argc > first + 1 ? bound_size(atom_getlong(argv + first + 1)) : x->size[0];
    }
    if (source) make_from(x, source);
    else if (file) image_read(x, file);
    else make_empty(x);
    return x;
}

void image_free(t_sketch_image *x) {
    sketch_native_image_free(x->pixels);
    x->pixels = nullptr;
}

// ---- The attribute. ----

t_zam_err size_get(t_sketch_image *x, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc;
    // Room for two atoms is secured before either is written; on failure the caller's values are
    // not filled in here.
    if (atom_alloc_array(2, argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, x->size[0]);
    atom_setlong(*argv + 1, x->size[1]);
    *argc = 2;
    return ZAM_ERR_NONE;
}

// Setting the size discards the picture, even when the new size equals the old one: the image is
// rebuilt as opaque black. An empty list changes nothing, and a single value is used for both
// sides.
t_zam_err size_set(t_sketch_image *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_NONE;
    x->size[0] = bound_size(atom_getlong(argv));
    x->size[1] = argc > 1 ? bound_size(atom_getlong(argv + 1)) : x->size[0];
    make_empty(x);
    return ZAM_ERR_NONE;
}

// ---- Messages. ----

void image_readmsg(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || argv[0].a_type != A_SYM) return;
    image_read(x, argv[0].a_w.w_sym);
}

// The pointer stays owned by this object and goes stale as soon as a message replaces the image,
// such as read, scale, swapxy, a size change or a matrix import. Callers should fetch it again for
// each use.
void *image_getnative(t_sketch_image *x) { return x->pixels; }

t_zam_err image_getpixel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    // Opaque black is the answer if the native call leaves the array untouched.
    float c[4] = {0, 0, 0, 1};
    sketch_native_image_getpixelfloat(x->pixels, arg_long(argc, argv, 0, 0), arg_long(argc, argv, 1, 0), c);
    // The read happens regardless, but the result array is created only if there is an atom to
    // receive it, since nothing else would hold it.
    if (rv) {
        t_atom a[4];
        for (int i = 0; i < 4; i++) atom_setfloat(a + i, c[i]);
        atom_setobj(rv, atomarray_new(4, a));
    }
    return ZAM_ERR_NONE;
}

// Arguments are x, y, red, green, blue, alpha. Missing colours count as 0 and missing alpha as 1,
// so "setpixel 3 4" writes opaque black at (3, 4).
void image_setpixel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    sketch_native_image_setpixelfloat(x->pixels, arg_long(argc, argv, 0, 0), arg_long(argc, argv, 1, 0),
                                      arg_float(argc, argv, 2, 0), arg_float(argc, argv, 3, 0),
                                      arg_float(argc, argv, 4, 0), arg_float(argc, argv, 5, 1));
}

// Without arguments this gives opaque black, the same fill that make_empty uses.
void image_clear(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    sketch_native_image_clearfloat(x->pixels, arg_float(argc, argv, 0, 0), arg_float(argc, argv, 1, 0),
                                   arg_float(argc, argv, 2, 0), arg_float(argc, argv, 3, 1));
}

void image_clearchannel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    // A missing channel name, or a number in its place, selects red; the value then defaults to 1.
    t_atom_long ch = sketch_native_image_channel_sym2int(arg_sym(argc, argv, 0, syms().red));
    sketch_native_image_clearchannelfloat(x->pixels, ch, arg_float(argc, argv, 1, 1));
}

void image_adjustchannel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    t_atom_long ch = sketch_native_image_channel_sym2int(arg_sym(argc, argv, 0, syms().red));
    // The defaults of 1 and 0 are passed when the two numbers are missing.
    sketch_native_image_adjustchannel(x->pixels, ch, arg_float(argc, argv, 1, 1), arg_float(argc, argv, 2, 0));
}

// Maps 0 .. 1 to 0 .. 255 by truncation, so 0.5 gives 127. Writing the test as !(v > 0) also sends
// a NaN to 0, where the cast to int would be undefined.
inline int unit_byte(float v) { return !(v > 0) ? 0 : v >= 1 ? 255 : (int)(v * 255); }

// Rewrites alpha from each pixel's distance to a key colour and leaves the colour bytes alone.
// Arguments are the key's red, green and blue, the tolerance, the fade width, then the alpha
// inside and outside. The defaults turn pure black transparent and everything else opaque.
void image_alphachroma(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    t_sketch_native_image *im = x->pixels;
    if (!im) return;
    const int kr = unit_byte(arg_float(argc, argv, 0, 0)), kg = unit_byte(arg_float(argc, argv, 1, 0)),
              kb = unit_byte(arg_float(argc, argv, 2, 0));
    // Distances are scaled so that 1.0 equals 256. The cap keeps E + F at 512 million or less,
    // which fits a 32-bit long, and a NaN or negative value becomes 0.
    auto scaled = [](float v) { return !(v > 0) ? 0L : v > 1e6f ? (long)256e6 : (long)(v * 256); };
    const long E = scaled(arg_float(argc, argv, 3, 0)), F = scaled(arg_float(argc, argv, 4, 0));
    const long in = unit_byte(arg_float(argc, argv, 5, 0)), out = unit_byte(arg_float(argc, argv, 6, 1));
    unsigned char *d = sketch_native_image_getdata(im);
    const long rb = sketch_native_image_getrowstride(im);
    // The bytes are changed directly and not through a native image call, so the change is
    // bracketed by will_write before and wrote after the loop.
    sketchsys::will_write(im);
    for (long y = 0; y < im->height; y++) {
        unsigned char *p = d + y * rb;
        for (long i = 0; i < im->width; i++, p += 4) {
            // D is the sum of the three channel differences, from 0 to 765. Red sits at p[2] and
            // blue at p[0], hence the reversed indices. A tolerance of 3 gives E = 768 and so
            // covers any colour.
            long D = std::abs(p[2] - kr) + std::abs(p[1] - kg) + std::abs(p[0] - kb);
            long a;
            // With E = 128, F = 64, in = 0 and out = 255, a distance of 160 gives (32 * 256) / 64
            // = 128, then 128 * 255 >> 8 = 127. When F is 0 the middle branch cannot be reached,
            // because D > E already fails D < E + 0, so there is no division by zero.
            if (D <= E) a = in;
            else if (D < E + F) a = in + ((((D - E) * 256) / F) * (out - in) >> 8);
            else a = out;
            p[3] = (unsigned char)a;
        }
    }
    sketchsys::wrote(im);
}

// Shared by copypixels and blendpixels. The first argument must be a sketch or an image object;
// anything else is ignored silently. In blend mode an extra opacity argument follows the object
// and shifts the coordinates by one.
void copy_or_blend(t_sketch_image *x, long argc, t_atom *argv, bool blend) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !x->pixels) return;
    void *src = argv[0].a_w.w_obj;
    long flags = 0;
    if (is_sketch(src)) {
        // A sketch is copied with constant alpha, as in make_from, so whatever its buffer holds as
        // alpha does not reach this image.
        flags = SKETCH_COPY_CONSTANT_ALPHA;
        if (object_attr_getlong(src, syms().fsaa) == 1) flags |= SKETCH_COPY_SOURCE_DOUBLE;
    } else if (!is_image(src)) {
        return;
    }
    t_sketch_native_image *from = native_of(src);
    if (!from) return;
    float alpha = 1;
    long i = 1;
    if (blend) {
        alpha = arg_float(argc, argv, 1, 1);
        i = 2;
        flags |= SKETCH_COPY_BLEND;
    }
    t_atom_long v[6];
    // Coordinates left out are passed on as 0.
    for (int k = 0; k < 6; k++) v[k] = arg_long(argc, argv, i + k, 0);
    // The message gives two positions and one size, and that size is passed with both positions.
    // For example 10 20 0 0 64 32 becomes 10, 20, 64, 32 and 0, 0, 64, 32.
    sketch_native_image_copypixels(x->pixels, from, flags, v[0], v[1], v[4], v[5], v[2], v[3], v[4], v[5], alpha);
}

void image_copypixels(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) { copy_or_blend(x, argc, argv, false); }
void image_blendpixels(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) { copy_or_blend(x, argc, argv, true); }

// Shared by copychannel and blendchannel, and limited to image sources: a sketch or any other
// object gives -1. The two message wrappers drop the result.
t_atom_long channel_op(t_sketch_image *x, long argc, t_atom *argv, bool blend) {
    if (argc < 1 || argv[0].a_type != A_OBJ || !is_image(argv[0].a_w.w_obj)) return -1;
    t_sketch_native_image *from = native_of(argv[0].a_w.w_obj);
    float amount = 1;
    long i = 1;
    // The increment moves the remaining arguments along by one, so the channel names are at 1 and
    // 2 for a copy but at 2 and 3 for a blend.
    if (blend) amount = arg_float(argc, argv, i++, 1);
    t_atom_long sc = sketch_native_image_channel_sym2int(arg_sym(argc, argv, i, syms().red));
    t_atom_long dc = sketch_native_image_channel_sym2int(arg_sym(argc, argv, i + 1, syms().red));
    long flags = (blend ? SKETCH_COPY_BLEND : 0) | (arg_long(argc, argv, i + 2, 0) ? SKETCH_COPY_INVERT : 0);
    // The message names the source channel first, while the native call takes the destination
    // channel first; keep the swap when changing this line.
    return sketch_native_image_copychannel(x->pixels, from, flags, dc, sc, amount);
}

void image_copychannel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) { channel_op(x, argc, argv, false); }
void image_blendchannel(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) { channel_op(x, argc, argv, true); }

void image_flip(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    // Both flags default to 1, so a flip message without arguments sets both.
    sketch_native_image_flip(x->pixels, arg_long(argc, argv, 0, 1), arg_long(argc, argv, 1, 1));
}

void image_swapxy(t_sketch_image *x, t_symbol *, long, t_atom *) {
    if (!x->pixels) return;
    // Width and height trade places: a 640 x 480 picture needs a 480 x 640 target. A separate
    // image also lets the source stay intact until the swap is done, and keeps it if the
    // allocation fails.
    t_sketch_native_image *t = sketch_native_image_new(x->pixels->height, x->pixels->width);
    if (!t) {
        object_error(&x->ob, "sketch_image: could not create image");
        return;
    }
    sketch_native_image_swapxy(t, x->pixels);
    replace_pixels(x, t);
}

void image_scale(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    if (argc < 1) return;
    // Each side at least 4 (the resampler needs two pixels to map ends onto
    // ends) and at most the largest image size.
    auto side = [](t_atom_long v) { return (t_int32)std::min<t_atom_long>(kSketchImageMax, v <= 3 ? 4 : v); };
    // A single number is used for both sides. Values of 3 or less become 4, so "scale 2 100" asks
    // for 4 x 100.
    t_int32 w = side(atom_getlong(argv)), h = argc > 1 ? side(atom_getlong(argv + 1)) : w;
    t_sketch_native_image *t = sketch_native_image_new(w, h);
    if (!t) {
        object_error(&x->ob, "sketch_image: could not create image");
        return;
    }
    x->size[0] = w;
    x->size[1] = h;
    t_bitwrap from, to;
    // The tests run left to right and stop at the first failure, so the resampler sees two wrapped
    // images or is not called at all. Any failure still produces an image of the new size, filled
    // with opaque black.
    if (!x->pixels || bitwrap_wrap_gworld(&from, x->pixels, nullptr) || bitwrap_wrap_gworld(&to, t, nullptr) ||
        bitwrap_interp(&from, &to, bitwrap_filter_default(), 2))
        sketch_native_image_clearchar(t, 0, 0, 0, 255); // nothing to resample
    else sketchsys::wrote(t);
    // Must come last, since the wrapper named from refers to the old pixels that this call frees.
    replace_pixels(x, t);
}

// ---- Named matrices. ----

typedef void *(*vor_findregistered_fn)(t_symbol *name);
// The library's object-method entry takes the object, the message and
// sixteen argument words.
typedef void *(*vor_method_fn)(void *x, t_symbol *s, void *, void *, void *, void *, void *, void *, void *, void *,
                               void *, void *, void *, void *, void *, void *, void *, void *);

// Pairs a found matrix with the library's message entry. It owns neither, so nothing is released
// when it goes out of scope.
struct Matrix {
    void *m = nullptr;
    vor_method_fn fn = nullptr;
    // Most messages here need one argument word; the other fifteen are filled with null to match
    // the fixed signature.
    void *call(void *x, t_symbol *s, void *arg) const {
        return fn(x, s, arg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

// True means that both members of out are set and can be used without further tests. A missing
// name, an unavailable library or entry, or an unknown name gives false.
bool find_matrix(long argc, t_atom *argv, Matrix &out) {
    if (argc < 1 || argv[0].a_type != A_SYM || !obex_vor_init()) return false;
    auto find = reinterpret_cast<vor_findregistered_fn>(reinterpret_cast<void (*)(void)>(obex_vor_entry(2)));
    out.fn = reinterpret_cast<vor_method_fn>(reinterpret_cast<void (*)(void)>(obex_vor_entry(0)));
    if (!find || !out.fn) return false;
    out.m = find(argv[0].a_w.w_sym);
    return out.m != nullptr;
}

// The matrix's cells may be read as 4-plane bytes of (w x h): a "char"
// matrix of 4 planes and 2 or more dimensions whose strides hold a cell
// and a row.
bool usable(const t_sketch_matrix_info &info, const void *data) {
    // The callers zero the info structure first, so if getinfo fills nothing in, the type stays
    // null and the matrix is refused here.
    if (!data || info.type != syms().chr || info.planecount != 4) return false;
    if (info.dimcount < 2 || info.dimcount > SKETCH_MATRIX_MAXDIMS) return false;
    if (info.dim[0] < 1 || info.dim[1] < 1) return false;
    if (info.dimstride[0] < 4) return false;
    // Computed in 64 bits because the product could overflow 32. A matrix 320 cells wide with a
    // cell stride of 4 needs a row stride of at least 1280; negative strides fail these tests as
    // well.
    return (int64_t)info.dimstride[1] >= (int64_t)info.dimstride[0] * info.dim[0];
}

t_atom_long image_fromnamedmatrix(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    Matrix mx;
    if (!find_matrix(argc, argv, mx)) return -1;
    // The lock comes before getinfo and getdata, so that the layout and the pointer describe the
    // same state while cells are read. The previous lock value is kept and put back at the end on
    // both outcomes.
    void *prev = mx.call(mx.m, syms().lock, (void *)1);
    t_sketch_matrix_info info;
    std::memset(&info, 0, sizeof info);
    mx.call(mx.m, syms().getinfo, &info);
    unsigned char *data = nullptr;
    mx.call(mx.m, syms().getdata, &data);
    t_atom_long result = -1;
    if (usable(info, data)) {
        // The image takes the matrix's size, within the image bounds; cells
        // beyond them are not read.
        x->size[0] = bound_size(info.dim[0]);
        x->size[1] = bound_size(info.dim[1]);
        make_empty(x);
        if (x->pixels) {
            t_sketch_native_image *im = x->pixels;
            const long w = std::min<long>(im->width, info.dim[0]), h = std::min<long>(im->height, info.dim[1]);
            for (long j = 0; j < h; j++)
                for (long i = 0; i < w; i++) {
                    const unsigned char *c = data + (ptrdiff_t)j * info.dimstride[1] + (ptrdiff_t)i * info.dimstride[0];
                    unsigned char *p = im->data + (ptrdiff_t)j * im->rowbytes + i * 4;
                    // Matrix cells run alpha, red, green, blue and the image runs blue, green,
                    // red, alpha, so plane 0 lands in byte 3.
                    p[3] = c[0];
                    p[2] = c[1];
                    p[1] = c[2];
                    p[0] = c[3];
                }
            result = 0;
        }
    }
    mx.call(mx.m, syms().lock, prev);
    return result;
}

// The reverse of image_fromnamedmatrix: it first asks the matrix to take the image's size, then
// copies the pixels. Returns 0 when cells were written and -1 otherwise.
t_atom_long image_tonamedmatrix(t_sketch_image *x, t_symbol *, long argc, t_atom *argv) {
    Matrix mx;
    if (!find_matrix(argc, argv, mx)) return -1;
    t_sketch_native_image *im = x->pixels;
    t_sketch_matrix_info info;
    std::memset(&info, 0, sizeof info);
    // The present description is read first so that setinfo hands back the fields not changed
    // below, among them the plane count.
    mx.call(mx.m, syms().getinfo, &info);
    info.dimcount = 2;
    info.dim[0] = im ? im->width : x->size[0];
    info.dim[1] = im ? im->height : x->size[1];
    info.type = syms().chr;
    mx.call(mx.m, syms().setinfo, &info);
    // Locking follows the resize, and both the description and the data pointer are fetched
    // afterwards, because a resize may move the cells or change their strides.
    void *prev = mx.call(mx.m, syms().lock, (void *)1);
    std::memset(&info, 0, sizeof info);
    mx.call(mx.m, syms().getinfo, &info);
    unsigned char *data = nullptr;
    mx.call(mx.m, syms().getdata, &data);
    t_atom_long result = -1;
    if (im && usable(info, data)) {
        // Must run before im->data is read directly in the loop below.
        sketchsys::sync_memory(im);
        // The library may not have taken the size asked for: only cells
        // both have are written.
        const long w = std::min<long>(im->width, info.dim[0]), h = std::min<long>(im->height, info.dim[1]);
        for (long j = 0; j < h; j++)
            for (long i = 0; i < w; i++) {
                unsigned char *c = data + (ptrdiff_t)j * info.dimstride[1] + (ptrdiff_t)i * info.dimstride[0];
                const unsigned char *p = im->data + (ptrdiff_t)j * im->rowbytes + i * 4;
                // Byte 3, the alpha, goes to plane 0; the stored pixel 30, 20, 10, 255 becomes the
                // cell 255, 10, 20, 30.
                c[0] = p[3];
                c[1] = p[2];
                c[2] = p[1];
                c[3] = p[0];
            }
        result = 0;
    }
    mx.call(mx.m, syms().lock, prev);
    return result;
}

} // namespace

// Null before registration, or if the class could not be created.
t_class *sketch_image_class() { return s_class; }

void sketch_image_initclass() {
    // Makes a repeated call harmless; the class is registered once.
    if (s_class) return;
    t_class *c = class_new("sketch_image", M(image_new), M(image_free), sizeof(t_sketch_image), nullptr, A_GIMME, 0);
    if (!c) return;
    // Tells the class where the obex pointer lies within the structure, so it must follow any
    // change to t_sketch_image.
    class_obexoffset_set(c, offsetof(t_sketch_image, obex));
    class_addmethod(c, M(image_readmsg), "read", A_GIMME, 0);
    // A_CANT marks a message for C callers, not for typed text; this one returns a raw pointer.
    class_addmethod(c, M(image_getnative), "getnative", A_CANT, 0);
    // Registered as A_GIMMEBACK because image_getpixel returns its colour through the extra result
    // atom; the types must match its five parameters.
    class_addmethod(c, M(image_getpixel), "getpixel", A_GIMMEBACK, 0);
    class_addmethod(c, M(image_setpixel), "setpixel", A_GIMME, 0);
    class_addmethod(c, M(image_clear), "clear", A_GIMME, 0);
    class_addmethod(c, M(image_clearchannel), "clearchannel", A_GIMME, 0);
    class_addmethod(c, M(image_adjustchannel), "adjustchannel", A_GIMME, 0);
    class_addmethod(c, M(image_alphachroma), "alphachroma", A_GIMME, 0);
    class_addmethod(c, M(image_copypixels), "copypixels", A_GIMME, 0);
    class_addmethod(c, M(image_blendpixels), "blendpixels", A_GIMME, 0);
    class_addmethod(c, M(image_copychannel), "copychannel", A_GIMME, 0);
    class_addmethod(c, M(image_blendchannel), "blendchannel", A_GIMME, 0);
    class_addmethod(c, M(image_flip), "flip", A_GIMME, 0);
    class_addmethod(c, M(image_swapxy), "swapxy", A_GIMME, 0);
    class_addmethod(c, M(image_scale), "scale", A_GIMME, 0);
    class_addmethod(c, M(image_fromnamedmatrix), "fromnamedmatrix", A_GIMME, 0);
    class_addmethod(c, M(image_tonamedmatrix), "tonamedmatrix", A_GIMME, 0);
    // Custom accessors are needed because writing the two numbers alone would leave the bitmap at
    // its old size; size_set rebuilds it.
    class_addattr(c, attr_offset_array_new("size", gensym("long"), 2, 0, M(size_get), M(size_set),
                                           offsetof(t_sketch_image, size), offsetof(t_sketch_image, size)));
    class_register(syms().nobox, c);
    // Assigned last, so other code sees the class only after its messages and attribute are in
    // place.
    s_class = c;
}
