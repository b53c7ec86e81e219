// Furigana and the illustration-page test on rendered pages: the boxes found
// lie on the rendered furigana, most rendered furigana are found, pictures are
// told from text. The share found is printed for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/qLTImageCreate.h"
#include "loadsupport.h"
#include "page/qLTPage.h"
#include "pagefixture.h"
#include "pagegen.h"

using qLT::qLTFurigana;
using qLT::qLTPage;

namespace {

// The page analysed as the worker's first pass does: raster of every row, then
// setImage with the text band found on the raster.
std::unique_ptr<qLTPage> analyse(const pagegen::Page& rendered) {
    auto image =
        qvttest::makePageImage(rendered.width, rendered.height, rendered.channels, rendered.pixels);
    auto page = std::make_unique<qLTPage>();
    page->setImage(qLTImageCreateWithNSImage(image.get()), -1, -1);
    return page;
}

// The worker's furigana re-pass, on a raster of every row: the first list is
// erased from a fresh raster, the page analysed again and the list filtered
// against that analysis.
std::unique_ptr<qLTPage> repass(const pagegen::Page& rendered, const qLTPage& first) {
    auto image =
        qvttest::makePageImage(rendered.width, rendered.height, rendered.channels, rendered.pixels);
    std::unique_ptr<qLT::qLTImage> raster = qLTImageCreateWithNSImage(image.get());
    for (const qLTFurigana& f : first.furigana)
        raster->erase(f.x, f.y, f.width, f.height);
    raster->calc();
    auto page = std::make_unique<qLTPage>();
    page->secondPass = true;
    page->setImage(std::move(raster), -1, -1);
    page->furigana = first.furigana;
    page->cleanupFurigana();
    return page;
}

int intersection(const qLTFurigana& f, const pagegen::Box& b) {
    const int w = std::min(f.x + f.width, b.x + b.width) - std::max<int>(f.x, b.x);
    const int h = std::min(f.y + f.height, b.y + b.height) - std::max<int>(f.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// A found box lies on a rendered furigana when at least half of it covers that
// furigana's box; a rendered furigana is found when a box covers at least 80%
// of it.
bool liesOn(const qLTFurigana& f, const pagegen::Box& b) {
    return 2 * intersection(f, b) >= f.width * f.height;
}

bool finds(const qLTFurigana& f, const pagegen::Box& b) {
    return 5 * intersection(f, b) >= 4 * b.width * b.height;
}

struct Tally {
    int found = 0;      // boxes found by the analysis
    int onFurigana = 0; // of these, boxes lying on a rendered furigana
    int rendered = 0;   // rendered furigana
    int hit = 0;        // of these, furigana that a found box covers
};

void count(const qLTPage& page, const pagegen::Truth& truth, Tally& t) {
    for (const qLTFurigana& f : page.furigana) {
        ++t.found;
        for (const pagegen::TruthFurigana& r : truth.furigana)
            if (liesOn(f, r.box)) {
                ++t.onFurigana;
                break;
            }
    }
    for (const pagegen::TruthFurigana& r : truth.furigana) {
        ++t.rendered;
        for (const qLTFurigana& f : page.furigana)
            if (finds(f, r.box)) {
                ++t.hit;
                break;
            }
    }
}

void add(Tally& sum, const Tally& t) {
    sum.found += t.found;
    sum.onFurigana += t.onFurigana;
    sum.rendered += t.rendered;
    sum.hit += t.hit;
}

pagegen::PageSpec textSpec(uint64_t seed, bool noise, int width, int height) {
    pagegen::PageSpec s;
    s.seed = seed;
    s.scanNoise = noise;
    s.width = width;
    s.height = height;
    return s;
}

} // namespace

TEST(FuriganaPages, BoxesLieOnRenderedFurigana) {
    Tally all, kept;
    // Seeds 13 to 16 are turned by slopes of 0.0008, small enough that the
    // worker keeps the first analysis: the cells carry the tilt estimate's x.
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const bool noise = seed % 2 == 0;
        pagegen::PageSpec spec = seed <= 8 || seed > 12 ? textSpec(seed, noise, 1200, 1800)
                                                        : textSpec(seed, noise, 900, 1350);
        if (seed > 12)
            spec.tilt = seed % 2 == 0 ? 0.0008 : -0.0008;
        const pagegen::Page rendered = pagegen::renderPage(spec);
        ASSERT_GT(rendered.width, 0) << "font not found";
        auto page = analyse(rendered);
        ASSERT_FALSE(page->chars.empty()) << "seed " << seed;
        Tally one;
        count(*page, rendered.truth, one);
        std::printf("seed %d: %d rendered furigana, %d found boxes, %d on furigana, %d hit\n",
                    static_cast<int>(seed), one.rendered, one.found, one.onFurigana, one.hit);
        add(all, one);
        Tally after;
        count(*repass(rendered, *page), rendered.truth, after);
        add(kept, after);
        for (const qLTFurigana& f : page->furigana) {
            EXPECT_EQ(f.link, -1);
            EXPECT_GE(f.x, 0);
            EXPECT_GE(f.y, 0);
            EXPECT_LE(f.x + f.width, page->image->width);
            EXPECT_LT(f.y + f.height, page->image->height);
        }
    }
    std::printf("all: %d of %d rendered furigana found (%.1f%%); %d of %d boxes on furigana\n",
                all.hit, all.rendered, 100.0 * all.hit / all.rendered, all.onFurigana, all.found);
    std::printf("after the re-pass cleanup: %d of %d found (%.1f%%); %d of %d boxes on furigana\n",
                kept.hit, kept.rendered, 100.0 * kept.hit / kept.rendered, kept.onFurigana,
                kept.found);
    ASSERT_GT(all.rendered, 0);
    EXPECT_GE(all.onFurigana * 100, all.found * 95) << "boxes away from the furigana";
    EXPECT_GE(all.hit * 100, all.rendered * 80) << "share of furigana found";
    EXPECT_EQ(kept.onFurigana, kept.found) << "the cleanup kept a box away from the furigana";
    EXPECT_GE(kept.hit * 100, all.hit * 90) << "the cleanup dropped real furigana";
}

TEST(FuriganaPages, PagesWithoutFuriganaGetFewBoxes) {
    int boxes = 0;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        pagegen::PageSpec spec = textSpec(seed, true, 1200, 1800);
        spec.furigana = false;
        auto page = analyse(pagegen::renderPage(spec));
        ASSERT_FALSE(page->chars.empty()) << "seed " << seed;
        boxes += static_cast<int>(page->furigana.size());
    }
    std::printf("boxes on 3 pages without furigana: %d\n", boxes);
    EXPECT_LE(boxes, 3);
}

