// bench_setimage_full: the whole layout of one page.
//
//   BM_SetImageFull   qLTPage::setImage on a 1200 x 1800 text page
//
// The page is synthetic: 18 vertical lines of character cells (pitch 40, line
// pitch 60, right to left), each cell a few random strokes, some lines ending
// early and some starting one cell down, with a page number at the foot. Each
// iteration hands setImage a fresh raster (it takes the raster over); making
// that raster is left out of the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 1800;
constexpr int kPitch = 40;

struct Rng {
    uint32_t state = 2463534242u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

void box(std::vector<float>& px, int x, int y, int w, int h, float v) {
    for (int r = std::max(y, 0); r < std::min(y + h, kHeight); ++r)
        for (int c = std::max(x, 0); c < std::min(x + w, kWidth); ++c)
            px[static_cast<std::size_t>(r) * kWidth + c] = v;
}

// One character: three to six strokes of width 3 inside the cell's inner box.
void character(std::vector<float>& px, Rng& rng, int x, int y) {
    const int strokes = 3 + rng.below(4);
    for (int s = 0; s < strokes; ++s) {
        const float ink = 0.7f + 0.3f * static_cast<float>(rng.below(100)) / 100.0f;
        if (rng.below(2) == 0) {
            const int len = 12 + rng.below(21);
            box(px, x + 3 + rng.below(34 - len + 1), y + 3 + rng.below(32), len, 3, ink);
        } else {
            const int len = 12 + rng.below(21);
            box(px, x + 3 + rng.below(32), y + 3 + rng.below(34 - len + 1), 3, len, ink);
        }
    }
}

const std::vector<float>& pagePixels() {
    static const std::vector<float> px = [] {
        std::vector<float> p(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
        Rng rng;
        const int top = kHeight - 160;
        const int bottom = 160;
        const int cellStep = kPitch + 4;
        for (int line = 0; line < 18; ++line) {
            const int x = kWidth - 100 - kPitch - line * 60;
            const int indent = line % 5 == 0 ? 1 : 0;
            const int cells = (top - bottom) / cellStep - (line % 4 == 3 ? 1 + rng.below(20) : 0);
            for (int k = indent; k < cells; ++k)
                character(p, rng, x, top - (k + 1) * cellStep);
        }
        box(p, kWidth / 2 - 20, 80, 40, 20, 0.9f); // page number
        return p;
    }();
    return px;
}

std::unique_ptr<qLT::qLTImage> freshRaster() {
    auto image = std::make_unique<qLT::qLTImage>(kWidth, kHeight);
    const std::vector<float>& px = pagePixels();
    for (int r = 0; r < kHeight; ++r)
        std::copy(px.begin() + static_cast<std::ptrdiff_t>(r) * kWidth,
                  px.begin() + static_cast<std::ptrdiff_t>(r + 1) * kWidth,
                  image->pixels.get() + static_cast<std::ptrdiff_t>(r) * image->stride);
    image->calc();
    return image;
}

void BM_SetImageFull(benchmark::State& state) {
    std::size_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<qLT::qLTImage> raster = freshRaster();
        auto page = std::make_unique<qLT::qLTPage>();
        state.ResumeTiming();
        page->setImage(std::move(raster), -1, -1);
        benchmark::DoNotOptimize(page->chars.data());
        state.PauseTiming();
        cells = page->chars.size();
        page.reset(); // not timed
        state.ResumeTiming();
    }
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_SetImageFull)->Unit(benchmark::kMillisecond);

} // namespace
