// Multi-dimensional B-spline curves: per dimension a degree (below 1 means
// constant), points carrying a value per dimension, and evaluation by de
// Boor's algorithm on every increasing knot interval.  Open curves clamp
// at their ends (the first knot repeated k times, the last value repeated);
// closed curves take their knots and extra control values cyclically.
#include "zam/zam_spline_curve.h"

#include "zam/zam.h"

#include <algorithm>

namespace {

constexpr int kMaxDegree = SPLINE_CURVE_MAX_DEGREE;
constexpr t_atom_long kMaxSamples = 1 << 24;

t_int32 clamp_degree(t_atom_long d) { return (t_int32)std::min<t_atom_long>(d, kMaxDegree); }

// de Boor's recursion at t on interval i with degree k over control values c
// and knots u.  The working values are a fixed set sized for the largest
// degree.
double de_boor(int k, const double *c, const double *u, double t, int i) {
    double w[kMaxDegree + 1];
    for (int j = 0; j <= k; j++) w[j] = c[i - k + 1 + j];
    for (int r = 1; r <= k; r++) {
        for (int l = i + 1; l >= i - k + 1 + r; l--) {
            const int q = l + k - r;
            const double den = u[q] - u[l - 1];
            // Coinciding knots (possible on closed curves of few points and
            // a high degree) leave the lower value.
            const double alpha = den != 0 ? (u[q] - t) / den : 0;
            w[l - i + k - 1] = alpha * w[l - i + k - 2] + (1 - alpha) * w[l - i + k - 1];
        }
    }
    return w[k];
}

t_spline_curve_samples *samples_new(t_atom_long capacity) {
    auto *s = static_cast<t_spline_curve_samples *>(sysmem_newptrclear(sizeof(t_spline_curve_samples)));
    if (!s) return nullptr;
    s->values = static_cast<double *>(sysmem_newptrclear((t_ptr_size)std::max<t_atom_long>(1, capacity) * sizeof(double)));
    if (!s->values) {
        sysmem_freeptr(s);
        return nullptr;
    }
    s->capacity = (t_int32)capacity;
    return s;
}

// Samples dimension d; null without memory or points.
t_spline_curve_samples *evaluate_dimension(t_spline_curve *c, int d, t_atom_long segs, const t_spline_curve_point **pts,
                                           long N) {
    const int k = c->orders[d];
    if (k < 1) {
        t_spline_curve_samples *s = samples_new(1);
        if (!s) return nullptr;
        s->values[0] = N > 0 && d < pts[0]->dimcount ? pts[0]->values[d] : 0;
        s->count = 1;
        return s;
    }
    if (N == 0) return nullptr;
    const bool closed = (c->flags & 1) != 0;
    const long nc = N + k - 1, nu = N + 2 * k - 2;
    auto value = [&](long p) { return d < pts[p]->dimcount ? pts[p]->values[d] : 0.0; };
    double *cv = static_cast<double *>(sysmem_newptr((t_ptr_size)nc * sizeof(double)));
    double *u = static_cast<double *>(sysmem_newptr((t_ptr_size)nu * sizeof(double)));
    const t_atom_long capacity = (segs + 1) * (N + 2 * k + 2);
    // More samples than any image can show fail like missing memory.
    t_spline_curve_samples *s = cv && u && capacity <= kMaxSamples ? samples_new(capacity) : nullptr;
    if (!s) {
        sysmem_freeptr(cv);
        sysmem_freeptr(u);
        return nullptr;
    }
    for (long p = 0; p < N; p++) cv[p] = value(p);
    for (long e = 0; e < k - 1; e++) cv[N + e] = closed ? value((N - 1 + e) % N) : value(N - 1);
    if (closed) {
        long b = N - k + 1;
        while (b < 0) b += N;
        for (long i = 0; i < nu; i++) u[i] = (double)((b + i) % N);
    } else {
        for (long i = 0; i < nu; i++) u[i] = i < k ? 0 : (u[i - 1] < N - 1 ? u[i - 1] + 1 : u[i - 1]);
    }
    long count = 0;
    for (long j = k; j <= k + N - 2; j++) {
        if (!(u[j - 1] < u[j])) continue;
        const double step = (1.0 / (double)segs) * (u[j] - u[j - 1]);
        for (t_atom_long l = 0; l <= segs && count < capacity; l++)
            s->values[count++] = de_boor(k, cv, u, u[j - 1] + (double)l * step, (int)(j - 1));
    }
    s->count = (t_int32)count;
    sysmem_freeptr(cv);
    sysmem_freeptr(u);
    return s;
}

} // namespace

