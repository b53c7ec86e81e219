// bench_setimage: the first two phases of setImage against raster creation.
//
//   BM_RasterCreate    qLTImageCreateWithNSImageClearRange of a 1200 x 1800 page
//   BM_SetImageLines   setImage up to its line tiles (the first two phases) on that raster
//
// The page is a synthetic grey scan: grainy paper and 16 vertical text lines of
// 38 characters (36 x 36 pixels of dotted strokes, 44 rows apart). The band rows
// are found once on a full raster, as the page worker does. Compare the two in
// one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"
#include "page/qLTPage.h"
#include "page/qLTPageSetImage.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 1800;

// A grey page image, top row first.
qLTPageImagePtr textPageImage() {
    uint32_t state = 2024;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    qLTPageImagePtr image(new qLTPageImage);
    image->width = kWidth;
    image->height = kHeight;
    image->channels = 1;
    image->pixels.reset(new uint8_t[static_cast<std::size_t>(kWidth) * kHeight]);
    uint8_t* px = image->pixels.get();
    for (int i = 0; i < kWidth * kHeight; ++i)
        px[i] = static_cast<uint8_t>(228 + next() % 20);
    const int cell = 36;
    for (int line = 0; line < 16; ++line) {
        const int x0 = kWidth - 120 - line * 62 - cell;
        for (int c = 0; c < 38; ++c) {
            const int y0 = 100 + c * 44;
            for (int y = y0; y < y0 + cell; ++y)
                for (int x = x0; x < x0 + cell; ++x)
                    if ((x - x0) % 9 < 3 || (y - y0) % 11 < 3)
                        if (next() % 4 != 0)
                            px[static_cast<std::size_t>(y) * kWidth + x] =
                                static_cast<uint8_t>(20 + next() % 40);
        }
    }
    return image;
}

struct Page {
    qLTPageImagePtr image = textPageImage();
    int hi = 0;
    int lo = 0;
    Page() {
        // Band rows on a full raster, as the page worker finds them.
        std::unique_ptr<qLT::qLTImage> full(qLTImageCreateWithNSImage(image.get()));
        std::vector<double> rows;
        qLT::scan_vertical(*full, rows, kWidth / 16, (7 * kWidth) / 8);
        hi = qLT::crop_bottom_number(rows);
        lo = qLT::crop_top_number(rows);
    }
};

const Page& page() {
    static const Page p;
    return p;
}

void BM_RasterCreate(benchmark::State& state) {
    const Page& p = page();
    for (auto _ : state) {
        std::unique_ptr<qLT::qLTImage> raster =
            qLTImageCreateWithNSImageClearRange(p.image.get(), p.hi, p.lo);
        benchmark::DoNotOptimize(raster.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SetImageLines(benchmark::State& state) {
    const Page& p = page();
    qLT::qLTPage layout;
    layout.image = qLTImageCreateWithNSImageClearRange(p.image.get(), p.hi, p.lo);
    std::vector<int> positions;
    std::vector<qLT::qLTTile> lines;
    for (auto _ : state) {
        if (qLT::layoutTextBand(layout, p.hi, p.lo, positions))
            qLT::layoutLineTiles(layout, positions, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pitch"] = layout.charPitch;
    state.counters["positions"] = static_cast<double>(positions.size());
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["pictures"] = static_cast<double>(layout.pictureTiles.size());
}

} // namespace

BENCHMARK(BM_RasterCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetImageLines)->Unit(benchmark::kMillisecond);