TEST(FuriganaPages, IllustrationOrText) {
    struct Case {
        const char* what;
        pagegen::PageSpec spec;
        bool want;
    } cases[] = {
        {"clean text page", textSpec(11, false, 1200, 1800), false},
        {"scanned text page", textSpec(12, true, 1200, 1800), false},
        {"small text page", textSpec(13, true, 900, 1350), false},
        // A picture between lines is one wide component under its picture
        // cell's right edge: the page is judged an illustration.
        {"text page with a picture between lines", textSpec(13, true, 1200, 1800), true},
        {"illustration page", textSpec(15, false, 1200, 1800), true},
        {"scanned illustration page", textSpec(16, true, 1200, 1800), true},
        {"small illustration page", textSpec(17, true, 900, 1350), true},
    };
    cases[3].spec.picture = true;
    for (int i = 4; i < 7; ++i)
        cases[i].spec.illustration = true;
    // The worker asks the test only of pages with cells; a page without cells
    // is stored as an illustration page anyway.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = analyse(pagegen::renderPage(c.spec));
        const bool cells = !page->chars.empty();
        if (!c.want || c.spec.picture) {
            ASSERT_TRUE(cells) << c.what;
        }
        std::printf("%s: %d cells\n", c.what, static_cast<int>(page->chars.size()));
        EXPECT_EQ(!cells || page->mayImage(), c.want) << c.what;
    }
}
