// Page rotation per 1200 x 1800 page, against TurboJPEG decodes of the same page.
//
//   BM_RotateGrey        the turned drawing alone (grey page, slope -0.02)
//   BM_DecodeJpegGrey    TurboJPEG decode of the page as a grey JPEG
//   BM_DecodeJpegColour  TurboJPEG decode of the page as a colour JPEG, to RGB
//
// The page is a synthetic text page: columns of dark blocks on light paper, so the
// JPEGs have the entropy of a scan. Compare the rotation with two decodes in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include <turbojpeg.h>

#include "qLTPlatformRotate.h"

namespace {

constexpr int kW = 1200;
constexpr int kH = 1800;

std::vector<uint8_t> makePage() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> coin(0, 9);
    std::vector<uint8_t> g(static_cast<std::size_t>(kW) * kH);
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(240 + noise(rng));
    const int pitch = 40;
    for (int col = kW - 120; col > 100; col -= pitch * 3 / 2)
        for (int row = 120; row + pitch < kH - 120; row += pitch) {
            if (coin(rng) == 0)
                continue;
            for (int y = row + 4; y < row + pitch - 4; ++y)
                for (int x = col + 4; x < col + pitch - 4; ++x)
                    if (((x * 7 + y * 3) % 11) < 5)
                        g[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(30);
        }
    return g;
}

std::vector<unsigned char> encode(const std::vector<uint8_t>& grey, bool colour) {
    std::vector<uint8_t> src = grey;
    int format = TJPF_GRAY;
    int sub = TJSAMP_GRAY;
    if (colour) {
        src.resize(grey.size() * 3);
        for (std::size_t i = 0; i < grey.size(); ++i) {
            src[3 * i] = grey[i];
            src[3 * i + 1] = static_cast<uint8_t>(grey[i] * 15 / 16);
            src[3 * i + 2] = static_cast<uint8_t>(grey[i] * 13 / 16);
        }
        format = TJPF_RGB;
        sub = TJSAMP_420;
    }
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, src.data(), kW, 0, kH, format, &jpeg, &size, sub, 90, 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

void BM_RotateGrey(benchmark::State& state) {
    const std::vector<uint8_t> page = makePage();
    std::vector<uint8_t> out(page.size());
    float s = 0.0f;
    float c = 0.0f;
    qLTRotationEntries(-0.02, s, c);
    for (auto _ : state) {
        qLTRotateGrey(page.data(), kW, kH, s, c, 240, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RotateGrey)->Unit(benchmark::kMillisecond);

void decodeBench(benchmark::State& state, bool colour) {
    const std::vector<unsigned char> jpeg = encode(makePage(), colour);
    std::vector<uint8_t> out(static_cast<std::size_t>(kW) * kH * (colour ? 3 : 1));
    tjhandle h = tjInitDecompress();
    for (auto _ : state) {
        tjDecompress2(h, jpeg.data(), jpeg.size(), out.data(), kW, 0, kH,
                      colour ? TJPF_RGB : TJPF_GRAY, 0);
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(h);
}

void BM_DecodeJpegGrey(benchmark::State& state) {
    decodeBench(state, false);
}
BENCHMARK(BM_DecodeJpegGrey)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegColour(benchmark::State& state) {
    decodeBench(state, true);
}
BENCHMARK(BM_DecodeJpegColour)->Unit(benchmark::kMillisecond);

} // namespace
