// The text band, pitch, line positions and line tiles of rendered pages,
// checked against the pages' ground truth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/qLTImageCreate.h"
#include "page/qLTPage.h"
#include "page/qLTPageSetImage.h"
#include "pagefixture.h"
#include "pagegen.h"

namespace {

struct Layout {
    double pitch = 0.0;
    std::vector<int> positions;
    std::vector<qLT::qLTTile> lines;
};

// The first two phases (up to the line tiles) on the page as the worker makes
// its raster: the JPEG decoded, the band rows found on a full raster, the
// analysis raster kept to them.
bool layOut(const pagegen::Page& rendered, qLT::qLTPage& page, Layout& out) {
    const auto image = qvttest::decodeRendered(rendered, pagegen::Encoding::GreyJpeg);
    if (!image)
        return false;
    const auto [hi, lo] = qvttest::bandRowsOf(*image);
    page.image = qLTImageCreateWithNSImageClearRange(image.get(), hi, lo);
    if (!qLT::layoutTextBand(page, hi, lo, out.positions))
        return false;
    qLT::layoutLineTiles(page, out.positions, out.lines);
    out.pitch = page.charPitch;
    return true;
}

struct PageCase {
    int pitch;
    uint64_t seed;
    bool furigana;
};

TEST(RenderedPages, PitchAndOneTilePerTextLine) {
    std::vector<PageCase> cases;
    for (int pitch : {24, 30, 36, 44})
        for (uint64_t seed : {1, 2, 3})
            for (bool furigana : {false, true})
                cases.push_back({pitch, seed, furigana});
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " seed " << c.seed
                                        << (c.furigana ? " furigana" : ""));
        pagegen::PageSpec spec;
        spec.pitch = c.pitch;
        spec.seed = c.seed;
        spec.furigana = c.furigana;
        const pagegen::Page rendered = pagegen::renderPage(spec);
        ASSERT_GT(rendered.width, 0) << "font";
        const std::string name = "pitch " + std::to_string(c.pitch) + " seed " +
                                 std::to_string(c.seed) + (c.furigana ? " furigana" : "");
        qLT::qLTPage page;
        Layout layout;
        ASSERT_TRUE(layOut(rendered, page, layout)) << name;
        EXPECT_NEAR(layout.pitch, c.pitch, 1.0) << name;

        // Each line with text has one position near its left column and one
        // tile centred in its column; positions in the margins and in empty
        // line slots (added at the line pitch) get no tile.
        int textLines = 0;
        for (const pagegen::TruthLine& line : rendered.truth.lines) {
            if (line.cells.empty())
                continue;
            ++textLines;
            const pagegen::Box& col = line.column;
            int near = 0;
            for (int q : layout.positions)
                near += std::abs(q - col.x) <= c.pitch / 4;
            int centred = 0;
            for (const qLT::qLTTile& t : layout.lines) {
                const int centre = t.x + t.width / 2;
                centred += centre >= col.x && centre < col.x + col.width;
            }
            EXPECT_EQ(near, 1) << name << ", line at " << col.x;
            EXPECT_EQ(centred, 1) << name << ", line at " << col.x;
        }
        EXPECT_EQ(layout.lines.size(), static_cast<std::size_t>(textLines)) << name;
        EXPECT_TRUE(page.pictureTiles.empty()) << name;
    }
}

} // namespace
