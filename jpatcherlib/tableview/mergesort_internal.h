// The bottom-up merge sort of the kernel list, on an array: runs of 1, 2,
// 4 ... items are merged pairwise from the front, the left run's front
// item taken whenever before(left front, right front) is nonzero, else the
// right run's, until a pass makes at most one merge.  It asks exactly the
// comparisons the list sort asks, in the same order, so that its result is
// the list sort's for any comparison, consistent or not; which equal rows
// keep their order depends only on what the comparison answers for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zam_tableview {

template <class T, class Before> void bottom_up_merge_sort(T *items, size_t n, Before before) {
    if (n < 2) return;
    std::vector<T> scratch(n);
    T *src = items, *dst = scratch.data();
    for (size_t k = 1;; k *= 2) {
        size_t merges = 0;
        for (size_t lo = 0; lo < n; lo += 2 * k) {
            ++merges;
            const size_t mid = std::min(lo + k, n), hi = std::min(lo + 2 * k, n);
            size_t i = lo, j = mid, o = lo;
            while (i < mid && j < hi) dst[o++] = before(src[i], src[j]) ? src[i++] : src[j++];
            while (i < mid) dst[o++] = src[i++];
            while (j < hi) dst[o++] = src[j++];
        }
        std::swap(src, dst);
        if (merges <= 1) break;
    }
    if (src != items) std::copy(src, src + n, items);
}

} // namespace zam_tableview
