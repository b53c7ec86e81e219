// Ink profiles and page bands: scans, densest window, crop and chop of a
// profile, the dominant period and the three page bands.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/qLTImageUtil.h"
#include "pagefixture.h"
#include "profiles.h"
#include "tenfoldperiod.h"

using qvttest::fillBox;
using qvttest::paperRaster;
using qvttest::tenfoldWavelength;

namespace {

using qvttest::bands;
using qvttest::Profile;
using qvttest::reversed;

// Deterministic pseudo-random doubles in [0, 1).
struct Lcg {
    uint64_t s;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
};

} // namespace

TEST(Profile, RowAndColumnScans) {
    auto img = paperRaster(64, 10);
    img->calc();
    Profile p{7.0, 7.0};
    qLT::scan_vertical(*img, p, -1, 64);
    EXPECT_EQ(p, Profile(10, 0.0)); // paper only, and the old samples are gone

    fillBox(*img, 6, 3, 32, 1, 1.0f);  // row 3, columns 6 .. 37
    fillBox(*img, 50, 2, 1, 4, 1.0f);  // column 50, rows 2 .. 5
    fillBox(*img, 50, 0, 1, 1, 0.25f); // below the column band used next
    img->calc();
    qLT::scan_vertical(*img, p, 5, 32); // columns 6 .. 37, divided by the raster width 64
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[3], 0.5);
    EXPECT_EQ(p[2], 0.0);

    qLT::scan_horizontal(*img, p, 1, 5); // rows 2 .. 5, divided by 4
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[50], 1.0);
    EXPECT_EQ(p[6], 0.25);
    EXPECT_EQ(p[5], 0.0);
}

TEST(Profile, DensestWindow) {
    struct Case {
        Profile p;
        int from, to, w, expect;
    } cases[] = {
        {{0, 1, 1, 0, 1, 1, 0, 0, 0, 0}, 0, 10, 2, 1}, // the first of two equal windows
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 10, 2, 0}, // the window 8 .. 9 is never tried
        {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 10, 2, 6}, // 6 .. 7 comes before 7 .. 8
        {{5, 5, 0, 0, 1, 2, 3, 0, 0, 0}, 2, 9, 3, 4},  // samples before from are not read
        {{1, 2, 3, 4}, 1, 4, 3, 1},                    // to - from <= w
        {{1, 2, 3, 4}, 2, 3, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << testing::PrintToString(c.p) << ", from "
                                        << c.from << " to " << c.to << ", width " << c.w);
        EXPECT_EQ(qLT::find_line_pos_x(c.p, c.from, c.to, c.w), c.expect)
            << c.from << " " << c.to << " " << c.w;
    }
}

