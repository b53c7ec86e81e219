// make_page: a grey JPEG page of any size for the memory and decode
// benchmarks: white paper, or paper with grain (which makes the entropy data,
// and so the decode, as large as a scan's). Baseline or progressive.
// Usage: make_page WIDTH HEIGHT OUT.jpg [--grain] [--progressive] [--quality Q]
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: make_page WIDTH HEIGHT OUT.jpg [--grain] [--progressive] [--quality Q]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]);
    const int h = std::atoi(argv[2]);
    bool grain = false;
    int flags = 0;
    int quality = 85;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--grain") == 0)
            grain = true;
        else if (std::strcmp(argv[i], "--progressive") == 0)
            flags |= TJFLAG_PROGRESSIVE;
        else if (std::strcmp(argv[i], "--quality") == 0 && i + 1 < argc)
            quality = std::atoi(argv[++i]);
    }
    if (w <= 0 || h <= 0)
        return 2;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                      255);
    if (grain) {
        std::minstd_rand noise(1);
        for (unsigned char& p : pixels)
            p = static_cast<unsigned char>(215 + noise() % 41);
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), w, 0, h, TJPF_GRAY, &out, &size, TJSAMP_GRAY,
                               quality, flags);
    tjDestroy(tj);
    if (rc != 0)
        return 1;
    std::FILE* f = std::fopen(argv[3], "wb");
    const bool ok = f != nullptr && std::fwrite(out, 1, size, f) == size;
    if (f != nullptr)
        std::fclose(f);
    tjFree(out);
    return ok ? 0 : 1;
}
