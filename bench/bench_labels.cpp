// bench_labels.cpp: cost of connected-component labelling on a page.
//
//   BM_LabelIllustrationPage   qLTImageMakeLabels on a 1200 x 1800 picture page
//   BM_LabelTextPage           the same on a page of small glyph-like marks
//   BM_DecodeGreyPage          JPEG decode of the shared 1200 x 1800 page, the
//                              yardstick: compare ratios within one run
//
// The picture page is smooth ink blobs of every size with fine noise, so the
// fill meets both huge components (which split at the stack limit) and many
// small ones; the text page is a grid of small separated strokes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "benchpage.h"
#include "kit/qLTImage.h"
#include "kit/qLTLabelSub.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 1800;

template <class F> std::unique_ptr<qLT::qLTImage> makePage(F f) {
    auto img = std::make_unique<qLT::qLTImage>(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img->pixels[static_cast<std::size_t>(y) * img->stride + x] = f(x, y);
    img->calc();
    return img;
}

float noise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xffff) / 65535.0f;
}

float illustration(int x, int y) {
    const double v = 0.5 + 0.3 * std::sin(x / 37.0) * std::cos(y / 53.0) +
                     0.2 * std::sin((x + 2 * y) / 11.0) + 0.15 * (noise(x, y) - 0.5);
    return static_cast<float>(std::fmin(1.0, std::fmax(0.0, v)));
}

float textPage(int x, int y) {
    const int cx = x % 40, cy = y % 40;
    const bool stroke = (cx >= 8 && cx < 32 && (cy == 10 || cy == 20 || cy == 30)) ||
                        (cy >= 6 && cy < 34 && (cx == 12 || cx == 26));
    return stroke && x > 60 && x < kWidth - 60 ? 0.9f : 0.02f;
}

void runLabels(benchmark::State& state, qLT::qLTImage& img) {
    std::size_t components = 0;
    for (auto _ : state) {
        img.labels.clear();
        qLTImageMakeLabels(&img);
        components = img.labels.size();
        benchmark::DoNotOptimize(img.labels.data());
    }
    state.counters["components"] = static_cast<double>(components);
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

void BM_LabelIllustrationPage(benchmark::State& state) {
    auto img = makePage(illustration);
    runLabels(state, *img);
}
BENCHMARK(BM_LabelIllustrationPage)->Unit(benchmark::kMillisecond);

void BM_LabelTextPage(benchmark::State& state) {
    auto img = makePage(textPage);
    runLabels(state, *img);
}
BENCHMARK(BM_LabelTextPage)->Unit(benchmark::kMillisecond);

void BM_DecodeGreyPage(benchmark::State& state) {
    benchpage::decodeLoop(state);
}
BENCHMARK(BM_DecodeGreyPage)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
