// tenfoldperiod.h: the period search of a profile computed literally, as the
// reference for calc_wavelength in the profile tests and the kit benchmark.
//
//   tenfoldWavelength   every sample copied ten times in a row, the copy
//                       folded at 10 L into 10 L bins, period (10 L) * 0.1
#pragma once

#include <cstddef>
#include <vector>

namespace qvttest {

// Periods 10 .. 100 for hint 0, else max(1, 0.4 hint) .. 1.5 hint; every
// period is folded and measured, also those that fold nothing.
inline double tenfoldWavelength(const std::vector<double>& profile, int from, int to, int hint) {
    const int n = static_cast<int>(profile.size());
    if (n == 0)
        return 0.0;
    from = from < 0 ? 0 : (from > n - 1 ? n - 1 : from);
    to = to < 0 ? 0 : (to > n - 1 ? n - 1 : to);
    int lo = 10, hi = 100;
    if (hint != 0) {
        lo = static_cast<int>(0.4 * hint);
        hi = static_cast<int>(1.5 * hint);
    }
    if (lo < 1)
        lo = 1;
    std::vector<double> copy;
    copy.reserve(profile.size() * 10);
    for (double v : profile)
        for (int t = 0; t < 10; ++t)
            copy.push_back(v);
    std::vector<double> bins;
    double bestVariance = 0.0;
    int best = 0;
    for (int period = hi; period >= lo; --period) {
        const int k = (to - from) / period - 1;
        const int len = 10 * period;
        bins.assign(static_cast<std::size_t>(len), 0.0);
        for (int j = 0; j < k; ++j)
            for (int a = 0; a < len; ++a)
                bins[a] = bins[a] + copy[static_cast<std::size_t>(j) * len + a];
        double sum = 0.0;
        for (double b : bins)
            sum = sum + b;
        const double mean = sum / len;
        double sq = 0.0;
        for (double b : bins)
            sq = sq + (b - mean) * (b - mean);
        const double variance = sq / len;
        if (variance > bestVariance) {
            bestVariance = variance;
            best = len;
        }
    }
    return best * 0.1;
}

} // namespace qvttest
