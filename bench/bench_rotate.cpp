// bench_rotate: the page rotation against the decode of the same page.
//
//   BM_Decode      qLTDecodeJpeg of the shared 1200 x 1800 page (grey, colour)
//   BM_TiltImage   qLTTiltImage of the decoded page by slope -0.02 (grey, colour)
//
// Compare the two in one run: the rotation should cost no more than two decodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "benchpage.h"
#include "kit/qLTImageCreate.h"

namespace {

void BM_Decode(benchmark::State& state) {
    benchpage::decodeLoop(state);
}

void BM_TiltImage(benchmark::State& state) {
    const qLTPageImagePtr image =
        benchpage::decode(benchpage::page(static_cast<int>(state.range(0))));
    if (!image)
        throw std::runtime_error("decode failed");
    for (auto _ : state) {
        qLTPageImagePtr turned = qLTTiltImage(image.get(), -0.02, 240);
        benchmark::DoNotOptimize(turned.get());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Decode)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiltImage)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
