// profiles.h: ink profiles for tests of the band and period functions.
//
//   qvttest::Profile    a profile of double samples
//   qvttest::bands      n samples of one value with another over given ranges
//   qvttest::reversed   the profile back to front
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

namespace qvttest {

using Profile = std::vector<double>;

// n samples of `outside`, with `inside` over the half-open ranges.
inline Profile bands(int n, double inside, double outside,
                     std::initializer_list<std::pair<int, int>> ranges) {
    Profile p(static_cast<std::size_t>(n), outside);
    for (const auto& range : ranges)
        for (int i = range.first; i < range.second; ++i)
            p[static_cast<std::size_t>(i)] = inside;
    return p;
}

inline Profile reversed(const Profile& p) {
    return Profile(p.rbegin(), p.rend());
}

} // namespace qvttest
