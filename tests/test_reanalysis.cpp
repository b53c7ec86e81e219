// The page worker's re-analyses on rendered books: the tilt re-run, the split
// into two tiers, the furigana re-pass and the illustration decision.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <utility>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesRecord.h"
#include "pagefixture.h"
#include "pagegen.h"
#include "testsupport.h"

using qvttest::TempDir;

namespace {

// The converter leaves its result as d.qvd inside the book directory, which is read back here.
// Pass out to get the verbose output as well. A failed run is reported with EXPECT because a gtest
// ASSERT cannot be used in a function that returns a value.
qvttest::Qvd convert(const std::string& dir, std::string* out = nullptr) {
    const qvttest::RunResult r = qvttest::runQvt({"-v", dir});
    EXPECT_EQ(r.status, 0) << r.err;
    if (out)
        *out = r.out;
    return qvttest::parseDataFile(qvttest::readFile(dir + "/d.qvd"));
}

// The worker's first analysis of one page file.
std::unique_ptr<qLT::qLTPage> firstAnalysis(const std::string& path) {
    // Loading the page again gives the tests the state before any re-analysis, to hold against the
    // record. Null is returned after a failed load, so callers assert the result before using it.
    const qLTPageImagePtr image = loadImage(nullptr, path);
    EXPECT_TRUE(image) << path;
    return image ? qvttest::analysePage(*image) : nullptr;
}

pagegen::BookPage page(uint64_t seed) {
    pagegen::BookPage p;
    p.spec.seed = seed;
    p.spec.pageNumber = static_cast<int>(seed);
    return p;
}

// The verbose line of a page, without its line feed.
std::string pageLine(const std::string& out, const std::string& name) {
    // The line feed before the name and the space after it make the name match only as the whole
    // first word of a line. A name on the very first line of the output is therefore not found.
    const std::size_t at = out.find("\n" + name + " ");
    if (at == std::string::npos)
        return "";
    // Both positions skip the leading line feed. If the last line has no line feed, find gives
    // npos and substr simply runs to the end of the text.
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

} // namespace

TEST(Reanalysis, TiltedPageIsTurnedBackOnce) {
    TempDir t;
    const std::string dir = t.file("book");
    std::vector<pagegen::BookPage> pages = {page(1), page(2), page(3)};
    pages[1].spec.tilt = 0.012;
    pages[2].spec.tilt = -0.008;
    ASSERT_EQ(pagegen::writeBook(dir, pages, false, false).size(), 3u);
    const qvttest::Qvd qvd = convert(dir);
    ASSERT_EQ(qvd.pages.size(), 3u);
    const qLT::Book listed = qLT::listBook(dir);
    int turned = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(qvd.pages[i].name);
        const auto first = firstAnalysis(listed.pages[i]);
        ASSERT_TRUE(first);
        const double t = first->tilt;
        // A measured tilt of 0.0005 expects no correction, one of 0.012 expects -0.012. The
        // comparison is exact, so the record must hold the negated first measurement and not a
        // value refined by the second analysis.
        const double expect = std::fabs(t) > 0.001 ? -t : 0.0;
        EXPECT_EQ(qvd.pages[i].tiltCorrection, expect) << qvd.pages[i].name << " tilt " << t;
        turned += expect != 0.0;
        EXPECT_TRUE(qvd.pages[i].hasCells) << qvd.pages[i].name;
    }
    // Both leaning pages were measured and turned back against their lean.
    EXPECT_LT(qvd.pages[1].tiltCorrection, 0.0);
    EXPECT_GT(qvd.pages[2].tiltCorrection, 0.0);
    // The upright page may also measure slightly over 0.001 and be turned, so two is a minimum.
    EXPECT_GE(turned, 2);
}