t_spline_curve *spline_curve_new(t_atom_long dimcount, t_atom_long degree) {
    if (dimcount < 1) dimcount = 1;
    if (dimcount > 0x10000) return nullptr;
    auto *c = static_cast<t_spline_curve *>(sysmem_newptrclear(sizeof(t_spline_curve)));
    if (!c) return nullptr;
    c->dimcount = (t_int32)dimcount;
    c->orders = static_cast<t_int32 *>(sysmem_newptr((t_ptr_size)dimcount * sizeof(t_int32)));
    c->points = linklist_new();
    if (!c->orders || !c->points) {
        spline_curve_free(c);
        return nullptr;
    }
    linklist_flags(c->points, ZAM_ITEM_DATA);
    for (t_atom_long d = 0; d < dimcount; d++) c->orders[d] = degree <= 0 ? 3 : clamp_degree(degree);
    return c;
}

void spline_curve_free(t_spline_curve *c) {
    if (!c) return;
    if (c->points) {
        for (t_llelem *e = c->points->l_head; e; e = e->next)
            spline_curve_point_free(static_cast<t_spline_curve_point *>(e->thing));
        linklist_chuck(c->points);
    }
    sysmem_freeptr(c->orders);
    sysmem_freeptr(c);
}

t_spline_curve_point *spline_curve_point_new(t_atom_long dimcount, const t_spline_curve_point *tmpl) {
    if (dimcount < 1) dimcount = 1;
    if (dimcount > 0x10000) return nullptr;
    auto *p = static_cast<t_spline_curve_point *>(sysmem_newptrclear(sizeof(t_spline_curve_point)));
    if (!p) return nullptr;
    p->values = static_cast<double *>(sysmem_newptrclear((t_ptr_size)dimcount * sizeof(double)));
    if (!p->values) {
        sysmem_freeptr(p);
        return nullptr;
    }
    p->dimcount = (t_int32)dimcount;
    if (tmpl && tmpl->values && tmpl->dimcount >= dimcount) {
        for (t_atom_long d = 0; d < dimcount; d++) p->values[d] = tmpl->values[d];
        p->flags = tmpl->flags;
    }
    return p;
}

void spline_curve_point_free(t_spline_curve_point *p) {
    if (!p) return;
    sysmem_freeptr(p->values);
    sysmem_freeptr(p);
}

void spline_curve_eval_free(t_spline_curve_eval *e) {
    if (!e) return;
    if (e->samples)
        for (t_int32 d = 0; d < e->dimcount; d++) {
            if (!e->samples[d]) continue;
            sysmem_freeptr(e->samples[d]->values);
            sysmem_freeptr(e->samples[d]);
        }
    sysmem_freeptr(e->samples);
    sysmem_freeptr(e);
}

t_atom_long spline_curve_evaluate(t_spline_curve *c, t_atom_long segments, t_spline_curve_eval **result) {
    if (!result) return -1;
    *result = nullptr;
    if (!c || !c->orders) return -1;
    segments = std::max<t_atom_long>(1, std::min(segments, kMaxSamples));
    const long N = (long)linklist_getsize(c->points);
    // A plain array of the points: evaluation reads them once per dimension.
    auto **pts = static_cast<const t_spline_curve_point **>(
        sysmem_newptr((t_ptr_size)std::max<long>(1, N) * sizeof(t_spline_curve_point *)));
    auto *e = static_cast<t_spline_curve_eval *>(sysmem_newptrclear(sizeof(t_spline_curve_eval)));
    if (e) e->samples = static_cast<t_spline_curve_samples **>(
               sysmem_newptrclear((t_ptr_size)c->dimcount * sizeof(t_spline_curve_samples *)));
    if (!pts || !e || !e->samples) {
        sysmem_freeptr(pts);
        spline_curve_eval_free(e);
        return -1;
    }
    e->dimcount = c->dimcount;
    long n = 0;
    for (t_llelem *el = c->points ? c->points->l_head : nullptr; el && n < N; el = el->next)
        pts[n++] = static_cast<const t_spline_curve_point *>(el->thing);
    // Degrees change only through the curve's owner; a degree beyond the
    // working values is treated as the largest.
    for (t_int32 d = 0; d < c->dimcount; d++) c->orders[d] = clamp_degree(c->orders[d]);
    for (t_int32 d = 0; d < c->dimcount; d++) {
        e->samples[d] = evaluate_dimension(c, d, segments, pts, n);
        if (!e->samples[d]) {
            sysmem_freeptr(pts);
            spline_curve_eval_free(e);
            return -1;
        }
    }
    sysmem_freeptr(pts);
    *result = e;
    return 0;
}
