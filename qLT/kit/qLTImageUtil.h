// qLTImageUtil.h: ink profiles of a raster and the page bands found on them.
//
//   qLT::scan_vertical        row profile over a band of columns
//   qLT::scan_horizontal      column profile over a band of rows
//   qLT::find_line_pos_x      start of the densest window of a profile
//   qLT::crop                 first and last sample above a threshold
//   qLT::chop                 one cut per blank stretch of a profile
//   qLT::calc_wavelength      dominant period of a profile
//   qLT::crop_top_number      lower boundary row of the text band
//   qLT::crop_bottom_number   upper boundary row of the text band
//   qLT::find_middle_space    row of the blank band between two tiers, or 0
//
// A profile is one double per raster row (index 0 = bottom row) or per raster
// column, each sample one sumInRect. The searches on a profile are single
// passes with running sums; every function empties its output vectors first,
// keeps no state and reports nothing: a search that finds nothing gives a fixed
// fallback (0, N/8, 0.0, no cuts). The three templates below are used on double
// profiles; the other functions live in qLTImageUtil.cpp.
#pragma once

#include <vector>

#include "kit/qLTImage.h"

namespace qLT {

// Row profile: sample r = ink of row r over columns x+1 .. x+w, times 1.0/W
// (W = raster width, not w); one sample per raster row.
//  1. Needs -1 <= x <= x+w <= W-1 (sumInRect has no bounds checks).
void scan_vertical(const qLTImage& image, std::vector<double>& profile, int x, int w);

// Column profile: sample c = ink of column c over rows y0+1 .. y1, times
// 1.0/(y1-y0); one sample per raster column.
//  1. Needs -1 <= y0 < y1 <= H-1.
void scan_horizontal(const qLTImage& image, std::vector<double>& profile, int y0, int y1);

// Start of the w-sample window with the most ink among the windows starting at
// from .. to-w-1; from itself when to - from <= w.
//  1. The window starting at to-w (ending at sample to-1) is never tried.
//  2. Among equal windows the first wins. Tracks the ink outside the window
//     (samples from+w .. to-1 at first), which must drop strictly.
//  3. Needs 0 <= from, to <= N, w >= 0; reads samples from .. to-1 only.
template <class T> int find_line_pos_x(const std::vector<T>& profile, int from, int to, int w) {
    if (to - from <= w)
        return from;
    T s = 0;
    for (int i = from + w; i < to; ++i)
        s = s + profile[i];
    T best = s;
    int result = from;
    for (int k = from + 1; k < to - w; ++k) {
        s = (profile[k - 1] - profile[k - 1 + w]) + s;
        if (s < best) {
            best = s;
            result = k;
        }
    }
    return result;
}

// first = the smallest index whose sample is greater than thr, or N; last = the
// largest, or -1. A sample equal to thr does not count.
template <class T> void crop(const std::vector<T>& profile, double thr, int& first, int& last) {
    const int n = static_cast<int>(profile.size());
    first = n;
    last = -1;
    for (int i = 0; i < n; ++i) {
        if (static_cast<double>(profile[i]) > thr) {
            first = i;
            break;
        }
    }
    for (int i = n - 1; i >= first; --i) {
        if (static_cast<double>(profile[i]) > thr) {
            last = i;
            break;
        }
    }
}

// One cut per blank stretch of the profile, ascending: the first of the
// stretch's smallest samples, the sample that opened it not counting.
//  1. Scans from max(0, first-8) to min(last+8, N-1), first and last from crop.
//  2. The scan starts inside a stretch, so the samples before the first one
//     above thr form a stretch of their own. A sample below thr opens a
//     stretch, one above thr closes it; a stretch that closes before any
//     candidate gives no cut, the one still open at the end gives its cut.
//  3. With no sample above thr: no cut for N >= 16, the single cut 7 for N = 15.
template <class T> void chop(const std::vector<T>& profile, double thr, std::vector<int>& cuts) {
    int first = 0;
    int last = 0;
    crop(profile, thr, first, last);
    const int n = static_cast<int>(profile.size());
    const int a = first - 8 > 0 ? first - 8 : 0;
    const int b = n <= last + 8 ? n - 1 : last + 8;
    // No candidate yet, and a minimum above every sample.
    constexpr int kNoCandidate = -1;
    constexpr double kAboveEverySample = 9999.0;
    cuts.clear();
    bool inside = true;
    int candidate = kNoCandidate;
    double minimum = kAboveEverySample;
    for (int i = a; i <= b; ++i) {
        const double v = static_cast<double>(profile[i]);
        if (!inside) {
            inside = v < thr;
        } else if (v > thr) {
            if (candidate != kNoCandidate)
                cuts.push_back(candidate);
            candidate = kNoCandidate;
            minimum = kAboveEverySample;
            inside = false;
        } else if (v < minimum) {
            candidate = i;
            minimum = v;
        }
    }
    if (candidate != kNoCandidate)
        cuts.push_back(candidate);
}

// Dominant period of samples from .. to, in whole samples; 0.0 when no period
// folds to bins of variance above 0.
//  1. from and to are clamped to 0 .. N-1. Periods: 10 .. 100 for hint 0,
//     else max(1, trunc(0.4 hint)) .. trunc(1.5 hint); none for a negative hint.
//  2. Period L folds k = (to-from)/L - 1 whole periods, always from sample 0.
//  3. Mean and variance are the sums over a ten-fold copy of the bins (each bin,
//     each squared deviation added ten times in a row, divided by 10 L); the
//     longest period of the largest variance wins.
//  4. Cost per period: about N + 20 L additions. The bins live in a scratch
//     buffer of the calling thread (8 x the longest period), kept for its
//     next calls.
double calc_wavelength(const std::vector<double>& profile, int from, int to, int hint);

// Lower boundary row of the text band: the centre of the highest of at most
// four long blank runs in the bottom quarter of the row profile.
//  1. With no run recorded: N/8 when the quarter ends blank, else 0; N/8 also
//     for N <= 35. Reads samples 0 .. N/4-1 only.
int crop_top_number(const std::vector<double>& profile);

// Upper boundary row of the text band: N minus crop_top_number of the reversed
// profile (the same scan downward over the top quarter).
//  1. With no run recorded: N - N/8 when the quarter ends blank, else N.
int crop_bottom_number(const std::vector<double>& profile);

// Row of the middle blank band of a two-tier page: the centre of the first long
// blank run that ends among the windows 3N/8 .. 3N/8 + N/4 - 1, or 0.
//  1. A profile of fewer than 18 samples gives 0.
int find_middle_space(const std::vector<double>& profile);

} // namespace qLT