TEST(Profile, CropFindsFirstAndLastAboveThreshold) {
    struct Case {
        Profile p;
        double thr;
        int first, last;
    } cases[] = {
        {{0, 0.5, 0, 0.25, 0}, 0.1, 1, 3},
        {{0.1, 0.1, 0.1}, 0.1, 3, -1}, // equal to thr does not count
        {{}, 0.0, 0, -1},
        {{1.0}, 0.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "profile " << testing::PrintToString(c.p) << ", threshold " << c.thr);
        int first = 99, last = 99;
        qLT::crop(c.p, c.thr, first, last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(Profile, ChopCutsEachBlankStretch) {
    struct Case {
        Profile p;
        std::vector<int> expect;
    } cases[] = {
        // Samples 2 and 7 open the stretches; the zero at 9 does not replace 8.
        {{1, 1, 0, 0.0005, 0, 1, 1, 0.0002, 0, 0, 1}, {4, 8}},
        {Profile(16, 0.0), {}},
        {Profile(15, 0.0), {7}},
        {{}, {}},
        // Blank before the first ink is a stretch of its own, scanned from
        // first - 8; a sample equal to thr does not open a stretch.
        {{0, 0, 0, 0, 0, 0.0005, 0, 0, 0, 0, 1, 0.001, 0, 1}, {2}},
        // A sample equal to thr inside a stretch is a candidate.
        {{1, 0.0005, 0.001, 1}, {2}},
        // The stretch still open at the end keeps its cut; the scan ends at
        // last + 8, before the zeros at 9 and 10.
        {{1, 0.0002, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0.0001, 0, 0}, {2}},
        // A stretch closing before any candidate gives nothing.
        {{1, 0, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("profile " + testing::PrintToString(c.p));
        std::vector<int> cuts{42};
        qLT::chop(c.p, 0.001, cuts);
        EXPECT_EQ(cuts, c.expect);
    }
}

TEST(Profile, WavelengthOfRegularProfiles) {
    Profile stripes(200);
    for (int i = 0; i < 200; ++i)
        stripes[i] = (i / 10) % 2 == 0 ? 1.0 : 0.0;
    Profile alternating(40);
    for (int i = 0; i < 40; ++i)
        alternating[i] = i % 2;
    struct Case {
        const Profile& p;
        int from, to, hint;
        double expect;
    } cases[] = {
        {stripes, 0, 200, 0, 20.0},
        {stripes, -50, 500, 0, 20.0},        // range clamped to the profile
        {stripes, 0, 200, 16, 20.0},         // periods 6 .. 24
        {stripes, 0, 200, -1, 0.0},          // negative hint: no period
        {stripes, 0, 20, 0, 0.0},            // at most 20 samples: nothing folds
        {Profile(200, 0.0), 0, 200, 0, 0.0}, // no variance anywhere
        {Profile(200, 3.0), 0, 200, 0, 0.0},
        {alternating, 0, 40, 2, 2.0}, // periods 1 .. 3
        {Profile{}, 0, 10, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << &c - cases << ": from " << c.from << " to "
                                        << c.to << ", hint " << c.hint);
        EXPECT_EQ(qLT::calc_wavelength(c.p, c.from, c.to, c.hint), c.expect)
            << c.from << " " << c.to << " " << c.hint;
    }
}

TEST(Profile, WavelengthUsesTheTenfoldSums) {
    // One bin holding 0.1: ten additions of 0.1 give 0.9999999999999999, so the
    // mean is below the bin and the variance is positive; a plain one-bin fold
    // would have variance exactly 0 and give 0.0.
    const Profile p{0.1, 0.0, 0.0};
    EXPECT_EQ(qLT::calc_wavelength(p, 0, 2, 1), 1.0);
    EXPECT_EQ(tenfoldWavelength(p, 0, 2, 1), 1.0);
    EXPECT_EQ(qLT::calc_wavelength(Profile{0.5, 0.0, 0.0}, 0, 2, 1), 0.0);

    // Samples of 0, 0.1 and 0.2 whose folds at periods 10 and 15 vary almost
    // equally: the ten-fold sums make 10 the winner, a plain fold would pick 15.
    const char* digits = "200201201201022202110201100212200001202211210110";
    Profile q;
    for (const char* c = digits; *c; ++c)
        q.push_back(0.1 * (*c - '0'));
    EXPECT_EQ(qLT::calc_wavelength(q, 0, 48, 0), 10.0);
    EXPECT_EQ(tenfoldWavelength(q, 0, 48, 0), 10.0);
}

TEST(Profile, WavelengthMatchesTheTenfoldCopyBitForBit) {
    Lcg rng{12345};
    int checked = 0;
    for (int round = 0; round < 40; ++round) {
        const int n = 30 + static_cast<int>(rng.next() * 400);
        const int period = 3 + static_cast<int>(rng.next() * 60);
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ": n " << n << ", period " << period);
        Profile p(static_cast<std::size_t>(n));
        // Row sums of a text line: dense stretches at a period, with noise that
        // makes many folds nearly equal.
        for (int i = 0; i < n; ++i)
            p[i] = (i % period < period / 2 ? 20.0 : 0.0) + 0.1 * rng.next();
        const int hints[] = {0, 1, 2, period, 2 * period};
        for (int hint : hints) {
            const int from = static_cast<int>(rng.next() * 10);
            EXPECT_EQ(qLT::calc_wavelength(p, from, n, hint), tenfoldWavelength(p, from, n, hint))
                << "n " << n << " hint " << hint << " from " << from;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 200);
}

TEST(Profile, LowerBandBoundary) {
    struct Case {
        Profile p;
        int expect;
    } cases[] = {
        {Profile(800, 0.0), 100}, // the quarter ends inside a blank run
        {Profile(800, 0.01), 0},
        {bands(800, 0.0, 0.01, {{0, 40}}), 21},
        {bands(800, 0.0, 0.01, {{0, 10}, {30, 100}}), 66}, // rows 0 .. 9 too short
        // Five long gaps: the scan stops at the fourth.
        {bands(800, 0.0, 0.01, {{0, 20}, {40, 60}, {80, 100}, {120, 140}, {160, 180}}), 131},
        // Records first, then the quarter ends blank: the last record holds.
        {bands(800, 0.0, 0.01, {{0, 40}, {100, 200}}), 21},
        {Profile(35, 0.5), 4}, // no window: N / 8 whatever the samples
        {Profile(8, 0.5), 1},
        {Profile(7, 0.0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "row " << &c - cases << ": " << c.p.size() << " samples");
        EXPECT_EQ(qLT::crop_top_number(c.p), c.expect) << c.p.size();
        EXPECT_EQ(qLT::crop_bottom_number(reversed(c.p)), static_cast<int>(c.p.size()) - c.expect)
            << c.p.size();
    }
    EXPECT_EQ(qLT::crop_bottom_number(Profile(800, 0.0)), 700);
    EXPECT_EQ(qLT::crop_bottom_number(Profile(800, 0.01)), 800);
    EXPECT_EQ(qLT::crop_bottom_number(reversed(bands(800, 0.0, 0.01, {{0, 10}, {30, 100}}))), 734);
}

TEST(Profile, LowerBandReadsOnlyTheBottomQuarter) {
    // The last window covers samples 191 .. 198: ink from sample 199 on does
    // not end the blank run, which is still open, so nothing is recorded.
    EXPECT_EQ(qLT::crop_top_number(bands(800, 0.0, 0.01, {{0, 199}})), 100);
    EXPECT_EQ(qLT::crop_top_number(bands(800, 0.0, 0.01, {{0, 197}})), 99);
}

TEST(Profile, MiddleSpace) {
    struct Case {
        Profile p;
        int expect;
    } cases[] = {
        // Windows holding a single sample of 0.01 (mean 0.00125) count as blank.
        {bands(800, 0.0, 0.01, {{380, 420}}), 401},
        {Profile(800, 0.0), 0}, // the run never ends
        {Profile(17, 0.0), 0},
        // Only the first record counts.
        {bands(800, 0.0, 0.01, {{320, 360}, {420, 460}}), 341},
        // A run begun before the span counts from the span's first window.
        {bands(800, 0.0, 0.01, {{250, 320}}), 311},
        // Means between the thresholds keep a run open but do not open one.
        {bands(800, 0.002, 0.01, {{380, 420}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "row " << &c - cases << ": " << c.p.size() << " samples");
        EXPECT_EQ(qLT::find_middle_space(c.p), c.expect) << c.p.size();
    }
}
