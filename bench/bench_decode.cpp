// bench_decode: the cost floor of a page, decode against raster creation.
//
//   BM_Decode        qLTDecodeJpeg of a 1200 x 1800 page (grey, colour)
//   BM_TurboJpeg     the same page through TurboJPEG's tjDecompress2, for reference
//   BM_RasterCreate  qLTImageCreateWithNSImage of the decoded page (grey, colour)
//
// The page is a synthetic scan: grainy paper, columns of dark character
// blocks, a picture region; encoded once at quality 90 (4:2:0 for colour).
// Compare them in one run: raster creation should cost no more than decoding,
// and our decode (libjpeg interface) no more than TurboJPEG's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "benchpage.h"
#include "kit/qLTImageCreate.h"

namespace {

using benchpage::decode;
using benchpage::page;

void BM_Decode(benchmark::State& state) {
    benchpage::decodeLoop(state);
}

void BM_TurboJpeg(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const std::string& jpeg = page(channels);
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(tj, data, jpeg.size(), &w, &h, &sub, &cs);
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * channels);
    for (auto _ : state) {
        tjDecompress2(tj, data, jpeg.size(), out.data(), w, 0, h,
                      channels == 1 ? TJPF_GRAY : TJPF_RGB, 0);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(tj);
    state.SetItemsProcessed(state.iterations());
}

void BM_RasterCreate(benchmark::State& state) {
    const qLTPageImagePtr image = decode(page(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::unique_ptr<qLT::qLTImage> raster = qLTImageCreateWithNSImage(image.get());
        benchmark::DoNotOptimize(raster.get());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Decode)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboJpeg)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterCreate)->ArgName("channels")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
