// Connected components: label map, 8-connectivity, scan order, fixed-stack fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/qLTLabelSub.h"
#include "pagefixture.h"

using qLT::labelInfo;
using qvttest::makeRaster;
using qvttest::rasterFromArt;

namespace qLT {
bool operator==(const labelInfo& a, const labelInfo& b) {
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}
} // namespace qLT

namespace {

std::vector<labelInfo> labelsOf(const std::vector<std::string>& art) {
    auto img = rasterFromArt(art);
    qLTImageMakeLabels(img.get());
    return img->labels;
}

std::string show(const std::vector<labelInfo>& v) {
    std::string s;
    for (const labelInfo& b : v)
        s += "(" + std::to_string(b.minX) + "," + std::to_string(b.minY) + "," +
             std::to_string(b.maxX) + "," + std::to_string(b.maxY) + ")";
    return s;
}

} // namespace

TEST(Labels, ComponentBoxesTable) {
    struct Case {
        const char* what;
        std::vector<std::string> art; // top row first; row 0 is the last string
        std::vector<labelInfo> boxes; // minX, minY, maxX, maxY in label order
    } cases[] = {
        {"no ink; 0.25 is background", {"----", "-..-", "----"}, {}},
        {"pixels touching at a corner are one component",
         {"...#", "..#.", ".#..", "#..."},
         {{0, 0, 3, 3}}},
        {"row end and next row start are not joined",
         {"#...", "...#"},
         {{3, 0, 3, 0}, {0, 1, 0, 1}}},
        {"numbered by first pixel: lowest row, then leftmost",
         {"#.....", "....#.", "......", "..#..#"},
         {{2, 0, 2, 0}, {5, 0, 5, 0}, {4, 2, 4, 2}, {0, 3, 0, 3}}},
        {"bottom row and leftmost column are ordinary ink",
         {"#.....", "#.....", "######"},
         {{0, 0, 5, 2}}},
        {"box widened left, right and up from its seed",
         {"..+..", ".#.#.", "#...#", ".#.#."},
         {{0, 0, 4, 3}}},
        {"a U joined only through its top row is one component",
         {"#####", "#...#", "#.#.#"},
         {{0, 0, 4, 2}, {2, 0, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<labelInfo> got = labelsOf(c.art);
        EXPECT_TRUE(got == c.boxes) << c.what << ": got " << show(got) << " want " << show(c.boxes);
    }
}

TEST(Labels, SinglePixelRecord) {
    auto img = makeRaster(12, 10, [](int x, int y) { return x == 5 && y == 7 ? 0.26f : 0.0f; });
    qLTImageMakeLabels(img.get());
    ASSERT_EQ(img->labels.size(), 1u);
    EXPECT_TRUE(img->labels[0] == (labelInfo{5, 7, 5, 7}));
}

TEST(Labels, FillStopsWhenStackReachesSizeMinus16) {
    // 3 x 2 ink, seed (0, 0), stack of 18 ints (limit 2): the seed pushes
    // (1,0), (0,1), (1,1); popping (1,1) leaves 4 ints pending, so the fill
    // stops and (2,0), (2,1) stay unlabelled.
    int map[6] = {1, 1, 1, 1, 1, 1};
    int stack[18];
    labelSub(map, 3, 2, 0, 0, 7, stack, 18);
    const int want[6] = {7, 7, 1, 7, 7, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(map[i], want[i]) << i;

    // With room enough the same fill takes the whole block.
    int all[6] = {1, 1, 1, 1, 1, 1};
    int big[64];
    labelSub(all, 3, 2, 0, 0, 7, big, 64);
    for (int v : all)
        EXPECT_EQ(v, 7);
}

TEST(Labels, ComponentLargerThanTheStackSplits) {
    // A solid block needs far more pending pixels than the fixed stack holds;
    // the leftover ink becomes further components that together cover it.
    const int W = 400, H = 400;
    auto img = makeRaster(
        W, H, [](int x, int y) { return x >= 10 && x < 390 && y >= 10 && y < 390 ? 1.0f : 0.0f; });
    qLTImageMakeLabels(img.get());
    ASSERT_GT(img->labels.size(), 1u);
    EXPECT_EQ(img->labels[0].minX, 10);
    EXPECT_EQ(img->labels[0].minY, 10);
    int minX = W, minY = H, maxX = -1, maxY = -1;
    for (const labelInfo& b : img->labels) {
        EXPECT_GE(b.minX, 10);
        EXPECT_GE(b.minY, 10);
        EXPECT_LE(b.maxX, 389);
        EXPECT_LE(b.maxY, 389);
        minX = std::min(minX, b.minX);
        minY = std::min(minY, b.minY);
        maxX = std::max(maxX, b.maxX);
        maxY = std::max(maxY, b.maxY);
    }
    EXPECT_EQ(minX, 10);
    EXPECT_EQ(minY, 10);
    EXPECT_EQ(maxX, 389);
    EXPECT_EQ(maxY, 389);
}

TEST(Labels, LongThinComponentDoesNotSplit) {
    // A serpentine one pixel wide, far longer than the stack, keeps only a
    // couple of pixels pending at a time and stays one component.
    const int W = 300, H = 301;
    auto img = makeRaster(W, H, [](int x, int y) {
        if (y % 2 == 0)
            return 1.0f;
        return x == ((y / 2) % 2 == 0 ? W - 1 : 0) ? 1.0f : 0.0f;
    });
    qLTImageMakeLabels(img.get());
    ASSERT_EQ(img->labels.size(), 1u) << show(img->labels);
    EXPECT_TRUE(img->labels[0] == (labelInfo{0, 0, W - 1, 300}));
}

TEST(Labels, SecondCallAppendsTheSameBoxes) {
    auto img = rasterFromArt({"#..#", ".##.", "....", "##.."});
    qLTImageMakeLabels(img.get());
    const std::vector<labelInfo> once = img->labels;
    ASSERT_EQ(once.size(), 2u);
    qLTImageMakeLabels(img.get());
    ASSERT_EQ(img->labels.size(), 4u);
    EXPECT_TRUE(std::vector<labelInfo>(img->labels.begin() + 2, img->labels.end()) == once)
        << show(img->labels);
}
