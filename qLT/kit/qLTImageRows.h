// qLTImageRows.h: summed-area table rows from rows of values (kit-internal).
//
//   qLT::addTableRows   table rows y+1 .. y+N over a column range, N rows at once
//
// Method: each of the N rows keeps its own running sum, added in column order
// one value at a time as for one row, and each table entry adds the entry of
// the row below it, so the results are those of building the rows one by one.
// Four columns go together: the four running sums of a row are made one after
// another in double, packed two to an SSE2 register, and each pair is added to
// the pair below in one instruction (the same two IEEE additions, lane by
// lane). Rows interleave so that their independent additions overlap. Used by
// raster creation (qLTImageCreate.cpp) and by qLTImage::calc.
#pragma once

#include <emmintrin.h>

namespace qLT {

// Adds columns begin .. end-1 of N rows of values to the table.
//   out[0]: the table row below the N rows (read); out[1] .. out[N]: the rows
//   written, entry x + 1 for column x. sums[k]: row k's running sum, carried in
//   and out, so that a row may be added in several column ranges in order.
//   source: for row k, source.four(k, x, v) gives the values of columns x .. x+3
//   in v[0 .. 3] and source.one(k, x) that of column x; both may write pixels.
//   1. out[k + 1][x + 1] = out[k][x + 1] + sums[k] after sums[k] = sums[k] + value,
//      for every column from begin upward.
//   2. The caller sets column 0 of each row written.
template <int N, class Source>
void addTableRows(double* const (&out)[N + 1], int begin, int end, double (&sums)[N],
                  Source& source) {
    double s[N]; // apart from the table, which the compiler cannot tell from sums
    for (int k = 0; k < N; ++k)
        s[k] = sums[k];
    int x = begin;
    for (; x + 4 <= end; x += 4) {
        __m128d lo = _mm_loadu_pd(out[0] + x + 1);
        __m128d hi = _mm_loadu_pd(out[0] + x + 3);
        for (int k = 0; k < N; ++k) {
            double v[4];
            source.four(k, x, v);
            const double s0 = s[k] + v[0];
            const double s1 = s0 + v[1];
            const double s2 = s1 + v[2];
            const double s3 = s2 + v[3];
            s[k] = s3;
            lo = _mm_add_pd(lo, _mm_set_pd(s1, s0));
            hi = _mm_add_pd(hi, _mm_set_pd(s3, s2));
            _mm_storeu_pd(out[k + 1] + x + 1, lo);
            _mm_storeu_pd(out[k + 1] + x + 3, hi);
        }
    }
    for (; x < end; ++x) {
        for (int k = 0; k < N; ++k)
            s[k] = s[k] + source.one(k, x);
        for (int k = 0; k < N; ++k)
            out[k + 1][x + 1] = out[k][x + 1] + s[k];
    }
    for (int k = 0; k < N; ++k)
        sums[k] = s[k];
}

} // namespace qLT