TEST(Reanalysis, TwoTierPagesAreSplitAndJoined) {
    TempDir t;
    const std::string dir = t.file("book");
    std::vector<pagegen::BookPage> pages;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        pages.push_back(page(seed));
        pages.back().spec.twoTiers = true;
    }
    pages.push_back(page(7)); // one tier: its middle band is inked
    const std::vector<pagegen::Truth> truths = pagegen::writeBook(dir, pages, false, false);
    ASSERT_EQ(truths.size(), pages.size());
    std::string out;
    const qvttest::Qvd qvd = convert(dir, &out);
    ASSERT_EQ(qvd.pages.size(), pages.size());
    // The fourth group is the row at which the page was split. regex_match needs the whole line to
    // fit, so a line without the middle0 part fails.
    const std::regex split("(\\S+) (\\d+) characters, (\\d+) images \\(middle0=(\\d+)\\)");
    int splits = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(qvd.pages[i].name);
        const std::string line = pageLine(out, qvd.pages[i].name);
        std::smatch m;
        if (!std::regex_match(line, m, split)) {
            ADD_FAILURE() << "not split: " << line;
            continue;
        }
        ++splits;
        // The split row must fall in the rendered gap between the tiers, ends included.
        const int mh = std::stoi(m[4]);
        EXPECT_GE(mh, truths[i].middleBottom) << line;
        EXPECT_LE(mh, truths[i].middleTop) << line;
        // The upper tier's cells come first, then the lower tier's.
        bool lower = false;
        // Rows count from the bottom, so the lower tier has the smaller y. With mh 900, a cell at
        // y 880 and height 20 ends at 900 and is lower; at y 890 it crosses the row and counts as
        // upper. Once a lower cell was seen, no upper one may follow.
        for (const qLT::qLTChar& c : qvd.pages[i].cells) {
            if (c.kind != qLT::kindGlyph)
                continue;
            if (c.y + c.height <= mh)
                lower = true;
            else if (lower)
                ADD_FAILURE() << qvd.pages[i].name << ": upper cell after a lower one at x " << c.x
                              << " y " << c.y;
        }
        // Without a lower cell the order check above would pass trivially.
        EXPECT_TRUE(lower) << qvd.pages[i].name;
        EXPECT_TRUE(qvd.pages[i].hasCells);
    }
    EXPECT_EQ(splits, 6);
    const std::string oneTier = pageLine(out, qvd.pages[6].name);
    EXPECT_NE(oneTier.find(" characters, "), std::string::npos) << oneTier;
    EXPECT_EQ(oneTier.find("middle0"), std::string::npos) << oneTier;
}

TEST(Reanalysis, FuriganaPassKeepsTheCleanedFirstList) {
    TempDir t;
    const std::string dir = t.file("book");
    ASSERT_EQ(pagegen::writeBook(dir, {page(1), page(2)}, false, false).size(), 2u);
    const qvttest::Qvd qvd = convert(dir);
    const qLT::Book listed = qLT::listBook(dir);
    ASSERT_EQ(qvd.pages.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(qvd.pages[i].name);
        const auto first = firstAnalysis(listed.pages[i]);
        ASSERT_TRUE(first);
        ASSERT_FALSE(first->furigana.empty());
        const auto& kept = qvd.pages[i].furigana;
        EXPECT_FALSE(kept.empty());
        // The record's boxes are the first analysis's boxes, some removed, in order.
        std::size_t k = 0;
        // k moves on only when a first-analysis box equals the next kept one, so it reaches the
        // end only if the kept boxes are a subsequence. From A B C D, kept B D gives 2, but kept D
        // B stops at 1. Each kept box must also have link -1.
        for (const qLT::qLTFurigana& f : first->furigana)
            if (k < kept.size() && f.x == kept[k].x && f.y == kept[k].y &&
                f.width == kept[k].width && f.height == kept[k].height && kept[k].link == -1)
                ++k;
        EXPECT_EQ(k, kept.size()) << qvd.pages[i].name;
    }
}

TEST(Reanalysis, PicturePageInATextBookIsAnIllustration) {
    TempDir t;
    const std::string dir = t.file("book");
    std::vector<pagegen::BookPage> pages = {page(1), page(2), page(3)};
    pages[1].spec.picture = true;
    ASSERT_EQ(pagegen::writeBook(dir, pages, false, false).size(), 3u);
    std::string out;
    const qvttest::Qvd qvd = convert(dir, &out);
    ASSERT_EQ(qvd.pages.size(), 3u);
    const auto first = firstAnalysis(qLT::listBook(dir).pages[1]);
    ASSERT_TRUE(first);
    if (first->chars.empty())
        GTEST_SKIP() << "the first analysis found no cells on this picture page";
    // The page loses its cells and pitch but keeps its image size, and its text neighbour is
    // unaffected.
    EXPECT_FALSE(qvd.pages[1].hasCells);
    EXPECT_EQ(qvd.pages[1].charPitch, 0.0);
    EXPECT_EQ(qvd.pages[1].imageWidth, 1200);
    EXPECT_EQ(pageLine(out, "p002.jpg"), "p002.jpg an illustration or picture");
    EXPECT_TRUE(qvd.pages[0].hasCells);
}

