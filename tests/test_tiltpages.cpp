// Tilt on rendered pages turned by known slopes: the measured tilt, and the
// page turned back by it as the page worker does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/qLTImageCreate.h"
#include "pagefixture.h"
#include "pagegen.h"

namespace {

struct Measured {
    double tilt = 0.0;  // the first analysis's tilt
    double again = 0.0; // the tilt of the page turned by -tilt
};

// Renders the page with scan noise, decodes it, analyses it, turns it by the
// negated tilt over the raster's white level and analyses the turned page.
Measured measure(pagegen::PageSpec spec) {
    spec.scanNoise = true;
    const auto image = qvttest::decodeRendered(pagegen::renderPage(spec), spec.encoding);
    if (!image) {
        ADD_FAILURE() << "page does not decode";
        return {};
    }
    Measured m;
    const auto page = qvttest::analysePage(*image);
    m.tilt = page->tilt;
    const qLTPageImagePtr turned =
        qLTTiltImage(image.get(), -m.tilt, static_cast<int>(page->image->whiteLevel));
    if (!turned) {
        ADD_FAILURE() << "no turned page";
        return m;
    }
    m.again = qvttest::analysePage(*turned)->tilt;
    return m;
}

// The measured tilt has the applied slope's sign and the same order of size (it
// reads low: on these pages 50 to 98 % of the slope); turning the page back by it
// leaves a smaller tilt.
void checkSlopes(pagegen::PageSpec spec, const std::vector<double>& slopes,
                 const std::vector<uint64_t>& seeds) {
    for (double slope : slopes)
        for (uint64_t seed : seeds) {
            SCOPED_TRACE(testing::Message() << "slope " << slope << ", seed " << seed);
            spec.tilt = slope;
            spec.seed = seed;
            const Measured m = measure(spec);
            const double share = m.tilt / slope;
            EXPECT_GE(share, 0.4) << "slope " << slope << " seed " << seed << " tilt " << m.tilt;
            EXPECT_LE(share, 1.1) << "slope " << slope << " seed " << seed << " tilt " << m.tilt;
            EXPECT_LT(std::fabs(m.again), std::fabs(m.tilt))
                << "slope " << slope << " seed " << seed << " tilt " << m.tilt;
        }
}

} // namespace

TEST(TiltPages, MeasuredSlopeAndTurnBack) {
    checkSlopes(pagegen::PageSpec(), {-0.03, -0.01, 0.005, 0.01, 0.02, 0.03}, {1, 2, 3});
}

TEST(TiltPages, SmallPageAndOtherPitch) {
    pagegen::PageSpec small;
    small.width = 900;
    small.height = 1350;
    checkSlopes(small, {-0.02, 0.01}, {1, 2});
    pagegen::PageSpec pitch30;
    pitch30.pitch = 30;
    pitch30.furigana = false;
    checkSlopes(pitch30, {-0.01, 0.02}, {1, 2});
}

TEST(TiltPages, ColourPageTurnsInLuminance) {
    pagegen::PageSpec colour;
    colour.encoding = pagegen::Encoding::ColourJpeg;
    checkSlopes(colour, {-0.02, 0.02}, {1, 2});
}

TEST(TiltPages, UprightPagesMeasureNoTiltWorthTurning) {
    // Below the page worker's 0.001, so such a page is not turned.
    for (uint64_t seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        pagegen::PageSpec spec;
        spec.seed = seed;
        EXPECT_LE(std::fabs(measure(spec).tilt), 0.001) << seed;
    }
}
