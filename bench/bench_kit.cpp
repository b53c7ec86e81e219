// bench_kit: the kernels of the image kit on a synthetic page raster.
//
//   BM_ScanVertical / BM_ScanHorizontal   row and column profile of the page
//   BM_CalcWavelength                     period of a page-height row profile, hint 0
//   BM_CalcWavelengthTenfoldCopy          the same through a materialised ten-fold copy
//   BM_TileCalcWavelength                 period of one text-line tile (hint = width)
//   BM_PageBands                          crop_top_number, crop_bottom_number, find_middle_space
//   BM_LineCrop / BM_LineExtend           a crop and an extend of one text-line tile
//   BM_LineChop2                          chop2 of one text-line tile at the pitch
//   BM_GetCharacterAt                     the lowest-cell check of every text line
//
// The page: W x H raster (1200 x 1800 unless the argument gives the height) of
// paper with vertical lines of character blocks at a pitch of 44 pixels.
// Compare BM_CalcWavelength with BM_CalcWavelengthTenfoldCopy in one run: the
// two give the same period, the first without the copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../tests/support/tenfoldperiod.h"
#include "kit/qLTImageTile.h"
#include "kit/qLTImageUtil.h"
#include "kit/qLTRecog.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kPitch = 44;

std::unique_ptr<qLT::qLTImage> page(int height) {
    auto img = std::make_unique<qLT::qLTImage>(kWidth, height);
    const int stride = img->stride;
    for (int i = 0; i < (height + 2) * stride; ++i)
        img->pixels[i] = 0.0f;
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int lx = kWidth - 2 * kPitch; lx > kPitch; lx -= kPitch + kPitch / 2)
        for (int y = 120; y + kPitch < height - 120; y += kPitch + 8)
            for (int yy = y; yy < y + kPitch - 4; ++yy)
                for (int xx = lx; xx < lx + kPitch - 4; ++xx)
                    if (next() % 3 == 0)
                        img->pixels[yy * stride + xx] = 0.5f + (next() % 128) / 256.0f;
    img->calc();
    return img;
}

std::vector<double> rowProfile(const qLT::qLTImage& img) {
    std::vector<double> p;
    qLT::scan_vertical(img, p, kWidth / 32, (30 * kWidth) / 32);
    return p;
}

// The text-line tiles of the page: one per line, its full height.
std::vector<qLT::qLTTile> lines(const qLT::qLTImage& img) {
    std::vector<qLT::qLTTile> out;
    for (int lx = kWidth - 2 * kPitch; lx > kPitch; lx -= kPitch + kPitch / 2)
        out.emplace_back(img, lx - 2, 110, kPitch, img.height - 230);
    return out;
}

void BM_ScanVertical(benchmark::State& state) {
    auto img = page(static_cast<int>(state.range(0)));
    std::vector<double> p;
    for (auto _ : state) {
        qLT::scan_vertical(*img, p, kWidth / 32, (30 * kWidth) / 32);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_ScanVertical)->Arg(1800);

void BM_ScanHorizontal(benchmark::State& state) {
    auto img = page(static_cast<int>(state.range(0)));
    std::vector<double> p;
    for (auto _ : state) {
        qLT::scan_horizontal(*img, p, 100, img->height - 100);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_ScanHorizontal)->Arg(1800);

void BM_CalcWavelength(benchmark::State& state) {
    auto img = page(static_cast<int>(state.range(0)));
    const std::vector<double> p = rowProfile(*img);
    for (auto _ : state)
        benchmark::DoNotOptimize(qLT::calc_wavelength(p, 0, img->height, 0));
    state.counters["period"] = qLT::calc_wavelength(p, 0, img->height, 0);
}
BENCHMARK(BM_CalcWavelength)->Arg(1800)->Arg(7000)->Unit(benchmark::kMicrosecond);

void BM_CalcWavelengthTenfoldCopy(benchmark::State& state) {
    auto img = page(static_cast<int>(state.range(0)));
    const std::vector<double> p = rowProfile(*img);
    for (auto _ : state)
        benchmark::DoNotOptimize(qvttest::tenfoldWavelength(p, 0, img->height, 0));
    state.counters["period"] = qvttest::tenfoldWavelength(p, 0, img->height, 0);
}
BENCHMARK(BM_CalcWavelengthTenfoldCopy)->Arg(1800)->Arg(7000)->Unit(benchmark::kMicrosecond);

void BM_TileCalcWavelength(benchmark::State& state) {
    auto img = page(1800);
    const qLT::qLTTile line = lines(*img).front();
    for (auto _ : state)
        benchmark::DoNotOptimize(line.calc_wavelength());
    state.counters["period"] = line.calc_wavelength();
}
BENCHMARK(BM_TileCalcWavelength)->Unit(benchmark::kMicrosecond);

void BM_PageBands(benchmark::State& state) {
    auto img = page(1800);
    const std::vector<double> p = rowProfile(*img);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qLT::crop_top_number(p));
        benchmark::DoNotOptimize(qLT::crop_bottom_number(p));
        benchmark::DoNotOptimize(qLT::find_middle_space(p));
    }
}
BENCHMARK(BM_PageBands);

void BM_LineCrop(benchmark::State& state) {
    auto img = page(1800);
    const qLT::qLTTile line = lines(*img).front();
    for (auto _ : state) {
        qLT::qLTTile t = line;
        t.crop(0.5);
        benchmark::DoNotOptimize(t.height);
    }
}
BENCHMARK(BM_LineCrop);

void BM_LineExtend(benchmark::State& state) {
    auto img = page(1800);
    const qLT::qLTTile line = lines(*img).front();
    for (auto _ : state) {
        qLT::qLTTile t(*img, line.x + kPitch / 2, 600, 2, 10);
        t.extend_vertical_2(0.25f, 1000);
        t.extend_horizontal(0.25f, 0.25f, 100);
        benchmark::DoNotOptimize(t.width);
    }
}
BENCHMARK(BM_LineExtend);

void BM_LineChop2(benchmark::State& state) {
    auto img = page(1800);
    const qLT::qLTTile line = lines(*img).front();
    std::vector<int> cuts;
    for (auto _ : state)
        benchmark::DoNotOptimize(line.chop2(cuts, kPitch, kPitch + 8.0));
    state.counters["cuts"] = static_cast<double>(cuts.size());
}
BENCHMARK(BM_LineChop2)->Unit(benchmark::kMicrosecond);

void BM_GetCharacterAt(benchmark::State& state) {
    auto img = page(1800);
    const std::vector<qLT::qLTTile> all = lines(*img);
    for (auto _ : state) {
        for (const qLT::qLTTile& t : all) {
            int next = 0;
            benchmark::DoNotOptimize(qLT::getCharacterAt(*img, t.x, 120, kPitch, next));
        }
    }
    state.counters["lines"] = static_cast<double>(all.size());
}
BENCHMARK(BM_GetCharacterAt)->Unit(benchmark::kMicrosecond);

} // namespace