TEST(Reanalysis, MiddleBandRowsAndColumns) {
    // The middle band is rows mh - c/2 .. mh + c/2 - 1 and columns W/16 ..
    // 15W/16 - 1 of the first analysis's raster: one black pixel inside it keeps
    // a two-tier page in one tier, one just outside it lets the page split.
    pagegen::PageSpec spec;
    spec.seed = 3;
    spec.twoTiers = true;
    const pagegen::Page clean = pagegen::renderPage(spec);
    ASSERT_GT(clean.width, 0);
    const int W = clean.width;
    const int H = clean.height;
    const int mh = (clean.truth.middleTop + clean.truth.middleBottom) / 2;
    TempDir t;
    int files = 0;
    // A negative x writes the page without a dot. Pixels are stored from the top row down while y
    // counts from the bottom, hence H - 1 - y. All channels are zeroed to make the dot black.
    auto withDot = [&](int x, int y) {
        pagegen::Page p = clean;
        if (x >= 0) {
            const std::size_t at = (static_cast<std::size_t>(H - 1 - y) * W + x) *
                                   static_cast<std::size_t>(p.channels);
            for (int k = 0; k < p.channels; ++k)
                p.pixels[at + k] = 0;
        }
        const std::string path = t.file("p" + std::to_string(files++) + ".png");
        // PNG is lossless, so the dot stays exactly one pixel; JPEG would spread it across the
        // band edge.
        qvttest::writeFile(path, pagegen::encodePage(p, pagegen::Encoding::GreyPng));
        return path;
    };
    // c as the worker measures it; the pixel must change neither it nor the tilt.
    auto pitchOf = [](const std::string& path) {
        // A tilt over 0.001 would have the page turned, and the dot would no longer lie at the
        // chosen row and column.
        const auto first = firstAnalysis(path);
        EXPECT_TRUE(first && std::fabs(first->tilt) <= 0.001) << path;
        return first ? static_cast<int>(first->charPitch) : 0;
    };
    const std::string cleanPath = withDot(-1, 0);
    const int c = pitchOf(cleanPath);
    ASSERT_GT(c, 1);
    // The rows just outside the band must still lie in the gap, or a dot there would touch a
    // tier's text.
    ASSERT_GE(mh - c / 2 - 1, clean.truth.middleBottom);
    ASSERT_LE(mh + c / 2, clean.truth.middleTop);
    const auto control = qvttest::workerPage(cleanPath, W, H, mh);
    ASSERT_TRUE(control);
    // The clean page has to split first, so that a page left whole below can be blamed on its dot.
    ASSERT_EQ(control->middleRow, mh) << "the clean page does not split";

    // Four cases test the band's rows at its first column, three its columns at row mh. With W
    // 1200, columns 75 and 1124 are inside, 74 and 1125 outside; with c 37, c / 2 is 18 and the
    // rows run from mh - 18 to mh + 17.
    struct Case {
        int x, y;
        bool split;
    } cases[] = {
        {W / 16, mh + c / 2 - 1, false}, {W / 16, mh + c / 2, true}, {W / 16, mh - c / 2, false},
        {W / 16, mh - c / 2 - 1, true},  {W / 16 - 1, mh, true},     {(15 * W) / 16 - 1, mh, false},
        {(15 * W) / 16, mh, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pixel at " << k.x << ", " << k.y);
        const std::string path = withDot(k.x, k.y);
        // If the dot changed the pitch, the band would have other rows than the case was built
        // for.
        ASSERT_EQ(pitchOf(path), c) << k.x << ", " << k.y;
        const auto page = qvttest::workerPage(path, W, H, mh);
        ASSERT_TRUE(page);
        // A middleRow of 0 means the page stayed in one tier.
        EXPECT_EQ(page->middleRow, k.split ? mh : 0) << "pixel at " << k.x << ", " << k.y;
        EXPECT_FALSE(page->chars.empty()) << k.x << ", " << k.y;
    }
}
