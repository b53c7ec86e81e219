// bench_rastercreate: the kernels of raster creation on a decoded grey page.
//
//   BM_CreateFull    qLTImageCreateWithNSImage (histogram, conversion, table)
//   BM_CreateBand    qLTImageCreateWithNSImageClearRange of the page's text band
//   BM_CreateBandWithCounts   the same with the page image's grey counts (made once)
//   BM_CountGreys    qLTCountGreys of the page image
//   BM_RowProfile    qLTImageRowProfile over the band-row window of the page worker
//   BM_Calc          qLTImage::calc of the full raster (the table rebuilt from pixels)
//
// The page is benchpage's 1200 x 1800 scan through a quality-90 JPEG, on paper
// 0 (grainy, no two neighbours alike) or 1 (white, long runs of equal bytes):
// the two ends of what the histogram's run skips meet. The band rows are found
// as the page worker finds them. Compare runs of two builds alternately.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchpage.h"
#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"

namespace {

using PageImage = qLTPageImagePtr;

PageImage decodedPage(const benchmark::State& state) {
    const auto paper = state.range(0) == 0 ? benchpage::Paper::grainy : benchpage::Paper::white;
    const std::string jpeg = benchpage::encode(benchpage::pagePixels(1, paper), 1);
    return benchpage::decode(jpeg);
}

void BM_CreateFull(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    for (auto _ : state) {
        std::unique_ptr<qLT::qLTImage> raster = qLTImageCreateWithNSImage(image.get());
        benchmark::DoNotOptimize(raster.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CreateBand(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    const int w = image->width;
    std::vector<double> profile;
    qLTImageRowProfile(image.get(), w / 16, (7 * w) / 8, profile);
    const int hi = qLT::crop_bottom_number(profile);
    const int lo = qLT::crop_top_number(profile);
    for (auto _ : state) {
        std::unique_ptr<qLT::qLTImage> raster =
            qLTImageCreateWithNSImageClearRange(image.get(), hi, lo);
        benchmark::DoNotOptimize(raster.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["band_rows"] = hi - lo + 1;
}

void BM_CreateBandWithCounts(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    qLTGreyCounts counts;
    qLTCountGreys(image.get(), counts);
    const int w = image->width;
    std::vector<double> profile;
    qLTImageRowProfile(image.get(), w / 16, (7 * w) / 8, profile, &counts);
    const int hi = qLT::crop_bottom_number(profile);
    const int lo = qLT::crop_top_number(profile);
    for (auto _ : state) {
        std::unique_ptr<qLT::qLTImage> raster =
            qLTImageCreateWithNSImageClearRange(image.get(), hi, lo, &counts);
        benchmark::DoNotOptimize(raster.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CountGreys(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    qLTGreyCounts counts;
    for (auto _ : state) {
        qLTCountGreys(image.get(), counts);
        benchmark::DoNotOptimize(counts.below.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RowProfile(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    const int w = image->width;
    std::vector<double> profile;
    for (auto _ : state) {
        qLTImageRowProfile(image.get(), w / 16, (7 * w) / 8, profile);
        benchmark::DoNotOptimize(profile.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Calc(benchmark::State& state) {
    const PageImage image = decodedPage(state);
    const std::unique_ptr<qLT::qLTImage> raster = qLTImageCreateWithNSImage(image.get());
    for (auto _ : state) {
        raster->calc();
        benchmark::DoNotOptimize(raster->integral.get());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_CreateFull)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateBand)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateBandWithCounts)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountGreys)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowProfile)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calc)->ArgName("paper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
