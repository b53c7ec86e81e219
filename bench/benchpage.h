// benchpage.h: the synthetic 1200 x 1800 scanned page the benchmarks share.
//
//   benchpage::pagePixels   grainy (or white) paper and columns of dark character blocks
//   benchpage::encode       pixels as a JPEG (quality 90; 4:2:0 for colour)
//   benchpage::page         the page as a JPEG, made once
//   benchpage::decode       qLTDecodeJpeg of those bytes
//   benchpage::decodeLoop   the body of a decode benchmark (state.range(0): channels)
#pragma once

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qLTPlatformDecode.h"

namespace benchpage {

constexpr int kWidth = 1200;
constexpr int kHeight = 1800;

// Grainy: paper of 226 .. 247 and blocks of dense dots, as a scan with noise.
// White: paper of 255 and blocks of dotted strokes, as a clean rendering, where
// the JPEG leaves long runs of equal bytes.
enum class Paper { grainy, white };

inline std::vector<uint8_t> pagePixels(int channels, Paper paper = Paper::grainy) {
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<uint8_t> grey(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto& g : grey)
        g = paper == Paper::white ? 255 : static_cast<uint8_t>(226 + next() % 22);
    auto inked = [&](int bx, int by) {
        if (paper == Paper::grainy)
            return next() % 3 == 0;
        return (bx % 11 < 2 || by % 13 < 2) && next() % 4 != 0;
    };
    const int pitch = 44;
    for (int lx = kWidth - 2 * pitch; lx > pitch; lx -= pitch + pitch / 2)
        for (int y = 120; y + pitch < kHeight - 120; y += pitch + 8)
            for (int yy = y; yy < y + pitch; ++yy)
                for (int xx = lx; xx < lx + pitch; ++xx)
                    if (inked(xx - lx, yy - y))
                        grey[static_cast<std::size_t>(yy) * kWidth + xx] =
                            static_cast<uint8_t>(15 + next() % 50);
    std::vector<uint8_t> out(grey.size() * channels);
    for (std::size_t i = 0; i < grey.size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<uint8_t>(grey[i] > c * 6 ? grey[i] - c * 6 : 0);
    return out;
}

inline std::string encode(const std::vector<uint8_t>& pixels, int channels) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, pixels.data(), kWidth, 0, kHeight, channels == 1 ? TJPF_GRAY : TJPF_RGB,
                    &jpeg, &size, channels == 1 ? TJSAMP_GRAY : TJSAMP_420, 90, 0) != 0)
        throw std::runtime_error("tjCompress2 failed");
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    return bytes;
}

inline const std::string& page(int channels) {
    static const std::string grey = encode(pagePixels(1), 1);
    static const std::string colour = encode(pagePixels(3), 3);
    return channels == 1 ? grey : colour;
}

inline qLTPageImagePtr decode(const std::string& bytes) {
    return qLTDecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline void decodeLoop(benchmark::State& state) {
    const std::string& bytes = page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qLTPageImagePtr image = decode(bytes);
        benchmark::DoNotOptimize(image.get());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["jpeg_bytes"] = static_cast<double>(bytes.size());
}

} // namespace benchpage
