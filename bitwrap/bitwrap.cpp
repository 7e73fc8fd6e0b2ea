// The filtered image resampler.  Each destination pixel maps back to a
// source position so that the first and last pixels of every row and
// column correspond; the filter is evaluated directly for every
// contributor, contributors are found once per column and once per row, and
// the horizontal pass keeps, as floats, only the band of rows that the
// vertical pass needs for the destination rows at hand (a few times the
// filter's width in source rows, rather than the whole source height).
// Source indices outside the image are mirrored back in.
#include "bitwrap/bitwrap_internal.h"

#include "zam/zam_sketch.h"
#include "zam/zam_sysmem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

// ---- The filters. ----

extern "C" double bitwrap_filter_filter(double x) {
    double t = std::fabs(x);
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}

extern "C" double bitwrap_box_filter(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

extern "C" double bitwrap_triangle_filter(double x) {
    double t = std::fabs(x);
    return t < 1 ? 1 - t : 0;
}

extern "C" double bitwrap_bell_filter(double x) {
    double t = std::fabs(x);
    if (t < 0.5) return 0.75 - t * t;
    if (t < 1.5) return 0.5 * (t - 1.5) * (t - 1.5);
    return 0;
}

extern "C" double bitwrap_bspline_filter(double x) {
    double t = std::fabs(x);
    if (t < 1) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

// Mitchell-Netravali with B = C = 1/3.
extern "C" double bitwrap_mitchell_filter(double x) {
    double t = std::fabs(x);
    if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6;
    if (t < 2) return (-7.0 / 3.0 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6;
    return 0;
}

static double sinc(double x) {
    if (x == 0) return 1;
    x *= M_PI;
    return std::sin(x) / x;
}

extern "C" double bitwrap_lanczos3_filter(double x) {
    return x > -3 && x < 3 ? sinc(x) * sinc(x / 3) : 0;
}

extern "C" t_bitwrap_filter bitwrap_filter_default(void) { return bitwrap_mitchell_filter; }

// ---- The tables of the known filters. ----

namespace {

struct Known {
    t_bitwrap_filter f;
    double support;
    double *table;
    long count;
};

Known s_known[] = {
    {bitwrap_lanczos3_filter, 3, nullptr, 0}, {bitwrap_mitchell_filter, 2, nullptr, 0},
    {bitwrap_bspline_filter, 2, nullptr, 0},  {bitwrap_bell_filter, 1.5, nullptr, 0},
    {bitwrap_triangle_filter, 1, nullptr, 0}, {bitwrap_box_filter, 0.5, nullptr, 0},
    {bitwrap_filter_filter, 1, nullptr, 0},
};

const Known *known(t_bitwrap_filter f) {
    for (const Known &k : s_known)
        if (k.f == f) return &k;
    return nullptr;
}

// A filter's table is built the first time it is asked for (only the
// record of known filters and the tests read the tables), so that start-up
// does not evaluate about 180,000 filter values.  The lock guards building
// and freeing.
std::mutex s_tables_lock;
bool s_tables_on; // between bitwrap_init and bitwrap_quit

void build_table(Known &k) {
    if (k.table) return;
    long n = (long)(k.support * 16384);
    k.table = static_cast<double *>(sysmem_newptr((t_ptr_size)(sizeof(double) * (size_t)(n + 1))));
    if (!k.table) return;
    for (long j = 0; j <= n; j++) k.table[j] = k.f((double)j * k.support / (double)n);
    k.count = n + 1;
}

} // namespace

extern "C" void bitwrap_init(void) {
    std::lock_guard<std::mutex> g(s_tables_lock);
    s_tables_on = true;
}

extern "C" void bitwrap_quit(void) {
    std::lock_guard<std::mutex> g(s_tables_lock);
    s_tables_on = false;
    for (Known &k : s_known) {
        sysmem_freeptr(k.table);
        k.table = nullptr;
        k.count = 0;
    }
}

long bitwrap_table_size(t_bitwrap_filter f, const double **table) {
    std::lock_guard<std::mutex> g(s_tables_lock);
    Known *k = nullptr;
    for (Known &e : s_known)
        if (e.f == f) k = &e;
    if (k && s_tables_on) build_table(*k);
    if (table) *table = k ? k->table : nullptr;
    return k ? k->count : 0;
}

// ---- Resampling. ----

namespace {

// The contributors of every destination position along one direction: a
// flat list of (source index, weight), `start[i]` .. `start[i + 1]` for
// position i.
struct Contrib {
    t_int32 *index = nullptr;
    float *weight = nullptr;
    size_t *start = nullptr;

    ~Contrib() {
        sysmem_freeptr(index);
        sysmem_freeptr(weight);
        sysmem_freeptr(start);
    }
};

// A source index mirrored into 0 .. n - 1: -k for k below 0, 2n - k - 1 for
// k at n or above.  The two mirrors together repeat every 2n - 1 indices, so
// a filter wider than the image, which reaches past the mirror image too,
// still lands inside it.
inline long mirror(long k, long n) {
    long period = 2 * n - 1;
    k %= period;
    if (k < 0) k += period;
    return k < n ? k : 2 * n - k - 1;
}

// Builds the contributors for `dn` destination positions from `sn` source
// positions.  False when the filter's window is unusable or memory runs out.
bool contributors(Contrib &c, long sn, long dn, t_bitwrap_filter f, double s) {
    double scale;
    if (sn > 1 && dn > 1) scale = (double)(dn - 1) / (double)(sn - 1);
    else if (sn == 1) scale = (double)dn;   // every position maps onto the one pixel
    else scale = 1.0 / (double)sn;          // one position covers the whole source
    double w = scale >= 1 ? s : s / scale;
    if (!std::isfinite(w) || w <= 0 || w > (double)(1 << 24)) return false;
    size_t per = (size_t)(2 * w + 1) + 2;
    // A filter far wider than any scaling needs (a caller's support in the
    // millions) is refused rather than evaluated billions of times.
    if (per > ((size_t)1 << 25) / (size_t)dn) return false;
    size_t room = per * (size_t)dn;
    c.index = static_cast<t_int32 *>(sysmem_newptr((t_ptr_size)(room * sizeof(t_int32))));
    c.weight = static_cast<float *>(sysmem_newptr((t_ptr_size)(room * sizeof(float))));
    c.start = static_cast<size_t *>(sysmem_newptr((t_ptr_size)(((size_t)dn + 1) * sizeof(size_t))));
    if (!c.index || !c.weight || !c.start) return false;
    size_t n = 0;
    for (long i = 0; i < dn; i++) {
        c.start[i] = n;
        double centre;
        if (sn > 1 && dn > 1) centre = (double)i / scale;
        else if (sn == 1) centre = 0;
        else centre = (double)(sn - 1) / 2;
        long lo = (long)std::ceil(centre - w), hi = (long)std::floor(centre + w);
        for (long k = lo; k <= hi && n < room; k++) {
            double weight = scale >= 1 ? f(centre - (double)k) : f((centre - (double)k) * scale) * scale;
            c.index[n] = (t_int32)mirror(k, sn);
            c.weight[n] = (float)weight;
            n++;
        }
    }
    c.start[dn] = n;
    return true;
}

inline unsigned char round_sample(float sum) {
    float v = sum + 0.5f;
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return (unsigned char)v;
}

bool usable(const t_bitwrap *b) {
    return b->data && b->width > 0 && b->height > 0 && (int64_t)b->rowbytes >= (int64_t)b->width * 4;
}

// The intermediate rows of the horizontal pass that the current band of
// destination rows needs: source row r sits in slot r % rows, made when a
// destination row first asks for it.  The rows of one destination row span
// at most `rows` consecutive source rows, so they never share a slot; as
// destination rows advance down the image, each source row is made once.
// Each row is made by the same sums in the same order, so the result is
// that of a buffer holding every source row.
struct Band {
    float *data = nullptr;
    long *held = nullptr; // the source row in each slot, -1 for none
    long rows = 0;
    size_t n4 = 0;

    ~Band() {
        sysmem_freeptr(data);
        sysmem_freeptr(held);
    }

    bool make(long band, long dw) {
        n4 = (size_t)dw * 4;
        if ((uint64_t)band > (uint64_t)SIZE_MAX / (n4 * sizeof(float))) return false;
        data = static_cast<float *>(sysmem_newptr((t_ptr_size)((size_t)band * n4 * sizeof(float))));
        held = static_cast<long *>(sysmem_newptr((t_ptr_size)((size_t)band * sizeof(long))));
        if (!data || !held) return false;
        rows = band;
        for (long i = 0; i < rows; i++) held[i] = -1;
        return true;
    }

    // Source row r along its row into dw columns of four float samples;
    // `line` has room for one source row.
    const float *row(long r, const t_bitwrap &src, const Contrib &cx, float *line) {
        const long slot = r % rows;
        float *out = data + (size_t)slot * n4;
        if (held[slot] == r) return out;
        held[slot] = r;
        const unsigned char *in = src.data + (ptrdiff_t)r * src.rowbytes;
        for (long k = 0; k < (long)src.width * 4; k++) line[k] = in[k];
        const long dw = (long)(n4 / 4);
        float *o = out;
        for (long i = 0; i < dw; i++, o += 4) {
            float a = 0, b = 0, c = 0, d = 0;
            for (size_t n = cx.start[i]; n < cx.start[i + 1]; n++) {
                const float *p = line + (ptrdiff_t)cx.index[n] * 4;
                const float wt = cx.weight[n];
                a += p[0] * wt;
                b += p[1] * wt;
                c += p[2] * wt;
                d += p[3] * wt;
            }
            o[0] = a;
            o[1] = b;
            o[2] = c;
            o[3] = d;
        }
        return out;
    }
};

} // namespace

extern "C" t_atom_long bitwrap_interp(t_bitwrap *src, t_bitwrap *dst, t_bitwrap_filter filter, double support) {
    if (!src || !dst || !filter) return -1;
    if (src->planecount != 4 || dst->planecount != 4 || src->bitdepth != dst->bitdepth) return -1;
    if (!usable(src) || !usable(dst)) return -1;
    if (const Known *k = known(filter)) support = k->support;
    const long sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;

    Contrib cx, cy;
    if (!contributors(cx, sw, dw, filter, support) || !contributors(cy, sh, dh, filter, support)) return -1;
    // The band: the most source rows any one destination row draws on.
    long band = 1;
    for (long j = 0; j < dh; j++) {
        if (cy.start[j] == cy.start[j + 1]) continue;
        t_int32 lo = cy.index[cy.start[j]], hi = lo;
        for (size_t n = cy.start[j]; n < cy.start[j + 1]; n++) {
            lo = std::min(lo, cy.index[n]);
            hi = std::max(hi, cy.index[n]);
        }
        band = std::max(band, (long)(hi - lo) + 1);
    }
    Band rows;
    if (!rows.make(band, dw)) return -1;
    // Working rows: one source row as floats, one destination row of sums.
    float *line = static_cast<float *>(sysmem_newptr((t_ptr_size)((size_t)sw * 4 * sizeof(float))));
    if (!line) return -1;
    float *sums = static_cast<float *>(sysmem_newptr((t_ptr_size)((size_t)dw * 4 * sizeof(float))));
    if (!sums) {
        sysmem_freeptr(line);
        return -1;
    }
    // Along columns: every destination row is the weighted sum of the
    // intermediate rows its contributors name, added whole rows at a time.
    const size_t n4 = (size_t)dw * 4;
    for (long j = 0; j < dh; j++) {
        for (size_t k = 0; k < n4; k++) sums[k] = 0;
        for (size_t n = cy.start[j]; n < cy.start[j + 1]; n++) {
            const float *p = rows.row(cy.index[n], *src, cx, line);
            const float wt = cy.weight[n];
            for (size_t k = 0; k < n4; k++) sums[k] += p[k] * wt;
        }
        unsigned char *out = dst->data + (ptrdiff_t)j * dst->rowbytes;
        for (size_t k = 0; k < n4; k++) out[k] = round_sample(sums[k]);
    }
    sysmem_freeptr(sums);
    sysmem_freeptr(line);
    return 0;
}

extern "C" t_atom_long bitwrap_wrap_gworld(t_bitwrap *b, void *world, const t_qdrect *rect) {
    auto *im = static_cast<t_sketch_native_image *>(world);
    if (!b || !im) return 1;
    unsigned char *base = sketch_native_image_getdata(im);
    if (!base) return 1;
    long w = sketch_native_image_getwidth(im), h = sketch_native_image_getheight(im);
    long left = 0, top = 0, right = w, bottom = h;
    if (rect) {
        left = rect->left < 0 ? 0 : rect->left;
        top = rect->top < 0 ? 0 : rect->top;
        right = rect->right > w ? w : rect->right;
        bottom = rect->bottom > h ? h : rect->bottom;
        if (right < left) right = left;
        if (bottom < top) bottom = top;
    }
    // The row bytes carry no flag bits here, so they are taken whole.
    long rowbytes = sketch_native_image_getrowstride(im);
    std::memset(b, 0, sizeof *b);
    b->planecount = 4;
    b->bitdepth = 8;
    b->rowbytes = (t_int32)rowbytes;
    b->width = (t_int32)(right - left);
    b->height = (t_int32)(bottom - top);
    b->data = base + 4 * left + rowbytes * top;
    return 0;
}

// ---- The record's fields. ----

extern "C" t_atom_long bitwrap_set(t_bitwrap *b, unsigned char *data, t_atom_long width, t_atom_long height,
                                   t_atom_long rowbytes, t_atom_long planecount, t_atom_long bitdepth) {
    if (!b) return 1;
    b->data = data;
    b->width = width;
    b->height = height;
    b->rowbytes = rowbytes;
    b->planecount = planecount;
    b->bitdepth = bitdepth;
    b->reserved[0] = 0;
    return 0;
}

#define BITWRAP_FIELD(name, type)                                                                                      \
    extern "C" t_atom_long bitwrap_##name##_set(t_bitwrap *b, type v) {                                               \
        if (!b) return 1;                                                                                              \
        b->name = v;                                                                                                   \
        return 0;                                                                                                      \
    }
BITWRAP_FIELD(data, unsigned char *)
BITWRAP_FIELD(width, t_atom_long)
BITWRAP_FIELD(height, t_atom_long)
BITWRAP_FIELD(rowbytes, t_atom_long)
BITWRAP_FIELD(planecount, t_atom_long)
BITWRAP_FIELD(bitdepth, t_atom_long)
#undef BITWRAP_FIELD

extern "C" unsigned char *bitwrap_data_get(t_bitwrap *b) { return b ? b->data : nullptr; }
extern "C" t_atom_long bitwrap_width_get(t_bitwrap *b) { return b ? b->width : 0; }
extern "C" t_atom_long bitwrap_height_get(t_bitwrap *b) { return b ? b->height : 0; }
extern "C" t_atom_long bitwrap_rowbytes_get(t_bitwrap *b) { return b ? b->rowbytes : 0; }
extern "C" t_atom_long bitwrap_planecount_get(t_bitwrap *b) { return b ? b->planecount : 0; }
extern "C" t_atom_long bitwrap_bitdepth_get(t_bitwrap *b) { return b ? b->bitdepth : 0; }
