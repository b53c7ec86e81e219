// seedgen.cpp: the seed corpora of the fuzz targets, made from the fixture library.
//
//   main            seedgen OUT: writes OUT/load, OUT/convert and OUT/zip
//   pageFiles       small rendered pages and one image of each decoder kind
//   archives        zip archives of those images, stored and deflated
//
// Method: every seed is a file a real book could hold, kept to a few kilobytes
// so that the fuzzers mutate quickly: rendered text pages (a tiny page, JPEG at
// low quality), and tiny images of each road through the decoders (progressive,
// 4:2:0, CMYK JPEG; palette, 1-bit, 16-bit, grey + alpha, interlaced PNG). The
// load and convert targets take a first byte that names the file (even: .jpg,
// odd: .png); the zip target takes the archive's bytes as they are.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "fixturefiles.h"
#include "pagegen.h"

namespace {

struct Seed {
    std::string name;
    bool png;
    std::string bytes;
};

std::vector<uint8_t> gradient(int w, int h, int channels) {
    std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * channels);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
    return px;
}

// A JPEG through TurboJPEG with the given pixel format, subsampling and flags.
std::string jpeg(int w, int h, int format, int subsampling, int flags) {
    const std::vector<uint8_t> px = gradient(w, h, tjPixelSize[format]);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, px.data(), w, 0, h, format, &out, &size, subsampling, 50, flags) != 0)
        throw std::runtime_error("tjCompress2 failed");
    std::string bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

std::string renderedPage(int width, int height, pagegen::Encoding encoding, int quality,
                         uint64_t seed) {
    pagegen::PageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seed = seed;
    const pagegen::Page page = pagegen::renderPage(spec);
    if (page.width == 0)
        throw std::runtime_error("the page font could not be loaded");
    return pagegen::encodePage(page, encoding, quality);
}

// Small pages the analysis finds text on, and one tiny image per decoder road.
std::vector<Seed> pageFiles() {
    using pagegen::Encoding;
    std::vector<Seed> s;
    // Sizes and seeds whose tiny pages the analysis still reads as text.
    s.push_back({"page-grey.jpg", false, renderedPage(160, 240, Encoding::GreyJpeg, 20, 2)});
    s.push_back({"page-colour.jpg", false, renderedPage(160, 240, Encoding::ColourJpeg, 20, 2)});
    s.push_back({"page-grey.png", true, renderedPage(144, 216, Encoding::GreyPng, 0, 3)});
    s.push_back({"progressive.jpg", false, jpeg(24, 16, TJPF_RGB, TJSAMP_420, TJFLAG_PROGRESSIVE)});
    s.push_back({"yuv420.jpg", false, jpeg(24, 16, TJPF_RGB, TJSAMP_420, 0)});
    s.push_back({"cmyk.jpg", false, jpeg(16, 16, TJPF_CMYK, TJSAMP_444, 0)});
    s.push_back({"grey.jpg", false, jpeg(16, 24, TJPF_GRAY, TJSAMP_GRAY, 0)});
    const std::vector<uint8_t> indices = gradient(12, 10, 1);
    std::vector<uint8_t> palette(256 * 3);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<uint8_t>(i);
    s.push_back({"palette.png", true, pagegen::encodePngPalette(12, 10, indices, palette)});
    s.push_back({"rgba16i.png", true, pagegen::encodePng(9, 7, 4, gradient(9, 7, 8), 16, true)});
    s.push_back({"greyalpha.png", true, pagegen::encodePng(10, 6, 2, gradient(10, 6, 2))});
    s.push_back({"rgb.png", true, pagegen::encodePng(8, 8, 3, gradient(8, 8, 3))});
    return s;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        throw std::runtime_error("cannot write " + path);
    std::fclose(f);
}

const std::string& bytesOf(const std::vector<Seed>& files, const std::string& name) {
    for (const Seed& s : files)
        if (s.name == name)
            return s.bytes;
    throw std::runtime_error("no seed " + name);
}

// Archives of the tiny images: pages in folders, names in other cases, entries
// that are not pages, a folder entry, an old data file, stored and deflated.
void archives(const std::vector<Seed>& files, const std::string& dir) {
    const std::string& grey = bytesOf(files, "grey.jpg");
    const std::string& colour = bytesOf(files, "yuv420.jpg");
    const std::string& png = bytesOf(files, "rgb.png");
    const std::vector<pagegen::ZipEntry> book = {{"p1.jpg", grey},
                                                 {"sub/p2.PNG", png},
                                                 {"img/", ""},
                                                 {"notes.txt", "not a page"},
                                                 {"p3.JPEG", colour}};
    const std::vector<pagegen::ZipEntry> withData = {{"a.jpg", grey}, {"D.QVD", "old data"}};
    struct Archive {
        const char* name;
        const std::vector<pagegen::ZipEntry>* entries;
        bool compress;
    } list[] = {{"book-deflate.zip", &book, true},
                {"book-stored.zip", &book, false},
                {"with-data.zip", &withData, true}};
    for (const Archive& a : list)
        pagegen::makeZip(dir + "/" + a.name, *a.entries, a.compress);
    pagegen::makeZip(dir + "/empty.zip", {{"empty.png", ""}}, false);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seedgen OUT\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        for (const char* sub : {"", "/load", "/convert", "/zip"})
            if (mkdir((out + sub).c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot make " + out + sub);
        const std::vector<Seed> files = pageFiles();
        for (const Seed& s : files) {
            const std::string named = std::string(1, s.png ? '\x01' : '\x00') + s.bytes;
            writeFile(out + "/load/" + s.name, named);
            writeFile(out + "/convert/" + s.name, named);
        }
        archives(files, out + "/zip");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seedgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
