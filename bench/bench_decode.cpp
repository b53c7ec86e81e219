// bench_decode: the cost floor of a page, decode against raster creation.
//
//   BM_Decode        qLTDecodeJpeg of a 1200 x 1800 page (grey, colour)
//   BM_RasterCreate  qLTImageCreateWithNSImage of the decoded page (grey, colour)
//
// The page is a synthetic scan: grainy paper, columns of dark character
// blocks, a picture region; encoded once at quality 90 (4:2:0 for colour).
// Compare the two in one run: raster creation should cost no more than decoding.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchpage.h"
#include "qLTImageCreate.h"

namespace {

using benchpage::decode;
using benchpage::page;

void BM_Decode(benchmark::State& state) {
    benchpage::decodeLoop(state);
}

void BM_RasterCreate(benchmark::State& state) {
    std::unique_ptr<qLTPageImage, void (*)(qLTPageImage*)> image(
        decode(page(static_cast<int>(state.range(0)))), qLTDeleteImage);
    for (auto _ : state) {
        qLT::qLTImage* raster = qLTImageCreateWithNSImage(image.get());
        benchmark::DoNotOptimize(raster);
        delete raster;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Decode)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterCreate)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
